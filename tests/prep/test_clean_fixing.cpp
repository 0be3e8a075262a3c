// The cleaning with the switch on, on problems laid out by hand: unused and
// immovable variables, single-variable rows turned into bounds with their
// reduction records, rows whose nonlinear part is constant, the added
// linear data of the substitution, the renumbering with every list
// rewritten, the infeasible ends and the work-space retries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hand_problem.h"
#include "io/result_file.h"
#include "kelvo/param_arrays.h"
#include "prep/calc_params.h"
#include "prep/clean.h"
#include "prep/clean_steps.h"
#include "prep/core_settings.h"
#include "prep/model_bridge.h"
#include "prep/prep_driver.h"
#include "prep/work_area.h"

namespace {

using handtest::Fun;
using handtest::HandProblem;
using handtest::Var;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double kInf = 1e50;

std::vector<double> g_values;  // what the model evaluation answers
int32_t g_evalError = 0;
int stub_evaluator(const int32_t*, const int32_t* count, const double*, double* f, int32_t* ierr) {
    for (int32_t i = 0; i < *count; ++i) f[i] = i < static_cast<int32_t>(g_values.size()) ? g_values[static_cast<size_t>(i)] : 0.0;
    *ierr = g_evalError;
    return 0;
}

class CleanFixing : public testing::Test {
protected:
    void SetUp() override {
        savedSwitch_ = intary[2];
        savedIfdf_ = calcprm::ifdf;
        intary[2] = 1;
        calcprm::ifdf = 0;
        prep_mem = PrepMemState{};
        g_values.clear();
        g_evalError = 0;
        clean_evaluator() = stub_evaluator;
    }
    void TearDown() override {
        intary[2] = savedSwitch_;
        calcprm::ifdf = savedIfdf_;
        clean_evaluator() = funnl;
        set_output_level(0);
        prep_scalars = PrepScalars();
        prep_mem = PrepMemState{};
    }
    // Runs clean at the output level; returns its code, output in out_.
    int run(HandProblem& p, int outputLevel = 0) {
        PrepAreas& a = p.build();
        set_output_level(outputLevel);
        CaptureStdout();
        const int r = clean(a);
        out_ = GetCapturedStdout();
        set_output_level(0);
        return r;
    }
    bool said(const std::string& text) const { return out_.find(text) != std::string::npos; }

