// Shared-term lookup of the node engine: a requested term is normalised,
// its affine argument resolved, constants folded, and an existing equal
// node searched among the users of the argument (or of the least-used
// operand), so that equal terms share one node.
#include <cmath>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "simplex/bound_codes.h"

namespace {

// For these codes f(-t) = -f(t) is applied, so a negative slope can move out into the coefficient.
bool isOddOperator(int op) {
    switch (op) {
    case 26: case 28: case 30: case 31: case 32: case 34: case 36: case 38: case 40:
    case 42: case 43: case 44: case 46: case 48: case 49: case 68: return true;
    default: return false;
    }
}

// For these codes f(-t) = f(t) is applied, so the sign of the argument is dropped.
bool isEvenOperator(int op) { return op == 29 || op == 39 || op == 41; }

}  // namespace

// Writes node as a*x+b and returns the number of affine steps taken. A node that is not affine
// gives 0 with x = node, a = 1 and b = 0.
int GlobalNodeEngine::resolveThroughAffine(int node, int& x, double& a, double& b) const {
    x = node;
    a = 1.0;
    b = 0.0;
    if (node < 0 || opcode_[node] != 65 || opSlot_[node] < 0) return 0;
    const int s = opSlot_[node];
    x = s1Arg_[s];
    a = s1Coef_[s];
    b = s1Offset_[s];
    return 1 + resolveSingleChain(x, a, b);
}

// Returns a position in the list, not a node, and -1 for an empty list. A removed operand counts
// as having no users, so it can be chosen, and the lookups then give up.
int GlobalNodeEngine::leastUsedOperand(int count, const int* operands) const {
    if (count <= 0) return -1;
    int best = 0;
    int bestUsers = operands[0] >= 0 ? users_.count[operands[0]] : 0;
    if (count < 2 || bestUsers == 0) return 0;
    for (int k = 1; k < count; ++k) {
        // Looking further costs more than it can save: with five operands and a best of 3 users,
        // four are still unread at k = 1, so the scan stops.
        if (bestUsers < count - k) break;  // no later operand can be scanned cheaper
        const int u = operands[k] >= 0 ? users_.count[operands[k]] : 0;
        if (u < bestUsers) best = k, bestUsers = u;
    }
    return best;
}

namespace {
// A found node marked unused is taken back.
void revive(GlobalNodeEngine& e, int node) {
    if (node >= 0 && e.nodeCol_[node] == -8) e.nodeCol_[node] = -1;
}
}  // namespace

// On return a*x+b equals coef*node. Node -1 means a constant held in coef; -9 means that nothing
// was found, and x, a, b then hold the resolved form for a definition.
int GlobalNodeEngine::findAffineTerm(int& node, double& coef, int& x, double& a, double& b) {
    resolveSingleChain(x, a, b);
    if (x < 0) {
        node = -1;
        coef = b;
        return node;
    }
    // Without an offset the term is a multiple of x and needs no node of its own.
    if (b == 0.0) {
        node = x;
        coef = a;
        revive(*this, node);
        return node;
    }
    const int* us = users_.colRows(x);
    for (int k = 0; k < users_.count[x]; ++k) {
        const int u = us[k];
        if (opcode_[u] != 65 || opSlot_[u] < 0) continue;
        const int s = opSlot_[u];
        if (s1Arg_[s] != x) continue;
        const double c = s1Coef_[s], e = s1Offset_[s];
        // Terms match when they are proportional: 6x+3 finds a stored 2x+1, since both ratios are
        // 0.5, and coef becomes 3.
        if (std::fabs(e / c - b / a) <= 1e-12) {
            node = u;
            coef = a / c;
            revive(*this, node);
            return node;
        }
    }
    node = -9;
    coef = 1.0;
    return node;
}

