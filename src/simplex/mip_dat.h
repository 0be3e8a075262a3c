// The branch-and-bound object of one solve: settings, status word and
// limits, counters, incumbent and bound records, node lists, the catalogue of
// discrete columns and the start state of the continuous columns.
#pragma once
#include "simplex/bb_node.h"
#include "simplex/ip_param.h"
#include "simplex/node_nlp.h"
#include <memory>
#include <string>

#include "sparse/sx_vec.h"

class SxAD;
struct SxParam;
class GlobalNodeEngine;
class TreeEngine;

// Variable-attribute query of the front end: index kind (non-zero: internal
// 1-based column index), index, then the attributes: direction preference,
// down pseudo-cost, up pseudo-cost, priority, semi-continuous attribute; and
// the error code (set non-zero for an invalid index, outputs unchanged).
using VarAttQuery = void (*)(int indexKind, int index, int* direction, double* down,
                             double* up, double* priority, int* semiAttr, int* err);
// Binds the query (null: every query leaves the outputs unchanged).
void set_variable_attribute_query(VarAttQuery q);

// Branching attributes of column `col` (from 0); an index the query rejects
// leaves the outputs unchanged.
void branch_attributes(int col, int& direction, double& down, double& up, double& priority,
                       int& semiAttr);

// The engine switch set by the problem classification: 1 the node-engine
// search, 0 the classic search.
int bb_engine_flag();
// 1 when the simplex status is -9 (internal error) or -70 (iteration limit).
inline int lpFailed(int status) { return (status == -9 || status == -70) ? 1 : 0; }
int lpFailed(const SxAD& sx);
inline bool lp_failed(int s) { return lpFailed(s); }
// First column with an integer bound code (above 4) whose value is not
// integral within tol, or -1.
int first_fractional_column(int n, const int* codes, const double* x, double tol);
// A bound at or beyond the search radius t stands in for a missing or far
// one. True when one of the first n columns holds its value (of nx) on
// such a side, i.e. the point leans on it.
bool radius_side_active(double t, int n, const int* codes, const double* lower, const double* upper,
                        int nx, const double* x);
// True when one of the first n columns has such a side at all.
bool radius_side_present(double t, int n, const int* codes, const double* lower, const double* upper);
// New a[k] := old a[perm[k]], in place along the permutation's cycles; perm
// is unchanged on return.
void apply_permutation_cycles(int n, int* perm, int* a);
// True when repFreqN >= 1, k >= 1 and one of count, count-1, ..., count-k+1
// is a multiple of repFreqN.
bool report_due(int repFreqN, int count, int k);  // MipDat::isReportStepFor

// Iteration counters of the simplex side (root relaxation, all node
// relaxations of the search); their sum is the pivot count of the progress
// reports. Tests may replace them (null: the search's own counts).
using BbIterationCounters = void (*)(int* rootIters, int* nodeIters);
void set_bb_iteration_counters(BbIterationCounters f);
// Sum over a node's fractional entries of the distance to the nearest
// integer.
double integer_infeasibility(const BranchAndBoundNode* n);
// The front end's progress report (tests may watch it; null: bb_progress).
using BbProgressReport = void (*)(int force, int npiv, double incumbent, double bound,
                                  int nprob, int llen);
void set_bb_progress_report(BbProgressReport f);
// Root solve with every catalogued column fixed at the loaded value; returns
// the simplex status (null: -9).
using BbRootSolve = int (*)(MipDat& mip);
void set_bb_root_solve(BbRootSolve f);

// The clock the time limit is measured on (seconds); tests may replace it
// (null: back to the run timer).
void set_bb_clock(double (*clock)());
double bb_clock();
// Test hook: the process-wide instance counter back to 0.
void reset_mipdat_serial_for_test();

class MipDat {
public:
    MipDat();
    ~MipDat();
    MipDat(const MipDat&) = delete;
    MipDat& operator=(const MipDat&) = delete;

    // ---- set-up ----
    void attachSimplexSettings(const SxParam* p);
    void mipmain(int level, int P, int nodeLimit, int maxTime, double margin, double cutoff,
                 int quickImprovement);

