// The nonlinear weighted constraint: notches, reported changes against a
// full recomputation, and small nonlinear models solved end to end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <memory>
#include <random>
#include <set>

#include "io/table_writer.h"
#include "wcsp/wcsp_mmwrapper.h"
#include "wcsp/wcsp_settings.h"
#include "wcsp/wcsp_nonlinear.h"
#include "wcsp/wcsp_translate.h"
#include "expr/ef_aggregate.h"
#include "expr/ef_numeric.h"
#include "expr/expr_entity_node.h"
#include "wcsp_model.h"

namespace {

using namespace wcsp_model;

// Records what the constraints tell the engine.
class Host : public Wcsp {
public:
    void setIterationLimit(int) override {}
    void setTimeLimit(double) override {}
    void setTarget(int, int) override {}
    void setTarget(int) override {}
    void setRandomSeed(int) override {}
    int setPrintLevel(int p) override { return p; }
    int setTraceInterval(int k) override { return k; }
    bool setWeighting(bool on) override { return on; }
    void setTieTolerance(double) override {}
    // The sizes given here are what numVariables() and domainSize() answer from, so the call has
    // to come before any constraint asks for them.
    void setVariables(int, const std::vector<int>& s) override { sizes_ = s; }
    int numVariables() override { return static_cast<int>(sizes_.size()); }
    int domainSize(int v) override { return sizes_[static_cast<size_t>(v)]; }
    int solve(int, const std::vector<int>&) override { return 0; }
    int solve(int) override { return 0; }
    WcspSolution& solution() override { return best_; }
    // The host takes ownership of the constraint and returns its position in owned. registered and
    // changes are keyed by constraint index.
    int addConstraint(WcspConstraint* c) override {
        owned.emplace_back(c);
        return static_cast<int>(owned.size()) - 1;
    }
    void addVariableToConstraint(int, int) override {}
    void addValueToConstraint(int c, int v, int value) override { registered[c].insert({v, value}); }
    // A second report for the same variable and value replaces the first one in changes, while
    // calls counts both.
    void addCoefficient(int c, int v, int value, int64_t coef) override {
        ++calls;
        changes[c][{v, value}] = coef;
    }
    std::vector<std::unique_ptr<WcspConstraint>> owned;
    std::map<int, std::set<std::pair<int, int>>> registered;
    std::map<int, std::map<std::pair<int, int>, int64_t>> changes;
    // calls is not reset when a test clears changes, so at the end it still shows whether anything
    // was ever reported.
    int calls = 0;

private:
    std::vector<int> sizes_;
    WcspSolution best_;
};

TEST(WcspNonlinearNotch, Truncation) {
    struct Case {
        int type;
        double lo, up, f;
        // The amount of the violation is truncated, not the function value. Type 0 with both
        // bounds at 5 gives 2 for f = 2.5, since 5 - 2.5 = 2.5; truncating f to 2 first would give
        // 3. An amount too large for the result type gives INT64_MAX.
        int64_t want;
    } cases[] = {
        {1, 0, 10, 10.9, 0}, {1, 0, 10, 11.2, 1}, {4, 0, 10, 9.0, 0},  {0, 5, 5, 7.5, 2},   {0, 5, 5, 2.5, 2},
        {3, 1, 4, 3.0, 0},   {3, 1, 4, -1.5, 2},  {3, 1, 4, 6.2, 2},   {2, 8, 0, 7.0, 1},   {5, 8, 0, 9.0, 0},
        {1, 0, 0, 3.0 - 1e-12, 3},  // a whole amount a hair below keeps its value
        {1, 0, 0, 1e300, INT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wcsp_nonlinear_notch(c.type, c.lo, c.up, c.f), c.want) << c.type << " " << c.f;
}

class WcspNonlinear : public WcspModel {
protected:
    // Translates the model and puts one nonlinear constraint per kind-2 row on a recording host.
    void translate() {
        // An ASSERT that fails in this function leaves only this function. A test goes on
        // afterwards unless its own ASSERT on cons.size() stops it.
        p = WcspProblem();
        ASSERT_EQ(wcsp_translate_model(p), 0);
        std::vector<int> sizes;
        // Engine values are indices from 0 to largestIndex, so the domain size is one more. An
        // assignment holds these indices and not the numbers of the domain: index 2 of {0, 2, 5}
        // means 5.
        for (int i = 0; i < p.n; ++i) sizes.push_back(p.largestIndex[static_cast<size_t>(i)] + 1);
        host.setVariables(p.n, sizes);
        // The wrapper services are registered before any constraint is set up, so that max, argmax
        // and count nodes can be wrapped.
        wcsp_register_mm_wrapper();
        for (int c = 0; c < p.m; ++c) {
            // Rows of other kinds are skipped, so a position in cons is in general not a row
            // number; functionIndex keeps the row.
            if (p.kind[static_cast<size_t>(c)] != 2) continue;
            auto* f = new WcspSimpleFuncNonLinear(&host, 1, 0.0, 1.0, WcspConstraint::Hard);
            // The upper bound goes in before the lower one. Both are doubles, so the compiler
            // would not notice them swapped.
            f->setBounds(p.boundType[static_cast<size_t>(c)], p.upper[static_cast<size_t>(c)],
                         p.lower[static_cast<size_t>(c)]);
            // The variables of row c are the entries of rowVars from rowStart[c] up to, but not
            // including, rowStart[c + 1].
            for (int k = p.rowStart[static_cast<size_t>(c)]; k < p.rowStart[static_cast<size_t>(c) + 1]; ++k)
                f->addVariable(p.rowVars[static_cast<size_t>(k)]);
            f->functionIndex = c;
            // preprocess() comes last, once the bounds, the variables and the row number are in
            // place.
            f->preprocess();
            cons.push_back(f);
        }
    }

    // Random assignments: every reported change equals the recomputed
    // notch after the move less the present one; no 0 is reported; the
    // node values are left as they were; a second evaluate reports the same.
    void checkAgainstRecomputation(int rounds) {
        // The seed is fixed, so a failing round can be repeated.
        std::mt19937 rng(7);
        // The node values lie in one array, variables first and then expressions, so this length
        // covers the whole graph.
        const int nTape = m->ad->nVar + m->ad->nExpr;
        for (int r = 0; r < rounds; ++r) {
            WcspSolution s;
            for (int v = 0; v < p.n; ++v)
                s.values.push_back(static_cast<int>(rng() % static_cast<unsigned>(host.domainSize(v))));
            for (WcspSimpleFuncNonLinear* f : cons) {
                host.changes.clear();
                const int64_t n0 = f->evaluate(s);
                // This has to be a copy, because changes is cleared for the second evaluate while
                // first is still needed for all the comparisons below.
                const auto first = host.changes[f->index];
                host.changes.clear();
                EXPECT_EQ(f->evaluate(s), n0);
                EXPECT_EQ(host.changes[f->index], first);
                const std::vector<double> nodes(m->ad->getX(), m->ad->getX() + nTape);
                for (int v = 0; v < p.n; ++v)
                    for (int val = 0; val < host.domainSize(v); ++val) {
                        // The present value is no move, so nothing is expected for it.
                        if (val == s.values[static_cast<size_t>(v)]) continue;
                        WcspSolution t = s;
                        t.values[static_cast<size_t>(v)] = val;
                        int value = 0, bound = 0, side = 0;
                        // The reference is a full evaluation of the moved assignment. If the notch
                        // is 1 now and 3 after the move, the constraint must have reported 2.
                        const int64_t want = f->violation(t, value, bound, side) - n0;
                        const auto it = first.find({v, val});
                        // A pair that was not reported stands for a change of 0, so a change the
                        // constraint missed shows up as a mismatch here.
                        const int64_t got = it == first.end() ? 0 : it->second;
                        ASSERT_EQ(got, want) << "round " << r << " var " << v << " value " << val;
                        // A value the constraint did not register changes nothing by
                        // itself: a move to it is reported only when it leaves a
                        // registered value.
                        const bool from = host.registered[f->index].count({v, s.values[static_cast<size_t>(v)]}) > 0;
                        const bool to = host.registered[f->index].count({v, val}) > 0;
                        // A move between two values that are both unregistered cannot be reported,
                        // so it is only right if the recomputation finds no change either.
                        if (!from && !to) {
                            EXPECT_EQ(want, 0);
                        }
                        if (it != first.end()) {
                            EXPECT_NE(it->second, 0);
                            EXPECT_TRUE(from || to);
                        }
                    }
                // A trial move leaves the graph's node values as they were.
                f->evaluate(s);
                // The comparisons above evaluated many other assignments. The snapshot is
                // therefore taken after a fresh evaluate(s), which puts the graph back to s.
                const std::vector<double> before(m->ad->getX(), m->ad->getX() + nTape);
                // Each value of each variable is tried, the present one included. The returned
                // changes are not needed, only their effect on the graph.
                for (size_t k = 0; k < f->variables.size(); ++k)
                    for (int val = 0; val < host.domainSize(f->variables[k]); ++val) f->moveDelta(static_cast<int>(k), val);
                const std::vector<double> after(m->ad->getX(), m->ad->getX() + nTape);
                EXPECT_EQ(before, after);
                (void)nodes;
            }
        }
        // Without this check a constraint that reports nothing would pass whenever all the
        // recomputed changes happened to be 0.
        EXPECT_GT(host.calls, 0);
    }

    WcspProblem p;
    Host host;
    // These are plain pointers to constraints set up on host; the fixture does not delete them
    // itself.
    std::vector<WcspSimpleFuncNonLinear*> cons;
};

TEST_F(WcspNonlinear, ProductsOverBinariesAndDiscretesMatchRecomputation) {
    // A row marked nonlinear is the product of its terms. Here 2·x·y is to be at most 1, so x = y
    // = 1 gives 2 and a notch of 1.
    RowDef xy = row("xy", Upper, {{0, 2.0}, {1, 1.0}}, 0.0, 1.0);
    xy.nonlinear = true;
    RowDef de = row("de", Both, {{2, 1.0}, {3, 1.0}}, 2.0, 5.0);
    de.nonlinear = true;
    // The product x·d·0.5e has to equal 3, as for x = 1, d = 3 and e = 2. e = 5 gives
    // half-integers for odd d, so truncation matters in this row.
    RowDef xde = row("xde", Equal, {{0, 1.0}, {2, 1.0}, {3, 0.5}}, 3.0, 3.0);
    xde.nonlinear = true;
    build({binary("x"), binary("y"), discrete("d", {1, 2, 3}), discrete("e", {0, 2, 5})}, {xy, de, xde});
    translate();
    ASSERT_EQ(cons.size(), 3u);
    checkAgainstRecomputation(25);
}

Arg* Vr(PGVar* v, double c = 1.0) { return new PGVarArg(v, c); }
Arg* Nm(double v) { return new PGDoubleArg(v); }
Arg* Ex(PGExpr* e, double c = 1.0) { return new PGExprArg(e, c); }
PGExprEntity* ent(EF* ef, std::vector<Arg*> a) { return new PGExprEntity(ef, static_cast<int>(a.size()), a.data()); }
// The row starts without terms; its expression is what make builds from the variables of the
// model. The indices used inside make are therefore positions in the list given to build().
RowDef shaped(const char* name, int bound, double lo, double hi,
              std::function<PGExpr*(const std::vector<PGVar*>&)> make) {
    RowDef r = row(name, bound, {}, lo, hi);
    r.make = std::move(make);
    return r;
}

// Variables 0, 1 binaries x, y; 2 discrete d over {0, 1, 2}; 3..5 the
// members of one selection group.
TEST_F(WcspNonlinear, OperatorShapesMatchRecomputation) {
    std::vector<RowDef> rows = {
        shaped("x2p3y", Both, 1.0, 4.0, [](const std::vector<PGVar*>& v) {
            // The row is d·d + 3y within 1..4. d = 2 gives 4 and fits, and raising y as well gives
            // 7 and a notch of 3.
            return ent(SumEF_instance, {Ex(ent(ProdEF_instance, {Vr(v[2]), Vr(v[2])})), Vr(v[1], 3.0)});
        }),
        shaped("quot", Upper, 0.0, 1.0, [](const std::vector<PGVar*>& v) {
            // The row is (x + 2d) / (y + g1), with variables in both parts. x = 1, d = 2 and y =
            // g1 = 1 give 5 / 2 = 2.5, which is 1.5 over the bound and truncates to 1.
            return ent(DivEF_instance, {Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[2], 2.0)})),
                                        Ex(ent(SumEF_instance, {Vr(v[1]), Vr(v[4])}))});
        }),
        shaped("nz", Lower, 1.0, kInf, [](const std::vector<PGVar*>& v) {
            // x + d - 3 is 0 only for x = 1 and d = 2, so the row is broken at that one
            // combination and a single move repairs it.
            return ent(NotZeroEF_instance, {Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[2]), Nm(-3.0)}))});
        }),
        shaped("max", Upper, 0.0, 1.0, [](const std::vector<PGVar*>& v) {
            // The forms mix direct variables with group members, and the number 0.5 is the maximum
            // when both are 0. x = g0 = 1 gives 3 and a notch of 2.
            return ent(MaxNEF_instance, {Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[3], 2.0)})),
                                         Ex(ent(SumEF_instance, {Vr(v[1]), Vr(v[5])})), Nm(0.5)});
        }),
        shaped("argmax", Lower, 6.0, kInf, [](const std::vector<PGVar*>& v) {
            // The result is 5 or 7, and only 7 reaches the bound 6. The second form must be
            // strictly larger, since a tie goes to the first.
            return ent(ArgmaxEF_instance, {Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[1])})),
                                           Ex(ent(SumEF_instance, {Vr(v[3]), Vr(v[5], 2.0)})), Nm(5.0), Nm(7.0)});
        }),
        shaped("mix", Equal, 2.0, 2.0, [](const std::vector<PGVar*>& v) {
            // The same node s is used twice, in s·y and in 0.5·s, so one move of x, g1 or d
            // reaches the root on two paths. With s = 4 the value is 2 for y = 0 and 6 for y = 1.
            PGExprEntity* s = ent(SumEF_instance, {Vr(v[0]), Vr(v[4]), Vr(v[2])});
            return ent(SumEF_instance, {Ex(ent(ProdEF_instance, {Ex(s), Vr(v[1])})), Ex(s, 0.5)});
        }),
        row("sel", ValueGroup, {{3, 1.0}, {4, 1.0}, {5, 1.0}}),
    };
    build({binary("x"), binary("y"), discrete("d", {0, 1, 2}), binary("g0"), binary("g1"), binary("g2")}, rows);
    translate();
    // The six shaped rows are nonlinear. The selection row is the seventh and gets no constraint
    // here.
    ASSERT_EQ(cons.size(), 6u);
    checkAgainstRecomputation(40);
}

