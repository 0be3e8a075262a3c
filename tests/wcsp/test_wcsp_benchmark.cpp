// Throughput of the search on an all-different group of 200 variables.
// Disabled by default; run with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "wcsp_fixtures.h"

using namespace wcsp_test;

namespace {

// The all-different group plus soft rows that never all hold, so that every
// pass searches: one dense row sum v x_v <= 0, or one row x_v <= 0 per variable.
void benchmark(bool denseRow) {
    Recorder rec;
    ScopedSeams seams(rec);
    const int n = 200;
    const int iterations = 3000;
    RealWcsp w;
    w.setVariables(n, std::vector<int>(n, n));
    std::vector<int> all;
    for (int v = 0; v < n; ++v) all.push_back(v);
    new AllDiffFixture(&w, 1, WcspConstraint::Hard, all);
    if (denseRow) {
        std::vector<std::vector<int64_t>> coefs;
        for (int v = 0; v < n; ++v) {
            coefs.emplace_back();
            for (int t = 0; t < n; ++t) coefs.back().push_back(static_cast<int64_t>(v) * t);
        }
        new LinearFixture(&w, 1, WcspConstraint::Soft, all, coefs, LinearFixture::Le, 0);
    } else {
        for (int v = 0; v < n; ++v)
            new LinearFixture(&w, 1, WcspConstraint::Soft, {v}, LinearFixture::identity(1, n),
                              LinearFixture::Le, 0);
    }
    w.setIterationLimit(iterations);
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(0), 0);
    testing::internal::GetCapturedStdout();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(rec.reports.back().code, 2);
    size_t moves = 0;
    for (const auto& r : rec.reports) moves += r.code == 0 && r.iteration > 0;
    EXPECT_GT(moves, static_cast<size_t>(iterations / 2));
    std::printf("all-different over %d variables with %s: %d iterations (%zu moves) in %.3f s, "
                "%.0f iterations/s\n",
                n, denseRow ? "one dense soft row" : "200 unary soft rows", iterations, moves, secs,
                iterations / secs);
}

}  // namespace

TEST(WcspBenchmark, DISABLED_AllDifferent200DenseRow) { benchmark(true); }

TEST(WcspBenchmark, DISABLED_AllDifferent200UnaryRows) { benchmark(false); }
