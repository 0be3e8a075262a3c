/*
 * Exercises named matrices that are addressed by the number their creation returns, with rows and
 * columns counted from 1. Sparse storage creates an element on the first add and sums later adds
 * into it, while dense storage holds every element from the start. Both are read by the same row
 * walk: a first or next call moves to a column, and the value and element calls, which take no
 * arguments, read the position it left. Long sparse rows can gain a hash index, which changes the
 * walk order of columns added afterwards. Refused creations return -1, whereas bad numbers and
 * subscripts end the process.
 */
#include "kelvo/gn_matrix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each test starts with an empty table, so its first matrix is number 0. The output level is a
// global that one test raises, so it is put back here.
class GnMatrix : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(gn_Matrix_init(), 0); }
    void TearDown() override {
        gn_Matrix_freeAll();
        dspsi_output_level = 0;
    }
};

struct Walked {
    std::vector<int> cols;
    std::vector<double> vals;
    std::vector<int> nums;
};

Walked walk(int m, int i) {
    Walked w;
    // Columns start at 1, which leaves 0 free to mean the end of the row; an empty row gives it at
    // once. Value and number must be read before the next step moves on.
    for (int c = gn_Matrix_firstInRow(m, i); c != 0; c = gn_Matrix_nextInRow(m, i)) {
        w.cols.push_back(c);
        w.vals.push_back(gn_Matrix_currentValue());
        w.nums.push_back(gn_Matrix_currentElement());
    }
    return w;
}

TEST(NextPrime, FirstPrimeAboveTheOddedNumber) {
    // An even argument is first raised to the next odd number, and the result lies strictly above
    // that: 10 becomes 11 and gives 13, not 11. Likewise 0 becomes 1 and gives 3.
    const int cases[][2] = {{5000, 5003}, {10, 13}, {11, 13}, {13, 17}, {0, 3}, {15009, 15013}};
    for (const auto& c : cases) EXPECT_EQ(next_prime(c[0]), c[1]) << c[0];
}

TEST_F(GnMatrix, SparseAddsAccumulateIntoOneElement) {
    // The arguments after the name are storage (0 sparse, 1 dense), matrix type, rows and columns.
    int m = gn_Matrix_create("Q", 0, 0, 3, 4);
    ASSERT_EQ(m, 0);
    EXPECT_EQ(gn_Matrix_addElement(m, 2, 3, 1.5), 0);
    EXPECT_EQ(gn_Matrix_addElement(m, 2, 3, 2.0), 0);
    EXPECT_EQ(gn_Matrix_elementCount(m), 1);
    EXPECT_EQ(gn_Matrix_columnCount(m), 4);
    Walked w = walk(m, 2);
    EXPECT_EQ(w.cols, std::vector<int>{3});
    EXPECT_EQ(w.vals, std::vector<double>{3.5});
    EXPECT_EQ(w.nums, std::vector<int>{0});
    EXPECT_EQ(gn_Matrix_firstInRow(m, 1), 0);
}

TEST_F(GnMatrix, SparseRowsKeepColumnOrderAndNumberInOrderOfCreation) {
    int m = gn_Matrix_create("S", 0, 1, 2, 10);
    gn_Matrix_addElement(m, 1, 5, 1.0);
    gn_Matrix_addElement(m, 1, 2, 2.0);
    gn_Matrix_addElement(m, 1, 8, 3.0);
    gn_Matrix_addElement(m, 1, 2, 0.5);
    gn_Matrix_addElement(m, 1, 6, 4.0);
    Walked w = walk(m, 1);
    EXPECT_EQ(w.cols, (std::vector<int>{2, 5, 6, 8}));
    EXPECT_EQ(w.vals, (std::vector<double>{2.5, 1.0, 4.0, 3.0}));
    // Numbers follow creation, not column order: 5, 2, 8 and 6 were created as 0 to 3. The second
    // add to column 2 used no number.
    EXPECT_EQ(w.nums, (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(gn_Matrix_hasElement(m, 1, 6), 1);
    EXPECT_EQ(gn_Matrix_hasElement(m, 1, 7), 0);
    EXPECT_EQ(gn_Matrix_hasElement(m, 1, 9), 0);
    EXPECT_EQ(gn_Matrix_hasElement(m, 2, 2), 0);

    int count = -1;
    int idx[10];
    double val[10];
    // The third argument must equal the matrix's column count, or the call ends the process. Both
    // output arrays are sized for a full row.
    getRowAsSparse(m, 1, 10, &count, idx, val);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{2, 5, 6, 8}));
    EXPECT_EQ(val[0], 2.5);
}

