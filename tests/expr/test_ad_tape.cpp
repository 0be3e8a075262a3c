// The AD tape: topological sort, records, setup and its undoing, the
// writer, variables and the fatal stops.
#include <cmath>
#include <string>
#include <vector>

#include "expr_fixture.h"

namespace {

using TapeTest = ExprTest;

TEST_F(TapeTest, NumberSonsAreStoredAfterTheOthersWithTheirPositions) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    // The number comes first among the arguments so that the record has to reorder them.
    PGExprEntity* e = entity(SumEF_instance, {new PGDoubleArg(3.0), new PGVarArg(x, 1.0), new PGVarArg(y, 2.0)});
    PGExprName* f = named("f", e);
    EXPECT_EQ(ad.entryFunction(f), 0);
    ASSERT_EQ(ad.nExpr, 1);  // the root is not in the tape before setup
    ASSERT_EQ(e->order, 0);
    // A root that has been entered but not yet placed in the tape carries the order -10. It gets
    // its real order at setup.
    EXPECT_EQ(f->order, -10);
    EXPECT_EQ(ad.rec.nSons[0], 3);
    EXPECT_EQ(ad.rec.nNonConst[0], 2);
    // Before setup an index counts within its own kind, so the last 0 is the first constant and
    // not variable x. wantPos leads back to the argument order: the number stored third was
    // argument 0.
    const int wantIdx[] = {x->order, y->order, 0};
    const int wantPos[] = {1, 2, 0};
    const int wantType[] = {SON_VAR, SON_VAR, SON_NUMBER};
    const double wantCoef[] = {1.0, 2.0, 1.0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ad.rec.sonIndex[0][k], wantIdx[k]) << k;
        EXPECT_EQ(ad.rec.sonPos[0][k], wantPos[k]) << k;
        EXPECT_EQ(ad.rec.sonType[0][k], wantType[k]) << k;
        EXPECT_EQ(ad.rec.sonCoef[0][k], wantCoef[k]) << k;
    }
    EXPECT_EQ(x->order, 0);
    EXPECT_EQ(y->order, 1);
    EXPECT_EQ(ad.maxSons, 3);
    EXPECT_EQ(ad.maxNonConst, 2);
    EXPECT_DOUBLE_EQ(ad.eval(f), 3.0 + 1.0 + 4.0);

    ad.setup();
    // Unified index: variables, nodes with the root last, then constants.
    EXPECT_EQ(ad.nExpr, 2);
    EXPECT_EQ(ad.rootIndex(0), 2 + 2 - 1);
    EXPECT_EQ(f->order, 1);
    EXPECT_EQ(ad.nodes[ad.rootIndex(0) - ad.nVar], f);
    // After setup the sum has unified index 2, behind x at 0 and y at 1, with the root at 3 and
    // the constant 3.0 at 4. Records are then read at the unified index, not at the node's order.
    const int u = ad.nVar + e->order;
    EXPECT_EQ(ad.rec.sonIndex[u][2], ad.nVar + ad.nExpr + 0);
    EXPECT_DOUBLE_EQ(ad.values[ad.nVar + ad.nExpr], 3.0);
    EXPECT_EQ(ad.rec.nSons[0], 0);  // variable entries have no sons
    EXPECT_DOUBLE_EQ(ad.eval(f), 8.0);
    EXPECT_DOUBLE_EQ(f->getValue(), 8.0);
}

TEST_F(TapeTest, SharedSubExpressionIsInTheTapeOnceWithTwoParents) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    PGVar* z = new PGVar("z", 5.0);
    PGExprName* s = named("s", entity(ProdEF_instance, {new PGVarArg(x, 1), new PGVarArg(y, 1)}));
    PGExprEntity* e0 = entity(SumEF_instance, {new PGExprArg(s, 1), new PGVarArg(z, 1)});
    PGExprEntity* e1 = entity(SumEF_instance, {new PGExprArg(s, 2), new PGDoubleArg(1)});
    PGExprName* f0 = named("f0", e0);
    PGExprName* f1 = named("f1", e1);
    ad.entryFunction(f0);
    // The order that s got with f0 is noted, so that entering f1 can be seen to reuse the node
    // rather than place it again.
    int sOrder = s->order;
    ad.entryFunction(f1);
    EXPECT_EQ(s->order, sOrder);
    // A defined name takes a node of its own above its definition, so x*y and s count as two. The
    // roots f0 and f1 are not included before setup.
    EXPECT_EQ(ad.nExpr, 4);  // prod, s, e0, e1
    EXPECT_EQ(ad.rec.sonIndex[e1->order][0], sOrder);
    ad.setup();
    int su = ad.nVar + s->order;
    ASSERT_EQ(ad.nParents(su), 2);
    // Parents are listed in tape order, so e0 from the first function comes before e1 from the
    // second.
    EXPECT_EQ(ad.parentsOf(su)[0], ad.nVar + e0->order);
    EXPECT_EQ(ad.parentsOf(su)[1], ad.nVar + e1->order);
    EXPECT_EQ(ad.parentSonPosOf(su)[0], 0);
    // With s = 2*3 = 6 the functions are 6 + 5 = 11 and 2*6 + 1 = 13. The coefficient 2 belongs to
    // the son entry of e1 and leaves s itself unchanged for f0.
    EXPECT_DOUBLE_EQ(ad.eval(f0), 11.0);
    EXPECT_DOUBLE_EQ(ad.eval(f1), 13.0);
    EXPECT_EQ(ad.lastFunction(), 1);
    EXPECT_EQ(ad.lastFunctionMarker, 1);
}

