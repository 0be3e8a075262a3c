// The work-store evaluation entries on a small linear-quadratic store:
// values, objective gradient and J'y against hand-computed results.
#include <gtest/gtest.h>

#include <vector>

#include "prep/eval_entries.h"
#include "kelvo/data_pool.h"
#include "prep/eval_core.h"

namespace {

// Two variables, two rows. Objective 3 + x1 + 2 x2 + 2 x1^2; row 1 only the
// constant 4; row 2 x1 - x2 + x1^2 + 3 x1 x2 (the pair (1,2) starts with a
// row-2 term, the pair (1,1) starts with the objective's).
struct Store {
    std::vector<int> il{1, 4, 5, 7};
    std::vector<int> jl{0, 1, 2, 0, 1, 2};
    std::vector<double> al{3.0, 1.0, 2.0, 4.0, 1.0, -1.0};
    std::vector<int> j2q{1, 3, 3}, j1q{1, 2}, ipq{1, 3, 4}, iq{0, 2, 2};
    std::vector<double> aq{4.0, 2.0, 3.0};

    Store() {
        reset_eval_core();
        DataPool* p = DataPool::instance();
        p->addInt("n", 2, __FILE__, __LINE__);
        p->addInt("m", 2, __FILE__, __LINE__);
        p->addIntArray("il", il.data(), static_cast<int>(il.size()), __FILE__, __LINE__);
        p->addIntArray("jl", jl.data(), static_cast<int>(jl.size()), __FILE__, __LINE__);
        p->addDoubleArray("al", al.data(), static_cast<int>(al.size()), __FILE__, __LINE__);
        p->addIntArray("j2q", j2q.data(), static_cast<int>(j2q.size()), __FILE__, __LINE__);
        p->addIntArray("j1q", j1q.data(), static_cast<int>(j1q.size()), __FILE__, __LINE__);
        p->addIntArray("ipq", ipq.data(), static_cast<int>(ipq.size()), __FILE__, __LINE__);
        p->addIntArray("iq", iq.data(), static_cast<int>(iq.size()), __FILE__, __LINE__);
        p->addDoubleArray("aq", aq.data(), static_cast<int>(aq.size()), __FILE__, __LINE__);
    }
    ~Store() {
        DataPool* p = DataPool::instance();
        for (const char* s : {"n", "m", "il", "jl", "al", "j2q", "j1q", "ipq", "iq", "aq"})
            p->remove(s, __FILE__, __LINE__);
    }
};

int32_t iw[1] = {0}, maxint = 1, maxdou = 1;
double dw[1] = {0.0};

TEST(EvalEntries, ValuesGradientAndTransposedProduct) {
    Store st;
    int32_t stamp = 1, ier = 5;
    const double x[2] = {2.0, 5.0};
    double gi[2] = {-1.0, -1.0}, f = -1.0;
    calfun_entry(&stamp, x, gi, &f, &maxint, &maxdou, iw, dw, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_DOUBLE_EQ(f, 23.0);       // 3 + 2 + 10 + 1/2 * 4 * 2^2
    EXPECT_DOUBLE_EQ(gi[0], 4.0);    // the constant alone
    EXPECT_DOUBLE_EQ(gi[1], 31.0);   // 2 - 5 + 4 + 30

    double df[2] = {-1.0, -1.0};
    ier = 0;
    grdobj_entry(&stamp, x, df, &maxint, &maxdou, iw, dw, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_DOUBLE_EQ(df[0], 9.0);
    EXPECT_DOUBLE_EQ(df[1], 2.0);

    const double y[2] = {7.0, 10.0};
    double aty[2] = {-1.0, -1.0};
    atprod_entry(&stamp, x, y, aty, &maxint, &maxdou, iw, dw, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_DOUBLE_EQ(aty[0], 200.0);  // 10 * (1 + 2 x1 + 3 x2); the constant row adds nothing
    EXPECT_DOUBLE_EQ(aty[1], 50.0);   // 10 * (-1 + 3 x1)

    const double y0[2] = {0.0, 0.0};
    atprod_entry(&stamp, x, y0, aty, &maxint, &maxdou, iw, dw, &ier);
    EXPECT_EQ(aty[0], 0.0);
    EXPECT_EQ(aty[1], 0.0);
}

TEST(EvalEntries, ResetMarksFunctionValuesStale) {
    reset_eval_core();
    eval_core.mgfnx = 7;
    reset_mgfnx();
    EXPECT_EQ(eval_core.mgfnx, -1);
}

}  // namespace
