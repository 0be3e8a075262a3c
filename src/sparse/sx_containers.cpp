/*
 * Keeps the integer bookkeeping for sparse columns, keyed linked lists and an insertion-ordered
 * set. For a pattern, capacities come first, rebuildStarts turns them into column positions, and
 * entries are written after that; reserveColumn later moves a column that has outgrown its room.
 * The lists spread one item's state over keyOf, next, prev, head and tail, so an item is unlinked
 * before it is linked under another key. The set pairs members with position, which lets clear
 * undo just the places in use.
 */
#include "sparse/sx_containers.h"

// ---- SxColPattern ----

void SxColPattern::clearAll() {
    start.clear();
    capacity.clear();
    count.clear();
    rowIndex.clear();
    rows = 0;
    used = 0;
}

void SxColPattern::assign(const SxColPattern& o) {
    rows = o.rows;
    used = o.used;
    start.assign(o.start);
    capacity.assign(o.capacity);
    count.assign(o.count);
    rowIndex.assign(o.rowIndex);
}

void SxColPattern::init(int nCols, int nRows, int storage) {
    initImpl<int>(nCols, nRows, storage, nullptr);
}

// A counting pass sizes the columns before any entry is placed: colOf {1, 0, 1} gives capacities 1
// and 2, starts 0 and 1, and used 3. The counts must be zero beforehand because append uses them
// as write offsets.
void SxColPattern::buildFromTriplets(int nCols, int nRows, int nnz, const int* colOf,
                                     const int* rowOf) {
    count.zeros(nCols);
    rows = nRows;
    capacity.zeros(nCols);
    countColumns(nnz, colOf);
    start.setCount(nCols);
    rebuildStarts();
    if (rowIndex.capacity < nnz) rowIndex.reallocate(nnz, nnz);
    for (int k = 0; k < nnz; ++k) append(colOf[k], rowOf[k]);
}

void SxColPattern::countColumns(int n, const int* colOf) { capacity.countOccurrences(n, colOf); }

void SxColPattern::setCapacities(const SxVec<int>& src) { setCapacities(src.count, src.data); }

void SxColPattern::setCapacities(int n, const int* src) {
    for (int j = 0; j < n; ++j) capacity.data[j] = src[j];
}

// Starts and used still describe the old layout until rebuildStarts runs.
void SxColPattern::addCapacity(int c) {
    const int nc = nCols();
    vec_iadd_const(nc, c, capacity.data);
}

void SxColPattern::addCapacityAt(int n, const int* cols, int c) {
    vec_iscatter_add_const(n, cols, c, capacity.data);
}

// Lays the columns end to end by capacity without moving entries, so columns already filled must
// be written again afterwards.
void SxColPattern::rebuildStarts() {
    const int nc = capacity.count;
    if (nc < 1) {
        start.clear();
        used = 0;
        return;
    }
    start.setCount(nc);
    int64_t pos = 0;
    for (int j = 0; j < nc; ++j) {
        start.data[j] = static_cast<int>(pos);
        pos += capacity.data[j];
    }
    used = sx_checked_size(pos);
}

// Capacity is not checked: an n above it would overwrite slots that may belong to another column.
void SxColPattern::setColumn(int j, int n, const int* rowList) {
    int* dst = rowIndex.data + start.data[j];
    for (int k = 0; k < n; ++k) dst[k] = rowList[k];
    count.data[j] = n;
}

// Room is made for cap, not n, so cap must be at least n.
void SxColPattern::setColumnRows(int j, int cap, int n, const int* rowList) {
    if (capacity.data[j] < cap) reserveColumn(j, cap);
    setColumn(j, n, rowList);
}

// A full column gets just one more slot when it moves to the free tail, so the next append moves
// it again. The position is computed after the reserve because that changes start.
int SxColPattern::appendGrow(int j, int r) {
    if (capacity.data[j] <= count.data[j]) reserveColumn(j, count.data[j] + 1);
    const int p = start.data[j] + count.data[j]++;
    rowIndex.data[p] = r;
    return p;
}

void SxColPattern::removeAt(int j, int k) { removeAtImpl<int>(j, k, nullptr); }

void SxColPattern::removeRow(int r, int n, const int* cols) {
    removeRowImpl<int>(r, n, cols, nullptr);
}

// vec_ifind answers a 1-based place or 0, so subtracting one gives the offset within the column,
// or -1 when r is absent.
int SxColPattern::find(int j, int r) const {
    return vec_ifind(count.data[j], rowIndex.data + start.data[j], r) - 1;
}

// Only the column descriptors trade places; the entries stay where they are in storage.
void SxColPattern::swapColumns(int a, int b) {
    int t = start.data[a];
    start.data[a] = start.data[b];
    start.data[b] = t;
    t = capacity.data[a];
    capacity.data[a] = capacity.data[b];
    capacity.data[b] = t;
    t = count.data[a];
    count.data[a] = count.data[b];
    count.data[b] = t;
}

