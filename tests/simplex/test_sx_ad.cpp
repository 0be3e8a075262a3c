// The simplex object: reset, settings-derived values, loading, the
// constraint matrix and its row-wise copy, the status word and solve frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "simplex/mip_dat.h"
#include "kelvo/progress_marks.h"
#include "kelvo/solve_progress.h"
#include "runtime/run_control.h"
#include "simplex/sx_ad.h"

namespace {

struct Triplets {
    SxVec<int> r, c;
    SxVec<double> v;
    void add(int row, int col, double val) {
        r.push(row);
        c.push(col);
        v.push(val);
    }
};

// A column's entries as (row, value), in storage order.
std::vector<std::pair<int, double>> column(const SxColMatrix<double>& A, int j) {
    std::vector<std::pair<int, double>> out;
    for (int k = 0; k < A.count[j]; ++k) out.push_back({A.colRows(j)[k], A.colValues(j)[k]});
    return out;
}

TEST(SxAD, ResetDerivesWorkingSettings) {
    SxAD a;
    EXPECT_DOUBLE_EQ(a.primalTolBase_, 1e-7);
    EXPECT_DOUBLE_EQ(a.primalTolMax_, 1.98e-7);
    EXPECT_NEAR(a.primalTolStep_, 9.8e-12, 1e-24);
    EXPECT_EQ(a.primalTol_, a.primalTolBase_);
    EXPECT_DOUBLE_EQ(a.dualTolBase_, 0.5e-7);
    EXPECT_EQ(a.iterLimitPrimal_, 10000);
    EXPECT_EQ(a.pivotTol_, 1e-8);
    EXPECT_DOUBLE_EQ(a.pivotAgreeTol_, 1e-6);
    EXPECT_EQ(a.maxUpdates_, 50);
    EXPECT_EQ(a.radxOn_, 1);
    EXPECT_EQ(a.status_, kSxToBeIterated);
    EXPECT_EQ(a.luUpdates_, -1);
    EXPECT_EQ(a.fixedMapsOn_, -1);
    EXPECT_EQ(a.tightenOn_, 1);
    // Serial numbers grow by one per reset, across objects.
    SxAD b;
    EXPECT_EQ(b.objectId_, a.objectId_ + 1);
    SxParam p;
    p.radx = -1.0;
    p.tolxn = 4;
    b.setParam(&p);
    EXPECT_EQ(b.objectId_, a.objectId_ + 2);
    EXPECT_EQ(b.radxOn_, 0);
    b.setParam(nullptr);
    EXPECT_EQ(b.objectId_, a.objectId_ + 2);
    // Expanding tolerance: four steps, then back to the base.
    for (int s = 0; s < 4; ++s) b.stepPrimalTolerance();
    EXPECT_NEAR(b.primalTol_, b.primalTolMax_, 1e-20);
    b.stepPrimalTolerance();
    EXPECT_EQ(b.primalTol_, b.primalTolBase_);
    EXPECT_EQ(b.primalTolCount_, 0);
    b.stepDualTolerance();
    EXPECT_DOUBLE_EQ(b.dualTol_, b.dualTolBase_ + b.dualTolStep_);
}

// 3 rows, 4 structural columns and a slack column (4) of row 1.
void load_small(SxAD& a, Triplets& t) {
    a.colKind_.zeros(5);
    a.colKind_[4] = 1;
    t.add(0, 0, 2.0);
    t.add(1, 4, 7.0);  // the slack's own triplet: only its row counts
    t.add(1, 1, 3.0);
    t.add(2, 2, 1e-11);
    t.add(2, 3, std::numeric_limits<double>::quiet_NaN());
    t.add(0, 3, 4.0);
    t.add(2, 0, -1.0);
    a.loadMatrix(5, 3, t.r, t.c, t.v);
}

TEST(SxAD, LoadMatrixAddsArtificialColumns) {
    SxAD a;
    Triplets t;
    load_small(a, t);
    EXPECT_EQ(a.nColsLoaded_, 5);
    EXPECT_EQ(a.nRowSlacks_, 1);
    EXPECT_EQ(a.nArtificial_, 2);
    EXPECT_EQ(a.numCols(), 7);
    EXPECT_EQ(a.nnz_, 5);  // 1e-11 and NaN dropped
    EXPECT_EQ(a.slackOf_[1], 4);
    EXPECT_EQ(a.artificialOf_[0], 5);
    EXPECT_EQ(a.artificialOf_[2], 6);
    EXPECT_EQ(a.artificialOf_[1], -1);
    for (int j : {5, 6}) {
        EXPECT_EQ(a.colKind_[j], -1);
        EXPECT_EQ(a.boundType_[j], 0);
        EXPECT_EQ(a.lower_[j], 0.0);
        EXPECT_EQ(a.upper_[j], 0.0);
        EXPECT_EQ(a.cost_[j], 0.0);
    }
    const SxColMatrix<double>& A = *a.A_;
    using E = std::vector<std::pair<int, double>>;
    EXPECT_EQ(column(A, 5), (E{{0, -1.0}}));
    EXPECT_EQ(column(A, 6), (E{{2, -1.0}}));
    EXPECT_EQ(column(A, 4), (E{{1, -1.0}}));  // the slack keeps its single -1.0
    EXPECT_EQ(column(A, 0), (E{{0, 2.0}, {2, -1.0}}));
    EXPECT_EQ(column(A, 2), E{});
    EXPECT_EQ(a.slackRow(4), 1);
    EXPECT_EQ(a.slackRow(2), -1);

    // Without dropping, the 1e-11 triplet stays (and so does the NaN).
    SxAD b;
    b.param_.mA_tolb = 0;
    Triplets u;
    load_small(b, u);
    EXPECT_EQ(b.nnz_, 7);
    EXPECT_EQ(column(*b.A_, 2), (E{{2, 1e-11}}));

    // From plain arrays.
    SxAD c;
    c.colKind_.zeros(2);
    const int rows[2] = {0, 0}, cols[2] = {0, 1};
    const double vals[2] = {1.0, 1e-12};
    c.loadMatrixArrays(2, 1, 2, rows, cols, vals);
    EXPECT_EQ(c.nnz_, 1);
    EXPECT_EQ(c.nArtificial_, 1);
}

TEST(SxAD, BeginSolveSetsThePrimalLimit) {
    SxAD a;
    a.nColsLoaded_ = 1000;
    a.beginSolve();
    EXPECT_EQ(a.iterLimitPrimal_, 20000);
    EXPECT_EQ(a.solveCount_, 1);
    EXPECT_EQ(a.status_, kSxToBeIterated);
    a.nColsLoaded_ = 100;
    a.beginSolve();
    EXPECT_EQ(a.iterLimitPrimal_, 10000);
    // A negative limit stays "none"; a huge product is clamped.
    a.param_.rmaxp_ = -1;
    a.beginSolve();
    EXPECT_EQ(a.iterLimitPrimal_, -1);
    a.param_.rmaxp_ = 5;
    a.param_.itrrat_prim = 1e12;
    a.nColsLoaded_ = 1000000;
    a.beginSolve();
    EXPECT_EQ(a.iterLimitPrimal_, INT_MAX);
    a.param_.itrmod_prim = 0;
    a.iterLimitPrimal_ = 7;
    a.beginSolve();
    EXPECT_EQ(a.iterLimitPrimal_, 7);
}

// Rows: 0 (slack 5) and 1 (no slack, artificial 6); columns 0..3 structural.
void load_rows(SxAD& a, double m0, double m1, int code0, int code1) {
    a.colKind_.zeros(6);
    a.colKind_[5] = 1;  // the slack of row 0
    Triplets t;
    t.add(0, 5, 1.0);
    t.add(0, 3, m1);
    t.add(0, 1, m0);
    t.add(1, 2, 0.5);
    t.add(1, 0, 3.0);
    t.add(1, 4, -6.0);
    a.loadMatrix(6, 2, t.r, t.c, t.v);
    a.boundType_.zeros(a.numCols());
    for (int j = 0; j < 6; ++j) a.boundType_[j] = 1;
    a.boundType_[1] = code0;
    a.boundType_[3] = code1;
}

TEST(SxAD, RowCopyListsSlackArtificialThenColumns) {
    SxAD a;
    load_rows(a, 1.0, 2.0, 1, 1);
    a.buildRowCopy();
    const SxColMatrix<double>& R = *a.Arow_;
    using E = std::vector<std::pair<int, double>>;
    EXPECT_EQ(column(R, 0), (E{{5, -1.0}, {1, 1.0}, {3, 2.0}}));
    EXPECT_EQ(column(R, 1), (E{{6, -1.0}, {0, 3.0}, {2, 0.5}, {4, -6.0}}));
    const int* c;
    const double* v;
    EXPECT_EQ(a.rowEntries(1, &c, &v), 3);
    EXPECT_EQ(c[0], 0);
    a.rowConst_.fill(2, 1.0);
    const double x[7] = {1.0, 0.0, 2.0, 0.0, 0.5, 9.0, 0.0};
    EXPECT_DOUBLE_EQ(a.rowResidual(1, x), 3.0 + 1.0 - 3.0 - 1.0);
    SxColPattern pat;
    a.buildRowPattern(pat);
    ASSERT_EQ(pat.count[1], 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pat.colRows(1)[k], R.colRows(1)[k]);
}

TEST(SxAD, RowKindsAndSorting) {
    // A power of two keeps 1 + tolx and 1 + tolx/2 exact.
    const double tolx = std::ldexp(1.0, -22);
    {
        SxAD a;  // magnitudes 1 and 1 + tolx/2: kind 1
        a.param_.tolx = tolx;
        load_rows(a, 1.0, -(1.0 + tolx / 2), 1, 1);
        a.setupRowCopy();
        EXPECT_EQ(a.rowKind_[0], 1);
    }
    {
        SxAD a;  // 1 and 1 + tolx: not kind 1; continuous columns stay unsorted
        a.param_.tolx = tolx;
        load_rows(a, 1.0, 1.0 + tolx, 1, 1);
        a.setupRowCopy();
        EXPECT_EQ(a.rowKind_[0], 0);
        EXPECT_EQ(a.Arow_->colRows(0)[1], 1);
        // Row 1 has a fixed artificial and three structural entries of
        // magnitudes 3, 0.5, 6: kind 0, unsorted.
        EXPECT_EQ(a.rowKind_[1], 0);
        EXPECT_EQ(a.Arow_->colRows(1)[1], 0);
        EXPECT_EQ(a.denseRowOn_, 0);
    }
    {
        SxAD a;  // a non-fixed integer column: sorted by decreasing magnitude
        load_rows(a, 1.0, 3.0, 10, 1);
        a.setupRowCopy();
        EXPECT_EQ(a.rowKind_[0], 2);
        EXPECT_EQ(a.Arow_->colRows(0)[1], 3);
        EXPECT_EQ(a.Arow_->colRows(0)[2], 1);
        EXPECT_EQ(a.Arow_->colValues(0)[1], 3.0);
        EXPECT_EQ(a.Arow_->colRows(0)[0], 5);  // the slack stays first
    }
    {
        SxAD a;  // a fixed integer column does not count
        load_rows(a, 1.0, 3.0, 7, 1);
        a.setupRowCopy();
        EXPECT_EQ(a.rowKind_[0], 1);  // one non-fixed entry left
    }
    {
        SxAD a;  // sortMode_ 0 sorts every row not of kind 1
        a.param_.sortMode_ = 0;
        load_rows(a, 1.0, 3.0, 1, 1);
        a.setupRowCopy();
        EXPECT_EQ(a.rowKind_[0], 2);
        EXPECT_EQ(a.Arow_->colRows(0)[1], 3);
        EXPECT_EQ(a.rowKind_[1], 2);
        const int* c;
        a.rowEntries(1, &c, nullptr);
        EXPECT_EQ(c[0], 4);  // -6
        EXPECT_EQ(c[1], 0);  // 3
    }
}

TEST(SxAD, DenseRowSwitchFollowsTheMeanRowLength) {
    for (int len : {98, 99}) {
        SxAD a;
        a.colKind_.zeros(len + 1);
        a.colKind_[len] = 1;
        Triplets t;
        t.add(0, len, 1.0);
        for (int j = 0; j < len; ++j) t.add(0, j, 1.0 + j);
        a.loadMatrix(len + 1, 1, t.r, t.c, t.v);
        a.boundType_.zeros(a.numCols());
        a.setupRowCopy();
        // Row length: the slack plus len entries.
        EXPECT_EQ(a.denseRowOn_, len + 1 >= 100 ? 1 : 0) << len;
    }
}

TEST(SxAD, ColumnAccessSkipsInactiveRows) {
    SxAD a;
    load_rows(a, 1.0, 2.0, 1, 1);
    // All rows active without a map: positions are rows.
    std::vector<double> v = {1.0, 10.0};
    a.addColumnTo(0, v.data());
    EXPECT_EQ(v[1], 13.0);
    EXPECT_EQ(a.columnDot(0, v.data()), 39.0);
    // Row 0 out of the active problem, row 1 at position 0.
    a.rowPos_.fill(2, -1);
    a.rowPos_[1] = 0;
    a.nBasic_ = 1;
    const int* rows;
    EXPECT_EQ(a.activeEntryCount(3, &rows), 0);
    EXPECT_EQ(a.activeEntryCount(0, &rows), 1);
    std::vector<double> w = {0.0};
    a.addScaledColumnTo(2.0, 0, w.data());
    EXPECT_EQ(w[0], 6.0);
    a.addColumnTo(1, w.data());  // only row 0: skipped
    EXPECT_EQ(w[0], 6.0);
    const int cols[3] = {0, 2, 4};
    const double mult[3] = {1.0, 0.0, 0.5};
    a.addColumnSum(-1, 3, cols, mult, w.data());
    EXPECT_EQ(w[0], 6.0 - 3.0 + 3.0);
    const double y[1] = {2.0};
    EXPECT_EQ(a.columnDot(4, y), -12.0);
    SxVec<int> idx;
    SxVec<double> val;
    a.extractColumn(0, idx, val);
    ASSERT_EQ(idx.count, 1);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(val[0], 3.0);
    a.initRowFlags();
    EXPECT_EQ(a.rowFlag_[0], -1);
    EXPECT_EQ(a.rowFlag_[1], 0);
}

TEST(SxAD, StatusMarksAndCheckpoint) {
    SxAD a;
    progress_column = 0;
    testing::internal::CaptureStdout();
    a.setStatus(kSxBroken);
    sxQuietMarks = 1;
    a.setStatus(kSxBroken);
    a.checkpoint(1);
    sxQuietMarks = 0;
    a.setStatus(kSxToBeIterated);
    a.checkpoint(0);
    a.checkpoint(2);
    a.checkpoint(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "#02.");
    EXPECT_EQ(a.checkCount_, 4);
    EXPECT_EQ(a.status_, kSxToBeIterated);

    MipDat mip;
    a.attachMipDat(&mip);
    mip.timeLimitOn_ = 1;
    mip.timeLimit_ = -1.0;
    testing::internal::CaptureStdout();
    a.checkpoint(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(a.status_, kSxTimeLimit);

    MipDat mip2;
    a.attachMipDat(&mip2);
    a.resetStatus();
    set_run_control_word(2);
    reset_stop_request_poll();
    testing::internal::CaptureStdout();
    a.checkpoint(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    set_run_control_word(0);
    reset_stop_request_poll();
    EXPECT_EQ(a.status_, kSxInterrupted);
}

// The loops' time test reads the clock on every 16th pass only, and only
// with a branch-and-bound link; a passed limit stops the solve (-80).
TEST(SxAD, TimeTestOfTheLoops) {
    SxAD a;
    for (int k = 0; k < 40; ++k) EXPECT_EQ(a.timeUp(), 0);
    EXPECT_EQ(a.status_, kSxToBeIterated);
    MipDat mip;
    a.attachMipDat(&mip);
    mip.timeLimitOn_ = 1;
    mip.timeLimit_ = 1e9;
    a.timeTick_ = 0;
    for (int k = 0; k < 40; ++k) EXPECT_EQ(a.timeUp(), 0);
    mip.timeLimit_ = -1.0;
    a.timeTick_ = 0;
    int calls = 0;
    while (!a.timeUp() && calls < 100) ++calls;
    EXPECT_EQ(calls, 15);
    EXPECT_EQ(a.status_, kSxTimeLimit);
}

TEST(SxAD, PhasesObjectiveAndSolution) {
    SxAD a;
    sxQuietMarks = 1;
    a.setPhase(1);
    EXPECT_EQ(a.phase_, 1);
    a.setPhase(2);
    EXPECT_EQ(a.phase_, 2);
    EXPECT_EQ(a.status_, kSxOptimal);
    sxQuietMarks = 0;

    // Columns 0..3: basic 0, nonbasic 1 (lower), 2 (upper, infinite, cost
    // 0), 3 (valued); column 4 fixed at 2 in the fixed list.
    a.colKind_.zeros(5);
    Triplets t;
    t.add(0, 0, 1.0);
    a.loadMatrix(5, 1, t.r, t.c, t.v);
    a.cost_.zeros(a.numCols());
    a.cost_[0] = 1.0;
    a.cost_[1] = 2.0;
    a.cost_[3] = -1.0;
    a.cost_[4] = 0.5;
    a.lower_[1] = 3.0;
    a.upper_[2] = std::numeric_limits<double>::infinity();
    a.lower_[4] = 2.0;
    a.objConst_ = 10.0;
    a.nBasic_ = 1;
    a.nNonbasic_ = 3;
    a.head_.push(0);
    a.head_.push(1);
    a.head_.push(2);
    a.head_.push(3);
    a.value_.fill(4, 0.0);
    a.value_[0] = 4.0;
    a.value_[3] = 5.0;
    a.nbStatus_.push(kNbLower);
    a.nbStatus_.push(kNbUpper);
    a.nbStatus_.push(kNbValued);
    a.fixedOther_.push(4);
    const double want = 10.0 + 4.0 + 2.0 * 3.0 - 5.0 + 0.5 * 2.0;
    EXPECT_EQ(a.objectiveFromBasis(), want);
    a.status_ = kSxOptimal;
    SxVec<double> x;
    a.solution(x);
    EXPECT_EQ(x[0], 4.0);
    EXPECT_EQ(x[1], 3.0);
    EXPECT_EQ(x[3], 5.0);
    EXPECT_EQ(x[4], 2.0);
    a.upper_[2] = 1.0;
    EXPECT_EQ(a.objective(), want);
    sxQuietMarks = 1;
    a.setStatus(kSxBroken);
    sxQuietMarks = 0;
    EXPECT_EQ(a.objective(), 1e50);
    // Duals and reduced costs by row and column.
    a.dual_.push(1.5);
    a.activeRows_.push(0);
    a.redCost_.fill(3, 0.25);
    std::vector<double> y(1, -1.0), d(5, -1.0);
    a.getDuals(y.data());
    EXPECT_EQ(y[0], 1.5);
    a.getReducedCosts(d.data());
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[3], 0.25);
    // Status codes against the caller's bounds.
    SxVec<int> codes;
    codes.fill(5, 99);
    const int types[5] = {1, 1, 1, 1, 0};
    const double lo[5] = {0, 3.0, 0, -7.0, 2.0}, up[5] = {1, 9, 1.0, 1, 2.0};
    a.statusCodes(codes, types, lo, up, 1e-9);
    EXPECT_EQ(codes[0], 99);  // basic: kept
    EXPECT_EQ(codes[1], -1);
    EXPECT_EQ(codes[2], 1);
    EXPECT_EQ(codes[3], 5);
    EXPECT_EQ(codes[4], -1);
}

TEST(SxAD, ZeroFills) {
    int a[12];
    double b[3] = {1, 2, 3};
    for (int& v : a) v = 5;
    zero_ints(11, a);
    zero_doubles(2, b);
    EXPECT_EQ(a[10], 0);
    EXPECT_EQ(a[11], 5);
    EXPECT_EQ(b[1], 0.0);
    EXPECT_EQ(b[2], 3.0);
}

}  // namespace

namespace {

// Base problem: 3 rows, each with a slack (columns 4, 5, 6), structural
// columns 0..3.
void base_triplets(Triplets& t) {
    t.add(0, 4, 1.0);
    t.add(1, 5, 1.0);
    t.add(2, 6, 1.0);
    t.add(0, 0, 1.0);
    t.add(0, 2, 2.0);
    t.add(1, 1, 3.0);
    t.add(2, 0, 4.0);
    t.add(2, 3, 5.0);
}

struct Cut {
    int row, col, coef;
};

// A fresh object over the base triplets plus the cut rows (their slack
// columns numbered after the base columns).
void fresh_with_cuts(SxAD& f, int baseRows, const std::vector<Cut>& cuts, int nCut) {
    Triplets t;
    base_triplets(t);
    const int nc = 7 + nCut;
    f.colKind_.zeros(nc);
    for (int j = 4; j < nc; ++j) f.colKind_[j] = 1;
    for (int r = 0; r < nCut; ++r) t.add(baseRows + r, 7 + r, 1.0);
    for (const Cut& c : cuts) t.add(c.row, c.col, c.coef);
    f.loadMatrix(nc, baseRows + nCut, t.r, t.c, t.v);
    f.buildRowCopy();
}

using Entries = std::vector<std::pair<int, double>>;

Entries sorted_column(const SxColMatrix<double>& A, int j, int from = 0) {
    Entries e;
    for (int k = from; k < A.count[j]; ++k) e.push_back({A.colRows(j)[k], A.colValues(j)[k]});
    std::sort(e.begin(), e.end());
    return e;
}

void expect_same_matrices(const SxAD& a, const SxAD& f) {
    ASSERT_EQ(a.numCols(), f.numCols());
    ASSERT_EQ(a.numRows(), f.numRows());
    for (int j = 0; j < a.numCols(); ++j) EXPECT_EQ(sorted_column(*a.A_, j), sorted_column(*f.A_, j)) << "column " << j;
    ASSERT_EQ(a.Arow_->nCols(), f.Arow_->nCols());
    for (int i = 0; i < a.Arow_->nCols(); ++i) {
        // The slack first, then the same entries.
        EXPECT_EQ(a.Arow_->colRows(i)[0], f.Arow_->colRows(i)[0]) << "row " << i;
        EXPECT_EQ(sorted_column(*a.Arow_, i, 1), sorted_column(*f.Arow_, i, 1)) << "row " << i;
    }
}

void add_cuts(SxAD& a, int n, const std::vector<Cut>& cuts) {
    std::vector<int> r, c, v;
    for (const Cut& x : cuts) {
        r.push_back(x.row);
        c.push_back(x.col);
        v.push_back(x.coef);
    }
    const int e = static_cast<int>(cuts.size());
    a.addCutRows(n, e, r.data(), c.data(), v.data());
    a.addCutRowsByRows(n, e, r.data(), c.data(), v.data());
}

TEST(SxADCuts, CutRowsInPlaceAndByRebuildMatchAFreshBuild) {
    SxAD a;
    Triplets t;
    base_triplets(t);
    a.colKind_.zeros(7);
    for (int j = 4; j < 7; ++j) a.colKind_[j] = 1;
    a.loadMatrix(7, 3, t.r, t.c, t.v);
    a.buildRowCopy();
    // First cuts: the exact storage forces a rebuild.
    const std::vector<Cut> first = {{3, 0, 2}, {3, 1, -1}, {4, 3, 7}};
    add_cuts(a, 2, first);
    EXPECT_GE(a.A_->storageSize(), 5 * (9 + 2 + 3));
    EXPECT_GE(a.A_->capacity[0] - a.A_->count[0], 49);  // 50 spare places, one used
    SxAD f1;
    fresh_with_cuts(f1, 3, first, 2);
    expect_same_matrices(a, f1);
    // Second cuts fit in place: no new storage.
    const int storage = a.A_->storageSize();
    std::vector<Cut> all = first;
    const std::vector<Cut> second = {{5, 2, 3}, {5, 0, 1}};
    add_cuts(a, 1, second);
    EXPECT_EQ(a.A_->storageSize(), storage);
    all.insert(all.end(), second.begin(), second.end());
    SxAD f2;
    fresh_with_cuts(f2, 3, all, 3);
    expect_same_matrices(a, f2);
    // A crowded column (60 new entries in column 3) forces another rebuild.
    std::vector<Cut> many;
    for (int r = 0; r < 60; ++r) many.push_back({6 + r, 3, r + 1});
    add_cuts(a, 60, many);
    EXPECT_GT(a.A_->storageSize(), storage);
    all.insert(all.end(), many.begin(), many.end());
    SxAD f3;
    fresh_with_cuts(f3, 3, all, 63);
    expect_same_matrices(a, f3);
    EXPECT_EQ(a.nRows_, 66);
    EXPECT_EQ(a.nCols_, 70);
}

}  // namespace

namespace {

// 4 rows: rows 0, 1, 3 with slacks (columns 4, 5, 6), row 2 without
// (artificial 7); structural columns 0..3.
void load_four_rows(SxAD& a) {
    a.colKind_.zeros(7);
    for (int j = 4; j < 7; ++j) a.colKind_[j] = 1;
    Triplets t;
    t.add(0, 4, 1.0);
    t.add(1, 5, 1.0);
    t.add(3, 6, 1.0);
    t.add(0, 0, 1.0);
    t.add(1, 1, 2.0);
    t.add(2, 2, 3.0);
    t.add(3, 3, 4.0);
    a.loadMatrix(7, 4, t.r, t.c, t.v);
}

TEST(SxADRows, FlagsAndCompaction) {
    SxAD a;
    load_four_rows(a);
    a.boundType_.fill(a.numCols(), 1);
    a.boundType_[5] = 4;  // row 1's slack is free
    a.activeRows_.push(3);
    a.activeRows_.push(1);
    a.activeRows_.push(0);
    a.rowPos_.fill(4, -1);
    a.rowPos_[3] = 0;
    a.rowPos_[1] = 1;
    a.rowPos_[0] = 2;
    a.initRowFlags();
    EXPECT_EQ(a.rowFlag_[2], -1);
    EXPECT_EQ(a.rowFlag_[1], 1);
    EXPECT_EQ(a.rowFlag_[3], 0);
    // The leaving slack of row 3 marks its row and the leaving position.
    a.nBasic_ = 3;
    a.leaveVar_ = 6;
    a.leavePos_ = 2;
    a.markLeavingRow();
    EXPECT_EQ(a.rowFlag_[3], 1);
    ASSERT_EQ(a.basicFlag_.count, 3);
    EXPECT_EQ(a.basicFlag_[2], 1);
    EXPECT_EQ(a.basicFlag_[0], 0);
    SxVec<int> list;
    a.collectFlaggedRows(list);
    EXPECT_EQ(std::vector<int>(list.data, list.data + list.count), (std::vector<int>{3, 1}));
    // Row 1 leaves the active problem; the record moves along.
    a.head_.fill(7, 0);
    a.rowMinStatus_.fill(3, 0);
    a.rowMinStatus_[2] = 5;
    a.rowMaxStatus_.fill(3, 0);
    a.rowMinAct_.fill(3, 0.0);
    a.rowMaxAct_.fill(3, 0.0);
    a.rowMaxAct_[2] = 2.5;
    a.rowPos_[1] = -1;
    a.compactActiveRows();
    EXPECT_EQ(a.nBasic_, 2);
    EXPECT_EQ(a.nNonbasic_, 5);
    EXPECT_EQ(a.activeRows_.count, 2);
    EXPECT_EQ(a.activeRows_[1], 0);
    EXPECT_EQ(a.rowPos_[0], 1);
    EXPECT_EQ(a.rowMinStatus_[1], 5);
    EXPECT_EQ(a.rowMaxAct_[1], 2.5);
    EXPECT_EQ(a.rowMinStatus_.count, 2);
}

TEST(SxADRows, GradientAndSuperbasicReducedCosts) {
    SxAD a;
    load_four_rows(a);
    a.cost_.fill(a.numCols(), 1.0);
    a.cost_[2] = 7.0;
    a.updateGradient();
    EXPECT_EQ(a.grad_.count, a.numCols());
    EXPECT_EQ(a.grad_[2], 7.0);
    // Basic positions for the four rows; superbasic columns 2 and 1.
    a.nBasic_ = 4;
    a.nNonbasic_ = 3;
    a.nSuperbasic_ = 2;
    for (int j : {4, 5, 7, 6, 2, 1, 0}) a.head_.push(j);
    for (double y : {0.5, -1.0, 2.0, 0.0}) a.dual_.push(y);
    a.computeSuperbasicReducedCosts();
    ASSERT_EQ(a.redCost_.count, 3);
    EXPECT_EQ(a.redCost_[0], 7.0 - 3.0 * 2.0);
    EXPECT_EQ(a.redCost_[1], 1.0 - 2.0 * -1.0);
}

TEST(SxADRows, ActivatingRowsExtendsTheHeader) {
    SxAD a;
    load_four_rows(a);
    // Active rows 0 and 3; basic columns 0 and 6; nonbasic 1 (lower), 3 (valued).
    a.activeRows_.push(0);
    a.activeRows_.push(3);
    a.rowPos_.fill(4, -1);
    a.rowPos_[0] = 0;
    a.rowPos_[3] = 1;
    a.nBasic_ = 2;
    a.nNonbasic_ = 2;
    for (int j : {0, 6, 1, 3}) a.head_.push(j);
    for (double v : {1.5, 2.5, 9.0, 4.0}) a.value_.push(v);
    a.nbStatus_.push(kNbLower);
    a.nbStatus_.push(kNbValued);
    a.rowMinStatus_.fill(2, 3);
    a.rowMaxStatus_.fill(2, 3);
    a.rowMinAct_.fill(2, 1.0);
    a.rowMaxAct_.fill(2, 1.0);
    a.basicFlag_.zeros(2);
    a.activateRowRange(2, 1);  // row 2: no slack, its artificial 7
    EXPECT_EQ(a.nBasic_, 3);
    EXPECT_EQ((std::vector<int>(a.head_.data, a.head_.data + 5)), (std::vector<int>{0, 6, 7, 1, 3}));
    EXPECT_EQ(a.value_[0], 1.5);
    EXPECT_EQ(a.value_[3], 0.0);  // at its lower bound: not kept
    EXPECT_EQ(a.value_[4], 4.0);
    EXPECT_EQ(a.nArtInBasis_, 1);
    EXPECT_EQ(a.basicFlag_.count, 3);
    EXPECT_EQ(a.activeRows_.count, 3);
    EXPECT_EQ(a.rowPos_[2], 2);
    EXPECT_EQ(a.rowPos_[1], -1);
    EXPECT_EQ(a.rowMinStatus_.count, 3);
    EXPECT_EQ(a.rowMinStatus_[2], -2);
    EXPECT_EQ(a.rowMinStatus_[0], 3);
    // Positions renewed with the header.
    EXPECT_EQ(a.varPos_[1], 0);
    EXPECT_EQ(a.varPos_[3], 1);
    EXPECT_EQ(a.varPos_[7], -2);
    // The last inactive row: every row active, in row order.
    a.activateAllRows();
    EXPECT_EQ(a.nBasic_, 4);
    EXPECT_EQ(a.head_[3], 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.activeRows_[i], i);
        EXPECT_EQ(a.rowPos_[i], i);
    }
    // All rows active: nothing changes.
    a.activateAllRows();
    EXPECT_EQ(a.nBasic_, 4);
    EXPECT_EQ(a.head_.count, 6);
}

}  // namespace

