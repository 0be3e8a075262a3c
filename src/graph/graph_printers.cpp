/*
 * Gives numbered messages four functions that describe sets, elements, conditions and index areas.
 * The objects arrive as untyped pointers and each function casts to the type of its slot, so the
 * pointer passed must really point to that type.
 */
#include "graph/graph_printers.h"

#include "graph/area_cond.h"
#include "graph/elem_node.h"
#include "graph/index_area.h"
#include "graph/set_node.h"
#include "runtime/msg.h"

namespace {

void describe_set(const void* set, bool full) {
    const SetNode* s = static_cast<const SetNode*>(set);
    // The full form passes (0, 0), the brief one (1, -1).
    if (full) s->describe(0, 0);
    else s->describe(1, -1);
}

void print_element(const void* elem) { static_cast<const ElemNode*>(elem)->print(1, -1); }

// Brief form: the condition's text without the closing ";".
void print_condition(const void* cond) { static_cast<const AreaCond*>(cond)->print(1); }

int index_area_dimension(const void* area) { return static_cast<const IndexArea*>(area)->getDim(); }

}  // namespace

void register_graph_message_printers() {
    MessageObjectPrinters p;
    p.describe_set = describe_set;
    p.print_element = print_element;
    p.print_condition = print_condition;
    p.index_area_dimension = index_area_dimension;
    set_message_object_printers(p);
}
