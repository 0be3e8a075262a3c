#include "platform/heap_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The mapping of /proc/self/smaps that holds p: its name and VmFlags line.
struct Mapping {
    bool found = false;
    std::string name;
    std::string flags;
};

Mapping mapping_of(const void* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream in("/proc/self/smaps");
    std::string line;
    Mapping m;
    bool inside = false;
    while (std::getline(in, line)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-' && line.find(':') > line.find(' ')) {
            if (m.found) break;
            inside = a >= lo && a < hi;
            if (inside) {
                m.found = true;
                std::string perms, off, dev, inode;
                head >> perms >> off >> dev >> inode;
                std::getline(head >> std::ws, m.name);
            }
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            m.flags = line + " ";
        }
    }
    return m;
}

// In a child process (the allocator settings stay out of the other tests):
// a 20 MB block, written and freed, then asked for again. With tuned set,
// the block comes from the heap, stays there when freed and is handed out
// again; without, it has pages of its own (the control).
[[noreturn]] void allocate_free_allocate(bool tuned) {
    constexpr std::size_t kSize = 20 << 20;
    if (tuned) platform::tune_heap();
    char* a = static_cast<char*>(std::malloc(kSize));
    std::memset(a, 1, kSize);
    const bool in_heap = mapping_of(a + kSize - 1).name == "[heap]";
    if (!tuned) std::exit(in_heap ? 1 : 0);
    if (!in_heap) {
        std::fprintf(stderr, "block not in the heap\n");
        std::exit(1);
    }
    void* end = sbrk(0);
    std::free(a);
    if (sbrk(0) != end) {
        std::fprintf(stderr, "freed block given back\n");
        std::exit(1);
    }
    char* b = static_cast<char*>(std::malloc(kSize));
    if (b != a) {
        std::fprintf(stderr, "freed block not reused\n");
        std::exit(1);
    }
    std::free(b);
    std::exit(0);
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

}  // namespace

TEST(HeapSettingsDeathTest, FreedBlocksStayInTheHeapForTheNextPhase) {
    if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator does not use the heap";
    EXPECT_EXIT(allocate_free_allocate(false), ::testing::ExitedWithCode(0), "") << "control: untuned block in the heap";
    EXPECT_EXIT(allocate_free_allocate(true), ::testing::ExitedWithCode(0), "");
}
