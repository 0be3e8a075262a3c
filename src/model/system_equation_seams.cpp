// The module's expansion meets the equations: the expansion prepares each
// new equation and calls its expand operation, and every row entered is
// recorded in the equation being expanded, with its definition number and
// tuple.
#include "expr/equation_name_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "model/interning.h"
#include "model/system_seams.h"

namespace {

// Before its first expansion an equation brings its index definitions up
// to date: an area whose sets or elements took newer definitions since it
// was made is replaced by a fresh copy (the declared area interned again).
void prepare_equation(EquationNode* eq) {
    EquationNameNode* n = eq ? eq->asEquationNameNode() : nullptr;
    if (!n) return;
    IndexArea* oldDeclared = n->declaredArea;
    if (oldDeclared && !oldDeclared->isUpToDate()) n->declaredArea = intern_index_area(oldDeclared->clone());
    for (int d = 0; d < n->nDefs; ++d) {
        EquationDefRecord* r = n->defs[d];
        if (!r) continue;
        if (r->area && !r->area->isUpToDate()) r->area = r->area->clone();
        if (r->declaredArea == oldDeclared) r->declaredArea = n->declaredArea;
    }
}

bool expanding() { return equation_context().equationNo >= 0 && equation_context().current; }

void bind_expansion_seams(ModelSeams& s) {
    s.equation_prepare = prepare_equation;
    s.equation_expand = [](EquationNode* eq, int total, int ordinal) { eq->expand(total, ordinal, nullptr); };
    s.equation_entry_row = [](PGExpr* node, int boundRow, const char* rowName, int funcNo, const ElemValue* tuple) {
        EquationExpansionContext& c = equation_context();
        if (!c.current) return;
        // A function row starts active (state 0) whatever bound index came along.
        c.current->entryRow(node, node ? 0 : boundRow, rowName, funcNo, c.defNo, tuple ? tuple : c.tuple);
    };
    s.constraint_weight = [] { return expanding() ? equation_context().weight : -1.0; };
    s.constraint_name = [] { return expanding() ? equation_context().name : nullptr; };
    s.constraint_indexed = [] {
        IndexArea* a = expanding() ? equation_context().area : nullptr;
        return a && a->getDim() > 0 ? 1 : 0;
    };
    s.constraint_index_value = []() -> const ElemValue* { return expanding() ? equation_context().tuple : nullptr; };
}

[[maybe_unused]] const int g_expansion_seams_bound = (bind_model_seams(bind_expansion_seams), 0);

}  // namespace
