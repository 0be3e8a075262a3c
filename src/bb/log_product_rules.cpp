// Products with logarithms: x*log(x) terms become VLP nodes (t*log t), and a
// logarithm shared by several product terms of a sum is taken out of them.
#include <cmath>
#include <unordered_map>
#include <vector>

#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/bound_codes.h"

namespace {
const double kShiftTol = 5e-9;
// A leftover logarithm with a coefficient no larger than this is dropped from the rewritten
// product.
const double kZeroCoef = 1e-12;
}  // namespace

// Looks in product p for a logarithm whose argument is a pure multiple of another factor and
// merges the two into one node of code 64. Folds one pair per call. Returns 1 if it did so, 0 if
// there is no pair and -1 on infeasibility.
int GlobalNodeEngine::foldXLogX(int p) {
    if (!isNode(p) || (opcode_[p] != 66 && opcode_[p] != 67) || opSlot_[p] < 0) return 0;
    double k = 1.0;
    int m = 0;
    const int* ops = nullptr;
    bilinearTerm(p, k, m, ops);
    // The factor list is copied, as new nodes are made and p is rebuilt while the list is still in
    // use.
    std::vector<int> f(ops, ops + m);
    for (int i = 0; i < m; ++i) {
        if (f[i] < 0 || opcode_[f[i]] != 8) continue;
        double d = 1.0, a = 1.0, b = 0.0;
        int y = -1;
        logArgs(f[i], d, y, a, b);
        // A shifted argument cannot be folded here, since y*log(a*y + b) would leave an extra
        // logarithm behind.
        if (y < 0 || b != 0.0 || a == 0.0) continue;
        int j = -1;
        for (int q = 0; q < m; ++q)
            if (q != i && f[q] == y) j = q;
        if (j < 0) continue;
        // y * d*log(a*y) = (d/a) * VLP(a*y).
        double cw = 1.0;
        const int w = unaryNodeOf(64, y, a, 0.0, 1.0, 0, 0.0, cw);
        if (isInfeasible()) return -1;
        std::vector<int> rest;
        for (int q = 0; q < m; ++q)
            if (q != i && q != j) rest.push_back(f[q]);
        // Example: 6 * y * 2*log(3y) gets the coefficient 6*2/3 = 4, and 4*(3y)*log(3y) =
        // 12*y*log(3y) is the same value. The factor cw returned with the node is multiplied in
        // below.
        double coef = k * d / a;
        // A constant result has no node; its value is in cw and goes into the coefficient alone.
        if (w < 0) {
            coef *= cw;
        } else {
            rest.push_back(w);
            if (cw != 1.0) coef *= cw;
        }
        rebuildProduct(p, coef, static_cast<int>(rest.size()), rest.data(), nullptr);
        return isInfeasible() ? -1 : 1;
    }
    return 0;
}