// Builds three functions over fresh variables, entering the first `split`
// before a setup/undoSetup round and the rest after it.
static AD* build_three(int split) {
    AD* ad = new AD();
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    PGVar* z = new PGVar("z", 3.0);
    // All three functions use s, so a function entered after the round refers to a node that was
    // placed before it.
    PGExprName* s = named("s", entity(ProdEF_instance, {new PGVarArg(x, 1), new PGVarArg(y, 1)}));
    PGExprName* f[3];
    f[0] = named("f0", entity(SumEF_instance, {new PGExprArg(s, 1), new PGDoubleArg(4)}));
    f[1] = named("f1", entity(DivEF_instance, {new PGVarArg(z, 1), new PGExprArg(s, 1)}));
    f[2] = named("f2", entity(ProdEF_instance,
                              {new PGExprArg(s, 1), new PGVarArg(z, 1),
                               new PGExprArg(entity(SumEF_instance, {new PGDoubleArg(2), new PGDoubleArg(5)}), 1)}));
    for (int i = 0; i < 3; ++i) {
        // With split = 2 the round happens just before f2 is entered. With split = 3 the condition
        // is never met, and the tape is built in one go. The caller owns the returned engine.
        if (i == split) {
            ad->setup();
            ad->undoSetup();
        }
        ad->entryFunction(f[i]);
    }
    ad->setup();
    return ad;
}

TEST_F(TapeTest, SetupUndoAndSetupAgainEqualsOneSetup) {
    AD* a = build_three(2);
    AD* b = build_three(3);
    ASSERT_EQ(a->nVar, b->nVar);
    ASSERT_EQ(a->nExpr, b->nExpr);
    ASSERT_EQ(a->nPGDouble, b->nPGDouble);
    // Constants lie beyond this range. They are covered through the son indices, which point at
    // them, and through the function values at the end.
    const int total = a->nVar + a->nExpr;
    // buildJMax fills jMax from the tape that is set up, so it has to run on both engines before
    // the comparison reads the array.
    a->buildJMax();
    b->buildJMax();
    for (int u = 0; u < total; ++u) {
        ASSERT_EQ(a->rec.nSons[u], b->rec.nSons[u]) << u;
        EXPECT_EQ(a->rec.nNonConst[u], b->rec.nNonConst[u]) << u;
        for (int k = 0; k < a->rec.nSons[u]; ++k) {
            EXPECT_EQ(a->rec.sonIndex[u][k], b->rec.sonIndex[u][k]) << u << "/" << k;
            EXPECT_EQ(a->rec.sonPos[u][k], b->rec.sonPos[u][k]) << u << "/" << k;
            EXPECT_EQ(a->rec.sonCoef[u][k], b->rec.sonCoef[u][k]) << u << "/" << k;
        }
        ASSERT_EQ(a->nParents(u), b->nParents(u)) << u;
        for (int p = 0; p < a->nParents(u); ++p) {
            EXPECT_EQ(a->parentsOf(u)[p], b->parentsOf(u)[p]);
            EXPECT_EQ(a->parentSonPosOf(u)[p], b->parentSonPosOf(u)[p]);
        }
        EXPECT_EQ(a->jMax[u], b->jMax[u]) << u;
        // Variables have no evaluation function. The array ef is indexed by node order without the
        // variables, unlike the son records, hence the subtraction.
        if (u >= a->nVar) {
            EXPECT_EQ(a->rec.ef[u - a->nVar], b->rec.ef[u - b->nVar]) << u;
        }
    }
    // The values are f0 = 2 + 4 = 6, f1 = 3/2 = 1.5 and f2 = 2*3*7 = 42.
    for (int f = 0; f < 3; ++f) EXPECT_DOUBLE_EQ(a->eval(a->functions[f]), b->eval(b->functions[f])) << f;
    delete a;
    delete b;
}

TEST_F(TapeTest, JMaxFollowsTheLargestVariableAndIsMinusOneWithoutVariableSons) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    PGExprEntity* numbers = entity(ProdEF_instance, {new PGDoubleArg(2), new PGDoubleArg(3)});
    PGExprEntity* withX = entity(SumEF_instance, {new PGVarArg(x, 1), new PGExprArg(numbers, 1)});
    PGExprName* f0 = named("f0", withX);
    PGExprName* f1 = named("f1", entity(SumEF_instance, {new PGVarArg(y, 1), new PGVarArg(x, 1)}));
    ad.entryFunction(f0);
    ad.entryFunction(f1);
    ad.setup();
    ad.buildJMax();
    // The product 2*3 has no variable below it. The value -1 lies under every real index, so a
    // maximum over the sons works without a special case.
    EXPECT_EQ(ad.jMax[ad.nVar + numbers->order], -1);
    // The largest index rises from the sons: x has order 0 and the numbers add -1, so the result
    // is 0, and the root above it takes the same. In f1 the variable y with order 1 wins.
    EXPECT_EQ(ad.jMax[ad.nVar + withX->order], 0);
    EXPECT_EQ(ad.jMax[ad.rootIndex(0)], 0);
    EXPECT_EQ(ad.jMax[ad.rootIndex(1)], 1);
    EXPECT_EQ(ad.nParents(0), 2);  // x under withX and f1's root
}

