#include "model/system_seams.h"

namespace {
ModelSeams g_seams;
}  // namespace

ModelSeams& model_seams() { return g_seams; }
void reset_model_seams() { g_seams = ModelSeams(); }
