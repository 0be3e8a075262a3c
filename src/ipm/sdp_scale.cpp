#include "ipm/sdp_scale.h"

namespace {
double g_factor = 1.0;
}

int sclxx_factor_sq(double* out) {
    *out = g_factor * g_factor;
    return 0;
}

void sclxx_store_factor(double factor) { g_factor = factor; }

void sclxx_reset_factor() { g_factor = 1.0; }
