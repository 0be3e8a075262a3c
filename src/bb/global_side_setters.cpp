// Strict, tolerant, integer-rounding, side and counter setters of the node
// engine, their node-indexed forms, the tightening of a linear row's
// variables by its slacks, and the bound-limit list checks and clipping.
#include <cmath>
#include <limits>

#include "simplex/bound_triples.h"
#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "bb/outward_round.h"
#include "front/numeric_utils.h"
#include "simplex/bound_codes.h"

namespace {
// Slack for two purposes: the distance by which a fixed value may miss a requested bound, and the
// distance a node of known sign is pushed off zero.
constexpr double kMergeBand = 5e-9;
// Far below the spacing of doubles of ordinary size, so a gap under it means in practice equal or
// crossed. With upper 1.0 and v 1.0 the gap is 0 and the open range is empty.
constexpr double kStrictSep = 1e-50;
constexpr double kPi = 3.141592653589793116;  // fl(pi), below pi
// fl(pi)/2 lies below pi/2; the next double lies above it.
constexpr double kPiHalfDown = kPi * 0.5;
const double kPiHalfUp = std::nextafter(kPiHalfDown, 4.0);

bool isIntCode(int code) { return is_first_int_family(code); }
bool hasLower(int code) { return bound_class.hasLower[code] != 0; }
bool hasUpper(int code) { return bound_class.hasUpper[code] != 0; }
// Passes r through so that setters can return it directly. A result of -1 must reach the caller
// but must not lower the tally, hence the test.
int addTo(int& counter, int r) {
    if (r > 0) counter += r;
    return r;
}
}  // namespace

// ---- strict and tolerant ----

int GlobalNodeEngine::raiseLowerStrict(int& code, double& lower, double& upper, double v) {
    // A fixed variable is only tested, not moved, and with the wider band. Fixed at 1.0, a v of
    // 1.000000004 returns 0, while 1.00000001 is infeasible.
    if (bound_class.fixed[code]) return upper - v < -kMergeBand ? markInfeasible() : 0;
    // Strictness lies in this emptiness test alone: an upper bound equal to v leaves nothing above
    // v. The value handed on to raiseLower is v itself, unshifted, so the stored range stays
    // closed.
    if (hasUpper(code) && upper - v < kStrictSep) return markInfeasible();
    return raiseLower(code, lower, upper, v);
}

// Mirror of raiseLowerStrict: the same band for fixed variables and the same emptiness test, taken
// against the lower bound.
int GlobalNodeEngine::lowerUpperStrict(int& code, double& lower, double& upper, double v) {
    if (bound_class.fixed[code]) return v - lower < -kMergeBand ? markInfeasible() : 0;
    if (hasLower(code) && v - lower < kStrictSep) return markInfeasible();
    return lowerUpper(code, lower, upper, v);
}

// The upper step sees the bounds the lower step left, so the two requests are also tested against
// each other. Returns the sum of both results or -1; after -1 the caller's bounds may already hold
// the first change.
int GlobalNodeEngine::restrictStrict(int& code, double& lower, double& upper, double a,
                                     double b) {
    const int r = raiseLowerStrict(code, lower, upper, a);
    if (r < 0) return -1;
    const int s = lowerUpperStrict(code, lower, upper, b);
    return s < 0 ? -1 : r + s;
}

// The sign of c does not matter: c = -3 gives the open range from -3 to 3.
int GlobalNodeEngine::restrictAbsStrict(int& code, double& lower, double& upper, double c) {
    const double m = std::fabs(c);
    return restrictStrict(code, lower, upper, -m, m);
}

// The only integer strictly between -1 and 1 is 0, so an integer variable is fixed there instead
// of being given two bounds.
int GlobalNodeEngine::restrictUnitStrict(int& code, double& lower, double& upper) {
    if (isIntCode(code)) return fixIntZero(code, lower, upper);
    const int s = lowerUpperStrict(code, lower, upper, 1.0);
    if (s < 0) return -1;
    const int r = raiseLowerStrict(code, lower, upper, -1.0);
    return r < 0 ? -1 : r + s;
}

