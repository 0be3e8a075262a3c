/*
 * Keeps one process-wide engine pointer that is null until set.
 */
#include "expr/interim_runtime.h"

namespace {
AD* engine = nullptr;
}  // namespace

AD* current_system_engine() { return engine; }
void interim_set_current_engine(AD* ad) { engine = ad; }
