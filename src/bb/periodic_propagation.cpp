// Interval propagation through sine and tangent nodes, and the natural
// ranges of c*f(x) per operator. Multiples of pi come from a two-double
// constant; each bound derived from one is widened by its error, and the
// cuts that move an end into another period are made only when certain.
#include <cmath>
#include <limits>

#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "bb/outward_round.h"
#include "bb/unary_bounds.h"
#include "simplex/bound_codes.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// 2*pi = kTwoPiHi + kTwoPiLo (+ less than 1e-32); pi likewise.
constexpr double kTwoPiHi = 6.283185307179586, kTwoPiLo = 2.4492935982947064e-16;
constexpr double kPiHi = 3.141592653589793, kPiLo = 1.2246467991473532e-16;
// Beyond this magnitude an end is not placed in its period.
constexpr double kFarArg = 1e15;
constexpr double kNodeMargin = 1e-7;

bool hasL(int c) { return bound_class.hasLower[c] != 0; }
bool hasU(int c) { return bound_class.hasUpper[c] != 0; }

// An enclosure [lo, hi] of a real number.
struct Iv {
    double lo, hi;
};
Iv operator+(Iv a, Iv b) { return {addDown(a.lo, b.lo), addUp(a.hi, b.hi)}; }
Iv operator-(Iv a, Iv b) { return {subDown(a.lo, b.hi), subUp(a.hi, b.lo)}; }
Iv point(double x) { return {x, x}; }
// k*pi for an integral double k (m = 1) or k*2pi (m = 2).
Iv piMultiple(double k, int m) {
    const double h = m == 2 ? kTwoPiHi : kPiHi, l = m == 2 ? kTwoPiLo : kPiLo;
    const double p = k * h;
    const double e = std::fma(k, h, -p);  // exact error of the product
    const double v = p + (e + k * l);
    // Rounding of the sums and the neglected tail of the constant.
    const double err = 4 * (std::nextafter(std::fabs(v), kInf) - std::fabs(v)) + std::fabs(k) * 1e-31;
    return {subDown(v, err), addUp(v, err)};
}
// A library value widened outward (exact at 0).
Iv lib(double v) { return v == 0.0 ? point(0.0) : Iv{widenDown(v), widenUp(v)}; }

// Integer part of q with the rounding tolerance 1e-10.
double floorTol(double q) {
    const double k = std::floor(q);
    return (k + 1 - q <= 1e-10) ? k + 1 : k;
}

// k of the period of x: x - 2k*pi lies in [-pi/2, 1.5pi).
double periodOf(double x) {
    double k = floorTol(x / kTwoPiHi);
    if (x - (2 * k + 1.5) * kPiHi >= 0) k += 1;
    return k;
}

}  // namespace

