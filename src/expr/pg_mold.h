// Super nodes and expression molds. A mold is a program graph built once
// for an operand whose shape is the same for every tuple; its varying leaves
// are placeholder names. Each tuple supplies only the leaves' arguments (the
// contents); a super node is one instance, the mold with one contents. A
// mold is classified once: constant (each instance folds to a number),
// linear (a sum of coefficient · body components) or general.
#pragma once
#include "expr/pg.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class PGExprMold;

// The arguments bound into a mold's leaves for one instance.
class PGExprMoldConts {
    TALVIK_POOLED_CLASS(PGExprMoldConts)
public:
    // Takes the argument pointers over.
    PGExprMoldConts(int n, Arg** args);
    ~PGExprMoldConts();
    PGExprMoldConts(const PGExprMoldConts&) = delete;
    PGExprMoldConts& operator=(const PGExprMoldConts&) = delete;

    void incRef() { ++ref_count; }
    // Gives back one reference; the last holder frees the contents.
    // Below zero: an internal impossibility.
    void decRef();
    // Frees the contents unless more than one holder has them; null when freed.
    PGExprMoldConts* release();
    // Simplifies every argument until nothing changes; a new serial after.
    void reduce();

    int reduced = 0;
    int ref_count = 0;
    Block<Arg*> args;
    int n = 0;
    int serial = 0;
};

struct PGExprLinearMold {
    PGExprMold* mold = nullptr;
    const char* name = nullptr;  // always null here
    PGExpr* root = nullptr;
    int nCoefs = 0;
    ExprBlock coefs;
    ExprBlock bodies;
};

struct PGExprConstMold {
    PGExpr* top = nullptr;  // always null here
    PGExpr* body = nullptr;
};

class PGExprMold {
    TALVIK_POOLED_CLASS(PGExprMold)
public:
    // leafKinds[i] = 1: leaf i always receives a constant argument.
    PGExprMold(PGExpr* root, int nLeaves, PGExprName* const* leaves, const int* leafKinds);
    ~PGExprMold();
    PGExprMold(const PGExprMold&) = delete;
    PGExprMold& operator=(const PGExprMold&) = delete;

    // One instance for one tuple's leaf arguments (taken over).
    PGExpr* instantiate(int n, Arg** args);
    // Linear molds only: the instance's components appended to the list.
    void enbodyLinearComponents(int n, Arg** args, int& count, ArgBlock& list);
    Arg* makeEquivArg(int topNum);
    // Binds the contents into the leaves; false when they were bound already.
    bool bind(PGExprMoldConts* conts);
    void print(int level);

    bool isLinear() const { return linear != nullptr; }
    bool isConstantForm() const { return constant != nullptr; }
    PGExpr* root() const { return root_; }

    PGExprName* pg = nullptr;
    Arg* arg = nullptr;
    Block<PGExprName*> leaves;
    int nLeaves = 0;
    PGExprLinearMold* linear = nullptr;
    PGExprConstMold* constant = nullptr;
    PGExprMoldConts* bound = nullptr;
    int boundSerial = -1;

private:
    void buildForms(const int* leafKinds);
    PGExpr* leafOfBody(PGExpr* body, const Block<PGVar*>& temps);
    void unbind();
    void resetLeafTapeMarks();
    // Components of the bound contents: super nodes and a constant term.
    void appendComponents(PGExprMoldConts* conts, int& count, ArgBlock& list);
    PGExpr* root_ = nullptr;
};

class PGExprSuper : public PGExpr {
    TALVIK_POOLED_CLASS(PGExprSuper)
public:
    PGExprSuper(PGExprMold* mold, int topNum, PGExprMoldConts* conts);
    ~PGExprSuper() override;

    void describe(int level) override;
    const char* getLabel() override;
    bool isNull() override;
    const char* getName() override;
    double getValue() override;
    const char* getValueText(int size, char* buf) override;
    PGVar* asVariable() override;
    void appendAsArg(EF* parentEF, int& count, ArgBlock& list) override;
    bool isConstant() override;
    int countTextArgs() override;
    int nArg() override { return 1; }
    Arg* getArg(int i) override;
    void incRef_count() override { ++ref_count; }
    void decRef_count() override;
    int getRef_count() override { return ref_count; }
    PGExpr* clone() override;
    PGExpr* shallowClone() override { return this; }
    Arg* argToWeightedClone(double w) override;
    PGExpr* expand() override;
    void TDgetLinearCoef(PGExpr* coef, int& count, ExprBlock& coefs, ExprBlock& terms) override;
    void TDgetLinearCoefVal(double c, AD* sink) override;
    Arg* takeConstantArg() override { return nullptr; }
    PGExpr* resolveAlias() override { return nullptr; }
    bool isTerminationNode() override { return false; }
    bool isSuper() override { return true; }
    void Tsort(AD* engine) override;
    EF* getEF() override;
    PGExpr* release() override;
    int markTermination() override;
    int reduce() override;
    PGExpr* collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag) override;
    Arg* extractArg() override;
    // Asked only where the node is not kept as an argument, i.e. constant.
    bool extractsArg() override { return constState == 1; }
    bool keepsAsArg() override { return constState != 1; }
    int getDegree() override;
    void collectUndefinedNames(int& count, ExprBlock& list) override;
    void print(int level) override;

    int ref_count = 0;
    int topNum = -1;
    PGExprMold* mold = nullptr;
    PGExprMoldConts* conts = nullptr;
    Arg* equivArg = nullptr;

private:
    // The node's contents bound into the mold.
    void bindOwn() { mold->bind(conts); }
};

// Set while ExprArc::enSuper runs in mode 2: molds are not simplified.
void set_mold_no_simplify(int on);
int mold_counter();
