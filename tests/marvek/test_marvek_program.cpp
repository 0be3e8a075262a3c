// Method marvek end to end: converted PSPLIB instances run by the scheduling
// test model with "meth: marvek"; the schedules in the result file are
// checked against the instance files and their known optima.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "marvek/marvek_load.h"
#include "support/psplib_check.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;
using testsupport::write_file;

const std::string kData = std::string(KELVO_TEST_DATA_DIR) + "/psplib/";

struct Outcome {
    testsupport::RunResult run;
    std::string sol;
};

Outcome solve(const testsupport::TempDir& tmp, const std::string& file, const std::string& criteria) {
    const std::string dat = tmp.path() + "/" + file + ".dat";
    auto conv = run_in(tmp.path(), "'" + std::string(PSPLIB2DAT_BIN) + "' '" + kData + file + "' '" + dat + "'");
    EXPECT_EQ(conv.status, 0) << conv.err;
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: marvek\ncrit: " + criteria + "\nend\n");
    Outcome o;
    o.run = run_in(tmp.path(), "'" + std::string(RCPSPTEST_BIN) + "' '" + dat + "'");
    o.sol = read_file(tmp.path() + "/rcpsp_test.sol");
    return o;
}

// The result file without its clock readings.
std::string without_times(const std::string& sol) {
    std::istringstream in(sol);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("TIME") == std::string::npos && line.find("DATE") == std::string::npos) out += line + "\n";
    return out;
}

TEST(MarvekProgram, PsplibInstancesGiveFeasibleSchedulesNotBelowTheirOptima) {
    struct Case {
        const char* file;
        int optimum;
        bool multiMode;
    };
    const Case cases[] = {{"j1010_1.mm", 17, true}, {"j2010_1.mm", 18, true}, {"j3010_1.sm", 42, false}};
    for (const Case& c : cases) {
        testsupport::TempDir tmp;
        const Outcome o = solve(tmp, c.file, "maxitn = 500");
        EXPECT_EQ(o.run.status, 0) << c.file << o.run.out << o.run.err;
        EXPECT_NE(o.sol.find("NORMAL"), std::string::npos) << o.sol;
        EXPECT_NE(o.sol.find("End_by_Iteration_limit"), std::string::npos) << o.sol;
        EXPECT_EQ(psplib::line_value(o.sol, "ITERATION_COUNT"), 500);
        const int makespan = psplib::line_value(o.sol, "VALUE_OF_OBJECTIVE");
        EXPECT_GE(makespan, c.optimum) << c.file;
        const psplib::Instance p = psplib::read_instance(kData + c.file);
        const auto schedule = psplib::read_schedule(o.sol);
        EXPECT_EQ(psplib::check(p, schedule, makespan), "") << c.file;
        auto sink = schedule.find(p.jobs);
        if (sink != schedule.end()) {
            EXPECT_EQ(sink->second.end, makespan) << c.file;
        }
        EXPECT_NE(o.run.out.find("322"), std::string::npos) << c.file;
        EXPECT_EQ(o.run.out.find("286") != std::string::npos, c.multiMode) << c.file;

        // A second run writes the same result.
        const Outcome o2 = solve(tmp, c.file, "maxitn = 500");
        EXPECT_EQ(without_times(o2.sol), without_times(o.sol)) << c.file;
    }
}

// a1 = job 2 (2 periods) and a2 = job 3 (3 periods) on R of capacity 1,
// a3 = job 4 (1 period, on S) after a1; horizon 10. The optimum is 5.
std::string small_data(const std::string& prec) {
    std::string cap;
    for (const char* r : {"R", "S"})
        for (int t = 0; t < 10; ++t) cap += std::string(" [") + r + " " + std::to_string(t) + "] 1";
    return "Job = 1 2 3 4 5 ; Inner = 2 3 4 ; Mode = j2m1 j3m1 j4m1 ;"
           " JobMode = [2] j2m1 [3] j3m1 [4] j4m1 ; modeOf = [j2m1] j2m1 [j3m1] j3m1 [j4m1] j4m1 ;"
           " Res = R S ; Offset = 0 .. 3 ; Time = 0 .. 9 ; Prec = " +
           prec +
           " ;"
           " req = [j2m1 R 1] 1 [j2m1 R 2] 1 [j3m1 R 1] 1 [j3m1 R 2] 1 [j3m1 R 3] 1 [j4m1 S 1] 1 ;"
           " cap =" +
           cap + " ; limitWeight = 1 ;\n";
}
const char* const kSmallPrec = "1 2 1 3 2 4 3 5 4 5";

