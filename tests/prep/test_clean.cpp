// The cleaning phase with the switch off: the problem is saved and handed
// on unchanged, with an empty reduction store; only the model's fixed
// columns leave, their values in the rows' constants.
#include "prep/clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "prep/prep_driver.h"
#include "program/method_bindings.h"

namespace {

using namespace bridgetest;

std::vector<int32_t> g_ints;
std::vector<double> g_dbls;

// Snapshot of both areas up to the next free positions.
int snapshot(PrepAreas& a) {
    g_ints.assign(a.iw, a.iw + (prep_scalars.ist - 1));
    g_dbls.assign(a.dw, a.dw + (prep_scalars.idst - 1));
    return 0;
}
int ok_step(PrepAreas&) { return 0; }
PrepStep g_margin = nullptr;
int margin_then_snapshot(PrepAreas& a) {
    const int r = g_margin(a);
    snapshot(a);
    return r;
}

TEST_F(BridgeRun, CleaningOffSavesTheProblemAndFoldsOnlyTheFixedColumns) {
    run(System_bridge::Linear, [](System*) {
        const int saved[3] = {intary[2], intary[4], intary[5]};
        intary[2] = 0;
        intary[4] = 20;
        intary[5] = 20;
        MethodEntries e{};
        prep_set_method_entries(e);
        g_margin = prep_steps().phase[8];
        prep_steps().phase[8] = margin_then_snapshot;
        for (int p = 10; p <= 13; ++p) prep_steps().phase[p] = ok_step;
        set_output_level(2);
        testing::internal::CaptureStdout();
        e.prep_begin();
        MemBlock* b = createMemBlock(0, "kelvoPrepMB", 5000, 5000);
        int err = -1;
        e.prep(b, &err);
        const std::string out = testing::internal::GetCapturedStdout();
        set_output_level(0);
        intary[2] = saved[0];
        intary[4] = saved[1];
        intary[5] = saved[2];
        EXPECT_EQ(err, 0) << out;
        EXPECT_NE(out.find("clean: CLEANING PROCESS OMITTED.\n"), std::string::npos) << out;
        const PrepScalars& s = prep_scalars;
        EXPECT_EQ(s.nrln, 0);
        EXPECT_EQ(s.nerln, 0);
        // p, fixed in the model, still leaves the internal problem: its
        // value goes into the constants of the rows that hold it (3 p in the
        // objective, 10 p in the function of the last row, p = 2).
        ASSERT_EQ(s.nadd, 2);
        std::vector<double> constants;
        for (int32_t k = 0; k < s.nadd; ++k) {
            EXPECT_EQ(b->iw[s.addCol - 1 + k], 0);
            constants.push_back(b->dw[s.addVal - 1 + k]);
        }
        std::sort(constants.begin(), constants.end());
        EXPECT_EQ(constants, (std::vector<double>{6.0, 20.0}));
        // Everything laid out before the cleaning is as it was.
        EXPECT_EQ(std::vector<int32_t>(b->iw, b->iw + g_ints.size()), g_ints);
        EXPECT_EQ(std::vector<double>(b->dw, b->dw + g_dbls.size()), g_dbls);
        // The saved point is the initial point; function values and
        // multipliers start at 0; the working bounds are the bounds.
        for (int32_t j = 0; j < s.nvar; ++j) {
            EXPECT_EQ(b->dw[s.xorg - 1 + j], b->dw[s.xini - 1 + j]);
            EXPECT_EQ(b->dw[s.blw - 1 + j], b->dw[s.bl - 1 + j]);
            EXPECT_EQ(b->dw[s.buw - 1 + j], b->dw[s.bu - 1 + j]);
            EXPECT_EQ(b->iw[s.kvarw - 1 + j], b->iw[s.kvar - 1 + j]);
        }
        // The fixed flags are read by position in the variable order: only
        // p's is set.
        for (int32_t j = 0; j < s.nvar; ++j)
            EXPECT_EQ(b->iw[s.fixedFlags - 1 + b->iw[s.vorder - 1 + j] - 1], j == P ? 1 : 0) << j;
        for (int32_t i = 0; i < s.nfnc; ++i) {
            EXPECT_EQ(b->dw[s.forg - 1 + i], 0.0);
            EXPECT_EQ(b->dw[s.yorg - 1 + i], 0.0);
            EXPECT_EQ(b->dw[s.fnl - 1 + i], 0.0) << "linear functions carry no nonlinear part";
        }
        freeMemBlock(b);
        reset_prep_steps();
    });
}

}  // namespace
