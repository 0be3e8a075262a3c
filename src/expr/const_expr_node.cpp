/*
 * Stores a constant of the model, either one value or a table from tuples to values, and evaluates
 * it for a subscript. Data enters through assign or readTable, which fill indexSet and values in
 * step, so that element i of the set goes with values[i]. Pair and list data then pass through
 * finalizeTable, which merges repeated tuples and may exchange the private set for one shared in
 * the system; dense data keeps its row-major order instead. Evaluation finds the position through
 * locate and treats a missing tuple as zero. Code that adds tuples later must call ownIndexSet
 * first, because the set may be shared.
 */
#include "expr/const_expr_node.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "expr/ef_numeric.h"
#include "graph/elem_arc.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "io/data_table.h"
#include "io/value_stream.h"
#include "model/interning.h"
#include "model/system.h"
#include "runtime/msg.h"
#include "runtime/value.h"

TALVIK_POOLED_TRACKED_IMPL(ConstExprNode)
TALVIK_POOLED_TRACKED_IMPL(ConstExprNodeRandom)

// The place of each text value, by its characters (copies of a Value share
// them, so the place follows the value through tables and copies).
struct DataTextPlaces {
    struct Place {
        std::string source;
        int line;
    };
    std::string dataName;
    // Keyed by the address of the characters, not by their content: two equal texts stored apart
    // have separate places.
    std::unordered_map<const char*, Place> byText;
};

namespace {

void index_error() {
    MsgStream << "talvik:<< INDEX ERROR >> \n" << "Invalid Index Definition: Dimension conflicts.\n";
    fatal_exit();
}

// A table cell that holds nothing usable as a label.
bool cell_empty(const Value* v) {
    return !v || (v->getType() == VT_TEXT && (!v->textValue() || !*v->textValue()));
}

// One component element holding a copy of the cell's value.
ConstElemNode* label_elem(const Value* v) { return new ConstElemNodeValue(*v); }

}  // namespace

// ---------------------------------------------------------------- construction

ConstExprNode::ConstExprNode(double v) { setScalar(new Value(v)); }

ConstExprNode::ConstExprNode() = default;

ConstExprNode::ConstExprNode(const ValueStream& s) { assign(s); }

ConstExprNode::ConstExprNode(const char* name, int dim, DataTable& t) { readTable(name, dim, t); }

ConstExprNode::~ConstExprNode() {
    // The values and dimension sets belong to this node, while the index set is freed only when it
    // is not a shared one.
    for (int i = 0; i < nValues; ++i) delete values[i];
    if (ownsIndexSet) delete indexSet;
    for (int d = 0; d < nDense; ++d) delete dimSets[d];
}

void ConstExprNode::setScalar(Value* v) {
    values.grow(1);
    // Takes over v and frees the old value. Callers build v first, so a copy made from the old
    // value is complete before that one goes.
    if (nValues > 0) delete values[0];
    values[0] = v;
    nValues = 1;
}

void ConstExprNode::addEntry(ConstElemNode* element, Value* v) {
    if (!indexSet) {
        indexSet = new ConstSetNodeGeneral();
        ownsIndexSet = true;
    }
    // Set and values grow together here. Nothing checks for a repeated tuple or a shared set:
    // finalizeTable merges repeats afterwards, and updateValue calls ownIndexSet before it adds.
    indexSet->addElem(element);
    values.grow(nValues + 1);
    values[nValues++] = v;
}

void ConstExprNode::ownIndexSet() {
    // Puts a private copy in place of a shared set, as an added tuple would otherwise show up for
    // its other users. values is left alone, which relies on the copy keeping the order.
    if (!indexSet || ownsIndexSet) return;
    indexSet = new ConstSetNodeGeneral(static_cast<const ConstSetNode&>(*indexSet));
    ownsIndexSet = true;
}

// ---------------------------------------------------------------- data statements

void ConstExprNode::assign(const ValueStream& s) {
    // The kind of the first item decides the form: no items give 0.0, a plain value a scalar, a
    // set the dense form, anything else pairs of tuple and value. For a scalar, later items are
    // not read.
    if (s.count == 0) {
        setScalar(new Value(0.0));
        return;
    }
    if (s.kinds[0] == DI_PLAIN) {
        setScalar(new Value(s.items[0]->getValue(0)));
        noteTextPlace(values[0], s, 0);
        return;
    }
    if (s.kinds[0] == DI_SET) {
        assignDense(s);
        return;
    }
    assignPairs(s);
}

