// The AD engine: entry of functions into the shared node tape, setup into
// the unified index space and its undoing.
#include "expr/ad.h"

#include <cstdlib>
#include <cstring>

#include "expr/deep_stack.h"
#include "platform/zero_area.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "runtime/msg.h"

void ADNode::growArrays(int n) {
    ef.growUninit(n);
    nNonConst.growUninit(n);
    nSons.growUninit(n);
    sons.growUninit(n);
}

void ADNode::fitTo(int n) {
    ef.resizeKeepUninit(n);
    nNonConst.resizeKeepUninit(n);
    nSons.resizeKeepUninit(n);
    sons.resizeKeepUninit(n);
}

AD::AD() {
    quadRowStart.resize(2);
    quadRowStart[0] = 0;
    quadRowStart[1] = 1;
    linRowStart.resize(1);
    linRowStart[0] = 0;
}

AD::~AD() {
    for (int f = 0; f < nFunc; ++f) delete functions[f];
    for (int i = 0; i < nVar; ++i) delete variables[i];
    for (int i = 0; i < nChunks; ++i) std::free(chunks[i]);
}

void AD::newChunk(size_t bytes) {
    size_t size = bytes > 65536 ? bytes : 65536;
    char* c = static_cast<char*>(std::malloc(size));
    if (!c) {
        std::fputs("Block<T>: Out of memory\n", stderr);
        std::exit(1);
    }
    // Records are carved from the chunk in order until it is full.
    platform::populate_pages(c, size);
    chunks.grow(nChunks + 1);
    chunks[nChunks++] = c;
    chunkSize = size;
    chunkUsed = 0;
}

void AD::checkEntering(const char* what) {
    if (DataIsSet) {
        MsgStream << "AD::" << what << " misuse: the engine is set up; undoSetup must come first.\n";
        fatal_exit();
    }
}

// ------------------------------------------------------------------- entry

int AD::entryFunction(PGExpr* root) {
    checkEntering("entryFunction");
    functions.growUninit(nFunc + 1);
    functions[nFunc++] = root;
    root->incRef_count();
    root->order = -10;
    root->Tsort(this);
    linRowStart.growUninit(nFunc + 1);
    linRowStart[nFunc - 1] = nlelm;
    linRowStart[nFunc] = nlelm;
    constPartPos.growUninit(nFunc);
    constPartPos[nFunc - 1] = -1;
    return nFunc - 1;
}

int AD::entrySDPMatrix(int f, SdpMatrixRef* matrix) {
    checkEntering("entrySDPMatrix");
    matrix->funcNo = f;
    sdpMatrices.grow(nSDPMatrix + 1);
    sdpMatrices[nSDPMatrix] = matrix;
    return nSDPMatrix++;
}

int AD::lastFunction() {
    lastFunctionMarker = nFunc - 1;
    return lastFunctionMarker;
}

int AD::addConstant(double v) {
    int idx = nPGDouble++;
    constants.grow(nPGDouble);
    constants[idx] = v;
    return idx;
}

void AD::registerVariable(PGVar* v) {
    checkEntering("registerVariable");
    v->order = nVar;
    variables.grow(nVar + 1);
    variables[nVar++] = v;
}

void AD::appendLinearElem(int var, double coef) {
    linVar.grow(nlelm + 1);
    linCoef.grow(nlelm + 1);
    linVar[nlelm] = var;
    linCoef[nlelm] = coef;
    ++nlelm;
}

void AD::writeRecord(PGExpr* e, EF* ef, int n, const int* sonIndex, const int* sonPos, const double* sonCoef,
                     const int* sonType, int nNonConst) {
    ADNode* r;
    int at;
    if (e->order == -10) {
        frec.growTo(nFunc);
        r = &frec;
        at = nFunc - 1;
    } else {
        rec.growTo(nExpr + 1);
        nodes.growUninit(nExpr + 1);
        e->order = nExpr;
        nodes[nExpr] = e;
        r = &rec;
        at = nExpr++;
    }
    // The son arrays of a record are allocated once, with their exact length.
    double* c = n ? static_cast<double*>(carve((sizeof(double) + 3 * sizeof(int)) * n)) : nullptr;
    if (n) {
        int* idx = reinterpret_cast<int*>(c + n);
        if (n <= 8) {
            // Most records have a few sons: a plain loop beats four copy calls.
            for (int s = 0; s < n; ++s) {
                c[s] = sonCoef[s];
                idx[s] = sonIndex[s];
                idx[n + s] = sonPos[s];
                idx[2 * n + s] = sonType[s];
            }
        } else {
            std::memcpy(c, sonCoef, sizeof(double) * n);
            std::memcpy(idx, sonIndex, sizeof(int) * n);
            std::memcpy(idx + n, sonPos, sizeof(int) * n);
            std::memcpy(idx + 2 * n, sonType, sizeof(int) * n);
        }
    }
    r->ef[at] = ef;
    r->nNonConst[at] = nNonConst;
    r->nSons[at] = n;
    r->sons[at] = c;
    if (nNonConst > maxNonConst) maxNonConst = nNonConst;
    if (n > maxSons) maxSons = n;
}

