/*
 * Passes figures from the numerical routines, given by reference, to setters on current_result,
 * which is looked up afresh in each call. Texts come from literals or from the shared progress
 * text, which the caller must therefore set before the call that uses it. Filling the record is
 * normally followed by summary, which hands it to the output hook; the crossover flags and the
 * kept solution are written without that step. set_problem_info also restarts the branch-and-bound
 * progress, and this reopens the way for set_lp_iteration_progress.
 */
#include "kelvo/result_bridges.h"

#include "kelvo/kelvo_result.h"
#include "kelvo/progress_text.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "runtime/msg.h"

namespace {

// With no hook bound the record is still filled; just the rebuilding of its summary is left out.
void summary(kelvoResult* r) {
    const SolveHooks& h = solve_hooks();
    if (h.output_summary) h.output_summary(r);
}

// An omitted (null) argument reaches the record as 0 and cannot be told there from a real 0.
int value(const int* p) { return p ? *p : 0; }
double value(const double* p) { return p ? *p : 0.0; }

// Shared tail of the iteration and final results, which differ only in the message. The message
// comes first here but seventh in setSolveResult, after status; the other arguments keep their
// order. Many neighbours have the same type, so a swapped pair would still compile.
void solve_result(const char* message, const int* iter, const double* objective, const double* residual,
                  const double* elapsed, const double* tolerance, const int* status, const int* kelvoNumber,
                  const int* gradEvals, const int* hessEvals, const int* funcEvals, const int* factorizations,
                  const double* gradTime, const double* hessTime, const double* funcTime,
                  const double* factorTime, const int* eqSize, const int* eqNelem, const int* pivotsA,
                  const int* pivotsB, const int* partialProblems) {
    kelvoResult* r = current_result;
    if (!r) return;
    r->setSolveResult(value(iter), value(objective), value(residual), value(elapsed), value(tolerance),
                      value(status), message, value(kelvoNumber), value(gradEvals), value(hessEvals),
                      value(funcEvals), value(factorizations), value(gradTime), value(hessTime),
                      value(funcTime), value(factorTime), value(eqSize), value(eqNelem), value(pivotsA),
                      value(pivotsB), value(partialProblems));
    summary(r);
}

}  // namespace

int set_result_vectors(const int* nvar, const double* x, const int* kvar, const double* dual,
                       const double* lower, const double* upper, const int* status, const int* nfnc,
                       const double* fvalue, const int* kfnc, const double* fdual, const double* flower,
                       const double* fupper, const int* fstatus, const int* varKind, const int* fncKind) {
    kelvoResult* r = current_result;
    if (!r) return 0;
    int nv = value(nvar), nf = value(nfnc);
    // Only the counts shrink; the arrays are passed on from their first entry. With 12 variables,
    // 3 of them elastic, and 5 functions, the record gets 9 and 4. When no count hook is bound,
    // just the one function is taken off.
    if (result_elastic_mode()) {
        const SolveHooks& h = solve_hooks();
        nv -= h.elastic_variable_count ? h.elastic_variable_count() : 0;
        nf -= 1;
    }
    r->setVectors(nv, x, kvar, dual, lower, upper, status, nf, fvalue, kfnc, fdual, flower, fupper, fstatus,
                  varKind, fncKind);
    summary(r);
    return 0;
}

int set_iteration_result(const int* iter, const double* objective, const double* residual,
                         const double* elapsed, const double* tolerance, const int* status,
                         const int* kelvoNumber, const int* gradEvals, const int* hessEvals,
                         const int* funcEvals, const int* factorizations, const double* gradTime,
                         const double* hessTime, const double* funcTime, const double* factorTime,
                         const int* eqSize, const int* eqNelem, const int* pivotsA, const int* pivotsB,
                         const int* partialProblems) {
    solve_result("内点法の反復中です", iter, objective, residual, elapsed, tolerance, status, kelvoNumber,
                 gradEvals, hessEvals, funcEvals, factorizations, gradTime, hessTime, funcTime, factorTime,
                 eqSize, eqNelem, pivotsA, pivotsB, partialProblems);
    return 0;
}

