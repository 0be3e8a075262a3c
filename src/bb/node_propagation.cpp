// Propagation rules of sum, product, division and unary nodes: which
// interval steps to take for one node, in which order and with which
// constants; and the fixing of objective variables that only the objective
// uses.
#include <cmath>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "bb/global_stats.h"
#include "bb/interval_images.h"
#include "bb/outward_round.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// At or below this size of a, dividing by it would magnify an error in the argument at least 1e8
// times, so propagateUnaryNode gives up the backward step.
constexpr double kSmallArgCoef = 1e-8;
// The zero band of the sign operator (code 68): a nonzero sign keeps its argument at least this
// far from 0.
constexpr double kSignTol = 1e-7;
constexpr double kTighterTol = 1e-9;

bool hasL(int c) { return bound_class.hasLower[c] != 0; }
bool hasU(int c) { return bound_class.hasUpper[c] != 0; }
bool isFixed(int c) { return bound_class.fixed[c] != 0; }
// Codes 5 to 13 are the integral classes. makeIntegral uses 11 for a lower bound only, 12 for an
// upper bound only and 13 for neither.
bool isIntCode(int c) { return c >= 5 && c <= 13; }

// A bound triple: l and u count only on the sides that the class c declares. The default class 4
// is the unrestricted start that reciprocalOf narrows.
struct Box {
    int c = 4;
    double l = 0.0, u = 0.0;
};

// Adds a step's result; false on infeasibility.
bool add(GlobalNodeEngine& e, int& changes, int r) {
    // Steps return their number of changes or a negative value, but infeasibility may also show
    // only in the engine's flag, so both are tested.
    if (r < 0 || e.isInfeasible()) return false;
    changes += r;
    return true;
}

// 1/interval(y) through the integer power -1 of the unary driver.
int reciprocalOf(GlobalNodeEngine& e, int y, Box& r) {
    // Works on a copy of y's bounds and with the backward flag 0, so y itself is not tightened.
    // For y in [2, 4] the result is [0.25, 0.5].
    Box arg;
    e.readNodeBounds(arg.c, arg.l, arg.u, y);
    r = Box();
    const int k = e.propagateUnary(r.c, r.l, r.u, arg.c, arg.l, arg.u, 2, -1, 0.0, 0);
    return (k < 0 || e.isInfeasible()) ? -1 : 0;
}

}  // namespace


// Rounds a triple inward to integers and gives it an integral class. [1.2, 3.7] becomes [2, 3] and
// returns 2, the number of bounds moved; a change of class alone returns 0, so a caller cannot
// learn of it from the count.
int GlobalNodeEngine::makeIntegral(int& code, double& lower, double& upper) {
    if (isIntCode(code)) return 0;
    int kl = 0, ku = 0, moved = 0;
    const bool lo = hasL(code) && ceilIntTol(lower, kl) > 0;
    const bool hi = hasU(code) && floorIntTol(upper, ku) > 0;
    // No integer lies between the bounds: [1.2, 1.8] rounds to 2 and 1.
    if (lo && hi && ku < kl) return markInfeasible();
    if (lo) {
        if (kl != lower) ++moved;
        lower = kl;
    }
    if (hi) {
        if (ku != upper) ++moved;
        upper = ku;
    }
    // A bound beyond the int range is dropped: the triple only widens.
    code = (lo && hi) ? int_bound_code(kl, ku) : lo ? 11 : hi ? 12 : 13;
    return moved;
}

namespace {

// Node w within c*q; an integral q with an integral c makes w integral
// first, so that the integer setters see an integer code.
int storeScaled(GlobalNodeEngine& e, int node, double c, const Box& q) {
    int k = 0, changes = 0;
    // A reference, not a copy: once makeIntegral has changed the class, the intersection below
    // works with the integral one.
    int& code = (*e.curBoundClass_)[node];
    // With c = 2 and an integral q the node takes whole values; with c = 0.5 it need not, and
    // keeps its class. A coefficient that rounds to 0 is left out.
    if (isIntCode(q.c) && !isIntCode(code) && isIntegralTol10(c, k) && k != 0) {
        if (!add(e, changes, e.makeIntegral(code, (*e.curLower_)[node], (*e.curUpper_)[node])))
            return -1;
    }
    if (!add(e, changes, e.intersectNodeScaled(node, c, q.c, q.l, q.u))) return -1;
    return changes;
}

// Restriction of the argument s carried over to x through s = a*x + b.
int carryToArgument(GlobalNodeEngine& e, int x, double a, double b, const Box& s) {
    // The argument is a constant, so there is no node to restrict.
    if (x < 0) return 0;
    // For s in [3, 7] with a = 2 and b = 1, x is held to [1, 3].
    const int r = e.inverseAffineNodeFromRecord(x, a, b, s.c, s.l, s.u);
    return (r < 0 || e.isInfeasible()) ? -1 : r;
}

}  // namespace

