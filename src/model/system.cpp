#include "model/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expr/ad.h"
#include "expr/pgvar.h"
#include "graph/elem_value.h"
#include "io/front_end_output.h"
#include "io/result_file.h"
#include "io/table_writer.h"
#include "io/value_stream.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/param_arrays.h"
#include "kelvo/result_hooks.h"
#include "model/data_front.h"
#include "model/interning.h"
#include "model/registers.h"
#include "model/system_interface.h"
#include "model/system_seams.h"
#include "model/system_tape.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/runtime_root.h"

namespace {

System* g_current = nullptr;
int g_object_serial = 0;
int g_equation_serial = 0;
int g_progress_flag = 0;
int g_deleting_entries = 0;

constexpr int kFreeKind = 4;

ModelSeams& seams() { return model_seams(); }

int kind_of(const Bound* b) {
    return b && seams().bound_kind ? seams().bound_kind(b) : kFreeKind;
}
int old_kind_of(const Bound* b) {
    return b && seams().bound_old_kind ? seams().bound_old_kind(b) : kFreeKind;
}
void set_kinds(Bound* b, int kind, int oldKind) {
    if (b && seams().bound_set_kinds) seams().bound_set_kinds(b, kind, oldKind);
}
void delete_bound(Bound* b) {
    if (b && seams().bound_delete) seams().bound_delete(b);
}

// Grows `block` to hold index `count` and stores the value there.
template <class T>
void push(Block<T>& block, int count, const T& value) {
    block.grow(static_cast<std::int64_t>(count) + 1);
    block[count] = value;
}

}  // namespace

// ------------------------------------------------------------ module life

System::System(const char* moduleName) {
    name = moduleName ? dup_string(moduleName) : nullptr;
    ad = new AD();
    attach_engine_host(this);
    register_engine_error_sources();
    if (seams().reset_evaluation_thread) seams().reset_evaluation_thread();
    if (seams().reset_set_eval_rows) seams().reset_set_eval_rows();
    g_progress_flag = 1;
    set_current_system(this);
}

System::~System() {
    if (g_current == this) g_current = nullptr;
    std::free(name);
    name = nullptr;
    delete ad;
    ad = nullptr;
    detach_engine_host(this);
    delete lastResult;
    lastResult = nullptr;

    g_deleting_entries = 1;
    for (int i = 0; i < outputEntryCount; ++i)
        if (outputEntries[i] && seams().output_entry_delete) seams().output_entry_delete(outputEntries[i]);
    g_deleting_entries = 0;
    outputEntryCount = 0;

    for (int i = 0; i < dataFileCount; ++i) std::free(dataFileNames[i]);
    dataFileCount = 0;

    if (seams().variable_delete) {
        for (int i = 0; i < valueRecordCount; ++i) seams().variable_delete(valueRecordObjects[i]);
        for (int i = 0; i < pendingFixCount; ++i) seams().variable_delete(pendingFixVariables[i]);
    }
    valueRecordCount = pendingFixCount = 0;
    if (seams().per_solve_delete)
        for (int i = 0; i < perSolveCount; ++i) seams().per_solve_delete(perSolveObjects[i]);
    perSolveCount = 0;

    if (sdpData && seams().sdp_data_delete) seams().sdp_data_delete(sdpData);
    sdpData = nullptr;

    // Bound records the module made or copied.
    for (int i = 0; i < variableRecordCount; ++i) delete_bound(variableBounds[i]);
    for (int i = 0; i < solverVariableCount && i < fixedBounds.capacity; ++i) delete_bound(fixedBounds[i]);
    for (int i = 0; i < boundRowCount; ++i) delete_bound(boundRows[i]);
    for (int i = 0; i < funcTableCount; ++i) delete_bound(funcBounds[i]);

    delete_intern_tables(interns);
    interns = nullptr;
}

char* System::copyName() const { return copy_name(name); }

void System::getEntityDefaults(double* a, double* b, double* c) const {
    *a = entityDefaults[0];
    *b = entityDefaults[1];
    *c = entityDefaults[2];
}

void System::releaseSolveData() {
    // The engine drops its derivative structures and the functions of the
    // last solve; what it keeps is entered again by the next expansion.
    if (ad && ad->DataIsSet) ad->undoSetup();
}

void System::addDataFileName(const char* file) {
    push(dataFileNames, dataFileCount, dup_string(file ? file : ""));
    ++dataFileCount;
}

System* current_system() { return g_current; }

