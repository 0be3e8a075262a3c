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

// These build the operands of the trees below: a variable times c, a plain number, and a nested
// expression times c. A coefficient of 0.0 still makes an operand, and two of the tests depend on
// how such a term is treated.
Arg* Vr(PGVar* v, double c = 1.0) { return new PGVarArg(v, c); }
Arg* Nm(double v) { return new PGDoubleArg(v); }
Arg* Ex(PGExpr* e, double c = 1.0) { return new PGExprArg(e, c); }

using MMWrapperTest = ExprTest;

// A count operator as the model classes make one (its evaluation is not used here).
class TestCount : public CountEF {
public:
    // The flags say which bound blocks follow the forms: (1, 1) is lower then upper, (1, 0) lower
    // only, (0, 1) upper only. With (0, 0) there is nothing to compare the forms with, and the
    // wrapper refuses the node.
    TestCount(int lower, int upper) : CountEF(lower, upper) {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
};

// Graph variable of each local variable: the engine's own order.
std::vector<int> leaves(const std::vector<PGVar*>& vs) {
    // Entry i is the engine order of local variable i, which is the form in which w.setup() takes
    // its list of local variables.
    std::vector<int> v;
    for (PGVar* p : vs) v.push_back(p->order);
    return v;
}

TEST_F(MMWrapperTest, ArgmaxTakesFormsAndValuesAndMovesLikeARecomputation) {
    AD ad;
    std::vector<PGVar*> x;
    for (int i = 0; i < 4; ++i) x.push_back(new PGVar(("x" + std::to_string(i)).c_str(), 0.0));
    // The forms are a = 2·x0 + x1 + 1, b = 3·x1 and c = x2 + 4·x3, and the argmax gives 10, 20 or
    // 30 for the largest. With all variables at 0 form a wins by its constant, 1 against 0 and 0.
    PGExprEntity* a = entity(SumEF_instance, {Vr(x[0], 2.0), Vr(x[1]), Nm(1.0)});
    PGExprEntity* b = entity(SumEF_instance, {Vr(x[1], 3.0), Vr(x[2], 0.0)});
    PGExprEntity* c = entity(SumEF_instance, {Vr(x[2]), Vr(x[3], 4.0)});
    PGExprEntity* am = entity(ArgmaxEF_instance, {Ex(a), Ex(b), Ex(c), Nm(10.0), Nm(20.0), Nm(30.0)});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(am)})));
    ad.setup();
    // The start value -1 is neither of the two results the tests expect, so a 1 or a 0 afterwards
    // must have been written by the constructor.
    int ok = -1;
    // Nodes are numbered with the variables first and the expressions after them, so the number of
    // an expression is getNVar() plus its order.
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
    // Each of the four variables occurs in some form, so none is dropped and the two numberings
    // must be inverse to each other.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.getExtVnum(w.getIntVnum(i)), i);

    // Every single flip from every assignment equals the recomputed change.
    auto ref = [](const std::vector<double>& v) {
        // On a tie the earlier form wins. With only x2 at 1, fa = 1 and fc = 1, so the result is
        // 10 and not 30.
        const double fa = 2 * v[0] + v[1] + 1, fb = 3 * v[1], fc = v[2] + 4 * v[3];
        if (fa >= fb && fa >= fc) return 10.0;
        return fb >= fc ? 20.0 : 30.0;
    };
    // Bit i of mask is the value of xi, so mask 5 sets x0 and x2, and the 16 masks cover all
    // assignments.
    for (int mask = 0; mask < 16; ++mask) {
        std::vector<double> vals(4);
        for (int i = 0; i < 4; ++i) vals[static_cast<size_t>(i)] = (mask >> i) & 1;
        w.loadAssignment(vals.data());
        for (int i = 0; i < 4; ++i) {
            std::vector<double> moved = vals;
            moved[static_cast<size_t>(i)] = 1 - moved[static_cast<size_t>(i)];
            // The step functions work on curVar, which is an internal number, so the local number
            // i has to be translated first.
            w.curVar = w.getIntVnum(i);
            w.saveState(-1);
            // stepDelta(0) only tries the flip. The call with 1 right after it must still start
            // from vals to give the same change.
            EXPECT_EQ(w.stepDelta(0), ref(moved) - ref(vals)) << mask << " " << i;
            EXPECT_EQ(w.stepDelta(1), ref(moved) - ref(vals));
            w.restoreState();
            // stepDelta(1) carried the flip out and restoreState() took it back. Were the flip
            // still in place, this trial would flip the variable back and give the change with the
            // opposite sign.
            EXPECT_EQ(w.stepDelta(0), ref(moved) - ref(vals));
        }
    }
}

