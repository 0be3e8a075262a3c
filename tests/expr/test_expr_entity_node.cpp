// Expression operation nodes: aggregates over index areas, values with the
// zero flag, degrees, expansion plans, printing, element matching and the
// misuse stops.
#include <memory>
#include <string>

#include "expr/ef_numeric.h"
#include "expr_node_doubles.h"

namespace {

using namespace exprtest;
using testing::HasSubstr;
using EntityNodes = ExprNodes;

// A selection operator over a domain (the model classes make the real ones).
class TestSelectionEF : public SelectionEF {
public:
    explicit TestSelectionEF(ConstSetNode* d) : SelectionEF(d) {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
};

// Both numeric overrides and ADeval return 0.0, so a test using this operator can check how eval
// lists the arguments but not what a count comes to. The two constructor integers go straight to
// CountEF.
class TestCountEF : public CountEF {
public:
    TestCountEF(int a, int b) : CountEF(a, b) {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
};

// The flag starts at -1, a value no test expects, so an evaluate that left it untouched would fail
// the checks for 0 or 1. The result is read through the Value conversion to double.
double evaluated(ExprNode* n, int& zero) {
    Value out;
    zero = -1;
    n->evaluate(out, nullptr, 0, nullptr, zero);
    return static_cast<double>(out);
}

// The value of a graph after simplification under a root name.
PGExprName* simplified(PGExpr* g) {
    // The graph becomes the definition of the root, and callers delete the root, not the graph
    // they passed in. Results are read through the root because simplify may change the
    // definition: the sum in the first test ends as a plain ARG_DOUBLE.
    PGExprName* root = new PGExprName("root");
    root->setDefinition(g);
    simplify(root);
    return root;
}

TEST_F(EntityNodes, SumOfTableOverAreaIsTwelveAndSimplifiesToTwelve) {
    ConstExprNode c(statement("c = [1] 5 [2] 7 ;"));
    TestElem* i = indexOver("i", {1, 2, 3});
    // The arguments after the operator come in pairs of operand and index element. Here c is read
    // at i, and passing i again in the second operand place makes it the area the sum runs over.
    // Tuple 3 has no entry in c and adds nothing, so 5 + 7 = 12 and the flag is 0.
    ExprEntityNode sum(SumEF_instance, &c, i, i, nullptr);
    int zero;
    EXPECT_DOUBLE_EQ(evaluated(&sum, zero), 12.0);
    EXPECT_EQ(zero, 0);
    EXPECT_DOUBLE_EQ(sum.evalAsDouble(nullptr, 0, nullptr, 0, 0), 12.0);
    // Both evaluate and evalAsDouble have run by now, yet the counter stands at 1: the area's
    // conditions are worked out once and reused.
    EXPECT_EQ(area_of(sum.area)->relevantCondCalls, 1);
    PGExprName* root = simplified(sum.eval(nullptr, 0, 0, nullptr));
    ASSERT_NE(root->definition, nullptr);
    EXPECT_EQ(root->definition->type, ARG_DOUBLE);
    EXPECT_DOUBLE_EQ(root->getValue(), 12.0);
    delete root;
}

TEST_F(EntityNodes, ProductStopsAtTheFirstFlaggedFactor) {
    ConstExprNode c(statement("c = [1] 5 [2] 7 ;"));
    // The tuple without a value sits in the middle on purpose. A walk that carried on past it
    // would leave 2 in i->current, so the order 1, 3, 2 makes the early stop visible.
    TestElem* i = indexOver("i", {1, 3, 2});
    ExprEntityNode prod(ProdEF_instance, &c, i, i, nullptr);
    int zero;
    EXPECT_DOUBLE_EQ(evaluated(&prod, zero), 0.0);
    EXPECT_EQ(zero, 1);
    // The walk ended at 3: 2 was never bound.
    EXPECT_EQ(i->current[0].intValue(), 3);
    // Without a flagged factor the product is taken.
    TestElem* j = indexOver("j", {1, 2});
    ExprEntityNode full(ProdEF_instance, &c, j, j, nullptr);
    EXPECT_DOUBLE_EQ(evaluated(&full, zero), 35.0);
    EXPECT_EQ(zero, 0);
}

TEST_F(EntityNodes, AggregatesOverAnEmptyArea) {
    ConstExprNode c(statement("c = [1] 5 ;"));
    TestElem* e = indexOver("e", {});
    // The two aggregates differ on an empty area. The sum is 0 with the flag set, while the
    // product is its neutral 1 with the flag clear, so a caller must not treat the empty product
    // as a zero term.
    ExprEntityNode sum(SumEF_instance, &c, e, e, nullptr);
    ExprEntityNode prod(ProdEF_instance, &c, e, e, nullptr);
    int zero;
    EXPECT_DOUBLE_EQ(evaluated(&sum, zero), 0.0);
    EXPECT_EQ(zero, 1);
    EXPECT_DOUBLE_EQ(evaluated(&prod, zero), 1.0);
    EXPECT_EQ(zero, 0);
    // The program graphs must agree with evaluate: even with no tuples each one is a constant, 0
    // for the sum and 1 for the product.
    for (ExprEntityNode* n : {&sum, &prod}) {
        PGExpr* g = n->eval(nullptr, 0, 0, nullptr);
        EXPECT_TRUE(g->isConstant());
        EXPECT_DOUBLE_EQ(g->getValue(), n == &sum ? 0.0 : 1.0);
        delete g;
    }
    // A maximum has no neutral value to fall back on. The graph is still built, with no arguments,
    // but asking for a number stops the program.
    ExprEntityNode mx(MaxNEF_instance, &c, e, e, nullptr);
    PGExpr* g = mx.eval(nullptr, 0, 0, nullptr);
    EXPECT_EQ(g->nArg(), 0);
    delete g;
    EXPECT_STOPS(evaluated(&mx, zero), "ExprEntityNode::evaluate cannot be called for MaxN over an empty area");
}

TEST_F(EntityNodes, EvaluateOfOperatorsWithoutArea) {
    ConstExprNode two(2.0), three(3.0), zeroNode(0.0);
    // Each row gives an operator, two operands, the expected value and the expected flag. The flag
    // is not a plain comparison of the result with zero: 2 - 2 gives 0.0 with flag 0, while the
    // maximum of two zero nodes gives 0.0 with flag 1.
    struct Case {
        EF* op;
        ExprNode* a;
        ExprNode* b;
        double value;
        int zero;
    } cases[] = {
        {SumEF_instance, &two, &three, 5.0, 0},
        {SubEF_instance, &two, &two, 0.0, 0},
        {ProdEF_instance, &two, &three, 6.0, 0},
        {DivEF_instance, &three, &two, 1.5, 0},
        {PowexcEF_instance, &two, &three, 8.0, 0},
        {MaxEF_instance, &zeroNode, &zeroNode, 0.0, 1},
    };
    for (const Case& c : cases) {
        ExprEntityNode n(c.op, c.a, nullptr, c.b, nullptr);
        int zero;
        EXPECT_DOUBLE_EQ(evaluated(&n, zero), c.value) << c.op->name;
        EXPECT_EQ(zero, c.zero) << c.op->name;
    }
    // A product with a structurally zero factor is flagged.
    ConstExprNode p(statement("p = [1] 5 ;"));
    TestElem* i = indexOver("i", {});
    // The index has no tuples of its own, so it is bound by hand to 4. The table p has an entry
    // for 1 alone, which leaves p[i] without a value and makes 2 * p[i] a flagged zero.
    i->bind(ElemValue(4), nullptr, -1);
    ExprEntityNode prod(ProdEF_instance, &two, nullptr, &p, i);
    int zero;
    EXPECT_DOUBLE_EQ(evaluated(&prod, zero), 0.0);
    EXPECT_EQ(zero, 1);
    // One operand: the flag follows the value.
    ExprEntityNode expZero(ExpEF_instance, &zeroNode, nullptr);
    // The operand is zero but exp(0) = 1, so the flag must come from the result and not be passed
    // on from the operand.
    EXPECT_DOUBLE_EQ(evaluated(&expZero, zero), 1.0);
    EXPECT_EQ(zero, 0);
}

TEST_F(EntityNodes, DegreesAreCachedAndProductsAboveTwoAreMinusOne) {
    PGVar* x = new PGVar("x", 1.0);
    // The second argument is the degree the node reports. With 2 and 1 the product would reach 3,
    // which is above quadratic and is reported as -1.
    TestVarNode quad(x, 2), lin(x, 1);
    ConstExprNode two(2.0);
    ExprEntityNode prod(ProdEF_instance, &quad, nullptr, &lin, nullptr);
    EXPECT_EQ(prod.getDegree(0, nullptr), -1);
    // The repeated call checks that -1 also survives as a stored answer.
    EXPECT_EQ(prod.getDegree(0, nullptr), -1);
    ExprEntityNode sum(SumEF_instance, &quad, nullptr, &lin, nullptr);
    // A sum takes the larger degree of its operands, here max(2, 1) = 2.
    EXPECT_EQ(sum.getDegree(0, nullptr), 2);
    // Dividing by a constant keeps the numerator's degree, but a variable in the denominator gives
    // -1, even under a constant numerator.
    ExprEntityNode div(DivEF_instance, &lin, nullptr, &two, nullptr);
    EXPECT_EQ(div.getDegree(0, nullptr), 1);
    ExprEntityNode inv(DivEF_instance, &two, nullptr, &lin, nullptr);
    EXPECT_EQ(inv.getDegree(0, nullptr), -1);
    // A nonlinear function of a constant is itself constant, so its degree is 0. The same function
    // over a variable is -1, whatever the degree of its operand.
    ExprEntityNode sine(SinEF_instance, &two, nullptr);
    EXPECT_EQ(sine.getDegree(0, nullptr), 0);
    ExprEntityNode sineX(SinEF_instance, &lin, nullptr);
    EXPECT_EQ(sineX.getDegree(0, nullptr), -1);
    delete x;
}

TEST_F(EntityNodes, VariableOperandsEvaluateIntoTheProgramGraph) {
    PGVar* x = new PGVar("x", 2.0);
    TestVarNode var(x);
    ConstExprNode c(statement("c = [1] 3 [2] 4 ;"));
    TestElem* i = indexOver("i", {1, 2});
    // sum over i of c[i] * x
    ExprEntityNode term(ProdEF_instance, &c, i, &var, nullptr);
    ExprEntityNode sum(SumEF_instance, &term, nullptr, i, nullptr);
    EXPECT_FALSE(sum.isConstant());
    EXPECT_FALSE(sum.immediateConst());
    EXPECT_TRUE(sum.containsAreaOperation(0));
    EXPECT_EQ(sum.getDegree(0, nullptr), 1);
    PGExprName* root = simplified(sum.eval(nullptr, 0, 0, nullptr));
    // With x = 2 the terms are 3 * 2 and 4 * 2, together 14.
    EXPECT_DOUBLE_EQ(root->getValue(), 14.0);
    EXPECT_EQ(root->getDegree(), 1);
    x->setValue(3.0);
    // The graph keeps its pointer to x, so a new value needs no rebuild. The state is reset before
    // the next read so that the value is computed afresh: (3 + 4) * 3 = 21.
    resetConstState(root);
    EXPECT_DOUBLE_EQ(root->getValue(), 21.0);
    delete root;
    delete x;
}

TEST_F(EntityNodes, SelectionOrdersValuesByDomainPosition) {
    PGVar* s = new PGVar("s", 0.0);
    TestVarNode selector(s);
    ConstExprNode c(statement("c = [1] 10 [2] 20 [3] 30 ;"));
    ConstSetNodeGeneral* domain = new ConstSetNodeGeneral();
    // The domain order 3, 1, 2 differs from the area order 1, 2, 3, so the test can tell which of
    // them places the arguments.
    for (int v : {3, 1, 2}) domain->addElem(new ConstElemNodeValue(v));
    TestSelectionEF op(domain);
    TestElem* i = indexOver("i", {1, 2, 3});
    ExprEntityNode sel(&op, &selector, nullptr, i, nullptr);
    sel.addOperand(&c, i);
    PGExpr* g = sel.eval(nullptr, 0, 0, nullptr);
    // Argument 0 is the selector, and the value for domain position k lands in argument k + 1.
    // Position 0 holds 3, so c[3] = 30 comes first, then c[1] = 10 and c[2] = 20.
    ASSERT_EQ(g->nArg(), 4);
    EXPECT_EQ(g->getArg(0)->type, ARG_EXPR);
    EXPECT_DOUBLE_EQ(g->getArg(1)->eval(), 30.0);
    EXPECT_DOUBLE_EQ(g->getArg(2)->eval(), 10.0);
    EXPECT_DOUBLE_EQ(g->getArg(3)->eval(), 20.0);
    delete g;
    // Tuple 1 is in the domain but 4 is not, and a single tuple outside it is enough to stop.
    TestElem* j = indexOver("j", {1, 4});
    ExprEntityNode outside(&op, &selector, nullptr, j, nullptr);
    outside.addOperand(&c, j);
    EXPECT_STOPS(outside.eval(nullptr, 0, 0, nullptr), "Error\\. DiscreteVariable's value out of the domain");
    delete s;
}

TEST_F(EntityNodes, CountAndArgmmListOperandsByKind) {
    ConstExprNode c(statement("c = [1] 10 [2] 20 ;"));
    ConstExprNode lo(1.0), hi(2.0);
    TestElem* i = indexOver("i", {1, 2});
    TestCountEF both(1, 1);
    ExprEntityNode count(&both, &c, i, i, nullptr);
    count.addOperand(&lo, nullptr);
    count.addOperand(&hi, nullptr);
    PGExpr* g = count.eval(nullptr, 0, 0, nullptr);
    ASSERT_EQ(g->nArg(), 6);
    // The table is listed first, one value per tuple. Each operand without an index is then
    // repeated for every tuple, so lo fills two places before hi does.
    const double expect[] = {10, 20, 1, 1, 2, 2};
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(g->getArg(k)->eval(), expect[k]) << k;
    delete g;
    ExprEntityNode argmax(ArgmaxEF_instance, &c, i, i, nullptr);
    argmax.addOperand(&lo, nullptr);
    g = argmax.eval(nullptr, 0, 0, nullptr);
    // The same layout holds for Argmax: two table values, then lo once for each of the two tuples,
    // makes four arguments.
    ASSERT_EQ(g->nArg(), 4);
    EXPECT_DOUBLE_EQ(g->getArg(1)->eval(), 20.0);
    EXPECT_DOUBLE_EQ(g->getArg(2)->eval(), 1.0);
    delete g;
}

TEST_F(EntityNodes, ConstantSecondOperandIsLiftedIntoTheOperation) {
    PGVar* x = new PGVar("x", 0.0);
    TestVarNode vx(x);
    ConstExprNode three(3.0);
    ConstExprNode c(statement("c = [1] 5 ;"));
    ConstExprNode text(statement("t = abc ;"));
    TestElem* i = indexOver("i", {1, 2});
    // x - 3: the number is the second argument, negated.
    ExprEntityNode sub(SubEF_instance, &vx, nullptr, &three, nullptr);
    PGExpr* g = sub.eval(nullptr, 0, 0, nullptr);
    ASSERT_EQ(g->nArg(), 2);
    // The subtraction is rewritten as x + (-3), so the operation node carries the sum operator and
    // the sign moves into the number.
    EXPECT_EQ(g->getEF(), SumEF_instance);
    EXPECT_EQ(g->getArg(1)->type, ARG_DOUBLE);
    EXPECT_DOUBLE_EQ(g->getArg(1)->eval(), -3.0);
    delete g;
    // x * c[i] at a tuple without a value: the number 0.
    i->bind(ElemValue(2), nullptr, -1);
    ExprEntityNode prod(ProdEF_instance, &vx, nullptr, &c, i);
    g = prod.eval(nullptr, 0, 0, nullptr);
    ASSERT_EQ(g->nArg(), 2);
    EXPECT_EQ(g->getArg(1)->type, ARG_DOUBLE);
    EXPECT_DOUBLE_EQ(g->getArg(1)->eval(), 0.0);
    delete g;
    // A text value keeps the text argument.
    ExprEntityNode sum(SumEF_instance, &vx, nullptr, &text, nullptr);
    g = sum.eval(nullptr, 0, 0, nullptr);
    ASSERT_EQ(g->nArg(), 2);
    EXPECT_EQ(g->getArg(1)->type, ARG_CHAR);
    delete g;
    delete x;
}

TEST_F(EntityNodes, ExpansionPlansOfSumsDifferencesQuotientsAndProducts) {
    PGVar* x = new PGVar("x", 0.0);
    PGVar* y = new PGVar("y", 0.0);
    TestVarNode vx(x), vy(y);
    ElemRefList bound, out;
    // The helper plans the node through a temporary arc of its own. The lists bound and out are
    // captured by reference and are shared by all the calls, so what one plan adds is still there
    // for the next.
    auto planOf = [&](ExprEntityNode& n) {
        ExprArc self(&n, nullptr);
        return plan_text(n.makeExpandPlan(&self, bound, out));
    };
    ExprEntityNode sub(SubEF_instance, &vx, nullptr, &vy, nullptr);
    // Differences and quotients are brought to sums and products: x - y becomes x + (-1) * y, and
    // x / y becomes x * (1 / y), with the reciprocal kept whole as one leaf.
    EXPECT_EQ(planOf(sub), "sum(leaf(x),prod(leaf({-1.000000e+00;}),leaf(y)))");
    ExprEntityNode div(DivEF_instance, &vx, nullptr, &vy, nullptr);
    EXPECT_EQ(planOf(div), "prod(leaf(x),leaf(div({1.000000e+00;},y)))");
    TestElem* i = indexOver("i", {1, 2});
    ConstExprNode c(statement("c = [1] 1 [2] 2 ;"));
    ExprEntityNode sum(SumEF_instance, &c, i, i, nullptr);
    // An area turns into a loop over its index with the operand as the body. Planning also enters
    // i in both lists, which the next two checks read.
    EXPECT_EQ(planOf(sum), "for(i:leaf({[1]1[2]2;}))");
    EXPECT_TRUE(out.contains(i));
    EXPECT_TRUE(bound.contains(i));
    ExprEntityNode sine(SinEF_instance, &c, i);
    EXPECT_EQ(planOf(sine), "null");  // no degree known yet
    // This call is needed for its side effect: planning a function node reads the degree stored
    // here, and until then the plan is null.
    sine.getDegree(0, nullptr);
    EXPECT_EQ(planOf(sine), "leaf(sin({[1]1[2]2;}))");
    delete x;
    delete y;
}

TEST_F(EntityNodes, PrintWritesOperatorAreaAndOperands) {
    ConstExprNode c(statement("c = [1] 5 ;"));
    ConstExprNode two(2.0);
    TestElem* i = indexOver("i", {1, 2});
    ExprEntityNode sum(SumEF_instance, &c, i, i, nullptr);
    // The second argument of printed selects the form: 1 writes one line with the area in front of
    // the operands, 0 writes each operand in a block of its own with its index, and 2 writes
    // nothing for this node.
    EXPECT_EQ(printed(&sum, 1), "sum({1,2})({[1]5;})");
    ExprEntityNode prod(ProdEF_instance, &two, nullptr, &c, i);
    EXPECT_EQ(printed(&prod, 0),
              "prod({2.000000e+00;},{[1]5;}){\nOper0{ \n_(0)_{2.000000e+00;}\n}\nOper1{ \n_(0)__[i]_{[1]5;}\n}\n}\n");
    EXPECT_EQ(printed(&prod, 2), "");
}

TEST_F(EntityNodes, ElementMatchingReportsAmbiguousIndices) {
    ConstExprNode c(statement("c = [1] 5 ;"));
    TestElem* i = indexOver("i", {1});
    ExprEntityNode sum(SumEF_instance, &c, i, i, nullptr);
    ElemRefList bound;
    EXPECT_EQ(sum.matchElements(nullptr, bound), 0);
    EXPECT_EQ(bound.count, 0);
    // Now i is already bound outside when the sum binds it again over its own area. The match
    // reports this and leaves the list at one entry.
    bound.append(i, 0);
    EXPECT_EQ(sum.matchElements(nullptr, bound), 1);
    EXPECT_EQ(bound.count, 1);
    ElemMatchReport& r = elem_match_report();
    // One entry in total also shows that the earlier call with the empty list reported nothing.
    ASSERT_EQ(r.entryCount(), 1);
    EXPECT_EQ(r.entryKind(0), ElemMatchReport::Ambiguous);
    EXPECT_STREQ(r.entryContext(0), "sum");
    r.closeEntries();
    testing::internal::CaptureStdout();
    r.print(nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("ambiguous Element: i\t ( in sum )\n"));
}

TEST_F(EntityNodes, StructureQueriesAndRelease) {
    ConstExprNode a(1.0), b(2.0);
    ExprEntityNode n(SumEF_instance, &a, nullptr, &b, nullptr);
    EXPECT_TRUE(n.isConstant());
    EXPECT_TRUE(n.immediateConst());
    EXPECT_TRUE(n.isUpToDate(0));
    EXPECT_FALSE(n.containsAreaOperation(0));
    EXPECT_EQ(n.refersToName(0), 0);
    EXPECT_EQ(n.asExprEntityNode(), &n);
    EXPECT_EQ(n.getName(), nullptr);
    ExprNode* c = n.clone();
    ASSERT_NE(c, &n);
    // The clone evaluates by itself to 1 + 2 = 3. It is deleted while a and b live on the stack
    // and are still in use by n, so a clone must not delete its operands.
    EXPECT_EQ(c->evalAsDouble(nullptr, 0, nullptr, 0, 0), 3.0);
    delete c;
    // Releasing a target at the arc's definition steps the arc back.
    n.release(&a);
    // Only the arc that points at the released target moves, from 0 to -1. The arc to b keeps its
    // position.
    EXPECT_EQ(n.arcs[0]->cn, -1);
    EXPECT_EQ(n.arcs[1]->cn, 0);
}

TEST_F(EntityNodes, MisuseStops) {
    ConstExprNode one(1.0);
    ExprEntityNode sum(SumEF_instance, &one, nullptr, &one, nullptr);
    // The expected texts are regular expressions, so literal dots and brackets are escaped, and
    // (.|\n)* skips whatever is printed between the code and the message.
    EXPECT_STOPS(sum.assign("x"), "<<TALVIK 237>>(.|\n)*Assign is only defined except ExprNameNode\\.");
    EXPECT_STOPS(sum.evalAsArg(nullptr),
                 "ExprNode::evalAsArg cannot be called\\.\nvalid only for ExprNode whose immediateConst\\(\\) "
                 "return true\\.");
    EXPECT_STOPS(sum.addCond(nullptr), "ExprNode::addCond addCond is only valid for ExprNameNode\\.");
    int count = 0;
    ArgBlock terms;
    EXPECT_STOPS(sum.evalLinearComponents(nullptr, count, terms),
                 "ExprNode::evalLinearComponents cannot be called\\.\nvalid only for ExprSuperNode\\.");
    // The sum has two arcs, numbered 0 and 1, so 2 is the first index out of range.
    EXPECT_STOPS(sum.getContArc(2), "Entity::getContArc\\(i\\) : i is invalid argument\\.");
    // Five operands without an area have no program graph.
    ExprEntityNode five(MaxEF_instance, &one, nullptr, &one, nullptr);
    // Three more operands on top of the two from the constructor make the five named in the
    // message.
    for (int k = 0; k < 3; ++k) five.addOperand(&one, nullptr);
    EXPECT_STOPS(five.eval(nullptr, 0, 0, nullptr), "ExprEntityNode::eval cannot be called for Max with 5 operands");
    // An aggregate other than sum, product, MinN and MaxN has no value.
    TestElem* i = indexOver("i", {1});
    ExprEntityNode all(AllDiffEF_instance, &one, nullptr, i, nullptr);
    int zero;
    EXPECT_STOPS(evaluated(&all, zero), "Unknown operation \\(evaluate\\(\\): ExprEntityNode");
    EXPECT_STOPS(all.evalAsDouble(nullptr, 0, nullptr, 0, 0),
                 "evalAsDouble should not be called for Oper AllDiff/ValGroup");
}

TEST_F(EntityNodes, DerivativeFreeFunctionWithoutOperandsStops) {
    DfofuncEF* f = dfofunc_instance("f", 0);
    ExprEntityNode n(f);
    // The name comes from the operator here, whereas a plain sum node returns null.
    EXPECT_STREQ(n.getName(), "f");
    EXPECT_STOPS(n.eval(nullptr, 0, 0, nullptr),
                 "<<DFO 46>> entryVariable\\(\\) is not used in model file\\.\n(.|\n)*entryVariable is not used in "
                 "model file");
    ConstExprNode a(1.0), b(2.0), c(3.0), d(4.0), e(5.0);
    // The same node evaluates once it has operands. Five are allowed for this operator, although
    // Max without an area stops at that number.
    for (ConstExprNode* op : {&a, &b, &c, &d, &e}) n.addOperand(op, nullptr);
    PGExpr* g = n.eval(nullptr, 0, 0, nullptr);
    EXPECT_EQ(g->nArg(), 5);
    delete g;
}

}  // namespace
