/*
 * Stores untyped node pointers in two steps, from definition number to row and from key to slot.
 * Callers fill the slots that slot() or search() hands out, and the iterator later visits the
 * filled ones through a cursor for each row. A row that leaves its shared key set renumbers its
 * slots, so a slot address must be used before the next insertion into that row.
 */
#include "model/pg_node_array.h"

#include <cstdio>

#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "runtime/msg.h"

// Frees the rows and the key sets they own; shared key sets and the nodes in the slots belong to
// others.
PGNodeArray::~PGNodeArray() {
    for (int i = 0; i < nRows; ++i) {
        if (rows[i]->ownSet) delete rows[i]->keySet;
        delete rows[i];
    }
}

PGNodeRow* PGNodeArray::row(int cn) const {
    if (cn < 0 || cn >= nRowTable) return nullptr;
    const int r = rowTable[cn];
    return r >= 0 ? rows[r] : nullptr;
}

PGNodeRow* PGNodeArray::makeRow(int cn) {
    if (PGNodeRow* r = row(cn)) return r;
    if (cn >= nRowTable) {
        rowTable.grow(cn + 1);
        // Definitions may arrive with gaps: with two table entries and cn 5, positions 2 to 5
        // become -1 before 5 gets its row. cn must not be negative.
        for (int i = nRowTable; i <= cn; ++i) rowTable[i] = -1;
        nRowTable = cn + 1;
    }
    rows.grow(nRows + 1);
    rows[nRows] = new PGNodeRow();
    rowTable[cn] = nRows;
    return rows[nRows++];
}

void PGNodeArray::makeOwnSet(PGNodeRow& r) {
    if (r.ownSet) {
        MsgStream << "makeCsnOriginal:: Impossible. csnIsOriginal = " << r.ownSet << "\n";
        fatal_exit();
    }
    auto* own = new ConstSetNodeGeneral();
    int kept = 0;
    // Keys and slots are compacted together: with nodes in slots 0 and 2 of four, key 2 moves to
    // position 1 in both. Since kept never passes i, no unread slot is overwritten.
    for (int i = 0; i < r.nSlots; ++i) {
        if (!r.slots[i]) continue;
        own->addElem(new ConstElemNodeGeneral(r.keySet->getElemValue(i)));
        r.slots[kept++] = r.slots[i];
    }
    for (int i = kept; i < r.nSlots; ++i) r.slots[i] = nullptr;
    r.nSlots = kept;
    r.keySet = own;
    r.ownSet = 1;
}

void** PGNodeArray::slot(int cn, const ElemValue& key, ConstSetNodeGeneral* shared, int position) {
    PGNodeRow& r = *makeRow(cn);
    if (key.nDim == 0) {
        if (r.nSlots == 0) {
            r.slots.grow(1);
            r.slots[0] = nullptr;
            r.nSlots = 1;
        }
        return &r.slots[0];
    }
    if (!r.keySet && r.nSlots == 0) {
        r.keySet = shared;
        r.nSlots = shared ? shared->getnElem() : 0;
        r.slots.grow(r.nSlots > 0 ? r.nSlots : 1);
        for (int i = 0; i < r.nSlots; ++i) r.slots[i] = nullptr;
    }
    int p = -1;
    if (r.keySet) {
        const ConstSetNodeGeneral* keys = r.keySet;
        // The caller's position counts only while the row still uses that shared set; after a
        // takeover the numbering differs and the key must be looked up.
        p = (r.keySet == shared && !r.ownSet && position >= 0) ? position : keys->getElemPos(key);
    }
    // A shared set can have grown since the row started, so a position past nSlots is treated as a
    // new key.
    if (p >= 0 && p < r.nSlots) return &r.slots[p];
    // A new key: the row takes its own set the first time, then appends.
    if (!r.ownSet) {
        if (r.keySet) {
            makeOwnSet(r);
        } else {
            r.keySet = new ConstSetNodeGeneral();
            r.ownSet = 1;
        }
    }
    r.keySet->addElem(new ConstElemNodeGeneral(key));
    r.slots.grow(r.nSlots + 1);
    r.slots[r.nSlots] = nullptr;
    return &r.slots[r.nSlots++];
}

void** PGNodeArray::search(const ElemValue& key, int cn, const void* node, int create,
                           ConstSetNodeGeneral* shared) {
    void** s = nullptr;
    // Without create, a missing row is not made just to report the failure.
    if (create || row(cn)) s = slot(cn, key, shared, -1);
    if ((!s || !*s) && !create) {
        MsgStream << "PGNodeArray:search desired PGNode not found.\n" << "ev:";
        key.print();
        char ptr[32];
        std::snprintf(ptr, sizeof ptr, "%p", node);
        MsgStream << "cn:" << cn << "\n" << "pgn=" << ptr << "\n";
        fatal_exit();
    }
    return s;
}

// ---------------------------------------------------------------- cursor

PGNodeArrayCursor::PGNodeArrayCursor(const PGNodeRow& row) {
    if (!row.keySet) {
        count = 1;
        order.resize(1);
        order[0] = 0;
        return;
    }
    count = row.keySet->getnElem();
    if (count > 0) row.keySet->setOrder(order);
}

int PGNodeArrayCursor::next() {
    while (position < count) {
        const int p = order[position++];
        if (p == -1) {
            // Moves to the end so that later calls keep answering -1.
            position = count;
            return -1;
        }
        if (p >= 0) return p;  // -2 marks a repeated value
    }
    return -1;
}

// ---------------------------------------------------------------- iterator

void* PGNodeArrayIterator::walkCursor() {
    const PGNodeRow* r = array->row(rowNumber);
    for (int p = cursor->next(); p >= 0; p = cursor->next())
        if (p < r->nSlots && r->slots[p]) return r->slots[p];
    delete cursor;
    cursor = nullptr;
    return nullptr;
}

void* PGNodeArrayIterator::fromRow(int cn) {
    // The member itself is the loop counter, so next() can resume at the following row; -1 marks
    // the end.
    for (rowNumber = cn; rowNumber < array->rowCount(); ++rowNumber) {
        const PGNodeRow* r = array->row(rowNumber);
        if (!r) continue;
        cursor = new PGNodeArrayCursor(*r);
        if (void* n = walkCursor()) return n;
    }
    rowNumber = -1;
    return nullptr;
}

void* PGNodeArrayIterator::first() {
    delete cursor;
    cursor = nullptr;
    return fromRow(0);
}

void* PGNodeArrayIterator::next() {
    if (rowNumber < 0) return nullptr;
    if (cursor)
        if (void* n = walkCursor()) return n;
    return fromRow(rowNumber + 1);
}
