/*
 * Computes the pieces of an interior point step: how far a direction may go before it meets a
 * bound, merit functions with their slopes and curvatures, Hessian products, corrector targets and
 * plain vector loops. Bounds come in four groups, lower and upper on x, then lower and upper on s,
 * and one running counter lines them up with the per-bound arrays. Index lists hold 1-based
 * positions, hence the − 1 at their use. Several routines switch formulas on ie_on. Most work only
 * on their arguments, but calgdx reads the data pool and reset_mggx writes to it.
 */
#include "ipm/step_kernels.h"

#include <algorithm>
#include <cmath>

#include "io/result_file.h"
#include "ipm/hessian_update.h"
#include "ipm/ipm_kernels.h"
#include "kelvo/data_pool.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "sparse/dense_vector.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
// Floor for a gap, or for a gap times its multiplier, before a logarithm or division. A zero or
// negative value then gives a large finite result: log(1e-50) is about −115.
constexpr double kGapFloor = 1e-50;

bool ie_on() { return ie_status_on() != 0; }

// Calls fn(gap, multiplier, direction component, per-bound entry, sign)
// for every bound in the order lower x, upper x, lower s, upper s; sign +1
// for lower bounds (the gap grows with the direction), -1 for upper.
template <class Fn>
void each_bound(const IpmBoundView& b, const double* dx, const double* ds, Fn fn) {
    // The entry number is 0-based and runs on through all four loops: with nlo = 2 and nup = 1 the
    // first lower bound on s is entry 3. A null multiplier or direction array reads as zeros.
    int64_t e = 0;
    for (int32_t i = 0; i < b.nlo; ++i) fn(b.dgxl[i], b.zl ? b.zl[i] : 0.0, dx ? dx[b.ixl[i] - 1] : 0.0, e++, 1.0);
    for (int32_t i = 0; i < b.nup; ++i) fn(b.dgxu[i], b.zu ? b.zu[i] : 0.0, dx ? dx[b.ixu[i] - 1] : 0.0, e++, -1.0);
    for (int32_t i = 0; i < b.mlo; ++i) fn(b.dgsl[i], b.wl ? b.wl[i] : 0.0, ds ? ds[b.isl[i] - 1] : 0.0, e++, 1.0);
    for (int32_t i = 0; i < b.mup; ++i) fn(b.dgsu[i], b.wu ? b.wu[i] : 0.0, ds ? ds[b.isu[i] - 1] : 0.0, e++, -1.0);
}

// The same with the gaps formed from the point and the bound values.
template <class Fn>
void each_bound_at(const IpmBoundView& b, const double* x, const double* s, const double* xl, const double* xu,
                   const double* gl, const double* gu, Fn fn) {
    // Here fn gets the 1-based position and a flag (0 for x, 1 for s) in place of the direction
    // component, so the caller looks up what it needs. A gap is negative where the point lies
    // outside its bound, which is why callers apply a floor.
    int64_t e = 0;
    // The primal merit passes no multipliers.
    for (int32_t i = 0; i < b.nlo; ++i) fn(x[b.ixl[i] - 1] - xl[i], b.zl ? b.zl[i] : 0.0, b.ixl[i], e++, 1.0, 0);
    for (int32_t i = 0; i < b.nup; ++i) fn(xu[i] - x[b.ixu[i] - 1], b.zu ? b.zu[i] : 0.0, b.ixu[i], e++, -1.0, 0);
    for (int32_t i = 0; i < b.mlo; ++i) fn(s[b.isl[i] - 1] - gl[i], b.wl ? b.wl[i] : 0.0, b.isl[i], e++, 1.0, 1);
    for (int32_t i = 0; i < b.mup; ++i) fn(gu[i] - s[b.isu[i] - 1], b.wu ? b.wu[i] : 0.0, b.isu[i], e++, -1.0, 1);
}

double smooth(double t, double g) { return ieWeight(&t, &g); }

