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

void qp_load(Harness& h, const Qp& qp) {
    h.load(qp.lp);
    std::vector<int> r, c;
    std::vector<double> v;
    for (const auto& t : qp.Q) {
        r.push_back(t.row);
        c.push_back(t.col);
        v.push_back(t.value);
    }
    h.a.loadQuadratic(static_cast<int>(v.size()), r.data(), c.data(), v.data());
}

int qp_solve(Harness& h, const Qp& qp) {
    qp_load(h, qp);
    return h.solve();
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
        EXPECT_EQ(qp_solve(h, qp), kSxPrimalInfeasible);
    }
    {
        // max x2 - x1^2/2, x1 in [0, 40], x2 >= 0, no rows: unbounded.
        const Qp qp = by_hand(2, {0, -1}, {0, 0}, {40, kInf}, {}, {}, {}, {{0, 0, 1.0}});
        Harness h;
        EXPECT_EQ(qp_solve(h, qp), kSxUnbounded);
    }
}

namespace {

int position_of(const SxAD& a, int var) {
    for (int p = 0; p < a.head_.count; ++p)
        if (a.head_[p] == var) return p;
    return -1;
}

// A random convex QP whose optimum x* is known: Q = M'M + I, bounds and
// rows placed active or inactive at x*, multipliers of the right signs, and
// c := A'y + z - Qx* (strictly complementary, so x* is the unique optimum).
Qp random_known_qp(int n, int m, std::mt19937& rng, std::vector<double>& xs) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
    xs.assign(n, 0.0);
    for (double& x : xs) x = u(rng);
    std::vector<std::vector<double>> Q(n, std::vector<double>(n, 0.0)), M(n, std::vector<double>(n));
    for (auto& row : M)
        for (double& v : row) v = rng() % 3 == 0 ? u(rng) : 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) Q[i][j] += M[k][i] * M[k][j];
            if (i == j) Q[i][j] += 1.0;
        }
    std::vector<std::vector<double>> A(m, std::vector<double>(n));
    for (auto& row : A)
        for (double& v : row) v = rng() % 2 ? u(rng) : 0.0;
    std::vector<double> lo(n), up(n), z(n, 0.0), rlo(m), rup(m), y(m, 0.0);
    int active = 0;
    for (int j = 0; j < n; ++j) {
        const int kind = static_cast<int>(rng() % 3);
        if (kind == 0 && active < n - 1) {
            lo[j] = xs[j], up[j] = xs[j] + 2.0, z[j] = pos(rng), ++active;
        } else if (kind == 1 && active < n - 1) {
            lo[j] = xs[j] - 2.0, up[j] = xs[j], z[j] = -pos(rng), ++active;
        } else {
            lo[j] = xs[j] - 1.0, up[j] = kind == 2 ? kInf : xs[j] + 1.0;
        }
    }
    for (int i = 0; i < m; ++i) {
        double ax = 0.0;
        for (int j = 0; j < n; ++j) ax += A[i][j] * xs[j];
        const int kind = static_cast<int>(rng() % 4);
        if (kind == 0 && active < n) {
            rlo[i] = ax, rup[i] = kInf, y[i] = pos(rng), ++active;
        } else if (kind == 1 && active < n) {
            rlo[i] = -kInf, rup[i] = ax, y[i] = -pos(rng), ++active;
        } else {
            rlo[i] = ax - 1.0, rup[i] = ax + 1.0;
        }
    }
    std::vector<double> c(n);
    for (int j = 0; j < n; ++j) {
        double s = z[j];
        for (int i = 0; i < m; ++i) s += A[i][j] * y[i];
        for (int k = 0; k < n; ++k) s -= Q[j][k] * xs[k];
        c[j] = s;
    }
    std::vector<mpsread::Triplet> q;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
            if (Q[i][j] != 0.0) q.push_back({i, j, Q[i][j]});
    return by_hand(n, c, lo, up, A, rlo, rup, q);
}

}  // namespace

TEST(SxQp, RandomConvexQpsReachTheirKnownOptimum) {
    std::mt19937 rng(17);
    for (int t = 0; t < 30; ++t) {
        const int n = 2 + static_cast<int>(rng() % 9), m = static_cast<int>(rng() % 6);
        SCOPED_TRACE(testing::Message() << "case " << t << " n " << n << " m " << m);
        std::vector<double> xs, x;
        const Qp qp = random_known_qp(n, m, rng, xs);
        Harness h;
        ASSERT_EQ(qp_solve(h, qp), kSxOptimal);
        qp_objective(h, qp, &x);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], xs[j], 1e-8) << j;
    }
}

