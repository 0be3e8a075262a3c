/*
 * The program's flag wins; without it the environment is read afresh on each call.
 */
#include "runtime/dfo_mode.h"

#include <cstdlib>
#include <cstring>

namespace {
int g_dfo_flag = 0;
}

int dfo_mode_enabled() {
    if (g_dfo_flag) return 1;
    const char* v = std::getenv("__KELVO_DFO_MODE");
    return v && std::strcmp(v, "1") == 0 ? 1 : 0;
}

void set_dfo_mode_flag(int on) { g_dfo_flag = on ? 1 : 0; }
