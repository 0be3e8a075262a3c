// The front-end adapter's files: the progress file, the name lists and
// "wcspout.csv"; and the program's front-end mode end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "io/front_end_output.h"
#include "io/table_writer.h"
#include "kelvo/result_hooks.h"
#include "runtime/frontend.h"
#include "support/test_support.h"
#include "wcsp/wcsp_settings.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;

// Exercises the front-end output twice: by calling the adapter and the table writer in this
// process, and by running the built program in a temporary directory. The adapter finds its
// targets through process-wide state, namely an environment variable, the result path, the
// front-end mode and the result hooks, so the first fixture saves or resets these around every
// test. Failures to open a file end the process, so the in-process tests check them with exit
// assertions, while the program tests look at exit status and error output.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Files in a directory (not "." and "..").
int file_count(const std::string& dir) {
    const auto r = run_in(dir, "ls -A | wc -l");
    return std::atoi(r.out.c_str());
}

class Adapter : public testing::Test {
protected:
    void SetUp() override {
        dir = tmp.path();
        // The value is copied into a string at once, because later setenv calls may invalidate the
        // pointer. The separate flag tells an unset variable from an empty one, which TearDown has
        // to restore differently.
        const char* old = std::getenv("PLX_KELVO_PROGRESS_FILE");
        hadProgress = old != nullptr;
        if (old) oldProgress = old;
        savedHooks = result_hooks();
        set_result_path(dir.c_str());
    }
    void TearDown() override {
        if (hadProgress)
            setenv("PLX_KELVO_PROGRESS_FILE", oldProgress.c_str(), 1);
        else
            unsetenv("PLX_KELVO_PROGRESS_FILE");
        result_hooks() = savedHooks;
        set_result_path(".");
        set_front_end_mode(0);
    }

    testsupport::TempDir tmp;
    std::string dir;
    bool hadProgress = false;
    std::string oldProgress;
    ResultHooks savedHooks;
    KelvoAuxOutputAdapter adapter;
};

TEST_F(Adapter, StatusListsReplaceTheProgressFile) {
    const std::string path = dir + "/progress.txt";
    setenv("PLX_KELVO_PROGRESS_FILE", path.c_str(), 1);
    // An empty field is written as two dots, so {"", "b", "c"} becomes "..,b,c", and an empty row
    // becomes an empty line.
    adapter.writeStatus({{"ステータス", ""}, {"one"}, {"", "b", "c"}, {}});
    EXPECT_EQ(read_file(path), "ステータス,..\none\n..,b,c\n\n");
    // The second call leaves only its own row, so each call rewrites the file from the start.
    adapter.writeStatus({{"ステータス", "データ入力完了"}});
    EXPECT_EQ(read_file(path), "ステータス,データ入力完了\n");
}

TEST_F(Adapter, ProgressFileOpenIsRetried) {
    // The directory appears while the adapter is still retrying.
    const std::string sub = dir + "/later";
    const std::string path = sub + "/progress.txt";
    setenv("PLX_KELVO_PROGRESS_FILE", path.c_str(), 1);
    // The directory is missing for the first 60 ms, so the retries must go on longer than that.
    // The thread uses sub by reference and must be joined before the test ends.
    std::thread maker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        mkdir(sub.c_str(), 0700);
    });
    adapter.writeStatus({{"a", "b"}});
    maker.join();
    EXPECT_EQ(read_file(path), "a,b\n");
}

TEST_F(Adapter, ProgressFileEnvironmentErrors) {
    struct Case {
        const char* value;  // null: unset
        std::string err;
    };
    // The last case keeps a pointer into this string, so it must outlive the table.
    const std::string missing = dir + "/no/such/progress.txt";
    // The expected texts are regular expressions for EXPECT_EXIT, which is why the parentheses are
    // escaped.
    const Case cases[] = {
        {nullptr, "実行環境エラー\nPLX_KELVO_PROGRESS_FILE is not defined\n"},
        {"", "実行環境エラー\nstrlen\\(PLX_KELVO_PROGRESS_FILE\\) is zero\n"},
        {missing.c_str(), "実行環境エラー\nCannot open file \"" + missing + " \\(PLX_KELVO_PROGRESS_FILE\\)\"\n"},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("PLX_KELVO_PROGRESS_FILE", c.value, 1);
        else
            unsetenv("PLX_KELVO_PROGRESS_FILE");
        // The exit happens in a child process, which sees the environment set just before; the
        // loop then goes on in the parent.
        EXPECT_EXIT(adapter.writeStatus({{"ステータス", "x"}}), testing::ExitedWithCode(1), c.err);
    }
}

