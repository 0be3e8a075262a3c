// The MPS file of a small expanded problem, built into a real module the way
// the expansion fills it, and the cases the writer refuses.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "io/mps_writer.h"
#include "io/result_file.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "model/solve_driver.h"
#include "model/system_doubles.h"

namespace {

using modeltest::make_bound;
using modeltest::tb;

// A path that cannot be opened gives an empty string, not an error, which is why the expected file
// is asserted to be non-empty before it is compared.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Arg* V(PGVar* v, double c = 1.0) { return new PGVarArg(v, c); }
Arg* C(double c) { return new PGDoubleArg(c); }
// The pointer array belongs to the by-value vector and dies with it after the call, so the
// constructor has to take what it needs from it while it runs.
PGExprEntity* entity(EF* ef, std::vector<Arg*> args) {
    return new PGExprEntity(ef, static_cast<int>(args.size()), args.data());
}
Arg* E(PGExpr* e) { return new PGExprArg(e, 1.0); }
PGExprName* named(const char* label, PGExpr* e) {
    PGExprName* n = new PGExprName(label);
    n->setDefinitionPlain(e);
    return n;
}

// One variable of a test module. `value` goes into the PGVar and `initial` into the module's value
// table; they are kept apart so that a test can tell which of the two the writer used.
struct Column {
    const char* name;
    double value;    // current value
    double initial;  // value-table entry
    // As used in this file: 0 is a lower limit only, 1 an upper limit only, 2 both, 3 a fixed
    // value and 4 free. Rows add 6 for the maximised objective, and 7 and 8 for the refused kinds.
    int boundKind;
    double lo, hi;
    int type = 0;  // 1 integer, 2 0-1, 3 semi-continuous
    int fixed = 0;
};

// Each test builds a module by hand, passes it to writeMps and checks the return value, the
// captured standard output, the file in a temporary directory of its own and, mostly, that the
// variable values are as before.
class MpsWriter : public modeltest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        create_ef_singletons();
        // The bounds are test doubles made by make_bound, so the limits are read through tb()
        // rather than from a real Bound.
        model_seams().bound_limits = [](const Bound* b, double* lo, double* hi) {
            *lo = tb(b)->lo;
            *hi = tb(b)->hi;
        };
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/mps_writer_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The module goes before the EF singletons because its expressions were built on
        // SumEF_instance and ProdEF_instance.
        delete m;
        m = nullptr;
        delete_ef_singletons();
        ModuleTest::TearDown();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Variables first, so that rows can use them; then `row` per function,
    // then `finish`.
    void variables(const std::vector<Column>& cols) {
        // Tests that loop over cases call this once per case, so the previous module is dropped
        // here. On the first call m is null and the delete does nothing.
        delete m;
        m = new System("P");
        columns = cols;
        vars.clear();
        for (const Column& c : cols) vars.push_back(new PGVar(c.name, c.value));
    }
    // The function and its row record are entered as a pair, so the n-th function and the n-th row
    // belong together. In this file `kind` is 1 for rows with products and 0 for plain linear
    // sums.
    void row(const char* label, PGExpr* e, int kind, int bound, double lo = 0.0, double hi = 0.0) {
        m->ad->entryFunction(named(label, e));
        m->addFunctionRow(make_bound(bound, lo, hi), kind);
    }
    void finish() {
        // setup() comes first because the loop below reads each variable's adIndex() to fill
        // adToSolver.
        m->ad->setup();
        const int n = static_cast<int>(columns.size());
        m->solverVariables.resize(n);
        m->variableBounds.resize(n);
        m->variableValues.resize(n);
        m->adToSolver.resize(n);
        for (int i = 0; i < n; ++i) {
            const Column& c = columns[static_cast<size_t>(i)];
            m->solverVariables[i] = vars[static_cast<size_t>(i)];
            vars[static_cast<size_t>(i)]->sysIndex2 = i;
            vars[static_cast<size_t>(i)]->fixState = c.fixed;
            m->variableBounds[i] = make_bound(c.boundKind, c.lo, c.hi);
            m->variableValues[i] = c.initial;
            // A negative index cannot be a subscript, so such a variable gets no entry. The
            // variable x of build_small, which occurs in no function, is the one to keep in mind
            // here.
            if (vars[static_cast<size_t>(i)]->adIndex() >= 0) m->adToSolver[vars[static_cast<size_t>(i)]->adIndex()] = i;
        }
        m->solverVariableCount = n;
        m->variableRecordCount = n;
        // The table is emptied before columns of type 1, 2 or 3 are added, each under its column
        // index. Columns of type 0 are continuous and get no record.
        m->resetDiscreteVariableTable();
        for (int i = 0; i < n; ++i)
            if (columns[static_cast<size_t>(i)].type != 0)
                m->addDiscreteVariable(0.0, -1.0, -1.0, 0.0, columns[static_cast<size_t>(i)].type, 1, i);
    }

