// Linear, quadratic and constant parts; degrees, equivalence and the
// linear extraction for the weighted constraint solver.
#include "ad_eval_helpers.h"
#include "runtime/cpresult.h"

namespace {

using PartsTest = ExprTest;

// A function without tape part.
PGExprName* empty_root(const char* label) { return new PGExprName(label); }

TEST_F(PartsTest, LinearPartOfAnExpressionWithScale) {
    AD ad;
    PGVar* x = new PGVar("x", 1.5);
    PGVar* y = new PGVar("y", -2.0);
    ad.entryFunction(empty_root("f"));
    PGExprEntity* e = entity(SumEF_instance, {V(x, 3.0), V(y, 2.0), N(5.0)});
    // The start value -1 shows that c is overwritten and not added to: the number 5 times the
    // scale 2 gives 10.
    double c = -1.0;
    EXPECT_EQ(ad.entryLinearPart(0, 2.0, e, c), 0);
    EXPECT_DOUBLE_EQ(c, 10.0);
    ASSERT_EQ(ad.nlelm, 2);
    EXPECT_EQ(ad.linVar[0], x->order);
    // Each coefficient is multiplied by the scale: 3*2 = 6 for x and 2*2 = 4 for y.
    EXPECT_DOUBLE_EQ(ad.linCoef[0], 6.0);
    EXPECT_EQ(ad.linVar[1], y->order);
    EXPECT_DOUBLE_EQ(ad.linCoef[1], 4.0);
    // Extracting the coefficients must leave the variables at their own values.
    EXPECT_DOUBLE_EQ(x->value, 1.5);
    EXPECT_DOUBLE_EQ(y->value, -2.0);
    // The constant part; a zero one is not recorded.
    ad.entryConstPart(0, 0.0);
    EXPECT_EQ(ad.getNumLinearElems(), 2);
    ad.entryConstPart(0, c);
    EXPECT_EQ(ad.getNumLinearElems(), 3);
    // Before the first setup the variables' own values count.
    EXPECT_DOUBLE_EQ(ad.evalLinCore(0), 10.0 + 9.0 - 8.0);
    ad.setup();
    int f, var;
    double v;
    ad.getLinearElem(1, f, var, v);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(var, y->order);
    EXPECT_DOUBLE_EQ(v, 4.0);
    // The constant part is listed after the linear terms as one more element, marked by variable
    // -1. This is why getNumLinearElems gives 3 while nlelm counted 2.
    ad.getLinearElem(2, f, var, v);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(var, -1);
    EXPECT_DOUBLE_EQ(v, 10.0);
    // After setup the engine's own values count. With x at 0.5 the linear part is 10 + 6*0.5 +
    // 4*(-2) = 5.
    ad.setVarValue(x->order, 0.5);
    EXPECT_DOUBLE_EQ(ad.evalLinearPart(0), 10.0 + 3.0 - 8.0);
    // The index -1 stands for no function and yields 0.
    EXPECT_DOUBLE_EQ(ad.evalLinearPart(-1), 0.0);
    EXPECT_TRUE(ad.existLinearPart(0));
    // A root's value includes its linear and constant parts.
    EXPECT_DOUBLE_EQ(ad.eval(ad.functions[0]), 5.0);
}

TEST_F(PartsTest, QuadraticElementsRowsAndDiagonal) {
    AD ad;
    PGVar* x[4];
    for (int i = 0; i < 4; ++i) {
        // The variables take the values 1, 2, 3 and 4 and are entered in this order, so x[i] has
        // order i and the indices below can be written as plain numbers.
        x[i] = new PGVar(nullptr, i + 1.0);
        x[i]->enterIntoAD(&ad);
    }
    ad.entryFunction(empty_root("f0"));
    // The pair is given as (3, 1) but stored with the smaller index first, as (1, 3).
    ad.entryQuadraticCoef(0, x[3], x[1], 2.0);
    ad.entryQuadraticCoef(0, x[0], x[1], 0.0);  // nothing
    ad.entryFunction(empty_root("f1"));
    ad.entryFunction(empty_root("f2"));
    ad.entryFunction(empty_root("f3"));
    ad.entryQuadraticCoef(3, x[2], x[2], 2.0);
    ASSERT_EQ(ad.getNumQuadElems(), 2);
    EXPECT_EQ(ad.quadVar1[0], 1);
    EXPECT_EQ(ad.quadVar2[0], 3);
    EXPECT_DOUBLE_EQ(ad.quadCoef[0], 2.0);
    EXPECT_EQ(ad.lastQuadFunc, 3);
    // Functions 1 and 2 have no quadratic terms and lie between two that do, so the query must
    // cope with gaps in the rows.
    const bool want[4] = {true, false, false, true};
    for (int f = 0; f < 4; ++f) EXPECT_EQ(ad.existQuadraticPartBeforeSetup(f), want[f]) << f;
    int func[2], v1[2], v2[2];
    double val[2];
    ad.getQuadElems(func, v1, v2, val);
    EXPECT_EQ(func[0], 0);
    EXPECT_DOUBLE_EQ(val[0], 2.0);
    EXPECT_EQ(func[1], 3);
    EXPECT_EQ(v1[1], 2);
    EXPECT_EQ(v2[1], 2);
    // getQuadElems returns second derivatives: the term 2*x2*x2 is reported as 4, while the mixed
    // term 2*x1*x3 keeps its 2. The stored quadCoef is the plain coefficient in both cases.
    EXPECT_DOUBLE_EQ(val[1], 4.0);
    ad.setup();
    // The stored coefficient times both values: 2*2*4 = 16 for function 0, and below 2*3*3 = 18
    // for function 3.
    EXPECT_DOUBLE_EQ(ad.evalQuadCore(0), 2.0 * 2.0 * 4.0);
    EXPECT_DOUBLE_EQ(ad.evalQuadCore(1), 0.0);
    EXPECT_DOUBLE_EQ(ad.evalQuadraticPart(3), 2.0 * 3.0 * 3.0);
    EXPECT_TRUE(ad.existQuadraticPartCore(3));
    EXPECT_EQ(ad.degree(3, false), 2);
    // Function 1 has no terms at all and still has degree 1; the function query does not go below
    // linear here.
    EXPECT_EQ(ad.degree(1, false), 1);
}

TEST_F(PartsTest, LinearTermsAppendedToSeveralRows) {
    AD ad;
    PGVar* a = new PGVar("a", 1.0);
    PGVar* b = new PGVar("b", 1.0);
    PGVar* c = new PGVar("c", 1.0);
    double k;
    ad.entryFunction(empty_root("f0"));
    // A linear part can only be given to the function entered last, so each entryFunction call is
    // followed by its own entryLinearPart.
    ad.entryLinearPart(0, 1.0, entity(SumEF_instance, {V(a, 1.0)}), k);
    ad.entryFunction(empty_root("f1"));
    ad.entryLinearPart(1, 1.0, entity(SumEF_instance, {V(b, 2.0), V(a, 3.0)}), k);
    ad.entryFunction(empty_root("f2"));
    // The variable c occurs in no expression so far. It has to be entered by hand to get an order
    // before that order is used in vars.
    c->enterIntoAD(&ad);
    Block<int> rows(2), vars(2);
    Block<double> coefs(2);
    rows[0] = 2;
    rows[1] = 0;
    vars[0] = c->order;
    vars[1] = b->order;
    coefs[0] = 5.0;
    coefs[1] = 7.0;
    // The rows come unsorted, 2 and then 0, and each coefficient is multiplied by 10. Function 0
    // gains 70*b and function 2 gains 50*c.
    ad.appendLinearTerms(2, 1, rows, vars, 10.0, coefs);
    ASSERT_EQ(ad.nlelm, 5);
    // Function 0 grows from one term to two, so the terms of function 1 move up by one place and
    // its start changes from 1 to 2. The last entry is the total.
    const int wantStart[4] = {0, 2, 4, 5};
    for (int f = 0; f < 4; ++f) EXPECT_EQ(ad.linRowStart[f], wantStart[f]) << f;
    const int wantVar[5] = {a->order, b->order, b->order, a->order, c->order};
    const double wantCoef[5] = {1.0, 70.0, 2.0, 3.0, 50.0};
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(ad.linVar[e], wantVar[e]) << e;
        EXPECT_DOUBLE_EQ(ad.linCoef[e], wantCoef[e]) << e;
    }
}

