/*
 * Holds two tolerances and small helpers for the maximise flag, the final stop and names packed in
 * doubles.
 */
#include "prep/core_settings.h"

#include <cstring>

#include "kelvo/param_arrays.h"
#include "runtime/msg.h"

namespace coretol {
double epsil0 = 1.0e-8;
double epsmch = 2.220446049250313e-16;
}  // namespace coretol

void reset_core_tolerances() {
    coretol::epsil0 = 1.0e-8;
    coretol::epsmch = 2.220446049250313e-16;
}

int core_maximising() { return intary[0] != 0 ? 1 : 0; }

void core_impossible_stop() { fatal_exit(); }

void core_name8(const double* names, int k, char out[9]) {
    std::memset(out, ' ', 8);
    out[8] = '\0';
    if (names == nullptr || k < 1) return;
    std::memcpy(out, &names[k - 1], 8);
    // Zero bytes become blanks, so a short name does not end early and out keeps eight characters.
    for (int i = 0; i < 8; ++i)
        if (out[i] == '\0') out[i] = ' ';
}
