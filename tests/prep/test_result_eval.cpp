#include "prep/result_eval.h"

#include "kernel_test_util.h"

namespace {

using kernel_test::KernelTest;
using kernel_test::names8;
using kernel_test::ReportUnit;
using kernel_test::stdout_of;

// f1 (objective) = 0.7 (nonlinear part, gradient 0.3 in x1) + 3 x1 + 2 x2 + 1
//                  + 0.5 * 4 x1^2 + 5 x1 x2;  f2 = x1 + x2.
struct SmallQp {
    std::vector<int32_t> khess{1, 0};
    std::vector<int32_t> ills{1, 4}, jlls{1, 2, 0, 1, 2}, jplls{2, 3, 0, 5, 0};
    std::vector<double> alls{3, 2, 1, 1, 1};
    std::vector<int32_t> j2qls{1, 0}, j1qls{1, 2}, jpqls{2, 0}, iqls{1, 1};
    std::vector<double> aqls{4, 5};
    std::vector<double> fnl0{0.7, 0};
    std::vector<int32_t> iarw0{1}, jacl0{1};
    std::vector<double> anl0{0.3};
    ResultLists L;
    SmallQp() {
        L.nvar = 2;
        L.nfnc = 2;
        L.khess = khess.data();
        L.ills = ills.data();
        L.jlls = jlls.data();
        L.jplls = jplls.data();
        L.alls = alls.data();
        L.j2qls = j2qls.data();
        L.j1qls = j1qls.data();
        L.jpqls = jpqls.data();
        L.iqls = iqls.data();
        L.aqls = aqls.data();
        L.fnl0 = fnl0.data();
        L.nanmx0 = 1;
        L.iarw0 = iarw0.data();
        L.jacl0 = jacl0.data();
        L.anl0 = anl0.data();
    }
};

class ResultEval : public KernelTest {};

TEST_F(ResultEval, FunctionValuesAndLagrangianGradientFromTheLists) {
    SmallQp q;
    const double x[] = {2, 3}, y[] = {-1, 0.5};
    double f[2], g[2];
    function_values_and_gradient(q.L, x, y, f, g);
    EXPECT_DOUBLE_EQ(f[0], 0.7 + 6 + 6 + 1 + 8 + 30);
    EXPECT_DOUBLE_EQ(f[1], 5);
    // grad f1 = (0.3 + 3 + 8 + 15, 2 + 10), grad f2 = (1, 1)
    EXPECT_DOUBLE_EQ(g[0], 26.3 - 0.5);
    EXPECT_DOUBLE_EQ(g[1], 12 - 0.5);
    // A function flagged linear contributes no raw gradient entry with exact
    // derivatives, and does under differences.
    q.khess[0] = 0;
    function_values_and_gradient(q.L, x, y, f, g);
    EXPECT_DOUBLE_EQ(g[0], 26.0 - 0.5);
    q.L.ifdf = 2;
    function_values_and_gradient(q.L, x, y, f, g);
    EXPECT_DOUBLE_EQ(g[0], 26.3 - 0.5);

    double w[2];
    function_values_and_gradient_rows(q.L, x, w);
    EXPECT_DOUBLE_EQ(w[0], 30);
    EXPECT_DOUBLE_EQ(w[1], 3);

    double gr[2] = {1, 1};
    row_gradient_update(q.L, 1, 2.0, x, gr);
    EXPECT_DOUBLE_EQ(gr[0], 1 - 2 * (0.3 + 8 + 15));
    EXPECT_DOUBLE_EQ(gr[1], 1 - 2 * 10);
    row_gradient_update(q.L, 2, 2.0, x, gr);  // a linear row: no change
    EXPECT_DOUBLE_EQ(gr[1], 1 - 2 * 10);
    objective_gradient_part(q.L, 1, 1.0, x, gr);
    EXPECT_DOUBLE_EQ(gr[0], -23.3);
    EXPECT_DOUBLE_EQ(gr[1], -10);
}

TEST_F(ResultEval, BoundActivity) {
    struct Case {
        double x;
        int32_t kind;
        int32_t status;
        bool at;
    };
    // lower 1, upper 3, eps 1e-6: tolerance 1e-4 relative to 1 + |x|
    const Case cases[] = {{1.0001, 1, 1, true}, {1.001, 1, -1, false}, {3.0, 2, 2, true},  {3.0, 1, -1, false},
                          {1.0, 3, 1, true},    {3.0003, 3, 2, true},  {2.0, 3, -1, false}, {2.0, 4, -1, false},
                          {1.0, 0, 0, true}};
    for (const Case& c : cases) {
        int32_t st = 99;
        EXPECT_EQ(xobrl(c.x, c.kind, 1.0, 3.0, st), c.at) << c.x << " " << c.kind;
        EXPECT_EQ(st, c.status) << c.x << " " << c.kind;
    }
    set_output_level(2);
    int32_t st = 99;
    bool at = false;
    const std::string out = stdout_of([&] { at = xobrl(1.5, 0, 1.0, 1.0, st); });
    EXPECT_TRUE(at);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out.rfind("xobrl: WARNING(FIX BOUND VIOLATED) kvar = ", 0), 0u) << out;
    EXPECT_EQ(stdout_of([&] { xobrl(1.00001, 0, 1.0, 1.0, st); }), "");
}

