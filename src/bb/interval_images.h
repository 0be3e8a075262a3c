// Images of bound triples under scaling, shifting and products, rounded
// outward (a lower bound never above the true value, an upper bound never
// below it). Codes follow the shared bound-type codes.
#pragma once

void scaleBounds(int& code, double& lower, double& upper, double c);
// An integer code shifted by a non-integral d becomes the continuous code of
// the same shape.
void shiftBounds(int& code, double& lower, double& upper, double d);
// Triple divided by c (c != 0), rounded outward.
void divideBounds(int& code, double& lower, double& upper, double c);
// out := c*(rc, a, b) + d.
void affineBounds(int& code, double& lower, double& upper, int rc, double a, double b, double c,
                  double d);
// out := (rc, a, b)/c.
void reciprocalScaleBounds(int& code, double& lower, double& upper, int rc, double a, double b,
                           double c);
// c*triple(node) + d over the given arrays; a node < 0 is the constant d.
void affineBoundsOfNode(int& code, double& lower, double& upper, const int* codes,
                        const double* lowers, const double* uppers, int node, double c, double d);
// The continuous code of the same shape (5-7 -> 0, 8-10 -> 1, 11 -> 2,
// 12 -> 3, 13 -> 4); continuous codes unchanged.
int continuousShape(int code);
// Triple plus any value of [dLo, dHi], rounded outward.
void addIntervalBounds(int& code, double& lower, double& upper, double dLo, double dHi);
void productBounds(int& code, double& lower, double& upper, int c1, double a1, double b1,
                   int c2, double a2, double b2);