// A count operator as a model class would make one, with its two bound
// flags: the number of forms within their bounds (n forms, then n lower
// and/or n upper bounds).
class TestCount : public CountEF {
public:
    // The flags have the same meaning as the bound blocks in the operand list, and ADeval reads
    // them to find where each block starts.
    TestCount(int lower, int upper) : CountEF(lower, upper) {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override {
        // Each son is scaled by its coefficient and stored at its operand position, so work is in
        // operand order whatever the order of the sons. The code below can then address forms and
        // bounds by offset.
        for (int i = 0; i < n; ++i) work[sonPos[i]] = sonCoef[i] * values[sonIndex[i]];
        // With both bound kinds n forms need 3n operands, with one kind 2n. Nine operands with
        // both flags are three forms.
        const int nf = firstFlag && secondFlag ? n / 3 : n / 2;
        int c = 0;
        for (int i = 0; i < nf; ++i) {
            const double* lo = firstFlag ? work + nf + i : nullptr;
            // The upper block starts after the lower one if there is one, at 2·nf, and otherwise
            // directly after the forms, at nf.
            const double* up = secondFlag ? work + (firstFlag ? 2 * nf : nf) + i : nullptr;
            // Both bounds are inclusive. Written as a negated comparison, the test also leaves out
            // a form that is not a number.
            if (lo && !(*lo <= work[i])) continue;
            if (up && !(work[i] <= *up)) continue;
            ++c;
        }
        return c;
    }
};

// Variables 0..3 binaries, 4..6 the members of one selection group: a
// product of two variables, counts with lower, upper and both bounds, and
// an argmax over forms that mix direct and member variables.
TEST_F(WcspNonlinear, CountsAndProductsMatchRecomputation) {
    // The operators are static because the graph refers to them by address, and the fixture that
    // holds the graph is torn down after the test body has returned.
    static TestCount lower(1, 0), upper(0, 1), both(1, 1);
    // The forms are a + b + g0, 2c + d + g1 and b + 3d + g2. b and d occur in two forms each, so
    // one of their moves can change two comparisons at once.
    auto forms = [](const std::vector<PGVar*>& v) {
        return std::vector<Arg*>{Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[1]), Vr(v[4])})),
                                 Ex(ent(SumEF_instance, {Vr(v[2], 2.0), Vr(v[3]), Vr(v[5])})),
                                 Ex(ent(SumEF_instance, {Vr(v[1]), Vr(v[3], 3.0), Vr(v[6])}))};
    };
    RowDef xy = row("xy", Upper, {{0, 1.0}, {2, 1.0}}, 0.0, 0.0);
    xy.nonlinear = true;
    std::vector<RowDef> rows = {
        xy,
        shaped("cntLower", Lower, 2.0, kInf, [&](const std::vector<PGVar*>& v) {
            std::vector<Arg*> a = forms(v);
            // These are the lower bounds. With c = 1, g0 = 1 and the rest 0 the forms are 1, 2 and
            // 0, two of them reach their bounds, and the row holds.
            for (double b : {1.0, 2.0, 3.0}) a.push_back(Nm(b));
            return ent(&lower, a);
        }),
        shaped("cntUpper", Upper, 0.0, 1.0, [&](const std::vector<PGVar*>& v) {
            std::vector<Arg*> a = forms(v);
            // These are the upper bounds. With only g0 at 1 the forms are 1, 0 and 0, two lie
            // within their bounds, and one is allowed, so the notch is 1.
            for (double b : {0.0, 1.0, 2.0}) a.push_back(Nm(b));
            return ent(&upper, a);
        }),
        shaped("cntBoth", Equal, 2.0, 2.0, [&](const std::vector<PGVar*>& v) {
            std::vector<Arg*> a = forms(v);
            // The three lower bounds 1, 1, 2 come first, then the upper bounds 2, 2, 4. With d = 1
            // and g0 = 1 the forms are 1, 1 and 3 and all count, giving 3 where 2 is wanted.
            for (double b : {1.0, 1.0, 2.0, 2.0, 2.0, 4.0}) a.push_back(Nm(b));
            return ent(SumEF_instance, {Ex(ent(&both, a)), Vr(v[0])});
        }),
        shaped("argmaxMix", Lower, 25.0, kInf, [&](const std::vector<PGVar*>& v) {
            std::vector<Arg*> a = forms(v);
            for (double b : {10.0, 20.0, 30.0}) a.push_back(Nm(b));
            // c decides both which form wins and the factor c + 1, so the change of the argmax and
            // that of the factor have to be combined. With only c and g0 at 1 the second form wins
            // and the value is 20·2 = 40.
            return ent(ProdEF_instance, {Ex(ent(ArgmaxEF_instance, a)), Ex(ent(SumEF_instance, {Vr(v[2]), Nm(1.0)}))});
        }),
        // Members whose terms are not 0 at value 0: a move of the group
        // takes one member's value-0 term away and gives its value-1 term.
        shaped("members", Upper, 0.0, 5.0, [](const std::vector<PGVar*>& v) {
            // With a = 0 and g0 selected the value is 2·2·2·1 = 8, a notch of 3. Moving the
            // selection to g1 gives 1·1·4·1 = 4, which fits. Ignoring the value-0 terms would make
            // the product wrong in both states.
            PGExprEntity* g0 = ent(SumEF_instance, {Vr(v[4]), Nm(1.0)});
            return ent(ProdEF_instance, {Ex(g0), Ex(g0), Ex(ent(SumEF_instance, {Vr(v[5], 2.0), Nm(2.0)})),
                                         Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[6]), Nm(1.0)}))});
        }),
        row("sel", ValueGroup, {{4, 1.0}, {5, 1.0}, {6, 1.0}}),
    };
    build({binary("a"), binary("b"), binary("c"), binary("d"), binary("g0"), binary("g1"), binary("g2")}, rows);
    translate();
    ASSERT_EQ(cons.size(), 6u);
    // The rows at 1 to 4 are the three counts and the argmax, with one wrapper each. The plain
    // products at 0 and 5 are left out of this check.
    for (size_t c = 1; c < 5; ++c) EXPECT_EQ(cons[c]->numWrappers(), 1) << c;
    checkAgainstRecomputation(40);
}

