// Handing a solution to the work store: bound duals by group and status,
// slacks and counters; the transformation statistics lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simplex/mip_dat.h"
#include "kelvo/data_pool.h"
#include "prep/eval_core.h"
#include "prep/work_views.h"
#include "simplex/sx_ad.h"

namespace {

const char* const kSizes[] = {"n", "nl", "nu", "nlu", "nf", "m", "me", "mi", "ml", "mu", "mlu"};
const char* const kArrays[] = {"il", "jl", "al", "x", "s", "y", "zl", "zu", "wl", "wu",
                               "ivtyp", "xl", "xu", "ge", "gl", "gu"};

// x1 in nl, x2 in nu, x3 and x4 in nlu, x5 free; row 1 equality, rows 2,
// 3, 4 of the groups ml, mu, mlu. Objective x1 + 2 x2.
struct Store {
    std::vector<int> il{1, 3, 5, 6, 8, 10};
    std::vector<int> jl{1, 2, 1, 3, 2, 0, 4, 5, 1};
    std::vector<double> al{1.0, 2.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 3.0};
    std::vector<double> x = std::vector<double>(5, 99.0), s = std::vector<double>(3, 99.0),
                        y = std::vector<double>(4, 99.0), zl = std::vector<double>(3, 99.0),
                        zu = std::vector<double>(3, 99.0), wl = std::vector<double>(2, 99.0),
                        wu = std::vector<double>(2, 99.0);
    int sizes[11] = {5, 1, 1, 2, 1, 4, 1, 3, 1, 1, 1};
    std::vector<int> ivtyp{0, 0, 0, 0, 0};
    std::vector<double> xl{-1.0, 0.0, 0.0}, xu{7.0, 9.0, 8.0}, ge{5.0}, gl{2.0, -4.0}, gu{6.0, 4.0};

