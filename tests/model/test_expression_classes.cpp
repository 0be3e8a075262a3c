// Parameters, objectives, arithmetic and comparisons declared as the
// compiled model declares them: in a started runtime, from keyword
// arguments, with data read from files. The equation nodes of comparisons
// and objectives are recording doubles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expr/ef.h"
#include "expr/ef_aggregate.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_node.h"
#include "graph/elem_name_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "model/argument.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/output_entry.h"
#include "model/problem_facts.h"
#include "model/set.h"
#include "model/system.h"
#include "model/variable.h"
#include "one_group_double.h"
#include "runtime/death_text.h"
#include "runtime/dfo_mode.h"
#include "runtime/pool_registry.h"
#include "runtime/run_info.h"
#include "support/runtime_run.h"

namespace {

// What the equation double was asked to build.
struct EquationCall {
    int sense = -1;  // comparisons; -1 for objectives
    ExprNode* left = nullptr;
    ElemNode* leftIndex = nullptr;
    ExprNode* right = nullptr;
    int kind = -1;  // objectives
    std::string name;
    int line = -2;
    std::string file;
    double target = 0.0;
};
std::vector<EquationCall> g_equations;

EquationNode* as_equation(size_t i) { return reinterpret_cast<EquationNode*>(i + 1); }

void bind_equation_doubles() {
    ExpressionSeams& s = expression_seams();
    s.comparison = [](ExprNode* l, ElemNode* li, ExprNode* r, ElemNode*, int sense) {
        EquationCall c;
        c.sense = sense;
        c.left = l;
        c.leftIndex = li;
        c.right = r;
        g_equations.push_back(c);
        ++current_system()->equationCount;
        return as_equation(g_equations.size() - 1);
    };
    s.objective = [](ExprNode* e, ElemNode* i, const char* name, int kind) {
        EquationCall c;
        c.left = e;
        c.leftIndex = i;
        c.kind = kind;
        c.name = name ? name : "";
        g_equations.push_back(c);
        ++current_system()->equationCount;
        return as_equation(g_equations.size() - 1);
    };
    s.objective_source = [](EquationNode* eq, int line, const char* file, double target) {
        EquationCall& c = g_equations[reinterpret_cast<size_t>(eq) - 1];
        c.line = line;
        c.file = file ? file : "";
        c.target = target;
    };
}

class ExpressionClasses : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        savedAreas_ = index_area_seams();
        saved_ = expression_seams();
        onegroup::bind();
        g_equations.clear();
        bind_equation_doubles();
    }
    void TearDown() override {
        expression_seams() = saved_;
        set_dfo_mode_flag(0);
        RuntimeRun::TearDown();
        index_area_seams() = savedAreas_;
    }
    static void read(const char* file) {
        const std::string path = std::string(KELVO_TEST_DATA_DIR) + "/" + file;
        FILE* in = std::fopen(path.c_str(), "r");
        ASSERT_NE(in, nullptr) << path;
        read_data_file(in, path.c_str());
        std::fclose(in);
    }
    ExpressionSeams saved_;
    IndexAreaSeams savedAreas_;
};

ExprEntityNode* entity(ExprNode* n) { return n ? n->asExprEntityNode() : nullptr; }

double constant_of(ExprNode* n) { return n->evalAsDouble(nullptr, 0, nullptr, 0, 0); }

// ---- objectives ----

TEST_F(ExpressionClasses, ObjectiveTargetAndTypeDefaults) {
    Objective plain(ArgumentList(bind(keywords().name, "cost")));
    EXPECT_DOUBLE_EQ(plain.target, 1e50);
    EXPECT_EQ(plain.type, 0);
    EXPECT_EQ(plain.entered, -1);
    EXPECT_STREQ(plain.name, "cost");

    Objective aimed(ArgumentList(bind(keywords().name, "profit"), bind(keywords().type, talvik_type_object(1)),
                                 bind(keywords().target, Parameter(80000))));
    EXPECT_DOUBLE_EQ(aimed.target, 80000.0);
    EXPECT_EQ(aimed.type, 1);
}

