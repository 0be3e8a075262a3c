#include "model/data_display.h"

#include <cmath>
#include <cstring>
#include <string>

#include "expr/elem_report.h"
#include "expr/equation_name_node.h"
#include "expr/expr_name_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/area_cond.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/set_name_node.h"
#include "io/show_data_record.h"
#include "kelvo/kelvo_result.h"
#include "model/bound.h"
#include "model/expression.h"
#include "model/interning.h"
#include "model/sched_problem.h"
#include "model/set.h"
#include "model/system.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/names.h"

IndexArea* display_area(AreaCond* selection, IndexArea* declaredArea, ElemNode* index, bool* callerOwns) {
    if (callerOwns) *callerOwns = false;
    if (declaredArea && !index && !selection) return declaredArea;
    if (!index) return nullptr;
    ElemRefList named;
    collect_elem_name_nodes_latest(index, named);
    bool boundOutside = false;
    for (int i = 0; i < named.count; ++i) boundOutside = boundOutside || elem_has_fixed_value(named.nodes[i]);
    ElemNode* product = makeIndexProductElem(named, nullptr);
    if (!product) return nullptr;
    IndexArea* area = new IndexArea(product);
    if (selection) area->addCond(selection);
    if (!boundOutside) return intern_index_area(area);
    if (callerOwns) *callerOwns = true;
    return area;
}

namespace {

void named_elements(IndexArea* area, ElemRefList& out) {
    if (area && area->member) area->member->collectElemNameNodes(out);
}

}  // namespace

int display_index_tags(IndexArea* area, ShowDataRecord& rec, int from) {
    ElemRefList named;
    named_elements(area, named);
    int k = from;
    for (int i = 0; i < named.count; ++i) {
        ElemNode* e = named.nodes[i];
        ElemNameNode* n = e->asElemNameNode();
        const char* name = n && n->getName() ? n->getName() : "<NONAME>";
        const int dim = e->getDim();
        if (dim <= 1) {
            rec.setIndexName(k++, name);
            continue;
        }
        for (int d = 1; d <= dim; ++d) rec.setIndexName(k++, (std::string(name) + std::to_string(d)).c_str());
    }
    return k - from;
}

void display_set_tuple(IndexArea* area, const ElemValue& tuple) {
    ElemRefList named;
    named_elements(area, named);
    int at = 0;
    for (int i = 0; i < named.count; ++i) {
        const int dim = named.nodes[i]->getDim();
        if (ElemNameNode* n = named.nodes[i]->asElemNameNode())
            n->setCurrentValue(ElemValue(tuple, at, at + dim), nullptr, 0);
        at += dim;
    }
}

namespace {

// Appends the elements of one evaluation of the set as rows, each behind
// the tuple's components; answers the next row number.
int add_set_rows(ShowDataRecord& rec, int row, const ElemValue& tuple, ConstSetNode* value, int setDim) {
    const int n = value ? value->getnElem() : 0;
    const int width = tuple.nDim + setDim;
    for (int i = 0; i < n; ++i, ++row) {
        int pos = row * width;
        tuple.storeIndexCells(pos, rec);
        const ElemValue v = value->getElemValue(i);
        for (int d = 0; d < setDim; ++d) rec.setIndexCell(pos + d, d < v.nDim ? v[d] : Value());
        rec.setRowLength(row, 0);
    }
    return row;
}

// Every element the selection names must be one of the area's.
void check_selection(AreaCond* selection, IndexArea* area, const char* name) {
    ElemRefList own;
    named_elements(area, own);
    if (selection->reportUnmatched(own.count, own.nodes.data, own.cns.data) == 0) return;
    ElemMatchReport& report = elem_match_report();
    report.setOwner(name);
    report.closeEntries();
    report.print("Set");
    report.reset();
    fatal_exit();
}

}  // namespace

