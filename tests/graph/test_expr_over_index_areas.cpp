// Expression operation nodes over real index areas and named elements (the
// group data and leaf conditions are the stand-ins of index_area_support.h).
#include <string>

#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "expr/elem_report.h"
#include "expr/expr_entity_node.h"
#include "index_area_support.h"
#include "io/value_stream.h"
#include "model/data_front.h"
#include "support/stops.h"

using namespace iatest;
using setalg::set1;

namespace {

// The tests here build a constant table from text, tie it to an element name over an index set,
// and check the operation node in numeric, symbolic and ambiguity use. Each test needs the
// operation singletons and an empty match report before it builds nodes, so SetUp prepares both
// and TearDown releases them before the base stand goes.
class ExprOverAreas : public IndexAreaStand {
protected:
    void SetUp() override {
        IndexAreaStand::SetUp();
        create_ef_singletons();
        bind_elem_match_report();
        elem_match_report().resetAll();
    }
    void TearDown() override {
        elem_match_report().resetAll();
        dataObjects().clear();
        delete_ef_singletons();
        IndexAreaStand::TearDown();
    }
    ConstExprNode* table(const char* text) {
        // Clearing first makes position 0 the object just read, whatever an earlier call left
        // behind.
        dataObjects().clear();
        read_data_text(text);
        return new ConstExprNode(*dataObjects().at(0));
    }
};

TEST_F(ExprOverAreas, SumOfATableOverAnIndexSet) {
    ConstExprNode* c = table("c = [1] 5 [2] 7 ;");
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    ExprEntityNode sum(SumEF_instance, c, i, i, nullptr);
    Value out;
    // Starting from -1 shows that evaluate writes the flag itself. Tuple 3 has no value and adds
    // nothing, so 5 + 7 = 12.
    int zero = -1;
    sum.evaluate(out, nullptr, 0, nullptr, zero);
    EXPECT_DOUBLE_EQ(static_cast<double>(out), 12.0);
    EXPECT_EQ(zero, 0);
    EXPECT_DOUBLE_EQ(sum.evalAsDouble(nullptr, 0, nullptr, 0, 0), 12.0);
    PGExprName* root = new PGExprName("root");
    // Here eval gives an expression instead of a number; after simplify the root must hold the
    // same 12.
    root->setDefinition(sum.eval(nullptr, 0, 0, nullptr));
    simplify(root);
    EXPECT_DOUBLE_EQ(root->getValue(), 12.0);
    delete root;
    // The product meets the missing tuple 3 and stops there.
    ExprEntityNode prod(ProdEF_instance, c, i, i, nullptr);
    prod.evaluate(out, nullptr, 0, nullptr, zero);
    EXPECT_DOUBLE_EQ(static_cast<double>(out), 0.0);
    EXPECT_EQ(zero, 1);
}

TEST_F(ExprOverAreas, AnIndexBoundOutsideIsAmbiguous) {
    ConstExprNode* c = table("c = [1] 5 ;");
    ElemNameNode* i = elem("i", set1({"1"}));
    ExprEntityNode sum(SumEF_instance, c, i, i, nullptr);
    ElemRefList bound;
    EXPECT_EQ(sum.matchElements(nullptr, bound), 0);
    // Once i is also bound outside, the name could mean either element, so the result turns from 0
    // to 1 and one entry is reported.
    bound.append(i, i->getlastContNum());
    EXPECT_EQ(sum.matchElements(nullptr, bound), 1);
    ElemMatchReport& r = elem_match_report();
    ASSERT_EQ(r.entryCount(), 1);
    r.closeEntries();
    const std::string out = setalg::capture([&] { r.print(nullptr); });
    EXPECT_NE(out.find("ambiguous Element: i\t ( in sum )\n"), std::string::npos) << out;
}

}  // namespace
