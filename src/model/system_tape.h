// Read access to the node tape of the current module's engine, for solvers
// that walk the tape directly, and the engine's part in the error reports.
#pragma once

// The tape of the current module; each reads the engine without checks.
// The module's variables in solver numbering.
int ad_nSysVar();
int ad_nVar();
int ad_nFunc();
// nVar + nExpr.
int ad_nTotal();
// Tape order of the module's variable i; negative when it is not in the tape.
int ad_varOrder(int i);
// Value at tape position i (variables, nodes, then constants).
double ad_value(int i);
// Type tag of the elementary function of tape node i, counted from nVar.
int ad_efTypeTag(int i);
// Operator code of tape entry i in the unified numbering (75: none).
int ad_opcode(int i);
// Row-function index f stands for tape entry f - ad_constantBase() + ad_nTotal().
int ad_constantBase();
// Sons of tape entry i.
int ad_nSons(int i);
const int* ad_sonPos(int i);
const int* ad_sonIndex(int i);
const double* ad_sonCoef(int i);

// Lets the math-error reports have the current module's engine record where
// a failing evaluation lies, and the context line print that text. Other
// slots of both source lists are left as they are.
void register_engine_error_sources();
