// The simplex object: a linear (or convex quadratic) program in bounded
// form, its basis, its LU factor and work vectors, its settings and status
// word. Columns carry bound-type codes; each row's slack column carries the
// row's bounds; rows without a slack column get an artificial column.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "simplex/bound_codes.h"
#include "sparse/sx_containers.h"
#include "simplex/sx_hess_factor.h"
#include "simplex/sx_lu.h"
#include "simplex/sx_param.h"

class MipDat;
struct BranchAndBoundNode;
struct CoverSeparation;
struct SxBasis;

// Nonbasic status codes.
enum SxNonbasic {
    kNbValued = 10,       // at the value stored in value_
    kNbZero = 0,          // at zero
    kNbLower = -91,       // at its lower bound
    kNbUpper = 91,        // at its upper bound
    kNbPendLower = -92,   // at its lower bound, value still from value_
    kNbPendUpper = 92,    // at its upper bound, value still from value_
    kNbPushLower = -73,   // between bounds, to be pushed to the lower bound
    kNbPushUpper = 73,    // between bounds, to be pushed to the upper bound
};

class SxAD {
public:
    SxAD();
    ~SxAD();
    SxAD(const SxAD&) = delete;
    SxAD& operator=(const SxAD&) = delete;

    // ---- settings and life cycle ----
    void setParam(const SxParam* p);
    void reset();
    const SxParam& param() const { return *prm_; }

    // ---- problem ----
    // The preprocessed problem from the work store in the slack layout
    // (quadratic nonzero: quadratic mode); the status word is left at 4.
    void loadProblem(int quadratic);
    // colKind_ must hold one kind per loaded column (0 structural, >0 slack
    // of a row, -1 artificial). The triplet vectors have equal counts; with
    // mA_tolb, entries within mA_told (and NaNs) are dropped from them;
    // with keepSmall, only zeros and NaNs are (a matrix whose entries no
    // absolute size measures, such as one scaled by its rows).
    void loadMatrix(int nCols, int nRows, SxVec<int>& rowOf, SxVec<int>& colOf, SxVec<double>& value,
                    bool keepSmall = false);
    void loadMatrixArrays(int nCols, int nRows, int nnz, const int* rowOf, const int* colOf,
                          const double* value);
    void setGivenBounds(const int* types, const double* lower, const double* upper,
                        const double* rowValues);
    void commitGivenBounds();
    void initRowFlags();
    void markLeavingRow();
    void collectFlaggedRows(SxVec<int>& list) const;
    void compactActiveRows();
    // Brings rows back into the active problem: new basic positions holding
    // their slack (or artificial) columns after the present basic ones,
    // activeRows_/rowPos_ and the row-activity record extended; then the
    // position map, the nonbasic copy and the factor are renewed.
    void activateRows(const SxVec<int>& rows);
    void activateAllRows();
    void activateRowRange(int first, int count);
    void computeSlackValues();
    void rowResiduals();

    // ---- constraint matrix access (active rows only) ----
    int numCols() const { return A_ ? A_->nCols() : 0; }
    int numRows() const { return A_ ? A_->rows : 0; }
    int slackRow(int j) const;
    int activeEntryCount(int j, const int** rows) const;
    void addColumnTo(int j, double* v) const;
    void addScaledColumnTo(double alpha, int j, double* v) const;
    void addColumnSum(int sign, int n, const int* cols, const double* mult, double* v) const;
    double columnDot(int j, const double* v) const;
    // sum |a_ij v_i| over the active rows: the size of the terms of columnDot.
    double columnAbsDot(int j, const double* v) const;
    void extractColumn(int j, SxVec<int>& idx, SxVec<double>& val) const;
    // Row-wise copy: entries after the leading slack entry.
    int rowEntries(int i, const int** cols, const double** vals) const;
    double rowResidual(int i, const double* x) const;
    // Sum of the sizes of the terms of rowResidual(i, x): the scale of its error.
    double rowTermSize(int i, const double* x) const;
    int equalMagnitudeRow(int i) const;
    void sortRowEntries(int i);
    void buildMatrix(const SxVec<int>& rowOf, const SxVec<int>& colOf, const SxVec<double>& value);
    void buildRowCopy();
    void buildRowPattern(SxColPattern& out) const;
    void setupRowCopy();
    // Cut rows: n new rows (numbered from the present row count), each with a
    // new slack column (numbered from the present column count) holding
    // -1.0, and e entries (rows[k], cols[k], coef[k]).
    void addCutRows(int n, int e, const int* rows, const int* cols, const int* coef);
    void reserveCutRows(int n, int e, const int* cols);
    void growMatrixForCuts(int n, int e, const int* cols);
    void addCutRowsByRows(int n, int e, const int* rows, const int* cols, const int* coef);
    void reserveCutRowsByRows(int n, int e, const int* rows);

    // ---- status and solve frame ----
    void resetStatus() { status_ = kSxToBeIterated; }
    void setStatus(int s);
    int isDecided() const { return status_ == 3 || status_ == -1 || status_ == -3; }
    int hasSolution() const;
    void beginSolve();
    // Ends a solve: a final call that reached optimality with tightening on
    // or rows removed re-solves the full problem (polish(1)); then, with
    // progress on, objValue_ := the objective (1e50 without a solution)
    // and, while tightening is on, the slack values.
    void finishSolve(int final);
    void checkpoint(int mark);
    // Cheap time-limit test for every pass of a simplex loop: the clock of
    // the branch-and-bound link is read on every 16th call only. When the
    // limit has passed, status -80 and 1.
    int timeUp();
    int timeTick_ = 0;
    void setPhase(int p);
    void stepPrimalTolerance();
    void stepDualTolerance();

