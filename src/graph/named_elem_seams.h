// Interim: what the index areas and graphs need of named elements before the
// declared elements exist. The declared elements register these operations;
// until then a test registers its own element.
#pragma once

class ConstElemNode;
class ConstSetNode;
class ElemNode;
class ElemValue;
class SetNode;

struct NamedElemOps {
    // The creation serial of a named element.
    int (*serial)(const ElemNode* e) = nullptr;
    // Makes v the element's current value, taken from position pos of set.
    void (*setCurrentValue)(ElemNode* e, const ElemValue& v, ConstSetNode* set, int pos) = nullptr;
    // The same with the value of the set's element node at pos.
    void (*setCurrentNode)(ElemNode* e, const ConstElemNode& v, ConstSetNode* set, int pos) = nullptr;
    // A new named element (name, second text) over the set, indexed by index.
    ElemNode* (*make)(const char* name, const char* text, SetNode* domain, ElemNode* index) = nullptr;
    // Adds a definition over the set.
    void (*setDomainSet)(ElemNode* e, SetNode* domain) = nullptr;
};

void set_named_elem_ops(const NamedElemOps& ops);
const NamedElemOps& named_elem_ops();

// The calls; each stops the run as an impossible call while unset.
int named_elem_serial(const ElemNode* e);
void named_elem_set_current_value(ElemNode* e, const ElemValue& v, ConstSetNode* set, int pos);
void named_elem_set_current_node(ElemNode* e, const ConstElemNode& v, ConstSetNode* set, int pos);
ElemNode* make_named_elem(const char* name, const char* text, SetNode* domain, ElemNode* index);
void named_elem_set_domain_set(ElemNode* e, SetNode* domain);
