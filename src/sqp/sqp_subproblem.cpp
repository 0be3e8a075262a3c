#include "sqp/sqp_subproblem.h"


#include "sqp/sqp_problem.h"

SqpSubproblem::SqpSubproblem(const SqpProblem& p)
    : n(p.n), nl(p.nl), nu(p.nu), nlu(p.nlu), nf(p.nf), m(p.m), me(p.me), ml(p.ml), mu(p.mu), mlu(p.mlu),
      ncolQP(p.ncolQP), ncolElastic(p.ncolElastic) {
    const size_t cols = static_cast<size_t>(ncolElastic);
    boundCode.assign(cols, kSqpLower);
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
}

void SqpSubproblem::release() {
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
}
