// Composition and redundancy rules: powers of powers, exponentials and
// sines, logarithms of exponentials and products, variable powers, cosecants,
// constant factors moved into exponents, period variables for periodic
// arguments, and rows that the variable bounds already imply.
#include <algorithm>
#include <cmath>
#include <vector>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/bound_codes.h"

namespace {
const double kPi = 3.141592653589793;
const double kHalfPi = kPi / 2.0;
const double kTwoPi = 2.0 * kPi;
// Taken off the upper end of a 2*pi window, so that its two ends do not stand for the same angle.
const double kPeriodGap = 1e-7;
// C(n, n/2) still fits 64 bits up to here.
const int kMaxSinPower = 66;


// The passes below walk lists collected before they began rewriting, so an entry may since have
// another opcode, no slot or the -8 mark. Testing it here first keeps opSlot_[node] from indexing
// the unary arrays with a negative slot.
bool liveUnary(const GlobalNodeEngine& e, int node, int code) {
    return node >= 0 && e.opcode_[node] == code && e.opSlot_[node] >= 0 && e.nodeCol_[node] != -8;
}
}  // namespace

// ---- powers ----

void GlobalNodeEngine::composePowers() {
    // Folds c*(a*y)^n, where y is itself a power, exponential, absolute value or sine, into one
    // term over the argument of y. Code 2 holds an integer exponent, code 3 a real one. Working
    // upwards by index means a tower of powers collapses from the inside, so an outer power sees
    // an inner one that is already folded.
    SxVec<int> p2, p3;
    collectNodesOfCode(2, unNode_, p2);
    collectNodesOfCode(3, unNode_, p3);
    std::vector<int> order(p2.data, p2.data + p2.count);
    order.insert(order.end(), p3.data, p3.data + p3.count);
    // Operands before users: nodes are made after their operands.
    std::sort(order.begin(), order.end());
    for (int p : order) {
        if (isInfeasible()) return;
        const int code = opcode_[p];
        // Checked again at the time of use, because rewriting an earlier entry can change or
        // retire this one.
        if ((code != 2 && code != 3) || opSlot_[p] < 0 || nodeCol_[p] == -8) continue;
        const int s = opSlot_[p];
        const double c = unCoef_[s], a = unArgCoef_[s], b = unArgOffset_[s];
        const int y = unArg_[s];
        const int n = unIntParam_[s];
        const double R = code == 2 ? static_cast<double>(n) : unRealParam_[s];
        // With an offset, (a*y + b)^n does not split into a factor times a power of y, so such
        // terms are left alone.
        if (y < 0 || b != 0.0 || opSlot_[y] < 0) continue;
        const int yc = opcode_[y];
        // Powers of a product are not expanded; the product's own factors are merged instead and p
        // stays as it is.
        if (yc == 66 || yc == 67) {
            composeProductPowers(y);
            continue;
        }
        if (!isUnaryOperator(yc)) continue;
        const int ys = opSlot_[y];
        const double d = unCoef_[ys];
        const int z = unArg_[ys];
        double a2 = unArgCoef_[ys], b2 = unArgOffset_[ys];
        const double k = a * d;  // coefficient of the composed base
        if (yc == 2 && code == 2) {
            // The inner scale is raised to the outer exponent and the exponents multiply. With
            // c=3, a=2, d=5, an inner square and n=3, k is 10 and the result is 3000*t^6, where t
            // = a2*z + b2.
            makePowerTerm(p, c * std::pow(k, n), unIntParam_[ys] * n, z, a2, b2);
            global_stat_add(gsCmpPowPI);
        } else if (yc == 3 && code == 2) {
            powerTerm(p, c * std::pow(k, n), unRealParam_[ys] * n, z, a2, b2, 0);
            global_stat_add(gsCmpPowPD);
        } else if ((yc == 2 || yc == 3) && code == 3) {
            // Real power of a power: the composed base must not be negative.
            const double inner = yc == 2 ? static_cast<double>(unIntParam_[ys]) : unRealParam_[ys];
            int base = z;
            double kk = k;
            // An odd power keeps the sign of its argument, so k*t^m >= 0 becomes a plain bound on
            // z. With k=-2 and t=4z-8 the root is 2 and the signs of k and a2 differ, so z gets
            // the upper bound 2.
            if (yc == 2 && isOddIntPower(y)) {
                // k*t >= 0: z on the side of -b2/a2 where that holds.
                int& zc = (*curBoundClass_)[z];
                double& zl = (*curLower_)[z];
                double& zu = (*curUpper_)[z];
                const double root = -b2 / a2;
                const int r = (k > 0) == (a2 > 0) ? raiseLowerAny(zc, zl, zu, root)
                                                  : lowerUpperAny(zc, zl, zu, root);
                if (r < 0 || isInfeasible()) return;
                // The minus sign can move inside an odd power: -2*(4z-8)^m equals 2*(-4z+8)^m.
                // This makes kk positive for std::pow and the new base non-negative under the
                // bound just set.
                if (kk < 0) kk = -kk, a2 = -a2, b2 = -b2;
            } else if (kk < 0) {
                // The base can only be 0.
                fixNode(z, -b2 / a2);
                continue;
            } else if (yc == 2) {
                // An even inner power loses the sign of t, so the merged power has to act on |t|:
                // (4*t^2)^0.5 is 2*|t|. A known negative t is negated, and an unsettled sign needs
                // a real absolute value node.
                const int sg = argumentSignStrict(y);
                if (sg < 0) {
                    a2 = -a2, b2 = -b2;
                } else if (sg == 0) {
                    double ck = 1.0;
                    base = unaryNodeOf(54, z, a2, b2, 1.0, 0, 0.0, ck);
                    if (isInfeasible()) return;
                    // unaryNodeOf hands back |t| as ck times the node, so ck replaces the old
                    // inner coefficient and the offset is already absorbed.
                    a2 = ck, b2 = 0.0;
                }
            }
            powerTerm(p, c * std::pow(kk, R), inner * R, base, a2, b2, 0);
            global_stat_add(yc == 2 ? gsCmpPowPI : gsCmpPowPD);
        } else if (yc == 12) {
            // An exponential is positive, so a negative k makes the base negative, and a real
            // power has no value there. Integer powers pass through, since std::pow(k, n) is
            // defined for them.
            if (k < 0 && code == 3) {
                markInfeasible();
                return;
            }
            double ck = 1.0;
            // (k*exp(t))^R = k^R * exp(R*t). The exponent scales both a2 and b2, while c*k^R goes
            // in as the coefficient of the new exponential.
            const int en = unaryNodeOf(12, z, R * a2, R * b2, c * std::pow(k, R), 0, 0.0, ck);
            if (isInfeasible()) return;
            substituteNode(p, en, ck, 0.0);
            global_stat_add(gsCmpPowExp);
        } else if (yc == 54 && isEvenIntegerPower(code, n)) {
            // For even n, |t|^n equals t^n, so the absolute value can be dropped.
            makePowerTerm(p, c * std::pow(k, n), n, z, a2, b2);
            global_stat_add(gsCmpPowAbs);
        } else if (yc == 26 && isPositiveIntPower(p) && n <= kMaxSinPower) {
            // c*k^n * sin^n(t) by the power-reduction identity.
            const double scale = c * std::pow(k, n);
            std::vector<int> nodes;
            std::vector<double> coefs;
            double constant = 0.0;
            // Each step adds one multiple angle m*t with weight 2^(1-n) * C(n,j) and alternating
            // sign. For n=3 this gives -1/4*sin(3t) + 3/4*sin(t). For n=2 it gives -1/2*cos(2t),
            // and the constant 1/2 is added after the loop.
            const double h = std::ldexp(1.0, 1 - n);
            const int top = n % 2 == 1 ? (n - 1) / 2 : n / 2 - 1;
            for (int j = 0; j <= top; ++j) {
                const int m = n - 2 * j;
                const int e = n % 2 == 1 ? (n - 1) / 2 - j : n / 2 - j;
                const double sgn = e % 2 == 0 ? 1.0 : -1.0;
                // cos u = sin(u + pi/2).
                const double shift = n % 2 == 1 ? 0.0 : kHalfPi;
                double ck = 1.0;
                const int sn = unaryNodeOf(26, z, m * a2, m * b2 + shift, 1.0, 0, 0.0, ck);
                if (isInfeasible()) return;
                const double w = scale * h * sgn * static_cast<double>(binomial(n, j)) * ck;
                // A negative index means the sine folded to a number. That number is in ck, hence
                // already in w, and belongs to the constant.
                if (sn < 0) constant += w;
                else nodes.push_back(sn), coefs.push_back(w);
            }
            // Even powers have an unpaired middle binomial term, which carries no angle. The loop
            // stops one short of it, so it is added here with half the weight of the others.
            if (n % 2 == 0)
                constant += scale * static_cast<double>(binomial(n, n / 2)) * std::ldexp(1.0, -n);
            linearSubstitute(p, static_cast<int>(nodes.size()), nodes.data(), coefs.data(),
                             constant);
            global_stat_add(gsCmpPowSin);
        }
    }
}

