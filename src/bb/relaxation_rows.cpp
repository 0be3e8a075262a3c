// Relaxation rows of the node LP: equations and one-sided line rows between
// LP columns, the envelope of a product or quotient node, and tangents and
// secants of a unary node. Rows are appended to the engine's triplet
// buffers; an inequality is a row with a new auxiliary column t (kind 1)
// whose bounds carry it.
#include <cmath>
#include <cstdint>

#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// Writes rows as (row, column, value) triplets into relRow_, relCol_ and relVal_, with right-hand
// sides in the simplex object. Equations with a factor of 1 or -1 are recorded as column
// substitutions instead. For an inequality, addLinkColumnRow writes alpha*w + beta*x - t = 0 with
// t unbounded, and setSide then puts the limit on t. The envelope and unary methods read the
// column bounds as they stand at the call, so their rows hold only over those bounds. A new row or
// column takes the caller's old count as its index.
constexpr double kPi = 3.141592653589793;
constexpr double kSechKnee = 0.8813735870195429;

bool inWindow(double m) { return std::fabs(m) > 1e-5 && std::fabs(m) < 1e5; }

// Extends v to n entries (new ones zero), growing the capacity by half at
// least so that appending row after row stays linear.
template <class T>
void coverCount(SxVec<T>& v, int n) {
    if (v.count >= n) return;
    if (v.capacity < n) {
        // Done in 64 bits because one and a half times a large int capacity can overflow.
        const int64_t c = static_cast<int64_t>(v.capacity) + v.capacity / 2;
        v.grow(sx_checked_size(c > n ? c : n));
    }
    v.resize(n);
}

// The simplex object's per-column arrays cover column j.
void coverColumn(SxAD& sx, int j) {
    coverCount(sx.boundType_, j + 1);
    coverCount(sx.lower_, j + 1);
    coverCount(sx.upper_, j + 1);
    coverCount(sx.colKind_, j + 1);
}

double ceilTol(double x) { return std::ceil(x - 1e-10); }
double floorTol(double x) { return std::floor(x + 1e-10); }

}  // namespace

// Moves both ends by the same whole number of periods, so lower lands in the first period while
// upper may lie beyond it. With period 2*pi, [-1, 1] gives k = -1 and becomes about [5.28, 7.28].
void shiftIntoFirstPeriod(double period, double& lower, double& upper) {
    const double k = std::floor(lower / period);
    lower -= k * period;
    upper -= k * period;
    if (lower < 0.0) lower = 0.0;
}

namespace {
// Appends the row's entries; the right-hand side goes to the simplex object.
struct RowWriter {
    GlobalNodeEngine& e;
    int begin(int* rowCount, double rhs) {
        SxAD& sx = *e.sx_;
        const int r = (*rowCount)++;
        coverCount(sx.rowConst_, r + 1);
        sx.rowConst_[r] = rhs;
        return r;
    }
    void entry(int r, int col, double v) {
        e.relRow_.push(r);
        e.relCol_.push(col);
        e.relVal_.push(v);
    }
};
}  // namespace

void GlobalNodeEngine::addScaledEquation(int* rowCount, int w, int x, double c) {
    if (std::fabs(c) == 1.0) {
        recordColumnSubstitution(w, x, c);
        return;
    }
    RowWriter rw{*this};
    const int r = rw.begin(rowCount, 0.0);
    rw.entry(r, w, 1.0);
    rw.entry(r, x, -c);
}

// w = a*b*x is written as w/a - b*x = 0, so a must not be zero. a = 4, b = 0.5 gives 0.25*w -
// 0.5*x = 0, while a = 2, b = 0.5 needs no row.
void GlobalNodeEngine::addProductEquation(int* rowCount, int w, int x, double a, double b) {
    if (std::fabs(a * b) == 1.0) {
        recordColumnSubstitution(w, x, a * b);
        return;
    }
    RowWriter rw{*this};
    const int r = rw.begin(rowCount, 0.0);
    rw.entry(r, w, 1.0 / a);
    rw.entry(r, x, -b);
}

// w = a*(b*x + d) is written as w/a - b*x = d. A recorded substitution carries a factor but no
// offset, so d != 0 forces a row even when |a*b| is 1.
void GlobalNodeEngine::addAffineEquation(int* rowCount, int w, int x, double a, double b,
                                         double d) {
    if (d == 0.0) {
        addProductEquation(rowCount, w, x, a, b);
        return;
    }
    RowWriter rw{*this};
    const int r = rw.begin(rowCount, d);
    rw.entry(r, w, 1.0 / a);
    rw.entry(r, x, -b);
}