TEST_F(GnMatrix, NamesAreUniqueAndTheTableGrows) {
    EXPECT_EQ(gn_Matrix_create("A", 0, 0, 1, 1), 0);
    EXPECT_EQ(gn_Matrix_create("B", 1, 0, 1, 1), 1);
    // A name is taken whatever the storage kind. The refusals use up no number, since the next
    // matrix below still gets 2.
    EXPECT_EQ(gn_Matrix_create("A", 0, 0, 1, 1), -1);
    EXPECT_EQ(gn_Matrix_create("B", 0, 0, 1, 1), -1);
    for (int k = 2; k < 12; ++k) {
        std::string name = "M" + std::to_string(k);
        ASSERT_EQ(gn_Matrix_create(name.c_str(), 0, 0, 2, 2), k);
        gn_Matrix_addElement(k, 2, 2, k);
    }
    // Read back only after all twelve matrices exist, so contents lost while the table grew would
    // show.
    for (int k = 2; k < 12; ++k) EXPECT_EQ(walk(k, 2).vals, std::vector<double>{double(k)});
}

TEST_F(GnMatrix, CreateRefusesNegativeAndOverflowingSizes) {
    EXPECT_EQ(gn_Matrix_create("neg", 0, 0, -1, 3), -1);
    EXPECT_EQ(gn_Matrix_create("negc", 1, 0, 3, -1), -1);
    // 100000 * 100000 is 10^10, beyond the 2147483647 a 32-bit int can hold.
    EXPECT_EQ(gn_Matrix_create("huge", 1, 0, 100000, 100000), -1);
    EXPECT_EQ(gn_Matrix_create("ok", 1, 0, 2, 2), 0);

    testing::internal::CaptureStderr();
    // An unknown matrix type is only reported and the matrix is still created, unlike an unknown
    // storage type, which ends the process.
    int m = gn_Matrix_create("badtype", 0, 7, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "gn_Matrix:invalid matrix type.\n");
    EXPECT_EQ(m, 1);
}

