// The last check of an answer about to be reported as optimal, made on the
// point as printed (integer columns as rounded) and the model as written
// (after the reductions are undone, unscaled). Every measure is weighed
// against the size of the terms that make it, never against a floor of 1,
// so data in small or large units are judged alike:
// Names and measures (each row and bound measure also allows a few ulps of
// the largest value or row of the answer: values restored from removed rows
// carry that round-off):
//   row            violation of a row side, of the row's size (the larger of
//                  |side| and the sum of the magnitudes of its terms at the
//                  point; no unit of the method's scaling). A row of
//                  integer coefficients over integer columns whose terms
//                  sum below 2^53 holds exactly: its sum in doubles is exact;
//   block          a semidefinite block's least eigenvalue below 0 at the
//                  point, of the block's size (the Frobenius norm of the
//                  matrix of its entries' summed term magnitudes);
//   bound          violation of a column bound, of the column's size (the
//                  largest of its bounds, its value and the smallest over
//                  its rows of the row's size over its coefficient);
//   bound cost     a bound violation times |cost|, of the objective's size;
//   integer        distance of an integer column from the nearest integer;
//   objective      the objective recomputed at the point against the value
//                  to be reported;
//   sign           a multiplier on the wrong side of its row or bound,
//                  times the row's or column's size, of the objective's size
//                  plus the multiplier's own scale times that size (the
//                  terms of the column equations that give it: a row's, the
//                  smallest over its columns per unit of coefficient);
//   slack          a multiplier times its row's or bound's distance from
//                  the side it belongs to, of the objective's size plus the
//                  multiplier times the row's or column's size;
//   duality gap    primal minus dual objective, of the objective's size
//                  (a semidefinite block's dual matrix Z adds -<C, Z> of its
//                  constant matrix C to the dual objective; a Z with an
//                  eigenvalue below 0, times the block's size, fails as a
//                  sign);
//   residual       against the run's own stopping tolerance: a row's
//                  violation of the row's size, and a column's stationarity
//                  residual (sense * gradient - A'y - z) of the largest
//                  magnitude of its terms, or times the column's reach (its
//                  value and finite bounds, its size where they are all
//                  zero, its unit where that is zero too: about what it
//                  moves the dual bound by) of the objective's size.
// A semidefinite answer's objective size is at least 1e-3 of the objective
// at its columns' units (the method's values of one): an interior point of
// an optimum at zero has a gap of the order of its own tiny values.
// The objective's size is one that terms cancelling each other cannot
// inflate (a point drifted far along a ray of zero cost has huge terms of
// c'x summing to the optimum): the largest of |objective| (reported and at
// the point), |primal| and |dual objective| and the smaller of the summed
// magnitudes of the primal's terms and of the dual's (multipliers times
// sides and bounds): a drift inflates only the first, multipliers as large
// as a penalty cost only the second; or, where larger, the summed
// magnitudes of the terms of columns with both bounds finite (no farther
// than the larger bound): a drift cannot take them beyond. A quadratic
// objective (solved to a stationarity of its own terms) and one without
// multipliers take the primal's terms. The primal and dual objectives are summed with the
// rounding of every product and sum carried
// along, so they are exact to a few ulps of their values. The multiplier
// measures also allow the round-off of the products that make them (a few
// ulps of the summed magnitudes of the dual objective's terms): at a
// degenerate vertex a multiplier as large as a penalty cost is right, and
// its products move by units through round-off alone.
#pragma once
#include <cmath>
#include <string>
#include <vector>

