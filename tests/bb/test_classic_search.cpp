// The classic branch-and-bound search on small instances and hand-made
// fixtures: optimum, integral final solution, ends and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bb/cover_cut.h"
#include "simplex/mip_dat.h"
#include "bb/tree_file.h"
#include "simplex/sx_lp_harness.h"
#include "support/scratch_dir.h"

namespace {

// An LP relaxation in a harness with a branch-and-bound object whose
// catalogue holds the integer columns; the root LP is solved.
struct Mip {
    sxlp::Harness h;
    IpParam prm;
    MipDat mip;
    std::vector<char> isInt;
    // Ratio of cuts to rows (0: no limit; negative: the simplex default).
    double cutFraction = -1.0;

    void load(const sxlp::Lp& lp, const std::vector<char>& ints) {
        isInt = ints;
        h.load(lp);
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < lp.n; ++j) kinds[j] = ints[j] ? 1 : 0;
        mip.param_ = &prm;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        mip.recordContinuousBounds();
        h.a.attachMipDat(&mip);
        // As the problem load leaves them: the catalogued columns' codes
        // given and the rows classed by them, which the cut rounds need.
        for (int j = 0; j < lp.n; ++j)
            if (ints[j]) h.a.givenType_[j] = h.a.boundType_[j];
        h.a.classifyRows();
        if (cutFraction >= 0.0) h.a.coverCutFraction_ = cutFraction;
        h.a.solveFromStart(0);
    }
    void loadFile(const std::string& name) {
        mpsread::Problem p;
        std::string err;
        const std::string path =
            std::string(KELVO_TEST_DATA_DIR) + "/bench/miplib3/" + name + ".mps.gz";
        ASSERT_TRUE(mpsread::read_mps(path, p, &err)) << err;
        load(sxlp::Lp::fromMps(p), p.isInteger);
    }
    // Largest distance of an integer column of the simplex solution from
    // its nearest integer.
    double integralityGap() {
        SxVec<double> x;
        h.a.solution(x);
        double g = 0.0;
        for (int j = 0; j < h.lp.n; ++j)
            if (isInt[j]) g = std::fmax(g, std::fabs(x[j] - std::round(x[j])));
        return g;
    }
};

struct Instance {
    const char* name;
    double optimum;
};

class ClassicInstances : public ::testing::TestWithParam<Instance> {};

TEST_P(ClassicInstances, ReachesTheOptimumAndLeavesItInTheSimplexObject) {
    const Instance& c = GetParam();
    Mip t;
    t.loadFile(c.name);
    ASSERT_EQ(t.h.a.status_, 3);
    const int code = t.mip.solve();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(t.mip.status_, 0);
    ASSERT_GE(t.mip.incumbentCount_, 1);
    const double tol = 1e-6 * std::fabs(c.optimum);
    EXPECT_NEAR(t.mip.incumbentObj_ + t.h.lp.objConstant, c.optimum, tol);
    // The final solve leaves the reported node's solution in place.
    EXPECT_EQ(t.h.a.status_, 3);
    EXPECT_NEAR(t.h.objective(), c.optimum, tol);
    EXPECT_LT(t.integralityGap(), 1e-6);
    EXPECT_LT(t.h.maxViolation(), 1e-6);
}

// A point of an instance from "NAME VALUE" lines (columns not listed are
// 0).
std::vector<double> read_point(const std::string& file, const mpsread::Problem& p) {
    std::vector<double> x(p.cols(), 0.0);
    std::ifstream in(file);
    EXPECT_TRUE(in.good()) << file;
    std::string name;
    double v;
    while (in >> name >> v) {
        const auto it = std::find(p.colNames.begin(), p.colNames.end(), name);
        EXPECT_NE(it, p.colNames.end()) << name;
        if (it != p.colNames.end()) x[it - p.colNames.begin()] = v;
    }
    return x;
}

