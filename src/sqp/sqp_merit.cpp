/*
 * Computes the exact penalty merit and its models, and adapts the weights to the subproblem's
 * duals. The merit and the models evaluate the functions at the problem's current point, while the
 * step and its Jacobian come from the subproblem. Both use the same weight families, so a weight
 * update makes earlier merit values incomparable. modelChange also depends on the bound terms
 * stored by computeCurrentMerit, which must have run at the same point with the same weights.
 */
#include "sqp/sqp_merit.h"

#include <cmath>
#include <vector>

#include "sqp/sqp_common.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_subproblem.h"

namespace {

// Positive part; NaN gives 0.
double pos(double t) { return sqp_max(t, 0.0); }

std::vector<SqpWeight> family(int32_t count, double start) {
    return std::vector<SqpWeight>(static_cast<size_t>(count), SqpWeight{start, 0});
}

}  // namespace

SqpMerit::SqpMerit(const SqpProblem& p, double limit)
    : n(p.n), nl(p.nl), nu(p.nu), nlu(p.nlu), nf(p.nf), m(p.m), me(p.me), ml(p.ml), mu(p.mu), mlu(p.mlu),
      ncolQP(p.n + p.ml + p.mu + p.mlu), outputLevel(p.outputLevel), weightLimit(limit),
      golden((std::sqrt(5.0) - 1) / 2) {
    // The ordinary weights start at 1 and the elastic ones at their floor of 100, each with a keep
    // count of 0.
    eqW = family(me, 1.0);
    ineqW = family(ml + mu + mlu, 1.0);
    varLowerW = family(nl, 1.0);
    varUpperW = family(nu, 1.0);
    varBothW = family(nlu, 1.0);
    slackLowerW = family(ml, 1.0);
    slackUpperW = family(mu, 1.0);
    slackBothW = family(mlu, 1.0);
    rhoP = family(me + ml + mlu, elasticFloor);
    rhoN = family(me + mu + mlu, elasticFloor);
    step.assign(static_cast<size_t>(ncolQP), 0.0);
    trial.assign(static_cast<size_t>(ncolQP), 0.0);
}

double SqpMerit::merit(SqpProblem& p) {
    // The return code is not used here; lineSearch learns of a failed evaluation from *p.ctx.err
    // after the call.
    p.evaluateFunctions();
    const SqpProblemArrays& a = p.arr;
    double ge = 0, gi = 0, sl = 0, su = 0, slu = 0, xl = 0, xu = 0, xlu = 0;
    for (int32_t e = 0; e < me; ++e) ge += eqW[e].w * std::fabs(a.c[e] - a.b[e]);
    for (int32_t t = 0; t < ml + mu + mlu; ++t) gi += ineqW[t].w * std::fabs(a.c[me + t] - a.s[t]);
    for (int32_t t = 0; t < ml; ++t) sl += slackLowerW[t].w * pos(a.cLower[t] - a.s[t]);
    for (int32_t t = 0; t < mu; ++t) su += slackUpperW[t].w * pos(a.s[ml + t] - a.cUpper[t]);
    for (int32_t t = 0; t < mlu; ++t) {
        const double st = a.s[ml + mu + t];
        // The bound arrays hold one-sided entries first, then two-sided ones, so one slack needs
        // three different offsets. With ml = 2, mu = 1 and mlu = 1, the two-sided slack is s[3],
        // its lower bound cLower[2] and its upper bound cUpper[1].
        slu += slackBothW[t].w * (pos(a.cLower[ml + t] - st) + pos(st - a.cUpper[mu + t]));
    }
    for (int32_t i = 0; i < nl; ++i) xl += varLowerW[i].w * pos(a.xLower[i] - a.x[i]);
    for (int32_t i = 0; i < nu; ++i) xu += varUpperW[i].w * pos(a.x[nl + i] - a.xUpper[i]);
    for (int32_t i = 0; i < nlu; ++i) {
        const double xi = a.x[nl + nu + i];
        xlu += varBothW[i].w * (pos(a.xLower[nl + i] - xi) + pos(xi - a.xUpper[nu + i]));
    }
    const double f = *a.f;
    sqp_trace(outputLevel, "F:  f = %1.6e, ge = %1.6e,  gi = %1.6e,\n", f, ge, gi);
    sqp_trace(outputLevel, "   sl = %1.6e, su = %1.6e, slu = %1.6e,\n", sl, su, slu);
    sqp_trace(outputLevel, "   xl = %1.6e, xu = %1.6e, xlu = %1.6e.\n", xl, xu, xlu);
    lastBoundTerms = sl + su + slu + xl + xu + xlu;
    return f + ge + gi + lastBoundTerms;
}

