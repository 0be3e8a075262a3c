// A growable set of bits packed in 64-bit words.
#pragma once

#include <cstdint>
#include <vector>

class BitSet {
public:
    BitSet() = default;
    explicit BitSet(int64_t n) { resize(n); }

    int64_t size() const { return size_; }
    void resize(int64_t n) {
        const int64_t words = (n + 63) / 64;
        // Bits past a shrunken end read 0 when the set grows again.
        for (int64_t i = n; i < size_ && i < words * 64; ++i) reset(i);
        words_.resize(static_cast<size_t>(words), 0);
        size_ = n;
    }
    void push_back(bool v) {
        resize(size_ + 1);
        assign(size_ - 1, v);
    }
    bool test(int64_t i) const { return (words_[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1u; }
    void set(int64_t i) { words_[static_cast<size_t>(i >> 6)] |= uint64_t{1} << (i & 63); }
    void reset(int64_t i) { words_[static_cast<size_t>(i >> 6)] &= ~(uint64_t{1} << (i & 63)); }
    void assign(int64_t i, bool v) { v ? set(i) : reset(i); }
    void clear() {
        for (uint64_t& w : words_) w = 0;
    }

private:
    std::vector<uint64_t> words_;
    int64_t size_ = 0;
};
