#include "runtime/cpresult.h"

TALVIK_POOLED_TRACKED_IMPL(CPResult)

CPResult::CPResult(int rows) { setRowCount(rows); }

CPResult::~CPResult() {
    for (std::int64_t r = 0; r < coefficients_.capacity; ++r) delete coefficients_.data[r];
    for (std::int64_t r = 0; r < firstVariables_.capacity; ++r) delete firstVariables_.data[r];
    for (std::int64_t r = 0; r < secondVariables_.capacity; ++r) delete secondVariables_.data[r];
}

void CPResult::setRowCount(int n) {
    if (n < 0) n = 0;
    if (n > rowCount_) {
        rowDegrees_.grow(n);
        termCounts_.grow(n);
        coefficients_.grow(n);
        firstVariables_.grow(n);
        secondVariables_.grow(n);
        for (int r = rowCount_; r < n; ++r) {
            rowDegrees_[r] = 0;
            termCounts_[r] = 0;
            coefficients_[r] = new Block<double>();
            firstVariables_[r] = new Block<Arg*>();
            secondVariables_[r] = new Block<Arg*>();
        }
    } else {
        // Rows cut off give up their term blocks, so growing again starts
        // them empty without losing memory.
        for (int r = n; r < rowCount_; ++r) {
            delete coefficients_[r];
            delete firstVariables_[r];
            delete secondVariables_[r];
            coefficients_[r] = nullptr;
            firstVariables_[r] = nullptr;
            secondVariables_[r] = nullptr;
        }
    }
    rowCount_ = n;
    if (currentRow_ > n) currentRow_ = n;
}

void CPResult::addTerm(int row, Arg* const* vars, double coefficient, int nvars) {
    if (row < 0) return;
    if (row >= rowCount_) setRowCount(row + 1);
    const int k = ++termCounts_[row];
    const int eff = coefficient == 0.0 ? 0 : nvars;
    if (eff > degree_) degree_ = eff;
    if (eff > rowDegrees_[row]) rowDegrees_[row] = eff;
    Block<Arg*>& first = *firstVariables_[row];
    first.grow(k);
    first[k - 1] = eff >= 1 ? vars[0] : nullptr;
    Block<Arg*>& second = *secondVariables_[row];
    second.grow(k);
    second[k - 1] = eff >= 2 ? vars[1] : nullptr;
    Block<double>& coef = *coefficients_[row];
    coef.grow(k);
    coef[k - 1] = coefficient;
}

void CPResult::rewind() {
    currentRow_ = 0;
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
    if (currentRow_ + 1 < rowCount_) return ++currentRow_;
    return -1;
}

int CPResult::termCount() const { return currentRow_ < rowCount_ ? termCounts_[currentRow_] : 0; }

int CPResult::rowDegree() const { return currentRow_ < rowCount_ ? rowDegrees_[currentRow_] : 0; }

void CPResult::term(int k, Block<Arg*>& pair, double& coefficient) const {
    pair.grow(2);
    if (currentRow_ < rowCount_ && k >= 0 && k < termCounts_[currentRow_]) {
        pair[0] = (*firstVariables_[currentRow_])[k];
        pair[1] = (*secondVariables_[currentRow_])[k];
        coefficient = (*coefficients_[currentRow_])[k];
    } else {
        pair[0] = nullptr;
        pair[1] = nullptr;
        coefficient = 0.0;
    }
}

double CPResult::constantSum() const {
    if (currentRow_ >= rowCount_) return 0.0;
    double s = 0.0;
    const Block<Arg*>& first = *firstVariables_[currentRow_];
    const Block<double>& coef = *coefficients_[currentRow_];
    for (int k = 0; k < termCounts_[currentRow_]; ++k)
        if (!first[k]) s += coef[k];
    return s;
}

int CPResult::isUniformSingleTerm(double& value) const {
    if (degree_ != 1 || largestTermCount_ != 1) return 0;
    double firstCoef = 0.0;
    for (int r = 0; r < rowCount_; ++r) {
        if (termCounts_[r] < 1) return 0;
        const double c = (*coefficients_[r])[0];
        if (r == 0) {
            firstCoef = c;
            value = c;
        } else if (c != firstCoef) {
            return 0;
        }
    }
    return 1;
}
