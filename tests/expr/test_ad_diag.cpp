// Error-location text, tape printers, accessors and the worklist walks of
// the weighted constraint solver.
#include <cstring>

#include "ad_eval_helpers.h"
#include "expr/ef_aggregate.h"
#include "expr/ef_match.h"

namespace {

using DiagTest = ExprTest;

// x / y under the named constraint c1 of model line 12.
struct DivUnderC1 {
    AD ad;
    TestHost host;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    // Members are initialised in declaration order, so x and y already exist when the quotient
    // takes them as sons. d is kept as a member because the tests need its order to compute its
    // tape index.
    PGExprEntity* d = entity(DivEF_instance, {V(x), V(y)});
    DivUnderC1() {
        // c1 is x / y + 1, so the division is not the root of the function. The location text
        // therefore has to get from an inner node up to the named row it belongs to.
        ad.entryFunction(named("c1", entity(SumEF_instance, {E(d), N(1.0)})));
        host.line[0] = 12;
        ad.host = &host;
    }
};

TEST_F(DiagTest, LocationOfAFailingOperationNamesFunctionsAndVariables) {
    DivUnderC1 t;
    t.ad.setup();
    // Variables take the tape indices 0 to nVar - 1 and operation nodes follow, so a node's index
    // is nVar plus its order. The order is read after setup, once the tape is laid out.
    ad_current_node = t.ad.nVar + t.d->order;
    t.ad.printErrorLocation();
    const char* text = getErrorLocationText(true);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "In Operation \"div\" in \"c1\"(constraint (in line 12))\n\t that depends on Variable(s)\"x\",\"y\"");
    EXPECT_EQ(getErrorLocationText(true), nullptr);  // taken
    const char* again = nullptr;
    // The text is gone for this second accessor too: once taken with true, neither call can
    // deliver it again.
    EXPECT_FALSE(ad_take_error_location_text(&again));
    // Outside an elementary function, or on a variable, no text.
    ad_current_node = -1;
    t.ad.printErrorLocation();
    EXPECT_EQ(getErrorLocationText(false), nullptr);
    // Index 0 is the variable x, below nVar, so there is no operation to name.
    ad_current_node = 0;
    t.ad.printErrorLocation();
    EXPECT_EQ(getErrorLocationText(false), nullptr);
}

// An underflow report records the location and the computation goes on: the
// engine's work lists stay as they were.
TEST_F(DiagTest, RecordingTheLocationLeavesTheWorkListsAlone) {
    DivUnderC1 t;
    t.ad.setup();
    // The forward list comes with the parent lists, the reverse one with
    // the walks' lists, on first use.
    t.ad.ensureParents();
    t.ad.ensureWalkVectors();
    const int total = t.ad.nVar + t.ad.nExpr;
    // Each slot gets its own number, and the two lists use different bases, so an overwritten,
    // moved or swapped entry shows up in the comparison below.
    for (int e = 0; e < total; ++e) {
        t.ad.forwardList[e] = 100 + e;
        t.ad.reverseList[e] = 200 + e;
    }
    ad_current_node = t.ad.nVar + t.d->order;
    t.ad.printErrorLocation();
    // ad_current_node is a global, so it is put back to -1 to keep later code from seeing a node
    // of this test as the current one.
    ad_current_node = -1;
    ASSERT_NE(getErrorLocationText(true), nullptr);
    for (int e = 0; e < total; ++e) {
        EXPECT_EQ(t.ad.forwardList[e], 100 + e);
        EXPECT_EQ(t.ad.reverseList[e], 200 + e);
    }
}

