// One solve of the front-end: the current record, the dispatcher run and,
// when infeasibility detection is on and a linear problem came out
// infeasible, the elastic re-runs that narrow the infeasible rows down.
#pragma once
#include "prep/elastic_model.h"

class kelvoResult;


// Creates the record, runs the dispatcher and the elastic cycle; returns
// the current record, none when the dispatcher ended with status 10. The
// elastic re-runs share the solve's time limit; the cycle stops with the
// last record when none of it remains.
kelvoResult* run_solve();
// When another method than the simplex started the elastic re-runs, its
// record becomes the current record again, with the infeasibility the
// analysis found; nothing otherwise. The cycle's last run calls it before
// it reports.
// With message, the record takes it and the number instead of the first
// run's own (an infeasibility the analysis did not confirm); with
// summary false nothing is written for it (a solve that starts again).
void restore_first_run_record(const char* message = nullptr, int number = 0, bool summary = true);
bool first_run_record_held();
// An analysis that ended without an IIS on a problem of linear rows and
// continuous columns: it found the rows consistent (or failed), so the
// first run's "infeasible" is not shown. r is the record to be reported.
bool infeasibility_unconfirmed(const kelvoResult* r);
// Whether such a run may solve again with scaling (it ran without it, and
// is not itself that second solve), and the request to do so: the solve
// then starts again from the model, nothing of the first one reported.
bool scaling_retry_possible();
void request_scaling_retry();
// The switch of scaling in the parameter arrays (intary, from 0).
constexpr int kScalingIndex = 1;
// The end of a run whose infeasibility the analysis did not confirm.
constexpr int kUnconfirmedNumber = 135;
constexpr const char* kUnconfirmedMessage = "<<KELVO 135>> infeasibility not confirmed (no IIS found).";
// The method code of the simplex, which runs the elastic re-runs, and
// where the parameter arrays hold the method code (intary, from 0).
constexpr int kSimplexMethod = 3;
constexpr int kMethodIndex = 22;
// The clock of that limit, in seconds (tests put their own).
extern float (*run_solve_clock)();

void setup_elastic_stage(int stage, const kelvoResult* r);
void elastic_run_done(int* done);
void start_elastic_mode(const int* phase, const int* code);
void get_elastic_trigger(int* phase, int* code);
