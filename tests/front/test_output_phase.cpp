// Pieces of the output phase: the rounding of integer values and the
// objective's coefficients (the whole phase runs in the genlp solves).
#include <gtest/gtest.h>

#include <vector>

#include "front/output_phase.h"
#include "prep/calc_params.h"

namespace {

TEST(OutputPhase, IntegerValuesRoundOnlyNearAnInteger) {
    const double saved = calcprm::epsint;
    calcprm::epsint = 1e-5;
    struct Case {
        int message, type;
        double threshold, x, expected;
        bool rounded;
    };
    const Case cases[] = {
        {0, 1, 1.0, 2.0000001, 2.0, true},
        {0, 2, 1.0, 0.9999999, 1.0, true},
        {0, 1, 1.0, 2.4, 2.4, false},   // far from any integer: never evaluated as integral
        {45, 1, 1.0, 2.6, 2.6, false},  // a run without an integer point under another message
        {14, 1, 1.0, 2.0000001, 2.0000001, false},
        {44, 2, 1.0, 1e-7, 1e-7, false},
        {0, 0, 1.0, 2.0000001, 2.0000001, false},
        {0, 3, 1.0, 1e-7, 0.0, true},
        {0, 3, 1.0, 0.9999999, 0.9999999, false},  // at its threshold: continuous
        {0, 4, 5.0, 3.0000001, 3.0, true},
        {0, 4, 5.0, 7.0000001, 7.0000001, false},
    };
    for (const Case& c : cases) {
        double v = c.x;
        EXPECT_EQ(stvfog_round_value(c.message, c.type, c.threshold, &v), c.rounded) << c.message << " " << c.x;
        EXPECT_EQ(v, c.expected) << c.message << " " << c.x;
    }
    calcprm::epsint = saved;
}

TEST(OutputPhase, ObjectiveCoefficientsFromTheLastObjective) {
    // Functions: a row (kind 1), then the objective (kind -1). The
    // objective's list: 2 x1 (element 2), a constant (column 0, element 3),
    // 5 x3 (element 4), 1 x1 (element 1).
    const int nvar = 3, nfnc = 2, nel0s = 4;
    const std::vector<int> kfun{1, -1}, ills{0, 2}, jlls{1, 1, 0, 3}, jplls{0, 3, 4, 1};
    const std::vector<double> alls{1.0, 2.0, 9.0, 5.0};
    std::vector<double> out(3, -1.0);
    objective_coefficients(&nvar, &nfnc, kfun.data(), &nel0s, ills.data(), jlls.data(), jplls.data(), alls.data(),
                           out.data());
    EXPECT_EQ(out, (std::vector<double>{3.0, 0.0, 5.0}));
}

}  // namespace