// Merges factors of product q that share a base, such as x^2 * |x| * sgn(x). Factors are first
// split into a base, a kind and an exponent, with their coefficients gathered in k. Exponents are
// then summed per base, and each base is written back as at most one factor. A product without a
// repeated base returns before any node is made or changed.
void GlobalNodeEngine::composeProductPowers(int q) {
    if (!isNode(q) || (opcode_[q] != 66 && opcode_[q] != 67) || opSlot_[q] < 0) return;
    double k = 1.0;
    int m = 0;
    const int* ops = nullptr;
    bilinearTerm(q, k, m, ops);
    // The factors are copied out, so the later steps do not depend on the storage behind ops while
    // nodes are being made.
    const std::vector<int> fs(ops, ops + m);
    // 1. Each factor as (base, kind, exponent).
    enum { kPlain, kAbs, kSign, kReal };
    struct Part {
        int base, kind;
        double e;
    };
    std::vector<Part> parts;
    // An offset rules the match out, because |a*x + b| is not a multiple of |x|.
    auto absOver = [&](int node, double& coef, int& x) {
        // c*|a*x| with no offset: |.| over x, coef c*|a|.
        if (node < 0 || opcode_[node] != 54 || opSlot_[node] < 0) return false;
        const int s = opSlot_[node];
        if (unArgOffset_[s] != 0.0 || unArg_[s] < 0) return false;
        coef = unCoef_[s] * std::fabs(unArgCoef_[s]);
        x = unArg_[s];
        return true;
    };
    for (int f : fs) {
        const int code = f >= 0 ? opcode_[f] : -1;
        const int s = f >= 0 ? opSlot_[f] : -1;
        // Splitting (a*x)^e into a^e * x^e holds for integer e with either sign of a, but for real
        // e it needs a > 0. Factors that fail this test can still end up below as a base of their
        // own with exponent 1.
        if ((code == 2 || code == 3) && s >= 0 && unArgOffset_[s] == 0.0 && unArg_[s] >= 0 &&
            (code == 2 || unArgCoef_[s] > 0.0)) {
            const double e = code == 2 ? static_cast<double>(unIntParam_[s]) : unRealParam_[s];
            double c = unCoef_[s] * std::pow(unArgCoef_[s], e);
            int x = unArg_[s];
            double ac = 1.0;
            int ax = -1;
            int kind = code == 2 ? kPlain : kReal;
            // Looks through an absolute value under the power, so that it shares its base with
            // plain uses of x. A factor 3*(2*|x|)^2 adds 12 to k and becomes base x, kind kAbs,
            // exponent 2.
            if (absOver(x, ac, ax)) x = ax, c *= std::pow(ac, e), kind = code == 2 ? kAbs : kReal;
            k *= c;
            parts.push_back({x, kind, e});
            continue;
        }
        double ac = 1.0;
        int ax = -1;
        if (absOver(f, ac, ax)) {
            k *= ac;
            parts.push_back({ax, kAbs, 1.0});
            continue;
        }
        if (code == 68 && s >= 0 && unArgOffset_[s] == 0.0 && unArg_[s] >= 0 &&
            unArgCoef_[s] != 0.0) {
            // A sign function ignores the size of its inner coefficient but not its sign: sgn(-3x)
            // = -sgn(x).
            k *= unCoef_[s] * (unArgCoef_[s] < 0 ? -1.0 : 1.0);
            parts.push_back({unArg_[s], kSign, 1.0});
            continue;
        }
        parts.push_back({f, kPlain, 1.0});
    }
    // 2. Per base, in order of first appearance.
    struct Base {
        // The merged factor stands for x^p * |x|^qa * sgn(x)^s * |x|^R. The integer parts stay
        // apart from R because their parity decides which signs survive.
        int x, uses = 0;
        long long p = 0, qa = 0, s = 0;
        double R = 0.0;
        bool real = false;
    };
    std::vector<Base> bases;
    std::vector<int> where;
    bool shared = false;
    for (const Part& pt : parts) {
        int b = -1;
        for (size_t i = 0; i < bases.size(); ++i)
            if (bases[i].x == pt.base) b = static_cast<int>(i);
        if (b < 0) {
            bases.push_back(Base{pt.base});
            b = static_cast<int>(bases.size()) - 1;
        }
        Base& B = bases[b];
        if (++B.uses > 1) shared = true;
        if (pt.kind == kPlain) B.p += static_cast<long long>(pt.e);
        else if (pt.kind == kAbs) B.qa += static_cast<long long>(pt.e);
        else if (pt.kind == kSign) B.s += 1;
        else B.R += pt.e, B.real = true;
    }
    // 3. Nothing unless some base occurs twice.
    if (!shared) return;
    // nf and ne run in parallel: factor node and integer exponent. A real exponent sits inside its
    // node and is listed with exponent 1.
    SxVec<int> nf, ne;
    auto addFactor = [&](int op, int x, double d, int exponent) {
        double cf = 1.0;
        const int node = unaryNodeOf(op, x, 1.0, 0.0, 1.0, 0, d, cf);
        if (isInfeasible()) return;
        // The node may come back scaled by cf, and the scale is raised along with the factor. If
        // the factor folded to a constant, node is negative and k alone carries the value.
        k *= std::pow(cf, exponent);
        if (node >= 0) nf.push(node), ne.push(exponent);
    };
    for (Base& B : bases) {
        const int x = B.x;
        if (x < 0) continue;
        const bool nonNeg = bound_class.hasLower[(*curBoundClass_)[x]] && (*curLower_)[x] >= 0.0;
        if (B.real) {
            // x^p = sgn(x)^p * |x|^p.
            B.s += B.p;
            B.R += static_cast<double>(B.p + B.qa);
            // An even count of signs cancels, leaving |x|^R. For x^3 * sgn(x) * |x|^0.5, s is
            // 1+3=4 and R is 3.5, so the result is |x|^3.5. The absolute value node is skipped
            // when the sign code shows that x can be used directly.
            if (B.s % 2 == 0) {
                const int sc = nodeSignCode(x);
                if (sc == 1 || sc == 2) addFactor(3, x, B.R, 1);
                else {
                    double ca = 1.0;
                    const int ab = unaryNodeOf(54, x, 1.0, 0.0, 1.0, 0, 0.0, ca);
                    if (isInfeasible()) return;
                    k *= std::pow(ca, B.R);
                    addFactor(3, ab, B.R, 1);
                }
            } else {
                // With an odd count one sign is left, giving sgn(x)*|x|^R, which is operator 70.
                // For x >= 0 that is the ordinary real power.
                addFactor(nonNeg ? 3 : 70, x, B.R, 1);
            }
        } else {
            // Integer exponents are folded until p and qa are not both nonzero. An even power of
            // |x| equals the same power of x and the reverse; two odd ones give sgn(x)*x^(p+qa).
            // So x^3 * |x| becomes s=1, p=4.
            long long p = B.p, qa = B.qa, s = B.s;
            if (qa % 2 == 0) {
                p += qa, qa = 0;
            } else if (p != 0 && p % 2 == 0) {
                qa += p, p = 0;
            } else if (p % 2 != 0) {
                s += 1, p += qa, qa = 0;
            }
            s %= 2;
            if (s == 1) {
                // sgn(x)*x^p is |x|^p for odd p, so the sign factor disappears into an absolute
                // value.
                if (p % 2 != 0) {
                    addFactor(54, x, 0.0, static_cast<int>(p));
                } else if (p != 0 || qa != 0) {
                    // After the folding just one of qa and p is nonzero here, and that one is the
                    // whole exponent of |x|.
                    const double e = static_cast<double>(qa != 0 ? qa : p);
                    addFactor(nonNeg ? 3 : 70, x, e, 1);
                } else {
                    addFactor(68, x, 0.0, 1);
                }
            } else if (qa != 0) {
                addFactor(54, x, 0.0, static_cast<int>(qa));
            } else if (p != 0) {
                nf.push(x), ne.push(static_cast<int>(p));
            }
        }
        if (isInfeasible()) return;
    }
    // 4.
    rebuildProduct(q, k, nf.count, nf.data, ne.data);
    global_stat_add(gsCmpPrd);
}

