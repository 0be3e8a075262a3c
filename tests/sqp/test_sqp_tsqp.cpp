// The trust-region SQP method end to end on small problems, and both
// methods on hs071.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sqp_harness.h"

using namespace sqptest;

namespace {

// Solves six small problems under each of three method settings and checks how every solve ends.
// Each test walks the same table, builds a new Fx problem and a new LsqpRun, and copies the row's
// trust and isfbfgs into the run. Limits and other settings must be set before the run starts.
// Afterwards the status, iteration count and residuals are read from the run, and the point,
// objective and multipliers from the Fx.
struct Method {
    const char* what;
    bool trust;
    int32_t isfbfgs;
};
const Method kMethods[] = {{"lsqp", false, 0}, {"tsqp fbfgs off", true, 0}, {"tsqp fbfgs on", true, 1}};

}  // namespace

TEST(SqpMethods, Hs071FromItsPublishedStart) {
    for (const Method& mth : kMethods) {
        // All settings share the same assertion lines, so the trace is what tells which one
        // failed.
        SCOPED_TRACE(mth.what);
        Fx fx;
        hs071(fx);
        LsqpRun run;
        run.trust = mth.trust;
        run.isfbfgs = mth.isfbfgs;
        run.run(fx);
        EXPECT_EQ(run.status, 0);
        // The tolerance is relative: 1e-6 of 17.014 allows a difference of about 1.7e-5.
        EXPECT_NEAR(fx.f, 17.0140173, 1e-6 * 17.0140173);
        EXPECT_LT(std::max(std::max(run.vg, run.vl), run.ve), run.eps);
        EXPECT_NEAR(fx.x[0], 1.0, 1e-6);
        EXPECT_NEAR(fx.x[1], 4.7429994, 1e-6);
        EXPECT_NEAR(fx.x[2], 3.8211503, 1e-6);
        EXPECT_NEAR(fx.x[3], 1.3794082, 1e-6);
        EXPECT_GE(run.itntot, 1);
    }
}

TEST(SqpMethods, EqualityQp) {
    for (const Method& mth : kMethods) {
        SCOPED_TRACE(mth.what);
        Fx fx;
        equality_qp(fx);
        LsqpRun run;
        run.trust = mth.trust;
        run.isfbfgs = mth.isfbfgs;
        run.sqpdv = 2.0;
        run.run(fx);
        EXPECT_EQ(run.status, 0);
        EXPECT_NEAR(fx.x[0], 0.0, 1e-9);
        EXPECT_NEAR(fx.x[1], 1.0, 1e-9);
        EXPECT_NEAR(fx.lambda[0], -2.0, 1e-9);
    }
}

TEST(SqpMethods, Hs071IterationLimit) {
    for (const Method& mth : kMethods) {
        SCOPED_TRACE(mth.what);
        Fx fx;
        hs071(fx);
        LsqpRun run;
        run.trust = mth.trust;
        run.isfbfgs = mth.isfbfgs;
        // Two iterations are too few for this problem, so each setting has to stop on the limit
        // instead of converging.
        run.itnmax = 2;
        run.run(fx);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.itntot, 2);  // the iterations run
    }
}

