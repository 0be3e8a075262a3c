// Expansion of a module: rows entered in bulk and tuple by tuple, bound
// rows, constant rows, and the numbering of the solver variables. The
// equations are stand-ins whose expand operation enters rows the way a
// compiled model's equations hand them over, called in the solve driver's
// order (expand, then the discrete table and the start values).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/elem_report.h"
#include "expr/expr_name_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/elem_value.h"
#include "kelvo/kelvo_result.h"
#include "model/bound.h"
#include "model/registers.h"
#include "model/sdp_data.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/cpresult.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/progress.h"
#include "support/runtime_pools.h"
#include "support/test_support.h"

namespace {

struct Recorded {
    PGExpr* node;
    int boundRow;
    std::string name;
    int funcNo;
};

std::deque<std::function<void()>> g_equations;  // stable addresses
std::vector<int> g_prepared;  // the ordinals of the equations prepared
std::vector<Recorded> g_rows;
double g_weight = -1.0;

void to_stderr() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

class SystemExpand : public RuntimePools {
protected:
    void SetUp() override {
        RuntimePools::SetUp();
        reset_model_seams();
        reset_model_registers();
        create_ef_singletons();
        create_progress_indicator();
        set_message_language(MessageLanguage::Japanese);
        g_equations.clear();
        g_prepared.clear();
        g_rows.clear();
        g_weight = -1.0;
        ModelSeams& s = model_seams();
        s.equation_prepare = [](EquationNode* eq) {
            for (std::size_t i = 0; i < g_equations.size(); ++i)
                if (reinterpret_cast<EquationNode*>(&g_equations[i]) == eq) g_prepared.push_back(static_cast<int>(i));
        };
        s.equation_expand = [](EquationNode*, int, int i) {
            progress_indicator()->item.currentItem = i;
            g_equations[i]();
        };
        s.equation_entry_row = [](PGExpr* node, int b, const char* name, int f, const ElemValue*) {
            g_rows.push_back({node, b, name ? name : "", f});
        };
        s.constraint_weight = [] { return g_weight; };
        m = new System("T");
    }
    void TearDown() override {
        delete m;
        set_current_system(nullptr);
        delete_progress_indicator();
        delete_ef_singletons();
        reset_model_registers();
        reset_model_seams();
        RuntimePools::TearDown();
    }

    // A scalar declared variable of the module.
    PGVar* variable(const char* name, double value = 0.0) {
        auto* decl = new ExprNameNode(ExprNameNode::kindVariable, name, nullptr, nullptr, nullptr, 1);
        auto* v = new PGVar(name, value);
        decl->varEntries.makeTable(0, nullptr)->cells[0] = v;
        m->variableDeclarations.grow(m->variableDeclarationCount + 1);
        m->variableDeclarations[m->variableDeclarationCount++] = decl;
        return v;
    }
    // An equation whose expansion runs body.
    void equation(std::function<void()> body) {
        g_equations.push_back(std::move(body));
        m->equations.grow(m->equationCount + 1);
        m->equations[m->equationCount] = reinterpret_cast<EquationNode*>(&g_equations.back());
        ++m->equationCount;
    }
    // A one-row table: sum of coef * var, plus a constant.
    static CPResult* table(std::vector<std::pair<PGVar*, double>> terms, double constant = 0.0) {
        auto* t = new CPResult(1);
        for (auto& [v, c] : terms) {
            Arg* a = new PGVarArg(v, 1.0);
            t->addTerm(0, &a, c, 1);
        }
        if (constant != 0.0) t->addTerm(0, nullptr, constant, 0);
        return t;
    }
    static CPResult* constant(double c) { return table({}, c); }

    // One relation of a definition without index, entered in bulk.
    void bulk(const char* name, CPResult* row, int kind, CPResult* lower, CPResult* upper = nullptr) {
        m->enterPolynomialRows(name, 1.0, row, 0.0, nullptr, 0, -1, 2, kind, lower, upper, nullptr);
    }

    Bound* recordBound(PGVar* v) { return m->variableBounds[v->sysIndex2]; }

