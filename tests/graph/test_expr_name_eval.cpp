// Evaluation of declared expressions: named nodes per tuple, the rows of
// the evaluation threads, variables with their start values and domains,
// and the values of parameters.
#include <cstring>

#include "declared_set_support.h"
#include "expr/const_expr_node.h"
#include "expr/elem_report.h"
#include "expr/ef.h"
#include "expr/expr_name_eval.h"
#include "expr/expr_name_node.h"
#include "expr/pgvar.h"
#include "graph/cp_plan.h"
#include "runtime/cpresult.h"
#include "model/data_front.h"
#include "support/stops.h"

namespace {

using setalg::ev;
using setalg::set1;

class NameEval : public dset::DeclaredSets {
protected:
    // Data objects and evaluation rows outlive a single test, so they are emptied here as well as
    // in TearDown; a left-over data object could otherwise be picked up by a parameter of the same
    // name.
    void SetUp() override {
        dset::DeclaredSets::SetUp();
        create_ef_singletons();
        dataObjects().clear();
        ExprNameEval::resetEvalRowThread();
    }
    void TearDown() override {
        dataObjects().clear();
        ExprNameEval::resetEvalRowThread();
        delete_ef_singletons();
        dset::DeclaredSets::TearDown();
    }
    // The final 0 lets the constructor read data stored under name; variable passes 1 and reads
    // none.
    static ExprNameNode* param(const char* name, IndexArea* area) {
        return new ExprNameNode(ExprNameNode::kindParameter, name, nullptr, area, nullptr, 0);
    }
    static ExprNameNode* variable(const char* name, IndexArea* area, int kind = ExprNameNode::kindVariable) {
        return new ExprNameNode(kind, name, nullptr, area, nullptr, 1);
    }
    // Puts e at a one-component tuple. No set is given, so a test can also place the element
    // outside its declared set, as with 7 below.
    static void at(ElemNameNode* e, const char* v) { e->setCurrentValue(ev({v}), nullptr, 0); }
};

TEST_F(NameEval, TupleInsideTheDeclaredSetButInNoDefinitionIsZero) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    ExprNameNode* q = param("q", new IndexArea(i));
    // Definition 1 covers 1 and 2 of the declared 1, 2, 3. So 2 gives 5, the declared but
    // uncovered 3 falls back to 0, and 7 stops.
    q->assign(elem("j", set1({"1", "2"})), new ConstExprNode(5.0), nullptr);
    auto* arc = new ExprArc(q, i);
    at(i, "2");
    EXPECT_DOUBLE_EQ(arc->evalAsDouble(0, 0), 5.0);
    at(i, "3");
    EXPECT_DOUBLE_EQ(arc->evalAsDouble(0, 0), 0.0);
    at(i, "7");
    EXPECT_STOPS(arc->evalAsDouble(0, 0), "<<TALVIK 82>> Subscript \"\\[7\\]\" of \"q\" out of range\\.\n");
    EXPECT_EQ(ExprNameEval::threadDepth(), 0);
    EXPECT_EQ(ExprNameEval::rowCount(), 0);
}

TEST_F(NameEval, VariableEntryIsOneNamedNodeAndOneVariable) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    ExprNameNode* x = variable("x", new IndexArea(i));
    auto* arc = new ExprArc(x, i);
    at(i, "2");
    PGExpr* first = arc->eval(1);
    // The entry for a tuple is made once and found again, so repeated references lead to one
    // variable and not to copies.
    PGExpr* again = arc->eval(1);
    EXPECT_EQ(first, again);
    PGVar* v = first->asVariable();
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(first->getName(), "x[2]");
    at(i, "3");
    EXPECT_NE(arc->eval(1), first);
}

TEST_F(NameEval, NewDefinitionKeepsTheVariablesAndGivesCoveredEntriesNewStartValues) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    ExprNameNode* x = variable("x", new IndexArea(i));
    auto* arc = new ExprArc(x, i);
    at(i, "1");
    PGVar* v1 = arc->eval(1)->asVariable();
    at(i, "3");
    PGVar* v3 = arc->eval(1)->asVariable();
    ASSERT_NE(v1, nullptr);
    EXPECT_DOUBLE_EQ(v1->getValue(), 0.0);
    v3->setValue(8.0);  // as a solve leaves it

    // Covers 1 and 2 but not 3. Entry 1 takes the start value 5, while entry 3 keeps the 8 set
    // above.
    x->assign(elem("j", set1({"1", "2"})), new ConstExprNode(5.0), nullptr);
    auto* later = new ExprArc(x, i);
    at(i, "1");
    // The PGVar itself must survive a new definition: a new object would lose the solved value and
    // break any link held to the variable.
    EXPECT_EQ(later->eval(1)->asVariable(), v1);
    EXPECT_DOUBLE_EQ(v1->getValue(), 5.0);
    at(i, "3");
    EXPECT_EQ(later->eval(1)->asVariable(), v3);
    EXPECT_DOUBLE_EQ(v3->getValue(), 8.0);  // not covered: keeps its value
}

