// The starting point of the line-search family: bound multipliers from the
// distances, emu, the traces, a failed evaluation, and the restart from a
// loaded point (targets, moves off the bounds, folded multipliers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_start.h"
#include "support/scratch_dir.h"

namespace {

// Read by test_calfun at each call. SetUp clears it, so a test that sets it does not affect the
// next one.
int g_fail_calfun = 0;

// Stands in for the model's function evaluation. The values do not depend on x, which keeps the
// expected starting points computable by hand. A failure is reported through *ier = 10 while the
// return value stays 0.
int test_calfun(int32_t*, const double*, double* gi, double* f, int32_t*, int32_t*, int32_t*, double*, int32_t* ier) {
    gi[0] = 1.0, gi[1] = 2.0, gi[2] = 3.0;
    *f = 4.0;
    *ier = g_fail_calfun ? 10 : 0;
    return 0;
}
// The entries have mixed signs on purpose: the mean of their absolute values is 2, as the trace
// test expects, while the plain mean would be 2 / 3.
int test_grdobj(int32_t*, const double*, double* df, int32_t*, int32_t*, int32_t*, double*, int32_t* ier) {
    df[0] = 1.0, df[1] = -2.0, df[2] = 3.0;
    *ier = 0;
    return 0;
}

// n 3 (x1 lower only, x2 upper only, x3 boxed), m 3 (row 1 equality, row 2
// lower only, row 3 boxed): nlo 2, nup 2, mlo 2, mup 1.
struct Problem {
    // Points the arguments at this object's own vectors. The members are initialised before the
    // body runs, so data() is valid here; a copied Problem would still point at the vectors of the
    // first one.
    Problem() {
        a.initx = 0, a.cleary = 1;
        // y starts at 7 and mgy at 5, so the zeros the tests expect after a start with cleary = 1
        // cannot be leftovers.
        a.n = 3, a.nl = 1, a.nu = 1, a.nlu = 1, a.nf = 0;
        a.m = 3, a.me = 1, a.ml = 1, a.mu = 0, a.mlu = 1, a.mi = 2;
        a.ixl = ixl, a.ixu = ixu, a.isl = isl, a.isu = isu;
        a.xl = xl.data(), a.xu = xu.data();
        a.rho0 = 2.5, a.emu0 = 0.0, a.rhomax = &rhomax, a.mgx = &mgx, a.mgy = &mgy;
        a.x = x.data(), a.s = s.data(), a.y = y.data();
        a.zl = zl.data(), a.zu = zu.data(), a.wl = wl.data(), a.wu = wu.data();
        a.emu = &emu, a.rho = rho.data(), a.erhini = &erhini, a.erh = erh.data(), a.scmu = scmu.data();
        a.dgxl = dgxl.data(), a.dgxu = dgxu.data(), a.dgsl = dgsl.data(), a.dgsu = dgsu.data();
        a.gi = gi.data(), a.f = &f, a.df = df.data(), a.mrstrt = &mrstrt;
        a.maxint = &maxint, a.maxdou = &maxdou, a.iw = iw.data(), a.dw = dw.data();
        a.scvc = scvc.data();
        // fn repeats the row counts and has to agree with those above: mlo = ml + mlu = 2, mup =
        // mu + mlu = 1, mi = m - me = 2.
        a.fn.m = 3, a.fn.me = 1, a.fn.mlo = 2, a.fn.mup = 1, a.fn.mi = 2;
        a.fn.scvr = scvr.data(), a.fn.ge = ge.data(), a.fn.gl = gl.data(), a.fn.gu = gu.data(), a.fn.s = s.data();
    }
    int run() {
        int32_t status = -1;
        varini(a, &status);
        return status;
    }
    VariniArgs a;
    // Indices count from 1, and isl and isu number the slacks, not the rows: slack 1 is row 2
    // because row 1 is the equality. x3 and slack 2 stand in both lists as they are boxed.
    const int32_t ixl[2] = {1, 3}, ixu[2] = {2, 3}, isl[2] = {1, 2}, isu[1] = {2};
    std::vector<double> xl{-1.0, 0.0}, xu{1.0, 10.0}, x{0.0, 0.0, 5.0}, s{0.0, 0.0}, y{7.0, 7.0, 7.0};
    // erh has one entry per bound: nlo + nup + mlo + mup = 2 + 2 + 2 + 1 = 7. scmu has the same
    // length.
    std::vector<double> zl{0, 0}, zu{0, 0}, wl{0, 0}, wu{0}, rho{0, 0, 0}, erh = std::vector<double>(7, 0.0);
    std::vector<double> scmu = std::vector<double>(7, 0.0), dgxl{0, 0}, dgxu{0, 0}, dgsl{0, 0}, dgsu{0};
    std::vector<double> gi{0, 0, 0}, df{0, 0, 0}, scvc{1, 1, 1}, scvr{1, 1, 1, 1}, ge{0.0}, gl{-1.0, -1.0}, gu{1.0};
    std::vector<int32_t> iw{0};
    std::vector<double> dw{0.0};
    // 77 is a marker: finding it in erh later shows that the target was copied from erhini.
    double rhomax = 0, emu = 0, erhini = 77.0, f = 0;
    int32_t mgx = 5, mgy = 5, mrstrt = -1, maxint = 1, maxdou = 1;
};

class StartPoint : public testing::Test {
protected:
    void SetUp() override {
        saved_ = ipm_start_eval();
        // ipm_start_eval() gives a reference, so the assignment replaces the evaluation functions
        // for all later starts. The saved pair must go back in TearDown, or later tests would run
        // on the constants above.
        ipm_start_eval() = IpmStartEval{test_calfun, test_grdobj};
        g_fail_calfun = 0;
        level_ = get_output_level();
        set_output_level(0);
    }
    void TearDown() override {
        ipm_start_eval() = saved_;
        set_output_level(level_);
        ipm_set_load_file(nullptr);
    }
    IpmStartEval saved_{};
    int level_ = 0;
};

TEST_F(StartPoint, MultipliersFromTheDistancesToTheBounds) {
    struct Case {
        const char* what;
        // The first row of fields is input, the second the expected result. xl1 and xu1 are bounds
        // of x1 and x2, gl1 is the lower bound of slack 1.
        double xl1, xu1, gl1, emu0;
        double zl1, zu1, wl1, emu;
    };
    // x1 = x2 = 0; s starts at 0 (x not initialised), so gl is minus the
    // slack's distance.
    const Case cases[] = {
        {"1e3 below, 1e3 above", -1e3, 1e3, -1e-3, 0.0, 0.1, 0.1, 1000.0, 1.0},
        {"50 away, 10 above", -50.0, 50.0, -10.0, -3.0, 1.0, 1.0, 1.0, 1.0},
        {"bounds at 1e49", -1e49, 1e49, -1.0, 0.5, 1e-50, 1e-50, 1.0, 0.5},
        {"bounds beyond", -1e50, 1e50, -1e-3, 0.5, 1e-50, 1e-50, 500.0, 0.5},
        {"just inside 1e49", -1e48, 1e48, -2.0, 4.0, 1e-46, 1e-46, 2.0, 4.0},
        {"slack on its bound", -100.0, 200.0, 0.0, 1.0, 1.0, 0.5, 1e50, 1.0},
    };
    // The x multipliers in the table follow min(1, 100 / distance): 1000 gives 0.1, 200 gives 0.5,
    // 50 gives 1. From a distance of 1e49 on they are 1e-50. The slack's multiplier follows max(1,
    // emu / distance): 0.5 / 1e-3 = 500, while 1 / 10 is raised to 1. An emu0 that is not positive
    // gives emu = 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Problem p;
        // The entries are changed in place, so the pointers set by the constructor stay valid.
        p.xl[0] = c.xl1, p.xu[0] = c.xu1, p.gl[0] = c.gl1, p.a.emu0 = c.emu0;
        ASSERT_EQ(p.run(), 0);
        EXPECT_DOUBLE_EQ(p.zl[0], c.zl1);
        EXPECT_DOUBLE_EQ(p.zu[0], c.zu1);
        EXPECT_DOUBLE_EQ(p.wl[0], c.wl1);
        // A slack exactly on its bound has distance 0; its multiplier must be the cap 1e50 and not
        // infinity.
        EXPECT_TRUE(std::isfinite(p.wl[0]));
        EXPECT_DOUBLE_EQ(p.emu, c.emu);
        EXPECT_EQ(p.mrstrt, 0);
        // erh starts at 0 and erhini at 77, so -1 can only have been written by this kind of
        // start.
        for (double e : p.erh) EXPECT_EQ(e, -1.0);
        for (double r : p.rho) EXPECT_EQ(r, 2.5);
        EXPECT_EQ(p.rhomax, 2.5);
        EXPECT_EQ(p.y[1], 0.0);
        EXPECT_EQ(p.mgy, 0);
    }
}

