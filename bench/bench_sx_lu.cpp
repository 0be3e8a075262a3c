// The sparse LU factor of the simplex basis on netlib instances (read from
// ../shared/bench/lp/netlib; KELVO_NETLIB_DIR overrides): one factorisation,
// one ftran, one sparse unit-row btran, one ftranSpike + update of a basis
// change, and the lower solve in its four forms for a hypersparse and a dense
// right-hand side. The basis is built in the set-up: from the slack basis,
// slack columns are replaced by structural columns through updates (a
// replacement is taken when its transformed entry is at least a tenth of the
// column's largest), refactorising every 50 updates. Counters: nnz(L) and
// the etas of the update sequence.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "netlib_graph.h"
#include "simplex/sx_lu.h"

namespace {

const char* const kInstances[] = {"25fv47", "d2q06c"};

using Column = std::vector<std::pair<int, double>>;  // (active row, value)

struct BasisSetup {
    int m = 0;
    std::vector<Column> structural;  // columns of A, rows 0-based
    std::vector<int> basisCol;       // per basis position: -1 - row (slack) or structural index
    std::unique_ptr<SxLU> lu;
    SxVec<int> cand;
    SxVec<double> thr;
    SxVec<int> w1, w2;
    SxVec<double> w3;

    const Column basisColumn(int k) const {
        if (basisCol[k] < 0) return {{-1 - basisCol[k], -1.0}};
        return structural[basisCol[k]];
    }

    // Places M = B^T into a fresh factor and factorises it.
    bool factor() {
        lu = std::make_unique<SxLU>();
        lu->init(m);
        lu->lFactor = std::make_unique<SxColMatrix<double>>();
        lu->rowPattern = std::make_unique<SxColPattern>();
        std::vector<Column> rowsOfB(m);  // factor column i: (basis position, value)
        for (int k = 0; k < m; ++k)
            for (auto& e : basisColumn(k)) rowsOfB[e.first].push_back({k, e.second});
        SxColMatrix<double>& A = *lu->lFactor;
        SxColPattern& P = *lu->rowPattern;
        std::vector<int> rowCount(m, 0);
        int nnz = 0;
        for (int i = 0; i < m; ++i) {
            nnz += static_cast<int>(rowsOfB[i].size());
            for (auto& e : rowsOfB[i]) rowCount[e.first] += 1;
        }
        A.init(m, m, nnz + 1);
        P.init(m, m, nnz + 1);
        for (int i = 0; i < m; ++i) {
            A.capacity[i] = static_cast<int>(rowsOfB[i].size());
            P.capacity[i] = rowCount[i];
        }
        A.rebuildStarts();
        P.rebuildStarts();
        for (int i = 0; i < m; ++i)
            for (auto& e : rowsOfB[i]) {
                A.append(i, e.first, e.second);
                P.append(e.first, i);
            }
        cand.zeros(m);
        thr.zeros(m);
        for (double u : {0.1, 0.01, 0.001})
            if (lu->factor(cand, thr, u)) return true;
        return false;
    }

    // Tries to replace a slack position by structural column j; 1 on success.
    int replace(int j, std::vector<double>& rhs, std::vector<double>& x) {
        const Column& a = structural[j];
        if (a.empty()) return 0;
        std::fill(rhs.begin(), rhs.end(), 0.0);
        for (auto& e : a) rhs[e.first] = e.second;
        lu->ftran(rhs.data(), x.data());
        double xmax = 0.0, best = 0.0;
        int r = -1;
        for (int k = 0; k < m; ++k) {
            xmax = std::max(xmax, std::fabs(x[k]));
            if (basisCol[k] < 0 && std::fabs(x[k]) > best) {
                best = std::fabs(x[k]);
                r = k;
            }
        }
        if (r < 0 || best < 0.1 * xmax || best < 1e-9) return 0;
        SxVec<int> idx;
        SxVec<double> val;
        for (auto& e : a) {
            idx.push(e.first);
            val.push(e.second);
        }
        lu->ftranSpike(idx, val);
        basisCol[r] = j;
        if (!lu->update(r, idx, val, w1, w2, w3)) return factor() ? 1 : -1;
        return 1;
    }

