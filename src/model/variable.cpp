/*
 * Works out which program-graph variables a handle covers, makes them exist by evaluating the
 * declared node at each index tuple, and then fixes them or loads values into them. Fixing and
 * loading share one collecting step, so both create what is missing. For integer variables, four
 * bound parameters are kept in an info record; at each solve they are evaluated tuple by tuple and
 * handed to the declared node. Other code reaches these operations through tables of function
 * pointers filled during static initialization. The fix-override marks are state shared by all
 * handles of a node.
 */
#include "model/variable.h"

#include <memory>
#include <unordered_map>

#include "expr/expr_name_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "io/show_data_record.h"
#include "model/argument.h"
#include "model/output_entry.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"

// A function-local static is built on the first call, so the table can be filled during static
// initialization whatever order the source files are initialized in.
VariableSeams& variable_seams() {
    static VariableSeams s;
    return s;
}

namespace {

// Keyed by node address, with absence meaning 0. An address may be used again after its pool is
// gone, so a mark that outlived the run could attach to an unrelated node.
std::unordered_map<const ExprNode*, int>& fix_overrides() {
    static std::unordered_map<const ExprNode*, int> m;
    return m;
}

// The nodes of a run die with its pools; so do their marks.
void clear_fix_overrides() { fix_overrides().clear(); }

// Every tuple of the area, in cursor order.
template <class F>
void walk_area(IndexArea* area, F&& visit) {
    // The size is read once, before the walk, so visit should not change the area. The same v is
    // overwritten at each step; a visitor that keeps a tuple must copy it.
    IndexAreaCursor c(area);
    const int n = c.size();
    ElemValue v;
    for (int i = 0; i < n; ++i) {
        if (i == 0)
            c.first(v);
        else
            c.next(v);
        // A tuple without dimensions marks the end, even when fewer than n tuples have come.
        if (v.nDim == 0) break;
        visit(v);
    }
}

// Evaluates the variable at the tuple, which makes its PGVar exist.
void touch(ExprNode* node, ElemNode* subscript, int cn) {
    auto* arc = new ExprArc(node, subscript);  // lives in the arc pool
    // With cn at -1 the arc keeps the definition it was built with; collect relies on this.
    if (cn >= 0) arc->cn = cn;
    PGExpr* g = arc->eval(1);
    // The reference is held across getValue and given back afterwards; the value itself is not
    // needed, only the effect of computing it.
    g->incRef_count();
    (void)g->getValue();
    g->decRef_count();
}

}  // namespace

void set_fix_override(ExprNode* node, int on) {
    // Bound before the first mark is stored, so that no mark can exist without the clearing hook
    // in place. Binding it again on later calls sets the same function.
    talvik_bind_pooled_holder_clear(clear_fix_overrides);
    if (on)
        fix_overrides()[node] = on;
    else
        fix_overrides().erase(node);
}

int fix_override(ExprNode* node) {
    auto it = fix_overrides().find(node);
    return it == fix_overrides().end() ? 0 : it->second;
}

// ---------------------------------------------------------------- Variable

Variable::Variable() : Expression(kExprVariable) {}

Variable::Variable(const Variable& v, const Element& e) : Expression(v, e.node) {}

Variable::Variable(int kind, const ArgumentList& args) : Expression(kind, args) {}

Variable::Variable(const ArgumentList& args) : Expression(kExprVariable, args) {
    if (expression_seams().report_assignment) expression_seams().report_assignment(*this, args, "Variable");
}

// Uses the area of definition cn and evaluates once per tuple of it. Without an area the variable
// is evaluated a single time with no subscript, as for a scalar.
void Variable::materialise(int cn) {
    IndexArea* area = node->getIndexArea(cn);
    // Definition 0 holds over the whole declaration.
    if (!area && cn == 0)
        if (ExprNameNode* decl = node->asExprNameNode()) area = decl->getDeclaredArea();
    if (!area) {
        touch(node, nullptr, cn);
        return;
    }
    walk_area(area, [&](const ElemValue& v) { touch(node, new ConstElemNodeGeneral(v), cn); });
}

