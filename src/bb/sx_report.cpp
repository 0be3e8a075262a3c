// End of a solve: the solution into the work store in the interior-point
// layout, and the optional residual, timing and transformation reports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bb/global_engine.h"
#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "prep/eval_entries.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_state.h"
#include "prep/eval_core.h"
#include "prep/work_views.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_record.h"

namespace {

const char* const kSrc = "sx_transfer";

double* work_doubles(DataPool* pool, const char* name) {
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}

int* work_ints(DataPool* pool, const char* name) {
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->intArray() : nullptr;
}

int work_int(DataPool* pool, const char* name) {
    return pool->exists(name) ? *pool->get(name, kSrc, __LINE__)->intValue() : 0;
}

[[noreturn]] void assert_failed(const char* text, int v) {
    std::printf(" %s%12d\n", text, v);
    std::fflush(stdout);
    std::exit(1);
}

void print_kind(const char* name, double t, int count, const char* end) {
    std::printf("%s = %e/%d = %e%s", name, t, count, count ? t / count : 0.0, end);
}

}  // namespace

// On the run clock, as the timers' start readings.
void add_elapsed(double t0, double* acc) {
    const double d = static_cast<double>(cpu_seconds()) - t0;
    if (d > 0.0) *acc += d;
}

void report_transform_statistics() {
    const SxTransformStats& s = sxTransformStats;
    const int total = s.dense + s.sparse;
    if (total == 0) return;
    std::printf("\n");
    const double tt = s.denseTime + s.sparseTime;
    if (s.dense > 0 && s.sparse > 0) {
        // The cheaper kind first, dense on a tie; percentages 0 without time.
        auto line = [&](const char* name, double t, int c) {
            print_kind(name, t, c, "");
            std::printf(" : %.2lf(%.2lf)\n", tt > 0.0 ? 100.0 * t / tt : 0.0, 100.0 * c / total);
        };
        if (s.denseTime <= s.sparseTime) {
            line("ui.d", s.denseTime, s.dense);
            line("ui.s", s.sparseTime, s.sparse);
        } else {
            line("ui.s", s.sparseTime, s.sparse);
            line("ui.d", s.denseTime, s.dense);
        }
    } else if (s.dense > 0) {
        print_kind("ui.d", s.denseTime, s.dense, "\n");
    } else {
        print_kind("ui.s", s.sparseTime, s.sparse, "\n");
    }
    print_kind("ave.", tt, total, "\n");
}

void sx_transfer(int iterations, int nodeIterations, int nodes, const int* statuses, const double* values,
                 const double* y) {
    calc_sizes.nsxpv = iterations;
    calc_sizes.nsxpvm = nodeIterations;
    calc_sizes.nsxpp = nodes;
    int n = 0, nl = 0, nu = 0, nlu = 0, nf = 0, m = 0, me = 0, mi = 0, ml = 0, mu = 0, mlu = 0;
    work_sizes(&n, &nl, &nu, &nlu, &nf, &m, &me, &mi, &ml, &mu, &mlu);
    DataPool* pool = DataPool::instance();
    double* x = work_doubles(pool, "x");
    double* s = work_doubles(pool, "s");
    double* yOut = work_doubles(pool, "y");
    double* zl = work_doubles(pool, "zl");
    double* zu = work_doubles(pool, "zu");
    double* wl = work_doubles(pool, "wl");
    double* wu = work_doubles(pool, "wu");
    if (zl) zero_doubles(nl + nlu, zl);
    if (zu) zero_doubles(nu + nlu, zu);
    if (wl) zero_doubles(ml + mlu, wl);
    if (wu) zero_doubles(mu + mlu, wu);
    if (yOut)
        for (int i = 0; i < m; ++i) yOut[i] = y[i];
    if (x)
        for (int j = 0; j < n; ++j) x[j] = values[j];
    if (s)
        for (int i = 0; i < mi; ++i) s[i] = values[n + i];

    // Reduced costs d = g - A'y at the new point.
    int32_t* iw = work_ints(pool, "iw");
    double* dw = work_doubles(pool, "dw");
    int32_t maxint = work_int(pool, "maxint"), maxdou = work_int(pool, "maxdou");
    int32_t stamp = 0, ier = 0;
    reset_mgfnx();
    eval_core.mggx = -1;
    std::vector<double> xs(values, values + n), g(static_cast<size_t>(n)), aty(static_cast<size_t>(n));
    std::vector<double> yy(y, y + m);
    grdobj_entry(&stamp, xs.data(), g.data(), &maxint, &maxdou, iw, dw, &ier);
    atprod_entry(&stamp, xs.data(), yy.data(), aty.data(), &maxint, &maxdou, iw, dw, &ier);

    for (int j = 1; j <= n; ++j) {
        const int st = statuses[j - 1];
        if (st != 1 && st != -1) continue;
        int il = 0, iu = 0;
        if (j <= nl) {
            il = j;
        } else if (j <= nl + nu) {
            iu = j - nl;
        } else if (j <= nl + nu + nlu) {
            iu = j - nl;
            il = j - nu;
        }
        const double d = g[j - 1] - aty[j - 1];
        if (st == 1) {
            if (iu == 0) assert_failed("assert failed iu(z) = ", iu);
            if (zu) zu[iu - 1] = -d;
        } else {
            if (il == 0) assert_failed("assert failed il(z) = ", il);
            if (zl) zl[il - 1] = d;
        }
    }
    for (int i = 1; i <= mi; ++i) {
        int il = 0, iu = 0;
        if (i <= ml) {
            il = i;
        } else if (i <= ml + mu) {
            iu = i - ml;
        } else if (i <= ml + mu + mlu) {
            iu = i - ml;
            il = i - mu;
        } else {
            std::printf(" assert failed i = %12d ml = %12d mu = %12d mlu = %12d\n", i, ml, mu, mlu);
            std::fflush(stdout);
            std::exit(1);
        }
        const int st = statuses[n + i - 1];
        const double yi = y[me + i - 1];
        if (st == 1) {
            if (iu == 0) assert_failed("assert failed iu(w) = ", iu);
            if (wu) wu[iu - 1] = -yi;
        } else if (st == -1) {
            if (il == 0) assert_failed("assert failed il(w) = ", il);
            if (wl) wl[il - 1] = yi;
        }
    }

    // Function values of the handed-back point.
    std::vector<double> gi(static_cast<size_t>(m > 0 ? m : 1));
    double f = 0.0;
    calfun_entry(&stamp, xs.data(), gi.data(), &f, &maxint, &maxdou, iw, dw, &ier);
    calc_sizes.f = f;

    // What the range analysis keeps of this point.
    range_keep(f, n, values, mi, values + n, nl + nlu, zl, nu + nlu, zu, ml + mlu, wl, mu + mlu, wu, m, y);
}

