// The equations' bindings: the module services they start with, the
// module's equation seams, the equation arcs and the running plan's tuple.
#include <cstring>

#include "expr/ad.h"
#include "expr/equation_entity_node.h"
#include "expr/equation_name_node.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/cp_equation_area.h"
#include "graph/cp_plan.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "model/bound.h"
#include "model/expression.h"
#include "model/interning.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "model/wcsp_registration.h"
#include "runtime/msg.h"

namespace {

// Callers may pass a null system or a negative number here. The -1 that equation_row_function
// answers for a row without a function is rejected like one past the end of the table.
bool valid_function(System* m, int f) { return m && f >= 0 && f < m->funcTableCount; }
bool valid_bound_row(System* m, int b) { return m && b >= 0 && b < m->boundRowCount; }

// The function's text from the tape (tree part, then its quadratic, linear
// and constant parts) and its bound; answers the degree. Before the tape is
// set up only the function's name can be written.
int print_function(System* m, int f) {
    // Without a valid function or a tape nothing is written, not even the name, and the degree is
    // 0.
    if (!valid_function(m, f) || !m->ad) return 0;
    AD* ad = m->ad;
    int degree = 0;
    if (ad->DataIsSet && f < ad->nFunc) {
        // The tree part has to be printed first, because its result is handed on to
        // printFunctionParts, which writes the remaining parts and supplies the degree.
        const bool empty = ad->printNode(ad->rootIndex(f), true);
        degree = ad->printFunctionParts(f, empty);
    } else {
        const char* name = m->getFuncName(f);
        MsgStream << (name ? name : "");
    }
    // The bound follows in both branches, so a function that is not on the tape yet still shows
    // its limits after its name.
    if (const Bound* b = m->getFuncBound(f)) b->print(1);
    return degree;
}

// What bound row b says about its variable: the coefficient the row was
// divided by, the limits it gives (active marks of the expansion) and the
// variable's value and limits (its merged record once numbered, the row's
// own bound before).
void bound_row_facts(System* m, int b, EquationBoundRowFacts* out) {
    *out = EquationBoundRowFacts();
    // The output was reset just before, so an unknown row or one without a variable leaves the
    // default facts. Callers tell the cases apart by hasVariable.
    if (!valid_bound_row(m, b) || !m->boundRowVariables[b]) return;
    const PGVar* v = m->boundRowVariables[b];
    out->hasVariable = 1;
    // Every negative index is turned into -1, giving callers one value to test for a variable that
    // is not on the tape.
    out->engineIndex = v->adIndex() >= 0 ? v->adIndex() : -1;
    out->fixed = v->fixState != 0;
    out->coefficient = m->boundRowScales[b];
    // The marks array can be shorter than the row table. A row beyond its capacity has no marks
    // and reports 0 instead of reading past the end.
    out->flags = b < m->boundRowActive.capacity ? m->boundRowActive[b] : 0;
    out->value = v->getValue();
    const int r = v->sysIndex2;
    // The merged record counts only if its number is in range and a bound is stored there. With 3
    // records, a variable numbered 3 or -1 falls back to the row's own bound, and so does one
    // numbered 1 whose record is null.
    const Bound* limits = r >= 0 && r < m->variableRecordCount && m->variableBounds[r] ? m->variableBounds[r]
                                                                                      : m->boundRows[b];
    // Both sources can be null, in which case lower and upper keep their defaults.
    if (limits) {
        out->lower = limits->lower;
        out->upper = limits->upper;
    }
}

void print_bound_row(System* m, int b) {
    if (!valid_bound_row(m, b) || !m->boundRowVariables[b]) return;
    MsgStream << m->boundRowVariables[b]->getName();
    if (const Bound* bound = m->boundRows[b]) bound->print(1);
}

// None of these functions captures anything; each works only from its arguments. The const_casts
// are there because the node conversions are called on a non-const node, and a conversion that
// yields null selects the neutral answer for other node kinds.
void bind_equation_seams(ModelSeams& s) {
    s.equation_name = [](const EquationNode* eq) { return eq->getName(); };
    s.equation_row_count = [](const EquationNode* eq) { return eq->getNumRows(); };
    s.equation_row_function = [](const EquationNode* eq, int row) {
        auto* n = const_cast<EquationNode*>(eq)->asEquationNameNode();
        // A negative row state hides the row's function even though its number is still stored, so
        // callers see -1 for it as for a row that never had one.
        if (!n || !n->validRow(row) || !n->rowFunc[row] || n->rowState[row] < 0) return -1;
        return n->rowFuncNo[row];
    };
    s.equation_free_row = [](EquationNode* eq, int row, int restore, System* m) {
        if (EquationNameNode* n = eq->asEquationNameNode()) n->switchRow(row, m, restore != 0);
    };
    s.equation_has_new_definitions = [](const EquationNode* eq) {
        auto* n = const_cast<EquationNode*>(eq)->asEquationNameNode();
        return n ? n->hasNewDefinitions() : 0;
    };
    s.equation_function_source = [](const EquationNode* eq, int f, int* line, ElemValue* tuple) {
        auto* n = const_cast<EquationNode*>(eq)->asEquationNameNode();
        if (!n) return false;
        for (int r = 0; r < n->nRows; ++r) {
            // The first row carrying the number wins. Rows without a function are passed over
            // before their number is compared, and line and tuple are written only on success, so
            // callers must test the result before using them.
            if (!n->rowFunc[r] || n->rowFuncNo[r] != f) continue;
            *line = n->rowLine[r];
            *tuple = n->rowTuple(r);
            return true;
        }
        return false;
    };
    s.equation_describe = [](const EquationNode* eq) { const_cast<EquationNode*>(eq)->printNode(0); };
    s.equation_set_source = [](EquationNode* eq, int line, const char* file) {
        if (EquationEntityNode* b = eq->asEquationEntityNode()) {
            b->setLine(line);
            b->setFileName(file);
        }
    };
    // The body's operands matched against the named elements of its area
    // copy: the number of unmatched and ambiguous elements reported.
    s.equation_check_elements = [](EquationNode* eq, IndexArea* areaCopy) {
        if (!eq->asEquationEntityNode()) return 0;
        // Only the count is returned; the three spare lists take setdpc's other results and are
        // dropped. Without an area copy the names list stays empty.
        ElemRefList names, none1, none2, none3;
        if (areaCopy) areaCopy->collectElemNameNodesLatest(names);
        return eq->setdpc(names, none1, none2, none3);
    };
    s.equation_index_area = [](const EquationNode* eq) -> IndexArea* {
        EquationEntityNode* b = const_cast<EquationNode*>(eq)->asEquationEntityNode();
        return b ? b->indexArea() : nullptr;
    };
    s.equation_anonymous_name = [](const EquationNode* eq, int, char* buf, int size) {
        // The size test must precede the terminator, since a buffer of size 0 has no room even for
        // that. Nodes that are not entity nodes leave an empty string.
        if (size <= 0) return;
        buf[0] = '\0';
        if (EquationEntityNode* b = const_cast<EquationNode*>(eq)->asEquationEntityNode())
            b->sourcePosition(size, buf);
    };
    s.equation_name_node_new = [](const char* name, const char* description, IndexArea* area) -> EquationNode* {
        return new EquationNameNode(name, description, area);
    };
    s.equation_add_definition = [](EquationNode* named, EquationNode* body, IndexArea* areaCopy) {
        EquationNameNode* n = named->asEquationNameNode();
        if (!n) return;
        n->addDefinition(areaCopy, body);
        // The weights land in the name node's own fields, not in the definition just added, so all
        // definitions of one name share a single set.
        body->getWeights(n->weight, n->weightA, n->weightB);
    };
}

// The constructor of g_bind fills the tables during static initialization, so no explicit call is
// needed before main.
struct Bind {
    Bind() {
        bind_model_seams(bind_equation_seams);
        EquationArcOps& a = equation_arc_ops();
        a.print = [](EquationNode* eq, int mode) { eq->printNode(mode); };
        a.contNumFor = [](EquationNode* eq, ElemArc*) { return eq->getlastContNum(); };
        a.checkIndex = [](EquationNode* eq, ElemArc* index) -> void* { return eq->checkIndex(index); };
        // The arc's form of setdpc carries three lists while the node's takes four; the fourth is
        // local and its contents are discarded.
        a.setdpc = [](EquationNode* eq, ElemArc*, ElemRefList& x, ElemRefList& y, ElemRefList& z) {
            ElemRefList none;
            return eq->setdpc(x, y, z, none);
        };
        a.enSuperOperands = [](EquationNode* eq, int) { eq->enSuperOperands(); };
        ExpressionSeams& x = expression_seams();
        x.comparison = [](ExprNode* l, ElemNode* li, ExprNode* r, ElemNode* ri, int sense) -> EquationNode* {
            return new EquationEntityNode(sense, l, li, r, ri);
        };
        x.objective = [](ExprNode* e, ElemNode* index, const char* name, int kind) -> EquationNode* {
            return create_equation_for_expr(kind, e, index, name);
        };
        x.objective_source = [](EquationNode* eq, int line, const char* file, double target) {
            EquationNameNode* n = eq->asEquationNameNode();
            if (!n) return;
            // Source position goes to the body of the first definition only, and only if its arc
            // has an entity node as target. The target value is stored on the name node in any
            // case.
            if (n->nDefs > 0 && n->defs[0]->arc->target)
                if (EquationEntityNode* body = n->defs[0]->arc->target->asEquationEntityNode()) {
                    body->setLine(line);
                    body->setFileName(file);
                }
            n->target = target;
        };
        CPPlanHooks& h = cp_plan_hooks();
        // The two hooks work as a pair: withdrawElement takes no argument and drops whatever tuple
        // publishElement put in place.
        h.publishElement = [](const ElemValue& tuple) { hold_context_tuple(tuple); };
        h.withdrawElement = [] { drop_context_tuple(); };
    }
} g_bind;

}  // namespace

