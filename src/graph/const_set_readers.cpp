// Reading constant sets from the items of a data statement: general sets
// with ranges and bracketed index items, sequences and intervals.
#include <memory>
#include <string>

#include "graph/const_elem_hash_table.h"
#include "graph/const_set_node.h"
#include "graph/const_set_sequence.h"
#include "graph/data_items.h"
#include "io/data_input.h"
#include "io/value_stream.h"
#include "runtime/msg.h"

namespace {

[[noreturn]] void data_error(int no, const char* detail) {
    if (message1(no)) MsgStream << detail;
    fatal_exit();
}

// The prefix's components (when there is a prefix) followed by those of item.
ConstElemNode* prefixed_element(ConstElemNode* prefix, ConstElemNode* item) {
    // The parts are gathered in a local general node, prefix first, and simplify gives the node to
    // hand out: prefix (a) with item 3 gives (a, 3), a null prefix only the item's components.
    ConstElemNodeGeneral tmp;
    if (prefix) tmp.appendComponents(*prefix);
    tmp.appendComponents(*item);
    return tmp.simplify();
}

}  // namespace

// ============================================================ general sets

void ConstSetNodeGeneral::assign(ConstElemNode* prefix, int dim, int& pos, const DataItems& data) {
    // pos is input and result: on return it is -1 when the data is used up, or the index of a
    // bracketed item, which the constructor then opens as its next group. A bracketed item
    // followed directly by another one or by the end adds no elements.
    if (data.atEnd(pos)) {
        pos = -1;
        return;
    }
    for (;;) {
        const int kind = data.kinds[pos];
        if (kind == 1) return;  // the caller's next index item
        if (kind == 2) {
            if (pos == data.count - 1)
                data_error(20, "Invalid Data: can not match the pattern from ... to.\n");
            // The value before the marker was already added as an element by the previous round,
            // and the range adds it again. For 1 .. 4 the list becomes 1, 1, 2, 3, 4; the
            // constructor's duplicate removal brings it back to 1, 2, 3, 4.
            const int p = pos;
            pos = p + 1;
            expandFromTo(prefix, p, data);
            // pos stands on the range's end value, which expandFromTo has already read by way of
            // p, so it is stepped over.
            pos = pos + 1;
        } else {
            ConstElemNodeGeneral tmp;
            if (prefix) tmp.appendComponents(*prefix);
            for (int d = 0; d < dim; ++d) {
                // An element must be complete: with dim 2 the items 1 2 3 stop the run at the
                // missing fourth value, as does a marker or bracketed item inside an element.
                if (data.atEnd(pos) || data.kinds[pos] != 0)
                    data_error(22, "Invalid Data: Dimension conflicts.\n");
                tmp.appendComponents(*data.items[pos]);
                ++pos;
            }
            addElem(tmp.simplify());
        }
        if (data.atEnd(pos)) {
            pos = -1;
            return;
        }
    }
}

void ConstSetNodeGeneral::expandFromTo(ConstElemNode* prefix, int p, const DataItems& data) {
    if (p < 1 || p >= data.count)
        data_error(23, "expandFromTo: ... cannot be head or tail of the stream\n");
    // Reading starts at the value before the marker and takes at most three items, so in 1 .. 5 7
    // the 7 is left to become an element and is not taken as a step.
    ConstSetNodeSequence seq(p - 1, data);
    const int n = seq.getnElem();
    for (int i = 0; i < n; ++i) {
        ConstElemNode* term = seq.getElem(i);
        if (prefix)
            addElem(new ConstElemNodeGeneral(*prefix, *term));
        else
            addElem(term);  // a one-component term stands for itself
    }
}

