// The node relaxation loop, the incumbent test and the local search in a
// node, driven on min -x*y, x + y <= 2, x, y in [0, 2] built by hand; the
// simplex solve is real unless a test scripts it, the local solver is a
// recording double.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "simplex/bb_node.h"
#include "bb/global_stats.h"
#include "bb/tree_engine.h"
#include "relax_fixture.h"
#include "simplex/sx_param.h"

namespace {

int g_localCalls = 0;
int g_localStatus = 1;
double g_localObj = 0.0;
double g_localPoint[2] = {0, 0};
int localDouble(int, int, const double*, const double*, double* point, double* obj) {
    ++g_localCalls;
    if (g_localStatus == 0) {
        point[0] = g_localPoint[0];
        point[1] = g_localPoint[1];
        *obj = g_localObj;
    }
    return g_localStatus;
}

// Scripted relaxation solves: status and point per call.
struct Script {
    int status;
    double x[4];
};
std::vector<Script> g_script;
int g_scriptCalls = 0, g_quadCalls = 0;
void scriptedSolve(SxAD& sx, int quadratic) {
    if (quadratic) ++g_quadCalls;
    const Script& s = g_script[std::min<size_t>(g_scriptCalls++, g_script.size() - 1)];
    sx.status_ = s.status;
    sx.x_.zeros(sx.numCols());
    for (int j = 0; j < 4; ++j) sx.x_[j] = s.x[j];
    sx.objValue_ = -s.x[2];
}

struct NodeLoopTest : RelaxTest {
    int x = -1, y = -1, p = -1, s = -1;
    SxParam sxp;
    std::vector<std::unique_ptr<BranchAndBoundNode>> records;
    void SetUp() override {
        RelaxTest::SetUp();
        reset_global_stats_for_test();
        g_localCalls = 0;
        g_localStatus = 1;
        g_script.clear();
        g_scriptCalls = g_quadCalls = 0;
        set_node_lp_solve_hook(nullptr);
        sxQuietMarks = 1;
        e().sxParam_ = &sxp;
        mip.localNlpSolve_ = localDouble;
        mip.status_ = 5;
        build();
    }
    void TearDown() override {
        set_node_lp_solve_hook(nullptr);
        mip.current_ = nullptr;
        sxQuietMarks = 0;
    }
    void build() {
        GlobalNodeEngine& g = e();
        x = var(0, 2), y = var(0, 2);
        p = bil(x, y);
        s = sum({x, y}, {1.0, 1.0});
        g.boundClass_[s] = 1, g.lower_[s] = 0, g.upper_[s] = 2;
        g.rowNode_.push(p);
        g.rowNode_.push(s);
        g.nodeRow_[p] = 0, g.nodeRow_[s] = 1;
        g.objRowScale_ = -1.0;  // minimise -p
        column(x, 1, 0, 2), column(y, 1, 0, 2), column(p, 1, 0, 4), column(s, 1, 0, 2);
        // The base row s - x - y = 0.
        const int r[] = {0, 0, 0}, c[] = {3, 0, 1};
        const double v[] = {1.0, -1.0, -1.0};
        g.relRow_.assignArray(3, r);
        g.relCol_.assignArray(3, c);
        g.relVal_.assignArray(3, v);
        sx.rowConst_.zeros(1);
        g.nRow_ = 1;
        g.nRelEntries_ = 3;
        g.nColAux_ = cols;
        g.contVarNodes_.push(x), g.contVarNodes_.push(y);
        g.nVar_ = 2;
        g.varNode_.push(x), g.varNode_.push(y);
        g.varScale_.fill(2, 1.0);
        g.varShift_.fill(2, 0.0);
        mip.varCode_.fill(2, 1);
        mip.varLower_.fill(2, 0.0);
        mip.varUpper_.fill(2, 2.0);
        g.indexNodes();
    }
    BranchAndBoundNode* record() {
        records.emplace_back(new BranchAndBoundNode(&mip));
        return records.back().get();
    }
    // The root: solved from the engine's primary bounds.
    BranchAndBoundNode* solveRoot() {
        BranchAndBoundNode* root = record();
        mip.current_ = root;
        e().solveNodeRelaxation(root, 0);
        return root;
    }
    int linearSolves() {
        int n = 0;
        double t = 0;
        global_timer(gtLpLinear, n, t);
        return n;
    }
};

}  // namespace

