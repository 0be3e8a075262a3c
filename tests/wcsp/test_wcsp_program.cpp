// The method as a run of the program meets it: the tarnel2 program on the
// small example, its interrupt, and test models run through the entry, the
// real solve driver, front-end and result file, ending with the run's
// status.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/bound.h"
#include "model/entry.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "runtime/run_info.h"
#include "support/test_support.h"
#include "wcsp_model.h"

namespace {

using namespace wcsp_model;
using testsupport::read_file;
using testsupport::run_in;
using testsupport::write_file;

const std::string kBin = TARNEL2_BIN;
const std::string kSmall = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

// The lines of a text that start with `head` (after leading blanks).
std::vector<std::string> lines_starting(const std::string& text, const std::string& head) {
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(' ');
        if (at != std::string::npos && line.compare(at, head.size(), head) == 0) out.push_back(line);
    }
    return out;
}

// The value of a "LABEL   value" line of the status block.
std::string status_value(const std::string& text, const std::string& label) {
    for (const std::string& l : lines_starting(text, label)) {
        std::vector<std::string> w = words(l);
        if (w.size() == 2 && w[0] == label) return w[1];
    }
    return "";
}

// A section of the result file, from its heading to the next one.
std::string section(const std::string& text, const std::string& name) {
    const size_t at = text.find("%% " + name + " ");
    if (at == std::string::npos) return "";
    const size_t body = text.find('\n', at);
    const size_t end = text.find("\n%%\n%% ", body);
    return text.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

// ------------------------------------------------ tarnel2 on small.dat

// The data of examples/small.dat: the two city sets and the costs.
struct SmallData {
    std::vector<std::string> city, city2;
    std::map<std::pair<std::string, std::string>, double> cost;
};

SmallData read_small(const std::string& path) {
    std::string text = read_file(path);
    std::string clean;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) clean += line.substr(0, line.find("//")) + "\n";
    for (char& c : clean)
        if (c == '[' || c == ']') c = ' ';
    std::vector<std::string> w = words(clean);
    SmallData d;
    for (size_t k = 0; k + 1 < w.size(); ++k) {
        if (w[k + 1] != "=") continue;
        const std::string name = w[k];
        size_t q = k + 2;
        if (name == "City" || name == "City2") {
            for (; q < w.size() && w[q] != ";"; ++q) (name == "City" ? d.city : d.city2).push_back(w[q]);
        } else if (name == "cost") {
            for (; q + 2 < w.size() && w[q] != ";"; q += 3) d.cost[{w[q], w[q + 1]}] = std::stod(w[q + 2]);
        }
        k = q;
    }
    return d;
}

// Lines 29, 30 and 33 of the model: at least one x, at least one y, and no
// pair whose cost plus x plus y is 3.
bool meets_rows(const SmallData& d, const std::map<std::string, int>& x, const std::map<std::string, int>& y) {
    int sx = 0, sy = 0;
    for (const auto& e : x) sx += e.second;
    for (const auto& e : y) sy += e.second;
    if (sx < 1 || sy < 1) return false;
    for (const std::string& i : d.city)
        for (const std::string& j : d.city2) {
            auto c = d.cost.find({i, j});
            const double cost = c == d.cost.end() ? 0.0 : c->second;
            if (cost + x.at(i) + y.at(j) == 3.0) return false;
        }
    return true;
}

