// Re-solves from a problem record: the plain warm re-solve, the range
// analysis of one parameter and the deletion filter of the infeasibility
// analysis; the range bookkeeping of the hand-back.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "front/solve_front_end.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_record.h"

int rangeSaveMode = -1;
double rangeStep = 1.0, rangeLow = -HUGE_VAL, rangeHigh = HUGE_VAL, rangeObjRate = 0.0;
int rangeStatus = 0;
SxRangeSolution sxRangeBase, sxRangeRate;

namespace {

constexpr double kTiny = 1e-12;
// Relative round-off of values that come out of two solves.
constexpr double kRoundOff = 1e-13;
// The smallest trial step moves the data by this much of their size.
constexpr double kLeastMove = 1e-10;
// Ends that no ratio test limits.
constexpr double kOpen = HUGE_VAL;

void keep(std::vector<double>& into, int n, const double* from) {
    if (n < 0) n = 0;
    into.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) into[i] = from ? from[i] : 0.0;
}

// rate := now - base (a base of another size counts as zeros).
void rate(std::vector<double>& into, const std::vector<double>& base, int n, const double* now) {
    if (n < 0) n = 0;
    into.resize(static_cast<size_t>(n));
    const bool sized = base.size() == static_cast<size_t>(n);
    for (int i = 0; i < n; ++i) into[i] = (now ? now[i] : 0.0) - (sized ? base[i] : 0.0);
}

// Whether a rate is round-off of a value of size `size`, or of the largest
// rate `largest` of the step.
bool noise(double r, double size, double largest) {
    return std::fabs(r) <= kRoundOff * size + 1e-15 * largest + 1e-300;
}

double largest_of(const std::vector<double>& v) {
    double m = 0.0;
    for (double r : v) m = std::max(m, std::fabs(r));
    return m;
}

// Whether none of the values `base` moved in the rates `r` beyond the
// round-off of a solve (relative to the values, with a floor relative to
// the largest of them).
bool unmoved(const std::vector<double>& base, const std::vector<double>& r) {
    const double scale = std::max(largest_of(base), largest_of(r));
    for (size_t i = 0; i < r.size(); ++i) {
        const double v = i < base.size() ? base[i] : 0.0;
        if (!(std::fabs(r[i]) <= 1e-9 * (std::fabs(v) + std::fabs(v + r[i])) + 1e-11 * scale + kTiny * 1e-6))
            return false;
    }
    return true;
}

// A rate of a value v, or 0 when it is round-off.
double moved(double v, double r) { return noise(r, std::fabs(v) + std::fabs(v + r), 0.0) ? 0.0 : r; }

double at(const std::vector<double>& v, int i) { return i >= 0 && i < static_cast<int>(v.size()) ? v[i] : 0.0; }

// Dual ratio test over one bound-dual array. A dual within round-off of 0
// ends the range at 0; a rate within round-off limits nothing.
void dual_ratio(const std::vector<double>& z, const std::vector<double>& r) {
    const size_t n = std::min(z.size(), r.size());
    const double largest = largest_of(r), largestDual = largest_of(z);
    for (size_t i = 0; i < n; ++i) {
        if (noise(r[i], std::fabs(z[i]) + std::fabs(z[i] + r[i]), largest)) continue;
        const double q = noise(z[i], 0.0, largestDual) ? 0.0 : -z[i] / r[i];
        if (r[i] > 0) rangeLow = std::max(rangeLow, q);
        else rangeHigh = std::min(rangeHigh, q);
    }
}

// x + s r <= u with x, r and u as given: the ratio test's limit on s.
// Rates and distances are compared with the round-off of the values they
// come from: a distance within it is 0, a rate within it no movement.
void limit_by(double x, double r, double u, double largest) {
    if (noise(r, std::fabs(x) + std::fabs(x + r), largest)) return;
    const double size = std::fabs(x) + std::fabs(u);
    const double gap = u - x;
    const double step = std::fabs(gap) <= kRoundOff * size ? 0.0 : gap / r;
    if (r > 0) rangeHigh = std::min(rangeHigh, step);
    else rangeLow = std::max(rangeLow, step);
}

