// The method `range` end to end through the program genlp: the main solve
// keeps its problem record, each parameter's sub-solve starts from it and
// the range of the parameter's change and of the objective is printed.
#include <gtest/gtest.h>

#include <sstream>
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
        // With y <= q as well, the range of p ends at t = -9 (y = 10). q
        // may fall to 1 (x + y >= 4 and x <= 3 force y >= 1; the peer finds
        // q < 1 infeasible), s = (1 - 10) / (1 - 10) = 1, objective 9.
        {"two rows", "A = [r1 x] 1 [r1 y] 1 [r1 p] -1 [r2 x] 1 [r3 y] 1 [r3 q] -1 ;\n",
         "x[p]=-9~1\nobj=36~6\nx[q]=-1e+10~1\nobj=9~9\n"},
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

// A 3 x 3 transportation model whose supplies are parameters:
// sum_j x[i,j] - p[i] <= 0, demands 30/25/20, costs 4 6 9 / 5 3 8 / 7 5 2,
// p = 35, 50, 50; objective 235. Each sub-solve moves its parameter to 1, so
// an end s of the printed range is the value v + s (1 - v). The expected
// ends are the peer solver's ranging of the same model: the rows that do
// not bind limit the range through the moving bounds themselves. `route`
// adds the route bound x11 <= u (row c1) with the parameter u = 28.
std::string transport(bool route) {
    const std::string u = route ? " u" : "";
    const std::string xs = "x11 x12 x13 x21 x22 x23 x31 x32 x33 p1 p2 p3" + u;
    std::string d = std::string("Row = ") + (route ? "c1 " : "") + "s1 s2 s3 d1 d2 d3 ;\nRG = d1 d2 d3 ;\n" +
                    "RL = " + (route ? "c1 " : "") + "s1 s2 s3 ;\nCol = " + xs + " ;\nCnt = " + xs +
                    " ;\nXL = " + xs + " ;\nPar = p1 p2 p3" + u + " ;\nXU = p1 p2 p3" + u + " ;\n" +
                    "cost = [x11] 4 [x12] 6 [x13] 9 [x21] 5 [x22] 3 [x23] 8 [x31] 7 [x32] 5 [x33] 2 ;\n" +
                    "rlo = [d1] 30 [d2] 25 [d3] 20 ;\nrup = [s1] 0 [s2] 0 [s3] 0" + (route ? " [c1] 0" : "") +
                    " ;\n";
    const std::string values = std::string("[p1] 35 [p2] 50 [p3] 50") + (route ? " [u] 28" : "") + " ;\n";
    d += "lo = " + values + "up = " + values + "x = " + values;
    d += "A = [s1 x11] 1 [s1 x12] 1 [s1 x13] 1 [s1 p1] -1 [s2 x21] 1 [s2 x22] 1 [s2 x23] 1 [s2 p2] -1\n"
         "[s3 x31] 1 [s3 x32] 1 [s3 x33] 1 [s3 p3] -1 [d1 x11] 1 [d1 x21] 1 [d1 x31] 1\n"
         "[d2 x12] 1 [d2 x22] 1 [d2 x32] 1 [d3 x13] 1 [d3 x23] 1 [d3 x33] 1";
    return d + (route ? " [c1 x11] 1 [c1 u] -1 ;\n" : " ;\n");
}

