/*
 * Runs the interior-point solver under a shared time budget, with one entry point whose phase
 * argument selects the action. Phase 0 has to come first, because it clears the counters and sets
 * the budgets that phase 1 draws on. Each solve gets the time still left, and what it spent is
 * added to the totals that phase 2 prints. The solver is reached through a replaceable hook table,
 * while settings and results pass through named pool items.
 */
#include "ipm/ipm_framework.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ipm/ipm_driver.h"
#include "ipm/ipm_start.h"
#include "kelvo/data_pool.h"
#include "kelvo/param_arrays.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

constexpr const char* kSrc = "ipmfwk_";

// Kept over the program run; the best objective is never reset.
IpmFrameworkTotals g_totals;

std::unique_ptr<IpmFrameworkHooks> g_override;

// The real table is built once, on first use; an override takes precedence while it is set.
const IpmFrameworkHooks& hooks() {
    static const IpmFrameworkHooks real = ipm_real_framework_hooks();
    return g_override ? *g_override : real;
}

int32_t* ws_int(const char* name) { return DataPool::instance()->get(name, kSrc, __LINE__)->intValue(); }
double* ws_double(const char* name) { return DataPool::instance()->get(name, kSrc, __LINE__)->doubleValue(); }
double* ws_array(const char* name) { return DataPool::instance()->get(name, kSrc, __LINE__)->doubleArray(); }

void say(const char* text) { put_message(stdout, text); }

}  // namespace

IpmFrameworkHooks ipm_real_framework_hooks() {
    IpmFrameworkHooks h;
    h.solve = mnc001;
    h.scaled = ipm_last_run_scaled;
    h.unscale = [](double* x, double* c, double* f) { unsclg(x, c, f); };
    return h;
}

void ipm_set_framework_hooks(const IpmFrameworkHooks* h) {
    // The table is copied, so the caller's object need not outlive this call.
    if (h) g_override = std::make_unique<IpmFrameworkHooks>(*h);
    else g_override.reset();
}

IpmFrameworkTotals ipm_framework_totals() { return g_totals; }

void ipmfwk_(const int32_t* phase, const int32_t* mode, double* xfac, double* cfac, double* ffac, int32_t* status) {
    char text[256];
    IpmFrameworkTotals& t = g_totals;
    if (*phase == 0) {
        *ws_int("itnmax") = 50;
        t.calls = t.successes = 0;
        t.timeUsed = 0.0;
        const GlobalOptSettings& g = global_opt_settings;
        const int32_t ibbmxt = *ws_int("ibbmxt");
        // With ibbmxt = 600, glsrmax = 0.5 and gls1rmax = 0.1 the total is 300 and each call may
        // use 30; a negative ibbmxt selects glstmax as the total.
        t.totalBudget = ibbmxt >= 0 ? ibbmxt * g.glsrmax : g.glstmax;
        t.callBudget = t.totalBudget * g.gls1rmax;
        std::snprintf(text, sizeof text, "IPM_maxtime/total = %g, IPM_maxtime/call = %g\n", t.totalBudget,
                      t.callBudget);
        say(text);
        return;
    }
    if (*phase == 1) {
        ++t.calls;
        int32_t* method = ws_int("method");
        *method = *mode == 2 ? 16 : *mode == 1 ? 11 : 1;
        // With 290 of 300 used and 30 per call, 10 remain for this run. An overdrawn total is
        // raised to 0, so the solver is not handed a negative limit.
        double budget = std::min(t.callBudget, t.totalBudget - t.timeUsed);
        if (budget < 0.0) budget = 0.0;
        double spent = 0.0;
        hooks().solve(&budget, &spent, status);
        // Must be computed before the scaling is undone, since that changes scvr[0], the factor f
        // is divided by here.
        const double objective = *ws_double("f") / ws_array("scvr")[0] + ws_array("sfr")[0];
        // Undo the scaling only when this call scaled: factors of an earlier
        // run (or none at all) must not be applied again.
        if (*ws_int("scaling") != 0 && hooks().scaled()) {
            hooks().unscale(xfac, cfac, ffac);
        } else {
            *xfac = *cfac = *ffac = 1.0;
        }
        if (*status == 0) {
            ++t.successes;
            // Only a strictly better objective from a successful run is printed and kept; the
            // timeUsed shown does not yet include this run.
            if (objective < t.best) {
                std::snprintf(text, sizeof text, "ipm(#callCount=%d,itntot=%d,obj=%g,time(IPM)=%g/%g)\n", t.calls,
                              *ws_int("itntot"), objective, spent, t.timeUsed);
                say(text);
                t.best = objective;
            }
        }
        // Failed runs are charged to the budget as well.
        t.timeUsed += spent;
        *method = 10;
        return;
    }
    if (*phase == 2) {
        std::snprintf(text, sizeof text, "IPM total succCount/totalCount = %d/%d, totaltime(IPM) = %g\n", t.successes,
                      t.calls, t.timeUsed);
        say(text);
        return;
    }
    std::snprintf(text, sizeof text, "ipmfwk_: Invalid phase = %d\n", *phase);
    say(text);
    fatal_exit();
}
