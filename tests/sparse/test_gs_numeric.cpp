// Numeric factorisation: pivots, regularisation, delays, capacities,
// element entry, scaling, accuracy and inertia.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>

#include "gs_harness.h"
#include "sparse/gs_solver.h"

using namespace gs_test;

namespace {

// The vector is 1-based: slot 0 is padding and stays 0.0. The n draws advance the caller's
// generator, so moving a call changes the matrices and vectors drawn after it.
std::vector<double> rhsOf(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    std::vector<double> b(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) b[i] = v(rng);
    return b;
}

// Saddle-point matrix [H Aᵀ; A 0]: nh primal rows (positive diagonal), m
// constraint rows with a zero diagonal block.
SymMatrix kkt(int nh, int m, std::mt19937& rng) {
    SymMatrix a;
    a.n = nh + m;
    std::uniform_real_distribution<double> v(0.5, 2.0);
    std::uniform_int_distribution<int> col(1, nh);
    for (int j = 1; j <= nh; ++j) a.entries.push_back({j, j, v(rng)});
    for (int r = 1; r <= m; ++r) {
        std::vector<int> cols;
        // The three draws may repeat a column, so a row ends up with one to four entries after the
        // duplicates are dropped.
        for (int t = 0; t < 3; ++t) cols.push_back(col(rng));
        // This column is guaranteed. With m <= nh, row r holds column r, so no two rows share
        // their guaranteed column; with nh = 40, row 41 would wrap back to column 1.
        cols.push_back(((r - 1) % nh) + 1);
        std::sort(cols.begin(), cols.end());
        // std::unique drops adjacent repeats, which is why the sort comes first. Without this step
        // a position could be entered twice.
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        // Row nh + r is larger than any column c <= nh, so the entry lies in the lower triangle.
        // No entry is made at (nh + r, nh + r), which leaves that diagonal zero.
        for (int c : cols) a.entries.push_back({nh + r, c, v(rng)});
    }
    return a;
}

// Constraint rows first: their zero diagonals lead the fronts.
std::vector<int> constraintsFirst(int nh, int m) {
    // Column numbers are 1-based. For nh = 40 and m = 25 the order is 41..65, then 1..40.
    std::vector<int> order;
    for (int r = 1; r <= m; ++r) order.push_back(nh + r);
    for (int j = 1; j <= nh; ++j) order.push_back(j);
    return order;
}

// Pairs a symbolic result with a numeric object that points into it. A copy would still point at
// the sym of the object it was copied from, so runs are built in place.
struct GsRun {
    Symbolic sym;
    Numeric num;
    // sym is built in the initialiser list because the body takes both its address and the
    // capacities from it.
    GsRun(const SymMatrix& a, const std::vector<int>& order) : sym(runSymbolic(a, order)) {
        num.sym = &sym;
        num.cap = generousCapacities(sym);
    }
};

}  // namespace

// The matrix is [0 1; 1 0], which has no usable 1×1 pivot. The two columns must go out together as
// one block.
TEST(GsNumeric, TwoByTwoPivotOnZeroDiagonal) {
    SymMatrix a;
    a.n = 2;
    a.entries = {{2, 1, 1.0}};
    GsRun r(a, {});
    // The tests that need a zero pivot to be refused, not perturbed, set epsadd to zero.
    r.num.d.epsadd = 0.0;
    ASSERT_EQ(r.num.factor(a), 0);
    // A 2×2 block is marked by 2 on its first column and 0 on its second.
    EXPECT_EQ(r.num.ipknd[1], 2);
    EXPECT_EQ(r.num.ipknd[2], 0);
    EXPECT_EQ(r.num.res.twoByTwo, 1);
    // The right-hand side is (3, 5) after the padding slot. Row 1 reads x2 = 3 and row 2 reads x1
    // = 5, so exact comparison is possible.
    std::vector<double> x = r.num.solve({0.0, 3.0, 5.0});
    EXPECT_EQ(x[1], 5.0);
    EXPECT_EQ(x[2], 3.0);
}

