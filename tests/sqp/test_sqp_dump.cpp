// The subproblem dump file written when the elastic subproblem fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "kelvo/kelvo_result.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_subproblem.h"
#include "sqp_harness.h"
#include "support/scratch_dir.h"

using namespace sqptest;

namespace {

// Runs each test in a fresh directory with a named problem.
class SqpDump : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.emplace("sqp_dump_").ok());
        result_.setProblemName("tiny");
        // The global points into the fixture itself, so TearDown has to clear it before result_ is
        // destroyed.
        current_result = &result_;
    }
    void TearDown() override {
        current_result = nullptr;
        dir_.reset();
    }

    // A missing file yields an empty string instead of an error, so a comparison with expected
    // text then fails normally.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // True for directories as well as files, because stat succeeds on both.
    static bool exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    std::optional<ScratchDir> dir_;
    kelvoResult result_;
};

// x0 two-sided [0, 3] from 1, x1 and x2 free; min x0 s.t. 2 x0 + 0 x1 = 4.
void tiny(Fx& fx) {
    fx.size(counts(0, 0, 1, 2, 1, 0, 0, 0));
    fx.start = {1.0, 0.0, 0.0};
    fx.xl = {0.0};
    fx.xu = {3.0};
    fx.b = {4.0};
    // Starts are 1-based, with the objective ahead of the row: it has no linear terms (1 up to 1),
    // and the row owns entries 1 and 2.
    fx.linStart = {1, 1, 3};
    fx.linVar = {1, 2};
    // The zero coefficient is stored on purpose as an entry: the dump prints a COLUMNS line for
    // X1, while X2, which has no entry, gets none.
    fx.linCoef = {2.0, 0.0};
    fx.nel = 2;
    fx.fun = [](const double* x, double* f, double* c) {
        *f = x[0];
        c[0] = 2 * x[0];
    };
    fx.grad = [](const double*, double* g) {
        g[0] = 1.0;
        g[1] = 0.0;
        g[2] = 0.0;
    };
}

// Both simplex objects stop before their first pivot.
void no_iterations(SqpSubproblem& sp) {
    SxParam prm;
    prm.rmaxp_ = 0;
    prm.rmaxd_ = 0;
    prm.itrmod_prim = 0;
    prm.itrmod_dual = 0;
    sp.sxNormal->setParam(&prm);
    sp.sxElastic->setParam(&prm);
}

// Bounds and right-hand side are relative to the start x0 = 1: [0, 3] becomes [-1, 2], and 4 - 2 *
// 1 leaves 2. X3 and X4 are the elastic pair of the single row, with coefficients +1 and -1 and
// cost 100. The Hessian diagonal equals the 2.0 given to initLineExtension.
const char* const kTinyDump =
    "NAME          DUMP_SP\n"
    "ROWS\n"
    " E  C0\n"
    " N  OBJ\n"
    "COLUMNS\n"
    "    X0        OBJ       1.000000E+00\n"
    "    X0        C0        2.000000E+00\n"
    "    X1        C0        0.00000E+00\n"
    "    X3        OBJ       1.000000E+02\n"
    "    X3        C0        1.000000E+00\n"
    "    X4        OBJ       1.000000E+02\n"
    "    X4        C0        -1.00000E+00\n"
    "RHS\n"
    "    B         C0        2.000000E+00\n"
    "BOUNDS\n"
    " LO BND1      X0        -1.00000E+00\n"
    " UP BND1      X0        2.000000E+00\n"
    " FR BND1      X1        \n"
    " FR BND1      X2        \n"
    " LO BND1      X3        -0.00000E+00\n"
    " LO BND1      X4        -0.00000E+00\n"
    "HESSIAN\n"
    "    OBJ\n"
    "    X0        X0        2.000000E+00\n"
    "    X1        X1        2.000000E+00\n"
    "    X2        X2        2.000000E+00\n"
    "INITIAL\n"
    "    X0                  1.000000E+00\n"
    "    X1                  0.00000E+00\n"
    "    X2                  0.00000E+00\n"
    "    X3                  0.00000E+00\n"
    "    X4                  0.00000E+00\n"
    "ENDATA\n";

}  // namespace

