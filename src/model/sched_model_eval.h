// Evaluation helpers of the scheduling declarations: declared variables,
// expressions and sets at one index tuple (null: without index).
#pragma once

class ConstSetNode;
class ElemValue;
class ExprNode;
class IndexArea;
class PGVar;
class SetNode;

// The area itself when it is up to date, else an interned clone.
IndexArea* sched_fresh_area(IndexArea* area);
// The program-graph variable of a declared variable at the tuple; a node
// that is no variable is an internal error.
PGVar* sched_variable_at(ExprNode* node, const ElemValue* tuple);
// The number of an expression at the tuple.
double sched_number_at(ExprNode* node, const ElemValue* tuple);
// The constant value of a set at the tuple.
ConstSetNode* sched_set_at(SetNode* set, const ElemValue* tuple);
// The quoted text of an element's first component.
const char* sched_quoted(const ElemValue& v);
// True for the text element "DummyMode".
bool sched_is_dummy_mode(const ElemValue& v);
