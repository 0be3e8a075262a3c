/*
 * Evaluates named expressions such as parameters and variables into graph nodes or numbers, and
 * answers the planner's questions about them. name_eval hands out a PGExprName for a tuple and
 * queues a row for its definition; closing the thread of rows finds and evaluates that definition,
 * which can queue further rows. Variables are registered on the way and replace their start values
 * as definitions when the outermost thread closes. Queue, thread stack and registry are one global
 * state, so opens and closes must pair. Separate value tables, made by updateValue, serve
 * name_evaluate and bypass the queue.
 */
#include "expr/expr_name_eval.h"

#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <unordered_map>

#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "expr/ef_aggregate.h"
#include "expr/elem_report.h"
#include "expr/expr_graph_ops.h"
#include "expr/expr_super_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/cp_plan.h"
#include "graph/elem_arc.h"
#include "graph/elem_names.h"
#include "graph/eval_row_buffer.h"
#include "graph/index_area.h"
#include "graph/index_area_seams.h"
#include "model/system_seams.h"
#include "runtime/math_error.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/pool_registry.h"
#include "runtime/reset_hooks.h"
#include "runtime/value.h"

namespace {

void* make_row_buffer(const char* name, int valuesPerChunk) { return new EvalRowBuffer(name, valuesPerChunk); }
void destroy_row_buffer(void* p) { delete static_cast<EvalRowBuffer*>(p); }

// The queue of evaluation rows: per row the node, the check area, the
// definition number, the position and set hints and the target; the tuples
// live in the "ExprEvalRow" buffer.
struct ExprRows {
    int rowCount = 0;
    int depth = 0;
    // Entry d holds the row count at the moment thread d + 1 was opened: closing that thread
    // evaluates the rows from there on and cuts the queue back to it.
    Block<int> stack;
    Block<ExprNameNode*> nodes;
    Block<IndexArea*> checks;
    Block<int> cns;
    Block<int> positions;
    Block<ConstSetNode*> sets;
    Block<PGExprName*> targets;
    // The variable registry of the outermost thread.
    int nRegistered = 0;
    Block<PGExprName*> regNames;
    Block<int> regDefs;
    Block<PGVar*> regVars;
    // Set while closeEvalRowThread gives a variable its start value; messages and math errors
    // raised meanwhile read it.
    PGVar* updating = nullptr;
    // The definition number each variable's start value came from.
    std::unordered_map<PGVar*, int> startDef;
};
ExprRows g_rows;

EvalRowBuffer* row_buffer() {
    auto* b = static_cast<EvalRowBuffer*>(talvik_row_store(RowStore::ExprEvalRow));
    if (!b) {
        talvik_create_row_store(RowStore::ExprEvalRow, 1);
        b = static_cast<EvalRowBuffer*>(talvik_row_store(RowStore::ExprEvalRow));
    }
    if (!b) {
        MsgStream << "ExprNameNode::EvalRow Impossible. the row store ExprEvalRow does not exist.\n";
        fatal_exit();
    }
    return b;
}

void reset_rows() {
    g_rows.rowCount = 0;
    g_rows.depth = 0;
}

// A new module starts with no evaluation row and no open thread.
void bind_module_reset(ModelSeams& s) { s.reset_evaluation_thread = reset_rows; }
[[maybe_unused]] const int g_module_reset_bound = (bind_model_seams(bind_module_reset), 0);

// Messages and math errors raised while a variable takes its start value
// name that variable in their context line.
bool take_updating_name(const char** text) {
    // The argument 1 clears the variable as it is read, so one message names it and the next does
    // not; refreshing_initial_value passes 0 and leaves it in place.
    PGVar* v = ExprNameEval::getUpdatingNode(1);
    if (!v) return false;
    *text = v->getName();
    return true;
}
bool refreshing_initial_value() { return ExprNameEval::getUpdatingNode(0) != nullptr; }
int bind_updating_sources() {
    ErrorContextSources context = error_context_sources();
    context.take_initial_value_name = take_updating_name;
    set_error_context_sources(context);
    MathErrorSources math = math_error_sources();
    math.refreshing_initial_value = refreshing_initial_value;
    set_math_error_sources(math);
    return 0;
}
[[maybe_unused]] const int g_updating_sources_bound = bind_updating_sources();

void open_thread() { ExprNameEval::openEvalRowThread(); }
void close_thread() { ExprNameEval::closeEvalRowThread(); }

void bind_threads() {
    register_fatal_reset_hook(reset_rows);
    index_area_seams().open_expr_eval_thread = open_thread;
    index_area_seams().close_expr_eval_thread = close_thread;
}

// Appends one row to parallel arrays that share the index k. The arrays can grow while a row is
// being evaluated, since that evaluation may enter rows, so eval_row takes what it needs from its
// row before it evaluates the definition.
void enter_row(ExprNameNode* node, int cn, ElemNode* subscript, const ElemValue& tuple, PGExprName* named,
               IndexArea* check) {
    ExprRows& r = g_rows;
    const int k = r.rowCount;
    row_buffer()->putRow(k, tuple);
    const int n = k + 1;
    r.nodes.grow(n);
    r.checks.grow(n);
    r.cns.grow(n);
    r.positions.grow(n);
    r.sets.grow(n);
    r.targets.grow(n);
    r.nodes[k] = node;
    r.checks[k] = check;
    r.cns[k] = cn;
    r.positions[k] = subscript ? subscript->getValuePosition() : 0;
    r.sets[k] = subscript ? subscript->getValueSet() : nullptr;
    r.targets[k] = named;
    r.rowCount = n;
}

// Repeats an earlier row at the end of the queue, where it belongs to the innermost thread and is
// evaluated when that one closes. The original stays in place; when its own thread closes,
// eval_row finds the name defined and passes over it.
void copy_row(int from) {
    ExprRows& r = g_rows;
    ElemValue tuple;
    row_buffer()->getRow(tuple, from);
    const int k = r.rowCount;
    row_buffer()->putRow(k, tuple);
    const int n = k + 1;
    r.nodes.grow(n);
    r.checks.grow(n);
    r.cns.grow(n);
    r.positions.grow(n);
    r.sets.grow(n);
    r.targets.grow(n);
    r.nodes[k] = r.nodes[from];
    r.checks[k] = r.checks[from];
    r.cns[k] = r.cns[from];
    r.positions[k] = r.positions[from];
    r.sets[k] = r.sets[from];
    r.targets[k] = r.targets[from];
    r.rowCount = n;
}

void register_variable(PGExprName* named, int defNo, PGVar* v) {
    ExprRows& r = g_rows;
    const int n = r.nRegistered + 1;
    r.regNames.grow(n);
    r.regDefs.grow(n);
    r.regVars.grow(n);
    r.regNames[n - 1] = named;
    r.regDefs[n - 1] = defNo;
    r.regVars[n - 1] = v;
    r.nRegistered = n;
}

std::string tuple_name(const char* name, const ElemValue& tuple) {
    char buf[1025];
    format_element_tuple(name, 0, tuple, sizeof buf, buf);
    return buf;
}

// The cell of a tuple in an entry table; the table's set is made or
// extended as needed. -1 for the empty tuple's cell 0 is never returned.
int entry_cell(ExprEntryTable* t, ElemNode* subscript, const ElemValue& tuple, ConstSetNode* shared) {
    if (tuple.nDim == 0) {
        t->cells.grow(1);
        return 0;
    }
    // A shared set gives the tuples of the area their cell numbers up front. It is borrowed, not
    // owned, and must not be extended through this table.
    if (!t->set && shared) {
        t->set = ConstSetNode::asGeneral(shared);
        t->ownsSet = 0;
        const int n = t->set->getnElem();
        t->cells.resize(0);
        t->cells.resize(n > 0 ? n : 1);
    }
    if (!t->set) {
        t->set = new ConstSetNodeGeneral();
        t->ownsSet = 1;
    }
    int pos = -1;
    if (subscript && subscript->getValueSet() == t->set) pos = subscript->getValuePosition();
    if (pos < 0 || pos >= t->set->getnElem()) pos = t->set->getElemPos(tuple);
    if (pos >= 0) return pos;
    // The borrowed set must stay as it is, so a new tuple moves the table to a set of its own.
    // With shared tuples a, b, c and cells made for a and c, the new set holds a at 0 and c at 1,
    // and a new tuple d follows at 2. Compacting in place works because k never passes i.
    if (!t->ownsSet) {
        // A private set of the tuples whose cells are made, cells compacted.
        auto* own = new ConstSetNodeGeneral();
        int k = 0;
        const int n = t->set->getnElem();
        for (int i = 0; i < n; ++i) {
            if (!t->cells[i]) continue;
            own->addElem(t->set->getElem(i));
            t->cells[k++] = t->cells[i];
        }
        t->set = own;
        t->ownsSet = 1;
    }
    pos = t->set->addElem(tuple.newConstElemNode());
    if (pos < 0) pos = t->set->getnElem() - 1;
    t->cells.grow(pos + 1);
    // Compaction can leave an old pointer at this place, which would pass for the new tuple's
    // entry: in the example with a, b, c, cell 2 still holds the one of c.
    t->cells[pos] = nullptr;
    return pos;
}

ConstSetNode* expanded(IndexArea* a) { return a && a->member ? a->expand() : nullptr; }

// --------------------------------------------------------------- evaluation

PGExpr* name_eval(ExprNameNode* node, ElemNode* subscript, int cn, int mode, IndexArea* check) {
    if (index_area_seams().open_expr_eval_thread != open_thread) {
        index_area_seams().open_expr_eval_thread = open_thread;
        index_area_seams().close_expr_eval_thread = close_thread;
    }
    const int kind = node->getExprType();
    if (cn < 0 || kind == ExprNameNode::kindVariable) cn = node->getlastContNum();
    // Decides whether the name is kept in an entry table and reused for the same tuple, or made
    // anew for this call. Kinds 0 and 2 are kept only if several references read the node and a
    // definition beyond number 0 is asked for.
    const bool tupled = kind == 1 || kind == 9 || kind == 10 || ((kind == 0 || kind == 2) && node->nArcRefs > 1 && cn > 0);
    // Made in place (no default value then moved over).
    ElemValue tuple = subscript ? subscript->getElemValue() : ElemValue();
    if (subscript) {
        // An empty tuple would be taken by entry_cell for a name without subscript and land in
        // cell 0, so the run stops here.
        if (tuple.nDim == 0) {
            message3(82, node->getName(), "NULL-element");
            MsgStream << "talvik:<< ExprNameNode::eval >> \n" << "NULL-element out of range.\n";
            fatal_exit();
        }
    }
    // Output written so far goes out before the name is entered; with nothing
    // pending the flush would do nothing (and it runs once per name).
    if (__fpending(stdout) > 0) std::fflush(stdout);
    PGExprName* named = nullptr;
    if (!tupled) {
        named = new PGExprName(static_cast<const char*>(nullptr));
    } else {
        ExprEntryTable* t = node->exprEntries.table(cn);
        if (!t) {
            t = node->exprEntries.makeTable(cn, nullptr);
            t->ownsSet = 1;
            t->set = nullptr;
        }
        ConstSetNode* shared = nullptr;
        // The table's first subscripted tuple chooses the set: the expansion of the definition's
        // area, or of the declared area for definition 0, for variables and when the definition
        // has none. Without an area that can be expanded, entry_cell starts a private set.
        if (subscript && !t->set) {
            IndexArea* a = (cn == 0 || kind == ExprNameNode::kindVariable) ? node->getDeclaredArea()
                                                                            : node->getIndexArea(cn);
            if (!a) a = node->getDeclaredArea();
            shared = expanded(a);
        }
        const int cell = entry_cell(t, subscript, tuple, shared);
        // The table counts a reference of its own, so the name outlives the expressions that use
        // it and later calls for the tuple get the same object.
        void*& slot = t->cells[cell];
        if (!slot) {
            auto* n = new PGExprName(tuple_name(node->getName(), tuple).c_str());
            n->incRef_count();
            slot = n;
        }
        named = static_cast<PGExprName*>(slot);
    }
    // In mode 0 the returned name is still without definition; it gets one when the surrounding
    // thread closes. Other modes run a thread of their own around the row, so the definition is
    // there on return and callers can ask for the value at once.
    if (!named->definition) {
        if (mode == 0) {
            enter_row(node, cn, subscript, tuple, named, check);
        } else {
            ExprNameEval::openEvalRowThread();
            enter_row(node, cn, subscript, tuple, named, check);
            ExprNameEval::closeEvalRowThread();
        }
    } else if ((mode == 0 && g_rows.depth >= 2) || (mode == 1 && g_rows.depth >= 1)) {
        // The name is defined, but names inside it may still wait in an outer thread, which closes
        // later than the one that needs them. Their rows are therefore copied into the innermost
        // thread. At depth 1 in mode 0 nothing is copied, since the waiting rows belong to the
        // very thread that will close.
        int count = 0;
        ExprBlock list;
        named->collectUndefinedNames(count, list);
        if (count > 0) {
            if (mode == 1) ExprNameEval::openEvalRowThread();
            for (int i = 0; i < count; ++i) ExprNameEval::entryPreviousEvalRowThread(static_cast<PGExprName*>(list[i]));
            if (mode == 1) ExprNameEval::closeEvalRowThread();
        }
    }
    return named;
}

void eval_row(int k) {
    ExprRows& r = g_rows;
    PGExprName* named = r.targets[k];
    // The same name can be queued twice before its first row is evaluated, or be copied from an
    // outer thread; the first row evaluated does the work.
    if (named->definition) return;
    ExprNameNode* node = r.nodes[k];
    ElemValue tuple;
    row_buffer()->getRow(tuple, k);
    int defNo = 0;
    ExprArc* arc = node->findDef(r.cns[k], tuple, r.sets[k], r.positions[k], r.checks[k], &defNo);
    const bool generated = node->getExprType() == ExprNameNode::kindGenerated;
    // A number of a data table becomes the definition as it is: the
    // operation eval wraps it in would only be taken apart again here.
    ConstExprNode* table = !generated && arc->target ? arc->target->asConstExprNode() : nullptr;
    Arg* number = table ? table->evalAsNumberArg(arc->subscriptNode()) : nullptr;
    PGExpr* g = nullptr;
    if (number) {
        named->setDefinitionRaw(number);
    } else {
        g = arc->eval(0);
        if (generated) {
            EF* op = g ? g->getEF() : nullptr;
            if (!op || !op->name || std::strcmp(op->name, "AsMatrix") != 0) {
                MsgStream << "Impossible, matrixType's contents is not 'AsMatrix'\n";
                fatal_exit();
            }
        }
        named->setDefinition(g);
    }
    if (generated) {
        // The row's matrix becomes a semidefinite matrix of the system.
        auto* asMatrix = dynamic_cast<AsMatrixEF*>(g->getEF());
        if (asMatrix && asMatrix->matrix && expr_graph_ops().internMatrix)
            expr_graph_ops().internMatrix(asMatrix->matrix, named);
    }
    // For a variable, the definition just set is its start value. The variable itself is kept in
    // varEntries and reused in later evaluations; the pair is registered, and closing the
    // outermost thread puts the variable in the place of the start value.
    if (node->getExprType() != ExprNameNode::kindVariable) return;
    ExprEntryTable* t = node->varEntries.table(0);
    if (!t) {
        t = node->varEntries.makeTable(0, nullptr);
        t->set = nullptr;
        t->ownsSet = 1;
    }
    ConstSetNode* shared = tuple.nDim > 0 && !t->set ? expanded(node->getDeclaredArea()) : nullptr;
    const int cell = entry_cell(t, nullptr, tuple, shared);
    void*& slot = t->cells[cell];
    if (!slot) slot = new PGVar(tuple_name(node->getName(), tuple).c_str(), 0.0);
    auto* v = static_cast<PGVar*>(slot);
    register_variable(named, defNo, v);
    if (node->domainArc) {
        int positional = 0;
        const DomainIndex* index = nullptr;
        node->detemineDomain(positional, index);
        // The table the variable reads is the value of each domain position.
        v->setDomain(positional, node->getDomainSet(nullptr), node->domainValues.data);
    }
}

// The data table of a parameter whose first definition is a data statement
// over exactly the table's tuples (no condition): for a tuple of that table
// the first definition is the one found, and its value is the table's.
ConstExprNode* data_table(ExprNameNode* node) {
    if (node->getExprType() != ExprNameNode::kindParameter || node->nDefs < 2) return nullptr;
    const ExprDefRecord* d = node->defs[1];
    ConstExprNode* c = d->arc->target->asConstExprNode();
    if (!c || !c->getIndexSet() || !d->area || d->area->cond || !d->area->member || !d->arc->index) return nullptr;
    // Comparing the nodes themselves shows that the table is subscripted by the area's own index
    // element and not by some other expression over it.
    if (d->arc->index->target != d->area->member->target) return nullptr;
    return c;
}

// The value of a tuple of a parameter read from its direct table, the
// tuple's position in the table given (negative: absent), and whether the
// checked area holds the tuple when known (1 or 0; -1: search it).
double table_value_as_double(ExprNameNode* node, ConstExprNode* table, ElemNode* subscript, int cn,
                             IndexArea* check, int position, int held) {
    const Value* v = table->valueAt(position);
    if (v && v->getType() != VT_TEXT) return static_cast<double>(*v);
    // A tuple the table lacks but the checked area holds reads 0
    // (definition 0); other cases take the general path and its messages.
    if (!v && check && !node->defs[0]->area) {
        if (held < 0) {
            const ElemValue tuple = subscript->getElemValue();
            held = tuple.nDim > 0 && check->search(tuple, subscript->getValueSet(), subscript->getValuePosition());
        }
        if (held) return 0.0;
    }
    PGExpr* g = name_eval(node, subscript, cn, 1, check);
    g->incRef_count();
    const double x = g->getValue();
    g->decRef_count();
    return x;
}

ConstExprNode* name_direct_table(ExprNameNode* node, int cn) {
    return cn == 1 && !node->constDef ? data_table(node) : nullptr;
}

// The answers of table_value_as_double that evaluate nothing.
int name_table_value_at(ExprNameNode* node, int cn, IndexArea* check, int position, int held, double& out) {
    ConstExprNode* table = name_direct_table(node, cn);
    if (!table) return 0;
    const Value* v = table->valueAt(position);
    if (v) {
        if (v->getType() == VT_TEXT) return 0;
        out = static_cast<double>(*v);
        return 1;
    }
    // A holding that is not known (-1) is not searched for here; the answer 0 sends the caller to
    // the evaluating path.
    if (held == 1 && check && !node->defs[0]->area) {
        out = 0.0;
        return 1;
    }
    return 0;
}

double name_eval_as_double(ExprNameNode* node, ElemNode* subscript, int cn, IndexArea* check) {
    if (cn == 1 && node->constDef) return node->constDef->evalAsDouble(subscript, 0, nullptr, 0, 0);
    if (cn == 1 && subscript) {
        // A number that the parameter's own data table holds is its value:
        // read it directly instead of through a named entry per tuple.
        if (ConstExprNode* table = data_table(node))
            return table_value_as_double(node, table, subscript, cn, check, table->locate(subscript), -1);
    }
    PGExpr* g = name_eval(node, subscript, cn, 1, check);
    g->incRef_count();
    const double v = g->getValue();
    g->decRef_count();
    return v;
}

double name_eval_as_double_at(ExprNameNode* node, ElemNode* subscript, int cn, IndexArea* check, int position,
                              int held) {
    ConstExprNode* table = subscript ? name_direct_table(node, cn) : nullptr;
    if (!table) return name_eval_as_double(node, subscript, cn, check);
    return table_value_as_double(node, table, subscript, cn, check, position, held);
}

void name_evaluate(ExprNameNode* node, Value& out, ElemNode* subscript, int cn, IndexArea*, int& isZero) {
    if (cn < 1 || cn >= node->valueTable.capacity || !node->valueTable[cn]) {
        out = Value(0);
        isZero = 1;
        return;
    }
    node->valueTable[cn]->evaluate(out, subscript, 0, nullptr, isZero);
    if (!isZero) return;
    const ElemValue tuple = subscript ? subscript->getElemValue() : ElemValue();
    // The table had no value, so definitions with one value for a whole area are tried, the latest
    // first: a tuple in the areas of both definitions 2 and 3 gets the value of 3.
    for (int j = cn; j >= 1; --j) {
        if (j >= node->constArea.capacity || !node->constArea[j]) continue;
        if (node->constArea[j]->search(tuple, nullptr, 0)) {
            out = *node->constValue[j];
            isZero = 0;
            return;
        }
    }
    out = Value(0);
    isZero = 1;
}

}  // namespace

