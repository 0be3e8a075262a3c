/*
 * Fills a table of rows, whose terms hold a coefficient and up to two variables, and reads it back
 * through a row cursor. Adding comes first; rewind() then puts the cursor on row 0, the term
 * queries answer for the cursor's row, and nextRow() moves on or returns -1 at the end. The tests
 * cover empty tables, rows created or cut by a change of size, zero coefficients, and rows filled
 * out of order.
 */
#include "runtime/cpresult.h"

#include <gtest/gtest.h>

namespace {
int xs[4];
// The variables are only addresses to compare. They point at ints, not at real Arg objects, so
// nothing may dereference them.
Arg* const x = reinterpret_cast<Arg*>(&xs[0]);
Arg* const y = reinterpret_cast<Arg*>(&xs[1]);
}  // namespace

TEST(CPResult, EmptyTableReadsAsZeros) {
    CPResult t(0);
    EXPECT_EQ(t.degree(), 0);
    t.rewind();
    // -1 means that there are no rows at all. A table whose rows are all empty gives 0 instead, as
    // a later test shows.
    EXPECT_EQ(t.largestTermCount(), -1);
    EXPECT_EQ(t.nextRow(), -1);
    EXPECT_EQ(t.currentRow(), 0);
    EXPECT_EQ(t.termCount(), 0);
    EXPECT_EQ(t.rowDegree(), 0);
    EXPECT_EQ(t.constantSum(), 0.0);
    double v = -7.0;
    // On an empty table the answer is 0 and the caller's value stays as it was.
    EXPECT_EQ(t.isUniformSingleTerm(v), 0);
    EXPECT_EQ(v, -7.0);
    Block<Arg*> pair;
    double c = 9.0;
    // Reading a term that does not exist still makes room for two variables and overwrites the old
    // 9.0, so the caller never sees stale data.
    t.term(0, pair, c);
    ASSERT_GE(pair.capacity, 2);
    EXPECT_EQ(pair[0], nullptr);
    EXPECT_EQ(pair[1], nullptr);
    EXPECT_EQ(c, 0.0);
}

TEST(CPResult, TermsReadBackRowByRow) {
    CPResult t(2);
    Arg* xy[2] = {x, y};
    // The last argument says how many variables to take from the list: 0 goes with a null list, 1
    // takes only x from xy, and 2 takes both.
    t.addTerm(0, nullptr, 1.5, 0);
    t.addTerm(0, xy, 2.0, 1);
    t.addTerm(0, xy, 3.0, 2);
    t.addTerm(0, nullptr, -0.5, 0);
    t.addTerm(1, xy, 4.0, 1);
    for (int i = 0; i < 5; ++i) t.addTerm(1, xy, 1.0, 1);  // blocks grow past their first sizes
    EXPECT_EQ(t.degree(), 2);
    t.rewind();
    EXPECT_EQ(t.largestTermCount(), 6);
    EXPECT_EQ(t.termCount(), 4);
    EXPECT_EQ(t.rowDegree(), 2);
    // Only terms without variables are summed: 1.5 + (-0.5) = 1.0.
    EXPECT_EQ(t.constantSum(), 1.0);
    Block<Arg*> pair;
    double c = 0;
    // Row 0 has four terms, so the entry with k = 4 reads one past the end and expects two null
    // variables and 0.0.
    const struct {
        int k;
        Arg* first;
        Arg* second;
        double coef;
    } row0[] = {{0, nullptr, nullptr, 1.5}, {1, x, nullptr, 2.0}, {2, x, y, 3.0},
                {3, nullptr, nullptr, -0.5}, {4, nullptr, nullptr, 0.0}};
    for (const auto& e : row0) {
        t.term(e.k, pair, c);
        EXPECT_EQ(pair[0], e.first) << e.k;
        EXPECT_EQ(pair[1], e.second) << e.k;
        EXPECT_EQ(c, e.coef) << e.k;
    }
    EXPECT_EQ(t.nextRow(), 1);
    EXPECT_EQ(t.termCount(), 6);
    EXPECT_EQ(t.rowDegree(), 1);
    EXPECT_EQ(t.constantSum(), 0.0);
    t.term(5, pair, c);
    EXPECT_EQ(pair[0], x);
    EXPECT_EQ(c, 1.0);
    // At the last row nextRow() returns -1 and leaves the cursor where it is.
    EXPECT_EQ(t.nextRow(), -1);
    EXPECT_EQ(t.currentRow(), 1);
}

TEST(CPResult, TermBeyondTheLastRowAddsEmptyRows) {
    CPResult t(2);
    Arg* v[2] = {x, y};
    // Row 5 does not exist in a table of two rows, so the table grows to six and rows 2 to 4 are
    // created empty.
    t.addTerm(5, v, 2.0, 1);
    ASSERT_EQ(t.rowCount(), 6);
    t.rewind();
    const int terms[] = {0, 0, 0, 0, 0, 1};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(t.currentRow(), r);
        EXPECT_EQ(t.termCount(), terms[r]) << r;
        EXPECT_EQ(t.rowDegree(), r == 5 ? 1 : 0) << r;
        t.nextRow();
    }
    // Shortening and growing again starts the cut rows empty.
    t.setRowCount(3);
    t.setRowCount(6);
    t.rewind();
    EXPECT_EQ(t.largestTermCount(), 0);
}

