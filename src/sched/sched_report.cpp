/*
 * Turns the engines' reports into entries of the current result record and publishes its summary
 * after each one stored. The sched_ and rcpsp_ entry points share the helpers below, differing in
 * codes, texts and publication clock. Progress is throttled, while messages, failures and final
 * results go out at once. A final report may first check the kept schedule, and then drops it.
 * Without a current record nothing is stored.
 */
#include "sched/sched_report.h"

#include "kelvo/kelvo_result.h"
#include "kelvo/solve_progress.h"
#include "runtime/names.h"
#include "runtime/run_info.h"
#include "sched/sched_answer_check.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

float slot_one() {
    const int slot = 1;
    float t = 0.0f;
    timer_elapsed(&slot, &t);
    return t;
}

double run_clock_seconds() {
    float t = 0.0f;
    elapsed_seconds(&t);
    return t;
}

// The publication clocks of the two copies and the rcpsp run start.
float g_sharedPublished = 0.0f;
// Kept apart from the shared clock, so progress published by one copy does not hold back the
// other's.
float g_rcpspPublished = 0.0f;
double g_rcpspStart = 0.0;

void publish(kelvoResult* r) { r->outputSummary(); }

// The clock is stamped even without a record, so the first progress report is published no sooner
// than one second after this call. Stamped at 3.0, a report at 3.5 is dropped and one at 4.0 goes
// out.
void parameters_set(float& clock, int algorithm, const char* notice, int activities, int modes, int resources,
                    int precedences, int immediatePrecedences, int generalConstraints, int objectiveKind) {
    clock = sched_report_clock();
    kelvoResult* r = current_result;
    if (!r) return;
    r->setScheduleCounts(activities, modes, resources, precedences, immediatePrecedences, generalConstraints,
                         algorithm, objectiveKind);
    r->setMessage(notice);
    publish(r);
}

// A dropped report is not queued: the next one that passes carries its own figures. The clock
// moves only on publication, so frequent calls cannot push the next publication further away.
void progress(float& clock, double best, int iterations, double elapsed, const char* message, int errorType,
              int value, int status) {
    const float now = sched_report_clock();
    // Less than a second since the last publication, or a clock that
    // cannot be compared: nothing happens.
    if (!(now - clock >= 1.0f)) return;
    kelvoResult* r = current_result;
    if (!r) return;
    r->setScheduleResult(best, iterations, elapsed, message, errorType, value, status);
    publish(r);
    // Uses the time read on entry, so the time spent publishing counts towards the next second.
    clock = now;
}

// Bypasses the throttle and leaves both publication clocks alone, so a failure arriving just after
// a progress report is still stored.
void store_failure(double best, int iterations, double elapsed, const char* message, int errorType, int value,
                   int status) {
    kelvoResult* r = current_result;
    if (!r) return;
    r->setScheduleResult(best, iterations, elapsed, message, errorType, value, status);
    publish(r);
}

const char* const kPredecessorFirst =
    "<<KELVO 71>> initial order is invalid. %s's order have to be previous to %s by way of precedence.\n";

// The message with the two names in place of the %s marks, cut at a
// character boundary to fit the 1024-byte buffer.
void format_two(char* buf, const char* format, const char* first, const char* second) {
    // The size is fixed here, not passed in, so every caller must supply a buffer of at least 1024
    // bytes.
    BoundedText out(buf, 1024);
    // A null name is inserted as empty text.
    const char* names[2] = {first ? first : "", second ? second : ""};
    int used = 0;
    for (const char* p = format; *p; ++p) {
        // Only the first two marks are replaced; a third would be copied as it stands. Names are
        // appended without being scanned, so a %s inside a name stays literal.
        if (p[0] == '%' && p[1] == 's' && used < 2) {
            out << names[used++];
            ++p;
            continue;
        }
        const char one[2] = {*p, '\0'};
        out << one;
    }
}

