/*
 * Runs one solve and, when the first dispatcher run switched elastic mode on, follows it with up
 * to four simplex re-runs. run_solve loops over solve_once so that a requested second solve with
 * scaling can start afresh. solve_once prepares the stages with setup_elastic_stage, runs the
 * dispatcher and asks elastic_run_done whether to go on. The steps share elastic_state() and the
 * global current_result, so a stage must be set up from the old record before a new one replaces
 * it. SharedLimit gives the re-runs what is left of one time limit.
 */
#include "front/run_solve.h"

#include <cmath>
#include <cstdio>

#include "front/method_choice.h"
#include "front/method_entries.h"
#include "front/numeric_utils.h"
#include "front/output_phase.h"
#include "front/solve_front_end.h"
#include "front/wkfrbc.h"
#include "kelvo/bb_settings.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/param_arrays.h"
#include "io/result_file.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "prep/elastic_model.h"
#include "runtime/msg.h"

namespace {

// Ends the run on a broken internal count; the flush puts the text out before fatal_exit.
[[noreturn]] void impossible(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    fatal_exit();
}

// The record of a run by another method than the simplex that started the
// elastic re-runs: it stays the solve's record, the re-runs only add their
// analysis to it.
kelvoResult* g_firstRun = nullptr;
// The solve is to start again with scaling; it already has.
bool g_retryScaling = false, g_scalingRetried = false;

// The first run's record is spared because restore_first_run_record hands it back later. Another
// record is deleted, so what is needed from it must be read before this call.
void new_current_record() {
    if (current_result != g_firstRun) delete current_result;
    current_result = new kelvoResult();
}

// Drops the three codes: a re-run is judged by elastic_run_done and by whether current_result is
// still set.
void run_dispatcher() {
    int status = 0, phase = 0, code = 0;
    wkfrbc(&status, &phase, &code);
}

// Kind of base row i: the record's bound type, -1 past the real rows.
int row_kind(const kelvoResult* r, int i) {
    // With nFnc 5 and dummyObjective 1, rows 0 to 3 can have a type and row 4 gives -1.
    if (i < r->nFnc - r->dummyObjective && i < static_cast<int>(r->fncType.size())) return r->fncType[i];
    return -1;
}

// A null prefix selects the format with the number alone. The name is padded or cut to eight
// characters: "%sU%d" with "E" and 12 gives "EU12" and four blanks.
std::string column_name(const char* fmt, const char* prefix, int row) {
    char buf[64];
    if (prefix)
        std::snprintf(buf, sizeof buf, fmt, prefix, row);
    else
        std::snprintf(buf, sizeof buf, fmt, row);
    std::string s(buf);
    s.resize(8, ' ');
    return s;
}

// The output phase's elastic operations.
void bind_output_elastic_ops() {
    OutputElasticOps& o = output_elastic_ops();
    o.elastic_variable_count = [] {
        int n = 0;
        elastic_variable_count(&n);
        return n;
    };
    o.elastic_mode = [] { return elastic_problem_set_up() ? 1 : 0; };
    o.base_objective_index = [] { return elastic_state().objectiveRow; };
    o.keep_elastic_values = [](int, const double* values) { keep_elastic_values(values); };
    o.keep_row_values = keep_row_values;
    o.restore_nonlinear_row_kinds = restore_nonlinear_row_kinds;
    o.build_iis_lists = build_iis_lists;
}

}  // namespace

// solve_once tests mode after its first dispatcher run to decide on the re-runs; phase and code
// are held for get_elastic_trigger.
void start_elastic_mode(const int* phase, const int* code) {
    elastic_state().triggerPhase = *phase;
    elastic_state().triggerCode = *code;
    elastic_state().mode = 1;
}

void get_elastic_trigger(int* phase, int* code) {
    *phase = elastic_state().triggerPhase;
    *code = elastic_state().triggerCode;
}

