// A small problem for the SQP objects: the work-store arrays as vectors and
// the evaluation table bound to closed-form functions the test supplies.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "sqp/sqp_problem.h"

namespace sqptest {

// Owns all storage behind a test problem. A test calls size, then sets bounds, element lists and
// closed forms, then calls make. The problem is given raw pointers into these vectors, so the Fx
// must outlive it, and resizing a vector after make would leave those pointers dangling.
struct Fx {
    SqpCounts k;
    std::vector<double> x, s, xl, xu, lambda, zl, zu, wl, wu, c, b, cl, cu, gradF;
    double f = 0;
    std::vector<int32_t> linStart, linVar;
    std::vector<double> linCoef;
    int32_t nel = 0;
    int32_t neq = 0;
    std::vector<int32_t> qStart, qOther, qTermStart, qFunc;
    std::vector<double> qCoef;
    // Room for the gradient entries. arrays() sizes gF, gV and gVal by it, so set it before make;
    // nhnmx1 does the same for the Hessian entries.
    int32_t nanmx1 = 0;
    std::vector<int32_t> gF, gV;
    std::vector<double> gVal;
    int32_t nhnmx1 = 0;
    std::vector<int32_t> hR, hC;
    std::vector<double> hVal;
    int32_t maxint = 0, maxdou = 0, err = 0, level = 0;

    // Closed forms; unset ones leave their outputs alone.
    std::vector<double> start;  // the starting point (empty: x kept)
    std::function<void(const double* x, double* f, double* c)> fun;
    std::function<void(const double* x, double* g)> grad;
    // Fill at most `room` entries and answer the count the entry has.
    std::function<int32_t(const double* x, int32_t room, int32_t* f, int32_t* v, double* val)> jac;
    // Works like jac, with the multipliers as an extra input and a row and column for each value.
    std::function<int32_t(const double* x, const double* lam, int32_t room, int32_t* r, int32_t* c, double* v)>
        hess;
    int32_t failWith = 0;  // error code every entry leaves when nonzero
    // Entry 0 calfun, 1 clanl1, 2 grdobj, 3 hessnl: true leaves code 10.
    std::function<bool(int entry, const double* x)> failAt;
    // Counts failing calls too. size does not reset it, so a test that reuses the fixture must
    // clear it.
    int calfunCalls = 0;

    // Sizes every array by the counts, zero-filled; empty element lists.
    void size(const SqpCounts& counts) {
        k = counts;
        // One slack for each inequality; the me equalities have none. With me = 1, ml = 2, mu = 0
        // and mlu = 1 there are 3 slacks and m = 4.
        const int32_t ns = k.ml + k.mu + k.mlu;
        x.assign(k.n, 0.0);
        s.assign(ns, 0.0);
        xl.assign(k.nl + k.nlu, 0.0);
        xu.assign(k.nu + k.nlu, 0.0);
        lambda.assign(k.m, 0.0);
        zl.assign(k.nl + k.nlu, 0.0);
        zu.assign(k.nu + k.nlu, 0.0);
        wl.assign(k.ml + k.mlu, 0.0);
        wu.assign(k.mu + k.mlu, 0.0);
        c.assign(k.m, 0.0);
        b.assign(k.me, 0.0);
        cl.assign(k.ml + k.mlu, 0.0);
        cu.assign(k.mu + k.mlu, 0.0);
        gradF.assign(k.n, 0.0);
        // Starts count from 1, and equal neighbours mean an empty list, so all ones describe no
        // elements at all. The entry vectors themselves are not touched here.
        linStart.assign(k.m + 2, 1);
        qStart.assign(k.n + 1, 1);
        qTermStart.assign(1, 1);
    }

    // Entries report errors through the pointer to err, so a test can read the last code in this
    // object.
    SqpContext context() { return SqpContext{&maxint, &maxdou, nullptr, nullptr, &err}; }

    // Takes a snapshot of the vectors' addresses, so it must run after size and after the element
    // lists are filled.
    SqpProblemArrays arrays() {
        SqpProblemArrays a;
        a.x = x.data();
        a.s = s.data();
        a.xLower = xl.data();
        a.xUpper = xu.data();
        a.lambda = lambda.data();
        a.zl = zl.data();
        a.zu = zu.data();
        a.wl = wl.data();
        a.wu = wu.data();
        a.f = &f;
        a.c = c.data();
        a.b = b.data();
        a.cLower = cl.data();
        a.cUpper = cu.data();
        a.gradF = gradF.data();
        a.linStart = linStart.data();
        a.linVar = linVar.data();
        a.linCoef = linCoef.data();
        a.nel = &nel;
        a.neq = &neq;
        a.quadStart = qStart.data();
        a.quadOther = qOther.data();
        a.quadTermStart = qTermStart.data();
        a.quadFunc = qFunc.data();
        a.quadCoef = qCoef.data();
        // The resize comes before data() because growing a vector may move its storage.
        gF.resize(nanmx1);
        gV.resize(nanmx1);
        gVal.resize(nanmx1);
        a.nanmx1 = &nanmx1;
        a.gradFunc = gF.data();
        a.gradVar = gV.data();
        a.gradVal = gVal.data();
        hR.resize(nhnmx1);
        hC.resize(nhnmx1);
        hVal.resize(nhnmx1);
        a.nhnmx1 = &nhnmx1;
        a.hessRow = hR.data();
        a.hessCol = hC.data();
        a.hessVal = hVal.data();
        return a;
    }

