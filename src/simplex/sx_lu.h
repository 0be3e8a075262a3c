// Sparse LU factor of the simplex basis. The factored matrix M of order m is
// the transpose of the basis: factor column i is active constraint row i,
// factor row k is basis position k. The factorisation yields a pivot column
// and row per step, L (lower triangular in step order, pivot first in each
// column) and an eta file E_1..E_T with M E_1 ... E_T = L; eta t = (a, b, v)
// adds v times factor column a to factor column b.
#pragma once
#include <cstdint>
#include <memory>

#include "sparse/sx_containers.h"

struct SxLU {
    int dim = 0;             // order m
    int nnzCache = -1;       // entries of L, -1 when to be recounted
    int factorCount = 0;     // successful factorisations since init
    int updateCount = 0;     // successful updates since the last factorisation
    std::unique_ptr<SxColMatrix<double>> lFactor;  // active matrix, then L
    std::unique_ptr<SxColPattern> rowPattern;      // per factor row: its factor columns
    SxVec<int> colOfStep, rowOfStep;  // pivot column and row of each step
    SxVec<int> stepOfCol, stepOfRow;  // step of each column and row (m: not yet)
    SxVec<int> etaIndex;              // two per eta: a then b
    SxVec<int> etaRunKind;            // per run: 0 mixed, 1 same a, 2 same b
    SxVec<int> etaRunEnd;             // run s holds etas etaRunEnd[s-1] .. etaRunEnd[s]-1
    SxVec<int> etaFirst;              // per column: first eta with that a, 0 when none
    SxVec<int> etaLast;               // per column: last eta naming it, 0 when none
    SxVec<double> etaValue;           // multipliers; count = number of etas
    SxBucketList rowCounts;           // active rows by active entry count
    SxBucketList colCounts;           // active columns by entry count
    SxVec<int> mark;                  // all -1 between operations
    SxVec<double> colMax;             // per active column: largest magnitude, -1 when not known
    SxVec<double> rowWork;            // by factor row, zero between solves
    double dropTol = 1e-20;
    double searchFraction = 0.175;
    int searchMin = 2;
    int searchMax = 5;

    SxLU() = default;
    SxLU(const SxLU&) = delete;
    SxLU& operator=(const SxLU&) = delete;

    void resize(int m);
    void init(int m);
    void resetEtaFile();

    // Factorises the matrix placed in lFactor (columns) and rowPattern (rows).
    // candidates and rowMax are work vectors of count m; 0 < u <= 1. A pivot
    // a_rc of a Markowitz step is taken only when |a_rc| >= u |a_rj| and
    // |a_rc| >= u |a_ic| for every active entry of its row and its column:
    // the multipliers a_rj / a_rc that the column elimination uses and the
    // ratios a_ic / a_rc that the solves divide out are both at most 1/u.
    // 1 on success, 0 on failure (lFactor then half-eliminated).
    int factor(SxVec<int>& candidates, SxVec<double>& rowMax, double u);

    int etaCount() const { return etaValue.count; }
    int etaA(int t) const { return etaIndex.data[2 * (t - 1)]; }      // t 1-based
    int etaB(int t) const { return etaIndex.data[2 * (t - 1) + 1]; }
    int runCount() const { return etaRunKind.count; }

    // Etas plus entries of L.
    int nnz();
    // Entries of L per column.
    double density();
    void appendEta(int a, int b, double v);
    void recordEta(int e, int a, int b);

    // out := B^-1 rhs (rhs by active row, used as work space; out by basis position).
    void ftran(double* rhs, double* out);
    // out := B^-T in (in by basis position, used as work space; out by active row).
    void btran(double* in, double* out);
    // out := row r of B^-1; work (m doubles) is work space.
    void btranUnit(int r, double* work, double* out);
    // The same row in sparse form (active rows and values).
    void btranUnitSparse(int r, SxVec<int>& outIdx, SxVec<double>& outVal);
    // Applies E_1^T .. E_T^T in place to a sparse vector by active row: the
    // eta stage of the column solve, whose result is the update's spike.
    void ftranSpike(SxVec<int>& idx, SxVec<double>& val);

    // Replaces factor row r (basis position r) by the spike (factor columns
    // and values, from ftranSpike of the entering column). Work vectors of
    // count m. 1 on success; 0 when the new basis is singular for the
    // factor, which is then unusable until factorised afresh. Exact-zero
    // spike entries are dropped first.
    int update(int r, SxVec<int>& spikeIdx, SxVec<double>& spikeVal, SxVec<int>& work1,
               SxVec<int>& work2, SxVec<double>& work3);

