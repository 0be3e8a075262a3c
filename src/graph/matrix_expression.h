// The expression behind a model's matrix member: a generated declared
// expression whose one definition carries the member's expression as a
// matrix over the member's element, restricted to the index values named
// by the member's tuple object.
#pragma once

class ConstElemNode;
class ElemArc;
class ExprArc;
class ExprNameNode;
class IndexArea;
class SetArc;

// What a matrix member holds.
struct MatrixMemberRecord {
    const char* name = nullptr;
    SetArc* set = nullptr;
    ElemArc* elem = nullptr;
    ExprArc* expr = nullptr;
    IndexArea* area = nullptr;
    // The tuple object: components 1 .. n - 1 are the index values.
    const ConstElemNode* tuple = nullptr;
    // The expression made last (replaced by each call).
    ExprNameNode* expression = nullptr;
};

ExprNameNode* makeMatrixExpression(MatrixMemberRecord& member);
