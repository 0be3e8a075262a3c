// Lays out the argument list of the SQP drivers for a fixture problem and
// binds the evaluation table to its closed forms.
#pragma once
#include <string>
#include <vector>

#include "sqp/sqp_solve.h"
#include "sqp_fixture.h"

namespace sqptest {

struct LsqpRun {
    // The trust-region method instead, with its quasi-Newton form.
    bool trust = false;
    int32_t isfbfgs = 0;
    double eps = 1e-8;
    int32_t itnmax = 150;
    double sqpdv = 1.0, omega = 0.2, rhotol = 1e10;
    int32_t isdumpsp = 0;
    // Outputs; the start values show what the driver did not write.
    int32_t status = -7, itntot = -7;
    double vg = -1, vl = -1, ve = -1;

    void run(Fx& fx) {
        g_fx = &fx;
        sqp_bind(fx_evaluation());
        SqpProblemArrays a = fx.arrays();
        SqpCounts& k = fx.k;
        const int32_t zero = 0;
        double unused[1] = {0};
        if (!fx.start.empty()) fx.x = fx.start;
        if (trust)
            tsqp_solve(&fx.maxint, &fx.maxdou, nullptr, nullptr, &status, &fx.f, fx.c.data(), &eps, &itnmax,
                       &k.n, &k.nl, &k.nu, &k.nlu, &k.nf, &zero, &zero, &k.m, &k.me, &k.ml, &k.mu, &k.mlu, &zero,
                       &zero, &zero, fx.xl.data(), fx.xu.data(), fx.b.data(), fx.cl.data(), fx.cu.data(),
                       fx.x.data(), fx.s.data(), fx.lambda.data(), fx.zl.data(), fx.zu.data(), fx.wl.data(),
                       fx.wu.data(), &vg, &vl, &ve, unused, unused, unused, unused, a.nanmx1, a.gradFunc,
                       a.gradVar, a.gradVal, fx.gradF.data(), a.linStart, a.linVar, a.linCoef, a.nel, a.neq,
                       a.quadOther, a.quadStart, a.quadTermStart, a.quadFunc, a.quadCoef, a.nhnmx1, a.hessRow,
                       a.hessCol, a.hessVal, &fx.level, &sqpdv, &isfbfgs, &omega, &rhotol, &itntot, &isdumpsp);
        else
            lsqp_solve(&fx.maxint, &fx.maxdou, nullptr, nullptr, &status, &fx.f, fx.c.data(), &eps, &itnmax,
                       &k.n, &k.nl, &k.nu, &k.nlu, &k.nf, &zero, &zero, &k.m, &k.me, &k.ml, &k.mu, &k.mlu, &zero,
                       &zero, &zero, fx.xl.data(), fx.xu.data(), fx.b.data(), fx.cl.data(), fx.cu.data(),
                       fx.x.data(), fx.s.data(), fx.lambda.data(), fx.zl.data(), fx.zu.data(), fx.wl.data(),
                       fx.wu.data(), &vg, &vl, &ve, unused, unused, unused, unused, a.nanmx1, a.gradFunc,
                       a.gradVar, a.gradVal, fx.gradF.data(), a.linStart, a.linVar, a.linCoef, a.nel, a.neq,
                       a.quadOther, a.quadStart, a.quadTermStart, a.quadFunc, a.quadCoef, a.nhnmx1, a.hessRow,
                       a.hessCol, a.hessVal, &fx.level, &sqpdv, &omega, &rhotol, &itntot, &isdumpsp);
    }

