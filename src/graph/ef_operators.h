// Operators of conditions (EFAC), element expressions (EFElem) and set
// expressions (EFSet). The operators without parameters exist once each,
// made by create_operator_singletons and compared by identity; the map,
// projection and filter operators are made per use.
#pragma once
#include "graph/elem_value.h"
#include "runtime/pooled.h"
#include "runtime/value.h"

// Operators for three families of expression: conditions, element values and constant sets. Each
// family has a root with several eval overloads; a concrete operator overrides the forms that fit
// its operands and leaves the rest to the root. The element and set families also work out the
// dimension of a result from the dimensions of the operands. Operators without parameters are
// reached through theOps and recognised by pointer, so create_operator_singletons must run before
// an expression that uses one of them is built. Map, projection and filter operators carry their
// own fields and are separate objects per use.
class AreaCond;
class ConstElemNode;
class ConstSetNode;
class ConstSetNodeGeneral;
class ConstSetNodeInterval;
class ConstSetNodeSequence;
class ElemNode;
class MapEntity;

// ---------------------------------------------------------------- conditions

class EFAC {
public:
    // reverse != 0 asks the membership operators for their reverse arrow.
    virtual const char* getName(int reverse = 0) const = 0;
    // And / or of two conditions.
    virtual int eval(AreaCond* a, AreaCond* b);
    // Not of one condition.
    virtual int eval(AreaCond* c);
    // Virtual, so that deleting an operator through a pointer to this root runs the destructor of
    // the concrete class.
    virtual ~EFAC() = default;
};

// Base of the comparisons between two element values. Declaring another eval here would hide the
// overloads of EFAC, so the using-declaration brings the and/or and not forms back into view; the
// classes below repeat it for the same reason.
class EFACElemAndElem : public EFAC {
public:
    using EFAC::eval;
    // Pure, so every concrete comparison must supply it, while the AreaCond forms remain those of
    // EFAC.
    virtual int eval(const ElemValue& a, const ElemValue& b) const = 0;
};

class GreaterThanEFACElemAndElem : public EFACElemAndElem {
public:
    const char* getName(int = 0) const override { return ">"; }
    using EFACElemAndElem::eval;
    int eval(const ElemValue& a, const ElemValue& b) const override;
};
class GreaterThanOrEqualEFACElemAndElem : public EFACElemAndElem {
public:
    const char* getName(int = 0) const override { return ">="; }
    using EFACElemAndElem::eval;
    int eval(const ElemValue& a, const ElemValue& b) const override;
};
class LessThanEFACElemAndElem : public EFACElemAndElem {
public:
    const char* getName(int = 0) const override { return "<"; }
    using EFACElemAndElem::eval;
    int eval(const ElemValue& a, const ElemValue& b) const override;
};
class LessThanOrEqualEFACElemAndElem : public EFACElemAndElem {
public:
    const char* getName(int = 0) const override { return "<="; }
    using EFACElemAndElem::eval;
    int eval(const ElemValue& a, const ElemValue& b) const override;
};
class EqualEFACElemAndElem : public EFACElemAndElem {
public:
    const char* getName(int = 0) const override { return "=="; }
    using EFACElemAndElem::eval;
    int eval(const ElemValue& a, const ElemValue& b) const override;
};
class NotEqualEFACElemAndElem : public EFACElemAndElem {
public:
    const char* getName(int = 0) const override { return "!="; }
    using EFACElemAndElem::eval;
    int eval(const ElemValue& a, const ElemValue& b) const override;
};

// Base of the comparisons between two numeric values. These share their symbols with the element
// comparisons, so getName can't tell the two kinds apart; the type or the pointer in theOps can.
class EFACExprAndExpr : public EFAC {
public:
    using EFAC::eval;
    virtual int eval(const Value& a, const Value& b) const = 0;
};

class GreaterThanEFACExprAndExpr : public EFACExprAndExpr {
public:
    const char* getName(int = 0) const override { return ">"; }
    using EFACExprAndExpr::eval;
    // The comparison is left to Value, here and in the five classes below, so a change to how
    // Value compares reaches these operators without an edit here.
    int eval(const Value& a, const Value& b) const override { return Value::greaterThan(a, b); }
};
class GreaterThanOrEqualEFACExprAndExpr : public EFACExprAndExpr {
public:
    const char* getName(int = 0) const override { return ">="; }
    using EFACExprAndExpr::eval;
    int eval(const Value& a, const Value& b) const override { return Value::greaterOrEqual(a, b); }
};
class LessThanEFACExprAndExpr : public EFACExprAndExpr {
public:
    const char* getName(int = 0) const override { return "<"; }
    using EFACExprAndExpr::eval;
    int eval(const Value& a, const Value& b) const override { return Value::lessThan(a, b); }
};
class LessThanOrEqualEFACExprAndExpr : public EFACExprAndExpr {
public:
    const char* getName(int = 0) const override { return "<="; }
    using EFACExprAndExpr::eval;
    int eval(const Value& a, const Value& b) const override { return Value::lessOrEqual(a, b); }
};
class EqualEFACExprAndExpr : public EFACExprAndExpr {
public:
    const char* getName(int = 0) const override { return "=="; }
    using EFACExprAndExpr::eval;
    int eval(const Value& a, const Value& b) const override { return Value::equals(a, b); }
};
class NotEqualEFACExprAndExpr : public EFACExprAndExpr {
public:
    const char* getName(int = 0) const override { return "!="; }
    using EFACExprAndExpr::eval;
    int eval(const Value& a, const Value& b) const override { return Value::notEquals(a, b); }
};

