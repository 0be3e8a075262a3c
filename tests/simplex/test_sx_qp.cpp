// Convex QPs solved by the quadratic iterations from the crash start.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sx_lp_harness.h"

using sxlp::Harness;
using sxlp::kInf;
using sxlp::Lp;

namespace {

struct Qp {
    Lp lp;
    std::vector<mpsread::Triplet> Q;  // (r <= c), one per pair
};

// The control loop's quadratic branch, as the tests' stand-in: phase 1 by
// the primal loop while basics are infeasible, then the quadratic loop.
int qp_solve(Harness& h, const Qp& qp) {
    SxAD& a = h.a;
    std::vector<int> r, c;
    std::vector<double> v;
    for (const auto& t : qp.Q) {
        r.push_back(t.row);
        c.push_back(t.col);
        v.push_back(t.value);
    }
    a.loadQuadratic(static_cast<int>(v.size()), r.data(), c.data(), v.data());
    h.start();
    for (int round = 0; round < 50; ++round) {
        const int n = a.collectInfeasible(a.primalTol_, a.infeasBelow_, a.infeasAbove_);
        if (n > 0) {
            a.setPhase(0);
            if (a.status_ != kSxToBeIterated) break;
            a.nSuperbasic_ = 0;
            a.superVar_ = a.superPos_ = -1;
            a.hessValid_ = 0;
            a.phase1Duals();
            a.primalLoop(1);
        } else {
            if (a.phase_ > 1) a.phase_ = 1;
            a.setPhase(1);
        }
        if (a.status_ != kSxToBeIterated) break;
        a.superVar_ = a.superPos_ = -1;
        a.hessState_ = 1;
        a.hessValid_ = 0;
        a.qpPrimalLoop();
        if (a.status_ != kSxToBeIterated) break;
    }
    a.finishSolve(0);
    return a.status_;
}

double qp_objective(Harness& h, const Qp& qp, std::vector<double>* xOut = nullptr) {
    SxVec<double> x;
    h.a.solution(x);
    double s = h.objective();
    for (const auto& t : qp.Q) {
        const double term = t.value * x[t.row] * x[t.col];
        s += t.row == t.col ? 0.5 * term : term;
    }
    if (xOut) xOut->assign(x.data, x.data + qp.lp.n);
    return s;
}

Qp from_mps(const std::string& name) {
    mpsread::Problem p;
    std::string err;
    const std::string path = std::string(KELVO_TEST_DATA_DIR) + "/bench/qp/" + name;
    EXPECT_TRUE(mpsread::read_mps(path, p, &err)) << err;
    Qp qp;
    qp.lp = Lp::fromMps(p);
    qp.Q = p.Q;
    for (auto& t : qp.Q) t.value *= p.sense;
    return qp;
}

// A QP written by hand: n variables with bounds, rows as dense coefficient
// lists with bounds, costs and Q triplets, minimised.
Qp by_hand(int n, const std::vector<double>& cost, const std::vector<double>& lo,
           const std::vector<double>& up, const std::vector<std::vector<double>>& rows,
           const std::vector<double>& rowLo, const std::vector<double>& rowUp,
           const std::vector<mpsread::Triplet>& Q) {
    Qp qp;
    qp.lp.n = n;
    qp.lp.m = static_cast<int>(rows.size());
    qp.lp.cost = cost;
    qp.lp.colLower = lo;
    qp.lp.colUpper = up;
    qp.lp.rowLower = rowLo;
    qp.lp.rowUpper = rowUp;
    for (int i = 0; i < qp.lp.m; ++i)
        for (int j = 0; j < n; ++j)
            if (rows[i][j] != 0.0) qp.lp.A.push_back({i, j, rows[i][j]});
    qp.Q = Q;
    return qp;
}

}  // namespace

TEST(SxQp, SmallHandQp) {
    // min 1/2 (x^2 + y^2) - x - y  s.t.  x + y <= 1, x, y >= 0.
    const Qp qp = by_hand(2, {-1, -1}, {0, 0}, {kInf, kInf}, {{1, 1}}, {-kInf}, {1},
                          {{0, 0, 1.0}, {1, 1, 1.0}});
    Harness h;
    h.load(qp.lp);
    ASSERT_EQ(qp_solve(h, qp), kSxOptimal);
    std::vector<double> x;
    EXPECT_NEAR(qp_objective(h, qp, &x), -0.75, 1e-9);
    EXPECT_NEAR(x[0], 0.5, 1e-7);
    EXPECT_NEAR(x[1], 0.5, 1e-7);
}

TEST(SxQp, BenchInstancesMatchTheirOptima) {
    struct Case {
        const char* file;
        double optimum;
        std::vector<double> x;  // empty: not checked
    };
    const std::vector<Case> cases = {
        {"qjh.mps", -5.25, {0.5, 5, 1.5}},
        {"qjh_quadobj.mps", -5.25, {0.5, 5, 1.5}},
        {"qjh_qmatrix.mps", -5.25, {0.5, 5, 1.5}},
        {"qjh_uncon.mps", -5.5, {1, 5, 2}},
        {"2821-quadobj.mps", -6, {}},
        {"2821-qmatrix.mps", -6, {}},
        {"share2qp.mps", -400.9235763, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Qp qp = from_mps(c.file);
        Harness h;
        h.load(qp.lp);
        ASSERT_EQ(qp_solve(h, qp), kSxOptimal);
        std::vector<double> x;
        EXPECT_NEAR(qp_objective(h, qp, &x), c.optimum, 1e-6 * std::fabs(c.optimum));
        EXPECT_LE(h.maxViolation(), 1e-7);
        for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-6) << j;
    }
}

TEST(SxQp, HandWrittenLpFormatInstances) {
    {
        // min -2 x1 - 5 x2 + (2 x1^2 + 2 x2^2)/2 over three rows.
        const Qp qp = by_hand(2, {-2, -5}, {0, 0}, {kInf, kInf},
                              {{1, -2}, {-1, -2}, {-1, 2}}, {-2, -6, -2}, {kInf, kInf, kInf},
                              {{0, 0, 2.0}, {1, 1, 2.0}});
        Harness h;
        h.load(qp.lp);
        ASSERT_EQ(qp_solve(h, qp), kSxOptimal);
        std::vector<double> x;
        EXPECT_NEAR(qp_objective(h, qp, &x), -6.45, 1e-6 * 6.45);
        EXPECT_NEAR(x[0], 1.4, 1e-6);
        EXPECT_NEAR(x[1], 1.7, 1e-6);
    }
    {
        // max x2 - x1^2/2 with x1 + x2 >= 42, both in [0, 10]: infeasible.
        const Qp qp = by_hand(2, {0, -1}, {0, 0}, {10, 10}, {{1, 1}}, {42}, {kInf},
                              {{0, 0, 1.0}});
        Harness h;
        h.load(qp.lp);
        EXPECT_EQ(qp_solve(h, qp), kSxPrimalInfeasible);
    }
    {
        // max x2 - x1^2/2, x1 in [0, 40], x2 >= 0, no rows: unbounded.
        const Qp qp = by_hand(2, {0, -1}, {0, 0}, {40, kInf}, {}, {}, {}, {{0, 0, 1.0}});
        Harness h;
        h.load(qp.lp);
        EXPECT_EQ(qp_solve(h, qp), kSxUnbounded);
    }
}
