// Pricing and dual ratio-test kernels: hand cases and agreement of the
// dense, all-at-lower and sparse forms on random rows.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "simplex/sx_price_kernels.h"

namespace {
// Thresholds, not exact codes: a status at or below L counts as at lower, one at or above U as at
// upper, and anything between as free. That is how -92 and 92 fall on the same sides as -91 and
// 91.
const int L = -91, U = 91;

// Parallel vectors with one entry per position, which must have equal length. The brace
// initializers below rely on the order status, d, alpha.
struct Row {
    std::vector<int> status;
    std::vector<double> d, alpha;
};

// Runs the dense kernel over the whole row; the range it takes includes its last position. The
// result is the chosen position, or -1 without a candidate. The starting values 99 and -1 are no
// valid results for these short rows, so an output left unwritten shows up.
int dense_p(const Row& r, double tola, double delta, int* countOut = nullptr) {
    const int last = static_cast<int>(r.d.size()) - 1;
    int j = 99, count = -1;
    std::vector<int> list(r.d.size() + 1);
    sxdrtp(0, last, r.alpha.data(), r.d.data(), tola, delta, r.status.data(), L, U, j, count, list.data());
    if (countOut) *countOut = count;
    return j;
}
}  // namespace

TEST(SxPriceKernels, DualInfeasibilityScans) {
    // Pending flips count as at lower and at upper; a violation equal to the
    // tolerance does not count.
    const std::vector<int> st = {-92, 92, -91, 91, 10, 0, -73};
    // The violation is -d at lower, d at upper and |d| in between. That gives 0.5, 0.5, -1e-7, -3,
    // 1e-7, 2e-7 and 0, so with tolerance 1e-7 only positions 0, 1 and 5 count. Position 4 equals
    // the tolerance exactly.
    const std::vector<double> d = {-0.5, 0.5, 1e-7, -3.0, -1e-7, 2e-7, 0.0};
    const int n = static_cast<int>(st.size());
    int j = 7;
    sxdinf(n, st.data(), d.data(), 1e-7, L, U, j);
    EXPECT_EQ(j, 0);
    // Positions are relative to the pointers passed in, so a caller scanning part of a row has to
    // add the offset back.
    sxdinf(n - 2, st.data() + 2, d.data() + 2, 1e-7, L, U, j);
    EXPECT_EQ(j, 3);  // position 5 of the full row, counted from 2
    int count = -1;
    std::vector<int> list(n);
    sxdinfs(n, st.data(), d.data(), 1e-7, L, U, count, list.data());
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 1);
    EXPECT_EQ(list[2], 5);
    // Largest violation above a threshold; ties keep the first.
    j = -1;
    // Goes in as the threshold to beat and comes out as the largest violation found.
    double v = 1e-10;
    sxdmax(n, st.data(), d.data(), j, v, L, U);
    EXPECT_EQ(j, 0);
    EXPECT_EQ(v, 0.5);
    j = -1;
    v = 0.5;  // nothing strictly above: both stay
    sxdmax(n, st.data(), d.data(), j, v, L, U);
    EXPECT_EQ(j, -1);
    EXPECT_EQ(v, 0.5);
    // Weighted pricing: |d|/w, ties keep the lowest position.
    const std::vector<double> w = {1.0, 1.0, 1.0, 1.0, 1.0, 1e-7, 1.0};
    sxpricd(n, st.data(), d.data(), w.data(), 1e-7, j, L, U);
    EXPECT_EQ(j, 5);  // 2e-7 / 1e-7 beats 0.5
    // With equal weights the tiny weight's advantage is gone: positions 0 and 1 tie at 0.5 and the
    // lower one wins.
    const std::vector<double> w2(n, 1.0);
    sxpricd(n, st.data(), d.data(), w2.data(), 1e-7, j, L, U);
    EXPECT_EQ(j, 0);
    // Empty ranges.
    sxdinf(0, st.data(), d.data(), 1e-7, L, U, j);
    // An empty range must overwrite j, which still holds 0 from the call before.
    EXPECT_EQ(j, -1);
    sxpricd(0, st.data(), d.data(), w.data(), 1e-7, j, L, U);
    EXPECT_EQ(j, -1);
}