namespace {

// A QP in other units: the objective times w (c and Q), column 0 in units
// of 1/d (its coefficients and cost times d, Q's entries by its own
// factor, bounds over d) and row 0 times r (coefficients and sides). The
// solution moves to x_0 / d only.
struct Units {
    double w, d, r;
};

Qp in_units(Qp qp, const Units& u) {
    auto colk = [&](int j) { return j == 0 ? u.d : 1.0; };
    for (int j = 0; j < qp.lp.n; ++j) {
        qp.lp.cost[j] *= u.w * colk(j);
        qp.lp.colLower[j] /= colk(j);
        qp.lp.colUpper[j] /= colk(j);
    }
    for (auto& e : qp.lp.A) e.value *= colk(e.col) * (e.row == 0 ? u.r : 1.0);
    if (qp.lp.m > 0) {
        qp.lp.rowLower[0] *= u.r;
        qp.lp.rowUpper[0] *= u.r;
    }
    for (auto& q : qp.Q) q.value *= u.w * colk(q.row) * colk(q.col);
    return qp;
}

}  // namespace

// The same QPs in other units. Reduced gradients and curvatures shrink or
// grow with w and d (a column in units of 1e-6 has curvature 1e-12 times
// its own), and each must still be told from zero against its own terms,
// not one absolute tolerance.
TEST(SxQp, RandomConvexQpsInOtherUnitsReachTheirKnownOptimum) {
    const Units units[] = {{1e-6, 1, 1},    {1e-3, 1, 1},    {1e3, 1, 1},   {1e6, 1, 1},
                           {1, 1e-6, 1},    {1, 1e-3, 1},    {1, 1e3, 1},   {1, 1e6, 1},
                           {1, 1, 1e-6},    {1, 1, 1e6},     {1e6, 1e-6, 1},  {1e-3, 1e-3, 1},
                           {1e3, 1e3, 1e-3}};
    for (const Units& u : units) {
        std::mt19937 rng(17);
        for (int t = 0; t < 30; ++t) {
            const int n = 2 + static_cast<int>(rng() % 9), m = static_cast<int>(rng() % 6);
            SCOPED_TRACE(testing::Message() << "w " << u.w << " d " << u.d << " r " << u.r << " case " << t
                                            << " n " << n);
            std::vector<double> xs, x;
            const Qp qp = in_units(random_known_qp(n, m, rng, xs), u);
            Harness h;
            const int status = qp_solve(h, qp);
            EXPECT_EQ(status, kSxOptimal);
            if (status != kSxOptimal) continue;
            qp_objective(h, qp, &x);
            for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j] * (j == 0 ? u.d : 1.0), xs[j], 1e-8) << j;
        }
    }
}

// Convex QPs with a ray of zero curvature along which the objective falls
// stay unbounded in every unit: the ray's curvature is rounding against its
// terms however small those are.
TEST(SxQp, ZeroCurvatureRaysStayUnboundedInOtherUnits) {
    const std::vector<Qp> rays = {
        // min -x0 + x1^2/2 - x1, x >= 0: x0 linear.
        by_hand(2, {-1, -1}, {0, 0}, {kInf, kInf}, {}, {}, {}, {{1, 1, 1.0}}),
        // min (x0 - x1)^2/2 - x0 - x1 + x2^2/2, x >= 0: along (1, 1, 0) the
        // terms of the curvature cancel.
        by_hand(3, {-1, -1, 0}, {0, 0, 0}, {kInf, kInf, kInf}, {}, {}, {}, {{0, 0, 1.0}, {0, 1, -1.0}, {1, 1, 1.0}, {2, 2, 1.0}}),
        // min (x0 - x1)^2/2 - x1 + (x2 - 1)^2, x0 - x1 + x2 = 1, x0, x1 >= 0:
        // the ray (1, 1, 0) runs through a basic variable of the row.
        by_hand(3, {0, -1, -2}, {0, 0, -kInf}, {kInf, kInf, kInf}, {{1, -1, 1}}, {1}, {1},
                {{0, 0, 1.0}, {0, 1, -1.0}, {1, 1, 1.0}, {2, 2, 2.0}}),
    };
    const double f[] = {1e-6, 1e-3, 1, 1e3, 1e6};
    for (size_t c = 0; c < rays.size(); ++c)
        for (double w : f)
            for (double d : f)
                for (double r : {1e-6, 1.0, 1e6}) {
                    // Within the loader's range: it drops matrix entries of
                    // 1e-10 and less, and pricing has a floor of its own.
                    if ((rays[c].lp.m == 0 && r != 1.0) || w * d < 1e-6 || d * r < 1e-6) continue;
                    SCOPED_TRACE(testing::Message() << "case " << c << " w " << w << " d " << d << " r " << r);
                    Harness h;
                    EXPECT_EQ(qp_solve(h, in_units(rays[c], {w, d, r})), kSxUnbounded);
                }
}