// Forms x + y, 2y and x followed by the bound operands: n forms, then n
// lower and n upper bounds, or n of the one kind present.
TEST_F(MMWrapperTest, CountSplitsItsOperandsIntoFormsLowerAndUpperBounds) {
    // In the first case x = y = 1 gives the forms 2, 2 and 1 against the ranges 2..2, 0..1 and
    // 5..9, so only the first one counts. The third form is x alone and never reaches its lower
    // bound 5.
    struct Case {
        int lower, upper;
        std::vector<double> consts;
    } cases[] = {{1, 1, {2, 0, 5, 2, 1, 9}}, {1, 0, {2, 3, 1}}, {0, 1, {1, 1, 0}}};
    for (const Case& k : cases) {
        AD ad;
        PGVar* x = new PGVar("x", 0.0);
        PGVar* y = new PGVar("y", 0.0);
        TestCount count(k.lower, k.upper);
        // The three forms come in different shapes: a nested sum, a variable with a coefficient as
        // a direct operand, and a bare variable. All of them must be read as linear forms.
        std::vector<Arg*> args{Ex(entity(SumEF_instance, {Vr(x), Vr(y)})), Vr(y, 2.0), Vr(x)};
        for (double c : k.consts) args.push_back(Nm(c));
        const int nargs = static_cast<int>(args.size());
        PGExprEntity* node = new PGExprEntity(&count, nargs, args.data());
        ad.entryFunction(named("f", entity(SumEF_instance, {Ex(node)})));
        ad.setup();
        int ok = -1;
        MMWrapper w(&count, nargs, &ad, ad.getNVar() + node->order, &ok);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(w.nfnc, 3);
        ASSERT_EQ(w.nConst, static_cast<int>(k.consts.size()));
        for (int c = 0; c < w.nConst; ++c) EXPECT_EQ(w.constPart[c], k.consts[static_cast<size_t>(c)]);
        std::vector<int> vn{x->order, y->order};
        w.setup(2, vn.data(), &ad);
        ASSERT_NE(w.evaluator, nullptr);
        const double* lo = k.lower ? k.consts.data() : nullptr;
        // When both kinds are present the upper bounds start after the three lower ones; alone
        // they start at 0. A null pointer means that this side is not checked.
        const double* up = k.upper ? k.consts.data() + (k.lower ? 3 : 0) : nullptr;
        auto ref = [&](const std::vector<double>& v) {
            const double f[3] = {v[0] + v[1], 2 * v[1], v[0]};
            int n = 0;
            for (int i = 0; i < 3; ++i)
                if ((!lo || lo[i] <= f[i]) && (!up || f[i] <= up[i])) ++n;
            return static_cast<double>(n);
        };
        for (int mask = 0; mask < 4; ++mask) {
            const std::vector<double> vals{static_cast<double>(mask & 1), static_cast<double>(mask >> 1)};
            w.loadAssignment(vals.data());
            EXPECT_EQ(w.evaluator->getV(), ref(vals)) << k.lower << k.upper << " mask " << mask;
            for (int i = 0; i < 2; ++i) {
                std::vector<double> moved = vals;
                moved[static_cast<size_t>(i)] = 1 - moved[static_cast<size_t>(i)];
                w.curVar = w.getIntVnum(i);
                // Both variables are tried from the same loaded assignment without saving or
                // restoring, because stepDelta(0) leaves the state as it was.
                EXPECT_EQ(w.stepDelta(0), ref(moved) - ref(vals)) << k.lower << k.upper << " mask " << mask;
            }
        }
    }
}

