// Expansion of a module: every equation enters its rows, the engine is set
// up, and the module numbers the variables the solvers see, merges the
// bound rows into the variables' bound records and moves fixed variables
// to the end of the solver order.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "expr/ad.h"
#include "expr/elem_report.h"
#include "expr/expr_name_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "kelvo/kelvo_result.h"
#include "model/bound.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"
#include "runtime/progress.h"

namespace {

template <class T>
void push(Block<T>& block, int count, const T& value) {
    block.grow(static_cast<std::int64_t>(count) + 1);
    block[count] = value;
}

ProgressIndicator* indicator() { return progress_indicator(); }

void set_constant_row_flag(int v) {
    if (ProgressIndicator* p = indicator()) p->constantRowFlag = v;
}
int constant_row_flag() { return indicator() ? indicator()->constantRowFlag : 0; }

// Message 1 on an empty intersection, then the fatal exit.
[[noreturn]] void bound_conflict(const PGVar* v, const char* text, const char* detail) {
    if (message3(1, v->name, text)) MsgStream << detail;
    fatal_exit();
}

// Expands equation i; a row that can never hold stops the run after it.
void expand_one(System* m, int total, int i, bool check) {
    EquationNode* eq = m->equations[i];
    ModelSeams& s = model_seams();
    if (check && s.equation_prepare) s.equation_prepare(eq);
    if (s.equation_expand) s.equation_expand(eq, total, i);
    m->report_constant_rows();
    if (!check) return;
    if (constant_row_flag() >= 2) {
        message1(216);
        if (!m->deferInfeasibleRows) fatal_exit();
        if (m->infeasibleRowText.empty()) {
            // The numbered message alone, without the line that places it.
            std::string text = message_buffer_text();
            if (const size_t at = text.find("<<"); at != std::string::npos) text.erase(0, at);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            m->infeasibleRowText = text;
        }
    }
    set_constant_row_flag(0);
}

// Once set up, the engine answers what the run asks of its rows; the trees
// under the rows' roots are freed, and with them the pool chunks they
// filled, so that the method builds its own data in the memory they held.
// A semidefinite model keeps them: its matrices are found by following the
// roots' definitions.
void release_entered_trees(System* m) {
    if (m->sdpData) return;
    if (release_entered_definitions(m->ad) == 0) return;
    release_empty_pool_chunks();
}

}  // namespace

