// Images of bound triples under scaling, shifting and products, rounded
// outward (a lower bound never above the true value, an upper bound never
// below it). Codes follow the shared bound-type codes.
#pragma once

void scaleBounds(int& code, double& lower, double& upper, double c);
// An integer code shifted by a non-integral d becomes the continuous code of
// the same shape.
void shiftBounds(int& code, double& lower, double& upper, double d);
void productBounds(int& code, double& lower, double& upper, int c1, double a1, double b1,
                   int c2, double a2, double b2);
