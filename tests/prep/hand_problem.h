// A small problem laid out by hand in the preprocessing work areas as the
// phases before the cleaning leave it: variables, functions, the orders and
// the four element lists in the working numbering.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "prep/prep_driver.h"

namespace handtest {

// One variable in model order. build() spreads the fields over parallel arrays, such as lo into bl
// and x0 into xini.
struct Var {
    int32_t kind;
    double lo, up, x0;
    int32_t type = 0;
};
// One function in model order, spread in the same way: lo and up go to cl and cu, value to
// fvalues.
struct Fun {
    int32_t kind;
    double lo, up;
    int32_t khess = 0;
    double value = 0.0;
};

// Fill the vectors, call build() once, then run the code under test on the areas it returns. The
// areas point into this object, so it must stay alive and in place, and iw and dw must not be
// resized while they are in use. ist and idst carry on from their last values, which is why
// build() is meant for one call per object.
struct HandProblem {
    std::vector<Var> vars;
    std::vector<Fun> funs;
    std::vector<std::tuple<int32_t, int32_t, double>> lin;            // (f, j, a), model numbers, j 0 a constant
    std::vector<std::tuple<int32_t, int32_t, int32_t, double>> quad;  // (f, j, k, q)
    std::vector<std::pair<int32_t, int32_t>> grad;                    // (f, j)
    std::vector<std::pair<int32_t, int32_t>> hess;                    // (j, k)
    // Entry j - 1 holds the working number of model number j, counted from 1. A nonempty order
    // needs an entry for each variable or function, without repeats.
    std::vector<int32_t> vorder, forder;                              // model -> working; identity when empty

    // Sizes of the two areas. They must cover everything build() lays out, so raise them before
    // the call for a larger problem.
    int32_t maxint = 4000, maxdou = 4000;
    std::vector<int32_t> iw;
    std::vector<double> dw;
    int32_t ist = 1, idst = 1;
    PrepAreas areas{};

    // Appends v to the integer area and answers its position counted from 1. With ist = 1, three
    // values go to iw[0..2], the answer is 1 and ist becomes 4. An empty list takes no room and
    // answers the next free position.
    int32_t putI(const std::vector<int32_t>& v) {
        const int32_t p = ist;
        std::copy(v.begin(), v.end(), iw.begin() + (p - 1));
        ist += static_cast<int32_t>(v.size());
        return p;
    }
    int32_t putD(const std::vector<double>& v) {
        const int32_t p = idst;
        std::copy(v.begin(), v.end(), dw.begin() + (p - 1));
        idst += static_cast<int32_t>(v.size());
        return p;
    }
    // Packs a name into the bytes of a double, padded with blanks and cut at eight characters. The
    // result only carries text; its numeric value has no meaning.
    static double name8(const std::string& s) {
        char b[8];
        std::memset(b, ' ', 8);
        std::memcpy(b, s.data(), std::min<size_t>(8, s.size()));
        double d;
        std::memcpy(&d, b, 8);
        return d;
    }
    int32_t wv(int32_t j) const { return vorder.empty() ? j : vorder[static_cast<size_t>(j - 1)]; }
    int32_t wf(int32_t i) const { return forder.empty() ? i : forder[static_cast<size_t>(i - 1)]; }

