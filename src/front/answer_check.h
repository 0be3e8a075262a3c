// The last check of an answer about to be reported as optimal, made on the
// model as written (after the reductions are undone, unscaled). Every
// measure is weighed against the size of the terms that make it, never
// against a floor of 1, so data in small or large units are judged alike:
// Names and measures (each row and bound measure also allows a few ulps of
// the largest value or row of the answer: values restored from removed rows
// carry that round-off):
//   row            violation of a row side, of the row's size (the largest of
//                  |side|, the sum of the magnitudes of its terms and the
//                  unit scaling gave it);
//   bound          violation of a column bound, of the column's size (the
//                  largest of its bounds, its value, its unit and the
//                  smallest over its rows of the row's size over its
//                  coefficient);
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
//   duality gap    primal minus dual objective, of the objective's size;
//   residual       against the run's own stopping tolerance: a row's
//                  violation of the row's size, and a column's stationarity
//                  residual (sense * gradient - A'y - z) of the largest
//                  magnitude of its terms, or times the column's reach (its
//                  value and finite bounds, its size where they are all
//                  zero: about what it moves the dual bound by) of the
//                  objective's size.
// The objective's size is the larger of |objective| and the sum of the
// magnitudes of its terms; the multiplier measures also allow the round-off
// of the products that make them (a few ulps of their summed magnitudes):
// at a degenerate vertex a multiplier as large as a penalty cost is right,
// and its products move by units through round-off alone.
#pragma once
#include <string>
#include <vector>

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
    // The units scaling gave each row and column (a value of 1 in the
    // method's space), 0 where none: a row or column whose terms all
    // vanish (an interior point's columns near a zero bound) is measured
    // by its unit. Empty: none.
    std::vector<double> rowUnit, colUnit;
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
    double integerTolerance = 1e-5;
    // The tolerance the run stopped by, for the residuals (not checked
    // when it is not above 0).
    double residualTolerance = 0.0;
};

struct AnswerCheck {
    bool ok = true;
    std::string what;   // the worst measure's name
    double value = 0.0; // its size, relative to the size it is measured by
    bool row = false;   // what it belongs to: a row or a column
    int index = -1;     // 0-based; -1 the whole answer
};

// Relative tolerances of the measures.
constexpr double kAnswerPrimalTolerance = 1e-6;
// The objective's error: the duality gap and a bound violation times its
// cost.
constexpr double kAnswerGapTolerance = 1e-8;
// A multiplier's sign and its complementarity, of the objective's size and
// of the multiplier's own terms.
constexpr double kAnswerDualTolerance = 1e-8;
constexpr double kAnswerObjectiveTolerance = 1e-8;

AnswerCheck check_answer(const AnswerModel& m);

// The sizes the check measures rows and columns by, and the largest row
// size and value, whose few ulps every row and bound measure allows.
struct AnswerSizes {
    std::vector<double> row, col;
    double largestRow = 0.0, largestValue = 0.0;
};
AnswerSizes answer_sizes(const AnswerModel& m);
// The ulps of a sum of products allowed beside a relative tolerance.
constexpr double kAnswerRoundOff = 8.0 * 2.220446049250313e-16;

// "answer check failed: <name> <value> of <its size | |obj|> (<row | col> k)."
// with rows (the objective one of them) and columns numbered from 1 in the
// model's order; it fits the 80 characters of a message.
std::string answer_check_text(const AnswerCheck& c);

// The failed check of the last output phase, for its message.
void note_answer_check(const AnswerCheck& c);
const AnswerCheck& last_answer_check();