// Rewrites a product of exactly two factors where one is affine in x and the other is, or contains
// as a sum, a logarithm of the same x. Constant factors found on the way reduce the product to a
// multiple of the other factor. Returns 1 when v was replaced, 0 when no form applies and -1 on
// infeasibility.
int GlobalNodeEngine::twoFactorProductRule(int v) {
    if (!isNode(v) || (opcode_[v] != 66 && opcode_[v] != 67) || opSlot_[v] < 0) return 0;
    double k = 1.0;
    int m = 0;
    const int* ops = nullptr;
    bilinearTerm(v, k, m, ops);
    if (m != 2 || ops[0] < 0 || ops[1] < 0) return 0;
    const int f1 = ops[0], f2 = ops[1];
    // Resolves a factor to al*z + be through affine chains.
    auto resolve = [&](int w, int& z, double& al, double& be) {
        z = w, al = 1.0, be = 0.0;
        if (opcode_[w] == 65) resolveThroughAffine(w, z, al, be);
        resolveSingleChain(z, al, be);
    };
    // The replacement can leave v as a sum, in which case sumsUsingNode is run on it before
    // success is reported.
    auto doneSum = [&]() {
        if (isInfeasible()) return -1;
        if (opcode_[v] == 4) sumsUsingNode(v);
        return isInfeasible() ? -1 : 1;
    };
    // 1. Exactly one log factor.
    const bool l1 = opcode_[f1] == 8, l2 = opcode_[f2] == 8;
    if (l1 != l2) {
        const int Ln = l1 ? f1 : f2, w = l1 ? f2 : f1;
        double cL = 1.0, a = 1.0, b = 0.0;
        int z = -1;
        innerAffineWithCoef(Ln, cL, z, a, b);
        resolveSingleChain(z, a, b);
        int zw = -1;
        double al = 1.0, be = 0.0;
        resolve(w, zw, al, be);
        // The other factor is the constant be, so the product is just k*be times the logarithm
        // node.
        if (zw < 0) {
            substituteNode(v, Ln, k * be, 0.0);
            return isInfeasible() ? -1 : 1;
        }
        if (z >= 0 && zw == z && a != 0.0) {
            // (al z + be) log(a z + b) = (al/a) VLP(a z + b) + (be - al b/a) log(a z + b).
            double cV = 1.0;
            const int V = vlpNodeOf(z, a, b, 1.0, cV);
            if (isInfeasible()) return -1;
            // The node V is built from the bare logarithm, so cL must be multiplied in here. Ln
            // contains cL already, so lc does without it. Example: (2z + 5)*log(z + 1) = 2*(z +
            // 1)*log(z + 1) + 3*log(z + 1), where 3 = 5 - 2*1/1.
            const double vc = k * al * cL * cV / a;
            const double lc = k * (be - al * b / a);
            if (std::fabs(lc) > kZeroCoef) {
                const int nodes[2] = {V, Ln};
                const double coefs[2] = {vc, lc};
                linearSubstitute(v, 2, nodes, coefs, 0.0);
            } else {
                substituteNode(v, V, vc, 0.0);
            }
            const int r = doneSum();
            if (r < 0) return -1;
            // v no longer refers to Ln when the leftover vanishes, so Ln may have lost its last
            // user.
            eliminateIfDead(Ln);
            return isInfeasible() ? -1 : 1;
        }
    }
    // 2. An affine factor u = al*x + be and the other w = ga*y + de.
    auto affineLike = [&](int n) { return opcode_[n] == 1 || opcode_[n] == 65; };
    int u = -1, w = -1;
    if (affineLike(f1)) u = f1, w = f2;
    else if (affineLike(f2)) u = f2, w = f1;
    else return 0;
    int x = -1, y = -1;
    double al = 1.0, be = 0.0, ga = 1.0, de = 0.0;
    resolve(u, x, al, be);
    resolve(w, y, ga, de);
    if (x < 0) {
        substituteNode(v, w, k * be, 0.0);
        return isInfeasible() ? -1 : 1;
    }
    if (y < 0) {
        substituteNode(v, u, k * de, 0.0);
        return isInfeasible() ? -1 : 1;
    }
    if (opcode_[y] != 4) {
        // 3. y a logarithm of x shifted by be/al (or x one of y).
        if (!affineLike(w)) return 0;
        // The shifts must agree, be/al = b/a, for the affine factor to be a multiple of the
        // logarithm's argument. Then no separate logarithm remains.
        if (!isLogOfShifted(y, x, be / al)) {
            if (!isLogOfShifted(x, y, de / ga)) return 0;
            // Here the roles were the other way round; everything belonging to the two factors
            // must be swapped together.
            std::swap(x, y), std::swap(al, ga), std::swap(be, de), std::swap(u, w);
        }
        double cL = 1.0, a = 1.0, b = 0.0;
        int z = -1;
        innerAffineWithCoef(y, cL, z, a, b);
        // (al x + be)(ga cL log(a x + b) + de) with be = al*b/a.
        double cV = 1.0;
        const int V = vlpNodeOf(x, a, b, 1.0, cV);
        if (isInfeasible()) return -1;
        const int nodes[2] = {V, x};
        // Example with k = cL = cV = 1: (2x + 4)*(3*log(x + 2) + 5) = 6*(x + 2)*log(x + 2) + 10x +
        // 20. The 20 is al*de*b/a = 2*5*2/1.
        const double coefs[2] = {k * al * ga * cL * cV / a, k * al * de};
        linearSubstitute(v, 2, nodes, coefs, k * al * de * b / a);
        return doneSum();
    }
    // 4. y a sum with logarithms of x shifted by r among its terms.
    const double r = be / al;
    int n = 0;
    const int* t = nullptr;
    const double* e = nullptr;
    double s0 = 0.0;
    sumTerm(y, n, t, e, s0);
    std::vector<int> terms(t, t + n);
    std::vector<double> ec(e, e + n);
    int logs = 0;
    for (int i = 0; i < n; ++i)
        if (terms[i] >= 0 && isLogOfShifted(terms[i], x, r)) ++logs;
    // Without a matching logarithm, multiplying the sum out would only create more products, so v
    // is left alone.
    if (logs == 0) return 0;
    std::vector<int> fn;
    std::vector<double> fc;
    // The product is k*(al*x + be)*(ga*(s0 + sum) + de). The constant part of the second factor
    // times al*x gives this linear term, and times be it gives the constant below. Example: (x +
    // 2)*(log(x + 2) + z + 3) becomes (x + 2)*log(x + 2) + (x + 2)*z + 3x + 6.
    const double cx = k * al * (ga * s0 + de);
    if (cx != 0.0) fn.push_back(x), fc.push_back(cx);
    for (int i = 0; i < n; ++i) {
        const int ti = terms[i];
        if (ti >= 0 && isLogOfShifted(ti, x, r)) {
            double ci = 1.0, ai = 1.0, bi = 0.0;
            int zi = -1;
            innerAffineWithCoef(ti, ci, zi, ai, bi);
            double cv = 1.0;
            const int V = unaryNodeOf(64, x, ai, bi, 1.0, 0, 0.0, cv);
            if (isInfeasible()) return -1;
            // Since be/al equals bi/ai up to the matching test, al*x + be is al/ai times the
            // logarithm's argument.
            fn.push_back(V), fc.push_back(k * ga * ec[i] * al * ci / ai * cv);
        } else {
            double cq = 1.0;
            const int pr[2] = {u, ti};
            // The other terms of the sum are multiplied by the whole factor u, each as a product
            // node of its own.
            const int q = productNodeOf(cq, 2, pr, nullptr);
            if (isInfeasible()) return -1;
            if (q < 0) {
                // A constant product joins the constant below.
                fn.push_back(-1), fc.push_back(k * ga * ec[i] * cq);
            } else {
                fn.push_back(q), fc.push_back(k * ga * ec[i] * cq);
            }
        }
    }
    double constant = k * be * (ga * s0 + de);
    std::vector<int> nn;
    std::vector<double> nc;
    for (size_t i = 0; i < fn.size(); ++i) {
        // Entries without a node are constants and are folded in here, so only real nodes reach
        // linearSubstitute.
        if (fn[i] < 0) constant += fc[i];
        else nn.push_back(fn[i]), nc.push_back(fc[i]);
    }
    linearSubstitute(v, static_cast<int>(nn.size()), nn.data(), nc.data(), constant);
    const int res = doneSum();
    if (res < 0) return -1;
    eliminateIfDead(y);
    return isInfeasible() ? -1 : 1;
}

