// Where the module (System) and its registers meet model classes that other
// folders provide: equation nodes, index areas, element nodes, the bound
// record, output entries, the model's variable objects and the evaluation
// rows. Each is one function pointer; a null pointer gets the neutral answer
// noted beside it. The owners bind theirs; tests put doubles in place.
#pragma once

class Bound;
class PGExpr;
class ElemNode;
class ElemValue;
class EquationNode;
class IndexArea;
class OutputEntry;
class SDPData;
class System;
struct SdpMatrixRef;
class Variable;

struct ModelSeams {
    // --- Bound record {kind, old kind, lower, upper} --- Null: kind 4 (free).
    int (*bound_kind)(const Bound* b) = nullptr;
    int (*bound_old_kind)(const Bound* b) = nullptr;
    void (*bound_set_kinds)(Bound* b, int kind, int oldKind) = nullptr;
    // A new bound of the kind with the limits (kind 4 free, kind 3 fixed at a).
    Bound* (*bound_new)(int kind, double a, double b) = nullptr;
    // A copy, owned by the caller. Null seam: the record is shared.
    Bound* (*bound_copy)(const Bound* b) = nullptr;
    void (*bound_delete)(Bound* b) = nullptr;
    // Intersects `other` into `b`; a conflict sets *text (else null).
    void (*bound_merge)(Bound* b, const Bound* other, const char** text) = nullptr;
    // 1 when v lies within the bound. Null: 1.
    int (*bound_contains)(const Bound* b, double v) = nullptr;
    // The lower and upper limit (a fixed kind holds its value in the lower).
    // Null: the limits are unknown and compare as different.
    void (*bound_limits)(const Bound* b, double* lower, double* upper) = nullptr;

    // --- Equation nodes ---
    const char* (*equation_name)(const EquationNode* eq) = nullptr;  // null: no name
    int (*equation_row_count)(const EquationNode* eq) = nullptr;     // null: 0
    // Function number of row r, negative for a row that is not present.
    int (*equation_row_function)(const EquationNode* eq, int row) = nullptr;
    // The equation's own free-row (restore 0) or restore-row (restore 1)
    // operation on module m.
    void (*equation_free_row)(EquationNode* eq, int row, int restore, System* m) = nullptr;
    // 1 when definitions were added since the equation was expanded.
    int (*equation_has_new_definitions)(const EquationNode* eq) = nullptr;
    int (*equation_matches)(const EquationNode* eq, const void* key) = nullptr;
    // Whether the equation owns function f; then its model line (-1 when
    // none) and the index tuple of the row (left empty when none).
    bool (*equation_function_source)(const EquationNode* eq, int f, int* line,
                                     ElemValue* tuple) = nullptr;
    void (*equation_describe)(const EquationNode* eq) = nullptr;
    // Anonymous equations (EEqs).
    void (*equation_set_source)(EquationNode* eq, int line, const char* file) = nullptr;
    IndexArea* (*equation_index_area)(const EquationNode* eq) = nullptr;
    // The element check of the equation over its area copy; non-zero when
    // unmatched or ambiguous elements were reported.
    int (*equation_check_elements)(EquationNode* eq, IndexArea* areaCopy) = nullptr;
    // Labels the element-match report, closes, prints and resets it.
    void (*element_report_close)(const char* label) = nullptr;
    // The name of a pending anonymous equation that becomes equation
    // `number` of the module: at most size - 1 bytes into buf.
    void (*equation_anonymous_name)(const EquationNode* eq, int number, char* buf, int size) = nullptr;
    // New EquationNameNode (name, description, index area or null).
    EquationNode* (*equation_name_node_new)(const char* name, const char* description,
                                            IndexArea* area) = nullptr;
    // Adds a definition to the named equation: an arc to `body` with the area copy.
    void (*equation_add_definition)(EquationNode* named, EquationNode* body, IndexArea* areaCopy) = nullptr;
    void (*equation_cond_row)(EquationNode* eq) = nullptr;
    void (*equation_remove_cond_row)(EquationNode* eq) = nullptr;
    // 1 when the equation's condition refers to the element node.
    int (*equation_refers_to)(const EquationNode* eq, const ElemNode* elem) = nullptr;

