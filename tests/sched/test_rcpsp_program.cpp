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
