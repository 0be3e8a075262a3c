// A constraint statement checks its operands' elements against the area
// it ranges over when its body is entered: an element bound twice ends the
// run under the label "Equation".
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "expr/elem_report.h"
#include "expr/equation_entity_node.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_node.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "support/runtime_pools.h"

namespace {

class EquationElementCheck : public RuntimePools {
protected:
    void SetUp() override {
        RuntimePools::SetUp();
        create_operator_singletons();
        create_ef_singletons();
        reset_model_seams();
        reset_model_registers();
        set_message_language(MessageLanguage::English);
        m = new System("T");
    }
    void TearDown() override {
        elem_match_report().resetAll();
        reset_model_registers();
        delete m;
        set_current_system(nullptr);
        set_message_language(MessageLanguage::Japanese);
        reset_model_seams();
        delete_ef_singletons();
        delete_operator_singletons();
        RuntimePools::TearDown();
    }
    static ElemNameNode* elem(const char* name) {
        auto* s = new ConstSetNodeGeneral();
        s->addElem(new ConstElemNodeValue("1"));
        s->addElem(new ConstElemNodeValue("2"));
        return new ElemNameNode(name, nullptr, s, nullptr);
    }
    System* m = nullptr;
};

TEST_F(EquationElementCheck, ElementBoundByTheStatementAndBySumStops) {
    ElemNameNode* i = elem("i");
    ElemNameNode* k = elem("k");
    auto* q = new ExprNameNode(ExprNameNode::kindParameter, "q", nullptr, new IndexArea(i), nullptr, 0);

    // q[k] <= sum(q[i], i): the statement ranges over k, the sum over i.
    const int before = eeqs_count();
    new EquationEntityNode(0, q, k, new ExprEntityNode(SumEF_instance, q, i, i, nullptr), nullptr);
    EXPECT_EQ(eeqs_count(), before + 1);

    // q[i] <= sum(q[i], i): i is bound by the statement and by the sum.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            new EquationEntityNode(0, q, i, new ExprEntityNode(SumEF_instance, q, i, i, nullptr), nullptr);
        },
        testing::ExitedWithCode(1), "ambiguous Element: i\t \\( in sum \\)");
}

}  // namespace
