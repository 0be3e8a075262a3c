// Re-optimisation, warm re-solves and the work-store helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/data_pool.h"
#include "simplex/sx_ad.h"
#include "sx_triplet_lp.h"

using namespace sxre;

namespace {

// Solves LPs through reopt on an SxAD object that keeps its basis between calls, and measures the
// warm results against a fresh object given the same problem. A test changes a TripletLp, calls
// reopt again on the same object and compares status, flag, objective and bound lists with the
// cold solve. Status 3 is the solved outcome and -9 the breakdown. The last test leaves the solver
// aside and checks the work-store helpers against integers put into the shared DataPool. Quiet
// sets the global sxQuietMarks for one scope and puts the old value back on exit, even when an
// ASSERT returns early.
struct Quiet {
    int saved = sxQuietMarks;
    Quiet() { sxQuietMarks = 1; }
    ~Quiet() { sxQuietMarks = saved; }
};

}  // namespace

TEST(SxReopt, ColdCallsSolveBenchInstances) {
    Quiet q;
    const struct {
        const char* file;
        double optimum;
    } cases[] = {{"afiro.mps.gz", -4.647531429e+02}, {"sc50a.mps.gz", -6.457507706e+01}};
    for (const auto& c : cases) {
        TripletLp lp = from_mps(c.file);
        SxAD a;
        Result r = reopt(a, lp);
        EXPECT_EQ(r.status, 3) << c.file;
        EXPECT_EQ(r.flag, 1) << c.file;
        // The objective reopt reports leaves out the constant of the MPS file, so it is added
        // before comparing with the published optimum.
        expect_rel(c.optimum, r.obj + lp.objConstant, 1e-9, c.file);
        EXPECT_LT(max_violation(lp, r.x), 1e-7) << c.file;
    }
}

namespace {

// min x0 + 2 x1 + 3 x2 - x3 with x3 ending at its upper bound.
TripletLp small_lp() {
    TripletLp lp;
    for (int j = 0; j < 3; ++j) lp.addColumn(0.0, 4.0, 1.0 + j);
    lp.addColumn(0.0, 3.0, -1.0);
    lp.addRow({0, 1, 2}, {1.0, 1.0, 1.0}, 2.0, INFINITY);
    lp.addRow({0, 1, 3}, {1.0, -1.0, 1.0}, -INFINITY, 4.0);
    lp.addRow({1, 2}, {1.0, 2.0}, 1.0, INFINITY);
    return lp;
}

// The lists of the last call against the object's final codes.
void expect_lists_match(const SxAD& a, const TripletLp& lp, const Result& r, const char* what) {
    // Nonbasic position k has its variable at head_[nBasic_ + k] but its code at nbStatus_[k].
    // Numbers from lp.n upwards are skipped because the lists in Result cover only the columns of
    // lp. A variable whose code is neither kNbLower nor kNbUpper belongs in neither list.
    std::vector<int> lower, upper;
    for (int k = 0; k < a.nNonbasic_; ++k) {
        const int j = a.head_[a.nBasic_ + k];
        if (j >= lp.n) continue;
        if (a.nbStatus_[k] == kNbLower) lower.push_back(j);
        if (a.nbStatus_[k] == kNbUpper) upper.push_back(j);
    }
    // Both sides are sorted because only membership matters, not the order in which reopt filled
    // its lists.
    std::sort(lower.begin(), lower.end());
    std::sort(upper.begin(), upper.end());
    std::vector<int> gotL = r.atLower, gotU = r.atUpper;
    std::sort(gotL.begin(), gotL.end());
    std::sort(gotU.begin(), gotU.end());
    EXPECT_EQ(lower, gotL) << what;
    EXPECT_EQ(upper, gotU) << what;
    for (int j : gotL) EXPECT_NEAR(r.x[j], lp.lo[j], 1e-9) << what << " column " << j;
    for (int j : gotU) EXPECT_NEAR(r.x[j], lp.up[j], 1e-9) << what << " column " << j;
}

// Index of the structural column with the largest value (columns < nStruct).
int largest(const std::vector<double>& x, int nStruct) {
    // The comparison is strict, so on a tie the lowest index wins. At least one column is needed,
    // since x[0] is read as the candidate.
    int best = 0;
    for (int j = 1; j < nStruct; ++j)
        if (x[j] > x[best]) best = j;
    return best;
}

}  // namespace

