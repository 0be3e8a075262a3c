// Bound changes of single columns and the incremental row activity record.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "sx_rows_fixture.h"

using sxrows::kInf;
using sxrows::RowsLp;

namespace {

// One table row: the column's start state, the operation and the expected state. A status of 4
// means the change went through, -1 that it was found infeasible; the infeasible cases expect code
// and bounds to stay as they were.
struct BoundCase {
    std::string name;
    int code;
    double l, u;
    int binaryMarker;  // 1: listed as a 0/1 column by the branch-and-bound link
    std::function<void(SxAD&, int)> op;
    int status, codeAfter;
    double lAfter, uAfter;
};

}  // namespace

TEST(SxBoundChanges, TableOfSingleColumnChanges) {
    // The codes below 5 are continuous: 0 fixed, 1 bounded on both sides, 2 lower only, 3 upper
    // only. From 5 on they are integer: 5 fixed at 0, 6 fixed at 1, 7 fixed elsewhere, 8 for
    // {0,1}, 9 for two neighbouring values such as {9,10}, 10 a wider range, 11 lower only. In
    // applyImpliedBound the sign of the second argument only picks the side: 2.0 with 4.0 gives
    // the lower bound 4, not 2, and -2.0 with 5.5 gives the upper bound 5 after rounding.
    const BoundCase cases[] = {
        {"continuous upper 1e-6 below: no change", 1, 0, 10, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, 10 - 1e-6); }, 4, 1, 0, 10},
        {"continuous upper 1e-11 above lower: fixed there", 1, 0, 10, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, 1e-11); }, 4, 0, 0, 0},
        {"continuous upper below lower beyond tolerance: infeasible", 1, 0, 10, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, -1e-3); }, -1, 1, 0, 10},
        {"continuous lower-only gets an upper bound", 2, 1, kInf, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, 4); }, 4, 1, 1, 4},
        {"integer upper rounds 3.9999999995 to 4", 10, 0, 10, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, 3.9999999995); }, 4, 10, 0, 4},
        {"integer upper 3.5 gives 3", 10, 0, 10, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, 3.5); }, 4, int_bound_code(0, 3), 0, 3},
        {"integer upper 1.2 leaves {0,1}", 10, 0, 10, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, 1.2); }, 4, 8, 0, 1},
        {"integer lower 8.3 gives {9,10}", 10, 0, 10, 0,
         [](SxAD& a, int j) { a.tightenLower(j, 8.3); }, 4, 9, 9, 10},
        {"0/1 lower 0.3 fixes at 1", 8, 0, 1, 0,
         [](SxAD& a, int j) { a.tightenLower(j, 0.3); }, 4, 6, 1, 1},
        {"0/1 lower 1.5 is infeasible", 8, 0, 1, 0,
         [](SxAD& a, int j) { a.tightenLower(j, 1.5); }, -1, 8, 0, 1},
        {"0/1 upper 0.7 fixes at 0", 8, 0, 1, 1,
         [](SxAD& a, int j) { a.tightenUpper(j, 0.7); }, 4, 5, 0, 0},
        {"setIntegerUpper at the lower bound fixes", 10, 2, 6, 0,
         [](SxAD& a, int j) { a.setIntegerUpper(j, 2); }, 4, 7, 2, 2},
        {"setIntegerUpper below the lower bound is infeasible", 10, 2, 6, 0,
         [](SxAD& a, int j) { a.setIntegerUpper(j, 1); }, -1, 10, 2, 6},
        {"setIntegerLower at the upper bound fixes", 10, 2, 6, 0,
         [](SxAD& a, int j) { a.setIntegerLower(j, 6); }, 4, 7, 6, 6},
        {"fixInteger 0 of a column fixed at 1 is infeasible", 6, 1, 1, 0,
         [](SxAD& a, int j) { a.fixInteger(j, 0); }, -1, 6, 1, 1},
        {"fixInteger outside the integer bounds is infeasible", 10, 2, 6, 0,
         [](SxAD& a, int j) { a.fixInteger(j, 7); }, -1, 10, 2, 6},
        {"fixInteger 1 of a listed 0/1 column", 8, 0, 1, 1,
         [](SxAD& a, int j) { a.fixInteger(j, 1); }, 4, 6, 1, 1},
        {"fixIntegral of 3.000000001", 10, 0, 10, 0,
         [](SxAD& a, int j) { a.fixIntegral(j, 3.000000001); }, 4, 7, 3, 3},
        {"fixIntegral of 3.4 is infeasible", 10, 0, 10, 0,
         [](SxAD& a, int j) { a.fixIntegral(j, 3.4); }, -1, 10, 0, 10},
        {"upper above 1e15 ignored", 2, 0, kInf, 0,
         [](SxAD& a, int j) { a.tightenUpper(j, 2e15); }, 4, 2, 0, kInf},
        {"lower below -1e15 ignored", 3, -kInf, 5, 0,
         [](SxAD& a, int j) { a.tightenLower(j, -2e15); }, 4, 3, -kInf, 5},
        {"implied bound above 1e15 ignored", 10, 0, 10, 0,
         [](SxAD& a, int j) { a.applyImpliedBound(j, -1.0, 3e15); }, 4, 10, 0, 10},
        {"implied lower of a continuous column", 1, 0, 10, 0,
         [](SxAD& a, int j) { a.applyImpliedBound(j, 2.0, 4.0); }, 4, 1, 4, 10},
        {"implied upper of an integer column rounds", 11, 0, kInf, 0,
         [](SxAD& a, int j) { a.applyImpliedBound(j, -2.0, 5.5); }, 4, 10, 0, 5},
    };
    for (const BoundCase& c : cases) {
        // Every case builds its own problem, so a status of -1 or a changed bound does not reach
        // the next case.
        RowsLp p;
        const int j = p.col(c.code, c.l, c.u);
        const int other = p.col(1, 0, 1);
        p.row({{j, 1.0}, {other, 1.0}}, -kInf, 100);
        p.load();
        p.linkMip(c.binaryMarker ? std::vector<int>{j} : std::vector<int>{});
        c.op(p.a, j);
        EXPECT_EQ(p.a.status_, c.status) << c.name;
        EXPECT_EQ(p.code(j), c.codeAfter) << c.name;
        // The bounds are compared exactly, which also works for an infinite bound, since infinity
        // equals itself. For integer columns it shows that a value such as 3.9999999995 was really
        // replaced by 4.
        EXPECT_EQ(p.lo(j), c.lAfter) << c.name;
        EXPECT_EQ(p.up(j), c.uAfter) << c.name;
        // The integer copies are compared only for integer codes after a successful change. An
        // infinite upper bound is left out because converting it to int is undefined.
        if (c.code >= 5 && c.status == 4 && std::isfinite(c.uAfter)) {
            EXPECT_EQ(p.a.intLower_[j], static_cast<int>(c.lAfter)) << c.name;
            EXPECT_EQ(p.a.intUpper_[j], static_cast<int>(c.uAfter)) << c.name;
        }
    }
}

