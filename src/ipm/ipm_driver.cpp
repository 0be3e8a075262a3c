#include "ipm/ipm_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "io/result_file.h"
#include "ipm/barrier_updates.h"
#include "ipm/ipm_accuracy.h"
#include "ipm/ipm_stall.h"
#include "ipm/sdp_blocks.h"
#include "ipm/sdp_scale.h"
#include "kelvo/data_pool.h"
#include "kelvo/sdp_duals.h"
#include "prep/eval_core.h"
#include "runtime/run_info.h"

namespace {

constexpr const char* kSrc = "mnc001";

// The columns' shifts of the prepared problem (a column's model value is
// x_j / scvc_j + shift_j); null where there is none.
const double* ipm_column_shifts() {
    const EvalCore& c = eval_core;
    DataPool* pool = DataPool::instance();
    if (c.sftvar <= 0 || !pool->exists("dw")) return nullptr;
    double* dw = pool->get("dw", kSrc, __LINE__)->doubleArray();
    return dw ? dw + (c.sftvar - 1) : nullptr;
}

// Dump numbers run on over every solve of the program run.
int g_dumpCounter = 0;
// The last run scaled the problem (its factors stand to be undone).
bool g_scaled = false;
// The last run stopped at a point that dwarfs the data with its objective
// bounded; whether a simplex can take over from such a point.
bool g_drifted = false;
bool g_simplexFollows = false;
// The last run converged at a point whose rows do not hold in their own
// terms: a crossover is to follow.
bool g_wantsCrossover = false;
bool g_linearObjective = false;
// The semidefinite run's residual as its stopping test last measured it
// (negative before the first test).
double g_sdpJudged = -1.0;
// Its relative gap at that test (negative before the first test).
double g_sdpRelGap = -1.0;

std::unique_ptr<IpmDriverSteps> g_override;

const IpmDriverSteps& steps() {
    static const IpmDriverSteps real = ipm_real_driver_steps();
    return g_override ? *g_override : real;
}

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    put_message(stdout, text);
}

// Items the driver reads, fetched once per call.
struct DriverItems {
    DataPool* pool = DataPool::instance();
    int32_t* i(const char* name) const { return pool->get(name, kSrc, __LINE__)->intValue(); }
    double* d(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleValue(); }
    int32_t* ia(const char* name) const {
        return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->intArray() : nullptr;
    }
    double* da(const char* name) const {
        return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
    }
    int32_t count(const char* name) const { return pool->exists(name) ? *i(name) : 0; }
};

void fill_zero(int32_t* a, int64_t len) {
    if (a)
        for (int64_t k = 0; k < len; ++k) a[k] = 0;
}

// How the run ends.
enum class Way { Converged, Stopped };

bool finite_and_small(const double* v, int32_t len, double limit) {
    for (int32_t k = 0; v && k < len; ++k)
        if (!(std::fabs(v[k]) <= limit)) return false;  // NaN fails too
    return true;
}

// Calls f(row, column, entry) for every entry of rows 1..m in the lists
// (column 0 is a row's constant).
template <class F>
void for_each_row_entry(std::initializer_list<IpmRowList> lists, int32_t m, F f) {
    for (const IpmRowList& l : lists) {
        if (!l.ptr || !l.col || !l.val) continue;
        for (int32_t k = 1; k <= m; ++k)
            for (int32_t e = l.ptr[k]; e < l.ptr[k + 1]; ++e) f(k, l.col[e - 1], l.val[e - 1]);
    }
}

}  // namespace

bool ipm_point_diverged(int32_t n, const double* x, int32_t mi, const double* s, double f, double vg, double vl,
                        double ve, double size) {
    for (double v : {f, vg, vl, ve})
        if (!std::isfinite(v)) return true;
    const double limit = ipm_run_away_limit(size);
    if (!(std::fabs(f) <= limit)) return true;
    return !finite_and_small(x, n, limit) || !finite_and_small(s, mi, limit);
}

bool ipm_step_runs_away(int32_t n, const double* x, const double* dx, int32_t mi, const double* s,
                        const double* ds, double limit) {
    // Each part within the limit first: the sum cannot overflow then.
    const auto away = [limit](double v, double d) {
        return !(std::fabs(v) <= limit) || !(std::fabs(d) <= 2.0 * limit) || !(std::fabs(v + d) <= limit);
    };
    for (int32_t k = 0; x && dx && k < n; ++k)
        if (away(x[k], dx[k])) return true;  // NaN fails too
    for (int32_t k = 0; s && ds && k < mi; ++k)
        if (away(s[k], ds[k])) return true;
    return false;
}

double ipm_data_size(std::initializer_list<std::pair<const double*, int64_t>> arrays, double f) {
    double size = std::isfinite(f) ? std::fabs(f) : 0.0;
    for (const auto& a : arrays)
        for (int64_t k = 0; a.first && k < a.second; ++k)
            if (std::isfinite(a.first[k])) size = std::max(size, std::fabs(a.first[k]));
    return std::max(size, 1.0);
}

int ipm_penalty_limit_status(double f, double size, double infeasibility, bool costsReachLimit) {
    if (!(std::fabs(f) <= ipm_run_away_objective * std::min(size, 1e280))) return 13;
    // A point that meets the constraints shows no infeasibility: only the
    // weights outgrew their limit. Nor do weights that costs as large as
    // the limit ask for (an elastic column of cost 1e20).
    if (infeasibility <= ipm_feasible_measure || costsReachLimit) return 37;
    return 6;
}

double ipm_largest_model_cost(int32_t n, const double* df, const double* scvc, double scvr0) {
    double largest = 0.0;
    if (!df || !scvc || !(scvr0 != 0.0)) return largest;
    for (int32_t j = 0; j < n; ++j) {
        const double c = std::fabs(df[j] * scvc[j] / scvr0);
        if (std::isfinite(c)) largest = std::max(largest, c);
    }
    return largest;
}

namespace {

// What the costs ask of each row's multiplier: the larger of unit and the
// row's largest |df_j / a_ij|.
std::vector<double> row_cost_asks(int32_t n, int32_t m, const double* df, double unit,
                                  std::initializer_list<IpmRowList> lists) {
    std::vector<double> ask(static_cast<size_t>(std::max(m, 0)), unit);
    for_each_row_entry(lists, m, [&](int32_t k, int32_t j, double v) {
        const double a = std::fabs(v);
        if (j < 1 || j > n || !(a > 0.0)) return;
        const double q = std::fabs(df[j - 1]) / a;
        if (std::isfinite(q)) ask[k - 1] = std::max(ask[k - 1], q);
    });
    return ask;
}

// Each row's largest |side| (equality rows first, then the inequality rows),
// at least floor.
std::vector<double> row_side_sizes(const IpmRowSides& sides, double floor) {
    const int32_t m = sides.me + sides.mi;
    std::vector<double> size(static_cast<size_t>(std::max(m, 0)), floor);
    for (int32_t k = 0; k < sides.me && sides.ge; ++k) size[k] = std::max(size[k], std::fabs(sides.ge[k]));
    for (int32_t b = 0; b < sides.mlo && sides.gl && sides.isl; ++b) {
        const int32_t k = sides.me + sides.isl[b];
        if (k > sides.me && k <= m) size[k - 1] = std::max(size[k - 1], std::fabs(sides.gl[b]));
    }
    for (int32_t b = 0; b < sides.mup && sides.gu && sides.isu; ++b) {
        const int32_t k = sides.me + sides.isu[b];
        if (k > sides.me && k <= m) size[k - 1] = std::max(size[k - 1], std::fabs(sides.gu[b]));
    }
    return size;
}

}  // namespace

bool ipm_penalty_limit_passed(int32_t n, int32_t m, const double* rho, double rhomax, double rhotol, double unit,
                              const double* df, std::initializer_list<IpmRowList> lists) {
    if (!(rhomax > rhotol * unit)) return false;
    if (!rho || !df || m <= 0) return true;
    const std::vector<double> ask = row_cost_asks(n, m, df, unit, lists);
    for (int32_t k = 0; k < m; ++k)
        if (rho[k] > rhotol * ask[k]) return true;
    return false;
}

double ipm_row_multipliers_beyond_asks(int32_t n, int32_t m, const double* y, const double* df, double unit,
                                       std::initializer_list<IpmRowList> lists) {
    if (!y || !df || m <= 0) return 0.0;
    const std::vector<double> ask = row_cost_asks(n, m, df, unit, lists);
    double largest = 0.0;
    for (int32_t k = 0; k < m; ++k) {
        const double q = std::fabs(y[k]) / ask[k];
        if (std::isnan(q)) return q;  // no measure: nothing is raised on it
        largest = std::max(largest, q);
    }
    return largest;
}

