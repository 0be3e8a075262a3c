// Bound tightening and removal of rows: activity bounds of a linear row, the
// singleton and forcing rules with the reduction store, the check of a
// constant row, the bound test, the marking kernel and the bound displays.
//
// Bound kinds of variables and rows: -1 objective (rows only), 0 fixed or
// equality, 1 lower only, 2 upper only, 3 both, 4 free. A row's lower limit
// (or right-hand side) is cl, its upper limit cu.
#pragma once
#include <cstdint>
#include <vector>

// The problem that the kernels read and change; arrays 1-based ([k - 1]).
struct FixProblem {
    int32_t nvar = 0;
    int32_t* kvar = nullptr;     // working bound kinds
    double* bl = nullptr;        // working bounds (a fixed variable's value in bl)
    double* bu = nullptr;
    double* x = nullptr;         // values
    const int32_t* fixed = nullptr;  // 1: already substituted, its value in x
    const int32_t* itvar = nullptr;  // types: 1 integer, 2 binary, else not integral (may be null)
    const double* vrnam = nullptr;   // 8-character names in doubles (may be null)

    int32_t nfnc = 0;
    const int32_t* kfun = nullptr;
    const double* cl = nullptr;
    const double* cu = nullptr;
    const double* funam = nullptr;
    int32_t* removed = nullptr;       // per function, 1 when removed
    const double* fconst = nullptr;   // per-function constants (may be null)

    // Linear list by function: first element, column (0: constant), next, value.
    const int32_t* lfirst = nullptr;
    const int32_t* lcol = nullptr;
    const int32_t* lnext = nullptr;
    const double* lval = nullptr;

    // Reduction store: next free record and element positions (from 1) and
    // the capacities of the record and element arrays.
    int32_t* irln = nullptr;
    int32_t* itrln = nullptr;
    int32_t* njrln = nullptr;
    int32_t* ihrln = nullptr;
    int32_t* jrln = nullptr;
    double* arln = nullptr;
    int32_t nrln = 1;
    int32_t nerln = 1;
    int32_t maxrln = 0;
    int32_t maxerln = 0;
};

// Activity bounds of a row. The non-fixed variables are listed first
// (index negated for a negative coefficient), the fixed ones after them.
struct RowActivity {
    double constant = 0.0;
    double lo = 0.0, hi = 0.0;
    bool lo_finite = false, hi_finite = false;
    int32_t nfree = 0;
    std::vector<int32_t> var;
    std::vector<double> coef;
    bool constant_row() const { return nfree == 0; }
};

// Activity bounds of row `row`; `pass_pos` is the row's position in the
// caller's pass (for the trace).
int stflu(FixProblem& fp, const int32_t& row, const int32_t& pass_pos, RowActivity& act);

// After stflu: the singleton rule (one listed variable) or the forcing rule;
// a removed row is recorded. changed := 1 when the problem changed.
int rwtbd(FixProblem& fp, const int32_t& row, const RowActivity& act, int32_t& changed, int32_t& ierr);

// The singleton rule for a * x_j within [d1, d2] of row `row`.
int rwtbd2(FixProblem& fp, const int32_t& row, const int32_t& j, const double& a, const double& d1,
           const double& d2, int32_t& changed, int32_t& ierr);

// The forcing rule; result 1 forced at the lower activity, 2 at the upper,
// 0 nothing removed, -1 infeasible.
int rwtbd1(FixProblem& fp, const int32_t& row, const RowActivity& act, int32_t& result);

// A constant row with value c, tolerance t: removed when satisfied; a
// violated row is reported, status := 15, and removed.
int rmvef(FixProblem& fp, const double& t, const int32_t& row, const double& c, int32_t& status);

// violation := 1 when x breaks its bounds of kind kbnd by more than epsil0.
int inbd(const int32_t& kbnd, const double& lower, const double& upper, const double& x, int32_t& violation,
         int32_t& ierr);

// flag[k - 1] := 1 for every position k (1..count) whose item (item[k - 1] >
// 0) has kind 4; the others keep their flags.
int mark_free_singleton_functions(const int32_t& count, const int32_t* item, const int32_t* kind,
                                  int32_t* flag);

// Tables of variable and function bounds (trace level 3 or more, report unit).
int disvr(const FixProblem& fp);
int disfu(const FixProblem& fp);
// The bounds of variable j after a rewrite, on both units.
int disvr1(const FixProblem& fp, const int32_t& j);

int swap_double(double& a, double& b);
