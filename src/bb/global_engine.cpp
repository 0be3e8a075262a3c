// The node engine object: construction, copying, bound-set switch, the
// operator code table and the operand layout of the families.
#include "bb/global_engine.h"

#include <atomic>
#include <cstdio>

#include "bb/global_eval.h"
#include "simplex/mip_dat.h"
#include "runtime/msg.h"
#include "simplex/sx_ad.h"

namespace {

// Holds a node graph as flat arrays and answers questions about single nodes. A node's opcode_
// picks its operator family and opSlot_ its position there, and the family's arrays are read at
// slot times arity, which is how operand lookup, argument triples, branch choice and evaluation
// find their data. Bounds exist in two sets, reached through pointers that selectBoundSet aims at
// one of them. Copies duplicate the arrays but share an adopted simplex object, whose releases are
// counted in an atomic because engines in different threads may let go of one.
std::atomic<long> g_sx_frees{0};

// The position is the operator code, so entries can't be reordered or dropped: 4 is sum, 59 is
// jn2, 74 is EPD.
const char* const kOperatorNames[75] = {
    "const",  "V1",     "PI",     "PD",     "sum",    "sub",    "div",      "prd",   "log",
    "log2",   "log10",  "log1p",  "exp",    "exp2",   "exp10",  "expm1",    "sqrt",  "cbrt",
    "powexc", "pow",    "sinpi",  "cospi",  "tanpi",  "asinpi", "acospi",   "atanpi", "sin",
    "cos",    "tan",    "sec",    "csc",    "cot",    "asin",   "acos",     "atan",  "asec",
    "acsc",   "acot",   "sinh",   "cosh",   "tanh",   "sech",   "csch",     "coth",  "asinh",
    "acosh",  "atanh",  "asech",  "acsch",  "acoth",  "atan2",  "hypot",    "min",   "max",
    "abs",    "mod",    "ceil",   "floor",  "rem",    "jn2",    "?",        "external", "LPI",
    "LPD",    "VLP",    "S1",     "p2",     "pp",     "sgn",    "jn3",      "SPD",   "vin",
    "via",    "EPI",    "EPD"};

// Copies the contents; an empty source leaves the target empty without storage.
template <class T>
void copyVec(SxVec<T>& to, const SxVec<T>& from) {
    if (from.count == 0)
        to.clear();
    else
        to.assign(from);
}

template <class M>
void copyPattern(M& to, const M& from) {
    // The column count decides, not the entry count, so a pattern whose columns are all empty is
    // still assigned and keeps its columns.
    if (from.nCols() == 0)
        to.clearAll();
    else
        to.assign(from);
}

}  // namespace

const char* OperatorNameTable(int code) {
    // 74 is the last valid index; a negative code or one from 75 up gets the same "?" that entry
    // 60 holds.
    if (code < 0 || code > 74) return "?";
    return kOperatorNames[code];
}

// Code 65 counts as unary here although its operand lives in s1Arg_ rather than unArg_, so code
// that goes on to read unArg_ must handle 65 first. Codes 18 to 25 give 0.
int isUnaryOperator(int code) {
    if (code == 2 || code == 3 || code == 70 || code == 54 || code == 56 || code == 57 ||
        code == 64 || code == 68 || code == 65)
        return 1;
    if (code >= 8 && code <= 17) return 1;
    if (code >= 26 && code <= 49) return 1;
    return 0;
}

int isSelectOperator(int code) { return (code == 52 || code == 53 || code == 59) ? 1 : 0; }

// Zero and negative even exponents qualify too: code 2 with n = -2 gives 1, with n = 3 gives 0.
int isEvenIntegerPower(int code, int n) { return (code == 2 && n % 2 == 0) ? 1 : 0; }

GlobalNodeEngine::GlobalNodeEngine(MipDat* mip) : mip_(mip) {
    if (mip) {
        sxParam_ = mip->sxParam_;
        sx_ = mip->sx_;
    }
    // Aims the bound pointers at this object's own vectors, with or without a mip.
    selectBoundSet(0);
}

