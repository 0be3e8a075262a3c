// The trust-region SQP on the chained Rosenbrock model (one nonlinear row
// per pair of variables): the Newton step on the active set alone, and one
// whole iteration of the method (objects built, subproblem, Newton step,
// trust loop, diagonal quasi-Newton update). n = 10 and 1,000 by default;
// n = 10,000 (argument --large) spends minutes in the simplex engine's
// first QP solve, whose dense reduced-Hessian factor grows with the
// number of free columns.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../tests/sqp/sqp_harness.h"
#include "sqp/sqp_hessian_update.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_subproblem.h"

namespace {

void BM_SqpNewtonStep(benchmark::State& state) {
    sqptest::Fx fx;
    sqptest::chained_rosenbrock(fx, static_cast<int32_t>(state.range(0)));
    auto p = fx.make();
    SqpSubproblem sp(*p);
    sp.initTrustExtension();
    SqpMerit merit(*p, 1e10);
    SqpHessianUpdate qn(p->n, 0, 0.2, 1.0);
    sp.buildTrust(*p, qn, merit);
    const int solved = sp.solveTrust(*p, merit, 0);
    int failed = 0;
    for (auto _ : state) failed += sp.newtonStep(*p);
    state.counters["subproblem"] = solved;
    state.counters["failed"] = failed;
    state.counters["elastic"] = sp.normalMode == 0 ? 1 : 0;
}
BENCHMARK(BM_SqpNewtonStep)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TsqpIteration(benchmark::State& state) {
    int32_t status = 0;
    for (auto _ : state) {
        sqptest::Fx fx;
        sqptest::chained_rosenbrock(fx, static_cast<int32_t>(state.range(0)));
        sqptest::LsqpRun run;
        run.trust = true;
        run.itnmax = 1;
        run.run(fx);
        status = run.status;
    }
    state.counters["status"] = status;
}
BENCHMARK(BM_TsqpIteration)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bool large = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--large")
            large = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (large) {
        benchmark::RegisterBenchmark("BM_SqpNewtonStep", BM_SqpNewtonStep)->Arg(10000)->Iterations(1);
        benchmark::RegisterBenchmark("BM_TsqpIteration", BM_TsqpIteration)->Arg(10000)->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
