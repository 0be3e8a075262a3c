// The linear weighted-CSP constraint's evaluate: one row over n variables
// with d values each, re-evaluated after one variable moves. The cost is one
// shape evaluation per (variable, value) pair, so items = n * d per call.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "wcsp/wcsp_constraints.h"
#include "wcsp/wcsp_tables.h"

namespace {

// Takes the reports as the engine would, without bookkeeping.
class SinkHost : public Wcsp {
public:
    // The domain sizes are kept by value, so the host can answer domainSize and numVariables
    // without the build data.
    explicit SinkHost(std::vector<int> sizes) : sizes_(std::move(sizes)) {}
    // Constraints handed to addConstraint belong to the host, so a caller must not delete them
    // itself.
    ~SinkHost() override {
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
    // The returned number is the constraint's place in owned_: the first one gets 0, the second 1.
    int addConstraint(WcspConstraint* c) override {
        owned_.push_back(c);
        return static_cast<int>(owned_.size()) - 1;
    }
    void addVariableToConstraint(int, int) override {}
    void addValueToConstraint(int, int, int) override {}
    // Summing the coefficients gives each report a visible effect, which the benchmark later
    // passes to DoNotOptimize.
    void addCoefficient(int, int, int, int64_t coef) override { sum_ += coef; }
    int64_t sum_ = 0;

private:
    std::vector<int> sizes_;
    std::vector<WcspConstraint*> owned_;
    WcspSolution best_;
};

void BM_LinearEvaluate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int d = static_cast<int>(state.range(1));
    // The fixed seed repeats the same coefficients and the same sequence of moves in each run.
    std::mt19937 rng(7);
    WcspBuild& b = wcsp_new_build();
    b.m = 1;
    b.slotCoefStart = {0};
    for (int v = 0; v < n; ++v) {
        // Slots number the (variable, value) pairs consecutively: with d = 4, variable 2 owns
        // slots 8 to 11, and value 3 of it is slot 11.
        b.valueBase.push_back(v * d);
        b.domainMax.push_back(d - 1);
        for (int t = 0; t < d; ++t) {
            b.slotCoefSlot.push_back(v * d + t);
            // Gives whole numbers from -5 to 14, so the row mixes negative and positive
            // coefficients.
            b.slotCoefValue.push_back(static_cast<double>(rng() % 20) - 5.0);
        }
    }
    // Closing entries: valueBase gets n + 1 entries and slotCoefStart two, so the end of a
    // variable's slots or of the row's coefficients is the start of the next.
    b.valueBase.push_back(n * d);
    b.slotCoefStart.push_back(n * d);
    b.constantTerm = {0.0};

    SinkHost host(std::vector<int>(static_cast<size_t>(n), d));
    auto* c = new WcspSimpleFuncLinear(&host, 3, 0.5, 1.0, 2);
    c->setBounds(1, static_cast<double>(n), 0.0);
    // Bounds, variables and the row number are all set before preprocess, and evaluate is called
    // only after it.
    for (int v = 0; v < n; ++v) c->addVariable(v);
    c->functionIndex = 0;
    c->preprocess();

    WcspSolution s;
    s.values.assign(static_cast<size_t>(n), 0);
    int64_t total = 0;
    for (auto _ : state) {
        // The new value may equal the old one; with d = 2 that happens in about half of the calls,
        // so the timing mixes real moves with unchanged points.
        s.values[rng() % static_cast<unsigned>(n)] = static_cast<int>(rng() % static_cast<unsigned>(d));
        total += c->evaluate(s);
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(host.sum_);
    state.SetItemsProcessed(state.iterations() * n * d);
    // The build filled above is global state, so it is released here before the next size starts
    // its own; the host itself lives on until the closing brace.
    wcsp_free_globals();
}
// These sizes come to 20, 400, 2000 and 4000 pairs per evaluate.
BENCHMARK(BM_LinearEvaluate)->Args({10, 2})->Args({100, 4})->Args({1000, 2})->Args({200, 20});

}  // namespace

BENCHMARK_MAIN();