// The count is zeroed first so that a move to larger room copies no old entries.
void SxColPattern::clearColumn(int j, int cap) {
    count.data[j] = 0;
    if (capacity.data[j] < cap) reserveColumn(j, cap);
}

void SxColPattern::reserveColumn(int j, int cap) { reserveColumnImpl<int>(j, cap, nullptr); }

void SxColPattern::compact(int size) { compactImpl<int>(size, nullptr); }

// ---- SxBucketList ----

SxBucketList::SxBucketList(int items, int keys) {
    keyOf.fill(items, -1);
    next.fill(items, -1);
    prev.fill(items, -1);
    head.fill(keys, -1);
    tail.fill(keys, -1);
}

void SxBucketList::build(int items, int keys, const int* keyArray) {
    keyOf.assignArray(items, keyArray);
    next.fill(items, -1);
    prev.fill(items, -1);
    head.fill(keys, -1);
    tail.fill(keys, -1);
    for (int i = 0; i < items; ++i) {
        const int k = keyOf.data[i];
        if (k < 1) continue;
        const int t = tail.data[k];
        if (t < 0)
            head.data[k] = i;
        else
            next.data[t] = i;
        prev.data[i] = t;
        tail.data[k] = i;
    }
}

void SxBucketList::rebuild(const int* keyArray) {
    const int n = keyOf.count, k = head.count;
    build(n, k, keyArray);
}

// Repairs the neighbours and the list ends but leaves the item's own links and key stale; callers
// must overwrite them.
void SxBucketList::unlink(int item) {
    const int key = keyOf.data[item];
    const int p = prev.data[item], q = next.data[item];
    if (p < 0 && q < 0) {
        head.data[key] = -1;
        tail.data[key] = -1;
    } else if (p < 0) {
        head.data[key] = q;
        prev.data[q] = -1;
    } else if (q < 0) {
        next.data[p] = -1;
        tail.data[key] = p;
    } else {
        next.data[p] = q;
        prev.data[q] = p;
    }
}

void SxBucketList::move(int item, int key) {
    // An item built with key 0 passes this test though it is in no list; unlink then merely resets
    // the empty list 0.
    if (keyOf.data[item] >= 0) unlink(item);
    if (key < 1) {
        keyOf.data[item] = -1;
        prev.data[item] = -1;
        next.data[item] = -1;
        return;
    }
    // The tail must be read after unlink: if the item was itself the tail of this list, an earlier
    // value would link it to itself.
    const int t = tail.data[key];
    if (t >= 0) {
        prev.data[item] = t;
        next.data[t] = item;
    } else {
        head.data[key] = item;
        prev.data[item] = -1;
    }
    keyOf.data[item] = key;
    next.data[item] = -1;
    tail.data[key] = item;
}

void SxBucketList::setUp(int n, int keys) {
    keyOf.fill(n, -1);
    next.fill(n, -1);
    prev.fill(n, -1);
    head.fill(keys, -1);
    tail.fill(keys, -1);
}

void SxBucketList::linkHead(int item, int key) {
    const int h = head.data[key];
    prev.data[item] = -1;
    next.data[item] = h;
    if (h >= 0)
        prev.data[h] = item;
    else
        tail.data[key] = item;
    head.data[key] = item;
    keyOf.data[item] = key;
}

void SxBucketList::remove(int i) {
    if (keyOf.data[i] >= 0) unlink(i);
    keyOf.data[i] = -1;
    prev.data[i] = -1;
    next.data[i] = -1;
}

// With key 3, d = -2 puts the item at the head of list 1, while d = -3 gives 0 and leaves it in no
// list.
void SxBucketList::shiftKey(int i, int d) {
    const int old = keyOf.data[i];
    if (old >= 0) unlink(i);
    const int key = old + d;
    if (key < 1) {
        keyOf.data[i] = -1;
        prev.data[i] = -1;
        next.data[i] = -1;
        return;
    }
    linkHead(i, key);
}

void SxBucketList::shiftRange(const int* idx, int lo, int hi, int d) {
    for (int p = lo; p <= hi; ++p) shiftKey(idx[p], d);
}

void SxBucketList::decrementKeys(const int* list, int n) {
    for (int t = 0; t < n; ++t) {
        const int i = list[t];
        if (keyOf.data[i] == 1)
            remove(i);
        else
            shiftKey(i, -1);
    }
}

void SxBucketList::removeAll(const int* list, int n) {
    for (int t = 0; t < n; ++t) remove(list[t]);
}

// ---- SxIndexSet ----

void SxIndexSet::reset(int n) {
    // Growing refills every position with -1, so the old members need no separate clearing.
    if (members.capacity < n) {
        members.reallocate(n, 0);
        position.fill(n, -1);
        return;
    }
    clear();
    // The members may have grown past the positions (insertNew): keep
    // position as long as n.
    if (position.count < n) position.resizeFill(n, -1);
}

// The positions are found through members, so the count may drop to zero only after the loop.
void SxIndexSet::clear() {
    for (int k = 0; k < members.count; ++k) position.data[members.data[k]] = -1;
    members.count = 0;
}