void ConstExprNode::assignDense(const ValueStream& s) {
    // The leading sets are the dimensions, and the values after them run with the last dimension
    // fastest. For the sets 1, 2 and a, b, c the six values belong to (1,a), (1,b), (1,c), (2,a),
    // (2,b), (2,c). Value 4, counted from 0, is (2,b), and locate computes the same 3 * 1 + 1.
    // finalizeTable must not run on this form, as it could reorder the values.
    int k = 0;
    while (k < s.count && s.kinds[k] == DI_SET) ++k;
    const int nValuesGiven = s.count - k;
    std::int64_t product = 1;
    for (int d = 0; d < k; ++d) {
        product *= s.items[d]->getDim();
        // Capping at each step keeps the 64-bit product from overflowing when many large sets are
        // given.
        if (product > INT_MAX) product = INT_MAX;
    }
    // The values must fill the dimension sets exactly.
    if (product != nValuesGiven) {
        int expected = static_cast<int>(product), found = nValuesGiven;
        if (message3(203, &expected, &found))
            MsgStream << "ConstExprNode::assign number of values " << found << " differs from " << expected
                      << ".\n";
        fatal_exit();
    }
    nDense = k;
    sizes.resize(k);
    dimSets.resize(k);
    for (int d = 0; d < k; ++d) {
        ConstElemNode* item = s.items[d];
        ConstSetNodeGeneral* set = new ConstSetNodeGeneral();
        for (int i = 0; i < item->getDim(); ++i) set->addElem(new ConstElemNodeValue(item->getValue(i)));
        dimSets[d] = set;
        sizes[d] = set->nElem;
    }
    values.grow(nValuesGiven);
    Block<int> counter(k);
    for (int i = 0; i < nValuesGiven; ++i) {
        ConstElemNodeGeneral* tuple = new ConstElemNodeGeneral();
        for (int d = 0; d < k; ++d) tuple->append(dimSets[d]->getElem(counter[d]));
        addEntry(tuple, new Value(s.items[k + i]->getValue(0)));
        noteTextPlace(values[nValues - 1], s, k + i);
        // Counts like an odometer: the last dimension steps, and a full one returns to 0 and
        // carries to the one before it. Counter 0 needs no reset, because it runs out only after
        // the last value.
        for (int d = k - 1; d >= 0; --d) {
            if (++counter[d] < sizes[d]) break;
            if (d > 0) counter[d] = 0;
        }
    }
}

namespace {
// The key of a data pair: the read tuple itself where all its components
// are plain values (constant element nodes are never changed nor deleted
// one by one, so the table may share it), else a new tuple over shared
// components.
ConstElemNode* data_key(ConstElemNode* item, ElemComponentCache& components) {
    // Neither class has subclasses: the exact type says what a cast would.
    if (typeid(*item) == typeid(ConstElemNodeGeneral) && item->getDim() > 1) {
        auto* g = static_cast<ConstElemNodeGeneral*>(item);
        bool plain = true;
        for (int d = 0; d < g->getDim() && plain; ++d)
            plain = typeid(*g->getComponent(d)) == typeid(ConstElemNodeValue);
        if (plain) return g;
    }
    return ElemValue(*item).newConstElemNode(components);
}
}  // namespace

