// Open-node lists: insertion with a sort window, take-out with the
// preferred-sibling rule, selection rules, pruning, incumbents, open bound
// records and box distances.
#include <algorithm>

#include "simplex/mip_dat.h"
#include "simplex/bound_codes.h"

// Keeps the unexplored branch-and-bound nodes in two lists, open_ and unbounded_, and selects,
// hands out and releases them. addOpenNode places a node by descending key within the last nsort_
// positions, so small keys gather at the end. The selection helpers return a position, takeNode
// turns a position into a node, and newIncumbent sets cutoff_ before it calls prune. Adding,
// taking or pruning shifts positions, so bestOpenPos_ is then reset to -1. Sibling links are
// pointers held at both ends, and node_list_remove and prune clear both.
void BranchAndBoundNode::cutSiblingLinks() {
    if (preferredSibling) {
        if (preferredSibling->backLink == this) preferredSibling->backLink = nullptr;
        preferredSibling = nullptr;
    }
    if (backLink) {
        if (backLink->preferredSibling == this) backLink->preferredSibling = nullptr;
        backLink = nullptr;
    }
}

// The incoming value is a threshold: only a larger distance replaces it, and position stays -1 if
// there is none. Started at 0, the result is the largest gap between zero and a box side: a lower
// bound of 2 and, on another entry, an upper bound of -3 give 3.
void BranchAndBoundNode::boxDistance(int& position, double& value) const {
    position = -1;
    for (int i = 0; i < boxCodes.count; ++i) {
        const int c = boxCodes[i];
        if (bound_class.hasLower[c] && boxLower[i] > value) {
            value = boxLower[i];
            position = i;
        } else if (bound_class.hasUpper[c] && -boxUpper[i] > value) {
            value = -boxUpper[i];
            position = i;
        }
    }
}

// Detaches the node without releasing it, so the caller must keep or release the result. Later
// entries move down one place, which preserves the key order; p must be a valid position.
BranchAndBoundNode* node_list_remove(NodeList& list, int p) {
    BranchAndBoundNode* n = list[p];
    if (n) n->cutSiblingLinks();
    for (int i = p + 1; i < list.count; ++i) list[i - 1] = list[i];
    --list.count;
    return n;
}

int node_list_find(const NodeList& list, const BranchAndBoundNode* n) {
    for (int i = list.count - 1; i >= 0; --i)
        if (list[i] == n) return i;
    return -1;
}

namespace {

int window_from(const NodeList& list, int k) {
    // Any k outside 1 to count - 1 selects the whole list. With 10 entries, k = 3 starts at
    // position 7.
    return (k >= 1 && k < list.count) ? list.count - k : 0;
}

template <class Better>
int scan_best(const NodeList& list, int from, Better better) {
    int best = -1;
    // Running backwards with a strict comparison lets the entry nearest the end win a tie. An
    // empty range leaves best at -1.
    for (int i = list.count - 1; i >= from; --i)
        if (best < 0 || better(list[i], list[best])) best = i;
    return best;
}

}  // namespace

int node_list_min_bound(const NodeList& list, int k) {
    return scan_best(list, window_from(list, k), [](const BranchAndBoundNode* a,
                                                    const BranchAndBoundNode* b) {
        return a->bound < b->bound;
    });
}

int node_list_min_estimate(const NodeList& list, int k) {
    return scan_best(list, window_from(list, k), [](const BranchAndBoundNode* a,
                                                    const BranchAndBoundNode* b) {
        return a->estimate < b->estimate;
    });
}

int node_list_min_bound_all(const NodeList& list) { return node_list_min_bound(list, 0); }

int node_list_best_bound_first(const NodeList& list) {
    return scan_best(list, 0, [](const BranchAndBoundNode* a, const BranchAndBoundNode* b) {
        return a->bound < b->bound || (a->bound == b->bound && a->estimate < b->estimate);
    });
}

int node_list_best_key_first(const NodeList& list) {
    return scan_best(list, 0, [](const BranchAndBoundNode* a, const BranchAndBoundNode* b) {
        return a->key < b->key || (a->key == b->key && a->estimate < b->estimate);
    });
}

