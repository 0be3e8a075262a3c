// The last preparation phase of the interior-point methods: the Hx list (the
// constraint rows with a quadratic term in each column), the sizes of the
// Newton system and the complete sparsity pattern of its matrix, entered
// into the sparse symmetric solver element by element.
//
// Newton order ns = n + mi + m: columns 1..n, slacks n+1..n+mi, rows
// n+mi+1..n+mi+m; inequality k is row me+k.
#pragma once
#include <cstdint>

struct PrepAreas;

// The prepared problem as the structure entry reads it (1-based arrays as
// the internal form holds them: il and ig with m+2 row starts for rows
// 0..m, j2q and j2h with n+1 column starts).
struct NewtonProblem {
    int32_t n = 0, nl = 0, nu = 0, nlu = 0, me = 0, m = 0, mi = 0;
    const int32_t* il = nullptr;  // linear rows 0..m, columns jl (0: constant)
    const int32_t* jl = nullptr;
    int32_t neq = 0, neqi = 0;  // quadratic pairs and their terms
    const int32_t* j2q = nullptr;
    const int32_t* j1q = nullptr;
    const int32_t* ipq = nullptr;
    const int32_t* iq = nullptr;  // function of a term, 0 the objective
    int32_t neg = 0;
    const int32_t* ig = nullptr;
    const int32_t* jg = nullptr;
    int32_t iquas = 0, neh = 0;
    const int32_t* j2h = nullptr;
    const int32_t* j1h = nullptr;
    // Semidefinite blocks: the variables of block k's non-empty pairs are
    // sdpVars[sdpPtr[k]-1 .. sdpPtr[k+1]-2]; every pair of them is an
    // entry of the x block.
    int32_t sdpBlocks = 0;
    const int32_t* sdpPtr = nullptr;
    const int32_t* sdpVars = nullptr;
    // A model variable that the blocks refer to but the preprocessing took
    // out of the internal problem (0: none).
    int32_t sdpRemoved = 0;
};

// The Newton structure of the last inisol: sizes and the quadratic
// Jacobian pattern by column (positions in iw / dw of the prepared block).
struct NewtonSizes {
    int32_t ns = 0, nels = 0, negs = 0, nehx = 0;
    int64_t nelm = 0;
    // hxptr (n+1, starts of each column's entries), hxmap (m, scratch from
    // constraint row to entry), hxrow and hxcol (nehx, matrix position of
    // each entry), hxval (nehx doubles, scratch values).
    int32_t hxptr = 1, hxmap = 1, hxrow = 1, hxcol = 1, hxval = 1;
};
extern NewtonSizes newton_sizes;

// The Hx list: per column j, the constraint rows (sorted, once each) with
// a quadratic term in x(j). ptr[j-1]..ptr[j]-1 (1-based) index rows[].
// Answers nehx; more than cap entries: the Impossible lines, the list ends
// at cap and the answer is -1.
int32_t gnhxl(const NewtonProblem& p, int32_t cap, int32_t* ptr, int32_t* rows);
// Its size estimate: over all pairs, the constraint terms once for (j, j)
// and twice otherwise.
int64_t hx_estimate(const NewtonProblem& p);

// Displays of the Hx list and the Newton structure (output level 4).
void dishxl(int32_t n, const int32_t* ptr, const int32_t* rows);
void dismt0(const NewtonProblem& p, const NewtonSizes& z, const int32_t* ptr, const int32_t* rows);

// nelm of the structure, in 64 bits.
int64_t newton_entry_count(const NewtonProblem& p, int32_t nels, int32_t negs, int32_t nehx);

// The element entry stmat0 calls (DSPIJ); tests bind a recorder.
using StructureEntryFn = void (*)(int* row, int* col, int* kind, int* ierr);
void set_structure_entry(StructureEntryFn f);  // null: the sparse solver's again

// The sparse solver's entries that stmat0 calls: its settings (DSPPRM and
// GSPRM), its jobs (DSPSL) and its element entry (DSPIJ). The sparse solver
// binds them when the program starts.
struct NewtonSolverEntries {
    void (*settings)(const int* outputLevel, const int* dumpswitch, const int* solverType,
                     const int* orderingPackageType, const int* criteriaOfNonzeroInColumn, const double* beta,
                     const double* dgap, const int* denseRowNumMin, const double* denseRowRateMin,
                     const double* denseRowCommonRateMin, const int* itr_maxitr, const double* itr_eps,
                     const double* itr_epsm) = nullptr;
    int (*factorSettings)(const double* factorIni, const double* factorRes, const double* strIni,
                          const double* strRes, const double* stkIni, const double* stkRes, const double* naIni,
                          const double* nlstkIni, const double* nprmIni, const double* marginIni,
                          const double* marginRes, const double* u, const double* eps, const double* epsadd,
                          const int* cacheSize1, const int* cacheSize2, const double* alpha_r,
                          const int* scalingFlag, const double* epsscl) = nullptr;
    void (*job)(int* job, int* n, int* m, int* nelm, int* irow, int* jcol, double* a, int* icnst, double* b,
                double* x, int* ierr) = nullptr;
    StructureEntryFn element = nullptr;
};
NewtonSolverEntries& newton_solver_entries();

// Solver settings and the structure entry. isltyp: 0 gen, 1 pos, 2 plain,
// 3 lp, 4 chlp, 5 gs. hxptr / hxrow the Hx list; hxcolOut / hxrowOut
// receive each Hx entry's matrix position. Answers 0, 2 or 10.
int stmat0(int isltyp, int dumpswitch, const NewtonProblem& p, int64_t nelm, int32_t nehx, const int32_t* hxptr,
           const int32_t* hxrow, int32_t* hxrowOut, int32_t* hxcolOut);

// The phase step: sizes, arrays, structure. 0, 2 or 10.
int inisol(PrepAreas& a);
