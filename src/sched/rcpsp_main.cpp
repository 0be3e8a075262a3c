// The rcpsp method: the solve entry, the run procedure (conversion,
// construction trials, tabu search, hand-back of the schedule), the restart
// file, the initial-order checks and the interrupt handling.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "io/summary.h"
#include "kelvo/solve_progress.h"
#include "platform/safe_file.h"
#include "runtime/dfo_mode.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"
#include "prep/problem_entries.h"
#include "sched/mode_limits.h"
#include "sched/rcpsp_entry.h"
#include "sched/sched_access.h"
#include "sched/sched_arrays.h"
#include "sched/sched_report.h"

namespace {

using SolutionPtr = std::unique_ptr<RcpspSolution, void (*)(RcpspSolution*)>;

// The signal the handler recorded (0 none).
volatile std::sig_atomic_t g_signal = 0;

// Run state the stop paths read.
RcpspSolution* g_best = nullptr;

// Two sources count as a stop: status 10 from the stop flag file, and a recorded signal. The
// search polls this between steps, so a stop never cuts into a half-changed solution.
bool stop_requested() {
    int status = 0;
    check_stop_flag_file(&status);
    return status == 10 || g_signal != 0;
}

// The handlers of signals 2 and 15 while a solve runs; the previous ones
// come back when it ends.
struct SignalGuard {
    struct sigaction oldInt {}, oldTerm {};
    // The old signal is cleared before the handlers go in, since clearing it afterwards could lose
    // one that had just arrived. SA_RESTART lets interrupted system calls resume;
    // rcpsp_check_restart takes it away for the time of its read.
    SignalGuard() {
        struct sigaction sa {};
        sa.sa_handler = rcpsp_signal_handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        g_signal = 0;
        sigaction(SIGINT, &sa, &oldInt);
        sigaction(SIGTERM, &sa, &oldTerm);
    }
    // Only the handlers are put back. g_signal keeps its value, because rcpsp_solve looks at it
    // after the run to decide whether to end the program.
    ~SignalGuard() {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
};

// The number in a mode name "m%d".
int mode_number(const RcpspData& d, int am) {
    // Skips the leading "m": "m12" gives 12, and the dummy mode's "m-1" gives -1.
    return std::atoi(d.modes[d.activityModes[am].mode].name.c_str() + 1);
}

// The five per-activity arrays of a schedule in model activity order:
// mode number, start, completion, processing time, list position. False
// when an activity has no mode.
struct ScheduleArrays {
    std::vector<int> mode, start, completion, processing, position;
};
// Engine activities count from 1 and the arrays from 0, so activity a goes to index a - 1. On a
// false return the arrays are only partly filled and must not be stored.
bool collect(const RcpspData& d, const RcpspSolution& s, ScheduleArrays& out) {
    const int n = d.numActivities();
    out.mode.assign(static_cast<size_t>(n), 0);
    out.start.assign(static_cast<size_t>(n), 0);
    out.completion.assign(static_cast<size_t>(n), 0);
    out.processing.assign(static_cast<size_t>(n), 0);
    out.position.assign(static_cast<size_t>(n), 0);
    int pos = 0;
    // Follows the activity list through its links; 0 ends it. The positions count from 0.
    for (int a = s.first; a; a = s.next[a]) out.position[static_cast<size_t>(a) - 1] = pos++;
    for (int a = 1; a <= n; ++a) {
        const int am = rcpsp_entry_mode(d, s, a);
        if (am == 0) return false;
        const size_t k = static_cast<size_t>(a) - 1;
        out.mode[k] = mode_number(d, am);
        out.start[k] = s.start[a];
        out.completion[k] = s.completion[a];
        out.processing[k] = s.completion[a] - s.start[a];
    }
    return true;
}

void store(const ScheduleArrays& a, int makespan) {
    sched_store_schedule(a.mode.data(), a.start.data(), a.completion.data(), a.processing.data(), makespan,
                         a.position.data());
}

// The last activity is the sink, so its completion is the makespan. Without the makespan objective
// -1 stands for "none".
int makespan_of(const RcpspData& d, const RcpspSolution& s) {
    return rcpsp_makespan_flag ? s.completion[d.numActivities()] : -1;
}

// What a signal prints before the run ends on it.
void announce_signal(const RcpspData& d, const RcpspSolution* best, bool built) {
    std::printf(g_signal == SIGTERM ? "\n\nTerminated!\n" : "\n\nInterrupted!\n");
    if (built && best) {
        rcpsp_print_solution(d, *best,
                             {"********** incumbent solution **********\n", "solution",
                              "********** penalty **********\n", "penalty", "best", nullptr});
    }
    rcpsp_tabu_print_statistics();
    std::fflush(stdout);
}

// A whole number, then the end of the line, blanks or the written note
// "(name)": "4.5" or "4x" is no number.
bool parse_int(const char* p, int* v) {
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(p, &end, 10);
    // strtol returns a long, which may be wider than int, so the int range is tested as well as
    // ERANGE. Without this a large number would be cut to some other value by the cast.
    if (end == p || errno == ERANGE || x < -2147483647L - 1 || x > 2147483647L) return false;
    // Accepts only a clean end after the digits: "12 (a3)", as rcpsp_write_restart writes it,
    // gives 12.
    if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n' && *end != '(' &&
        *end != '#')
        return false;
    *v = static_cast<int>(x);
    return true;
}

// The rows over mode indicators alone (non-renewable limits), each side
// as a limit "use <= capacity": per limit its row and sign.
struct ModeLimits {
    ModeLimitSet set;
    std::vector<int> row, sign;
};

// The model's name of an engine row "c-f<row>..." (its engine name else).
std::string limit_name(const RcpspData& d, int c) {
    const std::string& engine = d.constraints[c].name;
    if (engine.rfind("c-f", 0) == 0) {
        // The number in the engine name counts from 0 and the model's rows from 1, so "c-f4" asks
        // for the name of row 5.
        const int32_t job = 2, number = std::atoi(engine.c_str() + 3) + 1;
        char field[256] = "";
        int32_t length = 0;
        lngnum_(&job, &number, field, &length);
        // An empty or overlong result is not used; the caller then gets the engine name, so the
        // message still names the row.
        if (length > 0 && length < static_cast<int32_t>(sizeof field)) return std::string(field, length);
    }
    return engine;
}

// Turns the engine's constraints into the form find_unmeetable_mode_limit and broken_limit work
// on: for each activity its options and which of them are admitted, and for each limit the use of
// every option. Activities and options count from 0 there.
ModeLimits mode_limits(const RcpspData& d) {
    ModeLimits out;
    const int n = d.numActivities();
    for (int a = 1; a <= n; ++a) {
        const std::vector<int>& modes = d.activities[a].modes;
        // An activity without modes still gets one option, marked as admitted and with a use from
        // terms for all modes only, so each activity has a choice.
        out.set.options.push_back(std::max<int>(1, static_cast<int>(modes.size())));
        // Modes that ask more of a renewable resource than it ever offers.
        std::vector<char> fit(static_cast<size_t>(out.set.options.back()), 1);
        for (size_t o = 0; o < modes.size(); ++o) fit[o] = rcpsp_mode_can_run(d, d.activityModes[modes[o]].mode);
        out.set.admitted.push_back(std::move(fit));
    }
    for (int c = 1; c <= d.numConstraints(); ++c) {
        const RcpspConstraint& k = d.constraints[c];
        // Terms of no activity (indicators that no activity can take) stay 0.
        bool modesOnly = false;
        // A row counts only if each of its terms on a real activity is a mode term and there is at
        // least one. A single term of another kind makes its value depend on more than the mode
        // vector.
        for (const RcpspTerm& t : k.terms) {
            if (t.activity < 1 || t.activity > n) continue;
            if (t.kind != RCPSP_TERM_MODE) {
                modesOnly = false;
                break;
            }
            modesOnly = true;
        }
        if (!modesOnly) continue;
        // Sign 1 keeps the row as "use <= rhs"; sign -1 negates both sides to express "use >=
        // rhs". Sense -1 gives only the first and sense 1 only the second. Any other sense gives
        // both: a right side of 8 becomes use <= 8 and -use <= -8.
        for (int sign : {1, -1}) {
            if ((sign == 1 && k.sense == 1) || (sign == -1 && k.sense == -1)) continue;
            ModeLimitSet::Limit l;
            l.name = limit_name(d, c);
            l.capacity = static_cast<int64_t>(sign) * k.rhs;
            l.use.resize(static_cast<size_t>(n));
            for (int a = 1; a <= n; ++a) l.use[static_cast<size_t>(a) - 1].assign(out.set.options[a - 1], 0);
            for (const RcpspTerm& t : k.terms) {
                if (t.activity < 1 || t.activity > n) continue;
                std::vector<int64_t>& u = l.use[static_cast<size_t>(t.activity) - 1];
                const std::vector<int>& modes = d.activities[t.activity].modes;
                for (size_t o = 0; o < u.size(); ++o) {
                    const int mode = o < modes.size() ? d.activityModes[modes[o]].mode : 0;
                    // A term with mode 0 applies to every option of its activity. Several terms on
                    // one option add up: coefficients 3 and 2 give 5, or -5 for the negated side.
                    // The cast comes before the product so that it is computed in 64 bits.
                    if (t.mode == 0 || t.mode == mode) u[o] += static_cast<int64_t>(sign) * t.coefficient;
                }
            }
            out.set.limits.push_back(std::move(l));
            out.row.push_back(c);
            out.sign.push_back(sign);
        }
    }
    return out;
}

std::string label_of(const std::string& label, const std::string& name) { return label.empty() ? name : label; }

// Why no mode of activity a fits the renewable capacities.
std::string unfit_activity(const RcpspData& d, int a) {
    std::vector<std::string> modeNames;
    std::vector<std::vector<RenewableExcess>> excess;
    for (int am : d.activities[a].modes) {
        const RcpspMode& m = d.modes[d.activityModes[am].mode];
        modeNames.push_back(label_of(m.label, m.name));
        excess.emplace_back();
        for (const RcpspRequirement& q : m.requirements) {
            const int64_t most = rcpsp_greatest_capacity(d, q.resource);
            int64_t peak = 0;
            // A piece covers the time from `from` up to but not including `to`; one without length
            // takes no time and is left out of the peak.
            for (const RcpspPiece& pc : q.pieces)
                if (pc.to > pc.from) peak = std::max<int64_t>(peak, pc.amount);
            const RcpspResource& r = d.resources[q.resource];
            if (peak > most) excess.back().push_back({label_of(r.label, r.name), peak, most});
        }
    }
    return unfit_job_text(label_of(d.activities[a].label, d.activities[a].name), modeNames, excess);
}

// The message naming every limit the modes of `s` break with its use,
// empty when none.
std::string broken_limit(const RcpspData& d, const ModeLimits& m, const RcpspSolution& s) {
    std::string text;
    for (size_t r = 0; r < m.set.limits.size(); ++r) {
        const ModeLimitSet::Limit& l = m.set.limits[r];
        int64_t use = 0;
        for (int a = 1; a <= d.numActivities(); ++a) {
            const int am = s.mode[a];
            const int o = am ? d.activityModes[am].position - 1 : 0;
            const std::vector<int64_t>& u = l.use[static_cast<size_t>(a) - 1];
            if (o >= 0 && o < static_cast<int>(u.size())) use += u[static_cast<size_t>(o)];
        }
        if (use <= l.capacity) continue;
        // Undoes the negation for display. A row needing at least 5 with a use of 3 is held as -3
        // against -5, is found broken because -3 > -5, and is shown as "use 3 < 5".
        const int sign = m.sign[r];
        text += (text.empty() ? "<<KELVO 67>> the schedule breaks the non-renewable limit " : "; ") + l.name +
                ": use " + std::to_string(sign * use) + (sign > 0 ? " > " : " < ") + std::to_string(sign * l.capacity);
    }
    return text;
}

}  // namespace

// Does nothing but store the number in a sig_atomic_t, since printing or allocating is not allowed
// in a signal handler. All reaction happens at the polls.
void rcpsp_signal_handler(int sig) { g_signal = sig; }

// Hands back the best solution when a run is stopped from outside. It reads g_best, so it may only
// be called while rcpsp_main holds its solutions and after at least one schedule was built.
void rcpsp_finish_after_user_stop(const RcpspData& d, int iterations, int makespan) {
    ScheduleArrays a;
    const double elapsed = rcpsp_elapsed();
    if (!collect(d, *g_best, a)) {
        rcpsp_report_failure(2, iterations, -1.0, elapsed, makespan, 5);
        return;
    }
    if (rcpsp_makespan_flag) makespan = makespan_of(d, *g_best);
    sched_reset_run_control();
    store(a, makespan);
    // Under the makespan objective the makespan is taken off, so that penalty and makespan are
    // reported apart: 120 with a makespan of 100 is shown as 20.
    const double penalty =
        static_cast<double>(g_best->penalty) - (rcpsp_makespan_flag ? static_cast<double>(makespan) : 0.0);
    rcpsp_report_progress(penalty, iterations, elapsed, "", 0, makespan, 0);
    std::string broken = broken_limit(d, mode_limits(d), *g_best);
    if (!broken.empty()) std::printf("%s\n", broken.c_str());
    // A signal ends the program once this is shown: no normal end, and no
    // result or restart file follows.
    if (g_signal) {
        const std::string why = std::string("interrupted by ") + (g_signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                                ": the incumbent is shown; no result or restart file is written";
        broken = broken.empty() ? why : broken + "; " + why;
    }
    // A signal takes precedence in the code passed on: 4 for a signal, 67 for a broken limit
    // alone, 0 for a stop by the flag file with all limits kept.
    sched_report_final_broken(4, iterations, penalty, elapsed, makespan, broken.c_str(),
                              broken.empty() ? 0 : g_signal ? 4 : 67);
    sched_pause_run_control();
    sched_report_schedule();
}

// Members of a group have to stand side by side in the given order. The method notes the position
// of each activity, sorts the positions per group and looks for a gap. Values in `order` are one
// below the engine number, so they index `names` directly.
bool rcpsp_check_initial_order_clusters(int length, const RcpspData& d, const int* order,
                                        const std::vector<std::string>& names) {
    const int n = d.numActivities();
    std::vector<int> pos(static_cast<size_t>(n) + 1, -1);
    for (int k = 0; k < length; ++k)
        if (order[k] + 1 >= 1 && order[k] + 1 <= n) pos[static_cast<size_t>(order[k]) + 1] = k;
    std::vector<int> at;
    for (int g = 1; g <= d.numGroups(); ++g) {
        at.clear();
        for (int x : d.groups[g].members)
            if (x != 1 && x != n && pos[x] >= 0) at.push_back(pos[x]);
        std::sort(at.begin(), at.end());
        for (size_t k = 1; k < at.size(); ++k) {
            // Neighbouring members must differ by one. Positions 3, 4, 6 fail at the last pair,
            // and the activities at positions 4 and 6 are named. Activities missing from the order
            // were never added to `at`.
            if (at[k] - at[k - 1] <= 1) continue;
            const int a = order[at[k - 1]], b = order[at[k]];
            rcpsp_report_invalid_initial_order(1, 0, 0.0, rcpsp_elapsed(), -1, 0, names[a].c_str(),
                                               names[b].c_str());
            return true;
        }
    }
    return false;
}

bool rcpsp_check_initial_order_precedence(int length, const RcpspData& d, const int* order,
                                          const std::vector<std::string>& names) {
    const int n = d.numActivities();
    std::vector<int> pos(static_cast<size_t>(n) + 1, -1);
    for (int k = 0; k < length; ++k)
        if (order[k] + 1 >= 1 && order[k] + 1 <= n) pos[static_cast<size_t>(order[k]) + 1] = k;
    // Stops before the sink, and predecessor 1, the source, is skipped below: neither is part of
    // the given order. Each other predecessor must have a smaller position than x; the first pair
    // that does not is reported.
    for (int x = 1; x < n; ++x)
        for (int p : d.activities[x].predecessors) {
            const int y = d.precedences[p].predecessor;
            if (y == 1 || pos[y] < pos[x]) continue;
            rcpsp_report_invalid_initial_order(2, 0, 0.0, rcpsp_elapsed(), -1, 0, names[y - 1].c_str(),
                                               names[x - 1].c_str());
            return true;
        }
    return false;
}

std::vector<int> rcpsp_initial_modes_to_indices(const RcpspData& d, const int* modes, int count, int dummyMode) {
    const int n = d.numActivities();
    // Sized by engine number with index 0 unused. -2 means that nothing was given for the
    // activity.
    std::vector<int> out(static_cast<size_t>(n) + 1, -2);
    // Entry k belongs to engine activity k + 2, because engine activity 1 is the source. The
    // second condition keeps the sink out even when more entries are passed.
    for (int k = 0; k < count && k + 2 < n; ++k) {
        const int m = modes[k];
        if (m == -2) continue;
        const int a = k + 2;  // "a<k+1>"
        // Modes are matched by name, as the engine numbers its modes on its own: the dummy mode is
        // called "m-1", model mode 7 is "m7".
        const std::string name = m == dummyMode ? std::string("m-1") : "m" + std::to_string(m);
        int position = 0;  // not among the activity's modes: refused when the modes are set
        for (int am : d.activities[a].modes)
            if (d.modes[d.activityModes[am].mode].name == name) position = d.activityModes[am].position;
        out[static_cast<size_t>(a)] = position;
    }
    return out;
}

// Writes the format rcpsp_check_restart reads: the number first, then a note in brackets that the
// reader ignores. The comment line "# mode" is needed, since it is what separates the order from
// the modes.
void rcpsp_write_restart(FILE* f, const RcpspData& d, const RcpspSolution& s) {
    std::fprintf(f, "### data of incumbent or best solution\n# order\n");
    for (int a = s.first; a; a = s.next[a]) std::fprintf(f, "%d (%s)\n", a, d.activities[a].name.c_str());
    std::fprintf(f, "# mode\n");
    for (int a = 1; a <= d.numActivities(); ++a) {
        const int am = s.mode[a];
        const std::vector<int>& list = d.activities[a].modes;
        // An activity without a mode, or with one outside its own list, gets no line, since there
        // is no position to write.
        if (am == 0 || std::find(list.begin(), list.end(), am) == list.end()) continue;
        std::fprintf(f, "%d (%s: %s)\n", d.activityModes[am].position, d.activities[a].name.c_str(),
                     d.modes[d.activityModes[am].mode].name.c_str());
    }
    std::fflush(f);
    std::printf("\n");
}

// Reads the whole file into runs of numbers first and judges them afterwards. Each number keeps
// its line for the message. The engine then reads the stream again from the start.
bool rcpsp_check_restart(FILE* f, const char* name, const RcpspData& d, std::string* where) {
    const int n = d.numActivities();
    // Runs of data lines between comment lines: the order, then the modes.
    std::vector<std::vector<std::pair<int, int>>> runs(1);
    int lineNo = 0;
    bool fault = false;
    // Only the first fault is kept, so later ones that follow from it do not hide the cause.
    auto fail = [&](int at, const std::string& why) {
        if (fault) return;
        fault = true;
        *where = std::string("restart file ") + name + " line " + std::to_string(at) + ": " + why;
    };
    std::string text;
    long long bytes = 0;
    // While the solve's handlers are in place, an interrupt or termination
    // ends a read that waits on a pipe (no restart of the read).
    struct Interruptible {
        struct sigaction old[2] {};
        bool set[2] = {false, false};
        Interruptible() {
            const int sigs[2] = {SIGINT, SIGTERM};
            for (int k = 0; k < 2; ++k) {
                // Touches a signal only if this solve's handler is installed. SA_SIGINFO is tested
                // first because sa_handler may share storage with the other handler form and means
                // nothing when that flag is set.
                if (sigaction(sigs[k], nullptr, &old[k]) != 0 || (old[k].sa_flags & SA_SIGINFO) ||
                    old[k].sa_handler != rcpsp_signal_handler)
                    continue;
                struct sigaction sa = old[k];
                // Without SA_RESTART a waiting read returns early, getc gives EOF, and the test of
                // g_signal after the loop sees the signal. Otherwise the read would go on waiting.
                sa.sa_flags &= ~SA_RESTART;
                set[k] = sigaction(sigs[k], &sa, nullptr) == 0;
            }
        }
        ~Interruptible() {
            const int sigs[2] = {SIGINT, SIGTERM};
            for (int k = 0; k < 2; ++k)
                if (set[k]) sigaction(sigs[k], &old[k], nullptr);
        }
    } interruptible;
    for (;;) {
        // One line, counted by bytes (a NUL byte does not end it).
        text.clear();
        // An int, so that EOF stays distinct from the byte 0xFF.
        int c;
        while ((c = std::getc(f)) != EOF && c != '\n' && text.size() <= kRestartLineLimit)
            text.push_back(static_cast<char>(c));
        // An interrupt or termination ends the read; the caller reports it.
        if (g_signal != 0) {
            where->clear();
            // The interrupted read leaves the stream's error flag set; it is cleared before the
            // rewind.
            std::clearerr(f);
            std::rewind(f);
            return false;
        }
        // Comes after the signal test, because an interrupted read also sets the error flag and
        // would be reported as a read fault.
        if (c == EOF && std::ferror(f)) {
            fail(lineNo + 1, std::string("cannot read (") + std::strerror(errno) + ")");
            break;
        }
        // A last line without a newline has text at EOF and is still handled; the next pass then
        // ends here.
        if (c == EOF && text.empty()) break;
        ++lineNo;
        if (text.size() > kRestartLineLimit) {
            fail(lineNo, "line longer than " + std::to_string(kRestartLineLimit) + " bytes");
            break;
        }
        // Adds one for the newline, which is not part of `text`.
        bytes += static_cast<long long>(text.size()) + 1;
        if (bytes > kRestartFileLimit) {
            fail(lineNo, "file longer than " + std::to_string(kRestartFileLimit) + " bytes");
            break;
        }

        if (text.find('\0') != std::string::npos) {
            fail(lineNo, "NUL byte in the line");
            continue;
        }
        size_t i = text.find_first_not_of(" \t\r\n");
        if (i == std::string::npos) continue;
        if (text[i] == '#') {
            // A comment line opens a new run only if the current one has numbers. Several comment
            // lines in a row, like the two at the head of a written file, therefore leave no empty
            // runs.
            if (!runs.back().empty()) runs.emplace_back();
            continue;
        }
        int v = 0;
        if (!parse_int(text.c_str() + i, &v)) {
            fail(lineNo, "not a whole number");
            continue;
        }
        runs.back().push_back({v, lineNo});
    }
    // A closing comment line, or a file without numbers, leaves an empty run at the end. After
    // this `runs` can itself be empty, which the next check takes into account.
    if (runs.back().empty()) runs.pop_back();
    if (!fault && (runs.size() < 2 || static_cast<int>(runs[0].size()) != n))
        fail(runs.empty() || runs[0].empty() ? lineNo : runs[0].back().second,
             std::to_string(n) + " activities expected in the order");
    if (!fault) {
        std::vector<char> seen(static_cast<size_t>(n) + 1, 0);
        // The n - 2 inner places may only hold numbers from 2 to n - 1, none twice, so each inner
        // activity appears exactly once. With n = 5 the places 1 to 3 must hold 2, 3 and 4 in some
        // order. The range is tested before `seen` is indexed.
        for (int k = 1; k + 1 < n && !fault; ++k) {
            const int x = runs[0][static_cast<size_t>(k)].first;
            if (x < 2 || x >= n || seen[x])
                fail(runs[0][static_cast<size_t>(k)].second, "activity " + std::to_string(x) + " out of place");
            else
                seen[x] = 1;
        }
    }
    if (!fault && static_cast<int>(runs[1].size()) < n)
        fail(runs[1].empty() ? lineNo : runs[1].back().second, std::to_string(n) + " modes expected");
    // Text past the modes is no part of the file.
    if (!fault && static_cast<int>(runs[1].size()) > n)
        fail(runs[1][static_cast<size_t>(n)].second, "text after the " + std::to_string(n) + " modes");
    if (!fault && runs.size() > 2) fail(runs[2].front().second, "text after the " + std::to_string(n) + " modes");
    // Line a of the second run belongs to activity a, and its value is a position from 1 to the
    // number of modes of that activity.
    for (int a = 1; a <= n && !fault; ++a) {
        const int p = runs[1][static_cast<size_t>(a) - 1].first;
        if (p < 1 || p > static_cast<int>(d.activities[a].modes.size()))
            fail(runs[1][static_cast<size_t>(a) - 1].second, "no mode " + std::to_string(p) + " for " +
                                                                 d.activities[a].name);
    }
    std::rewind(f);
    return !fault;
}

// Runs the whole method. Checks that need no search come first: the files, then the limits no mode
// vector can meet. Each run then builds a start solution from up to 30 trials, improves it step by
// step, and rebuilds and reports the best one. Failures are reported where they occur and return
// 1.
int rcpsp_main(int outputLevel, double timeLimit, double iterationLimit) {
    const bool verbose = outputLevel >= 1;
    // Unbuffered, so that the progress dots appear as they are printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    rcpsp_options o;
    rcpsp_set_default_options(o);
    o.timeLimit = timeLimit == -1.0 ? 2147483647.0 : timeLimit;
    // Written as a negated comparison so that NaN and infinity also mean "no limit", and so that
    // no value beyond the int range is converted. Other negative values become 0 and fractions are
    // cut: 2.9 allows 2 steps.
    if (iterationLimit == -1.0 || !(iterationLimit < 2147483647.0))
        o.iterationLimit = 0x7fffffff;
    else
        o.iterationLimit = iterationLimit < 0.0 ? 0 : static_cast<int>(iterationLimit);
    if (schedRandomSeed != -1) o.seed = schedRandomSeed;

    // The load stream closes when the solve ends.
    struct Files {
        FILE* load = nullptr;
        // Closes the stream on each of the many early returns as well as at the normal end.
        ~Files() {
            if (load) std::fclose(load);
        }
    } files;
    // The save file is written whole at the end of a run (a temporary file
    // renamed over it); here only whether it can be written is checked, so
    // that a save file that is also the load file is read intact.
    if (const char* save = sched_get_save_file(); save && *save) {
        std::string reason;
        if (!platform::target_writable(save, &reason)) {
            std::printf("restart file %s: cannot write (%s)\n", save, reason.c_str());
            rcpsp_report_failure(4, 0, 0.0, rcpsp_elapsed(), -1, 0);
            return 1;
        }
        o.saveName = save;
    }
    if (const char* load = sched_get_load_file(); load && *load) {
        std::string fault = sched_load_file_fault(load);
        if (fault.empty()) {
            files.load = std::fopen(load, "r");
            // The message is taken from errno right after fopen, before another call can change
            // it.
            if (!files.load) fault = std::strerror(errno);
        }
        if (!fault.empty()) {
            sched_report_load_fault(load, fault, rcpsp_elapsed());
            return 1;
        }
        o.loadName = load;
        o.loadFile = files.load;
    }

    rcpsp_start_clock();
    RcpspData d;
    rcpsp_convert(o, d, false);
    if (verbose) print_result_header_to_stdout();
    if (o.printData) rcpsp_print_data(d);

    rcpsp_start_clock();
    rcpsp_preprocess(d);
    const int n = d.numActivities();
    // Non-renewable limits that no mode vector meets, alone or together,
    // end the run before the search.
    const ModeLimits limits = mode_limits(d);
    // A negative `activity` or `limit` means no conflict of that kind. The activity index counts
    // from 0, hence the + 1 below. Its mode vector, if there is one, helps the construction trials
    // further down.
    const ModeLimitConflict conflict = find_unmeetable_mode_limit(limits.set);
    if (conflict.activity >= 0) {
        // No mode of an activity fits the renewable capacities.
        const std::string why = unfit_activity(d, conflict.activity + 1);
        std::printf("%s\n", why.c_str());
        const std::string text = "<<KELVO 66>> can't find feasible solution. [" + why + "]";
        sched_report_failure_text(text.c_str(), 66, 0, rcpsp_elapsed());
        return 1;
    }
    if (conflict.limit >= 0) {
        const ModeLimitSet::Limit& l = limits.set.limits[static_cast<size_t>(conflict.limit)];
        const int sign = limits.sign[static_cast<size_t>(conflict.limit)];
        const char* leftOut = left_out(limits.set) ? " (modes no renewable capacity admits left out)" : "";
        // Either one limit can be blamed and is shown with its extreme use, or only the
        // combination fails and no single one is named. As in broken_limit, the sign turns negated
        // limits back for display.
        if (conflict.othersMet)
            std::printf("no mode vector meets the non-renewable limit %s: its %s use %lld%s is %s its limit %lld%s\n",
                        l.name.c_str(), sign > 0 ? "least" : "greatest",
                        static_cast<long long>(sign * conflict.least),
                        conflict.joint ? " over the mode vectors that meet the other limits" : "",
                        sign > 0 ? "above" : "below", static_cast<long long>(sign * l.capacity), leftOut);
        else
            std::printf("no mode vector meets the non-renewable limits together%s\n", leftOut);
        rcpsp_report_failure(9, 0, 0.0, rcpsp_elapsed(), -1, 0);
        return 1;
    }
    SolutionPtr cur(rcpsp_new_solution(d), rcpsp_free_solution);
    SolutionPtr best(rcpsp_new_solution(d), rcpsp_free_solution);
    // Only borrowed for the stop path; `best` stays the owner.
    g_best = best.get();
    SignalGuard signals;
    rcpsp_init_construction(d);
    rcpsp_init_search(d);
    rcpsp_tabu_init(2 * n);
    // Declared after the solutions and the signal guard, so it is destroyed before them: g_best is
    // null before the solution it pointed to is freed. Search and construction are released in the
    // reverse order of their setup.
    struct Cleanup {
        ~Cleanup() {
            rcpsp_free_search();
            rcpsp_free_construction();
            g_best = nullptr;
        }
    } cleanup;

    // The model's activity names for the order checks.
    std::vector<std::string> names;
    {
        char** raw = nullptr;
        sched_get_activity_names(&raw);
        // Fills in empty names where none are given, so `names` has n entries and the order checks
        // can index it.
        for (int k = 0; k < n; ++k) names.push_back(raw && raw[k] ? raw[k] : "");
        sched_free_array_list(&raw, n);
    }
    int status = -1;
    bool brokenRun = false;
    for (int run = 0; run < o.runs; ++run) {
        rcpsp_start_clock();
        // Each run gets its own seed, one higher than the last, so runs differ from each other but
        // can be repeated.
        rcpsp_random_seed(o.seed + run);
        bool built = false;
        int makespan = -1;
        if (verbose) std::printf("<preprocess begin>");
        rcpsp_reset_solution(d, *best);
        // Marks that nothing has been built yet. If the value is still there after the trials, the
        // run fails.
        best->penalty = RCPSP_NO_PENALTY;
        sched_report_message("初期解生成中");

        int* modesRaw = nullptr;
        int modeCount = 0;
        int* orderRaw = nullptr;
        int orderLength = 0;
        sched_get_initial_modes(&modesRaw, &modeCount);
        sched_get_initial_order(&orderRaw, &orderLength);
        // Copied into vectors at once so that the raw arrays can be freed here and the early
        // returns below need no clean-up.
        std::vector<int> initialModes(modesRaw, modesRaw + modeCount), order(orderRaw, orderRaw + orderLength);
        sched_free_array(reinterpret_cast<void**>(&modesRaw));
        sched_free_array(reinterpret_cast<void**>(&orderRaw));
        // Both checks report the fault themselves, so nothing more is printed before the return.
        if (!order.empty() && (rcpsp_check_initial_order_clusters(orderLength, d, order.data(), names) ||
                               rcpsp_check_initial_order_precedence(orderLength, d, order.data(), names)))
            return 1;
        const std::vector<int> modePositions =
            rcpsp_initial_modes_to_indices(d, initialModes.data(), modeCount, rcpsp_model_mode_count);
        bool givenModes = false;
        // True as soon as one activity has a given mode. Such modes are not replaced by the
        // check's vector below, even when they break a limit.
        for (int k = 0; k < modeCount; ++k) givenModes = givenModes || initialModes[static_cast<size_t>(k)] != -2;
        if (o.loadFile) {
            std::string where;
            if (!rcpsp_check_restart(o.loadFile, o.loadName.c_str(), d, &where)) {
                // An empty text with a false result means that a signal ended the read, not that
                // the file is bad.
                if (where.empty()) {
                    announce_signal(d, best.get(), false);
                    rcpsp_report_failure(3, 0, -1.0, rcpsp_elapsed(), -1, 0);
                    return 1;
                }
                std::printf("%s\n", where.c_str());
                rcpsp_report_failure(6, 0, 0.0, rcpsp_elapsed(), -1, 0);
                return 1;
            }
        }

        // Captures by reference, so it sees `built` and `makespan` as they are at the stop. Once a
        // schedule exists it is handed back, otherwise a failure is reported. It returns 1 so that
        // callers can leave with its value.
        auto userStop = [&](int iterations) {
            if (g_signal) announce_signal(d, best.get(), built);
            if (built)
                rcpsp_finish_after_user_stop(d, iterations, makespan);
            else
                rcpsp_report_failure(3, iterations, -1.0, rcpsp_elapsed(), -1, 0);
            return 1;
        };
        for (int trial = 1; trial <= 30; ++trial) {
            if (stop_requested()) return userStop(0);
            // The same object serves for all trials, so what an earlier one left behind is cleared
            // first.
            rcpsp_reset_solution(d, *cur);
            rcpsp_initial_order(o, d, *cur, order.empty() ? nullptr : order.data(), orderLength);
            rcpsp_initial_modes(o, d, *cur, modeCount > 0 ? modePositions.data() : nullptr);
            // Drawn modes that break a non-renewable limit give way to the
            // vector the check found within them.
            if (!o.loadFile && !givenModes && !conflict.modes.empty() && !broken_limit(d, limits, *cur).empty())
                for (int a = 1; a <= n; ++a) {
                    const std::vector<int>& list = d.activities[a].modes;
                    const size_t k = static_cast<size_t>(conflict.modes[static_cast<size_t>(a) - 1]);
                    if (k < list.size()) cur->mode[a] = list[k];
                }
            // A trial whose construction fails is dropped without a message; one success among the
            // trials is enough.
            if (rcpsp_construct(d, *cur)) {
                built = true;
                rcpsp_evaluate(d, *cur);
                rcpsp_keep_better(d, *best, *cur, false);
            }
            // With a restart file one trial is made, as the start is taken from the file and is
            // not drawn anew.
            if (o.loadFile) break;
            if (verbose) std::printf(".");
        }
        if (verbose) std::printf("<preprocess end>\n");
        if (best->penalty == RCPSP_NO_PENALTY) {
            rcpsp_report_failure(1, 0, -1.0, rcpsp_elapsed(), makespan, 0);
            return 1;
        }

        // The current solution starts from the best, rebuilt so that its
        // profiles and violations are its own.
        rcpsp_reset_solution(d, *cur);
        rcpsp_copy_solution(d, *cur, *best);
        rcpsp_construct(d, *cur);
        rcpsp_evaluate(d, *cur);
        cur->time = rcpsp_elapsed();
        rcpsp_tabu_reset(o.initialTenure);
        if (verbose)
            std::printf("<iteration begin>\n(soft) penalty= %lld, time= %.2f(s),iteration= %d\n",
                        static_cast<long long>(best->penalty), best->time, best->iteration);
        int iteration = 0;
        // Polls for a stop, reports, and tests the limits before each step. A start that already
        // meets the target, or an iteration limit of 0, therefore ends with one report and no
        // step.
        for (;;) {
            if (stop_requested()) return userStop(iteration);
            makespan = makespan_of(d, *best);
            rcpsp_report_progress(static_cast<double>(best->penalty), cur->iteration, cur->time, "RCPSP による探索中",
                                  0, makespan, 0);
            // The limits are tested only between steps, so the time limit can be passed by the
            // length of one step.
            if (best->penalty <= d.target || iteration >= o.iterationLimit || rcpsp_elapsed() >= o.timeLimit) break;
            rcpsp_tabu_step(o, d, *best, *cur);
            ++iteration;
            cur->iteration = iteration;
            cur->time = rcpsp_elapsed();
            rcpsp_keep_better(d, *best, *cur, cur->penalty < best->penalty && cur->penalty <= o.printThreshold);
        }
        if (verbose) std::printf("<iteration end>\n");
        // The schedule of the best solution, rebuilt.
        rcpsp_reset_solution(d, *cur);
        rcpsp_copy_solution(d, *cur, *best);
        rcpsp_construct(d, *cur);
        rcpsp_evaluate(d, *cur);
        // Written from the rebuilt solution, before the result is stored and reported, so a write
        // failure ends the run without a normal final report.
        if (!o.saveName.empty()) {
            // Later runs add their block to what the earlier ones wrote.
            platform::SafeFile save;
            bool saved = save.open(o.saveName, run > 0);
            if (saved) {
                rcpsp_write_restart(save.stream(), d, *cur);
                // The write counts as done only when the commit succeeds; an opened but
                // uncommitted file is treated as a failure below.
                saved = save.commit();
            }
            if (!saved) {
                std::printf("restart file %s: cannot write (%s)\n", o.saveName.c_str(), save.reason().c_str());
                rcpsp_report_failure(7, iteration, -1.0, rcpsp_elapsed(), makespan_of(d, *cur), 0);
                return 1;
            }
        }

        ScheduleArrays a;
        const double elapsed = rcpsp_elapsed();
        if (!collect(d, *cur, a)) {
            rcpsp_report_failure(2, iteration, -1.0, elapsed, makespan, 0);
            return 1;
        }
        makespan = makespan_of(d, *cur);
        store(a, makespan);
        rcpsp_report_progress(static_cast<double>(best->penalty), iteration, elapsed, "", 0, makespan, 0);
        // The later tests override the earlier ones: a penalty of 0 reached in the last allowed
        // iteration gives 2, and passing the time limit gives 3 in either case.
        if (best->penalty == 0) status = 1;
        if (iteration >= o.iterationLimit) status = 2;
        if (elapsed >= o.timeLimit) status = 3;
        // The schedule is kept, but one that breaks a non-renewable limit
        // is no normal end.
        const std::string broken = broken_limit(d, limits, *cur);
        if (!broken.empty()) {
            std::printf("%s\n", broken.c_str());
            // Remembered over all runs: the remaining runs still take place, but the method then
            // returns 1.
            brokenRun = true;
        }
        sched_report_final_broken(status, iteration, static_cast<double>(best->penalty), elapsed, makespan,
                                  broken.c_str(), broken.empty() ? 0 : 67);
        sched_report_schedule();
    }
    return brokenRun ? 1 : 0;
}

// Any of the pointers may be null; the defaults are output level 1 and -1 for no limit. The method
// refuses to run on a subproblem in DFO mode.
void rcpsp_solve(int* outputLevel, double* timeLimit, double* iterationLimit) {
    if (dfo_mode_enabled()) {
        if (message2(1045, "rcpsp")) MsgStream << "Illegal method rcpsp applied to subproblem";
        fatal_exit();
    }
    const int level = outputLevel ? *outputLevel : 1;
    const int result = rcpsp_main(level, timeLimit ? *timeLimit : -1.0, iterationLimit ? *iterationLimit : -1.0);
    // Set before the result is printed, and the result body is printed after a failure too. Ending
    // on a signal comes last, so that the output is complete by then.
    if (result != 0) set_error_status();
    if (level >= 1) print_result_body_to_stdout();
    // An interrupt or termination ends the program once reported.
    if (g_signal) fatal_exit();
}

// Puts the method in the table through which it is called; the other entries are left alone.
void sched_set_method_entries(MethodEntries& e) { e.rcpsp_solve = rcpsp_solve; }
