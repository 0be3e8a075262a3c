// The operator node store of the node engine: node creation and reuse, the
// slot tables of the operator families (lowest free slot first), removal,
// the row list, the definitions with the interval rule each one runs, the
// canonical linear form and the compaction of the family storage.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/interval_images.h"
#include "bb/unary_bounds.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// The order is used twice: it must match the list array in familyOfList, and the value indexes
// freeHint_. kNone comes last and so also serves as the number of families.
enum Family { kS1, kUn, kSum, kBil, kPrd, kDiv, kPow, kMin, kMax, kJn2, kNone };

// Codes 66 and 67 share one family, so a node that changes between them can keep its slot. Codes
// without operands, such as those of variables, come out as kNone.
int familyOfCode(int code) {
    switch (code) {
    case 65: return kS1;
    case 4: return kSum;
    case 66:
    case 67: return kBil;
    case 7: return kPrd;
    case 6: return kDiv;
    case 19: return kPow;
    case 52: return kMin;
    case 53: return kMax;
    case 59: return kJn2;
    default: return isUnaryOperator(code) ? kUn : kNone;
    }
}

// Empty columns appended until the pattern has n of them.
void growColumns(SxColPattern& m, int n) {
    while (m.nCols() < n) {
        // A new column starts at the end of the used storage with no room of its own, so the space
        // is found when entries are first added to it.
        m.start.push(m.used);
        m.capacity.push(0);
        m.count.push(0);
    }
}

// Code 0, which newVariableNode gives to a fixed node, is not among these.
bool isVarCode(int c) { return c == 1 || c == 71 || c == 72; }

}  // namespace

// Makes sure that indices up to n - 1 can be read, with fill in the new places. A longer vector is
// left alone, never cut.
void coverNodes(SxVec<int>& v, int n, int fill) {
    if (v.count >= n) return;
    // Grown by half at least, so per-call top-ups stay linear overall.
    if (v.capacity < n) {
        // Computed in 64 bits so that the sum cannot overflow an int. A capacity of 100 asked for
        // 101 grows to 150; asked for 400 it grows to 400.
        const int64_t c = static_cast<int64_t>(v.capacity) + v.capacity / 2;
        v.grow(c > n ? static_cast<int>(c) : n);
    }
    v.resizeFill(n, fill);
}

// Expands to three arguments, the class, lower and upper bound of node n in the bound set selected
// at that moment. The argument is evaluated three times, so it must have no side effects.
#define NODE_TRIPLE(n) (*curBoundClass_)[n], (*curLower_)[n], (*curUpper_)[n]

// ---- creation ----

int GlobalNodeEngine::newNode() {
    int node = -1;
    // The node freed last is reused first. Its use list may still name users of the former owner
    // and is emptied before the index goes out again.
    if (freeNodes_.count > 0) {
        node = freeNodes_[--freeNodes_.count];
        if (node < users_.nCols()) users_.count[node] = 0;
    } else {
        node = opcode_.count;
        // The per-node arrays are addressed by the same index, so they must grow together. An
        // array added to the engine per node needs its push here and its reset below.
        nodeRow_.push(-1);
        nodeVar_.push(-1);
        nodeCol_.push(-1);
        opSlot_.push(-1);
        opcode_.push(75);
        sign_.push(-9);
        boundClass_.push(4);
        lower_.push(0.0);
        upper_.push(0.0);
        growColumns(users_, opcode_.capacity);
    }
    nodeCol_[node] = -1;
    nodeVar_[node] = -1;
    opSlot_[node] = -1;
    nodeRow_[node] = -1;
    // Code 75 marks a node without a definition; beginDefine recognises a fresh node by it. Class
    // 4 has no bounds, so the numbers left in lower_ and upper_ do not count.
    opcode_[node] = 75;
    sign_[node] = -9;
    boundClass_[node] = 4;
    return node;
}

// Creates a leaf. Its opcode follows from the class: 0 when fixed, 71 for the first integer
// family, 1 otherwise. A side that the class lacks is not written.
int GlobalNodeEngine::newVariableNode(int bc, double lower, double upper) {
    const int node = newNode();
    boundClass_[node] = bc;
    if (bound_class.hasLower[bc]) lower_[node] = lower;
    if (bound_class.hasUpper[bc]) upper_[node] = upper;
    // The sign code as the bounds give it.
    int s = -9;
    // The margin of 1e-50 lets a lower bound of exactly 0 count as nonnegative. Codes 1 and -1
    // stand for a strict sign, 2 and -2 for one that is not, and -9 for a sign the bounds leave
    // open.
    if (bound_class.hasLower[bc] && lower > -1e-50)
        s = intervalSignStrict(bc, lower, upper) == 0 ? 2 : 1;
    else if (bound_class.hasUpper[bc] && upper < 1e-50)
        s = intervalSignStrict(bc, lower, upper) == 0 ? -2 : -1;
    sign_[node] = s;
    opcode_[node] = bound_class.fixed[bc] ? 0 : (is_first_int_family(bc) ? 71 : 1);
    return node;
}

