// Building the SQP subproblem's constraint triplets: a generated Jacobian of
// 200,000 entries (20,000 rows, random columns) of which 10% repeat an
// earlier (row, column), added in row order as the matrix build does. Each
// iteration clears the list and adds every entry, like one rebuild.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sqp/sqp_triplets.h"

namespace {

struct Jacobian {
    std::vector<int32_t> row, col;
    std::vector<double> val;
};

Jacobian generate(int64_t entries) {
    Jacobian j;
    std::mt19937 rng(11);
    const int32_t rows = static_cast<int32_t>(entries / 10);
    std::uniform_int_distribution<int32_t> anyCol(0, 99999);
    std::uniform_real_distribution<double> v(-1, 1);
    for (int32_t r = 0; r < rows; ++r) {
        const size_t first = j.row.size();
        for (int k = 0; k < 9; ++k) {
            j.row.push_back(r);
            j.col.push_back(anyCol(rng));
            j.val.push_back(v(rng));
        }
        // One repeat of an entry of the same row.
        const size_t again = first + static_cast<size_t>(rng() % 9);
        j.row.push_back(r);
        j.col.push_back(j.col[again]);
        j.val.push_back(v(rng));
    }
    return j;
}

void BM_SqpTripletBuild(benchmark::State& state) {
    const Jacobian j = generate(state.range(0));
    SqpTriplets t;
    for (auto _ : state) {
        t.clear();
        for (size_t k = 0; k < j.row.size(); ++k) t.add(j.row[k], j.col[k], j.val[k]);
        benchmark::DoNotOptimize(t.count);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(j.row.size()));
}
BENCHMARK(BM_SqpTripletBuild)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
