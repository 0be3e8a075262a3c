// Runs a test model the way a user would: in a fresh temporary directory with
// "kelvo.prm" beside it, the calculation entry optionally bound to a test
// double, standard output captured. run_genlp runs the generic test model on
// a problem written as a data file (or on a data text); run_model runs any
// model. Failures are reported through GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "front/method_entries.h"
#include "io/result_file.h"
#include "kelvo/mem_block.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "support/scratch_dir.h"
#include "tools/mps_read.h"

struct GenlpRun {
    std::string source = "hand";          // the data file's source line
    std::string prm = "meth: simplex\n";  // the lines between "begin" and "end"
    bool prmFile = true;                  // false: no "kelvo.prm" at all
    std::vector<std::pair<std::string, std::string>> files;  // more files (name, text)
    void (*mncal)(MemBlock*, MemBlock*, int*) = nullptr;     // bound for the run when set
    std::function<void()> after;  // runs in the directory after the model, to read what it left
};

// Runs model() (which builds and ends one model) in a fresh directory as
// `how` says; load() runs there first, before the calculation entry is bound,
// and may call the run off by giving back false. Gives back the run's
// standard output ("" when the run did not start).
template <class Model, class Load>
std::string run_model(const GenlpRun& how, Model model, Load load) {
    std::string out;
    ScratchDir dir("genlprun");
    if (!dir.ok()) return out;
    if (how.prmFile) std::ofstream("kelvo.prm") << "begin\n" << how.prm << "end\n";
    for (const auto& f : how.files) std::ofstream(f.first) << f.second;
    if (!load()) return out;
    MethodEntries& me = method_entries();
    const MethodEntries saved = me;
    if (how.mncal) me.mncal = how.mncal;
    testing::internal::CaptureStdout();
    model();
    out = testing::internal::GetCapturedStdout();
    me = saved;
    // The solve's record is gone with the solve.
    current_result = nullptr;
    if (how.after) how.after();
    return out;
}

template <class Model>
std::string run_model(const GenlpRun& how, Model model) {
    return run_model(how, model, [] { return true; });
}

// The generic model on a data text read as it stands.
inline std::string run_genlp(const char* data, const GenlpRun& how = GenlpRun()) {
    return run_model(how, [] { System_genlp model; },
                     [data] {
                         read_data_text(data);
                         return true;
                     });
}

// The generic model on a problem written as the data file "model.dat".
inline std::string run_genlp(const mpsread::Problem& p, const GenlpRun& how = GenlpRun()) {
    return run_model(how, [] { System_genlp model; },
                     [&p, &how] {
                         std::string error;
                         if (!mpsread::write_data_file(p, "model.dat", how.source, &error)) {
                             ADD_FAILURE() << error;
                             return false;
                         }
                         std::stringstream text;
                         text << std::ifstream("model.dat").rdbuf();
                         read_data_text(text.str().c_str());
                         return true;
                     });
}
