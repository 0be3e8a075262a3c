// Constant expression nodes: data statements, CSV tables, lookups through
// value tags, printing, copies and updates, and the index checks.
#include <cstdio>
#include <memory>
#include <string>

#include "expr_node_doubles.h"
#include "io/data_table.h"
#include "io/value_stream.h"
#include "support/test_support.h"

namespace {

using namespace exprtest;
using testing::HasSubstr;
using ConstTables = ExprNodes;

// A subscript bound to the value of a data text ("1", "b y").
std::unique_ptr<TestElem> at(const char* text) {
    // The element takes its dimension from the parsed text, so "b y" gives a two-dimensional
    // subscript. It is bound with no set and position -1, so a first lookup cannot rely on a tag
    // and has to search by value.
    ElemValue v(text);
    auto e = std::make_unique<TestElem>("i", v.nDim);
    e->bind(v, nullptr, -1);
    return e;
}

double value_at(ConstExprNode& n, const char* text) {
    // zero starts at -1, which is neither outcome, so the check also proves that evaluate wrote
    // the flag: 0 for a tuple that was found, 1 for a missing one. Use this helper only for tuples
    // that must exist.
    auto e = at(text);
    Value out;
    int zero = -1;
    n.evaluate(out, e.get(), 0, nullptr, zero);
    EXPECT_EQ(zero, 0) << text;
    return static_cast<double>(out);
}

// A CSV table read from a file with the given text.
std::unique_ptr<DataTable> table(const std::string& text, const char* name = "t.csv") {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/" + name;
    testsupport::write_file(path, text);
    FILE* f = std::fopen(path.c_str(), "rb");
    // The constructor has to read the whole file, because the stream is closed on the next line
    // and the directory object ends with this function. The returned table must therefore hold its
    // own cells.
    std::unique_ptr<DataTable> t(new DataTable(name, f));
    std::fclose(f);
    return t;
}

TEST_F(ConstTables, SparseStatementKeepsEachTupleOnceWithTheLaterValue) {
    // The repeated key [1] keeps its first position and takes the later value, so the print shows
    // [1]9 ahead of [2]7 and the count stays at 2.
    ConstExprNode p(statement("p = [1] 5 [2] 7 [1] 9 ;"));
    ASSERT_NE(p.getIndexSet(), nullptr);
    EXPECT_EQ(p.getIndexSet()->nElem, 2);
    EXPECT_EQ(p.valueCount(), 2);
    EXPECT_EQ(p.denseDims(), 0);
    EXPECT_DOUBLE_EQ(value_at(p, "1"), 9.0);
    EXPECT_DOUBLE_EQ(value_at(p, "2"), 7.0);
    EXPECT_EQ(printed(&p, 1), "{[1]9[2]7;}");
}

TEST_F(ConstTables, SparseStatementWithTupleKeys) {
    // Two tables over the one read statement: both answer by value, the
    // repeated tuple keeps the later value.
    const ValueStream& s = statement("p = [1 a] 5 [2 \"b c\"] 7 [1 a] 9 [3 1.5] 4 ;");
    // Both nodes are built from the same stream, so building p must leave the statement unchanged
    // for q. Comparing the two prints also compares the order of the tuples.
    ConstExprNode p(s), q(s);
    for (ConstExprNode* n : {&p, &q}) {
        EXPECT_EQ(n->getIndexSet()->nElem, 3);
        EXPECT_DOUBLE_EQ(value_at(*n, "1 a"), 9.0);
        EXPECT_DOUBLE_EQ(value_at(*n, "2 \"b c\""), 7.0);
        EXPECT_DOUBLE_EQ(value_at(*n, "3 1.5"), 4.0);
        EXPECT_EQ(printed(n, 1), printed(&p, 1));
    }
    EXPECT_THAT(printed(&p, 1), HasSubstr("[1,\"a\"]9"));
}

TEST_F(ConstTables, DenseStatementIsAddressedPerDimension) {
    // Values are laid out with the last dimension running fastest. For "b y" the row is 1 and the
    // column is 1, so the position is 1 * 3 + 1 = 4 and the fifth value, 5, is the answer.
    ConstExprNode q(statement("q = {a b} {x y z} 1 2 3 4 5 6 ;"));
    EXPECT_EQ(q.denseDims(), 2);
    EXPECT_DOUBLE_EQ(value_at(q, "b y"), 5.0);
    EXPECT_DOUBLE_EQ(value_at(q, "a z"), 3.0);
    EXPECT_DOUBLE_EQ(value_at(q, "b z"), 6.0);
    // The index set lists the same tuples in the same order.
    EXPECT_EQ(q.getIndexSet()->nElem, 6);
    EXPECT_EQ(q.locate(at("b x").get()), 3);
    // A key that is absent from one dimension gives a negative position, so callers of locate must
    // test the sign before they use the result.
    EXPECT_LT(q.locate(at("c x").get()), 0);
}

TEST_F(ConstTables, ScalarStatementAnswersWithoutSubscript) {
    ConstExprNode s(statement("s = 4.5 ;"));
    EXPECT_EQ(s.getIndexSet(), nullptr);
    EXPECT_DOUBLE_EQ(s.evalAsDouble(nullptr, 0, nullptr, 0, 0), 4.5);
    Value out;
    int zero = -1;
    s.evaluate(out, nullptr, 0, nullptr, zero);
    EXPECT_EQ(zero, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(out), 4.5);
    EXPECT_EQ(printed(&s, 0), "{4.500000e+00;}\n");
    // A node built without any value still evaluates: it sets the zero flag to 1 and leaves an
    // integer in out, the same answer a missing tuple gives.
    ConstExprNode empty;
    EXPECT_EQ(printed(&empty, 1), "{null;}");
    empty.evaluate(out, nullptr, 0, nullptr, zero);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(out.getType(), VT_INT);
}

TEST_F(ConstTables, MissingTupleGivesZeroEverywhere) {
    ConstExprNode p(statement("p = [1] 5 [2] 7 ;"));
    auto three = at("3");
    // eval hands back an expression that the caller must delete, even for a missing tuple, where
    // it is a constant 0. The same holds for the argument from evalAsArg below.
    PGExpr* g = p.eval(three.get(), 0, 0, nullptr);
    EXPECT_TRUE(g->isConstant());
    EXPECT_DOUBLE_EQ(g->getValue(), 0.0);
    delete g;
    Arg* a = p.evalAsArg(three.get());
    EXPECT_EQ(a->type, ARG_DOUBLE);
    EXPECT_DOUBLE_EQ(a->eval(), 0.0);
    delete a;
    EXPECT_DOUBLE_EQ(p.evalAsDouble(three.get(), 0, nullptr, 0, 0), 0.0);
    // out starts as a double and zero as 0, the opposite of what is expected, so the checks fail
    // if evaluate leaves either one untouched for a missing tuple.
    Value out(3.5);
    int zero = 0;
    p.evaluate(out, three.get(), 0, nullptr, zero);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(out.getType(), VT_INT);
    EXPECT_EQ(out.intValue(), 0);
}

TEST_F(ConstTables, TextValueIsATextArgumentAndNoDouble) {
    ConstExprNode t(statement("t = [1] \"abc\" ;"));
    auto one = at("1");
    PGExpr* g = t.eval(one.get(), 0, 0, nullptr);
    EXPECT_EQ(g->countTextArgs(), 1);
    char buf[64];
    EXPECT_THAT(std::string(g->getValueText(sizeof buf, buf)), HasSubstr("abc"));
    delete g;
    Arg* a = t.evalAsArg(one.get());
    EXPECT_EQ(a->type, ARG_CHAR);
    delete a;
    // Handing the text out as an expression or an argument is allowed, as shown above. Only the
    // request for a number stops the run.
    EXPECT_STOPS(t.evalAsDouble(one.get(), 0, nullptr, 0, 0),
                 "<<TALVIK 377>> -data:1: text \"abc\" of the data \"t\" where a number is needed\n");
}

// A text used as a number is reported at the data line that gave it, through
// every way the node hands it out, after a later value for the same tuple
// and in a copy; a text the node got from elsewhere has no place to name.
TEST_F(ConstTables, TextUsedAsANumberNamesItsDataLine) {
    ConstExprNode t(statement("t = [1] 2\n [2] \"abc\"\n [3] x\n [3] y ;"));
    auto two = at("2"), three = at("3");
    const std::string abc = "<<TALVIK 377>> -data:2: text \"abc\" of the data \"t\" where a number is needed\n";
    const std::string y = "<<TALVIK 377>> -data:4: text \"y\" of the data \"t\" where a number is needed\n";
    EXPECT_STOPS(t.evalAsDouble(two.get(), 0, nullptr, 0, 0), abc);
    EXPECT_STOPS(t.evalAsArg(two.get())->eval(), abc);
    PGExpr* g = t.eval(two.get(), 0, 0, nullptr);
    ASSERT_NE(g->asEntity(), nullptr);
    EXPECT_STOPS(g->asEntity()->args[0]->eval(), abc);
    delete g;
    EXPECT_STOPS(t.evalAsDouble(three.get(), 0, nullptr, 0, 0), y);
    std::unique_ptr<ConstExprNode> c(t.copy());
    EXPECT_STOPS(c->evalAsArg(three.get())->eval(), y);
    Value other;
    other.setText("zz");
    t.updateValue(new ConstElemNodeValue(3), other, 0, 0);
    EXPECT_STOPS(t.evalAsDouble(three.get(), 0, nullptr, 0, 0), "<<TALVIK 199>>.*zz");
}

TEST_F(ConstTables, TextInACsvValueCellNamesItsFileLine) {
    auto list = table("i,v\n1,5\n\n2,abc\n", "list.csv");
    ConstExprNode l("v", 1, *list);
    EXPECT_STOPS(l.evalAsDouble(at("2").get(), 0, nullptr, 0, 0),
                 "<<TALVIK 377>> list.csv:4: text \"abc\" of the data \"v\" where a number is needed\n");
    auto matrix = table("m,x,y\na,1,2\nb,3,\"q\"\n", "matrix.csv");
    ConstExprNode m("m", 2, *matrix);
    EXPECT_STOPS(m.evalAsDouble(at("b y").get(), 0, nullptr, 0, 0),
                 "<<TALVIK 377>> matrix.csv:3: text \"q\" of the data \"m\" where a number is needed\n");
}

TEST_F(ConstTables, MalformedStatementsStop) {
    // The cases are a key whose dimension differs from the first one, a second value with no key
    // before it, and a key with no value after it.
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"p = [1] 5 [1 2] 6 ;", "<<TALVIK 230>>(.|\n)*ConstExprNode::dimension not consistent\\."},
        {"p = [1] 5 6 ;", "<<TALVIK 10>>(.|\n)*ConstExprNode::assign Suffix expected\\."},
        {"p = [1] 5 [2] ;", "<<TALVIK 11>>(.|\n)*ConstExprNode::assign Value expected\\."},
    };
    for (const Case& c : cases) EXPECT_STOPS(ConstExprNode n(statement(c.text)), c.expect) << c.text;
}

