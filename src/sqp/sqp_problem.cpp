/*
 * Keeps the point, multipliers and evaluation results of the nonlinear problem and combines them
 * for the SQP methods. The constructor fixes the room of the nonlinear lists, sizes the arrays and
 * sets a first point and slacks; the evaluation wrappers then refill the shared work arrays from
 * arr.x. The Hessian list joins the nonlinear entries with the quadratic terms, weighted by the
 * current lambda. The Lagrangian gradient is put together from stored data, so the objective and
 * constraint gradients must have been evaluated at the present x beforehand.
 */
#include "sqp/sqp_problem.h"

#include <algorithm>
#include <cmath>

#include "sqp/sqp_common.h"

namespace {

// Code of a failed evaluation.
constexpr int32_t kEvalFailed = 10;

// A missing cell and a negative count both mean an empty list.
int32_t count_or_zero(const int32_t* cell) { return cell != nullptr && *cell > 0 ? *cell : 0; }

}  // namespace

SqpProblem::SqpProblem(const SqpContext& c, const SqpEvaluation& e, const SqpCounts& k,
                       const SqpProblemArrays& a, const int32_t* level)
    : ctx(c), eval(e), n(k.n), nl(k.nl), nu(k.nu), nlu(k.nlu), nf(k.nf), m(k.m), me(k.me), ml(k.ml), mu(k.mu),
      mlu(k.mlu), arr(a), outputLevel(level) {
    // The rooms come first because hessianCapacity reads hessRoom. They stay fixed from here on,
    // whatever count an entry reports later.
    gradRoom = count_or_zero(arr.nanmx1);
    hessRoom = count_or_zero(arr.nhnmx1);
    gradCount = gradRoom;
    elasticP.assign(static_cast<size_t>(me + ml + mlu), 0.0);
    elasticN.assign(static_cast<size_t>(me + mu + mlu), 0.0);
    gradL.assign(static_cast<size_t>(n), 0.0);
    hessian.capacity = hessianCapacity();
    hessian.rows.assign(static_cast<size_t>(hessian.capacity), 0);
    hessian.cols.assign(static_cast<size_t>(hessian.capacity), 0);
    hessian.vals.assign(static_cast<size_t>(hessian.capacity), 0.0);
    xSaved.assign(static_cast<size_t>(n), 0.0);
    sSaved.assign(static_cast<size_t>(nslack()), 0.0);
    ncolQP = n + ml + mu + mlu;
    // With n = 3 and me = ml = mu = mlu = 1 there are 6 QP columns, then 3 for P and 3 for N, 12
    // in all.
    ncolElastic = ncolQP + (me + ml + mlu) + (me + mu + mlu);
    // The returned code is not used here; it stays in *ctx.err.
    setInitialPoint();
    setInitialSlacks();
}

// Swapping with an empty vector gives the memory back, which clear() need not do. savePoint and
// the Hessian evaluation write into these arrays and must not be called afterwards.
void SqpProblem::release() {
    std::vector<double>().swap(elasticP);
    std::vector<double>().swap(elasticN);
    std::vector<double>().swap(gradL);
    std::vector<int32_t>().swap(hessian.rows);
    std::vector<int32_t>().swap(hessian.cols);
    std::vector<double>().swap(hessian.vals);
    hessian.count = hessian.capacity = 0;
    std::vector<double>().swap(xSaved);
    std::vector<double>().swap(sSaved);
}

// Without an inival_adapter the x already in the work store is the starting point. Clipping is
// done even when the entry reports an error.
int SqpProblem::setInitialPoint() {
    int code = 0;
    if (eval.inival_adapter != nullptr) {
        eval.inival_adapter(arr.x, ctx);
        code = ctx.err != nullptr ? *ctx.err : 0;
    }
    double* x = arr.x;
    for (int32_t i = 0; i < nl; ++i)
        if (x[i] < arr.xLower[i]) x[i] = arr.xLower[i];
    for (int32_t i = nl; i < nl + nu; ++i)
        if (x[i] > arr.xUpper[i - nl]) x[i] = arr.xUpper[i - nl];
    for (int32_t i = nl + nu; i < nl + nu + nlu; ++i) {
        // With nl = 2 and nu = 1 the first two-sided variable is i = 3 and reads xLower[2] and
        // xUpper[1].
        const double lo = arr.xLower[i - nu], up = arr.xUpper[i - nl];
        if (x[i] < lo)
            x[i] = lo;
        else if (x[i] > up)
            x[i] = up;
    }
    return code;
}

