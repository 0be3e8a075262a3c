// The simplex object's pricing layer on netlib instances (read from
// ../shared/bench/lp/netlib; KELVO_NETLIB_DIR overrides): reduced costs in
// nonbasic-copy modes 1 and 2, one weighted pricing pass over every nonbasic
// position, one sparse pivot row, one transformed entering column and one
// refactorisation. The basis is built in the set-up: from the slack basis,
// slack positions are exchanged for structural columns through factor
// updates (an exchange is taken when the transformed entry is at least a
// tenth of the column's largest), refactorising every 50 exchanges.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "netlib_graph.h"
#include "simplex/sx_ad.h"

namespace {

// Prepares one solver object per instance with a basis rich in structural columns, then times
// single pricing and factor operations on it. The set-up fills the object's fields, factorises the
// slack basis and exchanges columns at random. The finished object is cached and shared by all
// benchmarks of that instance, so settings changed by one are seen by those that run after it.
const char* const kInstances[] = {"25fv47", "d2q06c"};

// Variables 0 to n-1 are the structural columns and n to n+m-1 the slacks, with slack n+i
// belonging to row i.
struct Setup {
    SxAD a;
    int m = 0, n = 0;
    int exchanges = 0;

    bool load(const char* name) {
        std::vector<std::vector<std::pair<int, double>>> cols;
        if (!netlib_graph::readColumns(name, m, cols)) return false;
        n = static_cast<int>(cols.size());
        a.colKind_.zeros(n + m);
        SxVec<int> r, c;
        SxVec<double> v;
        for (int j = 0; j < n; ++j)
            for (auto& e : cols[j]) {
                // The reader's row numbers start at 1, the matrix rows at 0.
                r.push(e.first - 1);
                c.push(j);
                v.push(e.second);
            }
        for (int i = 0; i < m; ++i) {
            a.colKind_[n + i] = 1;
            r.push(i);
            c.push(n + i);
            v.push(-1.0);
        }
        a.loadMatrix(n + m, m, r, c, v);
        const int nc = a.numCols();
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        a.cost_.zeros(nc);
        // Costs are random in [-1, 1), as the reader hands over only the row count and the
        // columns; the fixed seed keeps them the same from run to run.
        for (int j = 0; j < n; ++j) a.cost_[j] = u(rng);
        a.grad_.assign(a.cost_);
        a.boundType_.fill(nc, 1);
        a.lower_.zeros(nc);
        a.upper_.fill(nc, 1.0);
        // head_ lists the m basic variables first and the n nonbasic ones after them, so nonbasic
        // position q is found at head_[m + q].
        for (int i = 0; i < m; ++i) a.head_.push(n + i);
        for (int j = 0; j < n; ++j) a.head_.push(j);
        a.nBasic_ = m;
        a.nNonbasic_ = n;
        a.nbStatus_.fill(n, kNbLower);
        a.nAtLower_ = n;
        a.value_.zeros(m + n);
        a.rebuildPositions();
        a.setupNonbasicCopy();
        if (!a.refactor()) return false;
        SxVec<double> alpha;
        for (int tries = 0; tries < 2 * n; ++tries) {
            const int q = static_cast<int>(rng() % static_cast<unsigned>(n));
            const int j = a.head_[m + q];
            // Skips slacks that have already left the basis. As only slacks may leave, a
            // structural column stays once it has entered, and there can be at most m exchanges.
            if (a.colKind_[j] != 0) continue;
            a.transformColumn(j, alpha);
            double xmax = 0.0, best = 0.0;
            int pos = -1;
            for (int k = 0; k < m; ++k) {
                xmax = std::max(xmax, std::fabs(alpha[k]));
                if (a.colKind_[a.head_[k]] > 0 && std::fabs(alpha[k]) > best) {
                    best = std::fabs(alpha[k]);
                    pos = k;
                }
            }
            // With a largest entry of 4.0, a best slack entry of 0.3 is refused because it is
            // below 0.4. The 1e-9 floor also refuses columns whose entries are all tiny.
            if (pos < 0 || best < 0.1 * xmax || best < 1e-9) continue;
            // The calls below take no arguments, so the pivot is passed through these three
            // fields, which must be set first.
            a.leavePos_ = pos;
            a.enterPos_ = q;
            a.enterVar_ = j;
            a.spikeEntering();
            const int updated = a.updateFactor();
            a.exchangeBasic();
            ++exchanges;
            // Runs after the exchange, so a failed factor update is made good by factorising the
            // new basis.
            if ((!updated || exchanges % 50 == 0) && !a.refactor()) return false;
        }
        // Leaves the cached object with a fresh factor of the final basis, whatever the number of
        // updates since the last one.
        return a.refactor() != 0;
    }
};

Setup* setup_for(benchmark::State& state) {
    static std::map<std::string, std::unique_ptr<Setup>> cache;
    const char* name = kInstances[state.range(0)];
    auto it = cache.find(name);
    if (it == cache.end()) {
        auto s = std::make_unique<Setup>();
        if (!s->load(name)) s.reset();
        // A failed load is stored as a null entry, so later benchmarks of the instance skip at
        // once without reading it again.
        it = cache.emplace(name, std::move(s)).first;
    }
    if (!it->second) {
        state.SkipWithError((std::string("netlib instance not found or basis failed: ") + name).c_str());
        return nullptr;
    }
    state.SetLabel(name);
    state.counters["m"] = it->second->m;
    state.counters["exchanges"] = it->second->exchanges;
    return it->second.get();
}

void BM_ReducedCosts(benchmark::State& state) {
    Setup* s = setup_for(state);
    if (!s) return;
    SxAD& a = s->a;
    a.nonbasicCopyMode_ = static_cast<int>(state.range(1));
    // The copy is set up again after each change of mode, here and when mode 1 is restored for the
    // benchmarks that share this object.
    a.setupNonbasicCopy();
    a.computeDuals();
    for (auto _ : state) {
        a.computeReducedCosts();
        benchmark::DoNotOptimize(a.redCost_.data);
    }
    a.nonbasicCopyMode_ = 1;
    a.setupNonbasicCopy();
}

void BM_PricingPass(benchmark::State& state) {
    Setup* s = setup_for(state);
    if (!s) return;
    SxAD& a = s->a;
    a.computeDuals();
    a.computeReducedCosts();
    a.devexWeight_.fill(a.nNonbasic_, 1.0);
    // Weights cycle through 1 to 7, so positions 0, 6 and 7 get 1, 7 and 1.
    for (int k = 0; k < a.nNonbasic_; ++k) a.devexWeight_[k] = 1.0 + (k % 7);
    for (auto _ : state) benchmark::DoNotOptimize(a.priceWithWeights(1e-9));
}

void BM_PivotRowSparse(benchmark::State& state) {
    Setup* s = setup_for(state);
    if (!s) return;
    SxAD& a = s->a;
    a.denseRowOn_ = 0;
    a.param_.mindimBsp_ = 1;
    int r = 0;
    for (auto _ : state) {
        a.leavePos_ = r;
        a.computePivotRow();
        benchmark::DoNotOptimize(a.pivotRowVal_.data);
        // Steps through the basis positions with wrap-around, so the time averages over different
        // rows instead of repeating one.
        r = (r + 97) % s->m;
    }
}

void BM_TransformEnteringColumn(benchmark::State& state) {
    Setup* s = setup_for(state);
    if (!s) return;
    SxAD& a = s->a;
    int q = 0;
    for (auto _ : state) {
        a.enterPos_ = q;
        // Both the position and the variable found there are set, since the transform takes no
        // arguments.
        a.enterVar_ = a.head_[a.nBasic_ + q];
        a.transformEnteringColumn();
        benchmark::DoNotOptimize(a.colVal_.data);
        q = (q + 31) % a.nNonbasic_;
    }
}

void BM_Refactor(benchmark::State& state) {
    Setup* s = setup_for(state);
    if (!s) return;
    for (auto _ : state)
        if (!s->a.refactor()) state.SkipWithError("refactor failed");
    state.counters["nnzLU"] = s->a.lu_->nnz();
}

}  // namespace

BENCHMARK(BM_ReducedCosts)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2});
BENCHMARK(BM_PricingPass)->Arg(0)->Arg(1);
BENCHMARK(BM_PivotRowSparse)->Arg(0)->Arg(1);
BENCHMARK(BM_TransformEnteringColumn)->Arg(0)->Arg(1);
BENCHMARK(BM_Refactor)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
