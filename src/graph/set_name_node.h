// SetNameNode: a set declared by the model, scalar or indexed over a
// declared index area, plain, ordered or cyclic. It keeps every value it was
// given as a numbered definition; arcs made earlier keep seeing the
// definition they were made at. Its values come from the data objects of
// its name, from assignments, from its superSet parents and from graphs.
#pragma once
#include "graph/index_def_list.h"
#include "graph/set_eval_rows.h"
#include "graph/set_node.h"
#include "runtime/pooled.h"

class AssignTable;
class GraphEntity;

class SetNameNode : public SetNode {
    TALVIK_POOLED_CLASS(SetNameNode)
public:
    enum { typeSet = 0, typeOrdered = 1, typeCyclic = 2, typeSequence = 3, typeInterval = 4 };

    // The data objects of the name (or the data text) are assigned in
    // order; a from/to element defines a Sequence or Interval instead.
    SetNameNode(int setType, const char* name, const char* secondText, IndexArea* declaredArea,
                const char* dataText, int dim, ConstElemNode* fromTo);
    SetNameNode(const SetNameNode&) = delete;
    SetNameNode& operator=(const SetNameNode&) = delete;
    // Deletes the superSet tables (their areas live in the pools).
    ~SetNameNode() override;

    // The common step of every assignment: a new definition whose value is
    // rhs (indexed by rhsIndex) over the defining area.
    void assignDefinition(IndexArea* definingArea, SetNode* rhs, ElemNode* rhsIndex);
    // The value of definition cn for a row's tuple (the row evaluation).
    PGSet* evalRow(int cn, const ElemValue& tuple, ConstSetNode* set, int position, IndexArea* checkArea);

    PGSet* eval(ElemNode* index, int cn, int mode, IndexArea* extra) override;
    int getlastContNum() const override { return defs.getlastContNum(); }
    SetNode* resolve(ElemArc* index) override;
    int isGraph() const override { return graphFlag; }
    void setGraph(int flag) override { graphFlag = flag; }
    void assign(ConstIndexArea* area, SetNode* rhs, ElemNode* rhsIndex) override;
    void assign(ElemNode* index, SetNode* rhs, ElemNode* rhsIndex) override;
    void assign(int setType, ValueStream* reader) override;
    void cancelAssign() override;
    void collectElemNameNodes(ElemArc* index, ElemRefList* first, ElemRefList* second) override;
    bool isUpToDate(int cn) const override { return cn == getlastContNum(); }
    void setParent(ElemNode* index, int count, SetArc** parents) override;
    void addCond(AreaCond* cond) override;
    void operate(EFSet* op, ElemNode* index, ElemNode* elem, AreaCond* cond) override;
    int getDim() const override { return dim; }
    ConstElemNode* first(ElemNode* index) override;
    ConstElemNode* last(ElemNode* index) override;
    ConstElemNode* next(ElemNode* index, const ElemValue& v) override;
    ConstElemNode* prev(ElemNode* index, const ElemValue& v) override;
    void setSetType(int t) override { setType = t; }
    int getSetType() const override { return setType; }
    int position(ElemNode* index, const ElemValue& v) override;
    ConstElemNode* elementAt(ElemNode* index, int k) override;
    void operateConst(const char* name, EFSet* op, int sdim, ConstSetNode* set) override;
    int refresh() override { return getlastContNum(); }
    bool hasSetType() const override { return setType != 0; }
    void* getAttr(int i) const override { return i >= 0 && i < nAttr ? attrs[i] : nullptr; }
    int getnAttr() const override { return nAttr; }
    int addAttr(void* word) override;
    IndexArea* checkIndex(ElemArc* index) override;
    const char* getName() const override { return defs.shownName(); }
    void incrementalAssign(ConstIndexArea* area, SetNode* rhs, ElemNode* e, ElemNode* ed) override;
    bool equalsSetNameNode(const SetNameNode* other) const override { return other == this; }
    bool equals(const SetNode* other) const override { return other->equalsSetNameNode(this); }
    int checkIndexElements(ElemArc* index, ElemRefList& given) override;
    int addReference() override;
    SetNameNode* asSetNameNode() override { return this; }
    void setName(const char* text) override;
    int getOpenFlag() const override { return 0; }
    void describe(int flag, int cn) const override;

    IndexDefList defs;
    EvalTable table;
    int nParents = 0;
    Block<AssignTable*> parents;
    int parentsActive = 0;
    int dim;
    int setType;
    int nAttr = 0;
    Block<void*> attrs;
    int graphFlag = 0;
    int lock = 0;

private:
    void defineFromElem(ConstElemNode* e);
    void assignRead(ConstSetNode* set, ConstSetNodeGeneral* indexSet, bool hashPrefix);
    void defineAdjacency(GraphEntity* graph);
    // The latest value for the index element as a general set (mode 1).
    ConstSetNodeGeneral* orderedValue(ElemNode* index, const char* what);
};
