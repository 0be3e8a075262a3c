// The trust-region step of the semidefinite methods: a first-order
// direction SD and the Newton direction N, a non-monotone Newton trial,
// then a path of eleven stages from N to SD under a trust radius.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_newton.h"
#include "ipm/ipm_trust.h"
#include "ipm/ipm_variants.h"
#include "ipm/sdp_blocks.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_steps.h"
#include "kelvo/data_pool.h"
#include "prep/clean_steps.h"
#include "prep/model_bridge.h"
#include "runtime/run_info.h"

namespace {

const char* const kSrc = "stxzstsdp.cc";
// Passes of the path loop one call allows before it gives up.
constexpr int kPathPassLimit = 50;

struct Items {
    DataPool* pool = DataPool::instance();
    int32_t* i(const char* name) const { return pool->get(name, kSrc, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, kSrc, __LINE__)->intArray(); }
    double* d(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleArray(); }
    bool has(const char* name) const { return pool->exists(name); }
};

// Prints nothing below output level 2; longer texts are cut to the 511 characters the buffer
// holds.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...) {
    if (get_output_level() < 2) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    put_message(stdout, text);
}

// Program-wide state: the recorded upper bound and the mapped lists.
struct State {
    double upperBound = 0.0;
    // True until the first Newton trial of the program has recorded upperBound; stxzstsdpRelease
    // does not set it back.
    bool firstUse = true;
    bool listsMade = false;
    std::vector<int32_t> xhrow, xhcol;
};
State g;

// One direction: the nine parts with their lengths.
struct Dir {
    // Fixed order, which Sizes::len follows too: dx, ds, dy, dzl, dzu, dwl, dwu, dX, dZ. Code
    // below picks parts by these numbers, so index 2 is the multiplier part that the norm and the
    // step computation leave out.
    double* p[9];
};
struct Sizes {
    int64_t len[9];
};

double nrm2(int64_t n, const double* v) {
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

// Translates the 1-based indices of xhrow and xhcol through ipfc: an entry 3 becomes ipfc[2]. The
// vectors get at least one element, so data() has storage behind it even when nexh is 0, while the
// pool is told the true length.
void make_lists(const Items& w) {
    const int32_t nexh = w.has("nexh") ? std::max(*w.i("nexh"), 0) : 0;
    g.xhrow.assign(static_cast<size_t>(std::max(nexh, 1)), 0);
    g.xhcol.assign(static_cast<size_t>(std::max(nexh, 1)), 0);
    if (nexh > 0) {
        const int32_t* xhrow = w.ia("xhrow");
        const int32_t* xhcol = w.ia("xhcol");
        const int32_t* ipfc = w.ia("ipfc");
        for (int32_t i = 0; i < nexh; ++i) {
            g.xhrow[i] = ipfc[xhrow[i] - 1];
            g.xhcol[i] = ipfc[xhcol[i] - 1];
        }
    }
    DataPool* pool = DataPool::instance();
    pool->addIntArray("xhrowKelvo", g.xhrow.data(), nexh, kSrc, __LINE__);
    pool->addIntArray("xhcolKelvo", g.xhcol.data(), nexh, kSrc, __LINE__);
    g.listsMade = true;
}

}  // namespace

// The blocks are in full storage, so an off-diagonal pair of dX or dZ counts twice, as in the
// Frobenius norm. Parts with norms 3 and 4 and the rest zero give 5.
double calcDirNormSDP(const double* dx, const double* ds, const double* dzl, const double* dzu, const double* dwl,
                      const double* dwu, const double* dX, const double* dZ) {
    const Items w;
    const int64_t atsize = std::max(*w.i("atsize"), 0);
    const int64_t len[8] = {*w.i("n"), *w.i("mi"), *w.i("nlo"), *w.i("nup"), *w.i("mlo"), *w.i("mup"), atsize, atsize};
    const double* p[8] = {dx, ds, dzl, dzu, dwl, dwu, dX, dZ};
    double s = 0.0;
    for (int k = 0; k < 8; ++k) {
        const double v = nrm2(len[k], p[k]);
        s += v * v;
    }
    return std::sqrt(s);
}

void scaleVectorSDP(double c, int64_t len, double* v) {
    for (int64_t i = 0; i < len; ++i) v[i] *= c;
}

