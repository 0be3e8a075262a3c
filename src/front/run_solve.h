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
// The clock of that limit, in seconds (tests put their own).
extern float (*run_solve_clock)();

void setup_elastic_stage(int stage, const kelvoResult* r);
void elastic_run_done(int* done);
void start_elastic_mode(const int* phase, const int* code);
void get_elastic_trigger(int* phase, int* code);
