#include "graph/graph_printers.h"

#include "graph/elem_node.h"
#include "graph/set_node.h"
#include "runtime/msg.h"

namespace {

void describe_set(const void* set, bool full) {
    const SetNode* s = static_cast<const SetNode*>(set);
    if (full) s->describe(0, 0);
    else s->describe(1, -1);
}

void print_element(const void* elem) { static_cast<const ElemNode*>(elem)->print(1, -1); }

}  // namespace

void register_graph_message_printers() {
    MessageObjectPrinters p;
    p.describe_set = describe_set;
    p.print_element = print_element;
    set_message_object_printers(p);
}
