/*
 * Computes one higher-order interior-point step and, apart from it, refreshes the row penalties.
 * itvho_entry binds the work-store arrays to an ItvhoData; itvho then solves for a direction,
 * corrects it with second-order products, tries centrality corrections while the step lengths
 * grow, and evaluates the trial point. The right-hand sides rcx and rcs are shared state: itvho
 * rewrites them in place between solves, and the del arrays carry the answers back. A solve with
 * factor 0 depends on the latest one with factor 1, so their order matters.
 */
#include "ipm/ipm_variants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

int rhoupd2(const int32_t* m, const int32_t* imup, const int32_t* lgmax, int32_t* large, double* rhomax,
            const double* rhomin, const double* /*re*/, const double* rhofac, const double* y, const double* ya,
            const double* yb, double* rho, int32_t* irup) {
    *irup = 0;
    *rhomax = *rhomin;
    // A forced call rewrites rho even where it already covers t, so an oversized penalty can come
    // down. With y = 2, ya = 3, yb = -5 and rhofac = 2, t is 5 and a rho of 50 becomes 10,
    // provided rhomin is not larger.
    const bool forced = *imup == 1 || *large >= *lgmax;
    for (int32_t i = 0; i < *m; ++i) {
        const double t = std::max(std::fabs(y[i] + ya[i]), std::fabs(y[i] + yb[i]));
        if (rho[i] < t || forced) {
            rho[i] = std::max(t * *rhofac, *rhomin);
            ++*irup;
        }
        *rhomax = std::max(*rhomax, rho[i]);
    }
    // large counts the calls in a row that changed nothing. With lgmax = 3, three such calls bring
    // it to 3, the next one is forced, and its changes set the count back to 0.
    if (*irup >= 1) *large = 0;
    else ++*large;
    return 0;
}

BnMeasure dx_bn_measure(const BnInput& in, const double* delx, const double* delzl, const double* delzu) {
    BnMeasure r;
    double sumB = 0.0, sumN = 0.0;
    // Sorts one bound into B or N by comparing relative changes. The 1e-10 terms keep both
    // quotients defined when a step, gap or multiplier is zero. With dx = 0.1, gap = 1, dz = 0.5
    // and z = 1, p is about 0.1 and q about 0.5, so the column counts as B. j is 1-based.
    auto take = [&](int32_t j, double gap, double z, double dz) {
        const double dx = delx[j - 1];
        const double p = (std::fabs(dx) + 1e-10) / (gap + 1e-10);
        const double q = (std::fabs(dz) + 1e-10) / (z + 1e-10);
        if (p < q) {
            ++r.nb;
            sumB += std::fabs(dx) / std::fabs(gap);
        } else {
            ++r.nn;
            sumN += std::fabs(dx);
        }
    };
    for (int32_t i = 0; i < in.nl; ++i) take(in.ixl[i], in.dgxl[i], in.zl[i], delzl[i]);
    for (int32_t i = 0; i < in.nu; ++i) take(in.ixu[i], in.dgxu[i], in.zu[i], delzu[i]);
    for (int32_t k = 0; k < in.nlu; ++k) {
        const int32_t il = in.nl + k, iu = in.nu + k;
        // A two-sided variable is counted once, by the bound whose multiplier change is larger in
        // signed value; a tie goes to the upper bound. Its entries lie behind the one-sided ones,
        // at nl + k and nu + k.
        if (delzl[il] <= delzu[iu]) take(in.ixu[iu], in.dgxu[iu], in.zu[iu], delzu[iu]);
        else take(in.ixl[il], in.dgxl[il], in.zl[il], delzl[il]);
    }
    if (r.nb > 0) r.meanB = sumB / r.nb;
    if (r.nn > 0) r.meanN = sumN / r.nn;
    if (get_output_level() >= 2)
        both_units_write("(/a,i5,a,1pd17.10,2x,a,i5,a,1pd17.10)",
                         {ftn_text("nb = "), ftn_int(r.nb), ftn_text(" |dx(B)| = "), ftn_real(r.meanB),
                          ftn_text("nn = "), ftn_int(r.nn), ftn_text(" |dx(N)| = "), ftn_real(r.meanN)});
    return r;
}