// num / den for den > 0, held at kNoLimit where the quotient would
// overflow: a direction component next to zero does not limit the step.
constexpr double kNoLimit = 1e300;
// Requires den > 0 and keeps the sign of num. With num = 1 and den = 1e-310 the quotient would
// overflow, so the answer is 1e300; a zero num still gives 0.
double safe_ratio(double num, double den) {
    // den >= 1 cannot overflow the quotient; below 1 the product cannot.
    return den >= 1.0 || std::fabs(num) < den * kNoLimit ? num / den : std::copysign(kNoLimit, num);
}

}  // namespace

// True when a lies between 0 and b inclusive, on the same side of zero. So 0.5 is within 1 and
// −0.5 within −1, but 0.5 is not within −1. This lets one test serve forward and backward steps.
bool step_within(double a, double b) {
    if (a * b < 0.0) return false;
    if (a == 0.0 && b < 0.0) return false;
    return a >= 0.0 ? a <= b : a >= b;
}

// Takes the smallest ratio of gap to approach speed: a gap of 2 with component −4 at a lower bound
// gives 0.5. The result is not capped at 1, since a gap of 6 with component −2 gives 3. When
// nothing limits the step, or ie is on, the step is 1 and the status 10.
int max_step_bounds(const int32_t* nlo, const int32_t* nup, const int32_t* ilo, const int32_t* iup,
                    const double* glo, const double* gup, const double* d, double* step, int32_t* status) {
    double best = 0.0;
    bool found = false;
    if (!ie_on()) {
        for (int32_t i = 0; i < *nlo; ++i) {
            const double dj = d[ilo[i] - 1];
            if (dj < 0.0) {
                const double r = safe_ratio(glo[i], -dj);
                if (!found || r < best) best = r, found = true;
            }
        }
        for (int32_t i = 0; i < *nup; ++i) {
            const double dj = d[iup[i] - 1];
            if (dj > 0.0) {
                const double r = safe_ratio(gup[i], dj);
                if (!found || r < best) best = r, found = true;
            }
        }
    }
    *step = found ? best : 1.0;
    *status = found ? 0 : 10;
    return 0;
}

int max_step_xs(const int32_t* nlo, const int32_t* nup, const int32_t* mlo, const int32_t* mup, const int32_t* ixl,
                const int32_t* ixu, const int32_t* isl, const int32_t* isu, const double* dgxl, const double* dgxu,
                const double* dgsl, const double* dgsu, const double* delx, const double* dels, double* alphx,
                int32_t* statx, double* alphs, int32_t* stats) {
    // The two calls are independent: x may be limited while s reports status 10, or the reverse.
    max_step_bounds(nlo, nup, ixl, ixu, dgxl, dgxu, delx, alphx, statx);
    max_step_bounds(mlo, mup, isl, isu, dgsl, dgsu, dels, alphs, stats);
    return 0;
}

// Finds both ends of the feasible step interval in one sweep. A bound the direction approaches
// limits the forward step, one it leaves limits the backward step, which is negative. With
// component −4, a lower gap of 2 gives 0.5 forward and an upper gap of 3 gives −0.75 backward. The
// limiting bound is reported as +j for a lower and −j for an upper bound, 0 for none; on a tie the
// first one found stays.
int step_ratio_test(const int32_t* nlo, const int32_t* nup, const int32_t* ilo, const int32_t* iup,
                    const double* glo, const double* gup, const double* d, double* forward, double* backward,
                    int32_t* fstat, int32_t* bstat, int32_t* fbound, int32_t* bbound) {
    bool hasF = false, hasB = false;
    double f = 1.0, bk = -1.0;
    int32_t fi = 0, bi = 0;
    auto take = [&](double r, int32_t idx, bool fwd) {
        if (fwd) {
            if (!hasF || r < f) f = r, fi = idx, hasF = true;
        } else {
            if (!hasB || r > bk) bk = r, bi = idx, hasB = true;
        }
    };
    if (!ie_on()) {
        for (int32_t i = 0; i < *nlo; ++i) {
            const int32_t j = ilo[i];
            const double dj = d[j - 1];
            if (dj != 0.0) take(dj < 0.0 ? safe_ratio(glo[i], -dj) : -safe_ratio(glo[i], dj), j, dj < 0.0);
        }
        for (int32_t i = 0; i < *nup; ++i) {
            const int32_t j = iup[i];
            const double dj = d[j - 1];
            if (dj != 0.0) take(dj > 0.0 ? safe_ratio(gup[i], dj) : -safe_ratio(gup[i], -dj), -j, dj > 0.0);
        }
    }
    *forward = hasF ? f : 1.0;
    *backward = hasB ? bk : -1.0;
    *fbound = hasF ? fi : 0;
    *bbound = hasB ? bi : 0;
    *fstat = hasF ? 0 : 10;
    *bstat = hasB ? 0 : 10;
    return 0;
}

