// Node tests, operator-family accessors, use-count searches, row links,
// folding of fixed nodes and the branching hand-over of the node engine.
#include <cmath>

#include "simplex/bound_triples.h"
#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {
constexpr double kFixTol = 5e-9;
// isNode runs first because opSlot_ is indexed by node. A negative slot means the node has no
// operator data to read.
bool hasSlot(const GlobalNodeEngine& e, int node) {
    return e.isNode(node) && e.opSlot_[node] >= 0;
}
}  // namespace

int GlobalNodeEngine::isContinuousVariableNode(int node) const {
    return (opcode_[node] == 1 && (*curBoundClass_)[node] < 5) ? 1 : 0;
}

int GlobalNodeEngine::isVariableNode(int node) const {
    const int c = opcode_[node];
    return (c == 1 || c == 71 || c == 72) ? 1 : 0;
}

int GlobalNodeEngine::isLeafNode(int node) const {
    return (opcode_[node] == 0 || isVariableNode(node)) ? 1 : 0;
}

// nodeCol_ holds two things: a column number when it is 0 or more, and the mark -8. The live-user
// searches below pass over nodes with that mark.
int GlobalNodeEngine::isColumnMarked(int node) const { return nodeCol_[node] == -8 ? 1 : 0; }

// A node counts as used while it is the objective node or has a variable link, a user or a row.
// The size tests treat a node past the end of a link array as having no entry there. Marked users
// still count here.
int GlobalNodeEngine::isUnusedNode(int node) const {
    if (node == objNode_) return 0;
    if (node < nodeVar_.count && nodeVar_[node] >= 0) return 0;
    if (node < users_.nCols() && users_.count[node] > 0) return 0;
    if (node < nodeRow_.count && nodeRow_[node] >= 0) return 0;
    return 1;
}

int GlobalNodeEngine::isLogOfShifted(int node, int arg, double x) const {
    if (!hasSlot(*this, node) || opcode_[node] != 8) return 0;
    const int s = opSlot_[node];
    if (unArg_[s] != arg) return 0;
    // Compares the shift after the inner coefficient is factored out: an argument 2*w + 6 equals
    // 2*(w + 3), so it matches x = 3. The factor 2 itself is not compared.
    return std::fabs(unArgOffset_[s] / unArgCoef_[s] - x) <= kFixTol ? 1 : 0;
}

// Operands are compared position by position, so the same operands in another order do not match.
// The coefficient is not compared either; a caller that merges two nodes has to account for it.
int GlobalNodeEngine::isSameBilinear(int node, int count, const int* operands) const {
    const int c = opcode_[node];
    if ((c != 66 && c != 67) || opSlot_[node] < 0) return 0;
    const int s = opSlot_[node];
    if (bilArgs_.count[s] != count) return 0;
    const int* ops = bilArgs_.colRows(s);
    for (int k = 0; k < count; ++k)
        if (ops[k] != operands[k]) return 0;
    return 1;
}

int GlobalNodeEngine::isSameProduct(int node, int count, const int* factors,
                                    const int* exponents) const {
    if (opcode_[node] != 7 || opSlot_[node] < 0) return 0;
    const int s = opSlot_[node];
    if (prdFactors_.count[s] != count) return 0;
    const int* f = prdFactors_.colRows(s);
    const int* e = prdFactors_.colValues(s);
    for (int k = 0; k < count; ++k) {
        if (f[k] != factors[k]) return 0;
        // A null exponent list stands for exponent 1 on every factor.
        if (e[k] != (exponents ? exponents[k] : 1)) return 0;
    }
    return 1;
}

int GlobalNodeEngine::isTwoOperandBilinear(int node) const {
    if (!hasSlot(*this, node) || !isBilinearNode(node)) return 0;
    return bilArgs_.count[opSlot_[node]] == 2 ? 1 : 0;
}

int GlobalNodeEngine::nodeSignKnown(int node) const { return signCodeKnown(sign_[node]); }

int GlobalNodeEngine::isUnitSignNode(int node) const {
    const int code = (*curBoundClass_)[node];
    if (code < 5 || code > 10 || !nodeSignKnown(node)) return 0;
    return (tol_sign((*curUpper_)[node] - 1.0, kFixTol) == 0 &&
            tol_sign((*curLower_)[node] + 1.0, kFixTol) == 0)
               ? 1
               : 0;
}

