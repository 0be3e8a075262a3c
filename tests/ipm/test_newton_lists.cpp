// Coordinate lists, Hessian diagonal magnitudes and the small kernels of
// the Newton set-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/newton_lists.h"

namespace {

// The capture must start before f runs. The flush pushes out text still held in the C output
// buffer before the capture is read.
std::string out_of(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Hessian by columns, n 3: column 1 rows 1, 2; column 2 none; column 3
// rows 1, 3.
const std::vector<int32_t> kHptr{1, 3, 3, 5}, kHrow{1, 2, 1, 3};
// The values pair with the rows above by position: -1.0 is entry (2, 1) and 0.5 is entry (1, 3).
const std::vector<double> kHval{4.0, -1.0, 0.5, -2.0};

// The list repeats the column storage as row, column and value, one triple per entry. A full list
// stops the copy but keeps what was already written.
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
    // Clearing the rows makes the fourth place a witness: it stays 0 if nothing is written beyond
    // the capacity of 3.
    std::fill(r.begin(), r.end(), 0);
    const std::string out = out_of([&] {
        ipm::clhnl1(3, kHptr.data(), kHrow.data(), kHval.data(), 3, r.data(), c.data(), v.data(), &count, &st);
    });
    set_output_level(0);
    EXPECT_EQ(st, 10);
    // count gives the entries kept, 3; the number needed, 4, appears in the message.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(r, (std::vector<int32_t>{1, 2, 1, 0}));
    EXPECT_NE(out.find("clhnl1: nhnmx too large (nhnmx,nhnmx1) =(         4,         3)"), std::string::npos) << out;
    // An empty Hessian: empty list, status as it was.
    const std::vector<int32_t> empty{1, 1, 1, 1};
    // The call before left status 10, and an empty Hessian does not clear it, so the test sets it
    // to 0 itself.
    st = 0;
    // Row and value arrays may be null here, since equal column pointers mean that no entry is
    // read.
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
        // The three constraint entries do not fit into two places. The needed count in the message
        // is 3, not 4, because row 0 is not counted.
        ipm::clanl1(2, ptr.data(), cols.data(), vals.data(), 2, r.data(), c.data(), v.data(), &count, &st);
    });
    set_output_level(0);
    EXPECT_EQ(st, 10);
    EXPECT_EQ(count, 2);
    EXPECT_NE(out.find("clanl1: nanmx too large (nanmx,nanmx1) =(         3,         2)"), std::string::npos) << out;
}

// The diagonal takes |4| from column 1, |-2| from column 3 and, for column 2, the quadratic terms
// alone.
TEST(NewtonLists, HessianDiagonalSumsMagnitudesOfSingleTerms) {
    ipm::HessDiagData h;
    h.n = 3, h.neh = 4, h.hptr = kHptr.data(), h.hrow = kHrow.data(), h.hval = kHval.data();
    // Column 2 position (2, 2): objective -1.5 and a constraint term 2.0
    // of row 1 with y_1 = 0.75 (−1.5 + 1.5 would cancel); a (1, 3) pair is
    // off the diagonal.
    const std::vector<int32_t> j2q{1, 2, 3, 3}, j1q{3, 2}, ipq{1, 2, 4}, iq{1, 0, 1};
    const std::vector<double> aq{5.0, -1.5, 2.0};
    h.neq = 2, h.j2q = j2q.data(), h.j1q = j1q.data(), h.ipq = ipq.data(), h.iq = iq.data(), h.aq = aq.data();
    // y is indexed from row 1, so this one value belongs to row 1, while terms marked 0 belong to
    // the objective and take no multiplier.
    const double y[] = {0.75};
    std::vector<double> d(3, 7.0);
    ipm::hess_abs_diag(h, y, d.data());
    // Column 2 gives |-1.5| + |2 * 0.75| = 3. The old 7s are overwritten.
    EXPECT_EQ(d, (std::vector<double>{4.0, 3.0, 2.0}));
    h.hessMode = 1;
    ipm::hess_abs_diag(h, y, d.data());
    // In this mode the quadratic terms are left out, so column 2, which has no stored entry, falls
    // to 0.
    EXPECT_EQ(d, (std::vector<double>{4.0, 0.0, 2.0}));
    // The extended semidefinite Hessian: diagonal entries only.
    const std::vector<int32_t> xr{1, 2, -1}, xc{1, 3, -1};
    const std::vector<double> xv{-8.0, 5.0, 5.0};
    // This kernel adds to d instead of replacing it: entry (1, 1) contributes 8 / 4 = 2 and turns
    // 4 into 6. Entry (2, 3) is off the diagonal, and the pair of -1 is skipped although its row
    // and column are equal.
    ipm::clgofssdp(3, xr.data(), xc.data(), xv.data(), 4.0, d.data());
    EXPECT_EQ(d, (std::vector<double>{6.0, 0.0, 2.0}));
    // Without index lists there is nothing to place, so d must not change, even though values are
    // passed.
    ipm::clgofssdp(3, nullptr, nullptr, xv.data(), 4.0, d.data());
    EXPECT_EQ(d, (std::vector<double>{6.0, 0.0, 2.0}));
}