TEST_F(StartPoint, IeStatusGivesUnitMultipliersAndTargets) {
    Problem p;
    pushIEStatus(1);
    const int st = p.run();
    // The status is popped before the first assertion. A failing ASSERT leaves the test at once
    // and would otherwise keep the status pushed for later tests.
    popIEStatus();
    ASSERT_EQ(st, 0);
    for (double v : {p.zl[0], p.zl[1], p.zu[0], p.zu[1], p.wl[0], p.wl[1], p.wu[0]}) EXPECT_EQ(v, 1.0);
    for (double e : p.erh) EXPECT_EQ(e, 77.0);
}

TEST_F(StartPoint, LevelTwoTraces) {
    set_output_level(2);
    Problem p;
    testing::internal::CaptureStdout();
    p.run();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* piece : {"varini: dfmag =  ", "#nonz(df) = ", "|f| = ", " BUT reset them to UNITY scaling off mode",
                              "varini: Set emu to be ", "sclf00: f is SCALED dfnrm  = ", "d1nrm(m,gi) = "})
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    // dfmag = (1 + 2 + 3) / 3.
    EXPECT_NE(out.find("varini: dfmag =   2.0000000000D+00"), std::string::npos) << out;
}

TEST_F(StartPoint, FailedEvaluationIsTracedWithStatus10) {
    set_output_level(2);
    g_fail_calfun = 1;
    Problem p;
    testing::internal::CaptureStdout();
    // The 10 that test_calfun puts in *ier comes back as the status of the start.
    EXPECT_EQ(p.run(), 10);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("varini: Error in calfun"), std::string::npos) << out;
}