TEST_F(GnMatrix, DenseMatrixIndexesRowMajorAndWalksEveryColumn) {
    int m = gn_Matrix_create("D", 1, 0, 2, 3);
    EXPECT_EQ(gn_Matrix_elementCount(m), 6);
    // The element number is (i - 1) * columns + (j - 1): row 2, column 1 gives 1 * 3 + 0 = 3, and
    // column 3 gives 5.
    EXPECT_EQ(gn_Matrix_addElement(m, 2, 1, 4.0), 3);
    EXPECT_EQ(gn_Matrix_addElement(m, 2, 1, 1.0), 3);
    EXPECT_EQ(gn_Matrix_addElement(m, 2, 3, -2.0), 5);
    Walked w = walk(m, 2);
    EXPECT_EQ(w.cols, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(w.vals, (std::vector<double>{5.0, 0.0, -2.0}));
    EXPECT_EQ(w.nums, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(gn_Matrix_hasElement(m, 1, 2), 1);

    int count = -1;
    int idx[3];
    double val[3];
    // The walk above visits the zero in column 2, but the sparse copy drops it, leaving two
    // entries.
    getRowAsSparse(m, 2, 3, &count, idx, val);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 3);
    EXPECT_EQ(val[0], 5.0);
    EXPECT_EQ(val[1], -2.0);
    getRowAsSparse(m, 1, 3, &count, idx, val);
    EXPECT_EQ(count, 0);

    // This is the live storage, not a copy, so the clearing below is visible through the same
    // pointer.
    double* a = getdenseAij(m);
    EXPECT_EQ(a[3], 5.0);
    Clear_Matrix(0, m);
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(a[5], 0.0);
}

TEST_F(GnMatrix, ClearKeepsStructureInModeOneAndEmptiesRowsOtherwise) {
    int m = gn_Matrix_create("C", 0, 0, 2, 5);
    gn_Matrix_addElement(m, 1, 4, 1.0);
    gn_Matrix_addElement(m, 2, 1, 2.0);
    gn_Matrix_addElement(m, 2, 5, 3.0);
    Clear_Matrix(1, m);
    EXPECT_EQ(gn_Matrix_elementCount(m), 3);
    Walked w = walk(m, 2);
    EXPECT_EQ(w.cols, (std::vector<int>{1, 5}));
    EXPECT_EQ(w.vals, (std::vector<double>{0.0, 0.0}));

    Clear_Matrix(0, m);
    EXPECT_EQ(gn_Matrix_firstInRow(m, 1), 0);
    EXPECT_EQ(gn_Matrix_firstInRow(m, 2), 0);
    // Emptying the rows does not lower the count, which is also the next number to hand out.
    EXPECT_EQ(gn_Matrix_elementCount(m), 3);
    EXPECT_EQ(gn_Matrix_addElement(m, 2, 5, 7.0), 3);  // numbering continues
    EXPECT_EQ(walk(m, 2).vals, std::vector<double>{7.0});
}

TEST_F(GnMatrix, LongRowsGetAHashIndexAndSumsStayExact) {
    dspsi_output_level = 2;
    int m = gn_Matrix_create("H", 0, 0, 8, 20000);
    // The index is built once a row passes 1000 elements, with next_prime(5000) = 5003 slots. Past
    // a fill of 0.6 it is rebuilt from 3 times the size.
    gn_Matrix_prepareRowIndex(m, 1000, 5000, 0.6, 3);
    testing::internal::CaptureStdout();
    // 1001 even columns, in descending order: the last one passes the threshold.
    for (int c = 2002; c >= 2; c -= 2) gn_Matrix_addElement(m, 7, c, 1.0);
    std::string built = testing::internal::GetCapturedStdout();
    EXPECT_EQ(built, "C#7(5003)");

    // A column created after the index walks at the end; the hash still finds it.
    gn_Matrix_addElement(m, 7, 3, 0.25);
    EXPECT_EQ(gn_Matrix_hasElement(m, 7, 3), 1);
    EXPECT_EQ(gn_Matrix_hasElement(m, 7, 5), 0);
    Walked w = walk(m, 7);
    ASSERT_EQ(w.cols.size(), 1002u);
    EXPECT_EQ(w.cols.front(), 2);
    // The 1001 columns present when the index was built stay sorted; column 3 follows them
    // although it is smaller.
    EXPECT_EQ(w.cols[1000], 2002);
    EXPECT_EQ(w.cols.back(), 3);

    // Enough new columns to grow the index (threshold 5003 * 0.6 = 3001).
    testing::internal::CaptureStdout();
    // Adds 3998 odd columns to the 1002 present, making 5000. That passes 3001 once; the new size,
    // 15013, allows about 9007, so even the final 8000 columns cause no second rebuild.
    for (int c = 5; c < 8000; c += 2) gn_Matrix_addElement(m, 7, c, 0.5);
    std::string grown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(grown, "R#7(" + std::to_string(next_prime(3 * 5003)) + ")");

    for (int c = 1; c <= 8000; ++c) gn_Matrix_addElement(m, 7, c, 2.0);
    std::vector<double> sum(8001, 0.0);
    w = walk(m, 7);
    ASSERT_EQ(w.cols.size(), 8000u);
    for (size_t k = 0; k < w.cols.size(); ++k) sum[w.cols[k]] += w.vals[k];
    for (int c = 1; c <= 8000; ++c) {
        // Every addend (2, 1, 0.5, 0.25) is exact in binary, so the sums can be compared for
        // equality.
        double expect = 2.0;
        if (c % 2 == 0 && c <= 2002) expect += 1.0;
        else if (c == 3) expect += 0.25;
        else if (c % 2 == 1 && c >= 5) expect += 0.5;
        ASSERT_EQ(sum[c], expect) << c;
    }
    EXPECT_EQ(gn_Matrix_elementCount(m), 8000);
    // Other rows stay plain sorted lists.
    gn_Matrix_addElement(m, 1, 9, 1.0);
    gn_Matrix_addElement(m, 1, 4, 1.0);
    EXPECT_EQ(walk(m, 1).cols, (std::vector<int>{4, 9}));
}

TEST_F(GnMatrix, AHundredThousandColumnRowAccumulates) {
    const int n = 100000;
    int m = gn_Matrix_create("big", 0, 0, 1, n);
    gn_Matrix_prepareRowIndex(m, 1000, 5000, 0.6, 3);
    // The second pass must find every existing element: the count stays n and each value becomes
    // twice its column.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < n; ++k) {
            // 7919 shares no factor with 100000, so the products modulo n reach each column
            // exactly once per pass.
            int c = static_cast<int>((static_cast<long long>(k) * 7919) % n) + 1;  // scattered order
            gn_Matrix_addElement(m, 1, c, c);
        }
    EXPECT_EQ(gn_Matrix_elementCount(m), n);
    Walked w = walk(m, 1);
    ASSERT_EQ(w.cols.size(), static_cast<size_t>(n));
    for (size_t k = 0; k < w.cols.size(); ++k) ASSERT_EQ(w.vals[k], 2.0 * w.cols[k]);
}