// ---- logarithms ----

int GlobalNodeEngine::logExpRules() {
    // Turns c*log(a*y) into a linear form when y is an exponential, or a product or power made up
    // entirely of exponentials. Returns the number of rewrites, or -1 once a substitution has made
    // the problem infeasible.
    SxVec<int> logs;
    collectNodesOfCode(8, unNode_, logs);
    int rewrites = 0;
    for (int i = 0; i < logs.count; ++i) {
        const int g = logs[i];
        if (!liveUnary(*this, g, 8)) continue;
        const int s = opSlot_[g];
        const double c = unCoef_[s], a = unArgCoef_[s], b = unArgOffset_[s];
        const int y = unArg_[s];
        if (y < 0 || b != 0.0 || opSlot_[y] < 0) continue;
        const int yc = opcode_[y];
        if (yc == 12) {
            // log(a*d*exp(t)) = log(a*d) + t.
            const int ys = opSlot_[y];
            const double ad = a * unCoef_[ys];
            // exp(t) is positive, so the argument of the logarithm has the sign of ad, and a value
            // of zero or below has no logarithm.
            if (ad <= 0.0) return markInfeasible();
            const int z = unArg_[ys];
            const double a2 = unArgCoef_[ys], b2 = unArgOffset_[ys];
            // A negative z means the exponent is the constant b2, so the logarithm becomes a
            // number. Otherwise 2*log(3*4*exp(5z+1)) becomes 10*z + 2*(log(12)+1).
            if (z < 0) substituteNode(g, -1, 0.0, c * (std::log(ad) + b2));
            else substituteNode(g, z, c * a2, c * (std::log(ad) + b2));
            if (isInfeasible()) return -1;
            global_stat_add(gsCmpLogExp);
            ++rewrites;
            continue;
        }
        if (yc != 66 && yc != 67 && yc != 2 && yc != 3 && yc != 70) continue;
        double k = a;
        std::vector<int> factors;
        if (yc == 66 || yc == 67) {
            double kb = 1.0;
            int m = 0;
            const int* ops = nullptr;
            bilinearTerm(y, kb, m, ops);
            k *= kb;
            factors.assign(ops, ops + m);
        } else {
            factors.push_back(y);
        }
        // The returned code is dropped; the call matters for what it settles about the factor
        // before firstUnknownSign looks at the same list.
        for (int f : factors)
            if (f >= 0) nodeSignCode(f);
        // The logarithm of a product splits into a sum only once the signs are settled, so one
        // unknown sign leaves the node untouched.
        if (firstUnknownSign(static_cast<int>(factors.size()), factors.data()) >= 0) continue;
        SxVec<int> en, rest;
        SxVec<double> ec;
        double constant = 0.0, coef = k;
        const int left = splitExpFactors(static_cast<int>(factors.size()), factors.data(), en,
                                         ec, constant, coef, rest);
        if (left < 0 || isInfeasible()) return -1;
        // Some factor was not an exponential. A partial split is not made, and nothing has been
        // substituted yet.
        if (left > 0) continue;
        // Just exponentials remain, all positive, so coef alone decides the sign of the argument.
        if (coef <= 0.0) return markInfeasible();
        constant += std::log(coef);
        std::vector<int> nodes(en.data, en.data + en.count);
        std::vector<double> coefs(ec.data, ec.data + ec.count);
        // The outer coefficient applies to the whole sum; the constant gets its share in the call
        // below.
        for (double& v : coefs) v *= c;
        linearSubstitute(g, static_cast<int>(nodes.size()), nodes.data(), coefs.data(),
                         c * constant);
        if (isInfeasible()) return -1;
        global_stat_add(gsDivLog);
        ++rewrites;
    }
    return rewrites;
}

