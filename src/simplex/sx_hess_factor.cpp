/*
 * Maintains a triangular factor R with R'R equal to a symmetric positive definite matrix and
 * solves with it without refactorising after each change. After reset, the matrix is written into
 * the array and factorize turns it into R; addColumn and deleteColumn then change R one index at a
 * time. The free kernels know only factor columns, counted from 1. The methods translate from
 * outer indices, going through work1_ by gather and scatter once a deletion has permuted the
 * columns. Since work1_ is shared by the solves and the deletion, its contents last only for one
 * call.
 */
#include "simplex/sx_hess_factor.h"

#include "platform/dense_libs.h"

#include <cmath>

#include "sparse/sx_kernels.h"

SxVec<double> sxHessSpare;

namespace {

constexpr int kPanel = 8;

// The product is formed in 64 bits, so a large leading dimension cannot overflow int. With ld =
// 50, element (2, 3) is at offset 1 + 2 * 50 = 101.
inline int64_t idx(int i, int j, int ld) {  // 1-based (i, j)
    return (i - 1) + static_cast<int64_t>(j - 1) * ld;
}

}  // namespace

// ---- kernels ----

int dchol_upper_panels(const int& n, double* a, const int& ld, const double& tol) {
    // Lower triangle := upper triangle; L is formed there (A = LL').
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i) a[idx(i, j, ld)] = a[idx(j, i, ld)];
    // With n = 20 the panels are columns 1-8, 9-16 and 17-20. Each finished panel is applied at
    // once to the columns to its right.
    for (int p0 = 1; p0 <= n; p0 += kPanel) {
        const int p1 = p0 + kPanel - 1 < n ? p0 + kPanel - 1 : n;
        for (int j = p0; j <= p1; ++j) {
            double* cj = a + idx(1, j, ld);
            // Only columns of the current panel are subtracted here, because earlier panels were
            // already applied in the trailing update; including them would count them twice.
            for (int p = p0; p < j; ++p) {
                const double* cp = a + idx(1, p, ld);
                const double f = cp[j - 1];
                if (f == 0.0) continue;
                for (int i = j; i <= n; ++i) cj[i - 1] -= cp[i - 1] * f;
            }
            const double piv = cj[j - 1];
            // Written as a negation so that a NaN pivot fails too. By then earlier diagonal
            // entries may have been overwritten, so the matrix has to be filled in again before
            // another attempt.
            if (!(piv >= tol)) return 0;
            // The scaling includes the diagonal, which becomes sqrt(piv). For the matrix with rows
            // (4, 2) and (2, 5), column 1 becomes (2, 1), the next pivot is 5 - 1 = 4, and R has
            // rows (2, 1) and (0, 2).
            const double r = 1.0 / std::sqrt(piv);
            for (int i = j; i <= n; ++i) cj[i - 1] *= r;
        }
        // Trailing columns by the whole panel.
        for (int k = p1 + 1; k <= n; ++k) {
            double* ck = a + idx(1, k, ld);
            for (int p = p0; p <= p1; ++p) {
                const double* cp = a + idx(1, p, ld);
                const double f = cp[k - 1];
                if (f == 0.0) continue;
                for (int i = k; i <= n; ++i) ck[i - 1] -= cp[i - 1] * f;
            }
        }
    }
    // R = L'.
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i) a[idx(j, i, ld)] = a[idx(i, j, ld)];
    return 1;
}

// Row i of R' is column i of R, so each step is a dot product over contiguous memory. With R rows
// (2, 1), (0, 2) and b = (4, 6), b becomes (2, 2). The diagonal must be nonzero.
int forwardsolve_rt(const int& n, const double* a, const int& ld, double* b, const int& thr) {
    for (int i = 1; i <= n; ++i) {
        const double* ci = a + idx(1, i, ld);
        double s = b[i - 1];
        const int len = i - 1;
        if (i <= thr) {
            for (int l = 1; l <= len; ++l) s -= ci[l - 1] * b[l - 1];
        } else {
            s -= vec_ddot(len, ci, b);
        }
        b[i - 1] = s / ci[i - 1];
    }
    return 0;
}

