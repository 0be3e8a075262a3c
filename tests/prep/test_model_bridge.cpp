// The bridge to the model on small models of each degree class run through
// the real solve driver: the linear and quadratic lists rebuild every
// function, the gradient and Hessian entries, capacities, function values,
// starting values and variable attributes.
#include "prep/model_bridge.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "bridge_run.h"
#include "model/sdp_data.h"

namespace {

using namespace bridgetest;

struct Lists {
    int32_t needL = 0, needQ = 0;  // the counts the lists ask room for
    std::vector<int32_t> lf, lv;
    std::vector<double> la;
    std::vector<int32_t> qf, q1, q2;
    std::vector<double> qa;
};

// Asks for the count with no room, then fetches the list into exact room.
Lists fetch_lists() {
    Lists l;
    int32_t zero = 0, ne = -1, ir = -1;
    funl(&zero, &ne, nullptr, nullptr, nullptr, &ir);
    if (ne > 0) {
        EXPECT_EQ(ir, 10);
    }
    l.needL = ne;
    l.lf.assign(ne, -9);
    l.lv.assign(ne, -9);
    l.la.assign(ne, -9.0);
    int32_t cap = ne;
    funl(&cap, &ne, l.lf.data(), l.lv.data(), l.la.data(), &ir);
    EXPECT_EQ(ir, 0);
    EXPECT_EQ(ne, cap);

    funq(&zero, &ne, nullptr, nullptr, nullptr, nullptr, &ir);
    if (ne > 0) {
        EXPECT_EQ(ir, 10);
    }
    l.needQ = ne;
    l.qf.assign(ne, -9);
    l.q1.assign(ne, -9);
    l.q2.assign(ne, -9);
    l.qa.assign(ne, -9.0);
    cap = ne;
    funq(&cap, &ne, l.qf.data(), l.q1.data(), l.q2.data(), l.qa.data(), &ir);
    EXPECT_EQ(ir, 0);
    EXPECT_LE(ne, cap);
    l.qf.resize(ne);
    l.q1.resize(ne);
    l.q2.resize(ne);
    l.qa.resize(ne);
    return l;
}

// Function f (from 1) evaluated from the lists at x (model numbering from 0):
// the linear list merged per (function, variable), then the quadratic list.
double list_value(const Lists& l, int f, const std::vector<double>& x) {
    std::map<int, double> merged;
    for (size_t k = 0; k < l.lf.size(); ++k)
        if (l.lf[k] == f) merged[l.lv[k]] += l.la[k];
    double s = 0.0;
    for (const auto& [j, a] : merged) s += a * (j == 0 ? 1.0 : x[static_cast<size_t>(j - 1)]);
    for (size_t k = 0; k < l.qf.size(); ++k) {
        if (l.qf[k] != f) continue;
        const double a = x[static_cast<size_t>(l.q1[k] - 1)], b = x[static_cast<size_t>(l.q2[k] - 1)];
        s += l.q1[k] == l.q2[k] ? 0.5 * l.qa[k] * a * a : l.qa[k] * a * b;
    }
    return s;
}

void set_point(System* m, const std::vector<double>& x) {
    for (int i = 0; i < m->NumVars(); ++i) m->setVarValue(i, x[static_cast<size_t>(i)]);
}

int g_shape = 0;

// Lists plus the core's function value give every function's model value.
void check_lists_rebuild_functions(System* m) {
    const int cls = problem_facts().problemClass;
    EXPECT_EQ(cls, g_shape);
    ASSERT_EQ(m->NumVars(), kVars);
    ASSERT_NE(m->getVarFlags(P), 0);
    const std::vector<double> before = model_point(m);
    const Lists l = fetch_lists();
    EXPECT_EQ(model_point(m), before);

    const int nf = m->NumFuncs();
    const int nl = m->getNumLinearElems();
    if (cls < 3) {
        // Gradient entries, then one constant per function.
        const int ng = m->getNumGradElems();
        ASSERT_EQ(static_cast<int>(l.lf.size()), nl + ng + nf);
        int zeroed = 0;
        for (int k = nl; k < nl + ng; ++k) {
            if (l.lv[k] == P + 1 || l.lf[k] == Aux + 1) {
                EXPECT_EQ(l.la[k], 0.0) << k;
                ++zeroed;
            }
        }
        EXPECT_GT(zeroed, 0);
        for (int i = 0; i < nf; ++i) {
            EXPECT_EQ(l.lf[nl + ng + i], i + 1);
            EXPECT_EQ(l.lv[nl + ng + i], 0);
        }
        EXPECT_EQ(l.la[nl + ng + Aux], 0.0);
    } else {
        EXPECT_EQ(static_cast<int>(l.lf.size()), nl);
    }

    std::mt19937 gen(7u + static_cast<unsigned>(g_shape));
    std::uniform_real_distribution<double> draw(-3.0, 3.0);
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> x(kVars);
        for (double& v : x) v = draw(gen);
        x[P] = kFixedP;
        set_point(m, x);
        std::vector<double> want(static_cast<size_t>(nf));
        for (int f = 0; f < nf; ++f) want[static_cast<size_t>(f)] = model_value(m, f);
        std::vector<double> fcore(static_cast<size_t>(nf), 99.0);
        int32_t nvar = kVars, nfnc = nf, ir = -1;
        funnl(&nvar, &nfnc, x.data(), fcore.data(), &ir);
        EXPECT_EQ(ir, 0);
        for (int f = 0; f < nf; ++f) {
            const double got = list_value(l, f + 1, x) + fcore[static_cast<size_t>(f)];
            const double w = want[static_cast<size_t>(f)];
            EXPECT_NEAR(got, w, 1e-12 * std::max(1.0, std::fabs(w))) << "function " << f << " trial " << trial;
        }
    }
}

