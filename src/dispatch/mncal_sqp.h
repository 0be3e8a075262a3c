// The SQP rows of the calculation phase: the line-search (method 7) or
// trust-region (method 8) SQP method on the preparation block's problem,
// with the work store's evaluation entries bound. The solution stays in
// the block's views, the outcome in *ier.
#pragma once
#include <cstdint>

void mncal_sqp(int method, int32_t* maxint, int32_t* iw, int32_t* maxdou, double* dw, int32_t* ier);
