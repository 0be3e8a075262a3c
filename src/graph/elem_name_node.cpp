/*
 * Implements an index element that keeps a growing list of numbered domain definitions, one
 * current value with its set and position, and a flag telling whether that value is fixed. A
 * definition that is out of date is not altered; a fresh clone of the domain arc is appended, so
 * older numbers stay usable. Fixing a value first renews the definition, then looks the value up
 * in the evaluated domain, then clears the flag; releasing sets the flag again and queues the
 * element. Free functions wrapping these methods are registered as callbacks while statics are
 * initialised.
 */
#include "graph/elem_name_node.h"

#include <cstdio>

#include "graph/area_cond.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/const_index_area.h"
#include "graph/ef_operators.h"
#include "graph/elem_entity_node.h"
#include "graph/graph_entity.h"
#include "graph/interim_set_arc.h"
#include "graph/named_elem_seams.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/pool_registry.h"

TALVIK_POOLED_TRACKED_IMPL(ElemNameNode)

namespace {

// A null node or one of another kind ends the run here, so the wrappers below use the result
// unchecked.
ElemNameNode* name_node(ElemNode* e, const char* what) {
    ElemNameNode* n = e ? e->asElemNameNode() : nullptr;
    if (!n) {
        MsgStream << "ElemNameNode::" << what << ": Impossible. The node is no named element.\n";
        fatal_exit();
    }
    return n;
}

// The cast is needed because asElemNameNode is not const; only the serial is read.
int op_serial(const ElemNode* e) { return name_node(const_cast<ElemNode*>(e), "serial")->getSerial(); }
void op_set_current_value(ElemNode* e, const ElemValue& v, ConstSetNode* set, int pos) {
    name_node(e, "setCurrentValue")->setCurrentValue(v, set, pos);
}
void op_set_current_node(ElemNode* e, const ConstElemNode& v, ConstSetNode* set, int pos) {
    name_node(e, "setCurrentValue")->setCurrentNode(v, set, pos);
}
ElemNode* op_make(const char* name, const char* text, SetNode* domain, ElemNode* index) {
    return new ElemNameNode(name, text, domain, index);
}
void op_set_domain_set(ElemNode* e, SetNode* domain) { name_node(e, "setDomainSet")->setDomainSet(domain); }

[[maybe_unused]] const int g_ops_registered = (register_named_elem_ops(), 0);

// The module marks its pending elements fixed again.
void op_mark_fixed(ElemNode* e) {
    // Unlike the wrappers that go through name_node, this one passes over null and unnamed nodes
    // silently.
    if (ElemNameNode* n = e ? e->asElemNameNode() : nullptr) n->markFixed();
}
void bind_mark_fixed(ModelSeams& s) { s.elem_mark_fixed = op_mark_fixed; }
[[maybe_unused]] const int g_mark_fixed_bound = (bind_model_seams(bind_mark_fixed), 0);

}  // namespace

void register_named_elem_ops() {
    NamedElemOps ops;
    ops.serial = op_serial;
    ops.setCurrentValue = op_set_current_value;
    ops.setCurrentNode = op_set_current_node;
    ops.make = op_make;
    ops.setDomainSet = op_set_domain_set;
    set_named_elem_ops(ops);
}

void collect_elem_name_nodes_latest(ElemNode* e, ElemRefList& out) {
    e->collectElemNameNodes(e->getlastContNum(), out);
}

ElemNameNode::ElemNameNode(const char* name, const char* secondText, SetNode* set, ElemNode* index) {
    init(name, secondText, set, index, 0);
}

ElemNameNode::ElemNameNode(SetNode* set, ElemNode* index) { init(nullptr, nullptr, set, index, 1); }

void ElemNameNode::init(const char* name, const char* secondText, SetNode* set, ElemNode* index,
                        int anonymous) {
    name_ = copy_name(name);
    secondText_ = copy_name(secondText);
    // The empty arc must go in first so that it gets number 0. With a set, the clone appended
    // below becomes definition 1 and getlastContNum answers 1; without one it answers 0.
    appendDefinition(shared_constant<SetArc>(SharedConstant::emptySetArc));
    if (set) domainArc_ = new SetArc(set, index);
    serial_ = next_object_serial();
    isAnonymous_ = anonymous;
    // The generated name needs the serial, so this follows next_object_serial. The longest result,
    // with an 11-character number, takes 21 bytes including the terminator.
    if (anonymous) {
        char buf[31];
        std::snprintf(buf, sizeof buf, "SetElem[%d]", serial_);
        name_ = copy_name(buf);
    }
    // A clone goes into the list, leaving domainArc_ as the pattern that newDefinition copies
    // later.
    if (set) appendDefinition(domainArc_->clone());
}

// Only the definition list changes; domainArc_ keeps the arc made at construction.
void ElemNameNode::setDomainSet(SetNode* set) { appendDefinition(new SetArc(set, nullptr)); }