TEST_F(BridgeRun, LinearAndQuadraticListsRebuildEveryFunction) {
    for (int shape = 1; shape <= 3; ++shape) {
        SCOPED_TRACE(shape);
        g_shape = shape;
        run(shape, check_lists_rebuild_functions);
    }
}

// In a quadratic problem the objective (sum(x)*y + p*y + 7) and the row
// sum(x)*sum(x) <= 20, which the model keeps out of its quadratic store,
// come from their Hessians; the entry on the fixed p (from p*y) is dropped.
TEST_F(BridgeRun, QuadraticProblemTakesTheHessiansTheQuadraticStoreLacks) {
    run(System_bridge::Quadratic, [](System* m) {
        const Lists l = fetch_lists();
        const int nq = m->getNumQuadElems();
        ASSERT_GT(nq, 0);
        std::map<std::pair<int, std::pair<int, int>>, double> appended;
        for (size_t k = static_cast<size_t>(nq); k < l.qf.size(); ++k) {
            EXPECT_NE(l.qa[k], 0.0);
            appended[{l.qf[k], {l.q1[k], l.q2[k]}}] += l.qa[k];
        }
        const int row = 9;  // the function of sum(x)*sum(x) <= 20, from 1
        const std::map<std::pair<int, std::pair<int, int>>, double> want = {
            {{2, {4, 1}}, 1.0},   {{2, {4, 2}}, 1.0},   {{2, {4, 3}}, 1.0},   {{row, {1, 1}}, 2.0},
            {{row, {2, 1}}, 2.0}, {{row, {2, 2}}, 2.0}, {{row, {3, 1}}, 2.0}, {{row, {3, 2}}, 2.0},
            {{row, {3, 3}}, 2.0}};
        EXPECT_EQ(appended, want);
    });
}

// The linear part is read at a reference point: free variables at 0,
// fixed ones at their value, the one under range analysis at 1.
TEST_F(BridgeRun, ReferencePointHoldsTheRangeVariableAtOne) {
    struct Case {
        int rangeVariable;
        double gradientOnY;  // of cost = sum(x)*y + p*y + 7: sum(x) + p
    };
    static const Case cases[] = {{-1, kFixedP}, {P, 1.0}, {Xa, kFixedP}};
    static const Case* current = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rangeVariable);
        current = &c;
        run(System_bridge::Quadratic, [](System* m) {
            set_range_analysis_variable(current->rangeVariable);
            const Lists l = fetch_lists();
            const int nl = m->getNumLinearElems(), ng = m->getNumGradElems();
            int seen = 0;
            for (int k = nl; k < nl + ng; ++k) {
                if (l.lf[k] != Cost + 1 || l.lv[k] != Y + 1) continue;
                EXPECT_EQ(l.la[k], current->gradientOnY);
                ++seen;
            }
            EXPECT_EQ(seen, 1);
            EXPECT_EQ(l.la[nl + ng + Cost], 7.0);  // the value at the reference point
        });
    }
}

struct Probe {
    int32_t ne = -1, ir = -1;
    std::vector<double> pointAfter;
};

