/*
 * Chooses the numerical method from the rows, variables and semidefinite blocks of the current
 * model, and lets a stored method code override that choice. auto_method only computes a code;
 * resolve_auto_method compares the parameter item with the automatic marker and writes the choice
 * back.
 */
#include "front/method_choice.h"

#include <vector>

#include "model/problem_facts.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "prep/calc_params.h"

namespace {

constexpr int kMethodItem = 23;  // intary position of `meth`
constexpr int kFixedKind = 3;
constexpr int kValueGroupKind = 8;

bool g_automatic = false;

// Indexed by method code, so the order is fixed and a new name needs the assert below changed.
const char* const kMethodNames[] = {
    "line",  "trust", "bfgs",   "simplex", "higher", "asqp", "lbfgs", "lsqp",
    "tsqp",  "wcsp",  "global", "rcpsp",   "Hiden_marvek_Hidden", "lipm", "tipm", "lepm",
    "tepm",  "range", "lsdp",   "csdp",    "qnsdp",  "trsdp", "auto"};
constexpr int kMethodNameCount = sizeof kMethodNames / sizeof kMethodNames[0];
static_assert(kMethodNameCount == 23, "codes 0 to 22");

// Without a record or a hook the kind is 4, which matches neither kind tested in this file.
int bound_kind(const Bound* b) {
    const ModelSeams& s = model_seams();
    return b && s.bound_kind ? s.bound_kind(b) : 4;
}

int stored_method() {
    int value = 0;
    intary_get(&kMethodItem, &value);
    return value;
}

}  // namespace

// The tests run by priority, and the first that applies returns. Without a current System both
// counts are 0, so the loops never touch the null pointer.
int auto_method() {
    const System* m = current_system();
    const ProblemFacts& facts = problem_facts();
    const int nf = m ? m->NumFuncs() : 0;
    const int nv = m ? m->solverVarCount() : 0;

    int c = 0;
    for (int i = 0; i < nf; ++i) {
        // Comes before the ignore test, so even an ignored row of this kind selects 9.
        if (bound_kind(m->getFuncBound(i)) == kValueGroupKind) return 9;
        const bool ignored = i < static_cast<int>(facts.ignore.size()) && facts.ignore[i] != 0;
        const int k = m->getFuncKind(i);
        if (!ignored && k != 0) {
            const int cls = k == 1 ? 1 : 2;
            if (cls > c) c = cls;
        }
    }
    if (facts.discrete) return 9;
    if (facts.scheduling[kSchedActivities]) return scheduling_feature_present(kSchedWantsMarvek) ? 12 : 11;

    bool integer = false;
    for (int i = 0; i < nv && !integer; ++i) {
        // Variables of the fixed kind do not make the problem an integer one.
        if (bound_kind(m->getVarBoundRec(i)) == kFixedKind) continue;
        int type = 0;
        double four[4];
        integer = m->getVarTypeAndBounds(i, &type, four) != 0;
    }

    int nblk = 0, lenx = 0, lena = 0;
    semidefinite_sizes(&nblk, &lenx, &lena);
    if (nblk >= 1) {
        int highest = 0;
        if (lenx > 0 && problem_facts_seams().sdpdata_get_degrees) {
            std::vector<int> degrees(static_cast<std::size_t>(lenx), 0);
            problem_facts_seams().sdpdata_get_degrees(degrees.data());
            for (int d : degrees) {
                if (d > highest) highest = d;
                if (highest >= 2) break;
            }
        }
        // Degree 2 or more gives 21 whatever the rows are; integer variables play no part in this
        // branch.
        if (highest >= 2) return 21;
        return c > 0 ? 19 : 18;
    }
    if (!integer) return c > 0 ? 14 : 4;
    return c == 0 ? 3 : c == 1 ? 5 : 9;
}

void resolve_auto_method(const int* autoChoice, int* answer) {
    const int stored = stored_method();
    // Recorded before the store below replaces the marker. A second call then finds an ordinary
    // code and sets this to false.
    g_automatic = stored == kAutoMethod;
    if (stored == kAutoMethod) {
        set_method_code(autoChoice);
        *answer = -1;
    } else {
        *answer = stored;
    }
}

int choose_method(int autoChoice) {
    int answer = 0;
    resolve_auto_method(&autoChoice, &answer);
    return answer >= 0 ? answer : autoChoice;
}

void set_method_code(const int* code) { intary_set(&kMethodItem, code); }

bool method_is_automatic() { return g_automatic; }

const char* method_name(int code) {
    return code >= 0 && code < kMethodNameCount ? kMethodNames[code] : "INVALID_ALGORITHM";
}
