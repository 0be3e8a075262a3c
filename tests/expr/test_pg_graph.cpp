// Program graph: building, lifting, simplification, arguments, degree,
// constancy and linear coefficients.
#include <fenv.h>

#include <csignal>
#include <functional>
#include <string>

#include "expr/deep_stack.h"
#include "expr/ef_aggregate.h"
#include "expr/ef_numeric.h"
#include "expr_fixture.h"

namespace {

using GraphTest = ExprTest;

TEST_F(GraphTest, NestedConstantProductsSimplifyToOneWeightedVariable) {
    PGVar* x = new PGVar("x", 1.0);
    PGExprName* n = new PGExprName("n");
    // The inner product is 2 * x and the outer one 3 * (2 * x), so both numbers end up in the
    // weight: 3 * 2 = 6. The definition then needs no operation node, just a weighted variable
    // argument.
    PGExpr* inner = new PGExprEntity("prod", ProdEF_instance, new PGExprEntity(2.0), varName(x));
    n->setDefinition(new PGExprEntity("prod", ProdEF_instance, new PGExprEntity(3.0), inner));
    simplify(n);
    ASSERT_NE(n->definition, nullptr);
    EXPECT_EQ(n->definition->type, ARG_VAR);
    EXPECT_EQ(n->definition->asVariable(), nullptr);  // weighted, not x itself
    EXPECT_EQ(static_cast<PGVarArg*>(n->definition)->var, x);
    EXPECT_DOUBLE_EQ(n->definition->coef, 6.0);
    // A return of 0 from reduce means that the pass changed nothing, so simplify has reached the
    // fixed point.
    EXPECT_EQ(n->reduce(), 0);
    // The name goes before the variable because its definition still refers to x.
    delete n;
    delete x;
}

// An operation over an operator takes the label the operator keeps from the
// name pool: the pool's own kept copy of the text, made again once the pool
// is renewed or the operator is renamed (never an earlier pool's text).
TEST_F(GraphTest, OperationLabelsAreThePoolsCopyOfTheOperatorsName) {
    // The label pointer is taken before the node is deleted and read afterwards. This works
    // because the text belongs to the name pool and not to the node.
    auto label_of = [](const char* label) {
        PGExprEntity* e = new PGExprEntity(label, SumEF_instance, new PGExprEntity(1.0), new PGExprEntity(2.0));
        const char* l = e->name;
        delete e;
        return l;
    };
    const char* own = SumEF_instance->name;
    const char* first = label_of(own);
    EXPECT_STREQ(first, own);
    EXPECT_NE(first, own);                 // a copy in the pool
    EXPECT_EQ(label_of(own), first);       // one kept copy per text
    // The string holds the same characters at another address, so the match must be made on the
    // text and not on the pointer.
    const std::string text(own);
    EXPECT_EQ(label_of(text.c_str()), first);  // the same text through another pointer
    EXPECT_STREQ(label_of("other label"), "other label");

    const char* renamed = "renamed operator";
    // The operator object is shared by the whole program, so its name has to be put back below;
    // otherwise later expressions would carry the renamed label.
    SumEF_instance->name = renamed;
    EXPECT_STREQ(label_of(renamed), renamed);
    SumEF_instance->name = own;
    EXPECT_EQ(label_of(own), first);

    // A new pool: the label is a copy there (the old pool's text is gone).
    run_pool_deletion_sequence();
    run_pool_creation_sequence();
    // The pointer in first belonged to the deleted pool and must not be read any more. The new
    // label is therefore compared with the operator's own text and with a second request.
    const char* again = label_of(own);
    EXPECT_STREQ(again, own);
    EXPECT_EQ(label_of(own), again);
}

TEST_F(GraphTest, SubtractionIsStoredAsSumWithNegatedSecondCoefficient) {
    PGVar* x = new PGVar("x", 5.0);
    PGVar* y = new PGVar("y", 2.0);
    // The constructor turns x - y into 1 * x + (-1) * y, so later passes meet a sum here and no
    // subtraction. The value is 5 - 2 = 3.
    PGExprEntity* d = new PGExprEntity("sub", SubEF_instance, varName(x), varName(y));
    EXPECT_EQ(d->ef, SumEF_instance);
    ASSERT_EQ(d->narg, 2);
    EXPECT_DOUBLE_EQ(d->args[0]->coef, 1.0);
    EXPECT_DOUBLE_EQ(d->args[1]->coef, -1.0);
    EXPECT_DOUBLE_EQ(d->getValue(), 3.0);
    d->release();
}

TEST_F(GraphTest, ZeroConstantsAndZeroFactorsFold) {
    // A sum of two zeros keeps one argument 0.0.
    PGExprEntity* zeros = new PGExprEntity("sum", SumEF_instance, new PGExprEntity(0.0), new PGExprEntity(0.0));
    ASSERT_EQ(zeros->narg, 2);
    zeros->reduce();
    ASSERT_EQ(zeros->narg, 1);
    EXPECT_EQ(zeros->args[0]->type, ARG_DOUBLE);
    EXPECT_EQ(zeros->args[0]->eval(), 0.0);
    zeros->release();

    // 0 * x and 0 / x become the constant 0.0.
    PGVar* x = new PGVar("x", 4.0);
    struct Case {
        EF* ef;
    } cases[] = {{ProdEF_instance}, {DivEF_instance}};
    // Both operators have the zero as first operand, so the result is 0.0 whatever x is, and the
    // variable must vanish from the definition.
    for (const Case& c : cases) {
        PGExprName* n = new PGExprName("n");
        n->setDefinition(new PGExprEntity("op", c.ef, new PGExprEntity(0.0), varName(x)));
        simplify(n);
        ASSERT_NE(n->definition, nullptr) << c.ef->name;
        EXPECT_EQ(n->definition->type, ARG_DOUBLE) << c.ef->name;
        EXPECT_EQ(n->definition->eval(), 0.0) << c.ef->name;
        delete n;
    }
    // A count of 0 shows that the folded operations let go of x; a reference left behind would
    // show up here.
    EXPECT_EQ(x->ref_count, 0);
    delete x;
}

TEST_F(GraphTest, SumMergesSeveralNumbersBehindTheOtherArguments) {
    PGVar* x = new PGVar("x", 1.0);
    // The numbers stand before, between and after the variable: 2 + 3 + 0 = 5. The merged number
    // goes behind x, so x moves to position 0. The first pass reports a change with 1 and the
    // second returns 0.
    PGExprEntity* s = entity(SumEF_instance, {new PGDoubleArg(2.0), new PGVarArg(x, 1.0), new PGDoubleArg(3.0),
                                              new PGDoubleArg(0.0)});
    EXPECT_EQ(s->reduce(), 1);
    ASSERT_EQ(s->narg, 2);
    EXPECT_EQ(s->args[0]->type, ARG_VAR);
    EXPECT_EQ(s->args[1]->type, ARG_DOUBLE);
    EXPECT_DOUBLE_EQ(s->args[1]->eval(), 5.0);
    EXPECT_EQ(s->reduce(), 0);
    s->release();
    delete x;
}

// Numbers that cancel in a sum held by a chain of one-argument operations
// are dropped in the pass that merges them, one pass earlier than the
// general rule would; the simplified tree must be the one the plain passes
// give, and elsewhere the plain rule stays.
TEST_F(GraphTest, CancelledNumbersGiveTheTreeOfThePlainPasses) {
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    PGVar* z = new PGVar("z", 4.0);
    // (x + y + 3) - 3, the shape a row "a + x + y != 3" takes for a = 3.
    auto cancelling = [&](double k) {
        PGExprEntity* inner =
            entity(SumEF_instance, {new PGDoubleArg(k), new PGExprArg(varName(x), 1), new PGExprArg(varName(y), 1)});
        return entity(SumEF_instance, {new PGExprArg(inner, 1), new PGDoubleArg(-3.0)});
    };
    struct Case {
        const char* what;
        bool early;  // the zero goes in the merging pass
        // The case is a builder and not a finished tree, because reduction changes a tree in place
        // and the test needs two equal trees, one for each way of reducing.
        std::function<PGExprName*()> build;
    } cases[] = {
        {"held by a one-argument operation", true,
         [&] { return named("r", entity(NotZeroEF_instance, {new PGExprArg(cancelling(3.0), 1)})); }},
        {"held by the root name", true, [&] { return named("r", cancelling(3.0)); }},
        {"numbers that do not cancel", false,
         [&] { return named("r", entity(NotZeroEF_instance, {new PGExprArg(cancelling(5.0), 1)})); }},
        {"beside another argument", false,
         [&] {
             return named("r", entity(SumEF_instance, {new PGExprArg(entity(NotZeroEF_instance,
                                                                               {new PGExprArg(cancelling(3.0), 1)}),
                                                                        1),
                                                         new PGExprArg(varName(z), 1)}));
         }},
        {"divided by a number (the division goes first)", true,
         [&] {
             return named("r", entity(NotZeroEF_instance,
                                      {new PGExprArg(entity(DivEF_instance, {new PGExprArg(cancelling(3.0), 1),
                                                                             new PGDoubleArg(2.0)}),
                                                     1)}));
         }},
        {"divided by a variable", false,
         [&] {
             return named("r", entity(NotZeroEF_instance,
                                      {new PGExprArg(entity(DivEF_instance, {new PGExprArg(cancelling(3.0), 1),
                                                                             new PGExprArg(varName(z), 1)}),
                                                     1)}));
         }},
        {"one other argument only", false,
         [&] {
             // Here 3 + x - 3 leaves x alone beside the cancelled number, unlike the cases above
             // where x and y both remain. The early drop does not apply.
             PGExprEntity* inner = entity(SumEF_instance, {new PGDoubleArg(3.0), new PGExprArg(varName(x), 1)});
             return named("r", entity(NotZeroEF_instance,
                                      {new PGExprArg(entity(SumEF_instance, {new PGExprArg(inner, 1),
                                                                             new PGDoubleArg(-3.0)}),
                                                     1)}));
         }},
    };
    for (const Case& c : cases) {
        PGExprName* plain = c.build();
        // Arg::newNo is read before and after the passes, so the difference counts the arguments
        // made by reducing and leaves out those made by building.
        int before = Arg::newNo;
        plain->isConstant();
        // The body is empty on purpose: the condition does the work, and the loop ends with the
        // first pass that changes nothing.
        while (plain->reduce()) {
        }
        const int plainArgs = Arg::newNo - before;

        PGExprName* fast = c.build();
        before = Arg::newNo;
        simplify(fast);
        const int fastArgs = Arg::newNo - before;

        // Equal text is checked along with equal values, as two different trees can still evaluate
        // to the same number.
        EXPECT_EQ(describeText(fast, 0), describeText(plain, 0)) << c.what;
        EXPECT_DOUBLE_EQ(fast->getValue(), plain->getValue()) << c.what;
        EXPECT_EQ(fast->reduce(), 0) << c.what;
        // The early drop saves the zero and the pass that removed it.
        if (c.early)
            EXPECT_LT(fastArgs, plainArgs) << c.what;
        else
            EXPECT_EQ(fastArgs, plainArgs) << c.what;
        plain->release();
        fast->release();
    }
    // The variables are shared by the trees of all the cases, so they are deleted only after the
    // last tree is released.
    delete x;
    delete y;
    delete z;
}

// Node-for-node text of a tree: kind, operation, argument count, exact
// coefficients and numbers, variables, names with their holders, and the
// constancy marks.
void dump_arg(Arg* a, std::string& out, int depth);
// dump_expr and dump_arg call each other, one level deeper each time, with two spaces of indent
// per level. A name with several holders is written out again under each of them, with its
// reference count, so lost or extra sharing changes the text. Nothing guards against cycles, and
// the depth of the tree is the depth of the recursion, so this suits small trees without cycles.
void dump_expr(PGExpr* e, std::string& out, int depth) {
    char buf[160];
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (PGExprName* n = e->asName()) {
        std::snprintf(buf, sizeof buf, "name %s rc=%d const=%d\n", n->getLabel(), n->ref_count, n->constState);
        out += buf;
        // A name without a definition ends the branch with its own line.
        if (n->definition) dump_arg(n->definition, out, depth + 1);
    } else if (PGExprEntity* en = e->asEntity()) {
        // An operation may have no operator, and a dash stands in for its name.
        std::snprintf(buf, sizeof buf, "op %s narg=%d const=%d\n", en->ef ? en->ef->name : "-", en->narg,
                      en->constState);
        out += buf;
        for (int i = 0; i < en->narg; ++i) dump_arg(en->args[i], out, depth + 1);
    } else {
        out += "other\n";
    }
}
void dump_arg(Arg* a, std::string& out, int depth) {
    char buf[160];
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    // A null argument is written as a line of its own, so a missing argument makes two dumps
    // differ instead of crashing the dump.
    if (!a) {
        out += "null\n";
        return;
    }
    switch (a->type) {
        case ARG_EXPR:
            // %a writes the double exactly in hexadecimal, so coefficients that differ only in the
            // last bit, or 0.0 and -0.0, give different text. A decimal format could hide that.
            std::snprintf(buf, sizeof buf, "expr %a\n", a->coef);
            out += buf;
            dump_expr(static_cast<PGExprArg*>(a)->expr, out, depth + 1);
            return;
        case ARG_VAR:
            std::snprintf(buf, sizeof buf, "var %a %s\n", a->coef, static_cast<PGVarArg*>(a)->var->name);
            break;
        case ARG_DOUBLE:
            std::snprintf(buf, sizeof buf, "num %a %a\n", a->coef, static_cast<PGDoubleArg*>(a)->value);
            break;
        default:
            // Every kind not named above lands here and is cast to a text argument. A new kind of
            // argument needs its own case first.
            std::snprintf(buf, sizeof buf, "text %s\n", static_cast<PGCharArg*>(a)->text);
    }
    out += buf;
}
std::string dump_tree(PGExpr* e) {
    std::string out;
    dump_expr(e, out, 0);
    return out;
}

// simplify stops as soon as a pass is known to have left the tree at its
// fixed point; its tree must be, node for node, the one of the plain passes
// run until one changes nothing, whatever the rules of the pass did.
TEST_F(GraphTest, SimplifyGivesTheTreeOfThePlainPasses) {
    PGVar* x = new PGVar("x", 1.5);
    PGVar* y = new PGVar("y", 2.0);
    PGVar* z = new PGVar("z", 4.0);
    PGVar* w = new PGVar("w", 0.5);
    // Each call makes a new argument, since a tree frees the arguments it holds. The variables
    // underneath are shared by all the trees.
    auto vx = [&] { return new PGExprArg(varName(x), 1); };
    auto vy = [&] { return new PGExprArg(varName(y), 1); };
    auto vz = [&] { return new PGExprArg(varName(z), 1); };
    auto vw = [&] { return new PGExprArg(varName(w), 1); };
    auto num = [](double v) { return new PGDoubleArg(v); };
    auto ex = [](PGExpr* e, double c = 1.0) { return new PGExprArg(e, c); };
    auto op = [](EF* ef, std::initializer_list<Arg*> a) { return entity(ef, a); };
    // A name not sorted into an engine yet, for two holders.
    auto sharedSum = [&] { return named("s", op(SumEF_instance, {vx(), vy()})); };
    struct Case {
        const char* what;
        // The bound checked at the end is passes + saves <= plainPasses + 1, where the 1 stands
        // for the last plain pass, which changes nothing. With plainPasses = 3 the plain loop runs
        // reduce 4 times, so saves = 1 allows simplify 3 passes and saves = 2 allows 2.
        int saves;  // passes simplify saves at least
        std::function<PGExprName*()> build;
    } cases[] = {
        {"row a + x + y != 3, a = 3 (numbers cancel)", 2,
         [&] {
             // The row is 3 + x + y - 3, so just x + y should be left under the operation.
             return named("r", op(NotZeroEF_instance,
                                  {ex(op(SumEF_instance, {ex(op(SumEF_instance, {num(3), vx(), vy()})), num(-3)}))}));
         }},
        {"row a + x + y != 3, a = 1", 1,
         [&] {
             return named("r",
                          op(NotZeroEF_instance,
                             {ex(op(SumEF_instance,
                                    {ex(op(SumEF_instance, {ex(named("a", op(SumEF_instance, {num(1)}))), vx(), vy()})),
                                     num(-3)}))}));
         }},
        {"nested sums with numbers", 1,
         [&] {
             // The weight 3 on the inner sum has to reach its number as well: x + 3 * (y + 2) + 1
             // + z = x + 3y + z + 7.
             return named(
                 "r", op(SumEF_instance,
                         {ex(op(SumEF_instance, {vx(), ex(op(SumEF_instance, {vy(), num(2)}), 3)})), num(1), vz()}));
         }},
        {"sum of numbers only", 1,
         [&] {
             // Everything adds up to 2 - 2 + 0 + 0 = 0, which tests a sum whose numbers all go
             // while no other argument is there to keep it filled.
             return named("r", op(SumEF_instance, {num(2), num(-2), ex(op(SumEF_instance, {num(0), num(0)}))}));
         }},
        {"nested products with numbers", 1,
         [&] {
             // The numbers lie at two different depths, 2 * (x * (3 * y)), and their product is 6.
             return named("r", op(ProdEF_instance,
                                  {num(2), ex(op(ProdEF_instance, {vx(), ex(op(ProdEF_instance, {num(3), vy()}))}))}));
         }},
        {"product with a zero factor beside other terms", 1,
         [&] {
             return named("r", op(SumEF_instance, {ex(op(ProdEF_instance, {num(0), vx()})), vy(), vz()}));
         }},
        {"quotients: by a number, by a variable, zero over a variable", 1,
         [&] {
             // The three quotients take different paths: (x + y) / 4 is linear, x / y has to stay
             // a quotient, and 0 / z is the number 0.
             return named("r", op(SumEF_instance,
                                  {ex(op(DivEF_instance, {ex(op(SumEF_instance, {vx(), vy()})), num(4)})),
                                   ex(op(DivEF_instance, {vx(), vy()})), ex(op(DivEF_instance, {num(0), vz()}))}));
         }},
        {"negations and differences", 1,
         [&] {
             // The nested signs work out as -(x - (y - z)) = -x + y - z.
             PGExpr* d = new PGExprEntity("sub", SubEF_instance, varName(x),
                                          new PGExprEntity("sub", SubEF_instance, varName(y), varName(z)));
             return named("r", op(ProdEF_instance, {num(-1), ex(d)}));
         }},
        {"one-argument operations over sums that fold", 1,
         [&] {
             // The inner parts are x + 0, 2 * 3 = 6 and a sum holding y alone, so each operation
             // has an argument that shrinks to a single term or number.
             return named("r", op(SumEF_instance, {ex(op(SinEF_instance, {ex(op(SumEF_instance, {vx(), num(0)}))})),
                                                   ex(op(ExpEF_instance, {ex(op(ProdEF_instance, {num(2), num(3)}))})),
                                                   ex(op(NotZeroEF_instance, {ex(op(SumEF_instance, {vy()}))}))}));
         }},
        {"constant names fold into the sum", 1,
         [&] {
             // Both names stand for numbers, 7 and 2 * 0.5 = 1, so the sum amounts to x + 8.
             return named("r", op(SumEF_instance, {ex(named("c", op(SumEF_instance, {num(7)}))), vx(),
                                                   ex(named("d", op(ProdEF_instance, {num(2), num(0.5)})))}));
         }},
        {"nonlinear functions of two arguments", 1,
         [&] {
             // Both arguments hold a nested sum, x + (y + 1) and z + (w + 2). Sums cannot be
             // lifted through pow, so each argument has to be flattened in its own place.
             return named("r",
                          op(PowEF_instance, {ex(op(SumEF_instance, {vx(), ex(op(SumEF_instance, {vy(), num(1)}))})),
                                              ex(op(SumEF_instance, {vz(), ex(op(SumEF_instance, {vw(), num(2)}))}))}));
         }},
        {"a later argument changes in the next pass", 1,
         [&] {
             return named(
                 "r",
                 op(PowEF_instance,
                    {ex(op(LogEF_instance, {ex(op(SumEF_instance, {vx(), ex(op(SumEF_instance, {vy(), num(1)}))}))})),
                     ex(op(SqrtEF_instance,
                           {ex(op(SumEF_instance, {vz(), ex(op(ProdEF_instance, {num(2), vw()}))}))}))}));
         }},
        {"names of names", 1,
         [&] {
             // The numbers are spread over two names, 1 + 2 in the inner and -3 in the outer, and
             // cancel only once the inner name is lifted. That leaves x.
             return named(
                 "r", op(NotZeroEF_instance,
                         {ex(named("a", op(SumEF_instance,
                                           {ex(named("b", op(SumEF_instance, {vx(), num(1), num(2)}))), num(-3)})))}));
         }},
        {"a shared name stays shared", 0,
         [&] {
             // The name is made once per build and then used twice, so both operations hold the
             // same node. Calling sharedSum at each place would make two separate names and test
             // no sharing.
             PGExprName* s = sharedSum();
             return named("r", op(ProdEF_instance,
                                  {ex(op(SumEF_instance, {ex(s), vz(), num(0)})), ex(op(SinEF_instance, {ex(s)}))}));
         }},
        {"a shared name let go of later in the pass", 0,
         [&] {
             PGExprName* s = sharedSum();
             // The first sum keeps s while the product by zero holds it too;
             // that product goes later in the same pass.
             return named(
                 "r", op(NotZeroEF_instance,
                         {ex(op(ProdEF_instance,
                                {ex(op(SumEF_instance, {ex(s), vw()})),
                                 ex(op(SumEF_instance, {ex(op(ProdEF_instance, {num(0), ex(s)})), vz(), vy()}))}))}));
         }},
        {"a sum left with one argument under an operation", 1,
         [&] {
             // The inner 0 + 0 adds nothing, so the outer sum is left with x alone and has no more
             // use as a sum.
             return named("r", op(NotZeroEF_instance,
                                  {ex(op(SumEF_instance, {vx(), ex(op(SumEF_instance, {num(0), num(0)}))}))}));
         }},
        {"a product of one variable and numbers under an operation", 1,
         [&] {
             // The numbers give 2 * 1 = 2, which fits as a weight on the single variable.
             return named(
                 "r", op(SinEF_instance, {ex(op(ProdEF_instance, {vx(), ex(op(ProdEF_instance, {num(2), num(1)}))}))}));
         }},
        {"all cancelled", 2,
         [&] {
             // The value is 3 + x - 3 - x = 0. The test does not fix what the tree looks like,
             // only that both ways of reducing reach the same one.
             return named(
                 "r", op(NotZeroEF_instance, {ex(op(SumEF_instance, {ex(op(SumEF_instance, {num(3), vx()})), num(-3),
                                                                     ex(op(ProdEF_instance, {num(-1), vx()}))}))}));
         }},
    };
    for (const Case& c : cases) {
        PGExprName* plain = c.build();
        // The result is dropped; the call is made for the constancy marks it leaves on the nodes.
        // The dump prints those marks, so they must be set on the plain tree too.
        plain->isConstant();
        // Only passes that changed something are counted. The last call, which returns 0, ends the
        // loop without being added.
        int plainPasses = 0;
        while (plain->reduce()) ++plainPasses;
        const std::string want = dump_tree(plain);

        PGExprName* fast = c.build();
        const int passes = simplify(fast);
        // The dump is taken before the extra reduce below, which could otherwise finish work that
        // simplify had left undone and so hide a difference.
        EXPECT_EQ(dump_tree(fast), want) << c.what;
        EXPECT_EQ(fast->reduce(), 0) << c.what;

        // A pass that only confirms the fixed point is saved where the pass
        // before could tell.
        EXPECT_LE(passes + c.saves, plainPasses + 1) << c.what;
        plain->release();
        fast->release();
    }
    delete x;
    delete y;
    delete z;
    delete w;
}

// A name whose definition is a plain number stands in its parent as that
// number: held alone, the number itself moves over (the name is freed
// right after); shared, the name keeps it and the parent gets a copy.
TEST_F(GraphTest, ConstantNameGivesItsNumberToTheSum) {
    PGVar* x = new PGVar("x", 1.0);
    // With one holder only the sum holds c. With two, the extra argument keeps c alive after the
    // sum has let go of it.
    for (int holders = 1; holders <= 2; ++holders) {
        PGExprName* c = new PGExprName("c");
        PGDoubleArg* number = new PGDoubleArg(2.5);
        // The raw setter stores this very argument, so its address can show later whether the
        // number was moved or copied.
        c->setDefinitionRaw(number);
        PGExprArg* extra = holders == 2 ? new PGExprArg(c, 1.0) : nullptr;
        PGExprName* root = named("r", entity(SumEF_instance, {new PGExprArg(c, 1.0), new PGVarArg(x, 1.0)}));
        simplify(root);
        PGExprEntity* body = static_cast<PGExprArg*>(root->definition)->expr->asEntity();
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(body->narg, 2);
        ASSERT_EQ(body->args[0]->type, ARG_DOUBLE);
        EXPECT_EQ(body->args[0]->coef, 1.0);
        EXPECT_EQ(static_cast<PGDoubleArg*>(body->args[0])->value, 2.5);
        // Numbers entered into a tape get indices from 0 upward, so -1 marks one that no tape
        // holds.
        EXPECT_EQ(static_cast<PGDoubleArg*>(body->args[0])->index, -1);
        EXPECT_EQ(body->args[1]->type, ARG_VAR);
        // With a single holder c is already freed at this point, so only the address of its number
        // may be looked at. The other branch may read c, whose one remaining reference is the
        // extra argument.
        if (holders == 1) {
            EXPECT_EQ(body->args[0], number);
        } else {
            EXPECT_NE(body->args[0], number);
            EXPECT_EQ(c->definition, number);
            EXPECT_EQ(c->ref_count, 1);
            EXPECT_EQ(c->getValue(), 2.5);
        }
        EXPECT_EQ(root->getValue(), 3.5);
        root->release();
        // With one holder this deletes a null pointer, which does nothing. With two, it drops the
        // last reference to c, so it has to come after the checks on c.
        delete extra;
    }
    delete x;
}

TEST_F(GraphTest, SharedNameIsNotLiftedIntoParentSumSingleHeldUnsortedOneIs) {
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    PGVar* z = new PGVar("z", 3.0);
    for (int holders = 1; holders <= 2; ++holders) {
        PGExprName* s = named("s", entity(SumEF_instance, {new PGVarArg(x, 1.0), new PGVarArg(y, 1.0)}));
        // The second reference is taken before simplify runs, because the number of holders
        // decides whether s may be lifted.
        PGExprArg* extra = holders == 2 ? new PGExprArg(s, 1.0) : nullptr;
        PGExprName* root = new PGExprName("root");
        root->setDefinition(new PGExprEntity("sum", SumEF_instance, s, varName(z)));
        simplify(root);
        PGExprEntity* body = dynamic_cast<PGExprEntity*>(static_cast<PGExprArg*>(root->definition)->expr);
        ASSERT_NE(body, nullptr);
        // A shared s stays one argument next to z, held by the sum and by extra, so its count is
        // 2. Lifting it would copy x + y into the parent although the other holder still needs the
        // name.
        if (holders == 2) {
            ASSERT_EQ(body->narg, 2);
            ASSERT_EQ(body->args[0]->type, ARG_EXPR);
            EXPECT_EQ(static_cast<PGExprArg*>(body->args[0])->expr, s);
            EXPECT_EQ(s->ref_count, 2);
        } else {
            // Held once, s dissolves into its parent and the sum becomes x + y + z. The pointer s
            // must not be followed in this branch.
            ASSERT_EQ(body->narg, 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(body->args[i]->type, ARG_VAR);
        }
        EXPECT_DOUBLE_EQ(root->getValue(), 6.0);
        root->release();
        delete extra;
    }
    delete x;
    delete y;
    delete z;
}

TEST_F(GraphTest, WeightedArgumentCollectsIntoSumAndProduct) {
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    struct Case {
        EF* ef;
        double c0, c1;
    } cases[] = {{SumEF_instance, 2.0, 6.0}, {ProdEF_instance, 2.0, 3.0}};
    for (const Case& c : cases) {
        PGExprEntity* inner = entity(c.ef, {new PGVarArg(x, 1.0), new PGVarArg(y, 3.0)});
        Arg* a = new PGExprArg(inner, 2.0);
        int count = 0;
        ArgBlock list;
        // The null result says that the argument is used up: its contents now stand in the list,
        // and the test deletes them there itself.
        EXPECT_EQ(a->collectArgs(1.0, c.ef, count, list, 0), nullptr);
        ASSERT_EQ(count, 2) << c.ef->name;
        EXPECT_EQ(static_cast<PGVarArg*>(list[0])->var, x);
        EXPECT_DOUBLE_EQ(list[0]->coef, c.c0) << c.ef->name;
        EXPECT_DOUBLE_EQ(list[1]->coef, c.c1) << c.ef->name;
        for (int i = 0; i < count; ++i) delete list[i];
    }
    delete x;
    delete y;
}

TEST_F(GraphTest, WeightedTextAndNumberArgumentsCollect) {
    // A text argument answers itself to makeWeighted: it is appended, not freed.
    Arg* t = new PGCharArg("abc");
    int count = 0;
    ArgBlock list;
    // The weight 2 has no meaning for a text, so the coefficient stays 1.
    t->collectArgs(2.0, SumEF_instance, count, list, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], t);
    EXPECT_STREQ(static_cast<PGCharArg*>(list[0])->text, "abc");
    EXPECT_DOUBLE_EQ(list[0]->coef, 1.0);
    // A number folds the weight into its value.
    Arg* d = new PGDoubleArg(1.5);
    // The count carries on from the text argument, so the number is appended at position 1. Its
    // value becomes 1.5 * 2 = 3 and its coefficient stays 1.
    d->collectArgs(2.0, SumEF_instance, count, list, 0);
    ASSERT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(list[1]->coef, 1.0);
    EXPECT_DOUBLE_EQ(static_cast<PGDoubleArg*>(list[1])->value, 3.0);
    delete list[0];
    delete list[1];
}

TEST_F(GraphTest, OperandsAreLiftedAndTheArgumentListKeepsExactLength) {
    PGVar* x = new PGVar("x", 2.0);
    const int n = 1000;
    std::vector<PGExpr*> ops;
    for (int i = 0; i < n; ++i) ops.push_back(new PGExprEntity(varName(x), 1.0));  // one-argument sums
    // Each operand is a sum of x alone, so lifting leaves 1000 variable arguments directly in s,
    // worth 1000 * 2 = 2000. The capacity must equal that count, with no spare room left from
    // growing the list.
    PGExprEntity* s = new PGExprEntity("sum", SumEF_instance, n, ops.data());
    EXPECT_EQ(s->narg, n);
    EXPECT_EQ(s->args.capacity, n);
    EXPECT_DOUBLE_EQ(s->getValue(), 2.0 * n);
    // A product operand of a sum stays one argument.
    PGExprEntity* p = new PGExprEntity("sum", SumEF_instance, s,
                                       new PGExprEntity("prod", ProdEF_instance, varName(x), varName(x)));
    EXPECT_EQ(p->narg, n + 1);
    EXPECT_EQ(p->args[n]->type, ARG_EXPR);
    p->release();
    delete x;
}

TEST_F(GraphTest, DegreeAndConstancy) {
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    PGVar* z = new PGVar("z", 1.0);
    struct Case {
        const char* what;
        PGExprEntity* e;
        int degree;
        bool constant;
    } cases[] = {
        {"x*y", entity(ProdEF_instance, {new PGVarArg(x, 1), new PGVarArg(y, 1)}), 2, false},
        {"x*y*z", entity(ProdEF_instance, {new PGVarArg(x, 1), new PGVarArg(y, 1), new PGVarArg(z, 1)}), 3, false},
        {"x/2", entity(DivEF_instance, {new PGVarArg(x, 1), new PGDoubleArg(2)}), 1, false},
        {"2/x", entity(DivEF_instance, {new PGDoubleArg(2), new PGVarArg(x, 1)}), 3, false},
        {"x^2", entity(PowEF_instance, {new PGVarArg(x, 1), new PGDoubleArg(2)}), 3, false},
        {"2+3", entity(SumEF_instance, {new PGDoubleArg(2), new PGDoubleArg(3)}), 0, true},
        {"x+y*z", entity(SumEF_instance, {new PGVarArg(x, 1),
                                          new PGExprArg(entity(ProdEF_instance, {new PGVarArg(y, 1),
                                                                                 new PGVarArg(z, 1)}),
                                                        1)}),
         2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e->getDegree(), c.degree) << c.what;
        EXPECT_EQ(c.e->isConstant(), c.constant) << c.what;
        c.e->release();
    }
    delete x;
    delete y;
    delete z;
}

TEST_F(GraphTest, LinearCoefficientsGoToTheEngineAndToTheSingleTermRecorder) {
    PGVar* x = new PGVar("x", 7.0);
    PGVar* y = new PGVar("y", 8.0);
    // 3*(x + 2*y) + 4 - x/2  ->  x: 3 - 0.5, y: 6
    PGExprEntity* inner = entity(SumEF_instance, {new PGVarArg(x, 1), new PGVarArg(y, 2)});
    PGExprEntity* e = entity(
        SumEF_instance, {new PGExprArg(entity(ProdEF_instance, {new PGDoubleArg(3), new PGExprArg(inner, 1)}), 1),
                         new PGDoubleArg(4),
                         new PGExprArg(entity(DivEF_instance, {new PGVarArg(x, 1), new PGDoubleArg(2)}), -1)});
    AD ad;
    // Terms are recorded in the order they are met and are not merged: x: 3, y: 3 * 2 = 6, x:
    // -1/2. That makes 3 entries for 2 variables, and the 4 adds none.
    e->TDgetLinearCoefVal(1.0, &ad);
    ASSERT_EQ(ad.nlelm, 3);
    EXPECT_EQ(ad.nVar, 2);
    // An entry stores the variable's order number and no pointer, so x->order is read after the
    // call has registered x.
    EXPECT_EQ(ad.linVar[0], x->order);
    EXPECT_DOUBLE_EQ(ad.linCoef[0], 3.0);
    EXPECT_EQ(ad.linVar[1], y->order);
    EXPECT_DOUBLE_EQ(ad.linCoef[1], 6.0);
    EXPECT_EQ(ad.linVar[2], x->order);
    EXPECT_DOUBLE_EQ(ad.linCoef[2], -0.5);
    double c = 0.0;
    // Two different variables occur, so there is no single term to report.
    EXPECT_EQ(getSingleLinearTerm(e, c), nullptr);
    e->release();

    // 3*x + 2*x is one term with coefficient 5; x + y is two.
    PGExprEntity* one = entity(SumEF_instance, {new PGVarArg(x, 3), new PGVarArg(x, 2), new PGDoubleArg(1)});
    // Unlike the engine, this recorder adds up repeated terms of one variable, 3 + 2 = 5, and
    // ignores the number 1.
    EXPECT_EQ(getSingleLinearTerm(one, c), x);
    EXPECT_DOUBLE_EQ(c, 5.0);
    one->release();
    // A zero coefficient registers nothing.
    x->addLinearTerm(0.0, &ad);
    EXPECT_EQ(ad.nlelm, 3);
    // The engine owns its registered variables.
}

TEST_F(GraphTest, SymbolicLinearCoefficientsOfAProductWithOneVariable) {
    PGVar* x = new PGVar("x", 1.0);
    // 3 * 2x: the coefficient expression of x evaluates to 6.
    PGExprEntity* e = entity(ProdEF_instance, {new PGDoubleArg(3), new PGVarArg(x, 2)});
    int count = 0;
    ExprBlock coefs, terms;
    // The first argument is the weight expression carried down from above. Starting from 1, the
    // product gives 1 * 3 * 2 = 6 for the coefficient of x.
    e->TDgetLinearCoef(new PGExprEntity(1.0), count, coefs, terms);
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(coefs[0]->getValue(), 6.0);
    EXPECT_EQ(terms[0]->asVariable(), x);
    // x*x is not linear: the node itself is the term.
    PGExprEntity* sq = entity(ProdEF_instance, {new PGVarArg(x, 1), new PGVarArg(x, 1)});
    // Resetting the count makes the next call write from position 0 again, over the entries of the
    // first part.
    count = 0;
    sq->TDgetLinearCoef(new PGExprEntity(1.0), count, coefs, terms);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(terms[0], sq);
}

TEST_F(GraphTest, NumberEnteredTwiceKeepsItsIndexUntilResetTapeMarks) {
    AD ad;
    PGDoubleArg a(5.0), b(7.0);
    a.enterIntoTape(&ad);
    b.enterIntoTape(&ad);
    // This third entry adds nothing: a already carries index 0, so the engine still holds two
    // numbers.
    a.enterIntoTape(&ad);
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(ad.nPGDouble, 2);
    // The reset clears the mark on the number and leaves the engine's table as it is. Entering a
    // again therefore takes a new slot, and the table reads 5, 7, 5.
    a.resetTapeMarks();
    a.enterIntoTape(&ad);
    EXPECT_EQ(a.index, 2);
    EXPECT_DOUBLE_EQ(ad.constants[2], 5.0);
}

TEST_F(GraphTest, ConstantEntityGivenToSetDefinitionIsReplacedByItsArgument) {
    PGExprName* n = new PGExprName("c");
    // The constructor wraps the number in an operation node. The name takes the number out of it,
    // so reading the definition needs no extra step through a node.
    n->setDefinition(new PGExprEntity(4.5));
    ASSERT_NE(n->definition, nullptr);
    EXPECT_EQ(n->definition->type, ARG_DOUBLE);
    EXPECT_TRUE(n->isConstant());
    EXPECT_DOUBLE_EQ(n->getValue(), 4.5);
    n->release();
}

TEST_F(GraphTest, ReferenceCountsOfNamesAndVariables) {
    PGVar* x = new PGVar("x", 1.0);
    PGExprName* vx = varName(x);
    EXPECT_EQ(x->ref_count, 1);
    Arg* a1 = new PGExprArg(vx, 1.0);
    Arg* a2 = new PGExprArg(vx, 2.0);
    // Each argument counts as one holder of the name, whatever its weight. The variable sees only
    // the name, so its own count stays 1.
    EXPECT_EQ(vx->ref_count, 2);
    // Released through one holder while another holds it: stays.
    a1->release();
    EXPECT_EQ(static_cast<PGExprArg*>(a1)->expr, vx);
    delete a1;
    EXPECT_EQ(vx->ref_count, 1);
    delete a2;  // the last holder deletes the name, which frees its variable argument
    EXPECT_EQ(x->ref_count, 0);
    delete x;
}

TEST_F(GraphTest, DeepRecursiveDefinitionsDoNotExhaustTheStack) {
    // n_i = pow(n_(i-1), 1), a chain as deep as a long horizon.
    const int depth = 100000;
    PGVar* x = new PGVar("x", 1.0);
    PGExpr* prev = varName(x);
    for (int i = 0; i < depth; ++i) {
        PGExprName* n = new PGExprName(static_cast<const char*>(nullptr));
        // The new name's definition refers to the one before it, so names and operations alternate
        // down to x. The exponent 1 keeps the value at 1 on each level.
        n->setDefinition(new PGExprEntity("pow", PowEF_instance, prev, new PGExprEntity(1.0)));
        prev = n;
    }
    PGExprName* root = new PGExprName("root");
    root->setDefinitionPlain(prev);
    simplify(root);
    EXPECT_EQ(root->getDegree(), 3);
    AD ad;
    ad.entryFunction(root);
    // Each level gives two expressions, so 200000 are expected.
    EXPECT_EQ(ad.nExpr, 2 * depth);
    // The value is read before and after setup, and must be 1 both times, so setup may not change
    // the result.
    EXPECT_DOUBLE_EQ(ad.eval(root), 1.0);
    ad.setup();
    EXPECT_DOUBLE_EQ(ad.eval(root), 1.0);
    ad.buildJMax();
    EXPECT_EQ(ad.jMax[ad.rootIndex(0)], 0);

    // A second chain is written as model text and released.
    PGVar* y = new PGVar("y", 1.0);
    PGExpr* e = varName(y);
    // This chain has no names between its levels, so writing it out nests all 100000 operations in
    // a single text.
    for (int i = 0; i < depth; ++i) e = new PGExprEntity("pow", PowEF_instance, e, new PGExprEntity(2.0));
    PGExprName* g = named("g", e);
    std::string text = describeText(g, -1);
    // Only the first 10 and the last 5 characters are compared, enough to see that the text starts
    // and closes properly without building the expected string.
    EXPECT_EQ(text.compare(0, 10, "g = (pow( "), 0);
    EXPECT_EQ(text.substr(text.size() - 5), ") );\n");
    // A null result means that the name was freed. The count of y then shows that the release went
    // down to the bottom of the chain.
    EXPECT_EQ(g->release(), nullptr);
    EXPECT_EQ(y->ref_count, 0);
    delete y;
}

}  // namespace

