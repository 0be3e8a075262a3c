/*
 * Checks quasi-Newton kernels against small dense reference matrices. For the dense update, the
 * packed matrix is expanded, updated with the textbook BFGS formula and compared with what the
 * kernel left in place. The limited-memory tests keep pairs in a circular store, factor a middle
 * matrix from them, and compare products and diagonals with a matrix rebuilt from the same pairs
 * in time order. Damping, the secant check, diagonal storage, zero steps and singular factors get
 * tests of their own. The kernels take scalars by pointer, and positions such as the store's start
 * are 1-based.
 */
#include "prep/quasi_newton.h"

#include <cmath>
#include <random>

#include "kernel_test_util.h"

namespace {

using kernel_test::KernelTest;
using kernel_test::stdout_of;

using Dense = std::vector<std::vector<double>>;

// Reads n(n+1)/2 values, each row from its diagonal rightwards, and mirrors them below it. For n =
// 3, {2, 0.5, 0, 3, 0.2, 1} gives the rows (2, 0.5, 0), (0.5, 3, 0.2), (0, 0.2, 1).
Dense unpack(int32_t n, const std::vector<double>& packed) {
    Dense b(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
    size_t p = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j) b[i][j] = b[j][i] = packed[p++];
    return b;
}

std::vector<double> times(const Dense& b, const std::vector<double>& v) {
    std::vector<double> out(v.size(), 0.0);
    for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = 0; j < v.size(); ++j) out[i] += b[i][j] * v[j];
    return out;
}

double dotv(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// The plain BFGS update of a dense matrix.
void bfgs(Dense& b, const std::vector<double>& s, const std::vector<double>& y) {
    // B s has to be formed before the loop, which overwrites b entry by entry. Both sBs and s'y
    // are divisors, so callers must pass pairs where neither is zero.
    const auto bs = times(b, s);
    const double sbs = dotv(s, bs), sy = dotv(s, y);
    for (size_t i = 0; i < s.size(); ++i)
        for (size_t j = 0; j < s.size(); ++j) b[i][j] += -bs[i] * bs[j] / sbs + y[i] * y[j] / sy;
}

class QuasiNewton : public KernelTest {};

TEST_F(QuasiNewton, UndampedUpdateIsThePlainBfgsUpdate) {
    const int32_t n = 3, neh = 6;
    std::vector<double> b{2, 0.5, 0, 3, 0.2, 1};  // packed upper triangle by rows
    const std::vector<double> s{1, -1, 0.5}, y{2, -1, 1};
    // Expanded before the kernel call, because the kernel updates b in place.
    Dense want = unpack(n, b);
    bfgs(want, s, y);
    std::vector<double> r(3), bs(3);
    double sbs = 0, sr = 0;
    const double damp = 0.2;
    bfgs_damped_update(&damp, &n, &neh, s.data(), y.data(), r.data(), bs.data(), b.data(), &sbs, &sr);
    // Here sBs = 4.05 and s'y = 3.5, well above 0.2 * 4.05 = 0.81, so r must be y exactly and not
    // merely close to it.
    EXPECT_EQ(r, y);  // theta_d = 1: damp * sBs <= s'y
    EXPECT_DOUBLE_EQ(sr, dotv(s, y));
    const Dense got = unpack(n, b);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-13);
}

TEST_F(QuasiNewton, DampedPackedUpdateSatisfiesTheDampedSecant) {
    const int32_t n = 3, neh = 6;
    std::vector<double> b{2, 0.5, 0, 3, 0.2, 1};
    const std::vector<double> s{1, -1, 0.5}, y{-1, 0.5, 0.1};  // s'y < 0: damped
    std::vector<double> r(3), bs(3), work(3);
    double sbs = 0, sr = 0;
    const double damp = 0.2;
    bfgs_damped_update(&damp, &n, &neh, s.data(), y.data(), r.data(), bs.data(), b.data(), &sbs, &sr);
    EXPECT_NE(r, y);
    EXPECT_GT(sr, 0.0);
    // With s'y = -1.45, theta_d = 0.8 * 4.05 / (4.05 + 1.45), about 0.589. Mixing y and Bs with
    // that weight lifts s'r to 0.81.
    EXPECT_NEAR(sr, damp * sbs, 1e-12);  // theta_d puts s'r at damp * sBs
    double gsnorm = -1;
    // Set before the captures, since the checks below read the text that cnfsec prints.
    set_output_level(2);
    const std::string out = stdout_of([&] { cnfsec(&n, &neh, b.data(), s.data(), r.data(), work.data(), &gsnorm); });
    EXPECT_LT(gsnorm, 1e-10);
    EXPECT_EQ(out.rfind("cnfsec: gsnorm = ", 0), 0u) << out;
    EXPECT_EQ(out.find("not satisfied"), std::string::npos);
    // Against the undamped y the secant condition fails, with a message.
    const std::string bad = stdout_of([&] { cnfsec(&n, &neh, b.data(), s.data(), y.data(), work.data(), &gsnorm); });
    EXPECT_GT(gsnorm, 1e-10);
    EXPECT_NE(bad.find("cnfsec: Secant condition not satisfied. gsnorm = "), std::string::npos);
}

