// The method `range` end to end through the program genlp: the main solve
// keeps its problem record, each parameter's sub-solve starts from it and
// the range of the parameter's change and of the objective is printed.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

RunResult range_run(const TempDir& dir, const std::string& data) {
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: range\nend\n");
    testsupport::write_file(dir.path() + "/model.dat", data);
    return testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
}

// min 2x + 3y with x + y - p >= 2 (r1), x <= 3 (r2), parameter p = 2:
// x = 3, y = 1, objective 9.
const std::string kBase =
    "Row = r1 r2 r3 ;\nRG = r1 ;\nRL = r2 r3 ;\nCol = x y p q ;\nCnt = x y p q ;\nPar = p q ;\n"
    "XL = x y p q ;\nXU = p q ;\ncost = [x] 2 [y] 3 ;\nrlo = [r1] 2 ;\nrup = [r2] 3 [r3] 0 ;\n"
    "lo = [x] 0 [y] 0 [p] 2 [q] 10 ;\nup = [p] 2 [q] 10 ;\nx = [p] 2 [q] 10 ;\n";

TEST(GenlpRange, ParametersPrintTheirRanges) {
    const struct {
        const char* what;
        std::string matrix;
        std::string want;
    } cases[] = {
        // The sub-solve moves p to 1: r1's bound falls by 1 per unit step;
        // y = 1 - t stays >= 0 up to t = 1 (objective 6); q (y <= q) is
        // not in any row here: its change moves nothing.
        {"right-hand side", "A = [r1 x] 1 [r1 y] 1 [r1 p] -1 [r2 x] 1 ;\n",
         "x[p]=-1e+10~1\nobj=3e+10~6\nx[q]=-1e+10~1e+10\nobj=9~9\n"},
        // With y <= q as well, the range of p ends at t = -9 (y = 10); q's
        // sub-solve is a problem of another shape: no range for it.
        {"two rows", "A = [r1 x] 1 [r1 y] 1 [r1 p] -1 [r2 x] 1 [r3 y] 1 [r3 q] -1 ;\n", "x[p]=-9~1\nobj=36~6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const RunResult r = range_run(dir, kBase + c.matrix);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const size_t at = r.out.find("x[p]=");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at), c.want);
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_NE(sol.find("VALUE_OF_OBJECTIVE                                          9\n"), std::string::npos)
            << sol;
    }
}

}  // namespace
