// Dense columns and rows of the saddle-point matrix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kelvo/gn_matrix.h"
#include "sparse/dense_part.h"

namespace {

struct Elements {
    int n = 0, m = 0;
    std::vector<int> irow, jcol, code;
    void add(int i, int j, int c = 0) {
        irow.push_back(i);
        jcol.push_back(j);
        code.push_back(c);
    }
    // Diagonals of code 0 for columns 1..n.
    void diagonals() {
        for (int c = 1; c <= n; ++c) add(c, c);
    }
    // A in row r (1..m), column c.
    void a(int r, int c) { add(n + r, c); }
};

struct Result {
    int rc = -1, nin = -1, min = -1;
    std::vector<int> cols, rows;
    std::string out;
};

Result detect(const Elements& e, int level = 0) {
    Result r;
    int* dsval = nullptr;
    int* dscst = nullptr;
    dspsi_output_level = level;
    testing::internal::CaptureStdout();
    r.rc = setDensePart_M(e.n, e.m, static_cast<int>(e.irow.size()), e.irow.data(), e.jcol.data(),
                          e.code.data(), &r.nin, &r.min, &dsval, &dscst);
    r.out = testing::internal::GetCapturedStdout();
    dspsi_output_level = 0;
    if (dsval) r.cols.assign(dsval, dsval + r.nin);
    if (dscst) r.rows.assign(dscst, dscst + r.min);
    std::free(dsval);
    std::free(dscst);
    return r;
}

class DenseDetect : public testing::Test {
protected:
    void SetUp() override { dense_detect_settings() = DenseDetectSettings(); }
    void TearDown() override { dense_detect_settings() = DenseDetectSettings(); }
};

}  // namespace

TEST_F(DenseDetect, StabilityAndStructureMarks) {
    struct Case {
        const char* name;
        int diag3code;    // code of column 3's diagonal, or 99 for none
        bool couple12;    // an element (2, 1) inside D
        std::vector<int> dense;
        const char* line;
    };
    const Case cases[] = {
        {"code 2 diagonal", 2, false, {3}, "col#3 is in dense part for stability.\n"},
        {"no diagonal", 99, false, {3}, "col#3 is in dense part for stability.\n"},
        {"code -1 diagonal", -1, false, {3}, "col#3 is in dense part for stability.\n"},
        {"coupled pair", 0, true, {1, 2}, "col#1 is in dense part for its structure.\n"},
        {"nothing", 0, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Elements e;
        e.n = 4;
        e.m = 2;
        for (int col = 1; col <= 4; ++col)
            if (col != 3 || c.diag3code != 99) e.add(col, col, col == 3 ? c.diag3code : 0);
        if (c.couple12) e.add(2, 1);
        e.a(1, 1);
        e.a(1, 3);
        e.a(2, 4);
        const Result r = detect(e, 3);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.cols, c.dense);
        EXPECT_EQ(r.nin, static_cast<int>(c.dense.size()));
        EXPECT_EQ(r.min, 0);
        if (c.line) {
            EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("dense part"), std::string::npos);
        }
    }
    // Stability marks print the summary at level 2.
    Elements e;
    e.n = 3;
    e.m = 1;
    e.add(1, 1);
    e.add(3, 2);  // couples 2 and 3, and neither has a diagonal: stability wins for both
    e.a(1, 1);
    const Result r = detect(e, 2);
    EXPECT_EQ(r.cols, (std::vector<int>{2, 3}));
    EXPECT_NE(r.out.find("Marked additional 2 columns as 'dense'\n"), std::string::npos);
    EXPECT_NE(r.out.find("\t(2 columns for stability, 0 columns for its structure.)\n"),
              std::string::npos);
}