void append_to_one_function_twice() {
    stdout_to_stderr();
    AD ad;
    PGVar* a = new PGVar("a", 1.0);
    a->enterIntoAD(&ad);
    ad.entryFunction(new PGExprName("f0"));
    ad.entryFunction(new PGExprName("f1"));
    Block<int> rows(2), vars(2);
    Block<double> coefs(2);
    // Both rows name function 1. A function may occur only once in a call, so this stops the
    // process.
    rows[0] = rows[1] = 1;
    ad.appendLinearTerms(2, 1, rows, vars, 1.0, coefs);
}

void linear_part_for_an_earlier_function() {
    stdout_to_stderr();
    AD ad;
    PGVar* a = new PGVar("a", 1.0);
    ad.entryFunction(new PGExprName("f0"));
    ad.entryFunction(new PGExprName("f1"));
    double k;
    // Function 1 has been entered by now, so function 0 is no longer the latest and its linear
    // part is refused.
    ad.entryLinearPart(0, 1.0, entity(SumEF_instance, {V(a)}), k);
}

TEST_F(PartsTest, MisusedEntriesStop) {
    // The anchor ^ requires the message to be the first thing printed. The second message gives
    // the refused index 0 together with the function count 2.
    EXPECT_EXIT(append_to_one_function_twice(), testing::ExitedWithCode(1), "^Impossible.\n");
    EXPECT_EXIT(linear_part_for_an_earlier_function(), testing::ExitedWithCode(1),
                "entryLinearPart: invalid iFunc = 0 nFunc = 2\n");
}

