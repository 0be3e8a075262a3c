// Tolerances of the evaluation core that no parameter-array slot holds:
// the bound tolerance and the machine precision. The preparation of a solve
// sets them before the kernels run; the criteria tolerance `eps` and the
// integrality tolerance `epsint` are the calculation parameters of
// calc_params.h, the trace level is get_output_level().
#pragma once

namespace coretol {
extern double epsil0;  // bound tolerance
extern double epsmch;  // machine precision
}  // namespace coretol

// Back to the defaults (tests).
void reset_core_tolerances();

// 1 when the objective is maximised (parameter item `maxim`), else 0.
int core_maximising();

// Ends the run after an internal impossibility: the lines are written by the
// caller; this flushes and exits with status 1.
[[noreturn]] void core_impossible_stop();

// Eight-character names stored in doubles, as the name arrays hold them.
// Copies the name of entry k (1-based) into out[0..8] (terminated); a null
// array gives blanks.
void core_name8(const double* names, int k, char out[9]);
