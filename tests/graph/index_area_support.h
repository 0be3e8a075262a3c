// Stand-ins for the neighbours of named elements and index areas: set arcs
// over constant sets, constant index areas that list positions of a set, a
// direct-product element, the group data of an area (one group per factor
// that shares no named element with another, the condition with the last
// factor it refers to), leaf conditions over given free and bound elements,
// an And of two conditions, and a recording element-match report.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graph/area_cond.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/index_area_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/run_control.h"
#include "set_algebra_support.h"

namespace iatest {

// ---------------------------------------------------------------- set arcs

struct TestSetArc {
    SetNode* set = nullptr;
    ElemNode* index = nullptr;
    bool ordered = false;
    int openFlag = 1;
    bool upToDate = true;
    SetNode* adjacency = nullptr;
    ElemArc* adjacencyIndex = nullptr;
};

inline TestSetArc* as_test(SetArc* a) { return reinterpret_cast<TestSetArc*>(a); }
inline const TestSetArc* as_test(const SetArc* a) { return reinterpret_cast<const TestSetArc*>(a); }
inline SetArc* as_arc(TestSetArc* a) { return reinterpret_cast<SetArc*>(a); }

// ---------------------------------------------------------------- constant areas

// Tuples are positions of a general set; the base elements take the
// components from their offsets when the area is positioned on a tuple.
struct TestConstArea {
    ConstSetNodeGeneral* set = nullptr;
    std::vector<int> positions;
    struct Base {
        ElemNameNode* elem;
        int offset;
        int dim;
    };
    std::vector<Base> bases;

    void position(int i) {
        const ElemValue v = set->getElemValue(positions[i]);
        for (const Base& b : bases) {
            if (bases.size() == 1)
                b.elem->setCurrentValue(v, set, positions[i]);
            else
                b.elem->setCurrentValue(ElemValue(v, b.offset, b.offset + b.dim), nullptr, 0);
        }
    }
};

inline TestConstArea* as_test(ConstIndexArea* a) { return reinterpret_cast<TestConstArea*>(a); }
inline ConstIndexArea* as_cia(TestConstArea* a) { return reinterpret_cast<ConstIndexArea*>(a); }

// ---------------------------------------------------------------- product element

class TestDprod : public ElemNode {
public:
    TestDprod(ElemArc* a, ElemArc* b) : a_(a), b_(b) {}
    ElemArc* a_;
    ElemArc* b_;

    ElemValue getElemValue() const override { return ElemValue(a_->getElemValue(), b_->getElemValue()); }
    ConstIndexArea* makeConstIndexArea(int, AreaCond*, ElemRefList&) override;
    ConstIndexArea* makeConstIndexArea(int cn, AreaCond* c) override {
        ElemRefList none;
        return makeConstIndexArea(cn, c, none);
    }
    int getlastContNum() const override { return 0; }
    ElemNode* refresh() override { return this; }
    void collectElemNameNodes(int, ElemRefList& out) override {
        a_->collectElemNameNodes(out);
        b_->collectElemNameNodes(out);
    }
    void collectElemNameNodesRenewed(int cn, ElemRefList& out) override { collectElemNameNodes(cn, out); }
    void collectElemNameNodesDirect(int cn, ElemRefList& out) override { collectElemNameNodes(cn, out); }
    int newDefinition() override {
        a_->update();
        b_->update();
        return 0;
    }
    bool isUpToDate(int) const override { return a_->isUpToDate() && b_->isUpToDate(); }
    int appendTo(ElemArc*, int& count, Block<ElemArc*>& list) override {
        a_->appendTo(count, list);
        return b_->appendTo(count, list);
    }
    int appendFactors(int& count, Block<ElemNode*>& list) override {
        a_->appendFactors(count, list);
        return b_->appendFactors(count, list);
    }
    int getDim() const override { return a_->getDim() + b_->getDim(); }
    ConstElemNode* getFixedValue() const override { return nullptr; }
    void setFixedVal(ElemNode*) override {}
    void releaseFixedVal() override {}
    char* ContChar(int size, char* buf) const override {
        BoundedText(buf, size) << "Dprod";
        return buf;
    }
    bool equalsElemNameNode(const ElemNameNode*) const override { return false; }
    bool equalsConstElemNode(const ConstElemNode*) const override { return false; }
    bool equalsElemEntityNode(const ElemEntityNode*) const override { return false; }
    bool equals(const ElemNode* other) const override {
        auto* o = dynamic_cast<const TestDprod*>(other);
        return o && a_->equals(*o->a_) && b_->equals(*o->b_);
    }
    int getValuePosition() const override { return 0; }
    ConstSetNode* getValueSet() const override { return nullptr; }
    void setValueSource(ConstSetNode*, int) override {}
    ConstSetNode* getDomainConstSet(int) override { return nullptr; }
    SetArc* getDomainArc() const override { return nullptr; }
    SetArc* getDomainArc(int) const override { return nullptr; }
    ElemNode* replacement() override { return nullptr; }
    bool isFixed() const override { return a_->isFixed() && b_->isFixed(); }
    ElemNameNode* asElemNameNode() override { return nullptr; }
    void getComponents(Block<ElemNode*>& list) override { list.resize(0); }
    void setComponentsFrom(ElemNode*) override {}
    void setPairComponents(ElemNode*, ElemNode*) override {}
    ElemNode* standsFor() override { return nullptr; }
    bool domainHasSetType() const override { return a_->domainHasSetType() && b_->domainHasSetType(); }
    int getOpenFlag() const override {
        const int fa = a_->getOpenFlag(), fb = b_->getOpenFlag();
        return fa < fb ? fa : fb;
    }
    void setName(const char*) override {}
    void reserved37() override {}
    void print(int, int) const override {
        MsgStream << "Dprod(";
        a_->print(1);
        MsgStream << ",";
        b_->print(1);
        MsgStream << ")";
    }
};

// ---------------------------------------------------------------- conditions

// A leaf over given free and bound elements with a fixed or computed answer.
class TestCond : public AreaCond {
public:
    std::vector<ElemNode*> freeElems;
    std::vector<ElemNode*> boundElems;
    int (*test)() = nullptr;
    int answer = 1;
    int upToDate = 1;
    int updates = 0;
    std::string name = "c";

