/*
 * Derives from the current model the facts that limit the choice of solution method, and keeps
 * them in one file-wide record. collect_problem_facts fills most of it and must run before
 * classify_problem_for_global, which relies on the objective index found there; global_nl_flag in
 * turn needs that classification. check_method_rules then compares a method with the discrete and
 * scheduling facts. A model that does not suit DFO mode ends the run during collection.
 */
#include "model/problem_facts.h"

#include <cstdio>

#include "kelvo/kelvo_prm.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/dfo_mode.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

// A non-zero value makes check_method_rules refuse methods 11 and 12, with rule 63 for this flag
// and 64 for the next.
int model_declares_variable = 0;
int model_declares_integer_variable = 0;

namespace {

ProblemFacts g_facts;
ProblemFactsSeams g_seams;

// Bound kinds of functions and variables.
constexpr int kBoth = 2, kFixed = 3, kFree = 4, kMinimise = 5, kMaximise = 6, kValueGroup = 8;

// A missing bound, or an unbound hook, counts as free, so such a function is ignored and cannot
// become the objective.
int bound_kind(const Bound* b) {
    const ModelSeams& s = model_seams();
    return b && s.bound_kind ? s.bound_kind(b) : kFree;
}

// The comparison is exact: limits 2.0 and 2.0 make a two-sided variable count as fixed in the DFO
// check.
bool bounds_equal(const Bound* b) {
    const ModelSeams& s = model_seams();
    if (!b || !s.bound_limits) return false;
    double lo = 0.0, hi = 0.0;
    s.bound_limits(b, &lo, &hi);
    return lo == hi;
}

// The catalogue message with the name, the English line when the catalogue
// asks for it, and the end of the run.
[[noreturn]] void refuse(int number, const char* name, const char* english) {
    if (message2(number, name ? name : "") != 0) {
        put_message(stdout, english);
        put_message(stdout, "\n");
    }
    fatal_exit();
}

void check_variable_for_dfo(const System* m, int i) {
    const char* name = m->getVarName(i);
    if (m->getVarFlags(i) != 0) refuse(1047, name, "VariableParameter misapplied to DFO");
    const Bound* b = m->getVarBoundRec(i);
    const int kind = bound_kind(b);
    if (kind == kFixed || (kind == kBoth && bounds_equal(b))) refuse(1048, name, "fixed variable appeared");
    int count = 0;
    if (m->getVarDomain(i, &count) != 0) refuse(1040, name, "DiscreteVariable misapplied to DFO");
    int type = 0;
    double four[4];
    if (m->getVarTypeAndBounds(i, &type, four) != 0) refuse(1039, name, "IntegerVariable misapplied to DFO");
}

struct Rule {
    int number;
    const char* text;
};
// Indexed by scheduling feature number, so the order here must match the order of the
// SchedulingFeature values.
const Rule kSchedulingRules[] = {
    {57, "<<KELVO 57>> You cannot use any method but \"rcpsp\" for model with Activity."},
    {58, "<<KELVO 58>> You cannot use any method but \"rcpsp\" for model with ResourceRequire."},
    {59, "<<KELVO 59>> You cannot use any method but \"rcpsp\" for model with ResourceCapacity."},
    {60, "<<KELVO 60>> You cannot use any method but \"rcpsp\" for model with tardiness and completionTime."},
    {61, "<<KELVO 61>> You cannot use any method but \"rcpsp\" for model with sourceActivity."},
    {62, "<<KELVO 62>> You cannot use any method but \"rcpsp\" for model with sinkActivity."},
};

}  // namespace

ProblemFacts& problem_facts() { return g_facts; }
void reset_problem_facts() { g_facts = ProblemFacts(); }
ProblemFactsSeams& problem_facts_seams() { return g_seams; }

// A bound hook decides alone; the fallback serves just one feature, and only when its hook is
// empty. The answer is always 0 or 1.
int scheduling_feature_present(SchedulingFeature f) {
    if (f < 0 || f >= kSchedFeatureCount) return 0;
    if (g_seams.scheduling_feature[f]) return g_seams.scheduling_feature[f]() != 0 ? 1 : 0;
    return f == kSchedWantsMarvek && sched_wants_marvek() != 0 ? 1 : 0;
}

void semidefinite_sizes(int* nblk, int* lenx, int* lena) {
    *nblk = *lenx = *lena = 0;
    if (g_seams.sdpdata_get_sizes) g_seams.sdpdata_get_sizes(nblk, lenx, lena);
}

