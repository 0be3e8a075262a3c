#include "front/solve_front_end.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "front/method_choice.h"
#include "front/method_entries.h"
#include "front/param_read.h"
#include "front/report_file.h"
#include "front/run_solve.h"
#include "io/result_file.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "kelvo/progress_text.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "model/problem_facts.h"
#include "prep/problem_entries.h"
#include "model/system.h"
#include "runtime/run_info.h"

namespace {

struct FrontEndState {
    std::string baseName;
    bool baseNameSet = false;
    std::string problemName;  // storage of a name the block borrows
    LpRecord* startBasis = nullptr;
    LpRecord** basisStore = nullptr;
};
FrontEndState g_fe;

constexpr int kMethodRange = 17;
constexpr int kMethodGlobal = 10;
constexpr int kNameCell = 10;

// A base name names files in the current directory only; a quote or a
// control character is no file-name character.
bool base_name_usable(const std::string& s) {
    for (unsigned char c : s)
        if (c == '"' || c == '\'' || c < 0x20 || c == 0x7f) return false;
    return !s.empty() && s.find('/') == std::string::npos && s != "." && s != ".." &&
           result_base_name_ok(s.c_str());
}

kelvoResult* finish(kelvoResult* r) {
    set_solve_run_control_word(0);
    return r;
}

// Range analysis after the main solve: one sub-solve per variable
// parameter, with the parameter at its trial value, ranged from the main
// solve's optimal basis. Without an optimal main solve there is no basis to
// range: each parameter says so.
void range_analysis(kelvoPrm* prm, System* sys, LpRecord* mainBasis, bool optimal, bool integers) {
    MethodEntries& me = method_entries();
    const char* savedMode = prm->outputMode;
    const char* savedMethod = prm->method;
    const char* savedFile = prm->parameterFile;
    solve_run_state().rangeSubsolve = 1;
    // The objective's constant part at the parameters' own values: a
    // sub-solve's offset holds it with the parameter at its trial value.
    double mainOffset = 0.0;
    get_objective_scaling(nullptr, &mainOffset);
    const int n = sys->getNumVars();
    for (int i = 0; i < n; ++i) {
        if (sys->getVarFlags(i) == 0) continue;
        const char* name = sys->getVarName(i);
        if (!optimal || !mainBasis) {
            std::printf("%s=?~? (no optimal solution)\n", name);
            continue;
        }
        // The basis kept is that of the root relaxation, not of the
        // integer optimum: no range of the solution found.
        if (integers) {
            std::printf("%s=?~? (integer variables)\n", name);
            continue;
        }
        solve_run_state().rangeVariable = i;
        set_basis_store(nullptr);
        set_start_basis(mainBasis);
        // Nothing of the previous parameter's range stays; the main solve's
        // solution stays the base.
        me.set_range_analysis_state(1);
        kelvoResult* sub = solve_front_end(prm, sys);
        if (current_result == sub) current_result = nullptr;
        delete sub;
        double lo = 0.0, hi = 0.0, olo = 0.0, ohi = 0.0;
        const int answer = me.lp_range_query(&lo, &hi, &olo, &ohi);
        if (answer == 0) {
            double s = 1.0, o = 0.0;
            get_objective_scaling(&s, &o);
            // The constant part moves with the parameter too: at step s it
            // is the main solve's plus s times its change up to the trial.
            const double rate = o - mainOffset;
            // The steps in units of the move to the trial value (the
            // sub-solve's may be a multiple of it); +-1e10 stays the mark
            // of an open end.
            const double stretch = range_trial_stretch(i);
            auto step = [&](double e) { return std::fabs(e) == 1e10 ? e : e * stretch + 0.0; };
            double objLo = olo / s + mainOffset + lo * rate, objHi = ohi / s + mainOffset + hi * rate;
            // An open end's objective is that at the printed step 1e10.
            if (stretch != 1.0 && lo != hi) {
                const double slope = (objHi - objLo) / (hi - lo), at = objLo;
                if (std::fabs(lo) == 1e10) objLo = at + (lo / stretch - lo) * slope;
                if (std::fabs(hi) == 1e10) objHi = at + (hi / stretch - lo) * slope;
            }
            std::printf("%s=%g~%g\n", name, step(lo), step(hi));
            std::printf("obj=%g~%g\n", objLo, objHi);
        } else if (answer == -1) {
            std::printf("%s=?~? (obj and rhs/bound change)\n", name);
        } else if (answer == -2) {
            std::printf("%s=?~? (matrix element change)\n", name);
        } else if (answer == 2) {
            std::printf("%s=?~? (no trial step solved)\n", name);
        } else {
            std::printf("%s=?~? (trial problem not comparable)\n", name);
        }
    }
    solve_run_state().rangeSubsolve = 0;
    solve_run_state().rangeRun = 0;
    me.set_range_analysis_state(-1);
    solve_run_state().rangeVariable = -1;
    set_start_basis(nullptr);
    // The sub-solves overwrote these; later solves see the model's own settings.
    prm->outputMode = savedMode;
    prm->method = savedMethod;
    prm->parameterFile = savedFile;
}

}  // namespace

kelvoResult* make_error_result(const char* message, int code) {
    kelvoResult* r = new kelvoResult();
    r->setSolveResult(0, 0.0, 0.0, 0.0, 0.0, 5, message, code, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0);
    r->outputSummary();
    return r;
}

