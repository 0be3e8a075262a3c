#include "front/output_phase.h"

#include <algorithm>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "front/answer_check.h"
#include "front/method_entries.h"
#include "front/numeric_utils.h"
#include "front/statch.h"
#include "io/result_file.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "kelvo/progress_text.h"
#include "kelvo/result_bridges.h"
#include "kelvo/sdp_duals.h"
#include "model/sdp_entries.h"
#include "model/system.h"
#include "prep/calc_params.h"
#include "prep/clean.h"
#include "prep/core_settings.h"
#include "prep/element_lists.h"
#include "prep/model_bridge.h"
#include "prep/pack_kernels.h"
#include "prep/prep_driver.h"
#include "prep/result_eval.h"
#include "prep/trace_units.h"
#include "prep/vrbin.h"
#include "prep/work_views.h"

namespace {

// Positions of the output block's arrays (1-based).
struct OutLayout {
    int korg = 1, spare1 = 1, spare2 = 1, vstorg = 1, fstorg = 1;
    int zorg = 1, gorg = 1, zlorg = 1, zuorg = 1, wlorg = 1, wuorg = 1, dspare1 = 1, dspare2 = 1;
};
OutLayout g_out;
double g_rl0 = 0.0, g_rl1 = 0.0;
bool g_rlMeasured = false;
double g_printedObjective = 0.0;
bool g_printedObjectiveSet = false;

// The preparation block's views and sizes that the restoration reads.
struct Prep {
    int nvar, nfnc, n, nl, nu, nlu, m, me, ml, mu, mlu, nrln;
    int *kvar, *kfun, *khess, *ihrln, *jrln, *irln, *njrln, *itrln, *iprc, *ipfc, *ipfr, *ivtyp, *itvar;
    double *vrnam, *bl, *bu, *funam, *cl, *cu, *xorg, *forg, *yorg, *arln;
    double *x, *y, *zl, *zu, *wl, *wu, *gi, *xl, *xu, *ge, *gl, *gu;
    double *scvc, *scvr, *sfr, *shift;
    ResultLists lists;
};

Prep prep_views(int* iw, double* dw) {
    const PrepScalars& s = prep_scalars;
    auto I = [&](int32_t pos) { return iw + (pos - 1); };
    auto D = [&](int32_t pos) { return dw + (pos - 1); };
    Prep p;
    p.nvar = s.nvar, p.nfnc = s.nfnc, p.n = s.n, p.nl = s.nl, p.nu = s.nu, p.nlu = s.nlu;
    p.m = s.m, p.me = s.me, p.ml = s.ml, p.mu = s.mu, p.mlu = s.mlu, p.nrln = s.nrln;
    p.kvar = I(s.kvar), p.kfun = I(s.kfun), p.khess = I(s.khess), p.ihrln = I(s.ihrln), p.jrln = I(s.jrln);
    p.irln = I(s.irln), p.njrln = I(s.njrln), p.itrln = I(s.itrln), p.iprc = I(s.iprc), p.ipfc = I(s.ipfc);
    p.ipfr = I(s.ipfr), p.ivtyp = I(s.ivtyp), p.itvar = I(s.itvar);
    p.vrnam = D(s.vrnam), p.bl = D(s.bl), p.bu = D(s.bu), p.funam = D(s.funam), p.cl = D(s.cl), p.cu = D(s.cu);
    p.xorg = D(s.xorg), p.forg = D(s.forg), p.yorg = D(s.yorg), p.arln = D(s.arln);
    p.x = D(s.solPtr[0]), p.y = D(s.solPtr[1]), p.zl = D(s.solPtr[3]), p.zu = D(s.solPtr[4]);
    p.wl = D(s.solPtr[5]), p.wu = D(s.solPtr[6]), p.gi = D(s.solPtr[7]);
    p.xl = D(s.xl), p.xu = D(s.xu), p.ge = D(s.ge), p.gl = D(s.gl), p.gu = D(s.gu);
    p.scvc = D(s.scvc), p.scvr = D(s.scvr), p.sfr = D(s.sfr), p.shift = D(s.sfc);
    ResultLists& L = p.lists;
    L.nvar = s.nvar, L.nfnc = s.nfnc, L.khess = p.khess, L.ifdf = calcprm::ifdf;
    if (s.nel0s > 0) L.ills = I(s.ills), L.jlls = I(s.jlls), L.jplls = I(s.jplls), L.alls = D(s.alls);
    if (s.neq0s > 0)
        L.j2qls = I(s.j2qls), L.j1qls = I(s.j1qls), L.jpqls = I(s.jpqls), L.iqls = I(s.iqls), L.aqls = D(s.aqls);
    L.fnl0 = D(s.fnl0);
    L.nanmx0 = s.nanmx0;
    if (s.nanmx0 > 0) L.iarw0 = I(s.iarw0), L.jacl0 = I(s.jacl0), L.anl0 = D(s.anl0);
    return p;
}

// The output block's arrays.
struct Out {
    int *korg, *vstorg, *fstorg;
    double *zorg, *gorg, *zlorg, *zuorg, *wlorg, *wuorg;
};

Out out_views(int* oiw, double* odw) {
    Out o;
    o.korg = oiw + (g_out.korg - 1), o.vstorg = oiw + (g_out.vstorg - 1), o.fstorg = oiw + (g_out.fstorg - 1);
    o.zorg = odw + (g_out.zorg - 1), o.gorg = odw + (g_out.gorg - 1), o.zlorg = odw + (g_out.zlorg - 1);
    o.zuorg = odw + (g_out.zuorg - 1), o.wlorg = odw + (g_out.wlorg - 1), o.wuorg = odw + (g_out.wuorg - 1);
    return o;
}

int elastic_count() {
    const OutputElasticOps& e = output_elastic_ops();
    return e.elastic_variable_count ? e.elastic_variable_count() : 0;
}

bool elastic_on() {
    const OutputElasticOps& e = output_elastic_ops();
    return e.elastic_mode && e.elastic_mode() != 0;
}

// The runs that ended without an integer-feasible point keep their values.
bool keeps_fractional(int message) {
    switch (message) {
    case 14: case 16: case 19: case 20: case 22: case 32: case 44: return true;
    default: return false;
    }
}

// Removed variables and functions: dual 1e50, the others 0.
void mark_removed(const Prep& p, const Out& o) {
    for (int j = 0; j < p.nvar; ++j) o.zorg[j] = p.ipfc[j] == -1 ? 1e50 : 0.0;
    for (int k = 0; k < p.nfnc; ++k) p.yorg[k] = p.ipfr[k] == -1 ? 1e50 : 0.0;
}

// Integer variable i (internal) at model index j: rounded when the run's
// message allows it.
void round_value(const Prep& p, int i, int j, int message) {
    const int type = p.ivtyp[i - 1];
    if (type == 0) return;
    double threshold = 1.0;
    if (type == 4) {
        int32_t count = 0, limit = 0;
        double l1 = 0.0, l2 = 0.0, num = 0.0;
        int32_t jj = j;
        get_variable_attributes(&jj, &count, &l1, &l2, &num, &limit);
        threshold = limit;
    }
    double& v = p.xorg[j - 1];
    const double old = v;
    if (stvfog_round_value(message, type, threshold, &v) && get_output_level() >= 2)
        both_units_write("(a,i5,a,1pe17.10,2x,1pe17.10)", {ftn_text("#DEBUG stvfog rounded x("), ftn_int(j),
                                                            ftn_text(") = "), ftn_real(old), ftn_real(v)});
}

// Values within rounding of a bound are printed on it (see snap_value),
// where no row ends worse for it (see keep_moves_holding_rows). Linear
// models only: there the lists hold every term of every row.
void snap_to_bounds(const Prep& p, int elastic) {
    const ResultLists& L = p.lists;
    if (L.nanmx0 != 0 || L.j2qls != nullptr || prep_scalars.nblk != 0) return;
    // The rounding a solve leaves in its values: a few ulps of the largest.
    double largest = 0.0;
    for (int i = 0; i < p.n; ++i)
        if (std::isfinite(p.x[i])) largest = std::max(largest, std::fabs(p.x[i]));
    const double rounding = 8.0 * DBL_EPSILON * largest;
    // The internal bounds' layout: lower-only, upper-only, two-sided, free.
    const int lowerOnly = p.nl, upperEnd = p.nl + p.nu, twoSidedEnd = p.nl + p.nu + p.nlu;
    std::vector<double> target(static_cast<size_t>(p.nvar), 0.0);
    std::vector<char> moved(static_cast<size_t>(p.nvar), 0);
    bool any = false;
    for (int i = 1; i <= p.n; ++i) {
        const int j = p.iprc[i - 1];
        if (j < 1 || j > p.nvar - elastic || p.ivtyp[i - 1] != 0 || !std::isfinite(p.x[i - 1])) continue;
        const bool hasLo = i <= lowerOnly || (i > upperEnd && i <= twoSidedEnd);
        const bool hasUp = i > lowerOnly && i <= twoSidedEnd;
        const double lo = hasLo ? p.xl[i <= lowerOnly ? i - 1 : i - p.nu - 1] : -HUGE_VAL;
        const double up = hasUp ? p.xu[i - p.nl - 1] : HUGE_VAL;
        const double v = snap_value(p.x[i - 1], lo, up, rounding, p.scvc[i - 1], p.shift[i - 1], p.kvar[j - 1],
                                    p.bl[j - 1], p.bu[j - 1]);
        if (v == p.xorg[j - 1]) continue;
        target[j - 1] = v;
        moved[j - 1] = 1;
        any = true;
    }
    // Columns the cleaning removed take their values from its rows: one
    // left past a model bound by that rounding goes onto the bound.
    std::vector<char> removedMove(static_cast<size_t>(p.nvar), 0);
    bool anyRemoved = false;
    for (int j = 1; j <= p.nvar - elastic; ++j) {
        if (p.ipfc[j - 1] >= 1 || !std::isfinite(p.xorg[j - 1])) continue;
        const int k = p.kvar[j - 1];
        const double v = p.xorg[j - 1];
        double b = v;
        if ((k == 0 || k == 1 || k == 3) && v < p.bl[j - 1]) b = p.bl[j - 1];
        if ((k == 0 || k == 2 || k == 3) && v > p.bu[j - 1]) b = p.bu[j - 1];
        if (b == v) continue;
        target[j - 1] = b;
        removedMove[j - 1] = 1;
        anyRemoved = true;
    }
    if (anyRemoved) {
        keep_moves_within_row_rounding(p.nvar, p.nfnc, p.kfun, p.cl, p.cu, L.fnl0, L.ills, L.jlls, L.jplls, L.alls,
                                       p.xorg, target.data(), removedMove.data());
        for (int j = 0; j < p.nvar; ++j)
            if (removedMove[j]) moved[j] = 1, any = true;
    }
    if (!any) return;
    keep_moves_holding_rows(p.nvar, p.nfnc, p.kfun, p.cl, p.cu, L.fnl0, L.ills, L.jlls, L.jplls, L.alls, p.xorg,
                            target.data(), moved.data());
    for (int j = 0; j < p.nvar; ++j)
        if (moved[j]) p.xorg[j] = target[j];
}

// A bound multiplier of the method carries its dual residual, which the
// method keeps small beside the run's largest terms, not beside the
// column's own (an interior point's, in columns of small units, can miss by
// a percent of them). Where the multiplier presses on a bound the column
// has, the reduced cost at the restored row multipliers (gorg) fixes it:
// the column takes it when it differs from the method's by less than that
// multiplier, so its sign stays and its product with the column's distance
// from the bound at most doubles. Linear continuous models only: there the
// lists hold every term of every row.
void settle_bound_multipliers(const Prep& p, const Out& o, int elastic) {
    const ResultLists& L = p.lists;
    if (L.nanmx0 != 0 || L.j2qls != nullptr || L.ills == nullptr || prep_scalars.nblk != 0) return;
    for (int j = 0; j < p.nvar; ++j)
        if (p.itvar[j] != 0) return;
    for (int j = 0; j < p.nvar - elastic; ++j) {
        const int k = p.kvar[j];
        const double z = o.zorg[j], g = o.gorg[j];
        if (p.ipfc[j] < 1 || z == 0.0 || !std::isfinite(z) || !std::isfinite(g)) continue;
        const bool presses = z > 0.0 ? (k == 1 || k == 3) : (k == 2 || k == 3);
        if (!presses || !(std::fabs(g - z) < std::fabs(z))) continue;
        o.zorg[j] = g;
        split_dual(o.zorg[j], p.kvar[j], o.zlorg[j], o.zuorg[j]);
    }
}

void residual_line(int width, int first, int total, double rl, int index) {
    if (get_output_level() < 2) return;
    if (width == 9)
        both_units_write("(a,i9,a,i9,a,2x,a,1pe17.10,2x,a,i5)",
                         {ftn_text("I = "), ftn_int(first), ftn_text("(/"), ftn_int(total), ftn_text(")"),
                          ftn_text("rlnm = "), ftn_real(rl), ftn_text("irlmx = "), ftn_int(index)});
}

void stvfog(int message, const Prep& p, const Out& o, double f) {
    const int level = get_output_level();
    // 1. Infeasible in preprocessing: the removed items are marked.
    if (message == 2) mark_removed(p, o);

    // 2. Primal values, integer values rounded.
    for (int i = 1; i <= p.n; ++i) {
        const int j = p.iprc[i - 1];
        p.xorg[j - 1] = p.x[i - 1] / p.scvc[i - 1] + p.shift[i - 1];
        round_value(p, i, j, message);
    }

    // 3. Elastic variables are kept aside and read 0.
    const int c = elastic_count();
    if (c > 0) {
        const OutputElasticOps& e = output_elastic_ops();
        if (e.keep_elastic_values) e.keep_elastic_values(c, p.xorg + (p.nvar - c));
        for (int j = p.nvar - c; j < p.nvar; ++j) p.xorg[j] = 0.0;
    }
    if (message != 2) snap_to_bounds(p, c);

    // 4. Variable duals.
    for (int j = 1; j <= p.nvar; ++j) {
        int32_t side = -1;
        double dual = 0.0, bound = 0.0;
        variable_dual_result(j, p.nvar, p.n, p.nl, p.nu, p.nlu, p.m, p.ipfc, p.shift, p.scvr, p.scvc, p.xl, p.xu,
                             p.zl, p.zu, side, dual, bound, o.zlorg[j - 1], o.zuorg[j - 1]);
        o.zorg[j - 1] = dual;
    }
    // 5. Function duals.
    for (int k = 1; k <= p.nfnc; ++k) {
        int32_t side = -1;
        double mult = 0.0, bound = 0.0;
        function_dual_result(k, p.nfnc, p.m, p.me, p.ml, p.mu, p.mlu, p.ipfr, p.y, p.sfr, p.scvr, p.ge, p.gl, p.gu,
                             p.wl, p.wu, side, mult, bound, o.wlorg[k - 1], o.wuorg[k - 1]);
        p.yorg[k - 1] = mult;
    }

    // 6, 7. Function values, the Lagrangian's gradient, the comparison.
    function_values_and_gradient(p.lists, p.xorg, p.yorg, p.forg, o.gorg);
    if (level >= 2) cmpfog(p.nfnc, p.ipfr, p.funam, p.forg, f, p.gi, p.scvr, p.sfr);

    // 8, 9. Residual before the reductions are undone.
    for (int j = 0; j < p.nvar; ++j) o.korg[j] = p.ipfc[j];
    int32_t index = 0;
    dual_residual_norm(p.nvar, o.korg, o.zorg, o.gorg, g_rl0, index);
    residual_line(9, 0, p.nrln + 1, g_rl0, index);

    // 10. The reductions of the cleaning, last first. The status array of
    // the functions (written by the status check later) first marks the
    // rows with nonlinear or quadratic parts: only those need the row's
    // gradient, and one pass over the lists keeps the loop linear.
    int* curved = o.fstorg;
    for (int k = 0; k < p.nfnc; ++k) curved[k] = 0;
    if (p.nrln > 0) {
        const ResultLists& L = p.lists;
        for (int e = 0; e < L.nanmx0; ++e)
            if (L.iarw0[e] >= 1 && L.iarw0[e] <= p.nfnc) curved[L.iarw0[e] - 1] = 1;
        if (L.j2qls)
            for (int j = 1; j <= p.nvar; ++j)
                for (int e = L.j2qls[j - 1]; e != 0; e = L.jpqls[e - 1])
                    if (L.iqls[e - 1] >= 1 && L.iqls[e - 1] <= p.nfnc) curved[L.iqls[e - 1] - 1] = 1;
    }
    // The bounds each variable sits at, singleton rows' bounds included:
    // they tell the side a forcing equality was forced at.
    std::vector<char> lowSide, upSide;
    if (p.nrln > 0) {
        lowSide.assign(static_cast<size_t>(p.nvar), 0);
        upSide.assign(static_cast<size_t>(p.nvar), 0);
        bound_sides(p.nrln, p.itrln, p.irln, p.ihrln, p.jrln, p.arln, p.forg, p.kfun, p.cl, p.cu, p.nvar, p.xorg,
                    p.kvar, p.bl, p.bu, lowSide.data(), upSide.data());
    }
    for (int r = p.nrln, undone = 1; r >= 1; --r, ++undone) {
        const int row = p.irln[r - 1], type = p.itrln[r - 1];
        const int first = p.ihrln[r - 1], end = p.ihrln[r];
        const int taken = p.njrln[r - 1];
        double& yrow = p.yorg[row - 1];
        if (type == 1 && end > first) {
            const int j = p.jrln[first - 1];
            const double a = p.arln[first - 1];
            int32_t side = -1;
            double dual = 0.0, bound = 0.0, pl = 0.0, pu = 0.0, mult = 0.0, b = 0.0;
            variable_dual_result(j, p.nvar, p.n, p.nl, p.nu, p.nlu, p.m, p.ipfc, p.shift, p.scvr, p.scvc, p.xl,
                                 p.xu, p.zl, p.zu, side, dual, bound, pl, pu);
            // The reduced cost to hand out is the Lagrangian's gradient as
            // the reductions undone so far leave it, for a variable of the
            // internal problem too: a second singleton row on it must not
            // get the internal bound dual again.
            const int32_t internal = p.ipfc[j - 1] >= 1 ? 1 : 0;
            restore_reduction_type1_bound(internal, bound, o.gorg[j - 1], p.xorg[j - 1], mult, b);
            restore_reduction_type1_value(a, p.xorg[j - 1], p.forg[row - 1], p.kvar[j - 1], p.bl[j - 1],
                                          p.bu[j - 1], p.kfun[row - 1], p.cl[row - 1], p.cu[row - 1], mult, b, yrow,
                                          o.zorg[j - 1]);
        } else if (type == 2) {
            for (int e = first; e < first + taken; ++e) {
                const int j = p.jrln[e - 1];
                if (p.ipfc[j - 1] < 1) o.zorg[j - 1] = o.gorg[j - 1];
            }
            restore_reduction_type2(taken, p.jrln + (first - 1), p.arln + (first - 1), p.kvar, p.bl, p.bu, p.xorg,
                                    o.zorg, p.forg[row - 1], p.kfun[row - 1], p.cl[row - 1], p.cu[row - 1], yrow,
                                    lowSide.data(), upSide.data());
        }
        for (int e = first; e < end; ++e) o.gorg[p.jrln[e - 1] - 1] -= p.arln[e - 1] * yrow;
        const int32_t row32 = row;
        if (curved[row - 1]) row_gradient_update(p.lists, row32, yrow, p.xorg, o.gorg);
        for (int e = first; e < first + taken; ++e) o.korg[p.jrln[e - 1] - 1] = 0;
        split_dual(yrow, p.kfun[row - 1], o.wlorg[row - 1], o.wuorg[row - 1]);
        for (int e = first; e < first + taken; ++e) {
            const int j = p.jrln[e - 1];
            split_dual(o.zorg[j - 1], p.kvar[j - 1], o.zlorg[j - 1], o.zuorg[j - 1]);
        }
        if (level >= 2) {
            double rl = 0.0;
            int32_t at = 0;
            dual_residual_norm(p.nvar, o.korg, o.zorg, o.gorg, rl, at);
            if (type == 1)
                both_units_write("(a,i3,a,i3,a,2x,a,1pe10.3,2x,a,i5,a,i1,2x,a,i5,2x,a,i5)",
                                 {ftn_text("I = "), ftn_int(undone), ftn_text("(/"), ftn_int(p.nrln + 1),
                                  ftn_text(")"), ftn_text("rlnm:"), ftn_real(rl), ftn_text("rlmx:"), ftn_int(at),
                                  ftn_text(" type:"), ftn_int(type), ftn_text("ROW:"), ftn_int(row),
                                  ftn_text("COL:"), ftn_int(p.jrln[first - 1])});
            else
                both_units_write("(a,i3,a,i3,a,2x,a,1pe10.3,2x,a,i5,a,i1,2x,a,i5)",
                                 {ftn_text("I = "), ftn_int(undone), ftn_text("(/"), ftn_int(p.nrln + 1),
                                  ftn_text(")"), ftn_text("rlnm:"), ftn_real(rl), ftn_text("rlmx:"), ftn_int(at),
                                  ftn_text(" type:"), ftn_int(type), ftn_text("ROW:"), ftn_int(row)});
        }
    }

    // 11. Fixed variables take the gradient as their dual.
    const double epsil0 = coretol::epsil0;
    for (int j = 0; j < p.nvar; ++j) {
        if (p.kvar[j] == 0) {
            o.zorg[j] = o.gorg[j];
        } else if (p.kvar[j] == 3 && std::fabs(p.bl[j] - p.bu[j]) < epsil0) {
            o.zorg[j] = o.gorg[j];
            o.zlorg[j] = std::max(o.gorg[j], 0.0);
            o.zuorg[j] = std::max(-o.gorg[j], 0.0);
        }
    }
    // 12.
    if (message == 2) mark_removed(p, o);

    // 13. Values, gradient and the functions' magnitudes.
    function_values_and_gradient(p.lists, p.xorg, p.yorg, p.forg, o.gorg);
    function_values_and_gradient_rows(p.lists, p.xorg, o.wlorg);
    // A column the cleaning removed has no multiplier of the method's: its
    // reduced cost at the restored row multipliers is the one that makes
    // its equation hold, in the model's units.
    if (message != 2)
        for (int j = 0; j < p.nvar - c; ++j)
            if (p.ipfc[j] < 1) {
                o.zorg[j] = o.gorg[j];
                split_dual(o.zorg[j], p.kvar[j], o.zlorg[j], o.zuorg[j]);
            }

    if (message != 2) settle_bound_multipliers(p, o, c);

    // 14. Residual after the reductions.
    for (int j = 0; j < p.nvar; ++j) o.korg[j] = 0;
    dual_residual_norm(p.nvar, o.korg, o.zorg, o.gorg, g_rl1, index);
    residual_line(9, p.nrln + 1, p.nrln + 1, g_rl1, index);
    // The residual stands for the model only where the lists hold all of
    // it: linear rows and objective (no nonlinear or quadratic entries, no
    // semidefinite blocks).
    if (p.lists.nanmx0 == 0 && p.lists.j2qls == nullptr && prep_scalars.nblk == 0) note_output_residuals(g_rl0, g_rl1);
    if (level >= 2) {
        cksgog(p.nvar, o.zorg, p.kvar, p.nfnc, p.yorg, p.kfun);
        ckfsog(p.nvar, p.xorg, p.kvar, p.bl, p.bu, p.nfnc, p.forg, p.kfun, p.cl, p.cu);
    }

    // 15. Variable types in the model's numbering.
    for (int j = 0; j < p.nvar; ++j) o.korg[j] = -1;
    for (int i = 1; i <= p.n; ++i) o.korg[p.iprc[i - 1] - 1] = p.ivtyp[i - 1];

    // 16. Elastic bookkeeping.
    const OutputElasticOps& e = output_elastic_ops();
    if (e.keep_row_values) e.keep_row_values(p.yorg);
    if (e.build_iis_lists)
        e.build_iis_lists(p.nvar, p.nfnc, p.kfun, prep_scalars.nel0s, p.lists.ills, p.lists.jlls, p.lists.jplls,
                          p.lists.alls);
}

// Per variable, the sum of the magnitudes of the terms of the Lagrangian's
// gradient -sum_f yorg(f) * grad f at xorg (the measure of its reduced cost).
void gradient_term_sizes(const ResultLists& L, const double* xorg, const double* yorg, double* size) {
    for (int j = 0; j < L.nvar; ++j) size[j] = 0.0;
    for (int e = 1; e <= L.nanmx0; ++e) {
        const int f = L.iarw0[e - 1];
        if (f >= 1 && f <= L.nfnc) size[L.jacl0[e - 1] - 1] += std::fabs(L.anl0[e - 1] * yorg[f - 1]);
    }
    for (int f = 1; L.ills != nullptr && f <= L.nfnc; ++f)
        for (int e = L.ills[f - 1]; e != 0; e = L.jplls[e - 1]) {
            const int j = L.jlls[e - 1];
            if (j != 0) size[j - 1] += std::fabs(yorg[f - 1] * L.alls[e - 1]);
        }
    if (L.j2qls == nullptr) return;
    for (int j = 1; j <= L.nvar; ++j)
        for (int e = L.j2qls[j - 1]; e != 0; e = L.jpqls[e - 1]) {
            const int q = L.j1qls[e - 1];
            const double w = std::fabs(yorg[L.iqls[e - 1] - 1] * L.aqls[e - 1]);
            size[j - 1] += w * std::fabs(xorg[q - 1]);
            if (q != j) size[q - 1] += w * std::fabs(xorg[j - 1]);
        }
}

// The simplex, the active-set method and the SQP methods end at a vertex or
// a stationary point whose reduced costs they test in their scaled space.
// Their signs are checked again here, unscaled and per column. The SQP
// methods are checked on linear and quadratic problems only: for other
// functions the lists need not hold the whole gradient. Runs with integer
// variables (their last node's bounds are not the model's) and the
// infeasibility analysis (another objective) are left out. Answers whether a
// sign is wrong.
// The rounding the solves leave on a multiplier, of the multipliers' size.
constexpr double kSolveRounding = 1e-11;

bool dual_signs_wrong(const Prep& p, const Out& o) {
    const int method = calcprm::method;
    const bool sqp = method == 7 || method == 8;
    if (method != 3 && method != 5 && !sqp) return false;
    if (sqp && (prep_scalars.problemKind != 1 && prep_scalars.problemKind != 2)) return false;
    if (elastic_on()) return false;
    // The model's types, not only the columns left: integers the
    // preprocessing fixed from their rows make the run a MIP all the same.
    for (int i = 0; i < p.nvar; ++i)
        if (p.itvar[i] != 0) return false;
    // gorg still holds the Lagrangian's gradient of step 13.
    std::vector<double> size(static_cast<size_t>(p.nvar));
    gradient_term_sizes(p.lists, p.xorg, p.yorg, size.data());
    // Rounding leaves reduced costs of about 1e-14 on columns whose terms
    // are all that small (a zero cost beside a multiplier that should be
    // zero): a floor far below the median column's size takes them in
    // without letting one big cost hide the others. Where most columns are
    // such (an SQP run leaves rounding, not zeros, on inactive rows) the
    // median is rounding too: the floor is then set by the smallest
    // nonzero cost, far below it.
    std::vector<double> sizes;
    for (double v : size)
        if (v > 0.0) sizes.push_back(v);
    double median = 0.0;
    if (!sizes.empty()) {
        const auto mid = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
        std::nth_element(sizes.begin(), mid, sizes.end());
        median = *mid;
    }
    std::vector<double> cost(static_cast<size_t>(p.nvar));
    objective_coefficients(&p.nvar, &p.nfnc, p.kfun, &prep_scalars.nel0s, p.lists.ills, p.lists.jlls,
                           p.lists.jplls, p.lists.alls, cost.data());
    double smallestCost = 0.0;
    for (double c : cost)
        if (c != 0.0 && (smallestCost == 0.0 || std::fabs(c) < smallestCost)) smallestCost = std::fabs(c);
    const double t = std::sqrt(std::max(coretol::epsil0, 0.0));
    const double floor = 1e-6 * t * std::max(median, smallestCost);
    // A row multiplier that should be zero is left at the rounding of the
    // solves, which is relative to the multipliers of the row's own size,
    // not to zero: the largest a column of the row off its bounds gives it
    // (that column's terms per unit of its coefficient). Each column takes that rounding
    // through its coefficients, in the units of every column and row.
    const ResultLists& L = p.lists;
    if (L.ills != nullptr) {
        // Products, quotients and sums that would overflow stay at the
        // largest double.
        const auto product = [](double a, double b) { return a > 1.0 && b > DBL_MAX / a ? DBL_MAX : a * b; };
        const auto add = [](double& sum, double t) { sum = t > DBL_MAX - sum ? DBL_MAX : sum + t; };
        // Only a column off its bounds gives a row multiplier its size: its
        // equation determines the multiplier (a column at a bound, a big
        // penalty's, determines nothing).
        const auto off_bounds = [&](int j) {
            const int k = p.kvar[j - 1];
            const double x = p.xorg[j - 1];
            if (k == 0) return false;
            if ((k == 1 || k == 3) && x == p.bl[j - 1]) return false;
            return !((k == 2 || k == 3) && x == p.bu[j - 1]);
        };
        std::vector<double> natural(static_cast<size_t>(p.nfnc), 0.0);
        for (int f = 1; f <= p.nfnc; ++f) {
            if (p.kfun[f - 1] == -1 || p.kfun[f - 1] == 4) continue;
            for (int e = L.ills[f - 1]; e != 0; e = L.jplls[e - 1]) {
                const int j = L.jlls[e - 1];
                const double a = std::fabs(L.alls[e - 1]);
                if (j != 0 && a > 0.0 && off_bounds(j))
                    natural[f - 1] =
                        std::max(natural[f - 1], a < 1.0 && size[j - 1] > DBL_MAX * a ? DBL_MAX : size[j - 1] / a);
            }
        }
        // Every multiplier may also keep a few ulps of the largest one: a
        // row in a region without costs, all of whose multipliers are that
        // rounding, has no size of its own.
        double largest = 0.0;
        for (int f = 1; f <= p.nfnc; ++f)
            if (p.kfun[f - 1] != -1 && p.kfun[f - 1] != 4 && std::fabs(p.yorg[f - 1]) < 1e50)
                largest = std::max(largest, std::fabs(p.yorg[f - 1]));
        const double ulps = product(8.0 * DBL_EPSILON / kSolveRounding, largest);
        for (int f = 1; f <= p.nfnc; ++f)
            if (p.kfun[f - 1] != -1 && p.kfun[f - 1] != 4) natural[f - 1] = std::max(natural[f - 1], ulps);
        std::vector<double> rounding(static_cast<size_t>(p.nvar), 0.0);
        for (int f = 1; f <= p.nfnc; ++f)
            for (int e = L.ills[f - 1]; e != 0 && natural[f - 1] > 0.0; e = L.jplls[e - 1]) {
                const int j = L.jlls[e - 1];
                if (j != 0) add(rounding[j - 1], product(std::fabs(L.alls[e - 1]), natural[f - 1]));
            }
        for (int j = 0; j < p.nvar; ++j)
            if (t > 0.0 && std::isfinite(size[j])) add(size[j], product(kSolveRounding / t, rounding[j]));
    }
    const int j = dual_sign_violation(t, p.nvar, p.xorg, p.kvar, p.bl, p.bu, o.gorg, size.data(), floor);
    if (j != 0 && get_output_level() >= 2)
        both_units_write("(a,i9,a,1pe17.10)", {ftn_text("# DUAL INFS (outnrs) j = "), ftn_int(j),
                                               ftn_text(" g = "), ftn_real(o.gorg[j - 1])});
    return j != 0;
}

// The semidefinite blocks as the model holds them where every element is
// linear in x: each element's constant and the entries of the variables
// (empty otherwise).
std::vector<AnswerModel::Block> linear_blocks(int nvar) {
    std::vector<AnswerModel::Block> blocks;
    int nblk = 0, lenx = 0, lena = 0;
    sdpdata_model_sizes(&nblk, &lenx, &lena);
    if (nblk <= 0 || lenx <= 0 || lena < 0) return blocks;
    std::vector<int> degree(static_cast<size_t>(lenx)), erow(degree.size()), ecol(degree.size());
    std::vector<double> evalue(degree.size()), constant(degree.size());
    sdpdata_model_degrees(degree.data());
    for (int d : degree)
        if (d > 1) return blocks;
    sdpdata_model_velems(erow.data(), ecol.data(), evalue.data());
    sdpdata_model_constants(constant.data());
    std::vector<int> dim(static_cast<size_t>(nblk)), head(static_cast<size_t>(nblk) + 1), ehead(head.size());
    std::vector<int> func(dim.size());
    std::vector<int> var(static_cast<size_t>(lena) + 1), row(var.size()), col(var.size());
    std::vector<double> val(var.size());
    sdpdata_model_headers(dim.data(), ehead.data(), head.data());
    sdpdata_model_block_functions(func.data());
    if (lena > 0) {
        sdpdata_model_vind(var.data());
        sdpdata_model_elems(row.data(), col.data(), val.data());
    }
    blocks.resize(static_cast<size_t>(nblk));
    for (int b = 0; b < nblk; ++b) {
        AnswerModel::Block& k = blocks[b];
        k.row = func[b];
        k.order = dim[b];
        for (int e = ehead[b] - 1; e < ehead[b + 1] - 1 && e < lenx; ++e)
            if (constant[e] != 0.0) k.entries.push_back({-1, erow[e] - 1, ecol[e] - 1, constant[e]});
        // The variables' entries; constant entries (variable 0) are the
        // elements' constants above.
        for (int e = head[b] - 1; e < head[b + 1] - 1 && e < lena; ++e) {
            if (var[e] < 0 || var[e] > nvar) return {};
            if (var[e] > 0) k.entries.push_back({var[e] - 1, row[e] - 1, col[e] - 1, val[e]});
        }
    }
    return blocks;
}

// The answer about to be reported, as the model has it: rows and their
// terms from the lists, multipliers as printed.
AnswerModel answer_model(const Prep& p, const Out& o) {
    const ResultLists& L = p.lists;
    AnswerModel m;
    const int nvar = p.nvar, nfnc = p.nfnc;
    m.x.assign(p.xorg, p.xorg + nvar);
    m.bl.assign(p.bl, p.bl + nvar);
    m.bu.assign(p.bu, p.bu + nvar);
    m.kvar.assign(p.kvar, p.kvar + nvar);
    m.f.assign(p.forg, p.forg + nfnc);
    m.cl.assign(p.cl, p.cl + nfnc);
    m.cu.assign(p.cu, p.cu + nfnc);
    m.kfun.assign(p.kfun, p.kfun + nfnc);
    m.constant.assign(static_cast<size_t>(nfnc), 0.0);
    m.size.assign(static_cast<size_t>(nfnc), 0.0);
    m.integerTolerance = calcprm::epsint;
    // Each row's value at the point, its rounding carried: a row whose
    // terms cancel is judged by its value, not by the sum's round-off.
    std::vector<AnswerSum> value(static_cast<size_t>(nfnc));
    for (int k = 0; k < nfnc; ++k) {
        if (L.fnl0) m.size[k] = std::fabs(L.fnl0[k]), value[k].add(L.fnl0[k]);
        if (p.kfun[k] == -1) m.objective = k;
    }
    auto name = [](const double* names, int i) {
        char text[9] = {};
        std::memcpy(text, &names[i], 8);
        std::string s(text);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    // Names as the result file prints them: the model's where it has them.
    const System* sys = current_system();
    const int modelVars = sys ? sys->getNumVars() : 0, modelFuncs = sys ? static_cast<int>(sys->NumFuncs()) : 0;
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    for (int j = 0; j < nvar; ++j) m.colName.push_back(j < modelVars ? text(sys->getVarName(j)) : name(p.vrnam, j));
    for (int k = 0; k < nfnc; ++k)
        m.rowName.push_back(k < modelFuncs ? text(sys->getFuncName(k)) : name(p.funam, k));
    bool integer = false;
    m.integer.assign(static_cast<size_t>(nvar), 0);
    // The model's types, the columns the preprocessing fixed included.
    for (int j = 0; j < nvar; ++j) {
        const int type = p.itvar[j];
        // Types 3 and 4 are integral only below a threshold.
        m.integer[j] = type > 0 && type != 3 && type != 4 ? 1 : 0;
        integer = integer || type > 0;
    }
    m.gradient.assign(static_cast<size_t>(nvar), 0.0);
    m.gradientSize.assign(static_cast<size_t>(nvar), 0.0);
    for (int k = 1; L.ills != nullptr && k <= nfnc; ++k)
        for (int e = L.ills[k - 1]; e != 0; e = L.jplls[e - 1]) {
            const int j = L.jlls[e - 1];
            const double a = L.alls[e - 1];
            if (j == 0) {
                m.constant[k - 1] += a;
                m.size[k - 1] += std::fabs(a);
                value[k - 1].add(a);
                continue;
            }
            m.size[k - 1] += std::fabs(a * p.xorg[j - 1]);
            value[k - 1].add_product(a, p.xorg[j - 1]);
            if (k - 1 == m.objective) m.gradient[j - 1] += a, m.gradientSize[j - 1] += std::fabs(a);
            else m.terms.push_back({k - 1, j - 1, a});
        }
    bool quadraticRows = false;
    if (L.j2qls)
        for (int j = 1; j <= nvar; ++j)
            for (int e = L.j2qls[j - 1]; e != 0; e = L.jpqls[e - 1]) {
                const int q = L.j1qls[e - 1], k = L.iqls[e - 1];
                const double a = L.aqls[e - 1];
                if (k < 1 || k > nfnc) continue;
                m.size[k - 1] += (q == j ? 0.5 : 1.0) * std::fabs(a * p.xorg[q - 1] * p.xorg[j - 1]);
                value[k - 1].add_product((q == j ? 0.5 : 1.0) * a * p.xorg[q - 1], p.xorg[j - 1]);
                if (k - 1 != m.objective) {
                    quadraticRows = true;
                    continue;
                }
                m.quadraticObjective = true;
                m.gradient[j - 1] += a * p.xorg[q - 1];
                m.gradientSize[j - 1] += std::fabs(a * p.xorg[q - 1]);
                if (q != j) {
                    m.gradient[q - 1] += a * p.xorg[j - 1];
                    m.gradientSize[q - 1] += std::fabs(a * p.xorg[j - 1]);
                }
            }
    // The lists hold the whole model only without nonlinear parts and
    // semidefinite blocks; the objective's value is then theirs at x.
    const bool whole = L.nanmx0 == 0 && prep_scalars.nblk == 0;
    // Blocks linear in x, with linear rows: the lists hold the rest.
    if (prep_scalars.nblk > 0 && L.nanmx0 == 0) {
        m.blocks = linear_blocks(nvar);
        if (!m.blocks.empty()) m.primalTolerance = kAnswerSemidefiniteTolerance;
    }
    // The lists hold every row and the objective also where the blocks
    // (held apart) are linear.
    const bool listsHoldRows = whole || !m.blocks.empty();
    if (!listsHoldRows) m.gradient.clear(), m.gradientSize.clear();
    // A row with a nonlinear part has only that part's value in the lists,
    // not the magnitudes of its terms: the unit scaling gave the row stands
    // for them.
    for (int e = 0; e < L.nanmx0; ++e) {
        const int k = L.iarw0[e];
        if (k < 1 || k > nfnc) continue;
        const int r = p.ipfr[k - 1];
        if (r >= 1 && r <= p.m && p.scvr[r] != 0.0) m.size[k - 1] = std::max(m.size[k - 1], 1.0 / std::fabs(p.scvr[r]));
    }
    // The lists' values where they hold the whole row (the rows of a
    // nonlinear part keep the output phase's).
    if (listsHoldRows)
        for (int k = 0; k < nfnc; ++k) m.f[k] = value[k].value();
    m.restored.assign(static_cast<size_t>(nvar), 0);
    for (int j = 0; j < nvar; ++j) m.restored[j] = p.ipfc[j] < 1 ? 1 : 0;
    m.colUnit.assign(static_cast<size_t>(nvar), 0.0);
    for (int j = 0; j < nvar; ++j) {
        const int k = p.ipfc[j];
        if (k >= 1 && k <= p.n && p.scvc[k - 1] != 0.0) m.colUnit[j] = 1.0 / std::fabs(p.scvc[k - 1]);
    }
    m.sense = p.scvr[0] < 0.0 ? -1 : 1;
    m.reported = p.scvr[0] != 0.0 ? calc_sizes.f / p.scvr[0] + p.sfr[0] : calc_sizes.f;
    // A branch-and-bound value belongs to its node's point before the
    // integer columns were rounded: it is not recomputed here.
    m.checkObjective = listsHoldRows && !integer;
    // The entries the lists left out belong to the rows as read.
    for (const DroppedEntry& d : dropped_linear_entries())
        if (d.function >= 1 && d.function <= nfnc && d.variable >= 1 && d.variable <= nvar)
            m.dropped.push_back({d.function - 1, d.variable - 1, d.value});
    // The multipliers are those of a linear or quadratic program with
    // linear rows, continuous and not the global search's.
    if (whole && !integer && !quadraticRows && calcprm::method != 10) {
        m.y.assign(p.yorg, p.yorg + nfnc);
        m.z.assign(o.zorg, o.zorg + nvar);
    }
    // A semidefinite method's answer also holds the dual matrices of its
    // blocks: with them the multipliers give the dual bound, and the gap is
    // measured as for a linear program.
    SemidefiniteDuals duals;
    if (!m.blocks.empty() && !integer && !quadraticRows && semidefinite_duals(&duals) &&
        duals.order.size() == m.blocks.size() && p.scvr[0] != 0.0) {
        bool fits = true;
        size_t at = 0;
        for (size_t k = 0; k < m.blocks.size(); ++k) {
            fits = fits && duals.order[k] == m.blocks[k].order;
            at += static_cast<size_t>(duals.order[k]) * static_cast<size_t>(std::max(duals.order[k], 0));
        }
        if (fits && at == duals.values.size()) {
            // Multipliers for the minimisation of sense * objective, as the
            // rows' are.
            const double unit = std::fabs(p.scvr[0]);
            at = 0;
            for (AnswerModel::Block& b : m.blocks) {
                const size_t len = static_cast<size_t>(b.order) * static_cast<size_t>(b.order);
                b.dual.assign(duals.values.begin() + static_cast<std::ptrdiff_t>(at),
                              duals.values.begin() + static_cast<std::ptrdiff_t>(at + len));
                for (double& v : b.dual) v /= unit;
                at += len;
            }
            m.y.assign(p.yorg, p.yorg + nfnc);
            m.z.assign(o.zorg, o.zorg + nvar);
            // A block's variable the cleaning pinned by its own rows went
            // into the blocks' constants: the method and the blocks above
            // hold it fixed, and its restored multiplier is that of a fixed
            // column (the pinning rows' share of it).
            for (int j = 0; j < nvar; ++j)
                if (m.restored[j] && sdpdata_model_folded(j + 1) && m.kvar[j] != 0) {
                    m.kvar[j] = 0;
                    m.bl[j] = m.bu[j] = m.x[j];
                }
        }
    }
    return m;
}

void hand_over_names(int nvar, const double* vrnam, int nfnc, const double* funam) {
    const int len = 8;
    char name[8];
    for (int where = 1; where <= 2; ++where) {
        const int count = where == 1 ? nvar : nfnc;
        const double* names = where == 1 ? vrnam : funam;
        for (int j = 0; j < count; ++j) {
            std::memcpy(name, &names[j], sizeof name);
            set_progress_text(&len, name);
            nrsetc_(&where, &j);
        }
    }
}

}  // namespace

double snap_value(double x, double lo, double up, double rounding, double scale, double shift, int kind,
                  double bl, double bu) {
    // The nearest anchor within the solve's rounding: an internal bound, or
    // 0 where the bounds hold it and nothing shifts it (a column in a region
    // of true zeros, a free one too, carries rounding on either side of 0).
    const double dLo = std::fabs(x - lo), dUp = std::fabs(x - up);
    const double dZero = shift == 0.0 && lo <= 0.0 && up >= 0.0 ? std::fabs(x) : HUGE_VAL;
    if (std::min({dLo, dUp, dZero}) <= rounding) x = dLo <= std::min(dUp, dZero) ? lo : dUp <= dZero ? up : 0.0;
    const double scaled = x / scale;
    const double v = scaled + shift;
    // The unscaling's own rounding beside the model's bounds.
    auto near = [&](double b) {
        return std::fabs(v - b) <= 4.0 * DBL_EPSILON * (std::fabs(scaled) + std::fabs(shift) + std::fabs(b));
    };
    if ((kind == 0 || kind == 1 || kind == 3) && near(bl)) return bl;
    if ((kind == 0 || kind == 2 || kind == 3) && near(bu)) return bu;
    return v;
}

void keep_moves_holding_rows(int nvar, int nfnc, const int* kfun, const double* cl, const double* cu,
                             const double* fnl0, const int* ills, const int* jlls, const int* jplls,
                             const double* alls, const double* x, const double* target, char* moved) {
    auto off = [&](int f, double value) {
        const int k = kfun[f];
        double d = 0.0;
        if (k == 0) d = std::fabs(value - cl[f]);
        if (k == 1 || k == 3) d = std::max(d, cl[f] - value);
        if (k == 2 || k == 3) d = std::max(d, value - cu[f]);
        return d;
    };
    std::vector<double> before(static_cast<size_t>(nfnc)), after(before), size(before);
    // A row that ends worse refuses the moves of all its columns; the next
    // pass sees them undone. Any row still worse after the last pass
    // refuses every move.
    for (int pass = 0; pass < 3; ++pass) {
        for (int f = 0; f < nfnc; ++f) {
            before[f] = after[f] = fnl0 != nullptr ? fnl0[f] : 0.0;
            size[f] = std::fabs(before[f]);
        }
        for (int f = 1; ills != nullptr && f <= nfnc; ++f)
            for (int e = ills[f - 1]; e != 0; e = jplls[e - 1]) {
                const int j = jlls[e - 1];
                const double a = alls[e - 1];
                const double old = j == 0 ? 1.0 : x[j - 1], now = j != 0 && moved[j - 1] ? target[j - 1] : old;
                before[f - 1] += a * old;
                after[f - 1] += a * now;
                size[f - 1] += std::fabs(a * now);
            }
        bool worse = false;
        for (int f = 1; f <= nfnc; ++f) {
            const int k = kfun[f - 1];
            const double rounding = 8.0 * DBL_EPSILON * size[f - 1];
            if (k < 0 || k > 3) {
                // The objective and free rows may move by their rounding only.
                if (std::fabs(after[f - 1] - before[f - 1]) <= rounding) continue;
            } else {
                const double sides =
                    std::max(k == 2 ? 0.0 : std::fabs(cl[f - 1]), k == 1 ? 0.0 : std::fabs(cu[f - 1]));
                const double allowed =
                    off(f - 1, before[f - 1]) + std::max(rounding, 8.0 * DBL_EPSILON * sides);
                if (off(f - 1, after[f - 1]) <= allowed) continue;
            }
            worse = true;
            for (int e = ills[f - 1]; e != 0; e = jplls[e - 1])
                if (jlls[e - 1] != 0) moved[jlls[e - 1] - 1] = 0;
        }
        if (!worse) return;
    }
    for (int j = 0; j < nvar; ++j) moved[j] = 0;
}

void keep_moves_within_row_rounding(int nvar, int nfnc, const int* kfun, const double* cl, const double* cu,
                                    const double* fnl0, const int* ills, const int* jlls, const int* jplls,
                                    const double* alls, const double* x, const double* target, char* moved) {
    if (ills == nullptr) {
        for (int j = 0; j < nvar; ++j) moved[j] = 0;
        return;
    }
    // Each row's size at x: its terms, its constant and its finite sides.
    std::vector<double> size(static_cast<size_t>(nfnc), 0.0);
    for (int f = 1; f <= nfnc; ++f) {
        double s = fnl0 != nullptr ? std::fabs(fnl0[f - 1]) : 0.0;
        const int k = kfun[f - 1];
        if (k == 0 || k == 1 || k == 3) s = std::max(s, std::fabs(cl[f - 1]));
        if (k == 2 || k == 3) s = std::max(s, std::fabs(cu[f - 1]));
        for (int e = ills[f - 1]; e != 0; e = jplls[e - 1]) {
            const int j = jlls[e - 1];
            s += std::fabs(alls[e - 1] * (j == 0 ? 1.0 : x[j - 1]));
        }
        size[f - 1] = s;
    }
    std::vector<char> seen(static_cast<size_t>(nvar), 0);
    for (int f = 1; f <= nfnc; ++f)
        for (int e = ills[f - 1]; e != 0; e = jplls[e - 1]) {
            const int j = jlls[e - 1];
            if (j == 0 || !moved[j - 1] || alls[e - 1] == 0.0) continue;
            seen[j - 1] = 1;
            if (std::fabs(alls[e - 1] * (target[j - 1] - x[j - 1])) > 8.0 * DBL_EPSILON * size[f - 1])
                moved[j - 1] = 0;
        }
    for (int j = 0; j < nvar; ++j)
        if (!seen[j]) moved[j] = 0;
}

bool stvfog_round_value(int message, int type, double threshold, double* v) {
    if (type == 0 || keeps_fractional(message)) return false;
    // Types 3 and 4 are integral only below their threshold.
    if ((type == 3 || type == 4) && !(*v < threshold - calcprm::epsint)) return false;
    int32_t within = 0;
    double nearest = 0.0;
    nearest_int_check(*v, within, nearest);
    // A value far from every integer was never evaluated as an integer
    // point: it stays as computed.
    if (!within) return false;
    *v = nearest;
    return true;
}

OutputElasticOps& output_elastic_ops() {
    static OutputElasticOps ops;
    return ops;
}

bool output_residuals(double* rl0, double* rl1) {
    *rl0 = g_rlMeasured ? g_rl0 : 0.0;
    *rl1 = g_rlMeasured ? g_rl1 : 0.0;
    return g_rlMeasured;
}

void note_output_residuals(double rl0, double rl1) {
    g_rl0 = rl0;
    g_rl1 = rl1;
    g_rlMeasured = true;
}

void clear_output_residuals() {
    g_rl0 = g_rl1 = 0.0;
    g_rlMeasured = false;
    g_printedObjective = 0.0;
    g_printedObjectiveSet = false;
}

bool output_printed_objective(double* value) {
    if (g_printedObjectiveSet) *value = g_printedObjective;
    return g_printedObjectiveSet;
}

int layout_output_block(int* maxint, int* maxdou, int* err) {
    const PrepScalars& s = prep_scalars;
    const int64_t nvar = s.nvar, nfnc = s.nfnc, nsort = std::max(intary[31], 0);
    *err = 0;
    *maxint = 1;
    *maxdou = 1;
    const int64_t ints = 1 + 2 * nvar + nfnc + 2 * nsort;
    const int64_t dous = 1 + 4 * nvar + 2 * nfnc + 2 * nsort;
    if (ints > INT_MAX || dous > INT_MAX) {
        *err = 2;
        return *err;
    }
    int64_t at = 1;
    auto take = [&](int64_t len) {
        const int pos = static_cast<int>(at);
        at += len;
        return pos;
    };
    g_out.korg = take(nvar);
    g_out.spare1 = take(nsort);
    g_out.spare2 = take(nsort);
    g_out.vstorg = take(nvar);
    g_out.fstorg = take(nfnc);
    *maxint = static_cast<int>(at);
    at = 1;
    g_out.zorg = take(nvar);
    g_out.gorg = take(nvar);
    g_out.zlorg = take(nvar);
    g_out.zuorg = take(nvar);
    g_out.wlorg = take(nfnc);
    g_out.wuorg = take(nfnc);
    g_out.dspare1 = take(nsort);
    g_out.dspare2 = take(nsort);
    *maxdou = static_cast<int>(at);
    return 0;
}

int objective_coefficients(const int* nvar, const int* nfnc, const int* kfun, const int* nel0s, const int* ills,
                           const int* jlls, const int* jplls, const double* alls, double* out) {
    for (int j = 0; j < *nvar; ++j) out[j] = 0.0;
    int obj = 0;
    const OutputElasticOps& e = output_elastic_ops();
    if (elastic_on() && e.base_objective_index) {
        obj = e.base_objective_index() + 1;
    } else {
        for (int k = 1; k <= *nfnc; ++k)
            if (kfun[k - 1] == -1) obj = k;
    }
    if (obj < 1 || obj > *nfnc || !ills || *nel0s <= 0) return 0;
    // A list longer than its elements would loop: at most nel0s steps.
    int steps = 0;
    for (int e = ills[obj - 1]; e >= 1 && e <= *nel0s && steps < *nel0s; e = jplls[e - 1], ++steps) {
        const int j = jlls[e - 1];
        if (j > 0 && j <= *nvar) out[j - 1] += alls[e - 1];
    }
    return 0;
}

int outnrs(int* code, int* kelvoNumber, int* /*maxint*/, int* iw, int* /*maxdou*/, double* dw, int* /*omaxint*/,
           int* oiw, int* /*omaxdou*/, double* odw, int* err) {
    *err = 0;
    const Prep p = prep_views(iw, dw);
    const Out o = out_views(oiw, odw);
    if (*code != 5) {
        stvfog(*kelvoNumber, p, o, calc_sizes.f);
        // Rows merged for the solve: their own kinds, sides and multipliers.
        restore_merged_row_pairs(p.nfnc, p.kfun, p.cl, p.cu, p.yorg, o.wlorg, o.wuorg);
        if (get_output_level() >= 2) {
            char title[10];
            std::memcpy(title, prep_scalars.title, sizeof title);
            both_units_write("(a,a10,2x,a,1pe10.3,2x,a,1pe10.3)",
                             {ftn_text("nrsvec: "), ftn_text(title, 10), ftn_text("rl0 = "), ftn_real(g_rl0),
                              ftn_text("rl1 = "), ftn_real(g_rl1)});
        }
        const int ending = *code;
        const bool dualWrong = dual_signs_wrong(p, o);
        // A normal end is checked once more, on the model as written.
        AnswerCheck answer;
        AnswerModel m = answer_model(p, o);
        const AnswerSizes sizes = answer_sizes(m);
        if (ending == 0 && !elastic_on()) {
            // A linear or quadratic program's residuals (whose multipliers
            // are checked) are held to the run's stopping tolerance; the
            // nonlinear methods stop by tests of their own.
            int partial = 0;
            double tolerance = 0.0;
            printed_residual(&tolerance, &partial);
            if (!m.y.empty() && partial == 0) m.residualTolerance = tolerance;
            answer = check_answer(m);
            // The objective reported is the printed point's.
            g_printedObjectiveSet = false;
            if (!m.gradient.empty() && m.objective >= 0 && std::isfinite(m.f[m.objective])) {
                g_printedObjective = m.f[m.objective];
                g_printedObjectiveSet = true;
            }
        }
        note_answer_check(answer);
        const OutputElasticOps& e = output_elastic_ops();
        if (e.restore_nonlinear_row_kinds) e.restore_nonlinear_row_kinds(p.nfnc, p.kfun);
        const PrepScalars& s = prep_scalars;
        objective_coefficients(&p.nvar, &p.nfnc, p.kfun, &s.nel0s, p.lists.ills, p.lists.jlls, p.lists.jplls,
                               p.lists.alls, o.gorg);
        keep_final_solution_copy(p.nvar, o.gorg);
        // Labels by the sizes the answer check measures by.
        StatchSizes labelSizes;
        labelSizes.col = sizes.col.data();
        labelSizes.row = sizes.row.data();
        labelSizes.colFloor = kAnswerRoundOff * sizes.largestValue;
        labelSizes.rowFloor = kAnswerRoundOff * sizes.largestRow;
        statch_sized(statch_tolerance(), &p.nvar, p.xorg, p.kvar, p.bl, p.bu, &p.nfnc, p.forg, o.wlorg, p.kfun, p.cl,
                     p.cu, o.vstorg, o.fstorg, code, labelSizes);
        if (dualWrong) *code += 8;
        // An integer value on a bound that only stands for a missing one is
        // the stand-in's answer, not the model's.
        if (at_substituted_int_bound(p.xorg)) *code |= 16;
        if (!answer.ok) {
            *code |= 64;
            if (get_output_level() >= 2) both_units_write("(a)", {ftn_text(answer_check_text(answer).c_str())});
        }
    }
    restore_merged_row_pairs(p.nfnc, p.kfun, p.cl, p.cu, nullptr, nullptr, nullptr);
    set_result_vectors(&p.nvar, p.xorg, p.kvar, o.zorg, p.bl, p.bu, o.vstorg, &p.nfnc, p.forg, p.kfun, p.yorg,
                       p.cl, p.cu, o.fstorg, o.korg, p.khess);
    hand_over_names(p.nvar, p.vrnam, p.nfnc, p.funam);
    return 0;
}

namespace {

int layout_entry(int* maxint, int* maxdou) {
    int err = 0;
    layout_output_block(maxint, maxdou, &err);
    return err;
}

void outnrs_entry(int* code, int* kelvoNumber, MemBlock* prep, MemBlock* out, int* err) {
    outnrs(code, kelvoNumber, &prep->maxint, prep->iw, &prep->maxdou, prep->dw, &out->maxint, out->iw,
           &out->maxdou, out->dw, err);
}

}  // namespace

void output_phase_set_method_entries(MethodEntries& e) {
    e.layout_output_block = layout_entry;
    e.outnrs = outnrs_entry;
}
