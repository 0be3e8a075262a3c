// The max / min / argmax / argmin / count wrapper over a real AD engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../expr/expr_fixture.h"
#include "expr/ad_host.h"
#include "expr/ef_aggregate.h"
#include "expr/expr_entity_node.h"
#include "runtime/msg.h"
#include "wcsp/wcsp_funcwcsp.h"
#include "wcsp/wcsp_mmwrapper.h"

namespace {

Arg* Vr(PGVar* v, double c = 1.0) { return new PGVarArg(v, c); }
Arg* Nm(double v) { return new PGDoubleArg(v); }
Arg* Ex(PGExpr* e, double c = 1.0) { return new PGExprArg(e, c); }

using MMWrapperTest = ExprTest;

// A count operator as the model classes make one (its evaluation is not used here).
class TestCount : public CountEF {
public:
    TestCount(int lower, int upper) : CountEF(lower, upper) {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
};

// Graph variable of each local variable: the engine's own order.
std::vector<int> leaves(const std::vector<PGVar*>& vs) {
    std::vector<int> v;
    for (PGVar* p : vs) v.push_back(p->order);
    return v;
}

TEST_F(MMWrapperTest, ArgmaxTakesFormsAndValuesAndMovesLikeARecomputation) {
    AD ad;
    std::vector<PGVar*> x;
    for (int i = 0; i < 4; ++i) x.push_back(new PGVar(("x" + std::to_string(i)).c_str(), 0.0));
    PGExprEntity* a = entity(SumEF_instance, {Vr(x[0], 2.0), Vr(x[1]), Nm(1.0)});
    PGExprEntity* b = entity(SumEF_instance, {Vr(x[1], 3.0), Vr(x[2], 0.0)});
    PGExprEntity* c = entity(SumEF_instance, {Vr(x[2]), Vr(x[3], 4.0)});
    PGExprEntity* am = entity(ArgmaxEF_instance, {Ex(a), Ex(b), Ex(c), Nm(10.0), Nm(20.0), Nm(30.0)});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(am)})));
    ad.setup();
    int ok = -1;
    MMWrapper w(ArgmaxEF_instance, 6, &ad, ad.getNVar() + am->order, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(w.nfnc, 3);
    EXPECT_EQ(w.nConst, 3);
    EXPECT_EQ(w.constPart[2], 30.0);
    EXPECT_EQ(w.f0[0], 1.0);
    // The 0.0 term on x2 in form b is no use of x2 there.
    EXPECT_EQ(w.ne, 5);
    std::vector<int> vn = leaves(x);
    w.setup(4, vn.data(), &ad);
    EXPECT_EQ(w.nvar, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.getExtVnum(w.getIntVnum(i)), i);

    // Every single flip from every assignment equals the recomputed change.
    auto ref = [](const std::vector<double>& v) {
        const double fa = 2 * v[0] + v[1] + 1, fb = 3 * v[1], fc = v[2] + 4 * v[3];
        if (fa >= fb && fa >= fc) return 10.0;
        return fb >= fc ? 20.0 : 30.0;
    };
    for (int mask = 0; mask < 16; ++mask) {
        std::vector<double> vals(4);
        for (int i = 0; i < 4; ++i) vals[static_cast<size_t>(i)] = (mask >> i) & 1;
        w.loadAssignment(vals.data());
        for (int i = 0; i < 4; ++i) {
            std::vector<double> moved = vals;
            moved[static_cast<size_t>(i)] = 1 - moved[static_cast<size_t>(i)];
            w.curVar = w.getIntVnum(i);
            w.saveState(-1);
            EXPECT_EQ(w.stepDelta(0), ref(moved) - ref(vals)) << mask << " " << i;
            EXPECT_EQ(w.stepDelta(1), ref(moved) - ref(vals));
            w.restoreState();
            EXPECT_EQ(w.stepDelta(0), ref(moved) - ref(vals));
        }
    }
}

TEST_F(MMWrapperTest, CountBoundsAndOperandShapes) {
    struct Case {
        int first, second;
        int nargs;
        int forms, consts;
    } cases[] = {{1, 1, 6, 2, 4}, {1, 0, 4, 2, 2}, {0, 1, 4, 2, 2}};
    for (const Case& k : cases) {
        AD ad;
        PGVar* x = new PGVar("x", 0.0);
        PGVar* y = new PGVar("y", 0.0);
        TestCount count(k.first, k.second);
        std::vector<Arg*> args{Ex(entity(SumEF_instance, {Vr(x), Vr(y)})), Vr(y, 2.0)};
        for (int i = 2; i < k.nargs; ++i) args.push_back(Nm(i));
        PGExprEntity* node = new PGExprEntity(&count, static_cast<int>(args.size()), args.data());
        ad.entryFunction(named("f", entity(SumEF_instance, {Ex(node)})));
        ad.setup();
        int ok = -1;
        MMWrapper w(&count, k.nargs, &ad, ad.getNVar() + node->order, &ok);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(w.nfnc, k.forms);
        EXPECT_EQ(w.nConst, k.consts);
        std::vector<int> vn{x->order, y->order};
        w.setup(2, vn.data(), &ad);
        std::vector<double> vals{1.0, 1.0};  // forms 2 and 2
        w.loadAssignment(vals.data());
        ASSERT_NE(w.evaluator, nullptr);
        // Bounds: both → [2, 4] and [3, 5]; lower → 2, 3; upper → 2, 3.
        const double expect = k.first && k.second ? 1.0 : k.first ? 1.0 : 2.0;
        EXPECT_EQ(w.evaluator->getV(), expect);
    }
}

