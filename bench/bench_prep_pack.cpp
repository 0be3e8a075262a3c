// Packing of the linear part: 10^6 entries over 1,000 rows with heavy
// duplication (each row's entries fall on 5 columns), so the per-row sort
// meets long runs of equal keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "prep/pack_kernels.h"

namespace {

void BM_LinearPackHeavyDuplicates(benchmark::State& state) {
    const int32_t rows = 1000, nela = 1000000, ncols = 5000;
    std::vector<int32_t> flat_owner(nela), flat_other(nela);
    std::vector<double> flat_val(nela, 1.0);
    for (int32_t k = 0; k < nela; ++k) {
        flat_owner[k] = 1 + k % rows;
        flat_other[k] = 1 + (k / rows) % 5 + 5 * (k % rows);
    }
    std::vector<int32_t> owner_map(rows), other_map(ncols);
    for (int32_t r = 0; r < rows; ++r) owner_map[r] = r;
    for (int32_t c = 0; c < ncols; ++c) other_map[c] = c + 1;
    std::vector<int32_t> heads(rows, 0), il(rows + 1), jl(nela);
    std::vector<double> al(nela);
    const int32_t nown = rows, M = rows - 1, nel0 = 0;
    for (auto _ : state) {
        int32_t count = 0;
        gnlpck(nown, M, other_map.data(), owner_map.data(), nel0, heads.data(), nullptr, nullptr, nullptr, nela,
               flat_owner.data(), flat_other.data(), flat_val.data(), count, il.data(), jl.data(), al.data());
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_LinearPackHeavyDuplicates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
