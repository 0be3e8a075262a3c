/*
 * Ends the process when memory runs out, and keeps the countdown that makes allocations fail on
 * purpose. talvik_alloc_fail_after sets the countdown and talvik_alloc_should_fail uses it up, one
 * step per call. A caller that gets true is expected to take its own out-of-memory path.
 */
#include "runtime/alloc.h"

#include "runtime/expansion_item.h"
#include "runtime/run_info.h"

#include <cstdio>
#include <cstdlib>

namespace {
long fail_countdown = -1;
}

void talvik_out_of_memory(const char* text) {
    std::fputs(text, stderr);
    // Where it happened: the statement being expanded, else the model line
    // being run. Plain writes only: the heap is exhausted.
    const ExpansionItem& item = expansion_item();
    if (item.currentItem >= 0 && item.itemLine >= 0) {
        std::fprintf(stderr, "  while expanding %s %d at %s:%d", item.itemIsObjective ? "objective" : "constraint",
                     item.currentItem + 1, item.itemFile ? item.itemFile : "", item.itemLine);
        if (item.itemName && item.itemName[0] != '\0') std::fprintf(stderr, " name=\"%s\"", item.itemName);
        std::fputs("\n", stderr);
    } else if (current_source_line() >= 0) {
        std::fprintf(stderr, "  while running %s:%d\n", current_source_file(), current_source_line());
    }
    std::_Exit(1);
}

// After talvik_alloc_fail_after(2) the calls give false, false, then true from there on, because
// zero is not counted down further.
bool talvik_alloc_should_fail() {
    if (fail_countdown < 0) return false;
    if (fail_countdown == 0) return true;
    --fail_countdown;
    return false;
}

void talvik_alloc_fail_after(long n) { fail_countdown = n < 0 ? -1 : n; }
