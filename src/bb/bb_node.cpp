/*
 * Creates and destroys search nodes, grows the pointer lists that hold them, and answers questions
 * about a node's status. Ids come from one counter in the owning MipDat. Lists do not delete their
 * nodes on growth; the release functions do, and they leave null in the slot.
 */
#include "simplex/bb_node.h"

#include "simplex/mip_dat.h"
#include "bb/tree_engine.h"
#include "simplex/sx_ad.h"

BranchAndBoundNode::BranchAndBoundNode(MipDat* o) : owner(o) {
    id = owner->nodeCounter_++;
}

// Sets only identity and depth; the parent's bounds and solution are not copied.
BranchAndBoundNode* BranchAndBoundNode::initChild(BranchAndBoundNode* parent) {
    BranchAndBoundNode* c = new BranchAndBoundNode();
    c->owner = parent->owner;
    c->id = c->owner->nodeCounter_++;
    c->parentId = parent->id;
    c->depth = parent->depth + 1;
    if (c->owner->maxDepth_ < c->depth) c->owner->maxDepth_ = c->depth;
    return c;
}

BranchAndBoundNode::~BranchAndBoundNode() {
    delete snapshot;
    if (boundChanges) {
        boundChanges->release();
        delete boundChanges;
        boundChanges = nullptr;
    }
    // Sibling links are held from both ends, so the surviving node's pointer is cleared before it
    // can dangle.
    if (preferredSibling && preferredSibling->backLink == this) preferredSibling->backLink = nullptr;
    if (backLink && backLink->preferredSibling == this) backLink->preferredSibling = nullptr;
}

void release_node(BranchAndBoundNode*& node) {
    delete node;
    node = nullptr;
}

void NodeList::ensureRoom() {
    if (count < capacity) return;
    // Grows by about half: count 4 asks for 5 + 2 = 7. The sum is 64-bit so that it cannot
    // overflow before the size check.
    const int64_t want = (static_cast<int64_t>(count) + 1) + (static_cast<int64_t>(count) + 1) / 2;
    const int cap = sx_checked_size(want);
    BranchAndBoundNode** fresh = new BranchAndBoundNode*[cap];
    for (int i = 0; i < count; ++i) fresh[i] = data[i];
    delete[] data;
    data = fresh;
    capacity = cap;
}

void NodeList::push(BranchAndBoundNode* n) {
    ensureRoom();
    data[count++] = n;
}

// The count stays as it is, so the list keeps a null entry at i.
void node_list_release_at(NodeList& list, int i) { release_node(list.data[i]); }

void node_list_release_all(NodeList& list) {
    for (int i = 0; i < list.count; ++i) release_node(list.data[i]);
    list.count = 0;
}

int nodeIsOptimal(const BranchAndBoundNode* n) { return (n && n->status == 3) ? 1 : 0; }

int nodeIsUnbounded(const BranchAndBoundNode* n) { return (n && n->status == -2) ? 1 : 0; }

int nodeIsSolved(const BranchAndBoundNode* n) {
    return (n && (n->status == 3 || n->status == -2)) ? 1 : 0;
}

int nodeIsSolvedClean(const BranchAndBoundNode* n) {
    return (nodeIsSolved(n) && n->fractional.count == 0) ? 1 : 0;
}
