// Aggregating, discrete and marker functions.
#include "expr/ef_aggregate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "expr/pg.h"
#include "runtime/msg.h"

EF* MinNEF_instance = nullptr;
EF* NotZeroEF_instance = nullptr;
EF* AsMatrixEF_instance = nullptr;
EF* ArgminEF_instance = nullptr;
EF* ArgmaxEF_instance = nullptr;
EF* DfoelemEF_instance = nullptr;
// dfofunc_instance fills this on demand when it finds it null.
DfofuncEF* DfofuncEF_instance = nullptr;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Appends at len and advances it, cutting the text off so that the terminator still fits. Needs
// size of at least 1, which joined_text checks; with size 1 only the terminator is written. A null
// text leaves the buffer as it was.
void append_text(char* buf, int size, int& len, const char* t) {
    if (!t) return;
    while (*t && len < size - 1) buf[len++] = *t++;
    buf[len] = '\0';
}

// Operand texts joined by ",".
char* joined_text(int n, ArgBlock& args, int size, char* buf) {
    if (size <= 0) return buf;
    int len = 0;
    buf[0] = '\0';
    for (int i = 0; i < n; ++i) {
        // Each operand gets a fresh 100-byte scratch. The text has to be copied into buf within
        // the same pass, because it may live in scratch.
        char scratch[100];
        if (i > 0) append_text(buf, size, len, ",");
        append_text(buf, size, len, args[i]->getValueText(sizeof scratch, scratch));
    }
    return buf;
}

// Shared scratch of the repeated-value count: a table by value while the
// values are small, else a sorted copy. Both only grow.
Block<int> alldiff_table;
// Both blocks are shared by all callers, so a count must not start while another is filling them.
Block<double> alldiff_sorted;
}  // namespace

// ----------------------------------------------------------------- DiscreteEF

void DiscreteEF::ADhessPattern(int n, const int*, int* pattern, int*) {
    // All n * n entries are written, so the caller need not clear the array first.
    for (int i = 0; i < n * n; ++i) pattern[i] = 0;
}

// A step function is flat between its jumps, so every operand reports a zero derivative, whatever
// its coefficient.
void DiscreteEF::ADgrad(int n, const int*, const int*, const double*, int, const double*, double* g, double*,
                        double*) {
    for (int i = 0; i < n; ++i) g[i] = 0.0;
}

// ------------------------------------------------------------------- alldiff

double alldiff_count(int n, const double* values, const int* index) {
    // Truncated values; the table serves when they are non-negative and
    // their largest is a small multiple of n, so its size stays linear in n.
    bool small = true;
    // Starting below zero makes an empty or all-NaN input give top = -1 further down: no table
    // entry is touched and the count is 0.
    double maxK = -1.0;
    for (int i = 0; i < n; ++i) {
        // Truncation comes before comparison, so 2.1 and 2.9 count as the same value. A null index
        // means the values are already in operand order.
        const double k = std::trunc(index ? values[index[i]] : values[i]);
        // NaN is left out of the count in both branches, and must not reach the int conversion or
        // the sort.
        if (std::isnan(k)) continue;
        if (!(k >= 0.0)) small = false;
        if (k > maxK) maxK = k;
    }
    // With n = 4 the limit is 80: a largest value of 80 still uses the table, 81 or infinity goes
    // to the sort.
    const double limit = 4.0 * n + 64.0;
    if (maxK > limit) small = false;
    int count = 0;
    if (small) {
        alldiff_table.grow(n);
        const int top = static_cast<int>(maxK);
        alldiff_table.grow(static_cast<std::int64_t>(top) + 1);
        // Entries left by an earlier call must be reset; -1 marks a value not yet seen, 0 one that
        // was.
        for (int k = 0; k <= top; ++k) alldiff_table[k] = -1;
        for (int i = 0; i < n; ++i) {
            const double k = std::trunc(index ? values[index[i]] : values[i]);
            if (std::isnan(k)) continue;
            int& e = alldiff_table[static_cast<int>(k)];
            // Only occurrences after the first add to the count: 3, 3, 5, 3 gives 2.
            if (e == 0) ++count;
            e = 0;
        }
        return count;
    }
    alldiff_sorted.grow(n);
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const double k = std::trunc(index ? values[index[i]] : values[i]);
        if (!std::isnan(k)) alldiff_sorted[m++] = k;
    }
    // Sorting brings equal values together, so counting equal neighbours gives the same result as
    // the table: 3, 3, 3, 5 again yields 2.
    std::sort(alldiff_sorted.data, alldiff_sorted.data + m);
    for (int i = 1; i < m; ++i)
        if (alldiff_sorted[i] == alldiff_sorted[i - 1]) ++count;
    return count;
}