// ---- variable powers and cosecants ----

int GlobalNodeEngine::powToExpLog() {
    // Rewrites variable powers (code 19) as exponentials of a linear form, and returns how many,
    // or -1 on infeasibility. The list is walked from its end and i is compared with the live
    // count, so entries that leave the list during a rewrite cannot cause a read past it.
    int count = 0;
    for (int i = powNode_.count - 1; i >= 0; --i) {
        if (i >= powNode_.count) continue;
        const int p = powNode_[i];
        if (p < 0 || opcode_[p] != 19) continue;
        // An index that stays -1 marks a constant argument, whose value is then in dx or dy.
        int x = -1, y = -1;
        double cx = 1.0, dx = 0.0, cy = 1.0, dy = 0.0;
        selectArguments(p, x, cx, dx, y, cy, dy);
        // x^y = exp(y * log x).
        double lc = 1.0;
        int ln = -1;
        if (x >= 0) {
            ln = unaryNodeOf(8, x, cx, dx, 1.0, 0, 0.0, lc);
            if (isInfeasible()) return -1;
        } else {
            // A constant base must be positive to have a logarithm. Then lc holds the logarithm
            // itself and ln stays -1, which selects the later branches.
            if (dx <= 0.0) return markInfeasible();
            lc = std::log(dx);
        }
        // (cy*y + dy) * lc*ln as a form: cy*lc*(y*ln) + dy*lc*ln.
        std::vector<int> nodes;
        std::vector<double> coefs;
        double constant = 0.0;
        if (y >= 0 && ln >= 0) {
            double pc = 1.0;
            const int pr[2] = {y, ln};
            const int q = productNodeOf(pc, 2, pr, nullptr);
            if (isInfeasible()) return -1;
            // If the product folds to a number, pc is that number and the term joins the constant.
            if (q >= 0) nodes.push_back(q), coefs.push_back(cy * lc * pc);
            else constant += cy * lc * pc;
            if (dy != 0.0) nodes.push_back(ln), coefs.push_back(dy * lc);
        } else if (y >= 0) {
            // Constant base: 2^(3y+1) gives the coefficient 3*log(2) on y and the constant log(2).
            nodes.push_back(y), coefs.push_back(cy * lc);
            constant += dy * lc;
        } else if (ln >= 0) {
            nodes.push_back(ln), coefs.push_back(dy * lc);
        } else {
            constant += dy * lc;
        }
        int t = -1;
        double tc = 1.0, td = 0.0;
        linearNodeOf(t, tc, td, static_cast<int>(nodes.size()), nodes.data(), coefs.data(),
                     constant);
        if (isInfeasible()) return -1;
        if (t < 0) {
            fixNode(p, std::exp(td));
        } else {
            // The old power definition is released before the new one is set. p keeps its index,
            // so nodes that refer to it now see the exponential.
            detachNode(p);
            defineUnary(p, 12, 1.0, t, tc, td, 0, 0.0);
        }
        if (isInfeasible()) return -1;
        ++changed_;
        ++count;
    }
    return count;
}

