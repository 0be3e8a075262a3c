// Whole runs and the dense libraries they load: the program opens ATLAS's
// cblas, LAPACK and BLAS only when a method calls one of their routines, so
// an LP by the simplex and the weighted-CSP search start without them, while
// a semidefinite run loads them and still reaches its optimum. The loader's
// own trace (LD_DEBUG=files, on standard error) names every library opened.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const std::string kData = std::string(KELVO_TEST_DATA_DIR) + "/bench";

bool opened(const RunResult& r, const char* lib) {
    return r.err.find(std::string("file=") + lib + " ") != std::string::npos;
}

double objective(const std::string& out) {
    const std::string key = "VALUE_OF_OBJECTIVE";
    const size_t at = out.find(key);
    return at == std::string::npos ? 0.0 : std::stod(out.substr(at + key.size()));
}

}  // namespace

TEST(DenseLoading, OnlyRunsThatCallADenseRoutineLoadTheLibraries) {
    struct Case {
        const char* name;
        std::string prepare;  // run first, in the work directory
        std::string prm;
        std::string run;
        bool dense;      // whether the method calls the dense routines
        double optimum;  // 0: no objective checked
    } cases[] = {
        {"LP by the simplex",
         std::string(MPS2DAT_BIN) + " '" + kData + "/netlib/afiro.mps.gz' p.dat",
         "begin\nmeth: simplex\nend\n", std::string(GENLP_BIN) + " p.dat", false, -464.7531429},
        {"weighted-CSP search", "true", "begin\nmeth: wcsp\ncrit: maxitn = 200\nend\n",
         std::string(TARNEL2_BIN) + " '" + KELVO_SOURCE_DIR + "/examples/small.dat'", false, 0.0},
        // optimum of the format example: 30 (its own file's known value)
        {"semidefinite", std::string(SDPA2DAT_BIN) + " '" + kData + "/sdplib/example.dat-s' p.dat",
         "begin\nmeth: lsdp\nend\n", std::string(GENSDP_BIN) + " p.dat", true, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(testsupport::run_in(dir.path(), c.prepare).status, 0);
        testsupport::write_file(dir.path() + "/kelvo.prm", c.prm);
        const RunResult r = testsupport::run_in(dir.path(), "LD_DEBUG=files " + c.run);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // the trace is there: the C++ runtime is always opened
        ASSERT_TRUE(opened(r, "libstdc++.so.6")) << r.err;
        EXPECT_EQ(opened(r, "liblapack.so.3"), c.dense);
        EXPECT_EQ(opened(r, "libgfortran.so.5"), c.dense);
        if (!c.dense) {
            EXPECT_FALSE(opened(r, "libblas.so.3"));
            EXPECT_FALSE(opened(r, "libcblas.so.3"));
        }
        if (c.optimum != 0.0) {
            EXPECT_NE(r.out.find("STATUS                                                OPTIMAL"), std::string::npos)
                << r.out;
            EXPECT_NEAR(objective(r.out), c.optimum, 1e-6 * std::abs(c.optimum));
        }
    }
}
