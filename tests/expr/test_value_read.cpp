// Values read from evaluated expression programs.
#include "expr_fixture.h"
#include "runtime/value.h"

namespace {

using ValueReadTest = ExprTest;

TEST_F(ValueReadTest, NumberOrTextOfTheProgram) {
    PGVar* x = new PGVar("x", 2.0);
    PGExprEntity* sum = new PGExprEntity("sum", SumEF_instance, varName(x), new PGExprEntity(3.0));
    Value v;
    v.readFrom(sum);
    EXPECT_EQ(static_cast<int>(v.getType()), 1);  // integral values become ints
    EXPECT_EQ(static_cast<int>(v), 5);
    // The sum refers to x itself, so a second read evaluates again: 2.5 + 3 = 5.5 is not integral
    // and stays a double, replacing the int 5 in v.
    x->value = 2.5;
    v.readFrom(sum);
    EXPECT_EQ(static_cast<int>(v.getType()), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(v), 5.5);
    sum->release();

    PGExprName* t = named("t", new PGExprEntity("Tokyo", 1));
    Value w;
    w.readFrom(t);
    EXPECT_EQ(static_cast<int>(w.getType()), 3);
    char buf[32];
    EXPECT_STREQ(w.toText(sizeof buf, buf), "Tokyo");
    delete t;
    // Releasing the sum leaves x alive, so the test deletes it separately, after its last use.
    delete x;
}

}  // namespace
