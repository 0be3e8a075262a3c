// The real program run as a subprocess.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::run_in;

// Both paths come from build-time macros. The commands below put them in single quotes for the
// shell, so a directory name with a space works, but one with a single quote would end the quoting
// early.
const std::string kBin = TARNEL2_BIN;
const std::string kExamples = std::string(KELVO_SOURCE_DIR) + "/examples";

// The expected text is compared byte for byte, so the blanks before some line ends count. The
// caller passes kBin without its shell quotes, since the program prints the path it was started
// with.
std::string usage(const std::string& p) {
    return "Usage: " + p + " [-h] [datafiles...]\n\t  \t if datafile name is \"stdin\" read data from standard input\n\n" +
           "Examples:\n\tprompt> " + p + " input.dat input2.dat \n\tinput data are input.dat and input2.dat \n\n" +
           "\tprompt> " + p + " stdin < input.dat \n\tinput data from stdin\n\n" +
           "\tprompt> " + p + " -data \"n = 3 ;\" input.dat \n\tthe text after -data is read as data statements\n\n" +
           "\tprompt> " + p + " input.dat table.csv \n\ta file whose name ends in .csv or .CSV is read as a CSV table\n\n";
}

class Program : public testing::Test {
protected:
    void SetUp() override { dir_ = tmp_.path(); }
    testsupport::TempDir tmp_;
    std::string dir_;
};

TEST_F(Program, HelpPrintsBannerAndUsage) {
    auto r = run_in(dir_, "'" + kBin + "' -h");
    // Asking for help ends with status 1, as the failures below do, but its text goes to standard
    // output and standard error stays empty.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "KELVO 11.1.9 - optimisation library of the tarnel2 program\n" + usage(kBin));
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, UnopenableFiles) {
    auto r = run_in(dir_, "'" + kBin + "' missing.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "can not open missing.dat\n");
    EXPECT_EQ(r.out, "");

    // A directory gets another message than a missing name, and on standard output instead of
    // standard error.
    run_in(dir_, "mkdir folder");
    r = run_in(dir_, "'" + kBin + "' folder");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "<<TALVIK 377>> folder:0: cannot open: it is a directory\n");

    testsupport::write_file(dir_ + "/a.dat", "x = 1 ;\n");
    // Here -h follows a data file and is taken as a file name. The files are handled in order, so
    // a.dat has already been announced when -h fails.
    r = run_in(dir_, "'" + kBin + "' a.dat -h");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "can not open -h\n");
    EXPECT_EQ(r.out, "<reading data_file: a.dat>\n");
}

// The small example read in several ways, each run solved by a short WCSP
// search (the model's own limit is 600 s, out of reach of a test).
TEST_F(Program, RunsOnTheExamples) {
    testsupport::write_file(dir_ + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 200\nend\n");
    run_in(dir_, "cp '" + kExamples + "/small.dat' .");
    const struct {
        const char* args;
        const char* reading;
    } runs[] = {{" small.dat", "<reading data_file: small.dat>\n"},
                {" stdin < small.dat", "<reading data_file: stdin>\n"},
                {" -data 'z = 1 ;' small.dat", "<reading data_file: small.dat>\n"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args);
        // The runs share one directory. Without this removal the size test at the end of the loop
        // could pass on the result of the run before.
        run_in(dir_, "rm -f tarnel2.sol");
        auto r = run_in(dir_, "'" + kBin + "'" + run.args);
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 matches only at the start, so the reading line must be the first
        // output. The -data text gets no such line ahead of small.dat.
        EXPECT_EQ(r.out.rfind(run.reading, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("VALUE_OF_OBJECTIVE"), std::string::npos);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(run_in(dir_, "test -s tarnel2.sol").status, 0);
    }
}

TEST_F(Program, FrontEndModeRunEndsNormally) {
    // The data reading polls the stop-request file and reports its progress
    // to the progress file; both must be named.
    testsupport::write_file(dir_ + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 200\nend\n");
    auto r = run_in(dir_, "PLX_FLAG=1 PLX_KELVO_RESULT_PATH=. PLX_KELVO_STOP_FLAG_FILE=./stop.flag "
                          "PLX_KELVO_PROGRESS_FILE=./progress.txt '" + kBin + "' '" + kExamples + "/small.dat'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
