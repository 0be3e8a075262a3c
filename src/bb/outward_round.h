// Directed arithmetic for bounds computed from other bounds: each routine
// computes in round-to-nearest and steps one ulp outward only when the
// operation was inexact (told exactly by the error-free residual). A lower
// bound never exceeds the exact real result, an upper bound never falls
// below it. Exact results stay exact.
#pragma once

double addDown(double a, double b);
double addUp(double a, double b);
double subDown(double a, double b);
double subUp(double a, double b);
double mulDown(double a, double b);
double mulUp(double a, double b);
double divDown(double a, double b);
double divUp(double a, double b);
// Results of other math-library calls: widened by 4 ulps each side.
double widenDown(double x);
double widenUp(double x);