// ------------------------------------------------------------------- setup

void AD::setup() {
    checkEntering("setup");
    // 1. saved multipliers: made by the first Hessian (none reads as zeros)
    savedMultipliers.resize(0);

    // 2. the function roots join the tape last; the records are sized once
    // to the whole tape
    rec.fitTo(nVar + nExpr + nFunc);
    nodes.resizeKeepUninit(nExpr + nFunc);
    for (int f = 0; f < nFunc; ++f) {
        PGExpr* root = functions[f];
        root->order = nExpr;
        nodes[nExpr] = root;
        rec.ef[nExpr] = frec.ef[f];
        rec.nNonConst[nExpr] = frec.nNonConst[f];
        rec.nSons[nExpr] = frec.nSons[f];
        rec.sons[nExpr] = frec.sons[f];
        ++nExpr;
    }
    // The roots' records now live in rec (undoSetup gives them back); the
    // lists grown by doubling keep exactly what they hold.
    frec.fitTo(0);
    functions.resize(nFunc);
    constants.resize(nPGDouble);

    // 3-4. son indices into the unified index
    const int total = nVar + nExpr;
    for (int k = 0; k < nExpr; ++k) {
        int n = rec.nSons[k];
        int* idx = rec.sonIndex[k];
        const int* typ = rec.sonType[k];
        for (int s = 0; s < n; ++s) {
            if (typ[s] == SON_NODE)
                idx[s] += nVar;
            else if (typ[s] == SON_NUMBER)
                idx[s] += total;
        }
    }

    // 5. engine indices of the variables
    for (int i = 0; i < nVar; ++i) variables[i]->order = i;

    // 6. shift the son records up by nVar
    if (nVar > 0) {
        for (int k = nExpr - 1; k >= 0; --k) {
            rec.nNonConst[k + nVar] = rec.nNonConst[k];
            rec.nSons[k + nVar] = rec.nSons[k];
            rec.sons[k + nVar] = rec.sons[k];
        }
        for (int v = 0; v < nVar; ++v) {
            rec.nNonConst[v] = 0;
            rec.nSons[v] = 0;
            rec.sons[v] = nullptr;
        }
    }
    rec.typeShift = nVar;

    // 7. function number of every linear element
    linFunc.resize(nlelm);
    for (int f = 0; f < nFunc; ++f)
        for (int e = linRowStart[f]; e < linRowStart[f + 1] && e < nlelm; ++e) linFunc[e] = f;

    // 8. parents: built on demand (ensureParents)
    parentsBuilt = false;

    // 9. values: variables, nodes (not yet evaluated), constants
    values.resizeUninit(total + nPGDouble);
    for (int i = 0; i < nVar; ++i) values[i] = variables[i]->value;
    for (int i = nVar; i < total; ++i) values[i] = 0.0;
    for (int c = 0; c < nPGDouble; ++c) values[total + c] = constants[c];

    // 10. argument work vector
    argWork.resizeUninit(maxSons);
    for (int i = 0; i < maxSons; ++i) argWork[i] = 0.0;

    // 11. jMax: built by the Hessian structure, which alone needs it

    // 12. closure vectors: built on first use (ensureWalkVectors; the
    // forward ones come with the parents)
    walkVectorsBuilt = false;
    valuesSerial = -1;

    // 13.
    DataIsSet = true;
    memoSize = 0;
    afterSetupEval();
}

