// Equations: the abstract root of declared constraints and objectives
// (EquationNameNode) and of their bodies (EquationEntityNode), the global
// expansion context that messages and the module read while an equation
// expands, and the module services that enter and manage the rows.
#pragma once
#include "graph/elem_node.h"

class ConstSetNodeGeneral;
class AreaCond;
class CPResult;
class ElemArc;
class ElemValue;
class EquationEntityNode;
class EquationNameNode;
class ExprNode;
class IndexArea;
class PGExprName;
class ShowDataRecord;
class System;
class kelvoResult;

// What the rows of a bound-row record tell about their variable.
struct EquationBoundRowFacts {
    int hasVariable = 0;
    int engineIndex = -1;  // -1: the variable has no engine index
    int fixed = 0;
    double coefficient = 1.0;  // the row reads coefficient * variable
    int flags = 0;             // bit 1: bounds from below, bit 2: from above
    double value = 0.0, lower = 0.0, upper = 0.0;  // of the variable
};

// What equations ask of the module and of the constraint-satisfaction
// solver. The module binds them; tests put doubles in place. Unset entries
// do nothing and answer 0.
struct EquationSystemOps {
    // The rows of one tuple of a body.
    void (*expandEquation)(System* m, int kind, int n, PGExprName** exprs, CPResult** tables,
                           const int* senses, char** names) = nullptr;
    // One relation of a definition handed over whole.
    void (*enterPolynomialRows)(System* m, const char* name, double c1, CPResult* t1, double c2,
                                CPResult* t2, int i1, int i2, int n, int kind, CPResult* lower,
                                CPResult* upper, IndexArea* area) = nullptr;
    // The engine marker at the last function.
    void (*markLastFunction)(System* m) = nullptr;

    // Function rows.
    double (*functionValue)(System* m, int f) = nullptr;
    void (*functionLimits)(System* m, int f, double* lower, double* upper) = nullptr;
    int (*functionKind)(System* m, int f) = nullptr;
    void (*freeFunction)(System* m, int f) = nullptr;
    void (*restoreFunction)(System* m, int f) = nullptr;
    // Prints the function's text and its bound text; answers the degree.
    int (*printFunction)(System* m, int f) = nullptr;

    // Bound rows (index of the module's bound record).
    void (*boundRowFacts)(System* m, int b, EquationBoundRowFacts* out) = nullptr;
    void (*freeBoundRow)(System* m, int b, int restore) = nullptr;
    void (*printBoundRow)(System* m, int b) = nullptr;
    // The solver number of an engine variable, -1 when it takes no part.
    int (*solverNumber)(System* m, int engineIndex) = nullptr;

    // Every bound record rebuilt from the declared bounds.
    void (*intersectBounds)(System* m) = nullptr;
    // The equation's ordinal among the module's non-empty equations (-1 none).
    int (*nonEmptyOrdinal)(System* m, const EquationNameNode* eq) = nullptr;
    // Appends the equation to the module's equations.
    void (*addEquation)(System* m, EquationNameNode* eq) = nullptr;
    // Interns an index area in the module (null: the area itself).
    IndexArea* (*internArea)(System* m, IndexArea* area) = nullptr;
    // Pending anonymous bodies: push; remove (must be the top).
    void (*pushPending)(EquationEntityNode* body) = nullptr;
    void (*removePending)(EquationEntityNode* body) = nullptr;

    // The weighted constraint-satisfaction solver's registers.
    void (*wcspSetWeight)(int f, double weight, double a, double b) = nullptr;
    void (*wcspAddTarget)(int f, double target) = nullptr;
};
EquationSystemOps& equation_system_ops();
// Puts back the module's own bindings.
void reset_equation_system_ops();

// Bound kinds of the module's bound records.
enum EquationBoundKind {
    kBoundLower = 0,
    kBoundUpper = 1,
    kBoundRange = 2,
    kBoundEqual = 3,
    kBoundFree = 4,
    kBoundMinimize = 5,
    kBoundMaximize = 6,
    kBoundAlldiff = 7,
    kBoundValgroup = 8,
};

