/*
 * Keeps the single scheduling model of a run and carries data between it and the engine. The model
 * is created on first request and dropped by a clear hook, together with the source and sink
 * activities held in globals. Its variable lists are parallel, so a position found by name in one
 * list also reaches the start, end and process times. Results are written back to the variables by
 * position, with engine modes translated to model modes, and initial modes take the opposite way.
 * Resetting the derived data empties the expansion lists but keeps the declarations.
 */
#include "model/sched_problem.h"

#include <cstdlib>
#include <cstring>

#include "expr/expr_node.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "model/expression_nodes.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/run_control.h"

// Owned by the model although stored outside it: its destructor deletes both and sets them to
// null.
ActivityDecl* g_sourceActivity = nullptr;
ActivityDecl* g_sinkActivity = nullptr;

namespace {

SchedulingProblemData* g_model = nullptr;

// The object's pointers lead into the run's pools: a new run starts anew.
void drop_scheduling_model() {
    delete g_model;
    g_model = nullptr;
    // The destructor has cleared both if a model existed; these lines also cover the case in which
    // none was created.
    g_sourceActivity = nullptr;
    g_sinkActivity = nullptr;
}
TALVIK_BIND_POOLED_HOLDER_CLEAR(drop_scheduling_model)

char* copy_text(const char* s) {
    const size_t n = std::strlen(s);
    // Allocated with malloc because freeStringArray releases the copies with free; the extra byte
    // holds the terminator.
    char* c = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(c, s, n + 1);
    return c;
}

// The element value of a mode given as a number or a text.
ElemValue value_of_text(const char* text) {
    ElemValue v(1, 0);
    v[0].setText(text);
    return v;
}

}  // namespace

SchedulingProblemData* scheduling_model() {
    if (!g_model) {
        // The hook is bound again for each new model, since a dropped one leaves g_model null and
        // leads back here.
        talvik_bind_pooled_holder_clear(drop_scheduling_model);
        g_model = new SchedulingProblemData();
    }
    return g_model;
}

// Lets callers ask for a model without creating one, which scheduling_model would do.
int scheduling_model_exists() { return g_model != nullptr; }

SchedulingProblemData::SchedulingProblemData() = default;

SchedulingProblemData::~SchedulingProblemData() {
    for (int i = 0; i < activities.count; ++i) delete activities[i];
    for (int i = 0; i < resourceRequires.count; ++i) delete resourceRequires[i];
    for (int i = 0; i < resourceCapacities.count; ++i) delete resourceCapacities[i];
    for (int i = 0; i < modeIndicatorDecls.count; ++i) delete modeIndicatorDecls[i];
    for (auto* list : {&precedences, &immediatePrecedences, &modeOrders})
        for (int i = 0; i < list->count; ++i) delete (*list)[i];
    // These element values belong to the model, unlike the variables in the neighbouring lists,
    // which are not deleted here.
    for (int i = 0; i < booleanMode.count; ++i) delete booleanMode[i];
    // The source and sink are kept apart from the activity list.
    if (g_sourceActivity) delete g_sourceActivity;
    if (g_sinkActivity) delete g_sinkActivity;
    g_sourceActivity = g_sinkActivity = nullptr;
    delete restartFiles;
}

bool SchedulingProblemData::hasSourceActivity() const { return g_sourceActivity != nullptr; }
bool SchedulingProblemData::hasSinkActivity() const { return g_sinkActivity != nullptr; }

void SchedulingProblemData::setRunControlRunning() { set_run_control_word(0); }
void SchedulingProblemData::setRunControlPaused() { set_run_control_word(1); }

// ---------------------------------------------------------------- lookups

SchedList<PGVar*>* SchedulingProblemData::listOfKind(int kind) {
    switch (kind) {
        case kSchedActivity:
            return &activityVars;
        case kSchedStart:
            return &startVars;
        case kSchedEnd:
            return &endVars;
        case kSchedProcess:
            return &processVars;
        case kSchedOrder:
            return &orderVars;
        case kSchedIndicator:
            return &booleanVars;
        default:
            return nullptr;
    }
}

