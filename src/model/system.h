// One module of the runtime: ROOT, or the module of a compiled model. The
// current module receives declarations and data; once expanded it holds the
// problem, and the solvers read that problem only through its accessors,
// which translate the engine's variable numbers into solver numbers.
#pragma once
#include <string>
#include <vector>

#include "runtime/block.h"

class AD;
class ADHost;
class Bound;
class CPResult;
class ElemValue;
class PGExpr;
class PGExprName;
class ElemNode;
class EquationNode;
class ExprNameNode;
class IndexArea;
class OutputEntry;
class PGVar;
class SDPData;
class ValueStream;
class Variable;
class kelvoResult;
struct InternTables;

// One entry of the discrete-variable table.
struct DiscreteVariableEntry {
    int kind = 0;
    int type = 0;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

class System {
public:
    // Copies the name (null stays null), makes the engine and makes itself
    // the current module.
    explicit System(const char* name);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // --- fields ---------------------------------------------------------
    char* name = nullptr;
    AD* ad = nullptr;
    int modelModule = 0;

    int equationCount = 0;
    Block<EquationNode*> equations;
    int expandedEquationCount = 0;
    int expanded = 0;

    // Function (row) tables of the solve.
    int funcTableCount = 0;
    Block<Bound*> funcBounds;
    Block<int> funcKinds;
    int varNodeIndexCount = 0;
    Block<int> varNodeIndex;
    int doubleTableCount = 0;
    Block<double> doubleTable;

    // Rows that became bounds on one variable.
    int boundRowCount = 0;
    Block<PGVar*> boundRowVariables;
    Block<Bound*> boundRows;
    Block<double> boundRowScales;
    Block<int> boundRowColumns;
    Block<int> boundRowActive;
    Block<int> boundRowAside;  // 1 while a freed equation row sets it aside

    // Solver numbering.
    int solverVariableCount = 0;
    Block<PGVar*> solverVariables;
    // Per engine variable (sized to their number), -1 when it takes no part.
    Block<int> adToSolver;
    Block<double> startValues;
    Block<Bound*> fixedBounds;
    int fixedVariableCount = 0;

    // One record per variable ever numbered in the module.
    int variableRecordCount = 0;
    Block<double> variableValues;
    Block<Bound*> variableBounds;
    Block<double> variableDuals;
    int carriesDuals = 0;

    // Discrete-variable table and its per-solver-variable index.
    int discreteCount = 0;
    Block<DiscreteVariableEntry> discreteEntries;
    int discreteIndexCount = 0;
    Block<int> discreteIndex;

    // Values to load before the next use, and fixes not yet carried out.
    int valueRecordCount = 0;
    Block<Variable*> valueRecordObjects;
    Block<double> valueRecordValues;
    int pendingFixCount = 0;
    Block<Variable*> pendingFixVariables;
    Block<ElemNode*> pendingFixElements;

    int outputEntryCount = 0;
    Block<OutputEntry*> outputEntries;
    // Declarations print what data assigned to them (tests switch it on).
    int assignmentTrace = 0;
    int perSolveCount = 0;
    Block<void*> perSolveObjects;

    // Names of the data files read into the module (owned texts).
    int dataFileCount = 0;
    Block<char*> dataFileNames;

    SDPData* sdpData = nullptr;
    kelvoResult* lastResult = nullptr;
    int lastResultEquationCount = 0;
    double entityDefaults[3] = {0.0, 0.0, 1.0};

    // Saved global registers.
    int savedDataObjectCount = 0;
    Block<ValueStream*> savedDataObjects;
    int savedEquationCount = 0;
    Block<EquationNode*> savedEquations;
    Block<IndexArea*> savedEquationAreas;
    int savedEquationSerial = 0;
    int savedObjectSerial = 0;
    int variableDeclarationCount = 0;
    Block<ExprNameNode*> variableDeclarations;
    int savedCondRowCount = 0;
    Block<EquationNode*> savedCondRow;
    int savedPendingElementCount = 0;
    Block<ElemNode*> savedPendingElements;

    InternTables* interns = nullptr;
    // What the engine asks of its module (bound kinds, row sources).
    ADHost* adHost = nullptr;

    // --- module life -----------------------------------------------------
    char* copyName() const;
    SDPData* getSDPData() const { return sdpData; }
    void getEntityDefaults(double* a, double* b, double* c) const;
    void releaseSolveData();
    void addDataFileName(const char* file);

