// What preprocessing calls of the semidefinite block structure, which lives
// with the interior-point methods above this layer and binds itself here at
// start. Unbound: no blocks (every count 0).
#pragma once
#include <cstdint>

struct PrepSdpSeams {
    // Sets the blocks up for the nvar variables of the entry list, loads the
    // entries and builds the per-(block, variable) tables for the n solver
    // variables (list: each one's 1-based entry-list variable); answers the
    // number of non-empty (block, variable) pairs.
    int (*setup)(int nvar, int n, const int32_t* list) = nullptr;
    // The variables (1-based) of the non-empty pairs, block after block.
    void (*listNonempty)(int n, int32_t* list) = nullptr;
    // Sum of the squared block dimensions (the size of one full set of
    // block matrices).
    int (*fullSize)() = nullptr;
    // Block starts in the list of non-empty pairs: pointers[0] = 1,
    // pointers[k+1] = pointers[k] + the pairs of block k.
    void (*nonemptyPointers)(int n, int* pointers) = nullptr;
};
PrepSdpSeams& prep_sdp_seams();
