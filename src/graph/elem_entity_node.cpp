/*
 * Implements expressions over elements: a node holds an operator and one arc per operand, and most
 * questions about the node are answered by asking its arcs and combining the answers. The product
 * operator is the special case, since products are flattened into factors and a pair of a node and
 * its neighbour can be replaced by an edge element. The free routines below keep lists of elements
 * with their definition numbers in step, build products from them, and expand them under a
 * condition into a constant index area. They need theOps to be filled first.
 */
#include "graph/elem_entity_node.h"

#include <typeinfo>
#include <unordered_set>

#include "graph/arc.h"
#include "graph/area_cond.h"
#include "graph/const_index_area.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/graph_entity.h"
#include "graph/interim_set_arc.h"
#include "graph/named_elem_seams.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ElemEntityNode)

namespace {

// Membership is by address: two distinct nodes that are equal in content count as different. The
// set makes repeated lookups cheap in the list routines below.
std::unordered_set<const ElemNode*> node_set(int count, ElemNode* const* nodes) {
    std::unordered_set<const ElemNode*> s;
    s.reserve(static_cast<std::size_t>(count > 0 ? count : 1));
    for (int i = 0; i < count; ++i) s.insert(nodes[i]);
    return s;
}

// A scratch product of a and b: its arcs go back to their pool with it.
void delete_scratch(ElemEntityNode* p) {
    // The destructor frees just the array of pointers, so the arcs have to be deleted here first.
    for (int i = 0; i < p->nArcs; ++i) delete p->arcs[i];
    p->nArcs = 0;
    delete p;
}

}  // namespace

// ------------------------------------------------------------ ElemEntityNode

ElemEntityNode::ElemEntityNode(EFElem* op_, ElemNode* e) : op(op_), nArcs(1), capacity(1) {
    arcs = new ElemArc*[1];
    arcs[0] = new ElemArc(e);
}

ElemEntityNode::ElemEntityNode(EFElem* op_, ElemNode* a, ElemNode* b) : op(op_), nArcs(2), capacity(2) {
    arcs = new ElemArc*[2];
    arcs[0] = new ElemArc(a);
    arcs[1] = new ElemArc(b);
}

ElemEntityNode::ElemEntityNode(EFElem* op_, ElemArc* a, ElemArc* b) : op(op_), nArcs(2), capacity(2) {
    arcs = new ElemArc*[2];
    // Stores the given arcs themselves, whereas the constructor from two nodes makes new ones; the
    // caller must not delete them while this node uses them.
    arcs[0] = a;
    arcs[1] = b;
}

ElemEntityNode::ElemEntityNode(const ElemEntityNode& o)
    : ElemNode(), op(o.op), nArcs(o.nArcs), capacity(o.nArcs) {
    arcs = new ElemArc*[nArcs > 0 ? nArcs : 1];
    // Arcs are cloned, not shared, so updating or rebinding the copy leaves the original alone.
    // refresh relies on this.
    for (int i = 0; i < nArcs; ++i) arcs[i] = o.arcs[i]->clone();
}

ElemEntityNode::~ElemEntityNode() { delete[] arcs; }

ElemArc* ElemEntityNode::getContArc(int i) const {
    if (i < 0 || i >= nArcs) {
        MsgStream << "Entity::getContArc(i) : " << "i is invalid argument.\n";
        fatal_exit();
    }
    return arcs[i];
}

bool ElemEntityNode::isProduct() const { return op == theOps.dprodElem; }

ElemValue ElemEntityNode::getElemValue() const {
    // Tests the exact type, while isProduct tests the singleton pointer; a class derived from
    // DprodEFElem would go through eval below.
    if (nArcs == 2 && op && typeid(*op) == typeid(DprodEFElem)) {
        // A pair (the product of two elements) is made in place: that
        // operator's eval builds the same joined value and moves it over.
        const ElemValue a = getContArc(0)->getElemValue();
        const ElemValue b = getContArc(1)->getElemValue();
        return ElemValue(a, b);
    }
    ElemValue result;
    if (nArcs == 2) {
        const ElemValue a = getContArc(0)->getElemValue();
        const ElemValue b = getContArc(1)->getElemValue();
        op->eval(result, a, b);
    } else {
        const ElemValue a = getContArc(0)->getElemValue();
        // Every count other than two ends here and reads arc 0, so the node needs at least one
        // arc. No set is supplied: the operator gets null and index 0.
        op->eval(result, a, nullptr, 0);
    }
    return result;
}

