// The branch-and-bound settings store behind the progress line's hooks, and
// the iisDetect switch.
#include <gtest/gtest.h>

#include "kelvo/bb_settings.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"

namespace {

class BbSettings : public testing::Test {
protected:
    // Initialised when the fixture is constructed, before SetUp replaces the hooks, so it holds
    // the state to restore.
    SolveHooks savedSolveHooks_ = solve_hooks();
    void SetUp() override {
        solve_hooks() = SolveHooks();
        // Fixed figures make the memory check independent of the real process. Shifting by 20
        // turns megabytes into bytes.
        solve_hooks().memory_report = [](int64_t* v, int64_t* w, int64_t* p) {
            *v = *w = int64_t(100) << 20;
            *p = int64_t(4000) << 20;
            return int64_t(200) << 20;
        };
        reset_progress();
        set_solve_run_control_word(0);
    }
    void TearDown() override {
        // Runs while the default hooks are still installed, so it is this store that goes back to
        // its defaults.
        reset_progress();
        set_solve_run_control_word(0);
        solve_hooks() = savedSolveHooks_;
        // reset_progress leaves this switch alone, so a test that turns it off would otherwise
        // affect later ones.
        const int on = 1;
        set_iis_detect(&on);
    }
    int end_reason() {
        int r = 0;
        get_bb_end_reason(&r);
        return r;
    }
};

TEST_F(BbSettings, TheProgressLineReadsTheStore) {
    const SolveHooks fresh;
    EXPECT_EQ(fresh.bb_gap_tolerance, &bb_settings_gap_tolerance);
    EXPECT_EQ(fresh.reset_bb_settings, &reset_bb_settings_store);

    set_gap_tolerance(0.5);
    bb_progress(1, 0, 10.0, 9.75, 1, 1);  // gap 0.25 < 0.5
    // Reaching the gap shows up twice: control word 2 asks the run to stop, and end reason 2
    // records why.
    EXPECT_EQ(solve_run_control_word(), 2);
    EXPECT_EQ(end_reason(), 2);

    // The start of a run puts the store back: the same gap no longer stops.
    reset_progress();
    EXPECT_EQ(bb_settings_gap_tolerance(), -1.0);
    bb_progress(1, 0, 10.0, 9.75, 1, 1);
    EXPECT_EQ(solve_run_control_word(), 0);
    EXPECT_EQ(end_reason(), -1);

    // The gap tolerance is back at -1, which disables it, so end reason 1 can come only from 200
    // MB exceeding the limit of 100.
    set_memory_limit(100);  // the process uses 200 MB
    bb_progress(1, 0, 10.0, 9.75, 1, 1);
    EXPECT_EQ(end_reason(), 1);
    reset_progress();
    EXPECT_EQ(bb_settings_memory_limit_mb(), -1);
}

TEST_F(BbSettings, PrintSwitchAndIisDetect) {
    // The setting is read back as a plain switch: any nonzero value tried here, such as 4, gives
    // 1.
    set_bb_print(4);
    EXPECT_EQ(bb_settings_print_switch(), 1);
    set_bb_print(0);
    EXPECT_EQ(bb_settings_print_switch(), 0);
    set_bb_print(1);
    testing::internal::CaptureStdout();
    bb_progress(1, 3, 10.0, 9.0, 2, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("up:"), std::string::npos);

    // Starts at a value the getter never reports here, so a getter that wrote nothing would be
    // noticed.
    int iis = -1;
    get_iis_detect(&iis);
    EXPECT_EQ(iis, 1);  // on at program start
    const int off = 0;
    set_iis_detect(&off);
    get_iis_detect(&iis);
    EXPECT_EQ(iis, 0);
    reset_progress();
    get_iis_detect(&iis);
    EXPECT_EQ(iis, 0);
}

}  // namespace
