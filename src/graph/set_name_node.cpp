/*
 * Gives a declared set its numbered definitions and evaluates them, number 0 being the shared
 * empty set. The assign forms, data reading and operate calls lead to assignDefinition(), which
 * appends an arc to the right side and notifies the parent tables. eval() computes nothing
 * directly: it hands out a leaf, shared through the EvalTable once two references exist, and
 * records a row; evalRow() later finds the definition for the tuple. Ordered access evaluates at
 * once and works on the constant result.
 */
#include "graph/set_name_node.h"

#include "graph/assign_table.h"
#include "graph/const_set_node.h"
#include "graph/const_set_sequence.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/graph_entity.h"
#include "graph/index_area.h"
#include "graph/pg_set.h"
#include "graph/set_arc.h"
#include "graph/set_entity_node.h"
#include "io/value_stream.h"
#include "model/data_front.h"
#include "model/interning.h"
#include "runtime/msg.h"
#include "runtime/names.h"

TALVIK_POOLED_TRACKED_IMPL(SetNameNode)

// ------------------------------------------------------------------ construction

SetNameNode::SetNameNode(int type, const char* nm, const char* secondText, IndexArea* declaredArea,
                         const char* dataText, int d, ConstElemNode* fromTo)
    : defs(nm, secondText, empty_set_arc(), declaredArea), dim(d), setType(type) {
    table.setName(nm);
    int p = 0;
    bool firstPass = true;
    // Runs again as long as find_data_object leaves p non-negative, so one name can draw on
    // several data objects, each assigned in turn. A data text or a missing name sets p to -1 for
    // a single pass.
    do {
        ValueStream* reader = nullptr;
        bool ownReader = false;
        if (nm && !dataText) {
            reader = find_data_object(nm, &p);
        } else if (dataText) {
            reader = new ValueStream(dataText);
            ownReader = true;
            p = -1;
        } else {
            p = -1;
        }
        // fromTo is owned here and deleted once the definition is built from it; firstPass keeps a
        // later round from touching it again.
        if (fromTo && firstPass) {
            if (declaredArea || reader) {
                if (message1(98)) {
                    MsgStream << "<< ARGUMENT ERROR >> \n";
                    if (declaredArea) MsgStream << "invalid use of \"index\"\n";
                    if (reader) MsgStream << "redefinition of data in class\n";
                    MsgStream << "in " << (type == typeSequence ? "Sequence::Sequence()" : "Interval::Interval()");
                }
                MsgStream << "\n";
                fatal_exit();
            }
            defineFromElem(fromTo);
            delete fromTo;
        } else if (reader) {
            reader->checkWildcards(dim);
            assign(setType, reader);
        }
        if (reader && !ownReader) require_data_object(nm);
        if (ownReader) delete reader;
        firstPass = false;
    } while (p >= 0);
}

void SetNameNode::defineFromElem(ConstElemNode* e) {
    ConstSetNode* s;
    if (setType == typeSequence) {
        s = intern_sequential_set(new ConstSetNodeSequence(*e));
    } else if (setType == typeInterval) {
        s = intern_interval_set(new ConstSetNodeInterval(*e));
    } else {
        MsgStream << "<< BUG >>\n" << "in SetNameNode::SetNameNode( " << "SetNodeType, " << "const ConstElemNode& "
                  << ")\n";
        fatal_exit();
    }
    assignDefinition(nullptr, s, nullptr);
}

// ------------------------------------------------------------------ assignment

void SetNameNode::assignDefinition(IndexArea* definingArea, SetNode* rhs, ElemNode* rhsIndex) {
    const int rd = rhs->getDim();
    // -1 means the dimension of the right side is not known yet, so it is accepted.
    if (rd != -1 && rd != dim) {
        if (message2(102, rhs)) {
            MsgStream << "talvik:<< DIMENSION MISMATCH IN ASSIGNMENT BETWEEN SETS>> \n"
                      << "LHS:" << getName() << "\n"
                      << "RHS:";
            rhs->describe(1, -1);
            MsgStream << "\n";
        }
        fatal_exit();
    }
    // The arc records the latest definition number of rhs, so it must be made before
    // addDefinition. When a set is assigned to itself, the arc then refers to the value before
    // this assignment and not to the new definition.
    SetArc* arc = new SetArc(rhs, rhsIndex);
    defs.addDefinition(arc, definingArea);
    for (int i = 0; i < nParents; ++i) parents[i]->assignNotify(definingArea, rhs, rhsIndex);
    // From here on addCond() attaches to the new definition, no longer to the latest parent table.
    parentsActive = 0;
    // Arcs within the right side that refer back to this set get their index areas reset, now that
    // it has a new definition.
    arc->resetAreasFor(this);
}

