// Test doubles for the index-area tests, standing in for what the declared
// elements and the element-in-set condition will provide: a named element
// (creation serial, domain set, current value with its set and position)
// registered through the named-element operations, and a leaf condition that
// tests membership of its elements' values in a constant set.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "graph/arc.h"
#include "graph/compound_area_cond.h"
#include "graph/const_index_area.h"
#include "graph/const_set_node.h"
#include "graph/elem_entity_node.h"
#include "graph/graph_entity.h"
#include "graph/interim_set_arc.h"
#include "graph/named_elem_seams.h"
#include "runtime/msg.h"
#include "leftovers.h"
#include "set_algebra_support.h"

namespace areas {

using setalg::capture;
using setalg::elem_text;
using setalg::set1;
using setalg::set_text;
using setalg::setn;

// Its state is public, so a test sets up an element by writing fields directly. The operations
// from register_fake_elements cast to this type without a check, so while they are registered each
// element they are handed must be a FakeElem.
class FakeElem : public ElemNode, public Leftovers<FakeElem> {
public:
    // The fixture does not reset this counter, so serials keep rising from test to test; rely on
    // their order, not on exact numbers. The increment comes before the use, so the first element
    // gets 1.
    inline static int nextSerial = 0;

    explicit FakeElem(std::string name_, SetNode* domain_ = nullptr) : name(std::move(name_)), domain(domain_) {
        serial = ++nextSerial;
    }

    std::string name;
    SetNode* domain;
    SetArc* domainArc = nullptr;
    std::function<ConstSetNode*()> domainFn;  // a domain that depends on other elements
    int serial;
    int dim = 1;
    int openFlag = 1;
    int defs = 0;
    // The value, its set and its position describe one state. put and the setCurrentValue
    // operation write all three, while setValueSource replaces the set and position and leaves the
    // value alone.
    ElemValue current;
    ConstSetNode* valueSet = nullptr;
    int valuePos = -1;
    ElemNode* pairA = nullptr;
    ElemNode* pairB = nullptr;
    std::string text;

    std::string valueText() const { return elem_text(current); }

    ElemValue getElemValue() const override { return current; }
    ConstIndexArea* makeConstIndexArea(int, AreaCond*, ElemRefList&) override { return nullptr; }
    ConstIndexArea* makeConstIndexArea(int, AreaCond*) override { return nullptr; }
    int getlastContNum() const override { return defs; }
    ElemNode* refresh() override { return this; }
    // A second call for the same element appends nothing, so the list keeps the cn of the first
    // call. The two variants below behave the same way.
    void collectElemNameNodes(int cn, ElemRefList& out) override {
        if (!out.contains(this)) out.append(this, cn);
    }
    void collectElemNameNodesRenewed(int cn, ElemRefList& out) override { collectElemNameNodes(cn, out); }
    void collectElemNameNodesDirect(int cn, ElemRefList& out) override { collectElemNameNodes(cn, out); }
    int newDefinition() override { return ++defs; }
    // Just the latest definition counts as up to date: after two calls of newDefinition, 2 is and
    // 1 is not.
    bool isUpToDate(int cn) const override { return cn == defs; }
    // The list is grown before the write, and the returned index is that of the new entry: with
    // count 2 the item goes to slot 2, count becomes 3 and 2 is returned.
    int appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) override {
        list.grow(count + 1);
        list[count++] = item;
        return count - 1;
    }
    int appendFactors(int& count, Block<ElemNode*>& list) override {
        list.grow(count + 1);
        list[count++] = this;
        return count - 1;
    }
    int getDim() const override { return dim; }
    ConstElemNode* getFixedValue() const override { return nullptr; }
    void setFixedVal(ElemNode*) override {}
    void releaseFixedVal() override {}
    // A long name is cut to fit: with size 4, "item" is written as "ite" plus the terminator.
    char* ContChar(int size, char* buf) const override {
        std::snprintf(buf, static_cast<std::size_t>(size), "%s", name.c_str());
        return buf;
    }
    bool equalsElemNameNode(const ElemNameNode*) const override { return false; }
    bool equalsConstElemNode(const ConstElemNode*) const override { return false; }
    bool equalsElemEntityNode(const ElemEntityNode*) const override { return false; }
    // Equality is identity, so two fakes with the same name and domain still differ.
    bool equals(const ElemNode* other) const override { return other == this; }
    int getValuePosition() const override { return valuePos; }
    ConstSetNode* getValueSet() const override { return valueSet; }
    void setValueSource(ConstSetNode* s, int p) override {
        valueSet = s;
        valuePos = p;
    }
    // domainFn takes precedence and runs on each call, so its set can follow the current values of
    // other elements. Without it, domain must be set before this is called.
    ConstSetNode* getDomainConstSet(int) override {
        if (domainFn) return domainFn();
        return domain->evalConstSet(nullptr);
    }
    SetArc* getDomainArc() const override { return domainArc; }
    SetArc* getDomainArc(int) const override { return domainArc; }
    ElemNode* replacement() override { return nullptr; }
    bool isFixed() const override { return false; }
    ElemNameNode* asElemNameNode() override { return nullptr; }
    void getComponents(Block<ElemNode*>& list) override {
        list.resize(1);
        list[0] = this;
    }
    void setComponentsFrom(ElemNode*) override {}
    void setPairComponents(ElemNode* a, ElemNode* b) override {
        pairA = a;
        pairB = b;
    }
    ElemNode* standsFor() override { return nullptr; }
    bool domainHasSetType() const override { return true; }
    int getOpenFlag() const override { return openFlag; }
    void setName(const char* s) override { name = s; }
    void reserved37() override {}
    void print(int, int) const override { MsgStream << name.c_str(); }
};