TEST_F(TapeTest, NameInTheTapeAnswersThroughTheEngine) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 1.0);
    PGExprName* t = named("t", entity(ProdEF_instance, {new PGDoubleArg(3), new PGVarArg(x, 1)}));
    PGExprName* c = named("c", entity(SumEF_instance, {new PGDoubleArg(3), new PGDoubleArg(4)}));
    PGExprName* v = named("v", entity(SumEF_instance, {new PGVarArg(y, 1)}));
    PGExprName* f = named("f", entity(SumEF_instance, {new PGExprArg(t, 1), new PGExprArg(c, 1), new PGExprArg(v, 1)}));
    ad.entryFunction(f);
    // The name is in the tape as soon as f has been entered, even without setup. Value, degree and
    // the other questions below are asked in this state.
    ASSERT_GE(t->order, 0);
    EXPECT_DOUBLE_EQ(t->getValue(), 6.0);
    EXPECT_EQ(t->getDegree(), 1);
    // constState is set back to -1 so that isConstant has to work out its answer again and cannot
    // return one it kept earlier.
    t->constState = -1;
    EXPECT_FALSE(t->isConstant());
    c->constState = -1;
    EXPECT_TRUE(c->isConstant());
    EXPECT_EQ(c->getDegree(), 0);
    // The name v is 1*y and so counts as the variable y itself. The name t is 3*x, which is no
    // plain variable but still a single linear term, with coefficient 3.
    EXPECT_EQ(v->asVariable(), y);
    EXPECT_EQ(t->asVariable(), nullptr);
    double coef = 0.0;
    EXPECT_EQ(getSingleLinearTerm(t, coef), x);
    EXPECT_DOUBLE_EQ(coef, 3.0);
    // The factor 2 given here multiplies the 3 in the definition of t, and the result 6 is added
    // to the engine's linear terms.
    t->TDgetLinearCoefVal(2.0, &ad);
    ASSERT_EQ(ad.nlelm, 1);
    EXPECT_EQ(ad.linVar[0], x->order);
    EXPECT_DOUBLE_EQ(ad.linCoef[0], 6.0);
}

TEST_F(TapeTest, EntryAfterSetupIsRefused) {
    // The braces run in a child process, so the exit ends only the child. A tape that is set up
    // takes no new function until undoSetup has been called.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            AD ad;
            PGVar* x = new PGVar("x", 1.0);
            ad.entryFunction(named("f", entity(SumEF_instance, {new PGVarArg(x, 1)})));
            ad.setup();
            ad.entryFunction(named("g", entity(SumEF_instance, {new PGVarArg(x, 1)})));
        },
        testing::ExitedWithCode(1), "AD::entryFunction misuse");
}

TEST_F(TapeTest, TsortStopsAtTerminationNodesAndEmptyEntities) {
    // A termination node is never placed in the tape itself; its parents refer to what it stands
    // for. Sorting it directly is an error and ends the process.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            AD ad;
            PGExprName* t = new PGExprName("t");
            t->markAsTermination();
            t->Tsort(&ad);
        },
        testing::ExitedWithCode(1), "PGExpr::Tsort\\(\\) should not be called for termination node\\.\n");
    // An entity without arguments has nothing to evaluate. It is refused when the function is
    // entered and still has order -1, which the message prints.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            AD ad;
            PGExprEntity* empty = new PGExprEntity("sum", SumEF_instance, 0, nullptr);
            ad.entryFunction(named("f", empty));
        },
        testing::ExitedWithCode(1), "Tsort: empty function found whose Order = -1\n");
}

TEST_F(TapeTest, NameWithoutDefinitionBecomesANodeWithoutSons) {
    AD ad;
    PGExprName* u = new PGExprName("u");
    ad.entryFunction(named("f", entity(SumEF_instance, {new PGExprArg(u, 1)})));
    // The undefined name gets a place like any other son. Its record shows no sons and the sum as
    // evaluation function.
    ASSERT_EQ(u->order, 0);
    EXPECT_EQ(ad.rec.nSons[0], 0);
    EXPECT_EQ(ad.rec.ef[0], SumEF_instance);
}

TEST_F(TapeTest, PrintCounts) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    ad.entryFunction(named("f", entity(SumEF_instance, {new PGVarArg(x, 1), new PGDoubleArg(2)})));
    ad.setup();
    testing::internal::CaptureStdout();
    ad.printCounts();
    // The count nExpr is 2 because setup adds the root to the sum. The linear counts are 0, since
    // x is a son in the tape and not a term of a separate linear part.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "nVar :1 nExpr:2 nPGDouble:1 nFunc:1 \nnlelm:0 ngelm:0 nhelm:0 \n");
}

// ------------------------------------------------------------------ writer