TEST_F(DiagTest, AnonymousRowsShowTheirIndexAndObjectivesComeFirst) {
    AD ad;
    TestHost host;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    // y is the numerator and is entered before x, so it gets the lower variable index. The
    // expected text lists the variables as y, x and so tells entry order from alphabetical order.
    PGExprEntity* d = entity(DivEF_instance, {V(y), V(x)});
    PGExprName* row = new PGExprName(static_cast<const char*>(nullptr));
    // The same node d is used here and in cost below. One failing operation thus belongs to two
    // functions, and the text has to name both.
    row->setDefinitionPlain(entity(SumEF_instance, {E(d), N(1.0)}));
    ad.entryFunction(row);
    ad.entryFunction(named("cost", entity(ProdEF_instance, {E(d), V(y)})));
    // The anonymous row has no name to print, so its index tuple (2, "a") appears as
    // constraint[2,a].
    ElemValue tuple(2, 0);
    tuple[0] = Value(2);
    tuple[1] = Value("a");
    host.tuple[0] = &tuple;
    host.line[0] = 7;
    // Function 1 is reported as an objective with this kind, while function 0, whose kind is not
    // set here, is reported as a constraint. The objective leads the text although it was entered
    // second.
    host.kind[1] = 5;
    host.line[1] = 3;
    ad.host = &host;
    ad.setup();
    ad_current_node = ad.nVar + d->order;
    ad.printErrorLocation();
    ad_current_node = -1;
    const char* text = getErrorLocationText(true);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text,
                 "In Operation \"div\" in \"cost\"(objective (in line 3)),constraint[2,a](in line 7)\n\t that depends "
                 "on Variable(s)\"y\",\"x\"");  // y entered first
}

// True when s is well-formed UTF-8.
bool valid_utf8(const char* s) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start a character. For example 0xE5 shifted right by 4 is 14, so three bytes are
        // expected.
        int n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
        if (n == 0) return false;
        // A character cut short by the end of the string fails here: the terminating zero is not a
        // continuation byte, so the loop returns before reading past it.
        for (int k = 1; k < n; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += n;
    }
    return true;
}

TEST_F(DiagTest, LongLocationTextIsCutAtACharacterBoundary) {
    AD ad;
    std::vector<Arg*> args;
    // Each name is two three-byte characters and three digits, 9 bytes. 200 of them make 1800
    // bytes even without quotes and commas, well beyond the 1023 the text may hold.
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "変数%03d", i);
        args.push_back(V(new PGVar(name, 1.0)));
    }
    PGExprEntity* p = new PGExprEntity(ProdEF_instance, static_cast<int>(args.size()), args.data());
    ad.entryFunction(named("c", p));
    ad.setup();
    ad_current_node = ad.nVar + p->order;
    ad.printErrorLocation();
    ad_current_node = -1;
    const char* text = getErrorLocationText(true);
    ASSERT_NE(text, nullptr);
    EXPECT_LE(std::strlen(text), 1023u);
    // The lower bound keeps the cut tight: backing up to a character boundary may cost a few
    // bytes, but not a whole run of names.
    EXPECT_GT(std::strlen(text), 1015u);
    EXPECT_TRUE(valid_utf8(text));
}

TEST_F(DiagTest, PrintNodeWritesOperatorsCoefficientsAndFunctionForms) {
    AD ad;
    PickEF pick;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    PGVar* z = new PGVar("z", 3.0);
    PGExprEntity* lin = entity(SumEF_instance, {V(x, 2.0), V(y, -1.0)});
    PGExprEntity* xy = entity(SumEF_instance, {V(x), V(y)});
    PGExprEntity* prod = entity(ProdEF_instance, {E(xy), V(z)});
    PGExprEntity* pk = entity(&pick, {V(z), V(x), N(-2.5)});
    // The coefficient 3 belongs to the argument, not to the shared sum xy. It is printed in front
    // of the bracketed sum here, while prod shows the same node without it.
    PGExprEntity* pw = entity(PowEF_instance, {E(xy, 3.0), N(2.0)});
    PGExprEntity* q = entity(DivEF_instance, {V(z), V(x, 2.0)});
    ad.entryFunction(named("f", entity(SumEF_instance, {E(lin), E(prod), E(pk), E(pw), E(q)})));
    ad.setup();
    // top tells printNode that the node stands alone. With false, the product is wrapped in
    // brackets so that it can sit inside a larger expression.
    struct Case {
        PGExpr* node;
        bool top;
        const char* text;
    } cases[] = {
        {lin, true, "2*x+(-1)*y"},
        {prod, true, "(x+y)*z"},
        {prod, false, "((x+y)*z)"},
        {pk, true, "pick(z,x,(-2.5))"},
        {pw, true, "(3*(x+y))^2"},
        {q, true, "z/(2*x)"},
    };
    for (const Case& c : cases) {
        // r starts as true so that the expected false must come from printNode. False means that
        // something was written; true is the answer for an empty tape part.
        bool r = true;
        std::string out = captured([&]() { r = ad.printNode(ad.nVar + c.node->order, c.top); });
        EXPECT_EQ(out, c.text);
        EXPECT_FALSE(r);
    }
}