using GnMatrixDeath = GnMatrix;

TEST_F(GnMatrixDeath, MisuseEndsWithStatusOne) {
    // The two matrices get numbers 0 and 1, so 2 is the first invalid number. Each EXPECT_EXIT
    // runs its statement in a child process, leaving them intact for the next check.
    int s = gn_Matrix_create("s", 0, 0, 3, 4);
    int d = gn_Matrix_create("d", 1, 0, 3, 4);
    int idx[8];
    double val[8];
    int count;
    auto one = testing::ExitedWithCode(1);
    EXPECT_EXIT(gn_Matrix_create("x", 2, 0, 1, 1), one, "gn_Matrix:invalid storage type.");
    EXPECT_EXIT(Clear_Matrix(0, 7), one, "Clear_Matrix: Invalid MatrixNo\\(7\\) ");
    EXPECT_EXIT(getRowAsSparse(s, 1, 3, &count, idx, val), one,
                "getRowAsSparse: dimension mismatch slot->m = 4 but m = 3 ");
    EXPECT_EXIT(getRowAsSparse(d, 4, 4, &count, idx, val), one,
                "getRowAsSparse: Subscript error \\(i = 4\\)");
    EXPECT_EXIT(getdenseAij(s), one, "getdenseAij is called for sparse Matrix.");
    EXPECT_EXIT(gn_Matrix_addElement(2, 1, 1, 1.0), one, "gn_Matrix_addElement: Invalid MatrixNo\\(2\\)");
    EXPECT_EXIT(gn_Matrix_addElement(d, 1, 5, 1.0), one, "gn_Matrix_addElement: Subscript error \\(j = 5\\)");
    EXPECT_EXIT(gn_Matrix_addElement(s, 0, 1, 1.0), one, "gn_Matrix_addElement: Subscript error \\(i = 0\\)");
    EXPECT_EXIT(gn_Matrix_firstInRow(s, 4), one, "gn_Matrix_firstInRow: Subscript error \\(i = 4\\)");
    EXPECT_EXIT(gn_Matrix_nextInRow(-1, 1), one, "gn_Matrix_nextInRow: Invalid MatrixNo\\(-1\\)");
    EXPECT_EXIT(gn_Matrix_hasElement(9, 1, 1), one, "gn_Matrix_hasElement: Invalid MatrixNo\\(9\\)");
    EXPECT_EXIT(gn_Matrix_elementCount(2), one, "gn_Matrix_elementCount: Invalid MatrixNo\\(2\\)");
    EXPECT_EXIT(gn_Matrix_columnCount(2), one, "gn_Matrix_columnCount: Invalid MatrixNo\\(2\\)");
    // Numbers that were valid become invalid after this. TearDown frees again, so a second call
    // has to be harmless.
    gn_Matrix_freeAll();
    EXPECT_EXIT(gn_Matrix_addElement(0, 1, 1, 1.0), one, "Invalid MatrixNo\\(0\\)");
}

}  // namespace