TEST_F(ExpressionClasses, TargetFromADeclaredParameterWithData) {
    read("expression_model.dat");
    Parameter goal(ArgumentList(bind(keywords().name, "goal")));
    Objective o(ArgumentList(bind(keywords().name, "total"), bind(keywords().target, goal)));
    EXPECT_DOUBLE_EQ(o.target, 250.0);
}

TEST_F(ExpressionClasses, AssigningAnObjectiveEntersItsEquationOnce) {
    Variable x(ArgumentList(bind(keywords().name, "x")));
    Objective o(ArgumentList(bind(keywords().name, "profit"), bind(keywords().type, talvik_type_object(1)),
                             bind(keywords().target, Parameter(7))));
    set_source_position(12, "model.src");
    o = x * x;
    ASSERT_EQ(g_equations.size(), 1u);
    const EquationCall& c = g_equations[0];
    EXPECT_EQ(c.kind, 2);  // maximise
    EXPECT_EQ(c.name, "profit");
    EXPECT_EQ(c.line, 12);
    EXPECT_EQ(c.file, "model.src");
    EXPECT_DOUBLE_EQ(c.target, 7.0);
    EXPECT_EQ(c.left, o.node);
    EXPECT_EQ(o.entered, current_system()->equationCount - 1);
    EXPECT_EQ(o.node->asExprNameNode()->getEquation(), as_equation(0));
    // The objective's node took the expression as a definition.
    EXPECT_EQ(o.node->getlastContNum(), 1);

    EXPECT_FATAL_TEXT(o = x, "目的関数(Objective)に対する代入は一度のみ可能です.\n");
}

TEST_F(ExpressionClasses, WrongTypeCodesStop) {
    EXPECT_FATAL_TEXT(Objective(ArgumentList(bind(keywords().name, "o"), bind(keywords().type, talvik_type_object(2)))),
                      "\"type=\" が誤って使われました.\n");
    // An integer variable takes the codes 2 to 5 only.
    EXPECT_FATAL_TEXT(
        IntegerVariable(ArgumentList(bind(keywords().name, "n"), bind(keywords().type, talvik_type_object(1)))),
        "\"type=\" が誤って使われました.\n");
    static const int foreign = 6;
    EXPECT_FATAL_TEXT(IntegerVariable(ArgumentList(bind(keywords().name, "n"), bind(keywords().type, &foreign))),
                      "\"type=\" が誤って使われました.\n");
}

TEST_F(ExpressionClasses, OnlyOneDerivativeFreeObjective) {
    set_dfo_mode_flag(1);
    Objective first(ArgumentList(bind(keywords().name, "f"), bind(keywords().dfoprog, "prog")));
    // Entered at once, with its own node.
    ASSERT_EQ(g_equations.size(), 1u);
    EXPECT_EQ(g_equations[0].left, first.node);
    EXPECT_EQ(first.entered, 0);
    EXPECT_FATAL_TEXT(Objective(ArgumentList(bind(keywords().name, "g"), bind(keywords().dfoprog, "prog"))),
                      "Objective can only be defined for once.\n");
    EXPECT_FATAL_TEXT(first = Parameter(1), "Objective cannot be assigned.\n");
}

TEST_F(ExpressionClasses, DerivativeFreeObjectiveNeedsItsProgram) {
    set_dfo_mode_flag(1);
    EXPECT_FATAL_TEXT(Objective(ArgumentList(bind(keywords().name, "f"))),
                      "Objective must be defined with arguments( \"dfoprog\" missing) .\n");
}

// ---- discrete variables ----