TEST_F(DiagTest, PrintNodeWritesMatchNodesWithTheirTarget) {
    ConstSetNodeGeneral* set = new ConstSetNodeGeneral();
    for (const char* e : {"a", "b", "c"}) set->addElem(new ConstElemNodeValue(e));
    MatchEF byNumber(1, nullptr, 0);
    // Without a set the target is printed as the number itself, here 3.
    byNumber.target = 3;
    MatchEF byElement(0, set, 1);
    // With a set the target is a zero-based position: 1 in {a, b, c} prints as b. The first
    // constructor argument decides the comparison, 1 giving == and 0 giving !=.
    byElement.target = 1;
    {
        // The block ends the engine before the set is deleted at the end of the test.
        AD ad;
        PGVar* x = new PGVar("x", 1.0);
        PGVar* y = new PGVar("y", 2.0);
        PGExprEntity* m1 = entity(&byNumber, {V(x)});
        PGExprEntity* m2 = entity(&byElement, {V(y, 2.0)});
        PGExprEntity* m3 = entity(&byNumber, {V(y, -1.0)});
        ad.entryFunction(named("f", entity(SumEF_instance, {E(m1), E(m2), E(m3)})));
        ad.setup();
        struct Case {
            int u;
            bool top;
            const char* text;
        } cases[] = {
            {ad.nVar + m1->order, true, "Match(x==3)"},
            {ad.nVar + m1->order, false, "(Match(x==3))"},
            {ad.nVar + m2->order, true, "Match(2*y!=b)"},
            {ad.nVar + m3->order, true, "Match((-1)*y==3)"},
            {ad.rootIndex(0), true, "Match(x==3)+Match(2*y!=b)+Match((-1)*y==3)"},
        };
        for (const Case& c : cases) {
            bool r = true;
            EXPECT_EQ(captured([&]() { r = ad.printNode(c.u, c.top); }), c.text);
            EXPECT_FALSE(r);
        }
    }
    // The model-text writer: name, operand, comparison and target; nothing
    // as a statement.
    PGVar* x = new PGVar("x", 1.0);
    // This node is built directly and never entered into an engine, so the test releases it
    // itself.
    PGExprEntity* m = new PGExprEntity("Match", &byElement, varName(x));
    EXPECT_EQ(describeText(m, 0), "Match( (x )!=b) ");
    EXPECT_EQ(describeText(m, -1), "");
    m->release();
    delete set;
}

TEST_F(DiagTest, NamesDescribeThemselvesFromTheSetUpTape) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    PGVar* z = new PGVar("z", 1.0);
    PGVar* w = new PGVar("w", 1.0);
    PGExprEntity* xy = entity(ProdEF_instance, {V(x), V(y)});
    PGExprName* s = named("s", xy);
    // f is defined by another name, s, which in turn names the product. Both can describe
    // themselves, but the linear and constant parts belong to function 0 and show up for f alone.
    PGExprName* f = named("f", s);
    ad.entryFunction(f);
    double c = 0.0;
    // These terms are held beside the tape. The parts writer prints the coefficient -1 as a plain
    // minus, giving -w, where printNode would write (-1)*w.
    ad.entryLinearPart(0, 1.0, entity(SumEF_instance, {V(z, 2.0), V(w, -1.0)}), c);
    ad.entryConstPart(0, 5.0);
    // Not before the tape is set up.
    EXPECT_EQ(captured([&]() { f->describeFromTape(0); }), "");
    ad.setup();
    // The root of function 0 with its parts; an inner name alone.
    EXPECT_EQ(captured([&]() { f->describeFromTape(0); }), "x*y+2*z-w+5");
    EXPECT_EQ(captured([&]() { s->describeFromTape(0); }), "x*y");
    // The product is not a name, so it writes nothing even though it is on the tape.
    EXPECT_EQ(captured([&]() { xy->describeFromTape(0); }), "");
    ad.undoSetup();
    EXPECT_EQ(captured([&]() { f->describeFromTape(0); }), "");
}