// ---- slot tables ----

namespace {
// Recognises the family by the address of its list, so callers must pass the engine's own member
// and not a copy.
int familyOfList(const GlobalNodeEngine& e, const SxVec<int>* list) {
    const SxVec<int>* lists[] = {&e.s1Node_,  &e.unNode_,  &e.sumNode_, &e.bilNode_,
                                 &e.prdNode_, &e.divNode_, &e.powNode_, &e.minNode_,
                                 &e.maxNode_, &e.jn2Node_};
    for (int f = 0; f < kNone; ++f)
        if (lists[f] == list) return f;
    return kNone;
}
}  // namespace

// Two outcomes that callers must tell apart. A slot number of 0 or more exists already, and its
// companion entries are overwritten. With -1 the node was appended to the list, so the caller
// pushes the companions and takes list.count - 1 as the slot. Setting opSlot_ is left to the
// caller.
int GlobalNodeEngine::acquireSlot(int node, SxVec<int>& list, SxColPattern* m1,
                                  SxColPattern* m2, SxColPattern* m3) {
    if (opSlot_[node] >= 0) return opSlot_[node];
    // Every slot below the family's hint is occupied.
    const int f = familyOfList(*this, &list);
    // With the list 7, -1, 9 and hint 1, the node goes into slot 1 and the hint moves to 2. The
    // hint may be too low, which costs just a longer scan; too high, it would hide a free slot.
    for (int s = std::min(freeHint_[f], list.count); s < list.count; ++s)
        if (list[s] == -1) {
            list[s] = node;
            freeHint_[f] = s + 1;
            return s;
        }
    const int old = list.count;
    list.push(node);
    freeHint_[f] = list.count;
    SxColPattern* ms[] = {m1, m2, m3};
    // Grown well ahead, so that appending does not extend the pattern each time: with 30 slots in
    // use, a pattern of fewer than 31 columns goes to 80.
    for (SxColPattern* m : ms)
        if (m && m->nCols() < old + 1 && m->nCols() < 2 * old + 20) growColumns(*m, 2 * old + 20);
    return -1;
}

// Frees the slot and also drops free slots at the end of the list. From 4, -1, 6, releasing slot 2
// leaves a list of length 1. The caller cuts the companions to the returned length, or later
// pushes would land at the wrong index.
int GlobalNodeEngine::releaseSlotEntry(int slot, SxVec<int>& list) {
    list[slot] = -1;
    int n = list.count;
    while (n > 0 && list[n - 1] == -1) --n;
    list.count = n;
    const int f = familyOfList(*this, &list);
    freeHint_[f] = std::min(std::min(freeHint_[f], slot), n);
    return n;
}

// Finds the family through opcode_, so it has to run while the node still has its old code.
// beginDefine and deleteNode both keep to that order.
void GlobalNodeEngine::releaseSlot(int node) {
    if (!isNode(node) || opSlot_[node] < 0) return;
    const int f = familyOfCode(opcode_[node]);
    if (f == kNone) return;
    const int slot = opSlot_[node];
    opSlot_[node] = -1;
    auto strided = [&](SxVec<int>& list, SxVec<int>& args, SxVec<double>& c, SxVec<double>& d,
                       int st) {
        const int n = releaseSlotEntry(slot, list);
        // The companions hold st entries per slot, so their length is compared in slots and cut in
        // steps of st.
        if (n != args.count / st) {
            args.setCount(st * n);
            c.setCount(st * n);
            d.setCount(st * n);
        }
        return n;
    };
    switch (f) {
    case kS1: {
        const int old = s1Node_.count, n = releaseSlotEntry(slot, s1Node_);
        if (n < old) s1Arg_.setCount(n), s1Coef_.setCount(n), s1Offset_.setCount(n);
        break;
    }
    case kUn: {
        const int old = unNode_.count, n = releaseSlotEntry(slot, unNode_);
        if (n < old) {
            unArg_.setCount(n), unArgCoef_.setCount(n), unArgOffset_.setCount(n);
            unCoef_.setCount(n), unIntParam_.setCount(n), unRealParam_.setCount(n);
        }
        break;
    }
    case kSum:
        releaseSlotEntryAndTrim(slot, sumNode_, sumConst_);
        // The pattern's column stays in place for the next owner of the slot, but empty, so that
        // no old term is taken over.
        sumTerms_.count[slot] = 0;
        break;
    case kBil:
        releaseSlotEntryAndTrim(slot, bilNode_, bilCoef_);
        bilArgs_.count[slot] = 0;
        break;
    case kPrd:
        releaseSlotEntryAndTrim(slot, prdNode_, prdCoef_);
        prdFactors_.count[slot] = 0;
        break;
    case kDiv: {
        const int old = divNode_.count, n = releaseSlotEntry(slot, divNode_);
        if (n < old) divArgs_.setCount(2 * n), divCoef_.setCount(n);
        break;
    }
    case kPow: strided(powNode_, powArgs_, powArgCoef_, powArgOffset_, 2); break;
    case kMin: strided(minNode_, minArgs_, minArgCoef_, minArgOffset_, 2); break;
    case kMax: strided(maxNode_, maxArgs_, maxArgCoef_, maxArgOffset_, 2); break;
    case kJn2: {
        const int n = strided(jn2Node_, jn2Args_, jn2Coef_, jn2Offset_, 3);
        if (jn2State_.count > n) jn2State_.setCount(n);
        break;
    }
    default: break;
    }
}

