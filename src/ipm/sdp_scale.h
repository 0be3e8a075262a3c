// The program-wide scale factor of the semidefinite part: 1.0 until the
// semidefinite scaling stores one; and the run's factors of the data.
#pragma once

#include <cstdint>
#include <vector>

// *out := the square of the factor.
int sclxx_factor_sq(double* out);
// The same value by return.
inline double sdp_scale_squared() {
    double v = 1.0;
    sclxx_factor_sq(&v);
    return v;
}
// Stores the factor (the semidefinite scaling); reset back to 1.0 between
// solves and in tests.
void sclxx_store_factor(double factor);
void sclxx_reset_factor();

// Exact powers of two that bring a semidefinite problem to order one, one
// per part of the data: the objective is multiplied by `objective`, block k
// (all its entries, the constant matrix too) by blocks[k], and variable j
// is measured in units 1/columns[j] (x_j times columns[j]; its objective
// gradient and every coefficient matrix divided by columns[j]). X_k scales
// with blocks[k], Z_k by objective / blocks[k]. Ordinary rows (a diagonal
// block's rows among them) take their factors through the row scales.
struct SdpDataFactors {
    double objective = 1.0;
    std::vector<double> blocks, columns;
};

// The factors of the current run (1 when none).
double sdp_objective_factor();
// The factor of block k, of variable j (0-based; 1 outside the run's sizes).
double sdp_block_factor_of(int32_t k);
double sdp_column_factor_of(int32_t j);
// The factor that every block shares; the run keeps one only where the
// second derivatives of its elements are weighted with Z (a nonlinear
// model), so that one number carries them to the run's units.
double sdp_block_factor();
// True when some block or variable has a factor other than 1.
bool sdp_data_factors_set();
void sdp_store_data_factors(SdpDataFactors f);
void sdp_reset_data_factors();
