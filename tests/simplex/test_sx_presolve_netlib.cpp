// Netlib instances with the presolve pass before the crash start and the
// primal loop: rows found redundant leave the active problem and the solve
// runs on the tightened bounds. It reaches the tabled optimum, the same as
// without tightening, and its point meets every original row and bound.
#include <gtest/gtest.h>

#include "sx_lp_harness.h"

namespace {

struct Instance {
    const char* name;
    double optimum;
};

// The start of a cold solve with presolve: every row basic, the pass, the
// rows it removed out of the active problem.
void presolve_start(SxAD& a) {
    a.clearBasis();
    a.initRowFlags();
    a.setupRowCopy();
    a.classifyRows();
    a.prepareChangeSets();
    a.resetRowActivity();
    a.presolvePass(0);
    if (a.status_ != kSxToBeIterated) return;
    int removed = 0;
    for (int k = 0; k < a.activeRows_.count; ++k) {
        const int r = a.activeRows_[k];
        if (a.rowFlag_[r] == 1) {
            a.rowPos_[r] = -1;
            ++removed;
        }
    }
    if (removed > 0) {
        a.compactActiveRows();
        a.classifyRows();
    }
}

class NetlibPresolve : public ::testing::TestWithParam<Instance> {};

TEST_P(NetlibPresolve, ReachesTheOptimumOfTheUntightenedSolve) {
    const Instance& in = GetParam();
    mpsread::Problem p;
    std::string err;
    ASSERT_TRUE(mpsread::read_mps(sxlp::netlib_path(in.name), p, &err)) << err;
    const sxlp::Lp lp = sxlp::Lp::fromMps(p);

    sxlp::Harness plain;
    plain.load(lp);
    plain.a.tightenOn_ = 0;
    ASSERT_EQ(plain.solve(), 3);
    const double plainObj = plain.objective();

    sxlp::Harness h;
    h.load(lp);
    SxAD& a = h.a;
    a.beginSolve();
    presolve_start(a);
    ASSERT_EQ(a.status_, 4) << "presolve declared the problem infeasible";
    const int64_t changes = a.presolveTightenings_ + a.presolveRemovals_;
    // The optimum of the plain solve lies within every tightened bound.
    SxVec<double> xs;
    plain.a.solution(xs);
    for (int j = 0; j < lp.n; ++j) {
        const int c = a.boundType_[j];
        const double slack = 1e-7 * (1.0 + std::fabs(xs[j]));
        if (bound_class.hasLower[c]) {
            EXPECT_GE(xs[j], a.lower_[j] - slack) << "column " << j;
        }
        if (bound_class.hasUpper[c]) {
            EXPECT_LE(xs[j], a.upper_[j] + slack) << "column " << j;
        }
    }
    a.updateGradient();
    SxColPattern rows;
    a.buildRowPattern(rows);
    a.crashBasis(rows);
    a.setupNonbasicCopy();
    a.refactor();
    a.computeBasicValues();
    a.repairArtificials();
    a.solveLoop(1);
    ASSERT_EQ(a.status_, 3);
    const double tol = 1e-6 * std::fabs(in.optimum);
    EXPECT_NEAR(h.objective(), in.optimum, tol);
    EXPECT_NEAR(h.objective(), plainObj, tol);
    EXPECT_LE(h.maxViolation(), a.param().tolx);
    // Every instance here has rows or bounds the pass can use.
    EXPECT_GT(changes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Set, NetlibPresolve,
    ::testing::Values(Instance{"afiro", -4.647531429e+02}, Instance{"sc50a", -6.457507706e+01},
                      Instance{"sc50b", -7.000000000e+01}, Instance{"adlittle", 2.254949632e+05},
                      Instance{"blend", -3.081214985e+01}, Instance{"kb2", -1.749900130e+03}),
    [](const ::testing::TestParamInfo<Instance>& i) { return std::string(i.param.name); });

}  // namespace