TEST(NewtonLists, LinearPartRatioAndUnscaledPoint) {
    // Rows 0..2: row 1 a constant and 2·x1 + x3, row 2 −x2.
    const std::vector<int32_t> il{1, 1, 4, 5}, jl{0, 1, 3, 2};
    const std::vector<double> al{10.0, 2.0, 1.0, -1.0}, v{1.0, 2.0, 3.0};
    std::vector<double> w{1.0, 1.0};
    // A first argument of 0 switches the update off, and in the next call an element count of 0
    // does the same; w stays at 1 in both.
    ipm::linear_part_axpy(0, 2, 4, il.data(), jl.data(), al.data(), 2.0, v.data(), w.data());
    EXPECT_EQ(w, (std::vector<double>{1.0, 1.0}));
    ipm::linear_part_axpy(1, 2, 0, il.data(), jl.data(), al.data(), 2.0, v.data(), w.data());
    EXPECT_EQ(w, (std::vector<double>{1.0, 1.0}));
    ipm::linear_part_axpy(1, 2, 4, il.data(), jl.data(), al.data(), 2.0, v.data(), w.data());
    // Row 1: 1 + 2 * (2 * 1 + 1 * 3) = 11, with the constant 10 left out. Row 2: 1 - 2 * 2 = -3.
    EXPECT_EQ(w, (std::vector<double>{11.0, -3.0}));

    // For arguments a, b, c, d the results fit the test |c| / |a| >= |d| / |b|: 2 against 2, 1
    // against 1.5, and 2 against 2. A tie counts as yes and signs do not matter.
    EXPECT_EQ(ipm::relative_ratio_ge(1.0, 1.0, 2.0, -2.0), 1);
    EXPECT_EQ(ipm::relative_ratio_ge(1.0, 2.0, 1.0, 3.0), 0);
    EXPECT_EQ(ipm::relative_ratio_ge(2.0, 1.0, -4.0, 2.0), 1);

    const double x[] = {2.0, 9.0}, d[] = {4.0, 3.0}, e[] = {1.0, -1.0};
    const int32_t p[] = {3, 1};
    // The -7 marks places that are not written. Model variable 2 is missing from p, so its mark
    // must survive.
    std::vector<double> out(3, -7.0);
    ipm::unscaled_point(5, 2, x, d, e, p, 3, out.data());
    // 2 / 4 + 1 = 1.5 goes to position 3 and 9 / 3 - 1 = 2 to position 1.
    EXPECT_EQ(out, (std::vector<double>{2.0, -7.0, 1.5}));
}

}  // namespace

#include "ipm/sdp_block_products.h"

