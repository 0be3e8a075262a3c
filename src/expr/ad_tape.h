// Read access to the node tape of an automatic-differentiation engine after
// set-up, in its unified numbering: variables 0..nVar-1, operation nodes
// up to nVar+nExpr-1 (function roots last), constants from there on.
#pragma once

class AD;

int adVarCount(const AD& ad);
int adNodeCount(const AD& ad);
// Row-function index f (a function number) is tape node
// f - adConstantBase + adNodeCount.
int adConstantBase(const AD& ad);
// Operator code of node i (its elementary function's), 75 when it has none.
int adOpcode(const AD& ad, int i);
int adOperandCount(const AD& ad, int i);
const int* adOperands(const AD& ad, int i);
// Argument position of each operand.
const int* adOperandSlots(const AD& ad, int i);
const double* adCoefficients(const AD& ad, int i);
// Value of variable, node or constant i.
double adValue(const AD& ad, int i);
