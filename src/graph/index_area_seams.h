// Where named elements, element arcs and index areas meet classes that are
// built beside them: constant index areas and element products, compound
// conditions, set arcs, the group data of an index area, the element-match
// report and the evaluation-row threads. Each service is one function
// pointer that its owner binds; tests bind doubles. A missing entry stops
// the run with a text naming it, except where a neutral answer is noted.
#pragma once
#include "graph/elem_node.h"
#include "runtime/block.h"

class AreaCond;
class ConstElemNode;
class ConstIndexArea;
class ConstSetNode;
class ElemArc;
class IndexArea;
class IndexAreaGroupData;
class SetArc;
class SetNode;

struct IndexAreaSeams {
    // --- Constant index areas ---
    ConstSetNode* (*cia_const_set)(ConstIndexArea* a) = nullptr;
    // Positions the area on the tuple equal to v; 1 when found.
    int (*cia_locate)(ConstIndexArea* a, const ElemValue& v, ConstSetNode* set, int position) = nullptr;
    // Tuple i, the area positioned on it; empty outside the tuples.
    ElemValue (*cia_elem)(ConstIndexArea* a, int i) = nullptr;
    ConstElemNode* (*cia_elem_node)(ConstIndexArea* a, int i) = nullptr;
    int (*cia_count)(ConstIndexArea* a) = nullptr;
    // The tuple positions in base-set order, ended by -1 (-2: skip).
    void (*cia_set_order)(ConstIndexArea* a, Block<int>& order) = nullptr;
    int (*cia_dim)(ConstIndexArea* a) = nullptr;
    // 1 for a general area (not over a graph's adjacency).
    int (*cia_is_general)(ConstIndexArea* a) = nullptr;
    ConstSetNode* (*cia_base_set)(ConstIndexArea* a) = nullptr;
    void (*cia_print)(ConstIndexArea* a, int flag) = nullptr;
    // The area of element e's domain at definition cn, filtered by cond.
    ConstIndexArea* (*cia_new_general)(int cn, ElemNode* e, AreaCond* cond) = nullptr;
    // The area of e over a graph's adjacency set indexed by indexArc.
    ConstIndexArea* (*cia_new_graph_adj)(ElemNode* e, ElemArc* indexArc, SetNode* adjacency) = nullptr;
    // The joint area of the given elements under cond and the outer elements.
    ConstIndexArea* (*expand_jointly)(int count, ElemNode** nodes, int* contNums, AreaCond* cond,
                                      ElemRefList& outer) = nullptr;

    // --- Element products and compound conditions ---
    // A new direct-product element over the two arcs (taken as they are).
    ElemNode* (*new_dprod_of_arcs)(ElemArc* a, ElemArc* b) = nullptr;
    // A new direct-product element over new arcs to a and b.
    ElemNode* (*new_dprod)(ElemNode* a, ElemNode* b) = nullptr;
    AreaCond* (*new_and_cond)(AreaCond* left, AreaCond* right) = nullptr;

    // --- Set arcs ---
    SetArc* (*set_arc_new)(SetNode* set, ElemNode* index) = nullptr;
    SetArc* (*set_arc_clone)(SetArc* a) = nullptr;
    bool (*set_arc_equals)(const SetArc* a, const SetArc* b) = nullptr;
    bool (*set_arc_is_up_to_date)(const SetArc* a) = nullptr;
    int (*set_arc_dim)(const SetArc* a) = nullptr;
    // The target evaluated into a constant set.
    ConstSetNode* (*set_arc_const_set)(SetArc* a) = nullptr;
    // The adjacency set of a graph the arc refers to (and the arc's index
    // arc), else null. Null entry: null.
    SetNode* (*set_arc_adjacency)(SetArc* a, ElemArc** indexArc) = nullptr;
    bool (*set_arc_has_set_type)(const SetArc* a) = nullptr;  // null: false
    int (*set_arc_open_flag)(const SetArc* a) = nullptr;
    void (*set_arc_print)(const SetArc* a, int flag) = nullptr;  // null: nothing

    // --- Group data of an index area ---
    IndexAreaGroupData* (*group_new)(IndexArea* owner) = nullptr;
    void (*group_delete)(IndexAreaGroupData* g) = nullptr;
    int (*group_count)(IndexAreaGroupData* g) = nullptr;
    // Builds missing group areas and rebuilds the open ones.
    void (*group_prepare)(IndexAreaGroupData* g) = nullptr;
    ConstIndexArea* (*group_area)(IndexAreaGroupData* g, int group) = nullptr;
    // sizes[i] = the number of tuples of group i.
    void (*group_sizes)(IndexAreaGroupData* g, Block<int>& sizes) = nullptr;
    int (*group_has_open)(IndexAreaGroupData* g) = nullptr;
    int (*group_has_dependent)(IndexAreaGroupData* g) = nullptr;
    // The tuple of the groups' tuples at the counters (empty as soon as one is).
    ElemValue (*group_tuple)(IndexAreaGroupData* g, const int* counters) = nullptr;
    int (*group_search)(IndexAreaGroupData* g, const ElemValue& v, ConstSetNode* set, int position) = nullptr;
    // Non-zero when g finds other's groups included group by group.
    int (*group_includes)(IndexAreaGroupData* g, IndexAreaGroupData* other) = nullptr;

    // --- Element-match report --- Null: nothing is recorded.
    void (*match_report_open)(int kind) = nullptr;
    void (*match_report_add)(const char* name) = nullptr;

    // --- Evaluation-row threads --- Null: nothing to do.
    void (*push_set_eval_thread)() = nullptr;
    void (*process_set_eval_thread)() = nullptr;
    void (*open_expr_eval_thread)() = nullptr;
    void (*close_expr_eval_thread)() = nullptr;
};

IndexAreaSeams& index_area_seams();
void reset_index_area_seams();

// Stops the run: the named service is not bound.
[[noreturn]] void index_area_seam_missing(const char* name);

// The entry of the seams, or the stop when it is not bound.
#define IA_SEAM(field) \
    (index_area_seams().field ? index_area_seams().field : (index_area_seam_missing(#field), nullptr))