    // Engine and variable values of every column, compared bit for bit.
    std::vector<double> values() {
        std::vector<double> v;
        // Every column adds two numbers, the module's value and then the PGVar's own, so a writer
        // that restored only one of them would still be caught.
        for (int i = 0; i < m->getNumVars(); ++i) {
            v.push_back(*m->getVarValue(i));
            v.push_back(vars[static_cast<size_t>(i)]->getValue());
        }
        return v;
    }

    // x only in the bound x <= 0; y ranged with a start value; z free; w
    // held fixed at 2 (its current value 9 must not count); then a 0-1
    // variable bounded by [-5, 7] and an integer one, last.
    void build_small() {
        // Current and start values differ for most columns, so output that used the wrong one
        // would not match the expected file.
        variables({{"x", -0.7, 0.0, 1, -HUGE_VAL, 0.0},
                   {"y", 2.5, 2.0, 2, 1.0, 4.0},
                   {"z", -1.25, -1.5, 4, 0.0, 0.0},
                   {"w", 9.0, 2.0, 3, 2.0, 2.0, 0, 1},
                   {"b", 1.0, 1.0, 2, -5.0, 7.0, 2},
                   {"k", 3.0, 0.0, 0, 1.0, HUGE_VAL, 1}});
        PGVar *y = vars[1], *z = vars[2], *w = vars[3], *b = vars[4], *k = vars[5];
        // maximize y·z + 2y + w·z + 5
        row("profit",
            entity(SumEF_instance,
                   {E(entity(ProdEF_instance, {V(y), V(z)})), V(y, 2.0),
                    E(entity(ProdEF_instance, {V(w), V(z)})), C(5.0)}),
            1, 6);
        // a free row, listed last
        row("spread", entity(SumEF_instance, {V(y), V(k, -1.0)}), 0, 4);
        // 3 <= y + z + 3 <= 10: the lower limit is the constant part
        row("band", entity(SumEF_instance, {V(y), V(z), C(3.0)}), 0, 2, 3.0, 10.0);
        // b + k + w <= 8
        row("cap", entity(SumEF_instance, {V(b), V(k), V(w)}), 0, 1, 0.0, 8.0);
        // z·z on the tape, 2y + k + 3 as the linear part, 1.5·k·y as a
        // quadratic element: == 1
        const int f = m->ad->entryFunction(named("link", entity(ProdEF_instance, {V(z), V(z)})));
        // This function is put together by hand because its parts must be attached to index f
        // before its row is added. In full it reads z·z + 2y + k + 3 + 1.5·k·y == 1.
        // addFunctionRow still comes last, which keeps functions and rows in the same order.
        PGExprEntity* linear = entity(SumEF_instance, {V(y, 2.0), V(k), C(3.0)});
        double constant = 0.0;
        m->ad->entryLinearPart(f, 1.0, linear, constant);
        m->ad->entryConstPart(f, constant);
        m->ad->entryQuadraticCoef(f, k, y, 1.5);
        m->addFunctionRow(make_bound(3, 1.0, 1.0), 1);
        finish();
    }

