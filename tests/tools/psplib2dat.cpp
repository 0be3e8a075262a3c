// psplib2dat IN OUT: turns a project-scheduling instance in the PSPLIB
// single-mode (.sm) or multi-mode (.mm) layout into a data file of the
// scheduling test model (tests/models/rcpsp_test_model.h describes the
// data objects). Job 1 is the source, the last job the sink; time steps run
// from 0 to horizon - 1. Standalone: it links nothing of the program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ModeData {
    int duration = 0;
    std::vector<int> renewable;     // one amount per renewable resource
    std::vector<int> nonrenewable;  // one amount per non-renewable resource
};

struct Job {
    int nModes = 0;
    std::vector<int> successors;
    std::vector<ModeData> modes;
};

struct Instance {
    int nJobs = 0;
    int horizon = 0;
    int nRenewable = 0;
    int nNonrenewable = 0;
    int nDoubly = 0;
    std::vector<Job> jobs;  // index 0 is job 1
    std::vector<int> renewableCap, nonrenewableCap;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& why) {
    std::fprintf(stderr, "psplib2dat: %s:%d: %s\n", file.c_str(), line, why.c_str());
    std::exit(1);
}

// The integer after the last ':' of a header line.
int header_number(const std::string& file, int line, const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) fail(file, line, "header line without ':'");
    std::istringstream in(text.substr(colon + 1));
    int v = 0;
    if (!(in >> v)) fail(file, line, "header line without a number");
    return v;
}

bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// The integers of a line; false when a word is not an integer.
bool ints_of(const std::string& text, std::vector<int>& out) {
    out.clear();
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        char* end = nullptr;
        const long v = std::strtol(w.c_str(), &end, 10);
        if (*end != '\0') return false;
        out.push_back(static_cast<int>(v));
    }
    return true;
}

