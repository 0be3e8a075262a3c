// The semidefinite part of the Newton system: a full pass of Schur-complement
// elements (formulas chosen, every pair computed and stored) on three
// structures shaped like SDPLIB instances (mcp100: one block of 100 with a
// single diagonal entry per variable; theta1: one block of 50, an identity
// and 103 single off-diagonal entries; control1: blocks of 10 and 5 with
// dense coefficient matrices), and the block Cholesky factors with the
// inverse of X (cholxz + invxx) at orders 50, 200 and 800.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ipm/sdp_blocks.h"
#include "ipm/sdp_schur.h"

namespace {

// k (block) and j (variable) count from 0, while r and c count from 1 within the block: {0, 4, 5,
// 5, 1.0} is a 1 at the fifth diagonal place of the fifth variable's matrix. Each symmetric pair
// is given once, with r and c in either order.
struct Entry {
    int k, j, r, c;
    double v;
};

// Packed coefficients (variables 1..n, no constant matrices) and two
// symmetric positive definite block matrices.
struct Structure {
    int n = 0, nblk = 0, nnzero = 0;
    // The values held in amat, ahzero, anzero, arow and acol count from 1, although the vectors
    // are indexed from 0. ahzero marks where each block's list of variables starts in anzero.
    std::vector<int> adim, amat, arow, acol, ahzero, anzero;
    std::vector<double> aval, M1, M2;
    std::vector<int64_t> offset;

    Structure(int nvar, std::vector<int> dims, std::vector<Entry> e) : n(nvar), adim(std::move(dims)) {
        nblk = static_cast<int>(adim.size());
        // The single cursor p below relies on this order by block, then variable; an entry out of
        // order or out of range would stop it and leave all later entries unpacked.
        std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) {
            return a.k != b.k ? a.k < b.k : a.j < b.j;
        });
        amat.assign(static_cast<size_t>((n + 1) * nblk + 1), 0);
        size_t p = 0;
        for (int k = 0; k < nblk; ++k)
            for (int j = 0; j <= n; ++j) {
                // Slot j receives the start of variable j + 1. Slot n matches no entry, as the
                // variables in e end at n - 1, so it marks the end of the block's last variable.
                // For 21 dense variables in blocks of 10 and 5 (55 and 15 entries each), slot 0 is
                // 1, slot 1 is 56 and slot 21 is 1156, where the second block also starts.
                amat[static_cast<size_t>((n + 1) * k + j)] = static_cast<int>(p) + 1;
                while (p < e.size() && e[p].k == k && e[p].j == j) {
                    arow.push_back(std::max(e[p].r, e[p].c));
                    acol.push_back(std::min(e[p].r, e[p].c));
                    aval.push_back(e[p].v);
                    ++p;
                }
            }
        amat.back() = static_cast<int>(p) + 1;
        ahzero.push_back(1);
        for (int k = 0; k < nblk; ++k) {
            for (int j = 0; j < n; ++j)
                if (amat[static_cast<size_t>((n + 1) * k + j + 1)] > amat[static_cast<size_t>((n + 1) * k + j)])
                    anzero.push_back(j + 1);
            ahzero.push_back(static_cast<int>(anzero.size()) + 1);
        }
        nnzero = static_cast<int>(anzero.size());
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        int64_t o = 0;
        for (int d : adim) {
            offset.push_back(o);
            for (std::vector<double>* m : {&M1, &M2}) {
                std::vector<double> b(static_cast<size_t>(d) * d);
                for (int c = 0; c < d; ++c)
                    for (int r = c; r < d; ++r)
                        b[static_cast<size_t>(c * d + r)] = b[static_cast<size_t>(r * d + c)] = u(rng);
                // Off-diagonal entries are at most 0.5 in size, so a row's sum to at most (d - 1)
                // / 2, while the diagonal is at least d - 0.5. This dominance makes the matrix
                // positive definite; for d = 10 it is 4.5 against 9.5.
                for (int i = 0; i < d; ++i) b[static_cast<size_t>(i * d + i)] += d;
                m->insert(m->end(), b.begin(), b.end());
            }
            o += static_cast<int64_t>(d) * d;
        }
        // Needs the finished index arrays, and runs once here, so the timed passes do not include
        // the choice.
        sdpprep_choose_formulas(&nblk, ahzero.data(), &nnzero, anzero.data(), &n, amat.data(), adim.data());
    }

    // One pass in the Newton system's order; the number of elements.
    int64_t pass() const {
        sdp_schur_reset();
        int64_t count = 0;
        for (int k = 1; k <= nblk; ++k)
            for (int q = ahzero[static_cast<size_t>(k - 1)]; q < ahzero[static_cast<size_t>(k)]; ++q) {
                const int j = anzero[static_cast<size_t>(q - 1)];
                // p stops at q, so each unordered pair is taken once: m variables in a block give
                // m(m + 1) / 2 elements, 5050 for 100 variables.
                for (int p = ahzero[static_cast<size_t>(k - 1)]; p <= q; ++p) {
                    const int i = anzero[static_cast<size_t>(p - 1)];
                    sdp_schur_push(sdp_schur_element(i, j, q, arow.data(), acol.data(), aval.data(), amat.data(),
                                                     adim[static_cast<size_t>(k - 1)], n, M2.data(), M1.data(), k,
                                                     offset[static_cast<size_t>(k - 1)]));
                    ++count;
                }
            }
        return count;
    }
};

