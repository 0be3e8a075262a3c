// The dynamic scaling step itself: the trial Newton direction at the
// starting point, the orders of its pieces and of the second derivatives,
// and the factors they give, applied to the problem data.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "front/numeric_utils.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/ipm_residual_entries.h"
#include "ipm/ipm_start.h"
#include "ipm/sdp_blocks.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_scale.h"
#include "ipm/step_kernels.h"
#include "ipm/vec_stats.h"
#include "ipm/ws_access.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "prep/work_area.h"
#include "runtime/run_info.h"
#include "sparse/dspsi.h"
#include "sparse/gs_solver.h"

namespace {

const char* const kSrc = "sclg";
constexpr double kThreshold = 1e-12;
constexpr double kSFlimit = 1e-5;
constexpr double kSXupper = 1.0;
constexpr double kSXlower = 1.0;
constexpr double kZordLimit = 1000.0;
constexpr double kGsmallLimit = 0.1;
constexpr double kGordMax = 10000.0;
static_assert(kSXlower <= kSXupper, "the constraint band must not be empty");

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    put_message(stdout, buf);
}

double order_of(int count, const double st[4]) {
    return count > 0 ? std::max(std::fabs(st[1]), std::fabs(st[3])) : 0.0;
}

}  // namespace

int sclg(int level, int issdp, int* isnlsdp) {
    if (kSFlimit < 0.0) {
        if (level >= 2) say("__temp_SFlimit is negative, DONOT perform sclg.\n");
        return 0;
    }
    if (level >= 2) {
        say("__temp_SFlimit = %e\n", kSFlimit);
        say("sclg: SFlimit = %f, SXupper = %f, SXlower = %f\n", kSFlimit, kSXupper, kSXlower);
        say("sclg: __zord_Limit  = %17.10e\n", kZordLimit);
        say("sclg: __GsmallLimit = %17.10e\n", kGsmallLimit);
        say("sclg: __GordMax     = %17.10e\n", kGordMax);
    }
    const ipm::WsAccess w(kSrc);
    // Residuals at the starting point (the blocks' parts in the driver's
    // order); their codes are not used here.
    if (issdp) {
        getdelaz_refresh();
        initxx();
        initzz_entry();
    }
    setrc_entry();
    if (issdp) calxzgap_entry();
    setrl_entry();
    if (issdp) calatz_entry();
    ipm_eq_residual_entry();
    if (issdp) {
        double* resdp = w.d("resdp");
        *resdp = 0.0;
        setresdp(resdp, isnlsdp);
        *w.d("renm") += *resdp;
    }
    // The Schur elements of the trial direction read the factors of X and
    // Z and the inverse of X.
    if (issdp && (cholxz_entry() != 0 || invxx_entry() != 0)) return 0;
    // Trial direction with a loose pivot threshold and dynamic scaling off.
    double pivot = 0.0;
    const double loose = 1e-4;
    gsmlu_(&pivot, &loose);
    int state = 0, off = 0;
    get_dynamic_scaling_state(&state);
    set_dynamic_scaling_state(&off);
    ipm::setitv_entry();
    set_dynamic_scaling_state(&state);
    gsmlu_(nullptr, &pivot);

    const int32_t n = w.iv("n"), m = w.iv("m"), me = w.iv("me"), mi = w.iv("mi");
    const int32_t nlo = w.iv("nlo"), nup = w.iv("nup");
    double st[4] = {0.0, 0.0, 0.0, 0.0};
    SclgOrders o;
    const int kzl = vvord_(kThreshold, level, "delzl ", &nlo, w.da("delzl"), st);
    const double zlord = order_of(kzl, st);
    const int kzu = vvord_(kThreshold, level, "delzu ", &nup, w.da("delzu"), st);
    const double zuord = order_of(kzu, st);
    o.zord = std::max(zlord, zuord);
    if (level >= 2) say("zlord = %17.10e, zuord = %17.10e\n", zlord, zuord), say("zord = %17.10e\n", o.zord);
    const int ky = vvord_(kThreshold, level, "dY ", &m, w.da("dely"), st);
    const double yord = ky > 0 ? order_of(ky, st) : -1.0;
    if (level >= 2) say("yord = %17.10e\n", yord);
    int katy = 0;
    if (yord > 0.0 && yord < 1e10) {
        // Trial point along the primal step and the order of J'dy there.
        double alx = 0.0, als = 0.0;
        pushIEStatus(0);
        ipm::primal_step_length(w.i("n"), w.i("nl"), w.i("nu"), w.i("nlu"), w.i("nf"), w.i("nlo"), w.i("nup"),
                                w.i("m"), w.i("mlo"), w.i("mup"), w.i("mi"), w.d("gamma"), w.da("x"), w.da("s"),
                                w.da("dgxl"), w.da("dgxu"), w.da("dgsl"), w.da("dgsu"), w.ia("ixl"), w.ia("ixu"),
                                w.ia("isl"), w.ia("isu"), w.da("delx"), w.da("dels"), &alx, &als, w.da("xwrk"),
                                w.da("swrk"), w.ia("ixwrk"), w.ia("iswrk"));
        if (level >= 2) say("alx = %17.10e, als = %17.10e ( baseIEStatus = %d )\n", alx, als, baseIEStatus());
        popIEStatus();
        double* xt = w.da("xt");
        const double* x = w.da("x");
        const double* delx = w.da("delx");
        for (int32_t j = 0; j < n; ++j) xt[j] = x[j] + alx * delx[j];
        std::vector<double> aty(static_cast<size_t>(std::max(n, 1)), 0.0);
        int32_t* mgx = w.i("mgx");
        const int32_t saved = *mgx;
        *mgx = -20;
        int32_t ier = 0;
        ipm_start_eval().atprod(mgx, xt, w.da("dely"), aty.data(), w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"), &ier);
        *mgx = saved;
        if (ier != 0) {
            trace_failed_call("sclg", "atprod");
            return 0;
        }
        katy = vvord_(kThreshold, level, "aty ", &n, aty.data(), st);
        if (katy > 0 && level >= 2) say("atyord = %17.10e\n", order_of(katy, st));
    }
    o.xord = order_of(vvord_(kThreshold, level, "dX ", &n, w.da("delx"), st), st);
    if (level >= 2) say("sclg: xord = %12.5e\n", o.xord);
    // A semidefinite problem whose variables carry no bound multiplier step
    // has no multiplier order to aim at (its multipliers are the blocks of
    // Z): its variables keep their scale. 1/xord would shrink the objective,
    // and with it the gap of the stopping test, by the order of a first
    // direction taken far from the solution.
    double sx = 1.0;
    if (issdp && kzl + kzu == 0) {
        if (level >= 2) say("sclg: no bound multiplier step, SX = %17.10e\n", sx);
    } else {
        sx = sclg_sx(o.zord, o.xord, level);
    }
    // Order of the second derivatives (at the trial point when there is one).
    {
        int32_t length = 0;
        o.gcount = gegetstat(katy > 0, level, &length, st);
        o.gord = order_of(o.gcount, st);
    }
    double margin = 1.0;
    const double sf = sclg_sf(o, level, &sx, &margin);
    o.scount = vvord_(kThreshold, level, "dS ", &mi, w.da("dels"), st);
    o.sord = order_of(o.scount, st);
    o.gecount = vvord_(kThreshold, level, "GE ", &me, w.da("ge"), st);
    o.geord = order_of(o.gecount, st);
    double rowSize = 0.0;
    {
        const int32_t counts[3] = {w.iv("mlo"), w.iv("mup"), me};
        auto side = [&](const char* name) { return w.pool->exists(name) ? w.da(name) : nullptr; };
        const double* sides[3] = {side("gl"), side("gu"), side("ge")};
        for (int k = 0; k < 3; ++k)
            for (int32_t i = 0; sides[k] && i < counts[k]; ++i)
                if (std::isfinite(sides[k][i])) rowSize = std::max(rowSize, std::fabs(sides[k][i]));
    }
    // Semidefinite problems keep their factor (their blocks are scaled
    // with it and their stopping test is relative).
    const double eps = !issdp && w.pool->exists("eps") ? *w.d("eps") : 0.0;
    const double sc = sclg_row_floor(sclg_sc(o, margin, level), rowSize, eps);
    if (level >= 2) say("sclgRESULT: SX %12.5e SC %12.5e SF %12.5e\n", sx, sc, sf);
    sclg_keep_factors(sx, sc, sf);
    sclprb(&sx, &sc, &sf, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"));
    if (issdp) sclxx(sx);
    dspsi_reset_pack_flag();
    return 1;
}

namespace {

constexpr double kInf = 1e49;
// Balanced factors within this many binary orders of one are left at one.
constexpr double kKeptOrders = 8.0;
// Data with a part or variable this many binary orders from the rules of
// the kept band take their balanced factors whole.
constexpr double kOwnOrders = 12.0;

// The objective's factor from its largest gradient entry: 1 within
// 2^-3 .. 2^7 (the gradients of ordinary data), else the power of two that
// brings it to [1, 2).
double objective_factor(double cmax) {
    if (!(cmax > 0.0) || !std::isfinite(cmax)) return 1.0;
    if (cmax >= std::ldexp(1.0, -3) && cmax <= std::ldexp(1.0, 7)) return 1.0;
    int e = 0;
    std::frexp(cmax, &e);
    return std::ldexp(1.0, std::clamp(1 - e, -500, 500));
}

// Sizes of the semidefinite data: per block and per ordinary row the
// largest constant (constant matrix, element values, constant terms and
// bounds of a row), and the largest coefficient of each (block or row,
// variable) pair; per variable its objective gradient.
struct DataSizes {
    int32_t n = 0, nblk = 0, m = 0;
    std::vector<double> constant;  // nblk blocks, then m rows
    struct Coef {
        int32_t part, var;
        double size;
    };
    std::vector<Coef> coefs;
    std::vector<double> gradient;
};

DataSizes data_sizes(const ipm::WsAccess& w, int isnlsdp) {
    DataSizes d;
    d.n = w.iv("n"), d.m = w.iv("m");
    const bool blocks = w.pool->exists("nblk") && w.pool->exists("amat");
    d.nblk = blocks ? w.iv("nblk") : 0;
    d.constant.assign(static_cast<size_t>(d.nblk) + d.m, 0.0);
    const int32_t n = d.n, me = w.iv("me");
    const double* df = w.da("df");
    d.gradient.assign(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; df && j < n; ++j) d.gradient[j] = std::fabs(df[j]);
    if (d.nblk > 0) {
        const int32_t* amat = w.ia("amat");
        const double* aval = w.da("aval");
        const int32_t alen = w.iv("alen");
        for (int32_t k = 0; aval && k < d.nblk; ++k)
            for (int32_t j = 0; j <= n; ++j) {
                const int64_t at = static_cast<int64_t>(n + 1) * k + j;
                const int32_t end = std::min(amat[at + 1] - 1, alen);
                double big = 0.0;
                for (int32_t e = amat[at] - 1; e < end; ++e) big = std::max(big, std::fabs(aval[e]));
                if (j == n) d.constant[k] = std::max(d.constant[k], big);
                else if (big > 0.0) d.coefs.push_back({k, j, big});
            }
        // The nonlinear methods hold F_k(x) as element values and its
        // derivatives as coefficients: F_k(x) - sum_j x_j dF_k/dx_j is the
        // constant of affine data.
        const int32_t xlen = isnlsdp && w.pool->exists("xlen") ? w.iv("xlen") : 0;
        const double* xval = xlen > 0 ? w.da("xval") : nullptr;
        const int32_t* xhead = xlen > 0 ? w.ia("xhead") : nullptr;
        const int32_t *xrow = xlen > 0 ? w.ia("xrow") : nullptr, *xcol = xlen > 0 ? w.ia("xcol") : nullptr;
        const int32_t *arow = w.ia("arow"), *acol = w.ia("acol");
        const double* x = w.da("x");
        for (int32_t k = 0; xval && xhead && xrow && xcol && arow && acol && x && aval && k < d.nblk; ++k) {
            // Per element: the constant and the size of the terms it came
            // from; a constant within rounding of them is none.
            std::map<std::pair<int32_t, int32_t>, std::pair<double, double>> f0;
            for (int32_t e = xhead[k] - 1; e < std::min(xhead[k + 1] - 1, xlen); ++e) {
                auto& c = f0[{xrow[e], xcol[e]}];
                c.first += xval[e], c.second += std::fabs(xval[e]);
            }
            for (int32_t j = 0; j < n; ++j) {
                const int64_t at = static_cast<int64_t>(n + 1) * k + j;
                for (int32_t e = amat[at] - 1; e < std::min(amat[at + 1] - 1, alen); ++e) {
                    auto it = f0.find({arow[e], acol[e]});
                    if (it != f0.end()) it->second.first -= aval[e] * x[j], it->second.second += std::fabs(aval[e] * x[j]);
                }
            }
            for (const auto& kv : f0)
                if (std::fabs(kv.second.first) > 1e-10 * kv.second.second)
                    d.constant[k] = std::max(d.constant[k], std::fabs(kv.second.first));
        }
    }
    // Ordinary rows: their linear elements (variable 0 a constant term) and
    // their right-hand sides or slack bounds.
    const int32_t* il = w.ia("il");
    const int32_t* jl = w.ia("jl");
    const double* al = w.da("al");
    const int32_t nel = w.iv("nel");
    for (int32_t r = 1; il && jl && al && r <= d.m; ++r) {
        if (il[r] > nel) continue;
        double& c = d.constant[d.nblk + r - 1];
        for (int32_t e = il[r]; e < il[r + 1]; ++e) {
            const double v = std::fabs(al[e - 1]);
            if (jl[e - 1] == 0) c = std::max(c, v);
            else if (v > 0.0) d.coefs.push_back({d.nblk + r - 1, jl[e - 1] - 1, v});
        }
    }
    const double* ge = w.da("ge");
    for (int32_t r = 0; ge && r < me; ++r) d.constant[d.nblk + r] = std::max(d.constant[d.nblk + r], std::fabs(ge[r]));
    auto slack_bounds = [&](const int32_t* slack, const double* g, int32_t count) {
        for (int32_t k = 0; slack && g && k < count; ++k)
            if (std::fabs(g[k]) < kInf) {
                double& c = d.constant[d.nblk + me + slack[k] - 1];
                c = std::max(c, std::fabs(g[k]));
            }
    };
    slack_bounds(w.ia("isl"), w.da("gl"), w.iv("mlo"));
    slack_bounds(w.ia("isu"), w.da("gu"), w.iv("mup"));
    return d;
}

// The least-squares problem of the balance below, solved by conjugate
// gradients on its normal equations from the sweeps' point: terms
// (log2 |a| + u_p - v_j) per coefficient, (log2 |c_p| + u_p) per constant.
void least_squares_finish(const DataSizes& d, const std::vector<DataSizes::Coef>& coefs, const std::vector<double>& lg,
                          std::vector<double>* u, std::vector<double>* v) {
    const size_t parts = u->size(), cols = v->size(), n = parts + cols;
    std::vector<double> lc(parts, 0.0);
    std::vector<char> hasC(parts, 0);
    for (size_t p = 0; p + 1 < parts; ++p)
        if (d.constant[p] > 0.0 && std::isfinite(d.constant[p])) lc[p] = std::log2(d.constant[p]), hasC[p] = 1;
    // y = A z, then A^T y: z the parts then the variables.
    auto residual = [&](const std::vector<double>& z, bool withData, std::vector<double>* g) {
        g->assign(n, 0.0);
        for (size_t e = 0; e < coefs.size(); ++e) {
            if (!std::isfinite(lg[e])) continue;
            const size_t p = static_cast<size_t>(coefs[e].part), j = parts + static_cast<size_t>(coefs[e].var);
            const double r = (withData ? lg[e] : 0.0) + z[p] - z[j];
            (*g)[p] += r, (*g)[j] -= r;
        }
        for (size_t p = 0; p < parts; ++p)
            if (hasC[p]) (*g)[p] += (withData ? lc[p] : 0.0) + z[p];
    };
    std::vector<double> z(n), g, q, dir;
    for (size_t p = 0; p < parts; ++p) z[p] = (*u)[p];
    for (size_t j = 0; j < cols; ++j) z[parts + j] = (*v)[j];
    residual(z, true, &g);  // the gradient of half the sum of squares
    auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
        double t = 0.0;
        for (size_t i = 0; i < a.size(); ++i) t += a[i] * b[i];
        return t;
    };
    double gg = dot(g, g);
    const double stop = 1e-20 * std::max(1.0, gg);
    dir.resize(n);
    for (size_t i = 0; i < n; ++i) dir[i] = -g[i];
    for (size_t it = 0; it < 4 * n + 100 && gg > stop; ++it) {
        residual(dir, false, &q);
        const double dq = dot(dir, q);
        if (!(dq > 0.0)) break;
        const double a = gg / dq;
        for (size_t i = 0; i < n; ++i) z[i] += a * dir[i], g[i] += a * q[i];
        const double gn = dot(g, g);
        for (size_t i = 0; i < n; ++i) dir[i] = -g[i] + gn / gg * dir[i];
        gg = gn;
    }
    for (size_t p = 0; p < parts; ++p) (*u)[p] = z[p];
    for (size_t j = 0; j < cols; ++j) (*v)[j] = z[parts + j];
}

// Factors that bring the data's magnitudes to one on balance: with
// u_p = log2 of the factor of part p (block, row, objective) and v_j of
// variable j, the sum over the data of (log2 |a| + u_p - v_j)^2 is least,
// a constant of a part counting with v = 0 (each (part, variable) pair
// counts once, with its largest entry). A whole problem, a block, a row,
// the objective or a variable in other units changes the minimiser by
// exactly that change, so the scaled data are the same up to the rounding
// to powers of two. Solved by sweeps over the parts and the variables in
// turn, each set to the mean of its terms. With `shared`, the blocks keep
// one factor and the variables their units.
SdpDataFactors balance(const DataSizes& d, bool shared, std::vector<double>* rows, int level) {
    const size_t parts = d.constant.size() + 1;  // the objective last
    const size_t obj = parts - 1;
    std::vector<DataSizes::Coef> coefs = d.coefs;
    for (int32_t j = 0; j < d.n; ++j)
        if (d.gradient[j] > 0.0) coefs.push_back({static_cast<int32_t>(obj), j, d.gradient[j]});
    std::vector<double> lg(coefs.size());
    for (size_t e = 0; e < coefs.size(); ++e) lg[e] = std::log2(coefs[e].size);
    std::vector<double> u(parts, 0.0), v(static_cast<size_t>(d.n), 0.0);
    std::vector<double> sum, cnt;
    auto part_sweep = [&] {
        sum.assign(parts, 0.0), cnt.assign(parts, 0.0);
        for (size_t p = 0; p + 1 < parts; ++p)
            if (d.constant[p] > 0.0 && std::isfinite(d.constant[p])) sum[p] += std::log2(d.constant[p]), cnt[p] += 1.0;
        for (size_t e = 0; e < coefs.size(); ++e)
            if (std::isfinite(lg[e])) sum[coefs[e].part] += lg[e] - v[coefs[e].var], cnt[coefs[e].part] += 1.0;
        if (shared && d.nblk > 0) {
            double s = 0.0, c = 0.0;
            for (int32_t k = 0; k < d.nblk; ++k) s += sum[k], c += cnt[k];
            for (int32_t k = 0; k < d.nblk; ++k) sum[k] = s, cnt[k] = c;
        }
        double change = 0.0;
        for (size_t p = 0; p < parts; ++p) {
            const double nu = cnt[p] > 0.0 ? -sum[p] / cnt[p] : 0.0;
            change = std::max(change, std::fabs(nu - u[p]));
            u[p] = nu;
        }
        return change;
    };
    auto column_sweep = [&] {
        sum.assign(v.size(), 0.0), cnt.assign(v.size(), 0.0);
        for (size_t e = 0; e < coefs.size(); ++e)
            if (std::isfinite(lg[e])) sum[coefs[e].var] += lg[e] + u[coefs[e].part], cnt[coefs[e].var] += 1.0;
        double change = 0.0;
        for (size_t j = 0; j < v.size(); ++j) {
            const double nv = cnt[j] > 0.0 ? sum[j] / cnt[j] : 0.0;
            change = std::max(change, std::fabs(nv - v[j]));
            v[j] = nv;
        }
        return change;
    };
    // The sweeps stop when no term moves by 1e-4 of a binary order (the
    // balance of the same data in other units then differs by far less than
    // the rounding of a factor) or after a fixed count.
    for (int sweep = 0; sweep < 2000; ++sweep) {
        double change = part_sweep();
        if (!shared) change = std::max(change, column_sweep());
        if (change < 1e-4) break;
    }
    // The sweeps move slowly along the one direction that the constants
    // alone fix (every part and variable up or down together): data whose
    // variables all share a unit far from one stopped there up to half that
    // unit short. Conjugate gradients on the normal equations finish it.
    if (!shared) least_squares_finish(d, coefs, lg, &u, &v);
    if (!shared) part_sweep();
    // Factors 2^round(u) and 2^round(v). Data in ordinary units balance
    // within a few binary orders of one: a part or a variable within 2^8 of
    // one keeps its units, so that such data are solved as they are written.
    // Farther than 2^+-500 a factor or its inverse would overflow.
    auto power = [](double e) {
        const double k = std::clamp(std::round(e), -500.0, 500.0);
        return std::fabs(k) < kKeptOrders ? 1.0 : std::ldexp(1.0, static_cast<int>(k));
    };
    SdpDataFactors f;
    double vmean = 0.0;
    for (double vj : v) vmean += vj;
    vmean = v.empty() ? 0.0 : std::round(vmean / static_cast<double>(v.size()));
    if (level >= 2) {
        double vlo = 0.0, vhi = 0.0, ulo = 0.0, uhi = 0.0;
        for (double vj : v) vlo = std::min(vlo, vj - vmean), vhi = std::max(vhi, vj - vmean);
        for (double up : u) ulo = std::min(ulo, up), uhi = std::max(uhi, up);
        say("sdp balance: variables' mean %g, spread %g .. %g, parts %g .. %g\n", vmean, vlo, vhi, ulo, uhi);
    }
    // A variable within 2^8 of the variables' mean keeps its units, one
    // farther takes its balanced factor (a mean far from one is dealt with
    // below).
    bool own = false;  // some part or variable 2^12 or farther from its rule
    for (size_t j = 0; j < v.size(); ++j) {
        const bool kept = power(v[j] - vmean) == 1.0;
        f.columns.push_back(kept ? 1.0 : power(v[j]));
        own = own || std::fabs(v[j] - vmean) >= kOwnOrders;
    }
    // Variables whose mean unit lies 2^8 or farther from one are not in
    // ordinary units, whether they share that unit or not: kept in it they
    // left the methods with no step or tiny steps up to the iteration limit.
    own = own || std::fabs(vmean) >= kKeptOrders;
    // The objective's value is what the stopping test measures the gap
    // against, with a floor: an objective value shrunk below it would turn
    // the relative test into an absolute one. The objective's
    // largest gradient entry, in the variables' new units, outside the
    // ordinary band goes to [1, 2); but never below the balanced factor
    // (capped at one), which follows the same data in other units, so that
    // the band's edge does not judge them differently.
    double cmax = 0.0;
    for (int32_t j = 0; j < d.n; ++j) cmax = std::max(cmax, d.gradient[j] / f.columns[j]);
    f.objective = std::max(objective_factor(cmax), std::min(power(u[obj]), 1.0));
    // A block or row takes the objective's factor where its balanced one
    // lies within 2^8 of it (a whole problem in other units comes back whole,
    // its parts in the same ratios as written), else keeps its units where
    // that lies within 2^8 of one, else takes its balanced factor.
    int base = 0;
    std::frexp(f.objective, &base);
    --base;
    double partFar = 0.0;  // farthest part from both the objective's factor and one
    auto part = [&](double e) {
        partFar = std::max(partFar, std::min(std::fabs(e - base), std::fabs(e)));
        if (std::fabs(e - base) < kKeptOrders) return std::ldexp(1.0, base);
        own = own || (std::fabs(e - base) >= kOwnOrders && std::fabs(e) >= kOwnOrders);
        return power(e);
    };
    for (int32_t k = 0; k < d.nblk; ++k) f.blocks.push_back(part(u[k]));
    rows->clear();
    for (size_t p = d.nblk; p < obj; ++p) rows->push_back(part(u[p]));
    // Where some block, row or variable lies 2^12 or farther from what the
    // rules above give it (farther than any part or variable of data in
    // ordinary units), or the variables' mean unit lies 2^8 or farther from
    // one, the data were written in other units: then every part, every
    // variable and the objective take their own balanced factor, so that
    // the data come to the order one of the same data written in ordinary
    // units, up to the rounding to powers of two. The rules above would
    // leave the others each up to 2^8 from the balance (a block and a
    // variable together 2^16), and variables far from one in their mean
    // unit: from there the methods often took no step at all. Variables
    // that share one unit are balanced like any others, whatever the parts'
    // distance from one.
    const bool whole = !shared && own;
    if (level >= 2) {
        double vfar = 0.0;
        for (double vj : v) vfar = std::max(vfar, std::fabs(vj - vmean));
        say("sdp balance: objective at 2^%d, farthest part %g, variables' mean %g, farthest variable %g, %s\n",
            base, partFar, vmean, vfar, whole ? "whole balance" : "kept rules");
    }
    if (whole) {
        auto exact = [](double e) {
            return std::ldexp(1.0, static_cast<int>(std::clamp(std::round(e), -500.0, 500.0)));
        };
        // The parts rounded relative to the objective, so that a whole
        // problem in other units comes back whole.
        const double uo = std::round(u[obj]);
        for (size_t j = 0; j < v.size(); ++j) f.columns[j] = exact(v[j]);
        f.objective = exact(uo);
        for (int32_t k = 0; k < d.nblk; ++k) f.blocks[k] = exact(std::round(u[k] - u[obj]) + uo);
        for (size_t p = d.nblk; p < obj; ++p) (*rows)[p - d.nblk] = exact(std::round(u[p] - u[obj]) + uo);
    }
    return f;
}

// The factors applied to the ordinary data: the objective row, each row by
// its factor, each variable's column by 1 / its factor, its bounds and its
// scale by the factor (the same rules as sclprb, one factor per row and
// per variable).
void apply_to_rows(const ipm::WsAccess& w, const SdpDataFactors& f, const std::vector<double>& rowf) {
    const int32_t n = w.iv("n"), m = w.iv("m"), me = w.iv("me"), mlo = w.iv("mlo"), mup = w.iv("mup");
    const int32_t nlo = w.iv("nlo"), nup = w.iv("nup"), nel = w.iv("nel"), neqi = w.iv("neqi");
    auto rf = [&](int32_t r) { return r == 0 ? f.objective : rowf[r - 1]; };
    auto cf = [&](int32_t j) { return f.columns[j - 1]; };  // 1-based variable
    double* scvr = w.da("scvr");
    for (int32_t r = 0; r <= m; ++r) scvr[r] *= rf(r);
    double *ge = w.da("ge"), *gl = w.da("gl"), *gu = w.da("gu");
    for (int32_t i = 0; ge && i < me; ++i) ge[i] *= rf(i + 1);
    const int32_t *isl = w.ia("isl"), *isu = w.ia("isu");
    for (int32_t k = 0; gl && isl && k < mlo; ++k) gl[k] *= rf(me + isl[k]);
    for (int32_t k = 0; gu && isu && k < mup; ++k) gu[k] *= rf(me + isu[k]);
    double* scvc = w.da("scvc");
    for (int32_t j = 1; j <= n; ++j) scvc[j - 1] *= cf(j);
    double *xl = w.da("xl"), *xu = w.da("xu");
    const int32_t *ixl = w.ia("ixl"), *ixu = w.ia("ixu");
    for (int32_t k = 0; xl && ixl && k < nlo; ++k)
        if (xl[k] >= -kInf) xl[k] *= cf(ixl[k]);
    for (int32_t k = 0; xu && ixu && k < nup; ++k)
        if (xu[k] <= kInf) xu[k] *= cf(ixu[k]);
    const int32_t* il = w.ia("il");
    const int32_t* jl = w.ia("jl");
    double* al = w.da("al");
    if (il && jl && al)
        for (int32_t r = 0; r <= m; ++r) {
            if (il[r] > nel) continue;
            for (int32_t e = il[r]; e < il[r + 1]; ++e)
                al[e - 1] *= jl[e - 1] == 0 ? rf(r) : rf(r) / cf(jl[e - 1]);
        }
    const int32_t* j2q = w.ia("j2q");
    const int32_t* j1q = w.ia("j1q");
    const int32_t* ipq = w.ia("ipq");
    const int32_t* iq = w.ia("iq");
    double* aq = w.da("aq");
    if (neqi != 0 && j2q && j1q && ipq && iq && aq)
        for (int32_t c = 1; c <= n; ++c)
            for (int32_t q = j2q[c - 1]; q < j2q[c]; ++q)
                for (int32_t t = ipq[q - 1]; t < ipq[q]; ++t) aq[t - 1] *= rf(iq[t - 1]) / (cf(c) * cf(j1q[q - 1]));
    reset_mgfnx();
    reset_mggx();
    reset_mghx();
    double* sfr = w.da("sfr");
    if (sfr) set_objective_scaling(&scvr[0], &sfr[0]);
}

}  // namespace

int sdp_scale_data(int level, int isnlsdp) {
    // The objective, each block, each ordinary row (a diagonal block's rows
    // among them) and each variable go to order one by exact powers of two,
    // so that the absolute measures of the stopping test mean the same in
    // any units of the data: every block's residual, every variable's dual
    // residual and its share of the gap is measured against data of order
    // one. The blocks' coefficients and element values are scaled here and
    // at every refresh; the rows, the objective and the variables through
    // their scale factors, which every reported value divides out.
    const ipm::WsAccess w(kSrc);
    const DataSizes d = data_sizes(w, isnlsdp);
    // Second derivatives of nonlinear elements are weighted with the Z of
    // the blocks: there one factor carries them back for all blocks.
    const bool shared = isnlsdp && sdpprep_max_degree() >= 2;
    std::vector<double> rowf;
    SdpDataFactors f = balance(d, shared, &rowf, level);
    if (level >= 2) {
        say("sdp data: objective factor %12.5e\n", f.objective);
        for (size_t k = 0; k < f.blocks.size(); ++k) say("sdp data: block %zu factor %12.5e\n", k + 1, f.blocks[k]);
        for (size_t r = 0; r < rowf.size(); ++r)
            if (rowf[r] != 1.0) say("sdp data: row %zu factor %12.5e\n", r + 1, rowf[r]);
        for (size_t j = 0; j < f.columns.size(); ++j)
            if (f.columns[j] != 1.0) say("sdp data: variable %zu factor %12.5e\n", j + 1, f.columns[j]);
    }
    auto one = [](double v) { return v == 1.0; };
    if (f.objective == 1.0 && std::all_of(f.blocks.begin(), f.blocks.end(), one) &&
        std::all_of(f.columns.begin(), f.columns.end(), one) && std::all_of(rowf.begin(), rowf.end(), one))
        return 0;
    sdp_store_data_factors(f);
    apply_to_rows(w, f, rowf);
    const int32_t alen = w.pool->exists("alen") ? w.iv("alen") : 0;
    const int32_t xlen = isnlsdp && w.pool->exists("xlen") ? w.iv("xlen") : 0;
    sdp_apply_data_factors(alen > 0 ? w.da("aval") : nullptr, alen, xlen > 0 ? w.da("xval") : nullptr, xlen);
    dspsi_reset_pack_flag();
    return 1;
}
