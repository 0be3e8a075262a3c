// The gs solver: one module state over the symbolic analysis, the
// multifrontal threshold factor (nfles mode) and its solve, driven by the
// dsls jobs of the partitioned solver. Traces go to standard output under
// dspsi_output_level. Internal impossibilities end the run with status 1.
//
// Argument arrays of the operations are 0-based pointers whose values are
// 1-based indices (perm: symbolic position -> unpermuted row, invp the
// inverse). Arrays kept in GsState are 1-based ([0] unused) as the kernels
// read them.
#pragma once

#include <cstdint>

#include "sparse/gs_p1.h"

// Magnitude of the row-kind marks of rstab.
constexpr double kGsRowMark = 1.0e-50;

struct GsParams {
    double factorIni = 1.05, factorRes = 1.5;
    double strIni = 1.05, strRes = 1.2;
    double stkIni = 1.05, stkRes = 1.5;
    double naIni = 1.3, nlstkIni = 0.1, nprmIni = 0.2;
    double marginIni = 1.05, marginRes = 1.3;
    double u = 0.01, eps = 1.0e-15, epsadd = 1.0e-8;
    int cacheSize1 = 8000, cacheSize2 = 8000;
    double alpha_r = 0.2;
    int scalingFlag = 1;
    double epsscl = 1.0e-8;
};

struct GsState {
    GsParams prm;

    // Sizes of the analysis.
    int n = 0;
    int nprimal = 0;
    int npart = 0;
    int* partition = nullptr;  // [npart+1], 0-based symbolic positions
    int64_t Lnnz = 0, Lstr = 0;
    int ns = 0;
    int64_t mxdst = 0, mxfa = 0;
    int namax = 0, mxnsp = 0;
    int64_t mxns = 0;
    int brotherFound = 0;
    double opFact = 0.0, opSolve = 0.0;

    // Allocated sizes of the nfles areas (0 = not yet sized) and peaks.
    int64_t mxfact = 0, mxstr = 0, mxdstk = 0;
    int MXNA = 0, MXNLS = 0, MXNPM = 0;
    int64_t peakFact = 0, peakStr = 0, peakStk = 0, peakMargin = 0;
    int peakNa = 0, peakNls = 0, peakNpm = 0;
    int64_t margin0 = 0, marginStart = 0, marginStartMax = 0;

    int factStatus = 0;   // 0 none, 1 nfles factor, 2 p1 mode, 3 nfles data only
    int factorValid = 0;  // set by a successful GsFact, cleared by a clear or a failure
    int noP1Switch = 0;
    int N = 0;
    int aSetOnce = 0;
    int factSerialNum = 0;
    const int* invp = nullptr;  // the analysis' invp (0-based pointer, 1-based values)
    int failingRow = 0;
    long long diagAddCount = 0, cnsAddCount = 0;
    int nNonlCns = 0;
    int* nonlCns = nullptr;  // 0-based symbolic positions
    int linearFlag = 1;
    int addDgCrit = 5;
    double factTimeTotal = 0, setElemTimeTotal = 0, scaleTimeTotal = 0, solveTimeTotal = 0,
           dspsi_solveTimeTotal = 0;

    // Analysis.
    int* parnt = nullptr;
    int64_t* irln = nullptr;
    int* jrln = nullptr;
    int* nschd = nullptr;
    int64_t* nshd = nullptr;
    int* nsnum = nullptr;
    int* nsasm = nullptr;
    int* nstk = nullptr;
    int64_t* ndstk = nullptr;
    int* ibrth = nullptr;
    int* indx = nullptr;
    double* rstab = nullptr;
    double* rstabSave = nullptr;
    double* dsc = nullptr;

    // nfles mode.
    int* ifind = nullptr;
    int64_t* ifa = nullptr;
    int* iford = nullptr;
    int* nfstk = nullptr;
    int* jfstk = nullptr;
    int* narem = nullptr;
    int* ipmhd = nullptr;
    int* ipmlj = nullptr;
    int* ipm1 = nullptr;
    int* ipm2 = nullptr;
    int64_t* ipvt = nullptr;
    int64_t* iplhd = nullptr;
    int* infct = nullptr;
    int* ipknd = nullptr;
    int* jplnm = nullptr;
    double* apl = nullptr;
    double* wt1 = nullptr;
    double* wt2 = nullptr;
    double* dstk = nullptr;
    int* remap = nullptr;        // kernel scratch [n+1]
    int64_t* solvePos = nullptr; // solve scratch [n+1]
    int nflesN = 0;              // supernodes of the last nfles factor
    int twoByTwo = 0;            // 2x2 pivots of the last nfles factor