    // ---- status word and checks ----
    int setStatus(int s) {
        status_ = s;
        return 1;
    }
    int resetStatus() {
        status_ = 5;
        return 0;
    }
    // Each: 1 when the search must end (status set), else 1 exactly when the
    // status word is already other than 5.
    int checkTime();
    int checkStop();
    int checkLimits();
    int checkIncumbentLimit();
    // Code of a finished search for geterr.
    int resultCode();
    // The result code by the search's end alone.
    int searchResultCode();
    // A variable of the incumbent at half the search radius or beyond.
    bool incumbentAtSearchRadius() const;
    // A variable of the incumbent on the radius where its own bound is not.
    bool incumbentOnRadius() const;
    // Every variable of the incumbent well inside the radius.
    bool incumbentInsideRadius() const;
    bool reportDue(int count, int k) const { return isReportStep(count, k); }
    // 1 when repFreqN >= 1, window >= 1 and one of k, k-1, ..., k-window+1 is
    // a multiple of repFreqN (0 and negative multiples count).
    static int isReportStepFor(int repFreqN, int k, int window);
    int isReportStep(int k, int window) const { return isReportStepFor(param_->repFreqN_, k, window); }
    // A solved node whose bound is not below a known cutoff.
    int cutoffPrunes(const BranchAndBoundNode* n) const {
        return (nodeIsOptimal(n) && cutoffOn_ && cutoff_ <= n->bound) ? 1 : 0;
    }

    // ---- node lists and incumbents ----
    void addOpenNode(BranchAndBoundNode* node);
    // Takes the node at p out of the list, or its preferred sibling instead
    // while that is still listed.
    BranchAndBoundNode* takeNode(NodeList& list, int p);
    void prune();
    void newIncumbent(double objective, BranchAndBoundNode* node, int origin);
    // Key of a node in quick-improvement mode once an incumbent exists.
    double quickImprovementKey(const BranchAndBoundNode* n) const;
    void releaseChildren();
    void releaseChild(int i);
    void releaseIncumbentNode();
    double smallestOpenBoxDistance() const;
    // Clears the pointers that only refer to a node (pump and replay node)
    // before the node is released.
    void forget(const BranchAndBoundNode* n) {
        if (pumpNode_ == n) pumpNode_ = nullptr;
        if (replayNode_ == n) replayNode_ = nullptr;
    }
    void forgetAll(const NodeList& l) {
        for (int i = 0; i < l.count; ++i) forget(l[i]);
    }
    // Window start of the open-node list.
    int sortWindowStart() const;

    // ---- open bound records ----
    void recordUnresolvedBound(const BranchAndBoundNode* node);
    void recordUndividedBound(const BranchAndBoundNode* node, const BranchAndBoundNode* fallback);
    // Forgets a record whose value is not below the cut-off.
    void dropResolvedRecords();
    // Whether a bound record is left that the cut-off does not resolve.
    bool hasOpenRecord() const;

    // ---- discrete-variable catalogue ----
    // Builds the catalogue from one kind per structural column and rewrites
    // the discrete columns' bound codes in the simplex object.
    void prepare(const SxVec<int>& kinds);

    // ---- continuous start state and bound changes ----
    void recordContinuousBounds();
    // Fills the nine work lists from the simplex object's current bounds;
    // returns the number of changed columns.
    int collectBoundChanges();

    // ---- progress ----
    // Events: 0 start, 1 periodic, 8 new incumbent, 9 end.
    void progress(int event);
    void printProgress(bool final);
    // Root and node simplex iterations of the progress reports.
    void iterationCounters(int& root, int& nodes) const;
    int pivotCount() const {
        int r, n;
        iterationCounters(r, n);
        return r + n;
    }