TEST_F(QuasiNewton, DiagonalStorageStaysNonNegative) {
    // Passing neh equal to n selects diagonal storage: b holds four diagonal entries instead of
    // the ten of a packed triangle.
    const int32_t n = 4, neh = 4;
    std::vector<double> b{1, 2, 0.5, 3}, r(4), bs(4), work(4);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    const double damp = 0.2;
    for (int it = 0; it < 50; ++it) {
        std::vector<double> s(4), y(4);
        for (int i = 0; i < 4; ++i) {
            // s and y are drawn independently, so s'y takes either sign and the damped branch is
            // exercised as well as the plain one.
            s[i] = u(rng);
            y[i] = u(rng);
        }
        double sbs = 0, sr = 0;
        bfgs_damped_update(&damp, &n, &neh, s.data(), y.data(), r.data(), bs.data(), b.data(), &sbs, &sr);
        for (double d : b) ASSERT_GE(d, 0.0) << it;
        // The last argument may be null when the norm is not wanted. Returning at all is the check
        // here, as a negative diagonal entry makes cnfsec end the process.
        cnfsec(&n, &neh, b.data(), s.data(), y.data(), work.data(), nullptr);
    }
    std::vector<double> neg{1, -1e-3, 1, 1};
    const std::vector<double> s(4, 1.0);
    // The exit assertion runs the call in a child process, so the termination with code 1 does not
    // stop the test program.
    EXPECT_EXIT(cnfsec(&n, &neh, neg.data(), s.data(), s.data(), work.data(), nullptr), testing::ExitedWithCode(1), "");
}

TEST_F(QuasiNewton, ZeroStepLeavesTheMatrixAlone) {
    const int32_t n = 3, neh = 6;
    std::vector<double> b{2, 0.5, 0, 3, 0.2, 1};
    const std::vector<double> before = b;
    const std::vector<double> s{0, 0, 0}, y{1, 2, 3};
    std::vector<double> r(3), bs(3);
    // Starts at -1 so that the later comparison with 0 shows the kernel wrote sbs even though it
    // skipped the update.
    double sbs = -1, sr = -1;
    const double damp = 0.2;
    bfgs_damped_update(&damp, &n, &neh, s.data(), y.data(), r.data(), bs.data(), b.data(), &sbs, &sr);
    EXPECT_EQ(b, before);
    for (double v : b) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(sbs, 0.0);
    const int32_t nd = 3;
    std::vector<double> d{1, 1, 1};
    bfgs_damped_update(&damp, &nd, &nd, s.data(), y.data(), r.data(), bs.data(), d.data(), &sbs, &sr);
    EXPECT_EQ(d, (std::vector<double>{1, 1, 1}));
}

// Limited memory, n = 5, mbf = 3.
struct Store {
    // S and Y hold mbf columns of length n; k counts the columns in use and start is the 1-based
    // column of the oldest pair. M has room for a matrix of order 2 * mbf = 6.
    int32_t n = 5, mbf = 3, k = 0, start = 1;
    double theta = 1.7;
    std::vector<double> S = std::vector<double>(15), Y = std::vector<double>(15);
    std::vector<double> M = std::vector<double>(36), work = std::vector<double>(6), w = std::vector<double>(6);
    std::vector<int32_t> ipvt = std::vector<int32_t>(6);
    std::vector<std::vector<double>> s_hist, y_hist;  // chronological

