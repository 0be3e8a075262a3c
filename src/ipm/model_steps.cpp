/*
 * Chooses step lengths by minimising a one-dimensional quadratic C t^2/2 + D t along a given
 * direction. Each step routine gets C and D from the merit model, limits t by the distance to the
 * bounds and by the trust radius, and returns one common step with the predicted change. The T
 * routines use the x and s parts only, while the P routines add the multiplier parts to the model,
 * the limits and the norm. The initial trust radius comes from the same two norms, and the penalty
 * update works on its own arrays.
 */
#include "ipm/model_steps.h"

#include <algorithm>
#include <cmath>

#include "io/result_file.h"
#include "prep/trace_units.h"

namespace {

// Double precision machine epsilon: directions no longer than this are not limited by the trust
// radius, which also avoids dividing by a zero norm, and slopes up to this size count as not
// positive.
constexpr double kEps = 2.220446049250313e-16;

bool trace() { return get_output_level() >= 2; }

double sumsq(int32_t n, const double* v) {
    double t = 0.0;
    // A part of the direction that is null counts as zero length.
    if (v)
        for (int32_t i = 0; i < n; ++i) t += v[i] * v[i];
    return t;
}

double norm_xs(const IpmBoundView& b, const IpmDirection& d) { return std::sqrt(sumsq(b.n, d.dx) + sumsq(b.mi, d.ds)); }

double norm_six(const IpmBoundView& b, const IpmDirection& d) {
    return std::sqrt(sumsq(b.n, d.dx) + sumsq(b.mi, d.ds) + sumsq(b.nlo, d.dzl) + sumsq(b.nup, d.dzu) +
                     sumsq(b.mlo, d.dwl) + sumsq(b.mup, d.dwu));
}

// C and D of the barrier-penalty merit along (dx, ds).
void merit_model(const IpmStepData& d, const IpmDirection& dir, double* c, double* dd) {
    // hd stays null unless both the product routine and its work array are given; the curvature is
    // then formed without a Hessian product. The content of hwork is overwritten on each call.
    const double* hd = nullptr;
    if (d.hprod && d.hwork) {
        d.hprod(d.hctx, dir.dx, d.hwork);
        hd = d.hwork;
    }
    merit_curvature(d.b, dir.dx, dir.ds, hd, c);
    double d1 = 0.0, d2 = 0.0;
    merit_dir_derivative(d.b, dir.dx, dir.ds, d.df, d.re, d.rho, &d1, &d2, dd);
}

// The same with the nyu-weighted primal-dual terms.
void pd_model(const IpmStepData& d, const IpmDirection& dir, double* c, double* dd) {
    // merit_model must run first because it sets c and dd, to which the weighted terms are then
    // added.
    merit_model(d, dir, c, dd);
    double p1 = 0.0, p2 = 0.0;
    pd_barrier_curvature(d.b, d.x, d.s, d.xl, d.xu, d.gl, d.gu, dir.dx, dir.ds, dir.dzl, dir.dzu, dir.dwl, dir.dwu,
                         &p2);
    pd_barrier_slope(d.b, d.x, d.s, d.xl, d.xu, d.gl, d.gu, &p1);
    *c += d.nyu * p2;
    *dd += d.nyu * p1;
}

// The common step of the six parts from start (+1 or -1), factor gamma.
double six_step(const IpmStepData& d, const IpmDirection& dir, double start) {
    // Parts 0 and 1 keep x and s inside their bounds, parts 2 to 5 limit the four multiplier
    // groups.
    const IpmBoundView& b = d.b;
    double a[6];
    max_step_capped(&b.nlo, &b.nup, d.x, b.ixl, b.ixu, d.xl, d.xu, dir.dx, &d.gamma, &start, &a[0]);
    max_step_capped(&b.mlo, &b.mup, d.s, b.isl, b.isu, d.gl, d.gu, dir.ds, &d.gamma, &start, &a[1]);
    max_step_dual(&b.nlo, b.zl, dir.dzl, &d.gamma, &start, &a[2]);
    max_step_dual(&b.nup, b.zu, dir.dzu, &d.gamma, &start, &a[3]);
    max_step_dual(&b.mlo, b.wl, dir.dwl, &d.gamma, &start, &a[4]);
    max_step_dual(&b.mup, b.wu, dir.dwu, &d.gamma, &start, &a[5]);
    // For the backward direction the six limits are negated before common_step and the sign is put
    // back on return, so common_step works with magnitudes in both cases. The shared step is taken
    // from a[0].
    if (start < 0.0)
        for (double& v : a) v = -v;
    common_step(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    return start < 0.0 ? -a[0] : a[0];
}

void value_line(const char* text, double v) { both_units_write("(a,1pd20.10)", {ftn_text(text), ftn_real(v)}); }

}  // namespace

int quad_step_unit(const double* a, const double* b, double* t, double* q) {
    // For A > 0 the stationary point -B/A is clipped to the interval: A = 4 and B = -2 give t =
    // 0.5 and q = -0.5. With A = 0 the model is a line, so an end is best, and B = 0 gives t = 1
    // with q = 0.
    const double A = *a, B = *b;
    if (A > 0.0) {
        *t = B < 0.0 ? std::min(1.0, -B / A) : B > 0.0 ? std::max(-1.0, -B / A) : 0.0;
        *q = 0.5 * A * *t * *t + B * *t;
    } else if (A == 0.0) {
        *t = B > 0.0 ? -1.0 : 1.0;
        *q = B > 0.0 ? -B : B;
    } else {
        // A concave model has its minimum at an end, so the two end values are compared. A = -2
        // and B = 1 give qm = -2 and qp = 0, hence t = -1; equal values go to t = 1.
        const double qm = 0.5 * A - B, qp = 0.5 * A + B;
        if (qp > qm) *t = -1.0, *q = qm;
        else *t = 1.0, *q = qp;
    }
    return 0;
}

int stNUxs_T(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q) {
    const IpmBoundView& b = d.b;
    double C = 0.0, D = 0.0, t0 = 0.0, q0 = 0.0;
    merit_model(d, dir, &C, &D);
    quad_step_unit(&C, &D, &t0, &q0);
    // The free minimiser decides whether the step goes forward or backward, and only the ratio
    // test results of that side are used afterwards.
    const double sense = t0 >= 0.0 ? 1.0 : -1.0;
    double fx, bx, fs, bs;
    int32_t fsx, bsx, fss, bss, fix, bix, fis, bis;
    step_ratio_test(&b.nlo, &b.nup, b.ixl, b.ixu, b.dgxl, b.dgxu, dir.dx, &fx, &bx, &fsx, &bsx, &fix, &bix);
    step_ratio_test(&b.mlo, &b.mup, b.isl, b.isu, b.dgsl, b.dgsu, dir.ds, &fs, &bs, &fss, &bss, &fis, &bis);
    double stepx, steps;
    int32_t idxx, idxs;
    double t;
    if (sense > 0.0) {
        // A ratio flagged 0 is shortened by gamma to stay off the bound, and the result is then
        // capped at 1. With t0 = 1, gamma 0.995, a flagged ratio 0.8 for x and a longer one for s,
        // t becomes 0.796.
        stepx = fsx == 0 ? d.gamma * fx : fx;
        steps = fss == 0 ? d.gamma * fs : fs;
        idxx = fix, idxs = fis;
        t = std::min({t0, std::min(1.0, stepx), std::min(1.0, steps)});
    } else {
        // Mirror of the forward case: the limits are negative, so max picks the one nearest zero.
        stepx = bsx == 0 ? d.gamma * bx : bx;
        steps = bss == 0 ? d.gamma * bs : bs;
        idxx = bix, idxs = bis;
        t = std::max({t0, std::max(-1.0, stepx), std::max(-1.0, steps)});
    }
    // Kept for the trace, which shows the step before the trust radius cuts it.
    const double tq = t;
    const double N = norm_xs(b, dir);
    double trust = sense;
    if (N > kEps) {
        // Limits |t| N to delta. With delta 0.5 and N = 2 a backward step stops at -0.25.
        trust = sense * d.delta / N;
        t = sense > 0.0 ? std::min(t, trust) : std::max(t, trust);
    }
    *q = 0.5 * C * t * t + D * t;
    *alx = *als = t;
    if (trace()) {
        both_units_write("(a,1pd20.10,a,1pd20.10,a,1pd20.10,a,1pd20.10)",
                         {ftn_text("stNUxs: a:"), ftn_real(C), ftn_text(" b:"), ftn_real(D), ftn_text(" x*:"),
                          ftn_real(t0), ftn_text(" F*:"), ftn_real(q0)});
        value_line("|dxNU| = ", N);
        // The sign of the index tells the bound's side and its magnitude the position; zero prints
        // as a blank.
        auto side = [](int32_t idx) { return idx > 0 ? "L" : idx < 0 ? "U" : " "; };
        both_units_write("(a,f8.3,a,f8.3,i8,a,a,f8.3,i8,a,a,f8.3)",
                         {ftn_text("stNUxs: alq = "), ftn_real(tq), ftn_text(" albx = "), ftn_real(stepx),
                          ftn_int(idxx < 0 ? -idxx : idxx), ftn_text(side(idxx)), ftn_text(" albs = "),
                          ftn_real(steps), ftn_int(idxs < 0 ? -idxs : idxs), ftn_text(side(idxs)),
                          ftn_text(" alt  = "), ftn_real(trust)});
        both_units_write("(a,f8.3,a,1pd20.10)",
                         {ftn_text("stNUxs: alpNU = "), ftn_real(t), ftn_text(" Fq(Nu) = "), ftn_real(*q)});
    }
    return 0;
}

int stNUxs_P(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q, int32_t* status) {
    double C = 0.0, D = 0.0;
    pd_model(d, dir, &C, &D);
    double U = six_step(d, dir, 1.0);
    // On this exit alx, als and q are left as they were, so the caller must look at status before
    // using them.
    if (*status != 0) {
        *status = 1;
        return 0;
    }
    // This variant searches both directions at once, from a negative lower limit L to the upper
    // limit U.
    double L = six_step(d, dir, -1.0);
    const double N = norm_six(d.b, dir);
    if (N > kEps) {
        U = std::min(U, d.delta / N);
        L = std::max(L, -d.delta / N);
    }
    double t = 0.0;
    quad_step_interval(&C, &D, &L, &U, &t);
    // q is set to 1.0 in place of the model change when the curvature is not positive or the free
    // minimiser is not a forward one, unless ipmmqv or ipmmst allows it. C = 2 and D = 1 with
    // ipmmst 0 give 1.0. The step t is returned all the same.
    if ((C <= 0.0 && d.ipmmqv == 0) || (C * D >= 0.0 && d.ipmmst == 0)) *q = 1.0;
    else *q = D * t + 0.5 * C * t * t;
    *alx = *als = t;
    if (trace()) {
        value_line("[NU] stNUxs:   acq   = ", C);
        value_line("[NU] stNUxs:   bcq   = ", D);
        value_line("[NU] stNUxs: |dwNU|  = ", N);
        both_units_write("(a,f8.3,a,f8.3)",
                         {ftn_text("[NU] stNUxs:  LOWER  = "), ftn_real(L), ftn_text("  UPPER  = "), ftn_real(U)});
        both_units_write("(a,f8.3,a,1pd20.10)",
                         {ftn_text("[NU] stNUxs: alphaNU = "), ftn_real(t), ftn_text(" dFq(NU) = "), ftn_real(*q)});
    }
    return 0;
}

int stLPxs_T(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q, int32_t* status) {
    const IpmBoundView& b = d.b;
    *status = 0;
    double ax, as;
    int32_t sx, ss;
    max_step_xs(&b.nlo, &b.nup, &b.mlo, &b.mup, b.ixl, b.ixu, b.isl, b.isu, b.dgxl, b.dgxu, b.dgsl, b.dgsu, dir.dx,
                dir.ds, &ax, &sx, &as, &ss);
    // Damping comes before the cap at 1, so a flagged limit of 2 still allows the full step.
    if (sx == 0) ax *= d.gamma;
    if (ss == 0) as *= d.gamma;
    double t1 = std::min(std::min(ax, 1.0), std::min(as, 1.0));
    const double N = norm_xs(b, dir);
    if (N > kEps) t1 = std::min(t1, d.delta / N);
    double C = 0.0, D = 0.0;
    merit_model(d, dir, &C, &D);
    if (D > kEps) {
        both_units_write("(a,1pd20.10,a)",
                         {ftn_text("stLPxs: Warning dF(x^lp)     = "), ftn_real(D), ftn_text(" positive.")});
        // With the positive slope dropped, quad_step_unit gives step 0 for C > 0 and step 1
        // otherwise.
        D = 0.0;
    }
    double t2 = 0.0, q2 = 0.0;
    quad_step_unit(&C, &D, &t2, &q2);
    const double t = std::min(t1, t2);
    *q = 0.5 * C * t * t + D * t;
    *alx = *als = t;
    // Zero change is accepted; only a predicted increase sets 10.
    if (*q > 0.0) *status = 10;
    return 0;
}

int stLPxs_P(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q, int32_t* status) {
    double U = six_step(d, dir, 1.0);
    if (*status != 0) {
        *status = 1;
        return 0;
    }
    const double N = norm_six(d.b, dir);
    if (N > kEps) U = std::min(U, d.delta / N);
    double C = 0.0, D = 0.0;
    pd_model(d, dir, &C, &D);
    // Unlike variant T, the slope is kept after the warning, and the interval starting at 0 rules
    // out a backward step.
    if (D > kEps) value_line("[LP] stLPxs: Warning dF(x^lp) = ", D);
    const double zero = 0.0;
    double t = 0.0;
    quad_step_interval(&C, &D, &zero, &U, &t);
    *q = 0.5 * C * t * t + D * t;
    *alx = *als = t;
    if (*q > 0.0) *status = 10;
    return 0;
}

namespace {

// delr0 = 0.1 with norms 3 and 5 gives 0.5; the floor 1e-6 keeps the radius positive when both
// norms vanish.
int finish_delta(double n1, double n2, const double* delr0, double* delta) {
    *delta = std::max(1e-6, *delr0 * std::max(n1, n2));
    if (trace()) {
        value_line("|dxLP| = ", n1);
        value_line("|dxNW| = ", n2);
        value_line("INIT DELTA = ", *delta);
    }
    return 0;
}

}  // namespace

int init_delta_T(const IpmBoundView& b, const IpmDirection& lp, const IpmDirection& nw, const int32_t* have_newton,
                 const double* delr0, double* delta) {
    // The Newton norm is formed only when have_newton is set, so nw is not read otherwise.
    return finish_delta(norm_xs(b, lp), *have_newton ? norm_xs(b, nw) : 0.0, delr0, delta);
}

int init_delta_P(const IpmBoundView& b, const IpmDirection& lp, const IpmDirection& nw, const int32_t* have_newton,
                 const double* delr0, double* delta) {
    return finish_delta(norm_six(b, lp), *have_newton ? norm_six(b, nw) : 0.0, delr0, delta);
}

int penalty_update(const int32_t* m, const int32_t* imup, const int32_t* lgmax, int32_t* large, double* rhomax,
                   const double* rhomin, const double* rhofac, const double* y, const double* dely, double* rho,
                   int32_t* irup) {
    *rhomax = *rhomin;
    *irup = 0;
    for (int32_t i = 0; i < *m; ++i) {
        const double q = std::fabs(y[i] + dely[i]);
        // A row keeps its penalty only while it covers q, imup is not 1 and large is below lgmax.
        // Otherwise it is set afresh and may also fall.
        if (q <= rho[i] && *imup != 1 && *large < *lgmax) continue;
        // With rhofac 2, rhomin 1 and q = 3 a penalty of 2 rises to 6.
        rho[i] = std::max(*rhofac * q, *rhomin);
        *rhomax = std::max(*rhomax, rho[i]);
        ++*irup;
    }
    *large = *irup > 0 ? 0 : *large + 1;
    return 0;
}
