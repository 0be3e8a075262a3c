// Large pages for the heap: the program's memory is touched page by page as
// the heap grows, and each first touch of a 4 kB page costs a fault. Where
// the system lets a program ask for transparent huge pages on a range, the
// heap's new part is asked for them, so most of it is faulted in 2 MB at a
// time (and covered by far fewer TLB entries).
#pragma once

namespace platform {

// True when the text of the system's transparent-huge-page setting
// ("always [madvise] never") grants such pages to a range that asks for them.
bool huge_page_setting_grants(const char* text);

// True when the system gives transparent huge pages to a range that asks
// for them (or to every range).
bool huge_pages_on_request();

// Where huge_pages_on_request holds: sets the allocator up for them (the heap
// grows in large steps and keeps its top; blocks of every common size come
// from the heap) and notes where the heap ends now. Elsewhere it changes
// nothing (the settings alone were measured to gain nothing). Called once
// at start-up; later calls do nothing.
void start_heap_pages();

// Asks for huge pages on the part of the heap grown since the last call.
// One comparison when the heap has not grown. Does nothing before
// start_heap_pages.
void advise_heap_growth();

}  // namespace platform