// Works by columns: once x(i) is final, its multiple of column i is taken out of the entries
// above. For the same R, (2, 2) becomes (0.5, 1), the solution of R'R x = (4, 6).
int backsolve_r(const int& n, const double* a, const int& ld, double* x, const int& thr) {
    for (int i = n; i >= 1; --i) {
        const double* ci = a + idx(1, i, ld);
        x[i - 1] /= ci[i - 1];
        const double xi = x[i - 1];
        if (xi == 0.0) continue;
        const int len = i - 1;
        if (i <= thr) {
            for (int l = 1; l <= len; ++l) x[l - 1] -= xi * ci[l - 1];
        } else {
            vec_daxpy(len, -xi, ci, x);
        }
    }
    return 0;
}

// Solves R'y = e_k and then R x = y in the same vector. Entries of y before k are zero, so the
// forward part starts at k and its dot products skip those rows. With R rows (2, 1), (0, 2) and k
// = 2, y = (0, 0.5) and x = (-0.125, 0.25).
int inverse_rtr_column(const int& n, const double* a, const int& ld, const int& k, double* x) {
    for (int i = 1; i < k; ++i) x[i - 1] = 0.0;
    x[k - 1] = 1.0 / a[idx(k, k, ld)];
    for (int i = k + 1; i <= n; ++i) {
        const double s = cblas_ddot(i - k, a + idx(k, i, ld), 1, x + (k - 1), 1);
        x[i - 1] = -s / a[idx(i, i, ld)];
    }
    for (int i = n; i >= 1; --i) {
        const double* ci = a + idx(1, i, ld);
        x[i - 1] /= ci[i - 1];
        if (i > 1 && x[i - 1] != 0.0) cblas_daxpy(i - 1, -x[i - 1], ci, 1, x, 1);
    }
    return 0;
}

// The dot product stops at the shorter column, since R is zero below its diagonal while the array
// may hold leftovers there that must not be read.
double rtr_element(const double* a, const int& ld, const int& i, const int& j) {
    const int len = i < j ? i : j;
    return cblas_ddot(len, a + idx(1, i, ld), 1, a + idx(1, j, ld), 1);
}

// Places below the diagonal keep whatever they held; the kernels read only the upper triangle as
// R.
int set_diag_column(double* a, const int& ld, const int& k, const double& d) {
    double* ck = a + idx(1, k, ld);
    for (int i = 1; i < k; ++i) ck[i - 1] = 0.0;
    ck[k - 1] = d;
    return 0;
}

int set_factor_column(double* a, const int& ld, const int& k, const double& d,
                      const double* col, const int* map) {
    double* ck = a + idx(1, k, ld);
    if (map)
        for (int i = 1; i < k; ++i) ck[i - 1] = col[map[i - 1]];
    else
        for (int i = 1; i < k; ++i) ck[i - 1] = col[i - 1];
    ck[k - 1] = d;
    return 0;
}

// Taking out column c leaves each later column one entry too long for its new place. A plane
// rotation folds that entry into the one above, and the column is then stored one place to the
// left.
int delete_column_rotations(const int& n, double* a, const int& ld, const int& c, double* cs,
                            double* sn) {
    for (int j = c + 1; j <= n; ++j) {
        double* cj = a + idx(1, j, ld);
        // Rotations (i, i+1), i = c .. j-2, made for the earlier columns.
        for (int i = c; i <= j - 2; ++i) {
            // The earlier rotations must reach this column, in the order they were made, before
            // its own is computed, because they changed the rows it shares with the previous
            // columns.
            const double u = cj[i - 1], v = cj[i];
            cj[i - 1] = cs[i - 1] * u + sn[i - 1] * v;
            cj[i] = cs[i - 1] * v - sn[i - 1] * u;
        }
        double r = cj[j - 2], z = cj[j - 1];
        double co = 0.0, si = 0.0;
        // drotg returns the new diagonal in r and overwrites z with an encoding of the rotation,
        // so z is dropped. The diagonal may come out negative; R'R is unaffected. Deleting column
        // 1 from rows (2, 1), (0, 2) leaves a single entry with square 1 + 4 = 5.
        cblas_drotg(&r, &z, &co, &si);
        cj[j - 2] = r;
        cs[j - 2] = co;
        sn[j - 2] = si;
        double* prev = a + idx(1, j - 1, ld);
        for (int i = 1; i <= j - 1; ++i) prev[i - 1] = cj[i - 1];
    }
    return 0;
}

