// Bridges through which the numerical routines fill the current result
// record. Every argument is by reference; each bridge ends by rebuilding the
// record's summary. Without a current record nothing happens.
#pragma once

// Copies the solver's variable and function vectors into the record. In
// elastic mode the elastic slack variables and the last function are left out.
int set_result_vectors(const int* nvar, const double* x, const int* kvar, const double* dual,
                       const double* lower, const double* upper, const int* status, const int* nfnc,
                       const double* fvalue, const int* kfnc, const double* fdual, const double* flower,
                       const double* fupper, const int* fstatus, const int* varKind, const int* fncKind);

// The solve counters and values, with the interior-point progress message.
int set_iteration_result(const int* iter, const double* objective, const double* residual,
                         const double* elapsed, const double* tolerance, const int* status,
                         const int* kelvoNumber, const int* gradEvals, const int* hessEvals,
                         const int* funcEvals, const int* factorizations, const double* gradTime,
                         const double* hessTime, const double* funcTime, const double* factorTime,
                         const int* eqSize, const int* eqNelem, const int* pivotsA, const int* pivotsB,
                         const int* partialProblems);

// The same with the progress text as the record's message.
int set_final_result(const int* iter, const double* objective, const double* residual,
                     const double* elapsed, const double* tolerance, const int* status,
                     const int* kelvoNumber, const int* gradEvals, const int* hessEvals,
                     const int* funcEvals, const int* factorizations, const double* gradTime,
                     const double* hessTime, const double* funcTime, const double* factorTime,
                     const int* eqSize, const int* eqNelem, const int* pivotsA, const int* pivotsB,
                     const int* partialProblems);

// With the current record's keep switch set, its kept copy becomes a copy of
// the count values; otherwise nothing.
void keep_final_solution_copy(int count, const double* values);

// where 1: the progress text names variable `index` (0-based); 2: function
// `index`. Any other `where` is an internal fault and ends the run.
int nrsetc_(const int* where, const int* index);

// The problem header (the record's eleven counts and flags); message
// "最適化開始" and the progress text as the problem name.
int set_problem_info(const int* nvar, const int* nintvar, const int* nfnc, const int* minimize,
                     const int* algorithm, const int* unused, const int* quasiNewton, const int* fdLevel,
                     const int* extra, const int* dummyObjective, const int* crossover);

int set_problem_class(const int* cls);

// The run makes no crossover after all (an SQP method, a nonlinear
// problem): the record names none.
int clear_result_crossover();
// A crossover runs that the settings did not ask for (an interior point
// ended at a point that dwarfs the data): the record names it.
int set_result_crossover();

// 0: "データ構造を作成しています", 1: "内点法用の行列前処理中です"; other values do nothing.
int set_phase_text(const int* which);

// Simplex progress with the objective shown unscaled; nothing once the
// branch-and-bound progress has started.
int set_lp_iteration_progress(const int* phase, const int* pivots, const double* violation,
                              const double* optimality, const double* objective);