bool ipm_rows_held(int32_t n, const double* x, const IpmRowSides& sides, std::initializer_list<IpmRowList> lists,
                   double limit, int32_t* row) {
    const int32_t m = sides.me + sides.mi;
    if (m <= 0) return true;
    if (!x || (sides.me > 0 && !sides.ge) || (sides.mlo > 0 && (!sides.gl || !sides.isl)) ||
        (sides.mup > 0 && (!sides.gu || !sides.isu)))
        return true;
    std::vector<double> value(static_cast<size_t>(m), 0.0), terms(static_cast<size_t>(m), 0.0);
    for_each_row_entry(lists, m, [&](int32_t k, int32_t j, double v) {
        if (j > n || j < 0) return;
        const double t = j == 0 ? v : v * x[j - 1];
        value[k - 1] += t;
        terms[k - 1] += std::fabs(t);
    });
    const auto missed = [&](int32_t k, double miss, double side) {
        if (!(miss <= limit * std::max(terms[k - 1], std::fabs(side)))) {
            if (row) *row = k;
            return true;
        }
        return false;
    };
    for (int32_t k = 1; k <= sides.me; ++k)
        if (missed(k, std::fabs(value[k - 1] - sides.ge[k - 1]), sides.ge[k - 1])) return false;
    for (int32_t b = 0; b < sides.mlo; ++b) {
        const int32_t k = sides.me + sides.isl[b];
        if (k <= sides.me || k > m) continue;
        if (missed(k, std::max(sides.gl[b] - value[k - 1], 0.0), sides.gl[b])) return false;
    }
    for (int32_t b = 0; b < sides.mup; ++b) {
        const int32_t k = sides.me + sides.isu[b];
        if (k <= sides.me || k > m) continue;
        if (missed(k, std::max(value[k - 1] - sides.gu[b], 0.0), sides.gu[b])) return false;
    }
    return true;
}

double ipm_row_terms_over_sides(int32_t n, const double* x, const IpmRowSides& sides,
                                std::initializer_list<IpmRowList> lists, double floor) {
    const int32_t m = sides.me + sides.mi;
    if (m <= 0 || !x) return 0.0;
    const std::vector<double> size = row_side_sizes(sides, floor);
    std::vector<double> terms(static_cast<size_t>(m), 0.0);
    for_each_row_entry(lists, m, [&](int32_t k, int32_t j, double v) {
        if (j >= 1 && j <= n) terms[k - 1] += std::fabs(v * x[j - 1]);
    });
    double largest = 0.0;
    for (int32_t k = 0; k < m; ++k) {
        const double q = terms[k] / size[k];
        largest = std::isnan(q) ? q : std::max(largest, q);
        if (std::isnan(q)) break;
    }
    return largest;
}

bool ipm_columns_held(int32_t n, const IpmColumnDuals& d, std::initializer_list<IpmRowList> lists, double limit,
                      int32_t* column) {
    if (n <= 0 || !d.df || (d.me > 0 && !d.y) || (d.nlo > 0 && (!d.zl || !d.ixl)) ||
        (d.nup > 0 && (!d.zu || !d.ixu)) || (d.mlo > 0 && (!d.wl || !d.isl)) || (d.mup > 0 && (!d.wu || !d.isu)))
        return true;
    // The rows' multipliers as the output prints them: an equality row's
    // y, an inequality row's lower side's multiplier less its upper one's.
    const int32_t m = d.me + d.mi;
    std::vector<double> y(static_cast<size_t>(m), 0.0);
    for (int32_t k = 0; k < d.me; ++k) y[k] = d.y[k];
    std::vector<double> lower(static_cast<size_t>(d.mi), 0.0), upper(lower);
    std::vector<char> hasLower(lower.size(), 0), hasUpper(lower.size(), 0);
    for (int32_t b = 0; b < d.mlo; ++b)
        if (d.isl[b] >= 1 && d.isl[b] <= d.mi) lower[d.isl[b] - 1] = d.wl[b], hasLower[d.isl[b] - 1] = 1;
    for (int32_t b = 0; b < d.mup; ++b)
        if (d.isu[b] >= 1 && d.isu[b] <= d.mi) upper[d.isu[b] - 1] = d.wu[b], hasUpper[d.isu[b] - 1] = 1;
    for (int32_t i = 0; i < d.mi; ++i) {
        if (hasLower[i] && hasUpper[i]) y[d.me + i] = lower[i] - upper[i];
        else if (hasLower[i]) y[d.me + i] = lower[i];
        else if (hasUpper[i]) y[d.me + i] = -upper[i];
    }
    std::vector<double> r(d.df, d.df + n), terms(static_cast<size_t>(n)), z(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j) terms[j] = std::fabs(d.df[j]);
    for_each_row_entry(lists, m, [&](int32_t k, int32_t j, double v) {
        if (j < 1 || j > n) return;
        const double t = v * y[k - 1];
        r[j - 1] -= t;
        terms[j - 1] += std::fabs(t);
    });
    const auto bound = [&](int32_t j, double v) {
        if (j < 1 || j > n) return;
        r[j - 1] -= v;
        z[j - 1] += v;
        terms[j - 1] += std::fabs(v);
    };
    for (int32_t b = 0; b < d.nlo; ++b) bound(d.ixl[b], d.zl[b]);
    for (int32_t b = 0; b < d.nup; ++b) bound(d.ixu[b], -d.zu[b]);
    // A column whose terms are all rounding beside the run's largest has
    // nothing to be measured by.
    double largest = 0.0;
    for (int32_t j = 0; j < n; ++j) largest = std::max(largest, terms[j]);
    for (int32_t j = 0; j < n; ++j) {
        // The output takes up a residual smaller than the bound multiplier.
        if (z[j] != 0.0 && std::fabs(r[j]) < std::fabs(z[j])) continue;
        if (!(terms[j] > ipm_column_terms_floor * largest)) continue;
        if (!(std::fabs(r[j]) <= limit * terms[j])) {
            if (column) *column = j + 1;
            return false;
        }
    }
    return true;
}

double ipm_largest_own_crossing(int32_t n, const double* x, const IpmColumnBounds& bounds, const IpmRowSides& sides,
                                std::initializer_list<IpmRowList> lists) {
    if (n <= 0 || !x || (bounds.nlo > 0 && (!bounds.ixl || !bounds.xl || !bounds.dgxl)) ||
        (bounds.nup > 0 && (!bounds.ixu || !bounds.xu || !bounds.dgxu)))
        return 0.0;
    // The model's value of a run's value v of column j: v / scale_j + shift_j.
    const auto factor = [&](int32_t j) {
        const double f = bounds.scale ? std::fabs(bounds.scale[j]) : 1.0;
        return f > 0.0 && std::isfinite(f) ? f : 1.0;
    };
    const auto model = [&](int32_t j, double v) { return v / factor(j) + (bounds.shift ? bounds.shift[j] : 0.0); };
    // A crossing within a few ulps of the largest value is the run's
    // round-off, which the answer's output puts on the bound.
    double largest = 0.0;
    for (int32_t j = 0; j < n; ++j)
        if (std::isfinite(x[j])) largest = std::max(largest, std::fabs(x[j]));
    const double roundOff = ipm_accuracy_round_off * largest;
    std::vector<double> crossing(static_cast<size_t>(n), 0.0), size(static_cast<size_t>(n), 0.0);
    bool crossed = false;
    for (int32_t j = 0; j < n; ++j) size[j] = std::fabs(model(j, x[j]));
    const auto take = [&](int32_t col, double bound, double gap) {
        if (col < 1 || col > n) return;
        size[col - 1] = std::max(size[col - 1], std::fabs(model(col - 1, bound)));
        if (-gap > roundOff) crossing[col - 1] = std::max(crossing[col - 1], -gap), crossed = true;
    };
    for (int32_t k = 0; k < bounds.nlo; ++k) take(bounds.ixl[k], bounds.xl[k], bounds.dgxl[k]);
    for (int32_t k = 0; k < bounds.nup; ++k) take(bounds.ixu[k], bounds.xu[k], bounds.dgxu[k]);
    if (!crossed) return 0.0;
    // Each row's size: its terms at x and its sides.
    const int32_t m = sides.me + sides.mi;
    std::vector<double> rowSize = row_side_sizes(sides, 0.0);
    std::vector<double> terms(rowSize.size(), 0.0);
    for_each_row_entry(lists, m, [&](int32_t k, int32_t j, double v) {
        if (j >= 0 && j <= n) terms[k - 1] += std::fabs(j == 0 ? v : v * x[j - 1]);
    });
    for (size_t k = 0; k < rowSize.size(); ++k) rowSize[k] = std::max(rowSize[k], terms[k]);
    // Over its rows, the smallest row size per unit of the column's entry.
    std::vector<double> perRow(static_cast<size_t>(n), HUGE_VAL);
    for_each_row_entry(lists, m, [&](int32_t k, int32_t j, double v) {
        const double a = std::fabs(v);
        if (j >= 1 && j <= n && a > 0.0 && rowSize[k - 1] > 0.0)
            perRow[j - 1] = std::min(perRow[j - 1], rowSize[k - 1] / a);
    });
    double worst = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        if (crossing[j] == 0.0) continue;
        const double own = perRow[j] < HUGE_VAL ? std::max(size[j], perRow[j] / factor(j)) : size[j];
        const double by = crossing[j] / factor(j);
        worst = std::max(worst, own > 0.0 ? by / own : HUGE_VAL);
    }
    return worst;
}

