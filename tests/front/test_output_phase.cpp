// Pieces of the output phase: the rounding of integer values and the
// objective's coefficients (the whole phase runs in the genlp solves).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <utility>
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

// Values as printed beside their bounds. The ganges and cycle cases are
// taken from those Netlib copies in column units (seed 1): the internal
// value, bounds and scale as the simplex left them, the bound as the data
// gives it.
TEST(OutputPhase, ValuesWithinRoundingOfABoundPrintOnIt) {
    const double inf = HUGE_VAL, eps = DBL_EPSILON;
    struct Case {
        const char* what;
        double x, lo, up, rounding, scale, shift;
        int kind;
        double bl, bu, expected;
    };
    const Case cases[] = {
        {"ganges Y2901: at its internal bound, unscaled an ulp above the model's", 0.075922218016560641, 0.0,
         0.075922218016560641, 0.0, 4.1231475898405955e-07, 0.0, 3, 0.0, 184136.5518994091, 184136.5518994091},
        {"ganges Z1212", 0.047203744989360245, 0.0, 0.047203744989360245, 0.0, 157.95448549243699, 0.0, 3, 0.0,
         0.00029884396661606928, 0.00029884396661606928},
        {"cycle BACAKJAC: below its internal bound 0 by the solve's rounding", -4.9355700689728027e-22, 0.0, inf,
         8 * eps * 268.774, 9.6937767659628312e-05, 0.0, 1, 0.0, 1e50, 0.0},
        {"cycle QVOKKJAC: above 0 by the solve's rounding", 8.3114072652258194e-19, 0.0, inf, 8 * eps * 268.774,
         0.00010072363985975129, 0.0, 1, 0.0, 1e50, 0.0},
        {"cycle QMIKKJAC: a free column at the rounding of 0", -2.4716461133586525e-18, -inf, inf,
         8 * eps * 268.774, 4.1600076453216731e-08, 0.0, 4, -1e50, 1e50, 0.0},
        {"past its bound by more than rounding: kept", 2.000001, 0.0, 2.0, 1e-14, 1.0, 0.0, 3, 0.0, 2.0, 2.000001},
        {"inside, far from its bounds", 0.5, 0.0, 1.0, 1e-14, 0.25, 0.0, 3, 0.0, 4.0, 2.0},
        {"near 0 but shifted: 0 is no anchor", 1e-18, -inf, inf, 1e-14, 1e-6, 1e-9, 4, -1e50, 1e50, 1.001e-9},
        {"an ulp below the model's lower bound, no internal bound", std::nextafter(0.1, 0.0), -inf, inf, 0.0, 1.0,
         0.0, 3, 0.1, 7.0, 0.1},
        {"1e-12 below the model's lower bound: kept", 0.1 - 1e-12, -inf, inf, 0.0, 1.0, 0.0, 3, 0.1, 7.0,
         0.1 - 1e-12},
        {"an ulp off a fixed value", std::nextafter(3.0, 4.0), -inf, inf, 0.0, 1.0, 0.0, 0, 3.0, 3.0, 3.0},
        {"an ulp above 1e50, the mark of no bound, on a free column", std::nextafter(1e50, 1e51), -inf, inf, 0.0,
         1.0, 0.0, 4, -1e50, 1e50, std::nextafter(1e50, 1e51)},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(snap_value(c.x, c.lo, c.up, c.rounding, c.scale, c.shift, c.kind, c.bl, c.bu), c.expected)
            << c.what;
    // Exactly on the bound, not merely near it.
    EXPECT_EQ(snap_value(0.075922218016560641, 0.0, 0.075922218016560641, 0.0, 4.1231475898405955e-07, 0.0, 3, 0.0,
                         184136.5518994091),
              184136.5518994091);
    EXPECT_EQ(snap_value(-4.9355700689728027e-22, 0.0, inf, 8 * eps * 268.774, 9.6937767659628312e-05, 0.0, 1, 0.0,
                         1e50),
              0.0);
}

// Row-wise lists from rows of (column, coefficient); column 0 a constant.
struct Lists {
    std::vector<int> ills, jlls, jplls;
    std::vector<double> alls;
    explicit Lists(const std::vector<std::vector<std::pair<int, double>>>& rows) {
        for (const auto& row : rows) {
            int head = 0;
            for (const auto& [j, a] : row) {
                jlls.push_back(j);
                alls.push_back(a);
                jplls.push_back(head);
                head = static_cast<int>(jlls.size());
            }
            ills.push_back(head);
        }
    }
};

// Moves to a bound are kept only where no row ends worse. Columns: 1 q, 2 t,
// 3 a, 4 w (free, not moved), 5 b, 6 c. Rows: 0.183 q - 60790 t = 0 (q's
// 8.25e-15 breaks it by its whole term, the move mends it); 2.8 a + 1e-3 w
// + 5 b = 0, where a's -5e-18 balances w's 1.4e-14 (moving a breaks the
// row, so neither a's nor b's move is kept); c + 1e-300 >= 1 (kind 1) with
// c an ulp below 1 (c's move keeps its row within its rounding); the
// objective (kind -1) is not judged.
TEST(OutputPhase, MovesToABoundKeptOnlyWhereNoRowEndsWorse) {
    const Lists l({{{1, 0.183}, {2, -60790.0}},
                   {{3, 2.8}, {4, 1e-3}, {5, 5.0}},
                   {{6, 1.0}, {0, 1e-300}},
                   {{3, 1e9}, {4, -1.0}}});
    const std::vector<int> kfun{0, 0, 1, -1};
    const std::vector<double> cl{0.0, 0.0, 1.0, 0.0}, cu{0.0, 0.0, 1e50, 0.0};
    const double a = -5e-18, w = -2.8 * a / 1e-3;
    const std::vector<double> x{8.25e-15, 0.0, a, w, 0.0, std::nextafter(1.0, 0.0)};
    const std::vector<double> target{0.0, 0.0, 0.0, w, 1e-300, 1.0};
    std::vector<char> moved{1, 0, 1, 0, 1, 1};
    keep_moves_holding_rows(6, 4, kfun.data(), cl.data(), cu.data(), nullptr, l.ills.data(), l.jlls.data(),
                            l.jplls.data(), l.alls.data(), x.data(), target.data(), moved.data());
    EXPECT_EQ(moved, (std::vector<char>{1, 0, 0, 0, 0, 1}));

    // The objective (kind -1) moves by its rounding only: d (column 2) from
    // 1e-12 to 0 beside a term of 1e6 is kept; with its cost 1e6 beside
    // terms of 1, refused.
    const Lists obj({{{1, 1e6}, {2, 1.0}}, {{1, 1.0}, {2, 1e6}}});
    const std::vector<int> kObj{-1};
    const std::vector<double> noSide{0.0}, xObj{1.0, 1e-12}, tObj{1.0, 0.0};
    std::vector<char> mObj{0, 1};
    keep_moves_holding_rows(2, 1, kObj.data(), noSide.data(), noSide.data(), nullptr, obj.ills.data(),
                            obj.jlls.data(), obj.jplls.data(), obj.alls.data(), xObj.data(), tObj.data(), mObj.data());
    EXPECT_EQ(mObj, (std::vector<char>{0, 1}));
    // The second row, as the objective: ills[1] heads it.
    const std::vector<int> heads{obj.ills[1]};
    keep_moves_holding_rows(2, 1, kObj.data(), noSide.data(), noSide.data(), nullptr, heads.data(), obj.jlls.data(),
                            obj.jplls.data(), obj.alls.data(), xObj.data(), tObj.data(), mObj.data());
    EXPECT_EQ(mObj, (std::vector<char>{0, 0}));

    // A row already off by more than its rounding (1e-14 beside terms of 1)
    // may move by its rounding (2e-16 here); grow15's copy had such rows.
    const Lists off({{{1, 1.0}, {2, 1.0}}});
    const std::vector<int> kOff{0};
    const std::vector<double> one1{1.0}, xOff{1.0 + 1e-14, 0.0}, tOff{1.0 + 1e-14, 2e-16};
    std::vector<char> mOff{0, 1};
    keep_moves_holding_rows(2, 1, kOff.data(), one1.data(), one1.data(), nullptr, off.ills.data(), off.jlls.data(),
                            off.jplls.data(), off.alls.data(), xOff.data(), tOff.data(), mOff.data());
    EXPECT_EQ(mOff, (std::vector<char>{0, 1}));

    // A move that breaks a row beyond its rounding, alone in the model:
    // refused.
    const Lists one({{{1, 1.0}, {2, 1.0}}});
    const std::vector<int> k1{0};
    const std::vector<double> c1{1.0}, x1{0.5, 0.5}, t1{0.5 + 1e-9, 0.5};
    std::vector<char> m1{1, 0};
    keep_moves_holding_rows(2, 1, k1.data(), c1.data(), c1.data(), nullptr, one.ills.data(), one.jlls.data(),
                            one.jplls.data(), one.alls.data(), x1.data(), t1.data(), m1.data());
    EXPECT_EQ(m1, (std::vector<char>{0, 0}));
}

// Columns the cleaning removed, left past a bound of 0 by the rounding of
// the rows that set them, go onto it only where no row they are in can tell
// the move from its rounding. Columns: 1 a (1), 2 b (-5.1e-21, finnis's
// 2E22INV), 3 c (4.727), 4 d (-1e-9), 5 e (-3.3e-17, finnis's 2S06INV
// shape), 6 f (-3.3e-17, free, not moved), 7 g (-1e-20, in no row). Rows:
// -a - b + c - d - e = 3.727 (terms near 10: rounding 2e-14); e - f = 0
// (terms 3e-17: e's move breaks it by its whole size); the objective
// 714 b + 305 a. b moves; d's 1e-9 is beyond its row's rounding; e is
// refused by its second row; g has no row to judge it by and stays.
TEST(OutputPhase, RemovedColumnsMoveToABoundOnlyWithinTheirRowsRounding) {
    const Lists l({{{1, -1.0}, {2, -1.0}, {3, 1.0}, {4, -1.0}, {5, -1.0}},
                   {{5, 1.0}, {6, -1.0}},
                   {{2, 713.960449}, {1, 305.343506}}});
    const std::vector<int> kfun{0, 0, -1};
    const std::vector<double> cl{3.727, 0.0, 0.0}, cu{3.727, 0.0, 0.0};
    const double e = -3.2828988649991794e-17;
    const std::vector<double> x{1.0, -5.1396813060085772e-21, 4.727, -1e-9, e, e, -1e-20};
    const std::vector<double> target{1.0, 0.0, 4.727, 0.0, 0.0, e, 0.0};
    std::vector<char> moved{0, 1, 0, 1, 1, 0, 1};
    keep_moves_within_row_rounding(7, 3, kfun.data(), cl.data(), cu.data(), nullptr, l.ills.data(), l.jlls.data(),
                                   l.jplls.data(), l.alls.data(), x.data(), target.data(), moved.data());
    EXPECT_EQ(moved, (std::vector<char>{0, 1, 0, 0, 0, 0, 0}));

    // The same move with a cost of 1e12 on b beside an objective of 1e-6:
    // the objective tells it (5e-9 against a rounding of 2e-21).
    const Lists big({{{2, 1e12}, {1, 1e-6}}});
    const std::vector<int> kObj{-1};
    const std::vector<double> none{0.0};
    std::vector<char> mBig{0, 1};
    keep_moves_within_row_rounding(2, 1, kObj.data(), none.data(), none.data(), nullptr, big.ills.data(),
                                   big.jlls.data(), big.jplls.data(), big.alls.data(), x.data(), target.data(),
                                   mBig.data());
    EXPECT_EQ(mBig, (std::vector<char>{0, 0}));
}

}  // namespace
