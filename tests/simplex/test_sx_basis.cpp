// Nonbasic bookkeeping, the nonbasic copy in its three modes, reduced costs,
// pricing rows and phase-1 duals of the simplex object.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "sx_small_lp.h"

namespace {

// Position map is the inverse of the header's nonbasic part.
void expect_positions(const SxAD& a) {
    // varPos_ counts from the start of the nonbasic part, so the column at header place nBasic_ +
    // k maps to k and not to nBasic_ + k.
    for (int k = 0; k < a.nNonbasic_; ++k) ASSERT_EQ(a.varPos_[a.head_[a.nBasic_ + k]], k);
    // Basic columns have no nonbasic position; the value -2 marks them, whatever their place in
    // the header.
    for (int k = 0; k < a.nBasic_; ++k) ASSERT_EQ(a.varPos_[a.head_[k]], -2);
}

// The mode-1 lists as a map (row position, nonbasic position) -> value.
std::map<std::pair<int, int>, double> lists_of(const SxAD& a) {
    // The map forgets the order of entries within a row, so two copies that list the same entries
    // in a different order compare equal.
    std::map<std::pair<int, int>, double> m;
    const SxColMatrix<double>& R = *a.nbRows_;
    for (int p = 0; p < R.nCols(); ++p)
        for (int t = 0; t < R.count[p]; ++t) {
            auto key = std::make_pair(p, R.colRows(p)[t]);
            // The assignment below would silently overwrite a repeated position, and the
            // comparison could still pass, so repeats are caught before the insertion.
            EXPECT_EQ(m.count(key), 0u) << "row " << p << " lists position " << key.second << " twice";
            m[key] = R.colValues(p)[t];
        }
    return m;
}

// The copy of the present mode equals a fresh set-up from the header.
void expect_copy_fresh(SxAD& a) {
    // Snapshots the copy as the updates left it, rebuilds it in place and compares the two
    // exactly. The rebuilt copy stays in the object, so a difference found here is not carried
    // into the next round. Mode 2 falls through both branches because there is nothing to compare.
    if (a.nonbasicCopyMode_ == 1) {
        const auto kept = lists_of(a);
        a.setupNonbasicCopy();
        EXPECT_EQ(kept, lists_of(a));
    } else if (a.nonbasicCopyMode_ == 0) {
        // Comparing whole vectors also checks the length of the dense storage, so a column left
        // behind by a drop is noticed as well as a wrong value.
        std::vector<double> kept(a.nbDense_.data, a.nbDense_.data + a.nbDense_.count);
        a.setupNonbasicCopy();
        EXPECT_EQ(kept, std::vector<double>(a.nbDense_.data, a.nbDense_.data + a.nbDense_.count));
    }
}

// Explicit c_N - N'y and rho'N over the active rows of the dense copy.
std::vector<double> explicit_reduced(const SmallLp& lp, const std::vector<int>& rowOfPos,
                                     const std::vector<double>& y) {
    // y is indexed by row position and lp.A by original row; rowOfPos translates between them.
    // Columns follow the header, so d[k] belongs to nonbasic position k and matches the order the
    // object uses.
    const SxAD& a = lp.a;
    std::vector<double> d(a.nNonbasic_);
    for (int k = 0; k < a.nNonbasic_; ++k) {
        const int j = a.head_[a.nBasic_ + k];
        double s = a.cost_[j];
        for (size_t p = 0; p < rowOfPos.size(); ++p) s -= y[p] * lp.A[rowOfPos[p]][j];
        d[k] = s;
    }
    return d;
}

struct Census {
    static void random_ops(SmallLp& lp, int steps, unsigned seed) {
        SxAD& a = lp.a;
        // The generator is seeded per call, so a failing step can be reproduced from the seed
        // together with the step and op in the message.
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const int codes[6] = {kNbLower, kNbUpper, kNbPendLower, kNbPendUpper, kNbValued, kNbZero};
        for (int s = 0; s < steps; ++s) {
            const int op = pick(9);
            const int nN = a.nNonbasic_;
            // Case 8 can drop a column without putting it back, so the nonbasic part may run
            // empty. pick(0) would then divide by zero.
            if (nN == 0) break;
            const int k = pick(nN);
            switch (op) {
                case 0: a.setAtLower(k); break;
                case 1: a.setAtUpper(k); break;
                case 2: a.setPendingLower(k); break;
                case 3: a.setPendingUpper(k); break;
                case 4: a.makeValued(k); break;
                case 5:
                    // flipBound picks the side from the sign of the reduced cost. The vector is
                    // refilled at the present length, because earlier drops and appends change nN,
                    // and only entry k gets a nonzero value.
                    a.redCost_.fill(nN, 0.0);
                    a.redCost_[k] = pick(2) ? -1.0 : 1.0;
                    a.flipBound(k);
                    break;
                case 6: a.settlePendingFlips(); break;
                case 7: a.swapNonbasic(k, pick(nN)); break;
                case 8:
                    if (pick(2)) {
                        // The two positions count differently: leavePos_ is a place in the basis
                        // and enterPos_ a place in the nonbasic part. Both must be set before
                        // exchangeBasic reads them.
                        a.leavePos_ = pick(a.nBasic_);
                        a.enterPos_ = k;
                        a.exchangeBasic();
                    } else {
                        // The column index is read before the drop, since afterwards position k
                        // may hold another column or lie past the end.
                        const int j = a.head_[a.nBasic_ + k];
                        a.dropNonbasic(k, j);
                        // Back at the end as a new position.
                        if (pick(2)) {
                            // Takes back the bookkeeping of the drop before the column returns. An
                            // artificial had lowered nArtInBasis_; another column had gone to the
                            // end of fixedZero_ or fixedOther_, so removing the last entry removes
                            // exactly j. Without this the column would be listed as fixed and
                            // nonbasic at once.
                            if (a.colKind_[j] == -1) a.nArtInBasis_ += 1;
                            else if (a.fixedZero_.count && a.fixedZero_[a.fixedZero_.count - 1] == j) a.fixedZero_.count -= 1;
                            else a.fixedOther_.count -= 1;
                            a.appendNonbasic(1, &j, 1e-9);
                        }
                    }
                    break;
            }
            (void)codes;
            // Checked after each step and not only at the end, so the message names the operation
            // that broke the counts. A failing ASSERT returns from random_ops, and the caller then
            // goes on with its next statement.
            ASSERT_TRUE(a.countersAgree()) << "step " << s << " op " << op;
            expect_positions(a);
        }
    }
};

// Counters by census of the codes.
void recount(SxAD& a) {
    // Starts from zero and tallies the codes, without using the old counter values. The default
    // arm takes any code not named above it, so an unexpected code would be counted in
    // nPushUpper_.
    a.nAtLower_ = a.nAtUpper_ = a.nAtZero_ = a.nValued_ = 0;
    a.nPendLower_ = a.nPendUpper_ = a.nPushLower_ = a.nPushUpper_ = 0;
    for (int k = 0; k < a.nNonbasic_; ++k) {
        switch (a.nbStatus_[k]) {
            case kNbLower: ++a.nAtLower_; break;
            case kNbUpper: ++a.nAtUpper_; break;
            case kNbZero: ++a.nAtZero_; break;
            case kNbValued: ++a.nValued_; break;
            case kNbPendLower: ++a.nPendLower_; break;
            case kNbPendUpper: ++a.nPendUpper_; break;
            case kNbPushLower: ++a.nPushLower_; break;
            default: ++a.nPushUpper_;
        }
    }
}

// Writes the code directly instead of going through the setters, so a test can start from any
// state. The recount afterwards keeps countersAgree true.
void set_code(SxAD& a, int k, int code) {
    a.nbStatus_[k] = code;
    recount(a);
}

// A random basis with at least one artificial column nonbasic.
void basis_with_nonbasic_artificial(SmallLp& lp) {
    // Draws again until an artificial turns up among the nonbasic columns. The problem must
    // therefore have an artificial that can be nonbasic, or the loop does not end.
    for (;;) {
        lp.randomBasis();
        for (int k = 0; k < lp.a.nNonbasic_; ++k)
            if (lp.a.colKind_[lp.a.head_[lp.a.nBasic_ + k]] == -1) return;
    }
}

// Sets the basis with a random status pattern and counters by census.
void set_codes(SmallLp& lp, unsigned seed) {
    SxAD& a = lp.a;
    std::mt19937 rng(seed);
    const int codes[4] = {kNbLower, kNbUpper, kNbZero, kNbValued};
    a.nAtLower_ = a.nAtUpper_ = a.nAtZero_ = a.nValued_ = 0;
    a.nPendLower_ = a.nPendUpper_ = a.nPushLower_ = a.nPushUpper_ = 0;
    for (int k = 0; k < a.nNonbasic_; ++k) {
        // Only the four settled codes are drawn, so the pending and push counters rightly stay at
        // the zeros set above.
        a.nbStatus_[k] = codes[rng() % 4];
        if (a.nbStatus_[k] == kNbLower) ++a.nAtLower_;
        if (a.nbStatus_[k] == kNbUpper) ++a.nAtUpper_;
        if (a.nbStatus_[k] == kNbZero) ++a.nAtZero_;
        if (a.nbStatus_[k] == kNbValued) ++a.nValued_;
    }
}

}  // namespace