void SxAD::snapBasicToBounds(SxVec<double>& values) const {
    // Round-off in B^-1 b grows with the size of the basic values: a basic
    // value that close to one of its bounds is on it. A degenerate vertex
    // otherwise hands out a column a few ulps past its bound, and a large
    // cost on that column (a penalty) turns the ulps into an objective that
    // is off by whole units.
    double size = 1.0;
    for (int k = 0; k < nBasic_; ++k) size = std::fmax(size, std::fabs(value_.data[k]));
    const double tol = std::fmin(prm_->tolx, 1e-9 * size);
    std::vector<std::pair<int, double>> snaps;  // (column, its bound)
    for (int k = 0; k < nBasic_; ++k) {
        const int j = head_.data[k];
        if (j < 0 || j >= values.count || j >= boundType_.count) continue;
        const int type = boundType_.data[j];
        const double v = values.data[j];
        if (bound_class.hasLower[type] && std::fabs(v - lower_.data[j]) <= tol * std::fmax(1.0, std::fabs(lower_.data[j])))
            snaps.emplace_back(j, lower_.data[j]);
        else if (bound_class.hasUpper[type] &&
                 std::fabs(v - upper_.data[j]) <= tol * std::fmax(1.0, std::fabs(upper_.data[j])))
            snaps.emplace_back(j, upper_.data[j]);
    }
    if (snaps.empty()) return;
    // A snap moves the rows of its column: kept only where no such row then
    // lies further outside its sides than before and than 1e-9 of its own
    // terms. A value small beside the basic values can carry a row by a
    // large coefficient (x - M z <= 0 at z = x / M): on its bound it would
    // break the row by x. A row's sides are its slack's (or artificial's)
    // bounds: the row holds where the slack the point implies lies in them.
    const SxColMatrix<double>& A = *A_;
    const int nc = std::min(values.count, A.nCols()), rows = std::max(A.rows, 0);
    auto structural = [&](int j) { return j < colKind_.count && colKind_.data[j] == 0; };
    std::vector<int> slack(static_cast<size_t>(rows), -1);
    std::vector<double> slackCoef(slack.size(), 0.0);
    for (int j = 0; j < nc; ++j)
        if (!structural(j) && A.count.data[j] == 1 && A.colRows(j)[0] >= 0 && A.colRows(j)[0] < rows) {
            slack[static_cast<size_t>(A.colRows(j)[0])] = j;
            slackCoef[static_cast<size_t>(A.colRows(j)[0])] = A.colValues(j)[0];
        }
    // Per row: how far outside its sides the structural activity lies, and
    // the size of its terms.
    auto outside = [&](std::vector<double>& by, std::vector<double>& terms) {
        std::vector<double> act(static_cast<size_t>(rows), 0.0);
        by.assign(act.size(), 0.0);
        terms.assign(act.size(), 0.0);
        for (int j = 0; j < nc; ++j) {
            if (!structural(j) || values.data[j] == 0.0) continue;
            const int* r = A.colRows(j);
            const double* a = A.colValues(j);
            for (int t = 0; t < A.count.data[j]; ++t)
                if (r[t] >= 0 && r[t] < rows) {
                    act[static_cast<size_t>(r[t])] += a[t] * values.data[j];
                    terms[static_cast<size_t>(r[t])] += std::fabs(a[t] * values.data[j]);
                }
        }
        for (int i = 0; i < rows; ++i) {
            const int k = slack[static_cast<size_t>(i)];
            if (k < 0 || k >= boundType_.count) continue;
            const double c = i < rowConst_.count ? rowConst_.data[i] : 0.0, a = slackCoef[static_cast<size_t>(i)];
            by[static_cast<size_t>(i)] = std::fabs(a) * bound_violation(boundType_.data[k], lower_.data[k], upper_.data[k],
                                                                        (c - act[static_cast<size_t>(i)]) / a, 0.0);
        }
    };
    std::vector<double> before, after, terms;
    outside(before, terms);
    std::vector<double> kept(static_cast<size_t>(values.count));
    for (const auto& [j, bound] : snaps) kept[static_cast<size_t>(j)] = std::exchange(values.data[j], bound);
    outside(after, terms);
    for (const auto& [j, bound] : snaps) {
        if (!structural(j) || j >= nc) continue;
        const int* r = A.colRows(j);
        bool breaks = false;
        for (int t = 0; t < A.count.data[j] && !breaks; ++t) {
            const size_t i = static_cast<size_t>(r[t]);
            breaks = r[t] >= 0 && r[t] < rows && after[i] > std::max(before[i], 1e-9 * terms[i]);
        }
        if (breaks) values.data[j] = kept[static_cast<size_t>(j)];
    }
}

