// The match function: an indicator comparing one expression with a target,
// a number or the position of an element in a domain set. A prototype held
// by the expression node resolves the right-hand side into a target and
// yields a new object (from its own pool) that the program-graph node uses.
#pragma once
#include "expr/ef.h"
#include "runtime/pooled.h"

class SetNode;

class MatchEF : public EF {
    TALVIK_POOLED_CLASS(MatchEF)
public:
    int onEqual;      // value when the operand equals the target (1 "==", 0 "!=")
    SetNode* domain;  // the set the element positions refer to (not owned)
    int target;       // the number, or the element's position in domain
    int byElement;    // 0: the right-hand side is a number; else an element

    // A prototype; counted by EF::nextSerial.
    MatchEF(int onEqual, SetNode* domain, int byElement);
    // A resolved copy keeps the prototype's name and serial.
    MatchEF(const MatchEF& other) = default;
    ~MatchEF() override;

    // Computes the target from the right-hand side node (stored in this
    // prototype as well) and returns a new resolved copy. An element not in
    // the domain stops the run with message 234.
    MatchEF* resolve(PGExpr* rhs);
    // Writes onEqual to *onEqualOut and returns the target as text (the
    // element's text, or the decimal target) in one static buffer that each
    // call overwrites.
    const char* targetText(int* onEqualOut);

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

private:
    double test(double x) const { return x == static_cast<double>(target) ? onEqual : 1 - onEqual; }
};
