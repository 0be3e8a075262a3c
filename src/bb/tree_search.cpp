// The tree search over the node engine of the global optimiser and its
// global entry.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "simplex/bb_node.h"
#include "bb/engine_counters.h"
#include "bb/global_build.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/mip_dat.h"
#include "bb/tree_engine.h"
#include "bb/tree_file.h"
#include "front/numeric_utils.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

// Runs the branch-and-bound search of the global optimiser and builds the engine it works on.
// globalSolve() must come first: it creates the engine, has it built from the matrix and runs its
// first phase pass. treeSearch() then solves the root and repeatedly takes an open node, asks the
// node's engine for a division, solves the children and files the survivors in the open or the
// unbounded list. Nodes, lists, bounds and run status live in the MipDat object, so an early stop
// can clean up from there. The switches below are globals, which globalSolve() and the division
// code share.
int g_divisionStats[2] = {1, 1};
int g_eliminationRules[3] = {1, 1, 1};
int g_undividedRecheck = 1;
long g_undividedNodes = 0;

namespace {
void program_build(GlobalNodeEngine& eng, const SxVec<int>& rows, const SxVec<int>& cols,
                   const SxVec<double>& values) {
    eng.build(program_build_source(), rows, cols, values);
}
void program_phases(GlobalNodeEngine& eng, int mode) { eng.runPhases(mode); }
GlobalBuild g_build = program_build;
GlobalPhases g_phases = program_phases;
}  // namespace

// Each argument is handled on its own: a null builder brings back program_build while a given
// phase pass stays bound, and the other way round.
void set_global_build(GlobalBuild build, GlobalPhases phases) {
    g_build = build ? build : program_build;
    g_phases = phases ? phases : program_phases;
}

// ---- the engine of the global optimiser behind the interface ----

GlobalTreeEngine::GlobalTreeEngine(std::unique_ptr<GlobalNodeEngine> eng) : eng_(std::move(eng)) {}
GlobalTreeEngine::~GlobalTreeEngine() = default;

void GlobalTreeEngine::loadNode(BranchAndBoundNode* node, int k) { eng_->setupNode(node, k); }
// Without a simplex object the engine reads as infeasible (-1), so run() finishes before loading
// anything and divide() closes such a child.
int GlobalTreeEngine::lpStatus() const { return eng_->sx_ ? eng_->sx_->status_ : -1; }
void GlobalTreeEngine::solveNode(BranchAndBoundNode* node, int k) {
    eng_->solveNodeRelaxation(node, k);
}
int GlobalTreeEngine::childCount() { return eng_->divideNode(); }
void GlobalTreeEngine::storeBox(BranchAndBoundNode* node) { eng_->saveRelaxation(node); }
void GlobalTreeEngine::localSolveAtNode(BranchAndBoundNode* node) {
    eng_->searchFeasiblePoint(node);
}
int GlobalTreeEngine::containsPoint(const BranchAndBoundNode* node) {
    return eng_->nodeHoldsTestPoint(node);
}
// Must run while the shared engine still holds the child's division, since the box is taken from
// its simplex object. The parent's engine is copied whole, the column nodes of the copy are
// overwritten with the child's box, and phase pass 2 then tightens from that smaller box.
std::unique_ptr<TreeEngine> GlobalTreeEngine::childEngine(BranchAndBoundNode* child) {
    // The child's box is what the division just loaded into the simplex
    // object; the copy's nodes take it before their own phase pass.
    if (eng_->sx_) eng_->saveRelaxation(child);
    auto copy = std::make_unique<GlobalNodeEngine>(eng_->mip_);
    copy->copyFrom(*eng_);
    const GlobalNodeEngine& p = *eng_;
    // The smaller count keeps the loop inside both the column map and the saved box; a column
    // whose map entry is negative has no node to receive bounds.
    const int n = std::min(p.colNode_.count, child->boxCodes.count);
    for (int j = 0; j < n; ++j) {
        const int node = p.colNode_[j];
        if (node < 0 || node >= copy->boundClass_.count) continue;
        copy->boundClass_[node] = child->boxCodes[j];
        copy->lower_[node] = child->boxLower[j];
        copy->upper_[node] = child->boxUpper[j];
    }
    if (g_phases && copy->sx_) g_phases(*copy, 2);
    return std::make_unique<GlobalTreeEngine>(std::move(copy));
}
int GlobalTreeEngine::depthFirstPredicate() const { return eng_->depthFirstPredicate(); }
// The division's node number serves as the statistics index. It is checked against brCountA_ here,
// and countDivision() checks the other tables one by one because their lengths may differ.
int GlobalTreeEngine::divisionSlot() const {
    const int v = eng_->mip_ ? eng_->mip_->division_.node : -1;
    return (v >= 0 && v < eng_->brCountA_.count) ? v : -1;
}
void GlobalTreeEngine::countDivision(int slot, int divisions, int unproductive, int children,
                                     double gain) {
    GlobalNodeEngine& e = *eng_;
    if (slot < 0 || slot >= e.brCountA_.count) return;
    e.brCountA_[slot] += divisions;
    if (slot < e.brCountB_.count) e.brCountB_[slot] += unproductive;
    if (slot < e.brCountC_.count) e.brCountC_[slot] += children;
    if (slot < e.brSum_.count) e.brSum_[slot] += gain;
}

