/*
 * Turns an element-valued definition over an index area into a lookup table and answers map values
 * from it. EntryFromAsElement evaluates the definition at each tuple, extends the domain and range
 * sets where they lack a key or value, and appends the table. eval locates a key in the table of
 * the requested definition, then reads the result from valueElem, the one element the map's tables
 * share. The map operator reaches the map through registered function pointers.
 */
#include "graph/elem_names.h"
#include "graph/map_entity.h"

#include "expr/expr_node.h"
#include "graph/assign_table.h"
#include "graph/const_elem_node.h"
#include "graph/const_index_area.h"
#include "graph/const_set_node.h"
#include "graph/elem_name_node.h"
#include "graph/graph_seams.h"
#include "graph/index_area.h"
#include "graph/set_arc.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/value.h"

TALVIK_POOLED_TRACKED_IMPL(MapEntity)

namespace {

// Message 73 with the detail text; the fatal exit.
[[noreturn]] void map_error(const char* text) {
    if (message1(73)) MsgStream << text;
    fatal_exit();
}

// The definition's value at the current tuple as a constant element.
ConstElemNode* value_element(ExprArc* def) {
    // A text value is read as written, without quotes.
    const int quoting = Value::setTextQuoting(0);
    PGExpr* g = def->eval(1);
    Value::setTextQuoting(quoting);
    ConstElemNode* e = nullptr;
    if (g && g->countTextArgs() > 0) {
        char buf[1025];
        buf[0] = '\0';
        const char* text = g->getValueText(static_cast<int>(sizeof buf), buf);
        e = parseConstElemNode(text ? text : buf);
    } else {
        e = new ConstElemNodeValue(g ? g->getValue() : 0.0);
    }
    if (g) {
        // g is let go only after its value or text has been read. The reference taken here is
        // dropped again on whatever release answers, which may be null.
        g->incRef_count();
        if (PGExpr* h = g->release()) h->decRef_count();
    }
    return e;
}

const char* map_name(const MapEntity* m) { return m && m->name ? m->name : ""; }
int map_definition_count(const MapEntity* m) {
    if (!m) {
        MsgStream << "MapEntity: Impossible. no map.\n";
        fatal_exit();
    }
    return m->nDefinitions;
}
int map_range_dim(const MapEntity* m) { return m->rangeArc->getDim(); }
// The operator passes a const map, while eval is non-const because a lookup changes the current
// value of valueElem.
void map_eval(const MapEntity* m, ElemValue& out, int cn, const ElemValue& v, ConstSetNode* s, int sInd) {
    const_cast<MapEntity*>(m)->eval(out, cn, v, s, sInd);
}

// The initialiser registers the operations during static initialisation; the comma expression only
// supplies the 0. Without it, the map operator stays unbound until register_map_entity_ops is
// called explicitly.
[[maybe_unused]] const int g_registered = (register_map_entity_ops(), 0);

}  // namespace

void register_map_entity_ops() {
    MapEntityOps ops;
    ops.name = map_name;
    ops.definitionCount = map_definition_count;
    ops.rangeDim = map_range_dim;
    ops.eval = map_eval;
    set_map_entity_ops(ops);
}

MapEntity::MapEntity(const char* nm, SetArc* d, SetArc* r, int index)
    : name(copy_name(nm)), domainArc(d), rangeArc(r), indexed(index) {
    if (indexed) {
        MsgStream << "talvik: << Map with index is not yet implemented. >> \n";
        fatal_exit();
    }
    valueElem = new ElemNameNode(rangeArc->target, nullptr);
}

MapEntity::~MapEntity() = default;  // the name lives in the name buffer

MapEntity* make_map_entity(const char* name, SetNode* domain, SetNode* range) {
    return new MapEntity(name, new SetArc(domain, nullptr), new SetArc(range, nullptr), 0);
}

bool add_to_target_set(const char* owner, SetArc* arc, ConstSetNode* s) {
    ElemRefList free, own;
    arc->collectElemNameNodes(&free, &own);
    if (free.count > 0) {
        MsgStream << "Map with apc is not yet implemented.\n";
        fatal_exit();
    }
    ConstSetNode* current = arc->evalConst();
    // An empty s needs no assignment, and a null current set counts as lacking the elements. With
    // {a} in the target and {a, b} in s, the table is built and the answer is true.
    if (s->getnElem() == 0 || (current && constSetIncludes(*current, *s))) return false;
    SetArc* arcs[] = {arc};
    AssignTable table(nullptr, 1, arcs);
    table.rebuild(owner, s);
    // The assignment gives the set a newer definition; without the update the arc would go on
    // reading the one before it.
    arc->update();
    return true;
}

// keys and values are parallel columns, one entry for each tuple, while distinct holds each value
// once for the range set. Tuples 1, 2, 3 with values 10, 20, 10 give values {10, 20, 10} and
// distinct {10, 20}. Both target sets are extended before the table is made, so it is built on
// arcs that already see the new elements.
void MapEntity::EntryFromAsElement(IndexArea* area, ExprArc* def) {
    auto* keys = new ConstSetNodeGeneral();
    auto* values = new ConstSetNodeGeneral();
    auto* distinct = new ConstSetNodeGeneral();
    IndexAreaIterator it(area);
    ElemValue tuple;
    for (it.first(tuple); tuple.nDim > 0; it.next(tuple)) {
        keys->addElem(tuple.newConstElemNode());
        ConstElemNode* v = value_element(def);
        if (v->getDim() != 1) map_error("MapEntity::EntryFromAsElement: dim!=1.\n");
        values->addElem(v);
        if (distinct->getElemPos(v->getElemValue()) < 0) distinct->addElem(v);
    }
    // A set handed to an assignment may live on in the declared set.
    const bool keysKept = add_to_target_set(name, domainArc, keys);
    if (!add_to_target_set(name, rangeArc, distinct)) delete distinct;
    int keysFree = 1, valuesFree = 1;
    auto* table = new ConstIndexAreaGeneral(valueElem, domainArc, keys, &keysFree, rangeArc, values, &valuesFree,
                                            nullptr);
    // The table keeps a set only when it could not refer to the declared one.
    if (keysFree && !keysKept) delete keys;
    // values was not offered to an assignment, so the table's flag alone decides.
    if (valuesFree) delete values;
    definitions.grow(nDefinitions + 1);
    definitions[nDefinitions++] = table;
}

// A negative cn does not mean the latest here; it ends the run like any number past the end. A key
// without a value is fatal too, so out is written only after a successful locate.
void MapEntity::eval(ElemValue& out, int cn, const ElemValue& v, ConstSetNode* s, int sInd) {
    if (cn < 0 || cn >= nDefinitions) {
        if (message1(73)) {
            MsgStream << "MapEntity::eval() cn is out of range.\n";
            MsgStream << " (cn = " << cn << ", nCont = " << nDefinitions << ")\n";
        }
        fatal_exit();
    }
    if (!definitions[cn]->locate(v, s, sInd)) {
        // Going on would answer the value of an earlier lookup.
        if (message1(73)) {
            char buf[1024];
            format_element_tuple(nullptr, 0, v, sizeof buf, buf);
            MsgStream << "MapEntity::eval() key " << buf << " of map " << (name ? name : "") << " has no value.\n";
        }
        fatal_exit();
    }
    out = valueElem->getElemValue();
}