namespace {

TEST(SxADRows, GivenBoundsSlackValuesAndResiduals) {
    SxAD a;
    load_four_rows(a);  // 7 loaded columns, artificial 7 for row 2
    const int types[7] = {1, 1, 2, 3, 1, 0, 4};
    const double lo[7] = {0, 0, 1, 0, -1, 2, 0};
    const double up[7] = {5, 5, 0, 9, 1, 2, 0};
    const double rows[4] = {1.0, 0.0, -2.0, 4.0};
    a.setGivenBounds(types, lo, up, rows);
    a.commitGivenBounds();
    ASSERT_EQ(a.boundType_.count, 8);
    EXPECT_EQ(a.boundType_[2], 2);
    EXPECT_EQ(a.upper_[3], 9.0);
    EXPECT_EQ(a.boundType_[7], 0);  // the artificial column: fixed at 0
    EXPECT_EQ(a.lower_[7], 0.0);
    EXPECT_EQ(a.rowConst_[3], 4.0);
    a.setGivenBounds(nullptr, nullptr, nullptr, nullptr);  // nothing given: nothing changes
    EXPECT_EQ(a.givenType_[0], 1);
    // x: column values; the slack values follow from the rows.
    a.x_.fill(8, 0.0);
    a.x_[0] = 3.0;
    a.x_[1] = 0.5;
    a.x_[2] = 1.0;
    a.x_[3] = 2.0;
    a.computeSlackValues();
    EXPECT_EQ(a.x_[4], 3.0 - 1.0);        // row 0: 1 x 3 - 1
    EXPECT_EQ(a.x_[5], 2.0 * 0.5 - 0.0);  // row 1
    EXPECT_EQ(a.x_[6], 4.0 * 2.0 - 4.0);  // row 3
    // Residuals: slack rows by the bound violation of the slack's given
    // bounds (tolerance primalTol_), the row without slack by |r|.
    a.rowResiduals();
    EXPECT_EQ(a.residual_[0], 1.0);  // 2 above the slack's upper bound 1
    EXPECT_EQ(a.residual_[1], 1.0);  // 1 below the fixed value 2
    EXPECT_EQ(a.residual_[2], 5.0);  // 3 x 1 - (-2)
    EXPECT_EQ(a.residual_[3], 0.0);  // free slack
    EXPECT_EQ(a.hasSolution(), 1);
    a.status_ = kSxPrimalInfeasible;
    EXPECT_EQ(a.hasSolution(), 0);  // columns but no header
    EXPECT_EQ(a.isDecided(), 1);
    a.status_ = kSxUnbounded;
    EXPECT_EQ(a.isDecided(), 0);
}

TEST(SxADRows, ActivatingTheLastRowsMovesTheActivityRecordWithItsRows) {
    // Active rows 3 and 0, in that order (as a re-activation leaves them),
    // each with its own activity record; rows 1 and 2 join, so every row is
    // active and positions become row numbers.
    SxAD a;
    load_four_rows(a);
    a.activeRows_.push(3);
    a.activeRows_.push(0);
    a.rowPos_.fill(4, -1);
    a.rowPos_[3] = 0;
    a.rowPos_[0] = 1;
    a.nBasic_ = 2;
    a.nNonbasic_ = 2;
    for (int j : {6, 4, 0, 3}) a.head_.push(j);
    a.value_.zeros(4);
    a.nbStatus_.push(kNbLower);
    a.nbStatus_.push(kNbLower);
    a.rowMinStatus_.push(7);  // row 3
    a.rowMinStatus_.push(2);  // row 0
    a.rowMaxStatus_.push(8);
    a.rowMaxStatus_.push(1);
    a.rowMinAct_.push(-30.0);
    a.rowMinAct_.push(-1.0);
    a.rowMaxAct_.push(30.0);
    a.rowMaxAct_.push(1.0);
    SxVec<int> rows;
    rows.push(1);
    rows.push(2);
    a.activateRows(rows);
    ASSERT_EQ(a.activeRows_.count, 4);
    ASSERT_EQ(a.rowMinStatus_.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.rowPos_[i], i);
    EXPECT_EQ(a.rowMinStatus_[3], 7);
    EXPECT_EQ(a.rowMaxStatus_[3], 8);
    EXPECT_EQ(a.rowMinAct_[3], -30.0);
    EXPECT_EQ(a.rowMaxAct_[3], 30.0);
    EXPECT_EQ(a.rowMinStatus_[0], 2);
    EXPECT_EQ(a.rowMaxStatus_[0], 1);
    EXPECT_EQ(a.rowMinAct_[0], -1.0);
    EXPECT_EQ(a.rowMaxAct_[0], 1.0);
    for (int i : {1, 2}) {
        EXPECT_EQ(a.rowMinStatus_[i], -2) << i;
        EXPECT_EQ(a.rowMaxStatus_[i], -2) << i;
    }
}

}  // namespace