ConstIndexArea* ElemEntityNode::makeConstIndexArea(int, AreaCond* cond, ElemRefList& outer) {
    ElemRefList nodes;
    // The expansion runs over the named elements inside the expression; the expression itself is
    // passed along as the element to materialize over the finished area.
    collectElemNameNodesDirect(0, nodes);
    return expandElementsJointly(nodes, cond, outer, this);
}

ConstIndexArea* ElemEntityNode::makeConstIndexArea(int cn, AreaCond* cond) {
    ElemRefList outer;
    return makeConstIndexArea(cn, cond, outer);
}

ElemNode* ElemEntityNode::refresh() { return new ElemEntityNode(*this); }

void ElemEntityNode::collectElemNameNodes(int, ElemRefList& out) {
    for (int i = 0; i < nArcs; ++i) arcs[i]->collectElemNameNodes(out);
}

void ElemEntityNode::collectElemNameNodesRenewed(int, ElemRefList& out) {
    for (int i = 0; i < nArcs; ++i) arcs[i]->collectElemNameNodesRenewed(out);
}

void ElemEntityNode::collectElemNameNodesDirect(int, ElemRefList& out) {
    for (int i = 0; i < nArcs; ++i) arcs[i]->collectElemNameNodesDirect(out);
}

// The expression has no definition numbers of its own, so a new definition means moving the arcs
// forward, and the number returned is always 0.
int ElemEntityNode::newDefinition() {
    for (int i = 0; i < nArcs; ++i) arcs[i]->update();
    return 0;
}

bool ElemEntityNode::isUpToDate(int) const {
    for (int i = 0; i < nArcs; ++i)
        if (!arcs[i]->isUpToDate()) return false;
    return true;
}

// A product hands the request on to its arcs instead of listing itself, so ((a,b),c) can end up as
// a, b, c. Anything else adds the arc that led here. count is shared through the recursion, and
// the result is the index of the last entry, or -1 if the list is still empty.
int ElemEntityNode::appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) {
    if (!isProduct()) {
        list.grow(count + 1);
        list[count++] = item;
        return count - 1;
    }
    for (int i = 0; i < nArcs; ++i) arcs[i]->appendTo(count, list);
    return count - 1;
}

int ElemEntityNode::appendFactors(int& count, Block<ElemNode*>& list) {
    if (!isProduct()) {
        list.grow(count + 1);
        list[count++] = this;
        return count - 1;
    }
    for (int i = 0; i < nArcs; ++i) arcs[i]->appendFactors(count, list);
    return count - 1;
}

int ElemEntityNode::getDim() const {
    int dims[2] = {0, 0};
    for (int i = 0; i < nArcs && i < 2; ++i) dims[i] = arcs[i]->getDim();
    return op->getDim(nArcs, dims);
}

void ElemEntityNode::setFixedVal(ElemNode*) {
    MsgStream << "ElemNode:: setFixedVal available " << "only for ElemNameNode and ConstElemNode.\n";
    fatal_exit();
}

void ElemEntityNode::releaseFixedVal() {
    for (int i = 0; i < nArcs; ++i) arcs[i]->releaseFixedVal();
}

// size counts the terminator: size 4 turns "Floor" into "Flo". A size of zero or less leaves buf
// untouched.
char* ElemEntityNode::ContChar(int size, char* buf) const {
    if (size <= 0) return buf;
    const char* name = op->getName();
    int i = 0;
    for (; i < size - 1 && name[i]; ++i) buf[i] = name[i];
    buf[i] = '\0';
    return buf;
}

// Operands are compared position by position, so Sum(a,b) and Sum(b,a) differ unless a equals b.
bool ElemEntityNode::equalsElemEntityNode(const ElemEntityNode* o) const {
    if (o->nArcs != nArcs || o->op != op) return false;
    for (int i = 0; i < nArcs; ++i)
        if (!arcs[i]->equals(*o->arcs[i])) return false;
    return true;
}

// Recognises a pair (i, j) where the domain of j is the adjacency set indexed by i, and returns
// the edge set element of that graph. The order matters, as only the domain of the second operand
// is examined, and i must be the very same node, not an equal one. Null means that there is no
// replacement.
ElemNode* ElemEntityNode::replacement() {
    if (!isProduct() || nArcs != 2) return nullptr;
    SetArc* domain = arcs[1]->target->getDomainArc();
    if (!domain) return nullptr;
    SetNode* adj = domain->asAdjacencySet();
    if (!adj) return nullptr;
    if (!domain->index || domain->index->target != arcs[0]->target) return nullptr;
    return getEdgeSetElem(static_cast<SetGraphNode*>(adj)->graph);
}

bool ElemEntityNode::isFixed() const {
    for (int i = 0; i < nArcs; ++i)
        if (!arcs[i] || !arcs[i]->isFixed()) return false;
    return true;
}

