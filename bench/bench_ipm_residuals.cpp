// The residual operations of the interior-point methods in their work-store
// form (setrc, setrl, ipm_eq_residual, ipm_kkt_measures) on netlib LPs
// (sc50a, 25fv47, pilot87, dfl001 from ../shared/bench/lp/netlib;
// KELVO_NETLIB_DIR overrides), reported per nonzero; and the limited-memory
// Hessian update at mkmax 5 and 20. Every column gets the lower bound 0;
// rows: equalities first, then >= rows (lower bound), then <= rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../tests/ipm/work_store_fixture.h"
#include "../tests/tools/mps_read.cpp"
#include "ipm/hessian_update.h"
#include "ipm/ipm_residual_entries.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/eval_core.h"
#include "prep/work_views.h"

namespace {

// Times four residual operations on LPs loaded into a work store, and separately a limited-memory
// Hessian update on synthetic vectors. The residual operations take no arguments: the Store
// constructor registers their inputs and outputs by name, so it must finish before they are
// called. The update works on buffers passed in a struct, but takes its settings and evaluation
// counters from globals, which the benchmark sets first and puts back at the end. The directory
// comes from KELVO_NETLIB_DIR unless that is unset or empty.
std::string netlib_dir() {
    const char* env = std::getenv("KELVO_NETLIB_DIR");
    if (env && *env) return env;
    return KELVO_SOURCE_DIR "/../shared/bench/lp/netlib";
}

// The internal form of one LP in a work store.
struct Store {
    ipm_test::WorkStore w;
    long nonzeros = 0;
    bool ok = false;

