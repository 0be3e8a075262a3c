// Basis snapshots and the carrying of newly given bounds into a basis.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "simplex/sx_ad.h"
#include "sx_triplet_lp.h"

using namespace sxre;

namespace {

// Checks that an SxBasis snapshot can rebuild the basis of an SxAD object, and that
// applyGivenBounds keeps a basis consistent while columns become fixed or are released. The
// snapshot tests solve, save, disturb the object, load, and compare a BasisView taken before with
// one taken after. The bound tests copy the committed bounds into the given ones, edit them, apply
// them and, where a further round follows, commit them. After that, countersAgree and
// expect_columns_once look for lost or doubled columns. Quiet holds sxQuietMarks at 1 for the
// scope of a test.
struct Quiet {
    int saved = sxQuietMarks;
    Quiet() { sxQuietMarks = 1; }
    ~Quiet() { sxQuietMarks = saved; }
};

// The basis as seen from the variables: basic positions in order, then each
// nonbasic variable with its code and (code 10) its value.
struct BasisView {
    std::vector<int> basic;
    // Keyed by variable, so two bases that differ only in the order of their nonbasic positions
    // compare equal. The basic list keeps its order, which does count.
    std::map<int, std::pair<int, double>> nonbasic;
    std::vector<int> fixedZero, fixedOther, activeRows, basicFlags;
    std::vector<int> minStatus, maxStatus;
    std::vector<double> minAct, maxAct;
    std::vector<int> rowFlag;
    int counts[5];

    explicit BasisView(const SxAD& a) {
        for (int k = 0; k < a.nBasic_; ++k) basic.push_back(a.head_[k]);
        for (int k = 0; k < a.nNonbasic_; ++k) {
            const int c = a.nbStatus_[k];
            // The stored value is compared only under kNbValued. For other codes 0.0 stands in, so
            // a difference in value_ there does not fail the comparison.
            nonbasic[a.head_[a.nBasic_ + k]] = {c, c == kNbValued ? a.value_[a.nBasic_ + k] : 0.0};
        }
        for (int t = 0; t < a.fixedZero_.count; ++t) fixedZero.push_back(a.fixedZero_[t]);
        for (int t = 0; t < a.fixedOther_.count; ++t) fixedOther.push_back(a.fixedOther_[t]);
        for (int t = 0; t < a.activeRows_.count; ++t) activeRows.push_back(a.activeRows_[t]);
        for (int t = 0; t < a.basicFlag_.count; ++t) basicFlags.push_back(a.basicFlag_[t]);
        // The count of rowMinStatus_ drives the reading of all four row arrays, so the other three
        // must be at least as long.
        for (int t = 0; t < a.rowMinStatus_.count; ++t) {
            minStatus.push_back(a.rowMinStatus_[t]);
            maxStatus.push_back(a.rowMaxStatus_[t]);
            minAct.push_back(a.rowMinAct_[t]);
            maxAct.push_back(a.rowMaxAct_[t]);
        }
        for (int t = 0; t < a.rowFlag_.count; ++t) rowFlag.push_back(a.rowFlag_[t]);
        const int c[5] = {a.nSuperbasic_, a.nValued_, a.nAtZero_, a.nAtLower_, a.nAtUpper_};
        std::copy(c, c + 5, counts);
    }
    // Activities and stored values are compared exactly, without a tolerance, because saving and
    // loading should copy numbers and not recompute them.
    void expectEqual(const BasisView& o) const {
        EXPECT_EQ(basic, o.basic);
        EXPECT_EQ(nonbasic, o.nonbasic);
        EXPECT_EQ(fixedZero, o.fixedZero);
        EXPECT_EQ(fixedOther, o.fixedOther);
        EXPECT_EQ(activeRows, o.activeRows);
        EXPECT_EQ(basicFlags, o.basicFlags);
        EXPECT_EQ(minStatus, o.minStatus);
        EXPECT_EQ(maxStatus, o.maxStatus);
        EXPECT_EQ(minAct, o.minAct);
        EXPECT_EQ(maxAct, o.maxAct);
        EXPECT_EQ(rowFlag, o.rowFlag);
        EXPECT_TRUE(std::equal(counts, counts + 5, o.counts));
    }
};

// A solved afiro with row state and one valued nonbasic position added.
void solved_afiro(SxAD& a, const TripletLp& lp) {
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_EQ(reopt(a, lp).status, 3);
    const int m = a.nBasic_;
    a.rowMinStatus_.setCount(m);
    a.rowMaxStatus_.setCount(m);
    a.rowMinAct_.setCount(m);
    a.rowMaxAct_.setCount(m);
    // The four arrays get different patterns so that mixing them up would show. Position 7, for
    // example, gets statuses 0 and 2 and activities -3.5 and 15.75.
    for (int k = 0; k < m; ++k) {
        a.rowMinStatus_[k] = k % 3 - 1;
        a.rowMaxStatus_[k] = k % 5;
        a.rowMinAct_[k] = -0.5 * k;
        a.rowMaxAct_[k] = 2.25 * k;
    }
    a.initRowFlags();
    // rowFlag_ is indexed by row number, so the position goes through activeRows_ first.
    // basicFlag_ below is indexed by basic position directly.
    a.rowFlag_[a.activeRows_[1]] = 1;
    a.rowFlag_[a.activeRows_[m - 1]] = 1;
    a.basicFlag_.zeros(m);
    a.basicFlag_[2] = 1;
    // A nonbasic position at a stored value.
    for (int k = 0; k < a.nNonbasic_; ++k)
        if (a.nbStatus_[k] == kNbLower) {
            // The code is switched first, then the value is written. value_ runs parallel to
            // head_, so nonbasic position k lies at m + k. Only the first position at a lower
            // bound is changed, which gives a valued count of 1.
            a.makeValued(k);
            a.value_[m + k] = 0.125;
            break;
        }
}

}  // namespace

