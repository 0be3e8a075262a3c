/*
 * Takes one max, min, argmax, argmin or count node out of the expression graph and answers for it
 * with an incremental evaluator. Construction reads the linear arguments and constants and lists
 * the variables used, enough for a caller to accept or refuse the node. A separate setup then
 * renumbers those variables from 0 and creates the evaluator. For a move the owner sets curVar,
 * and the step prices the flip and may also commit it. xloc mirrors the evaluator's assignment, so
 * both must change together. The engine reaches construction and the variable list through a table
 * of function pointers.
 */
#include "wcsp/wcsp_mmwrapper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "expr/ef_aggregate.h"
#include "expr/expr_entity_node.h"
#include "expr/pgvar.h"
#include "runtime/msg.h"
#include "wcsp/wcsp_funcwcsp.h"
#include "wcsp/wcsp_translate.h"

namespace {

[[noreturn]] void impossible(const char* text) {
    MsgStream << text;
    fatal_exit();
}

}  // namespace

MMWrapper::MMWrapper(EF* op_, int nargs, AD* ad_, int node_, int* ok) : node(node_), op(op_), ad(ad_) {
    *ok = 1;
    // The four extremum operators are single objects and are told apart by address. A count
    // carries its own bounds, so it is found by name and then cast to read which bounds it has.
    if (op == MaxNEF_instance) {
        kind = 1;
        nConst = 0;
    } else if (op == MinNEF_instance) {
        kind = 2;
        nConst = 0;
    } else if (op == ArgmaxEF_instance) {
        kind = 3;
        nConst = nargs / 2;
    } else if (op == ArgminEF_instance) {
        kind = 4;
        nConst = nargs / 2;
    } else if (op && std::strcmp(op->getName(), "Count") == 0) {
        const CountEF* c = dynamic_cast<const CountEF*>(op);
        if (!c) impossible("MMWrapper::Unknown operator\n");
        kind = 5;
        countLower = c->hasLowerBound();
        countUpper = c->hasUpperBound();
        if (!countLower && !countUpper) {
            // Nothing to count against: the node stays an ordinary node.
            MsgStream << "MMWrapper: Impossible\n";
            *ok = 0;
            return;
        }
        // With 6 arguments, a count with both bounds has 4 constants and one with a single bound
        // has 3.
        nConst = (countLower && countUpper) ? (nargs / 3) * 2 : nargs / 2;
    } else {
        impossible("MMWrapper::Unknown operator\n");
    }
    // At least one element is asked for, so constPart has storage for max and min too, which have
    // no constants.
    constPart.grow(nConst > 0 ? nConst : 1);
    Block<int> keys;
    Block<int> vars;
    Block<double> coefs;
    int count = 0;
    const bool linear =
        ad->TDgetLinearCoefAndConstant(node, nConst, constPart, nfnc, f0, count, keys, vars, coefs);
    for (int t = 0; t < count; ++t) {
        PGVar* v = ad->getVarPGVar(vars[t]);
        if (v && v->domain) {
            if (message1(375)) MsgStream << "max/min/count/argmax/argmin include DiscreteVariable\n";
            fatal_exit();
        }
    }
    // A nonlinear argument refuses the node through ok, but the constructor runs on, leaving an
    // object that can be destroyed as usual.
    if (!linear) *ok = 0;
    ne = 0;
    for (int t = 0; t < count; ++t) {
        // Terms with coefficient 0 are dropped, so a variable whose coefficients are all 0 does
        // not count as used.
        if (coefs[t] == 0.0) continue;
        ifunc.grow(ne + 1);
        jcol.grow(ne + 1);
        aij.grow(ne + 1);
        ifunc[ne] = keys[t];
        jcol[ne] = vars[t];
        aij[ne] = coefs[t];
        ++ne;
    }
    // Distinct variables by sorting the terms' own list: no array over all
    // of the graph's variables per wrapper.
    used.assign(jcol.data, jcol.data + ne);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
}

MMWrapper::~MMWrapper() { delete evaluator; }