void SetNameNode::assign(ConstIndexArea* area, SetNode* rhs, ElemNode* rhsIndex) {
    IndexArea* a = nullptr;
    if (area) {
        a = new IndexArea();
        a->setEquivCIA(area);
    }
    assignDefinition(a, rhs, rhsIndex);
}

void SetNameNode::assign(ElemNode* index, SetNode* rhs, ElemNode* rhsIndex) {
    assignDefinition(index ? new IndexArea(index) : nullptr, rhs, rhsIndex);
}

void SetNameNode::assign(int type, ValueStream* reader) {
    // Stays null for plain data. When the reading constructors set it, the data is indexed and
    // assignRead() splits it by index.
    ConstSetNodeGeneral* indexSet = nullptr;
    switch (type) {
    case typeSet:
    case typeOrdered:
    case typeCyclic:
        // Range data is read as a sequence even for these types; setType itself does not change,
        // so ordered access still follows the declared type.
        if (reader->isRange()) {
            assign(typeSequence, reader);
            return;
        }
        {
            auto* s = new ConstSetNodeGeneral(dim, *reader, indexSet);
            assignRead(intern_general_set(s), indexSet, true);
        }
        return;
    case typeSequence: {
        auto* s = new ConstSetNodeSequence(dim, *reader, indexSet);
        assignRead(intern_sequential_set(s), indexSet, false);
        return;
    }
    case typeInterval: {
        auto* s = new ConstSetNodeInterval(dim, *reader, indexSet);
        assignRead(intern_interval_set(s), indexSet, false);
        return;
    }
    default:
        return;
    }
}

void SetNameNode::assignRead(ConstSetNode* set, ConstSetNodeGeneral* indexSet, bool hashPrefix) {
    if (!indexSet) {
        assignDefinition(nullptr, set, nullptr);
        return;
    }
    // Indexed data: each member set gets the tuples that begin with its
    // index, less the index components.
    const int n = indexSet->getDim();
    ElemNameNode* dce =
        new ElemNameNode("dce", "artificialObject_createdIn_SetNameNode::assign", indexSet, nullptr);
    // The filter below picks tuples by their first n components, so a general set gets a hash
    // table on that prefix.
    if (hashPrefix) set->ensureHashTable(-1, n);
    // With n = 1 and the tuples (1,5), (1,7), (2,6), index 1 gets the members 5 and 7, and index 2
    // gets 6.
    assign(dce, new SetEntityNode(new FilterEFSet(dce, n), set, nullptr), nullptr);
}

void SetNameNode::incrementalAssign(ConstIndexArea* area, SetNode* rhs, ElemNode*, ElemNode* ed) {
    // The union's arc to this set is made before the new definition is added, so it stands for the
    // value held until now.
    assign(area, new SetEntityNode(theOps.unionSet, rhs, nullptr, this, ed), nullptr);
}

void SetNameNode::cancelAssign() {
    defs.removeCont();
    // The latest number now stands for the previous value: its shared
    // leaves hold the cancelled one.
    table.dropEntry(getlastContNum());
    for (int i = 0; i < nParents; ++i) parents[i]->cancelAll();
}

void SetNameNode::addCond(AreaCond* cond) {
    // Right after setParent() has added a table, a condition belongs to that parent; after the
    // next assignment it belongs to the latest definition.
    if (!parentsActive) {
        defs.addCond(cond, -1);
        return;
    }
    AssignTable* t = parents[nParents - 1];
    t->addCond(cond);
    const int last = getlastContNum();
    // The table already holds definitions 1 to last, entered without the condition. They are
    // cancelled, one call for each, and then replayed oldest first so that the condition applies
    // to all of them.
    for (int k = 1; k <= last; ++k) t->cancelAll();
    for (int k = 1; k <= last; ++k) t->replay(defs.record(k)->definingArea, defs.record(k)->arc);
}

SetNameNode::~SetNameNode() {
    for (int i = 0; i < nParents; ++i) delete parents[i];
}