// Every cut row handed to the LP during a search: coefficients by column
// and right side, and how many came after the root.
struct CutRow {
    std::vector<std::pair<int, int>> coefs;
    int rhs = 0;
};
std::vector<CutRow> g_cuts;
int g_nodeCuts = 0;
void record_cuts(const SxAD& a, int k, const CoverSeparation& w) {
    const size_t first = g_cuts.size();
    g_cuts.resize(first + k);
    for (int t = 0; t < k; ++t) g_cuts[first + t].rhs = w.rhs[t];
    for (int e = 0; e < w.rows.count; ++e)
        g_cuts[first + (w.rows[e] - a.numRows())].coefs.emplace_back(w.cols[e], w.coefs[e]);
    if (a.mipLink_ && a.mipLink_->nodeCounter_ > 0) g_nodeCuts += k;
}

struct CutCase {
    Instance instance;
    double cutFraction;  // 0: no ratio limit, so node LPs add cuts too
};

class CutsOfASearch : public ::testing::TestWithParam<CutCase> {};

// Cut rows are valid for every integer point: each must hold at an optimal
// point, which is checked first against the instance's rows and published
// optimum. Cuts join node LPs solved from older snapshots, so a cut that
// is only valid under some node's fixings would show here.
TEST_P(CutsOfASearch, EveryCutHoldsAtAKnownOptimalPoint) {
    const Instance& c = GetParam().instance;
    mpsread::Problem p;
    std::string err;
    const std::string base = std::string(KELVO_TEST_DATA_DIR) + "/bench/miplib3/" + c.name;
    ASSERT_TRUE(mpsread::read_mps(base + ".mps.gz", p, &err)) << err;
    const std::vector<double> xs = read_point(base + ".opt", p);
    double obj = p.objConstant;
    for (int j = 0; j < p.cols(); ++j) {
        obj += p.cost[j] * xs[j];
        EXPECT_EQ(xs[j], std::round(xs[j])) << j;
        EXPECT_GE(xs[j], p.colLower[j]) << j;
        EXPECT_LE(xs[j], p.colUpper[j]) << j;
    }
    EXPECT_NEAR(obj, c.optimum, 1e-9 * std::fabs(c.optimum));
    std::vector<double> act(p.rows(), 0.0);
    for (const auto& t : p.A) act[t.row] += t.value * xs[t.col];
    for (int i = 0; i < p.rows(); ++i) {
        EXPECT_GE(act[i], p.rowLower[i] - 1e-9) << i;
        EXPECT_LE(act[i], p.rowUpper[i] + 1e-9) << i;
    }

    Mip t;
    t.cutFraction = GetParam().cutFraction;
    g_cuts.clear();
    g_nodeCuts = 0;
    sxCutsAddedHook = &record_cuts;
    struct HookOff {
        ~HookOff() { sxCutsAddedHook = nullptr; }
    } off;
    t.load(sxlp::Lp::fromMps(p), p.isInteger);
    ASSERT_EQ(t.h.a.status_, 3);
    const int code = t.mip.solve();
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(t.mip.incumbentObj_ + t.h.lp.objConstant, c.optimum, 1e-6 * c.optimum);
    EXPECT_GT(g_cuts.size(), 0u);
    if (GetParam().cutFraction == 0.0) {
        EXPECT_GT(g_nodeCuts, 0) << g_cuts.size() << " cuts";
    }
    for (size_t k = 0; k < g_cuts.size(); ++k) {
        double lhs = 0.0;
        for (const auto& [j, a] : g_cuts[k].coefs) {
            ASSERT_LT(j, p.cols());
            lhs += a * xs[j];
        }
        EXPECT_LE(lhs, g_cuts[k].rhs + 1e-9) << "cut " << k;
    }
}