TEST(SxBoundChanges, FixingsDropTheNonbasicPositionAndNoteIntegers) {
    RowsLp p;
    const int x = p.col(10, 0, 5), y = p.col(1, 0, 3);
    p.row({{x, 1.0}, {y, 1.0}}, -kInf, 10);
    p.load();
    p.linkMip({});
    // The set has to exist and the switch has to be on before the first change, since this test
    // reads its notes from there.
    p.a.changedInts_ = std::make_unique<SxIndexSet>();
    p.a.changedInts_->reset(1);
    p.a.changedIntsOn_ = 1;
    // Both columns nonbasic at their lower bounds.
    p.a.head_.push(x);
    p.a.head_.push(y);
    // The nonbasic part is put together by hand, without basic columns. Codes, values and both
    // counters must agree with the two header entries, because the drops below update them.
    p.a.nbStatus_.push(kNbLower);
    p.a.nbStatus_.push(kNbLower);
    p.a.value_.zeros(2);
    p.a.nNonbasic_ = 2;
    p.a.nAtLower_ = 2;
    // The new upper bound equals the lower bound 0, so this is a fixing: x leaves the nonbasic
    // part and y moves up to position 0.
    p.a.setIntegerUpper(x, 0);
    EXPECT_EQ(p.a.nNonbasic_, 1);
    EXPECT_EQ(p.a.head_[0], y);
    ASSERT_EQ(p.a.changedInts_->members.count, 1);
    EXPECT_EQ(p.a.changedInts_->members[0], 0);
    p.a.fixAtUpper(y);
    EXPECT_EQ(p.a.nNonbasic_, 0);
    EXPECT_EQ(p.a.changedInts_->members.count, 1);  // continuous: not noted
    // Only y is in this list, as it was fixed at 3; x was fixed at 0 and does not belong here.
    EXPECT_EQ(p.a.fixedOther_.count, 1);
}

