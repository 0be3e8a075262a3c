/*
 * Writes a text snapshot of the current iterate's residuals when a checkpoint asks for it. resdump
 * reads the output name from the trigger file, checks it and hands an open stream to write_dump,
 * which takes its numbers from the shared data pool and only reads them. Bounds are stored there
 * as lists with one entry per bound, so gather first spreads them to one value per variable or
 * slack. The sections are then printed through row and line, each headed by the largest magnitude
 * that absmax finds.
 */
#include "ipm/resdump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ipm/ipm_dfmt.h"
#include "ipm/ipm_kernels.h"
#include "kelvo/data_pool.h"
#include "platform/safe_file.h"

namespace {

constexpr const char* kSource = "mncCalled";
// Longest accepted output name in bytes. The buffer in resdump has two more: one for the 256th
// character that reveals a longer name, one for the terminating null.
constexpr int kMaxName = 255;
// Stands for a missing bound. A variable free on both sides keeps -1e50 and 1e50, so its bound
// width prints as 2e50.
constexpr double kNone = 1e50;

// Read access to the pool by item name. Scalars are returned by value, arrays as pointers into the
// pool.
struct Items {
    DataPool* pool = DataPool::instance();
    int32_t i(const char* name) const { return *pool->get(name, kSource, __LINE__)->intValue(); }
    const int32_t* ia(const char* name) const { return pool->get(name, kSource, __LINE__)->intArray(); }
    double d(const char* name) const { return *pool->get(name, kSource, __LINE__)->doubleValue(); }
    const double* da(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleArray(); }
};

std::string I8(long long v) {
    // The width of 8 is a minimum: longer numbers widen the column and are not cut. 32 bytes hold
    // every 64-bit value with its sign.
    char b[32];
    std::snprintf(b, sizeof b, "%8lld", v);
    return b;
}

// First position (from 1) of the largest |v|; -1 and 0 for an empty range.
void absmax(const double* v, int32_t n, double* value, long long* pos) {
    *value = 0.0;
    *pos = -1;
    for (int32_t k = 0; k < n; ++k) {
        const double a = v[k] < 0.0 ? -v[k] : v[k];
        // The test on *pos takes the first value even when it is zero, so an all-zero range
        // answers position 1 and not -1. Ties keep the earlier one: 0, -3, 3 gives 3 at position
        // 2.
        if (*pos < 0 || a > *value) *value = a, *pos = k + 1;
    }
}

// Bound data of one set of values (variables or slacks), gathered per value.
struct Gathered {
    // One entry per variable or slack. viol is the most negative gap, 0 when no bound is violated,
    // and violPos is a position within the lower or the upper bound list, not a variable number.
    std::vector<double> lo, hi, zlo, zhi, rc, mu, erh;
    double viol = 0.0;
    long long violPos = -1;
};

// ilo and iup hold the 1-based number of the value each bound belongs to. erh and scmu are joint
// arrays over all bounds, so klo and kup say where the lower and upper bounds of this set begin in
// them.
Gathered gather(int32_t count, int32_t nlo, int32_t nup, const int32_t* ilo, const int32_t* iup, const double* v,
                const double* lo, const double* hi, const double* zlo, const double* zhi, const double* erh,
                const double* scmu, double emu, int64_t klo, int64_t kup) {
    Gathered g;
    g.lo.assign(count, -kNone);
    g.hi.assign(count, kNone);
    g.zlo.assign(count, 0.0);
    g.zhi.assign(count, 0.0);
    g.rc.assign(count, 0.0);
    g.mu.assign(count, 0.0);
    g.erh.assign(count, 0.0);
    // Starts at 1e50 so that a value without a lower bound takes mu and erh from its upper bound
    // below.
    std::vector<double> lgap(count, kNone);
    double vmax = 0.0;
    for (int32_t i = 0; i < nlo; ++i) {
        const int32_t j = ilo[i] - 1;
        const double gap = v[j] - lo[i];
        g.lo[j] = lo[i];
        g.zlo[j] = zlo[i];
        // Added, not assigned, since a value with two bounds collects one term from each of them.
        g.rc[j] += ie_comp_term(gap, zlo[i], erh[klo + i], &vmax);
        g.mu[j] = scmu[klo + i] * emu;
        g.erh[j] = erh[klo + i];
        lgap[j] = gap;
        // A value 0.9 against a lower bound of 1 has gap -0.1. The strict comparison keeps the
        // first of equal violations.
        if (gap < g.viol) g.viol = gap, g.violPos = i + 1;
    }
    for (int32_t i = 0; i < nup; ++i) {
        const int32_t j = iup[i] - 1;
        const double gap = hi[i] - v[j];
        g.hi[j] = hi[i];
        g.zhi[j] = zhi[i];
        g.rc[j] += ie_comp_term(gap, zhi[i], erh[kup + i], &vmax);
        // For v = 3 in [1, 4] the gaps are 2 and 1, so the upper bound's mu and erh replace the
        // lower one's; for v = 1.5 the lower one's stay. Equal gaps go to the upper bound.
        if (!(lgap[j] < gap)) {  // the upper bound unless the lower gap is smaller
            g.mu[j] = scmu[kup + i] * emu;
            g.erh[j] = erh[kup + i];
        }
        if (gap < g.viol) g.viol = gap, g.violPos = i + 1;
    }
    return g;
}

void line(FILE* f, const std::string& s) { std::fprintf(f, "%s\n", s.c_str()); }

// Row values: the first preceded by four blanks, the others by two.
std::string row(long long idx, std::initializer_list<std::pair<double, int>> vals) {
    std::string s = I8(idx);
    bool first = true;
    for (const auto& p : vals) {
        s += first ? "    " : "  ";
        // The second member of the pair selects the format: 3 passes 10 and 3 to ipm_dfmt, any
        // other value 12 and 5.
        s += p.second == 3 ? ipm_dfmt(p.first, 10, 3) : ipm_dfmt(p.first, 12, 5);
        first = false;
    }
    return s;
}

void write_dump(FILE* f) {
    const Items w;
    const int32_t ipmflg = w.i("ipmflg"), n = w.i("n"), m = w.i("m"), me = w.i("me"), mi = w.i("mi");
    const int32_t nlo = w.i("nlo"), nup = w.i("nup"), mlo = w.i("mlo"), mup = w.i("mup");
    const double *x = w.da("x"), *s = w.da("s"), *y = w.da("y"), *re = w.da("re"), *gi = w.da("gi");
    const double *ge = w.da("ge"), *rho = w.da("rho"), *df = w.da("df"), *aty = w.da("aty");
    const double *rlx = w.da("rlx"), *rls = w.da("rls"), *erh = w.da("erh"), *scmu = w.da("scmu");
    const double emu = w.d("emu");
    // The long form adds the columns mu and erh to the last two sections.
    const bool longForm = ipmflg == 0 || ipmflg == 2;

    const Gathered gx = gather(n, nlo, nup, w.ia("ixl"), w.ia("ixu"), x, w.da("xl"), w.da("xu"), w.da("zl"),
                               w.da("zu"), erh, scmu, emu, 0, nlo);
    // erh and scmu run over variable lower, variable upper, slack lower and slack upper bounds in
    // that order. With nlo = 3, nup = 2 and mlo = 4 the four parts start at 0, 3, 5 and 9.
    const Gathered gs = gather(mi, mlo, mup, w.ia("isl"), w.ia("isu"), s, w.da("gl"), w.da("gu"), w.da("wl"),
                               w.da("wu"), erh, scmu, emu, int64_t(nlo) + nup, int64_t(nlo) + nup + mlo);
    double mx;
    long long pos;

    absmax(re, me, &mx, &pos);
    line(f, "rE[1:" + I8(me) + "] max(||) = " + ipm_dfmt(mx, 17, 10) + " at " + I8(pos));
    line(f, "g(x)  s<0>  b  rE  y  rho");
    for (int32_t i = 0; i < me; ++i)
        line(f, row(i + 1, {{gi[i], 5}, {0.0, 5}, {ge[i], 5}, {re[i], 5}, {y[i], 5}, {rho[i], 5}}));

    // absmax counts from the start of the part it gets, so me is added to obtain the row number;
    // -1 for an empty part stays as it is.
    absmax(re + me, m - me, &mx, &pos);
    line(f, "rE[" + I8(me + 1) + ":" + I8(m) + "] max(||) = " + ipm_dfmt(mx, 17, 10) + " at " +
                I8(pos < 0 ? pos : pos + me));
    line(f, "g(x)  s    b<0>  rE  y");
    // Slacks exist only for the rows after the first me: with me = 2, row 3 prints s[0].
    for (int32_t i = me; i < m; ++i) line(f, row(i + 1, {{gi[i], 5}, {s[i - me], 5}, {0.0, 5}, {re[i], 5}, {y[i], 5}}));

    absmax(rlx, n, &mx, &pos);
    line(f, "rL[1:" + I8(n) + "]  max(||) = " + ipm_dfmt(mx, 17, 10) + " at " + I8(pos));
    line(f, "c  Aty zl zu rL (bu-bl)");
    for (int32_t j = 0; j < n; ++j)
        line(f, row(j + 1, {{df[j], 5}, {aty[j], 5}, {gx.zlo[j], 5}, {gx.zhi[j], 5}, {rlx[j], 5},
                            {gx.hi[j] - gx.lo[j], 5}}));

    // Slacks are numbered behind the variables: with n = 5 the first slack appears as 6.
    absmax(rls, mi, &mx, &pos);
    line(f, "rL[" + I8(n + 1) + ":" + I8(int64_t(n) + mi) + "] max(||) = " + ipm_dfmt(mx, 17, 10) + " at " +
                I8(pos < 0 ? pos : pos + n));
    line(f, "c<0>  -y wl wu rL cu-cl");
    for (int32_t k = 0; k < mi; ++k)
        line(f, row(int64_t(n) + k + 1, {{0.0, 5}, {-y[me + k], 5}, {gs.zlo[k], 5}, {gs.zhi[k], 5}, {rls[k], 5},
                                          {gs.hi[k] - gs.lo[k], 5}}));

    absmax(gx.rc.data(), n, &mx, &pos);
    line(f, "rC[" + I8(1) + ":" + I8(n) + "] max(||) = " + ipm_dfmt(mx, 12, 5) + " at " + I8(pos));
    line(f, "violation = " + ipm_dfmt(gx.viol, 12, 5) + " at " + I8(gx.violPos));
    line(f, longForm ? "xl x xu zl zu mu erh rC" : "xl x xu zl zu rC");
    for (int32_t j = 0; j < n; ++j) {
        if (longForm)
            line(f, row(j + 1, {{gx.lo[j], 5}, {x[j], 5}, {gx.hi[j], 5}, {gx.zlo[j], 5}, {gx.zhi[j], 5},
                                {gx.mu[j], 5}, {gx.erh[j], 5}, {gx.rc[j], 5}}));
        else
            line(f, row(j + 1, {{gx.lo[j], 3}, {x[j], 5}, {gx.hi[j], 3}, {gx.zlo[j], 5}, {gx.zhi[j], 5},
                                {gx.rc[j], 5}}));
    }

    absmax(gs.rc.data(), mi, &mx, &pos);
    line(f, "rC[" + I8(n + 1) + ":" + I8(int64_t(n) + mi) + "]  absmax = " + ipm_dfmt(mx, 17, 10) + " at " +
                I8(pos < 0 ? pos : pos + n));
    line(f, "violation = " + ipm_dfmt(gs.viol, 17, 10) + " at " + I8(gs.violPos));
    line(f, longForm ? "gl s gu wl wu mu erh rC" : "gl s gu wl wu rC");
    for (int32_t k = 0; k < mi; ++k) {
        const long long idx = int64_t(n) + k + 1;
        if (longForm)
            line(f, row(idx, {{gs.lo[k], 5}, {s[k], 5}, {gs.hi[k], 3}, {gs.zlo[k], 5}, {gs.zhi[k], 5},
                              {gs.mu[k], 5}, {gs.erh[k], 5}, {gs.rc[k], 5}}));
        else
            line(f, row(idx, {{gs.lo[k], 3}, {s[k], 5}, {gs.hi[k], 3}, {gs.zlo[k], 5}, {gs.zhi[k], 5},
                              {gs.rc[k], 5}}));
    }
}

}  // namespace