    // --- lists that declarations register into ----------------------------
    int addOutputEntry(OutputEntry* entry);
    void addPerSolveObject(void* object);
    void addPendingFix(const Variable* variable, ElemNode* element);
    void addValueRecord(const Variable* variable, double value);
    void addDiscreteVariable(double a, double b, double c, double d, int kind, int type, int v);
    // Per-solver-variable index sized to the solve, all -1; the table empty;
    // the per-solve objects re-enter their entries.
    void resetDiscreteVariableTable();
    // Appends a function row / a bound row; returns its index.
    int addFunctionRow(Bound* bound, int kind);
    int addBoundRow(PGVar* variable, Bound* bound, double scale);
    void setBoundRowAside(int i, int aside);
    // Names other parts use for the same operations.
    void addBound(double a, double b, double c, double d, int kind, int type, int v) {
        addDiscreteVariable(a, b, c, d, kind, type, v);
    }
    int addBoundRecord(Bound* bound, PGVar* variable, double scale) { return addBoundRow(variable, bound, scale); }

    // --- expansion (system_expand.cpp, system_rows.cpp, system_poly_rows.cpp)
    // Expands every equation (incremental 0) or only what was added since
    // the last expansion (1), sets the engine up and numbers the solver
    // variables. The label is not used.
    void expand(const char* label, int incremental);
    // Moves the fixed solver variables to the end and rebuilds fixedBounds.
    void orderVariables();
    void loadStartValues();
    void loadPreviousDuals();
    // One instance of an equation with n parts (tuple by tuple). relations[i]
    // is 0 (<=), 1 (>=) or 2 (==) between part i and part i+1.
    void expandEquation(int kind, int n, PGExprName** exprs, CPResult** tables, const int* relations,
                        char** names);
    void enterDifferenceRow(int p, int n, PGExprName** exprs, CPResult** tables, const int* degrees,
                            const int* relations, char** names);
    void enterConstantSideRow(int p, int n, PGExprName** exprs, CPResult** tables, const int* degrees,
                              const int* relations, char** names);
    // Enters c1*t1 + c2*t2 + expr + c3*expr2 with the bound (taken over) as
    // one row: a bound row when it bounds one variable, else a function.
    void entryToSystem(const char* rowName, PGExpr* expr, double c1, CPResult* t1, double c2, CPResult* t2,
                       int degree, Bound* bound, double c3, PGExpr* expr2);
    // One relation of a definition whose parts are all polynomial tables.
    void enterPolynomialRows(const char* eqName, double c1, CPResult* t1, double c2, CPResult* t2, int index1,
                             int index2, int parts, int kind, CPResult* lowerTable, CPResult* upperTable,
                             IndexArea* area);
    void enterPolynomialRow(const char* eqName, double c1, CPResult* t1, double c2, CPResult* t2, int index1,
                            int index2, int parts, int kind, CPResult* lowerTable, CPResult* upperTable,
                            const ElemValue& tuple);
    void enterUniformBoundRows(const char* eqName, CPResult* t1, int index1, int parts, int kind,
                               CPResult* lowerTable, CPResult* upperTable, IndexArea* area);
    void enterUniformBoundRow(const char* eqName, CPResult* t1, int index1, int parts, int kind,
                              CPResult* lowerTable, CPResult* upperTable, const ElemValue& tuple);

    // Function f's bound (taken over) and degree class.
    void store_function_row(int f, Bound* bound, int degreeClass);
    // A row that reduced to a constant: reports it (214, 215 or the soft
    // line) and raises the progress indicator's constantRowFlag.
    // Of the rows of one equation that always hold only the first gets a
    // 214; the others are counted, and report_constant_rows (at the end of
    // the equation) gives their number in one line.
    void check_constant_row(const char* eqName, const ElemValue& tuple, int kind, double value, double lower,
                            double upper);
    void report_constant_rows();
    int constantRowsHeld = 0;
    std::string constantRowsEquation;  // "number(name)" of the equation counted
    // Expanded for a solve, a row that can never hold is reported and kept
    // here (the message's text), so that the solve is refused with a result
    // file; any other expansion stops the run on it.
    bool deferInfeasibleRows = false;
    std::string infeasibleRowText;