// The arguments are input and output: after -9 they describe the normal form that the caller has
// to define, with coef as the factor outside it.
int GlobalNodeEngine::findUnaryTerm(int& node, double& coef, int& op, int& n, double& d, int& x,
                                    double& a, double& b) {
    // Powers and affine terms have lookups of their own, which may also change op, n or d.
    if (op == 2) return findIntPowerTerm(node, coef, op, n, d, x, a, b, 1);
    if (op == 3 || op == 70) return findRealPowerTerm(node, coef, op, n, d, x, a, b, 1);
    if (op == 65) return findAffineTerm(node, coef, x, a, b);
    resolveSingleChain(x, a, b);
    coef = 1.0;
    if (x < 0) {
        // The argument is the constant b, so the operator is evaluated at once. A negative status
        // means there is no value there, which makes the problem infeasible.
        double v = 0.0;
        const int r = evalOperator(v, b, op, n, d);
        if (r < 0) {
            markInfeasible();
            node = r;
            return r;
        }
        node = -1;
        coef = v;
        return node;
    }
    // Gives both signs of an argument one form: for an odd f, f(-3x+1) becomes -f(3x-1). Operators
    // in neither group keep their negative slope.
    if (a < 0.0) {
        if (isOddOperator(op)) {
            a = -a, b = -b, coef = -coef;
        } else if (isEvenOperator(op) || op == 54) {
            a = -a, b = -b;
        }
    }
    // |±x| of a ±1 variable (integer in [-1, 1], known non-zero) is 1.
    if (op == 54 && b == 0.0 && is_first_int_family((*curBoundClass_)[x]) &&
        (*curLower_)[x] == -1.0 && (*curUpper_)[x] == 1.0 && signCodeKnown(sign_[x])) {
        // The slope is not negative after the sign step, so |a*x| with |x| = 1 is just a.
        node = -1;
        coef = a;
        x = -1;
        a = b = 0.0;
        return node;
    }
    const int* us = users_.colRows(x);
    for (int k = 0; k < users_.count[x]; ++k) {
        const int u = us[k];
        if (opcode_[u] != op || opSlot_[u] < 0) continue;
        const int s = opSlot_[u];
        // Slope and offset must agree exactly here; proportional arguments do not match as they do
        // in the affine lookup.
        if (unArg_[s] == x && unArgCoef_[s] == a && unArgOffset_[s] == b) {
            node = u;
            // The stored node is its factor times the function, so the function is the node
            // divided by that factor.
            coef /= unCoef_[s];
            revive(*this, node);
            return node;
        }
    }
    node = -9;
    return node;
}

namespace {
// Search x's users for a power node of this code, argument and exponents.
int searchPower(GlobalNodeEngine& e, int op, int x, double a, double b, int n, double d,
                double& coef) {
    const int* us = e.users_.colRows(x);
    for (int k = 0; k < e.users_.count[x]; ++k) {
        const int u = us[k];
        if (e.opcode_[u] != op || e.opSlot_[u] < 0) continue;
        const int s = e.opSlot_[u];
        if (e.unArg_[s] != x || e.unArgCoef_[s] != a || e.unArgOffset_[s] != b) continue;
        // Code 2 keeps its exponent as an integer, the other codes as a real number, so only the
        // one that applies is compared.
        if (op == 2 ? e.unIntParam_[s] != n : e.unRealParam_[s] != d) continue;
        coef /= e.unCoef_[s];
        revive(e, u);
        return u;
    }
    return -9;
}
}  // namespace