    std::unique_ptr<SqpProblem> make();
};

// The fixture the bound entries read.
inline Fx* g_fx = nullptr;

// start may hold at most as many values as x has room for, since its own length drives the copy.
inline int fx_inival(double* x, const SqpContext& ctx) {
    *ctx.err = g_fx->failWith;
    for (size_t i = 0; i < g_fx->start.size(); ++i) x[i] = g_fx->start[i];
    return 0;
}

inline int fx_calfun(int32_t* stamp, const double* x, double* c, double* f, const SqpContext& ctx) {
    // Every evaluation must carry a stamp of at least 1; a lower one fails the test but does not
    // stop the call.
    EXPECT_GE(*stamp, 1);
    *ctx.err = g_fx->failWith;
    ++g_fx->calfunCalls;
    if (g_fx->fun) g_fx->fun(x, f, c);
    // Runs after the outputs are written, so a failing call still leaves f and c filled. Its code
    // 10 replaces the one from failWith.
    if (g_fx->failAt && g_fx->failAt(0, x)) *ctx.err = 10;
    return 0;
}

// Passes the room on and hands back whatever count jac answers, which may exceed the room. Without
// a jac the count is 0.
inline int fx_clanl1(int32_t*, const double* x, int32_t room, int32_t* count, int32_t* funcs, int32_t* vars,
                     double* vals, const SqpContext& ctx) {
    *ctx.err = g_fx->failWith;
    *count = g_fx->jac ? g_fx->jac(x, room, funcs, vars, vals) : 0;
    if (g_fx->failAt && g_fx->failAt(1, x)) *ctx.err = 10;
    return 0;
}

inline int fx_grdobj(int32_t*, const double* x, double* g, const SqpContext& ctx) {
    *ctx.err = g_fx->failWith;
    if (g_fx->grad) g_fx->grad(x, g);
    if (g_fx->failAt && g_fx->failAt(2, x)) *ctx.err = 10;
    return 0;
}

// The count follows the same rule as in fx_clanl1. The two leading integer pointers are ignored.
inline int fx_hessnl(int32_t*, int32_t*, const double* x, const double* lam, int32_t room, int32_t* count,
                     int32_t* rows, int32_t* cols, double* vals, const SqpContext& ctx) {
    *ctx.err = g_fx->failWith;
    *count = g_fx->hess ? g_fx->hess(x, lam, room, rows, cols, vals) : 0;
    if (g_fx->failAt && g_fx->failAt(3, x)) *ctx.err = 10;
    return 0;
}

inline SqpEvaluation fx_evaluation() {
    SqpEvaluation e;
    e.inival_adapter = fx_inival;
    e.calfun_entry = fx_calfun;
    e.clanl1_entry = fx_clanl1;
    e.grdobj_entry = fx_grdobj;
    e.hessnl = fx_hessnl;
    return e;
}

// g_fx is set before the problem is built, so the entries would find their fixture even if called
// during construction.
inline std::unique_ptr<SqpProblem> Fx::make() {
    g_fx = this;
    return std::make_unique<SqpProblem>(context(), fx_evaluation(), k, arrays(), &level);
}

// Derives the totals so that they cannot disagree with their parts. For example nl = 1, nlu = 2,
// nf = 1 with me = 1 and mu = 1, the rest 0, gives n = 4 and m = 2.
inline SqpCounts counts(int32_t nl, int32_t nu, int32_t nlu, int32_t nf, int32_t me, int32_t ml, int32_t mu,
                        int32_t mlu) {
    SqpCounts k;
    k.nl = nl;
    k.nu = nu;
    k.nlu = nlu;
    k.nf = nf;
    k.n = nl + nu + nlu + nf;
    k.me = me;
    k.ml = ml;
    k.mu = mu;
    k.mlu = mlu;
    k.m = me + ml + mu + mlu;
    return k;
}

}  // namespace sqptest