TEST(SxSnapshot, SaveScrambleLoadReproducesTheBasis) {
    Quiet q;
    const TripletLp lp = from_mps("afiro.mps.gz");
    SxAD a;
    solved_afiro(a, lp);
    // Without a fixed column the comparison of the fixed lists would pass on two empty lists and
    // prove nothing.
    ASSERT_GT(a.fixedZero_.count + a.fixedOther_.count, 0);
    const BasisView before(a);
    SxBasis b(a);
    EXPECT_EQ(b.nBasic, a.nBasic_);
    EXPECT_EQ(b.nValued, 1);
    // Scramble: another basis, other row state.
    a.clearBasis();
    a.fixedZero_.count = a.fixedOther_.count = 0;
    a.activeRows_.count = 0;
    a.rowMinAct_.count = 0;
    a.rowFlag_.fill(a.numRows(), 0);
    ASSERT_EQ(a.loadBasis(b), 1);
    BasisView(a).expectEqual(before);
    EXPECT_TRUE(a.countersAgree());
    // BasisView does not look at varPos_, so its being the inverse of the nonbasic part of head_
    // is checked here.
    for (int k = 0; k < a.nNonbasic_; ++k) EXPECT_EQ(a.varPos_[a.head_[a.nBasic_ + k]], k);
}

// Snapshots are reused from node to node: one that held a basis with row
// state, flagged rows and a valued nonbasic must keep none of it when a
// plain basis is saved into it, and the other way round.
TEST(SxSnapshot, ReusedSnapshotHoldsOnlyTheLastBasisSaved) {
    Quiet q;
    const TripletLp lp = from_mps("afiro.mps.gz");
    SxAD rich, plain;
    solved_afiro(rich, lp);
    ASSERT_EQ(reopt(plain, lp).status, 3);
    // Both views are taken before the loop because the objects are cleared inside it. Round 1
    // saves plain again after round 0 cleared and reloaded it, so it depends on that load having
    // worked.
    const BasisView richView(rich), plainView(plain);
    for (int round = 0; round < 2; ++round) {
        SxAD& first = round == 0 ? rich : plain;
        SxAD& last = round == 0 ? plain : rich;
        const BasisView& want = round == 0 ? plainView : richView;
        // The constructor fills the snapshot from one object and save overwrites it from the
        // other. Anything left over from the first would appear in the loaded basis.
        SxBasis b(first);
        b.save(last);
        last.clearBasis();
        last.fixedZero_.count = last.fixedOther_.count = 0;
        last.activeRows_.count = 0;
        last.rowMinAct_.count = 0;
        last.rowFlag_.fill(last.numRows(), 0);
        ASSERT_EQ(last.loadBasis(b), 1) << "round " << round;
        BasisView(last).expectEqual(want);
        EXPECT_TRUE(last.countersAgree());
    }
}

