/*
 * Owns the translation defaults, the build tables of the current solve, the kept solution and the
 * error subject, and turns indices in the build tables into names for the result record. Lookups
 * go from a constraint or search variable through the build tables to the model, so the naming
 * functions need both the tables and a current model.
 */
#include "wcsp/wcsp_tables.h"

#include "kelvo/kelvo_result.h"
#include "model/system.h"

namespace {

WcspDefaults g_defaults;
std::unique_ptr<WcspBuild> g_build;
std::unique_ptr<std::vector<int>> g_kept;
std::string g_errorSubject;

const char* model_variable_name(int x) {
    System* m = current_system();
    if (!m || x < 0 || x >= m->solverVarCount()) return "";
    const char* name = m->getVarName(x);
    return name ? name : "";
}

}  // namespace

// Leaves the build tables, the kept solution and the error subject as they are.
void wcsp_reset_registration() {
    wcsp_clear_registration();
    g_defaults = WcspDefaults();
}

WcspDefaults& wcsp_defaults() { return g_defaults; }

WcspBuild* wcsp_build() { return g_build.get(); }

// The previous tables are destroyed by the assignment, so pointers obtained earlier from
// wcsp_build must not be used afterwards.
WcspBuild& wcsp_new_build() {
    g_build = std::make_unique<WcspBuild>();
    return *g_build;
}

std::string& wcsp_error_subject_text() { return g_errorSubject; }
const char* wcsp_error_subject() { return g_errorSubject.c_str(); }

int wcsp_objective_constraint() { return g_build ? g_build->objectiveConstraint : -1; }

const char* wcsp_function_name(int k) {
    const WcspBuild* b = g_build.get();
    System* m = current_system();
    if (!b || !m || k < 0 || k >= static_cast<int>(b->constraintFunction.size())) return "";
    const char* name = m->getFuncName(b->constraintFunction[k]);
    return name ? name : "";
}

std::vector<int>* wcsp_kept_solution() { return g_kept.get(); }
// Takes ownership and frees the solution held before; passing null just drops it.
void wcsp_keep_solution(std::unique_ptr<std::vector<int>> s) { g_kept = std::move(s); }

void wcsp_free_globals() {
    // The value maps are owned by the tables, so releasing the tables
    // releases each exactly once; a second call finds nothing.
    g_build.reset();
    g_kept.reset();
}

std::string wcsp_cut_text(const std::string& s, size_t limit) {
    if (s.size() <= limit) return s;
    // s[end] is the first byte to be dropped; while it is a continuation byte, the cut would split
    // a character. With limit 2, the bytes 61 C3 A9 62 give end 2, then 1, and only the first
    // letter is kept.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

void wcsp_name_result(kelvoResult* r) {
    const WcspBuild* b = g_build.get();
    System* m = current_system();
    if (!b || !r || !m) return;
    const size_t kNameLimit = 255;
    for (int i = 0; i < b->d; ++i) r->setVariableName(i, model_variable_name(b->modelVariableOf[i]));
    for (int k = 0; k < b->v; ++k) {
        const int first = b->groupMemberStart[k], end = b->groupMemberStart[k + 1];
        // An empty group has no first or last member, so its name in the record is not set.
        if (first >= end) continue;
        const std::string name = std::string(model_variable_name(b->groupMembers[first])) + ".." +
                                 model_variable_name(b->groupMembers[end - 1]);
        r->setVariableName(b->d + k, wcsp_cut_text(name, kNameLimit).c_str());
    }
    for (int c = 0; c < b->m; ++c) {
        const char* name = m->getFuncName(b->constraintFunction[c]);
        r->setFunctionName(c, name ? name : "");
    }
    // The model name of a WCSP variable: its model variable, or a group's
    // first member.
    auto wcsp_var_name = [&](int w) -> std::string {
        // Direct variables come first: with d = 3, variable 4 is value group 1.
        if (w < b->d) return model_variable_name(b->modelVariableOf[w]);
        const int k = w - b->d;
        return b->groupMemberStart[k] < b->groupMemberStart[k + 1]
                   ? model_variable_name(b->groupMembers[b->groupMemberStart[k]])
                   : "";
    };
    for (int k = 0; k < b->g; ++k) {
        const int first = b->alldiffVarStart[k], end = b->alldiffVarStart[k + 1];
        std::string name = "alldiff(";
        if (first < end) name += wcsp_var_name(b->alldiffVars[first]) + ",..," + wcsp_var_name(b->alldiffVars[end - 1]);
        name += ")";
        // The all-different groups follow the m translated constraints in the record's function
        // numbering.
        r->setFunctionName(b->m + k, wcsp_cut_text(name, kNameLimit).c_str());
    }
}