    // Lays the problem out and points prep_scalars at it.
    PrepAreas& build() {
        // Cells that are not laid out hold -7 rather than 0, so reading one by mistake does not
        // look like an empty link or a zero value.
        iw.assign(static_cast<size_t>(maxint), -7);
        dw.assign(static_cast<size_t>(maxdou), -7.0);
        PrepScalars& s = prep_scalars;
        // prep_scalars is global, so positions and counts of an earlier problem are cleared first.
        s = PrepScalars();
        const int32_t n = static_cast<int32_t>(vars.size()), m = static_cast<int32_t>(funs.size());
        s.nvar = n;
        s.nfnc = m;
        std::vector<int32_t> kv, it, vo, kf, kh, fo;
        std::vector<double> bl, bu, x0, vn, cl, cu, fv, fn;
        for (int32_t j = 1; j <= n; ++j) {
            const Var& v = vars[static_cast<size_t>(j - 1)];
            kv.push_back(v.kind);
            it.push_back(v.type);
            bl.push_back(v.lo);
            bu.push_back(v.up);
            x0.push_back(v.x0);
            vn.push_back(name8("X" + std::to_string(j)));
            // The variable and function arrays stay in model order; only the element lists below
            // use working numbers, and these order arrays connect the two.
            vo.push_back(wv(j));
        }
        for (int32_t i = 1; i <= m; ++i) {
            const Fun& f = funs[static_cast<size_t>(i - 1)];
            kf.push_back(f.kind);
            kh.push_back(f.khess);
            cl.push_back(f.lo);
            cu.push_back(f.up);
            fv.push_back(f.value);
            fn.push_back(name8("F" + std::to_string(i)));
            fo.push_back(wf(i));
        }
        s.kvar = putI(kv);
        s.itvar = putI(it);
        s.vorder = putI(vo);
        s.kfun = putI(kf);
        s.khess = putI(kh);
        s.forder = putI(fo);
        s.bl = putD(bl);
        s.bu = putD(bu);
        s.xini = putD(x0);
        s.vrnam = putD(vn);
        s.cl = putD(cl);
        s.cu = putD(cu);
        s.fvalues = putD(fv);
        s.funam = putD(fn);
        // Linear list by working function, in the given order.
        const int32_t L = static_cast<int32_t>(lin.size());
        // Elements are chained by number: lfirst holds a function's first element, lnext the one
        // after it, and 0 ends the chain. last keeps the tails during the build and is not stored.
        std::vector<int32_t> lfirst(static_cast<size_t>(m), 0), lcol(static_cast<size_t>(L)), lnext(static_cast<size_t>(L), 0),
            last(static_cast<size_t>(m), 0);
        std::vector<double> lval(static_cast<size_t>(L));
        for (int32_t k = 1; k <= L; ++k) {
            const auto& e = lin[static_cast<size_t>(k - 1)];
            const int32_t f = wf(std::get<0>(e)), j = std::get<1>(e);
            // Column 0 marks a constant and must bypass wv, which would index before the start of
            // vorder.
            lcol[static_cast<size_t>(k - 1)] = j == 0 ? 0 : wv(j);
            lval[static_cast<size_t>(k - 1)] = std::get<2>(e);
            // Appending at the tail keeps the given order. Elements of functions 1, 2, 1 in the
            // identity order give lfirst = {1, 2} and lnext = {3, 0, 0}.
            if (last[static_cast<size_t>(f - 1)] == 0) lfirst[static_cast<size_t>(f - 1)] = k;
            else lnext[static_cast<size_t>(last[static_cast<size_t>(f - 1)] - 1)] = k;
            last[static_cast<size_t>(f - 1)] = k;
        }
        s.nel = L;
        s.lfirst = putI(lfirst);
        s.lcol = putI(lcol);
        s.lnext = putI(lnext);
        s.lval = putD(lval);
        // Quadratic list under the smaller working variable.
        const int32_t Q = static_cast<int32_t>(quad.size());
        // Without quadratic elements the count and positions stay as the reset left them.
        if (Q > 0) {
            std::vector<int32_t> head(static_cast<size_t>(n), 0), par(static_cast<size_t>(Q)), fun(static_cast<size_t>(Q)),
                nxt(static_cast<size_t>(Q), 0), lastq(static_cast<size_t>(n), 0);
            std::vector<double> val(static_cast<size_t>(Q));
            for (int32_t k = 1; k <= Q; ++k) {
                const auto& e = quad[static_cast<size_t>(k - 1)];
                int32_t a = wv(std::get<1>(e)), b = wv(std::get<2>(e));
                // The smaller number is chosen after renumbering. With vorder = {3, 1, 2}, the
                // pair (1, 2) becomes (3, 1) and is stored under 1 with partner 3.
                if (b < a) std::swap(a, b);
                par[static_cast<size_t>(k - 1)] = b;
                fun[static_cast<size_t>(k - 1)] = wf(std::get<0>(e));
                val[static_cast<size_t>(k - 1)] = std::get<3>(e);
                if (lastq[static_cast<size_t>(a - 1)] == 0) head[static_cast<size_t>(a - 1)] = k;
                else nxt[static_cast<size_t>(lastq[static_cast<size_t>(a - 1)] - 1)] = k;
                lastq[static_cast<size_t>(a - 1)] = k;
            }
            s.neq = Q;
            s.qhead = putI(head);
            s.qpartner = putI(par);
            s.qfunc = putI(fun);
            s.qnext = putI(nxt);
            s.qval = putD(val);
        }
        // Builds the gradient and Hessian patterns, which are chained like the lists above but
        // carry no values. The count and positions go straight into the scalars passed by
        // reference; an empty pattern leaves them untouched.
        auto pattern = [&](int32_t owners, const std::vector<std::pair<int32_t, int32_t>>& pairs, bool byFunction,
                           int32_t& count, int32_t& headPos, int32_t& colPos, int32_t& nextPos) {
            const int32_t G = static_cast<int32_t>(pairs.size());
            if (G == 0) return;
            std::vector<int32_t> head(static_cast<size_t>(owners), 0), col(static_cast<size_t>(G)), nxt(static_cast<size_t>(G), 0),
                lastg(static_cast<size_t>(owners), 0);
            for (int32_t k = 1; k <= G; ++k) {
                int32_t a = byFunction ? wf(pairs[static_cast<size_t>(k - 1)].first) : wv(pairs[static_cast<size_t>(k - 1)].first);
                int32_t b = wv(pairs[static_cast<size_t>(k - 1)].second);
                // Only Hessian pairs are symmetric. In a gradient pair a is a function and b a
                // variable, so they must not be swapped.
                if (!byFunction && b < a) std::swap(a, b);
                col[static_cast<size_t>(k - 1)] = b;
                if (lastg[static_cast<size_t>(a - 1)] == 0) head[static_cast<size_t>(a - 1)] = k;
                else nxt[static_cast<size_t>(lastg[static_cast<size_t>(a - 1)] - 1)] = k;
                lastg[static_cast<size_t>(a - 1)] = k;
            }
            count = G;
            headPos = putI(head);
            colPos = putI(col);
            nextPos = putI(nxt);
        };
        pattern(m, grad, true, s.neg, s.ghead, s.gcol, s.gnext);
        pattern(n, hess, false, s.neh, s.hhead, s.hcol, s.hnext);
        // Hands over the first free cell of each area, so that later allocations start behind the
        // problem.
        s.ist = ist;
        s.idst = idst;
        areas = PrepAreas{&maxint, iw.data(), &maxdou, dw.data()};
        return areas;
    }

    // Readers after the cleaning.
    int32_t I(int32_t pos, int32_t k) const { return iw[static_cast<size_t>(pos + k - 2)]; }
    // Both pos and k count from 1, hence the 2: D(s.bl, 1) with s.bl = 1 reads dw[0].
    double D(int32_t pos, int32_t k) const { return dw[static_cast<size_t>(pos + k - 2)]; }
};

}  // namespace handtest
