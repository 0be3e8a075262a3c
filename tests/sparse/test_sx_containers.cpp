// Sparse column containers, bucket lists and the index set.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "sparse/sx_containers.h"

namespace {

// Sorted (row, value) entries of column j.
template <class M>
std::vector<std::pair<int, double>> column_entries(const M& m, int j) {
    // Removal fills a hole with the column's last entry, so storage order carries no meaning;
    // sorting makes two columns comparable.
    std::vector<std::pair<int, double>> out;
    for (int k = 0; k < m.count[j]; ++k) out.push_back({m.colRows(j)[k], m.colValues(j)[k]});
    std::sort(out.begin(), out.end());
    return out;
}

// No two columns' reserved slots overlap and all lie within `used`.
template <class M>
void expect_disjoint(const M& m) {
    // Marks reserved slots, not just filled ones: an append writes into the spare part of a
    // column, so an overlap there would damage a neighbour later. Slots without an owner are
    // allowed, since moving a column leaves its old place behind.
    std::vector<int> owner(m.storageSize(), -1);
    for (int j = 0; j < m.nCols(); ++j) {
        ASSERT_LE(m.count[j], m.capacity[j]);
        ASSERT_LE(m.start[j] + m.capacity[j], m.used);
        for (int k = 0; k < m.capacity[j]; ++k) {
            ASSERT_EQ(owner[m.start[j] + k], -1) << "columns overlap";
            owner[m.start[j] + k] = j;
        }
    }
    ASSERT_LE(m.used, m.storageSize());
}

void three_columns(SxColMatrix<double>& m) {
    m.init(3, 10, 12);
    m.capacity[0] = 2;
    m.capacity[1] = 3;
    m.capacity[2] = 2;
    // Turns the capacities 2, 3, 2 into starts 0, 2, 5 and used 7, so it has to run after they are
    // set and before setColumn writes. Column 2 gets one entry and keeps a spare slot.
    m.rebuildStarts();
    const int r0[2] = {1, 4}, r1[3] = {0, 2, 9}, r2[1] = {7};
    const double v0[2] = {1.0, 4.0}, v1[3] = {0.5, 2.5, 9.5}, v2[1] = {7.0};
    m.setColumn(0, 2, r0, v0);
    m.setColumn(1, 3, r1, v1);
    m.setColumn(2, 1, r2, v2);
}

TEST(SxColPattern, BuildFromTripletsAndFind) {
    const int colOf[6] = {2, 0, 2, 1, 2, 0};
    const int rowOf[6] = {5, 1, 3, 0, 4, 2};
    SxColPattern p;
    p.buildFromTriplets(4, 6, 6, colOf, rowOf);
    EXPECT_EQ(p.nCols(), 4);
    EXPECT_EQ(p.rows, 6);
    EXPECT_EQ(p.used, 6);
    // The column counts are 2, 1, 3 and 0, and the starts are their running sums 0, 2, 3, 6. The
    // empty column 3 starts at the end of the used storage.
    EXPECT_EQ(p.start[0], 0);
    EXPECT_EQ(p.start[1], 2);
    EXPECT_EQ(p.start[2], 3);
    EXPECT_EQ(p.start[3], 6);
    EXPECT_EQ(p.count[2], 3);
    EXPECT_EQ(p.colRows(2)[0], 5);  // triplet order
    EXPECT_EQ(p.colRows(2)[2], 4);
    // find returns the position inside the column, not in the whole storage, and -1 for a missing
    // row or an empty column.
    EXPECT_EQ(p.find(2, 3), 1);
    EXPECT_EQ(p.find(2, 0), -1);
    EXPECT_EQ(p.find(3, 0), -1);
    // Column 0 holds rows 1 and 2, so it has no row 5 and must come through unchanged.
    p.removeRow(5, 2, std::vector<int>{2, 0}.data());
    EXPECT_EQ(p.count[2], 2);
    EXPECT_EQ(p.colRows(2)[0], 4);  // the last entry moved into place
    EXPECT_EQ(p.count[0], 2);
    // Exchanges the columns' starts and counts: column 0 takes over start 3, so starts no longer
    // rise with the column number.
    p.swapColumns(0, 2);
    EXPECT_EQ(p.start[0], 3);
    EXPECT_EQ(p.count[2], 2);

    SxColPattern empty;
    empty.buildFromTriplets(0, 3, 0, nullptr, nullptr);
    EXPECT_EQ(empty.used, 0);
    EXPECT_EQ(empty.nCols(), 0);
}

TEST(SxColPattern, ReserveColumnWithRoomMovesOnlyThatColumn) {
    SxColMatrix<double> m;
    three_columns(m);
    ASSERT_EQ(m.used, 7);
    const auto before0 = column_entries(m, 0), before1 = column_entries(m, 1),
               before2 = column_entries(m, 2);
    // Column 1 needs 4 slots and 7 + 4 = 11 fit into 12, so it moves to the old end at 7. Its
    // former slots 2 to 4 stay behind as a gap.
    m.reserveColumn(1, 4);
    EXPECT_EQ(m.storageSize(), 12);
    EXPECT_EQ(m.start[0], 0);
    EXPECT_EQ(m.start[2], 5);
    EXPECT_EQ(m.start[1], 7);
    EXPECT_EQ(m.capacity[1], 4);
    EXPECT_EQ(m.used, 11);
    EXPECT_EQ(column_entries(m, 0), before0);
    EXPECT_EQ(column_entries(m, 1), before1);
    EXPECT_EQ(column_entries(m, 2), before2);
}

TEST(SxColPattern, ReserveColumnWithoutRoomCompactsEverything) {
    SxColMatrix<double> m;
    three_columns(m);
    m.reserveColumn(1, 4);  // used 11 of 12
    const auto before0 = column_entries(m, 0), before1 = column_entries(m, 1),
               before2 = column_entries(m, 2);
    // 11 + 3 exceeds the 12 slots, so the whole storage is laid out again. Column 1 gets its count
    // 3 plus 5, not its old capacity 4 plus 5, while column 2 uses the requested 3 instead of its
    // count 1.
    m.reserveColumn(2, 3);
    // Capacities count+5, the grown column max(count, cap)+5; storage twice their sum.
    EXPECT_EQ(m.capacity[0], 2 + 5);
    EXPECT_EQ(m.capacity[1], 3 + 5);
    EXPECT_EQ(m.capacity[2], 3 + 5);
    EXPECT_EQ(m.storageSize(), 2 * (7 + 8 + 8));
    EXPECT_EQ(m.value.capacity, m.storageSize());
    EXPECT_EQ(m.start[0], 0);
    EXPECT_EQ(m.start[1], 7);
    EXPECT_EQ(m.start[2], 15);
    EXPECT_EQ(m.used, 23);
    EXPECT_EQ(column_entries(m, 0), before0);
    EXPECT_EQ(column_entries(m, 1), before1);
    EXPECT_EQ(column_entries(m, 2), before2);
    // A cap below the count keeps the count.
    SxColPattern p;
    p.init(2, 5, 2);
    p.capacity[0] = 2;
    p.rebuildStarts();
    p.append(0, 3);
    p.append(0, 4);
    // The 2 slots are taken, so this compacts too: 2 + 5 = 7 for column 0, 1 + 5 = 6 for the empty
    // column 1, and 2 * 13 = 26 slots.
    p.reserveColumn(1, 1);
    EXPECT_EQ(p.capacity[0], 7);
    EXPECT_EQ(p.capacity[1], 6);
    EXPECT_EQ(p.storageSize(), 26);
}

TEST(SxColPattern, AppendFreshAndClearColumn) {
    SxColMatrix<double> m;
    m.init(2, 4, 10);
    // appendFresh opens a column at the current end with room for one entry, so the starts follow
    // the order of the calls: column 1 gets 0 and column 0 gets 1.
    m.appendFresh(1, 3, 2.5);
    EXPECT_EQ(m.start[1], 0);
    EXPECT_EQ(m.capacity[1], 1);
    EXPECT_EQ(m.used, 1);
    EXPECT_EQ(m.colValues(1)[0], 2.5);
    m.appendFresh(0, 2, 1.5);
    EXPECT_EQ(m.start[0], 1);
    // Column 1 has a single slot with column 0 right behind it, so it cannot simply widen where it
    // stands. The last check shows that column 0 kept its entry.
    m.clearColumn(1, 3);
    EXPECT_EQ(m.count[1], 0);
    EXPECT_GE(m.capacity[1], 3);
    m.append(1, 0, -1.0);
    EXPECT_EQ(column_entries(m, 1), (std::vector<std::pair<int, double>>{{0, -1.0}}));
    EXPECT_EQ(column_entries(m, 0), (std::vector<std::pair<int, double>>{{2, 1.5}}));
}

TEST(SxColPattern, AssignCopiesEverything) {
    SxColMatrix<double> m;
    three_columns(m);
    SxColMatrix<double> c;
    c.assign(m);
    EXPECT_EQ(c.used, m.used);
    EXPECT_EQ(c.rows, m.rows);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(column_entries(c, j), column_entries(m, j));
    // Emptying the copy and finding the columns of m still there shows that the two are
    // independent.
    c.clearAll();
    EXPECT_EQ(c.nCols(), 0);
    EXPECT_EQ(c.used, 0);
    EXPECT_EQ(c.rows, 0);
    EXPECT_EQ(m.nCols(), 3);
}

// Random appends, removals and compactions against a plain per-column list.
TEST(SxColPattern, RandomOperationsMatchAReference) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        const int nc = 12, nr = 40;
        SxColMatrix<double> m;
        SxColMatrix<int> mi;
        // The three containers go through the same steps. Storage for 4 entries over 12 columns
        // soon runs out, so appendGrow has to enlarge it.
        SxColPattern p;
        m.init(nc, nr, 4);
        mi.init(nc, nr, 4);
        p.init(nc, nr, 4);
        std::vector<std::vector<std::pair<int, double>>> ref(nc);
        for (int step = 0; step < 3000; ++step) {
            const int j = rng() % nc;
            const int op = rng() % 10;
            if (op < 6) {
                const int r = rng() % nr;
                // The value depends on column and row alone, so repeated entries of a row are
                // equal and it does not matter which of them is removed. It is a whole number,
                // which makes the int copy exact.
                const double v = 3.0 * r + j - 50;  // one value per (column, row)
                m.appendGrow(j, r, v);
                const int pos = mi.appendGrow(j, r, static_cast<int>(v));
                EXPECT_EQ(mi.rowIndex[pos], r);
                p.appendGrow(j, r);
                ref[j].push_back({r, v});
            } else if (op < 8 && !ref[j].empty()) {
                const int k = rng() % m.count[j];
                const int r = m.colRows(j)[k];
                const double v = m.colValues(j)[k];
                auto it = std::find(ref[j].begin(), ref[j].end(), std::make_pair(r, v));
                ASSERT_NE(it, ref[j].end());
                ref[j].erase(it);
                // k may point at a later duplicate of r than find does, so the storage orders of
                // the containers can drift apart; the comparisons below therefore sort first.
                const int ki = mi.find(j, r), kp = p.find(j, r);
                m.removeAt(j, k);
                mi.removeAt(j, ki);
                p.removeAt(j, kp);
            } else if (op < 9) {
                // Also reached with op 6 or 7 when column j is empty.
                const int r = rng() % nr;
                // The lookup in this loop has to come before removeRow, which drops a single entry
                // per column even if the row occurs more often.
                std::vector<int> cols = {j, (j + 1) % nc};
                for (int c : cols) {
                    // Reference: the first entry with row r in storage order.
                    const int k = m.find(c, r);
                    if (k >= 0) {
                        const double v = m.colValues(c)[k];
                        auto it = std::find(ref[c].begin(), ref[c].end(), std::make_pair(r, v));
                        ASSERT_NE(it, ref[c].end());
                        ref[c].erase(it);
                    }
                }
                m.removeRow(r, 2, cols.data());
                mi.removeRow(r, 2, cols.data());
                p.removeRow(r, 2, cols.data());
            } else {
                // The sum of the capacities is the least size that holds the columns, and 3 is
                // added as slack. Afterwards the columns must lie end to end in column order.
                int64_t total = 0;
                for (int c = 0; c < nc; ++c) total += m.capacity[c];
                m.compact(static_cast<int>(total + 3));
                mi.compact(static_cast<int>(total + 3));
                p.compact(static_cast<int>(total + 3));
                for (int c = 1; c < nc; ++c) EXPECT_EQ(m.start[c], m.start[c - 1] + m.capacity[c - 1]);
            }
            if (step % 50 == 0 || step == 2999) {
                expect_disjoint(m);
                expect_disjoint(p);
                for (int c = 0; c < nc; ++c) {
                    auto want = ref[c];
                    std::sort(want.begin(), want.end());
                    ASSERT_EQ(column_entries(m, c), want) << "seed " << seed << " step " << step;
                    std::vector<std::pair<int, double>> gotI;
                    for (int k = 0; k < mi.count[c]; ++k)
                        gotI.push_back({mi.colRows(c)[k], mi.colValues(c)[k]});
                    std::sort(gotI.begin(), gotI.end());
                    ASSERT_EQ(gotI, want);
                    std::vector<int> rowsM, rowsP;
                    for (auto& e : want) rowsM.push_back(e.first);
                    for (int k = 0; k < p.count[c]; ++k) rowsP.push_back(p.colRows(c)[k]);
                    std::sort(rowsP.begin(), rowsP.end());
                    ASSERT_EQ(rowsP, rowsM);
                }
            }
        }
    }
}