TEST_F(TapeTest, CoefficientsAndLineWrapping) {
    // A coefficient of 1 can be left out, negative ones are put in brackets so that they can
    // follow an operator, and 0 is written with two leading blanks.
    struct Case {
        double c;
        bool omitOne;
        const char* text;
    } cases[] = {{1.0, true, ""},     {1.0, false, "1"},       {-1.0, true, "(-1)"}, {0.0, true, "  0"},
                 {0.5, true, "0.5"},  {-2.5, true, "(-2.5)"}, {3.0, true, "3"},     {1e12, true, "1e+12"}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // The column is a global that persists between calls. Without the reset an earlier case
        // could push a later one over the line limit and add a line break to its text.
        pg_writer_column = 0;
        writeCoefficient(c.c, c.omitOne);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.c;
    }
    testing::internal::CaptureStdout();
    pg_writer_column = 0;
    // The lengths are chosen around the limit: 60 + 9 = 69 still fits on the line, while 69 + 10 =
    // 79 does not.
    std::string a(60, 'a'), b(9, 'b'), c(10, 'c');
    writeToken(a.c_str());
    writeToken(b.c_str());  // column 69: fits
    writeToken(c.c_str());  // would reach 79
    EXPECT_EQ(testing::internal::GetCapturedStdout(), a + b + "\n        " + c);
    // A wrapped line starts with 8 blanks, so after the 10 characters of c the column is 18.
    EXPECT_EQ(pg_writer_column, 18);
    testing::internal::CaptureStdout();
    writeToken(";\n");
    writeToken("\n");
    writeToken(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ";\n\n        \n");
    // The last output ends with a newline, and the column must be back at 0 to match, or the next
    // token would wrap too early.
    EXPECT_EQ(pg_writer_column, 0);
}

TEST_F(TapeTest, DescribeWritesModelText) {
    PGVar* x = new PGVar("x", 1.0);
    PGVar* anon = new PGVar(nullptr, 1.0);
    PGExprName* vx = varName(x);
    PGExprName* va = varName(anon);
    PGExprEntity* e = new PGExprEntity("sum", SumEF_instance, vx, va);
    // The weights are set on the arguments, after the constructor has wrapped the two names. The
    // same names could have other weights under another parent.
    e->args[0]->coef = 2.0;
    e->args[1]->coef = -1.0;
    PGExprName* f = named("f", e);
    // With -1 the name is written as a definition with its right side, ending in a semicolon and
    // newline. With 0, as below, only the expression itself is written.
    EXPECT_EQ(describeText(f, -1), "f = (2(x )+ (-1)(<NONAME> ));\n");
    EXPECT_EQ(describeText(va, 0), "<NONAME> ");
    PGExprEntity* p = new PGExprEntity("pow", PowEF_instance, varName(x), new PGExprEntity(2.0));
    EXPECT_EQ(describeText(p, 0), "pow( (x ), 2 ) ");
    // No engine was given these graphs, so the test releases both roots itself.
    f->release();
    p->release();
}

// --------------------------------------------------------------- variables

TEST_F(TapeTest, VariablesRegisterOnceAndMapDomainPositions) {
    AD ad;
    PGVar* v = new PGVar(nullptr, 0.0);
    EXPECT_STREQ(v->getName(), "<NONAME>");
    testing::internal::CaptureStdout();
    v->print(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<NONAME>;\n");
    v->enterIntoAD(&ad);
    // The second call must find the variable already registered. It keeps order 0, and the count
    // stays at 1.
    v->enterIntoAD(&ad);
    EXPECT_EQ(ad.nVar, 1);
    EXPECT_EQ(v->order, 0);

    PGVar w("w", 0.0);
    // Without a domain the kind is 0 and the size -1. valueOfPosition then returns false without
    // stopping the process.
    int n = 0;
    EXPECT_EQ(w.getDomainKind(n), 0);
    EXPECT_EQ(n, -1);
    double out = -1.0;
    EXPECT_FALSE(w.valueOfPosition(1.0, out));
    ConstSetNodeGeneral* dom = intDomain({3, 5, 9});
    int table[3] = {3, 5, 9};
    w.setDomain(0, dom, table);
    EXPECT_EQ(w.getDomainKind(n), 1);
    EXPECT_EQ(n, 3);
    // The fraction of a position is cut off: 1.7 becomes 1, and the table {3, 5, 9} gives 5. The
    // reverse lookup of 9 gives 2, and a value not in the table, such as 4, gives -1.
    EXPECT_TRUE(w.valueOfPosition(1.7, out));
    EXPECT_EQ(out, 5.0);
    EXPECT_EQ(w.positionOfValue(9.0), 2);
    EXPECT_EQ(w.positionOfValue(4.0), -1);
    w.setDomain(1, dom, nullptr);
    // The kind depends on the table and not just on the first argument of setDomain. Without a
    // table there are no positions to map.
    EXPECT_EQ(w.getDomainKind(n), 2);
    EXPECT_FALSE(w.valueOfPosition(1.0, out));
    // The first index that is set stays. A later, different one is refused with false and leaves 4
    // in place.
    EXPECT_TRUE(w.setSysIndex2(4));
    EXPECT_FALSE(w.setSysIndex2(7));
    EXPECT_EQ(w.sysIndex2, 4);
}

TEST_F(TapeTest, VariableFatalStops) {
    // A new variable has no references, so taking one away would give -1. That stops the process
    // instead of leaving a negative count behind.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            PGVar v("v", 0.0);
            v.decRef_count();
        },
        testing::ExitedWithCode(1), "PGVar::decRef_count impossible\\. ref_count = -1\n");
    auto outside = [](double position) {
        stdout_to_stderr();
        PGVar v("v", 0.0);
        int table[3] = {3, 5, 9};
        v.setDomain(0, intDomain({3, 5, 9}), table);
        double out;
        v.valueOfPosition(position, out);
    };
    // Valid positions for three values run from 0 up to but not including 3, so 3.0 is the first
    // one too high. NaN makes every comparison false, so it must be rejected although it is
    // neither below 0 nor above the end.
    const double bad[] = {3.0, -1.0, std::nan("")};
    for (double position : bad) {
        EXPECT_EXIT(outside(position), testing::ExitedWithCode(1), "Impossible.*variable v position");
    }
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            PGExprName* n = new PGExprName("n");
            n->decRef_count();
        },
        testing::ExitedWithCode(1), "PGExprName::decRef_count impossible\\. ref_count = -1");
}

}  // namespace

