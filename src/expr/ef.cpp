// The elementary-function base, the arithmetic functions and the registry
// of the singletons.
#include "expr/ef.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "expr/ef_aggregate.h"
#include "expr/ef_junction.h"
#include "expr/ef_numeric.h"
#include "expr/pg.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"

// Supplies the arithmetic operations of the expression graph and creates and deletes the shared
// object that stands for each elementary function. An operation holds no operands: callers pass
// them in, either as argument objects (evaluation, text, linear coefficients) or as tape arrays
// where operand i counts as sonCoef[i] * values[sonIndex[i]]. Two-operand functions share one base
// that restores the natural operand order and applies the coefficients, so a subclass supplies
// only a value, slopes and curvatures in a and b. The linear-coefficient methods push a multiplier
// down to the non-constant operands and return 0, or return 1 when they cannot split the
// expression. The global pointers are usable only between the creating and the deleting function
// at the end.
int wcsp_mode = 0;
// The EF constructor takes its serial from this counter, so the order in which functions are
// constructed decides their numbers.
int EF::nextSerial = 0;
int (*math_error_hook)(MathErrorRecord* record) = nullptr;

// These stay null until create_ef_singletons fills them through the table below, and
// delete_ef_singletons sets them back to null.
EF* SumEF_instance = nullptr;
EF* SubEF_instance = nullptr;
EF* ProdEF_instance = nullptr;
EF* DivEF_instance = nullptr;
EF* PowEF_instance = nullptr;
EF* PowexcEF_instance = nullptr;
EF* AllDiffEF_instance = nullptr;
EF* ValGroupEF_instance = nullptr;
EF* MaxNEF_instance = nullptr;

// ---------------------------------------------------------------------- EF

EF::EF(const char* n) : name(n), serial(nextSerial++) {}
EF::~EF() {}

// The default answer 1 means that no linear terms were extracted; coefs, terms and count are left
// as they were. A function that can be linear overrides this and returns 0 on success.
int EF::TDgetLinearCoef(int, ArgBlock&, PGExpr*, int&, ExprBlock&, ExprBlock&) { return 1; }
int EF::TDgetLinearCoefVal(int, ArgBlock&, double, AD*) { return 1; }

void EF::print(int mode) {
    std::cout << "[" << name << "]";
    if (mode >= 0) std::cout << "\n";
}

namespace {
// Appends a text to the buffer, keeping it terminated within size.
void append_text(char* buf, int size, int& len, const char* t) {
    // A null text adds nothing. The buffer then keeps its earlier terminator, which is why callers
    // set buf[0] before the first append.
    if (!t) return;
    while (*t && len < size - 1) buf[len++] = *t++;
    // The loop stops at size - 1, so there is always room for this terminator. With size 4, "pow"
    // fills the buffer and a following "(" is dropped.
    buf[len] = '\0';
}
}  // namespace

// Writes the name and the operand values as in name(a,b). Text that does not fit is cut off
// silently, and with size 0 or less the buffer is not touched, not even terminated.
char* EF::toText(int n, ArgBlock& args, int size, char* buf) {
    if (size <= 0) return buf;
    int len = 0;
    buf[0] = '\0';
    append_text(buf, size, len, name);
    append_text(buf, size, len, "(");
    for (int i = 0; i < n; ++i) {
        char scratch[100];
        if (i > 0) append_text(buf, size, len, ",");
        // The returned pointer is appended, not scratch itself. Scratch lives for one pass of the
        // loop, so its text has to be copied before the next operand.
        append_text(buf, size, len, args[i]->getValueText(sizeof scratch, scratch));
    }
    append_text(buf, size, len, ")");
    return buf;
}

// By default all n operands are needed. The list is the caller's own sonIndex array, not a copy,
// so it must be neither freed nor changed through list.
void EF::operandsToEvaluate(AD*, int n, int* sonIndex, double*, int& count, int*& list, int*) {
    count = n;
    list = sonIndex;
}

int EF::isOperandActive(int, const int*, const int*, const double*, const double*, double*, int) { return 1; }
int EF::operatorCode() { return 75; }

// ------------------------------------------------------------------- SumEF

int SumEF::TDgetLinearCoef(int n, ArgBlock& args, PGExpr* mult, int& count, ExprBlock& coefs, ExprBlock& terms) {
    // One named node wraps mult, and every non-constant operand receives that same node as its
    // multiplier.
    PGExprName* m = new PGExprName(static_cast<const char*>(nullptr));
    m->setDefinitionPlain(mult);
    // Constant operands are skipped, so the constant part of the sum does not appear among coefs
    // and terms.
    for (int i = 0; i < n; ++i)
        if (!args[i]->isConstant()) args[i]->TDgetLinearCoef(m, count, coefs, terms);
    return 0;
}