int max_step_capped(const int32_t* nlo, const int32_t* nup, const double* v, const int32_t* ilo,
                    const int32_t* iup, const double* lo, const double* hi, const double* d, const double* factor,
                    const double* start, double* step) {
    // Lower and upper bounds shorten separate candidates, and the one nearer zero wins at the end.
    // The sign of start selects the direction of travel.
    double cl = *start, cu = *start;
    for (int32_t i = 0; i < *nlo; ++i) {
        const int32_t j = ilo[i];
        if (std::fabs(d[j - 1]) <= 1e-40) continue;
        const double t = (lo[i] - v[j - 1]) / d[j - 1];
        // The ratio is compared with the already shortened step. With start 1 and factor 0.9, a
        // ratio of 0.8 gives 0.72; a later bound at 0.75 changes nothing, because 0.72 already
        // stops short of it.
        if (step_within(t, cl)) cl = *factor * t;
    }
    for (int32_t i = 0; i < *nup; ++i) {
        const int32_t j = iup[i];
        if (std::fabs(d[j - 1]) <= 1e-40) continue;
        const double t = (hi[i] - v[j - 1]) / d[j - 1];
        if (step_within(t, cu)) cu = *factor * t;
    }
    *step = *start >= 0.0 ? std::min(cl, cu) : std::max(cl, cu);
    return 0;
}

// The factor is applied once at the end, also when no multiplier limits the step: start 1 and
// factor 0.99 then give 0.99. Only falling multipliers are looked at.
int max_step_dual(const int32_t* count, const double* z, const double* dz, const double* factor,
                  const double* start, double* step) {
    double c = *start;
    for (int32_t i = 0; i < *count; ++i) {
        if (!(dz[i] < 0.0)) continue;
        const double t = safe_ratio(z[i], -dz[i]);
        if (step_within(t, c)) c = t;
    }
    *step = c * *factor;
    return 0;
}

// Largest step that keeps v + step·d nonnegative for v >= 0. It may exceed 1; with no falling
// component it is 1 with status 10.
int max_step_vector(const int32_t* count, const double* v, const double* d, double* step, int32_t* status) {
    bool found = false;
    double best = 1.0;
    for (int32_t i = 0; i < *count; ++i) {
        if (!(d[i] < 0.0)) continue;
        const double r = safe_ratio(v[i], -d[i]);
        if (!found || r < best) best = r, found = true;
    }
    *step = best;
    *status = found ? 0 : 10;
    return 0;
}

// Replaces all six steps by their minimum, held at 1 from above, so the parts of the iterate move
// by the same length. Steps such as 3, 0.8 and 0.5 all become 0.5.
int common_step(double* a1, double* a2, double* a3, double* a4, double* a5, double* a6) {
    double c = 1.0;
    for (double* a : {a1, a2, a3, a4, a5, a6})
        if (*a < c) c = *a;
    for (double* a : {a1, a2, a3, a4, a5, a6}) *a = c;
    return 0;
}