TEST_F(MMWrapperTest, CountWithoutBoundsAndNonlinearArgumentsStayOrdinaryNodes) {
    AD ad;
    PGVar* x = new PGVar("x", 0.0);
    PGVar* y = new PGVar("y", 0.0);
    PGExprEntity* sq = entity(ProdEF_instance, {Vr(x), Vr(x)});
    PGExprEntity* mx = entity(MaxNEF_instance, {Vr(y), Ex(sq)});
    TestCount none(0, 0);
    PGExprEntity* cn = entity(&none, {Vr(x), Vr(y)});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(mx), Ex(cn)})));
    ad.setup();
    int ok = -1;
    testing::internal::CaptureStdout();
    {
        MMWrapper w(MaxNEF_instance, 2, &ad, ad.getNVar() + mx->order, &ok);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 th component is not linear\n");
    EXPECT_EQ(ok, 0);
    ok = -1;
    testing::internal::CaptureStdout();
    MMWrapper c(&none, 2, &ad, ad.getNVar() + cn->order, &ok);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
}

TEST_F(MMWrapperTest, ExpandWorklistWrapsThroughTheRegisteredServices) {
    AD ad;
    PGVar* x = new PGVar("x", 0.0);
    PGVar* y = new PGVar("y", 0.0);
    PGVar* z = new PGVar("z", 0.0);
    PGExprEntity* xy = entity(SumEF_instance, {Vr(x), Vr(y)});
    PGExprEntity* m = entity(MinNEF_instance, {Ex(xy), Vr(z, 0.0), Nm(1.0)});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(m)})));
    ad.setup();
    wcsp_register_mm_wrapper();
    const int total = ad.nVar + ad.nExpr;
    Block<int> labels(total), work(1), wrapperNodes;
    Block<MMWrapper*> wrappers;
    for (int e = 0; e < total; ++e) labels[e] = -1;
    work[0] = ad.nVar + m->order;
    labels[work[0]] = 0;
    int nw = 0;
    EXPECT_EQ(ad.expandWorklist(0, 1, work, labels, nw, wrappers, wrapperNodes), 2);
    ASSERT_EQ(nw, 1);
    EXPECT_EQ(work[1], x->order);
    EXPECT_EQ(work[2], y->order);  // z has only a 0.0 term
    mm_wrapper_services.destroy(wrappers[0]);
    mm_wrapper_services = MMWrapperServices{};
}

using MMWrapperDeathTest = ExprTest;

TEST_F(MMWrapperDeathTest, Failures) {
    AD ad;
    PGVar* x = new PGVar("x", 0.0);
    PGVar* y = new PGVar("y", 0.0);
    PGVar* d = new PGVar("d", 0.0);
    d->setDomain(0, intDomain({1, 2, 3}), nullptr);
    PGExprEntity* m = entity(MaxNEF_instance, {Vr(x), Vr(y)});
    PGExprEntity* md = entity(MaxNEF_instance, {Vr(x), Vr(d)});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(m), Ex(md)})));
    ad.setup();
    const int mi = ad.getNVar() + m->order, mdi = ad.getNVar() + md->order;
    auto missing = [&]() {
        stdout_to_stderr();
        int ok = 0;
        MMWrapper w(MaxNEF_instance, 2, &ad, mi, &ok);
        std::vector<int> vn{x->order};  // y missing
        w.setup(1, vn.data(), &ad);
    };
    EXPECT_EXIT(missing(), testing::ExitedWithCode(1), "MMWrapper::setup Impossible. lp = 1 != nvar = 2\n");
    auto badIndex = [&]() {
        stdout_to_stderr();
        int ok = 0;
        MMWrapper w(MaxNEF_instance, 2, &ad, mi, &ok);
        std::vector<int> vn{x->order, y->order};
        w.setup(2, vn.data(), &ad);
        w.getIntVnum(-1);
    };
    EXPECT_EXIT(badIndex(), testing::ExitedWithCode(1), "MMWrapper::getIntVnum invalid argument i = -1, nV = 2\n");
    auto discrete = [&]() {
        stdout_to_stderr();
        int ok = 0;
        MMWrapper w(MaxNEF_instance, 2, &ad, mdi, &ok);
    };
    EXPECT_EXIT(discrete(), testing::ExitedWithCode(1), "<<TALVIK 375>> count/max/min/argmax/argmin が DiscreteVariable");
}

}  // namespace