    System* m = nullptr;
};

TEST_F(SystemExpand, SingleVariableRowsBecomeBoundsAndOthersFunctions) {
    PGVar* xa = variable("x[a]");
    PGVar* xb = variable("x[b]");
    // x[i] >= 3 for a and b: bound rows only.
    equation([&] { bulk("c", table({{xa, 1.0}}), 0, constant(3)); });
    equation([&] { bulk("c", table({{xb, 1.0}}), 0, constant(3)); });
    m->expand("system", 0);
    EXPECT_EQ(m->ad->nFunc, 0);
    ASSERT_EQ(m->boundRowCount, 2);
    ASSERT_EQ(m->solverVariableCount, 2);
    EXPECT_EQ(m->solverVariables[0], xa);
    EXPECT_EQ(m->solverVariables[1], xb);
    for (int i = 0; i < 2; ++i) {
        Bound* b = m->getVarBoundRec(i);
        EXPECT_EQ(b->kind, 0);
        EXPECT_EQ(b->lower, 3.0);
        EXPECT_EQ(m->boundRowColumns[i], i);
        EXPECT_EQ(m->boundRowActive[i], 1);
    }
    ASSERT_EQ(g_rows.size(), 2u);
    EXPECT_EQ(g_rows[0].boundRow, 0);
    EXPECT_EQ(g_rows[0].funcNo, 0);
    EXPECT_EQ(g_rows[0].name, "c");
}

TEST_F(SystemExpand, ScaledAndWeightedRowsStayFunctions) {
    PGVar* xa = variable("x[a]");
    PGVar* xb = variable("x[b]");
    equation([&] { bulk("c", table({{xa, 2.0}}), 0, constant(3)); });
    equation([&] {
        g_weight = 2.0;
        bulk("w", table({{xb, 1.0}}), 1, constant(5));
        g_weight = -1.0;
    });
    m->expand("system", 0);
    ASSERT_EQ(m->ad->nFunc, 2);
    EXPECT_EQ(m->boundRowCount, 0);
    EXPECT_EQ(m->getFuncBound(0)->kind, 0);
    EXPECT_EQ(m->getFuncBound(0)->lower, 3.0);
    EXPECT_EQ(m->getFuncBound(1)->kind, 1);
    EXPECT_EQ(m->getFuncBound(1)->upper, 5.0);
    EXPECT_EQ(m->getFuncKind(0), 0);
    EXPECT_EQ(std::string(m->getFuncName(1)), "w");
    EXPECT_EQ(m->solverVariableCount, 2);
    EXPECT_EQ(xb->boundWeight, 0.0);
}

TEST_F(SystemExpand, TuplePathBoundRowsShiftAndWarnWhenWeighted) {
    PGVar* x = variable("x");
    auto plus5 = [&] {
        auto* e = new PGExprName("e");
        Arg* args[2] = {new PGVarArg(x, 1.0), new PGDoubleArg(5.0)};
        e->setDefinitionPlain(new PGExprEntity(SumEF_instance, 2, args));
        e->incRef_count();
        return e;
    };
    equation([&] {
        // x + 5 <= 7
        PGExprName* exprs[2] = {plus5(), nullptr};
        CPResult* tables[2] = {nullptr, constant(7)};
        int rel[1] = {0};
        char n0[] = "c", n1[] = "c";
        char* names[2] = {n0, n1};
        m->expandEquation(0, 2, exprs, tables, rel, names);
    });
    m->expand("system", 0);
    EXPECT_EQ(m->ad->nFunc, 0);
    ASSERT_EQ(m->boundRowCount, 1);
    EXPECT_EQ(m->boundRows[0]->kind, 1);
    EXPECT_EQ(m->boundRows[0]->upper, 2.0);

    // With a weight the row is a function and the warning names the equation.
    EXPECT_EXIT(
        ([&] {
            to_stderr();
            model_seams().constraint_name = [] { return "soft"; };
            model_seams().constraint_indexed = [] { return 1; };
            model_seams().constraint_index_value = []() -> const ElemValue* {
                static ElemValue a("a");
                return &a;
            };
            g_weight = 3.0;
            PGExprName* exprs[2] = {plus5(), nullptr};
            CPResult* tables[2] = {nullptr, constant(3)};
            int rel[1] = {1};
            char n0[] = "soft", n1[] = "soft";
            char* names[2] = {n0, n1};
            if (m->ad->DataIsSet) m->ad->undoSetup();
            m->expandEquation(0, 2, exprs, tables, rel, names);
            std::fprintf(stderr, "functions=%d\n", m->ad->nFunc);
            std::fflush(stderr);
            std::exit(m->ad->nFunc == 1 ? 0 : 2);
        })(),
        testing::ExitedWithCode(0), "\nEnboundWarning:\nsoft\\[a\\]\n");
}

TEST_F(SystemExpand, ChainsThroughExpandEquation) {
    PGVar* x = variable("x");
    PGVar* y = variable("y");
    auto f = [&] { return table({{x, 2.0}, {y, 1.0}}); };
    auto chain = [&](std::vector<CPResult*> parts, std::vector<int> rel, std::vector<std::string> nm, int kind = 0) {
        const int n = static_cast<int>(parts.size());
        std::vector<PGExprName*> exprs(n, nullptr);
        std::vector<char*> names;
        for (auto& s : nm) names.push_back(&s[0]);
        m->expandEquation(kind, n, exprs.data(), parts.data(), rel.data(), names.data());
    };
    // 1 <= f <= 4 and 4 >= f >= 1: one two-sided row each.
    chain({constant(1), f(), constant(4)}, {0, 0}, {"r1", "r2", "r3"});
    chain({constant(4), f(), constant(1)}, {1, 1}, {"s1", "s2", "s3"});
    ASSERT_EQ(m->ad->nFunc, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m->getFuncBound(i)->kind, 2);
        EXPECT_EQ(m->getFuncBound(i)->lower, 1.0);
        EXPECT_EQ(m->getFuncBound(i)->upper, 4.0);
    }
    // a <= b <= c: two difference rows named from the neighbouring parts.
    g_rows.clear();
    chain({table({{x, 1.0}}), table({{y, 1.0}}), table({{x, 1.0}, {y, 1.0}})}, {0, 0}, {"a", "b", "c"});
    ASSERT_EQ(m->ad->nFunc, 4);
    ASSERT_EQ(g_rows.size(), 2u);
    EXPECT_EQ(g_rows[0].name, "(b)-(a)");
    EXPECT_EQ(g_rows[1].name, "(c)-(b)");
    EXPECT_EQ(m->getFuncBound(2)->kind, 0);
    EXPECT_EQ(m->getFuncBound(2)->lower, 0.0);
    m->ad->setup();
    m->ad->loadVarValues();
    // b - a at x = 0, y = 0 after setting y = 3: 3.
    y->value = 3.0;
    m->ad->loadVarValues();
    EXPECT_DOUBLE_EQ(m->ad->evalLinearPart(2), 3.0);

