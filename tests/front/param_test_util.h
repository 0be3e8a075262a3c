// Shared set-up of the parameter tests: a fresh parameter state, a temporary
// directory for parameter files, and stdout capture.
#pragma once

#include "front/param_read.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/param_arrays.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline int I(int k) { return intary[k - 1]; }
inline double D(int k) { return dblary[k - 1]; }
inline std::string C(int k) { return std::string(chrary[k - 1], kChrCellLen); }
inline std::string padded(const std::string& s) { return s + std::string(kChrCellLen - s.size(), ' '); }

class ParamTest : public testing::Test {
protected:
    void SetUp() override {
        reset_parameter_state();
        char tmpl[] = "/tmp/kelvo_prm_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
        reset_parameter_state();
        // Point the work-store items back at the run's block, which outlives
        // the test's own blocks.
        int ia[kIntaryLen];
        double da[kDblaryLen];
        g_kelvoPrm.transfer(ia, da);
    }

    std::string write_file(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        files_.push_back(path);
        return path;
    }

    // read_parameters on `prm` with an optional file text and memory text;
    // returns its result and fills out_ with what it printed.
    int read(kelvoPrm& prm, const char* fileText, const char* memText, int nVar = 3, int nFun = 2,
             int maximise = 0) {
        if (fileText != nullptr) {
            path_ = write_file("kelvo.prm", fileText);
            prm.parameterFile = path_.c_str();
        }
        if (memText != nullptr) read_parameter_text(memText);
        testing::internal::CaptureStdout();
        int rc = read_parameters(&prm, &nVar, &nFun, &maximise);
        std::fflush(stdout);
        out_ = testing::internal::GetCapturedStdout();
        return rc;
    }

    std::string dir_;
    std::string path_;
    std::string out_;
    std::vector<std::string> files_;
};
