/*
 * Keeps tables of callbacks indexed by enum value, so that the order of creation comes from the
 * tables and not from the order of binding. Program globals are made by make_program_globals and
 * undone in reverse by one atexit handler. Start-up objects pass through create_global_objects and
 * delete_global_objects, and a live flag on each place stops either step from running twice in a
 * row. Places left unbound are skipped.
 */
#include "runtime/global_objects.h"

#include <cstdlib>

#include "runtime/profiler.h"
#include "runtime/progress.h"
#include "runtime/tracked_heap.h"

namespace {

// ---- program globals ----
struct ProgramGlobalPlace {
    void (*make)();
    void (*exitAction)();
    bool made;
};
ProgramGlobalPlace g_program[kProgramGlobalCount] = {};
bool g_program_globals_started = false;
bool g_exit_registered = false;

void run_exit_actions() {
    for (int i = kProgramGlobalCount - 1; i >= 0; --i) {
        ProgramGlobalPlace& p = g_program[i];
        if (!p.made) continue;
        // Cleared before the action runs, so no action can run twice.
        p.made = false;
        if (p.exitAction) p.exitAction();
    }
}

void make_program_global(ProgramGlobalPlace& p) {
    if (!p.make) return;
    p.make();
    p.made = true;
    // make() runs again on every start-up, but the one handler covers all places and is registered
    // once.
    if (!g_exit_registered) {
        g_exit_registered = true;
        std::atexit(run_exit_actions);
    }
}

// ---- global objects of one start-up ----
struct GlobalObjectPlace {
    void (*create)();
    void (*destroy)();
    bool live;
};
// The runtime's own objects are bound here; later folders bind the rest.
GlobalObjectPlace g_objects[kGlobalObjectCount] = {
    {nullptr, nullptr, false},
    {nullptr, nullptr, false},
    {create_progress_indicator, delete_progress_indicator, false},
    {create_profiler, delete_profiler, false},
    {nullptr, nullptr, false},
};

void create_object(GlobalObjectPlace& p) {
    if (p.live || !p.create) return;
    p.create();
    // Set only after create() returns, so a place counts as live once its objects are complete.
    p.live = true;
}

void destroy_object(GlobalObject which) {
    GlobalObjectPlace& p = g_objects[static_cast<int>(which)];
    if (!p.live) return;
    // Cleared first, so global_object_exists already answers 0 while destroy() runs.
    p.live = false;
    if (p.destroy) p.destroy();
}

// Unbound places do not count as lacking; otherwise the early return in create_global_objects
// could not be taken while one is unbound.
bool all_objects_live() {
    for (const GlobalObjectPlace& p : g_objects)
        if (p.create && !p.live) return false;
    return true;
}

constexpr int kMaxHolderClears = 32;
void (*g_holder_clears[kMaxHolderClears])() = {};
int g_holder_clear_count = 0;

// ---- registers ----
void (*g_register_resets[kSystemRegisterCount])() = {};

void create_global_objects_hook(int force) { create_global_objects(force); }
void reset_system_registers_hook(int force) { reset_system_registers(force); }

}  // namespace

// The tracked heap's forced sequence reaches these two through its hooks.
TALVIK_BIND_STARTUP_HOOK(StartupHook::CreateGlobalObjects, create_global_objects_hook)
TALVIK_BIND_STARTUP_HOOK(StartupHook::ResetSystemRegisters, reset_system_registers_hook)

void talvik_bind_program_global(ProgramGlobal which, void (*make)(), void (*exitAction)()) {
    ProgramGlobalPlace& p = g_program[static_cast<int>(which)];
    p.make = make;
    p.exitAction = exitAction;
    // Covers a binding that comes after make_program_globals; binding a made place again only
    // replaces its callbacks.
    if (g_program_globals_started && !p.made) make_program_global(p);
}

void make_program_globals() {
    g_program_globals_started = true;
    for (ProgramGlobalPlace& p : g_program) make_program_global(p);
}

void talvik_bind_global_object(GlobalObject which, void (*create)(), void (*destroy)()) {
    GlobalObjectPlace& p = g_objects[static_cast<int>(which)];
    p.create = create;
    p.destroy = destroy;
}

int global_object_exists(GlobalObject which) { return g_objects[static_cast<int>(which)].live ? 1 : 0; }

void create_global_objects(int force) {
    // Objects that the tracked heap's forced sequence made are kept; one that
    // an earlier teardown deleted is made again.
    if (force != 1 && hat_map_exists() && all_objects_live()) return;
    // Even with force 1 a live object is kept, because create_object skips it; force only bypasses
    // the early return above.
    for (GlobalObjectPlace& p : g_objects) create_object(p);
}

void delete_global_objects() {
    // Holders let go of their pooled objects while the pools still exist, which is why the pool
    // deletion comes last.
    for (int i = 0; i < g_holder_clear_count; ++i) g_holder_clears[i]();
    destroy_object(GlobalObject::RowIndexValue);
    destroy_object(GlobalObject::ProgressIndicator);
    destroy_object(GlobalObject::Profiler);
    destroy_object(GlobalObject::ElementaryFunctions);
    destroy_object(GlobalObject::ConditionOperators);
    run_pool_deletion_sequence();
}

void talvik_bind_pooled_holder_clear(void (*clear)()) {
    if (!clear) return;
    for (int i = 0; i < g_holder_clear_count; ++i)
        if (g_holder_clears[i] == clear) return;
    // Duplicates were sorted out above, so binding a known step again is harmless even with all 32
    // slots taken.
    if (g_holder_clear_count == kMaxHolderClears) std::abort();  // a fixed program-wide set
    g_holder_clears[g_holder_clear_count++] = clear;
}

void talvik_bind_system_register(SystemRegister which, void (*reset)()) {
    g_register_resets[static_cast<int>(which)] = reset;
}

void reset_system_register(SystemRegister which) {
    if (void (*reset)() = g_register_resets[static_cast<int>(which)]) reset();
}

void reset_system_registers(int force) {
    // With force other than 1, the registers keep their values once the address map exists.
    if (force != 1 && hat_map_exists()) return;
    for (int i = 0; i < kSystemRegisterCount; ++i) reset_system_register(static_cast<SystemRegister>(i));
}