namespace {

using SetArgTest = ExprTest;

TEST_F(SetArgTest, SetOperandsWithTheSameOperatorAreLifted) {
    ConstSetNodeGeneral* a = intDomain({1, 2});
    ConstSetNodeGeneral* b = intDomain({3});
    PGSetArgPGSet* wa = new PGSetArgPGSet(new PGSet(a));
    PGSetArgPGSet* wb = new PGSetArgPGSet(new PGSet(b));
    // Operators are told apart by identity only.
    static int opA, opB;
    // The addresses of two static ints serve as two different operators. They may be compared but
    // never followed, since no operator object lies behind them.
    EFSet* union_ = reinterpret_cast<EFSet*>(&opA);
    EFSet* other = reinterpret_cast<EFSet*>(&opB);
    PGSet* node = new PGSet("u");
    node->op = union_;
    // The node is filled by hand, so the list has to be sized before it is written to, and nArg
    // must be set to match the two arguments.
    node->args.resize(2);
    node->args[0] = wa;
    node->args[1] = wb;
    node->nArg = 2;
    PGSetArgPGSet* wn = new PGSetArgPGSet(node);

    int count = 0;
    Block<PGSetArgPGSet*> list;
    // The node has the same operator, so its two arguments are handed out in their order and the
    // node itself does not appear.
    wn->collectSetArgs(union_, count, list);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], wa);
    EXPECT_EQ(list[1], wb);
    // Under a different operator the node may not be opened and is appended whole, at position 2,
    // because the count carries on from the first call.
    wn->collectSetArgs(other, count, list);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[2], wn);
    // The set argument returns the domain object it was built from, not a copy.
    EXPECT_EQ(wa->evalConst(), a);
    EXPECT_EQ(wb->evalConst()->getnElem(), 1);
}

}  // namespace