int GlobalNodeEngine::depthFirstPredicate() const { return firstSearch_ != 0 ? 1 : 0; }

// ---- global entry ----

void MipDat::globalSolve(SxVec<int>& rows, SxVec<int>& cols, SxVec<double>& values) {
    // The switches are globals, so they are set back to 1 on every solve; otherwise a solve with
    // elimMode_ 0 or a nonzero juncMode_ would leave them off for the next one.
    reset_global_solve_context();
    radiusOff_ = radiusMattered_ = convexModel_ = 0;
    globalStart_ = bb_clock();
    g_eliminationRules[0] = g_eliminationRules[1] = g_eliminationRules[2] = 1;
    g_divisionStats[0] = g_divisionStats[1] = 1;
    if (param_->elimMode_ == 0) g_eliminationRules[0] = g_eliminationRules[1] = g_eliminationRules[2] = 0;
    if (param_->juncMode_ != 0) g_divisionStats[0] = g_divisionStats[1] = 0;
    auto eng = std::make_unique<GlobalNodeEngine>(this);
    // Ownership moves into treeEngine_, so the plain pointer is taken before the move.
    // globalEngine_ does not own the engine and is valid only as long as treeEngine_ keeps it.
    GlobalNodeEngine* raw = eng.get();
    treeEngine_ = std::make_unique<GlobalTreeEngine>(std::move(eng));
    globalEngine_ = raw;
    if (!g_build) return;  // no builder bound: the engine stays empty
    g_build(*raw, rows, cols, values);
    // A model closed before the search with the radius at work rests on it
    // when no incumbent is known, when a bound-limit finding closed it that
    // no own-bounds test judged, or when the incumbent lies on the radius.
    auto closedByRadius = [&] {
        if (!raw->sx_ || raw->sx_->status_ != -1 || radiusOff_ || param_->blMode_ == 0) return;
        if (global_stat(gsBoundVar) + engine_counter_value(kCountBoundLimit) == 0) return;
        bool onRadius = incumbentCount_ == 0 || raw->radiusFindings_ > raw->radiusFindingsJudged_;
        for (int j = 0; j < incumbentPoint_.count && !onRadius; ++j)
            onRadius = std::fabs(incumbentPoint_[j]) >= param_->blTolx_ * (1.0 - 1e-9);
        if (onRadius) radiusMattered_ = 1;
    };
    // Tested after the build and again after the phase pass, because either step can leave the
    // engine infeasible. In the first case the function returns before the phases run.
    closedByRadius();
    if (!raw->sx_ || raw->sx_->status_ == -1) return;
    if (g_phases) g_phases(*raw, 0);
    closedByRadius();
    if (sxParam_ && sxParam_->print_mode != 0) GlobalStatisticsReport(*raw, 1);
}

void MipDat::globalSolve(SxVec<double>& rows, SxVec<double>& cols, SxVec<double>& values) {
    SxVec<int> r, c;
    r.setCount(rows.count);
    c.setCount(cols.count);
    // The cast drops the fraction, so 2.9 becomes 2; indices are expected to arrive as whole
    // numbers.
    for (int k = 0; k < rows.count; ++k) r[k] = static_cast<int>(rows[k]);
    for (int k = 0; k < cols.count; ++k) c[k] = static_cast<int>(cols[k]);
    globalSolve(r, c, values);
}