double SqpMerit::computeCurrentMerit(SqpProblem& p) {
    F_now = merit(p);
    // Copied because each later merit call, trial points included, overwrites lastBoundTerms,
    // while boundTerms has to stay the part that belongs to F_now.
    boundTerms = lastBoundTerms;
    return F_now;
}

std::vector<double> SqpMerit::jacobianTimes(const SqpSubproblem& sp, const double* d) const {
    // J d over the normal columns; elastic columns never enter.
    std::vector<double> jd(static_cast<size_t>(m), 0.0);
    // Entries at the same position add up. Slack columns lie below ncolQP, so the slack part of d
    // takes effect through the matrix entries.
    const SqpTriplets& t = sp.triplets;
    for (int64_t k = 0; k < t.count; ++k)
        if (t.row[k] < m && t.col[k] < ncolQP) jd[t.row[k]] += t.value[k] * d[t.col[k]];
    return jd;
}

double SqpMerit::linearModelParts(SqpProblem& p, const SqpSubproblem& sp, const double* d, double* gd, double* ge,
                                  double* gi) {
    p.evaluateFunctions();
    const SqpProblemArrays& a = p.arr;
    const std::vector<double> jd = jacobianTimes(sp, d);
    double g = 0;
    for (int32_t i = 0; i < n; ++i) g += a.gradF[i] * d[i];
    double sumE = 0, sumI = 0;
    // The absolute value is taken after adding J d, so a step that cancels the residual brings the
    // term to 0. No bound terms are added to this model.
    for (int32_t e = 0; e < me; ++e) sumE += eqW[e].w * std::fabs(a.c[e] - a.b[e] + jd[e]);
    for (int32_t r = 0; r < ml + mu + mlu; ++r)
        sumI += ineqW[r].w * std::fabs(a.c[me + r] - a.s[r] + jd[me + r]);
    *gd = g;
    *ge = sumE;
    *gi = sumI;
    return *a.f + g + sumE + sumI;
}

double SqpMerit::modelChange(SqpProblem& p, const SqpSubproblem& sp, const double* d) {
    // Fl(d) - F_now formed term by term: the difference of the two totals
    // loses a descent far below their size (a step near a solution), and a
    // zero change would send the step backwards.
    p.evaluateFunctions();
    const SqpProblemArrays& a = p.arr;
    const std::vector<double> jd = jacobianTimes(sp, d);
    double change = 0;
    for (int32_t i = 0; i < n; ++i) change += a.gradF[i] * d[i];
    for (int32_t e = 0; e < me; ++e) {
        const double r = a.c[e] - a.b[e];
        // For weight 3, residual 2 and J d = -2 this adds 3 * (0 - 2) = -6.
        change += eqW[e].w * (std::fabs(r + jd[e]) - std::fabs(r));
    }
    for (int32_t r = 0; r < ml + mu + mlu; ++r) {
        const double v = a.c[me + r] - a.s[r];
        change += ineqW[r].w * (std::fabs(v + jd[me + r]) - std::fabs(v));
    }
    // F_now also holds the bound terms, which the linear model leaves out;
    // F_now less its objective and constraint sums is exactly them.
    return change - boundTerms;
}

double SqpMerit::linearModel(SqpProblem& p, const SqpSubproblem& sp) {
    double g, ge, gi;
    const double fl = linearModelParts(p, sp, sp.solution.data(), &g, &ge, &gi);
    sqp_trace_line(outputLevel, "Fl: f = %1.6e, nf = %1.6e, ge = %1.6e, gi = %1.6e.", *p.arr.f, g, ge, gi);
    return fl;
}

double SqpMerit::elasticLinearModel(SqpProblem& p, const SqpSubproblem& sp) {
    double g, ge, gi;
    const double fl = linearModelParts(p, sp, sp.solution.data(), &g, &ge, &gi);
    sqp_trace(outputLevel, "s-e-merit: ge_part = %1.6e, ", ge);
    sqp_trace(outputLevel, "gi_part = %1.6e.\n", gi);
    return fl + ge + gi;
}

double SqpMerit::curvature(const SqpProblem& p, const double* d) const {
    const SqpHessianList& h = p.hessian;
    double v = 0;
    for (int64_t k = 0; k < h.count; ++k) {
        // The Hessian list uses 1-based indices and holds one triangle, so an off-diagonal entry
        // stands for two. Entries (1,1) = 2 and (2,1) = 1 with d = (1, 3) give 2 + 2 * 3 = 8.
        const int32_t r = h.rows[k] - 1, c = h.cols[k] - 1;
        const double term = h.vals[k] * d[r] * d[c];
        v += r == c ? term : 2 * term;
    }
    return v;
}

