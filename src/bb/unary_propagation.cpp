// Interval propagation through unary operator nodes y = f(x): the case
// table of propagateUnary, the common monotone step, the straddling rules,
// the two-branch rule with its trials, and the asec and x log x rules.
// Every bound computed from another bound is rounded outward; fixings use
// the nearest value and the 5e-9 fixing tolerance.
#include <cmath>
#include <limits>

#include "simplex/bound_triples.h"
#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "bb/outward_round.h"
#include "bb/unary_bounds.h"
#include "simplex/bound_codes.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Added to or taken from 1 this rounds away in double precision, so the tests against 1 - kEps and
// -1 + kEps are plain strict comparisons with 1 and -1.
constexpr double kEps = 1e-50;
constexpr double kPi = 3.141592653589793116;  // nearest double, below pi
// Halving is exact, so this too lies just below the true pi/2; the next double up lies just above
// it, and the code uses that pair as an enclosure.
constexpr double kPiHalf = kPi * 0.5;

bool hasL(int c) { return bound_class.hasLower[c] != 0; }
bool hasU(int c) { return bound_class.hasUpper[c] != 0; }
bool isFixed(int c) { return bound_class.fixed[c] != 0; }

// |x|^m for m >= 1 with outward rounding: lo <= |x|^m <= hi.
void magnitudePower(double ax, int m, double& lo, double& hi) {
    lo = hi = 1.0;
    double bl = ax, bh = ax;
    // Squaring of non-negative bounds is monotone in both rounding modes.
    while (m > 0) {
        if (m & 1) {
            lo = mulDown(lo, bl);
            hi = mulUp(hi, bh);
        }
        m >>= 1;
        // The last squaring is skipped because its result would not be used and could overflow
        // needlessly.
        if (m) {
            bl = mulDown(bl, bl);
            bh = mulUp(bh, bh);
        }
    }
}

}  // namespace

// Brackets |x|^|n|, inverts the bracket for negative n, restores the sign and returns the end that
// dir asks for. n = 0 gives 1 even at x = 0, while a NaN argument leaves v untouched.
int powIntOutward(double& v, double x, int n, int dir) {
    if (std::isnan(x)) return -1;
    if (n == 0) {
        v = 1.0;
        return 0;
    }
    if (n < 0 && x == 0.0) return -9;
    const int m = n < 0 ? -(n + 1) + 1 : n;  // |n| without overflow for INT_MIN + 1
    if (n == std::numeric_limits<int>::min()) return -9;
    double lo = 0, hi = 0;
    magnitudePower(std::fabs(x), m, lo, hi);
    if (n < 0) {
        // Inverting swaps the ends: the lower bound of 1/p comes from the upper bound of p and the
        // other way round.
        const double rl = divDown(1.0, hi), rh = divUp(1.0, lo);
        lo = rl;
        hi = rh;
    }
    // An odd power of a negative x negates the bracket, which swaps its ends again: for (-2)^3 the
    // magnitude bracket [lo, hi] around 8 becomes [-hi, -lo] around -8.
    const bool neg = x < 0 && (m & 1);
    // Bounds of the signed value.
    const double vlo = neg ? -hi : lo, vhi = neg ? -lo : hi;
    v = dir < 0 ? vlo : vhi;
    if (std::isinf(v)) return -9;
    return 0;
}

namespace {

double wDown(double v) { return widenDown(v); }
double wUp(double v) { return widenUp(v); }
// A library result widened by 4 ulps unless it is exact (0 at 0).
double lib(double v, double x, int dir) {
    if (v == 0.0 && x == 0.0) return v;
    return dir < 0 ? wDown(v) : wUp(v);
}
// r widened relatively by rel (plus 4 ulps).
double widenRel(double r, double rel, int dir) {
    const double m = std::fabs(r) * rel;
    return dir < 0 ? wDown(subDown(r, m)) : wUp(addUp(r, m));
}
// Turns a computed value into a result code: NaN gives -1 and leaves out as it was, while an
// infinity is stored and reported as -9.
int finish(double& out, double v) {
    if (std::isnan(v)) return -1;
    out = v;
    return std::isinf(v) ? -9 : 0;
}
// Outward bounds of 1/x.
void reciprocal(double x, double& lo, double& hi) {
    lo = divDown(1.0, x);
    hi = divUp(1.0, x);
}

// The positive root r of r^n = y (y >= 0, n != 0) rounded to dir, checked
// against the outward powers.
int positiveRoot(double& out, double y, int n, int dir) {
    if (y == 0.0) {
        if (n < 0) return -1;
        out = 0.0;
        return 0;
    }
    double r = std::pow(y, 1.0 / static_cast<double>(n));
    if (!std::isfinite(r)) return finish(out, r);
    if (r == 0.0) {
        if (dir < 0) return finish(out, 0.0);
        r = std::numeric_limits<double>::denorm_min();
    }
    const bool inc = n > 0;
    // A lower bound t of the root needs f(t) <= y for increasing f and
    // f(t) >= y for decreasing f; an upper bound the opposite.
    const bool needLE = (dir < 0) == inc;
    auto valid = [&](double t) {
        double p = 0.0;
        // The power is rounded against the test: up when it must not exceed y, down when it must
        // not fall below it. Passing therefore proves the inequality for the exact power, not just
        // for its rounded value.
        powIntOutward(p, t, n, needLE ? 1 : -1);
        return needLE ? p <= y : p >= y;
    };
    double step = std::ldexp(std::fabs(r), -52);
    for (int i = 0; i < 80 && !valid(r); ++i) {
        r = dir < 0 ? r - step : r + step;
        step *= 2;
        if (r <= 0.0) {
            // A lower bound stepped past zero becomes 0, which still bounds a positive root from
            // below.
            r = dir < 0 ? 0.0 : r;
            break;
        }
    }
    return finish(out, r);
}

}  // namespace