// A sum of single-variable terms: every term is tabulated per value, so a
// value whose term is 0 carries no nonlinear part and is not registered.
TEST_F(WcspNonlinear, SumOfSingleVariableTermsIsTabulatedPerValue) {
    build({binary("x"), binary("y"), discrete("d", {0, 1, 2})},
          {shaped("d2p3y", Both, 1.0, 4.0, [](const std::vector<PGVar*>& v) {
              return ent(SumEF_instance, {Ex(ent(ProdEF_instance, {Vr(v[2]), Vr(v[2])})), Vr(v[1], 3.0)});
          })});
    translate();
    ASSERT_EQ(cons.size(), 1u);
    WcspSimpleFuncNonLinear* f = cons[0];
    std::map<int, std::vector<int>> marks;
    for (size_t k = 0; k < f->variables.size(); ++k) {
        int n = 0;
        const int* m = f->selectValueVariable(static_cast<int>(k), &n);
        // The marks are copied out under the model variable, since k is only the position within
        // the constraint. There is one mark per value, n in all.
        marks[f->variables[k]].assign(m, m + n);
    }
    EXPECT_EQ(marks[1], (std::vector<int>{0, 4}));     // y: 3y is 0 at value 0
    EXPECT_EQ(marks[2], (std::vector<int>{0, 4, 4}));  // d: d·d is 0 at value 0
    // The expected count is the value itself: y = 0 is not registered, and y = 1 is registered
    // once.
    for (int value : {0, 1}) EXPECT_EQ(host.registered[f->index].count({1, value}), static_cast<size_t>(value));
    checkAgainstRecomputation(10);
}