// ---- removal and roots ----

void GlobalNodeEngine::detachNode(int node) {
    // The uses go first because the operands are found through the slot, which releaseSlot takes
    // from the node. A node without a slot has nothing to undo.
    if (!isNode(node) || opSlot_[node] < 0) return;
    removeUsesOfOperands(node);
    releaseSlot(node);
}

// The node gives up its definition and stays as a plain variable with its bounds. Its row entry
// becomes -9, a hole that rebuildRootList closes later. Row 0, which the node set-up reads as the
// objective row, keeps its entry.
void GlobalNodeEngine::clearNodeToVariable(int node) {
    ++changed_;
    detachNode(node);
    opcode_[node] = 1;
    const int row = nodeRow_[node];
    if (row >= 1) {
        nodeRow_[node] = -1;
        if (row < rowNode_.count) rowNode_[row] = -9;
    }
}

void GlobalNodeEngine::deleteNode(int node) {
    detachNode(node);
    opcode_[node] = -99;
    boundClass_[node] = 0;
    lower_[node] = upper_[node] = 0.0;
    // A column of -9 tells that the node is already on the free list. Without this test a second
    // deletion would list it twice, and newNode would give the same index to two owners.
    if (nodeCol_[node] != -9) {
        nodeCol_[node] = -9;
        freeNodes_.push(node);
    }
}

// Deletes the nodes that hold an LP column. Nodes already freed have -9 there and are passed over,
// so they are not listed twice.
int GlobalNodeEngine::deleteColumnNodes() {
    int deleted = 0;
    for (int node = 0; node < opcode_.count; ++node) {
        if (nodeCol_[node] < 0) continue;
        opcode_[node] = -99;
        boundClass_[node] = 0;
        lower_[node] = upper_[node] = 0.0;
        nodeCol_[node] = -9;
        freeNodes_.push(node);
        ++deleted;
    }
    return deleted;
}

// Closes the holes in the row list and renumbers what stays. Entry 0 keeps its place. A node stays
// only if its nodeRow_ is -1, so that field has to be cleared beforehand. With those cleared, the
// list 2, 5, -9, 5 becomes 2, 5 and the result is 2, given that node 5 is no variable.
int GlobalNodeEngine::rebuildRootList() {
    if (rowNode_.count == 0) return 0;
    int k = 1;
    for (int i = 1; i < rowNode_.count; ++i) {
        const int r = rowNode_[i];
        if (r < 0 || nodeRow_[r] != -1 || isVarCode(opcode_[r])) continue;
        nodeRow_[r] = k;  // a second entry of r is dropped now
        rowNode_[k++] = r;
    }
    const int removed = rowNode_.count - k;
    rowNode_.count = k;
    return removed;
}

// ---- definitions ----

namespace {
// Drops the node's operand uses and, when it changes family, its slot.
// Returns whether the node was defined before (not a fresh node).
bool beginDefine(GlobalNodeEngine& e, int node, int code) {
    const bool defined = e.opcode_[node] != 75;
    if (e.opSlot_[node] >= 0) {
        e.removeUsesOfOperands(node);
        // The slot is kept within a family, and acquireSlot then returns it at once. Going from 66
        // to 67 keeps it; going from 66 to 4 frees it. Both steps must come before the new code is
        // written below.
        if (familyOfCode(e.opcode_[node]) != familyOfCode(code)) e.releaseSlot(node);
    }
    e.opcode_[node] = code;
    return defined;
}

// A fresh node takes the image as its bounds; a node defined before keeps
// what it already knows (a row root its range) and is intersected with it.
void storeImage(GlobalNodeEngine& e, int node, bool defined, int code, double lower,
                double upper) {
    int& bc = (*e.curBoundClass_)[node];
    double& lo = (*e.curLower_)[node];
    double& up = (*e.curUpper_)[node];
    if (defined)
        e.intersectRecord(bc, lo, up, code, lower, upper);
    else
        copyBounds(bc, lo, up, code, lower, upper);
}
}  // namespace

