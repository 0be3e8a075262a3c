// The feasibility pump: its driver's limits, the pump's ends on small LPs,
// the simplex object left as found, the statistics lines, and a search on
// p0033 with the pump on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "simplex/mip_dat.h"
#include "bb/pump.h"
#include "simplex/sx_lp_harness.h"

namespace {

using sxlp::kInf;

struct PumpLp {
    sxlp::Harness h;
    IpParam prm;
    MipDat mip;

    PumpLp() {
        reset_pump_statistics_for_test();
        prm.cutMode_ = 0;
        prm.fpMode_ = 2;
        prm.fpNmax_ = prm.fpNmax1_ = prm.fpNmax2_ = -1;
        prm.pres_mode = 0;
    }
    // kind per structural column: 1 integer, 0 continuous.
    void load(const sxlp::Lp& lp, const std::vector<int>& kind) {
        h.load(lp);
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < lp.n; ++j) kinds[j] = kind[j];
        mip.param_ = &prm;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        mip.recordContinuousBounds();
        h.a.attachMipDat(&mip);
        h.a.solveFromStart(0);
    }
    void loadFile(const std::string& name) {
        mpsread::Problem p;
        std::string err;
        ASSERT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/miplib3/" + name +
                                          ".mps.gz",
                                      p, &err))
            << err;
        std::vector<int> kind(p.isInteger.begin(), p.isInteger.end());
        load(sxlp::Lp::fromMps(p), kind);
    }
    int pump(SxVec<double>& x, int& result) {
        testing::internal::CaptureStdout();
        const int r = feasibility_pump(h.a, x, result);
        trace = testing::internal::GetCapturedStdout();
        return r;
    }
    std::string trace;
};

// One row lo <= a.x <= hi over columns in [0, up].
sxlp::Lp row_lp(const std::vector<double>& cost, const std::vector<double>& a, double lo, double hi,
                double up = 1.0) {
    sxlp::Lp lp;
    lp.n = static_cast<int>(cost.size());
    lp.m = 1;
    lp.cost = cost;
    lp.colLower.assign(lp.n, 0.0);
    lp.colUpper.assign(lp.n, up);
    lp.rowLower = {lo};
    lp.rowUpper = {hi};
    for (int j = 0; j < lp.n; ++j) lp.A.push_back({0, j, a[j]});
    return lp;
}

TEST(PumpDriver, DefaultsNeverRunThePump) {
    reset_pump_statistics_for_test();
    IpParam prm;
    MipDat mip;
    mip.param_ = &prm;
    BranchAndBoundNode node(&mip);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mip.runFeasibilityPump(&node), 0);
    EXPECT_EQ(mip.runFeasibilityPump(&node), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pump_statistics().stop, 1);
    EXPECT_EQ(pump_statistics().runs, 0);
    // One stop line, printed by the first call only.
    ASSERT_EQ(out.rfind("\n", 0), 0u);
    EXPECT_NE(out.find("|FP.end\n"), std::string::npos);
    EXPECT_EQ(out.find("FP.end"), out.rfind("FP.end"));
    reset_pump_statistics_for_test();
}

TEST(Pump, IntegralLpIsFoundAtOnceAndNoRoundLimitEndsAtOnce) {
    PumpLp t;
    // Optimum (1, 1, 0): integral.
    t.load(row_lp({-2.0, -1.0, 1.0}, {1.0, 1.0, 1.0}, -kInf, 2.0), {1, 1, 1});
    ASSERT_EQ(t.h.a.status_, 3);
    SxVec<double> x;
    int result = 0;
    EXPECT_EQ(t.pump(x, result), 0);
    EXPECT_EQ(result, 1);

    PumpLp f;
    f.loadFile("p0033");
    f.prm.fpRmax_ = 0;
    EXPECT_EQ(f.pump(x, result), 0);
    EXPECT_EQ(result, -2);
    EXPECT_NE(f.trace.find(".rov"), std::string::npos);
}

