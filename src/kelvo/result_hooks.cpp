/*
 * Holds the one set of hooks and answers through a bound function when there is one, otherwise
 * through the runtime's own service or, for elastic mode, with false.
 */
#include "kelvo/result_hooks.h"

#include <iostream>

#include "runtime/dfo_mode.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {
ResultHooks g_hooks;
bool g_run_failed = false;
}  // namespace

ResultHooks& result_hooks() { return g_hooks; }

void result_put_message(FILE* f, const char* text) {
    if (!text) return;
    if (g_hooks.put_message) {
        g_hooks.put_message(f, text);
        return;
    }
    put_message(f ? f : stdout, text);
}

bool result_front_end_mode() {
    return g_hooks.front_end_mode ? g_hooks.front_end_mode() : front_end_mode() != 0;
}
bool result_elastic_mode() { return g_hooks.elastic_mode && g_hooks.elastic_mode(); }
bool result_dfo_mode() {
    return g_hooks.dfo_mode_enabled ? g_hooks.dfo_mode_enabled() : dfo_mode_enabled() != 0;
}

void result_mark_run_failed() {
    // Set whether or not a hook is bound, so result_run_failed answers the same either way.
    // Clearing it later resets this flag alone, not the exit status.
    g_run_failed = true;
    if (g_hooks.mark_run_failed)
        g_hooks.mark_run_failed();
    else
        set_error_status();
}
bool result_run_failed() { return g_run_failed; }
void result_clear_run_failed() { g_run_failed = false; }