// Defines the node as a * operand + b. A negative operand means there is none, and the node is
// fixed at b.
int GlobalNodeEngine::defineAffine(int node, int operand, double a, double b) {
    beginDefine(*this, node, 65);
    int s = acquireSlot(node, s1Node_, nullptr, nullptr, nullptr);
    if (s < 0) {
        s = s1Node_.count - 1;
        s1Arg_.push(operand), s1Coef_.push(a), s1Offset_.push(b);
    } else {
        s1Arg_[s] = operand, s1Coef_[s] = a, s1Offset_[s] = b;
    }
    opSlot_[node] = s;
    addUsesOfOperands(node);
    if (operand < 0) return fixToValue(NODE_TRIPLE(node), b);
    return affineNodeFromNode(node, operand, a, b);
}

// Defines the node as c * f(a * x + b), with n and d as parameters of f. A result of -1 means the
// bounds came out empty; the definition and its uses are recorded by then.
int GlobalNodeEngine::defineUnary(int node, int op, double c, int x, double a, double b, int n,
                                  double d) {
    beginDefine(*this, node, op);
    int s = acquireSlot(node, unNode_, nullptr, nullptr, nullptr);
    if (s < 0) {
        s = unNode_.count - 1;
        unArg_.push(x), unArgCoef_.push(a), unArgOffset_.push(b);
        unCoef_.push(c), unIntParam_.push(n), unRealParam_.push(d);
    } else {
        unArg_[s] = x, unArgCoef_[s] = a, unArgOffset_[s] = b;
        unCoef_[s] = c, unIntParam_[s] = n, unRealParam_[s] = d;
    }
    opSlot_[node] = s;
    addUsesOfOperands(node);
    // Image of f over the argument's interval, then scaled by c.
    int ac = 0, tc = 4;
    // Without an operand the argument is the single point b, held as class 0 with both sides
    // equal, and it goes through the same steps as an interval.
    double al = b, au = b, tl = 0.0, tu = 0.0;
    if (x >= 0) affineNodeBounds(ac, al, au, x, a, b);
    if (propagateUnary(tc, tl, tu, ac, al, au, op, n, d, 0) < 0 || isInfeasible()) return -1;
    scaleBounds(tc, tl, tu, c);
    // The operator's natural range (x^2 >= 0 over an interval around 0).
    if (applyOperatorRange(tc, tl, tu, op, n, d, c) < 0 || isInfeasible()) return -1;
    return intersectNodeRecord(node, tc, tl, tu);
}

// Covers the four families with a fixed number of operands: two for 19, 52 and 53, three for the
// junction, code 59. The junction takes its second operand where the first one's affine value is 0
// or more, and its third where it is negative.
int GlobalNodeEngine::defineSelect(int node, int code, const int* operands, const double* a,
                                   const double* b) {
    beginDefine(*this, node, code);
    SxVec<int>* list = nullptr;
    SxVec<int>* args = nullptr;
    SxVec<double>* coef = nullptr;
    SxVec<double>* off = nullptr;
    int st = 2;
    switch (code) {
    case 19: list = &powNode_, args = &powArgs_, coef = &powArgCoef_, off = &powArgOffset_; break;
    case 52: list = &minNode_, args = &minArgs_, coef = &minArgCoef_, off = &minArgOffset_; break;
    case 53: list = &maxNode_, args = &maxArgs_, coef = &maxArgCoef_, off = &maxArgOffset_; break;
    default:
        list = &jn2Node_, args = &jn2Args_, coef = &jn2Coef_, off = &jn2Offset_;
        st = 3;
        break;
    }
    int s = acquireSlot(node, *list, nullptr, nullptr, nullptr);
    if (s < 0) {
        s = list->count - 1;
        for (int k = 0; k < st; ++k) args->push(operands[k]), coef->push(a[k]), off->push(b[k]);
        if (code == 59) {
            // The state vector may be shorter than the slot list. It is filled up first, so that
            // the pushed entry lands at index s.
            if (jn2State_.count < s) jn2State_.resize(s);
            jn2State_.push(0);
        }
    } else {
        for (int k = 0; k < st; ++k) {
            (*args)[st * s + k] = operands[k];
            (*coef)[st * s + k] = a[k];
            (*off)[st * s + k] = b[k];
        }
        if (code == 59) jn2State_[s] = 0;
    }
    opSlot_[node] = s;
    addUsesOfOperands(node);
    // Codes 19, 52 and 53 get no bounds here; those of the node stay as they were.
    if (code != 59) return 0;
    int sc = 0;
    double sl = b[0], su = b[0];
    if (operands[0] >= 0) affineNodeBounds(sc, sl, su, operands[0], a[0], b[0]);
    int branch = 0;
    // A condition within [0, 3] settles on branch 1 and one within [-2, -1] on branch 2. With [-2,
    // 0] both remain possible, as 0 belongs to branch 1, so the node gets the hull of the two.
    if (bound_class.hasLower[sc] && sl >= 0.0)
        branch = 1;
    else if (bound_class.hasUpper[sc] && su < 0.0)
        branch = 2;
    if (branch == 0) return propagateJunctionHull(node);
    if (operands[branch] < 0) return fixToValue(NODE_TRIPLE(node), b[branch]);
    return affineNodeFromNode(node, operands[branch], a[branch], b[branch]);
}

