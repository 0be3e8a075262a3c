// Helpers of the kernel tests: trace level, captured standard output and the
// report unit opened on a temporary file.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/trace_units.h"

#include <f2c.h>
#undef abs
#undef min
#undef max
#undef dmin
#undef dmax

extern "C" {
integer f_open(olist*);
integer f_clos(cllist*);
}

namespace kernel_test {

// Runs body with standard output captured; answers what it wrote.
template <class F>
std::string stdout_of(F&& body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Unit 22 on a temporary file for the lifetime of the object.
class ReportUnit {
public:
    explicit ReportUnit(const char* tag) : path_(testing::TempDir() + tag + ".rep") {
        std::remove(path_.c_str());
        std::vector<char> name(path_.begin(), path_.end());
        olist o{};
        o.oerr = 1;
        o.ounit = kReportUnit;
        o.ofnm = name.data();
        o.ofnmlen = static_cast<ftnlen>(name.size());
        f_open(&o);
    }
    ~ReportUnit() { close(); }
    // Closes the unit and answers the file's text.
    std::string text() {
        close();
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    void close() {
        if (open_) {
            cllist c{0, kReportUnit, nullptr};
            f_clos(&c);
            open_ = false;
        }
    }
    std::string path_;
    bool open_ = true;
};

// Eight-character names in doubles.
inline std::vector<double> names8(const std::vector<std::string>& names) {
    std::vector<double> out(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        char buf[8];
        std::string s = names[i];
        s.resize(8, ' ');
        std::copy(s.begin(), s.end(), buf);
        std::memcpy(&out[i], buf, 8);
    }
    return out;
}

// Fixture: trace level and tolerances back to known values.
class KernelTest : public testing::Test {
protected:
    void SetUp() override {
        reset_core_tolerances();
        calcprm::epsint = 1.0e-6;
        calcprm::eps = 1.0e-6;
        intary[0] = 0;
        set_output_level(0);
    }
    void TearDown() override {
        set_output_level(0);
        intary[0] = 0;
    }
};

}  // namespace kernel_test