namespace {

using GraphTapeTest = ExprTest;

TEST_F(GraphTapeTest, TerminationNamesPassThroughToTheirDefinitionAndMarkTheirParents) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    // The name leaf stands for x and is marked as a termination node. The product uses it with
    // weight 3, so its value is 3*2*3 = 18 and the whole function gives 19.
    PGExprName* leaf = new PGExprName("leaf");
    leaf->setDefinition(x);
    leaf->markAsTermination();
    // Once marked, the name reports a fixed label in place of its own.
    EXPECT_STREQ(leaf->getLabel(), "term.Node");
    PGExprEntity* e = entity(ProdEF_instance, {new PGExprArg(leaf, 3.0), new PGVarArg(y, 1.0)});
    PGExprEntity* top = entity(SumEF_instance, {new PGExprArg(e, 1.0), new PGDoubleArg(1.0)});
    PGExprName* f = named("f", top);
    ad.entryFunction(f);
    // The record points at x itself, with the termination name's coefficient.
    ASSERT_EQ(e->order, 0);
    EXPECT_EQ(ad.rec.sonType[0][0], SON_VAR);
    EXPECT_EQ(ad.rec.sonIndex[0][0], x->order);
    EXPECT_DOUBLE_EQ(ad.rec.sonCoef[0][0], 3.0);
    EXPECT_DOUBLE_EQ(ad.eval(f), 19.0);
    // Only the part that depends on the termination name is unmarked for re-entry.
    EXPECT_EQ(f->markTermination(), 1);
    EXPECT_EQ(e->dependsOnTermination, 1);
    // The reset goes down from the two arguments of top and not from top itself. The entity e
    // loses its order and engine, the number loses its index, and top keeps order 1.
    top->args[1]->resetTapeMarks();
    top->args[0]->resetTapeMarks();
    EXPECT_EQ(e->order, -1);
    EXPECT_EQ(e->ad, nullptr);
    EXPECT_EQ(top->order, 1);
    EXPECT_EQ(static_cast<PGDoubleArg*>(top->args[1])->index, -1);
}

TEST_F(GraphTapeTest, ClonesAreIndependentCopiesAndUndefinedNamesAreCollected) {
    PGVar* x = new PGVar("x", 2.0);
    PGExprName* u = new PGExprName("u");
    PGExprEntity* e = entity(SumEF_instance, {new PGVarArg(x, 2.0), new PGExprArg(u, 1.0),
                                              new PGExprArg(named("k", new PGExprEntity(5.0)), -1.0)});
    int count = 0;
    ExprBlock undefined;
    // Only u is collected. The variable x is a leaf, and k has a definition, the number 5.
    e->collectUndefinedNames(count, undefined);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(undefined[0], u);
    // The test built e outside any engine and gives it back itself once the names have been read.
    e->release();
    // Variable arguments are never copied; clone an entity without them.
    PGExprEntity* c = entity(SumEF_instance, {new PGDoubleArg(4.0), new PGCharArg("t")});
    PGExpr* copy = c->clone();
    ASSERT_NE(copy, c);
    ASSERT_EQ(copy->nArg(), 2);
    // The copy has argument objects of its own with equal contents, so a change to one graph does
    // not reach the other.
    EXPECT_NE(copy->getArg(0), c->args[0]);
    EXPECT_EQ(copy->getArg(0)->number, c->args[0]->number);
    char buf[32];
    // The arguments are joined with the operator of the sum, the number as digits and the
    // character argument as it stands. The buffer belongs to the caller, who passes its size
    // along.
    EXPECT_STREQ(copy->getValueText(sizeof buf, buf), "4+t");
    PGExprName* k = named("k2", entity(SumEF_instance, {new PGDoubleArg(1.5)}));
    Arg* w = k->argToWeightedClone(2.0);
    // The weight 2 sits on the new argument: 2*1.5 = 3. The name k itself still gives 1.5.
    EXPECT_DOUBLE_EQ(w->eval(), 3.0);
    EXPECT_DOUBLE_EQ(k->getValue(), 1.5);
}

}  // namespace

