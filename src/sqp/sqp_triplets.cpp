/*
 * Sums matrix entries by position through a linear-probing table whose slots hold indexes into the
 * parallel arrays. Each add probes once, then sums in place or appends, and growing right after
 * the append that fills the arrays leaves room for the next one. The slot kept for each entry lets
 * a clear visit used slots only.
 */
#include "sqp/sqp_triplets.h"

namespace {

uint64_t key_hash(int32_t r, int32_t c) {
    uint64_t k = (static_cast<uint64_t>(static_cast<uint32_t>(r)) << 32) | static_cast<uint32_t>(c);
    k *= 0x9E3779B97F4A7C15ULL;
    return k ^ (k >> 29);
}

}  // namespace

SqpTriplets::SqpTriplets() {
    capacity = kInitialCapacity;
    row.assign(static_cast<size_t>(capacity), 0);
    col.assign(static_cast<size_t>(capacity), 0);
    value.assign(static_cast<size_t>(capacity), 0.0);
    rebuildIndex();
}

void SqpTriplets::clear() {
    for (int64_t k = 0; k < count; ++k) table_[slotOf_[k]] = -1;
    count = 0;
}

// Returns the slot of (r, c), or the free slot where it belongs. The loop ends because a table at
// most half full has a free slot.
int64_t SqpTriplets::slotFor(int32_t r, int32_t c) const {
    uint64_t h = key_hash(r, c) & mask_;
    while (true) {
        const int64_t k = table_[h];
        if (k < 0 || (row[k] == r && col[k] == c)) return static_cast<int64_t>(h);
        h = (h + 1) & mask_;
    }
}

void SqpTriplets::add(int32_t r, int32_t c, double v) {
    const int64_t slot = slotFor(r, c);
    const int64_t k = table_[slot];
    if (k >= 0) {
        value[k] += v;
        return;
    }
    row[count] = r;
    col[count] = c;
    value[count] = v;
    table_[slot] = count;
    slotOf_[count] = slot;
    ++count;
    if (count >= capacity) grow();
}

void SqpTriplets::grow() {
    capacity *= 2;
    row.resize(static_cast<size_t>(capacity));
    col.resize(static_cast<size_t>(capacity));
    value.resize(static_cast<size_t>(capacity));
    rebuildIndex();
}

void SqpTriplets::rebuildIndex() {
    // Twice the capacity keeps the table at most half full.
    uint64_t size = 1;
    while (size < static_cast<uint64_t>(capacity) * 2) size <<= 1;
    // The power-of-two size lets mask_ wrap a probe without division: capacity 4096 gives 8192
    // slots and mask 8191.
    mask_ = size - 1;
    table_.assign(size, -1);
    slotOf_.assign(static_cast<size_t>(capacity), -1);
    for (int64_t k = 0; k < count; ++k) {
        const int64_t slot = slotFor(row[k], col[k]);
        table_[slot] = k;
        slotOf_[k] = slot;
    }
}

void SqpTriplets::release() {
    std::vector<int32_t>().swap(row);
    std::vector<int32_t>().swap(col);
    std::vector<double>().swap(value);
    std::vector<int64_t>().swap(table_);
    std::vector<int64_t>().swap(slotOf_);
    count = capacity = 0;
    mask_ = 0;
}
