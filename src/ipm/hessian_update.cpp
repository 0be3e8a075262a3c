#include "ipm/hessian_update.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/sdp_blocks.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/eval_core.h"
#include "prep/finite_diff.h"
#include "prep/fncin.h"
#include "prep/model_bridge.h"
#include "prep/prep_driver.h"
#include "prep/quasi_newton.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "prep/work_views.h"
#include "sparse/dense_vector.h"

namespace {

constexpr int32_t kFailed = 10;
// Limited-memory scale: the smallest curvature s'y of a pair against
// |s||y| that gives a scale, and the largest factor of one change.
constexpr double kCurvRel = 1e-10;
constexpr double kThetaStep = 1e8;

// Limited-memory store: the next column to write (element offset from 1)
// and the flag of the one-time rescaling of modes 1 and 2.
int32_t g_next_position = 1;
bool g_first_update = false;

int level() { return get_output_level(); }

// An empty Hessian pattern with linear blocks (a linear semidefinite method
// runs) means a zero Hessian: the sweep over the model's expressions would
// give no entry to store, yet on large blocks it took most of an iteration.
bool zero_hessian(int32_t neh) {
    if (neh > 0) return false;
    DataPool* pool = DataPool::instance();
    if (!pool->exists("issdp") || !pool->exists("isnlsdp")) return false;
    return *pool->get("issdp", "hsupdt.cc", __LINE__)->intValue() == 1 &&
           *pool->get("isnlsdp", "hsupdt.cc", __LINE__)->intValue() == 0;
}

// A semidefinite quasi-Newton run on a problem whose Hessian is known to be
// zero (linear functions, affine blocks): the matrix is that zero. Damped
// updates from the pairs' vanishing differences would take it there only
// by a factor per step along each step's direction, and the part left
// stays in every Newton step's dual residual, which then falls no faster.
bool known_zero_hessian() {
    DataPool* pool = DataPool::instance();
    if (!pool->exists("issdp") || !pool->exists("isnlsdp")) return false;
    return *pool->get("issdp", "hsupdt.cc", __LINE__)->intValue() == 1 &&
           *pool->get("isnlsdp", "hsupdt.cc", __LINE__)->intValue() == 1 && model_hessian_is_zero();
}

double dot(int32_t n, const double* a, const double* b) {
    double t = 0.0;
    for (int32_t i = 0; i < n; ++i) t += a[i] * b[i];
    return t;
}

double abs_sum(int32_t n, const double* v) {
    double t = 0.0;
    for (int32_t i = 0; i < n; ++i) t += std::fabs(v[i]);
    return t;
}

bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

bool all_finite(int32_t len, const double* v) {
    for (int32_t i = 0; i < len; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

int32_t packed_size(int32_t mode, int32_t n) {
    return mode == 1 ? static_cast<int32_t>(static_cast<int64_t>(n) * (n + 1) / 2) : n;
}

void theta_message(double theta) {
    if (level() >= 2) both_units_write("(a,1pd20.10)", {ftn_text("hsupdt:modth=1 theta(scaled)  = "), ftn_real(theta)});
}

// Mode 0: the exact Hessian scattered into the pattern.
int exact_hessian(const HsupdtArgs& a, int32_t* mgx, const double* x, const double* y) {
    const EvalCore& core = eval_core;
    for (int32_t i = 1; i <= a.n; ++i) {
        const int32_t v = a.iprc[i - 1];
        if (v >= 1 && v <= a.nvar) a.xorg[v - 1] = x[i - 1] / a.scvc[i - 1] + a.sftvar[i - 1];
    }
    for (int32_t f = 1; f <= a.nfnc; ++f) {
        const int32_t r = a.ipfr[f - 1];
        a.yorg[f - 1] = r == 0 ? -1.0 : (r >= 1 && r <= a.m ? y[r - 1] * a.scvr[r] / a.scvr[0] : 0.0);
    }
    for (int32_t p = 0; p < a.neh; ++p) a.H[p] = 0.0;

    int32_t ne = 0, ier = 0;
    if (zero_hessian(a.neh)) return 0;
    if (calcprm::ifdf == 0) {
        int32_t nvarex = a.nvar, nfncex = a.nfnc;
        const int32_t isobdm = prep_scalars.isobdm;
        adjvnm(&nvarex);
        adjfnm(&a.nfnc, &isobdm, &nfncex);
        const float t0 = timer_now();
        if (a.analytic) a.analytic(&nvarex, &nfncex, a.xorg, a.yorg, &a.capacity, &ne, a.hrows, a.hcols, a.hvals, &ier);
        step_timer_add(&step_timers.thess, &step_timers.nhess, timer_now() - t0);
        if (ier != 0) {
            trace_failed_call("hsupdt", "hessnl");
            return kFailed;
        }
    } else {
        fnupdt(mgx, x, a.iw, a.dw, &ier);
        if (ier != 0) {
            trace_failed_call("hsupdt", "fnupdt");
            return kFailed;
        }
        const double h = calcprm::wc_del;
        const int32_t flag = 1;
        const double* f0 = a.dw + (core.fnl0 - 1);
        hesfin(&flag, &a.nvar, &a.nfnc, &h, a.xorg, a.yorg, f0, &calcprm::ifdf, &a.capacity, &ne, a.hrows,
               a.hcols, a.hvals, a.iw + (core.iwf - 1), &core.niwf, a.dw + (core.dwf - 1), &core.ndwf, &ier);
        if (ier != 0) {
            trace_failed_call("hsupdt", "hesfin");
            return kFailed;
        }
    }
    const double objscale = a.scvr[0];
    for (int32_t e = 0; e < ne; ++e) {
        int32_t r = a.ipfc[a.hrows[e] - 1], c = a.ipfc[a.hcols[e] - 1];
        if (r < 0 || c < 0) continue;
        if (r < c) std::swap(r, c);
        int32_t found = 0;
        if (a.neh > 0 && a.j2h)
            for (int32_t p = a.j2h[c - 1]; p < a.j2h[c]; ++p)
                if (a.j1h[p - 1] == r) {
                    found = p;
                    break;
                }
        if (found == 0) {
            if (level() >= 2)
                both_units_write("(a,i10,a,i10,a)", {ftn_text("hsupdt: Element ("), ftn_int(r), ftn_text(","),
                                                     ftn_int(c), ftn_text(") is not entried in hessian data.")});
            return kFailed;
        }
        a.H[found - 1] += a.hvals[e] * objscale / (a.scvc[c - 1] * a.scvc[r - 1]);
    }
    return 0;
}

// First call of a quasi-Newton mode: the store and H = theta0 * I.
void first_call(const HsupdtArgs& a, int32_t mode) {
    CalcSizes& cs = calc_sizes;
    g_next_position = 1;
    cs.nxodst = cs.nxnwst = 1;
    cs.mk = 0;
    cs.theta = calcprm::theta0;
    if (level() >= 2) {
        if (mode == 3) {
            both_units_write("(a)", {ftn_text("hsupdt:LIMITED MEMORY BFGS parameter:")});
            both_units_write("(a,i5)", {ftn_text("hsupdt:mkmax = "), ftn_int(calcprm::mkmax)});
        } else {
            both_units_write("(a)", {ftn_text("hsupdt:NORMAL BFGS parameter:")});
        }
        both_units_write("(a,1pd20.10)", {ftn_text("hsupdt:theta0  = "), ftn_real(calcprm::theta0)});
        both_units_write("(a,1pd20.10)", {ftn_text("hsupdt:gqalp   = "), ftn_real(calcprm::gqalp)});
        both_units_write("(a,i5)", {ftn_text("hsupdt:modth   = "), ftn_int(calcprm::modth)});
    }
    if (mode == 3) {
        const int32_t mk2 = 2 * calcprm::mkmax, kk = mk2 * mk2, sn = a.n * calcprm::mkmax;
        dvzero(&kk, a.K);
        dvzero(&mk2, a.kwork);
        dvzero(&sn, a.S);
        dvzero(&sn, a.Y);
        if (a.ipvt) a.ipvt[0] = 0;
        hessian_init(2, a.n, a.H, cs.theta);
    } else {
        hessian_init(mode, a.n, a.H, cs.theta);
    }
    g_first_update = true;
}

void dense_update(const HsupdtArgs& a, int32_t mode) {
    CalcSizes& cs = calc_sizes;
    const int32_t neh = packed_size(mode, a.n);
    const double gq = calcprm::gqalp;
    double sbs = 0.0, sr = 0.0;
    const double ssum = abs_sum(a.n, a.s), ysum = abs_sum(a.n, a.y);
    // A zero or non-finite step or difference gives no curvature: H stays.
    const bool usable = positive_finite(ssum) && std::isfinite(ysum);
    if (g_first_update && calcprm::modth == 1 && usable) {
        hessian_init(mode, a.n, a.H, cs.theta);
        bfgs_damped_update(&gq, &a.n, &neh, a.s, a.y, a.r, a.bs, a.H, &sbs, &sr);
        if (positive_finite(sbs) && positive_finite(sr)) {
            cs.theta = calcprm::theta0 * sr / sbs;
            theta_message(cs.theta);
            g_first_update = false;
        }
        hessian_init(mode, a.n, a.H, cs.theta);
    }
    // A vanishing difference is information too: no curvature along s. The
    // damping moves H towards it and keeps it positive definite; skipping
    // would leave theta0 * I for good on a linear problem, whose steps then
    // stay too short to reach the optimum.
    if (usable) bfgs_damped_update(&gq, &a.n, &neh, a.s, a.y, a.r, a.bs, a.H, &sbs, &sr);
    if (level() >= 3) cnfsec(&a.n, &neh, a.H, a.s, a.y, a.r, nullptr);
}

void limited_memory_update(const HsupdtArgs& a) {
    CalcSizes& cs = calc_sizes;
    const int32_t n = a.n, mkmax = calcprm::mkmax;
    const int32_t last_column = (mkmax - 1) * n + 1;
    auto next_column = [&](int32_t p) { return p >= last_column ? 1 : p + n; };
    const int32_t zero = 0;
    const double one = 1.0;
    const double ysum = abs_sum(n, a.y), ssum = abs_sum(n, a.s);
    // A vanishing difference (a linear problem) is stored too, damped as
    // the dense update does: left out, the matrix would stay theta * I and
    // keep the steps short for good.
    if (std::isfinite(ysum) && positive_finite(ssum)) {
        int32_t start = (cs.nxodst - 1) / n + 1;
        lbfgs_multiply(&zero, &one, &n, &cs.mk, &mkmax, &start, &cs.theta, a.K, a.ipvt, a.kwork, a.Y, a.S, a.s,
                       a.bs);
        const double sbs = dot(n, a.s, a.bs), sy = dot(n, a.s, a.y);
        if (positive_finite(sbs) && std::isfinite(sy)) {
            int32_t oldest = 1;
            if (cs.mk == 0) {
                for (int32_t i = 0; i < n; ++i) a.r[i] = a.bs[i];
            } else {
                if (cs.mk >= mkmax) oldest = next_column(g_next_position);
                lbfgs_multiply(&zero, &one, &n, &cs.mk, &mkmax, &start, &cs.theta, a.K, a.ipvt, a.kwork, a.Y, a.S,
                               a.S + (oldest - 1), a.r);
            }
            cs.nxodst = oldest;
            const int32_t w = g_next_position;
            for (int32_t i = 0; i < n; ++i) a.S[w - 1 + i] = a.s[i];
            const double gq = calcprm::gqalp;
            lbfgs_damping(&gq, &n, a.s, a.bs, a.y, a.Y + (w - 1));
            cs.nxnwst = w;
            g_next_position = next_column(w);
            cs.mk = cs.mk + 1 < mkmax ? cs.mk + 1 : mkmax;
        }
    }
    if (calcprm::modth == 1 && cs.mk > 0) {
        const double* so = a.S + (cs.nxodst - 1);
        const double* yo = a.Y + (cs.nxodst - 1);
        const double den = dot(n, so, a.r), sy = dot(n, so, yo);
        // The scale is a ratio of curvatures measured with the current
        // matrix, so it feeds on itself: a pair whose curvature is not
        // safely positive against the sizes of its vectors gives none, and
        // one update moves it by at most kThetaStep either way (on a run
        // away it swung between 1e-300 and 1e295 and overflowed).
        const double ss = std::sqrt(dot(n, so, so));
        const bool safe = sy > kCurvRel * ss * std::sqrt(dot(n, yo, yo)) &&
                          den > kCurvRel * ss * std::sqrt(dot(n, a.r, a.r));
        const double t = safe ? calcprm::theta0 * sy / den : 0.0;
        if (positive_finite(t) && t <= kThetaStep * cs.theta && t * kThetaStep >= cs.theta) {
            cs.theta = t;
            theta_message(t);
        }
    }
    int32_t start = (cs.nxodst - 1) / n + 1, ier = 0;
    lbfgs_middle_matrix(&n, &cs.mk, &mkmax, &start, &cs.theta, a.S, a.Y, a.K, a.ipvt, a.kwork, &ier);
    lbfgs_diagonal(&n, &cs.mk, &mkmax, &start, &cs.theta, a.K, a.ipvt, a.kwork, a.Y, a.S, a.H);
    for (int32_t i = 0; i < n; ++i) a.H[i] = std::fabs(a.H[i]);
    if (level() >= 3 && cs.mk > 0)
        cnfsec(&n, &n, a.H, a.S + (cs.nxnwst - 1), a.Y + (cs.nxnwst - 1), a.r, nullptr);
}

}  // namespace

int hsupdt(const HsupdtArgs& a, int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* status) {
    CalcSizes& cs = calc_sizes;
    *status = 0;
    if (*mgx == cs.mghx && *mgy == cs.mghy) return 0;
    const int32_t mode = calcprm::iquas;
    if (mode == 0) {
        *status = exact_hessian(a, mgx, x, y);
        if (*status != 0) return 0;
    } else if (mode >= 1 && mode <= 3) {
        if (*mgx < 0) return 0;
        if (cs.mgxqh == -1) {
            first_call(a, mode);
        } else {
            if (*mgx != cs.mgxqh + 1) {
                unit_write(kStdoutUnit, "(a)", {ftn_text("hsupdt: Impossible. Magic number contradict.")});
                unit_write(kStdoutUnit, "(a,2i5)", {ftn_text("(mgx,mgxqh) = "), ftn_int(*mgx), ftn_int(cs.mgxqh)});
                core_impossible_stop();
            }
            int32_t ier = 0;
            grdobj_entry(mgx, x, a.bs, a.maxint, a.maxdou, a.iw, a.dw, &ier);
            if (ier != 0) {
                trace_failed_call("hsupdt", "hessnl");
                *status = kFailed;
                return 0;
            }
            getdelaz_refresh();
            atprod_entry(mgx, x, y, a.r, a.maxint, a.maxdou, a.iw, a.dw, &ier);
            if (ier != 0) {
                trace_failed_call("hsupdt", "atprod");
                *status = kFailed;
                return 0;
            }
            for (int32_t i = 0; i < a.n; ++i) a.y[i] = (a.bs[i] - a.r[i]) - a.y[i];
            // The semidefinite coefficients moved with x: their change is
            // part of the difference.
            getdelaz(a.y);
            for (int32_t i = 0; i < a.n; ++i) a.y[i] *= cs.yhfac;
            // Pairs of a run-away iteration overflow the products: traps
            // are held over the update, and a matrix that came out
            // non-finite starts again from theta0 * I.
            fenv_t env;
            feholdexcept(&env);
            if (mode == 3) limited_memory_update(a);
            else dense_update(a, mode);
            const bool finite = std::isfinite(cs.theta) && all_finite(packed_size(mode, a.n), a.H);
            feclearexcept(FE_ALL_EXCEPT);
            fesetenv(&env);
            if (!finite) {
                if (level() >= 2)
                    both_units_write("(a)", {ftn_text("hsupdt: non-finite quasi-Newton matrix, restarted")});
                first_call(a, mode);
            }
        }
        if (mode != 3 && known_zero_hessian()) {
            const int32_t len = packed_size(mode, a.n);
            for (int32_t i = 0; i < len; ++i) a.H[i] = 0.0;
        }
    }
    cs.mghx = *mgx;
    cs.mghy = *mgy;
    return 0;
}

namespace {

// The limited-memory product as the dense-vector entries call it; the
// oldest stored pair is the one the middle matrix was last formed from.
void lmqn_multiply(int flag, double factor, int n, int mk, int mkmax, double theta, double* K, int* pivots,
                   double* work, double* Y, double* S, const double* v, double* out) {
    const int32_t acc = flag, nn = n, k = mk, mb = mkmax;
    const int32_t nxodst = calc_sizes.nxodst;
    const int32_t start = nxodst > 0 && n > 0 ? (nxodst - 1) / n + 1 : 1;
    lbfgs_multiply(&acc, &factor, &nn, &k, &mb, &start, &theta, K, pivots, work, Y, S, v, out);
}

int slices_and_update(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint,
                      int32_t* maxdou, int32_t* iw, double* dw, int32_t* status);

}  // namespace

void record_lmqn_layout() {
    LmqnLayout& l = lmqn_layout();
    l = LmqnLayout{};
    if (calcprm::iquas != 3) return;
    const PrepScalars& p = prep_scalars;
    l.n = eval_core.n;
    l.mk = calc_sizes.mk;
    l.mkmax = calcprm::mkmax;
    l.theta = calc_sizes.theta;
    l.pivotsOffset = p.iwklm - 1;
    l.kOffset = p.wklm - 1;
    l.workOffset = p.dwklm - 1;
    l.yOffset = p.whc - 1;
    l.sOffset = p.shc - 1;
    l.multiply = lmqn_multiply;
}

int hsupdt_entry(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint, int32_t* maxdou,
                 int32_t* iw, double* dw, int32_t* status) {
    *status = 0;
    if (*mgx == calc_sizes.mghx && *mgy == calc_sizes.mghy) return 0;  // current: no slices needed
    const int rc = slices_and_update(mgx, x, mgy, y, maxint, maxdou, iw, dw, status);
    record_lmqn_layout();
    return rc;
}

namespace {

int slices_and_update(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint,
                      int32_t* maxdou, int32_t* iw, double* dw, int32_t* status) {
    const PrepScalars& p = prep_scalars;
    const EvalCore& c = eval_core;
    HsupdtArgs a;
    a.nvar = p.nvar;
    a.nfnc = p.nfnc;
    a.n = c.n;
    a.m = c.m;
    a.neh = calcprm::iquas == 0 ? p.pneh : packed_size(calcprm::iquas == 3 ? 2 : calcprm::iquas, c.n);
    a.H = dw + (p.ah - 1);
    if (calcprm::iquas == 0 && (c.ipfr <= 0 || c.scvr <= 0)) {
        // No interior-point core set up (the simplex path): nothing to map.
        if (p.ah > 0)
            for (int32_t k = 0; k < a.neh; ++k) a.H[k] = 0.0;
        return 0;
    }
    a.j2h = p.nhs > 0 ? iw + (p.j2h - 1) : nullptr;
    a.j1h = iw + (p.j1h - 1);
    a.iprc = iw + (c.iprc - 1);
    a.ipfc = iw + (c.ipfc - 1);
    a.ipfr = iw + (c.ipfr - 1);
    a.scvc = dw + (c.scvc - 1);
    a.scvr = dw + (c.scvr - 1);
    a.sftvar = dw + (c.sftvar - 1);
    a.xorg = dw + (p.xorg - 1);
    a.yorg = dw + (p.yorg - 1);
    a.capacity = p.nhnmx0;
    a.hrows = iw + (p.ihrw0 - 1);
    a.hcols = iw + (p.jhcl0 - 1);
    a.hvals = dw + (p.hnl0 - 1);
    a.analytic = hessnl;
    a.s = dw + (p.sh - 1);
    a.y = dw + (p.yh - 1);
    a.bs = dw + (p.wh - 1);
    a.r = dw + (p.gsh - 1);
    a.S = dw + (p.shc - 1);
    a.Y = dw + (p.whc - 1);
    a.K = dw + (p.wklm - 1);
    a.kwork = dw + (p.dwklm - 1);
    a.ipvt = iw + (p.iwklm - 1);
    a.maxint = maxint;
    a.maxdou = maxdou;
    a.iw = iw;
    a.dw = dw;
    return hsupdt(a, mgx, x, mgy, y, status);
}

}  // namespace

int hessian_init(int32_t mode, int32_t n, double* H, double theta) {
    if (mode == 2) {
        for (int32_t i = 0; i < n; ++i) H[i] = theta;
        return 0;
    }
    int64_t p = 0;
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t i = j; i <= n; ++i) H[p++] = i == j ? theta : 0.0;
    return 0;
}

int dvzero(const int32_t* n, double* v) {
    for (int32_t i = 0; i < *n; ++i) v[i] = 0.0;
    return 0;
}

int32_t hsupdt_next_position() { return g_next_position; }
