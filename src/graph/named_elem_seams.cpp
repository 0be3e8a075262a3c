/*
 * Forwards calls on named elements to a registered table of function pointers, so callers need no
 * knowledge of the element type. A null entry ends the run with a text naming the call, except
 * that setting a current node first falls back to the value form.
 */
#include "graph/named_elem_seams.h"

#include "graph/elem_value.h"
#include "runtime/msg.h"

namespace {

NamedElemOps g_ops;

[[noreturn]] void unset(const char* what) {
    MsgStream << what << " Impossible. named elements are not available.\n";
    fatal_exit();
}

}  // namespace

// The whole table is replaced: an entry left null in ops becomes unset even if an earlier
// registration had bound it.
void set_named_elem_ops(const NamedElemOps& ops) { g_ops = ops; }
const NamedElemOps& named_elem_ops() { return g_ops; }

int named_elem_serial(const ElemNode* e) {
    if (!g_ops.serial) unset("named_elem_serial:");
    return g_ops.serial(e);
}

void named_elem_set_current_value(ElemNode* e, const ElemValue& v, ConstSetNode* set, int pos) {
    if (!g_ops.setCurrentValue) unset("setCurrentValue:");
    g_ops.setCurrentValue(e, v, set, pos);
}

void named_elem_set_current_node(ElemNode* e, const ConstElemNode& v, ConstSetNode* set, int pos) {
    if (g_ops.setCurrentNode) {
        g_ops.setCurrentNode(e, v, set, pos);
        return;
    }
    // Without the node form, the value form with the node's value.
    named_elem_set_current_value(e, ElemValue(v), set, pos);
}

ElemNode* make_named_elem(const char* name, const char* text, SetNode* domain, ElemNode* index) {
    if (!g_ops.make) unset("make_named_elem:");
    return g_ops.make(name, text, domain, index);
}

void named_elem_set_domain_set(ElemNode* e, SetNode* domain) {
    if (!g_ops.setDomainSet) unset("setDomainSet:");
    g_ops.setDomainSet(e, domain);
}
