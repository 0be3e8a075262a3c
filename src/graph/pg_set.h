// Program-graph set: the form a set expression evaluates into. A leaf holds a
// constant set or waits for the value of a declared set; an operation node
// holds an EFSet operator and its operands.
#pragma once
#include "runtime/block.h"
#include "runtime/pooled.h"

class ConstSetNode;
class EFSet;
class PGSetArgPGSet;

class PGSet {
    TALVIK_POOLED_CLASS(PGSet)
public:
    // A pending leaf for a declared set's value.
    explicit PGSet(const char* name);
    // A leaf holding a constant set.
    explicit PGSet(ConstSetNode* set);
    ~PGSet() = default;
    PGSet(const PGSet&) = delete;
    PGSet& operator=(const PGSet&) = delete;

    // No value yet and no operands.
    bool isPending() const { return cache == nullptr && nArg == 0; }
    // The constant value of the tree, computed once and cached.
    ConstSetNode* evalConst();

    char* name = nullptr;
    EFSet* op = nullptr;
    int owned = 0;
    int nArg = 0;
    Block<PGSetArgPGSet*> args;
    ConstSetNode* cache = nullptr;
};
