// Multifrontal L·D·Lᵀ factorisation of the gs solver (nfles mode) with
// threshold pivoting, 1×1 and 2×2 pivots and delayed columns, and its solve.
//
// Arrays are 1-based ([1] first). The supernodal structure comes from the
// symbolic step (gs_symbolic.h) after nscmpr: the rows of supernode k are
// jrln[irln[k] .. irln[k+1]-1], its own columns first. Positions into the
// factor, the matrix values, the dense stack and the structure are 64-bit.
#pragma once

#include <cstdint>

// Counters of modified diagonals (gs_solver.cpp); dgfp97 increments them.
void GsCountDiagonalAdd();
void GsCountConstraintAdd();

// Services the kernels call that live in other parts of the program. Each
// is optional; tests put recording doubles here.
struct GsNumericSeams {
    // Elapsed time statistics under a name.
    void (*stat_add_time)(const char* name, double seconds) = nullptr;
    // Adds the matrix store's dense block into the supernodal values.
    void (*add_dense_block)(int ns, const int* nschd, const int64_t* irln, const int* jrln,
                            const int* perm, double* values) = nullptr;
};
GsNumericSeams& gs_numeric_seams();

// Element iterator of the matrix store: answers 0 at the end, 1 for an
// element to enter (i, j unpermuted, value), other values are errors.
class GsElementSource {
public:
    virtual ~GsElementSource() = default;
    virtual int next(int& i, int& j, double& value, int64_t& pos) = 0;
};

// Position of each column's diagonal in the values (running over the
// supernodes' packed columns) and the supernode of each column.
void nsPointers(int ns, int64_t lenns, const int* nschd, const int64_t* irln, const int* jrln,
                int64_t* ipvt, int* indx);
void nsClearValues(int64_t lencol, double* values);
// Adds value at (i, j) (unpermuted) into values; ir = 10 when the entry is
// outside the structure.
void nsAddElem(int i, int j, double value, const int* invp, const int* indx,
               const int64_t* ipvt, const int* nschd, const int64_t* irln, const int* jrln,
               double* values, int& ir);
// Largest update matrix m(m+1)/2 over the supernodes.
void nsMaxUpdate(int ns, int64_t lenns, int64_t lencol, const int* nschd, const int64_t* irln,
                 const int* jrln, int64_t& margin0);

// Enters the matrix into values, adds rstab on the diagonal when epsadd > 0
// and scales when scalingFlag is set (dsc by unpermuted index).
void stmigs(int n, int ns, int64_t lenns, int64_t lencol, double epsadd, const double* rstab,
            int scalingFlag, double epsscl, double* dsc, const int* nschd, const int* perm,
            const int* invp, const int64_t* irln, const int* jrln, double* values,
            const int* indx, const int64_t* ipvt, GsElementSource& source, int& ir);

// Symmetric interchange of positions i < j of a packed front.
void frontSwap(int nfront, int i, int j, const int64_t* ifa, double* front);

// Everything nfgs97 reads and writes. Capacities are set by the caller; the
// routine allocates nothing.
struct NflesData {
    // Symbolic inputs.
    int n = 0, ns = 0;
    int64_t lencol = 0, lenns = 0;
    int* parnt = nullptr;            // [n+1], last column -> first column of parent supernode
    int brotherFlag = 0;
    const int* ibrth = nullptr;      // [n]
    const int64_t* irln = nullptr;   // [ns+1]
    const int* jrln = nullptr;       // [lenns]
    const int* nschd = nullptr;      // [ns+1]
    const int64_t* nshd = nullptr;   // [ns+1]
    const int* nsnum = nullptr;      // [mxns], relative positions
    const int* nsasm = nullptr;      // [ns]
    int* nstk = nullptr;             // [mxnsp]
    int64_t* ndstk = nullptr;        // [mxnsp+1]
    int* nfstk = nullptr;            // [mxnsp]
    // Settings.
    double u = 0.01, eps = 1e-15, epsadd = 1e-8;
    int printFlag = 0;
    double* rstab = nullptr;         // [n], by ordered index
    // When the values are scaled: the factors (by unpermuted index) and the
    // order (ordered -> unpermuted), so that the near-zero column test and
    // its shift work in the matrix's own units.
    const double* dsc = nullptr;     // [n]
    const int* perm = nullptr;       // [n]
    // Factor and matrix share apl: the factor from apl[1] up to facCap, the
    // matrix values at apl[offset+1 .. offset+lencol].
    double* apl = nullptr;
    int64_t facCap = 0, offset = 0;
    int* jplnm = nullptr;            // factor structure
    int64_t strCap = 0;
    double* dstk = nullptr;          // dense update stack
    int64_t dstkCap = 0;
    int mxna = 0;                    // front size capacity
    int* ifind = nullptr;            // [mxna]
    int64_t* ifa = nullptr;          // [mxna+1]
    double* wt1 = nullptr;           // [mxna]
    double* wt2 = nullptr;           // [mxna]
    int mxnls = 0;                   // delayed-index stack capacity
    int* jfstk = nullptr;            // [mxnls]
    int mxnpm = 0;                   // interchange list capacity
    int* ipm1 = nullptr;             // [mxnpm]
    int* ipm2 = nullptr;             // [mxnpm]
    // Per column.
    int64_t* ipvt = nullptr;         // [n]; pivot permutation on return
    int* indx = nullptr;             // [n]
    int* narem = nullptr;            // [n+1]
    int* ipknd = nullptr;            // [n]
    int* iford = nullptr;            // [n]
    // Per recorded supernode.
    int64_t* iplhd = nullptr;        // [ns+1]
    int* infct = nullptr;            // [ns]
    int* ipmhd = nullptr;            // [ns+1]
    int* ipmlj = nullptr;            // [ns]
    int* remap = nullptr;            // [n], scratch of nsRemap and nsToPivotOrder
};

struct NflesResult {
    int N = 0;                 // supernodes that eliminated a pivot
    int64_t nonzL = 0;         // factor length p-1
    int64_t nonzLstr = 0;      // structure length
    int64_t needed = 0;        // with codes 11..17: the size the area needs
    int failCol = 0;           // with code 30: an ordered index left uneliminated
    int twoByTwo = 0;          // number of 2×2 pivots
    int64_t dstkPeak = 0;      // largest stack position used
    int64_t frontEnd = 0;      // largest factor position a front reached
    int frontPeak = 0;         // largest front order
    int nlsPeak = 0;           // largest delayed-index stack top
    int npmPeak = 0;           // interchanges recorded
};

// Partial factorisation of one front (at d.ifa, row names at
// d.jplnm[ipl..]): npiv pivots from the nfs fully summed columns; npm counts
// the interchanges, kpiv the pivots so far. Answers 0, or 20 when the
// interchange list is full.
int dgfp97(NflesData& d, int nfront, int nfs, int64_t ipl, int& npm, int& kpiv, int& npiv,
           int& twoByTwo);

// Rewrites the row lists of the earlier supernodes through the interchanges
// of the later ones.
void nsRemap(NflesData& d, int N);
// Renumbers jplnm into pivot order through the inverse of iford.
void nsToPivotOrder(NflesData& d, int N);

// The numeric factorisation. Answers 0; 11..17 for a work area too small
// (res.needed), 30 when a root front cannot eliminate all its columns.
int nfgs97(NflesData& d, NflesResult& res);

// x (pivot order) := A⁻¹x with the factor of nfgs97; posdiag is scratch [n].
void nflesSolve(int N, const int* infct, int n, const int64_t* iplhd, const int* jplnm,
                const double* apl, const int* ipknd, double* x, int64_t* posdiag);
