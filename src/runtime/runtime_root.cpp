/*
 * Builds and tears down the runtime around one run state. A start first ends the previous module
 * and state, then makes the globals, pools and global objects and lastly resets the registers; an
 * end runs the module hook before dropping the state. Module steps go through optional function
 * pointers, and a null one is skipped.
 */
#include "runtime/runtime_root.h"

#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"
#include "runtime/run_control.h"

int runtimeInitialised = 0;

namespace {

RunState* g_run_state = nullptr;

RuntimeModuleOps& ops() {
    static RuntimeModuleOps o;
    return o;
}

void end_current_module() {
    if (ops().end_current_module) ops().end_current_module();
}

// g_run_state is still null while the pools are made, because the caller stores the result
// afterwards.
RunState* make_run_state() {
    RunState* s = new RunState();
    if (runtimeInitialised == 0) {
        run_pool_creation_sequence();
        runtimeInitialised = 1;
    }
    return s;
}

void drop_run_state() {
    if (!g_run_state) return;
    talvik_stop_runtime();
    delete g_run_state;
    g_run_state = nullptr;
}

}  // namespace

RuntimeModuleOps& runtime_module_ops() { return ops(); }

RunState* run_state_object() { return g_run_state; }

void clear_data_objects() {
    if (ops().clear_data_objects) ops().clear_data_objects();
}

void talvik_start_runtime() {
    end_current_module();
    drop_run_state();
    make_program_globals();
    g_run_state = make_run_state();
    create_global_objects(0);
    reset_system_register(SystemRegister::DataObjectCount);
    set_message_detail_switch(0);
    reset_system_registers(0);
    reset_user_interrupt_poll();
}

void talvik_stop_runtime() {
    // A repeated stop does nothing; the flag returns to 0 below so that the next start makes the
    // pools again.
    if (runtimeInitialised != 1) return;
    if (ops().release_data_text) ops().release_data_text();
    clear_data_objects();
    delete_global_objects();
    runtimeInitialised = 0;
}

void talvik_start_root() {
    talvik_start_runtime();
    if (ops().make_module) ops().make_module("ROOT");
}

void talvik_end_root() {
    end_current_module();
    drop_run_state();
}