Probe probe_gradient(System* m, const std::vector<double>& x) {
    Probe p;
    int32_t nv = kVars, cap = 100;
    std::vector<int32_t> r(100), c(100);
    std::vector<double> v(100);
    gradnl(&nv, x.data(), &cap, &p.ne, r.data(), c.data(), v.data(), &p.ir);
    p.pointAfter = model_point(m);
    return p;
}

Probe probe_hessian(System* m, const std::vector<double>& x) {
    Probe p;
    int32_t nv = kVars, nf = m->NumFuncs(), cap = 100;
    std::vector<double> y(static_cast<size_t>(nf), 1.0);
    std::vector<int32_t> r(100), c(100);
    std::vector<double> v(100);
    hessnl(&nv, &nf, x.data(), y.data(), &cap, &p.ne, r.data(), c.data(), v.data(), &p.ir);
    p.pointAfter = model_point(m);
    return p;
}

// Linear and quadratic problems answer no gradient or Hessian entries; the
// model sees the point only when semidefinite data needs the evaluation.
TEST_F(BridgeRun, LinearAndQuadraticProblemsAnswerNoDerivatives) {
    for (int shape = 1; shape <= 2; ++shape) {
        SCOPED_TRACE(shape);
        run(shape, [](System* m) {
            const std::vector<double> start = model_point(m);
            const std::vector<double> x = {1.0, 2.0, 3.0, 4.0, kFixedP};
            for (auto probe : {probe_gradient, probe_hessian}) {
                const Probe p = probe(m, x);
                EXPECT_EQ(p.ne, 0);
                EXPECT_EQ(p.ir, 0);
                EXPECT_EQ(p.pointAfter, start);
            }
            static SDPData sdpStandIn;  // empty semidefinite data
            m->sdpData = &sdpStandIn;
            for (auto probe : {probe_gradient, probe_hessian}) {
                for (int i = 0; i < kVars; ++i) m->setVarValue(i, start[static_cast<size_t>(i)]);
                const Probe p = probe(m, x);
                EXPECT_EQ(p.ne, 0);
                EXPECT_EQ(p.ir, 0);
                EXPECT_EQ(p.pointAfter, x);
            }
            m->sdpData = nullptr;
        });
    }
}

using Entries = std::map<std::pair<int, int>, double>;

// cost = sum(x[i]^2 * y) + p*y and aux = sum(x)*y + 5y are the nonlinear
// parts; the rows x[i]*p <= 4 + y live in the quadratic store.
TEST_F(BridgeRun, NonlinearProblemGradientAndHessianAtThePoint) {
    run(System_bridge::Nonlinear, [](System*) {
        const double xa = 1.5, xb = -2.0, xc = 0.5, y = 3.0;
        const std::vector<double> x = {xa, xb, xc, y, kFixedP};
        int32_t nv = kVars, cap = 100, ne = -1, ir = -1;
        std::vector<int32_t> r(100), c(100);
        std::vector<double> v(100);
        gradnl(&nv, x.data(), &cap, &ne, r.data(), c.data(), v.data(), &ir);
        EXPECT_EQ(ir, 0);
        Entries got;
        for (int k = 0; k < ne; ++k) got[{r[k], c[k]}] += v[k];
        const Entries want = {
            {{1, 1}, y}, {{1, 2}, y}, {{1, 3}, y}, {{1, 4}, xa + xb + xc + 5.0},
            {{2, 1}, 2 * xa * y}, {{2, 2}, 2 * xb * y}, {{2, 3}, 2 * xc * y},
            {{2, 4}, xa * xa + xb * xb + xc * xc + kFixedP}, {{2, 5}, y}};
        EXPECT_EQ(ne, static_cast<int32_t>(want.size()));
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [key, value] : want) EXPECT_NEAR(got[key], value, 1e-12) << key.first << "," << key.second;

        // Multiplier 1 on cost, 0 elsewhere: the model's weights are -y.
        int32_t nf = current_system()->NumFuncs();
        std::vector<double> mult(static_cast<size_t>(nf), 0.0);
        mult[Cost] = 1.0;
        hessnl(&nv, &nf, x.data(), mult.data(), &cap, &ne, r.data(), c.data(), v.data(), &ir);
        EXPECT_EQ(ir, 0);
        Entries hess;
        for (int k = 0; k < ne; ++k) {
            EXPECT_GE(r[k], c[k]);
            hess[{r[k], c[k]}] += v[k];
        }
        const Entries wantHess = {{{1, 1}, -2 * y}, {{2, 2}, -2 * y}, {{3, 3}, -2 * y},
                                  {{4, 1}, -2 * xa}, {{4, 2}, -2 * xb}, {{4, 3}, -2 * xc}, {{5, 4}, -1.0}};
        for (const auto& [key, value] : hess) {
            auto it = wantHess.find(key);
            EXPECT_NEAR(value, it == wantHess.end() ? 0.0 : it->second, 1e-12) << key.first << "," << key.second;
        }
        for (const auto& [key, value] : wantHess) EXPECT_EQ(hess.count(key), 1u) << key.first << "," << key.second;
    });
}

