/*
 * Reads the interior-point state by name from the shared data pool, works out complementarity
 * measures and writes traces and progress records. Two routines change that state: jogl00 scales
 * the linear coefficients in place and setgpm stores its result in the pool. The others mostly
 * report, so the values they show must already have been stored by the iteration. Points leave for
 * the watch file through xorgrec, which undoes the variable scaling first.
 */
#include "ipm/iter_traces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/result_file.h"
#include "ipm/ipm_dfmt.h"
#include "ipm/newton_lists.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "platform/rand15.h"
#include "prep/eval_core.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "sparse/gs_solver.h"

namespace {

constexpr const char* kSource = "mncCalled";

// Looks items up by name and returns pointers into the pool's storage, so a write through them, as
// for gpmin or al, changes the shared value.
struct Items {
    DataPool* pool = DataPool::instance();
    int32_t* i(const char* name) const { return pool->get(name, kSource, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, kSource, __LINE__)->intArray(); }
    double* d(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleArray(); }
};

// Sum of z_i d_i over the four bound groups and the smallest product.
struct Products {
    int64_t count = 0;
    double gap = 0.0;
    double least = 0.0;
};

// Runs f over z*d for both variable bound lists and then both row bound lists. The order of cnt, z
// and d must agree, since index g picks the count, multipliers and gaps of one group together. An
// empty group contributes no call.
template <class F>
void each_product(const Items& w, F f) {
    const int32_t cnt[4] = {*w.i("nlo"), *w.i("nup"), *w.i("mlo"), *w.i("mup")};
    const double* z[4] = {w.da("zl"), w.da("zu"), w.da("wl"), w.da("wu")};
    const double* d[4] = {w.da("dgxl"), w.da("dgxu"), w.da("dgsl"), w.da("dgsu")};
    for (int g = 0; g < 4; ++g)
        for (int32_t i = 0; i < cnt[g]; ++i) f(z[g][i] * d[g][i]);
}

int64_t bound_count(const Items& w) {
    return int64_t(*w.i("nlo")) + *w.i("nup") + *w.i("mlo") + *w.i("mup");
}

}  // namespace

void jogl00() {
    const Items w;
    const double eps = *w.d("epsjog");
    // Written as a negated comparison so that a NaN eps also leaves the coefficients alone.
    if (!(eps > 0.0)) return;
    const int32_t nel = *w.i("nel");
    double* al = w.da("al");
    for (int32_t k = 0; k < nel; ++k) {
        const int a = platform::rand15(), b = platform::rand15();
        int hi = std::max(a, b);
        // Two zero draws would divide by zero; with hi at 1 the ratio is 0 and r is -1.
        if (hi == 0) hi = 1;
        // The ratio of the smaller to the larger draw lies in [0, 1] and is stretched to [-1, 1].
        // Draws of 3 and 12 give 0.25, so r = -0.5 and the coefficient is multiplied by 1 - 0.5
        // eps.
        const double r = 2.0 * (static_cast<double>(std::min(a, b)) / hi - 0.5);
        al[k] *= 1.0 + eps * r;
    }
    if (get_output_level() >= 2)
        both_units_write("(a)", {ftn_text(("jogl00: JOGGLE LINEAR CONSTRAINTS eps = " + ipm_dfmt(eps, 20, 10)).c_str())});
}

void setgpm() {
    const Items w;
    double& gpmin = *w.d("gpmin");
    if (bound_count(w) == 0) {
        gpmin = 0.0;
        return;
    }
    double gap = 0.0, least = 0.0;
    // The flag lets the first product set least whatever its size, so no artificial starting
    // maximum is needed.
    bool first = true;
    each_product(w, [&](double p) {
        gap += p;
        if (first || p < least) least = p;
        first = false;
    });
    // With nonnegative products the sum is at least the smallest one, so least wins. Negative
    // products can pull the sum lower: -1 and -2 give gap -3 and least -2, and gpmin becomes -3.
    gpmin = std::min(gap, least);
}

void disctp() {
    if (get_output_level() < 3) return;
    const Items w;
    const int64_t t = bound_count(w);
    if (t == 0) return;
    double gap = 0.0;
    each_product(w, [&](double p) { gap += p; });
    const double mean = gap / static_cast<double>(t);
    // A second pass is needed because the deviations can only be summed once the mean over all the
    // bounds is known.
    double dev = 0.0;
    each_product(w, [&](double p) { dev += std::fabs(p - mean); });
    if (report_unit_connected())
        unit_write(kReportUnit, "(a)",
                   {ftn_text(("disctp: | Xz - x^t z / n |_1 / (|x^t z|/n) = " + ipm_dfmt(dev / mean, 20, 10)).c_str())});
}