    auto mixed = [&] {
        to_stderr();
        m->ad->undoSetup();
        chain({constant(1), f(), constant(0)}, {0, 1}, {"u1", "u2", "u3"});
    };
    EXPECT_EXIT(mixed(), testing::ExitedWithCode(1),
                "<<TALVIK 121>> 有効でない制約式 \\( \"parameter <= expr => parameter\" \\) が使用されました.\n");
    auto empty = [&] {
        to_stderr();
        m->ad->undoSetup();
        chain({constant(5), f(), constant(4)}, {0, 0}, {"v1", "v2", "v3"});
    };
    EXPECT_EXIT(empty(), testing::ExitedWithCode(1), "<<TALVIK 3>>[^\n]*v2");
    // A constant objective warns and still becomes a function.
    auto objective = [&] {
        to_stderr();
        m->ad->undoSetup();
        const int before = m->ad->nFunc;
        chain({constant(2)}, {0}, {"obj"}, 1);
        std::exit(m->ad->nFunc == before + 1 && m->getFuncBound(before)->kind == 5 ? 0 : 2);
    };
    EXPECT_EXIT(objective(), testing::ExitedWithCode(0), "警告: 目的関数がコンスタントとなっています.\n");
}

// Chains of expressions: the difference rows are built from the parts'
// expressions (linear parts as linear parts, the others as the function's
// root), and every part is given up once the instance is entered.
TEST_F(SystemExpand, ExpressionChainsEnterDifferenceRows) {
    PGVar* x = variable("x", 2.0);
    PGVar* y = variable("y", 3.0);
    auto named = [](const char* name, Arg* a, Arg* b, EF* ef) {
        auto* e = new PGExprName(name);
        e->incRef_count();
        Arg* args[2] = {a, b};
        e->setDefinitionPlain(new PGExprEntity(ef, 2, args));
        return e;
    };
    equation([&] {
        // x + 1 <= x*y <= y*y + y  (linear, quadratic, quadratic)
        PGExprName* yy = named("yy", new PGVarArg(y, 1.0), new PGVarArg(y, 1.0), ProdEF_instance);
        PGExprName* exprs[3] = {named("a", new PGVarArg(x, 1.0), new PGDoubleArg(1.0), SumEF_instance),
                                named("b", new PGVarArg(x, 1.0), new PGVarArg(y, 1.0), ProdEF_instance),
                                named("c", new PGExprArg(yy, 1.0), new PGVarArg(y, 1.0), SumEF_instance)};
        yy->decRef_count();  // c holds it now
        CPResult* tables[3] = {nullptr, nullptr, nullptr};
        int rel[2] = {0, 0};
        char n0[] = "a", n1[] = "b", n2[] = "c";
        char* names[3] = {n0, n1, n2};
        m->expandEquation(0, 3, exprs, tables, rel, names);
    });
    m->expand("system", 0);
    ASSERT_EQ(m->NumFuncs(), 2);
    ASSERT_EQ(g_rows.size(), 2u);
    EXPECT_EQ(g_rows[0].name, "(b)-(a)");
    EXPECT_EQ(g_rows[1].name, "(c)-(b)");
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(m->getFuncBound(f)->kind, 0);
        EXPECT_EQ(m->getFuncBound(f)->lower, 0.0);
        EXPECT_EQ(m->getFuncDegreeClass(f), 1);
    }
    // At x = 2, y = 3: x*y - (x + 1) = 3 and y*y + y - x*y = 6.
    // Row 0 is x*y with the linear part -x and the constant -1.
    m->ad->loadVarValues();
    m->ad->evalAllFuncs();
    // The linear part's value holds the constant.
    auto total = [&](int f) { return m->getFuncVal(f) + m->evalLinearPart(f); };
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 6.0);
    EXPECT_DOUBLE_EQ(m->evalLinearPart(0), -3.0);
    EXPECT_DOUBLE_EQ(total(0), 3.0);
    EXPECT_DOUBLE_EQ(total(1), 6.0);
}