void SetNameNode::setParent(ElemNode* index, int count, SetArc** parentArcs) {
    int sum = 0;
    // The parents together must cover the tuple: a set of dimension 3 fits parents of dimension 2
    // and 1.
    for (int i = 0; i < count; ++i) sum += parentArcs[i]->getDim();
    if (sum != dim) {
        if (message1(103)) MsgStream << "Dimension error in subset function.\n";
        fatal_exit();
    }
    // An indexed set with one parent and no definition so far can be the adjacency of a graph.
    // That needs both the index domain and the parent to be plain, unindexed declared or constant
    // sets; otherwise an assign table is built below.
    if (index && count == 1 && getlastContNum() == 0) {
        SetArc* domain = index->getDomainArc();
        ElemArc* domainIndex = nullptr;
        ElemArc* parentIndex = nullptr;
        SetNode* nodes = nullptr;
        if (domain) {
            nodes = domain->asSetNameNode(domainIndex);
            if (!nodes) nodes = domain->asConstSetNode(domainIndex);
        }
        SetNode* range = parentArcs[0]->asSetNameNode(parentIndex);
        if (!range) range = parentArcs[0]->asConstSetNode(parentIndex);
        if (nodes && range && !domainIndex && !parentIndex) {
            defineAdjacency(new GraphEntity(this, nodes, range, 0));
            graphFlag = 1;
            return;
        }
    }
    auto* t = new AssignTable(index ? new IndexArea(index) : nullptr, count, parentArcs);
    const int last = getlastContNum();
    // Definitions made before the parent was declared are entered in the new table too. Number 0,
    // the shared empty set, is left out.
    for (int k = 1; k <= last; ++k) t->replay(defs.record(k)->definingArea, defs.record(k)->arc);
    parents.grow(nParents + 1);
    parents[nParents++] = t;
    parentsActive = 1;
}

void SetNameNode::defineAdjacency(GraphEntity* graph) {
    // The same element indexes both the area and the right side, so each node of the graph gets
    // its own neighbours.
    IndexArea* area = intern_index_area(new IndexArea(graph->indexElem));
    assignDefinition(area, new SetGraphNode(graph, SetGraphNode::typeAdj), graph->indexElem);
}

void SetNameNode::operateConst(const char*, EFSet* op, int sdim, ConstSetNode* set) {
    if (sdim == 0) {
        assignDefinition(nullptr, new SetEntityNode(op, this, nullptr, set, nullptr), nullptr);
        return;
    }
    // S[k] becomes S[k] op (the tuples of set that begin with k, less k).
    auto* keys = new ConstSetNodeGeneral();
    const int n = set->getnElem();
    // Several tuples can begin with the same key, hence the add only if absent. With sdim 1 and
    // the tuples (1,5), (1,7), (2,6), the keys are 1 and 2.
    for (int i = 0; i < n; ++i) keys->addIfAbsent(set->getElemValue(i), 0, sdim);
    // The filter selects by the first sdim components, which this table is keyed on.
    set->newHashTable(-1, sdim);
    ElemNameNode* felem =
        new ElemNameNode("felem", "artificialObject_createdIn_SetNameNode::operateConst", keys, nullptr);
    auto* filtered = new SetEntityNode(new FilterEFSet(felem, sdim), set, nullptr);
    assign(felem, new SetEntityNode(op, this, felem, filtered, nullptr), nullptr);
}

void SetNameNode::operate(EFSet* op, ElemNode* index, ElemNode* elem, AreaCond* cond) {
    // Index and element are joined into one tuple so that a single area can expand both together;
    // operateConst() splits them again by the index dimension.
    ElemNode* e = index ? new ElemEntityNode(theOps.dprodElem, index, elem) : elem;
    auto* area = new IndexArea(e);
    Block<AreaCond*> globals;
    if (declared_node_seams().global_conds) {
        const int n = declared_node_seams().global_conds(globals);
        if (n > 0) area->addRelevantConds(n, globals.data);
    }
    if (cond) area->addCond(cond);
    ConstSetNode* expanded = area->expand();
    // A copy is needed because operateConst() gives the set a new hash table and keeps it in a
    // definition, while area is deleted below.
    auto* tuples = expanded ? new ConstSetNodeGeneral(*expanded) : new ConstSetNodeGeneral();
    if (!tuples->isEmpty()) operateConst(nullptr, op, index ? index->getDim() : 0, tuples);
    delete area;
}

// ------------------------------------------------------------------ evaluation

