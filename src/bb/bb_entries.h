// Binds the branch-and-bound search into the simplex driver, which calls it
// after a solved root with discrete columns.
#pragma once

// The driver's search entry := MipDat::solve.
void bind_bb_search();
