// Both SQP methods on small published test problems from their published
// starts, the problems given in closed form (dense derivatives).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sqp_harness.h"

using namespace sqptest;

namespace {

// Dense closed forms: f, its gradient, the m functions, their Jacobian (m x n
// by rows) and the Hessian of f - sum lam_k c_k (n x n by rows).
struct DenseModel {
    const char* name;
    SqpCounts k;
    // Bounds are listed just for the variables or rows that have that side; a side nobody uses
    // stays empty, as xu does in hs035.
    std::vector<double> start, xl, xu, b, cl, cu;
    double fstar;
    std::function<double(const double*)> f;
    std::function<void(const double*, double*)> g;
    // This and jac may stay unset in a model without rows, since bind tests m before calling them;
    // calling an empty std::function throws.
    std::function<void(const double*, double*)> c;
    std::function<void(const double*, double*)> jac;
    // Takes x, the multipliers and the output matrix. The multipliers enter with a minus sign, so
    // a row with negative curvature adds to the diagonal when its multiplier is positive.
    std::function<void(const double*, const double*, double*)> hess;
};

// Translates the dense row-wise matrices into the 1-based triplets that the fixture expects. The
// closures capture the model by value, so they do not depend on the lifetime of the caller's
// object.
void bind(Fx& fx, const DenseModel& d) {
    fx.size(d.k);
    const int32_t n = d.k.n, m = d.k.m;
    fx.start = d.start;
    fx.xl = d.xl;
    fx.xu = d.xu;
    fx.b = d.b;
    fx.cl = d.cl;
    fx.cu = d.cu;
    // Room for a full Jacobian and a full lower triangle; four variables and three rows need 12
    // and 10 entries.
    fx.nanmx1 = n * m;
    fx.nhnmx1 = n * (n + 1) / 2;
    fx.fun = [d, m](const double* x, double* f, double* c) {
        *f = d.f(x);
        if (m > 0) d.c(x, c);
    };
    fx.grad = [d](const double* x, double* g) { d.g(x, g); };
    fx.jac = [d, n, m](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
        std::vector<double> J(static_cast<size_t>(n * m));
        if (m > 0) d.jac(x, J.data());
        int32_t e = 0;
        for (int32_t r = 0; r < m; ++r)
            for (int32_t j = 0; j < n; ++j, ++e) {
                // Zeros are passed on like other values, so the pattern and the returned count, n
                // * m, are the same at any x.
                f[e] = r + 1;
                v[e] = j + 1;
                val[e] = J[r * n + j];
            }
        return e;
    };
    fx.hess = [d, n](const double* x, const double* lam, int32_t, int32_t* r, int32_t* c, double* v) {
        std::vector<double> H(static_cast<size_t>(n * n));
        d.hess(x, lam, H.data());
        int32_t e = 0;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j, ++e) {
                // Just the lower triangle is read. A model that fills both halves, such as hs035,
                // does not have its off-diagonal terms counted twice.
                r[e] = i + 1;
                c[e] = j + 1;
                v[e] = H[i * n + j];
            }
        return e;
    };
}