int GlobalNodeEngine::propagateSin(int& nc, double& nl, double& nu, int& ac, double& al,
                                   double& au) {
    normalizeAbsentBounds(nc, nl, nu);
    normalizeAbsentBounds(ac, al, au);
    if (bound_class.free[ac]) return 0;
    const bool L = hasL(nc) && nl + 1 > kNodeMargin;
    const bool U = hasU(nc) && nu - 1 < -kNodeMargin;
    Iv a{0, 0}, b{0, 0};
    const bool aOk = L && nl <= 1 && std::isfinite(std::asin(nl));
    const bool bOk = U && nu >= -1 && std::isfinite(std::asin(nu));
    if (aOk) a = lib(std::asin(nl));
    if (bOk) b = lib(std::asin(nu));
    const Iv pi = {kPiHi, std::nextafter(kPiHi + kPiLo, kInf)};
    int changes = 0;
    auto add = [&](int r) {
        if (r < 0 || isInfeasible()) return false;
        changes += r;
        return true;
    };
    // 2. Cut the ends while the argument spans a period or more.
    for (int pass = 0; pass < 4 && (aOk || bOk); ++pass) {
        if (bound_class.twoSided[ac] && au - al < kTwoPiHi) break;
        bool changed = false, lowerSeen = false;
        for (int end = 1; end >= 0; --end) {
            if (end == 1 ? !hasU(ac) : !hasL(ac)) continue;
            if (end == 0) lowerSeen = true;
            const double x = end == 1 ? au : al;
            if (!(std::fabs(x) <= kFarArg)) continue;
            const Iv base = piMultiple(periodOf(x), 2);
            const Iv r = point(x) - base;
            int res = 0;
            if (aOk) {
                const Iv hiEnd = pi - a;  // pi - a
                if (end == 1) {
                    if (r.hi < a.lo)
                        res = lowerUpperAny(ac, al, au, (base - pi - a).hi);
                    else if (r.lo > hiEnd.lo)
                        res = lowerUpperAny(ac, al, au, (base + hiEnd).hi);
                } else {
                    if (r.lo < a.lo)
                        res = raiseLowerAny(ac, al, au, (base + a).lo);
                    else if (r.lo > hiEnd.hi)
                        res = raiseLowerAny(ac, al, au, (base + pi + pi + a).lo);
                }
                if (!add(res)) return -1;
                changed = changed || res > 0;
            }
            if (bOk) {
                const Iv far = pi - b;
                const double y = end == 1 ? au : al;
                const Iv rr = point(y) - base;
                if (rr.lo > b.hi && rr.hi < far.lo) {
                    res = end == 1 ? lowerUpperAny(ac, al, au, (base + b).hi)
                                   : raiseLowerAny(ac, al, au, (base + far).lo);
                    if (!add(res)) return -1;
                    changed = changed || res > 0;
                }
            }
        }
        if (!changed || lowerSeen) break;
    }
    // 3. An argument narrower than a period.
    if (!bound_class.twoSided[ac] || !(au - al < kTwoPiHi) || !(std::fabs(al) <= kFarArg) ||
        !(std::fabs(au) <= kFarArg))
        return changes;
    const Iv base = piMultiple(periodOf(al), 2);
    Iv h = point(au) - base;
    if (aOk && h.hi < (pi + pi + a).lo) {
        if (!add(restrictAny(ac, al, au, (base + a).lo, (base + pi - a).hi))) return -1;
    }
    h = point(au) - base;
    Iv l = point(al) - base;
    if (bOk) {
        int res = 0;
        if (h.hi < (pi - b).lo)
            res = lowerUpperAny(ac, al, au, (base + b).hi);
        else if (l.lo >= b.hi && h.hi < (pi + pi + pi - b).lo)
            res = restrictAny(ac, al, au, (base + pi - b).lo, (base + pi + pi + b).hi);
        if (!add(res)) return -1;
    }
    if (bound_class.fixed[ac]) {
        const int r = fixToValue(nc, nl, nu, std::sin(al));
        return r < 0 ? -1 : changes + r;
    }
    h = point(au) - base;
    l = point(al) - base;
    const Iv sl = lib(std::sin(al)), sh = lib(std::sin(au));
    const double half = kPiHi / 2, threeHalf = 1.5 * kPiHi, fiveHalf = 2.5 * kPiHi;
    int res = 0;
    if (h.hi <= half)
        res = restrictAny(nc, nl, nu, sl.lo, sh.hi);  // rising piece
    else if (l.lo <= half)
        res = h.lo > threeHalf ? 0 : raiseLowerAny(nc, nl, nu, std::min(sl.lo, sh.lo));
    else if (h.hi <= threeHalf)
        res = restrictAny(nc, nl, nu, sh.lo, sl.hi);  // falling piece
    else if (h.lo <= fiveHalf)
        res = lowerUpperAny(nc, nl, nu, std::max(sl.hi, sh.hi));  // trough inside
    if (!add(res)) return -1;
    return changes;
}