void ConstExprNode::assignPairs(const ValueStream& s) {
    // Items must alternate between a tuple and a plain value, and the first tuple fixes the
    // dimension for the rest; otherwise the program stops. When a value is missing, the message
    // points at the item found in its place, or at the tuple itself when the data ends there.
    const char* source = s.sourceName.c_str();
    const char* dataName = s.name.c_str();
    int dim = -1;
    // The keys share their equal components.
    ElemComponentCache components;
    for (int i = 0; i < s.count; i += 2) {
        ConstElemNode* item = s.items[i];
        // The item's text is made only for a message.
        char text[31];
        int line = s.lines[i];
        if (s.kinds[i] != DI_TUPLE) {
            describe_data_item(item, s.kinds[i], sizeof text, text);
            if (message(10, source, dataName, text, &line)) MsgStream << "ConstExprNode::assign Suffix expected.";
            fatal_exit();
        }
        if (dim < 0) dim = item->getDim();
        if (item->getDim() != dim) {
            describe_data_item(item, s.kinds[i], sizeof text, text);
            if (message(230, source, dataName, text, &line))
                MsgStream << "ConstExprNode::dimension not consistent.";
            fatal_exit();
        }
        if (i + 1 >= s.count || s.kinds[i + 1] != DI_PLAIN) {
            if (i + 1 < s.count) {
                describe_data_item(s.items[i + 1], s.kinds[i + 1], sizeof text, text);
                line = s.lines[i + 1];
            } else {
                describe_data_item(item, s.kinds[i], sizeof text, text);
            }
            if (message(11, source, dataName, text, &line)) MsgStream << "ConstExprNode::assign Value expected.";
            fatal_exit();
        }
        addEntry(data_key(item, components), new Value(s.items[i + 1]->getValue(0)));
        noteTextPlace(values[nValues - 1], s, i + 1);
    }
    finalizeTable();
}

void ConstExprNode::noteTextPlace(const Value* v, const std::string& source, int line, const char* dataName) {
    // Only texts with a known line are noted. emplace keeps the first place noted for the same
    // characters, and dataName comes from the first text that arrives.
    if (v->getType() != VT_TEXT || !v->textValue() || line <= 0) return;
    if (!textPlaces) {
        textPlaces.reset(new DataTextPlaces());
        textPlaces->dataName = dataName ? dataName : "";
    }
    textPlaces->byText.emplace(v->textValue(), DataTextPlaces::Place{source, line});
}

void ConstExprNode::noteTextPlace(const Value* v, const ValueStream& s, int item) {
    noteTextPlace(v, s.inputName(), s.tokenLines[item], s.name.c_str());
}

void ConstExprNode::notePlaceOn(PGCharArg* arg, const Value* v) const {
    if (!textPlaces) return;
    auto it = textPlaces->byText.find(v->textValue());
    if (it != textPlaces->byText.end())
        arg->setDataPlace(it->second.source.c_str(), it->second.line, textPlaces->dataName.c_str());
}

// Merges repeated tuples, then tries to replace the private set by the system's equal one.
// first[i] is the position where tuple i first occurs. For keys a, b, a with values 1, 2, 3 it
// holds 0, 1, 0; the 3 is written over the 1, and a, b with 3, 2 remain. So the last value given
// wins, at the first position. An early return leaves the table usable with the set it has.
void ConstExprNode::finalizeTable() {
    if (!indexSet) return;
    const int n = indexSet->nElem;
    Block<int> first(n);
    if (!indexSet->indexFindingFirsts(first)) {
        for (int i = 0; i < n; ++i) {
            const int p = indexSet->getElemPos(indexSet->getElemValue(i));
            first[i] = p < 0 ? i : p;
        }
    }
    bool duplicates = false;
    for (int i = 0; i < n; ++i) {
        if (first[i] < i) {
            *values[first[i]] = *values[i];
            duplicates = true;
        }
    }
    if (duplicates) {
        ConstSetNodeGeneral* kept = new ConstSetNodeGeneral();
        int m = 0;
        for (int i = 0; i < n; ++i) {
            if (first[i] != i) {
                delete values[i];
                continue;
            }
            // The element nodes pass on to the new set, so freeing the old set below must leave
            // them alive.
            kept->addElem(indexSet->getElem(i));
            values[m++] = values[i];
        }
        nValues = m;
        if (ownsIndexSet) delete indexSet;
        indexSet = kept;
        ownsIndexSet = true;
    }
    // The module's equal set stands for this one (its order may differ).
    // A copy is handed over, since interning frees the set it is given when
    // an equal one exists.
    if (!current_system()) return;
    ConstSetNodeGeneral* mine = indexSet;
    ConstSetNode* shared = intern_general_set(new ConstSetNodeGeneral(static_cast<const ConstSetNode&>(*mine)));
    ConstSetNodeGeneral* general = shared->getConstKind() == 1 ? static_cast<ConstSetNodeGeneral*>(shared) : nullptr;
    if (!general || general->nElem != nValues) return;  // keep the private set
    // Brings the values into the shared order: with own tuples b, a and values 2, 1 against a
    // shared a, b, ordered becomes 1, 2. values is written only after all tuples have been found,
    // so a return from the loop leaves set and values matching.
    Block<Value*> ordered(nValues);
    for (int j = 0; j < nValues; ++j) {
        // Where the shared set holds this set's own node at the same place
        // (it is this set's copy), no look-up is needed: the tuples are unique.
        const int p = j < mine->nElem && general->getElem(j) == mine->getElem(j)
                          ? j
                          : mine->getElemPos(general->getElemValue(j));
        if (p < 0) return;  // not the same tuples: keep the private set
        ordered[j] = values[p];
    }
    for (int j = 0; j < nValues; ++j) values[j] = ordered[j];
    if (ownsIndexSet) delete mine;
    indexSet = general;
    ownsIndexSet = false;
}