TEST(Pump, HalfRoundsToOneAndARepeatedRoundingFlips) {
    // min -x1 - x2 with x1 + x2 <= 1.5: the LP point has one entry 0.5.
    // Rounded up, the first target (1, 1) is not reachable; the rounding
    // repeats it, so the half entry flips to 0 and the second round ends
    // integral. Rounded down it would end after one round.
    PumpLp t;
    t.load(row_lp({-1.0, -1.0}, {1.0, 1.0}, -kInf, 1.5), {1, 1});
    ASSERT_EQ(t.h.a.status_, 3);
    SxVec<double> x;
    int result = 0;
    EXPECT_EQ(t.pump(x, result), 2);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(x.count, t.h.a.numCols());
    EXPECT_NEAR(x[0] + x[1], 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(x[0] - x[1]), 1.0, 1e-9);
    EXPECT_NE(t.trace.find("---- fp-start ----"), std::string::npos);
    EXPECT_NE(t.trace.find(".flip\n"), std::string::npos);
    EXPECT_NE(t.trace.find(".fin\n---- fp-end ----\n\n"), std::string::npos);
}

TEST(Pump, UnchangedDistanceStalls) {
    // 2 x1 = 1 holds x1 at 0.5: every target is at distance 0.5.
    PumpLp t;
    t.load(row_lp({-1.0, -1.0}, {2.0, 0.0}, 1.0, 1.0), {1, 1});
    ASSERT_EQ(t.h.a.status_, 3);
    SxVec<double> x;
    int result = 0;
    EXPECT_EQ(t.pump(x, result), 1);
    EXPECT_EQ(result, -5);
    EXPECT_NE(t.trace.find(".sta"), std::string::npos);
}