    int eval() override { return test ? test() : answer; }
    void prepare() override {}
    void finish() override {}
    AreaCond* chainExpr(int, ExprNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainSet(int, SetNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainElem(int, ElemNode*) override { return nullptr; }
    void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& cns, int* bc,
                              Block<ElemNode*>& bn, Block<int>& bcn) override {
        for (ElemNode* e : freeElems) {
            nodes.grow(*count + 1);
            cns.grow(*count + 1);
            nodes[*count] = e;
            cns[*count] = e->getlastContNum();
            ++*count;
        }
        for (ElemNode* e : boundElems) {
            bn.grow(*bc + 1);
            bcn.grow(*bc + 1);
            bn[*bc] = e;
            bcn[*bc] = e->getlastContNum();
            ++*bc;
        }
    }
    void releaseExprTargets(int) override {}
    void markAll() override {}
    int isPreferredGenerator() override { return 0; }
    AreaCond* markIndex(int, ElemNode**, ElemNode*) override { return nullptr; }
    AreaCond* generatorPart(int*, Block<ElemNode*>&, Block<int>&) override { return nullptr; }
    int contains(const AreaCond* other) const override { return other == this; }
    ConstIndexArea* expandAll() override { return nullptr; }
    void update() override { ++updates; }
    void releaseFixedVal() override {}
    int countElementMatches(int, int, int) override { return 0; }
    AreaCond* clone() const override { return new TestCond(*this); }
    int isUpToDate() const override { return upToDate; }
    void enSuperExprs() override {}
    void print(int flag) const override {
        MsgStream << name.c_str();
        if (flag == 0) MsgStream << ";\n";
    }
};

// And of two conditions (existing left, new right).
class TestAnd : public AreaCond {
public:
    TestAnd(AreaCond* l, AreaCond* r) : left(l), right(r) {}
    AreaCond* left;
    AreaCond* right;

    int eval() override { return left->eval() && right->eval(); }
    void prepare() override {}
    void finish() override {}
    AreaCond* chainExpr(int, ExprNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainSet(int, SetNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainElem(int, ElemNode*) override { return nullptr; }
    void collectElemNameNodes(int* c, Block<ElemNode*>& n, Block<int>& cn, int* bc, Block<ElemNode*>& bn,
                              Block<int>& bcn) override {
        left->collectElemNameNodes(c, n, cn, bc, bn, bcn);
        right->collectElemNameNodes(c, n, cn, bc, bn, bcn);
    }
    void releaseExprTargets(int) override {}
    void markAll() override {}
    int isPreferredGenerator() override { return 0; }
    AreaCond* markIndex(int, ElemNode**, ElemNode*) override { return nullptr; }
    AreaCond* generatorPart(int*, Block<ElemNode*>&, Block<int>&) override { return nullptr; }
    int contains(const AreaCond* o) const override { return o == this || left->contains(o) || right->contains(o); }
    ConstIndexArea* expandAll() override { return nullptr; }
    void update() override {}
    void releaseFixedVal() override {}
    int countElementMatches(int, int, int) override { return 0; }
    AreaCond* clone() const override { return new TestAnd(left->clone(), right->clone()); }
    int isUpToDate() const override { return left->isUpToDate() && right->isUpToDate(); }
    void enSuperExprs() override {}
    void print(int) const override {}
};

// ---------------------------------------------------------------- group data

struct TestGroupData {
    IndexArea* owner = nullptr;
    std::vector<ElemArc*> factors;
    std::vector<int> offsets;
    int dim = 0;
    std::vector<std::vector<int>> groups;  // factor numbers, ascending
    std::vector<ElemArc*> groupArcs;
    std::vector<ConstIndexArea*> areas;
    std::vector<int> flags;
    int condGroup = -1;
};

inline TestGroupData* as_test(IndexAreaGroupData* g) { return reinterpret_cast<TestGroupData*>(g); }

// ---------------------------------------------------------------- the stand
// Everything the stand-ins made, released at the end of each test.
struct Stand {
    std::vector<std::unique_ptr<TestSetArc>> setArcs;
    std::vector<std::unique_ptr<TestConstArea>> areas;
    std::vector<std::unique_ptr<TestGroupData>> groups;
    std::vector<std::unique_ptr<AreaCond>> conds;
    std::vector<std::unique_ptr<TestDprod>> products;
    std::set<const SetNode*> orderedSets;
    std::vector<std::string> report;  // "group k", then the names
    int areaElemCalls = 0;            // tuples read from constant areas
    int groupsDeleted = 0;
    int setThreadCalls = 0;
};
Stand& stand();

// Binds every seam to the stand-ins.
void bind_stand_ins();

class IndexAreaStand : public setalg::SetAlgebra {
protected:
    void SetUp() override;
    void TearDown() override;

    // A declared element over a set.
    ElemNameNode* elem(const char* name, SetNode* set) { return new ElemNameNode(name, nullptr, set, nullptr); }
    TestCond* cond(std::vector<ElemNode*> freeElems, std::vector<ElemNode*> bound = {});
};

// The values of a sequence of tuples, as "(a1,b1) (a2,b1)".
std::string walk(IndexArea* area);

}  // namespace iatest