// Once the engine is set up, the trees under the rows' roots are freed:
// the tape answers the row's value, degree, constancy and text, a name another holder
// keeps (here the test, as a named expression's cell would) loses only the
// row's reference and keeps its definition, and a later expansion that
// enters a row over that name reads it as before.
TEST_F(SystemExpand, RowTreesAreFreedOnceTheEngineIsSetUp) {
    PGVar* x = variable("x", 2.0);
    PGVar* y = variable("y", 3.0);
    auto* shared = new PGExprName("s");
    shared->incRef_count();
    {
        Arg* args[2] = {new PGVarArg(y, 1.0), new PGDoubleArg(1.0)};
        shared->setDefinitionPlain(new PGExprEntity(SumEF_instance, 2, args));
    }
    // part <= 4 with part = x * s, over a name of its own (the way a row's
    // operand reads a value) and an operation.
    auto row = [&](const char* name, PGVar* v) {
        auto* part = new PGExprName(name);
        part->incRef_count();
        auto* inner = new PGExprName(static_cast<const char*>(nullptr));
        Arg* args[2] = {new PGVarArg(v, 1.0), new PGExprArg(shared, 1.0)};
        inner->setDefinitionPlain(new PGExprEntity(ProdEF_instance, 2, args));
        part->setDefinitionRaw(new PGExprArg(inner, 1.0));
        auto* limit = new PGExprName("four");
        limit->incRef_count();
        limit->setDefinitionRaw(new PGDoubleArg(4.0));
        PGExprName* exprs[2] = {part, limit};
        CPResult* tables[2] = {nullptr, nullptr};
        int rel[1] = {0};
        char n0[16], n1[] = "four";
        std::snprintf(n0, sizeof n0, "%s", name);
        char* names[2] = {n0, n1};
        m->expandEquation(0, 2, exprs, tables, rel, names);
    };
    // A later expansion runs every equation again; each enters its row once.
    bool pEntered = false, qEntered = false;
    equation([&] {
        if (!pEntered) row("p", x);
        pEntered = true;
    });
    m->expand("system", 0);
    ASSERT_EQ(m->NumFuncs(), 1);
    ASSERT_EQ(g_rows.size(), 1u);
    auto* root = dynamic_cast<PGExprName*>(g_rows[0].node);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->definition, nullptr);
    EXPECT_EQ(root->ref_count, 1);
    EXPECT_EQ(shared->ref_count, 1);
    ASSERT_NE(shared->definition, nullptr);

    m->ad->loadVarValues();
    m->ad->evalAllFuncs();
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 8.0);  // 2 * (3 + 1)
    EXPECT_DOUBLE_EQ(root->getValue(), 8.0);
    char buf[32];
    EXPECT_STREQ(root->getValueText(sizeof buf, buf), "8");
    EXPECT_EQ(root->getDegree(), 2);
    EXPECT_FALSE(root->isConstant());
    EXPECT_FALSE(root->isNull());
    EXPECT_STREQ(m->getFuncName(0), "p");
    EXPECT_EQ(m->getFuncDegreeClass(0), 1);

    // A second row over the kept name, entered by a later expansion.
    equation([&] {
        if (!qEntered) row("q", y);
        qEntered = true;
    });
    m->expand("ReEntry", 1);
    ASSERT_EQ(m->NumFuncs(), 2);
    ASSERT_EQ(g_rows.size(), 2u);
    EXPECT_EQ(static_cast<PGExprName*>(g_rows[1].node)->definition, nullptr);
    EXPECT_EQ(shared->ref_count, 1);
    ASSERT_NE(shared->definition, nullptr);
    m->ad->loadVarValues();
    m->ad->evalAllFuncs();
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 8.0);
    EXPECT_DOUBLE_EQ(m->getFuncVal(1), 12.0);  // 3 * (3 + 1)
    EXPECT_DOUBLE_EQ(shared->getValue(), 4.0);
}