int mult_step_box(const double* threshold, const int32_t* count, const double* z, double* dz, const double* lo,
                  const double* hi, double* step, int32_t* flag) {
    *flag = 0;
    double c = 1.0;
    const bool ie = ie_on();
    for (int32_t i = 0; i < *count; ++i) {
        double l = lo[i], h = hi[i];
        // With ie on, a multiplier at or below the threshold has its direction cut to land exactly
        // on the lower limit, so it does not hold back the whole step. For z = 1e-9, limit 0 and
        // dz = −1, dz becomes −1e-9 and the ratio 1.
        if (ie && *threshold > 0.0 && z[i] <= *threshold && z[i] + dz[i] < l) dz[i] = l - z[i];
        // A multiplier already below its box is not pulled back: the limit is relaxed to its
        // present value and flag 5 raised. If the direction leads further out, the component is
        // zeroed and flag 10 set; without that the ratio would be 0 and stop every other component
        // as well.
        if (z[i] < l) {
            *flag = std::max(*flag, 5);
            l = z[i];
            if (dz[i] < 0.0) {
                *flag = 10;
                dz[i] = 0.0;
                continue;
            }
        }
        if (z[i] > h) {
            *flag = std::max(*flag, 5);
            h = z[i];
            if (dz[i] > 0.0) {
                *flag = 10;
                dz[i] = 0.0;
                continue;
            }
        }
        // Only the limit being approached counts: z = 1, h = 3 and dz = 4 give 0.5. Since c starts
        // at 1, the step never exceeds 1.
        if (dz[i] > 0.0) c = std::min(c, (h - z[i]) / dz[i]);
        else if (dz[i] < 0.0) c = std::min(c, (l - z[i]) / dz[i]);
    }
    *step = c;
    return 0;
}

int mult_step_nonneg(const double* threshold, const int32_t* count, const double* z, double* dz, const double* cap,
                     double* step, int32_t* flag) {
    bool found = false;
    double best = 1.0;
    const bool ie = ie_on();
    for (int32_t i = 0; i < *count; ++i) {
        const double d = dz[i];
        if (d == 0.0) continue;
        double r;
        if (ie) {
            if (z[i] <= *threshold && z[i] + d < 0.0) dz[i] = -z[i];
            r = d < 0.0 ? z[i] / -d : (cap[i] - z[i]) / d;
        } else {
            // With ie off only falling components limit the step, and cap is not read.
            if (!(d < 0.0)) continue;
            r = z[i] / -d;
        }
        if (!found || r < best) best = r, found = true;
    }
    *step = best;
    *flag = found ? 0 : 10;
    return 0;
}

// The slope of the barrier and penalty merit along the direction, in two parts. d1 holds the
// objective and barrier terms; d2 is the fall of the penalty, −Σ rho·|re|, so it is not positive
// for nonnegative weights.
int merit_dir_derivative(const IpmBoundView& b, const double* delx, const double* dels, const double* df,
                         const double* re, const double* rho, double* d1, double* d2, double* d) {
    double t1 = vec_dot(&b.n, df, delx);
    const bool ie = ie_on();
    // The sign turns a change of the variable into a change of the gap. With ie off, a lower gap
    // of 0.5, component 1 and scaled barrier parameter 0.1 contribute −0.2.
    each_bound(b, delx, dels, [&](double g, double, double dj, int64_t e, double sign) {
        const double t = b.emu * b.scmu[e];
        if (!ie) t1 -= sign * (dj / std::max(g, kGapFloor)) * t;
        else t1 -= sign * 0.5 * smooth(t, g) * b.erh[e] * dj;
    });
    double t2 = 0.0;
    for (int32_t i = 0; i < b.m; ++i) t2 -= rho[i] * std::fabs(re[i]);
    *d1 = t1;
    *d2 = t2;
    *d = t1 + t2;
    return 0;
}

