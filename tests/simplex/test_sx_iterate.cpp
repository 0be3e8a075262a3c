// Iteration operations of the simplex object: the entering column and the
// pivot row in their dense and sparse forms, the updates after a pivot, the
// dual ratio test entry and the bound flips.
#include <gtest/gtest.h>

#include <vector>

#include "sx_small_lp.h"

namespace {

// Column j of B^-1 N restricted to a dense vector over the basic positions.
std::vector<double> transformed(SxAD& a, int j) {
    SxVec<double> v;
    a.transformColumn(j, v);
    return std::vector<double>(v.data, v.data + v.count);
}

std::vector<double> dense_of(const SxAD& a, int m) {
    std::vector<double> out(m, 0.0);
    if (a.colMode_ > 0)
        for (int i = 0; i < m; ++i) out[i] = a.colVal_[i];
    else if (a.colMode_ < 0)
        for (int e = 0; e < a.colIdx_.count; ++e) out[a.colIdx_[e]] += a.colVal_[e];
    return out;
}

}  // namespace

TEST(SxIterate, EnteringColumnInEveryForm) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SmallLp lp(9, 12, seed);
        SxAD& a = lp.a;
        a.grad_.assign(a.cost_);
        lp.randomBasis();
        ASSERT_EQ(a.refactor(), 1);
        const int m = lp.nr;
        struct Form {
            double nzUB;
            int modeUi;
        };
        for (const Form f : {Form{0.0, 1}, Form{1e9, 0}, Form{1e9, 1}, Form{1e9, 2}}) {
            a.param_.nzUB = f.nzUB;
            a.param_.modeUi_ = f.modeUi;
            for (int q = 0; q < a.nNonbasic_; ++q) {
                a.enterPos_ = q;
                a.enterVar_ = a.head_[m + q];
                a.transformEnteringColumn();
                const std::vector<double> want = transformed(a, a.enterVar_);
                bool any = false;
                for (double v : want) any = any || v != 0.0;
                if (!any) {
                    EXPECT_EQ(a.colMode_, 0);
                    continue;
                }
                EXPECT_TRUE(f.nzUB != 0.0 || a.colMode_ == 1);
                const std::vector<double> got = dense_of(a, m);
                expect_near(want, got.data(), m, "entering column");
                // Reduced cost through the column; reference weight over a mask.
                double d = a.cost_[a.enterVar_], w = 0.0;
                std::vector<int> mask(m);
                for (int i = 0; i < m; ++i) {
                    d -= want[i] * a.cost_[a.head_[i]];
                    mask[i] = i % 2;
                    if (mask[i]) w += want[i] * want[i];
                }
                EXPECT_NEAR(a.enteringReducedCost(), d, 1e-9);
                EXPECT_NEAR(a.referenceWeight(mask.data()), w, 1e-9);
                // Basic values move by -step * alpha.
                a.value_.fill(a.head_.count, 1.0);
                a.primalStep_ = 0.5;
                a.updateBasicValues();
                for (int i = 0; i < m; ++i) EXPECT_NEAR(a.value_[i], 1.0 - 0.5 * want[i], 1e-12);
            }
        }
    }
}