TEST(SxBoundChanges, SecondKindColumnsFollowTheirThreshold) {
    RowsLp p;
    const int x = p.col(14, 0, 8);
    p.row({{x, 1.0}}, -kInf, 100);
    p.load();
    p.linkMip({});
    // Class 2 together with code 14 makes this a column whose treatment depends on a threshold.
    // The column class, index and parameter are filled in by hand before any bound changes.
    p.mip.colClass_[x] = 2;
    p.mip.classIndex_.fill(1, 0);
    p.mip.semiParam_.fill(1, 3);  // threshold 3
    // At or below the threshold the bound is an integer one.
    p.a.tightenUpper(x, 2.5);
    // 2.5 lies below the threshold 3, so it is rounded down to 2 and the column takes the ordinary
    // integer code for [0, 2].
    EXPECT_EQ(p.up(x), 2.0);
    EXPECT_EQ(p.code(x), int_bound_code(0, 2));

    // A second problem is needed because x has lost code 14 by now.
    RowsLp q;
    const int z = q.col(14, 0, 8);
    q.row({{z, 1.0}}, -kInf, 100);
    q.load();
    q.linkMip({});
    q.mip.colClass_[z] = 2;
    q.mip.classIndex_.fill(1, 0);
    q.mip.semiParam_.fill(1, 3);
    // Above it the bound stays continuous.
    q.a.tightenUpper(z, 5.5);
    EXPECT_EQ(q.up(z), 5.5);
    EXPECT_EQ(q.code(z), 14);
    // A lower bound below the threshold rounds up and stays integer.
    q.a.tightenLower(z, 1.2);
    // 1.2 rounds up to 2, which is still below 3, so the column keeps its code 14.
    EXPECT_EQ(q.lo(z), 2.0);
    EXPECT_EQ(q.a.intLower_[z], 2);
    EXPECT_EQ(q.code(z), 14);
    // A lower bound at the threshold turns the column continuous.
    q.a.tightenLower(z, 2.9);
    // 2.9 rounds up to 3 and so reaches the threshold. What remains is the continuous range [3,
    // 5.5], hence code 1.
    EXPECT_EQ(q.lo(z), 3.0);
    EXPECT_EQ(q.code(z), 1);
}

// ---- incremental row activity ----