// dir refers to the result, so each operator must round its intermediate values in whichever
// direction moves the result that way. Integer powers go straight to their own routine; operators
// built on 1/x or 1/g round the reciprocal first; the remaining ones widen the library value
// unless the point is exact.
int unaryValueOutward(double& v, int op, double x, int n, double d, int dir) {
    if (op == 2) return powIntOutward(v, x, n, dir);
    if (std::isinf(x) || std::isnan(x)) return -1;
    double lo = 0.0, hi = 0.0, t = 0.0;
    switch (op) {
    case 35:  // acos(1/x), decreasing in 1/x
    case 36:  // asin(1/x)
    case 47:  // acosh(1/x)
    case 48:  // asinh(1/x)
    case 49:  // atanh(1/x)
    {
        // The point evaluation supplies the result code and the infinite case; a finite t is
        // dropped and recomputed from the rounded reciprocal.
        const int r = evalOperator(t, x, op, n, d);
        if (r < 0) return r;
        if (std::isinf(t)) return finish(v, t);
        reciprocal(x, lo, hi);
        // acos decreases, so its lower bound needs the larger reciprocal; the other four functions
        // increase and take the end matching dir. For x = 3 and dir < 0, case 35 uses 1/3 rounded
        // up and case 36 uses 1/3 rounded down.
        const double in = op == 35 ? (dir < 0 ? hi : lo) : (dir < 0 ? lo : hi);
        double u = 0.0;
        switch (op) {
        // Rounding 1/x outward can step just past the end of the function's domain, for example
        // above 1 near x = 1, and the clamp keeps that from giving NaN.
        case 35: u = std::acos(std::max(-1.0, std::min(1.0, in))); break;
        case 36: u = std::asin(std::max(-1.0, std::min(1.0, in))); break;
        case 47: u = std::acosh(std::max(1.0, in)); break;
        case 48: u = std::asinh(in); break;
        default: u = std::atanh(std::max(-1.0, std::min(1.0, in))); break;
        }
        if (std::isnan(u)) return -1;
        return finish(v, dir < 0 ? wDown(u) : wUp(u));
    }
    case 37: {  // pi/2 - atan x
        constexpr double kHalfLo = kPiHalf;
        const double kHalfHi = std::nextafter(kPiHalf, 4.0);
        const double a = std::atan(x);
        // The lower bound subtracts a raised atan from the constant below pi/2, the upper bound a
        // lowered atan from the constant above it, so the error of the constant is covered as
        // well.
        return finish(v, dir < 0 ? subDown(kHalfLo, wUp(a)) : subUp(kHalfHi, wDown(a)));
    }
    case 41:  // 1/cosh
    case 42:  // 1/sinh
    case 43:  // 1/tanh
    {
        const int r = evalOperator(t, x, op, n, d);
        if (r < 0) return r;
        const double g = op == 41 ? std::cosh(x) : (op == 42 ? std::sinh(x) : std::tanh(x));
        if (std::isinf(g)) return finish(v, dir < 0 ? 0.0 : wUp(0.0));
        // 1/g is decreasing in g on either sign.
        return finish(v, dir < 0 ? divDown(1.0, wUp(g)) : divUp(1.0, wDown(g)));
    }
    case 64: {  // x log x, x > 0
        if (!(x > 0.0)) return -1;
        if (x == 1.0) return finish(v, 0.0);
        const double l = std::log(x);
        // x is positive, so multiplying by it keeps the order and the logarithm is rounded in the
        // same direction as the product.
        return finish(v, dir < 0 ? mulDown(x, wDown(l)) : mulUp(x, wUp(l)));
    }
    default: break;
    }
    const int r = evalOperator(t, x, op, n, d);
    if (r < 0) return r;
    if (std::isnan(t)) return -1;
    if (std::isinf(t)) return finish(v, t);
    switch (op) {
    case 12:
    case 39:
        if (x == 0.0) return finish(v, t);  // exp 0, cosh 0
        break;
    case 8:
        if (x == 1.0) return finish(v, t);  // log 1
        break;
    case 54:
    case 56:
    case 57:
    case 65:
    case 68: return finish(v, t);
    case 3:
    case 70:
        // x^1, 0^d and 1^d need no rounding, so widening them would only loosen the bound.
        if (d == 1.0 || x == 0.0 || x == 1.0) return finish(v, t);
        break;
    default: break;
    }
    return finish(v, lib(t, x, dir));
}

