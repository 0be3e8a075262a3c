#include "kelvo/data_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The allocation-failure test asks for an impossible size; under the address
// sanitizer that must come back as a null pointer, as it does from malloc.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

DataPool& pool() { return *DataPool::instance(); }

std::string shown(DataItem* item) {
    testing::internal::CaptureStdout();
    item->show();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(DataPool, UnregisteredNameAnswersTheDummy) {
    DataItem* d = pool().get("never_registered", "test", 1);
    EXPECT_EQ(d->name(), "dummy_data");
    EXPECT_EQ(d->typeCode(), 0);
    EXPECT_EQ(d->length(), -1);
    EXPECT_EQ(shown(d), "");
    EXPECT_EQ(d->intArray(), nullptr);
    EXPECT_EQ(d->doubleArray(), nullptr);
    // Writes through the dummy land in its cells and are read back by the next miss.
    *d->intValue() = 17;
    *d->doublePointer() = 2.5;
    DataItem* other = pool().get("also_missing", "test", 2);
    EXPECT_EQ(*other->intPointer(), 17);
    EXPECT_EQ(*other->doubleValue(), 2.5);
    *d->intValue() = 0;
    *d->doublePointer() = 0.0;
}

TEST(DataPool, EmptyArraysAnswerTheirClassInvalidInstance) {
    int ints[1] = {0};
    double dbls[1] = {0.0};
    pool().addIntArray("dp_empty_i", ints, 0, "test", 3);
    pool().addDoubleArray("dp_empty_d", dbls, 0, "test", 4);
    DataItem* i = pool().get("dp_empty_i", "test", 5);
    DataItem* d = pool().get("dp_empty_d", "test", 6);
    EXPECT_EQ(i->name(), "DataItemIntAry_invalid_ins");
    EXPECT_EQ(i->length(), 0);
    EXPECT_NE(i->intArray(), nullptr);
    EXPECT_NE(i->intArray(), ints);
    EXPECT_EQ(d->name(), "DataItemDoubleAry_invalid_ins");
    EXPECT_EQ(d->length(), 0);
    EXPECT_NE(d->doubleArray(), nullptr);
    EXPECT_EQ(pool().remove("dp_empty_i", "test", 7), 0);
    EXPECT_EQ(pool().remove("dp_empty_d", "test", 8), 0);
}

TEST(DataPool, ReRegistrationReplacesAndRemoveForgets) {
    int a = 1, b = 2;
    EXPECT_EQ(pool().addIntRef("dp_twice", &a, "test", 9), 0);
    EXPECT_EQ(pool().addIntRef("dp_twice", &b, "test", 10), 1);
    EXPECT_EQ(pool().get("dp_twice", "test", 11)->intValue(), &b);
    EXPECT_EQ(pool().get("dp_twice", "test", 11)->line(), 10);

    EXPECT_EQ(pool().remove("dp_not_there", "test", 12), 1);
    EXPECT_TRUE(pool().exists("dp_twice"));
    EXPECT_EQ(pool().remove("dp_twice", "test", 13), 0);
    EXPECT_FALSE(pool().exists("dp_twice"));
    EXPECT_EQ(pool().get("dp_twice", "test", 14)->name(), "dummy_data");
}

TEST(DataPool, ShowPrintsEachKind) {
    int a[] = {7, 9};
    double x = 1.5;
    double ys[] = {0.25, -2.0};
    pool().addIntArray("a", a, 2, "test", 15);
    pool().addDouble("x", &x, "test", 16);
    pool().addInt("n", 3, "test", 17);
    pool().addDoubleArray("ys", ys, 2, "test", 18);
    EXPECT_EQ(shown(pool().get("a", "test", 19)), "a:\n0,7\n1,9\n");
    EXPECT_EQ(shown(pool().get("x", "test", 19)), "x: 1.500000\n");
    EXPECT_EQ(shown(pool().get("n", "test", 19)), "n: 3\n");
    EXPECT_EQ(shown(pool().get("ys", "test", 19)), "ys:\n0,0.250000\n1,-2.000000\n");
    for (const char* n : {"a", "x", "n", "ys"}) pool().remove(n, "test", 20);
}

TEST(DataPool, AccessorsOfAnotherTypeAnswerFallbacksOrNull) {
    int v = 4;
    int arr[] = {1, 2, 3};
    double d = 0.5;
    double darr[] = {1.0};
    pool().addIntRef("dp_i", &v, "test", 21);
    pool().addIntArray("dp_ia", arr, 3, "test", 22);
    pool().addDouble("dp_d", &d, "test", 23);
    pool().addDoubleArray("dp_da", darr, 1, "test", 24);
    DataItem* i = pool().get("dp_i", "test", 25);
    DataItem* ia = pool().get("dp_ia", "test", 25);
    DataItem* di = pool().get("dp_d", "test", 25);
    DataItem* da = pool().get("dp_da", "test", 25);

    EXPECT_EQ(i->intArray(), &v);
    EXPECT_EQ(ia->intArray(), arr);
    EXPECT_EQ(di->doubleArray(), &d);
    EXPECT_EQ(da->doubleArray(), darr);
    EXPECT_EQ(da->intArray(), nullptr);
    EXPECT_EQ(di->intArray(), nullptr);
    EXPECT_EQ(i->doubleArray(), nullptr);
    EXPECT_EQ(ia->doubleArray(), nullptr);
    // One shared fallback cell per type, never null and never the item's storage.
    double* fd = i->doublePointer();
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(ia->doubleValue(), fd);
    EXPECT_EQ(da->doublePointer(), fd);
    int* fi = di->intPointer();
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(di->intValue(), fi);
    EXPECT_EQ(ia->intPointer(), fi);
    EXPECT_EQ(ia->intValue(), fi);
    EXPECT_NE(fi, arr);
    EXPECT_EQ(ia->invalidInstance()->name(), "DataItemIntAry_invalid_ins");
    EXPECT_EQ(i->invalidInstance(), nullptr);
    EXPECT_EQ(ia->length(), 3);
    EXPECT_EQ(i->length(), -1);
    for (const char* n : {"dp_i", "dp_ia", "dp_d", "dp_da"}) pool().remove(n, "test", 26);
}

TEST(DataPool, TrackedBlocksAreFreedWithTheLastItemOverThem) {
    // Owning int item: its block goes with it.
    pool().addInt("dp_owned", 42, "kelvoPrm", 27);
    int* owned = pool().get("dp_owned", "test", 28)->intPointer();
    EXPECT_EQ(*owned, 42);
    EXPECT_TRUE(dp_tracked_is_live(owned));
    pool().remove("dp_owned", "test", 29);
    EXPECT_FALSE(dp_tracked_is_live(owned));

    // Array over a tracked block: freed with its item.
    auto* block = static_cast<double*>(dp_tracked_malloc(4 * sizeof(double), "mncCalled", 30));
    pool().addDoubleArray("dp_block", block, 4, "mncCalled", 31);
    pool().remove("dp_block", "test", 32);
    EXPECT_FALSE(dp_tracked_is_live(block));

    // Re-registering the same block under its own name keeps it alive.
    auto* again = static_cast<int*>(dp_tracked_malloc(8 * sizeof(int), "calprmToDP", 33));
    pool().addIntArray("dp_again", again, 8, "calprmToDP", 34);
    EXPECT_EQ(pool().addIntArray("dp_again", again, 8, "calprmToDP", 35), 1);
    EXPECT_TRUE(dp_tracked_is_live(again));
    int* seen = pool().get("dp_again", "test", 36)->intArray();
    seen[7] = 5;  // a use after free here is what the sanitizer run would catch
    EXPECT_EQ(again[7], 5);

    // A second name over it: the block stays until both are gone; a direct
    // release while items hold it does nothing.
    pool().addIntArray("dp_again_2", again, 8, "test", 37);
    pool().remove("dp_again", "test", 38);
    dp_tracked_free(again);
    EXPECT_TRUE(dp_tracked_is_live(again));
    EXPECT_EQ(pool().get("dp_again_2", "test", 39)->intArray()[7], 5);
    pool().remove("dp_again_2", "test", 40);
    EXPECT_FALSE(dp_tracked_is_live(again));

    // A block no item holds is freed by the release; other addresses are ignored.
    void* loose = dp_tracked_malloc(16, "test", 41);
    dp_tracked_free(loose);
    EXPECT_FALSE(dp_tracked_is_live(loose));
    int local = 3;
    dp_tracked_free(&local);
}

TEST(DataPool, ItemsOverCallerStorageFreeNothing) {
    int stack_ints[3] = {1, 2, 3};
    double stack_double = 9.0;
    pool().addIntArray("dp_stack_i", stack_ints, 3, "test", 42);
    pool().addDouble("dp_stack_d", &stack_double, "test", 43);
    pool().addIntArray("dp_stack_i", stack_ints, 2, "test", 44);  // replacing frees nothing either
    pool().remove("dp_stack_i", "test", 45);
    pool().remove("dp_stack_d", "test", 46);
    EXPECT_EQ(stack_ints[2], 3);
    EXPECT_EQ(stack_double, 9.0);
}

TEST(DataPoolDeath, FailedAllocationReportsFileLineAndSize) {
    EXPECT_EXIT(dp_tracked_malloc(int64_t{1} << 62, "kelvoPrm", 77), testing::ExitedWithCode(1),
                "DP error: malloc failed at kelvoPrm\\(77\\): size=4611686018427387904");
}

}  // namespace