TEST_F(SystemExpand, ConstantRowsAreReportedAndStopTheRunWhenHard) {
    PGVar* x = variable("x");
    ElemValue a("a");
    // x[i] - x[i]: the plan leaves a term whose coefficient is 0.
    auto cancelling = [&] { return table({{x, 0.0}}); };
    auto row = [&](double limit) {
        m->enterPolynomialRow("c", 1.0, cancelling(), 0.0, nullptr, 0, -1, 2, 0, constant(limit), nullptr, a);
    };
    // x[i] - x[i] >= -1 holds always: 214, nothing entered.
    EXPECT_EXIT(
        ([&] {
            to_stderr();
            progress_indicator()->item.currentItem = 0;
            row(-1.0);
            std::exit(m->ad->nFunc == 0 && m->boundRowCount == 0 && progress_indicator()->constantRowFlag == 1 ? 0
                                                                                                                 : 2);
        })(),
        testing::ExitedWithCode(0), "\n.*<<TALVIK 214>> 制約式1\\(c\\[a\\]\\) は以下の式に等価です \"-1 <= 0\"");
    // >= 1 never holds: 215, then 216 after the equation.
    equation([&] { row(1.0); });
    EXPECT_EXIT(
        ([&] {
            to_stderr();
            m->expand("system", 0);
        })(),
        testing::ExitedWithCode(1),
        "<<TALVIK 215>> 制約式1\\(c\\[a\\]\\) は以下の式に等価です \"1 <= 0\" \\(常に満たされない\\).\n"
        ".*<<TALVIK 216>> 常に Infeasible な制約式が現れました．\n");
    // The same row soft: one line, no function, the run goes on.
    testing::internal::CaptureStdout();
    g_weight = 2.0;
    progress_indicator()->item.currentItem = 0;
    row(1.0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("softConstraint 1(c[a])(weight=2.000000) cannot be satisfied(equiv as 1 <= 0) "),
              std::string::npos)
        << out;
    EXPECT_EQ(m->ad->nFunc, 0);
    EXPECT_EQ(progress_indicator()->constantRowFlag, 0);
}

TEST_F(SystemExpand, RelationBetweenTwoConstantsComparesThem) {
    ElemValue none;
    struct Case {
        double p, q;
        const char* expected;
        int flag;
    };
    for (const Case& c : {Case{3, 5, "<<TALVIK 214>>[^\n]*\"3 <= 5\"", 1}, Case{5, 3, "<<TALVIK 215>>[^\n]*\"5 <= 3\"", 2}}) {
        EXPECT_EXIT(
            ([&] {
                to_stderr();
                m->enterPolynomialRows("k", 0.0, nullptr, 0.0, nullptr, 0, 1, 2, 0, constant(c.p), constant(c.q),
                                       nullptr);
                std::exit(progress_indicator()->constantRowFlag == c.flag ? 0 : 2);
            })(),
            testing::ExitedWithCode(0), c.expected);
    }
}

TEST_F(SystemExpand, NumberingSkipsUnusedVariablesAndMarksActiveBounds) {
    PGVar* x = variable("x");
    PGVar* unused = variable("u");
    PGVar* y = variable("y");
    equation([&] { bulk("a", table({{x, 1.0}}), 0, constant(2)); });
    equation([&] { bulk("b", table({{x, 1.0}}), 0, constant(2)); });
    equation([&] { bulk("f", table({{y, 2.0}}), 0, constant(1)); });
    equation([&] { bulk("g", table({{x, 1.0}}), 1, constant(9)); });
    m->expand("system", 0);
    EXPECT_EQ(unused->sysIndex2, -1);
    EXPECT_EQ(unused->sysIndex, -1);
    ASSERT_EQ(m->solverVariableCount, 2);
    EXPECT_EQ(m->variableRecordCount, 2);
    ASSERT_EQ(m->boundRowCount, 3);
    EXPECT_EQ(m->boundRowActive[0], 1);
    EXPECT_EQ(m->boundRowActive[1], 0);
    EXPECT_EQ(m->boundRowActive[2], 2);
    Bound* b = recordBound(x);
    EXPECT_EQ(b->kind, 2);
    EXPECT_EQ(b->lower, 2.0);
    EXPECT_EQ(b->upper, 9.0);
    // y takes part through its function; x only through its bound rows.
    EXPECT_EQ(m->solverVariables[x->sysIndex], x);
    EXPECT_EQ(m->adToSolver[y->adIndex()], y->sysIndex);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->boundRowColumns[i], x->sysIndex);

    // The driver's next steps: the discrete table and the start values.
    m->resetDiscreteVariableTable();
    EXPECT_EQ(m->discreteIndexCount, 2);
    EXPECT_EQ(m->discreteIndex[0], -1);
    x->value = 4.0;
    m->loadStartValues();
    EXPECT_EQ(m->startValues[x->sysIndex], 4.0);

    // Incremental: nothing new, the numbering is rebuilt and records kept.
    m->expand("ReEntry", 1);
    EXPECT_EQ(m->solverVariableCount, 2);
    EXPECT_EQ(m->variableRecordCount, 2);
}