TEST_F(DiagTest, FunctionPartsFollowAnEmptyTapePart) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    PGVar* z = new PGVar("z", 1.0);
    PGVar* w = new PGVar("w", 1.0);
    // The name has no definition, so function 0 has nothing on the tape and consists of its
    // quadratic, linear and constant parts.
    ad.entryFunction(new PGExprName("f"));
    ad.entryQuadraticCoef(0, x, y, 1.0);
    double c = 0.0;
    ad.entryLinearPart(0, 1.0, entity(SumEF_instance, {V(z, 2.0), V(w, -1.0)}), c);
    ad.entryConstPart(0, 5.0);
    ad.setup();
    bool empty = false;
    int degree = -1;
    std::string out = captured([&]() {
        empty = ad.printNode(ad.rootIndex(0), true);
        // The flag from printNode is passed on so that the first part is written without a leading
        // plus: the output starts with x*y, not +x*y. The returned degree is 2 because of the
        // quadratic term.
        degree = ad.printFunctionParts(0, empty);
    });
    EXPECT_TRUE(empty);
    EXPECT_EQ(out, "x*y+2*z-w+5");
    EXPECT_EQ(degree, 2);
}

TEST_F(DiagTest, FunctionVariablesOncePerSonSlot) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    // x fills both son slots of the product, so it is listed twice. The map turns variable index 0
    // into 10, hence the two entries of 10.
    ad.entryFunction(named("sq", entity(ProdEF_instance, {V(x), V(x)})));
    PGExprName* s = named("s", entity(ProdEF_instance, {V(x), V(y)}));
    // s appears twice in the sum, but its product is walked once: its slots give x and y, two
    // entries instead of four.
    ad.entryFunction(named("twice", entity(SumEF_instance, {E(s), E(s)})));
    ad.setup();
    const int map[2] = {10, 11};
    Block<int> list;
    int count = 0;
    ad.collectFuncVars(0, count, list, map);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 10);
    EXPECT_EQ(list[1], 10);
    count = 0;
    ad.collectFuncVars(1, count, list, nullptr);
    ASSERT_EQ(count, 2);  // the shared node is visited once
    // The order of the list is not relied on, so the smaller and larger entry are compared.
    EXPECT_EQ(std::min(list[0], list[1]), 0);
    EXPECT_EQ(std::max(list[0], list[1]), 1);
    // Accessors.
    EXPECT_STREQ(ad.getFuncName(1), "twice");
    EXPECT_STREQ(ad.getOrderToVarName(1), "y");
    // Index 2 equals nVar, one past the last variable. This accessor answers with null, whereas
    // getOrderToVarName ends the program for a bad index.
    EXPECT_EQ(ad.getVarPGVar(2), nullptr);
    EXPECT_EQ(ad.getVarPGVar(0), x);
}

void name_of_a_missing_variable() {
    // EXPECT_EXIT matches its pattern against the standard error of the child process, so output
    // written to standard output has to be sent there first.
    stdout_to_stderr();
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    ad.entryFunction(named("f", entity(SumEF_instance, {V(x)})));
    ad.setup();
    ad.getOrderToVarName(5);
}

TEST_F(DiagTest, VariableNameOutOfRangeStops) {
    EXPECT_EXIT(name_of_a_missing_variable(), testing::ExitedWithCode(1),
                "AD::getOrderToVarName invalid argument i = 5, nVar = 1\n");
}