Instance read_instance(const std::string& file) {
    std::ifstream in(file);
    if (!in) fail(file, 0, "cannot open");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    Instance d;
    size_t k = 0;
    const size_t n = lines.size();
    auto next_section = [&](const std::string& head) {
        while (k < n && !starts_with(lines[k], head)) ++k;
        if (k == n) fail(file, static_cast<int>(n), "missing section " + head);
        ++k;
    };
    for (size_t i = 0; i < n; ++i) {
        const std::string& l = lines[i];
        const int ln = static_cast<int>(i + 1);
        if (starts_with(l, "jobs (incl. supersource/sink")) d.nJobs = header_number(file, ln, l);
        if (starts_with(l, "horizon")) d.horizon = header_number(file, ln, l);
        if (l.find("- renewable") != std::string::npos)
            d.nRenewable = header_number(file, ln, l.substr(0, l.rfind('R')));
        if (l.find("- nonrenewable") != std::string::npos)
            d.nNonrenewable = header_number(file, ln, l.substr(0, l.rfind('N')));
        if (l.find("- doubly constrained") != std::string::npos)
            d.nDoubly = header_number(file, ln, l.substr(0, l.rfind('D')));
    }
    if (d.nJobs < 2) fail(file, 0, "fewer than two jobs");
    if (d.horizon < 1) fail(file, 0, "no horizon");
    if (d.nDoubly != 0) fail(file, 0, "doubly constrained resources are not supported");
    d.jobs.resize(d.nJobs);

    std::vector<int> v;
    next_section("PRECEDENCE RELATIONS:");
    ++k;  // column heads
    for (int j = 0; j < d.nJobs; ++j, ++k) {
        if (k >= n || !ints_of(lines[k], v) || v.size() < 3) fail(file, static_cast<int>(k + 1), "bad precedence line");
        if (v[0] != j + 1) fail(file, static_cast<int>(k + 1), "jobs out of order");
        Job& job = d.jobs[j];
        job.nModes = v[1];
        if (job.nModes < 1) fail(file, static_cast<int>(k + 1), "job without modes");
        if (static_cast<int>(v.size()) != 3 + v[2]) fail(file, static_cast<int>(k + 1), "successor count differs");
        for (size_t s = 3; s < v.size(); ++s) {
            if (v[s] < 1 || v[s] > d.nJobs) fail(file, static_cast<int>(k + 1), "successor out of range");
            job.successors.push_back(v[s]);
        }
    }

    next_section("REQUESTS/DURATIONS:");
    k += 2;  // column heads and the dashed line
    const int nRes = d.nRenewable + d.nNonrenewable;
    for (int j = 0; j < d.nJobs; ++j) {
        Job& job = d.jobs[j];
        for (int m = 0; m < job.nModes; ++m, ++k) {
            if (k >= n || !ints_of(lines[k], v)) fail(file, static_cast<int>(k + 1), "bad request line");
            // The first mode line starts with the job number.
            const size_t at = m == 0 ? 1 : 0;
            if (m == 0 && (v.empty() || v[0] != j + 1)) fail(file, static_cast<int>(k + 1), "requests out of order");
            if (v.size() != at + 2 + nRes) fail(file, static_cast<int>(k + 1), "request count differs");
            if (v[at] != m + 1) fail(file, static_cast<int>(k + 1), "modes out of order");
            ModeData md;
            md.duration = v[at + 1];
            if (md.duration < 0) fail(file, static_cast<int>(k + 1), "negative duration");
            for (int r = 0; r < nRes; ++r) {
                const int a = v[at + 2 + r];
                if (a < 0) fail(file, static_cast<int>(k + 1), "negative request");
                (r < d.nRenewable ? md.renewable : md.nonrenewable).push_back(a);
            }
            job.modes.push_back(md);
        }
    }

    next_section("RESOURCEAVAILABILITIES:");
    ++k;
    if (k >= n || !ints_of(lines[k], v) || static_cast<int>(v.size()) != nRes)
        fail(file, static_cast<int>(k + 1), "bad availability line");
    for (int r = 0; r < nRes; ++r) (r < d.nRenewable ? d.renewableCap : d.nonrenewableCap).push_back(v[r]);
    return d;
}

std::string mode_name(int job, int mode) { return "j" + std::to_string(job) + "m" + std::to_string(mode); }

// Items written a few to a line.
class Items {
public:
    explicit Items(std::ostream& out) : out_(out) {}
    void add(const std::string& item) {
        out_ << (count_ % 8 == 0 ? "\n    " : " ") << item;
        ++count_;
    }
    void end() {
        out_ << " ;\n";
        count_ = 0;
    }

private:
    std::ostream& out_;
    int count_ = 0;
};

