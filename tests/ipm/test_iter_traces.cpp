/*
 * Runs the trace and point-printing routines on a tiny problem and compares their output and
 * results exactly. The routines take their problem from a work store looked up by name, so each
 * test fills the store, changes entries through the pointers kept in TraceStore, and calls again.
 * A second WorkStore in the same test replaces the entries it names, while the others stay
 * visible. Output level, objective scaling, result pointer and control word are global state, and
 * a test that changes one puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/iter_traces.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "platform/rand15.h"
#include "work_store_fixture.h"

using ipm_test::WorkStore;

namespace {

struct LevelGuard {
    // old is initialised before the body sets the new level, so the destructor restores the
    // caller's level.
    explicit LevelGuard(int level) : old(get_output_level()) { set_output_level(level); }
    ~LevelGuard() { set_output_level(old); }
    int old;
};

// Two variables with a lower bound each, one inequality row with both bounds.
struct TraceStore {
    WorkStore w;
    int *imup, *local, *idlt, *itm, *nmnst, *ilp, *irup, *irdf, *neval, *n, *mi;
    double *vg, *gpmin, *epsjog;
    std::vector<double>* al;
    TraceStore() {
        n = w.i("n", 2);
        w.i("m", 1);
        w.i("me", 0);
        mi = w.i("mi", 1);
        w.i("nlo", 2);
        w.i("nup", 0);
        w.i("mlo", 1);
        w.i("mup", 1);
        w.da("zl", {2.0, 3.0});
        w.da("zu", {});
        w.da("wl", {0.5});
        w.da("wu", {4.0});
        w.da("dgxl", {1.0, 0.25});
        w.da("dgxu", {});
        w.da("dgsl", {1.0});
        w.da("dgsu", {2.0});
        // Starts at a value no product here can have, so the test notices if the result is never
        // written.
        gpmin = w.d("gpmin", -1.0);
        w.i("itntot", 3);
        w.d("emu", 0.01);
        vg = w.d("vg", 1.5e-3);
        w.d("ve", 2.5e-4);
        w.d("vl", 3.5e-5);
        imup = w.i("imup", 0);
        irup = w.i("irup", 0);
        ilp = w.i("ilp", 0);
        itm = w.i("itm", 0);
        idlt = w.i("idlt", 0);
        irdf = w.i("irdf", 0);
        nmnst = w.i("nmnst", 0);
        local = w.i("local", 0);
        neval = w.i("neval", 2);
        w.d("alphx", 0.5);
        w.d("alphz", 0.25);
        w.d("rhomax", 1.0);
        w.d("f", 4.0);
        w.d("eps", 1e-8);
        w.da("x", {1.0, 2.0});
        w.da("s", {3.0});
        // The columns are swapped against the model order, which makes a missing permutation
        // visible in the printed point.
        w.ia("iprc", {2, 1});
        w.ia("iprr", {0, 1});
        epsjog = w.d("epsjog", 0.0);
        w.i("nel", 3);
        al = &w.da("al", {1.0, -2.0, 3.0});
    }
};

TEST(IterTraces, SmallestProduct) {
    TraceStore s;
    setgpm();
    EXPECT_EQ(*s.gpmin, 0.5);  // products 2, 0.75, 0.5, 8
    WorkStore none;
    none.i("nlo", 0);
    none.i("nup", 0);
    none.i("mlo", 0);
    none.i("mup", 0);
    double* g = none.d("gpmin", 5.0);
    // Without bounds there is no product to minimise; the result is 0 and the old 5.0 must not
    // survive.
    setgpm();
    EXPECT_EQ(*g, 0.0);
}

TEST(IterTraces, JogOfTheLinearCoefficients) {
    LevelGuard lg(2);
    TraceStore s;
    testing::internal::CaptureStdout();
    // epsjog is still 0 here, which turns the routine off: no message and no changed coefficient.
    jogl00();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(*s.al, (std::vector<double>{1.0, -2.0, 3.0}));

    *s.epsjog = 1e-3;
    platform::srand15(1);
    testing::internal::CaptureStdout();
    jogl00();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "jogl00: JOGGLE LINEAR CONSTRAINTS eps =     1.0000000000D-03\n");
    const std::vector<double> first = *s.al;
    const double orig[3] = {1.0, -2.0, 3.0};
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
        // The change is relative to each coefficient, so -2 may move by at most 0.002. The extra
        // 1e-15 allows for rounding in the division.
        EXPECT_LE(std::fabs(first[k] / orig[k] - 1.0), 1e-3 + 1e-15);
        moved = moved || first[k] != orig[k];
    }
    // The bound above would also hold if nothing had changed, so at least one coefficient has to
    // move.
    EXPECT_TRUE(moved);
    // the same draws on every run
    *s.al = {1.0, -2.0, 3.0};
    platform::srand15(1);
    jogl00();
    EXPECT_EQ(*s.al, first);
}

TEST(IterTraces, IterationTraceAndProgress) {
    LevelGuard lg(2);
    TraceStore s;
    kelvoResult r;
    kelvoResult* saved = current_result;
    current_result = &r;
    double scale = 1.0, offset = 0.0;
    get_objective_scaling(&scale, &offset);
    const double two = 2.0, ten = 10.0;
    // The trace shows the objective in model units: f / scale + offset = 4 / 2 + 10 = 12.
    set_objective_scaling(&two, &ten);

    testing::internal::CaptureStdout();
    // Iteration 0 has no step behind it, so the mu, step length and flag columns are blank.
    ittrace(0);
    *s.imup = *s.local = *s.ilp = *s.irup = *s.irdf = 1;
    *s.idlt = 1;
    *s.itm = 1;
    // Each flag has a fixed column: idlt = 1 prints S and itm = 1 prints T. The next call has idlt
    // = 2 for E, and with itm back at 0 the T column shows N for nmnst = 2. The last shows n for
    // nmnst = 1. The closing 2 is neval.
    ittrace(3);
    *s.idlt = 2;
    *s.itm = 0;
    *s.nmnst = 2;
    *s.vg = -1.5e-3;
    ittrace(4);
    *s.nmnst = 1;
    *s.imup = *s.local = *s.ilp = *s.irup = *s.irdf = *s.idlt = 0;
    ittrace(5);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string rho = "rhomax     :    1.0000000000D+00  objective:    1.2000000000D+01\n";
    EXPECT_EQ(out,
              "   0 g:1.5D-03 e:2.5D-04 l:3.5D-05" + std::string(32, ' ') + "\n" + rho +
                  "   3 g:1.5D-03 e:2.5D-04 l:3.5D-05 m:1.0D-02 a1:  0.500 a2:  0.250 UlSTLoR   2\n" + rho +
                  "   4 g:-1.5D-03 e:2.5D-04 l:3.5D-05 m:1.0D-02 a1:  0.500 a2:  0.250 UlENLoR   2\n" + rho +
                  "   5 g:-1.5D-03 e:2.5D-04 l:3.5D-05 m:1.0D-02 a1:  0.500 a2:  0.250    n      2\n" + rho);
    EXPECT_EQ(r.iteration, 5);
    EXPECT_EQ(r.optimal, 12.0);
    EXPECT_EQ(r.residual, 2.5e-4);  // max(vg, ve, vl) with vg negative
    EXPECT_EQ(r.tolerance, 1e-8);
    set_objective_scaling(&scale, &offset);
    // r is local, so the global pointer must stop referring to it before the test returns.
    current_result = saved;
}

TEST(IterTraces, PointOfSmallProblems) {
    LevelGuard lg(2);
    TraceStore s;
    testing::internal::CaptureStdout();
    distrj();
    // model order: column 2 is model variable 1
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "distrj:      2.0000000000E+00        1.0000000000E+00\n");

    WorkStore w;
    w.i("n", 3);
    w.da("x", {1.0, 2.0, 3.0});
    w.ia("iprc", {1, 2, 4});
    testing::internal::CaptureStdout();
    // Three variables switch to one line per entry, labelled with the model number: column 3
    // appears as 4. The row part still comes from the first store.
    distrj();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "distrj:X # =      3\n"
              " 1      1.0000000000E+00\n"
              " 2      2.0000000000E+00\n"
              " 4      3.0000000000E+00\n"
              "distrj:S # =      1\n"
              " 1      3.0000000000E+00\n");
    *w.i("mi", 21) = 21;
    testing::internal::CaptureStdout();
    distrj();
    const std::string many = testing::internal::GetCapturedStdout();
    EXPECT_NE(many.find("distrj:S # =     21\n"), std::string::npos);
    // With 21 rows only the count is printed, so the one-element s is not listed.
    EXPECT_EQ(many.substr(many.find("distrj:S")), "distrj:S # =     21\n");

    *w.i("n", 11) = 11;
    testing::internal::CaptureStdout();
    distrj();
    // Eleven variables silence the whole output, the row count included.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(IterTraces, SpreadOnlyAtLevelThree) {
    LevelGuard lg(2);
    TraceStore s;
    testing::internal::CaptureStdout();
    disctp();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(IterTraces, StopRequest) {
    reset_stop_request_poll();
    EXPECT_EQ(ipm_stop_request(), 0);
    set_solve_run_control_word(2);
    EXPECT_EQ(ipm_stop_request(), 10);
    // The control word is global; left at 2 it would ask later solves in this process to stop.
    set_solve_run_control_word(0);
}

}  // namespace
