// The back substitution of the sparse column solve in its dense and three
// sparse forms, against ftran.
#include <gtest/gtest.h>

#include <algorithm>

#include "lu_helper.h"

namespace {

using Entries = std::vector<std::pair<int, double>>;

// ftran of the sparse column (by factor row), and its eta stage.
std::vector<double> ftran_of(SxLU& lu, const Entries& a) {
    // Row indices in `a` must be distinct: a repeated row overwrites here, while spike_of pushes
    // both entries, so the two solves would start from different columns.
    std::vector<double> rhs(lu.dim, 0.0), out(lu.dim, 0.0);
    for (auto& e : a) rhs[e.first] = e.second;
    lu.ftran(rhs.data(), out.data());
    return out;
}

// ftranSpike works in place, so idx and val go in as the sparse column and come back as the
// eta-stage result. Resetting the counts first lets a caller reuse the same buffers.
void spike_of(SxLU& lu, const Entries& a, SxVec<int>& idx, SxVec<double>& val) {
    idx.setCount(0);
    val.setCount(0);
    for (auto& e : a) {
        idx.push(e.first);
        val.push(e.second);
    }
    lu.ftranSpike(idx, val);
}

// Runs the four forms on the eta-stage result of `a` and checks each against
// ftran: the same nonzero rows, values within 1e-12 relative. Returns the
// flags of the sparse forms.
std::vector<int> check_all_forms(SxLU& lu, const Entries& a) {
    const int m = lu.dim;
    const std::vector<double> want = ftran_of(lu, a);
    // The floor of 1.0 turns the relative tolerance into an absolute 1e-12 when the solution is
    // small or zero.
    const double scale = std::max(1.0, max_abs(want));
    SxVec<int> idx, oi;
    SxVec<double> val, ov, work, dense;
    // One eta-stage result feeds all four forms, so each must leave idx and val as they were; a
    // form that changed them would show up as a mismatch in the next one.
    spike_of(lu, a, idx, val);
    lu.ftranLowerDense(idx, val, dense, work);
    // This function returns a value, which rules out the ASSERT macros. EXPECT records a failure
    // and the remaining forms still run.
    for (int i = 0; i < m; ++i) EXPECT_NEAR(dense[i], want[i], 1e-12 * scale) << "dense row " << i;
    // The flags are kept in the order scan, list, heap, which callers rely on when they compare
    // the whole vector.
    std::vector<int> flags;
    for (int form = 0; form < 3; ++form) {
        const int flag = form == 0   ? lu.ftranLowerScan(idx, val, oi, ov, work)
                         : form == 1 ? lu.ftranLowerList(idx, val, oi, ov, work)
                                     : lu.ftranLowerHeap(idx, val, oi, ov, work);
        flags.push_back(flag);
        EXPECT_TRUE(lower_storage_clean()) << "form " << form;
        std::vector<double> got(m, 0.0);
        std::vector<int> seen(m, 0);
        // With flag 1, ov is a full vector indexed by row and oi is not read. With -1, oi and ov
        // are parallel lists, and a row missing from them counts as zero in `got`.
        if (flag == 1) {
            EXPECT_EQ(ov.count, m);
            for (int i = 0; i < m; ++i) got[i] = ov[i];
        } else {
            EXPECT_EQ(flag, -1);
            EXPECT_EQ(oi.count, ov.count);
            for (int p = 0; p < oi.count; ++p) {
                // The post-increment compares the old count, so the first visit to a row sees 0
                // and a second one sees 1 and fails.
                EXPECT_EQ(seen[oi[p]]++, 0) << "form " << form << " lists row twice";
                EXPECT_NE(ov[p], 0.0) << "form " << form << " lists an exact zero";
                got[oi[p]] = ov[p];
            }
        }
        for (int i = 0; i < m; ++i) {
            EXPECT_NEAR(got[i], want[i], 1e-12 * scale) << "form " << form << " row " << i;
            if (flag == -1 && !seen[i]) {
                EXPECT_LE(std::fabs(want[i]), 1e-12 * scale);
            }
        }
    }
    return flags;
}

Entries random_column(int m, double density, std::mt19937& rng) {
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    Entries a;
    for (int i = 0; i < m; ++i)
        if (u01(rng) < density) a.push_back({i, 2.0 * u01(rng) - 1.0});
    // A low density can draw no entry at all; one unit entry in a random row keeps the right-hand
    // side nonzero.
    if (a.empty()) a.push_back({static_cast<int>(rng() % m), 1.0});
    return a;
}

TEST(SxLULower, RandomFactorsWithEtasAgreeWithFtran) {
    struct Case {
        int m;
        double density;
        unsigned seed;
    };
    for (const Case& cs : {Case{8, 0.2, 1}, Case{40, 0.08, 2}, Case{150, 0.02, 3},
                           Case{300, 0.01, 4}, Case{120, 0.1, 5}}) {
        SCOPED_TRACE(testing::Message() << "m=" << cs.m);
        const LuTestMatrix M = lu_random_matrix(cs.m, cs.density, cs.seed);
        SxLU lu;
        ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
        std::mt19937 rng(cs.seed);
        for (int trial = 0; trial < 25; ++trial) {
            // Trials 0 to 9 expect about 1.5 entries whatever the order (for m = 300 the density
            // is 0.005), the next ten use 5 percent and the last five fill half the rows.
            const double d = trial < 10 ? 1.5 / cs.m : (trial < 20 ? 0.05 : 0.5);
            check_all_forms(lu, random_column(cs.m, d, rng));
        }
        Entries full;
        // i + 0.5 is never an odd multiple of pi/2, so no entry is zero and the input has all m
        // rows.
        for (int i = 0; i < cs.m; ++i) full.push_back({i, std::cos(i + 0.5)});
        check_all_forms(lu, full);
    }
}

// lower_storage_clean takes no factor, so what it checks is not tied to one SxLU. Jumping at
// random between orders 3 and 200 would expose leftovers from a larger solve in a smaller one.
TEST(SxLULower, ManySolvesOfDifferentSizesInARow) {
    std::mt19937 rng(11);
    std::vector<std::unique_ptr<SxLU>> lus;
    std::vector<LuTestMatrix> mats;
    for (int m : {200, 7, 60, 3, 120}) {
        mats.push_back(lu_random_matrix(m, 0.05, m));
        lus.push_back(std::make_unique<SxLU>());
        ASSERT_EQ(lu_factor(*lus.back(), mats.back(), 0.1), 1);
    }
    for (int round = 0; round < 40; ++round) {
        const size_t k = rng() % lus.size();
        check_all_forms(*lus[k], random_column(mats[k].m, 0.03, rng));
    }
}

TEST(SxLULower, SingleEntryWithASingleRowEntry) {
    LuTestMatrix D(5);
    for (int i = 0; i < 5; ++i) D.add(i, i, 2.0);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, D, 0.1), 1);
    SxVec<int> idx, oi;
    SxVec<double> val, ov, work;
    idx.push(3);
    val.push(3.0);
    for (int form = 0; form < 3; ++form) {
        const int flag = form == 0   ? lu.ftranLowerScan(idx, val, oi, ov, work)
                         : form == 1 ? lu.ftranLowerList(idx, val, oi, ov, work)
                                     : lu.ftranLowerHeap(idx, val, oi, ov, work);
        EXPECT_EQ(flag, -1);
        ASSERT_EQ(oi.count, 1);
        EXPECT_EQ(oi[0], 3);
        // 3.0 / 2.0 is exact in binary, so plain equality is enough.
        EXPECT_EQ(ov[0], 1.5);
    }
    // An input of m entries is solved densely; exact zeros are not listed.
    Entries full = {{0, 2.0}, {1, 0.0}, {2, 4.0}, {3, 0.0}, {4, -2.0}};
    check_all_forms(lu, full);
    SxVec<int> fi;
    SxVec<double> fv;
    spike_of(lu, full, fi, fv);
    // The explicit zeros of rows 1 and 3 still count as entries here, which is what makes this an
    // input of m entries. The solution is 1, 0, 2, 0, -1, so three rows remain listed.
    ASSERT_EQ(fi.count, 5);
    lu.ftranLowerList(fi, fv, oi, ov, work);
    EXPECT_EQ(oi.count, 3);
}

