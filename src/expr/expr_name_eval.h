// The run-time side of declared expressions: one named graph node per
// definition and tuple, filled through the queue of evaluation rows that
// each thread works off when it closes; a variable per tuple that takes its
// start value when the outermost thread closes.
#pragma once
#include "expr/expr_name_node.h"

class PGVar;

// The evaluation services the declared expressions start with.
ExprNameRuntime default_expr_name_runtime();

struct ExprNameEval {
    static void openEvalRowThread();
    static void closeEvalRowThread();
    static void resetEvalRowThread();
    // The variable whose start value is being taken; cleared when asked to.
    static PGVar* getUpdatingNode(int clear);
    static int threadDepth();
    static int rowCount();
    // Copies the latest row of the named node to a new row; without one it
    // is an internal impossibility.
    static void entryPreviousEvalRowThread(PGExprName* named);
};
