// One solve of the current module: the floating-point trap around it, the
// expansion, the choice of the objective, the front-end and its outcome.
#include "model/solve_driver.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "expr/expr_name_node.h"
#include "io/mps_writer.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/solve_state.h"
#include "model/data_front.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/variable.h"
#include "platform/fp_traps.h"
#include "runtime/block.h"
#include "runtime/dfo_mode.h"
#include "runtime/math_error.h"
#include "runtime/msg.h"
#include "runtime/reset_hooks.h"
#include "runtime/run_info.h"

namespace {

int g_trap_switch = 1;
// The recovery point of the solve that runs; set in the driver's own frame.
sigjmp_buf g_recovery;

SolveDriverSeams g_seams;

// A run that ends on a failure gives the trap back first, so that nothing
// on the way out can jump to a recovery point.
[[maybe_unused]] const int g_reset_bound = (register_fatal_reset_hook(restore_fpe_handler), 0);

// The objective rows of the module: (equation, row) pairs in order.
struct ObjectiveRows {
    Block<int> equations;
    Block<int> rows;
    int count = 0;
    int chosen = -1;  // index of the pair that stays the objective
};

bool silent_mode() { return g_kelvoPrm.outputMode && std::strcmp(g_kelvoPrm.outputMode, "silent") == 0; }

// Steps before the traps: the trap switch and the duplicate-data check.
void take_switches() {
    g_trap_switch = g_kelvoPrm.fpErrorCheckEnable;
    if (duplicate_data_found()) {
        message1(231);
        if (!g_kelvoPrm.multDataPolicy) fatal_exit();
    }
}

// The trap after the recovery point exists.
void arm_trap() {
    platform::clear_fpe_cause();
    if (!platform::arm_fpe_trap(&g_recovery)) {
        std::fputs("Couldn't set SIGFPE\n", stderr);
        fatal_exit();
    }
}

// Parameters, expansion, fixes, the objective choice and the start values.
System* prepare(int objectiveIndex, ObjectiveRows& p) {
    apply_parameter_data_object();
    current_system()->deferInfeasibleRows = true;
    expand_current_system(1);
    System* m = current_system();
    m->deferInfeasibleRows = false;
    m->applyPendingFixes();
    m->refreshValues();

    p.count = objective_rows(m, p.equations, p.rows);
    if (p.count > 0) {
        p.chosen = p.count - 1;
        if (objectiveIndex >= 0) {
            p.chosen = -1;
            for (int i = 0; i < p.count; ++i)
                if (p.equations[i] == objectiveIndex && p.rows[i] == 0) p.chosen = i;
        }
        for (int i = 0; i < p.count; ++i)
            if (i != p.chosen) m->freeEquationRow(p.equations[i], p.rows[i]);
    }

    if (g_seams.order_variables)
        g_seams.order_variables(m);
    else
        m->orderVariables();
    if (!(g_seams.has_activities && g_seams.has_activities())) m->resetDiscreteVariableTable();
    if (g_seams.load_start_values)
        g_seams.load_start_values(m);
    else
        m->loadStartValues();
    return m;
}

void restore_rows(System* m, const ObjectiveRows& p) {
    for (int i = 0; i < p.count; ++i)
        if (i != p.chosen) m->restoreEquationRow(p.equations[i], p.rows[i]);
}

void expand(System* m, const char* label, int incremental) {
    if (g_seams.expand)
        g_seams.expand(m, label, incremental);
    else
        m->expand(label, incremental);
}

bool is_warning_code(int c) { return c == 21 || c == 31 || c == 37 || c == 43 || c == 45; }

// The front-end's outcome as a message, then the record into the module.
void take_outcome(System* m, kelvoResult* r) {
    if (!r) {
        m->resetToStartValues();
        // A failure before the solve is a failure of the run.
        set_error_status();
        if (message1(192)) MsgStream << "kelvoResult=0\n";
        return;
    }
    if (r->hasMessage()) {
        const char* text = r->errorMessage.c_str();
        int no = is_warning_code(r->errorCode) ? 213 : r->errorFlag == 5 ? 194 : 193;
        if (no != 213) set_error_status();
        if (message2(no, text)) MsgStream << "Solver Warning\n";
    } else if (r->errorFlag == 5) {
        set_error_status();
    }
    const bool solution = r->hasVectors();
    m->setResult(r);
    if (solution) {
        if (g_seams.load_previous_duals)
            g_seams.load_previous_duals(m);
        else
            m->loadPreviousDuals();
        m->storeStartValues();
    } else {
        m->resetToStartValues();
    }
}

}  // namespace

int solve_trap_switch() { return g_trap_switch; }

SolveDriverSeams& solve_driver_seams() { return g_seams; }

void reset_solve_driver_seams() {
    g_seams = SolveDriverSeams();
    g_trap_switch = 1;
}

void restore_fpe_handler() { platform::disarm_fpe_trap(); }

void fpe_signal_handler(int signal, int code) {
    if (!platform::fpe_trap_armed()) return;
    struct sigaction current;
    if (sigaction(SIGFPE, nullptr, &current) != 0 || !(current.sa_flags & SA_SIGINFO) || !current.sa_sigaction)
        return;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = signal;
    info.si_code = code;
    current.sa_sigaction(signal, &info, nullptr);  // jumps to the recovery point
}

void expand_current_system(int output) {
    System* m = current_system();
    m->refreshValues();
    const int saved = progress_flag();
    set_progress_flag(output == 0 ? 0 : silent_mode() ? 0 : 1);
    if (!m->expanded) {
        saveGlobals(m);
        expand(m, "system", 0);
    } else if (m->needsExpansion()) {
        saveGlobals(m);
        m->releaseSolveData();
        expand(m, "ReEntry", 1);
    }
    set_progress_flag(saved);
}

void fix_variable(Variable variable) {
    expand_current_system(1);
    current_system()->refreshValues();
    variable.fix(1, current_system());
}

void solve_driver(int objectiveIndex) {
    take_switches();
    if (g_trap_switch) {
        // The recovery point lives in this frame, which stays until the trap
        // is given back below.
        if (sigsetjmp(g_recovery, 1) != 0) fpe_handler();
        arm_trap();
    }

    ObjectiveRows p;
    System* m = prepare(objectiveIndex, p);

    if (dfo_mode_enabled()) {
        if (g_seams.dfo_setup_objective) g_seams.dfo_setup_objective();
        restore_rows(m, p);
        restore_fpe_handler();
        return;
    }

    // Every program links the library's front end, which registers its entry.
    const LibrarySolveEntry solve = g_seams.front_end ? g_seams.front_end : library_solve_entry();
    kelvoResult* r = solve ? solve(&g_kelvoPrm, m) : nullptr;
    take_outcome(m, r);
    restore_rows(m, p);
    OutputModuleCSVData();
    restore_fpe_handler();
}

int solve_driver_write_mps(int objectiveIndex, const char* problemName) {
    take_switches();
    if (g_trap_switch) {
        if (sigsetjmp(g_recovery, 1) != 0) fpe_handler();
        arm_trap();
    }

    ObjectiveRows p;
    System* m = prepare(objectiveIndex, p);
    const int written = writeMps(m, problemName);
    restore_rows(m, p);
    restore_fpe_handler();
    return written;
}