    // Owned by the fixture: variables() replaces it and TearDown deletes it.
    System* m = nullptr;
    std::vector<PGVar*> vars;
    std::vector<Column> columns;
    std::string dir;
};

TEST_F(MpsWriter, WritesTheExpectedFileAndPutsEveryValueBack) {
    build_small();
    const std::vector<double> before = values();
    // Written from inside the directory: the header names the problem.
    char cwd[4096];
    // The working directory is process-wide and TearDown removes the temporary one, so the old
    // path is saved here and restored before the result is asserted. A failed assertion then
    // cannot leave later tests in a deleted directory.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStdout();
    const int result = writeMps(m, "small");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    const std::string base = dir + "/small";
    ASSERT_EQ(result, 1) << out;
    EXPECT_EQ(out, "<output mpsfile: small.mps>\n");
    const std::string expected = read_file(std::string(KELVO_TEST_DATA_DIR) + "/mps_small.expected");
    ASSERT_FALSE(expected.empty());
    const std::string text = read_file(base + ".mps");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(values(), before);
    // The engine sees the restored point again.
    m->evalAllFuncs();
    // With the current values y = 2.5, z = -1.25 and w = 9 this is -3.125 + 5 - 11.25 + 5 =
    // -4.375. Had w stayed at its held value 2, the result would be +4.375.
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 2.5 * -1.25 + 5.0 + 9.0 * -1.25 + 5.0);

    // A second call over the same module writes the same file.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Captured only to keep the writer's message out of the test log; its text was checked on the
    // first call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(writeMps(m, "small"), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(read_file(base + ".mps"), expected);
    EXPECT_EQ(values(), before);
}

// The driver's MPS form: the module's preparation, then the same file; the
// front-end never runs and the values come back.
int g_front_end_calls = 0;
// The seam lambdas capture nothing, so the one that loads the discrete kinds reaches the fixture's
// columns through this pointer. It points into the running test's fixture and must be set before
// the driver is called.
const std::vector<Column>* g_columns = nullptr;