TEST(Pump, MixingWithoutAnObjectiveUsesThePlainDistance) {
    PumpLp t;
    t.load(row_lp({-1.0, -1.0}, {1.0, 1.0}, -kInf, 1.5), {1, 1});
    ASSERT_EQ(t.h.a.status_, 3);
    // The own cost vector is 0 after the LP was solved with costs.
    for (int j = 0; j < t.h.a.cost_.count; ++j) t.h.a.cost_[j] = 0.0;
    t.h.a.updateGradient();
    t.prm.fpMix_ = 1;
    SxVec<double> x;
    int result = 0;
    t.pump(x, result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(t.trace.find("nan"), std::string::npos) << t.trace;
    for (int j = 0; j < x.count; ++j) EXPECT_TRUE(std::isfinite(x[j]));
    for (int j = 0; j < t.h.a.cost_.count; ++j) EXPECT_EQ(t.h.a.cost_[j], 0.0);
}

template <class T>
std::vector<T> copy_of(const SxVec<T>& v) {
    return std::vector<T>(v.data, v.data + v.count);
}

TEST(Pump, GeneralIntegersLeaveTheSimplexObjectUntouched) {
    PumpLp t;
    t.load(row_lp({-1.0, -1.0}, {1.0, 1.0}, -kInf, 2.5, 3.0), {1, 1});
    SxAD& a = t.h.a;
    ASSERT_EQ(a.status_, 3);
    const auto cost = copy_of(a.cost_), grad = copy_of(a.grad_), x = copy_of(a.x_);
    const int status = a.status_, quad = a.quadMode_, tighten = a.tightenOn_;
    const double value = a.objValue_, constant = a.objConst_;
    SxVec<double> out;
    int result = 0;
    EXPECT_EQ(t.pump(out, result), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(t.trace, "");
    EXPECT_EQ(copy_of(a.cost_), cost);
    EXPECT_EQ(copy_of(a.grad_), grad);
    EXPECT_EQ(copy_of(a.x_), x);
    EXPECT_EQ(a.status_, status);
    EXPECT_EQ(a.quadMode_, quad);
    EXPECT_EQ(a.tightenOn_, tighten);
    EXPECT_EQ(std::memcmp(&a.objValue_, &value, sizeof value), 0);
    EXPECT_EQ(std::memcmp(&a.objConst_, &constant, sizeof constant), 0);
}

TEST(PumpDriver, SolutionAtTheCutoffIsVainAndABetterOneIsInstalled) {
    for (const double cutoff : {-1.0, -0.5}) {
        PumpLp t;
        t.load(row_lp({-1.0, -1.0}, {1.0, 1.0}, -kInf, 1.5), {1, 1});
        ASSERT_EQ(t.h.a.status_, 3);
        BranchAndBoundNode* node = nullptr;
        t.h.a.recordNodeResult(node);
        t.mip.root_ = node;
        t.mip.cutoffOn_ = 1;
        t.mip.cutoff_ = cutoff;
        testing::internal::CaptureStdout();
        const int installed = t.mip.runFeasibilityPump(node);
        testing::internal::GetCapturedStdout();
        const PumpStatistics& st = pump_statistics();
        EXPECT_EQ(st.runs, 1);
        if (cutoff == -1.0) {
            // The pump's solution has value -1: equal to the cut-off.
            EXPECT_EQ(installed, 0);
            EXPECT_EQ(st.count[kPumpVain], 1);
            EXPECT_EQ(t.mip.incumbentCount_, 0);
        } else {
            EXPECT_EQ(installed, 1);
            EXPECT_EQ(st.count[kPumpSucc], 1);
            EXPECT_EQ(t.mip.incumbentCount_, 1);
            EXPECT_EQ(t.mip.incumbentOrigin_, 99);
            EXPECT_DOUBLE_EQ(t.mip.incumbentObj_, -1.0);
            EXPECT_EQ(t.mip.pumpNode_, node);
            ASSERT_GE(t.mip.incumbentPoint_.count, 2);
            EXPECT_NEAR(t.mip.incumbentPoint_[0] + t.mip.incumbentPoint_[1], 1.0, 1e-9);
        }
        testing::internal::CaptureStdout();
        print_pump_statistics();
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.rfind("\nFP.all : n=1, t=", 0), 0u) << report;
        EXPECT_NE(report.find(cutoff == -1.0 ? "FP.vain: n=1, t=" : "FP.succ: n=1, t="),
                  std::string::npos)
            << report;
    }
    reset_pump_statistics_for_test();
}

// min -5a - 4b - 3c with 2a + 3b + c <= 4: the root LP (-9 1/3, b = 1/3)
// rounds to the optimum -8, which the root's pump finds. Stopped at that
// first incumbent, the search has proved nothing beyond the root's LP value.
TEST(PumpSearch, RootPumpIncumbentLeavesTheBoundAtTheRootLp) {
    PumpLp t;
    t.load(row_lp({-5.0, -4.0, -3.0}, {2.0, 3.0, 1.0}, -kInf, 4.0), {1, 1, 1});
    t.prm.nincMax_ = 1;
    t.prm.fpNprint_ = -1;
    ASSERT_EQ(t.h.a.status_, 3);
    testing::internal::CaptureStdout();
    t.mip.solve();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(t.mip.incumbentCount_, 1);
    EXPECT_EQ(t.mip.incumbentOrigin_, 99);
    EXPECT_NEAR(t.mip.incumbentObj_, -8.0, 1e-9);
    ASSERT_GE(t.mip.bestBoundOn_, 1);
    EXPECT_NEAR(t.mip.bestBound_, -28.0 / 3.0, 1e-9);
    reset_pump_statistics_for_test();
}

TEST(PumpSearch, P0033WithThePumpFindsAnIncumbentAndTheOptimum) {
    PumpLp t;
    t.loadFile("p0033");
    t.prm.printMode_ = 1;
    // Short runs, every one traced: the root's pump cycles through the same
    // targets; later runs at child nodes find solutions.
    t.prm.fpRmax_ = 20;
    t.prm.fpNprint_ = 100000;
    ASSERT_EQ(t.h.a.status_, 3);
    testing::internal::CaptureStdout();
    const int code = t.mip.solve();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(t.mip.incumbentObj_, 3089.0, 1e-6 * 3089.0);
    EXPECT_NE(out.find("---- fp-start ----"), std::string::npos);
    EXPECT_NE(out.find(".fin\n"), std::string::npos);
    EXPECT_NE(out.find(".rov\n"), std::string::npos);
    EXPECT_NE(out.find("(by FP)"), std::string::npos);
    EXPECT_GE(pump_statistics().count[kPumpSucc], 1);
    reset_pump_statistics_for_test();
}

}  // namespace
