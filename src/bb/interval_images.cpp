// Outward-rounded images of bound triples.
#include "bb/interval_images.h"

#include <algorithm>
#include <cmath>

#include "simplex/bound_triples.h"
#include "bb/global_eval.h"
#include "bb/outward_round.h"
#include "simplex/bound_codes.h"

namespace {

// Carries bounds, held as a code with a lower and an upper end, through scaling, division, shifts,
// sums and products, rounding computed ends outward so that the true range stays covered. Codes 0
// to 4 mean fixed, two-sided, lower only, upper only and free, and 5 to 13 are their integer
// forms. An end the code does not claim may hold a stale value, so the code has to be read first.
// scaleBounds and divideBounds share one template, which affineBounds and the fixed case of
// productBounds reach through them.
bool isIntCode(int code) { return code >= 5 && code <= 13; }
bool hasLower(int code) { return bound_class.hasLower[code] != 0; }
bool hasUpper(int code) { return bound_class.hasUpper[code] != 0; }


// A computed interval [l, u]: code 0 when it is a single point, else 1.
void setBox(int& code, double& lower, double& upper, double l, double u) {
    lower = l;
    upper = u;
    code = (l == u) ? 0 : 1;
}

}  // namespace

namespace {

// Image of a triple under t -> t*c (or t/c), rounded outward: `dn` and `up`
// give the outward bounds of one end's image, `mid` its nearest value, and
// `intFactor` tells whether the factor is integral (free integer codes).
template <class Dn, class Up, class Mid>
void scaleWith(int& code, double& lower, double& upper, double c, bool intFactor, Dn dn, Up up,
               Mid mid) {
    // Zero is handled first because it closes open sides too: a free triple becomes the fixed
    // value 0.
    if (c == 0.0) {
        code = isIntCode(code) ? 5 : 0;
        lower = upper = 0.0;
        return;
    }
    // A negative factor swaps the ends: [2, 5] times -3 takes its lower end from 5, about -15, and
    // its upper end from 2, about -6. These values count only where the code claims the end they
    // came from.
    const double lo = c > 0 ? dn(lower) : dn(upper);
    const double hi = c > 0 ? up(upper) : up(lower);
    if (isIntCode(code)) {
        int kl = 0, ku = 0;
        if (bound_class.fixed[code]) {
            if (isIntegralTol10(mid(lower), kl)) {
                code = fixed_int_code(kl);
                lower = upper = kl;
            } else {
                setBox(code, lower, upper, dn(lower), up(lower));
            }
        } else if (bound_class.twoSided[code]) {
            if (isIntegralTol10(lo, kl) && isIntegralTol10(hi, ku) && kl <= ku) {
                code = int_bound_code(kl, ku);
                lower = kl;
                upper = ku;
            } else {
                code = 1;
                lower = lo;
                upper = hi;
            }
        } else if (code == 13) {
            // There is no end to test, so the factor decides: code 13 times 3 stays 13, times 0.5
            // it becomes 4.
            if (!intFactor) code = 4;
        } else {
            // One-sided: the present bound maps to the side given by c's sign.
            const bool fromLower = code == 11;
            const double b = fromLower ? lower : upper;
            // True when the bound ends up as a lower one. Code 11 with lower 2 and c = -3 gives
            // false, so the result is the upper bound -6.
            const bool toLower = fromLower == (c > 0);
            int k = 0;
            if (isIntegralTol10(mid(b), k)) {
                code = toLower ? 11 : 12;
                (toLower ? lower : upper) = k;
            } else {
                code = toLower ? 2 : 3;
                if (toLower)
                    lower = dn(b);
                else
                    upper = up(b);
            }
        }
        return;
    }
    if (bound_class.fixed[code]) {
        // Rounding may pull the two ends of a fixed value apart; setBox then turns the code from 0
        // to 1.
        setBox(code, lower, upper, std::min(lo, hi), std::max(lo, hi));
        return;
    }
    if (bound_class.twoSided[code]) {
        lower = lo;
        upper = hi;
    } else if (hasLower(code)) {
        if (c > 0) {
            lower = lo;
        } else {
            // The bound changes sides: code 2 with lower 4 and c = -2 becomes code 3 with upper
            // about -8.
            upper = hi;
            code = 3;
        }
    } else if (hasUpper(code)) {
        if (c > 0) {
            upper = hi;
        } else {
            lower = lo;
            code = 2;
        }
    }
}

}  // namespace

int continuousShape(int code) {
    if (!isIntCode(code)) return code;
    if (code <= 7) return 0;
    if (code <= 10) return 1;
    return code == 11 ? 2 : (code == 12 ? 3 : 4);
}

void addIntervalBounds(int& code, double& lower, double& upper, double dLo, double dHi) {
    if (dLo == dHi) {
        // A single added value goes to shiftBounds, which can keep a fixed triple fixed; the path
        // below cannot.
        shiftBounds(code, lower, upper, dLo);
        return;
    }
    code = continuousShape(code);
    const bool fixed = bound_class.fixed[code] != 0;
    if (hasLower(code)) lower = addDown(lower, dLo);
    if (hasUpper(code)) upper = addUp(upper, dHi);
    // A fixed value plus a real interval is an interval: 3 plus [1, 2] gives [4, 5] with code 1.
    if (fixed) code = 1;
}

void scaleBounds(int& code, double& lower, double& upper, double c) {
    int k = 0;
    scaleWith(
        code, lower, upper, c, isIntegralTol10(c, k) != 0, [c](double v) { return mulDown(c, v); },
        [c](double v) { return mulUp(c, v); }, [c](double v) { return c * v; });
}