// Closed, tolerant counterpart of restrictAbsStrict: the ends -|c| and |c| stay allowed.
int GlobalNodeEngine::restrictAbsTol(int& code, double& lower, double& upper, double c) {
    const double m = std::fabs(c);
    const int r = raiseLowerTol(code, lower, upper, -m);
    if (r < 0) return -1;
    const int s = lowerUpperTol(code, lower, upper, m);
    return s < 0 ? -1 : r + s;
}

// ---- integer ----

int GlobalNodeEngine::setIntBounds(int& code, double& lower, double& upper, int kl, int ku) {
    // Either side failing gives -1, and a lower bound raised before the upper side fails is not
    // restored. Callers must treat the triple as spent after -1.
    const int r = raiseIntLower(code, lower, upper, kl);
    if (r < 0) return -1;
    const int s = lowerIntUpper(code, lower, upper, ku);
    return s < 0 ? -1 : r + s;
}

int GlobalNodeEngine::raiseLowerCeil(int& code, double& lower, double& upper, double a,
                                     int& counter) {
    int k = 0;
    // A failed rounding leaves k unusable. Skipping the bound reports no change and merely keeps
    // the range wider, so no solution is lost.
    if (ceilIntTol(a, k) < 0) return 0;
    return addTo(counter, raiseIntLower(code, lower, upper, k));
}

int GlobalNodeEngine::lowerUpperFloor(int& code, double& lower, double& upper, double b,
                                      int& counter) {
    int k = 0;
    // As in raiseLowerCeil, a failed rounding means no tightening, not infeasibility.
    if (floorIntTol(b, k) < 0) return 0;
    return addTo(counter, lowerIntUpper(code, lower, upper, k));
}

int GlobalNodeEngine::roundToIntBoundsCount(int& code, double& lower, double& upper, double a,
                                            double b, int& counter) {
    return addTo(counter, roundToIntBounds(code, lower, upper, a, b));
}

// Rounding the magnitude down keeps the range symmetric: c = -3.7 gives k = 3 and the bounds -3
// and 3.
int GlobalNodeEngine::restrictAbsInt(int& code, double& lower, double& upper, double c) {
    int k = 0;
    if (floorIntTol(std::fabs(c), k) < 0) return 0;
    return setIntBounds(code, lower, upper, -k, k);
}

// Strict rounding moves past x even when x is whole: both x = 2 and x = 2.5 ask for a lower bound
// of 3.
int GlobalNodeEngine::raiseLowerAbove(int& code, double& lower, double& upper, double x) {
    int k = 0;
    if (ceilIntStrict(x, k) < 0) return 0;
    return raiseIntLower(code, lower, upper, k);
}

int GlobalNodeEngine::lowerUpperBelow(int& code, double& lower, double& upper, double x) {
    int k = 0;
    if (floorIntStrict(x, k) < 0) return 0;
    return lowerIntUpper(code, lower, upper, k);
}

// Excludes |c| itself: c = 3 gives -2..2, where restrictAbsInt gives -3..3. For c = 0, k is -1 and
// the requested range 1..-1 is crossed, as no magnitude lies below zero.
int GlobalNodeEngine::restrictAbsBelow(int& code, double& lower, double& upper, double c) {
    int k = 0;
    if (floorIntStrict(std::fabs(c), k) < 0) return 0;
    return setIntBounds(code, lower, upper, -k, k);
}

int GlobalNodeEngine::fixIntZero(int& code, double& lower, double& upper) {
    return fixInt(code, lower, upper, 0);
}

// ---- either kind ----

int GlobalNodeEngine::restrictAbsAny(int& code, double& lower, double& upper, double c) {
    return isIntCode(code) ? restrictAbsInt(code, lower, upper, c)
                           : restrictAbsTol(code, lower, upper, c);
}

// Keeps the closed range between 0 and x on whichever side x lies: x = -2 gives [-2, 0], and x = 0
// leaves only 0.
int GlobalNodeEngine::restrictToZeroAnd(int& code, double& lower, double& upper, double x) {
    return x >= 0 ? restrictAny(code, lower, upper, 0.0, x) : restrictAny(code, lower, upper, x, 0.0);
}

