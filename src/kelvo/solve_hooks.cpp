/*
 * Owns the hook table and fallback figures; reading and writing the run-control word test separate
 * hooks, so both must be bound together to reach one word.
 */
#include "kelvo/solve_hooks.h"

#include "runtime/run_control.h"

namespace {
SolveHooks g_hooks;
CoreFinalFigures g_core;
}  // namespace

SolveHooks& solve_hooks() { return g_hooks; }

int solve_run_control_word() {
    return g_hooks.run_control_word ? g_hooks.run_control_word() : run_control_word();
}

void set_solve_run_control_word(int word) {
    if (g_hooks.set_run_control_word)
        g_hooks.set_run_control_word(word);
    else
        set_run_control_word(word);
}

CoreFinalFigures& fallback_core_figures() { return g_core; }