// dir refers to x, not to y: the caller picks which bound of y to invert and on which side of x
// the result must lie. branch selects the sign where two arguments share one value. A nonzero code
// means that no usable bound was found.
int unaryInverseOutward(double& x, int op, double y, int n, double d, int branch, int dir) {
    if (std::isinf(y) || std::isnan(y)) return -1;
    // A value outside the operator's range bounds nothing (the library's
    // inverse would answer for another branch there).
    switch (op) {
    case 32:
    case 36:
        if (!(std::fabs(y) <= kPiHalf)) return -1;
        break;
    case 33:
    case 35:
        if (!(y >= 0 && y <= kPi)) return -1;
        break;
    case 34:
        // The comparison is strict where the operator only approaches the limit and closed where
        // it reaches it: an arctangent never equals pi/2, while case 41 admits 1, its value at 0,
        // but not 0.
        if (!(std::fabs(y) < kPiHalf)) return -1;
        break;
    case 37:
        if (!(y > 0 && y < kPi)) return -1;
        break;
    case 40:
        if (!(std::fabs(y) < 1)) return -1;
        break;
    case 41:
        if (!(y > 0 && y <= 1)) return -1;
        break;
    case 45:
    case 47:
        if (!(y >= 0)) return -1;
        break;
    default: break;
    }
    switch (op) {
    case 2: {
        if (n == 1) return finish(x, y);
        if (n == -1) {
            if (y == 0.0) return -1;
            return finish(x, dir < 0 ? divDown(1.0, y) : divUp(1.0, y));
        }
        double t = 0.0;
        const int r = evalInverse(t, y, 2, n, d, branch);
        if (r < 0) return r;
        // The root of |y| on the positive branch, then the sign.
        const bool negative = t < 0 || (t == 0 && branch < 0 && n % 2 == 0);
        // Negating a magnitude reverses its rounding. For y = 9, n = 2, branch -1 and dir < 0 the
        // root 3 is rounded up, so that -p does not exceed -3.
        const int pdir = negative ? -dir : dir;
        double p = 0.0;
        const int q = positiveRoot(p, std::fabs(y), n, pdir);
        if (q < 0) return q;
        return finish(x, negative ? -p : p);
    }
    case 3:
    case 70: {
        if (d == 0.0) return -9;
        double t = 0.0;
        const int r = evalInverse(t, y, op, n, d, branch);
        if (r < 0) return r;
        if (!std::isfinite(t)) return finish(x, t);
        if (d == 1.0 || t == 0.0) return finish(x, t);
        const double k = 1.0 / d;
        // For d = 0.5, k is 2 and the inverse is y^2, which the integer power brackets more
        // tightly than a library pow with a widened result.
        if (k * d == 1.0 && k == std::floor(k) && std::fabs(k) < 64) {
            // An integral root exponent: the outward integer power.
            double p = 0.0;
            // The power is taken of |y| and the sign put back afterwards, so the rounding
            // direction flips for negative y.
            const bool neg = y < 0;
            const int q = powIntOutward(p, std::fabs(y), static_cast<int>(k), neg ? -dir : dir);
            if (q < 0) return q;
            return finish(x, neg ? -p : p);
        }
        // pow(y, 1/d) with a rounded exponent: relative error up to
        // |ln y| * ulp(1/d), plus the library's own.
        const double rel = std::fabs(std::log(std::fabs(y)) / d) * 2.3e-16 + 1e-15;
        return finish(x, widenRel(t, rel, dir));
    }
    case 12:
        // ln 1 = 0 is exact, and so is exp 0 = 1 below; the general path would widen both, since
        // lib exempts only 0 at 0.
        if (y == 1.0) return finish(x, 0.0);
        break;
    case 8:
        if (y == 0.0) return finish(x, 1.0);
        break;
    case 41: {  // acosh(1/y), branch sign
        double t = 0.0;
        const int r = evalInverse(t, y, op, n, d, branch);
        if (r < 0) return r;
        double lo = 0, hi = 0;
        reciprocal(y, lo, hi);
        const bool neg = branch < 0;
        // The negative branch mirrors the positive one. For y = 0.5 the magnitude is acosh 2,
        // about 1.317; a lower bound on the negative branch is minus that magnitude rounded up.
        const int pdir = neg ? -dir : dir;
        const double u = std::acosh(std::max(1.0, pdir < 0 ? lo : hi));
        if (std::isnan(u)) return -1;
        const double p = pdir < 0 ? wDown(u) : wUp(u);
        return finish(x, neg ? -p : p);
    }
    case 43: {  // atanh(1/y)
        double t = 0.0;
        const int r = evalInverse(t, y, op, n, d, branch);
        if (r < 0) return r;
        double lo = 0, hi = 0;
        reciprocal(y, lo, hi);
        const double u = std::atanh(std::max(-1.0, std::min(1.0, dir < 0 ? lo : hi)));
        if (std::isnan(u)) return -1;
        return finish(x, dir < 0 ? wDown(u) : wUp(u));
    }
    default: break;
    }
    double t = 0.0;
    const int r = evalInverse(t, y, op, n, d, branch);
    if (r < 0) return r;
    if (std::isnan(t)) return -1;
    if (std::isinf(t)) return finish(x, t);
    return finish(x, lib(t, y, dir));
}

