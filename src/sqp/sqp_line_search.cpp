// Armijo backtracking on the exact penalty merit for the line-search SQP.
#include <vector>

#include "sqp/sqp_common.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_subproblem.h"

namespace {

// With the factor 0.45 the last of these tries has a step of 0.45^99, about 5e-35.
constexpr int kTries = 100;

}  // namespace

int SqpMerit::lineSearch(SqpProblem& p, const SqpSubproblem& sp) {
    const int32_t* level = outputLevel;
    // The weights must already be updated, because F0, the model and the trials are comparable
    // only under the same weights.
    const double F0 = merit(p);
    if (*p.ctx.err != 0) return *p.ctx.err;
    const double Fl = sp.normalMode != 0 ? linearModel(p, sp) : elasticLinearModel(p, sp);
    // Negative for a descent step. F0 includes the slack and variable bound terms and Fl does not,
    // so present bound violations count in full as predicted decrease.
    const double dFl = Fl - F0;
    sqp_trace(level, "dFl: %1.6e - %1.6e = %1.6e\n", Fl, F0, dFl);

    p.savePoint();
    const int32_t ns = p.nslack();
    const double* d = sp.solution.data();
    std::vector<double> xt(static_cast<size_t>(n)), st(static_cast<size_t>(ns));
    double a = 1.0;
    bool accepted = false, lastFailed = false;
    for (int i = 0; i < kTries; ++i) {
        sqp_trace(level, "---------- TRY %d ----------\n", i);
        ++p.evalStamp;
        // Trials start from the saved point, not from the previous trial, so a is the whole step
        // taken.
        for (int32_t j = 0; j < n; ++j) xt[j] = p.xSaved[j] + a * d[j];
        for (int32_t t = 0; t < ns; ++t) st[t] = p.sSaved[t] + a * d[n + t];
        p.setPoint(xt.data(), st.data());
        const double Fnew = merit(p);
        // A trial the entries could not evaluate is never acceptable.
        lastFailed = *p.ctx.err != 0;
        sqp_trace(level, "F_new = %1.6e\n", Fnew);
        // For F0 = 10, dFl = -2 and a = 0.45 the bound is 10 - 1e-4 * 0.45 * 2 = 9.99991. A NaN
        // merit fails the comparison below and is rejected.
        const double bound = F0 + armijoFactor * a * dFl;
        sqp_trace(level, "diff  = %1.6e\n", Fnew - bound);
        if (!lastFailed && Fnew <= bound + 1e-20) {
            sqp_trace(level, "stepsize = %1.6e, search_times = %d.\n", a, i);
            accepted = true;
            break;
        }
        // Leaves before a is reduced again, so that a still matches the point the problem now
        // holds.
        if (i == kTries - 1) {
            sqp_trace(level, "Can't find an appropriate stepsize.\n");
            break;
        }
        a *= reductionFactor;
    }
    if (!accepted && lastFailed) {
        // Back to the start point, whose values the entries gave before.
        ++p.evalStamp;
        p.setPoint(p.xSaved.data(), p.sSaved.data());
        p.evaluateFunctions();
        a = 0.0;
    }
    alpha = a;
    if (sp.normalMode == 0) {
        // The solution holds ncolQP normal columns, then the P elastics, then the N elastics.
        // After a return to the start a is 0 and they stay put.
        const int32_t base = sp.ncolQP, pc = sp.pCount();
        for (int32_t k = 0; k < pc; ++k) p.elasticP[k] += a * d[base + k];
        for (int32_t k = 0; k < sp.nCount(); ++k) p.elasticN[k] += a * d[base + pc + k];
    }
    return 0;
}
