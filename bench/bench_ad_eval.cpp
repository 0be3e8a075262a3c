// Gradients and Lagrangian Hessians of m functions over n variables that all
// share one dense sub-expression s = sum of x_i^2:
//   f_k = s * x_k + s / (1 + x_k^2).
// Every variable reaches every function through s, so the forward closures
// are as long as the tape allows.
#include <benchmark/benchmark.h>

#include <vector>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "runtime/pool_registry.h"

namespace {

struct Runtime {
    Runtime() {
        create_char_and_value_buffers(1);
        create_pg_pools(1);
        create_ef_singletons();
    }
    ~Runtime() {
        delete_ef_singletons();
        delete_pg_pools();
        delete_char_and_value_buffers();
    }
};

PGExprName* named(const char* label, PGExpr* e) {
    PGExprName* n = new PGExprName(label);
    n->setDefinitionPlain(e);
    return n;
}

PGExprEntity* op(EF* ef, std::vector<Arg*> args) {
    return new PGExprEntity(ef, static_cast<int>(args.size()), args.data());
}

// Builds the model with n variables and n functions and sets it up.
void build(AD& ad, int n, std::vector<PGVar*>& x) {
    x.clear();
    std::vector<Arg*> squares;
    for (int i = 0; i < n; ++i) {
        x.push_back(new PGVar(nullptr, 1.0 + 0.01 * i));
        squares.push_back(new PGExprArg(op(ProdEF_instance, {new PGVarArg(x[i], 1.0), new PGVarArg(x[i], 1.0)}), 1.0));
    }
    PGExprName* s = named("s", op(SumEF_instance, squares));
    for (int k = 0; k < n; ++k) {
        PGExprEntity* sx = op(ProdEF_instance, {new PGExprArg(s, 1.0), new PGVarArg(x[k], 1.0)});
        PGExprEntity* den = op(SumEF_instance, {new PGDoubleArg(1.0), new PGExprArg(op(ProdEF_instance,
                                                {new PGVarArg(x[k], 1.0), new PGVarArg(x[k], 1.0)}), 1.0)});
        PGExprEntity* q = op(DivEF_instance, {new PGExprArg(s, 1.0), new PGExprArg(den, 1.0)});
        ad.entryFunction(named("f", op(SumEF_instance, {new PGExprArg(sx, 1.0), new PGExprArg(q, 1.0)})));
    }
    ad.setup();
}

void BM_Gradients(benchmark::State& state) {
    Runtime rt;
    ad_closure_cache_entries = state.range(1) ? -1 : 0;
    {
        AD ad;
        std::vector<PGVar*> x;
        build(ad, static_cast<int>(state.range(0)), x);
        ad.evalAllFuncs();
        double t = 0.0;
        for (auto _ : state) {
            ad.setVarValue(0, 1.0 + (t += 1e-6));
            ad.evalAllFuncs();
            benchmark::DoNotOptimize(ad.ev.gradVal.data);
        }
        state.counters["elements"] = ad.getNumGradElems();
    }
    ad_closure_cache_entries = -1;
}

void BM_LagrangianHessian(benchmark::State& state) {
    Runtime rt;
    ad_closure_cache_entries = state.range(1) ? -1 : 0;
    {
        AD ad;
        std::vector<PGVar*> x;
        const int n = static_cast<int>(state.range(0));
        build(ad, n, x);
        std::vector<double> y(n, 1.0);
        ad.ghAD(n, y.data());
        double t = 0.0;
        for (auto _ : state) {
            ad.setVarValue(0, 1.0 + (t += 1e-6));
            ad.ghAD(n, y.data());
            benchmark::DoNotOptimize(ad.ev.hessVal.data);
        }
        state.counters["elements"] = ad.getNumHessElems();
    }
    ad_closure_cache_entries = -1;
}

// Arguments: number of variables (and functions), closure cache on (1) or off (0).
BENCHMARK(BM_Gradients)->Args({100, 1})->Args({100, 0})->Args({400, 1})->Args({400, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LagrangianHessian)->Args({100, 1})->Args({100, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