int GlobalNodeEngine::propagateSum(int node, int mode) {
    int n = 0;
    const int* ops = nullptr;
    const double* coefs = nullptr;
    double constant = 0.0;
    sumTerm(node, n, ops, coefs, constant);
    // The row routine gets the arrays of the current box themselves, so what it tightens, in the
    // node or its operands, takes effect at once for later steps.
    const int r = propagateLinearRow((*curBoundClass_)[node], (*curLower_)[node],
                                     (*curUpper_)[node], n, ops, coefs, constant,
                                     curBoundClass_->data, curLower_->data, curUpper_->data, mode);
    return (r < 0 || isInfeasible()) ? -1 : r;
}

// Tightens only the node, from its operands' intervals. For w = 3n/d with n in [2, 4] and d in [1,
// 2], 1/d lies in [0.5, 1], the product in [1, 4] and w in [3, 12].
int GlobalNodeEngine::propagateProductForward(int node) {
    Box p;
    double c = 1.0;
    if (opcode_[node] == 6) {
        int num = -1, den = -1;
        divisionPair(node, num, den);
        c = divCoef_[opSlot_[node]];
        Box r;
        if (reciprocalOf(*this, den, r) < 0) return -1;
        if (num < 0) {
            p = r;  // a constant numerator is folded into the coefficient
        } else {
            readNodeBounds(p.c, p.l, p.u, num);
            // productBounds writes into p, so the numerator's interval is copied before it is used
            // as input.
            const Box q = p;
            productBounds(p.c, p.l, p.u, q.c, q.l, q.u, r.c, r.l, r.u);
        }
    } else {
        int x = -1, y = -1;
        bilinearPair(node, x, y);
        c = bilCoef_[opSlot_[node]];
        productOfTwoNodes(p.c, p.l, p.u, x, y);
    }
    const int r = intersectNodeScaled(node, c, p.c, p.l, p.u);
    return (r < 0 || isInfeasible()) ? -1 : r;
}