TEST(SxQp, ZeroCurvatureCandidateStepsAlongItsOwnColumn) {
    // x0 linear in [0, 1], x1 quadratic: min -x0 - x1 + x1^2/2.
    const Qp qp = by_hand(2, {-1, -1}, {0, 0}, {1, kInf}, {}, {}, {}, {{1, 1, 1.0}});
    Harness h;
    qp_load(h, qp);
    h.start();
    SxAD& a = h.a;
    a.superVar_ = 0;
    a.superPos_ = position_of(a, 0) - a.nBasic_;
    a.qpCandCost_ = -1.0;
    a.qpW_.zeros(a.nBasic_);
    a.hessState_ = 1;
    a.addCandidate(1);
    EXPECT_EQ(a.hessState_, 0);
    EXPECT_EQ(a.nSuperbasic_, 0);
    EXPECT_EQ(a.superVar_, 0);
    // The loop takes the zero-curvature step to x0's upper bound.
    a.solveLoop(1);
    ASSERT_EQ(a.status_, kSxOptimal);
    std::vector<double> x;
    EXPECT_NEAR(qp_objective(h, qp, &x), -1.5, 1e-12);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_NEAR(x[1], 1.0, 1e-12);
}

TEST(SxQp, ZeroCurvatureWithoutABlockingBoundIsTriedBackwardsOnce) {
    // x0 without curvature and a reduced cost between the working dual
    // tolerance and toly; x1 quadratic. Free x0: both ways open, unbounded.
    // x0 >= -1 only: backwards it sits on its bound already, which must end
    // as unbounded too rather than choose it again and again.
    const double d = -0.7 * SxParam().toly;
    for (double lo0 : {-kInf, -1.0}) {
        const Qp qp = by_hand(2, {d, -1}, {lo0, 0}, {kInf, kInf}, {}, {}, {}, {{1, 1, 1.0}});
        Harness h;
        EXPECT_EQ(qp_solve(h, qp), kSxUnbounded) << lo0;
        EXPECT_EQ(h.a.qpReversals_, 1) << lo0;
        EXPECT_EQ(h.a.qpDirKind_, -2) << lo0;  // forward (phi < 0), then backward
    }
}

TEST(SxQp, NewtonStepLeavingAGradientRaisesThePricingTolerance) {
    // One superbasic with a factor of twice its curvature: the Newton step
    // goes half way and leaves M = |d|/2 behind.
    const Qp qp = by_hand(1, {-1}, {-10}, {10}, {}, {}, {}, {{0, 0, 1.0}});
    for (double scale : {1e-3, 1.5e-10}) {
        Harness h;
        qp_load(h, qp);
        h.start();
        SxAD& a = h.a;
        a.makeValued(0);
        a.value_[a.nBasic_] = 1.0 - scale;  // d = x - 1 = -scale
        a.nSuperbasic_ = 1;
        a.startHessFactor(std::sqrt(2.0));
        a.hessState_ = 1;
        a.iterLimitPrimal_ = 1;
        a.qpPrimalLoop();
        const double M = std::fabs(a.redCost_[0]);
        EXPECT_NEAR(M, scale / 2, 1e-12);
        const double tol = a.pricingTolMin_;
        if (M >= tol) {
            EXPECT_DOUBLE_EQ(a.qpTau_, std::min(1.1 * M, 10.0 * a.param().toly));
            EXPECT_EQ(a.qpTauRaises_, 1);
        } else {
            EXPECT_EQ(a.qpTau_, tol);
            EXPECT_EQ(a.qpTauRaises_, 0);
        }
    }
}

namespace {

// Re-solve after a bound change by the dual re-solve alone (its quadratic
// cycle runs the quadratic dual loop), or by the control loop from the warm
// basis (feasibility phase, then the quadratic primal loop).
int qp_resolve(Harness& h, int viaControlLoop = 0) {
    SxAD& a = h.a;
    a.resetStatus();
    a.tightenOn_ = 0;
    if (viaControlLoop) {
        a.solveLoop(1);
        a.finishSolve(0);
    } else {
        a.dualResolve(1, 0, 0);
    }
    return a.status_;
}

void set_bounds(SxAD& a, int j, double lo, double up) {
    a.lower_[j] = lo > -kInf ? lo : 0.0;
    a.upper_[j] = up < kInf ? up : 0.0;
    a.boundType_[j] = sxlp::code_of(lo, up);
}

}  // namespace