namespace {

using DeepStackTest = ExprTest;

// Work continued on a fresh stack leaves the caller with the floating-point
// flags it raised, and traps on the caller's thread only.
TEST_F(DeepStackTest, FloatingPointExceptionsComeBackToTheCaller) {
    // The divisor is reached through a pointer and read as volatile, so the division is really
    // carried out at run time, on the fresh stack, and is not worked out by the compiler.
    static double zero = 0.0;
    // Old flags are cleared first, so that a flag found afterwards comes from the helper's
    // division.
    feclearexcept(FE_ALL_EXCEPT);
    deep_stack::run_on_fresh_stack(
        [](void* p) {
            volatile double* z = static_cast<volatile double*>(p);
            volatile double q = 1.0 / *z;
            (void)q;
        },
        &zero);
    EXPECT_TRUE(fetestexcept(FE_DIVBYZERO));
    feclearexcept(FE_ALL_EXCEPT);
    // The block runs in a child process, so the enabled trap and the signal handler do not reach
    // other tests. The order of the two messages matters: the helper must finish its division
    // untrapped, and the trap comes when the flag is raised again on the caller.
    EXPECT_EXIT(
        {
            feenableexcept(FE_DIVBYZERO);
            signal(SIGFPE, [](int) {
                fputs("trapped on the caller\n", stderr);
                // The handler has to end the process, as returning from it would not get past the
                // operation that trapped. The exit code 1 is the one expected below.
                _exit(1);
            });
            deep_stack::run_on_fresh_stack(
                [](void* p) {
                    volatile double* z = static_cast<volatile double*>(p);
                    volatile double q = 1.0 / *z;
                    (void)q;
                    // This line is reached only if the division on the fresh stack did not trap
                    // there.
                    fputs("helper done\n", stderr);
                },
                &zero);
        },
        testing::ExitedWithCode(1), "helper done\ntrapped on the caller\n");
}

}  // namespace
