#include "platform/zero_area.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Sets a small threshold for one test, so that both kinds of area are made
// with modest sizes (also under the sanitizers, whose default keeps every
// area on the heap), and puts the old one back.
class ZeroArea : public testing::Test {
protected:
    static constexpr std::size_t kThreshold = 64 << 10;
    void SetUp() override {
        saved_ = platform::zero_area_threshold();
        platform::set_zero_area_threshold(kThreshold);
    }
    void TearDown() override { platform::set_zero_area_threshold(saved_); }

private:
    std::size_t saved_ = 0;
};

// Index of the first nonzero byte of [from, to), or -1.
long first_nonzero(const void* p, std::size_t from, std::size_t to) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = from; i < to; ++i)
        if (c[i] != 0) return static_cast<long>(i);
    return -1;
}

bool holds_pattern(const void* p, std::size_t bytes) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < bytes; ++i)
        if (c[i] != static_cast<unsigned char>(i * 31 + 7)) return false;
    return true;
}

void write_pattern(void* p, std::size_t bytes) {
    unsigned char* c = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < bytes; ++i) c[i] = static_cast<unsigned char>(i * 31 + 7);
}

TEST_F(ZeroArea, StartsAsZeroAlsoWhereMemoryIsReused) {
    struct Case {
        std::size_t bytes;
        bool mapped;
    };
    const Case cases[] = {{0, false},          {1, false}, {kThreshold - 1, false}, {kThreshold, true},
                          {kThreshold + 3, true}, {3 << 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Twice: the second area may be the memory the first one dirtied.
        for (int round = 0; round < 2; ++round) {
            void* p = platform::zero_area_alloc(c.bytes);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
            EXPECT_EQ(platform::zero_area_is_mapped(p), c.mapped);
            EXPECT_EQ(platform::zero_area_size(p), c.bytes);
            EXPECT_EQ(first_nonzero(p, 0, c.bytes), -1);
            std::memset(p, 0xAB, c.bytes);
            platform::zero_area_free(p);
        }
    }
}

// Growth keeps the contents and the new part starts as zero, also after a
// shrink left old data in the part that is grown into again, and across the
// change from heap memory to pages of its own.
TEST_F(ZeroArea, ResizeKeepsContentsAndZeroesTheGrownPart) {
    struct Step {
        std::size_t bytes;
        bool mapped;
    };
    const Step steps[][4] = {
        // heap only
        {{100, false}, {5000, false}, {40, false}, {9000, false}},
        // heap, then pages of its own
        {{1000, false}, {kThreshold + 100, true}, {3 * kThreshold, true}, {5 * kThreshold + 1, true}},
        // a mapping shrunk within its last page and within the mapping, then grown again
        {{2 * kThreshold, true}, {2 * kThreshold - 1000, true}, {kThreshold / 2 + 5, true}, {4 * kThreshold, true}},
        // a mapping below the threshold stays one
        {{kThreshold, true}, {100, true}, {kThreshold + 8192, true}, {7, true}},
    };
    for (const auto& run : steps) {
        void* p = platform::zero_area_alloc(run[0].bytes);
        ASSERT_NE(p, nullptr);
        write_pattern(p, run[0].bytes);
        std::size_t size = run[0].bytes;
        for (int k = 1; k < 4; ++k) {
            const std::size_t to = run[k].bytes;
            SCOPED_TRACE(testing::Message() << size << " -> " << to);
            // Dirty the whole area so that a shrink leaves old data behind.
            std::memset(p, 0xCD, size);
            write_pattern(p, size);
            p = platform::zero_area_resize(p, to);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(platform::zero_area_is_mapped(p), run[k].mapped);
            EXPECT_EQ(platform::zero_area_size(p), to);
            const std::size_t kept = size < to ? size : to;
            EXPECT_TRUE(holds_pattern(p, kept));
            EXPECT_EQ(first_nonzero(p, kept, to), -1);
            size = to;
        }
        platform::zero_area_free(p);
    }
}

TEST_F(ZeroArea, NoneIsAFreshAreaAndFreeingNoneIsFine) {
    void* p = platform::zero_area_resize(nullptr, 2 * kThreshold);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(platform::zero_area_is_mapped(p));
    EXPECT_EQ(first_nonzero(p, 0, 2 * kThreshold), -1);
    platform::zero_area_free(p);
    platform::zero_area_free(nullptr);
    EXPECT_EQ(platform::zero_area_size(nullptr), 0u);
}

TEST_F(ZeroArea, SizesThatCannotBeHadAnswerNone) {
    EXPECT_EQ(platform::zero_area_alloc(SIZE_MAX - 10), nullptr);
    EXPECT_EQ(platform::zero_area_alloc(SIZE_MAX / 2), nullptr);
    void* p = platform::zero_area_alloc(kThreshold);
    ASSERT_NE(p, nullptr);
    write_pattern(p, kThreshold);
    EXPECT_EQ(platform::zero_area_resize(p, SIZE_MAX - 10), nullptr);
    // The area is left as it was.
    EXPECT_EQ(platform::zero_area_size(p), kThreshold);
    EXPECT_TRUE(holds_pattern(p, kThreshold));
    platform::zero_area_free(p);
}

// Which of the n pages from p are resident.
std::vector<bool> resident_pages(void* p, std::size_t n) {
    std::vector<unsigned char> v(n);
    EXPECT_EQ(mincore(p, n * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), v.data()), 0);
    std::vector<bool> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = (v[i] & 1) != 0;
    return r;
}

// Bringing pages in ahead of use: the whole pages inside the range come in,
// the pages it only touches do not, and nothing a page holds changes.
TEST(PopulatePages, BringsInTheWholePagesInsideTheRangeOnly) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t n = 8;
    char* m = static_cast<char*>(mmap(nullptr, n * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(m, MAP_FAILED);
    if (madvise(m, page, 23 /* MADV_POPULATE_WRITE */) != 0) {
        munmap(m, n * page);
        GTEST_SKIP() << "the system cannot bring pages in ahead";
    }
    // Page 0 is in now; write to page 7 so that it is in as well.
    m[7 * page + 5] = 42;
    struct Case {
        std::size_t from, bytes;
        std::vector<bool> in;  // pages 0..7 resident afterwards
    };
    const Case cases[] = {
        {page + 100, page, {1, 0, 0, 0, 0, 0, 0, 1}},           // no whole page inside
        {page + 100, 2 * page, {1, 0, 0, 0, 0, 0, 0, 1}},       // one whole page: not worth a call
        {page + 100, 4 * page + 1, {1, 0, 1, 1, 1, 0, 0, 1}},   // pages 2..4
        {page, 5 * page + 1, {1, 1, 1, 1, 1, 1, 0, 1}},         // from a page start
    };
    for (const Case& c : cases) {
        platform::populate_pages(m + c.from, c.bytes);
        const std::vector<bool> r = resident_pages(m, n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(r[i], c.in[i]) << "page " << i << " after " << c.from;
    }
    EXPECT_EQ(first_nonzero(m, 0, 7 * page), -1);
    EXPECT_EQ(m[7 * page + 5], 42);
    munmap(m, n * page);
}

TEST(PopulatePages, HeapMemoryKeepsItsContents) {
    const std::size_t bytes = 300000;
    std::vector<char> v(bytes);
    write_pattern(v.data(), bytes);
    platform::populate_pages(v.data() + 3, bytes - 10);
    platform::populate_pages(v.data(), 0);
    platform::populate_pages(v.data() + 1, 1);
    platform::populate_pages(nullptr, 1 << 20);
    EXPECT_TRUE(holds_pattern(v.data(), bytes));
}

}  // namespace