TEST_F(SystemExpand, ContradictoryBoundRowsStopTheRun) {
    PGVar* x = variable("x");
    equation([&] { bulk("a", table({{x, 1.0}}), 0, constant(2)); });
    equation([&] { bulk("b", table({{x, 1.0}}), 1, constant(1)); });
    EXPECT_EXIT(
        ([&] {
            to_stderr();
            m->expand("system", 0);
        })(),
        testing::ExitedWithCode(1), "<<TALVIK 1>> 変数 x について矛盾した上下限が与えられました");
}

TEST_F(SystemExpand, FixedVariablesGoLast) {
    PGVar* a = variable("a", 1.0);
    PGVar* b = variable("b", 7.0);
    PGVar* c = variable("c", 2.0);
    b->fixState = 1;
    equation([&] { bulk("s", table({{a, 2.0}, {b, 1.0}, {c, 1.0}}), 0, constant(0)); });
    equation([&] { bulk("t", table({{b, 1.0}}), 1, constant(10)); });
    m->expand("system", 0);
    ASSERT_EQ(m->solverVariableCount, 3);
    EXPECT_EQ(m->solverVariables[0], a);
    EXPECT_EQ(m->solverVariables[1], c);
    EXPECT_EQ(m->solverVariables[2], b);
    EXPECT_EQ(m->fixedVariableCount, 1);
    EXPECT_EQ(b->sysIndex, 2);
    EXPECT_EQ(c->sysIndex, 1);
    EXPECT_EQ(m->adToSolver[b->adIndex()], 2);
    EXPECT_EQ(m->adToSolver[c->adIndex()], 1);
    EXPECT_EQ(m->boundRowColumns[0], 2);
    Bound* fb = m->getVarBoundRec(2);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->kind, 3);
    EXPECT_EQ(fb->lower, 7.0);
    EXPECT_EQ(m->fixedBounds[0], nullptr);
    EXPECT_EQ(m->fixedBounds[1], nullptr);
}

TEST_F(SystemExpand, FixedVariablesOutsideEveryFunctionKeepTheirOwnValue) {
    PGVar* a = variable("a", 1.0);
    PGVar* d = variable("d", 3.0);
    PGVar* c = variable("c", 2.0);
    d->fixState = 1;
    // d takes part only through its bound row; it comes before c.
    equation([&] { bulk("u", table({{d, 1.0}}), 1, constant(10)); });
    equation([&] { bulk("s", table({{a, 2.0}, {c, 1.0}}), 0, constant(0)); });
    m->expand("system", 0);
    ASSERT_EQ(m->solverVariableCount, 3);
    EXPECT_EQ(m->solverVariables[2], d);
    EXPECT_EQ(d->sysIndex, 2);
    EXPECT_EQ(m->fixedVariableCount, 1);
    EXPECT_EQ(m->boundRowColumns[0], 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(m->fixedBounds[k], nullptr);
        EXPECT_EQ(m->solverVariables[k]->sysIndex, k);
    }
    const Bound* fb = m->getVarBoundRec(2);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->kind, 3);
    EXPECT_EQ(fb->lower, 3.0);

}

TEST_F(SystemExpand, AFixedValueOutsideItsBoundStopsTheRun) {
    PGVar* z = variable("z", 5.0);
    z->fixState = 1;
    PGVar* w = variable("w", 0.0);
    equation([&] { bulk("u", table({{z, 1.0}}), 1, constant(3)); });
    equation([&] { bulk("v", table({{w, 1.0}, {z, 1.0}}), 0, constant(0)); });
    EXPECT_EXIT(
        ([&] {
            to_stderr();
            m->expand("system", 0);
        })(),
        testing::ExitedWithCode(1), "<<TALVIK 1>> 変数 z について");
}

TEST_F(SystemExpand, PendingElementMatchGroupsStopTheExpansion) {
    elem_match_report().openEntry(0, "ctx");
    elem_match_report().closeEntries();
    EXPECT_EXIT(m->expand("system", 0), testing::ExitedWithCode(1), "");
    elem_match_report().resetAll();
}

