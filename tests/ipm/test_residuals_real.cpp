// The residual operations on real arrays: netlib problems through the
// generic model, the front-end and the dispatcher, with a recording method
// dispatcher that sets up a starting point in the work store, runs the
// work-store forms and the kernel forms, and keeps what the comparison
// with the converted file needs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_items.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_residual_entries.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "prep/prep_driver.h"
#include "prep/problem_entries.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "tools/mps_read.h"
#include "work_store_fixture.h"

namespace {

const char* const kSrc = "test";

// Fetches the name of a column (job 1) or row (job 2) and returns the part between the brackets,
// or the whole field if it has no opening bracket. The length is clipped to 32, the size of the
// buffer, and the string is built from that length instead of relying on a terminator.
std::string name_of(int job, int number) {
    char field[32];
    int32_t length = 0;
    lngnum_(&job, &number, field, &length);
    const std::string name(field, static_cast<size_t>(std::min(length, 32)));
    const size_t open = name.find('['), close = name.rfind(']');
    return open == std::string::npos ? name : name.substr(open + 1, close - open - 1);
}

// What one dispatcher call leaves for the test to check. The value -1 in stixs means that the
// adapter never ran.
struct Seen {
    int calls = 0, n = 0, m = 0, me = 0, mi = 0, stixs = -1;
    int mismatches = 0;  // work-store form against kernel form
    std::vector<double> x, s, y, re, rlx, scvc, scvr, sft, zl, zu;
    std::vector<int> ixl, ixu;
    std::vector<std::string> rowName, colName;  // internal row 1..m / column 1..n
};
// The dispatcher callback has no argument for a result object, so it reports through this global.
// solve_recorded clears it before each run.
Seen g_seen;

// Gives an empty vector for a null pointer or a count of zero or less.
template <class T>
std::vector<T> copy_of(const T* p, int n) {
    return p ? std::vector<T>(p, p + std::max(n, 0)) : std::vector<T>();
}

// Compares exactly, without a tolerance, and the negated equality also counts a NaN on either
// side. The length comes from a, so b must hold at least as many entries.
void count_mismatch(const std::vector<double>& a, const double* b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) ++g_seen.mismatches;
}

