// The key of the scheduling maps over index tuples: n int positions.
#pragma once

class IndexKey {
public:
    IndexKey() = default;
    // n positions, zero-filled.
    explicit IndexKey(int n);
    // n positions copied from values.
    IndexKey(int n, const int* values);
    IndexKey(const IndexKey& other);
    IndexKey& operator=(const IndexKey& other);
    ~IndexKey();

    // Over the first n positions of this key, the first differing value is
    // smaller; equal prefixes are not less. Reads as many positions of the
    // other key as this one has (all keys of one map have the same length).
    bool operator<(const IndexKey& other) const;

    int size() const { return n_; }
    int& operator[](int i) { return values_[i]; }
    int operator[](int i) const { return values_[i]; }

private:
    int n_ = 0;
    int* values_ = nullptr;
};
