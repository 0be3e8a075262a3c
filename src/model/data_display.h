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
