/*
 * Surrounds a branch-and-bound search with its settings, limit checks, result code and teardown.
 * mipmain stores the limits, and the check methods compare them with the clock and counters and
 * record the reason for a stop in status_, where 5 means that the search goes on. At the end
 * finishTreeSearch releases the root and resultCode turns status_, the incumbent and the open
 * records into a code. For global runs that step also asks whether the artificial search radius
 * influenced the answer, using the incumbent point and the variables' own bounds. The destructor
 * calls release for the remaining nodes and arrays.
 */
#include "simplex/mip_dat.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/permute_cycles.h"
#include "bb/tree_engine.h"
#include "front/numeric_utils.h"
#include "kelvo/mem_block.h"
#include "kelvo/solve_progress.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

namespace {

// Number for the next MipDat; the destructor does not give numbers back.
int g_serial = 0;
double (*g_clock)() = nullptr;
VarAttQuery g_varatt = nullptr;
// Every MipDat points here at first, so settings written through param_ before then are shared
// between instances.
IpParam g_default_param;  // settings until the driver hands its own record

}  // namespace

// ---------------------------------------------------------------------------
// Process-wide services

void set_bb_clock(double (*clock)()) { g_clock = clock; }
double bb_clock() { return g_clock ? g_clock() : static_cast<double>(cpu_seconds()); }
void reset_mipdat_serial_for_test() { g_serial = 0; }

void set_variable_attribute_query(VarAttQuery q) { g_varatt = q; }

void branch_attributes(int col, int& direction, double& down, double& up, double& priority,
                       int& semiAttr) {
    if (!g_varatt) return;
    // The query works on copies, so an error leaves all of the caller's values untouched, even if
    // some were already written.
    int d = direction, s = semiAttr, err = 0;
    double dn = down, u = up, p = priority;
    // Columns count from 0 here and from 1 in the query.
    g_varatt(1, col + 1, &d, &dn, &u, &p, &s, &err);
    if (err != 0) return;
    direction = d;
    down = dn;
    up = u;
    priority = p;
    semiAttr = s;
}

int bb_engine_flag() { return problem_kind_flag() == 1 ? 1 : 0; }

// Returns the first column of a non-continuous code (above 4) whose value is not integral within
// the tolerance, or -1 if there is none.
int first_fractional_column(int n, const int* codes, const double* x, double tol) {
    for (int j = 0; j < n; ++j)
        if (codes[j] > 4 && !is_integral(x[j], int_tol_at(x[j], tol))) return j;
    return -1;
}

void apply_permutation_cycles(int n, int* perm, int* a) {
    PermutedArray<int> arr{a};
    permute_cycles(n, perm, arr, true);
}

bool report_due(int repFreqN, int count, int k) { return MipDat::isReportStepFor(repFreqN, count, k); }

// Tells whether a multiple of repFreqN lies among the last window counts, k - window + 1 to k, for
// callers whose counter moves by more than one. Example: repFreqN = 10, k = 21 and window = 3 test
// 21, 20 and 19 and return 1 because of 20.
int MipDat::isReportStepFor(int repFreqN, int k, int window) {
    if (repFreqN < 1 || window < 1) return 0;
    // A window at least as long as the interval contains a multiple in any case, so the loop is
    // not needed.
    if (window >= repFreqN) return 1;
    for (int i = 0; i < window; ++i) {
        // Subtracting in 64 bits cannot overflow, whatever k is.
        const int64_t c = static_cast<int64_t>(k) - i;
        if (c % repFreqN == 0) return 1;
    }
    return 0;
}

int lpFailed(const SxAD& sx) { return lpFailed(sx.status_); }

// ---------------------------------------------------------------------------
// Life cycle and set-up

MipDat::MipDat() : param_(&g_default_param), serial_(g_serial++) {}

MipDat::~MipDat() { release(); }

// Keeps the pointer without taking ownership, but copies the tolerance once: a later change of
// tolx does not reach intTol_. A null pointer leaves intTol_ as it was.
void MipDat::attachSimplexSettings(const SxParam* p) {
    sxParam_ = p;
    if (p) intTol_ = p->tolx;
}