// Sets *done to 1 when the cycle can stop. After stage 0 and the cold run of stage 1 that is a
// final objective of at most 1e-8; the warm run of stage 1 is judged by the active flags instead.
void elastic_run_done(int* done) {
    const ElasticState& e = elastic_state();
    // An elastic run that failed leaves nothing for the next stage.
    if (!e.mode || e.failed) {
        *done = 1;
        return;
    }
    double f = 0.0;
    switch (e.stage) {
    case 0:
        get_final_objective(&f);
        *done = f <= 1e-8 ? 1 : 0;
        break;
    case 1:
        if (!e.warmStart) {
            get_final_objective(&f);
            *done = f <= 1e-8 ? 1 : 0;
        } else {
            *done = 1;
            // One row flagged 1 is enough to go on, since stage 2 builds columns from the active
            // rows.
            for (int a : e.active)
                if (a == 1) *done = 0;
        }
        break;
    case 2:
        *done = 1;
        break;
    default:
        *done = 0;
    }
}

// Builds the elastic columns of a stage from the row kinds saved at stage 0. Kinds 0, 1, 4, -1
// give EU0, EL0 and LL1: three columns, nElements 6 and objectiveRow 3. Stage 0 must come first,
// as the later stages rely on its nConsOrg, baseKind and kept.
void setup_elastic_stage(int stage, const kelvoResult* r) {
    ElasticState& e = elastic_state();
    if (stage == 0) {
        e.nConsOrg = r->numConstraints();
        e.nBaseVars = r->nVar;
        e.kept.assign(static_cast<size_t>(e.nConsOrg), 0.0);
        // The later stages read the rows' kinds from here: an elastic run's
        // record holds the rows it freed as free rows, and none where it
        // kept no solution.
        e.baseKind.assign(static_cast<size_t>(e.nConsOrg), -1);
        for (int i = 0; i < e.nConsOrg; ++i) e.baseKind[i] = row_kind(r, i);
    } else if (stage == 1) {
        if (e.nConsOrg == 0) impossible("Impossible, nConsOrg = 0\n");
        // kept and baseKind are indexed by the rows of stage 0, so a record with another row count
        // can't be matched to them.
        if (e.nConsOrg != r->numConstraints()) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "Impossible, nConsOrg = %d, r->NumFuncs() + r->DummyObjExist() = %d\n",
                          e.nConsOrg, r->numConstraints());
            impossible(buf);
        }
        e.satisfied.assign(static_cast<size_t>(e.nConsOrg), 0);
        e.active.assign(static_cast<size_t>(e.nConsOrg), 0);
    }

    int counted = 0;
    // The first pass counts the columns and sizes the arrays, the second fills them. Both must
    // take the same rows, or the count check below ends the run.
    for (int pass = 0; pass < 2; ++pass) {
        bool objectiveSeen = false;
        int filled = 0;
        for (int i = 0; i < e.nConsOrg; ++i) {
            const int k = i < static_cast<int>(e.baseKind.size()) ? e.baseKind[i] : -1;
            const bool constraint = k != -1 && k != 4;
            // An empty keep list leaves all rows in, and so does a row past its end; only an entry
            // of 0 drops a constraint. A row dropped here isn't marked satisfied at stage 1.
            if (constraint && !e.keep.empty() && i < static_cast<int>(e.keep.size()) && e.keep[i] == 0) continue;
            if (constraint && i < static_cast<int>(e.nonlinear.size()) && e.nonlinear[i]) continue;
            // A row whose kept value is zero within 1e-12 gets no column at stage 1, and its
            // satisfied mark also shuts it out of stage 2.
            if (stage == 1 && std::fabs(e.kept[i]) <= 1e-12) {
                if (pass == 0 && constraint) e.satisfied[i] = 1;
                continue;
            }
            if (stage == 2 && (e.active.empty() || e.active[i] == 0 || e.satisfied[i])) continue;

            auto add = [&](double coef, std::string name) {
                // The bound keeps writes inside the arrays, while filled still counts on so that a
                // surplus shows up as a mismatch.
                if (pass == 1 && filled < counted) {
                    e.colRow[filled] = i;
                    e.colCoef[filled] = coef;
                    e.colName[filled] = std::move(name);
                    e.colValue[filled] = 0.0;
                }
                ++filled;
            };
            // Kinds 0 and 3 get a column in each direction, kinds 1 and 2 a single one. Kind 4
            // falls to the default and gets none.
            switch (k) {
            case -1:
                e.objectiveRow = i;
                objectiveSeen = true;
                break;
            case 0:
            case 3: {
                const char* p = k == 0 ? "E" : "B";
                add(-1.0, column_name("%sU%d", p, i));
                add(+1.0, column_name("%sL%d", p, i));
                break;
            }
            case 1:
                add(+1.0, column_name("LL%d", nullptr, i));
                break;
            case 2:
                add(-1.0, column_name("UU%d", nullptr, i));
                break;
            default:
                break;
            }
        }
        if (pass == 0) {
            // Without a row of kind -1 the objective goes after the last row: with nConsOrg 4 it
            // is row 4, and nRows below becomes 5.
            if (stage == 0 && !objectiveSeen) e.objectiveRow = e.nConsOrg;
            counted = filled;
            e.colRow.assign(static_cast<size_t>(counted), 0);
            e.colCoef.assign(static_cast<size_t>(counted), 0.0);
            e.colName.assign(static_cast<size_t>(counted), std::string());
            e.colValue.assign(static_cast<size_t>(counted), 0.0);
        } else if (filled != counted) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "lp = %d, nv = %d Impossible\n", filled, counted);
            impossible(buf);
        }
    }
    e.nElements = 2 * counted;
    e.nBaseVars = r->nVar;
    if (stage == 0) {
        // Taken from the first run's record only; the later stages get records of elastic runs.
        e.nRows = r->numConstraints() + (e.objectiveRow == e.nConsOrg ? 1 : 0);
        e.objectiveSense = r->minimize;
    }
    e.stage = stage;
}

