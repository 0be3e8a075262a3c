// The higher-order interior point's stall watch: a run whose relative gap
// and residuals none of them halve within the window has stalled; any one
// of them halving is progress.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>

#include "ipm/ipm_stall.h"

namespace {

// Calls the watch with the measures of iteration k = 0, 1, ...; answers the
// first iteration it calls a stall at, -1 when none within `iterations`.
int first_stall(const std::function<void(int, double*, double*, double*)>& measures, int iterations) {
    IpmStallWatch watch;
    for (int k = 0; k < iterations; ++k) {
        double gap = 0.0, primal = 0.0, dual = 0.0;
        measures(k, &gap, &primal, &dual);
        if (watch.stalled({gap, primal, dual})) return k;
    }
    return -1;
}

TEST(IpmStall, NoMeasureHalvedWithinTheWindowIsAStall) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(int, double*, double*, double*)> measures;
        int stall;  // -1: none in 200 iterations
    } cases[] = {
        // Every measure steady from the start (bm's penalty column holding
        // the gap open at its last digits): the window's end.
        {"steady", [](int, double* g, double* p, double* d) { *g = 4e-6, *p = 3.8e-14, *d = 1e-12; },
         kIpmStallWindow},
        // A run converging at 0.7 per iteration is never stopped.
        {"converging", [](int k, double* g, double* p, double* d) { *g = *p = *d = std::pow(0.7, k); }, -1},
        // The gap alone falling to 0.4 every 10 iterations is progress.
        {"gap alone", [](int k, double* g, double* p, double* d) { *g = std::pow(0.4, k / 10), *p = *d = 1e-14; },
         -1},
        // Progress until iteration 30 (each measure falls to 0.4 every 5
        // iterations), then none: a stall a window after the last fall.
        {"progress then none",
         [](int k, double* g, double* p, double* d) { *g = *p = *d = std::pow(0.4, std::min(k, 30) / 5); },
         30 + kIpmStallWindow},
        // 0.97 per iteration (0.54 over the window) does not halve in time.
        {"too slow", [](int k, double* g, double* p, double* d) { *g = *p = *d = std::pow(0.97, k); },
         kIpmStallWindow},
        // A measure that swings up and back makes progress once (its first
        // fall), then none.
        {"swinging", [](int k, double* g, double* p, double* d) { *g = k % 2 ? 1e-3 : 1e-1, *p = *d = 1e-9; },
         1 + kIpmStallWindow},
        // NaN measures make no progress.
        {"NaN", [nan](int, double* g, double* p, double* d) { *g = *p = *d = nan; }, kIpmStallWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_stall(c.measures, 200), c.stall);
    }
}

}  // namespace
