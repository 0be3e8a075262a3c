/*
 * Checks the layout that two chunked allocators produce: one hands out runs of bytes of varying
 * length, the other fixed-size blocks of pointers that can be given back and reused. Returned
 * pointers are compared with chunk starts and with each other, so the tests pin exact addresses as
 * well as chunk counts. Misuse and failed allocation end the process, so those cases are written
 * as death tests that compare the final text.
 */
#include "runtime/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

#include "death_text.h"
#include "runtime/msg.h"

namespace {
const std::size_t P = sizeof(void*);
}

TEST(ArrayBuffer, RunsFillTheChunkThenOpenANewOne) {
    ArrayBuffer ab("T", 2000);
    ASSERT_EQ(ab.numberOfChunks(), 1);
    char* c0 = ab.chunk(0);
    EXPECT_EQ(ab.alloc(1990), c0);
    EXPECT_EQ(ab.alloc(10), c0 + 1990);  // exactly fills the rest
    EXPECT_EQ(ab.numberOfChunks(), 1);
    // The chunk is exactly full here (1990 + 10 = 2000), and it is this further byte, not the
    // filling run, that opens the second chunk.
    char* p = ab.alloc(1);
    ASSERT_EQ(ab.numberOfChunks(), 2);
    EXPECT_EQ(p, ab.chunk(1));

    // A run of length 0 returns the current position without moving it, so the next run starts at
    // the same address.
    char* z = ab.alloc(0);
    EXPECT_EQ(z, p + 1);
    EXPECT_EQ(ab.alloc(3), z);
    EXPECT_EQ(ab.numberOfChunks(), 2);
}

TEST(ArrayBuffer, RunLongerThanAChunkIsWholeAndLeavesTheChunkAlone) {
    ArrayBuffer ab("T", 2000);
    char* a = ab.alloc(10);
    char* big = ab.alloc(5000);
    std::memset(big, 'x', 5000);
    EXPECT_EQ(big[4999], 'x');
    // The 5000-byte run does not fit a 2000-byte chunk and is not counted as one. The next small
    // run therefore continues at a + 10.
    EXPECT_EQ(ab.numberOfChunks(), 1);
    EXPECT_EQ(ab.alloc(5), a + 10);
}

TEST(Buffer, ChunkTableCapacityDoubles) {
    ArrayBuffer ab("T", 2000);
    ab.alloc(2000);
    EXPECT_EQ(ab.chunkTableCapacity(), 1);
    // Indexed by the number of chunks, so the first two entries are never read. The third chunk
    // takes the table from 2 to 4, the fourth still fits, and the fifth takes it to 8.
    const int want[] = {0, 1, 2, 4, 4, 8};
    for (int n = 2; n <= 5; ++n) {
        ab.alloc(2000);
        ASSERT_EQ(ab.numberOfChunks(), n);
        EXPECT_EQ(ab.chunkTableCapacity(), want[n]) << n << " chunks";
    }
}

TEST(Buffer, PrintWritesNameAndSizes) {
    ArrayBuffer ab("NameCharBuf", 2000);
    testing::internal::CaptureStdout();
    ab.print();
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "name:NameCharBuf\n<NumberOfChunks: 1 ChunkSize: 2000>\n");
}

TEST(PtrBlockBuffer, BlocksComeInAddressOrderAndLastPutIsNextOut) {
    PtrBlockBuffer pb("pBb", 1000, 8);
    EXPECT_EQ(pb.chunkSize(), static_cast<std::int64_t>(1000 * 8 * P));
    // Sizes are in bytes. Requests of P, 0 and 8 * P each take one whole block, so neighbours lie
    // 8 * P apart.
    void** b0 = pb.get(P);
    void** b1 = pb.get(0);
    void** b2 = pb.get(8 * P);
    EXPECT_EQ(reinterpret_cast<char*>(b0), pb.chunk(0));
    EXPECT_EQ(reinterpret_cast<char*>(b1) - reinterpret_cast<char*>(b0), static_cast<long>(8 * P));
    EXPECT_EQ(reinterpret_cast<char*>(b2) - reinterpret_cast<char*>(b1), static_cast<long>(8 * P));
    for (int i = 0; i < 8; ++i) b1[i] = b2;  // the whole block is usable
    pb.put(b1, P);
    EXPECT_EQ(pb.get(P), b1);
    // b0 goes back first and b2 second, so b2 must come out first.
    pb.put(b0, P);
    pb.put(b2, P);
    EXPECT_EQ(pb.get(P), b2);
    EXPECT_EQ(pb.get(P), b0);
}

TEST(PtrBlockBuffer, EmptyFreeListTakesANewChunk) {
    PtrBlockBuffer pb("s", 2, 2);
    void** a = pb.get(P);
    void** b = pb.get(P);
    EXPECT_EQ(b, a + 2);
    void** c = pb.get(P);
    ASSERT_EQ(pb.numberOfChunks(), 2);
    EXPECT_EQ(reinterpret_cast<char*>(c), pb.chunk(1));
}

TEST(PtrBlockBufferDeathTest, MisuseEndsTheRunWithItsText) {
    const std::string limit = std::to_string(8 * P);
    EXPECT_FATAL_TEXT(
        {
            PtrBlockBuffer pb("pBb", 1000, 8);
            pb.get(8 * P + 1);
        },
        "PtrBlockBuffer::get()Impossible. size(" + std::to_string(8 * P + 1) + ") < BlockSize*PTRSIZE(" + limit +
            ")\n");
    // The third block starts after two blocks of 8 pointers, hence offset 2 * 8 * P in chunk 0.
    // The first put is legal; the repeated one ends the run.
    EXPECT_FATAL_TEXT(
        {
            PtrBlockBuffer pb("pBb", 1000, 8);
            pb.get(P);
            pb.get(P);
            void** third = pb.get(P);
            pb.put(third, P);
            pb.put(third, P);
        },
        "PtrBlockBuffer<pBb>::put() This Object(0," + std::to_string(2 * 8 * P) + ") is already dead.\n");
    // get() accepts 3 * P, but put() insists on exactly one pointer size.
    EXPECT_FATAL_TEXT(
        {
            PtrBlockBuffer pb("pBb", 1000, 8);
            pb.put(pb.get(3 * P), 3 * P);
        },
        "PtrBlockBuffer<pBb>::put()Impossible. size(" + std::to_string(3 * P) + ") != PTRSIZE(" + std::to_string(P) +
            ")\n");
    EXPECT_FATAL_TEXT(PtrBlockBuffer("one", 10, 1), "PtrBlockBuffer BlockSize must be greater than 1");
    EXPECT_FATAL_TEXT(
        {
            ArrayBuffer ab("T", 100);
            int outside = 0;
            std::int64_t c = 0;
            std::int64_t o = 0;
            ab.getPos(&outside, c, o);
        },
        "getPos: *p belongs to NO chunk.\n");
}

TEST(BufferDeathTest, ChunkThatCannotBeAllocatedEndsTheRun) {
    EXPECT_EXIT(
        {
            ArrayBuffer ab("NameCharBuf", 2000);
            ab.alloc(2000);
            talvik_alloc_fail_after(1);  // the chunk table grows, the chunk fails
            ab.alloc(1);
        },
        testing::ExitedWithCode(1), "^Buffer<NameCharBuf>: Out of memory\n$");
}
