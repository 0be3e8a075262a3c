// The push/pop pair of the diagonal-block copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ipm/setrr_copies.h"

namespace {

TEST(SetrrCopies, PushKeepsCopiesPopFreesThem) {
    double dgx[] = {1.0, 2.0, 3.0}, dgs[] = {4.0, 5.0};
    testing::internal::CaptureStdout();
    ipm::pshdxs(3, dgx, 2, dgs);
    const std::string pushed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pushed, "pshdxs, pushed dgx,dgs, n = 3, mi = 2\n");
    // Changing the source after the push tells a copy from a stored pointer: dgxsv must still
    // start with 1.
    dgx[0] = 9.0;
    ASSERT_NE(ipm::dgxsv(), nullptr);
    EXPECT_EQ(ipm::dgxsv()[0], 1.0);
    EXPECT_EQ(ipm::dgssv()[1], 5.0);
    testing::internal::CaptureStdout();
    ipm::popdxs();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "popdxs, poped dgx,dgs\n");
    // Null pointers after the pop mark that no blocks are kept.
    EXPECT_EQ(ipm::dgxsv(), nullptr);
    EXPECT_EQ(ipm::dgssv(), nullptr);
}

// The first pop matches the push and must succeed; the second finds nothing kept and has to end
// the process with code 1.
void pop_twice() {
    double d[] = {1.0};
    ipm::pshdxs(1, d, 1, d);
    ipm::popdxs();
    std::fflush(stdout);
    ipm::popdxs();
}

TEST(SetrrCopiesDeath, SecondPopIsAnInternalError) {
    EXPECT_EXIT(pop_twice(), testing::ExitedWithCode(1), "");
}

}  // namespace