    explicit Store(const char* name) {
        mpsread::Problem p;
        std::string error;
        if (!mpsread::read_mps(netlib_dir() + "/" + name + ".mps.gz", p, &error)) return;
        const int n = p.cols();
        std::vector<int> order, kind;  // rows: E, then G (and ranges), then L
        for (char want : {'E', 'G', 'L'})
            for (int i = 0; i < p.rows(); ++i) {
                // Type N becomes 0, which equals none of the three letters, so such rows get no
                // internal number.
                const char t = p.rowType[static_cast<size_t>(i)] == 'N' ? 0 : p.rowType[static_cast<size_t>(i)];
                if (t == want) order.push_back(i);
            }
        const int m = static_cast<int>(order.size());
        int me = 0, ml = 0, mu = 0;
        std::vector<int> internal(static_cast<size_t>(p.rows()), 0);
        for (int r = 0; r < m; ++r) {
            const int i = order[static_cast<size_t>(r)];
            internal[static_cast<size_t>(i)] = r + 1;
            // The conditional selects a variable, not a value, and the increment applies to it.
            // Types other than E and G count in mu.
            const char t = p.rowType[static_cast<size_t>(i)];
            (t == 'E' ? me : t == 'G' ? ml : mu)++;
        }
        // Row-wise linear lists, row 0 the objective.
        std::vector<std::vector<std::pair<int, double>>> rows(static_cast<size_t>(m) + 1);
        for (int j = 0; j < n; ++j)
            if (p.cost[static_cast<size_t>(j)] != 0.0) rows[0].push_back({j + 1, p.cost[static_cast<size_t>(j)]});
        for (const mpsread::Triplet& t : p.A) {
            const int r = internal[static_cast<size_t>(t.row)];
            // Left-out rows have number 0. The test keeps their entries out of rows[0], which is
            // already filled from the cost vector.
            if (r > 0) rows[static_cast<size_t>(r)].push_back({t.col + 1, t.value});
        }
        // Starts are 1-based and include the objective as row 0. With 2 cost entries and 3 entries
        // in row 1, il begins 1, 3, 6, so row 1 covers entries 3 to 5.
        std::vector<int> il{1}, jl;
        std::vector<double> al;
        for (const auto& row : rows) {
            for (const auto& e : row) jl.push_back(e.first), al.push_back(e.second);
            il.push_back(static_cast<int>(jl.size()) + 1);
        }
        // The repeated end marks one more, empty, list after the last row.
        il.push_back(il.back());
        nonzeros = static_cast<long>(jl.size());
        // nb counts the bounds: one lower bound per column and one bound per inequality row. It
        // sets the length of erh and scmu.
        const int mi = m - me, nb = n + ml + mu;
        std::vector<int> ixl(static_cast<size_t>(n)), isl(static_cast<size_t>(ml)), isu(static_cast<size_t>(mu));
        for (int j = 0; j < n; ++j) ixl[static_cast<size_t>(j)] = j + 1;
        for (int i = 0; i < ml; ++i) isl[static_cast<size_t>(i)] = i + 1;
        // The upper-bounded rows follow the ml lower-bounded ones: with ml = 3 and mu = 2, isu is
        // 4, 5.
        for (int i = 0; i < mu; ++i) isu[static_cast<size_t>(i)] = ml + i + 1;
        std::mt19937 rng(5);
        // Values between 0.5 and 2 keep x and s strictly inside their bounds, which are 0 below
        // and 10 above, and keep the bound multipliers positive.
        std::uniform_real_distribution<double> pos(0.5, 2.0);
        auto random = [&](int len) {
            std::vector<double> v(static_cast<size_t>(len));
            for (double& e : v) e = pos(rng);
            return v;
        };
        w.i("n", n), w.i("m", m), w.i("me", me), w.i("mi", mi), w.i("nl", n), w.i("ml", ml);
        w.i("nlo", n), w.i("nup", 0), w.i("mlo", ml), w.i("mup", mu), w.i("highr", 0), w.i("ipmflg", 0);
        w.i("issdp", 0), w.i("mgx", 1), w.i("maxint", 1), w.i("maxdou", 1);
        // iw and dw get one dummy element each, matching maxint and maxdou above.
        w.ia("il", il), w.ia("jl", jl), w.da("al", al), w.ia("iw", {0}), w.da("dw", {0.0});
        w.ia("ixl", ixl), w.ia("ixu", {}), w.ia("isl", isl), w.ia("isu", isu);
        w.da("xl", std::vector<double>(static_cast<size_t>(n), 0.0)), w.da("xu", {});
        w.da("gl", std::vector<double>(static_cast<size_t>(ml), 0.0));
        w.da("gu", std::vector<double>(static_cast<size_t>(mu), 10.0));
        w.da("x", random(n)), w.da("s", random(mi)), w.da("y", random(m)), w.da("gi", random(m));
        w.da("ge", random(me));
        w.da("zl", random(n)), w.da("zu", {}), w.da("wl", random(ml)), w.da("wu", random(mu));
        w.da("erh", random(nb)), w.da("scmu", random(nb));
        // From here on the vectors hold zeros instead of random values.
        for (const char* a : {"dgxl", "rcx"}) w.da(a, std::vector<double>(static_cast<size_t>(n)));
        w.da("dgxu", {}), w.da("dgsl", std::vector<double>(static_cast<size_t>(ml)));
        w.da("dgsu", std::vector<double>(static_cast<size_t>(mu))), w.da("rcs", std::vector<double>(static_cast<size_t>(mi)));
        for (const char* a : {"df", "aty", "rlx"}) w.da(a, std::vector<double>(static_cast<size_t>(n)));
        w.da("rls", std::vector<double>(static_cast<size_t>(mi))), w.da("re", std::vector<double>(static_cast<size_t>(m)));
        w.d("emu", 0.1), w.d("f", 1.0);
        for (const char* d : {"rcxnm", "rcsnm", "rlxnm", "rlsnm", "renm", "renm0", "dobj", "pmod", "gnom", "vg",
                              "vl", "ve", "xsvio"})
            w.d(d, 0.0);
        ok = true;
    }
};

const char* const kProblems[] = {"sc50a", "25fv47", "pilot87", "dfl001"};

void BM_Residuals(benchmark::State& state) {
    // The global evaluation state is reset before the store is built, so an earlier benchmark
    // cannot influence this one.
    reset_eval_core();
    Store st(kProblems[state.range(0)]);
    if (!st.ok) {
        state.SkipWithError("netlib file not found");
        return;
    }
    // One iteration runs the four operations in sequence, so the time per nonzero is their sum.
    // The nonzeros include the cost entries.
    for (auto _ : state) {
        setrc_entry();
        setrl_entry();
        ipm_eq_residual_entry();
        ipm_kkt_measures_entry();
    }
    state.SetLabel(kProblems[state.range(0)]);
    state.counters["ns_per_nonzero"] = benchmark::Counter(
        static_cast<double>(st.nonzeros) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Residuals)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One limited-memory update (after the store is full) on n variables.
void BM_LimitedMemoryUpdate(benchmark::State& state) {
    const int mk = static_cast<int>(state.range(0)), n = 10000;
    reset_eval_core();
    ipm_test::WorkStore w;
    w.i("n", n);
    w.i("m", 0);
    // These are global settings, so they must be in place before the first hsupdt call.
    calcprm::iquas = 3;
    calcprm::mkmax = mk;
    calcprm::theta0 = 1.0;
    calcprm::gqalp = 0.2;
    calcprm::modth = 0;
    calc_sizes.yhfac = 1.0;
    calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = -1;
    // S and Y have room for mk vectors of length n, and K for a square of order 2·mk: 100 values
    // for mk = 5, 1600 for mk = 20.
    std::vector<double> H(n), s(n), y(n), bs(n), r(n), S(static_cast<size_t>(n) * mk), Y(S.size()),
        K(static_cast<size_t>(4 * mk * mk)), kw(static_cast<size_t>(2 * mk));
    std::vector<int32_t> ipvt(static_cast<size_t>(2 * mk));
    HsupdtArgs a;
    a.n = n, a.H = H.data(), a.neh = n, a.s = s.data(), a.y = y.data(), a.bs = bs.data(), a.r = r.data();
    a.S = S.data(), a.Y = Y.data(), a.K = K.data(), a.kwork = kw.data(), a.ipvt = ipvt.data();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n, 0.0), ym(1, 0.0);
    int32_t mgx = 0, mgy = 0, status = 0;
    // A first call with counter 0 and zero vectors comes before any update.
    hsupdt(a, &mgx, x.data(), &mgy, ym.data(), &status);
    auto next = [&] {
        // The old counter value is stored and mgx moves one ahead of it: the first call sets mgxqh
        // to 0 and mgx to 1.
        calc_sizes.mgxqh = mgx++;
        for (int i = 0; i < n; ++i) {
            s[i] = u(rng);
            // For s[i] = 0.5 the result lies between -1.1 and -0.9. The small noise keeps y from
            // being an exact multiple of s.
            y[i] = -(2.0 * s[i] + 0.1 * u(rng));  // difference about 2 s
        }
        hsupdt(a, &mgx, x.data(), &mgy, ym.data(), &status);
    };
    // mk untimed updates come first, so the timed ones work with a full history. Drawing new
    // vectors is part of each timed call.
    for (int k = 0; k < mk; ++k) next();
    for (auto _ : state) next();
    state.counters["ns_per_entry"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The globals outlive this function, so they are put back for the benchmarks that run
    // afterwards.
    calcprm::iquas = 0;
    calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = -1;
}
BENCHMARK(BM_LimitedMemoryUpdate)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
