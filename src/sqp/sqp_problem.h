// The nonlinear problem as the SQP methods see it: counts, references to the
// work-store arrays the dispatcher hands over, the evaluation entries behind
// one small table, and a few arrays of its own (elastic variables,
// Lagrangian gradient and Hessian list, saved point).
//
// Variables are ordered by bound class: nl lower-only, nu upper-only, nlu
// two-sided, nf free. Functions 1..m: me equalities, ml lower-only, mu
// upper-only, mlu two-sided inequalities; every inequality t has a slack
// s[t] carrying its bounds. Arrays indexed by class are compact: lower
// bounds and lower multipliers hold the lower-only entries, then the
// two-sided ones; upper ones hold the upper-only entries, then the
// two-sided ones. Indices are 0-based here; element lists from
// preprocessing carry 1-based variable and function numbers.
#pragma once
#include <cstdint>
#include <vector>

// What the evaluation entries receive unchanged: the dispatcher's two sizes
// (only passed on), the integer and double work arrays, and the cell of the
// solve's error code (an entry that fails leaves its code there).
struct SqpContext {
    int32_t* maxint = nullptr;
    int32_t* maxdou = nullptr;
    int32_t* iw = nullptr;
    double* dw = nullptr;
    int32_t* err = nullptr;
};

// The five evaluation entries, bound by the drivers to the real ones. Each
// entry clears the error cell of the context on entry and sets it on
// failure; stamps say which point and multipliers the data belong to.
struct SqpEvaluation {
    // x(1..n) := the starting point.
    int (*inival_adapter)(double* x, const SqpContext& ctx) = nullptr;
    // *f := objective, c(1..m) := function values at x.
    int (*calfun_entry)(int32_t* stamp, const double* x, double* c, double* f, const SqpContext& ctx) = nullptr;
    // Nonlinear constraint gradient entries (function, variable, value) at
    // x, at most `capacity`; *count := the number the entry has.
    int (*clanl1_entry)(int32_t* stamp, const double* x, int32_t capacity, int32_t* count, int32_t* funcs,
                        int32_t* vars, double* vals, const SqpContext& ctx) = nullptr;
    // grad(1..n) := objective gradient at x.
    int (*grdobj_entry)(int32_t* stamp, const double* x, double* grad, const SqpContext& ctx) = nullptr;
    // Lower-triangle entries (row >= column, 1-based) of the nonlinear part
    // of the Lagrangian Hessian at x with multipliers lambda, at most
    // `capacity`; *count := the number the entry has.
    int (*hessnl)(int32_t* stamp, int32_t* hessStamp, const double* x, const double* lambda, int32_t capacity,
                  int32_t* count, int32_t* rows, int32_t* cols, double* vals, const SqpContext& ctx) = nullptr;
};

struct SqpCounts {
    int32_t n = 0, nl = 0, nu = 0, nlu = 0, nf = 0;
    int32_t m = 0, me = 0, ml = 0, mu = 0, mlu = 0;
};

// References into the work store (not owned). Lists are 1-based inside.
struct SqpProblemArrays {
    double* x = nullptr;             // n
    double* s = nullptr;             // ml+mu+mlu
    const double* xLower = nullptr;  // nl+nlu
    const double* xUpper = nullptr;  // nu+nlu
    double* lambda = nullptr;        // m: entry k-1 for function k
    double* zl = nullptr;            // nl+nlu
    double* zu = nullptr;            // nu+nlu
    double* wl = nullptr;            // ml+mlu
    double* wu = nullptr;            // mu+mlu
    double* f = nullptr;             // objective cell
    double* c = nullptr;             // m
    const double* b = nullptr;       // me
    const double* cLower = nullptr;  // ml+mlu
    const double* cUpper = nullptr;  // mu+mlu
    double* gradF = nullptr;         // n
    // Linear list: linStart (m+2 entries) gives the 1-based start of the run
    // of functions 0..m and the end; a variable number 0 at the head of a
    // run is the function's constant term.
    const int32_t* linStart = nullptr;
    const int32_t* linVar = nullptr;
    const double* linCoef = nullptr;
    const int32_t* nel = nullptr;
    // Quadratic list (none when *neq < 1): quadStart (n+1) the 1-based first
    // pair of each variable j; per pair the other variable (1-based) and the
    // 1-based first term (quadTermStart, neq+1); per term the function
    // (0 the objective) and the coefficient. A function's quadratic part is
    // 1/2 sum Q_ij x_i x_j, each unordered pair stored once.
    const int32_t* neq = nullptr;
    const int32_t* quadStart = nullptr;
    const int32_t* quadOther = nullptr;
    const int32_t* quadTermStart = nullptr;
    const int32_t* quadFunc = nullptr;
    const double* quadCoef = nullptr;
    // Nonlinear gradient list: *nanmx1 entries (function, variable, value).
    const int32_t* nanmx1 = nullptr;
    int32_t* gradFunc = nullptr;
    int32_t* gradVar = nullptr;
    double* gradVal = nullptr;
    // Nonlinear Hessian list: *nhnmx1 entries (row, column, value).
    const int32_t* nhnmx1 = nullptr;
    int32_t* hessRow = nullptr;
    int32_t* hessCol = nullptr;
    double* hessVal = nullptr;
};

// Coordinate list of the Lagrangian Hessian (lower triangle, 1-based).
struct SqpHessianList {
    int64_t count = 0;
    int64_t capacity = 0;
    std::vector<int32_t> rows, cols;
    std::vector<double> vals;
};

struct SqpProblem {
    SqpProblem(const SqpContext& ctx, const SqpEvaluation& eval, const SqpCounts& counts,
               const SqpProblemArrays& arrays, const int32_t* outputLevel);

    void release();
    // x from the starting point, clipped into its bounds; the entry's code.
    int setInitialPoint();
    void setInitialSlacks();
    void setPoint(const double* xNew, const double* sNew);
    void savePoint();

    // The evaluation wrappers; each returns the error code the entry left.
    int evaluateFunctions();
    int evaluateConstraintGradients();
    int evaluateObjectiveGradient();
    // Nonlinear entries through hessnl, then one entry per quadratic term.
    // A count beyond the list's room is a failure (code 10, list empty).
    int evaluateLagrangianHessian();

    // out(n) := gradF - sum lambda_k grad c_k - z.
    void lagrangianGradient(double* out) const;
    // out(n) := per variable, the sum of the magnitudes of the terms of
    // lagrangianGradient (what its value is measured against).
    void lagrangianGradientSizes(double* out) const;
    void setLambda(int32_t k, double v) { arr.lambda[k] = v; }
    void setVariableMultiplier(int32_t i, double v);
    void setSlackMultiplier(int32_t t, double v);
    int64_t hessianCapacity() const;

    int32_t nslack() const { return ml + mu + mlu; }
    int64_t quadraticTermCount() const;

    SqpContext ctx;
    SqpEvaluation eval;
    int32_t n, nl, nu, nlu, nf;
    int32_t m, me, ml, mu, mlu;
    SqpProblemArrays arr;
    const int32_t* outputLevel;

    // Room of the nonlinear lists the entries refill (the counts at
    // construction), and the counts they last reported.
    int32_t gradRoom = 0, hessRoom = 0;
    int32_t gradCount = 0, hessCount = 0;

    std::vector<double> elasticP;  // me+ml+mlu
    std::vector<double> elasticN;  // me+mu+mlu
    std::vector<double> gradL;     // n
    SqpHessianList hessian;
    int32_t evalStamp = 1, hessStamp = 1;
    std::vector<double> xSaved, sSaved;
    int32_t ncolQP = 0, ncolElastic = 0;
};