PGSet* SetNameNode::eval(ElemNode* index, int n, int mode, IndexArea* extra) {
    const int last = getlastContNum();
    if (n > last) {
        MsgStream << "SetNameNode::eval()" << " cn exceeds getlastContNum().\n";
        fatal_exit();
    }
    // A negative number asks for the latest definition.
    if (n < 0) n = last;
    ElemValue v = index ? index->getElemValue() : ElemValue();
    PGSet* leaf;
    // Sharing pays only when another reference may ask for the same tuple. A set with one
    // reference gets a fresh unnamed leaf each time, and so does definition 0.
    if (defs.refCount >= 2 && n > 0) {
        if (v.nDim > 0) {
            EvalTableEntry* e = table.entryFor(n);
            if (!e->keySet) {
                IndexArea* da = defs.record(n)->definingArea;
                ConstSetNode* base = da ? da->getBaseSet() : nullptr;
                // With the base set of the defining area as key set, index values drawn from that
                // set find their slot by position, without a hash lookup.
                if (base) e->borrow(base);
            }
        }
        leaf = table.lookup(n, v, index ? index->getValueSet() : nullptr, index ? index->getValuePosition() : 0);
    } else {
        leaf = new PGSet(static_cast<const char*>(nullptr));
    }
    if (leaf->isPending()) {
        // Mode 0 leaves the leaf pending for the thread the caller has open. Mode 1 opens a thread
        // of its own, so the leaf has its value on return.
        if (mode == 0) {
            recordEvalRow(this, n, index, v, leaf, extra);
        } else if (mode == 1) {
            pushEvalRowThread();
            recordEvalRow(this, n, index, v, leaf, extra);
            processEvalRowThread();
        }
        return leaf;
    }
    const int depth = setEvalThreadDepth();
    // A shared leaf can have a value that still rests on pending leaves whose rows wait in an
    // outer thread. That takes a second open thread in mode 0, or one open thread in mode 1, which
    // opens its own. The waiting rows are copied inward so they are filled in time.
    if ((mode == 0 && depth >= 2) || (mode == 1 && depth >= 1)) {
        int count = 0;
        Block<PGSet*> pending;
        leaf->collectPending(count, pending);
        if (count > 0) {
            if (mode == 1) pushEvalRowThread();
            for (int i = 0; i < count; ++i) entryPreviousEvalRowThread(pending[i]);
            if (mode == 1) processEvalRowThread();
        }
    }
    return leaf;
}

PGSet* SetNameNode::evalRow(int cn, const ElemValue& tuple, ConstSetNode* set, int pos, IndexArea* check) {
    // Mode 0 adds the rows of the definition's operands to the thread being processed, whose loop
    // then reaches them.
    return defs.findDef(cn, tuple, set, pos, check, nullptr)->eval(0);
}

SetNode* SetNameNode::resolve(ElemArc* index) {
    DefRecord* latest = defs.record(-1);
    ElemArc* adjIndex = nullptr;
    SetNode* adjacency = latest->arc->asAdjacencySet(adjIndex);
    // Only a set whose latest definition is an adjacency, referred to with an index, can be
    // replaced by the graph node; in other cases the set stands for itself.
    if (!adjacency || !index) return this;
    IndexArea* da = latest->definingArea;
    if (!da) return this;
    // Both areas must be current before their domains are compared.
    if (!da->isUpToDate()) da->reset();
    IndexArea* mine = intern_index_area(new IndexArea(index, 0));
    if (!mine->isUpToDate()) mine->reset();
    return da->isSameDomain(mine) ? adjacency : this;
}

// ------------------------------------------------------------------ ordered access

ConstSetNodeGeneral* SetNameNode::orderedValue(ElemNode* index, const char* what) {
    if (setType == typeSet) {
        MsgStream << what << " is not valid for plain Set";
        fatal_exit();
    }
    // Mode 1 is needed here: evalConst() reads the value at once, so the leaf must already be
    // filled.
    return ConstSetNode::asGeneral(eval(index, -1, 1, nullptr)->evalConst());
}

ConstElemNode* SetNameNode::first(ElemNode* index) {
    ConstSetNodeGeneral* s = orderedValue(index, "first()");
    return s->getnElem() > 0 ? s->getElem(0) : nullptr;
}

ConstElemNode* SetNameNode::last(ElemNode* index) {
    ConstSetNodeGeneral* s = orderedValue(index, "last()");
    const int n = s->getnElem();
    return n > 0 ? s->getElem(n - 1) : nullptr;
}

ConstElemNode* SetNameNode::next(ElemNode* index, const ElemValue& v) {
    ConstSetNodeGeneral* s = orderedValue(index, "next()");
    const int n = s->getnElem();
    const int k = s->getElemPos(v) + 1;
    if (k < n) return s->getElem(k);
    // Only a cyclic set wraps around: in a, b, c the next after c has k = 3 and gives a, where an
    // ordered set gives null.
    return setType == typeCyclic && n > 0 ? s->getElem(0) : nullptr;
}