struct SmallRun {
    testsupport::RunResult run;
    std::string sol;
};

// rcpsptest on the small data with "meth: marvek" and extra options.
SmallRun run_small(const testsupport::TempDir& tmp, const std::string& options,
                   const std::string& prec = kSmallPrec) {
    write_file(tmp.path() + "/small.dat", small_data(prec));
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: marvek\ncrit: maxitn = 50\nend\n");
    std::remove((tmp.path() + "/rcpsp_test.sol").c_str());
    SmallRun r;
    r.run = run_in(tmp.path(), "'" + std::string(RCPSPTEST_BIN) + "' " + options + " small.dat");
    r.sol = read_file(tmp.path() + "/rcpsp_test.sol");
    return r;
}

TEST(MarvekProgram, SmallProblemSavedAndLoadedAgain) {
    testsupport::TempDir tmp;
    const SmallRun first = run_small(tmp, "-save first.txt");
    ASSERT_EQ(first.run.status, 0) << first.run.out << first.run.err;
    EXPECT_EQ(psplib::line_value(first.sol, "VALUE_OF_OBJECTIVE"), 5);
    const auto s = psplib::read_schedule(first.sol);
    const std::pair<int, int> expected[] = {{0, 2}, {2, 5}, {2, 3}};
    for (int job = 2; job <= 4; ++job) {
        ASSERT_EQ(s.count(job), 1u) << job;
        EXPECT_EQ(s.at(job).start, expected[job - 2].first) << job;
        EXPECT_EQ(s.at(job).end, expected[job - 2].second) << job;
    }
    // The best order, one activity and its mode per line.
    const std::string saved = read_file(tmp.path() + "/first.txt");
    EXPECT_EQ(saved, "source dummy\na1 m0\na2 m1\na3 m2\nsink dummy\n");

    // Loaded: the same schedule, saved again the same way.
    const SmallRun again = run_small(tmp, "-load first.txt -save second.txt");
    ASSERT_EQ(again.run.status, 0) << again.run.out << again.run.err;
    EXPECT_NE(again.run.out.find("# initial solution file: first.txt"), std::string::npos) << again.run.out;
    EXPECT_EQ(psplib::line_value(again.sol, "VALUE_OF_OBJECTIVE"), 5);
    EXPECT_EQ(psplib::read_schedule(again.sol).size(), 3u);
    EXPECT_EQ(read_file(tmp.path() + "/second.txt"), saved);

    // "---" leaves an activity's mode to the repair: its first mode.
    write_file(tmp.path() + "/open.txt", "source dummy\na1 m0\na2 ---\na3 m2\nsink dummy\n");
    const SmallRun open = run_small(tmp, "-load open.txt -save third.txt");
    ASSERT_EQ(open.run.status, 0) << open.run.out << open.run.err;
    EXPECT_EQ(psplib::line_value(open.sol, "VALUE_OF_OBJECTIVE"), 5);
    EXPECT_EQ(read_file(tmp.path() + "/third.txt"), saved);
}