// The runtime's start-up makes the "ROOT" module and its teardown ends the
// current one.
namespace {
// A run starts with no model constructor running and no name list written.
void make_module(const char* moduleName) {
    reset_system_interface_state();
    new System(moduleName);
}
void end_current_module() {
    if (System* m = g_current) {
        delete m;
        set_current_system(nullptr);
    }
}
[[maybe_unused]] const int g_runtime_binding = (runtime_module_ops().make_module = make_module,
                                                runtime_module_ops().end_current_module = end_current_module, 0);
}  // namespace

void set_current_system(System* m) { g_current = m; }

int mark_last_function() {
    System* m = g_current;
    if (!m || !m->ad) return -1;
    return m->ad->lastFunction();
}

int next_object_serial() { return g_object_serial++; }
int object_serial() { return g_object_serial; }
int equation_serial() { return g_equation_serial; }
void set_object_serial(int v) { g_object_serial = v; }
void set_equation_serial(int v) { g_equation_serial = v; }
int advance_equation_serial() { return ++g_equation_serial; }
int progress_flag() { return g_progress_flag; }
void set_progress_flag(int v) { g_progress_flag = v; }
int deleting_output_entries() { return g_deleting_entries; }

int writeNameLists(int index) {
    if (!front_end_mode()) return 0;
    int written = write_wcspout_csv();
    System* m = g_current;
    if (m && seams().output_entry_send)
        for (int i = 0; i < m->outputEntryCount; ++i)
            if (seams().output_entry_send(m->outputEntries[i], index)) written = 1;
    if (KelvoAuxOutputListener* l = aux_output_listener())
        l->writeNameList(index, nullptr, nullptr, nullptr, nullptr);
    return written;
}

// ------------------------------------------------------------ data names

bool is_internal_data_name(const char* a, const char* b) {
    if (!a || !b) return false;
    static const char kPrefix[] = "iobject_";
    static const char kSuffix[] = ".dat";
    const std::size_t np = sizeof kPrefix - 1, nb = std::strlen(b), ns = sizeof kSuffix - 1;
    return std::strlen(a) == np + nb + ns && std::strncmp(a, kPrefix, np) == 0 &&
           std::strncmp(a + np, b, nb) == 0 && std::strcmp(a + np + nb, kSuffix) == 0;
}

bool is_user_object_name(const char* a) { return !a || std::strncmp(a, "iobject_", 8) != 0; }

void apply_parameter_data_object() {
    DataObjectList& list = dataObjects();
    for (int i = list.count() - 1; i >= 0; --i) {
        ValueStream* v = list.at(i);
        if (!v || v->name != "kelvo.prm") continue;
        // The data value's text as it is: the reader gets the contents.
        if (const char* text = v->firstItemText()) read_parameter_text(text);
        return;
    }
}

int remove_data_object(const char* name, int* position) {
    (void)position;
    return require_data_object(name);
}

// ------------------------------------------------------------ registered lists

int System::addOutputEntry(OutputEntry* entry) {
    push(outputEntries, outputEntryCount, entry);
    return outputEntryCount++;
}

void System::addPerSolveObject(void* object) {
    perSolveObjects.resize(static_cast<std::int64_t>(perSolveCount) + 1);
    perSolveObjects[perSolveCount++] = object;
}

void System::addPendingFix(const Variable* variable, ElemNode* element) {
    Variable* copy = seams().variable_copy ? seams().variable_copy(variable) : const_cast<Variable*>(variable);
    push(pendingFixVariables, pendingFixCount, copy);
    push(pendingFixElements, pendingFixCount, element);
    ++pendingFixCount;
}

void System::addValueRecord(const Variable* variable, double value) {
    Variable* copy = seams().variable_copy ? seams().variable_copy(variable) : const_cast<Variable*>(variable);
    push(valueRecordObjects, valueRecordCount, copy);
    push(valueRecordValues, valueRecordCount, value);
    ++valueRecordCount;
}

void System::addDiscreteVariable(double a, double b, double c, double d, int kind, int type, int v) {
    // The index list is sized per solve; a number outside it, or a list
    // sized for another solve, is a caller that skipped the reset or passed
    // no variable.
    if (v < 0 || v >= discreteIndexCount || discreteIndexCount != solverVariableCount) {
        MsgStream << "System::addDiscreteVariable: impossible. variable " << v << " outside the index list of "
                  << discreteIndexCount << ".\n";
        fatal_exit();
    }
    DiscreteVariableEntry e;
    e.kind = kind;
    e.type = type;
    e.a = a;
    e.b = b > 0.0 ? b : -1.0;
    e.c = c > 0.0 ? c : -1.0;
    e.d = d;
    push(discreteEntries, discreteCount, e);
    discreteIndex[v] = discreteCount++;
}