    // ---- basis factor ----
    // Builds B (active rows by basic positions) from the column-wise matrix,
    // or from the row-wise copy when there are more rows than columns and
    // the copy exists, and factorises it, retrying with the pivot threshold
    // times 0.1 from du1 (phase 0: du0) until an attempt below duc fails.
    // 1 on success, 0 on failure.
    int factorBasis(std::unique_ptr<SxLU>& lu, SxVec<int>& work, SxVec<double>& dwork);
    // B into the factor's two containers, from either copy of the matrix
    // (the row-wise one must exist).
    void buildBasisByColumns(SxLU& lu);
    void buildBasisByRows(SxLU& lu);
    // factorBasis and the fill limit; a failure sets status -9. Returns the
    // result of factorBasis (1 with no basic position, nothing factored).
    int refactor();
    // Refactorises with the entering variable in the leaving position; the
    // header itself is left as it was.
    int refactorNewBasis();
    // LU update for the leaving position with the kept spike.
    int updateFactor();
    int needsRefactor();
    // The entering column on the active rows through the eta file: the
    // spike kept for the update (exact zeros dropped).
    void spikeEntering();
    // B x = rhs (rhs by active row is used as work space).
    void solveBasis(double* rhs, double* out);
    // B x = sign * sum mult_t a_cols[t].
    void solveColumnSum(int sign, int n, const int* cols, const double* mult, SxVec<double>& out);
    void transformColumn(int j, SxVec<double>& out);
    void basisInverseRow(int r, SxVec<double>& out);
    void basisInverseRowSparse(int r, SxVec<int>& idx, SxVec<double>& val);
    // B' y = rhs (rhs by basic position is used as work space).
    void btranDense(double* rhs, double* out);
    void btranCosts(const SxVec<double>& c, SxVec<double>& work, SxVec<double>& out);
    // Right-hand sides of the active rows less the columns fixed out of the
    // problem at their lower bounds.
    void activeRhs(SxVec<double>& out) const;
    // Basic values from the nonbasic (and superbasic) values.
    void computeBasicValues();
    // y := B^-T g_B (emptied, not valid, without basic positions).
    void computeDuals();

    // ---- nonbasic bookkeeping (every operation keeps the eight counters) ----
    void uncountStatus(int k);
    void setAtLower(int k);
    void setAtUpper(int k);
    void setPendingLower(int k);
    void setPendingUpper(int k);
    void makeValued(int k);
    void exchangeValue(int i, int k);
    void receiveValue(int i, int k, int side);
    void flipBound(int k);
    void settlePendingFlips();
    void swapNonbasic(int k1, int k2);
    void exchangeBasic();
    void rebuildPositions();
    int placeNonbasic(int k, int j, double tol);
    int snapNonbasicToBounds();
    void appendFixedZero(int j);
    void appendFixedOther(int j);
    void appendFixedByValue(int j);
    void clearFixedMaps();
    void clearBasis();
    int removeFixedColumns(SxVec<int>& marks);
    void dropNonbasic(int k, int j);
    void dropLeavingFixed();
    int dropFixedNonbasic();
    void dropIfFixedNonbasic(int j);
    int appendNonbasic(int n, const int* vars, double tol);
    // Census check: 1 when the counters equal the codes' counts.
    int countersAgree() const;

    // ---- nonbasic copy and pricing products ----
    void setupNonbasicCopy();
    void freeNonbasicRows();
    void nbPlaceColumn(int k, int j);
    void nbClearPosition(int k);
    void nbMovePosition(int k, int k2);
    void nbSwapPositions(int k, int k2);
    void gatherNonbasicCosts(const SxVec<double>* c, SxVec<double>& out) const;
    void reducedCostsByRows(const SxVec<double>* c, const SxVec<double>& y, SxVec<double>& out);
    // rho by active-row position (index and value lists).
    void pricingRowDense(const SxVec<int>& idx, const SxVec<double>& val, SxVec<double>& out);
    void pricingRowSparse(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                          SxVec<double>& outVal);
    // d := g_N - N'y (emptied, not valid, without nonbasic positions).
    void computeReducedCosts();
    // Duals and reduced costs when not valid; the largest dual
    // infeasibility above toly (0 when none).
    double ensureDualInfo();
    // Basic positions outside their bounds by more than tol (and superbasic
    // positions not at a bound); returns the total.
    int collectInfeasible(double tol, SxVec<int>& below, SxVec<int>& above);
    // Phase-1 duals and reduced costs; the number of infeasible positions.
    int phase1Duals();

    // ---- iteration operations ----
    // Bound flips repairing dual infeasibility (two-sided variables); the
    // list keeps the positions flips leave infeasible. 0 when none remain.
    int flipDualInfeasible(SxVec<int>& list, double tol);
    // Row leavePos_ of B^-1 (sparse, exact zeros dropped) and the pricing
    // row over the nonbasic positions, dense (rowMode_ 1) or sparse (-1).
    void computePivotRow();
    void updateDualsAfterPivot(int withDuals);
    // The entering column through the factor: dense (colMode_ 1) or sparse
    // (-1) by the factor's density; 0 when it has no entry.
    void transformEnteringColumn();
    double referenceWeight(const int* mask) const;
    void updateBasicValues();
    void updateSolution(double step);
    double enteringReducedCost() const;
    int priceDualInfeasible(double tol);
    double maxDualInfeasibility(double tol);
    int listDualInfeasible(SxVec<int>& list, double tol);
    int priceWithWeights(double tol);
    int dualRatioDense();
    int dualRatioSparse();
    int dualRatioTest();
    // Sum of the primal violations above tol over the basic (unmarked) and
    // superbasic positions.
    double sumPrimalInfeasibility(double tol) const;

    // ---- superbasic column cache (B^-1 a_j of superbasic columns with
    // quadratic terms) ----
    void initSuperbasicCache();
    void freeSuperbasicCache();
    void buildSuperbasicCache();
    // For the superbasic position about to be added (nSuperbasic_).
    void addSuperbasicColumn(int j, const SxVec<double>& column);
    SxVec<double>* superbasicColumn(int k) { return sbCache_[k].get(); }
    void swapSuperbasicColumns(int a, int b) { std::swap(sbCache_[a], sbCache_[b]); }
    void refreshSuperbasicColumn(int k);
    // v over header positions: v_B := -sum over superbasic k of
    // v[nBasic_ + k] B^-1 a_k, from the cache while nSuperbasic_ is below
    // `cacheBelow` (0: always), else by one forward solve.
    void superbasicProduct(SxVec<double>& v, int cacheBelow = kSbCacheNewtonBelow);
    // v_B += v[nBasic_ + p] (cached column of p) for quadratic p.
    void superbasicAccumulate(SxVec<double>& v);
    // After a pivot on leavePos_ with the transformed entering column.
    void updateSuperbasicCache();