// 3·log(d + e) with d over {1, 2} and e binary is defined at every
// assignment; a move of d must not evaluate it with d's terms taken away
// (log 0 would be a math error that ends the run).
TEST_F(WcspNonlinear, DirectMoveNeverEvaluatesBetweenTwoValues) {
    build({discrete("d", {1, 2}), binary("e")},
          {shaped("logde", Upper, 0.0, 0.0, [](const std::vector<PGVar*>& v) {
              // For d = 2 and e = 0 the row is 3·log 2, about 2.08, over the bound 0, so the notch
              // is 2. The move to d = 1 gives log 1 = 0 and must be reported as -2.
              PGExprEntity* log = ent(LogEF_instance, {Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[1])}))});
              return ent(SumEF_instance, {Ex(log, 3.0)});
          })});
    translate();
    ASSERT_EQ(cons.size(), 1u);
    checkAgainstRecomputation(10);
}

// Rows of one form over different variables read one data block, while
// each keeps its own graph nodes and slots on: with every row set to one
// assignment first, each row's move changes still equal its recomputed values.
TEST_F(WcspNonlinear, RowsOfOneFormShareDataButKeepTheirOwnState) {
    auto form = [](int a, int b, int d, double c) {
        // The builder captures its parameters by value, because it is called from build(), after
        // form() has returned.
        return [=](const std::vector<PGVar*>& v) {
            return ent(SumEF_instance, {Ex(ent(ProdEF_instance, {Vr(v[a]), Vr(v[b])})), Vr(v[d], c)});
        };
    };
    build({binary("x0"), binary("x1"), binary("x2"), binary("x3"), discrete("d4", {0, 1, 2}),
           discrete("d5", {0, 1, 2}), discrete("d6", {0, 1, 2})},
          {shaped("r0", Upper, 0.0, 1.0, form(0, 1, 4, 2.0)), shaped("r1", Upper, 0.0, 1.0, form(2, 3, 5, 2.0)),
           shaped("r2", Upper, 0.0, 1.0, form(1, 2, 6, 2.0)), shaped("r3", Upper, 0.0, 1.0, form(0, 3, 5, 3.0))});
    translate();
    ASSERT_EQ(cons.size(), 4u);
    EXPECT_TRUE(cons[0]->sharesDataWith(*cons[1]));
    // Row 2 also uses x1 and x2, which belong to rows 0 and 1. Sharing depends on the form and not
    // on which variables fill it.
    EXPECT_TRUE(cons[0]->sharesDataWith(*cons[2]));
    EXPECT_FALSE(cons[0]->sharesDataWith(*cons[3]));  // another coefficient
    std::mt19937 rng(11);
    for (int round = 0; round < 10; ++round) {
        WcspSolution s;
        for (int v = 0; v < p.n; ++v)
            s.values.push_back(static_cast<int>(rng() % static_cast<unsigned>(host.domainSize(v))));
        // The rows are all evaluated before the first move is tried. State kept in the shared
        // block would by then belong to the last row, and the changes of the earlier rows would
        // come out wrong.
        for (WcspSimpleFuncNonLinear* f : cons) f->evaluate(s);
        // The changes of all rows are collected before anything is recomputed, because violation()
        // on a moved assignment changes node values that the rows have in common.
        std::vector<std::vector<double>> got(cons.size());
        for (size_t c = 0; c < cons.size(); ++c)
            for (size_t k = 0; k < cons[c]->variables.size(); ++k)
                for (int val = 0; val < host.domainSize(cons[c]->variables[k]); ++val)
                    got[c].push_back(cons[c]->moveDelta(static_cast<int>(k), val));
        for (size_t c = 0; c < cons.size(); ++c) {
            WcspSimpleFuncNonLinear* f = cons[c];
            int value = 0, bound = 0, side = 0;
            f->violation(s, value, bound, side);
            // The changes are measured from this value, so it is read right after the evaluation
            // of s and before the first moved assignment.
            const double f0 = f->value();
            size_t at = 0;
            for (size_t k = 0; k < f->variables.size(); ++k)
                for (int val = 0; val < host.domainSize(f->variables[k]); ++val) {
                    WcspSolution t = s;
                    t.values[static_cast<size_t>(f->variables[k])] = val;
                    f->violation(t, value, bound, side);
                    // at runs through got in the order in which it was filled, so both pairs of
                    // loops must visit variables and values alike. The present value is included,
                    // and its change must be 0.
                    EXPECT_NEAR(got[c][at++], f->value() - f0, 1e-12) << "row " << c << " var " << k << " value " << val;
                }
        }
    }
}

