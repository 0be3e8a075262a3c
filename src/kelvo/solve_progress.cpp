/*
 * Keeps the state of a running solve and reports on it: timer slots, objective scaling, the
 * stop-request poll and the branch-and-bound progress. bb_progress ties these together: it reads
 * timer slot 1, unscales the objective values, compares memory and gap with the limits from the
 * hooks, then updates the current record and prints. A stop found there or in check_stop_flag_file
 * goes out as run-control word 2, which get_bb_end_reason sets back to 0. Slot 1 and the objective
 * scaling therefore have to be set before bb_progress is called.
 */
#include "kelvo/solve_progress.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kelvo/kelvo_result.h"
#include "kelvo/result_bridges.h"
#include "kelvo/solve_hooks.h"
#include "platform/memory_info.h"
#include "platform/platform.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;
// An incumbent above this means that none has been found. It lies below the 1e50 that
// lastIncumbent starts with, so that start value counts as none as well.
constexpr double kNoIncumbent = 1e49;

// Slots count from 1, hence the extra element; entry 0 is never used.
float g_timer_start[kTimerSlots + 1] = {};

double g_obj_scale = 1.0;
double g_obj_offset = 0.0;

// The stop-request poll: seconds of the poll clock, negative = never.
double g_last_poll = -1.0;

// Negative stamps mean that no report has been made yet, which makes the first one due at once.
// lastIncumbent and lastBound hold unscaled values, as displayed.
struct BbProgress {
    int lineCounter = 0;
    float stamp1 = -1.0f;
    float stamp60 = -1.0f;
    bool memoryRecorded = false;
    int64_t lastMemory = 0;
    double lastIncumbent = 1e50;
    int incumbentChanged = -1;
    double lastBound = 0.0;
    int started = 0;
    int endReason = -1;
    int sampling[3] = {0, 0, 0};
};
BbProgress g_bb;

[[noreturn]] void bad_slot(const char* op, int slot) {
    msgout_rewind();
    MsgOut << op << ": Impossible. slot = " << slot << "\n";
    msgout_finish();
    fatal_exit();
}

// Guards the index into g_timer_start: a null pointer counts as slot 0 and, like any slot outside
// 1 to kTimerSlots, ends the run.
int checked_slot(const char* op, const int* slot) {
    const int s = slot ? *slot : 0;
    if (s < 1 || s > kTimerSlots) bad_slot(op, s);
    return s;
}

float run_clock() {
    float t = 0.0f;
    elapsed_seconds(&t);
    return t;
}

double poll_clock() {
    const SolveHooks& h = solve_hooks();
    return h.stop_poll_clock ? h.stop_poll_clock() : platform::monotonic_seconds();
}

int bb_print_switch() {
    const SolveHooks& h = solve_hooks();
    return h.bb_print_switch ? h.bb_print_switch() : 0;
}
int bb_memory_limit_mb() {
    const SolveHooks& h = solve_hooks();
    return h.bb_memory_limit_mb ? h.bb_memory_limit_mb() : -1;
}
double bb_gap_tolerance() {
    const SolveHooks& h = solve_hooks();
    return h.bb_gap_tolerance ? h.bb_gap_tolerance() : -1.0;
}

void output_summary(kelvoResult* r) {
    const SolveHooks& h = solve_hooks();
    if (h.output_summary) h.output_summary(r);
}

// The format attribute lets the compiler check arguments against the format. A piece of text
// longer than 511 characters is cut, not overrun.
void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void out(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    put_message(stdout, buf);
}