    // ---- tree files ----
    // Writes "mip.out": the incumbent node's bound codes (classic search) or
    // the incumbent point (node engine). 1 on success; the first failure is
    // reported and ends the run as failed.
    int trSave();
    // The codes of an incumbent without a node of its own written to
    // "mip.out": 1, 0 when the file cannot be written, -1 without a point.
    int saveIncumbentCodes(std::string* reason);
    bool treeSaveFailed_ = false;
    // Reads "mip.in" and solves the root with the loaded values; 0 when
    // nothing was read.
    int trLoad();
    // Solves the root in mode -9 with the loaded values fixed; the simplex
    // status.
    int solveLoadedRoot();
    // First catalogue position whose loaded value violates the node's
    // bounds, or -1.
    int loadedStateOutside(const BranchAndBoundNode* node) const;
    // Follows the loaded state into the children of the current node.
    void trCheck();

    // End of a node-engine search: releases the root record (once, whatever
    // else refers to it), reports the final progress event and returns the
    // result code.
    int finishTreeSearch();

    // ---- node engine hand-over ----
    // 1 when the node-engine search is on and the engine has no objective row.
    int engineHasNoObjectiveRow() const;
    // Stores the status, ends the search (root record released, final
    // report) and returns the result code.
    int finishWithStatus(int status);
    // New incumbent; the incumbent vector and x exchange their storage.
    void acceptIncumbent(double objective, SxVec<double>& x, SxAD* lp, int flag);

    // Teardown: nodes, lists, vectors.
    void release();

    // ---- tree search ----
    // Runs the search over the node engine when the engine switch is 1 and
    // the global entry made an engine, else the classic search; returns the
    // result code.
    int solve();
    // The classic branch-and-bound loop over LP relaxations.
    int classicTreeSearch();
    // Position of the branching entry in the node's fractional list by
    // pseudo-cost score (the first of equal scores; a prioritised variable
    // ends the scan), or -1 when every entry is an implied fixing.
    int chooseBranchPosition(const BranchAndBoundNode* n) const;
    // Feasibility pump on a node whose LP is optimal in the simplex object:
    // 1 when it installed a new incumbent, else 0.
    int runFeasibilityPump(BranchAndBoundNode* node);
    // A new incumbent from a point (exchanged into incumbentPoint_, not
    // copied).
    void installIncumbent(double value, SxVec<double>& point, BranchAndBoundNode* node, int origin);