// Walks list k forwards and backwards; both orders must agree.
std::vector<int> list_of(const SxBucketList& b, int k) {
    std::vector<int> fwd, bwd;
    for (int i = b.head[k]; i >= 0; i = b.next[i]) {
        fwd.push_back(i);
        // Stops the forward walk if the next links form a ring; the lists in these tests are far
        // shorter.
        if (fwd.size() > 1000) break;
    }
    for (int i = b.tail[k]; i >= 0; i = b.prev[i]) bwd.push_back(i);
    std::reverse(bwd.begin(), bwd.end());
    EXPECT_EQ(fwd, bwd);
    for (int i : fwd) EXPECT_EQ(b.keyOf[i], k);
    return fwd;
}

TEST(SxBucketList, BuildLinksItemsInIncreasingOrder) {
    const int keys[7] = {2, 0, 1, 2, -1, 2, 1};
    SxBucketList b;
    // With four heads the usable keys are 1 to 3. Items 1 and 4, with keys 0 and -1, belong to no
    // list, so the links checked below are -1.
    b.build(7, 4, keys);
    EXPECT_EQ(list_of(b, 1), (std::vector<int>{2, 6}));
    EXPECT_EQ(list_of(b, 2), (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(list_of(b, 3), std::vector<int>{});
    EXPECT_EQ(b.next[1], -1);
    EXPECT_EQ(b.prev[4], -1);
    const int keys2[7] = {3, 3, 3, 0, 0, 0, 1};
    b.rebuild(keys2);
    EXPECT_EQ(list_of(b, 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list_of(b, 2), std::vector<int>{});
    EXPECT_EQ(list_of(b, 1), std::vector<int>{6});
    SxBucketList sized(5, 3);
    EXPECT_EQ(sized.keyOf.count, 5);
    EXPECT_EQ(sized.head.count, 3);
    EXPECT_EQ(sized.keyOf[4], -1);
    EXPECT_EQ(sized.tail[2], -1);
}

TEST(SxBucketList, MoveUnlinksAndAppends) {
    const int keys[5] = {1, 1, 1, 2, 0};
    SxBucketList b;
    b.build(5, 4, keys);
    b.move(1, 2);  // middle of list 1 to the tail of list 2
    EXPECT_EQ(list_of(b, 1), (std::vector<int>{0, 2}));
    EXPECT_EQ(list_of(b, 2), (std::vector<int>{3, 1}));
    b.move(0, 0);  // head out of every list
    // Leaving the lists records -1 rather than the 0 passed in, the same mark that an item of a
    // newly sized list has.
    EXPECT_EQ(b.keyOf[0], -1);
    EXPECT_EQ(b.next[0], -1);
    EXPECT_EQ(b.prev[0], -1);
    EXPECT_EQ(list_of(b, 1), std::vector<int>{2});
    b.move(2, 3);  // only item of its list
    EXPECT_EQ(b.head[1], -1);
    EXPECT_EQ(b.tail[1], -1);
    EXPECT_EQ(list_of(b, 3), std::vector<int>{2});
    b.move(1, -5);  // tail out
    EXPECT_EQ(list_of(b, 2), std::vector<int>{3});
    b.move(4, 2);  // an item of key 0 joins a list
    EXPECT_EQ(list_of(b, 2), (std::vector<int>{3, 4}));
    b.move(0, 2);
    EXPECT_EQ(list_of(b, 2), (std::vector<int>{3, 4, 0}));
}

TEST(SxIndexSet, InsertClearAndReset) {
    SxIndexSet s;
    s.reset(10);
    s.insert(4);
    s.insert(7);
    s.insert(4);
    ASSERT_EQ(s.members.count, 2);
    EXPECT_EQ(s.members[0], 4);
    EXPECT_EQ(s.members[1], 7);
    EXPECT_EQ(s.position[7], 1);
    s.clear();
    EXPECT_EQ(s.members.count, 0);
    EXPECT_EQ(s.position[4], -1);
    EXPECT_EQ(s.position[7], -1);
    s.insertNew(9);
    EXPECT_EQ(s.position[9], 0);
    // The new size is smaller than the old one, yet the mark of 9 must go as well; a stale
    // position would make a later insert of 9 look like a repeat.
    s.reset(5);
    EXPECT_EQ(s.position[9], -1);
    EXPECT_EQ(s.members.count, 0);
}

TEST(SxIndexSet, ResetSizesPositionsAfterMembersGrew) {
    SxIndexSet s;
    s.reset(3);
    for (int i = 0; i < 3; ++i) s.insertNew(i);
    // insertNew appends without looking for a repeat, which is used here to push a fourth member
    // into room for 3.
    s.insertNew(0);  // members grow past 3 (capacity 6)
    ASSERT_GE(s.members.capacity, 6);
    // If reset judged by the capacity of members alone, position could stay too short and
    // insert(5) would index past its end.
    s.reset(6);  // capacity suffices, but position must reach 6
    ASSERT_GE(s.position.count, 6);
    s.insert(5);
    EXPECT_EQ(s.position[5], 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.position[i], -1);
}

}  // namespace
