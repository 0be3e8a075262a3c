// Reset steps that the fatal exit runs before it reports and ends the run.
// Folders that keep process-wide evaluation state (open evaluation-row
// threads, cached set-evaluation rows) register theirs once.
#pragma once

using FatalResetHook = void (*)();

// Adds a hook; a hook already registered is not added twice. Hooks run in
// the order of registration.
void register_fatal_reset_hook(FatalResetHook hook);
void run_fatal_reset_hooks();