    int savedSwitch_ = 0, savedIfdf_ = 0;
    std::string out_;
};

// Linear list after the cleaning as (working function, column, value).
std::set<std::tuple<int32_t, int32_t, double>> linear_of(const HandProblem& p) {
    const PrepScalars& s = prep_scalars;
    std::set<std::tuple<int32_t, int32_t, double>> out;
    for (int32_t f = 1; f <= s.nfnc; ++f)
        for (int32_t k = p.I(s.lfirst, f); k != 0; k = p.I(s.lnext, k)) out.emplace(f, p.I(s.lcol, k), p.D(s.lval, k));
    return out;
}

// Unused variables, two rows that become bounds (one of a free variable,
// which must keep the row's restriction); the variables renumbered with the
// fixed ones last.
TEST_F(CleanFixing, UnusedVariablesSingletonRowsAndTheNewNumbering) {
    HandProblem p;
    p.vars = {{2, -kInf, 7.0, 0.0}, {4, -kInf, kInf, 1.0}, {4, -kInf, kInf, 0.0}, {3, 0.0, 10.0, 5.0}};
    p.funs = {{-1, 0, 0}, {1, 1.0, kInf}, {1, 3.0, kInf}};
    p.lin = {{1, 4, 2.0}, {1, 3, 1.0}, {2, 3, 1.0}, {3, 4, 1.0}};
    p.vorder = {4, 3, 2, 1};
    ASSERT_EQ(run(p, 3), 0) << out_;
    const PrepScalars& s = prep_scalars;
    EXPECT_TRUE(said("rmexv: FIXED UNCONST.  VAR.(number) :X1      (    1)   = ")) << out_;
    EXPECT_TRUE(said("rmexv: FIXED UNCONST.  VAR.(number) :X2      (    2)   = ")) << out_;
    EXPECT_EQ(s.cleanFlag, 0);
    // Model numbering: kinds and bounds.
    const std::vector<int32_t> kinds = {p.I(s.kvarw, 1), p.I(s.kvarw, 2), p.I(s.kvarw, 3), p.I(s.kvarw, 4)};
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 0, 1, 3}));
    EXPECT_EQ(p.D(s.blw, 1), 7.0);  // upper bound only: fixed at it
    EXPECT_EQ(p.D(s.xorg, 1), 7.0);
    EXPECT_EQ(p.D(s.blw, 2), 0.0);  // free: at 0
    EXPECT_EQ(p.D(s.xorg, 2), 0.0);
    EXPECT_EQ(p.D(s.blw, 3), 1.0);  // row 2 (x3 >= 1) becomes the free variable's lower bound
    EXPECT_EQ(p.D(s.buw, 3), kInf);
    EXPECT_EQ(p.D(s.blw, 4), 3.0);
    EXPECT_EQ(p.D(s.buw, 4), 10.0);
    EXPECT_EQ(p.I(s.removedFlags, 1), 0);
    EXPECT_EQ(p.I(s.removedFlags, 2), 1);
    EXPECT_EQ(p.I(s.removedFlags, 3), 1);
    // Two records of type 1, one variable taken out each: row 2 with
    // element (x3, 1), row 3 with (x4, 1).
    ASSERT_EQ(s.nrln, 2);
    ASSERT_EQ(s.nerln, 2);
    EXPECT_EQ(p.I(s.irln, 1), 2);
    EXPECT_EQ(p.I(s.irln, 2), 3);
    EXPECT_EQ(p.I(s.itrln, 1), 1);
    EXPECT_EQ(p.I(s.itrln, 2), 1);
    EXPECT_EQ(p.I(s.njrln, 1), 1);
    EXPECT_EQ(p.I(s.njrln, 2), 1);
    EXPECT_EQ(p.I(s.ihrln, 1), 1);
    EXPECT_EQ(p.I(s.ihrln, 2), 2);
    EXPECT_EQ(p.I(s.ihrln, 3), 3);
    EXPECT_EQ(p.I(s.jrln, 1), 3);
    EXPECT_EQ(p.D(s.arln, 1), 1.0);
    EXPECT_EQ(p.I(s.jrln, 2), 4);
    EXPECT_EQ(p.D(s.arln, 2), 1.0);
    EXPECT_EQ(s.nadd, 0);
    // New numbering by kind 1, 2, 3, 4, fixed last: x3 1, x4 2, x1 3, x2 4.
    const std::vector<int32_t> order = {p.I(s.vorder, 1), p.I(s.vorder, 2), p.I(s.vorder, 3), p.I(s.vorder, 4)};
    EXPECT_EQ(order, (std::vector<int32_t>{3, 4, 1, 2}));
    const std::vector<int32_t> fixed = {p.I(s.fixedFlags, 1), p.I(s.fixedFlags, 2), p.I(s.fixedFlags, 3),
                                        p.I(s.fixedFlags, 4)};
    EXPECT_EQ(fixed, (std::vector<int32_t>{0, 0, 1, 1}));
    const std::set<std::tuple<int32_t, int32_t, double>> want = {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 1.0}, {3, 2, 1.0}};
    EXPECT_EQ(linear_of(p), want);
}

// A row whose gradient lies on fixed variables counts as linear with its
// nonlinear value as constant; one with a gradient on a free variable not.
TEST_F(CleanFixing, ConstantNonlinearPartMakesARowLinear) {
    HandProblem p;
    p.vars = {{3, 0.0, 10.0, 1.0}, {0, 2.0, 2.0, 2.0}, {3, 0.0, 1.0, 0.5}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 5.0, 3, 1.0}, {2, -kInf, 5.0, 3, 1.0}};
    p.lin = {{1, 1, 1.0}, {2, 1, 1.0}, {3, 1, 1.0}};
    p.grad = {{2, 2}, {3, 3}};
    g_values = {0.0, 1.0, 1.0};
    ASSERT_EQ(run(p), 0) << out_;
    const PrepScalars& s = prep_scalars;
    EXPECT_EQ(p.I(s.removedFlags, 2), 1);
    EXPECT_EQ(p.I(s.removedFlags, 3), 0) << "the gradient on x3 keeps the row nonlinear";
    EXPECT_EQ(p.I(s.kvarw, 1), 3);
    EXPECT_EQ(p.D(s.blw, 1), 0.0);
    EXPECT_EQ(p.D(s.buw, 1), 4.0);
    ASSERT_EQ(s.nrln, 1);
    EXPECT_EQ(p.I(s.irln, 1), 2);
    // The constant served the fixing only: no added data for it.
    EXPECT_EQ(s.nadd, 0);
}