// Does nothing when no lists exist. The names leave the pool before the vectors give up their
// memory, and clearing listsMade lets the next step build the lists again.
void stxzstsdpRelease() {
    if (!g.listsMade) return;
    DataPool* pool = DataPool::instance();
    pool->remove("xhrowKelvo", kSrc, __LINE__);
    pool->remove("xhcolKelvo", kSrc, __LINE__);
    std::vector<int32_t>().swap(g.xhrow);
    std::vector<int32_t>().swap(g.xhcol);
    g.listsMade = false;
}

// Computes SD and N, tries the plain Newton step, and otherwise searches the path between them
// until a trial is accepted. On success the trial point stays in the trial arrays (xt, st, zlt and
// so on) with its step length in alphx, alphs, alphz and alphw; of the current point only zz is
// overwritten here.
int stxzstsdp() {
    const Items w;
    int32_t* itm = w.i("itm");
    *itm = 0;
    const int32_t n = *w.i("n"), mi = *w.i("mi"), m = *w.i("m");
    const int32_t nlo = *w.i("nlo"), nup = *w.i("nup"), mlo = *w.i("mlo"), mup = *w.i("mup");
    const int32_t nblk = std::max(*w.i("nblk"), 0);
    const int32_t atsize = std::max(*w.i("atsize"), 0);
    const Sizes L{{n, mi, m, nlo, nup, mlo, mup, atsize, atsize}};
    const int32_t* isnlsdp = w.i("isnlsdp");

    // The dy, dX and dZ parts of SD and N live only for this call; their other parts, and the
    // whole of the working direction D, are pool arrays.
    std::vector<double> dyP(std::max(m, 1)), dyN(std::max(m, 1));
    std::vector<double> dXP(std::max(atsize, 1)), dZP(std::max(atsize, 1)), dXN(std::max(atsize, 1)),
        dZN(std::max(atsize, 1));

    if (!g.listsMade) make_lists(w);

    const Dir SD{{w.da("delxp"), w.da("delsp"), dyP.data(), w.da("dzlp"), w.da("dzup"), w.da("dwlp"), w.da("dwup"),
                  dXP.data(), dZP.data()}};
    const Dir N{{w.da("delxn"), w.da("delsn"), dyN.data(), w.da("dzln"), w.da("dzun"), w.da("dwln"), w.da("dwun"),
                 dXN.data(), dZN.data()}};
    const Dir D{{w.da("delx"), w.da("dels"), w.da("dely"), w.da("delzl"), w.da("delzu"), w.da("delwl"),
                 w.da("delwu"), w.da("delxx"), w.da("delzz")}};

    // The two directions with their X and Z parts.
    const double emu = *w.d("emu");
    // Fills one direction: the vector parts by setdv, through a copy of the Newton items whose
    // output pointers are redirected to q, then the matrix parts. A bound seam replaces setdv
    // only. On a nonzero status it returns before dX and dZ are formed.
    auto direction = [&](const Dir& q, int32_t hdmode, double hweight, double omega) -> int {
        int st = 0;
        if (const auto& seam = sdp_steps_seams().setdv) {
            st = seam(hdmode, hweight, omega, q.p[0], q.p[1], q.p[2], q.p[3], q.p[4], q.p[5], q.p[6]);
        } else {
            ipm::NewtonItems a = ipm::newton_items();
            a.delx = q.p[0], a.dels = q.p[1], a.dely = q.p[2], a.delzl = q.p[3], a.delzu = q.p[4];
            a.delwl = q.p[5], a.delwu = q.p[6];
            SetdvSwitches sw;
            sw.retry = 0, sw.hdmode = hdmode, sw.idmeth = *w.i("idmeth"), sw.nodual = 0, sw.dbase = 1.0;
            sw.hweight = hweight, sw.omega = omega, sw.theta = 0.0;
            int32_t ier = 0;
            setdv(sw, a, setdv_real_ops(a), &ier);
            st = ier;
        }
        if (st != 0) return st;
        // dX is formed from dx, and caldzz takes that dX as input for dZ, so the order of the two
        // calls matters.
        caldxx(isnlsdp, q.p[7], q.p[0]);
        if (nblk > 0) {
            caldzz(w.da("xx"), q.p[7], w.da("xx1"), w.da("zz"), q.p[8], w.da("tt3"), &emu, &n, &nblk, w.ia("adim"),
                   &atsize, w.ia("ahead"), w.ia("arow"), w.ia("acol"), w.da("aval"), w.ia("amat"), w.i("alen"),
                   q.p[0], w.ia("ipfc"));
        }
        return 0;
    };
    if (int st = direction(SD, 1, 0.0, 1.0); st != 0) return st;
    if (int st = direction(N, 0, 1.0, 0.0); st != 0) return st;
    // With a zero Hessian the dual equations hold no primal part, and the
    // Newton direction's dual parts satisfy them. The first-order direction's
    // own dual parts leave them off by its shift times dx, which a stage taken
    // near the end would add to a dual residual already at the rounding level:
    // it takes the Newton direction's dual parts instead.
    if (model_hessian_is_zero())
        for (int k : {2, 3, 4, 5, 6, 8}) std::copy(N.p[k], N.p[k] + L.len[k], SD.p[k]);

    auto norm = [&](const Dir& q) {
        return calcDirNormSDP(q.p[0], q.p[1], q.p[3], q.p[4], q.p[5], q.p[6], q.p[7], q.p[8]);
    };
    auto step_of = [&](const Dir& q, double* a, double* dpf, double* h) {
        if (const auto& seam = sdp_steps_seams().step)
            return seam(a, dpf, h, q.p[0], q.p[1], q.p[3], q.p[4], q.p[5], q.p[6], q.p[7], q.p[8]);
        return getStepAndDpf(a, dpf, h, q.p[0], q.p[1], q.p[3], q.p[4], q.p[5], q.p[6], q.p[7], q.p[8]);
    };
    // Both norms are taken before N may be shortened below; nSD also serves the radius tests of
    // the path.
    const double nSD = norm(SD), nN = norm(N);
    // D starts as the full Newton direction, which the non-monotone trial below steps along.
    for (int k = 0; k < 9; ++k) std::copy(N.p[k], N.p[k] + L.len[k], D.p[k]);

    double alpha = 1.0, aSD = 1.0, dpf = 0.0, dpfSD = 0.0, h = 0.0, hSD = 0.0;
    if (int st = step_of(D, &alpha, &dpf, &h); st != 0) return st;

    // Pieces of the penalty update.
    double* rho = w.da("rho");
    // Takes two dual directions: the Newton trial passes dyN twice, the path passes dyN and dyP.
    auto rho2 = [&](const double* ya, const double* yb) {
        rhoupd2(&m, w.i("imup"), w.i("lgmax"), w.i("large"), w.d("rhomax"), w.d("rhomin"), w.da("re"), w.d("rhofac"),
                w.da("y"), ya, yb, rho, w.i("irup"));
    };

    // The current point and the trial point.
    const double *x = w.da("x"), *s = w.da("s"), *zl = w.da("zl"), *zu = w.da("zu"), *wl = w.da("wl"),
                 *wu = w.da("wu"), *gi = w.da("gi"), *xx = w.da("xx");
    double* zz = w.da("zz");
    double *xt = w.da("xt"), *st_ = w.da("st"), *zlt = w.da("zlt"), *zut = w.da("zut"), *wlt = w.da("wlt"),
           *wut = w.da("wut"), *ft = w.d("ft"), *git = w.da("git"), *tt = w.da("tt"), *tt2 = w.da("tt2");
    const double* resdp = w.d("resdp");
    double *alphx = w.d("alphx"), *alphs = w.d("alphs"), *alphz = w.d("alphz"), *alphw = w.d("alphw");
    int32_t* mgx = w.i("mgx");
    int32_t* neval = w.i("neval");
    const int32_t alen = *w.i("alen"), xlen = *w.i("xlen");
    double* aval = w.da("aval");
    double* xval = w.da("xval");

    int32_t status = 0;
    // The merit contains the penalties, so this value belongs to the penalties in force when it is
    // called and must be taken again after they change.
    auto current_merit = [&] {
        return calcMeritFunctionSDP(*w.d("f"), gi, x, s, zl, zu, wl, wu, zz, xx, resdp, &status);
    };
    // Trial point at step a along D; false when the evaluation failed.
    auto form_trial = [&](double a) {
        *alphw = *alphz = *alphs = *alphx = a;
        // The multiplier part, index 2, has no trial value here.
        for (int32_t i = 0; i < n; ++i) xt[i] = x[i] + a * D.p[0][i];
        for (int32_t i = 0; i < mi; ++i) st_[i] = s[i] + a * D.p[1][i];
        for (int32_t i = 0; i < nlo; ++i) zlt[i] = zl[i] + a * D.p[3][i];
        for (int32_t i = 0; i < nup; ++i) zut[i] = zu[i] + a * D.p[4][i];
        for (int32_t i = 0; i < mlo; ++i) wlt[i] = wl[i] + a * D.p[5][i];
        for (int32_t i = 0; i < mup; ++i) wut[i] = wu[i] + a * D.p[6][i];
        for (int32_t i = 0; i < atsize; ++i) {
            tt[i] = xx[i] + a * D.p[7][i];
            tt2[i] = zz[i] + a * D.p[8][i];
        }
        // The counter is raised only for the evaluation, so the trial point carries a stamp other
        // than the current one, and is put back even when the evaluation fails.
        ++*mgx;
        int32_t stamp = *mgx;
        const int ev = sdp_steps_evaluate(&stamp, xt, git, ft);
        --*mgx;
        return ev == 0;
    };
    // Merit of the trial point; false when it failed or is not finite.
    auto trial_merit = [&](double* pft) {
        // A local residual, so the current point's resdp keeps its value. Needs a successful
        // form_trial first; the callers' && ensures that.
        double resdpT = 0.0;
        getresdp(&resdpT, isnlsdp);
        reset_mgfnx();
        int32_t ms = 0;
        *pft = calcMeritFunctionSDP(*ft, git, xt, st_, zlt, zut, wlt, wut, tt2, tt, &resdpT, &ms);
        // getresdp left aval and xval at xt; this brings them back to x, which the next pass or
        // trial relies on.
        sdp_steps_refresh(x, alen, aval, xlen, xval);
        return ms == 0 && std::isfinite(*pft);
    };

    // Non-monotone Newton step.
    double pf = 0.0;
    // Only a Newton direction with a negative slope is tried. The penalties are updated first, so
    // pf and pft are measured with the same ones.
    if (dpf < 0.0) {
        rho2(dyN.data(), dyN.data());
        std::vector<double> t(std::max(atsize, 1));
        // The block penalty is fitted to the step really taken, alpha dZN, not to the full
        // direction.
        for (int32_t i = 0; i < atsize; ++i) t[i] = alpha * dZN[i];
        rhoupdtrsdp(t.data(), t.data());
        pf = current_merit();
        if (status != 0) return status;
        double pft = 0.0;
        const bool ok = form_trial(alpha) && trial_merit(&pft);
        if (*w.i("imup") != 0 || g.firstUse) {
            g.upperBound = pf;
            g.firstUse = false;
        }
        trace("upperBound = %g, pft = %g, pf = %g\n", g.upperBound, pft, pf);
        // Any decrease of the merit is enough here; the trust radius is neither consulted nor
        // changed.
        if (ok && pft < pf) {
            g.upperBound = pf;
            trace("TRSDP: nonMonotone Procedure is selected.\n");
            std::copy(tt2, tt2 + atsize, zz);
            *neval = 0;
            return 0;
        }
        *w.i("nmnst") = 0;
    }

    // Bound on the Newton direction.
    const double M = *w.d("Mmu_TIPM");
    // Limits the length of N to M times that of SD. With M = 10, nSD = 2 and nN = 50 the factor is
    // 0.4 and the new norm 20. The test on nN avoids dividing zero by zero. All nine parts are
    // scaled, dy included, so N stays one consistent direction.
    if (M * nSD <= nN && nN > 0.0) {
        trace("TRSDP: Newton Direction Shrinked!\n");
        const double c = M * nSD / nN;
        for (int k = 0; k < 9; ++k) scaleVectorSDP(c, L.len[k], N.p[k]);
    }
    // A blend of the two directions gives a Z + dZ no larger in any entry than the larger of the
    // two ends, so a block penalty fitted to both ends covers the stages between them. It uses N
    // as possibly shortened above.
    rho2(dyN.data(), dyP.data());
    rhoupdtrsdp(dZP.data(), dZN.data());
    if (int st = step_of(SD, &aSD, &dpfSD, &hSD); st != 0) return st;

    double* delta = w.d("delta");
    int32_t* dltrs = w.i("dltrs");
    int32_t* idlt = w.i("idlt");
    int32_t* ilp = w.i("ilp");
    for (int pass = 0; pass < kPathPassLimit; ++pass) {
        // Stage 0 is N and stage 10 is SD; stage 3 is 0.7 N + 0.3 SD. neval records the stage, and
        // ilp is set once the SD end is reached.
        for (int a = 0; a <= 10; ++a) {
            const int bw = 10 - a;
            for (int k = 0; k < 9; ++k)
                for (int64_t i = 0; i < L.len[k]; ++i) D.p[k][i] = (bw * N.p[k][i] + a * SD.p[k][i]) * 0.1;
            *neval = a;
            if (a >= 10) *ilp = 1;
            const double d = norm(D);
            // A radius never set (or worn down to nothing) is set afresh too:
            // a zero radius would take zero steps for ever.
            if (*dltrs != 0 || !(*delta > 1e-12)) {
                *delta = 0.75 * std::max(nSD, d);
                *dltrs = 0;
            }
            if (int st = step_of(D, &alpha, &dpf, &h); st != 0) return st;
            // Stages with a positive slope are passed over, except the last, so the loop always
            // ends with a step computed for D. Stage 10 is taken even if it fails the model test
            // below.
            if (dpf > 0.0 && a < 10) continue;
            // Keeps the step length alpha * d within the radius: delta = 1 and d = 4 allow at most
            // 0.25. aSD is carried from pass to pass and can only go down.
            if (d > *delta) alpha = std::min(alpha, *delta / d);
            if (nSD > *delta) aSD = std::min(aSD, *delta / nSD);
            trace("TRSDP: [SD] %g,  [MG] %g\n", 0.5 * aSD * dpfSD, alpha * dpf);
            // Accepts the first stage whose quadratic model falls at least half as far as the
            // model along SD. With aSD = 1, dpfSD = -4 and hSD = 4 the SD model is -2, so the
            // stage must reach -1; alpha = 0.5, dpf = -3 and h = 2 give -1.25 and pass.
            if (alpha * dpf + 0.5 * alpha * alpha * h <= 0.5 * (aSD * dpfSD + 0.5 * aSD * aSD * hSD)) break;
        }
        // Trial of the taken stage.
        *alphw = *alphz = *alphs = *alphx = alpha;
        // itm is 0 until a path trial is refused. The first pass must compute pf because the
        // penalties changed after the Newton trial; later passes reuse it, since neither the
        // current point nor the penalties change between them.
        if (*itm == 0) {
            pf = current_merit();
            if (status != 0) return status;
        }
        double pft = 0.0;
        const bool ok = form_trial(alpha) && trial_merit(&pft);
        // Compares the real change with the first-order prediction, without the curvature term.
        // For dm = -4, a df of -1 or higher halves the radius, -3 or lower doubles it, and values
        // between leave it alone; idlt records 1, 2 or 0.
        const double df = pft - pf, dm = alpha * dpf;
        if (!ok) {
            // A failed trial is refused like a rise of the merit.
            *delta /= 2.0;
            *idlt = 1;
        } else if (df >= 0.25 * dm) {
            *delta /= 2.0;
            *idlt = 1;
        } else if (df <= 0.75 * dm) {
            *delta *= 2.0;
            *idlt = 2;
        } else {
            *idlt = 0;
        }
        // Acceptance is separate from the radius update: a step with a poor decrease is still
        // taken, though the radius was halved. The margin tolerates rounding; for pf = 99 the
        // merit may rise by 1e-6.
        if (!ok || pft > pf + 1e-8 * (1.0 + std::fabs(pf))) {
            if (ok) {
                trace("TRSDP: pft: %g. pf: %g\n", pft, pf);
                trace("TRSDP: Trust Radius Shrinked...\n");
            }
            *itm = 1;
            // The next pass walks the path again with the same N and SD; what differs is the
            // radius, and the step lengths cut by it.
            continue;
        }
        // On acceptance the trial Z becomes the current one, as in the Newton branch above.
        std::copy(tt2, tt2 + atsize, zz);
        return 0;
    }
    // All passes were refused: zz is unchanged, itm is 1, the radius keeps its last value, and the
    // trial arrays hold a refused point.
    return 4;
}