TEST(SxRowActivity, UpdatesOfSingleChanges) {
    // Row 0: 3 y + x1 - 2 x2 + z with y 0/1, x1 in [0,4], x2 in [1,5], z >= 0.
    // Row 1: x1 + x2 (all bounded).
    RowsLp p;
    const int y = p.col(8, 0, 1), x1 = p.col(1, 0, 4), x2 = p.col(1, 1, 5), z = p.col(2, 0, kInf);
    p.row({{y, 3.0}, {x1, 1.0}, {x2, -2.0}, {z, 1.0}}, -kInf, 100);
    p.row({{x1, 1.0}, {x2, 1.0}}, -kInf, 100);
    p.row({{x1, 1.0}, {y, 1.0}}, -kInf, 100);
    p.load();
    p.linkMip({y});
    // The record must exist before the changes, because they only adjust the stored sums and
    // statuses.
    for (int i = 0; i < 3; ++i) p.a.rowActivityBounds(i);
    // A status of 0 or more counts the row's unfixed columns, -1 says the side is infinite and -2
    // or less that it is unknown. Row 0 has four unfixed columns and the minimum 3*0 + 0 - 2*5 + 0
    // = -10; its maximum is infinite through z. The maximum of row 1 is 4 + 5 = 9.
    ASSERT_EQ(p.minSt(0), 4);
    ASSERT_EQ(p.maxSt(0), -1);
    ASSERT_EQ(p.minAct(0), -10.0);
    ASSERT_EQ(p.minSt(1), 2);
    ASSERT_EQ(p.maxAct(1), 9.0);

    // A 0/1 column of coefficient 3 fixed at 1: minimum +3, maximum kept,
    // both statuses one lower (the infinite maximum turns unknown).
    p.a.fixBinary(y, 1);
    EXPECT_EQ(p.minAct(0), -7.0);
    EXPECT_EQ(p.minSt(0), 3);
    EXPECT_EQ(p.maxSt(0), -2);

    // Upper bound of the coefficient -2 column lowered by 1.5: minimum +3.
    p.a.tightenUpper(x2, 3.5);
    // The minimum takes x2 at its upper bound because of the negative coefficient: the term goes
    // from -10 to -7. In row 1 the same change lowers the maximum from 9 to 7.5.
    EXPECT_EQ(p.minAct(0), -4.0);
    EXPECT_EQ(p.maxAct(1), 7.5);
    ASSERT_EQ(p.a.upperLowered_->members.count, 1);
    EXPECT_EQ(p.a.upperLowered_->members[0], x2);
    // The fixing of y at 1 above raised its lower bound from 0, so y stands in this list and x2 in
    // the other.
    ASSERT_EQ(p.a.lowerRaised_->members.count, 1);
    EXPECT_EQ(p.a.lowerRaised_->members[0], y);

    // The same on a minimum of status 0 marks it for recomputation.
    p.a.rowMinStatus_[0] = 0;
    p.a.tightenUpper(x2, 2.0);
    EXPECT_EQ(p.minSt(0), -2);

    // Fixing the lower-only column at its bound: sums unchanged, an
    // infinite maximum becomes unknown, recorded as upper-changed.
    p.a.rowActivityBounds(0);
    ASSERT_EQ(p.maxSt(0), -1);
    const double before = p.minAct(0);
    // Emptied so that the single entry expected below can only come from the fixing of z.
    p.a.upperLowered_->clear();
    p.a.fixContinuous(z, 0.0);
    EXPECT_EQ(p.minAct(0), before);
    // The status -1 does not tell how many infinite terms the row has. Once one of them becomes
    // finite, the side can only be marked unknown until it is computed again.
    EXPECT_EQ(p.maxSt(0), -2);
    EXPECT_EQ(p.a.upperLowered_->members.count, 1);
    EXPECT_EQ(p.a.upperLowered_->members[0], z);

    // A removed row is never touched.
    p.a.rowFlag_[2] = 1;
    const int st = p.minSt(2);
    const double act = p.minAct(2);
    // x1 occurs in all three rows. Row 2 is flagged as removed and must keep its record, while row
    // 1 follows with the minimum 1 + 1.
    p.a.tightenLower(x1, 1.0);
    EXPECT_EQ(p.minSt(2), st);
    EXPECT_EQ(p.minAct(2), act);
    EXPECT_EQ(p.minAct(1), 2.0);  // x1 from 1, x2 from 1

    // Fixing an already fixed column again changes nothing.
    const int s1 = p.minSt(1);
    p.a.fixAtLower(x2);
    p.a.fixAtLower(x2);
    // The status falls by one and not by two, because the second call finds the column fixed
    // already.
    EXPECT_EQ(p.minSt(1), s1 - 1);
}