int32_t ipm_bring_back_crossings(int32_t n, double* x, const IpmColumnBounds& bounds, double* gl, double* gu,
                                 const IpmRowSides& sides, std::initializer_list<IpmRowList> lists, double limit) {
    if (n <= 0 || !x || (bounds.nlo > 0 && (!bounds.ixl || !bounds.xl || !bounds.dgxl || !gl)) ||
        (bounds.nup > 0 && (!bounds.ixu || !bounds.xu || !bounds.dgxu || !gu)))
        return 0;
    std::vector<double> moved(x, x + n);
    std::vector<char> changed(static_cast<size_t>(n), 0);
    const auto back = [&](int32_t col, double bound, double gap) {
        if (col < 1 || col > n || !(gap < 0.0) || !std::isfinite(bound)) return;
        moved[col - 1] = bound;
        changed[col - 1] = 1;
    };
    for (int32_t k = 0; k < bounds.nlo; ++k) back(bounds.ixl[k], bounds.xl[k], bounds.dgxl[k]);
    for (int32_t k = 0; k < bounds.nup; ++k) back(bounds.ixu[k], bounds.xu[k], bounds.dgxu[k]);
    const int32_t count = static_cast<int32_t>(std::count(changed.begin(), changed.end(), 1));
    if (count == 0 || !ipm_rows_held(n, moved.data(), sides, lists, limit)) return 0;
    std::copy(moved.begin(), moved.end(), x);
    for (int32_t k = 0; k < bounds.nlo; ++k) {
        const int32_t j = bounds.ixl[k];
        if (j >= 1 && j <= n && changed[j - 1]) gl[k] = x[j - 1] - bounds.xl[k];
    }
    for (int32_t k = 0; k < bounds.nup; ++k) {
        const int32_t j = bounds.ixu[k];
        if (j >= 1 && j <= n && changed[j - 1]) gu[k] = bounds.xu[k] - x[j - 1];
    }
    return count;
}

double ipm_objective_unit(double scvr0, double scvrNow) {
    return scvr0 != 0.0 && scvrNow != 0.0 ? std::fabs(scvr0 / scvrNow) : 1.0;
}

double ipm_relative_gap(double gap, double dobj, double unit) {
    return std::fabs(gap) * unit / std::max(1.0, std::fabs(dobj) * unit);
}

double ipm_printed_relative_gap(double gap, double pobj, double dobj, double scvrNow, double shift, double terms) {
    const double s = scvrNow != 0.0 ? std::fabs(scvrNow) : 1.0, sign = scvrNow < 0.0 ? -1.0 : 1.0;
    const double g = std::fabs(gap) / s;
    const double size = std::max({std::fabs(sign * pobj / s + shift), std::fabs(sign * dobj / s + shift),
                                  std::fabs(terms) / s});
    if (std::isnan(g) || std::isnan(size)) return HUGE_VAL;
    if (size == 0.0) return g == 0.0 ? 0.0 : HUGE_VAL;
    return g / size;
}

bool ipm_value_error_large(double error, double f, double scvrNow, double shift, double unit, double eps) {
    const double s = scvrNow != 0.0 ? std::fabs(scvrNow) : 1.0, sign = scvrNow < 0.0 ? -1.0 : 1.0;
    const double value = std::fabs(sign * f / s + shift);
    const double floor = (unit > 0.0 && std::isfinite(unit) ? ipm_accuracy_floor / unit : ipm_accuracy_floor) / s;
    const double e = error / s;
    if (!(e == e) || !(value == value)) return true;
    return e > ipm_value_error_factor * eps * std::max(value, floor);
}

double ipm_objective_terms(int32_t n, const double* df, const double* x) {
    double terms = 0.0;
    for (int32_t j = 0; df && x && j < n; ++j) terms += std::fabs(df[j] * x[j]);
    return std::isfinite(terms) ? terms : 0.0;
}

double ipm_sdp_dual_residual(double rlxnm, double rlsnm, int32_t n, int32_t mi, double costs, double terms) {
    const double size = std::max({1.0, static_cast<double>(n), costs, terms});
    const double v = rlxnm / size + rlsnm / std::max(1.0, static_cast<double>(mi));
    return v == v ? v : HUGE_VAL;
}

double ipm_sdp_relative_gap(double vg, double gnom, int32_t n, const double* x, const double* rlx, double f,
                            double unit) {
    double gap = vg * gnom;
    for (int32_t j = 0; x && rlx && j < n; ++j) gap += x[j] * rlx[j];
    const double denom = std::max(ipm_sdp_objective_floor, std::fabs(f) * unit);
    const double g = std::fabs(gap) * unit;
    if (std::isnan(g) || std::isnan(denom)) return HUGE_VAL;
    return g / denom;
}

IpmVariant ipm_variant_of(int method) {
    IpmVariant v;
    v.highr = method == 4 ? 1 : 0;
    switch (method) {
    case 0: v.traditionalIPM = 1; break;
    case 1: v.traditionalIPM = 1, v.localModeExist = 1; break;
    case 2: case 4: case 6: case 13: break;
    case 14: v.localModeExist = 1; break;
    case 15: case 16: v.traditionalIPM = 1, v.localModeExist = 1; break;
    case 18: v.issdp = 1; break;
    case 19: v.issdp = 1, v.ismerit = 1; break;
    case 20: case 21: v.issdp = 1, v.ismerit = 1, v.isnlsdp = 1; break;
    default: break;
    }
    v.nonmon = v.issdp ? 0 : 1;
    return v;
}

bool ipm_line_search_family(int method) {
    switch (method) {
    case 0: case 2: case 6: case 13: case 15: case 18: case 19: case 20: return true;
    default: return false;
    }
}

void ipm_set_driver_steps(const IpmDriverSteps* s) {
    if (s) g_override = std::make_unique<IpmDriverSteps>(*s);
    else g_override.reset();
}

int ipm_dump_counter() { return g_dumpCounter; }

bool ipm_last_run_scaled() { return g_scaled; }

bool ipm_last_point_drifted() { return g_drifted; }

bool ipm_last_sdp_residual(double* out) {
    if (g_sdpJudged < 0.0) return false;
    *out = g_sdpJudged;
    return true;
}

bool ipm_last_sdp_relative_gap(double* out) {
    if (!(g_sdpRelGap >= 0.0)) return false;
    *out = g_sdpRelGap;
    return true;
}

bool ipm_last_point_wants_crossover() { return g_wantsCrossover; }

void ipm_set_simplex_follows(bool on) { g_simplexFollows = on; }

void ipm_set_linear_objective(bool on) { g_linearObjective = on; }

double ipm_objective_change(int32_t n, const double* df, const double* dx) {
    double change = 0.0;
    for (int32_t j = 0; df && dx && j < n; ++j) change += df[j] * dx[j];
    return change;
}

bool ipm_objective_stays(double f, double vg, double vl, double ve, double size) {
    for (double v : {f, vg, vl, ve})
        if (!std::isfinite(v)) return false;
    return std::fabs(f) <= ipm_dwarf_factor * std::max(size, 1.0);
}

