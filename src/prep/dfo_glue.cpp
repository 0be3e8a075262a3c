/*
 * Extends a model with the rows, slack variables and matrix elements of a derivative-free
 * quadratic model, driven by one descriptor in a file-wide state. dfo_append_variables builds the
 * slack list and records where the slacks start; dfo_append_functions records where the added rows
 * and the model objective land. dflin and dfqud_ place their elements by those recorded numbers,
 * so they need both earlier calls. They also translate variable numbers through the map that
 * dfo_setup_objective fills.
 */
#include "prep/dfo_glue.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "model/bound.h"
#include "model/expression.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "prep/problem_entries.h"
#include "runtime/block.h"
#include "runtime/dfo_mode.h"
#include "runtime/msg.h"

namespace {

constexpr double kInf = 1e50;

struct GlueState {
    DfoDescriptor descriptor;
    std::vector<DfoSlack> slacks;
    std::map<int, int> objectiveVariables;  // variable index + 1 -> position in the objective's list
    int slackLinearCount = 0;
    int firstSlackVariable = 0;   // 1-based number of the first slack
    int firstAddedFunction = 0;   // 1-based number of the first trust-region row
    int modelObjective = 0;       // 1-based number of the model objective row
    int objectiveFunction = 0;    // 1-based number of the model's own objective
};
GlueState g;

void name8(char* field, const char* text) { copy_blank_padded(text, 8, field); }

// The function kinds of the model's functions, fetched once.
std::vector<int32_t> fetch_function_kinds() {
    const System* sys = current_system();
    // At least one slot, so the arrays passed to deffun_ are not empty even without a system or
    // functions.
    const int32_t room = sys && sys->NumFuncs() > 0 ? sys->NumFuncs() : 1;
    std::vector<int32_t> kfun(static_cast<size_t>(room)), khess(static_cast<size_t>(room));
    std::vector<double> cl(static_cast<size_t>(room)), cu(static_cast<size_t>(room));
    std::vector<char> names(static_cast<size_t>(room) * 8);
    char title[40];
    int32_t nfnc = 0, ir = 0;
    deffun_(title, &room, &nfnc, kfun.data(), cl.data(), cu.data(), names.data(), khess.data(), &ir);
    if (ir != 0) {
        std::printf("dfoeli: deffun_ failed (ir = %d), NFMAX (%d) \n", ir, room);
        fatal_exit();
    }
    kfun.resize(static_cast<size_t>(nfnc));
    return kfun;
}

// Slacks by function kind: lower only +1 "LL", upper only -1 "UU",
// equality and two-sided -1 then +1 ("EU"/"EL", "BU"/"BL").
void dfoeli(const std::vector<int32_t>& kfun) {
    // Counts first, then builds, and the two totals must agree. Kinds {1, 0, -1} count 1 + 2 + 0 =
    // 3 and give LL0 with +1, EU1 with -1 and EL1 with +1; the objective adds no slack.
    int counted = 0;
    for (int32_t k : kfun) counted += k == 1 || k == 2 ? 1 : k == 0 || k == 3 ? 2 : 0;
    g.slacks.clear();
    g.slacks.reserve(static_cast<size_t>(counted));
    char text[32];
    for (size_t d = 0; d < kfun.size(); ++d) {
        const int f = static_cast<int>(d);
        auto add = [&](double coef, const char* name) {
            DfoSlack s{f, coef, {}};
            name8(s.name, name);
            g.slacks.push_back(s);
        };
        switch (kfun[d]) {
        case 1:
            std::snprintf(text, sizeof text, "LL%d", f);
            add(1.0, text);
            break;
        case 2:
            std::snprintf(text, sizeof text, "UU%d", f);
            add(-1.0, text);
            break;
        case 0:
        case 3: {
            const char* tag = kfun[d] == 0 ? "E" : "B";
            std::snprintf(text, sizeof text, "%sU%d", tag, f);
            add(-1.0, text);
            std::snprintf(text, sizeof text, "%sL%d", tag, f);
            add(1.0, text);
            break;
        }
        default:
            break;
        }
    }
    const int lp = static_cast<int>(g.slacks.size());
    if (lp != counted) {
        std::printf("lp = %d, nvslack = %d Impossible\n", lp, counted);
        fatal_exit();
    }
    g.slackLinearCount = 2 * lp;
}

// The variable number of derivative-free variable k (from 1).
int dfo_variable(int k) {
    // The map iterates by ascending variable number, so k picks the k-th smallest, not the k-th in
    // the objective's own list. With keys 3 and 7, k = 2 gives 7, while k = 3 is past the end and
    // comes back unchanged.
    int position = 0;
    for (const auto& [var, pos] : g.objectiveVariables) {
        (void)pos;
        if (++position == k) return var;
    }
    return k;
}

// The solve driver runs the objective set-up before every solve in the mode.
[[maybe_unused]] const bool g_setup_bound = [] {
    solve_driver_seams().dfo_setup_objective = dfo_setup_objective;
    return true;
}();

}  // namespace