void ittrace(int32_t iteration) {
    const Items w;
    const bool first = iteration == 0;
    // Before the first iteration no step has been taken, so the step items are not read from the
    // pool at all. The items local and irdf are read even then and can still set their flags.
    const int32_t imup = first ? 0 : *w.i("imup"), irup = first ? 0 : *w.i("irup");
    const int32_t ilp = first ? 0 : *w.i("ilp"), itm = first ? 0 : *w.i("itm");
    const int32_t idlt = first ? 0 : *w.i("idlt"), nmnst = first ? 0 : *w.i("nmnst");
    const int32_t neval = first ? 0 : *w.i("neval");
    const double alphx = first ? 0.0 : *w.d("alphx"), alphz = first ? 0.0 : *w.d("alphz");
    const double vg = *w.d("vg"), ve = *w.d("ve"), vl = *w.d("vl");

    // Each condition owns a fixed column, so a blank means that it does not hold. In the fourth
    // column a nonzero itm hides nmnst.
    char flags[9] = "        ";
    if (imup != 0) flags[0] = 'U';
    if (*w.i("local") != 0) flags[1] = 'l';
    if (idlt == 1) flags[2] = 'S';
    else if (idlt == 2) flags[2] = 'E';
    if (itm != 0) flags[3] = 'T';
    else if (nmnst == 1) flags[3] = 'n';
    else if (nmnst == 2) flags[3] = 'N';
    if (ilp != 0) flags[4] = 'L';
    if (irup != 0) flags[5] = 'o';
    if (*w.i("irdf") != 0) flags[6] = 'R';

    double scale = 1.0, offset = 0.0;
    get_objective_scaling(&scale, &offset);
    // Undoes the objective scaling for display and for the progress record; f = 10 with scale 2
    // and offset 3 is shown as 8.
    double objective = *w.d("f") / scale + offset;

    if (get_output_level() >= 2) {
        char head[16];
        std::snprintf(head, sizeof head, "%4d ", static_cast<int>(iteration));
        std::string rec = head;
        rec += "g:" + ipm_dfmt(vg, vg < 0.0 ? 8 : 7, 1) + " e:" + ipm_dfmt(ve, 7, 1) + " l:" + ipm_dfmt(vl, 7, 1);
        if (first) {
            rec += std::string(23, ' ') + flags + " ";
        } else {
            char tail[64];
            std::snprintf(tail, sizeof tail, " a1:%7.3f a2:%7.3f ", alphx, alphz);
            // The evaluation count has two columns; a longer one, such as 100, is shown as two
            // asterisks to keep the line's width.
            char ev[8];
            std::snprintf(ev, sizeof ev, "%2d", static_cast<int>(neval));
            rec += " m:" + ipm_dfmt(*w.d("emu"), 7, 1) + tail + flags + " " + (std::strlen(ev) > 2 ? "**" : ev);
        }
        both_units_write("(a)", {ftn_text(rec.c_str())});
        const std::string rho = "rhomax     :" + ipm_dfmt(*w.d("rhomax"), 20, 10) + "  objective:" +
                                ipm_dfmt(objective, 20, 10);
        both_units_write("(a)", {ftn_text(rho.c_str())});
    }

    const int slot = 1;
    float elapsed = 0.0f;
    timer_elapsed(&slot, &elapsed);
    // The progress record is made at every output level and carries the worst of the three
    // measures as its single residual.
    double residual = std::max({vg, ve, vl});
    double seconds = elapsed;
    int iter = iteration;
    const StepTimers& st = step_timers;
    double times[4] = {st.tgrad, st.thess, st.tfunc, st.tfact};
    int counts[4] = {st.ngrad, st.nhess, st.nfunc, st.nfact};
    record_ipm_progress(&iter, &objective, &residual, &seconds, w.d("eps"), nullptr, nullptr, &counts[0],
                        &counts[1], &counts[2], &counts[3], &times[0], &times[1], &times[2], &times[3], nullptr,
                        nullptr, nullptr, nullptr, nullptr);
}

int xorgrec(int32_t itntot, int32_t n, const double* x) {
    const Items w;
    const EvalCore& c = eval_core;
    if (c.iprc <= 0 || c.scvc <= 0 || c.sftvar <= 0 || c.xorg <= 0) return 0;  // no prepared problem
    int32_t* iw = w.ia("iw");
    double* dw = w.da("dw");
    if (!iw || !dw) return 0;
    // The positions in the evaluation core count from 1, hence the -1 on each slice. The result is
    // written into the xorg slice of dw.
    return ipm::unscaled_point(itntot, n, x, dw + (c.scvc - 1), dw + (c.sftvar - 1), iw + (c.iprc - 1), c.nvar,
                               dw + (c.xorg - 1));
}

void distrj() {
    const Items w;
    const int32_t n = *w.i("n");
    const double* x = w.da("x");
    // The watch file gets the point before the output level and size are tested, so those tests
    // limit only the printing.
    xorgrec(*w.i("itntot"), n, x);
    if (get_output_level() < 2 || n > 10) return;
    const int32_t* iprc = w.ia("iprc");
    if (n == 2) {
        int a = 0, b = 1;
        // Prints the two values in model order when iprc has exchanged the variables.
        if (iprc && iprc[1] < iprc[0]) std::swap(a, b);
        unit_write(kStdoutUnit, "(a,2(2x,1pe20.10,2x))", {ftn_text("distrj:"), ftn_real(x[a]), ftn_real(x[b])});
        return;
    }
    unit_write(kStdoutUnit, "(a,i6)", {ftn_text("distrj:X # = "), ftn_int(n)});
    for (int32_t i = 0; i < n; ++i)
        unit_write(kStdoutUnit, "(i2,2x,1pe20.10)", {ftn_int(iprc ? iprc[i] : i + 1), ftn_real(x[i])});
    const int32_t mi = *w.i("mi"), me = *w.i("me");
    unit_write(kStdoutUnit, "(a,i6)", {ftn_text("distrj:S # = "), ftn_int(mi)});
    if (mi > 20) return;
    const int32_t* iprr = w.ia("iprr");  // rows 0..m, the objective first
    const double* s = w.da("s");
    // Skips the objective and the me equality rows: with me = 2 the first slack takes entry 3 of
    // iprr, or the number 3 itself without that list.
    for (int32_t k = 0; k < mi; ++k)
        unit_write(kStdoutUnit, "(i2,2x,1pe20.10)", {ftn_int(iprr ? iprr[me + k + 1] : me + k + 1), ftn_real(s[k])});
}

int ipm_stop_request() {
    int code = 0;
    check_stop_flag_file(&code);
    // Any code other than 10 counts as no request.
    return code == 10 ? 10 : 0;
}

int ipm_primal_dim() {
    const int n = *Items().i("n");
    GsSetPrimalDim(&n);
    return 0;
}