TEST_F(Adapter, NameListsBecomeCsvFilesUnderTheResultDirectory) {
    // The text is written as it is: quotes, the comma inside them and the missing final newline
    // all survive.
    const std::string text = "i,x\n1,\"a,b\"\n末尾改行なし";
    adapter.writeNameList(0, "x", "Variable", "desc", text.c_str());
    // Index 0 gives the plain name and a higher one a suffix of index plus one, so 2 becomes
    // x_3.csv.
    adapter.writeNameList(2, "x", "Variable", "desc", "second");
    EXPECT_EQ(read_file(dir + "/x.csv"), text);
    EXPECT_EQ(read_file(dir + "/x_3.csv"), "second");
    EXPECT_EQ(file_count(dir), 2);
    // No name: the end mark, nothing written.
    adapter.writeNameList(1, nullptr, nullptr, nullptr, nullptr);
    adapter.writeNameList(1, "", "Variable", "", "text");
    EXPECT_EQ(file_count(dir), 2);
    // A long name is not cut.
    const std::string longName(200, 'n');
    adapter.writeNameList(0, longName.c_str(), "Parameter", "", "v");
    EXPECT_EQ(read_file(dir + "/" + longName + ".csv"), "v");
    // Nor is a result path longer than 2048 characters.
    std::string deep = dir;
    // Each pass adds 201 characters and creates one level, since mkdir does not create missing
    // parents. Single names of 200 characters stay within the usual limit of 255, so only the
    // total length is put to the test.
    while (deep.size() <= 2100) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    set_result_path(deep.c_str());
    adapter.writeNameList(0, longName.c_str(), "Parameter", "", "deep");
    EXPECT_EQ(read_file(deep + "/" + longName + ".csv"), "deep");
}

TEST_F(Adapter, NameListFailures) {
    set_result_path((dir + "/missing").c_str());
    EXPECT_EXIT(adapter.writeNameList(0, "x", "", "", "t"), testing::ExitedWithCode(1),
                "実行環境エラー\nCannot open file \"" + dir + "/missing/x.csv\"\n");
    set_result_path(dir.c_str());
    // A name that leads out of the result directory is refused before anything is written, and the
    // check below confirms that the parent directory gained no file.
    EXPECT_EXIT(adapter.writeNameList(0, "../x", "", "", "t"), testing::ExitedWithCode(1),
                "実行環境エラー\nInvalid name list file name");
    EXPECT_FALSE(exists(dir + "/../x.csv"));
}

TEST_F(Adapter, WcspTableIsWrittenOnlyInFrontEndModeWithRows) {
    // Being static, the table can be returned by the lambdas below without a capture.
    static TableWriter table;
    table.clear();
    result_hooks().wcsp_output_table = [] { return &table; };
    // With these two hooks empty, the mode and the path come from set_front_end_mode and
    // set_result_path, which the rest of the test changes.
    result_hooks().front_end_mode = nullptr;
    result_hooks().result_path = nullptr;
    const std::string file = dir + "/wcspout.csv";

    set_front_end_mode(1);
    EXPECT_EQ(write_wcspout_csv(), 0);  // empty table
    EXPECT_FALSE(exists(file));

    // The comma inside the cell is written as a space, so it cannot split the column. Cells are
    // padded to the header's width: "c 1 " to the four characters of NAME, "3    " to the five of
    // VALUE.
    table.setCell(0, "NAME", "c,1");
    table.setCellInt(0, "VALUE", "%d", 3);
    set_front_end_mode(0);
    EXPECT_EQ(write_wcspout_csv(), 0);  // front-end mode off
    EXPECT_FALSE(exists(file));

    set_front_end_mode(1);
    EXPECT_EQ(write_wcspout_csv(), 1);
    EXPECT_EQ(read_file(file), "NAME,VALUE\nc 1 ,3    \n");  // the table pads its cells

    // Without a bound table the search's own global table is written.
    result_hooks().wcsp_output_table = nullptr;
    // The global is pointed at a local table, so it is put back right after the call and before
    // the comparison; otherwise it would dangle once the test ends.
    TableWriter* savedGlobal = wcspOutputTable;
    TableWriter own;
    own.setCell(0, "F", "g");
    wcspOutputTable = &own;
    EXPECT_EQ(write_wcspout_csv(), 1);
    wcspOutputTable = savedGlobal;
    EXPECT_EQ(read_file(file), "F\ng\n");

    result_hooks().wcsp_output_table = [] { return &table; };
    set_result_path((dir + "/missing").c_str());
    EXPECT_EXIT(write_wcspout_csv(), testing::ExitedWithCode(1),
                "実行環境エラー\nCannot open file \"" + dir + "/missing/wcspout.csv\"\n");
}