// For each mode and seed, six rounds of up to 15 operations run on one object, so later rounds
// start from a state that many updates have shaped.
TEST(SxBasis, RandomSequencesKeepCountersPositionsAndCopy) {
    for (int mode : {0, 1, 2}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SmallLp lp(7, 12, seed);
            SxAD& a = lp.a;
            a.grad_.assign(a.cost_);
            lp.randomBasis();
            set_codes(lp, seed);
            a.nonbasicCopyMode_ = mode;
            // Both structures are derived from the header, so they are built after randomBasis has
            // filled it. From here on only the operations themselves maintain them.
            a.rebuildPositions();
            a.setupNonbasicCopy();
            for (int round = 0; round < 6; ++round) {
                // The seeds differ between rounds: seed 2 in round 3 uses 203.
                Census::random_ops(lp, 15, seed * 100 + round);
                expect_copy_fresh(a);
            }
        }
    }
}

TEST(SxBasis, ReducedCostsAndPricingRowsInEveryMode) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SmallLp lp(7, 12, seed);
        SxAD& a = lp.a;
        a.grad_.assign(a.cost_);
        // Rows 2 and 5 inactive.
        std::vector<int> rowOfPos;
        // A row position of -1 marks an inactive row. The others are numbered without gaps: with
        // rows 2 and 5 left out, row 3 gets position 2 and row 4 position 3. The size is read
        // before the push, so it equals the index of the new entry.
        a.rowPos_.fill(lp.nr, -1);
        for (int i = 0; i < lp.nr; ++i)
            if (i != 2 && i != 5) {
                a.rowPos_[i] = static_cast<int>(rowOfPos.size());
                a.activeRows_.push(i);
                rowOfPos.push_back(i);
            }
        const int m = static_cast<int>(rowOfPos.size());
        std::vector<int> basic;
        // Each active row supplies one basic column, its slack if it has one and its artificial
        // otherwise, so the basis has exactly m columns.
        for (int i : rowOfPos) basic.push_back(a.slackOf_[i] >= 0 ? a.slackOf_[i] : a.artificialOf_[i]);
        lp.setBasis(basic);
        a.rebuildPositions();
        // A y with zeros; a sparse rho.
        std::vector<double> y(m);
        // The pattern gives 0.5, 0, 2.5, 3.5, 0, so zero multipliers are mixed with nonzero ones.
        for (int p = 0; p < m; ++p) y[p] = p % 3 == 1 ? 0.0 : 0.5 + p;
        SxVec<double> yv;
        yv.assignArray(m, y.data());
        const std::vector<double> want = explicit_reduced(lp, rowOfPos, y);
        SxVec<int> rIdx;
        SxVec<double> rVal;
        // The indices of rho are row positions and are given out of order. Position 3 is original
        // row 4, so wantRow[k] becomes 2 * A[4][j] - 1.5 * A[0][j].
        rIdx.push(3);
        rVal.push(2.0);
        rIdx.push(0);
        rVal.push(-1.5);
        std::vector<double> wantRow(a.nNonbasic_, 0.0);
        for (int k = 0; k < a.nNonbasic_; ++k) {
            const int j = a.head_[a.nBasic_ + k];
            for (int t = 0; t < rIdx.count; ++t) wantRow[k] += rVal[t] * lp.A[rowOfPos[rIdx[t]]][j];
        }
        for (int mode : {0, 1, 2}) {
            for (double density : {10.0, 0.0}) {  // mode 2: row scan, then all columns
                // Mode and density are set before the copy is built. The basis stays the same
                // throughout, so one set of expected values serves all six combinations.
                a.nonbasicCopyMode_ = mode;
                a.rowScanDensity_ = density;
                a.setupNonbasicCopy();
                SxVec<double> d;
                a.reducedCostsByRows(&a.cost_, yv, d);
                expect_near(want, d.data, d.count, "reduced costs");
                SxVec<double> row;
                a.pricingRowDense(rIdx, rVal, row);
                expect_near(wantRow, row.data, row.count, "dense pricing row");
                SxVec<int> sIdx;
                SxVec<double> sVal;
                a.pricingRowSparse(rIdx, rVal, sIdx, sVal);
                // Positions that the sparse result leaves out stay 0 here, so a missing nonzero
                // shows up as a difference from wantRow.
                std::vector<double> scattered(a.nNonbasic_, 0.0);
                for (int t = 0; t < sIdx.count; ++t) {
                    EXPECT_EQ(scattered[sIdx[t]], 0.0) << "position listed twice";
                    scattered[sIdx[t]] = sVal[t];
                }
                expect_near(wantRow, scattered.data(), a.nNonbasic_, "sparse pricing row");
                // Empty rho: all-zero dense row, empty sparse one.
                SxVec<int> eIdx;
                SxVec<double> eVal;
                // row, sIdx and sVal still hold the previous result, so this also checks that the
                // outputs are reset and not added to.
                a.pricingRowDense(eIdx, eVal, row);
                EXPECT_EQ(row.count, a.nNonbasic_);
                for (int k = 0; k < row.count; ++k) EXPECT_EQ(row[k], 0.0);
                a.pricingRowSparse(eIdx, eVal, sIdx, sVal);
                EXPECT_EQ(sIdx.count, 0);
                // No cost vector: -N'y.
                a.reducedCostsByRows(nullptr, yv, d);
                for (int k = 0; k < d.count; ++k) {
                    const int j = a.head_[a.nBasic_ + k];
                    // want[k] is the cost minus the column's product with y; taking the cost away
                    // leaves that product with its sign reversed.
                    EXPECT_NEAR(d[k], want[k] - a.cost_[j], 1e-12);
                }
            }
        }
    }
}