// The saved state of a search's incumbent replayed by the same search: the
// root is solved with the state fixed, and every division keeps it in
// exactly one child down to the incumbent. (p0033 has other optimal points:
// a search that meets one of them first loses the state, as it should.)
TEST(ClassicSearch, SavedIncumbentStateReplaysToTheOptimum) {
    ScratchDir dir("replay");
    std::vector<int> codes;
    {
        Mip t;
        t.loadFile("p0033");
        t.prm.trSave_ = 1;
        ASSERT_EQ(t.mip.solve(), 0);
        EXPECT_NEAR(t.mip.incumbentObj_ + t.h.lp.objConstant, 3089.0, 1e-6 * 3089.0);
        ASSERT_NE(t.mip.incumbentNode_, nullptr);
        codes.assign(t.mip.incumbentNode_->codes.data,
                     t.mip.incumbentNode_->codes.data + t.mip.incumbentNode_->codes.count);
    }
    SxVec<int> saved;
    ASSERT_EQ(load_vector("mip.out", saved), 1);
    ASSERT_EQ(std::vector<int>(saved.data, saved.data + saved.count), codes);
    SxVec<int> values;
    values.setCount(saved.count);
    for (int q = 0; q < saved.count; ++q) values[q] = saved[q] == 6 ? 1 : 0;
    ASSERT_EQ(save_vector("mip.in", values), 1);

    Mip t;
    t.loadFile("p0033");
    t.prm.trLoad_ = 1;
    testing::internal::CaptureStdout();
    const int code = t.mip.solve();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(t.mip.incumbentObj_ + t.h.lp.objConstant, 3089.0, 1e-6 * 3089.0);
    ASSERT_EQ(t.mip.loadedTree_.count, 33);
    EXPECT_EQ(out.find("trDiv"), std::string::npos) << out;
    ASSERT_NE(t.mip.incumbentNode_, nullptr);
    EXPECT_EQ(t.mip.loadedStateOutside(t.mip.incumbentNode_), -1);
}

INSTANTIATE_TEST_SUITE_P(Miplib, CutsOfASearch,
                         ::testing::Values(CutCase{{"p0033", 3089.0}, -1.0}, CutCase{{"p0033", 3089.0}, 0.0},
                                           CutCase{{"lseu", 1120.0}, -1.0}, CutCase{{"lseu", 1120.0}, 0.0},
                                           CutCase{{"p0201", 7615.0}, -1.0}, CutCase{{"p0201", 7615.0}, 0.0}),
                         [](const auto& i) {
                             return std::string(i.param.instance.name) +
                                    (i.param.cutFraction == 0.0 ? "_NoCutLimit" : "_Default");
                         });

INSTANTIATE_TEST_SUITE_P(Miplib, ClassicInstances,
                         ::testing::Values(Instance{"p0033", 3089.0}, Instance{"flugpl", 1201500.0},
                                           Instance{"lseu", 1120.0}, Instance{"egout", 568.101},
                                           Instance{"stein27", 18.0}),
                         [](const auto& i) { return std::string(i.param.name); });

