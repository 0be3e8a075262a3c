// PSPLIB instances and the schedules of the scheduling test model's result
// file: reading both and checking a schedule against its instance.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace psplib {

// An instance as the PSPLIB file states it.
struct Instance {
    // The job count includes the first and last jobs, which check() places itself at time 0 and at
    // the makespan.
    int jobs = 0, renewable = 0, nonrenewable = 0;
    std::vector<std::vector<int>> successors;                    // per job (from 1)
    std::map<std::pair<int, int>, std::vector<int>> requests;    // (job, mode) -> duration, then amounts
    std::vector<int> capacity;                                   // renewable, then non-renewable
};

// Sections are recognised by their heading lines and read in file order: the job count must come
// before the precedence table, and both resource counts before the requests. A file that cannot be
// opened gives an instance with no jobs.
inline Instance read_instance(const std::string& path) {
    std::ifstream in(path);
    Instance p;
    std::string line;
    auto count_after_colon = [](const std::string& l) { return std::stoi(l.substr(l.find(':') + 1)); };
    while (std::getline(in, line)) {
        if (line.rfind("jobs (incl", 0) == 0) p.jobs = count_after_colon(line);
        // The dash and blank before the word keep this from matching the "- nonrenewable" line.
        if (line.find("- renewable") != std::string::npos) p.renewable = count_after_colon(line);
        if (line.find("- nonrenewable") != std::string::npos) p.nonrenewable = count_after_colon(line);
        if (line.rfind("PRECEDENCE RELATIONS:", 0) == 0) {
            std::getline(in, line);
            // One extra place, so that job numbers index directly; entry 0 stays empty.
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
            // The table ends at the next line that starts with an asterisk.
            while (std::getline(in, line) && line.rfind("*", 0) != 0) {
                std::istringstream w(line);
                std::vector<int> v;
                for (int x = 0; w >> x;) v.push_back(x);
                // Only a job's first mode row carries the job number. With four resources that row
                // has 7 numbers and the job's further modes have 6, so the number is remembered
                // and removed to give both rows one layout.
                if (v.size() == res + 3) {
                    job = v[0];
                    v.erase(v.begin());
                }
                if (v.size() != res + 2) continue;
                p.requests[{job, v[0]}] = std::vector<int>(v.begin() + 1, v.end());
            }
        }
        if (line.rfind("RESOURCEAVAILABILITIES:", 0) == 0) {
            // Skips the row of resource names; the amounts are on the line after it.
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
    // The start of -1 marks a job without a schedule line, which check() reports as missing.
    int mode = 0, start = -1, end = -1;
};
inline std::map<int, Scheduled> read_schedule(const std::string& sol) {
    std::map<int, Scheduled> out;
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("V#", 0) != 0 || line.find("act[") == std::string::npos) continue;
        Scheduled s;
        const int job = std::stoi(line.substr(line.find("act[") + 4));
        const size_t m = line.find("\"j");
        // The search starts behind the quote and the j, so "j12m3" gives mode 3.
        s.mode = std::stoi(line.substr(line.find('m', m + 2) + 1));
        // Searching from ACT passes over the bracket that belongs to act[j] itself.
        const size_t open = line.find('[', line.find("ACT"));
        std::istringstream w(line.substr(open + 1));
        std::string le, name;
        // For "3 <= act[5] <= 9" the five fields give start 3 and end 9; the name and signs are
        // dropped.
        w >> s.start >> le >> name >> le >> s.end;
        out[job] = s;
    }
    return out;
}

// Feasibility of the schedule against the instance; "" when feasible.
inline std::string check(const Instance& p, const std::map<int, Scheduled>& s, int makespan) {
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
    // A job occupies its start period but not its end: one running from 3 to 5 uses periods 3 and
    // 4, and another may take over its resources at 5.
    for (int t = 0; t < makespan; ++t)
        for (int r = 0; r < p.renewable; ++r) {
            int used = 0;
            for (int j = 2; j < p.jobs; ++j) {
                const Scheduled x = at(j);
                // Entry 0 is the duration, so the amount for resource r sits at r + 1.
                if (x.start <= t && t < x.end) used += p.requests.at({j, x.mode})[static_cast<size_t>(r) + 1];
            }
            if (used > p.capacity[static_cast<size_t>(r)])
                return "resource " + std::to_string(r + 1) + " at " + std::to_string(t);
        }
    // Non-renewable amounts are counted once per job over the whole project, whatever its
    // duration. They follow the renewable ones in both the requests and the capacities.
    for (int r = 0; r < p.nonrenewable; ++r) {
        int used = 0;
        for (int j = 2; j < p.jobs; ++j)
            used += p.requests.at({j, at(j).mode})[static_cast<size_t>(p.renewable + r) + 1];
        if (used > p.capacity[static_cast<size_t>(p.renewable + r)]) return "non-renewable " + std::to_string(r + 1);
    }
    return "";
}

// Reads the integer behind the first occurrence of the label, or gives -1 when the label is
// absent.
inline int line_value(const std::string& sol, const std::string& label) {
    const size_t at = sol.find(label);
    if (at == std::string::npos) return -1;
    return std::stoi(sol.substr(at + label.size()));
}

}  // namespace psplib
