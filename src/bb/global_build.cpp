// The engine's building driver: variables, the tape's operation nodes, the
// rows with their linear and quadratic parts, the first reductions, the
// saved root copy, the first local solve and the cut-off.
#include "bb/global_build.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "simplex/bound_triples.h"
#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "bb/interval_images.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "runtime/msg.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

// Turns a tape of operations plus linear and quadratic row data into the node graph of a
// GlobalNodeEngine. Builder::run sizes the per-node arrays and then takes the stages in a fixed
// order: variable bounds, tape translation, row roots, quadratic terms, linear entries, row
// assembly and two reduction passes. A tape operation is folded to a constant, aliased to an equal
// node or defined as a new term, so later code reads operands through target(). The stages share
// the engine and the builder's per-row vectors. An infeasibility mark ends the build at the next
// check, before the root copy is saved.
int isTranslatableTapeCode(int code) {
    switch (code) {
    case 4: case 6: case 7: case 18: case 19: case 52: case 53: case 54: case 56: case 57:
    case 59: case 64: case 68:
        return 1;
    default:
        return (code >= 8 && code <= 17) || (code >= 20 && code <= 49) ? 1 : 0;
    }
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Times one stage: CPU seconds into its accumulator, its count up by one.
struct Stage {
    GlobalTimerId id;
    double t0;
    explicit Stage(GlobalTimerId i) : id(i), t0(global_clock()) {}
    // Runs on every return from a stage, the early ones included, so a stage that finds
    // infeasibility is timed too. A negative clock difference counts as 0.
    ~Stage() {
        const double dt = global_clock() - t0;
        global_timer_add(id, dt > 0.0 ? dt : 0.0);
    }
};

[[noreturn]] void unknown_operator() {
    std::printf("<<GLOBAL 1>> unknown operator for GLOBAL module appeared.\n");
    // Flushed here because fatal_exit does not return and buffered text could be lost.
    std::fflush(stdout);
    fatal_exit();
}

// One build: the tape and problem data read once, the alias factors and the
// product scratch of stage LG1 (nothing kept between builds).
class Builder {
public:
    Builder(GlobalNodeEngine& e, GlobalBuildSource& s) : e_(e), s_(s) {}
    void run(const SxVec<int>& rows, const SxVec<int>& cols, const SxVec<double>& values);

private:
    // Both are borrowed, so the engine and the source must outlive the Builder.
    GlobalNodeEngine& e_;
    GlobalBuildSource& s_;
    // Tape indices below nAd_ are variables, those from nAd_ to nTape_ - 1 are operations, and
    // those from nTape_ on are constants read with s_.value().
    int nTape_ = 0, nAd_ = 0;
    // m_ leaves out the objective: per-row vectors have m_ + 1 entries, with the objective at 0
    // and LP row r - 1 at r.
    int nCols_ = 0, m_ = 0;
    // An operation node i with opcode 1 and nodeCol_[i] = x stands for alias_[i] times node x.
    std::vector<double> alias_;  // alias factor per tape node
    std::vector<int> colVar_;    // per column: the model variable
    std::vector<double> colScale_, colShift_;
    // Set in run() once a factor differs from 1 or a shift from 0; otherwise the stages skip that
    // work.
    bool anyScale_ = false, anyShift_ = false;
    std::vector<int> rowFunc_;
    std::vector<double> rowScale_;
    bool anyRowScale_ = false;
    // Row constant and node of stage LG2 (node -1 none) with coefficient.
    std::vector<double> rowConst_, rowCoef_;
    std::vector<int> rowRoot_;
    // Linear entries per row (node, coefficient), the slack per row.
    std::vector<std::vector<std::pair<int, double>>> lin_;
    // -1 marks a row without a slack, which stageLG3 treats as an equality.
    std::vector<int> slack_;
    // Parallel lists: counts_[k] is the exponent of node factors_[k]. productNode and divisionNode
    // refill both before endFactors reads them.
    SxVec<int> factors_, counts_;

    bool failed() const { return e_.isInfeasible() != 0; }
    bool fixedNode(int x) const { return bound_class.fixed[e_.boundClass_[x]] != 0; }
    // Final alias target of node x with the factor gathered on the way.
    int target(int x, double& f) const {
        // Variables can carry opcode 1 as well, but they have a column in nodeVar_, so the walk
        // stops there. With x = 2*y and y = 3*z, f is multiplied by 6 and z is returned. Bounds
        // and opcodes of an operand are to be read at the target, since makeAlias sets no bounds
        // on the alias itself.
        while (x >= 0 && x < nTape_ && e_.nodeCol_[x] >= 0 && e_.opcode_[x] == 1 &&
               e_.nodeVar_[x] < 0 && alias_[x] != 0.0 && e_.nodeCol_[x] != x) {
            f *= alias_[x];
            x = e_.nodeCol_[x];
        }
        return x;
    }
    void makeConstant(int i, double b);
    void makeAlias(int i, int x, double c);
    void endAffine(int i, int x, double c, double b);
    void unaryNode(int i, int op, double c, int x, double a, double b, int n, double d);
    void productNode(int i);
    void divisionNode(int i);
    void endFactors(int i, double coef);
    void powNode(int i);
    void selectNode(int i, int code);
    void sumNode(int i);
    void unaryTapeNode(int i, int code);
    void translate(int i);

    void stageLB();
    void stageLG1();
    void stageLG2();
    void stageLQ();
    void stageLL(const SxVec<int>& rows, const SxVec<int>& cols, const SxVec<double>& values);
    void stageLG3();
    void stageRG1();
    void stageRG2();
    void localSolve0();
    void cutoff();
    // Quadratic terms grouped by row: (node, value).
    std::vector<std::vector<std::pair<int, double>>> quad_;
};

// Folds node i to the value b. Users read the value from lower_, and nodeCol_ = -1 makes target()
// stop here.
void Builder::makeConstant(int i, double b) {
    e_.opcode_[i] = 0;
    e_.boundClass_[i] = 0;
    e_.lower_[i] = e_.upper_[i] = b;
    e_.nodeCol_[i] = -1;
}

// Makes node i stand for c * x. The target is followed first, so i points past any alias on the
// way: with x = 2*y and c = 3, i becomes 6*y.
void Builder::makeAlias(int i, int x, double c) {
    double f = c;
    x = target(x, f);
    e_.opcode_[i] = 1;
    e_.nodeCol_[i] = x;
    alias_[i] = f;
}

// Closes node i as c * x + b in the simplest form that fits: a constant, an alias when b is 0, an
// alias of an affine node already known, or a new affine definition.
void Builder::endAffine(int i, int x, double c, double b) {
    if (x < 0 || c == 0.0) return makeConstant(i, b);
    if (b == 0.0) return makeAlias(i, x, c);
    int node = -9;
    double coef = 1.0, a = c, bb = b;
    int xx = x;
    e_.findAffineTerm(node, coef, xx, a, bb);
    // The value left in node decides: -1 means a constant held in coef, an index means coef times
    // that node, and anything else leads to a new definition. Node i itself is ruled out, since an
    // alias to itself would have no content.
    if (node == -1) return makeConstant(i, coef);
    if (node >= 0 && node != i) return makeAlias(i, node, coef);
    e_.defineAffine(i, xx, a, bb);
}

// c * f(a*x + b) with x already folded (-1: constant argument b).
void Builder::unaryNode(int i, int op, double c, int x, double a, double b, int n, double d) {
    // Codes 8 to 11 all end as the natural log of code 8: 9 and 10 divide c by ln 2 and ln 10, and
    // 11 adds 1 to the argument. The base 2 log of 8, for example, is ln 8 / ln 2 = 3.
    if (op == 9) c /= std::log(2.0);
    if (op == 10) c /= std::log(10.0);
    if (op == 11) b += 1.0;
    if (op >= 8 && op <= 11) {
        int node = -9;
        double coef = 1.0, constant = 0.0;
        // A log can match a stored one up to a constant, as in ln(2*x) = ln x + ln 2. That is why
        // this lookup yields a factor and a constant, and why a match closes as an affine node
        // rather than an alias.
        e_.findLogTerm(node, coef, constant, x, a, b);
        if (failed()) return;
        if (node == -1) return makeConstant(i, c * constant);
        if (node >= 0) return endAffine(i, node, c * coef, c * constant);
        e_.defineUnary(i, 8, c, x, a, b, 0, 0.0);
        return;
    }
    int node = -9;
    double coef = 1.0;
    e_.findUnaryTerm(node, coef, op, n, d, x, a, b);
    if (failed()) return;
    // Same reading of node as in endAffine: -1 gives the value in coef, and an index gives coef
    // times a node that already exists.
    if (node == -1) return makeConstant(i, c * coef);
    if (node >= 0) return makeAlias(i, node, c * coef);
    // Code 65 is the affine form, so c * (a*x + b) is multiplied out and closed by endAffine,
    // which can still fold it to a constant or an alias.
    if (op == 65) {
        endAffine(i, x, c * a, c * b);
        return;
    }
    e_.defineUnary(i, op, c * coef, x, a, b, n, d);
}

// Rewrites a one-operand tape code as c * f(a*x + b) with a basic operation f, folds the operand
// into a and b, and leaves the lookup and the definition to unaryNode.
void Builder::unaryTapeNode(int i, int code) {
    const int cnt = s_.operandCount(i);
    if (cnt < 1) unknown_operator();
    const int* ops = s_.operands(i);
    const double* cs = s_.coefficients(i);
    int op = code;
    double c = 1.0, a = cs ? cs[0] : 1.0, b = 0.0, d = 1.0;
    switch (code) {
    // Roots become code 3, the real power, with d as the exponent.
    case 16: op = 3, d = 0.5; break;
    case 17: op = 3, d = 1.0 / 3.0; break;
    // A phase of pi/2, a sign or a factor of pi recasts one code as another, so later steps meet
    // fewer functions: 27 becomes 26 with the argument raised by pi/2, and 31 becomes the negated
    // 28 at such an argument.
    case 27: op = 26, b = kPi / 2; break;
    case 29: op = 30, b = kPi / 2; break;
    case 31: op = 28, b = kPi / 2, c = -1.0; break;
    case 20: op = 26, a *= kPi; break;
    case 21: op = 26, a *= kPi, b = kPi / 2; break;
    case 22: op = 28, a *= kPi; break;
    case 23: op = 32, c = 1.0 / kPi; break;
    case 24: op = 33, c = 1.0 / kPi; break;
    case 25: op = 34, c = 1.0 / kPi; break;
    // Powers of 2 and 10 become the exponential of code 12, since 2^y = exp(y * ln 2).
    case 13: op = 12, a *= std::log(2.0); break;
    case 14: op = 12, a *= std::log(10.0); break;
    default: break;
    }
    // The phase offset b applies to the scaled argument: f(a*x + b).
    int x = ops[0];
    // For a constant operand the whole argument goes into b and x becomes -1. b already holds the
    // phase and a the factor pi: code 21 at the constant 2 gives b = pi/2 + 2*pi.
    if (x >= nTape_) {
        b += a * s_.value(x);
        x = -1;
    } else {
        double f = 1.0;
        x = target(x, f);
        a *= f;
        if (x >= 0 && fixedNode(x)) {
            b += a * e_.lower_[x];
            x = -1;
        }
    }
    unaryNode(i, op, c, x, a, b, 0, op == 3 ? d : 0.0);
}

// Gathers the operands as a linear form over alias targets, with constants and fixed nodes moved
// into the constant, and has reduceLinear shorten it. What remains decides whether node i is a
// constant, an affine node, a multiple of a known node or a new sum.
void Builder::sumNode(int i) {
    const int cnt = s_.operandCount(i);
    const int* ops = s_.operands(i);
    const double* cs = s_.coefficients(i);
    std::vector<int> nodes;
    std::vector<double> coefs;
    double constant = 0.0;
    for (int k = 0; k < cnt; ++k) {
        const double a = cs ? cs[k] : 1.0;
        int x = ops[k];
        if (x >= nTape_) {
            constant += a * s_.value(x);
            continue;
        }
        double f = 1.0;
        x = target(x, f);
        if (fixedNode(x)) {
            constant += a * f * e_.lower_[x];
            continue;
        }
        nodes.push_back(x);
        coefs.push_back(a * f);
    }
    int node = -1;
    double coef = 0.0, k0 = 0.0;
    e_.reduceLinear(node, coef, k0, static_cast<int>(nodes.size()), nodes.data(), coefs.data(),
                    constant);
    // The reduced terms are read from linNodes_ and linCoefs_. The cases of no term and one term
    // come before the test of node, as they need no sum at all.
    const int terms = e_.linNodes_.count;
    if (terms == 0) return makeConstant(i, k0);
    if (terms == 1) return endAffine(i, e_.linNodes_[0], e_.linCoefs_[0], k0);
    if (node >= 0) return endAffine(i, node, coef, k0);
    // Copies keep the arguments apart from the engine's work lists while defineSum runs.
    std::vector<int> n(e_.linNodes_.data, e_.linNodes_.data + terms);
    std::vector<double> c(e_.linCoefs_.data, e_.linCoefs_.data + terms);
    e_.defineSum(i, terms, n.data(), c.data(), k0);
}

// Closes node i as coef times the product of factors_[k] to the power counts_[k]. The tests go
// from the simplest form to the most general, and an equal stored term is reused where the lookup
// finds one.
void Builder::endFactors(int i, double coef) {
    const int nf = factors_.count;
    // An empty product is just coef, and a coef of 0 gives 0 whatever the factors are.
    if (nf == 0 || coef == 0.0) return makeConstant(i, nf == 0 ? coef : 0.0);
    if (nf == 1 && counts_[0] == 1) return makeAlias(i, factors_[0], coef);
    if (nf == 1) {
        unaryNode(i, 2, coef, factors_[0], 1.0, 0.0, counts_[0], 0.0);
        return;
    }
    // The opcodes that count as plain variables here. The factors are alias targets already, so
    // opcode 1 does not mean an alias at this point.
    auto isVar = [&](int x) {
        const int c = e_.opcode_[x];
        return c == 1 || c == 71 || c == 72;
    };
    if (nf == 2 && counts_[0] == 1 && counts_[1] == 1 && isVar(factors_[0]) && isVar(factors_[1])) {
        const int r = e_.findBilinearTerm(2, factors_.data);
        // The stored term has a coefficient of its own that must be divided out: if r is 2*x*y and
        // node i is 6*x*y, then i becomes 3*r.
        if (r >= 0) return makeAlias(i, r, coef / e_.bilCoef_[e_.opSlot_[r]]);
        e_.defineBilinearScaled(i, coef, factors_[0], factors_[1]);
        return;
    }
    const int r = e_.findProductTerm(nf, factors_.data, counts_.data);
    if (r >= 0) return makeAlias(i, r, coef / e_.prdCoef_[e_.opSlot_[r]]);
    std::vector<int> f(factors_.data, factors_.data + nf), x(counts_.data, counts_.data + nf);
    e_.defineMonomial(i, coef, nf, f.data(), x.data());
}

// Collects constants, operand coefficients and alias factors in coef and leaves the open nodes as
// factors. For (2*x) * y * x, coef is 2 and x appears twice until the merge joins the repeats.
void Builder::productNode(int i) {
    const int cnt = s_.operandCount(i);
    const int* ops = s_.operands(i);
    const double* cs = s_.coefficients(i);
    double coef = 1.0;
    factors_.count = 0;
    for (int k = 0; k < cnt; ++k) {
        coef *= cs ? cs[k] : 1.0;
        int x = ops[k];
        if (x >= nTape_) {
            coef *= s_.value(x);
            continue;
        }
        double f = 1.0;
        x = target(x, f);
        coef *= f;
        factors_.push(x);
    }
    // Must come before the counts are filled, because counts_ is sized from the factors that
    // remain after this call.
    e_.splitFixedFactors(coef, factors_);
    counts_.count = 0;
    for (int k = 0; k < factors_.count; ++k) counts_.push(1);
    mergeCountedKeys(factors_, counts_);
    endFactors(i, coef);
}

// Writes a quotient as a product with exponents 1 and -1, so that it goes through endFactors like
// productNode. (6*x) / (2*y) gives coef 3, x with count 1 and y with count -1.
void Builder::divisionNode(int i) {
    const int cnt = s_.operandCount(i);
    if (cnt != 2) unknown_operator();
    const int* ops = s_.operands(i);
    const int* slots = s_.operandSlots(i);
    const double* cs = s_.coefficients(i);
    int part[2] = {-1, -1};
    double val[2] = {1.0, 1.0};
    for (int k = 0; k < 2; ++k) {
        // Slot 1 marks the denominator and any other slot value the numerator; without slots the
        // operand order decides.
        const int p = slots && slots[k] == 1 ? 1 : (slots ? 0 : k);
        int x = ops[k];
        double v = cs ? cs[k] : 1.0;
        if (x >= nTape_) {
            v *= s_.value(x);
            x = -1;
        } else {
            double f = 1.0;
            x = target(x, f);
            v *= f;
            // A fixed operand is folded into val, so the zero test below also covers denominators
            // that bounds have fixed.
            if (fixedNode(x)) {
                v *= e_.lower_[x];
                x = -1;
            }
        }
        part[p] = x;
        val[p] = v;
    }
    // A denominator that is constantly 0 has no quotient. This has to be settled before the
    // division that forms coef.
    if (val[1] == 0.0) {
        e_.markInfeasible();
        return;
    }
    const double coef = val[0] / val[1];
    if (coef == 0.0) return makeConstant(i, 0.0);
    factors_.count = counts_.count = 0;
    if (part[0] >= 0) factors_.push(part[0]), counts_.push(1);
    if (part[1] >= 0) factors_.push(part[1]), counts_.push(-1);
    mergeCountedKeys(factors_, counts_);
    endFactors(i, coef);
}

// Brings base and exponent to the form a*x + b, with x = -1 and the value in b for a constant
// side. A constant exponent gives an integer or real power, a constant base an exponential, and
// two open sides a select term of code 19.
void Builder::powNode(int i) {
    const int cnt = s_.operandCount(i);
    if (cnt != 2) unknown_operator();
    const int* ops = s_.operands(i);
    const int* slots = s_.operandSlots(i);
    const double* cs = s_.coefficients(i);
    int arg[2] = {-1, -1};
    double a[2] = {1.0, 1.0}, b[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
        const int p = slots && slots[k] == 1 ? 1 : (slots ? 0 : k);
        int x = ops[k];
        double c = cs ? cs[k] : 1.0;
        if (x >= nTape_) {
            b[p] = c * s_.value(x);
            a[p] = 0.0;
            x = -1;
        } else {
            double f = 1.0;
            x = target(x, f);
            c *= f;
            if (fixedNode(x)) {
                b[p] = c * e_.lower_[x];
                a[p] = 0.0;
                x = -1;
            } else {
                a[p] = c;
            }
        }
        arg[p] = x;
    }
    if (arg[1] < 0) {  // constant exponent
        const double ex = b[1];
        int k = 0;
        // An exponent within 1e-10 of an integer is taken as that integer, so 2.00000000001 gives
        // the plain square of code 2 and not a real power of code 3.
        if (is_integral_tol(ex, &k, 1e-10)) {
            if (k == 0) return makeConstant(i, 1.0);
            if (arg[0] >= 0 && k < 0) normalizeSignCode(e_.sign_[arg[0]]);
            if (arg[0] < 0) return makeConstant(i, std::pow(b[0], k));
            unaryNode(i, 2, 1.0, arg[0], a[0], b[0], k, 0.0);
            return;
        }
        if (arg[0] >= 0 && ex < 0.0) normalizeSignCode(e_.sign_[arg[0]]);
        if (arg[0] < 0) return makeConstant(i, std::pow(b[0], ex));
        unaryNode(i, 3, 1.0, arg[0], a[0], b[0], 0, ex);
        return;
    }
    if (arg[0] < 0) {  // constant base k: exp(y * ln k)
        // The log below needs a positive base, so a negative base and a base of 0 are settled
        // first; base 1 folds to 1. Base 2 with exponent 3*y + 1 becomes exp(3 * ln 2 * y + ln 2).
        const double k = b[0];
        if (k < 0.0) {
            e_.markInfeasible();
            return;
        }
        if (k == 0.0) return makeConstant(i, 0.0);
        if (k == 1.0) return makeConstant(i, 1.0);
        const double l = std::log(k);
        unaryNode(i, 12, 1.0, arg[1], a[1] * l, b[1] * l, 0, 0.0);
        return;
    }
    int args[2] = {arg[0], arg[1]};
    const int r = e_.findSelectTerm(19, args, a, b);
    if (r >= 0) return makeAlias(i, r, 1.0);
    e_.defineSelect(i, 19, args, a, b);
}

// Brings the operands of codes 52 and 53 (two each) or 59 (three) to the form a*x + b and reuses
// an equal stored term. For 52 and 53 it also tries to decide the node from the operands' bounds
// before defining it.
void Builder::selectNode(int i, int code) {
    const int arity = code == 59 ? 3 : 2;
    const int cnt = s_.operandCount(i);
    if (cnt != arity) unknown_operator();
    const int* ops = s_.operands(i);
    const int* slots = s_.operandSlots(i);
    const double* cs = s_.coefficients(i);
    int arg[3] = {-1, -1, -1};
    double a[3] = {1, 1, 1}, b[3] = {0, 0, 0};
    for (int k = 0; k < arity; ++k) {
        // A slot outside the arity falls back to the operand's own position.
        const int p = slots && slots[k] >= 0 && slots[k] < arity ? slots[k] : k;
        int x = ops[k];
        double c = cs ? cs[k] : 1.0;
        if (x >= nTape_) {
            b[p] = c * s_.value(x), a[p] = 0.0, x = -1;
        } else {
            double f = 1.0;
            x = target(x, f);
            c *= f;
            if (fixedNode(x)) b[p] = c * e_.lower_[x], a[p] = 0.0, x = -1;
            else a[p] = c;
        }
        arg[p] = x;
    }
    // The lookup gets copies, so the definitions below work on the operands in slot order and
    // untouched.
    int args[3] = {arg[0], arg[1], arg[2]};
    double aa[3] = {a[0], a[1], a[2]}, bb[3] = {b[0], b[1], b[2]};
    const int r = e_.findSelectTerm(code, args, aa, bb);
    if (r >= 0) return makeAlias(i, r, 1.0);
    if (code == 59) {
        e_.defineSelect(i, 59, arg, a, b);
        return;
    }
    // Operands whose images do not overlap decide min and max at once.
    int c0 = 4, c1 = 4;
    // A constant operand keeps both bounds at b and class 0; an open one gets the bounds of its
    // affine image from affineNodeBounds.
    double l0 = b[0], u0 = b[0], l1 = b[1], u1 = b[1];
    c0 = arg[0] < 0 ? 0 : c0;
    c1 = arg[1] < 0 ? 0 : c1;
    if (arg[0] >= 0) e_.affineNodeBounds(c0, l0, u0, arg[0], a[0], b[0]);
    if (arg[1] >= 0) e_.affineNodeBounds(c1, l1, u1, arg[1], a[1], b[1]);
    // Bounds are compared only where both exist, and touching is enough: with images [0, 2] and
    // [2, 5] the first counts as below.
    const bool firstBelow = bound_class.hasUpper[c0] && bound_class.hasLower[c1] && u0 <= l1;
    const bool secondBelow = bound_class.hasUpper[c1] && bound_class.hasLower[c0] && u1 <= l0;
    if (firstBelow || secondBelow) {
        // Code 52 is the minimum and 53 the maximum. With images [0, 1] and [2, 3], 52 takes
        // operand 0 and 53 takes operand 1, and the node closes as an affine copy of that operand.
        const int pick = (code == 52) == firstBelow ? 0 : 1;
        return endAffine(i, arg[pick], a[pick], b[pick]);
    }
    e_.defineSelect(i, code, arg, a, b);
    if (code == 52) e_.propagateMin(i, 0);
    else e_.propagateMax(i, 0);
}

// Builds node i from its tape code. nodeCol_ and opcode_ are set before the dispatch because the
// handlers overwrite them when the node folds to a constant or an alias. Code 18 is handled as 19.
void Builder::translate(int i) {
    int code = s_.opcode(i);
    e_.nodeCol_[i] = -1;
    if (code == 18) code = 19;
    e_.opcode_[i] = code;
    switch (code) {
    case 4: sumNode(i); break;
    case 7: productNode(i); break;
    case 6: divisionNode(i); break;
    case 19: powNode(i); break;
    case 52: case 53: case 59: selectNode(i, code); break;
    default: unaryTapeNode(i, code); break;
    }
}

// ---- stages ----

void Builder::stageLB() {
    // Ties LP columns to tape variables and gives the variable nodes their bounds: read in column
    // units, clipped at the radius, then scaled and shifted into the units of the tape.
    Stage st(gtLB);
    MipDat& mip = *e_.mip_;
    SxAD& sx = *e_.sx_;
    // Covers the LP's columns beyond nCols_ too, since stageLG3 enters slack columns in the same
    // three arrays.
    const int nLp = std::max(nCols_, sx.boundType_.count);
    e_.nVar_ = nLp;
    e_.varNode_.fill(nLp, -1);
    e_.varScale_.setCount(nLp);
    e_.varShift_.setCount(nLp);
    for (int p = 0; p < nLp; ++p) e_.varScale_[p] = 1.0, e_.varShift_[p] = 0.0;
    if (mip.varCode_.count < nLp) {  // the driver's bounds of the columns
        mip.varCode_.assignArray(sx.boundType_.count, sx.boundType_.data);
        mip.varLower_.assignArray(sx.lower_.count, sx.lower_.data);
        mip.varUpper_.assignArray(sx.upper_.count, sx.upper_.data);
    }
    // Tape variable -> column.
    std::vector<int> colOfAd(static_cast<size_t>(nAd_), -1);
    const int nModel = s_.modelVarCount();
    std::vector<int> adOfModel(static_cast<size_t>(nModel > 0 ? nModel : 0), -1);
    for (int j = 0; j < nModel; ++j) {
        const int a = s_.indexOfModelVar(j);
        // A model variable without a valid tape index is only counted; no column is tied to the
        // tape through it.
        if (a < 0 || a >= nAd_) global_stat_add(gsNPGVskip);
        else adOfModel[j] = a;
    }
    // Inverts the chain from column to model variable to tape variable. If two columns reach the
    // same tape variable, the later one stays.
    for (int p = 0; p < nCols_; ++p) {
        const int j = colVar_[p];
        if (j >= 0 && j < nModel && adOfModel[j] >= 0) colOfAd[adOfModel[j]] = p;
    }
    const IpParam& prm = *mip.param_;
    // A model whose every variable has finite bounds of its own inside the
    // radius needs no radius: its box is the model's own.
    bool inside = true;
    for (int i = 0; i < nAd_; ++i) {
        const int p = colOfAd[i];
        // No column can move this variable, so it is held at its value from the source.
        if (p < 0) {
            makeConstant(i, s_.value(i));
            continue;
        }
        e_.varNode_[p] = i;
        e_.nodeVar_[i] = p;
        e_.nodeCol_[i] = -1;
        // A column past the end of the LP's arrays is given class 4.
        const int sc = p < sx.boundType_.count ? sx.boundType_[p] : 4;
        e_.opcode_[i] = (sc >= 5 && sc <= 13) ? 71 : 1;
        int c = p < mip.varCode_.count ? mip.varCode_[p] : 4;
        double l = p < mip.varLower_.count ? mip.varLower_[p] : 0.0;
        double u = p < mip.varUpper_.count ? mip.varUpper_[p] : 0.0;
        // Missing sides are set to 0 and a fixed class gets equal bounds, so the steps below do
        // not depend on numbers left in unused places.
        if (!bound_class.hasLower[c]) l = 0.0;
        if (!bound_class.hasUpper[c]) u = 0.0;
        if (bound_class.fixed[c]) u = l;
        // The test is strict and one variable that fails it is enough: with a radius of 1000, the
        // box [-5, 1000] already counts as outside. Variables held as constants above are not
        // tested.
        if (!(bound_class.hasLower[c] && bound_class.hasUpper[c] && std::fabs(l) < prm.blTolx_ &&
              std::fabs(u) < prm.blTolx_))
            inside = false;
        // Only bounds that exist are clipped, so an infinite side stays infinite. Clipping comes
        // before scaling, so the radius applies in column units.
        if (prm.blMode_ != 0) {
            if (bound_class.hasLower[c] && l < -prm.blTolx_) {
                l = -prm.blTolx_;
                global_stat_add(gsBoundVar);
            }
            if (bound_class.hasUpper[c] && u > prm.blTolx_) {
                u = prm.blTolx_;
                global_stat_add(gsBoundVar);
            }
        }
        if (anyScale_ && colScale_[p] != 1.0 && colScale_[p] != 0.0)
            scaleBounds(c, l, u, 1.0 / colScale_[p]);
        if (anyShift_ && colShift_[p] != 0.0) {
            double t = colShift_[p];
            bool add = true;
            // For classes from 5 up, a shift within 1e-10 of an integer is rounded to it, so
            // integral bounds stay integral. A shift that rounds to 0 is dropped.
            if (c >= 5) {
                int k = 0;
                if (is_integral_tol(t, &k, 1e-10)) {
                    t = k;
                    add = k != 0;
                }
            }
            if (add) {
                if (bound_class.hasLower[c]) l += t;
                if (bound_class.hasUpper[c]) u += t;
            }
        }
        e_.boundClass_[i] = c;
        e_.lower_[i] = l;
        e_.upper_[i] = u;
        // The record runs the other way: column = varScale_ * node + varShift_. With scale 2 and
        // shift 3 the node is column / 2 + 3, so the column is 2 * node - 6.
        if (anyScale_) e_.varScale_[p] = colScale_[p];
        if (anyShift_) e_.varShift_[p] = -colShift_[p] * (anyScale_ ? colScale_[p] : 1.0);
    }
    mip.radiusOff_ = inside ? 1 : 0;
}

void Builder::stageLG1() {
    // Translates in tape order. An operand's alias, opcode and bounds are read while its user is
    // built, so operands need to stand at lower indices than their users.
    Stage st(gtLG1);
    for (int i = nAd_; i < nTape_; ++i) {
        translate(i);
        if (failed()) return;
    }
}

void Builder::stageLG2() {
    // Finds the tape node behind each row, the objective included, and brings it to the form
    // rowCoef_ * rowRoot_ + rowConst_. Rows without a function keep root -1 and constant 0.
    Stage st(gtLG2);
    rowConst_.assign(static_cast<size_t>(m_ + 1), 0.0);
    rowCoef_.assign(static_cast<size_t>(m_ + 1), 0.0);
    rowRoot_.assign(static_cast<size_t>(m_ + 1), -1);
    e_.rowNode_.fill(m_ + 1, -1);
    const int base = s_.constantBase();
    for (int r = 0; r <= m_; ++r) {
        const int f = rowFunc_[r];
        if (f < 0) continue;
        // Shifts a function index so that the constant base lands on nTape_. With 10 tape nodes
        // and base 100, index 97 is node 7 and index 102 is constant 12.
        const int t = f - base + nTape_;
        if (t < 0) continue;
        if (t >= nTape_) {
            rowConst_[r] = s_.value(t);
            continue;
        }
        double c = 1.0, d = 0.0;
        int x = target(t, c);
        if (x >= 0 && x < nTape_ && e_.opcode_[x] == 0) {  // folded to a constant
            rowConst_[r] = c * e_.lower_[x];
            continue;
        }
        // Through chains of affine nodes.
        while (x >= 0 && e_.opcode_[x] == 65 && e_.opSlot_[x] >= 0) {
            const int s = e_.opSlot_[x];
            // The offset must be taken with the old c, so d is updated first. With c = 2, d = 0
            // and x = 3*y + 5, d becomes 10 and c becomes 6.
            d += c * e_.s1Offset_[s];
            c *= e_.s1Coef_[s];
            x = e_.s1Arg_[s];
        }
        rowRoot_[r] = x;
        rowCoef_[r] = c;
        rowConst_[r] = d;
    }
    e_.deleteColumnNodes();
}

void Builder::stageLQ() {
    // Makes a node for each quadratic term, a square or a product of two variables, and groups the
    // nodes by row. stageLL later appends them to the linear entries, as each is then a term with
    // a coefficient.
    Stage st(gtLQ);
    quad_.assign(static_cast<size_t>(m_ + 1), {});
    const int64_t nq = s_.quadCount();
    if (nq <= 0) return;
    std::vector<int> rr(static_cast<size_t>(nq)), ii(static_cast<size_t>(nq)),
        jj(static_cast<size_t>(nq));
    std::vector<double> vv(static_cast<size_t>(nq));
    s_.quadTerms(rr.data(), ii.data(), jj.data(), vv.data());
    for (int64_t k = 0; k < nq; ++k) {
        // Variable indices arrive counted from 1, while row 0 is the objective. Terms with an
        // index out of range are skipped.
        const int r = rr[k], i = ii[k] - 1, j = jj[k] - 1;
        if (r < 0 || r > m_ || i < 0 || j < 0 || i >= e_.nVar_ || j >= e_.nVar_) continue;
        double v = vv[k];
        const int xi = e_.variableNodeOf(i);
        const double si = e_.varScale_[i];
        int node;
        if (i == j) {
            double coef = 1.0;
            node = e_.powerNodeOf(2, xi, 1.0, 0.0, coef);
            v *= coef;
            // The factor of the node and the column scales all go into the coefficient: a square
            // with coefficient 2 and column scale 3 ends with 2 * 9 = 18.
            if (si != 1.0) v *= si * si;
        } else {
            const int xj = e_.variableNodeOf(j);
            const int pair[2] = {xi, xj};
            double coef = 1.0;
            node = e_.productNodeOf(coef, 2, pair, nullptr);
            v *= coef;
            if (si != 1.0) v *= si;
            if (e_.varScale_[j] != 1.0) v *= e_.varScale_[j];
        }
        if (failed()) return;
        if (node >= 0) quad_[r].push_back({node, v});
    }
}

// Collects the terms of each row as pairs of node and coefficient: costs in row 0, matrix entries
// in rows 1 to m_, then the quadratic nodes from stageLQ. It also notes which column is the slack
// of a row.
void Builder::stageLL(const SxVec<int>& rows, const SxVec<int>& cols, const SxVec<double>& values) {
    Stage st(gtLL);
    SxAD& sx = *e_.sx_;
    lin_.assign(static_cast<size_t>(m_ + 1), {});
    slack_.assign(static_cast<size_t>(m_ + 1), -1);
    for (int p = 0; p < sx.cost_.count && p < e_.nVar_; ++p) {
        if (sx.cost_[p] == 0.0) continue;
        lin_[0].push_back({e_.variableNodeOf(p), sx.cost_[p]});
        // The cost is moved, not copied: from here on the objective row's terms carry it.
        sx.cost_[p] = 0.0;
    }
    // The three lists run in parallel; if their lengths differ, the shortest one sets the limit.
    const int ne = std::min(rows.count, std::min(cols.count, values.count));
    for (int k = 0; k < ne; ++k) {
        // Entry rows count from 0, so they move up by one to leave 0 to the objective.
        const int r = rows[k] + 1, j = cols[k];
        if (r < 1 || r > m_ || j < 0) continue;
        // A column of positive kind is the slack. It is recorded for stageLG3 and does not become
        // a term.
        if (j < sx.colKind_.count && sx.colKind_[j] > 0) {
            slack_[r] = j;
            continue;
        }
        const int x = e_.variableNodeOf(j);
        if (x >= 0) lin_[r].push_back({x, values[k]});
    }
    for (int r = 0; r <= m_; ++r)
        for (const auto& q : quad_[r]) lin_[r].push_back(q);
}

void Builder::stageLG3() {
    // Joins the tape part and the linear terms of each row into one node of the form c * node + d.
    // Row 0 yields the objective's scale and constant; any other row ends as a fixed node, a node
    // bounded through its slack, or a feasibility test.
    Stage st(gtLG3);
    MipDat& mip = *e_.mip_;
    SxAD& sx = *e_.sx_;
    for (int r = 0; r <= m_; ++r) {
        std::vector<int> nodes;
        std::vector<double> coefs;
        double k0 = rowConst_[r];
        const int root = rowRoot_[r];
        const double cr = rowCoef_[r];
        // A root that is a sum is spread into its terms so that they can combine with the linear
        // ones: 2*(x + y) and a linear 3*x are handed over as 2*x, 2*y and 3*x.
        if (root >= 0 && e_.opcode_[root] == 4 && e_.opSlot_[root] >= 0) {
            int cnt = 0;
            const int* ops = nullptr;
            const double* cs = nullptr;
            double sc = 0.0;
            e_.sumTerm(root, cnt, ops, cs, sc);
            for (int k = 0; k < cnt; ++k) nodes.push_back(ops[k]), coefs.push_back(cs[k] * cr);
            k0 += sc * cr;
        } else if (root >= 0) {
            nodes.push_back(root), coefs.push_back(cr);
        }
        const double scale = anyRowScale_ ? rowScale_[r] : 1.0;
        // Only the terms from lin_ are divided by the row scale; those of the tape root stay as
        // they are. A scale within 1e-12 of 1 counts as 1.
        const bool divide = anyRowScale_ && std::fabs(scale - 1.0) > 1e-12;
        for (const auto& t : lin_[r]) {
            nodes.push_back(t.first);
            coefs.push_back(divide ? t.second / scale : t.second);
        }
        int node = -1;
        double c = 0.0, d = 0.0;
        e_.linearNodeOf(node, c, d, static_cast<int>(nodes.size()), nodes.data(), coefs.data(), k0);
        if (failed()) return;
        if (node >= 0) {
            int y = node;
            double a2 = c, b2 = d;
            e_.resolveNodeWithBounds(node, c, d, y, a2, b2);
            if (failed()) return;
            node = y, c = a2, d = b2;
        }
        e_.rowNode_[r] = node >= 0 ? node : -9;
        if (r == 0) {
            const double s = anyRowScale_ ? rowScale_[0] : 1.0;
            mip.objScale_ = s;
            const double as = std::fabs(s);
            // Brings the cut-off and its margin to the units of the unscaled objective: with scale
            // 4, a cut-off of 20 becomes 5. A cut-off above 1e48 in magnitude is left alone.
            if (as != 1.0 && as != 0.0) {
                mip.cutoffMargin_ /= as;
                if (std::fabs(mip.cutoff_) <= 1e48) mip.cutoff_ /= as;
            }
            // With a negative scale the coefficient and the constant change sign, since only the
            // magnitude was divided out of the cut-off.
            e_.objRowScale_ = s < 0.0 ? -c : c;
            e_.objRowConst_ = s < 0.0 ? -d : d;
            // A constant objective has no node: the row is marked -1, the scale is 0 and the
            // constant carries the whole value.
            if (node < 0) {
                e_.rowNode_[0] = -1;
                e_.objRowScale_ = 0.0;
                e_.objRowConst_ = s < 0.0 ? -d : d;
            }
            continue;
        }
        // A row past the end of the LP's constants has constant 0.
        const double rhs = r - 1 < sx.rowConst_.count ? sx.rowConst_[r - 1] : 0.0;
        const int k = slack_[r];
        if (node < 0) {
            // A constant row: feasible or not by its slack.
            const double v = d - rhs;
            // Without a slack the value must be 0 within 1e-9. With one it must lie within the
            // slack's bounds by the same tolerance, so a value of 3 against [0, 2] makes the model
            // infeasible.
            if (k < 0) {
                if (std::fabs(v) > 1e-9) e_.markInfeasible();
            } else {
                const int bc = sx.boundType_[k];
                if ((bound_class.hasLower[bc] && v < sx.lower_[k] - 1e-9) ||
                    (bound_class.hasUpper[bc] && v > sx.upper_[k] + 1e-9))
                    e_.markInfeasible();
            }
            if (failed()) return;
            e_.rowNode_[r] = -9;
            continue;
        }
        if (k < 0) {
            e_.fixNodeTo(node, (rhs / scale - d) / c);
            if (failed()) return;
            continue;
        }
        // The slack is recorded like a variable's column in stageLB: column = varScale_ * node +
        // varShift_.
        e_.varNode_[k] = node;
        e_.varScale_[k] = c;
        e_.varShift_[k] = d - rhs;
        e_.nodeVar_[node] = k;
        // A fixed node leaves nothing to vary, so the slack loses its node and its value goes into
        // the shift: with the node at 4, c = 2 and d - rhs = 1, the shift is 9.
        if (bound_class.fixed[e_.boundClass_[node]]) {
            e_.varNode_[k] = -1;
            e_.varShift_[k] = c * e_.lower_[node] + d - rhs;
        }
        const int bc = sx.boundType_[k];
        // Carries the slack's bounds back to the node through c * node + d - rhs. A result of 0
        // unlinks the row.
        const int changed = e_.inverseAffineNodeFromRecord(node, c, d - rhs, bc, sx.lower_[k],
                                                           sx.upper_[k]);
        if (failed()) return;
        if (changed == 0) e_.unlinkRow(r);
    }
}

void Builder::stageRG1() {
    // First reduction: the root list, the dead nodes and the products are dealt with before powers
    // and cosecants are recast. The check after each step keeps the next one from running on a
    // model already marked infeasible.
    Stage st(gtRG1);
    e_.rebuildRootList();
    if (failed()) return;
    e_.sweepDeadNodes();
    if (failed()) return;
    e_.rebuildAllProducts();
    if (failed()) return;
    e_.powToExpLog();
    if (failed()) return;
    e_.cscToSin();
    if (failed()) return;
    MipDat& mip = *e_.mip_;
    if (e_.sxParam_ && e_.sxParam_->print_mode != 0 && mip.globalEngine_)
        GlobalStatisticsReport(e_, 0);
}

void Builder::stageRG2() {
    // Second reduction: junctions, another sweep of dead nodes and, in mode 666, the radius
    // applied to the nodes' bounds.
    Stage st(gtRG2);
    e_.normaliseJunctions();
    if (failed()) return;
    e_.sweepDeadNodes();
    if (failed()) return;
    const IpParam& prm = *e_.mip_->param_;
    // In this mode the radius holds for operation nodes too, whereas stageLB clips only variables.
    // Nodes with nodeCol_ at -8 or below are passed over.
    if (prm.blMode_ == 666) {
        const double lim = prm.blTolx_;
        for (int v = 0; v < e_.opcode_.count; ++v) {
            if (e_.nodeCol_[v] <= -8) continue;
            const int c = e_.boundClass_[v];
            // A node whose range lies wholly at or beyond the radius ends the build. With a radius
            // of 100, [100, 200] is infeasible, while [50, 200] is clipped to [50, 100].
            if ((bound_class.hasLower[c] && e_.lower_[v] >= lim) ||
                (bound_class.hasUpper[c] && e_.upper_[v] <= -lim)) {
                engine_counter_add(kCountBoundLimit);
                e_.markInfeasible();
                return;
            }
            if (bound_class.hasLower[c] && e_.lower_[v] < -lim) {
                e_.lower_[v] = -lim;
                engine_counter_add(kCountBoundLimit);
            }
            if (bound_class.hasUpper[c] && e_.upper_[v] > lim) {
                e_.upper_[v] = lim;
                engine_counter_add(kCountBoundLimit);
            }
        }
    }
}

void Builder::localSolve0() {
    const IpParam& prm = *e_.mip_->param_;
    if (prm.lsPres_ == 0) return;
    const bool print = e_.sxParam_ && e_.sxParam_->print_mode != 0;
    if (print) std::printf("%e|LS0.start\n", global_clock());
    const double t0 = global_clock();
    // The return value goes only into the printed trace, so the build carries on to the cut-off
    // whatever the local solve reports.
    const int rv = e_.localSolve(nullptr, nullptr, nullptr, -1);
    if (print) std::printf("%e|LS0.dt=%e, rv=%d\n", global_clock(), global_clock() - t0, rv);
}

void Builder::cutoff() {
    // Acts only while the status is 5 and the model is not marked infeasible; otherwise the
    // objective's bounds stay as the stages left them.
    MipDat& mip = *e_.mip_;
    if (failed() || mip.status_ != 5) return;
    const int r0 = e_.rowNode_.count > 0 ? e_.rowNode_[0] : -1;
    // With a solution in hand and an objective that cannot vary, no better point can exist, so the
    // model is closed as infeasible.
    if (mip.incumbentCount_ > 0 && (r0 < 0 || bound_class.fixed[e_.boundClass_[r0]])) {
        e_.markInfeasible();
        return;
    }
    if (!mip.cutoffOn_ || r0 < 0) return;
    const double target = e_.objectiveRowTarget();
    if (failed()) return;
    e_.objectiveCutoff(&e_.boundClass_[r0], &e_.lower_[r0], &e_.upper_[r0], target);
}

// Reads the sizes and maps, resets the engine's per-node arrays and runs the stages. A stage that
// marks infeasibility ends the run, and then no root copy, local solve or cut-off follows.
void Builder::run(const SxVec<int>& rows, const SxVec<int>& cols, const SxVec<double>& values) {
    nAd_ = s_.varCount();
    nTape_ = s_.nodeCount();
    // Every operation code is checked before anything is built.
    for (int i = nAd_; i < nTape_; ++i)
        if (!isTranslatableTapeCode(s_.opcode(i))) unknown_operator();
    s_.problemSizes(nCols_, m_);
    colVar_.assign(static_cast<size_t>(nCols_), -1);
    colScale_.assign(static_cast<size_t>(nCols_), 1.0);
    colShift_.assign(static_cast<size_t>(nCols_), 0.0);
    if (nCols_ > 0) s_.variableMap(colVar_.data(), colScale_.data(), colShift_.data());
    for (int p = 0; p < nCols_; ++p) {
        anyScale_ = anyScale_ || colScale_[p] != 1.0;
        anyShift_ = anyShift_ || colShift_[p] != 0.0;
    }
    rowFunc_.assign(static_cast<size_t>(m_ + 1), -1);
    rowScale_.assign(static_cast<size_t>(m_ + 1), 1.0);
    s_.rowFunctions(rowFunc_.data(), rowScale_.data());
    for (int r = 0; r <= m_; ++r) anyRowScale_ = anyRowScale_ || rowScale_[r] != 1.0;

    // Per-node arrays of the tape's size.
    GlobalNodeEngine& e = e_;
    long long ops = 0;
    for (int i = nAd_; i < nTape_; ++i) ops += s_.operandCount(i);
    e.users_.clearAll();
    // The operands are summed in 64 bits and capped at 2^30, so the cast to int cannot overflow.
    e.users_.init(nTape_, nTape_, static_cast<int>(std::min<long long>(ops, 1 << 30)));
    e.nodeRow_.fill(nTape_, -1);
    e.nodeVar_.fill(nTape_, -1);
    e.opSlot_.fill(nTape_, -1);
    // Start marks: -9 here and opcode 75 below stay on a node until a stage fills it.
    e.nodeCol_.fill(nTape_, -9);
    e.sign_.fill(nTape_, -9);
    e.opcode_.fill(nTape_, 75);
    e.boundClass_.fill(nTape_, 4);
    e.lower_.zeros(nTape_);
    e.upper_.zeros(nTape_);
    e.selectBoundSet(0);
    alias_.assign(static_cast<size_t>(nTape_), 1.0);

    stageLB();
    if (failed()) return;
    stageLG1();
    if (failed()) return;
    stageLG2();
    if (failed()) return;
    stageLQ();
    if (failed()) return;
    stageLL(rows, cols, values);
    if (failed()) return;
    stageLG3();
    if (failed()) return;
    stageRG1();
    if (failed()) return;
    stageRG2();
    if (failed()) return;
    MipDat& mip = *e.mip_;
    // The copy is taken before the local solve and the cut-off, so it holds the reduced model
    // without anything those two change in the engine.
    auto copy = std::make_unique<GlobalNodeEngine>(&mip);
    copy->copyFrom(e);
    // rootEngineHold_ owns the copy and rootEngine_ only points to it, so the pointer is set again
    // after each move; the copy held before is destroyed here.
    mip.rootEngineHold_ = std::move(copy);
    mip.rootEngine_ = mip.rootEngineHold_.get();
    mip.convexModel_ = e.convexModel() ? 1 : 0;
    localSolve0();
    cutoff();
}

}  // namespace

// Entry point of a build. The Builder lives for this one call, so its work data goes with it.
// Nothing is returned: infeasibility shows in the engine's own mark.
void GlobalNodeEngine::build(GlobalBuildSource& src, const SxVec<int>& rows,
                             const SxVec<int>& cols, const SxVec<double>& values) {
    nodeUnit_.count = 0;  // taken again at the first root of this build
    Builder(*this, src).run(rows, cols, values);
}
