// Node records and open-node lists: insertion window, selection rules,
// take-out, pruning, incumbents, bound records and box distances.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "simplex/mip_dat.h"
#include "kelvo/mem_block.h"

namespace {

// Fixture with one MipDat that reads its settings from prm. Nodes pushed into the lists of mip are
// left to it, while a test deletes by hand what it takes out or never hands over.
struct Lists : ::testing::Test {
    IpParam prm;
    MipDat mip;
    void SetUp() override {
        int zero = 0;
        // The kind flag is set through a free function, not on the MipDat, so each test puts it
        // back to zero before anything else.
        set_problem_kind_flag(&zero);
        mip.param_ = &prm;
    }
    // Makes a node owned by mip and overwrites the fields that sorting, selection and pruning
    // read. Status 3 is an ordinary open node; tests pass -2 for an unbounded relaxation. The
    // caller holds the node until a list takes it.
    BranchAndBoundNode* node(double key, double bound = 0.0, double estimate = 0.0,
                             int status = 3) {
        BranchAndBoundNode* n = new BranchAndBoundNode(&mip);
        n->key = key;
        n->bound = bound;
        n->estimate = estimate;
        n->status = status;
        return n;
    }
    std::vector<double> keys() const {
        std::vector<double> k;
        for (int i = 0; i < mip.open_.count; ++i) k.push_back(mip.open_[i]->key);
        return k;
    }
};

TEST_F(Lists, InsertionWindow) {
    prm.nsort_ = 3;
    for (double k : {9.0, 7.0, 5.0, 1.0}) mip.addOpenNode(node(k));
    EXPECT_EQ(keys(), (std::vector<double>{9, 7, 5, 1}));
    mip.addOpenNode(node(8.0));  // window is the last 3 of 5: starts at 2
    // The 8 ends at position 2, behind the smaller 7, because only the window is kept in order,
    // not the list as a whole.
    EXPECT_EQ(keys(), (std::vector<double>{9, 7, 8, 5, 1}));

    // Smaller keys before the window are never passed.
    MipDat m2;
    m2.param_ = &prm;
    // Pushing directly bypasses the sorting and leaves the unordered front 1, 2, 9. After the next
    // insertion the window starts at 3 of 6, so 7, 5, 8 become 8, 7, 5 and the front stays as it
    // was.
    for (double k : {1.0, 2.0, 9.0, 7.0, 5.0}) m2.open_.push(node(k));
    m2.addOpenNode(node(8.0));
    std::vector<double> got;
    for (int i = 0; i < m2.open_.count; ++i) got.push_back(m2.open_[i]->key);
    EXPECT_EQ(got, (std::vector<double>{1, 2, 9, 8, 7, 5}));
    // Adding a node to another object's list does not change its owner.
    for (int i = 0; i < m2.open_.count; ++i) EXPECT_EQ(m2.open_[i]->owner, &mip);
}

TEST_F(Lists, WholeListWindowAndEqualKeys) {
    // Both 0 and -1 make the window cover the whole list, so any insertion order ends fully
    // sorted.
    for (int ns : {0, -1}) {
        MipDat m;
        m.param_ = &prm;
        prm.nsort_ = ns;
        BranchAndBoundNode* a = node(3.0);
        BranchAndBoundNode* b = node(3.0);
        for (BranchAndBoundNode* n : {node(1.0), node(5.0), a, node(2.0), b, node(6.0)})
            m.addOpenNode(n);
        std::vector<double> got;
        for (int i = 0; i < m.open_.count; ++i) got.push_back(m.open_[i]->key);
        EXPECT_EQ(got, (std::vector<double>{6, 5, 3, 3, 2, 1}));
        EXPECT_EQ(m.open_[3], b);  // the newer of equal keys nearer the end
    }
}

TEST_F(Lists, SelectionRules) {
    NodeList l;
    // An empty list has no position to give, so callers must check for -1 before indexing.
    EXPECT_EQ(node_list_min_bound(l, 2), -1);
    EXPECT_EQ(node_list_best_key_first(l), -1);
    // key, bound, estimate
    l.push(node(4, 1.0, 3.0));
    l.push(node(2, 5.0, 1.0));
    l.push(node(2, 3.0, 1.0));
    l.push(node(9, 3.0, 0.5));
    l.push(node(2, 7.0, 1.0));
    // The smallest key wins: positions 1, 2 and 4 share key 2 and estimate 1.0, which leaves the
    // choice to position.
    EXPECT_EQ(node_list_best_key_first(l), 4);      // equal key and estimate: later
    // Positions 3 and 4 hold bounds 3 and 7, so 3 wins; the overall minimum, 1.0 at position 0,
    // lies outside the range.
    EXPECT_EQ(node_list_min_bound(l, 2), 3);        // last 2 only
    EXPECT_EQ(node_list_min_bound(l, 5), 0);        // k = count: all
    // A k of 0 means the whole list, not an empty range.
    EXPECT_EQ(node_list_min_bound(l, 0), 0);
    EXPECT_EQ(node_list_min_bound_all(l), 0);
    EXPECT_EQ(node_list_min_estimate(l, 3), 3);
    EXPECT_EQ(node_list_min_estimate(l, 0), 3);
    // Positions 0, 2 and 3 now tie at bound 3, with estimates 3.0, 1.0 and 0.5 to separate them.
    l[0]->bound = 3.0;
    EXPECT_EQ(node_list_min_bound_all(l), 3);       // equal bounds: later
    EXPECT_EQ(node_list_best_bound_first(l), 3);    // smallest estimate among bound 3
    EXPECT_EQ(node_list_find(l, l[2]), 2);
    node_list_release_all(l);
    EXPECT_EQ(l.count, 0);
}

TEST_F(Lists, GrowthRule) {
    NodeList l;
    std::vector<int> caps;
    for (int i = 0; i < 6; ++i) {
        // Room is made before each push, so the capacity changes only when the list is full, at
        // counts 0, 1 and 3. Null entries will do, as no node is looked at.
        l.ensureRoom();
        caps.push_back(l.capacity);
        l.push(nullptr);
    }
    EXPECT_EQ(caps, (std::vector<int>{1, 3, 3, 6, 6, 6}));
}

TEST_F(Lists, TakeNodeWithPreferredSibling) {
    prm.nsort_ = 0;
    BranchAndBoundNode* a = node(5);
    BranchAndBoundNode* s = node(4);
    // The pair is linked in both directions; whoever removes one end has to clear the other.
    a->preferredSibling = s;
    s->backLink = a;
    mip.addOpenNode(a);
    mip.addOpenNode(s);
    // Position 0 holds a, but its preferred sibling is taken in its place and a stays open for a
    // later call.
    BranchAndBoundNode* got = mip.takeNode(mip.open_, 0);
    EXPECT_EQ(got, s);
    EXPECT_EQ(mip.open_.count, 1);
    EXPECT_EQ(mip.open_[0], a);
    // Both ends are cleared, since a would otherwise keep a pointer to s, which is deleted below.
    EXPECT_EQ(a->preferredSibling, nullptr);
    EXPECT_EQ(s->backLink, nullptr);
    delete got;

    // A sibling in neither list: the node itself.
    BranchAndBoundNode* other = node(1);
    a->preferredSibling = other;
    other->backLink = a;
    EXPECT_EQ(mip.takeNode(mip.open_, 0), a);
    // The link is cut even when the sibling is not the node returned, so other keeps no pointer to
    // the deleted a.
    EXPECT_EQ(other->backLink, nullptr);
    EXPECT_EQ(mip.open_.count, 0);
    delete a;
    delete other;

    // A sibling in the unbounded list is found there first.
    BranchAndBoundNode* b = node(2);
    BranchAndBoundNode* u = node(3, -1e50, 0, -2);
    b->preferredSibling = u;
    u->backLink = b;
    mip.addOpenNode(b);
    mip.unbounded_.push(u);
    // The position refers to open_, yet the node comes out of unbounded_; b remains in open_ and
    // is left to mip.
    EXPECT_EQ(mip.takeNode(mip.open_, 0), u);
    EXPECT_EQ(mip.unbounded_.count, 0);
    delete u;
}

TEST_F(Lists, PruneAndIncumbents) {
    prm.qimp_ = 0;
    prm.nsort_ = 10;
    mip.cutoffMargin_ = 0.0;
    // Just below the coming cut-off of 10. The node with bound exactly 10.0 is pruned, so a bound
    // has to be strictly smaller to survive.
    BranchAndBoundNode* keep = node(1, 9.999);
    BranchAndBoundNode* unb = node(2, 20.0, 0, -2);
    mip.addOpenNode(node(3, 10.0));
    mip.addOpenNode(keep);
    mip.addOpenNode(unb);
    mip.addOpenNode(node(0.5, 11.0));
    mip.unbounded_.push(node(0, -1e50, 0, -2));
    mip.unresolvedBound_ = 12.0;
    mip.unresolvedId_ = 7;
    mip.undividedBound_ = 5.0;
    mip.undividedId_ = 8;
    BranchAndBoundNode* src = node(0);
    src->depth = 4;
    src->parentId = 2;
    mip.newIncumbent(10.0, src, 99);
    EXPECT_EQ(mip.unbounded_.count, 0);  // the first incumbent empties it
    ASSERT_EQ(mip.open_.count, 2);
    EXPECT_EQ(mip.open_[0], unb);  // status -2 never pruned by the bound
    EXPECT_EQ(mip.open_[1], keep);  // the window is re-sorted after the removals
    EXPECT_EQ(mip.incumbentObj_, 10.0);
    // With no incumbent the objective stands at 1e50, so the first improvement is measured from
    // there.
    EXPECT_EQ(mip.lastImprovement_, 1e50 - 10.0);
    EXPECT_EQ(mip.incumbentCount_, 1);
    EXPECT_EQ(mip.cutoffOn_, 1);
    EXPECT_EQ(mip.cutoff_, 10.0);
    EXPECT_EQ(mip.unresolvedId_, -1);  // 12 >= 10: dropped
    EXPECT_EQ(mip.undividedId_, 8);    // 5 < 10: kept
    EXPECT_EQ(mip.incumbentDepth_, 4);
    EXPECT_EQ(mip.incumbentId_, src->id);
    EXPECT_EQ(mip.incumbentParentId_, 2);
    EXPECT_EQ(mip.incumbentOrigin_, 99);

    // The margin is subtracted from the objective: 8.0 - 0.5 gives the cut-off 7.5.
    mip.cutoffMargin_ = 0.5;
    mip.undividedBound_ = 7.5;  // at the new cut-off: dropped
    mip.newIncumbent(8.0, nullptr, 0);
    EXPECT_EQ(mip.lastImprovement_, 2.0);
    EXPECT_EQ(mip.cutoff_, 7.5);
    // The value goes from 1 to 2 with the second incumbent, so a check for an active cut-off must
    // test for non-zero, not for 1.
    EXPECT_EQ(mip.cutoffOn_, 2);
    // Without a source node the id falls back to -1 and no longer names the earlier source.
    EXPECT_EQ(mip.incumbentId_, -1);
    EXPECT_EQ(mip.undividedId_, -1);
    ASSERT_EQ(mip.open_.count, 1);  // 9.999 >= 7.5 pruned
    // The incumbent record copies depth and ids from its source but does not take the node over.
    delete src;
}

TEST_F(Lists, QuickImprovementRekeys) {
    prm.qimp_ = 1;
    prm.nsort_ = 2;
    // bound, estimate: keys after an incumbent 10: (b - 10 + e) / e.
    BranchAndBoundNode* a = node(0, 4.0, 2.0);   // -2
    BranchAndBoundNode* b = node(0, 8.0, 4.0);   // 0.5
    // A zero estimate cannot divide, so the key becomes -1e50 and the node sorts last.
    BranchAndBoundNode* c = node(0, 1.0, 0.0);   // -1e50
    mip.open_.push(a);
    mip.open_.push(c);
    mip.open_.push(b);
    // A remembered position is stale once the list is reordered, so the incumbent must reset it to
    // -1.
    mip.bestOpenPos_ = 2;
    mip.newIncumbent(10.0, nullptr, 0);
    ASSERT_EQ(mip.open_.count, 3);
    // The whole list is sorted after re-keying, not just the window of 2: sorting only the last
    // two would have left a in front.
    EXPECT_EQ(mip.open_[0], b);
    EXPECT_EQ(mip.open_[1], a);
    EXPECT_EQ(mip.open_[2], c);
    EXPECT_EQ(a->key, -2.0);
    EXPECT_EQ(c->key, -1e50);
    EXPECT_EQ(mip.bestOpenPos_, -1);
}

TEST_F(Lists, BoundRecords) {
    BranchAndBoundNode* n = node(0, 5.0);
    mip.recordUnresolvedBound(n);
    EXPECT_EQ(mip.unresolvedBound_, 5.0);
    EXPECT_EQ(mip.unresolvedId_, n->id);
    // Status -9 marks a failed solve, so the node's own bound of 7 is not used.
    BranchAndBoundNode* f = node(0, 7.0, 0, -9);
    mip.recordUnresolvedBound(f);  // -1e50 while no bound is known: smaller
    EXPECT_EQ(mip.unresolvedBound_, -1e50);
    EXPECT_EQ(mip.unresolvedId_, f->id);
    EXPECT_EQ(mip.unresolvedCount_, 2);

    mip.bestBoundOn_ = 1;
    mip.bestBound_ = 2.0;
    // The fallback node is asked before the best bound: 5 is recorded although bestBound_ is 2.
    mip.recordUndividedBound(f, n);  // fallback's bound 5
    EXPECT_EQ(mip.undividedBound_, 5.0);
    mip.recordUndividedBound(f, nullptr);  // best bound 2
    EXPECT_EQ(mip.undividedBound_, 2.0);
    mip.recordUndividedBound(n, nullptr);  // 5 is not smaller
    EXPECT_EQ(mip.undividedBound_, 2.0);
    // The third call changed nothing and is not counted.
    EXPECT_EQ(mip.undividedCount_, 2);

    // An unbounded relaxation bounds nothing, whatever the best bound or
    // the fallback hold.
    BranchAndBoundNode* u = node(0, -1e50, 0, -2);
    mip.recordUndividedBound(u, n);
    EXPECT_EQ(mip.undividedBound_, -1e50);
    EXPECT_EQ(mip.undividedId_, u->id);
    // An id of -1 marks the record as empty. Without this u would not be taken, as its bound is no
    // smaller than the -1e50 already stored.
    mip.unresolvedId_ = -1;
    mip.recordUnresolvedBound(u);
    EXPECT_EQ(mip.unresolvedBound_, -1e50);
    EXPECT_EQ(mip.unresolvedId_, u->id);
    delete u;
    delete n;
    delete f;
}

TEST_F(Lists, BoxDistance) {
    BranchAndBoundNode* n = node(0);
    n->boxCodes.fill(4, 1);  // two-sided
    n->boxLower.fill(4, -3.0);
    n->boxUpper.fill(4, 5.0);
    int pos = 7;
    double v = 10.0;
    // v is a running maximum, passed in and out. Every interval here contains 0 and has distance
    // 0, so the 10 stands and pos reports -1.
    n->boxDistance(pos, v);
    EXPECT_EQ(v, 10.0);
    EXPECT_EQ(pos, -1);
    n->boxLower[2] = 20.0;
    n->boxUpper[2] = 30.0;
    v = 10.0;
    n->boxDistance(pos, v);
    // The interval [20, 30] lies 20 away from zero, which beats the incoming 10.
    EXPECT_EQ(v, 20.0);
    EXPECT_EQ(pos, 2);
    // Upper side: an upper-only entry at -40 gives 40.
    n->boxCodes[3] = 3;
    n->boxUpper[3] = -40.0;
    v = 0.0;
    n->boxDistance(pos, v);
    EXPECT_EQ(v, 40.0);
    EXPECT_EQ(pos, 3);

    EXPECT_EQ(mip.smallestOpenBoxDistance(), 0.0);
    mip.open_.push(n);
    BranchAndBoundNode* m = node(0);
    m->boxCodes.fill(1, 1);
    m->boxLower.fill(1, 6.0);
    m->boxUpper.fill(1, 9.0);
    mip.unbounded_.push(m);
    // Each node counts with its largest entry distance, 40 for n and 6 for m, and the smallest
    // over both lists is returned.
    EXPECT_EQ(mip.smallestOpenBoxDistance(), 6.0);
}

TEST_F(Lists, ChildAndIncumbentRelease) {
    mip.root_ = node(0);
    BranchAndBoundNode* c0 = BranchAndBoundNode::initChild(mip.root_);
    BranchAndBoundNode* c1 = BranchAndBoundNode::initChild(mip.root_);
    EXPECT_EQ(c0->parentId, mip.root_->id);
    // Ids are handed out in order of creation.
    EXPECT_EQ(c1->id, c0->id + 1);
    mip.children_.push(c0);
    mip.children_.push(c1);
    mip.incumbentNode_ = c1;
    mip.pumpNode_ = c0;
    mip.releaseChildren();
    EXPECT_EQ(mip.children_[0], nullptr);
    EXPECT_EQ(mip.children_[1], c1);  // the incumbent stays
    // The pump pointer referred to the released c0, so it is cleared together with the slot.
    EXPECT_EQ(mip.pumpNode_, nullptr);
    mip.releaseIncumbentNode();       // still in a child slot: kept
    EXPECT_EQ(mip.incumbentNode_, c1);
    // With the slot emptied, incumbentNode_ is the last holder of c1 and the next call may free
    // it.
    mip.children_[1] = nullptr;
    mip.releaseIncumbentNode();
    EXPECT_EQ(mip.incumbentNode_, nullptr);
    mip.incumbentNode_ = mip.root_;
    mip.releaseIncumbentNode();       // the root is not released here
    EXPECT_EQ(mip.incumbentNode_, mip.root_);
}

// Random insertions, take-outs, prunes and incumbents; every node has one
// holder, and the sanitizer build checks that each is freed exactly once.
TEST_F(Lists, RandomisedOwnership) {
    // A fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        MipDat m;
        IpParam p;
        // Gives -1 to 4, which covers whole-list windows as well as short ones.
        p.nsort_ = static_cast<int>(rng() % 6) - 1;
        p.qimp_ = static_cast<int>(rng() % 2);
        m.param_ = &p;
        BranchAndBoundNode* prev = nullptr;
        for (int step = 0; step < 300; ++step) {
            const int op = static_cast<int>(rng() % 10);
            if (op < 5) {
                BranchAndBoundNode* n = new BranchAndBoundNode(&m);
                n->key = static_cast<double>(rng() % 7);
                n->bound = static_cast<double>(rng() % 50);
                n->estimate = static_cast<double>(rng() % 5);
                n->status = rng() % 5 == 0 ? -2 : 3;
                // A node can be the preferred sibling of one other at most, so prev is linked only
                // while its backLink is free.
                if (prev && rng() % 2 && !prev->backLink && !n->preferredSibling) {
                    n->preferredSibling = prev;
                    prev->backLink = n;
                }
                if (n->status == -2)
                    m.unbounded_.push(n);
                else
                    m.addOpenNode(n);
                prev = n;
                // Within the window the keys do not increase.
                const int w = m.sortWindowStart();
                // Checked only with qimp_ 0 and before the first incumbent, while the keys are
                // still those set at insertion.
                for (int i = w + 1; i < m.open_.count && p.qimp_ == 0 && m.incumbentCount_ == 0; ++i)
                    ASSERT_GE(m.open_[i - 1]->key, m.open_[i]->key);
            } else if (op < 8) {
                NodeList& l = (rng() % 3 == 0 && m.unbounded_.count) ? m.unbounded_ : m.open_;
                if (l.count == 0) continue;
                const int pos = rng() % 2 ? node_list_best_key_first(l)
                                          : node_list_min_bound(l, 1 + rng() % 4);
                BranchAndBoundNode* t = m.takeNode(l, pos);
                // The node returned may be a sibling instead of the one at pos, so the pointer
                // itself is compared.
                if (t == prev) prev = nullptr;
                if (rng() % 2) {
                    delete t;
                } else {
                    // The old current node is released before the pointer is overwritten, or it
                    // would have no holder left.
                    release_node(m.current_);
                    m.current_ = t;
                }
            } else if (op == 8) {
                m.newIncumbent(static_cast<double>(rng() % 60), nullptr, 0);
                prev = nullptr;  // may have been released
            } else {
                m.prune();
                prev = nullptr;
            }
            // Links must stay mutual after every step. A partner freed without unlinking would be
            // read here, which the sanitizer reports.
            for (int i = 0; i < m.open_.count; ++i) {
                const BranchAndBoundNode* n = m.open_[i];
                if (n->preferredSibling) {
                    ASSERT_EQ(n->preferredSibling->backLink, n);
                }
                if (n->backLink) {
                    ASSERT_EQ(n->backLink->preferredSibling, n);
                }
            }
        }
        // p is declared after m and so destroyed before it; releasing here frees the nodes while
        // param_ still points to a live object.
        m.release();
    }
}

}  // namespace