// One-sided slacks start on their bound, two-sided ones halfway: bounds 1 and 5 give 3.
void SqpProblem::setInitialSlacks() {
    double* s = arr.s;
    for (int32_t t = 0; t < ml; ++t) s[t] = arr.cLower[t];
    for (int32_t t = ml; t < ml + mu; ++t) s[t] = arr.cUpper[t - ml];
    for (int32_t t = ml + mu; t < nslack(); ++t) s[t] = (arr.cLower[t - mu] + arr.cUpper[t - ml]) / 2;
}

// Moves the point without touching evalStamp; the stamp has to be advanced separately.
void SqpProblem::setPoint(const double* xNew, const double* sNew) {
    std::copy(xNew, xNew + n, arr.x);
    std::copy(sNew, sNew + nslack(), arr.s);
}

void SqpProblem::savePoint() {
    std::copy(arr.x, arr.x + n, xSaved.begin());
    std::copy(arr.s, arr.s + nslack(), sSaved.begin());
}

// The wrappers read *ctx.err without a test, so the context needs an error cell here, unlike in
// setInitialPoint.
int SqpProblem::evaluateFunctions() {
    eval.calfun_entry(&evalStamp, arr.x, arr.c, arr.f, ctx);
    return *ctx.err;
}

int SqpProblem::evaluateConstraintGradients() {
    int32_t count = 0;
    eval.clanl1_entry(&evalStamp, arr.x, gradRoom, &count, arr.gradFunc, arr.gradVar, arr.gradVal, ctx);
    // A count beyond the list's room cannot be read: a failed evaluation.
    if (count < 0 || count > gradRoom) {
        // With a zero count lagrangianGradient leaves the nonlinear part out instead of reading
        // past the list.
        gradCount = 0;
        *ctx.err = kEvalFailed;
        return kEvalFailed;
    }
    gradCount = count;
    return *ctx.err;
}

int SqpProblem::evaluateObjectiveGradient() {
    eval.grdobj_entry(&evalStamp, arr.x, arr.gradF, ctx);
    return *ctx.err;
}

int SqpProblem::evaluateLagrangianHessian() {
    int32_t count = 0;
    eval.hessnl(&evalStamp, &hessStamp, arr.x, arr.lambda, hessRoom, &count, arr.hessRow, arr.hessCol, arr.hessVal,
                ctx);
    // This is the number of quadratic terms counted at construction. When it is zero, the
    // quadratic arrays are not read.
    const int64_t quad = hessian.capacity - hessRoom;
    // More entries than the list holds: a failed evaluation, never a copy
    // past either list.
    if (count < 0 || count > hessRoom) {
        hessian.count = 0;
        hessCount = 0;
        *ctx.err = kEvalFailed;
        return kEvalFailed;
    }
    hessCount = count;
    std::copy(arr.hessRow, arr.hessRow + count, hessian.rows.begin());
    std::copy(arr.hessCol, arr.hessCol + count, hessian.cols.begin());
    std::copy(arr.hessVal, arr.hessVal + count, hessian.vals.begin());
    // The quadratic terms follow the reported entries without a gap. With room 10, 4 terms and
    // count 7 they fill 7 to 10 and the list ends with 11 entries; count <= hessRoom guarantees
    // that they fit.
    int64_t k = count;
    if (quad > 0) {
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t p = arr.quadStart[j]; p < arr.quadStart[j + 1]; ++p) {
                const int32_t i = arr.quadOther[p - 1];
                // The larger number becomes the row, which keeps the list in the lower triangle
                // however the pair was stored.
                const int32_t r = std::max(i, j + 1), c = std::min(i, j + 1);
                for (int32_t t = arr.quadTermStart[p - 1]; t < arr.quadTermStart[p]; ++t) {
                    const int32_t fn = arr.quadFunc[t - 1];
                    const double q = arr.quadCoef[t - 1];
                    hessian.rows[k] = r;
                    hessian.cols[k] = c;
                    // The factor 1/2 cancels in the second derivative, so the coefficient enters
                    // as it is, with -lambda for a constraint. Terms of several functions on one
                    // pair give repeated positions that the reader of the list must add up.
                    hessian.vals[k] = fn == 0 ? q : -arr.lambda[fn - 1] * q;
                    ++k;
                }
            }
        }
    }
    hessian.count = k;
    return *ctx.err;
}