// The restart: a load file in a temporary directory.
class Restarted : public StartPoint {
protected:
    void SetUp() override {
        // The base class goes first here and last in TearDown, so the evaluation functions and the
        // output level are put back after the directory is gone.
        StartPoint::SetUp();
        ASSERT_TRUE(dir_.emplace("ipmstart").ok());
    }
    void TearDown() override {
        dir_.reset();
        StartPoint::TearDown();
    }
    // x, s, y, zl, zu, wl, wu, rho, emu as given (unit scale factors).
    static void write_point(const std::vector<std::vector<double>>& blocks) {
        const char* names[9] = {"x", "s", "y", "zl", "zu", "wl", "wu", "rho", "emu"};
        std::FILE* f = std::fopen("p.var", "w");
        for (int b = 0; b < 9; ++b) {
            // The count in the header is taken from the vector, so header and entries always
            // agree; the caller must give nine blocks in the order of names.
            std::fprintf(f, "### %s %zu\n", names[b], blocks[static_cast<size_t>(b)].size());
            for (size_t i = 0; i < blocks[static_cast<size_t>(b)].size(); ++i)
                std::fprintf(f, "%6zu %17.10e\n", i, blocks[static_cast<size_t>(b)][i]);
        }
        // Closing flushes the file, which has to happen before a start reads it.
        std::fclose(f);
        ipm_set_load_file("p.var");
    }
    std::optional<ScratchDir> dir_;
};

