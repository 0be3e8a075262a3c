// IndexArea: the index domain of a declaration or an indexed statement,
// given by its index element (member) and an optional condition, and
// materialised on demand into a constant index area. Its index elements
// are split into groups (the group data); IndexAreaIterator composes one
// tuple of every group per step, IndexAreaCursor walks the equivalent
// constant area in base-set order.
#pragma once
#include <cstdint>
#include <vector>

#include "graph/elem_node.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class AreaCond;
class ConstElemNode;
class ConstElemNodeValue;
class ConstIndexArea;
class ConstSetNode;
class ElemArc;
class IndexAreaGroupData;
class SetNode;

class IndexArea {
    TALVIK_POOLED_CLASS(IndexArea)
public:
    explicit IndexArea(int type);
    IndexArea();
    // Over the arc; rebound unless keep is set.
    IndexArea(ElemArc* arc, int keep);
    explicit IndexArea(ElemNode* element);
    IndexArea(SetNode* set, ElemNode* index);
    // The arc and the condition cloned; caches, groups and lists empty.
    IndexArea(const IndexArea& other);
    IndexArea& operator=(const IndexArea&) = delete;
    ~IndexArea();

    IndexArea* clone() const { return new IndexArea(*this); }
    void setEquivCIA(ConstIndexArea* area) { equivCIA = area; }

    void addIndexElem(ElemNode* element);
    void addIndexSet(SetNode* set, ElemNode* index);
    void addCond(AreaCond* condition);
    void addRelevantConds(int count, AreaCond* const* conds);
    void collectOuterElems(int count, ElemNode* const* nodes, const int* contNums);

    IndexAreaGroupData* getGroupData();
    ConstIndexArea* getEquivConstIndexArea();
    ConstSetNode* expand();
    void prepareGroups();
    int reset();

    bool isGlobal() const { return areaType == 0; }
    bool isOpen();
    bool hasDependentGroup();
    int getIndexOpenFlag() const;
    int getDim() const;
    bool isUpToDate() const;
    ConstSetNode* getBaseSet();
    bool isSame(const IndexArea* other) const;
    bool isSameDomain(const IndexArea* other) const;
    int search(const ElemValue& value, ConstSetNode* set, int position);
    bool includes(IndexArea* other);
    // Records an area that refers to this one (its defining area), once.
    void addUniqueRef(IndexArea* referrer);
    std::int64_t countTuples();
    double density();
    // 0 with one general constant area per group in list; 1 when the area
    // cannot be given so.
    int getGroupConstAreas(Block<ConstIndexArea*>& list);
    void collectElemNameNodes(ElemRefList& out) const;
    void collectElemNameNodesLatest(ElemRefList& out) const;
    void collectElemNameNodesRenewed(ElemRefList& out) const;
    void collectCondFreeElemNameNodes(ElemRefList& out) const;
    void print(int flag) const;

    // The number of groups the iteration composes (no groups for the
    // global area, one for an area given only by its constant area).
    int groupCount();

    ElemArc* member = nullptr;
    AreaCond* cond = nullptr;
    ConstSetNode* expandedSet = nullptr;
    int areaType = 1;
    ConstIndexArea* equivCIA = nullptr;
    IndexAreaGroupData* groupData = nullptr;
    int includedCount = 0;
    Block<IndexArea*> includedAreas;
    ElemRefList outerElems;
    // The areas that refer to this one (not owned).
    int referrerCount = 0;
    Block<IndexArea*> referrers;

private:
    void dropCaches();
};

class ElemComponentCache;

class IndexAreaIterator {
public:
    explicit IndexAreaIterator(IndexArea* area);
    IndexAreaIterator(const IndexAreaIterator&) = delete;
    IndexAreaIterator& operator=(const IndexAreaIterator&) = delete;

    // The first tuple; the empty value when there is none.
    void first(ElemValue& out);
    // Polls run control, then the next tuple (first group fastest); the
    // empty value after the last.
    void next(ElemValue& out);
    void firstElemNode(ElemValue& out, ConstElemNode*& node);
    void nextElemNode(ElemValue& out, ConstElemNode*& node);

    int groupCount = 0;
    Block<int> sizes;
    Block<int> counters;
    IndexArea* area = nullptr;
    // When set, the tuple nodes firstElemNode/nextElemNode make share their
    // component nodes through this cache.
    ElemComponentCache* components = nullptr;
    // Set by a caller that neither reads nor moves the area's index elements
    // between the steps of a node walk: with the cache and one tuple
    // component per group, a group's tuple already met is not placed again,
    // and the elements are placed at the last tuple when the walk ends (or
    // the iterator goes), as the walk step by step leaves them.
    bool quiet = false;
    ~IndexAreaIterator();
    // Off: first and next give the tuples without positioning the area's
    // elements on them (where the group areas allow it); placeShown then
    // positions them on the last tuple given, as a placing walk leaves them.
    bool placing = true;
    void placeShown();

private:
    void start();
    bool advance();
    void tuple(ElemValue& out);
    // The tuple at counters c, the area's elements positioned on it.
    void placedTuple(ElemValue& out, const int* c);
    // The tuple at the counters without positioning where the groups allow.
    void unplacedTuple(ElemValue& out);
    // The counters of the last tuple given while not placing.
    Block<int> shown_;
    bool anyShown_ = false;
    void tupleNode(ElemValue& out, ConstElemNode*& node);
    // The node of out with its components from the cache.
    ConstElemNode* sharedTupleNode(const ElemValue& out);
    // The quiet walk's node of the current tuple from the groups' nodes met
    // before, a group's tuple taken from its area only on first use; false,
    // with nothing made, where that does not give the node tupleNode makes.
    bool quietTupleNode(ElemValue& out, ConstElemNode*& node);
    // Places the elements where the last tuple of a quiet walk leaves them.
    void placeLastTuple();

    // With the cache and one tuple component per group: the group of each
    // component, and per group the cache's node for each of its tuples,
    // taken on first use (a group's tuple k has one value during a walk).
    Block<int> componentGroup_;
    std::vector<std::vector<ConstElemNodeValue*>> groupNodes_;
    // A quiet walk's last tuple, made without placing every group there.
    bool unplaced_ = false;
    Block<int> lastCounters_;
};

class IndexAreaCursor {
public:
    explicit IndexAreaCursor(IndexArea* area);
    IndexAreaCursor(const IndexAreaCursor&) = delete;
    IndexAreaCursor& operator=(const IndexAreaCursor&) = delete;

    void first(ElemValue& out);
    void next(ElemValue& out);
    int size() const;

    int position = 0;
    IndexArea* area = nullptr;
    Block<int> order;  // capacity 0: no order list
};

// The shared global area (null while the shared constants do not exist).
IndexArea* empty_index_area();
