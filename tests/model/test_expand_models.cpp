// Small models over S = {a, b} written with the model classes, expanded by
// the module as a solve does: the equations' own expansion hands their rows
// to the module, which makes bound rows of single-variable rows and
// functions of the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/equation_name_node.h"
#include "expr/pgvar.h"
#include "graph/index_area.h"
#include "graph/set_name_node.h"
#include "model/argument.h"
#include "model/bound.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/registers.h"
#include "model/set.h"
#include "model/system_seams.h"
#include "model/system.h"
#include "model/variable.h"
#include "runtime/run_info.h"
#include "support/runtime_run.h"
#include "../graph/set_algebra_support.h"

namespace {

class ExpandModels : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        read_data_text("S = a b ;");
        m = current_system();
        saved_[0] = m->entityDefaults[0];
        S = new Set(ArgumentList(bind(keywords().name, "S")));
        i = new Element(bind(keywords().set, *S), bind(keywords().name, "i"));
        x = new Variable(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, *i)));
    }
    void TearDown() override {
        m->entityDefaults[0] = saved_[0];
        delete x;
        delete i;
        delete S;
        set_source_position(-1, "");
        RuntimeRun::TearDown();
    }
    // As the solve driver: the pending comparisons become equations, the
    // module takes the registers, and expands.
    void expand() {
        processEEqs();
        saveGlobals(m);
        m->expand("system", 0);
    }
    std::vector<std::string> solverNames() const {
        std::vector<std::string> r;
        for (int k = 0; k < m->solverVariableCount; ++k) r.push_back(m->getVarName(k));
        return r;
    }

    System* m = nullptr;
    Set* S = nullptr;
    Element* i = nullptr;
    Variable* x = nullptr;
    double saved_[1] = {0.0};
};

TEST_F(ExpandModels, SingleVariableRowsBecomeTheVariablesBounds) {
    set_source_position(4, "bounds.tvk");
    (void)(3.0 <= (*x)[*i]);  // x[i] >= 3
    expand();
    EXPECT_EQ(m->ad->nFunc, 0);
    EXPECT_EQ(m->boundRowCount, 2);
    EXPECT_EQ(solverNames(), (std::vector<std::string>{"x[a]", "x[b]"}));
    for (int k = 0; k < 2; ++k) {
        const Bound* b = m->getVarBoundRec(k);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->kind, 0);
        EXPECT_EQ(b->lower, 3.0);
        EXPECT_EQ(m->boundRowColumns[k], k);
    }
    // The equation keeps one bound row per tuple.
    EquationNameNode* eq = m->equations[m->equationCount - 1]->asEquationNameNode();
    ASSERT_NE(eq, nullptr);
    ASSERT_EQ(eq->nRows, 2);
    EXPECT_EQ(eq->rowFunc[0], nullptr);
    EXPECT_EQ(eq->rowState[1], 1);
}

TEST_F(ExpandModels, ScaledSingleVariableRowsAreFunctions) {
    (void)(3.0 <= Parameter(2.0) * (*x)[*i]);  // 2*x[i] >= 3
    expand();
    EXPECT_EQ(m->boundRowCount, 0);
    ASSERT_EQ(m->NumFuncs(), 2);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(m->getFuncBound(f)->kind, 0);
        EXPECT_EQ(m->getFuncBound(f)->lower, 3.0);
        EXPECT_EQ(m->getFuncDegreeClass(f), 0);
    }
    EXPECT_EQ(m->solverVariableCount, 2);
    // Each function is 2 times its own x.
    ASSERT_EQ(m->getNumLinearElems(), 2);
    int funcs[2], vars[2];
    double vals[2];
    m->getLinearElems(funcs, vars, vals);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(funcs[k], k);
        EXPECT_EQ(vars[k], k);
        EXPECT_EQ(vals[k], 2.0);
    }
}

TEST_F(ExpandModels, WeightedSingleVariableRowsStayFunctions) {
    m->entityDefaults[0] = 2.0;  // the weight the comparisons take
    (void)((*x)[*i] <= Parameter(5.0));
    expand();
    EXPECT_EQ(m->boundRowCount, 0);
    ASSERT_EQ(m->NumFuncs(), 2);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(m->getFuncBound(f)->kind, 1);
        EXPECT_EQ(m->getFuncBound(f)->upper, 5.0);
    }
    // No bound reaches the variables: their records stay free.
    for (int k = 0; k < m->solverVariableCount; ++k) EXPECT_EQ(m->getVarBoundRec(k)->kind, 4);
}

// A comparison stated before its set took a further element: the module
// prepares a new equation by bringing its index definitions up to date.
TEST_F(ExpandModels, PreparationBringsTheIndexDefinitionsUpToDate) {
    (void)(3.0 <= (*x)[*i]);
    processEEqs();
    EquationNameNode* eq = m->equations[m->equationCount - 1]->asEquationNameNode();
    ASSERT_NE(eq, nullptr);
    ASSERT_EQ(eq->nDefs, 1);
    IndexArea* before = eq->defs[0]->area;
    ASSERT_NE(before, nullptr);
    ASSERT_NE(model_seams().equation_prepare, nullptr);
    model_seams().equation_prepare(eq);
    EXPECT_EQ(eq->defs[0]->area, before);  // nothing changed: kept

    auto* node = static_cast<SetNameNode*>(S->node);
    node->assign(static_cast<ConstIndexArea*>(nullptr), setalg::set1({"a", "b", "c"}), nullptr);
    ASSERT_FALSE(before->isUpToDate());
    model_seams().equation_prepare(eq);
    IndexArea* after = eq->defs[0]->area;
    EXPECT_NE(after, before);
    EXPECT_TRUE(after->isUpToDate());
    EXPECT_EQ(after->countTuples(), 3);
}

}  // namespace
