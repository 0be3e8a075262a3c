// Loading a hand-made work store with every variable and row group: the
// slack layout, bound codes at the infinity limits, row constants.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvo/data_pool.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_load.h"

namespace {

const char* const kSizes[] = {"n", "nl", "nu", "nlu", "nf", "m", "me", "mi", "ml", "mu", "mlu"};
const char* const kArrays[] = {"il", "jl", "ivtyp", "al", "xl", "xu", "ge", "gl", "gu"};

// x0 in nl, x1 in nu, x2 and x3 in nlu, x4 free; row 1 equality, rows 2,
// 3, 4 of the groups ml, mu, mlu. Objective x0 + 2 x1; row 3 carries a
// constant element.
struct Store {
    std::vector<int> il{1, 3, 5, 6, 8, 10};
    std::vector<int> jl{1, 2, 1, 3, 2, 0, 4, 5, 1};
    std::vector<double> al{1.0, 2.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 3.0};
    std::vector<int> ivtyp{0, 0, 0, 0, 0};
    std::vector<double> xl{-1.0, 0.0, 0.0};   // x0, x2, x3
    std::vector<double> xu{7.0, 9.0, 8.0};    // x1, x2, x3
    std::vector<double> ge{5.0};
    std::vector<double> gl{2.0, -4.0};        // row 2, row 4
    std::vector<double> gu{6.0, 4.0};         // row 3, row 4
    int sizes[11] = {5, 1, 1, 2, 1, 4, 1, 3, 1, 1, 1};

    void publish() {
        DataPool* pool = DataPool::instance();
        for (int k = 0; k < 11; ++k) pool->addInt(kSizes[k], sizes[k], __FILE__, __LINE__);
        pool->addIntArray("il", il.data(), static_cast<int>(il.size()), __FILE__, __LINE__);
        pool->addIntArray("jl", jl.data(), static_cast<int>(jl.size()), __FILE__, __LINE__);
        pool->addIntArray("ivtyp", ivtyp.data(), static_cast<int>(ivtyp.size()), __FILE__, __LINE__);
        pool->addDoubleArray("al", al.data(), static_cast<int>(al.size()), __FILE__, __LINE__);
        pool->addDoubleArray("xl", xl.data(), static_cast<int>(xl.size()), __FILE__, __LINE__);
        pool->addDoubleArray("xu", xu.data(), static_cast<int>(xu.size()), __FILE__, __LINE__);
        pool->addDoubleArray("ge", ge.data(), static_cast<int>(ge.size()), __FILE__, __LINE__);
        pool->addDoubleArray("gl", gl.data(), static_cast<int>(gl.size()), __FILE__, __LINE__);
        pool->addDoubleArray("gu", gu.data(), static_cast<int>(gu.size()), __FILE__, __LINE__);
    }
    ~Store() {
        DataPool* pool = DataPool::instance();
        for (const char* s : kSizes) pool->remove(s, __FILE__, __LINE__);
        for (const char* s : kArrays) pool->remove(s, __FILE__, __LINE__);
    }
};

TEST(SxLoadGroups, SlackLayoutOfEveryGroup) {
    Store st;
    st.publish();
    SxAD a;
    a.loadProblem(0);
    EXPECT_EQ(sx_loaded_dims.cols, 8);
    EXPECT_EQ(sx_loaded_dims.rows, 4);
    EXPECT_EQ(sx_loaded_dims.entries, 9);  // 6 row elements with a column, 3 slacks
    EXPECT_EQ(a.status_, kSxToBeIterated);
    const std::vector<int> codes{2, 3, 1, 1, 4, 2, 3, 1};
    const std::vector<double> lower{-1.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, -4.0};
    const std::vector<double> upper{0.0, 7.0, 9.0, 8.0, 0.0, 0.0, 6.0, 4.0};
    const std::vector<int> kinds{0, 0, 0, 0, 0, 1, 2, 3};
    const std::vector<double> cost{1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(a.boundType_[j], codes[j]) << j;
        EXPECT_EQ(a.givenType_[j], codes[j]) << j;
        if (codes[j] != 3 && codes[j] != 4) {
            EXPECT_EQ(a.lower_[j], lower[j]) << j;
        }
        if (codes[j] != 2 && codes[j] != 4) {
            EXPECT_EQ(a.upper_[j], upper[j]) << j;
        }
        EXPECT_EQ(a.colKind_[j], kinds[j]) << j;
        EXPECT_EQ(a.cost_[j], cost[j]) << j;
    }
    const std::vector<double> rhs{5.0, 0.0, 0.0, 0.0};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(a.rowConst_[r], rhs[r]) << r;

    // The triplets: elements in row order (the zero constant skipped), then
    // one -1 per inequality row in its slack column.
    SmxLinOut out;
    const int flag = 0;
    smxlinbc(0, &flag, nullptr, nullptr, out);
    ASSERT_EQ(out.entries, 9);
    std::vector<int> r(9), c(9);
    std::vector<double> v(9);
    out.rowOf = r.data();
    out.colOf = c.data();
    out.value = v.data();
    smxlinbc(1, &flag, nullptr, nullptr, out);
    EXPECT_EQ(r, (std::vector<int>{0, 0, 1, 2, 3, 3, 1, 2, 3}));
    EXPECT_EQ(c, (std::vector<int>{0, 2, 1, 3, 4, 0, 5, 6, 7}));
    EXPECT_EQ(v, (std::vector<double>{1, 1, 1, 1, 1, 3, -1, -1, -1}));
}

// Codes of an nlu variable at the infinity limits of its bounds.
TEST(SxLoadGroups, BoundCodesOfABothBoundedVariable) {
    struct Case {
        double lo, up;
        int code;
    };
    const Case cases[] = {{-2e49, 3.0, 3}, {-1e49, 3.0, 1}, {0.0, 1e49, 2}, {-2e49, 2e49, 4},
                          {4.0, 4.0, 0},   {0.0, 1e-300, 1}};
    for (const Case& k : cases) {
        Store st;
        st.xl[1] = k.lo;
        st.xu[1] = k.up;
        st.publish();
        SxAD a;
        a.loadProblem(0);
        EXPECT_EQ(a.boundType_[2], k.code) << k.lo << " " << k.up;
    }
}

TEST(SxLoadGroups, NoInequalityRowsNoSlacks) {
    Store st;
    // Only the equality row: x0 + x2 = 5.
    st.il = {1, 3, 5};
    st.jl.resize(4);
    st.al.resize(4);
    st.gl.clear();
    st.gu.clear();
    const int sizes[11] = {5, 1, 1, 2, 1, 1, 1, 0, 0, 0, 0};
    std::copy(sizes, sizes + 11, st.sizes);
    st.publish();
    SxAD a;
    a.loadProblem(0);
    EXPECT_EQ(sx_loaded_dims.cols, 5);
    EXPECT_EQ(sx_loaded_dims.rows, 1);
    EXPECT_EQ(sx_loaded_dims.entries, 2);
    EXPECT_EQ(a.rowConst_[0], 5.0);
}

TEST(SxLoadGroupsDeathTest, NonzeroRowConstantStops) {
    // Standard output goes to standard error in the child, where the
    // message is matched.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Store st;
            st.al[5] = 1.0;
            st.publish();
            SxAD a;
            a.loadProblem(0);
        },
        ::testing::ExitedWithCode(1),
        "smxlin: IMPOSSIBLE\\. NONTRIVIAL CONST TERM  1\\.000D\\+00 AT      3TH ROW\\.");
}

}  // namespace
