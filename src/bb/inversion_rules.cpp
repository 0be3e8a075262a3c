// Variable elimination by inversion: a continuous variable used by one
// invertible node (or one sum) is replaced by that node, and the variable is
// defined from it through the inverse operator.
#include <cmath>
#include <vector>

#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/bound_codes.h"

namespace {
const double kPi = 3.141592653589793;
const double kHalfPi = kPi / 2.0;
const double kTwoPi = 2.0 * kPi;
// Offsets up to this size count as zero, so that x can be defined directly from g without a helper
// node.
const double kZeroOffset = 1e-15;
// Slack by which an inverse branch may stick out of the argument's interval and still be accepted.
const double kBranchTol = 5e-9;

bool fixedCode(int c) { return bound_class.fixed[c] != 0; }

// Inverse operator of the invertible codes without a branch choice; -1 none.
int inverseOf(int op) {
    switch (op) {
    case 8: return 12;
    case 32: return 26;
    case 33: return 26;
    // Shares its inverse with code 32; invertUnary makes the difference through the inner map, ia
    // = -1/c and ib = pi/2.
    case 34: return 28;
    case 37: return 31;
    case 38: return 44;
    case 39: return 45;
    case 40: return 46;
    case 41: return 47;
    case 42: return 48;
    case 43: return 49;
    case 44: return 38;
    case 45: return 39;
    case 46: return 40;
    case 47: return 41;
    case 48: return 42;
    case 49: return 43;
    default: return -1;
    }
}
}  // namespace

// Defines u as coef times a power p of a*y + b, picking the integer form where the exponent allows
// it.
void GlobalNodeEngine::powerTerm(int u, double coef, double p, int y, double a, double b,
                                 int signedForm) {
    const double r = std::round(p);
    // The size limit keeps the cast to int in range. An exponent of 2.0 goes to makePowerTerm,
    // while 0.5, or any exponent with signedForm set, becomes a unary node that carries p as its
    // real parameter.
    if (!signedForm && r == p && std::fabs(r) < 1e9) {
        makePowerTerm(u, coef, static_cast<int>(r), y, a, b);
        return;
    }
    defineUnary(u, signedForm ? 70 : 3, coef, y, a, b, 0, p);
}