// Parents over the non-constant sons, ascending by parent, and the forward
// closure vectors. Only the gradient and Hessian structures, their value
// passes and the diagnostics read them, so they are built on the first such
// use after setup.
void AD::ensureParents() {
    if (parentsBuilt || !DataIsSet) return;
    const int total = nVar + nExpr;
    forwardList.resize(total);
    forwardMarks.resize(total);
    parentStart.resizeUninit(total + 1);
    for (int e = 0; e <= total; ++e) parentStart[e] = 0;
    for (int u = nVar; u < total; ++u) {
        const int* idx = rec.sonIndex[u];
        const int* typ = rec.sonType[u - nVar];
        for (int k = 0; k < rec.nNonConst[u]; ++k)
            if (typ[k] == SON_NODE || typ[k] == SON_VAR) ++parentStart[idx[k] + 1];
    }
    for (int e = 0; e < total; ++e) parentStart[e + 1] += parentStart[e];
    int nLinks = parentStart[total];
    // Every link slot is written once below.
    parentIndex.resizeUninit(nLinks);
    parentSonPos.resizeUninit(nLinks);
    {
        Block<int> fill;
        fill.resizeUninit(total);
        for (int e = 0; e < total; ++e) fill[e] = parentStart[e];
        for (int u = nVar; u < total; ++u) {
            const int* idx = rec.sonIndex[u];
            const int* typ = rec.sonType[u - nVar];
            for (int k = 0; k < rec.nNonConst[u]; ++k) {
                if (typ[k] != SON_NODE && typ[k] != SON_VAR) continue;
                int at = fill[idx[k]]++;
                parentIndex[at] = u;
                parentSonPos[at] = k;
            }
        }
    }
    parentsBuilt = true;
}

// The walks' work lists as setup left them before they were built on
// demand: lists and marks zero, sort stamps -1.
void AD::ensureWalkVectors() {
    if (walkVectorsBuilt || !DataIsSet) return;
    const int total = nVar + nExpr;
    reverseList.resize(0);
    reverseList.resize(total);
    reverseMarks.resize(0);
    reverseMarks.resize(total);
    sortStamp.resizeUninit(total);
    for (int e = 0; e < total; ++e) sortStamp[e] = -1;
    walkVectorsBuilt = true;
}

void AD::releaseWalkVectors() {
    if (hessStructBuilt) return;
    reverseList = Block<int>();
    reverseMarks = Block<int>();
    sortStamp = Block<int>();
    walkVectorsBuilt = false;
}

// Highest variable below each entry, for the Hessian closures.
void AD::buildJMax() {
    const int total = nVar + nExpr;
    if (jMax.capacity == total) return;
    jMax.resizeUninit(total);
    for (int v = 0; v < nVar; ++v) jMax[v] = v;
    for (int u = nVar; u < total; ++u) {
        int m = -1;
        const int* idx = rec.sonIndex[u];
        const int* typ = rec.sonType[u - nVar];
        for (int k = 0; k < rec.nNonConst[u]; ++k)
            if ((typ[k] == SON_NODE || typ[k] == SON_VAR) && jMax[idx[k]] > m) m = jMax[idx[k]];
        jMax[u] = m;
    }
}

void AD::undoSetup() {
    if (!DataIsSet) return;
    // 1. shift the son records back down
    if (nVar > 0) {
        for (int k = 0; k < nExpr; ++k) {
            rec.nNonConst[k] = rec.nNonConst[k + nVar];
            rec.nSons[k] = rec.nSons[k + nVar];
            rec.sons[k] = rec.sons[k + nVar];
        }
    }
    rec.typeShift = 0;
    // 2. son indices back into the entering form
    for (int k = 0; k < nExpr; ++k) {
        int n = rec.nSons[k];
        int* idx = rec.sonIndex[k];
        const int* typ = rec.sonType[k];
        for (int s = 0; s < n; ++s) {
            if (typ[s] == SON_NODE)
                idx[s] -= nVar;
            else if (typ[s] == SON_NUMBER)
                idx[s] -= nVar + nExpr;
        }
    }
    // 3. free the set-up structures
    savedMultipliers.resize(0);
    parentStart.resize(0);
    parentIndex.resize(0);
    parentSonPos.resize(0);
    parentsBuilt = false;
    argWork.resize(0);
    jMax.resize(0);
    forwardList.resize(0);
    forwardMarks.resize(0);
    reverseList.resize(0);
    reverseMarks.resize(0);
    sortStamp.resize(0);
    walkVectorsBuilt = false;
    memoSize = 0;
    releaseEvalStructures();
    // 4. the roots leave the tape and take their records back
    const int firstRoot = nExpr - nFunc;
    frec.fitTo(nFunc);
    for (int f = 0; f < nFunc; ++f) {
        frec.ef[f] = rec.ef[firstRoot + f];
        frec.nNonConst[f] = rec.nNonConst[firstRoot + f];
        frec.nSons[f] = rec.nSons[firstRoot + f];
        frec.sons[f] = rec.sons[firstRoot + f];
    }
    nExpr -= nFunc;
    DataIsSet = false;
    gradStructBuilt = false;
    hessStructBuilt = false;
}