int SumEF::TDgetLinearCoefVal(int n, ArgBlock& args, double factor, AD* sink) {
    for (int i = 0; i < n; ++i) {
        if (args[i]->isConstant()) continue;
        // With the recorder on, two recorded terms are enough and the remaining operands are not
        // visited. The result is still 0, so in that mode a 0 does not mean that every term
        // reached the sink.
        if (linear_term_recorder.on && linear_term_recorder.nTerms >= 2) break;
        args[i]->TDgetLinearCoefVal(factor, sink);
    }
    return 0;
}

double SumEF::eval(int n, ArgBlock& args) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += args[i]->eval();
    return s;
}

double SumEF::evalByDouble(int n, Block<double>& v) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += v[i];
    return s;
}

// A sum is written as its operands joined by "+", without name or parentheses; no operands give an
// empty text.
char* SumEF::toText(int n, ArgBlock& args, int size, char* buf) {
    if (size <= 0) return buf;
    int len = 0;
    buf[0] = '\0';
    for (int i = 0; i < n; ++i) {
        char scratch[100];
        if (i > 0) append_text(buf, size, len, "+");
        append_text(buf, size, len, args[i]->getValueText(sizeof scratch, scratch));
    }
    return buf;
}

// Coefficients 2 and -1 with values 3 and 4 give 2*3 - 1*4 = 2, so a subtraction can be held as a
// sum with a negative coefficient.
double SumEF::ADeval(int n, const int*, const int* sonIndex, const double* sonCoef, const double* values,
                     double*) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += sonCoef[i] * values[sonIndex[i]];
    return s;
}

// The slope in each operand is its coefficient, whatever the values are, so neither values nor the
// work arrays are read.
void SumEF::ADgrad(int n, const int*, const int*, const double* sonCoef, int, const double*, double* g, double*,
                   double*) {
    for (int i = 0; i < n; ++i) g[i] = sonCoef[i];
}

// Second derivatives of a sum are zero. Nothing is written to h; the all-zero pattern from
// ADhessPattern is what tells this.
void SumEF::ADhess(int, const int*, const int*, const double*, int, const double*, const double*, double*,
                   double*, double*, double*) {}

void SumEF::ADhessPattern(int n, const int*, int* pattern, int*) {
    for (int i = 0; i < n * n; ++i) pattern[i] = 0;
}

// ------------------------------------------------------------------- SubEF

double SubEF::evalByDouble(int n, Block<double>& v) {
    // A single operand means negation; otherwise the first two are subtracted and further ones are
    // ignored.
    if (n == 1) return -v[0];
    return v[0] - v[1];
}

// ------------------------------------------------------------------ ProdEF

int ProdEF::TDgetLinearCoef(int n, ArgBlock& args, PGExpr* mult, int& count, ExprBlock& coefs,
                            ExprBlock& terms) {
    // A product is linear only if exactly one operand is non-constant; k ends up as the index of
    // that operand.
    int nonConst = 0;
    int k = -1;
    for (int i = 0; i < n; ++i) {
        if (!args[i]->isConstant()) {
            ++nonConst;
            k = i;
        }
    }
    if (nonConst == 0) {
        MsgStream << "ProdEF::TDgetLinearCoef Impossible. " << "no arg are non-const.\n";
        fatal_exit();
    }
    // This returns before any node is made, so the output blocks and the count are unchanged when
    // the product is not linear.
    if (nonConst >= 2) return 1;
    // The constant operands are gathered into the multiplier. For 2*x*3 with multiplier m, k is 1
    // and x receives m*2*3.
    PGExpr* m = mult;
    for (int i = 0; i < n; ++i) {
        if (i == k) continue;
        PGExprName* factor = new PGExprName("createdInProdEF");
        factor->setDefinitionRaw(args[i]->makeWeighted(1.0));
        m = makeProduct(m, factor);
    }
    args[k]->TDgetLinearCoef(m, count, coefs, terms);
    return 0;
}

