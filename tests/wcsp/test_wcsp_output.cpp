/*
 * Pins down the text a weighted constraint solver prints and the violation table it leaves after a
 * search. Each test installs a recorder through scoped seams, builds a small model from fixture
 * constraints, solves it with standard output captured, then checks the captured text, the
 * recorded progress reports or the table cells. Scripted constraints return chosen amounts, values
 * and sides, so the expected rows are known without depending on the search path. The recorder
 * holds the reports, clock, constraint names and table that the checks read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "wcsp_fixtures.h"

using namespace wcsp_test;

namespace {

std::string solveAndCapture(RealWcsp& w, int P) {
    // Google Test allows one stdout capture at a time, so each one must be ended by
    // GetCapturedStdout before the next begins.
    testing::internal::CaptureStdout();
    w.solve(P);
    return testing::internal::GetCapturedStdout();
}

// x0 + x1 == 1 over two binaries; seed 1 starts at (0, 0), the greedy step
// satisfies it.
void buildPair(RealWcsp& w, int type) {
    w.setVariables(2, {2, 2});
    new LinearFixture(&w, 1, type, {0, 1}, LinearFixture::identity(2, 2), LinearFixture::Eq, 1);
}

}  // namespace

TEST(WcspOutput, NormalLevelTranscript) {
    Recorder rec;
    // Locals are destroyed in reverse order: w goes first, then seams, and rec outlives both.
    ScopedSeams seams(rec);
    RealWcsp w;
    buildPair(w, WcspConstraint::Hard);
    // At (0, 0) the sum misses 1 by one, hence the opening penalty 1/0. The greedy step brings it
    // to 0/0, so the search closes at iteration 0.
    EXPECT_EQ(solveAndCapture(w, 1),
              "<preprocess begin>.<preprocess end>\n"
              "preprocessing time= 0(s) \n"
              "<iteration begin>\n"
              "# random seed = 1\n"
              "(hard/soft) penalty= 1/0, time= 0.00(s) \n"
              "<greedyupdate begin>..<greedyupdate end>\n"
              "greedyupdate time= 0(s) \n"
              "# (hard/soft) penalty= 0/0\n"
              "# cpu time = 0.00/0.00(s)\n"
              "# iteration = 0/0\n"
              "<iteration end>\n");
    EXPECT_EQ(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports[0].code, 0);  // the preprocessing's progress
    EXPECT_EQ(rec.reports[0].hard, 1.0);
    EXPECT_EQ(rec.reports[0].semiHard, 1.0);
    EXPECT_EQ(rec.reports[0].iteration, -1);
    EXPECT_EQ(rec.reports[1].code, 1);
    // This model has no semi-hard constraint and the last report carries -1 for it; the semi-hard
    // test expects 0 there once its constraint is satisfied.
    EXPECT_EQ(rec.reports[1].semiHard, -1.0);
}

TEST(WcspOutput, SemiHardTranscriptWithTriesAndTimes) {
    Recorder rec;
    ScopedSeams seams(rec);
    // The clock starts far from zero, yet the transcript expects 0.00, so printed times must be
    // elapsed rather than absolute.
    rec.now = 100.0;
    wcspTryCount = 2;
    wcspRandomSeed = 1;
    RealWcsp w;
    buildPair(w, WcspConstraint::SemiHard);
    // Two tries are allowed, but only the heading of try 1 is expected because that try already
    // reaches zero penalty.
    EXPECT_EQ(solveAndCapture(w, 2),
              "<preprocess begin>.<preprocess end>\n"
              "preprocessing time= 0(s) \n"
              "<iteration begin>\n"
              "--- TryCount = 1 ---\n"
              "# random seed = 1\n"
              "(hard/semihard/soft) penalty= 0/1/0, time= 0.00(s) \n"
              "<greedyupdate begin>..<greedyupdate end>\n"
              "greedyupdate time= 0(s) \n"
              "# (hard/semiard/soft) penalty= 0/0/0\n"
              "# cpu time = 0.00/0.00(s)\n"
              "# iteration = 0/0\n"
              "<iteration end>\n");
    EXPECT_EQ(rec.reports.back().semiHard, 0.0);
}

TEST(WcspOutput, SilentLevelPrintsGreedyDotsOnly) {
    // The sizes straddle 10, where the integer tenth changes from 0 to 1; 25 is a size that 10
    // does not divide.
    for (int n : {1, 5, 9, 10, 20, 25}) {
        Recorder rec;
        ScopedSeams seams(rec);
        RealWcsp w;
        w.setVariables(n, std::vector<int>(static_cast<size_t>(n), 3));
        new ScriptedConstraint(&w, 1, WcspConstraint::Soft, {0});
        const int tenth = n / 10;
        size_t dots = 0;
        // A dot falls due whenever k reaches the next multiple of tenth. Below 10 variables tenth
        // is 0, so each k gives a dot. For n = 10 and n = 20 the count is 9, since k = 0 gives
        // none; for n = 25, tenth is 2 and k = 2, 4, ..., 24 gives 12.
        for (int k = 0; k < n; ++k)
            if (k >= static_cast<int>(dots + 1) * tenth) ++dots;
        EXPECT_EQ(solveAndCapture(w, 0), std::string(dots, '.')) << n;
        if (n < 10) {
            EXPECT_EQ(dots, static_cast<size_t>(n));
        }
    }
}

TEST(WcspOutput, ImprovementTraceAndPhaseLines) {
    Recorder rec;
    ScopedSeams seams(rec);
    rec.tickPerReport = 0.5;
    wcspRandomSeed = 3;
    // Amounts that fall as the search goes on: hard 1 until iteration 7,
    // soft 20 - iteration / 5; a lure keeps moves on offer.
    class Falling : public ScriptedConstraint {
    public:
        using ScriptedConstraint::ScriptedConstraint;
        // Integer division lowers the soft amount by one every five iterations: 20 for 0 to 4, 18
        // at iteration 12, 8 at iteration 60. That leaves ample room for the more than five
        // improvements demanded below.
        int64_t evaluate(const WcspSolution& s) override {
            if (type == Hard) return s.iteration < 7 ? 1 : 0;
            return 20 - s.iteration / 5;
        }
    };
    RealWcsp w;
    w.setVariables(4, std::vector<int>(4, 3));
    new Falling(&w, 1, WcspConstraint::Hard, {0, 1, 2, 3});
    new Falling(&w, 1, WcspConstraint::Soft, {0, 1, 2, 3});
    auto* lure = new ScriptedConstraint(&w, 1, WcspConstraint::Soft, {0, 1, 2, 3});
    for (int v = 0; v < 4; ++v)
        for (int t = 0; t < 3; ++t) lure->moves.push_back({v, t, -1});
    w.setIterationLimit(60);
    w.setTraceInterval(5);
    w.setPrintLevel(3);
    std::string out = solveAndCapture(w, 1);
    std::istringstream in(out);
    int improvements = 0, traces = 0, phases = 0;
    const std::regex improvement(
        "\\(hard/soft\\) penalty= \\d+/\\d+, time= \\d+\\.\\d\\d\\(s\\), iteration= \\d+");
    // The literal 4 is the number of variables set above and must change with it. Group 1 is the
    // leading number, checked below against the trace interval of 5.
    const std::regex trace(
        "(\\d+), \\d+\\.\\d\\d\\(s\\), \\d+: \\d+->\\d+, \\S+ \\d+/\\d+, \\d+/\\d+, t= \\d+, "
        "<\\d+>\\(\\d+/4\\) .*");
    const std::regex phase(
        "\\d+, \\d+\\.\\d\\d\\(s\\), #phases= \\d+, #runs= \\d+, length= \\d+\\.\\d\\d, "
        "best/ub= \\S+/\\S+(, avg\\./max #iterations= \\S+)?");
    // regex_match must cover the whole line, so a line with extra text around an improvement or
    // phase pattern is not counted.
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, improvement)) ++improvements;
        if (std::regex_match(l, m, trace)) {
            ++traces;
            EXPECT_EQ(std::stoi(m[1]) % 5, 0) << l;
        }
        if (std::regex_match(l, phase)) ++phases;
    }
    EXPECT_GT(improvements, 5) << out;
    EXPECT_GT(traces, 5) << out;
    EXPECT_GT(phases, 0) << out;
    EXPECT_THAT(out, testing::HasSubstr("--- End Phase-I iteration ---\n"));
}

TEST(WcspOutput, ResultTableRows) {
    Recorder rec;
    ScopedSeams seams(rec);
    RealWcsp w;
    w.setVariables(1, {2});
    struct Row {
        int type, weight;
        int64_t amount;
        int value, bound, side;
    } rows[] = {
        {WcspConstraint::Soft, 4, 2, 1, 3, -2},      // 0
        {WcspConstraint::Hard, 1, 1, 5, 3, 1},       // 1
        {WcspConstraint::Soft, 9, 0, 0, 0, 1},       // 2: satisfied, no row
        {WcspConstraint::SemiHard, 1, 1, 7, 7, 0},   // 3
        {WcspConstraint::Hard, 1, 3, 9, 6, 2},       // 4
        {WcspConstraint::Soft, 1000, 3000000, 3000000, 0, -1},  // 5
    };
    for (const Row& r : rows) {
        auto* c = new ScriptedConstraint(&w, r.weight, r.type, {0});
        c->amount = r.amount;
        c->reportedValue = r.value;
        c->reportedBound = r.bound;
        c->reportedSide = r.side;
        // Names are pushed in construction order, so position in rec.names matches the
        // constraint's index.
        rec.names.push_back("row" + std::to_string(c->index));
    }
    // Replaces the name pushed for constraint 0, so it has to follow the loop. The comma must
    // reach the cell unchanged.
    rec.names[0] = "cost,a";
    w.setIterationLimit(1);
    solveAndCapture(w, 0);
    TableWriter& t = rec.table;
    ASSERT_EQ(t.rowCount(), 5);
    struct Expected {
        const char *index, *name, *type, *value, *op, *bound, *amount, *weight, *penalty;
    } expected[] = {
        {"1", "row1", "HARD", "5", "<=", "3", "1", nullptr, nullptr},
        {"4", "row4(u)", "HARD", "9", "<=", "6", "3", nullptr, nullptr},
        {"3", "row3", "S.HARD", "7", "==", "7", "1", nullptr, nullptr},
        {"0", "cost,a(l)", "SOFT", "1", ">=", "3", "2", "4", "8"},
        {"5", "row5", "SOFT", "3000000", ">=", "0", "3000000", "1000", "3000000000"},
    };
    for (int r = 0; r < 5; ++r) {
        const Expected& e = expected[r];
        auto cell = [&](const char* key) {
            // The marker keeps a missing cell distinct from an empty one.
            return t.cell(r, key).value_or("<none>");
        };
        EXPECT_EQ(cell("_1"), "F#");
        EXPECT_EQ(cell("_2"), e.index);
        EXPECT_EQ(cell("NAME"), e.name);
        EXPECT_EQ(cell("TYPE"), e.type);
        EXPECT_EQ(cell("VALUE"), e.value);
        EXPECT_EQ(cell("_3"), e.op);
        EXPECT_EQ(cell("BOUND"), e.bound);
        EXPECT_EQ(cell("AMOUNT"), e.amount);
        EXPECT_EQ(cell("WEIGHT"), e.weight ? e.weight : "<none>");
        EXPECT_EQ(cell("PENALTY"), e.penalty ? e.penalty : "<none>");
    }
    // Column order and formats.
    testing::internal::CaptureStdout();
    t.print(nullptr, false);
    std::string printed = testing::internal::GetCapturedStdout();
    std::string header = printed.substr(0, printed.find('\n'));
    // The width 9 is that of the longest name, "cost,a(l)". NAME leaves five spare columns, three
    // of them on the left: 5 + 3 = 8.
    EXPECT_EQ(header.find("NAME"), 8u) << header;  // 2 + 1 + 1 + 1, then centred in 9
    EXPECT_LT(header.find("TYPE"), header.find("VALUE"));
    EXPECT_LT(header.find("BOUND"), header.find("AMOUNT"));
    EXPECT_LT(header.find("AMOUNT"), header.find("WEIGHT"));
    EXPECT_LT(header.find("WEIGHT"), header.find("PENALTY"));
    // Names are left-aligned: five blanks pad row1 to 9, and one more separates the columns.
    EXPECT_THAT(printed, testing::HasSubstr("\nF# 1 row1      HARD"));
    EXPECT_THAT(printed, testing::HasSubstr(" <= "));

    // The previous table is cleared by the next search.
    solveAndCapture(w, 0);
    // Rows left over from the first search would make this 10.
    EXPECT_EQ(rec.table.rowCount(), 5);
}

TEST(WcspOutput, LongNameIsCutAtACharacterBoundary) {
    Recorder rec;
    ScopedSeams seams(rec);
    RealWcsp w;
    w.setVariables(1, {2});
    auto* c = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0});
    // A nonzero amount is needed for the constraint to get a row at all.
    c->amount = 1;
    c->reportedSide = 2;
    std::string name;
    for (int i = 0; i < 800; ++i) name += "名";  // 3 bytes each
    rec.names.push_back(name);
    w.setIterationLimit(1);
    solveAndCapture(w, 0);
    const std::optional<std::string> cell = rec.table.cell(0, "NAME");
    ASSERT_TRUE(cell);
    EXPECT_LE(cell->size(), 2048u);
    // Guards the subtraction below, which would wrap around for a shorter cell.
    ASSERT_GE(cell->size(), 3u);
    EXPECT_EQ(cell->substr(cell->size() - 3), "(u)");
    std::string stem = cell->substr(0, cell->size() - 3);
    EXPECT_EQ(stem.size() % 3, 0u);
    EXPECT_EQ(stem, name.substr(0, stem.size()));
    // With the suffix taking 3 of 2048 bytes, the stem can hold at most 2045. The only multiple of
    // 3 from 2041 to 2045 is 2043, so these checks together demand exactly 681 whole characters.
    EXPECT_GT(stem.size(), 2040u);
}
