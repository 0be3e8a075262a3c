/*
 * Measures how far a point is from meeting the optimality conditions, as three scaled numbers and
 * their maximum. compute evaluates the parts from the problem's arrays, stores them in the object
 * and traces them. The counts copied by the constructor fix all loop ranges, so an object fits
 * only problems of that shape.
 */
#include "sqp/sqp_residual.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sqp/sqp_common.h"
#include "sqp/sqp_problem.h"

SqpResidual::SqpResidual(const SqpProblem& p)
    : n(p.n), nl(p.nl), nu(p.nu), nlu(p.nlu), nf(p.nf), m(p.m), me(p.me), ml(p.ml), mu(p.mu), mlu(p.mlu) {}

// xLower and zl hold the lower-only entries followed by the two-sided ones, xUpper and zu the
// upper-only followed by the two-sided, hence the shifted indices: with nl = 2, nu = 1, nlu = 1,
// variable 3 uses xLower[2] and xUpper[1].
double SqpResidual::complementarity(const SqpProblem& p) const {
    const SqpProblemArrays& a = p.arr;
    double sum = 0;
    for (int32_t i = 0; i < nl; ++i) sum += std::fabs((a.xLower[i] - a.x[i]) * a.zl[i]);
    for (int32_t i = nl; i < nl + nu; ++i) sum += std::fabs((a.xUpper[i - nl] - a.x[i]) * a.zu[i - nl]);
    for (int32_t i = nl + nu; i < nl + nu + nlu; ++i) {
        sum += std::fabs((a.xLower[i - nu] - a.x[i]) * a.zl[i - nu]);
        sum += std::fabs((a.xUpper[i - nl] - a.x[i]) * a.zu[i - nl]);
    }
    for (int32_t t = 0; t < ml; ++t) sum += std::fabs((a.cLower[t] - a.s[t]) * a.wl[t]);
    for (int32_t t = ml; t < ml + mu; ++t) sum += std::fabs((a.s[t] - a.cUpper[t - ml]) * a.wu[t - ml]);
    for (int32_t t = ml + mu; t < ml + mu + mlu; ++t) {
        sum += std::fabs((a.cLower[t - mu] - a.s[t]) * a.wl[t - mu]);
        sum += std::fabs((a.s[t] - a.cUpper[t - ml]) * a.wu[t - ml]);
    }
    // A two-sided entry adds two products but counts once; the floor of 1 covers a problem without
    // bounds.
    return sum / sqp_max(1.0, static_cast<double>(nl + nu + nlu + ml + mu + mlu));
}

// Each variable's entry of the Lagrangian gradient against the sum of the
// magnitudes of its own terms (at least 1): measured against the whole
// gradient, one big cost would hide every small one.
double SqpResidual::stationarity(const SqpProblem& p) const {
    std::vector<double> size(static_cast<size_t>(n));
    p.lagrangianGradientSizes(size.data());
    double worst = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = std::fabs(p.gradL[i]) / sqp_max(1.0, size[i]);
        // std::max(worst, v) would keep worst when v is NaN, so a NaN has to leave the loop here.
        if (std::isnan(v)) return v;
        worst = std::max(worst, v);
    }
    return worst;
}

double SqpResidual::feasibility(const SqpProblem& p) const {
    const SqpProblemArrays& a = p.arr;
    double sum = 0;
    for (int32_t e = 0; e < me; ++e) sum += std::fabs(a.c[e] - a.b[e]);
    // Inequality rows are compared with their slack, not with cLower or cUpper.
    for (int32_t t = 0; t < ml + mu + mlu; ++t) sum += std::fabs(a.c[me + t] - a.s[t]);
    return sum / sqp_max(1.0, static_cast<double>(m));
}

double SqpResidual::compute(const SqpProblem& p) {
    vg = complementarity(p);
    vl = stationarity(p);
    ve = feasibility(p);
    if (std::isnan(vg) || std::isnan(vl) || std::isnan(ve))
        res = std::numeric_limits<double>::quiet_NaN();
    else
        res = sqp_max(sqp_max(vg, vl), ve);
    sqp_trace(p.outputLevel, "RESIDUAL: ");
    sqp_trace(p.outputLevel, "vg = %1.6e, ", vg);
    sqp_trace(p.outputLevel, "vl = %1.6e, ", vl);
    sqp_trace(p.outputLevel, "ve = %1.6e.\n", ve);
    return res;
}