Structure mcp100_like() {
    std::vector<Entry> e;
    for (int j = 0; j < 100; ++j) e.push_back({0, j, j + 1, j + 1, 1.0});
    return Structure(100, {100}, e);
}

Structure theta1_like() {
    std::vector<Entry> e;
    for (int i = 1; i <= 50; ++i) e.push_back({0, 0, i, i, 1.0});
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> node(1, 50);
    for (int j = 1; j < 104; ++j) {
        // Only equal nodes are redrawn, so two variables may get the same pair.
        int a = node(rng), b = node(rng);
        while (b == a) b = node(rng);
        e.push_back({0, j, a, b, 1.0});
    }
    return Structure(104, {50}, e);
}

// Each variable has 55 + 15 = 70 entries, and a pass yields 231 elements per block, 462 in all.
Structure control1_like() {
    std::vector<Entry> e;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int dims[2] = {10, 5};
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 21; ++j)
            for (int c = 1; c <= dims[k]; ++c)
                for (int r = c; r <= dims[k]; ++r) e.push_back({k, j, r, c, u(rng)});
    return Structure(21, {10, 5}, e);
}

void run_pass(benchmark::State& state, const Structure& s) {
    int64_t count = 0;
    for (auto _ : state) {
        count = s.pass();
        benchmark::ClobberMemory();
    }
    state.counters["elements"] = static_cast<double>(count);
    state.counters["elements_per_s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    sdp_schur_release();
}

void BM_SchurPassMcp100(benchmark::State& state) { run_pass(state, mcp100_like()); }
void BM_SchurPassTheta1(benchmark::State& state) { run_pass(state, theta1_like()); }
void BM_SchurPassControl1(benchmark::State& state) { run_pass(state, control1_like()); }

// cholxz + invxx on one block of order n: X = B B^T/n + I, Z = X + I.
void BM_CholxzInvxx(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t len = static_cast<size_t>(n) * n;
    std::vector<double> B(len), X(len, 0.0), Z, T(len), T2(len), X1(len);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : B) v = u(rng);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            // B B^T / n is positive semidefinite, so the 1 added on the diagonal keeps the
            // eigenvalues of X at or above 1, up to rounding, whatever the random B.
            double s = i == j ? 1.0 : 0.0;
            for (int k = 0; k < n; ++k) s += B[static_cast<size_t>(k * n + i)] * B[static_cast<size_t>(k * n + j)] / n;
            X[static_cast<size_t>(j * n + i)] = X[static_cast<size_t>(i * n + j)] = s;
        }
    Z = X;
    for (int i = 0; i < n; ++i) Z[static_cast<size_t>(i * n + i)] += 1.0;
    const int nblk = 1;
    for (auto _ : state) {
        int32_t st = 0;
        // X and Z are not rebuilt between iterations, so the timings are comparable only while
        // cholxz leaves them unchanged. invxx must follow, as it takes the factor from T.
        cholxz(X.data(), Z.data(), T.data(), T2.data(), &nblk, &n, &st);
        invxx(X1.data(), T.data(), &nblk, &n, &st);
        benchmark::DoNotOptimize(st);
        benchmark::ClobberMemory();
    }
    const double cube = static_cast<double>(n) * n * n;
    // An inverted rate is seconds per unit of d^3. The console prints it with a metric suffix, so
    // 1 ms per call at n = 50 appears as 8n, from 1e-3 / 125000.
    state.counters["ns_per_d3"] = benchmark::Counter(cube * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_SchurPassMcp100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchurPassTheta1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchurPassControl1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CholxzInvxx)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
