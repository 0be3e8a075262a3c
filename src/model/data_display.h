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

// The display of a semidefinite matrix expression: only mode 0, in the
// matrix layout ("row", "col"). Any other mode stops the run, and so does
// a tuple without a registered matrix.
ShowDataRecord* matrix_display(Expression* e, IndexArea* area, int mode, System* m, const char* name);