// The quadratic form of the direction: delx·hd, left out when hd is null, plus a term for each
// bound. The bound sign is ignored because the component enters squared. With ie off, z = 2, gap
// 0.5 and component 0.1 add 0.04.
int merit_curvature(const IpmBoundView& b, const double* delx, const double* dels, const double* hd, double* c) {
    double cv = hd ? vec_dot(&b.n, delx, hd) : 0.0;
    const bool ie = ie_on();
    each_bound(b, delx, dels, [&](double g, double z, double dj, int64_t e, double) {
        if (!ie) {
            cv += (z / std::max(g, kGapFloor)) * dj * dj;
        } else {
            const double t = b.emu * b.scmu[e];
            const double r = std::sqrt(t * t + g * g);
            cv += ((z * g / r + smooth(t, g) * 0.5 * b.erh[e]) / r) * dj * dj;
        }
    });
    *c = cv;
    return 0;
}

// Needs no direction argument: it assumes a step that drives each product p = gap·z towards mu at
// the rate mu − p. The slope of p − mu·log p is then −(mu − p)²/p, zero at p = mu and negative
// elsewhere; mu = 1 and p = 0.5 give −0.5.
int pd_barrier_slope(const IpmBoundView& b, const double* x, const double* s, const double* xl, const double* xu,
                     const double* gl, const double* gu, double* p1) {
    double sum = 0.0;
    const double mu = b.emu;
    each_bound_at(b, x, s, xl, xu, gl, gu, [&](double g, double z, int32_t, int64_t, double, int) {
        const double p = std::max(g * z, kGapFloor);
        sum -= (mu - p) * (mu - p) / p;
    });
    *p1 = sum;
    return 0;
}

// Second derivative of g·z − mu·(log g + log z) along (dg, dz), with both divisors floored at
// 1e-20. For g = 1, z = 2, dg = 1, dz = 2 and mu = 1 it is 4 + 2 = 6.
double pd_barrier_curvature_term(double g, double z, double dg, double dz, double mu) {
    const double a = dg / std::max(g, 1e-20), c = dz / std::max(z, 1e-20);
    return 2.0 * dg * dz + mu * (a * a + c * c);
}

int pd_barrier_curvature(const IpmBoundView& b, const double* x, const double* s, const double* xl,
                         const double* xu, const double* gl, const double* gu, const double* delx,
                         const double* dels, const double* dzl, const double* dzu, const double* dwl,
                         const double* dwu, double* p2) {
    double sum = 0.0;
    int32_t k[4] = {0, 0, 0, 0};
    each_bound_at(b, x, s, xl, xu, gl, gu, [&](double g, double z, int32_t j, int64_t e, double sign, int isS) {
        // The multiplier directions lie in four separate arrays, so the running entry number is
        // turned into a group, and k counts the position inside it. With nlo = 2 and nup = 1,
        // entry 2 is the first element of dzu.
        const int group = static_cast<int>(e < b.nlo ? 0 : e < b.nlo + b.nup ? 1 : e < b.nlo + b.nup + b.mlo ? 2 : 3);
        const double* dzs[4] = {dzl, dzu, dwl, dwu};
        const double dz = dzs[group][k[group]++];
        const double dg = sign * (isS ? dels[j - 1] : delx[j - 1]);
        sum += pd_barrier_curvature_term(g, z, dg, dz, b.emu);
    });
    *p2 = sum;
    return 0;
}