void write_data(const Instance& d, const std::string& source, std::ostream& out) {
    const int last = d.nJobs;
    Items items(out);
    out << "// Converted by psplib2dat from " << source << "\n";
    out << "// " << d.nJobs << " jobs (job 1 the source, job " << last << " the sink), " << d.nRenewable
        << " renewable and " << d.nNonrenewable << " non-renewable resources, horizon " << d.horizon << "\n";

    out << "Job =";
    for (int j = 1; j <= last; ++j) items.add(std::to_string(j));
    items.end();
    out << "Inner =";
    for (int j = 2; j < last; ++j) items.add(std::to_string(j));
    items.end();

    out << "Mode =";
    for (int j = 2; j < last; ++j)
        for (int m = 1; m <= d.jobs[j - 1].nModes; ++m) items.add(mode_name(j, m));
    items.end();
    out << "JobMode =";
    for (int j = 2; j < last; ++j) {
        items.add("[" + std::to_string(j) + "]");
        for (int m = 1; m <= d.jobs[j - 1].nModes; ++m) items.add(mode_name(j, m));
    }
    items.end();

    // Each mode's value as data, for the mode indicators' mode argument.
    out << "modeOf =";
    for (int j = 2; j < last; ++j)
        for (int m = 1; m <= d.jobs[j - 1].nModes; ++m) items.add("[" + mode_name(j, m) + "] " + mode_name(j, m));
    items.end();

    out << "Res =";
    for (int r = 1; r <= d.nRenewable; ++r) items.add("R" + std::to_string(r));
    items.end();

    int maxDuration = 0;
    for (int j = 2; j < last; ++j)
        for (const ModeData& md : d.jobs[j - 1].modes) maxDuration = std::max(maxDuration, md.duration);
    out << "Offset = 0 .. " << maxDuration << " ;\n";
    out << "Time = 0 .. " << d.horizon - 1 << " ;\n";

    out << "Prec =";
    for (int j = 1; j <= last; ++j)
        for (int s : d.jobs[j - 1].successors) items.add(std::to_string(j) + " " + std::to_string(s));
    items.end();

    // Amounts at offsets 1..d (one entry at offset 0 for duration 0); the
    // first resource always gets an entry so that every mode has data and
    // its duration.
    out << "req =";
    for (int j = 2; j < last; ++j) {
        const Job& job = d.jobs[j - 1];
        for (int m = 1; m <= job.nModes; ++m) {
            const ModeData& md = job.modes[m - 1];
            for (int r = 0; r < d.nRenewable; ++r) {
                const int a = md.renewable[r];
                if (a == 0 && r != 0) continue;
                const std::string head = "[" + mode_name(j, m) + " R" + std::to_string(r + 1) + " ";
                // Duration 0, or the first resource unused: one entry at the
                // last offset (the default amount fills the others).
                if (md.duration == 0 || a == 0) {
                    items.add(head + std::to_string(md.duration) + "] " + std::to_string(a));
                    continue;
                }
                for (int t = 1; t <= md.duration; ++t) items.add(head + std::to_string(t) + "] " + std::to_string(a));
            }
        }
    }
    items.end();

    out << "cap =";
    for (int r = 0; r < d.nRenewable; ++r)
        for (int t = 0; t < d.horizon; ++t)
            items.add("[R" + std::to_string(r + 1) + " " + std::to_string(t) + "] " +
                      std::to_string(d.renewableCap[r]));
    items.end();

    // A penalty of 1000 per unit of excess of a non-renewable resource, more
    // than the horizon of any PSPLIB instance: no shorter makespan pays for
    // breaking a limit.
    out << "limitWeight = 1000 ;\n";
    if (d.nNonrenewable == 0) return;
    out << "NonRes =";
    for (int r = 1; r <= d.nNonrenewable; ++r) items.add("N" + std::to_string(r));
    items.end();
    out << "use =";
    for (int j = 2; j < last; ++j) {
        const Job& job = d.jobs[j - 1];
        for (int m = 1; m <= job.nModes; ++m)
            for (int r = 0; r < d.nNonrenewable; ++r)
                items.add("[" + mode_name(j, m) + " N" + std::to_string(r + 1) + "] " +
                          std::to_string(job.modes[m - 1].nonrenewable[r]));
    }
    items.end();
    out << "limit =";
    for (int r = 0; r < d.nNonrenewable; ++r)
        items.add("[N" + std::to_string(r + 1) + "] " + std::to_string(d.nonrenewableCap[r]));
    items.end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: psplib2dat IN OUT\n");
        return 1;
    }
    const std::string in = argv[1], outName = argv[2];
    const Instance d = read_instance(in);
    const std::string tmp = outName + ".tmp";
    {
        std::ofstream out(tmp);
        if (!out) fail(outName, 0, "cannot write");
        const size_t slash = in.rfind('/');
        write_data(d, slash == std::string::npos ? in : in.substr(slash + 1), out);
        out.flush();
        if (!out) fail(outName, 0, "write failed");
    }
    if (std::rename(tmp.c_str(), outName.c_str()) != 0) fail(outName, 0, "cannot rename the written file");
    return 0;
}