namespace {
// Owns the objects handed out by new_as_matrix_ef. Growth of the vector moves only the owning
// pointers, so the addresses already given out stay valid.
std::vector<std::unique_ptr<AsMatrixEF>> as_matrix_efs;
}  // namespace

// Every call makes a new object, even for a matrix seen before, so operators compared by identity
// differ. The caller must not delete the result.
AsMatrixEF* new_as_matrix_ef(SdpMatrixRef* matrix) {
    as_matrix_efs.emplace_back(new AsMatrixEF(matrix));
    return as_matrix_efs.back().get();
}

// Destroys every object from new_as_matrix_ef; pointers to them must no longer be used after this.
void as_matrix_efs_release() { as_matrix_efs.clear(); }

// Counting may resume afterwards, since alldiff_count grows the block it needs before writing to
// it.
void alldiff_release_scratch() {
    alldiff_table.resize(0);
    alldiff_sorted.resize(0);
}

double AllDiffEF::eval(int n, ArgBlock& args) {
    // Operands are evaluated into a local block before the count starts, so an operand that itself
    // counts repeated values cannot overwrite the shared scratch.
    Block<double> v(n);
    for (int i = 0; i < n; ++i) v[i] = args[i]->eval();
    return alldiff_count(n, v.data, nullptr);
}

double AllDiffEF::evalByDouble(int n, Block<double>& v) { return alldiff_count(n, v.data, nullptr); }

// Counts the operand nodes' values; the coefficients take no part.
double AllDiffEF::ADeval(int n, const int*, const int* sonIndex, const double*, const double* values, double*) {
    return alldiff_count(n, values, sonIndex);
}

// Reports the gradient of a weighted sum, independent of the operand values.
void AllDiffEF::ADgrad(int n, const int*, const int*, const double* sonCoef, int, const double*, double* g,
                       double*, double*) {
    for (int i = 0; i < n; ++i) g[i] = sonCoef[i];
}

char* AllDiffEF::toText(int n, ArgBlock& args, int size, char* buf) { return joined_text(n, args, size, buf); }

// ----------------------------------------------------------------- selection

void ValGroupEF::ADgrad(int n, const int*, const int*, const double* sonCoef, int, const double*, double* g,
                        double*, double*) {
    for (int i = 0; i < n; ++i) g[i] = sonCoef[i];
}

char* ValGroupEF::toText(int n, ArgBlock& args, int size, char* buf) { return joined_text(n, args, size, buf); }

// --------------------------------------------------------------- MaxN, MinN

namespace {
[[noreturn]] void no_operand(const char* text) {
    MsgStream << text;
    fatal_exit();
}

// Reads operand 0 unconditionally, so callers reject n <= 0 first. Each operand is fetched exactly
// once, which matters when get evaluates a whole expression. A NaN in first place stays the
// result, while a later NaN loses every comparison and is skipped.
template <class Better, class Get>
double extreme(int n, Get get, Better better) {
    double r = get(0);
    for (int i = 1; i < n; ++i) {
        const double x = get(i);
        if (better(x, r)) r = x;
    }
    return r;
}

const auto larger = [](double x, double r) { return x > r; };
const auto smaller = [](double x, double r) { return x < r; };
}  // namespace

double MaxNEF::eval(int n, ArgBlock& args) {
    if (n <= 0) no_operand("MaxNEF::eval try to eval MaxN(narg=0)");
    return extreme(n, [&](int i) { return args[i]->eval(); }, larger);
}

