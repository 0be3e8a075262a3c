// CPResult: per expanded row of an equation part, the polynomial terms
// (coefficient and up to two variables) found by the expansion plan.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "runtime/block.h"
#include "runtime/pooled.h"

// Leaf of the program graph that stands for a variable; opaque here.
class Arg;

class CPResult {
    TALVIK_POOLED_CLASS(CPResult)

    explicit CPResult(int rows = 0);
    ~CPResult();
    CPResult(const CPResult&) = delete;
    CPResult& operator=(const CPResult&) = delete;

    // Grows the table to n rows (new rows empty) or shortens it; rows cut
    // off lose their terms.
    void setRowCount(int n);
    // Adds the term coefficient · vars[0] · vars[1] (nvars of them) to a row,
    // growing the table when the row lies beyond it. A 0.0 coefficient makes
    // a constant term of value 0.
    void addTerm(int row, Arg* const* vars, double coefficient, int nvars);

    // The largest number of variables of any term with a non-zero coefficient,
    // 0 when there is none.
    int degree() const { return degree_ < 0 ? 0 : degree_; }
    void rewind();
    int nextRow();
    int termCount() const;
    int rowDegree() const;
    // Term k of the current row: its variables into pair[0], pair[1] (pair
    // grows to at least 2) and its coefficient; nulls and 0.0 past the end.
    void term(int k, Block<Arg*>& pair, double& coefficient) const;
    double constantSum() const;
    // 1 when the table is linear, has one term per row at most and every row
    // has the same first coefficient; that of the first row goes to value.
    int isUniformSingleTerm(double& value) const;

    int rowCount() const { return rowCount_; }
    int currentRow() const { return currentRow_; }
    int largestTermCount() const { return largestTermCount_; }

private:
    // Start of row r's terms in the term arrays; the arrays must be grouped.
    std::int64_t rowStart(int r) const { return r <= lastRow_ ? rowStarts_[r] : termTotal_; }
    // Brings the terms into row order (stable, so each row keeps the order
    // its terms were added in) when some were added out of row order.
    void group() const;

    int degree_ = -1;
    int currentRow_ = 0;
    Block<int> rowDegrees_;
    int rowCount_ = 0;
    Block<int> termCounts_;
    int largestTermCount_ = 0;

    // All terms of all rows in flat arrays. While grouped_, the terms of row
    // r lie at rowStart(r) .. rowStart(r) + termCounts_[r]; rowStarts_ holds
    // the starts of rows 0..lastRow_, later rows start at termTotal_.
    mutable std::int64_t termTotal_ = 0;
    mutable int lastRow_ = -1;
    mutable bool grouped_ = true;
    mutable Block<std::int64_t> rowStarts_;

    // The term lists grow one term at a time to millions on large models:
    // they double through realloc (a large block moves without being
    // copied) and leave new slots unset, since only the slots below
    // termTotal_ are ever read.
    template <class T>
    class TermList {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");

    public:
        TermList() = default;
        ~TermList() { std::free(data_); }
        TermList(const TermList&) = delete;
        TermList& operator=(const TermList&) = delete;

        T& operator[](std::int64_t i) { return data_[i]; }
        const T& operator[](std::int64_t i) const { return data_[i]; }
        // Room for at least m values; the first ones are kept.
        void reserveFor(std::int64_t m) {
            if (m <= capacity_) return;
            std::int64_t c = capacity_ < 1 ? 1 : capacity_;
            while (c < m) {
                if (c > INT64_MAX / 2) talvik_block_out_of_memory();
                c *= 2;
            }
            if (static_cast<std::uint64_t>(c) > SIZE_MAX / sizeof(T) || talvik_alloc_should_fail())
                talvik_block_out_of_memory();
            void* p = std::realloc(data_, static_cast<std::size_t>(c) * sizeof(T));
            if (!p) talvik_block_out_of_memory();
            data_ = static_cast<T*>(p);
            capacity_ = c;
        }
        void swap(TermList& o) noexcept {
            std::swap(data_, o.data_);
            std::swap(capacity_, o.capacity_);
        }

    private:
        T* data_ = nullptr;
        std::int64_t capacity_ = 0;
    };
    mutable TermList<int> termRows_;
    mutable TermList<double> coefficients_;
    mutable TermList<Arg*> firstVariables_;
    mutable TermList<Arg*> secondVariables_;
};