// A regular file that opens for reading; a directory would open too.
bool stop_file_present(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Timers

int timer_start(const int* slot) {
    g_timer_start[checked_slot("timer_start", slot)] = run_clock();
    return 0;
}

int timer_elapsed(const int* slot, float* seconds) {
    const int s = checked_slot("timer_elapsed", slot);
    const float t = run_clock() - g_timer_start[s];
    if (seconds) *seconds = t;
    return 0;
}

float timer_now() { return run_clock(); }

// ---------------------------------------------------------------------------
// Objective scaling

void set_objective_scaling(const double* scale, const double* offset) {
    if (scale) g_obj_scale = *scale;
    if (offset) g_obj_offset = *offset;
}

void get_objective_scaling(double* scale, double* offset) {
    if (scale) *scale = g_obj_scale;
    if (offset) *offset = g_obj_offset;
}

// Undoes the solver's scaling: with scale 4 and offset 3, a value of 20 is shown as 8. The scale
// must not be 0.
double unscale_for_display(double v) { return v / g_obj_scale + g_obj_offset; }

void record_ipm_progress(const int* iter, const double* objective, const double* residual,
                         const double* elapsed, const double* tolerance, const int* flag, const int* code,
                         const int* gradEvals, const int* hessEvals, const int* funcEvals,
                         const int* factorizations, const double* gradTime, const double* hessTime,
                         const double* funcTime, const double* factorTime, const int* eqSize,
                         const int* eqNelem, const int* pivotsA, const int* pivotsB, const int* partialProblems) {
    set_iteration_result(iter, objective, residual, elapsed, tolerance, flag, code, gradEvals, hessEvals, funcEvals,
                         factorizations, gradTime, hessTime, funcTime, factorTime, eqSize, eqNelem, pivotsA,
                         pivotsB, partialProblems);
}

// ---------------------------------------------------------------------------
// Stop request

int check_stop_flag_file(int* status) {
    // A stop already requested is reported again on each call, without waiting for the throttle or
    // looking at the file.
    if (solve_run_control_word() == 2) {
        *status = 10;
        return 0;
    }
    *status = 0;
    // The throttle runs on a clock of its own: the solve's timer slot starts
    // afresh with every solve, while the last poll time lives for the run.
    const double now = poll_clock();
    // Between polls the status stays 0 even if the file has appeared. After a poll at 10.0 s, a
    // call at 10.3 s returns here and one at 10.5 s polls again.
    if (g_last_poll >= 0.0 && now - g_last_poll < 0.5) return 0;
    g_last_poll = now;

    if (!front_end_mode()) return 0;
    const char* path = std::getenv("PLX_KELVO_STOP_FLAG_FILE");
    // The next line reads through path, so this call is relied on not to return.
    if (!path) platform::message_box_exit("実行環境エラー", "PLX_KELVO_STOP_FLAG_FILE is not defined\n");
    if (!*path) platform::message_box_exit("実行環境エラー", "strlen(PLX_KELVO_STOP_FLAG_FILE) is zero\n");
    if (stop_file_present(path)) {
        set_solve_run_control_word(2);
        *status = 10;
        // The request now lives in the run-control word. A file left in place would be found again
        // and stop a later solve after the word has been reset.
        std::remove(path);
    }
    return 0;
}

void reset_stop_request_poll() { g_last_poll = -1.0; }

// ---------------------------------------------------------------------------
// Memory report

int64_t platform_memory_report(int64_t* availVirtual, int64_t* workingSet, int64_t* availPhysical) {
    platform::ProcessMemory pm;
    platform::process_memory(&pm);
    platform::SystemMemory sm;
    // Needs the process figures first, because the virtual size goes into the system query.
    platform::system_memory(&sm, pm.virtual_size);
    if (availVirtual) *availVirtual = sm.available_virtual;
    if (workingSet) *workingSet = pm.working_set;
    if (availPhysical) *availPhysical = sm.available_physical;
    // what the process holds of its own: not VmSize, which is address space
    return pm.anon_resident + pm.swapped;
}

int64_t memory_report(int64_t* availVirtual, int64_t* workingSet, int64_t* availPhysical) {
    const SolveHooks& h = solve_hooks();
    if (h.memory_report) return h.memory_report(availVirtual, workingSet, availPhysical);
    return platform_memory_report(availVirtual, workingSet, availPhysical);
}

// ---------------------------------------------------------------------------
// Branch-and-bound progress

void reset_progress() {
    const SolveHooks& h = solve_hooks();
    if (h.reset_bb_settings) h.reset_bb_settings();
    const BbProgress fresh;
    // The sampling settings are the caller's input, not progress, so they are carried over the
    // reset.
    const int keep[3] = {g_bb.sampling[0], g_bb.sampling[1], g_bb.sampling[2]};
    g_bb = fresh;
    for (int k = 0; k < 3; ++k) g_bb.sampling[k] = keep[k];
}

// A lighter reset than reset_progress: report stamps, the memory mark, the last bound and the end
// reason carry over to the next problem.
void reset_bb_progress_for_problem() {
    g_bb.lineCounter = 0;
    g_bb.lastIncumbent = 1e50;
    g_bb.started = 0;
}

bool bb_progress_started() { return g_bb.started != 0; }

// Reading the reason also withdraws any pending stop by setting the run-control word to 0, so call
// it only once the search has ended.
int get_bb_end_reason(int* reason) {
    if (reason) *reason = g_bb.endReason;
    set_solve_run_control_word(0);
    return 0;
}

namespace {
double g_searchRadius = 1e9;
}  // namespace

void set_bb_search_radius(double radius) { g_searchRadius = radius; }
double bb_search_radius() { return g_searchRadius; }

// A null argument leaves its setting unchanged.
int set_bb_node_sampling(const int* a, const int* b, const int* c) {
    if (a) g_bb.sampling[0] = *a;
    if (b) g_bb.sampling[1] = *b;
    if (c) g_bb.sampling[2] = *c;
    return 0;
}

int get_bb_node_sampling(int* a, int* b, int* c) {
    if (a) *a = g_bb.sampling[0];
    if (b) *b = g_bb.sampling[1];
    if (c) *c = g_bb.sampling[2];
    return 0;
}

// Takes incumbent and bound in the solver's scaling. It first decides what has changed, then
// whether to stop, and only then reports, so the last report already shows the state that caused
// the stop.
void bb_progress(int force, int npiv, double incumbent, double bound, int nprob, int llen) {
    g_bb.started = 1;
    // There is nothing to show yet: no incumbent, no numbered line, no open entries and no forced
    // report. started is set before this, so simplex progress is held back even so.
    if (force == 0 && incumbent > kNoIncumbent && g_bb.lineCounter == 0 && llen == 0) return;

    const int printOn = bb_print_switch();
    // First report since reset_progress: the end reason of an earlier search is dropped before the
    // tests below can set a new one.
    if (g_bb.stamp1 < 0.0f) {
        if (printOn) put_message(stdout, "\n");
        g_bb.endReason = -1;
    }

    const int slot1 = 1;
    float t = 0.0f;
    timer_elapsed(&slot1, &t);
    // Two rhythms share one clock reading: the record is refreshed after 1 second, the printed
    // line after 60.
    const bool due1 = g_bb.stamp1 < 0.0f || t - g_bb.stamp1 >= 1.0f;
    if (due1) g_bb.stamp1 = t;
    const bool due60 = g_bb.stamp60 < 0.0f || t - g_bb.stamp60 >= 60.0f;
    if (due60) g_bb.stamp60 = t;

    int64_t availVirtual = 0, workingSet = 0, availPhysical = 0;
    const int64_t used = memory_report(&availVirtual, &workingSet, &availPhysical);
    const int64_t delta = used - g_bb.lastMemory;
    // Compared with the last recorded figure, not the last call, so slow growth adds up: two steps
    // of 60 MiB give 120 and trigger a report on the second.
    const bool memChanged = !g_bb.memoryRecorded || delta > 100 * kMiB || delta < -100 * kMiB;
    if (memChanged) {
        g_bb.lastMemory = used;
        g_bb.memoryRecorded = true;
    }

    const bool haveIncumbent = incumbent < kNoIncumbent;
    // The value that stands for no incumbent stays unscaled, so that it still equals the 1e50 in
    // lastIncumbent and is not taken for a change.
    if (haveIncumbent) incumbent = unscale_for_display(incumbent);
    const bool incChanged = incumbent != g_bb.lastIncumbent;
    if (incChanged) {
        g_bb.incumbentChanged = 1;
        g_bb.lastIncumbent = incumbent;
    }

    if (llen > 0) {
        bound = unscale_for_display(bound);
        g_bb.lastBound = bound;
    } else {
        // With llen 0 the bound passed in is ignored and the last known one, already unscaled, is
        // shown.
        bound = g_bb.lastBound;
    }

    const bool minimise = current_result == nullptr || current_result->minimize != 0;
    // Negative means unknown. Otherwise the sign follows the direction: minimising with incumbent
    // 105 and bound 100 gives 5, and so does maximising with 100 and 105. Without a record the
    // problem counts as a minimisation.
    double gap = -1.0;
    if (haveIncumbent && llen > 0) gap = minimise ? incumbent - bound : bound - incumbent;

    bool stop = false;
    const int limit = bb_memory_limit_mb();
    // The sign of the limit selects the test. A limit of 2000 stops when the process holds more
    // than 2000 MiB; a limit of -500 stops when less than 500 MiB of physical memory is available.
    if ((limit >= 0 && used > static_cast<int64_t>(limit) * kMiB) ||
        (limit < 0 && availPhysical < -static_cast<int64_t>(limit) * kMiB)) {
        g_bb.endReason = 1;
        set_solve_run_control_word(2);
        stop = true;
    }
    // A tolerance of 0 stops at a gap of exactly 0.
    const double tol = bb_gap_tolerance();
    // A negative tolerance switches this test off, and an unknown gap never passes it. When the
    // memory limit was hit in the same call, reason 2 replaces reason 1.
    if (tol >= 0.0 && gap >= 0.0 && (gap < tol || gap == 0.0)) {
        g_bb.endReason = 2;
        set_solve_run_control_word(2);
        stop = true;
    }

    // A forced call refreshes the record but does not by itself print a line. The record gets
    // lineCounter as it stood before the line below raises it.
    if (due1 || memChanged || incChanged || stop || force != 0) {
        if (current_result) {
            current_result->setMessage("分枝限定法による整数解の探索中");
            current_result->setBranchAndBoundProgress(npiv, incumbent, bound, nprob, llen, g_bb.lineCounter,
                                                      gap, used, workingSet, availVirtual, availPhysical);
            output_summary(current_result);
        }
    }

    if ((due60 || memChanged || incChanged || stop) && printOn) {
        // Only lines with a new incumbent are numbered, and the counter moves only while printing
        // is on.
        if (incChanged)
            out("#%-3d", ++g_bb.lineCounter);
        else
            out("    ");
        if (minimise) {
            if (llen > 0)
                out("up:%12.8g lo:%12.8g ", incumbent, bound);
            else
                out("up:%12.8g                 ", incumbent);
        } else {
            // When maximising, the incumbent is the lower value. Without one the sign is turned,
            // so that 1e50 shows as -1e50, a lower limit that says nothing.
            const double inc = haveIncumbent ? incumbent : -incumbent;
            if (llen > 0)
                out("up:%12.8g lo:%12.8g ", bound, inc);
            else
                out("                lo:%12.8g ", inc);
        }
        if (gap >= 0.0)
            out("gap:%12.8g", gap);
        else
            out("                ");
        out(" time:%5.1fs", static_cast<double>(t));
        out("mem(Mb)=%lld", static_cast<long long>(used / kMiB));
        out("/%lld:avail(Mb)=%lld/%lld", static_cast<long long>(workingSet / kMiB),
            static_cast<long long>(availVirtual / kMiB), static_cast<long long>(availPhysical / kMiB));
        out("\n");
        out("                                                     llen:%d #prob:%d #piv:%d\n", llen, nprob,
            npiv);
    }
}
