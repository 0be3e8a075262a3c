// The compiled model tarnel2 on generated city sets of n and m cities, run
// through its solve statement up to the hand-over to the methods: reading
// the model's statements, expanding its n·m + 3 rows and numbering its
// n + m variables. The work grows with n·m; the ratios between the sizes
// show whether the expansion keeps to that.
#include <benchmark/benchmark.h>

#include <string>

#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/system_tarnel2.h"
#include "runtime/runtime_root.h"

namespace {

// City = c1 .. cn ; City2 = d1 .. dm ; cost over every pair.
std::string city_data(int n, int m) {
    std::string s = "City =";
    for (int i = 1; i <= n; ++i) s += " c" + std::to_string(i);
    s += " ;\nCity2 =";
    for (int j = 1; j <= m; ++j) s += " d" + std::to_string(j);
    s += " ;\ncost =";
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) s += " [c" + std::to_string(i) + " d" + std::to_string(j) + "] " +
                                          std::to_string((i * 7 + j * 3) % 5);
    s += " ;\n";
    return s;
}

int g_functions = 0;

void BM_Tarnel2Expansion(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const std::string data = city_data(n, m);
    for (auto _ : state) {
        state.PauseTiming();
        talvik_start_root();
        reset_system_interface_state();
        bind_solve_driver();
        reset_solve_driver_seams();
        solve_driver_seams().front_end = [](kelvoPrm*, System* module) -> kelvoResult* {
            g_functions = module->NumFuncs();
            return new kelvoResult;
        };
        read_data_text(data.c_str());
        state.ResumeTiming();
        { System_tarnel2 model; }
        state.PauseTiming();
        reset_solve_driver_seams();
        reset_system_interface_state();
        talvik_end_root();
        state.ResumeTiming();
    }
    if (g_functions != n * m + 3) state.SkipWithError("unexpected number of rows");
    state.SetComplexityN(static_cast<benchmark::IterationCount>(n) * m);
}

BENCHMARK(BM_Tarnel2Expansion)
    ->Args({50, 50})
    ->Args({100, 100})
    ->Args({200, 200})
    ->Args({400, 100})
    ->Args({400, 400})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
