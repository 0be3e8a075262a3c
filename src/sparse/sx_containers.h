// Sparse containers of the simplex engine: the column-wise pattern
// SxColPattern with a per-column reserve, the matrix SxColMatrix<T> (the
// pattern plus a parallel value vector), the keyed linked lists
// SxBucketList and the insertion-ordered set SxIndexSet. Index arguments are
// not validated: callers stay within the sizes they set up.
#pragma once
#include <cstdint>

#include "sparse/sx_vec.h"

// Column j occupies storage slots start[j] .. start[j]+capacity[j]-1, the
// first count[j] of them holding its entries in no particular order. Columns
// need not lie in column order; a moved column leaves a hole until the next
// compaction. The storage size is rowIndex.capacity.
struct SxColPattern {
    int rows = 0;  // number of rows
    int used = 0;  // end of the used storage (start of the free tail)
    SxVec<int> start;
    SxVec<int> capacity;
    SxVec<int> count;
    SxVec<int> rowIndex;

    SxColPattern() = default;
    SxColPattern(const SxColPattern&) = delete;
    SxColPattern& operator=(const SxColPattern&) = delete;

    int nCols() const { return start.count; }
    int storageSize() const { return rowIndex.capacity; }
    int* colRows(int j) { return rowIndex.data + start.data[j]; }
    const int* colRows(int j) const { return rowIndex.data + start.data[j]; }

    void clearAll();
    void assign(const SxColPattern& o);
    // nCols empty columns of no capacity; storage of at least `storage` slots.
    void init(int nCols, int nRows, int storage);
    // Columns sized exactly by the triplets, entries appended in triplet order.
    void buildFromTriplets(int nCols, int nRows, int nnz, const int* colOf, const int* rowOf);
    void countColumns(int n, const int* colOf);
    void setCapacities(const SxVec<int>& src);
    void setCapacities(int n, const int* src);
    void addCapacity(int c);
    void addCapacityAt(int n, const int* cols, int c);
    void rebuildStarts();
    void setColumn(int j, int n, const int* rowList);
    void setColumnRows(int j, int cap, int n, const int* rowList);
    void append(int j, int r) { rowIndex.data[start.data[j] + count.data[j]++] = r; }
    // Appends, first enlarging a full column; returns the storage position.
    int appendGrow(int j, int r);
    void removeAt(int j, int k);
    void removeRow(int r, int n, const int* cols);
    int find(int j, int r) const;
    void swapColumns(int a, int b);
    void clearColumn(int j, int cap);
    void reserveColumn(int j, int cap);
    void compact(int size);

protected:
    // Core operations; `val` is the parallel value vector of a matrix, null
    // for a pattern.
    template <class V>
    void initImpl(int nCols, int nRows, int storage, SxVec<V>* val);
    template <class V>
    void removeAtImpl(int j, int k, SxVec<V>* val);
    template <class V>
    void removeRowImpl(int r, int n, const int* cols, SxVec<V>* val);
    template <class V>
    void reserveColumnImpl(int j, int cap, SxVec<V>* val);
    template <class V>
    void compactImpl(int size, SxVec<V>* val);
};

template <class T>
struct SxColMatrix : SxColPattern {
    SxVec<T> value;  // parallel to rowIndex

    T* colValues(int j) { return value.data + start.data[j]; }
    const T* colValues(int j) const { return value.data + start.data[j]; }

