// Pieces, their pool, piecewise-constant functions of time, state timelines
// and the span bounds of a mode.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "marvek_test_util.h"

namespace {

using Piece = MarvekImpl::IntervalImpl;

// Catches runtime_error and the types derived from it, range_error among them. Anything else
// escapes and fails the test.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(MarvekPool, DeletedPiecesAreReusedBeforeANewChunk) {
    auto& pool = Piece::pool;
    Piece* p = new Piece(1, 2, 3, nullptr, nullptr);
    delete p;
    Piece* q = new Piece(4, 5, 6, nullptr, nullptr);
    // The free list hands out the slot released last, so a delete followed by a new returns the
    // same address.
    EXPECT_EQ(p, q);  // the very next allocation
    delete q;

    std::vector<Piece*> batch;
    for (int i = 0; i < 5; ++i) batch.push_back(new Piece(i, i, i, nullptr, nullptr));
    // Compared as sets, because the slots may come back in another order than they were first
    // given out.
    const std::set<Piece*> first(batch.begin(), batch.end());
    const int64_t chunks = pool.chunkCount();
    for (Piece* b : batch) delete b;
    batch.clear();
    for (int i = 0; i < 5; ++i) batch.push_back(new Piece(i, i, i, nullptr, nullptr));
    EXPECT_EQ(std::set<Piece*>(batch.begin(), batch.end()), first);
    EXPECT_EQ(pool.chunkCount(), chunks);
    for (Piece* b : batch) delete b;
}