// Vectors free themselves; an owned simplex object goes with its last holder.
GlobalNodeEngine::~GlobalNodeEngine() = default;

// Takes over deletion of sx, which must therefore come from new and have no other owner. The
// deleter runs when the last engine sharing the object lets go, and only then does the release
// count rise.
void GlobalNodeEngine::adoptSimplex(SxAD* sx) {
    sxHold_.reset(sx, [](SxAD* p) {
        delete p;
        ++g_sx_frees;
    });
    sx_ = sx;
    ownsSx_ = sx ? 1 : 0;
}

long GlobalNodeEngine::ownedSimplexFrees() { return g_sx_frees.load(); }

void GlobalNodeEngine::copyFrom(const GlobalNodeEngine& s) {
    if (&s == this) return;
    mip_ = s.mip_;
    sxParam_ = s.sxParam_;
    sx_ = s.sx_;
    sxHold_ = s.sxHold_;  // shared, so an owned object outlives its first holder
    // The flag marks only the engine that adopted the object; the copy still keeps it alive
    // through sxHold_.
    ownsSx_ = 0;
    objNode_ = s.objNode_;
    objScale_ = s.objScale_;
    objConst_ = s.objConst_;
    objRowScale_ = s.objRowScale_;
    objRowConst_ = s.objRowConst_;
    nVar_ = s.nVar_;
    nSelectNodes_ = s.nSelectNodes_;
    copyVec(rowNode_, s.rowNode_);
    copyVec(objFixSums_, s.objFixSums_);
    copyVec(varNode_, s.varNode_);
    copyVec(varScale_, s.varScale_);
    copyVec(varShift_, s.varShift_);
    copyVec(intVarList_, s.intVarList_);
    copyVec(objChain_, s.objChain_);
    copyVec(nodeVar_, s.nodeVar_);
    copyVec(nodeCol_, s.nodeCol_);
    copyVec(colNode_, s.colNode_);
    copyVec(opcode_, s.opcode_);
    copyVec(sign_, s.sign_);
    copyVec(boundClass_, s.boundClass_);
    copyVec(lower_, s.lower_);
    copyVec(upper_, s.upper_);
    // The second triple goes too, so a copy of an engine in set 1 reads it.
    copyVec(altBoundClass_, s.altBoundClass_);
    copyVec(altLower_, s.altLower_);
    copyVec(altUpper_, s.altUpper_);
    copyVec(opSlot_, s.opSlot_);
    copyVec(nodeRow_, s.nodeRow_);
    copyPattern(users_, s.users_);
    copyVec(freeNodes_, s.freeNodes_);
    copyVec(contVarNodes_, s.contVarNodes_);
    copyVec(intVarNodes_, s.intVarNodes_);
    copyVec(viaNodes_, s.viaNodes_);
    copyVec(s1Node_, s.s1Node_);
    copyVec(s1Arg_, s.s1Arg_);
    copyVec(s1Coef_, s.s1Coef_);
    copyVec(s1Offset_, s.s1Offset_);
    copyVec(unNode_, s.unNode_);
    copyVec(unArg_, s.unArg_);
    copyVec(unArgCoef_, s.unArgCoef_);
    copyVec(unArgOffset_, s.unArgOffset_);
    copyVec(unCoef_, s.unCoef_);
    copyVec(unIntParam_, s.unIntParam_);
    copyVec(unRealParam_, s.unRealParam_);
    copyVec(sumNode_, s.sumNode_);
    copyVec(sumConst_, s.sumConst_);
    copyPattern(sumTerms_, s.sumTerms_);
    copyVec(bilNode_, s.bilNode_);
    copyVec(bilCoef_, s.bilCoef_);
    copyPattern(bilArgs_, s.bilArgs_);
    copyVec(jn2Node_, s.jn2Node_);
    copyVec(jn2Args_, s.jn2Args_);
    copyVec(jn2Coef_, s.jn2Coef_);
    copyVec(jn2Offset_, s.jn2Offset_);
    copyVec(jn2State_, s.jn2State_);
    copyVec(divNode_, s.divNode_);
    copyVec(divArgs_, s.divArgs_);
    copyVec(divCoef_, s.divCoef_);
    copyVec(prdNode_, s.prdNode_);
    copyVec(prdCoef_, s.prdCoef_);
    copyPattern(prdFactors_, s.prdFactors_);
    copyVec(powNode_, s.powNode_);
    copyVec(powArgs_, s.powArgs_);
    copyVec(powArgCoef_, s.powArgCoef_);
    copyVec(powArgOffset_, s.powArgOffset_);
    copyVec(minNode_, s.minNode_);
    copyVec(minArgs_, s.minArgs_);
    copyVec(minArgCoef_, s.minArgCoef_);
    copyVec(minArgOffset_, s.minArgOffset_);
    copyVec(maxNode_, s.maxNode_);
    copyVec(maxArgs_, s.maxArgs_);
    copyVec(maxArgCoef_, s.maxArgCoef_);
    copyVec(maxArgOffset_, s.maxArgOffset_);
    copyVec(signedNodes_, s.signedNodes_);
    copyVec(nlCount_, s.nlCount_);
    // The bound pointers must be aimed afresh at this engine's vectors; copying the source's
    // pointers would leave them reading, and later dangling into, the other engine.
    selectBoundSet(s.boundSet_);
}