DfoDescriptor& dfo_descriptor() { return g.descriptor; }
const std::vector<DfoSlack>& dfo_slacks() { return g.slacks; }
// Assigns over the same object, so references handed out by dfo_descriptor and dfo_slacks stay
// valid and now show the defaults.
void reset_dfo_glue() { g = GlueState(); }

// The function count is p trust-region rows plus the model objective. The slack count is the one
// dfo_append_variables stored, so it is current only after that call.
int dfo_counts(int32_t* slacks, int32_t* functions) {
    if (!dfo_mode_enabled()) {
        *slacks = 0;
        *functions = 0;
        return 0;
    }
    *slacks = g.descriptor.slackCount;
    *functions = g.descriptor.p + 1;
    return 0;
}

int dfo_append_variables(const int32_t* nvmax, int32_t* nvar, int32_t* kvar, char* vrnam, double* bl, double* bu,
                         int32_t* iret) {
    if (!dfo_mode_enabled()) return 0;
    g.slacks.clear();
    g.slackLinearCount = 0;
    if (g.descriptor.eliminationMode == 2) dfoeli(fetch_function_kinds());
    const int32_t s = static_cast<int32_t>(g.slacks.size());
    g.descriptor.slackCount = s;
    // Taken before nvar grows: with 10 variables the first slack is number 11, at index 10.
    g.firstSlackVariable = *nvar + 1;
    // Without enough room no entry is written, but nvar still grows, so the caller can read the
    // size needed beside iret = 10.
    if (*nvmax >= *nvar + s) {
        for (int32_t k = 0; k < s; ++k) {
            const int32_t i = *nvar + k;
            kvar[i] = 1;
            bl[i] = 0.0;
            bu[i] = 0.0;
            std::memcpy(vrnam + static_cast<size_t>(i) * 8, g.slacks[static_cast<size_t>(k)].name, 8);
        }
    } else {
        *iret = 10;
    }
    *nvar += s;
    return 0;
}

int dfo_initial_point(double* x) {
    if (!dfo_mode_enabled()) return 0;
    const DfoDescriptor& d = g.descriptor;
    for (int k = 0; k < d.p; ++k) {
        // A position past the data leaves x[k] as the caller set it.
        const size_t at = static_cast<size_t>(d.initialValues + k);
        if (at < d.data.size()) x[k] = d.data[at];
    }
    return 0;
}

int dfo_append_functions(const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* funam,
                         int32_t* khess, int32_t* iret) {
    if (!dfo_mode_enabled()) return 0;
    DfoDescriptor& d = g.descriptor;
    const int32_t own = *nfnc;
    for (int32_t i = 0; i < own; ++i) {
        // Mode 0 sets aside each of the model's functions, other modes only those of kind -1, so
        // that the row added below is the sole objective.
        if (d.eliminationMode != 0 && kfun[i] != -1) continue;
        if (kfun[i] == -1) g.objectiveFunction = i + 1;
        kfun[i] = 4;
        std::printf("F#%d is ignored.\n", i);
    }
    d.modelFunctionCount = own;
    const int32_t added = d.p + 1;
    if (own + added > *nfmax) {
        *nfnc = own + added;
        *iret = 10;
        return 0;
    }
    g.firstAddedFunction = own + 1;
    int32_t n = own;
    char text[32];
    // n is the index of the next free row. With own = 5 and p = 2, TR1 and TR2 take indices 5 and
    // 6 and the objective index 7; the last increment makes n = 8, both its 1-based number and the
    // new count.
    for (int k = 0; k < d.p; ++k, ++n) {
        std::snprintf(text, sizeof text, "TR%d", k + 1);
        name8(funam + static_cast<size_t>(n) * 8, text);
        khess[n] = 0;
        const size_t c = static_cast<size_t>(d.centre + k), r = static_cast<size_t>(d.radius + k);
        // The sign of the positions needs its own test: with centre = -1, centre + k is 0 at k = 1
        // and would pass the size test. A ranged row with centre 5 and radius 2 gets the bounds 3
        // and 7.
        const bool ranged = d.centre >= 0 && d.radius >= 0 && c < d.data.size() && r < d.data.size() &&
                            d.data[c] >= 0.0 && d.data[r] >= 0.0;
        kfun[n] = ranged ? 3 : 4;
        cl[n] = ranged ? d.data[c] - d.data[r] : -kInf;
        cu[n] = ranged ? d.data[c] + d.data[r] : kInf;
    }
    name8(funam + static_cast<size_t>(n) * 8, "MDLOBJ");
    kfun[n] = -1;
    khess[n] = 1;
    cl[n] = -kInf;
    cu[n] = kInf;
    ++n;
    g.modelObjective = n;
    if (n != own + added) {
        std::printf("Impossible, nfnc0 = %d, nfnc = %d\n", own + added, n);
        fatal_exit();
    }
    *nfnc = n;
    return 0;
}