TEST(GenlpRange, TransportationRangesMatchThePeerRanging) {
    const struct {
        const char* what;
        std::string data;
        const char* first;
        std::string want;
        const char* objective;
    } cases[] = {
        // Peer ranges p1 >= 30, p2 >= 25, p3 >= 20, objective 235 throughout:
        // s <= 5/34, 25/49 and 30/49.
        {"supplies", transport(false), "x[p1]=",
         "x[p1]=-1e+10~0.147059\nobj=235~235\nx[p2]=-1e+10~0.510204\nobj=235~235\n"
         "x[p3]=-1e+10~0.612245\nobj=235~235\n",
         "235"},
        // Objective 237; peer ranges u in [5, 30] (objective 260 at 5, 235 at
        // 30), p1 >= 28, p2 >= 27, p3 >= 20 at 237.
        {"route bound", transport(true), "x[p1]=",
         "x[p1]=-1e+10~0.205882\nobj=237~237\nx[p2]=-1e+10~0.469388\nobj=237~237\n"
         "x[p3]=-1e+10~0.612245\nobj=237~237\nx[u]=-0.0740741~0.851852\nobj=235~260\n",
         "237"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const RunResult r = range_run(dir, c.data);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const size_t at = r.out.find(c.first);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at), c.want);
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_NE(sol.find(std::string("VALUE_OF_OBJECTIVE                                        ") + c.objective +
                           "\n"),
                  std::string::npos)
            << sol;
    }
}

