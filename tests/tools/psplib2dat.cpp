// psplib2dat IN OUT: turns a project-scheduling instance in the PSPLIB
// single-mode (.sm) or multi-mode (.mm) layout into a data file of the
// scheduling test model (tests/models/rcpsp_test_model.h describes the
// data objects). Job 1 is the source, the last job the sink; time steps run
// from 0 to horizon - 1. Standalone: it links nothing of the program.
// Every count and value is bounded before anything is written, so a small
// header cannot make gigabytes of data.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "echo_text.h"
#include "out_file.h"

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

// Limits of what is converted: far above every library instance, far below
// what would make the data file or the model's expansion unmanageable.
constexpr long long kMaxHorizon = 1000000;
constexpr long long kMaxResources = 1000;
constexpr long long kMaxModes = 1000;
constexpr long long kMaxItems = 50000000;  // data items of the written file

// A fault of the input, reported by the caller as "FILE:LINE: reason".
struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& file, long long line, const std::string& why) {
    throw Failure{file + ":" + std::to_string(line) + ": " + tools::escaped(why)};
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> words_of(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !is_blank(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// A decimal integer word in [lo, hi]; fails with the line's number.
int int_word(const std::string& file, long long line, const std::string& w, long long lo, long long hi,
             const std::string& what) {
    size_t k = (!w.empty() && (w[0] == '+' || w[0] == '-')) ? 1 : 0;
    if (k == w.size()) fail(file, line, what + ": '" + w + "' is not an integer");
    for (size_t i = k; i < w.size(); ++i)
        if (w[i] < '0' || w[i] > '9') fail(file, line, what + ": '" + w + "' is not an integer");
    errno = 0;
    const long long v = std::strtoll(w.c_str(), nullptr, 10);
    if (errno == ERANGE || v < lo || v > hi)
        fail(file, line, what + " " + w + " outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return static_cast<int>(v);
}

// The integer after the last ':' of a header line.
int header_number(const std::string& file, long long line, const std::string& text, long long lo, long long hi,
                  const std::string& what) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) fail(file, line, "header line without ':'");
    const std::vector<std::string> w = words_of(text.substr(colon + 1));
    if (w.empty()) fail(file, line, "header line without a number");
    return int_word(file, line, w[0], lo, hi, what);
}

bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// The integers of a line, each in 0..INT_MAX (counts, durations, amounts and
// job numbers are never negative).
void ints_of(const std::string& file, long long line, const std::string& text, std::vector<int>& out,
             const char* what) {
    out.clear();
    for (const std::string& w : words_of(text)) out.push_back(int_word(file, line, w, 0, INT_MAX, what));
}

// The longest line read: instance lines are short, and a file without line
// ends (a device, say) is not read on without bound.
constexpr std::size_t kMaxLineBytes = 1 << 20;
// The most of one input read: instances are far smaller, and an endless
// stream (a pipe that never ends) stops here.
constexpr long long kMaxInputBytes = 1LL << 24;

// The next line of `in` into `l` (without its line end); false at the end.
// *total counts the bytes read so far.
bool next_line(std::FILE* in, std::string& l, const std::string& file, long long number, long long* total) {
    l.clear();
    int c;
    while ((c = getc_unlocked(in)) != EOF && c != '\n') {
        l.push_back(static_cast<char>(c));
        if (l.size() > kMaxLineBytes)
            fail(file, number, "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    }
    if (std::ferror(in)) fail(file, number, "read error");
    *total += static_cast<long long>(l.size()) + (c == '\n' ? 1 : 0);
    if (*total > kMaxInputBytes)
        fail(file, number, "input longer than " + std::to_string(kMaxInputBytes) + " bytes");
    return c == '\n' || !l.empty();
}

// The precedences must order the jobs: a cycle admits no schedule. The
// first cycle found is named at the line of the job whose successor closes
// it.
void check_acyclic(const Instance& d, const std::string& file, const std::vector<long long>& line) {
    const int n = d.nJobs;
    std::vector<char> state(static_cast<size_t>(n), 0);  // 0 new, 1 on the path, 2 done
    std::vector<int> parent(static_cast<size_t>(n), -1);
    std::vector<std::pair<int, size_t>> stack;  // job, next successor to visit
    for (int root = 0; root < n; ++root) {
        if (state[root]) continue;
        state[root] = 1;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            const int u = stack.back().first;
            const std::vector<int>& succ = d.jobs[u].successors;
            if (stack.back().second == succ.size()) {
                state[u] = 2;
                stack.pop_back();
                continue;
            }
            const int w = succ[stack.back().second++] - 1;
            if (state[w] == 0) {
                state[w] = 1;
                parent[w] = u;
                stack.push_back({w, 0});
            } else if (state[w] == 1) {
                std::vector<int> path{u};
                for (int x = u; x != w;) path.push_back(x = parent[x]);
                std::string text;
                for (auto it = path.rbegin(); it != path.rend(); ++it) text += std::to_string(*it + 1) + " -> ";
                fail(file, line[u], "precedence cycle " + text + std::to_string(w + 1));
            }
        }
    }
}

Instance read_instance(const std::string& file) {
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (!in) fail(file, 0, "cannot open");
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    std::vector<std::string> lines;
    long long total = 0;
    for (std::string l; next_line(in, l, file, static_cast<long long>(lines.size() + 1), &total);) {
        while (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.find('\0') != std::string::npos) fail(file, static_cast<long long>(lines.size() + 1), "NUL byte in the line");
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
    // Each job has a precedence and a request line: no more jobs than lines.
    const long long maxJobs = std::max<long long>(2, static_cast<long long>(n));
    long long jobsLine = 0, horizonLine = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string& l = lines[i];
        const long long ln = static_cast<long long>(i + 1);
        if (starts_with(l, "jobs (incl. supersource/sink")) {
            d.nJobs = header_number(file, ln, l, 2, maxJobs, "job count");
            jobsLine = ln;
        }
        if (starts_with(l, "horizon")) {
            d.horizon = header_number(file, ln, l, 1, kMaxHorizon, "horizon");
            horizonLine = ln;
        }
        if (l.find("- renewable") != std::string::npos)
            d.nRenewable = header_number(file, ln, l.substr(0, l.rfind('R')), 0, kMaxResources, "renewable count");
        if (l.find("- nonrenewable") != std::string::npos)
            d.nNonrenewable =
                header_number(file, ln, l.substr(0, l.rfind('N')), 0, kMaxResources, "nonrenewable count");
        if (l.find("- doubly constrained") != std::string::npos) {
            d.nDoubly = header_number(file, ln, l.substr(0, l.rfind('D')), 0, kMaxResources, "doubly count");
            if (d.nDoubly != 0) fail(file, ln, "doubly constrained resources are not supported");
        }
    }
    if (jobsLine == 0) fail(file, 0, "no job count (line 'jobs (incl. supersource/sink ):')");
    if (horizonLine == 0) fail(file, 0, "no horizon (line 'horizon :')");
    d.jobs.resize(d.nJobs);

    std::vector<int> v;
    std::vector<long long> precedenceLine;  // per job
    next_section("PRECEDENCE RELATIONS:");
    ++k;  // column heads
    for (int j = 0; j < d.nJobs; ++j, ++k) {
        const long long ln = static_cast<long long>(k + 1);
        if (k >= n) fail(file, ln, "missing precedence line of job " + std::to_string(j + 1));
        ints_of(file, ln, lines[k], v, "precedence");
        if (v.size() < 3) fail(file, ln, "bad precedence line");
        if (v[0] != j + 1) fail(file, ln, "jobs out of order");
        Job& job = d.jobs[j];
        job.nModes = v[1];
        if (job.nModes < 1) fail(file, ln, "job without modes");
        if (job.nModes > kMaxModes) fail(file, ln, "more than " + std::to_string(kMaxModes) + " modes");
        if (static_cast<long long>(v.size()) != 3LL + v[2]) fail(file, ln, "successor count differs");
        for (size_t s = 3; s < v.size(); ++s) {
            if (v[s] < 1 || v[s] > d.nJobs) fail(file, ln, "successor out of range");
            if (v[s] == j + 1) fail(file, ln, "job " + std::to_string(j + 1) + " is its own successor");
            job.successors.push_back(v[s]);
        }
        precedenceLine.push_back(ln);
    }
    check_acyclic(d, file, precedenceLine);

    next_section("REQUESTS/DURATIONS:");
    k += 2;  // column heads and the dashed line
    const int nRes = d.nRenewable + d.nNonrenewable;
    // Data items the file will hold: capacities per time step, requests per
    // step of each duration; bounded before anything is written.
    long long items = static_cast<long long>(d.nRenewable) * d.horizon;
    for (int j = 0; j < d.nJobs; ++j) {
        Job& job = d.jobs[j];
        for (int m = 0; m < job.nModes; ++m, ++k) {
            const long long ln = static_cast<long long>(k + 1);
            if (k >= n) fail(file, ln, "missing request line of job " + std::to_string(j + 1));
            ints_of(file, ln, lines[k], v, "request");
            // The first mode line starts with the job number.
            const size_t at = m == 0 ? 1 : 0;
            if (m == 0 && (v.empty() || v[0] != j + 1)) fail(file, ln, "requests out of order");
            if (v.size() != at + 2 + nRes) fail(file, ln, "request count differs");
            if (v[at] != m + 1) fail(file, ln, "modes out of order");
            ModeData md;
            md.duration = v[at + 1];
            if (md.duration > d.horizon)
                fail(file, ln, "duration " + std::to_string(md.duration) + " longer than the horizon " +
                                   std::to_string(d.horizon));
            items += static_cast<long long>(md.duration + 1) * std::max(1, d.nRenewable) + d.nNonrenewable;
            if (items > kMaxItems)
                fail(file, ln, "the data would hold more than " + std::to_string(kMaxItems) + " items");
            for (int r = 0; r < nRes; ++r) {
                const int a = v[at + 2 + r];
                (r < d.nRenewable ? md.renewable : md.nonrenewable).push_back(a);
            }
            job.modes.push_back(md);
        }
    }

    next_section("RESOURCEAVAILABILITIES:");
    ++k;
    if (k >= n) fail(file, static_cast<long long>(k + 1), "missing availability line");
    ints_of(file, static_cast<long long>(k + 1), lines[k], v, "availability");
    if (static_cast<int>(v.size()) != nRes) fail(file, static_cast<long long>(k + 1), "bad availability line");
    for (int r = 0; r < nRes; ++r) (r < d.nRenewable ? d.renewableCap : d.nonrenewableCap).push_back(v[r]);
    return d;
}

// Text gathered in a buffer and handed to the output file in blocks, each
// write checked there.
class Sink {
public:
    explicit Sink(tools::OutFile& f) : f_(f) {}
    ~Sink() = default;
    Sink& operator<<(const std::string& s) { return add(s); }
    Sink& operator<<(const char* s) { return add(s); }
    Sink& operator<<(int v) { return add(std::to_string(v)); }
    void flush() {
        f_.put(buf_);
        buf_.clear();
    }

private:
    Sink& add(const std::string& s) {
        buf_ += s;
        if (buf_.size() >= (1u << 16)) flush();
        return *this;
    }
    tools::OutFile& f_;
    std::string buf_;
};

std::string mode_name(int job, int mode) { return "j" + std::to_string(job) + "m" + std::to_string(mode); }

// Items written a few to a line.
class Items {
public:
    explicit Items(Sink& out) : out_(out) {}
    void add(const std::string& item) {
        out_ << (count_ % 8 == 0 ? "\n    " : " ") << item;
        ++count_;
    }
    void end() {
        out_ << " ;\n";
        count_ = 0;
    }

private:
    Sink& out_;
    int count_ = 0;
};

void write_data(const Instance& d, const std::string& source, Sink& out) {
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

// The program without its main, so that the fuzzing harness runs it in
// process; answers the exit status.
int psplib2dat_main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: psplib2dat IN OUT\n");
        return 1;
    }
    const std::string in = argv[1], outName = argv[2];
    try {
        tools::OutFile::refuse_source(in, outName);
        const Instance d = read_instance(in);
        tools::OutFile file;
        file.open(outName);
        Sink out(file);
        const size_t slash = in.rfind('/');
        write_data(d, slash == std::string::npos ? in : in.substr(slash + 1), out);
        out.flush();
        file.commit();
    } catch (const Failure& f) {
        std::fprintf(stderr, "psplib2dat: %s\n", f.text.c_str());
        return 1;
    } catch (const tools::OutFile::Error& e) {
        std::fprintf(stderr, "psplib2dat: %s\n", e.reason.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "psplib2dat: %s: out of memory\n", in.c_str());
        return 1;
    }
    return 0;
}

#ifndef KELVO_TOOL_NO_MAIN
int main(int argc, char** argv) { return psplib2dat_main(argc, argv); }
#endif