inline FakeElem* fake(ElemNode* e) { return static_cast<FakeElem*>(e); }

// The lambdas capture nothing; what they read or change lives in the element passed in.
inline void register_fake_elements() {
    NamedElemOps ops;
    ops.serial = [](const ElemNode* e) { return static_cast<const FakeElem*>(e)->serial; };
    ops.setCurrentValue = [](ElemNode* e, const ElemValue& v, ConstSetNode* s, int p) {
        FakeElem* f = fake(e);
        f->current = v;
        f->valueSet = s;
        f->valuePos = p;
    };
    // The new element is recorded by Leftovers and deleted in TearDown. Its last parameter is
    // ignored, and both texts must be non-null because strings are built from them.
    ops.make = [](const char* name, const char* text, SetNode* domain, ElemNode*) -> ElemNode* {
        auto* f = new FakeElem(name, domain);
        f->text = text;
        return f;
    };
    ops.setDomainSet = [](ElemNode* e, SetNode* domain) { fake(e)->domain = domain; };
    set_named_elem_ops(ops);
}

// Puts e on value v of its domain (or of set s).
inline void put(FakeElem* e, const ElemValue& v, ConstSetNode* s = nullptr) {
    e->current = v;
    e->valueSet = s;
    // Without s the position is -1, as in a new element, even if v lies in the domain; pass s when
    // the test needs a position.
    e->valuePos = s ? s->getElemPos(v) : -1;
}

// Leaf condition: the values of its elements, joined, lie in set s. It is a
// generator over its elements (preferred when asked) and expands into the
// domain of its element filtered by itself, or into the decomposition of s
// over its elements, with a snapshot.
class InSetCond : public AreaCond, public Leftovers<InSetCond> {
public:
    // The order of elems_ fixes the order of components in the joined value, so it must match the
    // tuples of s_. The condition keeps plain pointers and owns neither the elements nor the set.
    InSetCond(std::string name_, std::vector<FakeElem*> elems_, ConstSetNode* s_, bool generator_ = true)
        : name(std::move(name_)), elems(std::move(elems_)), s(s_), generator(generator_) {}

    std::string name;
    std::vector<FakeElem*> elems;
    ConstSetNode* s;
    bool generator;
    // Just the answer to isPreferredGenerator; whether generatorPart offers the condition depends
    // on generator alone.
    int preferred = 0;
    int evals = 0;
    int marked = 0;