// ---- the factor object ----

SxHessFactor::SxHessFactor(int threshold) : threshold_(threshold) {}

void SxHessFactor::reset(int n) {
    dim_ = n;
    permuted_ = 0;
    factorToOuter_.count = outerToFactor_.count = 0;
    // A larger array from earlier use is kept: reset(10) on a new object sets ld_ to 60, and a
    // following reset(5) needs only 55 and leaves it.
    if (ld_ < n + kSxHessGrowth) {
        ld_ = n + kSxHessGrowth;
        const int size = sx_checked_size(static_cast<int64_t>(ld_) * ld_);
        array_.reallocate(size, size);
    }
}

void SxHessFactor::grow() {
    const int newLd = dim_ + kSxHessGrowth;
    const int size = sx_checked_size(static_cast<int64_t>(newLd) * newLd);
    sxHessSpare.reallocate(size, size);
    // A new leading dimension moves each element after the first column, so the copy goes element
    // by element. at still uses the old ld_ and array_, which is why both change only after the
    // loop.
    for (int j = 0; j < dim_; ++j)
        for (int i = 0; i < dim_; ++i)
            sxHessSpare.data[i + static_cast<int64_t>(j) * newLd] = at(i, j);
    array_.swapContents(sxHessSpare);
    ld_ = newLd;
    if (factorToOuter_.capacity < newLd) factorToOuter_.grow(newLd);
    if (outerToFactor_.capacity < newLd) outerToFactor_.grow(newLd);
}

// Must run before dim_ is raised: the old dimension is both the new outer index and the new factor
// column. Empty maps stand for the identity and need no entry.
void SxHessFactor::appendIndex() {
    if (!permuted_) return;
    factorToOuter_.push(dim_);
    outerToFactor_.push(dim_);
}

void SxHessFactor::addColumn(double d) {
    if (ld_ <= dim_) grow();
    appendIndex();
    dim_ += 1;
    set_diag_column(array_.data, ld_, dim_, d);
}

// After the increment, dim_ is the 1-based number of the new column. With a permutation, col is
// read through factorToOuter_, so its entries land in factor order.
void SxHessFactor::addColumn(double d, const double* col) {
    if (ld_ <= dim_) grow();
    appendIndex();
    dim_ += 1;
    set_factor_column(array_.data, ld_, dim_, d, col, permuted_ ? factorToOuter_.data : nullptr);
}

int SxHessFactor::deleteColumn(int k) {
    if (dim_ <= 1) {
        dim_ = 0;
        factorToOuter_.count = outerToFactor_.count = 0;
        permuted_ = 0;
        return 0;
    }
    const int last = dim_ - 1;
    int c;
    // Deleting the last index of an unpermuted factor keeps the orders equal. Any other deletion
    // renames the last outer index to k while its factor column only shifts by one, so identity
    // maps are set up for the steps below to change.
    if (!permuted_ && k != last) {
        factorToOuter_.setCount(dim_);
        outerToFactor_.setCount(dim_);
        factorToOuter_.iota(0, 1);
        outerToFactor_.iota(0, 1);
        permuted_ = 1;
    }
    if (permuted_) {
        c = outerToFactor_.data[k];
        if (k != last) {
            // The two outer names are exchanged, so that the doomed column carries the last name
            // and is cut off with the maps' final entries.
            const int fl = outerToFactor_.data[last];
            outerToFactor_.data[k] = fl;
            outerToFactor_.data[last] = c;
            factorToOuter_.data[fl] = k;
            factorToOuter_.data[c] = last;
        }
        // Factor columns after c move down by one, as the rotations do with the array. Starting
        // unpermuted with dim_ = 4 and k = 1, both maps end as 0, 2, 1: the former index 3 is now
        // index 1, in factor column 2.
        for (int f = c + 1; f < dim_; ++f) {
            const int o = factorToOuter_.data[f];
            factorToOuter_.data[f - 1] = o;
            outerToFactor_.data[o] = f - 1;
        }
        factorToOuter_.count = outerToFactor_.count = last;
    } else {
        c = k;
    }
    work1_.setCount(dim_);
    work2_.setCount(dim_);
    const int c1 = c + 1;
    delete_column_rotations(dim_, array_.data, ld_, c1, work1_.data, work2_.data);
    dim_ -= 1;
    // A single remaining column can only be in its own place, so the maps are dropped and the
    // direct route applies again.
    if (dim_ < 2) {
        permuted_ = 0;
        factorToOuter_.count = outerToFactor_.count = 0;
    }
    return 1;
}

