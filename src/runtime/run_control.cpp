#include "runtime/run_control.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/progress.h"

namespace {

std::atomic<int> g_word{0};

// Seconds of the poll clock at the last look; not positive = never.
double g_last_poll = -1.0;
double (*g_clock)() = platform::coarse_monotonic_seconds;

[[noreturn]] void stop_run(const char* stopText) {
    if (message1(212)) MsgStream << (stopText ? stopText : "");
    fatal_exit();
}

bool stop_file_present() {
    const char* path = std::getenv("PLX_KELVO_STOP_FLAG_FILE");
    if (!path) platform::message_box_exit("実行環境エラー", "PLX_KELVO_STOP_FLAG_FILE is not defined\n");
    if (!*path) platform::message_box_exit("実行環境エラー", "strlen(PLX_KELVO_STOP_FLAG_FILE) is zero\n");
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The look itself, kept out of the caller's loop.
[[gnu::noinline]] void look(const char* stopText, const char* pausedTitle, const char* resumedTitle) {
    if (run_control_word() == 2) stop_run(stopText);
    if (front_end_mode() && stop_file_present()) stop_run(stopText);
    if (run_control_word() != 1) return;
    send_status_title(pausedTitle);
    while (run_control_word() == 1) platform::sleep_ms(5);
    send_status_title(resumedTitle);
}

}  // namespace

int run_control_word() { return g_word.load(std::memory_order_acquire); }
void set_run_control_word(int word) { g_word.store(word, std::memory_order_release); }

int KelvoSolverImpl::pause() {
    set_run_control_word(1);
    return 0;
}

int KelvoSolverImpl::resume() {
    set_run_control_word(0);
    return 0;
}

void KelvoSolverImpl::stop() { set_run_control_word(2); }

bool KelvoSolverImpl::isPaused() { return run_control_word() != 0; }

void check_user_interrupt(const char* stopText, const char* pausedTitle, const char* resumedTitle) {
    // The poll clock is monotonic and lives for the run: the solve's timer
    // slot restarts with every solve and would hold the next looks back.
    const double now = g_clock();
    if (g_last_poll > 0.0 && now - g_last_poll < 0.5) return;
    g_last_poll = now;
    look(stopText, pausedTitle, resumedTitle);
}

void reset_user_interrupt_poll() { g_last_poll = -1.0; }

void set_user_interrupt_clock(double (*clock)()) { g_clock = clock ? clock : platform::coarse_monotonic_seconds; }