// Gives the position in the list of the variable's kind, or -1 for null, a kind without list or an
// unknown name. The name map is built on demand, so repeated lookups do not scan the list.
int SchedulingProblemData::indexOf(const PGVar* v) {
    if (!v) return -1;
    SchedList<PGVar*>* list = listOfKind(v->kind);
    if (!list) return -1;
    // One name map per kind; extended as the list grows, rebuilt when the
    // list was emptied since (the first match is kept).
    std::unordered_map<std::string, int>& names = nameIndex_[v->kind];
    int& done = indexedCount_[v->kind];
    if (indexedList_[v->kind] != list || done > list->count) {
        names.clear();
        done = 0;
        indexedList_[v->kind] = list;
    }
    // Continues where the last call stopped: with 10 names indexed and 12 in the list, positions
    // 10 and 11 are added. emplace leaves an existing name alone, so the first position wins.
    for (; done < list->count; ++done) names.emplace((*list)[done]->getName(), done);
    auto it = names.find(v->getName());
    return it == names.end() ? -1 : it->second;
}

// Works from any of an activity's five variables, since their lists share positions: the end
// variable at 3 leads to startVars[3].
PGVar* SchedulingProblemData::startTimeOf(const PGVar* v) {
    const int i = indexOf(v);
    return i >= 0 && i < startVars.count ? startVars[i] : nullptr;
}

PGVar* SchedulingProblemData::endTimeOf(const PGVar* v) {
    const int i = indexOf(v);
    return i >= 0 && i < endVars.count ? endVars[i] : nullptr;
}

PGVar* SchedulingProblemData::processTimeOf(const PGVar* v) {
    const int i = indexOf(v);
    return i >= 0 && i < processVars.count ? processVars[i] : nullptr;
}

// Returns -1 both when no mode set is built and when the text is no mode; bindActivityVariable
// decides whether that is an error.
int SchedulingProblemData::findModeByText(const char* text) {
    if (!modeSet || !text) return -1;
    return modeSet->getElemPos(value_of_text(text));
}

int SchedulingProblemData::findModeByNumber(double number) {
    if (!modeSet) return -1;
    ElemValue v(1, 0);
    v[0].setNumber(number);
    return modeSet->getElemPos(v);
}

// ---------------------------------------------------------------- copies

void SchedulingProblemData::copyActivityNames(char*** out) {
    *out = nullptr;
    // An empty list leaves the output null, which freeStringArray accepts. Otherwise the caller
    // owns the array and its texts, and must pass the same count when freeing.
    if (activityVars.count == 0) return;
    *out = static_cast<char**>(std::malloc(sizeof(char*) * activityVars.count));
    for (int i = 0; i < activityVars.count; ++i) (*out)[i] = copy_text(activityVars[i]->getName());
}

void SchedulingProblemData::copyIntList(const SchedList<int>& list, int** out) {
    *out = nullptr;
    if (list.count == 0) return;
    *out = static_cast<int*>(std::malloc(sizeof(int) * list.count));
    std::memcpy(*out, list.items.data, sizeof(int) * list.count);
}

void SchedulingProblemData::copyStringList(const SchedList<char*>& list, char*** out) {
    *out = nullptr;
    if (list.count == 0) return;
    *out = static_cast<char**>(std::malloc(sizeof(char*) * list.count));
    for (int i = 0; i < list.count; ++i) (*out)[i] = copy_text(list[i]);
}

void SchedulingProblemData::freeArray(void** array) {
    std::free(*array);
    *array = nullptr;
}

// n must be the number of texts copied, as the array does not carry its length.
void SchedulingProblemData::freeStringArray(char*** array, int n) {
    if (!*array) return;
    for (int i = 0; i < n; ++i) std::free((*array)[i]);
    std::free(*array);
    *array = nullptr;
}

// ---------------------------------------------------------------- hand-back