int GlobalNodeEngine::makeNonNegative(int& code, double& lower, double& upper) {
    return raiseLowerAny(code, lower, upper, 0.0);
}

int GlobalNodeEngine::raiseLowerCount(int& code, double& lower, double& upper, double v,
                                      int& counter) {
    // raiseLowerCeil adds to the counter itself, so its result is returned as it is. Wrapping it
    // in addTo would count each change twice.
    if (isIntCode(code)) return raiseLowerCeil(code, lower, upper, v, counter);
    return addTo(counter, raiseLowerTol(code, lower, upper, v));
}

int GlobalNodeEngine::lowerUpperCount(int& code, double& lower, double& upper, double v,
                                      int& counter) {
    // Returned without addTo for the same reason as in raiseLowerCount.
    if (isIntCode(code)) return lowerUpperFloor(code, lower, upper, v, counter);
    return addTo(counter, lowerUpperTol(code, lower, upper, v));
}

int GlobalNodeEngine::restrictCount(int& code, double& lower, double& upper, double a, double b,
                                    int& counter) {
    return addTo(counter, restrictAny(code, lower, upper, a, b));
}

// ---- fixing at an operator value ----

namespace {
// Fixes a result once its argument is known to be x. An operator that cannot be evaluated at x
// leaves no feasible point, so failure marks the node infeasible rather than skipping the step.
// Callers pass zero for whichever of n and a their operator does not take.
int fixByValue(GlobalNodeEngine& e, int& code, double& lower, double& upper, double x, int op,
               int n, double a) {
    double v = 0.0;
    if (evalOperator(v, x, op, n, a) < 0) return e.markInfeasible();
    return e.fixToValue(code, lower, upper, v);
}
}  // namespace

int GlobalNodeEngine::fixToLog(int& code, double& lower, double& upper, double x) {
    return fixByValue(*this, code, lower, upper, x, 8, 0, 0.0);
}
int GlobalNodeEngine::fixToXLogX(int& code, double& lower, double& upper, double x) {
    return fixByValue(*this, code, lower, upper, x, 64, 0, 0.0);
}
int GlobalNodeEngine::fixToIntPower(int& code, double& lower, double& upper, double x, int n) {
    return fixByValue(*this, code, lower, upper, x, 2, n, 0.0);
}
int GlobalNodeEngine::fixToRealPower(int& code, double& lower, double& upper, double x,
                                     double a) {
    return fixByValue(*this, code, lower, upper, x, 3, 0, a);
}
int GlobalNodeEngine::fixToSignedPower(int& code, double& lower, double& upper, double x,
                                       double a) {
    return fixByValue(*this, code, lower, upper, x, 70, 0, a);
}

// The test x > 0.0 also turns away NaN, and the isfinite test turns away an infinite x. On failure
// out keeps its old value.
int GlobalNodeEngine::logOrInfeasible(double x, double& out) {
    if (x > 0.0) {
        const double v = std::log(x);
        if (std::isfinite(v)) {
            out = v;
            return 0;
        }
    }
    return markInfeasible();
}

int GlobalNodeEngine::addLogOrInfeasible(double x, double& sum) {
    // log(1) is 0, so a factor of one leaves the sum untouched and saves the call. A failing x
    // also leaves the sum as it was.
    if (x == 1.0) return 0;
    double v = 0.0;
    if (logOrInfeasible(x, v) < 0) return -1;
    sum += v;
    return 0;
}

// ---- sides ----