TEST_F(ResultEval, VariableMultipliersFromTheInteriorPointLayout) {
    // nl = nu = nlu = 1, one free column; model variable 5 removed.
    const int32_t nvar = 5, n = 4, nl = 1, nu = 1, nlu = 1, m = 0;
    const std::vector<int32_t> ipfc{1, 2, 3, 4, -1};
    const std::vector<double> shift{0, 0, 10, 0}, scvr{-2}, scvc{1, 2, 4, 1};
    const std::vector<double> xl{1, 8}, xu{9, 20}, zu{7, 3};
    std::vector<double> zl{5, 3};
    struct Case {
        int32_t j, side;
        double dual, bound, pl, pu;
    };
    // Column 3 has both bounds: its multiplier is the difference of its parts.
    const Case cases[] = {{1, 1, 2.5, 1, 2.5, 0}, {2, 2, -7, 4.5, 0, 7}, {3, 2, 0, 15, 6, 6},
                          {4, -1, 0, -1, 0, 0},   {5, -1, 0, -1, 0, 0}};
    for (const Case& c : cases) {
        int32_t side = 9;
        double dual = 9, bound = -1, pl = 9, pu = 9;
        variable_dual_result(c.j, nvar, n, nl, nu, nlu, m, ipfc.data(), shift.data(), scvr.data(), scvc.data(),
                             xl.data(), xu.data(), zl.data(), zu.data(), side, dual, bound, pl, pu);
        EXPECT_EQ(side, c.side) << c.j;
        EXPECT_DOUBLE_EQ(dual, c.dual) << c.j;
        EXPECT_DOUBLE_EQ(bound, c.bound) << c.j;
        EXPECT_DOUBLE_EQ(pl, c.pl) << c.j;
        EXPECT_DOUBLE_EQ(pu, c.pu) << c.j;
    }
    // The lower side wins only with the smaller upper multiplier.
    zl[1] = 4;
    int32_t side = 0;
    double dual = 0, bound = 0, pl = 0, pu = 0;
    variable_dual_result(3, nvar, n, nl, nu, nlu, m, ipfc.data(), shift.data(), scvr.data(), scvc.data(), xl.data(),
                         xu.data(), zl.data(), zu.data(), side, dual, bound, pl, pu);
    EXPECT_EQ(side, 1);
    EXPECT_DOUBLE_EQ(dual, 2);
    EXPECT_DOUBLE_EQ(bound, 12);
    const std::vector<double> given{0, 0, 42, 0, 0};
    variable_dual_result(3, nvar, n, nl, nu, nlu, m, ipfc.data(), shift.data(), scvr.data(), scvc.data(), xl.data(),
                         xu.data(), zl.data(), zu.data(), side, dual, bound, pl, pu, given.data());
    EXPECT_EQ(side, 1);
    EXPECT_EQ(dual, 42);
    EXPECT_DOUBLE_EQ(pl, 8);
}

