// PGNodeArray: the program-graph nodes of one declared expression (the
// PGVars of a declared variable) by definition number and element key.
// Each definition has a row: a key set (at first the definition's shared
// area set) with one slot per key. A key outside the set is appended to a
// set the row owns; the row takes that set over, keeping only the keys
// that hold a node, the first time it needs one.
#pragma once
#include "runtime/block.h"

class ConstSetNodeGeneral;
class ElemValue;

struct PGNodeRow {
    ConstSetNodeGeneral* keySet = nullptr;  // null for a scalar definition
    int nSlots = 0;
    Block<void*> slots;
    int ownSet = 0;  // 1 once the key set is the row's own
};

class PGNodeArray {
public:
    PGNodeArray() = default;
    ~PGNodeArray();
    PGNodeArray(const PGNodeArray&) = delete;
    PGNodeArray& operator=(const PGNodeArray&) = delete;

    // The slot of key in definition cn's row. On the row's first use its
    // key set is `shared`; position is the key's position in `shared`
    // (negative: looked up). A key without components uses slot 0.
    void** slot(int cn, const ElemValue& key, ConstSetNodeGeneral* shared, int position);
    // The slot of key in definition cn. An empty slot when create is 0
    // stops the run (the message names the key, cn and node).
    void** search(const ElemValue& key, int cn, const void* node, int create,
                  ConstSetNodeGeneral* shared = nullptr);

    // The row of definition cn; null when it has none.
    PGNodeRow* row(int cn) const;
    int rowCount() const { return nRowTable; }

private:
    PGNodeRow* makeRow(int cn);
    void makeOwnSet(PGNodeRow& r);

    int nRowTable = 0;
    Block<int> rowTable;  // definition -> position in rows, -1 none
    int nRows = 0;
    Block<PGNodeRow*> rows;
};

// One row's slots in the order of its key set.
class PGNodeArrayCursor {
public:
    explicit PGNodeArrayCursor(const PGNodeRow& row);
    // The next slot position in key-set order; -1 at the end.
    int next();

    int position = 0;
    int count = 0;
    Block<int> order;
};

// Every node of an array: rows by increasing definition number, in each
// row the non-empty slots in key-set order.
class PGNodeArrayIterator {
public:
    explicit PGNodeArrayIterator(const PGNodeArray& a) : array(&a) {}
    ~PGNodeArrayIterator() { delete cursor; }
    PGNodeArrayIterator(const PGNodeArrayIterator&) = delete;
    PGNodeArrayIterator& operator=(const PGNodeArrayIterator&) = delete;

    // The first node; null when the array holds none.
    void* first();
    // The next node; null at the end.
    void* next();

    int rowNumber = -1;
    const PGNodeArray* array;
    PGNodeArrayCursor* cursor = nullptr;

private:
    void* fromRow(int cn);
    void* walkCursor();
};
