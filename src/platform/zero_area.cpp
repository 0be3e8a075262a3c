#include "platform/zero_area.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Each area is preceded by this header. Its 64 bytes keep the data of a
// mapping 64-byte aligned and the data of heap memory as aligned as the
// heap's own blocks.
struct Header {
    std::size_t bytes;   // size asked for
    std::size_t mapped;  // length of the mapping; 0 for heap memory
    char pad[64 - 2 * sizeof(std::size_t)];
};
static_assert(sizeof(Header) == 64, "header size");

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kDefaultThreshold = SIZE_MAX;
#else
constexpr std::size_t kDefaultThreshold = std::size_t(1) << 20;
#endif
std::size_t g_threshold = kDefaultThreshold;

std::size_t page_size() {
    static const std::size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t(4096);
    }();
    return page;
}

// Mapping length for an area of `bytes`; 0 when it would overflow.
std::size_t map_length(std::size_t bytes) {
    const std::size_t page = page_size();
    if (bytes > SIZE_MAX - sizeof(Header) - page) return 0;
    return (bytes + sizeof(Header) + page - 1) / page * page;
}

Header* header_of(const void* p) {
    return reinterpret_cast<Header*>(static_cast<char*>(const_cast<void*>(p)) - sizeof(Header));
}
void* data_of(Header* h) { return reinterpret_cast<char*>(h) + sizeof(Header); }

Header* map_area(std::size_t bytes) {
    const std::size_t len = map_length(bytes);
    if (len == 0) return nullptr;
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    Header* h = static_cast<Header*>(m);
    h->bytes = bytes;
    h->mapped = len;
    return h;
}

Header* heap_area(std::size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(Header)) return nullptr;
    // The heap gives 16-byte alignment, which the header's size keeps.
    void* m = std::calloc(1, sizeof(Header) + bytes);
    if (!m) return nullptr;
    Header* h = static_cast<Header*>(m);
    h->bytes = bytes;
    h->mapped = 0;
    return h;
}

}  // namespace

std::size_t zero_area_threshold() { return g_threshold; }
void set_zero_area_threshold(std::size_t bytes) { g_threshold = bytes; }

void* zero_area_alloc(std::size_t bytes) {
    Header* h = bytes >= g_threshold ? map_area(bytes) : heap_area(bytes);
    return h ? data_of(h) : nullptr;
}

void* zero_area_resize(void* p, std::size_t bytes) {
    if (!p) return zero_area_alloc(bytes);
    Header* h = header_of(p);
    const std::size_t old = h->bytes;
    if (h->mapped != 0) {
        const std::size_t len = map_length(bytes);
        if (len == 0) return nullptr;
        if (len != h->mapped) {
            void* m = mremap(h, h->mapped, len, MREMAP_MAYMOVE);
            if (m == MAP_FAILED) return nullptr;
            h = static_cast<Header*>(m);
        }
        // Pages added by the mapping are zero; the rest of the old last page
        // may hold data from before a shrink.
        const std::size_t kept = h->mapped - sizeof(Header);
        if (bytes > old) std::memset(static_cast<char*>(data_of(h)) + old, 0, (bytes < kept ? bytes : kept) - old);
        h->mapped = len;
        h->bytes = bytes;
        return data_of(h);
    }
    if (bytes >= g_threshold) {
        Header* n = map_area(bytes);
        if (!n) return nullptr;
        std::memcpy(data_of(n), p, old < bytes ? old : bytes);
        std::free(h);
        return data_of(n);
    }
    if (bytes > SIZE_MAX - sizeof(Header)) return nullptr;
    void* m = std::realloc(h, sizeof(Header) + bytes);
    if (!m) return nullptr;
    h = static_cast<Header*>(m);
    if (bytes > old) std::memset(static_cast<char*>(data_of(h)) + old, 0, bytes - old);
    h->bytes = bytes;
    return data_of(h);
}

void zero_area_free(void* p) {
    if (!p) return;
    Header* h = header_of(p);
    if (h->mapped != 0)
        munmap(h, h->mapped);
    else
        std::free(h);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
bool g_populate_works = true;
}  // namespace

void populate_pages(void* p, std::size_t bytes) {
    if (!g_populate_works || !p) return;
    const std::size_t page = page_size();
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    if (bytes > UINTPTR_MAX - a) return;
    const std::uintptr_t first = (a + page - 1) / page * page;
    const std::uintptr_t last = (a + bytes) / page * page;
    if (last <= first || last - first < 2 * page) return;
    const int saved = errno;
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        g_populate_works = false;  // a system without it: faults as before
    errno = saved;
}

std::size_t zero_area_size(const void* p) { return p ? header_of(p)->bytes : 0; }
bool zero_area_is_mapped(const void* p) { return p && header_of(p)->mapped != 0; }

}  // namespace platform