TEST(SxBasis, DualsReducedCostsAndPhaseOne) {
    SmallLp lp(6, 9, 5);
    SxAD& a = lp.a;
    a.grad_.assign(a.cost_);
    lp.randomBasis();
    a.rebuildPositions();
    a.setupNonbasicCopy();
    ASSERT_EQ(a.refactor(), 1);
    const Dense Bt = transpose(lp.basisMatrix());
    const int m = lp.nr;
    std::vector<double> cB(m), y;
    // The costs are taken in header order, matching the columns of the basis matrix, so that
    // solving B'y = c_B gives the expected duals.
    for (int k = 0; k < m; ++k) cB[k] = a.cost_[a.head_[k]];
    ASSERT_TRUE(dense_solve(Bt, cB, y));
    std::vector<int> rows(m);
    // All rows count as active here, so the map from position to row is the identity.
    for (int i = 0; i < m; ++i) rows[i] = i;
    const std::vector<double> d = explicit_reduced(lp, rows, y);
    // ensureDualInfo computes both and measures the largest infeasibility.
    const double got = a.ensureDualInfo();
    EXPECT_EQ(a.dualValid_, 1);
    EXPECT_EQ(a.redCostValid_, 1);
    expect_near(d, a.redCost_.data, a.redCost_.count, "reduced costs");
    double worst = 0.0;
    for (int k = 0; k < a.nNonbasic_; ++k) {
        const int s = a.nbStatus_[k];
        // The code decides which sign of d is infeasible. With d = -0.5 a code of -91 or less
        // gives 0.5, a code of 91 or more gives -0.5, which never raises the maximum, and the
        // codes between give 0.5 for either sign.
        const double v = s <= -91 ? -d[k] : s >= 91 ? d[k] : std::fabs(d[k]);
        if (v > worst) worst = v;
    }
    // A largest infeasibility of 1e-7 or less is expected to be reported as exactly 0.
    EXPECT_NEAR(got, worst > 1e-7 ? worst : 0.0, 1e-9);
    // Phase 1: basic values pushed outside their bounds get costs -1 / +1.
    a.computeBasicValues();
    a.lower_.zeros(a.numCols());
    a.upper_.zeros(a.numCols());
    for (int j = 0; j < a.numCols(); ++j) {
        // Every column gets the box [-1, 1], so whether a basic value is feasible depends only on
        // the values set by hand below: -5 lies under the box, 5 above it and 0 inside.
        a.boundType_[j] = 1;
        a.lower_[j] = -1.0;
        a.upper_[j] = 1.0;
    }
    a.value_[0] = -5.0;
    a.value_[2] = 5.0;
    for (int k = 0; k < m; ++k)
        if (k != 0 && k != 2) a.value_[k] = 0.0;
    EXPECT_EQ(a.phase1Duals(), 2);
    std::vector<double> pc(m, 0.0), py;
    pc[0] = -1.0;
    pc[2] = 1.0;
    ASSERT_TRUE(dense_solve(Bt, pc, py));
    expect_near(py, a.dual_.data, a.dual_.count, "phase-1 duals");
    for (int k = 0; k < a.nNonbasic_; ++k) {
        const int j = a.head_[a.nBasic_ + k];
        double s = 0.0;
        // Nonbasic columns have no cost in phase 1, so the reduced cost is only the negative
        // product of the column with the phase-1 duals.
        for (int i = 0; i < m; ++i) s -= py[i] * lp.A[i][j];
        EXPECT_NEAR(a.redCost_[k], s, 1e-9);
    }
    // Feasible basis: no phase-1 duals.
    a.value_[0] = a.value_[2] = 0.0;
    EXPECT_EQ(a.phase1Duals(), 0);
    // With no infeasible value left both flags read 0, so neither vector counts as current after
    // this call.
    EXPECT_EQ(a.dualValid_, 0);
    EXPECT_EQ(a.redCostValid_, 0);
}

