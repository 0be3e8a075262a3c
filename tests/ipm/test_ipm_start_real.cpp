// Starting points, restart files and dynamic scaling on preprocessed models:
// a small quadratic model (save, restart from the file, dynamic scaling and
// its undoing) and afiro (the higher-order starting point), each run
// through preprocessing to a recording method dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "front/numeric_utils.h"
#include "io/result_file.h"
#include "ipm/ipm_items.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_start.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "sparse/gs_solver.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "work_store_fixture.h"

namespace {

const char* const kSrc = "test";

DataPool* P() { return DataPool::instance(); }
// Gives the value as of now, whereas IA, D and DA give pointers into the pool, through which a
// later start or scaling is visible. The named item has to exist, since the result of get is used
// without a check.
int I(const char* n) { return *P()->get(n, kSrc, 0)->intValue(); }
int* IA(const char* n) { return P()->get(n, kSrc, 0)->intArray(); }
double* D(const char* n) { return P()->get(n, kSrc, 0)->doubleValue(); }
double* DA(const char* n) { return P()->get(n, kSrc, 0)->doubleArray(); }
// A snapshot, needed wherever a vector is compared across a second start or a scaling that writes
// to the same storage.
std::vector<double> copy(const char* n, int len) { return std::vector<double>(DA(n), DA(n) + len); }

// Two variables (x1 in [0, 4], x2 >= -1), an equality and an inequality
// row, a quadratic objective.
const char* const kModel =
    "Row = e1 g1 ;\n"
    "RR = e1 ;\n"
    "RG = g1 ;\n"
    "Col = x1 x2 ;\n"
    "Cnt = x1 x2 ;\n"
    "XL = x1 x2 ;\n"
    "XU = x1 ;\n"
    "A = [e1 *] x1 1 x2 1\n"
    "    [g1 *] x1 1 x2 -1 ;\n"
    "rlo = [e1] 2 [g1] -1 ;\n"
    "rup = [e1] 2 ;\n"
    "lo = [x1] 0 [x2] -1 ;\n"
    "up = [x1] 4 ;\n"
    "cost = [x1] -1 [x2] 1 ;\n"
    "Q = [x1 x2] 0.5 ;\n"
    "Qd = [x1] 2 [x2] 3 ;\n"
    "sense = 1 ;\n";

struct Point {
    std::vector<double> x, s, y, zl, zu, wl, wu, rho;
    double emu = 0;
    // Reads the lengths from the pool too, so it can be used only after a start has set up the
    // items.
    static Point take() {
        Point p;
        p.x = copy("x", I("n")), p.s = copy("s", I("mi")), p.y = copy("y", I("m"));
        p.zl = copy("zl", I("nlo")), p.zu = copy("zu", I("nup")), p.wl = copy("wl", I("mlo"));
        p.wu = copy("wu", I("mup")), p.rho = copy("rho", I("m")), p.emu = *D("emu");
        return p;
    }
    // emu is left out on purpose. A restart sets it to 1e-7 rather than to the saved value, so it
    // has to be checked apart from the vectors.
    std::vector<double> all() const {
        std::vector<double> v;
        for (const std::vector<double>* b : {&x, &s, &y, &zl, &zu, &wl, &wu, &rho}) v.insert(v.end(), b->begin(), b->end());
        return v;
    }
};

// The problem data the scaling changes.
std::vector<double> scaled_data() {
    std::vector<double> v;
    // Items the model lacks are passed over. The fixed order of the names makes two results
    // comparable entry by entry, as long as the same items exist at both calls.
    for (const char* n : {"scvr", "ge", "gl", "gu", "scvc", "xl", "xu", "al", "aq"})
        if (P()->exists(n)) {
            DataItem* d = P()->get(n, kSrc, 0);
            v.insert(v.end(), d->doubleArray(), d->doubleArray() + d->length());
        }
    return v;
}

// The checks run after run_genlp returns, but the values exist only while the method callback
// runs. The callbacks therefore leave copies here, and each test starts from a fresh Seen so that
// -1 means a step was not reached.
struct Seen {
    int calls = 0, first = -1, second = -1, saved = -1, mrstrt0 = -1, mrstrt1 = -1, sclg = -1;
    Point start, restarted;
    std::string file, saveOut, loadOut, sclgOut;
    std::vector<double> erh, scvc;
    double emuRestart = 0;
    bool keptState = false;
    std::vector<double> before, scaled, undone;
    int vrini2 = -1, mxgonz = 0, m = -1;
    bool inside = true, positive = true;
    double emu = 0, emu0 = 0, gapPerBound = 0;
};
Seen g_seen;

// Marks a piece of the captured output.
void mark(const char* name) {
    // The flush before and after the marker keeps it in order with output that does not go through
    // the stdio buffer; otherwise text could land on the wrong side of it.
    std::fflush(stdout);
    std::printf("@@%s@@\n", name);
    std::fflush(stdout);
}
std::string piece(const std::string& out, const std::string& name) {
    const size_t a = out.find("@@" + name + "@@\n"), b = out.find("@@/" + name + "@@\n");
    if (a == std::string::npos || b == std::string::npos) return "";
    // The opening marker has name.size() + 5 characters: for "save" it is "@@save@@" and a
    // newline, 9 in all. The closing marker has a slash before the name; if either one is missing
    // the piece is empty.
    return out.substr(a + name.size() + 5, b - a - name.size() - 5);
}

void common_items(ipm_test::WorkStore& local, IpmDriverScalars& rec) {
    // Items are added only where preprocessing has not already put them in the pool, so values
    // that come from the model or the parameters are kept.
    for (const char* n : {"gamma", "exrho"})
        if (!P()->exists(n)) local.d(n, 0.5);
    if (!P()->exists("ipmflg")) local.i("ipmflg", 0);
    if (!P()->exists("issdp")) local.i("issdp", 0);
    ipm_register_items(&rec, IpmVariant{});
    stixs_entry();
}

// What each calculation double here does first and last: no solve of its
// own (code 10), its call counted, the driver's items registered and, when
// it ends, removed again.
struct MethodRun {
    ipm_test::WorkStore local;
    IpmDriverScalars rec;
    // Declared first in every callback, because the starts read the items registered here. The 10
    // is set before anything else, so it stands on every way out of the callback.
    explicit MethodRun(int* err) {
        *err = 10;
        ++g_seen.calls;
        common_items(local, rec);
        set_output_level(0);
    }
    // The body runs before local and rec are destroyed, so the registered items are removed while
    // the storage behind them still exists.
    ~MethodRun() { ipm_remove_items(&rec); }
    // A copy would remove the same items a second time when it ends.
    MethodRun(const MethodRun&) = delete;
    MethodRun& operator=(const MethodRun&) = delete;
};

// sclg at output level 2 (its output marked "sclg"), with the pivot
// threshold in force and the scaling state word 3; whether it left both and
// the point markers as it found them, and the problem data before and after.
struct SclgCall {
    int answer = -1;
    bool keptState = false;
    std::vector<double> before, after;
};
SclgCall call_sclg() {
    SclgCall c;
    double pivot = 0.0;
    // With a null second argument the call only reads the threshold into the first. The same form
    // is used after the scaling to compare.
    gsmlu_(&pivot, nullptr);
    int state = 3;
    // A state other than the 0 put back at the end, so a scaling that cleared the word would be
    // noticed.
    set_dynamic_scaling_state(&state);
    const int mgx = I("mgx"), mgy = I("mgy");
    c.before = scaled_data();
    set_output_level(2);
    int isnlsdp = 0;
    mark("sclg");
    pushIEStatus(1);
    c.answer = sclg(2, 0, &isnlsdp);
    popIEStatus();
    mark("/sclg");
    set_output_level(0);
    c.after = scaled_data();
    double after = -1.0;
    gsmlu_(&after, nullptr);
    int stateAfter = -1;
    get_dynamic_scaling_state(&stateAfter);
    // The threshold is compared exactly: it must have been put back, not recomputed.
    c.keptState = after == pivot && stateAfter == 3 && I("mgx") == mgx && I("mgy") == mgy;
    // Later steps and tests should not see the 3 used for this check.
    state = 0;
    set_dynamic_scaling_state(&state);
    return c;
}

// Runs four steps on one preprocessed model: a first start that is saved, a restart from that
// file, a scaling from a new start, and its undoing. The order matters, since each start
// overwrites the pool's vectors; what is needed later is copied before the next step.
void start_and_scale(MemBlock*, MemBlock*, int* err) {
    MethodRun run(err);
    // A first start, saved.
    g_seen.first = varini_entry(1, 1, 0);
    g_seen.mrstrt0 = I("mrstrt");
    // The point and the column factors are copied now, because the second start writes to the same
    // pool vectors.
    g_seen.start = Point::take();
    g_seen.scvc = copy("scvc", I("n"));
    ipm_set_save_file("saved.var");
    mark("save");
    g_seen.saved = svvar_entry();
    mark("/save");
    // Clearing the name keeps later starts in this process from being saved or, for the load name
    // below, from being restarts.
    ipm_set_save_file(nullptr);
    {
        std::stringstream t;
        t << std::ifstream("saved.var").rdbuf();
        g_seen.file = t.str();
    }
    // A second start from the file.
    { std::ofstream("onoff") << "1 1 1 1 1\n"; }
    // From here until the name is cleared varini_entry restarts from the file. The first start ran
    // without a name and left mrstrt at 0; this one must leave 1.
    ipm_set_load_file("saved.var");
    mark("load");
    g_seen.second = varini_entry(1, 1, 0);
    mark("/load");
    ipm_set_load_file(nullptr);
    std::remove("onoff");
    std::remove("saved.var");
    g_seen.mrstrt1 = I("mrstrt");
    g_seen.restarted = Point::take();
    g_seen.emuRestart = *D("emu");
    // One target per bound, so the length is the sum of the four bound counts.
    g_seen.erh = copy("erh", I("nlo") + I("nup") + I("mlo") + I("mup"));

    // Dynamic scaling from the fresh start, then undone.
    varini_entry(1, 1, 0);
    // The start just above had no load file, so the scaling begins from a fresh point and not from
    // the restart's targets.
    const SclgCall call = call_sclg();
    g_seen.sclg = call.answer;
    g_seen.before = call.before;
    g_seen.scaled = call.after;
    g_seen.keptState = call.keptState;
    double c[3];
    // Takes the factors out of the problem data again; the snapshot on the next line must then
    // match the one from before the scaling.
    unsclg(&c[0], &c[1], &c[2]);
    g_seen.undone = scaled_data();
    mark("disp");
    gegetdisp();
    mark("/disp");
}

class StartReal : public DriverRun {};

TEST_F(StartReal, SaveRestartAndDynamicScalingOnAQuadraticModel) {
    g_seen = Seen();
    GenlpRun how;
    how.prm = "meth: line\nclean: off\n";
    how.mncal = start_and_scale;
    const std::string out = run_genlp(kModel, how);
    set_output_level(0);

    // Nothing in g_seen is worth checking unless the callback ran, and ran once.
    ASSERT_EQ(g_seen.calls, 1) << out;
    g_seen.saveOut = piece(out, "save");
    g_seen.loadOut = piece(out, "load");
    g_seen.sclgOut = piece(out, "sclg");
    EXPECT_EQ(g_seen.first, 0);
    EXPECT_EQ(g_seen.mrstrt0, 0);
    // The file: nine blocks, x in unscaled units.
    EXPECT_EQ(g_seen.saved, 1);
    EXPECT_EQ(g_seen.saveOut, "svvar: SAVE IPM variable in saved.var\n");
    EXPECT_EQ(g_seen.file.rfind("### x 2\n     0 ", 0), 0u) << g_seen.file;
    for (const char* h : {"### s 1\n", "### y 2\n", "### zl ", "### zu ", "### wl ", "### wu ", "### rho 2\n", "### emu 1\n"})
        EXPECT_NE(g_seen.file.find(h), std::string::npos) << h;
    char line[64];
    // The second x entry in the file must be the internal x2 divided by its column factor, printed
    // in the same format as the save uses.
    std::snprintf(line, sizeof line, "     1 %17.10e\n", g_seen.start.x[1] / g_seen.scvc[1]);
    EXPECT_NE(g_seen.file.find(line), std::string::npos) << line << g_seen.file;
    // The restart gives the internal point back.
    EXPECT_EQ(g_seen.second, 0);
    EXPECT_NE(g_seen.loadOut.find("ldvar: LOAD variable from saved.var\n##code 11111\n"), std::string::npos)
        << g_seen.loadOut;
    EXPECT_NE(g_seen.loadOut.find("RESTART MODE INITIALIZE (V071225)"), std::string::npos);
    EXPECT_EQ(g_seen.mrstrt1, 1);
    EXPECT_EQ(g_seen.emuRestart, 1e-7);
    for (double e : g_seen.erh) EXPECT_EQ(e, 1000.0);
    const std::vector<double> a = g_seen.start.all(), b = g_seen.restarted.all();
    ASSERT_EQ(a.size(), b.size());
    // The file's eleven digits allow a relative error of 1e-9. The floor of 1e-300 in effect asks
    // an entry that was 0 to come back as 0.
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(b[k], a[k], 1e-9 * std::max(std::fabs(a[k]), 1e-300)) << k;

    // Dynamic scaling: factors applied, state kept, undone exactly.
    EXPECT_EQ(g_seen.sclg, 1);
    EXPECT_NE(g_seen.sclgOut.find("sclgRESULT: SX "), std::string::npos) << g_seen.sclgOut;
    EXPECT_TRUE(g_seen.keptState);
    // The trial point is taken (yord is moderate) and G holds the three
    // quadratic entries of the objective.
    EXPECT_NE(g_seen.sclgOut.find("alx = "), std::string::npos);
    // Three entries: the diagonals 2 and 3 from Qd and the single x1 x2 term 0.5 from Q.
    EXPECT_NE(g_seen.sclgOut.find("geget.cc: length(scl) = 3 ( neqi = 3, neh = 0)\n"), std::string::npos);
    const std::string disp = piece(out, "disp");
    EXPECT_NE(disp.find("geget.cc: length(scl) = 3 ( neqi = 3, neh = 0)\n"), std::string::npos) << disp;
    EXPECT_NE(disp.find("disp.cc: G  (    3/    3)"), std::string::npos) << disp;
    ASSERT_EQ(g_seen.before.size(), g_seen.undone.size());
    // Without a real change the undo check below would pass trivially.
    EXPECT_NE(g_seen.scaled, g_seen.before);
    // 1e-15 relative leaves room only for the last rounding of the factors; an entry that was 0
    // must be exactly 0.
    for (size_t k = 0; k < g_seen.before.size(); ++k)
        EXPECT_NEAR(g_seen.undone[k], g_seen.before[k], 1e-15 * std::fabs(g_seen.before[k])) << k;
}

// Dynamic scaling of a model whose only row is free (no constraint row
// reaches the method): no multiplier step, so no trial point.
const char* const kBoxModel =
    "Row = n1 ;\n"
    "RN = n1 ;\n"
    "Col = x1 x2 ;\n"
    "Cnt = x1 x2 ;\n"
    "XL = x1 x2 ;\n"
    "XU = x1 ;\n"
    "A = [n1 *] x1 1 x2 1 ;\n"
    "lo = [x1] 0 [x2] -1 ;\n"
    "up = [x1] 4 ;\n"
    "cost = [x1] -1 [x2] 1 ;\n"
    "Qd = [x1] 2 [x2] 3 ;\n"
    "sense = 1 ;\n";

void scale_only(MemBlock*, MemBlock*, int* err) {
    MethodRun run(err);
    g_seen.first = varini_entry(1, 1, 0);
    // Recorded to show that the free row was dropped before the method: the model has one row, but
    // m must be 0.
    g_seen.m = I("m");
    set_output_level(2);
    int isnlsdp = 0;
    mark("sclg");
    pushIEStatus(1);
    g_seen.sclg = sclg(2, 0, &isnlsdp);
    popIEStatus();
    mark("/sclg");
    set_output_level(0);
    double c[3];
    // The scaling is undone before the callback returns, so whatever runs after the method finds
    // the problem data unscaled.
    unsclg(&c[0], &c[1], &c[2]);
}

TEST_F(StartReal, WithoutConstraintRowsNoTrialPointIsTaken) {
    g_seen = Seen();
    GenlpRun how;
    how.prm = "meth: line\nclean: off\n";
    how.mncal = scale_only;
    const std::string out = run_genlp(kBoxModel, how);
    set_output_level(0);
    ASSERT_EQ(g_seen.calls, 1) << out;
    EXPECT_EQ(g_seen.first, 0);
    EXPECT_EQ(g_seen.m, 0);
    EXPECT_EQ(g_seen.sclg, 1);
    const std::string text = piece(out, "sclg");
    // yord of -1 reports that there is no multiplier step. The missing "alx = " and "atyord" then
    // show that no trial point was formed, while the result line shows that the scaling itself
    // still went through.
    EXPECT_NE(text.find("yord = -1.0000000000e+00\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("alx = "), std::string::npos) << text;
    EXPECT_EQ(text.find("atyord"), std::string::npos) << text;
    EXPECT_NE(text.find("sclgRESULT: SX "), std::string::npos) << text;
}

// The Jacobian product at the trial point fails: nothing is rescaled, the
// factors in force stay, and the solver's pivot threshold, the scaling
// state word and the point markers are as sclg found them.
struct FailedProduct {
    int calls = 0, stamp = 0;
    SclgCall sclg;
    double factors[3] = {0, 0, 0};
};
FailedProduct g_failed;

// Fails at every call by setting *ier to 10 and leaves the output vector untouched. It keeps the
// stamp it was given, so the test can tell at which point the product was asked for.
int failing_atprod(int32_t* stamp, const double*, const double*, double*, int32_t*, int32_t*, int32_t*, double*,
                   int32_t* ier) {
    ++g_failed.calls;
    g_failed.stamp = *stamp;
    *ier = 10;
    return 0;
}

void scale_with_failing_product(MemBlock*, MemBlock*, int* err) {
    MethodRun run(err);
    g_seen.first = varini_entry(1, 1, 0);
    // A copy of the function table. Only atprod is exchanged, after the start, so varini_entry
    // still ran on the real functions.
    const IpmStartEval saved = ipm_start_eval();
    ipm_start_eval().atprod = failing_atprod;
    g_failed.sclg = call_sclg();
    // Put back before the callback ends, as the table is shared by every later start and scaling
    // in the process.
    ipm_start_eval() = saved;
    sclg_factors(&g_failed.factors[0], &g_failed.factors[1], &g_failed.factors[2]);
}

TEST_F(StartReal, FailedJacobianProductLeavesTheProblemUnscaled) {
    g_seen = Seen();
    g_failed = FailedProduct();
    // Sets known factors beforehand; the three checks for 1.0 at the end then mean that the failed
    // scaling did not store its own.
    sclg_keep_factors(1.0, 1.0, 1.0);
    GenlpRun how;
    how.prm = "meth: line\nclean: off\n";
    how.mncal = scale_with_failing_product;
    const std::string out = run_genlp(kModel, how);
    set_output_level(0);
    ASSERT_EQ(g_seen.calls, 1) << out;
    EXPECT_EQ(g_seen.first, 0);
    const std::string text = piece(out, "sclg");
    // The product was asked for once, at the trial point.
    EXPECT_EQ(g_failed.calls, 1);
    EXPECT_EQ(g_failed.stamp, -20);
    EXPECT_NE(text.find("alx = "), std::string::npos) << text;
    // 0 is the answer for a scaling that was not applied, against 1 in the tests where it was.
    EXPECT_EQ(g_failed.sclg.answer, 0);
    EXPECT_NE(text.find("  sclg: Error in atprod\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("sclgRESULT"), std::string::npos) << text;
    // Compared exactly: the data must never have been touched, which is stricter than scaled and
    // then undone.
    EXPECT_EQ(g_failed.sclg.after, g_failed.sclg.before);
    EXPECT_EQ(g_failed.factors[0], 1.0);
    EXPECT_EQ(g_failed.factors[1], 1.0);
    EXPECT_EQ(g_failed.factors[2], 1.0);
    EXPECT_TRUE(g_failed.sclg.keptState);
}

void higher_start(MemBlock*, MemBlock*, int* err) {
    MethodRun run(err);
    g_seen.vrini2 = vrini2_entry();
    const int nlo = I("nlo"), nup = I("nup"), mlo = I("mlo"), mup = I("mup");
    const double *x = DA("x"), *s = DA("s"), *xl = DA("xl"), *xu = DA("xu"), *gl = DA("gl"), *gu = DA("gu");
    const int *ixl = IA("ixl"), *ixu = IA("ixu"), *isl = IA("isl"), *isu = IA("isu");
    double gap = 0.0;
    // Written as !(d > 0.0) so that a NaN distance or multiplier fails the check as well as a zero
    // or negative one.
    auto bound = [&](double d, double z) {
        if (!(d > 0.0)) g_seen.inside = false;
        if (!(z > 0.0)) g_seen.positive = false;
        gap += d * z;
    };
    // ixl counts from 1, hence the - 1, and names the variable that bound k belongs to. xl and zl
    // are indexed by the bound's place in the list, not by the variable. The three loops below
    // follow the same pattern for upper bounds and slacks.
    for (int k = 0; k < nlo; ++k) bound(x[ixl[k] - 1] - xl[k], DA("zl")[k]);
    for (int k = 0; k < nup; ++k) bound(xu[k] - x[ixu[k] - 1], DA("zu")[k]);
    for (int k = 0; k < mlo; ++k) bound(s[isl[k] - 1] - gl[k], DA("wl")[k]);
    for (int k = 0; k < mup; ++k) bound(gu[k] - s[isu[k] - 1], DA("wu")[k]);
    // The mean of distance times multiplier over all bounds; the max avoids a division by 0 for a
    // model without bounds.
    g_seen.gapPerBound = gap / std::max(nlo + nup + mlo + mup, 1);
    g_seen.emu = *D("emu");
    g_seen.emu0 = *D("emu0");
    g_seen.mxgonz = I("mxgonz");
}

TEST_F(StartReal, HigherOrderStartOnAfiroIsStrictlyInterior) {
    mpsread::Problem p;
    std::string error;
    ASSERT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/afiro.mps.gz", p, &error)) << error;
    g_seen = Seen();
    GenlpRun how;
    how.prm = "meth: higher\nclean: off\n";
    how.mncal = higher_start;
    const std::string out = run_genlp(p, how);
    ASSERT_EQ(g_seen.calls, 1) << out;
    EXPECT_EQ(g_seen.vrini2, 0);
    EXPECT_TRUE(g_seen.inside);
    EXPECT_TRUE(g_seen.positive);
    // A positive emu0 is taken over as it is. Otherwise emu must be the mean computed in
    // higher_start, up to rounding, since the terms may have been summed in another order.
    if (g_seen.emu0 > 0.0) EXPECT_EQ(g_seen.emu, g_seen.emu0);
    else EXPECT_NEAR(g_seen.emu, g_seen.gapPerBound, 1e-12 * g_seen.gapPerBound);
    EXPECT_GE(g_seen.mxgonz, 1);
}

}  // namespace