// Brings (a*x+b)^n to coef*(x+b')^n, after merging nested powers, and then searches the users of
// x.
int GlobalNodeEngine::findIntPowerTerm(int& node, double& coef, int& op, int& n, double& d,
                                       int& x, double& a, double& b, int nest) {
    if (n == 1) {
        // An exponent of 1 is no power. The changed op tells the caller to define an affine node.
        op = 65;
        return findAffineTerm(node, coef, x, a, b);
    }
    resolveSingleChain(x, a, b);
    if (x < 0) {
        // Zero to a negative power has no value.
        if (n < 0 && b == 0.0) {
            markInfeasible();
            node = -9;
            return node;
        }
        const double v = powInt(b, n);
        // A power that overflows is treated as infeasible, not stored as a constant.
        if (!std::isfinite(v)) {
            markInfeasible();
            node = -9;
            return node;
        }
        node = -1;
        coef = v;
        return node;
    }
    if (nest != 0 && b == 0.0 && opcode_[x] == 2 && opSlot_[x] >= 0) {
        // (a*c*t^m)^n = (a*c)^n * t^(m*n) with t = a'*y + b'.
        const int s = opSlot_[x];
        const double c = unCoef_[s];
        int m = unIntParam_[s], y = unArg_[s];
        double a2 = unArgCoef_[s], b2 = unArgOffset_[s];
        // Multiplied in 64 bits, so the range test sees the true product. Outside the range the
        // inner power stays nested as the argument.
        const long long mn = static_cast<long long>(m) * n;
        if (mn >= -1000000 && mn <= 1000000) {
            int nn = static_cast<int>(mn);
            const double f = powInt(a * c, n);
            // The recursion works on local copies and may reduce them further. For (3*(2*t^2))^3
            // it looks up t^6, and f is 6^3 = 216.
            const int r = findIntPowerTerm(node, coef, op, nn, d, y, a2, b2, 1);
            coef *= f;
            (void)r;
            // Hands the reduced form back, so that after -9 the caller defines t^6 and not the
            // nested power.
            n = nn, x = y, a = a2, b = b2;
            return node;
        }
    }
    if (nest != 0 && b == 0.0 && (opcode_[x] == 3 || (opcode_[x] == 70 && n % 2 != 0)) &&
        opSlot_[x] >= 0) {
        // (a*c*p(t, e))^n = (a*c)^n * p(t, e*n); for sign(t)*|t|^e only an
        // odd n keeps the form.
        const int s = opSlot_[x];
        const double f = powInt(a * unCoef_[s], n);
        // If the factor overflows or becomes zero the merge is skipped, and the general form below
        // is used.
        if (std::isfinite(f) && f != 0.0) {
            int y = unArg_[s];
            double a2 = unArgCoef_[s], b2 = unArgOffset_[s];
            // An odd n keeps the sign: with exponent 1.5 and n = 3 the sign form gets exponent
            // 4.5. An even n would lose it.
            double dd = unRealParam_[s] * n;
            op = opcode_[x];
            findRealPowerTerm(node, coef, op, n, dd, y, a2, b2, 1);
            coef *= f;
            d = dd, x = y, a = a2, b = b2;
            return node;
        }
    }
    coef = 1.0;
    // With the next step, (-2x+4)^3 becomes -8*(x-2)^3: the sign gives coef = -1, a = 2, b = -4,
    // then 2^3 = 8 comes out and b becomes -2.
    if (a < 0.0) {
        a = -a, b = -b;
        if (n % 2 != 0) coef = -1.0;
    }
    if (a != 1.0) {
        coef *= powInt(a, n);
        b /= a;
        a = 1.0;
    }
    node = searchPower(*this, 2, x, a, b, n, d, coef);
    return node;
}

// Code 3 is the plain power, code 70 the form sign(t)*|t|^d. They differ in whether a minus sign
// may leave the base.
int GlobalNodeEngine::findRealPowerTerm(int& node, double& coef, int& op, int& n, double& d,
                                        int& x, double& a, double& b, int nest) {
    resolveSingleChain(x, a, b);
    if (x < 0) {
        double v = 0.0;
        const int r = evalOperator(v, b, op, n, d);
        if (r < 0) {
            markInfeasible();
            node = -9;
            return node;
        }
        node = -1;
        coef = v;
        return node;
    }
    if (nest != 0 && b == 0.0 && opcode_[x] == op && opSlot_[x] >= 0) {
        // A power of a power of the same kind: p(a*c*p(t, e), d) =
        // k * p(t, e*d), with k = (a*c)^d for a positive base (x^d) and the
        // odd form sign(a*c)*|a*c|^d for sign(x)*|x|^d.
        const int s = opSlot_[x];
        const double ac = a * unCoef_[s];
        // A plain power needs a positive factor to split it off; the sign form also takes a
        // negative one.
        if (ac != 0.0 && std::isfinite(ac) && (op == 70 || ac > 0.0)) {
            int y = unArg_[s];
            double a2 = unArgCoef_[s], b2 = unArgOffset_[s];
            // Exponents multiply: (4*t^1.5)^2 gives t^3 with k = 16. In the sign form a factor of
            // -3 with d = 2 gives k = -9.
            double dd = unRealParam_[s] * d;
            const double k = (ac < 0.0 ? -1.0 : 1.0) * powNonNegative(std::fabs(ac), d);
            findRealPowerTerm(node, coef, op, n, dd, y, a2, b2, 1);
            coef *= k;
            d = dd, x = y, a = a2, b = b2;
            return node;
        }
    }
    coef = 1.0;
    if (op == 3) {
        // Only the size of the slope is taken out, so a ends as 1 or -1. The minus has to stay
        // inside, because a real power of -1 is not available.
        if (a > 0.0 && a != 1.0) {
            coef = powNonNegative(a, d);
            b /= a;
            a = 1.0;
        } else if (a < 0.0 && a != -1.0) {
            coef = powNonNegative(-a, d);
            // Here a is still negative, so this divides b by |a|: (-4x+8)^0.5 becomes
            // 2*(-x+2)^0.5.
            b = -b / a;
            a = -1.0;
        }
    } else {
        // The sign form is odd, so the minus goes into coef and a always ends as 1.
        if (a < 0.0) a = -a, b = -b, coef = -1.0;
        if (a != 1.0) {
            coef *= powNonNegative(a, d);
            b /= a;
            a = 1.0;
        }
    }
    node = searchPower(*this, op, x, a, b, n, d, coef);
    return node;
}