TEST_F(ResultEval, FunctionMultipliersFromTheInteriorPointLayout) {
    const int32_t nfnc = 7, m = 4, me = 1, ml = 1, mu = 1, mlu = 1;
    const std::vector<int32_t> ipfr{0, 1, 2, 3, 4, -1, 5};
    const std::vector<double> scvr{2, 1, 2, 4, 1}, sfr{0, 0, 1, 0, 0};
    const std::vector<double> y{3}, wl{1, 5}, wu{2, 4}, ge{6}, gl{2, 7}, gu{8, 9};
    struct Case {
        int32_t k, side;
        double mult, bound;
    };
    // Function 5 has both sides: 2.5 below less 2 above.
    const Case cases[] = {{1, -1, -1.0, -99}, {2, 0, 1.5, 6}, {3, 1, 1, 2},       {4, 2, -4, 2},
                          {5, 1, 0.5, 7},      {6, -1, 0, -99}, {7, -1, 0, -99}};
    for (const Case& c : cases) {
        int32_t side = 9;
        double mult = 9, bound = -99, pl = 0, pu = 0;
        function_dual_result(c.k, nfnc, m, me, ml, mu, mlu, ipfr.data(), y.data(), sfr.data(), scvr.data(), ge.data(),
                             gl.data(), gu.data(), wl.data(), wu.data(), side, mult, bound, pl, pu);
        EXPECT_EQ(side, c.side) << c.k;
        EXPECT_DOUBLE_EQ(mult, c.mult) << c.k;
        EXPECT_DOUBLE_EQ(bound, c.bound) << c.k;
    }
    intary[0] = 1;  // maximise
    int32_t side = 9;
    double mult = 0, bound = 0, pl = 0, pu = 0;
    function_dual_result(1, nfnc, m, me, ml, mu, mlu, ipfr.data(), y.data(), sfr.data(), scvr.data(), ge.data(),
                         gl.data(), gu.data(), wl.data(), wu.data(), side, mult, bound, pl, pu);
    EXPECT_EQ(mult, 1.0);
    EXPECT_EQ(side, -1);
}

TEST_F(ResultEval, MultiplierSplit) {
    struct Case {
        double v;
        int32_t kind;
        double pl, pu;
    };
    const Case cases[] = {{2, 1, 2, 0}, {2, 2, 0, -2}, {2, 3, 2, 0}, {-2, 3, 0, 2}, {2, 0, 0, 0}, {2, 4, 0, 0}};
    for (const Case& c : cases) {
        double pl = 9, pu = 9;
        split_dual(c.v, c.kind, pl, pu);
        EXPECT_EQ(pl, c.pl);
        EXPECT_EQ(pu, c.pu);
    }
    set_output_level(2);
    double pl = 0, pu = 0;
    EXPECT_EQ(stdout_of([&] { split_dual(-1.0, 1, pl, pu); }), "PL IS NEGATIVE: PL = -1.000E+00\n");
    EXPECT_EQ(stdout_of([&] { split_dual(1.0, 2, pl, pu); }), "PU IS NEGATIVE: PU = -1.000E+00\n");
}

