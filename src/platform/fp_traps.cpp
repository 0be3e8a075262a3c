#include "platform/fp_traps.h"

#include <fenv.h>
#include <signal.h>

#include <cstring>

namespace platform {

namespace {

constexpr int kTrapped = FE_DIVBYZERO | FE_OVERFLOW;

struct TrapState {
    bool armed = false;
    int previous_masks = -1;  // unmasked set before arming; -1 when unknown
    struct sigaction previous_action;
};
TrapState g_state;

// Written by the handler, read by the report after the jump.
sigjmp_buf* volatile g_recovery = nullptr;
volatile sig_atomic_t g_code = 0;
volatile sig_atomic_t g_cause = static_cast<sig_atomic_t>(FpeCause::None);

// Records and jumps; the report runs in the frame that set the recovery
// point, where the program's state is sound again.
void on_sigfpe(int, siginfo_t* info, void*) {
    int code = info ? info->si_code : 0;
    g_code = code;
    g_cause = static_cast<sig_atomic_t>(fpe_cause_from_code(code));
    feclearexcept(FE_ALL_EXCEPT);
    sigjmp_buf* target = g_recovery;
    if (!target) {
        // Nothing to return to: let the default action end the process.
        signal(SIGFPE, SIG_DFL);
        raise(SIGFPE);
        return;
    }
    siglongjmp(*target, -1);
}

}  // namespace

FpeCause fpe_cause_from_code(int si_code) {
    switch (si_code) {
    case FPE_FLTINV:
        return FpeCause::Invalid;
    case FPE_FLTDIV:
    case FPE_INTDIV:
        return FpeCause::DivideByZero;
    case FPE_FLTOVF:
        return FpeCause::Overflow;
    default:
        return FpeCause::Other;
    }
}

int unmask_fp_traps() {
    int before = fegetexcept();
    if (before < 0) return -1;
    // A flag left pending from earlier work must not fire on unmasking.
    feclearexcept(kTrapped);
    if (feenableexcept(kTrapped) < 0) return -1;
    return before;
}

void restore_fp_masks(int previous) {
    if (previous < 0) return;
    fedisableexcept(FE_ALL_EXCEPT & ~previous);
    feenableexcept(previous & FE_ALL_EXCEPT);
}

bool arm_fpe_trap(sigjmp_buf* recovery) {
    if (g_state.armed) {
        g_recovery = recovery;
        return true;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_sigfpe;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    // The recovery point is in place before the handler can run.
    g_recovery = recovery;
    if (sigaction(SIGFPE, &action, &previous) != 0) {
        g_recovery = nullptr;
        return false;
    }
    g_state.previous_action = previous;
    g_state.previous_masks = unmask_fp_traps();
    g_state.armed = true;
    return true;
}

void disarm_fpe_trap() {
    if (!g_state.armed) return;
    // Masks first: nothing may trap while the old action goes back.
    if (g_state.previous_masks >= 0) {
        restore_fp_masks(g_state.previous_masks);
    } else {
        fedisableexcept(kTrapped);
    }
    sigaction(SIGFPE, &g_state.previous_action, nullptr);
    g_recovery = nullptr;
    g_state.armed = false;
    g_state.previous_masks = -1;
}

bool fpe_trap_armed() { return g_state.armed; }

FpeCause last_fpe_cause() { return static_cast<FpeCause>(static_cast<int>(g_cause)); }
int last_fpe_code() { return g_code; }

void clear_fpe_cause() {
    g_code = 0;
    g_cause = static_cast<sig_atomic_t>(FpeCause::None);
}

}  // namespace platform
