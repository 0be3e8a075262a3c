/*
 * Keeps the values of linear forms current while 0/1 variables flip, and prices a flip before it
 * is made. Both evaluators build a copy of the forms ordered by variable, so a flip of j touches
 * just the forms that contain j. An update loads the full assignment the first time and afterwards
 * flips the variables that differ. One evaluator rescans the values against its bounds for each
 * result. The other finds its best form again when a flip has made it stale, and sorts each
 * variable's coefficients so that a trial flip can often skip most forms. A minimum is kept as the
 * maximum of negated forms.
 */
#include "wcsp/wcsp_funcwcsp.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "runtime/msg.h"
#include "wcsp/wcsp_translate.h"

LinearForms::LinearForms(int nv_, int nf_, const double* f0_, const int* rowptr_, const int* col_,
                         const double* coef_)
    : nv(nv_), nf(nf_) {
    // The last of the nf + 1 row pointers gives the number of terms, so it must be copied before
    // col_ and coef_ can be sized. All arrays are copied, and the caller may free its own
    // afterwards.
    rowptr.assign(rowptr_, rowptr_ + nf + 1);
    const int t = rowptr[static_cast<size_t>(nf)];
    col.assign(col_, col_ + t);
    coef.assign(coef_, coef_ + t);
    f0.assign(f0_, f0_ + nf);
}

double LinearForms::value(int i, const int* x) const {
    double s = 0.0;
    // A nonzero x counts as 1: the coefficient is added as it stands and not multiplied by x.
    for (int p = rowptr[static_cast<size_t>(i)]; p < rowptr[static_cast<size_t>(i) + 1]; ++p)
        if (x[col[static_cast<size_t>(p)]]) s += coef[static_cast<size_t>(p)];
    return s + f0[static_cast<size_t>(i)];
}

void LinearForms::cprint(double sign) const {
    std::printf("\n*** cprint called !!***\n");
    if (sign < 0.0) std::printf("func");
    else std::printf("func, nv = %d, nf = %d", nv, nf);
    for (int j = 0; j < nv; ++j) std::printf(",%d", j);
    std::printf(",f0\n");
    for (int i = 0; i < nf; ++i) {
        std::printf("%d", i);
        int p = rowptr[static_cast<size_t>(i)];
        const int e = rowptr[static_cast<size_t>(i) + 1];
        for (int j = 0; j < nv; ++j) {
            // The cursor p moves on a match and at no other time, so the row must be ascending by
            // variable. A term out of order would hold p back, and the rest of the row would print
            // as dashes.
            if (p < e && col[static_cast<size_t>(p)] == j) {
                std::printf(",%.0lf", sign * coef[static_cast<size_t>(p)]);
                ++p;
            } else {
                std::printf(",-");
            }
        }
        std::printf(",%.0lf\n", sign * f0[static_cast<size_t>(i)]);
    }
}

// fflush with a null pointer flushes every open output stream, so text printed by print() is out
// once the evaluator is gone.
FuncWcsp::~FuncWcsp() { std::fflush(nullptr); }

namespace {

// Terms listed as (variable, form, coefficient) triplets in form order.
int list_terms(const LinearForms& f, std::vector<int>& vars, std::vector<int>& forms, std::vector<double>& coefs) {
    int count = 0;
    for (int i = 0; i < f.nf; ++i)
        for (int p = f.rowptr[static_cast<size_t>(i)]; p < f.rowptr[static_cast<size_t>(i) + 1]; ++p) {
            vars.push_back(f.col[static_cast<size_t>(p)]);
            forms.push_back(i);
            coefs.push_back(f.coef[static_cast<size_t>(p)]);
            ++count;
        }
    return count;
}

}  // namespace

// ---------------------------------------------------------------- Count

Count::Count(const LinearForms& forms, const double* lower, const double* upper)
    : forms_(forms), lower_(lower), upper_(upper) {
    x_.assign(static_cast<size_t>(forms_.nv), 0);
    std::vector<int> vars, fs;
    std::vector<double> cs;
    const int count = list_terms(forms_, vars, fs, cs);
    if (count != forms_.nnz()) {
        std::printf("%d,%d,Impossible\n", count, forms_.nnz());
        fatal_exit();
    }
    // Packed with the variable as key: colptr_[j] .. colptr_[j + 1] spans the terms of variable j,
    // with the form in row_ and the coefficient in coef_.
    pack_triplets_alloc(0, forms_.nv, count, vars.data(), fs.data(), cs.data(), &entries_, colptr_, row_, &coef_);
    // Form values at the all-0 start, so that reads before the first
    // assignment see a consistent state.
    load(x_.data());
}

