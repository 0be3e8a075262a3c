/*
 * Wraps the system's clocks, sleep and the fatal way out of the program. message_box_exit prints
 * its text and hands over to end_process, which lets an installed hook leave by throwing before it
 * falls back to a normal exit. The hook pointer is the one thing remembered between calls.
 */
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

// Present only when the program is linked with a leak checker.
extern "C" void __lsan_ignore_object(const void* p) __attribute__((weak));

namespace platform {

void leak_check_ignore(const void* p) {
    // The weak symbol's address is null when no leak checker is linked in, so it is tested before
    // the call.
    if (p && __lsan_ignore_object) __lsan_ignore_object(p);
}

WallTime wall_time_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return WallTime{static_cast<int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000)};
}

double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double coarse_monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

void sleep_ms(int ms) {
    if (ms <= 0) return;
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts nanosleep short and leaves the unslept time here; the loop sleeps on for that
    // remainder.
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

namespace {
ExitUnwindHook g_exit_unwind = nullptr;
}  // namespace

void set_exit_unwind_hook(ExitUnwindHook hook) { g_exit_unwind = hook; }
bool exit_unwinds() { return g_exit_unwind != nullptr; }

void end_process(int status) {
    if (g_exit_unwind) g_exit_unwind(status);
    std::exit(status);  // also when a hook returns
}

void message_box_exit(const char* title, const char* text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
    end_process(1);
}

}  // namespace platform
