// The last check of a weighted-CSP answer before its normal end: every
// constraint is measured again on the model's own function values at the
// printed assignment (an all-different group by the duplicates among its
// variables' model values), with the amounts and weights the search uses,
// and the sums are compared with the penalties and the objective the run
// reports. A hard or semi-hard row the search counts as met (its amount
// truncated to 0) must also hold: its violation stays within round-off of
// the row's own size.
#pragma once
#include <string>
#include <vector>

struct WcspAnswerRow {
    // -1 hard, -2 semi-hard, at least 1 soft (its integer part weighs the
    // amount); weightA and weightB shape the amount of a linear row and of
    // a group: e (weightA e + weightB).
    double weight = -1.0, weightA = 0.0, weightB = 1.0;
    bool linear = true;  // other rows: the amount is the truncated violation itself
    bool group = false;  // an all-different group: value counts its duplicates
    int boundType = 0;   // 0 equality, 1 and 4 at most, 2 and 5 at least, 3 a range
    double lower = 0.0, upper = 0.0;
    double value = 0.0;  // the model's function value at the assignment
};

struct WcspReported {
    double hard = 0.0;       // hard amounts, semi-hard ones apart
    double semiHard = -1.0;  // -1: no semi-hard row
    double soft = 0.0;       // soft amounts times their weights
    double penalty = 0.0;    // the printed PENALTY
    double objective = 0.0;  // the printed value
    int objectiveRow = -1;   // -1: none
};

struct WcspAnswerCheck {
    bool ok = true;
    std::string what;  // "hard row", "hard penalty", "semi-hard penalty", "soft penalty", "penalty", "objective"
    int row = -1;      // 0-based constraint, -1 the whole answer
    double reported = 0.0, found = 0.0;
};

// The amount the search gives a row at its value (a group: at its
// duplicates).
double wcsp_row_amount(const WcspAnswerRow& r);

WcspAnswerCheck wcsp_check_answer(const std::vector<WcspAnswerRow>& rows, const WcspReported& reported);

// "answer check failed: <what> <reported> reported, <found> at the
// assignment (row k)." with rows numbered from 1 as the result lists them.
std::string wcsp_answer_check_text(const WcspAnswerCheck& c);

// The check of the finished solve on the current record: the build
// tables, the kept assignment and the model's function values. A failure
// goes into the record as message 131 (the run then ends with an error).
// Answers whether the answer passed.
bool wcsp_check_finished_answer(const std::vector<int>& assignment);