    // --- Expansion of the module's equations ---
    // Prepares the equation for expansion; then its expand operation
    // (total equations, its ordinal, flag 0).
    void (*equation_prepare)(EquationNode* eq) = nullptr;
    void (*equation_expand)(EquationNode* eq, int total, int ordinal) = nullptr;
    // Records a row in the equation being expanded (entryRow): node or null,
    // bound-row index or -1, row name, function number, tuple (null: the
    // expansion's current tuple). The definition number is the equation's.
    void (*equation_entry_row)(PGExpr* node, int boundRow, const char* rowName, int funcNo,
                               const ElemValue* tuple) = nullptr;

    // --- Element nodes ---
    void (*elem_mark_fixed)(ElemNode* e) = nullptr;

    // --- Index areas ---
    IndexArea* (*index_area_copy)(IndexArea* a) = nullptr;  // null: no copy
    int (*index_area_is_global)(const IndexArea* a) = nullptr;
    int (*index_area_same)(const IndexArea* a, const IndexArea* b) = nullptr;
    // A number equal for any two areas that index_area_same finds the same.
    unsigned long (*index_area_signature)(const IndexArea* a) = nullptr;
    void (*index_area_delete)(IndexArea* a) = nullptr;
    // The shared empty index area.
    IndexArea* (*empty_index_area)() = nullptr;

    // --- Output entries ---
    void (*output_entry_delete)(OutputEntry* e) = nullptr;
    // Sends the entry to the front-end with the list index; 1 when written.
    int (*output_entry_send)(OutputEntry* e, int index) = nullptr;

    // --- Model variable objects (value records, pending fixes) ---
    Variable* (*variable_copy)(const Variable* v) = nullptr;  // null: kept as given
    void (*variable_delete)(Variable* v) = nullptr;
    void (*fix_variable)(Variable* v, ElemNode* elem) = nullptr;
    void (*variable_load_value)(Variable* v, double value) = nullptr;
    // Per-solve objects: re-enter discrete entries; delete.
    void (*per_solve_enter)(void* object, System* m) = nullptr;
    void (*per_solve_delete)(void* object) = nullptr;

    // --- Current constraint of the expansion (EnboundWarning) ---
    double (*constraint_weight)() = nullptr;          // null: -1.0
    const char* (*constraint_name)() = nullptr;
    int (*constraint_indexed)() = nullptr;
    const ElemValue* (*constraint_index_value)() = nullptr;  // null: none

    // --- Evaluation rows and the solver front-end ---
    void (*reset_evaluation_thread)() = nullptr;
    void (*reset_set_eval_rows)() = nullptr;
    int (*value_lock_flag)() = nullptr;  // null: 0
    void (*sdp_data_delete)(SDPData* d) = nullptr;

    // --- Semidefinite data of the module ---
    // The registered matrix whose key the expression carries; null: none.
    SdpMatrixRef* (*sdp_find_matrix)(SDPData* d, PGExpr* e) = nullptr;
    // The matrix records the lower limit of its row's bound as its weight.
    void (*sdp_matrix_set_weight)(SdpMatrixRef* matrix, double weight) = nullptr;
    // Solver variable i is fixed at the value.
    void (*sdp_set_fixed_value)(SDPData* d, int i, double value) = nullptr;
};

ModelSeams& model_seams();
// Empties every entry, then puts back the owners' bindings.
void reset_model_seams();
// An owner binds its entries with bind(seams) from a static initialiser;
// the binding is applied at once and again by every reset_model_seams.
void bind_model_seams(void (*bind)(ModelSeams& seams));