// Reads g as c*f(a*x + b) and solves it for x, so that g becomes the free variable and x the
// defined node. Returns -1 on infeasibility and otherwise the number of changes, which may come
// from propagation alone when no inversion took place. All tests that can refuse the inversion
// come before detachNode; after that point x must receive a new definition.
int GlobalNodeEngine::invertUnary(int g) {
    if (!isNode(g) || opSlot_[g] < 0) return 0;
    const int op = opcode_[g];
    if (op != 65 && !isUnaryOperator(op)) return 0;
    int changes = 0;
    if (op != 65) {
        // Propagation runs first, so the branch and sign tests below work with the bounds it
        // leaves. Its changes are counted even if the inversion is then refused.
        const int r = propagateUnaryNode(g, 1);
        if (r < 0 || isInfeasible()) return -1;
        changes += r;
        changed_ += r;
    }
    double c = 1.0, a = 1.0, b = 0.0;
    int x = -1;
    innerAffineWithCoef(g, c, x, a, b);
    SxVec<int>& C = *curBoundClass_;
    SxVec<double>& L = *curLower_;
    SxVec<double>& U = *curUpper_;
    if (x < 0) return changes;
    // With a fixed argument there is nothing to invert; g is settled from the value instead.
    if (fixedCode(C[x])) {
        propagateFixedNode(g);
        return isInfeasible() ? -1 : changes;
    }
    // Only a continuous plain variable whose single live user is g, below a
    // continuous g, is replaced.
    if (C[g] > 4 || opcode_[x] != 1 || C[x] > 4 || a == 0.0 || c == 0.0) return changes;
    // The objective node and a node with a row are kept as they are, since x would turn from a
    // variable into a defined node.
    if (firstLiveUserExcept(x, g) >= 0 || x == objNode_ || nodeRow_[x] >= 0) return changes;
    int n = 0;
    double d = 0.0;
    // Code 2 carries its exponent as the integer n, codes 3 and 70 carry it as the real parameter
    // d.
    if (op == 2 || op == 3 || op == 70) powerParams(g, n, d);
    if (op == 3 || op == 70) d = unRealParam_[opSlot_[g]];
    // The argument's interval t = a*x + b.
    int tc = 0;
    double tl = 0.0, tu = 0.0;
    affineNodeBounds(tc, tl, tu, x, a, b);
    const bool hasTl = bound_class.hasLower[tc] != 0, hasTu = bound_class.hasUpper[tc] != 0;
    // An even function has two inverse branches, t and -t. The sign s selects one of them and
    // later multiplies the inverse.
    const bool even = (op == 2 && n % 2 == 0) || op == 54 || op == 39 || op == 41;
    int s = 1;
    if (even) s = dominantArgumentSign(g);
    // These codes are inverted only if the argument's interval lies strictly on one side of zero:
    // [0.5, 3] passes, while [0, 3] and [-1, 3] are refused.
    if (op == 42 || op == 43 || op == 48 || op == 49) {
        if (!((hasTl && tl > 0.0) || (hasTu && tu < 0.0))) return changes;
    }
    // For sin and tan: the branch and the period shift that map g's range
    // into the argument's interval.
    double shift = 0.0, sense = 1.0;
    if (op == 26 || op == 28) {
        if (!hasTl || !hasTu) return changes;
        // Dividing by c gives the range of the bare function. A negative c turns the ends round,
        // which the swap below repairs.
        double gl = L[g] / c, gu = U[g] / c;
        if (!bound_class.hasLower[C[g]] || !bound_class.hasUpper[C[g]]) {
            // A missing bound on g is no obstacle for the sine, whose range is [-1, 1] anyway. The
            // tangent has no such range, so it is given up.
            if (op == 26) gl = -1.0, gu = 1.0;
            else return changes;
        }
        if (gl > gu) std::swap(gl, gu);
        bool found = false;
        if (op == 26) {
            // An end outside [-1, 1] would make asin return NaN.
            gl = std::max(-1.0, gl), gu = std::min(1.0, gu);
            const double il = std::asin(gl), iu = std::asin(gu);
            // k0 is the period in which tl lies, counted from -pi/2, and its two neighbours are
            // tried as well. Example: tl = 6, tu = 9 and a range of [0, 1] give k0 =
            // floor(7.57/6.28) = 1. The rising branch shifted by 2*pi covers [6.28, 7.85], which
            // fits, so shift = 2*pi and sense = 1.
            const double k0 = std::floor((tl + kHalfPi) / kTwoPi);
            for (int br = 0; br < 2 && !found; ++br)
                for (double k = k0 - 1; k <= k0 + 1 && !found; ++k) {
                    const double sh = k * kTwoPi;
                    // Branch 0 is the rising one. Branch 1 uses sin(pi - v) = sin(v), which
                    // reverses the ends: for a range of [0, 1] it covers [pi/2, pi]. With t in
                    // [1.5, 3.2] only this branch fits, giving shift = pi and sense = -1.
                    const double lo = br == 0 ? il + sh : kPi - iu + sh;
                    const double hi = br == 0 ? iu + sh : kPi - il + sh;
                    // The whole inverse image must fit, not just a part of it. Then every value g
                    // may take leads to an x within its old bounds, up to the tolerance, and those
                    // bounds need not be kept separately.
                    if (lo >= tl - kBranchTol && hi <= tu + kBranchTol) {
                        found = true;
                        shift = br == 0 ? sh : kPi + sh;
                        sense = br == 0 ? 1.0 : -1.0;
                    }
                }
        } else {
            // The tangent rises on each of its branches, so one branch per period pi is enough and
            // sense stays 1.
            const double il = std::atan(gl), iu = std::atan(gu);
            const double k0 = std::floor((tl + kHalfPi) / kPi);
            for (double k = k0 - 1; k <= k0 + 1 && !found; ++k) {
                const double sh = k * kPi;
                if (il + sh >= tl - kBranchTol && iu + sh <= tu + kBranchTol) {
                    found = true;
                    shift = sh;
                }
            }
        }
        if (!found) return changes;
    }
    int invOp = op == 26 ? 32 : op == 28 ? 34 : inverseOf(op);
    const bool powerOp = op == 2 || op == 3 || op == 70;
    // Last refusal before the nodes are altered: the code must have its own case below, be a power
    // or have an entry in the table.
    if (op != 65 && op != 12 && op != 54 && op != 35 && op != 36 && invOp < 0 && !powerOp)
        return changes;

    // g becomes the free quantity: a variable node keeping its bounds and row.
    const double gc = c;
    // The coefficients and exponent of the old term are already held in locals. g has to stop
    // being defined by x before x is defined by g, or the two would depend on each other.
    detachNode(g);
    opcode_[g] = 1;
    sign_[g] = -9;
    ++changed_;
    ++changes;
    const double off = -b / a;  // x = (t - b)/a
    // Despite its name this also delivers the normal result: -1 only if the node is infeasible,
    // else the change count.
    auto fail = [&]() { return isInfeasible() ? -1 : changes; };
    // x := k * node + off, in place when off is 0 and k is 1-compatible.
    auto defineFromNode = [&](int node, double k) {
        // A negative node means that the inverse came out as a constant, whose value is then
        // wholly in k.
        if (node < 0) {
            substituteNode(x, -1, 0.0, k + off);
            return;
        }
        defineAffine(x, node, k, off);
    };
    switch (op) {
    case 65:
        // g = a*x + b.
        substituteNode(x, g, 1.0 / a, off);
        global_stat_add(gsHs1);
        break;
    case 54:
        // From t = s*g/c follows x = s*g/(c*a) - b/a. With c = 2, a = 4, b = 8 and s = -1 this is
        // x = -g/8 - 2; g = 6 gives x = -2.75, and indeed 2*|4*(-2.75) + 8| = 6.
        substituteNode(x, g, s / (gc * a), off);
        global_stat_add(gsHabs);
        break;
    case 12: {
        double k = 1.0;
        // The factor 1/a is passed into the new node, so the returned k already contains it and is
        // used without a further division.
        const int lg = unaryNodeOf(8, g, 1.0 / gc, 0.0, 1.0 / a, 0, 0.0, k);
        if (isInfeasible()) return -1;
        defineFromNode(lg, k);
        global_stat_add(gsHexp1);
        break;
    }
    case 35:
    case 36: {
        // asec: t = 1/cos(y/c) = 1/sin(pi/2 - y/c); acsc: t = 1/sin(y/c).
        double k = 1.0;
        const int sn = op == 35 ? unaryNodeOf(26, g, -1.0 / gc, kHalfPi, 1.0, 0, 0.0, k)
                                : unaryNodeOf(26, g, 1.0 / gc, 0.0, 1.0, 0, 0.0, k);
        if (isInfeasible()) return -1;
        const int pw = newAuxNode();
        // The sine is k times node sn, so its reciprocal takes 1/k. The division by a follows when
        // x is defined.
        makePowerTerm(pw, 1.0 / k, -1, sn, 1.0, 0.0);
        defineFromNode(pw, 1.0 / a);
        global_stat_add(op == 35 ? gsHasec : gsHacsc);
        break;
    }
    case 26:
    case 28: {
        double k = 1.0;
        const int in = unaryNodeOf(invOp, g, 1.0 / gc, 0.0, 1.0, 0, 0.0, k);
        if (isInfeasible()) return -1;
        // On the chosen branch t = shift + sense*asin(g/c), or atan for the tangent, and x = (t -
        // b)/a.
        defineAffine(x, in, sense * k / a, (shift - b) / a);
        global_stat_add(op == 26 ? gsHsin : gsHtan);
        break;
    }
    default: {
        // Powers and the table of inverse operators.
        double ib = 0.0, ia = 1.0 / gc, outer = s;
        int in = 0, code = invOp;
        double id = 0.0;
        int signedForm = 0;
        if (op == 33) ib = kHalfPi, ia = -1.0 / gc;  // acos u = pi/2 - asin u
        if (powerOp) {
            const double p = op == 2 ? static_cast<double>(n) : d;
            id = 1.0 / p;
            // Even powers and code 3 use the plain root, with s supplying the sign in the even
            // case. Odd powers and code 70 use the signed form, as their inverse must also serve
            // negative g/c: a cube of -8 has to lead back to -2.
            if (op == 3 || (op == 2 && n % 2 == 0)) code = 3;
            else code = 70, signedForm = 1;
            if (std::fabs(off) <= kZeroOffset) {
                // The reciprocal exponent may be integral again: p = 0.5 gives id = 2, which
                // powerTerm stores as an integer power.
                powerTerm(x, outer / a, id, g, ia, 0.0, signedForm);
                global_stat_add(code == 3 ? gsHpd0 : gsHspd0);
                break;
            }
        }
        if (std::fabs(off) > kZeroOffset) {
            double k = 1.0;
            // A unary definition has no room for an added constant, so the inverse gets a node of
            // its own and x becomes an affine function of it.
            const int node = unaryNodeOf(code, g, ia, ib, 1.0, in, id, k);
            if (isInfeasible()) return -1;
            defineFromNode(node, outer * k / a);
            global_stat_add(gsHF1);
        } else {
            defineUnary(x, code, outer / a, g, ia, ib, in, id);
            global_stat_add(gsHF0);
        }
    }
    }
    if (isInfeasible()) return -1;
    eliminateIfDead(g);
    return fail();
}