void mnc001(double* maxtime, double* elapsed, int32_t* status) {
    const IpmDriverSteps& st = steps();
    // Step 1.
    *elapsed = 0.0;
    g_scaled = false;
    g_drifted = false;
    g_wantsCrossover = false;
    g_sdpJudged = -1.0;
    g_sdpRelGap = -1.0;
    clear_semidefinite_duals();
    const double t0 = st.clock();
    if (*maxtime == 0.0) {
        *status = 40;
        return;
    }
    const int32_t entryStatus = *status;

    // Step 3: the items of the run.
    const DriverItems w;
    int32_t* method = w.i("method");
    const int32_t n = *w.i("n"), m = *w.i("m"), mi = *w.i("mi");
    const int32_t nlo = *w.i("nlo"), nup = *w.i("nup"), mlo = *w.i("mlo"), mup = *w.i("mup");
    const int32_t nf = *w.i("nf"), me = *w.i("me");
    int32_t* itntot = w.i("itntot");
    int32_t* nevtot = w.i("nevtot");
    const int32_t itnmax = *w.i("itnmax");
    const int32_t ipmflg = *w.i("ipmflg");
    const int32_t iysup = *w.i("iysup");
    const int32_t icrsov = *w.i("icrsov");
    const int32_t scaling = *w.i("scaling");
    double* vg = w.d("vg");
    double* vl = w.d("vl");
    double* ve = w.d("ve");
    double* f = w.d("f");
    const double eps = *w.d("eps");
    const double emtol = *w.d("emtol");
    const double rhotol = *w.d("rhotol");
    double* omega = w.d("omega");
    int32_t* ifrpt = w.ia("ifrpt");
    int32_t* idgpt = w.ia("idgpt");
    int32_t* idefc = w.ia("idefc");
    double* rcx = w.da("rcx");
    double* rcs = w.da("rcs");
    // Objective scale factor (first entry), absent in some test set-ups.
    const double* scvr = w.da("scvr");
    // The objective factor as preprocessing left it; the start point may
    // scale the objective further (sclg, vrini2).
    double scvr0 = scvr ? scvr[0] : 0.0;

    // Step 4: the variant, fixed for the run.
    const int32_t code = *method;
    IpmVariant var = ipm_variant_of(code);
    const bool lineSearch = ipm_line_search_family(code);

    // Step 5: the driver's own items (step 2's and step 8's start values
    // are set there).
    IpmDriverScalars r{};
    ipm_register_items(&r, var);
    const int level = get_output_level();

    // Step 6.
    if (level >= 2) {
        say("mnc001: n = %d, nlo = %d, nup = %d, nf = %d\n", n, nlo, nup, nf);
        say("mnc001: m = %d, me = %d, mlo = %d, mup = %d\n", m, me, mlo, mup);
    }

    bool fromLineSearch = false;  // status set by a semidefinite line search
    // The semidefinite point last tested is feasible and its relative gap
    // is within eps (the measures the stalled-gap end accepts, at eps).
    bool sdpTight = false;
    double sdpTightJudged = -1.0;
    // The semidefinite runs' dual residual over the size of its terms.
    const auto sdpDual = [&] {
        double costs = 0.0;
        const double* df = w.da("df");
        for (int32_t j = 0; df && j < n; ++j) costs += std::fabs(df[j]);
        return ipm_sdp_dual_residual(r.rlxnm, r.rlsnm, n, mi, costs, sdp_slot_terms_of_store());
    };
    double dataSize = 1.0, penaltyUnit = 1.0;
    int tinySteps = 0;            // semidefinite iterations in a row with a vanished step
    IpmStallWatch stall;          // the higher-order run's progress
    IpmStallWatch sdpGap;         // the semidefinite run's relative gap
    IpmStallWatch trustGap(kIpmGapStallWindow);  // the trust-region run's gap
    // The last semidefinite test's point is feasible with its gap within
    // the floor a stalled gap is accepted at; the residual it would print.
    bool sdpWithinFloor = false;
    double sdpFloorJudged = -1.0;
    Way way = Way::Stopped;
    auto stop = [&](int32_t s) {
        *status = s;
        way = Way::Stopped;
    };

    auto sdp_call = [](const std::function<void()>& fn) {
        if (fn) fn();
    };
    // Residuals and measures of a point, with the block terms of the
    // semidefinite methods: non-zero when setrl failed.
    auto new_point_residuals = [&](bool withMeasures) -> int {
        st.setrc();
        if (var.issdp) sdp_call(st.sdp_gap);
        if (st.setrl() != 0) return 10;
        if (var.issdp) sdp_call(st.sdp_atz);
        st.eq_residual();
        if (var.issdp && st.sdp_residual) r.renm += st.sdp_residual();
        if (withMeasures) st.measures();
        return 0;
    };
    // The rows' sides, and the largest crossing of a bound in its column's
    // own size (ipm_largest_own_crossing).
    auto rowSides = [&] {
        IpmRowSides sides;
        sides.me = me, sides.mi = mi, sides.mlo = mlo, sides.mup = mup;
        sides.ge = w.da("ge"), sides.gl = w.da("gl"), sides.gu = w.da("gu");
        sides.isl = w.ia("isl"), sides.isu = w.ia("isu");
        return sides;
    };
    auto ownCrossing = [&] {
        IpmColumnBounds cols;
        cols.nlo = nlo, cols.nup = nup, cols.ixl = w.ia("ixl"), cols.ixu = w.ia("ixu");
        cols.xl = w.da("xl"), cols.xu = w.da("xu"), cols.dgxl = w.da("dgxl"), cols.dgxu = w.da("dgxu");
        cols.scale = w.da("scvc"), cols.shift = ipm_column_shifts();
        return ipm_largest_own_crossing(n, w.da("x"), cols, rowSides(), {{w.ia("il"), w.ia("jl"), w.da("al")}});
    };

    // The body runs until a way out; the end-of-run steps follow. A moved
    // semidefinite start holds for this run only.
    struct StartReset {
        StartReset() { sdp_set_start(1.0, 1.0); }
        ~StartReset() { sdp_set_start(1.0, 1.0); }
    } startReset;
    [&] {
        // Step 7: the semidefinite set-up.
        if (var.issdp && st.sdp_setup() != 0) return stop(10);
        // The block orders are known once the set-up has copied them; the
        // complementarity measures divide by their sum.
        if (var.issdp) {
            const int32_t nblk = *w.i("nblk");
            const int32_t* adim = w.ia("adim");
            r.atdim = 0;
            for (int32_t b = 0; adim && b < nblk; ++b) r.atdim += adim[b];
        }

        // Step 8.
        fill_zero(ifrpt, n);
        fill_zero(idgpt, n);
        *omega = 0.0;
        *nevtot = 0;

        // Step 9.
        if (st.bound_counts() != 0) return stop(10);
        r.irdf = 0;
        const int64_t ndefc = static_cast<int64_t>(n) + mi + m;

        // Steps 10 and 11: the initial point.
        if (!var.highr) {
            st.push_ie(0);
            const int vi = st.varini();
            st.pop_ie();
            if (vi != 0) return stop(10);
            fill_zero(idefc, ndefc);
            // Semidefinite data at order one whatever the scaling switch:
            // the run's own unit, in which the stopping tests measure.
            if (var.issdp && st.sdp_scale) {
                st.push_ie(1);
                const int ds = st.sdp_scale(level, var.isnlsdp);
                st.pop_ie();
                if (ds != 0) {
                    scvr0 *= sdp_objective_factor();
                    if (st.varini() != 0) return stop(10);
                }
            }
            if (scaling != 0) {
                st.push_ie(1);
                // A scaled problem (non-zero answer) starts again from
                // a fresh initial point.
                const int sc = st.sclg(level, var.issdp, var.isnlsdp);
                st.pop_ie();
                g_scaled = sc != 0;
                if (sc != 0 && st.varini() != 0) return stop(10);
            }
            // A semidefinite start on linear data (in either form) whose
            // blocks' constants outweigh the variables' part of their diagonal
            // tenfold or more (variables whose size the blocks set far above
            // their unit) moves the free variables out by that ratio with a
            // margin of 10, and the barrier starts at the objective's size
            // there: from the unit start such data took only tiny steps.
            // Nearer starts stay as they are.
            if (var.issdp) {
                const double t = st.sdp_start_factor ? st.sdp_start_factor() : 1.0;
                if (t >= 100.0) {
                    sdp_set_start(t, 1.0);
                    if (st.varini() != 0) return stop(10);
                    const double f0 = std::fabs(*w.d("f"));
                    sdp_set_start(t, std::isfinite(f0) ? std::max(1.0, f0) : 1.0);
                    if (level >= 2) say("sdp start: free variables times %g, mu %g\n", t, std::max(1.0, f0));
                }
            }
            st.nonlinear_rows();
        } else {
            fill_zero(idefc, ndefc);
            r.emu = 1.0;
            const int v2 = st.vrini2();
            if (v2 == 5) {
                say("Obsolete return irloc(VRINI2) = 5\n");
                return stop(10);
            }
            if (v2 == 2) return stop(2);
            if (v2 != 0) return stop(10);
        }

        // Step 13.
        if (ipmflg != 2 && st.chkdgp() != 0) return stop(10);

        // Step 14: residuals and measures of the initial point.
        if (var.issdp) sdp_call(st.sdp_initial);
        if (new_point_residuals(false) != 0) return stop(10);
        r.renm0 = r.renm;
        if (level >= 2) say("mncal: renm = %17.10e\n", r.renm);
        st.measures();
        // The size of the data: the run-away bounds and the penalty limit
        // follow it, so a problem stated in large units is not cut short.
        dataSize = ipm_data_size({{w.da("x"), n}, {w.da("s"), mi}, {w.da("xl"), nlo}, {w.da("xu"), nup},
                                  {w.da("ge"), me}, {w.da("gl"), mlo}, {w.da("gu"), mup}},
                                 *f);
        // The penalty limit holds in the model's units: a row scaled down
        // by a factor has multipliers, and needs weights, that much larger.
        for (int32_t k = 1; scvr && k <= m; ++k)
            if (std::fabs(scvr[0]) < 1e200 * std::fabs(scvr[k]))
                penaltyUnit = std::max(penaltyUnit, std::fabs(scvr[0] / scvr[k]));
            else if (scvr[k] != 0.0)
                penaltyUnit = 1e200;
        if (level >= 2) say("mnc001: data size = %10.3e, penalty unit = %10.3e\n", dataSize, penaltyUnit);

        // Step 15.
        if (level >= 2) {
            ++g_dumpCounter;
            say("VARNOTCH# %d  (initial state)\n", g_dumpCounter);
            st.resdump(g_dumpCounter);
        }

        // Step 16.
        r.large = 0;
        r.em0 = 1.0;
        r.emzl0 = -1.0;
        st.jogl00();
        st.ittrace(0);
        *itntot = 0;
        st.distrj();
        st.setgpm();
        if (ipmflg == 2) r.gpmin = std::max(r.gpmin, 0.0);
        st.disctp();
        std::fflush(nullptr);

        // Step 17.
        *itntot = 1;
        if (itnmax < 1) return stop(5);

        for (;;) {
            // Step 18.
            if (level == 1) st.itlog_residual(*itntot, std::max({*vg, *vl, *ve}));
            // Step 19.
            const double emuBefore = r.emu;
            r.irdf = 0;
            st.emupdt();
            const double muFactor = r.emu / emuBefore;
            st.gmmupd();
            // Step 20.
            r.itif = (*itntot == 1 || r.local != 0) ? 1 : 0;
            // Step 21.
            if (var.traditionalIPM == 1 && *method != 0) {
                // The products' floor is the stopping test's tolerance, in
                // the point's units.
                setMuTargetTolerance(eps / ipm_objective_unit(scvr0, scvr ? scvr[0] : 0.0));
                if (r.mrstrt >= 1) {
                    say("restart: mrstrt = %d, muFactor = %10.3e\n", r.mrstrt, muFactor);
                    st.scmu_update(true, muFactor);
                } else if (r.imup == 1) {
                    st.scmu_update(false, muFactor);
                }
            }
            // Exterior mode: a crossed bound whose multiplier sits at its
            // weight pays less than it gains. Its weight follows the
            // multiplier the problem needs, up to the row penalties' limit
            // (its unit taken at most rhotol, so that no product of weights
            // overflows), while the row multipliers stay within what the
            // costs ask of them: then the costs hold the multiplier at the
            // weight, which is too small. Row multipliers far beyond the
            // costs follow the weights themselves: the rows cannot be met
            // inside the bounds, and raising the weights only moves the
            // compromise. Crossings below a share of the data's size are
            // the exterior path's own, which the barrier brings back in,
            // unless the point's measures all hold to eps: no path is left
            // then, and a crossing past that share of its column's own size
            // stays (beside big-M columns, whose scaled boxes set the data's
            // size, much of a column's box is a tiny share of the data).
            // Those past a tenth of the data's size belong to a point on its
            // way out, whose multipliers tell nothing yet. A point that
            // crosses by more than ten times the data's size runs away: its
            // weights are raised either way, also where the last direction
            // leads a multiplier past its weight.
            const auto settledCrossed = [&] {
                const double unitNow = ipm_objective_unit(scvr0, scvr ? scvr[0] : 0.0);
                return std::max({std::fabs(*vg) * unitNow, *vl, *ve}) < eps && ownCrossing() > ipm_crossing_share;
            };
            if (ipmflg == 2 && !var.issdp && st.crossing_weights && r.xsvio > 0.0 &&
                (r.xsvio > ipm_crossing_share * dataSize || settledCrossed())) {
                const bool runsAway = r.xsvio > 10.0 * dataSize;
                const double beyond =
                    runsAway ? 0.0
                             : ipm_row_multipliers_beyond_asks(
                                   n, m, w.da("y"), w.da("df"), penaltyUnit,
                                   {{w.ia("il"), w.ia("jl"), w.da("al")},
                                    {w.count("neg") > 0 ? w.ia("ig") : nullptr, w.ia("jg"), w.da("ag")}});
                if (runsAway || (r.xsvio <= ipm_crossing_settled * dataSize && beyond <= ipm_costs_press_weights)) {
                    const int raised = st.crossing_weights(rhotol * std::min(penaltyUnit, rhotol), runsAway);
                    if (raised > 0 && level >= 2)
                        say("mnc001: crossing %10.3e beside data size %10.3e, row multipliers %10.3e of the "
                            "costs' ask: %d crossing weights raised\n",
                            r.xsvio, dataSize, beyond, raised);
                }
            }
            // Step 22.
            st.setrc();
            if (var.issdp && st.sdp_factors) {
                const int fc = st.sdp_factors();
                if (fc != 0) return stop(fc);
            }

            // Step 23: the iteration step of the variant.
            if (lineSearch) {
                const int sv = st.setitv();
                if (sv == 5) {
                    say("Obsolete return irloc(SETITV) = 5\n");
                    return stop(10);
                }
                if (sv == 2) return stop(2);
                if (sv == 39) return stop(39);  // the Newton system overflowed
                if (sv != 0) return stop(10);
                if (var.issdp) sdp_call(st.sdp_directions);
                // A full step that runs away ends the run before the ratio
                // tests and the move: the point keeps its last values.
                if (!var.issdp && ipm_step_runs_away(n, w.da("x"), w.da("delx"), mi, w.da("s"), w.da("dels"),
                                                     ipm_run_away_limit(dataSize))) {
                    // From a point whose objective is bounded the step may
                    // follow a direction of zero cost: no proof of a
                    // diverging objective.
                    g_drifted = ipm_objective_stays(*f, *vg, *vl, *ve, dataSize) &&
                                ipm_objective_stays(*f + ipm_objective_change(n, w.da("df"), w.da("delx")), *vg,
                                                    *vl, *ve, dataSize);
                    return stop(13);
                }
                if (level >= 3) st.chkitv();
                st.rhoupdt();
                if (var.issdp) sdp_call(st.rhoupdsdp);
                const int ls = var.traditionalIPM == 1 ? st.stapxs_primal()
                               : var.issdp && st.stapxssdp ? st.stapxssdp()
                                                           : st.stapxs_pd();
                if (ls != 0) {
                    // No step from a point that already holds to eps: the
                    // point is the answer (the line search moved nothing).
                    // Trial blocks that no longer factor (the smallest
                    // eigenvalues of a block beyond double precision of
                    // its largest) end the path for good: the gap can fall
                    // no further, as where it has stalled, and a point the
                    // stalled test accepts is solved. Either way the point
                    // is the one last tested.
                    const bool blocksEnd = ls == 111 && sdpWithinFloor;
                    if (var.issdp && (sdpTight || blocksEnd)) {
                        if (level >= 2)
                            say(sdpTight ? "mnc001: no step from a point within eps: solved\n"
                                         : "mnc001: the trial blocks do not factor; the gap is within its floor\n");
                        g_sdpJudged = sdpTight ? sdpTightJudged : sdpFloorJudged;
                        if (*status == 122) *status = entryStatus;
                        if (ipmflg == 2 && r.xsvio >= eps) *status = 16;
                        way = Way::Converged;
                        return;
                    }
                    fromLineSearch = var.issdp != 0;
                    return stop(var.issdp ? ls : 4);
                }
                if (r.neval != 0) ++*nevtot;
            } else if (var.highr) {
                const int hv = st.itvho();
                if (hv == 5) {
                    say("Obsolete return irloc(ITVHO) = 5\n");
                    return stop(10);
                }
                if (hv == 2) return stop(2);
                if (hv != 0) return stop(10);
                // A Newton matrix that lost a pivot (free columns along a
                // direction of zero cost) can give multipliers a direction
                // past the run-away limit; the weights would follow it to
                // their limit and the run end as infeasible. It ends as a
                // run-away step does.
                if (!var.issdp && ipm_step_runs_away(m, w.da("y"), w.da("dely"), 0, nullptr, nullptr,
                                                     ipm_run_away_limit(dataSize))) {
                    if (level >= 2) say("mnc001: the multipliers' direction runs away\n");
                    g_drifted = ipm_objective_stays(*f, *vg, *vl, *ve, dataSize);
                    return stop(13);
                }
                st.rhoupdt();
            } else if (code == 1 || code == 16 || code == 14) {
                const int tv = code == 14 ? st.stxsst() : st.stsst();
                if (tv == 5) {
                    say("Obsolete return irloc(STXSST,STXZST) = 5\n");
                    return stop(10);
                }
                if (tv == 2) return stop(2);
                if (tv == 39) return stop(39);  // the Newton direction left the range of doubles
                if (tv == 20) return stop(35);
                // A step that failed left no trial point: accepting one would
                // move the iterate to whatever the arrays held.
                if (tv != 0 && tv != 122) return stop(10);
                if (tv == 122) *status = 122;
                if (r.neval != 0) *nevtot += r.neval;
            } else {
                // From a point that already holds to eps, a trust-region
                // stage that mixes the first-order direction into Newton's
                // (the Newton trial no longer lowers the merit) can break
                // the dual equations (that direction keeps them only with a
                // zero Hessian), and the run never gets back under eps: the
                // point is the answer, with its dual blocks as they were.
                const int32_t atsize = var.issdp && sdpTight && w.pool->exists("zz") ? *w.i("atsize") : 0;
                std::vector<double> zzKept;
                if (atsize > 0) zzKept.assign(w.da("zz"), w.da("zz") + atsize);
                const int zv = st.stxzstsdp();
                if (zv != 0) return stop(zv);
                if (atsize > 0 && r.neval != 0) {
                    std::copy(zzKept.begin(), zzKept.end(), w.da("zz"));
                    if (level >= 2) say("mnc001: a first-order stage from a point within eps: solved\n");
                    g_sdpJudged = sdpTightJudged;
                    if (*status == 122) *status = entryStatus;
                    if (ipmflg == 2 && r.xsvio >= eps) *status = 16;
                    way = Way::Converged;
                    return;
                }
                if (r.neval != 0) *nevtot += r.neval;
            }

            // Step 24.
            if (!var.highr && var.traditionalIPM == 1) st.stapzw();
            // Step 25.
            if (iysup == 1) {
                if (st.stapy() != 0) return stop(10);
            } else if (!var.highr) {
                r.alphy = std::min(r.alphx, r.alphz);
                // The trust-region method moves the bound multipliers by the
                // same fraction of their Newton step as the row multipliers:
                // the dual residual is linear in both and then shrinks by that
                // fraction. With the bounds' longer step it grew by the
                // difference times their step, which is large where the
                // barrier problem has no interior (rows whose sides meet, as
                // a lower and an upper row on one sum): the row multipliers
                // ran away and the barrier parameter never fell.
                if (code == 1) r.alphz = r.alphw = r.alphy;
                // The exterior trust-region word on an LP: its dual residual,
                // c - A'y - z, does not hold x, so the row multipliers take
                // the bound multipliers' step. Tied to a primal step the
                // region cut to 1e-2 of Newton's near an optimum, they left
                // the residual most of the bounds' step: it rose from 1e-14
                // to 1e-1 and stayed, the steps shrinking to nothing.
                if (code == 16 && g_linearObjective && !var.issdp) r.alphy = std::min(r.alphz, r.alphw);
                if (level >= 2) say("alphy is %f\n", r.alphy);
            } else {
                r.alphy = r.alphx;
            }
            // Step 26.
            if (st.gqsv0() != 0 || st.cnfhes() != 0) return stop(10);
            // Step 27.
            if (level >= 2) st.multiplier_stats();
            // Step 28: a failed derivative update would leave the run on
            // stale derivatives.
            if (st.vrupdt() != 0) return stop(10);
            if (var.issdp) sdp_call(st.sdp_move);

            // Step 29.
            if (new_point_residuals(true) != 0) return stop(10);
            // A run-away point ends the run before its Newton matrix is
            // formed: the factorisation would overflow. Semidefinite runs
            // look at their blocks too, and at a step that has vanished:
            // the direction then grows without bound while the point stays.
            if (ipm_point_diverged(n, w.da("x"), mi, w.da("s"), *f, *vg, *vl, *ve, var.issdp ? 1.0 : dataSize)) {
                // Values past the limit with the objective bounded: the
                // point walked along a direction of zero cost.
                g_drifted = !var.issdp && ipm_objective_stays(*f, *vg, *vl, *ve, dataSize);
                return stop(13);
            }
            // The objective in the model's units (the run may have scaled it
            // by many orders): past the limit the result record could not
            // tell it from "no value".
            if (!var.issdp && scvr && scvr[0] != 0.0 && !(std::fabs(*f / scvr[0]) <= ipm_model_objective_limit))
                return stop(13);
            if (var.issdp) {
                const int32_t atsize = w.pool->exists("atsize") ? *w.i("atsize") : 0;
                if (!finite_and_small(w.da("xx"), atsize, ipm_huge_iterate) ||
                    !finite_and_small(w.da("zz"), atsize, ipm_huge_iterate))
                    return stop(13);
                const double unitNow = ipm_objective_unit(scvr0, scvr ? scvr[0] : 0.0);
                const bool nearOptimum = std::max({std::fabs(*vg) * unitNow, *vl, *ve}) < ipm_sdp_gap_floor;
                tinySteps = lineSearch && r.alphx < ipm_sdp_tiny_step && !nearOptimum ? tinySteps + 1 : 0;
                if (tinySteps >= ipm_sdp_stall_count) return stop(13);
            }

            // Step 30: the non-monotone test.
            if (r.nmnst == 1) {
                if (level >= 2) {
                    say("rcxnm+rcsnm = %17.10e\n", r.rcxnm + r.rcsnm);
                    say("gnom        = %17.10e\n", r.gnom);
                    say("vl          = %17.10e\n", *vl);
                    say("ve          = %17.10e\n", *ve);
                    say("emu         = %17.10e\n", r.emu);
                    say("emutol      = %17.10e\n", emtol);
                }
                double ct = (r.rcxnm + r.rcsnm) / r.gnom + *ve;
                if (*vl > 1e-4) ct += *vl;
                if (level >= 2) {
                    say("ct         = %17.10e\n", ct);
                    say("emu*emtol  = %17.10e\n", r.emu * emtol);
                }
                if (ct > 10.0 * emtol * r.emu) {
                    if (level >= 2) say("NONMONOTONE failed\n");
                    r.itif = 0;
                    const double ideal = ct / (10.0 * emtol);
                    if (level >= 2) {
                        say("Current zeta1 = %17.10e, now reset zeta1.\n", r.zeta1);
                        say("vg = %10.3e, vl = %10.3e, ve = %10.3e\n", std::fabs(*vg), *vl, *ve);
                        say("current emu = %10.3e\n", r.emu);
                        say("ideal emu = %10.3e\n", ideal);
                    }
                    r.zeta1 = ideal / std::pow(std::fabs(*vg) + *vl + *ve, 1.0 + r.tau1);
                } else if (level >= 2) {
                    say("NONMONOTONE succeeded\n");
                }
            }

            // Step 31.
            st.setgpm();
            if (ipmflg == 2) r.gpmin = std::max(r.gpmin, 0.0);
            st.disctp();
            st.ittrace(*itntot);
            st.distrj();
            // Step 32.
            if (st.stop_request() == 10) return stop(14);
            // Step 33.
            if (level >= 2) {
                ++g_dumpCounter;
                say("VARNOTCH# %d  (at itn = %d)\n", g_dumpCounter, *itntot);
                st.resdump(g_dumpCounter);
            }
            // Step 34.
            if (std::fabs(*vg) <= 1e-8) st.primal_dim();
            // Step 35.
            if (*maxtime >= 0.0 && st.clock() - t0 >= *maxtime) return stop(40);

            // Steps 36 and 37: convergence. Both tests measure the gap in
            // the units preprocessing gave the objective: the start point
            // may scale it by orders of magnitude more (scvr[0]), and a test
            // in those units would accept a gap that much larger.
            bool converged = false;
            const double unit = ipm_objective_unit(scvr0, scvr ? scvr[0] : 0.0);
            IpmAccuracyView view = ipm_accuracy_view_of_store();
            if (!var.issdp) view.pointLimit = ipm_dwarf_factor * dataSize, view.termsLimit = ipm_dwarf_factor;
            view.linearObjective = g_linearObjective;
            if (scvr && w.da("sfr")) view.printedValue = *f + w.da("sfr")[0] * scvr[0];
            // A point that dwarfs the data has walked along a direction of
            // zero cost (free columns whose optimal set is unbounded): its
            // value may pass every test, but it is no answer, and the walk
            // goes on to the run-away limit. Where a simplex can take over,
            // it does so now.
            if (g_simplexFollows && !var.issdp && ipm_point_dwarfs_data(view) &&
                ipm_objective_stays(*f, *vg, *vl, *ve, dataSize)) {
                if (level >= 2) say("mnc001: the point dwarfs the data (size %10.3e)\n", dataSize);
                g_drifted = true;
                return stop(13);
            }
            // The absolute measures alone pass a point whose small terms
            // (a column beside a big penalty, one in small units) are still
            // wrong: each residual must also be small in its own terms.
            // The gap judged as the objectives will be printed: a floor in
            // any other unit would take in a gap that is large beside
            // objectives printed in small units. A gap at the rounding of
            // the objective's terms also holds (an optimum at zero, whose
            // objectives vanish with the gap). The complementarity alone is
            // no such measure: the gap also carries the residuals times
            // multipliers as large as a penalty.
            struct PrintedGap {
                double rel, terms, tol;
                bool held() const { return rel < tol || terms < ipm_gap_rounding_share; }
            };
            auto printedGap = [&] {
                const double* sfr = w.da("sfr");
                const double gap = *f + r.pmod - r.dobj, scale = scvr ? scvr[0] : 0.0, shift = sfr ? sfr[0] : 0.0;
                return PrintedGap{ipm_printed_relative_gap(gap, *f + r.pmod, r.dobj, scale, shift),
                                  ipm_printed_relative_gap(gap, *f + r.pmod, r.dobj, scale, shift,
                                                           ipm_objective_size_terms(view)),
                                  std::max(eps, 1e-12 * r.gnom)};
            };
            auto accurate = [&] {
                double rows = 0.0, rowGap = 0.0;
                // The higher-order iteration's barrier parameter has an
                // absolute floor, so it keeps the looser scale.
                const double rel =
                    ipm_relative_accuracy(view, unit, &rows,
                                          var.highr ? IpmAccuracyScale::AllTerms : IpmAccuracyScale::PrimalTerms,
                                          &rowGap);
                if (level >= 2)
                    say("RELATIVE_ACCURACY %20.10e     ROW_SHARE %20.10e     ROW_GAP %20.10e\n", rel, rows, rowGap);
                return rel + rowGap < eps && rows < std::max(eps, ipm_row_share_limit);
            };
            if (!var.highr) {
                // The semidefinite runs measure the dual residual against its
                // terms (sdpDual); vl is that over the costs alone.
                const double dual = var.issdp ? sdpDual() : *vl;
                // The gap is asked in the units preprocessing left the
                // objective, absolutely. The trust-region word keeps the
                // rows-first column factors, which can make that unit large
                // (1e4 beside an objective of 700): the gap then stops
                // falling above it, its steps cut short as the barrier
                // parameter runs far below the mean product, until the
                // Newton matrix loses its pivots. A gap that has stopped
                // falling ends an LP's run where it holds as the objectives
                // print.
                bool gapHeld = std::fabs(*vg) * unit < eps;
                if (code == 1 && !var.issdp && g_linearObjective) {
                    const bool stalled = trustGap.stalled({std::fabs(*vg) * unit});
                    if (!gapHeld && stalled && std::max(dual, *ve) < eps) gapHeld = printedGap().held();
                }
                converged = gapHeld && std::max(dual, *ve) < eps;
                if (converged && !var.issdp) converged = accurate();
                // tepm's products stop at their floor, the tolerance on
                // their mean; with many bounds beside a small objective
                // their sum, the gap as printed, is still well above the
                // tolerance on it. On an LP it is judged as the objectives
                // print (elsewhere the dual objective is no bound).
                if (converged && !var.issdp && g_linearObjective && *method == 16) {
                    const PrintedGap g = printedGap();
                    if (level >= 2) say("RELATIVE_GAP     %20.10e     GAP_OF_TERMS %20.10e\n", g.rel, g.terms);
                    converged = g.held();
                }
                if (var.issdp) {
                    const double relgap = ipm_sdp_relative_gap(*vg, r.gnom, n, w.da("x"), w.da("rlx"), *f, unit);
                    g_sdpRelGap = std::isnan(relgap) ? -1.0 : relgap;
                    const bool held = std::max(dual, *ve) < eps && relgap < std::max(eps, ipm_sdp_gap_floor);
                    if (level >= 2) say("SDP_DUAL_RESIDUAL %20.10e\n", dual);
                    sdpTight = std::max(dual, *ve) < eps && relgap < eps;
                    sdpTightJudged = std::max({relgap, dual, *ve});
                    // The mean complementarity is held to eps in the
                    // objective's unit; where it stops falling (an interior
                    // emptied by rows that fix a variable keeps the
                    // centring from reaching it), a feasible point whose
                    // gap is within the floor of the objective is solved.
                    const bool stalled = sdpGap.stalled({relgap});
                    if (converged && level >= 2) say("SDP_RELATIVE_GAP %20.10e\n", relgap);
                    if (!converged && held && stalled && level >= 2)
                        say("SDP_RELATIVE_GAP %20.10e (the gap has stopped falling)\n", relgap);
                    // What the test weighed: the gap in the objective's
                    // unit, or the relative gap where that alone passed.
                    const double gapUnit = std::fabs(*vg) * unit;
                    const bool byGap = converged;
                    converged = held && (converged || stalled);
                    const double gapJudged =
                        converged ? (byGap ? gapUnit : relgap) : std::max(gapUnit, relgap);
                    // A measure that is no number leaves the plain figures.
                    g_sdpJudged = std::isfinite(gapJudged + dual + *ve) ? std::max({gapJudged, dual, *ve}) : -1.0;
                    sdpWithinFloor = held && std::isfinite(relgap + dual + *ve);
                    sdpFloorJudged = sdpWithinFloor ? std::max({relgap, dual, *ve}) : -1.0;
                }
            } else {
                const PrintedGap g = printedGap();
                const double relgap = g.rel, termgap = g.terms, gaptol = g.tol;
                if (level >= 2) {
                    say("PRIMAL_OBJECTIVE %20.10e\n", *f);
                    say("DUAL_OBJECTIVE   %20.10e     PMOD %20.10e\n", r.dobj, r.pmod);
                    say("RELATIVE_GAP     %20.10e     GAPTOLERANCE %20.10e\n", relgap, gaptol);
                    say("SCALED_VG        %20.10e\n",
                        static_cast<double>(nlo + nup + mlo + mup) * *vg / std::max(1.0, std::fabs(*f)));
                    say("ORIGINAL_VG      %20.10e     GAP_OF_TERMS %20.10e\n", *vg, termgap);
                }
                converged = std::max(*vl, *ve) < eps && g.held();
                if (converged) converged = accurate();
                if (!converged && std::max({*vg, *vl, *ve}) > 1e12 * std::min(dataSize, 1e280)) return stop(13);
                if (!converged && stall.stalled({relgap, *vl, *ve})) return stop(kIpmStalledStatus);
            }
            // The tests weigh the error against the objective's terms; on an
            // LP those can be far larger than its value (free columns part
            // of the way along a direction of zero cost, costs that cancel),
            // and an error small beside them is not beside the value. The
            // simplex then takes over rather than print a value that far off.
            if (converged && g_simplexFollows && g_linearObjective && !var.issdp &&
                ipm_value_error_large(ipm_objective_error(view), *f, scvr ? scvr[0] : 0.0,
                                      w.da("sfr") ? w.da("sfr")[0] : 0.0, unit, eps)) {
                if (level >= 2) say("mnc001: the value's error is large beside the value\n");
                g_drifted = true;
                return stop(13);
            }
            // Free columns far along a direction of zero cost can leave
            // every measure and the value right, with rows whose terms
            // dwarf their sides (cancelling to them): that point is no
            // answer to print. The simplex starts afresh, as after a drift.
            if (converged && g_simplexFollows && g_linearObjective && !var.issdp) {
                const double terms = ipm_row_terms_over_sides(n, w.da("x"), rowSides(), {{w.ia("il"), w.ia("jl"), w.da("al")}},
                                                              ipm_row_side_floor * dataSize);
                if (!(terms <= ipm_dwarf_factor)) {
                    if (level >= 2) say("mnc001: row terms %10.3e times their sides: the simplex follows\n", terms);
                    g_drifted = true;
                    return stop(13);
                }
            }
            // The absolute measures pass a row that is tiny beside the
            // largest, with a column a little off the bound it should be
            // on; the row then misses by its whole size. A crossover puts
            // such columns on their bounds.
            if (converged && g_simplexFollows && g_linearObjective && !var.issdp && icrsov != 1) {
                int32_t row = 0;
                if (!ipm_rows_held(n, w.da("x"), rowSides(),
                                   {{w.ia("il"), w.ia("jl"), w.da("al")}}, ipm_row_own_terms_limit, &row)) {
                    if (level >= 2) say("mnc001: row %d does not hold in its own terms: crossover follows\n", row);
                    g_wantsCrossover = true;
                }
                // The dual side likewise: a column's stationarity measured
                // by its own terms, which the run's measures do not weigh.
                if (!g_wantsCrossover) {
                    IpmColumnDuals duals;
                    duals.nlo = nlo, duals.nup = nup, duals.ixl = w.ia("ixl"), duals.ixu = w.ia("ixu");
                    duals.df = w.da("df"), duals.y = w.da("y"), duals.zl = w.da("zl"), duals.zu = w.da("zu");
                    duals.me = me, duals.mi = mi, duals.mlo = mlo, duals.mup = mup;
                    duals.isl = w.ia("isl"), duals.isu = w.ia("isu"), duals.wl = w.da("wl"), duals.wu = w.da("wu");
                    int32_t column = 0;
                    if (!ipm_columns_held(n, duals, {{w.ia("il"), w.ia("jl"), w.da("al")}}, ipm_column_own_terms_limit,
                                          &column)) {
                        if (level >= 2)
                            say("mnc001: column %d misses stationarity in its own terms: crossover follows\n",
                                column);
                        g_wantsCrossover = true;
                    }
                }
                // An exterior point may cross a bound by less than eps in
                // the run's units and still by much of its column's own
                // size (a column at a bound of 0 whose rows all sit near
                // 0), which the answer is judged in. The crossover puts
                // such columns on their bounds too.
                if (!g_wantsCrossover && ipmflg == 2 && r.xsvio > 0.0) {
                    const double crossing = ownCrossing();
                    if (crossing > eps) {
                        if (level >= 2)
                            say("mnc001: a bound is crossed by %10.3e of its column's size: crossover follows\n",
                                crossing);
                        g_wantsCrossover = true;
                    }
                }
            }
            // An exterior point that converged with columns crossed by
            // less than the tolerance prints them past their bounds (by
            // 1e-11 of values of 1e5 on grow7, beyond the output's
            // rounding): they go back onto the bounds where the rows still
            // hold. Linear rows only: their lists hold every term.
            if (converged && ipmflg == 2 && !var.issdp && g_linearObjective && !g_wantsCrossover &&
                r.xsvio > 0.0 && r.xsvio < eps && w.count("neg") == 0) {
                IpmColumnBounds cols;
                cols.nlo = nlo, cols.nup = nup, cols.ixl = w.ia("ixl"), cols.ixu = w.ia("ixu");
                cols.xl = w.da("xl"), cols.xu = w.da("xu"), cols.dgxl = w.da("dgxl"), cols.dgxu = w.da("dgxu");
                const int32_t back =
                    ipm_bring_back_crossings(n, w.da("x"), cols, w.da("dgxl"), w.da("dgxu"), rowSides(),
                                             {{w.ia("il"), w.ia("jl"), w.da("al")}}, ipm_row_own_terms_limit);
                if (back > 0) {
                    r.xsvio = 0.0;
                    if (level >= 2) say("mnc001: %d crossed columns put back on their bounds\n", back);
                }
            }
            if (converged) {
                // A minus-step report of an earlier iteration does not
                // outlive convergence.
                if (*status == 122) *status = entryStatus;
                if (!var.highr && ipmflg == 2 && r.xsvio >= eps) *status = 16;
                way = Way::Converged;
                return;
            }
            // Step 38. The penalty limit shows no infeasibility of a
            // semidefinite problem (its scaled data may need a larger weight
            // than the limit allows).
            if (var.issdp ? r.rhomax > rhotol
                          : ipm_penalty_limit_passed(
                                n, m, w.da("rho"), r.rhomax, rhotol, penaltyUnit, w.da("df"),
                                {{w.ia("il"), w.ia("jl"), w.da("al")},
                                 {w.count("neg") > 0 ? w.ia("ig") : nullptr, w.ia("jg"), w.da("ag")}}))
                return stop(var.issdp ? 37
                                      : ipm_penalty_limit_status(
                                            *f, dataSize, *ve,
                                            ipm_largest_model_cost(n, w.da("df"), w.da("scvc"),
                                                                   scvr ? scvr[0] : 0.0) >= rhotol));
            // Step 39.
            ++*itntot;
            if (*itntot > itnmax) return stop(5);
        }
    }();

    if (way == Way::Converged) {
        // Step 40.
        st.svvar();
        // Step 41: the hand-over to the crossover.
        if (icrsov == 1 || g_wantsCrossover) {
            for (int32_t k = 0; rcx && k < nlo + nup; ++k) rcx[k] += r.emu;
            for (int32_t k = 0; rcs && k < mlo + mup; ++k) rcs[k] += r.emu;
            const int sv = st.setitv();
            if (sv != 0 && icrsov != 1) {
                // No hand-over: the caller starts the simplex afresh, as
                // after a drifted point.
                if (level >= 2) say("mnc001: no hand-over to the crossover (setitv %d)\n", sv);
                g_wantsCrossover = false;
                g_drifted = true;
            } else if (sv == 5) {
                say("Obsolete return irloc(SETITV) = 5\n");
                *status = 10;
            } else if (sv == 2 || sv == 39) {
                *status = sv;
            } else if (sv != 0) {
                *status = 10;
            }
        }
    }

    // Step 43: a semidefinite run that ends for the iteration limit or in
    // its line search with a small equality residual.
    if (var.issdp && (*status == 5 || fromLineSearch) && r.renm < eps)
        *status = sdpDual() < eps ? 120 : 121;
    // The dual matrices go to the output phase in the blocks' own units
    // (the run measured block k times its factor, Z_k by the objective's
    // factor over it); the output phase divides out the objective's.
    if (var.issdp && w.pool->exists("zz") && w.pool->exists("adim") && w.pool->exists("nblk")) {
        const int32_t nblk = *w.i("nblk");
        const int32_t* adim = w.ia("adim");
        const double* zz = w.da("zz");
        SemidefiniteDuals d;
        for (int32_t k = 0; adim && zz && k < nblk; ++k) {
            const size_t at = d.values.size(), len = static_cast<size_t>(adim[k]) * static_cast<size_t>(adim[k]);
            const double fb = sdp_block_factor_of(k);
            d.order.push_back(adim[k]);
            for (size_t e = 0; e < len; ++e) d.values.push_back(zz[at + e] * fb);
        }
        if (static_cast<int32_t>(d.order.size()) == nblk) set_semidefinite_duals(std::move(d));
    }
    // Steps 42 and 44: every item the driver registered goes.
    ipm_remove_items(&r);
    if (var.issdp && st.sdp_release) st.sdp_release(code);
    // Step 46.
    *elapsed = st.clock() - t0;
}
