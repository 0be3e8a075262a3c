// Constant index areas: the materialised domain of an index, the ordered
// list of tuples a declaration, condition or loop runs over. Positioning an
// area on a tuple sets the current value of each of its base elements, so
// that what is evaluated next sees that tuple; base elements stay set
// afterwards (callers restore what they need).
//
// ConstIndexAreaGeneral keeps its tuples as columns of positions into shared
// base sets while it is built; its tuple set is built once (materialize).
// ConstIndexAreaGraphAdj lists the neighbours of a graph node.
#pragma once
#include "graph/elem_value.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class AreaCond;
class ConstElemNode;
class ConstIndexAreaGeneral;
class ConstSetNode;
class ConstSetNodeGeneral;
class ElemNode;
class GraphEntity;
class SetArc;

class ConstIndexArea {
public:
    // The tuples as a constant set.
    /* 0 */ virtual ConstSetNode* getConstSet() = 0;
    // Positions the area on the tuple equal to v; 1 when found, else 0 (and
    // nothing moves). When set is the area's tuple set, pos is taken as the
    // tuple's set position without a lookup.
    /* 1 */ virtual int locate(const ElemValue& v, ConstSetNode* set, int pos) = 0;
    // Tuple i, positioning the area on it; the empty value outside 0..n-1.
    /* 2 */ virtual ElemValue getElem(int i) = 0;
    // Tuple i as a constant element node, positioning the area; null outside.
    /* 3 */ virtual ConstElemNode* getElemNode(int i) = 0;
    /* 4 */ virtual int getnElem() const = 0;
    // The tuple index of v (hint as for locate), negative when none.
    /* 5 */ virtual int search(const ElemValue& v, ConstSetNode* set, int pos) = 0;
    // The tuple indices in sorted order of their values, then -1.
    /* 6 */ virtual void setOrder(Block<int>& order) = 0;
    /* 7 */ virtual void reserved7() {}
    /* 8 */ virtual int getDim() const = 0;
    // The list (its capacity at least count) receives the base elements.
    /* 9 */ virtual void getBaseElems(int& count, Block<ElemNode*>& list) const = 0;
    /* 10 */ virtual int isSameBase(const ConstIndexArea* other) const = 0;
    /* 11 */ virtual ConstIndexAreaGeneral* asGeneral() { return nullptr; }
    /* 12 */ virtual int hasSnapshot() const { return 0; }
    /* 13 */ virtual ConstSetNode* getBaseSet() const = 0;
    /* 14 */ virtual ~ConstIndexArea() = default;
    // Diagnostic dump on MsgStream.
    /* 15 */ virtual void print(int mode) const = 0;
};

// The tuple set of a general area. Without maps tuple i is set position i;
// with them thisOfsToSetOfs gives each tuple's set position and
// setOfsToThisOfs each set position's tuple (-1: none).
struct AttributedSet {
    ConstSetNode* set = nullptr;
    bool owned = false;  // made by the area, so it may append to it
    Block<int>* thisOfsToSetOfs = nullptr;
    Block<int>* setOfsToThisOfs = nullptr;
    int nSetOfs = 0;  // entries of setOfsToThisOfs in use

    AttributedSet() = default;
    AttributedSet(const AttributedSet&) = delete;
    AttributedSet& operator=(const AttributedSet&) = delete;
    ~AttributedSet() { dropMaps(); }

    bool hasMaps() const { return thisOfsToSetOfs != nullptr; }
    void dropMaps();
    // Copies set, ownership and maps (n tuples) from o.
    void copyFrom(const AttributedSet& o, int n);
};

// One base column: the element the area positions and, per tuple, the set
// and the position its value comes from.
struct BaseData {
    ElemNode* baseElem = nullptr;
    ConstSetNode* single = nullptr;
    Block<ConstSetNode*>* multiple = nullptr;  // per tuple, when the sets differ
    Block<int>* offsets = nullptr;             // per tuple; null: the tuple index

    BaseData() = default;
    BaseData(const BaseData&) = delete;
    BaseData& operator=(const BaseData&) = delete;
    ~BaseData();

    ConstSetNode* setAt(int i) const { return multiple ? (*multiple)[i] : single; }
    int offsetAt(int i) const { return offsets ? (*offsets)[i] : i; }
    // Stores (set, offset) as the entry of tuple k, all earlier entries held.
    void put(int k, ConstSetNode* set, int offset);
    // A deep copy of the first n entries.
    BaseData* copy(int n) const;
    // Gives the column an explicit offset list over n tuples.
    void makeOffsetsExplicit(int n);
    // The per-tuple lists cut to n entries (put grows them by doubling).
    void fit(int n);
};

// The current value of an index element as the product construction keeps it.
struct AreaWorkValue {
    ElemValue value;
    ConstSetNode* set = nullptr;
    int pos = -1;
};