int GlobalNodeEngine::positiveSide(int& code, double& lower, double& upper) {
    // For integers, above zero means at least 1. A continuous variable gets the bound 0 with the
    // strict test, so a range of [-3, 0] is infeasible while [-3, 5] asks for a lower bound of 0.
    return isIntCode(code) ? raiseIntLower(code, lower, upper, 1)
                           : raiseLowerStrict(code, lower, upper, 0.0);
}
int GlobalNodeEngine::negativeSide(int& code, double& lower, double& upper) {
    return isIntCode(code) ? lowerIntUpper(code, lower, upper, -1)
                           : lowerUpperStrict(code, lower, upper, 0.0);
}
// Zero counts as the positive side, so x = 0 still demands a value above zero.
int GlobalNodeEngine::sideOf(int& code, double& lower, double& upper, double x) {
    return x >= 0 ? positiveSide(code, lower, upper) : negativeSide(code, lower, upper);
}
// The first integer beyond 1 is 2, which is why the integer bound is not 1.
int GlobalNodeEngine::beyondOne(int& code, double& lower, double& upper) {
    return isIntCode(code) ? raiseIntLower(code, lower, upper, 2)
                           : raiseLowerStrict(code, lower, upper, 1.0);
}
int GlobalNodeEngine::belowMinusOne(int& code, double& lower, double& upper) {
    return isIntCode(code) ? lowerIntUpper(code, lower, upper, -2)
                           : lowerUpperStrict(code, lower, upper, -1.0);
}
// The smallest integer above pi/2 (about 1.57) is 2. The continuous bound uses the double just
// below pi/2, so rounding cannot cut off a value that truly lies above it.
int GlobalNodeEngine::abovePiHalf(int& code, double& lower, double& upper) {
    return isIntCode(code) ? raiseIntLower(code, lower, upper, 2)
                           : raiseLowerStrict(code, lower, upper, kPiHalfDown);
}
// The largest integer below pi/2 is 1. The continuous bound is the double just above pi/2, again
// erring towards the wider range.
int GlobalNodeEngine::belowPiHalf(int& code, double& lower, double& upper) {
    return isIntCode(code) ? lowerIntUpper(code, lower, upper, 1)
                           : lowerUpperStrict(code, lower, upper, kPiHalfUp);
}

// The condition is a union, y <= -r or y >= r, so a bound follows only once one branch is ruled
// out. With r = 2, an upper bound of 1 leads to an upper bound of -2, and a lower bound of 0 leads
// to a lower bound of 2. The range [-5, 5] changes nothing. With [-1, 1] the first test wins and
// requests -2, below the lower bound.
int GlobalNodeEngine::magnitudeAtLeast(int& code, double& lower, double& upper, double r) {
    if (hasUpper(code) && upper < r - kStrictSep) return lowerUpperAny(code, lower, upper, -r);
    if (hasLower(code) && lower > -r + kStrictSep) return raiseLowerAny(code, lower, upper, r);
    return 0;
}

// Unlike sideOf, zero itself stays allowed.
int GlobalNodeEngine::sideOfAny(int& code, double& lower, double& upper, double x) {
    return x >= 0 ? raiseLowerAny(code, lower, upper, 0.0) : lowerUpperAny(code, lower, upper, 0.0);
}

int GlobalNodeEngine::restrictOpenToZero(int& code, double& lower, double& upper, double x) {
    if (!isIntCode(code))
        return x >= 0 ? restrictStrict(code, lower, upper, 0.0, x)
                      : restrictStrict(code, lower, upper, x, 0.0);
    // The far end is rounded strictly inward first, then the end at zero moves one step off it: x
    // = 3 gives 1..2. With x = 1 the requests are upper 0 and lower 1, which cross because no
    // integer lies between.
    const int r = x >= 0 ? lowerUpperBelow(code, lower, upper, x)
                         : raiseLowerAbove(code, lower, upper, x);
    if (r < 0) return -1;
    const int s = x >= 0 ? raiseIntLower(code, lower, upper, 1) : lowerIntUpper(code, lower, upper, -1);
    return s < 0 ? -1 : r + s;
}

// Both kinds exclude the ends: with c = 3 an integer variable gets -2..2 and a continuous one the
// open range from -3 to 3.
int GlobalNodeEngine::restrictAbsStrictAny(int& code, double& lower, double& upper, double c) {
    return isIntCode(code) ? restrictAbsBelow(code, lower, upper, c)
                           : restrictAbsStrict(code, lower, upper, c);
}