void AD::printCounts() {
    MsgStream << "nVar :" << nVar << " " << "nExpr:" << nExpr << " " << "nPGDouble:" << nPGDouble << " "
              << "nFunc:" << nFunc << " " << "\n";
    MsgStream << "nlelm:" << nlelm << " " << "ngelm:" << ngelm << " " << "nhelm:" << nhelm << " " << "\n";
}

// ------------------------------------------------- record queries (entering)

void AD::ensureMemo() {
    if (memoSize >= nExpr && memoConst.capacity >= nExpr) return;
    int n = nExpr > 0 ? 5 * nExpr : 1;
    memoConst.resize(0);
    memoDegree.resize(0);
    memoValue.resize(0);
    memoValueStamp.resize(0);
    memoConst.resize(n);
    memoDegree.resize(n);
    memoValue.resize(n);
    memoValueStamp.resize(n);
    for (int i = 0; i < n; ++i) {
        memoConst[i] = -1;
        memoDegree[i] = -1;
        memoValueStamp[i] = -1;
    }
    memoSize = n;
}

// Record of e: an inner node by order, or a function root by number.
void AD::recordOf(PGExpr* e, int& ord, int& f) {
    ord = -1;
    f = -1;
    if (!DataIsSet && e->order >= 0 && e->order < nExpr && nodes[e->order] == e) {
        ord = e->order;
        return;
    }
    if (DataIsSet && e->order >= 0 && e->order < nExpr && nodes[e->order] == e) {
        int firstRoot = nExpr - nFunc;
        if (e->order >= firstRoot) f = e->order - firstRoot;
        else ord = e->order;
        return;
    }
    // Roots are mostly asked about right after their entry: search backwards.
    for (int i = nFunc - 1; i >= 0; --i) {
        if (functions[i] == e) {
            f = i;
            return;
        }
    }
    MsgStream << "AD: given PGExpr not found\n";
    fatal_exit();
}

// Record arrays of an entry: inner nodes by order (shifted by nVar after
// setup for the son arrays), roots from the per-function records.
namespace {
struct RecView {
    EF* ef;
    int n;
    const int* idx;
    const int* pos;
    const double* coef;
    const int* typ;
};
}  // namespace

static RecView view_of(AD* a, bool root, int i) {
    RecView v;
    // After setup a root's record is the node record at its tape position.
    if (root && a->DataIsSet) {
        root = false;
        i += a->nExpr - a->nFunc;
    }
    if (root) {
        v.ef = a->frec.ef[i];
        v.n = a->frec.nSons[i];
        v.idx = a->frec.sonIndex[i];
        v.pos = a->frec.sonPos[i];
        v.coef = a->frec.sonCoef[i];
        v.typ = a->frec.sonType[i];
        return v;
    }
    int s = a->DataIsSet ? i + a->nVar : i;
    v.ef = a->rec.ef[i];
    v.n = a->rec.nSons[s];
    v.idx = a->rec.sonIndex[s];
    v.pos = a->rec.sonPos[s];
    v.coef = a->rec.sonCoef[s];
    v.typ = a->rec.sonType[i];
    return v;
}

// Son index of a node son as an order, of a number son as a constant index.
static int son_order(AD* a, int idx) { return a->DataIsSet ? idx - a->nVar : idx; }
static int son_const(AD* a, int idx) { return a->DataIsSet ? idx - a->nVar - a->nExpr : idx; }

bool AD::recConst(bool root, int i) {
    if (!root) {
        ensureMemo();
        if (memoConst[i] >= 0) return memoConst[i] == 1;
    }
    RecView v = view_of(this, root, i);
    bool c = true;
    for (int k = 0; k < v.n && c; ++k) {
        if (v.typ[k] == SON_VAR) c = false;
        else if (v.typ[k] == SON_NODE)
            c = deep_call([&]() { return recConst(false, son_order(this, v.idx[k])); });
    }
    if (!root) memoConst[i] = c ? 1 : 0;
    return c;
}

