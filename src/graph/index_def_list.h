// IndexDefList: the numbered definitions of a declared node. Definition 0 is
// the initial empty definition; every assignment appends one, so numbers
// only grow, and an arc made earlier keeps seeing the definition it was made
// at. A definition may hold over a defining index area (S[i] = ... for i in
// an area); when that area reaches beyond the declared index area, an
// assignment table extends the sets behind the declared area.
#pragma once
#include "graph/elem_node.h"
#include "runtime/block.h"

class AreaCond;
class AssignTable;
class ConstSetNode;
class IndexArea;
class SetArc;

struct DefRecord {
    SetArc* arc = nullptr;
    IndexArea* definingArea = nullptr;
    IndexArea* declaredArea = nullptr;
    AssignTable* table = nullptr;
};

class IndexDefList {
public:
    // An open declared area (an index that depends on another index) stops
    // the run. A first arc becomes definition 0 without index checks.
    IndexDefList(const char* name, const char* secondText, SetArc* firstArc, IndexArea* declaredArea);
    // Deletes the definition records and their assignment tables (arcs and
    // areas live in the pools).
    ~IndexDefList();
    IndexDefList(const IndexDefList&) = delete;
    IndexDefList& operator=(const IndexDefList&) = delete;

    int getlastContNum() const { return nCont - 1; }
    // The declared area, interned in the current module on first read.
    IndexArea* getDeclaredArea();
    void setDeclaredArea(IndexArea* area);
    DefRecord* record(int n) const { return defs[n < 0 ? nCont - 1 : n]; }
    const char* shownName() const { return name ? name : ""; }

    // Appends the definition {arc over the defining area}, after the index
    // checks; builds the auto-assignment table when the defining area
    // reaches beyond the declared one.
    void addDefinition(SetArc* arc, IndexArea* definingArea);
    // Adds a condition to definition n (negative: the latest).
    void addCond(AreaCond* cond, int n);
    // The arc of the definition that holds for the tuple at definition cn
    // (negative: the latest); *defNo receives its number when given.
    SetArc* findDef(int cn, const ElemValue& tuple, ConstSetNode* set, int position, IndexArea* checkArea,
                    int* defNo);
    // The latest record becomes a copy of the one before; the count stays.
    void removeCont();
    // "C(" n ")" [declared set] ["[" defining set "]"] "{" arc "}" for
    // definition i, or for every one when i is -1.
    void printDefs(int flag, int i) const;

    char* name = nullptr;
    char* secondText = nullptr;
    int nCont = 0;
    IndexArea* declaredArea = nullptr;
    Block<DefRecord*> defs;
    int refCount = 0;

private:
    // Steps 1 and 2 of a definition: the defining area is not open and the
    // arc's index elements are among its named elements.
    void checkIndexElements(SetArc* arc, IndexArea* definingArea);
    void addGlobalConds(IndexArea* area);
    bool declaredInterned_ = false;
};

// The neighbours a declared node reaches: the module's global conditions and
// the element-match report. Null entries: no conditions; nothing recorded.
struct DeclaredNodeSeams {
    // The module's global conditions, appended to the list; answers the count.
    int (*global_conds)(Block<AreaCond*>& list) = nullptr;
};
DeclaredNodeSeams& declared_node_seams();

// The element-match report: a group of the kind, the names, and the report
// labelled with the owner, printed and reset; then the fatal exit.
void elem_report_open(int kind);
void elem_report_add(const char* name);
[[noreturn]] void elem_report_fail(const char* owner);