int barrier_penalty_merit(const IpmBoundView& b, const int32_t* me, const double* x, const double* s,
                          const double* xl, const double* xu, const double* ge, const double* gl, const double* gu,
                          const double* g, const double* rho, const double* f, double* pf) {
    double v = *f;
    const bool ie = ie_on();
    const double mu = b.emu;
    // The barrier covers the bounds on x and on s. With ie off the floor keeps the logarithm
    // finite at a point on or outside a bound, which then costs a large but finite amount.
    each_bound_at(b, x, s, xl, xu, gl, gu, [&](double gap, double, int32_t, int64_t e, double, int) {
        const double t = b.scmu[e] * mu;
        if (!ie) {
            v -= t * std::log(std::max(gap, kGapFloor));
        } else {
            const double q = std::sqrt(gap * gap + t * t);
            v += 0.5 * b.erh[e] * smooth(t, gap) * q;
        }
    });
    // Kept before the penalty is added, so that the report can show the two parts separately.
    const double pfemu = v;
    for (int32_t i = 0; i < *me; ++i) v += rho[i] * std::fabs(g[i] - ge[i]);
    // Inequality rows follow the me equality rows in g and rho. They are compared with s, not with
    // their limits, because the limits on s are already in the barrier.
    for (int32_t i = 0; i < b.mi; ++i) v += rho[*me + i] * std::fabs(g[*me + i] - s[i]);
    *pf = v;
    if (get_output_level() >= 3) {
        double rhomax = 0.0;
        for (int32_t i = 0; i < b.m; ++i) rhomax = std::max(rhomax, rho[i]);
        unit_write(kReportUnit, "(a,1p,d17.10,2x,a,1p,d17.10)",
                   {ftn_text("emu  : "), ftn_real(mu), ftn_text("rhomax: "), ftn_real(rhomax)});
        unit_write(kReportUnit, "(a,1p,d17.10,2x,a,1p,d17.10,2x,a,1p,d17.10)",
                   {ftn_text("pfemu: "), ftn_real(pfemu), ftn_text("pfrho : "), ftn_real(v - pfemu),
                    ftn_text("pf :"), ftn_real(v)});
    }
    return 0;
}

// Sums p − mu·log p over the products of gap and multiplier. Each term is smallest at p = mu, so
// the value rises when a product strays to either side.
int pd_barrier_value(const IpmBoundView& b, const double* x, const double* s, const double* xl, const double* xu,
                     const double* gl, const double* gu, double* c) {
    double sum = 0.0;
    each_bound_at(b, x, s, xl, xu, gl, gu, [&](double g, double z, int32_t, int64_t, double, int) {
        const double p = std::max(g * z, kGapFloor);
        sum += p - b.emu * std::log(p);
    });
    *c = sum;
    return 0;
}

// Minimises a·t²/2 + b·t over [lo, hi]. Without positive curvature the minimum is at an end, and a
// tie goes to hi. Otherwise the stationary point is clipped only on its own side of zero, which
// relies on lo <= 0 <= hi. With a = 2, b = −4 and [0, 1], the point 2 is clipped to 1.
int quad_step_interval(const double* a, const double* b, const double* lo, const double* hi, double* t) {
    if (!(*a > 0.0)) {
        const double qlo = 0.5 * *a * *lo * *lo + *b * *lo, qhi = 0.5 * *a * *hi * *hi + *b * *hi;
        *t = qhi <= qlo ? *hi : *lo;
        return 0;
    }
    const double ts = -*b / *a;
    *t = ts < 0.0 ? std::max(*lo, ts) : std::min(*hi, ts);
    return 0;
}

