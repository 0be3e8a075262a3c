// The program's own pseudo-random generator with the range of the C
// library's rand on the original platform (0 .. 32767), so that every
// platform draws the same sequence. Seed 1 at start.
#pragma once
#include <cstdint>

namespace platform {

constexpr int kRand15Max = 32767;

// The next value in 0 .. kRand15Max.
int rand15();
// Restarts the sequence from seed.
void srand15(uint32_t seed);

}  // namespace platform