// Fills out from position 0 and returns the count; only the first n entries are meaningful. There
// are four cases: a constant tuple, an index or declared area narrowed by the selection, the whole
// declared area, and a scalar. The selection plays no part in the first and last.
int Variable::collect(Block<PGVar*>& out, AreaCond* selection) {
    ExprNameNode* decl = node->asExprNameNode();
    if (!decl) return 0;
    int n = 0;
    auto add = [&](PGVar* v) {
        if (!v) return;
        out.grow(n + 1);
        out[n++] = v;
    };
    // Looks in entry table 0 only. A scalar sits at position 0; an indexed tuple takes its
    // position from the key set, and -1 or a position past the capacity counts as not found.
    auto find = [&](const ElemValue& tuple) -> PGVar* {
        ExprEntryTable* t = decl->varEntries.table(0);
        if (!t) return nullptr;
        int p = 0;
        if (tuple.nDim > 0) {
            const ConstSetNodeGeneral* keys = t->set;
            p = keys ? keys->getElemPos(tuple) : -1;
        }
        return p >= 0 && p < t->cells.capacity ? static_cast<PGVar*>(t->cells[p]) : nullptr;
    };
    // The variable of the tuple; evaluated first when it does not exist yet.
    auto at = [&](const ElemValue& tuple) -> PGVar* {
        if (PGVar* v = find(tuple)) return v;
        // Evaluation enters the variable in the table, so the second look-up can succeed; if it
        // still finds nothing, add drops the null.
        touch(node, tuple.nDim > 0 ? new ConstElemNodeGeneral(tuple) : nullptr, -1);
        return find(tuple);
    };
    ElemRefList names;
    if (index) index->collectElemNameNodes(-1, names);
    IndexArea* declared = decl->getDeclaredArea();
    // No element names in the index means there is nothing to iterate over, so its value is
    // already the tuple.
    if (index && names.count == 0) {
        add(at(index->getElemValue()));  // a constant tuple
    } else if (index || (selection && declared)) {
        IndexArea area = index ? IndexArea(index) : IndexArea(*declared);
        // The condition goes on the local area object, built for this call from the index or the
        // declared area.
        if (selection) area.addCond(selection);
        walk_area(&area, [&](const ElemValue& v) { add(at(v)); });
    } else if (declared) {
        walk_area(declared, [&](const ElemValue& v) { add(at(v)); });
    } else {
        add(at(ElemValue()));
    }
    return n;
}

void Variable::fix(int flag, System* m, AreaCond* selection) {
    Block<PGVar*> vars;
    const int n = collect(vars, selection);
    // All values are checked before the first fixState is written, so a value out of bounds ends
    // the run with no variable of this call fixed. Without a module, or when unfixing, there is no
    // check.
    if (flag && m) {
        for (int i = 0; i < n; ++i) {
            if (m->valueWithinBounds(vars[i])) continue;
            if (message2(1, node->getName())) MsgStream << "TvVariable::Fix routine\n";
            fatal_exit();
        }
    }
    if (!node->asExprNameNode()) return;
    const int override = fix_override(node);
    for (int i = 0; i < n; ++i) {
        // A marked node ignores flag: with the mark set, fix(0) still leaves fixState at 1 and
        // also sets fixedAsConstant. Unmarked, fix(0) gives fixState 0.
        if (override) {
            vars[i]->fixState = 1;
            vars[i]->fixedAsConstant = 1;
        } else {
            vars[i]->fixState = flag;
        }
    }
}

void Variable::loadValue(double value) {
    Block<PGVar*> vars;
    const int n = collect(vars);
    for (int i = 0; i < n; ++i) vars[i]->setValue(value);
}

// ---------------------------------------------------------------- IntegerInfo

IntegerInfo::~IntegerInfo() {
    // The record owns its index copy and the four parameters, but not node. Deleting the entries
    // left null is harmless.
    delete index;
    for (Parameter* p : params) delete p;
}

void IntegerInfo::apply(System* m) {
    if (variable_seams().integer_info_apply) variable_seams().integer_info_apply(this, m);
}

// ---------------------------------------------------------------- IntegerVariable

IntegerVariable::IntegerVariable(const ArgumentList& args) : Variable(kExprIntegerVariable, args) {
    const IndexPair pair = args.getIndexPair();
    const bool indexed = args.find(keywords().index) >= 0;
    if (indexed) {
        for (BoundParameter& b : bounds) b.parameter.node = Parameter("**", args.getIndex()).node;
    }
    IntegerInfo* info = declaredInfo;
    // The record gets its own Parameter objects, because it deletes them itself and may be read at
    // solves after this handle is gone.
    for (int k = 0; k < 4 && info; ++k) info->params[k] = new Parameter(bounds[k].parameter);
    if (info && indexed && pair.node) {
        info->index = new Element(pair.node);
        info->index->domain = pair.domain;
    }
    static const int defaults[4] = {0, -1, -1, 0};
    if (!indexed || !pair.node) {
        for (int k = 0; k < 4; ++k) bounds[k].parameter = Parameter(defaults[k]);
        return;
    }
    Element e(pair.node);
    e.domain = pair.domain;
    // Shares the bound nodes of this variable but subscripts them with e, so the defaults are
    // assigned over the whole index. For every tuple the four numbers start as 0, -1, -1, 0.
    IntegerVariable restricted(*this, e);
    for (int k = 0; k < 4; ++k) restricted.bounds[k].parameter = Parameter(defaults[k]);
}