TEST_F(ConstTables, DenseStatementMustFillItsDimensionsExactly) {
    // Made by hand: the statement reader stops such statements itself.
    for (int nValues : {3, 5}) {
        // Two rows and two columns need exactly 4 values, so 3 is one too few and 5 is one too
        // many. The sets are added before the values, in the order a dense statement has them.
        ValueStream s;
        ConstElemNodeGeneral* rows = new ConstElemNodeGeneral("a b");
        ConstElemNodeGeneral* cols = new ConstElemNodeGeneral("x y");
        s.addItem(rows, DI_SET, 0);
        s.addItem(cols, DI_SET, 0);
        for (int k = 0; k < nValues; ++k) s.addItem(new ConstElemNodeValue(k), DI_PLAIN, 0);
        EXPECT_STOPS(ConstExprNode n(s), "<<TALVIK 203>>.*expected 4 but found " + std::to_string(nValues));
    }
}

TEST_F(ConstTables, RepeatedLookupsOfOneElementUseTheValueTags) {
    ConstExprNode p(statement("p = [1] 5 [2] 7 [3] 8 ;"));
    auto i = at("2");
    EXPECT_DOUBLE_EQ(p.evalAsDouble(i.get(), 0, nullptr, 0, 0), 7.0);
    EXPECT_DOUBLE_EQ(p.evalAsDouble(i.get(), 0, nullptr, 0, 0), 7.0);
    EXPECT_EQ(i->tagWrites, 1);  // one search, then the tag
    EXPECT_EQ(i->tagSet, p.getIndexSet());
    // Tags written by whoever bound the element to a position of this set
    // are taken as they stand.
    i->bind(ElemValue(2), p.getIndexSet(), 2);
    // The element's value is still 2, which would find 7. The answer 8 belongs to position 2,
    // counted from zero, and shows that the tag is used without comparing it with the value.
    // Whoever writes a tag must therefore keep it in step with the set.
    EXPECT_DOUBLE_EQ(p.evalAsDouble(i.get(), 0, nullptr, 0, 0), 8.0);
    EXPECT_EQ(i->tagWrites, 1);
}

