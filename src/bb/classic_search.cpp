// The classic branch-and-bound search: every node is a warm re-solve of the
// one simplex object with changed bounds; branching by pseudo-cost scores,
// missing pseudo-costs from strong branching whose children are kept for
// reuse, and pseudo-cost learning from every branching.
#include <cmath>
#include <cstdio>

#include "bb/incumbent_check.h"
#include "bb/tree_file.h"
#include "simplex/mip_dat.h"
#include "kelvo/solve_progress.h"
#include "simplex/sx_ad.h"

namespace {

bool lp_solved(int s) { return s == kSxOptimal || s == kSxUnbounded; }

class ClassicSearch {
public:
    ClassicSearch(MipDat& m) : m_(m), sx_(*m.sx_), p_(*m.param_) {}
    int run();

private:
    MipDat& m_;
    SxAD& sx_;
    IpParam& p_;
    bool learn_ = true;
    // How an incumbent check ended the search: 1 stopped, 2 exhausted, 3
    // the root as incumbent.
    int endKind_ = 1;
    int endBy() {
        return endKind_ == 3 ? endRootIncumbent() : endKind_ == 2 ? endExhausted() : endStopped();
    }

    // Branch request: branching variable (-1 none), direction, floor.
    void request(int var, int up, IntBound floor) {
        m_.branchVar_ = var;
        m_.branchUp_ = up;
        m_.branchFloor_ = floor;
        m_.changeRecord_ = nullptr;
        m_.fixAll_ = 0;
    }
    bool running() const { return m_.status_ == 5; }
    void releaseCurrent() {
        m_.forget(m_.current_);
        release_node(m_.current_);
    }
    bool pumpEnabled() const {
        return p_.fpMode_ >= 2 && m_.nDiscrete_ > 0 && m_.nBinary_ == m_.nDiscrete_;
    }
    int varOf(int col) const { return m_.colPosition_[col]; }

    void degradations(const BranchAndBoundNode* n, int t, double& down, double& up) const {
        const double x = n->candidateValues[t];
        const double f = std::floor(x);
        const int v = varOf(n->fractional[t]);
        down = (x - f) * m_.downCost_[v];
        up = (f + 1.0 - x) * m_.upCost_[v];
    }
    double estimate(const BranchAndBoundNode* n) const {
        double s = 0.0;
        for (int t = 0; t < n->fractional.count; ++t) {
            double d, u;
            degradations(n, t, d, u);
            s += std::fmin(d, u);
        }
        return s;
    }
    void updatePseudoCosts(int v, double x);
    bool bestBoundTurn() const;

    void setIncumbent(BranchAndBoundNode* n);
    // The incumbent node's report solve, its continuous columns back on the
    // data's bounds, replaces the incumbent point where it holds the same
    // integers and its rows more closely (a nonbasic column left on a
    // rounded bound the rows implied, times a penalty cost, moves the
    // objective by whole units).
    void takeReportPoint();
    // The LP point in the simplex object with its integer columns rounded
    // to the integers the node judged them to hold.
    SxVec<double>& roundedPoint();
    // Records the node just solved; an integral-looking node whose rounded
    // point breaks a row is split or, with nothing to split, infeasible.
    void record(BranchAndBoundNode*& slot);
    // Solves one child of the current node into its slot; false when the
    // search must end.
    bool solveChild(int d);
    // After a child solve: the incumbent check or the periodic report;
    // false when the search ends.
    bool afterChild();
    bool incumbentCheck();
    void releaseKeptPairs();
    int chooseBranch(const BranchAndBoundNode* n) const;
    void resetFixings();
    void addFixing(int v, IntBound value);
    int collectImpliedFixings();
    bool strongBranching(BranchAndBoundNode* n);
    void placeChildren(int v);