namespace {

// out := gradF - sum lambda_k grad c_k - z; with Sizes, the sum of the
// magnitudes of those terms instead.
template <bool Sizes>
void accumulate_lagrangian(const SqpProblem& prob, double* out) {
    const auto less = [](double& o, double v) {
        if (Sizes)
            o += std::fabs(v);
        else
            o -= v;
    };
    const SqpProblemArrays& arr = prob.arr;
    const int32_t n = prob.n, m = prob.m, nl = prob.nl, nu = prob.nu, nlu = prob.nlu;
    for (int32_t i = 0; i < n; ++i) out[i] = Sizes ? std::fabs(arr.gradF[i]) : arr.gradF[i];
    const double* lambda = arr.lambda;
    // Linear part; a variable number 0 is a constant term.
    const int32_t nel = count_or_zero(arr.nel);
    for (int32_t k = 1; k <= m; ++k) {
        const int32_t start = arr.linStart[k];
        // Runs are cut off at nel, so an empty linear list contributes nothing.
        if (start > nel) continue;
        const int32_t end = std::min(arr.linStart[k + 1] - 1, nel);
        for (int32_t p = start; p <= end; ++p) {
            const int32_t v = arr.linVar[p - 1];
            if (v >= 1) less(out[v - 1], lambda[k - 1] * arr.linCoef[p - 1]);
        }
    }
    // Quadratic part of the constraints.
    if (count_or_zero(arr.neq) >= 1) {
        const double* x = arr.x;
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t p = arr.quadStart[j]; p < arr.quadStart[j + 1]; ++p) {
                const int32_t i = arr.quadOther[p - 1] - 1;
                for (int32_t t = arr.quadTermStart[p - 1]; t < arr.quadTermStart[p]; ++t) {
                    const int32_t fn = arr.quadFunc[t - 1];
                    // Objective terms are skipped because gradF already contains them.
                    if (fn == 0) continue;
                    const double q = arr.quadCoef[t - 1];
                    // A diagonal term 1/2 q x_i^2 gives q x_i once; a mixed one counts for both
                    // variables. With q = 2, x_i = 3, x_j = 5 and lambda = 1, out[i] loses 10 and
                    // out[j] loses 6.
                    if (i == j) {
                        less(out[i], q * x[i] * lambda[fn - 1]);
                    } else {
                        less(out[i], q * x[j] * lambda[fn - 1]);
                        less(out[j], q * x[i] * lambda[fn - 1]);
                    }
                }
            }
        }
    }
    // Nonlinear part.
    for (int32_t e = 0; e < prob.gradCount; ++e) {
        const int32_t fn = arr.gradFunc[e];
        if (fn >= 1) less(out[arr.gradVar[e] - 1], lambda[fn - 1] * arr.gradVal[e]);
    }
    // Bound multipliers.
    for (int32_t i = 0; i < nl; ++i) less(out[i], arr.zl[i]);
    for (int32_t i = nl; i < nl + nu; ++i) less(out[i], arr.zu[i - nl]);
    for (int32_t i = nl + nu; i < nl + nu + nlu; ++i) {
        less(out[i], arr.zl[i - nu]);
        less(out[i], arr.zu[i - nl]);
    }
}

}  // namespace

void SqpProblem::lagrangianGradient(double* out) const { accumulate_lagrangian<false>(*this, out); }

void SqpProblem::lagrangianGradientSizes(double* out) const { accumulate_lagrangian<true>(*this, out); }

// A two-sided variable has one signed multiplier, split by sign: -3 is stored as zl = 0 and zu =
// -3. One-sided values are stored unchanged, and a free variable is ignored.
void SqpProblem::setVariableMultiplier(int32_t i, double v) {
    if (i < nl) {
        arr.zl[i] = v;
    } else if (i < nl + nu) {
        arr.zu[i - nl] = v;
    } else if (i < nl + nu + nlu) {
        arr.zl[i - nu] = sqp_max(v, 0.0);
        arr.zu[i - nl] = sqp_min(v, 0.0);
    }
}

// The same split for the slack bounds, in wl and wu.
void SqpProblem::setSlackMultiplier(int32_t t, double v) {
    if (t < ml) {
        arr.wl[t] = v;
    } else if (t < ml + mu) {
        arr.wu[t - ml] = v;
    } else if (t < nslack()) {
        arr.wl[t - mu] = sqp_max(v, 0.0);
        arr.wu[t - ml] = sqp_min(v, 0.0);
    }
}

int64_t SqpProblem::quadraticTermCount() const {
    // Returns before the quadratic arrays are touched, as they need not exist without terms.
    if (count_or_zero(arr.neq) < 1 || n < 1) return 0;
    int64_t terms = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = arr.quadStart[j]; p < arr.quadStart[j + 1]; ++p)
            terms += arr.quadTermStart[p] - arr.quadTermStart[p - 1];
    return terms;
}

// Widened before adding, so the sum is formed in 64 bits.
int64_t SqpProblem::hessianCapacity() const { return static_cast<int64_t>(hessRoom) + quadraticTermCount(); }
