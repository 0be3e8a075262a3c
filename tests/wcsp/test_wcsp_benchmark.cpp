// Throughput of the search on an all-different group of 200 variables.
// Disabled by default; run with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "wcsp_fixtures.h"

using namespace wcsp_test;

TEST(WcspBenchmark, DISABLED_AllDifferent200) {
    Recorder rec;
    ScopedSeams seams(rec);
    const int n = 200;
    const int iterations = 3000;
    RealWcsp w;
    // A soft row sum k x_k <= 0 that never holds keeps every pass searching.
    w.setVariables(n, std::vector<int>(n, n));
    std::vector<int> all;
    std::vector<std::vector<int64_t>> coefs;
    for (int v = 0; v < n; ++v) {
        all.push_back(v);
        coefs.emplace_back();
        for (int t = 0; t < n; ++t) coefs.back().push_back(static_cast<int64_t>(v) * t);
    }
    new AllDiffFixture(&w, 1, WcspConstraint::Hard, all);
    new LinearFixture(&w, 1, WcspConstraint::Soft, all, coefs, LinearFixture::Le, 0);
    w.setIterationLimit(iterations);
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(0), 0);
    testing::internal::GetCapturedStdout();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(rec.reports.back().code, 2);
    EXPECT_EQ(w.solution().hard, 0);
    size_t moves = 0;
    for (const auto& r : rec.reports) moves += r.code == 0 && r.iteration > 0;
    EXPECT_GT(moves, static_cast<size_t>(iterations / 2));
    std::printf("all-different over %d variables: %d iterations (%zu moves) in %.3f s, %.0f iterations/s\n",
                n, iterations, moves, secs, iterations / secs);
}
