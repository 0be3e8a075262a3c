// The calculation phase of the numerical methods: the dispatcher mncal
// chooses the engine from the method code and the problem class, runs the
// simplex and branch-and-bound driver (alone, or as crossover after the
// interior-point method), measures the residuals of its point and checks
// the integrality of the solution.
#pragma once
#include <cstdint>

struct MemBlock;
struct MethodEntries;

// What the decision table does for a method code and problem class.
enum class MncalAction {
    Lsqp,            // line-search SQP, then return
    Tsqp,            // trust-region SQP, then return
    Simplex,         // crossover off, simplex branch
    SimplexOnQp,     // crossover off, error 34
    SimplexOnNlp,    // crossover off, error 9
    HigherNotLinear, // error 12, no integrality check
    InteriorPoint,   // interior-point branch
};
MncalAction mncal_decision(int method, int linear, int quadratic);

// eps < 0 takes the default of the problem class; 0 or more (or NaN) stays.
double mncal_default_eps(double eps, int linear, int quadratic, double epslp, double epsqp, double epsNlp);

// The branch-and-bound settings in the objective's internal space: addcut
// scaled by |scvr(1)| unless 0, cutoff shifted and scaled unless above 1e49.
void mncal_objective_space(double* addcut, double* cutoff, double scvr1, double sfr1);

// The calculation phase on the two work blocks' arrays (1-based views in
// the work store). *ier := 0 or the internal code of the phase.
int mncal(int32_t* maxint, int32_t* iw, int32_t* maxdou, double* dw, int32_t* cmaxint, int32_t* ciw,
          int32_t* cmaxdou, double* cdw, int32_t* ier);

// Job 0: an interior-point iterate for the simplex driver; job 1: the
// residual measures vg, vl, ve of the simplex point. Arguments by pointer in
// the dispatcher's order; any other job ends the run with status 1.
struct Smmc10Views {
    int32_t n = 0, nl = 0, nu = 0, nlu = 0, nf = 0, nlo = 0, nup = 0;
    int32_t m = 0, me = 0, ml = 0, mu = 0, mlu = 0, mlo = 0, mup = 0, mi = 0;
    // Preparation block: bounds, point, multipliers, evaluations, scales.
    double *xl = nullptr, *xu = nullptr, *ge = nullptr, *gl = nullptr, *gu = nullptr;
    double *x = nullptr, *s = nullptr, *y = nullptr, *zl = nullptr, *zu = nullptr, *wl = nullptr, *wu = nullptr;
    double *aty = nullptr, *df = nullptr, *gi = nullptr, *scvr = nullptr, *sfr = nullptr;
    // Calculation block: index lists, gaps, residuals, bound weights.
    int32_t *ixl = nullptr, *ixu = nullptr, *isl = nullptr, *isu = nullptr;
    double *dgxl = nullptr, *dgxu = nullptr, *dgsl = nullptr, *dgsu = nullptr;
    double *rcx = nullptr, *rcs = nullptr, *rlx = nullptr, *rls = nullptr, *re = nullptr;
    double *xwrk = nullptr, *erh = nullptr, *scmu = nullptr;
    // Results: rcxnm, rcsnm, rlxnm, rlsnm, renm, dobj, pmod; f; vg, vl, ve.
    double results[7] = {};
    double* f = nullptr;
    double *vg = nullptr, *vl = nullptr, *ve = nullptr;
    int32_t* maxint = nullptr;
    int32_t* maxdou = nullptr;
    int32_t* iw = nullptr;
    double* dw = nullptr;
};
int smmc10(const int32_t* job, Smmc10Views& v, int32_t* ier);

// Crossover indicators of one bound class family (variables or inequality
// rows): -1 at the lower bound, +1 at the upper, 0 between; the duals go
// to dualOut. Arrays 1-based as pointers to entry 1. A bound is taken as
// active when its dual moves less, relative to its size, than its gap; the
// guards keep a zero gap or dual apart and are given in the units of the
// gaps and of the duals (kCrossoverGuard in the sizes the crossover's
// simplex works in).
constexpr double kCrossoverGuard = 1e-10;
int crossover_indicators(const int32_t* total, const int32_t* nl, const int32_t* nu, const int32_t* nlu,
                         const int32_t* nf, const int32_t* nlo, const int32_t* nup, const double* gapLo,
                         const double* gapUp, const double* zLo, const double* zUp, const double* step,
                         const double* stepLo, const double* stepUp, int32_t* indicator, double* dualOut,
                         double primalGuard = kCrossoverGuard, double dualGuard = kCrossoverGuard);

// Internal variables whose type ivtyp is not 0.
int count_integer_variables(const int32_t* n, const int32_t* ivtyp, int32_t* count);

// Rounds integral values of x in place; *flag := 0 when one is not integral.
// *ier := 10 when an attribute query failed.
int check_integrality(const int32_t* n, double* x, const int32_t* ivtyp, int32_t* flag, int32_t* ier);

// Attributes of a variable: indexKind non-zero: internal index (1..n),
// mapped through iprc; 0: model index (1..nvar). *ier := 10 for an index
// out of range.
int varatt(const int32_t* indexKind, const int32_t* index, int32_t* count, double* limit1, double* limit2,
           double* number, int32_t* threshold, int32_t* ier);

// Masks division by zero and overflow around the simplex driver when the
// solve runs with floating-point traps; restore clears and unmasks again.
void mask_fp_traps();
void restore_fp_traps();

// Binds the calculation phase in the method table and the core's final
// figures in the solve hooks.
void mncal_set_method_entries(MethodEntries& e);
