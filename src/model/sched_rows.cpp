// General rows of a scheduling model: the model's linear rows and the
// products of mode indicators and time terms as the engines read them, and
// the report of a finished schedule into the result record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "model/bound.h"
#include "model/sched_model_eval.h"
#include "model/sched_problem.h"
#include "model/system.h"
#include "runtime/msg.h"

namespace {

// Shows the built-in text only if the message call asks for it by returning nonzero. As it never
// returns, reportCode needs no return value after its failing cases.
[[noreturn]] void stop(int no, const std::string& own, const char* a1 = nullptr) {
    const int ask = a1 ? message2(no, a1) : message1(no);
    if (ask) MsgStream << own.c_str();
    fatal_exit();
}

// Lets a std::string be built from a name that may be null.
const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

void SchedulingProblemData::buildLinearRows(int engine, System* system, const SchedCandidates& candidates,
                                            SchedLinearRows& out) {
    out = SchedLinearRows();
    const int nFuncs = system ? system->NumFuncs() : 0;
    // Sums the constant elements per function; rowSense later takes each sum together with the
    // row's bound.
    std::vector<double> constant(static_cast<size_t>(nFuncs), 0.0);
    if (system) {
        const int n = system->getNumLinearElems();
        std::vector<int> funcs(n), vars(n);
        std::vector<double> vals(n);
        if (n > 0) system->getLinearElems(funcs.data(), vars.data(), vals.data());
        int k = 0;
        // Terms: every element before the first constant part.
        for (; k < n && vars[k] != -1; ++k) {
            const int f = funcs[k];
            // A new row opens whenever the function number changes, so the elements of one
            // function must arrive next to each other. A function without terms gets no entry in
            // row, though it still gets a sense below.
            if (out.row.empty() || out.row.back() != f) {
                out.row.push_back(f);
                out.termStart.push_back(static_cast<int>(out.termActivity.size()));
            }
            const PGVar* v = system->getVarPGVar(vars[k]);
            const int code = termCodeOf(v);  // an activity variable stops here (255)
            // Mode -2 marks a term that is not tied to a mode; only indicators replace it.
            int activity = 0, mode = -2;
            if (v->kind == kSchedIndicator) {
                // An indicator is not an activity itself: its own number leads through
                // booleanActivity and booleanMode to the activity and the mode it stands for.
                const int j = indexOf(v);
                activity = indexOf(booleanActivity[j]);
                mode = checkIndicatorMode(activity, *booleanMode[j], candidates.candidateStart,
                                          candidates.candidateModes, false);
            } else {
                activity = indexOf(v);
            }
            out.termActivity.push_back(activity);
            out.termMode.push_back(mode);
            out.termCode.push_back(code);
            out.termCoef.push_back(static_cast<int>(vals[k]));
        }
        // The rest: the rows' constant parts.
        for (; k < n; ++k)
            if (funcs[k] >= 0 && funcs[k] < nFuncs) constant[funcs[k]] += vals[k];
    }
    // Senses and right-hand sides of every model row.
    out.rhsStart.push_back(0);
    // Senses are kept for every function, and rhsStart marks where each one's values begin. A free
    // row, a row with one value and a row of sense 2 give the offsets 0, 0, 1, 3, so the free row
    // has an empty range.
    for (int f = 0; f < nFuncs; ++f) {
        const Bound* b = system->getFuncBound(f);
        const RowSense r = b ? rowSense(*b, constant[f], system->getFuncName(f)) : RowSense();
        if (!r.present) {
            out.sense.push_back(kSenseFree);
        } else {
            out.sense.push_back(r.sense);
            out.rhs.push_back(r.rhs);
            if (r.sense == 2) out.rhs.push_back(r.rhs2);
        }
        out.rhsStart.push_back(static_cast<int>(out.rhs.size()));
    }
    // Added rows are numbered on from here, which keeps their senses and right-hand sides at the
    // position of their row number.
    out.nModelRows = nFuncs;
    // Engine 1: a fixed time t of an activity as two hard rows against the
    // source's completion: source.end - time <= -t and time - source.end <= t.
    if (engine == 1) {
        for (int a = 0; a < activityVars.count; ++a) {
            const PGVar* s = startVars[a];
            const PGVar* e = endVars[a];
            if (!s->schedFixed && !e->schedFixed) continue;
            // Code 2 refers to the start and 3 to the completion. When both are fixed, only the
            // start gets rows.
            const int code = s->schedFixed ? 2 : 3;
            const int t = static_cast<int>((s->schedFixed ? s : e)->getValue());
            for (int side = 0; side < 2; ++side) {
                out.row.push_back(out.nModelRows++);
                out.termStart.push_back(static_cast<int>(out.termActivity.size()));
                // Side 0 puts the source first and side 1 the activity, with coefficients 1 and -1
                // both times. For t = 5 the right-hand sides are -5 and 5, which together force
                // the time to be exactly 5 after the source's completion.
                const int first = side == 0 ? 0 : a, second = side == 0 ? a : 0;
                const int firstCode = side == 0 ? 3 : code, secondCode = side == 0 ? code : 3;
                out.termActivity.insert(out.termActivity.end(), {first, second});
                out.termMode.insert(out.termMode.end(), {-2, -2});
                out.termCode.insert(out.termCode.end(), {firstCode, secondCode});
                out.termCoef.insert(out.termCoef.end(), {1, -1});
                out.sense.push_back(-1);
                out.rhs.push_back(side == 0 ? -t : t);
                out.rhsStart.push_back(static_cast<int>(out.rhs.size()));
                ++nSoftConstraints;
            }
        }
    }
    // The closing offset must follow the last added row: the loop below reads termStart[r + 1] for
    // the last row too.
    out.termStart.push_back(static_cast<int>(out.termActivity.size()));
    for (int r = 0; r < out.count(); ++r) {
        int flag = 0;
        // Stops at the first term of code 1. The flags follow the entries of row, not the model's
        // function numbers.
        for (int k = out.termStart[r]; k < out.termStart[r + 1] && !flag; ++k) flag = out.termCode[k] == 1;
        out.hasIndicator.push_back(flag);
    }
    // Adds to the member, on top of the rows counted for fixed times above.
    nSoftConstraints += nFuncs;
}

void SchedulingProblemData::buildProductRows(System* system, SchedProductRows& out) {
    out = SchedProductRows();
    const int n = system ? system->getNumQuadElems() : 0;
    if (n <= 0) {
        // Even with no products start holds one offset, so the number of rows is its size less one
        // in either case.
        out.start.push_back(0);
        return;
    }
    std::vector<int> funcs(n), var1(n), var2(n);
    std::vector<double> vals(n);
    system->getQuadElems(funcs.data(), var1.data(), var2.data(), vals.data());
    // Grouped by model row, elements of one row in their order.
    std::vector<int> order(n);
    for (int k = 0; k < n; ++k) order[k] = k;
    // Sorts positions and leaves the four arrays alone. Functions 2, 0, 2 give the order 1, 0, 2,
    // hence rows 0 and 2 with start 0, 1, 3. Without the grouping, function 2 would be opened
    // twice.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return funcs[a] < funcs[b]; });
    for (int k : order) {
        const int f = funcs[k];
        const PGVar* a = system->getVarPGVar(var1[k]);
        const PGVar* b = system->getVarPGVar(var2[k]);
        const SchedProduct p = checkProduct(a, b, system->getFuncName(f));
        if (out.row.empty() || out.row.back() != f) {
            out.row.push_back(f);
            out.start.push_back(static_cast<int>(out.coef.size()));
        }
        out.coef.push_back(static_cast<int>(vals[k]));
        out.activity.push_back(p.activity);
        out.mode.push_back(p.mode);
        out.code.push_back(p.code);
    }
    out.start.push_back(static_cast<int>(out.coef.size()));
}

// Translates a bound's kind into the code of the result record, for model rows and bounded
// variables alike. Kinds that cannot be reported end the run.
int SchedulingProblemData::reportCode(const Bound& b, const char* name) {
    double fixed = 0.0;
    switch (b.kind) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            // A range that comes down to one value is reported with the same code as kind 3.
            return b.fixedValue(&fixed) ? 0 : 3;
        case 3:
            return 0;
        case 4:
            return 4;
        case 5:
        case 6:
            stop(317, "completionTime, tardiness 以外は Objective に設定する事は出来ません.\n");
        default: {
            const std::string n = text_or_empty(name);
            stop(243, "制約" + n + "は rcpsp では扱う事は出来ません.\n", n.c_str());
        }
    }
}

