// Element arcs (ElemArc, declared with the arc root) and what the named
// elements and index areas add to them.
#pragma once
#include "graph/arc.h"

// True when the element holds a fixed value (its getFixedValue gives a
// node); a declared element answers without making that node.
bool elem_has_fixed_value(ElemNode* e);

class SetArc;
// Two set arcs that refer to equal sets at the same definition with equal
// index arcs (or none).
bool set_arcs_equal(const SetArc* a, const SetArc* b);