TEST_F(NodeLoopTest, BestFirstSearchReachesTheOptimumFromRelaxationPointsAlone) {
    BranchAndBoundNode* root = solveRoot();
    std::vector<BranchAndBoundNode*> open;
    if (root->status == 3 || root->status == -2) open.push_back(root);
    int nodes = 0;
    while (!open.empty() && nodes < 5000) {
        auto best = std::min_element(open.begin(), open.end(), [](auto* a, auto* b) {
            return a->bound < b->bound;
        });
        BranchAndBoundNode* node = *best;
        open.erase(best);
        if (mip.cutoffOn_ && mip.cutoff_ <= node->bound) continue;
        mip.current_ = node;
        const int n = e().divideNode();
        if (n <= 0) continue;
        for (int k = 0; k < n; ++k) {
            records.emplace_back(BranchAndBoundNode::initChild(node));
            BranchAndBoundNode* child = records.back().get();
            ++nodes;
            e().setupNode(node, k);
            if (e().isInfeasible()) continue;
            e().solveNodeRelaxation(child, k);
            if (child->status == 3 || child->status == -2) open.push_back(child);
        }
    }
    ASSERT_GT(mip.incumbentCount_, 0);
    EXPECT_NEAR(mip.incumbentObj_, -1.0, 1e-6);
    EXPECT_EQ(mip.incumbentOrigin_, 0);
    ASSERT_EQ(mip.incumbentPoint_.count, 2);
    EXPECT_NEAR(mip.incumbentPoint_[0] * mip.incumbentPoint_[1], 1.0, 1e-6);
    EXPECT_LE(mip.incumbentPoint_[0] + mip.incumbentPoint_[1], 2.0 + 1e-7);
}

TEST_F(NodeLoopTest, QuadraticPhaseFallsBackToTheLinearSolve) {
    e().convexTerms_.push(p);
    set_node_lp_solve_hook(scriptedSolve);
    g_script = {{-70, {0, 0, 0, 0}}, {3, {1, 1, 1, 2}}};
    BranchAndBoundNode* node = solveRoot();
    EXPECT_EQ(global_stat(gsQ2L), 1);
    EXPECT_EQ(g_quadCalls, 1);
    EXPECT_EQ(linearSolves(), 1);
    EXPECT_EQ(node->status, -1);  // exact and feasible: closed after the incumbent
    EXPECT_EQ(mip.incumbentCount_, 1);
    EXPECT_EQ(mip.incumbentObj_, -1.0);
    // An infeasible quadratic relaxation closes the node at once.
    g_script = {{-1, {0, 0, 0, 0}}};
    g_scriptCalls = g_quadCalls = 0;
    BranchAndBoundNode* second = solveRoot();
    EXPECT_EQ(second->status, -1);
    EXPECT_EQ(g_scriptCalls, 1);
    EXPECT_EQ(linearSolves(), 1);
}

TEST_F(NodeLoopTest, SignPassResolvesOnlyWithNzMode) {
    e().sign_[x] = 1;
    e().signedNodes_.push(x);
    set_node_lp_solve_hook(scriptedSolve);
    g_script = {{3, {0, 2, 0.5, 2}}};
    prm.nzMode_ = 0;
    solveRoot();
    EXPECT_EQ(g_scriptCalls, 1);
    prm.nzMode_ = 1;
    g_scriptCalls = 0;
    g_script = {{3, {0, 2, 0.5, 2}}, {3, {0.5, 1.5, 0.75, 2}}};
    solveRoot();
    EXPECT_EQ(g_scriptCalls, 2);  // the nudge moved x's lower bound
    EXPECT_EQ(sx.lower_[colOf(x)], sx.minBoundMove_);
}

TEST_F(NodeLoopTest, CutoffEqualToTheBoundClosesTheNode) {
    set_node_lp_solve_hook(scriptedSolve);
    g_script = {{3, {2, 0, 3, 2}}};
    mip.cutoffOn_ = 1;
    mip.cutoff_ = -3.0;
    BranchAndBoundNode* node = solveRoot();
    EXPECT_EQ(node->bound, -3.0);
    EXPECT_EQ(node->status, -1);
}

