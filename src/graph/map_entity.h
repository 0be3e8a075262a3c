// MapEntity: a declared map from a domain set to a range set. Each
// definition, made from an element-valued definition over an index area, is
// a lookup table (a constant index area over the keys whose column gives
// the value); keys and values missing from the domain and range sets are
// added to them.
#pragma once
#include "graph/elem_value.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class ConstIndexAreaGeneral;
class ConstSetNode;
class ElemNameNode;
class ExprArc;
class IndexArea;
class SetArc;
class SetNode;

class MapEntity {
    TALVIK_POOLED_CLASS(MapEntity)
public:
    // A non-zero index flag stops the run: maps with an index do not exist.
    MapEntity(const char* name, SetArc* domainArc, SetArc* rangeArc, int indexed);
    ~MapEntity();  // the tables live in their pool
    MapEntity(const MapEntity&) = delete;
    MapEntity& operator=(const MapEntity&) = delete;

    // Appends a definition: for every tuple of the area, the tuple maps to
    // the definition's value there (one component).
    void EntryFromAsElement(IndexArea* area, ExprArc* definition);
    // The value at definition cn of the key v (s and sInd: where v was
    // found, as a lookup hint).
    void eval(ElemValue& out, int cn, const ElemValue& v, ConstSetNode* s, int sInd);

    int definitionCount() const { return nDefinitions; }
    ConstIndexAreaGeneral* definition(int k) const { return definitions[k]; }

    char* name = nullptr;
    int nDefinitions = 0;
    Block<ConstIndexAreaGeneral*> definitions;
    SetArc* domainArc = nullptr;
    SetArc* rangeArc = nullptr;
    int indexed = 0;
    ElemNameNode* valueElem = nullptr;
};

// The model's map declaration: arcs to both sets and the map over them.
MapEntity* make_map_entity(const char* name, SetNode* domain, SetNode* range);
// Adds the elements of s that the arc's set lacks to that set; true when
// it did (s is then referred to by the assignment).
bool add_to_target_set(const char* owner, SetArc* arc, ConstSetNode* s);
// Binds the map operator's seam to MapEntity (done when this file is linked).
void register_map_entity_ops();