    // ---- objective, solution, duals ----
    double objective();
    double objectiveAt(const double* x) const;
    double objectiveFromBasis();
    void solution(SxVec<double>& x);
    // Basic values within round-off of a bound put on it (the vertex),
    // except where a row of the column would then lie further outside its
    // sides than before and than 1e-9 of its terms.
    void snapBasicToBounds(SxVec<double>& values) const;
    const double& nonbasicValue(int k) const;
    // Linear mode: g := c.
    void updateGradient();
    // d[k] := g[j] - a_j'y over the superbasic positions k (d sized to the
    // nonbasic count).
    void computeSuperbasicReducedCosts();
    void getDuals(double* out) const;
    void getReducedCosts(double* out) const;
    void statusCodes(SxVec<int>& codes, const int* types, const double* lower,
                     const double* upper, double tol) const;

    // ---- primal simplex, crash start, clean-up ----
    // From the present basis to a final status; withCleanup allows row
    // removal and the restarts after driving fixed basics out.
    void solveLoop(int withCleanup);
    // Against long runs of degenerate steps: the bounds of the basic
    // columns are widened once, each by its own small random amount, so
    // that ties at a bound come apart; the true bounds come back before the
    // solve ends, with the basic values recomputed when asked
    // (restorePerturbedBounds gives 1 when some were widened).
    void perturbBasicBounds();
    void perturbColumn(int j);
    int restorePerturbedBounds(int recompute);
    // Basic values that the expanding feasibility tolerance let cross their
    // bounds by more than the rounding of the basic values: dual steps at
    // that tighter tolerance take them out of the basis onto their bounds.
    // The previous basis comes back unless those steps end optimal.
    void settleCrossedBasics();
    // Mode 1 stops at the first feasible basis, mode 2 goes on to
    // optimality; returns the iterations of the call.
    int primalLoop(int mode);
    void resetPrimalTolerance();
    double maxPrimalInfeasibility() const;
    // 1 when the variable at header position p has an upper bound that its
    // value exceeds by more than amount.
    int exceedsUpper(int p, double amount) const;
    // The rounding error the basic value at position p can carry: the
    // sizes of the terms of the rows it is solved from (x one value per
    // column), weighted by its row of the basis inverse, times a few dozen
    // rounding steps. 0 without a usable factor or row copy.
    double basicRoundingError(int p, const double* x);
    // 1 when some basic or superbasic value lies outside its bounds by more
    // than the largest primal tolerance and its own rounding error (a bound
    // beyond a superbasic's tolerance scaled by the bound's size).
    int infeasibleBeyondRounding();
    // Final re-solve on the full problem (mode 1 also restores the given
    // bounds; mode 2 those of the continuous columns only, the search's
    // integer bounds staying in place).
    void polish(int mode);
    // The given bounds back on every column that is continuous both in the
    // data and now and that the search does not branch on: bounds implied
    // by rows are rounded sums, while the data's bounds are exact.
    void commitGivenContinuousBounds();
    // After the given bounds are back: fixed-out columns (fixedOther_ values
    // as listed) that are no longer fixed return as nonbasics.
    void releaseUnfixedColumns(const SxVec<double>& otherValues);
    // Ratio test for the entering column (direction +1 increasing, -1
    // decreasing): 2 a leaving variable or a bound flip, 1 a phase-1
    // breakpoint, -2 nothing blocks.
    int primalRatioTest(int dir);
    // Ratio test along d over the basic and superbasic positions; the
    // variables move along +d for kind >= 0, along -d otherwise. Sets the
    // leaving fields; primalStep_ is the step length (>= 0); leavePos_ -1
    // when nothing blocks.
    void qpRatioTest(const SxVec<double>& d, double pivTol, int kind);
    // Largest violation beyond primalTol_ (superbasic positions first);
    // the leaving position, -1 when none.
    int qpChooseLeaving();
    // Basis from a point and per-column hints (0 basic candidate, > 0 at
    // upper, < 0 at lower); no factorisation.
    void crossoverBasis(const int* hint, const double* x);
    void pushPhase();
    // Triangular starting basis from the row-wise pattern (buildRowPattern).
    void crashBasis(const SxColPattern& rows);
    // Pivots basic artificial columns out; the number of rows marked
    // redundant.
    int repairArtificials();
    int driveOutFixedBasics();
    // Partners for the listed rows (mode 0 or 2): result[t] a basic
    // position, -1 no partner needed, -8 or -9 the row stays.
    int pairRemovalRows(const SxVec<int>& rows, SxVec<int>& result, int mode);
    int removeRows(const SxVec<int>& rows, const SxVec<int>& result);

    // ---- dual simplex, re-solve control, snapshots, re-optimisation ----
    // Dual iterations until status_ leaves 4 (3 optimal, -1 cut off, -3 no
    // entering column, -70 iteration limit, -80/-90, -9).
    void dualLoop();
    // Warm or cold dual re-solve with its checks; result 1 finished, -1 not
    // dual feasible, -7 no result, -8 iteration limit, -9 quadratic state.
    int dualResolve(int fallbackAllowed, int presolveMode, int warm);
    void dualPhase();
    // Shifts the costs of positions flips cannot make dual feasible, runs
    // dualPhase and puts the costs back; nonzero when it shifted.
    int dualWithCostShift();
    // Largest basic bound violation above primalTol_ (flagged positions
    // skipped): leavePos_, leaveVar_, leaveDir_; leaveVar_ -1 when none.
    void dualChooseLeaving();
    // Superbasic positions (linear mode): a position outside its bounds goes
    // to the violated bound; the block is emptied. Returns the moves.
    int releaseSuperbasics(double tol);
    void saveBasis(SxBasis& b);
    // 0 (nothing loaded) when the snapshot does not fit this object.
    int loadBasis(const SxBasis& b);
    int applyGivenBounds(double tol);
    int resolve(int final, int matrixMode, int nRows, int nCols, int nnz, const int* rowOf,
                const int* colOf, const double* value, const int* kinds, const double* costs,
                const double* rowValues, const int* types, const double* lower,
                const double* upper);
    int solveFromScratch(int final, const int* types, const double* lower, const double* upper,
                         const double* rowValues);
    int reopt(int unused1, int final, int n, int unused4, const int* types, const double* lower,
              const double* upper, int unused8, int m, int nnz, const int* rowOf,
              const int* colOf, const double* value, const double* rowValues, int resetQuad,
              int nQuad, const int* quadRow, const int* quadCol, const double* quadValue,
              const double* costs, int* flag, double* objectiveOut, double* x, double* duals,
              double* reducedCosts, int* nLower, int* lowerList, int* nUpper, int* upperList);

