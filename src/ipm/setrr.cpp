/*
 * Accumulates reduced Newton solutions into one full direction and measures how well that
 * direction satisfies the equations before elimination. The two bind calls come first: they fix
 * the sizes in the file-wide state g, zero the seven direction arrays and size the buffers, and
 * setrr then runs once per refinement step. Each setrr leaves its complementarity residuals in g
 * for the next one, so calls with count above 0 continue from the call before. One previous
 * direction is kept, which lets the caller undo a single step. The J, Jᵀ and Hessian products go
 * through a replaceable table.
 */
#include "ipm/setrr.h"
#include "ipm/sdp_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "prep/eval_entries.h"
#include "ipm/ipm_kernels.h"
#include "ipm/setrr_copies.h"
#include "ipm/step_check.h"
#include "ipm/step_kernels.h"
#include "ipm/vec_stats.h"
#include "kelvo/data_pool.h"
#include "runtime/msg.h"

namespace ipm {

namespace {

const char* const kSrc = "setrr";
constexpr double kFloor = 1e-50;

DataPool* pool() { return DataPool::instance(); }
// An absent item reads as 0, so a bound group whose count is not in the store is simply empty.
int32_t int_item(const char* name) {
    return pool()->exists(name) ? *pool()->get(name, kSrc, __LINE__)->intValue() : 0;
}
int32_t* int_ref(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->intValue() : nullptr;
}
double double_item(const char* name) {
    return pool()->exists(name) ? *pool()->get(name, kSrc, __LINE__)->doubleValue() : 0.0;
}
// Null for an absent array; a loop over it stays correct as long as its count is 0 too.
const int32_t* ints(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->intArray() : nullptr;
}
double* doubles(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}

// Arguments the real products pass through.
struct PassThrough {
    // Target for absent integer arguments. The struct is returned by value, so callers take this
    // address from their own copy, where it lives for the length of the product call.
    int32_t zero = 0;
    int32_t* mgx = nullptr;
    int32_t* mgy = nullptr;
    int32_t* maxint = nullptr;
    int32_t* maxdou = nullptr;
    int32_t* iw = nullptr;
    double* dw = nullptr;
    const double* x = nullptr;
    const double* y = nullptr;
};
PassThrough pass_through() {
    PassThrough p;
    p.mgx = int_ref("mgx");
    p.mgy = int_ref("mgy");
    p.maxint = int_ref("maxint");
    p.maxdou = int_ref("maxdou");
    p.iw = pool()->exists("iw") ? pool()->get("iw", kSrc, __LINE__)->intArray() : nullptr;
    p.dw = doubles("dw");
    p.x = doubles("x");
    p.y = doubles("y");
    return p;
}
int32_t* or_zero(int32_t* p, int32_t* zero) { return p ? p : zero; }

int real_jprod(const double* d, double* out) {
    PassThrough p = pass_through();
    int32_t ier = 0;
    aprod_entry(or_zero(p.mgx, &p.zero), p.x, p.x, d, out, or_zero(p.maxint, &p.zero), or_zero(p.maxdou, &p.zero),
                p.iw, p.dw, &ier);
    return ier;
}
int real_jtprod(const double* y, double* out) {
    PassThrough p = pass_through();
    int32_t ier = 0;
    atprod_entry(or_zero(p.mgx, &p.zero), p.x, y, out, or_zero(p.maxint, &p.zero), or_zero(p.maxdou, &p.zero), p.iw,
                 p.dw, &ier);
    return ier;
}
int real_hprod(const double* d, double* out) {
    PassThrough p = pass_through();
    int32_t ier = 0, zy = 0;
    calgdx(or_zero(p.mgx, &p.zero), p.x, or_zero(p.mgy, &zy), p.y, d, out, or_zero(p.maxint, &p.zero),
           or_zero(p.maxdou, &p.zero), p.iw, p.dw, &ier);
    // The semidefinite elements of the x block, as the last assembly left them.
    DataPool* pool = DataPool::instance();
    if (ier == 0 && pool->exists("issdp") && *pool->get("issdp", "setrr.cc", __LINE__)->intValue() == 1)
        gvprodsdp(out, d);
    return ier;
}

const SetrrProducts kReal{real_jprod, real_jtprod, real_hprod};
const SetrrProducts* g_products = &kReal;

// Sizes of the bound groups, read at bind time.
struct Sizes {
    int32_t n = 0, nl = 0, nu = 0, nlu = 0, nlo = 0, nup = 0;
    int32_t m = 0, me = 0, mi = 0, ml = 0, mu = 0, mlu = 0, mlo = 0, mup = 0;
};
Sizes read_sizes() {
    Sizes z;
    z.n = int_item("n"), z.nl = int_item("nl"), z.nu = int_item("nu"), z.nlu = int_item("nlu");
    z.nlo = int_item("nlo"), z.nup = int_item("nup");
    z.m = int_item("m"), z.me = int_item("me"), z.mi = int_item("mi");
    z.ml = int_item("ml"), z.mu = int_item("mu"), z.mlu = int_item("mlu");
    z.mlo = int_item("mlo"), z.mup = int_item("mup");
    return z;
}

using Vec = std::vector<double>;
size_t len(int32_t k) { return static_cast<size_t>(std::max<int32_t>(k, 0)); }

// The bound direction, its kept copy, the residual buffers and the scratch.
struct State {
    // Fixed at the last bind; setrr does not read the sizes again, so a change of problem size
    // needs both binds anew.
    Sizes z;
    double* dir[7] = {};  // delx, dels, dely, delzl, delzu, delwl, delwu
    bool bound3 = false;
    bool owned = false;
    Vec own[4];
    Vec kept[7];
    Vec rrcx, rrcs;
    Vec p, q, h, hs, rre, rrlx, rrls;  // scratch: J·delx, Jᵀ·dely, H·delx, h', residuals
    int32_t length(int k) const {
        const int32_t l[7] = {z.n, z.mi, z.m, z.nlo, z.nup, z.mlo, z.mup};
        return l[k];
    }
};
State g;

void fatal_product(const char* what, int status) {
    std::printf("setrr: irs(%s) = %d\n", what, status);
    fatal_exit();
}

// Answers the larger magnitude of stats[1] and stats[3], or 0 when vvord_ returns no positive
// count. The name built here, such as setrr2:rre, tells the steps apart.
double norm_of(const char* label, int count, int32_t k, const double* v) {
    char name[40];
    std::snprintf(name, sizeof name, "setrr%d:%s", count, label);
    double stats[4] = {0, 0, 0, 0};
    const int nz = vvord_(0.0, 2, name, &k, v, stats);
    return nz > 0 ? std::max(std::fabs(stats[1]), std::fabs(stats[3])) : 0.0;
}

// One bound k: gap, multiplier; the factor on the primal change and the
// divisor of the complementarity row.
struct BoundTerm {
    double w, q;
};
// With ie set, t smooths the gap into q = sqrt(gap² + t²), and w blends half of erh with z. For
// gap 3, t 4, erh 2 and z 1: q is 5, ieWeight is 1 - 3/5 = 0.4, and w is 0.5·2·0.4 + 1·3/5 = 1.
BoundTerm bound_term(bool ie, double gap, double z, double erh, double t) {
    if (!ie) return {z, gap};
    const double q = std::sqrt(gap * gap + t * t);
    // ieWeight(t, gap) = 1 - gap/q without cancellation.
    const double w = 0.5 * erh * ieWeight(&t, &gap) + z * gap / std::max(q, kFloor);
    return {w, std::max(q, kFloor)};
}

}  // namespace

void setrr_set_products(const SetrrProducts* p) { g_products = p ? p : &kReal; }

int aprod_entry(int32_t* mgx, const double* x, const double* u, const double* v, double* w, int32_t* /*maxint*/,
                int32_t* /*maxdou*/, int32_t* iw, double* dw, int32_t* ier) {
    JacobianData j;
    j.m = int_item("m");
    j.il = ints("il"), j.jl = ints("jl"), j.al = doubles("al"), j.nel = int_item("nel");
    j.n = int_item("n"), j.neq = int_item("neq"), j.neqi = int_item("neqi");
    if (j.neq > 0) j.j2q = ints("j2q"), j.j1q = ints("j1q"), j.ipq = ints("ipq"), j.iq = ints("iq"), j.aq = doubles("aq");
    j.nanmx1 = int_item("nanmx1");
    if (j.nanmx1 > 0) j.iarw1 = ints("iarw1"), j.jacl1 = ints("jacl1"), j.anl1 = doubles("anl1");
    // il, jl and al are usable only together, so an incomplete triple counts as no linear entries
    // at all.
    if (!j.il || !j.jl || !j.al) j.il = nullptr, j.nel = 0;
    return aprod(j, mgx, x, iw, dw, u, v, w, ier);
}

int setrr_bind_direction(double* delx, double* dels, double* dely) {
    g.z = read_sizes();
    g.dir[0] = delx, g.dir[1] = dels, g.dir[2] = dely;
    for (int k = 0; k < 3; ++k) std::fill(g.dir[k], g.dir[k] + len(g.length(k)), 0.0);
    return 0;
}

// setrr needs this call as well as setrr_bind_direction, in either order, because the kept copies
// of delx, dels and dely get their length here.
int setrr_bind_bound_duals(int mode, double* delzl, double* delzu, double* delwl, double* delwu) {
    g.z = read_sizes();
    const Sizes& z = g.z;
    g.owned = mode != 1;
    double* given[4] = {delzl, delzu, delwl, delwu};
    for (int k = 0; k < 4; ++k) {
        if (g.owned) {
            // The extra element keeps data() non-null for an empty group, so arrays owned here do
            // not look unbound in setrr_bound_dual.
            g.own[k].assign(len(g.length(3 + k)) + 1, 0.0);
            g.dir[3 + k] = g.own[k].data();
        } else {
            g.dir[3 + k] = given[k];
            std::fill(given[k], given[k] + len(g.length(3 + k)), 0.0);
        }
    }
    g.bound3 = true;
    for (int k = 0; k < 7; ++k) g.kept[k].assign(len(g.length(k)), 0.0);
    g.rrcx.assign(len(z.nlo + z.nup), 0.0);
    g.rrcs.assign(len(z.mlo + z.mup), 0.0);
    g.p.assign(len(z.m), 0.0), g.rre.assign(len(z.m), 0.0);
    g.q.assign(len(z.n), 0.0), g.h.assign(len(z.n), 0.0), g.rrlx.assign(len(z.n), 0.0);
    g.hs.assign(len(z.mi), 0.0), g.rrls.assign(len(z.mi), 0.0);
    return 0;
}

double* setrr_bound_dual(int k) { return k >= 0 && k < 4 && g.bound3 ? g.dir[3 + k] : nullptr; }

// Folds sol into the direction, forms the residuals of the accumulated direction, then eliminates
// the bound multipliers from them to get rhs. Gaps, multipliers and right-hand sides are fetched
// on each call and must stay the same through one refinement, since the residuals carried over
// were formed with them.
int setrr(int count, const double* sol, double* rhs, double* res) {
    const Sizes& z = g.z;
    const int32_t n = z.n, mi = z.mi, m = z.m, me = z.me, nlo = z.nlo, nup = z.nup, mlo = z.mlo, mup = z.mup;
    const double* rcxW = doubles("rcx");
    const double* rcsW = doubles("rcs");
    // 1. The complementarity right-hand sides: the work store's first, then
    // what the previous call left.
    const double* r = count == 0 ? rcxW : g.rrcx.data();
    // From count 1 on, r and rs point into the buffers that step 9 overwrites, so step 4 has to
    // finish reading them first.
    const double* rs = count == 0 ? rcsW : g.rrcs.data();
    // 2. Keep the direction.
    for (int k = 0; k < 7; ++k) std::copy(g.dir[k], g.dir[k] + len(g.length(k)), g.kept[k].begin());
    double* delx = g.dir[0];
    double* dels = g.dir[1];
    double* dely = g.dir[2];
    double* delzl = g.dir[3];
    double* delzu = g.dir[4];
    double* delwl = g.dir[5];
    double* delwu = g.dir[6];
    // 3.
    for (int32_t i = 0; i < n; ++i) delx[i] += sol[i];
    for (int32_t i = 0; i < mi; ++i) dels[i] += sol[n + i];
    for (int32_t i = 0; i < m; ++i) dely[i] += sol[n + mi + i];
    // 4. Bound-multiplier parts.
    const double* zl = doubles("zl");
    const double* zu = doubles("zu");
    const double* wl = doubles("wl");
    const double* wu = doubles("wu");
    const double* dgxl = doubles("dgxl");
    const double* dgxu = doubles("dgxu");
    const double* dgsl = doubles("dgsl");
    const double* dgsu = doubles("dgsu");
    const int32_t* ixl = ints("ixl");
    const int32_t* ixu = ints("ixu");
    const int32_t* isl = ints("isl");
    const int32_t* isu = ints("isu");
    const bool ie = ie_status_on() != 0;
    const double emu = ie ? double_item("emu") : 0.0;
    const double* scmu = ie ? doubles("scmu") : nullptr;
    const double* erh = ie ? doubles("erh") : nullptr;
    // k runs through all four bound groups, as erh and scmu are indexed; the gap and multiplier
    // arrays start at 0 in each group.
    auto term = [&](int32_t k, double gap, double zk) {
        if (!ie) return BoundTerm{zk, std::max(gap, kFloor)};
        return bound_term(true, gap, zk, erh[k], scmu[k] * emu);
    };
    // Group offsets of the bound numbering k (x lower, x upper, s lower, s upper).
    const int32_t kxu = nlo, ksl = nlo + nup, ksu = nlo + nup + mlo;
    const double* dx = sol;
    const double* ds = sol + n;
    // Solves q·Δz + w·Δx + r = 0 for the multiplier change, with the latest sol and not the
    // accumulated delx, because r already contains the earlier steps. With ie off, gap 2,
    // multiplier 3, dx 0.5 and r 1, delzl changes by (-1.5 - 1)/2 = -1.25. ixl holds 1-based
    // variable numbers.
    for (int32_t i = 0; i < nlo; ++i) {
        const BoundTerm t = term(i, dgxl[i], zl[i]);
        delzl[i] += (-t.w * dx[ixl[i] - 1] - r[i]) / t.q;
    }
    // At an upper bound the gap shrinks as x grows, so the w term changes sign: the same numbers
    // give (1.5 - 1)/2 = 0.25.
    for (int32_t i = 0; i < nup; ++i) {
        const BoundTerm t = term(kxu + i, dgxu[i], zu[i]);
        delzu[i] += (t.w * dx[ixu[i] - 1] - r[nlo + i]) / t.q;
    }
    for (int32_t i = 0; i < mlo; ++i) {
        const BoundTerm t = term(ksl + i, dgsl[i], wl[i]);
        delwl[i] += (-t.w * ds[isl[i] - 1] - rs[i]) / t.q;
    }
    for (int32_t i = 0; i < mup; ++i) {
        const BoundTerm t = term(ksu + i, dgsu[i], wu[i]);
        delwu[i] += (t.w * ds[isu[i] - 1] - rs[mlo + i]) / t.q;
    }
    // 5. Constraint residual.
    const double* re = doubles("re");
    double* p = g.p.data();
    if (m > 0) {
        const int st = g_products->jprod(delx, p);
        if (st != 0) fatal_product("aprod", st);
    }
    double* rre = g.rre.data();
    // The first me rows have no slack; each of the mi rows after them subtracts the change of its
    // own.
    for (int32_t i = 0; i < me; ++i) rre[i] = p[i] + re[i];
    for (int32_t i = 0; i < mi; ++i) rre[me + i] = p[me + i] + re[me + i] - dels[i];
    // 6. Jᵀ·dely and the Hessian term.
    double* q = g.q.data();
    double* h = g.h.data();
    double* hs = g.hs.data();
    if (n > 0) {
        // Step 7 reads q even when there are no constraints, so it has to be zero if the product
        // is not called.
        std::fill(q, q + n, 0.0);
        if (m > 0) {
            const int st = g_products->jtprod(dely, q);
            if (st != 0) fatal_product("atprod", st);
        }
    }
    // The mere presence of pushed copies selects the diagonal variant, so a pshdxs without its
    // popdxs changes later residuals too. Slacks have a second-order term in that variant only.
    if (dgxsv()) {
        const double* dgx = dgxsv();
        const double* dgs = dgssv();
        for (int32_t i = 0; i < n; ++i) h[i] = dgx[i] * delx[i];
        for (int32_t i = 0; i < mi; ++i) hs[i] = dgs[i] * dels[i];
    } else {
        if (n > 0) {
            const int st = g_products->hprod(delx, h);
            if (st != 0) fatal_product("gvprod", st);
        }
        std::fill(hs, hs + mi, 0.0);
    }
    // 7. Dual residual of x by groups.
    const double* rlx = doubles("rlx");
    const double* rls = doubles("rls");
    double* rrlx = g.rrlx.data();
    const int32_t nl = z.nl, nu = z.nu, nlu = z.nlu;
    for (int32_t i = 0; i < n; ++i) rrlx[i] = h[i] - q[i] + rlx[i];
    // Relies on x being ordered as lower bound only, upper bound only, then both, with delzl and
    // delzu numbered in the same order. With nl 2, nu 1 and nlu 1, rrlx[3] takes delzl[2] and
    // delzu[1].
    for (int32_t i = 0; i < nl; ++i) rrlx[i] -= delzl[i];
    for (int32_t i = 0; i < nu; ++i) rrlx[nl + i] += delzu[i];
    for (int32_t i = 0; i < nlu; ++i) rrlx[nl + nu + i] += -delzl[nl + i] + delzu[nu + i];
    // 8. Dual residual of s by groups.
    double* rrls = g.rrls.data();
    const int32_t ml = z.ml, mu = z.mu, mlu = z.mlu;
    for (int32_t i = 0; i < mi; ++i) rrls[i] = dely[me + i] + hs[i] + rls[i];
    for (int32_t i = 0; i < ml; ++i) rrls[i] -= delwl[i];
    for (int32_t i = 0; i < mu; ++i) rrls[ml + i] += delwu[i];
    for (int32_t i = 0; i < mlu; ++i) rrls[ml + mu + i] += -delwl[ml + i] + delwu[mu + i];
    // 9. Complementarity residuals with the work store's rcx, rcs.
    double* rrcx = g.rrcx.data();
    double* rrcs = g.rrcs.data();
    // Tests the row with the accumulated direction. Without ie the unfloored gap multiplies, so
    // the floor does not distort the residual. The lower-bound numbers of step 4, at count 0 with
    // delx 0.5, close to 2·(-1.25) + 3·0.5 + 1 = 0.
    for (int32_t i = 0; i < nlo; ++i) {
        const BoundTerm t = term(i, dgxl[i], zl[i]);
        rrcx[i] = (ie ? t.q : dgxl[i]) * delzl[i] + t.w * delx[ixl[i] - 1] + rcxW[i];
    }
    for (int32_t i = 0; i < nup; ++i) {
        const BoundTerm t = term(kxu + i, dgxu[i], zu[i]);
        rrcx[nlo + i] = (ie ? t.q : dgxu[i]) * delzu[i] - t.w * delx[ixu[i] - 1] + rcxW[nlo + i];
    }
    for (int32_t i = 0; i < mlo; ++i) {
        const BoundTerm t = term(ksl + i, dgsl[i], wl[i]);
        rrcs[i] = (ie ? t.q : dgsl[i]) * delwl[i] + t.w * dels[isl[i] - 1] + rcsW[i];
    }
    for (int32_t i = 0; i < mup; ++i) {
        const BoundTerm t = term(ksu + i, dgsu[i], wu[i]);
        rrcs[mlo + i] = (ie ? t.q : dgsu[i]) * delwu[i] - t.w * dels[isu[i] - 1] + rcsW[mlo + i];
    }
    // 10. Norms and their statistics lines.
    const double nrre = norm_of("rre", count, m, rre);
    const double nrlx = norm_of("rrlx", count, n, rrlx);
    const double nrls = norm_of("rrls", count, mi, rrls);
    const double nrcx = norm_of("rrcx", count, nlo + nup, rrcx);
    const double nrcs = norm_of("rrcs", count, mlo + mup, rrcs);
    // 11. Next right-hand side; the divisors floored as in step 4.
    std::fill(rhs, rhs + n + mi, 0.0);
    // The sign is plus because the constraint rows built by newton_assemble hold -J, and +1 for
    // the slack.
    for (int32_t i = 0; i < m; ++i) rhs[n + mi + i] = rre[i];
    // Eliminating Δz moves residual/q onto the variable's own row: a lower-bound residual of 4
    // with divisor 2 takes 2 off, an upper-bound one adds 2. The divisor has to equal the one in
    // step 4, or the multiplier change computed there would not match this elimination.
    for (int32_t i = 0; i < nlo; ++i) rhs[ixl[i] - 1] -= rrcx[i] / term(i, dgxl[i], zl[i]).q;
    for (int32_t i = 0; i < nup; ++i) rhs[ixu[i] - 1] += rrcx[nlo + i] / term(kxu + i, dgxu[i], zu[i]).q;
    for (int32_t i = 0; i < mlo; ++i) rhs[n + isl[i] - 1] -= rrcs[i] / term(ksl + i, dgsl[i], wl[i]).q;
    for (int32_t i = 0; i < mup; ++i) rhs[n + isu[i] - 1] += rrcs[mlo + i] / term(ksu + i, dgsu[i], wu[i]).q;
    for (int32_t i = 0; i < n; ++i) rhs[i] -= rrlx[i];
    for (int32_t i = 0; i < mi; ++i) rhs[n + i] -= rrls[i];
    // 12. Report.
    std::printf("rrenm  = %17.10e\n", nrre);
    std::printf("rrlxnm = %17.10e\n", nrlx);
    std::printf("rrlsnm = %17.10e\n", nrls);
    std::printf("rrcxnm = %17.10e\n", nrcx);
    std::printf("rrcsnm = %17.10e\n", nrcs);
    *res = std::max({nrre, nrlx, nrls, nrcx, nrcs});
    std::printf("res    = %17.10e\n", *res);
    return 0;
}

// Undoes the direction only: rrcx and rrcs keep the values of the step taken back, so refinement
// should restart at count 0 afterwards.
int setrr_restore_direction() {
    for (int k = 0; k < 7; ++k)
        if (g.dir[k]) std::copy(g.kept[k].begin(), g.kept[k].end(), g.dir[k]);
    return 0;
}

// The pointers go first since, with owned buffers, they point into own. Swapping with an empty
// vector gives the memory back, which clear() need not do.
int setrr_release() {
    for (double*& d : g.dir) d = nullptr;
    for (Vec& v : g.own) Vec().swap(v);
    for (Vec& v : g.kept) Vec().swap(v);
    for (Vec* v : {&g.rrcx, &g.rrcs, &g.p, &g.q, &g.h, &g.hs, &g.rre, &g.rrlx, &g.rrls}) Vec().swap(*v);
    g.owned = g.bound3 = false;
    return 0;
}

}  // namespace ipm
