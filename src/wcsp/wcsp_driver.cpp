/*
 * Runs one weighted constraint-satisfaction solve, from the dispatcher's call to the result
 * record. wcsp_method_entry calls wcsp_solve, which translates the current model, builds one
 * constraint per row and group in a fresh engine, searches, and writes the best assignment back
 * into the model. Function values are then recomputed from those model values, so loading an
 * assignment must come before updating them. Reports and the result record go through the shared
 * current_result, and the running engine is published in g_engine for the interrupt handler.
 * Settings, last report time and last objective are process-wide state, so solves are meant to run
 * one at a time.
 */
#include "wcsp/wcsp_driver.h"

#include <signal.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/pgvar.h"
#include "front/method_entries.h"
#include "io/summary.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_progress.h"
#include "model/system.h"
#include "runtime/dfo_mode.h"
#include "runtime/msg.h"
#include "wcsp/real_wcsp.h"
#include "wcsp/wcsp_answer_check.h"
#include "wcsp/wcsp_constraints.h"
#include "wcsp/wcsp_mmwrapper.h"
#include "wcsp/wcsp_nonlinear.h"
#include "wcsp/wcsp_settings.h"
#include "wcsp/wcsp_tables.h"
#include "wcsp/wcsp_translate.h"

namespace {

// Read by the interrupt handler.
Wcsp* volatile g_engine = nullptr;

// Negative means that nothing has been reported yet, which lets the first progress report through
// whatever the timer reads.
float g_lastReportTime = -1.0f;
// Objective of the latest progress report. An error report has no objective of its own and shows
// this one.
double g_lastObjective = 0.0;

// The same number selects the "internal error" text in error_message, so the two must stay in
// step.
constexpr int kInternalError = 7;

// Indexed by the end code of wcsp_report, 1 to 7. Slot 0 is null because code 0 means progress and
// ends nothing.
const char* const kTerminateReasons[8] = {nullptr,
                                          "All_constraints_satisfied",
                                          "End_by_Iteration_limit",
                                          "End_by_CPU_time_limit",
                                          "End_by_user_termination",
                                          "End_by_numerical_error",
                                          "End_by_CPU_time_limit_at_phase_I",
                                          "End_by_long_interval_at_phase_II"};

// --- async-signal-safe output of the handler ---
void raw_write(const char* s, size_t n) {
    // write may accept only part of the bytes, so the loop goes on from where it stopped. An error
    // or a zero return drops the rest, since a handler about to exit has nowhere to report it.
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}
void raw_text(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    raw_write(s, n);
}
// Digits are filled in from the end of the buffer, lowest first. For 407 the loop stores 7, 0, 4
// at places 15, 14, 13 and writes the three bytes from 13 on. The do-while makes 0 print as one
// digit, and 16 bytes are ample for a 32-bit value.
void raw_unsigned(unsigned v) {
    char buf[16];
    int p = 16;
    do {
        buf[--p] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    raw_write(buf + p, static_cast<size_t>(16 - p));
}

void on_interrupt(int) { wcsp_print_incumbent_and_exit(); }

// Falls back to the current value when the pool has no such item or the item holds no integer. As
// the callers store the result in the same global, a value read once stays in force for later
// solves until the pool gives another.
int read_setting(const char* name, int current) {
    DataPool* pool = DataPool::instance();
    if (!pool->exists(name)) return current;
    DataItem* item = pool->get(name, "wcsp", __LINE__);
    const int* v = item ? item->intValue() : nullptr;
    return v ? *v : current;
}

// Takes the positive KELVO number; wcsp_report negates its code before calling. The subject is
// fetched at the time of the call, so it must still be that of the failure being reported. An
// unlisted number gets a general text that still shows the number.
std::string error_message(int c) {
    const std::string S = wcsp_error_subject();
    const std::string head = "<<KELVO " + std::to_string(c) + ">> ";
    switch (c) {
    case 3: return head + "no variables in this model.";
    case 7: return head + "internal error. [wcsp]";
    case 30: return head + "terminated by user. [preprocess]";
    case 46: return head + "Continuous Variable " + S + " cannot be included in model for wcsp.";
    case 47: return head + "IntegerVariable " + S + " should be declared as \"binary\".";
    case 48: return head + "Variable " + S + " appear in two selection().";
    case 49: return head + "Variable " + S + " is fixed to infeasible value.";
    case 50: return head + "Both of two variables " + S + " cannot be 1.";
    case 51: return head + "wcsp is not available without TALVIK.";
    case 52: return head + S + " has no movable binary variable.";
    case 53:
    case 54: return head + "Constraint " + S + " (should be -1 or non-negative value).";
    case 67: return head + "DiscreteVariable " + S + " (Regard Bound as a hard constraint).";
    default: return head + "error. [wcsp]";
    }
}

// Default stream formatting keeps whole counts short: 3.0 becomes "3", where std::to_string would
// give "3.000000".
std::string number_text(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// The integer weight, type, weight_a and weight_b of a translated weight;
// false for a weight the method cannot take.
bool weight_entry(double w, double wa, double wb, int* weight, int* type, double* a, double* b) {
    // A soft weight loses its fraction, so 2.7 becomes 2. The INT_MAX test comes before the cast
    // because converting a double outside the int range is undefined.
    if (w >= 1.0) {
        *type = WcspConstraint::Soft;
        *weight = w >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(std::trunc(w));
        *a = wa;
        *b = wb;
        return true;
    }
    // Only the exact codes -1 and -2 are taken here. With a = 0 and b = 1 the shape e (a e + b)
    // comes to e itself, so the amount grows linearly with the violation.
    if (w == -1.0 || w == -2.0) {
        *type = w == -1.0 ? WcspConstraint::Hard : WcspConstraint::SemiHard;
        *weight = INT_MAX;
        *a = 0.0;
        *b = 1.0;
        return true;
    }
    // Reached by values such as 0, 0.5 or -3. The outputs are left untouched, and the caller ends
    // the solve with the internal error.
    return false;
}

}  // namespace

// Returns a reference so that another module can assign its maker. The static lives inside the
// function, so it is initialised on first use whatever the start-up order of the modules. While it
// is null, wcsp_solve builds WcspSimpleFuncNonLinear itself.
WcspNonlinearFactory& wcsp_nonlinear_factory() {
    static WcspNonlinearFactory factory = nullptr;
    return factory;
}

Wcsp* wcsp_current_engine() { return g_engine; }

void wcsp_reset_report_state() {
    g_lastReportTime = -1.0f;
    g_lastObjective = 0.0;
}

// ------------------------------------------------------------- interrupt

struct WcspInterruptGuard::Saved {
    struct sigaction old;
    Wcsp* previousEngine;
};

// The engine is published before the handler is installed, so an interrupt arriving right after
// sigaction already finds it. Both the former action and the former engine are kept, which lets
// guards nest.
WcspInterruptGuard::WcspInterruptGuard(Wcsp* engine) : saved_(new Saved()) {
    saved_->previousEngine = g_engine;
    g_engine = engine;
    struct sigaction sa;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sa.sa_handler = on_interrupt;
    sigaction(SIGINT, &sa, &saved_->old);
}

// Undoes the constructor in reverse: first the old action, then the old engine pointer. The engine
// must outlive the guard, because the handler may read it until this point.
WcspInterruptGuard::~WcspInterruptGuard() {
    sigaction(SIGINT, &saved_->old, nullptr);
    g_engine = saved_->previousEngine;
}

// Uses only the raw_ helpers for output, not stdio or streams, because it runs inside a signal
// handler. Without a current engine just the heading and line breaks appear.
void wcsp_print_incumbent_and_exit() {
    raw_text("\n");
    raw_text("[incumbent solution]");
    raw_text("\n");
    Wcsp* engine = g_engine;
    if (engine) {
        const WcspSolution& best = engine->solution();
        const size_t n = best.values.size();
        for (size_t i = 0; i < n; ++i) {
            // Value indexes count from 0 and are printed from 1, so the assignment 0, 3 comes out
            // as "1, 4, ". An extra space follows every tenth value and a line break every
            // twentieth.
            raw_unsigned(static_cast<unsigned>(best.values[i] + 1));
            raw_text(", ");
            if ((i + 1) % 10 == 0) raw_text(" ");
            if ((i + 1) % 20 == 0) raw_text("\n");
        }
    }
    raw_text("\n");
    // _exit skips exit handlers, static destructors and the flushing of stdio buffers, none of
    // which may be run from a signal handler.
    _exit(1);
}

// ------------------------------------------------------------------ entry

int wcsp_method_entry(int* printLevel, double* timeLimit, double* iterationLimit) {
    // The method does not run inside a subproblem of that mode: the call ends in fatal_exit before
    // anything is solved.
    if (dfo_mode_enabled()) {
        if (message2(1045, "wcsp") != 0) MsgStream << "Illegal method wcsp applied to subproblem";
        fatal_exit();
    }
    int status = 0;
    wcsp_mode = 1;
    std::unique_ptr<std::vector<int>> solution = wcsp_solve(*printLevel, *timeLimit, *iterationLimit, &status);
    wcsp_mode = 0;
    // Taken before the move below, after which the pointer is null and could no longer tell
    // success from failure.
    const bool solved = solution != nullptr;
    // The answer is measured again on the model before it ends normally.
    if (solved) wcsp_check_finished_answer(*solution);
    wcsp_keep_solution(std::move(solution));
    if (solved) return 0;
    // wcsp_solve gives positive error numbers while wcsp_report expects errors as negative codes,
    // hence the sign change.
    wcsp_report(-status, 0.0, 0.0, 0.0, 0.0, 0);
    return 1;
}

std::unique_ptr<std::vector<int>> wcsp_solve(int printLevel, double timeLimit, double iterationLimit,
                                             int* status) {
    // The engine owns the constraints; the guard restores the handler on
    // every way out.
    std::unique_ptr<RealWcsp> engine(new RealWcsp());
    // Declared after the engine so that it is destroyed first on each early return. In the other
    // order the handler could reach an engine already freed.
    std::unique_ptr<WcspInterruptGuard> guard(new WcspInterruptGuard(engine.get()));
    *status = 0;

    int iterations = 0;
    double seconds = 0.0;
    wcsp_engine_limits(timeLimit, iterationLimit, &iterations, &seconds);

    // Every solve reads the four settings afresh.
    wcspRandomSeed = read_setting("wcspRandomSeed", wcspRandomSeed);
    wcspTryCount = read_setting("wcspTryCount", wcspTryCount);
    // A try count of zero or less is raised to one, and the raised value stays in the global.
    if (wcspTryCount < 1) wcspTryCount = 1;
    wcspPhaseOneMaxtime = read_setting("wcspPhaseOneMaxtime", wcspPhaseOneMaxtime);
    wcspPhaseTwoMaxInterval = read_setting("wcspPhaseTwoMaxInterval", wcspPhaseTwoMaxInterval);
    const int seed = wcspRandomSeed;

    WcspProblem p;
    // Translation comes before the result record is opened, so a model that is refused here is
    // reported on the record that was already current.
    const int rc = wcsp_translate_model(p);
    if (rc != 0) {
        *status = rc;
        return nullptr;
    }
    if (p.n == 0) {
        *status = 3;
        return nullptr;
    }

    wcsp_open_result_record(p.n, p.m + p.g, p.maximize);
    if (printLevel >= 1) print_result_header_to_stdout();

    std::vector<int> sizes(static_cast<size_t>(p.n));
    // Value indexes start at 0, so a largest index of 4 means a domain of 5 values.
    for (int i = 0; i < p.n; ++i) sizes[i] = p.largestIndex[i] + 1;
    engine->setVariables(p.n, sizes);
    wcsp_register_mm_wrapper();

    engine->constraints.reserve(static_cast<size_t>(p.m) + static_cast<size_t>(p.g));
    for (int c = 0; c < p.m; ++c) {
        int weight = 0, type = 0;
        double a = 0.0, b = 0.0;
        // This and the other early returns need no clean-up: the guard and the engine, which owns
        // the constraints made so far, go with the scope.
        if (!weight_entry(p.weight[c], p.weightA[c], p.weightB[c], &weight, &type, &a, &b)) {
            *status = kInternalError;
            return nullptr;
        }
        WcspSimpleFunc* f = nullptr;
        // Kind 1 is a linear row. Any other kind goes to the registered factory if there is one,
        // and otherwise to the built-in nonlinear class.
        if (p.kind[c] == 1) {
            f = wcsp_new_constraint<WcspSimpleFuncLinear>(engine.get(), weight, a, b, type);
        } else if (wcsp_nonlinear_factory()) {
            f = wcsp_nonlinear_factory()(engine.get(), weight, a, b, type);
        } else {
            f = wcsp_new_constraint<WcspSimpleFuncNonLinear>(engine.get(), weight, a, b, type);
        }
        if (!f) {
            *status = kInternalError;
            return nullptr;
        }
        f->setBounds(p.boundType[c], p.upper[c], p.lower[c]);
        // The row length is known from rowStart, so a row of more than two variables gets its heap
        // array at once instead of growing by doubling. Shorter rows stay inline.
        f->variables.reserve(static_cast<size_t>(p.rowStart[c + 1] - p.rowStart[c]));
        for (int k = p.rowStart[c]; k < p.rowStart[c + 1]; ++k) f->addVariable(p.rowVars[k]);
        // Ties the constraint to its row. wcsp_function_value takes an index of the same numbering
        // and looks up the model function through constraintFunction.
        f->functionIndex = c;
    }
    for (int k = 0; k < p.g; ++k) {
        int weight = 0, type = 0;
        double a = 0.0, b = 0.0;
        // Group weights are stored behind the row weights, so group k is entry m + k: with 10
        // rows, group 0 reads entry 10.
        if (!weight_entry(p.weight[p.m + k], p.weightA[p.m + k], p.weightB[p.m + k], &weight, &type, &a, &b)) {
            *status = kInternalError;
            return nullptr;
        }
        WcspAlldiff* group = wcsp_new_constraint<WcspAlldiff>(engine.get(), weight, a, b, type);
        for (int q = p.groupStart[k]; q < p.groupStart[k + 1]; ++q) {
            const int v = p.groupVars[q];
            group->variables.push_back(v);
            // Ends up as the largest value index that a member can take: domain sizes 3, 5 and 4
            // give 4. It starts at 0 and only rises.
            if (engine->domainSize(v) - 1 > group->maxValue) group->maxValue = engine->domainSize(v) - 1;
        }
    }

    // The constraints keep what they need of the translated problem; its
    // arrays go before the search makes its own.
    p = WcspProblem();

    engine->setWeighting(true);
    // The engine gets just two levels, 0 or 2, so print level 1 is quiet here. The unreduced level
    // is still passed to solve.
    engine->setPrintLevel(printLevel >= 2 ? 2 : 0);
    engine->setIterationLimit(iterations);
    engine->setTraceInterval(0);
    engine->setRandomSeed(seed);
    engine->setTarget(0);
    engine->setTimeLimit(seconds);
    engine->setTieTolerance(0.0);

    const int solved = engine->solve(printLevel);
    if (solved != 0) {
        *status = solved;
        return nullptr;
    }
    const WcspSolution& best = engine->solution();
    const int n = engine->numVariables();
    // The values are copied out here because the engine they are read from is destroyed a few
    // lines below.
    std::unique_ptr<std::vector<int>> result(new std::vector<int>(best.values.begin(), best.values.begin() + n));
    // The search is over: its engine goes before the model's values are
    // taken, so that they do not add to its memory.
    guard.reset();
    engine.reset();
    // The order matters: the function values are computed from whatever the model holds, so the
    // assignment has to be in place first.
    wcsp_load_assignment(result->data());
    wcsp_update_function_values();
    // The search holds the objective as a whole number (its row's truncated
    // value); the value printed is the model's objective at the assignment.
    WcspBuild* b = wcsp_build();
    kelvoResult* r = current_result;
    // The record keeps what the search reported if it carries a message or if there is no valid
    // objective row. The index is checked against the values just computed.
    if (b && r && !r->hasMessage() && b->objectiveConstraint >= 0 &&
        b->objectiveConstraint < static_cast<int>(b->functionValue.size())) {
        r->optimal = b->functionValue[static_cast<size_t>(b->objectiveConstraint)];
        r->bestObjective = r->optimal;
    }
    return result;
}

// Clamping comes before the cast, since converting an out-of-range double to int is undefined. A
// limit of 2.9 gives 2 and 1e12 gives INT_MAX.
void wcsp_engine_limits(double timeLimit, double iterationLimit, int* iterations, double* seconds) {
    if (iterationLimit == -1.0)
        *iterations = -1;
    else if (iterationLimit >= static_cast<double>(INT_MAX))
        *iterations = INT_MAX;
    else if (iterationLimit <= static_cast<double>(INT_MIN))
        *iterations = INT_MIN;
    else
        *iterations = static_cast<int>(std::trunc(iterationLimit));
    *seconds = timeLimit == -1.0 ? DBL_MAX : timeLimit;
}

int wcsp_store_result() {
    std::vector<int>* kept = wcsp_kept_solution();
    if (kept && current_result) wcsp_fill_result_record(current_result, kept);
    return 0;
}

// ------------------------------------------------------------------ report

void wcsp_report(int code, double hard, double semiHard, double soft, double objective, int iteration) {
    const int timer = 1;
    float t = 0.0f;
    timer_elapsed(&timer, &t);
    // A time before the last report (the timer restarted) counts as due.
    if (code == 0 && g_lastReportTime >= 0.0f && t >= g_lastReportTime && t - g_lastReportTime <= 1.0f)
        return;
    kelvoResult* r = current_result;
    if (!r) return;
    if (code < 0) {
        const std::string message = wcsp_cut_text(error_message(-code), 1023);
        r->setSolveResult(iteration, g_lastObjective, hard + soft, 0.0, 0.0, 5, message.c_str(), -code, 0, 0, 0, 0,
                          0.0, 0.0, 0.0, 0.0, 0, 0, -1, 0, -1);
    } else {
        // A negative iteration marks preprocessing, when no penalties exist yet, so 1e50 stands in
        // for all four figures. In that case hard and semiHard carry the two numbers shown as
        // "3/10" in the message.
        if (iteration >= 0)
            r->setWcspProgress(0, hard, semiHard, soft, objective);
        else
            r->setWcspProgress(0, 1e50, 1e50, 1e50, 1e50);
        if (code == 0) {
            if (iteration >= 0) {
                r->setSolveResult(iteration, objective, hard + soft, 0.0, 0.0, 0, "WCSP による探索中", 0, 0, 0, 0,
                                  0, 0.0, 0.0, 0.0, 0.0, 0, 0, -1, 0, -1);
            } else {
                const std::string message = wcsp_cut_text(
                    "WCSP 用計算グラフの前処理中(" + number_text(hard) + "/" + number_text(semiHard) + ")", 1023);
                r->setSolveResult(iteration, 0.0, 0.0, 0.0, 0.0, 0, message.c_str(), 0, 0, 0, 0, 0, 0.0, 0.0, 0.0,
                                  0.0, 0, 0, -1, 0, -1);
            }
            g_lastObjective = objective;
        } else {
            // Codes above 7 have no entry in the table and leave the reason unset.
            if (code <= 7) r->setTerminateReason(kTerminateReasons[code]);
            // A negative semiHard is left out of the sum instead of lowering it: hard 2, soft 5
            // and semiHard -1 give 7.
            const double residual = hard + soft + (semiHard >= 0.0 ? semiHard : 0.0);
            r->setSolveResult(iteration, objective, residual, 0.0, 0.0, 0, "", 0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0,
                              0, 0, -1, 0, -1);
        }
    }
    r->outputSummary();
    // Set after every report that went out, ends and errors included, but not when the record was
    // null or the report was held back.
    g_lastReportTime = t;
}

// ------------------------------------------------------------ result record

void wcsp_open_result_record(int nVariables, int nFunctions, int maximize) {
    // The new record becomes current before the old one is deleted, so current_result does not
    // point at freed memory in between.
    kelvoResult* old = current_result;
    current_result = new kelvoResult();
    // The record the front-end made for this solve gives way; one that a
    // module keeps as its last result stays with the module.
    System* m = current_system();
    if (old && !(m && m->lastResult == old)) delete old;
    current_result->setProblemInfo(nVariables, nVariables, nFunctions, maximize ? 0 : 1, 9, 0, 0, 0, 0, 0, 0);
    current_result->setMessage("最適化開始");
    current_result->outputSummary();
}

// Does nothing unless the record, the solution, the build tables and the model are all there. The
// first b->d entries are mapped back to model variables; the rest, one per group, are reported as
// plain indexes.
void wcsp_fill_result_record(kelvoResult* r, const std::vector<int>* solution) {
    WcspBuild* b = wcsp_build();
    System* m = current_system();
    if (!r || !solution || !b || !m) return;
    const int n = b->n, nf = b->m + b->g;
    std::vector<double> value(n), dual(n, 0.0), lower(n), upper(n);
    std::vector<int> kind(n, 3), status(n);
    // Values not taken yet read 0.
    b->functionValue.resize(static_cast<size_t>(nf), 0.0);
    b->domainPosition.assign(n, 0);
    b->domainValueIndex.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        const int at = (*solution)[i];
        if (i < b->d) {
            const int x = b->modelVariableOf[i];
            const std::vector<double>& map = b->valueMap[x];
            int count = 0;
            const bool discrete = m->getVarDomain(x, &count) != 0;
            // An empty map means that the value index is itself the model value. With the map {0,
            // 5, 2}, index 2 stands for the value 2 and index 1 for 5.
            value[i] = map.empty() ? at : map[at];
            status[i] = discrete ? 5 : 2;
            if (discrete) {
                const int position = m->getVarDomainIndex(x, value[i]);
                // A value not found in the model's domain is recorded as position 0.
                b->domainPosition[i] = position < 0 ? 0 : position;
                b->domainValueIndex[i] = at;
            }
            double lo = map.empty() ? 0.0 : map[0], hi = lo;
            // The map need not be sorted, so the bounds are found by scanning: {0, 5, 2} gives 0
            // and 5. The loop stops at the domain's largest index or at the end of the map,
            // whichever comes first.
            for (int t = 0; t <= b->domainMax[i] && t < static_cast<int>(map.size()); ++t) {
                lo = std::min(lo, map[t]);
                hi = std::max(hi, map[t]);
            }
            lower[i] = lo;
            upper[i] = hi;
        } else {
            value[i] = at;
            status[i] = 5;
            lower[i] = 0.0;
            upper[i] = b->domainMax[i];
        }
    }
    // Indexed by bound type: equality gives 0, the two "at least" types 1, the two "at most" types
    // 2, and a range 3.
    static const int kSense[6] = {0, 2, 1, 3, 2, 1};
    // The function values, weights (as duals) and bounds go to the record
    // as they are kept (m + g each); only the sense and status are made,
    // every entry written once.
    std::unique_ptr<int[]> sense(new int[static_cast<size_t>(nf)]), fstatus(new int[static_cast<size_t>(nf)]);
    for (int c = 0; c < nf; ++c) {
        const double v = b->functionValue[c];
        const double L = b->constraintLower[c], U = b->constraintUpper[c];
        // Negative weights are the hard and semi-hard codes, so a broken row of that kind is told
        // apart (4) from a broken soft one (6).
        const int violated = b->constraintWeight[c] < 0.0 ? 4 : 6;
        // Groups follow the rows and have no bound type. A group counts as met only when its
        // function value is exactly 0.
        if (c >= b->m) {
            sense[c] = 0;
            fstatus[c] = v == 0.0 ? 3 : violated;
            continue;
        }
        const int type = b->constraintBoundType[c];
        sense[c] = type >= 0 && type < 6 ? kSense[type] : 0;
        // Comparisons are exact, with no tolerance. For type 1 with upper bound 10, a value of 10
        // gives 2 (at the bound), 7 gives 0 (inside) and 12 gives the violated code. Types 4 and 5
        // know only met (5) and not met (6), whatever the weight.
        switch (type) {
        case 0: fstatus[c] = v == L ? 3 : violated; break;
        case 1: fstatus[c] = v == U ? 2 : v < U ? 0 : violated; break;
        case 2: fstatus[c] = v == L ? 1 : v > L ? 0 : violated; break;
        case 3: fstatus[c] = v == U || v == L ? 1 : L < v && v < U ? 0 : violated; break;
        case 4: fstatus[c] = v <= U ? 5 : 6; break;
        default: fstatus[c] = v >= L ? 5 : 6; break;
        }
    }
    r->setVectors(n, value.data(), kind.data(), dual.data(), lower.data(), upper.data(), status.data(), nf,
                  b->functionValue.data(), sense.get(), b->constraintWeight.data(), b->constraintLower.data(),
                  b->constraintUpper.data(), fstatus.get(), nullptr, nullptr);
    r->setWcspVectors(b->X, b->wcspVariableOf.data(), b->F, b->functionRole.data(), b->constraintWeight.data(),
                      nullptr, nullptr);
}

// ------------------------------------------------------------- evaluation

void wcsp_load_assignment(const int* values) {
    WcspBuild* b = wcsp_build();
    System* m = current_system();
    if (!b || !m) return;
    const int nAd = m->ad ? m->ad->getNVar() : 0;
    // A model variable may be held in two places, the AD value array and a PgVar object. Each is
    // written only if it exists, and the position is checked against the array's length.
    auto put = [&](int x, double v) {
        const int pos = b->adPositionOf[x];
        if (b->adValues && pos >= 0 && pos < nAd) b->adValues[pos] = v;
        if (b->pgVarOf[x]) b->pgVarOf[x]->setValue(&v);
    };
    for (int i = 0; i < b->d; ++i) {
        const int x = b->modelVariableOf[i];
        const std::vector<double>& map = b->valueMap[x];
        const int t = values[i];
        put(x, map.empty() ? static_cast<double>(t) : map[t]);
    }
    for (int k = 0; k < b->v; ++k) {
        const int chosen = values[b->d + k];
        // The group's value is the offset of the member that is set to 1, and all others get 0.
        // For three members and chosen 1 they become 0, 1, 0.
        for (int p = b->groupMemberStart[k]; p < b->groupMemberStart[k + 1]; ++p)
            put(b->groupMembers[p], p - b->groupMemberStart[k] == chosen ? 1.0 : 0.0);
    }
    // Bumped once, after the whole assignment has been written, not per variable.
    if (m->ad) m->ad->bumpValueSerial();
}

namespace {
// The value of model function f: its tape part plus its quadratic and its
// constant and linear parts.
double function_value(System* m, int f) { return m->getFuncVal(f) + m->evalQuadraticPart(f) + m->evalLinearPart(f); }
}  // namespace

// Evaluates every function at the values now in the model, so wcsp_load_assignment has to run
// first. Rows take the tape, quadratic and linear parts together, while groups take the tape value
// alone.
void wcsp_update_function_values() {
    WcspBuild* b = wcsp_build();
    System* m = current_system();
    if (!b || !m) return;
    m->updateFuncValues();
    // Made here, not with the other tables: the search does not read them.
    b->functionValue.assign(static_cast<size_t>(b->m + b->g), 0.0);
    for (int c = 0; c < b->m; ++c) b->functionValue[c] = function_value(m, b->constraintFunction[c]);
    for (int k = 0; k < b->g; ++k) b->functionValue[b->m + k] = m->getFuncVal(b->constraintFunction[b->m + k]);
    // Comes last, once all function values have been read and stored.
    if (m->ad) m->ad->resetNodeValues();
}

// Evaluates just the one function at the current AD values and leaves the stored functionValue
// table alone. An index outside the rows and groups gives 0.0, which a caller cannot tell from a
// real zero.
double wcsp_function_value(int k) {
    WcspBuild* b = wcsp_build();
    System* m = current_system();
    if (!b || !m || k < 0 || k >= b->m + b->g) return 0.0;
    const int f = b->constraintFunction[k];
    // The value alone: the search reads no gradient.
    if (m->ad) m->ad->evalFunction(f);
    return function_value(m, f);
}

// The node list comes from the caller and is passed on unchecked. The quadratic and linear parts
// are added just as in wcsp_function_value.
double wcsp_function_value_in_order(int k, const int* nodes, int count) {
    WcspBuild* b = wcsp_build();
    System* m = current_system();
    if (!b || !m || k < 0 || k >= b->m + b->g) return 0.0;
    const int f = b->constraintFunction[k];
    if (m->ad) m->ad->evalFunctionInOrder(f, nodes, count);
    return function_value(m, f);
}

// ------------------------------------------------------------------ hooks

namespace {
// Read when the hook is called, not when it is bound, so the result writers see the seed as it
// stands after the solve.
int best_try_seed() { return wcspBestTrySeed; }
TableWriter* output_table() { return wcsp_seams().outputTable(); }
}  // namespace

void bind_wcsp_result_hooks() {
    ResultHooks& h = result_hooks();
    h.wcsp_random_seed = best_try_seed;
    h.wcsp_output_table = output_table;
}

namespace {
// Drops the return value, as the dispatcher's entry type returns nothing. A failed solve has
// already been reported by then.
void entry_for_dispatcher(int* mode, double* maxtim, double* maxitn) { wcsp_method_entry(mode, maxtim, maxitn); }
// Fills the record the caller hands in, whereas wcsp_store_result uses the current one. Without a
// kept solution the record stays as it is.
void store_into(kelvoResult* r) {
    std::vector<int>* kept = wcsp_kept_solution();
    if (kept && r) wcsp_fill_result_record(r, kept);
}
}  // namespace

// Overwrites just these four entries and leaves the others in `e` as they were, so it can be
// applied to any table, including a test's own.
void wcsp_set_method_entries(MethodEntries& e) {
    e.wcsp_method_entry = entry_for_dispatcher;
    e.wcsp_store_result = store_into;
    e.wcsp_name_result = wcsp_name_result;
    e.wcsp_free_globals = wcsp_free_globals;
}

void bind_wcsp_method_entries() { wcsp_set_method_entries(method_entries()); }