TEST_F(SqpDump, FailedElasticSolveWritesTheSubproblem) {
    Fx fx;
    tiny(fx);
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 2.0, 0.2);
    no_iterations(sp);
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    ASSERT_EQ(sp.solveLine(*p, merit, 1), 1);
    EXPECT_FALSE(exists("tiny_dump_SP.mps"));  // a normal failure writes nothing
    // The failed normal solve (return 1) asks for another build, which now produces the elastic
    // form. Its failure returns -1 and leaves the file.
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    EXPECT_EQ(sp.solveLine(*p, merit, 1), -1);
    EXPECT_EQ(read("tiny_dump_SP.mps"), kTinyDump);
}

TEST_F(SqpDump, NoFileWithTheSwitchOff) {
    Fx fx;
    tiny(fx);
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 2.0, 0.2);
    no_iterations(sp);
    // Starts directly in the elastic form, so the first solve already returns -1. The last
    // argument of solveLine, 0 here, is what suppresses the file.
    sp.normalMode = 0;
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    EXPECT_EQ(sp.solveLine(*p, merit, 0), -1);
    EXPECT_FALSE(exists("tiny_dump_SP.mps"));
}

TEST_F(SqpDump, LongNameIsCutTo32Characters) {
    const std::string name(40, 'n');
    result_.setProblemName(name.c_str());
    Fx fx;
    tiny(fx);
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 2.0, 0.2);
    sp.normalMode = 0;
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    // Called directly after a build, without a solve, so the name handling is tested apart from
    // any solver failure.
    sp.dumpToFile(*p);
    EXPECT_TRUE(exists(std::string(32, 'n') + "_dump_SP.mps"));
    EXPECT_FALSE(exists(name + "_dump_SP.mps"));
}

TEST_F(SqpDump, NameOrFileThatCannotBeWrittenEndsTheRun) {
    Fx fx;
    tiny(fx);
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 2.0, 0.2);
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    // A directory where the file should go, and a name with a directory
    // part: neither gives a file.
    ASSERT_EQ(mkdir("blocked_dump_SP.mps", 0755), 0);
    // EXPECT_EXIT runs its statement in a child process, so the exit does not end the test and the
    // subproblem built above serves all three names.
    for (const char* name : {"blocked", "../escape", "sub/dir"}) {
        SCOPED_TRACE(name);
        result_.setProblemName(name);
        EXPECT_EXIT(
            {
                dup2(2, 1);  // the message goes to standard output
                sp.dumpToFile(*p);
            },
            testing::ExitedWithCode(1), "Can't open a file for dumping SP.\n");
    }
    // With a writable parent directory this path could be opened, unlike "sub/dir", whose
    // directory does not exist; hence the extra check that nothing was left there.
    EXPECT_FALSE(exists("../escape_dump_SP.mps"));
}

TEST_F(SqpDump, LsqpEndsWithInternalErrorAfterTheDump) {
    // Next to no curvature on a free variable with a slope: neither form
    // has a bounded solution.
    Fx fx;
    tiny(fx);
    // x2 occurs in no row, so nothing but the curvature limits how far it can move down its slope
    // of 1.
    fx.fun = [](const double* x, double* f, double* c) {
        *f = x[0] + x[2];
        c[0] = 2 * x[0];
    };
    fx.grad = [](const double*, double* g) {
        g[0] = 1.0;
        g[1] = 0.0;
        g[2] = 1.0;
    };
    LsqpRun run;
    // With slope 1 and curvature 1e-300 the minimiser along x2 lies near -1e300. The row itself
    // can be met by a step of 1 in x0, so the failure comes from unboundedness and not from
    // infeasibility.
    run.sqpdv = 1e-300;
    run.isdumpsp = 1;
    run.run(fx);
    EXPECT_EQ(run.status, 102);
    // The run stops within its first iteration.
    EXPECT_EQ(run.itntot, 1);
    const std::string dump = read("tiny_dump_SP.mps");
    // rfind with position 0 matches at the very beginning or not at all, which makes this a prefix
    // test.
    EXPECT_EQ(dump.rfind("NAME          DUMP_SP\n", 0), 0u);
    EXPECT_NE(dump.find(" LO BND1      X4        "), std::string::npos);  // elastic form
}