    // The same with standard output captured.
    std::string runCaptured(Fx& fx) {
        testing::internal::CaptureStdout();
        run(fx);
        return testing::internal::GetCapturedStdout();
    }
};

// min (x-1)^2 + (y-2)^2  s.t.  x + y = 1, both free; from (0, 0).
inline void equality_qp(Fx& fx) {
    fx.size(counts(0, 0, 0, 2, 1, 0, 0, 0));
    fx.start = {0.0, 0.0};
    fx.b = {1.0};
    fx.linStart = {1, 1, 3};
    fx.linVar = {1, 2};
    fx.linCoef = {1.0, 1.0};
    fx.nel = 2;
    fx.fun = [](const double* x, double* f, double* c) {
        *f = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
        c[0] = x[0] + x[1];
    };
    fx.grad = [](const double* x, double* g) {
        g[0] = 2 * (x[0] - 1);
        g[1] = 2 * (x[1] - 2);
    };
}

// min x over 0 <= x <= 1 with x^2 <= -1: no point linearises feasibly.
inline void infeasible_square(Fx& fx) {
    fx.size(counts(0, 0, 1, 0, 0, 0, 1, 0));
    fx.start = {0.5};
    fx.xl = {0.0};
    fx.xu = {1.0};
    fx.cu = {-1.0};
    fx.nanmx1 = 1;
    fx.fun = [](const double* x, double* f, double* c) {
        *f = x[0];
        c[0] = x[0] * x[0];
    };
    fx.grad = [](const double*, double* g) { g[0] = 1.0; };
    fx.jac = [](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
        f[0] = 1;
        v[0] = 1;
        val[0] = 2 * x[0];
        return 1;
    };
}

// min (x-1)^4 + (y+2)^2 + x y / 2, both free, from (3, 3): needs several
// iterations of the quasi-Newton method.
inline void quartic(Fx& fx) {
    fx.size(counts(0, 0, 0, 2, 0, 0, 0, 0));
    fx.start = {3.0, 3.0};
    fx.fun = [](const double* x, double* f, double*) {
        const double a = x[0] - 1;
        *f = a * a * a * a + (x[1] + 2) * (x[1] + 2) + x[0] * x[1] / 2;
    };
    fx.grad = [](const double* x, double* g) {
        const double a = x[0] - 1;
        g[0] = 4 * a * a * a + x[1] / 2;
        g[1] = 2 * (x[1] + 2) + x[0] / 2;
    };
}

// hs071: min x1 x4 (x1 + x2 + x3) + x3 over [1, 5]^4 with
// x1^2 + x2^2 + x3^2 + x4^2 = 40 and x1 x2 x3 x4 >= 25, from (1, 5, 5, 1);
// the optimum is 17.0140173.
inline void hs071(Fx& fx) {
    fx.size(counts(0, 0, 4, 0, 1, 1, 0, 0));
    fx.start = {1.0, 5.0, 5.0, 1.0};
    fx.xl.assign(4, 1.0);
    fx.xu.assign(4, 5.0);
    fx.b = {40.0};
    fx.cl = {25.0};
    fx.nanmx1 = 8;
    fx.nhnmx1 = 10;
    fx.fun = [](const double* x, double* f, double* c) {
        *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
        c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
        c[1] = x[0] * x[1] * x[2] * x[3];
    };
    fx.grad = [](const double* x, double* g) {
        g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
        g[1] = x[0] * x[3];
        g[2] = x[0] * x[3] + 1;
        g[3] = x[0] * (x[0] + x[1] + x[2]);
    };
    fx.jac = [](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
        const double prod = x[0] * x[1] * x[2] * x[3];
        for (int i = 0; i < 4; ++i) {
            f[i] = 1;
            v[i] = i + 1;
            val[i] = 2 * x[i];
            f[4 + i] = 2;
            v[4 + i] = i + 1;
            val[4 + i] = x[i] != 0 ? prod / x[i] : 0.0;
        }
        return 8;
    };
    // Lower triangle of the Hessian of f - lam1 c1 - lam2 c2.
    fx.hess = [](const double* x, const double* lam, int32_t, int32_t* r, int32_t* c, double* v) {
        const double hf[4][4] = {{2 * x[3], 0, 0, 0},
                                 {x[3], 0, 0, 0},
                                 {x[3], 0, 0, 0},
                                 {2 * x[0] + x[1] + x[2], x[0], x[0], 0}};
        int k = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j <= i; ++j, ++k) {
                double h = hf[i][j];
                if (i == j) {
                    h -= lam[0] * 2;
                } else {
                    double other = 1;
                    for (int q = 0; q < 4; ++q)
                        if (q != i && q != j) other *= x[q];
                    h -= lam[1] * other;
                }
                r[k] = i + 1;
                c[k] = j + 1;
                v[k] = h;
            }
        return k;
    };
}

// Chained Rosenbrock over n free variables (n even), sum over i of
// 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2, with one row per pair,
// x_{2k}^2 + x_{2k+1}^2 <= 4; from (-1.2, 1, -1.2, 1, ...). The optimum is
// 0 at all ones, where no row is active.
inline void chained_rosenbrock(Fx& fx, int32_t n) {
    const int32_t pairs = n / 2;
    fx.size(counts(0, 0, 0, n, 0, 0, pairs, 0));
    fx.start.resize(n);
    for (int32_t i = 0; i < n; ++i) fx.start[i] = i % 2 == 0 ? -1.2 : 1.0;
    fx.cu.assign(pairs, 4.0);
    fx.nanmx1 = n;
    fx.nhnmx1 = 2 * n - 1;
    fx.fun = [n](const double* x, double* f, double* c) {
        double v = 0;
        for (int32_t i = 0; i + 1 < n; ++i) {
            const double a = x[i + 1] - x[i] * x[i], b = 1 - x[i];
            v += 100 * a * a + b * b;
        }
        *f = v;
        for (int32_t k = 0; k < n / 2; ++k) c[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    };
    fx.grad = [n](const double* x, double* g) {
        for (int32_t i = 0; i < n; ++i) g[i] = 0;
        for (int32_t i = 0; i + 1 < n; ++i) {
            const double a = x[i + 1] - x[i] * x[i];
            g[i] += -400 * a * x[i] - 2 * (1 - x[i]);
            g[i + 1] += 200 * a;
        }
    };
    fx.jac = [n](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
        for (int32_t i = 0; i < n; ++i) {
            f[i] = i / 2 + 1;
            v[i] = i + 1;
            val[i] = 2 * x[i];
        }
        return n;
    };
    // Diagonal, then the subdiagonal, of the Hessian of f - sum lam_k c_k.
    fx.hess = [n](const double* x, const double* lam, int32_t, int32_t* r, int32_t* c, double* v) {
        for (int32_t i = 0; i < n; ++i) {
            double d = -2 * lam[i / 2];
            if (i + 1 < n) d += 1200 * x[i] * x[i] - 400 * x[i + 1] + 2;
            if (i > 0) d += 200;
            r[i] = c[i] = i + 1;
            v[i] = d;
        }
        for (int32_t i = 0; i + 1 < n; ++i) {
            r[n + i] = i + 2;
            c[n + i] = i + 1;
            v[n + i] = -400 * x[i];
        }
        return 2 * n - 1;
    };
}

}  // namespace sqptest