// ---- tree search ----

namespace {

class EngineSearch {
public:
    explicit EngineSearch(MipDat& m) : m_(m), p_(*m.param_) {}
    int run();

private:
    MipDat& m_;
    IpParam& p_;
    BranchAndBoundNode* replay_ = nullptr;

    // A node with an engine of its own must be handled by it; the others share the tree engine,
    // which has to be loaded with the node's box before use.
    TreeEngine& engineOf(const BranchAndBoundNode* n) const {
        return (n && n->engine) ? *n->engine : *m_.treeEngine_;
    }
    // Removes every reference to the node before releasing it. The incumbent's node is only let go
    // by this slot, since incumbentNode_ still needs it. Do not pass m_.root_ itself: clearing
    // root_ would null n before the release.
    void drop(BranchAndBoundNode*& n) {
        if (!n) return;
        if (n == replay_) replay_ = nullptr;
        m_.forget(n);
        if (n == m_.root_) m_.root_ = nullptr;
        if (n == m_.incumbentNode_) {
            n = nullptr;
            return;
        }
        release_node(n);
    }
    // Cleans up after a stop at any stage: children not yet filed in a list are still in children_
    // and are dropped here, while filed ones have had their slot nulled.
    int endStopped() {
        if (m_.current_) drop(m_.current_);
        m_.current_ = nullptr;
        for (int i = 0; i < m_.children_.count; ++i) drop(m_.children_[i]);
        m_.children_.count = 0;
        return m_.finishTreeSearch();
    }
    int endFinished() {
        m_.status_ = 0;
        return endStopped();
    }
    // Equality also closes the node: with a cutoff of 10, a bound of 10 is dead and 9.5 stays
    // open. The test applies to status 3 only.
    bool deadByCutoff(const BranchAndBoundNode* c) const {
        return c->status == 3 && m_.cutoffOn_ && m_.cutoff_ <= c->bound;
    }
    // Compares magnitudes but returns the signed value: candidates 3 and -4 give -4. The first of
    // equal magnitudes wins, and an empty list gives 0.
    static double largestCandidate(const BranchAndBoundNode* c) {
        double best = 0.0;
        for (int i = 0; i < c->candidateValues.count; ++i)
            if (std::fabs(c->candidateValues[i]) > std::fabs(best)) best = c->candidateValues[i];
        return best;
    }
    int divide(int n);
};

// Solves the n children of the current node, updates the division statistics and files the
// survivors. Returns 0 when the run must stop, leaving current_ and children_ for endStopped(),
// and 1 once the current node has been replaced by its children.
int EngineSearch::divide(int n) {
    BranchAndBoundNode* cur = m_.current_;
    TreeEngine& eng = engineOf(cur);
    int feasible = 0, lastFeasible = -1;
    m_.children_.count = 0;
    // All slots start null, so a stop halfway through or an infeasible division leaves nothing
    // undefined for the later loops.
    for (int k = 0; k < n; ++k) m_.children_.push(nullptr);
    for (int k = 0; k < n; ++k) {
        if (m_.checkLimits()) return 0;
        eng.loadNode(cur, k);
        if (eng.lpStatus() == -1) {
            // A division refuted by its load alone gets no node record but still counts as a node.
            ++m_.nodeCounter_;
            continue;
        }
        BranchAndBoundNode* child = BranchAndBoundNode::initChild(cur);
        m_.children_[k] = child;
        if (p_.juncMode_ != 0) {
            // The child's engine is made before the loop loads the next division into eng, and its
            // phase pass may already refute the child, which saves the solve.
            child->engine = eng.childEngine(child);
            if (child->engine->lpStatus() == -1) {
                child->status = -1;
                continue;
            }
            child->engine->solveNode(child, k);
        } else {
            eng.solveNode(child, k);
        }
        if (m_.status_ != 5) return 0;
        if (nodeIsSolved(child) && !deadByCutoff(child)) {
            ++feasible;
            lastFeasible = k;
        }
    }
    if (m_.isReportStep(m_.nodeCounter_, n)) m_.progress(1);
    if (m_.status_ != 5) return 0;
    // The node holding the replay point must pass it on to a child. When several children hold it,
    // as on a shared boundary, the last one is followed and the tie is printed; when none does,
    // the run stops.
    if (p_.trLoad_ && cur == replay_) {
        int count = 0;
        for (int k = 0; k < n; ++k)
            if (m_.children_[k] && m_.trTest(m_.children_[k])) {
                ++count;
                replay_ = m_.children_[k];
            }
        if (count == 0) fatal_stop("trLost");
        if (count > 1) {
            std::printf("%e|trDiv-%d : %d /", bb_clock(), count, cur->id);
            for (int k = 0; k < n; ++k) {
                BranchAndBoundNode* c = m_.children_[k];
                if (c && nodeIsSolved(c) && engineOf(c).containsPoint(c))
                    std::printf(" [%d] %d", k, c->id);
            }
            std::printf("\n");
        }
    }
    // A division with a single live child only tightened the node, so the child takes over its id,
    // parent and depth and the tree grows no deeper.
    if (feasible == 1) {
        BranchAndBoundNode* c = m_.children_[lastFeasible];
        c->id = cur->id;
        c->parentId = cur->parentId;
        c->depth = cur->depth;
    }
    const int slot = eng.divisionSlot();
    if ((g_divisionStats[0] || g_divisionStats[1]) && slot >= 0) {
        // The second count grows by the live children beyond the first: three live children add 2,
        // one adds 0 and none takes 1 away.
        if (g_divisionStats[0]) eng.countDivision(slot, 1, feasible - 1, 0, 0.0);
        if (g_divisionStats[1]) {
            double gain = 0.0;
            if (cur->status == 3)
                for (int k = 0; k < n; ++k) {
                    const BranchAndBoundNode* c = m_.children_[k];
                    if (!c || c->status != 3) continue;
                    const double d = c->bound - cur->bound;
                    // Only bound rises from 0 up to but not including 100 are summed: a parent at
                    // 5 with children at 7 and 130 gives a gain of 2, as the rise of 125 is left
                    // out.
                    if (d >= 0.0 && d < 100.0) gain += d;
                }
            eng.countDivision(slot, 0, 0, n, gain);
        }
    }
    for (int k = 0; k < n; ++k) {
        BranchAndBoundNode*& c = m_.children_[k];
        if (!c) continue;
        if (!nodeIsSolved(c) || deadByCutoff(c)) {
            // Has to come before the drop, as it still reads the child.
            if (deadByCutoff(c)) m_.noteRadiusAtSavedPoint(c);
            drop(c);
            continue;
        }
        // Once an incumbent exists, every surviving child goes to the open list, ranked by its
        // bound plus the box distance. Before that, the largest candidate serves as the estimate,
        // and children without status 3 go to the unbounded list, which run() empties first.
        if (m_.incumbentCount_ != 0) {
            int pos;
            double est = 10.0;
            c->boxDistance(pos, est);
            c->estimate = est;
            c->key = c->bound + est;
            m_.addOpenNode(c);
        } else {
            const double est = largestCandidate(c);
            c->estimate = est;
            if (c->status == 3) {
                // The estimate keeps its sign, so it can lower the key: bound 12 with estimate -3
                // gives 9.
                c->key = c->bound + est;
                m_.addOpenNode(c);
            } else {
                m_.unbounded_.push(c);
            }
        }
        // The list holds the child now; a slot left set would let endStopped() drop a node that is
        // still queued.
        c = nullptr;
    }
    m_.children_.count = 0;
    // The parent goes last: its bound and id are read above, and eng may be the engine that it
    // owns.
    drop(m_.current_);
    return 1;
}

// Status 5 means the search may go on; any other value after a solve ends it through endStopped(),
// which keeps that status, whereas endFinished() sets it to 0 first.
int EngineSearch::run() {
    ++m_.solveCount_;
    // References to the queued nodes are cleared before the lists release them, so none is left
    // pointing at a freed node.
    m_.forgetAll(m_.unbounded_);
    m_.forgetAll(m_.open_);
    node_list_release_all(m_.unbounded_);
    node_list_release_all(m_.open_);
    m_.bestOpenPos_ = -1;
    m_.bestBound_ = -1e50;
    m_.bestBoundOn_ = 0;
    m_.unresolvedBound_ = m_.undividedBound_ = -1e50;
    m_.unresolvedCount_ = m_.undividedCount_ = 0;
    m_.unresolvedId_ = m_.undividedId_ = -1;
    m_.unboundedRelaxation_ = 0;
    m_.children_.count = 0;
    m_.resetStatus();
    // An engine left infeasible by its build is not touched.
    if (!m_.treeEngine_ || m_.treeEngine_->lpStatus() == -1) return endFinished();
    if (m_.checkLimits()) return endStopped();

    release_node(m_.root_);
    m_.root_ = new BranchAndBoundNode(&m_);
    m_.current_ = m_.root_;
    TreeEngine& eng = *m_.treeEngine_;
    eng.loadNode(m_.root_, -1);
    if (eng.lpStatus() == -1) return endFinished();
    eng.solveNode(m_.root_, -1);
    if (m_.status_ != 5) return endStopped();
    BranchAndBoundNode* root = m_.root_;
    if (root->status == 3) {
        m_.bestBoundOn_ = 1;
        m_.bestBound_ = root->bound;
    }
    m_.progress(0);
    // A root that is unsolved, cut off or without fractional entries leaves nothing to divide, so
    // the search is complete here.
    if (!nodeIsSolved(root) || deadByCutoff(root) || root->fractional.count == 0)
        return endFinished();
    m_.addOpenNode(root);
    if (p_.trLoad_) {
        load_replay_vector("mip.in", m_.testPoint_);
        if (!m_.trTest(root)) fatal_stop("trTest/root");
        replay_ = root;
    }
    // The root now waits in the open list; leaving it in current_ as well would give it two
    // holders.
    m_.current_ = nullptr;
    const bool alternate = !eng.depthFirstPredicate() && p_.itrMod_ > 1;
    for (int iter = 0; m_.open_.count + m_.unbounded_.count > 0; ++iter) {
        NodeList* list;
        int pos;
        if (m_.unbounded_.count > 0) {
            list = &m_.unbounded_;
            // Unbounded nodes take precedence over all open ones, whatever the iteration number.
            pos = node_list_min_estimate(m_.unbounded_, p_.nsearch_);
        } else if (alternate && iter % p_.itrMod_ >= p_.itrSep_) {
            list = &m_.open_;
            pos = node_list_best_bound_first(m_.open_);
        } else {
            list = &m_.open_;
            pos = node_list_best_key_first(m_.open_);
        }
        m_.current_ = m_.takeNode(*list, pos);
        m_.bestOpenPos_ = -1;
        TreeEngine& e = engineOf(m_.current_);
        // Taken before childCount() so that a finding made during this division can be told from
        // earlier ones.
        const long findingsBefore = m_.globalEngine_ ? m_.globalEngine_->radiusFindings_ : 0;
        const int n = e.childCount();
        if (n < 0) {  // found infeasible while dividing: closed
            // A bound-limit finding closed it: the radius decided.
            if (m_.globalEngine_ && findingsBefore != m_.globalEngine_->radiusFindings_)
                m_.radiusMattered_ = 1;
            drop(m_.current_);
            continue;
        }
        if (n == 0) {
            // The engine could not divide the node. Its own box is loaded again, which may still
            // prove it infeasible; otherwise the box is stored and a local search runs in it. Its
            // bound is recorded before the node is dropped, so the final result can account for
            // the region left unexplored.
            if (g_undividedRecheck) {
                e.loadNode(m_.current_, -1);
                if (e.lpStatus() == -1) {
                    drop(m_.current_);
                    continue;
                }
                e.storeBox(m_.current_);
                e.localSolveAtNode(m_.current_);
                if (m_.status_ != 5) return endStopped();
            }
            m_.recordUndividedBound(m_.current_, nullptr);
            ++g_undividedNodes;
            drop(m_.current_);
            continue;
        }
        if (!divide(n)) return endStopped();
    }
    return endFinished();
}

}  // namespace

int MipDat::treeSearch() { return EngineSearch(*this).run(); }

// An unsolved node never counts as holding the point. The question goes to the node's own engine
// when it has one, else to the shared one.
int MipDat::trTest(const BranchAndBoundNode* node) {
    if (!nodeIsSolved(node)) return 0;
    TreeEngine* e = node->engine ? node->engine.get() : treeEngine_.get();
    return (e && e->containsPoint(node)) ? 1 : 0;
}