// The elements of all groups are first read into this set in data order, with starts[j] marking
// where group j begins. Repeated index items are resolved only afterwards, since a later group can
// displace an earlier one. Without bracketed items, removing duplicates is all that remains.
ConstSetNodeGeneral::ConstSetNodeGeneral(int dim, const DataItems& data, ConstSetNodeGeneral*& indexSet)
    : ConstSetNode() {
    indexSet = nullptr;
    int pos = 0;
    int nGroups = 0;
    Block<int> starts;
    while (pos >= 0) {
        if (data.count > 0 && !data.atEnd(pos) && data.kinds[pos] == 1) {
            ConstElemNode* item = data.items[pos];
            if (!indexSet) indexSet = new ConstSetNodeGeneral();
            ++pos;
            starts.grow(nGroups + 1);
            starts[nGroups++] = nElem;
            indexSet->addElem(item);
            assign(item, dim, pos, data);
        } else {
            assign(nullptr, dim, pos, data);
        }
    }
    if (!indexSet) {
        removeDuplicates();
        return;
    }
    starts.grow(nGroups + 1);
    starts[nGroups] = nElem;
    // Of several groups with equal index items only the last one counts.
    indexSet->ensureHashTable(-1, -1);
    Block<int> firstPos(nGroups);
    Block<int> lastGroup(nGroups);
    // Groups and index items share their numbering, as addElem appends repeated items too. For [a]
    // 1 [b] 2 [a] 3, firstPos is 0, 1, 0 and lastGroup[0] ends as 2, so group 0 is skipped below
    // and (b, 2), (a, 3) are kept.
    for (int j = 0; j < nGroups; ++j) {
        firstPos[j] = indexSet->getElemPos(indexSet->getElemValue(j));
        lastGroup[firstPos[j]] = j;
    }
    auto* kept = new ConstSetNodeGeneral();
    for (int j = 0; j < nGroups; ++j) {
        if (lastGroup[firstPos[j]] != j) continue;
        for (int i = starts[j]; i < starts[j + 1]; ++i) kept->addElem(elems[i]);
    }
    // The index set may lose its duplicates only now, because the loops above use its positions as
    // group numbers.
    indexSet->removeDuplicates();
    kept->ensureHashTable(-1, -1);
    kept->removeDuplicates();
    copyFrom(*kept);
    delete kept;
}

// ================================================================ sequences

void ConstSetNodeSequence::assign(ConstElemNode* prefix, int dim, int& pos, const DataItems& data) {
    // This sets only the three terms; the constructors must call computeCount afterwards to get
    // the count and the last term actually reached.
    if (dim != 1) data_error(37, "Invalid Data: Dimension must be 1.\n");
    ConstElemNode* terms[3] = {nullptr, nullptr, nullptr};
    int nTerms = 0;
    for (int round = 0; round < 3 && !data.atEnd(pos); ++round) {
        const int kind = data.kinds[pos];
        if (kind == 0) {
            // The ends and step of a range are numbers: a text there (nan,
            // say) is named at its data file and line.
            const Value& v = data.items[pos]->getValue(0);
            if (v.getType() == VT_TEXT && data.source && *data.source) {
                char text[128];
                v.toText(static_cast<int>(sizeof text), text);
                data_input_fault(data.source, data.lineOf(pos),
                                 std::string("text \"") + text + "\" in a range where a number is needed");
            }
            terms[nTerms++] = prefixed_element(prefix, data.items[pos]);
            ++pos;
        } else if (kind == 2) {
            // The marker is accepted only after exactly one value, so 1 .. 5 passes, while .. 5
            // and 1 5 .. stop the run.
            if (nTerms != 1) data_error(39, "Invalid Data: format is first .. last, step\n");
            ++pos;
        } else {
            data_error(39, "Invalid Data: Dimension conflicts or Element with bracket exists.\n");
        }
    }
    if (nTerms != 2 && nTerms != 3) data_error(39, "Invalid Data: format is first .. last, step\n");
    firstTerm = terms[0];
    lastTerm = terms[1];
    // direction() reads firstTerm and lastTerm, so both must be set before this line: 5 .. 1 gets
    // step -1, and equal ends get 0.
    stepTerm = nTerms == 3 ? terms[2] : new ConstElemNodeValue(direction());
    pos = -1;
}

ConstSetNodeSequence::ConstSetNodeSequence(int start, const DataItems& data) : ConstSetNode() {
    firstTerm = new ConstElemNodeValue(0.0);
    lastTerm = new ConstElemNodeValue(0.0);
    stepTerm = new ConstElemNodeValue(0.0);
    int pos = start;
    assign(nullptr, 1, pos, data);
    computeCount();
}

