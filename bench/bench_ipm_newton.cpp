// The Newton system of the interior-point methods on netlib LPs (sc50a,
// 25fv47, pilot87, dfl001 from ../shared/bench/lp/netlib; KELVO_NETLIB_DIR
// overrides): the structure entry, the entry-mode assembly pass, the
// residual pass (both per nonzero of K) and the whole solve1 with its
// factorisation. Every column gets the lower bound 0; rows: equalities,
// then >= rows, then <= rows; diagonal blocks random in [0.1, 10].
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "../tests/tools/mps_read.cpp"
#include "ipm/setrr.h"
#include "ipm/setrr_copies.h"
#include "ipm/solve1.h"
#include "kelvo/data_pool.h"
#include "sparse/dspsi.h"

namespace {

// Measures the parts of a Newton system solve, and one refinement step, on LP files found under
// KELVO_NETLIB_DIR or, if that is unset or empty, under the source tree. A Newton object turns one
// LP into 1-based sparse rows with random diagonal blocks and right-hand side. Its structure
// method must run before solve1, since it hands the solver the positions that the assembly will
// fill. The refinement benchmark reuses the same object, but passes its data through the global
// DataPool and through product callbacks. Results are reported per entry of one triangle of K.
std::string netlib_dir() {
    const char* env = std::getenv("KELVO_NETLIB_DIR");
    if (env && *env) return env;
    return KELVO_SOURCE_DIR "/../shared/bench/lp/netlib";
}

struct Newton {
    int n = 0, m = 0, me = 0, mi = 0;
    // il holds 1-based row starts and begins with the start of row 0.
    std::vector<int32_t> il{1}, jl, idefc;
    std::vector<double> al, dgx, dgs, b, sol, sol0, b0, res;
    ipm::NewtonSystem s;
    long nonzeros = 0;  // entries of one triangle of K
    bool ok = false;

    explicit Newton(const char* name) {
        mpsread::Problem p;
        std::string error;
        if (!mpsread::read_mps(netlib_dir() + "/" + name + ".mps.gz", p, &error)) return;
        n = p.cols();
        std::vector<int> order;
        // Rows of other types, such as the objective, match none of the three letters. They stay
        // out of order and keep the number 0 in internal.
        for (char want : {'E', 'G', 'L'})
            for (int i = 0; i < p.rows(); ++i)
                if (p.rowType[static_cast<size_t>(i)] == want) order.push_back(i);
        m = static_cast<int>(order.size());
        std::vector<int> internal(static_cast<size_t>(p.rows()), 0);
        for (int r = 0; r < m; ++r) {
            internal[static_cast<size_t>(order[static_cast<size_t>(r)])] = r + 1;
            if (p.rowType[static_cast<size_t>(order[static_cast<size_t>(r)])] == 'E') ++me;
        }
        mi = m - me;
        std::vector<std::vector<std::pair<int, double>>> rows(static_cast<size_t>(m) + 1);
        for (const mpsread::Triplet& t : p.A) {
            const int r = internal[static_cast<size_t>(t.row)];
            // Number 0 marks a row that was left out, so its entries are dropped and rows[0] stays
            // empty.
            if (r > 0) rows[static_cast<size_t>(r)].push_back({t.col + 1, t.value});
        }
        // Row 0 is written as an empty list so that row r can be found at il[r]. If row 1 has 2
        // entries and row 2 has 3, il becomes 1, 1, 3, 6, and row 2 covers the 1-based entries 3
        // to 5.
        for (const auto& row : rows) {
            for (const auto& e : row) jl.push_back(e.first), al.push_back(e.second);
            il.push_back(static_cast<int32_t>(jl.size()) + 1);
        }
        // Repeating the last start describes one more, empty, row after row m.
        il.push_back(il.back());
        const int N = n + mi + m;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> diag(0.1, 10.0), any(-1.0, 1.0);
        dgx.resize(static_cast<size_t>(n)), dgs.resize(static_cast<size_t>(mi)), b.resize(static_cast<size_t>(N));
        for (double& v : dgx) v = diag(rng);
        for (double& v : dgs) v = diag(rng);
        for (double& v : b) v = any(rng);
        sol.assign(b.size(), 0.0), sol0 = sol, b0 = sol, res = sol;
        idefc.assign(b.size(), 0);
        // The system stores raw pointers into this object's vectors. Resizing one of them later,
        // or using a copy of the object, would leave s pointing at the wrong storage.
        s.n = n, s.m = m, s.mi = mi, s.dgx = dgx.data(), s.dgs = dgs.data();
        s.il = il.data(), s.jl = jl.data(), s.al = al.data(), s.nel = static_cast<int32_t>(al.size());
        s.idefc = idefc.data(), s.b = b.data(), s.sol = sol.data(), s.sol0 = sol0.data(), s.b0 = b0.data();
        // One entry per unknown, one per matrix entry, and another mi. With n = 3, mi = 2, m = 4
        // and 6 matrix entries this gives 3 + 2 + 4 + 6 + 2 = 17.
        nonzeros = static_cast<long>(n) + mi + m + static_cast<long>(al.size()) + mi;
        // Set last, so a failed read leaves it false and the benchmarks skip the instance.
        ok = true;
    }