TALVIK_BIND_ROW_STORE(RowStore::ExprEvalRow, make_row_buffer, destroy_row_buffer)

ExprNameRuntime default_expr_name_runtime() {
    static const int bound = (bind_threads(), 0);
    (void)bound;
    ExprNameRuntime r;
    r.eval = name_eval;
    r.evalAsDouble = name_eval_as_double;
    r.evaluate = name_evaluate;
    r.directTable = name_direct_table;
    r.evalAsDoubleAt = name_eval_as_double_at;
    r.tableValueAt = name_table_value_at;
    return r;
}

// --------------------------------------------------------------- threads

void ExprNameEval::openEvalRowThread() {
    ExprRows& r = g_rows;
    if (r.depth == 0) r.nRegistered = 0;
    r.stack.grow(r.depth + 1);
    r.stack[r.depth++] = r.rowCount;
}

void ExprNameEval::closeEvalRowThread() {
    ExprRows& r = g_rows;
    if (r.depth <= 0) return;
    const int saved = r.stack[r.depth - 1];
    // rowCount is read again on each pass because evaluating a row can append rows. With saved = 3
    // and five rows queued, rows 3 and 4 are evaluated; if row 4 adds one, row 5 follows.
    for (int k = saved; k < r.rowCount; ++k) eval_row(k);
    // The depth drops only now, so that names met during the evaluation still see this thread as
    // open.
    --r.depth;
    r.rowCount = saved;
    if (r.depth > 0) return;
    for (int i = 0; i < r.nRegistered; ++i) {
        PGVar* v = r.regVars[i];
        auto it = r.startDef.find(v);
        const int recorded = it == r.startDef.end() ? -1 : it->second;
        PGExprName* named = r.regNames[i];
        // A start value is set the first time a variable is met, or when it comes from another
        // definition than last time. If definition 1 was recorded and 1 is found again, the
        // variable keeps its present value; if 2 is found, it is set anew.
        if (recorded < 0 || recorded != r.regDefs[i]) {
            r.updating = v;
            v->setValue(named->getValue());
        }
        r.startDef[v] = r.regDefs[i];
        // This must follow the getValue call above: afterwards the name stands for the variable,
        // and the start value can no longer be read through it.
        named->setDefinition(v);
    }
    r.nRegistered = 0;
    r.updating = nullptr;
}

