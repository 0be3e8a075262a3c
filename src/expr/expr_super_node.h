// ExprSuperNode: stands in the model graph where an operand turned into a
// mold stood, and fills the mold's leaves from the current tuple at each
// evaluation. ElemNameMap: substitutions of actual element arcs for the
// formal index elements of a declared expression. Also the super-leaf table
// that symbolic evaluation fills and the memo of symbolic evaluations.
#pragma once
#include "expr/expr_node.h"
#include "expr/pg.h"
#include "graph/elem_value.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class ElemArc;
class ElemNameNode;
class IndexArea;
class PGExprMold;

class ElemNameMap {
    TALVIK_POOLED_CLASS(ElemNameMap)
public:
    ElemNameMap() = default;
    ElemNameMap(const ElemNameMap& other);
    ElemNameMap& operator=(const ElemNameMap&) = delete;
    ~ElemNameMap() = default;

    // Appends the step unless the arc already targets the node.
    void addStep(ElemArc* from, ElemNameNode* to);
    // Maps a reference's index element onto a definition's formal area;
    // false (nothing added) when the mapping cannot be made.
    bool addIndexMapping(ElemArc* actual, IndexArea* formalArea);
    // Both non-null with the same steps.
    static bool equals(const ElemNameMap* a, const ElemNameMap* b);
    // Gives the formal elements the actual values; restore takes them back.
    void apply();
    void restore();
    void print() const;

    int nStep = 0;
    Block<ElemArc*> from;
    Block<ElemNameNode*> to;
    Block<ElemValue> saved;
    Block<ConstSetNode*> savedSet;  // the value tags: set and position
    Block<int> savedPos;
};

class ExprSuperNode : public ExprNode {
    TALVIK_POOLED_CLASS(ExprSuperNode)
public:
    // From the pattern and the super-leaf table's records first .. last - 1.
    ExprSuperNode(PGExpr* pattern, int first, int last);
    ExprSuperNode(const ExprSuperNode&) = delete;
    ExprSuperNode& operator=(const ExprSuperNode&) = delete;
    ~ExprSuperNode() override;

    PGExpr* eval(ElemNode* subscript, int cn, int mode, IndexArea* check) override;
    double evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int a, int b) override;
    bool containsAreaOperation(int cn) override;
    bool hasLinearComponents() override;
    void evalLinearComponents(ElemNode* subscript, int& count, ArgBlock& terms) override;
    bool isConstant() override;
    int getDegree(int, ElemArc*) override { return -1; }
    void print(int mode, int cn) override;

    // The leaves' arguments for the current tuple.
    void evalLeaves(int mode, Block<Arg*>& args);

    int nArc = 0;
    Block<ExprArc*> arcs;
    int nGroup = 0;
    Block<ElemNameMap*> groupMap;
    Block<int> groupStart;
    PGExprMold* mold = nullptr;
    Block<int> leafKind;
};

// The super-leaf table.
int super_leaf_count();
void clear_super_leaves();
void record_super_leaf(ExprArc* arc, ElemNameMap* map, PGExprName* leaf);
ExprArc* super_leaf_arc(int i);
ElemNameMap* super_leaf_map(int i);
PGExprName* super_leaf_name(int i);
// enSuper on the targets of the records first .. last - 1.
void en_super_all(int first, int last);

// The memo of symbolic evaluations of declared expressions, by (node,
// definition) and the index area (null: none).
PGExpr* findSymbolicEval(const void* key1, int key2, IndexArea* area);
void addSymbolicEval(const void* key1, int key2, PGExpr* result, IndexArea* area);
void clearSymbolicEvals();

// Binds the expression nodes' super-node services to these.
void bind_super_node_ops(ExprGraphOps& ops);
