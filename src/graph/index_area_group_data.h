// IndexAreaGroupData: the index nodes of an area split into linked groups
// (shared named elements, a domain that depends on another node, or the
// area's condition), with one constant index area per group. The iteration
// composes one tuple of every group (an odometer), so the product of the
// groups is never stored. A group whose domain or condition depends on an
// element outside the area is open and rebuilt at every refresh.
#pragma once
#include "graph/elem_node.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class AreaCond;
class ConstIndexArea;
class ConstSetNode;
class ElemArc;
class IndexArea;
struct IndexAreaSeams;

class IndexAreaGroupData {
    TALVIK_POOLED_CLASS(IndexAreaGroupData)
public:
    explicit IndexAreaGroupData(IndexArea* owner);
    ~IndexAreaGroupData();
    IndexAreaGroupData(const IndexAreaGroupData&) = delete;
    IndexAreaGroupData& operator=(const IndexAreaGroupData&) = delete;

    // Builds the group areas that are missing and rebuilds the open ones.
    void refreshGroups();
    void getGroupSizes(Block<int>& list) const;
    int hasOpenGroup() const;
    int hasDependentGroup() const;
    // The tuple of the odometer position (counters[g]: tuple index in group
    // g), its components in node order; empty when a group gives none.
    // The tuple of the groups' tuples at the counters, the groups' elements
    // positioned on it.
    ElemValue makeTuple(const int* counters);
    // The same without positioning them (a group area that cannot give its
    // tuple so still positions).
    ElemValue makeTupleUnplaced(const int* counters);
    int search(const ElemValue& value, ConstSetNode* set, int position);
    // Whether search(tuple, nullptr, 0) finds every tuple of other's walk:
    // 1 yes, 0 no, -1 when this way does not apply (a group without its area
    // or one that depends on an element, here or in other). A group's part is
    // looked up once however many tuples share it; after a yes the groups
    // stand at the last tuple's parts, as after searching each tuple in turn,
    // and after a no they stand anywhere.
    int searchAllTuples(IndexArea* other);
    int sameGrouping(const IndexAreaGroupData* other) const;
    // The component walk of the constructor: gives node i, and every node
    // linked to it, the group g.
    void setGroupData(int i, const Block<char>& links, int g, Block<int>& groupOf);

    int groupCount() const { return n; }
    int nodeCount() const { return nNodes; }
    ConstIndexArea* groupArea(int g) const { return groupAreas[g]; }
    ElemArc* groupArcOf(int g) const { return groupArcs[g]; }
    int groupFlag(int g) const { return flags[g]; }
    int conditionGroup() const { return condGroup; }
    // The nodes of group g, ascending.
    int groupBegin(int g) const { return ghd[g]; }
    int groupEnd(int g) const { return ghd[g + 1]; }
    int nodeAt(int k) const { return nodeOrder[k]; }
    // The one tuple component group g covers; -1 when it covers none or more.
    int singleComponent(int g) const;

private:
    template <bool Place>
    ElemValue buildTuple(const int* counters);
    int link(int i, int j) const { return links_[i * nNodes + j]; }
    // The tuple components covered by group g, ascending.
    void groupComponents(int g, Block<int>& out, int& count) const;

    IndexArea* owner = nullptr;
    int n = 0;
    int nNodes = 0;
    int dim = 0;
    Block<ElemArc*> nodeArcs;
    Block<int> nodeOffset;
    Block<int> ghd;
    Block<int> nodeOrder;
    Block<ElemArc*> groupArcs;
    Block<ConstIndexArea*> groupAreas;
    Block<int> flags;
    Block<char> links_;
    AreaCond* cond = nullptr;
    int condGroup = -1;
};

// Binds the group-data services of the index-area seams to this class.
void bind_group_data_seams(IndexAreaSeams& seams);