void System::resetDiscreteVariableTable() {
    discreteIndex.resize(static_cast<std::int64_t>(solverVariableCount) + 1);
    discreteIndexCount = solverVariableCount;
    for (int i = 0; i < solverVariableCount; ++i) discreteIndex[i] = -1;
    discreteCount = 0;
    if (seams().per_solve_enter)
        for (int i = 0; i < perSolveCount; ++i) seams().per_solve_enter(perSolveObjects[i], this);
}

int System::addFunctionRow(Bound* bound, int kind) {
    const int i = funcTableCount;
    push(funcBounds, i, bound);
    push(funcKinds, i, kind);
    return funcTableCount++;
}

int System::addBoundRow(PGVar* variable, Bound* bound, double scale) {
    const int i = boundRowCount;
    push(boundRowVariables, i, variable);
    push(boundRows, i, bound);
    push(boundRowScales, i, scale);
    push(boundRowColumns, i, 0);
    push(boundRowActive, i, 0);
    push(boundRowAside, i, 0);
    return boundRowCount++;
}

void System::setBoundRowAside(int i, int aside) {
    if (i >= 0 && i < boundRowCount) boundRowAside[i] = aside;
}

// ------------------------------------------------------------ accessors (tables)

Bound* System::recordBoundOfSolverVar(int i) const {
    const PGVar* v = solverVariables[i];
    const int r = v ? v->sysIndex2 : -1;
    return r >= 0 && r < variableRecordCount ? variableBounds[r] : nullptr;
}

Bound* System::getVarBoundRec(int i) const {
    if (i < fixedBounds.capacity && fixedBounds[i]) return fixedBounds[i];
    return recordBoundOfSolverVar(i);
}

int System::getVarTypeAndBounds(int i, int* type, double* four) const {
    if (i < 0 || i >= solverVariableCount || i >= discreteIndexCount) return 0;
    const int e = discreteIndex[i];
    if (e < 0 || e >= discreteCount) return 0;
    const DiscreteVariableEntry& d = discreteEntries[e];
    if (type) *type = d.type;
    if (four) {
        four[0] = d.a;
        four[1] = d.b;
        four[2] = d.c;
        four[3] = d.d;
    }
    return d.kind;
}

const char* System::getVarName(int i) const { return solverVariables[i]->getName(); }

int System::getVarDomain(int i, int* n) const {
    int count = -1;
    const int kind = solverVariables[i]->getDomainKind(count);
    if (n) *n = count;
    return kind;
}

int System::getVarDomainIndex(int i, double value) const { return solverVariables[i]->positionOfValue(value); }

namespace {
// Engine variable number of v when the engine holds its value.
int engine_slot(const AD* ad, const PGVar* v) {
    const int k = v->adIndex();
    return ad->DataIsSet && k >= 0 && k < ad->nVar && k < ad->values.capacity ? k : -1;
}
}  // namespace

void System::setVarValue(int i, double value) {
    PGVar* v = solverVariables[i];
    const double stored = v->setValue(&value);
    const int k = engine_slot(ad, v);
    if (k >= 0) ad->setVarValue(k, stored);
}

double* System::getVarValue(int i) {
    PGVar* v = solverVariables[i];
    const int k = engine_slot(ad, v);
    return k >= 0 ? &ad->values[k] : v->getValuePtr();
}

double System::currentValueOf(int i) const {
    const PGVar* v = solverVariables[i];
    const int k = engine_slot(ad, v);
    return k >= 0 ? ad->values[k] : v->getValue();
}

int System::getVarFlags(int i) const { return solverVariables[i]->fixState; }

double* System::getVarValuePtr(int i) {
    const int r = solverVariables[i]->sysIndex2;
    return r >= 0 && r < variableRecordCount ? &variableValues[r] : nullptr;
}