TEST_F(ConstTables, FinishedTablesShareTheModuleSetInItsOrder) {
    // The module is declared first and so outlives both nodes that share its set.
    System m("M");
    ConstExprNode a(statement("a = [1] 10 [2] 20 ;"));
    ConstExprNode b(statement("b = [1] 5 [2] 6 [1] 7 ;"));
    // The repeated [1] in b collapses first, which leaves the tuples 1 and 2 in the same order as
    // in a, so both nodes can point to one set.
    EXPECT_EQ(a.getIndexSet(), b.getIndexSet());
    EXPECT_DOUBLE_EQ(value_at(b, "1"), 7.0);
    EXPECT_DOUBLE_EQ(value_at(b, "2"), 6.0);
    // Updates never write into the shared set.
    b.updateValue(new ConstElemNodeValue(3), Value(9), 0, 0);
    EXPECT_NE(a.getIndexSet(), b.getIndexSet());
    EXPECT_EQ(a.getIndexSet()->nElem, 2);
    EXPECT_DOUBLE_EQ(value_at(b, "3"), 9.0);
}

TEST_F(ConstTables, PrintOfManyTuplesElidesTheMiddle) {
    // With 25 tuples the first eleven (0 to 10) and the last ten (15 to 24) are printed, and the
    // four from 11 to 14 give way to the dots.
    std::string text = "p =";
    for (int k = 0; k < 25; ++k) text += " [" + std::to_string(k) + "] " + std::to_string(100 + k);
    ConstExprNode p(statement(text + " ;"));
    std::string expect = "{";
    for (int k = 0; k <= 10; ++k) expect += "[" + std::to_string(k) + "]" + std::to_string(100 + k);
    expect += "< ... > ";
    for (int k = 15; k < 25; ++k) expect += "[" + std::to_string(k) + "]" + std::to_string(100 + k);
    EXPECT_EQ(printed(&p, 1), expect + ";}");
}

