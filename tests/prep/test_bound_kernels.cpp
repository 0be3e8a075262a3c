#include "prep/bound_kernels.h"

#include <limits>

#include "kernel_test_util.h"

namespace {

using kernel_test::KernelTest;
using kernel_test::names8;
using kernel_test::ReportUnit;
using kernel_test::stdout_of;

struct Var {
    int32_t kind;
    double lo, up;
};
struct Row {
    int32_t kind;
    double lo, up;
    std::vector<std::pair<int32_t, double>> elems;  // variable (0: constant), coefficient
};

// A small problem for the kernels, with a reduction store of room 10/20.
struct Prob {
    std::vector<int32_t> kvar, fixed, kfun, removed, lfirst, lcol, lnext;
    std::vector<double> bl, bu, x, vrnam, cl, cu, funam, fconst, lval;
    std::vector<int32_t> irln, itrln, njrln, ihrln, jrln;
    std::vector<double> arln;
    FixProblem fp;

    Prob(const std::vector<Var>& vars, const std::vector<Row>& rows) {
        for (const Var& v : vars) {
            kvar.push_back(v.kind);
            bl.push_back(v.lo);
            bu.push_back(v.up);
            x.push_back(v.lo);
            fixed.push_back(0);
        }
        std::vector<std::string> vn, fn;
        for (size_t j = 0; j < vars.size(); ++j) vn.push_back("X" + std::to_string(j + 1));
        for (size_t i = 0; i < rows.size(); ++i) fn.push_back("ROW" + std::to_string(i + 1));
        vrnam = names8(vn);
        funam = names8(fn);
        for (const Row& r : rows) {
            kfun.push_back(r.kind);
            cl.push_back(r.lo);
            cu.push_back(r.up);
            removed.push_back(0);
            fconst.push_back(0.0);
            lfirst.push_back(r.elems.empty() ? 0 : static_cast<int32_t>(lcol.size()) + 1);
            for (size_t e = 0; e < r.elems.size(); ++e) {
                lcol.push_back(r.elems[e].first);
                lval.push_back(r.elems[e].second);
                lnext.push_back(e + 1 < r.elems.size() ? static_cast<int32_t>(lcol.size()) + 1 : 0);
            }
        }
        irln.assign(10, 0);
        itrln.assign(10, 0);
        njrln.assign(10, 0);
        ihrln.assign(11, 0);
        jrln.assign(20, 0);
        arln.assign(20, 0.0);
        fp.nvar = static_cast<int32_t>(vars.size());
        fp.kvar = kvar.data();
        fp.bl = bl.data();
        fp.bu = bu.data();
        fp.x = x.data();
        fp.fixed = fixed.data();
        fp.vrnam = vrnam.data();
        fp.nfnc = static_cast<int32_t>(rows.size());
        fp.kfun = kfun.data();
        fp.cl = cl.data();
        fp.cu = cu.data();
        fp.funam = funam.data();
        fp.removed = removed.data();
        fp.fconst = fconst.data();
        fp.lfirst = lfirst.data();
        fp.lcol = lcol.data();
        fp.lnext = lnext.data();
        fp.lval = lval.data();
        fp.irln = irln.data();
        fp.itrln = itrln.data();
        fp.njrln = njrln.data();
        fp.ihrln = ihrln.data();
        fp.jrln = jrln.data();
        fp.arln = arln.data();
        fp.maxrln = 10;
        fp.maxerln = 20;
    }