    Store() {
        reset_eval_core();
        DataPool* pool = DataPool::instance();
        for (int k = 0; k < 11; ++k) pool->addInt(kSizes[k], sizes[k], __FILE__, __LINE__);
        pool->addIntArray("il", il.data(), static_cast<int>(il.size()), __FILE__, __LINE__);
        pool->addIntArray("jl", jl.data(), static_cast<int>(jl.size()), __FILE__, __LINE__);
        pool->addDoubleArray("al", al.data(), static_cast<int>(al.size()), __FILE__, __LINE__);
        pool->addIntArray("ivtyp", ivtyp.data(), static_cast<int>(ivtyp.size()), __FILE__, __LINE__);
        for (auto& [name, v] : {std::pair<const char*, std::vector<double>*>{"x", &x}, {"s", &s}, {"y", &y},
                                {"zl", &zl}, {"zu", &zu}, {"wl", &wl}, {"wu", &wu},
                                {"xl", &xl}, {"xu", &xu}, {"ge", &ge}, {"gl", &gl}, {"gu", &gu}})
            pool->addDoubleArray(name, v->data(), static_cast<int>(v->size()), __FILE__, __LINE__);
    }
    ~Store() {
        DataPool* pool = DataPool::instance();
        for (const char* n : kSizes) pool->remove(n, __FILE__, __LINE__);
        for (const char* n : kArrays) pool->remove(n, __FILE__, __LINE__);
    }
};

const double kValues[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const double kY[4] = {10, 20, 30, 40};

TEST(SxTransfer, BoundDualsFollowGroupsAndStatuses) {
    Store st;
    // x1 at lower, x2 at upper, x3 at lower, x4 at upper, x5 free off its
    // bound; ml row at lower, mu row at upper, mlu row basic.
    const int statuses[8] = {-1, 1, -1, 1, 5, -1, 1, 0};
    sx_transfer(7, 3, 2, statuses, kValues, kY);
    EXPECT_EQ(calc_sizes.nsxpv, 7);
    EXPECT_EQ(calc_sizes.nsxpvm, 3);
    EXPECT_EQ(calc_sizes.nsxpp, 2);
    EXPECT_EQ(st.x, std::vector<double>({1, 2, 3, 4, 5}));
    EXPECT_EQ(st.s, std::vector<double>({6, 7, 8}));
    EXPECT_EQ(st.y, std::vector<double>({10, 20, 30, 40}));
    // d = g - A'y = (1 - 130, 2 - 20, -10, -30, -40).
    EXPECT_EQ(st.zl, std::vector<double>({-129, -10, 0}));
    EXPECT_EQ(st.zu, std::vector<double>({18, 0, 30}));
    EXPECT_EQ(st.wl, std::vector<double>({20, 0}));
    EXPECT_EQ(st.wu, std::vector<double>({-30, 0}));
}

TEST(SxTransfer, ZeroStatusesLeaveEveryBoundDualZero) {
    Store st;
    const int statuses[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const double y0[4] = {0, 0, 0, 0};
    sx_transfer(0, 0, 0, statuses, kValues, y0);
    for (const auto* v : {&st.zl, &st.zu, &st.wl, &st.wu})
        for (double d : *v) EXPECT_EQ(d, 0.0);
}

TEST(SxTransferDeathTest, StatusWithoutItsBoundStops) {
    const int atUpperWithoutUpper[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const int rowAtLowerWithoutLower[8] = {0, 0, 0, 0, 0, 0, -1, 0};
    EXPECT_EXIT(
        {
            Store st;
            sx_transfer(0, 0, 0, atUpperWithoutUpper, kValues, kY);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Store st;
            sx_transfer(0, 0, 0, rowAtLowerWithoutLower, kValues, kY);
        },
        testing::ExitedWithCode(1), "");
}

// From an incumbent: x and slacks are the incumbent's, every dual is 0.
TEST(SxTransfer, IncumbentHandBackHasNoDuals) {
    Store st;
    SxAD a;
    a.loadProblem(0);
    MipDat mip;
    mip.incumbentPoint_.assignArray(8, kValues);
    mip.incumbentCount_ = 1;
    a.mipLink_ = &mip;
    a.handBack(1, 4, 0);
    a.mipLink_ = nullptr;
    EXPECT_EQ(calc_sizes.nsxpv, 4);
    EXPECT_EQ(st.x, std::vector<double>({1, 2, 3, 4, 5}));
    EXPECT_EQ(st.s, std::vector<double>({6, 7, 8}));
    for (const auto* v : {&st.y, &st.zl, &st.zu, &st.wl, &st.wu})
        for (double d : *v) EXPECT_EQ(d, 0.0);
}

// The global optimiser's last node LP can hold no column: the incumbent
// still comes back whole, not cut to what was loaded last.
TEST(SxTransfer, IncumbentHandBackIsWholeWhateverWasLoaded) {
    Store st;
    SxAD a;
    ASSERT_EQ(a.nColsLoaded_, 0);
    MipDat mip;
    mip.incumbentPoint_.assignArray(5, kValues);
    mip.incumbentCount_ = 1;
    a.mipLink_ = &mip;
    a.handBack(1, 0, 0);
    a.mipLink_ = nullptr;
    EXPECT_EQ(st.x, std::vector<double>({1, 2, 3, 4, 5}));
}

std::string stats_output(SxTransformStats s) {
    const SxTransformStats saved = sxTransformStats;
    sxTransformStats = s;
    testing::internal::CaptureStdout();
    report_transform_statistics();
    std::string out = testing::internal::GetCapturedStdout();
    sxTransformStats = saved;
    return out;
}

TEST(SxTransformStatistics, LinesByKindsCounted) {
    EXPECT_EQ(stats_output({0, 0, 0.0, 0.0}), "");
    EXPECT_EQ(stats_output({0, 4, 0.0, 2.0}),
              "\nui.s = 2.000000e+00/4 = 5.000000e-01\nave. = 2.000000e+00/4 = 5.000000e-01\n");
    EXPECT_EQ(stats_output({1, 3, 3.0, 1.0}),
              "\nui.s = 1.000000e+00/3 = 3.333333e-01 : 25.00(75.00)\n"
              "ui.d = 3.000000e+00/1 = 3.000000e+00 : 75.00(25.00)\n"
              "ave. = 4.000000e+00/4 = 1.000000e+00\n");
    // No time at all: percentages of time print 0.00.
    EXPECT_EQ(stats_output({1, 1, 0.0, 0.0}),
              "\nui.d = 0.000000e+00/1 = 0.000000e+00 : 0.00(50.00)\n"
              "ui.s = 0.000000e+00/1 = 0.000000e+00 : 0.00(50.00)\n"
              "ave. = 0.000000e+00/2 = 0.000000e+00\n");
}

}  // namespace
