// The solve front-end on a real System, with doubles for the methods:
// banner, parameter file, refusals, base name, report file, the global
// flags and the range analysis.
#include <sys/stat.h>
#include <unistd.h>

#include "kelvo/progress_text.h"
#include "runtime/run_info.h"
#include "simplex/sx_record.h"
#include "solve_doubles.h"

namespace {

using namespace solvetest;
using namespace facttest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Fixture that runs solve_front_end on a System made by build() and keeps what each run printed
// and returned. Tests set prm, or write kelvo.prm, before they call solve(), then compare out, the
// files made and the calls noted in rec().
class FrontEnd : public SolveTest {
protected:
    void SetUp() override {
        SolveTest::SetUp();
        prm.problemName = "tarnel2";
    }
    // Frees the records gathered by solve(). The one current_result still points to is skipped, so
    // this loop never leaves that global dangling.
    void TearDown() override {
        for (kelvoResult* r : records)
            if (r != current_result) delete r;
        SolveTest::TearDown();
    }
    // Captures standard output around a single solve. out is overwritten on each call, so a test
    // with several solves sees only the last one's text. A null record is a valid outcome and is
    // not stored.
    kelvoResult* solve() {
        CaptureStdout();
        kelvoResult* r = solve_front_end(&prm, m);
        out = GetCapturedStdout();
        if (r) records.push_back(r);
        return r;
    }
    const ProblemShape linear{{}, {{Min, Linear}, {Lower, Linear}}};
    kelvoPrm prm;
    std::string out;
    std::vector<kelvoResult*> records;
};

// "silently" is in the table to show that the whole word has to match: a longer word that merely
// starts with "silent" still prints the banner, as does a null mode.
TEST_F(FrontEnd, BannerUnlessSilent) {
    build(linear);
    const std::string banner = kelvo_version();
    const struct {
        const char* mode;
        bool printed;
    } cases[] = {{"silent", false}, {"silently", true}, {nullptr, true}, {"normal", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "(none)");
        prm.outputMode = c.mode;
        prm.method = "simplex";
        solve();
        // rfind with position 0 can match only at the start, so this tests that the output begins
        // with the banner, not merely that it contains it.
        EXPECT_EQ(out.rfind(banner, 0) == 0, c.printed) << out;
    }
}

// No method is set, so the front-end has to choose one itself for the discrete variable.
TEST_F(FrontEnd, AutomaticWcspWithoutParameterFile) {
    VarShape discrete;
    discrete.discrete = true;
    build({{discrete}, {{Min, Linear}, {Lower, Linear}}});
    prm.maxtim = 600;
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    // Comparing the whole list also proves that no other recorded entry, such as prep, was called.
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"wcsp_method_entry"}));
    EXPECT_EQ(rec().directMode, 1);
    EXPECT_EQ(rec().directTime, 600.0);
    EXPECT_EQ(rec().directItn, -1.0);
    EXPECT_EQ(rec().freeGlobals, 1);
    EXPECT_TRUE(exists("tarnel2.sol"));
    EXPECT_FALSE(exists("tarnel2.rep"));
    EXPECT_EQ(out.find("REPORT_FILE"), std::string::npos);
}

TEST_F(FrontEnd, VerboseParameterFileWritesTheReport) {
    build(linear);
    write("kelvo.prm", "begin\nout: mode = ver\nmeth: simplex\nend\n");
    // One queued shortage asks for 400 integers, so prep runs twice: once falling short and once
    // in the grown block.
    rec().shortages = {{10, 400, 0}};
    ASSERT_NE(solve(), nullptr);
    EXPECT_NE(out.find("<reading parameter file: kelvo.prm>"), std::string::npos);
    EXPECT_NE(out.find("created{\nkelvoPrepMB{\n"), std::string::npos);
    EXPECT_EQ(rec().prepMethodItem, 3);
    EXPECT_EQ(count("prep"), 2);
    // The starting size comes from the recorder because this test does not set it; only the new
    // size, 400, is fixed.
    EXPECT_NE(out.find("resize kelvoPrepMB->iw(" + std::to_string(rec().prepBlockSizes[0]) + ") to iw(400)\n"),
              std::string::npos);
    char line[80];
    // Name left-aligned in 25 columns, a blank, file name right-aligned in 35: 61 characters, a
    // newline and the terminator fit in the 80 bytes.
    std::snprintf(line, sizeof line, "%-25s %35s\n", "REPORT_FILE", "tarnel2.rep");
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_TRUE(exists("tarnel2.rep"));
    EXPECT_TRUE(exists("tarnel2.sol"));
}

