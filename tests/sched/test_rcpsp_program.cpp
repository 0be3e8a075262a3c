// Method rcpsp end to end: converted PSPLIB instances run by the scheduling
// test model with "meth: rcpsp"; the schedules in the result file are
// checked against the instance files (precedences, durations, renewable
// capacities per period, non-renewable totals).
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/psplib_check.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;
using testsupport::write_file;

const std::string kData = std::string(KELVO_TEST_DATA_DIR) + "/psplib/";
const std::string kConverter = PSPLIB2DAT_BIN;
const std::string kProgram = RCPSPTEST_BIN;

// Instance reading and schedule checks are shared with the marvek tests.
using psplib::check;
using psplib::line_value;
using psplib::read_instance;
using psplib::read_schedule;

struct Outcome {
    testsupport::RunResult run;
    std::string sol;
};

Outcome solve(const testsupport::TempDir& tmp, const std::string& file, const std::string& criteria) {
    const std::string dat = tmp.path() + "/" + file + ".dat";
    std::string in = kData + file;
    auto conv = run_in(tmp.path(), "'" + kConverter + "' '" + in + "' '" + dat + "'");
    EXPECT_EQ(conv.status, 0) << conv.err;
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: rcpsp\ncrit: " + criteria + "\nend\n");
    Outcome o;
    o.run = run_in(tmp.path(), "'" + kProgram + "' '" + dat + "'");
    o.sol = read_file(tmp.path() + "/rcpsp_test.sol");
    return o;
}

TEST(RcpspProgram, EasyInstancesReachTheirOptima) {
    const std::pair<const char*, int> cases[] = {{"j304_1.sm", 49}, {"j308_1.sm", 44}, {"j3012_1.sm", 47}};
    for (const auto& c : cases) {
        testsupport::TempDir tmp;
        const Outcome o = solve(tmp, c.first, "maxitn = 1000");
        EXPECT_EQ(o.run.status, 0) << c.first << o.run.out << o.run.err;
        EXPECT_NE(o.sol.find("End_by_Iteration_limit"), std::string::npos) << o.sol;
        EXPECT_EQ(line_value(o.sol, "VALUE_OF_OBJECTIVE"), c.second) << c.first;
        EXPECT_EQ(line_value(o.sol, "NUMBER_OF_ACTIVITIES"), 30);
        EXPECT_EQ(line_value(o.sol, "NUMBER_OF_PRECEDENCES"), 48);
        EXPECT_NE(o.sol.find("ACTIVITIES"), std::string::npos);
        EXPECT_EQ(check(read_instance(kData + c.first), read_schedule(o.sol), c.second), "") << c.first;
    }
}

TEST(RcpspProgram, HarderInstancesWithinTenPercent) {
    const std::pair<const char*, int> cases[] = {{"j301_1.sm", 43}, {"j305_1.sm", 53}, {"j3013_1.sm", 58}};
    for (const auto& c : cases) {
        testsupport::TempDir tmp;
        const Outcome o = solve(tmp, c.first, "maxitn = 1000");
        EXPECT_EQ(o.run.status, 0) << c.first << o.run.out << o.run.err;
        const int makespan = line_value(o.sol, "VALUE_OF_OBJECTIVE");
        EXPECT_GE(makespan, c.second) << c.first;
        EXPECT_LE(makespan * 10, c.second * 11) << c.first;
        EXPECT_EQ(check(read_instance(kData + c.first), read_schedule(o.sol), makespan), "") << c.first;
    }
}

TEST(RcpspProgram, MultiModeInstanceKeepsItsNonRenewableLimits) {
    testsupport::TempDir tmp;
    const Outcome o = solve(tmp, "j1010_1.mm", "maxitn = 1000");
    EXPECT_EQ(o.run.status, 0) << o.run.out << o.run.err;
    EXPECT_EQ(line_value(o.sol, "VALUE_OF_OBJECTIVE"), 17);
    EXPECT_EQ(check(read_instance(kData + "j1010_1.mm"), read_schedule(o.sol), 17), "");
}

// j107_3: modes that need 5 to 9 units of R1 (capacity 3) fit nowhere in
// the stated periods. A schedule that put them past the last stated period
// used capacity the instance never grants and was reported as normal.
TEST(RcpspProgram, NoScheduleUsesCapacityPastTheStatedPeriods) {
    for (const char* criteria : {"maxitn = 100", "maxitn = 1000"}) {
        SCOPED_TRACE(criteria);
        testsupport::TempDir tmp;
        const Outcome o = solve(tmp, "j107_3.mm", criteria);
        ASSERT_EQ(o.run.status, 0) << o.run.out << o.run.err;
        EXPECT_NE(o.sol.find("STATUS                                                 NORMAL"), std::string::npos)
            << o.sol;
        const int makespan = line_value(o.sol, "VALUE_OF_OBJECTIVE");
        EXPECT_GE(makespan, 23);  // the published optimum
        EXPECT_EQ(check(read_instance(kData + "j107_3.mm"), read_schedule(o.sol), makespan), "");
    }
}

