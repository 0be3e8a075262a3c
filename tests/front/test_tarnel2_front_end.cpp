// The compiled model tarnel2 through its real solve driver, expansion and
// front-end, with recording doubles for the methods and phase bodies; and
// the program itself on a refused method and a malformed parameter file.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "kelvo/progress_text.h"
#include "model/data_front.h"
#include "model/solve_driver.h"
#include "model/system_interface.h"
#include "model/system_tarnel2.h"
#include "program/method_bindings.h"
#include "runtime/run_info.h"
#include "solve_doubles.h"
#include "support/runtime_run.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using solvetest::count;
using solvetest::rec;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string kBin = TARNEL2_BIN;
const std::string kExamples = std::string(KELVO_SOURCE_DIR) + "/examples";

class Tarnel2FrontEnd : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        reset_system_interface_state();
        savedSeams_ = solve_seams();
        savedPrm_ = g_kelvoPrm;
        bind_solve_driver();
        reset_solve_driver_seams();
        rec() = solvetest::Recorder();
        method_entries() = solvetest::doubles();
        reset_run_state();
        ASSERT_TRUE(dir_.emplace("kelvo_").ok());
    }
    void TearDown() override {
        dir_.reset();
        current_result = nullptr;  // the model's module owned the record
        method_entries() = program_method_entries();
        reset_run_state();
        reset_solve_driver_seams();
        solve_seams() = savedSeams_;
        g_kelvoPrm = savedPrm_;
        reset_system_interface_state();
        set_source_position(-1, "");
        RuntimeRun::TearDown();
    }
    static void reset_run_state() {
        reset_parameter_state();
        reset_problem_facts();
        reset_solve_front_end();
        reset_elastic_state();
        result_file_reset();
        model_declares_variable = model_declares_integer_variable = 0;
        const int on = 1;
        set_iis_detect(&on);
    }
    void read_data(const std::string& path) {
        FILE* in = std::fopen(path.c_str(), "r");
        ASSERT_NE(in, nullptr) << path;
        CaptureStdout();
        read_data_file(in, path.c_str());
        GetCapturedStdout();
        std::fclose(in);
    }
    // Builds and solves the model once, as the program does.
    void run_model() {
        CaptureStdout();
        { System_tarnel2 model; }
        out_ = GetCapturedStdout();
    }
    bool exists(const char* name) const { return access(name, F_OK) == 0; }

    std::optional<ScratchDir> dir_;
    std::string out_;
    SolveSeams savedSeams_;
    kelvoPrm savedPrm_;
};

// No parameter file: the automatic choice reaches the weighted-CSP entry
// with the model's own limits, outside the work blocks and their messages.
TEST_F(Tarnel2FrontEnd, AutomaticChoiceOnTheExampleDataReachesTheWcspEntry) {
    read_data(kExamples + "/tarnel2.dat");
    run_model();
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"wcsp_method_entry"}));
    EXPECT_EQ(rec().autoChoice, 9);
    EXPECT_EQ(intary[23 - 1], 9);  // the stored -10 became the choice
    EXPECT_EQ(problem_facts().problemClass, 3);  // its "!=" rows are nonlinear
    EXPECT_EQ(problem_facts().discrete, 0);
    EXPECT_EQ(rec().directMode, 1);
    EXPECT_EQ(rec().directTime, 600.0);  // the model's maxtim
    EXPECT_EQ(rec().directItn, -1.0);
    EXPECT_FALSE(rec().prepBlockAtCall);
    EXPECT_EQ(prep_block(), nullptr);
    // No message table ran: the progress text still holds the base name
    // the front-end read last.
    EXPECT_STREQ(progress_text(), "tarnel2");
    EXPECT_EQ(rec().wcspStores, 1);
    EXPECT_EQ(rec().freeGlobals, 1);
    EXPECT_EQ(out_.find("<reading parameter file"), std::string::npos);
    EXPECT_EQ(out_.find("created{"), std::string::npos);
    EXPECT_EQ(out_.find("REPORT_FILE"), std::string::npos);
    EXPECT_TRUE(exists("tarnel2.sol"));
    EXPECT_FALSE(exists("tarnel2.rep"));
    const std::string sol = testsupport::read_file("tarnel2.sol");
    EXPECT_NE(sol.find("RESULT OF KELVO #1"), std::string::npos) << sol;
}