    // --- function and variable accessors (i from 0) -----------------------
    int NumFuncs() const;
    int solverVarCount() const { return solverVariableCount; }
    int NumVars() const { return solverVariableCount; }
    int getNumVars() const { return solverVariableCount; }
    const char* getFuncName(int i) const;
    // Appends the solver numbers of the variables function i depends on.
    void getFuncVarList(int i, Block<int>& list, int& count) const;
    double getFuncVal(int i) const;
    double evalQuadraticPart(int i);
    double evalLinearPart(int i);
    int getNumGradElems();
    int getNumLinearElems();
    int getNumQuadElems();
    int getNumHessElems();
    void updateFuncValues();
    // Into the engine's dense work array, which is returned.
    const double* evalGradient(int i);
    void evalAllFuncs();
    void evalHessLagrangian(int m, const double* y);
    int getGradElems(int* funcs, int* vars, double* vals);
    // The same elements into the vectors (solver numbers), without building
    // the gradient structure when it is not built yet (the values are then
    // the zeros a fresh structure holds).
    void getGradElemList(std::vector<int>& funcs, std::vector<int>& vars, std::vector<double>& vals);
    void getLinearElems(int* funcs, int* vars, double* vals);
    void getQuadElems(int* funcs, int* var1, int* var2, double* vals);
    int getHessElems(int* rows, int* cols, double* vals);
    // Functions whose mask entry is 0: mode 0 adds their number of Hessian
    // elements to *count; mode 1 writes them from position *count in solver
    // numbers (lower triangle, without elements of variables that take no
    // part and without zero values) and advances *count.
    void getFuncHessElems(int mode, const int* mask, int* count, int* funcs, int* rows, int* cols,
                          double* vals);

    int getFuncKind(int i) const { return funcKinds[i]; }
    int getFuncDegreeClass(int i) const;
    Bound* getFuncBound(int i) const { return funcBounds[i]; }
    int getVarNodeIndex(int i) const { return varNodeIndex[i]; }
    double getDoubleAt(int i) const { return doubleTable[i]; }
    Bound* getVarBoundRec(int i) const;
    int getVarTypeAndBounds(int i, int* type, double* four) const;
    const char* getVarName(int i) const;
    int getVarDomain(int i, int* n) const;
    int getVarDomainIndex(int i, double value) const;
    void setVarValue(int i, double value);
    double* getVarValue(int i);
    PGVar* getVarPGVar(int i) const { return solverVariables[i]; }
    int getVarFlags(int i) const;
    double* getVarValuePtr(int i);

    void freeFunction(int i);
    void restoreFunction(int i);
    void freeVariable(int i);
    void restoreVariable(int i);
    bool isObjectiveRow(int i) const;
    bool isObjectiveFunc(int i) const { return isObjectiveRow(i); }
    int findEquationOrder(const EquationNode* eq) const;
    bool anyEquationMatches(const void* key) const;
    void printFuncName(int i) const;
    void printVarIndexArea(int i) const;
    void freeEquationRow(int equation, int row);
    void restoreEquationRow(int equation, int row);

    // --- around a solve ---------------------------------------------------
    void intersectBounds();
    void swapVarValues();
    void resetToStartValues();
    void storeStartValues();
    void storeVarValues();
    double getVarDual(const PGVar* var) const;
    int valueWithinBounds(const PGVar* var) const;
    void applyPendingFixes();
    void refreshValues();
    int needsExpansion() const;
    void setResult(kelvoResult* result);

    // Solver number of engine variable k, or k itself when negative.
    int solverNumberOf(int k) const { return k < 0 ? k : k < adToSolver.capacity ? adToSolver[k] : -1; }

private:
    double currentValueOf(int i) const;
    Bound* recordBoundOfSolverVar(int i) const;
    void equationRowOp(int equation, int row, int restore);
};

// The current module; null between teardown and the next start-up.
System* current_system();
void set_current_system(System* m);

// Marks the last function of the current module's engine; its number.
int mark_last_function();
// The object serial counter, then adds 1.
int next_object_serial();
int equation_serial();
int object_serial();
void set_object_serial(int v);
void set_equation_serial(int v);
int advance_equation_serial();
// 1 from the creation of a module; the expansion reports its progress then.
int progress_flag();
void set_progress_flag(int v);
// Set while a module destroys its output entries.
int deleting_output_entries();

// Front-end name lists of the current module; 1 when anything was written.
int writeNameLists(int index);

// Data-object names.
bool is_internal_data_name(const char* a, const char* b);
bool is_user_object_name(const char* a);
// Hands the text of the last data object "kelvo.prm" to the parameter reader.
void apply_parameter_data_object();
// The check that a data object exists (another name of require_data_object).
int remove_data_object(const char* name, int* position = nullptr);

// Sets the solver variables of the current module from vector[0..n-1]
// unless the values are locked.
void set_all_var_values(const double* vector, int n);

// Pairs (equation, row) of the objective rows present in the module.
int objective_rows(const System* m, Block<int>& equationsOut, Block<int>& rowsOut);

// EnboundWarning of the current constraint.
void enbound_warning(int flag);
int enbound_test();

// The engine's view of its module, made and freed with the module.
void attach_engine_host(System* m);
void detach_engine_host(System* m);

// Binds the result writers' seams to the module.
void bind_system_result_hooks();
