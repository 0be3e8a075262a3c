/*
 * These tests fill kelvoResult records by hand, the way a solver would, and check what the record
 * derives from the raw numbers: slacks, infinite bounds, infeasibilities, replaced objective
 * values and trimmed names. The usual order is setProblemInfo first, since it sets the counts that
 * setVectors checks against, then setVectors, then setSolveResult, which may read the stored
 * vectors. An errorFlag of 5 stands for a run without a solution throughout. Calls that end the
 * process are run as death tests, and NameList, the container for the names, is tested on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"

namespace {

// Stands for a bound that does not exist, for the slack of a free variable or the objective row,
// and for a residual that has no usable value.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Resets the service bindings around each test.
class KelvoResultTest : public ::testing::Test {
protected:
    void SetUp() override { result_hooks() = ResultHooks(); }
    void TearDown() override { result_hooks() = saved_; }
    // Initialised when the fixture is constructed, which is before SetUp clears the hooks, so it
    // holds the bindings that were in force before the test.
    ResultHooks saved_ = result_hooks();
};

// n starts at -1 so that a hook that was never called can be told from one called with zero
// values.
struct SetAllRecord {
    int calls = 0;
    int n = -1;
    std::vector<double> x;
};
// The hook receives no context argument, so its record has to be global. Tests assign a fresh
// SetAllRecord before use, or the call count would carry over.
SetAllRecord g_setAll;
void recordSetAll(const double* x, int n) {
    ++g_setAll.calls;
    g_setAll.n = n;
    // Copies the values, because the caller's array may be gone by the time the test looks at
    // them.
    g_setAll.x.assign(x, x + n);
}
void noisySetAll(const double*, int) { std::fputs("SET_ALL\n", stderr); }

// Two variables (x in [0,10] at 3, y free at -2) and three functions
// (a row <= 4 at 5, a >= row at 1 marked TGOUT, the objective).
void fillSmall(kelvoResult& r, int algorithm = 0) {
    r.setProblemInfo(2, 0, 3, 1, algorithm, 0, 0, 0, 0, 0, 0);
    const double x[] = {3.0, -2.0}, dual[] = {0.1, 0.2}, lo[] = {0.0, 0.0}, up[] = {10.0, 0.0};
    // The type code decides which bounds count: 3 uses both, 4 uses neither. The zeros given as
    // bounds for y are fillers and must not be taken as a range from 0 to 0.
    const int kvar[] = {3, 4}, st[] = {0, 0};
    const double fv[] = {5.0, 1.0, 7.0}, fd[] = {1.5, 2.5, 9.0}, flo[] = {0.0, 2.0, 0.0},
                 fup[] = {4.0, 0.0, 0.0};
    // Code 2 is a row with only an upper bound, 1 a row with only a lower bound and -1 the
    // objective. Status 6 on the second row is the TGOUT mark.
    const int kfnc[] = {2, 1, -1}, fst[] = {2, 6, 0};
    r.setVectors(2, x, kvar, dual, lo, up, st, 3, fv, kfnc, fd, flo, fup, fst, nullptr, nullptr);
}

}  // namespace

// Zero would be a legal iteration count, gap or penalty, so -1 tells that nothing has been stored
// yet. Other tests here rely on it to show that a setter left a field alone.
TEST_F(KelvoResultTest, StartsWithTheDocumentedInitialValues) {
    kelvoResult r;
    EXPECT_FALSE(r.problemName.has_value());
    EXPECT_EQ(r.iteration, -1);
    EXPECT_EQ(r.pivotCountA, -1);
    EXPECT_EQ(r.pivotCountB, 0);
    EXPECT_EQ(r.partialProblemCount, -1);
    EXPECT_EQ(r.gap, -1.0);
    EXPECT_EQ(r.iisInfeasibility, -1.0);
    EXPECT_EQ(r.hardPenalty, -1.0);
    EXPECT_EQ(r.semiHardPenalty, -1.0);
    EXPECT_EQ(r.softPenalty, -1.0);
    EXPECT_EQ(r.hardPenaltyCopy, -1.0);
    EXPECT_EQ(r.softPenaltyCopy, -1.0);
    EXPECT_EQ(r.scheduleObjective, -1);
    EXPECT_EQ(r.scheduleBest, -1.0);
    EXPECT_EQ(r.headerSet + r.resultSet + r.vectorsSet + r.errorFlag + r.nVar + r.nFnc, 0);
    EXPECT_EQ(r.terminateReason, nullptr);
    EXPECT_EQ(r.sdpData, nullptr);
}

TEST_F(KelvoResultTest, SetVectorsComputesSlacksBoundsAndInfeasibilities) {
    kelvoResult r;
    fillSmall(r);
    ASSERT_EQ(r.vectorsSet, 1);
    EXPECT_DOUBLE_EQ(r.varSlack[0], 3.0);  // min(3-0, 10-3)
    EXPECT_EQ(r.varSlack[1], kInf);         // free
    EXPECT_EQ(r.varLower[1], -kInf);
    EXPECT_EQ(r.varUpper[1], kInf);
    EXPECT_EQ(r.boundInfeasibility, 0.0);   // free variable leaves it alone
    EXPECT_DOUBLE_EQ(r.fncSlack[0], -1.0);  // 4 - 5
    EXPECT_EQ(r.fncLower[0], -kInf);        // upper-only row
    EXPECT_DOUBLE_EQ(r.fncSlack[1], -1.0);  // 1 - 2, but TGOUT
    EXPECT_EQ(r.fncUpper[1], kInf);
    // fillSmall passes 9.0 as the dual of this row, and setVectors replaces it with zero because
    // the row is the objective.
    EXPECT_EQ(r.fncDual[2], 0.0);  // objective row
    EXPECT_EQ(r.fncSlack[2], kInf);
    EXPECT_EQ(r.fncLower[2], -kInf);
    // An infeasibility keeps the sign of the violated slack, so one unit over the limit reads as
    // -1.0 and zero means no violation.
    EXPECT_DOUBLE_EQ(r.constraintInfeasibility, -1.0);
    EXPECT_EQ(r.varName.size(), 2u);
    EXPECT_EQ(r.fncName.size(), 3u);
}

TEST_F(KelvoResultTest, SetVectorsBoundTypesAndBelowLowerBound) {
    kelvoResult r;
    r.setProblemInfo(3, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    // fixed at 2 (value 2.5), lower-only at 1 (value 0.5), upper-only at 4 (value 1)
    const double x[] = {2.5, 0.5, 1.0}, lo[] = {2.0, 1.0, -7.0}, up[] = {9.0, 9.0, 4.0};
    // Codes 0, 1 and 2 mean fixed, lower bound only and upper bound only. The 9.0 and -7.0 in the
    // bound arrays belong to bounds that the code rules out. For the fixed variable the lower
    // value 2.0 serves as both bounds, so its upper bound must read 2.0 and not 9.0.
    const int kvar[] = {0, 1, 2};
    // Null is accepted for the duals and the status, and for all the function arrays when their
    // count is 0.
    r.setVectors(3, x, kvar, nullptr, lo, up, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(r.varSlack[0], 0.5);
    EXPECT_EQ(r.varUpper[0], 2.0);
    EXPECT_DOUBLE_EQ(r.varSlack[1], -0.5);
    EXPECT_EQ(r.varUpper[1], kInf);
    EXPECT_DOUBLE_EQ(r.varSlack[2], 3.0);
    EXPECT_EQ(r.varLower[2], -kInf);
    // This is the slack of the second variable, 0.5 - 1.0. The fixed variable is also off its
    // bound, but its slack is stored as +0.5.
    EXPECT_DOUBLE_EQ(r.boundInfeasibility, -0.5);
}

TEST_F(KelvoResultTest, SetVectorsHandsXToTheSystemOnlyWhenItFits) {
    result_hooks().set_all_var_values = recordSetAll;
    g_setAll = SetAllRecord();
    kelvoResult r;
    fillSmall(r);
    EXPECT_EQ(g_setAll.calls, 1);
    EXPECT_EQ(g_setAll.n, 2);
    EXPECT_EQ(g_setAll.x, (std::vector<double>{3.0, -2.0}));

    // The record is global, so the call from the first half has to be wiped before the count of 0
    // means anything.
    g_setAll = SetAllRecord();
    kelvoResult w;
    fillSmall(w, 9);  // the weighted-CSP search sets its own values
    EXPECT_EQ(g_setAll.calls, 0);

    // no solution and no vectors: nothing is kept and nothing handed on
    kelvoResult none;
    // The flag has to be set before setVectors, which looks at it to decide whether there are
    // values to keep.
    none.errorFlag = 5;
    none.setVectors(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(none.vectorsSet, 0);
    EXPECT_TRUE(none.varValue.empty());
    EXPECT_EQ(g_setAll.calls, 0);
}

// With no solution the value array may be null and must not be read. varValue is still sized to
// the variable count and reads 0.0, and the bounds are stored as usual, so vectorsSet becomes 1;
// in the test above there was nothing to store and it stayed 0.
TEST_F(KelvoResultTest, SetVectorsWithoutSolutionKeepsBoundsOnly) {
    kelvoResult r;
    r.errorFlag = 5;
    r.setProblemInfo(1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    const double lo[] = {-1.0}, up[] = {1.0};
    const int kvar[] = {3};
    r.setVectors(1, nullptr, kvar, nullptr, lo, up, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.vectorsSet, 1);
    EXPECT_EQ(r.varLower[0], -1.0);
    EXPECT_EQ(r.varUpper[0], 1.0);
    EXPECT_EQ(r.varValue[0], 0.0);
    EXPECT_EQ(r.boundInfeasibility, 0.0);
}

using KelvoResultDeathTest = KelvoResultTest;

TEST_F(KelvoResultDeathTest, SetVectorsChecksCountsBeforeAnythingElse) {
    // The System double would write first if it were called before the check.
    result_hooks().set_all_var_values = noisySetAll;
    kelvoResult r;
    r.setProblemInfo(2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0);
    // The arrays hold three entries, so even the calls with a wrong count pass valid memory.
    const double x[] = {1, 2, 3};
    const int k[] = {4, 4, 4};
    // The count is compared with the one given to setProblemInfo. The ^ anchor demands that this
    // line is the first thing on stderr, so a line from noisySetAll ahead of it would make the
    // match fail.
    EXPECT_EXIT(r.setVectors(3, x, k, x, x, x, k, 1, x, k, x, x, x, k, nullptr, nullptr),
                testing::ExitedWithCode(1), "^setVectors: Impossible\\. nvar = 3 nVar = 2\n$");
    EXPECT_EXIT(r.setVectors(2, x, k, x, x, x, k, 2, x, k, x, x, x, k, nullptr, nullptr),
                testing::ExitedWithCode(1), "^setVectors: Impossible\\. nfnc = 2 nFnc = 1\n$");
    // Both counts are right this time, so the call gets as far as the type codes, and the message
    // names the index and value of the bad one.
    const int bad[] = {4, 7};
    EXPECT_EXIT(r.setVectors(2, x, bad, x, x, x, k, 1, x, k, x, x, x, k, nullptr, nullptr),
                testing::ExitedWithCode(1), "Impossible\\. Invalid type of variable\\. kvar\\[1\\] = 7\n$");
}

TEST_F(KelvoResultTest, SetSolveResultObjectiveSentinelsAndResidual) {
    struct Case {
        double objective;
        int minimize;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // From 1e50 on an objective counts as no value and becomes the worst one for the sense:
    // +infinity when minimizing, -infinity when maximizing. 1e49 is still kept as it is. NaN needs
    // care of its own, since it compares false with everything and would slip past a plain
    // "objective >= 1e50".
    const Case cases[] = {{1e49, 1, 1e49}, {1e49, 0, 1e49}, {1e50, 1, kInf},
                          {1e50, 0, -kInf}, {nan, 1, kInf},   {nan, 0, -kInf},
                          {-3.5, 0, -3.5}};
    for (const Case& c : cases) {
        kelvoResult r;
        r.setProblemInfo(0, 0, 0, c.minimize, 0, 0, 0, 0, 0, 0, 0);
        r.setSolveResult(4, c.objective, -1.0, 0.5, 1e-8, 0, nullptr, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0,
                         0, 0, 0);
        EXPECT_EQ(r.optimal, c.expected) << c.objective << " min=" << c.minimize;
        EXPECT_EQ(r.residual, kInf);  // negative residual
        EXPECT_EQ(r.iteration, 4);
        EXPECT_EQ(r.factorizationCount, 4);
        EXPECT_EQ(r.resultSet, 1);
        // A null message is stored as an empty string, so readers of errorMessage need no null
        // check.
        EXPECT_EQ(r.errorMessage, "");
    }
}

TEST_F(KelvoResultTest, SetSolveResultByMethod) {
    kelvoResult simplex;
    simplex.setProblemInfo(0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0);
    // The last three arguments are the two pivot counts and the number of partial problems. With
    // algorithm 3 the pivot counts are stored and the iteration count 9 is not, so iteration keeps
    // its initial -1.
    simplex.setSolveResult(9, 1.0, 0.25, 0, 0, 0, "m", 7, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 11, 12, -1);
    EXPECT_EQ(simplex.iteration, -1);  // not stored for the simplex
    EXPECT_EQ(simplex.pivotCountA, 11);
    EXPECT_EQ(simplex.pivotCountB, 12);
    EXPECT_EQ(simplex.residual, 0.25);  // -1 partial problems means none
    EXPECT_EQ(simplex.errorMessage, "m");
    EXPECT_EQ(simplex.errorCode, 7);

    kelvoResult bb;
    bb.setProblemInfo(0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0);
    // Five partial problems mark a branch-and-bound run. The residual 0.25 passed in is then
    // replaced by 0, where -1 partial problems in the case above let it through.
    bb.setSolveResult(9, 1.0, 0.25, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 5);
    EXPECT_EQ(bb.partialProblemCount, 5);
    EXPECT_EQ(bb.residual, 0.0);

    kelvoResult none;
    none.setProblemInfo(0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    // The sixth argument is the error flag. With 5 the objective and the iteration count are not
    // taken over and the residual becomes infinite, but the elapsed time of 3.0 is still recorded.
    none.setSolveResult(9, 1.0, 0.25, 3.0, 0, 5, "x", 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 5);
    EXPECT_EQ(none.residual, kInf);
    EXPECT_EQ(none.iteration, -1);
    EXPECT_EQ(none.optimal, 0.0);
    EXPECT_EQ(none.elapsedtime, 3.0);
}

TEST_F(KelvoResultTest, SetSolveResultInElasticModeTakesTheOwnObjectiveRow) {
    result_hooks().original_objective_index = [] { return 2; };
    kelvoResult r;
    fillSmall(r);
    r.setSolveResult(1, -4.0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(r.iisInfeasibility, 4.0);
    EXPECT_EQ(r.optimal, 7.0);

    result_hooks().original_objective_index = [] { return 99; };  // outside the vectors
    kelvoResult s;
    fillSmall(s);
    s.setSolveResult(1, -4.0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s.optimal, -4.0);
    EXPECT_EQ(s.iisInfeasibility, -1.0);
}

TEST_F(KelvoResultTest, HeaderAndProgressSetters) {
    kelvoResult r;
    // The last argument asks for crossover. Algorithm 3 suppresses it, while algorithm 13 further
    // down lets the same request through.
    r.setProblemInfo(2, 1, 3, 0, 3, 99, 1, 2, 8, 7, 1);
    EXPECT_EQ(r.crossover, 0);  // never with the simplex itself
    EXPECT_EQ(r.dummyObjective, 1);
    EXPECT_EQ(r.headerSet, 1);
    r.setProblemInfo(2, 1, 3, 0, 13, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(r.crossover, 1);

    // A 64-bit type is needed because 5 GiB does not fit in an int. The setter turns bytes into
    // MiB, so 5 * 2^30 / 2^20 gives 5120.
    const int64_t gib = int64_t(1) << 30;
    r.setBranchAndBoundProgress(4, 10.0, 10.0, 3, 2, 1, 0.0, 5 * gib, 6 * gib, 1 << 20, 0);
    EXPECT_EQ(r.phase, 4);
    EXPECT_EQ(r.memoryMb[0], 5120);
    EXPECT_EQ(r.memoryMb[1], 6144);
    EXPECT_EQ(r.memoryMb[2], 1);
    EXPECT_EQ(r.memoryMb[3], 0);
    EXPECT_EQ(r.optimal, 10.0);
    // Phase 4 is passed again, but the bounds 10.0 and 9.5 are now apart, and the record stores
    // phase 3.
    r.setBranchAndBoundProgress(4, 10.0, 9.5, 3, 2, 1, 0.05, 0, 0, 0, 0);
    EXPECT_EQ(r.phase, 3);
    EXPECT_EQ(r.bbLower, 9.5);
    EXPECT_EQ(r.resultSet, 1);

    r.setWcspProgress(0, 1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(r.hardPenaltyCopy, 1.0);
    EXPECT_EQ(r.softPenaltyCopy, 3.0);
    EXPECT_EQ(r.bestObjective, 4.0);

    kelvoResult s;
    // A best value of -1 means that there is none, so scheduleBest stays at -1.0; the 42 in the
    // next call is stored.
    s.setScheduleResult(2.5, 10, 1.0, nullptr, 0, -1, 0);
    EXPECT_EQ(s.scheduleBest, -1.0);
    s.setScheduleResult(2.5, 10, 1.0, "done", 0, 42, 0);
    EXPECT_EQ(s.scheduleBest, 42.0);
    EXPECT_EQ(s.softPenaltyCopy, 2.5);
    EXPECT_EQ(s.errorMessage, "done");
}

// A name of blanks only is kept as an empty name, while an empty string removes the name
// altogether. Blanks are cut at both ends but not inside.
TEST_F(KelvoResultTest, NamesAreTrimmedAndCopiedOnCharacterBoundaries) {
    kelvoResult r;
    r.setProblemName("   ");
    ASSERT_TRUE(r.problemName.has_value());
    EXPECT_EQ(*r.problemName, "");
    r.setProblemName("");
    EXPECT_FALSE(r.problemName.has_value());
    r.setProblemName("  ab c  ");
    EXPECT_EQ(*r.problemName, "ab c");

    char buf[40];
    // The filler shows how far copyProblemName writes. Bytes up to index 31 must be overwritten,
    // the unused ones with zeros, and index 32 must still hold the Z.
    std::memset(buf, 'Z', sizeof buf);
    r.copyProblemName(buf);
    EXPECT_STREQ(buf, "ab c");
    EXPECT_EQ(buf[31], '\0');
    EXPECT_EQ(buf[32], 'Z');  // exactly 32 bytes written

    r.setProblemName(std::string(40, 'a').c_str());
    std::memset(buf, 'Z', sizeof buf);
    r.copyProblemName(buf);
    EXPECT_EQ(std::string(buf, 32), std::string(32, 'a'));  // no terminator, as strncpy
    EXPECT_EQ(buf[32], 'Z');

    r.setProblemName((std::string(31, 'a') + "\xc3\xa9").c_str());  // é across byte 32
    std::memset(buf, 'Z', sizeof buf);
    // The two-byte character would start at index 31 and end beyond the 32 bytes. Copying half of
    // it would leave broken UTF-8, so it is left out and a zero takes its place.
    r.copyProblemName(buf);
    EXPECT_EQ(std::string(buf), std::string(31, 'a'));
    EXPECT_EQ(buf[31], '\0');

    // The vectors must exist before names can be set, because the name lists get their size from
    // them. Names for index 2 and -1 are ignored and do not make the list grow.
    fillSmall(r);
    r.setVariableName(1, " y ");
    r.setVariableName(2, "out of range");
    r.setVariableName(-1, "negative");
    r.setFunctionName(0, "c1  ");
    EXPECT_EQ(r.varName[1], "y");
    EXPECT_EQ(r.fncName[0], "c1");
    EXPECT_EQ(r.varName.size(), 2u);
}

TEST(NameList, NamesSetInAnyOrderAgainAndFromTheListItself) {
    // Names set out of order, replaced, emptied and copied from the list
    // itself while its buffer grows: each reads back as a string would, and
    // as a zero-terminated text.
    NameList names;
    std::vector<std::string> want(300);
    names.resize(want.size());
    // Applies each change to a plain vector of strings as well, which then serves as the expected
    // content.
    auto set = [&](size_t i, const std::string& text) {
        names.set(i, text);
        want[i] = text;
    };
    // Sets every third name, with lengths that vary through i % 40. The loop below fills each
    // following entry from its neighbour, and the entries left over stay empty, so unset names are
    // covered as well.
    for (size_t i = 0; i < want.size(); i += 3) set(i, "row[" + std::to_string(i) + "]" + std::string(i % 40, 'x'));
    set(5, "short");
    set(5, "");
    set(6, "a name longer than fifteen characters");
    set(6, "replaced");
    for (size_t i = 1; i < want.size(); i += 3) {
        // The view points into the list's own storage. If set made room by releasing the old
        // storage before copying, it would read freed memory.
        const std::string_view from = names[i - 1];  // read from the list while it grows
        names.set(i, from);
        want[i] = want[i - 1];
    }
    EXPECT_TRUE(names == want);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(names[i], want[i]) << i;
        EXPECT_STREQ(names.c_str(i), want[i].c_str()) << i;
    }
    // The argument again refers to text inside the list, which assign must not destroy before it
    // has been copied.
    names.assign(4, names[0]);
    EXPECT_TRUE(names == std::vector<std::string>(4, want[0]));
    names.assign(2, "");
    EXPECT_TRUE(names == std::vector<std::string>(2, ""));
    EXPECT_FALSE(names == std::vector<std::string>(3, ""));
    NameList other;
    other.swap(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(other.size(), 2u);
}

TEST(NameList, ReadsStayValidWhileTheListGrows) {
    // Thousands of names fill many chunks, one name is longer than any
    // chunk: texts read early still read the same after all that growth.
    NameList names;
    const size_t n = 20000;
    names.resize(n);
    std::vector<std::string> want(n);
    // These are views, not copies. They stay readable only if the list leaves texts already stored
    // in place while it adds more.
    std::vector<std::string_view> early;
    for (size_t i = 0; i < n; ++i) {
        want[i] = i == 777 ? std::string(100000, 'L') : "f[" + std::to_string(i) + "]";
        names.set(i, want[i]);
        if (i < 50) early.push_back(names[i]);
    }
    for (size_t i = 0; i < early.size(); ++i) EXPECT_EQ(early[i], want[i]) << i;
    EXPECT_TRUE(names == want);
    EXPECT_EQ(std::strlen(names.c_str(777)), 100000u);
    EXPECT_STREQ(names.c_str(n - 1), want[n - 1].c_str());
}

// The reference getters return the address of the matching vector entry, so callers can write
// through them. When there is no such entry they return one dummy double, which is shared by all
// three getters and by every record. Its content is whatever was last written to it.
TEST_F(KelvoResultTest, ReferencesHandOutTheDummyWhenThereIsNoEntry) {
    kelvoResult r;
    fillSmall(r);
    EXPECT_EQ(&r.variableDualRef(1), &r.varDual[1]);
    EXPECT_EQ(&r.variableResultRef(0), &r.varSlack[0]);
    EXPECT_EQ(&r.constraintDualRef(2), &r.fncDual[2]);
    double& outside = r.variableDualRef(5);
    EXPECT_EQ(&outside, &r.constraintDualRef(-1));

    // with a search's maps
    const int varMap[] = {1, 0, 7};
    const int fncMap[] = {-1, 0};
    r.setWcspVectors(3, varMap, 2, fncMap, nullptr, nullptr, nullptr);
    EXPECT_EQ(&r.variableDualRef(0), &r.varDual[1]);
    EXPECT_EQ(&r.variableDualRef(2), &outside);  // maps outside the vectors
    EXPECT_EQ(&r.constraintDualRef(0), &outside);
    EXPECT_EQ(&r.constraintDualRef(1), &r.fncDual[0]);

    // no solution: every reference is the dummy, the vectors stay untouched
    kelvoResult s;
    fillSmall(s);
    // Set after the vectors were filled, so the entries exist and could be written. The flag alone
    // must send the three writes below to the dummy, and the copies taken next prove that the
    // vectors did not change.
    s.errorFlag = 5;
    const std::vector<double> duals = s.varDual, slacks = s.varSlack, fduals = s.fncDual;
    s.variableDualRef(0) = 123.0;
    s.variableResultRef(1) = 124.0;
    s.constraintDualRef(0) = 125.0;
    EXPECT_EQ(&s.variableDualRef(0), &outside);
    EXPECT_EQ(s.varDual, duals);
    EXPECT_EQ(s.varSlack, slacks);
    EXPECT_EQ(s.fncDual, fduals);

    kelvoResult empty;  // no vectors at all
    EXPECT_EQ(&empty.variableResultRef(0), &outside);
}

TEST_F(KelvoResultDeathTest, IndexChecksAcceptTheRangeAndStopOutsideIt) {
    kelvoResult r;
    // With these settings 10 functions leave 0 to 8 as constraint indices when the last argument
    // of checkConstraintIndex is 0, and 0 to 7 when it is 1. Index 8 is therefore accepted in one
    // call and ends the run in the other.
    r.setProblemInfo(4, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0);
    for (int j = 0; j <= 7; ++j) EXPECT_EQ(r.checkConstraintIndex("op", j, 1), 0) << j;
    EXPECT_EQ(r.checkConstraintIndex("op", 8, 0), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.checkVariableIndex("x", i), 0);
    EXPECT_EXIT(r.checkConstraintIndex("op", 8, 1), testing::ExitedWithCode(1),
                "^<<KELVO 112>> Access error in calling \"op\\(8\\)\"\\. Argument should be in "
                "\\[0,7\\] \\(index for constraint\\)\n$");
    EXPECT_EXIT(r.checkConstraintIndex("op", -1, 0), testing::ExitedWithCode(1), "\\[0,8\\]");
    EXPECT_EXIT(r.checkVariableIndex("val", 4), testing::ExitedWithCode(1),
                "^<<KELVO 111>> Access error in calling \"val\\(4\\)\"\\. Argument should be in "
                "\\[0,3\\] \\(index for variable\\)\n$");
}

TEST_F(KelvoResultDeathTest, FailedIndexCheckStoresMessageAndCode) {
    // The code and message are stored before the exit: observe them from a
    // double that the exit path cannot reach, i.e. check the formatted text.
    kelvoResult r;
    r.setProblemInfo(1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0);
    // The handler is registered in the child process and runs during exit, when r is still alive
    // because exit does not unwind the stack. It captures nothing, as atexit requires a plain
    // function, and so reaches the record through current_result. Its output goes to stderr, the
    // stream that EXPECT_EXIT matches.
    EXPECT_EXIT(
        {
            std::atexit([] {
                if (current_result)
                    std::fprintf(stderr, "code=%d msg=%s\n", current_result->errorCode,
                                 current_result->errorMessage.c_str());
            });
            current_result = &r;
            r.checkVariableIndex("f", 9);
        },
        testing::ExitedWithCode(1), "code=111 msg=<<KELVO 111>> Access error");
}

TEST_F(KelvoResultTest, ScheduleVectorsAreCopied) {
    kelvoResult r;
    char mode[] = "m1";
    char row[] = "r1";
    const char* modes[] = {mode};
    const char* rows[] = {row};
    const double v[] = {1}, lo[] = {0}, up[] = {5}, w[] = {2};
    const int t[] = {3};
    r.setScheduleVectors(1, modes, 1, v, t, lo, up, rows, w);
    // Changes the caller's text after the call. A record that had kept the pointers would now read
    // "m9" and "r9".
    mode[1] = row[1] = '9';
    EXPECT_EQ(r.activityModeName[0], "m1");
    EXPECT_EQ(r.scheduleRowName[0], "r1");
    EXPECT_EQ(r.nActivityModeName, 1);
    EXPECT_EQ(r.scheduleRowCount, 1);
    EXPECT_EQ(r.scheduleRowUpper[0], 5.0);
    EXPECT_EQ(r.scheduleRowWeight[0], 2.0);
}

TEST_F(KelvoResultTest, DumpAndFreeVectors) {
    kelvoResult r;
    fillSmall(r);
    r.setProblemName("p");
    r.setVariableName(0, "x");
    testing::internal::CaptureStdout();
    r.dump();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with start position 0 can match only at the very beginning, so this checks that the
    // output starts with the problem name.
    EXPECT_EQ(out.rfind("problemName: p\nnVar:      2\n", 0), 0u) << out;
    // The columns are index, name, value, dual, slack and status of variable 0, as filled by
    // fillSmall.
    EXPECT_NE(out.find("     0 x                     3.0000000000e+00   1.0000000000e-01   "
                       "3.0000000000e+00  <0>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("nFnc:      3\n"), std::string::npos);
    EXPECT_NE(out.find("iteration = -1\noptimal = 0\n"), std::string::npos);
    EXPECT_NE(out.find("lineqNelem = 0\n"), std::string::npos);

    r.freeVectors();
    EXPECT_FALSE(r.problemName.has_value());
    EXPECT_TRUE(r.varValue.empty());
    EXPECT_TRUE(r.fncName.empty());
    r.freeVectors();  // twice is harmless
    // With the vectors gone both getters fall back to the shared dummy, so the addresses are
    // equal.
    EXPECT_EQ(&r.variableDualRef(0), &r.constraintDualRef(0));
}

// The destructor clears current_result only when it points to the record being deleted.
TEST(KelvoResultLifetime, DeletingTheCurrentRecordClearsTheGlobalPointer) {
    kelvoResult* other = new kelvoResult();
    current_result = new kelvoResult();
    delete other;  // another record leaves the pointer alone
    // Stops here if the pointer was cleared too early. Deleting a null pointer does nothing, so
    // the final check would otherwise pass for the wrong reason.
    ASSERT_NE(current_result, nullptr);
    delete current_result;
    EXPECT_EQ(current_result, nullptr);
}
