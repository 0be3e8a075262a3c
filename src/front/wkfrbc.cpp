#include "front/wkfrbc.h"

#include <cstdio>
#include <cstring>

#include "front/geterr.h"
#include "front/method_choice.h"
#include "front/method_entries.h"
#include "front/numeric_utils.h"
#include "front/output_phase.h"
#include "front/run_solve.h"
#include "io/result_file.h"
#include "io/summary.h"
#include "kelvo/bb_settings.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "kelvo/progress_text.h"
#include "kelvo/solve_progress.h"
#include "kelvo/solve_state.h"
#include "prep/adjprm.h"
#include "prep/prep_driver.h"

namespace {

constexpr int kTimerRun = 1;
enum { kMode = 15, kMaxitn = 9, kMeth = 23, kMaxtim = 67, kCross = 74 };
constexpr int kMethodHigher = 4;
// The automatic choice for a QP (and an NLP).
constexpr int kMethodTrustIpm = 14;
// The interior point's message for its iteration limit.
constexpr int kIpmIterationLimit = 10;
// Its message for a run that stalled before it.
constexpr int kIpmStalled = 134;
// Its message for a run whose objective ran away.
constexpr int kIpmDiverged = 29;
// A parameter left to the library's default.
constexpr int kAutomaticMarker = -10;

// Per-run dispatcher state.
struct Dispatch {
    int geterrStatus = 0;
    int kelvoNumber = 0;
    char message[kGeterrMessageLength] = {};
    float elapsed = 0.0f;
};
Dispatch g_run;
MemBlock* g_prep = nullptr;

int I(int k) { return intary[k - 1]; }

double mbytes(int ints, int dous) { return static_cast<double>(memBlockBytes(ints, dous)) / 1e6; }

void stop_run_timer() {
    const int slot = kTimerRun;
    timer_elapsed(&slot, &g_run.elapsed);
}

void run_geterr(int phase, int code) {
    geterr(&phase, &code, g_run.message, &g_run.geterrStatus, &g_run.kelvoNumber, kGeterrMessageLength);
}

// The three limits of the search and scheduling methods.
void direct_limits(int* mode, double* maxtim, double* maxitn) {
    int phase = 2, itemLength = kChrCellLen;
    adjprm(&phase, intary, dblary, &chrary[0][0], &itemLength);
    *maxitn = static_cast<double>(I(kMaxitn));
    *maxtim = static_cast<double>(I(kMaxtim));
    *mode = I(kMode);
}

}  // namespace

MemBlock* prep_block() { return g_prep; }

void transfer_final_status(bool printIt) {
    const int print = printIt ? 1 : 0;
    int status = g_run.geterrStatus;
    int ilen = g_prep ? g_prep->maxint : 0;
    int dlen = g_prep ? g_prep->maxdou : 0;
    report_final_result(&print, &status, &g_run.kelvoNumber, &g_run.elapsed, &ilen, g_prep ? g_prep->iw : nullptr,
                        &dlen, g_prep ? g_prep->dw : nullptr);
}

int marvek_method(int* mode, double* maxtim, double* maxitn) {
    method_entries().marvek_run(mode, maxtim, maxitn);
    if (*mode >= 1) print_result_body_to_stdout();
    return 1;
}