ShowDataRecord* set_display(const Set& s, AreaCond* selection) {
    SetNode* node = s.node;
    const char* name = node->getName() ? node->getName() : "";
    const int type = node->getSetType();

    if (type == SetNameNode::typeSequence) {
        auto* rec = new ShowDataRecord(1, 0, name);
        ConstSetNode* value = node->evalConstSet(s.index);
        int p = 0;
        value->showData(0, p, *rec);
        if (p == 0) rec->setRowCount(0);  // an empty sequence shows no row
        return rec;
    }
    if (type == SetNameNode::typeInterval) {
        if (message1(190)) MsgStream << "<< TvSet::Showdata >> \n" << "\t<< interval has not val member >> \n";
        fatal_exit();
    }

    SetNameNode* declared = node->asSetNameNode();
    IndexArea* declaredArea = declared ? declared->defs.getDeclaredArea() : nullptr;
    // With a selection the area runs over the free named elements: the
    // set's index, else the declared area's index element.
    ElemNode* free = s.index;
    if (!free && selection && declaredArea && declaredArea->member) free = declaredArea->member->target;
    bool owned = false;
    IndexArea* area = display_area(selection, declaredArea, free, &owned);
    const int setDim = node->getDim();
    if (selection && area) check_selection(selection, area, name);

    if (!area) {
        // One pass: the set's own elements, one column per component.
        auto* rec = new ShowDataRecord(0, setDim, name);
        for (int d = 0; d < setDim; ++d) rec->setIndexName(d, "");
        const int rows = add_set_rows(*rec, 0, ElemValue(), node->evalConstSet(s.index), setDim);
        rec->setRowCount(rows);
        return rec;
    }

    // The index evaluated at each tuple: the set's own index, else the
    // area's index element (the declared area of an unrestricted set).
    ElemNode* index = s.index ? s.index : area->member ? area->member->target : nullptr;
    ElemRefList named;
    named_elements(area, named);
    int tupleDim = 0;
    for (int i = 0; i < named.count; ++i) tupleDim += named.nodes[i]->getDim();

    auto* rec = new ShowDataRecord(0, tupleDim + setDim, name);
    const int tags = display_index_tags(area, *rec, 0);
    for (int d = 0; d < setDim; ++d) rec->setIndexName(tags + d, "");

    int rows = 0;
    IndexAreaCursor cursor(area);
    ElemValue tuple;
    for (cursor.first(tuple); tuple.nDim > 0; cursor.next(tuple)) {
        display_set_tuple(area, tuple);
        rows = add_set_rows(*rec, rows, tuple, node->evalConstSet(index), setDim);
    }
    rec->setRowCount(rows);
    if (owned) delete area;
    return rec;
}

// ------------------------------------------------------------ value cells

Value discrete_value_cell(double value, ConstSetNode* domain) {
    const int n = domain ? domain->getnElem() : 0;
    if (!(value >= 0.0) || value >= n || std::floor(value) != value) {
        Value v;
        v.setNumber(value);
        return v;
    }
    static char buf[4096];
    ConstElemNode* e = domain->getElem(static_cast<int>(value));
    const char* text = e ? e->ContChar(sizeof buf, buf) : "";
    const std::string cut(text, utf8_prefix_len(text, std::strlen(text), 1024));
    Value v;
    v.setText(cut.c_str());
    return v;
}

// Modes 1, 3 and 4 of an activity variable of the scheduling model: its
// processing, start and completion time. False for any other variable.
static bool scheduling_quantity(const PGVar* var, int mode, double* out) {
    if (!scheduling_model_exists() || var->kind != kSchedActivity) return false;
    SchedulingProblemData* s = scheduling_model();
    PGVar* t = mode == 1 ? s->processTimeOf(var) : mode == 3 ? s->startTimeOf(var) : s->endTimeOf(var);
    if (!t) return false;
    *out = t->getValue();
    return true;
}

double display_bound(const System* m, int position, int upper) {
    const double none = upper ? HUGE_VAL : -HUGE_VAL;
    if (!m || position < 0 || position >= m->solverVariableCount) return none;
    const Bound* b = m->getVarBoundRec(position);
    if (!b) return none;
    return upper ? b->upper : b->lower;
}

// ------------------------------------------------------------ matrices

MatrixDisplaySeams& matrix_display_seams() {
    static MatrixDisplaySeams s;
    return s;
}

ShowDataRecord* matrix_display(Expression* e, IndexArea* area, int mode, System* m, const char* name) {
    if (mode != 0) {
        MsgStream << "showDataCoreAsMatrix: Impossible. datatype = " << mode << " invalid\n";
        fatal_exit();
    }
    auto* rec = new ShowDataRecord(0, 0, name);
    rec->setMatrixHeader();
    if (!m) m = current_system();
    const MatrixDisplaySeams& s = matrix_display_seams();
    if (!s.fill || !s.fill(e, area, m, *rec)) {
        delete rec;
        MsgStream << "showDataCoreAsMatrix: Impossible. mat is null\n";
        fatal_exit();
    }
    return rec;
}

