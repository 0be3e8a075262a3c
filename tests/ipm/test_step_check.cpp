// The Newton-step check kernels and the Jacobian product.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ipm/step_check.h"
#include "support/scratch_dir.h"

namespace {

// Feeds small hand-made vectors to the step-check kernels and compares the results with worked
// values. Outputs start at junk such as 9, 5 or -1, so a kernel that adds to them or skips an
// entry is caught. Index lists count from 1: here column 3 has both bounds and gives 5 - 2 = 3,
// while column 2 has none and must become 0.
TEST(StepCheck, DualVectorAndSums) {
    const int32_t ixl[] = {1, 3}, ixu[] = {3}, isl[] = {2}, isu[] = {1, 2};
    const double zl[] = {1.0, 2.0}, zu[] = {5.0}, wl[] = {4.0}, wu[] = {0.5, 1.5};
    std::vector<double> v(3, 9.0), w(2, 9.0);
    ipm::step_check_dual_vector(3, 2, 1, ixl, ixu, zl, zu, 2, 1, 2, isl, isu, wl, wu, v.data(), w.data());
    EXPECT_EQ(v, (std::vector<double>{-1.0, 0.0, 3.0}));
    EXPECT_EQ(w, (std::vector<double>{0.5, -2.5}));
    const double a[] = {1.0, -2.0, 3.0, 4.0}, b[] = {-3.0, 1.0, 1.0, -10.0};
    double s1 = 0, s2 = 0;
    ipm::step_check_sums(2, 1, a, b, &s1, &s2);
    // The first two pairs sum to -2 and -1, giving 3 in magnitude, and the third gives 4; the last
    // pair lies beyond the counts 2 and 1.
    EXPECT_EQ(s1, 3.0);
    EXPECT_EQ(s2, 4.0);
}

TEST(StepCheck, JacobianProductEqualsDense) {
    // n 3, m 2. Row 1: constant, 2·x1 − x3, listed entry (1, 2) 0.5. Row 2:
    // x2 and the quadratic terms 3·x1·x2 + 2·x3² (Jacobian at u: row 2 gets
    // 3·u2·d1 + 3·u1·d2 + 2·u3·d3).
    const std::vector<int32_t> il{1, 1, 4, 5}, jl{0, 1, 3, 2}, j2q{1, 2, 2, 3}, j1q{2, 3}, ipq{1, 2, 4},
        iq{2, 0, 2}, iarw1{1}, jacl1{2};
    // The second quadratic pair owns entries 2 and 3; the 9.0 carries row number 0 in iq and must
    // not reach either result.
    const std::vector<double> al{7.0, 2.0, -1.0, 1.0}, aq{3.0, 9.0, 2.0}, anl1{0.5};
    ipm::JacobianData j;
    j.m = 2, j.il = il.data(), j.jl = jl.data(), j.al = al.data(), j.nel = 4;
    j.n = 3, j.neq = 2, j.neqi = 3, j.j2q = j2q.data(), j.j1q = j1q.data(), j.ipq = ipq.data(), j.iq = iq.data();
    j.aq = aq.data(), j.nanmx1 = 1, j.iarw1 = iarw1.data(), j.jacl1 = jacl1.data(), j.anl1 = anl1.data();
    const double u[] = {1.0, -2.0, 0.5}, d[] = {0.3, 0.7, -1.1};
    const double want1 = 2.0 * d[0] - d[2] + 0.5 * d[1];
    const double want2 = d[1] + 3.0 * u[1] * d[0] + 3.0 * u[0] * d[1] + 2.0 * u[2] * d[2];
    std::vector<double> r(2, 5.0);
    const double t[] = {4.0};
    // The single t value is taken off row 2 only, so row 1 stays the bare product.
    ipm::step_check_primal_residual(j, 1, 1, t, u, d, r.data());
    EXPECT_NEAR(r[0], want1, 1e-15);
    EXPECT_NEAR(r[1], want2 - 4.0, 1e-15);
}

TEST(StepCheck, ChkrlvFileAndSums) {
    ScratchDir dir("chkrlv");
    ASSERT_TRUE(dir.ok());
    const double p[] = {1.0, 2.0}, q[] = {0.5, 0.0}, r[] = {0.0, 1.0}, t[] = {-0.5, -2.0};
    const double u[] = {0, 0, 1.0}, v[] = {2.0}, w[] = {-4.0};
    double s1 = -1, s2 = -1;
    // Line two of the dump shows 2 - 0 + 1 = 3 against 2, difference 1; the last line shows 1 + 2
    // = 3 against 4.
    ipm::chkrlv(2, 1, p, q, r, t, u, v, w, &s1, &s2);
    EXPECT_DOUBLE_EQ(s1, 1.0);
    EXPECT_DOUBLE_EQ(s2, 1.0);
    std::stringstream text;
    // A missing or empty dump leaves text empty, so the comparison below fails.
    text << std::ifstream("chkrlv").rdbuf();
    EXPECT_EQ(text.str(),
              "      5.0000000000E-01      5.0000000000E-01      0.0000000000E+00\n"
              "      3.0000000000E+00      2.0000000000E+00      1.0000000000E+00\n"
              "\n"
              "      3.0000000000E+00      4.0000000000E+00      1.0000000000E+00\n");
}

}  // namespace