void SxHessFactor::gather(const double* b) {
    work1_.setCount(dim_);
    for (int f = 0; f < dim_; ++f) work1_.data[f] = b[factorToOuter_.data[f]];
}

void SxHessFactor::scatter(double* b) const {
    for (int o = 0; o < dim_; ++o) b[o] = work1_.data[outerToFactor_.data[o]];
}

void SxHessFactor::solveRt(double* b) {
    if (!permuted_) {
        forwardsolve_rt(dim_, array_.data, ld_, b, threshold_);
        return;
    }
    gather(b);
    forwardsolve_rt(dim_, array_.data, ld_, work1_.data, threshold_);
    scatter(b);
}

void SxHessFactor::solveRtR(double* b) {
    if (dim_ == 1) {
        const double r = array_.data[0];
        b[0] /= r * r;
        return;
    }
    if (!permuted_) {
        forwardsolve_rt(dim_, array_.data, ld_, b, threshold_);
        backsolve_r(dim_, array_.data, ld_, b, threshold_);
        return;
    }
    gather(b);
    forwardsolve_rt(dim_, array_.data, ld_, work1_.data, threshold_);
    backsolve_r(dim_, array_.data, ld_, work1_.data, threshold_);
    scatter(b);
}

void SxHessFactor::solveRtRInto(const double* b, double* x) {
    for (int i = 0; i < dim_; ++i) x[i] = b[i];
    solveRtR(x);
}

void SxHessFactor::solveBoth(double* b, double* x) {
    if (!permuted_) {
        forwardsolve_rt(dim_, array_.data, ld_, b, threshold_);
        for (int i = 0; i < dim_; ++i) x[i] = b[i];
        backsolve_r(dim_, array_.data, ld_, x, threshold_);
        return;
    }
    gather(b);
    forwardsolve_rt(dim_, array_.data, ld_, work1_.data, threshold_);
    // b must be written out here, because the back substitution overwrites work1_ with x.
    scatter(b);
    backsolve_r(dim_, array_.data, ld_, work1_.data, threshold_);
    scatter(x);
}

void SxHessFactor::inverseColumn(int k, double* x) {
    if (dim_ == 1) {
        const double r = array_.data[0];
        x[0] = 1.0 / (r * r);
        return;
    }
    const int k1 = factorIndex(k) + 1;
    if (!permuted_) {
        inverse_rtr_column(dim_, array_.data, ld_, k1, x);
        return;
    }
    // No gather is needed: the right-hand side is a unit vector that the kernel forms itself, and
    // only the result has to return to outer order.
    work1_.setCount(dim_);
    inverse_rtr_column(dim_, array_.data, ld_, k1, work1_.data);
    scatter(x);
}

double SxHessFactor::element(int i, int j) const {
    const int fi = permuted_ ? outerToFactor_.data[i] : i;
    const int fj = permuted_ ? outerToFactor_.data[j] : j;
    return rtr_element(array_.data, ld_, fi + 1, fj + 1);
}

int SxHessFactor::factorize(double tol) {
    return dchol_upper_panels(dim_, array_.data, ld_, tol);
}
