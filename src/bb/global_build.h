// What the node engine is built from: the node tape of the model's
// automatic differentiation and the prepared problem's data. The program
// reads both through the model's tape view and the work store; tests hand
// in their own.
#pragma once
#include <cstdint>

class GlobalBuildSource {
public:
    virtual ~GlobalBuildSource() = default;
    // ---- tape: variables 0..varCount-1, then the operation nodes; an
    // operand index at or beyond nodeCount is a constant ----
    virtual int varCount() = 0;
    virtual int modelVarCount() = 0;
    // Tape index of model variable j (0-based), negative when absent.
    virtual int indexOfModelVar(int j) = 0;
    virtual int nodeCount() = 0;
    // Row function f (0-based function number) is tape node
    // f - constantBase + nodeCount.
    virtual int constantBase() = 0;
    virtual int opcode(int i) = 0;
    virtual int operandCount(int i) = 0;
    virtual const int* operands(int i) = 0;
    virtual const int* operandSlots(int i) = 0;
    virtual const double* coefficients(int i) = 0;
    virtual double value(int i) = 0;
    // ---- prepared problem: n columns, rows 0 (objective) .. m ----
    virtual void problemSizes(int& n, int& m) = 0;
    // m + 1 entries: the row's function (negative: none) and scale.
    virtual void rowFunctions(int* functions, double* scales) = 0;
    // n entries: the model variable (0-based), scale and shift of a column
    // (model value = column value / scale + shift).
    virtual void variableMap(int* modelVars, double* scales, double* shifts) = 0;
    virtual int64_t quadCount() = 0;
    // Quadratic terms (row 0..m, i, j 1-based columns, value).
    virtual void quadTerms(int* rows, int* is, int* js, double* values) = 0;
};

// The program's source: the current module's tape and the work store.
GlobalBuildSource& program_build_source();

// Tape codes the build translates; any other ends the run with
// "<<GLOBAL 1>> ...".
int isTranslatableTapeCode(int code);