TEST_F(DiagTest, TapeDumpListsEntriesParentsAndSons) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    ad.entryFunction(named("f", entity(ProdEF_instance, {V(x), N(3.0)})));
    ad.setup();
    // The dump shows stored values, so they are computed first: 1 * 3 gives the 3.0 expected for
    // the product.
    ad.updateFuncValues();
    std::string out = captured([&]() { ad.DispADNode(); });
    EXPECT_NE(out.find("ADNode: nFunc = 1 \nADNode: nVar  = 1 \n0:x;(1.0)    |      jMax = 0 "), std::string::npos)
        << out;
    // Numbers are written as index.slot. The product is entry 1; its parent is entry 2, the root,
    // and its sons are x at 0 in slot 0 and the constant at 3 in slot 1. Constants are numbered
    // after the three tape entries.
    EXPECT_NE(out.find("1:prod (2.0)    |   (0.0) {3.1}    jMax = 0   val =  3.0000000000e+00\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("ADNode: nPGDouble = 1 \n3:  3.000000\nDispADNode:: nSDPMatrix = 0\n"), std::string::npos)
        << out;
}

// ----------------------------------------------- weighted constraint walks

// Wrappers of the test: one over a list of variables, refused for "Count".
struct FakeWrapper {
    int vars[2];
};
// Counts every request, refused ones included, so a test can tell "not asked" from "asked and
// refused".
int fake_creates = 0;
MMWrapper* fake_create(EF* ef, int, AD* engine, int index, int& success) {
    ++fake_creates;
    success = std::strcmp(ef->getName(), "Count") != 0;
    FakeWrapper* w = new FakeWrapper;
    // The variables of the node's first son.
    const int s = engine->rec.sonIndex[index][0];
    w->vars[0] = engine->rec.sonIndex[s][0];
    w->vars[1] = engine->rec.sonIndex[s][1];
    // A FakeWrapper is not a real MMWrapper. The pointer is an opaque handle that must be cast
    // back before use, as fake_destroy and fake_list do.
    return reinterpret_cast<MMWrapper*>(w);
}
void fake_destroy(MMWrapper* w) { delete reinterpret_cast<FakeWrapper*>(w); }
int fake_count(MMWrapper*) { return 2; }
const int* fake_list(MMWrapper* w) { return reinterpret_cast<FakeWrapper*>(w)->vars; }

// Behaves as PickEF under another name, which lets the tests separate recognition by name from
// recognition by object.
class NamedOp : public PickEF {
public:
    explicit NamedOp(const char* n) { name = n; }
};

TEST_F(DiagTest, WorklistWrapsMaxMinNodesAndExpandsTheOthers) {
    AD ad;
    NamedOp count("Count");
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    PGVar* z = new PGVar("z", 3.0);
    PGExprEntity* xy = entity(SumEF_instance, {V(x), V(y)});
    PGExprEntity* m = entity(MaxNEF_instance, {E(xy), V(z), N(0.0)});
    PGExprEntity* c = entity(&count, {E(xy), V(z), N(0.0)});
    ad.entryFunction(named("f", entity(SumEF_instance, {E(m), E(c)})));
    ad.setup();
    mm_wrapper_services = MMWrapperServices{fake_create, fake_destroy, fake_count, fake_list};
    const int total = ad.nVar + ad.nExpr;
    // work starts with room for one entry and is passed by reference; expandWorklist makes room
    // for what it appends.
    Block<int> labels(total), work(1), wrapperNodes;
    Block<MMWrapper*> wrappers;
    // -1 stands for no label yet.
    for (int e = 0; e < total; ++e) labels[e] = -1;
    const int mi = ad.nVar + m->order, ci = ad.nVar + c->order, xyi = ad.nVar + xy->order;
    work[0] = mi;
    labels[mi] = 4;
    int nw = 0;
    // The arguments are the first position to process and how many. The result is the number of
    // entries appended behind them, here work[1] and work[2].
    EXPECT_EQ(ad.expandWorklist(0, 1, work, labels, nw, wrappers, wrapperNodes), 2);
    ASSERT_EQ(nw, 1);
    EXPECT_EQ(wrapperNodes[0], mi);
    // The appended entries are the wrapper's own variable list, x and y. z is a direct son of the
    // maximum but is not in that list.
    EXPECT_EQ(work[1], x->order);
    EXPECT_EQ(work[2], y->order);
    EXPECT_EQ(labels[x->order], 4);
    EXPECT_EQ(labels[xyi], -1);  // the sons of a wrapped node are not visited
    // A refused wrapper: the node's sons are expanded.
    work[3] = ci;
    labels[ci] = 5;
    // Processing resumes at position 3, behind the entries of the first call. The node has three
    // sons but two are appended: the constant 0 does not enter the list.
    EXPECT_EQ(ad.expandWorklist(3, 1, work, labels, nw, wrappers, wrapperNodes), 2);
    EXPECT_EQ(nw, 1);
    EXPECT_EQ(work[4], xyi);
    EXPECT_EQ(work[5], z->order);
    EXPECT_EQ(labels[z->order], 5);
    // Accepted wrappers are left to the caller, so the test destroys them.
    for (int k = 0; k < nw; ++k) fake_destroy(wrappers[k]);
    // The services are global; clearing them keeps the fakes from reaching other tests.
    mm_wrapper_services = MMWrapperServices{};
}

TEST_F(DiagTest, WorklistKnowsTheMaxMinSingletonsByIdentityAndCountsByName) {
    // impostor carries the name MinN but is not the MinN singleton, so no wrapper may be requested
    // for it. Count has no singleton here and is found by its name.
    NamedOp impostor("MinN"), count("Count");
    struct Case {
        EF* ef;
        int creates;  // wrapper asked for
        int wrapped;
    } cases[] = {
        {MaxNEF_instance, 1, 1},   {MinNEF_instance, 1, 1}, {ArgmaxEF_instance, 1, 1},
        {ArgminEF_instance, 1, 1}, {&impostor, 0, 0},       {&count, 1, 0},
    };
    mm_wrapper_services = MMWrapperServices{fake_create, fake_destroy, fake_count, fake_list};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ef->getName());
        // A fresh engine per case keeps tape indices, labels and wrappers of one function from
        // affecting the next.
        AD ad;
        PGVar* x = new PGVar("x", 1.0);
        PGVar* y = new PGVar("y", 2.0);
        PGExprEntity* xy = entity(SumEF_instance, {V(x), V(y)});
        PGExprEntity* m = entity(c.ef, {E(xy), V(x), N(0.0)});
        ad.entryFunction(named("f", entity(SumEF_instance, {E(m)})));
        ad.setup();
        const int total = ad.nVar + ad.nExpr;
        Block<int> labels(total), work(1), wrapperNodes;
        Block<MMWrapper*> wrappers;
        for (int e = 0; e < total; ++e) labels[e] = -1;
        work[0] = ad.nVar + m->order;
        labels[work[0]] = 1;
        int nw = 0;
        // Reset after setup and right before the walk, so the count covers this one call.
        fake_creates = 0;
        ad.expandWorklist(0, 1, work, labels, nw, wrappers, wrapperNodes);
        EXPECT_EQ(fake_creates, c.creates);
        EXPECT_EQ(nw, c.wrapped);
        // An unwrapped node has its sons expanded, the sum among them.
        EXPECT_EQ(labels[ad.nVar + xy->order], c.wrapped ? -1 : 1);
        for (int k = 0; k < nw; ++k) fake_destroy(wrappers[k]);
    }
    mm_wrapper_services = MMWrapperServices{};
}

