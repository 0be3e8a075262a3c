// CPEquationIndexArea: the tuples of an equation's index area, materialised
// once in iteration order, so that the row of a tuple is its position.
// EquationArc: the arc to an equation operand, forwarding to the equation.
#pragma once
#include "graph/arc.h"
#include "graph/elem_node.h"
#include "runtime/pooled.h"

class ConstSetNodeGeneral;
class EquationNode;
class IndexArea;

class CPEquationIndexArea {
    TALVIK_POOLED_CLASS(CPEquationIndexArea)
public:
    // A null area is an internal impossibility and stops the run.
    explicit CPEquationIndexArea(IndexArea* area);
    // Frees the tuple set and its index; the tuple nodes stay (rows entered
    // during the expansion share them).
    ~CPEquationIndexArea();
    CPEquationIndexArea(const CPEquationIndexArea&) = delete;
    CPEquationIndexArea& operator=(const CPEquationIndexArea&) = delete;

    IndexArea* getArea() const { return area_; }
    // The number of tuples; 1 when the area gave none.
    int rowCount() const;
    // The row of the tuple currently set on the area's index element
    // (-1 when it is not one of the area's tuples; 0 without tuples).
    int currentRow() const;
    // True when the node is one of the named elements of the area's index.
    bool usesIndexElem(const ElemNode* node) const;
    // True when currentRow answers k at the k-th step of every walk of the
    // area: the tuples are pairwise distinct and the area has its index
    // element (then the row of a walk's step is its count).
    bool rowsFollowWalk() const;

    ConstSetNodeGeneral* tuples() const { return tuples_; }

private:
    IndexArea* area_ = nullptr;
    ConstSetNodeGeneral* tuples_ = nullptr;
    ElemRefList indexElems_;
};

// What an equation arc asks of its target equation; the declared equations
// bind these. Unset entries: print writes nothing, the definition number is
// 0, the definition word null, and the forwarders do nothing.
struct EquationArcOps {
    void (*print)(EquationNode* eq, int mode) = nullptr;
    int (*contNumFor)(EquationNode* eq, ElemArc* index) = nullptr;
    void* (*checkIndex)(EquationNode* eq, ElemArc* index) = nullptr;
    int (*setdpc)(EquationNode* eq, ElemArc* index, ElemRefList& a, ElemRefList& b, ElemRefList& c) = nullptr;
    void (*enSuperOperands)(EquationNode* eq, int cn) = nullptr;
};
EquationArcOps& equation_arc_ops();

class EquationArc : public Arc {
    TALVIK_POOLED_CLASS(EquationArc)
public:
    // Definition 0, no index element.
    explicit EquationArc(EquationNode* target);
    // The definition number the target gives for the index element.
    EquationArc(EquationNode* target, ElemNode* index);
    ~EquationArc() override = default;

    // Forwards to the target.
    void print(int mode) const override;
    int setdpc(ElemRefList& a, ElemRefList& b, ElemRefList& c);
    void enSuperOperands();

    EquationNode* target = nullptr;
};