    // p1 mode.
    P1Data p1data;
    P1Data* p1 = nullptr;        // the data the pivot routines read
    int* p1npiv = nullptr;       // pivot columns per frontal
    int iLUisJrln = 0;           // iLU is the analysis' jrln, 0-based in place
    double p1Tolerance = 0.0, p1Eps = 0.0;
};

GsState& gs_state();

// Parameters; a null pointer leaves the value. Result 0.
int GSPRM(const double* factorIni, const double* factorRes, const double* strIni,
          const double* strRes, const double* stkIni, const double* stkRes, const double* naIni,
          const double* nlstkIni, const double* nprmIni, const double* marginIni,
          const double* marginRes, const double* u, const double* eps, const double* epsadd,
          const int* cacheSize1, const int* cacheSize2, const double* alpha_r,
          const int* scalingFlag, const double* epsscl);
void gsmlu_(double* get, const double* set);

void GsSetPrimalDim(const int* k);
void GsDiagonalModified(int* flag);
void gs_restore_diagonal();
void GsCountDiagonalAdd();
void GsCountConstraintAdd();
void GsAddDspsiSolveTime(double t);

// Analysis (job dsls0). colStart[0..n] and rowIndex[0..nnz-1] hold the
// symmetric pattern (1-based values, diagonal included); perm and invp are
// composed with the postorder in place. partition[0..npart]: first symbolic
// position (0-based) of each part, partition[npart] = n. Result 0 or 2.
int GsSymfac(int mode, int n, int64_t nnz, int nprimal, const int64_t* colStart,
             const int* rowIndex, int* perm, int* invp, int npart, const int* partition);
// Result 0, 2, 20, 30 or 99.
int GsFact(int n, const int* perm, const int* invp, int* ndrnk, int* idrnk);
// b := A⁻¹ b. Result 0, or 99 when no valid factor exists.
int GsSolve(int n, const int* perm, const int* invp, int ndrnk, const int* idrnk, double* b);
int GsFree();
// isNonlinear[0]: the objective's flag; isNonlinear[1..m] the rows'.
// rowMap is read 0-based at offset + i. Result 0 or 2.
int GsSetNonlCns(int offset, int m, const int* isNonlinear, int base, const int* rowMap,
                 const int* invp);
int GsGetDoubleWork(int64_t amount, double** pointer);
int GsClearMatrix(int n, const int* perm);
int GsSetElem(int i, int j, double value, int n, const int* invp);

// Pieces the operations run; callable on their own for tests.
int nextStatus();
int buildNflesData(int n);
void GsPassRegularisation();
// Adds the partitioned store's dense block into the nfles value region.
void GsAddDenseBlockNfles(int ns, const int* nschd, const int64_t* irln, const int* jrln,
                          const int* perm, double* values);
// The same into the p1 blocks PB and L (zeros skipped).
void GsAddDenseBlockP1(const P1Data& p);

// p1 mode: data from the analysis or from an nfles factor, the
// factorisation step and the release after a failure.
int buildP1Data(int n, const int* perm);
int nflesToP1(int n, const int* perm);
int p1Fact(int n, const int* invp, int* err, int* ndrnk, int* idrnk);
int freeP1Work();
// Pivot tests of the p1 factorisation; k is the 0-based factor position.
// 0 accepted (possibly shifted), 1 refused.
int p1RDH(int k, double pivPlus, double pivMinus, double* D, double* Dinv);
int p1RDH2(int k, double d11, double d21, double d22, double max1, double min1, double max2,
           double min2, double* inv11, double* inv21, double* inv22);

// What the gs solver reads of the partitioned solver and the iterative
// solve; the partitioned solver binds them, tests bind doubles.
struct GsDspsiHooks {
    // Next element of the stream: ierr 1 element (i, j, a), 2 value a for
    // stored position pos, 0 end of stream.
    void (*emiaij)(int* i, int* j, double* a, int64_t* pos, int* ierr) = nullptr;
    void (*emiset)(int64_t value) = nullptr;
    void (*setEmiOpt)(const int* request, int* ierr) = nullptr;
    int (*hasAsdDense)() = nullptr;
    double (*getAsdDense)(int i, int j) = nullptr;
    int (*itrInitialized)() = nullptr;
    void (*itrClearDiag)() = nullptr;
    void (*itrSetDiag)(int k, double value) = nullptr;
};
GsDspsiHooks& gs_dspsi_hooks();

// Test hook: the k-th following allocation of the gs solver fails (-1 none).
void gs_fail_allocation_at(int k);
// Frees everything and puts the module state back to its start values
// (parameters included).
void gs_reset_for_tests();