// notzero((coef·a + c) + b): the inner sum is tabulated per value of a.
// Rows built from one form take the data built for the first of them; rows
// that differ only in the number, the coefficient or the values a takes are
// other forms. Every row's changes equal its recomputed ones.
TEST_F(WcspNonlinear, RepeatedFormsReuseDataOnlyWhereEverythingMatches) {
    auto nz = [](int a, int b, double c, double coef) {
        return [=](const std::vector<PGVar*>& v) {
            // The number sits in the inner sum together with a, so the inner sum depends on a
            // alone and b joins one level higher.
            PGExprEntity* term = ent(SumEF_instance, {Vr(v[static_cast<size_t>(a)], coef), Nm(c)});
            return ent(NotZeroEF_instance, {Ex(ent(SumEF_instance, {Ex(term), Vr(v[static_cast<size_t>(b)])}))});
        };
    };
    build({binary("x0"), binary("x1"), binary("x2"), binary("x3"), discrete("d", {0, 1, 2}),
           discrete("e", {0, 2, 5}), discrete("h", {0, 1, 2})},
          {shaped("a", Lower, 1.0, kInf, nz(0, 1, -1.0, 1.0)), shaped("same", Lower, 1.0, kInf, nz(2, 3, -1.0, 1.0)),
           shaped("number", Lower, 1.0, kInf, nz(2, 3, -2.0, 1.0)),
           shaped("coef", Lower, 1.0, kInf, nz(2, 3, -1.0, 2.0)), shaped("d", Lower, 1.0, kInf, nz(4, 0, -2.0, 1.0)),
           shaped("e", Lower, 1.0, kInf, nz(5, 0, -2.0, 1.0)), shaped("h", Lower, 1.0, kInf, nz(6, 1, -2.0, 1.0))});
    translate();
    ASSERT_EQ(cons.size(), 7u);
    EXPECT_TRUE(cons[0]->sharesDataWith(*cons[1]));
    EXPECT_FALSE(cons[0]->sharesDataWith(*cons[2]));
    EXPECT_FALSE(cons[0]->sharesDataWith(*cons[3]));
    // The rows differ only in the domain. For value index 2 the inner sum is 2 - 2 = 0 with d but
    // 5 - 2 = 3 with e, so a table per value cannot serve both.
    EXPECT_FALSE(cons[4]->sharesDataWith(*cons[5]));  // d and e take other values
    EXPECT_TRUE(cons[4]->sharesDataWith(*cons[6]));
    checkAgainstRecomputation(20);
}