    // Appends a pair at the next position, dropping the oldest when full.
    void push(const std::vector<double>& s, const std::vector<double>& y) {
        int32_t pos;
        if (k < mbf) {
            // Columns wrap past mbf: with start = 3 and k = 1 the position is 4, which becomes 1.
            pos = start + k;
            if (pos > mbf) pos -= mbf;
            ++k;
        } else {
            // When full, the oldest column is the one to overwrite, and the next oldest becomes
            // start; start = 3 moves on to 1.
            pos = start;
            start = start % mbf + 1;
        }
        std::copy(s.begin(), s.end(), S.begin() + (pos - 1) * n);
        std::copy(y.begin(), y.end(), Y.begin() + (pos - 1) * n);
        s_hist.push_back(s);
        y_hist.push_back(y);
    }
    // Must run after the last push and before multiply or diagonal, which use the M and ipvt it
    // fills. Returns 0 on success.
    int32_t factor() {
        int32_t ierr = 0;
        lbfgs_middle_matrix(&n, &k, &mbf, &start, &theta, S.data(), Y.data(), M.data(), ipvt.data(), work.data(),
                            &ierr);
        return ierr;
    }
    Dense explicit_matrix() const {
        Dense b(5, std::vector<double>(5, 0.0));
        for (int i = 0; i < 5; ++i) b[i][i] = theta;
        // The history is never trimmed, so only its last k pairs count: after five pushes with k =
        // 3, first is 2. They are applied oldest first because the result of successive BFGS
        // updates depends on their order.
        const size_t first = s_hist.size() - static_cast<size_t>(k);
        for (size_t p = first; p < s_hist.size(); ++p) bfgs(b, s_hist[p], y_hist[p]);
        return b;
    }
    std::vector<double> multiply(const std::vector<double>& v) {
        std::vector<double> out(5, 0.0);
        // Zero makes the kernel overwrite out; one makes it add to what is there.
        const int32_t acc = 0;
        const double alpha = 1.0;
        lbfgs_multiply(&acc, &alpha, &n, &k, &mbf, &start, &theta, M.data(), ipvt.data(), w.data(), Y.data(), S.data(),
                       v.data(), out.data());
        return out;
    }
    std::vector<double> diagonal() {
        std::vector<double> d(5, 0.0);
        lbfgs_diagonal(&n, &k, &mbf, &start, &theta, M.data(), ipvt.data(), w.data(), Y.data(), S.data(), d.data());
        return d;
    }
};

void expect_matches_explicit(Store& st, const char* what) {
    SCOPED_TRACE(what);
    // A failed assertion returns from this helper only, before the unusable factors are compared.
    ASSERT_EQ(st.factor(), 0);
    const Dense b = st.explicit_matrix();
    const std::vector<double> v{0.3, -1.2, 2.0, 0.7, -0.4};
    const auto got = st.multiply(v);
    const auto want = times(b, v);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-10 * (1 + std::fabs(want[i]))) << i;
    const auto d = st.diagonal();
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(d[i], b[i][i], 1e-10 * (1 + std::fabs(b[i][i]))) << i;
}

// Pairs with positive curvature: y = A s for a fixed SPD A.
std::pair<std::vector<double>, std::vector<double>> pair_for(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> s(5), y(5, 0.0);
    for (double& v : s) v = u(rng);
    // The diagonal runs from 3 to 7 and the off-diagonal entries are at most 0.15, so A is
    // diagonally dominant and s'y > 0 for any nonzero s.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) y[i] += (i == j ? 3.0 + i : 0.3 / (1 + i + j)) * s[j];
    return {s, y};
}

TEST_F(QuasiNewton, LimitedMemoryWithoutPairsIsTheScaledIdentity) {
    Store st;
    ASSERT_EQ(st.factor(), 0);
    const std::vector<double> v{1, 2, 3, 4, 5};
    const auto out = st.multiply(v);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(out[i], st.theta * v[i]);
    for (double d : st.diagonal()) EXPECT_DOUBLE_EQ(d, st.theta);
    // Accumulating form: out += alpha * B v.
    std::vector<double> acc(5, 1.0);
    const int32_t one = 1;
    const double alpha = 2.0;
    lbfgs_multiply(&one, &alpha, &st.n, &st.k, &st.mbf, &st.start, &st.theta, st.M.data(), st.ipvt.data(), st.w.data(),
                   st.Y.data(), st.S.data(), v.data(), acc.data());
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(acc[i], 1.0 + 2.0 * st.theta * v[i]);
}