void divideBounds(int& code, double& lower, double& upper, double c) {
    int k = 0;
    // Dividing by c maps like a factor of sign c; c = 0 is refused.
    if (c == 0.0) return;
    // Integrality is asked of 1/c, the factor really applied: dividing by 0.5 doubles and keeps
    // code 13, dividing by 3 gives code 4.
    scaleWith(
        code, lower, upper, c, isIntegralTol10(1.0 / c, k) != 0,
        [c](double v) { return divDown(v, c); }, [c](double v) { return divUp(v, c); },
        [c](double v) { return v / c; });
}

void affineBounds(int& code, double& lower, double& upper, int rc, double a, double b, double c,
                  double d) {
    // Gives the bounds of c*x + d, with the scaling before the shift: x in [1, 4] with c = 2 and d
    // = 3 goes to [2, 8] and then [5, 11]. The identity steps are skipped, which spares a needless
    // outward rounding.
    copyBounds(code, lower, upper, rc, a, b);
    if (c != 1.0) scaleBounds(code, lower, upper, c);
    if (d != 0.0) shiftBounds(code, lower, upper, d);
}

void reciprocalScaleBounds(int& code, double& lower, double& upper, int rc, double a, double b,
                           double c) {
    copyBounds(code, lower, upper, rc, a, b);
    if (c != 1.0) divideBounds(code, lower, upper, c);
}

void affineBoundsOfNode(int& code, double& lower, double& upper, const int* codes,
                        const double* lowers, const double* uppers, int node, double c, double d) {
    // A negative node stands for a constant term, so the result is the fixed value d whatever c
    // is.
    if (node < 0) {
        code = 0;
        lower = upper = d;
        return;
    }
    affineBounds(code, lower, upper, codes[node], lowers[node], uppers[node], c, d);
}

void shiftBounds(int& code, double& lower, double& upper, double d) {
    if (d == 0.0) return;
    int k = 0;
    if (isIntCode(code) && isIntegralTol10(d, k)) {
        if (hasLower(code)) lower += k;
        if (hasUpper(code)) upper += k;
        return;
    }
    // The code is changed before the side tests, which then read the continuous form.
    if (isIntCode(code)) code = continuousShape(code);
    const bool fixed = bound_class.fixed[code] != 0;
    if (hasLower(code)) lower = addDown(lower, d);
    if (hasUpper(code)) upper = addUp(upper, d);
    if (fixed && lower != upper) code = 1;
}

// The factors come in by value, so the result may be written over a variable that also supplied a
// factor.
void productBounds(int& code, double& lower, double& upper, int c1, double a1, double b1,
                   int c2, double a2, double b2) {
    if (bound_class.fixed[c1] || bound_class.fixed[c2]) {
        const bool firstFixed = bound_class.fixed[c1] != 0;
        const double f = firstFixed ? a1 : a2;
        code = firstFixed ? c2 : c1;
        lower = firstFixed ? a2 : a1;
        upper = firstFixed ? b2 : b1;
        if (f != 1.0) scaleBounds(code, lower, upper, f);
        return;
    }
    const bool two1 = bound_class.twoSided[c1] != 0, two2 = bound_class.twoSided[c2] != 0;
    if (two1 && two2) {
        // The extremes of the four corners give the interval product.
        lower = std::min(std::min(mulDown(a1, a2), mulDown(a1, b2)),
                         std::min(mulDown(b1, a2), mulDown(b1, b2)));
        upper = std::max(std::max(mulUp(a1, a2), mulUp(a1, b2)),
                         std::max(mulUp(b1, a2), mulUp(b1, b2)));
        // The code is 1 even when both factors are integer, so integrality is not carried through
        // this case.
        code = 1;
        return;
    }
    // Order so that a two-sided factor comes first.
    if (!two1 && two2) {
        // Code and both ends have to move together. The product does not depend on the order, and
        // the case below needs to look only at the first factor.
        std::swap(c1, c2);
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const bool lo1 = hasLower(c1), up1 = hasUpper(c1), lo2 = hasLower(c2), up2 = hasUpper(c2);
    const bool two = bound_class.twoSided[c1] != 0;
    // Free unless a case below proves a side. A first factor that can take both signs times an
    // open-ended one is unbounded both ways and stays so.
    code = 4;
    if (two) {
        const bool xPos = a1 >= 0, xNeg = b1 <= 0;
        if (lo2 && !up2) {
            // The sign of a2 picks the end of x: for x in [2, 5], y >= -3 gives a lower bound of
            // about -15 from b1, while y >= 3 gives about 6 from a1.
            if (xPos) code = 2, lower = a2 < 0 ? mulDown(a2, b1) : mulDown(a2, a1);
            else if (xNeg) code = 3, upper = a2 < 0 ? mulUp(a2, a1) : mulUp(a2, b1);
        } else if (up2 && !lo2) {
            if (xPos) code = 3, upper = b2 > 0 ? mulUp(b2, b1) : mulUp(b2, a1);
            else if (xNeg) code = 2, lower = b2 > 0 ? mulDown(b2, a1) : mulDown(b2, b1);
        }
        return;
    }
    // Neither factor is two-sided.
    if (lo1 && !up1) {
        // A bound exists only if both factors keep their sign: x >= 2 and y <= -3 give at most
        // about -6, but x >= 2 with y >= -1 can go either way without limit.
        if (a1 >= 0) {
            if (lo2 && a2 >= 0) code = 2, lower = mulDown(a1, a2);
            else if (up2 && b2 <= 0) code = 3, upper = mulUp(a1, b2);
        }
    } else if (up1 && !lo1) {
        if (b1 <= 0) {
            if (lo2 && a2 >= 0) code = 3, upper = mulUp(b1, a2);
            else if (up2 && b2 <= 0) code = 2, lower = mulDown(b1, b2);
        }
    }
}