// Computes every form from scratch, which also drops the rounding that repeated flips have
// gathered. assigned_ is left alone, so the load in the constructor does not count as an
// assignment and the first update still loads in full.
void Count::load(const int* x) {
    x_.assign(x, x + forms_.nv);
    value_.resize(static_cast<size_t>(forms_.nf));
    for (int i = 0; i < forms_.nf; ++i) value_[static_cast<size_t>(i)] = forms_.value(i, x_.data());
}

void Count::setAssignment(const int* x) {
    assigned_ = 1;
    load(x);
}

// The sign has to be taken from x_ before x_ changes: 0 to 1 adds the coefficients of j, 1 to 0
// subtracts them.
void Count::flip(int j) {
    const double s = x_[static_cast<size_t>(j)] ? -1.0 : 1.0;
    for (int p = colptr_[static_cast<size_t>(j)]; p < colptr_[static_cast<size_t>(j) + 1]; ++p)
        value_[static_cast<size_t>(row_[static_cast<size_t>(p)])] += s * coef_[static_cast<size_t>(p)];
    x_[static_cast<size_t>(j)] = x_[static_cast<size_t>(j)] ? 0 : 1;
}

// Compares by zero or nonzero, so 1 and 2 count as the same value and cause no flip.
void Count::update(const int* y) {
    if (!assigned_) {
        setAssignment(y);
        return;
    }
    for (int j = 0; j < forms_.nv; ++j)
        if ((x_[static_cast<size_t>(j)] != 0) != (y[j] != 0)) flip(j);
}

double Count::getV() {
    int n = 0;
    for (int i = 0; i < forms_.nf; ++i) {
        const double v = value_[static_cast<size_t>(i)];
        // Both bounds are inclusive, and a null array means no bound on that side. With lower 1
        // and upper 3, the values 0, 1, 3, 4 count 2. The negated tests also leave out a form
        // whose value is NaN.
        if (lower_ && !(lower_[i] <= v)) continue;
        if (upper_ && !(v <= upper_[i])) continue;
        ++n;
    }
    return static_cast<double>(n);
}

// The trial is a real flip that a second flip takes back, so the object is not constant during the
// call. x_ comes back exactly, value_ up to floating-point rounding. The cost is two passes over
// all forms.
double Count::getDV(int j) {
    const double g0 = getV();
    flip(j);
    const double g1 = getV();
    flip(j);
    return g1 - g0;
}

void Count::print() {
    std::printf("\n*** Count::print Called ***\n");
    std::printf("Variable print\n");
    for (int v : x_) std::printf("%d,", v);
    forms_.cprint(1.0);
    std::printf("getV() = %lf\n", getV());
    for (int j = 0; j < forms_.nv; ++j) std::printf("getDV(%d) = %lf\n", j, getDV(j));
}

// ---------------------------------------------------------------- MinMax

namespace {
// Shared by every evaluator of the process, so the pivots one sort draws depend on the sorts
// before it. The seed must stay in 1 .. 2147483646: from 0 the step below would give 2147483647
// and remain there.
int32_t pivot_seed = 1;
}

int32_t MinMax::pivotSeed() { return pivot_seed; }

int MinMax::pivotRandom(int lo, int hi) {
    // A multiplicative generator with factor 48271 modulo M. As M = 48271 * Q + R, splitting the
    // seed by Q keeps both products inside 32 bits, and a result of 0 or less is brought back by
    // adding M. From seed 1 the next seed is 48271.
    const int32_t M = 2147483647, Q = 44488, R = 3399;
    int32_t t = 48271 * (pivot_seed % Q) - R * (pivot_seed / Q);
    if (t <= 0) t += M;
    pivot_seed = t;
    // The + 1 in the divisor keeps the quotient at most hi - lo. For lo 0 and hi 9 the divisor is
    // 214748365, and the largest seed 2147483646 gives 9.
    return lo + pivot_seed / ((M - 1) / (hi - lo + 1) + 1);
}