TEST(SxQpDual, BoundChangeResolveEqualsAColdSolve) {
    std::mt19937 rng(29);
    std::vector<double> xs;
    const Qp known = random_known_qp(8, 4, rng, xs);
    const Qp nw = by_hand(2, {-2, -5}, {0, 0}, {kInf, kInf}, {{1, -2}, {-1, -2}, {-1, 2}},
                          {-2, -6, -2}, {kInf, kInf, kInf}, {{0, 0, 2.0}, {1, 1, 2.0}});
    const Qp hand = by_hand(2, {-1, -1}, {0, 0}, {kInf, kInf}, {{1, 1}}, {-kInf}, {1},
                            {{0, 0, 1.0}, {1, 1, 1.0}});
    struct Case {
        const Qp* qp;
        int var;
        double lo, up;
    };
    std::vector<Case> cases = {
        {&nw, 0, 0, 1.0},  {&nw, 1, 0, 1.0},   {&nw, 0, 2.0, kInf}, {&nw, 1, 1.9, 2.5},
        {&hand, 0, 0, 0.2}, {&hand, 1, 0.7, kInf}, {&hand, 0, 0.1, 0.3},
    };
    for (int j = 0; j < known.lp.n; ++j)
        if (known.lp.colLower[j] < xs[j] && xs[j] < known.lp.colUpper[j])
            cases.push_back({&known, j, known.lp.colLower[j], xs[j] - 0.3});
    for (int viaControl : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "n " << c.qp->lp.n << " var " << c.var << " ["
                                            << c.lo << ", " << c.up << "] control loop "
                                            << viaControl);
            Harness warm;
            ASSERT_EQ(qp_solve(warm, *c.qp), kSxOptimal);
            set_bounds(warm.a, c.var, c.lo, c.up);
            Qp changed = *c.qp;
            changed.lp.colLower[c.var] = c.lo;
            changed.lp.colUpper[c.var] = c.up;
            const int iters = warm.a.iterCount_;
            ASSERT_EQ(qp_resolve(warm, viaControl), kSxOptimal);
            // The control loop may only need the bound snap of an infeasible
            // superbasic, without an iteration.
            if (!viaControl) {
                EXPECT_GT(warm.a.iterCount_, iters);
            }
            Harness cold;
            ASSERT_EQ(qp_solve(cold, changed), kSxOptimal);
            std::vector<double> xw, xc;
            const double fw = qp_objective(warm, changed, &xw);
            const double fc = qp_objective(cold, changed, &xc);
            EXPECT_NEAR(fw, fc, 1e-8 * (1.0 + std::fabs(fc)));
            for (size_t j = 0; j < xc.size(); ++j) EXPECT_NEAR(xw[j], xc[j], 1e-8) << j;
            EXPECT_LE(warm.maxViolation(), 1e-9);
        }
    }
}

TEST(SxQpDual, NoSuperbasicsAndNoEnteringVariableIsInfeasible) {
    // Optimum at the upper bounds (no superbasics); the row x0 + x1 <= 100
    // then asks for at least 30, which the bounds cannot give.
    const Qp qp = by_hand(2, {-100, -100}, {0, 0}, {10, 10}, {{1, 1}}, {-kInf}, {100},
                          {{0, 0, 1e-3}, {1, 1, 1e-3}});
    Harness h;
    ASSERT_EQ(qp_solve(h, qp), kSxOptimal);
    ASSERT_EQ(h.a.nSuperbasic_, 0);
    const int slack = h.slackOfRow[0];
    set_bounds(h.a, slack, 30, 100);
    EXPECT_EQ(qp_resolve(h), kSxPrimalInfeasible);
}

TEST(SxQp, CrossoverStartBringsInPendingPushVariables) {
    // min x^2/2 - x, y without terms; x + y <= 2. The crossover point has y
    // just above its bound: pending push (-73) with a zero reduced cost, so
    // only the push switch brings it in.
    const Qp qp = by_hand(2, {-1, 0}, {0, 0}, {kInf, kInf}, {{1, 1}}, {-kInf}, {2}, {{0, 0, 1.0}});
    for (int push : {0, 1}) {
        SCOPED_TRACE(push);
        Harness h;
        qp_load(h, qp);
        SxAD& a = h.a;
        a.clearBasis();
        a.initRowFlags();
        a.setupRowCopy();
        a.beginSolve();
        const double y0 = 1e-8;
        std::vector<double> x = {0.9, y0, 0.9 + y0};
        std::vector<int> hint(3, 0);
        a.crossoverBasis(hint.data(), x.data());
        ASSERT_EQ(a.nPushLower_, 1);
        a.setupNonbasicCopy();
        ASSERT_EQ(a.refactor(), 1);
        a.computeBasicValues();
        a.crossPushOn_ = push;
        a.hessState_ = 1;
        a.solveLoop(1);
        ASSERT_EQ(a.status_, kSxOptimal);
        std::vector<double> sol;
        EXPECT_NEAR(qp_objective(h, qp, &sol), -0.5, 1e-12);
        EXPECT_NEAR(sol[0], 1.0, 1e-12);
        EXPECT_EQ(a.nPushLower_ + a.nPushUpper_, push ? 0 : 1);
        EXPECT_EQ(sol[1], push ? 0.0 : y0);
    }
}