// The range over which the main solve's basis stays optimal for the model
// as written, whatever the trial value does to the model; `?~?` with the
// reason where no range exists. Expected values are hand work, each
// confirmed by peer re-solves on both sides of every end.
TEST(GenlpRange, RangesOfTheModelAsWritten) {
    std::string lowX11 = transport(false);
    const std::string from = "lo = [p1] 35";
    lowX11.replace(lowX11.find(from), from.size(), "lo = [x11] 2 [p1] 35");
    const struct {
        const char* what;
        std::string data;
        int status;
        std::string want;
    } cases[] = {
        // x11 >= 2 makes the model infeasible at p1 = 1: the ranges of the
        // unchanged model, p1 >= 30, p2 >= 25, p3 >= 20 at objective 235.
        {"infeasible at the trial value", lowX11, 0,
         "x[p1]=-1e+10~0.147059\nobj=235~235\nx[p2]=-1e+10~0.510204\nobj=235~235\n"
         "x[p3]=-1e+10~0.612245\nobj=235~235\n"},
        // min -y, x + y = 4, x <= 6, x - u <= 0, y <= 4, u = 9: y = 4 at x = 0
        // for every u >= 0 (infeasible below): s = (0 - 9) / (1 - 9).
        {"singleton row on a bounded column",
         "Row = r1 b ;\nRR = r1 ;\nRL = b ;\nCol = x y u ;\nCnt = x y u ;\nPar = u ;\nXL = y u ;\nXU = x y u ;\n"
         "cost = [y] -1 ;\nrlo = [r1] 4 ;\nrup = [r1] 4 [b] 0 ;\nlo = [y] 0 [u] 9 ;\nup = [x] 6 [y] 4 [u] 9 ;\n"
         "x = [u] 9 ;\nA = [r1 x] 1 [r1 y] 1 [b x] 1 [b u] -1 ;\n",
         0, "x[u]=-1e+10~1.125\nobj=-4~-4\n"},
        // min x + 2y, x + y >= 10, 0 <= x <= 15, x - u <= 0, u = 20: x = 10
        // for u >= 10, s = (10 - 20) / (1 - 20) = 10/19.
        {"singleton row, mirror",
         "Row = r1 b ;\nRG = r1 ;\nRL = b ;\nCol = x y u ;\nCnt = x y u ;\nPar = u ;\nXL = x y u ;\nXU = x u ;\n"
         "cost = [x] 1 [y] 2 ;\nrlo = [r1] 10 ;\nrup = [b] 0 ;\nlo = [x] 0 [y] 0 [u] 20 ;\nup = [x] 15 [u] 20 ;\n"
         "x = [u] 20 ;\nA = [r1 x] 1 [r1 y] 1 [b x] 1 [b u] -1 ;\n",
         0, "x[u]=-1e+10~0.526316\nobj=10~10\n"},
        // max 6w - z, b + c + w - z + p <= 0 with z free in no other row:
        // z = b + c + w + p, objective 76 - p for every p (p = 0, s = p).
        {"free column in the parameter's row",
         "Row = f g h ;\nRL = f ;\nRR = g ;\nRG = h ;\nCol = a b c w z p ;\nCnt = a b c w z p ;\nPar = p ;\n"
         "XL = a b c w p ;\nXU = a p ;\ncost = [w] 6 [z] -1 ;\nrup = [f] 0 [g] 21 ;\nrlo = [g] 17 [h] -17 ;\n"
         "lo = [a] 0 [b] 2 [c] 5 [w] 5 [p] 0 ;\nup = [a] 11 [p] 0 ;\nx = [p] 0 ;\n"
         "A = [f b] 1 [f c] 1 [f w] 1 [f z] -1 [f p] 1 [g a] 3 [g b] 4 [h a] -2 [h b] 1 [h c] -1 [h w] -1 ;\n"
         "sense = -1 ;\n",
         0, "x[p]=-1e+10~1e+10\nobj=1e+10~-1e+10\n"},
        // min x + 2y, x + y - p >= 0, p = 1: objective p for p >= 0. The
        // trial value is 2, so p = 1 + s: s >= -1.
        {"parameter at 1",
         "Row = r ;\nRG = r ;\nCol = x y p ;\nCnt = x y p ;\nPar = p ;\nXL = x y p ;\nXU = p ;\n"
         "cost = [x] 1 [y] 2 ;\nrlo = [r] 0 ;\nlo = [x] 0 [y] 0 [p] 1 ;\nup = [p] 1 ;\nx = [p] 1 ;\n"
         "A = [r x] 1 [r y] 1 [r p] -1 ;\n",
         0, "x[p]=-1~1e+10\nobj=0~1e+10\n"},
        // x + y >= 10 and x + y <= p = 5: infeasible, nothing to range.
        {"infeasible main solve",
         "Row = r s ;\nRG = r ;\nRL = s ;\nCol = x y p ;\nCnt = x y p ;\nPar = p ;\nXL = x y p ;\nXU = p ;\n"
         "cost = [x] 1 [y] 1 ;\nrlo = [r] 10 ;\nrup = [s] 0 ;\nlo = [x] 0 [y] 0 [p] 5 ;\nup = [p] 5 ;\n"
         "x = [p] 5 ;\nA = [r x] 1 [r y] 1 [s x] 1 [s y] 1 [s p] -1 ;\n",
         1, "x[p]=?~? (no optimal solution)\n"},
        // The parameter in a product term: the simplex refuses the problem.
        {"parameter in a product term",
         "Row = r ;\nRG = r ;\nCol = x y p ;\nCnt = x y p ;\nPar = p ;\nXL = x y p ;\nXU = p ;\n"
         "cost = [x] 1 [y] 2 ;\nrlo = [r] 1 ;\nlo = [x] 0 [y] 0 [p] 3 ;\nup = [p] 3 ;\nx = [p] 3 ;\n"
         "A = [r x] 1 [r y] 1 ;\nQ = [x p] 1 ;\n",
         1, "x[p]=?~? (no optimal solution)\n"},
        // min 3x + 2k, x + k >= p = 2.5, k integer: optimum 5.5 at k = 2,
        // x = 0.5; the kept basis is the relaxation's (k = 2.5).
        {"integer variable",
         "Row = r ;\nRG = r ;\nCol = x k p ;\nCnt = x p ;\nInt = k ;\nPar = p ;\nXL = x p ;\nXU = x p ;\n"
         "YL = k ;\nYU = k ;\ncost = [x] 3 [k] 2 ;\nrlo = [r] 0 ;\nlo = [x] 0 [k] 0 [p] 2.5 ;\n"
         "up = [x] 10 [k] 10 [p] 2.5 ;\nx = [p] 2.5 ;\nA = [r x] 1 [r k] 1 [r p] -1 ;\n",
         0, "x[p]=?~? (integer variables)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const RunResult r = range_run(dir, c.data);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The range lines (a failed run prints its message after them).
        std::string lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if ((line.rfind("x[", 0) == 0 && line.find('~') != std::string::npos) || line.rfind("obj=", 0) == 0)
                lines += line + "\n";
        EXPECT_EQ(lines, c.want) << r.out;
    }
}

}  // namespace
