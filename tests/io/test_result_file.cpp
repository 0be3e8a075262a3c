/*
 * Checks the text of the `.sol` result file without running a solver. The fill functions load a
 * kelvoResult with made-up numbers, write_solution_file turns it into a section, and the tests
 * read the file back and look for lines, counts or the complete text. What a write produces
 * depends on process-wide state: the hooks, the section number, whether a first write is still
 * pending, the failure mark and the output level. The fixture therefore resets all of these before
 * each test and gives it a directory of its own. The hooks are lambdas without captures, so their
 * data sits in globals or statics.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"

namespace {

// A missing file reads as an empty string, so a check that some text is absent proves something
// only beside a check that other text is present.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // The stream is a temporary, so the file is closed and complete when this statement ends.
    std::ofstream(path, std::ios::binary) << text;
}

// Moves on by one character after each hit, so overlapping matches count as well: "%%" occurs
// twice in "%%%".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Data-file names the double System reports.
std::vector<std::string> g_dataFiles;
// Number of calls to the mark_run_failed hook, so that tests can check that a failure was reported
// exactly once.
int g_failedMarks = 0;

class ResultFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelvo_result_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Starting from empty hooks keeps a hook that another test installed from changing the
        // output here.
        result_hooks() = ResultHooks();
        result_hooks().data_file_count = [] { return (int)g_dataFiles.size(); };
        // The pointer stays valid only while g_dataFiles is unchanged, so tests set the list
        // before they write.
        result_hooks().data_file_name = [](int i) { return g_dataFiles[i].c_str(); };
        result_hooks().mark_run_failed = [] { ++g_failedMarks; };
        g_dataFiles.clear();
        g_failedMarks = 0;
        // Makes the next write count as the first one again: it creates the file afresh and
        // numbers its section #1.
        result_file_reset();
        result_clear_run_failed();
        // At level 0 a successful write prints nothing, which the tests that compare captured
        // output rely on.
        set_output_level(0);
    }
    void TearDown() override {
        result_hooks() = ResultHooks();
        result_file_reset();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Gives the path without its extension, since the writer adds ".sol". Tests with several
    // sections use a different name for each, so that the text read back holds that section alone.
    std::string base(const char* name = "x") { return dir + "/" + name; }
    std::string dir;
};

// x in [0,10] at 0 (at its lower bound), y free at 2.5, the row c1 <= 4 and
// the objective row; solved by the line-search method.
void fillSmall(kelvoResult& r) {
    // The first and third arguments come out as the numbers of variables and functions. The fourth
    // is 1 for minimisation and 0 for maximisation. The fifth is the method code; the tests here
    // use 0 for line search, 3 for simplex and 9 for the weighted-CSP search.
    r.setProblemInfo(2, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0);
    r.setProblemName("small");
    const double x[] = {0.0, 2.5}, dual[] = {1.5, 0.0}, lo[] = {0.0, 0.0}, up[] = {10.0, 0.0};
    // As used here, 3 means both limits, 4 free, 2 an upper limit only and -1 the objective row.
    // This is not the numbering of the bound kinds in the MPS writer's tests.
    const int kvar[] = {3, 4}, st[] = {1, 0};
    const double fv[] = {2.5, 2.5}, fd[] = {-0.25, 0.0}, flo[] = {0.0, 0.0}, fup[] = {4.0, 0.0};
    const int kfnc[] = {2, -1}, fst[] = {0, 0};
    // The arrays are locals and are gone before the result is written, so setVectors has to keep
    // its own copies.
    r.setVectors(2, x, kvar, dual, lo, up, st, 2, fv, kfnc, fd, flo, fup, fst, nullptr, nullptr);
    r.setVariableName(0, "x");
    r.setVariableName(1, "y");
    r.setFunctionName(0, "c1");
    r.setFunctionName(1, "obj");
    // The second to fourth arguments are printed as the objective 2.5, the residual 1e-09 and the
    // elapsed time 0.25.
    r.setSolveResult(3, 2.5, 1e-9, 0.25, 1e-8, 0, nullptr, 0, 4, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// A simplex run with branch and bound: 12 partial problems, gap 0.25.
void fillSimplexBB(kelvoResult& r, const char* message) {
    r.setProblemInfo(0, 1, 0, 1, 3, 0, 0, 0, 0, 0, 0);
    r.setBranchAndBoundProgress(0, 5, 4, 12, 0, 0, 0.25, 0, 0, 0, 0);
    // The last three arguments are two pivot counts, printed as their sum 10 + 20 = 30, and the
    // number of partial problems. A count of -1 there drops the PARTIAL_PROBLEM_COUNT line.
    r.setSolveResult(0, 5.0, 0.5, 0, 0, 0, message, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 12);
}

// `fill` is a plain function pointer, so a lambda passed here cannot capture; a fill function with
// a second parameter needs a small wrapper. The whole file is returned, including any section
// written earlier to the same path.
std::string sectionOf(void (*fill)(kelvoResult&), const std::string& path) {
    kelvoResult r;
    fill(r);
    write_solution_file(&r, path.c_str());
    return readFile(path + ".sol");
}

}  // namespace

TEST_F(ResultFileTest, SectionsAreNumberedAndOnlyTheFirstCarriesTheRunLines) {
    struct Case {
        std::vector<std::string> files;
        std::string line;  // the data-file line, empty for none
    };
    const Case cases[] = {
        {{}, ""},
        {{"a.dat"}, "DATA_FILE_NAME                                          a.dat\n"},
        {{"a.dat", "b.dat", "c.dat"}, "DATA_FILE_NAMES                             a.dat,b.dat,c.dat\n"},
    };
    for (const Case& c : cases) {
        // All cases use the same base name, so without this reset the second case would append to
        // the first one's file and its sections would start at #3.
        result_file_reset();
        g_dataFiles = c.files;
        kelvoResult r;
        fillSmall(r);
        write_solution_file(&r, base().c_str());
        write_solution_file(&r, base().c_str());
        const std::string text = readFile(base() + ".sol");
        // rfind with position 0 can only match at the very start, so this checks that the file
        // begins with the line.
        EXPECT_EQ(text.rfind("SYSTEM_CODE_FILE_NAME                                   CLASS\n", 0), 0u);
        EXPECT_EQ(count(text, "SYSTEM_CODE_FILE_NAME"), 1);
        // The singular label is a prefix of DATA_FILE_NAMES, so one count covers both forms.
        EXPECT_EQ(count(text, "DATA_FILE_NAME"), c.line.empty() ? 0 : 1);
        if (!c.line.empty()) {
            EXPECT_TRUE(has(text, c.line)) << text;
        }
        const size_t first = text.find("\n%%\n%%\n%%\n%% RESULT OF KELVO #1 \n%%\n%%\n%%\n%%\n");
        const size_t second = text.find("\n%%\n%%\n%%\n%% RESULT OF KELVO #2 \n%%\n%%\n%%\n%%\n");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
        EXPECT_EQ(count(text, "NUMBER_OF_VARIABLES"), 2);
    }
    EXPECT_EQ(g_failedMarks, 0);
}

TEST_F(ResultFileTest, NullBaseWritesNothingAndKeepsTheFirstWritePending) {
    // Left in place to show that the first real write replaces an existing file instead of
    // appending to it.
    writeFile(base() + ".sol", "stale content of an earlier run\n");
    kelvoResult r;
    fillSmall(r);
    // "_NULL_" is a reserved name that suppresses the file. The section written afterwards is
    // still #1, so the skipped call uses up no number.
    write_solution_file(&r, "_NULL_");
    EXPECT_EQ(access("_NULL_.sol", F_OK), -1);
    write_solution_file(&r, base().c_str());
    const std::string text = readFile(base() + ".sol");
    EXPECT_FALSE(has(text, "stale")) << text;
    EXPECT_TRUE(has(text, "RESULT OF KELVO #1 "));
}

TEST_F(ResultFileTest, FailedOpenReportsGoesOnAndKeepsTheFirstWritePending) {
    writeFile(base() + ".sol", "stale content of an earlier run\n");
    kelvoResult r;
    fillSmall(r);
    testing::internal::CaptureStdout();
    // The directory does not exist, so the open fails. The failure shows in three places: the
    // printed message, one call of the hook and result_run_failed(). The caller carries on.
    write_solution_file(&r, (dir + "/missing/dir/x").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<<KELVO 25>> Can't open file in current directory [no .sol made].\n"
              "            [" + dir + "/missing/dir/x.sol: No such file or directory]\n");
    EXPECT_EQ(g_failedMarks, 1);
    EXPECT_TRUE(result_run_failed());
    // The next solve still creates its file afresh.
    write_solution_file(&r, base().c_str());
    const std::string text = readFile(base() + ".sol");
    EXPECT_FALSE(has(text, "stale"));
    EXPECT_TRUE(has(text, "RESULT OF KELVO #1 "));
}

TEST_F(ResultFileTest, BadBaseNamesAreRefused) {
    const std::string longName(300, 'n');
    // The names are an empty one, a lone dot, paths ending in "/.." and "/", and one of 300
    // characters, longer than the 255 bytes that common file systems allow for a name.
    for (const std::string& bad : {std::string(""), std::string("."), dir + "/..", dir + "/", longName}) {
        testing::internal::CaptureStdout();
        kelvoResult r;
        write_solution_file(&r, bad.c_str());
        EXPECT_TRUE(has(testing::internal::GetCapturedStdout(), "[no .sol made]")) << bad;
    }
    // Five names, one mark for each.
    EXPECT_EQ(g_failedMarks, 5);
    EXPECT_TRUE(result_base_name_ok("x"));
    EXPECT_TRUE(result_base_name_ok("out/x"));
}

TEST_F(ResultFileTest, OutputLevelOneNamesTheFileOnStandardOutput) {
    kelvoResult r;
    fillSmall(r);
    testing::internal::CaptureStdout();
    write_solution_file(&r, base().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    set_output_level(1);
    EXPECT_EQ(get_output_level(), 1);
    testing::internal::CaptureStdout();
    write_solution_file(&r, base().c_str());
    // The path has 30 characters, 24 for the directory and 6 for "/x.sol", so five blanks pad it
    // to 35. A longer path is expected whole, without padding.
    const std::string file = base() + ".sol";
    // label in 25 columns, a blank, the name right-aligned in 35
    const std::string expected = "SOLUTION_FILE" + std::string(13, ' ') +
                                 std::string(file.size() < 35 ? 35 - file.size() : 0, ' ') + file +
                                 "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(ResultFileTest, FrontEndModeWritesSolfileUnderTheResultDirectory) {
    // Static because the hook lambda captures nothing and hands out a pointer into the string,
    // which has to outlive the call.
    static std::string resultDir;
    resultDir = dir;
    result_hooks().front_end_mode = [] { return true; };
    result_hooks().result_path = [] { return resultDir.c_str(); };
    EXPECT_EQ(std::string(result_path_name("wcspout.csv")), dir + "/wcspout.csv");
    kelvoResult r;
    fillSmall(r);
    // In front-end mode the base name plays no part: the section goes to solfile.txt in the result
    // directory.
    write_solution_file(&r, "ignored");
    EXPECT_TRUE(has(readFile(dir + "/solfile.txt"), "RESULT OF KELVO #1 "));
    // Without this hook the mode is off, and a name comes back without the directory in front,
    // even though the result_path hook is still set.
    result_hooks().front_end_mode = nullptr;
    EXPECT_STREQ(result_path_name("a.txt"), "a.txt");
}

TEST_F(ResultFileTest, RunAccessors) {
    EXPECT_STREQ(system_code_file_name(), "CLASS");
    // The fallback name while no current_module_name hook is installed.
    EXPECT_STREQ(current_problem_name(), "solver");
    result_hooks().current_module_name = [] { return "tarnel2"; };
    EXPECT_STREQ(current_problem_name(), "tarnel2");
}

TEST_F(ResultFileTest, LinesFollowTheirFixedFormats) {
    const std::string text = sectionOf(fillSmall, base());
    EXPECT_TRUE(has(text, "PROBLEM_NAME                                            small\n"));
    EXPECT_TRUE(has(text, "NUMBER_OF_VARIABLES                                         2\n"));
    EXPECT_TRUE(has(text, "PROBLEM_TYPE                                     MINIMIZATION\n"));
    EXPECT_TRUE(has(text, "METHOD                                            LINE_SEARCH\n"));
    EXPECT_TRUE(has(text, "VALUE_OF_OBJECTIVE                                        2.5\n"));
    EXPECT_TRUE(has(text, "RESIDUAL                                                1e-09\n"));
    EXPECT_TRUE(has(text, "ELAPSED_TIME(sec.)                                       0.25\n"));
}

// Large integers and values whose short text would not read back: an
// integer column's integral value and bounds with all their digits; a
// continuous value, a function value and the objective with the fewest
// digits that read back as the same double; values whose present text
// reads back keep it.
void fillLarge(kelvoResult& r) {
    r.setProblemInfo(3, 0, 2, 1, 1, 0, 0, 0, 0, 0, 0);
    r.setProblemName("large");
    // 2147483648 is 2^31, one more than a 32-bit int can hold, so a detour through int would spoil
    // it. 1/3 has no exact decimal form, and 0.5 must keep its short text.
    const double x[] = {2147483648.0, 1.0 / 3.0, 0.5}, dual[] = {0.0, 0.0, 0.0};
    // 10000000001 has eleven digits, while "%g" keeps six and would print 1e+10. The upper bound
    // 1e10 + 0.5 also needs its fraction kept.
    const double lo[] = {-3000000001.0, 0.0, 0.0}, up[] = {10000000001.0, 1e10 + 0.5, 2.0};
    // vkind marks only the first column, n, as integer, so its value and bounds are printed as
    // whole numbers; the other two follow the rule for continuous values.
    const int bt[] = {3, 3, 3}, st[] = {0, 0, 0}, vkind[] = {1, 0, 0};
    const double fv[] = {10000000001.0 / 7.0, -1000001714283.0}, fd[] = {0.0, 0.0}, flo[] = {0.0, 0.0},
                 fup[] = {1e12, 0.0};
    const int kfnc[] = {3, -1}, fst[] = {0, 0}, fkind[] = {1, 1};
    r.setVectors(3, x, bt, dual, lo, up, st, 2, fv, kfnc, fd, flo, fup, fst, vkind, fkind);
    r.setVariableName(0, "n");
    r.setVariableName(1, "third");
    r.setVariableName(2, "half");
    r.setFunctionName(0, "row");
    r.setFunctionName(1, "obj");
    r.setSolveResult(3, -1000001714283.0, 0.0, 0.25, 1e-8, 0, nullptr, 0, 4, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0,
                     0);
}

// The word after `key` on the line starting with `start` that holds it.
std::string wordAfter(const std::string& text, const std::string& start, const std::string& key) {
    // Takes the first matching line. If nothing matches, the empty result converts to 0 in the
    // caller, and since no expected value is 0 the comparison fails there.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(start, 0) != 0) continue;
        std::istringstream l(line);
        std::string w;
        while (l >> w)
            if (w == key && (l >> w)) return w;
    }
    return "";
}

TEST_F(ResultFileTest, NumbersReadBackAsTheSameDoubles) {
    const std::string text = sectionOf(fillLarge, base());
    const struct {
        const char* start;
        const char* key;
        double value;
        const char* text;  // the expected text, "" where only the value is checked
    } cases[] = {
        {"V#", "n", 2147483648.0, "2147483648"},
        {"V#", "third", 1.0 / 3.0, ""},
        {"V#", "half", 0.5, "0.5"},
        {"F#", "row", 10000000001.0 / 7.0, ""},
        {"VALUE_OF_OBJECTIVE", "VALUE_OF_OBJECTIVE", -1000001714283.0, "-1000001714283"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string w = wordAfter(text, c.start, c.key);
        // Compared for exact equality, not within a tolerance, because the printed text must
        // convert back to the very same double.
        EXPECT_EQ(std::strtod(w.c_str(), nullptr), c.value) << w;
        if (*c.text) {
            EXPECT_EQ(w, c.text);
        }
    }
    // The integer column's bounds with all their digits; the continuous
    // column's bound with the fewest digits that read back ("%g" would
    // print 1e+10); a side "%g" reads back keeps that text.
    EXPECT_TRUE(has(text, "-3000000001 <=")) << text;
    EXPECT_TRUE(has(text, "<= 10000000001 ")) << text;
    EXPECT_TRUE(has(text, "<= 10000000000.5 ]")) << text;
    EXPECT_TRUE(has(text, "<= 1e+12 ]")) << text;
    // The fewest digits: 1/3 needs 16 or 17, a seventh of 1e10 + 1 needs 17.
    EXPECT_LE(wordAfter(text, "V#", "third").size(), 19u);
}

TEST_F(ResultFileTest, NoSolutionWritesStatusAndTimeOnly) {
    const std::string text = sectionOf(
        [](kelvoResult& r) {
            r.setProblemInfo(2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0);
            r.errorFlag = 5;
            // No vectors are present, yet the section still reports 2 variables and 1 function,
            // because those counts come from setProblemInfo.
            r.setVectors(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            r.setSolveResult(7, 1.0, 0.5, 1.5, 0, 5, "<<KELVO 9>> no solution", 9, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0);
        },
        base());
    const size_t banner = text.find("RESULT OF KELVO #1 \n%%\n%%\n%%\n%%\n");
    ASSERT_NE(banner, std::string::npos);
    // Runs to the end of the file, so the comparison below also proves that no objective, residual
    // or table follows the elapsed time. The time 1.5 is expected as 1.50, with two decimals.
    const std::string body = text.substr(text.find("NUMBER_OF_VARIABLES"));
    EXPECT_EQ(body,
              "NUMBER_OF_VARIABLES                                         2\n"
              "NUMBER_OF_FUNCTIONS                                         1\n"
              "PROBLEM_TYPE                                     MINIMIZATION\n"
              "METHOD                                            LINE_SEARCH\n"
              "STATUS                                            NON_OPTIMAL\n"
              "ERROR_TYPE                            <<KELVO 9>> no solution\n"
              "ELAPSED_TIME(sec.)                                       1.50\n");
}

TEST_F(ResultFileTest, StatusBlockByMethodAndOutcome) {
    // A maximisation that reported the sentinel has no objective line.
    std::string text = sectionOf(
        [](kelvoResult& r) {
            r.setProblemInfo(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            r.setSolveResult(1, 1e50, 0.5, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        },
        base("max"));
    EXPECT_FALSE(has(text, "VALUE_OF_OBJECTIVE"));
    EXPECT_TRUE(has(text, "STATUS                                                OPTIMAL\n"));
    EXPECT_TRUE(has(text, "ITERATION_COUNT"));
    EXPECT_TRUE(has(text, "FACTORIZATION_COUNT"));

    // Simplex with partial problems: count, GAP only with a message, no residual.
    text = sectionOf([](kelvoResult& r) { fillSimplexBB(r, nullptr); }, base("bb1"));
    EXPECT_TRUE(has(text, "SIMPLEX_PIVOT_COUNT                                        30\n"));
    EXPECT_TRUE(has(text, "PARTIAL_PROBLEM_COUNT                                      12\n"));
    EXPECT_FALSE(has(text, "GAP"));
    // The residual passed in is 0.5 here as well as in the "lp" case below, which does print it;
    // the line is missing because there are partial problems, not because of its value.
    EXPECT_FALSE(has(text, "RESIDUAL"));
    text = sectionOf([](kelvoResult& r) { fillSimplexBB(r, "stopped"); }, base("bb2"));
    EXPECT_TRUE(has(text, "GAP                                                      0.25\n"));
    EXPECT_FALSE(has(text, "RESIDUAL"));

    // No partial problems (-1): no count line, the residual stays.
    text = sectionOf(
        [](kelvoResult& r) {
            r.setProblemInfo(0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0);
            r.setSolveResult(0, 5.0, 0.5, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, -1);
        },
        base("lp"));
    EXPECT_FALSE(has(text, "PARTIAL_PROBLEM_COUNT"));
    EXPECT_TRUE(has(text, "RESIDUAL                                                  0.5\n"));
    EXPECT_FALSE(has(text, "ITERATION_COUNT"));

    // The weighted-CSP search: penalty, seed and its end status.
    text = sectionOf(
        [](kelvoResult& r) {
            r.setProblemInfo(0, 0, 0, 1, 9, 0, 0, 0, 0, 0, 0);
            r.setTerminateReason("All_constraints_satisfied");
            r.setSolveResult(4, 3.0, 2.0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        },
        base("wcsp"));
    EXPECT_TRUE(has(text, "STATUS                                                 NORMAL\n"));
    EXPECT_TRUE(has(text, "TERMINATE_REASON                    All_constraints_satisfied\n"));
    // The third argument of setSolveResult, the residual for other methods, is printed as the
    // penalty here: 2.0 gives 2.
    EXPECT_TRUE(has(text, "PENALTY                                                     2\n"));
    EXPECT_TRUE(has(text, "RANDOM_SEED                                                 0\n"));
    EXPECT_FALSE(has(text, "FUNC_EVAL_COUNT"));
}

TEST_F(ResultFileTest, ElasticAndDerivativeFreeStatusLines) {
    // Static because the hooks return pointers to these arrays. The row hook reports a length of
    // 1, so only the first row counts and the size is 1; both variables are flagged, which gives
    // 2.
    static int iisRows[] = {1, 0};
    static int iisVars[] = {1, 1};
    result_hooks().elastic_mode = [] { return true; };
    result_hooks().iis_row_flags = [](int* n) -> const int* { *n = 1; return iisRows; };
    result_hooks().iis_variable_flags = [](int* n) -> const int* { *n = 2; return iisVars; };
    std::string text = sectionOf(
        [](kelvoResult& r) {
            fillSmall(r);
            r.iisInfeasibility = 0.5;
        },
        base("iis"));
    EXPECT_TRUE(has(text, "DETECTED_IIS_SIZE                                           1\n"));
    EXPECT_TRUE(has(text, "(#IIS_RELATED_VAR)                                          2\n"));
    EXPECT_TRUE(has(text, "INFEASIBILITY_OF_IIS                                      0.5\n"));
    EXPECT_TRUE(has(text, "\n%%\n%%    IIS    \n%%\n"));

    // Elastic mode stays on without any IIS rows, so a reason is printed instead. Flagged
    // nonlinear rows give NON_LINEARITY and mark the name c1; once that hook is gone too, the
    // reason becomes NUMERICAL_ERROR.
    result_hooks().iis_row_flags = nullptr;
    static int nonlinear[] = {1, 0};
    result_hooks().iis_nonlinear_row_flags = [](int* n) -> const int* { *n = 1; return nonlinear; };
    text = sectionOf(fillSmall, base("nlr"));
    EXPECT_TRUE(has(text, "NO_IIS_FOUND_BY                                NON_LINEARLITY\n"));
    EXPECT_TRUE(has(text, "(#NONLINEAR_CONSTR.)                                        1\n"));
    EXPECT_TRUE(has(text, "c1_*NLR*"));
    result_hooks().iis_nonlinear_row_flags = nullptr;
    text = sectionOf(fillSmall, base("num"));
    EXPECT_TRUE(has(text, "NO_IIS_FOUND_BY                               NUMERICAL_ERROR\n"));

    // Clears elastic mode as well, so that the derivative-free case is tested alone.
    result_hooks() = ResultHooks();
    result_hooks().dfo_mode_enabled = [] { return true; };
    result_hooks().dfo_method_name = [] { return "DFO_METHOD"; };
    text = sectionOf(
        [](kelvoResult& r) {
            // fillSmall sets a normal result first and the second setSolveResult replaces it. Its
            // message "intermediate" with the code -1 has to appear as a status and not as an
            // error. The vectors from fillSmall remain, so the absent tables are due to the mode.
            fillSmall(r);
            r.setSolveResult(3, 2.5, 0, 0, 0, 0, "intermediate", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0);
        },
        base("dfo"));
    EXPECT_TRUE(has(text, "METHOD                                             DFO_METHOD\n"));
    EXPECT_TRUE(has(text, "STATUS                                           INTERMEDIATE\n"));
    EXPECT_FALSE(has(text, "ERROR_TYPE"));
    EXPECT_FALSE(has(text, "FACTORIZATION_COUNT"));
    EXPECT_FALSE(has(text, "BOUNDS"));
    EXPECT_FALSE(has(text, "CONSTRAINTS"));
}

TEST_F(ResultFileTest, TablesMatchTheExpectedFile) {
    const std::string text = sectionOf(fillSmall, base());
    const std::string expected = readFile(std::string(KELVO_TEST_DATA_DIR) + "/result_small.expected");
    // Without this check a missing data file would show up only as a confusing text difference.
    // Any intended change of the format has to be made in that file too.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(text, expected);
}

TEST_F(ResultFileTest, TableWithEveryRowFilteredOutPrintsItsHeaderOnly) {
    const std::string text = sectionOf(
        [](kelvoResult& r) {
            r.setProblemInfo(1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
            // The only variable is free and the only function is the objective, so neither table
            // has a row to list. x also serves as the function value.
            const double x[] = {1.0}, z[] = {0.0};
            const int free_[] = {4}, obj[] = {-1}, st[] = {0};
            r.setVectors(1, x, free_, z, z, z, st, 1, x, obj, z, z, z, st, nullptr, nullptr);
            r.setSolveResult(1, 1.0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        },
        base());
    const size_t bounds = text.find("%% BOUNDS \n%%\n");
    const size_t constraints = text.find("%% CONSTRAINTS \n%%\n");
    ASSERT_NE(bounds, std::string::npos);
    ASSERT_NE(constraints, std::string::npos);
    // its heading lines, one header line, then the next heading ("\n%%\n")
    const std::string boundsPart = text.substr(bounds, constraints - bounds);
    // The five line ends are the BOUNDS heading, its "%%", the column header, a blank line and the
    // "%%" before the next heading. A single listed row would make it six.
    EXPECT_EQ(count(boundsPart, "\n"), 5) << boundsPart;
    EXPECT_TRUE(has(boundsPart, "DUAL VALUE"));
    const std::string constraintsPart = text.substr(constraints);
    // Here nothing follows the column header, so only the heading, its "%%" and the header itself
    // remain.
    EXPECT_EQ(count(constraintsPart, "\n"), 3) << constraintsPart;
    EXPECT_TRUE(has(text, "OBJECTIVE (MAXIMIZE)"));
}

using ResultFileDeathTest = ResultFileTest;

// The method code 17 is set without complaint and stops the run with exit code 1 only when the
// section is printed. The pattern is anchored at both ends, so this message must be all that
// reaches standard error.
TEST_F(ResultFileDeathTest, UnknownMethodCodeStopsTheRun) {
    kelvoResult r;
    r.setProblemInfo(1, 0, 1, 1, 17, 0, 0, 0, 0, 0, 0);
    EXPECT_EXIT(r.outputProblemSection(stdout), testing::ExitedWithCode(1),
                "^outputScalars0: Impossible algorithm_ = 17\n$");
}
