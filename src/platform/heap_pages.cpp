#include "platform/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {
bool g_started = false;
// End of the heap part already asked for (page-aligned).
std::uintptr_t g_advised_end = 0;
constexpr std::uintptr_t kPage = 4096;

std::uintptr_t heap_end() { return reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kPage - 1); }
}  // namespace

bool huge_page_setting_grants(const char* text) {
    // "always [madvise] never": the bracketed word is the one in force.
    return std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr;
}

bool huge_pages_on_request() {
#ifdef MADV_HUGEPAGE
    FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return false;
    char text[128] = {0};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    return huge_page_setting_grants(text);
#else
    return false;
#endif
}

void start_heap_pages() {
    if (g_started || !huge_pages_on_request()) return;
    g_started = true;
    // The heap grows 64 MB past each request: the allocator writes into the
    // new part before it can be asked for, and a 2 MB range touched that way
    // stays in small pages, so few growth steps keep most of it large. The
    // untouched part costs address space only.
    mallopt(M_TOP_PAD, 64 << 20);
    // Freed memory at the top stays for the next phase instead of being
    // returned and faulted in again.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // Blocks below 32 MB come from the heap (the default threshold sends
    // blocks from 128 kB up to pages of their own, faulted in 4 kB at a time).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    g_advised_end = heap_end();
}

void advise_heap_growth() {
    if (!g_started) return;
    const std::uintptr_t top = heap_end();
    if (top > g_advised_end) {
#ifdef MADV_HUGEPAGE
        // Refused where the system has no such pages: the heap stays as it was.
        madvise(reinterpret_cast<void*>(g_advised_end), top - g_advised_end, MADV_HUGEPAGE);
#endif
    }
    // A heap given back at the top is asked for again when it grows anew.
    g_advised_end = top;
}

}  // namespace platform