// ---------------------------------------------------------------- CSV tables

void ConstExprNode::readTable(const char* name, int dim, DataTable& t) {
    // Record 0 holds the column names, so data starts at record 1. dim = 0 reads a scalar, dim >=
    // 2 with the name in column 0 a matrix; otherwise each record is a tuple with its value in
    // column vf.
    const char* file = t.name.c_str();
    const int nCol = t.nCol, nRow = t.nRows;
    const int vf = t.indexOf(name);
    if (vf < 0) std::printf("TABLERROR, impossible = vf = %d\n", vf);
    if (dim == 0) {
        // A scalar needs its column and at least one data record.
        if (vf < 0 || nRow < 2) {
            std::fflush(stdout);
            MsgStream << "TABLE ERROR, no " << (vf < 0 ? "column" : "data record") << " for scalar " << name
                      << " in tabfile:" << file << "\n";
            fatal_exit();
        }
        t.noteEntry(0, 0, vf);
        // Extra records only cause a message; the value still comes from record 1.
        if (nRow > 2) {
            if (message4(224, name, file, reinterpret_cast<const void*>(static_cast<std::intptr_t>(nRow))))
                MsgStream << "too many rows in for scalar " << name << " tabfile:" << file << "\n";
        }
        setScalar(new Value(*t.cell(1, vf)));
        noteTextPlace(values[0], t.name, t.recordLine(1), name);
        return;
    }
    if (vf == 0 && dim >= 2) {
        // Matrix form: the first dim - 1 cells of a record label its row,
        // the labels of record 0 from column dim - 1 on the columns.
        t.noteEntry(1, dim, 0);
        // A header cost, a, b over a record x, 1, 2 gives cost(x,a) = 1 and cost(x,b) = 2, so one
        // value column and one record are the least that make a matrix.
        if (nCol <= dim - 1 || nRow <= 1) {
            std::printf("TABLE ERROR, table size too small for 2-dim tabular, nCol = %d, nRow = %d\n", nCol, nRow);
            std::fflush(stdout);
            fatal_exit();
        }
        Block<ConstSetNodeGeneral*> dims(dim);
        for (int d = 0; d < dim; ++d) dims[d] = new ConstSetNodeGeneral();
        // rows detects row labels that occur twice. Positions could then no longer be computed
        // from the labels, so such a table keeps the tuple form and finalizeTable merges the
        // repeats.
        ConstSetNodeGeneral rows;
        bool duplicateRow = false;
        for (int r = 1; r < nRow && !duplicateRow; ++r) {
            ConstElemNodeGeneral rowTuple;
            for (int c = 0; c < dim - 1; ++c) {
                const Value* v = t.cell(r, c);
                if (cell_empty(v)) {
                    int rc[2] = {r, c};
                    if (message3(223, name, rc)) std::printf("TABLERRROR tab[%d,%d] is empty(row name)\n", r, c);
                    std::fflush(stdout);
                    fatal_exit();
                }
                rowTuple.append(label_elem(v));
            }
            if (rows.getElemPos(ElemValue(rowTuple)) >= 0) {
                duplicateRow = true;
                break;
            }
            rows.addElem(new ConstElemNodeGeneral(rowTuple));
            for (int c = 0; c < dim - 1; ++c) dims[c]->addElem(rowTuple.getComponent(c));
        }
        for (int c = dim - 1; c < nCol; ++c) {
            const Value* v = t.cell(0, c);
            if (cell_empty(v)) {
                int cd[2] = {c, dim};
                if (message4(228, name, file, cd)) std::printf("TABLERRROR tab[0,i] is empty(column name)\n");
                std::fflush(stdout);
                fatal_exit();
            }
            if (!duplicateRow) dims[dim - 1]->addElem(label_elem(v));
        }
        for (int r = 1; r < nRow; ++r) {
            for (int c = dim - 1; c < nCol; ++c) {
                ConstElemNodeGeneral* tuple = new ConstElemNodeGeneral();
                for (int k = 0; k < dim - 1; ++k) {
                    // Checked again because the first pass stops at a repeated row and leaves the
                    // labels after it unseen.
                    const Value* label = t.cell(r, k);
                    if (cell_empty(label)) {
                        std::printf("%dth index of %s (file%s,line%d,field%d) is null.\n", k, name, file, r, k);
                        std::fflush(stdout);
                        fatal_exit();
                    }
                    tuple->append(label_elem(label));
                }
                tuple->append(label_elem(t.cell(0, c)));
                const Value* v = t.cell(r, c);
                if (!v) {
                    std::printf("%dth index of %s (file%s,line%d,field%d) is null.\n", c, name, file, r, c);
                    std::fflush(stdout);
                    fatal_exit();
                }
                // Entries arrive row by row, which is the row-major order locate expects if the
                // dense form is chosen below.
                addEntry(tuple, new Value(*v));
                noteTextPlace(values[nValues - 1], t.name, t.recordLine(r), name);
            }
        }
        // Only a two-dimensional matrix without repeated rows becomes dense, and dimSets then
        // takes over the sets in dims; otherwise they are freed. With more dimensions, the row
        // labels are combinations that need not fill the whole grid.
        if (!duplicateRow && dim == 2) {
            nDense = 2;
            sizes.resize(2);
            dimSets.resize(2);
            for (int d = 0; d < 2; ++d) {
                dimSets[d] = dims[d];
                sizes[d] = dims[d]->nElem;
            }
        } else {
            for (int d = 0; d < dim; ++d) delete dims[d];
            if (duplicateRow) finalizeTable();
        }
        return;
    }
    // List form: one record per tuple, the value in column vf.
    if (vf < dim) {
        // A name that matches no column ends here as well, since vf is then negative.
        int counts[2] = {vf, dim};
        if (message4(225, name, file, counts))
            MsgStream << "TABLE ERROR, too few columns before " << name << " in tabfile:" << file << "\n";
        fatal_exit();
    }
    t.noteEntry(0, dim, vf);
    for (int r = 1; r < nRow; ++r) {
        ConstElemNode* tuple;
        if (dim == 1) {
            if (cell_empty(t.cell(r, 0))) {
                std::printf("%dth index of %s (file%s,line%d,field%d) is null.\n", 0, name, file, r, 0);
                std::fflush(stdout);
                fatal_exit();
            }
            tuple = label_elem(t.cell(r, 0));
        } else {
            ConstElemNodeGeneral* g = new ConstElemNodeGeneral();
            for (int c = 0; c < dim; ++c) {
                if (cell_empty(t.cell(r, c))) {
                    std::printf("%dth index of %s (file%s,line%d,field%d) is null.\n", c, name, file, r, c);
                    std::fflush(stdout);
                    fatal_exit();
                }
                g->append(label_elem(t.cell(r, c)));
            }
            tuple = g;
        }
        addEntry(tuple, new Value(*t.cell(r, vf)));
        noteTextPlace(values[nValues - 1], t.name, t.recordLine(r), name);
    }
    // A tuple given by several records keeps the value of the last one.
    finalizeTable();
}