void ElemNameNode::setCurrentValue(const ElemValue& value, ConstSetNode* set, int position) {
    currentValue_ = value;
    valueSet_ = set;
    valuePosition_ = position;
    // A pair hands its value down: (3,5) sets the first component to 3 and the second to 5. The
    // set and position describe the whole tuple, so the components get null and 0. Components that
    // are not named elements are skipped.
    if (value.nDim == 2 && elemKind_ == 2) {
        for (int i = 0; i < 2; ++i)
            if (ElemNameNode* c = pairComponents_[i]->asElemNameNode())
                c->setCurrentValue(ElemValue(value, i), nullptr, 0);
    }
}

void ElemNameNode::setCurrentNode(const ConstElemNode& node, ConstSetNode* set, int position) {
    currentValue_.assign(node);
    valueSet_ = set;
    valuePosition_ = position;
    if (currentValue_.nDim == 2 && elemKind_ == 2) {
        for (int i = 0; i < 2; ++i)
            if (ElemNameNode* c = pairComponents_[i]->asElemNameNode())
                c->setCurrentValue(ElemValue(currentValue_, i), nullptr, 0);
    }
}

// The pointer is stored as given, not cloned, so callers pass a fresh clone or a shared constant.
void ElemNameNode::appendDefinition(SetArc* domainArc) {
    // The array grows by doubling; running out of memory ends the run there.
    defs_.grow(nDefs_ + 1);
    defs_[nDefs_++] = domainArc;
}

void ElemNameNode::markFixed() {
    if (isFree_ != 0) isFree_ = 0;
}

ElemNode* ElemNameNode::getPairComponent(int i) const {
    if (elemKind_ != 2 || i < 0 || i > 1) return nullptr;
    return pairComponents_[i];
}

SetArc* ElemNameNode::definitionArc(int cn) const {
    // With three definitions, -1 gives defs_[2], while 3 gives null.
    if (cn < 0) cn = nDefs_ - 1;
    if (cn >= nDefs_) return nullptr;
    return defs_[cn];
}

// Chooses among three results: a graph adjacency area when there is no condition and the domain is
// an adjacency set, a joint expansion when the condition refers to further elements or has a
// generator, and otherwise a general area filtered by the condition.
ConstIndexArea* ElemNameNode::makeConstIndexArea(int cn, AreaCond* cond, ElemRefList& outer) {
    if (cn < 0) cn = getlastContNum();
    if (!cond) {
        SetArc* arc = definitionArc(cn);
        auto* adjacency = arc ? dynamic_cast<SetGraphNode*>(arc->asAdjacencySet()) : nullptr;
        if (adjacency) return new ConstIndexAreaGraphAdj(arc->indexTarget(), this, adjacency->graph);
        return new ConstIndexAreaGeneral(cn, this, nullptr);
    }
    // The outer list with this element and the condition's bound elements,
    // on a copy: the caller's lists stay as they are.
    ElemRefList extended;
    for (int i = 0; i < outer.count; ++i) extended.append(outer.nodes[i], outer.cns[i]);
    // This element counts as known before the condition is searched, so a reference to itself does
    // not force a joint expansion.
    extended.append(this, cn);
    int referred = 0;
    Block<ElemNode*> referredNodes;
    Block<int> referredCns;
    cond->collectElemNameNodes(&referred, referredNodes, referredCns, &extended.count, extended.nodes,
                               extended.cns);
    bool remaining = false;
    // One unknown element is enough. For element i with j outside, a condition on i and k leaves k
    // unlisted and sets the flag.
    for (int i = 0; i < referred && !remaining; ++i)
        if (!extended.contains(referredNodes[i])) remaining = true;
    // Only whether a generator exists matters here; the lists it fills are dropped.
    if (!remaining) {
        int count = 0;
        Block<ElemNode*> nodes;
        Block<int> cns;
        remaining = cond->generatorPart(&count, nodes, cns) != nullptr;
    }
    if (remaining) {
        ElemRefList self;
        self.append(this, cn);
        // Copied from outer again, because extended now also holds this element.
        ElemRefList outerCopy;
        for (int i = 0; i < outer.count; ++i) outerCopy.append(outer.nodes[i], outer.cns[i]);
        return expandElementsJointly(self, cond, outerCopy, this);
    }
    return new ConstIndexAreaGeneral(cn, this, cond);
}

ConstIndexArea* ElemNameNode::makeConstIndexArea(int cn, AreaCond* cond) {
    ElemRefList none;
    return makeConstIndexArea(cn, cond, none);
}

ElemNode* ElemNameNode::refresh() {
    if (!isUpToDate(getlastContNum())) newDefinition();
    return this;
}

// Duplicates are dropped by node identity, so the first definition number recorded for an element
// stays.
void ElemNameNode::collectSelf(int cn, ElemRefList& out) {
    if (!out.contains(this)) out.append(this, cn);
}

int ElemNameNode::newDefinition() {
    // An element without a domain set has nothing to define again.
    if (!domainArc_) return getlastContNum();
    appendDefinition(domainArc_->clone());
    return getlastContNum();
}

// Only the latest definition can be current; an older number answers false without a look at its
// arc.
bool ElemNameNode::isUpToDate(int cn) const {
    if (cn != getlastContNum()) return false;
    SetArc* arc = definitionArc(cn);
    if (!arc) return true;
    return arc->isUpToDate();
}