TEST(SxSnapshot, SnapshotOutlivesItsObjectAndRestartsTheSolve) {
    Quiet q;
    const TripletLp lp = from_mps("afiro.mps.gz");
    std::unique_ptr<SxBasis> b;
    double objective = 0.0;
    {
        SxAD a;
        const Result r = reopt(a, lp);
        ASSERT_EQ(r.status, 3);
        objective = r.obj;
        b = std::make_unique<SxBasis>(a);
    }
    // Same problem in a new object, solved on another way (costs changed).
    TripletLp other = lp;
    // Negated costs drive the new object to a basis of its own, so the load has real work to do.
    for (double& c : other.cost) c = -c;
    SxAD a;
    reopt(a, other);
    ASSERT_EQ(a.loadBasis(*b), 1);
    // The object still holds the negated costs after loadBasis, so the original ones are written
    // back. The gradient depends on them and must be updated before the re-solve.
    for (int j = 0; j < lp.n; ++j) a.cost_[j] = lp.cost[j];
    a.updateGradient();
    a.tightenOn_ = 0;
    a.resetStatus();
    const int iters = a.iterCount_;
    EXPECT_EQ(a.dualResolve(1, 0, 0), 1);
    EXPECT_EQ(a.status_, 3);
    // The restored basis is already optimal for the original costs, so the dual re-solve has to
    // finish without a single iteration.
    EXPECT_EQ(a.iterCount_, iters);
    expect_rel(objective, a.objectiveFromBasis(), 1e-12, "restored basis");
}

TEST(SxSnapshot, BasicArtificialIsStoredByRowAndMapsToTheNewNumbering) {
    Quiet q;
    TripletLp lp;
    lp.addColumn(0.0, 4.0, 1.0);
    lp.addColumn(0.0, 4.0, 1.0);
    lp.addRow({0, 1}, {1.0, 1.0}, 1.0, 3.0);
    lp.addRow({0, 1}, {1.0, -1.0}, -1.0, 1.0);
    SxAD a;
    ASSERT_EQ(reopt(a, lp).status, 3);
    // Every basic position gets the artificial column of its row.
    ASSERT_EQ(a.nBasic_, 2);
    for (int p = 0; p < 2; ++p) {
        const int art = a.artificialOf_[a.activeRows_[p]];
        // Looks for the artificial in head_. If found, it trades places with position p, so no
        // variable is lost; otherwise it overwrites the entry. Positions are rebuilt after each
        // change because the inverse index would be out of date.
        int h = 0;
        while (h < a.head_.count && a.head_[h] != art) ++h;
        if (h < a.head_.count)
            std::swap(a.head_[p], a.head_[h]);
        else
            a.head_[p] = art;  // dropped from the positions by the solve
        a.rebuildPositions();
    }
    const int row = a.activeRows_[0];
    const int oldArt = a.artificialOf_[row];
    ASSERT_EQ(a.head_[0], oldArt);
    SxBasis b(a);
    EXPECT_EQ(b.nArtSaved, 2);
    // A basic artificial is saved as the complement of its row, so row 0 becomes -1 and row 1
    // becomes -2. Being negative, it cannot be confused with a column number.
    EXPECT_EQ(b.variables[0], ~row);
    // One more structural column shifts every artificial number by one.
    TripletLp wider = lp;
    const int extra = wider.addColumn(0.0, 1.0, 5.0);
    wider.entry(0, extra, 1.0);
    SxAD c;
    ASSERT_EQ(reopt(c, wider).status, 3);
    // The numbers must really differ, or loading the old number unchanged would pass as well.
    ASSERT_NE(c.artificialOf_[row], oldArt);
    ASSERT_EQ(c.loadBasis(b), 1);
    EXPECT_EQ(c.head_[0], c.artificialOf_[row]);
    EXPECT_EQ(c.head_[1], c.artificialOf_[a.activeRows_[1]]);
    EXPECT_EQ(c.nArtInBasis_, 2);
}

TEST(SxSnapshot, SnapshotThatDoesNotFitLoadsNothing) {
    Quiet q;
    const TripletLp lp = from_mps("afiro.mps.gz");
    SxAD big;
    ASSERT_EQ(reopt(big, lp).status, 3);
    SxBasis fromBig(big);
    TripletLp small;
    small.addColumn(0.0, 1.0, 1.0);
    small.addRow({0}, {1.0}, 0.5, 1.0);
    SxAD a;
    ASSERT_EQ(reopt(a, small).status, 3);
    const BasisView before(a);
    // A refused load returns 0 and must leave the object as it was, so the fit has to be
    // established before anything is overwritten.
    EXPECT_EQ(a.loadBasis(fromBig), 0);
    BasisView(a).expectEqual(before);

    // Corrupted snapshots of the object's own basis.
    const struct {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers. Entry s.nBasic of
        // variables is the first one after the basic part, where a complemented row is not
        // allowed.
        void (*spoil)(SxBasis&, const SxAD&);
    } cases[] = {
        {"row out of range", [](SxBasis& s, const SxAD& o) { s.activeRows[0] = o.numRows(); }},
        {"variable out of range", [](SxBasis& s, const SxAD& o) { s.variables[s.nBasic] = o.numCols() + 3; }},
        {"variable twice", [](SxBasis& s, const SxAD&) { s.variables[s.nBasic] = s.variables[0]; }},
        {"artificial by row outside the basic part",
         [](SxBasis& s, const SxAD&) { s.variables[s.nBasic] = ~0; }},
        {"counts and list disagree", [](SxBasis& s, const SxAD&) { s.nAtLower += 1; }},
        {"flagged row not active", [](SxBasis& s, const SxAD& o) { s.flaggedRows.push(o.numRows() + 1); }},
    };
    for (const auto& c : cases) {
        // A new snapshot per case keeps the damage to one kind at a time. Loading it unspoiled
        // first shows that the later refusal comes from the damage.
        SxBasis s(a);
        ASSERT_EQ(a.loadBasis(s), 1) << c.what;
        c.spoil(s, a);
        EXPECT_EQ(a.loadBasis(s), 0) << c.what;
        BasisView(a).expectEqual(before);
    }
}

