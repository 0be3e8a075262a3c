// Term constructors: a term is brought into a normal form, an equal node is
// looked up, and only when there is none a new node is made and defined.
// Also the canonical form of sum nodes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {
// A true result lets the callers below read the node's current lower bound as its value.
bool isFixedCode(int c) { return bound_class.fixed[c] != 0; }
}  // namespace

// The node has no definition yet; the constructors here follow this call at once with a define
// call.
int GlobalNodeEngine::newAuxNode() {
    const int node = newNode();
    opcode_[node] = 75;
    boundClass_[node] = 4;
    sign_[node] = -9;
    return node;
}

// Gives one node per variable: the first call creates it and records it in varNode_, and later
// calls return it from there. An index out of range gives -1.
int GlobalNodeEngine::variableNodeOf(int j) {
    if (j < 0 || j >= varNode_.count) return -1;
    if (varNode_[j] >= 0) return varNode_[j];
    int bc = 4;
    double l = 0.0, u = 0.0;
    // Without data for column j the defaults stay: code 4 with both bounds 0.0.
    if (sx_ && j < sx_->boundType_.count) {
        bc = sx_->boundType_[j];
        l = sx_->lower_[j];
        u = sx_->upper_[j];
    }
    const int node = newVariableNode(bc, l, u);
    varNode_[j] = node;
    nodeVar_[node] = j;
    return node;
}

// The term a*x+b equals coef times the returned node. With b equal to 0 no node is made: 2*x+0
// returns x itself with coef 2.
int GlobalNodeEngine::affineNodeOf(int x, double a, double b, double& coef) {
    int node = -9;
    coef = 1.0;
    findAffineTerm(node, coef, x, a, b);
    // A result of -1 also leaves here: the term is constant and coef holds its value.
    if (node != -9) return node;
    node = newAuxNode();
    // The lookup rewrote x, a and b through references, so the definition uses the resolved
    // argument, not the one passed in.
    defineAffine(node, x, a, b);
    coef = 1.0;
    return node;
}

// Stands for c*op(a*x+b); the result is coef times the returned node, or the constant coef when
// the node is -1.
int GlobalNodeEngine::unaryNodeOf(int op, int x, double a, double b, double c, int n, double d,
                                  double& coef) {
    if (op == 65) {
        const int node = affineNodeOf(x, a, b, coef);
        coef *= c;
        return node;
    }
    int node = -9;
    double k = 1.0;
    // Every argument after k may be rewritten to the normal form, including op, so the definition
    // below must use these values and not the caller's.
    findUnaryTerm(node, k, op, n, d, x, a, b);
    if (isInfeasible()) return -9;
    if (node == -9) {
        node = newAuxNode();
        // An integer power can shrink to exponent 1 during the lookup, which turns op into 65
        // although it was something else on entry.
        if (op == 65) defineAffine(node, x, a, b);
        else defineUnary(node, op, 1.0, x, a, b, n, d);
    }
    // A new node has factor 1.0, so the factor pulled out by the lookup goes to coef: for (2y)^3
    // the node is y^3 and k is 8.
    coef = c * k;
    return node;
}

int GlobalNodeEngine::expNodeOf(int x, double a, double b, double c, double& coef) {
    return unaryNodeOf(12, x, a, b, c, 0, 0.0, coef);
}

int GlobalNodeEngine::vlpNodeOf(int x, double a, double b, double c, double& coef) {
    return unaryNodeOf(64, x, a, b, c, 0, 0.0, coef);
}

int GlobalNodeEngine::powerNodeOf(int n, int x, double a, double b, double& coef) {
    if (n == 1) return affineNodeOf(x, a, b, coef);
    // Only a zero offset allows this, since (exp(t)+1)^n is no single exponential.
    if (x >= 0 && b == 0.0 && opcode_[x] == 12 && opSlot_[x] >= 0) {
        // (a*c*exp(t))^n = (a*c)^n * exp(n*t).
        const int s = opSlot_[x];
        // The slope and the offset of the stored argument are both multiplied by n:
        // (3*exp(2y+1))^2 gives k = 9 and exp(4y+2).
        const double k = std::pow(a * unCoef_[s], n);
        return unaryNodeOf(12, unArg_[s], n * unArgCoef_[s], n * unArgOffset_[s], k, 0, 0.0,
                           coef);
    }
    int node = -9, op = 2;
    double k = 1.0, d = 0.0;
    // A nested power may change op to 3 or 70, or to 65 when the exponents multiply to 1, as in
    // (y^-1)^-1.
    findIntPowerTerm(node, k, op, n, d, x, a, b, 1);
    if (isInfeasible()) return -9;
    if (node == -9) {
        node = newAuxNode();
        if (op == 65) defineAffine(node, x, a, b);
        else defineUnary(node, op, 1.0, x, a, b, n, d);
    }
    coef = k;
    return node;
}

