// Helpers of the evaluation tests: graph builders over variables, a
// product that counts its tape calls, a two-branch junction, a recording
// host and central differences.
#pragma once
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "expr/ad_host.h"
#include "expr_fixture.h"
#include "graph/elem_value.h"

inline Arg* V(PGVar* v, double c = 1.0) { return new PGVarArg(v, c); }
inline Arg* N(double v) { return new PGDoubleArg(v); }
inline Arg* E(PGExpr* e, double c = 1.0) { return new PGExprArg(e, c); }

// A product that counts how often the engine calls it.
class CountingProd : public ProdEF {
public:
    int evals = 0, grads = 0, hess = 0, patterns = 0;
    double ADeval(int n, const int* p, const int* i, const double* c, const double* v, double* w) override {
        ++evals;
        return ProdEF::ADeval(n, p, i, c, v, w);
    }
    void ADgrad(int n, const int* p, const int* i, const double* c, int node, const double* v, double* g, double* w,
                double* w2) override {
        ++grads;
        ProdEF::ADgrad(n, p, i, c, node, v, g, w, w2);
    }
    void ADhess(int n, const int* p, const int* i, const double* c, int node, const double* v, const double* g,
                double* h, double* w, double* w2, double* w3) override {
        ++hess;
        ProdEF::ADhess(n, p, i, c, node, v, g, h, w, w2, w3);
    }
    void ADhessPattern(int n, const int* p, int* pattern, int* work) override {
        ++patterns;
        ProdEF::ADhessPattern(n, p, pattern, work);
    }
};

// pick(c, a, b): a when c > 0, else b; lazy evaluation evaluates the
// condition first and then only the chosen branch.
class PickEF : public EF {
public:
    PickEF() : EF("pick") {}
    double eval(int n, ArgBlock& a) override { return n == 3 && a[0]->eval() > 0 ? a[1]->eval() : a[2]->eval(); }
    double evalByDouble(int, Block<double>& v) override { return v[0] > 0 ? v[1] : v[2]; }
    static int chosen(int n, const int* pos, const int* idx, const double* coef, const double* values) {
        for (int i = 0; i < n; ++i)
            if (pos[i] == 0) return coef[i] * values[idx[i]] > 0 ? 1 : 2;
        return 1;
    }
    double ADeval(int n, const int* pos, const int* idx, const double* coef, const double* values, double*) override {
        const int k = chosen(n, pos, idx, coef, values);
        for (int i = 0; i < n; ++i)
            if (pos[i] == k) return coef[i] * values[idx[i]];
        return 0.0;
    }
    void ADgrad(int n, const int* pos, const int* idx, const double* coef, int, const double* values, double* g,
                double*, double*) override {
        const int k = chosen(n, pos, idx, coef, values);
        for (int i = 0; i < n; ++i) g[i] = pos[i] == k ? coef[i] : 0.0;
    }
    void ADhess(int, const int*, const int*, const double*, int, const double*, const double*, double*, double*,
                double*, double*) override {}
    void ADhessPattern(int n, const int*, int* pattern, int*) override {
        for (int i = 0; i < n * n; ++i) pattern[i] = 0;
    }
    int hasHessian() override { return 0; }
    void operandsToEvaluate(AD* engine, int n, int* idx, double* coef, int& count, int*& list, int* pos) override {
        int ci = 0;
        for (int i = 0; i < n; ++i)
            if (pos[i] == 0) ci = i;
        const double c = coef[ci] * engine->evalOnDemand(idx[ci]);
        const int k = c > 0 ? 1 : 2;
        list = new int[2];
        count = 0;
        list[count++] = idx[ci];
        for (int i = 0; i < n; ++i)
            if (pos[i] == k) list[count++] = idx[i];
    }
};

// A host with a bound kind, a source line and an index tuple per function.
class TestHost : public ADHost {
public:
    std::map<int, int> kind, line;
    std::map<int, ElemValue*> tuple;
    ADSdpData* sdp = nullptr;
    int funcBoundKind(int f) override { return kind.count(f) ? kind[f] : 0; }
    bool funcSource(int f, int& l, ElemValue& t) override {
        l = line.count(f) ? line[f] : -1;
        if (tuple.count(f)) t = *tuple[f];
        return line.count(f) != 0;
    }
    ADSdpData* sdpData() override { return sdp; }
};

// Everything written on standard output while fn runs.
template <class F>
std::string captured(F fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Tape-part value of function f at the point x.
inline double value_at(AD& ad, const std::vector<double>& x, int f) {
    for (int i = 0; i < ad.nVar; ++i) ad.setVarValue(i, x[i]);
    ad.updateFuncValues();
    return ad.getFuncVal(f);
}

// Dense gradient of every function's tape part at x from the elements.
inline std::vector<std::vector<double>> gradients_at(AD& ad, const std::vector<double>& x) {
    for (int i = 0; i < ad.nVar; ++i) ad.setVarValue(i, x[i]);
    ad.evalAllFuncs();
    std::vector<std::vector<double>> g(ad.nFunc, std::vector<double>(ad.nVar, 0.0));
    for (int e = 0; e < ad.getNumGradElems(); ++e) {
        int f, j;
        double v;
        ad.getGradElem(e, f, j, v);
        g[f][j] += v;
    }
    return g;
}

// f0 = s*s/x2 + x0^3, f1 = (s + x2)/(x0 + 1), f2 = x1^x0 + 2s - x2/x1,
// with the shared s = x0*x1.
inline void enter_small_nonlinear(AD& ad, PGVar* x0, PGVar* x1, PGVar* x2) {
    PGExprName* s = named("s", entity(ProdEF_instance, {V(x0), V(x1)}));
    PGExprEntity* ss = entity(ProdEF_instance, {E(s), E(s)});
    PGExprEntity* q0 = entity(DivEF_instance, {E(ss), V(x2)});
    PGExprEntity* cube = entity(PowEF_instance, {V(x0), N(3.0)});
    ad.entryFunction(named("f0", entity(SumEF_instance, {E(q0), E(cube)})));
    PGExprEntity* num = entity(SumEF_instance, {E(s), V(x2)});
    PGExprEntity* den = entity(SumEF_instance, {V(x0), N(1.0)});
    ad.entryFunction(named("f1", entity(DivEF_instance, {E(num), E(den)})));
    PGExprEntity* pw = entity(PowEF_instance, {V(x1), V(x0)});
    PGExprEntity* q2 = entity(DivEF_instance, {V(x2), V(x1)});
    ad.entryFunction(named("f2", entity(SumEF_instance, {E(pw), E(s, 2.0), E(q2, -1.0)})));
}

// Runs a test with the closure caches at their automatic size, off, and
// too small to hold every closure.
class CacheModeTest : public ExprTest, public testing::WithParamInterface<long long> {
protected:
    void SetUp() override {
        ExprTest::SetUp();
        ad_closure_cache_entries = GetParam();
    }
    void TearDown() override {
        ad_closure_cache_entries = -1;
        ExprTest::TearDown();
    }
};