TEST(MarvekPool, ANewChunkOnlyWhenTheFreeListIsEmpty) {
    auto& pool = Piece::pool;
    std::vector<Piece*> live;
    // Makes sure a chunk exists before counting, so the chunk count read next does not depend on
    // which tests ran earlier.
    live.push_back(new Piece(0, 0, 0, nullptr, nullptr));  // the pool has a chunk now
    const int64_t chunks = pool.chunkCount();
    const int64_t freeSlots = pool.freeCount();
    // Uses up exactly the free slots, which takes the pool to the point where the next piece needs
    // a new chunk.
    for (int64_t i = 0; i < freeSlots; ++i) live.push_back(new Piece(0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(pool.chunkCount(), chunks);
    EXPECT_EQ(pool.freeCount(), 0);
    live.push_back(new Piece(0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(pool.chunkCount(), chunks + 1);
    // The new chunk adds kChunk slots, and the piece that caused it takes one at once.
    EXPECT_EQ(pool.freeCount(), Piece::Pool::kChunk - 1);
    for (Piece* p : live) delete p;
    // The test held freeSlots + 2 pieces and kChunk - 1 slots were free, which adds up to
    // freeSlots + kChunk + 1.
    EXPECT_EQ(pool.freeCount(), freeSlots + Piece::Pool::kChunk + 1);
}

TEST(MarvekPool, PiecesLinkAndUnlinkThemselves) {
    Piece* a = new Piece(1, 4, 0, nullptr, nullptr);
    Piece* c = new Piece(8, 9, 2, a, nullptr);
    // The last two arguments are the neighbours. The constructor redirects their links too, so b
    // takes its place between a and c without further calls.
    Piece* b = new Piece(5, 7, 1, a, c);
    EXPECT_EQ(a->getNext(), b);
    EXPECT_EQ(c->getPrev(), b);
    EXPECT_EQ(b->getFrom(), 5);
    EXPECT_EQ(b->getTo(), 7);
    EXPECT_EQ(b->getValue(), 1);
    // Deleting a piece joins its neighbours. Code that walks a list while deleting must therefore
    // read the next pointer first.
    delete b;
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    delete a;
    EXPECT_EQ(c->prev, nullptr);
    delete c;
}

TEST(MarvekFunction, SetKeySplitsAndMergesBack) {
    // The range 1 to 10 gets an extra closing piece at 11 with the initial value. It stays
    // separate even when its value equals that of its neighbour.
    DiscreteFunction f(1, 10, 0);
    EXPECT_EQ(pieces(f), (Pieces{{1, 10, 0}, {11, 11, 0}}));
    // The arguments are value, from, to. Setting 5 at time 3 cuts the piece 1 to 10 into three,
    // and setting 0 there again joins them.
    f.setKey(5, 3, 3);
    EXPECT_EQ(pieces(f), (Pieces{{1, 2, 0}, {3, 3, 5}, {4, 10, 0}, {11, 11, 0}}));
    f.setKey(0, 3, 3);
    EXPECT_EQ(pieces(f), (Pieces{{1, 10, 0}, {11, 11, 0}}));
    // A range over several pieces becomes one.
    f.setKey(1, 2, 3);
    f.setKey(2, 6, 8);
    // Beforehand 2 to 3 holds 1, 4 to 5 holds 0 and 6 to 8 holds 2. The new range cuts the outer
    // two, leaving 2 and 8, and swallows everything between.
    f.setKey(9, 3, 7);
    EXPECT_EQ(pieces(f), (Pieces{{1, 1, 0}, {2, 2, 1}, {3, 7, 9}, {8, 8, 2}, {9, 10, 0}, {11, 11, 0}}));
}

TEST(MarvekFunction, AddKeyMergesWithThePredecessorNeverWithTheClosingPiece) {
    DiscreteFunction f(1, 10, 0);
    f.addKey(2, 3, 5);
    EXPECT_EQ(pieces(f), (Pieces{{1, 2, 0}, {3, 5, 2}, {6, 10, 0}, {11, 11, 0}}));
    // Raises 1 to 2 from 0 to 2, which equals the value of 3 to 5, so the two pieces must become
    // one.
    f.addKey(2, 1, 2);
    EXPECT_EQ(pieces(f), (Pieces{{1, 5, 2}, {6, 10, 0}, {11, 11, 0}}));

    DiscreteFunction g(1, 10, 7);
    g.setKey(0, 1, 10);
    // Brings the whole range back to 7, the value of the closing piece. The two still may not
    // merge, since the end of the function is recognised by that last piece.
    g.addKey(7, 1, 10);
    EXPECT_EQ(pieces(g), (Pieces{{1, 10, 7}, {11, 11, 7}}));
}

TEST(MarvekFunction, FindMovesTheCursorBothWays) {
    DiscreteFunction f(0, 20, 0);
    // Builds short pieces at 2, 6, 10, 14 and 18, each two long and holding its own start as
    // value, with zeros between them.
    for (int t = 2; t <= 18; t += 4) f.setKey(t, t, t + 1);
    EXPECT_EQ(f.find(11)->from, 10);
    EXPECT_EQ(f.cursor->from, 10);
    // The cursor stands at 10 after the previous lookup, so this one has to walk backwards.
    EXPECT_EQ(f.find(1)->from, 0);
    EXPECT_EQ(f.find(21), f.last);
    EXPECT_EQ(f.find(19)->value, 18);
}

TEST(MarvekFunction, ErrorsCarryTheirTexts) {
    DiscreteFunction f(1, 10, 0);
    f.setKey(4, 5, 6);
    const Pieces before = pieces(f);
    // Lookups are valid from the start, 1, to the closing piece at 11. Both 0 and 12 lie just
    // outside.
    EXPECT_EQ(errorOf([&] { f.find(12); }), "invalid arguments (find).");
    EXPECT_EQ(errorOf([&] { f.find(0); }), "invalid arguments (find).");
    EXPECT_EQ(errorOf([&] { f.setKey(1, 5, 4); }), "invalid arguments (setKey).");
    EXPECT_EQ(errorOf([&] { f.addKey(1, 5, 4); }), "invalid arguments (addKey).");
    // The first piece is 1 to 4, so a cut at 5 is not inside it.
    EXPECT_EQ(errorOf([&] { Piece::split(f.first, 5); }), "error in IntervalImpl::split()");
    EXPECT_EQ(errorOf([&] { f.deleteInterval(f.first); }), "DiscreteFunction::deleteInterval.");
    // A range reaching the closing piece fails before anything is split.
    EXPECT_EQ(errorOf([&] { f.setKey(3, 6, 11); }), "invalid arguments (find).");
    EXPECT_EQ(errorOf([&] { f.addKey(3, 2, 11); }), "invalid arguments (find).");
    EXPECT_EQ(pieces(f), before);
}

TEST(MarvekFunction, RandomEditsMatchAnArray) {
    std::mt19937 gen(72);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int round = 0; round < 200; ++round) {
        const int lo = pick(0, 3), hi = lo + pick(0, 30), init = pick(-1, 1);
        DiscreteFunction f(lo, hi, init);
        // The array is indexed by time from 0 to hi + 1. Edits stop at hi, so the last entry keeps
        // the initial value, as the closing piece must.
        std::vector<int> expect(static_cast<size_t>(hi + 2), init);
        for (int edit = 0; edit < 40; ++edit) {
            const int from = pick(lo, hi), to = pick(from, hi), v = pick(-2, 2);
            if (pick(0, 1)) {
                f.setKey(v, from, to);
                for (int t = from; t <= to; ++t) expect[static_cast<size_t>(t)] = v;
            } else {
                f.addKey(v, from, to);
                for (int t = from; t <= to; ++t) expect[static_cast<size_t>(t)] += v;
            }
            // Looks up a random time after about a third of the edits, which leaves the cursor at
            // varied places for the next edit.
            if (pick(0, 2) == 0) {
                const int t = pick(lo, hi + 1);
                ASSERT_EQ(f.find(t)->value, expect[static_cast<size_t>(t)]);
            }
            // Contiguous pieces, no equal neighbours but the closing piece,
            // the values of the array, the closing piece last.
            int next = lo;
            // An edit may delete the piece under the cursor. The cursor must then have moved to a
            // piece still in the list, or the next lookup would start from released memory.
            bool cursorSeen = false;
            for (const Piece* p = f.first; p; p = p->next) {
                ASSERT_EQ(p->from, next);
                ASSERT_LE(p->from, p->to);
                // The closing piece is exempt because it may equal its neighbour. For all others,
                // equal neighbours would mean a missed merge.
                if (p->prev && p != f.last) {
                    ASSERT_NE(p->prev->value, p->value);
                }
                for (int t = p->from; t <= p->to; ++t) ASSERT_EQ(p->value, expect[static_cast<size_t>(t)]) << t;
                if (p == f.cursor) cursorSeen = true;
                if (!p->next) {
                    ASSERT_EQ(p, f.last);
                }
                next = p->to + 1;
            }
            // The pieces must end exactly at hi + 1, so none is missing at the end.
            ASSERT_EQ(next, hi + 2);
            ASSERT_TRUE(cursorSeen);
        }
    }
}

// A state with the declared values 7 from 5 and 8 from 10 on.
struct DeclaredState {
    MarvekImpl::State s{"s", 0};
    // Position 0 of values is the initial entry, so 7 sits at position 1 and 8 at position 2, and
    // those positions are what valueAt stores. Each setKey runs to INF, so the starts have to be
    // added in ascending order.
    DeclaredState() {
        s.values.emplace_back(7, 5);
        s.valueAt.setKey(1, 5, INF);
        s.values.emplace_back(8, 10);
        s.valueAt.setKey(2, 10, INF);
    }
};

const Pieces kDeclared{{0, 4, 0}, {5, 9, 1}, {10, INF, 2}, {INF + 1, INF + 1, 0}};

TEST(MarvekState, ChangeAndUnchange) {
    DeclaredState d;
    MarvekImpl::State& s = d.s;
    ASSERT_EQ(pieces(s.valueAt), kDeclared);
    s.change(5, 4);  // a declared change point: nothing to do
    EXPECT_EQ(pieces(s.valueAt), kDeclared);
    // The value 4 is stored negated, as -4, which tells it apart from the positions of declared
    // values. It holds from 3 until the declared change at 5 takes over.
    s.change(3, 4);
    EXPECT_EQ(pieces(s.valueAt), (Pieces{{0, 2, 0}, {3, 4, -4}, {5, 9, 1}, {10, INF, 2}, {INF + 1, INF + 1, 0}}));
    EXPECT_EQ(s.touchedUntil, 3);
    // A change already starts at 3, so a second one with another value there is refused.
    EXPECT_EQ(errorOf([&] { s.change(3, 6); }), "error in State::change.");
    // Time 4 lies inside the changed piece 3 to 4 but is not its start, so there is no change at 4
    // to undo.
    EXPECT_EQ(errorOf([&] { s.unchange(4, 6); }), "error in State::unchange.");
    s.unchange(2, 6);  // inside a declared piece: nothing to undo
    // Removes the -4 piece and lets 0 to 4 become one piece again, not merely two with equal
    // values.
    s.unchange(3, 4);
    EXPECT_EQ(pieces(s.valueAt), kDeclared);
    // Undoing at a declared change point keeps the declared change.
    s.unchange(5, 4);
    EXPECT_EQ(pieces(s.valueAt), kDeclared);
}

TEST(MarvekState, ResetLeavesTheDeclaredValues) {
    DeclaredState d;
    MarvekImpl::State& s = d.s;
    // The changes fall in all three declared pieces, two of them next to each other at 7 and 8.
    // Reset has to give every piece its own declared position back, for example 1 on 5 to 9.
    s.change(2, 3);
    s.change(7, 4);
    s.change(8, 5);
    s.change(12, 6);
    s.change(500, 9);
    s.reset();
    EXPECT_EQ(pieces(s.valueAt), kDeclared);
    EXPECT_EQ(s.touchedUntil, 0);
    // A reset with nothing changed changes nothing.
    s.reset();
    EXPECT_EQ(pieces(s.valueAt), kDeclared);
}

TEST(MarvekMode, SpansFromParallelAndBreakLimits) {
    struct Case {
        int duration;
        std::vector<std::tuple<int, int, int>> parallel, pause;  // (value, from, to)
        int minSpan, maxSpan;
    };
    // The minimum span runs units together greedily, with the limit at the first unit of each
    // group. For duration 7 with limit 3 from unit 4, units 1, 2 and 3 run alone, then 4 to 6
    // together, then 7: 5 in all. The maximum adds the allowed breaks: a break of 1 at positions 0
    // to 5 gives 5 + 6 = 11. Sums beyond INF stop there, as 4 + (INF - 10) + 3 + 8 does.
    const Case cases[] = {
        {5, {{2, 1, 5}}, {}, 3, 5},
        {5, {{2, 1, 5}}, {{1, 0, 5}}, 3, 11},
        {0, {}, {}, 0, 0},
        {7, {{3, 4, 7}}, {{2, 3, 3}}, 5, 9},
        {5, {{3, 1, 1}}, {}, 3, 5},
        {5, {}, {{INF, 2, 2}}, 5, INF},
        {5, {}, {{INF, 0, 5}}, 5, INF},
        {4, {}, {{INF - 10, 0, 0}, {3, 1, 1}, {8, 2, 2}}, 4, INF},
    };
    for (const Case& c : cases) {
        MarvekImpl::Mode m("m", 0, c.duration);
        for (const auto& [v, from, to] : c.parallel) m.maxParallel.setKey(v, from, to);
        for (const auto& [v, from, to] : c.pause) m.maxBreak.setKey(v, from, to);
        // Must follow the edits above, since the spans are computed from the limits as they stand
        // at this call.
        m.computeSpans();
        EXPECT_EQ(m.minSpan, c.minSpan) << c.duration;
        EXPECT_EQ(m.maxSpan, c.maxSpan) << c.duration;
    }
}

}  // namespace