// A negative w or x leaves that column out. The caller must bound the returned t, because a t left
// at type 4 makes the row restrict nothing.
int GlobalNodeEngine::addLinkColumnRow(int* rowCount, int* colCount, int w, int x, double alpha,
                                       double beta) {
    SxAD& sx = *sx_;
    const int t = (*colCount)++;
    coverColumn(sx, t);
    sx.colKind_[t] = 1;
    sx.boundType_[t] = 4;
    sx.lower_[t] = sx.upper_[t] = 0.0;
    RowWriter rw{*this};
    const int r = rw.begin(rowCount, 0.0);
    if (w >= 0) rw.entry(r, w, alpha);
    if (x >= 0) rw.entry(r, x, beta);
    rw.entry(r, t, -1.0);
    return t;
}

namespace {
// t >= r (sense >= 1) or t <= r.
void setSide(SxAD& sx, int t, int sense, double r) {
    if (sense >= 1) {
        sx.boundType_[t] = 2;
        sx.lower_[t] = r;
    } else {
        sx.boundType_[t] = 3;
        sx.upper_[t] = r;
    }
}
}  // namespace

// The line w = y0 + m*(x - x0) becomes w - m*x against r. For |m| > 10 the row is divided by |m|,
// which is positive, so the sense stays. With m = 50, y0 = 3, x0 = 2, r is -97 and the row 0.02*w
// - x gets the bound -1.94.
int GlobalNodeEngine::addLineRow(int* rowCount, int* colCount, int w, int x, double m, double y0,
                                 double x0, int sense) {
    const double r = y0 - m * x0;
    int t;
    double bound;
    if (m >= -10.0 && m <= 10.0) {
        t = addLinkColumnRow(rowCount, colCount, w, x, 1.0, -m);
        bound = r;
    } else if (m > 10.0) {
        t = addLinkColumnRow(rowCount, colCount, w, x, 1.0 / m, -1.0);
        bound = r / m;
    } else {
        t = addLinkColumnRow(rowCount, colCount, w, x, -1.0 / m, 1.0);
        bound = -r / m;
    }
    setSide(*sx_, t, sense, bound);
    return t;
}

