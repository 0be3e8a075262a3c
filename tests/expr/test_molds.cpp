// Expression molds and super nodes: the constant, linear and general forms,
// instances that bind their own contents, and the misuse stops.
#include <cmath>

#include "expr/ef_numeric.h"
#include "expr/pg_mold.h"
#include "expr_fixture.h"

namespace {

// The tests read a mold as a root expression, its leaves by position and one kind per leaf, where
// 1 marks a constant leaf and 0 a variable one. Instances take their arguments in the same order
// as the leaves.
class Molds : public ExprTest {
protected:
    // Placeholder leaves, as symbolic evaluation makes them.
    std::vector<PGExprName*> leaves(int n) {
        std::vector<PGExprName*> r;
        // The cast gives the null a const char* type, so the constructor taking a text is the one
        // chosen.
        for (int i = 0; i < n; ++i) r.push_back(new PGExprName(static_cast<const char*>(nullptr)));
        return r;
    }
    static Arg* num(double v) { return new PGDoubleArg(v); }
    static PGExprEntity* sum(PGExpr* a, PGExpr* b) { return new PGExprEntity("sum", SumEF_instance, a, b); }
};

TEST_F(Molds, ConstantLeavesOnlyGiveOneNumberPerInstance) {
    auto l = leaves(2);
    const int kinds[] = {1, 1};
    auto* mold = new PGExprMold(sum(l[0], l[1]), 2, l.data(), kinds);
    EXPECT_TRUE(mold->isConstantForm());
    Arg* a[] = {num(2.0), num(3.0)};
    PGExpr* first = mold->instantiate(2, a);
    Arg* b[] = {num(10.0), num(-4.0)};
    PGExpr* second = mold->instantiate(2, b);
    // Both values are read only after the second instantiation, so the first instance must not
    // have changed with it: 2 + 3 = 5 and 10 - 4 = 6.
    EXPECT_DOUBLE_EQ(first->getValue(), 5.0);
    EXPECT_DOUBLE_EQ(second->getValue(), 6.0);
    EXPECT_FALSE(first->isSuper());
    EXPECT_TRUE(first->isConstant());
}

TEST_F(Molds, LinearMoldLeavesOutZeroCoefficientsAndAZeroConstant) {
    // c · v + d with c and d constant leaves and v a variable leaf.
    auto l = leaves(3);
    const int kinds[] = {1, 0, 1};
    auto* mold = new PGExprMold(sum(makeProduct(l[0], l[1]), l[2]), 3, l.data(), kinds);
    ASSERT_TRUE(mold->isLinear());
    PGVar* x = new PGVar("x", 7.0);
    // Coefficient 0: no super node; the constant 5 stays.
    Arg* a[] = {num(0.0), new PGExprArg(varName(x), 1.0), num(5.0)};
    // With x = 7 the instance stands for 0 * 7 + 5 = 5. Only the number is left as an argument, so
    // the value no longer depends on x.
    PGExpr* zeroCoef = mold->instantiate(3, a);
    ASSERT_EQ(zeroCoef->nArg(), 1);
    EXPECT_EQ(zeroCoef->getArg(0)->type, ARG_DOUBLE);
    EXPECT_DOUBLE_EQ(zeroCoef->getValue(), 5.0);
    // Constant 0: one super node, no number.
    Arg* b[] = {num(2.0), new PGExprArg(varName(x), 1.0), num(0.0)};
    PGExpr* noConst = mold->instantiate(3, b);
    ASSERT_EQ(noConst->nArg(), 1);
    EXPECT_EQ(noConst->getArg(0)->type, ARG_EXPR);
    // 2 * 7 + 0 = 14. The first instance is read again below to show that using the mold a second
    // time left it alone.
    EXPECT_DOUBLE_EQ(noConst->getValue(), 14.0);
    EXPECT_DOUBLE_EQ(zeroCoef->getValue(), 5.0);
}

TEST_F(Molds, InstancesOfOneMoldKeepTheirOwnValuesInAnyOrder) {
    // sin(u) · w: neither linear nor constant.
    auto l = leaves(2);
    const int kinds[] = {0, 0};
    auto* root = makeProduct(new PGExprEntity("sin", SinEF_instance, l[0]), l[1]);
    auto* mold = new PGExprMold(root, 2, l.data(), kinds);
    ASSERT_FALSE(mold->isLinear());
    ASSERT_FALSE(mold->isConstantForm());
    PGVar* u = new PGVar("u", 0.5);
    PGVar* w = new PGVar("w", 2.0);
    PGVar* z = new PGVar("z", 3.0);
    Arg* a[] = {new PGExprArg(varName(u), 1.0), new PGExprArg(varName(w), 1.0)};
    PGExpr* first = mold->instantiate(2, a);
    Arg* b[] = {new PGExprArg(varName(z), 1.0), new PGExprArg(varName(u), 1.0)};
    PGExpr* second = mold->instantiate(2, b);
    ASSERT_TRUE(first->isSuper());
    // The instances are evaluated in the order second, first, second. They share one mold body, so
    // each evaluation must bind its own contents first; with the bindings of the second left in
    // place, the first would give sin(3) * 0.5 and not sin(0.5) * 2.
    EXPECT_DOUBLE_EQ(second->getValue(), std::sin(3.0) * 0.5);
    EXPECT_DOUBLE_EQ(first->getValue(), std::sin(0.5) * 2.0);
    EXPECT_DOUBLE_EQ(second->getValue(), std::sin(3.0) * 0.5);
    EXPECT_EQ(std::string(first->getLabel()), "SuperNode");
    EXPECT_EQ(first->nArg(), 1);
}

TEST_F(Molds, SuperNodeFoundConstantFoldsIntoItsParentSum) {
    auto l = leaves(1);
    const int kinds[] = {0};
    auto* mold = new PGExprMold(new PGExprEntity("sin", SinEF_instance, l[0]), 1, l.data(), kinds);
    // The content is the number 0, so the node is sin(0) = 0. It is built as a super node all the
    // same, and its constancy shows only when asked for.
    Arg* a[] = {new PGExprArg(new PGExprEntity(0.0), 1.0)};
    PGExpr* s = mold->instantiate(1, a);
    ASSERT_TRUE(s->isSuper());
    EXPECT_TRUE(s->isConstant());
    EXPECT_FALSE(s->keepsAsArg());
    PGVar* x = new PGVar("x", 1.0);
    PGExprEntity* parent = sum(s, varName(x));
    simplify(parent);
    // The type is tested before the cast, as only an ARG_EXPR argument holds an expression. The
    // sum is then worth 0 + 1 = 1.
    bool sawSuper = false;
    for (int i = 0; i < parent->nArg(); ++i)
        if (parent->getArg(i)->type == ARG_EXPR && static_cast<PGExprArg*>(parent->getArg(i))->expr->isSuper())
            sawSuper = true;
    EXPECT_FALSE(sawSuper);
    EXPECT_DOUBLE_EQ(parent->getValue(), 1.0);
}

TEST_F(Molds, MisusesOfSuperNodesStop) {
    auto l = leaves(1);
    const int kinds[] = {0};
    auto* mold = new PGExprMold(new PGExprEntity("sin", SinEF_instance, l[0]), 1, l.data(), kinds);
    PGVar* x = new PGVar("x", 1.0);
    Arg* a[] = {new PGExprArg(varName(x), 1.0)};
    PGExpr* s = mold->instantiate(1, a);
    // The exit happens in a child process, so s and the mold stay usable for the next check. The
    // child's stdout goes to stderr because the pattern is matched against stderr.
    EXPECT_EXIT((stdout_to_stderr(), s->getArg(1)), testing::ExitedWithCode(1),
                "PGExprSuper:: i = 1 \\(not zero\\)\\.\n");
    EXPECT_EXIT((stdout_to_stderr(), s->clone()), testing::ExitedWithCode(1),
                "PGExprSuper::clone should not be called\\.");
    int count = 0;
    ArgBlock list;
    EXPECT_EXIT((stdout_to_stderr(), s->collectArgs(1.0, SumEF_instance, count, list, 1)),
                testing::ExitedWithCode(1), "PGExprSuper::collectArgs\\(\\) should not be called\\.\nisConst = ");
    // The sin mold has no linear form, so asking for its linear components must stop.
    EXPECT_EXIT((stdout_to_stderr(), mold->enbodyLinearComponents(0, nullptr, count, list)),
                testing::ExitedWithCode(1), "this mold is not expressed linear combinations");
}

TEST_F(Molds, MoldWithoutLeavesIsOneSharedName) {
    PGVar* x = new PGVar("x", 4.0);
    // With no leaves there is nothing to bind, so both calls return the same node, worth 2 * 4 =
    // 8. Callers must not treat the two results as separate objects.
    auto* mold = new PGExprMold(makeProduct(new PGExprEntity(2.0), varName(x)), 0, nullptr, nullptr);
    PGExpr* a = mold->instantiate(0, nullptr);
    PGExpr* b = mold->instantiate(0, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_DOUBLE_EQ(a->getValue(), 8.0);
}

}  // namespace