TEST(SxRowActivity, RandomChangesAgreeWithRecomputation) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        RowsLp p;
        const int nc = 12, nr = 6;
        for (int j = 0; j < nc; ++j) {
            const int kind = j % 4;
            // Continuous boxes have a lower bound between -4 and 0 and an upper bound between 2
            // and 6, so they are never empty.
            if (kind == 0) p.col(1, -2.0 + 4 * u01(rng) - 2, 2.0 + 4 * u01(rng));
            else if (kind == 1) p.col(10, 0, 6);
            else if (kind == 2) p.col(8, 0, 1);
            else p.col(u01(rng) < 0.5 ? 2 : 3, u01(rng) < 0.5 ? 0.0 : -kInf, kInf);
        }
        // The one-sided columns drew code and lower bound independently. This pass makes them
        // consistent: code 2 becomes [0, inf) and code 3 becomes (-inf, 3].
        for (auto& c : p.cols) {
            if (c.code == 2) c.u = kInf, c.l = 0.0;
            if (c.code == 3) c.l = -kInf, c.u = 3.0;
        }
        for (int i = 0; i < nr; ++i) {
            std::vector<std::pair<int, double>> e;
            for (int j = 0; j < nc; ++j)
                if (u01(rng) < 0.5) e.push_back({j, std::round((u01(rng) * 6 - 3) * 4) / 4 + 0.1});
            // Coefficients are multiples of 0.25 shifted by 0.1, so none is zero and the sign test
            // further down is always clear. With both sides of the row infinite, no column bound
            // follows from it, and only the changes made below move the bounds.
            p.row(e, -kInf, kInf);
        }
        p.load();
        p.a.rowFlag_.zeros(nr);  // free rows kept in for the check
        for (int i = 0; i < nr; ++i) p.a.rowActivityBounds(i);
        for (int step = 0; step < 40 && p.a.status_ == 4; ++step) {
            const int j = static_cast<int>(u01(rng) * nc);
            const int code = p.code(j);
            if (bound_class.fixed[code]) continue;
            const double l = p.lo(j), u = p.up(j);
            // An infinite side is replaced by -5 or 5 just for drawing, so v lies between the
            // present bounds and the change stays feasible.
            const double lo = std::isfinite(l) ? l : -5.0, hi = std::isfinite(u) ? u : 5.0;
            const double v = lo + (hi - lo) * u01(rng);
            switch (static_cast<int>(u01(rng) * 4)) {
                case 0: p.a.tightenUpper(j, v); break;
                case 1: p.a.tightenLower(j, v); break;
                case 2:
                    // Integer columns are fixed at the rounded-up low end, because v itself is
                    // generally fractional.
                    if (code >= 5) p.a.fixInteger(j, static_cast<int>(std::ceil(lo)));
                    else p.a.fixContinuous(j, v);
                    break;
                default:
                    // Each of these two calls is made only for its own code, 8 or 1. For other
                    // columns this step changes nothing.
                    if (code == 8) p.a.fixBinaryByDirection(j, u01(rng) < 0.5 ? -1 : 1);
                    else if (code == 1) p.a.fixAtBound(j, u01(rng) < 0.5 ? -1 : 1);
                    break;
            }
            ASSERT_EQ(p.a.status_, 4);
            // Every valid side equals its value from scratch.
            for (int i = 0; i < nr; ++i) {
                double mn = 0, mx = 0;
                int free = 0;
                bool infMin = false, infMax = false;
                for (auto& e : p.rows[i].entries) {
                    const int c = e.first;
                    const double a = e.second;
                    const double lj = p.lo(c), uj = p.up(c);
                    if (!bound_class.fixed[p.code(c)]) ++free;
                    // The sign of the coefficient decides which bound enters which sum. A
                    // coefficient of -1.9 on [0, 6] adds -11.4 to the minimum and 0 to the
                    // maximum.
                    const double lowTerm = a > 0 ? lj : uj, highTerm = a > 0 ? uj : lj;
                    if (std::isfinite(lowTerm)) mn += a * lowTerm; else infMin = true;
                    if (std::isfinite(highTerm)) mx += a * highTerm; else infMax = true;
                }
                // Known sides are compared with the fresh sums and counts, infinite ones must have
                // an infinite term, and unknown ones are skipped because they claim nothing.
                if (p.minSt(i) >= 0) {
                    EXPECT_EQ(p.minSt(i), free) << round << " " << step << " row " << i;
                    EXPECT_FALSE(infMin) << round << " " << step << " row " << i;
                    // The tolerance grows with the size of the sum, since the stored value
                    // collects rounding errors over many small updates.
                    EXPECT_NEAR(p.minAct(i), mn, 1e-9 * (1 + std::fabs(mn))) << round << " " << step;
                } else if (p.minSt(i) == -1) {
                    EXPECT_TRUE(infMin) << round << " " << step << " row " << i;
                }
                if (p.maxSt(i) >= 0) {
                    EXPECT_EQ(p.maxSt(i), free) << round << " " << step << " row " << i;
                    EXPECT_FALSE(infMax) << round << " " << step << " row " << i;
                    EXPECT_NEAR(p.maxAct(i), mx, 1e-9 * (1 + std::fabs(mx))) << round << " " << step;
                } else if (p.maxSt(i) == -1) {
                    EXPECT_TRUE(infMax) << round << " " << step << " row " << i;
                }
            }
            // Recompute unknown sides now and then, as the pass does.
            if (step % 5 == 4)
                for (int i = 0; i < nr; ++i)
                    if (p.minSt(i) <= -2 || p.maxSt(i) <= -2) p.a.rowActivityBounds(i);
        }
    }
}

