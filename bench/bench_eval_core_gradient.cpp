// The scaled gradient refresh on one dense row of 20,000 variables, the raw
// list current (as after the model call), its entries in reverse column
// order: the cost of placing every raw entry in the row's pattern.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "prep/calc_params.h"
#include "prep/eval_core.h"

namespace {

void BM_GrupdtDenseRow(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<int32_t> iw;
    std::vector<double> dw;
    auto put_i = [&iw](const std::vector<int32_t>& a) {
        const int32_t at = static_cast<int32_t>(iw.size()) + 1;
        iw.insert(iw.end(), a.begin(), a.end());
        return at;
    };
    auto put_d = [&dw](const std::vector<double>& a) {
        const int32_t at = static_cast<int32_t>(dw.size()) + 1;
        dw.insert(dw.end(), a.begin(), a.end());
        return at;
    };
    std::vector<int32_t> ident(static_cast<size_t>(n)), reversed(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        ident[static_cast<size_t>(j)] = j + 1;
        reversed[static_cast<size_t>(j)] = n - j;
    }
    EvalCore& c = eval_core;
    c = EvalCore();
    c.nvar = c.n = c.neg = c.negn = n;
    c.nfnc = 1;
    c.m = 0;
    c.iprc = put_i(ident);
    c.ipfc = put_i(ident);
    c.ipfr = put_i({0});
    c.khess = put_i({1});
    c.ig = put_i({1, n + 1});
    c.jg = put_i(ident);
    c.iarw0 = put_i(std::vector<int32_t>(static_cast<size_t>(n), 1));
    c.jacl0 = put_i(reversed);
    c.scvc = put_d(std::vector<double>(static_cast<size_t>(n), 2.0));
    c.scvr = put_d({0.5});
    c.sftvar = put_d(std::vector<double>(static_cast<size_t>(n), 0.0));
    c.xorg = put_d(std::vector<double>(static_cast<size_t>(n), 0.0));
    c.fnl0 = put_d({0.0});
    c.ag = put_d(std::vector<double>(static_cast<size_t>(n), 0.0));
    c.anl0 = put_d(std::vector<double>(static_cast<size_t>(n), 1.0));
    calcprm::ifdf = 0;
    const std::vector<double> x(static_cast<size_t>(n), 1.0);
    int32_t stamp = 0;
    for (auto _ : state) {
        ++stamp;
        c.mggnx = stamp;  // the raw list is current at this point
        int32_t ir = 0;
        grupdt(&stamp, x.data(), iw.data(), dw.data(), &ir);
        if (ir != 0) state.SkipWithError("grupdt failed");
        benchmark::DoNotOptimize(dw.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    reset_eval_core();
}
BENCHMARK(BM_GrupdtDenseRow)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
