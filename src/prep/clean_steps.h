// The steps of the cleaning with the switch on: constant nonlinear parts
// (stlinf), unused and immovable variables (rmexv), fixing by single-variable
// rows (gnfix), the added linear data of the substitution (gnlin), the
// renumbering of the variables and the rewrites of the element lists.
//
// Numbering: the element lists are kept in the working numbering of the
// variable and function orders (vorder, forder: model number -> working
// number); bounds, kinds, flags and names in the model numbering. The
// fixing works in the model numbering on a copy of the linear list's heads
// and columns; its reduction records name model functions and variables.
// The added linear data are in the working numbering.
#pragma once
#include <cstdint>
#include <vector>

#include "prep/bound_kernels.h"

// y(i) := x(i) for i = 1..n.
int dvcopy(const int32_t* n, const double* x, double* y);

// Element lists in the working numbering; arrays as pointers to entry 1.
// A list with no entries may have null arrays.
struct CleanLists {
    int32_t nvar = 0, nfnc = 0;
    int32_t nel = 0;  // linear: head per function; column (0: constant), next, value
    int32_t* lfirst = nullptr;
    int32_t* lcol = nullptr;
    int32_t* lnext = nullptr;
    double* lval = nullptr;
    int32_t neq = 0;  // quadratic: head per variable; partner, function, next, value
    int32_t* qhead = nullptr;
    int32_t* qpartner = nullptr;
    int32_t* qfunc = nullptr;
    int32_t* qnext = nullptr;
    double* qval = nullptr;
    int32_t neg = 0;  // gradient: head per function; variable, next
    int32_t* ghead = nullptr;
    int32_t* gcol = nullptr;
    int32_t* gnext = nullptr;
    int32_t neh = 0;  // Hessian: head per variable; partner, next
    int32_t* hhead = nullptr;
    int32_t* hcol = nullptr;
    int32_t* hnext = nullptr;
    const int32_t* vorder = nullptr;  // model -> working
    const int32_t* forder = nullptr;
    const int32_t* vinv = nullptr;    // working -> model
    const int32_t* finv = nullptr;
};

// What the fixing reads and changes. fp holds the model-numbered working
// copies (kvar, bl, bu, x = xorg, fixed flags, function bounds, removed
// flags, reduction store); its linear list is the model-numbered view that
// clean_bind_linear builds.
struct CleanState {
    FixProblem fp;
    CleanLists* lists = nullptr;
    int32_t* fixedFlags = nullptr;  // fp.fixed, writable
    int32_t* singleVar = nullptr;   // per function: its one unfixed variable, else 0
    int32_t* marks = nullptr;       // variables 0..nvar
    int32_t* candidate = nullptr;   // per function: treated as linear
    std::vector<char> linearRow;    // per function: linear, semidefinite variables or not
    double* fconst = nullptr;       // per function: constants of stlinf
    const double* fnl = nullptr;    // per function: nonlinear-part values
    double tolerance = 0.0;         // feasibility tolerance of a constant row
    int32_t changed = 0;
    std::vector<int32_t> lfirstModel, lcolModel;
};

// The model-numbered view of the linear list for the fixing.
void clean_bind_linear(CleanState& c);

int stlinf(CleanState& c);
// ierr 10 on inconsistent bounds.
int rmexv(CleanState& c, int32_t& ierr);
// ierr 30 on an infeasible row (the pass loop ends at once).
int gnfix(CleanState& c, int32_t& ierr);
// Flags every listed variable (|list[k]|) whose kind is 0 and that is not yet
// flagged; its value into x. Sets c.changed when one is flagged.
int report_fixed_variables(CleanState& c, const int32_t& count, const int32_t* list);

// Added linear data in the working numbering: count, and with mode 1 the
// rows, columns (0: constant) and values, at most room of them.
int gnlin_terms(const CleanLists& l, const int32_t* fixedModel, const double* xModel, const int32_t& mode,
                const int32_t& room, int32_t* arow, int32_t* acol, double* aval, int32_t& count, int32_t& ierr);

// newFixed[order[i] - 1] := fixed[i].
int permute_by_order(const int32_t& n, const int32_t* order, int32_t* fixed, int32_t* work);
// Columns of the linear list and of the added terms through map (old
// working number -> new number; 0 stays 0).
int renumber_linear_columns(CleanLists& l, const int32_t* map, const int32_t& nadd, int32_t* acol);
// The list rewrites through map; code 10 (after "Impossible.") when the
// count of entries written differs from the count before.
int gnqlst(CleanLists& l, const int32_t* map, int32_t& ierr);
int rpglst(CleanLists& l, const int32_t* map, int32_t& ierr);
int rphlst(CleanLists& l, const int32_t* map, int32_t& ierr);

// Displays on the report unit at their levels.
int disln1(const CleanLists& l, const double* funam, const double* vrnam);
int disln(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head, const int32_t* col,
          const int32_t* next, const double* val);
int disqd(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head,
          const int32_t* partner, const int32_t* next, const int32_t* func, const double* val);
int disgd(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head, const int32_t* col,
          const int32_t* next);
int dishs(const int32_t& nvar, const int32_t& nfnc, const int32_t& count, const int32_t* head,
          const int32_t* partner, const int32_t* next);
int disaln(const int32_t& count, const int32_t* arow, const int32_t* acol, const double* aval);