TEST(SxReopt, WarmCallsMatchColdSolvesOfChangedProblems) {
    Quiet q;
    struct Instance {
        const char* name;
        TripletLp lp;
        int nStruct;
    };
    std::vector<Instance> instances;
    {
        TripletLp s = small_lp();
        instances.push_back({"small", s, 4});
    }
    for (const char* f : {"afiro.mps.gz", "sc50a.mps.gz"}) {
        TripletLp lp = from_mps(f);
        mpsread::Problem p;
        std::string err;
        mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + f, p, &err);
        instances.push_back({f, lp, p.cols()});
    }
    for (Instance& in : instances) {
        // One object serves all changes of an instance, so a call starts from the basis left by
        // the previous change and not from the base solve.
        SxAD warm;
        const Result base = reopt(warm, in.lp);
        ASSERT_EQ(base.status, 3) << in.name;
        const int big = largest(base.x, in.nStruct);
        int atLower = -1;
        // Takes the first column resting exactly on its lower bound. Raising that bound or
        // lowering that cost then acts on a variable whose present value is affected or may want
        // to move.
        for (int j = 0; j < in.lp.n && atLower < 0; ++j)
            if (in.lp.type[j] <= 2 && base.x[j] == in.lp.lo[j]) atLower = j;
        ASSERT_GE(atLower, 0) << in.name;
        // A row whose slack is strictly inside its bounds.
        const int row = in.lp.m / 2;
        // Puts the new upper bound at 60 percent of the way from the lower bound to the solved
        // value, which cuts off the old optimum. In small_lp, x3 = 3 with lower bound 0 gets the
        // upper bound 1.8.
        auto tightenUpper = [&](TripletLp& lp) { lp.setBounds(big, lp.lo[big], lp.lo[big] + 0.6 * (base.x[big] - lp.lo[big])); };
        auto raiseLower = [&](TripletLp& lp) {
            // Only type 1 keeps its upper bound; for the other types the column is passed on with
            // an infinite one.
            const double u = lp.type[atLower] == 1 ? lp.up[atLower] : INFINITY;
            lp.setBounds(atLower, lp.lo[atLower] + 0.5, u);
        };
        auto changeCost = [&](TripletLp& lp) { lp.cost[atLower] -= 0.75; lp.cost[big] += 0.5; };
        auto changeRow = [&](TripletLp& lp) { lp.rhs[row] += 0.25; };
        const struct {
            const char* what;
            std::vector<std::function<void(TripletLp&)>> steps;
        } changes[] = {
            {"upper bound below the value", {tightenUpper}},
            {"lower bound raised", {raiseLower}},
            {"costs", {changeCost}},
            {"row constant", {changeRow}},
            {"all together", {tightenUpper, raiseLower, changeCost, changeRow}},
            {"back to the start", {}},
        };
        for (const auto& c : changes) {
            // The changes apply to a new copy of the base problem, so they do not pile up in the
            // data. The empty last case therefore asks the warm object to find its way back to the
            // original problem.
            TripletLp lp = in.lp;
            for (const auto& step : c.steps) step(lp);
            const Result w = reopt(warm, lp);
            SxAD fresh;
            const Result cold = reopt(fresh, lp);
            const std::string what = std::string(in.name) + ": " + c.what;
            ASSERT_EQ(w.status, cold.status) << what;
            EXPECT_EQ(w.flag, cold.flag) << what;
            // A change may leave the problem without an optimum. Then agreement on status and flag
            // is all that can be compared, as there is no solution to check.
            if (cold.status != 3) continue;
            expect_rel(cold.obj, w.obj, 1e-9, what.c_str());
            EXPECT_LT(max_violation(lp, w.x), 1e-7) << what;
            expect_lists_match(warm, lp, w, what.c_str());
        }
    }
}

TEST(SxReopt, BoundBelowNonbasicValueMovesItAndResolvesWarm) {
    Quiet q;
    TripletLp lp = small_lp();
    SxAD a;
    const Result base = reopt(a, lp);
    ASSERT_EQ(base.status, 3);
    // x3 has cost -1 and sits at its upper bound 3, nonbasic.
    ASSERT_NEAR(base.x[3], 3.0, 1e-12);
    // varPos_ gives the nonbasic position of a variable, and it has to be non-negative before it
    // can index nbStatus_.
    ASSERT_GE(a.varPos_[3], 0);
    ASSERT_EQ(a.nbStatus_[a.varPos_[3]], kNbUpper);
    // The variable sits at 3, outside the new range. The remaining columns cost 3 at the optimum,
    // so the objective goes from 3 - 3 = 0 to 3 - 1.5 = 1.5.
    lp.setBounds(3, 0.0, 1.5);
    const Result w = reopt(a, lp);
    SxAD fresh;
    const Result cold = reopt(fresh, lp);
    ASSERT_EQ(w.status, 3);
    expect_rel(cold.obj, w.obj, 1e-12, "warm after tightening");
    EXPECT_NEAR(w.x[3], 1.5, 1e-12);
    // The moved variable must end on its new bound as an ordinary nonbasic, not stay behind as a
    // superbasic between bounds.
    EXPECT_EQ(a.nSuperbasic_, 0);
    EXPECT_TRUE(a.countersAgree());
}

