// The automatic-differentiation engine of a system: functions in order of
// entry, one topologically sorted node tape shared by all functions, the
// linear, quadratic and constant parts, and the set-up evaluation form.
//
// Index spaces. Before setup, inner-node records are indexed by the node's
// order and function roots have their records in the per-function arrays.
// After setup there is one unified index: variables 0..nVar-1, nodes
// nVar..nVar+nExpr-1 with the nFunc roots last, constants from nVar+nExpr.
// nNonConst, nSons, sonIndex, sonPos and sonCoef are then indexed by the
// unified index; ef and sonType stay indexed by node position.
#pragma once
#include <vector>

#include "runtime/block.h"
#include "expr/ad_eval_data.h"

class EF;
class PGExpr;
class PGVar;
class CPResult;
class ADHost;
class MMWrapper;

// Son types of a node record.
enum { SON_NODE = 0, SON_VAR = 1, SON_NUMBER = 2, SON_TEXT = 3 };
// A son that is a node or a variable (an edge of the expression graph).
inline bool graph_son(int type) { return type == SON_NODE || type == SON_VAR; }

// Semidefinite matrix object as far as the engine touches it.
struct SdpMatrixRef {
    int funcNo = -1;
};

// The node records (ADNode), stored as parallel arrays with one entry per record.
// The son arrays of a record live in one block: n coefficients, then n
// indices, n positions and n types; the record keeps only its address, and
// sonCoef/sonIndex/sonPos/sonType[u] read the parts from it. sonType is
// indexed by node position: after setup it reads the record nVar above.
struct ADNode {
    Block<EF*> ef;
    Block<int> nNonConst;
    Block<int> nSons;
    Block<double*> sons;
    int typeShift = 0;

    struct CoefView {
        const ADNode* r;
        double* operator[](int u) const { return r->sons[u]; }
    };
    struct IntView {
        const ADNode* r;
        int part;   // 0 index, 1 position, 2 type
        int* operator[](int u) const {
            if (part == 2) u += r->typeShift;
            double* c = r->sons[u];
            if (!c) return nullptr;
            const int n = r->nSons[u];
            return reinterpret_cast<int*>(c + n) + part * n;
        }
    };
    CoefView sonCoef{this};
    IntView sonIndex{this, 0};
    IntView sonPos{this, 1};
    IntView sonType{this, 2};

    ADNode() = default;
    ADNode(const ADNode&) = delete;
    ADNode& operator=(const ADNode&) = delete;

    // Room for n records in each array (doubling); the common case, room
    // already there, is checked inline.
    void growTo(int n) {
        if (n > ef.capacity || n > nNonConst.capacity || n > nSons.capacity || n > sons.capacity) growArrays(n);
    }
    void growArrays(int n);
    // Capacity exactly n (n at least the records in use): no doubling slack.
    void fitTo(int n);
};

class AD {
public:
    AD();
    ~AD();
    AD(const AD&) = delete;
    AD& operator=(const AD&) = delete;

    // Counters.
    int nVar = 0;
    int nExpr = 0;
    int nFunc = 0;
    int nPGDouble = 0;
    int nlelm = 0;
    int ngelm = 0;
    int nhelm = 0;
    int nSDPMatrix = 0;
    int nQuadElem = 0;
    int nConstPart = 0;
    int maxNonConst = 0;
    int maxSons = 0;

    // Lists.
    Block<PGExpr*> functions;
    Block<PGVar*> variables;
    Block<double> constants;
    Block<PGExpr*> nodes;
    Block<SdpMatrixRef*> sdpMatrices;

    // Node records by order (and by unified index after setup), and the
    // records of the function roots by function number before setup.
    ADNode rec;
    ADNode frec;

    // Linear part: compressed rows per function.
    Block<int> linRowStart;   // nFunc + 1
    Block<int> linVar;
    Block<double> linCoef;
    Block<int> linFunc;       // after setup: function of each element
    // Constant parts: (function, value) with a position per function.
    Block<int> constPartFunc;
    Block<double> constPartValue;
    Block<int> constPartPos;  // nFunc, -1 when none
    // Quadratic part.
    Block<int> quadRowStart;
    Block<int> quadVar1;
    Block<int> quadVar2;
    Block<double> quadCoef;
    int lastQuadFunc = 0;

