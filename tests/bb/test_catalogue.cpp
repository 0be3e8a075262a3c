// The catalogue of discrete columns on a small simplex-object fixture, and
// the records of continuous bound changes.
#include <gtest/gtest.h>

#include <random>

#include "simplex/mip_dat.h"
#include "kelvo/mem_block.h"
#include "simplex/sx_ad.h"

namespace {

struct Attr {
    int direction = 0;
    double down = -1.0, up = -1.0, priority = 0.0;
    int semi = 1;
};
Attr g_attr[32];
int g_queries = 0;

// Stand-in for the front end's variable-attribute query.
void varatt_double(int kind, int index, int* dir, double* down, double* up, double* prio,
                   int* semi, int* err) {
    ++g_queries;
    if (kind == 0 || index < 1 || index > 32) {
        *err = 10;
        return;
    }
    const Attr& a = g_attr[index - 1];
    *dir = a.direction;
    *down = a.down;
    *up = a.up;
    *prio = a.priority;
    *semi = a.semi;
}

// Columns given as (code, lower, upper) with continuous codes 0..4.
struct Fixture : ::testing::Test {
    SxAD sx;
    IpParam prm;
    MipDat mip;
    void SetUp() override {
        for (Attr& a : g_attr) a = Attr();
        set_variable_attribute_query(&varatt_double);
        mip.param_ = &prm;
        mip.sx_ = &sx;
    }
    void TearDown() override { set_variable_attribute_query(nullptr); }
    void columns(std::initializer_list<std::tuple<int, double, double>> cols) {
        const int n = static_cast<int>(cols.size());
        sx.boundType_.zeros(n);
        sx.lower_.zeros(n);
        sx.upper_.zeros(n);
        int j = 0;
        for (const auto& c : cols) {
            sx.boundType_[j] = std::get<0>(c);
            sx.lower_[j] = std::get<1>(c);
            sx.upper_[j] = std::get<2>(c);
            ++j;
        }
    }
    void prepare(std::initializer_list<int> kinds) {
        SxVec<int> k;
        for (int v : kinds) k.push(v);
        mip.prepare(k);
    }
};

TEST_F(Fixture, ClassesAndCodes) {
    columns({{1, 0.0, 1.0},     // 0 kind 1, [0,1] -> binary 8
             {1, 0.0, 1.0},     // 1 kind 2 -> binary 8
             {1, 0.2, 1.7},     // 2 -> [1,1], code 6, general
             {0, 3.0, 3.0},     // 3 fixed: not catalogued
             {2, -2.5, 0.0},    // 4 lower only -> 11, int lower -2
             {3, 0.0, 7.9},     // 5 upper only -> 12, int upper 7
             {4, 0.0, 0.0},     // 6 free -> 13
             {1, 1.0, 9.0},     // 7 continuous
             {1, 2.0, 8.5},     // 8 semi kind 3 -> 14
             {2, 1.0, 0.0},     // 9 semi kind 4 lower only -> 16
             {3, 0.0, 4.0},     // 10 semi upper only -> 17
             {4, 0.0, 0.0}});   // 11 semi free -> 19
    g_attr[9].semi = 6;
    prepare({1, 2, 1, 1, 1, 1, 1, 0, 3, 4, 3, 3});
    const int want[12] = {8, 8, 6, 0, 11, 12, 13, 1, 14, 16, 17, 19};
    for (int j = 0; j < 12; ++j) EXPECT_EQ(sx.boundType_[j], want[j]) << j;
    EXPECT_EQ(mip.nBinary_, 2);
    EXPECT_EQ(mip.nGeneral_, 4);
    EXPECT_EQ(mip.nSemi_, 4);
    EXPECT_EQ(mip.nDiscrete_, 10);
    EXPECT_EQ(mip.nContinuous_, 2);  // the fixed discrete column counts here
    EXPECT_EQ(mip.colPosition_[3], -1);
    EXPECT_EQ(mip.colClass_[3], -1);
    EXPECT_EQ(mip.colClass_[1], 0);
    EXPECT_EQ(mip.colClass_[2], 1);
    EXPECT_EQ(mip.colClass_[9], 2);
    EXPECT_EQ(mip.colIntLower_[2], 1);
    EXPECT_EQ(mip.colIntUpper_[2], 1);
    EXPECT_EQ(mip.colIntLower_[4], -2);
    EXPECT_EQ(mip.colIntUpper_[5], 7);
    EXPECT_EQ(mip.colIntLower_[8], 2);
    EXPECT_EQ(mip.colIntUpper_[8], 8);
    // Column order without priorities; class indexes within each list.
    const int order[10] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 11};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(mip.order_[k], order[k]);
    EXPECT_EQ(mip.classIndex_[mip.colPosition_[2]], 0);
    EXPECT_EQ(mip.classIndex_[mip.colPosition_[6]], 3);
    EXPECT_EQ(mip.classIndex_[mip.colPosition_[10]], 2);
    ASSERT_EQ(mip.semiParam_.count, 4);
    EXPECT_EQ(mip.semiParam_[0], 1);
    EXPECT_EQ(mip.semiParam_[1], 6);
    EXPECT_EQ(mip.semiPosition_[1], mip.colPosition_[9]);
    EXPECT_EQ(mip.semiUpper_[0], 8.5);
    // Root snapshot per catalogue position.
    ASSERT_EQ(mip.rootCodes_.count, 10);
    EXPECT_EQ(mip.rootCodes_[2], 6);
    EXPECT_EQ(mip.rootIntUpper_[4], 7);
    // No pseudo-cost given: learning vectors exist.
    EXPECT_EQ(mip.givenCosts_, 0);
    EXPECT_EQ(mip.obsCount_.count, 10);
}

