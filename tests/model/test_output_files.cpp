// The files a run writes are complete or absent: a failed write, a missing
// result directory or a signal never leave a cut file or lose the old one.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;
using testsupport::write_file;

const std::string kBin = TARNEL2_BIN;
const std::string kExamples = std::string(KELVO_SOURCE_DIR) + "/examples";
const char kShortSearch[] = "begin\nmeth: wcsp\ncrit: maxitn = 200\nend\n";
const char kOldResult[] = "the result of an earlier run\n";

class OutputFiles : public testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path();
        write_file(dir_ + "/kelvo.prm", kShortSearch);
        run_in(dir_, "cp '" + kExamples + "/small.dat' .");
    }
    // No temporary file is left beside the results.
    void expectNoTemporaries() {
        EXPECT_EQ(run_in(dir_, "ls -a | grep -c '~'").out, "0\n");
    }
    testsupport::TempDir tmp_;
    std::string dir_;
};

TEST_F(OutputFiles, AWriteFailureKeepsThePreviousFileAndEndsWithStatus1) {
    write_file(dir_ + "/tarnel2.sol", kOldResult);
    // A file-size limit below the result's size: the write fails with EFBIG.
    // Only the program is limited: its output goes through a pipe.
    auto r = run_in(dir_, "bash -c \"set -o pipefail; trap '' XFSZ; (ulimit -f 2; exec '" + kBin +
                              "' small.dat) | cat\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<<KELVO 25>> Can't write file [no .sol made].\n"
                         "            [tarnel2.sol: File too large]\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("SOLUTION_FILE"), std::string::npos);
    EXPECT_EQ(read_file(dir_ + "/tarnel2.sol"), kOldResult);
    expectNoTemporaries();
}

TEST_F(OutputFiles, AMissingResultDirectoryIsReportedBeforeTheSolve) {
    auto r = run_in(dir_, "PLX_FLAG=1 PLX_KELVO_RESULT_PATH=./missing PLX_KELVO_STOP_FLAG_FILE=./stop "
                          "PLX_KELVO_PROGRESS_FILE=./progress.txt '" + kBin + "' small.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("            [./missing: No such file or directory]\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("<iteration begin>"), std::string::npos) << r.out;
}

TEST_F(OutputFiles, AResultWrittenThroughALinkReplacesTheFileItNames) {
    run_in(dir_, "mkdir out && ln -s out/result.sol tarnel2.sol");
    auto r = run_in(dir_, "'" + kBin + "' small.dat");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(run_in(dir_, "test -L tarnel2.sol && test -s out/result.sol").status, 0);
}

// A terminating signal while a large result file is written: the old file is
// still there whole, or the new one is complete.
TEST_F(OutputFiles, ASignalDuringTheWriteLeavesAWholeFile) {
    run_in(dir_, "(sh '" + kExamples + "/gen_tarnel2.sh' 100 120 90 110 3 > big.dat)");
    write_file(dir_ + "/tarnel2.sol", kOldResult);
    write_file(dir_ + "/signal.sh",
               "'" + kBin + "' big.dat > run.out 2>&1 & pid=$!\n"
               "while kill -0 $pid 2>/dev/null; do\n"
               "  if compgen -G 'tarnel2.sol.~*' > /dev/null; then kill -TERM $pid; echo caught; break; fi\n"
               "done\n"
               "wait $pid; echo status $?\n");
    auto r = run_in(dir_, "bash signal.sh");
    const std::string text = read_file(dir_ + "/tarnel2.sol");
    if (r.out.find("caught") != std::string::npos && text == kOldResult) {
        EXPECT_NE(r.out.find("status 143"), std::string::npos) << r.out;
    } else {
        // The run got to the end: the file has every row, the last one 12003.
        EXPECT_NE(text.find("\nC# 12003 ["), std::string::npos) << r.out << read_file(dir_ + "/run.out");
        EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_EQ(run_in(dir_, "rm -f tarnel2.sol.~*; ls -a | grep -c '~'").out, "0\n");
}

}  // namespace

namespace {

TEST_F(OutputFiles, TheResultFileNamesTheDataFilesRead) {
    testsupport::write_file(dir_ + "/extra.dat", "z = 1 ;\n");
    const struct {
        const char* args;
        const char* line;
    } runs[] = {{"small.dat", "DATA_FILE_NAME                                      small.dat\n"},
                {"small.dat extra.dat", "DATA_FILE_NAMES                           small.dat,extra.dat\n"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args);
        auto r = run_in(dir_, "'" + kBin + "' " + run.args);
        EXPECT_EQ(r.status, 0);
        const std::string text = read_file(dir_ + "/tarnel2.sol");
        EXPECT_EQ(text.rfind("SYSTEM_CODE_FILE_NAME                                   CLASS\n" + std::string(run.line), 0), 0u)
            << text.substr(0, 200);
    }
}

}  // namespace