// Tightens the product and its operands, working through the cases from the most to the least
// determined. Returns the number of changes or -1 on infeasibility. Each step reads the box as the
// previous ones left it, so the order affects how much is gained.
int GlobalNodeEngine::propagateProduct(int node) {
    // P = c*x*y; a division w = k*n/d reads n = (1/k)*w*d.
    int P = node, x = -1, y = -1;
    double c = 1.0;
    if (opcode_[node] == 6) {
        int num = -1, den = -1;
        divisionPair(node, num, den);
        const double k = divCoef_[opSlot_[node]];
        // Without both operands, or with k = 0, the division cannot be turned into a product for
        // the numerator, and only the forward step is left.
        if (num < 0 || den < 0 || k == 0.0) return propagateProductForward(node);
        // For w = 2n/d the numerator plays the product: n = 0.5 * w * d. The node itself is then
        // one of the factors, so the backward steps below are what tighten w.
        P = num;
        x = node;
        y = den;
        c = 1.0 / k;
    } else {
        bilinearPair(node, x, y);
        c = bilCoef_[opSlot_[node]];
    }
    SxVec<int>& C = *curBoundClass_;
    SxVec<double>& L = *curLower_;
    SxVec<double>& U = *curUpper_;
    int changes = 0;
    // 1. Both operands fixed.
    if (isFixed(C[x]) && isFixed(C[y])) {
        const int r = fixNodeTo(P, c * L[x] * L[y]);
        return (r < 0 || isInfeasible()) ? -1 : r;
    }
    // 2. One operand fixed at v: P = (c*v)*z.
    if (isFixed(C[x]) || isFixed(C[y])) {
        const int z = isFixed(C[x]) ? y : x;
        const double k = c * L[isFixed(C[x]) ? x : y];
        // A zero factor fixes P at 0 and says nothing about z; going on would mean dividing by k.
        if (k == 0.0) {
            const int r = fixNodeTo(P, 0.0);
            return (r < 0 || isInfeasible()) ? -1 : r;
        }
        if (!add(*this, changes, intersectNodeByNode(P, z, k))) return -1;
        // The way back, z within P/k: with k = 2 and P in [4, 10], z is held to [2, 5]. A free P
        // has nothing to give.
        if (!bound_class.free[C[P]] &&
            !add(*this, changes, inverseAffineNodeFromNode(P, z, k, 0.0)))
            return -1;
        return changes;
    }
    // 3a. Forward.
    Box f;
    productOfTwoNodes(f.c, f.l, f.u, x, y);
    if (!bound_class.free[f.c] && !add(*this, changes, intersectNodeScaled(P, c, f.c, f.l, f.u)))
        return -1;
    // 3b. P fixed at p != 0: x within t/y.
    if (isFixed(C[P]) && L[P] != 0.0) {
        // As P is not 0, neither factor can be 0 and x = t/y. Only x is narrowed in this case.
        const double t = L[P] / c;
        Box r;
        if (reciprocalOf(*this, y, r) < 0) return -1;
        if (t == 1.0) {
            if (!add(*this, changes, intersectNodeRecord(x, r.c, r.l, r.u))) return -1;
            return changes;
        }
        Box g;
        readNodeBounds(g.c, g.l, g.u, x);
        // The intersection is made in units of x/t, and x is written only if it narrowed
        // something. With t = 6, y in [2, 3] and x in [0, 2.5], x/t is cut to [1/3, 0.4167], which
        // makes x [2, 2.5].
        divideBounds(g.c, g.l, g.u, t);
        const int k = intersectRecord(g.c, g.l, g.u, r.c, r.l, r.u);
        if (k < 0 || isInfeasible()) return -1;
        if (k > 0 && !add(*this, changes, intersectNodeScaled(x, t, g.c, g.l, g.u))) return -1;
        return changes;
    }
    // 3c. J = P/c; only the sides of P tighter than the forward image.
    Box cf = f;
    scaleBounds(cf.c, cf.l, cf.u, c);
    // A side of P that is no tighter than the image of x and y tells nothing new about them, so
    // its backward step is skipped.
    const bool tighterL = isTighterLower(C[P], L[P], cf.c, cf.l) != 0;
    const bool tighterU = isTighterUpper(C[P], U[P], cf.c, cf.u) != 0;
    // A negative c turns the sides round: a lower bound on P is then an upper bound on x*y.
    const bool doLower = c > 0 ? tighterL : tighterU;
    const bool doUpper = c > 0 ? tighterU : tighterL;
    Box J;
    scaledNodeBounds(J.c, J.l, J.u, P, c);
    auto pos = [&](int n) { return nodeLowerPositive(n) != 0; };
    auto neg = [&](int n) { return nodeUpperNegative(n) != 0; };
    // 3d. x*y >= l.
    if (doLower && hasL(J.c)) {
        const double l = J.l;
        // A negative l helps only where the other factor has a strict sign. For x*y >= -6 and y in
        // [2, 3], x >= -6/2 = -3; the bound of y nearest 0 is used because it gives the weakest,
        // hence valid, limit. With y in [-3, -2] the result is x <= 3.
        if (l < 0) {
            // Each factor is bounded in turn by the other; the second turn already sees what the
            // first one tightened.
            for (int side = 0; side < 2; ++side) {
                const int a = side == 0 ? x : y, b = side == 0 ? y : x;
                int r = 0;
                if (pos(b)) r = raiseNodeLowerRatio(a, l, L[b]);
                else if (neg(b)) r = lowerNodeUpperRatio(a, l, U[b]);
                if (!add(*this, changes, r)) return -1;
            }
        } else if (l == 0) {
            // With l = 0 the factors cannot have opposite signs, so one strict sign settles the
            // sign of the other factor.
            int r = 0;
            if (pos(y)) r = makeNodeNonNegative(x);
            else if (neg(y)) r = makeNodeNonPositive(x);
            else if (pos(x)) r = makeNodeNonNegative(y);
            else if (neg(x)) r = makeNodeNonPositive(y);
            if (!add(*this, changes, r)) return -1;
        } else if (!add(*this, changes, propagateProductAtLeast(x, y, l))) {
            return -1;
        }
    }
    // 3e. x*y <= u.
    if (doUpper && hasU(J.c)) {
        const double u = J.u;
        if (u < 0) {
            // A product below 0 needs factors of strictly opposite signs, which the simple ratio
            // steps below do not use.
            if (!add(*this, changes, propagateProductAtMost(x, y, u))) return -1;
            return changes;
        }
        if (u == 0) {
            // The mirror of the case l = 0: a strict sign of one factor forces the opposite sign,
            // or 0, on the other.
            int r = 0;
            if (pos(y)) r = makeNodeNonPositive(x);
            else if (neg(y)) r = makeNodeNonNegative(x);
            else if (pos(x)) r = makeNodeNonPositive(y);
            else if (neg(x)) r = makeNodeNonNegative(y);
            if (!add(*this, changes, r)) return -1;
        } else {
            // For x*y <= 6 and y in [2, 3], x <= 6/2 = 3; for y in [-3, -2], x >= -3. If y's
            // interval reaches 0, x can be arbitrarily large and no step is made.
            for (int side = 0; side < 2; ++side) {
                const int a = side == 0 ? x : y, b = side == 0 ? y : x;
                int r = 0;
                if (neg(b)) r = raiseNodeLowerRatio(a, u, U[b]);
                else if (pos(b)) r = lowerNodeUpperRatio(a, u, L[b]);
                if (!add(*this, changes, r)) return -1;
            }
        }
    }
    return changes;
}

