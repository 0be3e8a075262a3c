// Stand-ins for the neighbours of the expression nodes: a named index
// element with value tags, index areas walked over given tuples, a variable
// operand and a recording expansion plan; and a fixture that starts the
// runtime and registers them.
#pragma once
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "expr/ef_aggregate.h"
#include "expr/elem_report.h"
#include "expr/expr_entity_node.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "model/data_front.h"
#include "model/system.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"
#include "support/stops.h"

namespace exprtest {

// A named element: its current value changes as areas walk; it keeps the
// value tags (set and position of the last lookup) as named elements do.
class TestElem : public ConstElemNode {
public:
    explicit TestElem(std::string n, int dim = 1) : name(std::move(n)), dim_(dim) {}
    ElemValue getElemValue() const override { return current; }
    int getDim() const override { return dim_; }
    const Value& getValue(int i) const override { return current[i]; }
    ConstElemNode* getComponent(int) override { return this; }
    ConstElemNode* simplify() override { return this; }
    bool isFixed() const override { return false; }
    int getValuePosition() const override { return tagPos; }
    ConstSetNode* getValueSet() const override { return tagSet; }
    void setValueSource(ConstSetNode* s, int p) override {
        tagSet = s;
        tagPos = p;
        ++tagWrites;
    }
    void print(int, int) const override { MsgStream << name.c_str(); }
    // A new current value, with the tags of the set it came from.
    void bind(const ElemValue& v, ConstSetNode* s, int p) {
        current = v;
        tagSet = s;
        tagPos = p;
    }

    std::string name;
    ElemValue current;
    ConstSetNode* tagSet = nullptr;
    int tagPos = -1;
    int tagWrites = 0;

private:
    int dim_;
};

// An index area over one element, walked over its tuples; the element is
// bound to each tuple with the tags of `tagSet` (when given).
struct TestArea {
    TestElem* elem = nullptr;
    std::vector<ElemValue> tuples;
    ConstSetNode* tagSet = nullptr;
    std::vector<AreaCond*> conds;
    int relevantCondCalls = 0;
    int walks = 0;
};
inline TestArea* area_of(IndexArea* a) { return reinterpret_cast<TestArea*>(a); }

class TestWalk : public ExprAreaWalk {
public:
    explicit TestWalk(TestArea* a) : a_(a) { ++a->walks; }
    bool first(ElemValue& t) override {
        i_ = 0;
        return at(t);
    }
    bool next(ElemValue& t) override {
        ++i_;
        return at(t);
    }
    int size() override { return static_cast<int>(a_->tuples.size()); }

private:
    bool at(ElemValue& t) {
        if (i_ >= a_->tuples.size()) {
            t = ElemValue();
            return false;
        }
        t = a_->tuples[i_];
        if (a_->elem) a_->elem->bind(t, a_->tagSet, a_->tagSet ? static_cast<int>(i_) : -1);
        return true;
    }
    TestArea* a_;
    std::size_t i_ = 0;
};

// The areas made for each index element: the tuples the test gave.
struct Doubles {
    std::map<ElemNode*, std::vector<ElemValue>> tuplesOf;
    std::map<ElemNode*, ConstSetNode*> tagSetOf;
    std::vector<std::unique_ptr<TestArea>> areas;
    std::vector<std::string> planLog;
    std::vector<std::unique_ptr<TestElem>> elems;
};
inline Doubles& doubles() {
    static Doubles d;
    return d;
}

// Plans: the text of the fragment, kept by the log.
inline CPForStmt* plan(const std::string& text) {
    doubles().planLog.push_back(text);
    return reinterpret_cast<CPForStmt*>(doubles().planLog.size());
}
inline std::string plan_text(CPForStmt* p) {
    std::size_t i = reinterpret_cast<std::size_t>(p);
    return i == 0 || i > doubles().planLog.size() ? "null" : doubles().planLog[i - 1];
}

inline std::string node_text(ExprNode* n, int cn) {
    testing::internal::CaptureStdout();
    n->print(1, cn);
    return testing::internal::GetCapturedStdout();
}

inline void register_doubles() {
    ExprGraphOps ops;
    ops.newArea = [](ElemNode* index) {
        auto a = std::make_unique<TestArea>();
        a->elem = dynamic_cast<TestElem*>(index);
        a->tuples = doubles().tuplesOf[index];
        a->tagSet = doubles().tagSetOf[index];
        doubles().areas.push_back(std::move(a));
        return reinterpret_cast<IndexArea*>(doubles().areas.back().get());
    };
    ops.productIndexElem = [](ElemNode* index) { return index; };
    ops.addRelevantConds = [](IndexArea* a) { ++area_of(a)->relevantCondCalls; };
    ops.addCond = [](IndexArea* a, AreaCond* c) { area_of(a)->conds.push_back(c); };
    ops.areaCond = [](IndexArea* a) { return area_of(a)->conds.empty() ? nullptr : area_of(a)->conds.back(); };
    ops.newWalk = [](IndexArea* a, int) -> ExprAreaWalk* { return new TestWalk(area_of(a)); };
    ops.areaIndexNodes = [](IndexArea* a, ElemRefList& out) {
        if (area_of(a)->elem) out.append(area_of(a)->elem, 0);
    };
    ops.areaDomainElems = [](IndexArea*, ElemRefList&) {};
    // As index areas do: an index bound outside opens a kind-2 entry.
    ops.areaBoundTwice = [](IndexArea* a, const ElemRefList& bound) {
        TestElem* e = area_of(a)->elem;
        if (!e || !bound.contains(e)) return 0;
        elem_match_report().openEntry(ElemMatchReport::Ambiguous, nullptr);
        elem_match_report().addElementName(e->name.c_str());
        return 1;
    };
    ops.describeArea = [](IndexArea* a, int) {
        MsgStream << "{";
        for (std::size_t i = 0; i < area_of(a)->tuples.size(); ++i) {
            if (i) MsgStream << ",";
            area_of(a)->tuples[i].print();
        }
        MsgStream << "}";
    };
    ops.elemName = [](ElemNode* e) {
        TestElem* t = dynamic_cast<TestElem*>(e);
        return t ? t->name.c_str() : static_cast<const char*>(nullptr);
    };
    ops.planLeaf = [](ExprArc* a) { return plan("leaf(" + node_text(a->target, a->cn) + ")"); };
    ops.planSum = [](CPForStmt* a, CPForStmt* b) { return plan("sum(" + plan_text(a) + "," + plan_text(b) + ")"); };
    ops.planProduct = [](CPForStmt* a, CPForStmt* b) {
        return plan("prod(" + plan_text(a) + "," + plan_text(b) + ")");
    };
    ops.planOverArea = [](IndexArea* a, CPForStmt* b) {
        return plan("for(" + area_of(a)->elem->name + ":" + plan_text(b) + ")");
    };
    ops.planIsSimple = [](CPForStmt*) { return false; };
    set_expr_graph_ops(ops);
}

// A declared variable as an operand: evaluates to a name over its PGVar.
class TestVarNode : public ExprNode {
public:
    explicit TestVarNode(PGVar* v, int degree = 1) : var(v), degree_(degree) {}
    PGExpr* eval(ElemNode*, int, int, IndexArea*) override {
        PGExprName* n = new PGExprName(var->name);
        n->setDefinition(var);
        return n;
    }
    double evalAsDouble(ElemNode*, int, IndexArea*, int, int) override { return var->getValue(); }
    bool immediateConst() override { return false; }
    bool isConstant() override { return false; }
    int getDegree(int, ElemArc*) override { return degree_; }
    CPForStmt* makeExpandPlan(ExprArc* self, ElemRefList&, ElemRefList& out) override {
        out.count = 0;
        return expr_graph_ops().planLeaf(self);
    }
    void print(int, int) override { MsgStream << var->name; }

