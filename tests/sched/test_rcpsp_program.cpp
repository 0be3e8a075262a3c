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

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;
using testsupport::write_file;

const std::string kData = std::string(KELVO_TEST_DATA_DIR) + "/psplib/";
const std::string kConverter = PSPLIB2DAT_BIN;
const std::string kProgram = RCPSPTEST_BIN;

// An instance as the PSPLIB file states it.
struct Instance {
    int jobs = 0, renewable = 0, nonrenewable = 0;
    std::vector<std::vector<int>> successors;                    // per job (from 1)
    std::map<std::pair<int, int>, std::vector<int>> requests;    // (job, mode) -> duration, then amounts
    std::vector<int> capacity;                                   // renewable, then non-renewable
};

Instance read_instance(const std::string& path) {
    std::ifstream in(path);
    Instance p;
    std::string line;
    auto count_after_colon = [](const std::string& l) { return std::stoi(l.substr(l.find(':') + 1)); };
    while (std::getline(in, line)) {
        if (line.rfind("jobs (incl", 0) == 0) p.jobs = count_after_colon(line);
        if (line.find("- renewable") != std::string::npos) p.renewable = count_after_colon(line);
        if (line.find("- nonrenewable") != std::string::npos) p.nonrenewable = count_after_colon(line);
        if (line.rfind("PRECEDENCE RELATIONS:", 0) == 0) {
            std::getline(in, line);
            p.successors.assign(static_cast<size_t>(p.jobs) + 1, {});
            for (int k = 0; k < p.jobs && std::getline(in, line); ++k) {
                std::istringstream w(line);
                int job = 0, modes = 0, n = 0;
                w >> job >> modes >> n;
                for (int s = 0, x = 0; s < n && w >> x; ++s) p.successors[static_cast<size_t>(job)].push_back(x);
            }
        }
        if (line.rfind("REQUESTS/DURATIONS:", 0) == 0) {
            std::getline(in, line);
            std::getline(in, line);
            const size_t res = static_cast<size_t>(p.renewable + p.nonrenewable);
            int job = 0;
            while (std::getline(in, line) && line.rfind("*", 0) != 0) {
                std::istringstream w(line);
                std::vector<int> v;
                for (int x = 0; w >> x;) v.push_back(x);
                if (v.size() == res + 3) {
                    job = v[0];
                    v.erase(v.begin());
                }
                if (v.size() != res + 2) continue;
                p.requests[{job, v[0]}] = std::vector<int>(v.begin() + 1, v.end());
            }
        }
        if (line.rfind("RESOURCEAVAILABILITIES:", 0) == 0) {
            std::getline(in, line);
            std::getline(in, line);
            std::istringstream w(line);
            for (int x = 0; w >> x;) p.capacity.push_back(x);
        }
    }
    return p;
}

// Per job: mode, start and end from the ACTIVITIES table of the result
// file ("act[j]  "jJmM"  ACT  [ s <= act[j] <= e ]").
struct Scheduled {
    int mode = 0, start = -1, end = -1;
};
std::map<int, Scheduled> read_schedule(const std::string& sol) {
    std::map<int, Scheduled> out;
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("V#", 0) != 0 || line.find("act[") == std::string::npos) continue;
        Scheduled s;
        const int job = std::stoi(line.substr(line.find("act[") + 4));
        const size_t m = line.find("\"j");
        s.mode = std::stoi(line.substr(line.find('m', m + 2) + 1));
        const size_t open = line.find('[', line.find("ACT"));
        std::istringstream w(line.substr(open + 1));
        std::string le, name;
        w >> s.start >> le >> name >> le >> s.end;
        out[job] = s;
    }
    return out;
}

// Feasibility of the schedule against the instance; "" when feasible.
std::string check(const Instance& p, const std::map<int, Scheduled>& s, int makespan) {
    auto at = [&](int job) {
        if (job == 1) return Scheduled{1, 0, 0};
        if (job == p.jobs) return Scheduled{1, makespan, makespan};
        auto it = s.find(job);
        return it == s.end() ? Scheduled{} : it->second;
    };
    for (int j = 2; j < p.jobs; ++j) {
        const Scheduled x = at(j);
        auto r = p.requests.find({j, x.mode});
        if (x.start < 0 || r == p.requests.end()) return "job " + std::to_string(j) + " missing";
        if (x.end - x.start != r->second[0]) return "job " + std::to_string(j) + " duration";
    }
    for (int j = 1; j <= p.jobs; ++j)
        for (int k : p.successors[static_cast<size_t>(j)])
            if (at(k).start < at(j).end) return "precedence " + std::to_string(j) + " -> " + std::to_string(k);
    for (int t = 0; t < makespan; ++t)
        for (int r = 0; r < p.renewable; ++r) {
            int used = 0;
            for (int j = 2; j < p.jobs; ++j) {
                const Scheduled x = at(j);
                if (x.start <= t && t < x.end) used += p.requests.at({j, x.mode})[static_cast<size_t>(r) + 1];
            }
            if (used > p.capacity[static_cast<size_t>(r)])
                return "resource " + std::to_string(r + 1) + " at " + std::to_string(t);
        }
    for (int r = 0; r < p.nonrenewable; ++r) {
        int used = 0;
        for (int j = 2; j < p.jobs; ++j)
            used += p.requests.at({j, at(j).mode})[static_cast<size_t>(p.renewable + r) + 1];
        if (used > p.capacity[static_cast<size_t>(p.renewable + r)]) return "non-renewable " + std::to_string(r + 1);
    }
    return "";
}

int line_value(const std::string& sol, const std::string& label) {
    const size_t at = sol.find(label);
    if (at == std::string::npos) return -1;
    return std::stoi(sol.substr(at + label.size()));
}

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

TEST(RcpspProgram, NoTimeLimitRunsToTheIterationLimit) {
    testsupport::TempDir tmp;
    const Outcome o = solve(tmp, "j304_1.sm", "maxitn = 20, maxtim = -1");
    EXPECT_EQ(o.run.status, 0) << o.run.out << o.run.err;
    EXPECT_EQ(line_value(o.sol, "ITERATION_COUNT"), 20);
    EXPECT_NE(o.sol.find("End_by_Iteration_limit"), std::string::npos);
}

}  // namespace
