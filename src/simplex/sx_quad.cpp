// Quadratic terms of the simplex object: storage of Q, its products with
// sparse vectors, the reduced Hessian over the superbasic variables and the
// wrappers of the reduced-Hessian factor.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "simplex/sx_ad.h"
#include "sparse/sx_kernels.h"

namespace {

constexpr int kKindNone = 0, kKindDiag = 1, kKindBand = 2, kKindGeneral = 9;
// Diagonal shift of a singular reduced Hessian, against its largest entry.
constexpr double kHessShiftRel = 1e-12;

bool quad_col(const SxAD& a, int j) {
    return j >= 0 && j < a.quadColumn_.count && a.quadColumn_.data[j] != kKindNone;
}

bool diag_only(const SxAD& a, int p) {
    return a.quadMode_ == 2 || a.quadColumn_.data[p] == kKindDiag;
}

// g += t Q e_p for a quadratic column p. A band column's entries sit on
// consecutive rows from its first one, so it is a plain axpy (a dense Q,
// such as a quasi-Newton matrix, is all band columns).
void add_q_column(const SxAD& a, double t, int p, double* g) {
    if (diag_only(a, p)) {
        g[p] += t * a.quadDiag_.data[p];
        return;
    }
    const SxColMatrix<double>& Q = *a.quadMatrix_;
    if (a.quadColumn_.data[p] == kKindBand) {
        const int s = Q.start.data[p];
        vec_daxpy(Q.count.data[p], t, Q.value.data + s, g + Q.rowIndex.data[s]);
    } else {
        Q.addScaledColumn(t, p, g);
    }
}

// |v| where Abs, else v.
template <bool Abs>
double term(double v) {
    if constexpr (Abs) return std::fabs(v);
    return v;
}

// (Q e_p)'x for a quadratic column p; Abs: (|Q| e_p)'|x|, the size of its
// terms.
template <bool Abs = false>
double q_column_dot(const SxAD& a, int p, const double* x) {
    if (diag_only(a, p)) return term<Abs>(a.quadDiag_.data[p] * x[p]);
    const SxColMatrix<double>& Q = *a.quadMatrix_;
    const int s = Q.start.data[p], n = Q.count.data[p];
    const bool band = a.quadColumn_.data[p] == kKindBand;
    if (band && !Abs) return vec_ddot(n, Q.value.data + s, x + Q.rowIndex.data[s]);
    double d = 0.0;
    for (int k = 0; k < n; ++k)
        d += term<Abs>(Q.value.data[s + k] * x[band ? Q.rowIndex.data[s] + k : Q.rowIndex.data[s + k]]);
    return d;
}

// quadVar_, quadVal_ := the quadratic-column entries of e_j + sum over
// positions i < npos of z[i] e_head[i].
void gather(SxAD& a, int j, const double* z, int npos) {
    a.quadVar_.count = 0;
    a.quadVal_.count = 0;
    if (quad_col(a, j)) {
        a.quadVar_.push(j);
        a.quadVal_.push(1.0);
    }
    for (int i = 0; i < npos; ++i) {
        const double zi = z[i];
        if (zi == 0.0) continue;
        const int v = a.head_.data[i];
        if (!quad_col(a, v)) continue;
        a.quadVar_.push(v);
        a.quadVal_.push(zi);
    }
}

// quadWork_ := Q v for the gathered v; rows written go to quadTouched_.
void q_times_gathered(SxAD& a) {
    if (a.quadWork_.count < a.quadSpan_) a.quadWork_.zeros(a.quadSpan_);
    a.quadTouched_.count = 0;
    for (int t = 0; t < a.quadVar_.count; ++t) {
        const int p = a.quadVar_.data[t];
        add_q_column(a, a.quadVal_.data[t], p, a.quadWork_.data);
        if (diag_only(a, p)) {
            a.quadTouched_.push(p);
        } else {
            const SxColMatrix<double>& Q = *a.quadMatrix_;
            const int* r = Q.colRows(p);
            for (int k = 0, n = Q.count.data[p]; k < n; ++k) a.quadTouched_.push(r[k]);
        }
    }
}

void clear_touched(SxAD& a) {
    for (int t = 0; t < a.quadTouched_.count; ++t) a.quadWork_.data[a.quadTouched_.data[t]] = 0.0;
    a.quadTouched_.count = 0;
}

// v'Qv for the gathered v; Abs: |v|'|Q||v|, the size of its terms.
template <bool Abs = false>
double gathered_form(SxAD& a) {
    if (a.quadVar_.count == 0) return 0.0;
    if (a.quadWork_.count < a.quadSpan_) a.quadWork_.zeros(a.quadSpan_);
    double* w = a.quadWork_.data;
    for (int t = 0; t < a.quadVar_.count; ++t) w[a.quadVar_.data[t]] += term<Abs>(a.quadVal_.data[t]);
    double s = 0.0;
    for (int t = 0; t < a.quadVar_.count; ++t)
        s += term<Abs>(a.quadVal_.data[t]) * q_column_dot<Abs>(a, a.quadVar_.data[t], w);
    for (int t = 0; t < a.quadVar_.count; ++t) w[a.quadVar_.data[t]] = 0.0;
    return s;
}

// quadDualWork_ := B^-T u_B with u = quadWork_ read at the basic variables;
// false (nothing solved) when u_B is zero.
bool dual_of_work(SxAD& a) {
    const int m = a.nBasic_;
    if (m == 0) return false;
    a.quadRhs_.setCount(m);
    bool any = false;
    for (int i = 0; i < m; ++i) {
        const int v = a.head_.data[i];
        const double u = v < a.quadSpan_ ? a.quadWork_.data[v] : 0.0;
        a.quadRhs_.data[i] = u;
        any = any || u != 0.0;
    }
    if (!any) return false;
    a.quadDualWork_.setCount(m);
    a.btranDense(a.quadRhs_.data, a.quadDualWork_.data);
    return true;
}

// z_v'u for the null-space column of variable v, u = quadWork_ with its
// basic part's duals in quadDualWork_ (when withDuals).
double null_column_dot(SxAD& a, int v, bool withDuals) {
    double s = v < a.quadSpan_ ? a.quadWork_.data[v] : 0.0;
    if (withDuals) s -= a.columnDot(v, a.quadDualWork_.data);
    return s;
}

}  // namespace

