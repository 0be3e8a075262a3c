// Growth of plain-data blocks without zero-filling the new part.
#include <gtest/gtest.h>

#include <cstdint>

#include "expr/unfilled_growth.h"

namespace {

// The elements in use survive every change of capacity, and the capacity
// follows the rule of each helper.
TEST(UnfilledGrowth, KeepsTheElementsInUseAndFollowsEachCapacityRule) {
    struct Case {
        const char* what;
        void (*apply)(Block<std::int64_t>&, std::int64_t);
        std::int64_t start, request, wantCapacity;
    };
    const Case cases[] = {
        {"grow doubles", block_grow_unfilled<std::int64_t>, 3, 13, 24},
        {"grow from empty", block_grow_unfilled<std::int64_t>, 0, 5, 8},
        {"grow with room", block_grow_unfilled<std::int64_t>, 16, 9, 16},
        {"reserve is exact", block_reserve_unfilled<std::int64_t>, 3, 13, 13},
        {"reserve with room", block_reserve_unfilled<std::int64_t>, 16, 9, 16},
        {"fit grows exactly", block_fit_unfilled<std::int64_t>, 3, 1000, 1000},
        {"fit shrinks", block_fit_unfilled<std::int64_t>, 40, 7, 7},
    };
    for (const Case& c : cases) {
        Block<std::int64_t> b;
        b.resize(c.start);
        for (std::int64_t i = 0; i < c.start; ++i) b[i] = 1000 + i * i;
        c.apply(b, c.request);
        EXPECT_EQ(b.capacity, c.wantCapacity) << c.what;
        const std::int64_t kept = c.start < c.wantCapacity ? c.start : c.wantCapacity;
        for (std::int64_t i = 0; i < kept; ++i) ASSERT_EQ(b[i], 1000 + i * i) << c.what << " at " << i;
        // The new part is the owner's to write.
        for (std::int64_t i = kept; i < b.capacity; ++i) b[i] = -i;
        for (std::int64_t i = kept; i < b.capacity; ++i) ASSERT_EQ(b[i], -i) << c.what;
    }
}

TEST(UnfilledGrowth, FitToZeroFreesTheArray) {
    Block<int> b;
    block_grow_unfilled(b, 100);
    ASSERT_NE(b.data, nullptr);
    block_fit_unfilled(b, 0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0);
}

}  // namespace