namespace {

// The two triples of one rule with the engine, the operator and the change
// count (argument changes weighted by w).
struct UnaryRule {
    GlobalNodeEngine& e;
    int& nc;
    double& nl;
    double& nu;
    int& ac;
    double& al;
    double& au;
    int op, n;
    double d;
    int w;
    int changes = 0;

    // These four give an absent bound as an infinity, judged from the code, so differences and
    // comparisons in step need no separate presence test.
    double nodeLo() const { return hasL(nc) ? nl : -kInf; }
    double nodeHi() const { return hasU(nc) ? nu : kInf; }
    double argLo() const { return hasL(ac) ? al : -kInf; }
    double argHi() const { return hasU(ac) ? au : kInf; }

    // Adds a setter's result; false when the node became infeasible.
    bool node(int r) {
        if (r < 0 || e.isInfeasible()) return false;
        changes += r;
        return true;
    }
    bool arg(int r) {
        if (r < 0 || e.isInfeasible()) return false;
        changes += r * w;
        return true;
    }
    int fail() { return e.markInfeasible(); }

    // Requires a fixed argument, since al alone stands for its value.
    bool fixNodeAtArg() {
        return node(e.fixByOperatorValue(op, n, d, nc, nl, nu, al));
    }

    // Node bound k (0 lower, 1 upper) to v.
    bool setNode(int k, double v) {
        return node(k == 0 ? e.raiseLowerAny(nc, nl, nu, v) : e.lowerUpperAny(nc, nl, nu, v));
    }
    bool setArg(int i, double v) {
        return arg(i == 0 ? e.raiseLowerAny(ac, al, au, v) : e.lowerUpperAny(ac, al, au, v));
    }

    // Argument side i from the inverse at node bound k.
    bool backward(int i, int k, int branch) {
        const double y = k == 0 ? nodeLo() : nodeHi();
        double x = 0.0;
        if (unaryInverseOutward(x, op, y, n, d, branch, i == 0 ? -1 : 1) != 0) return true;
        return setArg(i, x);
    }

    // The common monotone step; -1 on infeasibility, else the changes.
    int step(int dir, int branch, bool aLo, bool aUp, bool nLo, bool nUp) {
        const bool A[2] = {aLo && hasL(ac), aUp && hasU(ac)};
        const bool N[2] = {nLo, nUp};
        if (isFixed(nc)) {
            double x = 0.0, t = 0.0;
            // The outward inverse is wanted here only for its code, which includes the range test.
            // The argument is then fixed at the nearest inverse t, because a one-sided x would
            // shift the fixed value.
            const int r = unaryInverseOutward(x, op, nl, n, d, branch, -1);
            if (r == 0 && evalInverse(t, nl, op, n, d, branch) >= 0 && std::isfinite(t))
                return arg(e.fixToValue(ac, al, au, t)) ? changes : -1;
            // A fixed node value outside the operator's range has no argument at all.
            if (r == -1) return fail();
            // No usable inverse: compare the node with the forward images
            // at the usable sides.
            for (int i = 0; i < 2; ++i) {
                if (!A[i]) continue;
                // On a decreasing piece the argument's lower side determines the node's upper
                // side, so the indices cross.
                const int k = dir > 0 ? i : 1 - i;
                double v = 0.0;
                const int s = unaryValueOutward(v, op, i == 0 ? al : au, n, d, k == 0 ? -1 : 1);
                if (s == 0 && !setNode(k, v)) return -1;
                // An image that overflows to +inf as a lower bound, or to -inf as an upper bound,
                // leaves no finite node value. Overflow to the other side bounds nothing and is
                // passed over.
                if (s == -9 && ((k == 0 && v > 0) || (k == 1 && v < 0))) return fail();
            }
            return changes;
        }
        for (int i = 0; i < 2; ++i) {
            const int k = dir > 0 ? i : 1 - i;
            if (A[i]) {
                double v = 0.0;
                const int s = unaryValueOutward(v, op, i == 0 ? al : au, n, d, k == 0 ? -1 : 1);
                if (s == 0) {
                    if (N[k]) {
                        // Positive when the image is tighter than the node bound, negative when
                        // the node bound is tighter and should cut the argument instead. If the
                        // node bound is absent this is infinite and the image is taken.
                        const double diff = k == 0 ? v - nodeLo() : nodeHi() - v;
                        if (diff == 0) continue;
                        if (diff < 0) {
                            if (!backward(i, k, branch)) return -1;
                            continue;
                        }
                    }
                    if (!setNode(k, v)) return -1;
                } else if (s == -9) {
                    if ((k == 0 && v > 0) || (k == 1 && v < 0)) return fail();
                }
            } else if (N[k]) {
                if (!backward(i, k, branch)) return -1;
            }
        }
        return changes;
    }
};

}  // namespace