// ---------------------------------------------------------------- lookup

int ConstExprNode::locate(ElemNode* subscript) {
    // Gives the place of the subscript's value in values, negative when absent. Without an index
    // set the answer is 0 even if no value is stored, so the result must be tested against
    // nValues, as lookup does. In the dense form with sizes 2 and 3, element positions 1 and 2
    // give 3 * 1 + 2 = 5.
    if (!indexSet) return 0;
    if (!subscript) return nValues > 0 ? 0 : -1;
    if (nDense > 0) {
        // Row-major position over the dimension sets: no tuple search.
        const ElemValue v = subscript->getElemValue();
        if (v.nDim != nDense) return -1;
        int pos = 0;
        for (int d = 0; d < nDense; ++d) {
            const int p = dimSets[d]->getElemPos(ElemValue(v, d));
            if (p < 0) return p;
            pos = sizes[d] * pos + p;
        }
        return pos;
    }
    // The value tags name the set and position of the subscript's current
    // value: a repeated lookup of one element costs no search.
    if (subscript->getValueSet() == indexSet) return subscript->getValuePosition();
    const int p = indexSet->getElemPos(subscript->getElemValue());
    subscript->setValueSource(indexSet, p);
    return p;
}

const Value* ConstExprNode::lookup(ElemNode* subscript) {
    const int p = locate(subscript);
    return p >= 0 && p < nValues ? values[p] : nullptr;
}

