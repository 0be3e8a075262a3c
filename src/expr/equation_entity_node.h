// The body of a constraint or an objective: a chain of operand expressions
// with the senses between them, or one objective expression.
#pragma once
#include "expr/equation_node.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class ExprArc;
class IndexArea;

class EquationEntityNode : public EquationNode {
    TALVIK_POOLED_CLASS(EquationEntityNode)
public:
    enum Kind { kConstraint = 0, kMinimize = 1, kMaximize = 2, kAlldiff = 3, kValgroup = 4 };
    enum Sense { kLe = 0, kGe = 1, kEq = 2 };

    // The objective form: one operand.
    EquationEntityNode(int kind, ExprNode* expr, ElemNode* position);
    // A constraint "left sense right", pushed on the pending anonymous
    // equations.
    EquationEntityNode(int sense, ExprNode* left, ElemNode* leftPos, ExprNode* right, ElemNode* rightPos);
    ~EquationEntityNode() override;
    EquationEntityNode(const EquationEntityNode&) = delete;
    EquationEntityNode& operator=(const EquationEntityNode&) = delete;

    // assign stays the misuse of the root: "=" written for "==".
    void printNode(int mode) override;
    int addBound(int sense, ExprNode* expr, ElemNode* position) override;
    // Enters the rows of the current tuple under the row name (the third word).
    void expand(int total, int ordinal, const char* rowName) override;
    ElemNode* guessDefArea() override;
    // The area over the elements the body uses freely (null when none),
    // made on first use and owned by the body.
    IndexArea* indexArea();
    int getlastContNum() override { return 0; }
    void addCond(AreaCond* c) override;
    AreaCond* getACond() override { return cond; }
    int setdpc(ElemRefList& a, ElemRefList& b, ElemRefList& c, ElemRefList& d) override;
    void enSuperOperands() override;
    int isObjective() const override { return kind == kMinimize || kind == kMaximize; }
    EquationEntityNode* asEquationEntityNode() override { return this; }
    void getWeights(double& w, double& a, double& b) const override {
        w = weight;
        a = weightA;
        b = weightB;
    }

    void setLine(int l) { line = l; }
    void setFileName(const char* file);
    // "file:line" into buf (at most size - 1 bytes, cut on a character
    // boundary); the empty text when the line is negative.
    char* sourcePosition(int size, char* buf) const;

    ExprArc* operand(int i) const { return i >= 0 && i < nArcs ? arcs[i] : nullptr; }

    // The rows of one tuple; tables[i] non-null for an operand with a row
    // table (null tables: none has one).
    void enterRows(const char* rowName, CPResult** tables);
    // The whole definition from one row table per operand.
    void enterPlannedRows(CPResult** tables, const char* rowName, IndexArea* area);

    int kind = 0;
    int nArcs = 0;
    Block<ExprArc*> arcs;
    Block<int> senses;
    AreaCond* cond = nullptr;
    int line = 0;
    char* fileName = nullptr;
    double weight = 0.0, weightA = 0.0, weightB = 1.0;

private:
    IndexArea* ownArea_ = nullptr;
    bool areaGuessed_ = false;
    void addArc(ExprNode* expr, ElemNode* position);
    void takeDefaults();
};

// Places the data value's text as the parameter text that the parameter
// reader reads instead of its file. A text still in its enclosing quotes
// loses exactly those; nothing else is cut.
void set_parameter_text_from_data(const char* text);
