// Damped BFGS approximation of the Lagrangian Hessian for the SQP methods:
// a dense matrix (packed upper triangle by rows) or a diagonal. Both start
// as d0*I. An update is skipped (matrix unchanged) when s'Bs or s'r is too
// small to divide by.
#pragma once
#include <cstdint>
#include <vector>

struct SqpProblem;

struct SqpHessianUpdate {
    // diagval: the start diagonal when above 0, else 1.
    SqpHessianUpdate(int32_t n, int32_t dense, double omega, double diagval);
    void release();

    // Position of entry (i, j), i <= j, 0-based, in the packed matrix.
    int64_t index(int32_t i, int32_t j) const {
        return static_cast<int64_t>(n) * i - static_cast<int64_t>(i) * (i + 1) / 2 + j;
    }
    double entry(int32_t i, int32_t j) const { return i <= j ? B[index(i, j)] : B[index(j, i)]; }

    // xRef := x; gRef := the Lagrangian gradient at x.
    void saveReference(const SqpProblem& p);
    // Gradients at the new point (left in p.gradL), then the update; 0, or
    // the error code when the gradients could not be evaluated (no update).
    int updateDense(SqpProblem& p);
    int updateDiagonal(SqpProblem& p);

    int32_t n;
    int32_t dense;
    double omega;
    std::vector<double> B;  // n(n+1)/2, dense form only
    std::vector<double> D;  // n, diagonal form only
    std::vector<double> xRef, gRef;
    std::vector<double> s, y, Bs, r;

private:
    // Steps shared by both forms: gradients at the new point, s, y, Bs and
    // the damped r; 0 to update, -1 when the update is skipped, else the
    // code of a failed gradient evaluation.
    int prepare(SqpProblem& p, bool denseForm, double* sBs, double* sr);
};