void System::freeFunction(int i) { set_kinds(funcBounds[i], kFreeKind, kind_of(funcBounds[i])); }
void System::restoreFunction(int i) {
    Bound* b = funcBounds[i];
    set_kinds(b, old_kind_of(b), old_kind_of(b));
}
void System::freeVariable(int i) {
    Bound* b = recordBoundOfSolverVar(i);
    set_kinds(b, kFreeKind, kind_of(b));
}
void System::restoreVariable(int i) {
    Bound* b = recordBoundOfSolverVar(i);
    set_kinds(b, old_kind_of(b), old_kind_of(b));
}

bool System::isObjectiveRow(int i) const {
    const Bound* b = funcBounds[i];
    int k = kind_of(b);
    if (k == kFreeKind) k = old_kind_of(b);
    return k == 5 || k == 6;
}

int System::findEquationOrder(const EquationNode* eq) const {
    if (reinterpret_cast<const void*>(eq) == reinterpret_cast<const void*>(this)) return -1;
    int position = 0;
    for (int i = 0; i < equationCount; ++i) {
        const EquationNode* e = equations[i];
        const int rows = seams().equation_row_count ? seams().equation_row_count(e) : 0;
        if (e == eq) return rows > 0 ? position : -10;
        if (rows > 0) ++position;
    }
    return -10;
}

bool System::anyEquationMatches(const void* key) const {
    if (!seams().equation_matches) return false;
    for (int i = 0; i < equationCount; ++i)
        if (seams().equation_matches(equations[i], key)) return true;
    return false;
}

void System::printFuncName(int i) const {
    const char* n = getFuncName(i);
    MsgStream << (n ? n : "");
}

void System::printVarIndexArea(int i) const {
    const char* n = getVarName(i);
    MsgStream << (n ? n : "");
}

void System::equationRowOp(int equation, int row, int restore) {
    const EquationNode* eq = equation >= 0 && equation < equationCount ? equations[equation] : nullptr;
    const int rows = eq && seams().equation_row_count ? seams().equation_row_count(eq) : 0;
    if (row < 0 || row >= rows) {
        if (restore || message1(125)) MsgStream << "out of range\n";
        fatal_exit();
    }
    if (seams().equation_free_row) seams().equation_free_row(equations[equation], row, restore, this);
    intersectBounds();
}

void System::freeEquationRow(int equation, int row) { equationRowOp(equation, row, 0); }
void System::restoreEquationRow(int equation, int row) { equationRowOp(equation, row, 1); }

// ------------------------------------------------------------ around a solve

void System::intersectBounds() {
    for (int r = 0; r < solverVariableCount && r < variableRecordCount; ++r) {
        Bound* b = variableBounds[r];
        set_kinds(b, kFreeKind, kind_of(b));
    }
    for (int i = 0; i < boundRowCount; ++i) {
        if (boundRowAside[i]) continue;
        PGVar* v = boundRowVariables[i];
        const int r = v ? v->sysIndex2 : -1;
        if (r < 0 || r >= variableRecordCount || !seams().bound_merge) continue;
        const char* text = nullptr;
        seams().bound_merge(variableBounds[r], boundRows[i], &text);
        if (text) {
            if (message3(1, v->getName(), text) == 0) fatal_exit();
            MsgStream << "BOUND ERROR: INTERSECTION ERROR.\n";
            fatal_exit();
        }
    }
}

void System::swapVarValues() {
    for (int i = 0; i < solverVariableCount; ++i) {
        const int r = solverVariables[i]->sysIndex2;
        if (r < 0 || r >= variableRecordCount) continue;
        const double recorded = variableValues[r];
        variableValues[r] = currentValueOf(i);
        setVarValue(i, recorded);
    }
}

void System::resetToStartValues() {
    for (int i = 0; i < solverVariableCount && i < startValues.capacity; ++i) setVarValue(i, startValues[i]);
}

void System::storeStartValues() {
    for (int i = 0; i < solverVariableCount && i < startValues.capacity; ++i)
        if (double* p = getVarValuePtr(i)) *p = startValues[i];
}

void System::storeVarValues() {
    for (int i = 0; i < solverVariableCount; ++i)
        if (double* p = getVarValuePtr(i)) *p = solverVariables[i]->getValue();
}

double System::getVarDual(const PGVar* var) const {
    if (!carriesDuals || !var) return 0.0;
    const int r = var->sysIndex2;
    return r >= 0 && r < variableRecordCount && r < variableDuals.capacity ? variableDuals[r] : 0.0;
}

int System::valueWithinBounds(const PGVar* var) const {
    const int r = var ? var->sysIndex2 : -1;
    if (r < 0 || r >= variableRecordCount) return 1;
    return seams().bound_contains ? seams().bound_contains(variableBounds[r], var->getValue()) : 1;
}

