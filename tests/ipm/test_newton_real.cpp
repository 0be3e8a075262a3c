// The Newton system of one line-search iteration on a preprocessed model:
// two variables (one boxed, one with a lower bound), one equality row, one
// inequality row and a quadratic objective run through preprocessing to a
// recording method dispatcher. It sets up a point, runs setitv, checks the
// direction against the block equations formed from the work-store arrays,
// then runs chkitv, a re-solve, cnfhes and gqsv0 on the same store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../prep/kernel_test_util.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_items.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/ipm_residual_entries.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/prep_driver.h"
#include "prep/work_views.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "work_store_fixture.h"

namespace {

const char* const kSrc = "test";

// The bounds fix the counts asserted in the test. x1 is limited on both sides (0 and 4) and x2
// only from below, which gives three variable bounds. Row e1 has equal limits of 2 and becomes the
// equality row, while g1 has just the lower limit -1 and yields one inequality row with one slack
// bound. Changing a limit here means changing those expectations.
const char* const kModel =
    "Row = e1 g1 ;\n"
    "RR = e1 ;\n"
    "RG = g1 ;\n"
    "Col = x1 x2 ;\n"
    "Cnt = x1 x2 ;\n"
    "XL = x1 x2 ;\n"
    "XU = x1 ;\n"
    "A = [e1 *] x1 1 x2 1\n"
    "    [g1 *] x1 1 x2 -1 ;\n"
    "rlo = [e1] 2 [g1] -1 ;\n"
    "rup = [e1] 2 ;\n"
    "lo = [x1] 0 [x2] -1 ;\n"
    "up = [x1] 4 ;\n"
    "cost = [x1] -1 [x2] 1 ;\n"
    "Q = [x1 x2] 0.5 ;\n"
    "Qd = [x1] 2 [x2] 3 ;\n"
    "sense = 1 ;\n";

// Results are gathered here inside the dispatcher callback and asserted after the run has
// returned. Return codes and error measures start at -1, a value that none of the expected results
// takes except mgxqhZero, so a step that was never reached can be told from one that returned 0.
struct Seen {
    int calls = 0, n = 0, m = 0, me = 0, mi = 0, nlo = 0, nup = 0, mlo = 0, mup = 0;
    int announce = -1, setitv = -1, chkitv = -1, resolve = -1, cnfhes = -1, gqsv0 = -1, gqsv0off = -1, gqsv0zero = -1;
    double worstBlock = -1.0, worstDual = -1.0, worstResolve = -1.0, worstDiag = -1.0;
    bool statsFactor = false, statsResolve = false;
    std::string chkitvReport, cnfhesReport;
    double pairS = -1.0, pairY = -1.0, yhfac = 0.0;
    int mgxqh = 0, mgx = 0, mgxqhZero = 0;
    bool cnfhesQuiet = false, offUnchanged = false, zeroUnchanged = false;
};
Seen g_seen;

DataPool* P() { return DataPool::instance(); }
int I(const char* n) { return *P()->get(n, kSrc, 0)->intValue(); }
int* IR(const char* n) { return P()->get(n, kSrc, 0)->intValue(); }
int* IA(const char* n) { return P()->get(n, kSrc, 0)->intArray(); }
double* D(const char* n) { return P()->get(n, kSrc, 0)->doubleValue(); }
double* DA(const char* n) { return P()->get(n, kSrc, 0)->doubleArray(); }

// The largest absolute difference over the length of a, so b must be at least as long. Empty
// vectors give 0, which is what a model without inequality rows would produce for the slack block.
double worst(const std::vector<double>& a, const std::vector<double>& b) {
    double w = 0.0;
    for (size_t i = 0; i < a.size(); ++i) w = std::max(w, std::fabs(a[i] - b[i]));
    return w;
}

// J v over rows 1..m from the linear lists (the rows of the model are linear).
std::vector<double> jv(const double* v) {
    const int m = I("m");
    // il holds 1-based start positions and is itself indexed from 1: row r owns entries il[r] up
    // to but not including il[r + 1]. Positions and column numbers are 1-based as well, hence the
    // -1 on each access, and an entry whose column is 0 is skipped.
    const int* il = IA("il");
    const int* jl = IA("jl");
    const double* al = DA("al");
    std::vector<double> out(static_cast<size_t>(m), 0.0);
    for (int r = 1; r <= m; ++r)
        for (int t = il[r]; t < il[r + 1]; ++t)
            if (jl[t - 1] != 0) out[static_cast<size_t>(r - 1)] += al[t - 1] * v[jl[t - 1] - 1];
    return out;
}
std::vector<double> jtv(const double* v) {
    const int m = I("m");
    const int* il = IA("il");
    const int* jl = IA("jl");
    const double* al = DA("al");
    // The same walk as in jv with the roles swapped: each entry adds its coefficient times the
    // row's multiplier to its column, so the result has n entries instead of m.
    std::vector<double> out(static_cast<size_t>(I("n")), 0.0);
    for (int r = 1; r <= m; ++r)
        for (int t = il[r]; t < il[r + 1]; ++t)
            if (jl[t - 1] != 0) out[static_cast<size_t>(jl[t - 1] - 1)] += al[t - 1] * v[r - 1];
    return out;
}

// The worst violation of the three block equations and of the bound-dual
// recovery for the current direction and the right-hand side weights.
void check_direction(double wdual, double wprim, double wcomp, double* block, double* dual) {
    const int n = I("n"), m = I("m"), me = I("me"), mi = I("mi");
    const int nlo = I("nlo"), nup = I("nup"), mlo = I("mlo"), mup = I("mup");
    const double* delx = DA("delx");
    const double* dels = DA("dels");
    const double* dely = DA("dely");
    const double* dgx = DA("dgx");
    const double* dgs = DA("dgs");
    std::vector<double> bx(static_cast<size_t>(n)), bs(static_cast<size_t>(mi)), by(static_cast<size_t>(m));
    // The right-hand sides are rebuilt from the residual arrays and the three weights,
    // independently of setitv. A weight of 0 removes its residual, so one routine serves both the
    // full direction and the centring-only re-solve.
    for (int j = 0; j < n; ++j) bx[static_cast<size_t>(j)] = -wdual * DA("rlx")[j];
    for (int i = 0; i < mi; ++i) bs[static_cast<size_t>(i)] = -wdual * DA("rls")[i];
    for (int k = 0; k < m; ++k) by[static_cast<size_t>(k)] = wprim * DA("re")[k];
    const double* rcx = DA("rcx");
    const double* rcs = DA("rcs");
    // Eliminating the bound duals moves r/d into the variable rows, with a minus for lower and a
    // plus for upper bounds. rcx stores the lower-bound residuals first, so the upper ones start
    // at nlo; rcs is split at mlo in the same way. A boxed variable such as x1 receives both
    // terms.
    for (int i = 0; i < nlo; ++i) bx[static_cast<size_t>(IA("ixl")[i] - 1)] -= wcomp * rcx[i] / DA("dgxl")[i];
    for (int i = 0; i < nup; ++i) bx[static_cast<size_t>(IA("ixu")[i] - 1)] += wcomp * rcx[nlo + i] / DA("dgxu")[i];
    for (int i = 0; i < mlo; ++i) bs[static_cast<size_t>(IA("isl")[i] - 1)] -= wcomp * rcs[i] / DA("dgsl")[i];
    for (int i = 0; i < mup; ++i) bs[static_cast<size_t>(IA("isu")[i] - 1)] += wcomp * rcs[mlo + i] / DA("dgsu")[i];
    // Row 1: (H + dgx) dx - J'dy.
    std::vector<double> hdx(static_cast<size_t>(n));
    int32_t ier = 0;
    // The Hessian is not formed here; its product with delx is evaluated at the current x and y,
    // so neither may have changed since the direction was computed.
    calgdx(IR("mgx"), DA("x"), IR("mgy"), DA("y"), delx, hdx.data(), IR("maxint"),
           IR("maxdou"), IA("iw"), DA("dw"), &ier);
    const std::vector<double> jty = jtv(dely), jdx = jv(delx);
    std::vector<double> lhs(static_cast<size_t>(n)), lhsS(static_cast<size_t>(mi)), lhsY(static_cast<size_t>(m));
    for (int j = 0; j < n; ++j)
        lhs[static_cast<size_t>(j)] = hdx[static_cast<size_t>(j)] + dgx[j] * delx[j] - jty[static_cast<size_t>(j)];
    for (int i = 0; i < mi; ++i) lhsS[static_cast<size_t>(i)] = dgs[i] * dels[i] + dely[me + i];
    // The equality rows come first and have no slack. From row me on, row k belongs to slack k -
    // me, whose step is added to -J dx.
    for (int k = 0; k < m; ++k) lhsY[static_cast<size_t>(k)] = -jdx[static_cast<size_t>(k)] + (k >= me ? dels[k - me] : 0.0);
    *block = std::max({worst(lhs, bx), worst(lhsS, bs), worst(lhsY, by), ier == 0 ? 0.0 : 1.0});
    // The bound duals from the complementarity equations.
    double w = 0.0;
    // Solves gap * dz + z * step = -r for dz and compares it with the stored step. Here step is
    // the change of the gap, so the upper-bound calls pass the negated primal step: when x grows,
    // the distance to its upper bound shrinks.
    auto rec = [&](double gap, double z, double r, double step, double dz) {
        w = std::max(w, std::fabs(dz - (-z * step - r) / gap));
    };
    for (int i = 0; i < nlo; ++i) rec(DA("dgxl")[i], DA("zl")[i], rcx[i], delx[IA("ixl")[i] - 1], DA("delzl")[i]);
    for (int i = 0; i < nup; ++i) rec(DA("dgxu")[i], DA("zu")[i], rcx[nlo + i], -delx[IA("ixu")[i] - 1], DA("delzu")[i]);
    for (int i = 0; i < mlo; ++i) rec(DA("dgsl")[i], DA("wl")[i], rcs[i], dels[IA("isl")[i] - 1], DA("delwl")[i]);
    for (int i = 0; i < mup; ++i) rec(DA("dgsu")[i], DA("wu")[i], rcs[mlo + i], -dels[IA("isu")[i] - 1], DA("delwu")[i]);
    *dual = w;
}

// Called by the driver in place of the real method. The order is fixed: register the items, build
// a starting point, compute the residuals, solve, then run the checks that depend on that
// direction. The error code stays at 10 throughout, since nothing below changes it.
void recording_mncal(MemBlock*, MemBlock*, int* err) {
    *err = 10;
    ++g_seen.calls;
    ipm_test::WorkStore local;  // items the dispatcher's store may lack
    for (const char* n : {"gamma", "exrho"})
        if (!P()->exists(n)) local.d(n, 0.5);
    if (!P()->exists("ipmflg")) local.i("ipmflg", 0);
    if (!P()->exists("issdp")) local.i("issdp", 0);
    // rec is a local object handed over by address, so ipm_remove_items at the end must run before
    // this function returns.
    IpmDriverScalars rec;
    ipm_register_items(&rec, IpmVariant{});
    rec.emu = 0.1;
    rec.mgx = 1;
    rec.mgy = 1;
    stixs_entry();
    int32_t status = 0;
    initx(IR("n"), IR("nl"), IR("nu"), IR("nlu"), IR("nf"), DA("xl"), DA("xu"), DA("x"), IR("maxint"), IR("maxdou"),
          IA("iw"), DA("dw"), &status);
    int32_t ier = 0;
    calfun_entry(IR("mgx"), DA("x"), DA("gi"), D("f"), IR("maxint"), IR("maxdou"), IA("iw"), DA("dw"), &ier);
    // gi lists the equality rows first, so adding me points at the first inequality row, from
    // which the slacks are set.
    inits(IR("m"), IR("ml"), IR("mu"), IR("mlu"), DA("gi") + I("me"), DA("gl"), DA("gu"), DA("s"));
    g_seen.n = I("n"), g_seen.m = I("m"), g_seen.me = I("me"), g_seen.mi = I("mi");
    g_seen.nlo = I("nlo"), g_seen.nup = I("nup"), g_seen.mlo = I("mlo"), g_seen.mup = I("mup");
    const int m = I("m"), nb = I("nlo") + I("nup") + I("mlo") + I("mup");
    // Distinct nonzero multipliers, 0.3 and 0.7 for the two rows, so that swapping rows or
    // dropping one would show up in the J'y terms.
    for (int k = 0; k < m; ++k) DA("y")[k] = 0.3 + 0.4 * k;
    double v = 0.5;
    for (const char* name : {"zl", "zu", "wl", "wu"}) {
        DataItem* d = P()->get(name, kSrc, 0);
        // v is raised before it is stored and carries on across the four arrays, giving 0.75, 1.0,
        // 1.25 and so on. The duals are therefore positive and all different, and a mixed-up index
        // changes the result.
        for (int i = 0; i < d->length(); ++i) d->doubleArray()[i] = (v += 0.25);
    }
    for (int k = 0; k < nb; ++k) DA("erh")[k] = 1.0, DA("scmu")[k] = 1.0;
    // The residuals depend on the point, the multipliers and the bound duals set above, and
    // check_direction reads the same arrays, so they have to be filled before setitv runs.
    setrc_entry();
    setrl_entry();
    ipm_eq_residual_entry();

    // The row kinds reach the sparse solver (a count that disagrees would
    // end the run), then the factorising solve.
    g_seen.announce = ipm::announce_nonlinear_rows();
    g_seen.setitv = ipm::setitv_entry();
    check_direction(1.0, 1.0, 1.0, &g_seen.worstBlock, &g_seen.worstDual);
    double diag = 0.0;  // dgx against the bound terms
    {
        // The terms are summed per variable because x1 has two bounds: its entry is zl/dgxl plus
        // zu/dgxu, while x2 has only the lower term.
        std::vector<double> want(static_cast<size_t>(I("n")), 0.0);
        for (int i = 0; i < I("nlo"); ++i) want[static_cast<size_t>(IA("ixl")[i] - 1)] += DA("zl")[i] / DA("dgxl")[i];
        for (int i = 0; i < I("nup"); ++i) want[static_cast<size_t>(IA("ixu")[i] - 1)] += DA("zu")[i] / DA("dgxu")[i];
        for (int j = 0; j < I("n"); ++j) diag = std::max(diag, std::fabs(DA("dgx")[j] - want[static_cast<size_t>(j)]));
    }
    g_seen.worstDiag = diag;
    // The second argument is the length of the label: 6 for setitv, 13 for setitv:solve1.
    g_seen.statsFactor = stat_find_time("setitv", 6) != 0 && stat_find_time("setitv:solve1", 13) != 0;

    // The check at trace level 3.
    {
        set_output_level(3);
        kernel_test::ReportUnit unit("chkitv_real");
        // This has to come before the re-solve below, which replaces the direction by one that no
        // longer cancels the dual and primal residuals.
        g_seen.chkitv = ipm::chkitv_entry();
        set_output_level(0);
        g_seen.chkitvReport = unit.text();
    }

    // A re-solve with the same factors: the centring part only.
    {
        ipm::SetitvSwitches sw;
        // With factor 0 the solve relies on the factors left by setitv_entry above. addvec keeps
        // its default, so the new direction replaces the old one, and it is checked with the
        // weights 0, 0, 1.
        sw.factor = 0;
        sw.wdual = 0.0;
        sw.wprim = 0.0;
        int32_t code = 0;
        ipm::setitv(sw, ipm::newton_items(), &code);
        g_seen.resolve = code;
        double dual = 0.0;
        check_direction(0.0, 0.0, 1.0, &g_seen.worstResolve, &dual);
        g_seen.worstResolve = std::max(g_seen.worstResolve, dual);
        g_seen.statsResolve = stat_find_time("setitv:dspsl(2)", 15) != 0;
    }

    // The Hessian check along the direction.
    {
        *D("alphx") = 1.0;
        set_output_level(3);
        kernel_test::ReportUnit unit("cnfhes_real");
        g_seen.cnfhes = ipm::cnfhes_entry();
        set_output_level(0);
        g_seen.cnfhesReport = unit.text();
    }

    // The quasi-Newton pair: off in the exact mode, stored with iquas 1.
    {
        const int n = I("n");
        const PrepScalars& p = prep_scalars;
        double* dw = DA("dw");
        // sh and yh are 1-based positions in dw, so ps and py point straight into the work array.
        // The marker values 100, 101 and 200, 201 make any write to the pair visible.
        double* ps = dw + (p.sh - 1);
        double* py = dw + (p.yh - 1);
        for (int j = 0; j < n; ++j) ps[j] = 100.0 + j, py[j] = 200.0 + j;
        const std::vector<double> s0(ps, ps + n), y0(py, py + n);
        // Below level 3 the Hessian check evaluates nothing.
        set_output_level(2);
        // The stamp of the last gradient evaluation; if it is the same after the call, no new
        // gradient was recorded.
        const int32_t mggx = eval_core.mggx;
        g_seen.cnfhesQuiet = ipm::cnfhes_entry() == 0 && std::vector<double>(ps, ps + n) == s0 &&
                             std::vector<double>(py, py + n) == y0 && eval_core.mggx == mggx;
        set_output_level(0);
        // Marker values again: with iquas still 0, gqsv0 must return 0 and leave these two and
        // both halves of the pair as they are.
        calc_sizes.mgxqh = 77;
        calc_sizes.yhfac = 3.0;
        *D("alphx") = 0.5;
        *D("alphy") = 0.25;
        g_seen.gqsv0off = ipm::gqsv0_entry();
        g_seen.offUnchanged = std::vector<double>(ps, ps + n) == s0 && std::vector<double>(py, py + n) == y0 &&
                              calc_sizes.mgxqh == 77 && calc_sizes.yhfac == 3.0;
        calcprm::iquas = 1;
        g_seen.gqsv0 = ipm::gqsv0_entry();
        std::vector<double> yw(static_cast<size_t>(m)), df(static_cast<size_t>(n));
        // The gradient difference uses the multipliers after the dual step, y + 0.25 dely, which
        // matches the alphy set above.
        for (int k = 0; k < m; ++k) yw[static_cast<size_t>(k)] = DA("y")[k] + 0.25 * DA("dely")[k];
        // A local copy of the stamp, so the gradient call cannot alter the mgx item that is
        // compared with mgxqh further down.
        int32_t stamp = I("mgx"), e = 0;
        grdobj_entry(&stamp, DA("x"), df.data(), IR("maxint"), IR("maxdou"), IA("iw"), dw, &e);
        const std::vector<double> jty = jtv(yw.data());
        double ws = 0.0, wy = 0.0;
        for (int j = 0; j < n; ++j) {
            ws = std::max(ws, std::fabs(ps[j] - DA("delx")[j]));
            // The second half of the pair is expected to be grad f - J'yw at x, with grad f from
            // the direct call above.
            wy = std::max(wy, std::fabs(py[j] - (df[static_cast<size_t>(j)] - jty[static_cast<size_t>(j)])));
        }
        g_seen.pairS = ws, g_seen.pairY = wy;
        g_seen.yhfac = calc_sizes.yhfac;
        g_seen.mgxqh = calc_sizes.mgxqh;
        g_seen.mgx = I("mgx");
        // A zero step stores no pair.
        const std::vector<double> s1(ps, ps + n), y1(py, py + n);
        *D("alphx") = 0.0;
        g_seen.gqsv0zero = ipm::gqsv0_entry();
        // A zero step is reported through mgxqh, expected to be -1, while the arrays keep the pair
        // stored before.
        g_seen.mgxqhZero = calc_sizes.mgxqh;
        g_seen.zeroUnchanged = std::vector<double>(ps, ps + n) == s1 && std::vector<double>(py, py + n) == y1;
        // iquas and mgxqh are globals that outlive this run, so they are put back for whatever
        // runs next in the process.
        calcprm::iquas = 0;
        calc_sizes.mgxqh = -1;
    }
    ipm_remove_items(&rec);
}

class NewtonReal : public DriverRun {};

TEST_F(NewtonReal, DirectionSolvesTheBlockEquationsAndTheChecksAgree) {
    g_seen = Seen();
    GenlpRun how;
    how.prm = "meth: line\nclean: off\nout: mode = deb\n";
    how.mncal = recording_mncal;
    const std::string out = run_genlp(kModel, how);
    set_output_level(0);

    // Fatal on purpose: without exactly one call, g_seen holds defaults or mixed results and the
    // checks below would mean nothing.
    ASSERT_EQ(g_seen.calls, 1) << out;
    // The model reached the method whole: two columns, one row of each kind,
    // three variable bounds and one slack bound.
    EXPECT_EQ(g_seen.n, 2);
    EXPECT_EQ(g_seen.m, 2);
    EXPECT_EQ(g_seen.me, 1);
    EXPECT_EQ(g_seen.mi, 1);
    EXPECT_EQ(g_seen.nlo + g_seen.nup, 3);
    EXPECT_EQ(g_seen.mlo + g_seen.mup, 1);

    EXPECT_EQ(g_seen.announce, 0);
    EXPECT_EQ(g_seen.setitv, 0);
    EXPECT_LE(g_seen.worstDiag, 1e-12);
    // The lower limit matters because the default of -1 would satisfy the upper one; together they
    // show that the check ran and passed.
    EXPECT_GE(g_seen.worstBlock, 0.0);
    EXPECT_LE(g_seen.worstBlock, 1e-10);
    EXPECT_LE(g_seen.worstDual, 1e-10);
    EXPECT_TRUE(g_seen.statsFactor);

    // chkitv: the four norms, each at most 1e-10.
    EXPECT_EQ(g_seen.chkitv, 0);
    const std::string& rep = g_seen.chkitvReport;
    for (const char* label : {"chkitv: |rlx+d(rlx)|: ", "|rls+d(rls)|: ", "chkitv: |re +(Ae)dx|: ", "|re +(Ai)dx|: "}) {
        const size_t at = rep.find(label);
        ASSERT_NE(at, std::string::npos) << label << "\n" << rep;
        std::string num = rep.substr(at + std::strlen(label), 20);
        EXPECT_NE(num.find('D'), std::string::npos) << num;  // 1p,d20.10
        // strtod does not know the D exponent and would stop there, reading 1.5D-12 as 1.5, so the
        // letter is changed to E first.
        for (char& c : num)
            if (c == 'D') c = 'E';
        EXPECT_LE(std::fabs(std::strtod(num.c_str(), nullptr)), 1e-10) << label << num;
    }

    EXPECT_EQ(g_seen.resolve, 0);
    EXPECT_LE(g_seen.worstResolve, 1e-10);
    EXPECT_TRUE(g_seen.statsResolve);

    // cnfhes: five lines, exact on a quadratic model.
    EXPECT_EQ(g_seen.cnfhes, 0);
    std::istringstream lines(g_seen.cnfhesReport);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("cnfhes:(", 0) != 0) continue;
        ++count;
        const size_t at = line.find(" |DH| = ");
        ASSERT_NE(at, std::string::npos) << line;
        // The offset 8 is the length of the searched text " |DH| = ", which puts the pointer at
        // the number.
        EXPECT_LE(std::strtod(line.c_str() + at + 8, nullptr), 1e-8) << line;
    }
    EXPECT_EQ(count, 5) << g_seen.cnfhesReport;
    EXPECT_NE(g_seen.cnfhesReport.find("cnfhes:( 1)      0.500 |DH| = "), std::string::npos) << g_seen.cnfhesReport;

    EXPECT_TRUE(g_seen.cnfhesQuiet);
    EXPECT_EQ(g_seen.gqsv0off, 0);
    EXPECT_TRUE(g_seen.offUnchanged);
    EXPECT_EQ(g_seen.gqsv0, 0);
    // Exact equality is possible because delx is stored unscaled. The step length appears in yhfac
    // instead: with alphx 0.5 the expected factor is 1 / 0.5 = 2.
    EXPECT_EQ(g_seen.pairS, 0.0);
    EXPECT_LE(g_seen.pairY, 1e-12);
    EXPECT_EQ(g_seen.yhfac, 2.0);
    EXPECT_EQ(g_seen.mgxqh, g_seen.mgx);
    EXPECT_EQ(g_seen.gqsv0zero, 0);
    EXPECT_EQ(g_seen.mgxqhZero, -1);
    EXPECT_TRUE(g_seen.zeroUnchanged);
}

}  // namespace
