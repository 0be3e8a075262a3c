// The preprocessing driver: thirteen phases that turn the problem of the
// current System into the internal form of the numerical methods, in one
// integer and one double work area. A phase that runs out of room makes
// prep return; the caller enlarges the areas and calls again, and the
// phases already done are skipped.
//
// Also here: the phase bookkeeping, the work-size queries of the caller,
// the time and memory statistics tables, and the problem-kind
// classification.
#pragma once
#include <cstdint>

struct MemBlock;

// The counts, positions and array pointers that prep and its steps share,
// in one record; prep_scalar_table names them for the work store.
struct PrepScalars {
    int32_t nvar = 0, nfnc = 0, nvmax = 0, nfmax = 0, noncontinuous = 0, isobdm = 0;
    int32_t ipcnt = 0, npcnt = 0, istph = 1, idstph = 1, ist = 1, idst = 1;
    int32_t cleanFlag = 0, problemKind = 0, linearOnly = 0;
    // Arrays of phases 1 and 2 (positions in iw / dw).
    int32_t kvar = 0, vrnam = 0, bl = 0, bu = 0, itvar = 0, xini = 0, vorder = 0;
    int32_t kfun = 0, funam = 0, cl = 0, cu = 0, khess = 0, fvalues = 0, forder = 0;
    int32_t iwf = 1, dwf = 1;
    // Set by the structure analysis: columns, rows and the row kinds
    // (position in iw, entries 0..m); the semidefinite counts; the
    // nonzero pattern of the semidefinite blocks (position in iw).
    int32_t n = 0, m = 0, ihknd = 0, nblk = 0, xlen = 0, alen = 0, nnzero = 0, anzero = 0;
    // Element lists of phases 3 to 7 (positions in iw / dw). Working lists
    // in the solver numbering, the model-numbered ones kept for the
    // hand-back; the raw gradient and Hessian counts.
    int32_t nel = 0, ndropped = 0, lfirst = 0, lcol = 0, lnext = 0, lval = 0;
    int32_t nel0s = 0, ills = 0, jlls = 0, jplls = 0, alls = 0;
    int32_t neq = 0, qhead = 0, qpartner = 0, qfunc = 0, qnext = 0, qval = 0;
    int32_t neq0s = 0, j2qls = 0, j1qls = 0, iqls = 0, jpqls = 0, aqls = 0;
    int32_t neg = 0, ghead = 0, gcol = 0, gnext = 0, nanmx0 = 0;
    int32_t neh = 0, hhead = 0, hcol = 0, hnext = 0, nhnmx0 = 0;
    // Finite-difference areas: words used.
    int32_t niwf = 0, ndwf = 0;
    // Column of each variable after the structure analysis (position in
    // iw), negative for a removed variable.
    int32_t ipfc = 0;
    // Row and bound counts of the internal form, and the solver vectors'
    // lengths and positions (x, y, s, zl, zu, wl, wu, gi, df, aty).
    int32_t mi = 0, nlo = 0, nup = 0, mlo = 0, mup = 0;
    // Phase 9: the saved problem (xorg, forg, yorg), the working copies
    // and flags, the reduction store (nrln records, nerln elements) and the
    // added linear data (nadd terms).
    int32_t fixedFlags = 0, removedFlags = 0, kvarw = 0, xorg = 0, forg = 0, yorg = 0, blw = 0, buw = 0, fnl = 0;
    int32_t nrln = 0, nerln = 0, ihrln = 0, jrln = 0, irln = 0, njrln = 0, itrln = 0, arln = 0;
    int32_t nadd = 0, addRow = 0, addCol = 0, addVal = 0;
    // Phase 10: the internal form. Column and row counts by kind, the maps,
    // the bound vectors, the row and column kinds and the packed lists
    // (counts pnel, pneq pairs, pneqi coefficients, pneg, pneh).
    int32_t nl = 0, nu = 0, nlu = 0, nf = 0, me = 0, ml = 0, mu = 0, mlu = 0;
    int32_t iprc = 1, iprr = 1, ipfr = 1, ivtyp = 1, xl = 1, xu = 1, ge = 1, gl = 1, gu = 1;
    int32_t pnel = 0, pneq = 0, pneqi = 0, pneg = 0, pneh = 0, nhs = 0;  // nhs: Hessian storage
    int32_t il = 1, jl = 1, al = 1, j2q = 1, j1q = 1, ipq = 1, iq = 1, aq = 1, ig = 1, jg = 1, ag = 1;
    int32_t j2h = 1, j1h = 1, ah = 1;
    int32_t yh = 1, wh = 1, sh = 1, gsh = 1, shc = 1, whc = 1, wklm = 1, dwklm = 1, iwklm = 1;
    int32_t iarw0 = 1, jacl0 = 1, ihrw0 = 1, jhcl0 = 1, fnl0 = 1, anl0 = 1, hnl0 = 1;
    // Phase 11: the shift vectors and the scale factors.
    int32_t sfc = 1, sfr = 1, scvc = 1, scvr = 1;
    int32_t solLen[10] = {}, solPtr[10] = {};
    char title[40] = {};
};
extern PrepScalars prep_scalars;