// Non-increasing order around a random pivot. Keys equal to the pivot are
// gathered in the middle and not sorted again, so a column of equal
// coefficients costs one pass; the smaller side recurses, the larger loops.
void MinMax::quicksort(double* keys, int* carried, int lo, int hi) {
    // Keys and carried numbers move together, so each form number stays with its coefficient.
    auto swap_at = [&](int a, int b) {
        std::swap(keys[a], keys[b]);
        std::swap(carried[a], carried[b]);
    };
    while (lo < hi) {
        swap_at(lo, pivotRandom(lo, hi));
        const double pivot = keys[lo];
        // [lo, gt) larger, [gt, k) equal, (lt, hi] smaller.
        int gt = lo, k = lo + 1, lt = hi;
        while (k <= lt) {
            // The element that comes back from gt is equal to the pivot and already seen, so k may
            // advance. The one fetched from lt has not been looked at yet, so k must stay.
            if (keys[k] > pivot) swap_at(k++, gt++);
            else if (keys[k] < pivot) swap_at(k, lt--);
            else ++k;
        }
        // Recursing into the smaller part keeps the recursion depth logarithmic in the length,
        // whatever the pivots.
        if (gt - lo < hi - lt) {
            quicksort(keys, carried, lo, gt - 1);
            lo = lt + 1;
        } else {
            quicksort(keys, carried, lt + 1, hi);
            hi = gt - 1;
        }
    }
}

MinMax::MinMax(int kind, const LinearForms& forms, const double* offsets)
    : forms_(forms), kind_(kind), sign_(kind == 1 ? 1.0 : -1.0) {
    const int nv = forms_.nv, nf = forms_.nf;
    x_.assign(static_cast<size_t>(nv), 0);
    // Negating the private copy lets one maximum search serve both kinds. Forms worth 3 and 5
    // become -3 and -5, -3 wins, and sign_ turns the result back into 3.
    if (kind_ == 0) {
        for (double& c : forms_.coef) c = -c;
        for (double& c : forms_.f0) c = -c;
    }
    if (offsets) {
        hasOffsets_ = true;
        offsets_.assign(offsets, offsets + nf);
    }
    std::vector<int> vars, fs;
    std::vector<double> cs;
    const int count = list_terms(forms_, vars, fs, cs);
    if (count != forms_.nnz()) {
        std::printf("Impossible\n");
        fatal_exit();
    }
    pack_triplets_alloc(0, nv, count, vars.data(), fs.data(), cs.data(), &entries_, colptr_, row_, &coef_);
    if (entries_ != forms_.nnz()) {
        std::printf("Impossible\n");
        fatal_exit();
    }
    posCount_.assign(static_cast<size_t>(nv), 0);
    entryVar_.assign(static_cast<size_t>(entries_), 0);
    entryRank_.assign(static_cast<size_t>(entries_), 0);
    std::vector<int> posForm(static_cast<size_t>(entries_)), posIdx(static_cast<size_t>(entries_));
    for (int j = 0; j < nv; ++j) {
        const int b = colptr_[static_cast<size_t>(j)], e = colptr_[static_cast<size_t>(j) + 1];
        // Sorted by non-increasing coefficient, each column has its positive terms first,
        // posCount_ of them. getDV relies on this order to bound its scans.
        if (e - b > 1) quicksort(coef_.data(), row_.data(), b, e - 1);
        for (int p = b; p < e; ++p) {
            const int r = p - b;
            posForm[static_cast<size_t>(p)] = row_[static_cast<size_t>(p)];
            posIdx[static_cast<size_t>(p)] = p;
            entryVar_[static_cast<size_t>(p)] = j;
            // Equal coefficients share the rank of the first of their run: 5, 3, 3, -2 get ranks
            // 0, 1, 1, 3. The entries before a rank are then exactly those with a strictly larger
            // coefficient.
            entryRank_[static_cast<size_t>(p)] =
                (r >= 1 && coef_[static_cast<size_t>(p)] == coef_[static_cast<size_t>(p) - 1])
                    ? entryRank_[static_cast<size_t>(p) - 1]
                    : r;
            if (coef_[static_cast<size_t>(p)] > 0.0) ++posCount_[static_cast<size_t>(j)];
        }
    }
    int merged = 0;
    // The reverse index: for each form, the positions of its terms in the sorted columns. It has
    // to be built after the sort, since sorting moves the positions.
    pack_triplets_alloc(0, nf, entries_, posForm.data(), posIdx.data(), nullptr, &merged, formptr_, formEntries_,
                        nullptr);
    if (merged != forms_.nnz()) {
        std::printf("Impossible\n");
        fatal_exit();
    }
    bestPos_.assign(static_cast<size_t>(nv), -1);
    mark_.assign(static_cast<size_t>(nf), 0);
    // Form values and best form at the all-0 start, so that reads before the
    // first assignment see a consistent state.
    load(x_.data());
}