// Propagates w = c * op(a*x + b). The general path works on copies, q for w/c and s for the
// argument, and writes them back at the end; with backward = 0 the argument's node x is left
// alone. Returns the number of changes or -1 on infeasibility.
int GlobalNodeEngine::propagateUnaryNode(int node, int backward) {
    const int op = opcode_[node];
    int x = -1;
    double c = 1.0, a = 1.0, b = 0.0;
    innerAffineWithCoef(node, c, x, a, b);
    if (backward && std::fabs(a) <= kSmallArgCoef) backward = 0;
    SxVec<int>& C = *curBoundClass_;
    SxVec<double>& L = *curLower_;
    SxVec<double>& U = *curUpper_;
    int changes = 0;
    auto done = [&](int r) { return (r < 0 || isInfeasible()) ? -1 : r; };
    if (op == 65) return done(propagateNodeAffine(node, x, a, b, backward));
    // An asin node marked -8 may take its value on any branch, as unaryValueAt shows, so the range
    // of the principal branch would cut off valid values.
    if (op == 30 || (op == 32 && nodeCol_[node] == -8)) return 0;
    // The argument s = a*x + b.
    Box s;
    affineNodeBounds(s.c, s.l, s.u, x, a, b);
    if (op == 54) {
        if (isFixed(C[x])) return done(fixNodeTo(node, c * std::fabs(a * L[x] + b)));
        // When x is only -1 or 1 and b is 0, the absolute value is |a| whichever sign x takes.
        if (b == 0.0 && isUnitSignNode(x)) return done(fixNodeTo(node, std::fabs(a) * c));
        const int sg = intervalSign(s.c, s.l, s.u);
        // With a known sign the absolute value is linear: the node equals c*s for a positive
        // argument and -c*s for a negative one, and the affine rule does both directions.
        if (sg > 0) return done(propagateNodeAffine(node, x, c * a, c * b, backward));
        if (sg < 0) return done(propagateNodeAffine(node, x, -c * a, -c * b, backward));
        if (!add(*this, changes, c > 0 ? makeNodeNonNegative(node) : makeNodeNonPositive(node)))
            return -1;
        if (hasL(s.c) && hasU(s.c)) {
            // The argument may change sign here, so the larger end decides: s in [-3, 2] gives 3,
            // and with c = 2 the node is at most 6. mulUp and mulDown round outward, so rounding
            // cannot cut off a reachable value.
            const double m = std::max(s.u, -s.l);
            const int r = c > 0 ? lowerNodeUpper(node, mulUp(c, m)) : raiseNodeLower(node, mulDown(c, m));
            if (!add(*this, changes, r)) return -1;
        }
        if (backward && (c > 0 ? hasU(C[node]) : hasL(C[node]))) {
            // The node's bound limits |s|: at most 6 with c = 2 means s in [-3, 3].
            const double t = (c > 0 ? U[node] : L[node]) / c;
            if (!add(*this, changes, setThenPropagateRange(x, a, b, s.c, s.l, s.u, -t, t)))
                return -1;
        }
        return changes;
    }
    // q = w/c.
    Box q;
    scaledNodeBounds(q.c, q.l, q.u, node, c);
    if (op == 68) {
        // qc and sc count changes to the copies q and s. They decide whether something is written
        // back, but are not part of the returned total.
        int qc = 0;
        if (!add(*this, qc, makeIntegral(q.c, q.l, q.u))) return -1;
        // w/c from the argument's sign.
        const int lowS = hasL(s.c) ? (s.l > 0 ? 1 : (s.l == 0 ? 0 : -1)) : -1;
        const int highS = hasU(s.c) ? (s.u < 0 ? -1 : (s.u == 0 ? 0 : 1)) : 1;
        if (!add(*this, qc, restrictAny(q.c, q.l, q.u, lowS, highS))) return -1;
        // The argument from w/c's range of signs.
        int sc = 0;
        const int lowQ = !hasL(q.c) || q.l < 0 ? -1 : (q.l == 0 ? 0 : 1);
        const int highQ = !hasU(q.c) || q.u > 0 ? 1 : (q.u == 0 ? 0 : -1);
        // A sign of at least 1 needs a strictly positive argument, whereas a sign of at least 0
        // only rules out negative ones.
        if (lowQ == 1 && !add(*this, sc, positiveSide(s.c, s.l, s.u))) return -1;
        if (lowQ == 0 && !add(*this, sc, raiseLowerAny(s.c, s.l, s.u, 0.0))) return -1;
        if (highQ == -1 && !add(*this, sc, negativeSide(s.c, s.l, s.u))) return -1;
        if (highQ == 0 && !add(*this, sc, lowerUpperAny(s.c, s.l, s.u, 0.0))) return -1;
        if (backward) {
            int r = 0;
            // A fixed sign of 1 keeps the argument at or above 1e-7, -1 at or below -1e-7, and 0
            // fixes it at 0. Otherwise a one-sided sign leaves the argument the tolerance beyond
            // 0.
            if (isFixed(q.c)) {
                if (q.l > kSignTol) r = raiseLowerAny(s.c, s.l, s.u, kSignTol);
                else if (q.l < -kSignTol) r = lowerUpperAny(s.c, s.l, s.u, -kSignTol);
                else r = fixToValue(s.c, s.l, s.u, 0.0);
            } else if (hasL(q.c) && q.l > -kSignTol) {
                r = raiseLowerAny(s.c, s.l, s.u, -kSignTol);
            } else if (hasU(q.c) && q.u < kSignTol) {
                r = lowerUpperAny(s.c, s.l, s.u, kSignTol);
            }
            if (!add(*this, sc, r)) return -1;
        }
        // With backward = 0 only the node's own interval changes.
        if (backward && sc > 0 && !add(*this, changes, carryToArgument(*this, x, a, b, s)))
            return -1;
        if ((sc > 0 || qc > 0) && !add(*this, changes, storeScaled(*this, node, c, q))) return -1;
        return changes;
    }
    if (op == 56 || op == 57) {
        int qc = 0;
        // Floor and ceiling values are whole, so q is rounded inward before the argument's ends
        // are applied.
        if (!add(*this, qc, makeIntegral(q.c, q.l, q.u))) return -1;
        int k = 0;
        const bool fl = op == 57;
        // Both operators are monotone, so the ends of s give the ends of q: for s in [1.2, 3.8]
        // floor gives [1, 3] and ceiling [2, 4]. An end whose rounding does not succeed is
        // skipped. Only the node is tightened, whatever backward says.
        if (hasL(s.c) && (fl ? floorIntTol(s.l, k) : ceilIntTol(s.l, k)) > 0 &&
            !add(*this, qc, raiseIntLower(q.c, q.l, q.u, k)))
            return -1;
        if (hasU(s.c) && (fl ? floorIntTol(s.u, k) : ceilIntTol(s.u, k)) > 0 &&
            !add(*this, qc, lowerIntUpper(q.c, q.l, q.u, k)))
            return -1;
        if (qc == 0) return 0;
        return storeScaled(*this, node, c, q);
    }
    // Every other unary operator.
    int n = 1;
    double d = 1.0;
    powerParams(node, n, d);
    if (op == 2 && n == 0 && b == 0.0 && isUnitSignNode(x)) {
        if (!add(*this, changes, fixNodeTo(node, c))) return -1;
        // The node has just been fixed, so the copy q must be read again.
        scaledNodeBounds(q.c, q.l, q.u, node, c);
    }
    int r = 0;
    // q = w/c and s = a*x + b are copies: with c = 1e-3 the copy of a
    // square of 1e6 is 1e9, a size no model quantity has.
    const int checksWere = limitChecksOff_;
    if (c != 1.0 || a != 1.0 || b != 0.0) limitChecksOff_ = 1;
    if (op == 26) r = propagateSin(q.c, q.l, q.u, s.c, s.l, s.u);
    else if (op == 28) r = propagateTan(q.c, q.l, q.u, s.c, s.l, s.u);
    else r = propagateUnary(q.c, q.l, q.u, s.c, s.l, s.u, op, n, d, backward);
    // Put back before the first return that follows, so the checks cannot stay switched off for
    // later nodes.
    limitChecksOff_ = checksWere;
    if (isInfeasible()) return -1;
    // A negative result without the infeasible mark counts as nothing learned, and the copies are
    // dropped.
    if (r <= 0) return changes;
    // propagateSin and propagateTan get no backward flag, so this test is what keeps their changes
    // to s out of the box when backward is 0.
    if (backward && !add(*this, changes, carryToArgument(*this, x, a, b, s))) return -1;
    if (!add(*this, changes, storeScaled(*this, node, c, q))) return -1;
    return changes;
}