TEST_F(NameEval, ParameterFromItsOwnTableIsReadDirectlyOnceSuperReady) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    // Has to come before param, whose constructor looks the name up in the data objects.
    read_data_text("p = [1] 5 [3] 7 ;");
    ExprNameNode* p = param("p", new IndexArea(i));
    ASSERT_EQ(p->getlastContNum(), 1);
    // Succeeds at definition 1, the data table, and sets constDef, after which the read goes to
    // the table and exprEntries stays empty. At definition 0, the constant zero, it gives false.
    EXPECT_TRUE(p->superReady(1, nullptr));
    EXPECT_NE(p->constDef, nullptr);
    at(i, "3");
    EXPECT_DOUBLE_EQ((new ExprArc(p, i))->evalAsDouble(0, 0), 7.0);
    EXPECT_EQ(p->exprEntries.nTables, 0);  // no named node made
    EXPECT_FALSE(p->superReady(0, nullptr));
}

// The expansion of a sparse parameter's sum reads the data table at every
// tuple: present, absent but declared, and outside the declared set.
TEST_F(NameEval, ParameterFromDataIsReadFromItsTableWithoutNamedNodes) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    read_data_text("p = [1] 5 [3] 7 ;");
    ExprNameNode* p = param("p", new IndexArea(i));
    ASSERT_EQ(p->getlastContNum(), 1);
    auto* arc = new ExprArc(p, i);
    const struct {
        const char* at;
        double value;
    } cases[] = {{"3", 7.0}, {"2", 0.0}, {"1", 5.0}, {"3", 7.0}};
    for (const auto& c : cases) {
        at(i, c.at);
        EXPECT_DOUBLE_EQ(arc->evalAsDouble(0, 0), c.value) << c.at;
    }
    EXPECT_EQ(p->exprEntries.nTables, 0);
    EXPECT_EQ(ExprNameEval::rowCount(), 0);
    at(i, "7");
    EXPECT_STOPS(arc->evalAsDouble(0, 0), "<<TALVIK 82>> Subscript \"\\[7\\]\" of \"p\" out of range\\.\n");
}

TEST_F(NameEval, UpdateValueGivesTheConstantOverItsAreaAndZeroElsewhere) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    ExprNameNode* q = param("q", new IndexArea(i));
    q->assign(elem("j", set1({"1", "2"})), new ConstExprNode(4.0), nullptr);
    // zero is set to 1 where the value is 0 for want of a stored entry, and to 0 where a value was
    // found.
    auto valueAt = [&](const char* t, int& zero) {
        at(i, t);
        Value v;
        q->evaluate(v, i, 1, nullptr, zero);
        return static_cast<double>(v);
    };
    int zero = 0;
    EXPECT_DOUBLE_EQ(valueAt("1", zero), 0.0);
    EXPECT_EQ(zero, 1);
    // Works definition 1 out into stored values. Until then evaluate finds nothing, even at a
    // covered tuple, and reports 0 with zero set.
    q->updateValue(1);
    EXPECT_DOUBLE_EQ(valueAt("1", zero), 4.0);
    EXPECT_EQ(zero, 0);
    EXPECT_DOUBLE_EQ(valueAt("2", zero), 4.0);
    EXPECT_DOUBLE_EQ(valueAt("3", zero), 0.0);
    EXPECT_EQ(zero, 1);
}

TEST_F(NameEval, UpdateValueLeavesTheFirstDefinitionsTableAlone) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    read_data_text("p = [1] 5 [3] 7 ;");
    ExprNameNode* p = param("p", new IndexArea(i));
    p->assign(elem("j", set1({"1"})), new ConstExprNode(9.0), nullptr);
    ConstExprNode* data = p->record(1)->arc->target->asConstExprNode();
    ASSERT_NE(data, nullptr);
    // Brings the 9 of definition 2 into p's values. It must not write into the data constant
    // behind definition 1, which still has to give 5 at the same tuple.
    p->updateValue(2);
    Value v;
    int zero = 0;
    at(i, "1");
    p->evaluate(v, i, 2, nullptr, zero);
    EXPECT_DOUBLE_EQ(static_cast<double>(v), 9.0);
    data->evaluate(v, i, 0, nullptr, zero);
    EXPECT_DOUBLE_EQ(static_cast<double>(v), 5.0);
}