void System::expand(const char* label, int incremental) {
    (void)label;
    expanded = 1;
    processEEqs();

    ElemMatchReport& report = elem_match_report();
    if (report.closedCount() > 0) {
        report.resetAll();
        fatal_exit();
    }
    set_constant_row_flag(0);
    constantRowsHeld = 0;
    if (ad->DataIsSet) ad->undoSetup();

    bool announced = false;
    if (!incremental) {
        infeasibleRowText.clear();
        send_status_title("システム展開開始");
        announced = true;
        lastResult = nullptr;
        lastResultEquationCount = 0;
        for (int i = 0; i < boundRowCount; ++i) delete boundRows[i];
        boundRowCount = 0;
        expandedEquationCount = equationCount;
        for (int i = 0; i < equationCount; ++i) expand_one(this, equationCount, i, true);
        report_expansion_progress(equationCount, equationCount, nullptr, 0, 0, nullptr);
        send_status_title("自動微分用データ作成中");
    } else {
        const int old = expandedEquationCount;
        for (int i = 0; i < old; ++i) expand_one(this, old, i, false);
        if (old < equationCount) {
            send_status_title("システム展開開始");
            send_status_title("追加分の式展開開始");
            announced = true;
            for (int i = old; i < equationCount; ++i) expand_one(this, equationCount, i, true);
            report_expansion_progress(equationCount, equationCount, nullptr, 0, 0, nullptr);
        }
        expandedEquationCount = equationCount;
        if (announced) send_status_title("自動微分用データ作成中");
    }

    ad->setup();
    release_entered_trees(this);

    // Solver numbering from scratch; -1 marks engine variables that take
    // no part.
    const int nAd = ad->nVar;
    for (int i = 0; i < solverVariableCount; ++i)
        if (solverVariables[i]) solverVariables[i]->sysIndex = -1;
    solverVariables.resize(nAd);
    adToSolver.resize(nAd);
    for (int k = 0; k < nAd; ++k) {
        adToSolver[k] = -1;
        solverVariables[k] = nullptr;
    }
    solverVariableCount = 0;
    fixedVariableCount = 0;

    // Bound rows grouped by variable in one pass, entry order kept: the
    // first row of each variable, and per row the next row on its variable.
    std::unordered_map<const PGVar*, int> firstRow;
    Block<int> nextOnVariable(boundRowCount);
    {
        std::unordered_map<const PGVar*, int> lastRow;
        firstRow.reserve(static_cast<std::size_t>(boundRowCount));
        lastRow.reserve(static_cast<std::size_t>(boundRowCount));
        for (int i = 0; i < boundRowCount; ++i) {
            nextOnVariable[i] = -1;
            const PGVar* v = boundRowVariables[i];
            auto it = lastRow.find(v);
            if (it == lastRow.end()) {
                firstRow.emplace(v, i);
                lastRow.emplace(v, i);
            } else {
                nextOnVariable[it->second] = i;
                it->second = i;
            }
        }
    }
    auto firstRowOf = [&](const PGVar* v) -> int {
        auto it = firstRow.find(v);
        return it == firstRow.end() ? -1 : it->second;
    };

    auto number = [&](PGVar* v, Bound* bound) {
        if (v->sysIndex2 >= 0) {
            delete bound;
            return;
        }
        v->sysIndex2 = variableRecordCount;
        push(variableValues, variableRecordCount, v->value);
        push(variableBounds, variableRecordCount, bound);
        if (carriesDuals) push(variableDuals, variableRecordCount, 0.0);
        ++variableRecordCount;
    };
    auto append = [&](PGVar* v) {
        const int s = solverVariableCount;
        push(solverVariables, s, v);
        ++solverVariableCount;
        return s;
    };

    for (int d = 0; d < variableDeclarationCount; ++d) {
        ExprNameNode* decl = variableDeclarations[d];
        if (!decl) continue;
        ExprEntryHolder& h = decl->varEntries;
        for (int cn = 0; cn <= h.maxCn; ++cn) {
            ExprEntryTable* t = h.table(cn);
            if (!t) continue;
            for (std::int64_t c = 0; c < t->cells.capacity; ++c) {
                PGVar* v = static_cast<PGVar*>(t->cells[c]);
                if (!v) continue;
                const int k = v->adIndex();
                if (k >= 0 && k < nAd) {
                    number(v, new Bound(4, 0.0, 0.0));
                    const int s = append(v);
                    adToSolver[k] = s;
                    continue;
                }
                const int first = firstRowOf(v);
                if (first < 0) continue;
                const bool fresh = v->sysIndex2 < 0;
                number(v, new Bound(*boundRows[first]));
                const int s = solverVariableCount;
                boundRowColumns[first] = s;
                Bound* rec = variableBounds[v->sysIndex2];
                // A fresh record already is the first row; an old one takes it in.
                for (int j = fresh ? nextOnVariable[first] : first; j >= 0; j = nextOnVariable[j]) {
                    boundRowColumns[j] = s;
                    const char* text = nullptr;
                    rec->merge(*boundRows[j], &text);
                    if (text) bound_conflict(v, text, "BOUND ERROR: INTERSECTION ERROR.\n");
                }
                append(v);
                if (message_detail_switch())
                    MsgStream << v->getName() << " DOES NOT APPEAR" << " IN ANY OF THE EQUATIONS.\n";
            }
        }
    }
    for (int i = 0; i < solverVariableCount; ++i) solverVariables[i]->sysIndex = i;

    for (int i = 0; i < boundRowCount; ++i) {
        PGVar* v = boundRowVariables[i];
        const int r = v->sysIndex2;
        const int k = v->adIndex();
        if (k >= 0 && k < nAd && r >= 0) {
            const char* text = nullptr;
            variableBounds[r]->merge(*boundRows[i], &text);
            if (text) bound_conflict(v, text, "BOUND ERROR: INTERSECTION ERROR.\n");
            boundRowColumns[i] = adToSolver[k];
        }
        if (v->fixState && r >= 0) {
            const char* text = nullptr;
            if (!variableBounds[r]->contains(variableValues[r], &text))
                bound_conflict(v, text, "SystemEx::Fix routine\n");
        }
    }

    // Active marks: per variable record, the first row carrying the final
    // lower limit gets 1, the first carrying the final upper limit 2.
    {
        Block<int> mark(variableRecordCount);
        for (int r = 0; r < variableRecordCount; ++r) mark[r] = 0;
        boundRowActive.grow(boundRowCount);
        for (int i = 0; i < boundRowCount; ++i) {
            boundRowActive[i] = 0;
            const int r = boundRowVariables[i]->sysIndex2;
            if (r < 0 || r >= variableRecordCount) continue;
            const Bound& R = *variableBounds[r];
            const Bound& b = *boundRows[i];
            // Only the limits the row carries count.
            const bool hasLower = b.kind == 0 || b.kind == 2 || b.kind == 3;
            const bool hasUpper = b.kind == 1 || b.kind == 2 || b.kind == 3;
            if (hasLower && !(mark[r] & 1) && b.lower == R.lower) {
                boundRowActive[i] |= 1;
                mark[r] |= 1;
            }
            if (hasUpper && !(mark[r] & 2) && b.upper == R.upper) {
                boundRowActive[i] |= 2;
                mark[r] |= 2;
            }
        }
    }

    if (announced) send_status_title("システム展開終了");
    orderVariables();

    // The semidefinite data learns which solver variables are fixed.
    ModelSeams& s = model_seams();
    if (sdpData && s.sdp_set_fixed_value) {
        for (int i = 0; i < solverVariableCount; ++i) {
            const Bound* b = getVarBoundRec(i);
            double value = 0.0;
            if (b && b->fixedValue(&value)) s.sdp_set_fixed_value(sdpData, i, value);
        }
    }
}

