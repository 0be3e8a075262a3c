// The rows of a declared constraint after expansion: values and duals,
// activation, printing and the data display.
#include <cstdio>
#include <cstring>

#include "expr/equation_name_node.h"
#include "graph/arc.h"
#include "graph/const_set_node.h"
#include "graph/elem_name_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "io/result_file.h"
#include "io/show_data_record.h"
#include "kelvo/kelvo_result.h"
#include "model/system.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"

namespace {

void no_dual_message(const char* name) {
    if (message2(165, name)) MsgStream << "No dual value for constraint that is empty or before the model is solved.\n";
}

// A bound row keeps its bound index b while active and -1 - b while switched off, so that index 0
// has a distinct off form too: 3 becomes -4 and -1 - (-4) gives 3 again, while 0 becomes -1.
int bound_index(int state) { return state >= 0 ? state : -1 - state; }

}  // namespace

// Tells whether row i is an objective by asking the module for its function's kind. Bound rows and
// invalid indexes answer 0, and an unbound functionKind counts as kBoundFree, which also gives 0.
int EquationNameNode::applyToRowItem(System* m, int i) const {
    if (nRows == 0 || !validRow(i) || !rowFunc[i]) return 0;
    auto kind = equation_system_ops().functionKind;
    const int k = kind ? kind(m, rowFuncNo[i]) : kBoundFree;
    return k == kBoundMinimize || k == kBoundMaximize;
}

int EquationNameNode::rowIsActive(int i) const {
    if (nRows == 0 || !validRow(i)) return 0;
    return rowState[i] >= 0;
}

// Returns the first row that stands for function funcNo. Both outputs are optional, and they stay
// untouched when the answer is 0.
int EquationNameNode::findRowOfFunction(int funcNo, int* line, ElemValue* tuple) const {
    for (int r = 0; r < nRows; ++r) {
        if (!rowFunc[r] || rowFuncNo[r] != funcNo) continue;
        if (line) *line = rowLine[r];
        if (tuple) *tuple = rowTuple(r);
        return 1;
    }
    return 0;
}

// Rows hold positions in the shared rowTupleSet, not tuples of their own; without a set, or for an
// invalid row, a default tuple comes back.
ElemValue EquationNameNode::rowTuple(int r) const {
    const ConstElemNode* e = rowTupleSet && validRow(r) ? rowTupleSet->getElem(rowTupleAt[r]) : nullptr;
    return e ? ElemValue(*e) : ElemValue();
}

// The selector picks the quantity: 0 and 1 the row's value, 2 its dual, 3 its lower and 4 its
// upper limit. An invalid or switched-off row answers 0 for all of them, as does an unknown
// selector.
double EquationNameNode::getDualValue(System* m, kelvoResult* result, int i, int selector) {
    if (!validRow(i) || rowState[i] < 0) return 0.0;
    const EquationSystemOps& ops = equation_system_ops();
    if (rowFunc[i]) {
        const int f = rowFuncNo[i];
        double lower = 0.0, upper = 0.0;
        switch (selector) {
        case 0:
        case 1:
            return ops.functionValue ? ops.functionValue(m, f) : 0.0;
        case 2:
            if (!result) {
                no_dual_message(name);
                return 0.0;
            }
            return result->constraintDualRef(f);
        case 3:
        case 4:
            if (ops.functionLimits) ops.functionLimits(m, f, &lower, &upper);
            return selector == 3 ? lower : upper;
        default:
            return 0.0;
        }
    }
    // A bound row has no function, so its figures are derived from its variable and the
    // coefficient c of the row c * variable.
    EquationBoundRowFacts facts;
    if (ops.boundRowFacts) ops.boundRowFacts(m, rowState[i], &facts);
    if (!facts.hasVariable) return 0.0;
    const double c = facts.coefficient;
    switch (selector) {
    case 0:
    case 1:
        return c * facts.value;
    case 3:
        // A negative coefficient swaps the two ends: with c = -2 and a variable between 1 and 5,
        // the row runs from -10 to -2.
        return c > 0 ? c * facts.lower : c * facts.upper;
    case 4:
        return c > 0 ? c * facts.upper : c * facts.lower;
    case 2: {
        if (!result) {
            no_dual_message(name);
            return 0.0;
        }
        if (facts.fixed || facts.engineIndex < 0) return 0.0;
        const int s = ops.solverNumber ? ops.solverNumber(m, facts.engineIndex) : facts.engineIndex;
        if (s < 0) return 0.0;
        const double d = result->variableDualRef(s);
        // The variable's dual goes to this row only if the row bounds on the side that the sign
        // points to: positive needs bit 1 (below), negative bit 2 (above). Dividing by c converts
        // it to the row's scale: d = 6 with c = 2 gives 3.
        if (d > 0 && (facts.flags & 1)) return d / c;
        if (d < 0 && (facts.flags & 2)) return d / c;
        return 0.0;
    }
    default:
        return 0.0;
    }
}