    void clearAll() {
        SxColPattern::clearAll();
        value.clear();
    }
    void assign(const SxColMatrix& o) {
        SxColPattern::assign(o);
        value.assign(o.value);
    }
    void init(int nCols, int nRows, int storage) { initImpl(nCols, nRows, storage, &value); }
    void setColumn(int j, int n, const int* rowList, const T* values) {
        const int s = start.data[j];
        for (int k = 0; k < n; ++k) {
            rowIndex.data[s + k] = rowList[k];
            value.data[s + k] = values[k];
        }
        count.data[j] = n;
    }
    void append(int j, int r, T v) {
        const int p = start.data[j] + count.data[j]++;
        rowIndex.data[p] = r;
        value.data[p] = v;
    }
    // For an empty column only: takes one slot more at the end of the storage.
    void appendFresh(int j, int r, T v) {
        static_assert(std::is_same<T, double>::value, "appendFresh is double only");
        start.data[j] = used;
        capacity.data[j] += 1;
        used += capacity.data[j];
        append(j, r, v);
    }
    int appendGrow(int j, int r, T v) {
        if (capacity.data[j] <= count.data[j]) reserveColumn(j, count.data[j] + 1);
        const int p = start.data[j] + count.data[j]++;
        rowIndex.data[p] = r;
        value.data[p] = v;
        return p;
    }
    void removeAt(int j, int k) { removeAtImpl(j, k, &value); }
    void removeRow(int r, int n, const int* cols) { removeRowImpl(r, n, cols, &value); }
    void clearColumn(int j, int cap) {
        count.data[j] = 0;
        if (capacity.data[j] < cap) reserveColumn(j, cap);
    }
    void reserveColumn(int j, int cap) { reserveColumnImpl(j, cap, &value); }
    void compact(int size) { compactImpl(size, &value); }

    // x[row] -= value, x[row] += value, x[row] += a*value over column j
    // (double only; unrolled by four).
    void subtractColumn(int j, double* x) const { scaledColumnInto(-1.0, j, x); }
    void addColumn(int j, double* x) const { scaledColumnInto(1.0, j, x); }
    void addScaledColumn(double a, int j, double* x) const { scaledColumnInto(a, j, x); }

    // Pattern-only operations are not offered on a matrix.
    void buildFromTriplets(int, int, int, const int*, const int*) = delete;
    void setColumnRows(int, int, int, const int*) = delete;
    void setColumn(int, int, const int*) = delete;
    void append(int, int) = delete;
    int appendGrow(int, int) = delete;

private:
    void scaledColumnInto(double a, int j, double* x) const {
        static_assert(std::is_same<T, double>::value, "column operations are double only");
        const int s = start.data[j], n = count.data[j];
        const int* r = rowIndex.data + s;
        const T* v = value.data + s;
        const int rem = n % 4;
        for (int k = 0; k < rem; ++k) x[r[k]] += a * v[k];
        for (int k = rem; k < n; k += 4) {
            x[r[k]] += a * v[k];
            x[r[k + 1]] += a * v[k + 1];
            x[r[k + 2]] += a * v[k + 2];
            x[r[k + 3]] += a * v[k + 3];
        }
    }
};

// ---- core operations ----

template <class V>
void SxColPattern::initImpl(int nCols, int nRows, int storage, SxVec<V>* val) {
    start.zeros(nCols);
    capacity.zeros(nCols);
    count.zeros(nCols);
    rows = nRows;
    used = 0;
    if (rowIndex.capacity < storage) rowIndex.reallocate(storage, storage);
    if (val && val->capacity < storage) val->reallocate(storage, storage);
}

template <class V>
void SxColPattern::removeAtImpl(int j, int k, SxVec<V>* val) {
    const int last = --count.data[j];
    if (k != last) {
        const int s = start.data[j];
        rowIndex.data[s + k] = rowIndex.data[s + last];
        if (val) val->data[s + k] = val->data[s + last];
    }
}

template <class V>
void SxColPattern::removeRowImpl(int r, int n, const int* cols, SxVec<V>* val) {
    for (int t = 0; t < n; ++t) {
        const int j = cols[t];
        const int k = find(j, r);
        if (k >= 0) removeAtImpl(j, k, val);
    }
}