// Negating the tolerance turns the violation test into a margin test: x must lie inside its bounds
// by tolxDiv_ * unit, instead of being allowed outside them by that much.
int GlobalNodeEngine::interiorByTolx(int code, double lower, double upper, double x,
                                     double unit) const {
    return bound_violation_side(code, lower, upper, x, -mip_->param_->tolxDiv_ * unit) == 0 ? 1 : 0;
}

// ---- node-indexed ----

#define NODE_TRIPLE(n) (*curBoundClass_)[n], (*curLower_)[n], (*curUpper_)[n]

// NODE_TRIPLE expands to three arguments that refer into the current bound arrays, so the setters
// change the node in place. Its argument is expanded three times and must have no side effects.
int GlobalNodeEngine::fixNodeTo(int node, double x) { return fixToValue(NODE_TRIPLE(node), x); }
int GlobalNodeEngine::raiseNodeLower(int node, double v) {
    return raiseLowerAny(NODE_TRIPLE(node), v);
}
int GlobalNodeEngine::lowerNodeUpper(int node, double v) {
    return lowerUpperAny(NODE_TRIPLE(node), v);
}
int GlobalNodeEngine::restrictNode(int node, double a, double b) {
    return restrictAny(NODE_TRIPLE(node), a, b);
}
int GlobalNodeEngine::makeNodeNonNegative(int node) { return raiseLowerAny(NODE_TRIPLE(node), 0.0); }
int GlobalNodeEngine::makeNodeNonPositive(int node) { return lowerUpperAny(NODE_TRIPLE(node), 0.0); }

// The quotient is rounded down so that the new lower bound cannot exceed the true a/b. A quotient
// that is not finite, for instance after overflow, gives no usable bound and the node is left
// alone.
int GlobalNodeEngine::raiseNodeLowerRatio(int node, double a, double b) {
    const double v = divDown(a, b);
    if (!std::isfinite(v)) return 0;
    return raiseLowerAny(NODE_TRIPLE(node), v);
}

// Rounded up for the same reason, so that the upper bound cannot fall below the true quotient.
int GlobalNodeEngine::lowerNodeUpperRatio(int node, double a, double b) {
    const double v = divUp(a, b);
    if (!std::isfinite(v)) return 0;
    return lowerUpperAny(NODE_TRIPLE(node), v);
}

int GlobalNodeEngine::raiseNodeLowerCount(int node, double v, int& counter) {
    return raiseLowerCount(NODE_TRIPLE(node), v, counter);
}
int GlobalNodeEngine::lowerNodeUpperCount(int node, double v, int& counter) {
    return lowerUpperCount(NODE_TRIPLE(node), v, counter);
}

void GlobalNodeEngine::readNodeBounds(int& code, double& lower, double& upper, int node) const {
    copyBounds(code, lower, upper, NODE_TRIPLE(node));
}
int GlobalNodeEngine::nodeSign(int node) const { return intervalSign(NODE_TRIPLE(node)); }
int GlobalNodeEngine::nodeSignStrict(int node) const {
    return intervalSignStrict(NODE_TRIPLE(node));
}
// The stored number counts only when the code says the side exists, so a node without a lower
// bound answers 0 whatever its array entry holds.
int GlobalNodeEngine::nodeLowerPositive(int node) const {
    return (hasLower((*curBoundClass_)[node]) && (*curLower_)[node] > 0.0) ? 1 : 0;
}
int GlobalNodeEngine::nodeUpperNegative(int node) const {
    return (hasUpper((*curBoundClass_)[node]) && (*curUpper_)[node] < 0.0) ? 1 : 0;
}
// The sign must be settled before the call: any entry other than 1, including 0, takes the
// negative branch and lowers the upper bound to -5e-9.
int GlobalNodeEngine::pushFromZeroBySign(int node) {
    if (sign_[node] == 1) return raiseLowerAny(NODE_TRIPLE(node), kMergeBand);
    return lowerUpperAny(NODE_TRIPLE(node), -kMergeBand);
}

#undef NODE_TRIPLE

// ---- linear rows ----

