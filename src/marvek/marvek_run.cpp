// The method marvek: one engine per run, loaded with the scheduling model,
// solved, and its best schedule handed back in the model's numbering with
// the restart save file, the terminate reason and the final report.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "io/summary.h"
#include "marvek/marvek_impl.h"
#include "marvek/marvek_load.h"
#include "platform/safe_file.h"
#include "sched/sched_access.h"
#include "sched/sched_arrays.h"
#include "sched/sched_report.h"

namespace {

// The number that follows `prefix` in a generated name, checked to lie in
// [lo, hi].
int number_in(const std::string& name, const char* prefix, int lo, int hi) {
    const std::string p(prefix);
    // A bare prefix is refused along with a wrong one, so "a" alone never reaches the conversion.
    if (name.compare(0, p.size(), p) != 0 || name.size() == p.size()) throw std::runtime_error("unknown name " + name);
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(name.substr(p.size()), &used);
    } catch (const std::exception&) {
        // The exceptions of stol are logic errors, which the handler in marvek_run does not catch.
        // Turned into a runtime_error, a bad name ends as failure kind 1 with its text on stderr.
        throw std::runtime_error("unknown name " + name);
    }
    // stol stops at the first character it cannot use, so the length check is what refuses a name
    // such as "a3x".
    if (used != name.size() - p.size() || v < lo || v > hi) throw std::runtime_error("unknown name " + name);
    return static_cast<int>(v);
}

// Maps an engine name to the model's number: with n = 5, "source" is 0, "a1" to "a3" are 1 to 3,
// "sink" is 4, and "a4" throws because it would collide with the sink.
int activity_number(const std::string& name, int n) {
    if (name == "source") return 0;
    if (name == "sink") return n - 1;
    return number_in(name, "a", 1, n - 2);
}

int mode_number(const std::string& name) {
    if (name == "dummy") return -1;
    return number_in(name, "m", 0, INF);
}

// The five per-activity arrays of a report, indexed by activity number.
struct Schedule {
    // All entries start at zero, and an activity without intervals keeps zeros for its times.
    std::vector<int> modes, starts, completions, processes, positions;
    explicit Schedule(int n)
        : modes(static_cast<size_t>(n)), starts(static_cast<size_t>(n)), completions(static_cast<size_t>(n)),
          processes(static_cast<size_t>(n)), positions(static_cast<size_t>(n)) {}
    void store(const Marvek& e) const {
        sched_store_schedule(modes.data(), starts.data(), completions.data(), processes.data(), e.getBestObjective(),
                             positions.data());
    }
};

// Works in two passes, since the engine's index i and the model's number k may differ: the first
// follows the best order to fill positions, the second goes through the engine's indices to fill
// modes and times. Either throws a runtime_error on a name it cannot map.
Schedule best_schedule(Marvek& e) {
    const int n = e.getNumActivities();
    Schedule s(n);
    int p = 0;
    // The bound on p ends the walk after n steps even if the chain of successors does not leave
    // the range 0 to n - 1.
    for (int i = 0; i < n && p < n; i = e.getBestNext(i), ++p) {
        // The two ends of the order are taken by place, not by name: the first activity is number
        // 0 and the n-th is n - 1. A source or sink name anywhere between them throws.
        const int k = (p == 0) ? 0 : (p == n - 1) ? n - 1 : number_in(e.getActivity(i).name, "a", 1, n - 2);
        s.positions[static_cast<size_t>(k)] = p;
    }
    for (int i = 0; i < n; ++i) {
        const int k = activity_number(e.getActivity(i).name, n);
        s.modes[static_cast<size_t>(k)] = mode_number(e.getMode(e.getBestMode(i)).name);
        const Marvek::Interval* first = e.getBestIntervals(i);
        if (!first) continue;
        const Marvek::Interval* last = first;
        while (last->getNext()) last = last->getNext();
        s.starts[static_cast<size_t>(k)] = first->getFrom();
        // The completion is the start of the last interval, not its end. With a first interval
        // from 3 and a last one from 8, the start is 3, the completion 8 and the process time 5; a
        // single interval gives a process time of 0.
        s.completions[static_cast<size_t>(k)] = last->getFrom();
        s.processes[static_cast<size_t>(k)] = last->getFrom() - first->getFrom();
    }
    return s;
}