class EquationNode {
public:
    virtual ~EquationNode() = default;

    /*  0 */ virtual void assign(IndexArea* area, EquationNode* body);
    /*  1 */ virtual void printNode(int mode) = 0;
    /*  2 */ virtual int addBound(int sense, ExprNode* expr, ElemNode* position);
    /*  3 */ virtual void expand(int total, int ordinal, const char* word) = 0;
    /*  4 */ virtual ElemNode* guessDefArea();
    /*  5 */ virtual int getlastContNum() = 0;
    /*  6 */ virtual void addCond(AreaCond* cond) = 0;
    /*  7 */ virtual AreaCond* getACond();
    /*  8 */ virtual int setdpc(ElemRefList& a, ElemRefList& b, ElemRefList& c, ElemRefList& d);
    /*  9 */ virtual void enSuperOperands() = 0;
    /* 10 */ virtual ShowDataRecord* showData(int selector, ElemNode* index, AreaCond* cond) {
        (void)selector, (void)index, (void)cond;
        return nullptr;
    }
    /* 11 */ virtual ShowDataRecord* showDataCore(int selector, IndexArea* area, ElemNode* display) {
        (void)selector, (void)area, (void)display;
        return nullptr;
    }
    /* 12 */ virtual IndexArea* checkIndex(ElemArc* subscript) {
        (void)subscript;
        return nullptr;
    }
    /* 13 */ virtual void applyToMatchingRows(IndexArea* area, int mode, System* m) {
        (void)area, (void)mode, (void)m;
    }
    /* 14 */ virtual void reserved14() {}
    /* 15 */ virtual void printRow(System* m, int i) { (void)m, (void)i; }
    /* 16 */ virtual void deactivateRow(int i, System* m) { (void)i, (void)m; }
    /* 17 */ virtual void deactivateAllRows(System* m) { (void)m; }
    /* 18 */ virtual void activateRow(int i, System* m) { (void)i, (void)m; }
    /* 19 */ virtual void activateAllRows(System* m) { (void)m; }
    /* 20 */ virtual int isEquationNameNode() const { return 0; }
    /* 21 */ virtual const char* getName() const { return nullptr; }
    /* 22 */ virtual int isObjective() const { return 0; }
    /* 23 */ virtual int getNumRows() const { return 0; }
    /* 24 */ virtual EquationEntityNode* asEquationEntityNode() { return nullptr; }
    /* 25 */ virtual EquationNameNode* asEquationNameNode() { return nullptr; }
    /* 26 */ virtual void getWeights(double& w, double& a, double& b) const = 0;
    /* 27 */ virtual void setName(const char* name) { (void)name; }
};

// The global expansion context.
struct EquationExpansionContext {
    int counter = 0;
    int equationNo = -1;
    const char* name = nullptr;
    IndexArea* area = nullptr;
    ElemValue* tupleCopy = nullptr;  // owned while set
    ElemValue* spareTuple = nullptr;  // owned: the last copy given back, for the next
    double weight = -1.0;
    EquationNameNode* current = nullptr;
    int defNo = 0;
    const ElemValue* tuple = nullptr;
    // The tuples of the definition's area being expanded; a row whose tuple
    // is one of them lists that node instead of a copy.
    ConstSetNodeGeneral* areaTuples = nullptr;
    // Position of `tuple` in areaTuples when the area's walk set it, else -1.
    int areaRow = -1;
    int line = -1;
};
EquationExpansionContext& equation_context();
// Sets the context's tupleCopy to a copy of t (the copy given back last is
// reused: one heap object for all the rows), and gives it back.
void hold_context_tuple(const ElemValue& t);
void drop_context_tuple();
// Forgets the context (a new start-up).
void reset_equation_context();

// The location text of the equation being expanded; null when none. Built
// in one static buffer.
const char* current_expansion_text();
// Puts current_expansion_text into the message context sources.
void register_equation_context_source();
