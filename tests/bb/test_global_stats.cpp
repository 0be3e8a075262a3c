// The global optimiser's statistics report, byte for byte on small engines,
// with the process-wide counters reset and a test clock.
#include <string>

#include "bb/engine_counters.h"
#include "bb/global_stats.h"
#include "simplex/sx_param.h"
#include "store_fixture.h"

namespace {

// The tests set this time by hand, so elapsed times and percentages in the expected text are
// exact.
double g_now = 0.0;
double testClock() { return g_now; }

// Gives each test an engine with printing switched on, cleared counters and a controlled clock.
// The reset is needed because the counters belong to the process and would otherwise carry over
// from earlier tests.
struct ReportTest : StoreTest {
    SxParam sxp;
    void SetUp() override {
        StoreTest::SetUp();
        reset_global_stats_for_test();
        sxp.print_mode = 1;
        e().sxParam_ = &sxp;
        g_now = 0.0;
        set_global_clock_for_test(testClock);
    }
    void TearDown() override { set_global_clock_for_test(nullptr); }
    std::string report(int k) {
        testing::internal::CaptureStdout();
        GlobalStatisticsReport(e(), k);
        return testing::internal::GetCapturedStdout();
    }
    // x, y; p = x y; u = exp x; the root s = p + u + y.
    void smallGraph() {
        const int x = var(0, 1), y = var(0, 1);
        const int p = bil(x, y), u = unary(12, x);
        const int s = sum({p, u, y}, {1, 1, 1});
        e().rowNode_.push(s);
        // rowNode_ and nodeRow_ describe the same link from both ends, so both are set to make s
        // the root of row 0.
        e().nodeRow_[s] = 0;
    }
};

}  // namespace

TEST_F(ReportTest, NothingWithoutPrintMode) {
    smallGraph();
    sxp.print_mode = 0;
    EXPECT_EQ(report(0), "");
    EXPECT_EQ(report(9), "");
}

TEST_F(ReportTest, BuildReportHasOnlyTheThreeLines) {
    smallGraph();
    // The product and the exponential are listed, the sum is not, and counters still at zero are
    // left out, which leaves the last two lines empty.
    EXPECT_EQ(report(0), "\n%\\NLI pb.1 exp.1\n%\\MNI \n%\\SCI \n");
    global_stat_add(gsSgF1, 2);
    global_stat_add(gsVfix);
    engine_counter_add(kCountCancel, 3);
    global_stat_add(gsSc, 4);
    global_stat_add(gsDV);
    EXPECT_EQ(report(0),
              "\n%\\NLI pb.1 exp.1\n%\\MNI sgF1.2, vfix.1, cancel.3\n%\\SCI sc.4, DV.1\n");
    // Argument 1 changes only the last letter of the labels. The counts are the same as before, so
    // printing does not clear them.
    EXPECT_EQ(report(1),
              "\n%\\NLM pb.1 exp.1\n%\\MNM sgF1.2, vfix.1, cancel.3\n%\\SCM sc.4, DV.1\n");
}

// The label of an exponent depends on the others present: 3 is listed as pi3 next to 12, but next
// to 13 both fall under pio+. Negative exponents are grouped in a similar way, with a minus in the
// label.
TEST_F(ReportTest, PowerExponentClasses) {
    struct Case {
        std::initializer_list<int> exps;
        const char* line;
    } cases[] = {
        {{12, 13}, "\n%\\NLI pi+.2"},
        {{13, 3, 4}, "\n%\\NLI pio+.2 pi4.1"},
        {{12, 3}, "\n%\\NLI pie+.1 pi3.1"},
        {{2, 5}, "\n%\\NLI pi5.1 pi2.1"},
        {{-12, -13, -1}, "\n%\\NLI pi-.3"},
        {{-3, -2}, "\n%\\NLI pi2-.1 pi3-.1"},
        {{-11, -2, -3}, "\n%\\NLI pio-.2 pi2-.1"},
    };
    for (const Case& c : cases) {
        // Runs the fixture setup again for each row, so that every sum starts on a new engine and
        // becomes row 0.
        SetUp();
        const int x = var(1, 2);
        std::vector<int> ops;
        std::vector<double> cs;
        for (int n : c.exps) ops.push_back(unary(2, x, 1, 0, n)), cs.push_back(1.0);
        const int s = e().newNode();
        e().defineSum(s, static_cast<int>(ops.size()), ops.data(), cs.data(), 0.0);
        e().rowNode_.push(s);
        e().nodeRow_[s] = 0;
        EXPECT_EQ(report(0), std::string(c.line) + "\n%\\MNI \n%\\SCI \n") << c.line;
    }
}