TEST_F(MpsWriter, TheDriversMpsFormWritesTheSameFileAndSolvesNothing) {
    build_small();
    const std::vector<double> before = values();
    reset_solve_driver_seams();
    g_front_end_calls = 0;
    g_columns = &columns;
    SolveDriverSeams& s = solve_driver_seams();
    // Returning null is enough, since the test expects this never to be called; the counter proves
    // it.
    s.front_end = [](kelvoPrm*, System*) -> kelvoResult* {
        ++g_front_end_calls;
        return nullptr;
    };
    // The module is already filled by build_small, so expansion only has to mark it as done.
    s.expand = [](System* sys, const char*, int) { sys->expanded = 1; };
    s.order_variables = [](System*) {};
    // The integer kinds enter at each solve, after the table was reset.
    s.load_start_values = [](System* sys) {
        // These are the same calls with the same arguments as in finish(), so b and k get back the
        // types 2 and 1 that the expected file was made with.
        for (int i = 0; i < static_cast<int>(g_columns->size()); ++i)
            if ((*g_columns)[static_cast<size_t>(i)].type != 0)
                sys->addDiscreteVariable(0.0, -1.0, -1.0, 0.0, (*g_columns)[static_cast<size_t>(i)].type, 1, i);
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStdout();
    // The module is not passed in: the driver has to find the one the fixture built, and the
    // comparison with the expected file shows that it did.
    const int result = solve_driver_write_mps(-1, "small");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    // The seams are global, so they are put back before the checks and do not carry over into
    // other tests.
    reset_solve_driver_seams();
    EXPECT_EQ(result, 1) << out;
    EXPECT_EQ(g_front_end_calls, 0);
    EXPECT_EQ(read_file(dir + "/small.mps"), read_file(std::string(KELVO_TEST_DATA_DIR) + "/mps_small.expected"));
    EXPECT_EQ(values(), before);
}

TEST_F(MpsWriter, ANullNameTakesTheProblemName) {
    build_small();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStdout();
    const int result = writeMps(m, nullptr);
    testing::internal::GetCapturedStdout();
    const std::string file = std::string(current_problem_name()) + ".mps";
    // The name is relative, so the file has to be looked for before the working directory is
    // restored.
    const bool written = file_exists(file);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(written) << file;
}

// A module to be refused, with the complete standard output expected for it; the comparison is
// exact, so no other line may be printed.
struct Refusal {
    const char* label;
    std::vector<Column> cols;
    const char* message;
};

TEST_F(MpsWriter, RefusesWithoutOpeningTheFile) {
    // The 0-1 variable is refused because [2, 3] contains neither 0 nor 1, while [-5, 7] in
    // build_small is accepted. A variable without a name is reported by its index, counted from 0,
    // hence X(1) for the second column. The NaN limit must be reported as infeasible too, although
    // comparing with NaN yields false.
    const std::vector<Refusal> cases = {
        {"no variables", {}, "<<MPSOUT 5>> no variables in this model\n"},
        {"semi-continuous",
         {{"a", 1.0, 0.0, 4, 0.0, 0.0}, {"s", 2.0, 0.0, 2, 0.0, 5.0, 3}},
         "<<MPSOUT 3>> semi- or partially- continuous variables appeared\n"},
        {"infeasible 0-1 bound",
         {{"a", 1.0, 0.0, 4, 0.0, 0.0}, {"bin", 2.0, 0.0, 2, 2.0, 3.0, 2}},
         "<<MPSOUT 4>> X(bin) has infeasible bound.\n"},
        {"infeasible bound, no name",
         {{"a", 1.0, 0.0, 4, 0.0, 0.0}, {"", 2.0, 0.0, 2, 4.0, 3.0}},
         "<<MPSOUT 4>> X(1) has infeasible bound.\n"},
        {"not a number",
         {{"a", 1.0, 0.0, 2, NAN, 3.0}},
         "<<MPSOUT 4>> X(a) has infeasible bound.\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        variables(c.cols);
        // The case without columns has no vars[0] to use, so it gets no row either.
        if (!c.cols.empty()) row("r", entity(SumEF_instance, {V(vars[0]), C(1.0)}), 0, 0, 0.0, 0.0);
        finish();
        const std::vector<double> before = values();
        const std::string base = dir + "/refused";
        testing::internal::CaptureStdout();
        const int result = writeMps(m, base.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, c.message);
        EXPECT_FALSE(file_exists(base + ".mps"));
        EXPECT_EQ(values(), before);
    }
}

// Alldiff (7) and value-group (8) rows have no MPS row type: refused.
TEST_F(MpsWriter, CombinatorialRowsAreRefused) {
    // The refused kind sits in the second row, behind an ordinary one, so looking at the first row
    // alone would not find it.
    for (int kind : {7, 8}) {
        SCOPED_TRACE(kind);
        variables({{"a", 1.0, 0.0, 4, 0.0, 0.0}});
        row("r", entity(SumEF_instance, {V(vars[0]), C(1.0)}), 0, 1, 0.0, 3.0);
        row("groups", entity(SumEF_instance, {V(vars[0]), C(2.0)}), 0, kind);
        finish();
        const std::vector<double> before = values();
        const std::string base = dir + "/combinatorial";
        testing::internal::CaptureStdout();
        const int result = writeMps(m, base.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "<<MPSOUT 6>> alldiff or value-group constraints appeared\n");
        EXPECT_FALSE(file_exists(base + ".mps"));
        EXPECT_EQ(values(), before);
    }
}

TEST_F(MpsWriter, AFileThatCannotBeOpenedIsReportedAndValuesStay) {
    build_small();
    const std::vector<double> before = values();
    // The directory "missing" is never created, so the open fails with the system's "No such file
    // or directory", which the message has to quote.
    const std::string base = dir + "/missing/p";
    testing::internal::CaptureStdout();
    const int result = writeMps(m, base.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "Cannot open file \"" + base + ".mps\"\n            [No such file or directory]\n");
    EXPECT_EQ(values(), before);
}

TEST_F(MpsWriter, AFixedVariableWithoutAFixedBoundEndsTheRun) {
    // The column is marked as fixed but carries a two-sided bound, unlike w in build_small, whose
    // bound kind is 3.
    variables({{"a", 1.0, 0.0, 2, 0.0, 3.0, 0, 1}});
    row("r", entity(SumEF_instance, {V(vars[0]), C(1.0)}), 0, 0);
    finish();
    const std::string base = dir + "/fixed";
    // The run ends with exit code 1, so it happens in a child process. gtest matches the pattern
    // against standard error only, hence the redirection of standard output.
    EXPECT_EXIT(
        {
            modeltest::stdout_to_stderr();
            writeMps(m, base.c_str());
        },
        testing::ExitedWithCode(1), "Impossible\\(Invalid bound type of 0th var\\.");
    EXPECT_FALSE(file_exists(base + ".mps"));
}

// A file that cannot be written whole is reported and removed.
TEST_F(MpsWriter, AFailedWriteLeavesNoFile) {
    build_small();
    const std::string base = dir + "/cut";
    // The file-size limit cannot be raised again by an ordinary process, so it is set in the
    // child. With SIGXFSZ ignored, a write beyond 200 bytes fails with an error instead of killing
    // the process. _Exit does not flush stdio, so the message needs the explicit fflush to reach
    // the pattern check.
    EXPECT_EXIT(
        {
            modeltest::stdout_to_stderr();
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 200;
            setrlimit(RLIMIT_FSIZE, &limit);
            const int result = writeMps(m, base.c_str());
            std::fflush(stdout);
            std::_Exit(result == 0 && !file_exists(base + ".mps") ? 0 : 3);
        },
        testing::ExitedWithCode(0), "Cannot write file \"" + base + "\\.mps\"");
}

// A column in more rows than a row of `At` holds before it is hash-indexed:
// its entries still come out in ascending row order.
TEST_F(MpsWriter, ALongColumnIsWrittenInRowOrder) {
    variables({{"y", 1.0, 0.0, 4, 0.0, 0.0}, {"z", 1.0, 0.0, 4, 0.0, 0.0}});
    const int rows = 1200;
    // The free row comes first among the functions but last in the file,
    // so the row index holds a late row before the early ones arrive.
    row("free", entity(SumEF_instance, {V(vars[0], 0.5), V(vars[1])}), 0, 4);
    // The coefficient of y equals the row's expected number in the file: row i is F1 to F1199 with
    // the value i, and the free row becomes F1200 with 0.5.
    for (int i = 1; i < rows; ++i)
        row("r", entity(SumEF_instance, {V(vars[0], i), V(vars[1])}), 0, 1, 0.0, 1.0);
    finish();
    const std::string base = dir + "/long";
    testing::internal::CaptureStdout();
    ASSERT_EQ(writeMps(m, base.c_str()), 1);
    testing::internal::GetCapturedStdout();
    std::istringstream in(read_file(base + ".mps"));
    std::string line;
    std::vector<int> order;
    std::vector<double> coefficient;
    while (std::getline(in, line)) {
        char x[16], f[16];
        double v;
        // Only lines of the first column, X1, with a row name starting with F are taken, which
        // passes over the other sections. The widths of 15 leave room for the terminator in the
        // 16-character buffers.
        if (std::sscanf(line.c_str(), " %15s %15s %lf", x, f, &v) == 3 && std::string(x) == "X1" && f[0] == 'F') {
            order.push_back(std::atoi(f + 1));
            coefficient.push_back(v);
        }
    }
    ASSERT_EQ(static_cast<int>(order.size()), rows);
    for (int r = 1; r <= rows; ++r) {
        EXPECT_EQ(order[static_cast<size_t>(r - 1)], r);
        EXPECT_DOUBLE_EQ(coefficient[static_cast<size_t>(r - 1)], r == rows ? 0.5 : r);
        // Stops at the first wrong row, since a shifted order would otherwise report over a
        // thousand failures.
        if (HasFailure()) break;
    }
}

}  // namespace