std::vector<DenseModel> models() {
    std::vector<DenseModel> all;
    {
        DenseModel d;  // hs006
        d.name = "hs006";
        d.k = counts(0, 0, 0, 2, 1, 0, 0, 0);
        d.start = {-1.2, 1.0};
        d.b = {0.0};
        // Reached at (1, 1), where the row 10 (x1 - x0^2) is 0 as well.
        d.fstar = 0.0;
        d.f = [](const double* x) { return (1 - x[0]) * (1 - x[0]); };
        d.g = [](const double* x, double* g) {
            g[0] = -2 * (1 - x[0]);
            g[1] = 0;
        };
        d.c = [](const double* x, double* c) { c[0] = 10 * (x[1] - x[0] * x[0]); };
        d.jac = [](const double* x, double* J) {
            J[0] = -20 * x[0];
            J[1] = 10;
        };
        d.hess = [](const double*, const double* l, double* H) {
            // The row has second derivative -20 in x0, and subtracting l[0] times that gives + 20
            // * l[0].
            H[0] = 2 + 20 * l[0];
            H[1] = H[2] = H[3] = 0;
        };
        all.push_back(d);
    }
    {
        DenseModel d;  // hs007
        d.name = "hs007";
        d.k = counts(0, 0, 0, 2, 1, 0, 0, 0);
        d.start = {2.0, 2.0};
        d.b = {4.0};
        // Reached at (0, sqrt(3)): the row gives 1 + 3 = 4 and the logarithm vanishes.
        d.fstar = -std::sqrt(3.0);
        d.f = [](const double* x) { return std::log(1 + x[0] * x[0]) - x[1]; };
        d.g = [](const double* x, double* g) {
            g[0] = 2 * x[0] / (1 + x[0] * x[0]);
            g[1] = -1;
        };
        d.c = [](const double* x, double* c) {
            const double a = 1 + x[0] * x[0];
            c[0] = a * a + x[1] * x[1];
        };
        d.jac = [](const double* x, double* J) {
            J[0] = 4 * x[0] * (1 + x[0] * x[0]);
            J[1] = 2 * x[1];
        };
        d.hess = [](const double* x, const double* l, double* H) {
            const double a = 1 + x[0] * x[0];
            // The first term is the second derivative of log(1 + x0^2); 4 + 12 x0^2 is that of (1
            // + x0^2)^2.
            H[0] = (2 * a - 4 * x[0] * x[0]) / (a * a) - l[0] * (4 + 12 * x[0] * x[0]);
            H[1] = H[2] = 0;
            H[3] = -2 * l[0];
        };
        all.push_back(d);
    }
    {
        DenseModel d;  // hs035
        d.name = "hs035";
        d.k = counts(3, 0, 0, 0, 0, 0, 1, 0);
        d.start = {0.5, 0.5, 0.5};
        d.xl = {0, 0, 0};
        d.cu = {3.0};
        // Reached at (4/3, 7/9, 4/9), where the row is active: 4/3 + 7/9 + 8/9 = 3.
        d.fstar = 1.0 / 9.0;
        d.f = [](const double* x) {
            return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
                   2 * x[0] * x[1] + 2 * x[0] * x[2];
        };
        d.g = [](const double* x, double* g) {
            g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
            g[1] = -6 + 4 * x[1] + 2 * x[0];
            g[2] = -4 + 2 * x[2] + 2 * x[0];
        };
        d.c = [](const double* x, double* c) { c[0] = x[0] + x[1] + 2 * x[2]; };
        d.jac = [](const double*, double* J) {
            J[0] = 1;
            J[1] = 1;
            J[2] = 2;
        };
        // A quadratic objective with a linear row: the Hessian is constant and the multipliers
        // drop out.
        d.hess = [](const double*, const double*, double* H) {
            const double h[9] = {4, 2, 2, 2, 4, 0, 2, 0, 2};
            for (int i = 0; i < 9; ++i) H[i] = h[i];
        };
        all.push_back(d);
    }
    {
        DenseModel d;  // hs039
        d.name = "hs039";
        d.k = counts(0, 0, 0, 4, 2, 0, 0, 0);
        d.start = {2, 2, 2, 2};
        d.b = {0, 0};
        // Reached at (1, 1, 0, 0), where both rows are 0.
        d.fstar = -1.0;
        d.f = [](const double* x) { return -x[0]; };
        d.g = [](const double*, double* g) {
            g[0] = -1;
            g[1] = g[2] = g[3] = 0;
        };
        d.c = [](const double* x, double* c) {
            c[0] = x[1] - x[0] * x[0] * x[0] - x[2] * x[2];
            c[1] = x[0] * x[0] - x[1] - x[3] * x[3];
        };
        d.jac = [](const double* x, double* J) {
            const double j[8] = {-3 * x[0] * x[0], 1, -2 * x[2], 0, 2 * x[0], -1, 0, -2 * x[3]};
            for (int i = 0; i < 8; ++i) J[i] = j[i];
        };
        d.hess = [](const double* x, const double* l, double* H) {
            for (int i = 0; i < 16; ++i) H[i] = 0;
            // In x0 the rows have second derivatives -6 x0 and 2. Entries 10 and 15 are the
            // diagonal places of x2 and x3, each of which is squared in one row.
            H[0] = -l[0] * (-6 * x[0]) - l[1] * 2;
            H[10] = -l[0] * -2;
            H[15] = -l[1] * -2;
        };
        all.push_back(d);
    }
    {
        DenseModel d;  // hs043
        d.name = "hs043";
        d.k = counts(0, 0, 0, 4, 0, 3, 0, 0);
        d.start = {0, 0, 0, 0};
        d.cl = {0, 0, 0};
        // Reached at (0, 1, 2, -1): 1 + 8 + 1 - 5 - 42 - 7 = -44. The rows are then 0, 1 and 0, so
        // the second is inactive and the solver has to tell it from the other two.
        d.fstar = -44.0;
        d.f = [](const double* x) {
            return x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] - 5 * x[0] - 5 * x[1] - 21 * x[2] +
                   7 * x[3];
        };
        d.g = [](const double* x, double* g) {
            g[0] = 2 * x[0] - 5;
            g[1] = 2 * x[1] - 5;
            g[2] = 4 * x[2] - 21;
            g[3] = 2 * x[3] + 7;
        };
        d.c = [](const double* x, double* c) {
            c[0] = 8 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] + x[1] - x[2] + x[3];
            c[1] = 10 - x[0] * x[0] - 2 * x[1] * x[1] - x[2] * x[2] - 2 * x[3] * x[3] + x[0] + x[3];
            c[2] = 5 - 2 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2 * x[0] + x[1] + x[3];
        };
        d.jac = [](const double* x, double* J) {
            const double j[12] = {-2 * x[0] - 1, -2 * x[1] + 1, -2 * x[2] - 1, -2 * x[3] + 1,
                                  -2 * x[0] + 1, -4 * x[1],     -2 * x[2],     -4 * x[3] + 1,
                                  -4 * x[0] - 2, -2 * x[1] + 1, -2 * x[2],     1};
            for (int i = 0; i < 12; ++i) J[i] = j[i];
        };
        d.hess = [](const double*, const double* l, double* H) {
            for (int i = 0; i < 16; ++i) H[i] = 0;
            H[0] = 2 + 2 * l[0] + 2 * l[1] + 4 * l[2];
            H[5] = 2 + 2 * l[0] + 4 * l[1] + 2 * l[2];
            H[10] = 4 + 2 * l[0] + 2 * l[1] + 2 * l[2];
            // l[2] is absent because the third row is linear in x3.
            H[15] = 2 + 2 * l[0] + 4 * l[1];
        };
        all.push_back(d);
    }
    {
        DenseModel d;  // hs065: its start lies outside the bounds
        d.name = "hs065";
        d.k = counts(0, 0, 3, 0, 0, 1, 0, 0);
        // Besides breaking the bounds of x0 and x1, this point violates the row: 48 - 25 - 25 =
        // -2. The harness passes it to the driver unchanged.
        d.start = {-5, 5, 0};
        d.xl = {-4.5, -4.5, -5};
        d.xu = {4.5, 4.5, 5};
        d.cl = {0};
        d.fstar = 0.9535288567;
        d.f = [](const double* x) {
            const double a = x[0] - x[1], b = x[0] + x[1] - 10, e = x[2] - 5;
            return a * a + b * b / 9 + e * e;
        };
        d.g = [](const double* x, double* g) {
            const double a = x[0] - x[1], b = x[0] + x[1] - 10;
            g[0] = 2 * a + 2 * b / 9;
            g[1] = -2 * a + 2 * b / 9;
            g[2] = 2 * (x[2] - 5);
        };
        d.c = [](const double* x, double* c) { c[0] = 48 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2]; };
        d.jac = [](const double* x, double* J) {
            for (int i = 0; i < 3; ++i) J[i] = -2 * x[i];
        };
        d.hess = [](const double*, const double* l, double* H) {
            for (int i = 0; i < 9; ++i) H[i] = 0;
            H[0] = 2 + 2.0 / 9 + 2 * l[0];
            // The mixed term joins -2 from (x0 - x1)^2 and 2/9 from the squared sum divided by 9.
            H[1] = H[3] = -2 + 2.0 / 9;
            H[4] = 2 + 2.0 / 9 + 2 * l[0];
            H[8] = 2 + 2 * l[0];
        };
        all.push_back(d);
    }
    return all;
}

