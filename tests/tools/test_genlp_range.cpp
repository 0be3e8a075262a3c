// The method `range` end to end through the program genlp: the main solve
// keeps its problem record, each parameter's sub-solve starts from it and
// the range of the parameter's change and of the objective is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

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


// The two numbers of a line "KEY=LOW~HIGH" of the output; false when absent.
bool range_line(const std::string& out, const std::string& key, double* lo, double* hi) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t tilde = line.find('~');
        if (tilde == std::string::npos) return false;
        *lo = std::stod(line.substr(key.size(), tilde - key.size()));
        *hi = std::stod(line.substr(tilde + 1));
        return true;
    }
    return false;
}

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Units of one model: the objective, column x, row r and parameter p are
// measured in units k (x' = kc x, r' = kr r, p' = kp p, objective' = ko
// objective). The range in the parameter's own values and the objective's
// slope do not depend on them; the printed steps and objective values are
// converted from those by hand below.
struct Units {
    double ko = 1, kc = 1, kr = 1, kp = 1;
};

// A model with one parameter p at value v whose main basis holds for p in
// [pLo, pHi] (infinite: no end), objective obj0 at v and slope g per unit
// of p over that range.
struct RangeModel {
    const char* what;
    std::function<std::string(const Units&)> data;
    double v, pLo, pHi, obj0, g;
};

// The printed lines, from the range in the parameter's values: step s of
// an end p is (kp p - v') / (t - v') with the trial value t (2 for a value
// of 1, else 1); an end without limit prints 1e10 toward it, its objective
// taken at that step.
void expected_lines(const RangeModel& m, const Units& u, double* sLo, double* sHi, double* oLo, double* oHi) {
    const double v = m.v * u.kp, t = v == 1.0 ? 2.0 : 1.0, dir = t - v;
    auto step = [&](double p) {
        if (std::isinf(p)) return (p > 0) == (dir > 0) ? 1e10 : -1e10;
        return (u.kp * p - v) / dir;
    };
    auto objective = [&](double s) { return u.ko * (m.obj0 + m.g * ((v + s * dir) / u.kp - m.v)); };
    double a = step(m.pLo), b = step(m.pHi);
    if (a > b) std::swap(a, b);
    *sLo = a, *sHi = b, *oLo = objective(a), *oHi = objective(b);
}

const double kInf = HUGE_VAL;

const RangeModel kRangeModels[] = {
    // min x + 3p, x >= 1, p = 0.5: x = 1 for every p, objective 1 + 3p.
    {"parameter with a cost only",
     [](const Units& u) {
         return "Row = r ; RG = r ; Col = x p ; Cnt = x p ; Par = p ; XL = x p ; XU = p ;\ncost = [x] " +
                num(u.ko / u.kc) + " [p] " + num(3 * u.ko / u.kp) + " ;\nrlo = [r] " + num(u.kr) +
                " ;\nlo = [x] 0 [p] " + num(0.5 * u.kp) + " ;\nup = [p] " + num(0.5 * u.kp) + " ;\nx = [p] " +
                num(0.5 * u.kp) + " ;\nA = [r x] " + num(u.kr / u.kc) + " ;\n";
     },
     0.5, -kInf, kInf, 2.5, 3},
    // min x + 3p, x - p >= 1, x >= 0, p = 2: x = 1 + p for p >= -1,
    // objective 1 + 4p (peer: -3 at p = -1).
    {"parameter with a cost and in the row",
     [](const Units& u) {
         return "Row = r ; RG = r ; Col = x p ; Cnt = x p ; Par = p ; XL = x p ; XU = p ;\ncost = [x] " +
                num(u.ko / u.kc) + " [p] " + num(3 * u.ko / u.kp) + " ;\nrlo = [r] " + num(u.kr) +
                " ;\nlo = [x] 0 [p] " + num(2 * u.kp) + " ;\nup = [p] " + num(2 * u.kp) + " ;\nx = [p] " +
                num(2 * u.kp) + " ;\nA = [r x] " + num(u.kr / u.kc) + " [r p] " + num(-u.kr / u.kp) + " ;\n";
     },
     2, -1, kInf, 9, 4},
    // min -x, x <= p, 999997 <= x <= 1000005, p = 1e6: x = p while p lies
    // within x's bounds (peer: infeasible at 999996.5, -1000004.5 at
    // 1000004.5).
    {"parameter far from 1",
     [](const Units& u) {
         return "Row = r ; RL = r ; Col = x p ; Cnt = x p ; Par = p ; XL = x p ; XU = x p ;\ncost = [x] " +
                num(-u.ko / u.kc) + " ;\nrup = [r] 0 ;\nlo = [x] " + num(999997 * u.kc) + " [p] " +
                num(1e6 * u.kp) + " ;\nup = [x] " + num(1000005 * u.kc) + " [p] " + num(1e6 * u.kp) +
                " ;\nx = [p] " + num(1e6 * u.kp) + " ;\nA = [r x] " + num(u.kr / u.kc) + " [r p] " +
                num(-u.kr / u.kp) + " ;\n";
     },
     1e6, 999997, 1000005, -1e6, -1},
    // The same with x in [-1e7, 6.000000001] and p = 1.000000001: the
    // trial value lies 1e-9 away, so the end at x's lower bound is a step of
    // about 1e16.
    {"end beyond 1e10 steps",
     [](const Units& u) {
         return "Row = r ; RL = r ; Col = x p ; Cnt = x p ; Par = p ; XL = x p ; XU = x p ;\ncost = [x] " +
                num(-u.ko / u.kc) + " ;\nrup = [r] 0 ;\nlo = [x] " + num(-1e7 * u.kc) + " [p] " +
                num(1.000000001 * u.kp) + " ;\nup = [x] " + num(6.000000001 * u.kc) + " [p] " +
                num(1.000000001 * u.kp) + " ;\nx = [p] " + num(1.000000001 * u.kp) + " ;\nA = [r x] " +
                num(u.kr / u.kc) + " [r p] " + num(-u.kr / u.kp) + " ;\n";
     },
     1.000000001, -1e7, 6.000000001, -1.000000001, -1},
};