TEST(SxLULower, ExactCancellationIsNotListed) {
    // x5 = 1, x4 = (s4 - 0.5 x5) / 1.5 = 0 with s4 = 0.5 (the subdiagonal entry).
    const LuTestMatrix M = lu_natural_matrix(6, {});
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    ASSERT_EQ(lu.etaCount(), 0);
    // With step k on row k, the entries of `a` can be written directly by step, and row 5 is
    // solved before row 4.
    for (int k = 0; k < 6; ++k) ASSERT_EQ(lu.rowOfStep[k], k);
    const Entries a = {{5, 1.625}, {4, 0.5}};
    check_all_forms(lu, a);
    SxVec<int> idx, oi;
    SxVec<double> val, ov, work;
    spike_of(lu, a, idx, val);
    for (int form = 0; form < 3; ++form) {
        form == 0 ? lu.ftranLowerScan(idx, val, oi, ov, work)
        : form == 1 ? lu.ftranLowerList(idx, val, oi, ov, work)
                    : lu.ftranLowerHeap(idx, val, oi, ov, work);
        ASSERT_EQ(oi.count, 1) << form;
        EXPECT_EQ(oi[0], 5);
        EXPECT_EQ(ov[0], 1.0);
    }
}

TEST(SxLULower, SwitchesToDenseAndSequentialProcessing) {
    // Flag 1: the last row reaches every column.
    {
        std::vector<std::tuple<int, int, double>> extra;
        // The added values run from 0.25 to 0.515625, all nonzero, so once row 19 is solved it
        // touches columns 0 to 17 directly.
        for (int c = 0; c < 18; ++c) extra.push_back({19, c, 0.25 + c / 64.0});
        const LuTestMatrix M = lu_natural_matrix(20, extra);
        SxLU lu;
        ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
        const std::vector<int> flags = check_all_forms(lu, {{19, 1.0}, {3, 2.0}});
        EXPECT_EQ(flags, (std::vector<int>{1, 1, 1}));
    }
    // A row reaching every column up to its step: dense by step, listed.
    {
        std::vector<std::tuple<int, int, double>> extra;
        for (int c = 0; c < 13; ++c) extra.push_back({14, c, 0.125 * (c + 1)});
        const LuTestMatrix M = lu_natural_matrix(20, extra);
        SxLU lu;
        ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
        check_all_forms(lu, {{14, 1.0}, {2, -1.0}});
    }
    // Sequential pass: a candidate row reaching every lower column while an
    // input is still pending.
    {
        // Row 25 is solved first and makes row 20 a candidate through the 0.75 entry. Row 20 in
        // turn reaches columns 0 to 18, while the input in row 3 is still waiting in the first
        // solve below; the second solve has no such input.
        std::vector<std::tuple<int, int, double>> extra = {{25, 20, 0.75}};
        for (int c = 0; c < 19; ++c) extra.push_back({20, c, 0.0625 * (c + 1)});
        const LuTestMatrix M = lu_natural_matrix(30, extra);
        SxLU lu;
        ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
        check_all_forms(lu, {{25, 1.0}, {3, 0.5}});
        check_all_forms(lu, {{25, 1.0}});
    }
    // Candidates fill every remaining step: finish, with the dense tail when
    // the output becomes full (m = 25) and step by step when it is short.
    for (int m : {25, 10}) {
        std::vector<std::tuple<int, int, double>> extra;
        for (int c = 0; c < m - 4; ++c) extra.push_back({m - 1, c, 0.03125 * (c + 2)});
        const LuTestMatrix M = lu_natural_matrix(m, extra);
        SxLU lu;
        ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
        check_all_forms(lu, {{m - 1, 1.0}});
        // The second input sits on the step just before the last, so it joins a row that may
        // already be a candidate.
        check_all_forms(lu, {{m - 1, 1.0}, {m - 2, -0.25}});
    }
}

}  // namespace