struct Method {
    const char* what;
    bool trust;
    // Reaches the solver just when trust is set, because the line-search call has no such
    // argument.
    int32_t isfbfgs;
};

}  // namespace

TEST(SqpHsModels, PublishedStartsReachThePublishedOptima) {
    const Method methods[] = {{"lsqp", false, 0}, {"tsqp fbfgs off", true, 0}, {"tsqp fbfgs on", true, 1}};
    // The vector returned by models() lives until the loop ends, so the reference d stays valid
    // through the runs of all three methods.
    for (const DenseModel& d : models()) {
        for (const Method& mth : methods) {
            SCOPED_TRACE(std::string(d.name) + " " + mth.what);
            // A new fixture for each run, because the driver writes the point and the multipliers
            // back into it and the next method must begin from the published start.
            Fx fx;
            bind(fx, d);
            LsqpRun run;
            run.trust = mth.trust;
            run.isfbfgs = mth.isfbfgs;
            run.run(fx);
            EXPECT_EQ(run.status, 0);
            // Relative to the optimum, for example 4.4e-5 for hs043. For hs006 the optimum is 0
            // and a relative tolerance would demand an exact result, so 1e-6 is used as it stands.
            const double tol = d.fstar == 0 ? 1e-6 : 1e-6 * std::fabs(d.fstar);
            EXPECT_NEAR(fx.f, d.fstar, tol);
            EXPECT_LT(std::max(std::max(run.vg, run.vl), run.ve), run.eps);
            // The field starts at -7, so this also proves that the driver wrote its iteration
            // count.
            EXPECT_GE(run.itntot, 1);
        }
    }
}
