// Start-up and teardown of the runtime state around one run of the model.
#pragma once

// talvik_start_runtime, then a new module named "ROOT" becomes the current
// module. Called once by main before the command line is read.
void talvik_start_root();
// The end of a run: the current module is destroyed, then the runtime state
// is torn down when it exists.
void talvik_end_root();

// Brings the runtime to the start state: ends the current module and an
// earlier run state first, then makes the run state (with the pools the
// first time), the global objects and empty registers.
void talvik_start_runtime();
// Tears the runtime down when it is initialised: the data text and the data
// objects, the global objects, the pools.
void talvik_stop_runtime();

// 1 from the first pool-creation sequence until talvik_stop_runtime.
extern int runtimeInitialised;

// The run-state object: exists between start-up and the end of the run.
struct RunState {
    int word = 1;
};
RunState* run_state_object();

// Where the runtime meets the module and the data objects, which later
// folders provide; each binds its functions from its own .cpp file.
struct RuntimeModuleOps {
    // Makes a new module with the name; it becomes the current module.
    void (*make_module)(const char* name) = nullptr;
    // When there is a current module: destroys it and sets the current
    // module to null.
    void (*end_current_module)() = nullptr;
    // Frees the data scanner's copy of the last command-line data text.
    void (*release_data_text)() = nullptr;
    // Deletes every data object and sets their count to 0.
    void (*clear_data_objects)() = nullptr;
};
RuntimeModuleOps& runtime_module_ops();

// Deletes every data object of the global list (through the bound step).
void clear_data_objects();