// ---------------------------------------------------------------- ExprNode operations

PGExpr* ConstExprNode::eval(ElemNode* subscript, int, int, IndexArea*) {
    // An absent tuple reads as 0.0, not as an error. Text becomes a quoted-text expression that
    // carries its place in the data, where one was noted.
    const Value* v = lookup(subscript);
    if (!v) return new PGExprEntity(0.0);
    if (v->getType() == VT_TEXT) {
        PGExprEntity* e = new PGExprEntity(v->toQuotedText(), 1);
        notePlaceOn(static_cast<PGCharArg*>(e->args[0]), v);
        return e;
    }
    return new PGExprEntity(static_cast<double>(*v));
}

double ConstExprNode::evalAsDouble(ElemNode* subscript, int, IndexArea*, int, int) {
    const Value* v = lookup(subscript);
    if (!v) return 0.0;
    if (v->getType() == VT_TEXT) {
        const DataTextPlaces::Place* place = nullptr;
        // Text is handed to text_value_as_number together with its place, where known, before the
        // cast below is reached.
        if (textPlaces) {
            auto it = textPlaces->byText.find(v->textValue());
            if (it != textPlaces->byText.end()) place = &it->second;
        }
        text_value_as_number(v->toQuotedText(), place ? place->source.c_str() : nullptr, place ? place->line : 0,
                             textPlaces ? textPlaces->dataName.c_str() : nullptr,
                             "ConstExprNode::evalAsDouble is called for character.");
    }
    return static_cast<double>(*v);
}

Arg* ConstExprNode::evalAsArg(ElemNode* subscript) {
    const Value* v = lookup(subscript);
    if (!v) return new PGDoubleArg(0.0);
    if (v->getType() == VT_TEXT) {
        PGCharArg* arg = new PGCharArg(pg_name_pool_copy(v->toQuotedText()));
        notePlaceOn(arg, v);
        return arg;
    }
    return new PGDoubleArg(static_cast<double>(*v));
}

Arg* ConstExprNode::evalAsNumberArg(ElemNode* subscript) {
    const Value* v = lookup(subscript);
    if (!v) return new PGDoubleArg(0.0);
    // Null tells the caller that the value is text; an absent tuple still gives 0.0.
    if (v->getType() == VT_TEXT) return nullptr;
    return new PGDoubleArg(static_cast<double>(*v));
}

void ConstExprNode::evaluate(Value& out, ElemNode* subscript, int, IndexArea*, int& isZero) {
    // isZero marks a missing value, not a stored 0, which comes back with isZero = 0. A subscript
    // on a scalar counts as missing here, whereas lookup would return the scalar.
    const Value* v = nullptr;
    if (subscript) {
        if (indexSet) v = lookup(subscript);
    } else if (nValues > 0) {
        v = values[0];
    }
    if (v) {
        isZero = 0;
        out = *v;
    } else {
        isZero = 1;
        out = Value(0);
    }
}

IndexArea* ConstExprNode::checkIndex(ElemArc* subscript) {
    if (!subscript) {
        // A table needs a subscript of its own dimension and a scalar takes none. A mismatch ends
        // the program, so the null result means that the check passed.
        if (indexSet && indexSet->getDim() != 0) {
            if (message1(5)) index_error();
            fatal_exit();
        }
        return nullptr;
    }
    if (!indexSet || indexSet->getDim() != subscript->getDim()) index_error();
    return nullptr;
}

PGExpr* ConstExprNode::symblicEval(IndexArea*, int, ElemNameMap*) {
    // A table's value depends on the subscript, so only a scalar can be given without one.
    if (indexSet) return nullptr;
    return eval(nullptr, 0, 0, nullptr);
}

