/*
 * Measures a finished assignment again and stops at the first disagreement with what the run
 * reported. wcsp_check_finished_answer turns the build tables and the current record into rows,
 * functions first and all-different groups after them. wcsp_check_answer then adds the row amounts
 * up by class and compares the sums, and wcsp_answer_check_text words a failure for the record.
 * Amounts go through the same helpers as the constraints of the search, so a change to those
 * helpers moves both sides.
 */
#include "wcsp/wcsp_answer_check.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>

#include "kelvo/kelvo_result.h"
#include "wcsp/wcsp_constraints.h"
#include "wcsp/wcsp_tables.h"

namespace {

// A row's violation within this share of its own size (the larger of its
// value and its bound) is round-off; a few ulps of the largest such size in
// the model are allowed beside it (a row whose terms cancel to zero).
constexpr double kRowTolerance = 1e-9;
constexpr double kRoundOff = 64.0 * DBL_EPSILON;

bool is_soft(double w) { return w >= 1.0; }

// The integer weight the search multiplies a soft amount by.
double soft_weight(double w) { return w >= static_cast<double>(INT_MAX) ? INT_MAX : std::trunc(w); }

// A range has no single bound and falls to 0 here, so the callers test for type 3 first. An
// equality is held against upper.
double bound_of(const WcspAnswerRow& r) {
    switch (r.boundType) {
    case 0:
    case 1:
    case 4: return r.upper;
    case 2:
    case 5: return r.lower;
    default: return 0.0;
    }
}

double violation_of(const WcspAnswerRow& r) {
    if (r.group) return r.value;
    // wcsp_row_violation wants the distance from the bound, but the raw value for a range. An
    // at-most row with upper 10 passes 2.5 at value 12.5, which is its violation, and -2 at value
    // 8, which gives 0.
    const double d = r.boundType == 3 ? r.value : r.value - bound_of(r);
    return wcsp_row_violation(r.boundType, r.lower, r.upper, d);
}

double row_size(const WcspAnswerRow& r) {
    double s = std::fabs(r.value);
    if (r.boundType == 3) return std::max({s, std::fabs(r.lower), std::fabs(r.upper)});
    return std::max(s, std::fabs(bound_of(r)));
}

// Sums of whole amounts compare exactly while they fit a double's digits.
bool same_sum(double a, double b) { return std::fabs(a - b) <= 0.5 + kRoundOff * std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

double wcsp_row_amount(const WcspAnswerRow& r) {
    const double e = violation_of(r);
    // Hard and semi-hard rows take the plain shape.
    const double a = is_soft(r.weight) ? r.weightA : 0.0;
    // With a = 0 and b = 1 a hard group of 3 duplicates amounts to 3; a soft one with weightA 1
    // and weightB 0 amounts to 9.
    const double b = is_soft(r.weight) ? r.weightB : 1.0;
    if (r.group) return static_cast<double>(wcsp_amount(e * (a * e + b)));
    if (!r.linear) return static_cast<double>(wcsp_amount(e));
    return static_cast<double>(wcsp_amount(wcsp_row_shape(e, a, b, a == 0.0 && b == 0.0)));
}

WcspAnswerCheck wcsp_check_answer(const std::vector<WcspAnswerRow>& rows, const WcspReported& rep) {
    WcspAnswerCheck c;
    auto fail = [&](const char* what, int row, double reported, double found) {
        c.ok = false;
        c.what = what;
        c.row = row;
        c.reported = reported;
        c.found = found;
    };
    double largest = 0.0;
    for (const WcspAnswerRow& r : rows)
        if (!r.group) largest = std::max(largest, row_size(r));
    double hard = 0.0, semiHard = 0.0, soft = 0.0;
    for (size_t k = 0; k < rows.size(); ++k) {
        const WcspAnswerRow& r = rows[k];
        const double amount = wcsp_row_amount(r);
        if (is_soft(r.weight)) {
            soft += soft_weight(r.weight) * amount;
            continue;
        }
        (r.weight == -2.0 ? semiHard : hard) += amount;
        // A hard row the search counts as met must hold.
        const double e = violation_of(r);
        // Truncation hides fractions: a violation of 0.4 at value 10.4 has amount 0, yet it
        // exceeds an allowance of about 1e-8 and fails. Rows with a non-zero amount are already
        // counted in the penalty.
        if (amount == 0.0 && !r.group && e > kRowTolerance * row_size(r) + kRoundOff * largest) {
            fail("hard row", static_cast<int>(k), 0.0, e);
            return c;
        }
    }
    // Single rows come before the sums, and the parts before their total, so the failure names the
    // narrowest cause. A negative semi-hard report stands for no such row and compares as 0.
    if (!same_sum(rep.hard, hard)) {
        fail("hard penalty", -1, rep.hard, hard);
    } else if (!same_sum(rep.semiHard < 0.0 ? 0.0 : rep.semiHard, semiHard)) {
        fail("semi-hard penalty", -1, rep.semiHard, semiHard);
    } else if (!same_sum(rep.soft, soft)) {
        fail("soft penalty", -1, rep.soft, soft);
    } else if (!same_sum(rep.penalty, hard + semiHard + soft)) {
        fail("penalty", -1, rep.penalty, hard + semiHard + soft);
    } else if (rep.objectiveRow >= 0 && rep.objectiveRow < static_cast<int>(rows.size())) {
        const WcspAnswerRow& r = rows[static_cast<size_t>(rep.objectiveRow)];
        // The objective is a real number, so it gets the relative row tolerance instead of the
        // half-unit margin of the sums. The negated comparison also makes a NaN fail.
        const double size = std::max(std::fabs(r.value), std::fabs(rep.objective));
        if (!(std::fabs(rep.objective - r.value) <= kRowTolerance * size + kRoundOff * largest))
            fail("objective", rep.objectiveRow, rep.objective, r.value);
    }
    return c;
}

std::string wcsp_answer_check_text(const WcspAnswerCheck& c) {
    if (c.ok) return "";
    char buf[200];
    if (c.row >= 0)
        std::snprintf(buf, sizeof buf, "answer check failed: %s %.10g reported, %.10g at the assignment (row %d).",
                      c.what.c_str(), c.reported, c.found, c.row + 1);
    else
        std::snprintf(buf, sizeof buf, "answer check failed: %s %.10g reported, %.10g at the assignment.",
                      c.what.c_str(), c.reported, c.found);
    return buf;
}

bool wcsp_check_finished_answer(const std::vector<int>& assignment) {
    WcspBuild* b = wcsp_build();
    kelvoResult* r = current_result;
    // Without tables or a record there is nothing to compare, and a message already in the record
    // must not be overwritten. These cases count as passed.
    if (!b || !r || r->hasMessage()) return true;
    const int nf = b->m + b->g;
    // Shorter arrays would be read past their ends below.
    if (static_cast<int>(b->functionValue.size()) < nf || static_cast<int>(assignment.size()) < b->n) return true;
    std::vector<WcspAnswerRow> rows(static_cast<size_t>(nf));
    for (int c = 0; c < nf; ++c) {
        WcspAnswerRow& row = rows[static_cast<size_t>(c)];
        row.weight = b->constraintWeight[c];
        if (c < static_cast<int>(b->constraintWeightA.size())) row.weightA = b->constraintWeightA[c];
        if (c < static_cast<int>(b->constraintWeightB.size())) row.weightB = b->constraintWeightB[c];
        if (c < b->m) {
            row.linear = c < static_cast<int>(b->constraintKind.size()) && b->constraintKind[c] == 1;
            row.boundType = b->constraintBoundType[c];
            row.lower = b->constraintLower[c];
            row.upper = b->constraintUpper[c];
            row.value = b->functionValue[c];
            continue;
        }
        // A group: its duplicates among the printed model values.
        row.group = true;
        const int k = c - b->m;
        // Each occurrence after the first adds one: values 4, 4, 4, 7 give 2. Model values are
        // compared, not indices, because variables with different value maps can hold the same
        // value at different indices.
        std::map<double, int> seen;
        double duplicates = 0.0;
        for (int q = b->alldiffVarStart[k]; q < b->alldiffVarStart[k + 1]; ++q) {
            const int w = b->alldiffVars[q];
            const int x = b->modelVariableOf[w];
            const std::vector<double>& map = b->valueMap[x];
            const int at = assignment[static_cast<size_t>(w)];
            const double v = map.empty() ? at : map[static_cast<size_t>(at)];
            if (seen[v]++ > 0) duplicates += 1.0;
        }
        row.value = duplicates;
    }
    WcspReported rep;
    rep.hard = r->hardPenalty;
    rep.semiHard = r->semiHardPenalty;
    rep.soft = r->softPenalty;
    rep.penalty = r->residual;
    rep.objective = r->optimal;
    rep.objectiveRow = b->objectiveConstraint;
    const WcspAnswerCheck check = wcsp_check_answer(rows, rep);
    if (check.ok) return true;
    r->setMessage(("<<KELVO 131>> " + wcsp_answer_check_text(check)).c_str());
    r->errorCode = 131;
    r->errorFlag = 10;
    return false;
}