void ExprNameEval::resetEvalRowThread() { reset_rows(); }

PGVar* ExprNameEval::getUpdatingNode(int clear) {
    PGVar* v = g_rows.updating;
    if (clear) g_rows.updating = nullptr;
    return v;
}

int ExprNameEval::threadDepth() { return g_rows.depth; }
int ExprNameEval::rowCount() { return g_rows.rowCount; }

void ExprNameEval::entryPreviousEvalRowThread(PGExprName* named) {
    for (int k = g_rows.rowCount - 1; k >= 0; --k) {
        if (g_rows.targets[k] == named) {
            copy_row(k);
            return;
        }
    }
    // Without a row the name would stay empty and a term would be lost.
    MsgStream << "ExprNameNode::entryPreviousEvalRowThread::Impossible." << "Cannot find \n";
    named->print(0);
    MsgStream << "from previous thread of EvalRow\n";
    fatal_exit();
}

// --------------------------------------------------------------- planner and molds

ExprArc* ExprNameNode::singleDefinition(int cn, ElemArc* subscript) {
    // Answers the arc of definition 1 if it alone decides the value for the whole subscript, so
    // that getDegree and makeExpandPlan can look through the name. That needs definition number 1,
    // and either no area or the same index elements in the same order over the same domain.
    if (cn != 1 || nDefs < 2) return nullptr;
    IndexArea* a = defs[1]->area;
    if (!a) return defs[1]->arc;
    if (!subscript) return nullptr;
    ElemRefList own, given;
    a->collectElemNameNodes(own);
    subscript->collectElemNameNodes(given);
    if (own.count != given.count) return nullptr;
    for (int i = 0; i < own.count; ++i)
        if (own.nodes[i] != given.nodes[i]) return nullptr;
    IndexArea over(subscript->target);
    return a->isSameDomain(&over) ? defs[1]->arc : nullptr;
}

