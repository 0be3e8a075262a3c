// A small model written as the compiled model writes it: its comparison
// and its objective become equations, the unclaimed body is named after its
// position, and expansion hands their rows to the module.
#include "equation_support.h"

#include "model/argument.h"
#include "model/expression.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/variable.h"
#include "runtime/run_info.h"
#include "support/runtime_run.h"

namespace eqtest {
namespace {

class EquationModel : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        set_message_language(MessageLanguage::English);
        module() = ModuleDouble();
        bind_module_doubles();
        reset_equation_context();
    }
    void TearDown() override {
        reset_equation_system_ops();
        reset_equation_context();
        set_source_position(-1, "");
        RuntimeRun::TearDown();
    }
};

TEST_F(EquationModel, ComparisonAndObjectiveBecomeExpandedEquations) {
    Variable x(ArgumentList(bind(keywords().name, "x")));
    set_source_position(12, "tarnel2.tvk");
    Constraint k = (1.0 <= x);
    ASSERT_NE(k.equation, nullptr);
    EquationEntityNode* body = k.equation->asEquationEntityNode();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->line, 12);
    EXPECT_EQ(body->nArcs, 2);

    System* m = current_system();
    const int before = m->equationCount;
    processEEqs();
    ASSERT_EQ(m->equationCount, before + 1);
    EquationNameNode* named = m->equations[m->equationCount - 1]->asEquationNameNode();
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->getName(), "tarnel2.tvk:12");

    set_source_position(14, "tarnel2.tvk");
    Objective cost("cost", 1);
    cost.target = 80000;
    cost = x;
    EquationNameNode* obj = m->equations[m->equationCount - 1]->asEquationNameNode();
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj->getName(), "cost");
    EXPECT_EQ(obj->target, 80000);
    EXPECT_EQ(obj->defs[0]->arc->target->asEquationEntityNode()->line, 14);
    EXPECT_EQ(obj->defs[0]->arc->target->asEquationEntityNode()->kind, EquationEntityNode::kMaximize);

    named->expand(2, 0, nullptr);
    obj->expand(2, 1, nullptr);
    // 1 <= x: x against the constant 1 as a lower bound; maximise x.
    EXPECT_EQ(module().planned, (std::vector<std::string>{"tarnel2.tvk:12: 1*1*x 0*- [0,1/2] code 0 lo 1 up -",
                                                          "cost: 1*1*x 0*- [0,-1/1] code 6 lo - up -"}));
    EXPECT_EQ(module().contexts[0], "tarnel2.tvk:12(in line 12)");
}

}  // namespace
}  // namespace eqtest