void transfer_result_names(kelvoResult* r) {
    if (!r) return;
    const int method = intary[22];
    if (method == 11 || method == 12) return;
    if (!r->hasVectors()) return;
    if (method == 9) {
        method_entries().wcsp_name_result(r);
        return;
    }
    System* sys = current_system();
    if (!sys) return;
    const int nv = std::min(sys->getNumVars(), r->nVar);
    for (int i = 0; i < nv; ++i) r->setVariableName(i, sys->getVarName(i));
    const int nf = std::min(static_cast<int>(sys->NumFuncs()), r->nFnc);
    for (int f = 0; f < nf; ++f) r->setFunctionName(f, sys->getFuncName(f));
}

void set_start_basis(LpRecord* b) { g_fe.startBasis = b; }
void set_basis_store(LpRecord** place) { g_fe.basisStore = place; }
LpRecord* get_start_basis() { return method_entries().warm_start_switch() ? g_fe.startBasis : nullptr; }
LpRecord* get_current_basis() { return method_entries().current_basis(); }
LpRecord* get_basis_to_keep() { return g_fe.basisStore ? get_current_basis() : nullptr; }
LpRecord** basis_store() { return g_fe.basisStore; }
LpRecord* start_basis_slot() { return g_fe.startBasis; }

const std::string& result_base_name() { return g_fe.baseName; }
void reset_solve_front_end() {
    g_fe = FrontEndState();
    solve_run_state() = SolveRunState();
}

namespace {

// The model's solve driver reaches the front end through this entry.
[[maybe_unused]] const bool g_entryRegistered = (set_library_solve_entry(solve_front_end), true);

}  // namespace

kelvoResult* solve_front_end(kelvoPrm* prm, System* sys) {
    MethodEntries& me = method_entries();
    const bool sub = solve_run_state().rangeSubsolve != 0;
    if (sub) {
        prm->outputMode = "silent";
        prm->method = "simplex";
        prm->parameterFile = nullptr;
    }
    if (!prm->outputMode || std::strcmp(prm->outputMode, "silent") != 0) print_banner();
    set_current_system(sys);

    int nVar = 0, nFnc = 0, sense = 0;
    collect_problem_facts(&nVar, &nFnc, &sense);

    if (!sub && prm->parameterFile == nullptr) {
        if (FILE* f = std::fopen("kelvo.prm", "r")) {
            std::fclose(f);
            prm->parameterFile = "kelvo.prm";
        }
    }
    if (!prm->problemName || !*prm->problemName) {
        g_fe.problemName = current_problem_name();
        prm->problemName = g_fe.problemName.c_str();
    }
    if (!read_parameters(prm, &nVar, &nFnc, &sense)) return finish(nullptr);

    const int method = choose_method(auto_method());
    const char* refusal = nullptr;
    if (const int code = check_method_rules(method, &refusal)) return finish(make_error_result(refusal, code));

    // The latch (every variable boxed) holds while the global solve runs and
    // is released when it ends: kept, it would box every variable of a later
    // solve of another problem at +-1e50, and an interior-point start in the
    // middle of such a box diverges.
    struct LatchRelease {
        bool set = false;
        ~LatchRelease() {
            if (set) solve_run_state().globalLatch = 0;
        }
    } latch;
    if (method == kMethodGlobal) {
        solve_run_state().globalFlag = 1;
        latch.set = solve_run_state().globalLatch == 0;
        solve_run_state().globalLatch = 1;
        classify_problem_for_global();
    } else {
        solve_run_state().globalFlag = 0;
    }
    LpRecord* mainBasis = nullptr;
    if (method == kMethodRange && !sub) {
        set_basis_store(&mainBasis);
        me.set_range_analysis_state(0);
    }

    if (!g_fe.baseNameSet) {
        get_chr_param(&kNameCell);
        const std::string name = progress_text();
        if (!base_name_usable(name)) {
            // The name comes from the user (model or parameter file): a
            // refusal of the result files, not an internal error.
            const std::string text = "<<KELVO 25>> Can't open file in current directory [no .sol made].";
            std::printf("%s\n            [the name <%s> cannot name a file in the current directory]\n",
                        text.c_str(), name.c_str());
            std::fflush(stdout);
            set_basis_store(nullptr);
            result_mark_run_failed();
            return finish(make_error_result(text.c_str(), 25));
        }
        g_fe.baseName = name;
        g_fe.baseNameSet = true;
    }
    // Where the results go is checked before the solve, not after it.
    std::string where, reason;
    if (!sub && !result_location_ok(g_fe.baseName.c_str(), &where, &reason)) {
        std::printf("<<KELVO 25>> Can't open file in current directory [no .sol made].\n");
        std::printf("            [%s: %s]\n", where.c_str(), reason.c_str());
        std::fflush(stdout);
        set_basis_store(nullptr);
        result_mark_run_failed();
        return finish(make_error_result("<<KELVO 25>> Can't open file in current directory [no .sol made].", 25));
    }
    if (!open_report_file(g_fe.baseName.c_str())) {
        set_basis_store(nullptr);
        result_mark_run_failed();
        return finish(make_error_result("<<KELVO 25>> Can't open file in current directory [no .rep made].", 25));
    }

    if (method == kMethodRange && !sub) solve_run_state().rangeRun = 1;
    // A row of the model that can never hold: refused, with its message in
    // the result file.
    kelvoResult* r = sys && !sys->infeasibleRowText.empty() ? make_error_result(sys->infeasibleRowText.c_str(), 216)
                                                            : run_solve();
    if (!sub && r) {
        transfer_result_names(r);
        write_solution_file(r, g_fe.baseName.c_str());
    }
    close_report_file();
    me.wcsp_free_globals();
    if (method == kMethodRange && !sub) {
        set_basis_store(nullptr);
        range_analysis(prm, sys, mainBasis, r && r->resultSet && !r->hasMessage(), r && r->nIntVar > 0);
        if (mainBasis) me.delete_basis(mainBasis);
    }
    return finish(r);
}