TEST(SxIterate, PivotRowFormsAndDualUpdate) {
    SmallLp lp(8, 12, 4);
    SxAD& a = lp.a;
    a.grad_.assign(a.cost_);
    lp.randomBasis();
    a.rebuildPositions();
    a.setupNonbasicCopy();
    ASSERT_EQ(a.refactor(), 1);
    const int m = lp.nr;
    const Dense Bt = transpose(lp.basisMatrix());
    for (int r = 0; r < m; ++r) {
        std::vector<double> e(m, 0.0), rho;
        e[r] = 1.0;
        ASSERT_TRUE(dense_solve(Bt, e, rho));
        std::vector<double> want(a.nNonbasic_, 0.0);
        for (int k = 0; k < a.nNonbasic_; ++k)
            for (int i = 0; i < m; ++i) want[k] += rho[i] * lp.A[i][a.head_[m + k]];
        a.leavePos_ = r;
        struct Setting {
            int denseRowOn, mindim;
            double nzUN;
            int mode;
        };
        for (const Setting s : {Setting{1, 1, 1e9, 1}, Setting{0, 1, 0.0, -1}, Setting{0, 10000, 0.0, 1},
                                Setting{0, 10000, 1e9, -1}}) {
            a.denseRowOn_ = s.denseRowOn;
            a.param_.mindimBsp_ = s.mindim;
            a.param_.nzUN = s.nzUN;
            a.computePivotRow();
            ASSERT_EQ(a.rowMode_, s.mode);
            std::vector<double> got(a.nNonbasic_, 0.0);
            if (a.rowMode_ > 0)
                got.assign(a.pivotRow_.data, a.pivotRow_.data + a.pivotRow_.count);
            else
                for (int t = 0; t < a.pivotRowIdx_.count; ++t) got[a.pivotRowIdx_[t]] += a.pivotRowVal_[t];
            expect_near(want, got.data(), a.nNonbasic_, "pivot row");
            for (int t = 0; t < a.rhoVal_.count; ++t) EXPECT_NE(a.rhoVal_[t], 0.0);
            // y -= t rho, d += t alpha_r, d[q] := t.
            a.computeDuals();
            a.computeReducedCosts();
            std::vector<double> y(a.dual_.data, a.dual_.data + m);
            std::vector<double> d(a.redCost_.data, a.redCost_.data + a.nNonbasic_);
            a.dualStep_ = 0.75;
            a.enterPos_ = 1;
            a.updateDualsAfterPivot(1);
            for (int i = 0; i < m; ++i) EXPECT_NEAR(a.dual_[i], y[i] - 0.75 * rho[i], 1e-9);
            for (int k = 0; k < a.nNonbasic_; ++k)
                EXPECT_NEAR(a.redCost_[k], k == 1 ? 0.75 : d[k] + 0.75 * want[k], 1e-9);
        }
    }
    // 5000 basic rows (slack basis) and mindimBsp_ 10000: the density test
    // decides.
    SxAD big;
    const int n = 5000;
    big.colKind_.fill(n + 1, 1);
    big.colKind_[n] = 0;
    SxVec<int> r, c;
    SxVec<double> v;
    for (int i = 0; i < n; ++i) {
        r.push(i);
        c.push(i);
        v.push(-1.0);
        r.push(i);
        c.push(n);
        v.push(1.0);
    }
    big.loadMatrix(n + 1, n, r, c, v);
    for (int j = 0; j <= n; ++j) big.head_.push(j);
    big.nBasic_ = n;
    big.nNonbasic_ = 1;
    big.nbStatus_.push(kNbLower);
    big.nAtLower_ = 1;
    big.rebuildPositions();
    big.setupNonbasicCopy();
    ASSERT_EQ(big.refactor(), 1);
    big.denseRowOn_ = 0;
    big.leavePos_ = 7;
    big.param_.nzUN = 1e9;
    big.computePivotRow();
    EXPECT_EQ(big.rowMode_, -1);
    big.param_.nzUN = 0.5;  // density 1 per column: not sparse enough
    big.computePivotRow();
    EXPECT_EQ(big.rowMode_, 1);
    ASSERT_EQ(big.pivotRow_.count, 1);
    EXPECT_NEAR(big.pivotRow_[0], -1.0, 1e-12);
}