TEST(SxBasis, HandCases) {
    SmallLp lp(4, 6, 9);
    SxAD& a = lp.a;
    basis_with_nonbasic_artificial(lp);
    set_codes(lp, 3);
    a.rebuildPositions();
    // flipBound on code 0 with d < 0: 91, one count from zero to upper.
    const int k0 = 0;
    set_code(a, k0, kNbZero);
    // The counts are read after set_code, so the differences below come from flipBound alone.
    const int zero = a.nAtZero_, upper = a.nAtUpper_;
    a.redCost_.fill(a.nNonbasic_, 0.0);
    a.redCost_[k0] = -0.5;
    a.flipBound(k0);
    EXPECT_EQ(a.nbStatus_[k0], kNbUpper);
    EXPECT_EQ(a.nAtZero_, zero - 1);
    EXPECT_EQ(a.nAtUpper_, upper + 1);
    // settlePendingFlips without pending codes changes nothing.
    std::vector<int> before(a.nbStatus_.data, a.nbStatus_.data + a.nNonbasic_);
    a.settlePendingFlips();
    EXPECT_EQ(before, std::vector<int>(a.nbStatus_.data, a.nbStatus_.data + a.nNonbasic_));
    a.setPendingLower(1);
    a.setPendingUpper(2);
    a.settlePendingFlips();
    EXPECT_EQ(a.nPendLower_ + a.nPendUpper_, 0);
    EXPECT_EQ(a.nbStatus_[1], kNbLower);
    EXPECT_EQ(a.nbStatus_[2], kNbUpper);
    EXPECT_TRUE(a.countersAgree());
    // Dropping the last position moves nothing.
    const int last = a.nNonbasic_ - 1;
    // The snapshot leaves out the final header entry, because after the drop the header should be
    // one shorter and otherwise the same.
    std::vector<int> head(a.head_.data, a.head_.data + a.head_.count - 1);
    const int jl = a.head_[a.nBasic_ + last];
    // A lower bound of 0 sends a dropped column to fixedZero_ rather than fixedOther_, unless it
    // is artificial.
    a.lower_[jl] = 0.0;
    const int fz = a.fixedZero_.count;
    a.dropNonbasic(last, jl);
    EXPECT_EQ(head, std::vector<int>(a.head_.data, a.head_.data + a.head_.count));
    EXPECT_EQ(a.nNonbasic_, last);
    EXPECT_TRUE(a.countersAgree());
    EXPECT_EQ(a.fixedZero_.count, a.colKind_[jl] != -1 ? fz + 1 : fz);
    // A dropped artificial joins no fixed list and lowers nArtInBasis_.
    int art = -1;
    // Searched again because the drop above may have taken an artificial away; the assertion stops
    // the test if none is left.
    for (int k = 0; k < a.nNonbasic_; ++k)
        if (a.colKind_[a.head_[a.nBasic_ + k]] == -1) art = k;
    ASSERT_GE(art, 0);
    a.nArtInBasis_ = 3;
    const int lists = a.fixedZero_.count + a.fixedOther_.count;
    a.dropNonbasic(art, a.head_[a.nBasic_ + art]);
    EXPECT_EQ(a.nArtInBasis_, 2);
    EXPECT_EQ(a.fixedZero_.count + a.fixedOther_.count, lists);
    EXPECT_TRUE(a.countersAgree());
    expect_positions(a);
}