    // Set-up form.
    bool DataIsSet = false;
    bool gradStructBuilt = false;
    bool hessStructBuilt = false;
    int lastFunctionMarker = -1;
    int valueSerial = 0;
    int valuesSerial = -1;
    Block<double> savedMultipliers;
    Block<double> values;
    // Parents of every variable and node in compressed form: the parents of
    // entry e are parentIndex[parentStart[e] .. parentStart[e+1]-1], with
    // parentSonPos the position of e among that parent's non-constant sons.
    // Built on first use after setup (ensureParents, with forwardList and
    // forwardMarks); releaseGradStructure frees them with the gradient
    // structure.
    Block<int> parentStart;
    Block<int> parentIndex;
    Block<int> parentSonPos;
    bool parentsBuilt = false;
    void ensureParents();
    // Highest variable below each entry; built on demand (Hessian side).
    Block<int> jMax;
    void buildJMax();
    Block<double> argWork;
    Block<int> forwardList;
    Block<int> forwardMarks;
    // Work lists of the walks (gradient sweeps, closures, stamp sorts,
    // variable collection): built on first use after setup
    // (ensureWalkVectors); releaseWalkVectors frees them.
    Block<int> reverseList;
    Block<int> reverseMarks;
    Block<int> sortStamp;
    bool walkVectorsBuilt = false;
    void ensureWalkVectors();

    // Entry.
    int entryFunction(PGExpr* root);
    int entrySDPMatrix(int f, SdpMatrixRef* matrix);
    void setup();
    void undoSetup();
    int lastFunction();
    void printCounts();

    // Entry operations refuse to run on a set-up engine: entering then would
    // corrupt the unified indices (system expansion calls undoSetup first).
    void checkEntering(const char* what);

    // Registration used by the arguments and variables.
    int addConstant(double v);
    void registerVariable(PGVar* v);
    void appendLinearElem(int var, double coef);

    // Called by Tsort: a new record for node `e` (or for the function root
    // being entered when e->order is -10); returns the record slot.
    void writeRecord(PGExpr* e, EF* ef, int nSons, const int* sonIndex, const int* sonPos,
                     const double* sonCoef, const int* sonType, int nNonConst);

    // Parents of a unified entry.
    int nParents(int e) {
        ensureParents();
        return parentStart[e + 1] - parentStart[e];
    }
    const int* parentsOf(int e) {
        ensureParents();
        return parentIndex.data + parentStart[e];
    }
    const int* parentSonPosOf(int e) {
        ensureParents();
        return parentSonPos.data + parentStart[e];
    }
    // Unified index of function f's root after setup.
    int rootIndex(int f) const { return nVar + nExpr - nFunc + f; }

    // Before-setup record queries that the program graph asks of a node in
    // the tape.
    bool recordIsConstant(int order);
    int recordDegree(int order);
    double recordValue(int order);
    bool EquivAsConst(PGExpr* e);
    PGVar* EquivAsPGVar(PGExpr* e);
    int degree(PGExpr* e);
    double eval(PGExpr* e);
    void TDgetLinearCoefVal(double scale, PGExpr* e);

    // Evaluates every tape node (after setup; on demand from the roots in
    // lazy mode); the node values are then current at the value serial.
    void evalAllNodes();

    // ================= evaluation side (values, derivatives, parts,
    // diagnostics); implemented in ad_eval, ad_hessian, ad_parts, ad_diag.
    ADHost* host = nullptr;   // the owning system, null for a bare engine
    ADEvalData ev;

    // Setup hooks: evaluation state after setup (and the semidefinite
    // elements), and its release by undoSetup.
    void afterSetupEval();
    void releaseEvalStructures();