    // ---- bound changes, row activity, presolve, reduced-cost tightening ----
    // Status -1; returns -1.
    int failInfeasible();
    void countTightening() { sweepTightenings_ += 1; }
    // Second-kind columns: threshold and tolerance from the branch-and-bound
    // link (no link: every value counts as at or below the threshold).
    int isSecondKind(int j) const;
    int atOrBelowThreshold(int j, double x) const;
    int aboveThreshold(int j, double x) const;
    int secondKindThreshold(int j) const;
    // 1 for a column the branch-and-bound link lists among its 0/1 columns.
    int binaryShortcut(int j) const;
    // Adds j's integer index to the changed-integer set while tracking is on.
    void noteChangedInteger(int j);
    void setFixedInteger(int j, IntBound v);
    // Continuous fixings and room tests (nonzero: fixed or infeasible).
    void fixAtLower(int j);
    void fixAtUpper(int j);
    void fixAtBound(int j, int dir);
    int fixAtLowerIfNarrow(int j, double d);
    int fixAtUpperIfNarrow(int j, double d);
    int upperAtLower(int j, double x);
    int lowerAtUpper(int j, double x);
    void fixContinuous(int j, double x);
    // Integer and 0/1 fixings.
    void fixBinary(int j, int v);
    void fixBinaryByDirection(int j, int dir);
    void fixIntegerAtLower(int j);
    void fixIntegerAtUpper(int j);
    void fixIntegerAtBound(int j, int dir);
    void fixInteger(int j, IntBound v);
    // Fixes integer column j at x, integral within tol (by default the
    // integrality tolerance at x's size).
    void fixIntegral(int j, double x, double tol);
    void fixIntegral(int j, double x);
    // Bound setters (bounds only tighten).
    void setIntegerUpper(int j, IntBound k);
    void setIntegerLower(int j, IntBound k);
    void tightenUpper(int j, double x);
    void tightenLower(int j, double x);
    // A bound b implied by a row for the entry of coefficient a: a lower
    // bound for a > 0, an upper bound otherwise.
    void applyImpliedBound(int j, double a, double b);
    // Incremental row activity: each call counts one tightening, walks the
    // column once and records it in the change sets.
    void activityUpperDirty(int j);
    void activityLowerDirty(int j);
    void activityUpperShift(int j, double d);
    void activityUpperShiftInt(int j, IntBound d);
    void activityLowerShift(int j, double d);
    void activityLowerShiftInt(int j, IntBound d);
    void activityBinaryToZero(int j);
    void activityBinaryToOne(int j);
    void activityLowerToUpper(int j);
    void activityUpperToLower(int j);
    void activityFixInteger(int j, IntBound v);
    void activityFix(int j, double x);
    // Presolve pass: mode 0 starts with a full sweep, other modes only
    // revisit rows of changed columns.
    void presolvePass(int mode);
    void prepareChangeSets();
    void clearChangeSets();
    void resetRowActivity();
    void classifyRows();
    // Class of row i with the bound codes given (one per column).
    int rowClassFor(int i, const int* codes) const;
    // Classes of the rows appended from row first on, by the columns'
    // given domains; only when the rows before it are classified.
    void classifyAddedRows(int first);
    int isBinaryRow(int i) const;
    void markRowsOfChangedVars(SxIndexSet& set, SxVec<int>& listA, SxVec<int>& listB);
    void markRowRemoved(int i);
    int lowerSideRedundant(int i, int s) const;
    int upperSideRedundant(int i, int s) const;
    int equalityRowRedundant(int i) const;
    int bothSidesRedundant(int i, int s) const;
    int tightenDirection(int i, int s, int minSide, int maxSide) const;
    int singletonOrEmptyCheck(int i);
    // Row steps of the pass.
    void rowActivityBounds(int i);
    // rowActivityBounds when a side is unknown, else the finite sides
    // summed afresh from the present bounds.
    void freshRowActivity(int i);
    int singleFreeEntry(int i) const;
    void checkRowAfterFixing(int i);
    void singletonRow(int i, int k);
    void tightenFromRow(int i, int dir);
    void forceRow(int i, int dir);
    void tightenBinaryRow(int i, int dir);
    void tightenRow(int i, int dir, double g, double tol);
    void tightenSortedRow(int i, int dir, double g, double tol);
    int beyondRadx(double v) const { return radxOn_ && (v < -radx_ || v > radx_) ? 1 : 0; }
    // Tightens bounds of nonbasic columns at a bound from their reduced
    // costs: gap G (incumbent less LP objective), threshold tau. Returns
    // the number of tightenings counted.
    int reducedCostTightening(double G, double tau);