ConstSetNodeSequence::ConstSetNodeSequence(int dim, const DataItems& data, ConstSetNodeGeneral*& indexSet)
    : ConstSetNode() {
    if (dim != 1) data_error(37, "Invalid Data: Dimension must be 1.\n");
    indexSet = nullptr;
    int pos = 0;
    while (pos >= 0) {
        ConstElemNode* prefix = nullptr;
        if (!data.atEnd(pos) && data.kinds[pos] == 1) {
            if (!indexSet) indexSet = new ConstSetNodeGeneral();
            indexSet->addElem(data.items[pos]);
            prefix = data.items[pos];
            ++pos;
        }
        // The bracketed item is not counted: [a] 1 .. 5 leaves three items here. Empty data leaves
        // 0 and stops the run, where a general set would just be empty.
        const int left = data.count - pos;
        if (left != 3 && left != 4) data_error(39, "Invalid Data: format is first .. last, step\n");
        assign(prefix, dim, pos, data);
    }
    computeCount();
}

// ================================================================ intervals

void ConstSetNodeInterval::assign(ConstElemNode* prefix, int, int& pos, const DataItems& data) {
    // The first value goes to upperBound and the second to lowerBound, so the bounds are not
    // usable until the constructor has called orderBounds. The data 2 5 gives upper 2 and lower 5
    // here, which that call turns into lower 2 and upper 5.
    int nValues = 0;
    while (!data.atEnd(pos)) {
        const int kind = data.kinds[pos];
        if (kind == 0) {
            if (nValues >= 2) data_error(30, "Invalid Data: need only lower&upper bound.\n");
            ConstElemNode* bound = prefixed_element(prefix, data.items[pos]);
            if (nValues == 0)
                upperBound = bound;
            else
                lowerBound = bound;
            ++nValues;
            ++pos;
        } else if (kind == 1) {
            if (nValues == 2) return;
            data_error(30, "Incomplete Data: need lower&upper bound.\n");
        } else {
            data_error(30, "Invalid Data: Dimension conflicts.\n");
        }
    }
    // Both bounds are needed before the data ends.
    if (nValues < 2) data_error(30, "Incomplete Data: need lower&upper bound.\n");
    pos = -1;
}

ConstSetNodeInterval::ConstSetNodeInterval(int dim, const DataItems& data, ConstSetNodeGeneral*& indexSet)
    : ConstSetNode() {
    if (dim != 1) data_error(26, "Invalid Data: Dimension must be 1.\n");
    indexSet = nullptr;
    int pos = 0;
    while (pos >= 0) {
        if (!data.atEnd(pos) && data.kinds[pos] == 1) {
            ConstElemNode* item = data.items[pos];
            if (!indexSet) indexSet = new ConstSetNodeGeneral();
            indexSet->addElem(item);
            ++pos;
            assign(item, dim, pos, data);
        } else {
            assign(nullptr, dim, pos, data);
        }
    }
    orderBounds();
}

// ============================================================ data objects

DataItems data_items_of(const ValueStream& stream) {
    DataItems d;
    // Only the items actually held are read (a table-backed object holds none).
    d.count = stream.count;
    if (d.count > stream.items.capacity) d.count = static_cast<int>(stream.items.capacity);
    if (d.count > stream.kinds.capacity) d.count = static_cast<int>(stream.kinds.capacity);
    if (d.count < 0) d.count = 0;
    d.items = stream.items.data;
    d.kinds = stream.kinds.data;
    d.source = stream.inputName().c_str();
    d.lines = stream.tokenLines.data;
    d.nLines = static_cast<int>(stream.tokenLines.capacity);
    return d;
}

ConstSetNodeGeneral::ConstSetNodeGeneral(int dim, const ValueStream& stream, ConstSetNodeGeneral*& indexSet)
    : ConstSetNodeGeneral(dim, data_items_of(stream), indexSet) {}

ConstSetNodeSequence::ConstSetNodeSequence(int start, const ValueStream& stream)
    : ConstSetNodeSequence(start, data_items_of(stream)) {}

ConstSetNodeSequence::ConstSetNodeSequence(int dim, const ValueStream& stream, ConstSetNodeGeneral*& indexSet)
    : ConstSetNodeSequence(dim, data_items_of(stream), indexSet) {}

ConstSetNodeInterval::ConstSetNodeInterval(int dim, const ValueStream& stream, ConstSetNodeGeneral*& indexSet)
    : ConstSetNodeInterval(dim, data_items_of(stream), indexSet) {}
