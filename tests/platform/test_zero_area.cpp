#include "platform/zero_area.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace
