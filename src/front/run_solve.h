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
void restore_first_run_record();
bool first_run_record_held();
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
