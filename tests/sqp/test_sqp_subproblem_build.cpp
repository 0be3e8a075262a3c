// Building the QP subproblem: triplets of the normal and elastic rows,
// right-hand sides, step bounds, costs and the two Hessian forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "sqp/sqp_hessian_update.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_subproblem.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

using Triplet = std::tuple<int32_t, int32_t, double>;

// Copies just the first count entries, since the arrays behind the list may be longer than what is
// in use. The copy keeps list order, so comparing it with a wanted vector checks the order of
// insertion as well as the values.
std::vector<Triplet> triplets_of(const SqpSubproblem& sp) {
    std::vector<Triplet> out;
    for (int64_t k = 0; k < sp.triplets.count; ++k)
        out.emplace_back(sp.triplets.row[k], sp.triplets.col[k], sp.triplets.value[k]);
    return out;
}

// One variable of each bound class (x0 lower-only, x1 upper-only, x2
// two-sided, x3 free) and one function of each class:
//   c1 (equality)   = 5 + 2 x0 + 3 x1 + nonlinear 0.25 on x0
//   c2 (lower-only) = 1/2 (4 x0 x2 + 6 x1^2), the pair (x0, x2) carrying an
//                     objective term first
//   c3 (upper-only) = x0 + nonlinear 0.5 on x0 and 7 on x3
//   c4 (two-sided)  = x1 - x3
struct AllClasses {
    // Tests change fx after make(), and later builds through p see it (the trace level, for one).
    // So fx has to outlive p, which this member order gives: p is destroyed first.
    Fx fx;
    std::unique_ptr<SqpProblem> p;

    AllClasses() {
        fx.size(counts(1, 1, 1, 1, 1, 1, 1, 1));
        fx.start = {1.0, 2.0, 3.0, 0.5};
        // The bound arrays hold only the variables that have such a bound: xl is x0 then x2, xu is
        // x1 then x2. In the same way cl is c2 then c4, and cu is c3 then c4.
        fx.xl = {0.0, -1.0};
        fx.xu = {5.0, 4.0};
        fx.b = {1.0};
        fx.cl = {0.0, -1.0};
        fx.cu = {50.0, 60.0};
        // Runs: objective empty, c1 entries 1..3 (constant first), c2
        // empty, c3 entry 4, c4 entries 5..6.
        fx.linStart = {1, 1, 4, 4, 5, 7};
        // Variable numbers are 1-based here and 0 marks the constant: c1's run reads 5, 2 x0, 3
        // x1.
        fx.linVar = {0, 1, 2, 1, 2, 4};
        fx.linCoef = {5.0, 2.0, 3.0, 1.0, 1.0, -1.0};
        fx.nel = 6;
        fx.neq = 2;
        // Pairs are listed by their first variable, 1-based: x0 has pair 1 (with variable 3), x1
        // has pair 2 (with itself), x2 and x3 have none. Pair 1 owns terms 1..2 and pair 2 owns
        // term 3. In qFunc, 0 is the objective and 2 is c2, so the coefficient 10 must not reach
        // the constraint rows.
        fx.qStart = {1, 2, 3, 3, 3};
        fx.qOther = {3, 2};
        fx.qTermStart = {1, 3, 4};
        fx.qFunc = {0, 2, 2};
        fx.qCoef = {10.0, 4.0, 6.0};
        fx.nanmx1 = 3;
        fx.jac = [](const double*, int32_t, int32_t* f, int32_t* v, double* val) {
            // Function and variable numbers are 1-based. Two of the three elements fall on pairs
            // that already have a linear coefficient, (c3, x0) and (c1, x0), while (c3, x3) is
            // new, so both summing and appending are exercised.
            const int32_t fs[] = {3, 3, 1}, vs[] = {4, 1, 1};
            const double vals[] = {7.0, 0.5, 0.25};
            for (int k = 0; k < 3; ++k) {
                f[k] = fs[k];
                v[k] = vs[k];
                val[k] = vals[k];
            }
            return 3;
        };
        fx.fun = [](const double*, double* f, double* c) {
            *f = 0.0;
            // Fixed values, not the formulas above: each row gets its own round number, so a
            // right-hand side taken from the wrong row shows at once.
            c[0] = 10.0;
            c[1] = 20.0;
            c[2] = 30.0;
            c[3] = 40.0;
        };
        // Costs become 1, 2, 3, 4, which tells the columns apart.
        fx.grad = [](const double*, double* g) {
            for (int i = 0; i < 4; ++i) g[i] = i + 1.0;
        };
        p = fx.make();
        // One slack for each inequality row c2, c3, c4. They differ from the function values 20,
        // 30, 40, so the right-hand sides of these rows are not zero.
        fx.s = {2.0, 45.0, 10.0};
    }
};

}  // namespace