namespace {

using ModelTest = ExprTest;

// A few rows as system expansion builds them: each root is simplified,
// recognised as one weighted variable or entered; the values of the set-up
// tape equal the values of the graph before simplification.
TEST_F(ModelTest, SimplifiedRowsEvaluateOnTheTapeAsInTheGraph) {
    AD ad;
    PGVar* x = new PGVar("x", 1.5);
    PGVar* y = new PGVar("y", -2.0);
    PGVar* z = new PGVar("z", 0.25);
    PGExprName* xy = new PGExprName("xy");
    // Both the first and the third row use xy, so simplification must leave it usable by each of
    // them.
    xy->setDefinition(new PGExprEntity("prod", ProdEF_instance, varName(x), varName(y)));
    // Each body is put under a root name of its own, since simplify and entryFunction below are
    // called on names.
    auto row = [&](PGExpr* body) {
        PGExprName* r = new PGExprName("row");
        r->setDefinition(body);
        return r;
    };
    std::vector<PGExprName*> rows = {
        // xy + 3*(z - 1)
        row(new PGExprEntity("sum", SumEF_instance, xy,
                             new PGExprEntity("prod", ProdEF_instance, new PGExprEntity(3.0),
                                              new PGExprEntity("sub", SubEF_instance, varName(z),
                                                               new PGExprEntity(1.0))))),
        // (x - 2y) / 4
        row(new PGExprEntity("div", DivEF_instance,
                             new PGExprEntity("sub", SubEF_instance, varName(x),
                                              new PGExprEntity("prod", ProdEF_instance, new PGExprEntity(2.0),
                                                               varName(y))),
                             new PGExprEntity(4.0))),
        // pow(x, 2) + xy / z
        row(new PGExprEntity("sum", SumEF_instance,
                             new PGExprEntity("pow", PowEF_instance, varName(x), new PGExprEntity(2.0)),
                             new PGExprEntity("div", DivEF_instance, xy, varName(z)))),
        // 5 * (2 * z): one weighted variable
        row(new PGExprEntity("prod", ProdEF_instance, new PGExprEntity(5.0),
                             new PGExprEntity("prod", ProdEF_instance, new PGExprEntity(2.0), varName(z)))),
    };
    // The values are read before simplify rewrites the graphs. They are -5.25, 1.375, -9.75 and
    // 2.5 for the four rows.
    std::vector<double> before;
    for (PGExprName* r : rows) before.push_back(r->getValue());
    std::vector<PGExprName*> entered;
    for (size_t i = 0; i < rows.size(); ++i) {
        PGExprName* r = rows[i];
        simplify(r);
        double c = 0.0;
        // The search for a single term is made only for degree 0 or 1, so a quadratic row is not
        // tried. A result other than null means the row needs no place in the tape.
        PGVar* single = r->getDegree() <= 1 ? getSingleLinearTerm(r, c) : nullptr;
        if (single) {
            EXPECT_EQ(single, z);
            // The nested factors are multiplied out: 5*(2*z) = 10*z, which at z = 0.25 equals the
            // 2.5 from before.
            EXPECT_DOUBLE_EQ(c, 10.0);
            EXPECT_DOUBLE_EQ(c * single->value, before[i]);
            continue;
        }
        ad.entryFunction(r);
        entered.push_back(r);
    }
    // The fourth row was left out as a weighted variable, so function f of the engine is
    // entered[f] and also before[f].
    ASSERT_EQ(entered.size(), 3u);
    EXPECT_EQ(xy->order >= 0, true);
    ad.setup();
    for (size_t f = 0; f < entered.size(); ++f) EXPECT_DOUBLE_EQ(ad.eval(entered[f]), before[f]) << f;
    // The row (x - 2y)/4 became a linear sum over x and y.
    EXPECT_EQ(entered[1]->getDegree(), 1);
    // The name xy is still one node after simplification, with a parent in the first row and one
    // in the third.
    EXPECT_EQ(ad.nParents(ad.nVar + xy->order), 2);
}

// A son that is already in the tape (a name shared with a function entered
// before) is recorded from its place directly; the record must be the one
// the full entry gives when the same name is sorted with this function.
TEST_F(TapeTest, SonsAlreadyInTheTapeAreRecordedAsWhenSortedWithTheFunction) {
    // The first two values are 0 and 1 because they also serve as indices into Built::shared. A
    // new kind has to go after them.
    enum Kind { kShared0, kShared1, kNumber, kVariable };
    struct Son {
        Kind kind;
        double value;  // the coefficient, or the number
    };
    // The cases place numbers at the front, in the middle and at the end, and one uses the same
    // shared name twice with different coefficients.
    const std::vector<std::vector<Son>> cases = {
        {{kShared0, 2.5}, {kNumber, 3.0}, {kShared1, -1.0}, {kVariable, 1.0}},
        {{kNumber, 1.0}, {kShared0, 1.0}},
        {{kShared0, 1.0}, {kShared0, -2.0}},
        {{kVariable, 4.0}, {kShared1, 0.5}, {kNumber, 7.0}, {kNumber, 8.0}},
    };
    struct Built {
        PGExprEntity* body;
        PGExprName* shared[2];
        PGVar* x;
    };
    // The same graph, fresh for each engine; `before` first enters a function
    // over both shared names, so that they are in the tape already.
    auto enter = [](AD& ad, const std::vector<Son>& sons, bool before) {
        Built b;
        b.x = new PGVar("x", 2.0);
        PGVar* y = new PGVar("y", 3.0);
        b.shared[0] = named("s0", entity(ProdEF_instance, {new PGVarArg(b.x, 1), new PGVarArg(y, 1)}));
        b.shared[1] = named("s1", entity(SumEF_instance, {new PGVarArg(y, 1), new PGDoubleArg(2)}));
        // With this extra function the shared names already have orders when g is entered. Without
        // it they are placed by entering g.
        if (before)
            ad.entryFunction(named("f0", entity(SumEF_instance, {new PGExprArg(b.shared[0], 1),
                                                                  new PGExprArg(b.shared[1], 1)})));
        std::vector<Arg*> args;
        for (const Son& s : sons) {
            if (s.kind == kNumber) args.push_back(new PGDoubleArg(s.value));
            else if (s.kind == kVariable) args.push_back(new PGVarArg(b.x, s.value));
            else args.push_back(new PGExprArg(b.shared[s.kind], s.value));
        }
        b.body = new PGExprEntity(SumEF_instance, static_cast<int>(args.size()), args.data());
        ad.entryFunction(named("g", b.body));
        return b;
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // The engine direct has f0 and then g, the other has g alone. Node orders and constant
        // indices therefore differ, and are compared through the graph objects or the values.
        AD direct, sorted;
        const Built d = enter(direct, cases[c], true);
        const Built s = enter(sorted, cases[c], false);
        const int ud = d.body->order, us = s.body->order;
        // The record has one son for each argument, so the name used twice in the third case stays
        // as two entries with coefficients 1 and -2 and is not merged.
        ASSERT_EQ(direct.rec.nSons[ud], static_cast<int>(cases[c].size())) << c;
        ASSERT_EQ(sorted.rec.nSons[us], direct.rec.nSons[ud]) << c;
        EXPECT_EQ(sorted.rec.nNonConst[us], direct.rec.nNonConst[ud]) << c;
        for (int k = 0; k < direct.rec.nSons[ud]; ++k) {
            // The records put numbers last, so k is not the argument number. In the first case the
            // arguments are stored in the order 0, 2, 3, 1, and sonPos leads back to the right
            // Son.
            const int pos = direct.rec.sonPos[ud][k];
            EXPECT_EQ(sorted.rec.sonPos[us][k], pos) << c << "/" << k;
            EXPECT_EQ(sorted.rec.sonType[us][k], direct.rec.sonType[ud][k]) << c << "/" << k;
            EXPECT_EQ(sorted.rec.sonCoef[us][k], direct.rec.sonCoef[ud][k]) << c << "/" << k;
            const Son& son = cases[c][pos];
            if (son.kind == kShared0 || son.kind == kShared1) {
                EXPECT_EQ(direct.rec.sonType[ud][k], SON_NODE) << c << "/" << k;
                EXPECT_EQ(direct.rec.sonIndex[ud][k], d.shared[son.kind]->order) << c << "/" << k;
                EXPECT_EQ(sorted.rec.sonIndex[us][k], s.shared[son.kind]->order) << c << "/" << k;
                EXPECT_EQ(direct.rec.sonCoef[ud][k], son.value) << c << "/" << k;
            } else if (son.kind == kVariable) {
                EXPECT_EQ(direct.rec.sonIndex[ud][k], d.x->order) << c << "/" << k;
                EXPECT_EQ(sorted.rec.sonIndex[us][k], s.x->order) << c << "/" << k;
            } else {
                // Constants are numbered in entry order: compared by value.
                EXPECT_EQ(direct.constants[direct.rec.sonIndex[ud][k]], son.value) << c << "/" << k;
                EXPECT_EQ(sorted.constants[sorted.rec.sonIndex[us][k]], son.value) << c << "/" << k;
            }
        }
        direct.setup();
        sorted.setup();
        // The same function has index 1 in one engine and 0 in the other. With s0 = 6 and s1 = 5
        // the first case gives 15 + 3 - 5 + 2 = 15.
        EXPECT_DOUBLE_EQ(direct.eval(direct.functions[1]), sorted.eval(sorted.functions[0])) << c;
    }
}

}  // namespace

