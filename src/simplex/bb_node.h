// One node of a branch-and-bound tree, the record of its continuous-column
// bound changes, and the node lists of the branch-and-bound object.
#pragma once
#include <memory>

#include "simplex/bound_codes.h"
#include "sparse/sx_vec.h"

class TreeEngine;

class MipDat;
class SxAD;
struct SxBasis;

// Changes of continuous-column bounds against the start state noted by
// MipDat::recordContinuousBounds, in nine groups (see node_bound_changes.cpp).
struct NodeBoundChanges {
    int firstGroup = 0;
    SxVec<int> groupCounts;  // from the first to the last non-empty group
    SxVec<int> columns;      // group by group
    SxVec<double> values;    // stored bounds, in column order

    // Packs the work lists of the last MipDat::collectBoundChanges, taking the
    // values from the simplex object's current bounds.
    void fill(const SxAD& sx);
    // Sets the recorded columns' codes and bounds in the simplex object.
    void apply(SxAD& sx) const;
    void release();
};

struct BranchAndBoundNode {
    MipDat* owner = nullptr;
    int id = 0;
    int parentId = -1;
    int depth = 0;
    int incumbentsKnown = 0;
    double bound = 1e50;
    double estimate = 1e50;
    double key = 1e50;
    // 4 not solved, 3 solved, -2 no finite bound, -1 infeasible or cut off.
    int status = 4;
    SxVec<int> fractional;
    SxVec<double> candidateValues;
    SxVec<int> codes;                  // per catalogue position
    SxVec<IntBound> intLower, intUpper;  // general integers, by class index
    SxVec<IntBound> semiIntLower, semiIntUpper;
    SxVec<double> semiLower, semiUpper;
    NodeBoundChanges* boundChanges = nullptr;
    SxBasis* snapshot = nullptr;  // optimal basis of the node, owned
    int generation = 0;
    BranchAndBoundNode* preferredSibling = nullptr;
    BranchAndBoundNode* backLink = nullptr;  // node whose preferred sibling this is
    SxVec<int> boxCodes;
    SxVec<double> boxLower, boxUpper, boxValues;
    SxVec<int> engineCandidates;
    SxVec<double> engineCandidateValues;
    // The node's own engine (node-engine search with juncMode_ only).
    std::unique_ptr<TreeEngine> engine;

    // A root node of the owner (parent -1, depth 0); takes the owner's next id.
    explicit BranchAndBoundNode(MipDat* owner);
    // Largest of the start value, the box's finite lower bounds and its
    // negated finite upper bounds; position := the entry that gave it, -1
    // for the start value.
    void boxDistance(int& position, double& value) const;
    // Cuts both sibling links of this node.
    void cutSiblingLinks();
    // A child of `parent`: next id of its owner, depth + 1; raises the owner's
    // maximum depth.
    static BranchAndBoundNode* initChild(BranchAndBoundNode* parent);
    // Frees the bound-change record and cuts both sibling links.
    ~BranchAndBoundNode();
    BranchAndBoundNode(const BranchAndBoundNode&) = delete;
    BranchAndBoundNode& operator=(const BranchAndBoundNode&) = delete;

private:
    BranchAndBoundNode() = default;
};

// Destroys the node the pointer refers to, if any, and clears the pointer.
void release_node(BranchAndBoundNode*& node);

// A growable list of node pointers; full lists grow to
// (count + 1) + (count + 1) / 2 entries.
struct NodeList {
    int capacity = 0;
    int count = 0;
    BranchAndBoundNode** data = nullptr;

    NodeList() = default;
    ~NodeList() { delete[] data; }
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    BranchAndBoundNode*& operator[](int i) { return data[i]; }
    BranchAndBoundNode* operator[](int i) const { return data[i]; }
    void push(BranchAndBoundNode* n);
    // Room for one more entry (growth rule above).
    void ensureRoom();
    void freeStorage() {
        delete[] data;
        data = nullptr;
        capacity = count = 0;
    }
};

void node_list_release_at(NodeList& list, int i);
// Releases every node and leaves the list empty.
void node_list_release_all(NodeList& list);

// Removes the entry at p (sibling links cut, later entries move up).
BranchAndBoundNode* node_list_remove(NodeList& list, int p);
// Last position of the node, or -1.
int node_list_find(const NodeList& list, const BranchAndBoundNode* n);
// Selection rules, scanning from the end (equal values: the later entry);
// -1 for an empty list. The first two look at the last k entries when
// 1 <= k < count, else at all.
int node_list_min_bound(const NodeList& list, int k);
int node_list_min_estimate(const NodeList& list, int k);
int node_list_min_bound_all(const NodeList& list);
int node_list_best_bound_first(const NodeList& list);
int node_list_best_key_first(const NodeList& list);
// Sorts entries first..last into non-increasing key order.
void node_list_sort_by_key(NodeList& list, int first, int last);

// Node tests; each answers 0 without a node.
int nodeIsOptimal(const BranchAndBoundNode* n);      // status 3
int nodeIsUnbounded(const BranchAndBoundNode* n);    // status -2
int nodeIsSolved(const BranchAndBoundNode* n);       // status 3 or -2
int nodeIsSolvedClean(const BranchAndBoundNode* n);  // solved, no violated entries
inline bool node_optimal(const BranchAndBoundNode* n) { return nodeIsOptimal(n); }
inline bool node_integral(const BranchAndBoundNode* n) { return nodeIsSolvedClean(n); }
