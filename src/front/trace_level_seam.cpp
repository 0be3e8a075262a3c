/*
 * Keeps one process-wide output level, 0 until the setter changes it.
 */
#include "front/trace_level_seam.h"

namespace {
int g_output_level = 0;
}

int seam_output_level() { return g_output_level; }
void seam_set_output_level(int level) { g_output_level = level; }