// Defines coef * numerator / denominator and bounds it by the reciprocal of the denominator times
// the numerator. With denominator [2, 4], numerator [1, 3] and coef 2 the steps give [0.25, 0.5],
// then [0.25, 1.5], then [0.5, 3]. The result is 1 on both paths, so an empty reciprocal shows
// only through isInfeasible().
int GlobalNodeEngine::defineDivision(int node, double coef, int numerator, int denominator) {
    const bool defined = beginDefine(*this, node, 6);
    int s = acquireSlot(node, divNode_, nullptr, nullptr, nullptr);
    if (s < 0) {
        s = divNode_.count - 1;
        divArgs_.push(numerator), divArgs_.push(denominator), divCoef_.push(coef);
    } else {
        divArgs_[2 * s] = numerator, divArgs_[2 * s + 1] = denominator, divCoef_[s] = coef;
    }
    opSlot_[node] = s;
    addUsesOfOperands(node);
    int ic = 4, dc = 0;
    double il = 0, iu = 0, dl = 0, du = 0;
    readNodeBounds(dc, dl, du, denominator);
    propagateUnary(ic, il, iu, dc, dl, du, 2, -1, 0.0, 0);
    if (isInfeasible()) return 1;
    // A negative numerator stands for the constant 1, so the reciprocal itself is the image before
    // scaling.
    int pc = ic;
    double pl = il, pu = iu;
    if (numerator >= 0) {
        int nc = 0;
        double nl = 0, nu = 0;
        readNodeBounds(nc, nl, nu, numerator);
        productBounds(pc, pl, pu, ic, il, iu, nc, nl, nu);
    }
    scaleBounds(pc, pl, pu, coef);
    storeImage(*this, node, defined, pc, pl, pu);
    return 1;
}

// With x in [1, 2], y in [3, 4] and coef -1, the product [3, 8] becomes [-8, -3] as the node's
// image. If one operand is negative it counts as a factor of 1, and the bounds of the other are
// taken.
int GlobalNodeEngine::defineBilinear(int node, double coef, int x, int y) {
    const bool defined = beginDefine(*this, node, 66);
    int s = acquireSlot(node, bilNode_, &bilArgs_, nullptr, nullptr);
    if (s < 0) {
        s = bilNode_.count - 1;
        bilCoef_.push(coef);
    } else {
        bilCoef_[s] = coef;
    }
    bilArgs_.count[s] = 0;
    bilArgs_.appendGrow(s, x);
    bilArgs_.appendGrow(s, y);
    opSlot_[node] = s;
    addUsesOfOperands(node);
    int pc = 4;
    double pl = 0, pu = 0;
    if (x >= 0 && y >= 0)
        productOfTwoNodes(pc, pl, pu, x, y);
    else if (x >= 0 || y >= 0)
        readNodeBounds(pc, pl, pu, x >= 0 ? x : y);
    // The node is coef*x*y: its bounds carry the coefficient.
    if (coef != 1.0) scaleBounds(pc, pl, pu, coef);
    storeImage(*this, node, defined, pc, pl, pu);
    return 0;
}

int GlobalNodeEngine::defineBilinearScaled(int node, double coef, int x, int y) {
    return defineBilinear(node, coef, x, y);
}

// Shares slots and coefficients with the two-factor products; code 67 and the length of the
// operand column tell them apart.
int GlobalNodeEngine::defineMultilinear(int node, double coef, int count, const int* operands) {
    const bool defined = beginDefine(*this, node, 67);
    int s = acquireSlot(node, bilNode_, &bilArgs_, nullptr, nullptr);
    if (s < 0) {
        s = bilNode_.count - 1;
        bilCoef_.push(coef);
    } else {
        bilCoef_[s] = coef;
    }
    bilArgs_.count[s] = 0;
    for (int k = 0; k < count; ++k) bilArgs_.appendGrow(s, operands[k]);
    opSlot_[node] = s;
    addUsesOfOperands(node);
    int pc = 4;
    double pl = 0, pu = 0;
    productOfList(pc, pl, pu, count, bilArgs_.colRows(s));
    scaleBounds(pc, pl, pu, coef);
    storeImage(*this, node, defined, pc, pl, pu);
    return 0;
}