void resdump(int checkpoint) {
    char trigger[32];
    // Checkpoint 3 looks for VARNOTCH3. A missing trigger is the normal case and returns without a
    // message.
    std::snprintf(trigger, sizeof trigger, "VARNOTCH%d", checkpoint);
    FILE* t = std::fopen(trigger, "r");
    if (!t) return;
    char name[kMaxName + 2] = {};
    const int got = std::fscanf(t, "%256s", name);  // bounded: one byte beyond the limit shows a long name
    // The trigger is closed but not removed, so the checkpoint dumps again on each pass while the
    // file is there.
    std::fclose(t);
    if (got != 1 || name[0] == '\0') return;
    const size_t len = std::strlen(name);
    if (len > static_cast<size_t>(kMaxName)) {
        std::fprintf(stderr, "resdump: the file name in %s is longer than %d bytes; no dump\n", trigger, kMaxName);
        return;
    }
    // A slash could lead into another directory, and the two dot names are directories themselves.
    if (std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        std::fprintf(stderr, "resdump: %s is not a plain file name in the current directory; no dump\n", name);
        return;
    }
    std::fflush(stdout);
    std::printf("DUMP residuals in file %s\n", name);
    std::fflush(stdout);
    platform::SafeFile out;
    if (!out.open(name)) {
        std::printf("resdump: cannot create %s: %s\n", name, out.reason().c_str());
        std::fflush(stdout);
        return;
    }
    write_dump(out.stream());
    // Failure to create or commit the file is only reported on stdout; the caller gets no status.
    if (!out.commit()) {
        std::printf("resdump: cannot write %s: %s\n", name, out.reason().c_str());
        std::fflush(stdout);
    }
}