// Replaces c*csc(a*x+b) by a multiple of the reciprocal of a sine, so later steps have sines and
// powers to deal with instead. Returns the number replaced, or -1 on infeasibility.
int GlobalNodeEngine::cscToSin() {
    SxVec<int> cs;
    collectNodesOfCode(30, unNode_, cs);
    int count = 0;
    for (int i = 0; i < cs.count; ++i) {
        const int g = cs[i];
        if (!liveUnary(*this, g, 30)) continue;
        const int s = opSlot_[g];
        const double c = unCoef_[s], a = unArgCoef_[s], b = unArgOffset_[s];
        const int x = unArg_[s];
        double k = 1.0;
        const int sn = unaryNodeOf(26, x, a, b, 1.0, 0, 0.0, k);
        if (isInfeasible()) return -1;
        // The sine folded to the constant k, so the cosecant term is the number c/k.
        if (sn < 0) {
            fixNode(g, c / k);
        } else {
            // c / (k*sn) = (c/k) * sn^-1.
            makePowerTerm(g, c / k, -1, sn, 1.0, 0.0);
        }
        if (isInfeasible()) return -1;
        ++count;
    }
    return count;
}

// Moves the size of a coefficient into the exponent, leaving 1 or -1 in front: 5*exp(2x+1) becomes
// exp(2x+1+log(5)), and -3*exp(t) becomes -exp(t+log(3)).
int GlobalNodeEngine::scaleIntoExp() {
    SxVec<int> ex;
    collectNodesOfCode(12, unNode_, ex);
    int count = 0;
    for (int i = 0; i < ex.count; ++i) {
        const int g = ex[i];
        if (!liveUnary(*this, g, 12)) continue;
        const int s = opSlot_[g];
        const double c = unCoef_[s];
        // Coefficients 1 and -1 are already in the target form, and 0 has no logarithm.
        if (c == 1.0 || c == -1.0 || c == 0.0) continue;
        const int x = unArg_[s];
        const double a = unArgCoef_[s], b = unArgOffset_[s];
        // c*exp(t) = sign(c)*exp(t + log|c|).
        defineUnary(g, 12, c > 0 ? 1.0 : -1.0, x, a, b + std::log(std::fabs(c)), 0, 0.0);
        // The count so far is returned here instead of -1, so a caller learns of infeasibility
        // through isInfeasible().
        if (isInfeasible()) return count;
        global_stat_add(gsScExp);
        ++count;
    }
    return count;
}