TEST_F(DiagTest, LabelsSpreadToUnassignedParentsOfTheSameMark) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 1.0);
    PGExprEntity* p = entity(ProdEF_instance, {V(x), V(y)});
    ad.entryFunction(named("f", p));
    ad.setup();
    // The test fills reverseMarks and reverseList by hand, and these lists do not exist until the
    // walk vectors are built.
    ad.ensureWalkVectors();
    const int total = ad.nVar + ad.nExpr;
    const int r = ad.rootIndex(0), pi = ad.nVar + p->order;
    for (int e = 0; e < total; ++e) ad.reverseMarks[e] = -1;
    // Positions: 0 root, 1 product, 2 x, 3 y; the root is assigned.
    const int entries[4] = {r, pi, x->order, y->order};
    // Maps a tape index to its position in reverseList, with -1 for entries that have none. Unlike
    // in expandWorklist, the work list and labels here hold positions, not tape indices.
    std::vector<int> positionOf(total, -1);
    for (int q = 0; q < 4; ++q) {
        ad.reverseList[q] = entries[q];
        // The four entries share mark 0, so the mark does not stop the spread; what holds it back
        // below is the assigned root.
        ad.reverseMarks[entries[q]] = 0;
        positionOf[entries[q]] = q;
    }
    const int assigned[4] = {1, -1, -1, -1};
    Block<int> work(1), labels(4);
    for (int q = 0; q < 4; ++q) labels[q] = -1;
    work[0] = 2;
    labels[2] = 9;
    // Starting from x at position 2, the label 9 passes to its parent, the product at position 1,
    // which is appended as the single new entry.
    EXPECT_EQ(ad.propagateLabels(positionOf.data(), assigned, 0, 1, work, labels), 1);
    EXPECT_EQ(work[1], 1);
    EXPECT_EQ(labels[1], 9);
    // The product's parent is the root, already assigned, so nothing is appended and the root
    // keeps its label -1.
    EXPECT_EQ(ad.propagateLabels(positionOf.data(), assigned, 1, 1, work, labels), 0);
    EXPECT_EQ(labels[0], -1);
}

}  // namespace
