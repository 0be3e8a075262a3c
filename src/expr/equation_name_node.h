// A named constraint or objective: numbered index definitions, each an
// index area with a body; expansion enters the rows of new definitions into
// the module and keeps per row what the row queries, activation, printing
// and the data display read.
#pragma once
#include "expr/equation_node.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class ConstSetNodeGeneral;
class EquationArc;
class PGExpr;
class AssignTable;

struct EquationDefRecord {
    EquationArc* arc = nullptr;
    IndexArea* area = nullptr;
    IndexArea* declaredArea = nullptr;
    AssignTable* table = nullptr;
};

class EquationNameNode : public EquationNode {
    TALVIK_POOLED_CLASS(EquationNameNode)
public:
    // An open declared area stops the run (message 74).
    EquationNameNode(const char* name, const char* secondText, IndexArea* declaredArea);
    ~EquationNameNode() override;
    EquationNameNode(const EquationNameNode&) = delete;
    EquationNameNode& operator=(const EquationNameNode&) = delete;

    void setName(const char* n) override;
    void assign(IndexArea* area, EquationNode* body) override;
    void printNode(int mode) override;
    void expand(int total, int ordinal, const char* unused) override;
    int getlastContNum() override { return nDefs - 1; }
    void addCond(AreaCond* cond) override { addCondTo(cond, -1); }
    // Adds the condition to definition d (negative: the latest).
    void addCondTo(AreaCond* cond, int d);
    void enSuperOperands() override;
    IndexArea* checkIndex(ElemArc* subscript) override;
    int isEquationNameNode() const override { return 1; }
    const char* getName() const override { return name; }
    int getNumRows() const override { return nRows; }
    EquationNameNode* asEquationNameNode() override { return this; }
    void getWeights(double& w, double& a, double& b) const override {
        w = weight;
        a = weightA;
        b = weightB;
    }

    // Called by the module for every row it enters for this equation.
    void entryRow(PGExpr* func, int boundIndex, const char* rowName, int funcNo, int defNo, const ElemValue* tuple);
    // Room for `more` rows beyond those entered (their arrays and the tuple
    // index), so that a definition's rows are entered without regrowing them.
    void reserveRows(int more);
    // 1 when definitions were added since the last expansion.
    int hasNewDefinitions() const;

    // ---- rows: values, activation, printing, display
    int applyToRowItem(System* m, int i) const;
    int rowIsActive(int i) const;
    // The first row with function funcNo: its line and a copy of its tuple.
    int findRowOfFunction(int funcNo, int* line, ElemValue* tuple) const;
    // The index tuple of row r (empty when the row has none).
    ElemValue rowTuple(int r) const;
    double getDualValue(System* m, kelvoResult* result, int i, int selector);
    void deactivateRow(int i, System* m) override;
    void activateRow(int i, System* m) override;
    void deactivateAllRows(System* m) override;
    void activateAllRows(System* m) override;
    void applyToMatchingRows(IndexArea* area, int mode, System* m) override;
    void printRow(System* m, int i) override;
    ShowDataRecord* showData(int selector, ElemNode* index, AreaCond* cond) override;
    ShowDataRecord* showDataCore(int selector, IndexArea* area, ElemNode* display) override;

    bool validRow(int i) const { return i >= 0 && i < nRows; }

    char* name = nullptr;
    char* nameCopy = nullptr;
    char* secondText = nullptr;
    int nDefs = 0;
    IndexArea* declaredArea = nullptr;
    Block<EquationDefRecord*> defs;

    int nRows = 0;
    Block<PGExpr*> rowFunc;
    Block<const char*> rowName;
    // The rows' name texts that no root holds, packed in chunks that never move (one small
    // heap block per name cost more than the text).
    Block<char*> rowNameChunks;
    int nRowNameChunks = 0;
    char* rowNameNext = nullptr;
    std::size_t rowNameRoom = 0;
    Block<int> rowState;
    Block<int> rowFuncNo;
    Block<int> rowDefNo;
    // Per row the position of its index tuple in rowTupleSet (-1: none).
    Block<int> rowTupleAt;
    Block<int> rowLine;
    ConstSetNodeGeneral* rowTupleSet = nullptr;
    // Per element of rowTupleSet its row; per row the next row entered with
    // the same tuple (-1: none); per first row of a tuple the last one.
    Block<int> tupleRow;
    Block<int> nextSameTuple;
    Block<int> lastSameTuple;
    int dupInDef = 0;
    int dupTuple = 0;
    int lastExpandedDef = -10;
    double weight = 0.0;
    double weightA = 0.0;
    double weightB = 0.0;
    double target = 1e50;

    // Adds the definition {area (kept as given), body} without the pending
    // and weight steps of assign.
    void addDefinition(IndexArea* area, EquationNode* body);
    // Switches row i on or off in the module without re-intersecting.
    void switchRow(int i, System* m, bool on);

private:
    void expandDefinition(int d, int total, int ordinal);
    // A copy of a row name in the name chunks.
    char* keepRowName(const char* text);
    // The root's own text when it holds the row's name, else a copy.
    const char* rowNameText(PGExpr* func, const char* text);
};

// The objective / expression form: a new equation over a body of the kind.
EquationNameNode* create_equation_for_expr(int kind, ExprNode* expr, ElemNode* position, const char* name);
// Names a pending anonymous body after its source position and claims it.
EquationNameNode* name_anonymous_equation(EquationEntityNode* body);