    // The structure: the assembly's positions, entered once.
    void structure() {
        int job = -10, z = 0, ierr = 0;
        DSPSL(&job, &z, &z, &z, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
        int nb = n + mi, mm = m, ne = static_cast<int>(nonzeros);
        job = -5;
        DSPSL(&job, &nb, &mm, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
        // The recording lambda captures nothing and can therefore reach only variables with static
        // storage. Clearing them keeps a second call from repeating the positions of the first.
        static std::vector<int> ri, ci;
        ri.clear(), ci.clear();
        const ipm::Solve1Solver rec{nullptr, [](int i, int j, double, int* e) {
                                        ri.push_back(i), ci.push_back(j);
                                        *e = 0;
                                    },
                                    nullptr, nullptr, nullptr, nullptr, nullptr};
        ipm::solve1_set_solver(&rec);
        ipm::newton_assemble(s, true, nullptr, nullptr);
        // rec is a local variable, so its address must not stay installed after this method
        // returns.
        ipm::solve1_set_solver(nullptr);
        for (size_t k = 0; k < ri.size(); ++k) {
            int kind = 0;
            DSPIJ(&ri[k], &ci[k], &kind, &ierr);
        }
        DSPIJ(&z, &z, &z, &ierr);
    }
};

const char* const kProblems[] = {"sc50a", "25fv47", "pilot87", "dfl001"};

// A rate counter that is also inverted gives elapsed seconds per unit of work. With 1000 nonzeros,
// 200 iterations and 0.01 s, it is 0.01 / 200000 = 5e-8, that is 50 ns.
void per_nonzero(benchmark::State& state, const Newton& k) {
    state.SetLabel(kProblems[state.range(0)]);
    state.counters["ns_per_nonzero"] =
        benchmark::Counter(static_cast<double>(k.nonzeros) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Structure(benchmark::State& state) {
    Newton k(kProblems[state.range(0)]);
    if (!k.ok) return state.SkipWithError("netlib file not found");
    for (auto _ : state) k.structure();
    per_nonzero(state, k);
}
// The range is inclusive and indexes kProblems, so a new instance there also needs a higher upper
// end here and in the other registrations.
BENCHMARK(BM_Structure)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_EntryPass(benchmark::State& state) {
    Newton k(kProblems[state.range(0)]);
    if (!k.ok) return state.SkipWithError("netlib file not found");
    k.structure();
    // One complete solve runs untimed, after the structure and before the first measured entry
    // pass.
    if (ipm::solve1(k.s) != 0) return state.SkipWithError("solve1 failed");
    for (auto _ : state) {
        // The solver is called with job 5 ahead of each assembly, inside the timed loop, so its
        // cost is part of the result.
        int job = 5, z = 0, ierr = 0;
        DSPSL(&job, &z, &z, &z, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
        ipm::newton_assemble(k.s, true, nullptr, nullptr);
    }
    per_nonzero(state, k);
}
BENCHMARK(BM_EntryPass)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ResidualPass(benchmark::State& state) {
    Newton k(kProblems[state.range(0)]);
    if (!k.ok) return state.SkipWithError("netlib file not found");
    for (auto _ : state) {
        // The pass works on res in place, so each iteration starts again from b. The sizes match,
        // so the copy needs no allocation, but its time is counted.
        k.res = k.b;
        ipm::newton_assemble(k.s, false, k.sol.data(), k.res.data());
        benchmark::DoNotOptimize(k.res.data());
    }
    per_nonzero(state, k);
}
BENCHMARK(BM_ResidualPass)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The whole solve: entry pass, factorisation, solve (factorisation time
// dominates; compare with the two passes above).
void BM_Solve1(benchmark::State& state) {
    Newton k(kProblems[state.range(0)]);
    if (!k.ok) return state.SkipWithError("netlib file not found");
    // The structure is entered once, outside the loop; the repeated solves keep using it.
    k.structure();
    for (auto _ : state)
        if (ipm::solve1(k.s) != 0) return state.SkipWithError("solve1 failed");
    per_nonzero(state, k);
}
BENCHMARK(BM_Solve1)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One full-system refinement step (setrr) on the same instances: every
// column lower-bounded at 0, >= rows with a lower and <= rows with an
// upper bound on s; J products over the linear rows, the Hessian term from
// kept diagonal blocks. The statistics lines go to /dev/null.
const Newton* g_k = nullptr;
// Computes out = J·d over the m linear rows and overwrites out. Row starts, entry numbers and
// columns are 1-based, hence the subtractions: with il[1] = 1 and il[2] = 3, row 1 reads al[0] and
// al[1]. g_k must be set beforehand, as the callback has no context argument.
int csr_prod(const double* d, double* out) {
    for (int r = 1; r <= g_k->m; ++r) {
        double t = 0.0;
        for (int32_t e = g_k->il[static_cast<size_t>(r)]; e < g_k->il[static_cast<size_t>(r) + 1]; ++e)
            t += g_k->al[static_cast<size_t>(e - 1)] * d[g_k->jl[static_cast<size_t>(e - 1)] - 1];
        out[r - 1] = t;
    }
    return 0;
}
// Adds Jᵀ·y to out without clearing it, because a column collects contributions from several rows.
// The initial contents of out therefore stay in the sum.
int csr_tprod(const double* y, double* out) {
    for (int r = 1; r <= g_k->m; ++r)
        for (int32_t e = g_k->il[static_cast<size_t>(r)]; e < g_k->il[static_cast<size_t>(r) + 1]; ++e)
            out[g_k->jl[static_cast<size_t>(e - 1)] - 1] += g_k->al[static_cast<size_t>(e - 1)] * y[r - 1];
    return 0;
}

// Owns the values registered in the DataPool by address. The deques matter: appending to a deque
// leaves its existing elements where they are, while a growing vector would move them and
// invalidate registered pointers.
struct SetrrStore {
    std::vector<std::string> names;
    std::deque<int> ints;
    std::deque<std::vector<int>> iarrays;
    std::deque<std::vector<double>> darrays;
    void i(const char* name, int v) {
        ints.push_back(v), names.emplace_back(name);
        DataPool::instance()->addIntRef(name, &ints.back(), __FILE__, __LINE__);
    }
    void ia(const char* name, std::vector<int> v) {
        // Reserving one element gives an empty array an allocated buffer, so a pointer to real
        // storage is registered with length 0, as for ixu.
        iarrays.push_back(std::move(v)), iarrays.back().reserve(1), names.emplace_back(name);
        DataPool::instance()->addIntArray(name, iarrays.back().data(), static_cast<int>(iarrays.back().size()),
                                          __FILE__, __LINE__);
    }
    void da(const char* name, size_t len, double v) {
        darrays.emplace_back(len, v), darrays.back().reserve(1), names.emplace_back(name);
        DataPool::instance()->addDoubleArray(name, darrays.back().data(), static_cast<int>(len), __FILE__, __LINE__);
    }
    // The names are removed while the storage still exists, since members are destroyed only after
    // this body ends.
    ~SetrrStore() {
        for (const std::string& n : names) DataPool::instance()->remove(n.c_str(), __FILE__, __LINE__);
    }
};

void BM_SetrrStep(benchmark::State& state) {
    Newton k(kProblems[state.range(0)]);
    if (!k.ok) return state.SkipWithError("netlib file not found");
    g_k = &k;
    int ml = 0;
    std::vector<int> isl, isu, ixl;
    for (int j = 1; j <= k.n; ++j) ixl.push_back(j);
    // The reader's order puts G rows before L rows: count them from the row senses.
    mpsread::Problem p;
    std::string error;
    // The file is read a second time because Newton keeps only the total mi, not its split into G
    // and L rows.
    mpsread::read_mps(netlib_dir() + "/" + kProblems[state.range(0)] + ".mps.gz", p, &error);
    for (char t : p.rowType) ml += t == 'G';
    const int mu = k.mi - ml;
    // With mi = 5 and ml = 3, isl is 1, 2, 3 and isu is 4, 5: the positions follow the G-before-L
    // order.
    for (int i = 1; i <= ml; ++i) isl.push_back(i);
    for (int i = 1; i <= mu; ++i) isu.push_back(ml + i);
    SetrrStore ws;
    const char* in[] = {"n", "nl", "nu", "nlu", "nlo", "nup", "m", "me", "mi", "ml", "mu", "mlu", "mlo", "mup"};
    // The values match the names above position by position; a new pair also needs a higher loop
    // bound below.
    const int iv[] = {k.n, k.n, 0, 0, k.n, 0, k.m, k.me, k.mi, ml, mu, 0, ml, mu};
    for (int t = 0; t < 14; ++t) ws.i(in[t], iv[t]);
    ws.ia("ixl", ixl), ws.ia("ixu", {}), ws.ia("isl", isl), ws.ia("isu", isu);
    const size_t n = static_cast<size_t>(k.n), m = static_cast<size_t>(k.m);
    for (const char* d : {"zl", "dgxl", "rcx", "rlx"}) ws.da(d, n, 0.5);
    for (const char* d : {"zu", "dgxu"}) ws.da(d, 0, 0.0);
    ws.da("rcs", static_cast<size_t>(k.mi), 0.5), ws.da("rls", static_cast<size_t>(k.mi), 0.5);
    for (const char* d : {"wl", "dgsl"}) ws.da(d, static_cast<size_t>(ml), 0.5);
    for (const char* d : {"wu", "dgsu"}) ws.da(d, static_cast<size_t>(mu), 0.5);
    ws.da("re", m, 0.5);
    const ipm::SetrrProducts prods{csr_prod, csr_tprod, nullptr};
    ipm::setrr_set_products(&prods);
    // dels has one spare element, so it is not empty even when an LP has no inequality rows.
    std::vector<double> delx(n), dels(static_cast<size_t>(k.mi) + 1), dely(m), rhs(k.b.size());
    // Text already buffered must go out before descriptor 1 is redirected, or it would end up in
    // /dev/null. The flush after the loop does the reverse for the text of the timed steps.
    std::fflush(stdout);
    const int savedFd = dup(1);
    const int nullFd = open("/dev/null", O_WRONLY);
    if (nullFd >= 0) dup2(nullFd, 1);
    ipm::pshdxs(k.n, k.dgx.data(), k.mi, k.dgs.data());
    ipm::setrr_bind_direction(delx.data(), dels.data(), dely.data());
    ipm::setrr_bind_bound_duals(0, nullptr, nullptr, nullptr, nullptr);
    int count = 0;
    double res = 0.0;
    for (auto _ : state) {
        // The first argument is 0 on the first iteration and 1 on the later ones; count is local,
        // so each run begins with 0 again.
        ipm::setrr(count++ == 0 ? 0 : 1, k.b.data(), rhs.data(), &res);
        benchmark::DoNotOptimize(rhs.data());
    }
    ipm::setrr_release();
    ipm::popdxs();
    std::fflush(stdout);
    if (savedFd >= 0) dup2(savedFd, 1), close(savedFd);
    if (nullFd >= 0) close(nullFd);
    // prods is about to go out of scope, so its address is withdrawn first.
    ipm::setrr_set_products(nullptr);
    per_nonzero(state, k);
}
BENCHMARK(BM_SetrrStep)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
