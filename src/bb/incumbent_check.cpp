#include "bb/incumbent_check.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "front/numeric_utils.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// The bounds a column of the loaded problem came with: the given ones,
// else (columns added after the load) its present ones.
void given_bounds(const SxAD& sx, int j, int& code, double& l, double& u) {
    const bool given = j < sx.givenType_.count;
    code = given ? sx.givenType_.data[j] : sx.boundType_.data[j];
    l = given ? sx.givenLower_.data[j] : sx.lower_.data[j];
    u = given ? sx.givenUpper_.data[j] : sx.upper_.data[j];
}

double primal_tolerance(const SxAD& sx) {
    return std::fmax(sx.primalTol_, sx.primalTolMax_);
}

constexpr double kExact = 9007199254740992.0;  // 2^53

// v as an integer when it is one up to the rounding of a scaling (a few
// units in its last place) and within 2^53 (every integer there is a double).
bool near_integer(double v, __int128* out) {
    const double r = std::round(v);
    if (!(std::fabs(r) <= kExact) || std::fabs(v - r) > 8.0 * DBL_EPSILON * std::fabs(v)) return false;
    *out = static_cast<__int128>(r);
    return true;
}

// The row's residual in the model's units (the row divided by its scale)
// as an exact integer: possible when there its coefficients and constant
// are integers and the point's values are integers within 2^53. A double
// sum would lose units beyond 2^53 and, on rows scaled by a factor that is
// no power of two, rounding steps of the scaled terms well before.
bool exact_row_residual(const SxAD& sx, int i, const double* x, double scale, __int128* r) {
    const int* c;
    const double* a;
    const int m = sx.rowEntries(i, &c, &a);
    __int128 sum = 0, v = 0;
    for (int k = 0; k < m; ++k) {
        const double xk = x[c[k]];
        if (xk != std::round(xk) || !(std::fabs(xk) <= kExact) || !near_integer(a[k] / scale, &v))
            return false;
        sum += v * static_cast<__int128>(xk);
    }
    if (i < sx.rowConst_.count) {
        if (!near_integer(sx.rowConst_.data[i] / scale, &v)) return false;
        sum -= v;
    }
    *r = sum;
    return true;
}

// How far the integer residual r lies outside the side [l, u] of code
// `code` (scaled by `scale`); false when a finite side is no integer in
// the model's units.
bool exact_excess(int code, double l, double u, double scale, __int128 r, double* excess) {
    __int128 side = 0;
    *excess = 0.0;
    if (bound_class.hasLower[code]) {
        if (!near_integer(l / scale, &side)) return false;
        if (r < side) *excess = static_cast<double>(side - r) * scale;
    }
    if (bound_class.hasUpper[code]) {
        if (!near_integer(u / scale, &side)) return false;
        if (r > side) *excess = static_cast<double>(r - side) * scale;
    }
    return true;
}

}  // namespace