// Membership of an element in a constant set. An empty v describes the
// element by n component groups: group j has the dimension of nodes[j] and,
// when flags[j] is set, the fixed value values[j].
class EFACElemAndSet : public EFAC {
public:
    using EFAC::eval;
    // With n = 2, group dimensions 1 and 2 and flags {1, 0}, an empty v describes a
    // three-component element whose first component is values[0] and whose other two are free. The
    // arrays nodes, values and flags run in parallel, one entry per group.
    virtual int eval(const ElemValue& v, int n, ElemNode* const* nodes, const ElemValue* values,
                     const int* flags, ConstSetNode& s) const = 0;
};

class BelongToEFACElemAndSet : public EFACElemAndSet {
public:
    // The flag changes the printed arrow alone: getName(0) gives "->" and getName(1) gives "<-".
    // The argument order of eval stays the same.
    const char* getName(int reverse = 0) const override { return reverse ? "<-" : "->"; }
    using EFACElemAndSet::eval;
    int eval(const ElemValue& v, int n, ElemNode* const* nodes, const ElemValue* values, const int* flags,
             ConstSetNode& s) const override;
};
class NotBelongToEFACElemAndSet : public EFACElemAndSet {
public:
    const char* getName(int reverse = 0) const override { return reverse ? "<-!" : "!->"; }
    using EFACElemAndSet::eval;
    int eval(const ElemValue& v, int n, ElemNode* const* nodes, const ElemValue* values, const int* flags,
             ConstSetNode& s) const override;
};

// This class and the next two override both eval forms of EFAC, so no overload is hidden and no
// using-declaration is needed. A third form added to EFAC would need one here.
class AndEFAC : public EFAC {
public:
    const char* getName(int = 0) const override { return "&&"; }
    int eval(AreaCond* a, AreaCond* b) override;
    int eval(AreaCond* c) override;
};
class OrEFAC : public EFAC {
public:
    const char* getName(int = 0) const override { return "||"; }
    int eval(AreaCond* a, AreaCond* b) override;
    int eval(AreaCond* c) override;
};
class NotEFAC : public EFAC {
public:
    const char* getName(int = 0) const override { return "!"; }
    int eval(AreaCond* a, AreaCond* b) override;
    int eval(AreaCond* c) override;
};

// ------------------------------------------------------------ element operators

class EFElem {
public:
    virtual const char* getName() const = 0;
    // Two-operand form: out := a op b.
    virtual void eval(ElemValue& out, const ElemValue& a, const ElemValue& b);
    // One-operand form: out := op v (s and sInd for the map).
    virtual void eval(ElemValue& out, const ElemValue& v, ConstSetNode* s, int sInd);
    // dims must hold nOper entries, in operand order. ElemEntityNode::getDim passes a two-entry
    // array in which the entry of a missing second operand is 0, so nOper has to be consulted
    // before dims[1] is read.
    virtual int getDim(int nOper, const int* dims) const = 0;
    virtual ~EFElem() = default;
};

// The four arithmetic operators: double results, component by component.
class ArithEFElem : public EFElem {
public:
    using EFElem::eval;
    void eval(ElemValue& out, const ElemValue& a, const ElemValue& b) override;
    int getDim(int nOper, const int* dims) const override;

protected:
    // The one step in which the four operators differ; a new arithmetic operator needs this and a
    // name, while eval and getDim come from this class.
    virtual double apply(double a, double b) const = 0;
};

class SumEFElem : public ArithEFElem {
public:
    const char* getName() const override { return "Sum"; }
protected:
    double apply(double a, double b) const override { return a + b; }
};
class SubEFElem : public ArithEFElem {
public:
    const char* getName() const override { return "Sub"; }
protected:
    // The operand order matters: a is the left operand, so 5 and 3 give 2, not -2.
    double apply(double a, double b) const override { return a - b; }
};
class ProdEFElem : public ArithEFElem {
public:
    const char* getName() const override { return "Prod"; }
protected:
    double apply(double a, double b) const override { return a * b; }
};
class DivEFElem : public ArithEFElem {
public:
    const char* getName() const override { return "Div"; }
protected:
    // Plain double division without a check of b; under IEEE arithmetic 1 / 0 gives infinity and 0
    // / 0 gives NaN, where the integer operator below stops the run.
    double apply(double a, double b) const override { return a / b; }
};

