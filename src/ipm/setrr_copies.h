// Kept copies of the diagonal blocks dgx and dgs that the full-system
// refinement uses in place of the Hessian: a strict push/pop pair.
#pragma once
#include <cstdint>

namespace ipm {

// Prints the push line and copies dgx (n) and dgs (mi).
int pshdxs(int32_t n, const double* dgx, int32_t mi, const double* dgs);
// Prints the pop line and frees the copies; without copies an internal
// error (message, fatal exit).
int popdxs();
// The copies (null when none).
const double* dgxsv();
const double* dgssv();

}  // namespace ipm