int incumbent_breaks_rows(const SxAD& sx, const double* x, int n, BrokenPlace* where) {
    BrokenPlace place;
    const double ptol = primal_tolerance(sx);
    const int nr = sx.nRowsLoaded_ < sx.numRows() ? sx.nRowsLoaded_ : sx.numRows();
    const int nc = sx.nColsLoaded_ < sx.numCols() ? sx.nColsLoaded_ : sx.numCols();
    if (n < nc || !sx.Arow_) {
        if (where) *where = place;
        return 0;
    }
    const std::vector<double> scales = work_row_scales();
    for (int i = 0; i < nr && place.row < 0; ++i) {
        const int* c;
        const double* a;
        const int m = sx.rowEntries(i, &c, &a);
        // A row over integers at integer values holds or breaks by whole
        // units: with integer data it is summed exactly; else only the
        // rounding of its own sum is allowed for. A row with continuous
        // columns keeps the simplex's tolerance at the point itself: the
        // distance an integer was rounded over is no room (z = 1e-9 in
        // x - 1e10 z <= 0 carries x = 10; rounded to 0 the row is broken).
        bool integers = true;
        for (int k = 0; k < m; ++k) {
            const int j = c[k];
            const int code = sx.boundType_.data[j];
            if (!is_first_int_family(code) || x[j] != std::round(x[j])) integers = false;
        }
        const int s = sx.slackOf_.data[i];
        const double scale = i + 1 < static_cast<int>(scales.size()) && scales[i + 1] > 0.0 ? scales[i + 1] : 1.0;
        __int128 exact = 0;
        if (integers && exact_row_residual(sx, i, x, scale, &exact)) {
            double excess = 0.0;
            bool decided = true;
            if (s >= 0) {
                int code;
                double l, u;
                given_bounds(sx, s, code, l, u);
                decided = exact_excess(code, l, u, scale, exact, &excess);
            } else if (exact != 0) {
                excess = std::fabs(static_cast<double>(exact)) * scale;
            }
            if (decided) {
                if (excess > 0.0) {
                    place.row = i;
                    place.excess = excess;
                    place.tolerance = 0.0;
                }
                continue;
            }
        }
        const double r = sx.rowResidual(i, x);
        const double terms = sx.rowTermSize(i, x);
        const double tol = integers ? diff_tol_at(terms, 0.0, 0.0) : diff_tol_at(terms, 0.0, ptol);
        double excess;
        if (s >= 0) {
            int code;
            double l, u;
            given_bounds(sx, s, code, l, u);
            excess = bound_violation(code, l, u, r, tol);
        } else {
            excess = std::fabs(r) > tol ? std::fabs(r) : 0.0;
        }
        if (excess > 0.0 || std::isnan(r)) {
            place.row = i;
            place.excess = excess;
            place.tolerance = tol;
        }
    }
    for (int j = 0; j < nc && place.row < 0 && place.column < 0; ++j) {
        if (j < sx.colKind_.count && sx.colKind_.data[j] != 0) continue;
        int code;
        double l, u;
        given_bounds(sx, j, code, l, u);
        const double side = bound_class.hasLower[code] && x[j] < l ? l : u;
        const double tol = diff_tol_at(side, x[j], ptol);
        const double excess = bound_violation(code, l, u, x[j], tol);
        if (excess > 0.0 || std::isnan(x[j])) {
            place.column = j;
            place.excess = excess;
            place.tolerance = tol;
        }
    }
    if (where) *where = place;
    return place.row >= 0 || place.column >= 0 ? 1 : 0;
}

double largest_row_miss(const SxAD& sx, const double* x, int n) {
    const int nr = sx.nRowsLoaded_ < sx.numRows() ? sx.nRowsLoaded_ : sx.numRows();
    const int nc = sx.nColsLoaded_ < sx.numCols() ? sx.nColsLoaded_ : sx.numCols();
    if (n < nc || !sx.Arow_) return HUGE_VAL;
    double worst = 0.0;
    for (int i = 0; i < nr; ++i) {
        const double r = sx.rowResidual(i, x);
        const int s = sx.slackOf_.data[i];
        double miss = std::fabs(r);
        if (s >= 0) {
            int code;
            double l, u;
            given_bounds(sx, s, code, l, u);
            miss = bound_violation(code, l, u, r, 0.0);
        }
        if (std::isnan(r)) return HUGE_VAL;
        if (miss > 0.0) worst = std::fmax(worst, miss / std::fmax(sx.rowTermSize(i, x), DBL_MIN));
    }
    return worst;
}