int ExprNameNode::getDegree(int cn, ElemArc* subscript) {
    if (discrete) return -1;
    if (cn < 0) cn = nDefs - 1;
    switch (exprType) {
    case 0:
    case 10: {
        if (ExprArc* arc = singleDefinition(cn, subscript)) return arc->getDegree();
        // Which definition applies can depend on the tuple, so a common answer exists only if each
        // is of degree 0. Degrees 0 and 0 give 0; degrees 0 and 1 give -1.
        for (int k = 1; k <= cn && k < nDefs; ++k)
            if (defs[k]->arc->getDegree() != 0) return -1;
        return 0;
    }
    case 1:
    case 6: return 1;
    case 2:
    case 3: return 0;
    default: return -1;
    }
}

CPForStmt* ExprNameNode::makeExpandPlan(ExprArc* self, ElemRefList& bound, ElemRefList& out) {
    out.count = 0;
    switch (exprType) {
    case 0:
    case 9:
    case 10: {
        if (ExprArc* arc = singleDefinition(self->cn, self->index)) {
            ElemRefList inner;
            CPForStmt* plan = arc->makeExpandPlan(bound, inner);
            if (!plan) return nullptr;
            // An element that the definition's plan runs over itself must not be bound outside
            // already, or the two uses would be confused; the plan is then refused with out left
            // empty.
            for (int i = 0; i < inner.count; ++i)
                if (bound.contains(inner.nodes[i])) return nullptr;
            for (int i = 0; i < inner.count; ++i) out.append(inner.nodes[i], inner.cns[i]);
            return plan;
        }
        return self->getDegree() == 0 ? new CPForStmt(self, 0) : nullptr;
    }
    case 1:
    case 6: return new CPForStmt(self, 1);
    case 2: return new CPForStmt(self, 0);
    case 4: return self->getDegree() == 0 ? new CPForStmt(self, 0) : nullptr;
    default: return nullptr;
    }
}

