// Where index areas and conditions meet what is built beside them: the group
// data of an index area, the element-match report and the evaluation-row
// threads. Each service is one function pointer that its owner binds; tests
// bind doubles. A missing entry stops the run with a text naming it, except
// where a neutral answer is noted.
#pragma once
#include "graph/elem_node.h"
#include "runtime/block.h"

class ConstIndexArea;
class ConstSetNode;
class IndexArea;
class IndexAreaGroupData;

struct IndexAreaSeams {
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
    // As group_tuple, the groups' elements not positioned. Null: group_tuple.
    ElemValue (*group_tuple_unplaced)(IndexAreaGroupData* g, const int* counters) = nullptr;
    int (*group_search)(IndexAreaGroupData* g, const ElemValue& v, ConstSetNode* set, int position) = nullptr;
    // As IndexAreaGroupData::searchAllTuples. Null: the caller searches tuple
    // by tuple.
    int (*group_search_all)(IndexAreaGroupData* g, IndexArea* other) = nullptr;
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
