// Large pages for the heap: the program's memory is touched page by page as
// the heap grows, and each first touch of a 4 kB page costs a fault. Where
// the system lets a program ask for transparent huge pages on a range, the
// heap's new part is asked for them, so most of it is faulted in 2 MB at a
// time (and covered by far fewer TLB entries).
#pragma once

namespace platform {

// Sets the allocator up for it (the heap grows in large steps and keeps its
// top; blocks of every common size come from the heap) and notes where the
// heap ends now. Called once at start-up; later calls do nothing.
void start_heap_pages();

// Asks for huge pages on the part of the heap grown since the last call.
// One comparison when the heap has not grown. Does nothing before
// start_heap_pages.
void advise_heap_growth();

}  // namespace platform