void SchedulingProblemData::reportResult(System* system, const std::vector<double>& rowWeights, kelvoResult* r) {
    // Without a result record there is nothing to fill, so sched_report_current can pass
    // current_result on unchecked.
    if (!r) return;
    const int nAct = activityVars.count;
    const int nModes = modeSet ? modeSet->getnElem() : 0;
    const std::string dummy = std::string("\"") + kDummyModeText + "\"";
    // Per activity: start and completion as the bound pair of a range.
    std::vector<double> zero(nAct, 0.0), lower(nAct), upper(nAct);
    std::vector<int> code(nAct, 3), kind(nAct, 0);
    std::vector<std::string> modeText(nAct);
    for (int a = 0; a < nAct; ++a) {
        lower[a] = startVars[a]->getValue();
        upper[a] = endVars[a]->getValue();
        int m = static_cast<int>(activityVars[a]->getValue());
        // With 3 modes in the set, 0 to 2 are its elements, 3 is the dummy mode, and a higher
        // number is looked up in modelModeOf by activity and mode. A number not found there
        // becomes -1 and is shown as the dummy.
        if (m > nModes) {
            auto it = modelModeOf.find({a, m});
            m = it != modelModeOf.end() ? it->second : -1;
        }
        // The first and last activities are shown with the dummy mode whatever value they carry.
        if (a == 0 || a == nAct - 1 || m == nModes || m < 0)
            modeText[a] = dummy;
        else
            modeText[a] = sched_quoted(modeSet->getElemValue(m));
    }
    // Per model row: value at the schedule, weight and report code.
    const int nRows = system ? system->NumFuncs() : 0;
    // The schedule's values have to be copied into the system before the rows are evaluated below,
    // or the row values would belong to an earlier point.
    if (system)
        for (int i = 0; i < system->NumVars(); ++i) {
            PGVar* v = system->getVarPGVar(i);
            if (v) system->setVarValue(i, v->getValue());
        }
    const int defaultWeight = static_cast<int>(g_kelvoPrm.defaultConstraintWeight);
    std::vector<double> value(nRows), weight(nRows), rowLower(nRows), rowUpper(nRows);
    // Code 4 stays for a row without a bound record, and its limits stay 0.
    std::vector<int> rowCode(nRows, 4);
    for (int i = 0; i < nRows; ++i) {
        value[i] = system->evalLinearPart(i) + system->evalQuadraticPart(i);
        // rowWeights may be shorter than the number of rows; a missing weight counts as 0. The
        // fraction is cut before the test, so 0.5 also turns into the default weight.
        int w = static_cast<int>(i < static_cast<int>(rowWeights.size()) ? rowWeights[i] : 0.0);
        if (w == 0) w = defaultWeight;
        weight[i] = w;
        const Bound* b = system->getFuncBound(i);
        if (!b) continue;
        rowCode[i] = reportCode(*b, system->getFuncName(i));
        rowLower[i] = b->lower;
        rowUpper[i] = b->upper;
    }
    // Per bounded variable: its bound and weight.
    std::vector<double> bValue, bLower, bUpper, bWeight;
    std::vector<int> bCode;
    std::vector<std::string> bName;
    const int nVars = system ? system->NumVars() : 0;
    for (int i = 0; i < nVars; ++i) {
        const Bound* b = system->getVarBoundRec(i);
        const PGVar* v = system->getVarPGVar(i);
        // Variables of kind 4 are left out, so the bound vectors are numbered by their own count
        // and not by variable number.
        if (!b || !v || b->kind == 4) continue;
        bCode.push_back(reportCode(*b, v->getName()));
        bValue.push_back(v->getValue());
        bLower.push_back(b->lower);
        bUpper.push_back(b->upper);
        // Here the weight is compared as a double and not cut: 0.5 stays 0.5, and only an exact 0
        // takes the default.
        bWeight.push_back(v->boundWeight == 0.0 ? g_kelvoPrm.defaultConstraintWeight : v->boundWeight);
        bName.push_back(text_or_empty(v->getName()));
    }
    // The value of an activity is its start, within its [start, completion]
    // pair: a value of 0 outside it would show as a bound infeasibility.
    r->setVectors(nAct, lower.data(), code.data(), zero.data(), lower.data(), upper.data(), nullptr, nRows,
                  value.data(), rowCode.data(), weight.data(), rowLower.data(), rowUpper.data(), nullptr, kind.data(),
                  nullptr);
    // The pointers refer into modeText and bName, so these must stay alive and unchanged until
    // setScheduleVectors has returned.
    std::vector<const char*> modePtr(nAct), boundNamePtr(bName.size());
    for (int a = 0; a < nAct; ++a) modePtr[a] = modeText[a].c_str();
    for (size_t k = 0; k < bName.size(); ++k) boundNamePtr[k] = bName[k].c_str();
    r->setScheduleVectors(nAct, modePtr.data(), static_cast<int>(bCode.size()), bValue.data(), bCode.data(),
                          bLower.data(), bUpper.data(), boundNamePtr.data(), bWeight.data());
    for (int a = 0; a < nAct; ++a) r->setVariableName(a, activityVars[a]->getName());
    // With no system nRows is 0, so the loop does not touch the null pointer.
    for (int i = 0; i < nRows; ++i) r->setFunctionName(i, system->getFuncName(i));
}

// Gives 0 when no system is current.
int sched_model_row_count() {
    System* m = current_system();
    return m ? m->NumFuncs() : 0;
}

void sched_report_current(const std::vector<double>& rowWeights) {
    scheduling_model()->reportResult(current_system(), rowWeights, current_result);
}