TEST_F(Restarted, LoadedPointIsMovedOffItsBoundsAndMultipliersFolded) {
    // xl = (0, 0), xu = (0, 0.5): x1 exactly 1e-8 above its lower bound,
    // x2 exactly 1e-8 below its upper bound, x3 on the lower end of a range
    // narrower than 1. Row 2 (lower only, gl 0) well inside; row 3 boxed
    // [0, 0.2] on its upper end.
    write_point({{1e-8, -1e-8, 0.0},
                 {5.0, 0.2},
                 {1.0, 2.0, 3.0},
                 {1500.0, 1900.0},
                 {2500.0, -200.0},
                 {-1900.0, 300.0},
                 {-900.0},
                 {4.0, 5.0, 6.0},
                 {0.125}});
    // Both passes load the same file. With ipmflg 2 the loaded x and s stay as they are; with 0
    // they are moved off their bounds. The targets and the folded multipliers are the same in
    // both.
    for (int ipmflg : {0, 2}) {
        SCOPED_TRACE(ipmflg);
        Problem p;
        p.a.ipmflg = ipmflg;
        p.xl = {0.0, 0.0}, p.xu = {0.0, 0.5}, p.gl = {0.0, 0.0}, p.gu = {0.2};
        // Assigning a list to a vector may move its storage, so the pointers are set again.
        p.a.xl = p.xl.data(), p.a.xu = p.xu.data(), p.a.fn.gl = p.gl.data(), p.a.fn.gu = p.gu.data();
        set_output_level(0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(p.run(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ldvar: LOAD variable from p.var"), std::string::npos) << out;
        EXPECT_NE(out.find("RESTART MODE INITIALIZE (V071225)"), std::string::npos) << out;
        EXPECT_EQ(p.mrstrt, 1);
        // The file holds 0.125 for emu, yet a restart begins from the fixed 1e-7.
        EXPECT_EQ(p.emu, 1e-7);
        EXPECT_EQ(p.erhini, 1000.0);
        for (double e : p.erh) EXPECT_EQ(e, 1000.0);
        for (double c : p.scmu) EXPECT_EQ(c, 1.0);
        // mgx starts at 5, so a restart advances the marker of x by one.
        EXPECT_EQ(p.mgx, 6);
        // Folding around 1000: 1500 -> 500, 1900 -> 100, 2500 -> 1, -200 -> 200,
        // wl |-1900| -> 100, 300 stays, -900 -> 500.
        EXPECT_EQ(p.zl, (std::vector<double>{500.0, 100.0}));
        // Magnitudes over 1000 are mirrored to 2000 - |z|. For 2500 that would be -500, so the
        // result is held at 1, which keeps the multiplier positive.
        EXPECT_EQ(p.zu, (std::vector<double>{1.0, 200.0}));
        EXPECT_EQ(p.wl, (std::vector<double>{100.0, 300.0}));
        EXPECT_EQ(p.wu, (std::vector<double>{500.0}));
        EXPECT_EQ(p.y, (std::vector<double>{1.0, 2.0, 3.0}));
        EXPECT_EQ(p.rho, (std::vector<double>{4.0, 5.0, 6.0}));
        if (ipmflg == 2) {
            EXPECT_EQ(p.x, (std::vector<double>{1e-8, -1e-8, 0.0}));
            EXPECT_EQ(p.s, (std::vector<double>{5.0, 0.2}));
            // Slack 2 was loaded as 0.2, its upper bound, and was not moved, so its distance is 0.
            EXPECT_EQ(p.dgsu[0], 0.0);
            continue;
        }
        // A full step of 1 fits because x1 has no upper bound. The lower test includes a distance
        // of exactly 1e-8 and the upper test does not, so x2 at the same distance stays.
        EXPECT_EQ(p.x[0], 1.0);    // <= 1e-8 above: moved 1 inside
        EXPECT_EQ(p.x[1], -1e-8);  // 1e-8 below: stays
        EXPECT_EQ(p.x[2], 0.25);   // range 0.5: to its middle, not past xu
        EXPECT_EQ(p.s[0], 5.0);
        EXPECT_DOUBLE_EQ(p.s[1], 0.1);  // range 0.2 on its upper end: the middle
        // Distances of the final point.
        EXPECT_EQ(p.dgxl, (std::vector<double>{1.0, 0.25}));
        // The distances must be taken after the moves: x3 loaded as 0 would have 0.5 to its upper
        // bound, but from 0.25 it has 0.25 on both sides.
        EXPECT_EQ(p.dgxu, (std::vector<double>{1e-8, 0.25}));
        EXPECT_DOUBLE_EQ(p.dgsl[1], 0.1);
        EXPECT_DOUBLE_EQ(p.dgsu[0], 0.1);
    }
}

}  // namespace
