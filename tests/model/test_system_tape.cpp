// The tape as the current module's engine shows it, and the engine's part
// in the context line of the math-error reports.
#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "model/system_tape.h"
#include "runtime/math_error.h"
#include "runtime/msg.h"
#include "system_doubles.h"

namespace {

using namespace modeltest;

Arg* V(PGVar* v, double c = 1.0) { return new PGVarArg(v, c); }
Arg* N(double v) { return new PGDoubleArg(v); }
Arg* E(PGExpr* e) { return new PGExprArg(e, 1.0); }
PGExprName* named(const char* label, PGExpr* e) {
    PGExprName* n = new PGExprName(label);
    n->setDefinitionPlain(e);
    return n;
}
PGExprEntity* entity(EF* ef, std::vector<Arg*> args) {
    return new PGExprEntity(ef, static_cast<int>(args.size()), args.data());
}

class ModuleTape : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        create_ef_singletons();
        set_error_context_sources(ErrorContextSources{});
        set_math_error_sources(MathErrorSources{});
    }
    void TearDown() override {
        ad_current_node = -1;
        set_message_language(MessageLanguage::Japanese);
        set_error_context_sources(ErrorContextSources{});
        set_math_error_sources(MathErrorSources{});
        delete_ef_singletons();
        ModuleTest::TearDown();
    }
};

TEST_F(ModuleTape, AccessorsReadTheEngineOfTheCurrentModule) {
    System* m = new System("M");
    PGVar* x = new PGVar("x", 2.0);
    PGVar* w = new PGVar("w", 0.0);  // only in a bound row: not in the tape
    m->ad->entryFunction(named("f", entity(DivEF_instance, {N(6.0), V(x)})));
    m->ad->setup();
    m->ad->evalAllNodes();
    m->solverVariables.resize(2);
    m->solverVariables[0] = w;
    m->solverVariables[1] = x;
    m->solverVariableCount = 2;

    EXPECT_EQ(ad_nSysVar(), 2);
    EXPECT_LT(ad_varOrder(0), 0);
    EXPECT_EQ(ad_varOrder(1), 0);
    EXPECT_EQ(ad_nVar(), 1);
    EXPECT_EQ(ad_nFunc(), 1);
    EXPECT_EQ(ad_nTotal(), 3);
    EXPECT_EQ(ad_efTypeTag(0), 6);
    // The root: its one son is the quotient.
    EXPECT_EQ(ad_nSons(2), 1);
    EXPECT_EQ(ad_sonIndex(2)[0], 1);
    // The quotient: x first, then the constant 6 at position 0.
    EXPECT_EQ(ad_nSons(1), 2);
    EXPECT_EQ(ad_sonPos(1)[0], 1);
    EXPECT_EQ(ad_sonPos(1)[1], 0);
    EXPECT_EQ(ad_sonIndex(1)[0], 0);
    EXPECT_EQ(ad_sonIndex(1)[1], 3);
    EXPECT_DOUBLE_EQ(ad_sonCoef(1)[1], 1.0);
    EXPECT_DOUBLE_EQ(ad_value(1), 3.0);
    EXPECT_DOUBLE_EQ(ad_value(3), 6.0);

    // A new module is current at once, and the accessors follow it.
    System* other = new System("N");
    EXPECT_EQ(ad_nSysVar(), 0);
    EXPECT_EQ(ad_nVar(), 0);
    EXPECT_EQ(ad_nTotal(), 0);
    set_current_system(m);
    EXPECT_EQ(ad_nVar(), 1);
    EXPECT_EQ(ad_varOrder(1), 0);
    delete other;
    delete m;
}

bool no_expansion_text(const char**) { return false; }
int g_initial_value_checks = 0;
bool not_refreshing() {
    ++g_initial_value_checks;
    return false;
}

TEST_F(ModuleTape, MathErrorReportsNameTheFailingOperationOfTheCurrentModule) {
    // Slots that other owners fill stay as they are.
    ErrorContextSources context;
    context.current_expansion_text = no_expansion_text;
    set_error_context_sources(context);
    MathErrorSources sources;
    sources.refreshing_initial_value = not_refreshing;
    set_math_error_sources(sources);

    System* m = new System("M");
    EXPECT_EQ(error_context_sources().current_expansion_text, no_expansion_text);
    EXPECT_EQ(math_error_sources().refreshing_initial_value, not_refreshing);

    PGVar* x = new PGVar("x", 1.0);
    PGVar* y = new PGVar("y", 2.0);
    PGExprEntity* d = entity(DivEF_instance, {V(x), V(y)});
    m->ad->entryFunction(named("c1", entity(SumEF_instance, {E(d), N(1.0)})));
    m->ad->setup();
    set_message_language(MessageLanguage::English);
    const MathErrorRecord underflow{kMathErrUnderflow, "exp", -800.0, 0.0, 0.0};
    auto report = [&]() {
        testing::internal::CaptureStdout();
        EXPECT_EQ(talvik_matherr(underflow), 1);
        return testing::internal::GetCapturedStdout();
    };

    // Inside the quotient: the location of the current module's engine.
    ad_current_node = m->ad->nVar + d->order;
    std::string out = report();
    EXPECT_NE(out.find("exp(-800) can not be calculated exactly.\n"
                       "\tIn Operation \"div\" in \"c1\"(constraint )\n\t that depends on Variable(s)\"x\",\"y\"\n"),
              std::string::npos)
        << out;
    // Outside an elementary function the text is not made again, and the one
    // above was used up.
    ad_current_node = -1;
    out = report();
    EXPECT_EQ(out.find("In Operation"), std::string::npos) << out;
    EXPECT_NE(out.find("\t In some nonlinear function operation.\n"), std::string::npos) << out;

    // Without a current module nothing is recorded.
    set_current_system(nullptr);
    ad_current_node = m->ad->nVar + d->order;
    out = report();
    EXPECT_EQ(out.find("In Operation"), std::string::npos) << out;
    delete m;
}

}  // namespace