// ---------------------------------------------------------------- activation

void EquationNameNode::switchRow(int i, System* m, bool on) {
    if (!validRow(i)) return;
    const EquationSystemOps& ops = equation_system_ops();
    const bool active = rowState[i] >= 0;
    // A row already in the wanted state is left alone, so the module is not told to free or
    // restore it twice.
    if (on == active) return;
    if (rowFunc[i]) {
        if (on) {
            if (ops.restoreFunction) ops.restoreFunction(m, rowFuncNo[i]);
            rowState[i] = 0;
        } else {
            if (ops.freeFunction) ops.freeFunction(m, rowFuncNo[i]);
            rowState[i] = -1;
        }
        return;
    }
    // The index must be decoded before use, since a switched-off row holds it in negative form;
    // the new state is then encoded from b, not from the old state.
    const int b = bound_index(rowState[i]);
    if (ops.freeBoundRow) ops.freeBoundRow(m, b, on ? 1 : 0);
    rowState[i] = on ? b : -1 - b;
}

void EquationNameNode::deactivateRow(int i, System* m) {
    if (!validRow(i)) return;
    switchRow(i, m, false);
    // Rebuilds the bound records after this single switch; the loops over all rows below only
    // switch.
    if (auto f = equation_system_ops().intersectBounds) f(m);
}

void EquationNameNode::activateRow(int i, System* m) {
    if (!validRow(i)) return;
    switchRow(i, m, true);
    if (auto f = equation_system_ops().intersectBounds) f(m);
}

void EquationNameNode::deactivateAllRows(System* m) {
    for (int r = 0; r < nRows; ++r) switchRow(r, m, false);
}

void EquationNameNode::activateAllRows(System* m) {
    for (int r = 0; r < nRows; ++r) switchRow(r, m, true);
}

// Mode 0 prints the rows whose tuples lie in the area, mode 2 switches them on and mode 1 switches
// them off. A null area does nothing.
void EquationNameNode::applyToMatchingRows(IndexArea* area, int mode, System* m) {
    if (!area) return;
    const EquationSystemOps& ops = equation_system_ops();
    IndexAreaIterator it(area);
    ElemValue v;
    for (it.first(v); v.nDim > 0; it.next(v)) {
        if (!rowTupleSet || nRows == 0) continue;
        const int pos = rowTupleSet->getElemPos(v);
        // Several rows can share one tuple: tupleRow gives the head of their chain, nextSameTuple
        // the following row, and a negative number ends it.
        for (int r = pos >= 0 ? tupleRow[pos] : -1; r >= 0; r = nextSameTuple[r]) {
            if (mode == 0) {
                const int ordinal = ops.nonEmptyOrdinal ? ops.nonEmptyOrdinal(m, this) : -1;
                // Both numbers are shown counting from 1, so row index 2 of the equation with
                // ordinal 1 prints as "2-3".
                if (ordinal >= 0) MsgStream << (ordinal + 1) << "-" << (r + 1) << " ";
                printRow(m, r);
            } else {
                switchRow(r, m, mode == 2);
            }
        }
    }
    // One rebuild after the walk covers all the switched rows, instead of one for each.
    if ((mode == 1 || mode == 2) && ops.intersectBounds) ops.intersectBounds(m);
}

// ---------------------------------------------------------------- printing

void EquationNameNode::printRow(System* m, int i) {
    if (!validRow(i)) return;
    const EquationSystemOps& ops = equation_system_ops();
    // A switched-off row prints from its function and saved bound; it is
    // not switched on for that, so its bounds are not intersected again.
    const bool off = rowState[i] < 0;
    if (rowFunc[i] && applyToRowItem(m, i)) MsgStream << name << "<objective>: ";
    else if (!rowName[i][0]) MsgStream << ":  ";
    else MsgStream << "(" << rowName[i] << "): ";
    int degree = 0;
    if (rowFunc[i]) {
        if (ops.printFunction) degree = ops.printFunction(m, rowFuncNo[i]);
    } else if (ops.printBoundRow) {
        ops.printBoundRow(m, bound_index(rowState[i]));
    }
    if (off) MsgStream << "  <<<deleted>>> ";
    if (get_output_level() > 0) {
        // The degree is what printFunction answered: 0 and 1 both print as linear, 3 and above as
        // nonlinear.
        if (!rowFunc[i]) MsgStream << " //Bound";
        else if (degree < 2) MsgStream << " //Linear";
        else if (degree == 2) MsgStream << " //Quadratic";
        else MsgStream << " //NonLinear";
    }
    MsgStream << "\n";
    std::fflush(stdout);
}

