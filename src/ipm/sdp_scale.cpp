#include "ipm/sdp_scale.h"

#include <algorithm>
#include <cmath>

namespace {
double g_factor = 1.0;
double g_objective = 1.0, g_blocks = 1.0;

// Bands of ordinary units (powers of two): the objective gradient of the
// usual test sets lies within 2^-3 .. 2^7, their block entries within
// 2^-3 .. 2^14.
constexpr int kObjectiveLow = -3, kObjectiveHigh = 7;
constexpr int kBlockLow = -3, kBlockHigh = 14;
// Farther than this a factor would overflow or lose the data.
constexpr int kMaxExponent = 500;

bool usable(double v) { return v > 0.0 && std::isfinite(v); }

bool in_band(double v, int low, int high) { return v >= std::ldexp(1.0, low) && v <= std::ldexp(1.0, high); }

// k with v 2^k in [1, 2).
int exponent_to_one(double v) {
    int e = 0;
    std::frexp(v, &e);
    return std::clamp(1 - e, -kMaxExponent, kMaxExponent);
}

}  // namespace

int sclxx_factor_sq(double* out) {
    *out = g_factor * g_factor;
    return 0;
}

void sclxx_store_factor(double factor) { g_factor = factor; }

void sclxx_reset_factor() { g_factor = 1.0; }

void sdp_data_factors(double cmax, double bmax, double* objective, double* blocks) {
    int kc = 0, kb = 0;
    if (usable(cmax) && !in_band(cmax, kObjectiveLow, kObjectiveHigh)) kc = exponent_to_one(cmax);
    if (usable(bmax)) {
        // The objective's factor where it leaves the blocks in their band
        // (the whole problem was scaled); else the blocks alone go just
        // inside their band, the least change.
        if (kc != 0 && in_band(std::ldexp(bmax, kc), kBlockLow, kBlockHigh)) kb = kc;
        else if (bmax < std::ldexp(1.0, kBlockLow)) kb = exponent_to_one(bmax) + kBlockLow;
        else if (bmax > std::ldexp(1.0, kBlockHigh)) kb = exponent_to_one(bmax) + kBlockHigh - 1;
    }
    *objective = std::ldexp(1.0, kc);
    *blocks = std::ldexp(1.0, kb);
}

double sdp_objective_factor() { return g_objective; }

double sdp_block_factor() { return g_blocks; }

void sdp_store_data_factors(double objective, double blocks) {
    g_objective = objective;
    g_blocks = blocks;
}