// Primal ratio test of one column: code, value x, rate r, bounds l and u
// with their own rates dl and du, its lower- and upper-bound duals. A bound
// that moves with the column limits nothing; one that moves against it
// limits the step even when the column itself stays put.
void primal_ratio(int code, double x, double r, double l, double u, double dl, double du, double zl, double zu,
                  double largest) {
    if (code < 1 || code > 3) return;
    // x + s r <= u + s du, that is x + s (r - du) <= u.
    if ((code == 1 || code == 3) && zu < kTiny) limit_by(x, r - du, u, largest);
    // x + s r >= l + s dl, that is -x + s (dl - r) <= -l.
    if ((code == 1 || code == 2) && zl < kTiny) limit_by(-x, dl - r, -l, largest);
}

// Lower- and upper-dual numbers (0-based, -1 none) of member j of the
// groups lowerOnly, upperOnly, both.
void dual_numbers(int j, int lowerOnly, int upperOnly, int both, int* il, int* iu) {
    *il = *iu = -1;
    if (j < lowerOnly) {
        *il = j;
    } else if (j < lowerOnly + upperOnly) {
        *iu = j - lowerOnly;
    } else if (j < lowerOnly + upperOnly + both) {
        *iu = j - lowerOnly;
        *il = j - upperOnly;
    }
}

}  // namespace

void range_keep(double objective, int n, const double* x, int mi, const double* s, int nlo, const double* zl,
                int nup, const double* zu, int mlo, const double* wl, int mup, const double* wu, int m,
                const double* y) {
    SxRangeSolution& b = sxRangeBase;
    if (rangeSaveMode < 0) {
        b.objective = objective;
        keep(b.y, m, y);
    } else if (rangeSaveMode == 0) {
        b.objective = objective;
        keep(b.x, n, x);
        keep(b.s, mi, s);
        keep(b.zl, nlo, zl);
        keep(b.zu, nup, zu);
        keep(b.wl, mlo, wl);
        keep(b.wu, mup, wu);
        keep(b.y, m, y);
    } else {
        SxRangeSolution& r = sxRangeRate;
        r.objective = objective - b.objective;
        rate(r.x, b.x, n, x);
        rate(r.s, b.s, mi, s);
        rate(r.zl, b.zl, nlo, zl);
        rate(r.zu, b.zu, nup, zu);
        rate(r.wl, b.wl, mlo, wl);
        rate(r.wu, b.wu, mup, wu);
        rate(r.y, b.y, m, y);
    }
}

int range_result(double* paramLow, double* paramHigh, double* objLow, double* objHigh) {
    const double t = rangeStep;
    const double unbounded = 1e10;
    // The ends in units of the whole change; an end that no ratio test
    // limited is unbounded and reads 1e10, a limited one its value whatever
    // its size.
    auto end = [&](double s) {
        if (std::isinf(s)) return (s > 0) == (t > 0) ? unbounded : -unbounded;
        return s * t + 0.0;
    };
    double pl = end(rangeLow), ph = end(rangeHigh);
    const double objPerUnit = rangeObjRate / t;
    double ol = sxRangeBase.objective + pl * objPerUnit;
    double oh = sxRangeBase.objective + ph * objPerUnit;
    if (t < 0) {
        std::swap(pl, ph);
        std::swap(ol, oh);
    }
    *paramLow = pl, *paramHigh = ph, *objLow = ol, *objHigh = oh;
    return rangeStatus;
}

void reset_range_state() {
    rangeSaveMode = -1;
    rangeStep = 1.0;
    rangeLow = -kOpen;
    rangeHigh = kOpen;
    rangeObjRate = 0.0;
    rangeStatus = 0;
    sxRangeBase = SxRangeSolution();
    sxRangeRate = SxRangeSolution();
}

void start_range_subsolve() {
    // The base stays the main solve's; a sub-solve that computes no range
    // answers kRangeNone, not the previous parameter's range.
    rangeSaveMode = 1;
    rangeStep = 1.0;
    rangeLow = -kOpen;
    rangeHigh = kOpen;
    rangeObjRate = 0.0;
    rangeStatus = kRangeNone;
    sxRangeRate = SxRangeSolution();
}