TEST_F(PartsTest, DegreesBeforeAndAfterSetup) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    PGVar* z = new PGVar("z", 4.0);
    PGExprEntity* xy = entity(ProdEF_instance, {V(x), V(y)});
    PGExprEntity* xyz = entity(ProdEF_instance, {V(x), V(y), V(z)});
    PGExprEntity* xHalf = entity(DivEF_instance, {V(x), N(2.0)});
    PGExprEntity* twoOverX = entity(DivEF_instance, {N(2.0), V(x)});
    PGExprEntity* konst = entity(SumEF_instance, {N(2.0), N(3.0)});
    ad.entryFunction(named("f0", entity(SumEF_instance, {E(xy), E(xyz), E(xHalf), E(twoOverX), E(konst)})));
    ad.entryFunction(named("f1", entity(ProdEF_instance, {E(konst), N(2.0)})));
    ad.entryFunction(named("f2", entity(ProdEF_instance, {V(x), V(y)})));
    // The product xyz has degree 3 and so has 2/x, where the variable is in the denominator.
    // Dividing by the number 2 leaves x/2 linear, and a sum of numbers has degree 0.
    const int want[] = {2, 3, 1, 3, 0};
    PGExpr* nodes[] = {xy, xyz, xHalf, twoOverX, konst};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ad.degree(nodes[k]), want[k]) << k;
    ad.setup();
    // The sum takes the highest degree among its terms, here 3 from xyz and 2/x.
    EXPECT_EQ(ad.degree(0, false), 3);
    EXPECT_EQ(ad.degree(1, false), 1);  // a constant function counts as linear
    EXPECT_EQ(ad.degree(2, false), 2);
    // Under the fixed-variable rule a variable fixed for good is a constant.
    y->markFixedAsConstant();
    // With the rule switched on, y is a number in x*y, which leaves a linear function. The flag is
    // given per call, so the same tape still answers 2 without it.
    EXPECT_EQ(ad.degree(2, true), 1);
    EXPECT_EQ(ad.degree(2, false), 2);
    EXPECT_TRUE(ad.entryIsConstant(y->order, true));
    EXPECT_FALSE(ad.entryIsConstant(y->order, false));
    // The before-setup query after setup says so, then answers from the tape.
    int d = -1;
    // The message goes to stdout and is captured here. The call still returns the right degree, 3.
    std::string out = captured([&]() { d = ad.degree(xyz); });
    EXPECT_EQ(out, "AD::degree impossible.(called after setup.)\n*NOW IT IS POSSIBLE*\n");
    EXPECT_EQ(d, 3);
}

