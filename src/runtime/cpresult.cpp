/*
 * Keeps the terms of all rows in four parallel flat arrays, with a count and a degree per row.
 * addTerm appends at the end; while rows arrive in non-decreasing order it also keeps rowStarts_
 * current, and a term for an earlier row just clears grouped_. Readers of term data call group()
 * before they index, which sorts the arrays by row if needed. Rows are walked with rewind(), then
 * nextRow() until it returns -1. Since rewind() also computes largestTermCount_, which
 * isUniformSingleTerm tests, it has to follow the last addTerm.
 */
#include "runtime/cpresult.h"

#include <utility>

TALVIK_POOLED_TRACKED_IMPL(CPResult)

CPResult::CPResult(int rows) { setRowCount(rows); }

CPResult::~CPResult() = default;

void CPResult::setRowCount(int n) {
    if (n < 0) n = 0;
    if (n > rowCount_) {
        rowDegrees_.grow(n);
        termCounts_.grow(n);
        // Entries cut off by an earlier shortening still hold their old numbers, so a row that
        // comes back must be zeroed here.
        for (int r = rowCount_; r < n; ++r) {
            rowDegrees_[r] = 0;
            termCounts_[r] = 0;
        }
    } else if (n < rowCount_) {
        // Rows cut off lose their terms, so growing again starts them empty.
        if (grouped_) {
            // With 2, 0 and 3 terms in rows 0 to 2 the starts are 0, 2, 2, so n = 2 drops
            // termTotal_ from 5 to 2. If n lies beyond lastRow_, the rows cut off have no terms.
            if (n <= lastRow_) {
                termTotal_ = rowStarts_[n];
                lastRow_ = n - 1;
            }
        } else {
            // Compacts in place: kept never passes i, so no unread term is overwritten, and the
            // survivors keep their order for the later stable sort.
            std::int64_t kept = 0;
            for (std::int64_t i = 0; i < termTotal_; ++i) {
                if (termRows_[i] >= n) continue;
                termRows_[kept] = termRows_[i];
                coefficients_[kept] = coefficients_[i];
                firstVariables_[kept] = firstVariables_[i];
                secondVariables_[kept] = secondVariables_[i];
                ++kept;
            }
            termTotal_ = kept;
            if (lastRow_ >= n) lastRow_ = n - 1;
        }
    }
    rowCount_ = n;
    // A current row equal to rowCount_ means past the end; the row readers then give 0 or nulls.
    if (currentRow_ > n) currentRow_ = n;
}

void CPResult::addTerm(int row, Arg* const* vars, double coefficient, int nvars) {
    if (row < 0) return;
    if (row >= rowCount_) setRowCount(row + 1);
    ++termCounts_[row];
    // With eff 0 the vars array is not read, and the term raises no degree.
    const int eff = coefficient == 0.0 ? 0 : nvars;
    if (eff > degree_) degree_ = eff;
    if (eff > rowDegrees_[row]) rowDegrees_[row] = eff;
    if (grouped_) {
        if (row > lastRow_) {
            // Rows lastRow_+1 .. row (all empty so far) start at the end.
            rowStarts_.grow(static_cast<std::int64_t>(row) + 1);
            // With lastRow_ 0, two terms stored and row 3 next, rows 1 to 3 all start at 2, which
            // leaves rows 1 and 2 empty.
            for (int r = lastRow_ + 1; r <= row; ++r) rowStarts_[r] = termTotal_;
            lastRow_ = row;
        } else if (row < lastRow_) {
            // The new term lands behind those of a later row, so the starts no longer describe the
            // arrays until group() runs.
            grouped_ = false;
        }
    }
    const std::int64_t i = termTotal_++;
    termRows_.reserveFor(termTotal_);
    coefficients_.reserveFor(termTotal_);
    firstVariables_.reserveFor(termTotal_);
    secondVariables_.reserveFor(termTotal_);
    termRows_[i] = row;
    coefficients_[i] = coefficient;
    firstVariables_[i] = eff >= 1 ? vars[0] : nullptr;
    secondVariables_[i] = eff >= 2 ? vars[1] : nullptr;
}