bool AD::recordIsConstant(int ord) { return recConst(false, ord); }

int AD::recDegree(bool root, int i) {
    if (!root) {
        ensureMemo();
        if (memoDegree[i] >= 0) return memoDegree[i];
    }
    int d;
    RecView v = view_of(this, root, i);
    if (recConst(root, i)) {
        d = 0;
    } else if (v.ef != SumEF_instance && v.ef != ProdEF_instance && v.ef != DivEF_instance) {
        d = 3;
    } else if (v.n == 0) {
        d = 0;
    } else {
        // Son degrees in argument order.
        Block<int> byPos(v.n);
        for (int k = 0; k < v.n; ++k) {
            int s = 0;
            if (v.typ[k] == SON_VAR) s = 1;
            else if (v.typ[k] == SON_NODE)
                s = deep_call([&]() { return recDegree(false, son_order(this, v.idx[k])); });
            byPos[v.pos[k]] = s;
        }
        if (v.ef == SumEF_instance) {
            d = 0;
            for (int k = 0; k < v.n; ++k)
                if (byPos[k] > d) d = byPos[k];
        } else if (v.ef == ProdEF_instance) {
            d = 0;
            for (int k = 0; k < v.n; ++k) d += byPos[k];
        } else {
            d = byPos[0];
            for (int k = 1; k < v.n; ++k)
                if (byPos[k] != 0) d = 3;
        }
    }
    if (!root) memoDegree[i] = d;
    return d;
}

int AD::recordDegree(int ord) { return recDegree(false, ord); }

double AD::recValue(bool root, int i) {
    if (!root) {
        ensureMemo();
        if (memoValueStamp[i] == valueStamp) return memoValue[i];
    }
    RecView v = view_of(this, root, i);
    ArgBlock args(v.n);
    for (int k = 0; k < v.n; ++k) {
        Arg* a;
        if (v.typ[k] == SON_NODE) {
            double sv = deep_call([&]() { return recValue(false, son_order(this, v.idx[k])); });
            a = new PGDoubleArg(sv * v.coef[k]);
        } else if (v.typ[k] == SON_VAR) {
            a = new PGVarArg(variables[v.idx[k]], v.coef[k]);
        } else if (v.typ[k] == SON_NUMBER) {
            a = new PGDoubleArg(v.coef[k] * constants[son_const(this, v.idx[k])]);
        } else {
            a = new PGDoubleArg(0.0);
        }
        args[v.pos[k]] = a;
    }
    double r = v.ef->eval(v.n, args);
    for (int k = 0; k < v.n; ++k) delete args[k];
    if (!root) {
        memoValue[i] = r;
        memoValueStamp[i] = valueStamp;
    }
    return r;
}

double AD::recordValue(int ord) {
    ++valueStamp;
    return recValue(false, ord);
}

static bool has_linear_or_quadratic(AD* a, int f) {
    if (a->linRowStart[f + 1] > a->linRowStart[f]) return true;
    return a->nQuadElem > 0 && f <= a->lastQuadFunc && a->quadRowStart[f + 1] > a->quadRowStart[f];
}

// The before-setup queries asked after setup: a notice, then the answer
// from the unified tape.
static void notice_after_setup(AD* a, const char* text) {
    if (!a->DataIsSet) return;
    MsgStream << text << "*NOW IT IS POSSIBLE*\n";
}

bool AD::EquivAsConst(PGExpr* e) {
    notice_after_setup(this, "AD::EquivAsConst::impossible.(called after setup.)\n");
    return equivAsConstQuiet(e);
}

bool AD::equivAsConstQuiet(PGExpr* e) {
    int ord, f;
    recordOf(e, ord, f);
    if (f >= 0) return has_linear_or_quadratic(this, f) ? false : recConst(!DataIsSet, DataIsSet ? e->order : f);
    return recConst(false, ord);
}

PGVar* AD::EquivAsPGVar(PGExpr* e) {
    notice_after_setup(this, "AD::EquivAsPGVar impossible.(called after setup.)\n");
    int ord, f;
    recordOf(e, ord, f);
    bool root = f >= 0 && !DataIsSet;
    int i = f >= 0 ? (DataIsSet ? e->order : f) : ord;
    if (f >= 0 && has_linear_or_quadratic(this, f)) return nullptr;
    for (;;) {
        RecView v = view_of(this, root, i);
        if ((v.ef != SumEF_instance && v.ef != ProdEF_instance) || v.n != 1 || v.coef[0] != 1.0) return nullptr;
        if (v.typ[0] == SON_VAR) return variables[v.idx[0]];
        if (v.typ[0] != SON_NODE) return nullptr;
        root = false;
        i = son_order(this, v.idx[0]);
    }
}