// Moves fixed factors into coef and compacts the list in place. With coef 2 and factors 7, 3, 5,
// where node 3 is fixed at 4, the result is coef 8 and factors 5, 7.
void GlobalNodeEngine::splitFixedFactors(double& coef, SxVec<int>& factors) {
    int kept = 0;
    for (int k = 0; k < factors.count; ++k) {
        const int f = factors[k];
        if (f >= 0 && isFixedCode((*curBoundClass_)[f])) {
            coef *= (*curLower_)[f];
            continue;
        }
        factors[kept++] = f;
    }
    // A zero coefficient makes the whole product zero, so the other factors are dropped as well.
    factors.count = coef == 0.0 ? 0 : kept;
    std::sort(factors.data, factors.data + factors.count);
}

// The form is coef*node+constant. A return of -9 means that a sum node was just made; otherwise
// the number of reduced terms is returned and the outputs are those of reduceLinear.
int GlobalNodeEngine::linearNodeOf(int& node, double& coef, double& constant, int count,
                                   const int* nodes, const double* coefs,
                                   double initialConstant) {
    reduceLinear(node, coef, constant, count, nodes, coefs, initialConstant);
    const int terms = linNodes_.count;
    if (terms < 2 || node >= 0) return terms;
    // Copies: the definition may use the shared scratch of the linear forms.
    std::vector<int> n(linNodes_.data, linNodes_.data + terms);
    std::vector<double> c(linCoefs_.data, linCoefs_.data + terms);
    node = newAuxNode();
    defineSum(node, terms, n.data(), c.data(), constant);
    // The new node already contains the constant, so it is cleared here; otherwise it would count
    // twice.
    coef = 1.0;
    constant = 0.0;
    return -9;
}

// Rewrites coef times the factors so that each remaining factor has exponent 1 and the list is
// sorted. An empty list means that the product is the constant coef.
void GlobalNodeEngine::productNormalForm(double& coef, SxVec<int>& factors,
                                         SxVec<int>& exponents) {
    SxVec<int> f, e;
    for (int k = 0; k < factors.count && coef != 0.0; ++k) {
        const int x = factors[k];
        const int ex = exponents.count > k ? exponents[k] : 1;
        if (ex == 0) continue;
        if (x < 0) continue;  // a removed factor
        const int code = opcode_[x], s = opSlot_[x];
        if (isFixedCode((*curBoundClass_)[x])) {
            coef *= std::pow((*curLower_)[x], ex);
        } else if ((code == 66 || code == 67) && s >= 0) {
            // A stored product is opened up: (3*u*v)^2 multiplies coef by 9 and adds u and v, each
            // with exponent 2.
            coef *= std::pow(bilCoef_[s], ex);
            const int* ops = bilArgs_.colRows(s);
            for (int j = 0; j < bilArgs_.count[s]; ++j) f.push(ops[j]), e.push(ex);
        } else if (code == 2 && s >= 0 && unArgOffset_[s] == 0.0) {
            // c*(a*y)^p enters as y with exponent ex*p.
            coef *= std::pow(unCoef_[s] * std::pow(unArgCoef_[s], unIntParam_[s]), ex);
            // With ex = 2, the node 5*(2y)^3 multiplies coef by 40^2 = 1600 and enters as y^6. The
            // zero offset is required, as (y+1)^3 is no power of y.
            f.push(unArg_[s]), e.push(ex * unIntParam_[s]);
        } else {
            f.push(x), e.push(ex);
        }
    }
    // The inputs are held in f and e by now, so both lists are reused for the output.
    factors.count = exponents.count = 0;
    if (coef == 0.0) return;
    // Must follow the expansion, so that a y taken out of a power meets a y that was listed
    // directly.
    mergeCountedKeys(f, e);
    for (int k = 0; k < f.count && coef != 0.0; ++k) {
        int x = f[k];
        if (e[k] != 1) {
            double pc = 1.0;
            // Other exponents get a power node of their own, and the factor split off from it goes
            // into coef.
            x = powerNodeOf(e[k], x, 1.0, 0.0, pc);
            // The lists may be half filled here, so callers test isInfeasible() before they read
            // them.
            if (isInfeasible()) return;
            coef *= pc;
            if (x < 0) continue;  // a constant power
        }
        factors.push(x);
        exponents.push(1);
    }
    if (coef == 0.0) {
        factors.count = exponents.count = 0;
        return;
    }
    std::sort(factors.data, factors.data + factors.count);
}