TEST_F(SystemExpand, StatusTitlesOnlyWhenEquationsAreExpanded) {
    testsupport::RecordingListener listener;
    set_aux_output_listener(&listener);
    PGVar* x = variable("x");
    equation([&] { bulk("c", table({{x, 2.0}}), 0, constant(1)); });
    m->expand("system", 0);
    auto saw = [&](const std::string& title) {
        for (const std::string& line : listener.log)
            if (line.find(title) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(saw("システム展開開始"));
    EXPECT_TRUE(saw("自動微分用データ作成中"));
    EXPECT_TRUE(saw("システム展開終了"));
    EXPECT_EQ(g_prepared, std::vector<int>{0});
    // Nothing new: no title, and the numbering is built again. The old
    // equation is asked again (it has no new definitions here).
    int firstRuns = 0;
    g_equations[0] = [&] { ++firstRuns; };
    listener.log.clear();
    m->solverVariableCount = 0;
    m->expand("ReEntry", 1);
    EXPECT_FALSE(saw("システム展開開始"));
    EXPECT_FALSE(saw("システム展開終了"));
    EXPECT_EQ(g_prepared, std::vector<int>{0});  // old equations are not prepared again
    EXPECT_EQ(m->solverVariableCount, 1);
    EXPECT_EQ(x->sysIndex, 0);
    // A new equation: only it is prepared and expanded, with its own titles.
    listener.log.clear();
    PGVar* y = variable("y");
    equation([&] { bulk("d", table({{y, 3.0}}), 1, constant(6)); });
    m->expand("ReEntry", 1);
    EXPECT_EQ(firstRuns, 2);
    EXPECT_EQ(g_prepared, (std::vector<int>{0, 1}));
    EXPECT_TRUE(saw("追加分の式展開開始"));
    EXPECT_TRUE(saw("システム展開終了"));
    EXPECT_EQ(m->expandedEquationCount, 2);
    EXPECT_EQ(m->ad->nFunc, 2);
    EXPECT_EQ(m->solverVariableCount, 2);
    EXPECT_EQ(x->sysIndex2, 0);
    EXPECT_EQ(y->sysIndex2, 1);
    set_aux_output_listener(nullptr);
}

TEST_F(SystemExpand, PreviousDualsReachTheVariableRecords) {
    PGVar* x = variable("x");
    PGVar* y = variable("y");
    equation([&] { bulk("c", table({{x, 2.0}, {y, 1.0}}), 0, constant(1)); });
    m->loadPreviousDuals();
    EXPECT_EQ(m->carriesDuals, 0);
    m->expand("system", 0);
    auto* r = new kelvoResult();
    const double xs[2] = {0.0, 0.0}, duals[2] = {0.25, 0.5};
    r->setProblemInfo(2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    r->setVectors(2, xs, nullptr, duals, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr);
    m->lastResult = r;
    m->loadPreviousDuals();
    ASSERT_EQ(m->carriesDuals, 1);
    EXPECT_EQ(m->variableDuals[x->sysIndex2], duals[m->adToSolver[x->adIndex()]]);
    EXPECT_EQ(m->variableDuals[y->sysIndex2], duals[m->adToSolver[y->adIndex()]]);
    // A result that reports an error leaves the duals as they are.
    r->errorCode = 3;
    m->variableDuals[0] = 9.0;
    m->loadPreviousDuals();
    EXPECT_EQ(m->variableDuals[0], 9.0);
}

TEST_F(SystemExpand, LongRowNamesAreCutOnACharacterBoundary) {
    PGVar* x = variable("x");
    std::string name;
    for (int i = 0; i < 40; ++i) name += "制";  // 3 bytes each
    std::vector<PGExprName*> exprs(2, nullptr);
    std::vector<CPResult*> parts = {table({{x, 2.0}}), constant(1)};
    std::vector<char*> names = {&name[0], &name[0]};
    int rel[1] = {1};
    m->expandEquation(0, 2, exprs.data(), parts.data(), rel, names.data());
    ASSERT_EQ(g_rows.size(), 1u);
    EXPECT_EQ(g_rows[0].name, name.substr(0, 78));
}

// Names up to the row-name room are taken as they are, longer ones cut;
// around the boundary both give the text the cut would.
TEST_F(SystemExpand, RowNamesAroundTheRoomAreKeptOrCut) {
    PGVar* x = variable("x");
    const struct {
        std::string name, want;
    } cases[] = {
        {"", ""},
        {std::string(79, 'a'), std::string(79, 'a')},
        {std::string(80, 'b'), std::string(80, 'b')},
        {std::string(81, 'c'), std::string(80, 'c')},
        {std::string(79, 'd') + "制", std::string(79, 'd')},
        {std::string(77, 'e') + "制", std::string(77, 'e') + "制"},
    };
    for (const auto& c : cases) {
        g_rows.clear();
        std::string name = c.name;
        std::vector<PGExprName*> exprs(2, nullptr);
        std::vector<CPResult*> parts = {table({{x, 2.0}}), constant(1)};
        std::vector<char*> names = {&name[0], &name[0]};
        int rel[1] = {1};
        m->expandEquation(0, 2, exprs.data(), parts.data(), rel, names.data());
        ASSERT_EQ(g_rows.size(), 1u) << c.name.size();
        EXPECT_EQ(g_rows[0].name, c.want) << c.name.size();
    }
}

// The semidefinite data is a stand-in: an expression named "M" stands for
// its registered matrix.
SdpMatrixRef g_matrix;
std::vector<double> g_matrixWeights;
std::vector<std::pair<int, double>> g_fixedValues;

class SystemExpandSdp : public SystemExpand {
protected:
    void SetUp() override {
        SystemExpand::SetUp();
        g_matrix = SdpMatrixRef();
        g_matrixWeights.clear();
        g_fixedValues.clear();
        m->sdpData = &standIn_;
        ModelSeams& s = model_seams();
        s.sdp_find_matrix = [](SDPData*, PGExpr* e) -> SdpMatrixRef* {
            return std::string(e->getName()) == "M" ? &g_matrix : nullptr;
        };
        s.sdp_matrix_set_weight = [](SdpMatrixRef* matrix, double w) {
            if (matrix == &g_matrix) g_matrixWeights.push_back(w);
        };
        s.sdp_set_fixed_value = [](SDPData*, int i, double v) { g_fixedValues.push_back({i, v}); };
    }
    void TearDown() override {
        m->sdpData = nullptr;
        SystemExpand::TearDown();
    }
    // A part named "M": the product a*b, or a constant when b is null.
    static PGExprName* matrixPart(PGVar* a, PGVar* b) {
        auto* e = new PGExprName("M");
        e->incRef_count();
        if (b) {
            Arg* args[2] = {new PGVarArg(a, 1.0), new PGVarArg(b, 1.0)};
            e->setDefinitionPlain(new PGExprEntity(ProdEF_instance, 2, args));
        } else {
            e->setDefinitionRaw(new PGDoubleArg(0.0));
        }
        return e;
    }
    void chain(PGExprName* part0, CPResult* part1, int relation) {
        PGExprName* exprs[2] = {part0, nullptr};
        CPResult* tables[2] = {nullptr, part1};
        int rel[1] = {relation};
        char n0[] = "s", n1[] = "s";
        char* names[2] = {n0, n1};
        m->expandEquation(0, 2, exprs, tables, rel, names);
    }
    SDPData standIn_;  // empty data: the seams below stand in for it
};

TEST_F(SystemExpandSdp, MatrixRowsAreTiedAndFixedVariablesReported) {
    PGVar* a = variable("a", 1.0);
    PGVar* b = variable("b", 4.0);
    b->fixState = 1;
    // M >= 0.5 with M = a*b: the function is tied to the matrix, which
    // takes the bound's lower limit as its weight.
    equation([&] { chain(matrixPart(a, b), constant(0.5), 1); });
    m->expand("system", 0);
    ASSERT_EQ(m->NumFuncs(), 1);
    EXPECT_EQ(m->ad->nSDPMatrix, 1);
    EXPECT_EQ(g_matrix.funcNo, 0);
    EXPECT_EQ(g_matrixWeights, std::vector<double>{0.5});
    EXPECT_EQ(m->getFuncDegreeClass(0), 3);
    // Matrices are found through the roots' definitions: the row keeps its tree.
    ASSERT_EQ(g_rows.size(), 1u);
    EXPECT_NE(static_cast<PGExprName*>(g_rows[0].node)->definition, nullptr);
    // b is fixed: last in the solver order, its value handed over.
    ASSERT_EQ(m->solverVariableCount, 2);
    EXPECT_EQ(m->solverVariables[1], b);
    EXPECT_EQ(g_fixedValues, (std::vector<std::pair<int, double>>{{1, 4.0}}));
}

TEST_F(SystemExpandSdp, AConstantMatrixPartIsReportedEmpty) {
    PGVar* x = variable("x");
    EXPECT_EXIT(
        ([&] {
            to_stderr();
            chain(matrixPart(nullptr, nullptr), table({{x, 2.0}}), 0);
            std::exit(m->NumFuncs() == 1 && m->ad->nSDPMatrix == 0 ? 0 : 2);
        })(),
        testing::ExitedWithCode(0),
        "<<TALVIK 372>> 警告: 行列 \"M\" は空です．この行列に対する正定値制約は無視されます．\n");
}

}  // namespace
