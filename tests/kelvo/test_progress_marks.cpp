// Progress marks and their column counter.
#include <gtest/gtest.h>

#include <string>

#include "kelvo/progress_marks.h"

namespace {

// Returns what the characters print at the given kind. The column is a global that this helper
// does not reset, so each call carries on where the last one ended.
std::string marks(const std::string& chars, int kind = 0) {
    testing::internal::CaptureStdout();
    for (char ch : chars) progress_char(&kind, ch);
    return testing::internal::GetCapturedStdout();
}

TEST(ProgressMarks, MarksCountColumnsAndWrapAt73) {
    progress_column = 0;
    EXPECT_EQ(marks("01."), "01.");
    EXPECT_EQ(progress_column, 3);
    progress_column = 71;
    EXPECT_EQ(marks("2"), "2");
    EXPECT_EQ(progress_column, 72);
    // The 73rd column wraps: line end, 7-blank indent, a blank, the mark.
    EXPECT_EQ(marks("#"), "\n        #");
    EXPECT_EQ(progress_column, 9);
}

TEST(ProgressMarks, KindOneWritesEightBlanksAndBEndsTheLine) {
    progress_column = 10;
    EXPECT_EQ(marks("x", 1), "        ");
    EXPECT_EQ(progress_column, 18);
    EXPECT_EQ(marks("B"), "B\n");
    EXPECT_EQ(progress_column, 19);  // the line end is not counted
    progress_column = 70;
    // 70 + 8 passes 72, so the blanks move to a new line: 7 of indent and 8 of the mark give
    // column 15.
    EXPECT_EQ(marks("x", 1), "\n               ");
    EXPECT_EQ(progress_column, 15);
}

TEST(ProgressMarks, IterationLogWrapsAt78) {
    progress_column = 70;
    testing::internal::CaptureStdout();
    EXPECT_EQ(itlog_advance(5), 0);
    // 75 + 5 passes 78, so the line breaks first and the count becomes 7 + 5 = 12. Only the line
    // end and the indent are printed.
    EXPECT_EQ(itlog_advance(5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n       ");
    EXPECT_EQ(progress_column, 12);
}

}  // namespace