// Failures end the program with status 1 through message 194; the result
// file holds the message and no schedule.
TEST(MarvekProgram, FailuresReportTheirMessageAndStoreNoSchedule) {
    struct Case {
        const char* what;
        std::string options, prec, loadText, message, extra;
    };
    const Case cases[] = {
        {"save file in a missing directory", "-save no/such/dir/s.txt", kSmallPrec, "",
         "<<KELVO 68>> can't open saveFile for restart", ""},
        {"missing load file", "-load missing.txt", kSmallPrec, "",
         "<<KELVO 69>> can't open loadFile for restart: missing.txt (No such file or directory)",
         "restart file missing.txt: cannot read (No such file or directory)\n"},
        {"load file a directory", "-load .", kSmallPrec, "", "<<KELVO 69>> can't open loadFile for restart: . (Is a directory)",
         "restart file .: cannot read (Is a directory)\n"},
        {"load file with the whole order twice", "-load again.txt", kSmallPrec,
         "source dummy\na1 m0\na2 m1\na3 m2\nsink dummy\nsource dummy\na1 m0\na2 m1\na3 m2\nsink dummy\n",
         "<<KELVO 69>> invalid loadFile for restart", "restart file again.txt line 6: text after the 5 entries (source)\n"},
        // Faults of the load file are input errors, as under the rcpsp method.
        {"load file naming a1 twice", "-load twice.txt", kSmallPrec,
         "source dummy\na1 m0\na1 m0\na3 m2\nsink dummy\n", "<<KELVO 69>> invalid loadFile for restart",
         "restart file twice.txt line 3: invalid entry (a1,m0)\n"},
        {"load file shorter than the problem", "-load short.txt", kSmallPrec, "source dummy\na1 m0\n",
         "<<KELVO 69>> invalid loadFile for restart", "restart file short.txt line 3: entry missing (,)\n"},
        {"load file with a mode the activity lacks", "-load mode.txt", kSmallPrec,
         "source dummy\na1 m0\na2 m999\na3 m2\nsink dummy\n", "<<KELVO 69>> invalid loadFile for restart",
         "restart file mode.txt line 3: invalid entry (a2,m999)\n"},
        {"load file with a NUL byte", "-load nul.txt", kSmallPrec,
         std::string("source dummy\na1 m0\na2") + std::string(1, '\0') + " m1\na3 m2\nsink dummy\n",
         "<<KELVO 69>> invalid loadFile for restart", "restart file nul.txt line 3: NUL byte in the line\n"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir tmp;
        if (!c.loadText.empty()) {
            const std::string name = c.options.substr(c.options.find(' ') + 1);
            write_file(tmp.path() + "/" + name, c.loadText);
        }
        const SmallRun r = run_small(tmp, c.options, c.prec);
        const std::string all = r.run.out + r.run.err;
        EXPECT_EQ(r.run.status, 1) << c.what << all;
        EXPECT_NE(all.find("<<TALVIK 194>>"), std::string::npos) << c.what << all;
        EXPECT_NE(all.find(c.message), std::string::npos) << c.what << all;
        EXPECT_NE(r.sol.find("NON_OPTIMAL"), std::string::npos) << c.what << r.sol;
        EXPECT_NE(r.sol.find(c.message), std::string::npos) << c.what << r.sol;
        EXPECT_EQ(r.sol.find("V#"), std::string::npos) << c.what << r.sol;
        if (!c.extra.empty()) {
            EXPECT_NE(all.find(c.extra), std::string::npos) << c.what << all;
        }
    }
}

// A save that cannot be written (the file-size limit, as on a full disk)
// fails the run, names the file and the reason and keeps the old file.
TEST(MarvekProgram, SaveThatCannotBeWrittenKeepsTheOldFile) {
    testsupport::TempDir tmp;
    write_file(tmp.path() + "/keep.txt", "previous\n");
    // The limit holds in a subshell whose output goes through a pipe, so
    // that the captured output is not limited.
    write_file(tmp.path() + "/small.dat", small_data(kSmallPrec));
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: marvek\ncrit: maxitn = 50\nend\n");
    const testsupport::RunResult r =
        run_in(tmp.path(), "{ (trap '' XFSZ; ulimit -f 0; '" + std::string(RCPSPTEST_BIN) +
                               "' -save keep.txt small.dat; echo \"exit $?\") 2>&1 | cat; }");
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find("exit 1\n"), std::string::npos) << all;
    EXPECT_NE(all.find("restart file keep.txt: cannot write (File too large)"), std::string::npos) << all;
    EXPECT_NE(all.find("<<KELVO 68>> can't write saveFile for restart"), std::string::npos) << all;
    EXPECT_EQ(read_file(tmp.path() + "/keep.txt"), "previous\n");
    for (const std::string& name : testsupport::list_dir(tmp.path()))
        EXPECT_EQ(name.find(".~"), std::string::npos) << name;
}

