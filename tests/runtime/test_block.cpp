/*
 * Checks Block<T>, an array that owns its memory and exposes data and capacity, through each way
 * of changing its size: exact or doubling, with the new part cleared or left unfilled, and by
 * appending. Most tests write a pattern computed from the index, change the capacity, then compare
 * the part that must survive and the part that is new. The hook talvik_alloc_fail_after serves two
 * ends: set to 0 it makes the next allocation fail, which proves that a call allocates nothing or
 * provokes the out-of-memory exit, and -1 switches it off again.
 */
#include "runtime/block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "death_text.h"

TEST(Block, ResizeKeepsElementsValueInitialisesNewOnesAndFreesAtZero) {
    Block<int> b;
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0);
    b.resize(4);
    ASSERT_NE(b.data, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b[i], 0);
        b[i] = i + 1;
    }
    b.resize(2);
    EXPECT_EQ(b.capacity, 2);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
    // Elements 2 and 3 held 3 and 4 before the shrink to 2. They must read 0 now, so growing may
    // not bring back old contents.
    b.resize(5);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[4], 0);
    b.resize(0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0);

    Block<void*> ptrs(3);
    EXPECT_EQ(ptrs[0], nullptr);
    EXPECT_EQ(ptrs[2], nullptr);
}

TEST(Block, ResizeToSameCapacityAllocatesNothing) {
    Block<double> b(8);
    b[7] = 2.5;
    double* before = b.data;
    talvik_alloc_fail_after(0);  // any allocation now would end the run
    b.resize(8);
    // Switched off right after the call under test, so that later allocations succeed again.
    talvik_alloc_fail_after(-1);
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b.capacity, 8);
    EXPECT_EQ(b[7], 2.5);
}

TEST(Block, ResizeUninitSetsExactCapacityKeepsSameSizeAndFreesAtZero) {
    Block<int> b;
    b.resizeUninit(6);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.capacity, 6);
    for (int i = 0; i < 6; ++i) b[i] = 10 * i;
    int* before = b.data;
    talvik_alloc_fail_after(0);  // same capacity: no allocation, contents stay
    b.resizeUninit(6);
    talvik_alloc_fail_after(-1);
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b[5], 50);
    // After a change of capacity only the size is checked: the elements are not read, since this
    // call is not tested for keeping them.
    b.resizeUninit(3);
    EXPECT_EQ(b.capacity, 3);
    b.resizeUninit(0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0);
}

TEST(Block, PlainStructElementsKeepTheirBytesAndNewOnesAreZero) {
    struct Pair {
        int a;
        double b;
    };
    Block<Pair> b(2);
    b[0] = {7, 1.5};
    b[1] = {-3, -2.25};
    b.grow(3);  // doubling: capacity 4
    EXPECT_EQ(b.capacity, 4);
    EXPECT_EQ(b[0].a, 7);
    EXPECT_EQ(b[1].b, -2.25);
    EXPECT_EQ(b[2].a, 0);
    EXPECT_EQ(b[3].b, 0.0);
}

TEST(Block, LargePlainArraysKeepTheirContentsThroughGrowthAndShrinking) {
    // Sizes from a few elements to several MB, so the array is extended in
    // place, moved, or remapped by the allocator along the way.
    struct Step {
        std::int64_t size;
        std::int64_t kept;  // elements written before that still hold
    };
    // Each kept value is the smaller of the old and the new size. The step to 40000 shrinks the
    // array, and the last one grows it to 3 << 20, where everything from 40000 on must be zero
    // although larger indexes were written before.
    const Step steps[] = {{3, 0}, {1000, 3}, {70000, 1000}, {1 << 20, 70000}, {40000, 40000}, {3 << 20, 40000}};
    Block<std::int64_t> b;
    for (const Step& s : steps) {
        const std::int64_t before = b.capacity;
        b.resize(s.size);
        ASSERT_EQ(b.capacity, s.size);
        for (std::int64_t i = 0; i < s.kept; ++i) ASSERT_EQ(b[i], i * 7 + 1) << "size " << s.size << " at " << i;
        // Starts at the old capacity, so it covers just the new elements and does not run when the
        // array shrank. The pattern i * 7 + 1 is never 0, so leftovers can't pass for cleared
        // memory.
        for (std::int64_t i = before; i < s.size; ++i) ASSERT_EQ(b[i], 0) << "size " << s.size << " at " << i;
        for (std::int64_t i = 0; i < s.size; ++i) b[i] = i * 7 + 1;
    }
}

