// AssignTable: the sets that stand behind each component of an index (an
// index area, or a list of set arcs), grouped by set. When tuples are
// assigned through the index, every such set receives, by union, the
// projection of the tuples onto its components, so that sets declared as
// supersets grow with the data; the assignments can be cancelled again.
#pragma once
#include "runtime/block.h"

class AreaCond;
class ConstSetNode;
class ElemNode;
class IndexArea;
class SetArc;
class SetNode;

class AssignTable {
public:
    // From the index elements of the area (area stays null).
    explicit AssignTable(IndexArea* indexArea);
    // From count set arcs (the superSet parents), with the given area.
    AssignTable(IndexArea* area, int count, SetArc* const* arcs);
    AssignTable(const AssignTable&) = delete;
    AssignTable& operator=(const AssignTable&) = delete;
    ~AssignTable() = default;

    void addCond(AreaCond* cond);
    // Assigns the arc's set over the defining area (or none) through the table.
    void assign(IndexArea* definingArea, SetArc* arc);
    void assign(IndexArea* definingArea, SetNode* set, ElemNode* index);
    // Assigns the tuples of s through the table; target names the cause.
    void rebuild(const char* target, ConstSetNode* s);
    // Cancels one assignment of the group set per marked entry.
    void cancelAll();

    // The names the declared sets use for the superSet relation.
    void replay(IndexArea* definingArea, SetArc* arc) { assign(definingArea, arc); }
    void assignNotify(IndexArea* definingArea, SetNode* rhs, ElemNode* rhsIndex) {
        assign(definingArea, rhs, rhsIndex);
    }

    int groupOf(int entry) const;

    IndexArea* area = nullptr;
    int nGroups = 0;
    Block<int> groupStart;
    Block<SetNode*> groupSet;
    int nEntries = 0;
    Block<ElemNode*> setIndexElem;
    Block<int> offset;
    Block<ElemNode*> compElem;
    Block<int> assigned;

private:
    void build(int count, SetArc* const* arcs, ElemNode* const* comps);
};