// jcol is rewritten here from graph variables to evaluator numbers, so setup works once per
// wrapper.
void MMWrapper::setup(int nV_, const int* vnum, AD* ad_) {
    ad = ad_;
    nV = nV_;
    const int nVarAD = ad->getNVar();
    char buf[160];
    for (int t = 0; t < ne; ++t) {
        if (jcol[t] >= nVarAD) {
            std::snprintf(buf, sizeof buf, "MMWrapper:: impossible, jcol[%d] = %d >= nVarAD(%d) \n", t, jcol[t],
                          nVarAD);
            impossible(buf);
        }
        if (jcol[t] < 0) {
            std::snprintf(buf, sizeof buf, "MMWrapper:: impossible, jcol[%d] = %d < 0 \n", t, jcol[t]);
            impossible(buf);
        }
    }
    // used: the distinct graph variables, ascending; number: the evaluator
    // number of each, given in the order of the local variables.
    nvar = static_cast<int>(used.size());
    std::vector<int> number(used.size(), -1);
    auto position = [&](int g) {
        const auto it = std::lower_bound(used.begin(), used.end(), g);
        return it != used.end() && *it == g ? static_cast<int>(it - used.begin()) : -1;
    };
    extVnum.assign(static_cast<size_t>(nvar), -1);
    adVar.assign(static_cast<size_t>(nvar), -1);
    intVnum.assign(static_cast<size_t>(nV > 0 ? nV : 0), -1);
    int lp = 0;
    for (int i = 0; i < nV; ++i) {
        // A local variable the forms do not use keeps intVnum -1. With used = {4, 9} and vnum =
        // {2, 4, 9}, intVnum becomes {-1, 0, 1}, extVnum {1, 2} and adVar {4, 9}.
        const int u = position(vnum[i]);
        if (u < 0) continue;
        if (lp >= nvar) {
            std::snprintf(buf, sizeof buf, "MMWrapper::setup Impossible, lp = %d >= nvar = %d\n", lp, nvar);
            impossible(buf);
        }
        number[static_cast<size_t>(u)] = lp;
        extVnum[static_cast<size_t>(lp)] = i;
        adVar[static_cast<size_t>(lp)] = vnum[i];
        intVnum[static_cast<size_t>(i)] = lp;
        ++lp;
    }
    // A shortfall means that vnum lacks a variable the forms need. A used variable listed twice in
    // vnum shows up here or at the check in the loop.
    if (lp != nvar) {
        std::snprintf(buf, sizeof buf, "MMWrapper::setup Impossible. lp = %d != nvar = %d\n", lp, nvar);
        impossible(buf);
    }
    for (int t = 0; t < ne; ++t) {
        const int e = number[static_cast<size_t>(position(jcol[t]))];
        if (e < 0) {
            std::snprintf(buf, sizeof buf, "MMWrapper::setup Impossible, ipfor[jcol[%d]] = %d\n", t, e);
            impossible(buf);
        }
        jcol[t] = e;
    }
    Block<int> rowStart;
    Block<int> cols;
    Block<double> vals;
    int packed = 0;
    wcsp_pack_into_blocks(0, nfnc, ne, ifunc.data, jcol.data, aij.data, &packed, rowStart, cols, vals);
    LinearForms forms(nvar, nfnc, f0.data, rowStart.data, cols.data, vals.data);
    switch (kind) {
    case 1: evaluator = new MinMax(1, forms, nullptr); break;
    case 2: evaluator = new MinMax(0, forms, nullptr); break;
    case 3: evaluator = new MinMax(1, forms, constPart.data); break;
    case 4: evaluator = new MinMax(0, forms, constPart.data); break;
    case 5:
        // With both bounds, constPart holds the nfnc lower bounds and then the nfnc upper ones.
        // Count keeps these pointers without copying, so constPart must not be resized while the
        // evaluator lives.
        if (countLower && countUpper) evaluator = new Count(forms, constPart.data, constPart.data + nfnc);
        else if (countLower) evaluator = new Count(forms, constPart.data, nullptr);
        else if (countUpper) evaluator = new Count(forms, nullptr, constPart.data);
        else MsgStream << "MMWrapper: Impossible\n";  // refused by the constructor already
        break;
    default: impossible("MMWrapper::Unknown operator\n");
    }
    // All zeros, which matches the state a new evaluator starts in.
    xloc.assign(static_cast<size_t>(nvar), 0);
    curVar = savedVar = savedVal = -1;
}

