/*
 * Maintains a damped BFGS matrix from the change in x and in the Lagrangian gradient between two
 * points. saveReference has to run at the old point; after the move, an update calls prepare,
 * which fills s, y, Bs and r and the two divisors, and then adds the rank-two correction in place.
 * The work vectors are members that each prepare overwrites.
 */
#include "sqp/sqp_hessian_update.h"

#include <cmath>

#include "sqp/sqp_common.h"
#include "sqp/sqp_problem.h"

namespace {

// Below this a quotient of the update is not formed.
constexpr double kTinyCurvature = 1e-30;
constexpr double kDiagMin = 1e-20, kDiagMax = 1e20, kOffMin = 1e-20;
// prepare's answer for an update that is skipped (matrix unchanged).
constexpr int kSkip = -1;

}  // namespace

SqpHessianUpdate::SqpHessianUpdate(int32_t size, int32_t denseSwitch, double om, double diagval)
    : n(size), dense(denseSwitch), omega(om) {
    const double d0 = diagval > 0 ? diagval : 1.0;
    const size_t nn = static_cast<size_t>(n);
    if (dense != 0) {
        // The product is formed in 64 bits because n(n+1) outgrows 32 bits early: n = 50000
        // already gives about 2.5e9. D stays empty in this form, as B does in the other.
        B.assign(static_cast<size_t>(static_cast<int64_t>(n) * (n + 1) / 2), 0.0);
        for (int32_t i = 0; i < n; ++i) B[index(i, i)] = d0;
    } else {
        D.assign(nn, d0);
    }
    xRef.assign(nn, 0.0);
    gRef.assign(nn, 0.0);
    s.assign(nn, 0.0);
    y.assign(nn, 0.0);
    Bs.assign(nn, 0.0);
    r.assign(nn, 0.0);
}

void SqpHessianUpdate::release() {
    // Swapping with an empty vector gives the memory back, which clear() need not do. No update
    // may follow.
    for (std::vector<double>* v : {&B, &D, &xRef, &gRef, &s, &y, &Bs, &r}) std::vector<double>().swap(*v);
}

void SqpHessianUpdate::saveReference(const SqpProblem& p) {
    for (int32_t i = 0; i < n; ++i) xRef[i] = p.arr.x[i];
    p.lagrangianGradient(gRef.data());
}

int SqpHessianUpdate::prepare(SqpProblem& p, bool denseForm, double* sBsOut, double* srOut) {
    // Gradients that could not be evaluated give no update and a failure.
    const int jacCode = p.evaluateConstraintGradients();
    const int gradCode = p.evaluateObjectiveGradient();
    if (jacCode != 0) return jacCode;
    if (gradCode != 0) return gradCode;
    p.lagrangianGradient(p.gradL.data());
    for (int32_t i = 0; i < n; ++i) {
        s[i] = p.arr.x[i] - xRef[i];
        y[i] = p.gradL[i] - gRef[i];
        Bs[i] = 0;
    }
    if (denseForm) {
        // Bs := B s over the packed upper triangle.
        for (int32_t i = 0; i < n; ++i) {
            // This is a base offset, valid only with a column j >= i added. For n = 3 and i = 1 it
            // is 2, so the row's entries sit at 3 and 4.
            const int64_t row = index(i, 0);
            Bs[i] += B[row + i] * s[i];
            for (int32_t j = i + 1; j < n; ++j) {
                const double bij = B[row + j];
                Bs[i] += bij * s[j];
                Bs[j] += bij * s[i];
            }
        }
    } else {
        for (int32_t i = 0; i < n; ++i) Bs[i] = D[i] * s[i];
    }
    double sBs = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
        sBs += s[i] * Bs[i];
        sy += s[i] * y[i];
    }
    // Negated so that a NaN product also skips the update.
    if (!(std::fabs(sBs) >= kTinyCurvature)) return kSkip;
    // Enough curvature leaves y undamped. With omega 0.2 and s'Bs = 10 the threshold is 2: s'y = 3
    // gives r = y, while s'y = 1 is damped.
    if (omega * sBs <= sy) {
        r = y;
    } else {
        sqp_trace_line(p.outputLevel, "Powell Mode");
        const double theta = (1 - omega) * sBs / (sBs - sy);
        for (int32_t i = 0; i < n; ++i) r[i] = theta * y[i] + (1 - omega) * Bs[i];
    }
    double sr = 0;
    for (int32_t i = 0; i < n; ++i) sr += s[i] * r[i];
    // With omega 1 (or omega 0 and s'y = 0) r is orthogonal to s.
    if (!(sr > kTinyCurvature)) return kSkip;
    *sBsOut = sBs;
    *srOut = sr;
    return 0;
}

// Needs an object built with dense nonzero, since B is empty otherwise. A skipped update returns
// 0, so the caller goes on with the old matrix.
int SqpHessianUpdate::updateDense(SqpProblem& p) {
    double sBs = 0, sr = 0;
    const int code = prepare(p, true, &sBs, &sr);
    if (code != 0) return code == kSkip ? 0 : code;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t row = index(i, 0);
        // Overwriting B here is possible because Bs and s'Bs were completed from the old matrix.
        double& bii = B[row + i];
        bii += r[i] * r[i] / sr - Bs[i] * Bs[i] / sBs;
        // Bounds the magnitude of the diagonal: 1e-25 becomes 1e-20 and 1e23 becomes 1e20.
        if (std::fabs(bii) < kDiagMin)
            bii = kDiagMin;
        else if (std::fabs(bii) > kDiagMax)
            bii = kDiagMax;
        for (int32_t j = i + 1; j < n; ++j) {
            double& bij = B[row + j];
            bij += r[i] * r[j] / sr - Bs[i] * Bs[j] / sBs;
            if (std::fabs(bij) < kOffMin) bij = 0;
        }
    }
    return 0;
}

// Applies just the diagonal of the rank-two correction, without the limits of the dense form. For
// n = 1, D = 2, s = 1, y = 3 and omega 0.2, D becomes 2 + 9/3 - 4/2 = 3, which is y/s.
int SqpHessianUpdate::updateDiagonal(SqpProblem& p) {
    double sBs = 0, sr = 0;
    const int code = prepare(p, false, &sBs, &sr);
    if (code != 0) return code == kSkip ? 0 : code;
    for (int32_t i = 0; i < n; ++i) D[i] += r[i] * r[i] / sr - Bs[i] * Bs[i] / sBs;
    return 0;
}
