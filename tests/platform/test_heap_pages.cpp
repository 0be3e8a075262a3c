#include "platform/heap_pages.h"

#include <gtest/gtest.h>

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
// heap growth before and after a first advice is marked for huge pages.
[[noreturn]] void grow_and_check() {
    platform::start_heap_pages();
    // An 8 MB block comes from the heap (not from pages of its own) and
    // makes it grow; its end lies in the new part.
    constexpr std::size_t kFirst = 8 << 20;
    std::vector<char*> blocks;
    blocks.push_back(static_cast<char*>(std::malloc(kFirst)));
    platform::advise_heap_growth();
    Mapping first = mapping_of(blocks[0] + kFirst - 1);
    if (first.name != "[heap]") {
        std::fprintf(stderr, "first block not in the heap: '%s'\n", first.name.c_str());
        std::exit(1);
    }
    if (first.flags.find(" hg ") == std::string::npos) {
        std::fprintf(stderr, "first growth not advised: %s\n", first.flags.c_str());
        std::exit(1);
    }
    // Past the first growth and its padding: a second growth step.
    for (int i = 0; i < 80; ++i) blocks.push_back(static_cast<char*>(std::malloc(1 << 20)));
    platform::advise_heap_growth();
    Mapping last = mapping_of(blocks.back());
    if (last.name != "[heap]" || last.flags.find(" hg ") == std::string::npos) {
        std::fprintf(stderr, "second growth not advised: '%s' %s\n", last.name.c_str(), last.flags.c_str());
        std::exit(1);
    }
    for (char* b : blocks) std::free(b);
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

TEST(HeapPagesDeathTest, HeapGrowthIsAdvisedForHugePagesStepByStep) {
    if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator does not use the heap";
    if (!platform::huge_pages_on_request()) GTEST_SKIP() << "no transparent huge pages on request here";
    EXPECT_EXIT(grow_and_check(), ::testing::ExitedWithCode(0), "");
}

TEST(HeapPages, AdviceBeforeStartDoesNothing) {
    // Not started in this process: no allocator setting, no advice.
    platform::advise_heap_growth();
    void* p = std::malloc(1 << 20);
    platform::advise_heap_growth();
    Mapping m = mapping_of(p);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.flags.find(" hg "), std::string::npos);
    std::free(p);
}

TEST(HeapPages, SettingGrantsPagesOnlyWhenAlwaysOrOnRequestIsInForce) {
    struct Case {
        const char* text;
        bool grants;
    };
    const Case cases[] = {
        {"always [madvise] never\n", true},
        {"[always] madvise never\n", true},
        {"always madvise [never]\n", false},
        {"", false},
        {"always madvise never", false},  // nothing in force named
    };
    for (const Case& c : cases) EXPECT_EQ(platform::huge_page_setting_grants(c.text), c.grants) << c.text;
}
