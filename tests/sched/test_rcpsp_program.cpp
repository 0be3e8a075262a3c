// Method rcpsp end to end: converted PSPLIB instances run by the scheduling
// test model with "meth: rcpsp"; the schedules in the result file are
// checked against the instance files (precedences, durations, renewable
// capacities per period, non-renewable totals).
#include <gtest/gtest.h>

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

// SIGTERM while either scheduling method searches with "-save": the save
// file is the previous one or a whole new one, never emptied, and no
// temporary file stays.
TEST(SchedulingProgram, TerminationDuringTheSearchKeepsTheSaveFileWhole) {
    for (const char* method : {"rcpsp", "marvek"}) {
        SCOPED_TRACE(method);
        testsupport::TempDir tmp;
        write_file(tmp.path() + "/r.rst", "previous\n");
        write_file(tmp.path() + "/kelvo.prm",
                   std::string("begin\nmeth: ") + method + "\ncrit: maxitn = 100000000, maxtim = 60\nend\n");
        // Line-buffered output shows when the search has begun (stdbuf
        // preloads a library, which the address sanitizer must allow).
        const std::string run = "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 stdbuf -oL '" + kProgram +
                                "' -save r.rst '" + kData + "j3048_1.dat'";
        const auto r = run_in(tmp.path(), "{ " + run + " > out.txt 2>&1 & p=$!\n"
                                                "for i in $(seq 1200); do grep -q 'eration begin>' out.txt && break; "
                                                "sleep 0.05; done\n"
                                                "sleep 0.3; kill -TERM $p; wait $p; grep -c 'eration begin>' out.txt; }");
        ASSERT_EQ(r.out, "1\n") << read_file(tmp.path() + "/out.txt");
        const std::string saved = read_file(tmp.path() + "/r.rst");
        ASSERT_FALSE(saved.empty());
        if (saved != "previous\n") {
            write_file(tmp.path() + "/kelvo.prm",
                       std::string("begin\nmeth: ") + method + "\ncrit: maxitn = 10\nend\n");
            const auto again = run_in(tmp.path(), "'" + kProgram + "' -load r.rst '" + kData + "j3048_1.dat'");
            EXPECT_EQ(again.status, 0) << again.out << again.err;
        }
        for (const std::string& name : testsupport::list_dir(tmp.path()))
            EXPECT_EQ(name.find(".~"), std::string::npos) << name;
    }
}

}  // namespace