// Forms the product of the Lagrangian's Hessian with d. The Hessian update at x and y must come
// first; if it fails, ier is 10 and out keeps its old contents.
int calgdx(int32_t* mgx, const double* x, int32_t* mgy, const double* y, const double* d, double* out,
           int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier) {
    *ier = 0;
    int32_t st = 0;
    hsupdt_entry(mgx, x, mgy, y, maxint, maxdou, iw, dw, &st);
    if (st != 0) {
        trace_failed_call("calgdx", "hsupdt");
        *ier = 10;
        return 0;
    }
    DataPool* pool = DataPool::instance();
    const int32_t n = *pool->get("n", "mncCalled", __LINE__)->intValue();
    for (int32_t i = 0; i < n; ++i) out[i] = 0.0;
    // In this mode the limited-memory matrix stands for the whole Hessian, so the stored entries
    // and quadratic terms below must not be added.
    if (calcprm::iquas == 3) {
        lmqn_product_entry(d, out, iw, dw);
        return 0;
    }
    // One triangle is stored, so an off-diagonal entry acts twice, once for each of its positions,
    // while a diagonal entry must act only once.
    auto add = [&](int32_t r, int32_t c, double h) {
        out[r - 1] += h * d[c - 1];
        if (r != c) out[c - 1] += h * d[r - 1];
    };
    const int32_t neh = *pool->get("neh", "mncCalled", __LINE__)->intValue();
    if (neh > 0) {
        const int32_t* j2h = pool->get("j2h", "mncCalled", __LINE__)->intArray();
        const int32_t* j1h = pool->get("j1h", "mncCalled", __LINE__)->intArray();
        const double* ah = pool->get("ah", "mncCalled", __LINE__)->doubleArray();
        if (j2h && j1h && ah)
            for (int32_t c = 1; c <= n; ++c)
                for (int32_t p = j2h[c - 1]; p < j2h[c]; ++p) add(j1h[p - 1], c, ah[p - 1]);
    }
    const int32_t neq = *pool->get("neq", "mncCalled", __LINE__)->intValue();
    if (calcprm::iquas == 0 && neq > 0) {
        const int32_t* j2q = pool->get("j2q", "mncCalled", __LINE__)->intArray();
        const int32_t* j1q = pool->get("j1q", "mncCalled", __LINE__)->intArray();
        const int32_t* ipq = pool->get("ipq", "mncCalled", __LINE__)->intArray();
        const int32_t* iq = pool->get("iq", "mncCalled", __LINE__)->intArray();
        const double* aq = pool->get("aq", "mncCalled", __LINE__)->doubleArray();
        if (j2q && j1q && ipq && iq && aq)
            for (int32_t i = 1; i <= n; ++i)
                for (int32_t p = j2q[i - 1]; p < j2q[i]; ++p) {
                    double coef = 0.0;
                    for (int32_t t = ipq[p - 1]; t < ipq[p]; ++t) {
                        const int32_t row = iq[t - 1];
                        // Objective terms count as they are, constraint terms with minus their
                        // multiplier. A coefficient 2 in the objective and 3 in row 1 with y = 0.5
                        // give 2 − 1.5 = 0.5.
                        coef += row == 0 ? aq[t - 1] : -y[row - 1] * aq[t - 1];
                    }
                    add(i, j1q[p - 1], coef);
                }
    }
    return 0;
}

int corrector_targets(const int32_t* count, const double* mu, const double* primal_step, const double* dual_step,
                      const double* sign, const int32_t* list, const double* dx, const double* gap,
                      const double* dz, const double* z, double* out) {
    // The trial steps are slightly longer than those found, but at most 1: a step of 0.5 becomes
    // 0.635, and from about 0.835 on it is the full step.
    const double s1 = std::min(1.0, 1.09 * *primal_step + 0.09), s2 = std::min(1.0, 1.09 * *dual_step + 0.09);
    for (int32_t i = 0; i < *count; ++i) {
        const double p = (gap[i] + *sign * s1 * dx[list[i] - 1]) * (z[i] + s2 * dz[i]);
        // Only products far from mu are corrected. With mu = 1, a predicted product of 0.1 gives
        // −0.9, one of 25 gives the fixed 5, and those strictly between 0.2 and 20 give 0.
        out[i] = p <= 0.2 * *mu ? p - *mu : p >= 20.0 * *mu ? 5.0 * *mu : 0.0;
    }
    return 0;
}