TEST(Block, ClassElementsSurviveResize) {
    Block<std::string> b(2);
    b[0] = "alpha";
    // One short and one long string: a string may keep short text inside the object and long text
    // on the heap, and both kinds have to be moved as objects, not just as bytes.
    b[1] = std::string(100, 'x');
    b.resize(5);
    EXPECT_EQ(b[0], "alpha");
    EXPECT_EQ(b[1], std::string(100, 'x'));
    EXPECT_EQ(b[4], "");
    b.resize(1);
    EXPECT_EQ(b[0], "alpha");
}

TEST(Block, AppendCopiesBehindCapacityAndEmptyAppendChangesNothing) {
    Block<int> a(3);
    a[0] = 1;
    a[1] = 2;
    a[2] = 3;
    int* before = a.data;
    Block<int> empty;
    a.append(empty);
    EXPECT_EQ(a.data, before);
    EXPECT_EQ(a.capacity, 3);

    Block<int> b(2);
    b[0] = 7;
    b[1] = 8;
    a.append(b);
    ASSERT_EQ(a.capacity, 5);
    const int want[] = {1, 2, 3, 7, 8};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], want[i]);

    // Source and target are the same block, so the growth may move the very elements that are
    // being copied. The result must be the five values twice.
    a.append(a);
    ASSERT_EQ(a.capacity, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], want[i % 5]);
}

TEST(Block, GrowDoublesFromOneAndNeverShrinks) {
    Block<int> b;
    // One block goes through all steps, so each capacity builds on the last: a need of 3 leaves 8
    // as it is, and 100 takes 16 through 32 and 64 to 128.
    const struct {
        std::int64_t need, capacity;
    } steps[] = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {3, 8}, {9, 16}, {16, 16}, {100, 128}};
    for (const auto& s : steps) {
        b.grow(s.need);
        EXPECT_EQ(b.capacity, s.capacity) << "need " << s.need;
    }
    // Doubling starts from the current capacity and is not rounded to a power of two: 3 becomes 6.
    Block<int> c(3);
    c.grow(4);
    EXPECT_EQ(c.capacity, 6);
}

// Growth without zero-filling: the elements in use survive every change of
// capacity, and the capacity follows the rule of each call.
TEST(Block, UninitGrowthKeepsTheElementsInUseAndFollowsEachCapacityRule) {
    struct Case {
        const char* what;
        void (*apply)(Block<std::int64_t>&, std::int64_t);
        std::int64_t start, request, wantCapacity;
    };
    const auto grow = [](Block<std::int64_t>& b, std::int64_t n) { b.growUninit(n); };
    const auto reserve = [](Block<std::int64_t>& b, std::int64_t n) { b.reserveUninit(n); };
    const auto fit = [](Block<std::int64_t>& b, std::int64_t n) { b.resizeKeepUninit(n); };
    // Growing doubles until the request fits, 3, 6, 12, 24 for 13, and from empty it starts at 1,
    // giving 8 for 5. Reserving goes to exactly 13 but does not shrink, while fitting takes the
    // requested size in both directions.
    const Case cases[] = {
        {"grow doubles", grow, 3, 13, 24},      {"grow from empty", grow, 0, 5, 8},
        {"grow with room", grow, 16, 9, 16},    {"reserve is exact", reserve, 3, 13, 13},
        {"reserve with room", reserve, 16, 9, 16}, {"fit grows exactly", fit, 3, 1000, 1000},
        {"fit shrinks", fit, 40, 7, 7},         {"fit to zero frees", fit, 40, 0, 0},
    };
    for (const Case& c : cases) {
        Block<std::int64_t> b;
        b.resize(c.start);
        for (std::int64_t i = 0; i < c.start; ++i) b[i] = 1000 + i * i;
        c.apply(b, c.request);
        EXPECT_EQ(b.capacity, c.wantCapacity) << c.what;
        EXPECT_EQ(b.data == nullptr, c.wantCapacity == 0) << c.what;
        // What must survive is the smaller of the old size and the new capacity: 7 of 40 elements
        // when shrinking to 7.
        const std::int64_t kept = c.start < c.wantCapacity ? c.start : c.wantCapacity;
        for (std::int64_t i = 0; i < kept; ++i) ASSERT_EQ(b[i], 1000 + i * i) << c.what << " at " << i;
        // The new part is the owner's to write.
        for (std::int64_t i = kept; i < b.capacity; ++i) b[i] = -i;
        for (std::int64_t i = kept; i < b.capacity; ++i) ASSERT_EQ(b[i], -i) << c.what;
    }
}