int set_final_result(const int* iter, const double* objective, const double* residual,
                     const double* elapsed, const double* tolerance, const int* status,
                     const int* kelvoNumber, const int* gradEvals, const int* hessEvals,
                     const int* funcEvals, const int* factorizations, const double* gradTime,
                     const double* hessTime, const double* funcTime, const double* factorTime,
                     const int* eqSize, const int* eqNelem, const int* pivotsA, const int* pivotsB,
                     const int* partialProblems) {
    // The progress text is read at this moment, so the closing message has to be in place before
    // the call.
    solve_result(progress_text(), iter, objective, residual, elapsed, tolerance, status, kelvoNumber,
                 gradEvals, hessEvals, funcEvals, factorizations, gradTime, hessTime, funcTime, factorTime,
                 eqSize, eqNelem, pivotsA, pivotsB, partialProblems);
    return 0;
}

// With the keep switch off, an earlier copy stays as it is. With it on, a count of 0 or less or a
// null pointer empties the copy, so values of a former solve do not linger. The values are copied,
// so the caller keeps its own buffer.
void keep_final_solution_copy(int count, const double* values) {
    kelvoResult* r = current_result;
    if (!r || !r->keepFinalSolution) return;
    if (count <= 0 || !values) {
        r->finalSolutionCopy.clear();
        return;
    }
    r->finalSolutionCopy.assign(values, values + count);
}

int nrsetc_(const int* where, const int* index) {
    const int w = value(where);
    // Tested before the record is looked up, so a bad selector ends the run even when there is no
    // record to fill. A null where reads as 0 and ends it too.
    if (w != 1 && w != 2) {
        msgout_rewind();
        MsgOut << "nrsetc_: Impossible. *where = " << w << "\n";
        msgout_finish();
        fatal_exit();
    }
    kelvoResult* r = current_result;
    if (!r) return 0;
    if (w == 1)
        r->setVariableName(value(index), progress_text());
    else
        r->setFunctionName(value(index), progress_text());
    summary(r);
    return 0;
}

int set_problem_info(const int* nvar, const int* nintvar, const int* nfnc, const int* minimize,
                     const int* algorithm, const int* unused, const int* quasiNewton, const int* fdLevel,
                     const int* extra, const int* dummyObjective, const int* crossover) {
    // Comes before the record test, so the search progress restarts for each problem even without
    // a record. It clears the started flag, which would otherwise keep set_lp_iteration_progress
    // silent.
    reset_bb_progress_for_problem();
    kelvoResult* r = current_result;
    if (!r) return 0;
    const SolveHooks& h = solve_hooks();
    if (h.give_report_set) h.give_report_set(r);
    // An elastic re-run states the base problem: without its slack
    // variables and its objective row.
    int nv = value(nvar), nf = value(nfnc);
    if (result_elastic_mode()) {
        nv -= h.elastic_variable_count ? h.elastic_variable_count() : 0;
        nf -= 1;
    }
    r->setProblemInfo(nv, value(nintvar), nf, value(minimize), value(algorithm),
                      value(unused), value(quasiNewton), value(fdLevel), value(extra), value(dummyObjective),
                      value(crossover));
    r->setMessage("最適化開始");
    // Takes whatever the progress text holds now, so the caller must store the problem name there
    // first.
    r->setProblemName(progress_text());
    summary(r);
    return 0;
}

int set_problem_class(const int* cls) {
    kelvoResult* r = current_result;
    if (!r) return 0;
    r->setProblemClass(value(cls));
    summary(r);
    return 0;
}

// The flag is written directly and no summary follows, so the output hook sees the change only
// when a later call rebuilds it.
int clear_result_crossover() {
    if (current_result) current_result->crossover = 0;
    return 0;
}

int set_result_crossover() {
    if (current_result) current_result->crossover = 1;
    return 0;
}

int set_phase_text(const int* which) {
    const char* text = nullptr;
    // A null argument reads as 0 and picks the first text. Any other unlisted value returns before
    // the record is touched, and the former message stays.
    switch (value(which)) {
    case 0: text = "データ構造を作成しています"; break;
    case 1: text = "内点法用の行列前処理中です"; break;
    default: return 0;
    }
    kelvoResult* r = current_result;
    if (!r) return 0;
    r->setMessage(text);
    summary(r);
    return 0;
}

int set_lp_iteration_progress(const int* phase, const int* pivots, const double* violation,
                              const double* optimality, const double* objective) {
    // Once bb_progress has been called, the message belongs to the tree search, and simplex
    // progress would overwrite it. The next set_problem_info lifts this.
    if (bb_progress_started()) return 0;
    kelvoResult* r = current_result;
    if (!r) return 0;
    r->setMessage("単体法の反復中");
    r->setSimplexProgress(value(phase), value(pivots), value(violation), value(optimality),
                          unscale_for_display(value(objective)));
    summary(r);
    return 0;
}