int LpRecord::warmResolve(SxAD& a, const LpRecord* in) {
    const int cols = columns();
    const bool sized = static_cast<int>(cost.size()) == cols && static_cast<int>(rhs.size()) == m &&
                       rowIndex.size() == value.size() && colIndex.size() == value.size();
    if (!sized) return a.status_;
    if (in && in->basis && a.loadBasis(*in->basis))
        return a.resolve(1, 1, m, cols, static_cast<int>(value.size()), rowIndex.data(), colIndex.data(),
                         value.data(), nullptr, cost.data(), rhs.data(), codes.data(), lower.data(),
                         upper.data());
    // No basis that fits: a solve from scratch with this record's data.
    a.resetStatus();
    if (a.cost_.count < cols) a.cost_.resize(cols);
    for (int j = 0; j < cols; ++j) a.cost_.data[j] = cost[j];
    return a.solveFromScratch(1, codes.data(), lower.data(), upper.data(), rhs.data());
}

int LpRecord::solveFromRecord(SxAD& a, LpRecord* in) {
    if (in && in->basis) a.loadBasis(*in->basis);
    if (range_analysis_variable() >= 0) return rangeSolve(a, in);
    if (!iis_filter_on()) return warmResolve(a, in);
    return deletionFilter(a, in);
}

int LpRecord::deletionFilter(SxAD& a, const LpRecord* in) {
    const SxElasticLink& link = sxElasticLink;
    const int cols = columns();
    int len = 0;
    const int* counts = link.row_counts ? link.row_counts(&len) : nullptr;
    auto key = [&](int i) { return counts && i < len ? counts[i] : 0; };
    std::vector<int> order(static_cast<size_t>(m));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int p, int q) { return key(p) > key(q); });
    std::vector<char> decided(static_cast<size_t>(m), 0);
    std::vector<double> y(static_cast<size_t>(m), 0.0);
    int found = 0, status = a.status_;
    bool solved = false;
    // The columns p1 and p2 (-1: none) inside the record.
    auto fit = [&](int* p1, int* p2) {
        if (*p1 < 0 || *p1 >= cols) return false;
        if (*p2 >= cols) *p2 = -1;
        return true;
    };
    // Elastic columns of row i, when it was split and they fit the record.
    auto split = [&](int i, int* p1, int* p2, int* k1) {
        int k2 = -1;
        *p1 = *p2 = *k1 = -1;
        if (!link.find_split_rows || !link.find_split_rows(i, p1, p2, k1, &k2)) return false;
        return fit(p1, p2);
    };
    // Relaxes the row of the elastic columns p1, p2 (entry k1): where that
    // alone makes the rest feasible the row belongs to the set and keeps
    // its costs; otherwise it stays relaxed. True after an optimal re-solve
    // that did not make the rest feasible.
    auto relax = [&](int p1, int p2, int k1) {
        const double c1 = cost[p1], c2 = p2 >= 0 ? cost[p2] : 0.0;
        cost[p1] = 0.0;
        if (p2 >= 0) cost[p2] = 0.0;
        status = warmResolve(a, in);
        solved = true;
        if (status != kSxOptimal) {
            if (link.clear_row_flags) link.clear_row_flags();
            return false;
        }
        a.report();
        if (a.objective() <= kTiny) {
            if (link.set_row_active) link.set_row_active(k1);
            ++found;
            cost[p1] = c1;
            if (p2 >= 0) cost[p2] = c2;
            return false;
        }
        return true;
    };
    // Rows the cleaning turned into bounds of their elastic columns have no
    // row here; their columns are relaxed one row at a time first.
    for (int t = 0; link.find_unplaced_rows; ++t) {
        int p1 = -1, p2 = -1, k1 = -1;
        if (!link.find_unplaced_rows(t, &p1, &p2, &k1)) break;
        if (fit(&p1, &p2)) relax(p1, p2, k1);
    }
    for (int t = 0; t < m; ++t) {
        const int i = order[t];
        int p1, p2, k1;
        if (decided[i] || !split(i, &p1, &p2, &k1)) continue;
        if (!relax(p1, p2, k1)) continue;
        if (m > 0) a.getDuals(y.data());
        for (int u = t + 1; u < m; ++u) {
            const int r = order[u];
            if (decided[r] || !(std::fabs(y[r]) <= kTiny)) continue;
            decided[r] = 1;
            int q1, q2, j1;
            if (!split(r, &q1, &q2, &j1)) continue;
            cost[q1] = 0.0;
            if (q2 >= 0) cost[q2] = 0.0;
        }
    }
    // Nothing to relax: the record's problem is solved as it stands, so the
    // run ends on a solve of its own.
    if (!solved) {
        status = warmResolve(a, in);
        if (status == kSxOptimal) a.report();
    }
    if (found == 0 && link.set_row_active) link.set_row_active(-1);
    return status;
}