// Growth into a new block of its own above a few pages (the copy and a
// cleared tail are brought in at once): the elements in use are kept, the
// tail of grow reads zero also where freed, written memory is reused, and
// the unfilled growths leave the tail to the owner.
TEST(Block, GrowthAcrossArraySizesKeepsContentsAndClearsOnlyWhereAsked) {
    struct Case {
        std::int64_t start, request;
    };
    // int64 elements: 8192 of them are 64 kB.
    const Case cases[] = {{1, 5}, {4000, 20000}, {8191, 8193}, {8192, 8193}, {20000, 100000}, {3, 1 << 20}};
    enum Op { Grow, GrowUninit, ReserveUninit, ResizeKeepUninit };
    for (const Case& c : cases) {
        for (Op op : {Grow, GrowUninit, ReserveUninit, ResizeKeepUninit}) {
            Block<std::int64_t> b;
            b.resize(c.start);
            for (std::int64_t i = 0; i < c.start; ++i) b[i] = 3 * i + 11;
            // Freed memory full of other values, where the new block may land.
            {
                // Twice the request is enough to cover the doubled capacity too, since the last
                // doubling starts below the request. The fill of -5 would show up in a tail that
                // was wrongly assumed to be zero.
                std::int64_t* dirt = static_cast<std::int64_t*>(std::malloc(sizeof(std::int64_t) * 2 * c.request));
                ASSERT_NE(dirt, nullptr);
                for (std::int64_t i = 0; i < 2 * c.request; ++i) dirt[i] = -5;
                std::free(dirt);
            }
            // Reserving and fitting give exactly the request; the two growing calls double from
            // the start, so 4000 to 20000 ends at 32000.
            std::int64_t want = c.request;
            switch (op) {
            case Grow:
                b.grow(c.request);
                want = c.start;
                while (want < c.request) want *= 2;
                break;
            case GrowUninit:
                b.growUninit(c.request);
                want = c.start;
                while (want < c.request) want *= 2;
                break;
            case ReserveUninit: b.reserveUninit(c.request); break;
            case ResizeKeepUninit: b.resizeKeepUninit(c.request); break;
            }
            ASSERT_EQ(b.capacity, want) << "op " << op << " from " << c.start << " to " << c.request;
            for (std::int64_t i = 0; i < c.start; ++i)
                ASSERT_EQ(b[i], 3 * i + 11) << "op " << op << " from " << c.start << " at " << i;
            // Only grow promises zeros. For the other three the tail is not read before it is
            // written.
            if (op == Grow) {
                for (std::int64_t i = c.start; i < b.capacity; ++i)
                    ASSERT_EQ(b[i], 0) << "from " << c.start << " to " << c.request << " at " << i;
            }
            // Writing and reading back the whole tail shows that the full capacity is usable, not
            // just the requested part.
            for (std::int64_t i = c.start; i < b.capacity; ++i) b[i] = -i;
            for (std::int64_t i = c.start; i < b.capacity; ++i) ASSERT_EQ(b[i], -i);
        }
    }
}

TEST(BlockDeathTest, FailedAllocationWritesOutOfMemoryToStderrAndExits1) {
    // The statement runs in a child process, so the failure hook set there does not reach the
    // other tests.
    EXPECT_EXIT(
        {
            talvik_alloc_fail_after(0);
            Block<double> b;
            b.resize(10);
        },
        testing::ExitedWithCode(1), "^Block<T>: Out of memory\n$");
    // A size that no allocation can hold, and a doubling that would overflow.
    EXPECT_EXIT(
        {
            Block<double> b;
            b.resize(INT64_MAX / 4);
        },
        testing::ExitedWithCode(1), "^Block<T>: Out of memory\n$");
    // With one-byte elements it is the doubling that runs out of range: from 3 it reaches 3 *
    // 2^61, still below INT64_MAX, and the next step would overflow. That has to end in the same
    // message, not in a wrapped capacity.
    EXPECT_EXIT(
        {
            Block<char> b(3);
            b.grow(INT64_MAX);
        },
        testing::ExitedWithCode(1), "^Block<T>: Out of memory\n$");
    // The same checks hold for growth without zero-filling.
    EXPECT_EXIT(
        {
            Block<double> b;
            b.resizeKeepUninit(INT64_MAX / 4);
        },
        testing::ExitedWithCode(1), "^Block<T>: Out of memory\n$");
    EXPECT_EXIT(
        {
            Block<char> b(3);
            b.growUninit(INT64_MAX);
        },
        testing::ExitedWithCode(1), "^Block<T>: Out of memory\n$");
}