// A PSPLIB multi-mode instance of two-mode jobs, all after the source and
// before the sink, on one renewable resource of capacity 2 (each job uses
// 1) and two non-renewable ones of capacities n1 and n2.
struct TwoModeJob {
    int duration[2], n1[2], n2[2];
};
std::string two_mode_psplib(const std::vector<TwoModeJob>& jobs, int n1, int n2) {
    const int n = static_cast<int>(jobs.size()), sink = n + 2;
    const std::string rule(72, '*');
    std::ostringstream f;
    f << rule << "\nfile with basedata            : hand.bas\ninitial value random generator: 1\n" << rule
      << "\nprojects                      :  1\njobs (incl. supersource/sink ):  " << sink
      << "\nhorizon                       :  " << 10 * n + 10
      << "\nRESOURCES\n  - renewable                 :  1   R\n  - nonrenewable              :  2   N\n"
         "  - doubly constrained        :  0   D\n"
      << rule << "\nPROJECT INFORMATION:\npronr.  #jobs rel.date duedate tardcost  MPM-Time\n    1     " << n
      << "      0       10        1       10\n"
      << rule << "\nPRECEDENCE RELATIONS:\njobnr.    #modes  #successors   successors\n   1        1          " << n
      << "   ";
    for (int j = 2; j < sink; ++j) f << " " << j;
    f << "\n";
    for (int j = 2; j < sink; ++j) f << "   " << j << "        2          1      " << sink << "\n";
    f << "   " << sink << "        1          0\n"
      << rule << "\nREQUESTS/DURATIONS:\njobnr. mode duration  R 1  N 1  N 2\n" << std::string(72, '-')
      << "\n  1      1     0       0    0    0\n";
    for (int j = 0; j < n; ++j)
        for (int m = 0; m < 2; ++m)
            f << (m == 0 ? "  " + std::to_string(j + 2) : std::string("   ")) << "      " << m + 1 << "     "
              << jobs[j].duration[m] << "       1    " << jobs[j].n1[m] << "    " << jobs[j].n2[m] << "\n";
    f << "  " << sink << "      1     0       0    0    0\n"
      << rule << "\nRESOURCEAVAILABILITIES:\n  R 1  N 1  N 2\n    2    " << n1 << "    " << n2 << "\n" << rule << "\n";
    return f.str();
}

// Jobs that choose between using w of N1 and w of N2 (w from 101 to 997):
// a mode vector meets both limits exactly when its N1 uses sum to n1 and
// its N2 uses to n2, here 3403 and 3345: only jobs 1, 3, 4, 7, 9, 11 on N1.
std::vector<TwoModeJob> subset_sum_jobs() {
    const int w[] = {613, 101, 587, 944, 211, 478, 359, 832, 659, 726, 241, 997};
    std::vector<TwoModeJob> jobs;
    for (int x : w) jobs.push_back({{1, 2}, {x, 0}, {0, x}});
    return jobs;
}

