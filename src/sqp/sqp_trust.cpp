// Trust-region step logic of the trust-region SQP: initial radius, step
// length along a direction, the Newton fraction, the blended trust step,
// the trial and its acceptance, and the check of the Newton step's size.
#include <cmath>
#include <vector>

#include "sqp/sqp_common.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_subproblem.h"

namespace {

double norm_over(const double* v, int32_t n) {
    double s = 0;
    for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

}  // namespace

void SqpMerit::initialRadius(const SqpSubproblem& sp) {
    dxNorm = norm_over(sp.solution.data(), n);
    dxNNorm = norm_over(sp.dxN.data(), n);
    // The radius starts at 100 times the longer of the two steps; a Newton step marked unusable is
    // left out, as its size could inflate the radius.
    radius = sp.newtonUnusable == 0 ? 100 * sqp_max(dxNorm, dxNNorm) : 100 * dxNorm;
}

// Factor t for d that minimises dFl * t + vGv * t * t / 2, kept within the radius and within 1 in
// size. With dFl = -4 and vGv = 8 the minimum lies at 0.5. Without positive curvature it goes as
// far as the limits allow, and a positive dFl makes the factor negative.
double SqpMerit::stepLength(SqpProblem& p, const SqpSubproblem& sp, const double* d) {
    const double rho = radius / (norm_over(d, n) + 1e-15);
    const double vGv = curvature(p, d);
    const double dFl = modelChange(p, sp, d);
    if (dFl < -1e-20) return vGv <= 1e-20 ? sqp_min(1.0, rho) : sqp_min(1.0, rho, -dFl / vGv);
    return vGv <= 1e-20 ? sqp_max(-1.0, -rho) : sqp_max(-1.0, -rho, -dFl / vGv);
}

// Largest fraction of the way from cp to the Newton step that keeps to the tested bounds: the
// smallest quotient over those the full step breaks. With cp = 1, a lower bound 0 and dxN = -3 it
// is (0 - 1) / (-3 - 1) = 0.25.
double SqpMerit::newtonFraction(const SqpProblem& p, const SqpSubproblem& sp, const double* cp) const {
    const double* dxN = sp.dxN.data();
    double a = 1.0;
    const auto lower = [&](int32_t j) {
        if (dxN[j] < sp.stepLower[j] - 1e-20) {
            a = sqp_min(a, (sp.stepLower[j] - cp[j]) / (dxN[j] - cp[j] + 1e-15));
            return true;
        }
        return false;
    };
    const auto upper = [&](int32_t j) {
        if (dxN[j] > sp.stepUpper[j] + 1e-20) a = sqp_min(a, (sp.stepUpper[j] - cp[j]) / (dxN[j] - cp[j] - 1e-15));
    };
    for (int32_t j = 0; j < sp.ncolQP; ++j) {
        const bool slack = j >= n;
        switch (sp.boundCode[j]) {
            case kSqpLower:
                lower(j);
                break;
            case kSqpUpper:
                upper(j);
                break;
            case kSqpBoth:
                // The upper bound only while the lower one holds; an active
                // two-sided slack keeps to its lower test.
                if (!lower(j) && (!slack || sp.records[j].state == 0)) upper(j);
                break;
            default:
                break;
        }
    }
    if (sp.normalMode == 0) {
        const int32_t pc = sp.pCount();
        for (int32_t k = 0; k < pc + sp.nCount(); ++k) {
            const double v = k < pc ? p.elasticP[k] : p.elasticN[k - pc];
            const double dk = dxN[sp.ncolQP + k];
            if (dk < -v - 1e-20) a = sqp_min(a, -v / (dk + 1e-15));
        }
    }
    // A cp already past a bound can give a negative quotient, which becomes 0: the blend then
    // starts from cp alone.
    return sqp_max(a, 0.0);
}

void SqpMerit::trustStep(SqpProblem& p, const SqpSubproblem& sp) {
    const int32_t* level = outputLevel;
    const int32_t cols = ncolQP;
    const double* dx = sp.solution.data();
    const double aSD = stepLength(p, sp, dx);
    std::vector<double> cp(static_cast<size_t>(cols));
    for (int32_t j = 0; j < cols; ++j) cp[j] = aSD * dx[j];
    if (sp.newtonUnusable != 0) {
        sdRatio = 10;
        // With pred = 0 acceptStep doubles the radius on a decrease and halves it otherwise.
        pred = 0;
        step = cp;
        sqp_trace(level, "SD_ratio = %d\n", sdRatio);
        return;
    }
    const double q = quadraticModelChange(p, sp, cp.data());
    const double crit = q * golden;
    sqp_trace(level, "crit_val = %1.5e\n", crit);
    const double aNSD = newtonFraction(p, sp, cp.data());
    std::vector<double> w(static_cast<size_t>(cols)), v(static_cast<size_t>(cols));
    for (int32_t j = 0; j < cols; ++j) w[j] = cp[j] + aNSD * (sp.dxN[j] - cp[j]);
    sqp_trace(level, "aSD = %1.5e, aNSD = %1.5e.\n", aSD, aNSD);
    sdRatio = 10;
    double qt = 0;
    for (int i = 0; i < 10; ++i) {
        sqp_trace(level, "----- TRY %d -----\n", i);
        // Try i = 3 mixes 0.7 of the Newton side with 0.3 of the Cauchy point. The first mix whose
        // scaled step has a model change at or below crit wins; if none of the ten does, sdRatio
        // stays 10 and the Cauchy point is the step.
        for (int32_t j = 0; j < cols; ++j) v[j] = (1 - 0.1 * i) * w[j] + 0.1 * i * cp[j];
        const double anu = stepLength(p, sp, v.data());
        sqp_trace(level, "anu = %1.5e\n", anu);
        for (int32_t j = 0; j < cols; ++j) trial[j] = anu * v[j];
        qt = quadraticModelChange(p, sp, trial.data());
        sqp_trace(level, "dFq_anuNSD  = %1.5e\n", qt);
        if (crit >= qt) {
            sdRatio = i;
            break;
        }
    }
    sqp_trace(level, "SD_ratio = %d\n", sdRatio);
    if (sdRatio == 10) {
        pred = q;
        step = cp;
    } else {
        pred = qt;
        step = trial;
    }
}

void SqpMerit::tryStep(SqpProblem& p) {
    p.savePoint();
    const int32_t ns = p.nslack();
    std::vector<double> xt(static_cast<size_t>(n)), st(static_cast<size_t>(ns));
    for (int32_t i = 0; i < n; ++i) xt[i] = p.arr.x[i] + step[i];
    for (int32_t t = 0; t < ns; ++t) st[t] = p.arr.s[t] + step[n + t];
    p.setPoint(xt.data(), st.data());
    // The new stamp keeps evaluations cached for the old point from being used at this one.
    ++p.evalStamp;
    const double Fnew = merit(p);
    // A trial the entries could not evaluate, or whose merit is not a
    // number, is never accepted.
    trialFailed = *p.ctx.err != 0 || !std::isfinite(Fnew);
    dF_sk = Fnew - F_now;
    sqp_trace(outputLevel, "F_now = %1.6e, F_new = %1.6e, dF_sk = %1.6e.\n", F_now, Fnew, dF_sk);
}

// Both changes are negative for a decrease. With pred = -4, a dF_sk of -1 or more halves the
// radius, -3 or less doubles it, and values between keep it. A small decrease can thus shrink the
// radius and still be accepted.
int SqpMerit::acceptStep(SqpProblem& p) {
    if (trialFailed || 0.25 * pred <= dF_sk)
        radius = sqp_max(radius / 2, 1e-20);
    else if (0.75 * pred >= dF_sk)
        radius = sqp_min(2 * radius, 1e20);
    sqp_trace(outputLevel, "dk = %1.6e.\n", radius);
    // Goes back to the point tryStep saved; the caller then tries again with the radius just set.
    if (trialFailed || dF_sk > 1e-20) {
        p.setPoint(p.xSaved.data(), p.sSaved.data());
        ++p.evalStamp;
        return 0;
    }
    return 1;
}

// Returns 1 to ask the caller for more regularization and a repeat. With dxNorm = 1, a Newton norm
// of 2e5 asks for a repeat, while 2e7 marks the step unusable and returns 0.
int SqpMerit::checkNewtonStep(SqpSubproblem& sp) {
    dxNorm = norm_over(sp.solution.data(), n);
    dxNNorm = norm_over(sp.dxN.data(), n);
    sqp_trace(outputLevel, "dx_2n  = %1.6e, dxN_2n = %1.6e.\n", dxNorm, dxNNorm);
    if (sp.newtonExhausted != 0) {
        sp.newtonUnusable = 1;
        return 0;
    }
    if (dxNorm >= 1e-20 && dxNNorm > 1e5 && dxNNorm > 1e5 * dxNorm) {
        if (dxNNorm > 1e7 * dxNorm) {
            sp.newtonUnusable = 1;
            return 0;
        }
        sp.newtonUnusable = 0;
        return 1;
    }
    sp.newtonUnusable = 0;
    return 0;
}