namespace {

constexpr const char* kSrc = "mncCalled";

BnInput bn_input(const ItvhoData& d) {
    BnInput in;
    in.nl = d.nl, in.nu = d.nu, in.nlu = d.nlu;
    in.ixl = d.ixl, in.ixu = d.ixu, in.dgxl = d.dgxl, in.dgxu = d.dgxu, in.zl = d.zl, in.zu = d.zu;
    return in;
}

void copy(int32_t n, const double* from, double* to) {
    if (n > 0) std::copy(from, from + n, to);
}

}  // namespace

int itvho(ItvhoData& d) {
    const double mu = d.emu;
    const int32_t nb = d.nlo + d.nup, mb = d.mlo + d.mup;
    double dadd = 0.0;
    // Step 1: predictor right-hand side, kept for the guard.
    for (int32_t i = 0; i < nb; ++i) d.rcx[i] += mu;
    // mu enters both right-hand sides before the copies are taken, so xwrk and swrk already
    // contain it. The corrector below takes mu off again, and a restart from the copies therefore
    // starts from the same state.
    for (int32_t i = 0; i < mb; ++i) d.rcs[i] += mu;
    copy(nb, d.rcx, d.xwrk);
    copy(mb, d.rcs, d.swrk);
    int code = d.solve(1, 0, 1.0, 1.0, 1.0, dadd);
    const BnInput bn = bn_input(d);
    int refactors = 0;
    // Step 3: predictor and corrector, with the refactorisation guard.
    for (;;) {
        // Checks the first solve and also the shifted one at the end of the loop body.
        if (code != 0) return code;
        const double baff = dx_bn_measure(bn, d.delx, d.delzl, d.delzu).meanB;
        // Replaces the mu of step 1 by the second-order product, with opposite signs for lower and
        // upper bounds. An incoming rcx of 0.3 with mu = 0.1 stands at 0.4; for dx = 2 and dz =
        // 0.1 a lower entry becomes 0.4 + 0.2 - 0.1 = 0.5, an upper one 0.4 - 0.3 = 0.1.
        for (int32_t i = 0; i < d.nlo; ++i) d.rcx[i] += d.delx[d.ixl[i] - 1] * d.delzl[i] - mu;
        for (int32_t i = 0; i < d.nup; ++i) d.rcx[d.nlo + i] -= d.delx[d.ixu[i] - 1] * d.delzu[i] + mu;
        for (int32_t i = 0; i < d.mlo; ++i) d.rcs[i] += d.dels[d.isl[i] - 1] * d.delwl[i] - mu;
        for (int32_t i = 0; i < d.mup; ++i) d.rcs[d.mlo + i] -= d.dels[d.isu[i] - 1] * d.delwu[i] + mu;
        // Same factors, new right-hand side; addvec 0 makes this a fresh direction instead of an
        // addition to the first one.
        code = d.solve(0, 0, 1.0, 1.0, 1.0, dadd);
        if (code != 0) return code;
        const double bmu = dx_bn_measure(bn, d.delx, d.delzl, d.delzu).meanB;
        const double hi = std::max(baff, bmu), lo = std::min(baff, bmu);
        // One direction's mean basic step over a thousand times the
        // other's calls for a shifted refactorisation. A mean is 0 when no
        // column is measured basic, so the test takes no quotient (the
        // traps are on). The guard has a limit: past it the step goes on
        // with the last direction.
        if (!(mu < 1e-4 && hi > 1.0 && lo < 1e-3 * hi) || refactors >= kItvhoRefactorLimit) break;
        ++refactors;
        // The corrector has changed rcx and rcs in place, so the predictor values must be put back
        // before the system is solved anew.
        copy(nb, d.xwrk, d.rcx);
        copy(mb, d.swrk, d.rcs);
        // The shift starts at 1e-10 and grows tenfold per retry, so the tenth and last one uses
        // 0.1. The later corrector solves keep the shift reached here.
        dadd = dadd == 0.0 ? 1e-10 : 10.0 * dadd;
        if (get_output_level() >= 2)
            both_units_write("(a,1pd17.10,a,d17.10,a,d17.10)",
                             {ftn_text("#REFACT# |dx(B)aff| = "), ftn_real(baff), ftn_text("|dx(B)mu| = "),
                              ftn_real(bmu), ftn_text("dadd = "), ftn_real(dadd)});
        code = d.solve(1, 0, 1.0, 1.0, 1.0, dadd);
    }

    // Step 4: step lengths with centrality correctors.
    const IterateVectors dir{{d.delx, d.dels, d.dely, d.delzl, d.delzu, d.delwl, d.delwu},
                             {d.n, d.mi, d.m, d.nlo, d.nup, d.mlo, d.mup}};
    // At least one element each, so data() is a real pointer even for an empty dimension. The
    // bound-dual directions are saved in the work-store arrays instead.
    std::vector<double> saveDx(static_cast<size_t>(std::max(d.n, 1))), saveDs(static_cast<size_t>(std::max(d.mi, 1))),
        saveDy(static_cast<size_t>(std::max(d.m, 1)));
    const IterateVectors save{{saveDx.data(), saveDs.data(), saveDy.data(), d.zlblo, d.zublo, d.wlblo, d.wublo},
                              {d.n, d.mi, d.m, d.nlo, d.nup, d.mlo, d.mup}};
    int count = 0;
    double qPrev = 0.0, saved[4] = {0, 0, 0, 0};
    // A float widened to double at the comparison, so the required gain is slightly below 1.01.
    const float kGain = 1.01f;
    // Each pass measures the step lengths of the current direction. From the second pass on, a
    // gain under about one percent brings back the previous direction with its lengths: after
    // qPrev = 0.5, a q of 0.503 is rejected and 0.51 is kept.
    for (;;) {
        double ax = 1.0, as = 1.0;
        int32_t fx = 10, fs = 10;
        max_step_xs(&d.nlo, &d.nup, &d.mlo, &d.mup, d.ixl, d.ixu, d.isl, d.isu, d.dgxl, d.dgxu, d.dgsl, d.dgsu,
                    d.delx, d.dels, &ax, &fx, &as, &fs);
        // ap and ad are taken before the damping by gamma, because the targets and the gain test
        // work on the undamped lengths. A flag still at 10 leaves its length undamped.
        const double ap = std::min({ax, as, 1.0});
        if (fx != 10) ax = std::min(1.0, ax * d.gamma);
        if (fs != 10) as = std::min(1.0, as * d.gamma);
        *d.alphx = *d.alphs = std::min(ax, as);
        double dz[4];
        int32_t fz[4];
        max_step_vector(&d.nlo, d.zl, d.delzl, &dz[0], &fz[0]);
        max_step_vector(&d.nup, d.zu, d.delzu, &dz[1], &fz[1]);
        max_step_vector(&d.mlo, d.wl, d.delwl, &dz[2], &fz[2]);
        max_step_vector(&d.mup, d.wu, d.delwu, &dz[3], &fz[3]);
        const double ad = std::min({1.0, dz[0], dz[1], dz[2], dz[3]});
        for (int k = 0; k < 4; ++k)
            if (fz[k] != 10) dz[k] = std::min(1.0, dz[k] * d.gamma);
        *d.alphz = std::min({1.0, dz[0], dz[1]});
        *d.alphw = std::min({1.0, dz[2], dz[3]});
        *d.alphz = *d.alphw = std::min(*d.alphz, *d.alphw);
        const double q = std::min(ap, ad);
        if (count > 0) {
            if (q < static_cast<double>(kGain) * qPrev) {
                restore_iterate(dir, save);
                *d.alphx = saved[0], *d.alphs = saved[1], *d.alphz = saved[2], *d.alphw = saved[3];
                break;
            }
            // Tested from the second pass on, so one correction is tried even when mxgonz is 0.
            if (count >= d.mxgonz) break;
        }
        const double sp = 1.0, sm = -1.0;
        // The targets are built from the current direction and its undamped lengths, so they must
        // be set before the solve changes that direction. The sign tells lower from upper bounds,
        // and the upper entries start at nlo and mlo.
        corrector_targets(&d.nlo, &mu, &ap, &ad, &sp, d.ixl, d.delx, d.dgxl, d.delzl, d.zl, d.rcx);
        corrector_targets(&d.nup, &mu, &ap, &ad, &sm, d.ixu, d.delx, d.dgxu, d.delzu, d.zu, d.rcx + d.nlo);
        corrector_targets(&d.mlo, &mu, &ap, &ad, &sp, d.isl, d.dels, d.dgsl, d.delwl, d.wl, d.rcs);
        corrector_targets(&d.mup, &mu, &ap, &ad, &sm, d.isu, d.dels, d.dgsu, d.delwu, d.wu, d.rcs + d.mlo);
        qPrev = q;
        saved[0] = *d.alphx, saved[1] = *d.alphs, saved[2] = *d.alphz, saved[3] = *d.alphw;
        ++count;
        // Must come before the solve, which adds its correction onto the direction in place.
        save_iterate(dir, save);
        // Reuses the factors, weights the complementarity part alone and adds the result to the
        // direction.
        code = d.solve(0, 1, 0.0, 0.0, 1.0, dadd);
        if (code != 0) return code;
    }

    // Step 5: the trial point.
    for (int32_t i = 0; i < d.n; ++i) d.xt[i] = d.x[i] + *d.alphx * d.delx[i];
    for (int32_t i = 0; i < d.mi; ++i) d.st[i] = d.s[i] + *d.alphs * d.dels[i];
    IpmBoundView b;
    b.nlo = d.nlo, b.nup = d.nup, b.mlo = d.mlo, b.mup = d.mup;
    b.ixl = d.ixl, b.ixu = d.ixu, b.isl = d.isl, b.isu = d.isu;
    // Runs ahead of the evaluation, so the function values belong to the point as it stands after
    // this call.
    push_off_bounds(b, d.xl, d.xu, d.gl, d.gu, d.xt, d.st);
    if (d.evaluate() != 0) {
        trace_failed_call("itvho", "calfun");
        return 10;
    }
    return 0;
}