TEST(SqpSubproblemBuild, NormalFormTripletsRightHandSidesBoundsAndCosts) {
    AllClasses a;
    SqpSubproblem sp(*a.p);
    SqpMerit merit(*a.p, 1e6);
    sp.initLineExtension(*a.p, 2.0, 0.5);
    ASSERT_EQ(sp.buildLine(*a.p, merit), 0);

    // Linear, then quadratic (objective term skipped), then nonlinear, then
    // slacks; repeated pairs summed in place, the constant term absent.
    const std::vector<Triplet> want = {
        {0, 0, 2.25}, {0, 1, 3.0},  {2, 0, 1.5},  {3, 1, 1.0},  {3, 3, -1.0}, {1, 2, 4.0},
        {1, 0, 12.0}, {1, 1, 12.0}, {2, 3, 7.0},  {1, 4, -1.0}, {2, 5, -1.0}, {3, 6, -1.0},
    };
    // Exact comparison works because the sums are exact in binary: (0, 0) is 2 + 0.25 and (2, 0)
    // is 1 + 0.5. The quadratic entries are taken at the start point: 4 * x0 = 4, 4 * x2 = 12 and
    // 6 * x1 = 12.
    EXPECT_EQ(triplets_of(sp), want);
    // An equality row gets b - c, an inequality row s - c, which gives -9, -18, 15, -30.
    EXPECT_EQ(sp.rhs, (std::vector<double>{1 - 10.0, 2 - 20.0, 45 - 30.0, 10 - 40.0}));
    // Step bounds are distances from the current point: x0 may fall by 0 - 1 = -1, x1 may rise by
    // 5 - 2 = 3. Slack columns 4..6 follow the same rule with cl, cu and s: c4's slack ranges from
    // -1 - 10 = -11 to 60 - 10 = 50.
    EXPECT_EQ(sp.stepLower[0], -1.0);
    EXPECT_EQ(sp.stepUpper[1], 3.0);
    EXPECT_EQ(sp.stepLower[2], -4.0);
    EXPECT_EQ(sp.stepUpper[2], 1.0);
    EXPECT_EQ(sp.stepLower[4], -2.0);
    EXPECT_EQ(sp.stepUpper[5], 5.0);
    EXPECT_EQ(sp.stepLower[6], -11.0);
    EXPECT_EQ(sp.stepUpper[6], 50.0);
    // cost also has room for the elastic columns, so only the normal form's part is compared.
    // Slacks carry no cost.
    EXPECT_EQ(std::vector<double>(sp.cost.begin(), sp.cost.begin() + sp.ncolQP),
              (std::vector<double>{1, 2, 3, 4, 0, 0, 0}));
    // The line form's Hessian is the start matrix 2 I.
    ASSERT_EQ(sp.hessian.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sp.hessian.rows[i], i);
        EXPECT_EQ(sp.hessian.cols[i], i);
        EXPECT_EQ(sp.hessian.vals[i], 2.0);
    }
}

