// Allocator settings for the run: its phases (reading, expansion, search,
// result file) free large blocks that the next phase asks for again. Each
// first touch of a page costs a fault, and on a virtual machine whose host
// takes idle memory back, a costly one; so freed memory stays with the
// process and mid-sized blocks come from the heap, where the next phase
// reuses them, instead of from pages of their own that are unmapped on free.
#pragma once
#include <cstddef>

namespace platform {

// Blocks from this size up get pages of their own from the allocator (below
// it they come from the heap).
constexpr std::size_t kHeapMappedFrom = std::size_t(32) << 20;

// Sets the allocator up as above. Called once at start-up; later calls do
// nothing.
void tune_heap();

}  // namespace platform