// Runs without a feasible mode vector end with message 66 saying why, a
// result file without a schedule and exit status 1, under both methods:
// limits that no mode vector meets, alone or together, are found before the
// search; with time enough the feasible instance is solved (and its
// schedule reported even when a later restart's repair runs into the time
// limit).
TEST(MarvekProgram, NoFeasibleModeVectorEndsWithMessage66) {
    const std::vector<TwoModeJob> small = {
        {{2, 4}, {3, 2}, {0, 0}}, {{3, 5}, {4, 2}, {0, 0}}, {{1, 2}, {5, 3}, {0, 0}}};
    const std::string belowLeast = two_mode_psplib(small, 6, 0);                    // least N1 use 7
    const std::string bothLimits = two_mode_psplib(subset_sum_jobs(), 3403, 3344);  // uses sum to 6748
    const std::string feasible = two_mode_psplib(subset_sum_jobs(), 3403, 3345);
    const std::string kNone =
        "<<KELVO 66>> can't find feasible solution. [no mode vector meets the non-renewable limits]";
    const std::string kTime = "<<KELVO 66>> can't find feasible solution. [time limit]";
    struct Case {
        const char* what;
        const std::string& instance;
        const char* method;
        int seconds;
        std::string message;  // empty: a schedule
        bool overLimit;       // the schedule breaks a non-renewable limit
        std::string proof;    // with kNone: the line that names the limit
    };
    // The N2 uses of a vector that meets N2 <= 3344 sum to 3344 at most, so
    // its N1 uses to 6748 - 3344 = 3404 at least.
    const std::string kBelow = "# no mode vector meets non-renewable constraint 1: its least use 7 exceeds its capacity 6";
    const std::string kJoint =
        "# no mode vector meets non-renewable constraint 1: its least use 3404 over the mode vectors that meet the "
        "others exceeds its capacity 3403";
    const std::string kBelowRcpsp = "N1]: its least use 7 is above its limit 6";
    const std::string kJointRcpsp =
        "N1]: its least use 3404 over the mode vectors that meet the other limits is above its limit 3403";
    const Case cases[] = {
        {"N1 below the least use of the jobs", belowLeast, "marvek", 30, kNone, false, kBelow},
        {"no vector meets N1 and N2 together", bothLimits, "marvek", 30, kNone, false, kJoint},
        {"a vector exists, no time to find it", feasible, "marvek", 0, kTime, false, ""},
        {"a vector exists and is found", feasible, "marvek", 2, "", false, ""},
        {"rcpsp: N1 below the least use", belowLeast, "rcpsp", 30, kNone, false, kBelowRcpsp},
        {"rcpsp: no vector meets N1 and N2", bothLimits, "rcpsp", 30, kNone, false, kJointRcpsp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + c.method + ")");
        testsupport::TempDir tmp;
        write_file(tmp.path() + "/x.mm", c.instance);
        auto conv = run_in(tmp.path(), "'" + std::string(PSPLIB2DAT_BIN) + "' x.mm x.dat");
        ASSERT_EQ(conv.status, 0) << conv.err;
        write_file(tmp.path() + "/kelvo.prm", std::string("begin\nmeth: ") + c.method +
                                                  "\ncrit: maxtim = " + std::to_string(c.seconds) + "\nend\n");
        const auto run = run_in(tmp.path(), "'" + std::string(RCPSPTEST_BIN) + "' x.dat");
        const std::string sol = read_file(tmp.path() + "/rcpsp_test.sol");
        const std::string all = run.out + run.err;
        EXPECT_EQ(all.find("KELVO 7>"), std::string::npos) << all;
        if (!c.message.empty()) {
            EXPECT_EQ(run.status, 1) << all;
            EXPECT_NE(all.find("<<TALVIK 194>>"), std::string::npos) << all;
            EXPECT_NE(sol.find(c.message), std::string::npos) << sol;
            EXPECT_NE(sol.find("NON_OPTIMAL"), std::string::npos) << sol;
            EXPECT_EQ(sol.find("V#"), std::string::npos) << sol;
            // Proved at once, not searched until the limit.
            if (c.message == kNone) {
                EXPECT_NE(run.out.find(c.proof), std::string::npos) << run.out;
                EXPECT_LT(psplib::line_value(sol, "ELAPSED_TIME(sec.)"), c.seconds) << sol;
            }
            continue;
        }
        EXPECT_EQ(run.status, 0) << all;
        EXPECT_NE(sol.find("NORMAL"), std::string::npos) << sol;
        const int makespan = psplib::line_value(sol, "VALUE_OF_OBJECTIVE");
        const psplib::Instance p = psplib::read_instance(tmp.path() + "/x.mm");
        const std::string fault = psplib::check(p, psplib::read_schedule(sol), makespan);
        EXPECT_EQ(sol.find("CONSTRAINT_INFEASIBILITY") != std::string::npos, c.overLimit) << sol;
        if (c.overLimit) {
            EXPECT_EQ(fault.rfind("non-renewable", 0), 0u) << fault;
        } else {
            EXPECT_EQ(fault, "");
            // The only vector gives six jobs of one period and six of two:
            // 18 periods two at a time, the optimum 9.
            EXPECT_EQ(makespan, 9);
        }
    }
}