void System::applyPendingFixes() {
    for (int i = 0; i < pendingFixCount; ++i)
        if (seams().fix_variable) seams().fix_variable(pendingFixVariables[i], pendingFixElements[i]);
    if (seams().variable_delete)
        for (int i = 0; i < pendingFixCount; ++i) seams().variable_delete(pendingFixVariables[i]);
    pendingFixCount = 0;
}

void System::refreshValues() {
    if (valueRecordCount > 0) {
        if (seams().variable_load_value)
            for (int i = 0; i < valueRecordCount; ++i)
                seams().variable_load_value(valueRecordObjects[i], valueRecordValues[i]);
        ad->loadVarValues();  // the engine takes the variables' values again
        storeVarValues();
    }
    if (seams().variable_delete)
        for (int i = 0; i < valueRecordCount; ++i) seams().variable_delete(valueRecordObjects[i]);
    valueRecordCount = 0;
}

int System::needsExpansion() const {
    if (!expanded || expandedEquationCount < equationCount || eeqs_count() > 0) return 1;
    if (seams().equation_has_new_definitions)
        for (int i = 0; i < expandedEquationCount; ++i)
            if (seams().equation_has_new_definitions(equations[i])) return 1;
    return 0;
}

void System::setResult(kelvoResult* result) {
    if (lastResult != result) delete lastResult;  // frees its vectors too
    lastResultEquationCount = equationCount;
    lastResult = result;
}

void set_all_var_values(const double* vector, int n) {
    System* m = g_current;
    if (!m || !vector) return;
    if (seams().value_lock_flag && seams().value_lock_flag()) return;
    for (int i = 0; i < m->solverVariableCount && i < n; ++i) m->setVarValue(i, vector[i]);
}

int objective_rows(const System* m, Block<int>& equationsOut, Block<int>& rowsOut) {
    int count = 0;
    if (!m || !seams().equation_row_count || !seams().equation_row_function) return 0;
    for (int e = 0; e < m->equationCount; ++e) {
        const EquationNode* eq = m->equations[e];
        const int rows = seams().equation_row_count(eq);
        for (int r = 0; r < rows; ++r) {
            const int f = seams().equation_row_function(eq, r);
            if (f < 0 || f >= m->funcTableCount) continue;
            const int k = kind_of(m->funcBounds[f]);
            if (k != 5 && k != 6) continue;
            equationsOut.grow(count + 1);
            rowsOut.grow(count + 1);
            equationsOut[count] = e;
            rowsOut[count] = r;
            ++count;
        }
    }
    return count;
}

// ------------------------------------------------------------ EnboundWarning

int enbound_test() {
    const double w = seams().constraint_weight ? seams().constraint_weight() : -1.0;
    return w == -1.0 || w == 0.0 ? 1 : 0;
}

void enbound_warning(int flag) {
    if (!flag || enbound_test()) return;
    MsgStream << "\nEnboundWarning:\n";
    const char* n = seams().constraint_name ? seams().constraint_name() : nullptr;
    MsgStream << (n && *n ? n : "NONAME");
    if (seams().constraint_indexed && seams().constraint_indexed()) {
        MsgStream << "[";
        const ElemValue* v = seams().constraint_index_value ? seams().constraint_index_value() : nullptr;
        if (!v || v->nDim == 0) {
            MsgStream << "*";
        } else {
            char buf[257];
            for (int d = 0; d < v->nDim; ++d) {
                if (d) MsgStream << ",";
                (*v)[d].toText(static_cast<int>(sizeof buf), buf);
                MsgStream << buf;
            }
        }
        MsgStream << "]";
    }
    MsgStream << "\n";
}

// ------------------------------------------------------------ result hooks

namespace {
int module_data_file_count() { return g_current ? g_current->dataFileCount : 0; }
const char* module_data_file_name(int i) {
    return g_current && i >= 0 && i < g_current->dataFileCount ? g_current->dataFileNames[i] : nullptr;
}
const char* module_name() { return g_current ? g_current->name : nullptr; }

const int kBound = (bind_system_result_hooks(), 0);
}  // namespace

void bind_system_result_hooks() {
    ResultHooks& h = result_hooks();
    h.set_all_var_values = set_all_var_values;
    h.data_file_count = module_data_file_count;
    h.data_file_name = module_data_file_name;
    h.current_module_name = module_name;
}
