// Interval propagation through maximum, minimum and junction nodes, the
// bilinear inequalities x*y >= c and x*y <= c, and the forward image of a
// product list, on the engine's current bound arrays.
#include <algorithm>
#include <cmath>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/interval_images.h"
#include "bb/outward_round.h"
#include "simplex/bound_codes.h"

namespace {

// Tightens the engine's current bounds by interval reasoning on single nodes. The maximum, minimum
// and junction methods first copy their arguments' intervals into Box values and then write
// through the engine's setters, so a Box does not follow later changes. The product inequalities
// instead read the bound arrays through references, and each step works with what the previous one
// left. The propagating methods return the number of changes, or a negative value on
// infeasibility, and test isInfeasible after a setter as well as its result.
bool hasL(int c) { return bound_class.hasLower[c] != 0; }
bool hasU(int c) { return bound_class.hasUpper[c] != 0; }

// The default is an interval without bounds. l and u carry meaning only where the code c says that
// the bound exists.
struct Box {
    int c = 4;
    double l = 0.0, u = 0.0;
};

}  // namespace

namespace {
// The interval of the affine argument c*x + d (a constant d for x < 0).
Box affineArgument(const GlobalNodeEngine& e, int x, double c, double d) {
    Box b;
    affineBoundsOfNode(b.c, b.l, b.u, e.curBoundClass_->data, e.curLower_->data,
                       e.curUpper_->data, x, c, d);
    return b;
}

// Node tied to one affine argument (forward, with w backward too).
int linkToArgument(GlobalNodeEngine& e, int node, int x, double c, double d, int w) {
    if (x < 0) return e.fixNodeTo(node, d);
    return e.propagateNodeAffine(node, x, c, d, w);
}
}  // namespace

// When one argument's upper bound does not exceed the other's lower bound, the node simply equals
// the other argument. Otherwise one known lower bound already limits the node from below, but an
// upper limit needs both: [1, 4] and [2, 3] give [2, 4].
int GlobalNodeEngine::propagateMax(int node, int w) {
    int x0 = -1, x1 = -1;
    double c0 = 1, d0 = 0, c1 = 1, d1 = 0;
    selectArguments(node, x0, c0, d0, x1, c1, d1);
    const Box u = affineArgument(*this, x0, c0, d0), v = affineArgument(*this, x1, c1, d1);
    if (hasU(u.c) && hasL(v.c) && u.u <= v.l) return linkToArgument(*this, node, x1, c1, d1, w);
    if (hasU(v.c) && hasL(u.c) && v.u <= u.l) return linkToArgument(*this, node, x0, c0, d0, w);
    int changes = 0, r = 0;
    if (hasL(u.c) || hasL(v.c)) {
        const double lo = hasL(u.c) && hasL(v.c) ? std::max(u.l, v.l) : (hasL(u.c) ? u.l : v.l);
        if ((r = raiseNodeLower(node, lo)) < 0 || isInfeasible()) return -1;
        changes += r;
    }
    if (hasU(u.c) && hasU(v.c)) {
        if ((r = lowerNodeUpper(node, std::max(u.u, v.u))) < 0 || isInfeasible()) return -1;
        changes += r;
        // A tightened upper bound ends the call here, before the backward step.
        if (r > 0) return changes;
    }
    // Backward step: a maximum of at most Y forces both arguments to be at most Y.
    if (w && hasU((*curBoundClass_)[node])) {
        const double Y = (*curUpper_)[node];
        Box a = u, b = v;
        if ((r = setThenPropagateUpper(x0, c0, d0, a.c, a.l, a.u, Y)) < 0 || isInfeasible()) return -1;
        changes += r;
        if ((r = setThenPropagateUpper(x1, c1, d1, b.c, b.l, b.u, Y)) < 0 || isInfeasible()) return -1;
        changes += r;
    }
    return changes;
}

int GlobalNodeEngine::propagateMin(int node, int w) {
    int x0 = -1, x1 = -1;
    double c0 = 1, d0 = 0, c1 = 1, d1 = 0;
    selectArguments(node, x0, c0, d0, x1, c1, d1);
    const Box u = affineArgument(*this, x0, c0, d0), v = affineArgument(*this, x1, c1, d1);
    // With the first argument in [5, 9] and the second in [1, 4], the minimum is always the second
    // one.
    if (hasL(u.c) && hasU(v.c) && u.l >= v.u) return linkToArgument(*this, node, x1, c1, d1, w);
    if (hasL(v.c) && hasU(u.c) && v.l >= u.u) return linkToArgument(*this, node, x0, c0, d0, w);
    int changes = 0, r = 0;
    if (hasU(u.c) || hasU(v.c)) {
        const double hi = hasU(u.c) && hasU(v.c) ? std::min(u.u, v.u) : (hasU(u.c) ? u.u : v.u);
        if ((r = lowerNodeUpper(node, hi)) < 0 || isInfeasible()) return -1;
        changes += r;
    }
    if (hasL(u.c) && hasL(v.c)) {
        if ((r = raiseNodeLower(node, std::min(u.l, v.l))) < 0 || isInfeasible()) return -1;
        changes += r;
        if (r > 0) return changes;
    }
    if (w && hasL((*curBoundClass_)[node])) {
        const double Y = (*curLower_)[node];
        Box a = u, b = v;
        if ((r = setThenPropagateLower(x0, c0, d0, a.c, a.l, a.u, Y)) < 0 || isInfeasible()) return -1;
        changes += r;
        if ((r = setThenPropagateLower(x1, c1, d1, b.c, b.l, b.u, Y)) < 0 || isInfeasible()) return -1;
        changes += r;
    }
    return changes;
}