// One row 2 x0 - s = 1 with slack s (column 1) basic and x0 at its lower
// bound 3.
TEST(SxAD, FinishSolveSetsObjectiveAndSlackValues) {
    auto make = [](SxAD& a) {
        a.colKind_.zeros(2);
        a.colKind_[1] = 1;
        Triplets t;
        t.add(0, 0, 2.0);
        t.add(0, 1, -1.0);
        a.loadMatrix(2, 1, t.r, t.c, t.v);
        a.cost_[0] = 1.5;
        a.lower_[0] = 3.0;
        a.upper_[0] = 10.0;
        const double rhs = 1.0;
        a.rowConst_.assignArray(1, &rhs);
        a.nBasic_ = 1;
        a.nNonbasic_ = 1;
        a.head_.push(1);
        a.head_.push(0);
        a.value_.fill(2, 0.0);
        a.nbStatus_.push(kNbLower);
    };
    struct Case {
        int status, tighten, progress;
        double objValue, slack;
    };
    const Case cases[] = {
        {kSxOptimal, 1, 1, 4.5, 5.0},   // objective and slack value from the row
        {kSxOptimal, 0, 1, 4.5, 0.0},   // no tightening: the slack keeps its basic value
        {kSxBroken, 1, 1, 1e50, -1.0},  // no solution
        {kSxOptimal, 1, 0, -7.0, -1.0}, // progress off: nothing changes
    };
    for (const Case& c : cases) {
        SxAD a;
        make(a);
        sxQuietMarks = 1;
        a.setStatus(c.status);
        sxQuietMarks = 0;
        a.tightenOn_ = c.tighten;
        a.progressOn_ = c.progress;
        a.objValue_ = -7.0;
        a.finishSolve(0);
        EXPECT_EQ(a.objValue_, c.objValue) << c.status << " " << c.tighten << " " << c.progress;
        if (c.slack >= 0.0) {
            ASSERT_EQ(a.x_.count, 2);
            EXPECT_EQ(a.x_[1], c.slack);
            EXPECT_EQ(a.x_[0], 3.0);
        }
        EXPECT_EQ(a.status_, c.status);
    }
    // The periodic check takes the objective from the basis for a nonzero
    // mark only.
    SxAD a;
    make(a);
    sxQuietMarks = 0;
    progress_column = 0;
    testing::internal::CaptureStdout();
    a.objValue_ = -7.0;
    a.checkpoint(0);
    EXPECT_EQ(a.objValue_, -7.0);
    a.checkpoint(1);
    EXPECT_EQ(a.objValue_, 4.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "01");
}
