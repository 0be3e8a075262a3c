// The bound-list adapter, chkdgp, and the work-store forms of the residual
// operations on small hand stores.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../prep/kernel_test_util.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_residual_entries.h"
#include "work_store_fixture.h"

namespace {

using ipm_test::WorkStore;
using kernel_test::ReportUnit;
using kernel_test::stdout_of;

// Raises the output level for one scope. The destructor sets 0, not the earlier level, so nested
// use would not restore the outer one.
struct Level {
    explicit Level(int l) { set_output_level(l); }
    ~Level() { set_output_level(0); }
};

// Fills the counts of the bound classes. Consistent totals are nlo = nl + nlu = 4, nup = nu + nlu
// = 3, mlo = ml + mlu = 2 and mup = mu + mlu = 1; nlo is a parameter so that a test can break the
// first sum.
void class_counts(WorkStore& w, int nlo) {
    w.i("nl", 2), w.i("nu", 1), w.i("nlu", 2), w.i("nlo", nlo), w.i("nup", 3), w.i("nf", 0);
    w.i("me", 0), w.i("ml", 1), w.i("mu", 0), w.i("mlu", 1), w.i("mlo", 2), w.i("mup", 1), w.i("mi", 2);
}

TEST(StixsAdapter, ListsFromTheStoreAndACountMismatch) {
    {
        WorkStore w;
        class_counts(w, 4);
        // The lists are prefilled with -1 to show which entries get written, and the references
        // see the stored vectors change in place.
        auto& ixl = w.ia("ixl", std::vector<int>(4, -1));
        auto& ixu = w.ia("ixu", std::vector<int>(3, -1));
        auto& isl = w.ia("isl", std::vector<int>(2, -1));
        auto& isu = w.ia("isu", std::vector<int>(1, -1));
        EXPECT_EQ(stixs_entry(), 0);
        // Variables are numbered by class: 1-2 have only a lower bound, 3 only an upper bound, 4-5
        // both. The doubly bounded ones therefore appear in both lists.
        EXPECT_EQ(ixl, (std::vector<int>{1, 2, 4, 5}));
        EXPECT_EQ(ixu, (std::vector<int>{3, 4, 5}));
        EXPECT_EQ(isl, (std::vector<int>{1, 2}));
        EXPECT_EQ(isu, (std::vector<int>{2}));
    }
    WorkStore w;
    // Claims five lower bounds where the classes give 2 + 2 = 4.
    class_counts(w, 5);
    w.ia("ixl", std::vector<int>(5, -1));
    auto& ixu = w.ia("ixu", std::vector<int>(3, -1));
    auto& isl = w.ia("isl", std::vector<int>(2, -1));
    int status = 0;
    const std::string out = stdout_of([&] { status = stixs_entry(); });
    EXPECT_EQ(status, 10);
    EXPECT_EQ(out, "stixs:Impossible. (nlo,ip-1)(         5,         4)\n");
    // The mismatch must stop the work before the later lists are touched; isu is not even
    // registered in this store.
    EXPECT_EQ(ixu, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(isl, (std::vector<int>{-1, -1}));
}

// Variables: 1 lower bound, 2 upper bound, 3 free; one equality row and one
// lower-bounded inequality row.
struct SmallStore : WorkStore {
    // References to the stored vectors, not copies, so a write through them changes what the
    // entries read.
    std::vector<double>& x;
    std::vector<double>& s;
    SmallStore(std::vector<double> xv, std::vector<double> sv)
        : x(da("x", std::move(xv))), s(da("s", std::move(sv))) {
        i("n", 3), i("m", 2), i("me", 1), i("mi", 1), i("nl", 1), i("ml", 1);
        i("nlo", 1), i("nup", 1), i("mlo", 1), i("mup", 0);
        ia("ixl", {1}), ia("ixu", {2}), ia("isl", {1}), ia("isu", {});
        // Bound values are packed by position in the index list, not by variable: xu(1) = 4
        // belongs to variable ixu(1) = 2.
        da("xl", {1.0}), da("xu", {4.0}), da("gl", {-2.0}), da("gu", {});
    }
};

TEST(Chkdgp, ZeroAndNaNGapsFailAndAreListedOnBothUnits) {
    {
        // All gaps are positive: 1.5 - 1 = 0.5, 4 - 3 = 1 and -1 - (-2) = 1.
        SmallStore w({1.5, 3.0, 9.0}, {-1.0});
        EXPECT_EQ(chkdgp_entry(), 0);
    }
    // Variable 1 sits exactly on its bound, and variable 2 is NaN, for which a plain "gap <= 0"
    // test would be false. The row gap stays positive, so no row may be listed.
    SmallStore w({1.0, std::numeric_limits<double>::quiet_NaN(), 9.0}, {-1.0});
    EXPECT_EQ(chkdgp_entry(), 10);  // silent below level 2
    Level level(2);
    ReportUnit rep("chkdgp");
    int code = 0;
    const std::string out = stdout_of([&] { code = chkdgp_entry(); });
    EXPECT_EQ(code, 10);
    const std::string want =
        "chkdgp: Infeasible XL. (  i,ixl(i),x(ixl(i)),xl(i)  )\n"
        "       1         1       .1000000000E+01       .1000000000E+01\n"
        "chkdgp: Infeasible XU. (  i,ixu(i),x(ixu(i)),xu(i)  )\n"
        "       1         2                   NAN       .4000000000E+01\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(rep.text(), want);
}

// The measures' items on top of a store.
void measure_items(WorkStore& w, int ipmflg) {
    // The three residual norms are inputs here, normally results of the earlier residual
    // operations, and start at zero.
    w.i("ipmflg", ipmflg), w.i("issdp", 0);
    w.d("rlxnm", 0.0), w.d("rlsnm", 0.0), w.d("renm", 0.0), w.d("renm0", 0.0);
    // The outputs start at -99, a value no expected result has, so an output left unwritten fails
    // its check.
    for (const char* name : {"gnom", "vg", "vl", "ve", "xsvio"}) w.d(name, -99.0);
}

TEST(KktMeasuresEntry, NoBoundsGiveUnitNormaliserAndZeroMeasures) {
    WorkStore w;
    w.i("n", 2), w.i("m", 0), w.i("mi", 0);
    for (const char* c : {"nlo", "nup", "mlo", "mup"}) w.i(c, 0);
    for (const char* a : {"zl", "zu", "wl", "wu", "dgxl", "dgxu", "dgsl", "dgsu", "erh"}) w.da(a, {});
    w.da("df", {1.0, -2.0});
    measure_items(w, 0);
    EXPECT_EQ(ipm_kkt_measures_entry(), 0);
    DataPool* p = DataPool::instance();
    // With no bounds there are no products to sum, and the normaliser stays at 1 instead of 0. The
    // nonzero df does not enter it.
    EXPECT_EQ(*p->get("gnom", "t", 1)->doubleValue(), 1.0);
    EXPECT_EQ(*p->get("xsvio", "t", 1)->doubleValue(), 0.0);
    EXPECT_EQ(*p->get("vg", "t", 1)->doubleValue(), 0.0);
    EXPECT_EQ(*p->get("vl", "t", 1)->doubleValue(), 0.0);
}

TEST(KktMeasuresEntry, ExteriorFormAndSemidefiniteGap) {
    {
        // One lower bound with gap -3, erh - z = 5: contributes 3, maximum 3.
        WorkStore w;
        w.i("n", 1), w.i("m", 0), w.i("mi", 0), w.i("nlo", 1), w.i("nup", 0), w.i("mlo", 0), w.i("mup", 0);
        w.da("zl", {1.0}), w.da("dgxl", {-3.0}), w.da("erh", {6.0}), w.da("df", {0.0});
        for (const char* a : {"zu", "wl", "wu", "dgxu", "dgsl", "dgsu"}) w.da(a, {});
        // The value 2 for ipmflg selects the exterior form, where a negative gap is measured
        // instead of multiplied out.
        measure_items(w, 2);
        ipm_kkt_measures_entry();
        EXPECT_DOUBLE_EQ(*DataPool::instance()->get("vg", "t", 1)->doubleValue(), 3.0 + 3.0);
        EXPECT_DOUBLE_EQ(*DataPool::instance()->get("xsvio", "t", 1)->doubleValue(), 3.0);
    }
    // Two bounds (products 2 and 3) and two blocks of orders 1 and 2.
    WorkStore w;
    w.i("n", 2), w.i("m", 1), w.i("mi", 0), w.i("nlo", 1), w.i("nup", 1), w.i("mlo", 0), w.i("mup", 0);
    w.da("zl", {2.0}), w.da("dgxl", {1.0}), w.da("zu", {1.0}), w.da("dgxu", {3.0});
    w.da("erh", {0.0, 0.0}), w.da("df", {0.0, 0.0});
    for (const char* a : {"wl", "wu", "dgsl", "dgsu"}) w.da(a, {});
    measure_items(w, 0);
    *DataPool::instance()->get("issdp", "t", 1)->intValue() = 1;
    // For orders 1 and 2, atdim = 1 + 2 = 3 and atsize = 1 + 4 = 5, since blocks are stored as
    // full squares one after another.
    w.i("nblk", 2), w.i("atdim", 3), w.i("atsize", 5);
    w.ia("adim", {1, 2});
    w.da("xx", {2.0, 1.0, 0.5, 0.5, 1.0});
    w.da("zz", {3.0, 2.0, 1.0, 1.0, 4.0});
    w.d("renm", 14.0);
    ipm_kkt_measures_entry();
    DataPool* p = DataPool::instance();
    // The bound products 2 and 3, then block 1 with 2 * 3 = 6, then block 2 entry by entry: 1*2 +
    // 0.5*1 + 0.5*1 + 1*4 = 7. The sum is 18, so vg = 18 / 5 = 3.6; the blocks add to the gap but
    // not to gnom.
    const double gap = 2.0 + 3.0 + 6.0 + (2.0 + 0.5 + 0.5 + 4.0);
    EXPECT_DOUBLE_EQ(*p->get("gnom", "t", 1)->doubleValue(), 2.0 + 3.0);
    EXPECT_DOUBLE_EQ(*p->get("vg", "t", 1)->doubleValue(), gap / 5.0);
    EXPECT_DOUBLE_EQ(*p->get("ve", "t", 1)->doubleValue(), 14.0 / 6.0);  // renm over max(1, m + atsize, renm0)

    // The offset is one-based: off = 2 starts the order-2 block at X[1]. The leading 9s would
    // spoil the sum if the offset were taken as zero-based or ignored.
    const double X[] = {9.0, 2.0, 1.0, 0.5, 0.5, 1.0}, Z[] = {9.0, 3.0, 2.0, 1.0, 1.0, 4.0};
    const int32_t d = 2;
    const double mu = 0.25;
    const int64_t off = 2;
    double gap2 = 0.0;
    calcBlockGap(X, Z, &d, &mu, &gap2, &off);
    // The trace 7 less order times mu, 2 * 0.25.
    EXPECT_DOUBLE_EQ(gap2, 7.0 - 0.5);
}

TEST(SetrcEntry, HigherOrderRelaxesABoundOnceAndReportsExterr) {
    // Variable 1 starts 2e-8 below its lower bound of 1, twice the emu set below.
    SmallStore w({1.0 - 2e-8, 3.0, 0.0}, {0.0});
    w.i("highr", 1);
    // One flag per bound, here nlo + nup + mlo = 3; a relaxed bound is marked with 1.
    auto& idgpt = w.ia("idgpt", {0, 0, 0});
    w.da("erh", {0.0, 0.0, 0.0}), w.da("scmu", {1.0, 1.0, 1.0});
    w.da("zl", {1.0}), w.da("zu", {2.0}), w.da("wl", {0.5}), w.da("wu", {});
    w.d("emu", 1e-8);
    auto& dgxl = w.da("dgxl", {0.0});
    w.da("dgxu", {0.0}), w.da("dgsl", {0.0}), w.da("dgsu", {});
    auto& rcx = w.da("rcx", {0.0, 0.0});
    w.da("rcs", {0.0});
    w.d("rcxnm", 0.0), w.d("rcsnm", 0.0);
    Level level(2);
    const std::string out = stdout_of([&] { EXPECT_EQ(setrc_entry(), 0); });
    const double xl = (*DataPool::instance()->get("xl", "t", 1)->doubleArray());
    EXPECT_DOUBLE_EQ(xl, 1.0 - 1e-8);
    EXPECT_EQ(idgpt[0], 1);
    // The gap is taken against the moved bound: (1 - 2e-8) - (1 - 1e-8) = -1e-8. The product
    // residual is then zl * gap - scmu * emu = -2e-8.
    EXPECT_NEAR(dgxl[0], -1e-8, 1e-15);
    EXPECT_NEAR(rcx[0], 1.0 * -1e-8 - 1e-8, 1e-15);
    EXPECT_EQ(out.rfind("setrc: exterr = ", 0), 0u) << out;
    // A second call keeps the relaxed bound.
    stdout_of([&] { setrc_entry(); });
    // The gap is still negative after the first call, so without the flag the bound could slide
    // down again on each call.
    EXPECT_DOUBLE_EQ(*DataPool::instance()->get("xl", "t", 1)->doubleArray(), 1.0 - 1e-8);
}

}  // namespace

#include "ipm/sdp_scale.h"

namespace {

TEST(SdpScale, FactorSquaredIsOneUntilStored) {
    // The factor outlives a single call, so the test resets it first and again at the end to leave
    // 1 for whatever runs next.
    sclxx_reset_factor();
    double v = -1.0;
    sclxx_factor_sq(&v);
    EXPECT_EQ(v, 1.0);
    sclxx_store_factor(-3.0);
    // Only the square is visible, so the sign of the stored -3 is lost.
    EXPECT_EQ(sdp_scale_squared(), 9.0);
    sclxx_reset_factor();
}

}  // namespace