// The range and objective lines of the models above, with each of the
// objective, the column, the row and the parameter in units 1e-6 .. 1e6.
TEST(GenlpRange, RangesHoldInEveryUnit) {
    std::vector<std::pair<std::string, Units>> units = {{"as written", Units{}}};
    for (double k : {1e-6, 1e6}) {
        const std::string at = " " + num(k);
        units.push_back({"objective" + at, Units{k, 1, 1, 1}});
        units.push_back({"column" + at, Units{1, k, 1, 1}});
        units.push_back({"row" + at, Units{1, 1, k, 1}});
        units.push_back({"parameter" + at, Units{1, 1, 1, k}});
    }
    for (const RangeModel& m : kRangeModels)
        for (const auto& [name, u] : units) {
            SCOPED_TRACE(std::string(m.what) + ", " + name);
            TempDir dir;
            const RunResult r = range_run(dir, m.data(u));
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            double sLo, sHi, oLo, oHi, lo, hi, olo, ohi;
            expected_lines(m, u, &sLo, &sHi, &oLo, &oHi);
            ASSERT_TRUE(range_line(r.out, "x[p]=", &lo, &hi)) << r.out;
            ASSERT_TRUE(range_line(r.out, "obj=", &olo, &ohi)) << r.out;
            // Six digits printed.
            auto near = [](double got, double want) { return std::fabs(got - want) <= 1e-5 * std::fabs(want) + 1e-12; };
            EXPECT_TRUE(near(lo, sLo) && near(hi, sHi)) << r.out << "want " << sLo << "~" << sHi;
            EXPECT_TRUE(near(olo, oLo) && near(ohi, oHi)) << r.out << "want obj " << oLo << "~" << oHi;
        }
}