// Relaxes P = c*X*Y by up to four lines, each from a product of two bound distances such as (X -
// xl)*(Y - yl) >= 0. A fixed factor makes the product linear, so one equation replaces the lines.
void GlobalNodeEngine::addBilinearEnvelope(int* rowCount, int* colCount, int node) {
    const int code = opcode_[node];
    const int s = opSlot_[node];
    if (s < 0) return;
    int P, X, Y;
    double c;
    if (code == 66) {
        if (bilArgs_.count[s] != 2) return;
        const int* ops = bilArgs_.colRows(s);
        if (ops[0] < 0 || ops[1] < 0) return;
        P = nodeCol_[node], X = nodeCol_[ops[0]], Y = nodeCol_[ops[1]];
        c = bilCoef_[s];
    } else if (code == 6) {
        // The quotient node = k*num/den is read as num = node*den/k, which makes the numerator the
        // product column and rules out k = 0.
        const int num = divArgs_[2 * s], den = divArgs_[2 * s + 1];
        if (num < 0 || den < 0 || divCoef_[s] == 0.0) return;
        P = nodeCol_[num], X = nodeCol_[node], Y = nodeCol_[den];
        c = 1.0 / divCoef_[s];
    } else {
        return;
    }
    if (P < 0 || X < 0 || Y < 0) return;
    SxAD& sx = *sx_;
    // These pointers are good only until the first addLinkColumnRow, which may grow the arrays.
    // The bounds and pValue are therefore copied before the loop.
    const int* bt = sx.boundType_.data;
    const double* lo = sx.lower_.data;
    const double* up = sx.upper_.data;
    const bool xFixed = bound_class.fixed[bt[X]], yFixed = bound_class.fixed[bt[Y]];
    if (xFixed && yFixed) {
        fixToValue(sx.boundType_[P], sx.lower_[P], sx.upper_[P], c * lo[X] * lo[Y]);
        return;
    }
    if (xFixed) {
        addScaledEquation(rowCount, P, Y, c * lo[X]);
        return;
    }
    if (yFixed) {
        addScaledEquation(rowCount, P, X, c * lo[Y]);
        return;
    }
    auto boxed = [&](int j) { return bound_class.hasLower[bt[j]] && bound_class.hasUpper[bt[j]]; };
    if (!boxed(X) || !boxed(Y)) return;
    const int sg = c > 0 ? 1 : (c < 0 ? -1 : 0);
    const double xl = lo[X], xu = up[X], yl = lo[Y], yu = up[Y];
    // Line k sets P - c*alpha*X - c*beta*Y against -c*alpha*beta, from below for k = 0, 1 and from
    // above for k = 2, 3 when c > 0. With c = 1, X in [1, 3] and Y in [2, 5], k = 0 gives P - 2X -
    // Y >= -2 and k = 2 gives P - 2X - 3Y <= -6.
    const double alphas[4] = {yl, yu, yl, yu};
    const double betas[4] = {xl, xu, xu, xl};
    const int sides[4] = {sg, sg, -sg, -sg};
    const bool pFixed = bound_class.fixed[bt[P]];
    const double pValue = pFixed ? lo[P] : 0.0;
    // Entries are judged in the units of narrow columns (x = ux x', p = uP
    // p'), so that a box of width 1e-6 gets the rows a box of width 1 gets;
    // wide boxes keep the window in their own units.
    const double ux = std::min(1.0, columnUnit(X)), uy = std::min(1.0, columnUnit(Y)),
                 uP = std::min(1.0, columnUnit(P));
    for (int k = 0; k < 4; ++k) {
        const double alpha = alphas[k], beta = betas[k];
        double A = -c * alpha, B = -c * beta, weight = 1.0;
        const double m = std::fmax(std::fabs(c * alpha * ux), std::fabs(c * beta * uy)) / uP;
        if (m > 10.0) {
            if (!inWindow(m)) continue;
            A /= m, B /= m, weight /= m;
        }
        const double aUnit = A * ux / uP, bUnit = B * uy / uP;
        // Skipping a line only loosens the relaxation. A zero bound has this effect, since it
        // makes one coefficient zero.
        if (std::fabs(aUnit) <= 1e-5 || std::fabs(aUnit) >= 1e5 || std::fabs(bUnit) <= 1e-5 ||
            std::fabs(bUnit) >= 1e5)
            continue;
        double r = A * beta;
        int t;
        if (pFixed) {
            // A fixed P gets no entry in the row; its share pValue*weight moves into the bound.
            if (pValue != 0.0) r -= pValue * weight;
            t = addLinkColumnRow(rowCount, colCount, -1, X, 0.0, A);
            // The row so far is (x: A, t: -1): y's entry joins it.
            relRow_.push(relRow_[relRow_.count - 1]);
            relCol_.push(Y);
            relVal_.push(B);
        } else {
            t = addLinkColumnRow(rowCount, colCount, P, X, weight, A);
            relRow_.push(relRow_[relRow_.count - 1]);
            relCol_.push(Y);
            relVal_.push(B);
        }
        setSide(sx, t, sides[k] > 0 ? 1 : 0, r);
    }
}