// The node equals one of its two branches, so it lies in the hull of both intervals. A side is
// tightened only if both branches are bounded there. The condition is not consulted and nothing
// flows back into the branches.
int GlobalNodeEngine::propagateJunctionHull(int node) {
    int x1 = -1, x2 = -1;
    double c1 = 1, d1 = 0, c2 = 1, d2 = 0;
    junctionArgument(node, 1, x1, c1, d1);
    junctionArgument(node, 2, x2, c2, d2);
    const Box a = affineArgument(*this, x1, c1, d1), b = affineArgument(*this, x2, c2, d2);
    int changes = 0, r = 0;
    if (hasL(a.c) && hasL(b.c)) {
        if ((r = raiseNodeLower(node, std::min(a.l, b.l))) < 0 || isInfeasible()) return -1;
        changes += r;
    }
    if (hasU(a.c) && hasU(b.c)) {
        if ((r = lowerNodeUpper(node, std::max(a.u, b.u))) < 0 || isInfeasible()) return -1;
        changes += r;
    }
    return changes;
}

// The result doubles as the operand index of the chosen branch, with -1 for undecided; a condition
// of exactly 0 selects branch 1. workSet 0 reads the engine's own bound arrays, other values the
// current ones.
int GlobalNodeEngine::junctionBranchByBounds(int workSet, int node) const {
    int x0 = -1;
    double c0 = 1, d0 = 0;
    junctionArgument(node, 0, x0, c0, d0);
    Box s;
    if (workSet == 0)
        affineBoundsOfNode(s.c, s.l, s.u, boundClass_.data, lower_.data, upper_.data, x0, c0, d0);
    else
        s = affineArgument(*this, x0, c0, d0);
    if (hasL(s.c) && s.l >= 0) return 1;
    if (hasU(s.c) && s.u < 0) return 2;
    return -1;
}

namespace {
// Adds a setter's result; false on infeasibility.
bool add(GlobalNodeEngine& e, int& changes, int r) {
    if (r < 0 || e.isInfeasible()) return false;
    changes += r;
    return true;
}
}  // namespace

// Needs c > 0, since opposite signs are taken as infeasible. The corner products settle whether
// both factors are positive or both negative, and each factor is then bounded by c over the
// other's extreme. For x in [-1, 4], y in [-2, 3] and c = 6, the negative corner reaches only 2,
// so x >= 6/3 = 2 and y >= 6/4 = 1.5.
int GlobalNodeEngine::propagateProductAtLeast(int x, int y, double c) {
    const SxVec<int>& C = *curBoundClass_;
    const SxVec<double>& L = *curLower_;
    const SxVec<double>& U = *curUpper_;
    int changes = 0;
    for (int round = 0; round < 4; ++round) {
        const int sx = nodeSign(x), sy = nodeSign(y);
        const bool two = bound_class.twoSided[C[x]] && bound_class.twoSided[C[y]];
        // A: the both-negative corner stays below c; B: the both-positive one.
        const bool A = (two || (hasL(C[x]) && hasL(C[y]))) && mulUp(L[x], L[y]) < c;
        const bool B = (two || (hasU(C[x]) && hasU(C[y]))) && mulUp(U[x], U[y]) < c;
        int s = 0;
        if (A && B) return markInfeasible();
        if (A) s = 1;
        else if (B) s = -1;
        else {
            if (sx * sy < 0) return markInfeasible();
            s = sx != 0 ? sx : sy;
            if (s == 0) return changes;
        }
        if (s > 0) {
            // The ratio step needs a positive known U[y]; without one only the sign of x can be
            // used.
            const int r1 = hasU(C[y]) && U[y] > 0 ? raiseNodeLowerRatio(x, c, U[y]) : makeNodeNonNegative(x);
            if (!add(*this, changes, r1)) return -1;
            const int r2 = hasU(C[x]) && U[x] > 0 ? raiseNodeLowerRatio(y, c, U[x]) : makeNodeNonNegative(y);
            if (!add(*this, changes, r2)) return -1;
        } else {
            const int r1 = hasL(C[y]) && L[y] < 0 ? lowerNodeUpperRatio(x, c, L[y]) : makeNodeNonPositive(x);
            if (!add(*this, changes, r1)) return -1;
            const int r2 = hasL(C[x]) && L[x] < 0 ? lowerNodeUpperRatio(y, c, L[x]) : makeNodeNonPositive(y);
            if (!add(*this, changes, r2)) return -1;
        }
        // Repeat only while an unknown sign has become known.
        if (!((sx == 0 && nodeSign(x) != 0) || (sy == 0 && nodeSign(y) != 0))) break;
    }
    return changes;
}