TEST(SxPriceKernels, WeightedPricingAgreesWithThePlainScan) {
    // Scores that tie or differ in the last bits: the choice is the largest
    // |d|/w computed by division, the lowest position on ties.
    std::mt19937 gen(61);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::vector<int> codes = {-91, 91, 10, -92, 92, 0};
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + static_cast<int>(u(gen) * 60);
        std::vector<int> st(n);
        std::vector<double> d(n), w(n);
        for (int k = 0; k < n; ++k) {
            // The remainder keeps the index inside the table even if the product should reach its
            // size.
            st[k] = codes[static_cast<int>(u(gen) * codes.size()) % codes.size()];
            // Odd rounds use the same base at each position, so many scores tie; even rounds draw
            // a new one each time.
            const double base = round % 2 ? 0.75 : 1.0 + u(gen);
            // In two rounds of three the weight is 1 to 4 times a power of two. Then 0.75 * w is
            // exact and dividing by w returns 0.75 exactly, which makes true ties. The other
            // rounds use arbitrary weights, where rounding can split equal scores in the last
            // bits.
            w[k] = round % 3 ? std::ldexp(1.0 + static_cast<int>(u(gen) * 4), static_cast<int>(u(gen) * 40) - 20)
                             : 1.0 + u(gen) * 1e3;
            double x = base * w[k];
            // Moves some entries to the neighbouring double, down or up, so that scores differ by
            // the least possible amount. A kernel that compares by cross-multiplying could then
            // choose differently from one that divides.
            if (u(gen) < 0.3) x = std::nextafter(x, u(gen) < 0.5 ? 0.0 : 1e300);
            // The other entries stay above the tolerance 1e-7: the smallest is about 0.75 * 2^-20,
            // or 7e-7.
            if (u(gen) < 0.2) x = 1e-9;  // below the tolerance
            // The sign is chosen so that x is the violation whatever the status: negative at
            // lower, positive at upper, either one when free.
            d[k] = st[k] <= L ? -x : (st[k] >= U ? x : (u(gen) < 0.5 ? x : -x));
        }
        int want = -1;
        double best = 0.0;
        for (int k = 0; k < n; ++k) {
            const double x = st[k] <= L ? -d[k] : (st[k] >= U ? d[k] : std::fabs(d[k]));
            if (!(x > 1e-7)) continue;
            // Strictly greater keeps the lowest position on a tie, the rule the kernel has to
            // follow.
            if (want < 0 || x / w[k] > best) {
                best = x / w[k];
                want = k;
            }
        }
        int j = 5;
        sxpricd(n, st.data(), d.data(), w.data(), 1e-7, j, L, U);
        // Stops at the first disagreement; the fixed seed makes the same round fail again.
        ASSERT_EQ(j, want) << "round " << round;
    }
}