// ------------------------------------------------------------ expressions

namespace {

double lower_or_upper_none(int mode) { return mode == 3 ? -HUGE_VAL : mode == 4 ? HUGE_VAL : 0.0; }

// The text of an evaluated text value: at most 1024 bytes, whole characters.
void set_cut_text(Value& v, const char* text) {
    const std::size_t n = text ? std::strlen(text) : 0;
    const std::string cut(text ? text : "", utf8_prefix_len(text ? text : "", n, 1024));
    v.setText(cut.c_str());
}

// What one expression display reads for every row.
struct ExpressionRows {
    ExprNameNode* decl = nullptr;
    EquationNameNode* equation = nullptr;  // attached to the declaration
    ExprArc* arc = nullptr;
    System* m = nullptr;
    kelvoResult* result = nullptr;

    // The program-graph variable of the declared variable at the key, when
    // the evaluation made one; none is made here.
    PGVar* variableAt(const ElemValue& key) const {
        if (!decl || decl->getExprType() != ExprNameNode::kindVariable) return nullptr;
        const ExprEntryTable* t = decl->varEntries.table(0);
        if (!t) return nullptr;
        int p = 0;
        if (key.nDim > 0) p = t->set ? t->set->getElemPos(key) : -1;
        return p >= 0 && p < t->cells.capacity ? static_cast<PGVar*>(t->cells[p]) : nullptr;
    }

    // The row of the attached equation for the key; -1 when none.
    int equationRow(const ElemValue& key) const {
        if (!equation || equation->nRows == 0) return -1;
        if (key.nDim == 0) return 0;
        if (!equation->rowTupleSet) return -1;
        const int pos = equation->rowTupleSet->getElemPos(key);
        return pos >= 0 ? equation->tupleRow[pos] : -1;
    }

    // The domain of a discrete variable whose values stand for positions
    // (known once the variable was evaluated); null otherwise.
    ConstSetNode* positionalDomain() const {
        if (!decl || !decl->isDiscrete()) return nullptr;
        int positional = 0;
        ConstSetNode* domain = decl->getDomainSet(&positional);
        return positional ? domain : nullptr;
    }

    // Mode 0: the value at the elements' current values.
    Value value(const ElemValue& key) const {
        if (equation) return Value(equation->getDualValue(m, result, equationRow(key), 0));
        Value v;
        PGExpr* g = arc->eval(1);
        g->incRef_count();
        if (g->countTextArgs() > 0) {
            static char buf[4096];
            set_cut_text(v, g->getValueText(sizeof buf, buf));
        } else if (ConstSetNode* domain = positionalDomain()) {
            v = discrete_value_cell(g->getValue(), domain);
        } else {
            v = Value(g->getValue());
        }
        g->decRef_count();
        return v;
    }

    // Modes 1 to 4 from the variable at the key.
    double quantity(const ElemValue& key, int mode) const {
        const PGVar* var = variableAt(key);
        if (!var) return lower_or_upper_none(mode);
        // An activity of the scheduling model shows its processing, start
        // and completion times as value, lower and upper limit.
        double sched = 0.0;
        switch (mode) {
        case 1:
            if (scheduling_quantity(var, mode, &sched)) return sched;
            return m ? m->getVarDual(var) : 0.0;
        case 2:
            return !var->fixState && result ? result->variableResultRef(var->getSysIndex()) : 0.0;
        case 3:
        case 4:
            if (var->getSysIndex() < 0 && scheduling_quantity(var, mode, &sched)) return sched;
            return display_bound(m, var->getSysIndex(), mode == 4);
        default:
            return 0.0;
        }
    }