void ElemEntityNode::getComponents(Block<ElemNode*>& list) {
    int count = 0;
    Block<ElemNode*> all;
    if (isProduct()) {
        for (int i = 0; i < nArcs; ++i) {
            Block<ElemNode*> part;
            arcs[i]->getComponents(part);
            all.grow(count + part.capacity);
            // The capacity of part is read as its length, so a getComponents must leave its list
            // at exactly the number of entries; the resize below keeps that rule. For an operator
            // other than the product the list comes out empty.
            for (std::int64_t k = 0; k < part.capacity; ++k) all[count++] = part[k];
        }
    }
    list.resize(0);
    list.resize(count);
    for (int k = 0; k < count; ++k) list[k] = all[k];
}

bool ElemEntityNode::domainHasSetType() const {
    for (int i = 0; i < nArcs; ++i)
        if (!arcs[i]->domainHasSetType()) return false;
    return true;
}

// Zero outranks -1, which outranks 1: operand flags 1, -1, 1 give -1, and 1, -1, 0 give 0.
int ElemEntityNode::getOpenFlag() const {
    int flag = 1;
    for (int i = 0; i < nArcs; ++i) {
        const int f = arcs[i]->getOpenFlag();
        if (f == 0) return 0;
        if (f < 0) flag = -1;
    }
    return flag;
}

void ElemEntityNode::print(int flag, int) const {
    if (flag == 1) {
        MsgStream << op->getName() << "(";
        for (int i = 0; i < nArcs; ++i) {
            if (i > 0) MsgStream << ",";
            arcs[i]->print(1);
        }
        MsgStream << ")";
        return;
    }
    // The long form starts with the short one, such as Sum(a,b), as its heading and then prints
    // each operand in its own block.
    print(1, 0);
    MsgStream << "{\n";
    for (int i = 0; i < nArcs; ++i) {
        MsgStream << "Oper" << i << "{ \n";
        arcs[i]->print(0);
        MsgStream << "}\n";
    }
    MsgStream << "}\n";
}

// ----------------------------------------------------------- element routines

void removeListedNodes(ElemRefList& list, int refCount, ElemNode* const* ref) {
    // Compacts in place and keeps the order: [a, b, c] without [b] becomes [a, c]. Definition
    // numbers move with their nodes.
    if (refCount <= 0 || list.count == 0) return;
    const auto listed = node_set(refCount, ref);
    int k = 0;
    for (int i = 0; i < list.count; ++i) {
        if (listed.count(list.nodes[i])) continue;
        list.nodes[k] = list.nodes[i];
        list.cns[k] = list.cns[i];
        ++k;
    }
    list.count = k;
}

// Filters against ref only, so repeats within nodes survive: ref [a] and nodes [a, b, b] give [b,
// b] and a count of 2. out is overwritten from its start.
int mergeUniqueNodes(int refCount, ElemNode* const* ref, int count, ElemNode* const* nodes, int* outCount,
                     Block<ElemNode*>& out) {
    const auto listed = node_set(refCount, ref);
    *outCount = 0;
    for (int i = 0; i < count; ++i) {
        if (listed.count(nodes[i])) continue;
        out.grow(*outCount + 1);
        out[(*outCount)++] = nodes[i];
    }
    return *outCount;
}

// Selection sort by ascending serial; each swap moves the node and its definition number together,
// since the two arrays are parallel.
void sortBySerial(ElemRefList& list) {
    for (int i = 0; i + 1 < list.count; ++i) {
        int best = i;
        int bestSerial = named_elem_serial(list.nodes[i]);
        for (int j = i + 1; j < list.count; ++j) {
            const int s = named_elem_serial(list.nodes[j]);
            if (s < bestSerial) {
                best = j;
                bestSerial = s;
            }
        }
        if (best == i) continue;
        ElemNode* t = list.nodes[i];
        list.nodes[i] = list.nodes[best];
        list.nodes[best] = t;
        const int c = list.cns[i];
        list.cns[i] = list.cns[best];
        list.cns[best] = c;
    }
}