TEST(SxIterate, DualRatioTestRetriesForAFixedLeavingVariable) {
    // Rows x0 + 2 x1 - s0 = 0 and x0 + x1 - s1 = 0 with the slack basis:
    // row 0 of B^-1 N is (-1, -2), so only the lower-bound direction has
    // candidates (every nonbasic position at lower).
    for (int form : {1, -1}) {
        SxAD a;
        a.colKind_.zeros(4);
        a.colKind_[2] = a.colKind_[3] = 1;
        SxVec<int> r, c;
        SxVec<double> v;
        const int tr[6] = {0, 0, 1, 1, 0, 1}, tc[6] = {0, 1, 0, 1, 2, 3};
        const double tv[6] = {1.0, 2.0, 1.0, 1.0, -1.0, -1.0};
        for (int t = 0; t < 6; ++t) {
            r.push(tr[t]);
            c.push(tc[t]);
            v.push(tv[t]);
        }
        a.loadMatrix(4, 2, r, c, v);
        for (int j : {2, 3, 0, 1}) a.head_.push(j);
        a.nBasic_ = 2;
        a.nNonbasic_ = 2;
        a.nbStatus_.fill(2, kNbLower);
        a.nAtLower_ = 2;
        a.value_.zeros(4);
        a.cost_[0] = 1.0;
        a.cost_[1] = 1.0;
        a.grad_.assign(a.cost_);
        a.boundType_.fill(4, 1);
        a.rebuildPositions();
        a.setupNonbasicCopy();
        ASSERT_EQ(a.refactor(), 1);
        a.computeDuals();
        a.computeReducedCosts();
        a.denseRowOn_ = form > 0 ? 1 : 0;
        a.param_.mindimBsp_ = 1;
        a.leavePos_ = 0;
        // Not fixed: no retry.
        a.leaveDir_ = 1;
        EXPECT_EQ(a.dualRatioTest(), -1);
        EXPECT_EQ(a.leaveDir_, 1);
        EXPECT_EQ(a.rowMode_, form);
        // Fixed: the opposite direction finds x0 (ratios 1 and 0.5: the
        // smaller bound is x1's, the larger pivot also x1's).
        a.boundType_[2] = 0;
        const int q = a.dualRatioTest();
        EXPECT_EQ(q, 1);
        EXPECT_EQ(a.leaveDir_, -1);
        EXPECT_EQ(a.enterPos_, 1);
        EXPECT_EQ(a.enterVar_, 1);
        EXPECT_EQ(a.pivot_, -2.0);
        EXPECT_EQ(a.dualStep_, 0.5);
    }
}