namespace {

// Given bounds := the committed ones.
void given_from_committed(SxAD& a) {
    const int n = a.nColsLoaded_;
    a.setGivenBounds(a.boundType_.data, a.lower_.data, a.upper_.data, nullptr);
    // The counts are set by hand to the number of loaded columns, so the given arrays cover every
    // column before a test edits single entries.
    a.givenType_.count = a.givenLower_.count = a.givenUpper_.count = n;
}

void fix_given(SxAD& a, int j, double v) {
    // Type 0 marks a fixed column, and both bounds must then carry the same value.
    a.givenType_[j] = 0;
    a.givenLower_[j] = a.givenUpper_[j] = v;
}

// Every non-artificial column exactly once among positions and fixed lists.
void expect_columns_once(const SxAD& a) {
    // Sized by numCols() because head_ may hold artificials, whose numbers lie beyond the loaded
    // columns. Only the loaded columns are then checked, as an artificial may be absent.
    std::vector<int> seen(a.numCols(), 0);
    for (int p = 0; p < a.nBasic_ + a.nNonbasic_; ++p) seen[a.head_[p]] += 1;
    for (int t = 0; t < a.fixedZero_.count; ++t) seen[a.fixedZero_[t]] += 1;
    for (int t = 0; t < a.fixedOther_.count; ++t) seen[a.fixedOther_[t]] += 1;
    for (int j = 0; j < a.nColsLoaded_; ++j) EXPECT_EQ(seen[j], 1) << "column " << j;
}

// A solved small LP without fixed columns, duals and reduced costs current.
void solved_small(SxAD& a, TripletLp& lp) {
    for (int j = 0; j < 5; ++j) lp.addColumn(0.0, 3.0, 1.0 + 0.5 * j);
    lp.addRow({0, 1, 2}, {1.0, 1.0, 1.0}, 1.0, 6.0);
    lp.addRow({2, 3, 4}, {1.0, 2.0, -1.0}, 0.5, 4.0);
    ASSERT_EQ(reopt(a, lp).status, 3);
    a.computeDuals();
    a.computeReducedCosts();
    // Starting with empty fixed lists lets the tests attribute every later entry to their own
    // bound changes.
    ASSERT_EQ(a.fixedZero_.count + a.fixedOther_.count, 0);
}

}  // namespace

TEST(SxSnapshot, GivenBoundsFixingTheLastTwoNonbasicsShrinksTheCount) {
    Quiet q;
    TripletLp lp;
    SxAD a;
    solved_small(a, lp);
    // The two last nonbasic positions hold structural columns.
    int want = a.nNonbasic_ - 1;
    // Walks down from the end and swaps structural columns into the last place, then the one
    // before, passing over artificials. With 6 nonbasics, want goes from 5 to 4 to 3, where the
    // loop stops.
    for (int k = a.nNonbasic_ - 1; k >= 0 && want >= a.nNonbasic_ - 2; --k)
        if (a.colKind_[a.head_[a.nBasic_ + k]] != -1) a.swapNonbasic(k, want--);
    const int j1 = a.head_[a.nBasic_ + a.nNonbasic_ - 1];
    const int j2 = a.head_[a.nBasic_ + a.nNonbasic_ - 2];
    given_from_committed(a);
    // One column is fixed at zero and one at 1.5, so that both fixed lists receive an entry. They
    // hold the last two positions, so no later position remains to fill the gaps.
    fix_given(a, j1, 0.0);
    fix_given(a, j2, 1.5);
    const int before = a.nNonbasic_;
    a.applyGivenBounds(a.primalTol_);
    EXPECT_EQ(a.nNonbasic_, before - 2);
    EXPECT_TRUE(a.countersAgree());
    ASSERT_EQ(a.fixedZero_.count, 1);
    ASSERT_EQ(a.fixedOther_.count, 1);
    EXPECT_EQ(a.fixedZero_[0], j1);
    EXPECT_EQ(a.fixedOther_[0], j2);
    expect_columns_once(a);
}