namespace {

// Enough functions that the record arrays and the function lists grow
// through many doublings: every record written on the way is read back
// intact, before setup, after it and after undoing it.
TEST_F(TapeTest, RecordsSurviveTheGrowthOfALongTape) {
    AD ad;
    const int n = 300;
    std::vector<PGVar*> vars;
    std::vector<PGExprName*> roots;
    std::vector<PGExprEntity*> inner;
    for (int i = 0; i < n; ++i) vars.push_back(new PGVar(("v" + std::to_string(i)).c_str(), 1.0 + i));
    for (int i = 0; i < n; ++i) {
        // Inner product v_i * v_{i+1}, then a sum with 1 to 3 more sons.
        PGExprEntity* p = entity(ProdEF_instance, {new PGVarArg(vars[i], 1), new PGVarArg(vars[(i + 1) % n], 1)});
        inner.push_back(p);
        PGExprEntity* s;
        if (i % 3 == 0)
            s = entity(SumEF_instance, {new PGExprArg(p, 1)});
        else if (i % 3 == 1)
            s = entity(SumEF_instance, {new PGExprArg(p, 2), new PGDoubleArg(i)});
        else
            s = entity(SumEF_instance, {new PGDoubleArg(-i), new PGExprArg(p, 1), new PGVarArg(vars[i], 3)});
        roots.push_back(named(("f" + std::to_string(i)).c_str(), s));
        // The returned index must equal i, because the checks below use i for the function in each
        // of the engine's lists.
        ASSERT_EQ(ad.entryFunction(roots.back()), i);
    }
    auto want = [&](int i) {
        // This is the expected value worked out without the engine. For i = 1 it is 2*2*3 + 1 =
        // 13, and for i = 2 it is -2 + 3*4 + 3*3 = 19.
        const double x = 1.0 + i, y = 1.0 + (i + 1) % n;
        return i % 3 == 0 ? x * y : i % 3 == 1 ? 2 * x * y + i : -i + x * y + 3 * x;
    };
    ASSERT_EQ(ad.nFunc, n);
    ASSERT_EQ(ad.nExpr, 2 * n);  // product and sum of every row; the roots wait for setup
    for (int i = 0; i < n; ++i) {
        // Before setup nodes and records share the plain order as index. After it the records are
        // shifted by nVar, while nodes is still read without the shift.
        ASSERT_EQ(ad.nodes[inner[i]->order], inner[i]) << i;
        EXPECT_EQ(ad.rec.nSons[inner[i]->order], 2) << i;
        EXPECT_EQ(ad.frec.nSons[i], 1) << i;  // the root's one son: its sum
        // No function has a linear part, so all rows start at 0, and -1 marks a missing constant
        // part.
        EXPECT_EQ(ad.linRowStart[i], 0) << i;
        EXPECT_EQ(ad.constPartPos[i], -1) << i;
        EXPECT_DOUBLE_EQ(ad.eval(roots[i]), want(i)) << i;
    }

    ad.setup();
    EXPECT_EQ(ad.nExpr, 3 * n);
    for (int i = 0; i < n; ++i) {
        const int r = ad.rootIndex(i);
        EXPECT_EQ(ad.nodes[r - ad.nVar], roots[i]) << i;
        EXPECT_EQ(ad.rec.nSons[r], 1) << i;
        EXPECT_EQ(ad.rec.nSons[ad.nVar + inner[i]->order], 2) << i;
        EXPECT_DOUBLE_EQ(ad.evalFunction(i), want(i)) << i;
    }
    // Setup puts the variables in front of the node records, and these new entries must read as
    // having no sons, whatever stood in their places before.
    for (int v = 0; v < ad.nVar; ++v) EXPECT_EQ(ad.rec.nSons[v], 0) << v;

    ad.undoSetup();
    // Undoing takes the 300 roots out again, from 900 nodes back to 600. Their son lists return to
    // frec, and node records are found at the plain order once more.
    EXPECT_EQ(ad.nExpr, 2 * n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(ad.frec.nSons[i], 1) << i;
        EXPECT_EQ(ad.rec.nSons[inner[i]->order], 2) << i;
    }
    ad.setup();
    // A second setup on the same arrays must give the same values, so nothing from the first one
    // may be left behind.
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(ad.evalFunction(i), want(i)) << i;
}

}  // namespace