// ---- periodic arguments ----

int GlobalNodeEngine::boundTrigArguments() {
    // Confines trigonometric arguments to one period in two passes. The first bounds a free
    // variable directly; the second subtracts whole periods through a new variable. The counter is
    // read first because the result is its increase plus the rewrites of the second pass.
    const long long before = global_stat(gsBoundTri);
    SxVec<int> copy;
    // The second pass creates and redefines nodes, so both passes iterate over a copy of the list.
    copy.assign(unNode_);
    SxVec<int>& C = *curBoundClass_;
    SxVec<double>& L = *curLower_;
    SxVec<double>& U = *curUpper_;
    // 1. Free continuous variables used only by trigonometric nodes with one
    // inner coefficient.
    std::vector<int> struck(static_cast<size_t>(nodeCount()), 0);
    // A variable is examined once, even if it is rejected and reached again through another of its
    // users. The struck marks tell the second pass which nodes the first has dealt with.
    std::vector<int> seen(static_cast<size_t>(nodeCount()), 0);
    for (int i = 0; i < copy.count; ++i) {
        const int g = copy[i];
        if (g < 0 || opSlot_[g] < 0 || opcode_[g] < 26 || opcode_[g] > 31) continue;
        const int x = unArg_[opSlot_[g]];
        if (x < 0 || seen[x]) continue;
        seen[x] = 1;
        // Integer arguments keep their bounds: sin of an integer variable
        // is not periodic in it.
        if (opcode_[x] != 1 || C[x] != 4 || nodeCol_[x] == -8) continue;
        double a = 0.0;
        bool ok = true, allTan = true;
        std::vector<int> users;
        // Moving x by a full period is harmless only if no user notices it. So all live users must
        // be trigonometric and share the same inner coefficient a; their offsets may differ.
        for (int k = 0; k < users_.count[x] && ok; ++k) {
            const int u = users_.colRows(x)[k];
            if (nodeCol_[u] == -8 || opcode_[u] == -99) continue;
            if (opcode_[u] < 26 || opcode_[u] > 31 || opSlot_[u] < 0) {
                ok = false;
                break;
            }
            const double au = unArgCoef_[opSlot_[u]];
            if (users.empty()) a = au;
            else if (std::fabs(au - a) > 1e-15) ok = false;
            if (opcode_[u] != 28) allTan = false;
            users.push_back(u);
        }
        if (!ok || users.empty() || a == 0.0) continue;
        const double aa = std::fabs(a);
        // One period of x has length 2*pi/|a|, or pi/|a| if all users are tangents. With a=2 that
        // is [0, pi) less the gap, or [-pi/4, pi/4]. The offsets are left out, since a window of
        // full period length yields the same values wherever it starts.
        const int r = allTan ? restrictAny(C[x], L[x], U[x], -kHalfPi / aa, kHalfPi / aa)
                             : restrictAny(C[x], L[x], U[x], 0.0, kTwoPi / aa - kPeriodGap);
        if (r < 0 || isInfeasible()) return -1;
        if (r > 0) global_stat_add(gsBoundTri);
        for (int u : users) struck[u] = 1;
    }
    // 2. Period variables for sin and tan arguments wider than a period.
    int rewritten = 0;
    for (int i = 0; i < copy.count; ++i) {
        const int g = copy[i];
        if (g < 0 || g >= static_cast<int>(struck.size()) || struck[g]) continue;
        if (!liveUnary(*this, g, 26) && !liveUnary(*this, g, 28)) continue;
        const int s = opSlot_[g];
        const int x = unArg_[s];
        if (x < 0) continue;
        const double c = unCoef_[s], a = unArgCoef_[s], b = unArgOffset_[s];
        int tc = 0;
        double tl = 0.0, tu = 0.0;
        affineNodeBounds(tc, tl, tu, x, a, b);
        // A missing bound on either side counts as wider than a period, so such arguments are
        // rewritten as well.
        const bool both = bound_class.hasLower[tc] && bound_class.hasUpper[tc];
        if (both && tu - tl <= kTwoPi) continue;
        const bool tan = opcode_[g] == 28;
        const double P = tan ? kPi : kTwoPi;
        // kv is the number of periods taken off the argument: for a sine at 7, kv=1 leaves about
        // 0.717. It has its own opcode 72 and bound class, and its node exists before the linear
        // form that refers to it.
        const int kv = newNode();
        opcode_[kv] = 72;
        boundClass_[kv] = 13;
        sign_[kv] = -9;
        lower_[kv] = upper_[kv] = 0.0;
        const int nodes[2] = {x, kv};
        const double coefs[2] = {a, -P};
        int sn = -1;
        double sc = 1.0, sd = 0.0;
        linearNodeOf(sn, sc, sd, 2, nodes, coefs, b);
        if (isInfeasible() || sn < 0) return -1;
        // s = sc*sn + sd within the principal period.
        const double lo = tan ? -kHalfPi : 0.0, hi = tan ? kHalfPi : kTwoPi - kPeriodGap;
        // The window applies to sc*sn + sd, so it is mapped back through sc and sd to become
        // bounds on sn itself.
        if (intersectInverseAffine(C[sn], L[sn], U[sn], 1, lo, hi, sc, sd) < 0 ||
            isInfeasible())
            return -1;
        // Operator and coefficient stay the same; subtracting whole periods changes the argument
        // but not the function value.
        defineUnary(g, opcode_[g], c, sn, sc, sd, 0, 0.0);
        if (isInfeasible()) return -1;
        ++changed_;
        ++rewritten;
    }
    return static_cast<int>(global_stat(gsBoundTri) - before) + rewritten;
}