// A sum carried with the rounding of every product and addition (the
// products split exactly by a fused multiply-add, the sums compensated):
// exact to a few ulps of the result however much its terms cancel.
struct AnswerSum {
    double sum = 0.0, carry = 0.0;
    void add(double v) {
        const double t = sum + v;
        carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    void add_product(double a, double b) {
        const double p = a * b;
        add(p);
        if (std::isfinite(p)) add(std::fma(a, b, -p));
    }
    double value() const { return std::isfinite(sum) ? sum + carry : sum; }
};

struct AnswerModel {
    int sense = 1;  // 1 minimise, -1 maximise
    // Columns: kind 0 fixed at bl, 1 lower bound, 2 upper, 3 both, other free.
    std::vector<double> x, bl, bu;
    std::vector<int> kvar;
    std::vector<char> integer;  // empty: no integer columns
    // Rows (the objective one of them): value at x, sum of the magnitudes
    // of its terms, kind (-1 objective, 0 equality at cl, 1 f >= cl,
    // 2 f <= cu, 3 both, other free), sides.
    std::vector<double> f, size, cl, cu;
    std::vector<int> kfun;
    std::vector<double> constant;  // per row, the term of no column (empty: none)
    // The unit scaling gave each column (a value of 1 in the method's
    // space), 0 where none; empty: none. Only a column whose value, bounds
    // and rows are all 0 is reached by it: its stationarity residual moves
    // the dual bound by about itself times that unit.
    std::vector<double> colUnit;
    int objective = -1;     // the objective row, -1 none
    double reported = 0.0;  // the objective value to be printed
    bool checkObjective = false;
    // Linear coefficients of the rows (row, column, value), for the
    // columns' sizes and the multipliers.
    struct Term {
        int row, col;
        double a;
    };
    std::vector<Term> terms;
    // Multipliers as printed (empty y: not checked) and the objective's
    // gradient at x (linear cost plus the quadratic part's), with the
    // magnitudes of its terms per column (empty: |gradient|).
    std::vector<double> y, z, gradient, gradientSize;
    bool quadraticObjective = false;  // the gradient carries x's round-off
    // Names as written, for the message (empty: numbers).
    std::vector<std::string> rowName, colName;
    // Columns whose multiplier was restored after the reductions were
    // undone (empty: none).
    std::vector<char> restored;
    // Entries of the rows that the lists left out as too small beside their
    // row's largest (empty: none): the rows as the model holds them have
    // them too, and the check measures each row with them at x, allowing
    // the round-off of that row's own terms (its columns' sizes times its
    // coefficients) instead of the largest row's, which would hide them.
    std::vector<Term> dropped;
    // Semidefinite blocks as the model holds them: the matrix sum_k a_k
    // x[col_k] (col -1: a constant a_k) over positions (i, j), i >= j, from
    // 0, must be positive semidefinite. Named by the row of its constraint.
    struct BlockEntry {
        int col, i, j;
        double a;
    };
    // With multipliers, each block's dual matrix (order squared entries by
    // columns, empty: none): sense * gradient = A'y + z + sum_k A_k*(Z_k),
    // A_k*(Z)_j the inner product of the matrix of column j's entries with
    // Z, Z positive semidefinite; the dual objective then takes -<C_k, Z_k>
    // of each block's constant matrix C_k.
    struct Block {
        int row = -1, order = 0;
        std::vector<BlockEntry> entries;
        std::vector<double> dual;
    };
    std::vector<Block> blocks;
    // The relative tolerance of the rows and blocks (0: kAnswerPrimalTolerance).
    double primalTolerance = 0.0;
    double integerTolerance = 1e-5;
    // The tolerance the run stopped by, for the residuals (not checked
    // when it is not above 0).
    double residualTolerance = 0.0;
};

struct AnswerCheck {
    bool ok = true;
    std::string what;    // the worst measure's name
    double value = 0.0;  // its size, relative to the size it is measured by
    double measure = 0.0;  // its size as measured (a row's violation, ...)
    double limit = 0.0;  // what value may be
    bool row = false;    // what it belongs to: a row or a column
    int index = -1;      // 0-based; -1 the whole answer
    std::string name;    // the row's or column's name as written
    bool restored = false;  // a column whose multiplier was restored
};

// Relative tolerances of the measures.
constexpr double kAnswerPrimalTolerance = 1e-6;
// Rows and blocks of a semidefinite answer: interior methods end inside.
constexpr double kAnswerSemidefiniteTolerance = 1e-9;
// The objective's error: the duality gap and a bound violation times its
// cost.
constexpr double kAnswerGapTolerance = 1e-8;
// The gap and complementarity of an answer with semidefinite blocks: the
// methods stop by a gap of 1e-6 of the objective, where it stalls on
// solved problems (its interior point leaves every slack off its side).
constexpr double kAnswerSemidefiniteGapTolerance = 1e-6;
// Of the objective at the columns' units: the least objective size of a
// semidefinite answer (an optimum at zero).
constexpr double kAnswerSemidefiniteObjectiveFloor = 1e-3;
// A multiplier's sign and its complementarity, of the objective's size and
// of the multiplier's own terms.
constexpr double kAnswerDualTolerance = 1e-8;
constexpr double kAnswerObjectiveTolerance = 1e-8;

AnswerCheck check_answer(const AnswerModel& m);

// A block's matrix at x: its least eigenvalue and its size (NaN where the
// matrix is not finite).
struct BlockAtPoint {
    double least = 0.0, size = 0.0;
};
BlockAtPoint block_at_point(const AnswerModel::Block& b, const std::vector<double>& x);

// The sizes the check measures rows and columns by, and the largest row
// size and value, whose few ulps every row and bound measure allows.
struct AnswerSizes {
    std::vector<double> row, col;
    double largestRow = 0.0, largestValue = 0.0;
};
AnswerSizes answer_sizes(const AnswerModel& m);
// The ulps of a sum of products allowed beside a relative tolerance.
constexpr double kAnswerRoundOff = 8.0 * 2.220446049250313e-16;

// What failed, where and by how much against its limit, e.g. "row R1
// broken by 3.0e+00, 1.0e+00 of its size (limit 1e-06)." or "duality gap
// 3.3e-01 of |obj| (limit 1e-08)."; a row or column is named as written,
// or numbered from 1 in the model's order (rows counting the objective)
// where it has no name; a row of exact sums says "held exactly" for its
// limit. It fits the 66 characters a message leaves after its number: a
// long name keeps its last characters.
std::string answer_check_text(const AnswerCheck& c);
// "row NAME broken by 1.4e+01" (or "col NAME out of bound by ...") of a
// check failed on a row or a column bound, within room characters; "" for
// any other.
std::string answer_check_place(const AnswerCheck& c, size_t room);

// The failed check of the last output phase, for its message.
void note_answer_check(const AnswerCheck& c);
const AnswerCheck& last_answer_check();