namespace {
// Outward bounds of s/a + b.
double quotPlusDown(double s, double a, double b) { return addDown(divDown(s, a), b); }
// Both steps round the same way; rounding only the sum outward would leave the error of the
// quotient uncovered.
double quotPlusUp(double s, double a, double b) { return addUp(divUp(s, a), b); }
}  // namespace

// sLow is the row's lower side minus its largest activity, sUp its upper side minus its smallest.
// For x + 2y between 12 and 24 with both variables in [0, 10], sLow = 12 - 30 = -18 and sUp = 24,
// so y >= -18/2 + 10 = 1 and y <= 24/2 + 0 = 12. Coefficients must be nonzero, as they are
// divisors.
int GlobalNodeEngine::tightenRowTerms(int n, const int* vars, const double* coefs, double sLow,
                                      double sUp, int* codes, double* lowers, double* uppers,
                                      int& counter) {
    for (int i = 0; i < n; ++i) {
        const int j = vars[i];
        const double a = coefs[i];
        if (bound_class.fixed[codes[j]]) continue;
        double lo, hi;
        if (a > 0) {
            // Both ends are computed before either bound moves, because the slacks belong to the
            // bounds as they stood on entry.
            lo = quotPlusDown(sLow, a, uppers[j]);
            hi = quotPlusUp(sUp, a, lowers[j]);
        } else {
            // A negative coefficient reaches its smallest activity at the upper bound, so the
            // slacks swap roles. With a = -2, sUp = 4 and an upper bound of 10, the lower bound
            // becomes 4/-2 + 10 = 8.
            lo = quotPlusDown(sUp, a, uppers[j]);
            hi = quotPlusUp(sLow, a, lowers[j]);
        }
        if (restrictCount(codes[j], lowers[j], uppers[j], lo, hi, counter) < 0 || isInfeasible())
            return -1;
    }
    // This is the caller's running total, not the changes of this call alone: entering with 5 and
    // making 2 changes returns 7.
    return counter;
}

namespace {
// One side of one term: lower bound from v (raise) or upper bound (lower).
int setSide(GlobalNodeEngine& e, int& code, double& lower, double& upper, double v, bool raise) {
    // Continuous codes take v directly through the tolerant setters. Integer codes need a rounding
    // result above zero; otherwise the side is left as it is and 0 is returned.
    if (!is_first_int_family(code))
        return raise ? e.raiseLowerTol(code, lower, upper, v) : e.lowerUpperTol(code, lower, upper, v);
    int k = 0;
    if (raise) return ceilIntTol(v, k) > 0 ? e.raiseIntLower(code, lower, upper, k) : 0;
    return floorIntTol(v, k) > 0 ? e.lowerIntUpper(code, lower, upper, k) : 0;
}
}  // namespace

// One-sided form for a row with only an upper side, s being the sUp of tightenRowTerms. It can
// lower the upper bound where a > 0 and raise the lower bound where a < 0.
int GlobalNodeEngine::tightenRowTermsUpper(int n, const int* vars, const double* coefs, double s,
                                           int* codes, double* lowers, double* uppers,
                                           int& counter) {
    for (int i = 0; i < n; ++i) {
        const int j = vars[i];
        const double a = coefs[i];
        if (bound_class.fixed[codes[j]]) continue;
        const int r = a > 0 ? setSide(*this, codes[j], lowers[j], uppers[j],
                                      quotPlusUp(s, a, lowers[j]), false)
                            : setSide(*this, codes[j], lowers[j], uppers[j],
                                      quotPlusDown(s, a, uppers[j]), true);
        addTo(counter, r);
        if (r < 0 || isInfeasible()) return -1;
    }
    return counter;
}

// Counterpart for a row with only a lower side, s being sLow, so the side moved is the opposite
// one. With a = -2, s = -18 and a lower bound of 0, the upper bound becomes -18/-2 + 0 = 9.
int GlobalNodeEngine::tightenRowTermsLower(int n, const int* vars, const double* coefs, double s,
                                           int* codes, double* lowers, double* uppers,
                                           int& counter) {
    for (int i = 0; i < n; ++i) {
        const int j = vars[i];
        const double a = coefs[i];
        if (bound_class.fixed[codes[j]]) continue;
        const int r = a > 0 ? setSide(*this, codes[j], lowers[j], uppers[j],
                                      quotPlusDown(s, a, uppers[j]), true)
                            : setSide(*this, codes[j], lowers[j], uppers[j],
                                      quotPlusUp(s, a, lowers[j]), false);
        // The count is added before the failure test, which is harmless since addTo ignores
        // negative results.
        addTo(counter, r);
        if (r < 0 || isInfeasible()) return -1;
    }
    return counter;
}