// The numeric counterpart: 2*x*3 with factor 4 passes 24 on to x. Unlike the expression form, a
// product of constants only is accepted here and returns 0 with nothing sent to the sink.
int ProdEF::TDgetLinearCoefVal(int n, ArgBlock& args, double factor, AD* sink) {
    int nonConst = 0;
    int k = -1;
    for (int i = 0; i < n; ++i) {
        if (!args[i]->isConstant()) {
            ++nonConst;
            k = i;
        }
    }
    if (nonConst >= 2) return 1;
    if (nonConst == 0) return 0;
    for (int i = 0; i < n; ++i)
        if (i != k) factor *= args[i]->eval();
    args[k]->TDgetLinearCoefVal(factor, sink);
    return 0;
}

double ProdEF::eval(int n, ArgBlock& args) {
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= args[i]->eval();
    return p;
}

double ProdEF::evalByDouble(int n, Block<double>& v) {
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= v[i];
    return p;
}

double ProdEF::ADeval(int n, const int*, const int* sonIndex, const double* sonCoef, const double* values,
                      double*) {
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= sonCoef[i] * values[sonIndex[i]];
    return p;
}

// g[i] = c_i * product of the other effective values, by prefix and suffix
// products (no division: a zero operand must not give a NaN).
void ProdEF::ADgrad(int n, const int*, const int* sonIndex, const double* sonCoef, int, const double* values,
                    double* g, double*, double*) {
    // With unit coefficients and values 2, 0, 5, the first pass leaves g = 1, 2, 0 and the second
    // turns it into 0, 10, 0. Each g[i] must be updated before its own value enters suf, or the
    // operand would be counted in its own slope.
    double pre = 1.0;
    for (int i = 0; i < n; ++i) {
        g[i] = pre;
        pre *= sonCoef[i] * values[sonIndex[i]];
    }
    double suf = 1.0;
    for (int i = n - 1; i >= 0; --i) {
        g[i] *= suf * sonCoef[i];
        suf *= sonCoef[i] * values[sonIndex[i]];
    }
}

// h[i][j] = c_i c_j * product of the effective values other than i and j.
void ProdEF::ADhess(int n, const int*, const int* sonIndex, const double* sonCoef, int, const double* values,
                    const double*, double* h, double* work, double* work2, double*) {
    // Both work arrays need room for n entries: one holds the effective values, the other the
    // prefix products of the current row.
    double* x = work;
    double* pre = work2;
    for (int i = 0; i < n; ++i) x[i] = sonCoef[i] * values[sonIndex[i]];
    for (int i = 0; i < n; ++i) {
        // Products over the operands other than i, skipping j as well.
        double p = 1.0;
        for (int j = 0; j < n; ++j) {
            pre[j] = p;
            if (j != i) p *= x[j];
        }
        double s = 1.0;
        for (int j = n - 1; j >= 0; --j) {
            // The diagonal is zero because a product is linear in each operand. With unit
            // coefficients and values 2, 3, 5, row 0 becomes 0, 5, 3.
            h[i * n + j] = (j == i) ? 0.0 : sonCoef[i] * sonCoef[j] * pre[j] * s;
            if (j != i) s *= x[j];
        }
    }
}

void ProdEF::ADhessPattern(int n, const int*, int* pattern, int*) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) pattern[i * n + j] = (i == j) ? 0 : 1;
}

// ---------------------------------------------------------------- BinaryEF

double BinaryEF::eval(int n, ArgBlock& args) {
    double a = n > 0 ? args[0]->eval() : 0.0;
    double b = n > 1 ? args[1]->eval() : 0.0;
    return value(a, b, false);
}

double BinaryEF::evalByDouble(int n, Block<double>& v) {
    double a = n > 0 ? v[0] : 0.0;
    double b = n > 1 ? v[1] : 0.0;
    return value(a, b, false);
}

namespace {
// Effective values of the stored operands in natural order.
inline void natural_ab(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                       const double* values, double& a, double& b) {
    // sonPos[i] is the natural place, 0 or 1, of stored operand i. With sonPos {1, 0} and
    // effective values 3 and 7, a becomes 7 and b becomes 3. A place that no stored operand fills
    // stays 0.
    double w[2] = {0.0, 0.0};
    for (int i = 0; i < n && i < 2; ++i) w[sonPos[i]] = sonCoef[i] * values[sonIndex[i]];
    a = w[0];
    b = w[1];
}
}  // namespace

double BinaryEF::ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                        const double* values, double*) {
    double a, b;
    natural_ab(n, sonPos, sonIndex, sonCoef, values, a, b);
    return value(a, b, true);
}