    // ---- quadratic mode ----
    // Q from triplets (r, c, v): r != c stands for Q[r][c] = Q[c][r] = v;
    // repeated pairs (either order) are summed, zero values ignored.
    void loadQuadratic(int entries, const int* rows, const int* cols, const double* values);
    // Q[r][c] (0 outside the stored part).
    double quadEntry(int r, int c) const;
    // g := Qx (g sized to max(x.count, quadSpan_)); x'Qx.
    void quadProduct(const SxVec<double>& x, SxVec<double>& g) const;
    double quadForm(const double* x) const;
    // g += s Q(e_j + z_B) and g += t Q(e_j + z_B): z by header position
    // (positions 0 .. z.count-1, basic and superbasic), j < 0 for no unit.
    void quadGradientStep(int s, int j, const SxVec<double>& z, SxVec<double>& g);
    void quadGradientAxpy(double t, int j, const SxVec<double>& z, SxVec<double>& g);
    // z_q'Qz_q for z_q = e_j + z_B (z by basic position).
    double quadCurvature(int j, const SxVec<double>& z);
    // The size of its terms, |z_q|'|Q||z_q|: what rounding in z_q'Qz_q is
    // measured against, in the units of the candidate column.
    double quadCurvatureScale(int j, const SxVec<double>& z);
    // c[k] := z_k'Qz_q over the superbasic null-space columns z_k and
    // c[nS] := z_q'Qz_q; 1 when some c[k], k < nS, is nonzero.
    int quadCoupling(int j, const SxVec<double>& z, SxVec<double>& c);
    // Z'QZ over the superbasic columns into the upper triangle of the
    // factor's array (the factor reset to dimension nS beforehand).
    void quadReducedHessian();
    // quadBlock_: column k holds Q[v_s][w_k] at row s for the superbasic
    // variables v_s with entries in active rows; exact zeros not stored.
    void quadSuperbasicBlock(const SxVec<int>& tracked);

    // Reduced-Hessian factor.
    void startHessFactor(double d);
    void addHessColumn(double d, const double* col = nullptr);
    void deleteHessColumn(int k);
    void hessSolveRt(double* b);
    void hessSolve(double* b);
    void hessSolveInto(const double* b, double* x);
    void hessSolveBoth(double* b, double* x);
    void hessInverseColumn(int k, double* x);
    // z := the null-space column of variable j over all columns.
    void nullSpaceColumn(int j, SxVec<double>& z);
    // Rebuilds the factor for the present superbasic set; 0 (Hessian state
    // -9, factor invalid) when a pivot is too small.
    int refactorHessian();

    // Quadratic iterations. The candidate is superVar_ at nonbasic position
    // superPos_; directions are over header positions 0 .. m+nS-1.
    int qpPrimalLoop();
    void qpDualLoop();
    // Tries to add the candidate to the superbasic set and the factor; sets
    // hessState_; 1 when the candidate couples with the superbasic set.
    int addCandidate(int withDirection);
    void candidateDirection();
    void newtonDirection();
    // Dual direction P for the leaving position leavePos_ and its row Delta
    // of reduced-cost changes over the nonbasic positions.
    void qpDualDirection();
    void qpDualRow();
    void qpTakeStep(double t, int primalMove, int withDirection);
    void removeSuperbasic(int k, int var);
    // Replacement for the basic position leavePos_: the candidate, then the
    // superbasics with entries in active rows, largest |entry| in that row
    // of B^-1 strictly above best. pos := nonbasic position (-1 none), best
    // := the entry with its sign.
    void chooseSuperbasicPivot(int& pos, double& best);
    // Largest dual infeasibility above tol after the superbasic block; the
    // nonbasic position, -1 when none.
    int priceQuadBlock(double tol);

    // ---- solve entries and node protocol ----
    // Stores the link; the presolve and cut modes come from its settings.
    void attachMipDat(MipDat* mip);
    // A complete solve: active problem, presolve when on, a crossover start
    // from the point (status and value arrays) or a crash start, the retry
    // with a halved update limit after status -9, finishSolve(final).
    void solveFromStart(int final, const int* crossStatus = nullptr,
                        const double* crossValue = nullptr,
                        const double* crossValue2 = nullptr, int driveOut = 1);
    void startFromCrossover(const int* crossStatus, const double* crossValue,
                            const double* crossValue2);
    void startFromCrash(int driveOut);
    // 1 when an incumbent exists whose objective is <= objValue_.
    int isCutOff() const;
    int rootCutsWanted() const;
    void coverCutRounds(int mode);
    // Mode 0 root or plain re-solve, 1 node, 2 child node, -9 re-solve of a
    // loaded tree node.
    void solveNode(int mode, BranchAndBoundNode* node);
    void resolveNode(int mode);
    void applyNodeBounds(const BranchAndBoundNode* node);
    void applyNodeBoundChanges(const BranchAndBoundNode* node);
    void applyIntegerBoundChange(int j, int code, IntBound lo, IntBound up);
    void recordNodeResult(BranchAndBoundNode*& node);
    // Puts the cut rows that a loaded snapshot does not know into the
    // basis, their slacks basic.
    void activateLaterCuts();
    SxVec<int> cutRowWork_;
    // The fresh factor of the last basis loaded from a node snapshot, kept
    // for the next load of the same basis (sx_node_factor.cpp): the children
    // of one node all start from its basis. loadedFactorPending_ marks the
    // first factorisation after a load of the save loadedStamp_;
    // reuseLoadedFactor() puts the kept factor in place when the basis, the
    // rows and the matrix match (1); keepLoadedFactor() copies a fresh one
    // unless the kept one came from the same save (a child that removed rows
    // differs from its siblings; the first child's factor is the one they
    // share).
    int reuseLoadedFactor();
    void keepLoadedFactor();
    std::unique_ptr<SxLU> loadedLu_;
    SxVec<int> loadedHead_, loadedRows_;
    int loadedFactorPending_ = 0, loadedValid_ = 0, loadedFillLimit_ = 0;
    int loadedAttempts_ = 0, loadedNumRows_ = 0, loadedUsed_ = 0, loadedByColumns_ = 0;
    int loadedPhase_ = 0;
    long loadedStamp_ = 0, keptStamp_ = 0;
    long loadedReuses_ = 0;  // factorisations replaced by the kept copy

