// Aggregating, discrete and marker functions: repeated-value count
// (alldiff), selection, MaxN, MinN, NotZero, ARGMIN/ARGMAX, AsMatrix and the
// two derivative-free markers. None has second derivatives and none is
// linear; all answer the operator code 75.
#pragma once
#include "expr/ef.h"

struct SdpMatrixRef;

// Common base: no Hessian, not linear.
class DiscreteEF : public EF {
public:
    explicit DiscreteEF(const char* n) : EF(n) {}
    void ADhess(int, const int*, const int*, const double*, int, const double*, const double*, double*, double*,
                double*, double*) override {}
    void ADhessPattern(int n, const int* sonPos, int* pattern, int* work) override;
    int hasHessian() override { return 0; }
    // The first derivatives are 0 unless a class says otherwise.
    void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, double* g, double* work, double* work2) override;
};

// Number of operands whose truncated value already appeared earlier (0: all
// different). A not-a-number never repeats.
class AllDiffEF : public DiscreteEF {
public:
    AllDiffEF() : DiscreteEF("alldiff") {}
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;
    void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, double* g, double* work, double* work2) override;
    char* toText(int n, ArgBlock& args, int size, char* buf) override;
};

// The repeated-value count over plain values (shared scratch, kept until
// the runtime's teardown).
double alldiff_count(int n, const double* values, const int* index);
void alldiff_release_scratch();

class ValGroupEF : public DiscreteEF {
public:
    ValGroupEF() : DiscreteEF("selection") {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
    void ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int node,
                const double* values, double* g, double* work, double* work2) override;
    char* toText(int n, ArgBlock& args, int size, char* buf) override;
};

// Largest (MaxN) or smallest (MinN) effective value; ties keep the earlier
// operand and a not-a-number never replaces.
class MaxNEF : public DiscreteEF {
public:
    MaxNEF() : DiscreteEF("MaxN") {}
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;
};

class MinNEF : public DiscreteEF {
public:
    MinNEF() : DiscreteEF("MinN") {}
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;
};

// 0 exactly when the operand compares equal to 0, else 1.
class NotZeroEF : public DiscreteEF {
public:
    NotZeroEF() : DiscreteEF("NotZero") {}
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;
};

// k keys followed by k labels: the label of the smallest (ARGMIN) or largest
// (ARGMAX) key; ties keep the earlier key, not-a-number keys never win.
class ArgmmEF : public DiscreteEF {
public:
    int isMax;
    explicit ArgmmEF(int isMax) : DiscreteEF(isMax ? "ARGMAX" : "ARGMIN"), isMax(isMax) {}
    double eval(int n, ArgBlock& args) override;
    double evalByDouble(int n, Block<double>& v) override;
    double ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                  double* work) override;

    // Selection over 2k natural-order values.
    double select(int k, const double* w) const;
};

// Carrier of a matrix-valued expression; evaluates to 0.
class AsMatrixEF : public DiscreteEF {
public:
    SdpMatrixRef* matrix;
    explicit AsMatrixEF(SdpMatrixRef* m = nullptr) : DiscreteEF("AsMatrix"), matrix(m) {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
    void ADgrad(int, const int*, const int*, const double*, int, const double*, double*, double*,
                double*) override {}
    void ADhessPattern(int, const int*, int*, int*) override {}
};

// A matrix operator of its own for each matrix record; each is kept until
// the elementary functions' teardown (expressions refer to it until then).
AsMatrixEF* new_as_matrix_ef(SdpMatrixRef* matrix);
void as_matrix_efs_release();

// Derivative-free markers; both evaluate to 0.
class DfoelemEF : public DiscreteEF {
public:
    DfoelemEF() : DiscreteEF("") {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
};

class DfofuncEF : public DiscreteEF {
public:
    int funcNo;
    DfofuncEF(const char* name, int funcNo) : DiscreteEF(name), funcNo(funcNo) {}
    double eval(int, ArgBlock&) override { return 0.0; }
    double evalByDouble(int, Block<double>&) override { return 0.0; }
    double ADeval(int, const int*, const int*, const double*, const double*, double*) override { return 0.0; }
};

extern EF* MinNEF_instance;
extern EF* NotZeroEF_instance;
extern EF* AsMatrixEF_instance;
extern EF* ArgminEF_instance;
extern EF* ArgmaxEF_instance;
extern EF* DfoelemEF_instance;
// The derivative-free function: none at start-up, made on first use.
extern DfofuncEF* DfofuncEF_instance;
// The derivative-free function, made with the given name and number on
// first use (the name is the creator's and must outlive the run).
DfofuncEF* dfofunc_instance(const char* name, int funcNo);