// Room one below the count: code 10, the count, and nothing written into
// the caller's arrays (the element behind the room guards the end).
template <typename Call>
void check_one_short(const char* what, int32_t count, Call call) {
    SCOPED_TRACE(what);
    ASSERT_GT(count, 0);
    const int32_t cap = count - 1;
    std::vector<int32_t> a(static_cast<size_t>(cap) + 1, -7), b(static_cast<size_t>(cap) + 1, -7),
        c(static_cast<size_t>(cap) + 1, -7);
    std::vector<double> v(static_cast<size_t>(cap) + 1, -7.0);
    int32_t ne = -1, ir = -1;
    call(&cap, &ne, a.data(), b.data(), c.data(), v.data(), &ir);
    EXPECT_EQ(ir, 10);
    EXPECT_EQ(ne, count);
    for (int32_t k = 0; k <= cap; ++k) {
        EXPECT_EQ(a[static_cast<size_t>(k)], -7);
        EXPECT_EQ(b[static_cast<size_t>(k)], -7);
        EXPECT_EQ(c[static_cast<size_t>(k)], -7);
        EXPECT_EQ(v[static_cast<size_t>(k)], -7.0);
    }
}

TEST_F(BridgeRun, RoomOneBelowTheCountWritesNothing) {
    for (int shape = 1; shape <= 3; ++shape) {
        SCOPED_TRACE(shape);
        run(shape, [](System* m) {
            const Lists l = fetch_lists();
            const std::vector<double> before = model_point(m);
            check_one_short("funl", l.needL,
                            [](const int32_t* cap, int32_t* ne, int32_t* a, int32_t* b, int32_t*, double* v, int32_t* ir) {
                                funl(cap, ne, a, b, v, ir);
                            });
            EXPECT_EQ(model_point(m), before);
            if (problem_facts().problemClass == 1) return;  // no quadratic list
            check_one_short("funq", l.needQ, funq);
            if (problem_facts().problemClass < 3) return;
            static const std::vector<double> x = {1.0, 2.0, 3.0, 4.0, kFixedP};
            check_one_short("gradnl", m->getNumGradElems(),
                            [](const int32_t* cap, int32_t* ne, int32_t* a, int32_t* b, int32_t*, double* v, int32_t* ir) {
                                int32_t nv = kVars;
                                gradnl(&nv, x.data(), cap, ne, a, b, v, ir);
                            });
            check_one_short("hessnl", m->getNumHessElems(),
                            [](const int32_t* cap, int32_t* ne, int32_t* a, int32_t* b, int32_t*, double* v, int32_t* ir) {
                                int32_t nv = kVars, nf = current_system()->NumFuncs();
                                std::vector<double> y(static_cast<size_t>(nf), 1.0);
                                hessnl(&nv, &nf, x.data(), y.data(), cap, ne, a, b, v, ir);
                            });
        });
    }
}

// Linear and quadratic problems keep a value only for the excluded
// functions (here the free objective aux); nonlinear ones keep them all.
TEST_F(BridgeRun, FunctionValuesByDegreeClass) {
    for (int shape = 1; shape <= 3; ++shape) {
        SCOPED_TRACE(shape);
        run(shape, [](System* m) {
            const std::vector<double> x = {0.5, -1.0, 2.0, 3.0, kFixedP};
            int32_t nvar = kVars, nfnc = m->NumFuncs(), ir = -1;
            std::vector<double> f(static_cast<size_t>(nfnc), 42.0);
            funnl(&nvar, &nfnc, x.data(), f.data(), &ir);
            EXPECT_EQ(ir, 0);
            EXPECT_EQ(model_point(m), x);
            const bool all = problem_facts().problemClass == 3;
            for (int i = 0; i < nfnc; ++i) {
                const bool keeps = all || problem_facts().ignore[static_cast<size_t>(i)] != 0;
                EXPECT_EQ(f[static_cast<size_t>(i)], keeps ? m->getFuncVal(i) : 0.0) << i;
            }
            // aux = sum(x)*y + 5y lies wholly in the tape.
            EXPECT_DOUBLE_EQ(f[Aux], (0.5 - 1.0 + 2.0) * 3.0 + 5.0 * 3.0);
        });
    }
}