TEST_F(ReportTest, FinalReportTimingAndCounters) {
    smallGraph();
    e().nVar_ = 2;
    e().nRow_ = 7;
    e().nCol_ = 5;
    e().nColAux_ = 12;
    // With a total of 100 s, each time in seconds is also its percentage.
    mip.globalStart_ = 10.0;
    g_now = 110.0;  // total 100 s
    global_timer_add(gtLB, 0.5);    // 0.5 %: left out
    global_timer_add(gtLG1, 2.0);   // 2 %: printed
    global_timer_add(gtHS, 0.5);    // always printed
    // Linear and quadratic LP times share the nSX line: 2 calls and 1 + 3 = 4 s.
    global_timer_add(gtLpLinear, 1.0);
    global_timer_add(gtLpQuadratic, 3.0);
    recordLocalSolveTime(7, 4.0);
    recordLocalSolveTime(7, 1.0);
    recordLocalSolveTime(8, 2.0);
    // Solver 7 has one success in two solves, hence 50%, and solver 8 one failure in one solve,
    // hence 100%. Each gets its own TSQP block.
    global_local_result(7, 1);
    global_local_result(8, 0);
    // The ratio is A over the sum of both counters: 3/(3 + 1) = 75%.
    global_stat_add(gsDivRatioA, 3);
    global_stat_add(gsDivRatioB, 1);
    global_stat_add(gsRediv, 2);
    global_stat_add(gsCutsolPi);
    global_stat_add(gsDivF1sng, 5);
    mip.unresolvedCount_ = 1;
    mip.unresolvedId_ = 4;
    mip.unresolvedBound_ = -2.5;
    const std::string want =
        "nc= 0/ 7\n"
        "nv= 2/ 5/12\n"
        "#sum.1\n"
        "%\\NLL pb.1 exp.1\n%\\MNL \n%\\SCL \n"
        "%\\total\t1\tt=1.000000e+02\tr=100.00\n"
        "%\\nLG1\t1\tt=2.000000e+00\tr=2.00\n"
        "%\\nHS\t1\tt=5.000000e-01\tr=0.50\n"
        "%\\nSX\t2\tt=4.000000e+00\tr=4.00\n"
        "%\\nTSQP\t2\tt=5.000000e+00\tr=5.00\n"
        "%\\nTSQP.s\t1\t50.00%\n"
        "%\\nTSQP.e\t0\t0.00%\n"
        "%\\nTSQP\t1\tt=2.000000e+00\tr=2.00\n"
        "%\\nTSQP.s\t0\t0.00%\n"
        "%\\nTSQP.e\t1\t100.00%\n"
        "%\\divR\t3/4\t75.00%\n"
        "\\rediv\t2\n"
        "%\\ncutsolPi\t1\n"
        "\\fail\t1\n"
        "%\\fl.fail\t-2.500000e+00 @4n\n"
        "%\\ndivF1.sng\t5\n";
    EXPECT_EQ(report(9), want);
}

TEST_F(ReportTest, ReportHookRunsOnlyWithAnEngine) {
    smallGraph();
    testing::internal::CaptureStdout();
    global_report_if_any(&mip);
    global_report_if_any(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The hook prints only once the engine is attached. mip merely borrows the pointer that eng
    // holds, so it is cleared again before the checks.
    mip.globalEngine_ = eng.get();
    testing::internal::CaptureStdout();
    global_report_if_any(&mip);
    const std::string out = testing::internal::GetCapturedStdout();
    mip.globalEngine_ = nullptr;
    // rfind with position 0 matches only at the very start, so the output must begin with the row
    // counts of the final report.
    EXPECT_EQ(out.rfind("nc=", 0), 0u);
    EXPECT_NE(out.find("%\\NLL"), std::string::npos);
}