class ConstIndexAreaGeneral : public ConstIndexArea {
    TALVIK_POOLED_CLASS(ConstIndexAreaGeneral)
public:
    // One tuple over set, no columns: the area of a single constant element
    // (a one-element set) or the scalar area (an empty set: one empty tuple).
    explicit ConstIndexAreaGeneral(ConstSetNode* set);
    // No tuples yet, a new empty tuple set and one column per element;
    // tuples come through appendTuple.
    ConstIndexAreaGeneral(int k, ElemNode* const* elems);
    // e's domain at definition cn, filtered by cond in mode 0 when given.
    ConstIndexAreaGeneral(int cn, ElemNode* e, AreaCond* cond);
    // Level `level` of the product of the m index nodes (sorted by creation
    // serial): their tuples in lexicographic order, the first node slowest.
    // Parts of cond that involve a node drop its values before deeper
    // levels are built. The tuple set stays empty until materialize.
    ConstIndexAreaGeneral(int level, int m, ElemNode* const* nodes, const int* contNums, AreaWorkValue* w,
                          AreaCond* cond);
    // The elements of s that split into values of the k nodes' domains,
    // in s's order. The tuple set stays empty until materialize.
    ConstIndexAreaGeneral(ConstSetNode* s, int k, ElemNode* const* nodes, const int* contNums);
    // n = c's count. Tuple set: A's constant set with maps to c's elements
    // when A depends on no element, else c (and *f1 = 0). One column for e:
    // the base set (the hint, else B's constant set) with offsets of d's
    // elements when B depends on no element, else d (and *f2 = 0).
    ConstIndexAreaGeneral(ElemNode* e, SetArc* A, ConstSetNode* c, int* f1, SetArc* B, ConstSetNode* d, int* f2,
                          ConstSetNode* baseHint);
    ~ConstIndexAreaGeneral() override;
    ConstIndexAreaGeneral(const ConstIndexAreaGeneral&) = delete;
    ConstIndexAreaGeneral& operator=(const ConstIndexAreaGeneral&) = delete;

    ConstSetNode* getConstSet() override;
    int locate(const ElemValue& v, ConstSetNode* set, int pos) override;
    ElemValue getElem(int i) override;
    ConstElemNode* getElemNode(int i) override;
    // Tuple i as getElem gives it, the base elements left where they stand.
    ElemValue tupleValue(int i) const;
    // The same into out, without a temporary where the tuple set is general.
    void tupleValueInto(int i, ElemValue& out) const;
    int getnElem() const override { return n; }
    int search(const ElemValue& v, ConstSetNode* set, int pos) override;
    void setOrder(Block<int>& order) override;
    int getDim() const override;
    void getBaseElems(int& count, Block<ElemNode*>& list) const override;
    int isSameBase(const ConstIndexArea* other) const override;
    ConstIndexAreaGeneral* asGeneral() override { return this; }
    int hasSnapshot() const override { return snapshot_ ? 1 : 0; }
    ConstSetNode* getBaseSet() const override { return tuples.set; }
    void print(int mode) const override;

    // Keeps the tuples for which cond holds, in order. Mode 0 leaves the
    // tuple set and maps it to the kept tuples; mode 1 is for a caller that
    // rebuilds the tuple set with materialize. With a snapshot every filter
    // starts again from the full list.
    void filter(AreaCond* cond, int mode);
    // Rebuilds the tuple set from the values of e, tuple by tuple; from the
    // columns' elements where columnFactors admits e, unless columnBuild is
    // off (the tuple-by-tuple build, which that one must equal).
    void materialize(ElemNode* e);
    static bool columnBuild;
    // With e a product of two or more named elements, each the element of
    // one column over one general set of one-component elements: the column
    // of each factor in columns and their count; 0 for any other e or area.
    int columnFactors(ElemNode* e, Block<int>& columns) const;
    // Appends tuple v, whose column entries are those of src's tuple pos.
    void appendTuple(int pos, const ConstIndexAreaGeneral* src, const ElemValue& v);
    // A column for e whose values come from the tuple set.
    void addBaseElem(ElemNode* e);
    // Saves the count, the columns and the tuple set for later filters.
    void takeSnapshot();
    // Sets each base element to its value in tuple i.
    void position(int i);

    // list[i] = the position in ref of element i of s (every element of s);
    // an element missing from ref stops the run.
    static void setReferenceIndex(ConstSetNode* ref, Block<int>& list, ConstSetNode* s);

    int n = 0;
    AttributedSet tuples;
    int nBase = 0;
    Block<BaseData*> bases;

private:
    struct Snapshot;
    int setPosOf(int i) const;
    void addColumn(BaseData* b);
    void restoreSnapshot();
    void freeColumns();
    // materialize for the areas columnFactors admits: the tuple nodes are
    // made from the columns' elements, with no element value in between.
    // False, and nothing done, for any other.
    bool materializeByColumns(ElemNode* e, ConstSetNodeGeneral* s, ElemComponentCache& cache);

    Snapshot* snapshot_ = nullptr;
};

class ConstIndexAreaGraphAdj : public ConstIndexArea {
    TALVIK_POOLED_CLASS(ConstIndexAreaGraphAdj)
public:
    // The neighbours of indElem's node in graph; baseElem runs over them.
    ConstIndexAreaGraphAdj(ElemNode* indElem, ElemNode* baseElem, GraphEntity* graph);
    ~ConstIndexAreaGraphAdj() override = default;

    ConstSetNode* getConstSet() override;
    int locate(const ElemValue& v, ConstSetNode* set, int pos) override;
    ElemValue getElem(int i) override;
    ConstElemNode* getElemNode(int i) override;
    int getnElem() const override;
    int search(const ElemValue& v, ConstSetNode* set, int pos) override;
    // Stops the run: a node's neighbours have no order of their own.
    void setOrder(Block<int>& order) override;
    int getDim() const override;
    void getBaseElems(int& count, Block<ElemNode*>& list) const override;
    int isSameBase(const ConstIndexArea*) const override { return 0; }
    ConstSetNode* getBaseSet() const override { return baseSet; }
    void print(int mode) const override;

    ElemNode* indElem;
    ElemNode* baseElem;
    ConstSetNode* baseSet;
    GraphEntity* graph;

private:
    // Positions baseElem on neighbour j; the neighbour's position in baseSet.
    int positionOn(int j);
};