TEST(SxPriceKernels, DenseRatioTestHandCases) {
    struct Case {
        const char* what;
        Row row;
        double delta;
        int want;
    };
    // A position at lower is a candidate if alpha > 0, one at upper if alpha < 0, and the smallest
    // |d| / |alpha| wins. In the pending case these are 0.5 / 1 against 4 / 1, so position 0 is
    // chosen. A free position has ratio 0, and a bounded one displaces it only if its own ratio is
    // also 0 and its pivot is larger.
    const Case cases[] = {
        {"one candidate", {{-91, -91, 91}, {1.0, 2.0, -1.0}, {1.0, -1.0, 1.0}}, 0.0, 0},
        {"no candidate", {{-91, 91}, {1.0, -1.0}, {-1.0, 1.0}}, 0.0, -1},
        {"equal relaxed ratios: larger pivot", {{-91, -91}, {1.0, 2.0}, {1.0, 2.0}}, 0.0, 1},
        {"equal ratios and pivots: first", {{-91, -92}, {1.0, 1.0}, {1.0, 1.0}}, 0.0, 0},
        {"pending upper counts as upper", {{92, -91}, {-0.5, 4.0}, {-1.0, 1.0}}, 0.0, 0},
        {"relaxed bound admits a larger pivot", {{-91, -91}, {1.0, 1.05}, {1.0, 10.0}}, 1.0, 1},
        {"free candidate enters", {{-91, 10}, {0.5, 0.0}, {1.0, 0.5}}, 0.0, 1},
        {"zero-step bounded candidate with larger pivot blocks", {{-91, 10}, {0.0, 0.0}, {1.0, 0.5}}, 0.0, 0},
        {"later bounded candidate at zero step with larger pivot", {{10, -91}, {0.0, 0.0}, {0.5, 2.0}}, 0.0, 1},
        {"later candidate with a negative ratio does not", {{10, -91}, {0.0, 1.0}, {0.5, 2.0}}, 0.0, 0},
        {"below the pivot tolerance", {{-91}, {1.0}, {1e-9}}, 0.0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(dense_p(c.row, 1e-8, c.delta), c.want) << c.what;
    // Empty range: first > last.
    int j = 5, count = 5, list[2];
    const double a[1] = {1.0}, d[1] = {0.0};
    const int st[1] = {-91};
    sxdrtp(1, 0, a, d, 1e-8, 0.0, st, L, U, j, count, list);
    EXPECT_EQ(j, -1);
    EXPECT_EQ(count, 0);
    sxdrtlp(1, 0, a, d, 1e-8, 0.0, count, list, j);
    EXPECT_EQ(j, -1);
    double step = 0.0;
    sxdrtsp(st, L, U, 0, list, a, d, 1e-8, 0.0, count, list, j, step);
    EXPECT_EQ(j, -1);
    // The mirror: leaving to the lower bound.
    const Row mirror = {{-91, -91, 91}, {1.0, 2.0, -1.0}, {-1.0, -4.0, -1.0}};
    std::vector<int> lst(3);
    // This direction reverses the signs: a position at lower now needs alpha < 0. With delta 0 the
    // plain ratios 1 / 1 and 2 / 4 decide.
    sxdrtn(0, 2, mirror.alpha.data(), mirror.d.data(), 1e-8, 0.0, mirror.status.data(), L, U, j, count, lst.data());
    EXPECT_EQ(count, 2);  // the position at upper needs alpha > 0
    EXPECT_EQ(j, 1);      // ratios 1 and 0.5: the smaller
}

TEST(SxPriceKernels, FormsAgreeOnRandomRows) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int n = 40;
    int disagreeStep = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // Half of the trials have no position at upper, which the all-at-lower kernels require
        // because they take no status. Of the others, every second one may contain free positions.
        const bool allLower = trial % 2 == 0;
        const bool withFree = !allLower && trial % 4 == 1;
        Row r;
        for (int k = 0; k < n; ++k) {
            // Mixing in -92 checks that the dense form treats a pending flip like a plain position
            // at lower.
            int s = allLower ? (u(rng) < 0.5 ? -91 : -92) : (u(rng) < 0.5 ? -91 : 91);
            if (withFree && u(rng) < 0.05) s = 10;
            // About 60 percent of the entries are zero, so the packed row is clearly shorter than
            // the full one; the rest lie between -2 and 2.
            const double a = u(rng) < 0.6 ? 0.0 : (u(rng) - 0.5) * 4.0;
            // Dual feasible reduced costs, some exactly zero.
            double dd = u(rng) < 0.2 ? 0.0 : u(rng) * 3.0;
            // Dual feasibility needs d >= 0 at lower, d <= 0 at upper and d = 0 for a free
            // position. The ratio test starts from such a row.
            if (s >= U) dd = -dd;
            if (s == 10) dd = 0.0;
            r.status.push_back(s);
            r.d.push_back(dd);
            r.alpha.push_back(a);
        }
        const double tola = 1e-8, delta = 1e-7;
        for (int dir : {1, -1}) {
            std::vector<int> list(n);
            // -2 is neither a position nor the answer for no candidate, so it cannot pass for a
            // real result.
            int jd = -2, count = 0;
            if (dir > 0)
                sxdrtp(0, n - 1, r.alpha.data(), r.d.data(), tola, delta, r.status.data(), L, U, jd, count, list.data());
            else
                sxdrtn(0, n - 1, r.alpha.data(), r.d.data(), tola, delta, r.status.data(), L, U, jd, count, list.data());
            if (allLower) {
                int jl = -2, cl = 0;
                if (dir > 0)
                    sxdrtlp(0, n - 1, r.alpha.data(), r.d.data(), tola, delta, cl, list.data(), jl);
                else
                    sxdrtln(0, n - 1, r.alpha.data(), r.d.data(), tola, delta, cl, list.data(), jl);
                EXPECT_EQ(jl, jd) << trial;
            }
            std::vector<int> idx;
            std::vector<double> val;
            for (int k = 0; k < n; ++k)
                if (r.alpha[k] != 0.0) {
                    // Packing in ascending order keeps the tie rule the same, because the first of
                    // two equal entries is still the lower position.
                    idx.push_back(k);
                    val.push_back(r.alpha[k]);
                }
            const int nnz = static_cast<int>(idx.size());
            int js = -2, cs = 0;
            double step = -1.0;
            if (dir > 0)
                sxdrtsp(r.status.data(), L, U, nnz, idx.data(), val.data(), r.d.data(), tola, delta, cs, list.data(), js, step);
            else
                sxdrtsn(r.status.data(), L, U, nnz, idx.data(), val.data(), r.d.data(), tola, delta, cs, list.data(), js, step);
            // The sparse form returns an index into the packed row, which idx turns back into a
            // position of the full row. Only alpha is packed; d and status are passed at full
            // length.
            const int ks = js >= 0 ? idx[js] : -1;
            EXPECT_EQ(ks, jd) << "trial " << trial << " dir " << dir;
            if (jd >= 0 && ks == jd) {
                // The step is -d / alpha, so d = 1.5 with alpha = 0.5 gives -3, and a free
                // position gives 0. It is compared exactly, which requires the kernel to return
                // the unrelaxed ratio of the chosen position, without delta.
                const double want = r.status[jd] == 10 ? 0.0 : -r.d[jd] / r.alpha[jd];
                if (step != want) ++disagreeStep;
            }
        }
    }
    // Wrong steps are only counted in the loop, so one failure reports their number over all
    // trials.
    EXPECT_EQ(disagreeStep, 0);
}
