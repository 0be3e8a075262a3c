// The stand-in for a max / min / argmax / argmin / count node of a nonlinear
// weighted constraint: the node's linear argument forms and constants taken
// from the graph, and the incremental evaluator built over them.
#pragma once

#include <vector>

#include "runtime/block.h"

class AD;
class EF;
class FuncWcsp;

class MMWrapper {
public:
    // ok is 1 when the node can be handled, 0 otherwise (the caller then
    // deletes the wrapper and treats the node as an ordinary node).
    MMWrapper(EF* op, int nargs, AD* ad, int node, int* ok);
    ~MMWrapper();
    MMWrapper(const MMWrapper&) = delete;
    MMWrapper& operator=(const MMWrapper&) = delete;

    // vnum: the graph variable of each of the nV local variables.
    void setup(int nV, const int* vnum, AD* ad);
    void setOrder(int order) { localOrder = order; }
    int getIntVnum(int i) const;
    int getExtVnum(int i) const;
    double stepDelta(int commit);
    void saveState(int i);
    void restoreState();
    // values indexed by local variable.
    void loadAssignment(const double* values);

    // The distinct graph variables the forms use, ascending (before setup too).
    const std::vector<int>& usedVariables() const { return used; }

    int nV = 0;
    int nvar = -1;
    int nfnc = 0;
    int localOrder = -1;
    int node = -1;
    int ne = 0;
    int nConst = 0;
    EF* op = nullptr;
    Block<double> f0;
    Block<int> ifunc;
    Block<int> jcol;
    Block<double> aij;
    Block<double> constPart;
    FuncWcsp* evaluator = nullptr;
    std::vector<int> intVnum;
    std::vector<int> extVnum;
    std::vector<int> adVar;
    int curVar = -1;
    std::vector<int> xloc;
    int savedVar = -1;
    int savedVal = -1;
    AD* ad = nullptr;

private:
    // 1 max, 2 min, 3 argmax, 4 argmin, 5 count.
    int kind = 0;
    bool countLower = false;
    bool countUpper = false;
    std::vector<int> used;
};

// Puts the wrapper into the AD engine's wrapper services.
void wcsp_register_mm_wrapper();
// The operators a wrapper stands in for: the max/min/argmax/argmin
// singletons and a count operator.
bool wcsp_is_mm_operator(EF* ef);