// Jobs that use w of N1 or w of N2, with N1 + N2 one below the sum of all w:
// no mode vector meets both, while each alone is met by using nothing of it.
// The weights (up to a million) give the check before the search more
// partial uses than it follows, so it leaves the limits to the repair. With
// only an iteration limit, every failed repair is one iteration: the run
// ends at 50 with message 66, not at the time limit.
TEST(MarvekProgram, FailedRepairsCountTowardTheIterationLimit) {
    std::vector<TwoModeJob> jobs;
    long long sum = 0;
    unsigned x = 12345;
    for (int j = 0; j < 26; ++j) {
        x = x * 1103515245u + 12345u;
        const int w = 100000 + static_cast<int>((x >> 8) % 900000);
        jobs.push_back({{1, 2}, {w, 0}, {0, w}});
        sum += w;
    }
    const int n1 = static_cast<int>(sum / 2), n2 = static_cast<int>(sum - 1 - n1);
    testsupport::TempDir tmp;
    write_file(tmp.path() + "/x.mm", two_mode_psplib(jobs, n1, n2));
    auto conv = run_in(tmp.path(), "'" + std::string(PSPLIB2DAT_BIN) + "' x.mm x.dat");
    ASSERT_EQ(conv.status, 0) << conv.err;
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: marvek\ncrit: maxitn = 50\nend\n");
    const auto run = run_in(tmp.path(), "timeout 300 '" + std::string(RCPSPTEST_BIN) + "' x.dat");
    const std::string sol = read_file(tmp.path() + "/rcpsp_test.sol");
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.status, 1) << all;
    // Left to the repair, not proved before the search.
    EXPECT_EQ(run.out.find("# no mode vector"), std::string::npos) << run.out;
    int failed = 0;
    for (std::size_t at = 0; (at = run.out.find("# failed to find a feasible mode vector", at)) != std::string::npos;
         ++at)
        ++failed;
    EXPECT_EQ(failed, 50) << run.out;
    EXPECT_NE(sol.find("<<KELVO 66>> can't find feasible solution. [iteration limit]"), std::string::npos) << sol;
    EXPECT_NE(sol.find("NON_OPTIMAL"), std::string::npos) << sol;
    EXPECT_EQ(sol.find("V#"), std::string::npos) << sol;
    EXPECT_EQ(all.find("KELVO 7>"), std::string::npos) << all;
}

// The instance with its capacities replaced (-1 keeps one): the renewable
// ones, then the non-renewable ones.
psplib::Instance with_capacities(psplib::Instance p, const std::vector<int>& caps) {
    for (size_t k = 0; k < caps.size() && k < p.capacity.size(); ++k)
        if (caps[k] >= 0) p.capacity[k] = caps[k];
    return p;
}

// The PSPLIB text with the availability line replaced.
std::string with_availability(const std::string& text, const std::vector<int>& caps) {
    const size_t head = text.find("RESOURCEAVAILABILITIES:");
    const size_t line = text.find('\n', text.find('\n', head) + 1) + 1;
    const size_t end = text.find('\n', line);
    std::string row;
    for (int c : caps) row += "   " + std::to_string(c);
    return text.substr(0, line) + row + text.substr(end);
}

// Whether some mode vector of the instance meets both non-renewable limits
// with modes whose renewable requests fit the capacities, by enumeration of
// all mode vectors.
bool some_mode_vector_fits(const psplib::Instance& p) {
    std::vector<int> modes(static_cast<size_t>(p.jobs) + 1, 1);
    const size_t n1 = static_cast<size_t>(p.renewable) + 1, n2 = n1 + 1;
    auto count = [&](int job) {
        int c = 0;
        while (p.requests.count({job, c + 1})) ++c;
        return c;
    };
    for (;;) {
        int u1 = 0, u2 = 0;
        bool runs = true;
        for (int j = 2; j < p.jobs; ++j) {
            const std::vector<int>& r = p.requests.at({j, modes[static_cast<size_t>(j)]});
            for (size_t k = 1; k < n1; ++k) runs = runs && r[k] <= p.capacity[k - 1];
            u1 += r[n1];
            u2 += r[n2];
        }
        if (runs && u1 <= p.capacity[n1 - 1] && u2 <= p.capacity[n2 - 1]) return true;
        int j = 2;
        while (j < p.jobs && modes[static_cast<size_t>(j)] == count(j)) modes[static_cast<size_t>(j++)] = 1;
        if (j >= p.jobs) return false;
        ++modes[static_cast<size_t>(j)];
    }
}