TEST(SxSnapshot, ReleasedColumnTakesThePlaceOfTheNewlyFixedOne) {
    Quiet q;
    TripletLp lp;
    SxAD a;
    solved_small(a, lp);
    // First call: a nonbasic structural at its lower bound 0 is fixed there.
    int kr = -1;
    for (int k = 0; k < a.nNonbasic_ && kr < 0; ++k)
        if (a.colKind_[a.head_[a.nBasic_ + k]] != -1 && a.nbStatus_[k] == kNbLower) kr = k;
    ASSERT_GE(kr, 0);
    const int released = a.head_[a.nBasic_ + kr];
    given_from_committed(a);
    fix_given(a, released, 0.0);
    a.applyGivenBounds(a.primalTol_);
    // Committing makes the fixing part of the current bounds. The second call then starts from a
    // column that really is fixed and sees its release as a change.
    a.commitGivenBounds();
    ASSERT_EQ(a.fixedZero_.count, 1);
    // Second call: that one released to [0, 2], another nonbasic fixed.
    int kf = -1;
    for (int k = 0; k < a.nNonbasic_ && kf < 0; ++k)
        if (a.colKind_[a.head_[a.nBasic_ + k]] != -1) kf = k;
    ASSERT_GE(kf, 0);
    const int fixedNow = a.head_[a.nBasic_ + kf];
    given_from_committed(a);
    a.givenType_[released] = 1;
    a.givenLower_[released] = 0.0;
    a.givenUpper_[released] = 2.0;
    fix_given(a, fixedNow, 0.75);
    a.computeDuals();
    a.computeReducedCosts();
    const int before = a.nNonbasic_;
    a.applyGivenBounds(a.primalTol_);
    // One column leaves and one comes in, so the count stays. The released column has to take the
    // very slot kf that the newly fixed one gave up.
    EXPECT_EQ(a.nNonbasic_, before);
    EXPECT_EQ(a.head_[a.nBasic_ + kf], released);
    EXPECT_EQ(a.varPos_[released], kf);
    EXPECT_EQ(a.nbStatus_[kf], kNbLower);
    // The slot changed owner, so its reduced cost must be computed anew as cost minus the column
    // times the duals. The nonzero check below makes sure that a slot merely cleared to zero would
    // not pass.
    const double want = a.cost_[released] - a.columnDot(released, a.dual_.data);
    EXPECT_DOUBLE_EQ(a.redCost_[kf], want);
    EXPECT_NE(a.redCost_[kf], 0.0);
    EXPECT_TRUE(a.countersAgree());
    ASSERT_EQ(a.fixedOther_.count, 1);
    EXPECT_EQ(a.fixedOther_[0], fixedNow);
    EXPECT_EQ(a.fixedZero_.count, 0);
    expect_columns_once(a);
}

TEST(SxSnapshot, RandomFixAndReleaseSequencesKeepTheCounters) {
    Quiet q;
    TripletLp lp;
    SxAD a;
    solved_small(a, lp);
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 200; ++round) {
        given_from_committed(a);
        for (int j = 0; j < lp.n; ++j) {
            // Of four equally likely draws, 0 fixes the column, 1 opens it to [0, 3], and 2 or 3
            // leave it alone. A fixed column can draw 0 again with another value: in round 4
            // column 2 is fixed at 0, in round 5 at 1.
            const int r = pick(rng);
            if (r == 0) fix_given(a, j, (round + j) % 3 == 0 ? 0.0 : 1.0);
            else if (r == 1) {
                a.givenType_[j] = 1;
                a.givenLower_[j] = 0.0;
                a.givenUpper_[j] = 3.0;
            }
        }
        a.applyGivenBounds(a.primalTol_);
        a.commitGivenBounds();
        ASSERT_TRUE(a.countersAgree()) << "round " << round;
        expect_columns_once(a);
        // A column fixed again from 0 to 1 has to change lists; left in fixedZero_, it would show
        // a given bound of 1 here.
        for (int t = 0; t < a.fixedZero_.count; ++t) EXPECT_EQ(a.givenLower_[a.fixedZero_[t]], 0.0);
        for (int k = 0; k < a.nNonbasic_; ++k) EXPECT_EQ(a.varPos_[a.head_[a.nBasic_ + k]], k);
    }
}