namespace {

// The re-runs share the solve's time limit (whole seconds in the
// time-limit item; not above 0: none): each gets what remains of it; false
// when nothing remains.
struct SharedLimit {
    static constexpr int kItem = 66;
    int limit = intary[kItem];
    float start = run_solve_clock();
    bool next() const {
        if (limit <= 0) return true;
        const double left = limit - static_cast<double>(run_solve_clock() - start);
        if (left <= 0.0) return false;
        // Rounded up, since 0 would mean no limit: with 10 seconds and 9.7 used, the next run gets
        // 1.
        intary[kItem] = static_cast<int>(std::ceil(left));
        return true;
    }
    // Puts the caller's limit back when run_solve returns, after both solves if there were two.
    ~SharedLimit() { intary[kItem] = limit; }
};

}  // namespace

float (*run_solve_clock)() = timer_now;

bool first_run_record_held() { return g_firstRun != nullptr; }

// Clearing g_firstRun makes a second call do nothing, so the call at the end of solve_once is
// harmless when a run has already restored the record. The infeasibility is copied before the
// analysis record is deleted.
void restore_first_run_record(const char* message, int number, bool summary) {
    if (!g_firstRun) return;
    if (current_result && current_result != g_firstRun) {
        g_firstRun->iisInfeasibility = current_result->iisInfeasibility;
        delete current_result;
    }
    current_result = g_firstRun;
    g_firstRun = nullptr;
    if (message) {
        current_result->setMessage(message);
        current_result->errorCode = number;
    }
    // The summary follows the record handed back.
    const SolveHooks& h = solve_hooks();
    if (summary && h.output_summary) h.output_summary(current_result);
}

// A missing hook counts as no rows. True needs no IIS rows, no nonlinear rows and a record without
// integer variables.
bool infeasibility_unconfirmed(const kelvoResult* r) {
    const ResultHooks& h = result_hooks();
    int rows = 0, nonlinear = 0;
    const int* iis = h.iis_row_flags ? h.iis_row_flags(&rows) : nullptr;
    if (iis && rows > 0) return false;
    const int* stopped = h.iis_nonlinear_row_flags ? h.iis_nonlinear_row_flags(&nonlinear) : nullptr;
    if (stopped && nonlinear > 0) return false;
    return r && r->nIntVar == 0;
}