TEST_F(MMWrapperTest, EvaluatorNumbersFollowTheLocalOrder) {
    AD ad;
    std::vector<PGVar*> x;
    for (int i = 0; i < 4; ++i) x.push_back(new PGVar(("x" + std::to_string(i)).c_str(), 0.0));
    // The node is max(5·x0, x1 + x2). x3 occurs only in the enclosing sum, so the wrapper has no
    // internal number for it.
    PGExprEntity* m = entity(MaxNEF_instance, {Vr(x[0], 5.0), Ex(entity(SumEF_instance, {Vr(x[1]), Vr(x[2])}))});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(m), Vr(x[3])})));
    ad.setup();
    int ok = -1;
    MMWrapper w(MaxNEF_instance, 2, &ad, ad.getNVar() + m->order, &ok);
    ASSERT_EQ(ok, 1);
    // Local variables x2, x3 (not in the forms), x0, x1.
    std::vector<int> vn{x[2]->order, x[3]->order, x[0]->order, x[1]->order};
    w.setup(4, vn.data(), &ad);
    ASSERT_EQ(w.nvar, 3);
    // Internal numbers are given in local order and skip x3: x2 is 0, x0 is 1 and x1 is 2. The
    // value -1 marks a local variable that no form uses.
    const int intV[4] = {0, -1, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.getIntVnum(i), intV[i]);
    EXPECT_EQ(w.getExtVnum(0), 0);
    EXPECT_EQ(w.getExtVnum(2), 3);
    EXPECT_EQ(w.adVar[1], x[0]->order);
    // Values by local variable: x2 = 1, x3 = 1 (ignored), x0 = 0, x1 = 1.
    std::vector<double> vals{1, 1, 0, 1};
    w.loadAssignment(vals.data());
    // The forms are 5·0 = 0 and 1 + 1 = 2, so the maximum is 2. The value given for x3 has no
    // influence.
    EXPECT_EQ(w.evaluator->getV(), 2.0);
    w.curVar = w.getIntVnum(2);  // x0 up: 5
    // Raising x0 makes the first form 5, and 5 - 2 = 3. The step is carried out, which the next
    // check sees in xloc.
    EXPECT_EQ(w.stepDelta(1), 3.0);
    EXPECT_EQ(w.xloc[1], 1);
    w.curVar = w.getIntVnum(1);  // x3: no part of the forms
    EXPECT_EQ(w.curVar, -1);
    // A caller may step a variable outside the forms without testing for it first: with curVar at
    // -1 the change is 0.
    EXPECT_EQ(w.stepDelta(1), 0.0);
    // saveState / restoreState by local variable put x0 back.
    w.saveState(2);
    w.curVar = w.getIntVnum(2);
    // Lowering x0 leaves x1 + x2 = 2 as the maximum, so the change is 2 - 5 = -3.
    EXPECT_EQ(w.stepDelta(1), -3.0);
    w.restoreState();
    EXPECT_EQ(w.evaluator->getV(), 5.0);
}

