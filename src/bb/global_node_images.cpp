// Node-indexed bound records, affine links and products of the node engine
// on its current bound arrays.
#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/interval_images.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

// Expands to the class code, lower bound and upper bound of node n in whichever arrays the cur
// pointers select at the moment. Callees that take references therefore write straight into the
// node's record.
#define NODE_TRIPLE(n) (*curBoundClass_)[n], (*curLower_)[n], (*curUpper_)[n]

int GlobalNodeEngine::intersectNodeRecord(int node, int rc, double a, double b) {
    return intersectRecord(NODE_TRIPLE(node), rc, a, b);
}

int GlobalNodeEngine::intersectNodeScaled(int node, double c, int rc, double a, double b) {
    return intersectScaledRecord(NODE_TRIPLE(node), rc, a, b, c);
}

int GlobalNodeEngine::intersectNodeByNode(int i, int j, double c) {
    // Node j's record is copied first, so the source stays fixed even when i equals j and the call
    // rewrites that same record.
    const int rc = (*curBoundClass_)[j];
    const double a = (*curLower_)[j], b = (*curUpper_)[j];
    return intersectScaledRecord(NODE_TRIPLE(i), rc, a, b, c);
}

// Narrows node i by the image c*x_j + d of node j. With j in [1, 3], c = 2 and d = 1, node i is
// cut to its overlap with [3, 7].
int GlobalNodeEngine::affineNodeFromNode(int i, int j, double c, double d) {
    const int rc = (*curBoundClass_)[j];
    const double a = (*curLower_)[j], b = (*curUpper_)[j];
    return intersectAffineRecord(NODE_TRIPLE(i), rc, a, b, c, d);
}

int GlobalNodeEngine::inverseAffineNodeFromRecord(int i, double c, double d, int rc, double a,
                                                  double b) {
    return intersectInverseAffine(NODE_TRIPLE(i), rc, a, b, c, d);
}

// The first argument is the image and the second the operand, j = c*i + d. That lets
// propagateNodeAffine pass its own pair to both directions in the same order.
int GlobalNodeEngine::inverseAffineNodeFromNode(int j, int i, double c, double d) {
    const int rc = (*curBoundClass_)[j];
    const double a = (*curLower_)[j], b = (*curUpper_)[j];
    return intersectInverseAffine(NODE_TRIPLE(i), rc, a, b, c, d);
}

int GlobalNodeEngine::propagateNodeAffine(int i, int j, double c, double d, int both) {
    const int r = affineNodeFromNode(i, j, c, d);
    if (r < 0 || isInfeasible()) return -1;
    if (!both) return r;
    const int s = inverseAffineNodeFromNode(i, j, c, d);
    return s < 0 ? -1 : r + s;
}

namespace {
// Carries a changed record (code, lower, upper) of c*x_j + d back to operand j. A step result of 0
// means there is nothing new to carry, so it ends there. When the engine is already infeasible a
// positive r still comes back, so callers check isInfeasible themselves.
int thenPropagate(GlobalNodeEngine& e, int r, int j, double c, double d, int code, double lower,
                  double upper) {
    if (r == 0 || r < 0 || e.isInfeasible()) return r < 0 ? -1 : r;
    if (j < 0) return r;  // a constant argument has no operand to carry back to
    return e.inverseAffineNodeFromRecord(j, c, d, code, lower, upper);
}
}  // namespace

int GlobalNodeEngine::setThenPropagateFix(int j, double c, double d, int& code, double& lower,
                                          double& upper, double x) {
    const int r = fixToValue(code, lower, upper, x);
    return thenPropagate(*this, r, j, c, d, code, lower, upper);
}

int GlobalNodeEngine::setThenPropagateLower(int j, double c, double d, int& code, double& lower,
                                            double& upper, double v) {
    const int r = raiseLowerAny(code, lower, upper, v);
    return thenPropagate(*this, r, j, c, d, code, lower, upper);
}

int GlobalNodeEngine::setThenPropagateUpper(int j, double c, double d, int& code, double& lower,
                                            double& upper, double v) {
    const int r = lowerUpperAny(code, lower, upper, v);
    return thenPropagate(*this, r, j, c, d, code, lower, upper);
}

int GlobalNodeEngine::setThenPropagateRange(int j, double c, double d, int& code, double& lower,
                                            double& upper, double a, double b) {
    const int r = restrictAny(code, lower, upper, a, b);
    return thenPropagate(*this, r, j, c, d, code, lower, upper);
}

void GlobalNodeEngine::scaledNodeBounds(int& code, double& lower, double& upper, int node,
                                        double c) const {
    reciprocalScaleBounds(code, lower, upper, NODE_TRIPLE(node), c);
}

void GlobalNodeEngine::affineNodeBounds(int& code, double& lower, double& upper, int node,
                                        double c, double d) const {
    affineBounds(code, lower, upper, NODE_TRIPLE(node), c, d);
}

void GlobalNodeEngine::multiplyByNode(int& code, double& lower, double& upper, int node) const {
    // The outputs are also the first factor, so they are copied before productBounds writes to
    // them.
    const int c1 = code;
    const double a1 = lower, b1 = upper;
    productBounds(code, lower, upper, c1, a1, b1, NODE_TRIPLE(node));
}

void GlobalNodeEngine::productOfTwoNodes(int& code, double& lower, double& upper, int i,
                                         int j) const {
    productBounds(code, lower, upper, NODE_TRIPLE(i), NODE_TRIPLE(j));
}

// A negative index stands for an absent factor and acts as 1, so the result is then the other
// node's record. With both absent the outputs keep what the caller put in.
void GlobalNodeEngine::productOfPair(int& code, double& lower, double& upper,
                                     const int* pair) const {
    if (pair[0] >= 0 && pair[1] >= 0)
        productOfTwoNodes(code, lower, upper, pair[0], pair[1]);
    else if (pair[0] >= 0 || pair[1] >= 0)
        readNodeBounds(code, lower, upper, pair[0] >= 0 ? pair[0] : pair[1]);
}

// The first present node seeds the result and the later ones multiply into it. If every index is
// negative the outputs stay untouched, so the caller has to preset them.
void GlobalNodeEngine::productOfList(int& code, double& lower, double& upper, int n,
                                     const int* nodes) const {
    bool first = true;
    for (int k = 0; k < n; ++k) {
        if (nodes[k] < 0) continue;
        if (first)
            readNodeBounds(code, lower, upper, nodes[k]);
        else
            multiplyByNode(code, lower, upper, nodes[k]);
        first = false;
    }
}

int GlobalNodeEngine::affineImageSign(int mode, int node, double c, double d) const {
    int code = 4;
    double l = 0.0, u = 0.0;
    if (mode == 0 || mode == 1) {
        affineBounds(code, l, u, NODE_TRIPLE(node), c, d);
    } else {
        // Other modes read the bounds held by the simplex object, which requires that the node
        // already has a column number.
        const int col = nodeCol_[node];
        affineBounds(code, l, u, sx_->boundType_[col], sx_->lower_[col], sx_->upper_[col], c, d);
    }
    // Zero counts as non-negative: an image [0, 4] gives 1, [-5, -1] gives 2, and [-3, 0] stays
    // undecided at -1.
    if (bound_class.hasLower[code] && l >= 0.0) return 1;
    if (bound_class.hasUpper[code] && u < 0.0) return 2;
    return -1;
}

#undef NODE_TRIPLE