TEST(SxIterate, FlipsRepairDualInfeasibility) {
    SmallLp lp(5, 6, 3);
    SxAD& a = lp.a;
    a.grad_.assign(a.cost_);
    lp.randomBasis();
    a.rebuildPositions();
    a.setupNonbasicCopy();
    ASSERT_EQ(a.refactor(), 1);
    a.computeDuals();
    a.computeReducedCosts();
    // Every nonbasic position at the bound its reduced cost asks for, then
    // two structural positions put at the wrong bound.
    a.nAtLower_ = a.nAtUpper_ = a.nAtZero_ = a.nValued_ = 0;
    int wrong[2] = {-1, -1}, nw = 0;
    for (int k = 0; k < a.nNonbasic_; ++k) {
        const int j = a.head_[a.nBasic_ + k];
        a.boundType_[j] = 1;
        const bool toLower = a.redCost_[k] >= 0.0;
        const bool flipIt = nw < 2 && a.colKind_[j] == 0 && std::fabs(a.redCost_[k]) > 1e-3;
        a.nbStatus_[k] = (toLower != flipIt) ? kNbLower : kNbUpper;
        if (a.nbStatus_[k] == kNbLower) ++a.nAtLower_; else ++a.nAtUpper_;
        if (flipIt) wrong[nw++] = k;
    }
    ASSERT_EQ(nw, 2);
    SxVec<int> list;
    EXPECT_EQ(a.flipDualInfeasible(list, 1e-7), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(a.priceDualInfeasible(1e-7), -1);
    EXPECT_TRUE(a.countersAgree());
    // Basic values follow the flips.
    SxVec<double> kept;
    kept.assignArray(a.nBasic_, a.value_.data);
    a.computeBasicValues();
    for (int i = 0; i < a.nBasic_; ++i) EXPECT_NEAR(a.value_[i], kept[i], 1e-9);
    // A one-sided variable cannot be flipped: it stays listed.
    const int k = wrong[0];
    const int j = a.head_[a.nBasic_ + k];
    a.boundType_[j] = 2;  // lower bound only
    a.flipBound(k);
    EXPECT_EQ(a.flipDualInfeasible(list, 1e-7), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list[0], k);
    EXPECT_NEAR(a.maxDualInfeasibility(1e-10), std::fabs(a.redCost_[k]), 1e-12);
}

TEST(SxIterate, SuperbasicColumnCache) {
    for (unsigned seed = 41; seed <= 46; ++seed) {
        SmallLp lp(7, 10, seed);
        SxAD& a = lp.a;
        a.grad_.assign(a.cost_);
        lp.randomBasis();
        ASSERT_EQ(a.refactor(), 1);
        const int m = lp.nr;
        // The first three nonbasic positions are superbasic; two have
        // quadratic terms.
        a.nSuperbasic_ = 3;
        a.quadColumn_.zeros(a.numCols());
        a.quadColumn_[a.head_[m + 0]] = 1;
        a.quadColumn_[a.head_[m + 2]] = 1;
        a.initSuperbasicCache();
        a.buildSuperbasicCache();
        EXPECT_EQ(a.sbCacheOn_, 1);
        EXPECT_EQ(a.superbasicColumn(1), nullptr);
        for (int k : {0, 2}) {
            ASSERT_NE(a.superbasicColumn(k), nullptr);
            const std::vector<double> want = transformed(a, a.head_[m + k]);
            expect_near(want, a.superbasicColumn(k)->data, a.superbasicColumn(k)->count, "cached column");
        }
        // Product through the cache and through the matrix agree with dense.
        SxVec<double> v;
        v.zeros(m + 3);
        v[m + 0] = 1.5;
        v[m + 1] = -2.0;
        v[m + 2] = 0.5;
        std::vector<double> want(m, 0.0);
        for (int k = 0; k < 3; ++k) {
            const std::vector<double> t = transformed(a, a.head_[m + k]);
            for (int i = 0; i < m; ++i) want[i] -= v[m + k] * t[i];
        }
        a.superbasicProduct(v);
        expect_near(want, v.data, m, "cached product");
        a.sbCacheOn_ = 0;
        a.superbasicProduct(v);
        expect_near(want, v.data, m, "matrix product");
        a.sbCacheOn_ = 1;
        // Accumulation adds only the quadratic columns.
        std::vector<double> acc(m, 1.0);
        for (int k : {0, 2}) {
            const std::vector<double> t = transformed(a, a.head_[m + k]);
            for (int i = 0; i < m; ++i) acc[i] += v[m + k] * t[i];
        }
        for (int i = 0; i < m; ++i) v[i] = 1.0;
        a.superbasicAccumulate(v);
        expect_near(acc, v.data, m, "accumulated");
        // A pivot on a position after the superbasic block: the cache
        // follows the new basis.
        int q = -1, r = -1;
        SxVec<double> alpha;
        for (int k = 3; k < a.nNonbasic_ && q < 0; ++k) {
            a.transformColumn(a.head_[m + k], alpha);
            for (int i = 0; i < m; ++i)
                if (std::fabs(alpha[i]) > 0.5) {
                    q = k;
                    r = i;
                    break;
                }
        }
        ASSERT_GE(q, 0);
        a.enterPos_ = q;
        a.enterVar_ = a.head_[m + q];
        a.leavePos_ = r;
        a.transformEnteringColumn();
        a.pivot_ = alpha[r];
        a.updateSuperbasicCache();
        ASSERT_EQ(a.updateFactor(), 1);
        std::swap(a.head_[r], a.head_[m + q]);
        for (int k : {0, 2}) {
            const std::vector<double> fresh = transformed(a, a.head_[m + k]);
            expect_near(fresh, a.superbasicColumn(k)->data, m, "updated cached column");
        }
        // Adding to a cache that is off keeps it off; more superbasics than
        // the limit turn it off.
        a.sbCacheOn_ = 0;
        a.addSuperbasicColumn(a.head_[m + 3], alpha);
        EXPECT_EQ(a.sbCacheOn_, 0);
        a.sbCacheMax_ = 2;
        a.buildSuperbasicCache();
        EXPECT_EQ(a.sbCacheOn_, 0);
        a.freeSuperbasicCache();
        EXPECT_EQ(a.superbasicColumn(0), nullptr);
    }
}
