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
