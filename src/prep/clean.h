// Phase 9 of preprocessing: the problem as it arrives is saved (initial
// point, bounds, the nonlinear parts' values) and, with the cleaning
// switch on, simplified: unused and immovable variables fixed, rows on a
// single variable turned into its bounds (recorded in the reduction store),
// fixed variables substituted (the added linear data), the variables
// renumbered by bound kind with the fixed ones last and every element list
// rewritten. Codes: 0, 10 / 20 iw / dw too short (10 also for an impossible
// list count), 30 inconsistent bounds, 40 a failed step; an infeasibility
// found by the fixing sets prep_scalars.cleanFlag instead (1 a row, 2 bounds).
#pragma once
#include <cstdint>

struct PrepAreas;

int clean(PrepAreas& a);

// The evaluation of the model's functions at a point (nvar, count, x, f,
// ierr); the model's own by default, replaceable by tests.
using CleanEvaluator = int (*)(const int32_t*, const int32_t*, const double*, double*, int32_t*);
CleanEvaluator& clean_evaluator();