    bool load(const char* name, int replacements) {
        int rows = 0;
        std::vector<std::vector<std::pair<int, double>>> cols;
        if (!netlib_graph::readColumns(name, rows, cols)) return false;
        m = rows;
        for (auto& c : cols) {
            Column col;
            for (auto& e : c) col.push_back({e.first - 1, e.second});
            structural.push_back(col);
        }
        basisCol.resize(m);
        for (int k = 0; k < m; ++k) basisCol[k] = -1 - k;
        w1.zeros(m);
        w2.zeros(m);
        w3.zeros(m);
        if (!factor()) return false;
        std::vector<double> rhs(m), x(m);
        std::mt19937 rng(7);
        int done = 0;
        const int maxTries = 2 * static_cast<int>(structural.size());
        for (int tries = 0; tries < maxTries && done < replacements; ++tries) {
            const int res = replace(static_cast<int>(rng() % structural.size()), rhs, x);
            if (res < 0) return false;
            if (res == 1 && ++done % 50 == 0 && !factor()) return false;
        }
        return factor();
    }
};

std::map<std::string, std::unique_ptr<BasisSetup>>& cache() {
    static std::map<std::string, std::unique_ptr<BasisSetup>> c;
    return c;
}

BasisSetup* setup_for(benchmark::State& state, int which) {
    const char* name = kInstances[which];
    auto& c = cache();
    auto it = c.find(name);
    if (it == c.end()) {
        auto s = std::make_unique<BasisSetup>();
        if (!s->load(name, 1 << 30)) s.reset();
        it = c.emplace(name, std::move(s)).first;
    }
    if (!it->second) {
        state.SkipWithError((std::string("netlib instance not found or basis failed: ") + name).c_str());
        return nullptr;
    }
    state.SetLabel(name);
    return it->second.get();
}

void BM_Factor(benchmark::State& state) {
    BasisSetup* s = setup_for(state, static_cast<int>(state.range(0)));
    if (!s) return;
    for (auto _ : state) {
        if (!s->factor()) state.SkipWithError("factor failed");
    }
    state.counters["m"] = s->m;
    int structuralInBasis = 0;
    for (int k = 0; k < s->m; ++k) structuralInBasis += s->basisCol[k] >= 0;
    state.counters["structural"] = structuralInBasis;
    state.counters["nnzL"] = s->lu->nnz() - s->lu->etaCount();
}

void BM_Ftran(benchmark::State& state) {
    BasisSetup* s = setup_for(state, static_cast<int>(state.range(0)));
    if (!s) return;
    s->factor();
    std::vector<double> rhs(s->m), work(s->m), out(s->m);
    for (int i = 0; i < s->m; ++i) rhs[i] = std::sin(i + 1.0);
    for (auto _ : state) {
        work = rhs;
        s->lu->ftran(work.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["nnzL"] = s->lu->nnz();
}

void BM_BtranUnitSparse(benchmark::State& state) {
    BasisSetup* s = setup_for(state, static_cast<int>(state.range(0)));
    if (!s) return;
    s->factor();
    SxVec<int> oi;
    SxVec<double> ov;
    int r = 0;
    for (auto _ : state) {
        s->lu->btranUnitSparse(r, oi, ov);
        benchmark::DoNotOptimize(ov.data);
        r = (r + 97) % s->m;
    }
    state.counters["nnzL"] = s->lu->nnz();
}

// 50 replacements of slack columns by structural columns from a fresh factor
// of the slack basis, then a refactorisation; timed per update.
void BM_UpdateSequence(benchmark::State& state) {
    BasisSetup* base = setup_for(state, static_cast<int>(state.range(0)));
    if (!base) return;
    int64_t updates = 0, etas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BasisSetup s;
        s.m = base->m;
        s.structural = base->structural;
        s.basisCol.resize(s.m);
        for (int k = 0; k < s.m; ++k) s.basisCol[k] = -1 - k;
        s.w1.zeros(s.m);
        s.w2.zeros(s.m);
        s.w3.zeros(s.m);
        s.factor();
        std::vector<double> rhs(s.m), x(s.m);
        std::mt19937 rng(11);
        state.ResumeTiming();
        int done = 0;
        for (int tries = 0; tries < 2000 && done < 50; ++tries)
            if (s.replace(static_cast<int>(rng() % s.structural.size()), rhs, x) == 1) ++done;
        etas += s.lu->etaCount();
        s.factor();
        updates += done;
    }
    state.SetItemsProcessed(updates);
    state.counters["etas"] = benchmark::Counter(static_cast<double>(etas), benchmark::Counter::kAvgIterations);
}

// One lower solve: input 0 hypersparse (a single column of the matrix through
// the eta stage), 1 dense; form 0 dense, 1 scan, 2 list, 3 heap.
void BM_LowerSolve(benchmark::State& state) {
    BasisSetup* s = setup_for(state, static_cast<int>(state.range(0)));
    if (!s) return;
    s->factor();
    const bool dense = state.range(1) == 1;
    const int form = static_cast<int>(state.range(2));
    std::vector<SxVec<int>> idxs(16);
    std::vector<SxVec<double>> vals(16);
    for (int t = 0; t < 16; ++t) {
        if (dense) {
            for (int i = 0; i < s->m; ++i) {
                idxs[t].push(i);
                vals[t].push(std::cos(i + t + 1.0));
            }
        } else {
            const Column& a = s->structural[(t * 131) % s->structural.size()];
            for (auto& e : a) {
                idxs[t].push(e.first);
                vals[t].push(e.second);
            }
        }
        s->lu->ftranSpike(idxs[t], vals[t]);
    }
    SxVec<int> oi;
    SxVec<double> ov, work;
    work.zeros(s->m);
    int t = 0;
    int64_t outEntries = 0;
    for (auto _ : state) {
        switch (form) {
            case 0: s->lu->ftranLowerDense(idxs[t], vals[t], ov, work); break;
            case 1: s->lu->ftranLowerScan(idxs[t], vals[t], oi, ov, work); break;
            case 2: s->lu->ftranLowerList(idxs[t], vals[t], oi, ov, work); break;
            default: s->lu->ftranLowerHeap(idxs[t], vals[t], oi, ov, work); break;
        }
        benchmark::DoNotOptimize(ov.data);
        outEntries += form == 0 ? ov.count : oi.count;
        t = (t + 1) % 16;
    }
    // Average result length (the dense form: m).
    state.counters["out"] = benchmark::Counter(static_cast<double>(outEntries), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_Factor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ftran)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BtranUnitSparse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateSequence)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerSolve)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
