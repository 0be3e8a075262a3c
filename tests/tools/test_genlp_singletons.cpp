// LPs whose cleaning turns two or more singleton rows of one column into
// its bounds (duplicate rows, opposing rows that pin it, ranged rows): the
// multipliers handed back when the reductions are undone must satisfy the
// optimality conditions of the model (kktcheck), the objective must be the
// one an independent solver finds, and RESIDUAL must show what the output
// phase measured after undoing the reductions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/test_support.h"
#include "tools/kkt_check.h"
#include "tools/mps_read.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

// The number after `label` on its line of `text` (NaN when absent).
double figure_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

struct Lp {
    const char* name;
    const char* mps;
    double optimum;  // by glpsol
};

// Each objective was found by glpsol on the same file.
const Lp kLps[] = {
    // min -2x - y; R1: x <= 2; R2: 2x <= 4; R3: x + y <= 5.
    {"dupsing",
     "NAME DUPSING\nROWS\n N  COST\n L  R1\n L  R2\n L  R3\nCOLUMNS\n    X  COST  -2  R1  1\n    X  R2  2  R3  1\n"
     "    Y  COST  -1  R3  1\nRHS\n    RHS  R1  2  R2  4\n    RHS  R3  5\nENDATA\n",
     -7.0},
    // dupsing with R2 as -3x >= -6.
    {"twosing",
     "NAME TWOSING\nROWS\n N  COST\n L  R1\n G  R2\n L  R3\nCOLUMNS\n    X  COST  -2  R1  1\n    X  R2  -3  R3  1\n"
     "    Y  COST  -1  R3  1\nRHS\n    RHS  R1  2  R2  -6\n    RHS  R3  5\nENDATA\n",
     -7.0},
    // min 2x - y; R1: x >= 1; R2: x <= 1; R3: x + y <= 5: x pinned at 1.
    {"pin3",
     "NAME PIN3\nROWS\n N  COST\n G  R1\n L  R2\n L  R3\nCOLUMNS\n    X  COST  2  R1  1\n    X  R2  1  R3  1\n"
     "    Y  COST  -1  R3  1\nRHS\n    RHS  R1  1  R2  1\n    RHS  R3  5\nENDATA\n",
     -2.0},
    // pin3 with R1 as the range 2 <= 2x <= 5.
    {"pinrange",
     "NAME PINRANGE\nROWS\n N  COST\n G  R1\n L  R2\n L  R3\nCOLUMNS\n    X  COST  2  R1  2\n    X  R2  1  R3  1\n"
     "    Y  COST  -1  R3  1\nRHS\n    RHS  R1  2  R2  1\n    RHS  R3  5\nRANGES\n    RNG  R1  3\nENDATA\n",
     -2.0},
    // Three singleton rows on x, one ranged: min -3x - y; R1: x <= 3;
    // R2: 1 <= 2x <= 6; R3: -x >= -4; R4: x + 2y <= 6.
    {"three rows, one ranged",
     "NAME THREE\nROWS\n N  COST\n L  R1\n G  R2\n G  R3\n L  R4\nCOLUMNS\n    X  COST  -3  R1  1\n"
     "    X  R2  2  R3  -1\n    X  R4  1\n    Y  COST  -1  R4  2\nRHS\n    RHS  R1  3  R2  1\n    RHS  R3  -4  R4  6\n"
     "RANGES\n    RNG  R2  5\nENDATA\n",
     -10.5},
    // An equality that the bounds of two singleton rows force, its free
    // variables at those bounds only: min 2x1 - 3x2; S1: x1 >= 1; S2: x2 <=
    // 2; R3: -x1 + x2 = 1 (at its largest activity).
    {"forcing equality on singleton bounds",
     "NAME FORCEQ\nROWS\n N  COST\n G  S1\n L  S2\n E  R3\nCOLUMNS\n    X1  COST  2  S1  1\n    X1  R3  -1\n"
     "    X2  COST  -3  S2  1\n    X2  R3  1\nRHS\n    RHS  S1  1  S2  2\n    RHS  R3  1\nBOUNDS\n FR BND  X1\n"
     " FR BND  X2\nENDATA\n",
     -4.0},
    // A maximisation: max 3x + 2y; R1: x <= 4; R2: 2x <= 8; R3: x + y <= 6;
    // R4: y >= 1.
    {"maximisation",
     "NAME MAXDUP\nOBJSENSE\n    MAX\nROWS\n N  COST\n L  R1\n L  R2\n L  R3\n G  R4\nCOLUMNS\n"
     "    X  COST  3  R1  1\n    X  R2  2  R3  1\n    Y  COST  2  R3  1\n    Y  R4  1\nRHS\n    RHS  R1  4  R2  8\n"
     "    RHS  R3  6  R4  1\nENDATA\n",
     16.0},
};