void prepbc(int* err) {
    MethodEntries& me = method_entries();
    *err = 0;
    me.prep_begin();
    load_run_parameters();
    const int level = get_output_level();
    int maxint = 0, maxdou = 0;
    me.prep_initial_sizes(&maxint, &maxdou);
    g_prep = createMemBlock(level, "kelvoPrepMB", maxint, maxdou);
    if (!g_prep) {
        if (level >= 2) {
            std::printf("prepbc: virtual memory exhausted.\n");
            std::printf("\t(creation of kelvoPrepMB failed. maxint = %d maxdou = %d)\n", maxint, maxdou);
        }
        *err = 2;
        return;
    }
    for (;;) {
        me.prep(g_prep, err);
        int status = 0, needInt = 0, needDou = 0;
        me.prep_memory_status(&status, &needInt, &needDou);
        if (status == 0) break;
        int newInt = g_prep->maxint, newDou = g_prep->maxdou;
        if (status == 10) newInt = needInt;
        if (status == 20) newDou = needDou;
        // A shortage that does not grow the block would repeat forever.
        const bool grows = (status == 10 && newInt > g_prep->maxint) || (status == 20 && newDou > g_prep->maxdou);
        if (!grows || resizeMemBlock(g_prep, newInt, newDou) != 0) {
            if (level >= 2) {
                std::printf("prepbc: virtual memory exhausted.\n");
                std::printf("\t(resize of kelvoPrepMB failed. maxint = %d maxdou = %d)\n", newInt, newDou);
            }
            *err = 2;
            return;
        }
    }
    if (*err != 0) return;
    if (level >= 2) {
        std::printf("KELVO: Preprocess Completed.\n");
        dumpMemBlock(g_prep);
        int hwI = 0, hwD = 0, svI = 0, svD = 0;
        me.prep_highwater(&hwI, &hwD);
        me.prep_saved_sizes(&svI, &svD);
        std::printf("** FOR PREPARATION PROCESS**\n");
        std::printf("WORK AREA SIZE    REQUIRED    ( ESTIMATED )\n");
        std::printf("prep::maxint     %9d    ( %9d )\n", hwI, g_prep->maxint);
        std::printf("prep::maxdou     %9d    ( %9d )\n", hwD, g_prep->maxdou);
        std::printf("prep::total       %6.2fMB    (  %6.2fMB )\n", mbytes(hwI, hwD),
                    mbytes(g_prep->maxint, g_prep->maxdou));
        std::printf("** SAVED DATA SIZE**\n");
        std::printf("WORK AREA SIZE    REQUIRED    ( ESTIMATED )\n");
        std::printf("prep::maxint     %9d    ( %9d )\n", svI, svI);
        std::printf("prep::maxdou     %9d    ( %9d )\n", svD, svD);
        std::printf("prep::total       %6.2fMB    (  %6.2fMB )\n", mbytes(svI, svD), mbytes(svI, svD));
        if (svI > 0 && svD > 0 && resizeMemBlock(g_prep, svI, svD) != 0) {
            std::printf("prepbc: virtual memory exhausted.\n");
            std::printf("\t(resize of kelvoPrepMB failed. maxint = %d maxdou = %d)\n", svI, svD);
            *err = 2;
            return;
        }
    }
    me.bind_prep_work(g_prep);
}

void mnclbc(int* err) {
    MethodEntries& me = method_entries();
    *err = 0;
    const int level = get_output_level();
    int maxint = 0, maxdou = 0;
    const int layout = me.layout_calc_block(&maxint, &maxdou);
    if (layout != 0) {
        *err = layout;
        return;
    }
    MemBlock* calc = createMemBlock(level, "kelvoMncalMB", maxint, maxdou);
    if (!calc) {
        if (level >= 2) {
            std::printf("mnclbc: virtual memory exhausted.\n");
            std::printf("\t(creation of kelvoMncalMB failed. maxint = %d maxdou = %d)\n", maxint, maxdou);
        }
        *err = 2;
        return;
    }
    if (level >= 2) {
        std::printf("mnclbc: allocate work for calculation.\n");
        dumpMemBlock(calc);
        std::printf("WORK AREA SIZE    REQUIRED    ( ESTIMATED )\n");
        std::printf("mncal::maxint    %9d    ( %9d )\n", maxint, maxint);
        std::printf("mncal::maxdou    %9d    ( %9d )\n", maxdou, maxdou);
        std::printf("mncal::total      %6.2fMB    (  %6.2fMB )\n", mbytes(maxint, maxdou), mbytes(maxint, maxdou));
    }
    me.bind_calc_work(calc);
    me.mncal(g_prep, calc, err);
    if (me.bind_calc_work) me.bind_calc_work(nullptr);
    freeMemBlock(calc);
}

void outnrsbc(int* code, int* kelvoNumber, float* /*elapsed*/, int* err) {
    MethodEntries& me = method_entries();
    const int level = get_output_level();
    if (*code == 5) {
        // The figures go into the record now; the body is printed once, by
        // the run's final transfer.
        transfer_final_status(false);
        return;
    }
    int maxint = 0, maxdou = 0;
    const int layout = me.layout_output_block(&maxint, &maxdou);
    if (layout != 0) {
        *err = layout;
        return;
    }
    MemBlock* out = createMemBlock(level, "kelvoOutnrsMB", maxint, maxdou);
    if (!out) {
        std::fflush(stdout);
        std::fprintf(stderr, "\nKELVO: virtual memory exhausted.\n");
        std::fprintf(stderr, "\t(creation of kelvoOutnrsMB failed. maxint = %d maxdou = %d)\n", maxint, maxdou);
        *err = 2;
        return;
    }
    if (level >= 2) {
        std::printf("KELVO: allocate work for output.\n");
        dumpMemBlock(out);
        std::printf("WORK AREA SIZE    REQUIRED    ( ESTIMATED )\n");
        std::printf("outnrs::maxint   %9d    ( %9d )\n", maxint, maxint);
        std::printf("outnrs::maxdou   %9d    ( %9d )\n", maxdou, maxdou);
        std::printf("outnrs::total     %6.2fMB    (  %6.2fMB )\n", mbytes(maxint, maxdou), mbytes(maxint, maxdou));
    }
    me.outnrs(code, kelvoNumber, g_prep, out, err);
    freeMemBlock(out);
}