// Moves pointers only, no bound is copied. Any nonzero set means the second one and is recorded as
// 1.
void GlobalNodeEngine::selectBoundSet(int set) {
    if (set == 0) {
        curBoundClass_ = &boundClass_;
        curLower_ = &lower_;
        curUpper_ = &upper_;
        boundSet_ = 0;
    } else {
        curBoundClass_ = &altBoundClass_;
        curLower_ = &altLower_;
        curUpper_ = &altUpper_;
        boundSet_ = 1;
    }
}

int GlobalNodeEngine::isBilinearNode(int node) const {
    const int c = opcode_[node];
    return (c == 66 || c == 67) ? 1 : 0;
}

// The result points into the engine's own arrays, so it is not to be freed and may go stale once
// those arrays change. Count 0 with a null pointer is the answer for a node out of range, a
// negative slot or a code without a branch below.
void GlobalNodeEngine::getOperands(int node, int& count, const int*& operands) const {
    count = 0;
    operands = nullptr;
    if (node < 0 || node >= opcode_.count) return;
    const int slot = opSlot_[node];
    if (slot < 0) return;
    const int code = opcode_[node];
    // Must precede the unary test, which also accepts 65 and would read the wrong array.
    if (code == 65) {
        count = 1;
        operands = s1Arg_.data + slot;
    } else if (isUnaryOperator(code)) {
        count = 1;
        operands = unArg_.data + slot;
    } else if (code == 4) {
        count = sumTerms_.count[slot];
        operands = sumTerms_.colRows(slot);
    } else if (code == 66 || code == 67) {
        count = bilArgs_.count[slot];
        operands = bilArgs_.colRows(slot);
    } else if (code == 7) {
        count = prdFactors_.count[slot];
        operands = prdFactors_.colRows(slot);
    } else if (code == 6 || code == 19 || code == 52 || code == 53) {
        const SxVec<int>& v =
            code == 6 ? divArgs_ : code == 19 ? powArgs_ : code == 52 ? minArgs_ : maxArgs_;
        count = 2;
        // Pairs lie back to back, so slot 4 owns entries 8 and 9. The cast comes before the
        // product to keep it from overflowing int.
        operands = v.data + 2 * static_cast<int64_t>(slot);
    } else if (code == 59) {
        count = 3;
        operands = jn2Args_.data + 3 * static_cast<int64_t>(slot);
    } else if (code == 75) {
        // Reached only for a node with a nonnegative slot. The flush gets the message out before
        // the run ends.
        std::printf("<<GLOBAL 1>> unknown operator for GLOBAL module appeared.\n");
        std::fflush(stdout);
        fatal_exit();
    }
}