TEST_F(NodeLoopTest, RowOutsideItsBoundsFixesColumnsAndResolves) {
    set_node_lp_solve_hook(scriptedSolve);
    // Exact products, but s = 3 > 2: s's column is fixed at 2 and solved again.
    g_script = {{3, {1.5, 1.5, 2.25, 3}}, {3, {1, 1, 1, 2}}};
    BranchAndBoundNode* node = solveRoot();
    EXPECT_EQ(g_scriptCalls, 2);
    EXPECT_EQ(global_stat(gsRediv), 1);
    EXPECT_EQ(sx.boundType_[colOf(s)], 0);
    EXPECT_EQ(sx.lower_[colOf(s)], 2.0);
    EXPECT_EQ(mip.incumbentObj_, -1.0);
    EXPECT_EQ(node->status, -1);
    // A target outside the column's bounds closes the node.
    sx.boundType_[colOf(s)] = 1, sx.lower_[colOf(s)] = 0, sx.upper_[colOf(s)] = 1.5;
    g_script = {{3, {1.5, 1.5, 2.25, 3}}};
    g_scriptCalls = 0;
    mip.incumbentCount_ = 0, mip.cutoffOn_ = 0;
    BranchAndBoundNode* second = solveRoot();
    EXPECT_EQ(second->status, -1);
    EXPECT_EQ(g_scriptCalls, 1);
}

TEST_F(NodeLoopTest, FailedSolvesAreRecordedUnsolved) {
    set_node_lp_solve_hook(scriptedSolve);
    int firstId = -1;
    for (int st : {-9, -70, -3, -90}) {
        g_script = {{st, {0, 0, 0, 0}}};
        g_scriptCalls = 0;
        BranchAndBoundNode* node = solveRoot();
        if (firstId < 0) firstId = node->id;
        EXPECT_EQ(node->status, -1) << st;
        EXPECT_EQ(g_scriptCalls, 1) << st;
        EXPECT_EQ(mip.unresolvedCount_, 1) << st;  // later ones do not lower the bound
        EXPECT_EQ(mip.unresolvedId_, firstId) << st;
    }
    // An infeasible relaxation is closed without a record.
    mip.unresolvedCount_ = 0, mip.unresolvedId_ = -1;
    g_script = {{-1, {0, 0, 0, 0}}};
    EXPECT_EQ(solveRoot()->status, -1);
    EXPECT_EQ(mip.unresolvedCount_, 0);
}

TEST_F(NodeLoopTest, LocalSearchDepthWindow) {
    set_node_lp_solve_hook(scriptedSolve);
    // p off its product: the node stays open; s = 2.5 breaks its row, so
    // the point is no incumbent.
    g_script = {{3, {2, 0.5, 3, 2}}};
    BranchAndBoundNode* node = record();
    node->depth = 7;
    mip.current_ = node;
    e().solveNodeRelaxation(node, 0);
    EXPECT_EQ(node->status, 3);
    EXPECT_GT(node->boxCodes.count, 0);
    EXPECT_EQ(g_localCalls, 1);  // lsDmax_ -666: every depth from lsDmin_
    prm.lsDmax_ = 3;
    e().solveNodeRelaxation(node, 0);
    EXPECT_EQ(g_localCalls, 1);
}

TEST_F(NodeLoopTest, IncumbentTestCases) {
    SxVec<double>& cand = mip.candidate_;
    // An objective equal to the incumbent's is rejected.
    mip.incumbentCount_ = 1;
    mip.incumbentObj_ = -1.0;
    cand.fill(2, 1.0);
    EXPECT_EQ(e().tryIncumbent(nullptr, 0), 0);
    mip.incumbentCount_ = 0;
    mip.incumbentObj_ = 1e50;
    // x + y = 3 breaks the row: stored as near-feasible and counted.
    cand.fill(2, 1.5);
    EXPECT_EQ(e().tryIncumbent(nullptr, 0), s);
    EXPECT_EQ(mip.nearCount_, 1);
    EXPECT_EQ(mip.nearObj_, -2.25);
    EXPECT_EQ(global_stat(gsCutsolPi), 1);
    // Worse than the store: unchanged, still counted.
    cand.fill(2, 1.2);
    cand[1] = 1.0;  // -1.2, x + y = 2.2
    EXPECT_EQ(e().tryIncumbent(nullptr, 0), s);
    EXPECT_EQ(mip.nearCount_, 1);
    EXPECT_EQ(mip.nearObj_, -2.25);
    EXPECT_EQ(global_stat(gsCutsolPi), 2);
    // ftMode_ 0: a local point of method 7 skips the bound test, a
    // relaxation point does not.
    prm.ftMode_ = 0;
    cand.fill(2, 1.5);
    EXPECT_EQ(e().tryIncumbent(nullptr, 0), s);
    cand.fill(2, 1.5);
    EXPECT_EQ(e().tryIncumbent(nullptr, 7), -1);
    EXPECT_EQ(mip.incumbentObj_, -2.25);
    EXPECT_EQ(global_stat(gsLocalOk7), 1);
    // Points outside the variable bounds are clipped first.
    prm.ftMode_ = 1;
    cand.fill(2, 5.0);
    cand[1] = -1.0;
    EXPECT_EQ(e().tryIncumbent(nullptr, 0), 0);  // (2, 0): objective 0 is no better
}

