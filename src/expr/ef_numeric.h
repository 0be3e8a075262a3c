// The numeric function library: trigonometric, hyperbolic and their
// inverses, the pi-scaled variants, exponentials and logarithms, roots,
// absolute value, rounding, the error function, and the two-operand atan2,
// hypot, Max, Min, fmod and remainder. One singleton per class.
//
// One-operand notation: x = c*v is the effective operand value (c the
// coefficient, v the operand node's value), y the node's own value, g the
// first derivative as ADgrad produced it. Derivatives are per unit of v.
#pragma once
#include "expr/ef.h"

// Writes the unimplemented-function stop on standard error and takes the
// fatal exit.
[[noreturn]] void unimplemented_function(const char* name);

// C library calls whose errors reach the runtime's math-error report (a
// test may put its own handler in): the floating-point flags and
// errno are cleared first; an invalid operation or EDOM gives kind 1, a
// division by zero 2, an overflow 3, an underflow with ERANGE 4. The report
// ends the run except for an underflow, whose result is kept.
double math_checked1(const char* name, double (*fn)(double), double x);
double math_checked2(const char* name, double (*fn)(double, double), double a, double b);

// Base of the one-operand functions.
class UnaryEF : public EF {
public:
    UnaryEF(const char* n, int code) : EF(n), code_(code) {}
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;
    void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, double* g, double* work, double* work2) override;
    void ADhess(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, const double* g, double* h, double* work, double* work2,
                double* work3) override;
    void ADhessPattern(int n, const int* sonPos, int* pattern, int* work) override;
    int hasHessian() override { return 1; }
    int operatorCode() override { return code_; }

    // The function's value at x (all three value operations).
    virtual double value(double x) = 0;
    // First derivative per unit of v.
    virtual double d1(double c, double v, double x, double y) = 0;
    // Second derivative per unit of v.
    virtual double d2(double c, double v, double x, double y, double g) = 0;

private:
    int code_;
};

#define TALVIK_UNARY_EF(Class)                                                          \
    class Class : public UnaryEF {                                                      \
    public:                                                                             \
        Class();                                                                        \
        double value(double x) override;                                                \
        double d1(double c, double v, double x, double y) override;                     \
        double d2(double c, double v, double x, double y, double g) override;           \
    };

TALVIK_UNARY_EF(SinEF)
TALVIK_UNARY_EF(CosEF)
TALVIK_UNARY_EF(TanEF)
TALVIK_UNARY_EF(SecEF)
TALVIK_UNARY_EF(CscEF)
TALVIK_UNARY_EF(CotEF)
TALVIK_UNARY_EF(SinhEF)
TALVIK_UNARY_EF(CoshEF)
TALVIK_UNARY_EF(TanhEF)
TALVIK_UNARY_EF(SechEF)
TALVIK_UNARY_EF(CschEF)
TALVIK_UNARY_EF(CothEF)
TALVIK_UNARY_EF(ASinEF)
TALVIK_UNARY_EF(ACosEF)
TALVIK_UNARY_EF(ATanEF)
TALVIK_UNARY_EF(ASecEF)
TALVIK_UNARY_EF(ACscEF)
TALVIK_UNARY_EF(ACotEF)
TALVIK_UNARY_EF(ASinhEF)
TALVIK_UNARY_EF(ACoshEF)
TALVIK_UNARY_EF(ATanhEF)
TALVIK_UNARY_EF(ASechEF)
TALVIK_UNARY_EF(ACschEF)
TALVIK_UNARY_EF(ACothEF)
TALVIK_UNARY_EF(SinpiEF)
TALVIK_UNARY_EF(CospiEF)
TALVIK_UNARY_EF(TanpiEF)
TALVIK_UNARY_EF(ASinpiEF)
TALVIK_UNARY_EF(ACospiEF)
TALVIK_UNARY_EF(ATanpiEF)
TALVIK_UNARY_EF(ExpEF)
TALVIK_UNARY_EF(Exp2EF)
TALVIK_UNARY_EF(Exp10EF)
TALVIK_UNARY_EF(Expm1EF)
TALVIK_UNARY_EF(LogEF)
TALVIK_UNARY_EF(Log2EF)
TALVIK_UNARY_EF(Log10EF)
TALVIK_UNARY_EF(Log1pEF)
TALVIK_UNARY_EF(SqrtEF)
TALVIK_UNARY_EF(CbrtEF)
TALVIK_UNARY_EF(FabsEF)
TALVIK_UNARY_EF(CeilEF)
TALVIK_UNARY_EF(FloorEF)
TALVIK_UNARY_EF(ErfEF)