TEST_F(FrontEnd, ReportFileOnlyInVerboseAndDebugMode) {
    build(linear);
    const struct {
        const char* mode;
        bool report;
    } cases[] = {{"sil", false}, {"norm", false}, {"ver", true}, {"deb", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Without this the report left by the "ver" round would let the "deb" round pass even if
        // it wrote none.
        std::remove("tarnel2.rep");
        write("kelvo.prm", std::string("begin\nout: mode = ") + c.mode + "\nmeth: simplex\nend\n");
        ASSERT_NE(solve(), nullptr);
        EXPECT_EQ(exists("tarnel2.rep"), c.report);
        EXPECT_EQ(out.find("REPORT_FILE") != std::string::npos, c.report) << out;
        EXPECT_TRUE(exists("tarnel2.sol"));
    }
}

// Opening the report follows the dangling link and fails on the missing directory. Unlike a
// permission bit, this also holds when the tests run as root.
TEST_F(FrontEnd, ReportFileThatCannotBeOpened) {
    build(linear);
    // The report name leads into a directory that does not exist.
    ASSERT_EQ(symlink("missing/dir/tarnel2.rep", "tarnel2.rep"), 0);
    write("kelvo.prm", "begin\nout: mode = ver\nmeth: simplex\nend\n");
    ASSERT_NE(solve(), nullptr);
    EXPECT_NE(out.find("<<KELVO 25>> Can't open file in current directory [no .rep made].\n"
                       "            [Can't run in verbose/debug mode.]\n"),
              std::string::npos);
    EXPECT_EQ(out.find("REPORT_FILE"), std::string::npos);
    EXPECT_EQ(intary[14], 1);  // the run goes on in normal mode
    EXPECT_EQ(count("outnrs"), 1);
}

// The base name is fixed by the first solve that sets it; the later problemName is ignored and the
// second result joins the first in the same file.
TEST_F(FrontEnd, SecondSolveKeepsTheFirstBaseName) {
    build(linear);
    prm.method = "simplex";
    prm.problemName = "first";
    solve();
    prm.problemName = "second";
    solve();
    EXPECT_EQ(result_base_name(), "first");
    EXPECT_TRUE(exists("first.sol"));
    EXPECT_FALSE(exists("second.sol"));
    FILE* f = std::fopen("first.sol", "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    std::fclose(f);
    EXPECT_NE(text.find("RESULT OF KELVO #2"), std::string::npos);  // the second solve's section
}

TEST_F(FrontEnd, BaseNameWithADirectoryPartIsRefused) {
    build(linear);
    prm.method = "simplex";
    // A quote is no file-name character either. The refusal is the user's
    // fault, not an internal error.
    for (const char* bad : {"sub/tarnel2", "..", "\"abc", "\"abc\""}) {
        SCOPED_TRACE(bad);
        prm.problemName = bad;
        kelvoResult* r = solve();
        ASSERT_NE(r, nullptr);
        // A refused name still yields a record with status 5, whereas a malformed parameter file
        // yields none.
        EXPECT_EQ(r->errorFlag, 5);
        EXPECT_NE(out.find(std::string("<") + bad + "> cannot name a file"), std::string::npos) << out;
        EXPECT_NE(out.find("<<KELVO 25>>"), std::string::npos) << out;
        EXPECT_EQ(out.find("internal error"), std::string::npos) << out;
        EXPECT_TRUE(rec().calls.empty());  // nothing solved, nothing written
        // The refused name must not stick: since the first base name is kept for later solves, a
        // stored bad one would shut out "good" below.
        EXPECT_EQ(result_base_name(), "");
    }
    // The same from the parameter file's name.
    prm.problemName = "good";
    // problemName is acceptable here, so the refusal can come only from the name in the file,
    // which takes precedence.
    write("kelvo.prm", "begin\nout: name = sub/x\nend\n");
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr) << out;
    EXPECT_EQ(r->errorFlag, 5);
    EXPECT_NE(out.find("sub/x"), std::string::npos) << out;
    EXPECT_TRUE(rec().calls.empty());
    std::remove("kelvo.prm");
    prm.parameterFile = nullptr;  // the block kept the file it found

    ASSERT_NE(solve(), nullptr) << out;
    EXPECT_TRUE(exists("good.sol"));
}

TEST_F(FrontEnd, RefusalRecordWritesNoFiles) {
    build({{integer_var(), integer_var(), integer_var()}, {{Min, Linear}}});
    model_declares_integer_variable = 1;
    write("kelvo.prm", "begin\nmeth: rcpsp\nend\n");
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->errorFlag, 5);
    EXPECT_EQ(r->errorMessage, "<<KELVO 64>> You cannot use IntegerVariable for \"rcpsp\" .");
    // The code repeats the number inside the message's brackets, 64.
    EXPECT_EQ(r->errorCode, 64);
    EXPECT_TRUE(rec().calls.empty());
    EXPECT_FALSE(exists("tarnel2.sol"));
    EXPECT_FALSE(exists("tarnel2.rep"));
}