TEST_F(PartsTest, EquivalenceWithASingleVariable) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGExprName* one = named("one", entity(SumEF_instance, {V(x, 1.0)}));
    PGExprName* two = named("two", entity(SumEF_instance, {V(x, 2.0)}));
    ad.entryFunction(one);
    ad.entryFunction(two);
    // Only a coefficient of exactly 1 makes the name the same as the variable. For 2x the answer
    // is null, although x is its only variable.
    EXPECT_EQ(ad.EquivAsPGVar(one), x);
    EXPECT_EQ(ad.EquivAsPGVar(two), nullptr);
    EXPECT_FALSE(ad.EquivAsConst(one));
}

// A product whose operands are 2x + 3 and the second operand, plus a
// constant part 4, with the engine set up.
struct ProdOfOperands {
    AD ad;
    PGVar* x = new PGVar("x", 1.5);
    PGVar* y = new PGVar("y", 5.0);
    PGExprEntity* u = nullptr;
    // With secondLinear the second operand is y - 1, otherwise x*x + 1. Building ends with
    // updateFuncValues, so the tests start from current values at x = 1.5 and y = 5.
    void build(bool secondLinear) {
        PGExprEntity* a = entity(SumEF_instance, {V(x, 2.0), N(3.0)});
        PGExprEntity* b = secondLinear ? entity(SumEF_instance, {V(y, 1.0), N(-1.0)})
                                       : entity(SumEF_instance, {E(entity(ProdEF_instance, {V(x), V(x)})), N(1.0)});
        u = entity(ProdEF_instance, {E(a), E(b), N(4.0)});
        ad.entryFunction(named("f", entity(SumEF_instance, {E(u), V(y)})));
        ad.setup();
        ad.updateFuncValues();
    }
};

TEST_F(PartsTest, LinearFormsOfTheOperandsOfAProduct) {
    ProdOfOperands p;
    p.build(true);
    // The whole value array is copied, to be compared afterwards with exact equality. The
    // extraction may change values while it works but has to put each one back.
    const std::vector<double> before(p.ad.values.data, p.ad.values.data + p.ad.values.capacity);
    const double fBefore = p.ad.getFuncVal(0);
    const int serial = p.ad.valueSerial;
    Block<double> constants, argConstants, coefs;
    Block<int> keys, vars;
    int nArgs = -1, count = -1;
    // The extraction takes the unified index of the product node: the variables come first, then
    // the nodes by order.
    const int u = p.ad.nVar + p.u->order;
    ASSERT_TRUE(p.ad.TDgetLinearCoefAndConstant(u, 1, constants, nArgs, argConstants, count, keys, vars, coefs));
    // The number 4 is not counted as an operand. It comes back in constants[0], while argConstants
    // holds the constant of each operand.
    EXPECT_EQ(nArgs, 2);
    ASSERT_EQ(count, 2);
    // The key says which operand a coefficient belongs to. Operand 0 is 2x + 3 and gives (x, 2)
    // with constant 3; operand 1 is y - 1 and gives (y, 1) with constant -1.
    EXPECT_EQ(keys[0], 0);
    EXPECT_EQ(vars[0], p.x->order);
    EXPECT_DOUBLE_EQ(coefs[0], 2.0);
    EXPECT_EQ(keys[1], 1);
    EXPECT_EQ(vars[1], p.y->order);
    EXPECT_DOUBLE_EQ(coefs[1], 1.0);
    EXPECT_DOUBLE_EQ(argConstants[0], 3.0);
    EXPECT_DOUBLE_EQ(argConstants[1], -1.0);
    EXPECT_DOUBLE_EQ(constants[0], 4.0);
    // The values are as before and later evaluations start afresh.
    const std::vector<double> after(p.ad.values.data, p.ad.values.data + p.ad.values.capacity);
    EXPECT_EQ(after, before);
    EXPECT_DOUBLE_EQ(p.ad.getFuncVal(0), fBefore);
    EXPECT_GT(p.ad.valueSerial, serial);
    p.ad.updateFuncValues();
    // The function is (2*1.5 + 3) * (5 - 1) * 4 + 5 = 101, both before and after the extraction.
    EXPECT_DOUBLE_EQ(p.ad.getFuncVal(0), fBefore);

    // A variable fixed for good stays at its value inside the constant.
    p.y->markFixedAsConstant();
    ASSERT_TRUE(p.ad.TDgetLinearCoefAndConstant(u, 1, constants, nArgs, argConstants, count, keys, vars, coefs));
    EXPECT_EQ(count, 1);
    // With y fixed at 5 the second operand is the number 5 - 1 = 4 and has no coefficient left, so
    // only the entry for x remains.
    EXPECT_DOUBLE_EQ(argConstants[1], 4.0);
}