// A null exponents pointer means an exponent of 1 for each factor. The factors must be stored
// before productImage runs, since it gets just the node and reads them from the slot.
int GlobalNodeEngine::defineMonomial(int node, double coef, int count, const int* operands,
                                     const int* exponents) {
    beginDefine(*this, node, 7);
    int s = acquireSlot(node, prdNode_, &prdFactors_, nullptr, nullptr);
    if (s < 0) {
        s = prdNode_.count - 1;
        prdCoef_.push(coef);
    } else {
        prdCoef_[s] = coef;
    }
    prdFactors_.count[s] = 0;
    for (int k = 0; k < count; ++k)
        prdFactors_.appendGrow(s, operands[k], exponents ? exponents[k] : 1);
    opSlot_[node] = s;
    addUsesOfOperands(node);
    return productImage(node);
}

// Defines constant plus the sum of coefs times operands. The bounds are computed from those of the
// operands in the selected set, so these must be set before.
int GlobalNodeEngine::defineSum(int node, int count, const int* operands, const double* coefs,
                                double constant) {
    beginDefine(*this, node, 4);
    int s = acquireSlot(node, sumNode_, &sumTerms_, nullptr, nullptr);
    if (s < 0) {
        s = sumNode_.count - 1;
        sumConst_.push(constant);
    } else {
        sumConst_[s] = constant;
    }
    sumTerms_.clearColumn(s, count);
    for (int k = 0; k < count; ++k) sumTerms_.append(s, operands[k], coefs[k]);
    opSlot_[node] = s;
    addUsesOfOperands(node);
    return propagateLinearRow(NODE_TRIPLE(node), count, sumTerms_.colRows(s),
                              sumTerms_.colValues(s), constant, curBoundClass_->data,
                              curLower_->data, curUpper_->data, 0);
}

// The factor applies to the constant as well: 3x + 1 with factor 2 is stored as 6x + 2. The
// coefficients are scaled in a copy, as the caller's array is const.
int GlobalNodeEngine::defineSumScaled(int node, double factor, int count, const int* operands,
                                      const double* coefs, double constant) {
    if (factor == 1.0) return defineSum(node, count, operands, coefs, constant);
    std::vector<double> c(coefs, coefs + count);
    for (double& v : c) v *= factor;
    return defineSum(node, count, operands, c.data(), constant * factor);
}

// ---- canonical linear form ----

int GlobalNodeEngine::canonicalLinear(SxVec<int>& outNodes, SxVec<double>& outCoefs,
                                      double& constant, int count, const int* operands,
                                      const double* coefs) {
    // The outputs are emptied and filled while the inputs are still being read, so operands and
    // coefs must not point into them.
    outNodes.count = 0;
    outCoefs.count = 0;
    coverNodes(linPos_, opcode_.count, -1);
    // From ten entries on, the position of a node is looked up in linPos_ instead of by a search.
    // A short input can still reach ten entries when a sum is opened up, and place then switches
    // over and enters what is there.
    bool mapped = count >= 10;
    int changes = 0;
    // Sum of the parts' sizes per entry: what cancels to rounding noise of
    // its parts goes, a small coefficient of its own stays (an objective in
    // small units has only such).
    std::vector<double> parts;
    auto place = [&](int m, double c) {
        int p = -1;
        if (mapped) {
            p = linPos_[m];
        } else {
            for (int k = 0; k < outNodes.count; ++k)
                if (outNodes[k] == m) {
                    p = k;
                    break;
                }
        }
        if (p >= 0) {
            outCoefs[p] += c;
            parts[static_cast<size_t>(p)] += std::fabs(c);
            ++changes;
            return;
        }
        outNodes.push(m);
        outCoefs.push(c);
        parts.push_back(std::fabs(c));
        if (mapped) {
            linPos_[m] = outNodes.count - 1;
        } else if (outNodes.count >= 10) {
            mapped = true;
            for (int k = 0; k < outNodes.count; ++k) linPos_[outNodes[k]] = k;
        }
    };
    for (int t = 0; t < count; ++t) {
        int m = operands[t];
        double c = coefs[t];
        if (c == 0.0 || std::isnan(c) || m == -999) {
            ++changes;
            continue;
        }
        // A negative operand marks a constant, so its coefficient goes into the constant. The
        // value -999 was sorted out above and adds nothing.
        if (m < 0) {
            constant += c;
            ++changes;
            continue;
        }
        // Follows definitions with a single operand, adjusting m, c and the constant on the way.
        // It runs before the test for a sum because the chain can end in one.
        if (resolveSingleChain(m, c, constant) > 0) ++changes;
        if (m < 0) {
            ++changes;  // folded into the constant
            continue;
        }
        if (opcode_[m] != 4 || opSlot_[m] < 0) {
            place(m, c);
            continue;
        }
        ++changes;  // the sum itself ends as no entry
        const int s = opSlot_[m];
        // Opens the sum in place: 2 * (3x + y + 5) adds 10 to the constant and places 6x and 2y.
        // This goes one level deep; the sum's own operands are not opened further.
        constant += c * sumConst_[s];
        const int n = sumTerms_.count[s];
        const int* ops = sumTerms_.colRows(s);
        const double* cs = sumTerms_.colValues(s);
        for (int k = 0; k < n; ++k) {
            const double e = cs[k];
            if (e == 0.0 || std::isnan(e)) continue;
            if (bound_class.fixed[(*curBoundClass_)[ops[k]]])
                constant += e * c * (*curLower_)[ops[k]];
            else
                place(ops[k], e * c);
        }
    }
    // linPos_ must be back at -1 throughout for the next call. This has to happen before the
    // filter below, which removes nodes from the list whose positions would then stay set.
    if (mapped)
        for (int k = 0; k < outNodes.count; ++k) linPos_[outNodes[k]] = -1;
    // Coefficients that cancelled go.
    int kept = 0;
    // In doubles, 0.3 - 0.1 - 0.2 leaves about -2.8e-17. Its parts add up to 0.6, so the limit is
    // 6e-16 and the entry goes. A lone coefficient of 1e-20 is compared with 1e-35 and stays.
    for (int k = 0; k < outNodes.count; ++k)
        if (!(std::fabs(outCoefs[k]) <= 1e-15 * parts[static_cast<size_t>(k)])) {
            outNodes[kept] = outNodes[k];
            outCoefs[kept++] = outCoefs[k];
        }
    if (kept < outNodes.count) ++changes;
    outNodes.count = outCoefs.count = kept;
    if (kept >= 2) {
        // Ascending node order gives equal sums equal lists. Input in order or exactly reversed is
        // common enough to be spotted in one pass, and only other orders are sorted. Nodes are
        // distinct here, so the strict comparisons hold.
        bool up = true, down = true;
        for (int k = 1; k < kept; ++k) {
            if (outNodes[k] <= outNodes[k - 1]) up = false;
            if (outNodes[k] >= outNodes[k - 1]) down = false;
        }
        if (down) {
            std::reverse(outNodes.data, outNodes.data + kept);
            std::reverse(outCoefs.data, outCoefs.data + kept);
        } else if (!up) {
            SxVec<int> perm;
            outNodes.sortOrder(perm);
            applyPermutationIntDouble(kept, perm.data, outNodes.data, outCoefs.data);
        }
    }
    return changes;
}