    int endStopped();
    int endFinished();
    int endExhausted();
    int endRootIncumbent();
    int finish();
};

bool ClassicSearch::bestBoundTurn() const {
    if (!bb_progress_started()) return false;
    int period = 0, threshold = 0;
    get_bb_node_sampling(&period, &threshold, nullptr);
    if (period < 1 || threshold < 1) return false;
    return m_.iterCount_ % period >= threshold;
}

void ClassicSearch::updatePseudoCosts(int v, double x) {
    const BranchAndBoundNode* n = m_.current_;
    const BranchAndBoundNode* dn = m_.children_[0];
    const BranchAndBoundNode* up = m_.children_[1];
    if (!learn_ || !nodeIsOptimal(n) || !nodeIsOptimal(dn) || !nodeIsOptimal(up)) return;
    const double f = std::floor(x);
    const double pd = (dn->bound - n->bound) / (x - f);
    const double pu = (up->bound - n->bound) / (f + 1.0 - x);
    if (!(std::fabs(pd) <= 1e48) || !(std::fabs(pu) <= 1e48)) return;
    const int c = ++m_.obsCount_[v];
    m_.downSum_[v] += pd;
    m_.upSum_[v] += pu;
    double* avg[2] = {&m_.downCost_[v], &m_.upCost_[v]};
    const double val[2] = {m_.downSum_[v] / c, m_.upSum_[v] / c};
    for (int k = 0; k < 2; ++k) {
        *avg[k] = val[k] < 0.0 ? 0.0 : val[k];
        if (val[k] < 0.0 && m_.printLevel_ >= 3) std::printf("pc=%15.8e(truncated)\n", val[k]);
    }
}

// The node's LP solution stands in the simplex object when it is recorded:
// it becomes the incumbent point of the hand-back. Basic values within
// the LP's round-off of a bound are put on it, as in an LP answer, before
// the integers are rounded (a degenerate basic column a few ulps past its
// bound times a penalty cost of 1e15 would move the objective by whole
// units) and again after (a basic value a few ulps past its bound would
// leave a big-M row beside a rounded 0 broken).
SxVec<double>& ClassicSearch::roundedPoint() {
    SxVec<double>& point = m_.roundedWork_;
    point.assign(sx_.x_);
    sx_.snapBasicToBounds(point);
    for (int p = 0; p < m_.nDiscrete_; ++p) {
        const int j = m_.order_[p];
        if (j < point.count && !sx_.aboveThreshold(j, point[j])) point[j] = std::round(point[j]);
    }
    sx_.snapBasicToBounds(point);
    return point;
}

// The LP's feasibility tolerance is measured on the scaled rows: where a
// row's integer steps are smaller than it (coefficients far larger than
// one), values within the integrality tolerance of integers can round to a
// point beyond the row. Such a node is no incumbent: it is split at an
// integer column of the broken row (on the side the LP value came from,
// so that the point is cut off), or, with every such column fixed, holds
// no integer point of the row.
void ClassicSearch::record(BranchAndBoundNode*& slot) {
    sx_.recordNodeResult(slot);
    if (slot->status != kSxOptimal || slot->fractional.count > 0) return;
    const SxVec<double>& point = roundedPoint();
    BrokenPlace where;
    if (!incumbent_breaks_rows(sx_, point.data, point.count, &where) || where.row < 0) return;
    double value = 0.0;
    const int j = split_column_for_row(sx_, sx_.x_.data, point.data, where.row, &value);
    if (j < 0) {
        slot->status = kSxPrimalInfeasible;
        slot->bound = 1e50;
        return;
    }
    sx_.forcedBranchCol_ = j;
    sx_.forcedBranchValue_ = value;
    sx_.recordNodeResult(slot);
    sx_.forcedBranchCol_ = -1;
}

void ClassicSearch::setIncumbent(BranchAndBoundNode* n) {
    if (m_.incumbentNode_ != n) {
        m_.releaseIncumbentNode();
        m_.incumbentNode_ = n;
    }
    // The integer columns take the integers the node judged them to be (the
    // LP's values carry rounding errors of the rows' size); the objective is
    // that of the rounded point.
    const SxVec<double>& point = roundedPoint();
    m_.incumbentPoint_.assignArray(sx_.nColsLoaded_, point.data);
    const double value = point.count >= sx_.numCols() ? sx_.objectiveAt(point.data) : n->bound;
    m_.newIncumbent(std::isfinite(value) ? value : n->bound, n, 0);
}

void ClassicSearch::takeReportPoint() {
    SxVec<double>& incumbent = m_.incumbentPoint_;
    if (incumbent.count < sx_.nColsLoaded_ || sx_.x_.count < sx_.numCols()) return;
    const SxVec<double>& point = roundedPoint();
    for (int p = 0; p < m_.nDiscrete_; ++p) {
        const int j = m_.order_[p];
        if (j < point.count && point[j] != incumbent[j]) return;
    }
    if (incumbent_breaks_rows(sx_, point.data, point.count, nullptr)) return;
    if (!(largest_row_miss(sx_, point.data, point.count) <
          largest_row_miss(sx_, incumbent.data, incumbent.count)))
        return;
    const double value = sx_.objectiveAt(point.data);
    if (!std::isfinite(value)) return;
    incumbent.assignArray(sx_.nColsLoaded_, point.data);
    m_.incumbentObj_ = value;
}

bool ClassicSearch::solveChild(int d) {
    if (m_.checkLimits()) return false;
    BranchAndBoundNode* cur = m_.current_;
    request(m_.branchVar_, d, m_.branchFloor_);
    // A node that has not seen the last incumbent takes the root's bounds,
    // which the incumbent check tightened by the new cut-off, as changes.
    if (cur && cur->incumbentsKnown < m_.incumbentCount_) m_.changeRecord_ = m_.root_;
    sx_.solveNode(1, cur);
    if (!running()) return false;
    if (!lp_solved(sx_.status_)) {
        if (lp_failed(sx_.status_)) m_.recordUnresolvedBound(cur);
        ++m_.nodeCounter_;
        return true;
    }
    BranchAndBoundNode*& slot = m_.children_[d];
    record(slot);
    slot->incumbentsKnown = m_.incumbentCount_;
    if (slot->status == kSxOptimal && slot->fractional.count == 0)
        setIncumbent(slot);
    else if (pumpEnabled() && slot->status == kSxOptimal)
        m_.runFeasibilityPump(slot);
    return running();
}

bool ClassicSearch::afterChild() {
    if (m_.incumbentCount_ != m_.incumbentBaseline_) return incumbentCheck();
    if (m_.isReportStep(m_.nodeCounter_, 2)) m_.progress(1);
    return true;
}

// False when the search has ended (the caller returns the code from
// finish(), already run).
bool ClassicSearch::incumbentCheck() {
    m_.progress(8);
    m_.incumbentBaseline_ = m_.incumbentCount_;
    endKind_ = 1;
    if (m_.checkIncumbentLimit() || m_.checkLimits()) return false;
    if (m_.root_ && m_.root_ != m_.current_ && p_.gcheck_) {
        // The branching variable of the current node stays for its other
        // child.
        const int var = m_.branchVar_, up = m_.branchUp_;
        const IntBound floor = m_.branchFloor_;
        request(-1, 0, 0);
        const int nfix = m_.fixIndex_.count;
        m_.fixIndex_.count = 0;
        sx_.solveNode(1, m_.root_);
        m_.fixIndex_.count = nfix;
        request(var, up, floor);
        if (sx_.status_ == kSxPrimalInfeasible) {
            endKind_ = 2;
            return false;
        }
        if (lp_solved(sx_.status_)) {
            BranchAndBoundNode* saved = m_.current_;
            m_.current_ = nullptr;
            record(m_.root_);
            m_.current_ = saved;
            if (m_.root_->status == kSxOptimal && m_.root_->fractional.count == 0) {
                endKind_ = 3;
                return false;
            }
            if (m_.root_->status == kSxPrimalInfeasible) {
                endKind_ = 2;
                return false;
            }
        }
        if (!running()) return false;
    }
    return true;
}

void ClassicSearch::releaseKeptPairs() {
    for (int i = 0; i < m_.keptPairs_.count; ++i) {
        BranchAndBoundNode*& n = m_.keptPairs_[i];
        if (n && n != m_.incumbentNode_) release_node(n);
        n = nullptr;
    }
    m_.keptPairs_.count = 0;
    for (int v = 0; v < m_.keptPairOf_.count; ++v) m_.keptPairOf_[v] = -1;
}

void ClassicSearch::resetFixings() {
    for (int i = 0; i < m_.fixIndex_.count; ++i) m_.impliedMark_[m_.fixIndex_[i]] = 0;
    m_.fixIndex_.count = m_.fixValue_.count = 0;
}

void ClassicSearch::addFixing(int v, IntBound value) {
    m_.impliedMark_[v] = 1;
    m_.fixIndex_.push(v);
    m_.fixValue_.push(value);
}

// Fixings implied by both strong-branching children of one candidate: a
// variable that either child's solve fixed the same way in both records.
int ClassicSearch::collectImpliedFixings() {
    const BranchAndBoundNode* a = m_.children_[0];
    const BranchAndBoundNode* b = m_.children_[1];
    const SxVec<int>& rec = m_.sbRecord_[0].count < m_.sbRecord_[1].count ? m_.sbRecord_[0]
                                                                          : m_.sbRecord_[1];
    int added = 0;
    for (int i = 0; i < rec.count; ++i) {
        const int v = rec[i];
        if (m_.impliedMark_[v] || a->codes[v] != b->codes[v]) continue;
        const int j = m_.order_[v];
        const int cls = m_.colClass_[j];
        if (cls == 0) {
            addFixing(v, a->codes[v] == 5 ? 0 : 1);
        } else if (cls == 1) {
            const int k = m_.classIndex_[v];
            if (a->intLower[k] != a->intUpper[k] || a->intLower[k] != b->intLower[k] ||
                b->intLower[k] != b->intUpper[k])
                continue;
            addFixing(v, a->intLower[k]);
        } else {
            continue;  // semi-continuous columns are not fixed this way
        }
        ++added;
    }
    return added;
}

int ClassicSearch::chooseBranch(const BranchAndBoundNode* n) const { return m_.chooseBranchPosition(n); }

// Solves both children of every fractional variable without pseudo-cost
// observations; false when the search has ended.
bool ClassicSearch::strongBranching(BranchAndBoundNode* n) {
    for (int t = 0; t < n->fractional.count; ++t) {
        const int v = varOf(n->fractional[t]);
        if (m_.obsCount_[v] != 0 || m_.keptPairOf_[v] >= 0 || m_.impliedMark_[v]) continue;
        m_.children_[0] = m_.children_[1] = nullptr;
        m_.sbRecord_[0].count = m_.sbRecord_[1].count = 0;
        m_.branchPos_ = t;
        m_.branchVar_ = v;
        m_.branchFloor_ = to_int_bound(std::floor(n->candidateValues[t]));
        for (int d = 0; d < 2; ++d) {
            sx_.changedIntsWanted_ = 1;
            const bool go = solveChild(d);
            sx_.changedIntsWanted_ = 0;
            if (!go) return false;
            if (sx_.changedInts_) m_.sbRecord_[d].assign(sx_.changedInts_->members);
        }
        if (!afterChild()) return false;
        updatePseudoCosts(v, n->candidateValues[t]);
        BranchAndBoundNode* a = m_.children_[0];
        BranchAndBoundNode* b = m_.children_[1];
        if (a && b && a->fractional.count > 0 && b->fractional.count > 0 &&
            a != m_.incumbentNode_ && b != m_.incumbentNode_) {
            collectImpliedFixings();
            m_.keptPairOf_[v] = m_.keptPairs_.count;
            m_.keptPairs_.push(a);
            m_.keptPairs_.push(b);
        } else {
            m_.releaseChildren();
        }
        m_.children_[0] = m_.children_[1] = nullptr;
    }
    return true;
}

void ClassicSearch::placeChildren(int v) {
    for (int d = 0; d < 2; ++d) {
        BranchAndBoundNode*& c = m_.children_[d];
        if (!c || c == m_.incumbentNode_) continue;
        if (!lp_solved(c->status) || m_.cutoffPrunes(c)) {
            m_.forget(c);
            release_node(c);
            continue;
        }
        c->estimate = estimate(c);
        if (p_.qimp_ != 0 && m_.incumbentCount_ > 0) {
            c->key = m_.quickImprovementKey(c);
            m_.addOpenNode(c);
        } else if (c->status == kSxOptimal) {
            c->key = c->bound + c->estimate;
            m_.addOpenNode(c);
        } else {
            m_.unbounded_.push(c);
        }
    }
    BranchAndBoundNode* a = m_.children_[0];
    BranchAndBoundNode* b = m_.children_[1];
    const bool listed = a && b && a != m_.incumbentNode_ && b != m_.incumbentNode_ &&
                        (node_list_find(m_.open_, a) >= 0 || node_list_find(m_.unbounded_, a) >= 0) &&
                        (node_list_find(m_.open_, b) >= 0 || node_list_find(m_.unbounded_, b) >= 0);
    if (listed && v >= 0 && m_.direction_[v] != 0) {
        if (m_.direction_[v] > 0) {
            a->preferredSibling = b;
            b->backLink = a;
        } else {
            b->preferredSibling = a;
            a->backLink = b;
        }
    }
}

int ClassicSearch::run() {
    MipDat& m = m_;
    ++m.solveCount_;
    m.bestBound_ = -1e50;
    m.bestBoundOn_ = 0;
    m.unresolvedBound_ = m.undividedBound_ = -1e50;
    m.unresolvedCount_ = m.undividedCount_ = 0;
    m.unresolvedId_ = m.undividedId_ = -1;
    m.loadedTree_.clear();
    release_node(m.root_);
    m.releaseChildren();
    m.children_.count = 0;
    m.children_.push(nullptr);
    m.children_.push(nullptr);
    node_list_release_all(m.open_);
    node_list_release_all(m.unbounded_);
    m.bestOpenPos_ = -1;
    m.status_ = 5;
    m.keptPairOf_.setCount(m.nDiscrete_);
    for (int v = 0; v < m.nDiscrete_; ++v) m.keptPairOf_[v] = -1;
    learn_ = m.givenCosts_ == 0;
    if (learn_ && m.obsCount_.count < m.nDiscrete_) {
        m.obsCount_.zeros(m.nDiscrete_);
        m.downSum_.zeros(m.nDiscrete_);
        m.upSum_.zeros(m.nDiscrete_);
    }
    m.fixIndex_.count = m.fixValue_.count = 0;
    m.impliedMark_.zeros(m.nDiscrete_);

    m.rootIterations_ = sx_.iterCount_;
    m.nodeIterationsAtStart_ = sxNodeIterationTotal;
    if (m.checkLimits()) return endStopped();
    if (sx_.status_ == kSxOptimal) {
        m.bestBoundOn_ = 1;
        m.bestBound_ = sx_.objValue_;
    }
    m.progress(0);
    m.incumbentBaseline_ = m.incumbentCount_;
    m.recordContinuousBounds();
    request(-1, 0, 0);
    m.current_ = nullptr;
    sx_.solveNode(0, nullptr);
    if (!running()) return endStopped();
    const int s = sx_.status_;
    if (s == kSxPrimalInfeasible) return endExhausted();
    if (lp_failed(s)) {
        ++m.unresolvedCount_;
        m.unresolvedId_ = 0;
        return endFinished();
    }
    if (!lp_solved(s)) return endFinished();
    record(m.root_);
    m.root_->incumbentsKnown = m.incumbentCount_;
    if (m.root_->status == kSxPrimalInfeasible) return endExhausted();
    if (m.root_->fractional.count == 0) {
        if (p_.trLoad_) check_replay_entries(m);
        return endRootIncumbent();
    }
    if (pumpEnabled() && m.root_->status == kSxOptimal) {
        // The root is not listed yet: held in a child slot while the pump's
        // incumbent is reported, it keeps the bound at its LP value instead
        // of letting an empty tree pass the incumbent off as proven.
        m.children_[0] = m.root_;
        m.runFeasibilityPump(m.root_);
        const bool go = running() &&
                        (m.incumbentCount_ == m.incumbentBaseline_ || incumbentCheck());
        m.children_[0] = nullptr;
        if (!go) return endBy();
    }
    m.addOpenNode(m.root_);
    if (p_.trLoad_) {
        m.replayNode_ = nullptr;
        m.trLoad();
    }
    m.iterCount_ = 0;

    while (m.open_.count > 0 || m.unbounded_.count > 0) {
        if (!running()) return endStopped();
        int pos;
        NodeList* list;
        if (m.unbounded_.count > 0) {
            list = &m.unbounded_;
            pos = node_list_min_estimate(m.unbounded_, p_.nsearch_);
        } else {
            list = &m.open_;
            pos = bestBoundTurn() ? node_list_min_bound(m.open_, p_.nsearch_) : m.open_.count - 1;
        }
        BranchAndBoundNode* cur = m.takeNode(*list, pos);
        m.current_ = cur;
        m.bestOpenPos_ = -1;

        resetFixings();
        if (cur->incumbentsKnown < m.incumbentCount_) {
            request(-1, 0, 0);
            m.changeRecord_ = m.root_;
            sx_.solveNode(2, cur);
            if (!running()) return endStopped();
            if (!lp_solved(sx_.status_)) {
                if (lp_failed(sx_.status_)) m.recordUnresolvedBound(cur);
                if (cur != m.root_) releaseCurrent();
                m.current_ = nullptr;
                ++m.iterCount_;
                continue;
            }
            record(cur);
            cur->incumbentsKnown = m.incumbentCount_;
            if (cur->status == kSxPrimalInfeasible) {
                if (cur != m.root_) releaseCurrent();
                m.current_ = nullptr;
                ++m.iterCount_;
                continue;
            }
            if (cur->status == kSxOptimal && cur->fractional.count == 0) {
                setIncumbent(cur);
                if (cur == m.root_) m.root_ = nullptr;
                m.current_ = nullptr;
                if (!incumbentCheck()) return endBy();
                ++m.iterCount_;
                continue;
            }
        }
        m.children_[0] = m.children_[1] = nullptr;

        if (learn_ && !strongBranching(cur)) return running() ? endBy() : endStopped();
        const int t = chooseBranch(cur);
        if (t < 0) {
            // Every fractional entry is fixed by implication: one child with
            // the fixings and no branching variable, placed like any child.
            m.branchVar_ = -1;
            if (!solveChild(0)) return endStopped();
            if (!afterChild()) return endBy();
            releaseKeptPairs();
            if (p_.trLoad_) m.trCheck();
            placeChildren(-1);
            m.children_[0] = m.children_[1] = nullptr;
            resetFixings();
            if (cur != m.incumbentNode_ && cur != m.root_) releaseCurrent();
            m.current_ = nullptr;
            ++m.iterCount_;
            continue;
        }
        const int v = varOf(cur->fractional[t]);
        const double x = cur->candidateValues[t];
        m.branchPos_ = t;
        m.branchVar_ = v;
        m.branchFloor_ = to_int_bound(std::floor(x));
        const int kp = m.keptPairOf_[v];
        if (kp >= 0) {
            m.children_[0] = m.keptPairs_[kp];
            m.children_[1] = m.keptPairs_[kp + 1];
            m.keptPairs_[kp] = m.keptPairs_[kp + 1] = nullptr;
        } else {
            for (int d = 0; d < 2; ++d) {
                if (!solveChild(d)) return endStopped();
                if (!afterChild()) return endBy();
            }
            updatePseudoCosts(v, x);
        }
        releaseKeptPairs();
        resetFixings();
        if (!running()) return endStopped();
        if (p_.trLoad_) m.trCheck();
        placeChildren(v);
        m.children_[0] = m.children_[1] = nullptr;
        if (!running()) return endStopped();
        if (cur != m.incumbentNode_ && cur != m.root_) releaseCurrent();
        m.current_ = nullptr;
        ++m.iterCount_;
    }
    return endFinished();
}

int ClassicSearch::endStopped() {
    releaseKeptPairs();
    m_.progress(9);
    return finish();
}

int ClassicSearch::endFinished() {
    m_.status_ = 0;
    releaseKeptPairs();
    return finish();
}

int ClassicSearch::endExhausted() {
    m_.releaseChildren();
    m_.forgetAll(m_.open_);
    m_.forgetAll(m_.unbounded_);
    node_list_release_all(m_.open_);
    node_list_release_all(m_.unbounded_);
    m_.bestOpenPos_ = -1;
    return endFinished();
}

int ClassicSearch::endRootIncumbent() {
    BranchAndBoundNode* r = m_.root_;
    m_.root_ = nullptr;
    setIncumbent(r);
    return endExhausted();
}

int ClassicSearch::finish() {
    MipDat& m = m_;
    // The current node goes unless another pointer owns it.
    BranchAndBoundNode* cur = m.current_;
    m.current_ = nullptr;
    if (cur && cur != m.root_ && cur != m.incumbentNode_ && node_list_find(m.children_, cur) < 0) {
        m.forget(cur);
        release_node(cur);
    }
    for (int i = 0; i < m.children_.count; ++i)
        if (m.children_[i] == cur) m.children_[i] = nullptr;
    m.releaseChildren();
    for (int i = 0; i < m.children_.count; ++i) m.children_[i] = nullptr;
    releaseKeptPairs();
    if (m.status_ == 0) m.progress(9);
    BranchAndBoundNode* report = m.incumbentNode_ ? m.incumbentNode_ : m.root_;
    if (report) {
        const int status = m.status_, timeOn = m.timeLimitOn_;
        m.status_ = 5;
        m.timeLimitOn_ = 0;
        request(-1, 0, 0);
        resetFixings();
        sx_.solveNode(-9, report);
        m.status_ = status;
        m.timeLimitOn_ = timeOn;
        if (report == m.incumbentNode_ && sx_.status_ == kSxOptimal) takeReportPoint();
    }
    // The answer handed back is the incumbent point: it must hold the rows
    // it was found for, measured against their own terms.
    m.incumbentBroken_ = 0;
    BrokenPlace where;
    if (m.incumbentCount_ > 0 &&
        incumbent_breaks_rows(sx_, m.incumbentPoint_.data, m.incumbentPoint_.count, &where)) {
        m.incumbentBroken_ = 1;
        if (where.row >= 0)
            std::printf("incumbent breaks row %d by %.3e (tolerance %.3e)\n", where.row + 1,
                        where.excess, where.tolerance);
        else
            std::printf("incumbent breaks the bounds of column %d by %.3e (tolerance %.3e)\n",
                        where.column + 1, where.excess, where.tolerance);
    }
    // Integers beyond 2^53 in the data: no answer of the search is proven.
    m.beyondExact_ = 0;
    if (integers_beyond_exact(sx_, &where)) {
        m.beyondExact_ = 1;
        if (where.column >= 0)
            std::printf("integer column %d has a bound of %.17g, beyond 2^53\n", where.column + 1, where.excess);
        else
            std::printf("row %d over integers spans %.3e units of its smallest coefficient, beyond 2^53\n",
                        where.row + 1, where.excess);
    }
    return m.resultCode();
}

}  // namespace

// Scan of the fractional entries: the first strictly best pseudo-cost score
// wins; a prioritised variable ends the scan; implied fixings are skipped.
int MipDat::chooseBranchPosition(const BranchAndBoundNode* n) const {
    double best = -1e50;
    int pos = -1;
    for (int t = 0; t < n->fractional.count; ++t) {
        const int v = colPosition_[n->fractional[t]];
        if (impliedMark_.count > v && impliedMark_[v]) continue;
        const double x = n->candidateValues[t];
        const double f = std::floor(x);
        const double d = (x - f) * downCost_[v], u = (f + 1.0 - x) * upCost_[v];
        const double score = param_->wl_ * std::fmin(d, u) + param_->wu_ * std::fmax(d, u);
        if (score > best) {
            best = score;
            pos = t;
            if (v < nPriority_) break;
        }
    }
    return pos;
}

int MipDat::classicTreeSearch() { return ClassicSearch(*this).run(); }

// The node-engine search needs the engine of the global entry; without one
// (the entry did not run) the classic search is the only one possible.
int MipDat::solve() {
    return bb_engine_flag() == 1 && treeEngine_ ? treeSearch() : classicTreeSearch();
}