TEST_F(NodeLoopTest, LocalSolveResults) {
    SxVec<double> lo, up;
    lo.fill(2, 0.0);
    up.fill(2, 2.0);
    g_localStatus = 0;
    g_localPoint[0] = g_localPoint[1] = 1.0;
    g_localObj = -1.0;
    EXPECT_EQ(e().localSolve(nullptr, lo.data, up.data, 0), 0);
    EXPECT_EQ(mip.incumbentObj_, -1.0);
    EXPECT_EQ(e().localSolve(nullptr, lo.data, up.data, 0), -8);  // not better
    g_localObj = std::nan("");
    EXPECT_EQ(e().localSolve(nullptr, lo.data, up.data, 0), -9);
    g_localStatus = 6;
    EXPECT_EQ(e().localSolve(nullptr, lo.data, up.data, 0), 6);
    // An integer variable that is not integral.
    mip.incumbentCount_ = 0;
    mip.varCode_[1] = 10;
    e().intVarListBuilt_ = 0;
    g_localStatus = 0;
    g_localObj = -0.75;
    g_localPoint[0] = 1.5, g_localPoint[1] = 0.5;
    EXPECT_EQ(e().localSolve(nullptr, lo.data, up.data, 0), 1);
    EXPECT_EQ(global_stat(gsCutsolLSI), 1);
    int n = 0;
    double t = 0;
    localSolveTime(prm.lsMeth_, n, t);
    EXPECT_EQ(n, 5);
}

TEST_F(NodeLoopTest, ProblemBoundsAndTestPoint) {
    const int z = e().newVariableNode(3, 0, 4);  // upper only
    e().nVar_ = 3;
    e().varNode_.push(z);
    e().varScale_.push(2.0);
    e().varShift_.push(1.0);
    e().boundsToLP(e().boundClass_.data, e().lower_.data, e().upper_.data);
    SxVec<int> codes;
    SxVec<double> lo, up;
    e().problemBounds(nullptr, codes, lo, up);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(up[0], 2.0);
    EXPECT_EQ(lo[2], -1e9);  // no lower bound: -bigM
    EXPECT_EQ(up[2], 9.0);   // 2 * 4 + 1
    EXPECT_EQ(e().boundSet_, 0);
    BranchAndBoundNode* node = record();
    node->status = 3;
    e().saveRelaxation(node);
    node->boxUpper[colOf(x)] = 1.5;
    mip.testPoint_.count = 0;
    EXPECT_EQ(e().nodeHoldsTestPoint(node), 1);  // no test point
    mip.testPoint_.fill(3, 0.0);
    mip.testPoint_[0] = 1.5;  // on the bound: inside
    EXPECT_EQ(e().nodeHoldsTestPoint(node), 1);
    mip.testPoint_[0] = 1.6;
    EXPECT_EQ(e().nodeHoldsTestPoint(node), 0);
    node->status = -1;
    mip.testPoint_[0] = 1.0;
    EXPECT_EQ(e().nodeHoldsTestPoint(node), 0);
}

// The tree search driving this engine finds the same optimum and leaves no
// open node.
TEST_F(NodeLoopTest, TreeSearchOverTheEngineReachesTheOptimum) {
    mip.treeEngine_ = std::make_unique<GlobalTreeEngine>(std::move(eng));
    mip.nodeLimit_ = 5000;
    const int code = mip.treeSearch();
    EXPECT_EQ(mip.status_, 0);
    EXPECT_TRUE(code == 0 || code == 33) << code;
    ASSERT_GT(mip.incumbentCount_, 0);
    EXPECT_NEAR(mip.incumbentObj_, -1.0, 1e-6);
    ASSERT_EQ(mip.incumbentPoint_.count, 2);
    EXPECT_NEAR(mip.incumbentPoint_[0] * mip.incumbentPoint_[1], 1.0, 1e-6);
    EXPECT_EQ(mip.open_.count + mip.unbounded_.count, 0);
    mip.treeEngine_.reset();
}