TEST_F(ConstTables, CopiesAreSparseAndUpdatesStayOwnEntries) {
    ConstExprNode s(2.0);
    ConstExprNode* sc = s.copy();
    sc->updateValue(nullptr, Value(5), 0, 0);
    EXPECT_DOUBLE_EQ(s.evalAsDouble(nullptr, 0, nullptr, 0, 0), 2.0);
    EXPECT_DOUBLE_EQ(sc->evalAsDouble(nullptr, 0, nullptr, 0, 0), 5.0);
    delete sc;

    ConstExprNode q(statement("q = {a b} {x y} 1 2 3 4 ;"));
    ConstExprNode* qc = q.copy();
    EXPECT_EQ(qc->denseDims(), 0);
    EXPECT_DOUBLE_EQ(value_at(*qc, "b x"), 3.0);
    ElemValue ax("a x");
    qc->updateValue(ax.newConstElemNode(), Value(8), 0, 0);       // existing tuple
    qc->updateValue(ElemValue("c x").newConstElemNode(), Value(9), 0, 1);  // noInsert
    qc->updateValue(ElemValue("c y").newConstElemNode(), Value(7), 0, 0);  // inserted
    qc->updateValue(ElemValue("c z").newConstElemNode(), Value(6), 1, 1);  // append, noInsert
    EXPECT_DOUBLE_EQ(value_at(*qc, "a x"), 8.0);
    EXPECT_DOUBLE_EQ(value_at(q, "a x"), 1.0);
    EXPECT_DOUBLE_EQ(value_at(*qc, "c y"), 7.0);
    // Four tuples came with the copy and only "c y" was added. "a x" replaced a value in place,
    // while "c x" and "c z" were dropped because noInsert was set, for "c z" even with append.
    EXPECT_EQ(qc->valueCount(), 5);
    delete qc;
    // A dense node refuses updates. Its copy is sparse and accepts them, as above.
    EXPECT_STOPS(q.updateValue(nullptr, Value(1), 0, 0), "Not implemented updateValue for dense data");
}