// Stands in for the method dispatcher: completes the store, sets a starting point, runs each
// residual operation through the store and again through its kernel, and copies the arrays the
// test needs. The copies are essential, as the test reads them after the run has returned.
void recording_mncal(MemBlock*, MemBlock*, int* err) {
    *err = 10;
    ++g_seen.calls;
    DataPool* pool = DataPool::instance();
    // These accessors return pointers into the live pool items, so a write through them is seen by
    // the work-store forms.
    auto I = [&](const char* n) { return pool->get(n, kSrc, 0)->intValue(); };
    auto IA = [&](const char* n) { return pool->get(n, kSrc, 0)->intArray(); };
    auto D = [&](const char* n) { return pool->get(n, kSrc, 0)->doubleValue(); };
    auto DA = [&](const char* n) { return pool->get(n, kSrc, 0)->doubleArray(); };
    ipm_test::WorkStore local;  // items the dispatcher's store may lack
    // Registers only what is absent, to leave items already supplied by the dispatcher alone.
    for (const char* n : {"gamma", "exrho"})
        if (!pool->exists(n)) local.d(n, 0.5);
    if (!pool->exists("ipmflg")) local.i("ipmflg", 0);
    if (!pool->exists("issdp")) local.i("issdp", 0);
    IpmDriverScalars rec;
    ipm_register_items(&rec, IpmVariant{});
    rec.emu = 0.1;
    rec.mgx = 1;

    // Comes first because the residual operations below read the bound index lists that it builds.
    g_seen.stixs = stixs_entry();
    int32_t status = 0;
    // The order matters: initx sets x, calfun_entry evaluates the constraints at that x, and inits
    // derives the slacks from those values.
    initx(I("n"), I("nl"), I("nu"), I("nlu"), I("nf"), DA("xl"), DA("xu"), DA("x"), I("maxint"), I("maxdou"),
          IA("iw"), DA("dw"), &status);
    int32_t ier = 0;
    calfun_entry(I("mgx"), DA("x"), DA("gi"), D("f"), I("maxint"), I("maxdou"), IA("iw"), DA("dw"), &ier);
    // Skips the me equality rows, since only inequality rows have slacks.
    inits(I("m"), I("ml"), I("mu"), I("mlu"), DA("gi") + *I("me"), DA("gl"), DA("gu"), DA("s"));
    const int n = *I("n"), m = *I("m"), me = *I("me"), mi = *I("mi");
    const int nlo = *I("nlo"), nup = *I("nup"), mlo = *I("mlo"), mup = *I("mup");
    const int nb = nlo + nup + mlo + mup;
    // All multipliers are set to 1, which gives every term of the residuals a known nonzero
    // weight. The tolerance for the columns in the test relies on this.
    std::fill(DA("y"), DA("y") + m, 1.0);
    for (const char* v : {"zl", "zu", "wl", "wu"}) {
        DataItem* d = pool->get(v, kSrc, 0);
        std::fill(d->doubleArray(), d->doubleArray() + d->length(), 1.0);
    }
    std::fill(DA("erh"), DA("erh") + nb, 1.0);
    std::fill(DA("scmu"), DA("scmu") + nb, 1.0);

    // Work-store forms.
    setrc_entry();
    setrl_entry();
    ipm_eq_residual_entry();
    ipm_kkt_measures_entry();
    const std::vector<double> rcx = copy_of(DA("rcx"), nlo + nup), rcs = copy_of(DA("rcs"), mlo + mup);
    const std::vector<double> rlx = copy_of(DA("rlx"), n), rls = copy_of(DA("rls"), mi), re = copy_of(DA("re"), m);
    // The order must match the slots of ks below: 0-1 from setrc, 5 and then 2-3 from setrl, 4
    // from the equality residual, 6-9 from the measures.
    const std::vector<double> scalars{*D("rcxnm"), *D("rcsnm"), *D("rlxnm"), *D("rlsnm"), *D("renm"),
                                      *D("dobj"),  *D("gnom"),  *D("vg"),    *D("vl"),    *D("ve")};

    // Kernel forms into fresh outputs.
    std::vector<double> k_rcx(rcx.size()), k_rcs(rcs.size()), k_rlx(n), k_rls(mi), k_re(m), k_df(n), k_aty(n);
    // Separate gap arrays, filled by the setrc kernel and passed on to the measures kernel, so the
    // second chain does not lean on gaps computed by the first.
    std::vector<double> dgxl(nlo), dgxu(nup), dgsl(mlo), dgsu(mup);
    double ks[10] = {};
    setrc(I("highr"), I("n"), I("m"), I("nlo"), I("nup"), I("mlo"), I("mup"), I("mi"), DA("erh"), DA("scmu"),
          nullptr, IA("ixl"), IA("ixu"), IA("isl"), IA("isu"), DA("xl"), DA("xu"), DA("gl"), DA("gu"), DA("x"),
          DA("zl"), DA("zu"), DA("s"), DA("wl"), DA("wu"), D("emu"), dgxl.data(), dgxu.data(), dgsl.data(),
          dgsu.data(), k_rcx.data(), &ks[0], k_rcs.data(), &ks[1]);
    // Receives an output of setrl and later one of the measures; neither is compared.
    double pmod = 0.0;
    setrl(DA("x"), I("highr"), I("n"), I("nl"), I("nlo"), I("nup"), I("m"), I("ml"), I("mlo"), I("mup"), I("me"),
          I("mi"), IA("ixl"), IA("ixu"), IA("isl"), IA("isu"), DA("zl"), DA("zu"), DA("wl"), DA("wu"), nullptr,
          nullptr, I("mgx"), DA("y"), DA("s"), D("f"), DA("xl"), DA("xu"), DA("ge"), DA("gl"), DA("gu"),
          I("maxint"), I("maxdou"), IA("iw"), DA("dw"), k_df.data(), k_aty.data(), &ks[5], &pmod, k_rlx.data(),
          &ks[2], k_rls.data(), &ks[3]);
    ipm_eq_residual(I("m"), I("me"), I("mi"), DA("gi"), DA("ge"), DA("s"), k_re.data(), &ks[4]);
    // Default items, as these linear problems have no semidefinite blocks.
    const IpmSdpItems none;
    ipm_kkt_measures(I("ipmflg"), I("n"), I("nlo"), I("nup"), I("m"), I("mlo"), I("mup"), I("mi"), DA("zl"),
                     DA("zu"), DA("wl"), DA("wu"), dgxl.data(), dgxu.data(), dgsl.data(), dgsu.data(), k_df.data(),
                     &ks[2], &ks[3], &ks[4], D("renm0"), DA("erh"), none, &ks[6], &ks[7], &ks[8], &ks[9], &pmod);
    count_mismatch(rcx, k_rcx.data());
    count_mismatch(rcs, k_rcs.data());
    count_mismatch(rlx, k_rlx.data());
    count_mismatch(rls, k_rls.data());
    count_mismatch(re, k_re.data());
    count_mismatch(scalars, ks);
    count_mismatch(copy_of(DA("dgxl"), nlo), dgxl.data());
    count_mismatch(copy_of(DA("dgsu"), mup), dgsu.data());

    g_seen.n = n, g_seen.m = m, g_seen.me = me, g_seen.mi = mi;
    g_seen.x = copy_of(DA("x"), n);
    g_seen.s = copy_of(DA("s"), mi);
    g_seen.y = copy_of(DA("y"), m);
    g_seen.re = re;
    g_seen.rlx = rlx;
    g_seen.zl = copy_of(DA("zl"), nlo);
    g_seen.zu = copy_of(DA("zu"), nup);
    g_seen.ixl = copy_of(IA("ixl"), nlo);
    g_seen.ixu = copy_of(IA("ixu"), nup);
    g_seen.scvc = copy_of(DA("scvc"), n);
    // One longer than the row count: element 0 is the scale of the objective and elements 1..m are
    // those of the rows.
    g_seen.scvr = copy_of(DA("scvr"), m + 1);
    // The column shifts of the preparation block.
    const int32_t sfc = prep_scalars.sfc;
    // sfc is a one-based position in dw, hence the - 1; below 1 there are no shifts and zeros take
    // their place.
    g_seen.sft = sfc >= 1 ? copy_of(DA("dw") + (sfc - 1), n) : std::vector<double>(static_cast<size_t>(n), 0.0);
    const int32_t* iprr = IA("iprr");
    const int32_t* iprc = IA("iprc");
    // An empty entry at index 0 lets rows be looked up by their one-based number, as in iprr.
    // Column names have no such entry and are read at c - 1.
    g_seen.rowName.assign(1, "");
    for (int r = 1; r <= m; ++r) g_seen.rowName.push_back(name_of(2, iprr[r]));
    for (int j = 1; j <= n; ++j) g_seen.colName.push_back(name_of(1, iprc[j - 1]));
    // rec is a local variable, so its items leave the pool before it goes out of scope.
    ipm_remove_items(&rec);
}