bool ExprNameNode::superReady(int cn, IndexArea*) {
    if (cn != 1 || nDefs < 2 || exprType != kindParameter) return false;
    ExprDefRecord* d = defs[1];
    ConstExprNode* c = d->arc->target->asConstExprNode();
    if (!c || !d->area || d->area->cond || !d->area->member || !d->arc->index) return false;
    if (d->arc->index->target != d->area->member->target) return false;
    // Besides answering, this records the table: from then on name_eval_as_double reads definition
    // 1 straight through constDef.
    constDef = c;
    return true;
}

bool ExprNameNode::containsAreaOperation(int cn) {
    if (cn < 0 || cn >= nDefs) cn = nDefs - 1;
    return defs[cn]->arc->containsAreaOperation();
}

PGExpr* ExprNameNode::symblicEval(IndexArea* area, int cn, ElemNameMap* map) {
    if (cn < 0 || cn >= nDefs) cn = nDefs - 1;
    ExprDefRecord* d = defs[cn];
    if (d->area && !area) {
        MsgStream << "ExprNameNode::symblicEval a and da conflicts for " << "\"" << name;
        fatal_exit();
    }
    // The tests from here on answer null when the name cannot be given one graph for the whole
    // area.
    if (exprType == kindVariable || exprType == 10) return nullptr;
    if (containsAreaOperation(cn)) return nullptr;
    if (cn == 1 && d->arc->target->asConstExprNode() && area && area->isOpen()) return nullptr;
    if (d->area && !d->area->isSameDomain(area)) return nullptr;
    // The mapping between the asked area's index element and the definition's area must be in the
    // map before the arc is evaluated with that map.
    if (d->area && map && area && area->member && !map->addIndexMapping(area->member, d->area)) return nullptr;
    // A name with fewer than two references, or at definition 0, needs no memo and yields the bare
    // graph. Otherwise the PGExprName made below is stored, and the next request for the same
    // definition and area gets it back.
    if (nArcRefs < 2 || cn < 1) return d->arc->symblicEval(map);
    if (PGExpr* memo = findSymbolicEval(this, cn, area)) return memo;
    auto* n = new PGExprName(name);
    n->setDefinition(d->arc->symblicEval(map));
    addSymbolicEval(this, cn, n, area);
    return n;
}

