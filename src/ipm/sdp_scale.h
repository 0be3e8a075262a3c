// The program-wide scale factor of the semidefinite part: 1.0 until the
// semidefinite scaling stores one; and the run's factors of the data.
#pragma once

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

// Exact powers of two that bring a semidefinite problem to order one: the
// objective is multiplied by the objective factor, every block F_k(x) by
// the block factor. x keeps its values; X scales with the blocks, Z by
// objective / block factor. cmax is the largest |objective gradient|
// entry, bmax the largest |block coefficient|. Data whose orders lie in
// the bands of ordinary units keep factor 1; an objective outside its band
// goes to [1, 2), and a whole problem scaled by one number gets that
// factor for both, so that it returns near its original; blocks alone
// outside their band go just inside it.
void sdp_data_factors(double cmax, double bmax, double* objective, double* blocks);
// The factors of the current run (1 when none).
double sdp_objective_factor();
double sdp_block_factor();
void sdp_store_data_factors(double objective, double blocks);