TEST_F(NameEval, DiscreteVariableMapsDomainPositionsToValues) {
    ElemNameNode* i = elem("i", valued("I", {"1"}));
    ExprNameNode* d = variable("d", new IndexArea(i), ExprNameNode::kindDiscrete);
    // Set ahead of eval, which makes the variable together with its domain table. Positions 0, 1,
    // 2 then stand for the values 3, 5, 9.
    d->setDomain(set1({"3", "5", "9"}));
    at(i, "1");
    PGVar* v = (new ExprArc(d, i))->eval(1)->asVariable();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->getDomainTable(), nullptr);
    EXPECT_EQ(v->getDomainTable()[0], 3);
    EXPECT_EQ(v->getDomainTable()[1], 5);
    EXPECT_EQ(v->getDomainTable()[2], 9);
}

TEST_F(NameEval, ThreadsWorkOffTheirRowsAndAMissingPreviousRowStops) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2"}));
    ExprNameNode* q = param("q", new IndexArea(i));
    q->assign(i, new ConstExprNode(3.0), nullptr);
    new ExprArc(q, i);
    auto* arc = new ExprArc(q, i);  // two references: named nodes are kept
    ExprNameEval::openEvalRowThread();
    at(i, "1");
    // With a thread open, eval returns an unfinished entry: its definition is still null and one
    // row is queued. Closing the thread works the row off, and after that getValue gives 3.
    PGExpr* g = arc->eval(0);
    EXPECT_EQ(ExprNameEval::rowCount(), 1);
    EXPECT_EQ(static_cast<PGExprName*>(g)->definition, nullptr);
    ExprNameEval::closeEvalRowThread();
    EXPECT_EQ(ExprNameEval::rowCount(), 0);
    EXPECT_DOUBLE_EQ(g->getValue(), 3.0);
    auto* lonely = new PGExprName("lonely");
    EXPECT_STOPS(ExprNameEval::entryPreviousEvalRowThread(lonely),
                 "ExprNameNode::entryPreviousEvalRowThread::Impossible\\.Cannot find \n");
}

TEST_F(NameEval, PlanOfADeclaredSumOverAParameterAndAVariable) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2", "3"}));
    read_data_text("p = [1] 10 [2] 20 [3] 30 ;");
    ExprNameNode* p = param("p", new IndexArea(i));
    ExprNameNode* x = variable("x", new IndexArea(i));
    auto* pa = new ExprArc(p, i);
    auto* xa = new ExprArc(x, i);
    ElemRefList bound, out;
    CPForStmt* leafP = pa->makeExpandPlan(bound, out);
    CPForStmt* leafX = xa->makeExpandPlan(bound, out);
    ASSERT_NE(leafP, nullptr);
    ASSERT_NE(leafX, nullptr);
    EXPECT_EQ(leafX->vars.count, 1);
    EXPECT_EQ(p->getDegree(1, pa->index), 0);
    EXPECT_EQ(x->getDegree(0, xa->index), 1);
    auto* sum = new CPForStmt(leafP->multiply(leafX), new IndexArea(i));
    // The plan makes entries of x while it runs and queues rows for them; closing the thread
    // completes those rows before the terms are read.
    ExprNameEval::openEvalRowThread();
    CPResult* rows = sum->buildPlan(nullptr);
    ExprNameEval::closeEvalRowThread();
    rows->rewind();
    ASSERT_EQ(rows->termCount(), 3);
    Block<Arg*> pair;
    double c = 0.0;
    // Terms are counted from 0, so 1 is the tuple 2, with coefficient p[2] = 20 and the entry
    // x[2].
    rows->term(1, pair, c);
    EXPECT_DOUBLE_EQ(c, 20.0);
    ASSERT_NE(pair[0], nullptr);
    EXPECT_STREQ(static_cast<PGExprArg*>(pair[0])->expr->getName(), "x[2]");
    EXPECT_NE(pair[0]->asVariable(), nullptr);  // the entry became the variable
}

TEST_F(NameEval, SubscriptElementsBoundNowhereGoToTheElementReport) {
    ElemNameNode* i = elem("i", valued("I", {"1", "2"}));
    ElemNameNode* k = elem("k", valued("K", {"1", "2"}));
    ExprNameNode* q = param("q", new IndexArea(i));
    auto* arc = new ExprArc(q, k);
    // The report is shared, so entries from elsewhere are cleared before counting, and this test's
    // own entry afterwards.
    elem_match_report().resetAll();
    ElemRefList bound;
    // While k is bound outside, matching finds it and reports nothing. With the list emptied k is
    // bound nowhere: the call returns 1 and the report gets an entry under the name q.
    bound.append(k, k->getlastContNum());
    EXPECT_EQ(arc->matchElements(bound), 0);
    EXPECT_EQ(elem_match_report().entryCount(), 0);
    bound.count = 0;
    EXPECT_EQ(arc->matchElements(bound), 1);
    ASSERT_EQ(elem_match_report().entryCount(), 1);
    EXPECT_STREQ(elem_match_report().entryContext(0), "q");
    elem_match_report().resetAll();
}

}  // namespace
