// ExprNameNode: a declared expression, parameter or variable. It keeps
// numbered definitions: definition 0 is the constant 0.0 over the whole
// declaration; every later one gives the value over an index area (an
// assignment, or the data read under the node's name). A reference finds
// the definition that covers its tuple; subscripts are checked against the
// declared index area. A discrete variable also keeps its value domain.
#pragma once
#include <unordered_map>

#include "expr/expr_node.h"
#include "runtime/block.h"

class AssignTable;
class ConstSetNode;
class ConstSetNodeGeneral;
class SetArc;
class SetNode;
class ValueStream;

// One definition: the defining expression (with its subscript), the area
// it holds over (null: none), the declared area in force when it was added
// and the assignment table that extends the declared sets (null: none).
struct ExprDefRecord {
    ExprArc* arc = nullptr;
    IndexArea* area = nullptr;
    IndexArea* declaredArea = nullptr;
    AssignTable* table = nullptr;
};

// Per definition number, a table of cells over a tuple set (the named
// program-graph nodes or the variables the evaluation makes).
struct ExprEntryTable {
    ConstSetNodeGeneral* set = nullptr;
    Block<void*> cells;
    int ownsSet = 0;  // 0 while the set is the definition area's own
};

struct ExprEntryHolder {
    int maxCn = -1;
    const char* name = nullptr;
    Block<int> tableOf;  // definition number -> table (-1: none)
    int nTables = 0;
    Block<ExprEntryTable*> tables;

    // The table of definition cn, or null.
    ExprEntryTable* table(int cn) const;
    // The table of definition cn, made over set when missing.
    ExprEntryTable* makeTable(int cn, ConstSetNodeGeneral* set);
    ~ExprEntryHolder();
};

// The values of an integer domain by position, and back: the lookup holds
// one entry per element, whatever the values are.
class DomainIndex {
public:
    void clear();
    void add(int value, int position) { positions_.emplace(value, position); }
    // The position of value; -1 when it is not in the domain.
    int lookup(int value) const;
    int size() const { return static_cast<int>(positions_.size()); }

private:
    std::unordered_map<int, int> positions_;
};

// The evaluation of declared expressions is attached here by its owner;
// unset, evaluating a declared expression stops the run.
struct ExprNameRuntime {
    PGExpr* (*eval)(ExprNameNode* node, ElemNode* subscript, int cn, int mode, IndexArea* check) = nullptr;
    double (*evalAsDouble)(ExprNameNode* node, ElemNode* subscript, int cn, IndexArea* check) = nullptr;
    void (*evaluate)(ExprNameNode* node, Value& out, ElemNode* subscript, int cn, IndexArea* check,
                     int& isZero) = nullptr;
    // The data table evalAsDouble reads definition cn's numbers from
    // directly, or null.
    ConstExprNode* (*directTable)(ExprNameNode* node, int cn) = nullptr;
    // evalAsDouble for a node with a direct table, the subscript's position
    // in the table given (negative: the table lacks the tuple).
    // held: whether check holds the subscript's tuple (1 or 0), -1 unknown.
    double (*evalAsDoubleAt)(ExprNameNode* node, ElemNode* subscript, int cn, IndexArea* check, int position,
                             int held) = nullptr;
    // As evalAsDoubleAt when the answer needs no evaluation (a number of
    // the table, or 0 for a tuple it lacks that check holds): 1 and the
    // value in out; otherwise 0.
    int (*tableValueAt)(ExprNameNode* node, int cn, IndexArea* check, int position, int held,
                        double& out) = nullptr;
};
ExprNameRuntime& expr_name_runtime();

// Set when a name had data in more than one data object; the solve reads it.
int duplicate_data_found();
void set_duplicate_data_found(int on);

class ExprNameNode : public ExprNode {
    TALVIK_POOLED_CLASS(ExprNameNode)
public:
    enum {
        kindExpression = 0,
        kindVariable = 1,
        kindParameter = 2,
        kindRandom = 3,
        kindDiscrete = 4,
        kindGenerated = 9
    };

    // An open declared area stops the run (message 74). Unless noData is
    // set or an initial constant is given, every data object under the name
    // becomes a definition; the initial constant is one otherwise.
    ExprNameNode(int kind, const char* name, const char* secondText, IndexArea* declaredArea, ExprNode* initial,
                 int noData);
    ExprNameNode(const ExprNameNode&) = delete;
    ExprNameNode& operator=(const ExprNameNode&) = delete;
    // Deletes the definition records and their assignment tables (arcs and
    // areas live in the pools).
    ~ExprNameNode() override;

