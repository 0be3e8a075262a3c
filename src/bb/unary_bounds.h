// Outward-rounded values and inverses of the node engine's unary operators:
// dir < 0 gives a value that never exceeds the exact one, dir > 0 one that
// never falls below it. Integer powers and reciprocals use the residual
// routines; other library results are widened by 4 ulps except at exact
// points. Result codes as the evaluation library (0, -1 outside the domain,
// -9 overflow, with v holding the signed infinity).
#pragma once

int powIntOutward(double& v, double x, int n, int dir);
int unaryValueOutward(double& v, int op, double x, int n, double d, int dir);
int unaryInverseOutward(double& x, int op, double y, int n, double d, int branch, int dir);
// An absent lower bound is held as -inf and an absent upper one as +inf
// (the code still decides presence).
void normalizeAbsentBounds(int code, double& lower, double& upper);