int AD::degree(PGExpr* e) {
    notice_after_setup(this, "AD::degree impossible.(called after setup.)\n");
    if (equivAsConstQuiet(e)) return 0;
    int ord, f;
    recordOf(e, ord, f);
    int d = f >= 0 ? recDegree(!DataIsSet, DataIsSet ? e->order : f) : recDegree(false, ord);
    if (d < 1) d = 1;
    return d;
}

// Constant and linear part of function f at the current values (the
// variables' own values before the first setup).
static double linear_part_value(AD* a, int f) {
    double s = 0.0;
    if (f < a->nFunc && a->constPartPos.capacity > f && a->constPartPos[f] >= 0)
        s += a->constPartValue[a->constPartPos[f]];
    for (int e = a->linRowStart[f]; e < a->linRowStart[f + 1] && e < a->nlelm; ++e) {
        int j = a->linVar[e];
        double x = a->DataIsSet ? a->values[j] : a->variables[j]->value;
        s += a->linCoef[e] * x;
    }
    return s;
}

double AD::eval(PGExpr* e) {
    int ord, f;
    recordOf(e, ord, f);
    if (!DataIsSet) {
        ++valueStamp;
        double v = f >= 0 ? recValue(true, f) : recValue(false, ord);
        if (f >= 0) v += linear_part_value(this, f);
        return v;
    }
    double v = evalSetUpEntry(e->order + nVar);
    if (f >= 0) v += evalLinCore(f) + evalQuadCore(f);
    return v;
}

void AD::linearWalk(bool root, int i, double scale) {
    RecView v = view_of(this, root, i);
    // Constant sons and their values.
    Block<double> cval(v.n);
    Block<int> isConst(v.n);
    for (int k = 0; k < v.n; ++k) {
        isConst[k] = 0;
        if (v.typ[k] == SON_NODE) {
            int o = son_order(this, v.idx[k]);
            if (recConst(false, o)) {
                isConst[k] = 1;
                cval[k] = recValue(false, o) * v.coef[k];
            }
        } else if (v.typ[k] == SON_NUMBER) {
            isConst[k] = 1;
            cval[k] = constants[son_const(this, v.idx[k])] * v.coef[k];
        } else if (v.typ[k] == SON_TEXT) {
            isConst[k] = 1;
            cval[k] = 0.0;
        }
    }
    if (v.ef == ProdEF_instance) {
        for (int k = 0; k < v.n; ++k)
            if (isConst[k]) scale *= cval[k];
    } else if (v.ef == DivEF_instance) {
        int den = -1;
        for (int k = 0; k < v.n; ++k)
            if (v.pos[k] == 1) den = k;
        if (den < 0 || !isConst[den]) {
            MsgStream << "TDgetLinearCoefVal::Impossible descend[1] != 0" << " when e == DivEF.\n";
            fatal_exit();
        }
        scale /= cval[den];
    }
    for (int k = 0; k < v.n; ++k) {
        if (isConst[k]) continue;
        double w = scale * v.coef[k];
        if (v.typ[k] == SON_NODE) {
            int o = son_order(this, v.idx[k]);
            deep_call([&]() { linearWalk(false, o, w); });
        } else if (v.typ[k] == SON_VAR) {
            variables[v.idx[k]]->addLinearTerm(w, this);
        } else {
            MsgStream << "TDgetLinearCoefVal::Impossible. invalid SonsType.\n";
            fatal_exit();
        }
    }
}

void AD::TDgetLinearCoefVal(double scale, PGExpr* e) {
    notice_after_setup(this, "AD::TDgetLinearCoefVal impossible.(called after setup.)\n");
    if (e->order < 0) {
        MsgStream << "TDgetLinearCoefVal:: cannot be called whose Order = " << e->order << "\n";
        fatal_exit();
    }
    int ord, f;
    recordOf(e, ord, f);
    ++valueStamp;
    if (f >= 0)
        linearWalk(!DataIsSet, DataIsSet ? e->order : f, scale);
    else
        linearWalk(false, ord, scale);
}