int dflin(const int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, double* vals, int32_t* iret) {
    if (!dfo_mode_enabled()) return 0;
    const DfoDescriptor& d = g.descriptor;
    const int32_t start = *ne;
    *ne += 2 * d.p;
    // ne was raised before this test, so on iret = 10 it exceeds the room given and no element has
    // been written.
    if (*ne > *nemax) {
        *iret = 10;
        return 0;
    }
    int32_t at = start;
    // Each variable gets two elements: 1 in its own trust-region row, which makes that row equal
    // to the variable, and its linear coefficient in the model objective.
    for (int k = 1; k <= d.p; ++k) {
        const size_t c = static_cast<size_t>(d.linearCoef + k - 1);
        rows[at] = g.firstAddedFunction + k - 1;
        cols[at] = dfo_variable(k);
        vals[at++] = 1.0;
        rows[at] = g.modelObjective;
        cols[at] = dfo_variable(k);
        vals[at++] = c < d.data.size() ? d.data[c] : 0.0;
    }
    if (at != *ne) {
        std::printf("dflin: Impossible. ne0 = %d, ne = %d\n", *ne, at);
        fatal_exit();
    }
    if (g.slacks.empty()) return 0;
    *ne += g.slackLinearCount;
    if (*ne > *nemax) {
        *iret = 10;
        return 0;
    }
    const double sign = d.signFlag ? -1.0 : 1.0;
    // Two elements per slack, the 2 * lp that dfoeli stored. function counts from 0 and row
    // numbers from 1, hence the + 1.
    for (size_t s = 0; s < g.slacks.size(); ++s) {
        const int32_t var = g.firstSlackVariable + static_cast<int32_t>(s);
        rows[at] = g.slacks[s].function + 1;
        cols[at] = var;
        vals[at++] = g.slacks[s].coef;
        rows[at] = g.modelObjective;
        cols[at] = var;
        vals[at++] = sign * g.slacks[s].coef;
    }
    if (at != *ne) {
        std::printf("dflin: Impossible. ne0 = %d, ne = %d\n", *ne, at);
        fatal_exit();
    }
    return 0;
}

int dfqud_(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* j1, int32_t* j2, double* vals,
           int32_t* iret) {
    if (!dfo_mode_enabled()) return 0;
    const DfoDescriptor& d = g.descriptor;
    const int32_t start = *ne;
    *ne += d.q;
    if (*ne > *nemax) {
        *iret = 10;
        return 0;
    }
    int32_t at = start;
    auto datum = [&d](int pos) {
        // A negative position turns into a huge unsigned value, so this single test catches both
        // ends, and missing data reads as 0.
        const size_t p = static_cast<size_t>(pos);
        return p < d.data.size() ? d.data[p] : 0.0;
    };
    for (int k = 0; k < d.q; ++k, ++at) {
        funcs[at] = g.modelObjective;
        // The indices are stored as doubles and count derivative-free variables from 1, so they
        // are converted and then mapped to model variables.
        j1[at] = dfo_variable(static_cast<int>(datum(d.quadIndex1 + k)));
        j2[at] = dfo_variable(static_cast<int>(datum(d.quadIndex2 + k)));
        vals[at] = datum(d.quadCoef + k);
    }
    if (at != *ne) {
        std::printf("dfqud_: Impossible. ne = %d, ne0 = %d\n", at, *ne);
        fatal_exit();
    }
    return 0;
}

void dfo_setup_objective() {
    System* sys = current_system();
    int objective = -1;
    const int nf = sys ? sys->NumFuncs() : 0;
    for (int i = 0; i < nf; ++i) {
        const Bound* b = sys->getFuncBound(i);
        if (b && (b->kind == 5 || b->kind == 6)) objective = i;
    }
    if (objective < 0) {
        MsgStream << "<<DFO error>> no objective defined\n";
        fatal_exit();
    }
    if (dfo_objective_count() == 0) {
        MsgStream << "Impossible, no dfofunc defined\n";
        fatal_exit();
    }
    // sys is not null here: without a system nf is 0, and the missing objective has already ended
    // the run.
    Block<int> list;
    int count = 0;
    sys->getFuncVarList(objective, list, count);
    // Clearing first drops the variables of an earlier solve. Keys count from 1, as dfo_variable
    // returns them.
    g.objectiveVariables.clear();
    for (int k = 0; k < count; ++k) g.objectiveVariables[list[k] + 1] = k;
}
