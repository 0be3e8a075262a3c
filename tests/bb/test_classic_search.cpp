// The classic branch-and-bound search on small instances and hand-made
// fixtures: optimum, integral final solution, ends and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bb/mip_dat.h"
#include "simplex/sx_lp_harness.h"

namespace {

// An LP relaxation in a harness with a branch-and-bound object whose
// catalogue holds the integer columns; the root LP is solved.
struct Mip {
    sxlp::Harness h;
    IpParam prm;
    MipDat mip;
    std::vector<char> isInt;

    void load(const sxlp::Lp& lp, const std::vector<char>& ints) {
        isInt = ints;
        h.load(lp);
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < lp.n; ++j) kinds[j] = ints[j] ? 1 : 0;
        mip.param_ = &prm;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        mip.recordContinuousBounds();
        h.a.attachMipDat(&mip);
        h.a.solveFromStart(0);
    }
    void loadFile(const std::string& name) {
        mpsread::Problem p;
        std::string err;
        const std::string path =
            std::string(KELVO_TEST_DATA_DIR) + "/bench/miplib3/" + name + ".mps.gz";
        ASSERT_TRUE(mpsread::read_mps(path, p, &err)) << err;
        load(sxlp::Lp::fromMps(p), p.isInteger);
    }
    // Largest distance of an integer column of the simplex solution from
    // its nearest integer.
    double integralityGap() {
        SxVec<double> x;
        h.a.solution(x);
        double g = 0.0;
        for (int j = 0; j < h.lp.n; ++j)
            if (isInt[j]) g = std::fmax(g, std::fabs(x[j] - std::round(x[j])));
        return g;
    }
};

struct Instance {
    const char* name;
    double optimum;
};

class ClassicInstances : public ::testing::TestWithParam<Instance> {};

TEST_P(ClassicInstances, ReachesTheOptimumAndLeavesItInTheSimplexObject) {
    const Instance& c = GetParam();
    Mip t;
    t.loadFile(c.name);
    ASSERT_EQ(t.h.a.status_, 3);
    const int code = t.mip.solve();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(t.mip.status_, 0);
    ASSERT_GE(t.mip.incumbentCount_, 1);
    const double tol = 1e-6 * std::fabs(c.optimum);
    EXPECT_NEAR(t.mip.incumbentObj_ + t.h.lp.objConstant, c.optimum, tol);
    // The final solve leaves the reported node's solution in place.
    EXPECT_EQ(t.h.a.status_, 3);
    EXPECT_NEAR(t.h.objective(), c.optimum, tol);
    EXPECT_LT(t.integralityGap(), 1e-6);
    EXPECT_LT(t.h.maxViolation(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Miplib, ClassicInstances,
                         ::testing::Values(Instance{"p0033", 3089.0}, Instance{"flugpl", 1201500.0},
                                           Instance{"lseu", 1120.0}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