TEST_F(DenseDetect, ColumnsByCountAgainstNonDenseRows) {
    for (int rows : {8, 11}) {
        SCOPED_TRACE(rows);
        Elements e;
        e.n = 2 + rows;
        e.m = rows;
        e.diagonals();
        for (int r = 1; r <= rows; ++r) {
            if (r <= 10) e.a(r, 1);  // column 1 in ten rows (all when 8)
            if (r <= 9) e.a(r, 2);   // column 2 in nine
            e.a(r, 2 + r);           // one column of its own
        }
        const Result r = detect(e, 2);
        EXPECT_EQ(r.min, 0);
        if (rows == 8) {
            EXPECT_EQ(r.nin, 0);
            EXPECT_NE(r.out.find("#DSC# 0  Dense columns found.\n"), std::string::npos);
        } else {
            EXPECT_EQ(r.cols, (std::vector<int>{1}));
            EXPECT_NE(r.out.find("\n#DSC# Total Column 13 \n#DSC# 1  Dense columns found.\n"),
                      std::string::npos);
        }
    }
    // A negative threshold: none by count.
    dense_detect_settings().criteriaOfNonzeroInColumn = -1;
    Elements e;
    e.n = 2;
    e.m = 20;
    e.diagonals();
    for (int r = 1; r <= 20; ++r) e.a(r, 1);
    EXPECT_EQ(detect(e).nin, 0);
}

TEST_F(DenseDetect, DenseRowsShareTheirColumns) {
    // Six rows over the same 50 columns and 24 short rows over ten others.
    Elements e;
    e.n = 60;
    e.m = 30;
    e.diagonals();
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 50; ++c) e.a(r, c);
    for (int r = 7; r <= 30; ++r) e.a(r, 51 + (r % 10));
    Result r = detect(e, 2);
    EXPECT_EQ(r.rows, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_NE(r.out.find("6 Dense rows found.\n"), std::string::npos);
    EXPECT_NE(r.out.find("\t 6 candidates. commonRate = [     1.00,     1.00] \n"),
              std::string::npos);
    // Without the dense rows no column is dense by count (24 rows, columns
    // in at most three).
    EXPECT_EQ(r.nin, 0);

    // Fewer rows than denseRowNumMin: none.
    Elements few;
    few.n = 10;
    few.m = 4;
    few.diagonals();
    for (int row = 1; row <= 4; ++row)
        for (int c = 1; c <= 10; ++c) few.a(row, c);
    r = detect(few, 2);
    EXPECT_EQ(r.min, 0);
    EXPECT_NE(r.out.find("NO Dense rows found.\n"), std::string::npos);
}

TEST_F(DenseDetect, RepeatedElementsCountOnce) {
    // Column 1 appears in rows 1..10 as (n+r, 1) and as (1, n+r): ten rows
    // once each, so with 11 rows and threshold 10 it is dense; counted
    // twice it would stay the same, but a column given twice in nine rows
    // must not reach ten.
    Elements e;
    e.n = 3;
    e.m = 11;
    e.diagonals();
    for (int r = 1; r <= 11; ++r) {
        e.a(r, 3);
        if (r <= 9) {
            e.a(r, 2);
            e.add(2, e.n + r);
        }
    }
    dspsi_output_level = 3;
    const Result r = detect(e, 3);
    EXPECT_EQ(r.cols, (std::vector<int>{3}));
    EXPECT_NE(r.out.find("setDensePart_M: nelemA = 20 nelemAOld = 29. (shrinked by 9) \n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("dispPack: nin = 3, min = 11, nelemA = 20\n"), std::string::npos);
    EXPECT_NE(r.out.find(" dsval[ 0] =   3 \n"), std::string::npos);
}

TEST(DenseDetectKernels, SortAndMarkLists) {
    std::vector<int> a = {5, 3, 9, 1, 3, 7, 0, 2, 8, 6, 4};
    qsortInt(a.data(), 0, static_cast<int>(a.size()) - 1);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    const int marks[6] = {9, 0, 3, 0, 0, 1};
    int number = -1;
    int* list = nullptr;
    ASSERT_EQ(isToNum(5, marks, &number, &list), 0);
    ASSERT_EQ(number, 2);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 5);
    std::free(list);
    const int none[3] = {1, 0, 0};
    ASSERT_EQ(isToNum(2, none, &number, &list), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(list, nullptr);
    testing::internal::CaptureStdout();
    const int l4[4] = {4, 5, 6, 7};
    dispIntList("x", 4, l4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "     x[ 0] =   4      x[ 1] =   5      x[ 2] =   6 \n     x[ 3] =   7 \n");
}