void ExprNameNode::updateValue(int cn) {
    if (cn < 1 || cn >= nDefs) return;
    valueTable.grow(nDefs);
    constArea.grow(nDefs);
    constValue.grow(nDefs);
    if (valueTable[cn]) return;
    // Looks for the nearest earlier definition whose table exists. For cn = 4 with a table at 2, i
    // stops at 2, that table is copied and only definitions 3 and 4 are applied; with none, i
    // reaches 0 and the work starts from definition 1.
    int i = cn - 1;
    while (i >= 1 && !valueTable[i]) --i;
    ConstExprNode* table = nullptr;
    int firstApplied = 1;
    bool empty = false;
    if (i >= 1) {
        // The operands of the definitions are brought up to date first, because the evaluate calls
        // below read their values.
        for (int j = i + 1; j <= cn; ++j) defs[j]->arc->updateValue();
        table = valueTable[i]->copy();
        firstApplied = i + 1;
    } else {
        for (int j = 1; j <= cn; ++j) defs[j]->arc->updateValue();
        // Definition 1's own constant stays as it is: the table is a copy.
        // A constant over an area without subscript is one value, not a
        // table: it is applied like any other definition.
        ConstExprNode* c = defs[1]->arc->target->asConstExprNode();
        if (c && defs[1]->area && !defs[1]->arc->index) c = nullptr;
        if (c) {
            table = c->copy();
            firstApplied = 2;
        } else {
            table = new ConstExprNode();
            empty = true;
        }
    }
    for (int j = firstApplied; j <= cn; ++j) {
        ExprArc* arc = defs[j]->arc;
        IndexArea* a = defs[j]->area;
        const bool first = empty && j == firstApplied;
        Value v;
        int zero = 0;
        if (!a) {
            arc->evaluate(v, zero);
            if (!zero) table->updateValue(nullptr, v, first ? 1 : 0, 0);
            continue;
        }
        IndexAreaIterator it(a);
        ElemValue tuple;
        ConstElemNode* node = nullptr;
        Value last;
        bool any = false;
        // The iterator makes each tuple current before it answers, so evaluate sees the element
        // values that belong to node.
        for (it.firstElemNode(tuple, node); node; it.nextElemNode(tuple, node)) {
            arc->evaluate(v, zero);
            if (zero) continue;
            table->updateValue(node, v, first ? 1 : 0, 0);
            last = v;
            any = true;
        }
        // Without a subscript the arc has one value for the whole area; area and value are kept
        // for the fallback search in name_evaluate.
        if (!arc->index && any) {
            constArea[j] = a;
            constValue[j] = new Value(last);
        }
    }
    if (ConstSetNodeGeneral* s = table->getIndexSet()) s->newHashTable(-1, -1);
    valueTable[cn] = table;
}