#undef TALVIK_UNARY_EF

// The error function by the eight-term rational formula.
double erf_formula(double x);

class ATan2EF : public BinaryEF {
public:
    ATan2EF() : BinaryEF("atan2") {}
    int operatorCode() override { return 50; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double a, double b, double y, double& da, double& db) override;
    void hess(double a, double b, double y, double& aa, double& ab, double& bb) override;
    void pattern(int& aa, int& ab, int& bb) override { aa = ab = bb = 1; }
};

class HypotEF : public BinaryEF {
public:
    HypotEF() : BinaryEF("hypot") {}
    int operatorCode() override { return 51; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double a, double b, double y, double& da, double& db) override;
    void hess(double a, double b, double y, double& aa, double& ab, double& bb) override;
    void pattern(int& aa, int& ab, int& bb) override { aa = ab = bb = 1; }
};

// Two-operand functions without second derivatives.
class PiecewiseBinaryEF : public BinaryEF {
public:
    explicit PiecewiseBinaryEF(const char* n) : BinaryEF(n) {}
    void ADhess(int, const int*, const int*, const double*, int, const double*, const double*, double*,
                double*, double*, double*) override {}
    int hasHessian() override { return 0; }

protected:
    void hess(double, double, double, double& aa, double& ab, double& bb) override { aa = ab = bb = 0.0; }
    void pattern(int& aa, int& ab, int& bb) override { aa = ab = bb = 0; }
};

class MaxEF : public PiecewiseBinaryEF {
public:
    MaxEF() : PiecewiseBinaryEF("Max") {}
    int operatorCode() override { return 53; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double a, double b, double y, double& da, double& db) override;
};

class MinEF : public PiecewiseBinaryEF {
public:
    MinEF() : PiecewiseBinaryEF("Min") {}
    int operatorCode() override { return 52; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double a, double b, double y, double& da, double& db) override;
};

// fmod: the first operand's derivative is its coefficient, or +inf
// (unscaled) when the value is 0; the second operand's is not-a-number.
class FmodEF : public PiecewiseBinaryEF {
public:
    FmodEF() : PiecewiseBinaryEF("fmod") {}
    explicit FmodEF(const char* n) : PiecewiseBinaryEF(n) {}
    void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, double* g, double* work, double* work2) override;
    int operatorCode() override { return 55; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double, double, double, double& da, double& db) override { da = db = 0.0; }
};

class RemainderEF : public FmodEF {
public:
    RemainderEF() : FmodEF("remainder") {}
    int operatorCode() override { return 58; }

protected:
    double value(double a, double b, bool inTape) override;
};

// The singletons of this library (null outside the runtime's lifetime).
extern EF* SinEF_instance;
extern EF* CosEF_instance;
extern EF* TanEF_instance;
extern EF* SecEF_instance;
extern EF* CscEF_instance;
extern EF* CotEF_instance;
extern EF* SinhEF_instance;
extern EF* CoshEF_instance;
extern EF* TanhEF_instance;
extern EF* SechEF_instance;
extern EF* CschEF_instance;
extern EF* CothEF_instance;
extern EF* ASinEF_instance;
extern EF* ACosEF_instance;
extern EF* ATanEF_instance;
extern EF* ASecEF_instance;
extern EF* ACscEF_instance;
extern EF* ACotEF_instance;
extern EF* ASinhEF_instance;
extern EF* ACoshEF_instance;
extern EF* ATanhEF_instance;
extern EF* ASechEF_instance;
extern EF* ACschEF_instance;
extern EF* ACothEF_instance;
extern EF* SinpiEF_instance;
extern EF* CospiEF_instance;
extern EF* TanpiEF_instance;
extern EF* ASinpiEF_instance;
extern EF* ACospiEF_instance;
extern EF* ATanpiEF_instance;
extern EF* ExpEF_instance;
extern EF* Exp2EF_instance;
extern EF* Exp10EF_instance;
extern EF* Expm1EF_instance;
extern EF* LogEF_instance;
extern EF* Log2EF_instance;
extern EF* Log10EF_instance;
extern EF* Log1pEF_instance;
extern EF* SqrtEF_instance;
extern EF* CbrtEF_instance;
extern EF* FabsEF_instance;
extern EF* CeilEF_instance;
extern EF* FloorEF_instance;
extern EF* ErfEF_instance;
extern EF* ATan2EF_instance;
extern EF* HypotEF_instance;
extern EF* MaxEF_instance;
extern EF* MinEF_instance;
extern EF* FmodEF_instance;
extern EF* RemainderEF_instance;