// Tests just the strict sign codes: 1 excludes zero and below, -1 zero and above, -6 zero alone.
// Other codes, 2 and -2 among them, report no violation whatever x is.
int GlobalNodeEngine::violatesNodeSign(int node, double x) const {
    switch (sign_[node]) {
    case 1: return tol_sign(x, 1e-50) <= 0 ? 1 : 0;
    case -1: return tol_sign(x, 1e-50) >= 0 ? 1 : 0;
    case -6: return tol_sign(x, 1e-50) == 0 ? 1 : 0;
    default: return 0;
    }
}

// Returns a position in the list, not a node, and -1 when every entry is present and unfixed. The
// test for a negative index must come first, since it guards the lookup of the bound class.
int GlobalNodeEngine::firstFixedOrAbsent(int n, const int* nodes) const {
    for (int k = 0; k < n; ++k)
        if (nodes[k] < 0 || bound_class.fixed[(*curBoundClass_)[nodes[k]]]) return k;
    return -1;
}

// For opcode 65 and the unary operators j is ignored. Fixed-size operators keep their operands
// side by side, so operand 1 of a division in slot 4 sits at index 9, and operand 1 of a
// three-operand node in that slot at 13. j itself is not range-checked.
int GlobalNodeEngine::operand(int node, int j) const {
    if (!hasSlot(*this, node)) return -1;
    const int code = opcode_[node], s = opSlot_[node];
    if (code == 65) return s1Arg_[s];
    if (isUnaryOperator(code)) return unArg_[s];
    switch (code) {
    case 4: return sumTerms_.colRows(s)[j];
    case 66:
    case 67: return bilArgs_.colRows(s)[j];
    case 7: return prdFactors_.colRows(s)[j];
    case 6: return divArgs_[2 * s + j];
    case 19: return powArgs_[2 * s + j];
    case 52: return minArgs_[2 * s + j];
    case 53: return maxArgs_[2 * s + j];
    case 59: return jn2Args_[3 * s + j];
    default: return -1;
    }
}

// Has no guard, unlike operand: the node must own a slot and be unary or of opcode 65.
int GlobalNodeEngine::unaryOperand(int node) const {
    const int s = opSlot_[node];
    return opcode_[node] == 65 ? s1Arg_[s] : unArg_[s];
}

// Opcode 65 stores no outer coefficient, so 1.0 is the neutral answer.
double GlobalNodeEngine::outerCoef(int node) const {
    return opcode_[node] == 65 ? 1.0 : unCoef_[opSlot_[node]];
}

void GlobalNodeEngine::powerParams(int node, int& n, double& a) const {
    const int code = opcode_[node], s = opSlot_[node];
    if (code == 2) {
        n = unIntParam_[s];
        a = n;
    } else if (code == 3 || code == 70) {
        a = unRealParam_[s];
        // For real exponents n carries just the sign of a: a = -2.5 gives n = -1, not a rounded
        // exponent.
        n = a > 0 ? 1 : (a < 0 ? -1 : 0);
    } else {
        n = 1;
        a = 1.0;
    }
}

void GlobalNodeEngine::powerParamsWithCoef(int node, int& n, double& a, double& coef) const {
    powerParams(node, n, a);
    coef = outerCoef(node);
}

// Delivers the argument of the operator as c*arg + d. Opcode 65 keeps these values in its own s1
// arrays, the unary operators in the un arrays, and callers need not know which.
void GlobalNodeEngine::innerAffine(int node, int& arg, double& c, double& d) const {
    const int s = opSlot_[node];
    if (opcode_[node] == 65) {
        arg = s1Arg_[s];
        c = s1Coef_[s];
        d = s1Offset_[s];
    } else {
        arg = unArg_[s];
        c = unArgCoef_[s];
        d = unArgOffset_[s];
    }
}

void GlobalNodeEngine::innerAffineWithCoef(int node, double& coef, int& arg, double& c,
                                           double& d) const {
    innerAffine(node, arg, c, d);
    coef = outerCoef(node);
}

// Reads the node as coef * (c*arg + d)^n. The opcode is not checked, so the caller must have
// established that it is an integer power with a slot.
void GlobalNodeEngine::intPowerTerm(int node, double& coef, int& n, int& arg, double& c,
                                    double& d) const {
    const int s = opSlot_[node];
    coef = unCoef_[s];
    n = unIntParam_[s];
    arg = unArg_[s];
    c = unArgCoef_[s];
    d = unArgOffset_[s];
}

void GlobalNodeEngine::realPowerTerm(int node, double& coef, double& a, int& arg, double& c,
                                     double& d) const {
    const int s = opSlot_[node];
    coef = unCoef_[s];
    a = unRealParam_[s];
    arg = unArg_[s];
    c = unArgCoef_[s];
    d = unArgOffset_[s];
}