    // ---- knapsack cover cuts (defined in src/bb) ----
    // The smallest of the run-wide cut limit, the row share and the object's
    // own cut-count limit; -1 for none.
    int coverCutLimit() const;
    // One pass over the rows: at most one violated lifted cover cut per
    // binary knapsack row, left in w (entries and right sides); the count.
    int separateCoverCuts(CoverSeparation& w);
    // Appends the k cuts of w as rows sum(a x) - s = 0 with slacks s <= rhs
    // and re-solves; false when a broken re-solve rolled them back.
    bool addCuts(int k, const CoverSeparation& w);
    // Room for n entries in the per-row vectors (slack and artificial
    // columns, right sides, row flags and kinds) or the per-column vectors
    // (kind, bound code, bounds, cost, gradient, quadratic kind); the resize
    // forms also set the count to n. Growing never shrinks a capacity.
    void reserveRowVectors(int n);
    void resizeRowVectors(int n);
    void reserveColumnVectors(int n);
    void resizeColumnVectors(int n);

    // ---- end-of-solve report and hand-back ----
    // Hands the solution back to the work store and prints the reports the
    // settings switch on. iterations, nodeIterations: this solve's simplex
    // iterations, and those inside branch-and-bound nodes.
    void report(int iterations = 0, int nodeIterations = 0);
    // From the simplex object, or (fromIncumbent) from the search's
    // incumbent with all duals 0.
    void handBack(int fromIncumbent, int iterations = 0, int nodeIterations = 0);
    // Timers of the statistics report (statMode_): the row-wise copy with its
    // sorts, and the reduced-cost tightening after a node's LP.
    double sortTime_ = 0, postsolveTime_ = 0;
    int sortCalls_ = 0, postsolveCalls_ = 0;

    // ---- members by role ----
    SxParam param_;
    MipDat* mipLink_ = nullptr;
    int objectId_ = 0;
    int checkCount_ = 0, solveCount_ = 0;
    int status_ = kSxToBeIterated, phase_ = 0, iterCount_ = 0;
    int progressOn_ = 1;

    // Working settings.
    int iterLimitPrimal_ = 0, iterLimitDual_ = 0;
    double primalTolBase_ = 0, primalTolMax_ = 0, primalTolStep_ = 0, primalTol_ = 0;
    int primalTolCount_ = 0;
    double dualTolBase_ = 0, dualTolMax_ = 0, dualTolStep_ = 0, dualTol_ = 0;
    int dualTolCount_ = 0;
    double pivotTol_ = 0, pivotAgreeTol_ = 0, pricingTolMin_ = 0, smallPivot_ = 0;
    int maxUpdates_ = 0;
    int denseRowOn_ = 1;
    int radxOn_ = 0;
    double radx_ = 0;
    double activityTol_ = 0, integralTol_ = 0, minBoundMove_ = 0, hessPivotTol_ = 0;
    double rowScanDensity_ = 0;
    double quadRatioTol_ = 0, quadCurvatureTol_ = 0, quadDirectionTol_ = 0;
    int quadGradPeriod_ = 0, quadCacheLimit_ = 0;
    int presolveSweepLimit_ = 0;
    double coverCutFraction_ = 0;

    // Problem.
    int nColsLoaded_ = 0, nRowsLoaded_ = 0, nnzLoaded_ = 0;
    int nCols_ = 0, nRows_ = 0, nnz_ = 0;
    int nRowSlacks_ = 0, nArtificial_ = 0;
    std::unique_ptr<SxColMatrix<double>> A_;
    std::unique_ptr<SxColMatrix<double>> Arow_;
    SxVec<int> rowKind_;
    SxVec<int> colKind_;
    SxVec<int> boundType_;
    SxVec<double> lower_, upper_;
    SxVec<int> givenType_;
    SxVec<double> givenLower_, givenUpper_;
    SxVec<double> cost_, grad_;
    double objConst_ = 0;
    int quadMode_ = 0;
    SxVec<int> slackOf_, artificialOf_;
    SxVec<double> rowConst_;
    SxVec<int> activeRows_, rowPos_;
    SxVec<int> rowFlag_;
    SxVec<int> rowMinStatus_, rowMaxStatus_;
    SxVec<double> rowMinAct_, rowMaxAct_;
    SxVec<double> x_;
    SxVec<double> residual_;

    // Basis.
    SxVec<int> head_, nbStatus_;
    SxVec<double> value_;
    int nBasic_ = 0, nNonbasic_ = 0, nSuperbasic_ = 0;
    int nAtZero_ = 0, nValued_ = 0, nPushLower_ = 0, nPushUpper_ = 0;
    int nAtLower_ = 0, nAtUpper_ = 0, nPendLower_ = 0, nPendUpper_ = 0;
    SxVec<int> basicFlag_;
    SxVec<int> fixedZero_, fixedOther_;
    int fixedMapsOn_ = -1;
    int nArtInBasis_ = 0;
    std::unique_ptr<SxLU> lu_;
    int luUpdates_ = -1, luFillLimit_ = 0;
    int nonbasicCopyMode_ = 1;
    SxVec<int> varPos_;   // per column: nonbasic position, -2 basic
    std::unique_ptr<SxColMatrix<double>> nbRows_;  // mode 1: per active row (k, a)
    SxVec<double> nbDense_;                        // mode 0: nBasic_ x numCols
    int64_t nbStride_ = 0;
    SxVec<int> fixedZeroPos_, fixedOtherPos_;  // place in the fixed lists
    SxVec<double> phase1Cost_;
    SxVec<int> quadColumn_;  // per column: nonzero when it has quadratic terms
    std::vector<std::unique_ptr<SxVec<double>>> sbCache_;
    int sbCacheOn_ = 0, sbCacheMax_ = 1000;
    // The candidate direction's D_B uses the cache while nS is below this
    // (0: always); the Newton and dual directions below kSbCacheNewtonBelow.
    static constexpr int kSbCacheNewtonBelow = 30;
    int sbCacheCandidateBelow_ = 10;
    int leaveDir_ = 0;
    double primalStep_ = 0, dualStep_ = 0;
    SxVec<int> rhoIdx_;          // sparse row of B^-1 (active-row positions)
    SxVec<double> rhoVal_;
    SxVec<double> pivotRow_;     // pricing row, dense over the nonbasic positions
    SxVec<int> pivotRowIdx_;     // or sparse
    SxVec<double> pivotRowVal_;
    SxVec<int> colIdx_;          // transformed entering column, sparse
    SxVec<double> colVal_;       // or dense (colMode_ 1)
    SxVec<double> devexWeight_;
    SxVec<int> ratioList_;
    SxVec<int> infeasBelow_, infeasAbove_;
    int hessState_ = 0;
    // The diagonal shift in the reduced Hessian's factor (0: none) and the
    // shifted factorizations of this solve.
    double hessShift_ = 0;
    int hessShiftCount_ = 0;
    int factorAttempts_ = 0;  // threshold attempts of the last factorBasis
    double pivot_ = 0;
    SxVec<int> enterIdx_;     // spike of the entering column (active rows)
    SxVec<double> enterVal_;

