// The derivative-free additions: the mode switch and its counts, the stop
// without an objective, and the slacks of the constraints by kind.
#include "prep/dfo_glue.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "model/bound.h"
#include "runtime/death_text.h"
#include "runtime/dfo_mode.h"
#include "support/runtime_run.h"

namespace {

using namespace bridgetest;

constexpr double kInf = 1e50;  // a missing bound

class DfoMode : public testing::Test {
protected:
    void SetUp() override {
        reset_dfo_glue();
        set_dfo_mode_flag(0);
    }
    void TearDown() override {
        unsetenv("__KELVO_DFO_MODE");
        set_dfo_mode_flag(0);
        reset_dfo_glue();
    }
};

TEST_F(DfoMode, OnlyTheValueOneSwitchesTheModeOn) {
    dfo_descriptor().p = 3;
    dfo_descriptor().slackCount = 2;
    struct Case {
        const char* value;
        int32_t slacks, functions;
    };
    const Case cases[] = {{"0", 0, 0}, {"", 0, 0}, {"10", 0, 0}, {"1", 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("__KELVO_DFO_MODE", c.value, 1);
        int32_t s = -1, f = -1;
        dfo_counts(&s, &f);
        EXPECT_EQ(s, c.slacks);
        EXPECT_EQ(f, c.functions);
    }
}

// Two derivative-free variables with linear coefficients 3 and -4, start
// 0.5 and 1.5, one quadratic term 7 x1 x2, and a trust region of centre 1
// and radius 0.5 for the first (the second's centre is negative: free).
void two_variable_descriptor(int eliminationMode) {
    DfoDescriptor& d = dfo_descriptor();
    d.eliminationMode = eliminationMode;
    d.p = 2, d.q = 1;
    d.linearCoef = 0, d.initialValues = 2, d.quadIndex1 = 4, d.quadIndex2 = 5, d.quadCoef = 6;
    d.centre = 7, d.radius = 9;
    d.data = {3.0, -4.0, 0.5, 1.5, 1.0, 2.0, 7.0, 1.0, -1.0, 0.5, 2.0};
}

// The appended functions, their linear and quadratic elements and the start
// point; outside the mode nothing changes.
TEST_F(DfoMode, TrustRegionRowsModelObjectiveAndTheirElements) {
    two_variable_descriptor(0);
    std::vector<int32_t> kfun{-1, 1, 9, 9, 9}, khess{0, 0, 9, 9, 9};
    std::vector<double> cl{-kInf, 0.0, 9, 9, 9}, cu{kInf, kInf, 9, 9, 9}, x{9.0, 9.0, 9.0};
    std::vector<char> names(5 * 8, '#');
    int32_t nfnc = 2, room = 5, ir = 0, ne = 3;
    std::vector<int32_t> rows(8, -1), cols(8, -1), q1(2, -1), q2(2, -1), qf(2, -1);
    std::vector<double> vals(8, -1.0), qv(2, -1.0);

    // Off: every entry leaves its arrays and counts alone.
    dfo_append_functions(&room, &nfnc, kfun.data(), cl.data(), cu.data(), names.data(), khess.data(), &ir);
    dflin(&room, &ne, rows.data(), cols.data(), vals.data(), &ir);
    dfo_initial_point(x.data());
    EXPECT_EQ(nfnc, 2);
    EXPECT_EQ(ne, 3);
    EXPECT_EQ(kfun[0], -1);
    EXPECT_EQ(x[0], 9.0);

    set_dfo_mode_flag(1);
    testing::internal::CaptureStdout();
    dfo_append_functions(&room, &nfnc, kfun.data(), cl.data(), cu.data(), names.data(), khess.data(), &ir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "F#0 is ignored.\nF#1 is ignored.\n");
    EXPECT_EQ(ir, 0);
    EXPECT_EQ(nfnc, 5);
    EXPECT_EQ(kfun, (std::vector<int32_t>{4, 4, 3, 4, -1}));
    EXPECT_EQ(khess, (std::vector<int32_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(std::string(names.data() + 16, 24), "TR1     TR2     MDLOBJ  ");
    EXPECT_EQ(cl[2], 0.5);
    EXPECT_EQ(cu[2], 1.5);
    EXPECT_EQ(cl[3], -kInf);
    EXPECT_EQ(cu[3], kInf);
    EXPECT_EQ(dfo_descriptor().modelFunctionCount, 2);

    // Each variable in its trust-region row (3, 4) and in the model
    // objective (5) with its linear coefficient, after the 3 elements there.
    const int32_t elements = 8;
    dflin(&elements, &ne, rows.data(), cols.data(), vals.data(), &ir);
    EXPECT_EQ(ir, 0);
    EXPECT_EQ(ne, 7);
    EXPECT_EQ(std::vector<int32_t>(rows.begin() + 3, rows.begin() + 7), (std::vector<int32_t>{3, 5, 4, 5}));
    EXPECT_EQ(std::vector<int32_t>(cols.begin() + 3, cols.begin() + 7), (std::vector<int32_t>{1, 1, 2, 2}));
    EXPECT_EQ(std::vector<double>(vals.begin() + 3, vals.begin() + 7), (std::vector<double>{1.0, 3.0, 1.0, -4.0}));
    EXPECT_EQ(rows[7], -1);

    int32_t nq = 0;
    const int32_t qroom = 2;
    dfqud_(&qroom, &nq, qf.data(), q1.data(), q2.data(), qv.data(), &ir);
    EXPECT_EQ(ir, 0);
    EXPECT_EQ(nq, 1);
    EXPECT_EQ(qf[0], 5);
    EXPECT_EQ(q1[0], 1);
    EXPECT_EQ(q2[0], 2);
    EXPECT_EQ(qv[0], 7.0);
    EXPECT_EQ(qf[1], -1);

    dfo_initial_point(x.data());
    EXPECT_EQ(x, (std::vector<double>{0.5, 1.5, 9.0}));

    // Too little room: the count grows and code 10, nothing written.
    ne = 3, nq = 0;
    const int32_t short_ = 6, none = 0;
    std::fill(rows.begin(), rows.end(), -1);
    dflin(&short_, &ne, rows.data(), cols.data(), vals.data(), &ir);
    EXPECT_EQ(ir, 10);
    EXPECT_EQ(ne, 7);
    for (int32_t r : rows) EXPECT_EQ(r, -1);
    ir = 0;
    dfqud_(&none, &nq, qf.data(), q1.data(), q2.data(), qv.data(), &ir);
    EXPECT_EQ(ir, 10);
    ir = 0;
    int32_t n2 = 2;
    const int32_t four = 4;
    dfo_append_functions(&four, &n2, kfun.data(), cl.data(), cu.data(), names.data(), khess.data(), &ir);
    EXPECT_EQ(ir, 10);
    EXPECT_EQ(n2, 5);
}

// With slacks for the constraints only the model's objective is set aside.
TEST_F(DfoMode, EliminationModeTwoKeepsTheConstraints) {
    two_variable_descriptor(2);
    set_dfo_mode_flag(1);
    std::vector<int32_t> kfun{1, -1, 9, 9, 9}, khess(5, 0);
    std::vector<double> cl(5, 0.0), cu(5, 0.0);
    std::vector<char> names(5 * 8, '#');
    int32_t nfnc = 2, room = 5, ir = 0;
    testing::internal::CaptureStdout();
    dfo_append_functions(&room, &nfnc, kfun.data(), cl.data(), cu.data(), names.data(), khess.data(), &ir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "F#1 is ignored.\n");
    EXPECT_EQ(kfun, (std::vector<int32_t>{1, 4, 3, 4, -1}));
}

class DfoObjective : public RuntimeRun {};

TEST_F(DfoObjective, NoObjectiveEndsTheRun) {
    EXPECT_FATAL_TEXT(dfo_setup_objective(), "<<DFO error>> no objective defined\n");
}

// An objective in the model but no derivative-free objective declared.
TEST_F(BridgeRun, AnObjectiveWithoutItsProgramEndsTheRun) {
    run(System_bridge::Linear, [](System*) {
        set_dfo_mode_flag(1);
        EXPECT_FATAL_TEXT(dfo_setup_objective(), "Impossible, no dfofunc defined\n");
        set_dfo_mode_flag(0);
    });
}

// Rows 0..3 of kinds lower only, upper only, equality and two-sided get
// their slacks in order; the free rows none.
TEST_F(BridgeRun, SlacksOfTheConstraintsByKind) {
    run(System_bridge::Linear, [](System* m) {
        const int kinds[] = {0, 1, 3, 2, 4, 4};  // the module's bound kinds of rows 0..5
        std::vector<int> saved;
        for (int f = 0; f < 6; ++f) {
            saved.push_back(m->getFuncBound(f)->kind);
            m->getFuncBound(f)->kind = kinds[f];
        }
        reset_dfo_glue();
        set_dfo_mode_flag(1);
        dfo_descriptor().eliminationMode = 2;
        dfo_descriptor().p = 2;
        const int32_t room = 20;
        std::vector<int32_t> kvar(room, -7);
        std::vector<double> bl(room, -7.0), bu(room, -7.0);
        std::vector<char> names(static_cast<size_t>(room) * 8, '#');
        int32_t nvar = kVars, ir = 0;
        dfo_append_variables(&room, &nvar, kvar.data(), names.data(), bl.data(), bu.data(), &ir);
        EXPECT_EQ(ir, 0);
        EXPECT_EQ(nvar, kVars + 6);
        std::vector<std::string> got;
        std::vector<double> coefs;
        for (const DfoSlack& s : dfo_slacks()) {
            got.push_back(std::string(s.name, 8));
            coefs.push_back(s.coef);
        }
        EXPECT_EQ(got, (std::vector<std::string>{"LL0     ", "UU1     ", "EU2     ", "EL2     ", "BU3     ",
                                                 "BL3     "}));
        EXPECT_EQ(coefs, (std::vector<double>{1, -1, -1, 1, -1, 1}));
        for (int32_t i = kVars; i < kVars + 6; ++i) {
            EXPECT_EQ(kvar[static_cast<size_t>(i)], 1);
            EXPECT_EQ(bl[static_cast<size_t>(i)], 0.0);
            EXPECT_EQ(bu[static_cast<size_t>(i)], 0.0);
            EXPECT_EQ(std::string(names.data() + 8 * i, 8), got[static_cast<size_t>(i - kVars)]);
        }
        EXPECT_EQ(kvar[kVars + 6], -7);
        int32_t s = 0, f = 0;
        dfo_counts(&s, &f);
        EXPECT_EQ(s, 6);
        EXPECT_EQ(f, 3);

        // Too little room: the count grows, code 10, nothing written.
        std::vector<int32_t> k2(room, -7);
        nvar = kVars;
        const int32_t small = kVars + 5;
        dfo_append_variables(&small, &nvar, k2.data(), names.data(), bl.data(), bu.data(), &ir);
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(nvar, kVars + 6);
        for (int32_t k : k2) EXPECT_EQ(k, -7);

        set_dfo_mode_flag(0);
        reset_dfo_glue();
        for (int f2 = 0; f2 < 6; ++f2) m->getFuncBound(f2)->kind = saved[static_cast<size_t>(f2)];
    });
}

}  // namespace