namespace {

// The columns' bounds as the data give them, tightened by what the rows
// imply: a term's range is the row's side less the range of its other
// terms. A few sweeps; each new bound is widened by the round-off of the
// sums it came from (and by one), so it never cuts a point of the data off.
void implied_bounds(const SxAD& sx, int nc, std::vector<double>& lo, std::vector<double>& up) {
    lo.assign(static_cast<size_t>(nc), -HUGE_VAL);
    up.assign(static_cast<size_t>(nc), HUGE_VAL);
    for (int j = 0; j < nc; ++j) {
        int code;
        double l, u;
        given_bounds(sx, j, code, l, u);
        if (bound_class.hasLower[code]) lo[j] = l;
        if (bound_class.hasUpper[code]) up[j] = u;
    }
    const int nr = sx.nRowsLoaded_ < sx.numRows() ? sx.nRowsLoaded_ : sx.numRows();
    if (!sx.Arow_) return;
    for (int sweep = 0; sweep < 4; ++sweep) {
        bool changed = false;
        for (int i = 0; i < nr; ++i) {
            const int* c;
            const double* a;
            const int m = sx.rowEntries(i, &c, &a);
            const double k0 = i < sx.rowConst_.count ? sx.rowConst_.data[i] : 0.0;
            // l <= a.x - k0 <= u; a row without a slack is an equality.
            double rowLo = k0, rowUp = k0;
            const int s = sx.slackOf_.data[i];
            if (s >= 0) {
                int code;
                double l, u;
                given_bounds(sx, s, code, l, u);
                rowLo = bound_class.hasLower[code] ? l + k0 : -HUGE_VAL;
                rowUp = bound_class.hasUpper[code] ? u + k0 : HUGE_VAL;
            }
            if (!(rowLo > -HUGE_VAL) && !(rowUp < HUGE_VAL)) continue;
            // Finite parts of the least and greatest activity, the number of
            // infinite terms in each, and the terms' size.
            double sumMin = 0.0, sumMax = 0.0, size = std::fabs(k0);
            int infMin = 0, infMax = 0;
            auto term_min = [&](int k) { return a[k] > 0.0 ? a[k] * lo[c[k]] : a[k] * up[c[k]]; };
            auto term_max = [&](int k) { return a[k] > 0.0 ? a[k] * up[c[k]] : a[k] * lo[c[k]]; };
            for (int k = 0; k < m; ++k) {
                if (c[k] >= nc || a[k] == 0.0) {
                    if (c[k] >= nc) infMin = infMax = m + 1;
                    continue;
                }
                const double tl = term_min(k), tu = term_max(k);
                if (std::isfinite(tl)) sumMin += tl, size += std::fabs(tl); else ++infMin;
                if (std::isfinite(tu)) sumMax += tu, size += std::fabs(tu); else ++infMax;
            }
            if (rowUp < HUGE_VAL) size += std::fabs(rowUp);
            if (rowLo > -HUGE_VAL) size += std::fabs(rowLo);
            for (int k = 0; k < m; ++k) {
                const int j = c[k];
                if (j >= nc || a[k] == 0.0) continue;
                const double tl = term_min(k), tu = term_max(k);
                // Least and greatest activity of the other terms.
                const double othersMin = std::isfinite(tl) ? (infMin == 0 ? sumMin - tl : -HUGE_VAL)
                                                           : (infMin == 1 ? sumMin : -HUGE_VAL);
                const double othersMax = std::isfinite(tu) ? (infMax == 0 ? sumMax - tu : HUGE_VAL)
                                                           : (infMax == 1 ? sumMax : HUGE_VAL);
                // a x within [rowLo - othersMax, rowUp - othersMin].
                const double hi = rowUp - othersMin, low = rowLo - othersMax;
                const double slack = (1e-9 * size) / std::fabs(a[k]) + 1.0;
                double newUp = HUGE_VAL, newLo = -HUGE_VAL;
                if (a[k] > 0.0) {
                    if (std::isfinite(hi)) newUp = hi / a[k] + slack;
                    if (std::isfinite(low)) newLo = low / a[k] - slack;
                } else {
                    if (std::isfinite(low)) newUp = low / a[k] + slack;
                    if (std::isfinite(hi)) newLo = hi / a[k] - slack;
                }
                if (is_first_int_family(sx.boundType_.data[j])) {
                    newUp = std::floor(newUp);
                    newLo = std::ceil(newLo);
                }
                if (newUp < up[j]) up[j] = newUp, changed = true;
                if (newLo > lo[j]) lo[j] = newLo, changed = true;
            }
        }
        if (!changed) break;
    }
}

}  // namespace