TEST_F(ConstTables, MatrixTableWithDistinctRowsIsDense) {
    auto t = table("cost,x,y\na,1,2\nb,3,4\n");
    ConstExprNode cost("cost", 2, *t);
    EXPECT_EQ(cost.denseDims(), 2);
    EXPECT_DOUBLE_EQ(value_at(cost, "b y"), 4.0);
    EXPECT_DOUBLE_EQ(value_at(cost, "a x"), 1.0);
}

TEST_F(ConstTables, MatrixTableWithRepeatedRowIsSparseAndTheLaterValueWins) {
    // Row a occurs twice, so rows cannot serve as distinct positions of a dimension and the table
    // is stored by tuple. Six cells give four tuples, with 3 and 4 replacing 1 and 2.
    auto t = table("cost,x,y\na,1,2\na,3,4\nb,5,6\n");
    ConstExprNode cost("cost", 2, *t);
    EXPECT_EQ(cost.denseDims(), 0);
    EXPECT_EQ(cost.valueCount(), 4);
    EXPECT_DOUBLE_EQ(value_at(cost, "a x"), 3.0);
    EXPECT_DOUBLE_EQ(value_at(cost, "a y"), 4.0);
    EXPECT_DOUBLE_EQ(value_at(cost, "b y"), 6.0);
}

TEST_F(ConstTables, ListTableReadsOneTuplePerRecord) {
    // Here the node's name heads the value column and the columns before it hold the key, unlike
    // the matrix form, where the name stands in the top left cell.
    auto t = table("i,j,v\n1,a,5\n2,b,6\n");
    ConstExprNode v("v", 2, *t);
    EXPECT_DOUBLE_EQ(value_at(v, "2 b"), 6.0);
    auto u = table("i,w\n1,5\n2,6\n1,7\n");
    ConstExprNode w("w", 1, *u);
    EXPECT_EQ(w.valueCount(), 2);
    EXPECT_DOUBLE_EQ(value_at(w, "1"), 7.0);
}

TEST_F(ConstTables, ScalarFromTableTakesRecordOneAndWarnsAboutMore) {
    auto t = table("s,k\n1,8\n2,9\n");
    // The warning goes to standard output while the node is being built, so capturing has to start
    // before the constructor runs.
    testing::internal::CaptureStdout();
    ConstExprNode s("s", 0, *t);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("<<TALVIK 224>>"));
    EXPECT_THAT(out, HasSubstr("too many rows in for scalar s tabfile:t.csv"));
    EXPECT_DOUBLE_EQ(s.evalAsDouble(nullptr, 0, nullptr, 0, 0), 1.0);
}

TEST_F(ConstTables, MalformedTablesStop) {
    {
        auto t = table("p,i\n5,1\n");
        EXPECT_STOPS(ConstExprNode n("p", 1, *t), "<<TALVIK 225>>");
    }
    {
        auto t = table("cost,x,y\na,1,2\nb,3,4\n");
        // The table is read intact and the row name "b" is then blanked in memory, so the check is
        // reached in the node's constructor.
        t->cell(2, 0)->setText("");
        EXPECT_STOPS(ConstExprNode n("cost", 2, *t),
                     "<<TALVIK 223>>(.|\n)*TABLERRROR tab\\[2,0\\] is empty\\(row name\\)");
    }
    {
        auto t = table("cost,x,\na,1,2\n");
        EXPECT_STOPS(ConstExprNode n("cost", 2, *t),
                     "<<TALVIK 228>>(.|\n)*TABLERRROR tab\\[0,i\\] is empty\\(column name\\)");
    }
    {
        // A scalar whose name labels no column names the data and the file.
        auto t = table("k\n1\n");
        EXPECT_STOPS(ConstExprNode n("s", 0, *t), "TABLE ERROR, no column for scalar s in tabfile:t.csv");
    }
}