// Rewrites the expression as coef * node + constant. With no term left, node is -1 and the
// constant is the value; a single term is returned as itself; longer ones are represented by a sum
// node. It uses linNodes_ and linCoefs_ as work space, so the inputs must not lie there.
int GlobalNodeEngine::reduceLinear(int& node, double& coef, double& constant, int count,
                                   const int* operands, const double* coefs,
                                   double initialConstant) {
    constant = initialConstant;
    const int changes = canonicalLinear(linNodes_, linCoefs_, constant, count, operands, coefs);
    if (linNodes_.count == 0) {
        node = -1;
        coef = 0.0;
    } else if (linNodes_.count == 1) {
        node = linNodes_[0];
        coef = linCoefs_[0];
    } else {
        double r = 1.0;
        findSumTerm(node, r, linNodes_.count, linNodes_.data, linCoefs_.data);
        coef = r;
        // The sum node carries a constant of its own that coef multiplies along. For 2x + 2y + 7
        // and a node x + y + 3, r is 2 and the constant becomes 7 - 6 = 1.
        if (node >= 0) constant -= sumConst_[opSlot_[node]] * r;
    }
    return changes;
}

// ---- collections ----

void GlobalNodeEngine::collectNodesOfCode(int code, const SxVec<int>& list,
                                          SxVec<int>& out) const {
    out.count = 0;
    for (int k = 0; k < list.count; ++k) {
        const int m = list[k];
        // Free slots appear as -1 in the family lists, hence the test before opcode_ is read.
        // Nodes with column -8 are left out.
        if (m >= 0 && opcode_[m] == code && nodeCol_[m] != -8) out.push(m);
    }
}

// A nonzero mark cuts off the whole subtree below that node, not just the node. A null mark walks
// everything.
void GlobalNodeEngine::collectVariableLeaves(int node, const int* mark, SxVec<int>& out) const {
    // Depth first with an explicit stack; a leaf is listed once per path.
    std::vector<int> stack{node};
    while (!stack.empty()) {
        const int m = stack.back();
        stack.pop_back();
        if (m < 0 || (mark && mark[m])) continue;
        if (isVarCode(opcode_[m])) {
            out.push(m);
            continue;
        }
        int n = 0;
        const int* ops = nullptr;
        getOperands(m, n, ops);
        // Pushed in reverse, so the operands come off the stack from first to last and the leaves
        // are listed in expression order.
        for (int k = n - 1; k >= 0; --k) stack.push_back(ops[k]);
    }
}

// ---- compaction ----