TEST_F(ExpressionClasses, DiscreteVariableNeedsAPlainDomain) {
    read("set_element_model.dat");
    EXPECT_FATAL_TEXT(Variable(kExprDiscreteVariable, ArgumentList(bind(keywords().name, "v"))),
                      "DiscreteVariable v の domain が定義されていません．\n");
    Set N(ArgumentList(bind(keywords().name, "N")));
    Set M(ArgumentList(bind(keywords().name, "M")));
    Element n(bind(keywords().set, N), bind(keywords().name, "n"));
    EXPECT_FATAL_TEXT(
        Variable(kExprDiscreteVariable, ArgumentList(bind(keywords().name, "v"), bind(keywords().domain, M[n]))),
        "DiscreteVariable v の domain が添字付けられています．\n");
    Variable ok(kExprDiscreteVariable, ArgumentList(bind(keywords().name, "w"), bind(keywords().domain, M)));
    ExprNameNode* d = ok.node->asExprNameNode();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isDiscrete());
    EXPECT_EQ(d->getExprType(), ExprNameNode::kindVariable);
    EXPECT_NE(d->domainArc, nullptr);
}

// ---- arithmetic and comparisons ----

TEST_F(ExpressionClasses, NotEqualIsNotZeroOfTheDifferenceAgainstOne) {
    Variable a(ArgumentList(bind(keywords().name, "a")));
    Constraint c = a != 3;
    ASSERT_EQ(g_equations.size(), 1u);
    EXPECT_EQ(c.equation, as_equation(0));
    const EquationCall& e = g_equations[0];
    EXPECT_EQ(e.sense, 2);
    EXPECT_DOUBLE_EQ(constant_of(e.right), 1.0);
    ExprEntityNode* nz = entity(e.left);
    ASSERT_NE(nz, nullptr);
    EXPECT_EQ(nz->op, NotZeroEF_instance);
    ASSERT_EQ(nz->nArcs, 1);
    ExprEntityNode* diff = entity(nz->getContArc(0)->target);
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->op, SubEF_instance);
    ASSERT_EQ(diff->nArcs, 2);
    EXPECT_EQ(diff->getContArc(0)->target, a.node);
    EXPECT_DOUBLE_EQ(constant_of(diff->getContArc(1)->target), 3.0);
}

TEST_F(ExpressionClasses, LessOrEqualKeepsTheConstantOnTheLeft) {
    Variable s(ArgumentList(bind(keywords().name, "s")));
    Parameter p(ArgumentList(bind(keywords().name, "p")));
    1.0 <= s;
    p <= s + p;
    ASSERT_EQ(g_equations.size(), 2u);
    EXPECT_EQ(g_equations[0].sense, 0);
    EXPECT_DOUBLE_EQ(constant_of(g_equations[0].left), 1.0);
    EXPECT_EQ(g_equations[0].right, s.node);
    EXPECT_EQ(g_equations[1].left, p.node);
    ExprEntityNode* sum = entity(g_equations[1].right);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->op, SumEF_instance);
}

TEST_F(ExpressionClasses, ArithmeticBuildsEntityNodesOverTheHandlesIndex) {
    read("set_element_model.dat");
    Set N(ArgumentList(bind(keywords().name, "N")));
    Element n(bind(keywords().set, N), bind(keywords().name, "n"));
    Variable x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, n)));
    Parameter two(2.0);
    Expression prod = two * x[n];
    ExprEntityNode* e = entity(prod.node);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->op, ProdEF_instance);
    EXPECT_EQ(e->getContArc(1)->target, x.node);
    EXPECT_EQ(e->getContArc(1)->subscriptNode(), n.node);
    Expression total = sum(x[n] - two, n);
    ExprEntityNode* s = entity(total.node);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->op, SumEF_instance);
    EXPECT_NE(s->area, nullptr);  // a sum over the element
    EXPECT_EQ(entity(s->getContArc(0)->target)->op, SubEF_instance);
}

// ---- parameters ----

TEST_F(ExpressionClasses, ParameterValueAndDataFromADeclaredParameter) {
    read("expression_model.dat");
    Set N(ArgumentList(bind(keywords().name, "N")));
    Element n(bind(keywords().set, N), bind(keywords().name, "n"));
    Parameter cost(ArgumentList(bind(keywords().name, "cost"), bind(keywords().index, n)));
    ExprNameNode* source = cost.node->asExprNameNode();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->getDeclaredArea(), nullptr);

    Parameter copy(ArgumentList(bind(keywords().name, "cost2"), bind(keywords().index, n), bind(keywords().data, cost)));
    ExprNameNode* c = copy.node->asExprNameNode();
    ASSERT_NE(c, nullptr);
    // The data node itself is the further definition, over its own area.
    const int last = c->getlastContNum();
    ASSERT_GE(last, 1);
    EXPECT_EQ(c->record(last)->arc->target, cost.node);
    EXPECT_EQ(c->record(last)->area, source->getDeclaredArea());
    Element two("2");
    EXPECT_DOUBLE_EQ(copy[two].value(), 20.0);
    EXPECT_DOUBLE_EQ(cost[two].value(), 20.0);
}