void collect_problem_facts(int* nVariables, int* nFunctions, int* sense) {
    // Without a current system both counts are 0, so no loop below touches the null pointer.
    const System* m = current_system();
    const int nf = m ? m->NumFuncs() : 0;
    const int nv = m ? m->solverVarCount() : 0;

    ProblemFacts& f = g_facts;
    f.discrete = 0;
    for (int i = 0; i < nv; ++i) {
        int count = 0;
        if (m->getVarDomain(i, &count) != 0) {
            f.discrete = 1;
            break;
        }
    }
    const bool dfo = dfo_mode_enabled() != 0;
    if (dfo)
        for (int i = 0; i < nv; ++i) check_variable_for_dfo(m, i);

    // Features are only switched on here, never off, so they carry over from one collection to the
    // next until reset_problem_facts clears them.
    for (int k = 0; k < kSchedFeatureCount; ++k)
        if (scheduling_feature_present(static_cast<SchedulingFeature>(k))) f.scheduling[k] = 1;

    f.objectiveIndex = -1;
    f.objectiveSense = 0;
    // The loop does not stop at the first objective, so the last one wins: with objectives at 1
    // and 4 the index becomes 4, and the next loop marks 1 as ignored.
    for (int i = 0; i < nf; ++i) {
        const int kind = bound_kind(m->getFuncBound(i));
        if (kind == kMinimise || kind == kMaximise) {
            f.objectiveSense = kind == kMaximise ? 1 : 0;
            f.objectiveIndex = i;
        }
    }

    // The class only rises: degree classes 0, 1 and 2 met in turn give 1, 2 and 3, and a later
    // lower degree does not bring it back down.
    f.problemClass = 1;
    f.ignore.assign(static_cast<std::size_t>(nf), 0);
    f.semidefinite = 0;
    for (int i = 0; i < nf; ++i) {
        const int kind = bound_kind(m->getFuncBound(i));
        if (kind == kFree) {
            f.ignore[i] = 1;
            continue;
        }
        // Such a row neither affects the class nor is marked as ignored.
        if (kind == kValueGroup) continue;
        if ((kind == kMinimise || kind == kMaximise) && i != f.objectiveIndex) {
            f.ignore[i] = 1;
            continue;
        }
        // Once a nonlinear row is seen only semidefinite rows can change the facts,
        // so the other rows' degrees need not be worked out.
        if (f.problemClass == 3 && m->getFuncKind(i) != 3) continue;
        const int degree = m->getFuncDegreeClass(i);
        if (degree == 2) {
            f.problemClass = 3;
        } else if (degree == 1) {
            if (f.problemClass < 2) f.problemClass = 2;
        } else if (m->getFuncKind(i) == 3) {
            f.semidefinite = 1;
            f.ignore[i] = 1;
            if (dfo) refuse(1041, m->getFuncName(i), "SDP constraint misapplied to DFO");
        }
    }

    if (nVariables) *nVariables = nv;
    if (nFunctions) *nFunctions = nf;
    // The sense is 0 both for minimising and when there is no objective; objectiveIndex -1 tells
    // the two apart.
    if (sense) *sense = f.objectiveSense;
}

void classify_problem_for_global() {
    const System* m = current_system();
    const int nf = m ? m->NumFuncs() : 0;
    int cls = 1;
    for (int i = 0; i < nf; ++i) {
        const int kind = bound_kind(m->getFuncBound(i));
        if (kind == kFree || kind == kValueGroup) continue;
        if ((kind == kMinimise || kind == kMaximise) && i != g_facts.objectiveIndex) continue;
        const int fk = m->getFuncKind(i);
        if (fk == 2) cls = 3;
        else if (fk == 1 && cls < 2) cls = 2;
    }
    // The flag becomes 1 when no counted function has kind 2, and 0 as soon as one does. Free
    // functions, value groups and objectives other than the chosen one are not counted.
    g_facts.globalNonlinear = cls <= 2 ? 1 : 0;
}

int global_nl_flag() {
    // The value -1 means that no classification has been stored, so asking too early ends the run
    // instead of returning a wrong answer.
    if (g_facts.globalNonlinear == -1) {
        MsgStream << "Impossible, global_NLInQ = " << g_facts.globalNonlinear << "\n";
        fatal_exit();
    }
    return g_facts.globalNonlinear;
}

// Returns the number of the first broken rule, or 0, and sets the text to match, null when no rule
// is broken. The text pointer itself may be null.
int check_method_rules(int method, const char** text) {
    const char* none = nullptr;
    const char** out = text ? text : &none;
    *out = nullptr;
    const bool scheduling = method == 11 || method == 12;
    // Tested before the scheduling branch, so a discrete model with method 11 gets 53 even when it
    // also declares a Variable.
    if (method != 9 && g_facts.discrete) {
        *out = "<<KELVO 53>> You cannot use any method but \"wcsp\" for model with DiscreteVariable.";
        return 53;
    }
    if (scheduling) {
        if (model_declares_variable) {
            *out = "<<KELVO 63>> You cannot use Variable for \"rcpsp\" .";
            return 63;
        }
        if (model_declares_integer_variable) {
            *out = "<<KELVO 64>> You cannot use IntegerVariable for \"rcpsp\" .";
            return 64;
        }
        return 0;
    }
    // Reached only by methods other than 11 and 12. The lowest feature present decides, so
    // features 2 and 4 together give rule 59.
    for (int k = 0; k < 6; ++k) {
        if (g_facts.scheduling[k]) {
            *out = kSchedulingRules[k].text;
            return kSchedulingRules[k].number;
        }
    }
    return 0;
}