TEST(SxReopt, BrokenReducedHessianEndsTheCallNotTheRun) {
    Quiet q;
    TripletLp lp = small_lp();
    SxAD a;
    ASSERT_EQ(reopt(a, lp).status, 3);
    // A quadratic subproblem whose reduced Hessian is marked unusable, with
    // no bound change that moves a variable.
    a.hessState_ = -1;
    const Result broken = reopt(a, lp, 0, 1);
    EXPECT_EQ(broken.status, -9);
    EXPECT_EQ(broken.flag, 0);
    // The failing exit has to restore the switches just as the normal one does, or the next call
    // would run with altered settings.
    EXPECT_EQ(sxQuietMarks, 1);
    EXPECT_EQ(a.tightenOn_, 1);
    // The next subproblem on the same object solves.
    lp.cost[0] = 0.5;
    const Result next = reopt(a, lp);
    SxAD fresh;
    const Result cold = reopt(fresh, lp);
    ASSERT_EQ(next.status, 3);
    EXPECT_EQ(next.flag, 1);
    expect_rel(cold.obj, next.obj, 1e-12, "after the broken call");
}

TEST(SxReopt, CallRestoresTheObjectsSwitches) {
    TripletLp lp = small_lp();
    SxAD a;
    // No Quiet here: with marks enabled beforehand, the empty captured output shows that reopt
    // itself silences them, and the later check that it restores the 0.
    sxQuietMarks = 0;
    a.tightenOn_ = 1;
    const int limit = a.iterLimitDual_;
    testing::internal::CaptureStdout();
    reopt(a, lp);
    // The tighter bound sends the second call through the warm path, so both kinds of call are
    // covered.
    lp.setBounds(3, 0.0, 1.0);
    reopt(a, lp);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sxQuietMarks, 0);
    EXPECT_EQ(a.tightenOn_, 1);
    EXPECT_EQ(a.iterLimitDual_, limit);
}

TEST(SxWorkStore, SizesScalesAndObjective) {
    DataPool* pool = DataPool::instance();
    const char* names[] = {"n", "nl", "nu", "nlu", "nf", "m", "me", "mi", "ml", "mu", "mlu"};
    // Distinct values reveal swapped output arguments. Adding n and m a second time replaces their
    // 10 and 60 with 3 and 2.
    for (int k = 0; k < 11; ++k) pool->addInt(names[k], 10 * (k + 1), __FILE__, __LINE__);
    pool->addInt("n", 3, __FILE__, __LINE__);
    pool->addInt("m", 2, __FILE__, __LINE__);
    int c[11];
    work_sizes(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10]);
    const int want[11] = {3, 20, 30, 40, 50, 2, 70, 80, 90, 100, 110};
    for (int k = 0; k < 11; ++k) EXPECT_EQ(c[k], want[k]) << names[k];

    // dw: scvc at 2..4, scvr at 6..8, objective scale at 10, constant at 11.
    std::vector<double> dw(12, -1.0);
    // Positions count from 1: position 2 is dw[1], and the objective scale at 10 is dw[9]. The -1
    // filling shows any write outside the two blocks. Three y values are moved although m is 2.
    int pos[4] = {2, 6, 10, 11};
    pool->addIntArray("workArrayPositions", pos, 4, __FILE__, __LINE__);
    double x[3] = {1.5, 2.5, 3.5}, y[3] = {4.0, 5.0, 6.0};
    const int into = 1, outOf = 0;
    EXPECT_EQ(work_copy_values(&into, dw.data(), x, y), 0);
    const std::vector<double> laid = {-1, 1.5, 2.5, 3.5, -1, 4.0, 5.0, 6.0, -1, -1, -1, -1};
    EXPECT_EQ(dw, laid);
    double x2[3] = {0, 0, 0}, y2[3] = {0, 0, 0};
    EXPECT_EQ(work_copy_values(&outOf, dw.data(), x2, y2), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(x2[k], x[k]);
        EXPECT_EQ(y2[k], y[k]);
    }
    dw[9] = 4.0;
    dw[10] = -1.25;
    const double value = 10.0;
    double out = 0.0;
    EXPECT_EQ(work_unscale_objective(&value, dw.data(), &out), 0);
    // Divides by the scale, then adds the constant: 10 / 4 - 1.25 = 1.25. These numbers are exact
    // in binary, so plain equality holds.
    EXPECT_EQ(out, 10.0 / 4.0 - 1.25);
    // The pool is a shared instance that outlives the test, so the entries are taken out again.
    // With the positions gone, the copy must return 10.
    pool->remove("workArrayPositions", __FILE__, __LINE__);
    for (const char* nm : names) pool->remove(nm, __FILE__, __LINE__);
    EXPECT_EQ(work_copy_values(&outOf, dw.data(), x2, y2), 10);
}
