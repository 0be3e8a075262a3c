/*
 * Gives each key its own heap array, so copies are independent, and orders keys lexicographically
 * for use in maps.
 */
#include "sched/sched_index_key.h"

#include <cstring>
#include <utility>

// A zero or negative n gives size 0 and a null array.
IndexKey::IndexKey(int n) : n_(n > 0 ? n : 0), values_(n_ > 0 ? new int[n_]() : nullptr) {}

IndexKey::IndexKey(int n, const int* values) : IndexKey(n) {
    if (n_ > 0) std::memcpy(values_, values, sizeof(int) * n_);
}

IndexKey::IndexKey(const IndexKey& other) : IndexKey(other.n_, other.values_) {}

IndexKey& IndexKey::operator=(const IndexKey& other) {
    if (this == &other) return *this;
    // Copying first leaves this key intact if allocation throws; copy's destructor frees the old
    // array.
    IndexKey copy(other);
    std::swap(n_, copy.n_);
    std::swap(values_, copy.values_);
    return *this;
}

IndexKey::~IndexKey() { delete[] values_; }

bool IndexKey::operator<(const IndexKey& other) const {
    // Both keys are read in place: no copy is needed to compare them.
    for (int i = 0; i < n_; ++i) {
        if (values_[i] != other.values_[i]) return values_[i] < other.values_[i];
    }
    return false;
}
