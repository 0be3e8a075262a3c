// Stand-ins for the expression side of the expansion plan: a declared
// parameter with numbered definitions over index areas and values per
// tuple, and a declared variable that answers one named graph node per
// tuple; a fixture with the runtime started and sets read from data.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expr/expr_node.h"
#include "expr/pg.h"
#include "graph/const_set_node.h"
#include "graph/cp_equation_area.h"
#include "graph/cp_plan.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/index_area_seams.h"
#include "graph/named_elem_seams.h"
#include "graph/set_name_node.h"
#include "io/value_stream.h"
#include "model/data_front.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"
#include "runtime/runtime_root.h"
#include "leftovers.h"
#include "set_algebra_support.h"

namespace plantest {

using setalg::elem_text;

// A declared parameter: definition k covers the tuples of defAreas[k]
// (null: no area); the values are given per tuple text, others are 0.
class PlanParam : public ExprNode, public Leftovers<PlanParam> {
public:
    std::map<std::string, double> values;
    std::vector<IndexArea*> defAreas{nullptr};
    int evals = 0;

    PGExpr* eval(ElemNode*, int, int, IndexArea*) override { return nullptr; }
    double evalAsDouble(ElemNode* s, int, IndexArea*, int, int) override {
        ++evals;
        auto it = values.find(s ? elem_text(s->getElemValue()) : "");
        return it == values.end() ? 0.0 : it->second;
    }
    int getlastContNum() override { return static_cast<int>(defAreas.size()) - 1; }
    IndexArea* getIndexArea(int k) override {
        return k >= 0 && k < static_cast<int>(defAreas.size()) ? defAreas[k] : nullptr;
    }
    // Only tested for being non-null: this stands for a declared expression.
    ExprNameNode* asExprNameNode() override { return reinterpret_cast<ExprNameNode*>(this); }
    CPForStmt* makeExpandPlan(ExprArc* self, ElemRefList&, ElemRefList& out) override {
        out.count = 0;
        return new CPForStmt(self, 0);
    }
    void print(int, int) override {}
};

// A declared variable: one named node "x[t]" per tuple t.
class PlanVar : public ExprNode {
public:
    explicit PlanVar(std::string n) : name(std::move(n)) {}
    std::string name;
    std::map<std::string, PGExprName*> entries;

    PGExpr* eval(ElemNode* s, int, int, IndexArea*) override {
        const std::string key = s ? elem_text(s->getElemValue()) : "";
        PGExprName*& e = entries[key];
        if (!e) e = new PGExprName(pg_name_pool_copy((name + "[" + key + "]").c_str()));
        return e;
    }
    double evalAsDouble(ElemNode*, int, IndexArea*, int, int) override { return 0.0; }
    int getDegree(int, ElemArc*) override { return 1; }
    CPForStmt* makeExpandPlan(ExprArc* self, ElemRefList&, ElemRefList& out) override {
        out.count = 0;
        return new CPForStmt(self, 1);
    }
    void print(int, int) override {}
};

// The rows of a table, "|" between rows, terms as "coef*var" ("coef" for a
// term without variables); zero terms left out unless asked for.
inline std::string rows_text(CPResult* table, bool withZeros = false) {
    std::string r;
    Block<Arg*> pair;
    char buf[64];
    table->rewind();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (row > 0) {
            table->nextRow();
            r += "|";
        }
        bool first = true;
        for (int k = 0; k < table->termCount(); ++k) {
            double c = 0.0;
            table->term(k, pair, c);
            if (c == 0.0 && !withZeros) continue;
            std::snprintf(buf, sizeof buf, "%g", c);
            r += (first ? "" : " ") + std::string(buf);
            first = false;
            for (int v = 0; v < 2; ++v)
                if (pair[v]) r += std::string("*") + static_cast<PGExprArg*>(pair[v])->expr->getName();
        }
    }
    return r;
}

class PlanFixture : public testing::Test {
protected:
    void SetUp() override {
        talvik_start_root();
        set_message_language(MessageLanguage::English);
        register_named_elem_ops();
    }
    void TearDown() override {
        Leftovers<PlanParam>::deleteLeftovers();
        reset_index_area_seams();
        set_message_language(MessageLanguage::Japanese);
        talvik_end_root();
    }
    // A declared set read from the data text "name = items ;".
    SetNameNode* dataSet(const char* name, const std::string& items) {
        read_data_text((std::string(name) + " = " + items + " ;").c_str());
        return new SetNameNode(SetNameNode::typeSet, name, nullptr, nullptr, nullptr, 1, nullptr);
    }
    // The values 1 .. n as data items.
    static std::string upTo(int n) {
        std::string s;
        for (int k = 1; k <= n; ++k) s += std::to_string(k) + " ";
        return s;
    }
    ElemNameNode* elem(const char* name, SetNode* set) { return new ElemNameNode(name, nullptr, set, nullptr); }
    // p defined (definition 1) on the given tuples of i, value 10·t there.
    PlanParam* sparseParam(std::initializer_list<int> defined) {
        auto* p = new PlanParam();
        std::string items;
        for (int t : defined) {
            items += std::to_string(t) + " ";
            p->values[std::to_string(t)] = 10.0 * t;
        }
        static int serial = 0;
        const std::string name = "D" + std::to_string(++serial);
        SetNameNode* D = dataSet(name.c_str(), items);
        p->defAreas.push_back(new IndexArea(elem(("d" + name).c_str(), D)));
        return p;
    }
};

}  // namespace plantest
