// Selection by rank and the vector summaries vvord_ and disp.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ipm/vec_stats.h"

namespace {

TEST(VecSelect, EveryRankOfRandomAndRepeatedValuesMatchesSorting) {
    std::mt19937 gen(7);
    for (int len : {1, 2, 3, 8, 33}) {
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<double> v(static_cast<size_t>(len));
            // Six possible values, -2 to 3, so the longer lengths must contain repeats.
            for (double& x : v) x = static_cast<double>(gen() % 6) - 2.0;  // many ties
            std::vector<double> sorted = v;
            std::sort(sorted.begin(), sorted.end());
            for (int p = 1; p <= len; ++p) {
                // Selection reorders its input, so each rank starts from a fresh copy. Ranks count
                // from 1, hence the p - 1 below.
                std::vector<double> w = v;
                EXPECT_EQ(vvselect(w.data(), 1, len, p), sorted[static_cast<size_t>(p - 1)]);
                std::sort(w.begin(), w.end());
                EXPECT_EQ(w, sorted);  // only reordered
            }
        }
    }
    // A sub-range; values outside it untouched.
    std::vector<double> v{9.0, 4.0, 1.0, 3.0, -9.0};
    // Positions count from 1 with both ends included: 2 to 4 hold 4, 1 and 3, whose second
    // smallest is 3. Over the whole array rank 2 would be 1.
    EXPECT_EQ(select_rank(4, v.data(), 2, 2), 3.0);
    EXPECT_EQ(v[0], 9.0);
    EXPECT_EQ(v[4], -9.0);
}

struct Summary {
    int k;
    std::vector<double> stats;
    std::string out;
};

Summary summary(std::vector<double> v, int level = 2) {
    const std::vector<double> before = v;
    // The -7 marks reveal whether vvord_ wrote the statistics; no case below produces -7 itself.
    Summary s{0, {-7.0, -7.0, -7.0, -7.0}, ""};
    const int n = static_cast<int>(v.size());
    testing::internal::CaptureStdout();
    s.k = vvord_(1e-12, level, "dx", &n, v.data(), s.stats.data());
    s.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, before);
    return s;
}

TEST(VecSummary, VvordCasesAndStatsKeptWhenNothingCounts) {
    const std::vector<double> kept{-7.0, -7.0, -7.0, -7.0};
    Summary s = summary({});
    EXPECT_EQ(s.k, 0);
    EXPECT_EQ(s.stats, kept);
    EXPECT_EQ(s.out, "vvord_(dx) : NULL ( no component ) \n");
    EXPECT_EQ(summary({}, 1).out, "");

    // The comparison is strict: -1e-12 has exactly the limit's magnitude and does not count.
    s = summary({1e-13, 0.0, -1e-12});
    EXPECT_EQ(s.k, 0);
    EXPECT_EQ(s.stats, kept);
    EXPECT_EQ(s.out, "vvord_(dx) : NULL (all element is 0.0) \n");

    // The statistics are average, minimum, middle and maximum. Only 5 and 3 count, giving 8 / 2 =
    // 4, yet the minimum still comes from the uncounted 0. The middle is rank k / 2 of the counted
    // values, here the first of 3 and 5.
    s = summary({0.0, 5.0, 3.0});
    EXPECT_EQ(s.k, 2);
    EXPECT_EQ(s.stats, (std::vector<double>{4.0, 0.0, 3.0, 5.0}));
    EXPECT_EQ(s.out, "vvord_(dx, 2/3) ave  4.00000e+00 [  0.00000e+00, 3.00000e+00, 5.00000e+00 ]\n");

    s = summary({-4.0, 2.0, 7.0}, 1);
    EXPECT_EQ(s.k, 3);
    // Magnitudes are averaged, (4 + 2 + 7) / 3, while the other three statistics keep their signs.
    EXPECT_DOUBLE_EQ(s.stats[0], 13.0 / 3.0);
    EXPECT_EQ(s.stats[1], -4.0);
    EXPECT_EQ(s.stats[2], -4.0);
    EXPECT_EQ(s.stats[3], 7.0);
    EXPECT_EQ(s.out, "");

    s = summary({6.0, -1.0, 2.0, 5.0, 3.0});  // k 5: second smallest
    EXPECT_EQ(s.stats[2], 2.0);
}

std::string disp_of(std::vector<double> v) {
    const std::vector<double> before = v;
    const int n = static_cast<int>(v.size());
    testing::internal::CaptureStdout();
    disp("hes", &n, v.data());
    EXPECT_EQ(v, before);
    return testing::internal::GetCapturedStdout();
}

TEST(VecSummary, DispCountsAllComponents) {
    // Unlike in vvord_, zeros take part in the middle value: the lower of 0 and 2 is 0. They stay
    // out of the average.
    EXPECT_EQ(disp_of({0.0, 2.0}),
              "disp.cc: hes(    1/    2): ave  2.00000e+00 [  0.00000e+00, 0.00000e+00, 2.00000e+00 ]\n");
    // With nothing to average, -1 stands in for a division by zero.
    EXPECT_EQ(disp_of({0.0, 0.0, 0.0}),
              "disp.cc: hes(    0/    3): ave -1.00000e+00 [  0.00000e+00, 0.00000e+00, 0.00000e+00 ]\n");
    EXPECT_EQ(disp_of({}), "");
    // Only 3 and 2 exceed the limit of 1 in magnitude, giving 5 / 2.
    EXPECT_DOUBLE_EQ(vvabsmean(1.0, 3, std::vector<double>{1.0, -3.0, 2.0}.data()), 2.5);
}

}  // namespace
