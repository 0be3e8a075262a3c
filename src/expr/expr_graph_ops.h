// Points where the expression nodes reach index areas, the equation
// expansion plan, super nodes and matrix records, whose classes live with
// other parts of the model graph. An entry that is needed while unset stops
// the run naming it, except where a neutral answer is noted.
#pragma once
#include "graph/elem_node.h"
#include "runtime/block.h"

class AreaCond;
class CPForStmt;
class ElemArc;
class ElemNameMap;
class ElemNode;
class ElemValue;
class ExprArc;
class ExprNode;
class IndexArea;
class PGExpr;
class PGExprName;
class SetNode;
struct SdpMatrixRef;

// One pass over the tuples of an index area. Each tuple is made current for
// the area's index elements before first or next answers it.
class ExprAreaWalk {
public:
    virtual ~ExprAreaWalk() = default;
    // False when there is no (further) tuple.
    virtual bool first(ElemValue& tuple) = 0;
    virtual bool next(ElemValue& tuple) = 0;
    // Number of tuples of the pass.
    virtual int size() = 0;
};

// The lists that collection passes fill: the named elements met, and those
// that conditions bind themselves.
struct ExprCollectLists {
    ElemRefList elems;
    ElemRefList bound;
};

// Unless noted, the entries start out bound to the real index areas and
// element arcs; tests may put stand-ins in their place.
struct ExprGraphOps {
    // ---- element arcs
    // The kind word of the named element behind the arc; -1 when none.
    // Unset (until declared expressions bind it): -1.
    int (*elemArcKindWord)(ElemArc* arc) = nullptr;

    // ---- index areas
    // An area over an index element (null: an area without index element).
    IndexArea* (*newArea)(ElemNode* index) = nullptr;
    // The direct-product index element of the named elements (latest
    // definitions) that an aggregate's index element depends on.
    ElemNode* (*productIndexElem)(ElemNode* index) = nullptr;
    // Adds the conditions in force (scoped ones and the module's global
    // ones) that refer to the area's index element.
    void (*addRelevantConds)(IndexArea* area) = nullptr;
    void (*addCond)(IndexArea* area, AreaCond* cond) = nullptr;
    AreaCond* (*areaCond)(IndexArea* area) = nullptr;
    // cursor 0: the iterator (odometer order); 1: the cursor (the visiting
    // order of the equivalent constant index area).
    ExprAreaWalk* (*newWalk)(IndexArea* area, int cursor) = nullptr;
    // The area's named element nodes, and those of its condition.
    void (*collectArea)(IndexArea* area, ExprCollectLists& lists) = nullptr;
    // The area's own named element nodes with their definition numbers.
    void (*areaIndexNodes)(IndexArea* area, ElemRefList& out) = nullptr;
    // The elements behind the domain arcs of the area's named elements.
    void (*areaDomainElems)(IndexArea* area, ElemRefList& out) = nullptr;
    // Non-zero when the area's index elements are already bound by the
    // given list; the offending elements go into a kind-2 report entry.
    int (*areaBoundTwice)(IndexArea* area, const ElemRefList& bound) = nullptr;
    // The answer of the area's condition to an element-match request.
    int (*condMatchElements)(AreaCond* cond, ElemRefList& bound) = nullptr;
    // The description of the area's expanded constant set.
    void (*describeArea)(IndexArea* area, int mode) = nullptr;
    // The interned area over a subscript.
    IndexArea* (*internAreaOver)(ElemArc* arc) = nullptr;
    // The name text of an element node ("<NONAME>" when it has none).
    const char* (*elemName)(ElemNode* element) = nullptr;

    // ---- equation expansion plan (unset until the plan exists)
    CPForStmt* (*planLeaf)(ExprArc* arc) = nullptr;
    CPForStmt* (*planSum)(CPForStmt* a, CPForStmt* b) = nullptr;
    CPForStmt* (*planProduct)(CPForStmt* a, CPForStmt* b) = nullptr;
    CPForStmt* (*planOverArea)(IndexArea* area, CPForStmt* body) = nullptr;
    // True when the fragment passes the plan's simplicity test.
    bool (*planIsSimple)(CPForStmt* plan) = nullptr;

    // ---- super nodes and the super-leaf table (unset until they exist)
    int (*leafCount)() = nullptr;
    void (*clearLeaves)() = nullptr;
    void (*clearLeafWord)() = nullptr;
    void (*recordLeaf)(ExprArc* arc, ElemNameMap* map, PGExprName* placeholder) = nullptr;
    ExprArc* (*leafArc)(int i) = nullptr;
    ElemNameMap* (*leafMap)(int i) = nullptr;
    ElemNameMap* (*newElemNameMap)() = nullptr;
    void (*releaseElemNameMap)(ElemNameMap* map) = nullptr;
    ExprNode* (*newSuperNode)(PGExpr* graph, int start, int end) = nullptr;
    void (*enSuperAll)(int start, int end) = nullptr;
    void (*setNoSimplify)(int on) = nullptr;

    // ---- semidefinite matrix records (unset until they exist)
    SdpMatrixRef* (*newMatrix)() = nullptr;
    void (*matrixSetDimension)(SdpMatrixRef* m, const ElemValue& e, PGExpr* g) = nullptr;
    // Fills the array with the matrix's elements and answers their count.
    int (*matrixBuild)(SdpMatrixRef* m, Block<PGExpr*>& out) = nullptr;
    // A matrix expression's row was defined: the matrix records its named
    // node and is registered with the current system. Unset: nothing.
    void (*internMatrix)(SdpMatrixRef* m, PGExpr* top) = nullptr;
};

void set_expr_graph_ops(const ExprGraphOps& ops);
// The entries bound to the real index areas (the state at start).
ExprGraphOps default_expr_graph_ops();
const ExprGraphOps& expr_graph_ops();
// An owner above this layer binds its entries with bind(ops) from a static
// initialiser; applied at once and by every default_expr_graph_ops.
void add_expr_graph_ops_binder(void (*bind)(ExprGraphOps& ops));
// Stops the run when an entry needed now is not registered.
[[noreturn]] void expr_graph_op_missing(const char* name);

#define EXPR_OP(name) \
    (expr_graph_ops().name ? expr_graph_ops().name : (expr_graph_op_missing(#name), expr_graph_ops().name))
