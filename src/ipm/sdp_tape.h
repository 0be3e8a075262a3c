// The semidefinite entry tape: a sequential store of doubles that the
// Newton-system set-up writes (the lower triangle of each block's part of
// the Hessian, blocks in order; per block the outer variable ascending and
// the inner variable <= outer ascending, the diagonal pair last) and the
// Hessian product reads back in the same order.
#pragma once
#include <cstdint>

// Position back to the start; the next put or get is the first.
void sdp_tape_rewind();
// Stores v at the position (the tape grows as needed) and advances.
void sdp_tape_put(double v);
// *v := the value at the position and advances: 0, or 1 when the position
// is past the last value written (then *v := 0.0 and nothing advances).
int sdp_tape_get(double* v);
// Holds exactly `count` values, all 0.0, and rewinds.
void sdp_tape_resize(int64_t count);
// Values written since the tape was last cleared.
int64_t sdp_tape_size();
// Drops every value and frees the storage (end of a run, tests).
void sdp_tape_clear();
