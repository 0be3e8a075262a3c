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
#include <functional>
#include <memory>
#include <vector>

#include "sqp/sqp_triplets.h"

struct SqpProblem;
struct SqpHessianUpdate;
struct SqpMerit;
class SqpKktSystem;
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
    // The unit the first `cols` columns' steps are solved in: 1, or the
    // largest finite step bound or right-hand side over 1e3, divided by 1e3.
    double stepScale(int cols) const;

    // --- building (both forms) ---
    // Evaluate at the current point and build the form normalMode names;
    // the trust form takes the Hessian diagonal, the line form the dense
    // quasi-Newton matrix. Nonzero: an evaluation failed (its code).
    int buildTrust(SqpProblem& p, const SqpHessianUpdate& qn, const SqpMerit& merit);
    int buildLine(SqpProblem& p, const SqpMerit& merit);
    // Step bounds of the variable and slack columns (and, elastic, of the
    // elastic columns) relative to the current point.
    void setStepBounds(const SqpProblem& p);
    // Triplets of the normal rows; then, elastic, the +-1 entries.
    void buildMatrix(const SqpProblem& p);
    void addElasticEntries();
    // b - c and s - c; elastic, shifted by the current elastic values.
    void setRightHandSides(const SqpProblem& p);
    // |sum of the Lagrangian Hessian on each diagonal|, replaced by the
    // quasi-Newton diagonal when the smallest is below 1e-8.
    int setDiagonalHessian(SqpProblem& p, const SqpHessianUpdate& qn);
    // The packed dense matrix, zeros and NaN left out.
    void setBfgsHessian();
    // gradF on the variables, 0 on the slacks; elastic columns take the
    // elastic penalty weights.
    void setCosts(const SqpProblem& p);
    void setElasticCosts(const SqpMerit& merit);

    // --- solving ---
    // 0 solved, 1 build and solve again, -1 failed (elastic form).
    int solveTrust(SqpProblem& p, const SqpMerit& merit, int32_t dump);
    int solveLine(SqpProblem& p, const SqpMerit& merit, int32_t dump);
    void raiseHessianShift(const int32_t* level);
    void resetHessianShift() { mH_de = 0.001; }
    // Row and column duals of the last solve into lambda, z and w.
    void takeMultipliers(SqpProblem& p) const;
    // Line-search form: the dense quasi-Newton object and room for its
    // n(n+1)/2 Hessian triplets.
    void initLineExtension(const SqpProblem& p, double diagval, double omega);
    // Dense update with the gradients at the new point; nonzero when they
    // could not be evaluated.
    int updateBfgs(SqpProblem& p);
    // Writes the subproblem of the present form to "<name>_dump_SP.mps";
    // a name that is no plain file name or a file that cannot be written
    // ends the run (status 1).
    void dumpToFile(const SqpProblem& p) const;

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
    // Trust form: the columns nonbasic at their lower and at their upper
    // step bound after the last solve, ascending.
    std::vector<int32_t> atLower, atUpper;
    // Dense quasi-Newton data of the line-search method.
    std::unique_ptr<SqpHessianUpdate> quasiNewton;

    // --- trust form: Newton step on the active set ---
    struct ColumnRecord {
        int32_t state = 0;  // -1 at the lower step bound, +1 at the upper, 0 free
        int32_t pos = -1;   // slack columns: position among the active slack rows
        double value = 0;   // the step bound it sits on
    };
    struct Entry {
        int32_t row, col;
        double value;
    };
    // Records, lists and Newton vectors for ncolElastic columns.
    void initTrustExtension();
    // Lagrangian Hessian, active set, system, solve with retries and
    // extraction: 0, or 1 when the solver failed outright. Retries still
    // asking for more after 100 attempts set newtonExhausted instead.
    int newtonStep(SqpProblem& p);
    void collectActiveSet();
    void classifyActiveColumn(int32_t j);
    // Rows of the active constraints on the variable columns: equality rows
    // keep their number, active inequality rows become me + pos.
    void activeConstraintEntries();
    // The lower triangle and right-hand side of the system (0-based).
    void normalSystem(const SqpProblem& p);
    void elasticSystem(const SqpProblem& p);
    // Sum of the absolute row residuals of the system at z.
    double kktResidual(const std::vector<double>& z) const;
    void extractNewtonStep(const SqpProblem& p, const std::vector<double>& z);
    void raiseRegularization(const int32_t* level);
    void resetRegularization() { G_de = 0; }
    // The Newton multipliers when their signs fit the active set and the
    // step is usable, else the subproblem's duals; raises the Hessian stamp.
    void takeNewtonMultipliers(SqpProblem& p) const;
    // Elastic form: the elastic variables move by the subproblem's step.
    void moveElasticVariables(SqpProblem& p) const;
    int32_t nPrimal() const { return normalMode != 0 ? n : n + pCount() + nCount(); }

    std::vector<ColumnRecord> records;
    int32_t activeSlackRows = 0;
    std::vector<int32_t> lowerSlackList, upperSlackList, bothSlackList, boundList, elasticPList, elasticNList;
    double G_de = 0;
    std::vector<double> dxN, rowMult, colMult;
    int32_t newtonUnusable = 0;
    // The last Newton solve gave no usable answer (failed, or still asking
    // for retries after 100 attempts).
    int32_t newtonExhausted = 0;
    std::vector<Entry> activeEntries, system;
    std::vector<double> systemRhs;
    // Makes the linear solver of the system (the sparse symmetric solver
    // unless replaced).
    std::function<std::unique_ptr<SqpKktSystem>(int32_t nPrimal, int32_t nDual, int64_t nnz)> makeKkt;

private:
    int evaluateAll(SqpProblem& p);
    int finishSolve(int status, const SqpProblem& p, bool trustForm, int32_t dump);
};