int itvho_entry() {
    const ipm::NewtonItems a = ipm::newton_items();
    DataPool* pool = DataPool::instance();
    auto dv = [pool](const char* name) { return pool->get(name, kSrc, __LINE__)->doubleValue(); };
    auto da = [pool](const char* name) {
        return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
    };
    auto iv = [pool](const char* name) { return pool->get(name, kSrc, __LINE__)->intValue(); };
    ItvhoData d;
    d.n = a.n, d.nl = a.nl, d.nu = a.nu, d.nlu = a.nlu, d.nlo = a.nlo, d.nup = a.nup;
    d.mlo = a.mlo, d.mup = a.mup, d.mi = a.mi, d.m = a.m;
    d.ixl = a.ixl, d.ixu = a.ixu, d.isl = a.isl, d.isu = a.isu;
    d.x = a.x, d.s = da("s"), d.zl = a.zl, d.zu = a.zu, d.wl = a.wl, d.wu = a.wu;
    d.dgxl = a.dgxl, d.dgxu = a.dgxu, d.dgsl = a.dgsl, d.dgsu = a.dgsu;
    d.xl = da("xl"), d.xu = da("xu"), d.gl = da("gl"), d.gu = da("gu");
    // itvho has to write the same arrays that the Newton system reads through a; with private
    // copies the corrector terms would not reach the solves.
    d.rcx = const_cast<double*>(a.rcx), d.rcs = const_cast<double*>(a.rcs);
    d.delx = a.delx, d.dels = a.dels, d.dely = a.dely;
    d.delzl = a.delzl, d.delzu = a.delzu, d.delwl = a.delwl, d.delwu = a.delwu;
    d.xt = da("xt"), d.st = da("st");
    d.xwrk = da("xwrk"), d.swrk = da("swrk");
    d.zlblo = da("zlblo"), d.zublo = da("zublo"), d.wlblo = da("wlblo"), d.wublo = da("wublo");
    d.gamma = *dv("gamma");
    d.emu = a.emu;
    d.mxgonz = *iv("mxgonz");
    // These point into the store, so the step lengths itvho writes are there for later readers,
    // while gamma, emu and mxgonz are copies.
    d.alphx = dv("alphx"), d.alphs = dv("alphs"), d.alphz = dv("alphz"), d.alphw = dv("alphw");
    d.solve = [&a](int factor, int addvec, double wdual, double wprim, double wcomp, double dadd) {
        ipm::SetitvSwitches sw;
        sw.factor = factor, sw.addvec = addvec, sw.wdual = wdual, sw.wprim = wprim, sw.wcomp = wcomp;
        sw.delta = dadd;
        int32_t ier = 0;
        ipm::setitv(sw, a, &ier);
        return static_cast<int>(ier);
    };
    int32_t* mgx = iv("mgx");
    double* ft = dv("ft");
    double* git = da("git");
    d.evaluate = [&] {
        // The new stamp is a local copy one past the stored mgx, and this function leaves the
        // stored value as it is.
        int32_t stamp = *mgx + 1, ier = 0;
        calfun_entry(&stamp, d.xt, git, ft, a.maxint, a.maxdou, a.iw, a.dw, &ier);
        return static_cast<int>(ier);
    };
    return itvho(d);
}