namespace {

using Mat = std::vector<double>;  // column by column

// A plain dense product serves as the reference, independent of the sparse block code. Entry (i,
// j) is at j * n + i.
Mat mul(const Mat& A, const Mat& B, int n) {
    Mat C(static_cast<size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) C[static_cast<size_t>(j * n + i)] += A[static_cast<size_t>(k * n + i)] * B[static_cast<size_t>(j * n + k)];
    return C;
}

// The block kernels must give S * M * B, where M is the weighted sum of the sparse matrices, and S
// * (M * B - I) in the shifted form.
TEST(SdpBlockProducts, WeightedAndShiftedEqualDenseProducts) {
    // Two blocks (orders 1 and 3), m 2; block 2 is the one multiplied, at
    // offset 1. A_1 = e1e2ᵀ + e2e1ᵀ + 2·e3e3ᵀ, A_2 = e1e1ᵀ, A_3 = e2e3ᵀ + e3e2ᵀ.
    const int n = 3;
    const std::vector<int32_t> adim{1, 3};
    // Each block has m + 1 = 3 matrices, and a matrix's entries run from its pointer up to the
    // next one. In block 2 that gives entries 1 and 2, then 3, then 4.
    const std::vector<int32_t> ahead{1, 1, 1, 1, 3, 4, 5};  // block 1 empty; block 2 matrices 1..3
    // One triangle is stored: the entry (2, 1) stands for (1, 2) as well, while a diagonal entry
    // counts once.
    const std::vector<int32_t> arow{2, 3, 1, 3}, acol{1, 3, 1, 2};
    const std::vector<double> aval{1.0, 2.0, 1.0, 1.0};
    ipm::SdpBlockData a;
    a.m = 2, a.adim = adim.data(), a.ahead = ahead.data(), a.arow = arow.data(), a.acol = acol.data();
    a.aval = aval.data();
    // S is symmetric but the second matrix is not, so using its transpose by mistake would change
    // the result.
    const Mat S{4, 1, 0, 1, 3, 1, 0, 1, 2}, Bm{1, 2, 0, -1, 1, 3, 0.5, 0, 2};
    // The ten places are one for block 1 and nine for the 3 by 3 block. C starts at 9, so
    // untouched places can be told apart.
    Mat Sfull(10, 0.0), Bfull(10, 0.0), C(10, 9.0);
    std::copy(S.begin(), S.end(), Sfull.begin() + 1);
    std::copy(Bm.begin(), Bm.end(), Bfull.begin() + 1);
    const double w[] = {0.5, -2.0};
    Mat M{w[1], w[0], 0, w[0], 0, 0, 0, 0, 2 * w[0]};
    ipm::sdp_weighted_block_product(C.data(), Sfull.data(), Bfull.data(), a, w, 2, 1);
    Mat want = mul(S, mul(M, Bm, n), n);
    // The place of block 1 lies before the offset and must not be written.
    EXPECT_EQ(C[0], 9.0);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(C[static_cast<size_t>(k + 1)], want[static_cast<size_t>(k)], 1e-12) << k;
    // Shifted: the last matrix with weight 1, minus the identity.
    M[5] += 1.0, M[7] += 1.0;
    Mat MB = mul(M, Bm, n);
    // The identity is taken off between the two products, so S multiplies the difference.
    for (int i = 0; i < n; ++i) MB[static_cast<size_t>(i * n + i)] -= 1.0;
    want = mul(S, MB, n);
    ipm::sdp_shifted_block_product(C.data(), Sfull.data(), Bfull.data(), a, w, 2, 1, 0, 0, nullptr, nullptr, nullptr);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(C[static_cast<size_t>(k + 1)], want[static_cast<size_t>(k)], 1e-12) << k;
    // Zero weights and an empty last matrix: −S.
    const std::vector<int32_t> head0{1, 1, 1, 1, 3, 4, 4};
    a.ahead = head0.data();
    const double zero[] = {0.0, 0.0};
    ipm::sdp_shifted_block_product(C.data(), Sfull.data(), Bfull.data(), a, zero, 2, 1, 0, 0, nullptr, nullptr,
                                   nullptr);
    // With M = 0 the expression S * (M * B - I) reduces to -S, which checks the identity part on
    // its own.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(C[static_cast<size_t>(k + 1)], -S[static_cast<size_t>(k)], 1e-12) << k;
}

}  // namespace