// Integer remainder, truncated toward zero; a zero divisor stops the run.
class IDivEFElem : public EFElem {
public:
    const char* getName() const override { return "IDiv"; }
    using EFElem::eval;
    void eval(ElemValue& out, const ElemValue& a, const ElemValue& b) override;
    int getDim(int nOper, const int* dims) const override;
};

// Joins two element values into one. ElemEntityNode treats this operator specially in two ways:
// isProduct compares with the pointer theOps.dprodElem, and getElemValue tests for exactly this
// type and joins the values without calling eval. A change to what eval builds must therefore be
// made there too, and a derived class would miss the shortcut.
class DprodEFElem : public EFElem {
public:
    const char* getName() const override { return "Dprod"; }
    using EFElem::eval;
    void eval(ElemValue& out, const ElemValue& a, const ElemValue& b) override;
    int getDim(int nOper, const int* dims) const override;
};

class CeilEFElem : public EFElem {
public:
    const char* getName() const override { return "Ceil"; }
    using EFElem::eval;
    // When the call comes from ElemEntityNode::getElemValue, s is null and sInd is 0, so v is the
    // one argument that carries data.
    void eval(ElemValue& out, const ElemValue& v, ConstSetNode* s, int sInd) override;
    int getDim(int nOper, const int* dims) const override;
};
class FloorEFElem : public EFElem {
public:
    const char* getName() const override { return "Floor"; }
    using EFElem::eval;
    void eval(ElemValue& out, const ElemValue& v, ConstSetNode* s, int sInd) override;
    int getDim(int nOper, const int* dims) const override;
};

// Lookup in a map at the definition that was the latest when it was made.
class MapEFElem : public EFElem {
    TALVIK_POOLED_CLASS(MapEFElem)
public:
    // Each call makes a separate operator, so two lookups in the same map have different operator
    // pointers, and ElemEntityNode::equalsElemEntityNode, which compares these pointers, reports
    // their expressions as unequal.
    explicit MapEFElem(MapEntity* map);
    const char* getName() const override { return "Map"; }
    using EFElem::eval;
    void eval(ElemValue& out, const ElemValue& v, ConstSetNode* s, int sInd) override;
    int getDim(int nOper, const int* dims) const override;

    int lastCn;
    MapEntity* map;
};

// ---------------------------------------------------------------- set operators

class EFSet {
public:
    virtual const char* getName() const = 0;
    // Each eval returns a new constant set.
    virtual ConstSetNode* eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2);
    // The one-operand forms differ by the representation of the set. C++ picks the overload from
    // the static type of the argument, so a caller holding only a ConstSetNode reference gets this
    // form even if the object is an interval.
    virtual ConstSetNode* eval(const ConstSetNode& s);
    virtual ConstSetNode* eval(const ConstSetNodeInterval& s);
    virtual ConstSetNode* eval(const ConstSetNodeSequence& s);
    virtual ConstSetNode* eval(const ConstSetNodeGeneral& s);
    // The operator with its operands fixed to their current values.
    virtual EFSet* fixOperands() { return this; }
    // Has a default, unlike EFElem::getDim. Union, intersection and difference keep it; product,
    // projection and filter change the number of components and override it.
    virtual int getDim(int nOper, const int* dims) const;
    virtual int reserved1() const { return 0; }
    virtual int reserved2() const { return 0; }
    virtual ~EFSet() = default;
};

// Only the two-operand form is overridden, as in the next three classes; a call with one set goes
// to the default in EFSet.
class UnionEFSet : public EFSet {
public:
    const char* getName() const override { return "Union"; }
    using EFSet::eval;
    ConstSetNode* eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) override;
};
class IntersectionEFSet : public EFSet {
public:
    const char* getName() const override { return "Intersection"; }
    using EFSet::eval;
    ConstSetNode* eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) override;
};
class DiffEFSet : public EFSet {
public:
    const char* getName() const override { return "Diff"; }
    using EFSet::eval;
    ConstSetNode* eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) override;
};
class DprodEFSet : public EFSet {
public:
    const char* getName() const override { return "Dprod"; }
    using EFSet::eval;
    ConstSetNode* eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) override;
    // A product element joins one element of each operand, so sets of dimension 1 and 2 give
    // elements of dimension 3.
    int getDim(int nOper, const int* dims) const override;
};

