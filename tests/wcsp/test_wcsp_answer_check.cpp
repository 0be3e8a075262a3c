// The last check of a weighted-CSP answer: hand-made rows against reported
// penalties, and whole solves whose answer the search got wrong (a row
// class that hides its violation, rows in small units whose violations the
// integer amounts truncate away), which must end with message 131.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "io/result_file.h"
#include "support/scratch_dir.h"
#include "wcsp/wcsp_answer_check.h"
#include "wcsp/wcsp_constraints.h"
#include "wcsp_model.h"

namespace {

using namespace wcsp_model;

WcspAnswerRow hard_at_most(double value, double upper) {
    WcspAnswerRow r;
    r.boundType = 1;
    r.upper = upper;
    r.value = value;
    return r;
}

WcspAnswerRow soft_at_least(double value, double lower, double weight, double a, double b) {
    WcspAnswerRow r;
    r.weight = weight;
    r.weightA = a;
    r.weightB = b;
    r.boundType = 2;
    r.lower = lower;
    r.value = value;
    return r;
}

TEST(WcspAnswerCheck, AmountsFollowTheSearchsShapes) {
    // Soft weight 3.9 counts 3; e = 2 under e (1 e + 0) is 4.
    EXPECT_EQ(wcsp_row_amount(soft_at_least(1.0, 3.0, 3.9, 1.0, 0.0)), 4.0);
    // A row of another class takes its truncated violation, unshaped.
    WcspAnswerRow other = soft_at_least(1.0, 3.0, 3.0, 1.0, 0.0);
    other.linear = false;
    EXPECT_EQ(wcsp_row_amount(other), 2.0);
    // A range by its nearer side; an equality both ways.
    WcspAnswerRow range;
    range.boundType = 3;
    range.lower = 2.0;
    range.upper = 5.0;
    range.value = 7.0;
    EXPECT_EQ(wcsp_row_amount(range), 2.0);
    WcspAnswerRow eq;
    eq.boundType = 0;
    eq.lower = eq.upper = 4.0;
    eq.value = 1.0;
    EXPECT_EQ(wcsp_row_amount(eq), 3.0);
    // A group of 2 duplicates under 1 D (D + 0): 4.
    WcspAnswerRow group;
    group.group = true;
    group.weight = 1.0;
    group.weightA = 1.0;
    group.weightB = 0.0;
    group.value = 2.0;
    EXPECT_EQ(wcsp_row_amount(group), 4.0);
}

// Rows: a hard row, a semi-hard row, a soft row (weight 3, amount e^2) and
// the objective's soft row; each case breaks one reported figure or one
// row and must fail by its name.
TEST(WcspAnswerCheck, EachWrongFigureFailsByItsName) {
    auto rows = [] {
        std::vector<WcspAnswerRow> r = {hard_at_most(4.0, 4.0), hard_at_most(6.0, 5.0),
                                        soft_at_least(1.0, 3.0, 3.0, 1.0, 0.0), soft_at_least(7.0, 9.0, 1.0, 0.0, 1.0)};
        r[1].weight = -2.0;
        return r;
    };
    auto right = [] {
        WcspReported p;
        p.hard = 0.0;
        p.semiHard = 1.0;
        p.soft = 3.0 * 4.0 + 2.0;
        p.penalty = 15.0;
        p.objective = 7.0;
        p.objectiveRow = 3;
        return p;
    };
    EXPECT_TRUE(wcsp_check_answer(rows(), right()).ok);

    struct Case {
        const char* name;
        std::function<void(std::vector<WcspAnswerRow>&, WcspReported&)> spoil;
        const char* what;
        int row;
    };
    const Case cases[] = {
        {"hard row broken below one unit", [](auto& r, auto&) { r[0].value = 4.5; }, "hard row", 0},
        {"hard amount not reported", [](auto& r, auto&) { r[0].value = 6.0; }, "hard penalty", -1},
        {"semi-hard amount", [](auto&, auto& p) { p.semiHard = 0.0; }, "semi-hard penalty", -1},
        {"soft amount without its weight", [](auto&, auto& p) { p.soft = 6.0; }, "soft penalty", -1},
        {"printed penalty", [](auto&, auto& p) { p.penalty = 14.0; }, "penalty", -1},
        {"objective rounded", [](auto& r, auto&) { r[3].value = 6.5; }, "objective", 3},
        {"objective of another point", [](auto&, auto& p) { p.objective = 8.0; }, "objective", 3},
    };
    for (const Case& c : cases) {
        std::vector<WcspAnswerRow> r = rows();
        WcspReported p = right();
        c.spoil(r, p);
        const WcspAnswerCheck k = wcsp_check_answer(r, p);
        EXPECT_FALSE(k.ok) << c.name;
        EXPECT_EQ(k.what, c.what) << c.name;
        EXPECT_EQ(k.row, c.row) << c.name;
    }
    WcspAnswerCheck k;
    k.ok = false;
    k.what = "hard row";
    k.row = 0;
    k.found = 0.5;
    EXPECT_EQ(wcsp_answer_check_text(k), "answer check failed: hard row 0 reported, 0.5 at the assignment (row 1).");
}

// Round-off of a row's own size passes in every unit; a violation of half
// a unit of the data fails where the integer amount loses it.
TEST(WcspAnswerCheck, RowsMeasuredByTheirOwnSizeInEveryUnit) {
    for (double u : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
        SCOPED_TRACE(u);
        WcspReported p;
        // Round-off, and a row whose terms cancel beside a row of size 0.3 u.
        std::vector<WcspAnswerRow> rows = {hard_at_most(3.0 * u * (1.0 + 1e-13), 3.0 * u),
                                           hard_at_most((0.1 + 0.2 - 0.3) * u, 0.0), hard_at_most(0.3 * u, 0.3 * u)};
        EXPECT_TRUE(wcsp_check_answer(rows, p).ok);
        rows[0].value = 3.5 * u;
        p.hard = p.penalty = wcsp_row_amount(rows[0]);
        const WcspAnswerCheck k = wcsp_check_answer(rows, p);
        // Counted and reported, the broken row is the answer's own figure;
        // lost to the truncation it fails.
        if (p.hard > 0.0) {
            EXPECT_TRUE(k.ok);
        } else {
            EXPECT_FALSE(k.ok);
            EXPECT_EQ(k.what, "hard row");
            EXPECT_EQ(k.row, 0);
        }
    }
}

// A row class that hides its violation: the search sees no penalty.
class HidingRow : public WcspSimpleFunc {
public:
    HidingRow(Wcsp* host, int weight, double a, double b, int type) : WcspSimpleFunc(host, weight, a, b, type) {}
    void preprocess() override {
        for (int v : variables) host->addVariableToConstraint(index, v);
    }
    int64_t violation(const WcspSolution&, int& value, int& bound, int& side) override {
        value = bound = 0;
        side = 1;
        return 0;
    }
    int64_t evaluate(const WcspSolution&) override { return 0; }
    static WcspSimpleFunc* make(Wcsp* host, int weight, double a, double b, int type) {
        return wcsp_new_constraint<HidingRow>(host, weight, a, b, type);
    }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WcspAnswerRun : public WcspModel {
protected:
    int run(double iterations = 200.0) {
        int level = 0;
        double seconds = -1.0;
        const int rc = wcsp_method_entry(&level, &seconds, &iterations);
        wcsp_store_result();
        return rc;
    }
    std::string result_file() {
        wcsp_name_result(current_result);
        ScratchDir dir("kelvo_");
        if (!dir.ok()) return "";
        result_file_reset();
        write_solution_file(current_result, "wcspcheck");
        return slurp("wcspcheck.sol");
    }
    // x, y binary; hard "xy": x y <= 0 (of the hiding class); maximise
    // x + y up to 2.
    void build_hidden_row() {
        RowDef xy = row("xy", Upper, {{0, 1.0}, {1, 1.0}}, 0.0, 0.0);
        xy.nonlinear = true;
        RowDef obj = row("obj", Max, {{0, 1.0}, {1, 1.0}});
        obj.weight = 1.0;
        obj.target = 2.0;
        build({binary("x"), binary("y")}, {xy, obj});
    }
};

TEST_F(WcspAnswerRun, HiddenViolationEndsWithMessage131) {
    build_hidden_row();
    wcsp_nonlinear_factory() = HidingRow::make;
    const int rc = run();
    wcsp_nonlinear_factory() = nullptr;
    ASSERT_EQ(rc, 0);
    // The search took both sites: the row it could not see is broken.
    ASSERT_EQ(value_of(0) * value_of(1), 1.0);
    kelvoResult* r = current_result;
    EXPECT_EQ(r->errorCode, 131);
    EXPECT_EQ(r->errorMessage,
              "<<KELVO 131>> answer check failed: hard penalty 0 reported, 1 at the assignment.");
    const std::string text = result_file();
    EXPECT_NE(text.find("STATUS                                                  ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("<<KELVO 131>> answer check failed: hard penalty"), std::string::npos) << text;
    // The assignment as found is still printed.
    EXPECT_NE(text.find("V# 1 x"), std::string::npos) << text;
}

TEST_F(WcspAnswerRun, TheSameModelWithItsOwnRowClassPasses) {
    build_hidden_row();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(value_of(0) * value_of(1), 0.0);
    EXPECT_FALSE(current_result->hasMessage()) << current_result->errorMessage;
    EXPECT_DOUBLE_EQ(current_result->optimal, 1.0);
}

// A hard row x + y <= 1 and the objective x + y up to 2, every coefficient
// and side in units u: where the integer amounts lose the row's violation
// the search takes both and the answer is refused; never a normal end with
// the row broken.
TEST_F(WcspAnswerRun, LinearRowInEveryUnitEndsRightOrRefused) {
    for (double u : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
        SCOPED_TRACE(u);
        RowDef xy = row("xy", Upper, {{0, u}, {1, u}}, 0.0, u);
        RowDef obj = row("obj", Max, {{0, 1.0}, {1, 1.0}});
        obj.weight = 1.0;
        obj.target = 2.0;
        build({binary("x"), binary("y")}, {xy, obj});
        wcsp_free_globals();
        ASSERT_EQ(run(), 0);
        const bool holds = u * value_of(0) + u * value_of(1) <= u;
        if (current_result->hasMessage()) {
            EXPECT_FALSE(holds);
            EXPECT_EQ(current_result->errorMessage.rfind("<<KELVO 131>> answer check failed: hard row", 0), 0u)
                << current_result->errorMessage;
        } else {
            EXPECT_TRUE(holds);
            EXPECT_DOUBLE_EQ(current_result->optimal, 1.0);
        }
        // Below one unit the amounts are 0: the search cannot keep the row.
        if (u < 1.0) {
            EXPECT_TRUE(current_result->hasMessage());
        }
        if (u == 1e-6) {
            EXPECT_EQ(current_result->errorMessage,
                      "<<KELVO 131>> answer check failed: hard row 0 reported, 1e-06 at the assignment (row 1).");
        }
    }
}

}  // namespace

namespace {

using namespace wcsp_model;

class WcspObjectiveRun : public WcspModel {};

// The printed value is the objective at the printed assignment, also where
// it is not a whole number (the search's amounts are).
TEST_F(WcspObjectiveRun, FractionalObjectiveIsPrintedAsTheModelHasIt) {
    for (double c : {2.5, -2.5, 0.25, 1e6 + 0.5}) {
        SCOPED_TRACE(c);
        RowDef obj = row("obj", Max, {{0, c}, {1, 1.0}});
        obj.weight = 1.0;
        obj.target = 1e7;
        build({binary("x"), binary("y")}, {obj});
        wcsp_free_globals();
        int level = 0;
        double seconds = -1.0, iterations = 50.0;
        ASSERT_EQ(wcsp_method_entry(&level, &seconds, &iterations), 0);
        EXPECT_FALSE(current_result->hasMessage()) << current_result->errorMessage;
        EXPECT_EQ(current_result->optimal, c * value_of(0) + value_of(1));
    }
}

}  // namespace
