/*
 * Keeps one set of duals with a separate flag, so that a stored but empty set still counts as
 * present.
 */
#include "kelvo/sdp_duals.h"

#include <utility>

namespace {
SemidefiniteDuals g_duals;
bool g_set = false;
}  // namespace

void set_semidefinite_duals(SemidefiniteDuals d) {
    g_duals = std::move(d);
    g_set = true;
}

bool semidefinite_duals(SemidefiniteDuals* d) {
    if (!g_set) return false;
    *d = g_duals;
    return true;
}

void clear_semidefinite_duals() {
    g_duals = SemidefiniteDuals();
    g_set = false;
}
