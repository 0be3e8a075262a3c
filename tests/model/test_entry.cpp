// The entry routine with recording readers and model run.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/entry.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"
#include "support/test_support.h"

namespace {

// Tests how tarnel2_main walks its arguments, with the real readers and model run swapped for
// functions that append to g_events. Each recorded event carries a mark if the run clock had
// started by then, so one list shows both the order of the calls and the moment the clock starts.
// Tests that end the process, change the environment or redirect stdin use EXPECT_EXIT, whose
// child process keeps those effects away from the other tests.
std::vector<std::string> g_events;

std::string base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string clock_mark() { return run_clock_started() ? " (clock)" : ""; }

int record_data_file(FILE* in, const char* name) {
    // Comparing the stream with stdin shows which stream the entry routine handed over, which the
    // name alone would not prove.
    g_events.push_back("data " + base_name(name) + (in == stdin ? " <stdin>" : "") + clock_mark());
    return 0;
}
int record_data_text(const char* text) {
    g_events.push_back(std::string("text ") + text + clock_mark());
    return 0;
}
int record_csv_file(FILE* in, const char* name) {
    g_events.push_back("csv " + base_name(name) + (in == stdin ? " <stdin>" : "") + clock_mark());
    return 0;
}
std::vector<int> g_fds;
// Keeps the descriptor number and not the stream, because the stream is closed by the time the
// test looks.
int record_fd(FILE* in, const char*) {
    g_fds.push_back(fileno(in));
    return 0;
}

void record_run() { g_events.push_back("run" + clock_mark()); }

class Entry : public testing::Test {
protected:
    // The files are empty because the recorders never read them; they only have to open. Both
    // variables are unset so that the environment the tests are started from cannot switch on
    // front-end mode.
    void SetUp() override {
        dir_ = tmp_.path();
        for (const char* f : {"a.CSV", "b.Csv", "y.csv", "x.dat", "csv"}) testsupport::write_file(path(f), "");
        g_events.clear();
        reset_run_clock();
        entry_routines() = EntryRoutines{record_data_file, record_data_text, record_csv_file, record_run};
        unsetenv("PLX_FLAG");
        unsetenv("PLX_KELVO_RESULT_PATH");
    }
    void TearDown() override {
        reset_entry_routines();
        set_aux_output_listener(nullptr);
    }

    std::string path(const char* name) const { return dir_ + "/" + name; }

    // Runs the entry routine; names that exist in the temp dir are given
    // as paths into it.
    int run(std::vector<std::string> args) {
        std::vector<std::string> full{"tarnel2"};
        for (std::string& a : args) {
            bool file = a == "a.CSV" || a == "b.Csv" || a == "y.csv" || a == "x.dat" || a == "csv";
            full.push_back(file ? path(a.c_str()) : a);
        }
        // argv points into the strings of full, so full must not grow from here on and has to
        // outlive the call. The closing null is not counted in argc.
        std::vector<char*> argv;
        for (std::string& a : full) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return tarnel2_main(static_cast<int>(full.size()), argv.data());
    }

    testsupport::TempDir tmp_;
    std::string dir_;
};

TEST_F(Entry, WalksTheArgumentsInOrderThenStartsTheClockAndRuns) {
    // Of the three spellings, ".csv" and ".CSV" go to the table reader, while "b.Csv" and a file
    // named just "csv" are read as data. "-data" takes the next argument whatever it is, even
    // another "-data", and does nothing when it comes last.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> events;
    } cases[] = {
        {{}, {"run (clock)"}},
        {{"a.CSV", "b.Csv"}, {"csv a.CSV", "data b.Csv", "run (clock)"}},
        {{"-data", "T", "y.csv"}, {"text T", "csv y.csv", "run (clock)"}},
        {{"x.dat", "-data"}, {"data x.dat", "run (clock)"}},
        {{"-data"}, {"run (clock)"}},
        {{"-data", "-data", "csv"}, {"text -data", "data csv", "run (clock)"}},
        {{"stdin", "x.dat"}, {"data stdin <stdin>", "data x.dat", "run (clock)"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        g_events.clear();
        reset_run_clock();
        EXPECT_EQ(run(c.args), 0);
        EXPECT_EQ(g_events, c.events);
    }
}

TEST_F(Entry, StdinIsReadAsDataEvenWhenItHoldsCsv) {
    EXPECT_EXIT(
        {
            std::freopen(path("y.csv").c_str(), "r", stdin);
            run({"stdin"});
            std::fprintf(stderr, "%s\n", g_events.front().c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "data stdin <stdin>");
}

TEST_F(Entry, OpenedFilesAreClosedAfterReading) {
    entry_routines().read_data_file = record_fd;
    entry_routines().read_csv_file = record_fd;
    g_fds.clear();
    run({"x.dat", "y.csv"});
    ASSERT_EQ(g_fds.size(), 2u);
    for (int fd : g_fds) {
        // F_GETFD on a closed descriptor fails with EBADF. The check has to follow the run
        // directly, since a later open could reuse the number.
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(Entry, FinishGoesToTheListenerAfterTheModelRun) {
    testsupport::RecordingListener listener;
    set_aux_output_listener(&listener);
    run({});
    EXPECT_EQ(listener.log, std::vector<std::string>{"finish|Finish"});
    set_aux_output_listener(nullptr);
}

TEST_F(Entry, FrontEndModeFromTheEnvironment) {
    // An empty PLX_FLAG leaves the mode off even when a path is set. With the flag on, a path that
    // is not set becomes ".". The expected texts are patterns, and the closing $ makes sure
    // nothing follows the path.
    struct Case {
        const char* flag;
        const char* path;
        const char* expect;
    } cases[] = {
        {"", "/r", "mode=0 listener=0"},
        {"1", nullptr, "mode=1 listener=1 path=\\.$"},
        {"1", "/results/run", "mode=1 listener=1 path=/results/run$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        EXPECT_EXIT(
            {
                setenv("PLX_FLAG", c.flag, 1);
                if (c.path) setenv("PLX_KELVO_RESULT_PATH", c.path, 1);
                run({});
                std::fprintf(stderr, "mode=%d listener=%d", front_end_mode(), aux_output_listener() != nullptr);
                if (front_end_mode()) std::fprintf(stderr, " path=%s", result_path());
                std::exit(0);
            },
            testing::ExitedWithCode(0), c.expect);
    }
}

void run_with_error() { message2(193, "x"); }
void run_cleanly() {}

TEST_F(Entry, ExitStatusFollowsSolveErrors) {
    // Each half runs in its own child process, so the error raised in the first cannot reach the
    // second.
    EXPECT_EXIT(
        {
            entry_routines().run_model = run_with_error;
            std::exit(run({}));
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            entry_routines().run_model = run_cleanly;
            std::exit(run({}));
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Entry, UnopenableFileEndsTheRun) {
    // x.dat opens and goes to its recorder first, so the run ends midway through the arguments.
    // "missing.dat" is not one of the names that run turns into a path, so it is looked up in the
    // working directory.
    EXPECT_EXIT(run({"x.dat", "missing.dat"}), testing::ExitedWithCode(1), "can not open missing.dat");
}

}  // namespace