IntegerVariable::IntegerVariable(const IntegerVariable& v, const Element& e) : Variable(v, e) {
    for (int k = 0; k < 4; ++k) {
        bounds[k].parameter.node = v.bounds[k].parameter.node;
        bounds[k].parameter.index = e.node;
        bounds[k].indexed = 1;
        bounds[k].element = e;
    }
}

IntegerVariable::IntegerVariable(const IntegerVariable& v) : Variable(v) {}

// ---------------------------------------------------------------- bindings

namespace {

void bind_variable_seams(ModelSeams& s) {
    s.variable_copy = [](const Variable* v) { return new Variable(*v); };
    s.variable_delete = [](Variable* v) { delete v; };
    // Without an element the copy covers the whole variable; with one, only that part. Bounds are
    // checked against the system current at the time of the call.
    s.fix_variable = [](Variable* v, ElemNode* e) {
        Variable target = e ? Variable(*v, Element(e)) : *v;
        target.fix(1, current_system());
    };
    s.variable_load_value = [](Variable* v, double value) { v->loadValue(value); };
    // The object pointer must be an IntegerInfo, since the cast is unchecked; the same holds for
    // the delete below.
    s.per_solve_enter = [](void* object, System* m) { static_cast<IntegerInfo*>(object)->apply(m); };
    s.per_solve_delete = [](void* object) { delete static_cast<IntegerInfo*>(object); };
}

// The value of a bound parameter at one index tuple (none: scalar).
double bound_parameter_value(const Parameter* p, const ElemValue* tuple) {
    ElemNode* subscript = tuple && tuple->nDim > 0 ? new ConstElemNodeGeneral(*tuple) : nullptr;
    auto* arc = new ExprArc(p->node, subscript);  // lives in the arc pool
    return arc->evalAsDouble(0, 0);
}

// The four bound parameters' values, one row per tuple of the index element
// in the order the declared node walks it, go to the declared node, which
// enters one discrete-variable entry per program-graph variable.
void apply_integer_info(IntegerInfo* info, System*) {
    // Nothing is entered unless the node and all four parameters are present.
    if (!info->node) return;
    for (const Parameter* p : info->params)
        if (!p || !p->node) return;
    ElemNode* index = info->index ? info->index->node : nullptr;
    int rows = 1;
    std::unique_ptr<IndexArea> area;
    if (index) {
        area.reset(new IndexArea(index));
        // A first walk only counts, because the records need their row count when built. An index
        // with 3 tuples gives four records of 3 rows, one value in each row; an empty one gives 0
        // rows.
        IndexAreaIterator it(area.get());
        ElemValue v;
        rows = 0;
        for (it.first(v); v.nDim > 0; it.next(v)) ++rows;
    }
    std::unique_ptr<ShowDataRecord> records[4];
    for (auto& r : records) r.reset(new ShowDataRecord(rows, 0, "**"));
    auto fill = [&](int row, const ElemValue* tuple) {
        for (int k = 0; k < 4; ++k) {
            records[k]->setRowLength(row, 1);
            records[k]->setValueCell(row, Value(bound_parameter_value(info->params[k], tuple)));
        }
    };
    if (area) {
        IndexAreaIterator it(area.get());
        ElemValue v;
        int row = 0;
        // Must walk the same area in the same order as the count, since row number is all that
        // ties a value to its tuple.
        for (it.first(v); v.nDim > 0 && row < rows; it.next(v), ++row) fill(row, &v);
    } else {
        fill(0, nullptr);
    }
    // The declared node takes the records.
    info->node->addBoundRecords(records[0].release(), records[1].release(), records[2].release(), records[3].release(),
                                info->kind, info->until, index);
}

void bind_parameter_keyword_seams() {
    KeywordSeams& k = keyword_seams();
    k.parameter_of = [](const Expression& e) { return new Parameter(e); };
    k.parameter_delete = [](Parameter* p) { delete p; };
}

void bind_output_entry_seams() {
    OutputEntrySeams& o = output_entry_seams();
    o.expression_definition = [](const Expression* e) {
        // Only a name node has definitions to number; a missing node or another kind yields -1.
        ExprNameNode* d = e->node ? e->node->asExprNameNode() : nullptr;
        return d ? d->getlastContNum() : -1;
    };
    o.expression_delete = [](Expression* e) { delete e; };
    o.variable_delete = [](Variable* v) { delete v; };
    o.constraint_delete = [](Constraint* c) { delete c; };
}

// The comma expression runs the bindings for their effect while this file's statics are
// initialized; the stored 0 has no use.
[[maybe_unused]] const int g_variable_seams_bound =
    (bind_model_seams(bind_variable_seams), bind_parameter_keyword_seams(), bind_output_entry_seams(),
     variable_seams().integer_info_apply = apply_integer_info, 0);

}  // namespace