int LpRecord::rangeSolve(SxAD& a, LpRecord* in) {
    const SxRecordChanges c = sxRecordChanges;
    // The base solution was kept by the base solve; every re-solve from
    // here on only writes rates.
    rangeSaveMode = 1;
    rangeLow = -kOpen;
    rangeHigh = kOpen;
    rangeObjRate = 0.0;
    rangeStep = 1.0;
    const bool boundsChanged = c.rhs || c.lower || c.upper;
    const int cols = columns();
    const bool sized = in && static_cast<int>(in->cost.size()) == cols && in->lower.size() == lower.size() &&
                       in->upper.size() == upper.size() && in->rhs.size() == rhs.size() &&
                       in->codes.size() == codes.size() && static_cast<int>(lower.size()) == cols &&
                       static_cast<int>(cost.size()) == cols;
    if (c.matrix || c.quadratic || (c.cost && boundsChanged) || !sized) {
        rangeStatus = c.matrix || c.quadratic || !sized ? -2 : -1;
        const int status = warmResolve(a, in);
        a.report();
        return status;
    }
    rangeStatus = 0;
    const bool costMode = c.cost > 0;
    const bool nothing = !costMode && !boundsChanged;
    // Directions; the arrays of this record are rewritten per trial.
    std::vector<double> dCost, dLower, dUpper, dRhs;
    auto direction = [](std::vector<double>& d, const std::vector<double>& now, const std::vector<double>& old,
                        bool use) {
        d.assign(now.size(), 0.0);
        if (use)
            for (size_t i = 0; i < now.size(); ++i) d[i] = now[i] - old[i];
    };
    if (costMode) {
        direction(dCost, cost, in->cost, true);
    } else {
        direction(dLower, lower, in->lower, c.lower > 0);
        direction(dUpper, upper, in->upper, c.upper > 0);
        direction(dRhs, rhs, in->rhs, c.rhs > 0);
    }
    const SxRangeSolution& base = sxRangeBase;
    const SxRangeSolution& rt = sxRangeRate;
    // Trial steps shrink by 0.1 from the whole change down to one that
    // moves the data by kLeastMove of their size: a parameter far from its
    // trial value keeps its basis only over a small part of the change.
    double dMax = 0.0, vMax = 0.0;
    auto size = [&](const std::vector<double>& d, const std::vector<double>& old) {
        for (size_t i = 0; i < d.size() && i < old.size(); ++i) {
            if (d[i] == 0.0) continue;
            dMax = std::max(dMax, std::fabs(d[i]));
            vMax = std::max(vMax, std::max(std::fabs(old[i]), std::fabs(old[i] + d[i])));
        }
    };
    size(dCost, in->cost);
    size(dLower, in->lower);
    size(dUpper, in->upper);
    size(dRhs, in->rhs);
    const double leastStep = dMax > 0.0 ? kLeastMove * vMax / dMax : 1.0;
    // Whether the trial's point moves with the data of step t: each row's
    // activity (slack columns included) with its right-hand side, each
    // fixed column with its bound. A trial the solver passed within its
    // feasibility tolerance, where the other rows pin a row or bound that
    // the step moves, does not.
    auto followsItsData = [&](double t) {
        auto rateOf = [&](int c) { return c < n ? at(rt.x, c) : at(rt.s, c - n); };
        auto baseOf = [&](int c) { return c < n ? at(base.x, c) : at(base.s, c - n); };
        auto follows = [](double moved, double wanted, double size) {
            return std::fabs(moved - wanted) <= 1e-6 * std::fabs(wanted) + 1e-11 * size + 1e-300;
        };
        std::vector<double> act(static_cast<size_t>(m), 0.0), size(static_cast<size_t>(m), 0.0);
        for (size_t k = 0; k < value.size() && k < rowIndex.size() && k < colIndex.size(); ++k) {
            const int r = rowIndex[k], c = colIndex[k];
            if (r < 0 || r >= m || c < 0 || c >= cols) continue;
            act[r] += value[k] * rateOf(c);
            size[r] += std::fabs(value[k]) * (std::fabs(baseOf(c)) + std::fabs(rateOf(c)));
        }
        for (int r = 0; r < m; ++r) {
            const double want = t * at(dRhs, r);
            if (!follows(act[r], want, size[r] + std::fabs(at(in->rhs, r)))) return false;
        }
        for (int c = 0; c < cols && c < static_cast<int>(in->codes.size()); ++c) {
            if (in->codes[c] != 0) continue;
            if (!follows(rateOf(c), t * at(dLower, c), std::fabs(baseOf(c)) + std::fabs(at(in->lower, c))))
                return false;
        }
        return true;
    };
    int status = a.status_;
    bool accepted = false, solvedAtLeast = false;
    // Moved bounds and right-hand sides leave the base's duals feasible: a
    // trial the solver ends infeasible either way has no feasible point.
    bool allInfeasible = !costMode && !nothing;
    for (int s = 1; s >= -1 && !accepted; s -= 2) {
        double t = s;
        for (int step = 0; step < 40 && (step < 6 || std::fabs(t) >= leastStep); ++step, t *= 0.1) {
            if (costMode) {
                for (int j = 0; j < cols; ++j) cost[j] = in->cost[j] + t * dCost[j];
            } else {
                for (int j = 0; j < cols; ++j) {
                    lower[j] = in->lower[j] + t * dLower[j];
                    upper[j] = in->upper[j] + t * dUpper[j];
                }
                for (int r = 0; r < m; ++r) rhs[r] = in->rhs[r] + t * dRhs[r];
            }
            rangeSaveMode = 1;
            status = warmResolve(a, in);
            a.report();
            rangeStep = t;
            const bool last = !(step + 1 < 40 && (step + 1 < 6 || std::fabs(t * 0.1) >= leastStep));
            if (status != kSxPrimalInfeasible && status != kSxDualInfeasible) allInfeasible = false;
            if (status != kSxOptimal) continue;
            if (last) solvedAtLeast = true;
            if (nothing) {
                accepted = true;
            } else if (costMode) {
                double r = 0.0;
                for (int j = 0; j < n && j < cols; ++j) r += (cost[j] - in->cost[j]) * at(base.x, j);
                for (int i = 0; i < mi; ++i) r += (cost[n + i] - in->cost[n + i]) * at(base.s, i);
                rangeObjRate = r;
                accepted = unmoved(base.x, rt.x) && unmoved(base.s, rt.s);
            } else {
                double r = 0.0;
                // Rates within round-off are no movement (as for the duals):
                // times an unbounded end they would give an objective end.
                for (int j = 0; j < n && j < cols; ++j) r += in->cost[j] * moved(at(base.x, j), at(rt.x, j));
                for (int i = 0; i < mi; ++i) r += in->cost[n + i] * moved(at(base.s, i), at(rt.s, i));
                rangeObjRate = r;
                accepted = unmoved(base.y, rt.y) && followsItsData(t);
            }
            if (accepted) break;
        }
    }
    if (!accepted) {
        // Even the least step changes the basis: the range is the point
        // itself. Without a solved trial there is no range to state.
        // Every trial infeasible, down to the least step both ways: so is
        // the range.
        rangeLow = rangeHigh = 0.0;
        if (!solvedAtLeast && !allInfeasible) rangeStatus = kRangeNoTrial;
        return status;
    }
    rangeLow = -kOpen;
    rangeHigh = kOpen;
    if (nothing) return status;
    if (costMode) {
        dual_ratio(base.zl, rt.zl);
        dual_ratio(base.zu, rt.zu);
        dual_ratio(base.wl, rt.wl);
        dual_ratio(base.wu, rt.wu);
        return status;
    }
    // The bounds' rates per accepted step, as the rates of x and s are.
    const double t = rangeStep;
    // Round-off of the rates: relative to each value, with a floor relative
    // to the largest movement of this step.
    const double largest = std::max(largest_of(rt.x), largest_of(rt.s));
    for (int j = 0; j < n; ++j) {
        int il, iu;
        dual_numbers(j, nl, nu, nlu, &il, &iu);
        primal_ratio(in->codes[j], at(base.x, j), at(rt.x, j), in->lower[j], in->upper[j], t * at(dLower, j),
                     t * at(dUpper, j), at(base.zl, il), at(base.zu, iu), largest);
    }
    for (int i = 0; i < mi; ++i) {
        int il, iu;
        dual_numbers(i, ml, mu, mlu, &il, &iu);
        primal_ratio(in->codes[n + i], at(base.s, i), at(rt.s, i), in->lower[n + i], in->upper[n + i],
                     t * at(dLower, n + i), t * at(dUpper, n + i), at(base.wl, il), at(base.wu, iu), largest);
    }
    return status;
}
