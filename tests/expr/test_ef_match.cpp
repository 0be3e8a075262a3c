// The match function: resolution of the right-hand side, the indicator
// value and the target text.
#include <cmath>
#include <string>

#include "expr/ef_match.h"
#include "expr_fixture.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "runtime/msg.h"

namespace {

class MatchTest : public testing::Test {
protected:
    void SetUp() override {
        run_pool_creation_sequence();
        create_ef_singletons();
    }
    void TearDown() override {
        delete_ef_singletons();
        run_pool_deletion_sequence();
    }
    // A right-hand side node: a number, or a text (an element literal).
    static PGExprEntity* number(double v) { return entity(SumEF_instance, {new PGDoubleArg(v)}); }
    static PGExprEntity* text(const char* t) { return entity(SumEF_instance, {new PGCharArg(t)}); }

    static double at(MatchEF* m, double x) {
        int sonPos[1] = {0}, sonIndex[1] = {0};
        double sonCoef[1] = {-1.0}, values[2] = {-x, 0.0}, work[1] = {0.0};
        double y = m->ADeval(1, sonPos, sonIndex, sonCoef, values, work);
        // The effective value is kept in the scratch vector.
        if (!std::isnan(x)) {
            EXPECT_EQ(work[0], x);
        }
        Block<double> b(1);
        b[0] = x;
        EXPECT_EQ(m->evalByDouble(1, b), y);
        return y;
    }
};

ConstSetNodeGeneral* abc() {
    auto* s = new ConstSetNodeGeneral();
    for (const char* e : {"a", "b", "c"}) s->addElem(new ConstElemNodeValue(e));
    return s;
}

TEST_F(MatchTest, NumericTargetsTruncateAndTheIndicatorFollowsOnEqual) {
    struct Case {
        int onEqual;
        double rhs;
        int target;
        double x, value;
    } cases[] = {
        {1, 3.0, 3, 3.0, 1.0}, {1, 3.0, 3, 2.999, 0.0}, {0, 3.0, 3, 3.0, 0.0}, {0, 3.0, 3, 2.999, 1.0},
        {1, 2.7, 2, 2.0, 1.0}, {1, -2.7, -2, -2.0, 1.0}, {1, -2.7, -2, -3.0, 0.0},
    };
    for (const Case& c : cases) {
        MatchEF proto(c.onEqual, nullptr, 0);
        PGExprEntity* rhs = number(c.rhs);
        MatchEF* m = proto.resolve(rhs);
        delete rhs;
        EXPECT_EQ(m->target, c.target);
        EXPECT_EQ(proto.target, c.target);
        EXPECT_EQ(m->serial, proto.serial);
        EXPECT_STREQ(m->name, "Match");
        EXPECT_EQ(m->onEqual, c.onEqual);
        EXPECT_EQ(at(m, c.x), c.value) << c.rhs << " " << c.x;
        ArgBlock args(1);
        args[0] = new PGDoubleArg(c.x);
        EXPECT_EQ(m->eval(1, args), c.value);
        delete args[0];
        int onEqual = -1;
        EXPECT_EQ(std::string(m->targetText(&onEqual)), std::to_string(c.target));
        EXPECT_EQ(onEqual, c.onEqual);
        EXPECT_EQ(m->operatorCode(), 75);
        EXPECT_EQ(m->hasHessian(), 0);
        delete m;
    }
    // A not-a-number operand never matches.
    MatchEF proto(1, nullptr, 0);
    EXPECT_EQ(at(&proto, std::nan("")), 0.0);
}

TEST_F(MatchTest, ElementTargetsArePositionsInTheDomain) {
    ConstSetNodeGeneral* set = abc();
    MatchEF proto(1, set, 1);
    // Quoted or not, the element text finds its position.
    for (const char* t : {"'b'", "\"b\"", "b"}) {
        PGExprEntity* rhs = text(t);
        MatchEF* m = proto.resolve(rhs);
        delete rhs;
        EXPECT_EQ(m->target, 1) << t;
        EXPECT_EQ(at(m, 1.0), 1.0);
        EXPECT_EQ(at(m, 0.0), 0.0);
        int onEqual = -1;
        const char* first = m->targetText(&onEqual);
        EXPECT_STREQ(first, "b");
        EXPECT_EQ(onEqual, 1);
        delete m;
    }
    // The target text lies in one buffer that the next call overwrites.
    PGExprEntity* rhs = text("'c'");
    MatchEF* mc = proto.resolve(rhs);
    delete rhs;
    int onEqual = 0;
    const char* t1 = mc->targetText(&onEqual);
    MatchEF numeric(0, nullptr, 0);
    const char* t2 = numeric.targetText(&onEqual);
    EXPECT_EQ(t1, t2);
    EXPECT_STREQ(t1, "0");
    EXPECT_EQ(onEqual, 0);
    delete mc;
    delete set;
}

TEST_F(MatchTest, ElementTargetsOfSeveralComponents) {
    auto* set = new ConstSetNodeGeneral();
    for (const char* e : {"1 a", "2 b", "2 \"x y\""}) set->addElem(parseConstElemNode(e));
    MatchEF proto(0, set, 1);
    const struct {
        const char* rhs;
        int target;
        const char* text;
    } cases[] = {{"'2,b'", 1, "2,b"}, {"\"1 a\"", 0, "1,a"}, {"'2 \"x y\"'", 2, "2,x y"}};
    for (const auto& c : cases) {
        PGExprEntity* rhs = text(c.rhs);
        MatchEF* m = proto.resolve(rhs);
        delete rhs;
        EXPECT_EQ(m->target, c.target) << c.rhs;
        int onEqual = -1;
        EXPECT_STREQ(m->targetText(&onEqual), c.text);
        EXPECT_EQ(onEqual, 0);
        EXPECT_EQ(at(m, c.target), 0.0);
        delete m;
    }
    // Only whole elements match: a prefix, a longer tuple or a swapped one is
    // not in the domain.
    set_message_language(MessageLanguage::English);
    for (const char* t : {"'2'", "'2,b,c'", "'b,2'"}) {
        PGExprEntity* rhs = text(t);
        EXPECT_EXIT((stdout_to_stderr(), proto.resolve(rhs)), testing::ExitedWithCode(1), "<<TALVIK 234>>")
            << t;
        delete rhs;
    }
    set_message_language(MessageLanguage::Japanese);
    delete set;
}

TEST_F(MatchTest, AnElementOutsideTheDomainStopsWithMessage234) {
    ConstSetNodeGeneral* set = abc();
    MatchEF proto(1, set, 1);
    set_message_language(MessageLanguage::English);
    PGExprEntity* rhs = text("'d'");
    EXPECT_EXIT((stdout_to_stderr(), proto.resolve(rhs)), testing::ExitedWithCode(1),
                "<<TALVIK 234>> d is not in the domain");
    delete rhs;
    // A one-character text is taken as it is (no quotes to drop): a lone
    // quote is no element text, and the element reader stops on it.
    PGExprEntity* quote = text("'");
    EXPECT_EXIT((stdout_to_stderr(), proto.resolve(quote)), testing::ExitedWithCode(1), "<<TALVIK 123>>");
    delete quote;
    set_message_language(MessageLanguage::Japanese);
    delete set;
}

}  // namespace