class ResidualsReal : public DriverRun, public testing::WithParamInterface<const char*> {};

void solve_recorded(const mpsread::Problem& p, const std::string& source) {
    GenlpRun how;
    how.source = source;
    how.prm = "meth: simplex\nclean: off\n";
    how.mncal = recording_mncal;
    g_seen = Seen();
    run_genlp(p, how);
}

// Checks two things: that both forms gave identical numbers, and that the row and column residuals
// agree with values rebuilt from the coefficients in the problem file. The second part maps
// internal rows and columns back to the file by name, because their order may differ.
TEST_P(ResidualsReal, WorkStoreFormsEqualKernelFormsAndTheFile) {
    mpsread::Problem p;
    std::string error;
    const std::string mps = std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + GetParam() + ".mps.gz";
    ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
    solve_recorded(p, mps);
    // A second call would have overwritten the arrays and added to the mismatch count.
    ASSERT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.stixs, 0);
    EXPECT_EQ(g_seen.mismatches, 0);
    // Without rows the row comparison would pass without checking anything.
    ASSERT_GT(g_seen.m, 0);

    const std::vector<std::string> rows = mpsread::data_names(p.rowNames), cols = mpsread::data_names(p.colNames);
    std::map<std::string, int> rowOf, colOf;
    for (int i = 0; i < p.rows(); ++i) rowOf[rows[static_cast<size_t>(i)]] = i;
    for (int j = 0; j < p.cols(); ++j) colOf[cols[static_cast<size_t>(j)]] = j;
    std::vector<int> fileCol(static_cast<size_t>(g_seen.n)), fileRow(static_cast<size_t>(g_seen.m) + 1, -1);
    // Holds one-based internal numbers, so 0 means that the file's column is not in the internal
    // problem. internalRow works the same way.
    std::vector<int> internalCol(static_cast<size_t>(p.cols()), 0);
    for (int c = 1; c <= g_seen.n; ++c) {
        // The lookup is checked first because operator[] would insert a missing name with value 0
        // and silently map it to the file's first column.
        ASSERT_TRUE(colOf.count(g_seen.colName[static_cast<size_t>(c - 1)])) << g_seen.colName[c - 1];
        fileCol[static_cast<size_t>(c - 1)] = colOf[g_seen.colName[static_cast<size_t>(c - 1)]];
        internalCol[static_cast<size_t>(fileCol[static_cast<size_t>(c - 1)])] = c;
    }
    std::vector<int> internalRow(static_cast<size_t>(p.rows()), 0);
    for (int r = 1; r <= g_seen.m; ++r) {
        ASSERT_TRUE(rowOf.count(g_seen.rowName[static_cast<size_t>(r)])) << g_seen.rowName[r];
        fileRow[static_cast<size_t>(r)] = rowOf[g_seen.rowName[static_cast<size_t>(r)]];
        internalRow[static_cast<size_t>(fileRow[static_cast<size_t>(r)])] = r;
    }
    // The model point and the scaled products.
    std::vector<double> xm(static_cast<size_t>(p.cols()), 0.0);
    // Undoes scaling and shift: an internal value 6 with scale 2 and shift 1 is 6 / 2 + 1 = 4 in
    // the file's terms. Columns absent from the internal problem stay at 0.
    for (int c = 1; c <= g_seen.n; ++c)
        xm[static_cast<size_t>(fileCol[static_cast<size_t>(c - 1)])] =
            g_seen.x[static_cast<size_t>(c - 1)] / g_seen.scvc[static_cast<size_t>(c - 1)] + g_seen.sft[static_cast<size_t>(c - 1)];
    std::vector<double> ax(static_cast<size_t>(g_seen.m) + 1, 0.0), aty(static_cast<size_t>(g_seen.n), 0.0);
    // Sums of the absolute terms, used to scale the tolerances where large terms cancel.
    std::vector<double> axAbs(ax.size(), 0.0), atyAbs(aty.size(), 0.0);
    for (const mpsread::Triplet& t : p.A) {
        const int r = internalRow[static_cast<size_t>(t.row)], c = internalCol[static_cast<size_t>(t.col)];
        // A row that was not carried over has neither a residual nor a multiplier.
        if (r == 0) continue;
        // Only the row scale is applied here, because xm is already unscaled. The product with y
        // below also needs the division by the column scale.
        const double a = g_seen.scvr[static_cast<size_t>(r)] * t.value;
        ax[static_cast<size_t>(r)] += a * xm[static_cast<size_t>(t.col)];
        axAbs[static_cast<size_t>(r)] += std::fabs(a * xm[static_cast<size_t>(t.col)]);
        if (c == 0) continue;
        const double w = a / g_seen.scvc[static_cast<size_t>(c - 1)] * g_seen.y[static_cast<size_t>(r - 1)];
        aty[static_cast<size_t>(c - 1)] += w;
        atyAbs[static_cast<size_t>(c - 1)] += std::fabs(w);
    }
    for (int r = 1; r <= g_seen.m; ++r) {
        const int i = fileRow[static_cast<size_t>(r)];
        const double scale = g_seen.scvr[static_cast<size_t>(r)];
        double want = ax[static_cast<size_t>(r)], mag = axAbs[static_cast<size_t>(r)];
        // The first me rows are equalities with residual a'x - b, where either side of the row
        // gives b. The others use a'x - s, with slacks counted from the first inequality: for me =
        // 2, row 3 reads s[0].
        if (r <= g_seen.me) {
            const double b = p.rowLower[static_cast<size_t>(i)] * scale;
            want -= b;
            mag += std::fabs(b);
        } else {
            const double s = g_seen.s[static_cast<size_t>(r - g_seen.me - 1)];
            want -= s;
            mag += std::fabs(s);
        }
        // Relative to the size of the summed terms, but never tighter than 1e-12 absolute.
        EXPECT_NEAR(g_seen.re[static_cast<size_t>(r - 1)], want, 1e-12 * std::max(1.0, mag)) << "row " << r;
    }
    std::vector<double> want(static_cast<size_t>(g_seen.n));
    // The expected dual residual is the scaled cost less A'y, then less zl and plus zu on the
    // bounded columns.
    for (int c = 1; c <= g_seen.n; ++c)
        want[static_cast<size_t>(c - 1)] = g_seen.scvr[0] * p.cost[static_cast<size_t>(fileCol[static_cast<size_t>(c - 1)])] /
                                                g_seen.scvc[static_cast<size_t>(c - 1)] -
                                            aty[static_cast<size_t>(c - 1)];
    // ixl and ixu hold one-based variable numbers, and a variable with two bounds is adjusted by
    // both loops.
    for (size_t k = 0; k < g_seen.ixl.size(); ++k) want[static_cast<size_t>(g_seen.ixl[k] - 1)] -= g_seen.zl[k];
    for (size_t k = 0; k < g_seen.ixu.size(); ++k) want[static_cast<size_t>(g_seen.ixu[k] - 1)] += g_seen.zu[k];
    for (int c = 1; c <= g_seen.n; ++c) {
        // The 2.0 covers the terms zl and zu, which the dispatcher set to 1 each.
        const double mag = atyAbs[static_cast<size_t>(c - 1)] + std::fabs(want[static_cast<size_t>(c - 1)]) + 2.0;
        EXPECT_NEAR(g_seen.rlx[static_cast<size_t>(c - 1)], want[static_cast<size_t>(c - 1)], 1e-12 * mag) << "col " << c;
    }
}

// Each value is the base name of a .mps.gz file in the netlib directory of the test data, and a
// further problem needs its file there.
INSTANTIATE_TEST_SUITE_P(Netlib, ResidualsReal, testing::Values("afiro", "sc50a", "blend"));

}  // namespace