TEST(WcspProgram, SmallExampleIsSolvedToTheBestObjective) {
    const SmallData d = read_small(kSmall);
    ASSERT_EQ(d.city.size(), 3u);
    ASSERT_EQ(d.city2.size(), 2u);
    // The best (sum x)(sum y) over the 32 assignments that meet the rows.
    const size_t n = d.city.size() + d.city2.size();
    long best = -1;
    for (unsigned bits = 0; bits < (1u << n); ++bits) {
        std::map<std::string, int> x, y;
        for (size_t k = 0; k < n; ++k) {
            const int v = (bits >> k) & 1u;
            if (k < d.city.size())
                x[d.city[k]] = v;
            else
                y[d.city2[k - d.city.size()]] = v;
        }
        if (!meets_rows(d, x, y)) continue;
        long sx = 0, sy = 0;
        for (const auto& e : x) sx += e.second;
        for (const auto& e : y) sy += e.second;
        if (sx * sy > best) best = sx * sy;
    }
    ASSERT_GE(best, 1);

    testsupport::TempDir tmp;
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 2000\nend\n");
    const auto r = run_in(tmp.path(), "'" + kBin + "' '" + kSmall + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string sol = read_file(tmp.path() + "/tarnel2.sol");
    ASSERT_FALSE(sol.empty());
    EXPECT_EQ(status_value(sol, "TERMINATE_REASON"), "End_by_Iteration_limit");
    EXPECT_EQ(status_value(sol, "RANDOM_SEED"), "1");
    EXPECT_EQ(status_value(sol, "NUMBER_OF_VARIABLES"), "5");
    EXPECT_EQ(status_value(sol, "NUMBER_OF_FUNCTIONS"), "9");
    EXPECT_EQ(status_value(sol, "VALUE_OF_OBJECTIVE"), std::to_string(best));
    EXPECT_EQ(sol.find("ERROR_TYPE"), std::string::npos);

    // The assignment of the result meets the rows.
    std::map<std::string, int> x, y;
    for (const std::string& l : lines_starting(section(sol, "VARIABLES"), "V#")) {
        std::vector<std::string> w = words(l);
        ASSERT_GE(w.size(), 4u) << l;
        const std::string& name = w[2];
        const int value = std::stoi(w[3]);
        EXPECT_TRUE(value == 0 || value == 1) << l;
        const std::string element = name.substr(2, name.size() - 3);
        (name[0] == 'x' ? x : y)[element] = value;
    }
    ASSERT_EQ(x.size(), 3u);
    ASSERT_EQ(y.size(), 2u);
    EXPECT_TRUE(meets_rows(d, x, y));

    // One penalty row: the objective short of its target.
    const std::vector<std::string> rows = lines_starting(section(sol, "WCSP_PENALTY"), "F#");
    ASSERT_EQ(rows.size(), 1u) << sol;
    const std::vector<std::string> w = words(rows[0]);
    ASSERT_EQ(w.size(), 10u) << rows[0];
    EXPECT_EQ(w[2], "地点数");
    EXPECT_EQ(w[3], "SOFT");
    EXPECT_EQ(w[4], std::to_string(best));
    EXPECT_EQ(w[5], ">=");
    EXPECT_EQ(w[6], "80000");
    EXPECT_EQ(w[7], std::to_string(80000 - best));
    EXPECT_EQ(w[8], "1");
    EXPECT_EQ(w[9], std::to_string(80000 - best));
}

// Ctrl-C during the search prints the incumbent (value index + 1 of each
// variable) and ends the run with status 1.
TEST(WcspProgram, InterruptPrintsTheIncumbentAndEndsWithStatus1) {
    testsupport::TempDir tmp;
    const std::string dir = tmp.path();
    // No iteration limit: only the interrupt (or the time limit) ends it.
    write_file(dir + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxtim = 60\nend\n");
    const std::string out = dir + "/out.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(121);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        signal(SIGINT, SIG_DFL);
        execl(kBin.c_str(), kBin.c_str(), kSmall.c_str(), static_cast<char*>(nullptr));
        _exit(122);
    }
    // The search has begun once its start line is out (its trace fills the
    // buffer quickly).
    bool started = false;
    for (int k = 0; k < 400 && !started; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started = read_file(out).find("<iteration begin>") != std::string::npos;
    }
    if (!started) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << read_file(out);
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(out);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = read_file(out);
    const size_t at = text.find("\n[incumbent solution]\n");
    ASSERT_NE(at, std::string::npos) << text;
    const std::vector<std::string> values = words(text.substr(at + 22));
    ASSERT_EQ(values.size(), 5u) << text.substr(at);
    for (const std::string& v : values) EXPECT_TRUE(v == "1," || v == "2,") << v;
}

// ------------------------------------------------ test models as programs

// What the next run's test model holds: filled into its module where the
// expansion would fill it.
std::vector<VarDef> g_caseVars;
std::vector<RowDef> g_caseRows;
std::vector<PGVar*> g_casePgVars;
std::vector<std::vector<int>> g_caseTables;
bool g_caseFilled = false;

Bound* real_bound(int kind, double lo, double hi) {
    if (kind == 1) return new Bound(1, hi, 0.0);
    return new Bound(kind, lo, hi);
}

void fill_case(System* m, const char*, int) {
    if (g_caseFilled) return;
    g_caseFilled = true;
    fill_module(m, g_caseVars, g_caseRows, real_bound, g_casePgVars, g_caseTables);
    m->expanded = 1;
}

// A compiled model with one solve statement; its rows and variables come
// from the case.
class System_wcspcase : public SystemInterface {
public:
    System_wcspcase() : SystemInterface("wcspcase") {
        set_source_position(3, "wcspcase.tvk");
        SystemInterface::solveDefault();
        end();
    }
};

void run_case_model() {
    bind_solve_driver();
    reset_solve_driver_seams();
    SolveDriverSeams& s = solve_driver_seams();
    s.expand = fill_case;
    // The module is filled in solver order with its discrete table.
    s.order_variables = [](System*) {};
    s.has_activities = [] { return 1; };
    s.load_start_values = [](System*) {};
    if (!AllDiffEF_instance) create_ef_singletons();
    System_wcspcase* model = new System_wcspcase();
    delete model;
}

// Runs the case as the program would, in dir, with standard output and
// error in dir/out.txt; ends the process with the run's status.
[[noreturn]] void run_program(const std::string& dir, const std::vector<VarDef>& vs,
                              const std::vector<RowDef>& rs) {
    if (chdir(dir.c_str()) != 0) std::_Exit(120);
    const int fd = open((dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::_Exit(121);
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    g_caseVars = vs;
    g_caseRows = rs;
    g_caseFilled = false;
    entry_routines().run_model = run_case_model;
    char name[] = "wcspcase";
    char* argv[] = {name, nullptr};
    std::exit(tarnel2_main(1, argv));
}

class WcspProgramModel : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // A directory of the test's own that the re-run child finds again.
    std::string case_dir(const std::string& tag, const std::string& prm) {
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        const std::string dir = testing::TempDir() + "wcsp_" + t->name() + "_" + tag;
        mkdir(dir.c_str(), 0755);
        write_file(dir + "/kelvo.prm", prm);
        dirs_.push_back(dir);
        return dir;
    }
    void TearDown() override {
        for (const std::string& d : dirs_) run_in("/", "rm -rf '" + d + "'");
    }
    std::vector<std::string> dirs_;
};

const char* const kPrm300 = "begin\nmeth: wcsp\ncrit: maxitn = 300\nend\n";

// A refused model ends the run with status 1 after message 194 with the
// refusal; the result file names the error.
TEST_F(WcspProgramModel, RefusedModelsEndTheRunWithTheirMessage) {
    auto obj = [](int v) { return row("obj", Min, {{v, 1.0}}); };
    VarDef cont = binary("v");
    cont.type = Continuous;
    VarDef integer = binary("n");
    integer.type = Integer;
    RowDef sel12 = row("sel", ValueGroup, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    RowDef sel2 = row("sel2", ValueGroup, {{1, 1.0}, {2, 1.0}});
    RowDef r3 = row("r", Upper, {{0, 1.0}, {1, 1.0}}, 0.0, 1.0);
    r3.weight = -3.0;
    RowDef all = row("all", AllDiff, {{0, 1.0}, {1, 1.0}});
    all.weight = -0.5;
    RowDef half = row("half", Upper, {{0, 1.0}, {1, 1.0}}, 0.0, 1.0);
    half.weight = 0.5;
    const struct Case {
        const char* tag;
        std::vector<VarDef> vars;
        std::vector<RowDef> rows;
        const char* message;
    } cases[] = {
        {"46", {cont}, {obj(0)}, "<<KELVO 46>> Continuous Variable v cannot be included in model for wcsp."},
        {"47", {integer}, {obj(0)}, "<<KELVO 47>> IntegerVariable n should be declared as \"binary\"."},
        {"49", {binary("b", 3, 0.5, 0.5)}, {obj(0)}, "<<KELVO 49>> Variable b is fixed to infeasible value."},
        {"50",
         {binary("z1", 3, 1.0, 1.0), binary("z2", 3, 1.0, 1.0), binary("z3")},
         {sel12, obj(2)},
         "<<KELVO 50>> Both of two variables z1 and z2 cannot be 1."},
        {"52",
         {binary("z1", 3, 0.0, 0.0), binary("z2", 3, 0.0, 0.0), binary("z3", 3, 0.0, 0.0)},
         {sel12, obj(2)},
         "<<KELVO 52>> 0th selection statement has no movable binary variable."},
        {"48",
         {binary("z1"), binary("z2"), binary("z3")},
         {sel12, sel2, obj(0)},
         "<<KELVO 48>> Variable z2 appear in two selection()."},
        {"67",
         {discrete("d", {1, 3, 5}, 2, 6.0, 9.0)},
         {obj(0)},
         "<<KELVO 67>> DiscreteVariable d 's bound: [6,9] and domain: {1,3,5} conflicts. (Regard Bound as a hard "
         "constraint)."},
        {"54",
         {binary("p"), binary("q")},
         {r3, obj(0)},
         "<<KELVO 54>> Constraint r 's weight is -3 (should be -1 or non-negative value)."},
        {"53",
         {discrete("p", {1, 2}), discrete("q", {1, 2})},
         {all, obj(0)},
         "<<KELVO 53>> Constraint all 's weight is -0.5 (should be -1 or non-negative value)."},
        {"7", {binary("p"), binary("q")}, {half, obj(0)}, "<<KELVO 7>> internal error. [wcsp]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string dir = case_dir(c.tag, kPrm300);
        EXPECT_EXIT(run_program(dir, c.vars, c.rows), testing::ExitedWithCode(1), "");
        const std::string out = read_file(dir + "/out.txt");
        const std::string message = c.message;
        EXPECT_NE(out.find("KELVOの重大エラー: \"" + message + "\"."), std::string::npos) << out;
        const std::string sol = read_file(dir + "/wcspcase.sol");
        EXPECT_NE(sol.find("ERROR_TYPE"), std::string::npos) << sol;
        EXPECT_NE(sol.find(message), std::string::npos) << sol;
    }
}

// The all-different example solved by the program: the unique optimum in
// the result file; with the target reached, nothing is penalised; in
// front-end mode the penalty row also goes to "wcspout.csv".
TEST_F(WcspProgramModel, AllDifferentExampleIsSolvedByTheProgram) {
    {
        const std::string dir = case_dir("plain", kPrm300);
        auto model = alldiff_example();
        EXPECT_EXIT(run_program(dir, model.first, model.second), testing::ExitedWithCode(0), "");
        const std::string sol = read_file(dir + "/wcspcase.sol");
        EXPECT_EQ(status_value(sol, "TERMINATE_REASON"), "End_by_Iteration_limit") << sol;
        EXPECT_EQ(status_value(sol, "VALUE_OF_OBJECTIVE"), "14");
        EXPECT_EQ(status_value(sol, "PENALTY"), "14");
        EXPECT_EQ(status_value(sol, "RANDOM_SEED"), "1");
        std::vector<std::string> values, statuses;
        for (const std::string& l : lines_starting(section(sol, "VARIABLES"), "V#")) {
            std::vector<std::string> w = words(l);
            ASSERT_GE(w.size(), 5u) << l;
            values.push_back(w[3]);
            statuses.push_back(w[4]);
        }
        EXPECT_EQ(values, (std::vector<std::string>{"2", "3", "1"})) << sol;
        EXPECT_EQ(statuses, (std::vector<std::string>{"TGIN", "TGIN", "TGIN"})) << sol;  // status 5
        const std::vector<std::string> penalty = lines_starting(section(sol, "WCSP_PENALTY"), "F#");
        ASSERT_EQ(penalty.size(), 1u) << sol;
        EXPECT_EQ(words(penalty[0]),
                  (std::vector<std::string>{"F#", "1", "cost", "SOFT", "14", "<=", "0", "14", "1", "14"}));
        // Functions: the row, the objective (status 6), the group (status 3).
        std::vector<std::string> fstatus;
        for (const std::string& l : lines_starting(section(sol, "FUNCTIONS"), "F#")) fstatus.push_back(words(l)[4]);
        EXPECT_EQ(fstatus, (std::vector<std::string>{"LOWER", "TGOUT", "EQUAL"})) << sol;
    }
    {
        const std::string dir = case_dir("target", kPrm300);
        auto model = alldiff_example(14.0);
        EXPECT_EXIT(run_program(dir, model.first, model.second), testing::ExitedWithCode(0), "");
        const std::string sol = read_file(dir + "/wcspcase.sol");
        EXPECT_EQ(status_value(sol, "TERMINATE_REASON"), "All_constraints_satisfied") << sol;
        EXPECT_EQ(status_value(sol, "PENALTY"), "0");
        EXPECT_TRUE(lines_starting(section(sol, "WCSP_PENALTY"), "F#").empty()) << sol;
        std::vector<std::string> fstatus;
        for (const std::string& l : lines_starting(section(sol, "FUNCTIONS"), "F#")) fstatus.push_back(words(l)[4]);
        ASSERT_EQ(fstatus.size(), 3u) << sol;
        EXPECT_EQ(fstatus[1], "TGIN");
    }
    {
        const std::string dir = case_dir("frontend", kPrm300);
        auto model = alldiff_example();
        EXPECT_EXIT(
            {
                setenv("PLX_FLAG", "1", 1);
                setenv("PLX_KELVO_RESULT_PATH", dir.c_str(), 1);
                setenv("PLX_KELVO_STOP_FLAG_FILE", (dir + "/stop.flag").c_str(), 1);
                setenv("PLX_KELVO_PROGRESS_FILE", (dir + "/progress.txt").c_str(), 1);
                run_program(dir, model.first, model.second);
            },
            testing::ExitedWithCode(0), "");
        // The objective's row, and no other row of the model.
        const std::string csv = read_file(dir + "/wcspout.csv");
        const size_t at = csv.find("cost");
        ASSERT_NE(at, std::string::npos) << csv;
        const std::string line = csv.substr(at, csv.find('\n', at) - at);
        EXPECT_NE(line.find("SOFT"), std::string::npos) << csv;
        EXPECT_NE(line.find("14"), std::string::npos) << csv;
        EXPECT_EQ(csv.find("atLeast"), std::string::npos) << csv;
        EXPECT_EQ(csv.find("alldiff"), std::string::npos) << csv;
    }
}

}  // namespace