// ---- storage ----

void SxAD::loadQuadratic(int entries, const int* rows, const int* cols, const double* values) {
    // Nonzero triplets as (smaller, larger) index pairs, repeated pairs summed.
    struct Term {
        int r, c;
        double v;
    };
    std::vector<Term> terms;
    terms.reserve(entries > 0 ? entries : 0);
    for (int t = 0; t < entries; ++t) {
        if (values[t] == 0.0) continue;
        const int r = std::min(rows[t], cols[t]), c = std::max(rows[t], cols[t]);
        terms.push_back({r, c, values[t]});
    }
    std::stable_sort(terms.begin(), terms.end(), [](const Term& x, const Term& y) {
        return x.c != y.c ? x.c < y.c : x.r < y.r;
    });
    size_t kept = 0;
    for (size_t t = 0; t < terms.size(); ++t) {
        if (kept > 0 && terms[kept - 1].r == terms[t].r && terms[kept - 1].c == terms[t].c)
            terms[kept - 1].v += terms[t].v;
        else
            terms[kept++] = terms[t];
    }
    terms.resize(kept);
    terms.erase(std::remove_if(terms.begin(), terms.end(), [](const Term& x) { return x.v == 0.0; }),
                terms.end());

    // First pass: counts per column, pairs, diagonal terms, first and last.
    quadFirst_ = 0;
    quadLast_ = -1;
    int nPairs = 0, nDiag = 0;
    for (const Term& t : terms) {
        if (quadLast_ < 0 || t.r < quadFirst_) quadFirst_ = t.r;
        if (t.c > quadLast_) quadLast_ = t.c;
        if (t.r == t.c)
            ++nDiag;
        else
            ++nPairs;
    }
    if (quadLast_ < 0) quadFirst_ = 0;
    quadSpan_ = quadLast_ + 1;
    quadMatrix_.reset();
    quadColumn_.zeros(std::max(numCols(), quadSpan_));
    quadDiag_.zeros(quadSpan_);
    quadWork_.zeros(quadSpan_);
    hessValid_ = 0;
    if (terms.empty()) {
        quadMode_ = 0;
        return;
    }
    if (nPairs == 0) {
        quadMode_ = 2;
        for (const Term& t : terms) {
            quadDiag_.data[t.c] = t.v;
            quadColumn_.data[t.c] = kKindDiag;
        }
        return;
    }
    quadMode_ = 1;
    const int span = quadSpan_;
    SxVec<int> cnt, lo, hi;
    cnt.zeros(span);
    lo.fill(span, span);
    hi.fill(span, -1);
    auto note = [&](int col, int row) {
        cnt.data[col] += 1;
        lo.data[col] = std::min(lo.data[col], row);
        hi.data[col] = std::max(hi.data[col], row);
    };
    for (const Term& t : terms) {
        note(t.c, t.r);
        if (t.r != t.c) note(t.r, t.c);
    }
    quadMatrix_ = std::make_unique<SxColMatrix<double>>();
    SxColMatrix<double>& Q = *quadMatrix_;
    Q.init(span, span, sx_checked_size(static_cast<int64_t>(nDiag) + 2 * static_cast<int64_t>(nPairs)));
    Q.setCapacities(cnt);
    Q.rebuildStarts();
    for (int j = quadFirst_; j <= quadLast_; ++j) {
        const int n = cnt.data[j];
        if (n == 0) continue;
        if (n == 1)
            quadColumn_.data[j] = lo.data[j] == j ? kKindDiag : kKindGeneral;
        else
            quadColumn_.data[j] = n == hi.data[j] - lo.data[j] + 1 ? kKindBand : kKindGeneral;
        if (quadColumn_.data[j] == kKindBand) Q.count.data[j] = n;
    }
    auto place = [&](int col, int row, double v) {
        if (quadColumn_.data[col] == kKindBand) {
            const int p = Q.start.data[col] + (row - lo.data[col]);
            Q.rowIndex.data[p] = row;
            Q.value.data[p] = v;
        } else {
            Q.append(col, row, v);
        }
    };
    for (const Term& t : terms) {
        place(t.c, t.r, t.v);
        if (t.r != t.c)
            place(t.r, t.c, t.v);
        else
            quadDiag_.data[t.c] = t.v;
    }
}

