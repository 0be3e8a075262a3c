// Program-graph set: the form a set expression evaluates into. A leaf holds a
// constant set or waits for the value of a declared set; an operation node
// holds an EFSet operator and its operands.
#pragma once
#include "runtime/block.h"
#include "runtime/pooled.h"

class ConstSetNode;
class EFSet;
class PGSetArgPGSet;  // the operand wrapper, with the program graph's arguments

class PGSet {
    TALVIK_POOLED_CLASS(PGSet)
public:
    // A pending leaf for a declared set's value.
    explicit PGSet(const char* name);
    // A leaf holding a constant set.
    explicit PGSet(ConstSetNode* set);
    // Operation nodes; nested unions (and direct products) are flattened.
    PGSet(const char* name, EFSet* op, PGSet* a);
    PGSet(const char* name, EFSet* op, PGSet* a, PGSet* b);
    ~PGSet();
    PGSet(const PGSet&) = delete;
    PGSet& operator=(const PGSet&) = delete;

    // No value yet and no operands.
    bool isPending() const { return cache == nullptr && nArg == 0; }
    // Gives a pending leaf its value: a one-operand union of value.
    void setValue(PGSet* value);
    // Appends the pending leaves below this node, left to right.
    void collectPending(int& count, Block<PGSet*>& list);
    void forEachOperand(EFSet* op, int& count, Block<PGSetArgPGSet*>& list);
    void print();
    // The constant value of the tree, computed once and cached.
    ConstSetNode* evalConst();

    char* name = nullptr;
    EFSet* op = nullptr;
    int owned = 0;
    int nArg = 0;
    Block<PGSetArgPGSet*> args;
    ConstSetNode* cache = nullptr;

private:
    void addOperand(PGSet* a);
    ConstSetNode* evalUnion();
    ConstSetNode* evalOperator();
};