void node_list_sort_by_key(NodeList& list, int first, int last) {
    // last is inclusive, so an empty list (last = -1) or a single entry returns here. Entries with
    // equal keys may change their relative order.
    if (first < 0 || last >= list.count || first >= last) return;
    // Introsort: O(n log n) with a bounded depth, also on runs of equal keys.
    std::sort(list.data + first, list.data + last + 1,
              [](const BranchAndBoundNode* a, const BranchAndBoundNode* b) {
                  return a->key > b->key;
              });
}

// ---------------------------------------------------------------------------

int MipDat::sortWindowStart() const {
    const int ns = param_->nsort_;
    return (ns > 0 && ns < open_.count) ? open_.count - ns : 0;
}

void MipDat::addOpenNode(BranchAndBoundNode* node) {
    open_.ensureRoom();
    const int last = open_.count++;
    // The count already includes the new node, so the window does too: with nsort_ 3 and 5 nodes
    // after insertion it starts at position 2, and entries before that are not moved.
    const int w = sortWindowStart();
    int i = last - 1;
    // Keys 9, 5, 3 with a new 4 become 9, 5, 4, 3. An equal key stops the shift, which puts the
    // newer node nearer the end.
    while (i >= w && open_[i]->key < node->key) {
        open_[i + 1] = open_[i];
        --i;
    }
    open_[i + 1] = node;
    bestOpenPos_ = -1;
}

BranchAndBoundNode* MipDat::takeNode(NodeList& list, int p) {
    BranchAndBoundNode* n = list[p];
    bestOpenPos_ = -1;
    // A preferred sibling still waiting in either list is taken instead of n. n keeps its place,
    // and since the removal cuts the link, a later call can return n itself.
    if (BranchAndBoundNode* s = n->preferredSibling) {
        int q = node_list_find(unbounded_, s);
        if (q >= 0) return node_list_remove(unbounded_, q);
        q = node_list_find(open_, s);
        if (q >= 0) return node_list_remove(open_, q);
    }
    return node_list_remove(list, p);
}

double MipDat::quickImprovementKey(const BranchAndBoundNode* n) const {
    // A near-zero estimate would blow up the division; the node gets the lowest key instead and
    // sorts to the end. Otherwise bound 90, incumbent 100 and estimate 5 give (90 - 100 + 5) / 5 =
    // -1.
    if (n->estimate > -1e-50 && n->estimate < 1e-50) return -1e50;
    return (n->bound - incumbentObj_ + n->estimate) / n->estimate;
}

void MipDat::prune() {
    // Taken before anything is removed, because the test on i below uses the old positions.
    const int w = sortWindowStart();
    int releasedInWindow = 0;
    if (cutoffOn_) {
        for (int i = 0; i < unbounded_.count; ++i)
            if (unbounded_[i]) unbounded_[i]->cutSiblingLinks();
        forgetAll(unbounded_);
        node_list_release_all(unbounded_);
        int out = 0;
        for (int i = 0; i < open_.count; ++i) {
            BranchAndBoundNode* n = open_[i];
            // A bound equal to the cutoff is enough for release, but nodes with another status
            // stay whatever their bound. The survivors are compacted in place and keep their
            // order.
            if (n->status == 3 && cutoff_ <= n->bound) {
                noteRadiusAtSavedPoint(n);
                n->cutSiblingLinks();
                forget(n);
                release_node(open_[i]);
                if (i >= w) ++releasedInWindow;
            } else {
                open_[out++] = n;
            }
        }
        if (out != open_.count) bestOpenPos_ = -1;
        open_.count = out;
    }
    if (param_->qimp_ != 0) {
        if (bb_engine_flag() == 0 && incumbentCount_ > 0) {
            // These keys depend on the incumbent objective, so a new incumbent makes every stored
            // key stale and the whole list is sorted again.
            for (int i = 0; i < open_.count; ++i) open_[i]->key = quickImprovementKey(open_[i]);
            node_list_sort_by_key(open_, 0, open_.count - 1);
            bestOpenPos_ = -1;
        }
    } else if (releasedInWindow > 0) {
        // A release inside the window pulls an older, possibly unsorted entry into it. With nsort_
        // 3 and 6 nodes, losing position 4 moves the window start from 3 to 2.
        const int ns = param_->nsort_;
        const int first = (ns >= 1 && ns < open_.count) ? open_.count - ns : 0;
        node_list_sort_by_key(open_, first, open_.count - 1);
        bestOpenPos_ = -1;
    }
}