TEST_F(ConstTables, IndexChecksOfReferences) {
    ConstExprNode p(statement("p = [1] 5 ;"));
    // The arc's constructor compares the subscript's dimension with the node's. No subscript on a
    // one-dimensional node, two dimensions on one, and a subscript on a scalar all stop.
    EXPECT_STOPS(ExprArc a(&p, nullptr),
                 "<<TALVIK 5>>(.|\n)*talvik:<< INDEX ERROR >> \n(.|\n)*Invalid Index Definition: Dimension conflicts\\.");
    auto pair = at("a b");
    EXPECT_STOPS(ExprArc a(&p, pair.get()), "Invalid Index Definition: Dimension conflicts\\.");
    ConstExprNode s(1.0);
    auto one = at("1");
    EXPECT_STOPS(ExprArc a(&s, one.get()), "Invalid Index Definition: Dimension conflicts\\.");
    ExprArc ok(&p, one.get());
    EXPECT_EQ(ok.check(), nullptr);
    EXPECT_DOUBLE_EQ(ok.evalAsDouble(0, 0), 5.0);
}

TEST_F(ConstTables, ConstantNodesRefuseAssignment) {
    ConstExprNode s(1.0);
    EXPECT_STOPS(s.assign("x = 1"),
                 "<<TALVIK 237>>(.|\n)*Assign is only defined except ExprNameNode\\.");
    EXPECT_STOPS(s.assign(nullptr, &s, nullptr), "<<TALVIK 237>>");
}

TEST_F(ConstTables, ZeroArcIsASharedConstant) {
    ExprArc* zero = shared_constant<ExprArc>(SharedConstant::zeroExprArc);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(zero->target->asConstExprNode(), nullptr);
    EXPECT_EQ(zero->cn, 0);
    Value out;
    int isZero = -1;
    zero->evaluate(out, isZero);
    // The flag stays 0 although the value is 0.0: it marks a missing value, not a numeric zero.
    EXPECT_EQ(isZero, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(out), 0.0);
}

class CountingDistribution : public Distribution {
public:
    // The n-th draw returns n * 0.5, so a result tells how many draws were made before it.
    double draw() override { return ++draws * 0.5; }
    int kindCode() const override { return 12; }
    int draws = 0;
};

TEST_F(ConstTables, RandomNodesDrawOnEveryEvaluation) {
    CountingDistribution d;
    ConstExprNodeRandom r(&d);
    PGExpr* g1 = r.eval(nullptr, 0, 0, nullptr);
    PGExpr* g2 = r.eval(nullptr, 0, 0, nullptr);
    // Each eval must build a new expression with its own draw, 0.5 and then 1.0. A cached result
    // would repeat the first number.
    EXPECT_NE(g1, g2);
    EXPECT_DOUBLE_EQ(g1->getValue(), 0.5);
    EXPECT_DOUBLE_EQ(g2->getValue(), 1.0);
    delete g1;
    delete g2;
    EXPECT_EQ(printed(&r, 0), "");
    Value out;
    int zero = 0;
    r.evaluate(out, nullptr, 0, nullptr, zero);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(r.getDegree(0, nullptr), 0);

    ConstExprNodeRandom fromData(statement("r = 1 ;"));
    // The node built from a statement was given no distribution, and evaluating it ends the
    // process with code 1. The death test runs that in a child process, so the checks below still
    // execute.
    EXPECT_EXIT(fromData.eval(nullptr, 0, 0, nullptr), testing::ExitedWithCode(1),
                "talvik:<< UNIMPLEMENTED FUNCTION INVOKED >> \n\tSorry, function: 'drand48' is not implemented "
                "yet for this platform\\.");
    auto one = at("1");
    EXPECT_STOPS(ExprArc a(&fromData, one.get()), "Invalid Index Definition: Dimension conflicts\\.");
}

}  // namespace
