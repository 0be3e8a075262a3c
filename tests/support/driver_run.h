// A started runtime whose models' solve statements reach the real solve
// driver; the driver's own seams start empty, for the test to fill.
#pragma once
#include "model/solve_driver.h"
#include "model/system_interface.h"
#include "runtime/run_info.h"
#include "support/runtime_run.h"

class DriverRun : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        reset_system_interface_state();
        saved_ = solve_seams();
        bind_solve_driver();
        reset_solve_driver_seams();
    }
    void TearDown() override {
        reset_solve_driver_seams();
        solve_seams() = saved_;
        reset_system_interface_state();
        set_source_position(-1, "");
        RuntimeRun::TearDown();
    }
    SolveSeams saved_;
};
