// The supernodal p1 factor of the gs solver: frontals (groups of
// consecutive pivot columns with a dense pivot block PB and a dense block of
// rows below it, L), amalgamation and partitions, the layout of every work
// area, element entry, scaling, the numeric L·D·Lᵀ with fixed 1×1 and 2×2
// pivot sizes (dense updates through cblas_dsyrk) and the solve.
//
// All arrays are 0-based. Factor positions are 0-based; unpermuted indices
// are 1-based where said. Block starts and sizes are 64-bit.
#pragma once

#include <cstdint>

// Sizes the layout finds; the builder allocates the work areas from them.
struct P1Sizes {
    int64_t leniLU = 0, lenPB = 0, lenLU = 0;
    int nKMax = 0, nPBMax = 0, nPMax = 0, nPNot1 = 0;
    int64_t lenPBinvMax = 0;
    int nJLocMax = 0;
    int64_t lenPBUPDMax = 0, lenLUUPDMax = 0, lenUpdWkMax = 0, lensLUMax = 0;
    int intStackMax = 0;
};

// The p1 data: structure, blocks and scratch. The third block array U and
// intStack, ULUPD, JPBind, JLUsize, JLUind are carried but never created.
struct P1Data {
    int n = 0, N = 0;
    int* ip1pm = nullptr;       // [n] factor position of each unpermuted index - 1
    int* ip1iv = nullptr;       // [n] unpermuted index (1-based) of each position
    int64_t* iLUhd = nullptr;   // [N+1]
    int* iLU = nullptr;         // row lists: own pivots first, ascending
    int* pivSize = nullptr;     // [n] 1; 2 and -2 for a 2×2 pivot
    int* bhd = nullptr;         // [N+1]
    int* supnum = nullptr;      // [n]
    int* bhdPartition = nullptr;// [n] panel widths
    int* genFrontal = nullptr;  // [N]
    int64_t* topPB = nullptr;   // [N]
    int64_t* topLU = nullptr;   // [N]
    double* PB = nullptr;
    double* L = nullptr;
    double* U = nullptr;
    P1Sizes sz;
    int64_t lenBFront = 0;
    int64_t sizePBUPD = 0;      // max(lenPBUPDMax, n)
    int* intStack = nullptr;
    int* jlhd = nullptr;        // [nKMax+1]
    int* KtoJ = nullptr;        // [nKMax]
    int64_t* runOff = nullptr;  // [2·(nKMax+1)] scratch offsets of a frontal's runs
    int* JPBind = nullptr;
    int* JLUsize = nullptr;
    int* JLUind = nullptr;
    double* PBinv = nullptr;    // [lenPBinvMax]
    double* PBUPD = nullptr;    // [sizePBUPD]
    double* LUPD = nullptr;     // [lenLUUPDMax]
    double* ULUPD = nullptr;
    double* updWk = nullptr;    // [lenUpdWkMax]
    double* sL = nullptr;       // [lensLUMax]
    double* BFront = nullptr;   // [lenBFront]
    int* BFCol = nullptr;       // [N]
    int* BFPos = nullptr;       // [n]
    double* diagP = nullptr;    // [n]
    double* diagM = nullptr;    // [n]
};

// Thresholds of the kernels.
constexpr int kP1PanelWidth = 50;
constexpr int kP1DensePB = 15;
constexpr int kP1DenseL = 100;


// ----------------------------------------------------------- partitions
// Frontal sizes npiv -> bhd (running sums, bhd[N] = n) and supnum.
void p1BhdFromSizes(int N, const int* npiv, int* bhd, int* supnum);
void amalgSupNode(int nparts, int* partition, int N, int* bhd, int* supnum, int* npiv,
                  int64_t* iLUhd, int* iLU, int& newN);
void genPartition(int N, int n, const int* bhd, const int* supnum, int nparts, int* partition,
                  const int64_t* iLUhd, int* iLU);
void genBrotherFrontal(int nparts, const int* partition, int N, const int* bhd,
                       const int* supnum, const int* npiv, const int64_t* iLUhd, const int* iLU,
                       int* genFrontal, int64_t& lenBFront);

// --------------------------------------------------------------- layout
void p1Perm(int verbose, int n, const int* perm, int* ip1pm, int* ip1iv);
void p1PermPiv(int verbose, int n, const int* perm, const int64_t* ipvt, const int* iford,
               int* ip1pm, int* ip1iv);