namespace {

// Trees under entered roots are freed before setup where only the engine
// holds them; the tape answers for them after setup as it would have.
TEST_F(TapeTest, EnteredRowsReleaseTheTreesOnlyTheEngineHolds) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    PGExprName* s = named("s", entity(ProdEF_instance, {new PGVarArg(x, 1), new PGVarArg(y, 1)}));
    // The count is set before the rows are built, so the references from f0 and f2 add to it and
    // bring it to 3.
    s->ref_count = 1;  // a holder outside the rows
    PGExprName* f0 = named("f0", entity(SumEF_instance, {new PGExprArg(s, 1), new PGDoubleArg(4)}));
    PGExprName* f1 = named("f1", entity(SumEF_instance, {new PGVarArg(x, 5), new PGDoubleArg(1)}));
    PGExprName* f2 = named("f2", entity(ProdEF_instance, {new PGExprArg(s, 2), new PGVarArg(y, 1)}));
    PGExprName* f3 = named("f3", entity(SumEF_instance, {new PGVarArg(y, 1), new PGVarArg(x, 1)}));
    PGExprName* roots[] = {f0, f1, f2, f3};
    for (PGExprName* r : roots) ad.entryFunction(r);
    // The second holder makes f3 the counterexample: its tree has to stay, because someone other
    // than the engine may still walk it.
    f3->incRef_count();  // a root someone else also holds
    const double want[] = {10.0, 11.0, 36.0, 5.0};

    // Only the functions entered from the given one on are looked at.
    EXPECT_EQ(release_rows_entered_since(&ad, 1), 2);
    EXPECT_NE(f0->definition, nullptr);
    EXPECT_EQ(f1->definition, nullptr);
    EXPECT_EQ(f2->definition, nullptr);
    EXPECT_NE(f3->definition, nullptr);
    // The shared name lost f2's reference and keeps its own definition.
    EXPECT_EQ(s->ref_count, 2);
    EXPECT_NE(s->definition, nullptr);
    // The second call starts at 0 and finds f0. The rows freed before have no definition any more
    // and are not counted again.
    EXPECT_EQ(release_rows_entered_since(&ad, 0), 1);  // f0 now
    EXPECT_EQ(s->ref_count, 1);
    EXPECT_EQ(release_rows_entered_since(&ad, 0), 0);

    ad.setup();
    EXPECT_EQ(release_rows_entered_since(&ad, 0), 0);  // set up: nothing is done
    for (int f = 0; f < 4; ++f) EXPECT_DOUBLE_EQ(ad.evalFunction(f), want[f]) << f;
    // Three of the roots have no tree left, so their values can only come from the tape. f2, for
    // example, gives 2*6*3 = 36.
    for (int f = 0; f < 4; ++f) EXPECT_DOUBLE_EQ(roots[f]->getValue(), want[f]) << f;
    EXPECT_EQ(f2->getDegree(), 3);  // 2*(x*y)*y
    // After setup the usual release finds only the root still held twice.
    EXPECT_EQ(release_entered_definitions(&ad), 0);
    f3->decRef_count();
    EXPECT_EQ(release_entered_definitions(&ad), 1);
    EXPECT_DOUBLE_EQ(f3->getValue(), 5.0);
}

}  // namespace
