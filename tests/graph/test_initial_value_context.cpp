// A failure while a variable takes its start value from its definition
// names that variable in the message's context line.
#include "declared_set_support.h"
#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_eval.h"
#include "expr/expr_name_node.h"
#include "model/data_front.h"
#include "runtime/msg.h"
#include "support/stops.h"

namespace {

using setalg::ev;
using setalg::set1;

// Checks that a math error raised while a variable's start value is computed is reported with the
// variable and its index. The fixture adds the operator singletons, an empty data list and English
// messages to the declared-set base, and undoes them before the base teardown.
class InitialValueContext : public dset::DeclaredSets {
protected:
    void SetUp() override {
        dset::DeclaredSets::SetUp();
        create_ef_singletons();
        dataObjects().clear();
        ExprNameEval::resetEvalRowThread();
        set_message_language(MessageLanguage::English);
    }
    void TearDown() override {
        set_message_language(MessageLanguage::Japanese);
        dataObjects().clear();
        ExprNameEval::resetEvalRowThread();
        delete_ef_singletons();
        dset::DeclaredSets::TearDown();
    }
};

TEST_F(InitialValueContext, MathErrorInAStartValueNamesTheVariable) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2"}));
    auto* x = new ExprNameNode(ExprNameNode::kindVariable, "x", nullptr, new IndexArea(i), nullptr, 1);
    // (-8)^0.5 has no real value.
    auto* root = new ExprEntityNode(PowEF_instance, new ConstExprNode(-8.0), nullptr, new ConstExprNode(0.5), nullptr);
    // The definition runs over j while the arc below refers to x through i, so evaluating x[1] has
    // to match key 1 with j.
    x->assign(elem("j", set1({"1", "2"})), root, nullptr);
    auto* arc = new ExprArc(x, i);
    // The position of i picks the index shown in the message.
    i->setCurrentValue(ev({"1"}), nullptr, 0);
    EXPECT_STOPS(arc->eval(1), "In evaluation of initial value of Var \"x\\[1\\]\"\n");
}

}  // namespace