int MinMax::argmaxForm() const {
    int b = 0;
    // The strict comparison keeps the lowest index among equal values. At least one form is
    // required.
    for (int i = 1; i < forms_.nf; ++i)
        if (value_[static_cast<size_t>(i)] > value_[static_cast<size_t>(b)]) b = i;
    return b;
}

// bestPos_[j] is the rank of the best form's term in column j, or -1 when the best form does not
// contain j. Passing on = false wipes the entries of a form that has lost its place.
void MinMax::setBestPos(int form, bool on) {
    if (form < 0 || form >= forms_.nf) return;
    for (int q = formptr_[static_cast<size_t>(form)]; q < formptr_[static_cast<size_t>(form) + 1]; ++q) {
        const int p = formEntries_[static_cast<size_t>(q)];
        bestPos_[static_cast<size_t>(entryVar_[static_cast<size_t>(p)])] =
            on ? entryRank_[static_cast<size_t>(p)] : -1;
    }
}

void MinMax::setAssignment(const int* x) {
    assigned_ = 1;
    load(x);
}

void MinMax::load(const int* x) {
    x_.assign(x, x + forms_.nv);
    value_.resize(static_cast<size_t>(forms_.nf));
    for (int i = 0; i < forms_.nf; ++i) value_[static_cast<size_t>(i)] = forms_.value(i, x_.data());
    std::fill(bestPos_.begin(), bestPos_.end(), -1);
    std::fill(mark_.begin(), mark_.end(), 0);
    bestValid_ = 1;
    best_ = forms_.nf > 0 ? argmaxForm() : 0;
    setBestPos(best_, true);
}

// Marks the best form as stale without searching for it, so an update of many variables pays for
// one search, at the next read.
void MinMax::flip(int j) {
    const double s = x_[static_cast<size_t>(j)] ? -1.0 : 1.0;
    for (int p = colptr_[static_cast<size_t>(j)]; p < colptr_[static_cast<size_t>(j) + 1]; ++p)
        value_[static_cast<size_t>(row_[static_cast<size_t>(p)])] += s * coef_[static_cast<size_t>(p)];
    x_[static_cast<size_t>(j)] = x_[static_cast<size_t>(j)] ? 0 : 1;
    bestValid_ = 0;
}

void MinMax::update(const int* y) {
    if (!assigned_) {
        setAssignment(y);
        return;
    }
    for (int j = 0; j < forms_.nv; ++j)
        if ((x_[static_cast<size_t>(j)] != 0) != (y[j] != 0)) flip(j);
}

void MinMax::ensureBest() {
    if (bestValid_ || forms_.nf == 0) return;
    const int old = best_;
    best_ = argmaxForm();
    // Ranks depend on the coefficients and not on the values, so bestPos_ needs a change just when
    // another form takes over.
    if (best_ != old) {
        setBestPos(old, false);
        setBestPos(best_, true);
    }
    bestValid_ = 1;
}

double MinMax::getV() {
    if (forms_.nf == 0) return 0.0;
    ensureBest();
    if (hasOffsets_) return offsets_[static_cast<size_t>(best_)];
    // + 0.0: a minimum of 0 is 0, not -0.
    return value_[static_cast<size_t>(best_)] * sign_ + 0.0;
}