// A verbose simplex run: the preparation block is created, dumped, grown
// after a shortage and the preprocessing repeated; the report file is
// written and named on close.
TEST_F(Tarnel2FrontEnd, VerboseSimplexRunWritesTheReportFile) {
    read_data(kExamples + "/small.dat");
    testsupport::write_file("kelvo.prm", "begin\nout: mode = ver\nmeth: simplex\nend\n");
    rec().initialInt = 100;
    rec().shortages = {{10, 400, 0}};
    run_model();
    EXPECT_NE(out_.find("<reading parameter file: kelvo.prm>\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("created{\nkelvoPrepMB{\n\tmaxint=     100, iw="), std::string::npos) << out_;
    EXPECT_EQ(rec().prepMethodItem, 3);
    EXPECT_EQ(count("prep"), 2);
    EXPECT_EQ(rec().prepBlockSizes, (std::vector<int>{100, 400}));
    EXPECT_NE(out_.find("resize kelvoPrepMB->iw(100) to iw(400)\n"), std::string::npos);
    EXPECT_EQ(count("wcsp_method_entry"), 0);
    char line[80];
    std::snprintf(line, sizeof line, "%-25s %35s\n", "REPORT_FILE", "tarnel2.rep");
    EXPECT_NE(out_.find(line), std::string::npos) << out_;
    EXPECT_TRUE(exists("tarnel2.rep"));
    EXPECT_TRUE(exists("tarnel2.sol"));
}

// ---- the program ----

class Tarnel2Program : public testing::Test {
protected:
    // The program on an example with the given parameter file, which
    // either ends the run before a search or keeps the search short.
    testsupport::RunResult run(const std::string& prm, const std::string& data = "small.dat") {
        data_ = data;
        testsupport::write_file(dir_.path() + "/kelvo.prm", prm);
        return testsupport::run_in(dir_.path(), "'" + kBin + "' '" + kExamples + "/" + data + "'");
    }
    bool exists(const char* name) const { return access((dir_.path() + "/" + name).c_str(), F_OK) == 0; }
    std::string head() const {
        return "<reading data_file: " + kExamples + "/" + data_ + ">\n" + kelvo_version() +
               " - optimisation library of the tarnel2 program\n<reading parameter file: kelvo.prm>\n";
    }
    // The line of standard output that carries the given message number.
    static std::string line_with(const std::string& out, const std::string& tag) {
        const size_t at = out.find(tag);
        if (at == std::string::npos) return "";
        const size_t begin = out.rfind('\n', at);
        const size_t end = out.find('\n', at);
        return out.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
    }
    testsupport::TempDir dir_;
    std::string data_;
};

TEST_F(Tarnel2Program, RcpspIsRefusedForIntegerVariables) {
    auto r = run("begin\nmeth: rcpsp\nend\n", "tarnel2.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(head() + "    begin\n    meth:rcpsp\n    end\n", 0), 0u) << r.out;
    const std::string msg = line_with(r.out, "<<TALVIK 194>>");
    EXPECT_NE(msg.find("\"<<KELVO 64>> You cannot use IntegerVariable for \"rcpsp\" .\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("VALUE_OF_OBJECTIVE"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists("tarnel2.rep"));
    EXPECT_FALSE(exists("tarnel2.sol"));
}

TEST_F(Tarnel2Program, MalformedParameterFileEndsBeforeTheSolve) {
    auto r = run("begin\nout: mode = v\nend\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(head() + "    begin\n    out:mode=v\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" +error+ undefined parameter name\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(line_with(r.out, "<<TALVIK 192>>"), "") << r.out;
    EXPECT_EQ(r.out.find("NUMBER_OF_VARIABLES"), std::string::npos);
    EXPECT_FALSE(exists("tarnel2.rep"));
    EXPECT_FALSE(exists("tarnel2.sol"));
}

// Without a method in the file the program picks the weighted-CSP search on
// its own; the file only keeps the search short.
TEST_F(Tarnel2Program, AutomaticChoiceRunsTheWcspSearch) {
    auto r = run("begin\ncrit: maxitn = 200\nend\n");
    EXPECT_EQ(r.status, 0) << r.out;
    char line[80];
    std::snprintf(line, sizeof line, "%-25s %35s\n", "METHOD", "WCSP");
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("REPORT_FILE"), std::string::npos);
    EXPECT_TRUE(exists("tarnel2.sol"));
    EXPECT_FALSE(exists("tarnel2.rep"));
}

}  // namespace