// Rows of one form over few direct values keep the moves of an assignment
// once met: a row meeting it again (its own or another row's) reports the
// changes of a recomputation and leaves the node values and the function
// value of a full evaluation.
TEST_F(WcspNonlinear, RowsOfOneFormReuseTheMovesOfAnAssignment) {
    auto nz = [](int a, int b, int d) {
        return [=](const std::vector<PGVar*>& v) {
            // The sum is 0 for d = 1 with both binaries at 0, and for d = 0 with both at 1. At
            // these assignments the row has a notch of 1 and each move away from them reports -1.
            return ent(NotZeroEF_instance, {Ex(ent(SumEF_instance, {Vr(v[static_cast<size_t>(a)]), Vr(v[static_cast<size_t>(b)]),
                                                                   Vr(v[static_cast<size_t>(d)], 2.0), Nm(-2.0)}))});
        };
    };
    build({binary("x0"), binary("x1"), binary("x2"), binary("x3"), discrete("d", {0, 1, 2}), discrete("e", {0, 1, 2})},
          {shaped("r0", Lower, 1.0, kInf, nz(0, 1, 4)), shaped("r1", Lower, 1.0, kInf, nz(2, 3, 5)),
           shaped("r2", Lower, 1.0, kInf, nz(0, 2, 5)), shaped("r3", Lower, 1.0, kInf, nz(0, 3, 5))});
    translate();
    ASSERT_EQ(cons.size(), 4u);
    for (size_t c = 1; c < cons.size(); ++c) EXPECT_TRUE(cons[0]->sharesDataWith(*cons[c])) << c;
    const int nTape = m->ad->nVar + m->ad->nExpr;
    std::mt19937 rng(3);
    int reported = 0;
    for (int round = 0; round < 12; ++round) {
        WcspSolution s;
        for (int v = 0; v < p.n; ++v)
            s.values.push_back(static_cast<int>(rng() % static_cast<unsigned>(host.domainSize(v))));
        // This first pass lets every row meet the assignment once, so the evaluate calls whose
        // reports are compared below are repetitions.
        for (WcspSimpleFuncNonLinear* f : cons) f->evaluate(s);
        for (WcspSimpleFuncNonLinear* f : cons) {
            host.changes.clear();
            // For all rows but the first, the graph was left at a moved assignment of the row
            // before. evaluate(s) must therefore set the node values itself even when it reuses
            // known moves.
            const int64_t n0 = f->evaluate(s);
            const auto got = host.changes[f->index];
            reported += static_cast<int>(got.size());
            const std::vector<double> nodes(m->ad->getX(), m->ad->getX() + nTape);
            const double fv = f->value();
            int value = 0, bound = 0, side = 0;
            // violation() evaluates s in full. The notch, the function value and all node values
            // must be the same as after the evaluate above, or later moves would start from stale
            // values.
            EXPECT_EQ(f->violation(s, value, bound, side), n0);
            EXPECT_EQ(f->value(), fv);
            EXPECT_EQ(std::vector<double>(m->ad->getX(), m->ad->getX() + nTape), nodes) << "round " << round;
            for (int v : f->variables)
                for (int val = 0; val < host.domainSize(v); ++val) {
                    if (val == s.values[static_cast<size_t>(v)]) continue;
                    WcspSolution t = s;
                    t.values[static_cast<size_t>(v)] = val;
                    const int64_t want = f->violation(t, value, bound, side) - n0;
                    const auto it = got.find({v, val});
                    EXPECT_EQ(it == got.end() ? 0 : it->second, want) << "round " << round << " var " << v;
                }
        }
    }
    // This makes sure the rounds contained assignments with changes to report, so that the
    // comparisons were not all between zeros.
    EXPECT_GT(reported, 0);
}

