/*
 * Keeps the tape in one vector with a single cursor shared by writing and reading, so a rewind
 * must separate the two.
 */
#include "ipm/sdp_tape.h"

#include <cstddef>
#include <vector>

namespace {
std::vector<double> g_values;
std::size_t g_pos = 0;
}  // namespace

void sdp_tape_rewind() { g_pos = 0; }

void sdp_tape_put(double v) {
    // After a rewind old values are overwritten in place; a shorter second pass leaves the old
    // tail readable.
    if (g_pos < g_values.size()) g_values[g_pos] = v;
    else g_values.push_back(v);
    ++g_pos;
}

int sdp_tape_get(double* v) {
    if (g_pos >= g_values.size()) {
        *v = 0.0;
        return 1;
    }
    *v = g_values[g_pos++];
    return 0;
}

void sdp_tape_resize(int64_t count) {
    g_values.assign(static_cast<std::size_t>(count > 0 ? count : 0), 0.0);
    g_pos = 0;
}

int64_t sdp_tape_size() { return static_cast<int64_t>(g_values.size()); }

void sdp_tape_clear() {
    std::vector<double>().swap(g_values);
    g_pos = 0;
}