// With count 2 the item lands at index 2, the answer is 2 and count becomes 3.
int ElemNameNode::appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) {
    list.grow(count + 1);
    list[count] = item;
    return count++;
}

int ElemNameNode::appendFactors(int& count, Block<ElemNode*>& list) {
    list.grow(count + 1);
    list[count] = this;
    return count++;
}

int ElemNameNode::getDim() const {
    // Without a set there is only the shared empty definition: dimension 0.
    if (!domainArc_) return 0;
    SetArc* arc = definitionArc(-1);
    return arc ? arc->getDim() : 0;
}

ConstElemNode* ElemNameNode::getFixedValue() const {
    if (isFree_) return nullptr;
    return currentValue_.newConstElemNode();
}

void ElemNameNode::setFixedVal(ElemNode* source) {
    // Renewing comes first because the lookup below uses the latest definition.
    if (!isUpToDate(getlastContNum())) newDefinition();
    currentValue_ = source->getElemValue();
    valueSet_ = getDomainConstSet(-1);
    valuePosition_ = valueSet_ ? valueSet_->getElemPos(currentValue_) : -1;
    // A value of dimension 0 passes without a domain check. For others, a negative position, also
    // given when there is no set, ends the run whether or not the text is printed.
    if (currentValue_.nDim > 0 && valuePosition_ < 0) {
        if (message3(59, shownName(), source)) {
            MsgStream << "talvik:<< ELEMENT DOMAIN ERROR >> \n" << shownName() << " cannot be ";
            source->print(1, -1);
            MsgStream << "\n";
        }
        fatal_exit();
    }
    // The flag is cleared before the call, so reduce_cond_row already sees the element as fixed.
    isFree_ = 0;
    reduce_cond_row(this);
}

void ElemNameNode::releaseFixedVal() {
    // An element already free returns here and is not queued a second time. The value itself is
    // kept, so markFixed can restore the fixed state.
    if (isFree_) return;
    isFree_ = 1;
    push_pending_elem(this);
}

char* ElemNameNode::ContChar(int size, char* buf) const {
    if (size <= 0 || !buf) return buf;
    BoundedText(buf, size) << shownName();
    return buf;
}

// A declared element matches only itself; an anonymous one also matches an element whose domain
// arc is equal, and names are not compared.
bool ElemNameNode::equalsElemNameNode(const ElemNameNode* other) const {
    if (other == this) return true;
    if (!isAnonymous_ || !domainArc_ || !other->domainArc_) return false;
    return set_arcs_equal(domainArc_, other->domainArc_);
}

void ElemNameNode::setValueSource(ConstSetNode* set, int position) {
    valueSet_ = set;
    valuePosition_ = position;
}

ConstSetNode* ElemNameNode::getDomainConstSet(int cn) {
    SetArc* arc = definitionArc(cn);
    return arc ? arc->evalConst() : nullptr;
}

void ElemNameNode::getComponents(Block<ElemNode*>& list) {
    list.resize(1);
    list[0] = this;
}

void ElemNameNode::setComponentsFrom(ElemNode* node) {
    ElemRefList names;
    collect_elem_name_nodes_latest(node, names);
    if (names.count != 2) {
        MsgStream << "ElemNameNode::setComponentsFrom: Impossible. The node gives " << names.count
                  << " named elements, not 2.\n";
        fatal_exit();
    }
    setPairComponents(names.nodes[0], names.nodes[1]);
}

void ElemNameNode::setPairComponents(ElemNode* a, ElemNode* b) {
    pairComponents_.resize(2);
    pairComponents_[0] = a;
    pairComponents_[1] = b;
    elemKind_ = 2;
    ElemNameNode* na = a->asElemNameNode();
    ElemNameNode* nb = b->asElemNameNode();
    // The pair takes the smaller serial, so components 12 and 9 give 9 and the pair sorts where
    // its older component would. If either is unnamed, the pair keeps its own serial.
    if (na && nb) serial_ = na->serial_ < nb->serial_ ? na->serial_ : nb->serial_;
}

// Each call on a pair builds a new product node; other elements answer null.
ElemNode* ElemNameNode::standsFor() {
    if (elemKind_ != 2) return nullptr;
    return new ElemEntityNode(theOps.dprodElem, pairComponents_[0], pairComponents_[1]);
}

bool ElemNameNode::domainHasSetType() const {
    return domainArc_ && domainArc_->target->hasSetType();
}

int ElemNameNode::getOpenFlag() const {
    // An element without a domain set depends on nothing.
    if (!domainArc_) return 1;
    return domainArc_->target->getOpenFlag();
}

void ElemNameNode::setName(const char* text) { name_ = copy_name(text); }

void ElemNameNode::print(int flag, int) const {
    MsgStream << shownName();
    if (flag != 0) return;
    MsgStream << "{\n";
    for (int i = 0; i < nDefs_; ++i) {
        MsgStream << "C(" << i << ")";
        // A null arc still prints its number.
        if (defs_[i]) defs_[i]->print(1);
        MsgStream << "\n";
    }
    MsgStream << "}\n";
}