// Relaxes W = c*f(s) with s = a*x + b. Absolute value and rounding write their own rows and
// return. For the other operators the curvature over the interval decides on which side tangents
// and secant lie, and the method gives up where the switch finds no single curvature.
void GlobalNodeEngine::addUnaryRelaxation(int* rowCount, int* colCount, int node) {
    const int code = opcode_[node];
    const int slot = opSlot_[node];
    if (slot < 0 || code == 65 || !isUnaryOperator(code)) return;
    int arg = -1;
    double c = 1.0, a = 1.0, b = 0.0;
    innerAffineWithCoef(node, c, arg, a, b);
    if (arg < 0 || c == 0.0 || a == 0.0) return;
    const int W = nodeCol_[node], X = nodeCol_[arg];
    if (W < 0 || X < 0) return;
    SxAD& sx = *sx_;
    const int xc = sx.boundType_[X];
    if (bound_class.fixed[sx.boundType_[W]] || bound_class.fixed[xc]) return;
    const bool hasXl = bound_class.hasLower[xc], hasXu = bound_class.hasUpper[xc];
    const double xl = sx.lower_[X], xu = sx.upper_[X];
    // s = a*x + b over x's column bounds.
    bool hasSl, hasSu;
    double sl = 0.0, su = 0.0;
    // A negative a swaps the ends: a = -2, b = 1 and x in [0, 3] give s in [-5, 1]. Read sl only
    // under hasSl and su only under hasSu.
    if (a > 0) {
        hasSl = hasXl, hasSu = hasXu;
        sl = a * xl + b, su = a * xu + b;
    } else {
        hasSl = hasXu, hasSu = hasXl;
        sl = a * xu + b, su = a * xl + b;
    }
    const int n = unIntParam_[slot];
    const double e = unRealParam_[slot];
    // t = w/c + k*a*x with t >= bound (sense 1) or <= bound (sense 0).
    auto link = [&](double k, int sense, double bound) {
        // Since w/c + k*s = t + k*b, the callers shift b into the bound.
        const int t = addLinkColumnRow(rowCount, colCount, W, X, 1.0 / c, k * a);
        setSide(sx, t, sense, bound);
    };
    if (code == 54) {
        if (hasSl && sl >= 0.0) {
            addAffineEquation(rowCount, W, X, c, a, b);
            return;
        }
        if (hasSu && su <= 0.0) {
            addAffineEquation(rowCount, W, X, -c, a, b);
            return;
        }
        link(-1.0, 1, b);   // w/c >= s
        link(1.0, 1, -b);   // w/c >= -s
        if (hasXl && hasXu && sl + su != 0.0) {
            // Slope of the chord of |s| over [sl, su]. For [-1, 3] m is 0.5 and the row says w/c
            // <= 3 + 0.5*(s - 3), which is 1 at s = -1.
            const double m = (sl + su) / (su - sl);
            if (inWindow(m)) link(-m, 0, su - m * (su - b));
        }
        return;
    }
    if (code == 56 || code == 57) {
        const bool isCeil = code == 56;
        const int t = addLinkColumnRow(rowCount, colCount, W, X, 1.0 / c, -a);
        sx.boundType_[t] = 1;
        // Rounding up leaves f(s) - s in [0, 1), rounding down in (-1, 0]. t is that difference
        // plus b, and the 1e-10 keeps it off the open end.
        sx.lower_[t] = isCeil ? b : b - 1.0 + 1e-10;
        sx.upper_[t] = isCeil ? b + 1.0 - 1e-10 : b;
        // Hull rows only where they hold: an increasing argument and w = f(s).
        if (!(a > 0.0 && c == 1.0)) return;
        bool useL = hasXl, useU = hasXu;
        double dl = 0, du = 0, ml = 0, mu = 0, bl = 0, bu = 0;
        if (useL) {
            // With sl = 0.4 and a = 1, dl is 0.6 and the line climbs by 1 between s = 0.4 and s =
            // 1, where the next step starts, so it stays on or above f.
            dl = ceilTol(sl) - sl;
            if (dl < 1e-10) useL = false;
            ml = a / dl;
            if (useL && !inWindow(ml)) useL = false;
            bl = isCeil ? ceilTol(sl) : floorTol(sl);
        }
        if (useU) {
            du = su - floorTol(su);
            if (du < 1e-10) useU = false;
            mu = a / du;
            if (useU && !inWindow(mu)) useU = false;
            bu = isCeil ? ceilTol(su) : floorTol(su);
        }
        if (useL && useU && bl == bu) return;
        if (useL) addLineRow(rowCount, colCount, W, X, ml, bl, xl, -1);
        if (useU) addLineRow(rowCount, colCount, W, X, mu, bu, xu, 1);
        return;
    }
    // Convex (sigma = sign of c) or concave (negated) on the interval of s.
    int sigma = c > 0 ? 1 : -1;
    bool concave = false;
    const bool oneSide = (hasSl && sl >= 0.0) || (hasSu && su <= 0.0);
    const bool nonNeg = hasSl && sl >= 0.0;
    switch (code) {
    case 8: case 9: case 10: case 11: case 16: concave = true; break;
    case 3: concave = e > 0.0 && e < 1.0; break;
    case 2:
        // An even n >= 0 is convex everywhere. Other powers need s on one side of zero: s^3 and
        // 1/s are concave for negative s and convex for positive s.
        if (n >= 0 && n % 2 == 0) break;
        if (!oneSide) return;
        concave = !nonNeg && n % 2 != 0;
        break;
    case 17:
        if (!oneSide) return;
        concave = nonNeg;
        break;
    case 70: case 38: case 40: case 42: case 43: case 32: case 33: case 34: case 35: case 36:
    case 37: case 44: case 45: case 46: case 47: case 48: case 49:
        if (!oneSide) return;
        if (!nonNeg) {
            concave = code == 38 || code == 42 || code == 43 || code == 37 || code == 36 ||
                      code == 32 || code == 46 || code == 49 || code == 48 ||
                      (code == 70 && (e <= 0.0 || e >= 1.0));
        } else {
            concave = code == 40 || code == 33 || code == 34 || code == 35 || code == 44 ||
                      code == 45 || (code == 47 && sl > 0.7071067811865475) ||
                      (code == 70 && e > 0.0 && e < 1.0);
        }
        break;
    case 41:
        // Concave between the knees and convex beyond either one; an interval that reaches across
        // a knee gets no rows.
        if (hasSl && hasSu && sl >= -kSechKnee && su <= kSechKnee)
            concave = true;
        else if ((hasSl && sl >= kSechKnee) || (hasSu && su <= -kSechKnee))
            concave = false;
        else
            return;
        break;
    case 26:
    case 28: {
        if (!hasSl || !hasSu) return;
        const double period = code == 26 ? 2.0 * kPi : kPi;
        if (su - sl > period / 2) return;
        double l = sl, u = su;
        // For code 26, s in [7, 8] becomes about [0.72, 1.72], which lies inside [0, pi] and so
        // counts as concave.
        shiftIntoFirstPeriod(period, l, u);
        if (code == 26) {
            if (u <= kPi)
                concave = true;
            else if (l >= kPi && u <= 2.0 * kPi)
                concave = false;
            else
                return;
        } else {
            if (l < kPi / 2 && u > kPi / 2) return;
            concave = l >= kPi / 2;
        }
        break;
    }
    default: break;
    }
    if (concave) sigma = -sigma;
    // Tangents at the ends of x's column, then the secant; slopes judged in
    // the units of narrow columns.
    const double ux = std::min(1.0, columnUnit(X)), uw = std::min(1.0, columnUnit(W));
    bool haveL = false, haveU = false;
    double yl = 0, yu = 0;
    int tangents = 0;
    // True means the value at xe can serve the secant, even if the slope fell outside the window
    // and no row was written. The tangents counter covers written rows only.
    auto tangentAt = [&](double xe, double& ye) {
        double v = 0, d = 0;
        if (evalWithDerivative(node, a * xe + b, v, d) < 0) return false;
        ye = c * v;
        const double m = c * a * d;
        if (!isFiniteValue(ye) || !isFiniteValue(m)) return false;
        if (inWindow(m * ux / uw)) {
            addLineRow(rowCount, colCount, W, X, m, ye, xe, sigma);
            ++tangents;
        }
        return true;
    };
    if (hasXl) haveL = tangentAt(xl, yl);
    if (hasXu) haveU = tangentAt(xu, yu);
    bool secant = false;
    // The secant bounds the side opposite to the tangents. For w = x^2 on [1, 3] the tangents have
    // slopes 2 and 6 and lie below, while w <= 1 + 4*(x - 1) closes the region from above.
    if (haveL && haveU && xu > xl) {
        const double m = (yu - yl) / (xu - xl);
        if (inWindow(m * ux / uw)) {
            addLineRow(rowCount, colCount, W, X, m, yl, xl, -sigma);
            secant = true;
        }
    }
    // Rows of slope 1 in s where the tangents or the secant are missing.
    auto f = [&](double s, double& v) { return evalOperator(v, s, code, n, e) >= 0 && isFiniteValue(v); };
    double v = 0.0;
    // These rows rest on f(s) - s falling as s moves away from 1, so it is largest at the near end
    // sn and smallest at the far end sf.
    if (code == 8 && ((hasSl && sl >= 1.0) || (hasSu && su <= 1.0))) {
        const bool above = hasSl && sl >= 1.0;
        const bool hasNear = above ? hasSl : hasSu, hasFar = above ? hasSu : hasSl;
        const double sn = above ? sl : su, sf = above ? su : sl;
        if (tangents < 2 && hasNear && f(sn, v)) link(-1.0, 0, v - sn + b);
        if (!secant && hasFar && f(sf, v)) link(-1.0, 1, v - sf + b);
    } else if ((code == 2 && n >= 2) || (code == 3 && e > 1.0)) {
        // f(s) - s grows with s here: the square on [2, 5] takes it from 2 to 20.
        if (hasSl && sl >= 1.0) {
            if (tangents < 2 && f(sl, v)) link(-1.0, 1, v - sl + b);
            if (!secant && hasSu && f(su, v)) link(-1.0, 0, v - su + b);
        } else if (code == 2 && hasSu && su <= -1.0) {
            if (n % 2 != 0) {
                if (tangents < 2 && f(su, v)) link(-1.0, 0, v - su + b);
                if (!secant && hasSl && f(sl, v)) link(-1.0, 1, v - sl + b);
            } else {
                // For even n and s <= -1 it is f(s) + s that is monotone: the square on [-4, -2]
                // gives 2 at su and 12 at sl.
                if (tangents < 2 && f(su, v)) link(1.0, 1, v + su - b);
                if (!secant && hasSl && f(sl, v)) link(1.0, 0, v + sl - b);
            }
        }
    }
}