int GlobalNodeEngine::propagateAllBilinear() {
    int total = 0;
    for (int s = 0; s < bilNode_.count; ++s) {
        const int node = bilNode_[s];
        // A slot may name a node that has since taken another slot or operator; only nodes that
        // still own the slot with code 66 are used.
        if (node < 0 || opSlot_[node] != s || opcode_[node] != 66) continue;
        const int r = deduceBilinearSign(node);
        if (r < 0 || isInfeasible()) return -1;
        total += r;
    }
    return total;
}

namespace {
// Unlike the leaf codes of the point evaluation, 0 is not included: only these three can be fixed
// by the objective.
bool isVar(int code) { return code == 1 || code == 71 || code == 72; }

void recordOnce(SxVec<int>& list, int node) {
    // The list holds each node once. The objective sum can come up for several of its terms in one
    // call, and again in later calls.
    for (int k = 0; k < list.count; ++k)
        if (list[k] == node) return;
    list.push(node);
}
}  // namespace

// A variable that only the objective uses can be set to the bound that makes the objective
// smallest. Returns how many terms are settled, or 0 where the rule does not apply.
int GlobalNodeEngine::fixObjectiveMonotone() {
    if (rowNode_.count == 0) return 0;
    const int obj = rowNode_[0];
    if (!isNode(obj) || nodeRow_[obj] >= 0) return 0;
    // Another user of the objective node would feel the fixing, so the rule needs it to have none.
    if (firstLiveUser(obj) >= 0) return 0;
    const double s = objRowScale_;
    const int code = opcode_[obj];
    if (isVar(code)) {
        const int bc = boundClass_[obj];
        // A positive scale pulls the variable to its lower bound, a negative one to its upper
        // bound. If that bound is missing, the node is only recorded.
        if (s > 0 && hasL(bc)) {
            fixAtLower(obj);
            return 1;
        }
        if (s < 0 && hasU(bc)) {
            fixAtUpper(obj);
            return 1;
        }
        recordOnce(objFixSums_, obj);
        return 0;
    }
    if (code != 4 || opSlot_[obj] < 0) return 0;
    // Sums whose bound class lies above the continuous codes are left alone and only counted in
    // the statistics.
    if (boundClass_[obj] > 4) {
        global_stat_add(gsSkipFinvSP);
        return 0;
    }
    int n = 0;
    const int* ops = nullptr;
    const double* coefs = nullptr;
    sumTermsOf(obj, n, ops, coefs);
    int settled = 0;
    for (int k = 0; k < n; ++k) {
        const int t = ops[k];
        // A term without a node has nothing left to fix and counts as settled, so the result can
        // exceed the number of variables fixed here.
        if (t < 0) {
            ++settled;
            continue;
        }
        // A variable that another live node also uses is left out, as its best value for the
        // objective might not suit that node.
        if (!isVar(opcode_[t]) || firstLiveUserExcept(t, obj) >= 0) continue;
        // The direction comes from both signs: coefficient -2 with a positive scale gives -1, so
        // the variable goes to its upper bound.
        const int sigma = sign3(coefs[k]) * sign3(s);
        const int bc = boundClass_[t];
        if (sigma > 0 && hasL(bc)) {
            fixAtLower(t);
            ++settled;
        } else if (sigma < 0 && hasU(bc)) {
            fixAtUpper(t);
            ++settled;
        } else {
            // The wanted bound is missing, or sigma is 0; the sum is noted and the term stays
            // unsettled.
            recordOnce(objFixSums_, obj);
        }
    }
    return settled;
}