void SchedulingProblemData::storeModes(const int* modes) {
    // With three modes, -1 becomes 3, one past the last position; 0 to 3 stay as they are; 5 is
    // looked up under the activity and 5.
    const int nModes = modeSet ? modeSet->getnElem() : 0;
    for (int i = 0; i < activityVars.count; ++i) {
        int m = modes[i];
        if (m == -1) {
            m = nModes;
        } else if (m > nModes) {
            // Engine modes beyond the model's are translated back; a missing
            // entry is a broken conversion, never a silent 0.
            auto it = modelModeOf.find({i, m});
            if (it == modelModeOf.end()) {
                MsgStream << "SchedulingProblemData::storeModes Impossible. activity " << i << " engine mode " << m
                          << " has no model mode\n";
                fatal_exit();
            }
            m = it->second;
        }
        activityVars[i]->setValue(static_cast<double>(m));
        // Marks the value as a result, so that bindActivityVariable does not take it for an
        // initial mode on a later expansion.
        activityVars[i]->scheduleResult = 1;
    }
    // Runs after the loop above because it reads the modes just stored. An indicator is 1 if its
    // activity got its mode; a position outside modeSet gives 0.
    for (int j = 0; j < booleanVars.count; ++j) {
        const int p = static_cast<int>(booleanActivity[j]->getValue());
        bool same = false;
        if (modeSet && p >= 0 && p < nModes) {
            const ElemValue v = modeSet->getElemValue(p);
            same = ElemValueEqual(v, *booleanMode[j]) != 0;
        }
        booleanVars[j]->setValue(same ? 1.0 : 0.0);
    }
}

void SchedulingProblemData::storeStartTimes(const int* times) {
    // The array needs an entry for every expanded position, source and sink included.
    for (int i = 0; i < startVars.count; ++i) startVars[i]->setValue(static_cast<double>(times[i]));
}

void SchedulingProblemData::storeEndTimes(const int* times) {
    for (int i = 0; i < endVars.count; ++i) endVars[i]->setValue(static_cast<double>(times[i]));
}

void SchedulingProblemData::storeProcessTimes(const int* times) {
    for (int i = 0; i < processVars.count; ++i) processVars[i]->setValue(static_cast<double>(times[i]));
}

void SchedulingProblemData::setResultValue(int v) {
    resultValue = v;
    // The objective value is also assigned to a model object if one was named; otherwise only the
    // member is set.
    if (resultTarget) {
        ExprNode* value = new_constant_expr(static_cast<double>(v));
        resultTarget->assign(resultTargetIndex, value, nullptr);
    }
}

void SchedulingProblemData::storeOrderPositions(const int* positions) {
    for (int i = 0; i < orderVars.count; ++i) orderVars[i]->setValue(static_cast<double>(positions[i]));
}

// Source and sink are left out, so out[0] belongs to activityVars[1]: five variables give three
// entries. -2 means no initial mode. The caller frees the array.
void SchedulingProblemData::initialModes(int** out, int* count) {
    *out = nullptr;
    const int n = activityVars.count - 2;
    *count = n > 0 ? n : 0;
    if (n <= 0) return;
    *out = static_cast<int*>(std::malloc(sizeof(int) * n));
    for (int i = 1; i <= n; ++i) {
        PGVar* v = activityVars[i];
        int m = -2;
        if (v->initialised) {
            const int p = static_cast<int>(v->getValue());
            // A hard-fixed activity has renumbered candidates, so the model's position must be
            // exchanged for the engine's number.
            auto it = engineModeOf.find({i, p});
            m = it == engineModeOf.end() ? p : it->second;
        }
        (*out)[i - 1] = m;
    }
}

void SchedulingProblemData::resetDerivedData() {
    delete modeSet;
    delete resourceSet;
    delete timeSet;
    // The pointers must be null afterwards, because buildModeAndResourceSets deletes the old sets
    // before storing new ones.
    modeSet = resourceSet = timeSet = nullptr;
    activityVars.clear();
    startVars.clear();
    endVars.clear();
    processVars.clear();
    orderVars.clear();
    dueDates.clear();
    modeSets.clear();
    booleanVars.clear();
    booleanActivity.clear();
    for (int i = 0; i < booleanMode.count; ++i) delete booleanMode[i];
    // Emptied right after the deletes, or the destructor would delete the same values again.
    booleanMode.clear();
    modesWithoutData.clear();
    // indexOf notices just a list shorter than its index. One refilled to the same size would keep
    // old names, so the maps and counts are cleared here.
    for (auto& m : nameIndex_) m.clear();
    for (int& c : indexedCount_) c = 0;
}
