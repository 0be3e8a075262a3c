// The method driver end to end on a real System: translation, constraints,
// search, the assignment back in the model, the record and the result file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "io/result_file.h"
#include "kelvo/data_pool.h"
#include "runtime/dfo_mode.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"
#include "wcsp/real_wcsp.h"
#include "wcsp/wcsp_constraints.h"
#include "wcsp_model.h"

namespace {

using namespace wcsp_model;

std::string slurp(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a failed write shows up in the
    // tests as text that is not found.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line of the result file that starts with the label.
std::string line_of(const std::string& text, const std::string& label) {
    // The label must stand at the very start of the line, so "PENALTY" does not pick up the
    // "WCSP_PENALTY" heading. With no such line the result is empty, and a search in it fails.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, label.size(), label) == 0) return line;
    return "";
}

class WcspSolve : public WcspModel {
protected:
    // The defaults stop the search after 300 iterations with no time limit, as -1 means none. The
    // entry takes the seconds before the iterations. The result is stored after a failure too,
    // since the refusal tests read the error from the record.
    int run(double iterations = 300.0, double seconds = -1.0) {
        int level = 0;
        const int rc = wcsp_method_entry(&level, &seconds, &iterations);
        wcsp_store_result();
        return rc;
    }
    // Writes the record's section of the result file in a fresh directory.
    std::string result_file() {
        // The names have to be in the record before it is written. The file is written and read
        // back under a relative name, so both must happen while the scratch directory exists.
        wcsp_name_result(current_result);
        ScratchDir dir("kelvo_");
        if (!dir.ok()) return "";
        result_file_reset();
        write_solution_file(current_result, "wcsptest");
        return slurp("wcsptest.sol");
    }
};

TEST_F(WcspSolve, AllDifferentExampleReachesTheUniqueOptimum) {
    build_alldiff_example();
    ASSERT_EQ(run(), 0);
    // The model's variables hold the assignment.
    EXPECT_DOUBLE_EQ(value_of(0), 2.0);
    EXPECT_DOUBLE_EQ(value_of(1), 3.0);
    EXPECT_DOUBLE_EQ(value_of(2), 1.0);

    kelvoResult* r = current_result;
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->terminateReason, "End_by_Iteration_limit");
    EXPECT_DOUBLE_EQ(r->optimal, 14.0);
    // The objective 14 exceeds its target 0 by 14 at weight 1, and the other two functions hold,
    // so the whole residual comes from the objective.
    EXPECT_DOUBLE_EQ(r->residual, 14.0);
    ASSERT_EQ(r->nVar, 3);
    ASSERT_EQ(r->nFnc, 3);  // the row, the objective, then the group
    EXPECT_EQ(r->varStatus, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(r->varValue, (std::vector<double>{2.0, 3.0, 1.0}));
    // atLeast: 5 = 5 at its lower bound; objective 14 above target 0; group 3.
    EXPECT_EQ(r->fncStatus, (std::vector<int>{1, 6, 3}));
    EXPECT_DOUBLE_EQ(r->fncValue[0], 5.0);
    EXPECT_DOUBLE_EQ(r->fncValue[1], 14.0);
    // Positions of 2, 3, 1 in the domain {1, 2, 3, 4} and their value indices.
    ASSERT_NE(wcsp_build(), nullptr);
    EXPECT_EQ(wcsp_build()->domainPosition, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(wcsp_build()->domainValueIndex, (std::vector<int>{1, 2, 0}));

    const std::string text = result_file();
    EXPECT_NE(text.find("End_by_Iteration_limit"), std::string::npos) << text;
    EXPECT_NE(line_of(text, "VALUE_OF_OBJECTIVE").find(" 14"), std::string::npos) << text;
    EXPECT_NE(line_of(text, "PENALTY").find(" 14"), std::string::npos) << text;
    EXPECT_NE(line_of(text, "RANDOM_SEED").find(" 1"), std::string::npos) << text;
    // The penalty table: the objective's row alone.
    const size_t at = text.find("WCSP_PENALTY");
    ASSERT_NE(at, std::string::npos) << text;
    // Cuts the text from the table's heading up to the next "FUNCTIONS", so that function lines
    // further down cannot satisfy or spoil the checks on the table.
    const std::string table = text.substr(at, text.find("FUNCTIONS", at) - at);
    EXPECT_NE(table.find("NAME TYPE VALUE    BOUND AMOUNT WEIGHT PENALTY"), std::string::npos) << table;
    EXPECT_NE(table.find("F# 1 cost SOFT    14 <= 0         14      1      14"), std::string::npos) << table;
    // Function 2 is the all-different group. It holds for 2, 3, 1 and therefore must not be
    // listed.
    EXPECT_EQ(table.find("F# 2"), std::string::npos) << table;
    // Names: variables, rows and the group.
    EXPECT_EQ(r->varName[0], "s[t1]");
    EXPECT_EQ(r->fncName[2], "alldiff(s[t1],..,s[t3])");
}

TEST_F(WcspSolve, ReachedTargetSatisfiesEveryConstraint) {
    // The target equals the optimum found above, so the objective's excess becomes 14 - 14 = 0.
    // The search then ends because nothing is violated, not at the iteration limit, and the
    // objective's status is 5 instead of 6.
    build_alldiff_example(14.0);
    ASSERT_EQ(run(), 0);
    kelvoResult* r = current_result;
    EXPECT_STREQ(r->terminateReason, "All_constraints_satisfied");
    EXPECT_DOUBLE_EQ(r->residual, 0.0);
    EXPECT_EQ(r->fncStatus[1], 5);
    const std::string text = result_file();
    const size_t at = text.find("WCSP_PENALTY");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string table = text.substr(at, text.find("FUNCTIONS", at) - at);
    EXPECT_EQ(table.find("F# "), std::string::npos) << table;
    EXPECT_NE(line_of(text, "PENALTY").find(" 0"), std::string::npos) << text;
}

TEST_F(WcspSolve, ObjectiveOnlyModelSolves) {
    RowDef obj = row("obj", Max, {{0, 1.0}});
    obj.weight = 1.0;
    // The target lies beyond the largest domain value 9, so it cannot be met and the best value
    // has to be found within the 50 iterations.
    obj.target = 100.0;
    build({discrete("d", {4, 7, 9})}, {obj});
    ASSERT_EQ(run(50), 0);
    EXPECT_DOUBLE_EQ(value_of(0), 9.0);
    EXPECT_EQ(current_result->nFnc, 1);
    EXPECT_DOUBLE_EQ(current_result->fncValue[0], 9.0);
}

TEST_F(WcspSolve, NoVariableIsError3) {
    build({}, {});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(wcsp_kept_solution(), nullptr);
}

// Refusals end with the message of their number in the record.
TEST_F(WcspSolve, RefusalsReportTheirMessage) {
    struct Case {
        std::vector<VarDef> vars;
        std::vector<RowDef> rows;
        int number;
        std::string message;
    };
    VarDef cont;
    cont.name = "v";
    cont.type = Continuous;
    VarDef integer;
    integer.name = "n";
    integer.type = Integer;
    // The number expected for a negative weight depends on the row: 54 for this ordinary row with
    // -3, and 53 for the all-different row with -0.5 below. -1 is the one negative weight the
    // messages allow.
    RowDef weighted = row("r", Upper, {{0, 1.0}}, 0.0, 1.0);
    weighted.weight = -3.0;
    RowDef half = row("h", Upper, {{0, 1.0}}, 0.0, 1.0);
    // 0.5 is not negative, so neither weight message applies, but its whole part is 0. The refusal
    // expected for it is number 7.
    half.weight = 0.5;
    RowDef groupRow = row("all", AllDiff, {{0, 1.0}, {1, 1.0}});
    groupRow.weight = -0.5;
    const std::vector<Case> cases = {
        {{cont}, {}, 46, "<<KELVO 46>> Continuous Variable v cannot be included in model for wcsp."},
        {{integer}, {}, 47, "<<KELVO 47>> IntegerVariable n should be declared as \"binary\"."},
        {{binary("b", 3, 0.5, 0.5)}, {}, 49, "<<KELVO 49>> Variable b is fixed to infeasible value."},
        {{binary("z1", 3, 1, 1), binary("z2", 3, 1, 1)},
         {row("sel", ValueGroup, {{0, 1.0}, {1, 1.0}})},
         50,
         "<<KELVO 50>> Both of two variables z1 and z2 cannot be 1."},
        {{binary("z1", 3, 0, 0), binary("z2", 3, 0, 0)},
         {row("sel", ValueGroup, {{0, 1.0}, {1, 1.0}})},
         52,
         "<<KELVO 52>> 0th selection statement has no movable binary variable."},
        {{binary("z1"), binary("z2"), binary("z3")},
         {row("s1", ValueGroup, {{0, 1.0}, {1, 1.0}}), row("s2", ValueGroup, {{1, 1.0}, {2, 1.0}})},
         48,
         "<<KELVO 48>> Variable z2 appear in two selection()."},
        {{discrete("d", {1, 3, 5}, Both, 6, 9)}, {}, 67,
         "<<KELVO 67>> DiscreteVariable d 's bound: [6,9] and domain: {1,3,5} conflicts. (Regard Bound as a hard "
         "constraint)."},
        {{binary("x")}, {weighted}, 54,
         "<<KELVO 54>> Constraint r 's weight is -3 (should be -1 or non-negative value)."},
        {{discrete("p", {1, 2}), discrete("q", {1, 2})}, {groupRow}, 53,
         "<<KELVO 53>> Constraint all 's weight is -0.5 (should be -1 or non-negative value)."},
        {{binary("x")}, {half}, 7, "<<KELVO 7>> internal error. [wcsp]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // The cases share one fixture, so the registration of the previous case is cleared before
        // the next model is built.
        wcsp_reset_registration();
        build(c.vars, c.rows);
        // The record of the front-end stands in for the one a failure leaves.
        delete current_result;
        current_result = new kelvoResult();
        EXPECT_EQ(run(), 1);
        // The flag is 5 for every refusal in the list; the code and the message tell them apart.
        // No solution may be kept either.
        EXPECT_EQ(current_result->errorFlag, 5);
        EXPECT_EQ(current_result->errorCode, c.number);
        EXPECT_EQ(current_result->errorMessage, c.message);
        EXPECT_EQ(wcsp_kept_solution(), nullptr);
    }
}

TEST_F(WcspSolve, NonlinearRowIsSolvedByItsClass) {
    build({binary("x"), binary("y")}, {[] {
              RowDef r = row("xy", Upper, {{0, 1.0}, {1, 1.0}}, 0.0, 0.0);
              r.nonlinear = true;
              return r;
          }()});
    // The factory hook has to be empty here, so that the row goes to its own class and not to a
    // hook left set by another test.
    ASSERT_EQ(wcsp_nonlinear_factory(), nullptr);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(current_result->errorCode, 0);
    // The row's upper bound is 0, and the product is 0 as soon as one of the two binaries is 0.
    EXPECT_EQ(value_of(0) * value_of(1), 0.0);
}

TEST(WcspLimits, MinusOneMeansNone) {
    int it = 0;
    double t = 0.0;
    // The seconds come first, then the iterations. No iteration limit stays -1, whereas no time
    // limit becomes the largest double.
    wcsp_engine_limits(-1.0, -1.0, &it, &t);
    EXPECT_EQ(it, -1);
    EXPECT_EQ(t, 1.7976931348623157e308);
    // The fraction of an iteration limit is cut off, not rounded: 300.9 gives 300.
    wcsp_engine_limits(2.5, 300.9, &it, &t);
    EXPECT_EQ(it, 300);
    EXPECT_EQ(t, 2.5);
    // 1e12 does not fit an int and is held at the largest one instead of being converted out of
    // range.
    wcsp_engine_limits(600.0, 1e12, &it, &t);
    EXPECT_EQ(it, 2147483647);
}

// Records what the driver hands the constraint class of a kind-2 row.
class RecordingFactory {
public:
    // Static, so that it can be stored in the hook as a plain function. What it sees therefore
    // goes into static members.
    static WcspSimpleFunc* make(Wcsp*, int weight, double, double, int type) {
        seenWeight = weight;
        seenType = type;
        return nullptr;  // ends the solve
    }
    static int seenWeight, seenType;
};
// The starting values 0 and -1 differ from the weight 2 checked later, and a factory that was
// never called is thus noticed.
int RecordingFactory::seenWeight = 0;
int RecordingFactory::seenType = -1;

TEST_F(WcspSolve, SoftWeightIsTruncated) {
    RowDef r = row("xy", Upper, {{0, 1.0}, {1, 1.0}}, 0.0, 0.0);
    r.nonlinear = true;
    r.weight = 2.7;
    build({binary("x"), binary("y")}, {r});
    wcsp_nonlinear_factory() = RecordingFactory::make;
    // The return code is left unchecked, because the factory's null result ends this solve early.
    // The recorded arguments are what counts.
    run();
    // The hook outlives the test, so it is emptied again before the checks.
    wcsp_nonlinear_factory() = nullptr;
    EXPECT_EQ(RecordingFactory::seenWeight, 2);
    EXPECT_EQ(RecordingFactory::seenType, WcspConstraint::Soft);
}

TEST_F(WcspSolve, SettingsAreReadEveryTimeAndTryCountAtLeastOne) {
    build_alldiff_example();
    // A count of 0 in the store is raised to 1, as the check on wcspTryCount after the solve
    // shows.
    DataPool::instance()->addInt("wcspTryCount", 0, "test", 1);
    DataPool::instance()->addInt("wcspRandomSeed", 5, "test", 1);
    ASSERT_EQ(run(20), 0);
    EXPECT_EQ(wcspTryCount, 1);
    EXPECT_EQ(wcspRandomSeed, 5);
    // With a single try, the best try's seed is the seed the run was given.
    EXPECT_EQ(wcspBestTrySeed, 5);
    // A changed store value counts at the next solve too.
    DataPool::instance()->addInt("wcspRandomSeed", 9, "test", 1);
    DataPool::instance()->addInt("wcspTryCount", 3, "test", 1);
    // Releases what the first solve left behind, so that the second starts anew and reads seed 9
    // and count 3 from the store.
    wcsp_free_globals();
    ASSERT_EQ(run(20), 0);
    EXPECT_EQ(wcspRandomSeed, 9);
    EXPECT_EQ(wcspTryCount, 3);
    // The pool is a single shared object, so both entries are taken out again to keep them from
    // later tests.
    DataPool::instance()->remove("wcspRandomSeed", "test", 1);
    DataPool::instance()->remove("wcspTryCount", "test", 1);
}

TEST_F(WcspSolve, InterruptActionIsRestoredAfterTheSolve) {
    struct sigaction mine, seen;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = 0;
    // SIG_IGN serves as a recognisable earlier action: if the solve did not put it back, the read
    // below would find another handler. The action in force before the test is saved in old and
    // restored at the end.
    mine.sa_handler = SIG_IGN;
    struct sigaction old;
    sigaction(SIGINT, &mine, &old);
    build_alldiff_example();
    ASSERT_EQ(run(20), 0);
    // With a null new action, sigaction() reads the present one and changes nothing.
    sigaction(SIGINT, nullptr, &seen);
    EXPECT_EQ(seen.sa_handler, SIG_IGN);
    // Also after a refusal.
    build({binary("b", 3, 0.5, 0.5)}, {});
    EXPECT_EQ(run(), 1);
    sigaction(SIGINT, nullptr, &seen);
    EXPECT_EQ(seen.sa_handler, SIG_IGN);
    EXPECT_EQ(wcsp_current_engine(), nullptr);
    sigaction(SIGINT, &old, nullptr);
}

TEST(WcspInterrupt, PrintsTheIncumbentTwentyToALine) {
    EXPECT_EXIT(
        {
            RealWcsp engine;
            engine.setVariables(25, std::vector<int>(25, 2));
            engine.solution().values.assign(25, 0);
            WcspInterruptGuard guard(&engine);
            raise(SIGINT);
        },
        testing::ExitedWithCode(1), "");
    // The output itself, through a pipe of a child.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output becomes the pipe, so the parent can read exactly what the
        // interrupt handler prints.
        dup2(fds[1], STDOUT_FILENO);
        RealWcsp engine;
        engine.setVariables(25, std::vector<int>(25, 2));
        engine.solution().values.assign(25, 0);
        WcspInterruptGuard guard(&engine);
        raise(SIGINT);
        // Reached only if the signal does not end the process. The parent would then see status 3
        // instead of the expected 1.
        _exit(3);
    }
    // The parent has to close its own write end, or the read loop below would never see the end of
    // the data and would wait for ever.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(k));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The engine holds value index 0 for all 25 variables, and each prints as 1, the index plus
    // one. Twenty go on the first line as two groups of ten, and the remaining five on the second.
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "1, ";
    std::string five;
    for (int i = 0; i < 5; ++i) five += "1, ";
    EXPECT_EQ(out, "\n[incumbent solution]\n" + ten + " " + ten + " \n" + five + "\n");
}

}  // namespace

namespace {

void entry_in_dfo_mode() {
    // The death test matches its pattern against standard error, so output is sent there first.
    // The mode flag is set in the child process and does not reach the other tests.
    modeltest::stdout_to_stderr();
    set_dfo_mode_flag(1);
    int level = 0;
    double t = -1.0;
    double it = 10.0;
    wcsp_method_entry(&level, &t, &it);
    // If the entry returned instead of refusing, status 0 would fail the expected status 1.
    std::exit(0);
}

TEST(WcspEntry, DerivativeFreeSubproblemIsRefused) {
    EXPECT_EXIT(entry_in_dfo_mode(), testing::ExitedWithCode(1), "Illegal method \"wcsp\" applied to subproblem");
}

}  // namespace