double SxAD::quadEntry(int r, int c) const {
    if (!quad_col(*this, c) || r < 0 || r >= quadSpan_) return 0.0;
    if (diag_only(*this, c)) return r == c ? quadDiag_.data[c] : 0.0;
    const SxColMatrix<double>& Q = *quadMatrix_;
    const int s = Q.start.data[c], n = Q.count.data[c];
    if (quadColumn_.data[c] == kKindBand) {
        const int off = r - Q.rowIndex.data[s];
        return off >= 0 && off < n ? Q.value.data[s + off] : 0.0;
    }
    for (int k = 0; k < n; ++k)
        if (Q.rowIndex.data[s + k] == r) return Q.value.data[s + k];
    return 0.0;
}

// ---- products ----

void SxAD::quadProduct(const SxVec<double>& x, SxVec<double>& g) const {
    g.zeros(std::max(x.count, quadSpan_));
    if (quadMode_ == 0) return;
    const int last = std::min(quadLast_, x.count - 1);
    for (int j = quadFirst_; j <= last; ++j) {
        const double xj = x.data[j];
        if (xj == 0.0 || quadColumn_.data[j] == kKindNone) continue;
        if (quadMode_ == 2)
            g.data[j] = quadDiag_.data[j] * xj;
        else
            add_q_column(*this, xj, j, g.data);
    }
}

double SxAD::quadForm(const double* x) const {
    if (quadMode_ == 0) return 0.0;
    double s = 0.0;
    for (int j = quadFirst_; j <= quadLast_; ++j) {
        const double xj = x[j];
        if (xj == 0.0 || quadColumn_.data[j] == kKindNone) continue;
        s += xj * q_column_dot(*this, j, x);
    }
    return s;
}