void MipDat::mipmain(int level, int P, int nodeLimit, int maxTime, double margin,
                     double cutoff, int quickImprovement) {
    param_->nsort_ = bb_engine_flag() == 1 ? -1 : P;
    param_->qimp_ = quickImprovement;
    // The limit is compared directly with bb_clock(), so it is a reading of that clock and not a
    // span counted from this call.
    timeLimit_ = static_cast<double>(maxTime);
    nodeLimit_ = nodeLimit;
    // A negative maxTime switches the limit off, while 0 is a real limit.
    timeLimitOn_ = maxTime >= 0 ? 1 : 0;
    cutoff_ = cutoff;
    // Values beyond 1e48 in size stand for no cutoff. NaN fails both comparisons and so counts as
    // none too.
    cutoffOn_ = (cutoff >= -1e48 && cutoff <= 1e48) ? 1 : 0;
    cutoffMargin_ = margin;
    printLevel_ = level;
    if (level >= 2) {
        std::printf("\n");
        std::printf("mipmain: P = %d\n", param_->nsort_);
        std::printf("mipmain: branchStrategy = %d\n", param_->bstr_);
        std::printf("mipmain: quickImprovement = %d\n", param_->qimp_);
        std::printf("mipmain: maxTime = %d\n", maxTime);
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------------------
// Checks and result code

int MipDat::checkTime() {
    if (timeLimitOn_ && bb_clock() > timeLimit_) {
        status_ = 1;
        return 1;
    }
    return status_ != 5 ? 1 : 0;
}

int MipDat::checkStop() {
    int answer = 0;
    check_stop_flag_file(&answer);
    if (answer == 10) {
        status_ = 4;
        return 1;
    }
    return status_ != 5 ? 1 : 0;
}

// Tests time, nodes and the stop flag in that order, and the first one reached determines status_.
// A negative node limit is off; a limit of 0 stops before any node is counted.
int MipDat::checkLimits() {
    if (timeLimitOn_ && bb_clock() > timeLimit_) {
        status_ = 1;
        return 1;
    }
    if (nodeLimit_ >= 0 && nodeCounter_ >= nodeLimit_) {
        status_ = 2;
        return 1;
    }
    return checkStop();
}

int MipDat::checkIncumbentLimit() {
    // A maximum below 1 means that the number of incumbents is not limited.
    if (param_->nincMax_ >= 1 && incumbentCount_ >= param_->nincMax_) {
        status_ = 3;
        return 1;
    }
    return status_ != 5 ? 1 : 0;
}

// Forgets the unresolved and undivided records that cannot lead below the cutoff. With a cutoff of
// 10 a bound of 9.9 stays and a bound of 10 goes; a NaN bound goes as well, because the test is a
// negated comparison. Without a cutoff both records stay.
void MipDat::dropResolvedRecords() {
    if (!cutoffOn_) return;
    if (unresolvedId_ >= 0 && !(unresolvedBound_ < cutoff_)) {
        unresolvedBound_ = -1e50;
        unresolvedId_ = -1;
    }
    if (undividedId_ >= 0 && !(undividedBound_ < cutoff_)) {
        undividedBound_ = -1e50;
        undividedId_ = -1;
    }
}

// Applies the same cutoff test as dropResolvedRecords but leaves the records in place.
bool MipDat::hasOpenRecord() const {
    auto open = [&](int id, double v) { return id >= 0 && (!cutoffOn_ || v < cutoff_); };
    return open(unresolvedId_, unresolvedBound_) || open(undividedId_, undividedBound_);
}

bool MipDat::incumbentAtSearchRadius() const {
    if (incumbentCount_ == 0) return false;
    // Division points beyond the radius move to half of it. Only a missing
    // side can put a component there and make the run unbounded: a
    // variable with a finite bound of its own (even one beyond the radius)
    // proves nothing.
    const double t = param_->blTolx_;
    const double half = 0.5 * t * (1.0 - 1e-9);
    for (int j = 0; j < incumbentPoint_.count; ++j) {
        const double x = incumbentPoint_[j];
        if (std::fabs(x) < half) continue;
        // A component without a stored variable has no bound that could explain its size, so it
        // counts as open.
        if (j >= varCode_.count) return true;
        const int c = varCode_[j];
        // Only the side towards which x points matters, and bounds from 1e30 on are treated as
        // absent.
        const bool open = x > 0 ? !bound_class.hasUpper[c] || varUpper_[j] >= 1e30
                                : !bound_class.hasLower[c] || varLower_[j] <= -1e30;
        if (open) return true;
    }
    return false;
}

bool MipDat::incumbentOnRadius() const {
    if (incumbentCount_ == 0) return false;
    // A component on the radius that is not its own finite bound there.
    const double t = param_->blTolx_;
    for (int j = 0; j < incumbentPoint_.count; ++j) {
        const double x = incumbentPoint_[j];
        if (std::fabs(x) < t * (1.0 - 1e-9)) continue;
        if (j >= varCode_.count) return true;
        const int c = varCode_[j];
        // A finite bound of the variable at or inside the radius, with x on it, explains the value
        // without the radius. The closeness is measured relative to the radius: 1e-6*t.
        const bool own = x > 0 ? bound_class.hasUpper[c] && varUpper_[j] <= t && x >= varUpper_[j] - 1e-6 * t
                               : bound_class.hasLower[c] && varLower_[j] >= -t && x <= varLower_[j] + 1e-6 * t;
        if (!own) return true;
    }
    return false;
}

bool MipDat::incumbentInsideRadius() const {
    if (incumbentCount_ == 0) return false;
    const double t = param_->blTolx_;
    for (int j = 0; j < incumbentPoint_.count; ++j)
        if (!(std::fabs(incumbentPoint_[j]) < t * (1.0 - 1e-6))) return false;
    return true;
}

// Asks the root engine whether the objective and rows allow an endless move from the incumbent
// along a ray. False means only that nothing was shown, as when there is no engine or incumbent,
// or the sizes disagree.
bool MipDat::recessionShown() {
    GlobalNodeEngine* e = rootEngine_;
    const int n = incumbentPoint_.count;
    if (!e || incumbentCount_ == 0 || n != e->nVar_ || n > varCode_.count) return false;
    const double half = 0.5 * param_->blTolx_ * (1.0 - 1e-9);
    // Two rays: along the components at half the radius or beyond, and
    // along every component whose own bounds leave its side open.
    std::vector<double> far(static_cast<size_t>(n), 0.0), open(static_cast<size_t>(n), 0.0);
    bool farOpen = true;
    for (int j = 0; j < n; ++j) {
        const int v = e->varNode_.count > j ? e->varNode_[j] : -1;
        // A variable that stands for a row moves with its row.
        if (v < 0 || !e->isVariableNode(v)) continue;
        const double x = incumbentPoint_[j];
        const int c = varCode_[j];
        if (c < 0 || c > 19) return false;
        const bool bounded = x > 0 ? bound_class.hasUpper[c] && varUpper_[j] < 1e30
                                   : bound_class.hasLower[c] && varLower_[j] > -1e30;
        if (!bounded) open[static_cast<size_t>(j)] = x;
        if (std::fabs(x) >= half) {
            far[static_cast<size_t>(j)] = x;
            // One far component with a finite bound of its own rules out the far ray, since the
            // move would run into that bound.
            farOpen = farOpen && !bounded;
        }
    }
    auto any = [](const std::vector<double>& d) {
        for (double v : d)
            if (v != 0.0) return true;
        return false;
    };
    if (farOpen && any(far) && e->showsRecession(incumbentPoint_.data, far.data())) return true;
    // If both rays are equal, the far one was already tried above and is not tested a second time.
    return any(open) && open != far && e->showsRecession(incumbentPoint_.data, open.data());
}

namespace {
// Sides from 1 - 1e-9 of the radius on are its stand-ins (also those a
// propagation moved a little past it); a value within 1e-6 of the radius
// of such a side lies on it.
bool standInSide(double t, double v) { return std::fabs(v) >= t * (1.0 - 1e-9); }
}  // namespace

// Tells whether the point x touches a side of the box that stands in for the radius. Example: t =
// 1e6 gives a tolerance of 1, so x = -999999.5 lies on a lower side of -1e6.
bool radius_side_active(double t, int n, const int* codes, const double* lower, const double* upper,
                        int nx, const double* x) {
    const double tol = 1e-6 * t;
    for (int j = 0; j < n && j < nx; ++j) {
        const int c = codes[j];
        // Codes outside 0 to 19 are passed over before they are used as an index.
        if (c < 0 || c > 19) continue;
        if (bound_class.hasLower[c] && standInSide(t, lower[j]) && x[j] <= lower[j] + tol) return true;
        if (bound_class.hasUpper[c] && standInSide(t, upper[j]) && x[j] >= upper[j] - tol) return true;
    }
    return false;
}

// Like radius_side_active, but asks only whether the box has such a side at all, without a point.
bool radius_side_present(double t, int n, const int* codes, const double* lower, const double* upper) {
    for (int j = 0; j < n; ++j) {
        const int c = codes[j];
        if (c < 0 || c > 19) continue;
        if (bound_class.hasLower[c] && standInSide(t, lower[j])) return true;
        if (bound_class.hasUpper[c] && standInSide(t, upper[j])) return true;
    }
    return false;
}

void MipDat::noteRadiusAtSavedPoint(const BranchAndBoundNode* n) {
    // The mark is never taken back here, so once it is set further points need no test.
    if (!n || radiusOff_ || radiusMattered_ || param_->blMode_ == 0) return;
    if (radius_side_active(param_->blTolx_, n->boxCodes.count, n->boxCodes.data, n->boxLower.data,
                           n->boxUpper.data, n->boxValues.count, n->boxValues.data))
        radiusMattered_ = 1;
}

// Corrects the search's own code where the arithmetic or the incumbent does not support it. The
// test for large integers comes first and therefore wins over a broken incumbent.
int MipDat::resultCode() {
    const int code = searchResultCode();
    // Integers beyond 2^53 make neither an optimum nor infeasibility proven.
    if (beyondExact_ && (code == 0 || code == 20 || code == 33)) return 38;
    // An incumbent that breaks a row of the problem is no optimum: the
    // search's numerical-error end with a point found.
    return code == 0 && incumbentBroken_ ? 33 : code;
}

int MipDat::searchResultCode() {
    const bool found = incumbentCount_ != 0 || localCount_ != 0;
    // Has to come before open is formed, so that only records which could still improve on the
    // cutoff count as open.
    dropResolvedRecords();
    const bool open = unresolvedId_ >= 0 || undividedId_ >= 0;
    switch (status_) {
        case 0:
            if (bb_engine_flag() == 1) {
                // A finished global search proves nothing where the search
                // radius clipped a bound or a division, or where a node
                // relaxation stayed unbounded.
                // A convex model's best point in the box, inside it, is a
                // local optimum and so a global one.
                const bool clipped = (radiusMattered_ != 0 || incumbentOnRadius()) &&
                                     !(convexModel_ && incumbentInsideRadius());
                const bool unbounded = open && unboundedRelaxation_ != 0;
                // The strongest claim comes first: 31 needs an incumbent far out on an open side
                // and a ray shown to go on for ever. Failing that, an unbounded relaxation gives
                // 127 and a clipped search 126, for which the radius is also passed on.
                if ((clipped || unbounded) && incumbentAtSearchRadius() && recessionShown()) return 31;
                if (unbounded) return 127;
                if (clipped) {
                    set_bb_search_radius(param_->blTolx_);
                    return 126;
                }
            }
            // A finished search with no open record proves its answer: 0 with a point, 20 without.
            // An open record weakens these to 33 and 24.
            if (!open) return found ? 0 : 20;
            return found ? 33 : 24;
        case 1: return found ? 26 : 27;
        case 2: return found ? 21 : 23;
        case 3: return 30;
        case 4: return found ? 28 : 29;
        case 5: return 0;
        default: return 25;
    }
}

// ---------------------------------------------------------------------------
// Teardown

int MipDat::finishTreeSearch() {
    if (root_) {
        // Other references to the root are cleared before it is released, so that none of them
        // dangles or leads to a second release in release().
        if (incumbentNode_ == root_) incumbentNode_ = nullptr;
        if (current_ == root_) current_ = nullptr;
        for (NodeList* l : {&open_, &unbounded_, &children_, &keptPairs_})
            for (int i = 0; i < l->count; ++i)
                if ((*l)[i] == root_) (*l)[i] = nullptr;
        forget(root_);
        release_node(root_);
    }
    progress(9);
    return resultCode();
}

void MipDat::release() {
    // The same node may be held as root, incumbent and current. Duplicates are cleared while all
    // pointers are still valid, leaving one owner for each release below.
    if (incumbentNode_ == root_) incumbentNode_ = nullptr;
    if (current_ == root_ || current_ == incumbentNode_) current_ = nullptr;
    // A list entry or child slot that is also the root, current or incumbent
    // node is released once, through that pointer.
    for (NodeList* l : {&open_, &unbounded_, &children_, &keptPairs_})
        for (int i = 0; i < l->count; ++i)
            if ((*l)[i] == root_ || (*l)[i] == incumbentNode_ || (*l)[i] == current_)
                (*l)[i] = nullptr;
    release_node(root_);
    release_node(incumbentNode_);
    release_node(current_);
    node_list_release_all(open_);
    node_list_release_all(unbounded_);
    node_list_release_all(children_);
    node_list_release_all(keptPairs_);
    open_.freeStorage();
    unbounded_.freeStorage();
    children_.freeStorage();
    keptPairs_.freeStorage();
    // These two are only reset, not released, as are the positions into the lists just emptied.
    pumpNode_ = nullptr;
    replayNode_ = nullptr;
    bestOpenPos_ = -1;
    SxVec<int>* ints[] = {&loadedTree_, &divInt1_,    &divInt2_,      &colClass_,
                          &classIndex_, &colPosition_, &semiPosition_, &order_,
                          &binaryList_, &generalList_, &semiList_,    &semiParam_,
                          &rootCodes_,  &direction_,   &obsCount_,     &startCol_,
                          &startCode_};
    for (SxVec<int>* v : ints) v->clear();
    SxVec<IntBound>* bounds[] = {&rootIntLower_, &rootIntUpper_, &colIntLower_, &colIntUpper_};
    for (SxVec<IntBound>* v : bounds) v->clear();
    SxVec<double>* dbls[] = {&divDbl1_, &divDbl2_,  &divDbl3_, &localPoint_, &incumbentPoint_,
                             &semiUpper_, &downCost_, &upCost_, &downSum_,    &upSum_,
                             &startLower_, &startUpper_};
    for (SxVec<double>* v : dbls) v->clear();
}
