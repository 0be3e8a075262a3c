/*
 * Holds two independent pieces of program-wide state, the single scale factor and the run's data
 * factors, each with its own store and reset. Readers yield 1.0 where nothing is stored, so
 * callers can multiply without checking first.
 */
#include "ipm/sdp_scale.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
double g_factor = 1.0;
SdpDataFactors g_data;

}  // namespace

int sclxx_factor_sq(double* out) {
    *out = g_factor * g_factor;
    return 0;
}

void sclxx_store_factor(double factor) { g_factor = factor; }

void sclxx_reset_factor() { g_factor = 1.0; }

double sdp_objective_factor() { return g_data.objective; }

double sdp_block_factor_of(int32_t k) {
    return k >= 0 && static_cast<size_t>(k) < g_data.blocks.size() ? g_data.blocks[k] : 1.0;
}

double sdp_column_factor_of(int32_t j) {
    return j >= 0 && static_cast<size_t>(j) < g_data.columns.size() ? g_data.columns[j] : 1.0;
}

double sdp_block_factor() { return g_data.blocks.empty() ? 1.0 : g_data.blocks.front(); }

// Empty lists pass all_of, and the objective is not tested: objective 4 with no block or column
// factors gives false.
bool sdp_data_factors_set() {
    auto one = [](double v) { return v == 1.0; };
    return !std::all_of(g_data.blocks.begin(), g_data.blocks.end(), one) ||
           !std::all_of(g_data.columns.begin(), g_data.columns.end(), one);
}

void sdp_store_data_factors(SdpDataFactors f) { g_data = std::move(f); }

void sdp_reset_data_factors() { g_data = SdpDataFactors(); }