TEST_F(Fixture, Priorities) {
    columns({{1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},
             {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}});
    g_attr[5].priority = 3.0;
    g_attr[9].priority = 1.0;
    prepare({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(mip.nPriority_, 2);
    const int want[11] = {9, 5, 0, 1, 2, 3, 4, 6, 7, 8, 10};
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(mip.order_[k], want[k]) << k;
        EXPECT_EQ(mip.colPosition_[want[k]], k);
    }
    // All binary: no class-index vector, no root snapshot, no integer bounds.
    EXPECT_EQ(mip.classIndex_.count, 0);
    EXPECT_EQ(mip.rootCodes_.count, 0);
    EXPECT_EQ(mip.colIntLower_.data, nullptr);
}

TEST_F(Fixture, NoDiscreteColumns) {
    columns({{1, 0, 1}, {0, 2, 2}, {1, 0, 1}});
    prepare({0, 1, 0});  // the only discrete column is fixed
    EXPECT_EQ(mip.nDiscrete_, 0);
    EXPECT_EQ(mip.nContinuous_, 3);
    EXPECT_EQ(mip.order_.count, 0);
    EXPECT_EQ(mip.binaryList_.count, 0);
    EXPECT_EQ(mip.direction_.count, 0);
}

TEST_F(Fixture, PseudoCostsAndDirection) {
    columns({{1, 0, 1}, {1, 0, 1}, {1, 0, 1}});
    g_attr[0].down = 0.0;  // 0 counts as given
    g_attr[1].up = 2.5;
    g_attr[1].direction = -1;
    prepare({1, 1, 1});
    EXPECT_EQ(mip.givenCosts_, 2);
    EXPECT_EQ(mip.downCost_[0], 0.0);
    EXPECT_EQ(mip.upCost_[1], 2.5);
    EXPECT_EQ(mip.direction_[1], -1);
    EXPECT_EQ(mip.obsCount_.count, 0);
    EXPECT_EQ(mip.downSum_.data, nullptr);

    MipDat other;
    other.param_ = &prm;
    other.sx_ = &sx;
    columns({{1, 0, 1}, {1, 0, 1}});
    g_attr[0].down = -1.0;
    g_attr[1].up = -1.0;
    SxVec<int> k;
    k.push(1);
    k.push(1);
    other.prepare(k);
    EXPECT_EQ(other.givenCosts_, 0);
    EXPECT_EQ(other.obsCount_.count, 2);
    EXPECT_EQ(other.upSum_.count, 2);
}

// ---- continuous bound changes ----

struct Bounds : Fixture {
    // Columns: 0 binary, 1 fixed 4, 2 two-sided [1,5], 3 lower 2.5, 4 upper 3,
    // 5 free, 6 two-sided [-2, 2], 7 fixed at 0.
    void SetUp() override {
        Fixture::SetUp();
        columns({{1, 0, 1}, {0, 4, 4}, {1, 1, 5}, {2, 2.5, 0}, {3, 0, 3},
                 {4, 0, 0}, {1, -2, 2}, {0, 0, 0}});
        prepare({1, 0, 0, 0, 0, 0, 0, 0});
        mip.recordContinuousBounds();
    }
    void resetToStart() {
        for (int k = 0; k < mip.startCol_.count; ++k) {
            const int j = mip.startCol_[k];
            sx.boundType_[j] = mip.startCode_[k];
            sx.lower_[j] = mip.startLower_[k];
            sx.upper_[j] = mip.startUpper_[k];
        }
    }
};

TEST_F(Bounds, StartStateSkipsDiscreteAndFixed) {
    ASSERT_EQ(mip.startCol_.count, 5);
    const int cols[5] = {2, 3, 4, 5, 6};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(mip.startCol_[k], cols[k]);
    EXPECT_EQ(mip.startUpper_[1], 0.0);  // lower only: no upper noted
    EXPECT_EQ(mip.startLower_[2], 0.0);
    EXPECT_EQ(mip.startCode_[3], 4);     // free
    EXPECT_EQ(mip.collectBoundChanges(), 0);  // start state: no record
}

TEST_F(Bounds, ZeroBoundStoredWithoutValue) {
    sx.lower_[3] = 0.0;  // lower only 2.5 -> 0: group 1
    sx.upper_[4] = 0.0;  // upper only 3 -> 0: group 0
    sx.lower_[2] = 0.0;  // two-sided [1,5] -> [0,5]: group 3 (one value)
    ASSERT_EQ(mip.collectBoundChanges(), 3);
    NodeBoundChanges r;
    r.fill(sx);
    EXPECT_EQ(r.firstGroup, 0);
    ASSERT_EQ(r.groupCounts.count, 4);
    EXPECT_EQ(r.groupCounts[0], 1);
    EXPECT_EQ(r.groupCounts[1], 1);
    EXPECT_EQ(r.groupCounts[2], 0);
    EXPECT_EQ(r.groupCounts[3], 1);
    ASSERT_EQ(r.values.count, 1);
    EXPECT_EQ(r.values[0], 5.0);
    resetToStart();
    r.apply(sx);
    EXPECT_EQ(sx.lower_[3], 0.0);
    EXPECT_EQ(sx.upper_[4], 0.0);
    EXPECT_EQ(sx.lower_[2], 0.0);
    EXPECT_EQ(sx.upper_[2], 5.0);
}

TEST_F(Bounds, Tolerances) {
    sx.boundType_[2] = 0;  // two-sided -> fixed at 4 + 5e-10 : a change
    sx.lower_[2] = sx.upper_[2] = 4.0 + 5e-10;
    EXPECT_EQ(mip.collectBoundChanges(), 1);
    resetToStart();
    sx.upper_[6] = 2.0 + 5e-10;  // two-sided moved by 5e-10: changed
    EXPECT_EQ(mip.collectBoundChanges(), 1);
    NodeBoundChanges r;
    r.fill(sx);
    EXPECT_EQ(r.firstGroup, 5);
    EXPECT_EQ(r.values.count, 2);
    resetToStart();
    sx.upper_[6] = 2.0 + 5e-11;  // within 1e-10
    EXPECT_EQ(mip.collectBoundChanges(), 0);
}

TEST_F(Bounds, FixedColumnTolerance) {
    // A column fixed at the start: two-sided column 2 fixed at 3, then noted.
    sx.boundType_[2] = 0;
    sx.lower_[2] = sx.upper_[2] = 3.0;
    MipDat m2;
    m2.param_ = &prm;
    m2.sx_ = &sx;
    SxVec<int> kinds;
    kinds.fill(8, 0);
    m2.prepare(kinds);
    m2.recordContinuousBounds();
    // Fixed columns are not noted, so a move of a fixed column is never a change.
    for (int k = 0; k < m2.startCol_.count; ++k) EXPECT_NE(m2.startCol_[k], 2);
    // A noted column now fixed and moved back within 1e-9 of its start value.
    mip.startCode_[0] = 0;
    mip.startLower_[0] = mip.startUpper_[0] = 3.0;
    sx.lower_[2] = sx.upper_[2] = 3.0 + 5e-10;
    EXPECT_EQ(mip.collectBoundChanges(), 0);
    sx.lower_[2] = sx.upper_[2] = 3.0 + 2e-9;
    EXPECT_EQ(mip.collectBoundChanges(), 1);
}

TEST_F(Bounds, RandomRoundTrip) {
    std::mt19937 rng(12345);
    const double picks[] = {0.0, 0.0, 1.5, -3.25, 7.0, 1e-3};
    auto pick = [&] { return picks[rng() % 6]; };
    NodeBoundChanges r;
    for (int trial = 0; trial < 500; ++trial) {
        resetToStart();
        for (int k = 0; k < mip.startCol_.count; ++k) {
            if (rng() % 3 == 0) continue;
            const int j = mip.startCol_[k];
            const int c = static_cast<int>(rng() % 4);
            double l = pick(), u = pick();
            if (c == 0) u = l;
            if (c == 1 && l > u) std::swap(l, u);
            sx.boundType_[j] = c;
            sx.lower_[j] = l;
            sx.upper_[j] = u;
        }
        SxVec<int> code;
        SxVec<double> lo, up;
        code.assign(sx.boundType_);
        lo.assignExact(sx.lower_);
        up.assignExact(sx.upper_);
        const int n = mip.collectBoundChanges();
        if (n > 0)
            r.fill(sx);
        else
            r.release();
        resetToStart();
        if (n > 0) r.apply(sx);
        for (int k = 0; k < mip.startCol_.count; ++k) {
            const int j = mip.startCol_[k];
            const int c = code[j];
            ASSERT_EQ(sx.boundType_[j], c) << trial;
            if (c == 0 || c == 1 || c == 2) {
                ASSERT_EQ(sx.lower_[j], lo[j]) << trial;
            }
            if (c == 0 || c == 1 || c == 3) {
                ASSERT_EQ(sx.upper_[j], up[j]) << trial;
            }
        }
    }
}

}  // namespace