    // ---- ExprNode operations
    PGExpr* eval(ElemNode* subscript, int cn, int mode, IndexArea* check) override;
    double evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int a, int b) override;
    // The data table evalAsDouble reads definition cn's numbers from
    // directly (null: none, or no runtime that tells).
    ConstExprNode* directTable(int cn);
    // evalAsDouble with the subscript's position in directTable(cn) found
    // by the caller (negative: the table lacks the tuple); held: whether
    // check holds the tuple (1 or 0), -1 when the caller does not know.
    double evalAsDoubleAt(ElemNode* subscript, int cn, IndexArea* check, int position, int held);
    // evalAsDoubleAt's answer when it needs no evaluation: true and the
    // value in out (a number of the table, or 0 for a tuple the table lacks
    // and check holds); false otherwise, and when no runtime tells.
    bool tableValueAt(int cn, IndexArea* check, int position, int held, double& out);
    int getlastContNum() override { return nDefs - 1; }
    IndexArea* getIndexArea(int i) override;
    ExprNode* clone() override { return this; }
    // A definition from a data text.
    void assign(const char* dataText) override;
    // A definition by expression[definitionIndex] over the area of index
    // (none when null).
    void assign(ElemNode* index, ExprNode* definition, ElemNode* definitionIndex) override;
    void setKind(int kind) override;
    void popDefinition() override { --nDefs; }
    void pushDefinition() override { ++nDefs; }
    IndexArea* checkIndex(ElemArc* subscript) override;
    int refreshContNum() override { return nDefs - 1; }
    void collectElemNameNodes(ElemArc* subscript, ExprCollectLists& lists) override;
    bool isUpToDate(int cn) override { return cn == nDefs - 1; }
    void addCond(AreaCond* cond) override;
    void release(ExprNode*) override {}
    const char* getName() override { return name; }
    int addArcReference() override;
    ExprNameNode* asExprNameNode() override { return this; }
    bool isConstExprNode() override { return false; }
    bool hasLinearComponents() override { return false; }
    // False for a variable, and for a node one of whose definitions is not constant.
    bool isConstant() override;
    void addBoundRecords(ShowDataRecord* lower, ShowDataRecord* upper, ShowDataRecord* third, ShowDataRecord* fourth,
                         int kind, int until, ElemNode* index) override;
    void setName(const char* name) override;
    int refersToName(int) override { return 1; }
    void evaluate(Value& out, ElemNode* subscript, int cn, IndexArea* check, int& isZero) override;
    int getDefArraySize() override { return nDefs; }
    // ---- answers for the planner and the molds, and the value tables
    // (expr_name_eval.cpp)
    bool superReady(int cn, IndexArea* area) override;
    int getDegree(int cn, ElemArc* subscript) override;
    CPForStmt* makeExpandPlan(ExprArc* self, ElemRefList& bound, ElemRefList& out) override;
    void updateValue(int cn) override;
    PGExpr* symblicEval(IndexArea* area, int cn, ElemNameMap* map) override;
    bool containsAreaOperation(int cn) override;
    void enSuper() override;
    int matchElements(ElemArc* subscript, ElemRefList& bound) override;
    bool immediateConst() override;
    ConstExprNode* constantBehind() override;
    // Definition 1's arc when cn is 1 and definition 1 holds over the
    // subscript's own elements (or has no area); null otherwise.
    ExprArc* singleDefinition(int cn, ElemArc* subscript);
    void print(int mode, int cn) override;

    // ---- definitions
    // Appends {arc over area} after the index checks; an area reaching
    // beyond the declared one extends the declared sets.
    void addDefinition(ExprArc* arc, IndexArea* area);
    // A definition from a data object (its wildcards filled first).
    void assign(ValueStream& data);
    // The arc of the definition that holds for the tuple at definition cn;
    // *defNo receives its number when given.
    ExprArc* findDef(int cn, const ElemValue& tuple, ConstSetNode* set, int position, IndexArea* check,
                     int* defNo);
    const ExprDefRecord* record(int i) const { return defs[i]; }
    IndexArea* getDeclaredArea();
    int getExprType() const { return exprType; }
    bool isDiscrete() const { return discrete != 0; }
    // Appends every tuple of every definition's area from definition 1 on.
    void add_index_elements_to_set(ConstSetNodeGeneral* set);
    void setEquation(void* eq) { equation = eq; }
    void* getEquation() const { return equation; }

    // ---- discrete variables
    void setDomain(SetNode* set);
    // The domain evaluated once: positional (texts or tuples: position i
    // stands for element i) or integer (the values' positions).
    void detemineDomain(int& positional, const DomainIndex*& index);
    // The domain's constant set (null when there is none); *flag: positional.
    ConstSetNode* getDomainSet(int* flag) const;
    void setDomainSet(ConstSetNode* set);
    int domainValue(int position) const { return domainValues[position]; }

    char* name = nullptr;
    char* secondText = nullptr;
    int nDefs = 0;
    IndexArea* declaredArea = nullptr;
    Block<ExprDefRecord*> defs;
    int nArcRefs = 0;
    ExprEntryHolder exprEntries;
    int exprType = 0;
    ExprEntryHolder varEntries;
    ExprNode* constDef = nullptr;
    int discrete = 0;
    void* equation = nullptr;
    SetArc* domainArc = nullptr;
    ConstSetNode* domainSet = nullptr;
    int domainIsPositional = 0;
    DomainIndex domainIndex;
    Block<int> domainValues;
    Block<ConstExprNode*> valueTable;
    Block<IndexArea*> constArea;
    Block<Value*> constValue;

private:
    void readData(ExprNode* initial, int noData);
    void addConstant(ExprNode* c);
    void checkElements(ExprArc* arc, IndexArea* area);
    void growDefArrays();
};
