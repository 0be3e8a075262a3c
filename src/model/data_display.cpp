#include "model/data_display.h"

#include <cmath>
#include <string>

#include "expr/elem_report.h"
#include "graph/area_cond.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/set_name_node.h"
#include "io/show_data_record.h"
#include "model/interning.h"
#include "model/system.h"
#include "model/bound.h"
#include "model/set.h"
#include "runtime/msg.h"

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
    char buf[1025];
    ConstElemNode* e = domain->getElem(static_cast<int>(value));
    Value v;
    v.setText(e ? e->ContChar(sizeof buf, buf) : "");
    return v;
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