TEST(SxRowActivity, OneUnboundedEntryGetsTheBoundTheOthersImply) {
    // x + z = 5 with x in [0, 3], z >= 0: the others' maximum 3 gives z >= 2;
    // the maximum stays infinite, the minimum is 0 + 2 - 5.
    RowsLp p;
    const int x = p.col(1, 0, 3), z = p.col(2, 0, kInf);
    p.equation({{x, 1.0}, {z, 1.0}}, 5.0);
    // 2w - v >= 1 with w <= 4 (no lower bound), v in [0, 6]: the minimum
    // side is infinite through w alone; w gets nothing (no upper slack
    // bound) and the maximum is 8 - 0 - 1.
    const int w = p.col(3, -kInf, 4), v = p.col(1, 0, 6);
    p.row({{w, 2.0}, {v, -1.0}}, 1.0, kInf);
    p.load();
    p.a.rowActivityBounds(0);
    // With x at most 3, z must supply at least 5 - 3 = 2. Only the lower bound is new, so the code
    // stays lower-only and the maximum of the row stays infinite.
    EXPECT_EQ(p.lo(z), 2.0);
    EXPECT_EQ(p.code(z), 2);
    EXPECT_EQ(p.maxSt(0), -1);
    EXPECT_EQ(p.minSt(0), 2);
    // The right-hand side of the equation is part of the stored sum: 0 + 2 - 5 = -3, already with
    // the new lower bound of z.
    EXPECT_EQ(p.minAct(0), -3.0);
    p.a.rowActivityBounds(1);
    EXPECT_EQ(p.lo(w), -kInf);
    EXPECT_EQ(p.minSt(1), -1);
    EXPECT_EQ(p.maxSt(1), 2);
    // The expected maximum is 2*4 - 0 = 8, with w at its upper and v at its lower bound. Unlike
    // the 5 of the equation, the side 1 of this row is not taken off.
    EXPECT_EQ(p.maxAct(1), 8.0);
}

TEST(SxBoundChanges, IntegerBoundsFromTheDoubleOnesWhenNotKept) {
    // Without the integer copies the double bounds stand in for them; an
    // absent (infinite) bound reads as nothing.
    RowsLp p;
    // One integer column is open above and the other below, so both sides of the row start out
    // infinite.
    const int j = p.col(11, 2, kInf), k = p.col(12, -kInf, 7);
    p.row({{j, 1.0}, {k, 1.0}}, -kInf, 100);
    p.load();
    // Both copies are emptied after loading, which leaves only the double bounds to read from.
    p.a.intLower_.clear();
    p.a.intUpper_.clear();
    p.a.rowActivityBounds(0);
    p.a.tightenUpper(j, 5.5);
    EXPECT_EQ(p.up(j), 5.0);
    // 5.5 is rounded down to 5, and the code follows from the range [2, 5], whose lower end had to
    // come from the double bound.
    EXPECT_EQ(p.code(j), int_bound_code(2, 5));
    p.a.fixInteger(k, 3);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.code(k), 7);
    EXPECT_EQ(p.lo(k), 3.0);
    // The maximum was infinite: it waits for a recomputation.
    EXPECT_LE(p.maxSt(0), -2);
    p.a.rowActivityBounds(0);
    // Only j is still unfixed, so the count is 1. The minimum is 2 + 3 = 5, with k fixed at 3.
    EXPECT_EQ(p.maxSt(0), 1);
    EXPECT_EQ(p.maxAct(0), 8.0);  // 5 + 3
    EXPECT_EQ(p.minAct(0), 5.0);
}
