// The engine's per-constraint storage: the arena and the move lists' pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "wcsp/real_wcsp.h"
#include "wcsp/wcsp_arena.h"

namespace {

struct Piece {
    unsigned char* p;
    size_t bytes;
    unsigned char mark;
};

// Pieces of many sizes, some larger than a quarter chunk, each filled with
// its own mark: all stay 8-aligned and intact (no two overlap) while the
// arena grows chunk by chunk.
TEST(WcspArena, PiecesAcrossChunksStayDistinctAndAligned) {
    WcspArena a;
    EXPECT_EQ(a.chunkCount(), 0u);
    std::mt19937 gen(7);
    std::vector<Piece> pieces;
    size_t asked = 0;
    for (int k = 0; k < 4000; ++k) {
        size_t bytes = 1 + gen() % 200;
        if (k % 500 == 499) bytes = WcspArena::kChunkBytes / 4 + 1 + gen() % WcspArena::kChunkBytes;
        if (k == 2000) bytes = 3 * WcspArena::kChunkBytes;
        auto* p = static_cast<unsigned char*>(a.allocate(bytes));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % WcspArena::kAlign, 0u);
        const auto mark = static_cast<unsigned char>(k % 251);
        std::memset(p, mark, bytes);
        pieces.push_back({p, bytes, mark});
        asked += bytes;
    }
    EXPECT_GT(a.chunkCount(), 10u);
    EXPECT_GE(a.reservedBytes(), asked);
    for (const Piece& q : pieces)
        for (size_t i = 0; i < q.bytes; ++i) ASSERT_EQ(q.p[i], q.mark);
}

// A piece too large for a chunk gets one of its own; the open chunk's rest
// is still handed out after it.
TEST(WcspArena, LargePieceLeavesTheOpenChunkInUse) {
    WcspArena a;
    auto* first = static_cast<char*>(a.allocate(40));
    ASSERT_EQ(a.chunkCount(), 1u);
    void* big = a.allocate(WcspArena::kChunkBytes);
    EXPECT_EQ(a.chunkCount(), 2u);
    EXPECT_EQ(a.allocate(16), first + 40);
    EXPECT_EQ(a.chunkCount(), 2u);
    std::memset(big, 1, WcspArena::kChunkBytes);
    // A large piece as the very first one.
    WcspArena b;
    b.allocate(WcspArena::kChunkBytes / 2);
    b.allocate(24);
    EXPECT_EQ(b.chunkCount(), 2u);
}

// Two engine lists grown in turn by single moves, past the pooled sizes
// into heap blocks; then a third grown from nothing takes the blocks the
// first two gave back. Each keeps its own moves in order. The heap blocks
// left at the end go with the engine (leak check under the sanitizers).
TEST(WcspMovePool, ListsGrowPastPooledSizesAndKeepTheirMoves) {
    RealWcsp w;
    const int D = 1200;
    w.setVariables(1, {D});
    struct Plain : WcspConstraint {
        explicit Plain(Wcsp* h) : WcspConstraint(h, 1, 0.0, 1.0, WcspConstraint::Hard) {}
        void preprocess() override {}
        int64_t violation(const WcspSolution&, int&, int&, int&) override { return 0; }
        int64_t evaluate(const WcspSolution&) override { return 0; }
    };
    wcsp_new_constraint<Plain>(&w);
    new Plain(&w);
    wcsp_new_constraint<Plain>(&w);
    for (int t = 0; t < D; ++t) {
        w.addCoefficient(0, 0, t, -(t + 1));
        if (t % 2 == 0) w.addCoefficient(1, 0, t, t + 1);
    }
    for (int t = D - 1; t >= 0; --t) w.addCoefficient(2, 0, t, 3 * t + 1);
    // Expected moves of list c: (value, delta), in the order given.
    auto check = [&](int c, size_t count, auto value, auto delta) {
        const WcspMoveList& l = w.constraints[static_cast<size_t>(c)]->currentMoves;
        ASSERT_EQ(l.size(), count);
        for (size_t k = 0; k < count; ++k) {
            ASSERT_EQ(&w.entryAt(l[k].entry), &w.valueEntries[0][static_cast<size_t>(value(static_cast<int>(k)))]);
            const int64_t d = l[k].delta;  // a copy: the field is packed
            ASSERT_EQ(d, delta(static_cast<int>(k)));
        }
    };
    check(0, D, [](int k) { return k; }, [](int k) { return -(k + 1); });
    check(1, D / 2, [](int k) { return 2 * k; }, [](int k) { return 2 * k + 1; });
    check(2, D, [&](int k) { return D - 1 - k; }, [&](int k) { return 3 * (D - 1 - k) + 1; });
    const WcspMoveList& a = w.constraints[0]->currentMoves;
    EXPECT_GT(a.capacity(), static_cast<size_t>(WcspMovePool::kPooledMoves));
    EXPECT_THROW(a.at(a.size()), std::out_of_range);
}

}  // namespace