void progress(const Marvek& e) {
    sched_report_progress(e.getBestObjective(), e.getNumIterations(), e.getElapsedSeconds(), "", 0,
                          e.getBestObjective(), 0);
}

// The callers here tell the cases apart by kind: 1 an exception, 2 no feasible start, 3
// interrupted without a schedule, 4 save file cannot be opened or written to, 7 its commit failed,
// 8 out of time, 10 out of iterations.
void failure(const Marvek& e, int kind) {
    sched_report_failure(kind, e.getNumIterations(), e.getBestObjective(), e.getElapsedSeconds(), e.getBestObjective(),
                         5);
}

// Whether the engine holds a complete best schedule.
bool has_schedule(const Marvek& e) {
    // An objective of INF means that nothing was found. For a MarvekImpl the record in the best
    // role must also be complete, as a finite objective alone does not show that; another engine
    // is judged by the objective only.
    if (e.getBestObjective() == INF) return false;
    const auto* impl = dynamic_cast<const MarvekImpl*>(&e);
    return !impl || impl->solutions[static_cast<size_t>(impl->role.best)].complete;
}

// The normal report: save file, schedule, terminate reason.
void report_normal(Marvek& e) {
    progress(e);
    // Built before the save file is opened, so that a name that cannot be mapped throws while the
    // file is still untouched.
    const Schedule s = best_schedule(e);
    const char* saveName = sched_get_save_file();
    if (saveName && *saveName) {
        // Written whole or not at all: the previous file stays on a failure.
        platform::SafeFile f;
        if (!f.open(saveName)) {
            std::cout << "restart file " << saveName << ": cannot write (" << f.reason() << ")" << std::endl;
            failure(e, 4);
            // Leaving here skips the store below: when the save file fails, the schedule is not
            // handed back either.
            return;
        }
        const int n = e.getNumActivities();
        // One line per activity in the best order, holding the engine's names for the activity and
        // its mode.
        for (int i = 0, p = 0; i < n && p < n; i = e.getBestNext(i), ++p)
            std::fprintf(f.stream(), "%s %s\n", e.getActivity(i).name.c_str(),
                         e.getMode(e.getBestMode(i)).name.c_str());
        if (!f.commit()) {
            std::cout << "restart file " << saveName << ": cannot write (" << f.reason() << ")" << std::endl;
            failure(e, 7);
            return;
        }
    }
    s.store(e);
    progress(e);
    int reason = -1;
    // As unsigned numbers a negative limit becomes very large: -1 turns into 4294967295 and does
    // not count as reached. If both limits are reached, the iterations win with reason 2; with
    // neither, as when the search stops at objective 0, the reason stays -1.
    if (static_cast<unsigned>(e.getIterationLimit()) <= static_cast<unsigned>(e.getNumIterations())) {
        reason = 2;
    } else if (e.getElapsedSeconds() >= e.getTimeLimit()) {
        reason = 3;
    }
    sched_report_final(reason, e.getNumIterations(), e.getBestObjective(), e.getElapsedSeconds(), e.getBestObjective());
    sched_report_schedule();
}

// Restores the previous SIGINT action on every way out.
struct SigintGuard {
    struct sigaction old {};
    SigintGuard() {
        struct sigaction sa {};
        sa.sa_handler = marvek_sigint_handler;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old);
    }
    ~SigintGuard() { sigaction(SIGINT, &old, nullptr); }
    // A copy would put the old action back a second time, at a moment of its own.
    SigintGuard(const SigintGuard&) = delete;
    SigintGuard& operator=(const SigintGuard&) = delete;
};

// Adapts the by-pointer call of the method table. The return code of marvek_run is dropped, so a
// caller on this path learns of a failure through the report calls alone.
void marvek_entry(int* printLevel, double* timeLimit, double* iterationLimit) {
    marvek_run(*printLevel, *timeLimit, *iterationLimit);
}

}  // namespace

