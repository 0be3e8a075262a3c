// The program-wide scale factor of the semidefinite part: 1.0 until the
// semidefinite scaling stores one.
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