// Const because readers trigger it; it reorders the mutable arrays but not the order within a row.
// Terms of rows 0, 2, 1, 2 give starts 0, 1, 2, and the third term moves to slot 1.
void CPResult::group() const {
    if (grouped_) return;
    // Counting sort by row: one pass for the starts, one to scatter.
    rowStarts_.grow(rowCount_ > 0 ? rowCount_ : 1);
    std::int64_t s = 0;
    for (int r = 0; r < rowCount_; ++r) {
        rowStarts_[r] = s;
        s += termCounts_[r];
    }
    TermList<int> rows;
    TermList<double> coefs;
    TermList<Arg*> firsts;
    TermList<Arg*> seconds;
    rows.reserveFor(termTotal_);
    coefs.reserveFor(termTotal_);
    firsts.reserveFor(termTotal_);
    seconds.reserveFor(termTotal_);
    // A separate cursor per row, since rowStarts_ must keep the starts after the scatter.
    Block<std::int64_t> next(rowCount_);
    for (int r = 0; r < rowCount_; ++r) next[r] = rowStarts_[r];
    for (std::int64_t i = 0; i < termTotal_; ++i) {
        const std::int64_t j = next[termRows_[i]]++;
        rows[j] = termRows_[i];
        coefs[j] = coefficients_[i];
        firsts[j] = firstVariables_[i];
        seconds[j] = secondVariables_[i];
    }
    termRows_.swap(rows);
    coefficients_.swap(coefs);
    firstVariables_.swap(firsts);
    secondVariables_.swap(seconds);
    // Every row now has its own start, so a later addTerm to the last row or beyond keeps the
    // table grouped.
    lastRow_ = rowCount_ - 1;
    grouped_ = true;
}

void CPResult::rewind() {
    currentRow_ = 0;
    group();
    if (rowCount_ < 1) {
        largestTermCount_ = -1;
        return;
    }
    int m = termCounts_[0];
    for (int r = 1; r < rowCount_; ++r)
        if (termCounts_[r] > m) m = termCounts_[r];
    largestTermCount_ = m;
}

int CPResult::nextRow() {
    // At the end currentRow_ stays on the last row, so its terms remain readable after the -1.
    if (currentRow_ + 1 < rowCount_) return ++currentRow_;
    return -1;
}

int CPResult::termCount() const { return currentRow_ < rowCount_ ? termCounts_[currentRow_] : 0; }

int CPResult::rowDegree() const { return currentRow_ < rowCount_ ? rowDegrees_[currentRow_] : 0; }

void CPResult::term(int k, Block<Arg*>& pair, double& coefficient) const {
    pair.grow(2);
    if (currentRow_ < rowCount_ && k >= 0 && k < termCounts_[currentRow_]) {
        group();
        const std::int64_t i = rowStart(currentRow_) + k;
        pair[0] = firstVariables_[i];
        pair[1] = secondVariables_[i];
        coefficient = coefficients_[i];
    } else {
        pair[0] = nullptr;
        pair[1] = nullptr;
        coefficient = 0.0;
    }
}

double CPResult::constantSum() const {
    if (currentRow_ >= rowCount_) return 0.0;
    group();
    double s = 0.0;
    const std::int64_t b = rowStart(currentRow_);
    const std::int64_t e = b + termCounts_[currentRow_];
    // A null first variable marks a constant term.
    for (std::int64_t i = b; i < e; ++i)
        if (!firstVariables_[i]) s += coefficients_[i];
    return s;
}

// An empty row also gives 0. value is set from row 0 before the others are compared, so
// coefficients 2, 2, 3 return 0 but leave 2 in value.
int CPResult::isUniformSingleTerm(double& value) const {
    if (degree_ != 1 || largestTermCount_ != 1) return 0;
    group();
    double firstCoef = 0.0;
    for (int r = 0; r < rowCount_; ++r) {
        if (termCounts_[r] < 1) return 0;
        const double c = coefficients_[rowStart(r)];
        if (r == 0) {
            firstCoef = c;
            value = c;
        } else if (c != firstCoef) {
            return 0;
        }
    }
    return 1;
}