// A product of two wide sums (20 and 21 operands): a move reaches a sum
// through one operand (x0 alone, a member of the group), through two (x1
// directly and inside x1·d) or through both sums (d). Every move change
// equals the recomputed difference, and trial moves leave the node values.
TEST_F(WcspNonlinear, WideSumsReachedThroughSeveralOperands) {
    // The positions used in the row follow from this order: 0 to 35 are the binaries, 36 is d, and
    // 37 to 39 are the group members.
    std::vector<VarDef> vars;
    for (int i = 0; i < 36; ++i) vars.push_back(binary("x" + std::to_string(i)));
    vars.push_back(discrete("d", {0, 1, 2}));
    for (int g = 0; g < 3; ++g) vars.push_back(binary("g" + std::to_string(g)));
    std::vector<RowDef> rows = {
        shaped("wide", Upper, 0.0, 60.0,
               [](const std::vector<PGVar*>& v) {
                   std::vector<Arg*> a, b;
                   for (int i = 0; i < 18; ++i) a.push_back(Vr(v[static_cast<size_t>(i)], 1.0 + i % 3));
                   // d enters the first sum through x1·d and 2d and the second one directly. With
                   // x1 = 1 and sums of 10 and 5, raising d by 1 gives 13·6 = 78 instead of 50.
                   // Adding the effects of the two sums, 3·5 + 1·10 = 25, would miss the joint
                   // part 3·1.
                   a.push_back(Ex(ent(ProdEF_instance, {Vr(v[1]), Vr(v[36])})));
                   a.push_back(Vr(v[36], 2.0));
                   for (int j = 18; j < 36; ++j) b.push_back(Vr(v[static_cast<size_t>(j)]));
                   b.push_back(Vr(v[36]));
                   // The members have equal coefficients, so moving the selection from one to
                   // another takes 3 away and adds 3, and the sum must stay exactly the same.
                   for (int g = 37; g < 40; ++g) b.push_back(Vr(v[static_cast<size_t>(g)], 3.0));
                   return ent(ProdEF_instance, {Ex(ent(SumEF_instance, a)), Ex(ent(SumEF_instance, b))});
               }),
        row("sel", ValueGroup, {{37, 1.0}, {38, 1.0}, {39, 1.0}}),
    };
    build(vars, rows);
    translate();
    ASSERT_EQ(cons.size(), 1u);
    WcspSimpleFuncNonLinear* f = cons[0];
    std::mt19937 rng(5);
    for (int round = 0; round < 12; ++round) {
        WcspSolution s;
        for (int v = 0; v < p.n; ++v)
            s.values.push_back(static_cast<int>(rng() % static_cast<unsigned>(host.domainSize(v))));
        int value = 0, bound = 0, side = 0;
        // This sets the graph to s for the trial moves that follow and gives the value the changes
        // are measured from.
        f->violation(s, value, bound, side);
        const double f0 = f->value();
        std::vector<double> got;
        for (size_t k = 0; k < f->variables.size(); ++k)
            for (int val = 0; val < host.domainSize(f->variables[k]); ++val)
                got.push_back(f->moveDelta(static_cast<int>(k), val));
        size_t at = 0;
        for (size_t k = 0; k < f->variables.size(); ++k)
            for (int val = 0; val < host.domainSize(f->variables[k]); ++val) {
                WcspSolution t = s;
                t.values[static_cast<size_t>(f->variables[k])] = val;
                f->violation(t, value, bound, side);
                // The comparison can be exact, because coefficients and values are all small whole
                // numbers, which doubles represent without rounding.
                EXPECT_EQ(got[at++], f->value() - f0) << "round " << round << " var " << k << " value " << val;
            }
    }
    // The loop above compares function values; this call also checks the reported notch changes
    // against the bound 60.
    checkAgainstRecomputation(4);
}

using WcspNonlinearDeathTest = WcspNonlinear;

TEST_F(WcspNonlinearDeathTest, MaxOverADiscreteVariableStops) {
    build({binary("x"), discrete("d", {1, 2, 3})},
          {shaped("max", Upper, 0.0, 1.0, [](const std::vector<PGVar*>& v) {
              return ent(MaxNEF_instance, {Vr(v[0]), Vr(v[1])});
          })});
    // The block runs in a child process, so the fixture here stays untranslated. stdout is flushed
    // before it is pointed at stderr, where the message is matched, so that older buffered text
    // does not end up there.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            translate();
        },
        testing::ExitedWithCode(1), "<<TALVIK 375>> count/max/min/argmax/argmin が DiscreteVariable を含んでいます.");
}

TEST_F(WcspNonlinear, ValueOfAnUnusedVariableIsNeitherRegisteredNorReported) {
    RowDef xy = row("xy", Upper, {{0, 1.0}, {1, 1.0}}, 0.0, 0.0);
    xy.nonlinear = true;
    // z has only a linear row, so translate() makes a constraint for xy alone, and z is still a
    // variable of the problem that takes random values.
    RowDef z = row("z", Upper, {{2, 1.0}}, 0.0, 1.0);
    build({binary("x"), binary("y"), binary("z")}, {xy, z});
    translate();
    ASSERT_EQ(cons.size(), 1u);
    const int zw = 2;
    for (const auto& r : host.registered[cons[0]->index]) EXPECT_NE(r.first, zw);
    checkAgainstRecomputation(10);
    // changes still holds the reports of the last evaluate in the last round, so this looks at
    // real reports and not at a cleared map.
    for (const auto& c : host.changes[cons[0]->index]) EXPECT_NE(c.first.first, zw);
}

TEST_F(WcspNonlinear, ViolationReportsTheTruncatedValue) {
    RowDef xy = row("xy", Lower, {{0, -2.7}, {1, 1.0}}, 0.0, kInf);
    xy.nonlinear = true;
    build({binary("x"), binary("y")}, {xy});
    translate();
    WcspSolution s;
    s.values = {1, 1};
    int value = 0, bound = 0, side = 0;
    // The value is -2.7 against the lower bound 0, so the amount 2.7 truncates to 2. The value
    // handed back is cut towards zero, to -2 and not -3, while value() keeps the fraction.
    EXPECT_EQ(cons[0]->violation(s, value, bound, side), 2);
    EXPECT_EQ(value, -2);
    EXPECT_DOUBLE_EQ(cons[0]->value(), -2.7);
}