// The table is built afresh and returned by value; installing it is left to the caller. Entries
// whose System parameter is unnamed ignore the system passed in and go through free functions
// instead.
EquationSystemOps default_equation_system_ops() {
    EquationSystemOps o;
    o.markLastFunction = [](System*) { mark_last_function(); };
    o.wcspSetWeight = wcsp_set_weight;
    o.wcspAddTarget = wcsp_add_target;
    o.expandEquation = [](System* m, int kind, int n, PGExprName** exprs, CPResult** tables, const int* senses,
                          char** names) {
        if (m) m->expandEquation(kind, n, exprs, tables, senses, names);
    };
    o.enterPolynomialRows = [](System* m, const char* name, double c1, CPResult* t1, double c2, CPResult* t2, int i1,
                               int i2, int n, int kind, CPResult* lower, CPResult* upper, IndexArea* area) {
        if (m) m->enterPolynomialRows(name, c1, t1, c2, t2, i1, i2, n, kind, lower, upper, area);
    };
    // The row's value at the engine's current point (brought up to date
    // once after the values changed, not per row).
    o.functionValue = [](System* m, int f) {
        if (!valid_function(m, f) || !m->ad) return 0.0;
        // The tape holds only what is neither linear, quadratic nor constant:
        // the row's value is the whole function.
        m->updateFuncValues();
        // The update has to come before these reads. For sqrt(x) + x*y + 2*x at x = 4, y = 3 the
        // tape gives 2, the quadratic part 12 and the linear part 8, so the row's value is 22.
        return m->getFuncVal(f) + m->evalQuadraticPart(f) + m->evalLinearPart(f);
    };
    // An unknown function is reported as free, so it appears to impose no limit.
    o.functionKind = [](System* m, int f) { return valid_function(m, f) ? m->getFuncKind(f) : kBoundFree; };
    o.freeFunction = [](System* m, int f) {
        if (valid_function(m, f)) m->freeFunction(f);
    };
    o.restoreFunction = [](System* m, int f) {
        if (valid_function(m, f)) m->restoreFunction(f);
    };
    o.functionLimits = [](System* m, int f, double* lower, double* upper) {
        const ModelSeams& s = model_seams();
        // For an unknown function, or while the bound_limits service is not bound, lower and upper
        // are left untouched, so callers should set them beforehand.
        if (valid_function(m, f) && s.bound_limits) s.bound_limits(m->getFuncBound(f), lower, upper);
    };
    o.freeBoundRow = [](System* m, int b, int restore) {
        // The flag is inverted on the way: restore = 0 passes 1 and sets the row aside, any other
        // value passes 0 and brings it back.
        if (m) m->setBoundRowAside(b, restore ? 0 : 1);
    };
    // Without a system there is no renumbering, and k comes back unchanged.
    o.solverNumber = [](System* m, int k) { return m ? m->solverNumberOf(k) : k; };
    o.printFunction = print_function;
    o.boundRowFacts = bound_row_facts;
    o.printBoundRow = print_bound_row;
    o.nonEmptyOrdinal = [](System* m, const EquationNameNode* eq) {
        const int order = m ? m->findEquationOrder(eq) : -1;
        return order >= 0 ? order : -1;
    };
    o.internArea = [](System*, IndexArea* area) { return intern_index_area(area); };
    o.intersectBounds = [](System* m) {
        if (m) m->intersectBounds();
    };
    o.addEquation = [](System*, EquationNameNode* eq) { push_system_equation(eq); };
    o.pushPending = [](EquationEntityNode* body) { entry_to_eeqs(body); };
    o.removePending = [](EquationEntityNode* body) { remove_from_eeqs(body); };
    return o;
}