TEST_F(BridgeRun, StartingValuesKeepTheCallersWhereSemidefiniteStartsAtZero) {
    run(System_bridge::Linear, [](System*) {
        for (int sdp = 0; sdp <= 1; ++sdp) {
            SCOPED_TRACE(sdp);
            problem_facts().semidefinite = sdp;
            std::vector<double> x(kVars, 5.0);
            int32_t count = kVars, ir = -1;
            initvr(&count, x.data(), &ir);
            EXPECT_EQ(ir, 0);
            // The model starts x and y at 0 and p at its fixed value.
            const double z = sdp ? 5.0 : 0.0;
            EXPECT_EQ(x, (std::vector<double>{z, z, z, z, kFixedP}));
        }
    });
}

TEST_F(BridgeRun, VariableKindsAndAttributes) {
    run(System_bridge::Linear, [](System* m) {
        m->resetDiscreteVariableTable();
        m->addDiscreteVariable(1.5, 2.0, 3.0, 7.9, 4, 5, Xb);
        m->addDiscreteVariable(0.0, -1.0, -1.0, 3e9, 1, 0, Xc);
        m->addDiscreteVariable(0.0, -1.0, -1.0, -3e9, 2, 0, Y);
        m->addDiscreteVariable(2.0, 4.0, 0.5, -7.9, 3, 1, P);

        int32_t count = kVars + 1;
        std::vector<int32_t> kinds(static_cast<size_t>(count), -1);
        variable_types(&count, kinds.data());
        EXPECT_EQ(kinds, (std::vector<int32_t>{0, 4, 1, 2, 3, 0}));

        struct Case {
            int32_t j;
            int32_t count;
            double limit1, limit2, number;
            int32_t type;
        };
        const Case cases[] = {
            {Xa + 1, -5, -5.0, -5.0, -5.0, -5},  // no attributes: unchanged
            {Xb + 1, 7, 2.0, 3.0, 1.5, 5},
            {Xc + 1, 2000000000, -1.0, -1.0, 0.0, 0},
            {Y + 1, -2000000000, -1.0, -1.0, 0.0, 0},
            {P + 1, -7, 4.0, 0.5, 2.0, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.j);
            int32_t cnt = -5, type = -5;
            double l1 = -5.0, l2 = -5.0, number = -5.0;
            get_variable_attributes(&c.j, &cnt, &l1, &l2, &number, &type);
            EXPECT_EQ(cnt, c.count);
            EXPECT_EQ(l1, c.limit1);
            EXPECT_EQ(l2, c.limit2);
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(type, c.type);
        }
    });
}

}  // namespace

namespace {

// The gradient and Hessian rooms are cleared only as far as model_known_count
// says: a known count must be what gradnl and hessnl answer, and an answer of
// none leaves every value untouched.
TEST_F(BridgeRun, KnownElementCountIsTheAnswerAndNoneWritesNothing) {
    for (int shape = 1; shape <= 3; ++shape) {
        SCOPED_TRACE(shape);
        run(shape, [](System*) {
            const int32_t known = model_known_count();
            const std::vector<double> x = {1.0, 2.0, 3.0, 4.0, kFixedP};
            for (int hessian : {0, 1}) {
                SCOPED_TRACE(hessian);
                int32_t nv = kVars, nf = current_system()->NumFuncs(), cap = 100, ne = -1, ir = -1;
                std::vector<double> y(static_cast<size_t>(nf), 1.0);
                std::vector<int32_t> r(100), c(100);
                std::vector<double> v(100, -7.0);
                if (hessian)
                    hessnl(&nv, &nf, x.data(), y.data(), &cap, &ne, r.data(), c.data(), v.data(), &ir);
                else
                    gradnl(&nv, x.data(), &cap, &ne, r.data(), c.data(), v.data(), &ir);
                EXPECT_EQ(ir, 0);
                if (problem_facts().problemClass < 3) {
                    EXPECT_EQ(known, 0);
                    EXPECT_EQ(ne, 0);
                    for (double d : v) EXPECT_EQ(d, -7.0);
                } else {
                    EXPECT_EQ(known, -1);
                    EXPECT_GT(ne, 0);
                }
            }
        });
    }
}

}  // namespace