int push_off_bounds(const IpmBoundView& b, const double* xl, const double* xu, const double* gl, const double* gu,
                    double* x, double* s) {
    // A gap at the rounding of the value and its bound is pushed out by a
    // little more than that rounding. The sizes are the value's and the
    // bound's own: a push of one unit's rounding would hold a column near
    // a zero bound at 1e-15 while its dual is large (a penalty column), far
    // from where the complementarity target puts it. Only a value exactly
    // on a zero bound, which has no size of its own, is pushed by 1e-15.
    auto move = [](double* v, double bound, double dir) {
        const double gap = dir * (*v - bound);
        double a = std::fabs(*v) + std::fabs(bound);
        if (!(a > 0.0)) a = 1.0;
        // The push is about 4.5 times kEps relative to a, so a value that sat on its bound no
        // longer meets this test. For a value and bound of 4, a is 8 and the push 8e-15.
        if (gap / a <= kEps) *v += dir * a * 1e-15;
    };
    for (int32_t i = 0; i < b.nlo; ++i) move(&x[b.ixl[i] - 1], xl[i], 1.0);
    for (int32_t i = 0; i < b.nup; ++i) move(&x[b.ixu[i] - 1], xu[i], -1.0);
    for (int32_t i = 0; i < b.mlo; ++i) move(&s[b.isl[i] - 1], gl[i], 1.0);
    for (int32_t i = 0; i < b.mup; ++i) move(&s[b.isu[i] - 1], gu[i], -1.0);
    return 0;
}

// Copies seven vectors with the lengths of the source; the lengths in save are not read, so its
// buffers must be at least as long.
int save_iterate(const IterateVectors& from, const IterateVectors& save) {
    for (int k = 0; k < 7; ++k)
        if (from.len[k] > 0) std::copy(from.v[k], from.v[k] + from.len[k], save.v[k]);
    return 0;
}

// Here the lengths come from the target, so it must have the same sizes as when the iterate was
// saved.
int restore_iterate(const IterateVectors& to, const IterateVectors& save) {
    for (int k = 0; k < 7; ++k)
        if (to.len[k] > 0) std::copy(save.v[k], save.v[k] + to.len[k], to.v[k]);
    return 0;
}

// Both values exist twice, in eval_core and in the data pool, and the copies are reset together. A
// name the pool does not hold is skipped.
int reset_mggx() {
    eval_core.mggx = -1;
    eval_core.mggnx = -1;
    DataPool* pool = DataPool::instance();
    for (const char* name : {"mggx", "mggnx"})
        if (pool->exists(name)) *pool->get(name, "mncCalled", __LINE__)->intValue() = -1;
    return 0;
}

double vec_dot(const int32_t* n, const double* x, const double* y) {
    double t = 0.0;
    for (int32_t i = 0; i < *n; ++i) t += x[i] * y[i];
    return t;
}

double vec_asum(const int32_t* n, const double* x) {
    double t = 0.0;
    for (int32_t i = 0; i < *n; ++i) t += std::fabs(x[i]);
    return t;
}

int vec_fill(const int32_t* n, const double* a, double* x) {
    for (int32_t i = 0; i < *n; ++i) x[i] = *a;
    return 0;
}

int vec_scale(const int32_t* n, const double* a, const double* x, double* y) {
    for (int32_t i = 0; i < *n; ++i) y[i] = *a * x[i];
    return 0;
}

int vec_add(const int32_t* n, const double* x, const double* y, double* z) {
    for (int32_t i = 0; i < *n; ++i) z[i] = x[i] + y[i];
    return 0;
}

int vec_sub(const int32_t* n, const double* x, const double* y, double* z) {
    for (int32_t i = 0; i < *n; ++i) z[i] = x[i] - y[i];
    return 0;
}

// Weight 1 gives x and weight 0 gives y: a = 0.25 with x = 4 and y = 8 gives 7. Each element is
// read before it is written, so z may be the same array as x or y.
int vec_blend(const int32_t* n, const double* a, const double* x, const double* y, double* z) {
    for (int32_t i = 0; i < *n; ++i) z[i] = (1.0 - *a) * y[i] + *a * x[i];
    return 0;
}

// Follows std::pow: a negative base with a fractional exponent gives NaN.
double real_power(const double* a, const double* b) { return std::pow(*a, *b); }