TEST(SxBasis, SnapToBounds) {
    SmallLp lp(4, 6, 9);
    SxAD& a = lp.a;
    basis_with_nonbasic_artificial(lp);
    set_codes(lp, 4);
    // A structural valued below its lower bound, an artificial valued at 0,
    // a structural valued inside its bounds.
    int s1 = -1, s2 = -1, art = -1;
    for (int k = 0; k < a.nNonbasic_; ++k) {
        const int j = a.head_[a.nBasic_ + k];
        if (a.colKind_[j] == -1 && art < 0) art = k;
        else if (a.colKind_[j] == 0 && s1 < 0) s1 = k;
        else if (a.colKind_[j] == 0 && s2 < 0) s2 = k;
    }
    ASSERT_TRUE(s1 >= 0 && s2 >= 0 && art >= 0);
    // With all other positions at their lower bounds, the return value can only count the three
    // valued columns set up here.
    for (int k = 0; k < a.nNonbasic_; ++k) set_code(a, k, kNbLower);
    const int j1 = a.head_[a.nBasic_ + s1], j2 = a.head_[a.nBasic_ + s2];
    a.boundType_[j1] = a.boundType_[j2] = 1;
    set_code(a, s1, kNbValued);
    // value_ is indexed like the header, basic part first, hence the offset nBasic_.
    a.value_[a.nBasic_ + s1] = a.lower_[j1] - 0.25;
    set_code(a, s2, kNbValued);
    a.value_[a.nBasic_ + s2] = a.lower_[j2] + 0.25;
    set_code(a, art, kNbValued);
    a.value_[a.nBasic_ + art] = 0.0;
    // Two columns move: s1 to its lower bound and the artificial, whose value 0 ends as the upper
    // code. s2 lies between its bounds and stays valued.
    EXPECT_EQ(a.snapNonbasicToBounds(), 2);
    EXPECT_EQ(a.nbStatus_[s1], kNbLower);
    EXPECT_EQ(a.nbStatus_[s2], kNbValued);
    EXPECT_EQ(a.nbStatus_[art], kNbUpper);
    EXPECT_TRUE(a.countersAgree());
}