// Writes log(a*x+b) as coef*node+constant. The separate constant is needed because a scale inside
// the logarithm turns into a summand.
int GlobalNodeEngine::findLogTerm(int& node, double& coef, double& constant, int& x, double& a,
                                  double& b) {
    resolveSingleChain(x, a, b);
    constant = 0.0;
    coef = 1.0;
    if (x < 0) {
        node = -1;
        // For a constant argument the whole value is in constant, so coef is 0.
        coef = 0.0;
        if (logOrInfeasible(b, constant) < 0 || !std::isfinite(constant)) {
            markInfeasible();
            node = -9;
        }
        return node;
    }
    if (b == 0.0 && opcode_[x] == 12 && opSlot_[x] >= 0) {
        // log(a*c*exp(a'y + b')) = a'y + b' + log(a*c).
        const int s = opSlot_[x];
        const double ac = a * unCoef_[s];
        // For 2*(3*exp(4y+1)) the result is node y, coef 4 and constant 1+log(6). A product of
        // factors that is not positive has no logarithm and is infeasible.
        constant = unArgOffset_[s];
        if (ac != 1.0) {
            double l = 0.0;
            if (ac <= 0.0 || logOrInfeasible(ac, l) < 0 || !std::isfinite(l)) {
                markInfeasible();
                node = -9;
                return node;
            }
            constant += l;
        }
        node = unArg_[s];
        coef = unArgCoef_[s];
        // The offset has moved into constant, so b is 0 and a*x matches coef*node.
        x = node, a = coef, b = 0.0;
        return node;
    }
    const int* us = users_.colRows(x);
    for (int k = 0; k < users_.count[x]; ++k) {
        const int u = us[k];
        if (opcode_[u] != 8 || opSlot_[u] < 0) continue;
        const int s = opSlot_[u];
        const double a2 = unArgCoef_[s];
        // The slopes must have the same sign: log(x) and log(-x) are defined on opposite sides of
        // zero.
        if (unArg_[s] != x || (a2 > 0) != (a > 0)) continue;
        if (std::fabs(unArgOffset_[s] / a2 - b / a) > 5e-9) continue;
        const double r = std::fabs(a / a2);
        // The scale between the arguments becomes a constant: log(6x+3) with a stored log(2x+1)
        // has r = 3 and adds log(3).
        constant = r == 1.0 ? 0.0 : std::log(r);
        coef = 1.0 / unCoef_[s];
        node = u;
        revive(*this, node);
        return node;
    }
    node = -9;
    return node;
}

// Searches the users of the denominator only. The order of the two operands counts, so x/y does
// not match y/x.
int GlobalNodeEngine::findDivisionTerm(int& node, double& coef, int numerator,
                                       int denominator) {
    coef = 1.0;
    node = -9;
    if (denominator < 0) return node;
    const int* us = users_.colRows(denominator);
    for (int k = 0; k < users_.count[denominator]; ++k) {
        const int u = us[k];
        if (opcode_[u] != 6 || opSlot_[u] < 0) continue;
        const int s = opSlot_[u];
        if (divArgs_[2 * s] == numerator && divArgs_[2 * s + 1] == denominator) {
            node = u;
            coef = 1.0 / divCoef_[s];
            revive(*this, node);
            return node;
        }
    }
    return node;
}

