// The interior-point driver as a node solver of the branch-and-bound side:
// phase 0 sets the iteration limit and the time budgets, phase 1 solves one
// node within what is left of them, phase 2 prints the totals.
#pragma once
#include <cstdint>
#include <functional>

// What phase 1 calls; tests bind doubles.
struct IpmFrameworkHooks {
    std::function<void(double* maxtime, double* elapsed, int32_t* status)> solve;  // mnc001
    std::function<bool()> scaled;                                                  // did that run scale?
    std::function<void(double* xfac, double* cfac, double* ffac)> unscale;         // unsclg
};
IpmFrameworkHooks ipm_real_framework_hooks();
void ipm_set_framework_hooks(const IpmFrameworkHooks* hooks);  // null: the real ones

// mode (phase 1): 2 tepm, 1 the semidefinite trust-region step, else trust.
// xfac, cfac, ffac: the factors that undo the scaling (1.0 when the run did
// not scale). An unknown phase ends the run as a failure.
void ipmfwk_(const int32_t* phase, const int32_t* mode, double* xfac, double* cfac, double* ffac, int32_t* status);

// Counters of the current global run (tests).
struct IpmFrameworkTotals {
    int32_t calls = 0, successes = 0;
    double timeUsed = 0.0, totalBudget = 0.0, callBudget = 0.0, best = 1e50;
};
IpmFrameworkTotals ipm_framework_totals();