struct PrepScalarRow {
    const char* name;
    int32_t* value;
};
// The shared scalars by name; *count receives the number of rows.
const PrepScalarRow* prep_scalar_table(int* count);

// The work areas of one call of prep, as the phase steps see them.
struct PrepAreas {
    int32_t* maxint;
    int32_t* iw;
    int32_t* maxdou;
    double* dw;
};

// One step per phase (index 1..13); each answers the step's code (0, 10, 20,
// 30 or another failure). Tests bind doubles; a phase whose step is not yet
// built answers 10.
using PrepStep = int (*)(PrepAreas& a);
struct PrepSteps {
    PrepStep phase[14] = {};
};
PrepSteps& prep_steps();
// The steps of this build.
void reset_prep_steps();

// The driver. The six tables receive the lengths and positions of the
// internal form's arrays (filled by the later phases); *iret the outcome:
// 0, 2, 5, 6 no variables, 7 no functions, 8 infeasible variable bounds,
// 123, 124, 10 any other failure (with the shortage in the memory state).
int prep(int32_t* intLengths, int32_t* intPointers, int32_t* dblLengths, int32_t* dblPointers, int32_t* solLengths,
         int32_t* solPointers, int32_t* maxint, int32_t* iw, int32_t* maxdou, double* dw, int32_t* iret);

// Phase bookkeeping.
// Whether the last preprocessing read an LP or a QP (linear rows, an
// objective at most quadratic): a crossover can follow its interior point.
bool prep_linear_or_quadratic();

int prep_enter();
int prep_phase_begin();
// 1 when the next phase is to be skipped.
int prep_phase_enter();
int prep_phase_end();
int prep_phase_reset();

// Queries of the caller between attempts.
int prep_memory_status(int32_t* status, int32_t* needInt, int32_t* needDbl);
int prep_highwater(int32_t* intHw, int32_t* dblHw);
int prep_highwater_reset();
int prep_initial_sizes(int32_t* intSize, int32_t* dblSize);
int prep_offsets_reset();

// Statistics tables (at most 40 names each).
constexpr int kStatNames = 40;
int stat_reset();
int stat_add_time(const char* name, const float* time, int name_length);
int stat_add_mem(const char* name, const int32_t* intWords, const int32_t* dblWords, int name_length);
// 1-based entry of the name (blank-padded comparison) in the table, or 0.
int stat_find_time(const char* name, int name_length);
int stat_find_mem(const char* name, int name_length);
int phase_name(const int32_t* code, char* name);
int phase_record_work(const int32_t* code, const int32_t* intWords, const int32_t* dblWords);
int phase_record_time(const int32_t* code, const float* time);
int print_profiles(const int32_t* unit);

// Problem kind from the row kinds 0..m: linear, quadratic, else nonlinear
// (the nonlinear flag for the simplex driver and branch-and-bound).
int classify_problem_kind(const int32_t* m, const int32_t* rowKind, int32_t* linear, int32_t* quadratic);

// The preprocessing's entries of the method table (the program's assembly
// binds them): reset, initial sizes, the run, memory status, high-water
// marks, the sizes kept, the work-store bindings of the preparation and
// calculation blocks, the calculation block's layout and the profiles.
void prep_entry_begin();
void prep_entry_initial_sizes(int* maxint, int* maxdou);
void prep_entry_run(MemBlock* b, int* err);
void prep_entry_memory_status(int* status, int* needInt, int* needDou);
void prep_entry_highwater(int* ints, int* dous);
void prep_entry_saved_sizes(int* ints, int* dous);
// A null block: the block is being freed, its names go.
void prep_entry_bind_work(MemBlock* b);
int prep_entry_layout_calc(int* maxint, int* maxdou);
void prep_entry_bind_calc(MemBlock* calc);
void prep_entry_profiles();