// Kinds 1 to 3 depend on the engine: kind 1 is error 65 for rcpsp but 7 for the shared copy, and
// kind 2 is 7 against 66. From kind 4 on both agree. An unknown kind gives -1 and empty text,
// which the callers still store. The texts are literals, so nobody frees them.
const char* failure_text(bool rcpsp, int kind, int* errorType) {
    switch (kind) {
        case 1:
            *errorType = rcpsp ? 65 : 7;
            return rcpsp ? "<<KELVO 65>> failed to genelating initial solution" : "<<KELVO 7>> internal error. [rcpsp]";
        case 2:
            *errorType = rcpsp ? 7 : 66;
            return rcpsp ? "<<KELVO 7>> internal error. [rcpsp]" : "<<KELVO 66>> can't find feasible solution. ";
        case 3:
            *errorType = rcpsp ? 65 : 66;
            return rcpsp ? "<<KELVO 65>> failed to genelating initial solution [user termination]"
                         : "<<KELVO 66>> can't find feasible solution. [user termination]";
        case 4:
            *errorType = 68;
            return "<<KELVO 68>> can't open saveFile for restart\n";
        case 5:
            *errorType = 69;
            return "<<KELVO 69>> can't open loadFile for restart\n";
        // The restart file was opened, but its content or the write failed
        // (the line before names the file, line and fault).
        case 6:
            *errorType = 69;
            return "<<KELVO 69>> invalid loadFile for restart\n";
        case 7:
            *errorType = 68;
            return "<<KELVO 68>> can't write saveFile for restart\n";
        // No schedule: the time or iteration limit came first, or no mode
        // vector can meet the non-renewable limits.
        case 8:
            *errorType = 66;
            return "<<KELVO 66>> can't find feasible solution. [time limit]";
        case 9:
            *errorType = 66;
            return "<<KELVO 66>> can't find feasible solution. [no mode vector meets the non-renewable limits]";
        case 10:
            *errorType = 66;
            return "<<KELVO 66>> can't find feasible solution. [iteration limit]";
        default:
            *errorType = -1;
            return "";
    }
}

}  // namespace

float (*sched_report_clock)() = slot_one;

// Works without opening the file, so a pipe cannot block here. Each errno is read straight after
// the call that set it, before another call can change it.
std::string sched_load_file_fault(const char* name) {
    struct stat st {};
    if (::stat(name, &st) != 0) return std::strerror(errno);
    // Tested before access, because a directory may grant read permission and would then pass as
    // readable.
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (::access(name, R_OK) != 0) return std::strerror(errno);
    return "";
}

void sched_report_load_fault(const char* name, const std::string& reason, double elapsed) {
    std::printf("restart file %s: cannot read (%s)\n", name, reason.c_str());
    // Flushed at once, since standard output sent to a file or pipe is normally held in a buffer.
    std::fflush(stdout);
    const std::string text =
        std::string("<<KELVO 69>> can't open loadFile for restart: ") + name + " (" + reason + ")\n";
    sched_report_failure_text(text.c_str(), 69, 0, elapsed);
}
double (*rcpsp_run_clock)() = run_clock_seconds;

const char* sched_terminate_reason_text(int reason) {
    static const char* const kTexts[] = {"All_constraints_satisfied", "End_by_Iteration_limit",
                                         "End_by_CPU_time_limit", "End_by_user_termination",
                                         "End_by_numerical_error"};
    // Codes start at 1 and the table at 0: reason 3 reads kTexts[2], End_by_CPU_time_limit, while
    // 0 and 6 give null.
    return reason >= 1 && reason <= 5 ? kTexts[reason - 1] : nullptr;
}