TEST(SqpMethods, NoLinearisedFeasiblePointIsInfeasible) {
    // x1^2 + x2^2 <= -1 on [0, 1]^2, min x1 + x2.
    for (const Method& mth : kMethods) {
        SCOPED_TRACE(mth.what);
        Fx fx;
        // Two variables with both bounds given, and one constraint that has only an upper limit,
        // cu.
        fx.size(counts(0, 0, 2, 0, 0, 0, 1, 0));
        fx.start = {0.5, 0.5};
        fx.xl = {0.0, 0.0};
        fx.xu = {1.0, 1.0};
        fx.cu = {-1.0};
        // These match the entry counts that jac and hess give back below, two each.
        fx.nanmx1 = 2;
        fx.nhnmx1 = 2;
        fx.fun = [](const double* x, double* f, double* c) {
            *f = x[0] + x[1];
            c[0] = x[0] * x[0] + x[1] * x[1];
        };
        fx.grad = [](const double*, double* g) { g[0] = g[1] = 1.0; };
        fx.jac = [](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
            for (int i = 0; i < 2; ++i) {
                // Function and variable numbers start at 1, while x and the output arrays are
                // indexed from 0.
                f[i] = 1;
                v[i] = i + 1;
                val[i] = 2 * x[i];
            }
            return 2;
        };
        fx.hess = [](const double*, const double* lam, int32_t, int32_t* r, int32_t* c, double* v) {
            for (int i = 0; i < 2; ++i) {
                r[i] = c[i] = i + 1;
                // The sign is that of a Lagrangian f - lam c: f is linear and adds nothing, and
                // each square in c has second derivative 2.
                v[i] = -2 * lam[0];
            }
            return 2;
        };
        fx.level = 2;
        LsqpRun run;
        run.trust = mth.trust;
        run.isfbfgs = mth.isfbfgs;
        run.rhotol = 1e6;
        // The printed output is needed as well as the status, to see when elastic mode began.
        const std::string out = run.runCaptured(fx);
        // At the start c = 0.5 with gradient (1, 1), so the linearised row asks for d1 + d2 <=
        // -1.5. The bounds allow each step only down to -0.5, a sum of -1, so already the first
        // linearisation has no feasible point.
        EXPECT_EQ(run.status, 6);
        EXPECT_LT(run.itntot, 150);
        const size_t elastic = out.find("Elastic mode.\n");
        // An assertion that ends the test, because the position is compared below.
        ASSERT_NE(elastic, std::string::npos);
        // The blank after the 1 keeps the search from matching iterations 10 and up.
        const size_t second = out.find("-------------------- ITERATION 1 ");
        // The run may end before this heading is printed; the order is checked only when it is
        // there.
        if (second != std::string::npos) {
            EXPECT_LT(elastic, second);
        }
    }
}

TEST(SqpMethods, UnboundedObjectiveEndsUnsolved) {
    // min -x1 - x2 with x1 x2 <= 1, x >= 0: no optimum.
    for (const Method& mth : kMethods) {
        SCOPED_TRACE(mth.what);
        Fx fx;
        fx.size(counts(2, 0, 0, 0, 0, 0, 1, 0));
        // (1, 1) is a first-order point (a maximum along x1 x2 = 1); start
        // away from it.
        fx.start = {2.0, 0.25};
        fx.cu = {1.0};
        fx.nanmx1 = 2;
        fx.nhnmx1 = 1;
        fx.fun = [](const double* x, double* f, double* c) {
            *f = -x[0] - x[1];
            c[0] = x[0] * x[1];
        };
        fx.grad = [](const double*, double* g) { g[0] = g[1] = -1.0; };
        fx.jac = [](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
            f[0] = f[1] = 1;
            v[0] = 1;
            v[1] = 2;
            val[0] = x[1];
            val[1] = x[0];
            return 2;
        };
        fx.hess = [](const double*, const double* lam, int32_t, int32_t* r, int32_t* c, double* v) {
            // The product x1 x2 has only a mixed second derivative, so one entry below the
            // diagonal, row 2 and column 1, stands for the symmetric pair.
            r[0] = 2;
            c[0] = 1;
            v[0] = -lam[0];
            return 1;
        };
        LsqpRun run;
        run.trust = mth.trust;
        run.isfbfgs = mth.isfbfgs;
        run.run(fx);
        // Limit, failure, or (once the objective has run away) diverged.
        EXPECT_TRUE(run.status == 101 || run.status == 102 || run.status == 13) << run.status;
    }
}

TEST(SqpMethods, ChainedRosenbrockSmall) {
    for (const Method& mth : kMethods) {
        SCOPED_TRACE(mth.what);
        Fx fx;
        chained_rosenbrock(fx, 10);
        LsqpRun run;
        run.trust = mth.trust;
        run.isfbfgs = mth.isfbfgs;
        run.itnmax = 500;
        run.run(fx);
        // Both first-order points are answers: the minimum 0 at all ones,
        // and the local minimum near 3.9866 with x0 near -1 that the
        // trust-region method reaches from this start.
        EXPECT_EQ(run.status, 0);
        EXPECT_LT(std::max(std::max(run.vg, run.vl), run.ve), run.eps);
        // The sign of x0 tells which of the two points was reached, and so which objective value
        // to expect.
        if (fx.x[0] > 0) {
            EXPECT_NEAR(fx.f, 0.0, 1e-6);
        } else {
            EXPECT_NEAR(fx.f, 3.98662, 1e-4);
        }
    }
}