TEST_F(ResultEval, ForcingRowMultiplier) {
    const int32_t nent = 2;
    const std::vector<int32_t> jr{1, 2}, kvar{3, 3};
    const std::vector<double> ar{1, 2}, bl{0, 0}, bu{10, 10}, x{5, 2.5};
    // Equality row at 10, no variable at a bound: case A, min(0, -3, 2).
    std::vector<double> z{-3, 4};
    double yrow = 0;
    restore_reduction_type2(nent, jr.data(), ar.data(), kvar.data(), bl.data(), bu.data(), x.data(), z.data(), 10.0, 0,
                            10.0, 10.0, yrow);
    EXPECT_EQ(yrow, -3);
    EXPECT_EQ(z, (std::vector<double>{0, 10}));
    // A row at its lower limit: case B, max(0, -3, 2).
    z = {-3, 4};
    restore_reduction_type2(nent, jr.data(), ar.data(), kvar.data(), bl.data(), bu.data(), x.data(), z.data(), 10.0, 1,
                            10.0, 0.0, yrow);
    EXPECT_EQ(yrow, 2);
    EXPECT_EQ(z, (std::vector<double>{-5, 0}));
    // Equality row whose first variable at a bound sits at its lower bound
    // with a positive coefficient: case A.
    const std::vector<double> x0{0, 5};
    z = {1, 4};
    restore_reduction_type2(nent, jr.data(), ar.data(), kvar.data(), bl.data(), bu.data(), x0.data(), z.data(), 10.0,
                            0, 10.0, 10.0, yrow);
    EXPECT_EQ(yrow, 0);
    // ... and at its upper bound with a positive coefficient: case B.
    const std::vector<double> x1{10, 0};
    z = {1, 4};
    restore_reduction_type2(nent, jr.data(), ar.data(), kvar.data(), bl.data(), bu.data(), x1.data(), z.data(), 10.0,
                            0, 10.0, 10.0, yrow);
    EXPECT_EQ(yrow, 2);
}

// An equality forced with its variables at bounds that singleton rows gave
// (none at a bound of its own): the side comes from those bounds. -x1 + x2
// = 1 with x1 >= 1 (row S1) and x2 <= 2 (row S2), both free, sits at its
// largest activity: y = max(0, g/a) = 0 keeps z1 = 2 >= 0 and z2 = -3 <= 0.
TEST_F(ResultEval, ForcedEqualityTakesItsSideFromSingletonBounds) {
    // Variables 1, 2; functions 1 (S1: x1 >= 1), 2 (S2: x2 <= 2), 3 (R3).
    const std::vector<int32_t> kvar{4, 4}, kfun{1, 2, 0};
    const std::vector<double> bl{0, 0}, bu{0, 0}, x{1, 2}, f{1, 2, 1}, cl{1, 0, 1}, cu{0, 2, 0};
    // Reductions as the cleaning records them: S1, S2 (type 1), R3 (type 2).
    const std::vector<int32_t> itrln{1, 1, 2}, irln{1, 2, 3}, ihrln{1, 2, 3, 5}, jrln{1, 2, 1, 2};
    const std::vector<double> arln{1, 1, -1, 1};
    std::vector<char> lowSide(2), upSide(2);
    bound_sides(3, itrln.data(), irln.data(), ihrln.data(), jrln.data(), arln.data(), f.data(), kfun.data(), cl.data(),
                cu.data(), 2, x.data(), kvar.data(), bl.data(), bu.data(), lowSide.data(), upSide.data());
    EXPECT_EQ(lowSide, (std::vector<char>{1, 0}));
    EXPECT_EQ(upSide, (std::vector<char>{0, 1}));
    const int32_t nent = 2;
    double yrow = 9;
    std::vector<double> z{2, -3};
    restore_reduction_type2(nent, jrln.data() + 2, arln.data() + 2, kvar.data(), bl.data(), bu.data(), x.data(),
                            z.data(), 1.0, 0, 1.0, 1.0, yrow, lowSide.data(), upSide.data());
    EXPECT_EQ(yrow, 0.0);
    EXPECT_EQ(z, (std::vector<double>{2, -3}));
    // Without the sides the default side gives y = -3: z1 = -1 at a lower
    // bound.
    z = {2, -3};
    restore_reduction_type2(nent, jrln.data() + 2, arln.data() + 2, kvar.data(), bl.data(), bu.data(), x.data(),
                            z.data(), 1.0, 0, 1.0, 1.0, yrow);
    EXPECT_EQ(yrow, -3.0);
}

