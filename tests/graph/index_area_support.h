// Stand-ins for the neighbours of index areas: counting wrappers around the
// real group data (tuples composed, group data given back), leaf
// conditions over given free and bound elements, a recording element-match
// report and counting evaluation-row threads; an ordered constant set.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graph/area_cond.h"
#include "graph/compound_area_cond.h"
#include "graph/ef_operators.h"
#include "graph/elem_entity_node.h"
#include "graph/const_index_area.h"
#include "graph/interim_set_arc.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/index_area_group_data.h"
#include "graph/index_area_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/run_control.h"
#include "leftovers.h"
#include "set_algebra_support.h"

namespace iatest {

// A general constant set with a set type (an ordered domain).
class OrderedConstSet : public ConstSetNodeGeneral, public Leftovers<OrderedConstSet> {
public:
    // Not from the pool of general sets: recorded instead.
    using Leftovers<OrderedConstSet>::operator new;
    using Leftovers<OrderedConstSet>::operator delete;
    bool hasSetType() const override { return true; }
};

// ---------------------------------------------------------------- conditions

// A leaf over given free and bound elements with a fixed or computed answer.
class TestCond : public AreaCond, public Leftovers<TestCond> {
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
    int countElementMatches(int, ElemNode* const*, const int*) override { return 0; }
    AreaCond* clone() const override { return new TestCond(*this); }
    int isUpToDate() const override { return upToDate; }
    void enSuperExprs() override {}
    void print(int flag) const override {
        MsgStream << name.c_str();
        if (flag == 0) MsgStream << ";\n";
    }
};

// ---------------------------------------------------------------- the stand
// Everything the stand-ins made, released at the end of each test.
struct Stand {
    std::vector<std::unique_ptr<AreaCond>> conds;
    std::vector<std::string> report;  // "group k", then the names
    int tuplesComposed = 0;           // group tuples put together
    int polls = 0;                    // clock reads of the run-control poll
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

// A set of one-component elements with a set type.
OrderedConstSet* ordered_set(std::initializer_list<const char*> items);

// The values of a sequence of tuples, as "(a1,b1) (a2,b1)".
std::string walk(IndexArea* area);

}  // namespace iatest