// A candidate wins when strictly larger, or equal and of a lower form index,
// the same rule the real flip's argmaxForm applies.
void MinMax::take(int i, double w, double& cur, int& nb) const {
    if (w > cur || (w == cur && i < nb)) {
        cur = w;
        nb = i;
    }
}

double MinMax::getDV(int j) {
    if (forms_.nf == 0) return 0.0;
    ensureBest();
    const double v = value_[static_cast<size_t>(best_)];
    const int r = bestPos_[static_cast<size_t>(j)];
    const int b = colptr_[static_cast<size_t>(j)], e = colptr_[static_cast<size_t>(j) + 1];
    const int pc = posCount_[static_cast<size_t>(j)];
    double cur = v;
    int nb = best_;
    // For a best form that may fall, where any form can overtake it. cur must already hold the
    // best form's new value. The terms of j are tried at their new values and marked, so that the
    // second pass does not take them at their old ones. That pass also clears the marks, leaving
    // mark_ all 0 for the next call.
    auto fullScan = [&](double s) {
        mark_[static_cast<size_t>(best_)] = 1;
        for (int p = b; p < e; ++p) {
            const int i = row_[static_cast<size_t>(p)];
            mark_[static_cast<size_t>(i)] = 1;
            take(i, value_[static_cast<size_t>(i)] + s * coef_[static_cast<size_t>(p)], cur, nb);
        }
        for (int i = 0; i < forms_.nf; ++i) {
            if (mark_[static_cast<size_t>(i)]) mark_[static_cast<size_t>(i)] = 0;
            else take(i, value_[static_cast<size_t>(i)], cur, nb);
        }
    };
    if (!x_[static_cast<size_t>(j)]) {
        // j goes from 0 to 1 and the best form does not contain it. Its value stays, and just the
        // forms with a positive coefficient can rise past it.
        if (r < 0) {
            for (int p = b; p < b + pc; ++p)
                take(row_[static_cast<size_t>(p)],
                     value_[static_cast<size_t>(row_[static_cast<size_t>(p)])] + coef_[static_cast<size_t>(p)], cur,
                     nb);
        } else if (r < pc) {
            // The best form rises, so a form needs a larger coefficient to overtake it. At 10 with
            // coefficient 3 it reaches 13; a form at 9 with coefficient 5 reaches 14 and wins, a
            // change of 4.
            cur = v + coef_[static_cast<size_t>(b + r)];
            for (int p = b; p < b + r; ++p)
                take(row_[static_cast<size_t>(p)],
                     value_[static_cast<size_t>(row_[static_cast<size_t>(p)])] + coef_[static_cast<size_t>(p)], cur,
                     nb);
        } else {
            cur = v + coef_[static_cast<size_t>(b + r)];
            fullScan(1.0);
        }
    } else {
        // The mirror case, 1 to 0: coefficients are subtracted, so the terms that are not
        // positive, at the end of the column, are the ones that can rise.
        if (r < 0) {
            for (int p = b + pc; p < e; ++p)
                take(row_[static_cast<size_t>(p)],
                     value_[static_cast<size_t>(row_[static_cast<size_t>(p)])] - coef_[static_cast<size_t>(p)], cur,
                     nb);
        } else if (r >= pc) {
            cur = v - coef_[static_cast<size_t>(b + r)];
            for (int p = b + r + 1; p < e; ++p)
                take(row_[static_cast<size_t>(p)],
                     value_[static_cast<size_t>(row_[static_cast<size_t>(p)])] - coef_[static_cast<size_t>(p)], cur,
                     nb);
        } else {
            cur = v - coef_[static_cast<size_t>(b + r)];
            fullScan(-1.0);
        }
    }
    // For argmax and argmin the change is between the constants of the new and the old winner, and
    // is 0 while the winner stays.
    if (hasOffsets_) return offsets_[static_cast<size_t>(nb)] - offsets_[static_cast<size_t>(best_)];
    return (cur - v) * sign_ + 0.0;
}

void MinMax::print() {
    std::printf("\n*** MinMax::print Called ***\n");
    std::printf("Variable print\n");
    for (int v : x_) std::printf("%d,", v);
    forms_.cprint(sign_);
    std::printf("getV() = %lf\n", getV());
    for (int j = 0; j < forms_.nv; ++j) std::printf("getDV(%d) = %lf\n", j, getDV(j));
}
