#include "platform/rand15.h"

namespace platform {

namespace {
uint32_t g_state = 1;
}

// The linear congruence of the C standard's example implementation.
int rand15() {
    g_state = g_state * 1103515245u + 12345u;
    return static_cast<int>((g_state / 65536u) % 32768u);
}

void srand15(uint32_t seed) { g_state = seed; }

}  // namespace platform