void SxAD::quadGradientStep(int s, int j, const SxVec<double>& z, SxVec<double>& g) {
    quadGradientAxpy(s < 0 ? -1.0 : 1.0, j, z, g);
}

void SxAD::quadGradientAxpy(double t, int j, const SxVec<double>& z, SxVec<double>& g) {
    if (quadMode_ == 0 || t == 0.0) return;
    gather(*this, j, z.data, std::min(z.count, head_.count));
    for (int k = 0; k < quadVar_.count; ++k) add_q_column(*this, t * quadVal_.data[k], quadVar_.data[k], g.data);
}

double SxAD::quadCurvature(int j, const SxVec<double>& z) {
    if (quadMode_ == 0) return 0.0;
    const double own = quad_col(*this, j) ? quadEntry(j, j) : 0.0;
    if (!A_ || activeEntryCount(j, nullptr) == 0) return own;
    const int m = std::min(nBasic_, z.count);
    if (quadMode_ == 2) {
        double s = own;
        for (int i = 0; i < m; ++i) {
            const int v = head_.data[i];
            if (z.data[i] != 0.0 && quad_col(*this, v)) s += quadDiag_.data[v] * z.data[i] * z.data[i];
        }
        return s;
    }
    gather(*this, j, z.data, m);
    return gathered_form(*this);
}

double SxAD::quadCurvatureScale(int j, const SxVec<double>& z) {
    if (quadMode_ == 0) return 0.0;
    gather(*this, j, z.data, A_ && activeEntryCount(j, nullptr) > 0 ? std::min(nBasic_, z.count) : 0);
    return gathered_form<true>(*this);
}

int SxAD::quadCoupling(int j, const SxVec<double>& z, SxVec<double>& c) {
    const int nS = nSuperbasic_, m = nBasic_;
    c.zeros(nS + 1);
    if (quadMode_ == 0) return 0;
    gather(*this, j, z.data, std::min(m, z.count));
    if (quadVar_.count == 0) return 0;
    q_times_gathered(*this);
    double delta = 0.0;
    for (int t = 0; t < quadVar_.count; ++t) delta += quadVal_.data[t] * quadWork_.data[quadVar_.data[t]];
    c.data[nS] = delta;
    const bool duals = nS > 0 && dual_of_work(*this);
    int any = 0;
    for (int k = 0; k < nS; ++k) {
        const double ck = null_column_dot(*this, head_.data[m + k], duals);
        c.data[k] = ck;
        if (ck != 0.0) any = 1;
    }
    clear_touched(*this);
    return any;
}

void SxAD::quadReducedHessian() {
    const int nS = nSuperbasic_, m = nBasic_;
    SxHessFactor& f = *hessFactor_;
    SxVec<double>& w = quadColWork_;
    SxVec<double> z;
    for (int k = 0; k < nS; ++k) {
        const int vk = head_.data[m + k];
        // z_k: 1 at v_k, -B^-1 a_vk on the basic variables.
        transformColumn(vk, w);
        z.setCount(m);
        for (int i = 0; i < m; ++i) z.data[i] = -w.data[i];
        gather(*this, vk, z.data, m);
        q_times_gathered(*this);
        const bool duals = dual_of_work(*this);
        for (int i = 0; i <= k; ++i) f.at(i, k) = null_column_dot(*this, head_.data[m + i], duals);
        clear_touched(*this);
    }
}