// Changes list as it goes: entries in exclusion are removed, then pairs that form an edge are
// merged. With j a neighbour of i, [i, j, k] becomes [e, k] and the result is Dprod(e, k).
ElemNode* makeIndexProductElem(ElemRefList& list, const ElemRefList* exclusion) {
    if (exclusion) removeListedNodes(list, exclusion->count, exclusion->nodes.data);
    const int m = list.count;
    // Marks entries absorbed into an earlier one. The flags are read before they are set, so the
    // block has to start out zeroed.
    Block<char> consumed(m > 0 ? m : 1);
    for (int i = 0; i < m; ++i) {
        if (consumed[i]) continue;
        for (int j = i + 1; j < m; ++j) {
            if (consumed[j]) continue;
            ElemNode* a = list.nodes[i];
            ElemNode* b = list.nodes[j];
            auto* scratch = new ElemEntityNode(theOps.dprodElem, a, b);
            ElemNode* r = scratch->replacement();
            delete_scratch(scratch);
            if (r) {
                r->setPairComponents(a, b);
            } else {
                // replacement recognises one order only, so the swapped pair is tried as well, and
                // the components are set in the order that matched.
                scratch = new ElemEntityNode(theOps.dprodElem, b, a);
                r = scratch->replacement();
                delete_scratch(scratch);
                if (r) r->setPairComponents(b, a);
            }
            if (!r) continue;
            list.nodes[i] = r;
            list.cns[i] = r->getlastContNum();
            consumed[j] = 1;
            // An entry merges at most once; the edge element now in slot i is not tried against
            // the remaining entries.
            break;
        }
    }
    int k = 0;
    for (int i = 0; i < m; ++i) {
        if (consumed[i]) continue;
        list.nodes[k] = list.nodes[i];
        list.cns[k] = list.cns[i];
        ++k;
    }
    list.count = k;
    if (k == 0) return nullptr;
    ElemNode* chain = list.nodes[0];
    // The chain leans left: a, b, c give Dprod(Dprod(a, b), c). A single entry is returned as it
    // is, and an empty list gave null above.
    for (int i = 1; i < k; ++i) chain = new ElemEntityNode(theOps.dprodElem, chain, list.nodes[i]);
    return chain;
}

void collectDomainDependencies(ElemNode* e, int cn, ElemRefList& list) {
    // A negative number stands for the latest definition.
    if (cn < 0) cn = e->getlastContNum();
    ElemRefList named;
    e->collectElemNameNodes(cn, named);
    ElemRefList own;
    for (int i = 0; i < named.count; ++i) {
        SetArc* domain = named.nodes[i]->getDomainArc(named.cns[i]);
        if (!domain) continue;
        domain->target->collectElemNameNodes(domain->index, &list, &own);
    }
    // Removal waits until every domain has been visited, so an element put in own by a later
    // domain also removes an entry added by an earlier one.
    removeListedNodes(list, own.count, own.nodes.data);
}

// Finds the values the elements take together. If the generating part of the condition covers all
// of them, that part produces the area; otherwise a general area is built from the elements and
// the condition. Sorting first makes the order depend on the serials, not on how the elements were
// collected.
ConstIndexArea* expandElementsJointly(ElemRefList& nodes, AreaCond* cond, ElemRefList& outer, ElemNode* elem) {
    sortBySerial(nodes);
    const int m = nodes.count;
    Block<AreaWorkValue> work(m > 0 ? m : 1);

    AreaCond* gen = nullptr;
    bool covers = false;
    ElemRefList bound;
    if (cond) {
        int gc = 0;
        Block<ElemNode*> gnodes;
        Block<int> gcns;
        gen = cond->generatorPart(&gc, gnodes, gcns);
        if (gen) {
            int rest = 0;
            Block<ElemNode*> scratch;
            mergeUniqueNodes(gc, gnodes.data, m, nodes.nodes.data, &rest, scratch);
            // rest counts the elements the generator does not supply: for nodes [i, j], a
            // generator over [i, j, k] leaves 0, while one over [i] leaves 1 and is not used for
            // the expansion.
            covers = rest == 0;
            const auto listed = node_set(gc, gnodes.data);
            for (int i = 0; i < outer.count; ++i)
                if (listed.count(outer.nodes[i])) bound.append(outer.nodes[i], outer.cns[i]);
        }
    }

    ConstIndexArea* area;
    bool usedUp = false;
    if (gen && covers) {
        area = gen->expand(bound.count, bound.nodes.data, bound.cns.data);
        // If the generator is the whole condition, its expansion has applied everything and the
        // filter below is skipped; if it is just a part, the full condition still has to be
        // checked.
        usedUp = gen == cond;
    } else if (m >= 1) {
        area = new ConstIndexAreaGeneral(0, m, nodes.nodes.data, nodes.cns.data, work.data, cond);
    } else {
        area = new ConstIndexAreaGeneral(new ConstSetNodeGeneral());
    }
    ConstIndexAreaGeneral* general = area ? area->asGeneral() : nullptr;
    if (cond && !usedUp) {
        cond->markAll();
        if (general) general->filter(cond, 1);
    }
    // Comes after the filter, so elem is materialized over the area as the condition left it. An
    // area that is not general skips both steps.
    if (general && elem) general->materialize(elem);
    return area;
}