    // Iteration state used here.
    SxVec<double> dual_, redCost_;
    int dualValid_ = 0, redCostValid_ = 0;
    int rowMode_ = 0, colMode_ = 0;
    int leaveVar_ = -1, leavePos_ = -1, enterVar_ = -1, enterPos_ = -1;
    int superVar_ = -1, superPos_ = -1;
    int cutoffOn_ = 0, tightenOn_ = 1;
    double objValue_ = 0;

    // Primal simplex state.
    SxVec<int> refFlag_;          // Devex reference framework, per position
    SxVec<double> devexSample_;   // bad-sample buffer (0 or 1)
    SxVec<int> primalTie_;        // ratio-test tie list
    SxVec<int> colNz_;            // nonzero positions of a dense entering column
    SxVec<int> infeasSign_;       // per basic position: -1 below, 1 above
    int infeasCount_ = 0;
    double maxInfeas_ = 0;
    int primalRefactors_ = 0;     // refactorisations in primalLoop
    SxVec<int> buildMark_, buildKey_;  // starting-basis work
    SxBucketList buildRows_;
    SxVec<double> crossDist_;
    SxVec<int> crossSide_;
    SxVec<int> driveList_, stayList_, pairMap_, pairTaken_, putBackVar_;
    SxVec<double> putBackVal_;

    // Dual simplex and snapshot state.
    SxVec<int> leaveList_;   // basic positions outside their bounds
    SxVec<int> leaveSlot_;   // per basic position: place in leaveList_, -1
    SxVec<int> shiftPos_;    // cost shifting: variables and their saved costs
    // Bound widening: allowed on the solve from a start basis only; the
    // widened columns with their true bounds.
    int perturbAllowed_ = 0, perturbDone_ = 0;
    SxVec<int> perturbCol_, perturbMark_;
    uint64_t perturbState_ = 0;
    SxVec<double> perturbLower_, perturbUpper_;
    SxVec<double> shiftCost_, shiftGrad_;
    double enterRedCost_ = 0;  // d_q of the present dual iteration

    // Bound-change and presolve state.
    SxVec<IntBound> intLower_, intUpper_;  // integer bounds of integer columns
    SxVec<int> rowClass_;              // per row: 99, 20, 10 or 0
    std::unique_ptr<SxIndexSet> lowerRaised_, upperLowered_, revisitRows_;
    SxVec<int> minMarker_, maxMarker_; // per row: side changed (queued sweep)
    int sweepTightenings_ = 0, sweepRemovals_ = 0, sweepNumber_ = 0;
    int64_t presolveTightenings_ = 0, presolveRemovals_ = 0;
    double presolveTime_ = 0;          // with statMode_
    int presolveCalls_ = 0;
    std::unique_ptr<SxIndexSet> changedInts_;  // integer indices
    int changedIntsOn_ = 0;

    // Solve entries and node protocol.
    int cutMode_ = 0;
    int changedIntsWanted_ = 0;
    SxVec<int> fracWork_;
    // A column the next recordNodeResult lists as fractional with the given
    // candidate value (-1: none): the search's way to split a node whose
    // integral-looking point breaks a row once rounded.
    int forcedBranchCol_ = -1;
    double forcedBranchValue_ = 0.0;
    SxVec<double> fracValWork_;

    // Knapsack cover cuts: round limit and cut-count limit (-1 none), cuts
    // in the LP and cuts found over all rounds.
    int cutRoundLimit_ = -1, cutCountLimit_ = -1;
    int cutsInLp_ = 0, cutsFound_ = 0;