// Uses the nearest value, not an outward one, since both bounds are to meet there. A domain error,
// an overflow or a non-finite value makes the node infeasible.
int GlobalNodeEngine::fixByOperatorValue(int op, int n, double d, int& code, double& lower,
                                         double& upper, double x) {
    double v = 0.0;
    if (evalOperator(v, x, op, n, d) < 0 || !std::isfinite(v)) return markInfeasible();
    return fixToValue(code, lower, upper, v);
}

namespace {

// Even powers (n >= 2 or n <= -2) and cosh and sech over an argument that
// straddles 0.
int straddle(UnaryRule& u) {
    GlobalNodeEngine& e = u.e;
    const bool two = bound_class.twoSided[u.ac] != 0;
    // The extreme of an even function over an interval around 0 lies at the end farther from 0:
    // for [-3, 2] m is 3, so a square is at most 9. With one side open there is no such limit, and
    // the node is left alone.
    const double m = two ? std::max(-u.al, u.au) : 0.0;
    double t = 0.0, r = 0.0;
    if (u.op == 2 && u.n > 0) {
        if (hasU(u.nc) && u.nu < 0) return u.fail();
        if (two && powIntOutward(t, m, u.n, 1) == 0 && !u.setNode(1, t)) return -1;
        if (!u.w) return u.changes;
        // y >= 4 with n = 2 gives |x| >= 2, and the root is rounded down so that no admissible x
        // is cut. The upper bound y <= 9 instead confines x to [-3, 3], with its root rounded up.
        if (hasL(u.nc) && u.nl > 0 && unaryInverseOutward(r, 2, u.nl, u.n, 0, 1, -1) == 0 &&
            !u.arg(e.magnitudeAtLeast(u.ac, u.al, u.au, r)))
            return -1;
        if (hasU(u.nc) && unaryInverseOutward(r, 2, u.nu, u.n, 0, 1, 1) == 0 &&
            !u.arg(e.restrictAny(u.ac, u.al, u.au, -r, r)))
            return -1;
        return u.changes;
    }
    if (u.op == 2) {  // n <= -2 even
        if (hasU(u.nc) && u.nu < 0) return u.fail();
        // Negative exponents swap the roles: the largest |x| gives the smallest node value. For x
        // in [-3, 2] and n = -2 the node is at least 1/9, y >= 4 means |x| <= 0.5, and y <= 4
        // means |x| >= 0.5.
        if (two && powIntOutward(t, m, u.n, -1) == 0 && !u.setNode(0, t)) return -1;
        if (!u.w) return u.changes;
        if (hasL(u.nc) && u.nl > 0 && unaryInverseOutward(r, 2, u.nl, u.n, 0, 1, 1) == 0 &&
            !u.arg(e.restrictAny(u.ac, u.al, u.au, -r, r)))
            return -1;
        if (hasU(u.nc) && unaryInverseOutward(r, 2, u.nu, u.n, 0, 1, -1) == 0 &&
            !u.arg(e.magnitudeAtLeast(u.ac, u.al, u.au, r)))
            return -1;
        return u.changes;
    }
    if (u.op == 39) {  // cosh
        if (two && unaryValueOutward(t, 39, m, 0, 0, 1) == 0 && !u.setNode(1, t)) return -1;
        if (hasU(u.nc) && unaryInverseOutward(r, 39, u.nu, 0, 0, 1, 1) == 0 &&
            !u.arg(e.restrictAny(u.ac, u.al, u.au, -r, r)))
            return -1;
        if (hasL(u.nc) && unaryInverseOutward(r, 39, u.nl, 0, 0, 1, -1) == 0 &&
            !u.arg(e.magnitudeAtLeast(u.ac, u.al, u.au, r)))
            return -1;
        return u.changes;
    }
    // sech
    if (two && unaryValueOutward(t, 41, m, 0, 0, -1) == 0 && !u.setNode(0, t)) return -1;
    if (hasL(u.nc) && u.nl != 0 && unaryInverseOutward(r, 41, u.nl, 0, 0, 1, 1) == 0 &&
        !u.arg(e.restrictAny(u.ac, u.al, u.au, -r, r)))
        return -1;
    // An upper bound of 1 is skipped because acosh 1 = 0 would exclude nothing around zero.
    if (hasU(u.nc) && u.nu < 1 - kEps && unaryInverseOutward(r, 41, u.nu, 0, 0, 1, -1) == 0 &&
        !u.arg(e.magnitudeAtLeast(u.ac, u.al, u.au, r)))
        return -1;
    return u.changes;
}

// Sign of a triple against the band (-b, b): +1 above -b, -1 below b.
int bandSign(int code, double lower, double upper, double b) {
    if (hasL(code) && lower > -b + kEps) return 1;
    if (hasU(code) && upper < b - kEps) return -1;
    return 0;
}

// Runs the rule on copies restricted to one branch (side < 0 lowers the
// upper bound to the given value, side > 0 raises the lower bound); true
// when the copies are infeasible, which is undone and counted.
bool refutes(GlobalNodeEngine& e, const UnaryRule& u, int nodeSide, double nodeBound,
             int argSide, double argBound) {
    int nc = u.nc, ac = u.ac;
    double nl = u.nl, nu = u.nu, al = u.al, au = u.au;
    bool empty = (nodeSide < 0 ? e.lowerUpperAny(nc, nl, nu, nodeBound)
                               : e.raiseLowerAny(nc, nl, nu, nodeBound)) < 0;
    if (!empty)
        empty = (argSide < 0 ? e.lowerUpperAny(ac, al, au, argBound)
                             : e.raiseLowerAny(ac, al, au, argBound)) < 0;
    if (!empty) empty = e.propagateUnary(nc, nl, nu, ac, al, au, u.op, u.n, u.d, 1) < 0;
    if (!empty) empty = e.isInfeasible() != 0;
    if (empty) {
        e.resetStatus();
        engine_counter_add(kCountRefute);
    }
    return empty;
}

// Decreasing on each of the branches x < ab and x > ab (node branch bounds
// +-nb), ab and nb being 0 or 1.
int twoBranch(UnaryRule& u, double nb, double ab) {
    GlobalNodeEngine& e = u.e;
    // acsc takes |x| >= 1: an argument strictly inside (-1, 1) is empty.
    if (u.op == 36 && bound_class.twoSided[u.ac] && u.al > -1 && u.au < 1) return u.fail();
    int sn = u.op == 43 ? bandSign(u.nc, u.nl, u.nu, 1.0) : intervalSign(u.nc, u.nl, u.nu);
    int sa = (u.op == 49 || u.op == 36) ? bandSign(u.ac, u.al, u.au, 1.0)
                                        : intervalSign(u.ac, u.al, u.au);
    if (sn * sa < 0) return u.fail();
    int s = sn != 0 ? sn : sa;
    if (s == 0) {
        // Finite lower bounds on both triples are needed to refute the negative branch. For y =
        // 1/x with x in [-2, 5] and y in [-0.25, 4], negative x forces y <= -0.5, so that branch
        // is empty. On the positive one x is then at least 0.25 and y at least 0.2.
        if (hasL(u.ac) && u.al < 0 && hasL(u.nc) && u.nl < 0 && refutes(e, u, -1, -nb, -1, -ab))
            s = 1;
        if (s == 0 && hasU(u.ac) && u.au > 0 && hasU(u.nc) && u.nu > 0 &&
            refutes(e, u, 1, nb, 1, ab))
            s = -1;
        // Both branches may still hold solutions, and a single interval cannot express the gap
        // between them.
        if (s == 0) return u.changes;
    }
    // Both triples to the side of s.
    int rn, ra;
    if (u.op == 43)
        rn = s > 0 ? e.beyondOne(u.nc, u.nl, u.nu) : e.belowMinusOne(u.nc, u.nl, u.nu);
    else
        rn = s > 0 ? e.positiveSide(u.nc, u.nl, u.nu) : e.negativeSide(u.nc, u.nl, u.nu);
    if (!u.node(rn)) return -1;
    if (u.op == 49)
        ra = s > 0 ? e.beyondOne(u.ac, u.al, u.au) : e.belowMinusOne(u.ac, u.al, u.au);
    else if (u.op == 36)
        ra = s > 0 ? e.raiseLowerAny(u.ac, u.al, u.au, 1.0) : e.lowerUpperAny(u.ac, u.al, u.au, -1.0);
    else
        ra = s > 0 ? e.positiveSide(u.ac, u.al, u.au) : e.negativeSide(u.ac, u.al, u.au);
    if (!u.arg(ra)) return -1;
    // Cutting to one side may have fixed the argument, so this is tested again before the step.
    if (isFixed(u.ac)) return u.fixNodeAtArg() ? u.changes : -1;
    const double abS = s * ab, nbS = s * nb;
    // A bound sitting on the branch edge is not used: for y = 1/x, 0 has neither an image nor an
    // inverse. Its partner on the other triple then supplies the bound.
    if (s < 0)
        return u.step(-1, s, true, hasU(u.ac) && u.au < abS, hasL(u.nc), hasU(u.nc) && u.nu < nbS);
    return u.step(-1, s, hasL(u.ac) && u.al > abS, true, hasL(u.nc) && u.nl > nbS, hasU(u.nc));
}

// The function increases on both pieces: x <= -1 goes with values above pi/2, x >= 1 with values
// below it. A piece is chosen from the argument, then from the node, then by a trial; if none
// decides, nothing changes.
int asecRule(UnaryRule& u) {
    GlobalNodeEngine& e = u.e;
    auto negative = [&] {
        return u.node(e.abovePiHalf(u.nc, u.nl, u.nu)) && u.arg(e.lowerUpperAny(u.ac, u.al, u.au, -1.0));
    };
    auto positive = [&] {
        return u.node(e.belowPiHalf(u.nc, u.nl, u.nu)) && u.arg(e.raiseLowerAny(u.ac, u.al, u.au, 1.0));
    };
    int b = 0;
    if (hasU(u.ac) && u.au < 1 - kEps) b = -1;
    else if (hasL(u.ac) && u.al > -1 + kEps) b = 1;
    else if (hasL(u.nc) && u.nl >= kPiHalf) b = -1;
    else if (hasU(u.nc) && u.nu <= kPiHalf) b = 1;
    else if (hasL(u.ac) && u.al < 0 && hasU(u.nc) && u.nu > kPiHalf) {
        // For x in [-2, 3] and y in [0.2, 1.8] the negative piece needs y >= acos(-0.5), about
        // 2.094, so it is refuted. The trial starts from the double below pi/2 and the opposite
        // one from the double above it, so rounding removes no value of the piece on trial.
        if (refutes(e, u, 1, kPiHalf, -1, -1.0)) b = 1;
    } else if (hasU(u.ac) && u.au > 0 && hasL(u.nc) && u.nl < kPiHalf) {
        if (refutes(e, u, -1, std::nextafter(kPiHalf, 4.0), 1, 1.0)) b = -1;
    }
    if (b == 0) return u.changes;
    if (!(b < 0 ? negative() : positive())) return -1;
    if (isFixed(u.ac)) return u.fixNodeAtArg() ? u.changes : -1;
    if (b < 0) return u.step(1, -1, true, true, hasL(u.nc) && u.nl > kPiHalf, true);
    return u.step(1, 1, true, true, true, hasU(u.nc) && u.nu < kPiHalf);
}

// x log x falls on (0, 1/e), rises after it and changes sign at 1. The node's sign therefore
// places x above or below 1 first, and the position against 1/e then selects the direction of the
// step.
int vlpRule(UnaryRule& u) {
    GlobalNodeEngine& e = u.e;
    const int s = intervalSign(u.nc, u.nl, u.nu);
    if (s >= 1) {
        if (!u.arg(e.raiseLowerAny(u.ac, u.al, u.au, 1.0))) return -1;
        if (isFixed(u.ac)) return u.fixNodeAtArg() ? u.changes : -1;
        return u.step(1, 1, true, true, true, hasU(u.nc));
    }
    if (!u.arg(e.positiveSide(u.ac, u.al, u.au))) return -1;
    if (isFixed(u.ac)) return u.fixNodeAtArg() ? u.changes : -1;
    if (s < 0) {
        if (!u.arg(e.lowerUpperAny(u.ac, u.al, u.au, 1.0))) return -1;
        if (isFixed(u.ac)) return u.fixNodeAtArg() ? u.changes : -1;
    }
    constexpr double kInvE = 0.36787944117144233;
    const int p = intervalPosition(u.ac, u.al, u.au, kInvE);
    if (p == 0) {
        double top = 0.0, a = -5e-9;
        if (hasU(u.ac) && u.au > 0 && unaryValueOutward(top, 64, u.au, 0, 0, 1) == 0) {
            double v = 0.0;
            if (hasL(u.ac) && u.al > 0 && unaryValueOutward(v, 64, u.al, 0, 0, 1) == 0) a = v;
            // With the minimum inside the argument's range, the largest value is at one of the
            // ends: for x in [0.1, 2] the ends give about -0.230 and 1.386, and the node's upper
            // bound becomes 1.386.
            if (!u.setNode(1, std::max(top, a))) return -1;
        }
        return u.changes;
    }
    // 1/e rounded lies below the true 1/e: p < 0 is the decreasing piece.
    if (p < 0) return u.step(-1, 1, hasL(u.ac) && u.al > 0, true, true, hasU(u.nc) && u.nu < 0);
    return u.step(1, 1, true, true, true, hasU(u.nc));
}

}  // namespace

