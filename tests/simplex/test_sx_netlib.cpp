// Netlib instances solved through the crash start and the primal loop: the
// optimum of the set's table, every row and bound met.
#include <gtest/gtest.h>

#include "sx_lp_harness.h"

namespace {

struct Instance {
    const char* name;
    double optimum;
};

class NetlibPrimal : public ::testing::TestWithParam<Instance> {};

TEST_P(NetlibPrimal, ReachesTheTabledOptimum) {
    const Instance& in = GetParam();
    mpsread::Problem p;
    std::string err;
    ASSERT_TRUE(mpsread::read_mps(sxlp::netlib_path(in.name), p, &err)) << err;
    sxlp::Harness h;
    h.load(sxlp::Lp::fromMps(p));
    EXPECT_EQ(h.solve(), 3);
    EXPECT_NEAR(h.objective(), in.optimum, 1e-6 * std::fabs(in.optimum));
    EXPECT_LE(h.maxViolation(), 1e-6);
    EXPECT_TRUE(h.a.countersAgree());
}

// wood1p has an equality row dependent on the others: the artificial repair
// after the crash must keep that row's artificial rather than pivot on
// rounding noise, or the basis turns singular and the loop never ends.
TEST(NetlibPrimalDependentRow, Wood1pReachesTheTabledOptimum) {
#ifndef NDEBUG
    GTEST_SKIP() << "70k nonzeros: run in optimised builds only";
#endif
    mpsread::Problem p;
    std::string err;
    ASSERT_TRUE(mpsread::read_mps(sxlp::netlib_path("wood1p"), p, &err)) << err;
    sxlp::Harness h;
    h.load(sxlp::Lp::fromMps(p));
    EXPECT_EQ(h.solve(), 3);
    EXPECT_NEAR(h.objective(), 1.442902412, 1e-6 * 1.442902412);
    EXPECT_LE(h.maxViolation(), 1e-6);
    EXPECT_TRUE(h.a.countersAgree());
}

INSTANTIATE_TEST_SUITE_P(
    Set, NetlibPrimal,
    ::testing::Values(Instance{"afiro", -4.647531429e+02}, Instance{"sc50a", -6.457507706e+01},
                      Instance{"sc50b", -7.000000000e+01}, Instance{"adlittle", 2.254949632e+05},
                      Instance{"blend", -3.081214985e+01}, Instance{"kb2", -1.749900130e+03},
                      Instance{"share2b", -4.157322407e+02},
                      Instance{"recipe", -2.666160000e+02},
                      Instance{"boeing2", -3.150187280e+02}),
    [](const ::testing::TestParamInfo<Instance>& i) { return std::string(i.param.name); });

}  // namespace