TEST(GenlpSingletonRows, MultipliersPassTheOptimalityCheckAndTheObjectiveIsThePeers) {
    struct Method {
        const char* name;
        const char* prm;
    };
    const Method methods[] = {{"simplex", "meth: simplex\n"}, {"higher with crossover", "meth: higher\ncross: on\n"}};
    for (const Lp& lp : kLps) {
        for (const Method& m : methods) {
            for (const char* clean : {"", "clean: off\n"}) {
                SCOPED_TRACE(std::string(lp.name) + " / " + m.name + " / " + (*clean ? "cleaning off" : "cleaning on"));
                TempDir dir;
                const std::string mps = dir.path() + "/lp.mps";
                testsupport::write_file(mps, lp.mps);
                const RunResult c =
                    testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + mps + "' model.dat");
                ASSERT_EQ(c.status, 0) << c.err;
                testsupport::write_file(dir.path() + "/kelvo.prm",
                                        std::string("begin\n") + m.prm + clean + "out: mode = ver\nend\n");
                const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
                ASSERT_EQ(r.status, 0) << r.out << r.err;
                const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
                mpsread::Problem p;
                std::string error;
                ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
                const kktcheck::Report k = kktcheck::check(p, sol);
                EXPECT_TRUE(k.ok) << k.firstFault << "\n" << sol;
                EXPECT_NEAR(k.objective, lp.optimum, 1e-7 * std::max(1.0, std::fabs(lp.optimum)));
                // RESIDUAL is at least the residual measured after the
                // reductions were undone (printed to 4 digits), and that one
                // is no more than rounding.
                const double rl1 = figure_after(r.out, "rl1 =");
                const double residual = figure_after(sol, "RESIDUAL");
                ASSERT_FALSE(std::isnan(rl1)) << r.out;
                EXPECT_LE(rl1, 1e-9);
                if (!std::isnan(residual)) {
                    EXPECT_GE(residual, rl1 * (1.0 - 1e-3));
                }
            }
        }
    }
}

// An integer column with no integer between its bounds ends the solve in
// preprocessing: the result body is printed once, with the analysis of
// infeasibility on or off.
TEST(GenlpSingletonRows, InfeasibleIntegerBoundsArePrintedOnce) {
    for (const char* iis : {"", "para: iis = off\n"}) {
        SCOPED_TRACE(*iis ? iis : "iis on");
        TempDir dir;
        testsupport::write_file(dir.path() + "/lp.mps",
                                "NAME INTB\nROWS\n N  COST\n L  R1\nCOLUMNS\n    M1  'MARKER'  'INTORG'\n"
                                "    X  COST  1  R1  1\n    M2  'MARKER'  'INTEND'\n    Y  COST  1  R1  1\n"
                                "RHS\n    RHS  R1  5\nBOUNDS\n LO BND  X  0.2\n UP BND  X  0.8\nENDATA\n");
        ASSERT_EQ(testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " lp.mps model.dat").status, 0);
        testsupport::write_file(dir.path() + "/kelvo.prm", std::string("begin\nmeth: simplex\n") + iis + "end\n");
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 1);
        size_t bodies = 0;
        for (size_t at = r.out.find("ERROR_TYPE"); at != std::string::npos; at = r.out.find("ERROR_TYPE", at + 1))
            ++bodies;
        EXPECT_EQ(bodies, 1u) << r.out;
        EXPECT_NE(r.out.find("<<KELVO 5>> infeasible variable bounds."), std::string::npos) << r.out;
        EXPECT_NE(testsupport::read_file(dir.path() + "/genlp.sol").find("<<KELVO 5>> infeasible variable bounds."),
                  std::string::npos);
    }
}

}  // namespace