void SxAD::handBack(int fromIncumbent, int iterations, int nodeIterations) {
    const int nc = nColsLoaded_, nr = nRowsLoaded_;
    SxVec<int> codes;
    codes.zeros(nc);
    std::vector<double> y(static_cast<size_t>(nr), 0.0);
    SxVec<double> values;
    if (!fromIncumbent) {
        if (status_ == kSxUnbounded && prm_->xexpMode_) {
            // The last basis point moved along the ray.
            solution(x_);
            updateSolution(prm_->xexpCoef_);
            values.assign(x_);
        } else {
            solution(values);
            // A range run compares the raw vertices of its solves.
            if (!solve_run_state().rangeRun) snapBasicToBounds(values);
        }
        if (dual_.count > 0 && nr > 0) getDuals(y.data());
        statusCodes(codes, givenType_.data, givenLower_.data, givenUpper_.data, prm_->tolx);
    } else {
        // The incumbent whole: the global optimiser's holds the problem's
        // variables, whatever the last node LP loaded (at times nothing).
        const SxVec<double>& inc = mipLink_->incumbentPoint_;
        values.zeros(nc > inc.count ? nc : inc.count);
        for (int j = 0; j < inc.count; ++j) values.data[j] = inc.data[j];
    }
    // The hand-over reads n + mi values, n + mi codes (columns, then the
    // inequality rows) and m multipliers of the work store's problem, which
    // can be larger than what was loaded.
    int n = 0, nl = 0, nu = 0, nlu = 0, nf = 0, m = 0, me = 0, mi = 0, ml = 0, mu = 0, mlu = 0;
    work_sizes(&n, &nl, &nu, &nlu, &nf, &m, &me, &mi, &ml, &mu, &mlu);
    if (codes.count < n + mi) {
        SxVec<int> wider;
        wider.zeros(n + mi);
        for (int j = 0; j < codes.count; ++j) wider.data[j] = codes.data[j];
        codes.assign(wider);
    }
    if (values.count < n + mi) {
        SxVec<double> wider;
        wider.zeros(n + mi);
        for (int j = 0; j < values.count; ++j) wider.data[j] = values.data[j];
        values.assign(wider);
    }
    if (static_cast<int>(y.size()) < m) y.resize(static_cast<size_t>(m), 0.0);
    sx_transfer(iterations, nodeIterations, mipLink_ ? mipLink_->nodeCounter_ : 0, codes.data,
                values.data, y.data());
}

void SxAD::report(int iterations, int nodeIterations) {
    if (bb_engine_flag() == 1) {
        // The global optimiser's answer is its incumbent; the simplex
        // object itself solved nothing.
        if (mipLink_ && mipLink_->incumbentCount_ > 0) handBack(1, iterations, nodeIterations);
    } else if (hasSolution()) {
        handBack(mipLink_ && mipLink_->incumbentCount_ > 0 ? 1 : 0, iterations, nodeIterations);
        if (prm_->axmbMode_) {
            rowResiduals();
            double big = 0.0;
            for (int i = 0; i < residual_.count; ++i) big = std::fmax(big, std::fabs(residual_.data[i]));
            std::printf("daxmb.normi = %e\n", big);
        }
    }
    if (prm_->statMode_) {
        std::printf("time.sort = %e(%d)\n", sortTime_, sortCalls_);
        std::printf("time.pres = %e(%d)\n", presolveTime_, presolveCalls_);
        std::printf("time.prez = %e(%d)\n", postsolveTime_, postsolveCalls_);
    }
    if (prm_->printUi_) report_transform_statistics();
    global_report_if_any(mipLink_);
}