void BinaryEF::ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                      const double* values, double* g, double*, double*) {
    double a, b;
    natural_ab(n, sonPos, sonIndex, sonCoef, values, a, b);
    double d[2];
    // The function's own value at node is passed as well, and PowEF uses it as a^b, so ADeval's
    // result must already be stored there.
    grad(a, b, values[node], d[0], d[1]);
    // The slopes come in natural order; sonPos maps them back to the stored order, and the
    // coefficient enters by the chain rule.
    for (int i = 0; i < n && i < 2; ++i) g[i] = d[sonPos[i]] * sonCoef[i];
}

void BinaryEF::ADhess(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                      const double* values, const double*, double* h, double*, double*, double*) {
    double a, b;
    natural_ab(n, sonPos, sonIndex, sonCoef, values, a, b);
    double aa, ab, bb;
    hess(a, b, values[node], aa, ab, bb);
    // The matrix is symmetric in natural order. The rows of h are n apart, not 2, so a single
    // stored operand fills just h[0].
    double H[2][2] = {{aa, ab}, {ab, bb}};
    for (int i = 0; i < n && i < 2; ++i)
        for (int j = 0; j < n && j < 2; ++j) h[i * n + j] = H[sonPos[i]][sonPos[j]] * sonCoef[i] * sonCoef[j];
}

void BinaryEF::ADhessPattern(int n, const int* sonPos, int* pattern, int*) {
    int aa, ab, bb;
    this->pattern(aa, ab, bb);
    int P[2][2] = {{aa, ab}, {ab, bb}};
    for (int i = 0; i < n && i < 2; ++i)
        for (int j = 0; j < n && j < 2; ++j) pattern[i * n + j] = P[sonPos[i]][sonPos[j]];
}

// ------------------------------------------------------------------- DivEF

double DivEF::value(double a, double b, bool inTape) {
    // Only a tape evaluation with wcsp_mode set turns a division by zero into 0; elsewhere the
    // quotient follows floating-point rules and gives an infinity or a NaN.
    if (inTape && wcsp_mode && b == 0.0) return 0.0;
    return a / b;
}

void DivEF::grad(double a, double b, double, double& da, double& db) {
    da = 1.0 / b;
    db = -a / (b * b);
}

// For a = 6 and b = 2 this gives ab = -0.25 and bb = 1.5.
void DivEF::hess(double a, double b, double, double& aa, double& ab, double& bb) {
    aa = 0.0;
    ab = -1.0 / (b * b);
    bb = 2.0 * a / (b * b * b);
}

int DivEF::TDgetLinearCoef(int n, ArgBlock& args, PGExpr* mult, int& count, ExprBlock& coefs, ExprBlock& terms) {
    // Only a constant denominator leaves the quotient linear.
    if (n < 2 || !args[1]->isConstant()) return 1;
    PGExprName* den = new PGExprName("createdInDivEF");
    den->setDefinitionRaw(args[1]->makeWeighted(1.0));
    args[0]->TDgetLinearCoef(makeQuotient(mult, den), count, coefs, terms);
    return 0;
}

int DivEF::TDgetLinearCoefVal(int n, ArgBlock& args, double factor, AD* sink) {
    if (n < 2 || !args[1]->isConstant()) return 1;
    // For x/4 with factor 2, x receives 0.5.
    args[0]->TDgetLinearCoefVal(factor / args[1]->eval(), sink);
    return 0;
}

// ------------------------------------------------------------------- PowEF

double checked_pow(double a, double b) { return math_checked2("pow", ::pow, a, b); }

namespace {
// a^e with 0^0 = 1 and 0^e = 0 otherwise.
inline double pow_p(double a, double e) {
    // The exponent is tested first so that 0^0 is 1. The slope of a^1 at a = 0 therefore comes out
    // as 1*0^0 = 1, and its second derivative as 1*0*0 = 0 instead of a NaN.
    if (e == 0.0) return 1.0;
    if (a == 0.0) return 0.0;
    return checked_pow(a, e);
}
}  // namespace

double PowEF::value(double a, double b, bool) { return pow_p(a, b); }

void PowEF::grad(double a, double b, double y, double& da, double& db) {
    da = b * pow_p(a, b - 1.0);
    // y is the value a^b computed earlier, which saves a second power.
    db = std::log(a) * y;
}

void PowEF::hess(double a, double b, double y, double& aa, double& ab, double& bb) {
    double la = std::log(a);
    aa = b * (b - 1.0) * pow_p(a, b - 2.0);
    ab = (1.0 + b * la) * pow_p(a, b - 1.0);
    bb = la * la * y;
}

// ---------------------------------------------------------------- PowexcEF