    int eval() override {
        ++evals;
        ElemValue v;
        // The empty start value is replaced by the first element's value and later ones are joined
        // behind it: a, b, c grows as (a), (a,b), (a,b,c).
        for (FakeElem* e : elems) v = v.nDim == 0 ? e->current : ElemValue(v, e->current);
        const ConstSetNode& cs = *s;
        return cs.getElemPos(v) >= 0 ? 1 : 0;
    }
    void prepare() override {}
    void finish() override {}
    AreaCond* chainExpr(int, ExprNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainSet(int, SetNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainElem(int, ElemNode*) override { return nullptr; }
    // Entries go behind those already present: with a count of 2, two elements fill slots 2 and 3
    // and leave 4. Nothing is reported through the three unnamed parameters for bound elements.
    void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& cns, int*, Block<ElemNode*>&,
                              Block<int>&) override {
        for (FakeElem* e : elems) {
            nodes.grow(*count + 1);
            cns.grow(*count + 1);
            nodes[*count] = e;
            cns[*count] = 0;
            ++*count;
        }
    }
    void releaseExprTargets(int) override {}
    void markAll() override { ++marked; }
    int isPreferredGenerator() override { return preferred; }
    // Involves node when node is one of its elements and every element is
    // node or one of the earlier nodes.
    AreaCond* markIndex(int count, ElemNode** nodes, ElemNode* node) override {
        // For elements i and j, node j with i among the earlier nodes gives this condition. Node i
        // with no earlier nodes gives null, because j has no value yet.
        bool involves = false;
        for (FakeElem* e : elems) {
            if (e == node) {
                involves = true;
                continue;
            }
            bool bound = false;
            for (int i = 0; i < count; ++i) bound = bound || nodes[i] == e;
            if (!bound) return nullptr;
        }
        // Even with every element bound, the condition is not placed at a node it does not use.
        return involves ? this : nullptr;
    }
    AreaCond* generatorPart(int* count, Block<ElemNode*>& nodes, Block<int>& cns) override {
        // Leaving before the loop keeps the caller's count and lists unchanged when the condition
        // is no generator.
        if (!generator) return nullptr;
        for (FakeElem* e : elems) {
            nodes.grow(*count + 1);
            cns.grow(*count + 1);
            nodes[*count] = e;
            cns[*count] = 0;
            ++*count;
        }
        return this;
    }
    int contains(const AreaCond* other) const override { return other == this; }
    ConstIndexArea* expand(int, ElemNode**, int*) override {
        ConstIndexAreaGeneral* a;
        // One element ranges over its own domain and this condition filters it. Otherwise the
        // tuples come straight from s, whose components are matched to the elements in order.
        if (elems.size() == 1) {
            a = new ConstIndexAreaGeneral(-1, elems[0], this);
        } else {
            // The pointers are copied into a new vector because an array of FakeElem pointers does
            // not convert to an array of ElemNode pointers.
            std::vector<ElemNode*> nodes(elems.begin(), elems.end());
            std::vector<int> cns(elems.size(), -1);
            a = new ConstIndexAreaGeneral(s, static_cast<int>(nodes.size()), nodes.data(), cns.data());
        }
        a->takeSnapshot();
        return a;
    }
    ConstIndexArea* expandAll() override { return expand(0, nullptr, nullptr); }
    void update() override {}
    void releaseFixedVal() override {}
    int countElementMatches(int, ElemNode* const*, const int*) override { return 0; }
    // The copy shares the elements and the set, and takes over the counters as they stand; from
    // then on each object counts its own evaluations. Being made by new, it is also deleted in
    // TearDown.
    AreaCond* clone() const override { return new InSetCond(*this); }
    int isUpToDate() const override { return 1; }
    void enSuperExprs() override {}
    void print(int mode) const override {
        MsgStream << name.c_str();
        if (mode == 0) MsgStream << ";\n";
    }
};

// A condition with a fixed answer.
class FixedCond : public setalg::CountingCond {
public:
    explicit FixedCond(int answer) : CountingCond(answer) {}
};

class IndexAreas : public setalg::SetAlgebra {
protected:
    void SetUp() override {
        SetAlgebra::SetUp();
        register_fake_elements();
    }
    // The leftovers are deleted before the base class takes down the runtime pools. Elements can
    // go before the conditions that point to them, because InSetCond does not touch its elements
    // when destroyed.
    void TearDown() override {
        Leftovers<FakeElem>::deleteLeftovers();
        Leftovers<InSetCond>::deleteLeftovers();
        set_named_elem_ops(NamedElemOps());
        SetAlgebra::TearDown();
    }
};

// The tuples of an area's constant set, as set_text writes them.
inline std::string tuples_of(ConstIndexArea* a) { return set_text(*a->getConstSet()); }

}  // namespace areas