TEST_F(QuasiNewton, CompactFormEqualsTheRecursedMatrix) {
    for (int32_t start : {1, 2, 3}) {
        std::mt19937 rng(11 + start);
        Store st;
        // Set before the first push, which derives its column from it. With start = 3, two pairs
        // occupy columns 3 and 1, so wrapping is tested before the store is full.
        st.start = start;
        for (int p = 0; p < 2; ++p) {
            const auto pr = pair_for(rng);
            st.push(pr.first, pr.second);
        }
        expect_matches_explicit(st, "two pairs");
        for (int p = 0; p < 3; ++p) {
            const auto pr = pair_for(rng);
            st.push(pr.first, pr.second);
        }
        EXPECT_EQ(st.k, 3);
        expect_matches_explicit(st, "five pairs, wrapped");
    }
}

TEST_F(QuasiNewton, DampedLimitedMemoryDifference) {
    const int32_t n = 2;
    const std::vector<double> s{1, 0}, bs{2, 0}, y{-1, 1};
    std::vector<double> r(2);
    const double damp = 0.2;
    lbfgs_damping(&damp, &n, s.data(), bs.data(), y.data(), r.data());
    // sBs = 2, s'y = -1: theta_d = 0.8 * 2 / 3.
    const double td = 0.8 * 2.0 / 3.0;
    // This is 0.4, equal to damp * sBs, since s picks out the first component.
    EXPECT_DOUBLE_EQ(r[0], td * -1 + (1 - td) * 2);
    EXPECT_DOUBLE_EQ(r[1], td * 1);
    const std::vector<double> y2{1, 5};
    lbfgs_damping(&damp, &n, s.data(), bs.data(), y2.data(), r.data());
    // Now s'y = 1 exceeds 0.4, so y2 comes back unchanged.
    EXPECT_EQ(r, y2);
}

TEST_F(QuasiNewton, SingularMiddleMatrixIsNeverUsed) {
    Store st;
    st.push(std::vector<double>(5, 0.0), std::vector<double>(5, 0.0));
    // A zero pair makes the middle matrix all zeros, so the factorization has no pivot. The
    // products below must then fall back to theta times the identity although k is 1.
    EXPECT_EQ(st.factor(), 10);
    EXPECT_EQ(st.ipvt[0], 0);
    const std::vector<double> v{1, 2, 3, 4, 5};
    const auto out = st.multiply(v);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(out[i], st.theta * v[i]);
    for (double d : st.diagonal()) EXPECT_DOUBLE_EQ(d, st.theta);
}

TEST_F(QuasiNewton, DenseLuSolvesBothSystems) {
    std::vector<double> a{0, 2, 1, 4, 1, 0, 1, 3, 5};  // column-major, needs pivoting
    // dgeco replaces a with its factors, so the right-hand sides need this copy.
    const std::vector<double> a0 = a;
    const int32_t n = 3;
    std::vector<int32_t> ipvt(3);
    std::vector<double> z(3);
    double rcond = 0;
    dgeco(a.data(), &n, &n, ipvt.data(), &rcond, z.data());
    EXPECT_GT(rcond, 0.01);
    // Job 0 solves A x = b and job 1 the transposed system, both from the same factors. Swapping
    // the indices into a0 builds the matching right-hand side, and dgesl overwrites b with the
    // solution.
    for (int32_t job : {0, 1}) {
        std::vector<double> x{1, -2, 3}, b(3, 0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) b[i] += (job == 0 ? a0[j * 3 + i] : a0[i * 3 + j]) * x[j];
        dgesl(a.data(), &n, &n, ipvt.data(), b.data(), &job);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-13) << job;
    }
    // The second column is twice the first, so elimination leaves 2 - 0.5 * 4 = 0 as the last
    // pivot, exactly, and info reports it.
    std::vector<double> sing{1, 2, 2, 4};
    const int32_t two = 2;
    int32_t info = 0;
    dgefa(sing.data(), &two, &two, ipvt.data(), &info);
    EXPECT_GT(info, 0);
}

}  // namespace