void release_linear_solver(int* err) {
    MethodEntries& me = method_entries();
    const int level = get_output_level();
    *err = 0;
    const int type = me.linear_solver_type();
    if (type == 0) {
        // Nothing was set up for the obsolete type: nothing to release.
        if (level >= 2) std::printf("solverType = %d is obsolete.\n", type);
    } else if (type >= 1 && type <= 5) {
        int dsp = 0;
        me.dspsl_release(&dsp);
        if (dsp != 0) *err = 2;
    } else {
        if (level >= 2) {
            std::fflush(stdout);
            std::fprintf(stderr, "wkfrbc: Impossible. (invalid solver type (%d) )\n", type);
        }
        *err = 10;
    }
    // The preparation block goes whatever the solver answered.
    if (me.bind_prep_work) me.bind_prep_work(nullptr);
    freeMemBlock(g_prep);
    g_prep = nullptr;
}

int wkfrbc(int* status, int* phase, int* code) {
    MethodEntries& me = method_entries();
    *status = 0;
    g_run = Dispatch();
    clear_output_residuals();
    std::memset(g_run.message, ' ', sizeof g_run.message);
    reset_progress();
    const int slot = kTimerRun;
    timer_start(&slot);

    const int method = I(kMeth);
    if (method == 9 || method == 11 || method == 12) {
        int mode = 0;
        double maxtim = 0.0, maxitn = 0.0;
        direct_limits(&mode, &maxtim, &maxitn);
        if (method == 9) {
            set_output_level(mode);
            me.wcsp_method_entry(&mode, &maxtim, &maxitn);
            stop_run_timer();
            me.wcsp_store_result(current_result);
            if (get_output_level() >= 1) print_result_body_to_stdout();
        } else if (method == 11) {
            me.rcpsp_solve(&mode, &maxtim, &maxitn);
            stop_run_timer();
        } else {
            marvek_method(&mode, &maxtim, &maxitn);
            stop_run_timer();
        }
        return 0;
    }

    int done = 0, outCode = 0, finalStatus = 0;
    const int len = kGeterrMessageLength;
    // The automatic choice for an LP or a QP is the interior point without
    // crossover: an answer of it that fails the checks of the output phase,
    // or a run that ends on the iteration limit, stalls or diverges, is
    // solved again with crossover, which ends at a vertex (the simplex
    // starts afresh after a run that stopped short).
    const int crossSetting = I(kCross);
    // An iteration limit the user set is the user's end, not a stall.
    const bool ownIterationLimit = I(kMaxitn) != kAutomaticMarker;
    for (bool again = true; again;) {
        again = false;
        *phase = 0;
        prepbc(code);
        if (get_output_level() == 1) std::printf("<preprocess end>\n");
        run_geterr(*phase, *code);
        if (g_run.geterrStatus == 0) {
            *phase = 1;
            mnclbc(code);
            run_geterr(*phase, *code);
        }
        stop_run_timer();
        // An elastic run that ends on an error ends the analysis.
        if (elastic_state().mode && g_run.geterrStatus != 0) elastic_state().failed = 1;
        done = 0;
        elastic_run_done(&done);

        outCode = g_run.geterrStatus;
        finalStatus = 0;
        // A failed phase hands its figures over inside the output phase: the
        // record and its printed body take the phase's message, not an older text.
        if (outCode == 5) set_progress_text(&len, g_run.message);
        outnrsbc(&outCode, &g_run.kelvoNumber, &g_run.elapsed, &finalStatus);
        // A normal end whose objective the record could only keep as "no value"
        // (above 1e49) is no optimum to report.
        if (g_run.geterrStatus == 0 && !elastic_state().mode && g_prep) {
            int dlen = g_prep->maxdou;
            if (objective_has_no_value(final_objective(&dlen, g_prep->dw))) outCode |= 32;
        }
        const bool checkFailed = g_run.geterrStatus == 0 && (outCode & (1 | 2 | 4 | 8 | 64)) != 0;
        // An interior point that stalls short of its stopping test (a
        // penalty cost times a column's last digits keeps the gap open)
        // ends on its stall watch or its iteration limit: crossover from
        // there ends at the vertex.
        const bool stalled = g_run.kelvoNumber == kIpmStalled || g_run.kelvoNumber == kIpmDiverged ||
                             (g_run.kelvoNumber == kIpmIterationLimit && !ownIterationLimit);
        const bool interiorDefault =
            method == kMethodHigher || (method == kMethodTrustIpm && prep_linear_or_quadratic());
        if ((checkFailed || stalled) && !elastic_state().mode && !range_subsolve_flag() &&
            method_is_automatic() && interiorDefault && I(kCross) == 0) {
            if (get_output_level() >= 1)
                std::printf(!stalled                                     ? "<answer check failed: crossover follows>\n"
                            : g_run.kelvoNumber == kIpmStalled ? "<stalled: crossover follows>\n"
                            : g_run.kelvoNumber == kIpmDiverged ? "<diverged: crossover follows>\n"
                                                               : "<iteration limit: crossover follows>\n");
            release_linear_solver(&finalStatus);
            clear_output_residuals();
            // The first run's message is not the second's.
            std::memset(g_run.message, ' ', sizeof g_run.message);
            intary[kCross - 1] = 1;
            again = true;
        }
    }
    intary[kCross - 1] = crossSetting;
    if (g_run.geterrStatus == 0 && outCode != 0) {
        *code = outCode;
        *phase = 2;
        run_geterr(2, 100 + outCode);
    }
    if (elastic_state().mode) {
        get_elastic_trigger(phase, code);
        run_geterr(*phase, *code);
    }
    set_progress_text(&len, g_run.message);

    int iis = 0;
    get_iis_detect(&iis);
    const int k = g_run.kelvoNumber;
    // A range sub-solve's trial problem may well be infeasible: that ends
    // its range, it starts no infeasibility analysis.
    if (iis && !elastic_state().mode && !range_subsolve_flag() && (k == 2 || k == 11 || k == 16 || k == -99)) {
        // A run by another method than the simplex keeps its own record
        // through the analysis: its figures go into it now.
        if (current_result && I(kMeth) != kSimplexMethod) {
            stop_run_timer();
            transfer_final_status(false);
        }
        start_elastic_mode(phase, code);
    } else if (done == 1) {
        stop_run_timer();
        // An analysis that finds no IIS where it could (linear rows,
        // continuous columns) found the rows consistent: the method's
        // "infeasible" (the same trace as a true one when the data's units
        // are far apart) is not shown. A run without scaling solves again
        // with it, nothing of this one reported; another ends numbered.
        const bool unconfirmed = elastic_state().mode && infeasibility_unconfirmed(current_result);
        const bool retry = unconfirmed && scaling_retry_possible();
        if (unconfirmed && !retry) {
            g_run.kelvoNumber = kUnconfirmedNumber;
            std::memset(g_run.message, ' ', sizeof g_run.message);
            std::memcpy(g_run.message, kUnconfirmedMessage, std::strlen(kUnconfirmedMessage));
            set_progress_text(&len, g_run.message);
        }
        if (retry) {
            if (get_output_level() >= 1) std::printf("<infeasibility not confirmed: scaling follows>\n");
            request_scaling_retry();
        }
        if (first_run_record_held()) {
            // The analysis' own figures are not reported: only what it
            // found goes into the first run's record.
            transfer_final_status(false);
            if (unconfirmed)
                restore_first_run_record(retry ? nullptr : kUnconfirmedMessage, kUnconfirmedNumber, !retry);
            else
                restore_first_run_record();
            if (!retry && get_output_level() >= 1) print_result_body_to_stdout();
        } else {
            transfer_final_status(!retry);
        }
    }
    if (get_output_level() >= 2) me.print_profiles();

    release_linear_solver(&finalStatus);
    if (finalStatus != 0) {
        if (get_output_level() >= 2) std::printf(" ERROR IN WKFRBC\n");
        *status = 10;
    }
    return 0;
}