// Solves the sum v = s0 + sum a_j x_j for its operand x and makes v the free variable instead.
// Returns 1 if done, 0 if refused and -1 on infeasibility. The trial propagation works on copies,
// so a refusal leaves the stored bounds alone.
int GlobalNodeEngine::invertSum(int v, int x) {
    if (!isNode(v) || opcode_[v] != 4 || opSlot_[v] < 0) return 0;
    if ((rowNode_.count > 0 && rowNode_[0] == v) || v == objNode_) return 0;
    int n = 0;
    const int* ops = nullptr;
    const double* cs = nullptr;
    double s0 = 0.0;
    sumTerm(v, n, ops, cs, s0);
    int k = -1;
    for (int j = 0; j < n; ++j)
        if (ops[j] == x) k = j;
    if (k < 0 || cs[k] == 0.0) return 0;
    SxVec<int>& C = *curBoundClass_;
    SxVec<double>& L = *curLower_;
    SxVec<double>& U = *curUpper_;
    if (firstLiveUserExcept(x, v) >= 0 || x == objNode_ || nodeRow_[x] >= 0) return 0;
    // sumTerm hands out pointers into the term of v; the copies are still needed after
    // detachNode(v).
    std::vector<int> cols(ops, ops + n);
    std::vector<double> co(cs, cs + n);
    // Scratch triples: the others' bounds, and x free.
    std::vector<int> codes(n);
    std::vector<double> lo(n), up(n);
    for (int j = 0; j < n; ++j) codes[j] = C[cols[j]], lo[j] = L[cols[j]], up[j] = U[cols[j]];
    // With x set free, the propagation shows what the row and the other operands alone say about
    // x.
    codes[k] = 4, lo[k] = 0.0, up[k] = 0.0;
    int rc = C[v];
    double rl = L[v], ru = U[v];
    // The rule indexes the triples through the column list: positions here.
    std::vector<int> pos(n);
    for (int j = 0; j < n; ++j) pos[j] = j;
    if (propagateLinearRow(rc, rl, ru, n, pos.data(), co.data(), s0, codes.data(), lo.data(),
                           up.data(), 1) < 0 ||
        isInfeasible())
        return -1;
    int ic = C[x];
    double il = L[x], iu = U[x];
    // Serves only to detect an empty intersection with x's own bounds; the intersected triple
    // itself is not stored.
    if (intersectRecord(ic, il, iu, codes[k], lo[k], up[k]) < 0 || isInfeasible()) return -1;
    // x's own bounds must follow from the row, else they would be lost.
    const bool ownL = bound_class.hasLower[C[x]] != 0, ownU = bound_class.hasUpper[C[x]] != 0;
    const bool impL = bound_class.hasLower[codes[k]] != 0,
               impU = bound_class.hasUpper[codes[k]] != 0;
    const double tol = 1e-9;
    // Example with v = x + y, v in [0, 4] and x in [0, 10]. For y in [-1, 0] the row implies x in
    // [0, 5], so both bounds are covered. For y in [0, 4] it implies only [-4, 4]; the bound x >=
    // 0 would be lost and the elimination is refused.
    if ((ownL && (!impL || lo[k] < L[x] - tol * (1 + std::fabs(L[x])))) ||
        (ownU && (!impU || up[k] > U[x] + tol * (1 + std::fabs(U[x]))))) {
        global_stat_add(gsSkipHsum);
        return 0;
    }
    // x := (v - s0 - sum_{j != k} a_j x_j) / a_k with v free in its bounds.
    const double ak = co[k];
    std::vector<int> nn;
    std::vector<double> nc;
    // Example: v = 2x + 6y + 4 becomes x = 0.5v - 3y - 2.
    nn.push_back(v);
    nc.push_back(1.0 / ak);
    for (int j = 0; j < n; ++j)
        if (j != k) nn.push_back(cols[j]), nc.push_back(-co[j] / ak);
    // v must lose its sum before x is defined from it, otherwise each would be an operand of the
    // other.
    detachNode(v);
    opcode_[v] = 1;
    sign_[v] = -9;
    ++changed_;
    defineSum(x, static_cast<int>(nn.size()), nn.data(), nc.data(), -s0 / ak);
    if (isInfeasible()) return -1;
    global_stat_add(gsHsum);
    return 1;
}