class WcspNonlinearSolve : public WcspModel {
protected:
    int run(double iterations) {
        int level = 0;
        double seconds = -1.0;
        // The result is stored whatever the return code is; rc is kept aside and left for the test
        // to judge.
        const int rc = wcsp_method_entry(&level, &seconds, &iterations);
        wcsp_store_result();
        return rc;
    }
};

// d, e over {1, 2, 3}: d·e <= 4, maximise 2d + e.
TEST_F(WcspNonlinearSolve, ProductRowWithAnObjectiveTarget) {
    // Of the pairs with d·e <= 4, (3, 1) gives 7, (2, 2) gives 6 and (1, 3) gives 5. So 7 is the
    // best value: the target 7 can be met, and 8 cannot.
    for (double target : {8.0, 7.0}) {
        SCOPED_TRACE(target);
        // The loop solves two models in one process, so each pass starts from an empty
        // registration and ends by freeing the globals and the result.
        wcsp_reset_registration();
        RowDef de = row("de", Upper, {{0, 1.0}, {1, 1.0}}, 0.0, 4.0);
        de.nonlinear = true;
        RowDef obj = row("obj", Max, {{0, 2.0}, {1, 1.0}});
        obj.weight = 1.0;
        obj.target = target;
        build({discrete("d", {1, 2, 3}), discrete("e", {1, 2, 3})}, {de, obj});
        ASSERT_EQ(run(300.0), 0);
        EXPECT_DOUBLE_EQ(value_of(0), 3.0);
        EXPECT_DOUBLE_EQ(value_of(1), 1.0);
        kelvoResult* r = current_result;
        ASSERT_NE(r, nullptr);
        EXPECT_DOUBLE_EQ(r->optimal, 7.0);
        // A target that is met satisfies the last open row and stops the search. With 8 the
        // objective row stays violated, so the run goes on to the iteration limit.
        EXPECT_STREQ(r->terminateReason, target == 8.0 ? "End_by_Iteration_limit" : "All_constraints_satisfied");
        // Short of the target 8 the objective's row is the one penalty row.
        const TableWriter* t = wcsp_seams().outputTable();
        ASSERT_EQ(t->rowCount(), target == 8.0 ? 1 : 0);
        if (target == 8.0) {
            // The row is short by 8 - 7 = 1, and with weight 1 the penalty is 1 as well.
            const char* want[][2] = {{"TYPE", "SOFT"}, {"VALUE", "7"},  {"_3", ">="},     {"BOUND", "8"},
                                     {"AMOUNT", "1"},  {"WEIGHT", "1"}, {"PENALTY", "1"}, {"NAME", "obj"}};
            for (const auto& w : want) {
                const std::optional<std::string> cell = t->cell(0, w[0]);
                // A missing column ends the test with its name, before the cell is read.
                ASSERT_TRUE(cell) << w[0];
                EXPECT_EQ(*cell, w[1]) << w[0];
            }
        }
        wcsp_free_globals();
        delete current_result;
        // The pointer is cleared after the delete, so the next pass cannot take a freed result for
        // a new one.
        current_result = nullptr;
    }
}

}  // namespace

namespace {

// Maximise (x1 + x2 + x3)(y1 + y2 + y3) over binaries with x_i + y_i <= 1
// and notzero(x1 + y1 - 1) >= 1 (so x1 = y1 = 0): the best product is 1.
TEST_F(WcspNonlinearSolve, ProductObjectiveWithNotZeroRow) {
    std::vector<VarDef> vs;
    for (const char* n : {"x1", "x2", "x3", "y1", "y2", "y3"}) vs.push_back(binary(n));
    std::vector<RowDef> rs;
    // xi is variable i and yi is variable i + 3, so row i allows at most one of the pair.
    for (int i = 0; i < 3; ++i) rs.push_back(row("r" + std::to_string(i), Upper, {{i, 1.0}, {i + 3, 1.0}}, 0.0, 1.0));
    rs.push_back(shaped("nz", Lower, 1.0, kInf, [](const std::vector<PGVar*>& v) {
        // The row for the first pair already limits x1 + y1 to 1. A sum of 1 would make this
        // expression 0, so both have to be 0.
        return ent(NotZeroEF_instance, {Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[3]), Nm(-1.0)}))});
    }));
    // Two pairs remain, and each can add to one side only. One on each side gives 1·1 = 1, while
    // both on the same side give 2·0 = 0.
    RowDef obj = shaped("obj", Max, 0.0, 0.0, [](const std::vector<PGVar*>& v) {
        return ent(ProdEF_instance, {Ex(ent(SumEF_instance, {Vr(v[0]), Vr(v[1]), Vr(v[2])})),
                                     Ex(ent(SumEF_instance, {Vr(v[3]), Vr(v[4]), Vr(v[5])}))});
    });
    obj.weight = 1.0;
    // The target is far above the best value 1, so the objective is never satisfied and only the
    // iteration limit ends the run.
    obj.target = 100.0;
    rs.push_back(obj);
    build(vs, rs);
    ASSERT_EQ(run(500.0), 0);
    kelvoResult* r = current_result;
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->terminateReason, "End_by_Iteration_limit");
    EXPECT_DOUBLE_EQ(r->optimal, 1.0);
    EXPECT_EQ(value_of(0) + value_of(3), 0.0);
    // The product is computed again from the stored variable values, so the reported optimum is
    // checked against the solution itself.
    EXPECT_EQ((value_of(0) + value_of(1) + value_of(2)) * (value_of(3) + value_of(4) + value_of(5)), 1.0);
    for (int i = 0; i < 3; ++i) EXPECT_LE(value_of(i) + value_of(i + 3), 1.0);
}

}  // namespace