TEST(SqpSubproblemBuild, ElasticFormEntriesRightHandSidesBoundsAndCosts) {
    AllClasses a;
    SqpSubproblem sp(*a.p);
    SqpMerit merit(*a.p, 1e6);
    sp.initLineExtension(*a.p, 2.0, 0.5);
    ASSERT_EQ(sp.buildLine(*a.p, merit), 0);
    // Copies are needed, as the next build overwrites the lists inside sp.
    const std::vector<Triplet> normal = triplets_of(sp);
    const std::vector<double> normalRhs = sp.rhs;

    // With P = N = 0 the elastic right-hand sides are the normal ones.
    sp.normalMode = 0;
    testing::internal::CaptureStdout();
    a.fx.level = 2;
    ASSERT_EQ(sp.buildLine(*a.p, merit), 0);
    a.fx.level = 0;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Elastic mode.\n"), std::string::npos);
    EXPECT_EQ(sp.rhs, normalRhs);
    // P columns 7.. (equality, lower-only, two-sided), N columns 10..
    // (equality, upper-only, two-sided).
    std::vector<Triplet> want = normal;
    for (const Triplet& t : std::vector<Triplet>{{0, 7, 1.0}, {0, 10, -1.0}, {1, 8, 1.0}, {2, 11, -1.0},
                                                 {3, 9, 1.0}, {3, 12, -1.0}})
        want.push_back(t);
    // Equality also shows that a rebuild starts from an empty list; leftovers of the first build
    // would double the sums. The elastic columns come after all normal entries, P before N within
    // a row.
    EXPECT_EQ(triplets_of(sp), want);

    a.p->elasticP = {1.0, 2.0, 3.0};
    a.p->elasticN = {4.0, 5.0, 6.0};
    merit.rhoP = {{101, 0}, {102, 0}, {103, 0}};
    merit.rhoN = {{201, 0}, {202, 0}, {203, 0}};
    ASSERT_EQ(sp.buildLine(*a.p, merit), 0);
    // P enters its row with +1 and N with -1, so their current values move to the right as N - P:
    // -9 + 4 - 1 = -6, -18 - 2 = -20, 15 + 5 = 20, -30 + 6 - 3 = -27.
    EXPECT_EQ(sp.rhs, (std::vector<double>{normalRhs[0] + 4 - 1, normalRhs[1] - 2, normalRhs[2] + 5,
                                           normalRhs[3] + 6 - 3}));
    for (int k = 0; k < 3; ++k) {
        // The lower step bound -P keeps P + dP at or above zero, and likewise for N. The cost of
        // each elastic column is the first member of its rho entry.
        EXPECT_EQ(sp.stepLower[7 + k], -a.p->elasticP[k]);
        EXPECT_EQ(sp.stepLower[10 + k], -a.p->elasticN[k]);
        EXPECT_EQ(sp.cost[7 + k], 101.0 + k);
        EXPECT_EQ(sp.cost[10 + k], 201.0 + k);
    }
    // The objective gradient and the zero slack costs stay as in the normal form.
    EXPECT_EQ(sp.cost[0], 1.0);
    EXPECT_EQ(sp.cost[4], 0.0);
}

TEST(SqpSubproblemBuild, ManyEntriesGrowTheListWithoutLoss) {
    // 2000 equalities with three nonlinear entries each: 6000 triplets,
    // past the first 4096.
    Fx fx;
    const int32_t rows = 2000;
    fx.size(counts(0, 0, 0, 3, rows, 0, 0, 0));
    fx.nanmx1 = 3 * rows;
    fx.jac = [](const double*, int32_t room, int32_t* f, int32_t* v, double* val) {
        int32_t k = 0;
        // room is taken to be nanmx1 = 6000, which gives 2000 rows; a smaller room would yield
        // fewer triplets and fail the count below.
        for (int32_t r = 1; r <= room / 3; ++r)
            for (int32_t j = 1; j <= 3; ++j, ++k) {
                f[k] = r;
                v[k] = j;
                val[k] = r * 10.0 + j;
            }
        return k;
    };
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 1.0, 0.5);
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    // Without inequalities there are no slack columns, and all pairs are distinct, so the count is
    // that of the Jacobian alone.
    ASSERT_EQ(sp.triplets.count, 3 * rows);
    for (int64_t k = 0; k < sp.triplets.count; ++k) {
        // Entries arrive row by row, so the position gives the pair back. k = 4096, beyond the
        // first capacity, is row 1365, column 1, with value 13662.
        const int32_t r = static_cast<int32_t>(k / 3), j = static_cast<int32_t>(k % 3);
        ASSERT_EQ(sp.triplets.row[k], r);
        ASSERT_EQ(sp.triplets.col[k], j);
        ASSERT_EQ(sp.triplets.value[k], (r + 1) * 10.0 + j + 1);
    }
}

namespace {

// dense selects where qnDiag is stored and which clamp applies: the dense form keeps values within
// 1e-8..1e8, the diagonal form within 1e-10..1e10. So 2e10 and 5e-11 are cut in both, to different
// limits, and 3 passes.
struct DiagCase {
    const char* what;
    int32_t dense;
    std::vector<double> qnDiag;
    std::vector<double> want;
    const char* trace;
};

}  // namespace