TEST(RcpspProgram, NoTimeLimitRunsToTheIterationLimit) {
    testsupport::TempDir tmp;
    const Outcome o = solve(tmp, "j304_1.sm", "maxitn = 20, maxtim = -1");
    EXPECT_EQ(o.run.status, 0) << o.run.out << o.run.err;
    EXPECT_EQ(line_value(o.sol, "ITERATION_COUNT"), 20);
    EXPECT_NE(o.sol.find("End_by_Iteration_limit"), std::string::npos);
}

}  // namespace

namespace {

// A signal while either scheduling method searches with "-save": the save
// file is the previous one or a whole new one, never emptied, and no
// temporary file stays. The rcpsp method shows its incumbent and that it
// was interrupted, no normal end, exits with status 1 and writes neither
// the result file nor the save file.
TEST(SchedulingProgram, TerminationDuringTheSearchKeepsTheSaveFileWhole) {
    const struct {
        const char* method;
        const char* signal;
        const char* name;
    } cases[] = {{"rcpsp", "TERM", "SIGTERM"}, {"rcpsp", "INT", "SIGINT"}, {"marvek", "TERM", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.signal);
        testsupport::TempDir tmp;
        write_file(tmp.path() + "/r.rst", "previous\n");
        write_file(tmp.path() + "/kelvo.prm",
                   std::string("begin\nmeth: ") + c.method + "\ncrit: maxitn = 100000000, maxtim = 60\nend\n");
        // Line-buffered output shows when the search has begun (stdbuf
        // preloads a library, which the address sanitizer must allow).
        const std::string run = "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 stdbuf -oL '" + kProgram +
                                "' -save r.rst '" + kData + "j3048_1.dat'";
        const auto r = run_in(tmp.path(), "{ " + run + " > out.txt 2>&1 & p=$!\n"
                                                "for i in $(seq 1200); do grep -q 'eration begin>' out.txt && break; "
                                                "sleep 0.05; done\n"
                                                "sleep 0.3; kill -" + std::string(c.signal) +
                                                " $p; wait $p; s=$?; grep -c 'eration begin>' out.txt; echo \"exit $s\"; }");
        const std::string out = read_file(tmp.path() + "/out.txt");
        ASSERT_EQ(r.out.substr(0, 2), "1\n") << out;
        const std::string saved = read_file(tmp.path() + "/r.rst");
        ASSERT_FALSE(saved.empty());
        if (std::string(c.method) == "rcpsp") {
            EXPECT_EQ(r.out, "1\nexit 1\n") << out;
            EXPECT_NE(out.find("STATUS                                                  ERROR\n"), std::string::npos) << out;
            EXPECT_EQ(out.find("NORMAL"), std::string::npos) << out;
            EXPECT_NE(out.find(std::string("ERROR_TYPE interrupted by ") + c.name +
                               ": the incumbent is shown; no result or restart file is written"),
                      std::string::npos)
                << out;
            const std::vector<std::string> files = testsupport::list_dir(tmp.path());
            EXPECT_EQ(std::count(files.begin(), files.end(), "rcpsp_test.sol"), 0);
            EXPECT_EQ(saved, "previous\n");
        }
        if (saved != "previous\n") {
            write_file(tmp.path() + "/kelvo.prm",
                       std::string("begin\nmeth: ") + c.method + "\ncrit: maxitn = 10\nend\n");
            const auto again = run_in(tmp.path(), "'" + kProgram + "' -load r.rst '" + kData + "j3048_1.dat'");
            EXPECT_EQ(again.status, 0) << again.out << again.err;
        }
        for (const std::string& name : testsupport::list_dir(tmp.path()))
            EXPECT_EQ(name.find(".~"), std::string::npos) << name;
    }
}

// The instance's data with its precedence list edited.
std::string with_prec(const std::string& from, const std::string& to) {
    std::string text = read_file(kData + "j1010_1.dat");
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Precedences that admit no order are an input error under either method,
// named with the activities and the data file, before any engine runs.
TEST(SchedulingProgram, PrecedenceCyclesAndSelfLoopsAreInputErrors) {
    const struct {
        const char* what;
        std::string from, to;
        std::string message;
    } cases[] = {
        {"self-loop", " 7 9 8 9", " 7 7 8 9",
         "<<TALVIK 253>> 先行制約において同じ Activity に対し先行関係が与えられています.\n"
         "activity act[7] precedes itself (data: p.dat)\n"},
        {"two jobs", " 9 12\n", " 9 12 10 6\n",
         "<<TALVIK 323>> (直前)先行制約の先行関係に矛盾があります.\n"
         "precedence cycle act[6] -> act[10] -> act[6] (data: p.dat)\n"},
        {"a job and the sink", " 9 12\n", " 9 12 12 9\n",
         "<<TALVIK 323>> (直前)先行制約の先行関係に矛盾があります.\n"
         "precedence cycle act[9] -> sinkActivity -> act[9] (data: p.dat)\n"},
        {"four jobs", " 9 12\n", " 9 12 9 5\n",
         "<<TALVIK 323>> (直前)先行制約の先行関係に矛盾があります.\n"
         "precedence cycle act[5] -> act[6] -> act[7] -> act[9] -> act[5] (data: p.dat)\n"},
    };
    for (const char* method : {"rcpsp", "marvek"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(method) + ", " + c.what);
            testsupport::TempDir tmp;
            write_file(tmp.path() + "/p.dat", with_prec(c.from, c.to));
            write_file(tmp.path() + "/kelvo.prm", std::string("begin\nmeth: ") + method + "\ncrit: maxitn = 50\nend\n");
            const auto r = run_in(tmp.path(), "timeout 60 '" + kProgram + "' p.dat");
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out << r.err;
            EXPECT_EQ((r.out + r.err).find("KELVO 7>"), std::string::npos) << r.out << r.err;
            EXPECT_EQ((r.out + r.err).find("not partial order"), std::string::npos) << r.out << r.err;
        }
    }
}

// Restart files that never end: a stream of comment lines stops at the
// bound on the file; a silent pipe gives way to an interrupt or a
// termination, which the run reports.
TEST(SchedulingProgram, EndlessOrSilentRestartFilesEnd) {
    for (const char* method : {"rcpsp", "marvek"}) {
        SCOPED_TRACE(method);
        testsupport::TempDir tmp;
        write_file(tmp.path() + "/kelvo.prm", std::string("begin\nmeth: ") + method + "\ncrit: maxitn = 50\nend\n");
        ASSERT_EQ(::mkfifo((tmp.path() + "/l.rst").c_str(), 0600), 0);
        const auto r = run_in(tmp.path(), "(timeout 60 yes '# c' >l.rst 2>/dev/null &); timeout 60 '" + kProgram +
                                              "' -load l.rst '" + kData + "j1010_1.dat'");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("restart file l.rst line 4194305: file longer than 16777216 bytes\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("<<KELVO 69>> invalid loadFile for restart"), std::string::npos) << r.out;
    }
    // The rcpsp method reports the signal; the other ends at once by default.
    // The signal goes once the run has said that it reads the file.
    const struct {
        const char* method;
        const char* signal;
        int status;
        const char* said;
        const char* reading;
    } stops[] = {{"rcpsp", "INT", 1, "Interrupted!", "<preprocess begin>"},
                 {"rcpsp", "TERM", 1, "Terminated!", "<preprocess begin>"},
                 {"marvek", "INT", 1, "", "# initial solution file: w.rst"},
                 {"marvek", "TERM", 143, "", "# initial solution file: w.rst"}};
    for (const auto& c : stops) {
        SCOPED_TRACE(std::string(c.method) + " " + c.signal);
        testsupport::TempDir tmp;
        write_file(tmp.path() + "/kelvo.prm", std::string("begin\nmeth: ") + c.method + "\ncrit: maxitn = 50\nend\n");
        ASSERT_EQ(::mkfifo((tmp.path() + "/w.rst").c_str(), 0600), 0);
        const auto r = run_in(tmp.path(), "(timeout 30 sh -c 'echo \"# order\"; sleep 25' >w.rst 2>/dev/null &); '" + kProgram +
                                              "' -load w.rst '" + kData + "j1010_1.dat' >out.txt 2>&1 & p=$!; " +
                                              "for i in $(seq 400); do grep -q '" + c.reading +
                                              "' out.txt && break; sleep 0.05; done; sleep 0.2; kill -" + c.signal +
                                              " $p; wait $p; echo \"exit $?\"");
        EXPECT_EQ(r.out, "exit " + std::to_string(c.status) + "\n");
        const std::string out = read_file(tmp.path() + "/out.txt");
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        if (std::string(c.method) == "rcpsp") {
            EXPECT_NE(out.find("[user termination]"), std::string::npos) << out;
        }
    }
}

}  // namespace