// --- the program ---

const std::string kBin = TARNEL2_BIN;
const std::string kSmall = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";

class FrontEndProgram : public testing::Test {
protected:
    void SetUp() override { dir = tmp.path(); }
    // Both variables are first removed from the inherited environment, so only what env supplies
    // counts. The error output is returned, and the exit status stays available in last.
    std::string run(const std::string& env, const std::string& data) {
        last = run_in(dir, "env -u PLX_KELVO_PROGRESS_FILE -u PLX_FLAG " + env + " '" + kBin + "' '" + data + "'");
        return last.err;
    }
    testsupport::TempDir tmp;
    std::string dir;
    testsupport::RunResult last;
};

TEST_F(FrontEndProgram, ProgressFileEnvironmentErrorsEndTheRun) {
    const std::string bad = dir + "/no/p.txt";
    struct Case {
        std::string env, err;
    };
    // These texts are compared literally, unlike the patterns above: the parentheses are not
    // escaped and the closing empty line is part of the expectation.
    const Case cases[] = {
        {"PLX_FLAG=1", "実行環境エラー\nPLX_KELVO_PROGRESS_FILE is not defined\n\n"},
        {"PLX_FLAG=1 PLX_KELVO_PROGRESS_FILE=", "実行環境エラー\nstrlen(PLX_KELVO_PROGRESS_FILE) is zero\n\n"},
        {"PLX_FLAG=1 PLX_KELVO_PROGRESS_FILE='" + bad + "'",
         "実行環境エラー\nCannot open file \"" + bad + " (PLX_KELVO_PROGRESS_FILE)\"\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.env, kSmall), c.err) << c.env;
        EXPECT_EQ(last.status, 1) << c.env;
    }
}

TEST_F(FrontEndProgram, ModelErrorsAndProgressReachTheProgressFile) {
    const std::string progress = dir + "/p.txt";
    const std::string env = "PLX_FLAG=1 PLX_KELVO_RESULT_PATH='" + dir + "' PLX_KELVO_STOP_FLAG_FILE='" + dir +
                            "/stop' PLX_KELVO_PROGRESS_FILE='" + progress + "'";
    // A statement without a right-hand side makes the model invalid. The run must fail, with the
    // error status as the first line of the progress file and the message after it.
    testsupport::write_file(dir + "/x.dat", "x = ;\n");
    run(env, dir + "/x.dat");
    EXPECT_EQ(last.status, 1);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(read_file(progress).rfind("ステータス,モデル記述エラー発生\n<<TALVIK 132>>,", 0), 0u)
        << read_file(progress);

    // A short search: the summary of the solve replaces the progress lines,
    // and the penalty table goes to wcspout.csv.
    testsupport::write_file(dir + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 200\nend\n");
    // The parameter file lies in the directory the program runs in, and this run and the last one
    // both find it there.
    run(env, kSmall);
    EXPECT_EQ(last.status, 0);
    const std::string summary = read_file(progress);
    EXPECT_EQ(summary.rfind("バージョン,11.1.9\nステータス,最適化正常終了\n", 0), 0u) << summary;
    EXPECT_NE(summary.find("アルゴリズム,WCSP\n"), std::string::npos) << summary;
    EXPECT_NE(read_file(dir + "/wcspout.csv").find("地点数,SOFT"), std::string::npos);
    // Removed so that the final check can only see a file written by the last run.
    std::remove((dir + "/wcspout.csv").c_str());

    // Outside front-end mode nothing is written.
    std::remove(progress.c_str());
    // PLX_FLAG is absent here, so naming a progress file is not enough to turn the output on. The
    // search settings are unchanged, which leaves the mode as the reason for the missing table.
    run("PLX_KELVO_PROGRESS_FILE='" + progress + "'", kSmall);
    EXPECT_EQ(last.status, 0);
    EXPECT_FALSE(exists(progress));
    EXPECT_FALSE(exists(dir + "/wcspout.csv"));
}

}  // namespace
