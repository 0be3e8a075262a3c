#include "prep/scaling_kernels.h"

#include <cmath>
#include <limits>

#include "kernel_test_util.h"

namespace {

using kernel_test::KernelTest;
using kernel_test::ReportUnit;
using kernel_test::stdout_of;

// Column-wise linear part, the value array in column order (map = identity):
//   column 0 (constants): row 1: 7
//   column 1: row 1: 4, row 2: 1                 -> s = 2
//   column 2: objective only: 5                  -> not scaled
//   column 3: objective 3, row 1: 9, row 2: 1e-16 -> the tiny entry is below
//             epsmch * 9, s = 9, the objective entry divided too
//   column 4: row 1: 1e-17                        -> all its entries tiny:
//             scaled like any other, s = 1e-17
struct ColumnFixture {
    int32_t n = 4, total = 8;
    std::vector<int32_t> cptr{1, 2, 4, 5, 8, 9};
    std::vector<int32_t> rows{1, 1, 2, 0, 0, 1, 2, 1};
    std::vector<int32_t> map{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<double> values{7, 4, 1, 5, 3, 9, 1e-16, 1e-17};
    std::vector<double> scvc{1, 1, 1, 1};
    std::vector<int32_t> skip{0, 0, 0, 0};
};

class Scaling : public KernelTest {};

TEST_F(Scaling, ColumnPassScalesEachColumnByItsSignificantExtremes) {
    ColumnFixture c;
    int32_t ierr = 0;
    clscl(c.n, c.total, c.skip.data(), c.cptr.data(), c.rows.data(), c.map.data(), c.values.data(), c.scvc.data(),
          ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(c.values[0], 7);  // column 0 is never scaled
    EXPECT_DOUBLE_EQ(c.values[1], 2.0);
    EXPECT_DOUBLE_EQ(c.values[2], 0.5);
    EXPECT_DOUBLE_EQ(c.scvc[0], 2.0);
    EXPECT_EQ(c.values[3], 5);  // objective-only column
    EXPECT_EQ(c.scvc[1], 1.0);
    EXPECT_DOUBLE_EQ(c.scvc[2], 9.0);
    EXPECT_DOUBLE_EQ(c.values[4], 3.0 / 9.0);
    EXPECT_DOUBLE_EQ(c.values[5], 1.0);
    EXPECT_DOUBLE_EQ(c.scvc[3], 1e-17);  // all below epsmch, still scaled
    EXPECT_DOUBLE_EQ(c.values[7], 1.0);
}

TEST_F(Scaling, SkippedColumnsAndTheMeasure) {
    ColumnFixture c;
    c.skip[0] = 1;
    int32_t ierr = 0;
    double ratio = -1;
    clromx(c.n, c.total, c.cptr.data(), c.rows.data(), c.map.data(), c.values.data(), ratio, ierr);
    EXPECT_DOUBLE_EQ(ratio, 4.0);  // column 1; the tiny entry of column 3 does not count
    clscl(c.n, c.total, c.skip.data(), c.cptr.data(), c.rows.data(), c.map.data(), c.values.data(), c.scvc.data(),
          ierr);
    EXPECT_EQ(c.values[1], 4);
    EXPECT_EQ(c.scvc[0], 1.0);
    clromx(c.n, c.total, c.cptr.data(), c.rows.data(), c.map.data(), c.values.data(), ratio, ierr);
    EXPECT_DOUBLE_EQ(ratio, 4.0);
    // No column with an entry outside the objective row: 0.
    std::vector<int32_t> cptr{1, 1, 2};
    std::vector<int32_t> rows{0};
    std::vector<int32_t> map{1};
    std::vector<double> v{3};
    int32_t n = 1, total = 1;
    clromx(n, total, cptr.data(), rows.data(), map.data(), v.data(), ratio, ierr);
    EXPECT_EQ(ratio, 0.0);
}

// A coefficient 1e-12 of its row's or column's largest is data, not noise:
// it takes part in the geometric mean (x - 1e12 z <= 0: both entries end at
// 1e-6 and 1e6, none near the loader's drop level), and a column's factor
// stays at its floor where one is given.
TEST_F(Scaling, SmallCoefficientsOfBigMRowsCountAndFloorsAndCeilingsHold) {
    std::vector<int32_t> rptr{1, 1, 3};
    std::vector<int32_t> cols{1, 2};
    std::vector<double> v{1, -1e12};
    std::vector<double> scvr{1, 1};
    int32_t m = 1, total = 2, ierr = 0;
    roscl(m, total, rptr.data(), cols.data(), v.data(), scvr.data(), ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_DOUBLE_EQ(scvr[1], 1e-6);
    EXPECT_DOUBLE_EQ(v[0], 1e-6);
    EXPECT_DOUBLE_EQ(v[1], -1e6);
    // Column 1 (entries 1e-10 and 4e-10) would take the factor 2e-10; its
    // floor 0.2 keeps it there. Column 2 (entry 8) is above its floor.
    std::vector<int32_t> cptr{1, 1, 3, 4};
    std::vector<int32_t> rows{1, 2, 1};
    std::vector<int32_t> map{1, 2, 3};
    std::vector<double> values{1e-10, 4e-10, 8};
    std::vector<double> scvc{1, 1}, least{0.2, 0.5};
    std::vector<int32_t> skip{0, 0};
    int32_t n = 2;
    total = 3;
    clscl(n, total, skip.data(), cptr.data(), rows.data(), map.data(), values.data(), scvc.data(), ierr,
          least.data());
    EXPECT_DOUBLE_EQ(scvc[0], 0.2);
    EXPECT_DOUBLE_EQ(values[0], 5e-10);
    EXPECT_DOUBLE_EQ(values[1], 2e-9);
    EXPECT_DOUBLE_EQ(scvc[1], 8.0);
    EXPECT_DOUBLE_EQ(values[2], 1.0);
    // Ceilings: column 1 (entry -1e12, the z of x - M z) would take the
    // factor 1e12; its ceiling 2^26 keeps it there and leaves the rest of M
    // in the entry. Column 2 (entry 4) is below its ceiling; 0 is none.
    std::vector<int32_t> cptr2{1, 1, 2, 3};
    std::vector<int32_t> rows2{1, 1};
    std::vector<int32_t> map2{1, 2};
    std::vector<double> values2{-1e12, 4};
    std::vector<double> scvc2{1, 1}, most{67108864.0, 8.0}, none{0.0, 0.0};
    total = 2;
    clscl(n, total, skip.data(), cptr2.data(), rows2.data(), map2.data(), values2.data(), scvc2.data(), ierr,
          nullptr, most.data());
    EXPECT_EQ(ierr, 0);
    EXPECT_DOUBLE_EQ(scvc2[0], 67108864.0);
    EXPECT_DOUBLE_EQ(values2[0], -1e12 / 67108864.0);
    EXPECT_DOUBLE_EQ(scvc2[1], 4.0);
    EXPECT_DOUBLE_EQ(values2[1], 1.0);
    values2 = {-1e12, 4}, scvc2 = {1, 1};
    clscl(n, total, skip.data(), cptr2.data(), rows2.data(), map2.data(), values2.data(), scvc2.data(), ierr,
          nullptr, none.data());
    EXPECT_DOUBLE_EQ(scvc2[0], 1e12);
    EXPECT_DOUBLE_EQ(values2[0], -1.0);
}

TEST_F(Scaling, RowPassLeavesTheObjectiveAndDividesTheConstant) {
    // row 0: 6; row 1: constant 100, 4, 1; row 2: 2, 8
    std::vector<int32_t> rptr{1, 2, 5, 7};
    std::vector<int32_t> cols{1, 0, 1, 2, 1, 2};
    std::vector<double> v{6, 100, 4, 1, 2, 8};
    std::vector<double> scvr{1, 1, 1};
    int32_t m = 2, total = 6, ierr = 0;
    roscl(m, total, rptr.data(), cols.data(), v.data(), scvr.data(), ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(scvr[0], 1.0);
    EXPECT_EQ(v[0], 6);
    EXPECT_DOUBLE_EQ(scvr[1], 0.5);
    EXPECT_DOUBLE_EQ(v[1], 50);
    EXPECT_DOUBLE_EQ(v[2], 2);
    EXPECT_DOUBLE_EQ(v[3], 0.5);
    EXPECT_DOUBLE_EQ(scvr[2], 0.25);
    EXPECT_DOUBLE_EQ(v[4], 0.5);
    EXPECT_DOUBLE_EQ(v[5], 2);
}

TEST_F(Scaling, ExtremesOfEmptyArraysWriteOnTheirUnits) {
    int32_t zero = 0, total = 0, ierr = 0;
    double big = 0, small = 0;
    set_output_level(2);
    {
        ReportUnit rep("amxmnp_empty");
        EXPECT_EQ(stdout_of([&] { amxmnp(zero, total, nullptr, nullptr, big, small, ierr); }),
                  "amxmnp: Array size equals zero\n");
        EXPECT_EQ(stdout_of([&] { amxmn(zero, nullptr, big, small, ierr); }), "");
        set_output_level(3);
        EXPECT_EQ(stdout_of([&] { amxmn(zero, nullptr, big, small, ierr); }), "amxmn: Array size equals zero\n");
        EXPECT_EQ(rep.text(), "amxmnp: Array size equals zero\n");
    }
    EXPECT_EQ(big, 1.0);
    EXPECT_EQ(small, 1.0);
    EXPECT_EQ(ierr, 0);
    set_output_level(1);
    EXPECT_EQ(stdout_of([&] { amxmnp(zero, total, nullptr, nullptr, big, small, ierr); }), "");
}

TEST_F(Scaling, NonFiniteValuesFailWithoutStopping) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf}) {
        std::vector<double> v{2, bad, 8};
        std::vector<int32_t> idx{1, 2, 3};
        int32_t count = 3, total = 3, ierr = 0;
        double big = 0, small = 0;
        ReportUnit rep("amxmnp_nan");
        EXPECT_EQ(stdout_of([&] { amxmnp(count, total, idx.data(), v.data(), big, small, ierr); }),
                  "amxmnp: non-finite value\n");
        EXPECT_EQ(rep.text(), "amxmnp: non-finite value\n");
        EXPECT_EQ(ierr, 10);
    }
    // The column pass hands the failure on.
    ColumnFixture c;
    c.values[2] = nan;
    int32_t ierr = 0;
    stdout_of([&] {
        clscl(c.n, c.total, c.skip.data(), c.cptr.data(), c.rows.data(), c.map.data(), c.values.data(),
              c.scvc.data(), ierr);
    });
    EXPECT_EQ(ierr, 10);
    // amxmn ignores a NaN silently.
    std::vector<double> v{nan, 4, 1};
    int32_t count = 3;
    double big = 0, small = 0;
    ierr = 0;
    amxmn(count, v.data(), big, small, ierr);
    EXPECT_EQ(big, 1.0);
    EXPECT_EQ(small, 1.0);
    EXPECT_EQ(ierr, 0);
}

TEST_F(Scaling, ExtremesLeaveOutOnlyRoundingNoise) {
    // 1e-15 lies below epsmch * 50 and is left out; 5e-11, 1e-12 of the
    // largest, is a coefficient like any other.
    std::vector<double> v{-50, 1e-15, 2, 5e-11};
    std::vector<int32_t> idx{4, 3, 2, 1};
    int32_t count = 4, total = 4, ierr = 0;
    double big = 0, small = 0;
    amxmnp(count, total, idx.data(), v.data(), big, small, ierr);
    EXPECT_EQ(big, 50);
    EXPECT_EQ(small, 5e-11);
    amxmn(count, v.data(), big, small, ierr);
    EXPECT_EQ(big, 50);
    EXPECT_EQ(small, 5e-11);
}

TEST_F(Scaling, MeanAbs) {
    const double v[] = {1, -3};
    EXPECT_EQ(mean_abs(0, v), 0.0);
    EXPECT_EQ(mean_abs(-1, v), 0.0);
    EXPECT_EQ(mean_abs(2, v), 2.0);
}

}  // namespace
