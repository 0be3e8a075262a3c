// The constraint matrix of the QP subproblem as a list of (row, column,
// value) triplets, 0-based. Adding an entry at a (row, column) already in
// the list sums into it; the list keeps the order of first appearance. An
// open-addressing index over the positions finds existing entries, so a
// build is linear in the entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SqpTriplets {
    static constexpr int64_t kInitialCapacity = 4096;

    SqpTriplets();
    // Empties the list (capacity kept).
    void clear();
    void add(int32_t row, int32_t col, double value);
    // Doubles the capacity of the three arrays.
    void grow();
    void release();

    int64_t count = 0;
    int64_t capacity = 0;
    std::vector<int32_t> row, col;
    std::vector<double> value;

private:
    void rebuildIndex();
    int64_t slotFor(int32_t r, int32_t c) const;

    // Slots hold an entry position or -1; slotOf_ gives each entry its slot.
    std::vector<int64_t> table_;
    std::vector<int64_t> slotOf_;
    uint64_t mask_ = 0;
};