int integers_beyond_exact(const SxAD& sx, BrokenPlace* where) {
    BrokenPlace place;
    const int nc = sx.nColsLoaded_ < sx.numCols() ? sx.nColsLoaded_ : sx.numCols();
    // Spans are judged on the bounds the rows imply: a column bounded by
    // 2^53 - 1 in the data that its row holds below 6e9 is in range.
    std::vector<double> lo, up;
    implied_bounds(sx, nc, lo, up);
    for (int j = 0; j < nc && place.column < 0; ++j) {
        if (j < sx.colKind_.count && sx.colKind_.data[j] != 0) continue;
        if (!is_first_int_family(sx.boundType_.data[j])) continue;
        const double b = std::fmax(std::isfinite(lo[j]) ? std::fabs(lo[j]) : 0.0,
                                   std::isfinite(up[j]) ? std::fabs(up[j]) : 0.0);
        if (b > kExact) {
            place.column = j;
            place.excess = b;
        }
    }
    const int nr = sx.nRowsLoaded_ < sx.numRows() ? sx.nRowsLoaded_ : sx.numRows();
    for (int i = 0; i < nr && place.column < 0 && place.row < 0 && sx.Arow_; ++i) {
        const int* c;
        const double* a;
        const int m = sx.rowEntries(i, &c, &a);
        double size = i < sx.rowConst_.count ? std::fabs(sx.rowConst_.data[i]) : 0.0;
        double least = HUGE_VAL;
        bool integers = m > 0;
        for (int k = 0; k < m && integers; ++k) {
            const int j = c[k];
            if (j >= nc || !is_first_int_family(sx.boundType_.data[j]) || !std::isfinite(lo[j]) ||
                !std::isfinite(up[j])) {
                integers = false;
                break;
            }
            if (a[k] == 0.0) continue;
            size += std::fabs(a[k]) * std::fmax(std::fabs(lo[j]), std::fabs(up[j]));
            least = std::fmin(least, std::fabs(a[k]));
        }
        const int s = sx.slackOf_.data[i];
        if (integers && s >= 0) {
            int code;
            double l, u;
            given_bounds(sx, s, code, l, u);
            if (bound_class.hasLower[code]) size = std::fmax(size, std::fabs(l));
            if (bound_class.hasUpper[code]) size = std::fmax(size, std::fabs(u));
        }
        if (integers && least < HUGE_VAL && size > kExact * least) {
            place.row = i;
            place.excess = size / least;
        }
    }
    if (where) *where = place;
    return place.row >= 0 || place.column >= 0 ? 1 : 0;
}

int split_column_for_row(const SxAD& sx, const double* lp, const double* rounded, int row, double* value) {
    if (!sx.Arow_ || row < 0 || row >= sx.numRows()) return -1;
    const int* c;
    const double* a;
    const int m = sx.rowEntries(row, &c, &a);
    int best = -1;
    double bestMove = -1.0, bestCoef = -1.0;
    for (int k = 0; k < m; ++k) {
        const int j = c[k];
        const int code = sx.boundType_.data[j];
        if (j < sx.colKind_.count && sx.colKind_.data[j] != 0) continue;
        if (!is_first_int_family(code) || bound_class.fixed[code]) continue;
        const double lo = bound_class.hasLower[code] ? sx.lower_.data[j] : -HUGE_VAL;
        const double up = bound_class.hasUpper[code] ? sx.upper_.data[j] : HUGE_VAL;
        if (!(lo < up)) continue;
        const double move = std::fabs(a[k] * (lp[j] - rounded[j]));
        const double coef = std::fabs(a[k]);
        if (move > bestMove || (move == bestMove && coef > bestCoef)) {
            best = j;
            bestMove = move;
            bestCoef = coef;
        }
    }
    if (best < 0) return -1;
    const int code = sx.boundType_.data[best];
    const double lo = bound_class.hasLower[code] ? sx.lower_.data[best] : -HUGE_VAL;
    const double up = bound_class.hasUpper[code] ? sx.upper_.data[best] : HUGE_VAL;
    // The floor f leaves x <= f and x >= f + 1, both within [lo, up].
    double f = lp[best] < rounded[best] ? rounded[best] - 1.0 : rounded[best];
    if (f < lo) f = lo;
    if (f >= up) f = up - 1.0;
    if (value) *value = f + 0.5;
    return best;
}