    // ---- members ----
    IpParam* param_ = nullptr;
    const SxParam* sxParam_ = nullptr;
    SxAD* sx_ = nullptr;
    int serial_ = 0;
    int solveCount_ = 0;
    int iterCount_ = 0;
    // Status word: 5 running, 0 search finished, 1 time limit, 2 node
    // limit, 3 incumbent-count limit, 4 stop request.
    int status_ = 5;
    int printLevel_ = 0;
    int timeLimitOn_ = 0;
    double timeLimit_ = 10000.0;
    double cutoffMargin_ = 0.0;
    // Size of the objective's terms at the incumbent being accepted (global
    // engine; -1: unknown). The margin counts relative to it, up to its
    // full value where the terms are of size 100 or more.
    double incumbentTermSize_ = -1.0;
    double intTol_ = 1e-8;
    int maxDepth_ = 0;
    int nodeCounter_ = 0;
    int nodeLimit_ = -1;
    int markedNode_ = 0;
    double lastReportTime_ = 0.0;
    double lastImprovement_ = 0.0;
    double incumbentObj_ = 1e50;
    int incumbentCount_ = 0;
    // Set when the incumbent failed the last check against the loaded rows
    // before it was reported: the answer is then no proven optimum.
    int incumbentBroken_ = 0;
    // Set when the problem holds integers beyond 2^53 (bounds, or rows over
    // integers too large to tell neighbouring points apart): the search's
    // answer, found or not, is then no proof.
    int beyondExact_ = 0;
    // Set when a global node LP lost relaxation entries to the simplex's
    // absolute drop that count beside the row's other terms (tiny
    // coefficients on wide columns): its bounds are then no proof.
    int relaxationEntriesLost_ = 0;
    double cutoff_ = 1e50;
    int cutoffOn_ = 0;
    double bestBound_ = -1e50;
    int bestBoundOn_ = 0;
    double unresolvedBound_ = -1e50;
    int unresolvedCount_ = 0, unresolvedId_ = -1;
    double undividedBound_ = -1e50;
    int undividedCount_ = 0, undividedId_ = -1;
    // A global node closed with its relaxation still unbounded.
    int unboundedRelaxation_ = 0;
    // Global search: every model variable has finite bounds of its own
    // inside the search radius, so the radius is never applied.
    int radiusOff_ = 0;
    // Global search: a stand-in bound at the radius decided a node (a node
    // closed at a point on it, or closed only with it).
    int radiusMattered_ = 0;
    // Global search: continuous variables, linear rows and a convex
    // objective. An optimum over the radius's box that lies inside it is
    // then an optimum of the whole model.
    int convexModel_ = 0;
    // Marks radiusMattered_ when a closed node's saved relaxation point lies
    // on a stand-in bound (a bound at or beyond the radius).
    void noteRadiusAtSavedPoint(const BranchAndBoundNode* n);
    int branchPos_ = 0, branchVar_ = -1;
    IntBound branchFloor_ = 0;
    // Branching candidates handed over by the global node engine.
    SxVec<int> branchCands_;
    SxVec<double> branchValues_;
    BranchAndBoundNode* pumpNode_ = nullptr;
    BranchAndBoundNode* root_ = nullptr;
    BranchAndBoundNode* current_ = nullptr;
    BranchAndBoundNode* incumbentNode_ = nullptr;
    BranchAndBoundNode* replayNode_ = nullptr;
    NodeList children_;
    NodeList keptPairs_;
    NodeList open_;
    NodeList unbounded_;
    int bestOpenPos_ = -1;
    SxVec<int> loadedTree_;
    int divisionVar_ = -1;
    SxVec<int> divInt1_, divInt2_;
    SxVec<double> divDbl1_, divDbl2_, divDbl3_;
    int incumbentOrigin_ = 0;
    int incumbentDepth_ = -1, incumbentId_ = -1, incumbentParentId_ = -1;
    int localCount_ = 0;
    SxVec<double> localPoint_;
    double localValue_ = 0.0;
    SxVec<double> incumbentPoint_;
    // Simplex iterations of the root solve, and the run's node iterations
    // when the search started.
    int rootIterations_ = 0, nodeIterationsAtStart_ = 0;
    double objScale_ = 1.0;
    int branchRequest_[5] = {-1, 0, 0, 0, 0};
    const SxVec<int>* branchTree_ = nullptr;  // loaded values for the root solve

    // Catalogue.
    int nCols_ = 0;
    int nDiscrete_ = 0;
    int nBinary_ = 0, nGeneral_ = 0, nSemi_ = 0;
    int nContinuous_ = 0;
    int nPriority_ = 0;
    SxVec<int> colClass_;       // per column: -1, 0 binary, 1 general, 2 semi-continuous
    SxVec<int> classIndex_;     // per catalogue position
    SxVec<int> colPosition_;    // per column: catalogue position or -1
    SxVec<int> semiPosition_;   // per semi-continuous column: catalogue position
    SxVec<int> order_;          // catalogue order
    SxVec<int> binaryList_, generalList_, semiList_;
    SxVec<int> semiParam_;
    SxVec<int> rootCodes_;
    SxVec<IntBound> rootIntLower_, rootIntUpper_;
    SxVec<double> semiUpper_;
    SxVec<int> direction_;
    SxVec<double> downCost_, upCost_;
    int givenCosts_ = 0;
    SxVec<int> obsCount_;
    SxVec<double> downSum_, upSum_;
    // Integer lower and upper bound per column of the simplex object (kept
    // here until the simplex object carries them).
    SxVec<IntBound> colIntLower_, colIntUpper_;
    // Work vector of the classic search: a node's point with its integer
    // columns rounded.
    SxVec<double> roundedWork_;

    // Continuous start state.
    SxVec<int> startCol_, startCode_;
    SxVec<double> startLower_, startUpper_;

