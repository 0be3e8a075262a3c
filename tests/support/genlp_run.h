// Runs the generic test model on a problem the way a user would: the problem
// written as a data file in a fresh temporary directory, "kelvo.prm" beside
// it, the calculation entry optionally bound to a test double, standard
// output captured. Failures are reported through GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "front/mem_block.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "tools/mps_read.h"

struct GenlpRun {
    std::string source = "hand";          // the data file's source line
    std::string prm = "meth: simplex\n";  // the lines between "begin" and "end"
    std::vector<std::pair<std::string, std::string>> files;  // more files (name, text)
    void (*mncal)(MemBlock*, MemBlock*, int*) = nullptr;     // bound for the run when set
};

// Gives back the run's standard output ("" when the run could not start).
inline std::string run_genlp(const mpsread::Problem& p, const GenlpRun& how = GenlpRun()) {
    std::string error, out;
    char dir[] = "/tmp/genlprunXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return out;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir) != 0) {
        ADD_FAILURE() << "cannot enter " << dir;
        rmdir(dir);
        return out;
    }
    if (mpsread::write_data_file(p, "model.dat", how.source, &error)) {
        { std::ofstream("kelvo.prm") << "begin\n" << how.prm << "end\n"; }
        for (const auto& f : how.files) std::ofstream(f.first) << f.second;
        std::stringstream text;
        text << std::ifstream("model.dat").rdbuf();
        MethodEntries& me = method_entries();
        const MethodEntries saved = me;
        if (how.mncal) me.mncal = how.mncal;
        read_data_text(text.str().c_str());
        testing::internal::CaptureStdout();
        { System_genlp model; }
        out = testing::internal::GetCapturedStdout();
        me = saved;
        // The solve's record is gone with the solve.
        current_result = nullptr;
    } else {
        ADD_FAILURE() << error;
    }
    for (const char* f : {"model.dat", "kelvo.prm", "genlp.sol", "genlp.rep"}) std::remove(f);
    for (const auto& f : how.files) std::remove(f.first.c_str());
    EXPECT_EQ(chdir(cwd), 0);
    rmdir(dir);
    return out;
}