void GlobalNodeEngine::expTerm(int node, double& coef, int& arg, double& c) const {
    const int s = opSlot_[node];
    coef = unCoef_[s];
    // c*exp(a*x + b) reads (c*e^b)*exp(a*x).
    if (unArgOffset_[s] != 0.0) coef *= std::exp(unArgOffset_[s]);
    arg = unArg_[s];
    c = unArgCoef_[s];
}

// The pointer leads into the engine's own storage rather than to a copy. Code that rewrites nodes
// while walking such a list should copy it first, as eliminateFromRow does for sums.
void GlobalNodeEngine::productFactors(int node, int& count, const int*& factors) const {
    const int s = opSlot_[node];
    count = prdFactors_.count[s];
    factors = prdFactors_.colRows(s);
}

void GlobalNodeEngine::productTerm(int node, double& coef, int& count, const int*& factors,
                                   const int*& exponents) const {
    const int s = opSlot_[node];
    productFactors(node, count, factors);
    exponents = prdFactors_.colValues(s);
    coef = prdCoef_[s];
}

void GlobalNodeEngine::bilinearTerm(int node, double& coef, int& count,
                                    const int*& operands) const {
    const int s = opSlot_[node];
    coef = bilCoef_[s];
    count = bilArgs_.count[s];
    operands = bilArgs_.colRows(s);
}

// Reads two operands without looking at the count; isTwoOperandBilinear is the matching test to
// make beforehand.
void GlobalNodeEngine::bilinearPair(int node, int& first, int& second) const {
    const int* ops = bilArgs_.colRows(opSlot_[node]);
    first = ops[0];
    second = ops[1];
}

void GlobalNodeEngine::divisionPair(int node, int& num, int& den) const {
    const int s = opSlot_[node];
    num = divArgs_[2 * s];
    den = divArgs_[2 * s + 1];
}

// Presents numerator and denominator as a two-entry list, the same shape that bilinearTerm
// delivers.
void GlobalNodeEngine::divisionTerm(int node, double& coef, int& count,
                                    const int*& pair) const {
    const int s = opSlot_[node];
    coef = divCoef_[s];
    count = 2;
    pair = divArgs_.data + 2 * s;
}

void GlobalNodeEngine::sumOperands(int node, int& count, const int*& operands) const {
    const int s = opSlot_[node];
    count = sumTerms_.count[s];
    operands = sumTerms_.colRows(s);
}

void GlobalNodeEngine::sumTermsOf(int node, int& count, const int*& operands,
                                  const double*& coefs) const {
    sumOperands(node, count, operands);
    coefs = sumTerms_.colValues(opSlot_[node]);
}

// Together the outputs read node = constant + sum of coefs[k] * operands[k]. The two lists run in
// parallel, so entry k of one belongs to entry k of the other.
void GlobalNodeEngine::sumTerm(int node, int& count, const int*& operands, const double*& coefs,
                               double& constant) const {
    sumTermsOf(node, count, operands, coefs);
    constant = sumConst_[opSlot_[node]];
}

int GlobalNodeEngine::junctionOperand(int node, int j) const {
    return jn2Args_[3 * opSlot_[node] + j];
}

// Marked users are not skipped here, in contrast to firstLiveUser.
int GlobalNodeEngine::firstUserWithOpcode(int node, int code) const {
    const int* u = users_.colRows(node);
    for (int k = 0; k < users_.count[node]; ++k)
        if (opcode_[u[k]] == code) return u[k];
    return -1;
}

int GlobalNodeEngine::countWithOpcode(int code, int n, const int* nodes) const {
    int c = 0;
    for (int k = 0; k < n; ++k)
        if (opcode_[nodes[k]] == code) ++c;
    return c;
}

int GlobalNodeEngine::firstLiveUser(int node) const { return firstLiveUserExcept(node, -1); }

// Passing -1 as `excluded` excludes nobody, since users are node indices from 0 up. If a node is
// listed twice as a user, excluding it passes over both entries.
int GlobalNodeEngine::firstLiveUserExcept(int node, int excluded) const {
    const int* u = users_.colRows(node);
    for (int k = 0; k < users_.count[node]; ++k)
        if (u[k] != excluded && nodeCol_[u[k]] != -8) return u[k];
    return -1;
}