TEST_F(ResultEval, SingletonRowMultiplier) {
    // m is the gradient left by the reductions undone so far, in the
    // internal problem or not; b the internal bound or the value.
    double m = 0, b = 0;
    restore_reduction_type1_bound(1, 3.0, 7.0, 2.0, m, b);
    EXPECT_EQ(m, 7.0);
    EXPECT_EQ(b, 3.0);
    restore_reduction_type1_bound(0, 3.0, 7.0, 2.0, m, b);
    EXPECT_EQ(m, 7.0);
    EXPECT_EQ(b, 2.0);
    struct Case {
        double a, m;
        int32_t kvar;
        int32_t kfun;
        double cl, cu;
        double yrow, zj;
    };
    // a x with x = 3 in [0, 3] before the rewrite (fixed at 3 for kind 0);
    // the row's value is 3a.
    const Case cases[] = {
        {2, -1, 3, 2, 0, 6, 0, -1},     // at its upper bound with m <= 0: the variable keeps m
        {2, -1, 1, 2, 0, 6, -0.5, 0},   // x only bounded below: the L row at its limit takes m / a
        {2, 1, 3, 2, 0, 6, 0, 0},       // m / a > 0 on an upper limit: the value waits
        {2, 1, 3, 2, 0, 8, 0, 0},       // the row is not at its limit either
        {2, 1, 0, 2, 0, 6, 0, 1},       // a fixed variable keeps m
        {-3, 1, 3, 1, -9, 0, 0, 0},     // -3x >= -9 at its limit: y = m / a < 0 waits
        {-3, -1, 1, 1, -9, 0, 1.0 / 3, 0},  // ... and y = -1 / -3 > 0 is taken
        {2, 1, 1, 3, 6, 6, 0.5, 0},     // a range whose limits meet takes either sign
        {2, -1, 1, 3, 6, 6, -0.5, 0},
        {2, 1, 1, 3, 6, 10, 0.5, 0},    // a range active at its lower limit: y >= 0
        {2, -1, 1, 3, 6, 10, 0, 0},
    };
    for (const Case& c : cases) {
        double yrow = 9, zj = 9;
        restore_reduction_type1_value(c.a, 3.0, 3.0 * c.a, c.kvar, c.kvar == 0 ? 3.0 : 0.0, 3.0, c.kfun, c.cl, c.cu,
                                      c.m, 3.0, yrow, zj);
        EXPECT_EQ(yrow, c.yrow) << c.a << " " << c.m << " " << c.kvar << " " << c.kfun << " " << c.cu;
        EXPECT_EQ(zj, c.zj) << c.a << " " << c.m << " " << c.kvar << " " << c.kfun << " " << c.cu;
    }
    // A column in small units: 1e6 x >= 1 made x >= 1e-6, tighter than its
    // own bound x >= 0. The row is active, the bound is not: the row takes
    // m / a, in every unit of the column.
    for (double k : {1e-9, 1e-6, 1e-3, 1.0, 1e3}) {
        double yrow = 9, zj = 9;
        restore_reduction_type1_value(1 / k, k, 1.0, 1, 0.0, 0.0, 1, 1.0, 0.0, 1 / k, k, yrow, zj);
        EXPECT_DOUBLE_EQ(yrow, 1.0) << k;
        EXPECT_EQ(zj, 0.0) << k;
    }
}

