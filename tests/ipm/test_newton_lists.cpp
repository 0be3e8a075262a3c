// Coordinate lists, Hessian diagonal magnitudes and the small kernels of
// the Newton set-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/newton_lists.h"

namespace {

std::string out_of(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Hessian by columns, n 3: column 1 rows 1, 2; column 2 none; column 3
// rows 1, 3.
const std::vector<int32_t> kHptr{1, 3, 3, 5}, kHrow{1, 2, 1, 3};
const std::vector<double> kHval{4.0, -1.0, 0.5, -2.0};

TEST(NewtonLists, HessianListInColumnOrderAndCapacity) {
    std::vector<int32_t> r(4), c(4);
    std::vector<double> v(4);
    int64_t count = -1;
    int32_t st = 0;
    ipm::clhnl1(3, kHptr.data(), kHrow.data(), kHval.data(), 4, r.data(), c.data(), v.data(), &count, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(r, (std::vector<int32_t>{1, 2, 1, 3}));
    EXPECT_EQ(c, (std::vector<int32_t>{1, 1, 3, 3}));
    EXPECT_EQ(v, kHval);
    // One short: the line with both counts, status 10, three entries kept.
    set_output_level(2);
    std::fill(r.begin(), r.end(), 0);
    const std::string out = out_of([&] {
        ipm::clhnl1(3, kHptr.data(), kHrow.data(), kHval.data(), 3, r.data(), c.data(), v.data(), &count, &st);
    });
    set_output_level(0);
    EXPECT_EQ(st, 10);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(r, (std::vector<int32_t>{1, 2, 1, 0}));
    EXPECT_NE(out.find("clhnl1: nhnmx too large (nhnmx,nhnmx1) =(         4,         3)"), std::string::npos) << out;
    // An empty Hessian: empty list, status as it was.
    const std::vector<int32_t> empty{1, 1, 1, 1};
    st = 0;
    ipm::clhnl1(3, empty.data(), nullptr, nullptr, 4, r.data(), c.data(), v.data(), &count, &st);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(st, 0);
}

TEST(NewtonLists, JacobianListSkipsTheObjectiveRow) {
    // Rows 0..2: row 0 column 1; row 1 columns 2, 3; row 2 column 1.
    const std::vector<int32_t> ptr{1, 2, 4, 5}, cols{1, 2, 3, 1};
    const std::vector<double> vals{9.0, 1.0, 2.0, 3.0};
    std::vector<int32_t> r(3), c(3);
    std::vector<double> v(3);
    int64_t count = 0;
    int32_t st = 0;
    ipm::clanl1(2, ptr.data(), cols.data(), vals.data(), 3, r.data(), c.data(), v.data(), &count, &st);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(r, (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(c, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 3.0}));
    set_output_level(2);
    const std::string out = out_of([&] {
        ipm::clanl1(2, ptr.data(), cols.data(), vals.data(), 2, r.data(), c.data(), v.data(), &count, &st);
    });
    set_output_level(0);
    EXPECT_EQ(st, 10);
    EXPECT_EQ(count, 2);
    EXPECT_NE(out.find("clanl1: nanmx too large (nanmx,nanmx1) =(         3,         2)"), std::string::npos) << out;
}

TEST(NewtonLists, HessianDiagonalSumsMagnitudesOfSingleTerms) {
    ipm::HessDiagData h;
    h.n = 3, h.neh = 4, h.hptr = kHptr.data(), h.hrow = kHrow.data(), h.hval = kHval.data();
    // Column 2 position (2, 2): objective -1.5 and a constraint term 2.0
    // of row 1 with y_1 = 0.75 (−1.5 + 1.5 would cancel); a (1, 3) pair is
    // off the diagonal.
    const std::vector<int32_t> j2q{1, 2, 3, 3}, j1q{3, 2}, ipq{1, 2, 4}, iq{1, 0, 1};
    const std::vector<double> aq{5.0, -1.5, 2.0};
    h.neq = 2, h.j2q = j2q.data(), h.j1q = j1q.data(), h.ipq = ipq.data(), h.iq = iq.data(), h.aq = aq.data();
    const double y[] = {0.75};
    std::vector<double> d(3, 7.0);
    ipm::hess_abs_diag(h, y, d.data());
    EXPECT_EQ(d, (std::vector<double>{4.0, 3.0, 2.0}));
    h.hessMode = 1;
    ipm::hess_abs_diag(h, y, d.data());
    EXPECT_EQ(d, (std::vector<double>{4.0, 0.0, 2.0}));
    // The extended semidefinite Hessian: diagonal entries only.
    const std::vector<int32_t> xr{1, 2, -1}, xc{1, 3, -1};
    const std::vector<double> xv{-8.0, 5.0, 5.0};
    ipm::clgofssdp(3, xr.data(), xc.data(), xv.data(), 4.0, d.data());
    EXPECT_EQ(d, (std::vector<double>{6.0, 0.0, 2.0}));
    ipm::clgofssdp(3, nullptr, nullptr, xv.data(), 4.0, d.data());
    EXPECT_EQ(d, (std::vector<double>{6.0, 0.0, 2.0}));
}

TEST(NewtonLists, LinearPartRatioAndUnscaledPoint) {
    // Rows 0..2: row 1 a constant and 2·x1 + x3, row 2 −x2.
    const std::vector<int32_t> il{1, 1, 4, 5}, jl{0, 1, 3, 2};
    const std::vector<double> al{10.0, 2.0, 1.0, -1.0}, v{1.0, 2.0, 3.0};
    std::vector<double> w{1.0, 1.0};
    ipm::linear_part_axpy(0, 2, 4, il.data(), jl.data(), al.data(), 2.0, v.data(), w.data());
    EXPECT_EQ(w, (std::vector<double>{1.0, 1.0}));
    ipm::linear_part_axpy(1, 2, 0, il.data(), jl.data(), al.data(), 2.0, v.data(), w.data());
    EXPECT_EQ(w, (std::vector<double>{1.0, 1.0}));
    ipm::linear_part_axpy(1, 2, 4, il.data(), jl.data(), al.data(), 2.0, v.data(), w.data());
    EXPECT_EQ(w, (std::vector<double>{11.0, -3.0}));

    EXPECT_EQ(ipm::relative_ratio_ge(1.0, 1.0, 2.0, -2.0), 1);
    EXPECT_EQ(ipm::relative_ratio_ge(1.0, 2.0, 1.0, 3.0), 0);
    EXPECT_EQ(ipm::relative_ratio_ge(2.0, 1.0, -4.0, 2.0), 1);

    const double x[] = {2.0, 9.0}, d[] = {4.0, 3.0}, e[] = {1.0, -1.0};
    const int32_t p[] = {3, 1};
    std::vector<double> out(3, -7.0);
    ipm::unscaled_point(5, 2, x, d, e, p, 3, out.data());
    EXPECT_EQ(out, (std::vector<double>{2.0, -7.0, 1.5}));
}

}  // namespace