// Fixed variables substituted into quadratic and linear terms; the lists
// rewritten to the new numbering.
TEST_F(CleanFixing, SubstitutionAddsLinearDataAndListsAreRewritten) {
    HandProblem p;
    // x1 fixed at 2; x2, x3 in [0, 1]; working numbers 1, 3, 2.
    p.vars = {{0, 2.0, 2.0, 2.0}, {3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
    p.funs = {{-1, 0, 0, 1}, {2, -kInf, 20.0, 3}};
    p.vorder = {1, 3, 2};
    p.quad = {{1, 1, 1, 3.0}, {1, 1, 2, 4.0}, {1, 2, 3, 1.0}};
    p.lin = {{1, 3, 1.0}, {2, 1, 5.0}, {2, 2, 1.0}, {2, 3, 1.0}};
    p.grad = {{2, 3}, {2, 1}};
    p.hess = {{2, 3}, {1, 3}};
    ASSERT_EQ(run(p, 2), 0) << out_;
    const PrepScalars& s = prep_scalars;
    // New numbers: x2 1, x3 2, x1 3.
    EXPECT_EQ(p.I(s.vorder, 1), 3);
    EXPECT_EQ(p.I(s.vorder, 2), 1);
    EXPECT_EQ(p.I(s.vorder, 3), 2);
    // (x1, x1, 3) at 2: constant 6; (x1, x2, 4): 8 on x2; 5 x1 in row 2: 10.
    std::set<std::tuple<int32_t, int32_t, double>> added;
    for (int32_t k = 1; k <= s.nadd; ++k) added.emplace(p.I(s.addRow, k), p.I(s.addCol, k), p.D(s.addVal, k));
    const std::set<std::tuple<int32_t, int32_t, double>> wantAdded = {{1, 1, 8.0}, {1, 0, 6.0}, {2, 0, 10.0}};
    EXPECT_EQ(added, wantAdded);
    // Quadratic pairs under the smaller new number.
    std::set<std::tuple<int32_t, int32_t, int32_t, double>> quad;
    for (int32_t a = 1; a <= 3; ++a)
        for (int32_t k = p.I(s.qhead, a); k != 0; k = p.I(s.qnext, k))
            quad.emplace(a, p.I(s.qpartner, k), p.I(s.qfunc, k), p.D(s.qval, k));
    const std::set<std::tuple<int32_t, int32_t, int32_t, double>> wantQuad = {
        {3, 3, 1, 3.0}, {1, 3, 1, 4.0}, {1, 2, 1, 1.0}};
    EXPECT_EQ(quad, wantQuad);
    // Gradient of row 2 sorted by new column; Hessian pairs (x2, x3), (x1, x3).
    std::vector<int32_t> grad;
    for (int32_t k = p.I(s.ghead, 2); k != 0; k = p.I(s.gnext, k)) grad.push_back(p.I(s.gcol, k));
    EXPECT_EQ(grad, (std::vector<int32_t>{2, 3}));
    std::set<std::pair<int32_t, int32_t>> hess;
    for (int32_t a = 1; a <= 3; ++a)
        for (int32_t k = p.I(s.hhead, a); k != 0; k = p.I(s.hnext, k)) hess.emplace(a, p.I(s.hcol, k));
    EXPECT_EQ(hess, (std::set<std::pair<int32_t, int32_t>>{{1, 2}, {2, 3}}));
    const std::set<std::tuple<int32_t, int32_t, double>> wantLin = {{1, 2, 1.0}, {2, 3, 5.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    EXPECT_EQ(linear_of(p), wantLin);
    EXPECT_TRUE(said("rpglst: (neg0w,neg0) = (         2,         2)")) << out_;
    EXPECT_TRUE(said("rphlst: (neh0w,neh0) = ")) << out_;
    EXPECT_TRUE(said("gnqlst: (neq0w,neq0) = ")) << out_;
}

// A gradient entry listed twice cannot be rewritten: the count differs.
TEST_F(CleanFixing, ListRewriteCountMismatchIsImpossible) {
    HandProblem p;
    p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
    p.funs = {{-1, 0, 0, 3}};
    p.lin = {{1, 1, 1.0}};
    p.grad = {{1, 2}, {1, 2}};
    EXPECT_EQ(run(p), 10);
    EXPECT_TRUE(said("rpglst: (neg0w,neg0) = (         1,         2)")) << out_;
    EXPECT_TRUE(said("rpglst: Impossible.")) << out_;
}

// Crossing bounds end the cleaning; an infeasible singleton row only sets
// the outcome flag.
TEST_F(CleanFixing, InfeasibleBoundsAndRows) {
    {
        HandProblem p;
        p.vars = {{3, 5.0, 4.0, 4.0}};
        p.funs = {{-1, 0, 0}};
        p.lin = {{1, 1, 1.0}};
        EXPECT_EQ(run(p), 30);
        EXPECT_TRUE(said("rmexv: Invalid bounds for variable(number) :X1      (     1) bl,bu = ")) << out_;
    }
    {
        HandProblem p;
        p.vars = {{1, 0.0, kInf, 0.0}, {1, 0.0, kInf, 0.0}};
        p.funs = {{-1, 0, 0}, {2, -kInf, -1.0}};
        p.lin = {{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 1.0}};
        EXPECT_EQ(run(p, 2), 0) << out_;
        EXPECT_EQ(prep_scalars.cleanFlag, 1);
        EXPECT_TRUE(said("infeasible at function        2 DO NOT continue")) << out_;
        EXPECT_TRUE(said("clean: gnfix(1) ir =    30 but continue")) << out_;
    }
    {
        // Bounds equal within the tolerance fix the variable.
        HandProblem p;
        p.vars = {{3, 1.0, 1.0 + 1e-10, 0.0}, {1, 0.0, kInf, 0.0}};
        p.funs = {{-1, 0, 0}};
        p.lin = {{1, 1, 1.0}, {1, 2, 1.0}};
        EXPECT_EQ(run(p, 3), 0) << out_;
        EXPECT_EQ(p.I(prep_scalars.kvarw, 1), 0);
        EXPECT_TRUE(said("rmexv: FIXED UNMOVABLE VAR.(number) :X1")) << out_;
        EXPECT_EQ(prep_scalars.nadd, 1) << "the objective's constant 1 x1";
    }
    {
        // A range of 8.5e-9 on a column whose coefficient makes it move
        // the row by 0.002 is the column's own, not a fixed value.
        HandProblem p;
        p.vars = {{3, 0.0, 0.002 / 236553.754, 0.0}, {1, 0.0, kInf, 0.0}};
        p.funs = {{-1, 0, 0}, {1, 0.001, kInf}};
        p.lin = {{1, 1, -1.0}, {1, 2, 1.0}, {2, 1, 236553.754}, {2, 2, 1.0}};
        EXPECT_EQ(run(p, 3), 0) << out_;
        EXPECT_EQ(p.I(prep_scalars.kvarw, 1), 3);
        EXPECT_FALSE(said("rmexv: FIXED UNMOVABLE VAR.(number) :X1")) << out_;
    }
}

// A forcing row: x1 + x2 <= 0 on x >= 0 fixes both at 0 with a type-2
// record, and a row that only the fixing made constant is removed.
TEST_F(CleanFixing, ForcingRows) {
    HandProblem p;
    p.vars = {{3, 0.0, 1.0, 0.5}, {3, 0.0, 1.0, 0.5}, {3, 0.0, 1.0, 0.5}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 0.0}, {1, -1.0, kInf}};
    p.lin = {{1, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}, {3, 1, 1.0}, {3, 2, 1.0}};
    ASSERT_EQ(run(p, 3), 0) << out_;
    const PrepScalars& s = prep_scalars;
    EXPECT_EQ(p.I(s.removedFlags, 2), 1);
    EXPECT_EQ(p.I(s.removedFlags, 3), 1);
    EXPECT_EQ(p.I(s.kvarw, 1), 0);
    EXPECT_EQ(p.I(s.kvarw, 2), 0);
    EXPECT_EQ(p.I(s.kvarw, 3), 3);
    EXPECT_TRUE(said("F3       (        3) REMOVED (after rmvef). ")) << out_;
    EXPECT_TRUE(said("#FIXED# X1       (        1)  0.0000000000E+00")) << out_;
    ASSERT_EQ(s.nrln, 1);
    EXPECT_EQ(p.I(s.irln, 1), 2);
    EXPECT_EQ(p.I(s.itrln, 1), 2);
    EXPECT_EQ(p.I(s.njrln, 1), 2);
}

// Areas just too small for the cleaning or for the added data: the shortage
// names the step and the rerun in the enlarged area succeeds.
TEST_F(CleanFixing, ShortAreasAreEnlargedAndTheRerunSucceeds) {
    auto problem = [] {
        HandProblem p;
        p.vars = {{0, 2.0, 2.0, 2.0}, {3, 0.0, 1.0, 0.0}};
        p.funs = {{-1, 0, 0}, {1, 1.0, kInf}};
        p.lin = {{1, 1, 3.0}, {1, 2, 1.0}, {2, 2, 1.0}, {2, 1, 1.0}};
        return p;
    };
    HandProblem big = problem();
    ASSERT_EQ(run(big), 0) << out_;
    const int32_t intHw = prep_mem.ismxp, dblHw = prep_mem.idsmxp;
    const PrepScalars done = prep_scalars;
    struct Case {
        bool ints;
        int code;
    };
    for (const Case c : {Case{true, 10}, Case{false, 20}}) {
        prep_mem = PrepMemState{};
        HandProblem p = problem();
        (c.ints ? p.maxint : p.maxdou) = (c.ints ? intHw : dblHw) - 1;
        EXPECT_EQ(run(p), c.code);
        EXPECT_EQ(prep_mem.memstt, c.code);
        const int32_t need = c.ints ? prep_mem.istrq : prep_mem.idstrq;
        EXPECT_EQ(need, c.ints ? intHw : dblHw);
        HandProblem q = problem();
        (c.ints ? q.maxint : q.maxdou) = need;
        prep_mem = PrepMemState{};
        ASSERT_EQ(run(q), 0) << out_;
        EXPECT_EQ(prep_scalars.nrln, done.nrln);
        EXPECT_EQ(prep_scalars.nadd, done.nadd);
        EXPECT_EQ(q.D(prep_scalars.blw, 2), 0.0);
    }
}

// The evaluation at the saved point failing ends the cleaning with its code.
TEST_F(CleanFixing, FailedEvaluationEndsTheCleaning) {
    HandProblem p;
    p.vars = {{3, 0.0, 1.0, 0.0}};
    p.funs = {{-1, 0, 0}};
    p.lin = {{1, 1, 1.0}};
    g_evalError = 10;
    EXPECT_EQ(run(p), 10);
}

// The fixing looks again only at rows whose variables changed; at output
// level 4 it looks at every row each pass. Both give the same records in
// the same order on a chain numbered last to first.
TEST_F(CleanFixing, SkippingUnchangedRowsKeepsTheRecords) {
    auto chain = [] {
        HandProblem p;
        const int32_t n = 12;
        for (int32_t j = 1; j <= n; ++j) p.vars.push_back({3, 0.0, 10.0, 0.0});
        p.funs.push_back({-1, 0.0, 0.0});
        for (int32_t j = 1; j <= n; ++j) p.lin.emplace_back(1, j, 1.0);
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t j = n + 1 - k;
            p.funs.push_back({j % 3 == 0 ? 2 : 0, j == 1 ? 1.0 : 0.0, 0.5 * j});
            p.lin.emplace_back(1 + k, j, 1.0);
            if (j > 1) p.lin.emplace_back(1 + k, j - 1, -1.0);
        }
        return p;
    };
    std::vector<std::vector<double>> seen;
    for (int outputLevel : {0, 4}) {
        HandProblem p = chain();
        ASSERT_EQ(run(p, outputLevel), 0);
        const PrepScalars& s = prep_scalars;
        std::vector<double> r;
        for (int32_t k = 1; k <= s.nrln; ++k) r.push_back(p.I(s.irln, k));
        for (int32_t j = 1; j <= s.nvar; ++j) {
            r.push_back(p.I(s.kvarw, j));
            r.push_back(p.D(s.blw, j));
            r.push_back(p.D(s.buw, j));
        }
        seen.push_back(r);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_GT(seen[0].size(), 36u);
}

TEST(Dvcopy, CopiesN) {
    const double x[3] = {1.5, -2.0, 3.0};
    double y[4] = {0, 0, 0, 9};
    const int32_t n = 3;
    dvcopy(&n, x, y);
    EXPECT_EQ(std::vector<double>(y, y + 4), (std::vector<double>{1.5, -2.0, 3.0, 9.0}));
}

}  // namespace