double SqpMerit::quadraticModelChange(SqpProblem& p, const SqpSubproblem& sp, const double* d) {
    const double dFl = modelChange(p, sp, d);
    const double vGv = curvature(p, d);
    sqp_trace_line(outputLevel, "dFl_val = %1.5e, vGv_val = %1.5e", dFl, vGv);
    return dFl + vGv / 2;
}

// Keeps a weight that still covers its multiplier, but for at most two updates in a row, so that
// it can also shrink. With w = 1 and y = 0.9, 1.02 * 0.9 = 0.918 passes twice; the third call sets
// w to 1.2 * 0.9 = 1.08. No upper cap applies here: weightLimitReached detects growth.
void SqpMerit::updateWeight(SqpWeight& r, double y) const {
    const double ay = std::fabs(y);
    if (keepFactor * ay <= r.w && r.keep < keepLimit && r.w >= weightFloor) {
        ++r.keep;
    } else {
        r.w = sqp_max(weightFactor * ay, weightFloor);
        r.keep = 0;
    }
}

// Keeping demands a margin of 5, yet a new weight is just 1.2 times y. With w = 100, y = 10 keeps
// it, while y = 200 gives 240. The cap comes last, so a weightLimit under the floor wins. Callers
// pass magnitudes, since y is used with its sign.
void SqpMerit::updateElasticWeight(SqpWeight& r, double y) const {
    if (elasticKeepFactor * y <= r.w && r.keep < keepLimit && r.w >= elasticFloor) {
        ++r.keep;
    } else {
        r.w = sqp_min(sqp_max(weightFactor * y, elasticFloor), weightLimit);
        r.keep = 0;
    }
}

void SqpMerit::updateFamily(std::vector<SqpWeight>& fam, const double* duals, int32_t offset) {
    for (size_t k = 0; k < fam.size(); ++k) updateWeight(fam[k], duals[offset + static_cast<int32_t>(k)]);
}

// The offsets mirror the subproblem's layout: rows are equalities, then inequalities; columns are
// the variables (lower, upper, both), then the slacks in the same order. A change of that order
// has to be made here too.
void SqpMerit::updateAllWeights(const SqpSubproblem& sp) {
    const double* row = sp.rowDuals.data();
    const double* col = sp.colDuals.data();
    updateFamily(eqW, row, 0);
    updateFamily(ineqW, row, me);
    updateFamily(varLowerW, col, 0);
    updateFamily(varUpperW, col, nl);
    updateFamily(varBothW, col, nl + nu);
    updateFamily(slackLowerW, col, n);
    updateFamily(slackUpperW, col, n + ml);
    updateFamily(slackBothW, col, n + ml + mu);
}

void SqpMerit::updateElasticWeights(const SqpSubproblem& sp) {
    const double* row = sp.rowDuals.data();
    const double* col = sp.colDuals.data();
    const int32_t pCount = me + ml + mlu;
    for (int32_t i = 0; i < pCount; ++i) {
        // Rows with only an upper side have no P variable and are stepped over. With me = 1, ml =
        // 2, mu = 3 and mlu = 1, i = 3 maps to row 6.
        const int32_t r = i < me + ml ? i : i + mu;
        updateElasticWeight(rhoP[i], sqp_max(std::fabs(row[r]), std::fabs(col[ncolQP + i])));
    }
    for (int32_t i = 0; i < me + mu + mlu; ++i) {
        // Here the lower-only rows are stepped over: with the same counts, i = 1 maps to row 3.
        // The N columns follow the P columns, hence pCount in the column index.
        const int32_t r = i < me ? i : i + ml;
        updateElasticWeight(rhoN[i], sqp_max(std::fabs(row[r]), std::fabs(col[ncolQP + pCount + i])));
    }
}

void SqpMerit::updateWeights(const SqpSubproblem& sp) {
    updateAllWeights(sp);
    // Outside elastic mode the elastic weights and their keep counts stay as they were.
    if (sp.normalMode == 0) updateElasticWeights(sp);
}

// Elastic weights are capped at weightLimit, so counting them would report the limit as soon as
// one met its cap.
double SqpMerit::maxWeight() const {
    double v = 0;
    for (const std::vector<SqpWeight>* fam : {&eqW, &ineqW, &varLowerW, &varUpperW, &varBothW, &slackLowerW,
                                              &slackUpperW, &slackBothW})
        for (const SqpWeight& r : *fam) v = sqp_max(v, r.w);
    sqp_trace_line(outputLevel, "PPmaxval = %1.6e", v);
    return v;
}