TEST(SxBasis, RemoveFixedColumnsAndClearBasis) {
    SmallLp lp(5, 6, 2);
    SxAD& a = lp.a;
    lp.randomBasis();
    // All types are reset first, so columns 1 and 3 are the only ones of fixed type. Their values
    // 0 and 2.5 decide which list each one joins.
    for (int j = 0; j < a.numCols(); ++j) a.boundType_[j] = 1;
    a.boundType_[1] = 0;
    a.lower_[1] = 0.0;
    a.boundType_[3] = 0;
    a.lower_[3] = 2.5;
    // Row 4 inactive: its slack is marked.
    a.rowPos_.fill(lp.nr, -1);
    for (int i = 0; i < 4; ++i) {
        a.rowPos_[i] = i;
        a.activeRows_.push(i);
    }
    SxVec<int> marks;
    const int n = a.removeFixedColumns(marks);
    EXPECT_EQ(a.head_.count, 0);
    EXPECT_EQ(a.nNonbasic_, 0);
    EXPECT_EQ(a.nBasic_, lp.nr);  // kept
    EXPECT_EQ(a.fixedZero_.count, 1);
    EXPECT_EQ(a.fixedZero_[0], 1);
    EXPECT_EQ(a.fixedOther_.count, 1);
    EXPECT_EQ(a.fixedOther_[0], 3);
    EXPECT_EQ(marks[1], -1);
    EXPECT_EQ(marks[3], -1);
    EXPECT_EQ(marks[a.slackOf_[4]], -1);
    // The result counts the marked columns: the two fixed ones and the slack of inactive row 4.
    EXPECT_EQ(n, 3);
}