// Factors the logarithm L found most often in the products of a sum out of them: 2*L*x + 3*L*y + z
// becomes z + (2x + 3y)*L. Returns 1 if v was rewritten, 0 if no logarithm occurs at least twice
// and -1 on infeasibility.
int GlobalNodeEngine::sumTermRule(int v) {
    if (!isNode(v) || opcode_[v] != 4 || opSlot_[v] < 0) return 0;
    int n = 0;
    const int* t = nullptr;
    const double* e = nullptr;
    double s0 = 0.0;
    sumTerm(v, n, t, e, s0);
    std::vector<int> terms(t, t + n);
    std::vector<double> ec(e, e + n);
    // 1-2. The log operand shared by the most bilinear terms.
    std::unordered_map<int, int> count;
    int best = -1, bestCount = 0;
    // Keeps the logarithms in order of first appearance. The iteration order of the hash map is
    // unspecified, so choosing from it could vary; this way the first one wins a tie.
    std::vector<int> order;
    for (int i = 0; i < n; ++i) {
        const int ti = terms[i];
        if (ti < 0 || (opcode_[ti] != 66 && opcode_[ti] != 67)) continue;
        int m = 0;
        const int* ops = nullptr;
        getOperands(ti, m, ops);
        for (int q = 0; q < m; ++q) {
            if (ops[q] < 0 || opcode_[ops[q]] != 8) continue;
            int& c = count[ops[q]];
            if (c == 0) order.push_back(ops[q]);
            ++c;
        }
    }
    for (int L : order)
        if (count[L] > bestCount) best = L, bestCount = count[L];
    if (best < 0 || bestCount < 2) return 0;
    // 3. Terms with L leave the sum; the inner form collects their cofactors.
    std::vector<int> inN, keepN;
    std::vector<double> inC, keepC;
    for (int i = 0; i < n; ++i) {
        const int ti = terms[i];
        bool withL = false;
        if (ti >= 0 && (opcode_[ti] == 66 || opcode_[ti] == 67)) {
            double kt = 1.0;
            int m = 0;
            const int* ops = nullptr;
            bilinearTerm(ti, kt, m, ops);
            int pos = -1;
            // Only one occurrence of L is taken out. If L is a factor twice, the other one stays
            // among the cofactors.
            for (int q = 0; q < m; ++q)
                if (ops[q] == best) pos = q;
            if (pos >= 0) {
                withL = true;
                std::vector<int> others;
                for (int q = 0; q < m; ++q)
                    if (q != pos) others.push_back(ops[q]);
                if (others.size() == 1) {
                    inN.push_back(others[0]), inC.push_back(ec[i] * kt);
                } else {
                    double cq = 1.0;
                    // Several cofactors need a product node of their own before they can enter the
                    // inner sum. If that product is constant, it is marked with -1 and joins
                    // innerConst.
                    const int q = productNodeOf(cq, static_cast<int>(others.size()),
                                                others.data(), nullptr);
                    if (isInfeasible()) return -1;
                    if (q >= 0) inN.push_back(q), inC.push_back(ec[i] * kt * cq);
                    else inN.push_back(-1), inC.push_back(ec[i] * kt * cq);
                }
            }
        }
        if (!withL) keepN.push_back(ti), keepC.push_back(ec[i]);
    }
    // 4. Inner form as one node: c_s * s + d_s.
    double innerConst = 0.0;
    std::vector<int> iN;
    std::vector<double> iC;
    for (size_t i = 0; i < inN.size(); ++i) {
        if (inN[i] < 0) innerConst += inC[i];
        else iN.push_back(inN[i]), iC.push_back(inC[i]);
    }
    int s = -1;
    double cs = 1.0, ds = 0.0;
    linearNodeOf(s, cs, ds, static_cast<int>(iN.size()), iN.data(), iC.data(), innerConst);
    if (isInfeasible()) return -1;
    // 5. P = s * L.
    if (s >= 0) {
        double cP = 1.0;
        const int pr[2] = {s, best};
        // Example: an inner form 2x + 5 held as s = x, cs = 2, ds = 5 contributes 2*(x*L) here and
        // 5*L below. If s is negative the inner form is the constant ds alone and only the second
        // part arises.
        const int P = productNodeOf(cP, 2, pr, nullptr);
        if (isInfeasible()) return -1;
        if (P >= 0) keepN.push_back(P), keepC.push_back(cs * cP);
        else s0 += cs * cP;
    }
    if (ds != 0.0) keepN.push_back(best), keepC.push_back(ds);
    linearSubstitute(v, static_cast<int>(keepN.size()), keepN.data(), keepC.data(), s0);
    return isInfeasible() ? -1 : 1;
}