// PSPLIB instances with lowered capacities under both methods: a
// non-renewable limit below the least use of all jobs, two limits that no
// mode vector meets together, limits met by few mode vectors, a renewable
// capacity below a job's least request, one that leaves no mode vector
// within the non-renewable limits, and runs stopped before the search
// improves their start. What no schedule can meet is refused before the
// search, naming the resource; a schedule that breaks a limit is kept in the
// result file but never reported as a normal end.
TEST(MarvekProgram, LoweredNonRenewableLimits) {
    const std::string kNone =
        "<<KELVO 66>> can't find feasible solution. [no mode vector meets the non-renewable limits]";
    struct Case {
        const char* what;
        const char* file;
        std::vector<int> caps;  // R1 R2 N1 N2, -1: the instance's own
        const char* criteria;
        std::string refusal;    // the result's message when refused
        // The console's naming of the refusal, per method (rcpsp, marvek).
        std::string rcpspNames, marvekNames;
    };
    const std::string kJobTwo = "job act[2] asks at least 9 of \"R2\" in every mode, above its capacity 8";
    const Case cases[] = {
        // Least N1 use of all jobs 37.
        {"N1 below its least use", "j1039_1.mm", {-1, -1, 36, -1}, "maxtim = 2", kNone, "[N1]: its least use 37",
         "constraint 1: its least use 37"},
        // Every job has a mode without N1, but those need 42 of N2 > 27;
        // the least N1 use over the vectors that meet N2 is 11.
        {"N1 at 0 against N2", "j1042_6.mm", {-1, -1, 0, -1}, "maxtim = 2", kNone, "[N1]: its least use 11",
         "constraint 1: its least use 11"},
        // The least N1 use over the vectors that meet N2 = 17 is 28 (the
        // least of all jobs 21).
        {"tight N1", "j1010_1.mm", {-1, -1, 28, -1}, "maxitn = 1000", "", "", ""},
        {"N1 one below the tight value", "j1010_1.mm", {-1, -1, 27, -1}, "maxitn = 1000", kNone,
         "[N1]: its least use 28", "constraint 1: its least use 28"},
        // Job 2 asks 10, 9 and 9 of R2.
        {"R2 below job 2's least request", "j1039_1.mm", {-1, 8, -1, -1}, "maxtim = 30",
         "<<KELVO 66>> can't find feasible solution. [" + kJobTwo + "]", kJobTwo, "# " + kJobTwo},
        // Job 3 asks 6 of R2 in two modes and 8 of R1 in the third.
        {"R1 and R2 below job 3's modes", "j1010_1.mm", {7, 5, -1, -1}, "maxtim = 30",
         "[no mode of job act[3] fits the renewable capacities: mode \"j3m1\" asks 6 of \"R2\", capacity 5; mode "
         "\"j3m2\" asks 6 of \"R2\", capacity 5; mode \"j3m3\" asks 8 of \"R1\", capacity 7]",
         "no mode of job act[3]", "# no mode of job act[3]"},
        // R2 = 5 leaves jobs 3, 6 and 7 only modes of 6 N2 each: 18 > 17.
        {"R2 leaves no mode vector within N2", "j1010_1.mm", {-1, 5, -1, -1}, "maxtim = 30", kNone,
         "[N2]: its least use 18 is above its limit 17 (modes no renewable capacity admits left out)",
         "constraint 2: its least use 18 exceeds its capacity 17 (modes no renewable capacity admits left out)"},
        {"R2 one above", "j1010_1.mm", {-1, 6, -1, -1}, "maxtim = 2", "", "", ""},
        // No search: the start meets the limits (the tight N1 and the
        // instance's own limits, which random modes break by 3 and 7).
        {"no search, tight N1", "j1010_1.mm", {-1, -1, 28, -1}, "maxitn = 0", "", "", ""},
        {"no search", "j2038_4.mm", {-1, -1, -1, -1}, "maxitn = 0", "", "", ""},
    };
    for (const Case& c : cases)
        for (const char* method : {"rcpsp", "marvek"}) {
            SCOPED_TRACE(std::string(c.what) + " (" + method + ")");
            testsupport::TempDir tmp;
            const psplib::Instance p = with_capacities(psplib::read_instance(kData + c.file), c.caps);
            write_file(tmp.path() + "/x.mm", with_availability(read_file(kData + c.file), p.capacity));
            auto conv = run_in(tmp.path(), "'" + std::string(PSPLIB2DAT_BIN) + "' x.mm x.dat");
            ASSERT_EQ(conv.status, 0) << conv.err;
            write_file(tmp.path() + "/kelvo.prm",
                       std::string("begin\nmeth: ") + method + "\ncrit: " + c.criteria + "\nend\n");
            const auto run = run_in(tmp.path(), "'" + std::string(RCPSPTEST_BIN) + "' x.dat");
            const std::string sol = read_file(tmp.path() + "/rcpsp_test.sol");
            const std::string all = run.out + run.err;
            // Enumeration (of the 10-job instances) agrees with the refusal.
            if (p.jobs <= 12) {
                EXPECT_EQ(some_mode_vector_fits(p), c.refusal.empty());
            }
            if (!c.refusal.empty()) {
                EXPECT_EQ(run.status, 1) << all;
                EXPECT_NE(sol.find(c.refusal), std::string::npos) << sol;
                EXPECT_NE(sol.find("NON_OPTIMAL"), std::string::npos) << sol;
                EXPECT_EQ(sol.find("V#"), std::string::npos) << sol;
                EXPECT_NE(all.find(std::string(method) == "rcpsp" ? c.rcpspNames : c.marvekNames), std::string::npos)
                    << all;
                // At once, not after the time limit.
                EXPECT_LT(psplib::line_value(sol, "ELAPSED_TIME(sec.)"), 2) << sol;
                continue;
            }
            // A feasible schedule, a normal end.
            const int makespan = psplib::line_value(sol, "VALUE_OF_OBJECTIVE");
            ASSERT_GT(makespan, 0) << sol;
            EXPECT_EQ(psplib::check(p, psplib::read_schedule(sol), makespan), "") << sol;
            EXPECT_EQ(run.status, 0) << all;
            EXPECT_NE(sol.find("STATUS                                                 NORMAL"), std::string::npos)
                << sol;
        }
}