TEST_F(FrontEnd, MalformedParameterFileGivesNoRecord) {
    build(linear);
    // "v" is not accepted as a mode, though the short forms "ver" and "sil" are.
    write("kelvo.prm", "begin\nout: mode = v\nend\n");
    // Starts from a nonzero word, so that the 0 expected below shows that the solve cleared it.
    set_solve_run_control_word(2);
    EXPECT_EQ(solve(), nullptr);
    EXPECT_NE(out.find("<<PARAMETER 1>> Syntax error in parameter file."), std::string::npos) << out;
    EXPECT_EQ(solve_run_control_word(), 0);
    EXPECT_TRUE(rec().calls.empty());
    EXPECT_FALSE(exists("tarnel2.sol"));
}

// The latch as the preparation of the last solve saw it.
int g_latchAtPrep = -1;

TEST_F(FrontEnd, GlobalFlagFollowsTheSolveLatchHoldsOnlyDuringIt) {
    build(linear);
    // Notes the latch while the solve is under way, then passes on to the usual double so that
    // recording and block handling stay the same.
    method_entries().prep = [](MemBlock* b, int* err) {
        g_latchAtPrep = global_method_latch();
        doubles().prep(b, err);
    };
    // Starts at a value that is neither answer, so a call that failed to write the flag would be
    // noticed.
    int flag = -1;
    prm.method = "global";
    solve();
    // The flag outlives the solve and still reads 1 here, while the latch is already back to 0.
    // Only the next solve, with another method, turns the flag to 0.
    global_method_selected(&flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(g_latchAtPrep, 1);
    // Released with the solve: a later solve's variables are not all boxed.
    EXPECT_EQ(global_method_latch(), 0);
    prm.method = "simplex";
    solve();
    global_method_selected(&flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(g_latchAtPrep, 0);
    EXPECT_EQ(global_method_latch(), 0);
}

// No variable is marked here, so there is nothing to vary: one prep for the main solve and no
// range line, which would contain "~".
TEST_F(FrontEnd, RangeWithoutVariableParametersSolvesOnce) {
    build(linear);
    prm.method = "range";
    solve();
    EXPECT_EQ(count("prep"), 1);
    EXPECT_EQ(out.find("~"), std::string::npos);
    EXPECT_EQ(rec().rangeState, -1);
}

TEST_F(FrontEnd, RangeAnalysisOverVariableParameters) {
    VarShape p;
    // Marks the middle variable, x1, as the one parameter whose range is wanted.
    p.flags = 1;
    build({{VarShape(), p, VarShape()}, {{Min, Linear}, {Lower, Linear}}});
    prm.method = "range";
    prm.outputMode = "normal";
    const char* const file = nullptr;
    prm.parameterFile = file;
    // Bounds for answer 0: the first pair becomes "x1=1~3", the second "obj=2~4".
    rec().range[0] = 1, rec().range[1] = 3, rec().range[2] = 2, rec().range[3] = 4;
    // The main solve keeps its basis, as an optimal simplex solve does.
    method_entries().mncal = [](MemBlock*, MemBlock*, int* err) {
        rec().calls.push_back("mncal");
        // basis_store() is set only during the main solve, so a sub-solve neither makes nor hands
        // out a record.
        if (basis_store()) {
            set_hot_record(new LpRecord());
            hand_out_record();
        }
        clear_hot_start();
        *err = 0;
    };
    const struct {
        int answer;
        const char* want;
    } cases[] = {{0, "x1=1~3\nobj=2~4\n"},
                 {-1, "x1=?~? (obj and rhs/bound change)\n"},
                 {-2, "x1=?~? (matrix element change)\n"},
                 {5, "x1=?~? (trial problem not comparable)\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The recorder adds up over solves, so without clearing it the counts of the second round
        // would include the first.
        rec().calls.clear();
        rec().rangeVariables.clear();
        rec().rangeAnswers = {c.answer};
        solve();
        EXPECT_EQ(count("prep"), 2);  // the main solve and one sub-solve
        // The main solve runs with -1, meaning no variable, and the sub-solve with index 1.
        EXPECT_EQ(rec().rangeVariables, (std::vector<int>{-1, 1}));
        const size_t end = out.rfind(c.want);
        ASSERT_NE(end, std::string::npos) << out;
        EXPECT_EQ(out.substr(end), c.want);  // nothing printed after it
        // Each round needs these idle values back, or the next main solve would start out marked
        // as a sub-solve.
        EXPECT_EQ(range_subsolve_flag(), 0);
        EXPECT_EQ(range_analysis_variable(), -1);
        EXPECT_EQ(rec().rangeState, -1);
        // The block reads as the model left it.
        EXPECT_STREQ(prm.outputMode, "normal");
        EXPECT_STREQ(prm.method, "range");
        EXPECT_EQ(prm.parameterFile, nullptr);
    }
    EXPECT_FALSE(exists("kelvo.prm"));
}

// The main solve hands its record out as the simplex driver does; every
// sub-solve finds that record handed in, and the record is freed at the end.
LpRecord* g_mainRecord = nullptr;
// One entry for each sub-solve, in order. It is global because the stub below captures nothing and
// so cannot reach a test's locals.
std::vector<LpRecord*> g_handedIn;

TEST_F(FrontEnd, RangeSubSolvesEachGetTheMainRecord) {
    VarShape p;
    p.flags = 1;
    build({{p, VarShape(), p}, {{Min, Linear}, {Lower, Linear}}});
    prm.method = "range";
    g_mainRecord = nullptr;
    g_handedIn.clear();
    method_entries().mncal = [](MemBlock*, MemBlock*, int* err) {
        rec().calls.push_back("mncal");
        if (basis_store()) {
            g_mainRecord = new LpRecord();
            set_hot_record(g_mainRecord);
            hand_out_record();
        } else {
            g_handedIn.push_back(start_basis_slot());
        }
        clear_hot_start();
        *err = 0;
    };
    solve();
    // One main solve plus one sub-solve each for x0 and x2.
    EXPECT_EQ(count("mncal"), 3);
    ASSERT_NE(g_mainRecord, nullptr);
    // Only addresses are compared, as the record itself has been freed by now.
    EXPECT_EQ(g_handedIn, (std::vector<LpRecord*>{g_mainRecord, g_mainRecord}));
    EXPECT_EQ(basis_store(), nullptr);
    EXPECT_EQ(start_basis_slot(), nullptr);
}

// The record is built without a System or a solve, and the caller owns it. Sizes and optimum stay
// zero, so there are no values to read.
TEST(MakeErrorResult, StatusFiveRecord) {
    kelvoResult* r = make_error_result("<<KELVO 53>> refused.", 53);
    EXPECT_EQ(r->errorFlag, 5);
    EXPECT_EQ(r->errorMessage, "<<KELVO 53>> refused.");
    EXPECT_EQ(r->errorCode, 53);
    EXPECT_EQ(r->nVar, 0);
    EXPECT_EQ(r->nFnc, 0);
    EXPECT_EQ(r->optimal, 0.0);
    delete r;
}

}  // namespace

namespace {

using namespace solvetest;

class ResultNames : public SolveTest {};

TEST_F(ResultNames, FromTheSystemUnlessScheduling) {
    build({{}, {{facttest::Min, facttest::Linear}, {facttest::Lower, facttest::Linear}}});
    set_current_system(m);
    auto record = [] {
        kelvoResult* r = new kelvoResult();
        r->nVar = 3;
        r->nFnc = 2;
        r->varValue.assign(3, 0.0);
        r->fncValue.assign(2, 0.0);
        // Names start empty, so a name found later can only have come from transfer_result_names.
        r->varName.assign(3, "");
        r->fncName.assign(2, "");
        r->vectorsSet = 1;
        return r;
    };
    intary[22] = 3;
    kelvoResult* r = record();
    transfer_result_names(r);
    EXPECT_EQ(r->varName, (std::vector<std::string>{m->getVarName(0), m->getVarName(1), m->getVarName(2)}));
    // Pins one literal name, since the comparison above would also pass if getVarName itself
    // changed.
    EXPECT_EQ(r->varName[1], "x1");
    EXPECT_EQ(r->fncName[1], m->getFuncName(1));
    delete r;

    intary[22] = 11;  // a scheduling result keeps its own names
    r = record();
    transfer_result_names(r);
    EXPECT_EQ(r->varName[1], "");
    delete r;
}

}  // namespace
