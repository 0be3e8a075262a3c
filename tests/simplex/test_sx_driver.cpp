// The simplex driver behind a calculation entry bound as the dispatcher's
// simplex branch would call it: the generic model expands, the real
// preprocessing fills the work store, the front end words the result code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "simplex/mip_dat.h"
#include "bb/tree_engine.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/mem_block.h"
#include "kelvo/result_hooks.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "prep/calc_params.h"
#include "prep/work_views.h"
#include "simplex/sx_ad.h"
#include "bb/sx_driver.h"
#include "simplex/sx_param.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "tools/mps_read.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct DriverCall {
    int calls = 0, result = -99, level = 0, limitIterations = 0;
    int timeLimit = -1;                   // seconds; -1 the parameter's
    int global = 0;                       // the problem-kind switch says global
    int solves = 1;                       // SMXMNC calls per calculation
    std::vector<int> handedIterations;    // nsxpv after each
    int totalBefore = 0, totalAfter = 0;  // run total around them
    double objective = 0.0;               // of the handed-back point, unscaled
    std::vector<double> x;                // the handed-back x (work store)
    // Crossover: the interior-point result, and the third start arrays
    // given (0 none, 1 the variables' only, 2 both); the start point is 0.
    int crossover = 0, ipResult = 0, thirdArrays = 0;
};
DriverCall g_run;
// A search double the driver runs in place of the bound tree search.
int (*g_search)(MipDat&) = nullptr;

void driver_mncal(MemBlock*, MemBlock*, int* err) {
    using namespace calcprm;
    DataPool* pool = DataPool::instance();
    int n = *pool->get("n", "test", 0)->intValue();
    int mi = *pool->get("mi", "test", 0)->intValue();
    int quadratic = 0, ipResult = g_run.ipResult, presolve = 1, result = -99;
    int cross = g_run.crossover ? 1 : icrsov;
    std::vector<int> xStatus(static_cast<size_t>(n) + 1, 0), sStatus(static_cast<size_t>(mi) + 1, 0);
    std::vector<double> xValue(static_cast<size_t>(n) + 1, 0.0), sValue(static_cast<size_t>(mi) + 1, 0.0);
    std::vector<double> xThird(static_cast<size_t>(n) + 1, 0.0), sThird(static_cast<size_t>(mi) + 1, 0.0);
    const bool start = g_run.crossover != 0;
    int maxTime = g_run.timeLimit >= 0 ? g_run.timeLimit : ibbmxt;
    int maxPrimal = g_run.limitIterations ? 0 : imxprm, modPrimal = g_run.limitIterations ? 0 : immprm;
    set_output_level(g_run.level);
    if (g_run.calls == 0) g_run.totalBefore = sxIterationTotal;
    if (g_search) sx_mip_search = g_search;
    const int kind = problem_kind_flag();
    if (g_run.global) set_problem_kind_flag(&g_run.global);
    for (int k = 0; k < g_run.solves; ++k) {
        calc_sizes.nsxpv = -1;
        SMXMNC(quadratic, cross, ipResult, ibbot, ibbp, ibbs, ibbmxp, maxTime, ibbqim, addcut, cutoff, told, tolx,
               irtdul, irtprm, imxdul, maxPrimal, immdul, modPrimal, presolve, nrivfq, mxmisl, ubstp, n, mi,
               start ? xStatus.data() : nullptr, start ? sStatus.data() : nullptr, start ? xValue.data() : nullptr,
               start ? sValue.data() : nullptr, g_run.thirdArrays >= 1 ? xThird.data() : nullptr,
               g_run.thirdArrays >= 2 ? sThird.data() : nullptr, result);
        if (g_run.calls == 0) g_run.handedIterations.push_back(calc_sizes.nsxpv);
    }
    set_problem_kind_flag(&kind);
    if (g_run.calls == 0 && pool->exists("x")) {
        const double* x = pool->get("x", "test", 0)->doubleArray();
        g_run.x.assign(x, x + n);
    }
    if (g_run.calls == 0 && pool->exists("dw"))
        work_unscale_objective(&calc_sizes.f, pool->get("dw", "test", 0)->doubleArray(), &g_run.objective);
    if (g_run.calls == 0) g_run.totalAfter = sxIterationTotal;
    // The first call is the solve itself (an infeasible one may be re-run).
    if (g_run.calls == 0) g_run.result = result;
    // The infeasibility analysis' runs: the output phase that builds its
    // IIS is not bound here, so these runs name the model's rows as one.
    if (g_run.calls > 0)
        result_hooks().iis_row_flags = [](int* count) -> const int* {
            static const int rows[] = {1, 1};
            *count = 2;
            return rows;
        };
    ++g_run.calls;
    // Success goes on to the output phase, which is not bound here.
    *err = result == 0 ? 10 : result;
}

