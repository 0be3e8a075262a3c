// Small layer over what the program expects of its original platform:
// clocks, sleep, the environment-error message box.
#pragma once
#include <cstdint>

namespace platform {

// Wall-clock time split as seconds since the epoch and milliseconds.
struct WallTime {
    int64_t sec;
    int millis;
};
WallTime wall_time_now();

// Seconds on a monotonic clock (arbitrary origin); for intervals and limits.
double monotonic_seconds();
// The same clock read cheaply, to a few milliseconds; for throttles that
// run on every step of a long loop.
double coarse_monotonic_seconds();

// CPU time used by the process, in seconds.
double cpu_seconds();

// Suspends the calling thread for the given number of milliseconds.
void sleep_ms(int ms);

// The end of the run with `status`; the program's fatal exits end here.
// A test harness that runs many inputs in one process may set a hook that
// leaves by unwinding (it throws and does not return) instead of ending the
// process; the program itself never sets one, so it ends as std::exit does.
using ExitUnwindHook = void (*)(int status);
void set_exit_unwind_hook(ExitUnwindHook hook);
bool exit_unwinds();
[[noreturn]] void end_process(int status);

// The environment-error message box: title and text go to standard error,
// then the run ends with status 1.
[[noreturn]] void message_box_exit(const char* title, const char* text);

// For an object that the process lets go of on purpose because it is
// ending (after a fatal exit, its owner cannot free it any more): the leak
// checker of a sanitizer build does not report it. No effect otherwise.
void leak_check_ignore(const void* p);

}  // namespace platform