    // Quadratic mode state.
    SxVec<double> quadDiag_;
    int quadFirst_ = 0, quadLast_ = -1, quadSpan_ = 0;
    std::unique_ptr<SxColMatrix<double>> quadMatrix_;
    SxColMatrix<double> quadBlock_;
    std::unique_ptr<SxHessFactor> hessFactor_;
    int hessValid_ = 0;
    SxVec<int> quadVar_;      // a gathered vector over quadratic columns
    SxVec<double> quadVal_;
    SxVec<double> quadWork_;  // dense over quadSpan_, kept zero between uses
    SxVec<int> quadTouched_;
    SxVec<double> quadRhs_, quadDualWork_, quadColWork_;
    SxVec<double> qpW_;          // B^-1 a_q of the candidate
    SxVec<double> qpN_, qpD_, qpE_, qpP_;  // Newton, candidate, negative-curvature, dual directions
    SxVec<double> qpDelta_;      // reduced-cost change row of P
    SxVec<double> qpC_, qpR_;    // coupling Z'Qz_q and r = R'^-1 c
    SxVec<double> qpRow_, qpWork_, qpWork2_;
    double qpCandCost_ = 0, qpKappa_ = 0, qpPhi_ = 0;
    double qpTau_ = 0;           // pricing tolerance of the primal loop
    // Direction kind of the last quadratic step, as handed to qpRatioTest:
    // -1 Newton step, 1 Newton direction forward, 2 / -2 zero curvature
    // and 21 / -21 negative curvature forward / backward; 0 after the
    // linear loop found no bounding step.
    int qpDirKind_ = 0;
    int qpNewtonValid_ = 0, qpCandValid_ = 0, qpCandCouples_ = 0;
    int qpGradUpdates_ = 0, qpTauRaises_ = 0, qpReversals_ = 0;
    int crossPushOn_ = 0;

private:
    const SxParam* prm_ = &param_;
    SxVec<int> sortIdx_;
    SxVec<int> cutCount_;
    SxVec<double> sortVal_;
    SxVec<double> solutionWork_;
    SxVec<int> luWork1_, luWork2_, basicPosOf_, rowMapWork_, listWork_;
    SxVec<double> luWorkD_, rhsWork_;
    SxVec<double> roundRow_, roundX_;
    SxVec<int> candWork_;
    SxVec<double> nbWork_;
    SxVec<int> rowListWork_;
    const int* activeRowList();
    SxVec<int> nbMark_;
    int& counterOf(int code);
    void setCode(int k, int code);
    void nbGrowWork();
    void solveSlackOnly();
    int structuralCount() const { return nColsLoaded_ - nRowSlacks_; }
    SxVec<double> thresholdWork_;
    // Bound-change helpers.
    template <class F>
    void forColumnEntries(int j, F f);
    int activityPos(int r) const;
    void impliedLowerContinuous(int j, double b);
    void impliedUpperContinuous(int j, double b);
    void setContinuousLower(int j, double x);
    void setIntegerBounds(int j, IntBound l, IntBound u);
    // Integer bounds of column j (from the double bounds when not kept).
    IntBound intLo(int j) const;
    IntBound intUp(int j) const;
    void setIntLo(int j, IntBound v);
    void setIntUp(int j, IntBound v);
    void noteLowerRaised(int j);
    void noteUpperLowered(int j);
    void fixIntegerSide(int j, int dir, int force);
    void processRow(int i, int minMark, int maxMark);
    void tightenSide(int i, int dir);
    double rowRoom(int i, int dir) const;
    // Tolerance of rowRoom(i, dir): scaled by the sizes it is formed from.
    double rowRoomTol(int i, int dir) const;
    void tightenEntry(int j, double a, int dir, double g, double tol);
    int examineEntry(int code, double r, double& range) const;
    void rcAtLower(int j, double G, double d);
    void rcAtUpper(int j, double G, double d);
    void rcSecondUpperContinuous(int j, double newU);
    int rowPosOf(int r) const { return rowPos_.count ? rowPos_.data[r] : r; }
    // sum a_ij v_i (Abs: |a_ij v_i|) over the active rows of column j.
    template <bool Abs>
    double columnDotOf(int j, const double* v) const;
};

// A copy of a settled basis: counts, the variable list (basic, superbasic,
// valued, at zero, at lower, at upper, then the two fixed lists; a basic or
// superbasic artificial stored as ~row), the stored values and the row
// state. It owns its data and outlives the object it came from.
struct SxBasis {
    long stamp = 0;  // number of the save that filled it (0: never saved)
    int nArtSaved = 0, nBasic = 0, nSuperbasic = 0, nValued = 0, nAtZero = 0;
    int nAtLower = 0, nAtUpper = 0, nFixedZero = 0, nFixedOther = 0;
    SxVec<double> values;
    SxVec<int> variables;
    SxVec<int> activeRows;
    SxVec<int> flaggedRows;
    SxVec<int> basicFlags;
    SxVec<int> minStatus, maxStatus;
    SxVec<double> minAct, maxAct;

    SxBasis() = default;
    explicit SxBasis(SxAD& a) { a.saveBasis(*this); }
    SxBasis(const SxBasis&) = delete;
    SxBasis& operator=(const SxBasis&) = delete;
    void save(SxAD& a) { a.saveBasis(*this); }
};

// Work-store counts: n, nl, nu, nlu, nf, m, me, mi, ml, mu, mlu.
int work_sizes(int* n, int* nl, int* nu, int* nlu, int* nf, int* m, int* me, int* mi, int* ml,
               int* mu, int* mlu);
// Column scales (n) and row scales (m + 1) between x, y and their places in
// the double work area dw (element 1 at dw[0]): direction 1 into dw, 0 out.
int work_copy_values(const int* direction, double* dw, double* x, double* y);
// The row scales (m + 1, the objective first) of the work store; empty
// when it holds none.
std::vector<double> work_row_scales();
// out := value / objective scale + objective constant (both read from dw).
int work_unscale_objective(const double* value, const double* dw, double* out);

double abs_value(double x);
// 1 when the code has an upper bound and |u - v| <= tol.
int within_upper(int code, double u, double v, double tol);
// 1 when limit > 0 and the factor's density is below it.
int factor_sparse_enough(SxLU* factor, double limit);

// Transformations of the entering column counted (and timed in CPU
// seconds) while printUi_ is set; process-wide.
struct SxTransformStats {
    int dense = 0, sparse = 0;
    double denseTime = 0.0, sparseTime = 0.0;
};
extern SxTransformStats sxTransformStats;

// Test hook: consulted by every refactorisation; a nonzero answer makes it
// fail as a singular basis would (status -9).
extern int (*sxRefactorFailHook)(const SxAD& a);
// Test hook: called after every basis change of the primal loop, before the
// phase-1 duals; may change the basic values as update rounding would.
extern void (*sxPrimalStepHook)(SxAD& a);
// Test hook: sees the k cuts of every round before they join the LP.
extern void (*sxCutsAddedHook)(const SxAD& a, int k, const CoverSeparation& cuts);

// Hands a solution to the work store: counters, x, slacks, y and the four
// bound-dual arrays from the statuses (-1 lower, 1 upper; n + mi of them),
// values (n + mi) and y (m); then the function values at x.
void sx_transfer(int iterations, int nodeIterations, int nodes, const int* statuses, const double* values,
                 const double* y);
// *acc += CPU seconds since t0 when that is positive.
void add_elapsed(double t0, double* acc);
// The transformation statistics lines (nothing when none was counted).
void report_transform_statistics();

// Iterations of node re-solves since the start of the run.
extern int sxNodeIterationTotal;

// Serial numbers of simplex objects: grows by one at every reset.
extern int sxObjectSerial;

// n ints or doubles := 0.
void zero_ints(int n, int* a);
void zero_doubles(int n, double* a);