void ExprNameNode::enSuper() {
    for (int k = 1; k < nDefs; ++k) defs[k]->arc->enSuper(0);
}

bool ExprNameNode::immediateConst() {
    switch (exprType) {
    case 0:
        // With no definition beyond number 0 the loop does not run and the answer is true.
        for (int k = 1; k < nDefs; ++k)
            if (!defs[k]->arc->immediateConst()) return false;
        return true;
    case 2:
    case 3:
    case 8: return true;
    default: return false;
    }
}

ConstExprNode* ExprNameNode::constantBehind() {
    // Exactly one definition after number 0 is required; a further one could override the constant
    // for some tuples.
    if (exprType == kindVariable || nDefs != 2) return nullptr;
    return defs[1]->arc->target->asConstExprNode();
}

int ExprNameNode::matchElements(ElemArc* subscript, ElemRefList& bound) {
    if (!subscript) return 0;
    ElemRefList wanted;
    subscript->collectElemNameNodes(wanted);
    subscript->collectDomainArcs(wanted);
    ElemRefList unmatched;
    for (int i = 0; i < wanted.count; ++i)
        if (!bound.contains(wanted.nodes[i]) && !unmatched.contains(wanted.nodes[i]))
            unmatched.append(wanted.nodes[i], wanted.cns[i]);
    // The report entry is opened only after this test, so a full match leaves none behind. For a
    // subscript that uses i and j while only i is bound, j is reported under this name and the
    // answer is 1; an element met twice is counted once.
    if (unmatched.count == 0) return 0;
    ElemMatchReport& report = elem_match_report();
    report.openEntry(ElemMatchReport::UnmatchedInIndex, name);
    for (int i = 0; i < unmatched.count; ++i) {
        const char* n = expr_graph_ops().elemName ? expr_graph_ops().elemName(unmatched.nodes[i]) : nullptr;
        report.addElementName(n ? n : "<NONAME>");
    }
    return unmatched.count;
}