void normalizeAbsentBounds(int code, double& lower, double& upper) {
    if (!hasL(code)) lower = -kInf;
    if (!hasU(code)) upper = kInf;
}

// Returns the weighted change count, or a negative code when infeasible. The usual order is to cut
// the argument to the domain, then fix the node if the argument is fixed, then pick a monotone
// piece. The cut comes first because it may itself fix the argument, and because the fixing
// evaluates the operator at al.
int GlobalNodeEngine::propagateUnary(int& nc, double& nl, double& nu, int& ac, double& al,
                                     double& au, int op, int n, double d, int w) {
    normalizeAbsentBounds(nc, nl, nu);
    normalizeAbsentBounds(ac, al, au);
    UnaryRule u{*this, nc, nl, nu, ac, al, au, op, n, d, w};
    auto fixedArg = [&] { return isFixed(ac); };
    auto fixNode = [&] { return u.fixNodeAtArg() ? u.changes : -1; };
    switch (op) {
    case 12:
        if (fixedArg()) return fixNode();
        // A lower node bound at or below 0 has no logarithm. Clearing its flag skips the inverse,
        // and the image of the argument replaces the bound.
        return u.step(1, 1, true, true, hasL(nc) && nl > 0, hasU(nc));
    case 8:
        if (!u.arg(positiveSide(ac, al, au))) return -1;
        if (fixedArg()) return fixNode();
        return u.step(1, 1, hasL(ac) && al > 0, true, hasL(nc), hasU(nc));
    case 2: {
        if (n == 0) return u.node(fixToValue(nc, nl, nu, 1.0)) ? u.changes : -1;
        if (fixedArg()) return fixNode();
        const bool even = n % 2 == 0;
        if (n > 0 && !even) return u.step(1, 1, true, true, hasL(nc), hasU(nc));
        if (n < 0 && !even) return twoBranch(u, 0.0, 0.0);
        const int s = intervalSign(ac, al, au);
        if (s == 0) return straddle(u);
        // The sign of x serves as both direction and branch. For x in [-3, -1] and n = 2 the
        // square is decreasing, so -3 gives the node's upper bound 9.
        if (n > 0) return u.step(s, s, true, true, true, hasU(nc));
        // n <= -2: decreasing for x > 0, increasing for x < 0.
        if (s < 0) return u.step(1, s, true, hasU(ac) && au < 0, hasL(nc) && nl > 0, hasU(nc));
        return u.step(-1, s, hasL(ac) && al > 0, true, hasL(nc) && nl > 0, hasU(nc));
    }
    case 3:
        if (d > 0) {
            if (!u.arg(raiseLowerAny(ac, al, au, 0.0))) return -1;
            if (fixedArg()) return fixNode();
            return u.step(1, 1, true, true, true, hasU(nc));
        }
        if (!u.arg(positiveSide(ac, al, au))) return -1;
        if (fixedArg()) return fixNode();
        return u.step(-1, 1, hasL(ac) && al > 0, true, hasL(nc) && nl > 0, hasU(nc));
    case 70:
        if (d == 0) return 0;
        if (fixedArg()) return fixNode();
        // A negative exponent makes this behave like 1/x, with one decreasing piece on each side
        // of 0.
        if (d < 0) return twoBranch(u, 0.0, 0.0);
        return u.step(1, 1, true, true, hasL(nc), hasU(nc));
    case 32:
    case 33:
        if (!u.arg(restrictAny(ac, al, au, -1.0, 1.0))) return -1;
        if (fixedArg()) return fixNode();
        return u.step(op == 32 ? 1 : -1, 1, true, true, true, true);
    case 34:
        if (fixedArg()) return fixNode();
        // A node bound at or beyond pi/2 in magnitude has no finite inverse. With nu = 2 and x <=
        // 1, the flag is false and the image pi/4 becomes the upper bound.
        return u.step(1, 1, true, true, hasL(nc) && nl > -kPiHalf, hasU(nc) && nu < kPiHalf);
    case 35: return asecRule(u);
    case 36:
        if (fixedArg()) return fixNode();
        return twoBranch(u, 0.0, 1.0);
    case 37:
        if (fixedArg()) return fixNode();
        return u.step(-1, 1, true, true, hasL(nc) && nl > 0, hasU(nc) && nu < kPi);
    case 38:
    case 44:
        if (fixedArg()) return fixNode();
        return u.step(1, 1, true, true, hasL(nc), hasU(nc));
    case 39:
    case 41: {
        if (fixedArg()) return fixNode();
        const int s = intervalSign(ac, al, au);
        if (s == 0) return straddle(u);
        if (op == 39) return u.step(s, s, true, true, hasL(nc), hasU(nc));
        // sech runs opposite to cosh on both sides of 0, hence the reversed direction with the
        // branch unchanged.
        return u.step(-s, s, true, true, hasL(nc) && nl > 0, hasU(nc));
    }
    case 40:
        if (fixedArg()) return fixNode();
        return u.step(1, 1, true, true, hasL(nc) && nl > -1, hasU(nc) && nu < 1);
    case 42:
    case 48:
        if (fixedArg()) return fixNode();
        return twoBranch(u, 0.0, 0.0);
    case 43:
        // The hyperbolic cotangent takes no value in [-1, 1], so a node confined there has no
        // solution. This precedes the fixed-argument test and so covers that case too.
        if (bound_class.twoSided[nc] && nl >= -1 && nu <= 1) return markInfeasible();
        if (fixedArg()) return fixNode();
        return twoBranch(u, 1.0, 0.0);
    case 45:
        if (!u.arg(raiseLowerAny(ac, al, au, 1.0))) return -1;
        if (fixedArg()) return fixNode();
        return u.step(1, 1, hasL(ac) && al > 1, true, hasL(nc) && nl > 0, hasU(nc));
    case 46:
        if (!u.arg(restrictUnitStrict(ac, al, au))) return -1;
        if (fixedArg()) return fixNode();
        // The ends -1 and 1 have no finite image, so an argument bound lying there is left out and
        // the node bound is used instead.
        return u.step(1, 1, hasL(ac) && al > -1, hasU(ac) && au < 1, hasL(nc), hasU(nc));
    case 47:
        if (!u.arg(positiveSide(ac, al, au))) return -1;
        // acosh(1/x) needs 0 < x <= 1, so both cuts come before the decreasing step.
        if (!u.arg(lowerUpperAny(ac, al, au, 1.0))) return -1;
        if (fixedArg()) return fixNode();
        return u.step(-1, 1, hasL(ac) && al > 0, hasU(ac) && au < 1, hasL(nc) && nl > 0, hasU(nc));
    case 49:
        if (bound_class.twoSided[ac] && al >= -1 && au <= 1) return markInfeasible();
        if (fixedArg()) return fixNode();
        return twoBranch(u, 0.0, 1.0);
    case 64: return vlpRule(u);
    // An operator without a rule reports no changes and leaves its bounds as they stand, apart
    // from absent ones now held as infinities.
    default: return 0;
    }
}