double powexc(double a, double b) {
    if (b == 0.0) return 1.0;
    if (a == 0.0) return 0.0;
    // A NaN base fails every comparison, so it is named here to keep it out of the branches for
    // negative bases.
    if (a > 0.0 || std::isnan(a)) return checked_pow(a, b);
    if (b == std::floor(b)) {
        // An integer exponent allows a negative base: the power of -a is taken and the sign set by
        // parity. (-2)^3 gives 8 and then -8, while (-2)^2 stays 4. A negative odd exponent leaves
        // a remainder of -1, which also counts as odd.
        double r = checked_pow(-a, b);
        return std::fmod(b, 2.0) == 0.0 ? r : -r;
    }
    // A negative base with a fractional exponent has no real power; it is reported and the result
    // is 0.
    MsgStream << "power error(at powexc_local), x = " << a << " y = " << b << "\n";
    return 0.0;
}

double PowexcEF::value(double a, double b, bool) { return powexc(a, b); }

void PowexcEF::grad(double a, double b, double, double& da, double& db) {
    da = b * powexc(a, b - 1.0);
    db = 0.0;
}

void PowexcEF::hess(double a, double b, double, double& aa, double& ab, double& bb) {
    aa = b * (b - 1.0) * powexc(a, b - 2.0);
    ab = powexc(a, b - 1.0);
    bb = 0.0;
}

// ---------------------------------------------------------------- registry

namespace {
// One table row: how to construct a function and which global pointer receives it.
struct EFSlot {
    const char* className;
    EF* (*create)();
    EF** global;
};

// Gives each default-constructible class a plain function whose address fits the create field.
template <class T>
EF* make() {
    return new T();
}

// Both functions come from one class and differ only in the constructor argument, so make<T>
// cannot build them.
EF* make_argmin() { return new ArgmmEF(0); }
EF* make_argmax() { return new ArgmmEF(1); }

// Every elementary function in creation order; their serials follow it.
EFSlot ef_slots[] = {
    {"ACosEF", make<ACosEF>, &ACosEF_instance},
    {"ACoshEF", make<ACoshEF>, &ACoshEF_instance},
    {"ACospiEF", make<ACospiEF>, &ACospiEF_instance},
    {"ACotEF", make<ACotEF>, &ACotEF_instance},
    {"ACothEF", make<ACothEF>, &ACothEF_instance},
    {"ACscEF", make<ACscEF>, &ACscEF_instance},
    {"ACschEF", make<ACschEF>, &ACschEF_instance},
    {"ASecEF", make<ASecEF>, &ASecEF_instance},
    {"ASechEF", make<ASechEF>, &ASechEF_instance},
    {"ASinEF", make<ASinEF>, &ASinEF_instance},
    {"ASinhEF", make<ASinhEF>, &ASinhEF_instance},
    {"ASinpiEF", make<ASinpiEF>, &ASinpiEF_instance},
    {"ATan2EF", make<ATan2EF>, &ATan2EF_instance},
    {"ATanEF", make<ATanEF>, &ATanEF_instance},
    {"ATanhEF", make<ATanhEF>, &ATanhEF_instance},
    {"ATanpiEF", make<ATanpiEF>, &ATanpiEF_instance},
    {"CbrtEF", make<CbrtEF>, &CbrtEF_instance},
    {"CeilEF", make<CeilEF>, &CeilEF_instance},
    {"CosEF", make<CosEF>, &CosEF_instance},
    {"CoshEF", make<CoshEF>, &CoshEF_instance},
    {"CospiEF", make<CospiEF>, &CospiEF_instance},
    {"CotEF", make<CotEF>, &CotEF_instance},
    {"CothEF", make<CothEF>, &CothEF_instance},
    {"CscEF", make<CscEF>, &CscEF_instance},
    {"CschEF", make<CschEF>, &CschEF_instance},
    {"DivEF", make<DivEF>, &DivEF_instance},
    {"Exp10EF", make<Exp10EF>, &Exp10EF_instance},
    {"Exp2EF", make<Exp2EF>, &Exp2EF_instance},
    {"ExpEF", make<ExpEF>, &ExpEF_instance},
    {"Expm1EF", make<Expm1EF>, &Expm1EF_instance},
    {"FabsEF", make<FabsEF>, &FabsEF_instance},
    {"FloorEF", make<FloorEF>, &FloorEF_instance},
    {"FmodEF", make<FmodEF>, &FmodEF_instance},
    {"HypotEF", make<HypotEF>, &HypotEF_instance},
    {"JunctionEF", make<JunctionEF>, &JunctionEF_instance},
    {"Log10EF", make<Log10EF>, &Log10EF_instance},
    {"Log1pEF", make<Log1pEF>, &Log1pEF_instance},
    {"Log2EF", make<Log2EF>, &Log2EF_instance},
    {"LogEF", make<LogEF>, &LogEF_instance},
    {"MaxEF", make<MaxEF>, &MaxEF_instance},
    {"MinEF", make<MinEF>, &MinEF_instance},
    {"PowEF", make<PowEF>, &PowEF_instance},
    {"PowexcEF", make<PowexcEF>, &PowexcEF_instance},
    {"ProdEF", make<ProdEF>, &ProdEF_instance},
    {"RemainderEF", make<RemainderEF>, &RemainderEF_instance},
    {"SecEF", make<SecEF>, &SecEF_instance},
    {"SechEF", make<SechEF>, &SechEF_instance},
    {"SinEF", make<SinEF>, &SinEF_instance},
    {"SinhEF", make<SinhEF>, &SinhEF_instance},
    {"SinpiEF", make<SinpiEF>, &SinpiEF_instance},
    {"SqrtEF", make<SqrtEF>, &SqrtEF_instance},
    {"SubEF", make<SubEF>, &SubEF_instance},
    {"SumEF", make<SumEF>, &SumEF_instance},
    {"TanEF", make<TanEF>, &TanEF_instance},
    {"TanhEF", make<TanhEF>, &TanhEF_instance},
    {"TanpiEF", make<TanpiEF>, &TanpiEF_instance},
    {"ExternalEF", make<ExternalEF>, &ExternalEF_instance},
    {"AllDiffEF", make<AllDiffEF>, &AllDiffEF_instance},
    {"ValGroupEF", make<ValGroupEF>, &ValGroupEF_instance},
    {"MaxNEF", make<MaxNEF>, &MaxNEF_instance},
    {"MinNEF", make<MinNEF>, &MinNEF_instance},
    {"NotZeroEF", make<NotZeroEF>, &NotZeroEF_instance},
    {"ErfEF", make<ErfEF>, &ErfEF_instance},
    {"AsMatrixEF", make<AsMatrixEF>, &AsMatrixEF_instance},
    {"ArgmmEF", make_argmin, &ArgminEF_instance},
    {"ArgmmEF", make_argmax, &ArgmaxEF_instance},
    {"DfoelemEF", make<DfoelemEF>, &DfoelemEF_instance},
};
const int kSlots = sizeof ef_slots / sizeof ef_slots[0];
// Adding or removing a row stops the build until this number is changed too.
static_assert(sizeof ef_slots / sizeof ef_slots[0] == 67, "67 elementary functions at start-up");
// Runs parallel to ef_slots: entry i is the object made from row i, kept so that deletion does not
// depend on the global pointers.
EF* created[sizeof ef_slots / sizeof ef_slots[0]];
}  // namespace