    // Back substitution x = L^-T s after the eta stage (s from ftranSpike:
    // factor columns and values); x by factor row.
    void ftranLowerDense(const SxVec<int>& idx, const SxVec<double>& val, SxVec<double>& out,
                         SxVec<double>& work);
    // Sparse forms: result flag -1 (outIdx rows, outVal values) or 1 (outVal
    // dense, m values by row). work: m doubles for the dense tails.
    int ftranLowerScan(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                       SxVec<double>& outVal, SxVec<double>& work);
    int ftranLowerList(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                       SxVec<double>& outVal, SxVec<double>& work);
    int ftranLowerHeap(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                       SxVec<double>& outVal, SxVec<double>& work);

private:
    int lEntries();
    // Update helpers.
    int lu_update_target(int p, int q, int r);
    void lu_cyclic_shift(int from, int to);
    int lu_update_scan_rows(int p, int q);
    int lu_update_move_rows(int& p, int& q, int s, int r, SxVec<int>& work1, SxVec<int>& work2);
    int lu_update_scan_cols(int p, int q);
    void lu_update_move_cols(int p, int& q, int s, SxVec<int>& work1, SxVec<int>& work2);
    int lu_update_eliminate(int p, int q, SxVec<int>& work1, SxVec<int>& work2,
                            SxVec<double>& work3);
    int lu_update_pivot_first(int p, int q);
    int spikeRowMaxStep(int r);
    // Lower-solve helpers.
    int ftranLowerSparse(int form, const SxVec<int>& idx, const SxVec<double>& val,
                         SxVec<int>& outIdx, SxVec<double>& outVal, SxVec<double>& work);
    int ftranLowerStart(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                        SxVec<double>& outVal, SxVec<double>& work, int& kmax);
    int ftranLowerStepInput(int k, double z, SxVec<int>& outIdx, SxVec<double>& outVal);
    int ftranLowerStep(int k, SxVec<int>& outIdx, SxVec<double>& outVal);
    int ftranLowerSequential(int k, const SxVec<double>& val, SxVec<int>& outIdx,
                             SxVec<double>& outVal, SxVec<double>& work);
    int ftranLowerFinish(int k1, int k2, SxVec<int>& outIdx, SxVec<double>& outVal,
                         SxVec<double>& work);
    void ftranLowerDenseTail(int k2, SxVec<int>& outIdx, SxVec<double>& outVal,
                             SxVec<double>& work);
    int ftranLowerEnd(SxVec<int>& outIdx, SxVec<double>& outVal);
    void ensureEtaRoom(int64_t n);
    void pushEta(int a, int b, double v);
    void etaPassBackward(double* out);
    int rowSingleton(int k, double* rowMax);
    int columnSingleton(int k);
    int markowitzStep(int k, SxVec<int>& candidates, SxVec<double>& rowMax, double u);
    int eliminateColumn(int c, int r, int j, double pivot, int rowPos, double* rowMax);
    void columnLeaves(int c, double* rowMax);
    int fail();
};

// Work storage of the sparse lower solves, shared by every factor (one solve
// at a time), grown to the present order and left clean after each call.
// ltState per factor column: -9 clear, -1 pending input, -2 candidate, or a
// candidate's position in ltCandidates (list form); ltOutPos per factor row:
// position in the output, -1 when absent.
extern SxVec<int> ltState;
extern SxVec<int> ltInputSteps;
extern SxVec<int> ltInputOrder;
extern SxVec<int> ltCandidates;
extern SxVec<int> ltOutPos;

// Working values of the pivot search, set afresh by every search.
struct LuSearchState {
    int64_t best = 0;
    int64_t initialBest = 0;
    int j = 2;
    int64_t bound = 2;
    int examined = 0;
    int chosenCol = -1;
    int chosenRow = -1;
    int chosenPos = -1;
};
extern LuSearchState lu_search;

// Per active row, the largest magnitude among its active entries; -1 when
// not known (recomputed from the row list when the search needs it). An
// entry that changes or leaves keeps the value exact or marks it unknown.
inline void lu_row_max_changed(double* rowMax, int i, double before, double after) {
    const double mx = rowMax[i];
    if (mx < 0.0) return;
    if (after >= mx)
        rowMax[i] = after;
    else if (before >= mx)
        rowMax[i] = -1.0;
}

// Markowitz pivot search over n active rows with threshold u and search
// limit L: only nonzero entries with |a_rc| >= u * rowMax[r] and |a_rc| >=
// u * colMax[c] are candidates (both maxima filled in where unknown, -1), so
// the search goes on until one passes; the largest active entry always does,
// and no looser threshold is needed unless the active matrix is zero. On
// success (status 3) the pivot entry is first in its column, column and row
// are out of the count lists and the other rows of the column are one count
// lower. Status 0: no acceptable pivot.
int lu_pivot_search(SxBucketList& rowCounts, SxBucketList& colCounts, SxColMatrix<double>& a,
                    SxColPattern& rowPattern, SxVec<int>& candidates, SxVec<double>& rowMax,
                    SxVec<double>& colMax, double u, int limit, int n, int& pivotCol,
                    int& pivotRow);