ConstElemNode* SetNameNode::prev(ElemNode* index, const ElemValue& v) {
    ConstSetNodeGeneral* s = orderedValue(index, "prev()");
    const int n = s->getnElem();
    const int k = s->getElemPos(v) - 1;
    if (k >= 0 && k < n) return s->getElem(k);
    // The mirror case: before a, k is -1, and a cyclic set gives its last element.
    return setType == typeCyclic && n > 0 ? s->getElem(n - 1) : nullptr;
}

int SetNameNode::position(ElemNode* index, const ElemValue& v) {
    ConstSetNodeGeneral* s = orderedValue(index, "position()");
    // Positions count from 1, the same numbering that elementAt() takes.
    return s->getElemPos(v) + 1;
}

ConstElemNode* SetNameNode::elementAt(ElemNode* index, int k) {
    ConstSetNodeGeneral* s = orderedValue(index, "elementAt()");
    const int n = s->getnElem();
    if (k - 1 >= 0 && k - 1 < n) return s->getElem(k - 1);
    // An empty cyclic set has nothing to wrap around to.
    if (setType != typeCyclic || n == 0) return nullptr;
    // With 3 elements, k = 7 gives 6 % 3 = 0, the first element. The remainder keeps the sign in
    // C++, so k = 0 gives -1 and null.
    const int r = (k - 1) % n;
    return r >= 0 ? s->getElem(r) : nullptr;
}

// ------------------------------------------------------------------ indices and references

IndexArea* SetNameNode::checkIndex(ElemArc* index) {
    IndexArea* declared = defs.getDeclaredArea();
    if (declared && !declared->isUpToDate()) {
        // A stale declared area is replaced by a clone, and the pointer is read again so that the
        // caller gets the current one.
        defs.setDeclaredArea(declared->clone());
        declared = defs.declaredArea;
    }
    // No index fits a set without a declared area, or with one of dimension 0. A given index must
    // match the declared dimension or have an unknown one. Every other combination, also an index
    // on a set declared without one, falls through to the error.
    if (!index) {
        if (!declared) return nullptr;
        if (declared->getDim() == 0) return declared;
    } else if (declared) {
        const int d = index->getDim();
        if (d == -1 || d == declared->getDim()) return declared;
    }
    if (message2(76, getName()))
        MsgStream << "talvik:<< INDEX ERROR >> \n" << "Invalid Index Definition: Dimension conflicts.\n";
    fatal_exit();
}

void SetNameNode::collectElemNameNodes(ElemArc* index, ElemRefList* first, ElemRefList* second) {
    (void)second;
    // Only the elements of the index are reported; the definitions are not searched.
    if (index && first) collect_elem_name_nodes_latest(index->getEffectiveNode(), *first);
}

int SetNameNode::checkIndexElements(ElemArc* index, ElemRefList& given) {
    if (!index) return 0;
    ElemRefList mine;
    collect_elem_name_nodes_latest(index->getEffectiveNode(), mine);
    int missing = 0;
    for (int i = 0; i < mine.count; ++i) {
        if (given.contains(mine.nodes[i])) continue;
        // The report is opened at the first missing element, so nothing is opened when all are
        // given.
        if (missing++ == 0) elem_report_open(0);
        ElemNameNode* e = mine.nodes[i]->asElemNameNode();
        const char* nm = e ? e->getName() : nullptr;
        elem_report_add(nm ? nm : "<NONAME>");
    }
    return missing;
}

int SetNameNode::addReference() {
    // The latest definition's area counts if there is one, else the declared area; its groups are
    // prepared before the new reference is used.
    IndexArea* a = getlastContNum() > 0 ? defs.record(-1)->definingArea : defs.getDeclaredArea();
    if (a && a->member) a->prepareGroups();
    // When the count reaches 2, eval() changes from fresh leaves to shared ones.
    return ++defs.refCount;
}

int SetNameNode::addAttr(void* word) {
    attrs.grow(nAttr + 1);
    attrs[nAttr] = word;
    // The slot number is the handle of the attribute. The word is stored as given, and the
    // destructor does not delete it.
    return nAttr++;
}

void SetNameNode::setName(const char* text) { defs.name = copy_name(text); }

void SetNameNode::describe(int flag, int cn) const {
    MsgStream << getName();
    if (flag != 0) return;
    MsgStream << "{\n";
    defs.printDefs(0, cn);
    MsgStream << "}\n";
}