TEST_F(ResultEval, ChecksWriteOnlyWhatIsWrong) {
    const std::vector<int32_t> kvar{0, 1, 2}, kfun{0, 3, -1};
    const std::vector<double> x{1, -1, 5}, bl{1, 0, 0}, bu{1, 0, 4};
    const std::vector<double> cl{0, 0, 0}, cu{0, 1, 0};
    std::vector<double> f{9e-5, 0.5, 100};
    set_output_level(2);
    ReportUnit rep("ckfsog");
    std::string out = stdout_of([&] { ckfsog(3, x.data(), kvar.data(), bl.data(), bu.data(), 3, f.data(), kfun.data(), cl.data(), cu.data()); });
    EXPECT_EQ(out,
              "ckfsog: xorg(    2) = -1.000E+00 should be >=   0.000E+00\n"
              "ckfsog: xorg(    3) =  5.000E+00 should be <=   4.000E+00\n");
    f[0] = 2e-4;
    out = stdout_of([&] { ckfsog(3, x.data(), kvar.data(), bl.data(), bu.data(), 3, f.data(), kfun.data(), cl.data(), cu.data()); });
    EXPECT_NE(out.find("ckfsog: forg(    1) =  2.000E-04 should be  =   0.000E+00\n"), std::string::npos) << out;
    const std::vector<double> z{5, -1, -2}, y{0, 1, 3};
    const std::vector<int32_t> kf2{1, 2, -1};
    out = stdout_of([&] { cksgog(3, z.data(), kvar.data(), 3, y.data(), kf2.data()); });
    EXPECT_EQ(out,
              "cksgog: zorg(    2) = -1.000E+00. (should be >= 0)\n"
              "cksgog: yorg(    2) =  1.000E+00. (should be <= 0)\n");
    EXPECT_NE(rep.text().find("cksgog: yorg(    2)"), std::string::npos);
    set_output_level(1);
    EXPECT_EQ(stdout_of([&] { cksgog(3, z.data(), kvar.data(), 3, y.data(), kf2.data()); }), "");
}

TEST_F(ResultEval, ComparisonOfRestoredValues) {
    const std::vector<int32_t> ipfr{0, 1, -1};
    const std::vector<double> names = names8({"OBJ", "CON1", "GONE"});
    const std::vector<double> forg{4.0, 2.0, 7.0};
    const std::vector<double> gi{6.0}, scvr{2, 2}, sfr{1, 0};
    set_output_level(2);
    // Objective: 6/2 + 1 = 4 (same); row 1: 6/2 = 3 against 2.
    const std::string out =
        stdout_of([&] { cmpfog(3, ipfr.data(), names.data(), forg.data(), 6.0, gi.data(), scvr.data(), sfr.data()); });
    EXPECT_EQ(out, "cmpfog: I =     2  NAME = CON1      OLD= 3.00E+00  NEW= 2.00E+00  DIF= 2.50E-01\n");
}

TEST_F(ResultEval, ResidualMeasures) {
    const std::vector<int32_t> mask{0, -1, 3};
    const std::vector<double> z{1, 100, 0}, g{3, 50, -1};
    double r = 0;
    int32_t idx = -1;
    dual_residual_norm(3, mask.data(), z.data(), g.data(), r, idx);
    EXPECT_DOUBLE_EQ(r, (2.0 + 1.0) / 4.0);
    EXPECT_EQ(idx, 1);
    const std::vector<double> small{0.1, 0, 0.2};
    dual_residual_norm(3, mask.data(), small.data(), small.data(), r, idx);
    EXPECT_EQ(r, 0.0);

    const std::vector<int32_t> map{1, -1, 2};
    const std::vector<double> xs{2, 3}, zs{1, -4};
    EXPECT_DOUBLE_EQ(complementarity_measure(3, map.data(), xs.data(), zs.data(), 1.0, 2), (2.0 + 12.0) / 2.0);
    EXPECT_DOUBLE_EQ(complementarity_measure(3, map.data(), xs.data(), zs.data(), 7.0, 2), 2.0);
}

}  // namespace
