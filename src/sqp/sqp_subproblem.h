// The QP subproblem of one SQP iteration, in the form the simplex engine
// re-optimises: columns with bound-type codes and step bounds, equality rows
// as triplets, right-hand sides, a Hessian as triplets and linear costs.
//
// Columns (0-based): 0..n-1 the variable steps, n..ncolQP-1 the slack steps
// (lower-only, upper-only, two-sided inequalities); in the elastic form then
// pCount = me+ml+mlu columns for the lower-side elastic variables
// (equalities, lower-only, two-sided rows) and nCount = me+mu+mlu for the
// upper-side ones (equalities, upper-only, two-sided rows). Rows: one per
// constraint function, all equalities.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sqp/sqp_triplets.h"

struct SqpProblem;
struct SqpHessianUpdate;
class SxAD;
struct SxBasis;

// Bound-type codes of the columns.
enum SqpBoundCode : int32_t { kSqpBoth = 1, kSqpLower = 2, kSqpUpper = 3, kSqpFree = 4 };

struct SqpSubproblem {
    explicit SqpSubproblem(const SqpProblem& p);
    ~SqpSubproblem();
    SqpSubproblem(const SqpSubproblem&) = delete;
    SqpSubproblem& operator=(const SqpSubproblem&) = delete;
    // Frees the arrays, both simplex objects and both snapshots.
    void release();

    // Solves the present form (normalMode picks it) on that form's simplex
    // object: the saved snapshot of the form is loaded first, then the
    // columns, bounds, triplets, right-hand sides, Hessian and costs go in
    // through re-optimisation (ncolQP columns, or ncolElastic when elastic).
    // Fills solution, rowDuals and colDuals. An optimal result is saved into
    // the form's snapshot and marks only that form's basis as saved. With
    // lists, also the columns nonbasic at their lower and at their upper
    // bound, ascending. Returns the simplex status (3 optimal).
    int reoptimize(std::vector<int32_t>* atLower = nullptr, std::vector<int32_t>* atUpper = nullptr);

    void addTriplet(int32_t row, int32_t col, double value) { triplets.add(row, col, value); }
    void growTriplets() { triplets.grow(); }

    int32_t pCount() const { return me + ml + mlu; }
    int32_t nCount() const { return me + mu + mlu; }

    int32_t n, nl, nu, nlu, nf;
    int32_t m, me, ml, mu, mlu;
    int32_t ncolQP, ncolElastic;

    std::vector<int32_t> boundCode;        // ncolElastic
    std::vector<double> stepLower, stepUpper;  // ncolElastic
    std::vector<int32_t> columnInfoQP;     // ncolQP, zeros for the engine
    std::vector<int32_t> columnInfoElastic;  // ncolElastic
    SqpTriplets triplets;
    std::vector<double> rhs;               // m
    // QP Hessian triplets (0-based); room for the diagonal at start.
    struct Hessian {
        int64_t count = 0;
        int64_t capacity = 0;
        std::vector<int32_t> rows, cols;
        std::vector<double> vals;
    } hessian;
    std::vector<double> cost;              // ncolElastic
    std::vector<double> solution;          // ncolElastic
    std::vector<double> rowDuals;          // m
    std::vector<double> colDuals;          // ncolElastic
    int32_t normalMode = 1;                // 0 once elastic, for the rest of the solve

    // One simplex object and basis snapshot per form, so that each form
    // starts warm from its own last optimal basis.
    std::unique_ptr<SxAD> sxNormal, sxElastic;
    std::unique_ptr<SxBasis> basisNormal, basisElastic;
    int32_t normalBasisSaved = 0, elasticBasisSaved = 0;
    double mH_de = 0;
    // Dense quasi-Newton data of the line-search method (not owned here yet).
    SqpHessianUpdate* quasiNewton = nullptr;
};
