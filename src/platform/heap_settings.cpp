#include "platform/heap_settings.h"

#include <malloc.h>

namespace platform {

namespace {
bool g_tuned = false;
}  // namespace

void tune_heap() {
    if (g_tuned) return;
    g_tuned = true;
    // The heap grows in large steps (fewer break moves); the untouched part
    // costs address space only.
    mallopt(M_TOP_PAD, 64 << 20);
    // Freed memory at the top stays for the next phase instead of being
    // returned and faulted in again.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // Blocks below 32 MB come from the heap (the default threshold sends
    // blocks from 128 kB up to pages of their own, unmapped when freed).
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapMappedFrom));
}

}  // namespace platform