namespace {
// The factors as a list with exponents (all 1 when none are given).
void loadFactors(SxVec<int>& f, SxVec<int>& e, int count, const int* factors,
                 const int* exponents) {
    f.count = e.count = 0;
    for (int k = 0; k < count; ++k) {
        f.push(factors[k]);
        e.push(exponents ? exponents[k] : 1);
    }
}
}  // namespace

// On entry coef is the caller's factor, on return the multiplier of the returned node. A return of
// -1 means that the product is just coef.
int GlobalNodeEngine::productNodeOf(double& coef, int count, const int* factors,
                                    const int* exponents) {
    SxVec<int> f, e;
    loadFactors(f, e, count, factors, exponents);
    productNormalForm(coef, f, e);
    if (isInfeasible()) return -9;
    if (f.count == 0) return -1;
    if (f.count == 1) return f[0];
    const int r = findBilinearTerm(f.count, f.data);
    if (r >= 0) {
        // The found node contains its own factor: 6*u*v with a stored 2*u*v gives coef 3.
        coef /= bilCoef_[opSlot_[r]];
        return r;
    }
    const int node = newAuxNode();
    if (f.count == 2) defineBilinearScaled(node, 1.0, f[0], f[1]);
    else defineMultilinear(node, 1.0, f.count, f.data);
    return node;
}

// Redefines u in place, so its users keep their reference: u becomes a constant, a multiple of
// another node, or a product again.
void GlobalNodeEngine::rebuildProduct(int u, double coef, int count, const int* factors,
                                      const int* exponents) {
    SxVec<int> f, e;
    loadFactors(f, e, count, factors, exponents);
    // u must not find itself, and its old operands lose their use.
    detachNode(u);
    productNormalForm(coef, f, e);
    if (isInfeasible()) return;
    ++changed_;
    if (f.count == 0) {
        fixNode(u, coef);
        return;
    }
    if (f.count == 1) {
        substituteNode(u, f[0], coef, 0.0);
        return;
    }
    const int r = findBilinearTerm(f.count, f.data);
    if (r >= 0 && r != u) {
        substituteNode(u, r, coef / bilCoef_[opSlot_[r]], 0.0);
        return;
    }
    // Unlike in productNodeOf the factor goes into the definition, because u itself must equal the
    // whole term.
    if (f.count == 2) defineBilinearScaled(u, coef, f[0], f[1]);
    else defineMultilinear(u, coef, f.count, f.data);
}

// Rebuilds only the products with a removed or fixed operand. Returns how many were rebuilt, or -1
// once the problem is infeasible.
int GlobalNodeEngine::rebuildAllBilinear() {
    SxVec<int> list;
    // The loop runs over a copy, since rebuilding can add and remove product nodes.
    list.assign(bilNode_);
    int n = 0;
    for (int k = 0; k < list.count; ++k) {
        const int u = list[k];
        // Checked at each step, because an earlier rebuild may have replaced this node.
        if (u < 0 || opSlot_[u] < 0 || !isBilinearNode(u)) continue;
        double c = 1.0;
        int count = 0;
        const int* ops = nullptr;
        bilinearTerm(u, c, count, ops);
        bool stale = false;
        for (int j = 0; j < count && !stale; ++j)
            stale = ops[j] < 0 || opcode_[ops[j]] == -99 || isFixedCode((*curBoundClass_)[ops[j]]);
        if (!stale) continue;
        // The operands lie in storage that u gives up when rebuildProduct detaches it.
        std::vector<int> copy(ops, ops + count);
        rebuildProduct(u, c, count, copy.data(), nullptr);
        ++n;
        if (isInfeasible()) return -1;
    }
    return n;
}