CPForStmt* ConstExprNode::makeExpandPlan(ExprArc* self, ElemRefList&, ElemRefList& out) {
    out.count = 0;
    return EXPR_OP(planLeaf)(self);
}

void ConstExprNode::print(int mode, int) {
    MsgStream << "{";
    if (nValues == 0) {
        MsgStream << "null";
    } else if (!indexSet) {
        values[0]->print();
    } else {
        const int n = indexSet->nElem;
        for (int i = 0; i < n; ++i) {
            // Long tables are cut: with n = 25, entries 0 to 10 are printed, then i jumps to 15
            // and the last ten follow.
            if (n > 20 && i == 11) {
                MsgStream << "< ... > ";
                i = n - 10;
            }
            MsgStream << "[";
            indexSet->getElem(i)->print(1, 0);
            MsgStream << "]";
            values[i]->print();
        }
    }
    MsgStream << ";}";
    if (mode == 0) MsgStream << "\n";
}

// ---------------------------------------------------------------- copies and updates

ConstExprNode* ConstExprNode::copy() const {
    // Values are duplicated and the element nodes shared, in a new set filled in the same order.
    // The dense layout is not carried over, so the copy searches by tuple, and updateValue accepts
    // it even when the source is dense.
    ConstExprNode* c = new ConstExprNode();
    if (textPlaces) c->textPlaces.reset(new DataTextPlaces(*textPlaces));
    if (!indexSet) {
        if (nValues > 0) c->setScalar(new Value(*values[0]));
        return c;
    }
    c->indexSet = new ConstSetNodeGeneral();
    for (int i = 0; i < indexSet->nElem; ++i) c->indexSet->addElem(indexSet->getElem(i));
    if (c->indexSet->nElem != nValues) {
        std::printf("Impossible, |c->Offset| = %d, |Offset->getnElem()| = %d\n", nValues, c->indexSet->nElem);
        std::fflush(stdout);
        fatal_exit();
    }
    c->values.grow(nValues);
    for (int i = 0; i < nValues; ++i) c->values[i] = new Value(*values[i]);
    c->nValues = nValues;
    return c;
}

void ConstExprNode::updateValue(ConstElemNode* element, const Value& v, int append, int noInsert) {
    // With append the entry is added without a search, so the caller must know that the tuple is
    // new. Otherwise a tuple that is found gets a new value and an absent one is added. noInsert
    // suppresses adding in both cases. The dense form is refused, because a new tuple would break
    // its row-major positions.
    if (nDense > 0) {
        std::printf("Not implemented updateValue for dense data\n");
        std::fflush(stdout);
        fatal_exit();
    }
    if (append) {
        if (noInsert) return;
        if (!element) {
            setScalar(new Value(v));
            return;
        }
        ownIndexSet();
        addEntry(element, new Value(v));
        return;
    }
    if (!element) {
        // A new Value: a copy made from this node never shares it.
        setScalar(new Value(v));
        return;
    }
    const int p = indexSet ? indexSet->getElemPos(ElemValue(*element)) : -1;
    if (p >= 0 && p < nValues) {
        delete values[p];
        values[p] = new Value(v);
        return;
    }
    if (noInsert) return;
    // finalizeTable may have left a shared set here, which must not receive the new tuple.
    ownIndexSet();
    addEntry(element, new Value(v));
}

// ---------------------------------------------------------------- random constants

double ConstExprNodeRandom::drawValue() {
    // Each call draws anew, so two evaluations of one node can differ, and the subscript plays no
    // part.
    if (!distribution) unimplemented_function("drand48");
    return distribution->draw();
}

PGExpr* ConstExprNodeRandom::eval(ElemNode*, int, int, IndexArea*) { return new PGExprEntity(drawValue()); }

double ConstExprNodeRandom::evalAsDouble(ElemNode*, int, IndexArea*, int, int) { return drawValue(); }

Arg* ConstExprNodeRandom::evalAsArg(ElemNode*) { return new PGDoubleArg(drawValue()); }
Arg* ConstExprNodeRandom::evalAsNumberArg(ElemNode*) { return new PGDoubleArg(drawValue()); }

PGExpr* ConstExprNodeRandom::symblicEval(IndexArea*, int, ElemNameMap*) { return eval(nullptr, 0, 0, nullptr); }