    // Request for the next node solve of the simplex object: the branching
    // variable is branchVar_ (integer index, negative none) with
    // branchFloor_ and branchUp_ (nonzero: up); the record whose bounds are
    // applied as changes; fixings (integer index, value); the
    // fix-every-integer flag with its values by integer index.
    int branchUp_ = 0;
    const BranchAndBoundNode* changeRecord_ = nullptr;
    SxVec<int> fixIndex_;
    SxVec<IntBound> fixValue_;
    int fixAll_ = 0;
    SxVec<int> fixAllValues_;
    // Counter copied into node records as their generation.
    int generation_ = 0;
    // Nonzero: fractional variables of a record in integer-index order.
    int sortFractional_ = 0;
    // Classic search: per integer variable the position of its kept
    // strong-branching pair in keptPairs_ (two entries), or -1.
    SxVec<int> keptPairOf_;
    // Incumbent count when an incumbent was last noticed by the search.
    int incumbentBaseline_ = 0;
    // Membership of the implied-fixing set (fixIndex_, fixValue_) per
    // integer variable, and the integer variables whose bounds the simplex
    // object changed in the last strong-branching solve of each direction.
    SxVec<int> impliedMark_;
    SxVec<int> sbRecord_[2];

    // ---- node engine of the global optimiser ----
    // The engine and the saved root engine (borrowed; null when absent) and
    // the CPU time at which the global entry started.
    GlobalNodeEngine* globalEngine_ = nullptr;
    GlobalNodeEngine* rootEngine_ = nullptr;
    std::unique_ptr<GlobalNodeEngine> rootEngineHold_;  // owner of the saved root engine
    double globalStart_ = 0.0;
    // Division record of the node being divided: items (nodes), sorted split
    // values, kind flag, sign-node request, and per child a bound triple.
    struct DivisionRecord {
        int node = -1;
        SxVec<int> items;
        SxVec<double> values;
        int kind = 0;
        int signRule = 0;
        SxVec<int> childCode;
        SxVec<double> childLower, childUpper;
    } division_;
    // Problem-variable bounds (codes, lower, upper) as the problem defines
    // them; the candidate point offered to the incumbent test; the test
    // point read from the tree file (empty when none).
    SxVec<int> varCode_;
    SxVec<double> varLower_, varUpper_;
    SxVec<double> candidate_;
    SxVec<double> testPoint_;
    // Near-feasible store: count, objective, point, source and the node's
    // depth, id and parent id.
    int nearCount_ = 0;
    double nearObj_ = 0.0;
    SxVec<double> nearPoint_;
    int nearSource_ = -1, nearDepth_ = -1, nearId_ = -1, nearParentId_ = -1;
    // Local nonlinear solve within bounds from the point (method 7, 8 or
    // the interior point); writes the solution into the point and its
    // objective; 0 on success. Null: no local solver (status 1).
    int (*localNlpSolve_)(int method, int start, const double* lower, const double* upper,
                          double* point, double* objective) = &node_nlp_local_solve;
    // ---- tree search over the node engine ----
    // Global entry: creates the engine, builds it from the driver's three
    // vectors (through the bound builder) and runs its first phase pass.
    void globalSolve(SxVec<int>& rows, SxVec<int>& cols, SxVec<double>& values);
    // The same with the row and column indices held as doubles.
    void globalSolve(SxVec<double>& rows, SxVec<double>& cols, SxVec<double>& values);
    // The search over the node engine; returns the result code.
    int treeSearch();
    // 1 when the node is solved (status 3 or -2) and its box holds the
    // replay point, tested through the node's own engine or the object's.
    int trTest(const BranchAndBoundNode* node);
    // The engine the search drives (owned; the global entry sets it).
    std::unique_ptr<TreeEngine> treeEngine_;
    int localNlpSolve(int method, int start, const double* lower, const double* upper,
                      double* point, double* objective) {
        return localNlpSolve_ ? localNlpSolve_(method, start, lower, upper, point, objective) : 1;
    }
};