// Has no test for stale operands: each live node with code 7 is rewritten, with its exponents.
int GlobalNodeEngine::rebuildAllProducts() {
    SxVec<int> list;
    list.assign(prdNode_);
    int n = 0;
    for (int k = 0; k < list.count; ++k) {
        const int u = list[k];
        if (u < 0 || opSlot_[u] < 0 || opcode_[u] != 7) continue;
        double c = 1.0;
        int count = 0;
        const int* f = nullptr;
        const int* e = nullptr;
        productTerm(u, c, count, f, e);
        std::vector<int> fs(f, f + count), es(e, e + count);
        rebuildProduct(u, c, count, fs.data(), es.data());
        ++n;
        if (isInfeasible()) return -1;
    }
    return n;
}

// ---- sums ----

void GlobalNodeEngine::canonicalSum(int v) {
    if (!isNode(v) || opcode_[v] != 4 || opSlot_[v] < 0) return;
    promoteFixedOperandsToRoots(v);
    if (isInfeasible()) return;
    int n = 0;
    const int* ops = nullptr;
    const double* cs = nullptr;
    double k0 = 0.0;
    sumTerm(v, n, ops, cs, k0);
    SxVec<int> outN;
    SxVec<double> outC;
    double k = k0;
    canonicalLinear(outN, outC, k, n, ops, cs);
    // Fetched again so that the comparison reads the current storage of v.
    sumTerm(v, n, ops, cs, k0);
    bool same = outN.count == n && k == k0;
    // The comparison is exact, and an unchanged sum leaves changed_ alone, so that a pass can
    // report no progress.
    for (int j = 0; j < n && same; ++j) same = outN[j] == ops[j] && outC[j] == cs[j];
    if (same) return;
    ++changed_;
    if (outN.count == 0) {
        fixNode(v, k);
        return;
    }
    if (outN.count == 1) {
        substituteNode(v, outN[0], outC[0], k);
        return;
    }
    // Detached before the search, so that v cannot be found as its own duplicate.
    detachNode(v);
    double f = 1.0;
    int r = -9;
    findSumTerm(r, f, outN.count, outN.data, outC.data);
    if (r >= 0 && r != v) {
        // The lookup ignores constants, so the difference is corrected here: v = 2x+4y+5 and r =
        // x+2y+1 give f = 2 and v = 2r+3.
        substituteNode(v, r, f, k - f * sumConst_[opSlot_[r]]);
        return;
    }
    defineSum(v, outN.count, outN.data, outC.data, k);
}

// Returns by how much changed_ grew, or -1 when infeasible.
int GlobalNodeEngine::sumSplitPass() {
    const int before = changed_;
    SxVec<int> list;
    list.assign(sumNode_);
    const int obj = rowNode_.count > 0 ? rowNode_[0] : -1;
    for (int k = 0; k < list.count; ++k) {
        const int v = list[k];
        if (v < 0 || opSlot_[v] < 0 || opcode_[v] != 4 || nodeCol_[v] == -8) continue;
        int n = 0;
        const int* ops = nullptr;
        sumOperands(v, n, ops);
        bool qualifies = false;
        for (int j = 0; j < n && !qualifies; ++j) {
            const int t = ops[j];
            // A cheap test before the full canonical form. A nested sum qualifies only in the node
            // of row 0; elsewhere it is left as an operand.
            qualifies = t < 0 || opcode_[t] == -99 || isFixedCode((*curBoundClass_)[t]) ||
                        opcode_[t] == 65 || (v == obj && opcode_[t] == 4);
        }
        if (!qualifies) continue;
        canonicalSum(v);
        global_stat_add(gsSPDF);
        if (isInfeasible()) return -1;
    }
    return changed_ - before;
}
