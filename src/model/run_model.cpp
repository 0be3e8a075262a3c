#include "model/run_model.h"

#include "runtime/run_info.h"

// The model classes do not exist yet, so there is no model to run.
void run_model() { put_message(stdout, "tarnel2: the model is not compiled in yet.\n"); }
