// Data display: a declared set (or, through the expression classes, an
// expression) turned into a ShowDataRecord, one row per tuple of its index
// area. Every display returns a new record that the caller deletes.
#pragma once

class AreaCond;
class ElemNode;
class ElemValue;
class IndexArea;
class ShowDataRecord;
class Set;
class SetNode;

// The area a display runs over: the declaration's own interned area when
// the object is unrestricted (index null) and there is no selection; else
// the area of the free named elements of the index (with the selection as
// its condition), null when there are none (a scalar display). The
// declaredArea is null for an undeclared object. An area that is not
// interned (an element of it is bound outside) is the caller's to delete:
// *callerOwns tells.
IndexArea* display_area(AreaCond* selection, IndexArea* declaredArea, ElemNode* index,
                        bool* callerOwns = nullptr);

// The rows of the set (its elements, behind the tuple's components for an
// indexed set). An interval set stops the run (message 190).
ShowDataRecord* set_display(const Set& s, AreaCond* selection);

// Column tags of an area's index elements: a one-component element gives its
// name ("<NONAME>" when it has none), a k-component element its name followed
// by 1..k. Answers the number of tags written from column `from` on.
int display_index_tags(IndexArea* area, ShowDataRecord& rec, int from);

// Where a walk over a display area puts each tuple: the named elements of
// the area take their components in order, so the index evaluates to it.
void display_set_tuple(IndexArea* area, const ElemValue& tuple);

class ConstSetNode;
class Expression;
class System;
class Value;

// The value cell of a discrete variable over a domain of texts: the text of
// the domain element at the value's position (at most 1024 characters);
// a value that is no position of the domain (negative, too large, not
// whole, no or empty domain) shows the number itself.
Value discrete_value_cell(double value, ConstSetNode* domain);

// The lower (upper 0) or upper (upper 1) limit of the bound record of the
// module's solver variable at the position; a position outside the module's
// solver variables, or one without a bound record, counts as none: -inf
// and +inf.
double display_bound(const System* m, int position, int upper);

// What the matrix display needs of the semidefinite data: for each tuple
// of the area, the registered matrix of the expression writes its entries
// into the record. Answers 0 when a tuple has no registered matrix.
struct MatrixDisplaySeams {
    int (*fill)(Expression* e, IndexArea* area, System* m, ShowDataRecord& rec) = nullptr;
};
MatrixDisplaySeams& matrix_display_seams();

class kelvoResult;

// The display of an expression (Parameter, Objective, Variable...) in a mode:
// 0 value, 1 dual value, 2 the third per-variable result quantity, 3 lower
// bound, 4 upper bound, 5 the front-end record (value; in front-end mode
// also dual, lower and upper). One row per tuple of the display area
// behind the tuple's index cells; one row without index cells for a scalar.
// Null module: the current one. The record is named after the node.
ShowDataRecord* expression_display(Expression* e, AreaCond* selection, kelvoResult* result, System* m, int mode);

// The display of a semidefinite matrix expression: only mode 0, in the
// matrix layout ("row", "col"). Any other mode stops the run, and so does
// a tuple without a registered matrix.
ShowDataRecord* matrix_display(Expression* e, IndexArea* area, int mode, System* m, const char* name);
