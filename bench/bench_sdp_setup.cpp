// The semidefinite test model on the largest SDPLIB files: conversion by
// sdpa2dat, expansion of the model up to the hand-over to the methods
// (which includes preprocessing), and within that the set-up of the block
// structure. A recording method dispatcher stops each run at the hand-over.
//
// Usage: bench_sdp_setup [--benchmark_...] (files from ../shared/bench/sdp/sdplib,
// sdpa2dat from build/; SDPA2DAT and SDPLIB_DIR override them).
//        bench_sdp_setup --check: every instance of the set's optima.tsv
// expanded, its variables against m and its orders against n.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/models/system_gensdp.h"
#include "front/method_entries.h"
#include "ipm/sdp_prep.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "model/solve_driver.h"
#include "model/system_interface.h"
#include "prep/sdp_setup_seams.h"
#include "runtime/runtime_root.h"

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

const std::string kSet = env_or("SDPLIB_DIR", std::string(KELVO_SOURCE_DIR) + "/../shared/bench/sdp/sdplib");
const std::string kConverter = env_or("SDPA2DAT", std::string(KELVO_SOURCE_DIR) + "/build/sdpa2dat");

using Clock = std::chrono::steady_clock;
double g_setupSeconds = 0.0;
int g_blocks = 0;
int (*g_realSetup)(int, int, const int32_t*) = nullptr;

int timed_setup(int nvar, int n, const int32_t* list) {
    const auto t0 = Clock::now();
    const int r = g_realSetup(nvar, n, list);
    g_setupSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++g_blocks;
    return r;
}

void stop_at_hand_over(MemBlock*, MemBlock*, int*) {}

std::string converted(const std::string& name, benchmark::State& state) {
    const std::string out = "/tmp/bench_sdp_" + name + "_" + std::to_string(getpid()) + ".dat";
    const std::string cmd = "'" + kConverter + "' '" + kSet + "/" + name + ".dat-s.gz' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError(("cannot convert " + name).c_str());
    return out;
}

void BM_Conversion(benchmark::State& state, const char* name) {
    for (auto _ : state) std::remove(converted(name, state).c_str());
}

// What the checking dispatcher reads at the hand-over: the variables, the
// functions (objective, matrices, diagonal rows) and the block orders.
struct HandOver {
    int nvar = 0, nfnc = 0, nblk = 0, order = 0;
};
HandOver g_handOver;

void read_hand_over(MemBlock*, MemBlock*, int*) {
    DataPool* pool = DataPool::instance();
    auto I = [&](const char* n) { return *pool->get(n, "bench", 0)->intValue(); };
    sdpprep_copy_entry();
    sdpprep_free_values();
    g_handOver.nvar = I("nvar");
    g_handOver.nfnc = I("nfnc");
    g_handOver.nblk = I("nblk");
    const int* adim = pool->get("adim", "bench", 0)->intArray();
    g_handOver.order = 0;
    for (int k = 0; k < g_handOver.nblk; ++k) g_handOver.order += adim[k];
}

// Runs the model on the data up to the hand-over with the given dispatcher;
// the run's report goes to /dev/null.
void run_model(const std::string& data, void (*dispatcher)(MemBlock*, MemBlock*, int*)) {
    MethodEntries& me = method_entries();
    const MethodEntries saved = me;
    talvik_start_root();
    reset_system_interface_state();
    bind_solve_driver();
    me.mncal = dispatcher;
    read_data_text(data.c_str());
    std::fflush(stdout);
    const int out = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    { System_gensdp model; }
    std::fflush(stdout);
    dup2(out, STDOUT_FILENO);
    close(out);
    current_result = nullptr;
    reset_system_interface_state();
    talvik_end_root();
    me = saved;
}

// --check: every instance of optima.tsv, expanded: the variables against
// m, the block orders plus the diagonal rows against n. Exit status 1 on
// any difference.
int check_all() {
    std::ifstream tsv(kSet + "/optima.tsv");
    std::string line;
    std::getline(tsv, line);
    int failed = 0, count = 0;
    while (std::getline(tsv, line)) {
        std::istringstream in(line);
        std::string name;
        int m = 0, n = 0;
        in >> name >> m >> n;
        const std::string file = "/tmp/bench_sdp_" + name + "_" + std::to_string(getpid()) + ".dat";
        const std::string cmd = "'" + kConverter + "' '" + kSet + "/" + name + ".dat-s.gz' '" + file + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::printf("%s: conversion failed\n", name.c_str());
            ++failed;
            continue;
        }
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        std::remove(file.c_str());
        g_handOver = HandOver();
        const auto t0 = Clock::now();
        run_model(text.str(), read_hand_over);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const int rows = g_handOver.order + g_handOver.nfnc - 1 - g_handOver.nblk;
        const bool ok = g_handOver.nvar == m && rows == n;
        std::printf("%s: variables %d (m %d), order %d (n %d), %.2f s%s\n", name.c_str(), g_handOver.nvar, m, rows,
                    n, seconds, ok ? "" : "  DIFFERENT");
        std::fflush(stdout);
        failed += ok ? 0 : 1;
        ++count;
    }
    std::printf("sdplib: %d instances expanded, %d different or failed\n", count, failed);
    return failed ? 1 : 0;
}

void BM_ExpansionAndSetup(benchmark::State& state, const char* name) {
    const std::string file = converted(name, state);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    std::remove(file.c_str());
    const std::string data = text.str();
    MethodEntries& me = method_entries();
    const MethodEntries saved = me;
    PrepSdpSeams& seams = prep_sdp_seams();
    g_realSetup = seams.setup;
    seams.setup = timed_setup;
    g_setupSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        talvik_start_root();
        reset_system_interface_state();
        bind_solve_driver();
        me.mncal = stop_at_hand_over;
        read_data_text(data.c_str());
        // The run's report goes to /dev/null.
        std::fflush(stdout);
        const int out = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
        state.ResumeTiming();
        { System_gensdp model; }
        state.PauseTiming();
        std::fflush(stdout);
        dup2(out, STDOUT_FILENO);
        close(out);
        current_result = nullptr;
        reset_system_interface_state();
        talvik_end_root();
        state.ResumeTiming();
    }
    me = saved;
    seams.setup = g_realSetup;
    state.counters["setup_s"] = benchmark::Counter(g_setupSeconds / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Conversion, maxG60, "maxG60")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Conversion, thetaG51, "thetaG51")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Conversion, qpG51, "qpG51")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ExpansionAndSetup, qpG51, "qpG51")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ExpansionAndSetup, maxG60, "maxG60")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--check") return check_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