template <class V>
void SxColPattern::reserveColumnImpl(int j, int cap, SxVec<V>* val) {
    const int64_t freeSlots = static_cast<int64_t>(rowIndex.capacity) - used;
    if (freeSlots < cap) {
        // Shrink every reserve to fit, give column j its room, 5 spare slots
        // per column, and compact to twice the total.
        const int nc = nCols();
        int64_t total = 0;
        for (int c = 0; c < nc; ++c) capacity.data[c] = count.data[c];
        if (capacity.data[j] < cap) capacity.data[j] = cap;
        for (int c = 0; c < nc; ++c) {
            capacity.data[c] += 5;
            total += capacity.data[c];
        }
        compactImpl(sx_checked_size(2 * total), val);
        return;
    }
    const int s = start.data[j], n = count.data[j];
    for (int k = 0; k < n; ++k) rowIndex.data[used + k] = rowIndex.data[s + k];
    if (val)
        for (int k = 0; k < n; ++k) val->data[used + k] = val->data[s + k];
    start.data[j] = used;
    capacity.data[j] = cap;
    used += cap;
}

template <class V>
void SxColPattern::compactImpl(int size, SxVec<V>* val) {
    SxVec<int> fresh;
    fresh.reallocate(size, size);
    SxVec<V> freshVal;
    if (val) freshVal.reallocate(size, size);
    const int nc = nCols();
    int pos = 0;
    for (int j = 0; j < nc; ++j) {
        const int s = start.data[j], n = count.data[j];
        for (int k = 0; k < n; ++k) fresh.data[pos + k] = rowIndex.data[s + k];
        if (val)
            for (int k = 0; k < n; ++k) freshVal.data[pos + k] = val->data[s + k];
        start.data[j] = pos;
        pos += capacity.data[j];
    }
    used = pos;
    rowIndex.swapContents(fresh);
    if (val) val->swapContents(freshVal);
}

// Items in doubly linked lists by integer key. Only keys 1 .. keys-1 have
// lists; an item whose key is below 1 is in no list (keyOf -1 after a move).
struct SxBucketList {
    SxVec<int> keyOf;  // per item
    SxVec<int> head;   // per key
    SxVec<int> next;   // per item
    SxVec<int> tail;   // per key
    SxVec<int> prev;   // per item

    SxBucketList() = default;
    SxBucketList(int items, int keys);
    SxBucketList(const SxBucketList&) = delete;
    SxBucketList& operator=(const SxBucketList&) = delete;

    int items() const { return keyOf.count; }
    int keys() const { return head.count; }

    // keyOf := keyArray[0 .. items-1]; items of key >= 1 appended in
    // increasing order.
    void build(int items, int keys, const int* keyArray);
    void rebuild(const int* keyArray);
    // Unlinks the item and appends it at the tail of list `key`; a key below
    // 1 takes it out of every list.
    void move(int item, int key);

    // Count-list operations (insertion at the head: the most recently
    // changed item first).
    // keyOf, next, prev := n x -1; head, tail := keys x -1.
    void setUp(int n, int keys);
    // Unlinks i and sets its key to -1.
    void remove(int i);
    // Moves i to the head of the list of key keyOf[i] + d; a new key below 1
    // takes it out of every list.
    void shiftKey(int i, int d);
    void shiftRange(const int* idx, int lo, int hi, int d);
    // Each listed item: key 1 -> out of every list (key -1); else one key
    // lower, at the head.
    void decrementKeys(const int* list, int n);
    void removeAll(const int* list, int n);

private:
    void unlink(int item);
    void linkHead(int item, int key);
};

// A set of small non-negative integers in order of insertion.
struct SxIndexSet {
    SxVec<int> members;   // in order of insertion
    SxVec<int> position;  // per possible element: place in members, -1 when absent

    SxIndexSet() = default;
    SxIndexSet(const SxIndexSet&) = delete;
    SxIndexSet& operator=(const SxIndexSet&) = delete;

    // Empties the set and makes room for elements 0 .. n-1.
    void reset(int n);
    // Empties the set in time proportional to its members.
    void clear();
    void insert(int i) {
        if (position.data[i] < 0) insertNew(i);
    }
    // Inserts an element known to be absent.
    void insertNew(int i) {
        position.data[i] = members.count;
        members.push(i);
    }
};