// arity is the stride from one slot to the next in args, coef and offset. Other codes leave all
// outputs untouched, so callers preset args to null and test it afterwards.
void GlobalNodeEngine::operatorAuxArrays(int code, const SxVec<int>*& nodes,
                                         const SxVec<int>*& args, const SxVec<double>*& coef,
                                         const SxVec<double>*& offset, int& arity) const {
    switch (code) {
    case 59:
        nodes = &jn2Node_, args = &jn2Args_, coef = &jn2Coef_, offset = &jn2Offset_, arity = 3;
        break;
    case 52:
        nodes = &minNode_, args = &minArgs_, coef = &minArgCoef_, offset = &minArgOffset_;
        arity = 2;
        break;
    case 53:
        nodes = &maxNode_, args = &maxArgs_, coef = &maxArgCoef_, offset = &maxArgOffset_;
        arity = 2;
        break;
    case 19:
        nodes = &powNode_, args = &powArgs_, coef = &powArgCoef_, offset = &powArgOffset_;
        arity = 2;
        break;
    default: break;
    }
}

// x0 and x1 keep the caller's values when the code has no such arrays. For code 59 these are the
// first two of its three operands: slot 2 reads entries 6 and 7.
void GlobalNodeEngine::selectOperands(int node, int& x0, int& x1) const {
    const SxVec<int>* nodes = nullptr;
    const SxVec<int>* args = nullptr;
    const SxVec<double>* coef = nullptr;
    const SxVec<double>* offset = nullptr;
    int arity = 0;
    operatorAuxArrays(opcode_[node], nodes, args, coef, offset, arity);
    if (!args) return;
    const int64_t b = static_cast<int64_t>(opSlot_[node]) * arity;
    x0 = args->data[b];
    x1 = args->data[b + 1];
}

void GlobalNodeEngine::selectArguments(int node, int& x0, double& c0, double& d0, int& x1,
                                       double& c1, double& d1) const {
    const SxVec<int>* nodes = nullptr;
    const SxVec<int>* args = nullptr;
    const SxVec<double>* coef = nullptr;
    const SxVec<double>* offset = nullptr;
    int arity = 0;
    operatorAuxArrays(opcode_[node], nodes, args, coef, offset, arity);
    if (!args) return;
    // One offset serves all three arrays because they run in parallel: a code 52 node in slot 3
    // reads entries 6 and 7 of each.
    const int64_t b = static_cast<int64_t>(opSlot_[node]) * arity;
    x0 = args->data[b], c0 = coef->data[b], d0 = offset->data[b];
    x1 = args->data[b + 1], c1 = coef->data[b + 1], d1 = offset->data[b + 1];
}

// Valid only for a code 59 node with a slot, and j from 0 to 2; nothing is checked. Slot 2 with j
// = 1 reads entry 7.
void GlobalNodeEngine::junctionArgument(int node, int j, int& x, double& c, double& d) const {
    const int64_t p = 3 * static_cast<int64_t>(opSlot_[node]) + j;
    x = jn2Args_.data[p];
    c = jn2Coef_.data[p];
    d = jn2Offset_.data[p];
}

int GlobalNodeEngine::junctionBranch(int node) const {
    int x = 0;
    double c = 0.0, d = 0.0;
    junctionArgument(node, 0, x, c, d);
    // Needs value_ to be filled for operand 0 beforehand. Zero belongs to branch 1: c = 2, d = -6
    // and a value of 3 give 0, hence 1, while 2.9 gives 2.
    return c * value_[x] + d >= 0.0 ? 1 : 2;
}

int GlobalNodeEngine::evalWithDerivative(int node, double x, double& value,
                                         double& derivative) const {
    const int code = opcode_[node];
    const int slot = opSlot_[node];
    int n = 0;
    double a = 0.0;
    if (code == 2 || code == 3 || code == 70) {
        // These three codes need a stored parameter, an integer for 2 and a real for 3 and 70.
        // Without a slot the method returns -9 and leaves value and derivative unset.
        if (slot < 0) return -9;
        if (code == 2)
            n = unIntParam_[slot];
        else
            a = unRealParam_[slot];
    }
    // Codes without a parameter pass n = 0 and a = 0.0, and their slot is never used.
    return evalCodeWithDerivative(value, derivative, x, code, n, a);
}