double MaxNEF::evalByDouble(int n, Block<double>& v) {
    if (n <= 0) no_operand("MaxNEF::evalByDouble try to eval MaxN(narg=0)");
    return extreme(n, [&](int i) { return v[i]; }, larger);
}

// The result does not depend on operand order, so stored order serves and sonPos is not needed.
double MaxNEF::ADeval(int n, const int*, const int* sonIndex, const double* sonCoef, const double* values,
                      double*) {
    if (n <= 0) no_operand("MaxNEF::ADeval try to eval MaxN(narg=0)");
    return extreme(n, [&](int i) { return sonCoef[i] * values[sonIndex[i]]; }, larger);
}

double MinNEF::eval(int n, ArgBlock& args) {
    if (n <= 0) no_operand("MinNEF::eval try to eval MinN(narg=0)");
    return extreme(n, [&](int i) { return args[i]->eval(); }, smaller);
}

double MinNEF::evalByDouble(int n, Block<double>& v) {
    if (n <= 0) no_operand("MinNEF::evalByDouble try to eval MinN(narg=0)");
    return extreme(n, [&](int i) { return v[i]; }, smaller);
}

double MinNEF::ADeval(int n, const int*, const int* sonIndex, const double* sonCoef, const double* values,
                      double*) {
    if (n <= 0) no_operand("MinNEF::ADeval try to eval MinN(narg=0)");
    return extreme(n, [&](int i) { return sonCoef[i] * values[sonIndex[i]]; }, smaller);
}

// ------------------------------------------------------------------ NotZero

double NotZeroEF::eval(int, ArgBlock& args) { return args[0]->eval() == 0.0 ? 0.0 : 1.0; }
// NaN compares unequal to zero and therefore gives 1; negative zero gives 0.
double NotZeroEF::evalByDouble(int, Block<double>& v) { return v[0] == 0.0 ? 0.0 : 1.0; }
double NotZeroEF::ADeval(int, const int*, const int* sonIndex, const double* sonCoef, const double* values,
                         double*) {
    return sonCoef[0] * values[sonIndex[0]] == 0.0 ? 0.0 : 1.0;
}

// ------------------------------------------------------------ ARGMIN/ARGMAX

// With no key there is no label: not-a-number.
double ArgmmEF::select(int k, const double* w) const {
    if (k <= 0) return kNaN;
    // The first k entries are keys and the next k their labels, so the label of key j sits at w[k
    // + j].
    double key = w[0];
    double label = w[k];
    for (int j = 1; j < k; ++j) {
        // The strict comparison lets the first of equal keys win. For a maximum with k = 3 and w =
        // 2, 7, 7, 10, 20, 30, key 7 at j = 1 wins and the answer is 20.
        const bool wins = isMax ? w[j] > key : w[j] < key;
        if (wins) {
            key = w[j];
            label = w[k + j];
        }
    }
    return label;
}

double ArgmmEF::eval(int n, ArgBlock& args) {
    Block<double> w(n);
    for (int i = 0; i < n; ++i) w[i] = args[i]->eval();
    return select(n / 2, w.data);
}

double ArgmmEF::evalByDouble(int n, Block<double>& v) {
    if (n % 2 != 0) {
        MsgStream << "ArgmmEF::evalBuDouble, narg = " << n << "(odd number)\n";
        fatal_exit();
    }
    return select(n / 2, v.data);
}

double ArgmmEF::ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                       double* work) {
    if (n % 2 != 0) {
        MsgStream << "ArgmmEF::ADeval, narg = " << n << "(odd number)\n";
        fatal_exit();
    }
    // Keys and labels are told apart by position alone, so the effective values must go back to
    // natural order before select reads them. work needs room for n values.
    for (int i = 0; i < n; ++i) work[sonPos[i]] = sonCoef[i] * values[sonIndex[i]];
    return select(n / 2, work);
}

// ----------------------------------------------------- derivative-free function

DfofuncEF* dfofunc_instance(const char* name, int funcNo) {
    // Only the call that creates the object uses name and funcNo; later calls return the existing
    // one whatever they pass.
    if (!DfofuncEF_instance) DfofuncEF_instance = new DfofuncEF(name, funcNo);
    return DfofuncEF_instance;
}