int GlobalNodeEngine::propagateTan(int& nc, double& nl, double& nu, int& ac, double& al,
                                   double& au) {
    normalizeAbsentBounds(nc, nl, nu);
    normalizeAbsentBounds(ac, al, au);
    int changes = 0;
    auto add = [&](int r) {
        if (r < 0 || isInfeasible()) return false;
        changes += r;
        return true;
    };
    const Iv halfPi = {kPiHi / 2, std::nextafter(kPiHi / 2, kInf)};
    const Iv pi = {kPiHi, std::nextafter(kPiHi + kPiLo, kInf)};
    // Branch centre of x: k*pi with x - k*pi in [-pi/2, pi/2).
    auto centre = [](double x) {
        double k = std::floor(x / kPiHi);
        if (x >= k * kPiHi + kPiHi / 2) k += 1;
        return piMultiple(k, 1);
    };
    if (bound_class.fixed[ac]) {
        if (std::cos(al) == 0.0) return markInfeasible();
        const double t = std::tan(al);
        if (!std::isfinite(t)) return 0;
        return fixToValue(nc, nl, nu, t);
    }
    // 1. The ends against the node's bounds within their branches.
    if (hasU(ac) && hasU(nc) && std::fabs(au) <= kFarArg) {
        const Iv c = centre(au);
        const Iv t = c + lib(std::atan(nu));
        if (!add(lowerUpperAny(ac, al, au, t.hi))) return -1;
        if (bound_class.twoSided[ac] && al > (t - pi).hi && !add(raiseLowerAny(ac, al, au, (c - halfPi).lo)))
            return -1;
    }
    if (hasL(ac) && hasL(nc) && std::fabs(al) <= kFarArg) {
        const Iv c = centre(al);
        const Iv t = c + lib(std::atan(nl));
        if (!add(raiseLowerAny(ac, al, au, t.lo))) return -1;
        if (bound_class.twoSided[ac] && au < (t + pi).lo && !add(lowerUpperAny(ac, al, au, (c + halfPi).hi)))
            return -1;
    }
    // 2. Both ends on one branch: the node between their values.
    if (!bound_class.fixed[ac] && bound_class.twoSided[ac] && std::fabs(al) <= kFarArg &&
        std::fabs(au) <= kFarArg) {
        const Iv c = centre(al);
        if ((point(au) - c).hi < halfPi.lo) {
            if (std::cos(al) != 0.0 && std::isfinite(std::tan(al)) &&
                !add(raiseLowerAny(nc, nl, nu, lib(std::tan(al)).lo)))
                return -1;
            if (std::cos(au) != 0.0 && std::isfinite(std::tan(au)) &&
                !add(lowerUpperAny(nc, nl, nu, lib(std::tan(au)).hi)))
                return -1;
        }
    }
    if (bound_class.fixed[ac]) {
        if (std::cos(al) == 0.0) return markInfeasible();
        const double t = std::tan(al);
        if (!std::isfinite(t)) return changes;
        const int r = fixToValue(nc, nl, nu, t);
        return r < 0 ? -1 : changes + r;
    }
    return changes;
}

int GlobalNodeEngine::applyOperatorRange(int& code, double& lower, double& upper, int op, int n,
                                         double d, double c) {
    const double halfUp = std::nextafter(kPiHi / 2, kInf);
    const double piUp = std::nextafter(kPiHi + kPiLo, kInf);
    const double invEUp = 0.36787944117144233;  // above 1/e
    const bool isInt = is_first_int_family(code);
    const double m = std::fabs(c);
    auto strictSign = [&] {
        return c >= 0 ? positiveSide(code, lower, upper) : negativeSide(code, lower, upper);
    };
    auto sign = [&] {
        return c >= 0 ? raiseLowerAny(code, lower, upper, 0.0) : lowerUpperAny(code, lower, upper, 0.0);
    };
    // Within [-w, w]; ends excluded for integer codes when asked.
    auto within = [&](double w, bool open) {
        if (open && isInt) return restrictAbsBelow(code, lower, upper, w);
        return restrictAny(code, lower, upper, -w, w);
    };
    // Between 0 and v (either order); ends excluded for integer codes when asked.
    auto between = [&](double v, bool open) {
        const double lo = std::min(0.0, v), hi = std::max(0.0, v);
        if (!(open && isInt)) return restrictAny(code, lower, upper, lo, hi);
        const int r = raiseLowerAbove(code, lower, upper, lo);
        if (r < 0) return -1;
        const int s = lowerUpperBelow(code, lower, upper, hi);
        return s < 0 ? -1 : r + s;
    };
    switch (op) {
    case 2:
        if (n % 2 != 0) return 0;
        return n < 0 ? strictSign() : sign();
    case 3: return d < 0 ? strictSign() : sign();
    case 12: return strictSign();
    case 54:
    case 45:
    case 47: return sign();
    case 26: return within(m, false);
    case 32:
    case 36: return within(mulUp(m, halfUp), false);
    case 34: return within(mulUp(m, halfUp), true);
    case 33:
    case 35: return between(c >= 0 ? mulUp(c, piUp) : mulDown(c, piUp), false);
    case 37: return between(c >= 0 ? mulUp(c, piUp) : mulDown(c, piUp), true);
    case 39: return c >= 0 ? raiseLowerAny(code, lower, upper, c) : lowerUpperAny(code, lower, upper, c);
    case 40: return within(m, true);
    case 41: {
        const int r = c >= 0 ? lowerUpperAny(code, lower, upper, c) : raiseLowerAny(code, lower, upper, c);
        if (r < 0 || isInfeasible()) return -1;
        const int s = strictSign();
        return s < 0 ? -1 : r + s;
    }
    case 64:
        return c >= 0 ? raiseLowerAny(code, lower, upper, mulDown(-c, invEUp))
                      : lowerUpperAny(code, lower, upper, mulUp(-c, invEUp));
    default: return 0;
    }
}