TEST_F(PartsTest, NonLinearOperandIsReportedAndValuesStay) {
    ProdOfOperands p;
    p.build(false);
    const std::vector<double> before(p.ad.values.data, p.ad.values.data + p.ad.values.capacity);
    const double fBefore = p.ad.getFuncVal(0);
    Block<double> constants, argConstants, coefs;
    Block<int> keys, vars;
    int nArgs = -1, count = -1;
    bool ok = true;
    // The second operand contains x*x, so the extraction gives up and reports it by its position
    // counted from 0. Giving up half way must restore the values as fully as success does.
    std::string out = captured([&]() {
        ok = p.ad.TDgetLinearCoefAndConstant(p.ad.nVar + p.u->order, 1, constants, nArgs, argConstants, count, keys,
                                             vars, coefs);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "1 th component is not linear\n");
    const std::vector<double> after(p.ad.values.data, p.ad.values.data + p.ad.values.capacity);
    EXPECT_EQ(after, before);
    EXPECT_DOUBLE_EQ(p.ad.getFuncVal(0), fBefore);
}

TEST_F(PartsTest, LinearAndQuadraticTermsFromARowTable) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    ad.entryFunction(empty_root("f"));
    CPResult t(1);
    Arg* xa = V(x);
    Arg* ya = V(y);
    Arg* one[1] = {xa};
    Arg* two[2] = {xa, ya};
    // The last argument is the number of variables in the term, which decides where it goes: 3x to
    // the linear part, 2xy to the quadratic part and 5 to the constant.
    t.addTerm(0, one, 3.0, 1);
    t.addTerm(0, two, 2.0, 2);
    t.addTerm(0, nullptr, 5.0, 0);
    t.rewind();
    double c = 0.0;
    ad.entryLinearExpr(0, 2.0, &t, c);
    // The scale 2 applies to all three kinds of term: the constant becomes 10, the linear
    // coefficient 6 and the quadratic one 4.
    EXPECT_DOUBLE_EQ(c, 10.0);
    ASSERT_EQ(ad.nlelm, 1);
    EXPECT_DOUBLE_EQ(ad.linCoef[0], 6.0);
    // The row ends after one term, so the quadratic term has not been counted among the linear
    // ones.
    EXPECT_EQ(ad.linRowStart[1], 1);
    ASSERT_EQ(ad.getNumQuadElems(), 1);
    EXPECT_DOUBLE_EQ(ad.quadCoef[0], 4.0);
    // The test made these two arguments and frees them itself, after the engine has read the
    // table.
    delete xa;
    delete ya;
}

TEST_F(PartsTest, ProductOperandKeepsItsNumberFactorAndCoefficient) {
    AD ad;
    PGVar* x = new PGVar("x", 7.0);
    // Operand 3 * (0.5 * (2x + 1)), with the inner sum weighted 0.5.
    PGExprEntity* inner = entity(SumEF_instance, {V(x, 2.0), N(1.0)});
    PGExprEntity* scaled = entity(ProdEF_instance, {E(inner, 0.5), N(3.0)});
    PGExprEntity* u = entity(ProdEF_instance, {E(scaled), V(x)});
    ad.entryFunction(named("f", entity(SumEF_instance, {E(u)})));
    ad.setup();
    Block<double> constants, argConstants, coefs;
    Block<int> keys, vars;
    int nArgs = 0, count = 0;
    ASSERT_TRUE(ad.TDgetLinearCoefAndConstant(ad.nVar + u->order, 0, constants, nArgs, argConstants, count, keys,
                                              vars, coefs));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(keys[0], 0);
    // Number factor and son coefficient are multiplied into the operand: 3*0.5*(2x + 1) = 3x +
    // 1.5. The value 7 of x does not show in either number.
    EXPECT_DOUBLE_EQ(coefs[0], 3.0);
    EXPECT_DOUBLE_EQ(argConstants[0], 1.5);
    EXPECT_EQ(keys[1], 1);
    // The second operand is the plain variable x, a linear form with coefficient 1 and constant 0.
    EXPECT_DOUBLE_EQ(coefs[1], 1.0);
    EXPECT_DOUBLE_EQ(argConstants[1], 0.0);
}

}  // namespace