void MipDat::newIncumbent(double objective, BranchAndBoundNode* node, int origin) {
    if (param_->trSave_) trSave();
    lastImprovement_ = incumbentObj_ - objective;
    incumbentObj_ = objective;
    ++incumbentCount_;
    ++cutoffOn_;
    // With a margin of 1e-6, terms of size 10 give 1e-7, while size 1e8 gives 1e-5 through the
    // round-off floor. A negative term size means none was supplied, and the margin applies in
    // full.
    double margin = cutoffMargin_;
    // Relative to the terms: 1e-2 * margin of their size, never more than
    // the margin itself (reached at terms of size 100).
    // Never below the round-off of terms that large (1e-13 of their size):
    // a bound that far below the incumbent is the same value.
    if (incumbentTermSize_ >= 0.0)
        margin = std::max(margin * std::min(1.0, 1e-2 * incumbentTermSize_), 1e-13 * incumbentTermSize_);
    // The size serves one incumbent only; the next one must supply its own.
    incumbentTermSize_ = -1.0;
    cutoff_ = objective - margin;
    dropResolvedRecords();
    incumbentDepth_ = node ? node->depth : -1;
    incumbentId_ = node ? node->id : -1;
    incumbentParentId_ = node ? node->parentId : -1;
    incumbentOrigin_ = origin;
    // Runs last because it reads the new cutoff, incumbent objective and count.
    prune();
}

void MipDat::recordUnresolvedBound(const BranchAndBoundNode* node) {
    // An unbounded relaxation bounds nothing: never the best bound, which
    // may already be the incumbent's objective.
    double v = -1e50;
    if (node->status == 3)
        v = node->bound;
    else if (node->status != -2 && bestBoundOn_ != 0)
        v = bestBound_;
    // A negative id marks an empty record. Bounds 12, 15 and 9 in turn leave 9 with the count
    // raised twice, so the count is not the number of nodes seen.
    if (unresolvedId_ < 0 || v < unresolvedBound_) {
        unresolvedBound_ = v;
        ++unresolvedCount_;
        unresolvedId_ = node->id;
    }
}

void MipDat::recordUndividedBound(const BranchAndBoundNode* node,
                                  const BranchAndBoundNode* fallback) {
    // The order of the cases matters: status -2 has to be caught before the fallback node could
    // lend a finite bound.
    double v = -1e50;
    if (node->status == 3)
        v = node->bound;
    else if (node->status == -2)
        v = -1e50;
    else if (fallback && fallback->status == 3)
        v = fallback->bound;
    else if (bestBoundOn_ != 0)
        v = bestBound_;
    if (undividedId_ < 0 || v < undividedBound_) {
        undividedBound_ = v;
        ++undividedCount_;
        undividedId_ = node->id;
    }
}

void MipDat::releaseChildren() {
    for (int i = 0; i < children_.count; ++i) releaseChild(i);
}

void MipDat::releaseChild(int i) {
    // The incumbent node outlives its siblings, so it is skipped here.
    if (children_[i] && children_[i] != incumbentNode_) {
        forget(children_[i]);
        release_node(children_[i]);
    }
}

void MipDat::releaseIncumbentNode() {
    // The node is released only when root_, current_ and children_ no longer hold it, which avoids
    // leaving a dangling pointer in them.
    if (!incumbentNode_ || incumbentNode_ == root_ || incumbentNode_ == current_) return;
    if (node_list_find(children_, incumbentNode_) >= 0) return;
    forget(incumbentNode_);
    release_node(incumbentNode_);
}

double MipDat::smallestOpenBoxDistance() const {
    bool any = false;
    double best = 0.0;
    for (const NodeList* l : {&open_, &unbounded_}) {
        for (int i = l->count - 1; i >= 0; --i) {
            int pos = -1;
            double v = 0.0;
            (*l)[i]->boxDistance(pos, v);
            // The first node sets best whatever its value. Without nodes the result is 0, the same
            // as for a box that contains the origin.
            if (!any || v < best) best = v;
            any = true;
        }
    }
    return best;
}
