// Expansion of declared constraints: rows per tuple and definition, the
// duplicate flags, operand names, definitions handed over whole, weights
// and targets, the expansion context text and the misuse stops.
#include "equation_support.h"

#include "graph/const_elem_node.h"
#include "graph/elem_arc.h"
#include "graph/index_area.h"
#include "model/registers.h"
#include "model/system.h"
#include "runtime/msg.h"

namespace eqtest {
namespace {

class EquationExpand : public EquationFixture {
protected:
    // c[i]: x[i] <= y[i] over the area of i (null: scalar).
    EquationNameNode* constraint(const char* name, ElemNode* index) {
        // The declaration gets its own IndexArea, separate from the one addDefinition builds, so
        // declared area and definition area match by index and not by being one object.
        auto* eq = new EquationNameNode(name, nullptr, index ? new IndexArea(index) : nullptr);
        addDefinition(eq, index);
        return eq;
    }
    void addDefinition(EquationNameNode* eq, ElemNode* index, int line = 12) {
        auto* body = new EquationEntityNode(EquationEntityNode::kLe, &x, index, &y, index);
        body->setLine(line);
        if (index) {
            // This area is gone when expand runs later, so assign has to take what it needs from
            // it during the call.
            IndexArea area(index);
            eq->assign(&area, body);
        } else {
            eq->assign(nullptr, body);
        }
    }
    NonlinearVar x{"x"}, y{"y"}, z{"z"};
};

TEST_F(EquationExpand, IndexedAndScalarEquationsEnterOneRowPerTupleOnce) {
    EquationNameNode* c = constraint("c", i);
    c->expand(1, 0, nullptr);
    // Each row reads as name/definition number/tuple: "c[2]/0/2" is row c[2] from the first
    // definition at tuple 2.
    EXPECT_EQ(rows(*c), "c[1]/0/1 c[2]/0/2 c[3]/0/3");
    EXPECT_EQ(c->getNumRows(), 3);
    EXPECT_EQ(c->dupInDef, 0);
    EXPECT_EQ(c->dupTuple, 0);
    EXPECT_EQ(module().operandNames, (std::vector<std::string>{"c[1] c[1]", "c[2] c[2]", "c[3] c[3]"}));

    // Nothing new: nothing entered.
    c->expand(1, 0, nullptr);
    // The second expand finds no definition it has not already handled. If it went over the old
    // one again, the count would be 6 and the duplicate flags would be raised.
    EXPECT_EQ(c->getNumRows(), 3);
    EXPECT_FALSE(c->hasNewDefinitions());

    // A later definition over the same tuples: after the old rows, alone.
    addDefinition(c, i);
    EXPECT_TRUE(c->hasNewDefinitions());
    c->expand(1, 0, nullptr);
    EXPECT_EQ(rows(*c), "c[1]/0/1 c[2]/0/2 c[3]/0/3 c[1]/1/1 c[2]/1/2 c[3]/1/3");
    // Tuple 1 now has a row from definition 0 and one from definition 1, which is enough for
    // dupTuple. dupInDef needs two rows of the same definition at one tuple.
    EXPECT_EQ(c->dupTuple, 1);
    EXPECT_EQ(c->dupInDef, 0);  // the first row of each tuple is of the other definition

    EquationNameNode* s = constraint("s", nullptr);
    s->expand(1, 0, nullptr);
    EXPECT_EQ(rows(*s), "s/0/");
    // A scalar equation has a row but no tuple, so its tuple set stays empty and the text after
    // the last slash is blank.
    EXPECT_EQ(s->rowTupleSet->getnElem(), 0);
}

TEST_F(EquationExpand, TwoRowsOfOneChainAtOneTupleAreDuplicatesInTheDefinition) {
    auto* c = new EquationNameNode("c", nullptr, new IndexArea(i));
    auto* body = new EquationEntityNode(EquationEntityNode::kLe, &x, i, &y, i);
    // The chain x <= y <= z has three operands and two comparisons, so each tuple gives two rows,
    // and both come from definition 0. That is what raises dupInDef as well as dupTuple.
    body->addBound(EquationEntityNode::kLe, &z, i);
    IndexArea area(i);
    c->assign(&area, body);
    c->expand(1, 0, nullptr);
    EXPECT_EQ(module().operandNames[1], "c[2]<1> c[2]<2> c[2]<3>");
    // The 38 characters stop just before the second row's tuple value. They show that the rows of
    // one chain come out together and that the middle operand <2> appears in both.
    EXPECT_EQ(rows(*c).substr(0, 38), "c[1]<1>-c[1]<2>/0/1 c[1]<2>-c[1]<3>/0/");
    EXPECT_EQ(c->dupInDef, 1);
    EXPECT_EQ(c->dupTuple, 1);
}

TEST_F(EquationExpand, ContextTextNamesTheEquationLineAndTuple) {
    // The context text exists only while a row is being expanded. It must be null before and
    // after, or a later message would name the wrong equation.
    EXPECT_EQ(current_expansion_text(), nullptr);
    SetNameNode* J = dataSet("J", "a");
    ElemNameNode* j = elem("j", J);
    auto* declared = new IndexArea(i);
    declared->addIndexElem(j);
    auto* c = new EquationNameNode("c", nullptr, declared);
    auto* area = new IndexArea(i);
    area->addIndexElem(j);
    auto* body = new EquationEntityNode(EquationEntityNode::kLe, &x, nullptr, &y, nullptr);
    body->setLine(12);
    c->assign(area, body);
    c->expand(1, 0, nullptr);
    ASSERT_EQ(module().contexts.size(), 3u);
    // The area holds 3 values of i times 1 of j, so there are three contexts; the second belongs
    // to the tuple 2,a.
    EXPECT_EQ(module().contexts[1], "c(in line 12)[2,a]");
    EXPECT_EQ(current_expansion_text(), nullptr);

    // The catalogue's context line reads the same text.
    const ErrorContextSources& src = error_context_sources();
    ASSERT_NE(src.current_expansion_text, nullptr);
    const char* t = nullptr;
    // Outside an expansion the lookup answers false, so a caller must check the result before it
    // uses the text.
    EXPECT_FALSE(src.current_expansion_text(&t));

    // Unnamed and without line.
    auto* u = new EquationNameNode("", nullptr, nullptr);
    auto* ub = new EquationEntityNode(EquationEntityNode::kLe, &x, nullptr, &y, nullptr);
    ub->setLine(0);
    u->assign(nullptr, ub);
    u->expand(1, 0, nullptr);
    EXPECT_EQ(module().contexts.back(), "NONAME");
}

// Rows over a two-index area list the area's tuple nodes: rows with an
// equal index value share that component's node.
TEST_F(EquationExpand, RowsOverATwoIndexAreaShareTheirTupleComponents) {
    ElemNameNode* j = elem("j", dataSet("J", "a b"));
    auto* declared = new IndexArea(i);
    declared->addIndexElem(j);
    auto* c = new EquationNameNode("c", nullptr, declared);
    auto* area = new IndexArea(i);
    area->addIndexElem(j);
    c->assign(area, new EquationEntityNode(EquationEntityNode::kLe, &x, nullptr, &y, nullptr));
    c->expand(1, 0, nullptr);
    ASSERT_EQ(c->nRows, 6);
    const std::string texts = rows(*c);
    EXPECT_NE(texts.find("/0/1,a"), std::string::npos) << texts;
    EXPECT_NE(texts.find("/0/3,b"), std::string::npos) << texts;
    // Returns the component's node itself and not its value, because the loops below compare
    // addresses.
    auto component = [&](int r, int k) { return c->rowTupleSet->getElem(c->rowTupleAt[r])->getComponent(k); };
    for (int r = 0; r < 6; ++r)
        for (int q = 0; q < 6; ++q)
            for (int k = 0; k < 2; ++k) {
                // Two components must be the same node exactly when their values are equal. Rows
                // 1,a and 1,b share the node for 1 and differ in the second one; a copy made for
                // each row would break this.
                const bool equal = ElemValueEqual(ElemValue(*component(r, k)), ElemValue(*component(q, k)));
                EXPECT_EQ(component(r, k) == component(q, k), equal) << r << " " << q << " " << k;
            }
    // Components recur but no whole tuple does: 3 values times 2 values give six different pairs.
    EXPECT_EQ(c->dupTuple, 0);
}

TEST_F(EquationExpand, LongNamesAreCutOnACharacterBoundary) {
    std::string name;
    // 600 characters of two bytes make 1200 bytes, past the limit of 1023. As 1023 is odd, a plain
    // cut there would split a character.
    for (int k = 0; k < 600; ++k) name += "é";  // two bytes each
    auto* c = new EquationNameNode(name.c_str(), nullptr, nullptr);
    auto* b = new EquationEntityNode(EquationEntityNode::kLe, &x, nullptr, &y, nullptr);
    b->setLine(12);
    c->assign(nullptr, b);
    c->expand(1, 0, nullptr);
    const std::string text = module().contexts.at(0);
    // 1023 bytes at most: the name up to a whole character, then what fits.
    EXPECT_EQ(text, name.substr(0, 1022) + "(");
    // The row name is cut at the same place, but nothing follows it to use the spare byte.
    EXPECT_EQ(std::string(c->rowName[0]), name.substr(0, 1022));

    b->setFileName(name.c_str());
    // 16 bytes leave 15 for text besides the terminating null. Seven characters fill 14, and the
    // last byte stays unused rather than take half a character.
    char buf[16];
    b->sourcePosition(sizeof buf, buf);
    EXPECT_EQ(std::string(buf), name.substr(0, 14));
}

// ---------------------------------------------------------------- planned definitions

class PlannedRows : public EquationExpand {
protected:
    void SetUp() override {
        EquationExpand::SetUp();
        // Scalar parameters keep their value under the empty subscript. These two supply the 1 and
        // the 5 seen as limits in the expected texts.
        a.values[""] = 1;
        c.values[""] = 5;
    }
    // Builds the chain p s1 q s2 r and returns all the module double has gathered so far, so
    // callers that expand more than once must replace the double first.
    std::vector<std::string> expandChain(ExprNode* p, int s1, ExprNode* q, int s2, ExprNode* r) {
        auto* eq = new EquationNameNode("e", nullptr, nullptr);
        auto* body = new EquationEntityNode(s1, p, nullptr, q, nullptr);
        body->addBound(s2, r, nullptr);
        eq->assign(nullptr, body);
        eq->expand(1, 0, nullptr);
        return module().planned;
    }
    PlanParam a, c;
    PlanVar b{"b"}, w{"w"};
};

// A chain with constants at both ends becomes one row with two limits if its comparisons point the
// same way. With a variable at an end, or with an equality in it, it is split into one row for
// each comparison.
TEST_F(PlannedRows, ChainsBecomeRangesOrPairs) {
    using E = EquationEntityNode;
    // The brackets hold the two operand positions and the operand count, so [0,2/3] spans the
    // whole chain and [1,2/3] is its second comparison. For 1 >= b >= 5 the limits come out as lo
    // 5 up 1: they are passed on as they stand, though no b can meet them. In the split rows the
    // constant is always given as lo, even for b <= 5.
    struct Case {
        int s1, s2;
        // Chooses the first operand: the constant a if true, the variable w if not.
        bool constFirst;
        std::vector<std::string> want;
    } cases[] = {
        {E::kLe, E::kLe, true, {"e: 1*1*b[] 0*- [0,2/3] code 2 lo 1 up 5"}},
        {E::kGe, E::kGe, true, {"e: 1*1*b[] 0*- [0,2/3] code 2 lo 5 up 1"}},
        {E::kLe, E::kLe, false,
         {"e: -1*1*w[] 1*1*b[] [0,1/3] code 0 lo - up -", "e: 1*1*b[] 0*- [1,2/3] code 1 lo 5 up -"}},
        {E::kLe, E::kEq, true, {"e: 1*1*b[] 0*- [0,1/3] code 0 lo 1 up -", "e: 1*1*b[] 0*- [1,2/3] code 3 lo 5 up -"}},
    };
    for (const Case& k : cases) {
        // A fresh double for each case keeps the rows of the case before out of the comparison.
        module() = ModuleDouble();
        EXPECT_EQ(expandChain(k.constFirst ? static_cast<ExprNode*>(&a) : &w, k.s1, &b, k.s2, &c), k.want)
            << k.s1 << " " << k.s2 << " " << k.constFirst;
        // These definitions are handed to the module as a plan, so no operand is evaluated row by
        // row and no operand name is recorded.
        EXPECT_TRUE(module().operandNames.empty());
    }
}

TEST_F(PlannedRows, ObjectivesAndConstantPairs) {
    // No name is given, so the equation is called OBJECTIVE.
    EquationNameNode* obj = create_equation_for_expr(EquationEntityNode::kMaximize, &b, nullptr, nullptr);
    EXPECT_STREQ(obj->getName(), "OBJECTIVE");
    obj->expand(1, 0, nullptr);
    // An objective has a single operand, which shows as -1 for the second position, a count of 1
    // and no limits.
    EXPECT_EQ(module().planned, (std::vector<std::string>{"OBJECTIVE: 1*1*b[] 0*- [0,-1/1] code 6 lo - up -"}));
    EXPECT_TRUE(obj->asEquationNameNode()->defs[0]);

    module() = ModuleDouble();
    auto* eq = new EquationNameNode("k", nullptr, nullptr);
    auto* body = new EquationEntityNode(EquationEntityNode::kLe, &a, nullptr, &c, nullptr);
    eq->assign(nullptr, body);
    eq->expand(1, 0, nullptr);
    // 1 <= 5 holds without any variable, yet the row is still handed over, with empty terms and
    // both constants as limits.
    EXPECT_EQ(module().planned, (std::vector<std::string>{"k: 0*- 0*- [0,1/2] code 0 lo 1 up 5"}));
}

TEST_F(PlannedRows, BodiesAnswerTheirKindAndPrintTheirChain) {
    using E = EquationEntityNode;
    // Indexed by kind: 1 and 2 are the objectives, while 0, 3 and 4 are comparisons.
    const int objective[] = {0, 1, 1, 0, 0};
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(E(k, &b, nullptr).isObjective(), objective[k]) << k;
    auto* body = new E(E::kGe, &a, nullptr, &b, nullptr);
    body->addBound(E::kEq, &c, nullptr);
    EXPECT_EQ(body->nArcs, 3);
    EXPECT_EQ(capture([&] { body->printNode(1); }), "{ >=  == }\n");
    // A new body enters the list of unclaimed bodies. This one is never assigned to an equation,
    // so the test takes it off the list itself.
    remove_from_eeqs(body);
}

// ---------------------------------------------------------------- weights

TEST_F(EquationExpand, WeightsAndTargetsAreRegisteredForFunctionRowsOnly) {
    // The defaults have to be set before the constraint is built, because it takes its weight at
    // construction: the check of c->weight comes before any expand.
    current_system()->entityDefaults[0] = 2.0;
    current_system()->entityDefaults[1] = 0.5;
    current_system()->entityDefaults[2] = 3.0;
    EquationNameNode* c = constraint("c", i);
    EXPECT_EQ(c->weight, 2.0);
    c->expand(1, 0, nullptr);
    ASSERT_EQ(module().weights.size(), 3u);
    // The weight is registered by function number, here 2 for the third row, with the three
    // defaults in order.
    EXPECT_EQ(module().weights[2], std::make_pair(2, std::string("2 0.5 3")));
    EXPECT_TRUE(module().targets.empty());  // 1e50: none

    module() = ModuleDouble();
    // The double now turns every pair into a bound row. Such rows get neither weight nor target,
    // even though a target is set on d.
    module().pairsAsBoundRows = true;
    EquationNameNode* d = constraint("d", i);
    d->target = 80000;
    d->expand(1, 0, nullptr);
    EXPECT_EQ(d->nRows, 3);
    EXPECT_TRUE(module().weights.empty());
    EXPECT_TRUE(module().targets.empty());
    EXPECT_EQ(d->rowState[2], 2);

    module() = ModuleDouble();
    EquationNameNode* e = constraint("e", i);
    e->target = 80000;
    e->expand(1, 0, nullptr);
    // The same target on function rows is registered once for each row.
    EXPECT_EQ(module().targets, (std::vector<std::pair<int, double>>{{0, 80000}, {1, 80000}, {2, 80000}}));
}

TEST_F(EquationExpand, NegativeWeightCoefficientStopsBeforeAnyRow) {
    current_system()->entityDefaults[1] = -0.5;
    // Building the constraint with the negative coefficient goes through; the check is made when
    // expand runs.
    EquationNameNode* c = constraint("c", i);
    EXPECT_STOPS(c->expand(1, 0, nullptr), "Weight coefficients of the constraint \"c\" is invalid");
    EXPECT_EQ(c->nRows, 0);
}

// ---------------------------------------------------------------- misuse

TEST_F(EquationExpand, SubscriptChecksAndMisuseStop) {
    EquationNameNode* c = constraint("c", i);
    EXPECT_EQ(c->checkIndex(new ElemArc(i)), c->declaredArea);
    // One tuple of two components is set against an area with one index, so the dimensions
    // conflict. A missing subscript on an indexed equation, or a subscript on a scalar one, gives
    // message 64 instead.
    EXPECT_STOPS(c->checkIndex(new ElemArc(setalg::el({"1", "2"}))),
                 setalg::lit("<<TALVIK 65>> talvik:<< INDEX ERROR >> \nInvalid Index Definition: Dimension conflicts.\n"));
    EXPECT_STOPS(c->checkIndex(nullptr), "<<TALVIK 64>>");
    EquationNameNode* s = constraint("s", nullptr);
    EXPECT_EQ(s->checkIndex(nullptr), nullptr);
    EXPECT_STOPS(s->checkIndex(new ElemArc(i)), "<<TALVIK 64>>");

    // A declared equation refuses the calls meant for bodies, and further down a body refuses
    // assign.
    EXPECT_STOPS(c->addBound(0, &x, nullptr), setalg::lit("Cannot add Bound for EquationNode but EquationEntityNode.\n"));
    EXPECT_STOPS(c->guessDefArea(), setalg::lit("'guessDefArea' is only avaliable for EquationEntityNode.\n"));
    EXPECT_STOPS(c->getACond(), setalg::lit("'getACond' is only avaliable for EquationEntityNode.\n"));
    auto* body = new EquationEntityNode(EquationEntityNode::kLe, &x, nullptr, &y, nullptr);
    EXPECT_STOPS(body->assign(nullptr, c), "<<TALVIK 237>>");
    // Definitions that do not fit the declared area.
    IndexArea area(i);
    // Declaration and definition must agree on having an area: a scalar equation given one stops
    // with 75, an indexed equation given none with 77.
    EXPECT_STOPS(s->assign(&area, body), "<<TALVIK 75>>");
    EXPECT_STOPS(c->assign(nullptr, body), "<<TALVIK 77>>");
    remove_from_eeqs(body);
}

TEST_F(EquationExpand, ConditionWithoutAreaIsDroppedAndTheRunGoesOn) {
    EquationNameNode* s = constraint("s", nullptr);
    setalg::CountingCond cond(1);
    // A scalar equation has no area to filter, so the condition is dropped with a message. Unlike
    // the misuse above this does not end the run, and the single row is still entered.
    const std::string out = capture([&] { s->addCond(&cond); });
    EXPECT_NE(out.find("<<TALVIK 78>>"), std::string::npos);
    s->expand(1, 0, nullptr);
    EXPECT_EQ(s->nRows, 1);
}

TEST_F(EquationExpand, AnonymousBodiesAreNamedAfterTheirPosition) {
    auto* body = new EquationEntityNode(EquationEntityNode::kLe, &x, nullptr, &y, nullptr);
    body->setLine(12);
    body->setFileName("tarnel2.tvk");
    // The body is taken off the list by hand, as the test names it directly and not through
    // processEEqs.
    remove_from_eeqs(body);
    EquationNameNode* eq = name_anonymous_equation(body);
    EXPECT_STREQ(eq->getName(), "tarnel2.tvk:12");
    EXPECT_STREQ(eq->secondText, "equation with no name created in processEEqs");
    // A negative line means no position at all: the text is empty although a file name is set.
    body->setLine(-1);
    char buf[32];
    EXPECT_STREQ(body->sourcePosition(sizeof buf, buf), "");
}

TEST_F(EquationExpand, RowNamesStayIntactAcrossManyRows) {
    // Thousands of names of mixed lengths (empty, short, past any chunk):
    // each row keeps its own text after all the later ones came.
    auto* c = new EquationNameNode("c", nullptr, nullptr);
    std::vector<std::string> names;
    for (int r = 0; r < 5000; ++r) {
        // Rows 0, 997, 1994, 2991, 3988 and 4985 get names of 70000 characters and more. The next
        // line empties row 0 again, as 0 is also a multiple of 13, so five long names remain.
        std::string n = r % 997 == 0 ? std::string(70000 + r, 'a' + r % 26) : "c(" + std::to_string(r) + ")";
        if (r % 13 == 0) n.clear();
        names.push_back(n);
        // The string n dies at the end of each pass, so the row must hold its own copy of the
        // text; the names vector keeps a separate one to compare with.
        c->entryRow(nullptr, r, n.c_str(), -1, 0, nullptr);
    }
    ASSERT_EQ(c->getNumRows(), 5000);
    for (int r = 0; r < 5000; ++r) ASSERT_EQ(std::string(c->rowName[r]), names[r]) << r;
}

}  // namespace
}  // namespace eqtest