    // Values.
    void loadVarValues();
    int setVarValue(int i, double x);
    void bumpValueSerial();
    void updateFuncValues();
    double evalFunction(int f);
    // evalFunction for a caller that knows the inner nodes under f's root
    // (every one reached through non-constant sons, none other), listed in
    // ascending order: they are evaluated in that order without the walk.
    double evalFunctionInOrder(int f, const int* nodes, int count);
    double getFuncVal(int f);
    double* getX() { return values.data; }
    double* getXAt(int i) { return values.data + i; }
    void clearEvalMarks();
    void resetNodeValues();
    double evalSetUpEntry(int i);
    // On-demand evaluation of unified entry v in lazy mode (junctions call it
    // for their condition).
    double evalOnDemand(int v);
    // Gradients.
    int getNumGradElems();
    void getGradElem(int e, int& f, int& j, double& value);
    // The (function, variable) pairs of the gradient elements, in the order
    // getGradElem gives them, without building the gradient structure: each
    // root's variables by one walk down its sons, then sorted by variable.
    // False, with nothing written, when the structure is built already or
    // the walks would cost well beyond the size of the tape (shared nodes
    // under many roots); the caller then reads the built structure.
    bool gradPattern(std::vector<int>& funcs, std::vector<int>& vars);
    // Frees the gradient structure (element lists, local gradients, kept
    // closures, parent lists) once its elements have been read; the next
    // call that needs it builds it again. Nothing is freed while the Hessian structure, which
    // reads it, is built.
    void releaseGradStructure();
    // Frees the after-setup constancy and degree memos; they are made again
    // on the next query.
    void releaseDegreeMemos();
    // Frees the walks' work lists; the next walk makes them again. Nothing
    // is freed while the Hessian structure, whose closures keep marks in
    // them, is built.
    void releaseWalkVectors();
    void evalAllFuncs();
    const double* evalGradient(int f);
    void sortIndices(bool descending, int n, int* list);
    // Hessians.
    int getNumHessElems();
    void getHessElem(int e, int& row, int& col, double& value);
    void ghAD(int m, const double* y);
    bool yIsUptoDate(int m, const double* y);
    void funcHessians(int mode, const int* skip, int* count, int* funcOut, int* colOut, int* rowOut,
                      double* valueOut);
    // Linear, quadratic and constant parts.
    int entryLinearPart(int f, double scale, PGExpr* e, double& constant);
    void entryLinearExpr(int f, double scale, CPResult* t, double& constant);
    void entryQuadraticCoef(int f, PGVar* a, PGVar* b, double w);
    void entryConstPart(int f, double c);
    void appendLinearTerms(int nRows, int nPerRow, Block<int>& rows, Block<int>& vars, double scale,
                           Block<double>& coefs);
    int degree(int f, bool fixedRule);
    bool entryIsConstant(int e, bool fixedRule);
    int entryDegree(int e, bool fixedRule);
    double evalLinCore(int f);
    double evalQuadCore(int f);
    double evalLinearPartBeforeSetup(int f);
    double evalLinearPart(int f);
    double evalQuadraticPart(int f);
    bool existLinearPartCore(int f);
    bool existLinearPart(int f);
    bool existQuadraticPartCore(int f);
    bool existQuadraticPartBeforeSetup(int f);
    int getNumLinearElems();
    void getLinearElem(int e, int& f, int& var, double& value);
    int getNumQuadElems() { return nQuadElem; }
    void getQuadElems(int* func, int* var1, int* var2, double* value);
    void TDentryLinearCoef(int key, Block<int>& constancy, Block<int>& degrees, double scale, int entry, int& count,
                           Block<int>& keys, Block<int>& vars, Block<double>& coefs);
    bool TDgetLinearCoefAndConstant(int u, int constPartLength, Block<double>& constants, int& nArgs,
                                    Block<double>& argConstants, int& count, Block<int>& keys, Block<int>& vars,
                                    Block<double>& coefs);
    // Accessors and diagnostics.
    int getNVar() const { return nVar; }
    int NumFuncs() const { return nFunc; }
    const char* getFuncName(int f);
    PGExpr* getFunction(int f) { return functions[f]; }
    PGVar* getVarPGVar(int i) { return i >= 0 && i < nVar ? variables[i] : nullptr; }
    const char* getOrderToVarName(int i);
    void collectFuncVars(int f, int& count, Block<int>& list, const int* map);
    void printErrorLocation();
    bool printNode(int u, bool top);
    int printFunctionParts(int f, bool first);
    void DispADNode();
    int expandWorklist(int first, int n, Block<int>& worklist, Block<int>& labels, int& count,
                       Block<MMWrapper*>& wrappers, Block<int>& wrapperNodes);
    int propagateLabels(const int* positionOf, const int* assigned, int first, int n, Block<int>& worklist,
                        Block<int>& labels);

private:
    void startLazy();
    void clearTouchedMarks();
    void computeLocalGradients();
    void computeLocalHessians();
    void buildGradStructure();
    void buildHessStructure();
    void forwardClosure(int j, bool setMarks = true);
    void reverseClosure(int j);
    std::int64_t closureCacheLimit() const;
    void reverseExtend(int j, int from);
    void gradientValues(int j, int& cursor);
    void secondOrderSweep(int j, int seedKind, const double* y, int func);
    void computeStartRoots();
    bool isVarAlias(int e);
    void ensureFreshValues();
    void quicksortRange(bool descending, int* a, int lo, int hi);
    void setupSdpElements();
    double sdpConstantPart(int e, Block<int>& constMemo, Block<double>& partMemo);

public:
    // ================= end of the evaluation side

private:
    // Son arrays of the records, carved from chunks that live with the engine.
    Block<char*> chunks;
    int nChunks = 0;
    size_t chunkUsed = 0;
    size_t chunkSize = 0;
    // bytes rounded up to 8; a new chunk when the last has no room.
    void* carve(size_t bytes) {
        bytes = (bytes + 7) & ~size_t(7);
        if (nChunks == 0 || chunkUsed + bytes > chunkSize) newChunk(bytes);
        void* p = chunks[nChunks - 1] + chunkUsed;
        chunkUsed += bytes;
        return p;
    }
    void newChunk(size_t bytes);

    // Memo of the before-setup record queries, by order.
    Block<int> memoConst;
    Block<int> memoDegree;
    Block<double> memoValue;
    Block<int> memoValueStamp;
    int valueStamp = 0;
    void ensureMemo();
    int memoSize = 0;

    void recordOf(PGExpr* e, int& order, int& f);
    bool equivAsConstQuiet(PGExpr* e);
    bool recConst(bool root, int idx);
    int recDegree(bool root, int idx);
    double recValue(bool root, int idx);
    void linearWalk(bool root, int idx, double scale);
};
