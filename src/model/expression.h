// Expression: the model's handle on an expression node (a declared
// ExprNameNode, a constant or an operation), optionally restricted to one
// index element. Parameter, Objective and Variable derive from it. Handles
// never free their nodes (the nodes live in their pools); copies share them.
//
// Arithmetic between handles builds expression entity nodes; the
// comparisons build equation nodes, which register with the current module.
#pragma once

class ArgumentList;
class Element;
class ElemNode;
class EquationNode;
class ExprNode;
class EF;
class IndexArea;
class AssignedExpression;
class IntegerInfo;
class Parameter;

// Declaration kinds of Expression(kind, args).
enum ExpressionKind {
    kExprPlain = 0,
    kExprVariable = 1,
    kExprParameter = 2,
    kExprRandom = 3,
    kExprRegisteredVariable = 4,
    kExprDiscreteVariable = 5,
    kExprIntegerVariable = 6,
    kExprOtherVariable = 7,
    kExprScheduling = 8,
    kExprGenerated = 9,
    kExprOther = 10,
    kExprDfoObjective = 11
};

class Expression {
public:
    // A new declared node of type 0.
    Expression();
    // A new declared node of the kind's type over the area (the "**"
    // parameters of integer variables).
    Expression(int kind, const char* name, IndexArea* area);
    explicit Expression(ExprNode* node, ElemNode* index = nullptr);
    Expression(const Expression&) = default;
    // The same node with the given index.
    Expression(const Expression& e, ElemNode* index);
    // A new declared node of the kind's type (kind 6 also makes the
    // integer information record).
    explicit Expression(int kind);
    // Declaration from keyword arguments.
    Expression(int kind, const ArgumentList& args);
    // Operation nodes: unary, indexed sum over an element, binary.
    Expression(EF* op, const Expression& operand);
    Expression(EF* op, const Expression& operand, const Element& over);
    Expression(EF* op, const Expression& a, const Expression& b);
    virtual ~Expression() = default;

    // 1 for variables.
    virtual int isVariable() const { return 0; }

    // The node is assigned the right-hand side over the handle's index. The
    // value is a handle on the assigned node that, while it lives, leaves
    // the new definition out of the node's current count.
    AssignedExpression operator=(const Expression& right);
    AssignedExpression operator=(int value);
    Expression operator[](const Element& e) const;

    // Registers the declaration with the model's module; -1 when nothing
    // was registered.
    int entryOutput() const;

    ExprNode* node = nullptr;
    ElemNode* index = nullptr;

protected:
    // The record made by a kind-6 declaration (null otherwise).
    IntegerInfo* declaredInfo = nullptr;

private:
    void declare(int kind, const ArgumentList& args);
};

// The value of an assignment: steps its node's current definition back one
// while it lives and forward again when it dies.
class AssignedExpression : public Expression {
public:
    explicit AssignedExpression(const Expression& e);
    ~AssignedExpression() override;
    AssignedExpression(const AssignedExpression&) = delete;
    AssignedExpression& operator=(const AssignedExpression&) = delete;
};

class Parameter : public Expression {
public:
    Parameter();
    // Declaration from name and index (and data) arguments.
    explicit Parameter(const ArgumentList& args);
    Parameter(const char* name, IndexArea* area) : Expression(kExprParameter, name, area) {}
    Parameter(int value);     // NOLINT: numbers are parameters in model text
    Parameter(double value);  // NOLINT
    explicit Parameter(const Expression& e) : Expression(e) {}
    Parameter(const Parameter&) = default;
    Parameter& operator=(const Parameter& right) {
        Expression::operator=(right);
        return *this;
    }
    using Expression::operator=;
    Parameter operator[](const Element& e) const;

    // The numeric value at the handle's index.
    virtual double value() const;
    // The parameter as an element: a number or a text becomes a constant
    // element; a restricted parameter, or one over free elements, becomes
    // the lookup of a map from its tuples to its values.
    Element asElement() const;
};

// The value of a comparison: the equation node it built.
class Constraint {
public:
    explicit Constraint(EquationNode* eq) : equation(eq) {}
    EquationNode* equation = nullptr;
    ElemNode* index = nullptr;
};

class Objective : public Expression {
public:
    // Type code 0 minimise, 1 maximise; target 1e50; not entered.
    Objective(const char* name, int type);
    // Declaration from name, type and target arguments.
    explicit Objective(const ArgumentList& args);

    // Assigns the expression and enters the objective's equation; once.
    Objective& operator=(const Expression& e);

    int entered = -1;
    int type = 0;
    const char* name = nullptr;
    double target = 1e50;

private:
    void enter();
};

// Arithmetic and the comparisons.
Expression operator+(const Expression& a, const Expression& b);
Expression operator-(const Expression& a, const Expression& b);
Expression operator*(const Expression& a, const Expression& b);
Expression sum(const Expression& a, const Element& over);
// a <= b: sense 0.
Constraint operator<=(const Expression& a, const Expression& b);
// a == b: sense 2.
Constraint operator==(const Expression& a, const Expression& b);
// notzero(a - b) == 1.0: sense 2.
Constraint operator!=(const Expression& a, const Expression& b);
// A number on either side is a constant parameter.
Constraint operator<=(double a, const Expression& b);
Constraint operator!=(const Expression& a, double b);
Constraint operator==(const Expression& a, double b);

// The equation nodes and the output entries that these classes build
// through their owners (equations, output entries). A null pointer makes
// nothing: the comparison yields a null equation.
struct ExpressionSeams {
    // A two-sided equation node left sense right (0 <=, 1 >=, 2 ==),
    // registered with the current module.
    EquationNode* (*comparison)(ExprNode* left, ElemNode* leftIndex, ExprNode* right, ElemNode* rightIndex,
                                int sense) = nullptr;
    // The objective's equation (kind 1 minimise, 2 maximise) over the
    // expression, named, registered with the current module.
    EquationNode* (*objective)(ExprNode* e, ElemNode* index, const char* name, int kind) = nullptr;
    // Records the model-source position and the target on the equation.
    void (*objective_source)(EquationNode* eq, int line, const char* file, double target) = nullptr;
    // The scalar value of the parameter's value entry; null: its value().
    double (*parameter_as_double)(const Parameter& p) = nullptr;
    int (*entry_output)(const Expression& e) = nullptr;
    void (*report_assignment)(const Expression& e, const ArgumentList& args, const char* typeName) = nullptr;
};
ExpressionSeams& expression_seams();

// The number of derivative-free objectives (each with its outside program)
// declared in the current run: 0 or 1.
int dfo_objective_count();