    // The value cells of one row: answers how many were written at *pos.
    int cells(ShowDataRecord& rec, int& pos, const ElemValue& key, int mode) const {
        if (mode == 0) {
            rec.setValueCell(pos++, value(key));
            return 1;
        }
        if (mode != 5) {
            rec.setValueCell(pos++, Value(quantity(key, mode)));
            return 1;
        }
        const Value v = value(key);
        rec.setValueCell(pos++, v);
        if (!front_end_mode()) return 1;
        const bool number = v.getType() != VT_TEXT;
        // In the order of the name list's columns: lower, upper, dual.
        for (int k : {3, 4, 1}) rec.setValueCell(pos++, Value(number ? quantity(key, k) : 0.0));
        return 4;
    }
};

// The free named elements of an expression that has no index element.
ElemNode* free_elements_of(ExprNode* node) {
    ExprCollectLists lists;
    node->collectElemNameNodes(nullptr, lists);
    return lists.elems.count > 0 ? makeIndexProductElem(lists.elems, nullptr) : nullptr;
}

[[noreturn]] void element_check_failed(const char* name) {
    ElemMatchReport& report = elem_match_report();
    report.setOwner(name);
    report.closeEntries();
    report.print("Parameter");
    report.reset();
    fatal_exit();
}

}  // namespace

ShowDataRecord* expression_display(Expression* e, AreaCond* selection, kelvoResult* result, System* m, int mode) {
    if (!m) m = current_system();
    ExpressionRows rows;
    rows.decl = e->node->asExprNameNode();
    rows.m = m;
    rows.result = result;
    const char* name = e->node->getName() ? e->node->getName() : "";

    // The area: the declared one for an unrestricted declared expression,
    // else the free named elements (of the index, else of the expression).
    IndexArea* declaredArea = rows.decl ? rows.decl->getDeclaredArea() : nullptr;
    ElemNode* free = e->index;
    if (!free && (selection || !rows.decl)) {
        if (selection && declaredArea && declaredArea->member)
            free = declaredArea->member->target;
        else
            free = free_elements_of(e->node);
    }
    bool owned = false;
    IndexArea* area = display_area(selection, rows.decl && !e->index ? declaredArea : nullptr, free, &owned);
    // The subscript the rows evaluate: the area's index element with a
    // selection or for the declared area, else the expression's own index.
    ElemNode* subscript = e->index;
    if (area && area->member && (selection || (area == declaredArea && !e->index))) subscript = area->member->target;

    if (rows.decl && rows.decl->getExprType() == ExprNameNode::kindGenerated) {
        ShowDataRecord* rec = matrix_display(e, area, mode, m, name);
        if (owned) delete area;
        return rec;
    }

    rows.arc = new ExprArc(e->node, subscript);  // lives in the arc pool
    if (area) {
        ElemRefList bound;
        area->collectElemNameNodesLatest(bound);
        if (rows.arc->matchElements(bound) != 0) element_check_failed(name);
        if (selection) {
            ElemRefList own;
            named_elements(area, own);
            if (selection->reportUnmatched(own.count, own.nodes.data, own.cns.data) != 0) element_check_failed(name);
        }
    }
    if (rows.decl)
        if (void* eq = rows.decl->getEquation()) rows.equation = static_cast<EquationNode*>(eq)->asEquationNameNode();

    if (!area) {
        auto* rec = new ShowDataRecord(1, 0, name);
        const ElemValue key = subscript ? subscript->getElemValue() : ElemValue();
        if (mode == 1 && !result) {
            if (message2(165, name)) MsgStream << "No dual value for constraint that is empty or before the model is solved.\n";
        }
        int pos = 0;
        rec->setRowLength(0, rows.cells(*rec, pos, key, mode));
        return rec;
    }

    ElemRefList named;
    named_elements(area, named);
    int tupleDim = 0;
    for (int i = 0; i < named.count; ++i) tupleDim += named.nodes[i]->getDim();
    auto* rec = new ShowDataRecord(0, tupleDim, name);
    display_index_tags(area, *rec, 0);

    int r = 0, indexPos = 0, valuePos = 0;
    IndexAreaCursor cursor(area);
    ElemValue tuple;
    for (cursor.first(tuple); tuple.nDim > 0; cursor.next(tuple), ++r) {
        display_set_tuple(area, tuple);
        tuple.storeIndexCells(indexPos, *rec);
        const ElemValue key = subscript ? subscript->getElemValue() : tuple;
        rec->setRowLength(r, rows.cells(*rec, valuePos, key, mode));
    }
    rec->setRowCount(r);
    if (owned) delete area;
    return rec;
}