// ---------------------------------------------------------------- display

ShowDataRecord* EquationNameNode::showData(int selector, ElemNode* index, AreaCond* cond) {
    // Without an index, the element of the declared area is used; if that is missing too, area
    // stays null and the record gets the single-row form.
    ElemNode* element = index ? index : declaredArea ? declaredArea->member ? declaredArea->member->target : nullptr
                                                      : nullptr;
    IndexArea* area = element ? new IndexArea(element) : nullptr;
    if (area && cond) area->addCond(cond);
    // display receives the caller's index, which may be null, and not the fallback element. The
    // area is owned here and deleted once the record is filled.
    ShowDataRecord* rec = showDataCore(selector, area, index);
    delete area;
    return rec;
}

ShowDataRecord* EquationNameNode::showDataCore(int selector, IndexArea* area, ElemNode* display) {
    if (dupInDef > 0 || dupTuple) {
        if (message2(167, name)) MsgStream << "talvik:<< INDEX ERROR >> \n" << "EquationNameNode::showDataCore.\n";
    }
    // An equation without rows still produces a record, with zeros as its values.
    if (nRows == 0) message2(164, name);
    System* m = current_system();
    kelvoResult* result = m ? m->lastResult : nullptr;
    if (!area) {
        auto* rec = new ShowDataRecord(1, 0, name);
        const int row = nRows > 0 ? 0 : -1;
        // Selector 5 asks for four cells, filled with selectors 1 to 4 in turn: value, dual, lower
        // limit, upper limit.
        if (selector == 5) {
            rec->setRowLength(0, 4);
            for (int k = 0; k < 4; ++k) rec->setValueCell(k, Value(getDualValue(m, result, row, k + 1)));
        } else {
            rec->setRowLength(0, 1);
            rec->setValueCell(0, Value(getDualValue(m, result, row, selector)));
        }
        return rec;
    }
    const int dim = area->getDim();
    const int tuples = static_cast<int>(area->countTuples());
    auto* rec = new ShowDataRecord(tuples, dim, name);
    // One tag per index component: the name of the named element behind it.
    ElemRefList names;
    area->collectElemNameNodesLatest(names);
    for (int k = 0, tag = 0; k < names.count && tag < dim; ++k) {
        ElemNameNode* e = names.nodes[k]->asElemNameNode();
        // An element of dimension 2 repeats its name over two tags; the test against dim keeps the
        // tags within the record.
        for (int c = 0; c < names.nodes[k]->getDim() && tag < dim; ++c)
            rec->setRowTag(tag++, e && e->getName() ? e->getName() : "");
    }
    // Over an area the four-cell form also needs front-end mode; otherwise selector 5 writes one
    // zero cell for each tuple.
    const bool four = selector == 5 && front_end_mode();
    int indexPos = 0, valuePos = 0, r = 0;
    IndexAreaIterator it(area);
    ElemValue v;
    for (it.first(v); v.nDim > 0 && r < tuples; it.next(v), ++r) {
        v.storeIndexCells(indexPos, *rec);
        int row = -1;
        if (rowTupleSet && nRows > 0) {
            // With a display element the row is found by that element's value, while the index
            // cells still show the area's tuple. Of rows sharing a tuple, only the head of the
            // chain is shown.
            const int pos = rowTupleSet->getElemPos(display ? display->getElemValue() : v);
            row = pos >= 0 ? tupleRow[pos] : -1;
        }
        if (four) {
            rec->setRowLength(r, 4);
            for (int k = 0; k < 4; ++k)
                rec->setValueCell(valuePos++, Value(row < 0 ? 0.0 : getDualValue(m, result, row, k + 1)));
        } else {
            rec->setRowLength(r, 1);
            const double x = row < 0 || selector == 5 ? 0.0 : getDualValue(m, result, row, selector);
            rec->setValueCell(valuePos++, Value(x));
        }
    }
    return rec;
}