TEST(GsNumeric, ZeroThresholdTakesOnlyOneByOnePivots) {
    std::mt19937 rng(3);
    SymMatrix a = randomMatrix(120, 3, 0.0, rng);
    // With the threshold at zero a small diagonal is accepted as it stands, so small ones are
    // lifted to 0.1 to keep the growth bounded. A value of -0.05 becomes +0.1 as well.
    for (Entry& e : a.entries)
        if (e.i == e.j && std::fabs(e.v) < 0.1) e.v = 0.1;
    GsRun r(a, {});
    r.num.d.u = 0.0;
    ASSERT_EQ(r.num.factor(a), 0);
    EXPECT_EQ(r.num.res.twoByTwo, 0);
    for (int i = 1; i <= a.n; ++i) EXPECT_EQ(r.num.ipknd[i], 1);
    std::vector<double> b = rhsOf(a.n, rng);
    EXPECT_LE(relResidual(a, r.num.solve(b), b), 1e-10);
}

// The sign of rstab tells the two row kinds apart. A positive sign lifts the zero pivot to 0.2 and
// counts as a Hessian addition; a negative one gives -1e-8 and counts as a constraint addition.
TEST(GsNumeric, TinyFirstCandidateIsRegularisedByRowKind) {
    struct Case {
        double rstab;
        double expectD;
        long long hessian, constraint;
    };
    for (const Case& c : {Case{1.0, 0.2, 1, 0}, Case{-1.0, -1e-8, 0, 1}}) {
        SymMatrix a;
        a.n = 1;
        a.entries = {{1, 1, 0.0}};
        GsRun r(a, {});
        r.num.d.printFlag = 1;
        r.num.rstab.assign(3, c.rstab);
        // stmigs puts rstab on the diagonal first; start from zero.
        r.num.rstab[1] = c.rstab > 0 ? 1e-50 : -1e-50;
        // These counters live in the global solver state, so they are cleared before each case;
        // otherwise the second case would see the first one's addition.
        gs_state().diagAddCount = 0;
        gs_state().cnsAddCount = 0;
        testing::internal::CaptureStdout();
        ASSERT_EQ(r.num.factor(a), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("dgfp97: add D["), std::string::npos);
        EXPECT_NE(out.find("addsml/mdl = "), std::string::npos);
        // Doubles near 0.2 lie about 3e-17 apart, so a tolerance of 1e-20 demands the exact value
        // there.
        EXPECT_NEAR(r.num.apl[1], c.expectD, 1e-20);
        EXPECT_EQ(gs_state().diagAddCount, c.hessian);
        EXPECT_EQ(gs_state().cnsAddCount, c.constraint);
        int modified = 0;
        GsDiagonalModified(&modified);
        // Just the Hessian addition is reported as a modified diagonal; the constraint case must
        // answer 0.
        EXPECT_EQ(modified, c.hessian ? 1 : 0);
        // In the constraint case the amount added is also left in rstab, replacing the -1e-50 set
        // above.
        if (c.rstab < 0) {
            EXPECT_NEAR(r.num.rstab[1], -1e-8, 1e-20);
        }
    }
    // Without the print flag nothing is written.
    SymMatrix a;
    a.n = 1;
    a.entries = {{1, 1, 0.0}};
    GsRun r(a, {});
    testing::internal::CaptureStdout();
    ASSERT_EQ(r.num.factor(a), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(GsNumeric, FrontWithoutAcceptablePivotDelaysToItsParent) {
    // Column 1 has a zero diagonal and a single entry in row 3: its front
    // cannot eliminate and hands the column to the supernode {2, 3}.
    SymMatrix a;
    a.n = 3;
    a.entries = {{1, 1, 0.0}, {3, 1, 1.0}, {2, 2, 1.0}, {3, 2, 1.0}, {3, 3, 1.0}};
    GsRun r(a, {});
    r.num.d.epsadd = 0.0;
    ASSERT_EQ(r.sym.sizes.ns, 2);
    ASSERT_EQ(r.num.factor(a), 0);
    // res.N counts the supernodes that eliminated something, so two symbolic supernodes leave one
    // here.
    EXPECT_EQ(r.num.res.N, 1);  // the first supernode eliminated nothing
    // The exact solution is (1, 1, 1): row 1 gives x3 = 1, row 2 gives x2 = 2 - 1, and row 3 gives
    // x1 = 3 - 1 - 1.
    std::vector<double> b = {0.0, 1.0, 2.0, 3.0};
    std::vector<double> x = r.num.solve(b);
    EXPECT_LE(relResidual(a, x, b), 1e-14);
}

TEST(GsNumeric, RootThatCannotEliminateReturns30) {
    SymMatrix a;
    a.n = 2;
    // The zeros are entered explicitly so that the structure holds the full 2×2 block, while no
    // pivot of either size exists in it.
    a.entries = {{1, 1, 0.0}, {2, 1, 0.0}, {2, 2, 0.0}};
    GsRun r(a, {});
    r.num.d.epsadd = 0.0;
    // There is no parent to delay the columns to, so the factorisation has to stop with 30.
    EXPECT_EQ(r.num.factor(a), 30);
    EXPECT_GE(r.num.res.failCol, 1);
}

// The constraints are eliminated first, so their zero diagonals force delays. That makes the
// capacities concerned with delayed columns matter too.
TEST(GsNumeric, EachCapacityTooSmallReturnsItsCodeThenSucceeds) {
    std::mt19937 rng(11);
    SymMatrix a = kkt(40, 25, rng);
    std::vector<int> order = constraintsFirst(40, 25);
    std::vector<double> b = rhsOf(a.n, rng);
    struct Case {
        int code;
        // A lambda without captures converts to this plain function pointer, so the table can stay
        // a constant array.
        void (*shrink)(Capacities&);
    };
    // The code 11 case raises margin to 1 << 20 = 1048576 while it shrinks fac, so a short margin
    // cannot be what is reported.
    const Case cases[] = {
        {11, [](Capacities& c) { c.fac = 3; c.margin = 1 << 20; }},
        {12, [](Capacities& c) { c.dstk = 0; }},
        {13, [](Capacities& c) { c.str = 2; }},
        {14, [](Capacities& c) { c.mxna = 1; }},
        {15, [](Capacities& c) { c.mxnls = 0; }},
        {16, [](Capacities& c) { c.mxnpm = 0; }},
        {17, [](Capacities& c) { c.margin = 0; }},
    };
    for (const Case& c : cases) {
        GsRun r(a, order);
        r.num.d.epsadd = 0.0;
        c.shrink(r.num.cap);
        // factorOnce hands the capacity code back to the caller. The factor() call after it works
        // on the same object, with nothing reset here, and has to get through.
        EXPECT_EQ(r.num.factorOnce(a), c.code);
        ASSERT_EQ(r.num.factor(a), 0) << "code " << c.code;
        EXPECT_LE(relResidual(a, r.num.solve(b), b), 1e-10) << "code " << c.code;
    }
}

TEST(GsNumeric, ElementOutsideTheStructureIsRejected) {
    SymMatrix a;
    a.n = 3;
    a.entries = {{1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}, {3, 1, 1.0}};
    GsRun r(a, {});
    SymMatrix wider = a;
    // Row 2 couples to nothing in the analysed matrix, so (2, 1) is neither an entry nor fill
    // under any elimination order.
    wider.entries.push_back({2, 1, 7.0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.num.factorOnce(wider), 10);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("stmigs: Invalid element"), std::string::npos);
    EXPECT_NE(out.find(" from emiaij"), std::string::npos);
}

TEST(GsNumeric, ScalingOfAnAllZeroMatrixKeepsFactorOne) {
    SymMatrix a;
    a.n = 3;
    a.entries = {{1, 1, 0.0}, {2, 2, 0.0}, {3, 3, 0.0}};
    GsRun r(a, {});
    r.num.scaling = 1;
    r.num.d.epsadd = 0.0;
    // The return code is ignored on purpose: a zero matrix without regularisation has no pivot.
    // The scaling factors are what is checked.
    r.num.factorOnce(a);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(r.num.dsc[i], 1.0);
}

TEST(GsNumeric, TimeGoesToTheStatistics) {
    // The callback is a plain function pointer and cannot capture, so what it records must have
    // static storage.
    static std::string seen;
    static int calls = 0;
    gs_numeric_seams().stat_add_time = [](const char* name, double secs) {
        seen = name;
        ++calls;
        EXPECT_GE(secs, 0.0);
    };
    std::mt19937 rng(5);
    SymMatrix a = randomMatrix(30, 2, 0.0, rng);
    GsRun r(a, {});
    ASSERT_EQ(r.num.factor(a), 0);
    // The seam is global, so it is taken out again before later tests factor anything.
    gs_numeric_seams().stat_add_time = nullptr;
    EXPECT_EQ(seen, "nfgs97");
    EXPECT_EQ(calls, 1);
}

// Columns 1 to 5 couple to rows 6 and 7 and not to one another. Their update matrices therefore
// cover the same two rows and can be summed in one stack entry.
TEST(GsNumeric, BrotherColumnsShareOneStackEntryAndStayExact) {
    SymMatrix a;
    const int count = 5;
    a.n = count + 2;
    for (int j = 1; j <= a.n; ++j) a.entries.push_back({j, j, 4.0 + j});
    for (int j = 1; j <= count; ++j) {
        a.entries.push_back({count + 1, j, 1.0 + 0.1 * j});
        a.entries.push_back({count + 2, j, -1.0 + 0.2 * j});
    }
    GsRun r(a, {});
    ASSERT_EQ(r.sym.brotherFound, 1);
    ASSERT_EQ(r.num.factor(a), 0);
    int merged = 0;
    // A negative ndstk marks a supernode that shares an entry. The comparison adds 0 or 1 to the
    // count.
    for (int s = 1; s <= count; ++s) merged += r.num.ndstk[s] < 0;
    EXPECT_GT(merged, 0);
    std::vector<double> b = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_LE(relResidual(a, r.num.solve(b), b), 1e-14);
}

TEST(GsNumeric, RandomIndefiniteMatricesSolveAndMatchDenseInertia) {
    std::mt19937 rng(2024);
    struct Case {
        int n, perCol;
        double zeroDiag;
        bool shuffle;
        int scaling;
        // The dense reference is left out for n = 2000, where its cost would dominate the test.
        bool inertia;
    };
    const Case cases[] = {
        {1, 0, 0.0, false, 0, true},     {8, 2, 0.3, true, 1, true},
        {50, 3, 0.5, false, 0, true},    {150, 2, 0.4, true, 1, true},
        {300, 4, 0.3, true, 0, true},    {300, 2, 0.0, false, 1, true},
        {2000, 1, 0.0, false, 1, false}, {2000, 2, 0.3, false, 0, false},
    };
    for (const Case& c : cases) {
        SymMatrix a = randomMatrix(c.n, c.perCol, c.zeroDiag, rng);
        std::vector<int> order;
        if (c.shuffle) {
            order.resize(c.n);
            std::iota(order.begin(), order.end(), 1);
            // Shuffling draws from the same generator as the matrices, so toggling it for one case
            // changes the later ones.
            std::shuffle(order.begin(), order.end(), rng);
        }
        GsRun r(a, order);
        r.num.scaling = c.scaling;
        r.num.d.epsadd = 0.0;
        ASSERT_EQ(r.num.factor(a), 0) << "n " << c.n;
        std::vector<double> b = rhsOf(c.n, rng);
        EXPECT_LE(relResidual(a, r.num.solve(b), b), 1e-10) << "n " << c.n;
        int twos = 0;
        // A block carries the 2 on its first column alone, so counting the twos counts the blocks.
        for (int i = 1; i <= c.n; ++i) twos += r.num.ipknd[i] == 2;
        EXPECT_EQ(twos, r.num.res.twoByTwo);
        if (c.inertia) {
            int pos, neg, zero, fp, fn;
            denseInertia(a, pos, neg, zero);
            // With a zero eigenvalue the signs would depend on rounding, so the comparison needs a
            // nonsingular matrix.
            ASSERT_EQ(zero, 0);
            r.num.inertia(fp, fn);
            EXPECT_EQ(fp, pos) << "n " << c.n;
            EXPECT_EQ(fn, neg) << "n " << c.n;
        }
    }
}

TEST(GsNumeric, SaddlePointSystemsWithDelaysSolve) {
    std::mt19937 rng(99);
    for (int scaling : {0, 1}) {
        SymMatrix a = kkt(300, 180, rng);
        GsRun r(a, constraintsFirst(300, 180));
        r.num.scaling = scaling;
        r.num.d.epsadd = 0.0;
        ASSERT_EQ(r.num.factor(a), 0);
        std::vector<double> b = rhsOf(a.n, rng);
        EXPECT_LE(relResidual(a, r.num.solve(b), b), 1e-10);
        int fp, fn;
        r.num.inertia(fp, fn);
        // H is positive definite with 300 rows. The Schur complement -A·H⁻¹·Aᵀ is negative
        // definite when the 180 constraint rows are independent, so the inertia is (300, 180).
        EXPECT_EQ(fp, 300);
        EXPECT_EQ(fn, 180);
    }
}

TEST(GsNumeric, LargestUpdateMatrixAndEmptyMatrix) {
    // Arrow with the full row last: four 1-column supernodes with one update
    // row each, the last alone.
    SymMatrix a;
    a.n = 5;
    for (int j = 1; j <= 5; ++j) a.entries.push_back({j, j, 3.0});
    for (int j = 1; j < 5; ++j) a.entries.push_back({5, j, 1.0});
    GsRun r(a, {});
    // The start value of -1 cannot be an answer, so a call that wrote nothing would show.
    int64_t margin = -1;
    nsMaxUpdate(r.sym.sizes.ns, r.sym.lenns, r.sym.lencol, r.sym.nschd.data(), r.sym.irln.data(),
                r.sym.jrln.data(), margin);
    EXPECT_EQ(margin, 1);
    SymMatrix dense;
    dense.n = 4;
    for (int j = 1; j <= 4; ++j)
        for (int i = j; i <= 4; ++i) dense.entries.push_back({i, j, i == j ? 5.0 : 1.0});
    // A dense matrix forms one supernode in any order. With no rows below it, the largest update
    // matrix is 0.
    GsRun d(dense, {3, 4, 1, 2});
    nsMaxUpdate(d.sym.sizes.ns, d.sym.lenns, d.sym.lencol, d.sym.nschd.data(), d.sym.irln.data(),
                d.sym.jrln.data(), margin);
    EXPECT_EQ(margin, 0);
    SymMatrix empty;
    GsRun e(empty, {});
    ASSERT_EQ(e.num.factor(empty), 0);
    EXPECT_EQ(e.num.res.N, 0);
    EXPECT_EQ(e.num.res.nonzL, 0);
}

TEST(GsNumeric, DenseBlockIsAddedBeforeTheElements) {
    static int calls = 0;
    gs_numeric_seams().add_dense_block = [](int, const int*, const int64_t*, const int*,
                                            const int*, double* values) {
        ++calls;
        values[1] += 1.0;  // the first stored entry: a diagonal
    };
    SymMatrix a;
    a.n = 2;
    a.entries = {{1, 1, 1.0}, {2, 2, 1.0}};
    GsRun r(a, {});
    r.num.d.epsadd = 0.0;
    // The code is kept and the seam removed before the assertion, which may leave the test early.
    const int code = r.num.factor(a);
    gs_numeric_seams().add_dense_block = nullptr;
    ASSERT_EQ(code, 0);
    EXPECT_EQ(calls, 1);
    std::vector<double> x = r.num.solve({0.0, 2.0, 2.0});
    // Diagonals 2 and 1 with right-hand side (2, 2) give 1 and 2, whose product is 2 whichever
    // column is stored first. Without the block it would be 4.
    EXPECT_DOUBLE_EQ(x[1] * x[2], 1.0 * 2.0);  // one diagonal became 2
}

TEST(GsNumeric, IteratorStatusOtherThanOneIsAnError) {
    class BadSource : public GsElementSource {
    public:
        // Position (1, 1) is valid for this matrix, so the status 2 is the one thing stmigs can
        // object to.
        int next(int& i, int& j, double& v, int64_t& pos) override {
            i = 1;
            j = 1;
            v = 2.0;
            pos = 7;
            return 2;
        }
    };
    SymMatrix a;
    a.n = 1;
    a.entries = {{1, 1, 1.0}};
    GsRun r(a, {});
    std::vector<double> values(3, 0.0);
    std::vector<int64_t> ipvt(3);
    std::vector<int> indx(3);
    // ipvt and indx must be filled before stmigs, which uses them to place elements.
    nsPointers(1, r.sym.lenns, r.sym.nschd.data(), r.sym.irln.data(), r.sym.jrln.data(),
               ipvt.data(), indx.data());
    BadSource src;
    std::vector<double> rstab(3, 0.0), dsc(3, 1.0);
    int ir = 0;
    testing::internal::CaptureStdout();
    stmigs(1, 1, r.sym.lenns, r.sym.lencol, 0.0, rstab.data(), 0, 1e-8, dsc.data(),
           r.sym.nschd.data(), r.sym.perm.data(), r.sym.invp.data(), r.sym.irln.data(),
           r.sym.jrln.data(), values.data(), indx.data(), ipvt.data(), src, ir);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ir, 10);
    EXPECT_NE(out.find("stmigs: Invalid element"), std::string::npos);
    // The wording differs from the rejected element above: "in emiaij" for a bad status, "from
    // emiaij" for a bad position.
    EXPECT_NE(out.find(" in emiaij"), std::string::npos);
}

namespace {

// Supernode rows: 1 = columns 1-2, rows 1-4 (no gap); 2 = column 3, rows
// 3, 5, 6 (a gap at 4); 3 = columns 4-6, rows 4-6. Rows 1-based.
struct HandStructure {
    int nschd[5] = {0, 1, 3, 4, 7};
    int64_t irln[5] = {0, 1, 5, 8, 11};
    int jrln[11] = {0, 1, 2, 3, 4, 3, 5, 6, 4, 5, 6};
    int invp[7] = {0, 1, 2, 3, 4, 5, 6};
    int64_t ipvt[7] = {};
    int indx[7] = {};
    // 10 is the length of the row lists, 4 + 3 + 3. The call derives ipvt and indx from the arrays
    // above, so those are initialised first.
    HandStructure() { nsPointers(3, 10, nschd, irln, jrln, ipvt, indx); }
};

}  // namespace

// Every element of the structure reaches its own slot, entered from either
// triangle, whether its column's row list runs without a gap or not; rows
// outside the list are refused and leave the values alone.
TEST(GsNumeric, ElementsReachTheirSlotsInListsWithAndWithoutGaps) {
    HandStructure s;
    // Slot 0 is padding; the other terms are the lengths of columns 1 to 6 from the diagonal down,
    // 16 slots in total.
    std::vector<double> values(1 + 4 + 3 + 3 + 3 + 2 + 1, 0.0);
    for (int c = 1; c <= 6; ++c) {
        const int k = s.indx[c];
        // Starts at the column's own diagonal. Column 2 in supernode 1 starts at 1 + (2 - 1) = 2
        // and visits rows 2, 3 and 4.
        for (int64_t q = s.irln[k] + (c - s.nschd[k]); q < s.irln[k + 1]; ++q) {
            const int r = s.jrln[q];
            int ir = -1;
            // Below the diagonal given as (r, c) or (c, r) alike.
            if ((r + c) % 2) nsAddElem(r, c, 10.0 * r + c, s.invp, s.indx, s.ipvt, s.nschd, s.irln, s.jrln,
                                       values.data(), ir);
            else nsAddElem(c, r, 10.0 * r + c, s.invp, s.indx, s.ipvt, s.nschd, s.irln, s.jrln, values.data(), ir);
            EXPECT_EQ(ir, 0) << r << "," << c;
        }
    }
    // The factor's columns one after another, each from its diagonal down.
    const std::vector<double> want = {0.0,  11.0, 21.0, 31.0, 41.0, 22.0, 32.0, 42.0, 33.0,
                                      53.0, 63.0, 44.0, 54.0, 64.0, 55.0, 65.0, 66.0};
    EXPECT_EQ(values, want);
    // (4, 3) falls into the gap of column 3, (5, 1) and (6, 2) lie past the end of supernode 1,
    // and (1, 6) is (6, 1) given from the upper triangle.
    for (auto [i, j] : {std::pair<int, int>{4, 3}, {5, 1}, {6, 2}, {1, 6}}) {
        int ir = 0;
        nsAddElem(i, j, 1.0, s.invp, s.indx, s.ipvt, s.nschd, s.irln, s.jrln, values.data(), ir);
        EXPECT_EQ(ir, 10) << i << "," << j;
    }
    EXPECT_EQ(values, want);
}