TEST(CPResult, ZeroCoefficientIsAConstantTermWithoutVariables) {
    CPResult t(1);
    Arg* v[2] = {x, y};
    // Two variables are passed, but the zero coefficient drops them and the degree stays 0. The
    // term is still stored and counted, which is why the row has three terms below.
    t.addTerm(0, v, 0.0, 2);
    EXPECT_EQ(t.degree(), 0);
    t.addTerm(0, v, 5.0, 1);
    t.addTerm(0, v, 0.0, 2);
    EXPECT_EQ(t.degree(), 1);
    t.rewind();
    EXPECT_EQ(t.termCount(), 3);
    EXPECT_EQ(t.rowDegree(), 1);
    Block<Arg*> pair;
    double c = 1.0;
    t.term(2, pair, c);
    EXPECT_EQ(pair[0], nullptr);
    EXPECT_EQ(pair[1], nullptr);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(t.constantSum(), 0.0);
}

TEST(CPResult, UniformSingleTerm) {
    Arg* vx[1] = {x};
    Arg* vy[1] = {y};
    {
        CPResult t(3);
        for (int r = 0; r < 3; ++r) t.addTerm(r, vx, 2.0, 1);
        t.rewind();
        double v = 0;
        EXPECT_EQ(t.isUniformSingleTerm(v), 1);
        EXPECT_EQ(v, 2.0);
    }
    {
        CPResult t(3);
        t.addTerm(0, vx, 2.0, 1);
        t.addTerm(1, vx, 2.0, 1);
        t.addTerm(2, vy, 3.0, 1);
        t.rewind();
        double v = 0;
        EXPECT_EQ(t.isUniformSingleTerm(v), 0);
        // The last row differs, so the answer is 0, yet v already holds 2.0. Callers may use v
        // only when the answer is 1.
        EXPECT_EQ(v, 2.0);
    }
    {
        CPResult t(3);  // a row without a term
        t.addTerm(0, vx, 2.0, 1);
        t.addTerm(2, vx, 2.0, 1);
        t.rewind();
        double v = 0;
        EXPECT_EQ(t.isUniformSingleTerm(v), 0);
    }
    {
        CPResult t(2);  // two terms in a row
        t.addTerm(0, vx, 2.0, 1);
        t.addTerm(1, vx, 2.0, 1);
        t.addTerm(1, vy, 2.0, 1);
        t.rewind();
        double v = 0;
        EXPECT_EQ(t.isUniformSingleTerm(v), 0);
    }
}

TEST(CPResult, RowsAddedOutOfOrderKeepEachRowsTermOrder) {
    CPResult t(3);
    Arg* vx[1] = {x};
    Arg* vy[1] = {y};
    // Rows visited 2, 0, 2, 1, 0: each row must read back in its add order.
    t.addTerm(2, vx, 1.0, 1);
    t.addTerm(0, vy, 2.0, 1);
    t.addTerm(2, vy, 3.0, 1);
    t.addTerm(1, vx, 4.0, 1);
    t.addTerm(0, vx, 5.0, 1);
    const struct {
        int row;
        Arg* first;
        double coef;
    } expected[] = {{0, y, 2.0}, {0, x, 5.0}, {1, x, 4.0}, {2, x, 1.0}, {2, y, 3.0}};
    // Walks the expected terms in row order, moving the cursor whenever the next entry belongs to
    // a later row and restarting k there. ASSERT_EQ evaluates its arguments once, so ++row
    // advances a single step; on failure it leaves only this lambda.
    auto check = [&](int rows, const char* when) {
        t.rewind();
        Block<Arg*> pair;
        double c = 0;
        int k = 0, row = 0;
        for (const auto& e : expected) {
            if (e.row >= rows) break;
            while (row < e.row) {
                ASSERT_EQ(t.nextRow(), ++row) << when;
                k = 0;
            }
            t.term(k++, pair, c);
            EXPECT_EQ(pair[0], e.first) << when << " row " << e.row;
            EXPECT_EQ(c, e.coef) << when << " row " << e.row;
        }
    };
    check(3, "first read");
    // A later add to an earlier row after reading still lands at its row's end.
    t.addTerm(0, vx, 6.0, 1);
    t.addTerm(3, vy, 7.0, 1);
    t.rewind();
    EXPECT_EQ(t.termCount(), 3);
    Block<Arg*> pair;
    double c = 0;
    // Row 0 already held 2.0 and 5.0, so the late 6.0 must be at index 2. Asking for index 0
    // afterwards shows that terms can be read in any order.
    t.term(2, pair, c);
    EXPECT_EQ(c, 6.0);
    t.term(0, pair, c);
    EXPECT_EQ(c, 2.0);
    // Cutting rows drops their terms; grown again they come back empty.
    t.setRowCount(2);
    t.setRowCount(4);
    t.rewind();
    // Rows 0 and 1 keep their 3 and 1 terms. Rows 2 and 3 were cut, so they come back with none.
    const int counts[] = {3, 1, 0, 0};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(t.termCount(), counts[r]) << r;
        EXPECT_EQ(t.constantSum(), 0.0) << r;
        t.nextRow();
    }
    t.addTerm(2, vy, 8.0, 1);
    t.rewind();
    t.nextRow();
    t.nextRow();
    // The new term is at index 0 of the regrown row, so the two terms it held before the cut have
    // not returned.
    t.term(0, pair, c);
    EXPECT_EQ(pair[0], y);
    EXPECT_EQ(c, 8.0);
}