// ---- redundant rows ----

void GlobalNodeEngine::redundantRows() {
    // Removes rows that already follow from the variable bounds. A second bound set keeps the
    // bounds of variables alone, and ranges are propagated through it. A row is dropped if its
    // range there fits inside its own bounds.
    const int n = nodeCount();
    altBoundClass_.setCount(n);
    altLower_.setCount(n);
    altUpper_.setCount(n);
    for (int v = 0; v < n; ++v) {
        const bool var = opcode_[v] == 0 || opcode_[v] == 1 || opcode_[v] == 71 || opcode_[v] == 72;
        // Other nodes start out free. If a row's own bounds were copied too, the row would appear
        // to imply itself.
        altBoundClass_[v] = var ? boundClass_[v] : 4;
        altLower_[v] = var ? lower_[v] : 0.0;
        altUpper_[v] = var ? upper_[v] : 0.0;
    }
    const int oldSet = boundSet_;
    selectBoundSet(1);
    for (int v = 0; v < n; ++v) {
        // Operators first get the range that follows from their kind and coefficient, so a bounded
        // function helps even over a free argument.
        if (opSlot_[v] < 0 || !isUnaryOperator(opcode_[v]) || opcode_[v] == 65) continue;
        int in = 0;
        double d = 0.0;
        const int s = opSlot_[v];
        in = unIntParam_[s];
        d = unRealParam_[s];
        applyOperatorRange(altBoundClass_[v], altLower_[v], altUpper_[v], opcode_[v], in, d,
                           unCoef_[s]);
    }
    bool failed = false;
    for (int r = 0; r < rowNode_.count && !failed; ++r) {
        const int v = rowNode_[r];
        // Works on the alternate set selected above, so the real bounds are not tightened by this
        // test.
        if (v >= 0 && tightenSubtree(v, 0) < 0) failed = true;
    }
    // Restored before the failure check, so the early return also leaves the caller's bound set
    // selected. After a failure no row is removed.
    selectBoundSet(oldSet);
    if (failed || isInfeasible()) return;
    int removed = 0;
    // Starts at 1, so row 0 is never a candidate for removal.
    for (int r = 1; r < rowNode_.count; ++r) {
        const int v = rowNode_[r];
        if (v < 0) continue;
        const int ic = altBoundClass_[v], oc = boundClass_[v];
        const double il = altLower_[v], iu = altUpper_[v];
        // A side the row does not bound needs no proof. With x in [0,2] and y in [0,3], x+y
        // reaches at most 5, so x+y <= 6 is dropped while x+y <= 4 stays. The comparison is exact,
        // without a tolerance.
        const bool needL = bound_class.hasLower[oc] != 0, needU = bound_class.hasUpper[oc] != 0;
        const bool okL = !needL || (bound_class.hasLower[ic] && il >= lower_[v]);
        const bool okU = !needU || (bound_class.hasUpper[ic] && iu <= upper_[v]);
        if (!okL || !okU) continue;
        unlinkRow(r);
        ++removed;
    }
    // Unlinking rows can leave their expressions without users, so one sweep clears them after the
    // loop, when rowNode_ is no longer being walked.
    if (removed > 0) {
        sweepDeadNodes();
        global_stat_add(gsGred, removed);
    }
}