void SxAD::quadSuperbasicBlock(const SxVec<int>& tracked) {
    const int nS = nSuperbasic_, m = nBasic_, nw = tracked.count;
    SxVec<int> rows;
    for (int s = 0; s < nS; ++s)
        if (activeEntryCount(head_.data[m + s], nullptr) > 0) rows.push(s);
    if (quadWork_.count < quadSpan_) quadWork_.zeros(quadSpan_);
    // Column k of Q scattered once; counted, then stored.
    SxVec<int> cnt;
    cnt.zeros(nw);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            int64_t total = 0;
            for (int k = 0; k < nw; ++k) total += cnt.data[k];
            quadBlock_.init(nw, nS, sx_checked_size(total));
            quadBlock_.setCapacities(cnt);
            quadBlock_.rebuildStarts();
        }
        for (int k = 0; k < nw; ++k) {
            const int wk = tracked.data[k];
            if (!quad_col(*this, wk)) continue;
            quadVar_.count = quadVal_.count = 0;
            quadVar_.push(wk);
            quadVal_.push(1.0);
            q_times_gathered(*this);
            for (int t = 0; t < rows.count; ++t) {
                const int s = rows.data[t], vs = head_.data[m + s];
                const double q = vs < quadSpan_ ? quadWork_.data[vs] : 0.0;
                if (q == 0.0) continue;
                if (pass == 0)
                    cnt.data[k] += 1;
                else
                    quadBlock_.append(k, s, q);
            }
            clear_touched(*this);
        }
    }
}

// ---- reduced-Hessian factor ----

void SxAD::startHessFactor(double d) {
    if (!hessFactor_) hessFactor_ = std::make_unique<SxHessFactor>();
    hessValid_ = 1;
    hessFactor_->reset(0);
    hessFactor_->addColumn(d);
}

void SxAD::addHessColumn(double d, const double* col) {
    if (!hessFactor_) hessFactor_ = std::make_unique<SxHessFactor>();
    if (col)
        hessFactor_->addColumn(d, col);
    else
        hessFactor_->addColumn(d);
}

void SxAD::deleteHessColumn(int k) {
    if (hessValid_ && hessFactor_) hessFactor_->deleteColumn(k);
}

void SxAD::hessSolveRt(double* b) { hessFactor_->solveRt(b); }
void SxAD::hessSolve(double* b) { hessFactor_->solveRtR(b); }
void SxAD::hessSolveInto(const double* b, double* x) { hessFactor_->solveRtRInto(b, x); }
void SxAD::hessSolveBoth(double* b, double* x) { hessFactor_->solveBoth(b, x); }
void SxAD::hessInverseColumn(int k, double* x) { hessFactor_->inverseColumn(k, x); }

void SxAD::nullSpaceColumn(int j, SxVec<double>& z) {
    transformColumn(j, quadColWork_);
    z.zeros(numCols());
    for (int i = 0; i < nBasic_; ++i) z.data[head_.data[i]] = -quadColWork_.data[i];
    z.data[j] = 1.0;
}

int SxAD::refactorHessian() {
    if (!hessFactor_) hessFactor_ = std::make_unique<SxHessFactor>();
    hessValid_ = 1;
    hessShift_ = 0.0;
    hessFactor_->reset(nSuperbasic_);
    if (nSuperbasic_ == 0) return 1;
    quadReducedHessian();
    if (hessFactor_->factorize(hessPivotTol_)) return 1;
    // The superbasics' curvature can vanish with a change of basis (a
    // column of no curvature whose null-space column lost the basic that
    // carried it): the reduced Hessian is singular. A shift of its diagonal
    // at the rounding of its largest entry makes such a column's Newton
    // step long, so that it meets a bound or shows the problem unbounded.
    // With no curvature left at all the superbasics have none to keep.
    hessFactor_->reset(nSuperbasic_);
    quadReducedHessian();
    double largest = 0.0;
    for (int k = 0; k < nSuperbasic_; ++k) largest = std::max(largest, std::fabs(hessFactor_->at(k, k)));
    const double shift = std::max(hessPivotTol_, kHessShiftRel * largest);
    for (int k = 0; k < nSuperbasic_; ++k) hessFactor_->at(k, k) += shift;
    if (largest > 0.0 && std::isfinite(largest) && hessFactor_->factorize(hessPivotTol_)) {
        hessShift_ = shift;
        ++hessShiftCount_;
        return 1;
    }
    // A half-factored array must not be used by later solves or deletes.
    hessState_ = -9;
    hessValid_ = 0;
    return 0;
}