    PGVar* var;

private:
    int degree_;
};

class ExprNodes : public testing::Test {
protected:
    void SetUp() override {
        run_pool_creation_sequence();
        create_ef_singletons();
        doubles() = Doubles();
        register_doubles();
        elem_match_report().resetAll();
        dataObjects().clear();
        savedLanguage_ = message_language();
        savedDetail_ = message_detail_switch();
        set_message_language(MessageLanguage::English);
        set_message_detail_switch(1);
    }
    void TearDown() override {
        doubles() = Doubles();  // its values live in the runtime's pools
        dataObjects().clear();
        elem_match_report().resetAll();
        set_expr_graph_ops(default_expr_graph_ops());
        set_message_language(savedLanguage_);
        set_message_detail_switch(savedDetail_);
        // Printing a double Value switches standard output to scientific.
        std::cout.unsetf(std::ios::floatfield);
        delete_ef_singletons();
        run_pool_deletion_sequence();
    }

    // The first object of a "-data" text.
    static const ValueStream& statement(const std::string& text) {
        dataObjects().clear();
        read_data_text(text.c_str());
        return *dataObjects().at(0);
    }
    // i over the given int values.
    TestElem* indexOver(const std::string& name, std::initializer_list<int> values,
                        ConstSetNode* tagSet = nullptr) {
        doubles().elems.push_back(std::make_unique<TestElem>(name));
        TestElem* e = doubles().elems.back().get();
        std::vector<ElemValue> t;
        for (int v : values) t.emplace_back(v);
        doubles().tuplesOf[e] = t;
        doubles().tagSetOf[e] = tagSet;
        return e;
    }
    MessageLanguage savedLanguage_ = MessageLanguage::Japanese;
    int savedDetail_ = 1;

    static std::string printed(ExprNode* n, int mode) {
        testing::internal::CaptureStdout();
        n->print(mode, 0);
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace exprtest