void GlobalNodeEngine::compactFamilies() {
    // Rebuilds the variable lists by opcode, counting first so that each is allocated once at its
    // size. It then closes the gaps in six of the families. Slot numbers change, so a slot read
    // before the call must be read again from opSlot_.
    contVarNodes_.count = intVarNodes_.count = viaNodes_.count = 0;
    int nc = 0, ni = 0, nv = 0;
    for (int m = 0; m < opcode_.count; ++m) {
        const int c = opcode_[m];
        nc += c == 1, ni += c == 71, nv += c == 72;
    }
    contVarNodes_.reallocate(nc, 0);
    intVarNodes_.reallocate(ni, 0);
    viaNodes_.reallocate(nv, 0);
    for (int m = 0; m < opcode_.count; ++m) {
        const int c = opcode_[m];
        if (c == 1) contVarNodes_.push(m);
        if (c == 71) intVarNodes_.push(m);
        if (c == 72) viaNodes_.push(m);
    }
    // Occupied slots move down over the free ones; move(from, to) carries
    // the companions.
    auto compact = [&](SxVec<int>& list, auto move) {
        int k = 0;
        for (int s = 0; s < list.count; ++s) {
            const int owner = list[s];
            if (owner < 0) continue;
            // k cannot pass s, and slot k is free or already moved by then, so no live entry is
            // overwritten. Updating opSlot_ along with the list keeps the two pointing at each
            // other.
            if (s != k) {
                list[k] = owner;
                list[s] = -1;
                opSlot_[owner] = k;
                move(s, k);
            }
            ++k;
        }
        list.count = k;
        return k;
    };
    int n = compact(s1Node_, [&](int s, int k) {
        s1Arg_[k] = s1Arg_[s], s1Coef_[k] = s1Coef_[s], s1Offset_[k] = s1Offset_[s];
    });
    s1Arg_.setCount(n), s1Coef_.setCount(n), s1Offset_.setCount(n);
    n = compact(unNode_, [&](int s, int k) {
        unArg_[k] = unArg_[s], unArgCoef_[k] = unArgCoef_[s], unArgOffset_[k] = unArgOffset_[s];
        unCoef_[k] = unCoef_[s], unIntParam_[k] = unIntParam_[s];
        unRealParam_[k] = unRealParam_[s];
    });
    unArg_.setCount(n), unArgCoef_.setCount(n), unArgOffset_.setCount(n);
    unCoef_.setCount(n), unIntParam_.setCount(n), unRealParam_.setCount(n);
    n = compact(divNode_, [&](int s, int k) {
        divArgs_[2 * k] = divArgs_[2 * s], divArgs_[2 * k + 1] = divArgs_[2 * s + 1];
        divCoef_[k] = divCoef_[s];
    });
    divArgs_.setCount(2 * n), divCoef_.setCount(n);
    n = compact(jn2Node_, [&](int s, int k) {
        for (int j = 0; j < 3; ++j) {
            jn2Args_[3 * k + j] = jn2Args_[3 * s + j];
            jn2Coef_[3 * k + j] = jn2Coef_[3 * s + j];
            jn2Offset_[3 * k + j] = jn2Offset_[3 * s + j];
        }
        if (s < jn2State_.count) jn2State_[k] = jn2State_[s];
    });
    jn2Args_.setCount(3 * n), jn2Coef_.setCount(3 * n), jn2Offset_.setCount(3 * n);
    if (jn2State_.count > n) jn2State_.setCount(n);
    n = compact(sumNode_, [&](int s, int k) {
        sumConst_[k] = sumConst_[s];
        // The columns change places instead of being copied, so the operand data needs no moving
        // and the emptied column stays usable.
        sumTerms_.swapColumns(s, k);
    });
    sumConst_.setCount(n);
    n = compact(bilNode_, [&](int s, int k) {
        bilCoef_[k] = bilCoef_[s];
        bilArgs_.swapColumns(s, k);
    });
    bilCoef_.setCount(n);
    // Zero is a valid hint for every layout, including the families not compacted here. It costs
    // the next acquireSlot one scan from the start.
    for (int& h : freeHint_) h = 0;
}

// Sorts the keys, adds up the counts of equal ones and drops those that sum to zero. Keys 5, 2, 5
// with counts 1, 3, -1 leave the key 2 with count 3.
void mergeCountedKeys(SxVec<int>& keys, SxVec<int>& counts) {
    const int n = keys.count;
    if (n == 0) return;
    SxVec<int> perm;
    keys.sortOrder(perm);
    applyPermutation2(n, perm.data, keys.data, counts.data);
    int k = -1;
    // Works in place: k stays at or below i, so a write does not reach an entry that is still to
    // be read.
    for (int i = 0; i < n; ++i) {
        if (k >= 0 && keys[k] == keys[i])
            counts[k] += counts[i];
        else {
            keys[++k] = keys[i];
            counts[k] = counts[i];
        }
    }
    int kept = 0;
    for (int i = 0; i <= k; ++i)
        if (counts[i] != 0) keys[kept] = keys[i], counts[kept++] = counts[i];
    keys.count = counts.count = kept;
}
