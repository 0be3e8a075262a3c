// The branch-and-bound object: set-up, status word, checks, result codes
// and teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bb/engine_counters.h"
#include "bb/global_stats.h"
#include "simplex/mip_dat.h"
#include "front/geterr.h"
#include "kelvo/mem_block.h"
#include "kelvo/solve_progress.h"
#include "runtime/run_control.h"
#include "simplex/sx_param.h"

namespace {

double g_now = 0.0;
double test_clock() { return g_now; }

struct BbFixture : ::testing::Test {
    void SetUp() override {
        reset_mipdat_serial_for_test();
        int zero = 0;
        set_problem_kind_flag(&zero);
        set_bb_clock(&test_clock);
        g_now = 0.0;
        reset_stop_request_poll();
        set_run_control_word(0);
    }
    void TearDown() override {
        set_bb_clock(nullptr);
        int zero = 0;
        set_problem_kind_flag(&zero);
        set_run_control_word(0);
        reset_stop_request_poll();
    }
    IpParam prm;
};

// The message geterr gives for a calculation code (trailing blanks cut).
std::string message_of(int code) {
    char msg[kGeterrMessageLength];
    std::memset(msg, 0, sizeof msg);
    int phase = 1, status = 0, number = 0;
    geterr(&phase, &code, msg, &status, &number, kGeterrMessageLength);
    std::string s(msg, kGeterrMessageLength);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

TEST_F(BbFixture, SerialAndSimplexSettings) {
    MipDat a, b;
    EXPECT_EQ(a.serial_, 0);
    EXPECT_EQ(b.serial_, 1);
    SxParam sp;
    sp.tolx = 3e-7;
    a.attachSimplexSettings(&sp);
    EXPECT_EQ(a.intTol_, 3e-7);
    EXPECT_EQ(a.status_, 5);
    EXPECT_EQ(a.cutoff_, 1e50);
    EXPECT_EQ(a.nodeLimit_, -1);
}

TEST_F(BbFixture, TimeLimitArming) {
    MipDat m;
    m.param_ = &prm;
    m.mipmain(0, 7, -1, 0, 0.0, 1e50, 1);
    EXPECT_EQ(m.timeLimitOn_, 1);
    EXPECT_EQ(m.checkTime(), 0);  // not strictly beyond 0 yet
    g_now = 1e-3;
    EXPECT_EQ(m.checkTime(), 1);
    EXPECT_EQ(m.status_, 1);

    MipDat n;
    n.param_ = &prm;
    n.mipmain(0, 7, -1, -1, 0.0, 1e50, 1);
    EXPECT_EQ(n.timeLimitOn_, 0);
    g_now = 1e9;
    EXPECT_EQ(n.checkTime(), 0);
    EXPECT_EQ(n.checkLimits(), 0);
    EXPECT_EQ(n.status_, 5);
}

TEST_F(BbFixture, CutoffFlag) {
    const struct {
        double cutoff;
        int flag;
    } cases[] = {{1e48, 1}, {-1e48, 1}, {0.0, 1}, {1e50, 0}, {-1e50, 0}, {1.0000001e48, 0}};
    for (const auto& c : cases) {
        MipDat m;
        m.param_ = &prm;
        m.mipmain(0, 7, -1, 10, 0.5, c.cutoff, 0);
        EXPECT_EQ(m.cutoffOn_, c.flag) << c.cutoff;
        EXPECT_EQ(m.cutoff_, c.cutoff);
        EXPECT_EQ(m.cutoffMargin_, 0.5);
        EXPECT_EQ(prm.qimp_, 0);
    }
}

TEST_F(BbFixture, MipmainTraceAndEngineSwitch) {
    MipDat m;
    m.param_ = &prm;
    testing::internal::CaptureStdout();
    m.mipmain(2, 7, 100, 60, 0.0, 1e50, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nmipmain: P = 7\nmipmain: branchStrategy = 5\nmipmain: quickImprovement = 1\n"
              "mipmain: maxTime = 60\n");
    EXPECT_EQ(prm.nsort_, 7);
    EXPECT_EQ(m.nodeLimit_, 100);
    EXPECT_EQ(m.printLevel_, 2);

    testing::internal::CaptureStdout();
    m.mipmain(1, 7, 100, 60, 0.0, 1e50, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    int one = 1;
    set_problem_kind_flag(&one);
    EXPECT_EQ(bb_engine_flag(), 1);
    for (int P : {7, 0, -3}) {
        m.mipmain(0, P, 100, 60, 0.0, 1e50, 1);
        EXPECT_EQ(prm.nsort_, -1);
    }
}

TEST_F(BbFixture, NodeAndIncumbentLimits) {
    MipDat m;
    m.param_ = &prm;
    m.mipmain(0, 7, 5, -1, 0.0, 1e50, 1);
    m.nodeCounter_ = 4;
    EXPECT_EQ(m.checkLimits(), 0);
    m.nodeCounter_ = 5;
    EXPECT_EQ(m.checkLimits(), 1);
    EXPECT_EQ(m.status_, 2);
    EXPECT_EQ(m.resultCode(), 23);
    EXPECT_EQ(message_of(23), "<<KELVO 19>> B & B node limit reached (no feas.sol.).");
    m.incumbentCount_ = 1;
    EXPECT_EQ(m.resultCode(), 21);

    MipDat k;
    k.param_ = &prm;
    prm.nincMax_ = 0;
    k.incumbentCount_ = 10;
    EXPECT_EQ(k.checkIncumbentLimit(), 0);
    prm.nincMax_ = 3;
    k.incumbentCount_ = 2;
    EXPECT_EQ(k.checkIncumbentLimit(), 0);
    k.incumbentCount_ = 3;
    EXPECT_EQ(k.checkIncumbentLimit(), 1);
    EXPECT_EQ(k.status_, 3);
    EXPECT_EQ(k.resultCode(), 30);
    EXPECT_EQ(message_of(30), "<<KELVO 37>> B&B terminated with given # of feas.sol.");
}

TEST_F(BbFixture, StopRequestCodes) {
    for (int found : {1, 0}) {
        MipDat m;
        m.param_ = &prm;
        set_run_control_word(2);
        reset_stop_request_poll();
        EXPECT_EQ(m.checkLimits(), 1);
        EXPECT_EQ(m.status_, 4);
        m.incumbentCount_ = found;
        const int code = m.resultCode();
        EXPECT_EQ(code, found ? 28 : 29);
        EXPECT_EQ(message_of(code), found
                                        ? "<<KELVO 31>> B&B terminated by user (with feas.sol.)."
                                        : "<<KELVO 32>> B&B terminated by user (no feas.sol.).");
    }
}

TEST_F(BbFixture, ResultCodesByStatusAndRecords) {
    struct Case {
        int status, incumbents, locals;
        double unresolved;  // value of the unresolved-bound record
        int unresolvedId;
        int undividedId;
        int code;
    } cases[] = {
        {0, 1, 0, -1e50, -1, -1, 0},
        {0, 0, 0, -1e50, -1, -1, 20},
        {0, 0, 2, -1e50, -1, -1, 0},     // local points count as found
        {0, 1, 0, 5.0, 3, -1, 33},       // unresolved below the cut-off 10
        {0, 0, 0, 5.0, 0, -1, 24},
        {0, 1, 0, 10.0, 3, -1, 0},       // at the cut-off: forgotten
        {0, 1, 0, -1e50, -1, 4, 33},     // undivided record (value -1e50 < cut-off)
        {1, 1, 0, -1e50, -1, -1, 26},
        {1, 0, 0, -1e50, -1, -1, 27},
        {5, 0, 0, -1e50, -1, -1, 0},
        {7, 0, 0, -1e50, -1, -1, 25},
    };
    for (const Case& c : cases) {
        MipDat m;
        m.param_ = &prm;
        m.cutoff_ = 10.0;
        m.cutoffOn_ = 1;
        m.status_ = c.status;
        m.incumbentCount_ = c.incumbents;
        m.localCount_ = c.locals;
        m.unresolvedBound_ = c.unresolved;
        m.unresolvedId_ = c.unresolvedId;
        m.undividedId_ = c.undividedId;
        EXPECT_EQ(m.resultCode(), c.code) << c.status << " " << c.unresolvedId;
    }
    EXPECT_EQ(message_of(20), "<<KELVO 16>> Infeasible MIP.");
    EXPECT_EQ(message_of(33), "<<KELVO 55>> Feas.sol found (numerical error in B&B).");
    EXPECT_EQ(message_of(25), "<<KELVO 7>> internal error. [mipmain]");
    EXPECT_EQ(message_of(26), "<<KELVO 21>> B & B itr. timeout (with feas.sol.).");
}

// Ends of the global optimiser: a search the radius decided (a node closed
// on one of its stand-in bounds, or closed only with it) or a node
// relaxation left unbounded proves nothing; clips that decided nothing do
// not count; and an incumbent at half the radius (where division points
// beyond it move) reads as unbounded only where a ray from it shows the
// model unbounded: with no model here none is shown.
TEST_F(BbFixture, GlobalEndsThatRestOnTheRadiusOrAnUnboundedRelaxation) {
    struct Case {
        int engine;       // 1: the global optimiser
        int decided;      // the radius decided a node
        int unbounded;    // an open record of an unbounded relaxation
        int incumbents;
        double x2;        // the incumbent's second variable
        double radius;
        int code;
    } cases[] = {
        {1, 0, 0, 1, 3.0, 1e9, 0},
        {1, 0, 0, 0, 0.0, 1e9, 20},
        {1, 1, 0, 1, 3.0, 1e9, 126},
        {1, 1, 0, 0, 0.0, 1e9, 126},      // never "infeasible"
        {1, 1, 0, 1, -5e8, 1e9, 126},
        {1, 1, 0, 1, 4e8, 1e9, 126},      // inside half the radius
        {1, 1, 0, 1, 5e5, 1e6, 126},      // a smaller radius from the settings
        {1, 0, 1, 1, 3.0, 1e9, 127},
        {1, 0, 1, 0, 0.0, 1e9, 127},
        {1, 0, 1, 1, 5e8, 1e9, 127},
        {1, 1, 1, 1, 3.0, 1e9, 127},
        {0, 1, 0, 1, -5e8, 1e9, 0},       // the radius is the global optimiser's
    };
    for (const Case& c : cases) {
        reset_global_stats_for_test();
        int flag = c.engine;
        set_problem_kind_flag(&flag);
        // Clips that decided nothing leave the result alone.
        engine_counter_add(kCountBoundLimit, 3);
        IpParam p;
        p.blTolx_ = c.radius;
        MipDat m;
        m.param_ = &p;
        m.status_ = 0;
        m.incumbentCount_ = c.incumbents;
        m.radiusMattered_ = c.decided;
        const double x[3] = {1.0, c.x2, -2.0};
        if (c.incumbents) m.incumbentPoint_.assignArray(3, x);
        if (c.unbounded) {
            m.unresolvedId_ = 2;
            m.unresolvedBound_ = -1e50;
            m.unboundedRelaxation_ = 1;
        }
        EXPECT_EQ(m.resultCode(), c.code) << c.engine << " " << c.decided << " " << c.unbounded << " "
                                          << c.incumbents << " " << c.x2;
        if (c.code == 126) {
            EXPECT_EQ(message_of(126), c.radius == 1e9
                                           ? "<<KELVO 126>> search radius 1e+09 reached (result not proved)."
                                           : "<<KELVO 126>> search radius 1e+06 reached (result not proved).");
        }
    }
    reset_global_stats_for_test();
    EXPECT_EQ(message_of(127), "<<KELVO 127>> relaxation unbounded (no bound found).");
    EXPECT_EQ(message_of(31), "<<KELVO 13>> unbounded.");
}

// Stand-in bounds: a side at or beyond the radius (also one moved a little
// past it by propagation) is one; a point leans on it when it lies on it.
TEST(RadiusSides, StandInSidesAndPointsOnThem) {
    const double t = 1e9;
    struct Case {
        int code;
        double lower, upper, x;
        bool present, active;
    } cases[] = {
        {1, 0.0, 1e9, 3.0, true, false},            // clipped side, point inside
        {1, 0.0, 1e9, 1e9, true, true},             // point on the clipped side
        {1, -1e9 - 5.0, 10.0, -1e9 - 5.0, true, true},  // moved past it
        {1, 0.0, 6e8, 6e8, false, false},           // the model's own bound
        {1, 0.0, 1e9 * (1 - 1e-6), 1e9 * (1 - 1e-6), false, false},
        {2, 0.0, 1e9, 1e9, false, false},           // upper slot not present
        {3, -1e9, 5.0, -1e9, false, false},         // lower slot not present
        {10, -1e9, 1e9, 0.0, true, false},          // integer box
        {4, -1e9, 1e9, 1e9, false, false},          // free: no side at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.x);
        EXPECT_EQ(radius_side_present(t, 1, &c.code, &c.lower, &c.upper), c.present);
        EXPECT_EQ(radius_side_active(t, 1, &c.code, &c.lower, &c.upper, 1, &c.x), c.active);
    }
    // Only columns that have a value count.
    const int codes[2] = {1, 1};
    const double lo[2] = {0.0, 0.0}, up[2] = {5.0, 1e9}, x[2] = {1.0, 1e9};
    EXPECT_TRUE(radius_side_active(t, 2, codes, lo, up, 2, x));
    EXPECT_FALSE(radius_side_active(t, 2, codes, lo, up, 1, x));
}

TEST_F(BbFixture, Helpers) {
    EXPECT_TRUE(lp_failed(-9));
    EXPECT_TRUE(lp_failed(-70));
    EXPECT_FALSE(lp_failed(-1));
    // repFreqN 10: one of 21, 20 is a multiple; 23, 22 are not.
    EXPECT_TRUE(report_due(10, 21, 2));
    EXPECT_FALSE(report_due(10, 23, 2));
    EXPECT_TRUE(report_due(10, 30, 1));
    EXPECT_FALSE(report_due(0, 30, 1));
    EXPECT_FALSE(report_due(10, 30, 0));
    EXPECT_TRUE(report_due(3, 7, 50));

    const int codes[4] = {1, 8, 10, 13};
    const double x[4] = {0.5, 1.0 + 1e-12, 2.5, 3.5};
    EXPECT_EQ(first_fractional_column(4, codes, x, 1e-8), 2);
    EXPECT_EQ(first_fractional_column(2, codes, x, 1e-8), -1);

    int perm[6] = {3, 0, 1, 2, 5, 4};
    int a[6] = {10, 11, 12, 13, 14, 15};
    apply_permutation_cycles(6, perm, a);
    const int want[6] = {13, 10, 11, 12, 15, 14};
    const int permBack[6] = {3, 0, 1, 2, 5, 4};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(a[k], want[k]);
        EXPECT_EQ(perm[k], permBack[k]);
    }
}

// Release frees every node once, whoever holds it; the sanitizer build
// catches a double free or a leak.
TEST_F(BbFixture, ReleaseAfterAnySequence) {
    for (int variant = 0; variant < 4; ++variant) {
        MipDat m;
        m.param_ = &prm;
        m.root_ = new BranchAndBoundNode(&m);
        BranchAndBoundNode* a = BranchAndBoundNode::initChild(m.root_);
        BranchAndBoundNode* b = BranchAndBoundNode::initChild(m.root_);
        BranchAndBoundNode* c = BranchAndBoundNode::initChild(a);
        a->preferredSibling = b;
        b->backLink = a;
        m.open_.push(a);
        m.unbounded_.push(b);
        m.children_.push(c);
        m.keptPairs_.push(BranchAndBoundNode::initChild(c));
        EXPECT_EQ(m.maxDepth_, 3);
        if (variant == 0) m.incumbentNode_ = m.root_;
        if (variant == 1) m.incumbentNode_ = c;  // also in a child slot
        if (variant == 2) {
            m.incumbentNode_ = BranchAndBoundNode::initChild(c);
            m.current_ = a;  // also in the open list
        }
        c->boundChanges = new NodeBoundChanges();
        c->boundChanges->columns.fill(3, 7);
        c->fractional.fill(4, 1);
        m.release();
        EXPECT_EQ(m.root_, nullptr);
        EXPECT_EQ(m.incumbentNode_, nullptr);
        EXPECT_EQ(m.open_.count, 0);
        EXPECT_EQ(m.bestOpenPos_, -1);
        m.release();  // a second release finds nothing to free
    }
}

TEST_F(BbFixture, StatusWordHelpers) {
    MipDat mip;
    mip.timeLimit_ = -1.0;  // passed, but not armed
    EXPECT_EQ(mip.checkTime(), 0);
    mip.timeLimitOn_ = 1;
    EXPECT_EQ(mip.checkTime(), 1);
    mip.timeLimit_ = 1e9;
    EXPECT_EQ(mip.checkTime(), 1);  // the status word already ended the search
    EXPECT_EQ(mip.resetStatus(), 0);
    EXPECT_EQ(mip.checkTime(), 0);
    EXPECT_EQ(mip.setStatus(2), 1);
    EXPECT_EQ(mip.checkStop(), 1);
    EXPECT_EQ(mip.checkIncumbentLimit(), 1);
}

}  // namespace