// A degenerate optimum: x sits at its lower bound -5, equal to p. Raising
// p changes the basis at once; lowering it moves nothing. The end at 0 is
// exactly 0, not a round-off residue.
TEST(GenlpRange, AnEndAtABoundIsZero) {
    TempDir dir;
    const RunResult r = range_run(
        dir,
        "Row = r s ; RG = s ; RL = r ; Col = y x z p ; Cnt = y x z p ; Par = p ; XL = y x p ; XU = y x p ;\n"
        "cost = [y] 1 [x] 1 [z] 1 ; rlo = [s] 0 ; rup = [r] -14 ;\n"
        "lo = [y] -4 [x] -5 [p] -5 ; up = [y] -1 [x] -1 [p] -5 ; x = [p] -5 ;\n"
        "A = [r z] -4 [s x] 1 [s p] -1 ;\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const size_t at = r.out.find("x[p]=");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), "x[p]=-1e+10~0\nobj=-5.5~-5.5\n");
}

// min x with x - p = -2 (row s) and p = 5 moving to 1, where the other rows
// or bounds pin x: every other p is infeasible (glpsol), so the range is the
// point itself, 0~0, in any unit of the rows and near 1e6. Trials the
// solver passed within its feasibility tolerance (p within 1e-9 of its
// value) printed -1e10~1e10. With s an inequality x - p >= -2 p may fall
// (toward 1) without limit; with x free in [-100, 100] the range is the
// ordinary one: p = 5 - 4s in [-98, 102].
TEST(GenlpRange, RowsPinnedByTheOtherRowsEndAtOnce) {
    struct Case {
        const char* what;
        std::string data;
        const char* want;
    };
    // Rows r: a x + c y = b (without ROWS "s") and s: k (x - p) = -2k, or
    // >= -2k; x in [lx, ux], y in [0, 0].
    auto text = [](const std::string& rows, double a, double b, double c, double k, double p, double lx, double ux,
                   bool equality) {
        std::ostringstream d;
        d.precision(17);
        d << "Row = " << rows << " ;\n";
        if (rows == "r s")
            d << (equality ? "RR = r s ;\n" : "RR = r ;\nRG = s ;\n");
        else
            d << (equality ? "RR = s ;\n" : "RG = s ;\n");
        d << "Col = x y p ;\nCnt = x y p ;\nPar = p ;\nXL = x y p ;\nXU = x y p ;\ncost = [x] 1 ;\n";
        d << "rlo = " << (rows == "r s" ? "[r] " : "") ;
        if (rows == "r s") d << b << " ";
        d << "[s] " << -2 * k << " ;\nrup = ";
        if (rows == "r s") d << "[r] " << b << " ";
        if (equality) d << "[s] " << -2 * k;
        d << " ;\nlo = [x] " << lx << " [y] 0 [p] " << p << " ;\nup = [x] " << ux << " [y] 0 [p] " << p
          << " ;\nx = [p] " << p << " ;\nA = ";
        if (rows == "r s") d << "[r x] " << a << " [r y] " << c << " ";
        d << "[s x] " << k << " [s p] " << -k << " ;\n";
        return d.str();
    };
    const Case cases[] = {
        {"by a row", text("r s", 2, 6, 0, 1, 5, -100, 100, true), "x[p]=0~0\nobj=3~3\n"},
        {"by its bounds", text("s", 0, 0, 0, 1, 5, 3, 3, true), "x[p]=0~0\nobj=3~3\n"},
        {"by a row with a fixed column", text("r s", 2, 6, 1, 1, 5, -100, 100, true), "x[p]=0~0\nobj=3~3\n"},
        {"rows in units 1e-6", text("r s", 2e-6, 6e-6, 0, 1e-6, 5, -100, 100, true), "x[p]=0~0\nobj=3~3\n"},
        {"rows in units 1e6", text("r s", 2e6, 6e6, 0, 1e6, 5, -100, 100, true), "x[p]=0~0\nobj=3~3\n"},
        {"near 1e6", text("r s", 2, 1999996, 0, 1, 1e6, -2e6, 2e6, true), "x[p]=0~0\nobj=999998~999998\n"},
        {"an inequality", text("r s", 2, 6, 0, 1, 5, -100, 100, false), "x[p]=0~1e+10\nobj=3~3\n"},
        {"not pinned", text("s", 0, 0, 0, 1, 5, -100, 100, true), "x[p]=-24.25~25.75\nobj=100~-100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const RunResult r = range_run(dir, c.data);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const size_t at = r.out.find("x[p]=");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at), c.want) << c.data;
    }
}

// min x + y with a x + b y - k p = e, c x + d y = f, x and y in [-L, L]:
// a parameter within 1e-9..1e-7 of its trial value 1 moves x and y by so
// little over the whole change that rates taken over it were mostly the
// solves' round-off (ends 1e-5 off). Hand ranges: x and y are linear in p
// (Cramer's rule in exact arithmetic on the doubles as read), each end is
// where the first of them meets its bound.
TEST(GenlpRange, EndsFarOutFromAParameterNearItsTrialValue) {
    struct Case {
        const char* p;
        double a, b, k, e, c, d, f, bound;
        const char* want;
    };
    const Case cases[] = {
        {"1.000000001", -5.38, -8.55, -2.44, -1.78, -4.85, -7.59, 8.52, 1000,
         "x[p]=-2.85332e+10~3.98592e+10\nobj=-362.124~359.879\n"},
        {"0.999999999", 8.32, 1.27, 0.16, 8.53, -5.91, 6.62, 3.67, 1000,
         "x[p]=-5.91361e+13~5.90363e+13\nobj=-1892.19~1893.3\n"},
        {"1.0000001", -5.38, -8.55, -2.44, -1.78, -4.85, -7.59, 8.52, 1000,
         "x[p]=-2.85332e+08~3.98592e+08\nobj=-362.124~359.879\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        std::ostringstream d;
        d.precision(17);
        d << "Row = r s ;\nRR = r s ;\nCol = x y p ;\nCnt = x y p ;\nPar = p ;\nXL = x y p ;\nXU = x y p ;\n"
          << "cost = [x] 1 [y] 1 ;\nrlo = [r] " << c.e << " [s] " << c.f << " ;\nrup = [r] " << c.e << " [s] " << c.f
          << " ;\nlo = [x] " << -c.bound << " [y] " << -c.bound << " [p] " << c.p << " ;\nup = [x] " << c.bound
          << " [y] " << c.bound << " [p] " << c.p << " ;\nx = [p] " << c.p << " ;\nA = [r x] " << c.a << " [r y] "
          << c.b << " [r p] " << -c.k << " [s x] " << c.c << " [s y] " << c.d << " ;\n";
        TempDir dir;
        const RunResult r = range_run(dir, d.str());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const size_t at = r.out.find("x[p]=");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at), c.want) << d.str();
    }
}

}  // namespace