TEST(MarvekLoad, RunLengthsCutTheSeriesIntoMaximalRuns) {
    struct Case {
        std::vector<int> series, values, firsts, lasts;
    };
    const Case cases[] = {
        {{3, 3, 3, 3, 0, 0, 3, 3, 3, 3}, {3, 0, 3}, {1, 5, 7}, {4, 6, 10}},
        {{2, 2, 5}, {2, 5}, {1, 3}, {2, 3}},
        {{7}, {7}, {1}, {1}},
        {{}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const MarvekRuns r = marvek_run_lengths(c.series);
        EXPECT_EQ(r.values, c.values);
        EXPECT_EQ(r.firsts, c.firsts);
        EXPECT_EQ(r.lasts, c.lasts);
    }
}

TEST(MarvekLoad, CreatedEngineHoldsSourceSinkAndDummyMode) {
    std::unique_ptr<Marvek> e(marvek_create());
    ASSERT_EQ(e->getNumActivities(), 2);
    EXPECT_EQ(e->getActivity(0).name, "source");
    EXPECT_EQ(e->getActivity(1).name, "sink");
    EXPECT_EQ(e->getMode(0).name, "dummy");
    EXPECT_EQ(e->getModeDuration(0), 0);
    EXPECT_EQ(e->getNumActivityModes(1), 1);
    e->declareActivity("a12");
    EXPECT_EQ(marvek_activity_index(e.get(), 0, 14), 0);
    EXPECT_EQ(marvek_activity_index(e.get(), 13, 14), 1);
    EXPECT_EQ(marvek_activity_index(e.get(), 12, 14), 2);
}

}  // namespace

namespace {

// Two activities sharing one unit of a resource and a third after the
// first: the restart cycles and the search find makespan 5.
TEST(MarvekSolve, SmallProblemReachesItsOptimum) {
    std::unique_ptr<Marvek> e(marvek_create());
    const int r1 = e->declareResource("r1"), r2 = e->declareResource("r2");
    e->setCapacity(r1, 1, 1, 10);
    e->setCapacity(r2, 1, 1, 10);
    const int durations[] = {2, 3, 1};
    int acts[3];
    for (int k = 0; k < 3; ++k) {
        const int m = e->declareMode("m" + std::to_string(k + 1), durations[k]);
        e->setRequirements(m, k < 2 ? r1 : r2, 1, 1, durations[k], 0, false);
        acts[k] = e->declareActivity("a" + std::to_string(k + 1));
        e->addMode(acts[k], m);
    }
    e->addTemporal(acts[0], acts[2], 3, 0);
    e->setDueDate(1, 0, true);
    e->setIterationLimit(30);
    testing::internal::CaptureStdout();
    e->solve(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e->getBestObjective(), 5);
    EXPECT_EQ(e->getNumIterations(), 30);
    const Marvek::Interval* a3 = e->getBestIntervals(acts[2]);
    ASSERT_NE(a3, nullptr);
    const Marvek::Interval* a1 = e->getBestIntervals(acts[0]);
    ASSERT_NE(a1, nullptr);
    while (a1->getNext()) a1 = a1->getNext();
    EXPECT_GE(a3->getFrom(), a1->getFrom());
}

}  // namespace
