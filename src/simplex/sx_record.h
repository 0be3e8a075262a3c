// The problem record that carries a solved problem (in the simplex layout),
// its scale factors and its optimal basis from one solve to the next, the
// hot-start state through which records are handed in and out, and the
// re-solves from a record: the range analysis of one parameter and the
// deletion filter of the infeasibility analysis.
#pragma once
#include <memory>
#include <vector>

#include "prep/elastic_model.h"

class SxAD;
struct SxBasis;
struct MethodEntries;

class LpRecord {
public:
    // Counts and scale factors from the work store; everything else empty.
    LpRecord();
    ~LpRecord();
    LpRecord(const LpRecord&) = delete;
    LpRecord& operator=(const LpRecord&) = delete;

    // The eleven counts against in's: all equal gives match 1 and takes
    // over in's scale factors (also the objective scale of the progress
    // output); otherwise match 0. Returns match; the two scale arrays (n
    // and m + 1 entries) through the outs.
    int compareHeader(const LpRecord* in, const double** scaleColsOut, const double** scaleRowsOut);
    // Copies the arrays (m right-hand sides; n + mi costs, bounds and codes)
    // and, with in given, counts the changed entries; a changed code counts
    // as a changed lower or upper bound. Returns 0, or 10 when a size does
    // not fit the record's counts (nothing is copied then).
    int loadLinear(const LpRecord* in, int nRhs, const double* rhs, int nCols, const double* cost,
                   const double* lower, const double* upper, const int* codes);
    // Copies the matrix triplets and, with in given, sets the matrix change
    // (a differing position counts like a differing value).
    int loadMatrix(const LpRecord* in, int entries, const int* rows, const int* cols, const double* values);
    int loadQuadratic(const LpRecord* in, int entries, const int* rows, const int* cols, const double* values);
    // scaleCols and scaleRows back into the work store's scvc and scvr.
    int restoreScaling();
    // A new basis snapshot of the simplex object (the old one dropped).
    void saveBasis(SxAD& a);

    // A re-solve from in's basis with this record's data: the range
    // analysis, the deletion filter or a plain warm re-solve. Status word.
    int solveFromRecord(SxAD& a, LpRecord* in);
    int rangeSolve(SxAD& a, LpRecord* in);

    int n = 0, nl = 0, nu = 0, nlu = 0, nf = 0;
    int m = 0, me = 0, mi = 0, ml = 0, mu = 0, mlu = 0;
    std::vector<double> scaleCols, scaleRows;
    std::vector<double> rhs, cost, lower, upper;
    std::vector<int> codes;
    std::vector<int> rowIndex, colIndex;
    std::vector<double> value;
    std::vector<int> qRow, qCol;
    std::vector<double> qValue;
    int match = 0;
    std::unique_ptr<SxBasis> basis;

    int columns() const { return n + mi; }

private:
    // The warm re-solve from in's basis with this record's data.
    int warmResolve(SxAD& a, const LpRecord* in);
    int deletionFilter(SxAD& a, const LpRecord* in);
};

// Changes of the present record against the handed-in one.
struct SxRecordChanges {
    int rhs = 0, cost = 0, lower = 0, upper = 0, matrix = 0, quadratic = 0;
};
extern SxRecordChanges sxRecordChanges;

// Hot-start state. The slots of the record handed in and of the place to
// hand the record out are the front end's start and store slots.
void set_hot_record_in(LpRecord* r);
void set_hot_record_out(LpRecord** slot);
LpRecord* hot_record_in_if_matching();
LpRecord* hot_record();
LpRecord* hot_record_if_wanted();
int hot_match();
// This solve's record (owned by the hot-start state until handed out or freed).
void set_hot_record(LpRecord* r);
void set_hot_match(int match);
void free_record(LpRecord* r);
// This solve's record into the out slot (a record still there is freed).
void hand_out_record();
// Everything of the hot-start state to null or 0.
void clear_hot_start();

// Range analysis state.
extern int rangeSaveMode;  // -1 duals and objective, 0 base solution, 1 rates
extern double rangeStep, rangeLow, rangeHigh, rangeObjRate;
extern int rangeStatus;    // 0 computed, -1 costs with bounds, -2 matrix, kRangeNone, kRangeNoTrial
// No range computed by the last range sub-solve.
constexpr int kRangeNone = 1;
// No trial step, however small, gave an optimal re-solve.
constexpr int kRangeNoTrial = 2;
// The solution arrays the hand-back keeps: objective, x (n), slacks (mi),
// zl, zu, wl, wu and y (m).
struct SxRangeSolution {
    double objective = 0.0;
    std::vector<double> x, s, zl, zu, wl, wu, y;
};
extern SxRangeSolution sxRangeBase, sxRangeRate;
// Bookkeeping of a hand-back by rangeSaveMode (the sizes are the work
// store's groups).
void range_keep(double objective, int n, const double* x, int mi, const double* s, int nlo, const double* zl,
                int nup, const double* zu, int mlo, const double* wl, int mup, const double* wu, int m,
                const double* y);
// Range of the parameter and of the objective; returns rangeStatus.
int range_result(double* paramLow, double* paramHigh, double* objLow, double* objHigh);
// Back to the initial range state.
void reset_range_state();
// Before a range sub-solve: the base kept, no range computed yet.
void start_range_subsolve();

// What the deletion filter uses of the front end's elastic model (bound to
// its operations; tests put fixtures in).
struct SxElasticLink {
    // Per-row element counts (*len of them).
    const int* (*row_counts)(int* len) = elastic_row_counts;
    // Elastic columns of row i: positions in the cost array and split-list
    // entries; 0 (all four -1) when the row was not split.
    int (*find_split_rows)(int i, int* pos1, int* pos2, int* k1, int* k2) = find_row_slack_columns;
    // The t-th row whose elastic columns have no row here (the cleaning
    // turned it into their bounds): positions and entry as above; 0 past
    // the last.
    int (*find_unplaced_rows)(int t, int* pos1, int* pos2, int* k1) = find_unplaced_slack_columns;
    // k >= 0: the row of entry k is active; k < 0: the default flags back.
    void (*set_row_active)(int k) = set_elastic_row_active;
    void (*clear_row_flags)() = clear_elastic_row_flags;
};
extern SxElasticLink sxElasticLink;
// 1 while the front end's infeasibility filter runs.
int iis_filter_on();

// The engine's warm-start and range entries into the method table.
void simplex_set_method_entries(MethodEntries& e);