void GlobalNodeEngine::countLiveUsers(int node, int& users, int& live) const {
    const int* u = users_.colRows(node);
    users = users_.count[node];
    live = 0;
    for (int k = 0; k < users; ++k)
        if (nodeCol_[u[k]] != -8) ++live;
}

// Counting stops as soon as the limit is exceeded, so count is exact up to the limit and limit + 1
// means "more". With limit 2 a result of 3 says three or more live users. position is where the
// scan stopped, or the list length if it ran through.
void GlobalNodeEngine::countLiveUsersUpTo(int node, int limit, int& position, int& count) const {
    const int* u = users_.colRows(node);
    count = 0;
    for (position = 0; position < users_.count[node]; ++position) {
        if (nodeCol_[u[position]] != -8) ++count;
        if (count > limit) break;
    }
}

int GlobalNodeEngine::rowOfNode(int node) const {
    if (rowNode_.count == 0) return -1;
    // Row 0 is compared directly because objectiveSubstitution moves rowNode_[0] without updating
    // nodeRow_.
    if (rowNode_[0] == node) return 0;
    return nodeRow_[node];
}

// Clears both directions of the link. The value -9 marks the row as having no root, and the test
// on root lets an already unlinked row pass.
void GlobalNodeEngine::unlinkRow(int row) {
    const int root = rowNode_[row];
    rowNode_[row] = -9;
    if (root >= 0) nodeRow_[root] = -1;
}

// The node must currently have a row, because the row number is used as an index without a test.
void GlobalNodeEngine::unlinkNodeRow(int node) {
    const int row = nodeRow_[node];
    nodeRow_[node] = -1;
    rowNode_[row] = -9;
}

void GlobalNodeEngine::substituteVariable(int node, double x) {
    for (int i = 0; i < varNode_.count; ++i) {
        if (varNode_[i] != node) continue;
        // The variable reads varScale_*node + varShift_. With scale 2, shift 1 and x = 3 it
        // becomes the constant 7. The shift has to be computed before the scale is reset. Several
        // variables may share the node, so the loop runs to the end.
        varShift_[i] = varScale_[i] * x + varShift_[i];
        varScale_[i] = 1.0;
        varNode_[i] = -1;
    }
    nodeVar_[node] = -1;
}

// Moves a fixed node's value into the constants of whatever refers to it. The value comes from
// lower_, so the node must already be fixed there. With objScale_ 3, objConst_ 1 and value 2 the
// constant becomes 7 and the scale 0.
void GlobalNodeEngine::foldFixedNode(int node) {
    const double v = lower_[node];
    if (node == objNode_) {
        if (v != 0.0) objConst_ += objScale_ * v;
        objScale_ = 0.0;
        objNode_ = -1;
    }
    // Row 0 is handled apart from objNode_, since objectiveSubstitution can leave the two at
    // different nodes.
    if (rowNode_.count > 0 && rowNode_[0] == node) {
        if (v != 0.0) objRowConst_ += objRowScale_ * v;
        rowNode_[0] = -1;
        objRowScale_ = 0.0;
    }
    if (node < nodeVar_.count && nodeVar_[node] >= 0) substituteVariable(node, v);
}

int GlobalNodeEngine::isDivisionPointOf(const int* codes, const double* lowers,
                                        const double* uppers, int i, double x) const {
    return isDivisionPoint(codes[i], lowers[i], uppers[i], x);
}

int GlobalNodeEngine::setBranchCandidate(int var, double x) {
    const IpParam& p = *mip_->param_;
    // Under a bound mode a point beyond blTolx_ is pulled back to half that limit with its sign
    // kept: limit 1000 and x = -5000 give -500.
    if (boundMode() != 0 && std::fabs(x) > p.blTolx_) {
        x = x > 0 ? p.blTolx_ / 2 : -p.blTolx_ / 2;
        engine_counter_add(kCountBoundLimit);
    }
    // Setting the count to 1 replaces any earlier candidates; index and value must stay at the
    // same position.
    mip_->branchCands_.setCount(1);
    mip_->branchCands_[0] = var;
    mip_->branchValues_.setCount(1);
    mip_->branchValues_[0] = x;
    return 2;
}

double GlobalNodeEngine::valueGap(int node) const {
    const int col = nodeCol_[node];
    // A node without a column has no LP value, so its lower bound stands in for it.
    const double lp = col < 0 ? lower_[node] : sx_->x_[col];
    return std::fabs(value_[node] - lp);
}

void GlobalNodeEngine::clearConvexLists() {
    convexTerms_.clear();
    convexTerms2_.clear();
    convexMark_.clear();
    convexMark2_.clear();
}