// Needs c < 0, so the factors must have opposite signs. For x in [-2, 4], y in [-1, 3] and c = -5,
// the corner 4*(-1) = -4 stays above c and rules out x > 0 > y. That leaves x < 0 < y, with x <=
// -5/3 and y >= 2.5.
int GlobalNodeEngine::propagateProductAtMost(int x, int y, double c) {
    const SxVec<int>& C = *curBoundClass_;
    const SxVec<double>& L = *curLower_;
    const SxVec<double>& U = *curUpper_;
    int changes = 0;
    for (int round = 0; round < 4; ++round) {
        const int sx = nodeSign(x), sy = nodeSign(y);
        const bool two = bound_class.twoSided[C[x]] && bound_class.twoSided[C[y]];
        // P1 = h_x*l_y is the least product with x > 0 > y, P2 = l_x*h_y the
        // least with x < 0 < y; one above c rules its pattern out.
        const bool P1 = (two || (hasU(C[x]) && hasL(C[y]))) && mulDown(U[x], L[y]) > c;
        const bool P2 = (two || (hasL(C[x]) && hasU(C[y]))) && mulDown(L[x], U[y]) > c;
        if (P1 && P2) return markInfeasible();
        // pattern 1: x > 0 > y; pattern -1: x < 0 < y; 0: undecided.
        int pattern = P1 ? -1 : (P2 ? 1 : (sy < 0 ? 1 : (sy > 0 ? -1 : 0)));
        // When neither the corners nor the sign of y decides, the known sign of x picks the
        // pattern, and then only y is tightened.
        const bool yOnly = pattern == 0;
        if (yOnly) pattern = sx > 0 ? 1 : (sx < 0 ? -1 : 0);
        if (pattern == 0) return changes;
        if (pattern > 0) {
            if (!yOnly) {
                const int r1 = hasL(C[y]) && L[y] < 0 ? raiseNodeLowerRatio(x, c, L[y]) : makeNodeNonNegative(x);
                if (!add(*this, changes, r1)) return -1;
            }
            const int r2 = hasU(C[x]) && U[x] > 0 ? lowerNodeUpperRatio(y, c, U[x]) : makeNodeNonPositive(y);
            if (!add(*this, changes, r2)) return -1;
        } else {
            if (!yOnly) {
                const int r1 = hasU(C[y]) && U[y] > 0 ? lowerNodeUpperRatio(x, c, U[y]) : makeNodeNonPositive(x);
                if (!add(*this, changes, r1)) return -1;
            }
            const int r2 = hasL(C[x]) && L[x] < 0 ? raiseNodeLowerRatio(y, c, L[x]) : makeNodeNonNegative(y);
            if (!add(*this, changes, r2)) return -1;
        }
        if (!((sx == 0 && nodeSign(x) != 0) || (sy == 0 && nodeSign(y) != 0))) break;
    }
    return changes;
}

namespace {
// Interval of factor^e: the node's own triple for e = 1, else the image of
// the integer power on scratch triples.
int factorPower(GlobalNodeEngine& e, int x, int ex, Box& out) {
    e.readNodeBounds(out.c, out.l, out.u, x);
    if (ex == 1) return 0;
    Box arg = out;
    out = Box();
    // An even positive power cannot be negative, so its image starts from [0, infinity) instead of
    // from no bounds.
    if (ex % 2 == 0 && ex > 0) {
        out.c = 2;
        out.l = 0.0;
    }
    return e.propagateUnary(out.c, out.l, out.u, arg.c, arg.l, arg.u, 2, ex, 0.0, 0) < 0 ? -1 : 0;
}
}  // namespace

// Multiplies the factor intervals one after another and applies the coefficient k only when
// intersecting with the node's bounds. With k = 2, x in [1, 3] and y^2 for y in [-2, 1], the
// factors give [0, 12] and the node is cut to [0, 24].
int GlobalNodeEngine::productImage(int node) {
    double k = 1.0;
    int count = 0;
    const int* factors = nullptr;
    const int* exps = nullptr;
    productTerm(node, k, count, factors, exps);
    if (count == 0) return 0;
    Box p;
    if (factorPower(*this, factors[0], exps[0], p) < 0 || isInfeasible()) return -1;
    for (int i = 1; i < count; ++i) {
        Box f;
        if (factorPower(*this, factors[i], exps[i], f) < 0 || isInfeasible()) return -1;
        // A copy, because productBounds writes its result into p while reading the old interval.
        const Box q = p;
        productBounds(p.c, p.l, p.u, q.c, q.l, q.u, f.c, f.l, f.u);
    }
    const int r = intersectScaledRecord((*curBoundClass_)[node], (*curLower_)[node],
                                        (*curUpper_)[node], p.c, p.l, p.u, k);
    return (r < 0 || isInfeasible()) ? -1 : r;
}
