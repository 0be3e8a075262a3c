// Placeholders until the runtime state exists: a run needs nothing set up
// yet, and there is nothing to tear down.
#include "runtime/runtime_root.h"

void talvik_start_root() {}
void talvik_end_root() {}