// Compares all arguments as resolved triples of node, slope and offset. The caller's arrays are
// rewritten to that form even when nothing is found.
int GlobalNodeEngine::findSelectTerm(int op, int* args, double* coefs, double* offsets) {
    const SxVec<int>* nodes = nullptr;
    const SxVec<int>* fa = nullptr;
    const SxVec<double>* fc = nullptr;
    const SxVec<double>* fo = nullptr;
    int st = 0;
    operatorAuxArrays(op, nodes, fa, fc, fo, st);
    if (!nodes) return -9;
    int probe = -1;
    // All arguments are resolved before any comparison; the first one that is not constant
    // provides the user list to search.
    for (int j = 0; j < st; ++j) {
        resolveSingleChain(args[j], coefs[j], offsets[j]);
        if (args[j] >= 0 && probe < 0) probe = args[j];
    }
    // Term s occupies the entries from st*s to st*s+st-1 in three parallel arrays.
    auto matches = [&](int s) {
        for (int j = 0; j < st; ++j)
            if (fa->data[st * s + j] != args[j] || fc->data[st * s + j] != coefs[j] ||
                fo->data[st * s + j] != offsets[j])
                return false;
        return true;
    };
    if (probe >= 0) {
        const int* us = users_.colRows(probe);
        for (int k = 0; k < users_.count[probe]; ++k) {
            const int u = us[k];
            if (opcode_[u] == op && opSlot_[u] >= 0 && matches(opSlot_[u])) {
                revive(*this, u);
                return u;
            }
        }
        return -9;
    }
    // With only constant arguments there is no user list, so the whole table is scanned; slots
    // with a negative node are skipped.
    for (int s = 0; s < nodes->count; ++s)
        if (nodes->data[s] >= 0 && matches(s)) {
            revive(*this, nodes->data[s]);
            return nodes->data[s];
        }
    return -9;
}

int GlobalNodeEngine::findProductTerm(int count, const int* factors, const int* exponents) {
    // A product is listed among the users of its operands, so searching one list is enough, and
    // the shortest is the cheapest.
    const int p = leastUsedOperand(count, factors);
    if (p < 0 || factors[p] < 0) return -9;
    const int x = factors[p];
    const int* us = users_.colRows(x);
    for (int k = 0; k < users_.count[x]; ++k)
        if (isSameProduct(us[k], count, factors, exponents)) {
            revive(*this, us[k]);
            return us[k];
        }
    return -9;
}

// Works like findProductTerm, but for operand lists without exponents.
int GlobalNodeEngine::findBilinearTerm(int count, const int* operands) {
    const int p = leastUsedOperand(count, operands);
    if (p < 0 || operands[p] < 0) return -9;
    const int x = operands[p];
    const int* us = users_.colRows(x);
    for (int k = 0; k < users_.count[x]; ++k)
        if (isSameBilinear(us[k], count, operands)) {
            revive(*this, us[k]);
            return us[k];
        }
    return -9;
}

// Finds a sum whose coefficients are a multiple of the given ones. Constants are not compared, so
// the caller has to correct for them, as canonicalSum does.
int GlobalNodeEngine::findSumTerm(int& node, double& ratio, int count, const int* operands,
                                  const double* coefs) {
    node = -9;
    ratio = 1.0;
    const int p = leastUsedOperand(count, operands);
    if (p < 0 || operands[p] < 0) return node;
    const int x = operands[p];
    const int* us = users_.colRows(x);
    for (int k = 0; k < users_.count[x]; ++k) {
        const int u = us[k];
        if (opcode_[u] != 4 || opSlot_[u] < 0) continue;
        const int s = opSlot_[u];
        if (sumTerms_.count[s] != count) continue;
        const int* ops = sumTerms_.colRows(s);
        const double* cs = sumTerms_.colValues(s);
        bool same = true;
        // Operands are compared by position, so both sums must list them in the same order.
        for (int j = 0; j < count && same; ++j) same = ops[j] == operands[j];
        if (!same) continue;
        // The first pair sets the scale and the others must follow it: 2, 4 against a stored 1, 2
        // gives r = 2. The tolerance is absolute.
        const double r = coefs[0] / cs[0];
        for (int j = 0; j < count && same; ++j) {
            const double dev = r == 1.0 ? cs[j] - coefs[j] : r * cs[j] - coefs[j];
            same = std::fabs(dev) <= 1e-15;
        }
        if (!same) continue;
        node = u;
        ratio = r;
        revive(*this, node);
        return node;
    }
    return node;
}

// Searches for another sum proportional to sumNode, constants aside; -9 means there is none.
int GlobalNodeEngine::findDuplicateSum(int& node, double& ratio, int sumNode) {
    node = -9;
    ratio = 1.0;
    if (!isNode(sumNode) || opcode_[sumNode] != 4 || opSlot_[sumNode] < 0) return node;
    const int s = opSlot_[sumNode];
    // Hidden while it is looked up, so it cannot find itself.
    sumNode_[s] = -1;
    // findSumTerm skips nodes with a negative slot, which is what hides this one. Both entries are
    // restored below whatever the result.
    opSlot_[sumNode] = -1;
    findSumTerm(node, ratio, sumTerms_.count[s], sumTerms_.colRows(s), sumTerms_.colValues(s));
    sumNode_[s] = sumNode;
    opSlot_[sumNode] = s;
    return node;
}
