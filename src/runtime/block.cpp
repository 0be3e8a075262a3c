/*
 * Gives Block<T> one out-of-memory exit, shared by all element types.
 */
#include "runtime/block.h"

void talvik_block_out_of_memory() { talvik_out_of_memory("Block<T>: Out of memory\n"); }
