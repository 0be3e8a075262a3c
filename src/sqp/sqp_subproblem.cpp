/*
 * Owns the data of the QP subproblem and hands it to the simplex engine. The constructor sizes
 * every array for the larger, elastic form, so switching forms needs no reallocation; the normal
 * form uses the first ncolQP columns. The build methods fill the arrays, then reoptimize picks the
 * engine and snapshot by normalMode, scales large steps by stepScale, solves, and leaves the step
 * and duals in solution, rowDuals and colDuals. After release the engines are gone and no further
 * solve is possible.
 */
#include "sqp/sqp_subproblem.h"

#include <algorithm>
#include <cmath>

#include "simplex/sx_ad.h"
#include "sqp/sqp_hessian_update.h"
#include "sqp/sqp_problem.h"

SqpSubproblem::SqpSubproblem(const SqpProblem& p)
    : n(p.n), nl(p.nl), nu(p.nu), nlu(p.nlu), nf(p.nf), m(p.m), me(p.me), ml(p.ml), mu(p.mu), mlu(p.mlu),
      ncolQP(p.ncolQP), ncolElastic(p.ncolElastic) {
    const size_t cols = static_cast<size_t>(ncolElastic);
    boundCode.assign(cols, kSqpLower);
    // j runs on through all the loops, so their order fixes the column layout: variables by bound
    // type, then slacks by bound type. It must match the index ranges used in setStepBounds.
    int32_t j = 0;
    for (int32_t k = 0; k < nl; ++k) boundCode[j++] = kSqpLower;
    for (int32_t k = 0; k < nu; ++k) boundCode[j++] = kSqpUpper;
    for (int32_t k = 0; k < nlu; ++k) boundCode[j++] = kSqpBoth;
    for (int32_t k = 0; k < nf; ++k) boundCode[j++] = kSqpFree;
    for (int32_t k = 0; k < ml; ++k) boundCode[j++] = kSqpLower;
    for (int32_t k = 0; k < mu; ++k) boundCode[j++] = kSqpUpper;
    for (int32_t k = 0; k < mlu; ++k) boundCode[j++] = kSqpBoth;
    // The elastic columns keep the lower-only code set above.
    stepLower.assign(cols, 0.0);
    stepUpper.assign(cols, 0.0);
    columnInfoQP.assign(static_cast<size_t>(ncolQP), 0);
    columnInfoElastic.assign(cols, 0);
    rhs.assign(static_cast<size_t>(m), 0.0);
    hessian.capacity = n;
    hessian.rows.assign(static_cast<size_t>(n), 0);
    hessian.cols.assign(static_cast<size_t>(n), 0);
    hessian.vals.assign(static_cast<size_t>(n), 0.0);
    cost.assign(cols, 0.0);
    solution.assign(cols, 0.0);
    rowDuals.assign(static_cast<size_t>(m), 0.0);
    colDuals.assign(cols, 0.0);
    sxNormal = std::make_unique<SxAD>();
    sxElastic = std::make_unique<SxAD>();
    basisNormal = std::make_unique<SxBasis>();
    basisElastic = std::make_unique<SxBasis>();
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
SqpSubproblem::~SqpSubproblem() = default;

int SqpSubproblem::reoptimize(std::vector<int32_t>* atLower, std::vector<int32_t>* atUpper) {
    const bool normal = normalMode != 0;
    SxAD& sx = normal ? *sxNormal : *sxElastic;
    SxBasis& basis = normal ? *basisNormal : *basisElastic;
    // Without a saved basis for this form, as on its first solve, nothing is loaded.
    if (normal ? normalBasisSaved : elasticBasisSaved) sx.loadBasis(basis);

    const int cols = normal ? ncolQP : ncolElastic;
    const bool lists = atLower != nullptr || atUpper != nullptr;
    std::vector<int> lower, upper;
    // Any column may sit at a bound, so both lists get room for all of them and are cut to the
    // reported lengths after the solve.
    if (lists) {
        lower.resize(static_cast<size_t>(cols));
        upper.resize(static_cast<size_t>(cols));
    }
    int nLower = 0, nUpper = 0, flag = 0;
    double objective = 0.0;
    // The simplex tests feasibility and ties absolutely. Steps far larger
    // than those tests (a point near 1e16) are solved in units of the
    // largest step bound or right-hand side, so the tests stay relative to
    // the data: d = scale * d', the Hessian times scale, the costs and so
    // the duals unchanged.
    const double scale = stepScale(cols);
    const double* lowerIn = stepLower.data();
    const double* upperIn = stepUpper.data();
    const double* rhsIn = rhs.data();
    const double* hessIn = hessian.vals.data();
    std::vector<double> scaledLower, scaledUpper, scaledRhs, scaledHess;
    if (scale > 1.0) {
        // Copies are scaled so that the members stay in true units for their other users. The
        // matrix needs no scaling, since dividing steps and right-hand sides by the same number
        // keeps every row valid.
        scaledLower.assign(stepLower.begin(), stepLower.begin() + cols);
        scaledUpper.assign(stepUpper.begin(), stepUpper.begin() + cols);
        for (double& v : scaledLower) v /= scale;
        for (double& v : scaledUpper) v /= scale;
        scaledRhs.assign(rhs.begin(), rhs.end());
        for (double& v : scaledRhs) v /= scale;
        scaledHess.assign(hessian.vals.begin(), hessian.vals.begin() + hessian.count);
        for (double& v : scaledHess) v *= scale;
        lowerIn = scaledLower.data();
        upperIn = scaledUpper.data();
        rhsIn = scaledRhs.data();
        hessIn = scaledHess.data();
    }
    // The triplet store sums repeated (row, column) pairs as they are added,
    // so the matrix goes in without repeats.
    const int status =
        sx.reopt(0, 1, cols, 0, boundCode.data(), lowerIn, upperIn, 0, m,
                 static_cast<int>(triplets.count), triplets.row.data(), triplets.col.data(),
                 triplets.value.data(), rhsIn, 1, static_cast<int>(hessian.count),
                 hessian.rows.data(), hessian.cols.data(), hessIn, cost.data(), &flag,
                 &objective, solution.data(), rowDuals.data(), colDuals.data(), &nLower,
                 lists ? lower.data() : nullptr, &nUpper, lists ? upper.data() : nullptr);
    // Brings the step back to true units. Only the first cols entries belong to this solve; in the
    // normal form the elastic entries keep their old values.
    if (scale > 1.0)
        for (int j = 0; j < cols; ++j) solution[j] *= scale;
    if (lists) {
        lower.resize(static_cast<size_t>(nLower));
        upper.resize(static_cast<size_t>(nUpper));
        std::sort(lower.begin(), lower.end());
        std::sort(upper.begin(), upper.end());
        if (atLower) atLower->assign(lower.begin(), lower.end());
        if (atUpper) atUpper->assign(upper.begin(), upper.end());
    }
    // Any other status leaves both the snapshot and the flags as they were. An optimal solve also
    // clears the other form's flag, so that form starts without its old basis if it is used next.
    if (status == 3) {
        sx.saveBasis(basis);
        normalBasisSaved = normal ? 1 : 0;
        elasticBasisSaved = normal ? 0 : 1;
    }
    return status;
}

// Example: a largest entry of 5e6 gives the scale 5000, which brings that entry to 1e3; with a
// largest entry of 800 the scale is 1 and reoptimize passes the arrays unscaled.
double SqpSubproblem::stepScale(int cols) const {
    // Steps up to this size keep the simplex's absolute tests well above
    // their rounding.
    constexpr double kPlainSize = 1e3;
    double largest = 0.0;
    const auto take = [&](double v) {
        // An infinite bound would make the scale infinite and wipe out all finite data in the
        // division, so only finite values count.
        if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    };
    for (int j = 0; j < cols; ++j) {
        const int32_t code = boundCode[j];
        if (code == kSqpLower || code == kSqpBoth) take(stepLower[j]);
        if (code == kSqpUpper || code == kSqpBoth) take(stepUpper[j]);
    }
    for (const double v : rhs) take(v);
    return largest > kPlainSize ? largest / kPlainSize : 1.0;
}

// Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
void SqpSubproblem::release() {
    if (quasiNewton) {
        quasiNewton->release();
        quasiNewton.reset();
    }
    std::vector<int32_t>().swap(boundCode);
    std::vector<double>().swap(stepLower);
    std::vector<double>().swap(stepUpper);
    std::vector<int32_t>().swap(columnInfoQP);
    std::vector<int32_t>().swap(columnInfoElastic);
    triplets.release();
    std::vector<double>().swap(rhs);
    std::vector<int32_t>().swap(hessian.rows);
    std::vector<int32_t>().swap(hessian.cols);
    std::vector<double>().swap(hessian.vals);
    hessian.count = hessian.capacity = 0;
    std::vector<double>().swap(cost);
    std::vector<double>().swap(solution);
    std::vector<double>().swap(rowDuals);
    std::vector<double>().swap(colDuals);
    sxNormal.reset();
    sxElastic.reset();
    basisNormal.reset();
    basisElastic.reset();
    // The flags must fall with the snapshots, or reoptimize would load from a null pointer.
    normalBasisSaved = elasticBasisSaved = 0;
    std::vector<int32_t>().swap(atLower);
    std::vector<int32_t>().swap(atUpper);
}