TEST_F(ExpressionClasses, AParameterBecomesAnElement) {
    read("expression_model.dat");
    Parameter goal(ArgumentList(bind(keywords().name, "goal")));
    Element e = goal.asElement();
    ASSERT_NE(e.node, nullptr);
    EXPECT_DOUBLE_EQ(static_cast<double>(e.node->getElemValue()[0]), 250.0);
    Parameter label(ArgumentList(bind(keywords().name, "label")));
    Element t = label.asElement();
    char buf[64];
    EXPECT_STREQ(t.node->getElemValue()[0].toText(sizeof buf, buf), "Tokyo");
}

TEST_F(ExpressionClasses, AnAssignmentHoldsItsDefinitionBackWhileItsValueLives) {
    Parameter p(ArgumentList(bind(keywords().name, "p")));
    Expression& handle = p;
    const int before = p.node->getlastContNum();
    {
        const AssignedExpression held = (handle = Parameter(5));
        EXPECT_EQ(held.node, p.node);
        EXPECT_EQ(p.node->getlastContNum(), before);
    }
    EXPECT_EQ(p.node->getlastContNum(), before + 1);
    EXPECT_DOUBLE_EQ(p.value(), 5.0);
    handle = 7;
    EXPECT_EQ(p.node->getlastContNum(), before + 2);
    EXPECT_DOUBLE_EQ(p.value(), 7.0);
}

TEST_F(ExpressionClasses, ARestrictedParameterBecomesAMapLookup) {
    read("expression_model.dat");
    Set N(ArgumentList(bind(keywords().name, "N")));
    Element n(bind(keywords().set, N), bind(keywords().name, "n"));
    Parameter cost(ArgumentList(bind(keywords().name, "cost"), bind(keywords().index, n)));
    Element e = cost[n].asElement();
    ElemNameNode* free = n.node->asElemNameNode();
    ASSERT_NE(free, nullptr);
    for (const char* key : {"1", "3"}) {
        free->setCurrentValue(ElemValue(key), nullptr, 0);
        EXPECT_DOUBLE_EQ(static_cast<double>(e.node->getElemValue()[0]), key[0] == '1' ? 10.0 : 30.0) << key;
    }
}

TEST_F(ExpressionClasses, OutputEntriesReadTheDeclarationsDefinition) {
    Parameter p(ArgumentList(bind(keywords().name, "p")));
    const OutputEntrySeams& o = output_entry_seams();
    ASSERT_NE(o.expression_definition, nullptr);
    EXPECT_EQ(o.expression_definition(&p), 0);
    p = Parameter(3);
    EXPECT_EQ(o.expression_definition(&p), 1);
    Parameter constant(2.0);
    EXPECT_EQ(o.expression_definition(&constant), -1);  // no declaration
}

TEST_F(ExpressionClasses, VariableDeclarationsSetTheModelFlags) {
    model_declares_variable = 0;
    model_declares_integer_variable = 0;
    Parameter p(ArgumentList(bind(keywords().name, "p")));
    EXPECT_EQ(model_declares_variable + model_declares_integer_variable, 0);
    IntegerVariable n(ArgumentList(bind(keywords().name, "n")));
    EXPECT_EQ(model_declares_variable, 0);
    EXPECT_EQ(model_declares_integer_variable, 1);
    Variable x(ArgumentList(bind(keywords().name, "x")));
    EXPECT_EQ(model_declares_variable, 1);
    EXPECT_EQ(x.isVariable(), 1);
    EXPECT_EQ(p.isVariable(), 0);
}

}  // namespace