// Fills bhd, supnum, topPB, topLU, bhdPartition, pivSize's -2 marks and
// the sizes. npiv: pivot columns per frontal.
void p1Layout(int verbose, int n, int N, int64_t lenBFront, const int* npiv, const int64_t* iLUhd,
              int* iLU, int* pivSize, int* bhd, int* bhdPartition, int* supnum,
              const int* genFrontal, int64_t* topPB, int64_t* topLU, P1Sizes& sz);
// The same with every pivot 1×1.
void p1LayoutNoPiv(int verbose, int n, int N, const int* npiv, int64_t lenBFront,
                   const int64_t* iLUhd, int* iLU, int* pivSize, int* bhd, int* bhdPartition,
                   int* supnum, const int* genFrontal, int64_t* topPB, int64_t* topLU,
                   P1Sizes& sz);
// Runs of one frontal's update rows (rows[nPB..nRows-1]) by target frontal.
void p1Targets(int nPB, int nRows, const int* rows, const int* supnum, int& nJ, int* jlhd,
               int64_t& lenPBUPD, int64_t& lenLUUPD);
void p1Panels(int budget, int N, const int* bhd, int* bhdPartition, const int64_t* iLUhd,
              const int* pivSize);
void p1SetCache2(int cacheSize2);
void p1SetBlock50();
int p1BlockWidth();
int p1Cache2Width(int m);

// ---------------------------------------------------------------- entry
// Adds value at (row, col) (unpermuted, 1-based). 0, or 10 outside the
// structure; pos: an L position, or a PB position plus lenLU.
int p1AddElem(int row, int col, double value, const P1Data& p, int64_t& pos);
// Fills PB and L: the dense block, the diagonal additions (diagAdd by
// symbolic position, 1-based through invp, may be null) and the stream.
// mode 1: stored positions are used for stream values given by position.
void p1SetA(int mode, const int* invp, const double* diagAdd, P1Data& p);
void p1Clear(int64_t lenPB, int64_t lenLU, double* PB, double* L);
// Symmetric scaling; dsc[1..n] by unpermuted index.
void p1ScaleA(double epsscl, const P1Data& p, double* dsc);
// Writes the data into `path`; false when the file cannot be written.
bool p1Dump(const char* path, const P1Data& p);

// --------------------------------------------------------------- factor
// Factorises frontals [K0, K1). 0, or 1 / 2 when a 1×1 / 2×2 pivot was
// refused by the gs solver's p1RDH / p1RDH2.
int p1NumFact(int K0, int K1, P1Data& p);

// y[0..m-1] -= A[:, 0..k-1]·x.
void colUpdate(int m, int k, const double* A, int64_t lda, const double* x, double* y);
// y[c] -= A[0..m-1, c]ᵀ·x for each of k columns.
void dotUpdate(int m, int k, const double* A, int64_t lda, const double* x, double* y);
// x > 0: minus[i] -= x; x < 0: plus[i] -= x; 0 and NaN nothing.
void splitSign(int i, double x, double* plus, double* minus);

// C := (β·C) - L21·D·L21ᵀ on the lower triangle, C (nL×nL, ldc). D is read
// from the pivot block pb (ld ldpb) with the pivot sizes piv (local);
// rows[0..nL-1]: factor positions of the rows for the accumulators (null:
// no accumulation). W: scratch nL×nPB. accumulate: add to C.
void p1SchurDsyrk(int accumulate, int nPB, int nL, const int* rows, const int* piv,
                  const double* pb, int64_t ldpb, const double* L21, int64_t ldl, double* W,
                  double* C, int64_t ldc, double* diagP, double* diagM);

// Cursor into the update scratch.
struct GsElemPtr {
    double* base[3] = {nullptr, nullptr, nullptr};  // PBUPD, LUPD, a third never created
    int64_t pb = 0, lu = 0;
    // Clears PBUPD from this cursor to `to` and LUPD likewise.
    void GsClearRegion(const GsElemPtr& to);
};

// ----------------------------------------------------------------- solve
// x (factor order) := A⁻¹x; work: a gather vector of the largest nL.
void p1Solve(const P1Data& p, double* x, double* work);
void p1Forward(int nPB, const int* piv, const double* pb, double* x);
void p1Backward(int nPB, const int* piv, const double* pb, double* x);
