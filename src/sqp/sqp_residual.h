// The scaled residual the SQP methods stop on: complementarity vg,
// stationarity vl, feasibility ve and their maximum.
#pragma once
#include <cstdint>

struct SqpProblem;

struct SqpResidual {
    explicit SqpResidual(const SqpProblem& p);

    // Parts and maximum at the problem's current point, multipliers,
    // function values and Lagrangian gradient (computed before). A NaN part
    // makes the maximum NaN, so it never passes a tolerance test.
    double compute(const SqpProblem& p);
    double complementarity(const SqpProblem& p) const;
    double stationarity(const SqpProblem& p) const;
    double feasibility(const SqpProblem& p) const;

    int32_t n, nl, nu, nlu, nf;
    int32_t m, me, ml, mu, mlu;
    double vg = 0, vl = 0, ve = 0, res = 0;
};