// Returns -1 for a valid local variable that the forms do not use; an index out of range is fatal.
int MMWrapper::getIntVnum(int i) const {
    if (i < 0 || i >= nV) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "MMWrapper::getIntVnum invalid argument i = %d, nV = %d\n", i, nV);
        impossible(buf);
    }
    return intVnum[static_cast<size_t>(i)];
}

int MMWrapper::getExtVnum(int i) const {
    if (i < 0 || i >= nvar) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "MMWrapper::getExtVnum invalid argument i = %d, nvar = %d\n", i, nvar);
        impossible(buf);
    }
    return extVnum[static_cast<size_t>(i)];
}

double MMWrapper::stepDelta(int commit) {
    // -1: the moving variable is not used by the forms.
    if (!evaluator || curVar < 0) return 0.0;
    if (curVar >= nvar) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "MMWrapper::stepDelta invalid variable curVar = %d, nvar = %d\n", curVar,
                      nvar);
        impossible(buf);
    }
    // The change is read before the flip, because getDV prices a flip from the present state.
    const double d = evaluator->getDV(curVar);
    if (commit) {
        xloc[static_cast<size_t>(curVar)] = 1 - xloc[static_cast<size_t>(curVar)];
        evaluator->flip(curVar);
    }
    return d;
}

// A negative i saves the variable currently set to move. savedVar = -1 records that there is
// nothing to put back. One variable is remembered, so a second save replaces the first.
void MMWrapper::saveState(int i) {
    savedVar = i < 0 ? curVar : getIntVnum(i);
    if (savedVar >= nvar) savedVar = -1;
    if (savedVar >= 0) savedVal = xloc[static_cast<size_t>(savedVar)];
}

// Flips back when the value really changed; after an uncommitted trial there is nothing to do.
void MMWrapper::restoreState() {
    if (savedVar >= 0 && xloc[static_cast<size_t>(savedVar)] != savedVal) {
        xloc[static_cast<size_t>(savedVar)] = savedVal;
        if (evaluator) evaluator->flip(savedVar);
    }
}

// values is indexed by local variable, and extVnum leads from evaluator numbers to it. The cast
// drops any fraction, so the values are expected to be 0 or 1.
void MMWrapper::loadAssignment(const double* values) {
    for (int k = 0; k < nvar; ++k)
        xloc[static_cast<size_t>(k)] = static_cast<int>(values[extVnum[static_cast<size_t>(k)]]);
    if (evaluator) evaluator->update(xloc.data());
}

namespace {

// The wrapper is returned even when success is 0, so it still has to be released through
// destroy_wrapper.
MMWrapper* create_wrapper(EF* ef, int nSons, AD* engine, int index, int& success) {
    int ok = 0;
    MMWrapper* w = new MMWrapper(ef, nSons, engine, index, &ok);
    success = ok;
    return w;
}
void destroy_wrapper(MMWrapper* w) { delete w; }
int wrapper_var_count(MMWrapper* w) { return static_cast<int>(w->usedVariables().size()); }
// The list is filled in the constructor and not changed later, so the pointer holds as long as the
// wrapper does.
const int* wrapper_var_list(MMWrapper* w) { return w->usedVariables().data(); }

}  // namespace

void wcsp_register_mm_wrapper() {
    mm_wrapper_services.create = create_wrapper;
    mm_wrapper_services.destroy = destroy_wrapper;
    mm_wrapper_services.varCount = wrapper_var_count;
    mm_wrapper_services.varList = wrapper_var_list;
}

// A null operator gives false. The tests must agree with those of the constructor, which ends the
// run for an operator it does not know.
bool wcsp_is_mm_operator(EF* ef) {
    return ef && (ef == MaxNEF_instance || ef == MinNEF_instance || ef == ArgmaxEF_instance ||
                  ef == ArgminEF_instance || std::strcmp(ef->getName(), "Count") == 0);
}