TEST_F(MMWrapperTest, CountWithoutBoundsAndNonlinearArgumentsStayOrdinaryNodes) {
    AD ad;
    PGVar* x = new PGVar("x", 0.0);
    PGVar* y = new PGVar("y", 0.0);
    // x·x has two variable factors and so is no linear form. It is the second operand of the max,
    // and the message counts operands from 0, hence "1 th".
    PGExprEntity* sq = entity(ProdEF_instance, {Vr(x), Vr(x)});
    PGExprEntity* mx = entity(MaxNEF_instance, {Vr(y), Ex(sq)});
    TestCount none(0, 0);
    PGExprEntity* cn = entity(&none, {Vr(x), Vr(y)});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(mx), Ex(cn)})));
    ad.setup();
    int ok = -1;
    // The constructor prints its refusal to stdout, so the capture has to start before the wrapper
    // is built.
    testing::internal::CaptureStdout();
    {
        MMWrapper w(MaxNEF_instance, 2, &ad, ad.getNVar() + mx->order, &ok);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 th component is not linear\n");
    EXPECT_EQ(ok, 0);
    ok = -1;
    // The operator test goes by the kind of operator and accepts a count without bounds; it is the
    // constructor that turns the node down.
    EXPECT_TRUE(wcsp_is_mm_operator(&none));
    testing::internal::CaptureStdout();
    {
        MMWrapper c(&none, 2, &ad, ad.getNVar() + cn->order, &ok);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MMWrapper: Impossible\n");
    EXPECT_EQ(ok, 0);

    // Through the graph walk both nodes are refused and expand into their sons.
    wcsp_register_mm_wrapper();
    const int total = ad.nVar + ad.nExpr;
    Block<int> labels(total), work(2), wrapperNodes;
    Block<MMWrapper*> wrappers;
    // A label of -1 marks a node not yet reached. The starting nodes get 0 before the walk, and
    // the sons it appends get 0 as well.
    for (int e = 0; e < total; ++e) labels[e] = -1;
    work[0] = ad.nVar + mx->order;
    work[1] = ad.nVar + cn->order;
    labels[work[0]] = labels[work[1]] = 0;
    int nw = 0;
    testing::internal::CaptureStdout();
    const int appended = ad.expandWorklist(0, 2, work, labels, nw, wrappers, wrapperNodes);
    testing::internal::GetCapturedStdout();
    // The registered services are global, so they are emptied again here and do not carry over
    // into later tests.
    mm_wrapper_services = MMWrapperServices{};
    EXPECT_EQ(nw, 0);
    // The two nodes have four sons, but y is a son of both and is appended once.
    EXPECT_EQ(appended, 3);  // y and the square under max, x under count
    EXPECT_EQ(labels[ad.nVar + sq->order], 0);
}

TEST_F(MMWrapperTest, ExpandWorklistWrapsThroughTheRegisteredServices) {
    AD ad;
    PGVar* x = new PGVar("x", 0.0);
    PGVar* y = new PGVar("y", 0.0);
    PGVar* z = new PGVar("z", 0.0);
    PGExprEntity* xy = entity(SumEF_instance, {Vr(x), Vr(y)});
    // The node is min(x + y, 0·z, 1). Once it is wrapped, the walk goes straight to the variables
    // its forms use, so the inner sum does not appear in the worklist.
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
    // The wrapper was made through the services and is destroyed through them. This has to come
    // before the next line, which clears the table that holds destroy.
    mm_wrapper_services.destroy(wrappers[0]);
    mm_wrapper_services = MMWrapperServices{};
}

using MMWrapperDeathTest = ExprTest;

TEST_F(MMWrapperDeathTest, Failures) {
    AD ad;
    PGVar* x = new PGVar("x", 0.0);
    PGVar* y = new PGVar("y", 0.0);
    PGVar* d = new PGVar("d", 0.0);
    // d has its own list of values and is therefore not binary, which the wrapper does not accept
    // in a form.
    d->setDomain(0, intDomain({1, 2, 3}), nullptr);
    PGExprEntity* m = entity(MaxNEF_instance, {Vr(x), Vr(y)});
    PGExprEntity* md = entity(MaxNEF_instance, {Vr(x), Vr(d)});
    ad.entryFunction(named("f", entity(SumEF_instance, {Ex(m), Ex(md)})));
    ad.setup();
    const int mi = ad.getNVar() + m->order, mdi = ad.getNVar() + md->order;
    auto missing = [&]() {
        // EXPECT_EXIT runs each of these functions in a child process and matches its stderr. The
        // messages go to stdout, so stdout is redirected first.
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
        // A discrete variable ends the run inside the constructor; it is not reported through ok
        // as a nonlinear operand is.
        MMWrapper w(MaxNEF_instance, 2, &ad, mdi, &ok);
    };
    EXPECT_EXIT(discrete(), testing::ExitedWithCode(1), "<<TALVIK 375>> count/max/min/argmax/argmin が DiscreteVariable");
    auto twice = [&]() {
        stdout_to_stderr();
        int ok = 0;
        MMWrapper w(MaxNEF_instance, 2, &ad, mi, &ok);
        // The list has the right length, 2, so the count check passes and the failure comes from
        // the mapping, where y has no local variable.
        std::vector<int> vn{x->order, x->order};  // x twice, y missing
        w.setup(2, vn.data(), &ad);
    };
    EXPECT_EXIT(twice(), testing::ExitedWithCode(1), "MMWrapper::setup Impossible, ipfor\\[jcol\\[1\\]\\] = -1\n");
    auto badVar = [&]() {
        stdout_to_stderr();
        int ok = 0;
        MMWrapper w(MaxNEF_instance, 2, &ad, mi, &ok);
        std::vector<int> vn{x->order, y->order};
        w.setup(2, vn.data(), &ad);
        // With nvar = 2 the valid internal numbers are 0 and 1, so 2 is the first one out of
        // range.
        w.curVar = 2;
        w.stepDelta(0);
    };
    EXPECT_EXIT(badVar(), testing::ExitedWithCode(1), "MMWrapper::stepDelta invalid variable curVar = 2, nvar = 2\n");
}

}  // namespace