bool scaling_retry_possible() { return intary[kScalingIndex] == 0 && !g_scalingRetried; }

void request_scaling_retry() { g_retryScaling = true; }

namespace {

// Returns null when the dispatcher ends with status 10. A break out of the cycle still reaches the
// clean-up after the loop.
kelvoResult* solve_once(const SharedLimit& time) {
    // The record of an earlier solve belongs to whoever it was handed to.
    current_result = new kelvoResult();
    reset_elastic_state();
    int status = 0, phase = 0, code = 0;
    wkfrbc(&status, &phase, &code);
    if (status == 10) {
        delete current_result;
        current_result = nullptr;
    }
    // A first run that started elastic mode but left no record has nothing
    // to build the elastic problem from.
    if (!elastic_state().mode || !current_result) return current_result;

    bind_elastic_operations();
    bind_output_elastic_ops();
    MethodEntries& me = method_entries();
    LpRecord* kept = nullptr;
    int done = 0;
    const int simplex = kSimplexMethod;
    // Must come before the method code is overwritten below, while it still names the first run's
    // method.
    if (intary[kMethodIndex] != simplex) g_firstRun = current_result;
    set_method_code(&simplex);
    do {
        if (!time.next()) break;
        setup_elastic_stage(0, current_result);
        new_current_record();
        run_dispatcher();
        elastic_run_done(&done);
        if (done || !current_result || !time.next()) break;

        setup_elastic_stage(1, current_result);
        // The cold run of stage 1 is given kept to store its basis in; the warm run then starts
        // from that basis with the same columns.
        set_basis_store(&kept);
        new_current_record();
        run_dispatcher();
        elastic_run_done(&done);
        if (done || !current_result || !time.next()) break;

        new_current_record();
        set_basis_store(nullptr);
        set_start_basis(kept);
        elastic_state().warmStart = 1;
        run_dispatcher();
        elastic_run_done(&done);
        // Cleared only after elastic_run_done, which reads it to choose its test.
        elastic_state().warmStart = 0;
        if (done || !current_result || !time.next()) break;

        setup_elastic_stage(2, current_result);
        new_current_record();
        set_start_basis(nullptr);
        run_dispatcher();
    } while (false);
    // kept is local and its basis is deleted next, so both pointers are withdrawn first.
    set_basis_store(nullptr);
    set_start_basis(nullptr);
    if (kept) me.delete_basis(kept);
    restore_first_run_record();
    return current_result;
}

}  // namespace

// A second pass happens only on request, and g_scalingRetried then makes scaling_retry_possible
// refuse another.
kelvoResult* run_solve() {
    const SharedLimit time;
    const int scaling = intary[kScalingIndex], method = intary[kMethodIndex];
    g_scalingRetried = false;
    for (;;) {
        g_retryScaling = false;
        kelvoResult* r = solve_once(time);
        if (!g_retryScaling) break;
        if (!time.next()) {
            // No time left for it: the run ends numbered.
            if (r) {
                r->setMessage(kUnconfirmedMessage);
                r->errorCode = kUnconfirmedNumber;
                const SolveHooks& h = solve_hooks();
                if (h.output_summary) h.output_summary(r);
                if (get_output_level() >= 1 && h.print_result_body) h.print_result_body();
            }
            break;
        }
        // Nothing of the first solve was reported: its record goes.
        delete r;
        current_result = nullptr;
        // The analysis ran the simplex: the second solve runs the first's
        // method.
        set_method_code(&method);
        intary[kScalingIndex] = 1;
        g_scalingRetried = true;
    }
    // The retry's scaling switch holds for this solve only.
    intary[kScalingIndex] = scaling;
    g_scalingRetried = false;
    return current_result;
}