// One-row LPs over integer columns in [0, up]: minimise cost.x with
// lo <= a.x <= hi.
sxlp::Lp row_lp(const std::vector<double>& cost, const std::vector<double>& a, double lo,
                double hi, double up) {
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

TEST(ClassicSearch, IntegralRootEndsAtOnceAsIncumbent) {
    Mip t;
    t.load(row_lp({-1.0, -1.0}, {1.0, 1.0}, -sxlp::kInf, 3.0, 5.0), {1, 1});
    ASSERT_EQ(t.h.a.status_, 3);
    EXPECT_EQ(t.mip.solve(), 0);
    EXPECT_EQ(t.mip.status_, 0);
    EXPECT_EQ(t.mip.incumbentCount_, 1);
    EXPECT_DOUBLE_EQ(t.mip.incumbentObj_, -3.0);
    EXPECT_EQ(t.mip.root_, nullptr);
    ASSERT_NE(t.mip.incumbentNode_, nullptr);
    EXPECT_EQ(t.mip.incumbentNode_->parentId, -1);
    EXPECT_EQ(t.mip.open_.count, 0);
}

TEST(ClassicSearch, InfeasibleRootEndsWithoutIncumbent) {
    Mip t;
    t.load(row_lp({1.0, 1.0}, {1.0, 1.0}, 3.0, sxlp::kInf, 1.0), {1, 1});
    EXPECT_EQ(t.mip.solve(), 20);
    EXPECT_EQ(t.mip.status_, 0);
    EXPECT_EQ(t.mip.incumbentCount_, 0);
}

TEST(ClassicSearch, IncumbentAndNodeLimitsKeepTheBestNodeInTheSimplexObject) {
    int firstIncumbentAt = 0;
    {
        Mip t;
        t.loadFile("p0033");
        t.prm.nincMax_ = 1;
        EXPECT_EQ(t.mip.solve(), 30);
        EXPECT_EQ(t.mip.status_, 3);
        EXPECT_EQ(t.mip.incumbentCount_, 1);
        firstIncumbentAt = t.mip.nodeCounter_;
    }
    Mip t;
    t.loadFile("p0033");
    t.mip.nodeLimit_ = firstIncumbentAt + 1;
    EXPECT_EQ(t.mip.solve(), 21);
    EXPECT_EQ(t.mip.status_, 2);
    ASSERT_GE(t.mip.incumbentCount_, 1);
    EXPECT_EQ(t.h.a.status_, 3);
    EXPECT_NEAR(t.h.objective(), t.mip.incumbentObj_, 1e-6 * std::fabs(t.mip.incumbentObj_));
    EXPECT_LT(t.integralityGap(), 1e-6);
}

// Stopped by a node limit after incumbents were found, the search leaves
// its open nodes listed. A node solved after the last incumbent check holds
// every binary fixing of the root record, which that check re-solved with
// the incumbent's cut-off (reduced-cost fixings valid for the whole tree).
TEST(ClassicSearch, NodesSolvedAfterAnIncumbentHoldTheRootsFixings) {
    int checked = 0;
    for (const char* name : {"p0033", "lseu", "stein27", "egout", "bell5"})
        for (int limit : {50, 200, 800}) {
            Mip t;
            t.loadFile(name);
            t.mip.nodeLimit_ = limit;
            t.mip.solve();
            const BranchAndBoundNode* root = t.mip.root_;
            if (!root || t.mip.incumbentCount_ == 0 || t.mip.status_ != 2) continue;
            for (int k = 0; k < t.mip.binaryList_.count; ++k) {
                const int v = t.mip.colPosition_[t.mip.binaryList_[k]];
                const int rc = root->codes[v];
                if (rc != 5 && rc != 6) continue;
                for (int i = 0; i < t.mip.open_.count; ++i) {
                    const BranchAndBoundNode* n = t.mip.open_[i];
                    if (n->incumbentsKnown < t.mip.incumbentCount_) continue;
                    EXPECT_EQ(n->codes[v], rc) << name << " limit " << limit << " variable " << v;
                    ++checked;
                }
            }
        }
    EXPECT_GT(checked, 0);
}

double g_now = 0.0;
double test_clock() { return g_now; }

TEST(ClassicSearch, TimeLimitReachedBeforeTheRootEndsWithoutIncumbent) {
    Mip t;
    t.loadFile("p0033");
    g_now = 1.0;
    set_bb_clock(&test_clock);
    t.mip.timeLimitOn_ = 1;
    t.mip.timeLimit_ = 0.0;
    EXPECT_EQ(t.mip.solve(), 27);
    EXPECT_EQ(t.mip.status_, 1);
    EXPECT_EQ(t.mip.timeLimitOn_, 1);
    set_bb_clock(nullptr);
}

// A catalogue of four integer columns (catalogue position = column) with
// given pseudo-costs, and a node whose fractional entries list them in the
// order given.
struct Scan {
    IpParam prm;
    MipDat mip;
    BranchAndBoundNode node{&mip};
    Scan(const std::vector<int>& cols, const std::vector<double>& values,
         const std::vector<double>& down, const std::vector<double>& up, int priorities) {
        mip.param_ = &prm;
        mip.colPosition_.setCount(4);
        mip.colPosition_.iota(0, 1);
        mip.impliedMark_.zeros(4);
        mip.downCost_.zeros(4);
        mip.upCost_.zeros(4);
        for (int v = 0; v < 4; ++v) {
            mip.downCost_[v] = down[v];
            mip.upCost_[v] = up[v];
        }
        mip.nPriority_ = priorities;
        for (size_t t = 0; t < cols.size(); ++t) {
            node.fractional.push(cols[t]);
            node.candidateValues.push(values[t]);
        }
    }
    int choice() const { return mip.chooseBranchPosition(&node); }
};

TEST(ClassicSearch, BranchingScanKeepsTheFirstOfEqualScoresAndStopsAtAPriority) {
    const std::vector<int> cols = {2, 3, 0, 1};
    const std::vector<double> vals = {0.5, 1.5, 2.5, 3.5};
    const std::vector<double> one = {1, 1, 1, 1};
    struct Case {
        const char* what;
        std::vector<double> down;
        int priorities;
        int want;
    } cases[] = {
        // Score 2 * 0.5 + 0.5 everywhere: the first entry stays.
        {"equal scores", one, 0, 0},
        // Column 1 (last entry) scores highest.
        {"best score last", {1, 4, 1, 1}, 0, 3},
        // Columns 0 and 1 are prioritised: entry 2 (column 0) wins over entry
        // 1 only by being strictly better, then ends the scan before the
        // better column 1.
        {"priority ends the scan", {2, 4, 1, 1}, 2, 2},
        {"same scores without priority", {2, 4, 1, 1}, 0, 3},
    };
    for (const Case& c : cases) {
        Scan s(cols, vals, c.down, one, c.priorities);
        EXPECT_EQ(s.choice(), c.want) << c.what;
    }
    // Every entry an implied fixing: no branching entry.
    Scan s(cols, vals, one, one, 0);
    for (int v = 0; v < 4; ++v) s.mip.impliedMark_[v] = 1;
    EXPECT_EQ(s.choice(), -1);
}

// The clock jumps past the zero time limit when the first incumbent is
// reported.
void jump_at_incumbent(int, int, double incumbent, double, int, int) {
    if (incumbent < 1e49) g_now = 1.0;
}

TEST(ClassicSearch, ZeroTimeLimitAfterAnIncumbentStillReportsTheBestNode) {
    Mip t;
    t.loadFile("p0033");
    g_now = 0.0;
    set_bb_clock(&test_clock);
    set_bb_progress_report(&jump_at_incumbent);
    t.mip.timeLimitOn_ = 1;
    t.mip.timeLimit_ = 0.0;
    const int code = t.mip.solve();
    set_bb_progress_report(nullptr);
    set_bb_clock(nullptr);
    EXPECT_EQ(code, 26);
    EXPECT_EQ(t.mip.status_, 1);
    ASSERT_EQ(t.mip.incumbentCount_, 1);
    EXPECT_EQ(t.h.a.status_, 3);
    EXPECT_NEAR(t.h.objective(), t.mip.incumbentObj_ + t.h.lp.objConstant,
                1e-6 * std::fabs(t.mip.incumbentObj_));
    EXPECT_LT(t.integralityGap(), 1e-6);
    // The hand-back point is the incumbent's.
    ASSERT_GE(t.mip.incumbentPoint_.count, t.h.lp.n);
    SxVec<double> x;
    t.h.a.solution(x);
    for (int j = 0; j < t.h.lp.n; ++j) EXPECT_NEAR(t.mip.incumbentPoint_[j], x[j], 1e-9) << j;
}

// Pseudo-costs given by the model for every column.
void given_costs(int, int, int*, double* down, double* up, double*, int*, int*) {
    *down = 2.0;
    *up = 3.0;
}

TEST(ClassicSearch, GivenPseudoCostsAreNeverLearnt) {
    set_variable_attribute_query(&given_costs);
    Mip t;
    t.loadFile("p0033");
    set_variable_attribute_query(nullptr);
    ASSERT_GT(t.mip.givenCosts_, 0);
    EXPECT_EQ(t.mip.solve(), 0);
    EXPECT_NEAR(t.mip.incumbentObj_, 3089.0, 1e-6 * 3089.0);
    for (int v = 0; v < t.mip.nDiscrete_; ++v) {
        EXPECT_EQ(t.mip.downCost_[v], 2.0);
        EXPECT_EQ(t.mip.upCost_[v], 3.0);
    }
}

TEST(ClassicSearch, LearntPseudoCostsAreNeverNegative) {
    Mip t;
    t.loadFile("lseu");
    EXPECT_EQ(t.mip.solve(), 0);
    int observed = 0;
    for (int v = 0; v < t.mip.nDiscrete_; ++v) {
        EXPECT_GE(t.mip.downCost_[v], 0.0);
        EXPECT_GE(t.mip.upCost_[v], 0.0);
        observed += t.mip.obsCount_[v] > 0;
    }
    EXPECT_GT(observed, 0);
}

// min t + s with t >= max(-2x, x - 7.5), s >= max(-2w, w - 7.5), x and w
// integer in [0, 10] (columns x, w, t, s): the root is x = w = 2.5 at -10.
// Branching x, then w below the up child: w's down child (-8.5) is the
// first incumbent, whose check re-solves the root between the two
// children; w's up child must still carry w >= 3 to reach -9 at depth 2.
TEST(ClassicSearch, RootResolveOfTheIncumbentCheckKeepsTheBranchingVariable) {
    sxlp::Lp lp;
    lp.n = 4;
    lp.m = 4;
    lp.cost = {0.0, 0.0, 1.0, 1.0};
    lp.colLower = {0.0, 0.0, -sxlp::kInf, -sxlp::kInf};
    lp.colUpper = {10.0, 10.0, sxlp::kInf, sxlp::kInf};
    lp.rowLower = {0.0, -sxlp::kInf, 0.0, -sxlp::kInf};
    lp.rowUpper = {sxlp::kInf, 7.5, sxlp::kInf, 7.5};
    lp.A = {{0, 0, 2.0}, {0, 2, 1.0}, {1, 0, 1.0}, {1, 2, -1.0},
            {2, 1, 2.0}, {2, 3, 1.0}, {3, 1, 1.0}, {3, 3, -1.0}};
    // Given pseudo-costs: no strong branching, so the children of a node
    // are solved one after the other with the incumbent check between.
    set_variable_attribute_query(&given_costs);
    Mip t;
    t.load(lp, {1, 1, 0, 0});
    set_variable_attribute_query(nullptr);
    ASSERT_EQ(t.h.a.status_, 3);
    ASSERT_NEAR(t.h.objective(), -10.0, 1e-9);
    ASSERT_EQ(t.prm.gcheck_, 1);
    EXPECT_EQ(t.mip.solve(), 0);
    EXPECT_GE(t.mip.incumbentCount_, 2);
    EXPECT_NEAR(t.mip.incumbentObj_, -9.0, 1e-9);
    // Found as the second child of a branching below the root's child, not
    // below a copy of its parent.
    EXPECT_EQ(t.mip.incumbentDepth_, 2);
    const BranchAndBoundNode* inc = t.mip.incumbentNode_;
    ASSERT_NE(inc, nullptr);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(inc->intLower[k], 3) << k;
}

}  // namespace

namespace {

TEST(PumpServices, IntegerInfeasibilitySumsDistancesToTheNearestInteger) {
    MipDat mip;
    BranchAndBoundNode n(&mip);
    EXPECT_EQ(integer_infeasibility(&n), 0.0);
    for (double v : {0.3, 2.8, 5.5, -1.25}) n.candidateValues.push(v);
    EXPECT_NEAR(integer_infeasibility(&n), 0.3 + 0.2 + 0.5 + 0.25, 1e-12);
}

}  // namespace