TEST(SqpSubproblemBuild, DiagonalHessianAndItsQuasiNewtonReplacement) {
    // Diagonal sums: row 1: -2 + 0.5, row 2: 4 (the off-diagonal entry does
    // not count), row 3: from the case.
    for (bool zeroThird : {false, true}) {
        Fx fx;
        fx.size(counts(0, 0, 0, 3, 0, 0, 0, 0));
        fx.nhnmx1 = 5;
        fx.hess = [zeroThird](const double*, const double*, int32_t, int32_t* r, int32_t* c, double* v) {
            const int32_t rs[] = {1, 1, 2, 2, 3}, cs[] = {1, 1, 1, 2, 3};
            const double vs[] = {-2.0, 0.5, 3.0, 4.0, zeroThird ? 0.0 : 7.0};
            for (int k = 0; k < 5; ++k) {
                r[k] = rs[k];
                c[k] = cs[k];
                v[k] = vs[k];
            }
            return 5;
        };
        fx.level = 2;
        auto p = fx.make();
        SqpSubproblem sp(*p);
        if (!zeroThird) {
            SqpHessianUpdate qn(3, 1, 0.5, 1.0);
            testing::internal::CaptureStdout();
            ASSERT_EQ(sp.setDiagonalHessian(*p, qn), 0);
            // The smallest entry is 1.5, yet the trace shows 1: the reported minimum does not go
            // above 1 here.
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "diag_min: 1.00000e+00\n");
            ASSERT_EQ(sp.hessian.count, 3);
            // The sum -2 + 0.5 = -1.5 is stored by its magnitude.
            EXPECT_EQ(sp.hessian.vals[0], 1.5);
            EXPECT_EQ(sp.hessian.vals[1], 4.0);
            EXPECT_EQ(sp.hessian.vals[2], 7.0);
            continue;
        }
        // One zero entry: every value comes from the quasi-Newton diagonal,
        // clamped by its form.
        const std::vector<DiagCase> cases = {
            {"dense", 1, {2e10, 5e-11, 3.0}, {1e8, 1e-8, 3.0},
             "diag_min: 0.00000e+00\nFBFGS Mode. diag_min(new): 1.00000e-08\n"},
            {"diagonal", 0, {2e10, 5e-11, 3.0}, {1e10, 1e-10, 3.0},
             "diag_min: 0.00000e+00\nDBFGS Mode. diag_min(new): 1.00000e-10\n"},
        };
        for (const DiagCase& dc : cases) {
            SCOPED_TRACE(dc.what);
            SqpHessianUpdate qn(3, dc.dense, 0.5, 1.0);
            for (int i = 0; i < 3; ++i) {
                if (dc.dense)
                    qn.B[qn.index(i, i)] = dc.qnDiag[i];
                else
                    qn.D[i] = dc.qnDiag[i];
            }
            // Read anew for each case, because both share p and every call moves the stamp on by
            // one.
            const int32_t stamp = p->hessStamp;
            testing::internal::CaptureStdout();
            ASSERT_EQ(sp.setDiagonalHessian(*p, qn), 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), dc.trace);
            EXPECT_EQ(p->hessStamp, stamp + 1);
            ASSERT_EQ(sp.hessian.count, 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(sp.hessian.rows[i], i);
                EXPECT_EQ(sp.hessian.cols[i], i);
                EXPECT_EQ(sp.hessian.vals[i], dc.want[i]);
            }
        }
    }
}

TEST(SqpSubproblemBuild, BfgsHessianSkipsZerosAndNaN) {
    Fx fx;
    fx.size(counts(0, 0, 0, 3, 0, 0, 0, 0));
    auto p = fx.make();
    SqpSubproblem sp(*p);
    sp.initLineExtension(*p, 1.0, 0.5);
    // The update object belongs to sp and is there once initLineExtension has run; setBfgsHessian
    // reads this same object.
    SqpHessianUpdate& qn = *sp.quasiNewton;
    // Upper triangle by rows: (0,0) (0,1) (0,2) (1,1) (1,2) (2,2).
    qn.B = {2.0, 0.0, -1.5, std::numeric_limits<double>::quiet_NaN(), 0.25, 3.0};
    sp.setBfgsHessian();
    std::vector<Triplet> got;
    for (int64_t k = 0; k < sp.hessian.count; ++k)
        got.emplace_back(sp.hessian.rows[k], sp.hessian.cols[k], sp.hessian.vals[k]);
    // The NaN at (1, 1) is dropped without affecting (1, 2) in the same row. Had it been kept, the
    // comparison would fail, since NaN equals nothing.
    EXPECT_EQ(got, (std::vector<Triplet>{{0, 0, 2.0}, {0, 2, -1.5}, {1, 2, 0.25}, {2, 2, 3.0}}));
}