class SxDriver : public DriverRun {
protected:
    void run(const mpsread::Problem& p, const std::vector<std::pair<std::string, std::string>>& files = {}) {
        // Each run reads its data afresh.
        if (runs_++ > 0) {
            DriverRun::TearDown();
            DriverRun::SetUp();
        }
        GenlpRun how;
        how.files = files;
        how.mncal = driver_mncal;
        out_ = run_genlp(p, how);
    }
    static mpsread::Problem netlib(const std::string& name) {
        mpsread::Problem p;
        std::string error;
        EXPECT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + name + ".mps.gz", p,
                                      &error))
            << error;
        return p;
    }
    // min c'x over x >= 0 with rows (coefficients of x1 x2, type, bound).
    static mpsread::Problem hand(double c1, double c2, std::vector<std::tuple<double, double, char, double>> rows) {
        mpsread::Problem p;
        p.colNames = {"x1", "x2"};
        p.cost = {c1, c2};
        p.colLower = {0.0, 0.0};
        p.colUpper = {kInf, kInf};
        p.isInteger = {0, 0};
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto& [a1, a2, type, b] = rows[r];
            p.rowNames.push_back("r" + std::to_string(r + 1));
            p.rowType.push_back(type);
            p.rowLower.push_back(type == 'L' ? -kInf : b);
            p.rowUpper.push_back(type == 'G' ? kInf : b);
            p.A.push_back({static_cast<int>(r), 0, a1});
            p.A.push_back({static_cast<int>(r), 1, a2});
        }
        return p;
    }
    void SetUp() override {
        DriverRun::SetUp();
        g_run = DriverCall();
    }
    std::string out_;
    int runs_ = 0;
};

TEST_F(SxDriver, ResultCodesWordedByTheFrontEnd) {
    const ResultHooks savedResultHooks = result_hooks();
    struct Case {
        const char* what;
        mpsread::Problem p;
        int limit;  // 1 no iterations, 2 no time
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"afiro", netlib("afiro"), 0, 0, nullptr},
        {"adlittle", netlib("adlittle"), 0, 0, nullptr},
        {"infeasible", hand(1, 1, {{1, 1, 'G', 4}, {1, 2, 'L', 2}}), 0, 6, "<<KELVO 11>> infeasible."},
        {"unbounded", hand(-1, 0, {{1, -1, 'L', 1}}), 0, 31, "<<KELVO 13>> unbounded."},
        {"iteration limit", netlib("afiro"), 1, 11, "<<KELVO 27>> SIMPLEX iteration limit exceeded."},
        // An LP out of time is no tree search nor interior-point run out of time.
        {"time limit", netlib("adlittle"), 2, 36, "<<KELVO 39>> iteration timeout."},
    };
    for (const Case& c : cases) {
        g_run = DriverCall();
        g_run.limitIterations = c.limit == 1;
        g_run.timeLimit = c.limit == 2 ? 0 : -1;
        run(c.p);
        ASSERT_GE(g_run.calls, 1) << c.what << "\n" << out_;
        EXPECT_EQ(g_run.result, c.code) << c.what;
        if (c.message) {
            EXPECT_NE(out_.find(c.message), std::string::npos) << c.what << "\n" << out_;
        }
        EXPECT_EQ(out_.find("IPM"), std::string::npos) << c.what << "\n" << out_;
        EXPECT_EQ(out_.find("B & B"), std::string::npos) << c.what << "\n" << out_;
    }
    result_hooks() = savedResultHooks;
}