// ---- bound limit ----

int GlobalNodeEngine::checkBoundLimit(int code, double lower, double upper, int node) {
    // A valid node number that is not a variable node is exempt. A number outside the node range,
    // such as -1, is not exempt and goes on to the checks.
    if (node >= 0 && node < opcode_.count && !isVariableNode(node)) return 0;
    if (hasLower(code) && checkBoundLimitLower(lower, code, upper) < 0) return -1;
    if (hasUpper(code) && checkBoundLimitUpper(upper, code, lower) < 0) return -1;
    return 0;
}

int GlobalNodeEngine::checkBoundLimitList(int n, const int* indices, const int* codes,
                                          const double* lowers, const double* uppers) {
    if (boundMode() < 3) return 0;
    for (int i = 0; i < n; ++i) {
        // The entry of indices selects the triple and also serves as the node number, so all three
        // arrays must be indexed by node.
        const int j = indices[i];
        if (checkBoundLimit(codes[j], lowers[j], uppers[j], j) < 0) return -1;
    }
    return 0;
}

int GlobalNodeEngine::clipValuesToBoundLimit(int& code, double& lower, double& upper) {
    const double t = mip_->param_->blTolx_;
    // Passing the address lets the check write the bound back. The other calls omit it and only
    // test.
    if (hasLower(code) && checkBoundLimitLower(lower, code, upper, &lower) < 0) return -1;
    if (hasUpper(code) && checkBoundLimitUpper(upper, code, lower, &upper) < 0) return -1;
    int clips = 0;
    // The negated comparison also catches NaN, which compares false with everything and is
    // therefore replaced by -t.
    if (!(lower >= -t)) lower = -t, ++clips;
    if (!(upper <= t)) upper = t, ++clips;
    if (clips == 0) return 0;
    engine_counter_add(kCountBoundLimit, clips);
    // The limit t need not be whole, so the clipped ends are rounded inward again and the code is
    // derived anew from them: with t = 1000.5 a free range becomes -1000..1000. Continuous codes
    // keep their value; only the numbers change.
    if (isIntCode(code)) {
        int kl = 0, ku = 0;
        if (ceilIntTol(lower, kl) > 0 && floorIntTol(upper, ku) > 0 && kl <= ku) {
            if (kl > lower) lower = kl;
            if (ku < upper) upper = ku;
            code = int_bound_code(kl, ku);
        } else {
            code = 1;  // a relaxation, never a cut
        }
    }
    return clips;
}

// ---- predicates over arrays ----

int firstBoundViolation(int n, const int* codes, const double* lowers, const double* uppers,
                        const double* values, double tol) {
    // Returns the first offending index or -1, also for n = 0. Index 0 is a violation, so callers
    // must compare with zero and not test for truth.
    for (int i = 0; i < n; ++i)
        if (bound_violation_side(codes[i], lowers[i], uppers[i], values[i], tol) != 0) return i;
    return -1;
}

// Asks whether the origin satisfies all bounds within tol, which spares the caller an array of
// zeros.
int firstZeroViolation(int n, const int* codes, const double* lowers, const double* uppers,
                       double tol) {
    for (int i = 0; i < n; ++i)
        if (bound_violation_side(codes[i], lowers[i], uppers[i], 0.0, tol) != 0) return i;
    return -1;
}

// Entries with continuous codes are passed over whatever their value, so the index returned is
// that of an integer entry.
int firstFractional(int n, const int* codes, const double* values, double tol) {
    for (int i = 0; i < n; ++i)
        if (isIntCode(codes[i]) && !is_integral(values[i], tol)) return i;
    return -1;
}
