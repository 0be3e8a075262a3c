// The semidefinite test model on the largest SDPLIB files: conversion by
// sdpa2dat, expansion of the model up to the hand-over to the methods
// (which includes preprocessing), and within that the set-up of the block
// structure. A recording method dispatcher stops each run at the hand-over.
//
// Usage: bench_sdp_setup [--benchmark_...] (files from ../shared/bench/sdp/sdplib,
// sdpa2dat from build/; SDPA2DAT and SDPLIB_DIR override them).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "front/kelvo_result.h"
#include "front/method_entries.h"
#include "model/data_front.h"
#include "model/solve_driver.h"
#include "model/system_interface.h"
#include "../tests/models/system_gensdp.h"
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

BENCHMARK_MAIN();
