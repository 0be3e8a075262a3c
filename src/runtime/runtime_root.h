// Start and end of the runtime around one run of the model.
#pragma once

// Creates the runtime state and the top-level module.
void talvik_start_root();
// Destroys the top-level module and the runtime state.
void talvik_end_root();
