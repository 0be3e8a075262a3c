// Point evaluations of the node engine's unary operators: value, inverse and
// (in GlobalNodeEngine::evalWithDerivative) value with derivative. Every
// routine guards its domain and overflow and answers a result code: >= 0
// success, -1 outside the domain, -9 infinite result or refused point. They
// allocate nothing and print nothing; values are round-to-nearest.
#pragma once

// Value of the unary operator `code` at x (n: integer exponent of code 2,
// a: real exponent of codes 3 and 70).
int evalOperator(double& value, double x, int code, int n, double a);
// An x with f(x) = y; sign < 0 picks the negative branch of even operators.
int evalInverse(double& x, double y, int code, int n, double a, int sign);

double powNonNegative(double x, double a);
double powSigned(double x, double a);
double powInt(double x, int n);
double powIntBySquaring(double x, int n);

int overflowCode(double r);
int isFiniteValue(double r);
int isPositive(double x);
// -1 for x = 0; else out := 1/x and the overflow code.
int safeReciprocal(double& out, double x);

// Rounding to integers with tolerance 1e-10. 1 on success; -1 when x is NaN
// or the result lies outside the int range (k untouched).
int ceilIntTol(double x, int& k);
int floorIntTol(double x, int& k);
int ceilIntStrict(double x, int& k);
int floorIntStrict(double x, int& k);
int isIntegralTol10(double x, int& k);
int roundNearestTol10(double x);
int floorTol10(double x);
int ceilTol10(double x);

// Value and derivative of the operator `code` at x; -9 (outputs untouched)
// where no derivative exists or the result is not finite.
int evalCodeWithDerivative(double& value, double& derivative, double x, int code, int n,
                           double a);
