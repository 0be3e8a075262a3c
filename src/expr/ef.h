// Elementary functions: one singleton object per function, compared by
// identity. They evaluate over program-graph arguments, over plain numbers
// and over the AD tape (value, first and second derivatives, pattern).
//
// Tape operand convention: stored operand i has its natural position
// sonPos[i], its tape index sonIndex[i] and coefficient sonCoef[i]; its
// effective value is sonCoef[i] * values[sonIndex[i]]. Derivatives are
// reported per stored operand and include the coefficients; second
// derivatives are an n x n row-major array.
#pragma once
#include <cstdint>

#include "runtime/block.h"
#include "runtime/math_error.h"

class AD;
class Arg;
class PGExpr;

typedef Block<Arg*> ArgBlock;
typedef Block<PGExpr*> ExprBlock;

// Weighted-constraint mode: set by that solver around its solve; a division
// by zero then evaluates to 0.
extern int wcsp_mode;

class EF {
public:
    const char* name;
    int serial;
    static int nextSerial;
    // The program graph's kept copy of name (label of the operations built
    // over this operator), with the name pool and the text it was made for.
    const char* labelCopy = nullptr;
    const char* labelFor = nullptr;
    std::uint64_t labelPool = 0;

    explicit EF(const char* name);
    EF(const EF& other) : name(other.name), serial(other.serial) {}
    EF& operator=(const EF&) = delete;

    // The 15 operations in order.
    virtual int TDgetLinearCoef(int n, ArgBlock& args, PGExpr* mult, int& count, ExprBlock& coefs,
                                ExprBlock& terms);
    virtual int TDgetLinearCoefVal(int n, ArgBlock& args, double factor, AD* sink);
    virtual void print(int mode);
    virtual ~EF();
    virtual double eval(int n, ArgBlock& args) = 0;
    virtual double evalByDouble(int n, Block<double>& v) = 0;
    virtual char* toText(int n, ArgBlock& args, int size, char* buf);
    virtual double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                          const double* values, double* work) = 0;
    virtual void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                        const double* values, double* g, double* work, double* work2) = 0;
    virtual void ADhess(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                        const double* values, const double* g, double* h, double* work, double* work2,
                        double* work3) = 0;
    virtual void ADhessPattern(int n, const int* sonPos, int* pattern, int* work) = 0;
    virtual int hasHessian() = 0;
    virtual void operandsToEvaluate(AD* engine, int n, int* sonIndex, double* sonCoef, int& count,
                                    int*& list, int* sonPos);
    virtual int isOperandActive(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                                const double* values, double* work, int operand);
    virtual int operatorCode();

    const char* getName() const { return name; }
};

class SumEF : public EF {
public:
    SumEF() : EF("sum") {}
    int TDgetLinearCoef(int n, ArgBlock& args, PGExpr* mult, int& count, ExprBlock& coefs,
                        ExprBlock& terms) override;
    int TDgetLinearCoefVal(int n, ArgBlock& args, double factor, AD* sink) override;
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    char* toText(int n, ArgBlock& args, int size, char* buf) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;
    void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, double* g, double* work, double* work2) override;
    void ADhess(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, const double* g, double* h, double* work, double* work2,
                double* work3) override;
    void ADhessPattern(int n, const int* sonPos, int* pattern, int* work) override;
    int hasHessian() override { return 0; }
    int operatorCode() override { return 4; }
};

class SubEF : public EF {
public:
    SubEF() : EF("sub") {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
    void ADgrad(int, const int*, const int*, const double*, int, const double*, double*, double*,
                double*) override {}
    void ADhess(int, const int*, const int*, const double*, int, const double*, const double*, double*,
                double*, double*, double*) override {}
    void ADhessPattern(int, const int*, int*, int*) override {}
    int hasHessian() override { return 0; }
    int operatorCode() override { return 5; }
};

class ProdEF : public EF {
public:
    ProdEF() : EF("prod") {}
    int TDgetLinearCoef(int n, ArgBlock& args, PGExpr* mult, int& count, ExprBlock& coefs,
                        ExprBlock& terms) override;
    int TDgetLinearCoefVal(int n, ArgBlock& args, double factor, AD* sink) override;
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
    int operatorCode() override { return 7; }
};

// Base of the two-operand functions: places the effective values in
// natural order and maps natural derivatives to the stored operands.
class BinaryEF : public EF {
public:
    explicit BinaryEF(const char* n) : EF(n) {}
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

protected:
    // Value of f(a, b); inTape is set for the tape evaluation.
    virtual double value(double a, double b, bool inTape) = 0;
    // Natural first derivatives (da, db) given the value y.
    virtual void grad(double a, double b, double y, double& da, double& db) = 0;
    // Natural second derivatives (aa, ab, bb) given the value y.
    virtual void hess(double a, double b, double y, double& aa, double& ab, double& bb) = 0;
    // Natural pattern entries (aa, ab, bb).
    virtual void pattern(int& aa, int& ab, int& bb) = 0;
};

class DivEF : public BinaryEF {
public:
    DivEF() : BinaryEF("div") {}
    int TDgetLinearCoef(int n, ArgBlock& args, PGExpr* mult, int& count, ExprBlock& coefs,
                        ExprBlock& terms) override;
    int TDgetLinearCoefVal(int n, ArgBlock& args, double factor, AD* sink) override;
    int operatorCode() override { return 6; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double a, double b, double y, double& da, double& db) override;
    void hess(double a, double b, double y, double& aa, double& ab, double& bb) override;
    void pattern(int& aa, int& ab, int& bb) override { aa = 0; ab = 1; bb = 1; }
};

class PowEF : public BinaryEF {
public:
    PowEF() : BinaryEF("pow") {}
    int operatorCode() override { return 19; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double a, double b, double y, double& da, double& db) override;
    void hess(double a, double b, double y, double& aa, double& ab, double& bb) override;
    void pattern(int& aa, int& ab, int& bb) override { aa = 1; ab = 1; bb = 1; }
};

class PowexcEF : public BinaryEF {
public:
    PowexcEF() : BinaryEF("pow") {}
    int operatorCode() override { return 18; }

protected:
    double value(double a, double b, bool inTape) override;
    void grad(double a, double b, double y, double& da, double& db) override;
    void hess(double a, double b, double y, double& aa, double& ab, double& bb) override;
    void pattern(int& aa, int& ab, int& bb) override { aa = 1; ab = 1; bb = 1; }
};

// The power of a possibly negative base (reports a non-integral exponent
// of a negative base and answers 0).
double powexc(double a, double b);

// A failed C math call goes to this hook when one is set, else to the
// runtime's math-error report.
extern int (*math_error_hook)(MathErrorRecord* record);
// pow through the C library with its errors reported to the hook.
double checked_pow(double a, double b);

// The singletons.
extern EF* SumEF_instance;
extern EF* SubEF_instance;
extern EF* ProdEF_instance;
extern EF* DivEF_instance;
extern EF* PowEF_instance;
extern EF* PowexcEF_instance;
// Further functions that the graph lifts like sums; set by their creators.
extern EF* AllDiffEF_instance;
extern EF* ValGroupEF_instance;
extern EF* MaxNEF_instance;

// Start-up registry of the singletons, called by the runtime start-up; the
// teardown deletes them in reverse order.
void create_ef_singletons();
void delete_ef_singletons();