// The settings file of the search with its print switch on (the items
// before it at their usual values; reading ends with the file).
const char* const kPrintModeSettings =
    "nincMax_ = 0;\nnsort_ = 10;\nnsearch_ = 500;\nitrMod_ = 5;\nitrSep_ = 2;\nqimp_ = 1;\n"
    "bstr_ = 5;\nwl_ = 2.0;\nwu_ = 1.0;\ngcheck_ = 1;\npres_mode = 1;\ncutMode_ = 2;\n"
    "fpMode_ = 0;\nfpRmax_ = 200;\nfpTmax_ = -200.0;\nfpMix_ = 0;\nfpMixRi_ = 1.0;\n"
    "fpMixRd_ = 0.95;\nfpNprint_ = 10;\nfpNmax_ = 0;\nfpNmax1_ = 0;\nfpNmax2_ = 0;\n"
    "fpTmaxi_ = 0;\nfpTmaxd_ = 10.0;\nfpImaxi_ = 0;\nfpImaxd_ = 1.0;\nfpPmax_ = -1000;\nprintMode_ = 1;\n";

// Crossover calls: after a failed interior-point run the simplex starts
// cold (and says so with the print switch on); after a successful one it
// starts from the point handed in, with or without the third arrays.
// Every road ends at afiro's optimum.
TEST_F(SxDriver, CrossoverStartsColdAfterAFailedInteriorPointRun) {
    const struct {
        const char* what;
        int ipResult, thirdArrays;
        bool print;
        bool cold;
    } cases[] = {
        {"failed, print on", 5, 2, true, true},
        {"failed, print off", 5, 2, false, true},
        {"solved, both third arrays", 0, 2, true, false},
        {"solved, one third array", 0, 1, true, false},
        {"solved, no third array", 0, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_run = DriverCall();
        g_run.crossover = 1;
        g_run.ipResult = c.ipResult;
        g_run.thirdArrays = c.thirdArrays;
        if (c.print)
            run(netlib("afiro"), {{"ip_param.cc", kPrintModeSettings}});
        else
            run(netlib("afiro"));
        ASSERT_GE(g_run.calls, 1) << out_;
        EXPECT_EQ(g_run.result, 0) << out_;
        EXPECT_NEAR(g_run.objective, -464.7531429, 1e-6 * 464.7531429);
        const bool said = out_.find("sx/xo.startFromScratch\n") != std::string::npos;
        EXPECT_EQ(said, c.cold && c.print) << out_;
    }
}

// The third start vector is made only when both of its arrays are given.
TEST(SxCrossoverStart, ThirdVectorOnlyFromBothArrays) {
    const int xs[2] = {1, -1}, ss[1] = {0};
    const double xv[2] = {1.5, 2.5}, sv[1] = {3.5}, xt[2] = {7, 8}, st[1] = {9};
    const SxCrossoverStart both = sx_crossover_start(2, 1, xs, ss, xv, sv, xt, st);
    EXPECT_EQ(both.status, (std::vector<int>{1, -1, 0}));
    EXPECT_EQ(both.value, (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(both.third, (std::vector<double>{7, 8, 9}));
    EXPECT_TRUE(sx_crossover_start(2, 1, xs, ss, xv, sv, xt, nullptr).third.empty());
    EXPECT_TRUE(sx_crossover_start(2, 1, xs, ss, xv, sv, nullptr, st).third.empty());
    EXPECT_EQ(sx_crossover_start(2, 1, xs, ss, xv, sv, nullptr, st).value, both.value);
}

// Each hand-back carries its own solve's iterations, not the run total.
TEST_F(SxDriver, TwoSolvesHandBackTheirOwnIterationCounts) {
    g_run.solves = 2;
    run(netlib("afiro"));
    ASSERT_EQ(g_run.result, 0) << out_;
    EXPECT_NEAR(g_run.objective, -464.7531429, 1e-6 * 464.7531429);
    ASSERT_EQ(g_run.handedIterations.size(), 2u);
    EXPECT_GT(g_run.handedIterations[0], 0);
    EXPECT_EQ(g_run.handedIterations[1], g_run.handedIterations[0]);
    EXPECT_EQ(g_run.totalAfter - g_run.totalBefore, g_run.handedIterations[0] + g_run.handedIterations[1]);
}

TEST_F(SxDriver, TracesFollowTheOutputLevel) {
    run(netlib("afiro"));
    ASSERT_EQ(g_run.calls, 1) << out_;
    EXPECT_EQ(out_.find("SMXMNC"), std::string::npos) << out_;
    EXPECT_EQ(sxQuietMarks, 1);
    g_run = DriverCall();
    g_run.level = 2;
    run(netlib("afiro"));
    ASSERT_EQ(g_run.calls, 1) << out_;
    // A quiet solve before does not silence this one.
    EXPECT_EQ(sxQuietMarks, 0);
    const char* lines[] = {"bn_LocalSearchDepthMax_ = ", "bn_SearchAreaRadius_ = ", "SMXMNC: toly = ",
                           "SMXMNC: tolx = ", "SMXMNC: rate_dual_reset = ", "SMXMNC: rate_prim_reset = ",
                           "SMXMNC: itrmax_dual_reset = ", "SMXMNC: itrmax_prim_reset = ",
                           "SMXMNC: itrmod_dual_reset = ", "SMXMNC: itrmod_prim_reset = "};
    size_t at = 0;
    for (const char* l : lines) {
        const size_t k = out_.find(l, at);
        ASSERT_NE(k, std::string::npos) << l << "\n" << out_;
        at = k;
    }
}

// Both settings files are read even at output level 0, and a value from
// "smxparam.cc" wins over the parameter: a primal tolerance of 100 accepts
// the infeasible problem's point.
TEST_F(SxDriver, SettingsFilesOverrideTheParameters) {
    const SxParam d;
    char text[512];
    std::snprintf(text, sizeof text,
                  "test_mode = %d;\nprint_mode = %d;\nitrmod_prim = %d;\nitrmod_dual = %d;\nrmaxp_ = %d;\n"
                  "rmaxd_ = %d;\nitrrat_prim = %g;\nitrrat_dual = %g;\nradx = %g;\ntolx = 100;\n",
                  d.test_mode, d.print_mode, d.itrmod_prim, d.itrmod_dual, d.rmaxp_, d.rmaxd_, d.itrrat_prim,
                  d.itrrat_dual, d.radx);
    const mpsread::Problem infeasible = hand(1, 1, {{1, 1, 'G', 4}, {1, 2, 'L', 2}});
    run(infeasible, {{"smxparam.cc", text}, {"ip_param.cc", ""}});
    ASSERT_GE(g_run.calls, 1) << out_;
    EXPECT_NE(out_.find("\nload smxparam.cc\nload ip_param.cc\n"), std::string::npos) << out_;
    EXPECT_EQ(g_run.result, 0);
    g_run = DriverCall();
    run(infeasible, {{"ip_param.cc", ""}});
    EXPECT_NE(out_.find("\nload ip_param.cc\n"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("load smxparam.cc"), std::string::npos) << out_;
    EXPECT_EQ(g_run.result, 6);
}

// A settings file with every item at its default except the switches given.
std::string settings_text(int axmbMode, int statMode, int xexpMode = 0, double xexpCoef = 1e10) {
    const SxParam d;
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "test_mode = %d;\nprint_mode = %d;\nitrmod_prim = %d;\nitrmod_dual = %d;\nrmaxp_ = %d;\nrmaxd_ = %d;\n"
        "itrrat_prim = %.17g;\nitrrat_dual = %.17g;\nradx = %.17g;\ntolx = %.17g;\ntoly = %.17g;\n"
        "tola = %.17g;\nmA_tolb = %d;\nmA_told = %.17g;\ntolxn = %d;\ntolxr0 = %.17g;\ntolxr1 = %.17g;\n"
        "pcs_tolaveg = %.17g;\npcs_nsampleg = %d;\npcs_nperiod = %d;\nrat_gq = %.17g;\nmemrat = %.17g;\n"
        "du0 = %.17g;\ndu1 = %.17g;\nduc = %.17g;\nmB_reinv_nmax = %d;\nmodeUi_ = %d;\nprintUi_ = %d;\n"
        "mindimBsp_ = %d;\nnzUN = %.17g;\nnzUB = %.17g;\nsortMode_ = %d;\nxexpMode_ = %d;\n"
        "xexpCoef_ = %.17g;\naxmbMode_ = %d;\nstatMode_ = %d;\n",
        d.test_mode, d.print_mode, d.itrmod_prim, d.itrmod_dual, d.rmaxp_, d.rmaxd_, d.itrrat_prim,
        d.itrrat_dual, d.radx, d.tolx, d.toly, d.tola, d.mA_tolb, d.mA_told, d.tolxn, d.tolxr0, d.tolxr1,
        d.pcs_tolaveg, d.pcs_nsampleg, d.pcs_nperiod, d.rat_gq, d.memrat, d.du0, d.du1, d.duc, d.mB_reinv_nmax,
        d.modeUi_, d.printUi_, d.mindimBsp_, d.nzUN, d.nzUB, d.sortMode_, xexpMode, xexpCoef, axmbMode,
        statMode);
    return text;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The report's residual and timing lines follow their switches, one
// residual line per solve with a solution, timing lines even at 0 calls.
TEST_F(SxDriver, ReportLinesFollowTheirSwitches) {
    run(netlib("afiro"), {{"smxparam.cc", settings_text(1, 1)}});
    ASSERT_EQ(g_run.result, 0) << out_;
    EXPECT_EQ(count_of(out_, "daxmb.normi = "), 1u) << out_;
    const size_t sort = out_.find("time.sort = "), pres = out_.find("time.pres = "),
                 prez = out_.find("time.prez = ");
    ASSERT_NE(sort, std::string::npos) << out_;
    ASSERT_NE(pres, std::string::npos) << out_;
    ASSERT_NE(prez, std::string::npos) << out_;
    EXPECT_LT(sort, pres);
    EXPECT_LT(pres, prez);
    // An LP builds its row-wise copy once and runs presolve; the
    // reduced-cost tightening belongs to the nodes of a search only.
    int calls = -1;
    EXPECT_EQ(std::sscanf(out_.c_str() + sort, "time.sort = %*e(%d)", &calls), 1);
    EXPECT_EQ(calls, 1) << out_;
    EXPECT_EQ(std::sscanf(out_.c_str() + pres, "time.pres = %*e(%d)", &calls), 1);
    EXPECT_GE(calls, 1) << out_;
    const std::string noTightening = "time.prez = 0.000000e+00(0)\n";
    EXPECT_EQ(out_.substr(prez, noTightening.size()), noTightening);
    g_run = DriverCall();
    run(netlib("afiro"), {{"smxparam.cc", settings_text(0, 0)}});
    EXPECT_EQ(out_.find("daxmb.normi"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("time."), std::string::npos) << out_;
}

// An unbounded LP hands back the last basis point, moved along the ray by
// the step length when the switch is on.
TEST_F(SxDriver, UnboundedHandBackMovesAlongTheRay) {
    const mpsread::Problem p = hand(-1, 0, {{1, -1, 'L', 1}});
    run(p, {{"smxparam.cc", settings_text(0, 0)}});
    ASSERT_EQ(g_run.result, 31) << out_;
    const std::vector<double> still = g_run.x;
    g_run = DriverCall();
    run(p, {{"smxparam.cc", settings_text(0, 0, 1, 1000.0)}});
    ASSERT_EQ(g_run.result, 31) << out_;
    ASSERT_EQ(still.size(), 2u);
    ASSERT_EQ(g_run.x.size(), 2u);
    const double moved = std::fabs(g_run.x[0] - still[0]) + std::fabs(g_run.x[1] - still[1]);
    EXPECT_GT(moved, 100.0);
}

int g_searches = 0;
int recording_search(MipDat&) {
    // Only the first dispatcher call counts: an infeasible root is re-run
    // in elastic mode, whose problem may well be solved.
    if (g_run.calls == 0) ++g_searches;
    return 0;
}

// With integer columns the search runs only after a solved root.
TEST_F(SxDriver, SearchOnlyAfterASolvedRoot) {
    g_search = recording_search;
    g_searches = 0;
    mpsread::Problem p = hand(1, 1, {{1, 1, 'G', 4}, {1, 2, 'L', 2}});
    p.isInteger = {1, 0};
    run(p);
    EXPECT_EQ(g_run.result, 6);
    EXPECT_EQ(g_searches, 0);
    g_run = DriverCall();
    p = hand(1, 1, {{2, 2, 'G', 3}});
    p.isInteger = {1, 0};
    run(p);
    EXPECT_EQ(g_run.result, 0);
    EXPECT_EQ(g_searches, 1);
    g_search = nullptr;
    sx_mip_search = nullptr;
}

// What the search saw of the global road.
struct GlobalSeen {
    int searches = 0, engine = 0, lpIterations = -1;
};
GlobalSeen g_global;
int global_search(MipDat& m) {
    if (g_run.calls == 0) {
        ++g_global.searches;
        g_global.engine = m.globalEngine_ != nullptr;
        g_global.lpIterations = m.sx_ ? m.sx_->iterCount_ : -1;
    }
    return 0;
}

// With the problem-kind switch on, the loading starts the global engine,
// no LP is solved and the search runs even without integer columns; with
// no incumbent nothing is handed back. Without the switch afiro is an LP.
TEST_F(SxDriver, GlobalRoadStartsTheEngineAndItsSearch) {
    set_global_build([](GlobalNodeEngine&, const SxVec<int>&, const SxVec<int>&, const SxVec<double>&) {},
                     [](GlobalNodeEngine&, int) {});  // the road only: an engine left unbuilt
    g_search = global_search;
    g_global = GlobalSeen();
    g_run.global = 1;
    run(netlib("afiro"));
    EXPECT_EQ(g_run.result, 0) << out_;
    EXPECT_EQ(g_global.searches, 1);
    EXPECT_EQ(g_global.engine, 1);
    EXPECT_EQ(g_global.lpIterations, 0);
    ASSERT_EQ(g_run.handedIterations.size(), 1u);
    EXPECT_EQ(g_run.handedIterations[0], -1);

    g_global = GlobalSeen();
    g_run = DriverCall();
    run(netlib("afiro"));
    EXPECT_EQ(g_run.result, 0) << out_;
    EXPECT_EQ(g_global.searches, 0);
    ASSERT_EQ(g_run.handedIterations.size(), 1u);
    EXPECT_GT(g_run.handedIterations[0], 0);
    g_search = nullptr;
    sx_mip_search = nullptr;
    set_global_build(nullptr, nullptr);
}

}  // namespace