// Projection onto components ip..ie-1 (ie = -1: to the end).
class DimextEFSet : public EFSet {
    TALVIK_POOLED_CLASS(DimextEFSet)
public:
    // ie is exclusive: ip = 1 and ie = 3 keep components 1 and 2, a result of dimension 2.
    // Elements that differ only in dropped components have the same projection.
    DimextEFSet(int ip, int ie);
    const char* getName() const override { return name; }
    // All five eval forms are overridden here and in FilterEFSet, so nothing of EFSet is hidden. A
    // new form in EFSet would have to be added to both classes.
    ConstSetNode* eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) override;
    ConstSetNode* eval(const ConstSetNode& s) override;
    ConstSetNode* eval(const ConstSetNodeInterval& s) override;
    ConstSetNode* eval(const ConstSetNodeSequence& s) override;
    ConstSetNode* eval(const ConstSetNodeGeneral& s) override;
    int getDim(int nOper, const int* dims) const override;

    int ip;
    int ie;
    // getName returns this pointer itself, so the text has to stay valid for as long as a caller
    // uses the name.
    char* name;
};

// The rests, after sdim components, of the elements that start with the
// current value of the prefix element.
class FilterEFSet : public EFSet {
    TALVIK_POOLED_CLASS(FilterEFSet)
public:
    // With sdim = 1, the set {(1,2), (1,3), (2,4)} and a prefix whose current value is 1, the
    // result is {2, 3}.
    FilterEFSet(ElemNode* prefix, int sdim);
    const char* getName() const override { return name; }
    ConstSetNode* eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) override;
    ConstSetNode* eval(const ConstSetNode& s) override;
    ConstSetNode* eval(const ConstSetNodeInterval& s) override;
    ConstSetNode* eval(const ConstSetNodeSequence& s) override;
    ConstSetNode* eval(const ConstSetNodeGeneral& s) override;
    // The result of eval follows the current value of prefix, so the same operator can give
    // different sets at different times. Code that evaluates later must take the operator returned
    // here; the default in EFSet returns the object itself, which suits operators without such
    // operands.
    EFSet* fixOperands() override;
    int getDim(int nOper, const int* dims) const override;

    int sdim;
    // An element rather than a value: it is read when the filter is evaluated, not when the filter
    // is made.
    ElemNode* prefix;
    char* name;
};

// ------------------------------------------------------------------ singletons

struct OperatorSingletons {
    // Operators on element values come first, then those on numeric values. The same symbol has
    // one object in each group, so gtElem and gtExpr are different pointers though both print ">".
    GreaterThanEFACElemAndElem* gtElem = nullptr;
    GreaterThanOrEqualEFACElemAndElem* geElem = nullptr;
    LessThanEFACElemAndElem* ltElem = nullptr;
    LessThanOrEqualEFACElemAndElem* leElem = nullptr;
    EqualEFACElemAndElem* eqElem = nullptr;
    NotEqualEFACElemAndElem* neElem = nullptr;
    GreaterThanEFACExprAndExpr* gtExpr = nullptr;
    GreaterThanOrEqualEFACExprAndExpr* geExpr = nullptr;
    LessThanEFACExprAndExpr* ltExpr = nullptr;
    LessThanOrEqualEFACExprAndExpr* leExpr = nullptr;
    EqualEFACExprAndExpr* eqExpr = nullptr;
    NotEqualEFACExprAndExpr* neExpr = nullptr;
    BelongToEFACElemAndSet* belongTo = nullptr;
    NotBelongToEFACElemAndSet* notBelongTo = nullptr;
    AndEFAC* andOp = nullptr;
    OrEFAC* orOp = nullptr;
    NotEFAC* notOp = nullptr;

    // Element operators. ElemEntityNode stores such a pointer as its op, and two expressions are
    // equal only if they hold the same one.
    SumEFElem* sum = nullptr;
    SubEFElem* sub = nullptr;
    ProdEFElem* prod = nullptr;
    DivEFElem* div = nullptr;
    IDivEFElem* idiv = nullptr;
    DprodEFElem* dprodElem = nullptr;
    CeilEFElem* ceil = nullptr;
    FloorEFElem* floor = nullptr;

    UnionEFSet* unionSet = nullptr;
    IntersectionEFSet* intersectionSet = nullptr;
    DiffEFSet* diffSet = nullptr;
    // Shares the name "Dprod" with dprodElem but belongs to the set family, so the two can't stand
    // in for each other.
    DprodEFSet* dprodSet = nullptr;
};

// The operator singletons; every pointer is null until they are created.
extern OperatorSingletons theOps;

// Makes every operator singleton that does not exist yet. Part of creating
// the runtime's global objects.
void create_operator_singletons();
// Destroys them (runtime teardown); the pointers become null.
void delete_operator_singletons();
