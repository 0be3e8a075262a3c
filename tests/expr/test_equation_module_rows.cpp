// A declared constraint's rows read through the module's own bindings after
// a real expansion: bound rows give their variable's value, limits and
// reduced cost, and rows print as the module holds them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/equation_name_node.h"
#include "expr/expr_name_eval.h"
#include "expr/expr_name_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "io/result_file.h"
#include "kelvo/kelvo_result.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/cpresult.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/progress.h"
#include "support/runtime_pools.h"

namespace {

std::vector<std::function<void()>> g_bodies;

class EquationModuleRows : public RuntimePools {
protected:
    void SetUp() override {
        RuntimePools::SetUp();
        reset_model_seams();
        reset_model_registers();
        reset_equation_system_ops();
        create_ef_singletons();
        create_progress_indicator();
        set_message_language(MessageLanguage::English);
        g_bodies.clear();
        // Each equation enters its rows as the compiled equations do, with
        // itself as the equation being expanded.
        model_seams().equation_expand = [](EquationNode* eq, int, int i) {
            progress_indicator()->item.currentItem = i;
            EquationExpansionContext& c = equation_context();
            c.current = eq->asEquationNameNode();
            g_bodies[i]();
            c.current = nullptr;
        };
        m = new System("T");
    }
    void TearDown() override {
        for (EquationNameNode* e : owned_) delete e;
        delete m;
        set_current_system(nullptr);
        set_output_level(saved_level_);
        set_message_language(MessageLanguage::Japanese);
        delete_progress_indicator();
        delete_ef_singletons();
        reset_model_registers();
        reset_model_seams();
        RuntimePools::TearDown();
    }

    PGVar* variable(const char* name, double value) {
        auto* decl = new ExprNameNode(ExprNameNode::kindVariable, name, nullptr, nullptr, nullptr, 1);
        auto* v = new PGVar(name, value);
        decl->varEntries.makeTable(0, nullptr)->cells[0] = v;
        m->variableDeclarations.grow(m->variableDeclarationCount + 1);
        m->variableDeclarations[m->variableDeclarationCount++] = decl;
        return v;
    }
    // A declared equation (registered with the module) whose rows body enters.
    EquationNameNode* equation(const char* name, std::function<void()> body) {
        auto* eq = new EquationNameNode(name, nullptr, nullptr);
        owned_.push_back(eq);
        g_bodies.push_back(std::move(body));
        return eq;
    }
    static CPResult* table(std::vector<std::pair<PGVar*, double>> terms, double constant = 0.0) {
        auto* t = new CPResult(1);
        for (auto& [v, c] : terms) {
            Arg* a = new PGVarArg(v, 1.0);
            t->addTerm(0, &a, c, 1);
        }
        if (constant != 0.0) t->addTerm(0, nullptr, constant, 0);
        return t;
    }
    void bulk(const char* name, CPResult* row, int kind, double limit) {
        m->enterPolynomialRows(name, 1.0, row, 0.0, nullptr, 0, -1, 2, kind, table({}, limit), nullptr,
                               nullptr);
    }
    std::string printed(EquationNameNode* eq, int row) {
        std::cout.flush();
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        eq->printRow(m, row);
        std::cout.flush();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    System* m = nullptr;
    std::vector<EquationNameNode*> owned_;
    int saved_level_ = get_output_level();
};

// x <= 6, x >= 1 (bound rows) and 2x + y >= 3 (a function row), x = 4.
TEST_F(EquationModuleRows, BoundRowsShowTheirVariableAndFunctionRowsTheirText) {
    PGVar* x = variable("x", 4.0);
    PGVar* y = variable("y", 1.0);
    EquationNameNode* empty = equation("e", [] {});
    EquationNameNode* c = equation("c", [&] {
        bulk("c", table({{x, 1.0}}), 1, 6.0);
        bulk("c", table({{x, 1.0}}), 0, 1.0);
        bulk("c", table({{x, 2.0}, {y, 1.0}}), 0, 3.0);
    });
    m->expand("system", 0);
    ASSERT_EQ(c->nRows, 3);
    ASSERT_EQ(m->boundRowCount, 2);
    ASSERT_EQ(m->ad->nFunc, 1);

    // Value, lower and upper limit of the bound rows come from x.
    struct Case {
        int row, selector;
        double expected;
    } cases[] = {{0, 0, 4.0}, {0, 3, 1.0}, {0, 4, 6.0}, {1, 1, 4.0}, {1, 3, 1.0}, {1, 4, 6.0},
                 // The function row's value is the whole linear function.
                 {2, 0, 9.0}, {2, 3, 3.0}};
    for (const Case& k : cases)
        EXPECT_EQ(c->getDualValue(m, nullptr, k.row, k.selector), k.expected) << k.row << " " << k.selector;

    // The reduced cost of x goes to the row that gives the limit it presses:
    // a negative one to the upper-limit row only.
    kelvoResult r;
    r.varDual.assign(static_cast<size_t>(m->solverVariableCount), 0.0);
    const int sx = m->solverNumberOf(x->adIndex());
    ASSERT_GE(sx, 0);
    r.varDual[static_cast<size_t>(sx)] = -0.5;
    EXPECT_EQ(c->getDualValue(m, &r, 0, 2), -0.5);
    EXPECT_EQ(c->getDualValue(m, &r, 1, 2), 0.0);
    r.varDual[static_cast<size_t>(sx)] = 0.25;
    EXPECT_EQ(c->getDualValue(m, &r, 0, 2), 0.0);
    EXPECT_EQ(c->getDualValue(m, &r, 1, 2), 0.25);

    // Rows print from the module: the variable or the function's text, then
    // the bound; a switched-off row says so and stays off.
    set_output_level(1);
    EXPECT_EQ(printed(c, 0), "(c): x <= 6 //Bound\n");
    EXPECT_EQ(printed(c, 2), "(c): 2*x+y >= 3 //Linear\n");
    c->deactivateRow(1, m);
    EXPECT_EQ(printed(c, 1), "(c): x >= 1  <<<deleted>>>  //Bound\n");
    EXPECT_FALSE(c->rowIsActive(1));

    // The equation's ordinal among the non-empty equations.
    const EquationSystemOps& ops = equation_system_ops();
    ASSERT_NE(ops.nonEmptyOrdinal, nullptr);
    EXPECT_EQ(ops.nonEmptyOrdinal(m, c), 0);
    EXPECT_EQ(ops.nonEmptyOrdinal(m, empty), -1);
}

// A new module starts with no evaluation row and no open thread, whatever
// the module before it left.
TEST_F(EquationModuleRows, NewModuleStartsWithoutEvaluationThreads) {
    ExprNameEval::openEvalRowThread();
    ExprNameEval::openEvalRowThread();
    ASSERT_EQ(ExprNameEval::threadDepth(), 2);
    System* next = new System("U");
    EXPECT_EQ(ExprNameEval::threadDepth(), 0);
    EXPECT_EQ(ExprNameEval::rowCount(), 0);
    delete next;
    set_current_system(m);
}

}  // namespace