    // stflu then rwtbd on `row`; answers ierr, changed through the argument.
    int32_t tighten(int32_t row, int32_t& changed) {
        RowActivity act;
        int32_t ierr = 0;
        stflu(fp, row, row, act);
        rwtbd(fp, row, act, changed, ierr);
        return ierr;
    }
};

constexpr double kInf = 1e20;

class Tightening : public KernelTest {};

TEST_F(Tightening, ActivityBoundsListFreeVariablesFirst) {
    // 2 x1 - x2 + x3 + 3 with x1 in [0, 1], x2 >= 0, x3 fixed (substituted) at 4.
    Prob p({{3, 0, 1}, {1, 0, kInf}, {0, 4, 4}}, {{2, 0, 100, {{1, 2.0}, {2, -1.0}, {3, 1.0}, {0, 3.0}}}});
    p.fixed[2] = 1;
    RowActivity act;
    stflu(p.fp, 1, 1, act);
    EXPECT_EQ(act.nfree, 2);
    EXPECT_EQ(act.var, (std::vector<int32_t>{1, -2, 3}));
    EXPECT_EQ(act.constant, 7.0);
    EXPECT_FALSE(act.lo_finite);
    ASSERT_TRUE(act.hi_finite);
    EXPECT_EQ(act.hi, 9.0);
    // Kinds 0, 2 and 4.
    Prob q({{0, 1, 1}, {2, -kInf, 5}, {4, 0, 0}}, {{3, 0, 1, {{1, 3.0}, {2, -2.0}}}, {3, 0, 1, {{3, 1.0}}}});
    stflu(q.fp, 1, 1, act);
    ASSERT_TRUE(act.lo_finite);
    EXPECT_FALSE(act.hi_finite);
    EXPECT_EQ(act.lo, 3.0 - 10.0);
    stflu(q.fp, 2, 2, act);
    EXPECT_FALSE(act.lo_finite || act.hi_finite);
    q.kvar[0] = 9;
    EXPECT_EXIT(stflu(q.fp, 1, 1, act), testing::ExitedWithCode(1), "");
}

TEST_F(Tightening, SingletonRowBecomesABound) {
    // 2x <= 6, x in [0, 10]
    Prob p({{3, 0, 10}}, {{2, 0, 6, {{1, 2.0}}}});
    int32_t changed = 0;
    EXPECT_EQ(p.tighten(1, changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(p.kvar[0], 3);
    EXPECT_EQ(p.bl[0], 0.0);
    EXPECT_EQ(p.bu[0], 3.0);
    EXPECT_EQ(p.removed[0], 1);
    EXPECT_EQ(p.fp.nrln, 2);
    EXPECT_EQ(p.fp.nerln, 2);
    EXPECT_EQ(p.irln[0], 1);
    EXPECT_EQ(p.itrln[0], 1);
    EXPECT_EQ(p.njrln[0], 1);
    EXPECT_EQ(p.ihrln[0], 1);
    EXPECT_EQ(p.jrln[0], 1);
    EXPECT_EQ(p.arln[0], 2.0);
}

TEST_F(Tightening, SingletonRules) {
    struct Case {
        Var var;
        Row row;
        int32_t ierr, kind;
        double lo, up;
    };
    const Case cases[] = {
        {{4, 0, 0}, {0, 4, 4, {{1, 2.0}, {0, 0.0}}}, 0, 0, 2, 2},          // equality fixes a free variable
        {{1, 1, kInf}, {1, 6, 0, {{1, -2.0}}}, 10, 1, 1, kInf},            // -2x >= 6 with x >= 1
        {{1, 1, kInf}, {2, 0, 4, {{1, 2.0}, {0, 1.0}}}, 0, 3, 1, 1.5},     // 2x + 1 <= 4 meets x >= 1
        {{1, 1, kInf}, {2, 0, 3, {{1, 2.0}, {0, 1.0}}}, 0, 0, 1, 1},       // 2x + 1 <= 3 meets x >= 1
        {{0, 1, 1}, {0, 4, 4, {{1, 2.0}}}, 10, 0, 1, 1},                   // fixed at 1, but 2x = 4
        {{0, 1, 1}, {2, 0, 1, {{1, 2.0}}}, 10, 0, 1, 1},                   // fixed at 1, but 2x <= 1
        {{0, 1, 1}, {2, 0, 3, {{1, 2.0}}}, 0, 0, 1, 1},                    // fixed at 1 and 2x <= 3
        {{3, -10, 10}, {3, 2, 4, {{1, -2.0}}}, 0, 3, -2, -1},              // 2 <= -2x <= 4, x in [-10, 10]
        {{3, 0, 10}, {3, 2, 4, {{1, -2.0}}}, 10, 3, 0, 10},                // the same with x in [0, 10]
        // A range of 8.5e-9 that moves the row by 0.002: a column in a
        // small unit keeps it; one of 5e-9 on a unit coefficient is fixed.
        {{1, 0, kInf}, {2, 0, 0.002, {{1, 236553.754}}}, 0, 3, 0, 0.002 / 236553.754},
        {{1, 0, kInf}, {2, 0, 5e-9, {{1, 1.0}}}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Prob p({c.var}, {c.row});
        int32_t changed = 0;
        int32_t ierr = 0;
        stdout_of([&] { ierr = p.tighten(1, changed); });
        SCOPED_TRACE(testing::Message() << "row kind " << c.row.kind << " var kind " << c.var.kind);
        EXPECT_EQ(ierr, c.ierr);
        if (c.ierr != 0) {
            EXPECT_EQ(p.fp.nrln, 1);  // nothing recorded
            continue;
        }
        EXPECT_EQ(p.kvar[0], c.kind);
        EXPECT_DOUBLE_EQ(p.bl[0], c.lo);
        if (c.kind != 1) {
            EXPECT_DOUBLE_EQ(p.bu[0], c.up);
        }
        EXPECT_EQ(p.removed[0], 1);
    }
}

// An integer column takes the integers its singleton row allows, the row
// held exactly where its data are integers, else to its sum's rounding
// (a continuous column's bound moves only past that rounding):
// z >= 3e-8 from x - 1e8 z <= 0 at x = 3 is z >= 1, not z >= 0 within a
// tolerance on z. Column 1 is z, column 2 a substituted x.
TEST_F(Tightening, SingletonRowsGiveIntegerColumnsTheIntegersTheyAllow) {
    struct Case {
        const char* what;
        int32_t type;  // of z: 0 continuous, 1 integer, 2 binary
        Var z;
        Row row;
        double x;
        int32_t ierr, kind;
        double lo, up;
    };
    const Case cases[] = {
        {"x - 1e8 z <= 0 at x = 3", 2, {3, 0, 1}, {2, 0, 0, {{2, 1.0}, {1, -1e8}}}, 3, 0, 0, 1, 1},
        {"x - 1e12 z <= 0 at x = 3", 2, {3, 0, 1}, {2, 0, 0, {{2, 1.0}, {1, -1e12}}}, 3, 0, 0, 1, 1},
        {"1e-6 x - 1e12 z <= 0 at x = 3e6", 2, {3, 0, 1}, {2, 0, 0, {{2, 1e-6}, {1, -1e12}}}, 3e6, 0, 0, 1, 1},
        {"1e6 x - 1e18 z <= 0 at x = 3", 1, {3, 0, 5}, {2, 0, 0, {{2, 1e6}, {1, -1e18}}}, 3, 0, 3, 1, 5},
        {"the same z continuous", 0, {3, 0, 1}, {2, 0, 0, {{2, 1.0}, {1, -1e8}}}, 3, 0, 3, 3e-8, 1},
        {"x + 1e12 z <= 1e12 - 3 at x = 0", 1, {3, 0, 5}, {2, 0, 1e12 - 3, {{2, 1.0}, {1, 1e12}}}, 0, 0, 0, 0, 0},
        {"0.1 z >= 0.3", 1, {3, 0, 10}, {1, 0.3, 0, {{1, 0.1}}}, 0, 0, 3, 3, 10},
        {"-2 z >= -5", 1, {3, 0, 10}, {1, -5, 0, {{1, -2.0}}}, 0, 0, 3, 0, 2},
        {"2 z >= -3", 1, {3, -10, 10}, {1, -3, 0, {{1, 2.0}}}, 0, 0, 3, -1, 10},
        // 0.3 * 3 falls 1.1e-16 short of 0.9 in doubles: rounding, no
        // need of z; a side with a half is no integer at any size.
        {"z + 0.3 x >= 0.9 at x = 3", 1, {3, 0, 10}, {1, 0.9, 0, {{1, 1.0}, {2, 0.3}}}, 3, 0, 3, 0, 10},
        {"z >= -2900000000.5", 1, {3, -3e9, 0}, {1, -2900000000.5, 0, {{1, 1.0}}}, 0, 0, 3, -2900000000.0, 0},
        {"0.1 z = 0.3", 1, {3, 0, 10}, {0, 0.3, 0.3, {{1, 0.1}}}, 0, 0, 0, 3, 3},
        {"x - 1e8 z = 0 at x = 3", 1, {3, 0, 10}, {0, 0, 0, {{2, 1.0}, {1, -1e8}}}, 3, 10, 0, 0, 0},
        {"x - 1e12 z <= 0 at x = 3, z fixed at 0", 2, {0, 0, 0}, {2, 0, 0, {{2, 1.0}, {1, -1e12}}}, 3, 10, 0, 0, 0},
        // A continuous z: 0.1 * 3 is 0.30000000000000004 in doubles, so the
        // rows below give z >= 5.6e-17 and z <= -5.6e-17 by rounding alone;
        // z stays on its own bound. A bound 1e-7 past it is taken.
        {"z - 0.1 x >= -0.3 at x = 3", 0, {3, 0, 10}, {1, -0.3, 0, {{1, 1.0}, {2, -0.1}}}, 3, 0, 3, 0, 10},
        {"z + 0.1 x <= 0.3 at x = 3", 0, {3, -10, 0}, {2, 0, 0.3, {{1, 1.0}, {2, 0.1}}}, 3, 0, 3, -10, 0},
        {"z - 0.1 x >= -0.2999999 at x = 3", 0, {3, 0, 10}, {1, -0.2999999, 0, {{1, 1.0}, {2, -0.1}}}, 3, 0, 3,
         -0.2999999 + 0.1 * 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prob p({c.z, {0, c.x, c.x}}, {c.row});
        p.fixed[1] = 1;
        const std::vector<int32_t> types{c.type, 0};
        p.fp.itvar = types.data();
        int32_t changed = 0, ierr = 0;
        stdout_of([&] { ierr = p.tighten(1, changed); });
        EXPECT_EQ(ierr, c.ierr);
        if (c.ierr != 0) continue;
        EXPECT_EQ(p.kvar[0], c.kind);
        EXPECT_DOUBLE_EQ(p.bl[0], c.lo);
        EXPECT_DOUBLE_EQ(p.bu[0], c.up);
        EXPECT_EQ(p.removed[0], 1);
    }
}

TEST_F(Tightening, InfeasibleSingletonIsReported) {
    // -x >= -4 with x >= 5
    Prob p({{1, 5, kInf}}, {{1, -4, 0, {{1, -1.0}}}});
    set_output_level(2);
    int32_t changed = 0, ierr = 0;
    ReportUnit rep("rwtbd_infeasible");
    const std::string out = stdout_of([&] { ierr = p.tighten(1, changed); });
    const std::string expected =
        "** infeasibility detected in preprocess\n"
        "Variable   name(number) : X1      (     1)\n"
        "Found to have infeasible bounds.\n"
        " rwtbd: Error in rwtbd2\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(rep.text(), expected);
    EXPECT_EQ(ierr, 10);
}

TEST_F(Tightening, NegligibleCoefficientIsNotRewritten) {
    Prob p({{3, 0, 10}}, {{2, 0, 1, {{1, 1e-17}}}});
    int32_t changed = -1;
    EXPECT_EQ(p.tighten(1, changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(p.bu[0], 10.0);
    EXPECT_EQ(p.removed[0], 0);
    EXPECT_EQ(p.fp.nrln, 1);
}

TEST_F(Tightening, ForcingRowFixesEveryVariable) {
    // x + y <= 0 with x, y >= 0; and 3 <= x - y with x <= 1, y >= -2 (forced at U).
    Prob p({{1, 0, kInf}, {1, 0, kInf}}, {{2, 0, 0, {{1, 1.0}, {2, 1.0}}}});
    int32_t changed = 0;
    EXPECT_EQ(p.tighten(1, changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(p.kvar, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(p.x, (std::vector<double>{0, 0}));
    EXPECT_EQ(p.removed[0], 1);
    EXPECT_EQ(p.itrln[0], 2);
    EXPECT_EQ(p.njrln[0], 2);
    EXPECT_EQ(p.fp.nerln, 3);
    Prob q({{2, -kInf, 1}, {1, -2, kInf}}, {{1, 3, 0, {{1, 1.0}, {2, -1.0}}}});
    EXPECT_EQ(q.tighten(1, changed), 0);
    EXPECT_EQ(q.kvar, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(q.bl, (std::vector<double>{1, -2}));
    EXPECT_EQ(q.x, (std::vector<double>{1, -2}));
    EXPECT_EQ(q.removed[0], 1);
}

TEST_F(Tightening, ForcingRowWithATinyCoefficientStays) {
    // x + 1e-12 y <= 1 + 1e-9, x >= 1, y >= 0: forced within the tolerance,
    // but y may still reach 1000; it is left free, so the row must stay,
    // and x stays too: fixed under a row still held, its multiplier could
    // not be given back with the right sign.
    Prob p({{1, 1, kInf}, {1, 0, kInf}}, {{2, 0, 1 + 1e-9, {{1, 1.0}, {2, 1e-12}}}});
    set_output_level(2);
    int32_t changed = -1, ierr = 0;
    const std::string out = stdout_of([&] { ierr = p.tighten(1, changed); });
    EXPECT_NE(out.find("rwtbd1: DONOT FIX x(     2 aij =  1.000E-12 max(a) =  1.000E+00 eps =  1.000E-10\n"), std::string::npos) << out;
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(p.removed[0], 0);
    EXPECT_EQ(p.kvar[0], 1);
    EXPECT_EQ(p.kvar[1], 1);
    EXPECT_EQ(p.fp.nrln, 1);
}

// A coefficient small only by its column's unit does not free the column:
// with the row's limit at its extreme exactly, every column must sit at its
// bound whatever its coefficient. -7250 y - 4.363e-7 x = 0 over x, y >= 0
// (x in a unit 1e-6), alone and with x's range [0, 5e6]; and
// x + 1e-12 y <= 0 over x, y >= 0.
TEST_F(Tightening, ForcingRowFixesColumnsSmallOnlyByTheirUnit) {
    const struct {
        const char* name;
        Var x, y;
        Row row;
    } cases[] = {
        {"equality, open range", {1, 0, kInf}, {1, 0, kInf}, {0, 0, 0, {{1, -4.363e-7}, {2, -7250}}}},
        {"equality, range 5e6", {3, 0, 5e6}, {1, 0, kInf}, {0, 0, 0, {{1, -4.363e-7}, {2, -7250}}}},
        {"upper limit", {1, 0, kInf}, {1, 0, kInf}, {2, 0, 0, {{1, 1.0}, {2, 1e-12}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prob p({c.x, c.y}, {c.row});
        int32_t changed = -1;
        EXPECT_EQ(p.tighten(1, changed), 0);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(p.kvar, (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(p.x, (std::vector<double>{0, 0}));
        EXPECT_EQ(p.removed[0], 1);
    }
}

TEST_F(Tightening, ForcingIsJudgedInTheRowsOwnSize) {
    // 0 <= a x1 - a x2, x in [0, 1e-4], a = 2.3e-6: the activity reaches
    // 2.3e-10, far beyond the limit in the row's own terms; nothing is
    // forced. The same row <= 0 with x2 at 0 is: its L is exactly 0.
    const double a = 2.3285190558134523e-06;
    Prob p({{3, 0, 1e-4}, {3, 0, 1e-4}}, {{1, 0, 0, {{1, a}, {2, -a}}}});
    int32_t changed = -1;
    EXPECT_EQ(p.tighten(1, changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(p.kvar, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(p.removed[0], 0);
    Prob q({{3, 0, 1e-4}, {3, 0, 1e-4}}, {{2, 0, 0, {{1, a}, {2, a}}}});
    EXPECT_EQ(q.tighten(1, changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(q.kvar, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(q.x, (std::vector<double>{0, 0}));
    EXPECT_EQ(q.removed[0], 1);
}

TEST_F(Tightening, InfeasibleForcingRow) {
    // x + y <= -1 with x, y >= 0
    Prob p({{1, 0, kInf}, {1, 0, kInf}}, {{2, 0, -1, {{1, 1.0}, {2, 1.0}}}});
    set_output_level(2);
    int32_t changed = 0, ierr = 0;
    const std::string out = stdout_of([&] { ierr = p.tighten(1, changed); });
    EXPECT_EQ(ierr, 10);
    EXPECT_EQ(out,
              "** infeasibility detected in preprocess\n"
              "Constraint name(number) : ROW1    (     1)\n"
              "Cannot be smaller than  : 0.000E+00\n");
    EXPECT_EQ(p.removed[0], 0);
}

TEST_F(Tightening, ConstantRows) {
    Prob p({}, {{-1, 0, 0, {}}, {2, 0, 3, {}}, {0, 2, 2, {}}, {3, 1, 2, {}}});
    set_output_level(2);
    int32_t status = 0;
    ReportUnit rep("rmvef");
    EXPECT_EQ(stdout_of([&] { rmvef(p.fp, 1e-6, 1, 5.0, status); }),
              "rmvef: Warning objective function found to be constant\n");
    EXPECT_EQ(p.removed[0], 0);
    EXPECT_EQ(status, 0);
    // Satisfied within the tolerance: removed silently.
    EXPECT_EQ(stdout_of([&] { rmvef(p.fp, 1e-6, 3, 2.0000001, status); }), "");
    EXPECT_EQ(p.removed[2], 1);
    EXPECT_EQ(status, 0);
    const std::string out = stdout_of([&] { rmvef(p.fp, 1e-6, 2, 5.0, status); });
    EXPECT_EQ(out,
              "** infeasibility detected in preprocess\n"
              "Constraint name(number) : ROW2    (     2)\n"
              "Forced to be            : 5.000E+00\n"
              "        [                ROW2     =<  3.000D+00]\n");
    EXPECT_EQ(status, 15);
    EXPECT_EQ(p.removed[1], 1);
    status = 0;
    const std::string two = stdout_of([&] { rmvef(p.fp, 1e-6, 4, 0.0, status); });
    EXPECT_NE(two.find("        [ 1.000D+00 =<   ROW4     =<  2.000D+00]\n"), std::string::npos) << two;
    EXPECT_EQ(status, 15);
    const std::string report = rep.text();
    EXPECT_NE(report.find("rmvef: Warning objective"), std::string::npos);
    EXPECT_NE(report.find("Forced to be            : 5.000E+00"), std::string::npos);
}

TEST_F(Tightening, BoundTest) {
    struct Case {
        int32_t kind;
        double x;
        int32_t violation;
    };
    coretol::epsil0 = 1e-6;
    const Case cases[] = {{1, -0.5e-6, 0}, {1, -2e-6, 1}, {2, 1.000002, 1}, {3, 0.5, 0},
                          {3, 1.1, 1},     {4, -1e30, 0}};
    for (const Case& c : cases) {
        int32_t v = -1, ierr = 0;
        inbd(c.kind, 0.0, 1.0, c.x, v, ierr);
        EXPECT_EQ(v, c.violation) << c.kind << " " << c.x;
        EXPECT_EQ(ierr, 0);
    }
    set_output_level(1);
    int32_t v = 0, ierr = 0;
    ReportUnit rep("inbd");
    EXPECT_EQ(stdout_of([&] { inbd(0, 0.0, 1.0, 0.5, v, ierr); }), "inbd: Invalid flag. kbnd =     0\n");
    EXPECT_EQ(ierr, 10);
    EXPECT_EQ(rep.text(), "");  // the second unit only at level 2
}

TEST_F(Tightening, MarkingAndDisplays) {
    const std::vector<int32_t> item{1, 0, 2, 3}, kind{4, 1, 4};
    std::vector<int32_t> flag{0, 0, 0, 0};
    mark_free_singleton_functions(4, item.data(), kind.data(), flag.data());
    EXPECT_EQ(flag, (std::vector<int32_t>{1, 0, 0, 1}));

    Prob p({{1, 1, 0}, {4, 0, 0}, {0, 2, 2}}, {{-1, 0, 0, {}}, {3, -1, 1, {}}});
    p.fixed[2] = 1;
    p.x[2] = 2;
    p.removed[1] = 0;
    set_output_level(3);
    ReportUnit rep("disvr");
    disvr(p.fp);
    disfu(p.fp);
    p.kvar[1] = 7;
    disvr(p.fp);
    EXPECT_EQ(rep.text(),
              "Number of variables         3\n"
              " 1.000E+00 <= X1      \n"
              "-Inf <= X2       <= +Inf\n"
              "X3      **REMOVED** FIXED to be  2.000E+00\n"
              "Number of functions         2\n"
              "ROW1       :OBJECTIVE\n"
              "-1.000E+00 <= ROW2     <=  1.000E+00\n"
              "Number of variables         3\n"
              " 1.000E+00 <= X1      \n"
              "disvr:kvar(     2) invalid.\n"
              "X3      **REMOVED** FIXED to be  2.000E+00\n");
    EXPECT_EXIT(disvr1(p.fp, 2), testing::ExitedWithCode(1), "");
    double a = 1, b = 2;
    swap_double(a, b);
    EXPECT_EQ(a, 2);
}

}  // namespace
