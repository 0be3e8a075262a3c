// The nonlinear weighted-CSP constraint. The model: 200 binaries x0..x199
// under 100 product rows x_i·x_{i+100} <= 0, maximise the sum of all with
// target 1000 (never reached, so every search runs to its iteration limit).
//  - BM_NonlinearSearch: the whole method on that model, a fixed number of
//    search iterations per run; items = search iterations.
//  - BM_NonlinearEvaluate: one evaluate of a single product row over n
//    binaries (<= 0) after one of them moves; items = reported changes.
// The models are built with the wcsp tests' model helpers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "../tests/wcsp/wcsp_model.h"
#include "wcsp/wcsp_mmwrapper.h"
#include "wcsp/wcsp_nonlinear.h"
#include "wcsp/wcsp_translate.h"

namespace {

using namespace wcsp_model;

// The tests' model fixture, set up for the length of one benchmark.
class Model : public WcspModel {
public:
    Model() { SetUp(); }
    ~Model() override { TearDown(); }
    void TestBody() override {}
    using WcspModel::build;
};

// Takes the reports as the engine would and counts them.
class CountingHost : public Wcsp {
public:
    ~CountingHost() override {
        for (WcspConstraint* c : owned_) delete c;
    }
    void setIterationLimit(int) override {}
    void setTimeLimit(double) override {}
    void setTarget(int, int) override {}
    void setTarget(int) override {}
    void setRandomSeed(int) override {}
    int setPrintLevel(int p) override { return p; }
    int setTraceInterval(int k) override { return k; }
    bool setWeighting(bool on) override { return on; }
    void setTieTolerance(double) override {}
    void setVariables(int, const std::vector<int>& s) override { sizes_ = s; }
    int numVariables() override { return static_cast<int>(sizes_.size()); }
    int domainSize(int v) override { return sizes_[static_cast<size_t>(v)]; }
    int solve(int, const std::vector<int>&) override { return 0; }
    int solve(int) override { return 0; }
    WcspSolution& solution() override { return best_; }
    int addConstraint(WcspConstraint* c) override {
        owned_.push_back(c);
        return static_cast<int>(owned_.size()) - 1;
    }
    void addVariableToConstraint(int, int) override {}
    void addValueToConstraint(int, int, int) override {}
    void addCoefficient(int, int, int, int64_t coef) override {
        ++changes;
        sum += coef;
    }
    int64_t changes = 0;
    int64_t sum = 0;

private:
    std::vector<int> sizes_;
    std::vector<WcspConstraint*> owned_;
    WcspSolution best_;
};

// Sends standard output to /dev/null for its lifetime: the search writes its
// progress there, which would bury the benchmark's table.
class QuietStdout {
public:
    QuietStdout() {
        flush();
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout() {
        flush();
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    static void flush() {
        std::cout.flush();
        std::fflush(stdout);
    }
    int saved_ = -1;
};

RowDef product_row(const std::string& name, std::vector<std::pair<int, double>> terms) {
    RowDef r = row(name, Upper, std::move(terms), 0.0, 0.0);
    r.nonlinear = true;
    return r;
}

void BM_NonlinearSearch(benchmark::State& state) {
    const int iterations = static_cast<int>(state.range(0));
    Model model;
    std::vector<VarDef> vs;
    for (int i = 0; i < 200; ++i) vs.push_back(binary("x" + std::to_string(i)));
    std::vector<RowDef> rs;
    for (int i = 0; i < 100; ++i) rs.push_back(product_row("p" + std::to_string(i), {{i, 1.0}, {i + 100, 1.0}}));
    RowDef obj = row("obj", Max, {});
    for (int i = 0; i < 200; ++i) obj.terms.push_back({i, 1.0});
    obj.weight = 1.0;
    obj.target = 1000.0;
    rs.push_back(obj);
    model.build(vs, rs);

    QuietStdout quiet;
    for (auto _ : state) {
        int level = 0;
        double seconds = -1.0;
        double limit = iterations;
        if (wcsp_method_entry(&level, &seconds, &limit) != 0) {
            state.SkipWithError("the search failed");
            break;
        }
        wcsp_store_result();
    }
    // The best keeps one of each product's pair: 100.
    if (!current_result || current_result->optimal != 100.0) state.SkipWithError("the search missed the optimum 100");
    state.SetItemsProcessed(state.iterations() * iterations);
}
BENCHMARK(BM_NonlinearSearch)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_NonlinearEvaluate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Model model;
    std::vector<VarDef> vs;
    std::vector<std::pair<int, double>> terms;
    for (int i = 0; i < n; ++i) {
        vs.push_back(binary("x" + std::to_string(i)));
        terms.push_back({i, 1.0});
    }
    model.build(vs, {product_row("p", terms)});

    WcspProblem p;
    if (wcsp_translate_model(p) != 0 || p.m != 1 || p.kind[0] != 2) {
        state.SkipWithError("the row did not translate to one nonlinear constraint");
        return;
    }
    CountingHost host;
    std::vector<int> sizes;
    for (int i = 0; i < p.n; ++i) sizes.push_back(p.largestIndex[static_cast<size_t>(i)] + 1);
    host.setVariables(p.n, sizes);
    wcsp_register_mm_wrapper();
    auto* c = new WcspSimpleFuncNonLinear(&host, 1, 0.0, 1.0, WcspConstraint::Hard);
    c->setBounds(p.boundType[0], p.upper[0], p.lower[0]);
    for (int k = p.rowStart[0]; k < p.rowStart[1]; ++k) c->addVariable(p.rowVars[static_cast<size_t>(k)]);
    c->functionIndex = 0;
    c->preprocess();

    // The moves alternate between all ones (the product 1 breaks the bound
    // and every move to 0 mends it) and one random variable at 0 (only its
    // move back changes anything).
    std::mt19937 rng(7);
    WcspSolution s;
    s.values.assign(static_cast<size_t>(p.n), 1);
    int zero = -1;
    int64_t total = 0;
    for (auto _ : state) {
        if (zero >= 0) {
            s.values[static_cast<size_t>(zero)] = 1;
            zero = -1;
        } else {
            zero = static_cast<int>(rng() % static_cast<unsigned>(p.n));
            s.values[static_cast<size_t>(zero)] = 0;
        }
        total += c->evaluate(s);
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(host.sum);
    state.SetItemsProcessed(host.changes);
}
BENCHMARK(BM_NonlinearEvaluate)->Arg(2)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
