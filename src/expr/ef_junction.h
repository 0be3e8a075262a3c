// The junction (a conditional over a condition, a then-branch and an
// else-branch, which tells the lazy evaluation to skip the branch not
// taken) and the external function (value, gradient and Hessian computed
// by a routine supplied with the model).
#pragma once
#include "expr/ef.h"

class JunctionEF : public EF {
public:
    JunctionEF() : EF("Junction") {}
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;
    void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, double* g, double* work, double* work2) override;
    void ADhess(int, const int*, const int*, const double*, int, const double*, const double*, double*, double*,
                double*, double*) override {}
    void ADhessPattern(int n, const int* sonPos, int* pattern, int* work) override;
    int hasHessian() override { return 0; }
    // Evaluates the condition through the engine's on-demand evaluation and
    // answers the chosen branch alone, in a new one-entry list that the
    // caller frees with delete[].
    void operandsToEvaluate(AD* engine, int n, int* sonIndex, double* sonCoef, int& count, int*& list,
                            int* sonPos) override;
    int isOperandActive(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                        const double* values, double* work, int operand) override;
    int operatorCode() override { return 59; }
};

// The external routine: x the n variable values, p the m parameter values;
// exactly one of f (value), g (n + m first derivatives) and h (n x n
// second derivatives of the variables, row-major) is given. Each is zeroed
// before the call, so what the routine leaves unwritten reads as 0.
typedef void (*ExternalRoutine)(int n, double* x, int m, double* p, double* f, double* g, double* h);
// Registers the routine of the model; null restores the default, which
// writes nothing.
void set_external_routine(ExternalRoutine routine);

class ExternalEF : public EF {
public:
    ExternalEF(int n = 0, int m = 0);
    ~ExternalEF() override;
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
    int operatorCode() override { return 61; }

    int n_;
    int m_;
    Block<double> x;  // variable values for eval and evalByDouble
    Block<double> p;  // parameter values for eval and evalByDouble
};

extern EF* JunctionEF_instance;
extern EF* ExternalEF_instance;

// The external function over n variables and m parameters: one instance per
// (n, m), kept until external_ef_release (its x and p are scratch only).
ExternalEF* external_ef_for(int n, int m);
void external_ef_release();
