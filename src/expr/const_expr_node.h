// Constant expression nodes: a literal number, or the data of a parameter
// read from a data statement or a CSV table, one Value per index tuple, in
// scalar, sparse or dense layout. ConstExprNodeRandom draws its value from
// a distribution every time its program graph is built.
#pragma once
#include <memory>
#include <string>

#include "expr/distribution.h"
#include "expr/expr_node.h"
#include "runtime/block.h"

class ConstElemNode;
class ConstSetNodeGeneral;
class DataTable;
class PGCharArg;
class Value;
class ValueStream;
struct DataTextPlaces;

class ConstExprNode : public ExprNode {
    TALVIK_POOLED_CLASS(ConstExprNode)
public:
    // A scalar holding the double v.
    explicit ConstExprNode(double v);
    // An empty node without values.
    ConstExprNode();
    // The data of one data statement.
    explicit ConstExprNode(const ValueStream& s);
    // The data `name` with `dim` indices from a CSV table.
    ConstExprNode(const char* name, int dim, DataTable& t);
    ~ConstExprNode() override;
    ConstExprNode(const ConstExprNode&) = delete;
    ConstExprNode& operator=(const ConstExprNode&) = delete;

    // ExprNode operations.
    PGExpr* eval(ElemNode* subscript, int cn, int mode, IndexArea* check) override;
    double evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int a, int b) override;
    IndexArea* checkIndex(ElemArc* subscript) override;
    PGExpr* symblicEval(IndexArea* area, int cn, ElemNameMap* map) override;
    ConstExprNode* asConstExprNode() override { return this; }
    ConstExprNode* constantBehind() override { return this; }
    bool isConstExprNode() override { return true; }
    Arg* evalAsArg(ElemNode* subscript) override;
    // The number eval would wrap in an operation, as the argument itself;
    // null (and nothing made) for a text value.
    virtual Arg* evalAsNumberArg(ElemNode* subscript);
    CPForStmt* makeExpandPlan(ExprArc* self, ElemRefList& bound, ElemRefList& out) override;
    void evaluate(Value& out, ElemNode* subscript, int cn, IndexArea* check, int& isZero) override;
    void print(int mode, int cn) override;

    using ExprNode::assign;
    // Defines the node from a data statement (scalar, dense or sparse pairs).
    void assign(const ValueStream& s);
    // Position of the subscript's current value; negative when absent.
    int locate(ElemNode* subscript);
    // A new sparse node with the same tuples and copies of the values.
    ConstExprNode* copy() const;
    using ExprNode::updateValue;
    // Sets (append 0) or appends (append 1) the value of one tuple (none:
    // the scalar value); noInsert keeps missing tuples out.
    void updateValue(ConstElemNode* element, const Value& v, int append, int noInsert);

    ConstSetNodeGeneral* getIndexSet() const { return indexSet; }
    int valueCount() const { return nValues; }
    const Value* valueAt(int i) const { return i >= 0 && i < nValues ? values[i] : nullptr; }
    int denseDims() const { return nDense; }

protected:
    ConstSetNodeGeneral* indexSet = nullptr;  // null for a scalar
    Block<Value*> values;                     // one per tuple (scalar: entry 0); owned
    int nValues = 0;
    int nDense = 0;
    Block<int> sizes;
    Block<ConstSetNodeGeneral*> dimSets;
    bool ownsIndexSet = true;                 // false once interned

    void addEntry(ConstElemNode* element, Value* v);
    void finalizeTable();
    void setScalar(Value* v);
    // Takes a private copy of an interned index set before it changes.
    void ownIndexSet();

private:
    void assignDense(const ValueStream& s);
    void assignPairs(const ValueStream& s);
    void readTable(const char* name, int dim, DataTable& t);
    const Value* lookup(ElemNode* subscript);
    // The data file and line of each text value read from a data statement
    // (null while there is none): a text where a number is needed is
    // reported at the token that gave it.
    std::unique_ptr<DataTextPlaces> textPlaces;
    void noteTextPlace(const Value* v, const ValueStream& s, int item);
    void noteTextPlace(const Value* v, const std::string& source, int line, const char* dataName);
    // Gives the text argument made from v the place of v, when known.
    void notePlaceOn(PGCharArg* arg, const Value* v) const;
};

class ConstExprNodeRandom : public ConstExprNode {
    TALVIK_POOLED_CLASS(ConstExprNodeRandom)
public:
    ConstExprNodeRandom() = default;
    explicit ConstExprNodeRandom(Distribution* d) : distribution(d) {}
    // Made for a data statement: the statement is not read.
    explicit ConstExprNodeRandom(const ValueStream&) {}

    // A new constant holding a fresh draw.
    PGExpr* eval(ElemNode* subscript, int cn, int mode, IndexArea* check) override;
    // Draws as eval does (the node keeps no value of its own).
    double evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int a, int b) override;
    Arg* evalAsArg(ElemNode* subscript) override;
    Arg* evalAsNumberArg(ElemNode* subscript) override;
    PGExpr* symblicEval(IndexArea* area, int cn, ElemNameMap* map) override;
    void print(int, int) override {}

    Distribution* distribution = nullptr;  // not owned

private:
    double drawValue();
};
