// Shared helpers of the set-algebra tests: a fixture with the runtime pools
// and the operator singletons, element and set builders, stdout capture and
// a condition that counts its evaluations.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "graph/area_cond.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "support/runtime_pools.h"
#include "support/stops.h"

namespace setalg {

class SetAlgebra : public RuntimePools {
protected:
    void SetUp() override {
        RuntimePools::SetUp();
        create_operator_singletons();
    }
    void TearDown() override {
        delete_operator_singletons();
        RuntimePools::TearDown();
    }
};

// An element from data items: one item gives a value node, more a tuple.
inline ConstElemNode* el(std::initializer_list<const char*> items) {
    if (items.size() == 1) return new ConstElemNodeValue(*items.begin());
    auto* g = new ConstElemNodeGeneral();
    for (const char* it : items) g->appendValueText(it);
    return g;
}

inline ElemValue ev(std::initializer_list<const char*> items) {
    if (items.size() == 0) return ElemValue();
    ConstElemNode* e = el(items);
    return e->getElemValue();
}

// A general set of one-component elements.
inline ConstSetNodeGeneral* set1(std::initializer_list<const char*> items) {
    auto* s = new ConstSetNodeGeneral();
    for (const char* it : items) s->addElem(new ConstElemNodeValue(it));
    return s;
}

// A general set of tuples, each given as its items.
inline ConstSetNodeGeneral* setn(std::initializer_list<std::initializer_list<const char*>> elems) {
    auto* s = new ConstSetNodeGeneral();
    for (auto e : elems) s->addElem(el(e));
    return s;
}

// A value as short text: ints and texts as they are, doubles by %g.
inline std::string value_text(const Value& v) {
    char buf[64];
    if (v.getType() == VT_DOUBLE) {
        std::snprintf(buf, sizeof buf, "%g", v.doubleValue());
        return buf;
    }
    return v.toText(sizeof buf, buf);
}

// Each element as its components, joined by ",".
inline std::string elem_text(const ConstElemNode* e) {
    std::string r;
    for (int i = 0; i < e->getDim(); ++i) {
        if (i > 0) r += ",";
        r += value_text(e->getValue(i));
    }
    return r;
}

inline std::string elem_text(const ElemValue& v) {
    std::string r;
    for (int i = 0; i < v.nDim; ++i) {
        if (i > 0) r += ",";
        r += value_text(v[i]);
    }
    return r;
}

// The elements of a constant set as "(c,..) (c,..)".
inline std::string set_text(const ConstSetNode& s) {
    std::string r;
    for (int i = 0; i < s.getnElem(); ++i) {
        if (i > 0) r += " ";
        r += "(" + elem_text(s.getElemValue(i)) + ")";
    }
    return r;
}

// What fn writes on standard output.
template <class F>
std::string capture(F fn) {
    std::cout.flush();
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A literal text as a regular expression.
inline std::string lit(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) r += '\\';
        r += c;
    }
    return r;
}

// A condition with a fixed answer that counts how often it is evaluated.
class CountingCond : public AreaCond {
public:
    explicit CountingCond(int answer) : answer_(answer) {}
    int evals = 0;

    int eval() override {
        ++evals;
        return answer_;
    }
    void prepare() override {}
    void finish() override {}
    AreaCond* chainExpr(int, ExprNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainSet(int, SetNode*, ElemNode*) override { return nullptr; }
    AreaCond* chainElem(int, ElemNode*) override { return nullptr; }
    void collectElemNameNodes(int*, Block<ElemNode*>&, Block<int>&, int*, Block<ElemNode*>&,
                              Block<int>&) override {}
    void releaseExprTargets(int) override {}
    void markAll() override {}
    int isPreferredGenerator() override { return 0; }
    AreaCond* markIndex(int, ElemNode**, ElemNode*) override { return nullptr; }
    AreaCond* generatorPart(int*, Block<ElemNode*>&, Block<int>&) override { return nullptr; }
    int contains(const AreaCond* other) const override { return other == this; }
    ConstIndexArea* expand(int, ElemNode**, int*) override { return nullptr; }
    ConstIndexArea* expandAll() override { return nullptr; }
    void update() override {}
    void releaseFixedVal() override {}
    int countElementMatches(int, ElemNode* const*, const int*) override { return 0; }
    AreaCond* clone() const override { return new CountingCond(answer_); }
    int isUpToDate() const override { return 1; }
    void enSuperExprs() override {}
    void print(int) const override {}

private:
    int answer_;
};

}  // namespace setalg