void System::orderVariables() {
    fixedVariableCount = 0;
    applyPendingFixes();
    const int n = solverVariableCount;
    // New order by old solver number: the others first, then the fixed
    // ones, each in their relative order.
    Block<int> order(n);
    int nKept = 0;
    for (int i = 0; i < n; ++i)
        if (!solverVariables[i]->fixState) order[nKept++] = i;
    for (int i = 0; i < n; ++i)
        if (solverVariables[i]->fixState) order[nKept + fixedVariableCount++] = i;
    if (fixedVariableCount > 0) {
        // Every place that holds a solver number follows the move.
        Block<int> newNumber(n);
        Block<PGVar*> old(n);
        for (int i = 0; i < n; ++i) {
            old[i] = solverVariables[i];
            newNumber[order[i]] = i;
        }
        for (int i = 0; i < n; ++i) {
            PGVar* v = old[order[i]];
            solverVariables[i] = v;
            v->sysIndex = i;
            const int k = v->adIndex();
            if (k >= 0 && k < adToSolver.capacity) adToSolver[k] = i;
        }
        for (int j = 0; j < boundRowCount; ++j) {
            const int c = boundRowColumns[j];
            if (c >= 0 && c < n) boundRowColumns[j] = newNumber[c];
        }
    }

    for (std::int64_t i = 0; i < fixedBounds.capacity; ++i) delete fixedBounds[i];
    fixedBounds.resize(0);
    fixedBounds.resize(n);
    const int firstFixed = n - fixedVariableCount;
    for (int s = firstFixed; s < n; ++s) {
        PGVar* v = solverVariables[s];
        const int k = v->adIndex();
        const double value = k >= 0 && k < ad->nVar && ad->DataIsSet ? ad->values[k] : v->value;
        fixedBounds[s] = new Bound(3, value, value);
    }
}

void System::loadStartValues() {
    startValues.resize(solverVariableCount);
    for (int i = 0; i < solverVariableCount; ++i) {
        PGVar* v = solverVariables[i];
        const int k = v->adIndex();
        startValues[i] = k >= 0 && k < ad->nVar && ad->DataIsSet ? ad->values[k] : v->value;
    }
}

void System::loadPreviousDuals() {
    if (!lastResult) {
        carriesDuals = 0;
        return;
    }
    if (lastResult->errorCode != 0) return;
    carriesDuals = 1;
    variableDuals.resize(variableRecordCount);
    for (int r = 0; r < variableRecordCount; ++r) variableDuals[r] = 0.0;
    for (int i = 0; i < solverVariableCount; ++i) {
        PGVar* v = solverVariables[i];
        const int k = v->adIndex();
        const int r = v->sysIndex2;
        if (k < 0 || r < 0 || r >= variableRecordCount || k >= adToSolver.capacity) continue;
        const int s = adToSolver[k];
        if (s >= 0) variableDuals[r] = lastResult->variableDualRef(s);
    }
}
