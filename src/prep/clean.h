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
#include <vector>

struct PrepAreas;

int clean(PrepAreas& a);

// The evaluation of the model's functions at a point (nvar, count, x, f,
// ierr); the model's own by default, replaceable by tests.
using CleanEvaluator = int (*)(const int32_t*, const int32_t*, const double*, double*, int32_t*);
CleanEvaluator& clean_evaluator();

// Two linear rows on one sum, one with a lower side and one with an upper
// side that meet, go to the interior-point methods as one equality row (the
// first keeps the sum, the other is left out). The output phase gives the
// rows their kinds and sides back and the multiplier to the row whose side
// it belongs to (positive: the lower row's, negative: the upper row's).
struct MergedRowPair {
    int32_t kept = 0, dropped = 0;  // 0-based functions
    int32_t kind = 0;               // the kept row's own kind (1 or 2)
    double lo = 0.0, hi = 0.0;      // its own sides
};
const std::vector<MergedRowPair>& merged_row_pairs();
void restore_merged_row_pairs(int32_t nfnc, int32_t* kfun, double* cl, double* cu, double* yorg, double* wl,
                              double* wu);