// Each start-up numbers its singletons from 0.
void create_ef_singletons() {
    // The counter must be reset before the loop, so that ACosEF in the first row gets serial 0
    // again. Earlier objects have to be deleted beforehand, since the loop overwrites their
    // pointers without freeing them.
    EF::nextSerial = 0;
    DfofuncEF_instance = nullptr;
    for (int i = 0; i < kSlots; ++i) {
        created[i] = nullptr;
        if (!ef_slots[i].create) continue;
        created[i] = ef_slots[i].create();
        if (ef_slots[i].global) *ef_slots[i].global = created[i];
    }
}

void delete_ef_singletons() {
    // This object has no row in the table, so the loop below would not reach it; deleting a null
    // pointer does nothing.
    delete DfofuncEF_instance;
    DfofuncEF_instance = nullptr;
    alldiff_release_scratch();
    external_ef_release();
    as_matrix_efs_release();
    // Deletion runs in reverse order of creation. Each global pointer is cleared before its object
    // is deleted, so it never points at a destroyed function, and clearing created[i] makes a
    // repeated call harmless for these rows.
    for (int i = kSlots - 1; i >= 0; --i) {
        if (!created[i]) continue;
        if (ef_slots[i].global) *ef_slots[i].global = nullptr;
        delete created[i];
        created[i] = nullptr;
    }
}

// Neither function is called directly here; the pair is handed over under the ElementaryFunctions
// key.
TALVIK_BIND_GLOBAL_OBJECT(GlobalObject::ElementaryFunctions, create_ef_singletons, delete_ef_singletons)
