#include "platform/dense_libs.h"

#include <gtest/gtest.h>

// The routines open their libraries on the first call and give the
// libraries' own answers (checked by hand).
TEST(DenseLibs, RoutinesOpenTheirLibraryOnFirstCall) {
    using platform::DenseLib;
    // Nothing in this program calls a dense routine before this point.
    ASSERT_FALSE(platform::dense_library_loaded(DenseLib::kLapack));
    ASSERT_FALSE(platform::dense_library_loaded(DenseLib::kCblas));
    ASSERT_FALSE(platform::dense_library_loaded(DenseLib::kBlas));

    const int n3 = 3, one = 1;
    const double x[3] = {1, 2, 3}, y[3] = {4, -5, 6};
    EXPECT_EQ(ddot_(&n3, x, &one, y, &one), 12.0);
    EXPECT_EQ(idamax_(&n3, y, &one), 3);  // Fortran index of 6
    EXPECT_TRUE(platform::dense_library_loaded(DenseLib::kBlas));
    EXPECT_FALSE(platform::dense_library_loaded(DenseLib::kLapack));

    // 2x + y = 3, x + 3y = 5: x = 0.8, y = 1.4
    const int n2 = 2;
    double a[4] = {2, 1, 1, 3}, b[2] = {3, 5};
    int ipiv[2] = {0, 0}, info = -1;
    dgetrf_(&n2, &n2, a, &n2, ipiv, &info);
    ASSERT_EQ(info, 0);
    dgetrs_("N", &n2, &one, a, &n2, ipiv, b, &n2, &info);
    ASSERT_EQ(info, 0);
    EXPECT_NEAR(b[0], 0.8, 1e-15);
    EXPECT_NEAR(b[1], 1.4, 1e-15);
    EXPECT_TRUE(platform::dense_library_loaded(DenseLib::kLapack));

    // A A' of A = [1 2; 3 4] (column-major), lower part: 5, 11, 25
    const double m[4] = {1, 3, 2, 4};
    double c[4] = {0, 0, -7, 0};
    cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, 2, 2, 1.0, m, 2, 0.0, c, 2);
    EXPECT_EQ(c[0], 5.0);
    EXPECT_EQ(c[1], 11.0);
    EXPECT_EQ(c[2], -7.0);  // upper part untouched
    EXPECT_EQ(c[3], 25.0);
    EXPECT_TRUE(platform::dense_library_loaded(DenseLib::kCblas));
}

TEST(DenseLibs, AMissingRoutineEndsTheRunWithTheEnvironmentError) {
    EXPECT_EXIT(platform::dense_routine(platform::DenseLib::kBlas, "no_such_routine_"),
                testing::ExitedWithCode(1), "no routine no_such_routine_ in libblas.so.3");
}
