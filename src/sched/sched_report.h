// The report bridge of the scheduling engines: they fill the current result
// record only through these operations, each of which then publishes the
// record's summary. The shared copy (sched_*) serves both engines; the
// rcpsp engine has its own copy of four (rcpsp_*) with its algorithm code,
// texts and publication clock. Progress is published at most once per
// second of run-clock time per copy.
#pragma once
#include <string>

// The clock the publication clocks read (timer slot 1 of the solve); tests
// replace it.
extern float (*sched_report_clock)();
// The clock of rcpsp_start_clock / rcpsp_elapsed (the run clock); tests
// replace it.
extern double (*rcpsp_run_clock)();

// Bounds of a restart file read by either engine: its longest line, and the
// most of it read (a few lines per activity make far less; an endless
// stream, a pipe that never ends, stops here).
constexpr unsigned long kRestartLineLimit = 1UL << 16;
constexpr long long kRestartFileLimit = 1LL << 24;

// Why a restart file cannot be read, empty when it can: the system's reason
// for a file that is missing or unreadable, or a directory.
std::string sched_load_file_fault(const char* name);
// A load file that cannot be read: "restart file NAME: cannot read
// (REASON)" on standard output and message 69 naming both in the result.
void sched_report_load_fault(const char* name, const std::string& reason, double elapsed);

// Terminate reason text of codes 1 to 5; null for any other.
const char* sched_terminate_reason_text(int reason);

extern "C" {
void sched_report_message(const char* text);
void sched_report_parameters_set(int activities, int modes, int resources, int precedences, int immediatePrecedences,
                                 int generalConstraints, int objectiveKind);
void sched_report_progress(double best, int iterations, double elapsed, const char* message, int errorType, int value,
                           int status);
void sched_report_invalid_initial_order(int kind, int iterations, double best, double elapsed, int value, int status,
                                        const char* first, const char* second);
void sched_report_failure(int kind, int iterations, double best, double elapsed, int value, int status);
void sched_report_final(int reason, int iterations, double penalty, double elapsed, int objective);
// The same for a schedule that is kept but breaks a limit: the message and
// its number go with it, so the run does not read as a normal end.
void sched_report_final_broken(int reason, int iterations, double penalty, double elapsed, int objective,
                               const char* message, int code);

void rcpsp_report_parameters_set(int activities, int modes, int resources, int precedences, int immediatePrecedences,
                                 int generalConstraints, int objectiveKind);
void rcpsp_report_progress(double best, int iterations, double elapsed, const char* message, int errorType, int value,
                           int status);
void rcpsp_report_invalid_initial_order(int kind, int iterations, double best, double elapsed, int value, int status,
                                        const char* first, const char* second);
void rcpsp_report_failure(int kind, int iterations, double best, double elapsed, int value, int status);
// A failure with its own text (a fault that names its item): best value
// -1, status 5, without throttling.
void sched_report_failure_text(const char* text, int errorType, int iterations, double elapsed);

void rcpsp_start_clock();
double rcpsp_elapsed();
}