extern "C" {

// Replaces only the message and does not touch the progress clocks, so a message never delays the
// next progress report.
void sched_report_message(const char* text) {
    kelvoResult* r = current_result;
    if (!r) return;
    r->setMessage(text);
    publish(r);
}

void sched_report_parameters_set(int activities, int modes, int resources, int precedences, int immediatePrecedences,
                                 int generalConstraints, int objectiveKind) {
    parameters_set(g_sharedPublished, 12, "RCPSP パラメータの設定終了", activities, modes, resources, precedences,
                   immediatePrecedences, generalConstraints, objectiveKind);
}

void rcpsp_report_parameters_set(int activities, int modes, int resources, int precedences, int immediatePrecedences,
                                 int generalConstraints, int objectiveKind) {
    parameters_set(g_rcpspPublished, 11, "RCPSP パラメータ設定終了", activities, modes, resources, precedences,
                   immediatePrecedences, generalConstraints, objectiveKind);
}

void sched_report_progress(double best, int iterations, double elapsed, const char* message, int errorType, int value,
                           int status) {
    progress(g_sharedPublished, best, iterations, elapsed, message, errorType, value, status);
}

void rcpsp_report_progress(double best, int iterations, double elapsed, const char* message, int errorType, int value,
                           int status) {
    progress(g_rcpspPublished, best, iterations, elapsed, message, errorType, value, status);
}

// The best value and status passed in are ignored: -1 and 5 are stored instead. Only kind 1 has a
// text; any other kind stores an empty message with error type -1.
void sched_report_invalid_initial_order(int kind, int iterations, double, double elapsed, int value, int,
                                        const char* first, const char* second) {
    char buf[1024] = "";
    int errorType = -1;
    if (kind == 1) {
        errorType = 71;
        format_two(buf, kPredecessorFirst, first, second);
    }
    store_failure(-1.0, iterations, elapsed, buf, errorType, value, 5);
}

// The kinds are numbered differently from the shared copy: the predecessor message, error 71, is
// kind 2 here and kind 1 there.
void rcpsp_report_invalid_initial_order(int kind, int iterations, double, double elapsed, int value, int,
                                        const char* first, const char* second) {
    char buf[1024] = "";
    int errorType = -1;
    if (kind == 1) {
        errorType = 70;
        format_two(buf,
                   "<<KELVO 70>> initial order is invalid between %s and %s . activities related imprecedene have "
                   "to continue.\n",
                   first, second);
    } else if (kind == 2) {
        errorType = 71;
        format_two(buf, kPredecessorFirst, first, second);
    }
    store_failure(-1.0, iterations, elapsed, buf, errorType, value, 5);
}

// Stores the caller's best value and status unchanged, unlike the rcpsp version, which replaces
// them with -1 and 5.
void sched_report_failure(int kind, int iterations, double best, double elapsed, int value, int status) {
    int errorType = -1;
    const char* text = failure_text(false, kind, &errorType);
    store_failure(best, iterations, elapsed, text, errorType, value, status);
}

void rcpsp_report_failure(int kind, int iterations, double, double elapsed, int value, int) {
    int errorType = -1;
    const char* text = failure_text(true, kind, &errorType);
    store_failure(-1.0, iterations, elapsed, text, errorType, value, 5);
}

void sched_report_failure_text(const char* text, int errorType, int iterations, double elapsed) {
    store_failure(-1.0, iterations, elapsed, text, errorType, -1, 5);
}

// The empty message makes the call below run the check of the kept schedule.
void sched_report_final(int reason, int iterations, double penalty, double elapsed, int objective) {
    sched_report_final_broken(reason, iterations, penalty, elapsed, objective, "", 0);
}

void sched_report_final_broken(int reason, int iterations, double penalty, double elapsed, int objective,
                               const char* message, int code) {
    kelvoResult* r = current_result;
    if (!r) return;
    // An unknown reason leaves the record's terminate reason as it was.
    if (const char* text = sched_terminate_reason_text(reason)) r->setTerminateReason(text);
    // A schedule about to end normally is checked on the problem the
    // engine was handed.
    std::string failed;
    // A report that already carries a message skips the check, so its own text and code are kept.
    if ((!message || !*message) && !sched_check_kept_answer(&failed)) {
        failed = "<<KELVO 131>> " + failed;
        // Points into failed, which is declared outside this block so that the text lives until
        // setSolveResult has been called.
        message = failed.c_str();
        code = 131;
    }
    // Done whether the check passed, failed or was skipped, so a later solve is not checked
    // against this schedule.
    sched_forget_answer();
    // The objective precedes the penalty here, the reverse of this function's own parameters; a
    // null message is stored as empty text.
    r->setSolveResult(iterations, static_cast<double>(objective), penalty, elapsed, 0.0, 0, message ? message : "",
                      code, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0);
    publish(r);
}

void rcpsp_start_clock() { g_rcpspStart = rcpsp_run_clock(); }
// Before rcpsp_start_clock is called the start is 0, so this returns the plain run clock. Started
// at 12.5 and read at 20.0, it gives 7.5.
double rcpsp_elapsed() { return rcpsp_run_clock() - g_rcpspStart; }

}  // extern "C"