// When set, it is called with the loaded engine just before the result header and the solve.
void (*marvek_run_seam)(Marvek&) = nullptr;

// _exit may be called from a signal handler, unlike exit. It ends the process at once, with no
// destructors run and no stdio buffers flushed, so Ctrl-C yields no report.
void marvek_sigint_handler(int) { _exit(1); }

// Serves the stop flag that the search polls, not SIGINT. It hands back the best schedule with
// reason 4 and, unlike the normal report, writes no save file.
void marvek_report_interrupted(Marvek* engine) {
    Marvek& e = *engine;
    if (!has_schedule(e)) {
        failure(e, 3);
        return;
    }
    const Schedule s = best_schedule(e);
    sched_reset_run_control();
    s.store(e);
    sched_pause_run_control();
    progress(e);
    sched_report_final(4, e.getNumIterations(), e.getBestObjective(), e.getElapsedSeconds(), e.getBestObjective());
    sched_report_schedule();
}

// Returns 1 for an unwritable save file found before the search or for a runtime_error, and 0
// otherwise, even when a failure was reported after the solve. A limit of -1 leaves the engine's
// own setting in place.
int marvek_run(int printLevel, double timeLimit, double iterationLimit) {
    std::unique_ptr<Marvek> engine(marvek_create());
    Marvek& e = *engine;
    // Declared after the engine and so destroyed before it: the previous SIGINT action is back by
    // the time the engine is torn down.
    SigintGuard sigint;
    // The flag is global and outlives a run; left set by an earlier stop, it would turn this run's
    // result into an interrupted one.
    marvekStopRequested = 0;
    const std::ios_base::fmtflags flags = std::cout.flags();
    const std::streamsize precision = std::cout.precision();
    try {
        if (timeLimit != -1.0) e.setTimeLimit(timeLimit);
        if (iterationLimit != -1.0) e.setIterationLimit(static_cast<int>(iterationLimit));
        if (schedRandomSeed != -1) e.setRandomSeed(schedRandomSeed);
        if (MarvekImpl::clockOrigin == -1.0) MarvekImpl::clockSeconds();
        marvek_load_problem(&e, 0);
        // The save file is written at the end: whether it can be is
        // known now, before the search.
        if (const char* save = sched_get_save_file(); save && *save) {
            std::string reason;
            if (!platform::target_writable(save, &reason)) {
                std::cout << "restart file " << save << ": cannot write (" << reason << ")" << std::endl;
                failure(e, 4);
                return 1;
            }
        }
        if (marvek_run_seam) marvek_run_seam(e);
        if (printLevel >= 1) print_result_header_to_stdout();
        std::cout.setf(std::ios_base::fixed, std::ios_base::floatfield);
        std::cout.precision(2);
        e.solve(printLevel);
        if (marvekResultReady == 0) {
            // solve reported the end itself
        } else if (marvekStopRequested != 0) {
            // Tested ahead of has_schedule because the interrupted report makes that check itself
            // and gives its own failure kind.
            marvek_report_interrupted(&e);
        } else if (!has_schedule(e)) {
            // Out of time or iterations (failed repairs count) before any
            // mode vector was made feasible, or no feasible mode vector was
            // found for the start given.
            failure(e, e.getElapsedSeconds() >= e.getTimeLimit()          ? 8
                       : e.getNumIterations() >= e.getIterationLimit() ? 10
                                                                       : 2);
        } else {
            report_normal(e);
        }
    } catch (const std::runtime_error& x) {
        // Restored before the report calls, so that the fixed two-digit format set for the solve
        // does not last beyond it.
        std::cout.flags(flags);
        std::cout.precision(precision);
        // The engine's text, on one line.
        std::string text = x.what();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        for (char& c : text)
            if (c == '\n') c = ' ';
        std::cerr << "marvek: " << text << std::endl;
        failure(e, 1);
        return 1;
    }
    std::cout.flags(flags);
    std::cout.precision(precision);
    return 0;
}

void marvek_set_method_entries(MethodEntries& e) { e.marvek_run = marvek_entry; }
