// Variable: a declared decision variable; IntegerVariable adds a discrete
// kind and four numbers per index element, carried to the module at every
// solve through its IntegerInfo record.
#pragma once
#include "model/element.h"
#include "model/expression.h"

class AreaCond;
class System;
class ElemNode;
class PGVar;

class Variable : public Expression {
public:
    // A declared variable node without name or index.
    Variable();
    Variable(const Variable&) = default;
    // The same variable restricted to the element.
    Variable(const Variable& v, const Element& e);
    // Declaration (name, description, index, domain, type, until).
    Variable(int kind, const ArgumentList& args);
    explicit Variable(const ArgumentList& args);
    ~Variable() override = default;

    int isVariable() const override { return 1; }
    using Expression::operator=;
    Variable operator[](const Element& e) const { return Variable(*this, e); }

    // Makes every program-graph variable of definition cn exist.
    void materialise(int cn);
    // Fixes (flag 1) or unfixes (flag 0) the variable over the handle's
    // index, or over all of it, where the selection (when given) holds; the
    // values are checked against the bounds of module m when fixing.
    void fix(int flag, System* m, AreaCond* selection = nullptr);
    // Sets the value of every program-graph variable the handle covers.
    void loadValue(double value);

private:
    // The program-graph variables the handle covers (made when missing).
    int collect(Block<PGVar*>& out, AreaCond* selection = nullptr);
};

// One index element's bound parameter of an integer variable.
struct BoundParameter {
    Parameter parameter;
    int indexed = 0;
    Element element;
};

class IntegerInfo {
public:
    IntegerInfo(ExprNode* node, int kind, int until) : node(node), kind(kind), until(until) {}
    ~IntegerInfo();
    IntegerInfo(const IntegerInfo&) = delete;
    IntegerInfo& operator=(const IntegerInfo&) = delete;

    // Hands the four numbers, kind and until value to the module (each solve).
    void apply(System* m);

    ExprNode* node;
    Element* index = nullptr;  // pooled copy, null when none
    Parameter* params[4] = {nullptr, nullptr, nullptr, nullptr};
    int kind;
    int until;
};

class IntegerVariable : public Variable {
public:
    // Declaration: name, index, type (2 to 5, 2 when absent) and until.
    explicit IntegerVariable(const ArgumentList& args);
    // The same variable restricted to the element, with its bound
    // parameters restricted likewise.
    IntegerVariable(const IntegerVariable& v, const Element& e);
    // Shares the integer information; the bound parameters are new ones.
    IntegerVariable(const IntegerVariable& v);
    ~IntegerVariable() override = default;

    IntegerVariable operator[](const Element& e) const { return IntegerVariable(*this, e); }
    IntegerInfo* info() const { return declaredInfo; }

    BoundParameter bounds[4];
};

// What the per-solve record needs of its owners (the bound operation of
// the declared node reads the parameters' value records).
struct VariableSeams {
    void (*integer_info_apply)(IntegerInfo* info, System* m) = nullptr;
};
VariableSeams& variable_seams();

// The fix-override mark of a declared variable: while set, unfixing leaves
// its program-graph variables fixed.
void set_fix_override(ExprNode* node, int on);
int fix_override(ExprNode* node);
