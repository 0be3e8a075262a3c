// Structural questions about the node engine's operator graph (depth,
// dependence, rows above, nonlinear counts), node sign codes and their
// deduction through products, and the rescaling of nodes and variables.
// Walks use explicit stacks and per-call visit stamps, so a shared operand
// is visited once per call and long chains cannot overflow the stack.
#include <cmath>
#include <vector>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/interval_images.h"
#include "simplex/bound_codes.h"

namespace {
// Codes 1, 71 and 72 are the variable leaves of the graph: walks give them a fixed value and do
// not look at their operands.
bool isVarCode(int c) { return c == 1 || c == 71 || c == 72; }
// Column code -8 marks a removed node. It can still stand in user lists and node lists, so upward
// walks must filter by this test.
bool isLive(const GlobalNodeEngine& e, int node) { return e.nodeCol_[node] != -8; }

// A fresh visit stamp; the stamp array covers every node.
int nextEpoch(GlobalNodeEngine& e) {
    // Both per-node arrays are extended here because the graph may have grown since the last walk.
    coverNodes(e.visit_, e.opcode_.count, 0);
    coverNodes(e.walkValue_, e.opcode_.count, 0);
    // Stamp 0 means never visited. Just before the counter would overflow, all stamps are cleared
    // and numbering restarts at 1, so an old stamp cannot be mistaken for the current one.
    if (++e.visitEpoch_ == 0x7fffffff) {
        e.visit_.setAll(0);
        e.visitEpoch_ = 1;
    }
    return e.visitEpoch_;
}
}  // namespace

// Returns a position, or -1 when every entry is exactly 1, which includes the empty vector. The
// comparison has no tolerance.
int firstEntryNotOne(const SxVec<double>& v) {
    for (int i = 0; i < v.count; ++i)
        if (v[i] != 1.0) return i;
    return -1;
}

int firstEntryNotZero(const SxVec<double>& v) {
    for (int i = 0; i < v.count; ++i)
        if (v[i] != 0.0) return i;
    return -1;
}

// ---- walks ----

int GlobalNodeEngine::operatorDepth(int node) {
    // Depth is the longest operand path with sums (4) and affine nodes (65) counted as free. For a
    // sum over the exponential of a variable, the variable gives 0, the exponential 0 + 1 = 1 and
    // the sum 1 + 0 = 1. Uses the shared walkStack_, so it must not be called while another walk
    // still has entries there.
    const int ep = nextEpoch(*this);
    // Post-order: an entry k >= 0 enters node k, ~k leaves it.
    walkStack_.count = 0;
    walkStack_.push(node);
    while (walkStack_.count > 0) {
        const int t = walkStack_[--walkStack_.count];
        int n = 0;
        const int* ops = nullptr;
        if (t >= 0) {
            // A shared operand can be pushed by several users before its first visit; later copies
            // are dropped here.
            if (visit_[t] == ep) continue;
            visit_[t] = ep;
            walkValue_[t] = 1;  // an operand reaching back here counts 1
            if (isVarCode(opcode_[t])) {
                walkValue_[t] = 0;
                continue;
            }
            // The leave entry goes below the operands, so it is popped only after all of them have
            // their values. ~t is negative even for node 0, which a plain minus sign could not
            // mark.
            walkStack_.push(~t);
            getOperands(t, n, ops);
            for (int k = 0; k < n; ++k)
                if (ops[k] >= 0 && visit_[ops[k]] != ep) walkStack_.push(ops[k]);
            continue;
        }
        const int m = ~t;
        getOperands(m, n, ops);
        // Starting at -1 gives an operator without node operands the depth -1 + 1 = 0, the same as
        // a variable.
        int best = -1;
        for (int k = 0; k < n; ++k)
            if (ops[k] >= 0 && walkValue_[ops[k]] > best) best = walkValue_[ops[k]];
        const int c = opcode_[m];
        walkValue_[m] = best + ((c == 65 || c == 4) ? 0 : 1);
    }
    return walkValue_[node];
}

namespace {
// 1 when target is one of the sources or reachable from them through
// operands; sources equal to `skip` (or at position skipPos) are left out.
int reachesThroughOperands(GlobalNodeEngine& e, int count, const int* sources, int skipPos,
                           int skipNode, int target) {
    // One stamp serves all the sources, so a subgraph they share is searched once. The search
    // overwrites walkStack_ and takes a new stamp, which is why these queries are not const.
    const int ep = nextEpoch(e);
    e.walkStack_.count = 0;
    for (int k = 0; k < count; ++k)
        if (k != skipPos && sources[k] != skipNode && sources[k] >= 0)
            e.walkStack_.push(sources[k]);
    while (e.walkStack_.count > 0) {
        const int m = e.walkStack_[--e.walkStack_.count];
        // The target is tested when popped, before the visited test, so a source that is itself
        // the target counts as reaching it.
        if (m == target) return 1;
        if (e.visit_[m] == ep) continue;
        e.visit_[m] = ep;
        int n = 0;
        const int* ops = nullptr;
        e.getOperands(m, n, ops);
        for (int k = 0; k < n; ++k)
            if (ops[k] >= 0 && e.visit_[ops[k]] != ep) e.walkStack_.push(ops[k]);
    }
    return 0;
}
}  // namespace

// A node depends on itself. The arguments -1 and -2 passed on mean that no position and no node is
// left out.
int GlobalNodeEngine::dependsOn(int a, int b) {
    if (a == b) return 1;
    return reachesThroughOperands(*this, 1, &a, -1, -2, b);
}

int GlobalNodeEngine::anyDependsOn(int count, const int* list, int skipPosition, int b) {
    return reachesThroughOperands(*this, count, list, skipPosition, -2, b);
}

// Entries equal to b are left out as sources, otherwise b in its own list would always answer 1.
// The question is whether one of the other entries contains b.
int GlobalNodeEngine::anyOtherDependsOn(int count, const int* list, int b) {
    return reachesThroughOperands(*this, count, list, -1, b, b);
}

// Results stay in nlCount_ between calls, with -1 meaning not counted yet, so a finished node is
// answered without a walk. Code that changes the operands of a counted node has to reset its entry
// and those of the nodes above it.
int GlobalNodeEngine::countNonlinear(int node) {
    coverNodes(nlCount_, opcode_.count, -1);
    walkStack_.count = 0;
    walkStack_.push(node);
    while (walkStack_.count > 0) {
        // The top entry is only read here and stays on the stack until its count is known; ~m
        // marks a node whose operands have already been pushed.
        const int t = walkStack_[walkStack_.count - 1];
        const int m = t >= 0 ? t : ~t;
        if (nlCount_[m] >= 0) {
            --walkStack_.count;
            continue;
        }
        const int c = opcode_[m];
        if (c == 1 || c == 71 || c == 72) {
            nlCount_[m] = c == 1 ? 0 : 1;
            --walkStack_.count;
            continue;
        }
        int n = 0;
        const int* ops = nullptr;
        getOperands(m, n, ops);
        if (t >= 0) {
            // First time: the operands are counted first.
            walkStack_[walkStack_.count - 1] = ~m;
            for (int k = 0; k < n; ++k) {
                getOperands(m, n, ops);
                if (ops[k] >= 0 && nlCount_[ops[k]] < 0) walkStack_.push(ops[k]);
            }
            continue;
        }
        --walkStack_.count;
        // Adds one for each operand with a positive count, not the operand's whole count, and one
        // for the node itself unless it is a sum or affine. A product of two variables of code 71
        // gets 2 + 1 = 3; of two variables of code 1 it gets 0 + 1 = 1.
        int cnt = 0;
        for (int k = 0; k < n; ++k)
            if (ops[k] >= 0 && nlCount_[ops[k]] > 0) ++cnt;
        nlCount_[m] = cnt + ((c == 4 || c == 65) ? 0 : 1);
    }
    return nlCount_[node];
}

// Walks upward through live users to the first row root found: 0 for the objective, the row index
// for a constraint, -1 when no row lies above. With several rows above, the answer is the first in
// walk order, not the smallest index.
int GlobalNodeEngine::rowAbove(int node) {
    const int ep = nextEpoch(*this);
    walkStack_.count = 0;
    walkStack_.push(node);
    // The objective root has no positive nodeRow_ entry, so it is recognised by its node index. -9
    // matches no node when there are no rows.
    const int objRoot = rowNode_.count > 0 ? rowNode_[0] : -9;
    while (walkStack_.count > 0) {
        const int m = walkStack_[--walkStack_.count];
        if (visit_[m] == ep) continue;
        visit_[m] = ep;
        if (m == objRoot) return 0;
        if (nodeRow_[m] > 0) return nodeRow_[m];
        const int* us = users_.colRows(m);
        // Users are pushed in reverse so that the first user is explored first.
        for (int k = users_.count[m] - 1; k >= 0; --k)
            if (isLive(*this, us[k]) && visit_[us[k]] != ep) walkStack_.push(us[k]);
    }
    return -1;
}

int GlobalNodeEngine::countLiveSelectNodes() const {
    int n = 0;
    const SxVec<int>* lists[] = {&jn2Node_, &minNode_, &maxNode_};
    for (const SxVec<int>* l : lists)
        for (int s = 0; s < l->count; ++s)
            if ((*l)[s] >= 0 && nodeCol_[(*l)[s]] != -8) ++n;
    return n;
}

// ---- operator properties ----

int GlobalNodeEngine::isOddIntPower(int node) const {
    // Comparing the remainder with 0 rather than 1 also covers negative exponents: -3 % 2 is -1 in
    // C++.
    return (opcode_[node] == 2 && opSlot_[node] >= 0 && unIntParam_[opSlot_[node]] % 2 != 0)
               ? 1
               : 0;
}

int GlobalNodeEngine::isPositiveIntPower(int node) const {
    return (opcode_[node] == 2 && opSlot_[node] >= 0 && unIntParam_[opSlot_[node]] > 0) ? 1 : 0;
}

// The argument is a*x + b as given by innerAffine. Without a node x it is the constant b and its
// sign is exact; otherwise the sign comes from the interval of a*x + b under the bounds.
int GlobalNodeEngine::argumentSign(int node) const {
    int x = -1, c = 0;
    double a = 1, b = 0, l = 0, u = 0;
    innerAffine(node, x, a, b);
    if (x < 0) return sign3(b);
    affineNodeBounds(c, l, u, x, a, b);
    return intervalSign(c, l, u);
}

int GlobalNodeEngine::argumentSignStrict(int node) const {
    int x = -1, c = 0;
    double a = 1, b = 0, l = 0, u = 0;
    innerAffine(node, x, a, b);
    if (x < 0) return sign3(b);
    affineNodeBounds(c, l, u, x, a, b);
    return intervalSignStrict(c, l, u);
}

// Direction of the operator in its argument: 1 rising, -1 falling, 0 not known to be monotone. The
// outer coefficient is not included, so a caller interested in the node's value must combine the
// two signs.
int GlobalNodeEngine::monotoneDirection(int node) const {
    const int c = opcode_[node];
    switch (c) {
    case 3: {
        const double d = unRealParam_[opSlot_[node]];
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    case 2: {
        const int n = unIntParam_[opSlot_[node]];
        if (n > 0 && n % 2 != 0) return 1;
        // Even and negative powers are monotone only on one side of zero, so an argument without a
        // definite sign gives 0.
        const int s = argumentSign(node);
        if (s == 0) return 0;
        // For an even power the direction is the sign of s * n. The square of a negative argument
        // falls (-1 * 2 < 0), while the power -2 of a negative argument rises (-1 * -2 > 0).
        // Exponent 0 gives 0.
        if (n % 2 == 0) return s * n > 0 ? 1 : (s * n < 0 ? -1 : 0);
        return -1;
    }
    case 70:
        if (unRealParam_[opSlot_[node]] > 0) return 1;
        return argumentSign(node) != 0 ? -1 : 0;
    case 33:
    case 37:
    case 47: return -1;
    case 8:
    case 12:
    case 32:
    case 34:
    case 38:
    case 40:
    case 44:
    case 45:
    case 46:
    case 65: return 1;
    default: return 0;
    }
}

// ---- sign codes ----

namespace {
// The cached code updated from the node's triple.
int signFromBounds(GlobalNodeEngine& e, int node) {
    int& s = e.sign_[node];
    const int c = (*e.curBoundClass_)[node];
    const double l = (*e.curLower_)[node], u = (*e.curUpper_)[node];
    // Codes: 1 and -1 are strictly positive and negative, 2 and -2 allow zero, 0 is zero, -6 is
    // non-zero with unknown side, -9 is unknown. A node already known as -6 with lower bound 0
    // becomes 1, since zero is excluded; without that knowledge it becomes 2.
    const int strict = intervalSignStrict(c, l, u);
    if (bound_class.hasLower[c] && l > -1e-50)
        s = s == -6 ? 1 : (strict == 0 ? 2 : 1);
    else if (bound_class.hasUpper[c] && u < 1e-50)
        s = s == -6 ? -1 : (strict == 0 ? -2 : -1);
    return s;
}
}  // namespace

// Tries the structure first and the bounds last, and caches what it finds in sign_. Only 1 and -1
// are final; weaker codes are worked out again on each call because tighter bounds may sharpen
// them.
int GlobalNodeEngine::nodeSignCode(int node) {
    int& cached = sign_[node];
    if (cached == 1 || cached == -1) return cached;
    const int c = opcode_[node], slot = opSlot_[node];
    int r = -9;  // -9: no conclusion from the structure
    if (slot >= 0 && c == 12) {
        r = sign3(unCoef_[slot]);
        cached = r;
        if (r == 0) return 0;
    } else if (slot >= 0 && (c == 2 || c == 3)) {
        // A real exponent is mapped to 2, 0 or -2, so it follows the even branch below, where the
        // result takes the sign of the coefficient.
        const int n = c == 2 ? unIntParam_[slot] : 2 * sign3(unRealParam_[slot]);
        const int x = unArg_[slot];
        if (n < 0 && x >= 0) normalizeSignCode(sign_[x]);
        const int co = sign3(unCoef_[slot]);
        const int s = argumentSignStrict(node);
        // An odd power keeps the sign of its argument; an even one drops it. With coefficient -2,
        // exponent 2 and an argument in [1, 3], the code is -1. If the argument may be zero and
        // the exponent is not negative, the bounds decide instead.
        if (n % 2 != 0) {
            if (s != 0)
                r = co * s;
            else if (n < 0 && cached == -9)
                r = -6;
        } else if (!(n >= 0 && s == 0)) {
            r = co;
        }
    } else if (slot >= 0 && (c == 66 || c == 67 || c == 6)) {
        int n = 0;
        const int* ops = nullptr;
        getOperands(node, n, ops);
        if (c == 6 && ops[1] >= 0) normalizeSignCode(sign_[ops[1]]);
        // The running sign starts at the coefficient and flips for each negative factor:
        // coefficient -3 with factors of sign 1 and -1 gives 1. A quotient follows the same rule,
        // since a reciprocal keeps its sign. Once a factor is only known to be non-zero, the side
        // is lost for good.
        int s = sign3(c == 6 ? divCoef_[slot] : bilCoef_[slot]);
        bool done = false;
        for (int k = 0; k < n && !done; ++k) {
            if (ops[k] < 0) continue;
            const int t = nodeSignCode(ops[k]);
            // The recursion fetches operands of other nodes, so the operand pointer is fetched
            // again before its next use.
            getOperands(node, n, ops);
            if (t == 1) continue;
            if (t == -1) {
                if (s != -6) s = -s;
            } else if (t == -6) {
                s = -6;
            } else if (t == 0) {
                cached = 0;
                return 0;
            } else {
                // Codes 2, -2 and -9 allow a zero factor, so the product rule ends without a
                // result and the bounds are used.
                done = true;
            }
        }
        if (!done) {
            if (s == 1 || s == -1) {
                cached = s;
                return s;
            }
            if (s == -6 && cached == -9) cached = -6;
        }
    } else if (slot >= 0 && c == 4) {
        // All terms and the constant must agree in sign. One strict term makes the whole sum
        // strict: constant 0, then a term of code 2 gives 2, then a term of code 1 gives 1,
        // because 2 == 2 * 1. A term pulling the other way, or one of unknown side, stops the
        // deduction.
        int s = sign3(sumConst_[slot]);
        const int n = sumTerms_.count[slot];
        bool ok = true;
        for (int k = 0; k < n && ok; ++k) {
            const int m = sumTerms_.colRows(slot)[k];
            const double a = sumTerms_.colValues(slot)[k];
            const int t = nodeSignCode(m);
            if (t == -6 || t == -9) {
                ok = false;
            } else if (t != 0) {
                const int u = sign3(a) * t;
                if (s * u < 0)
                    ok = false;
                else if (s == 0 || s == 2 * u)
                    s = u;
            }
        }
        if (ok) {
            cached = s;
            if (s == 1 || s == -1 || s == 0) return s;
        }
    }
    if (r == 1 || r == -1) {
        cached = r;
        return r;
    }
    if (r == -6) cached = -6;
    return signFromBounds(*this, node);
}

// Works backwards from a known product sign to its factors. Returns the number of changes, 0 when
// the product's own sign is not known well enough, and a negative value when the problem is
// infeasible.
int GlobalNodeEngine::deduceBilinearSign(int node) {
    const int own = sign_[node];
    if (!(own == 1 || own == -1 || own == -6) || opSlot_[node] < 0) return 0;
    int n = 0;
    const int* ops = nullptr;
    getOperands(node, n, ops);
    int prod = sign3(bilCoef_[opSlot_[node]]), unknown = 0, last = -1, changes = 0;
    for (int k = 0; k < n; ++k) {
        const int x = ops[k];
        if (x < 0) continue;
        int& t = sign_[x];
        // The product is known to be non-zero here, so a zero factor is a contradiction.
        if (t == 0) return markInfeasible();
        if (!signCodeKnown(t)) {
            // A non-zero product has non-zero factors.
            normalizeSignCode(t);
            ++changes;
            // Only a known side can be pushed off zero.
            if (t == 1 || t == -1) {
                const int r = pushFromZeroBySign(x);
                if (r < 0 || isInfeasible()) return -1;
                changes += r;
            }
        }
        if (t == 1 || t == -1)
            prod *= t;
        else
            ++unknown, last = x;
    }
    // With only non-zero known about the product, the factors gain no side.
    if (own == -6) return changes;
    if (unknown == 1) {
        // With one open factor its sign is forced: product -1, positive coefficient and the other
        // factor 1 give -1 * 1 = -1. With two or more open factors nothing more can be concluded.
        sign_[last] = own * prod;
        const int r = pushFromZeroBySign(last);
        if (r < 0 || isInfeasible()) return -1;
        return 1;
    }
    if (unknown == 0 && prod != own) return markInfeasible();
    return changes;
}

// ---- scaling ----

namespace {
double powerOf(double s, double e) { return e == 0.0 ? 1.0 : std::pow(s, e); }

// Replaces the node's value v by s * v and divides s out of every live user, so the values of the
// users stay the same. s must not be 0. The links from problem variables (varScale_) are not
// touched; each caller has to divide them by s as well.
void rescaleUsersAndSelf(GlobalNodeEngine& e, int node, double s) {
    const int nu = e.users_.count[node];
    for (int k = 0; k < nu; ++k) {
        const int u = e.users_.colRows(node)[k];
        if (!isLive(e, u) || e.opSlot_[u] < 0) continue;
        const int c = e.opcode_[u], slot = e.opSlot_[u];
        if (c == 65) {
            e.s1Coef_[slot] /= s;
        } else if (c == 2 || c == 3) {
            // For a power the factor is taken out of the outer coefficient and the argument offset
            // is scaled, because (a*x + b)^p equals s^-p * (a*s*x + s*b)^p. With s = 2 and p = 2,
            // coefficient 8 becomes 2 and the offset doubles.
            const double p = c == 2 ? e.unIntParam_[slot] : e.unRealParam_[slot];
            e.unCoef_[slot] /= powerOf(s, p);
            e.unArgOffset_[slot] *= s;
        } else if (isUnaryOperator(c)) {
            e.unArgCoef_[slot] /= s;
        } else if (c == 66 || c == 67) {
            const int n = e.bilArgs_.count[slot];
            // Divides once per occurrence, so a node multiplied by itself contributes s twice.
            for (int j = 0; j < n; ++j)
                if (e.bilArgs_.colRows(slot)[j] == node) e.bilCoef_[slot] /= s;
        } else if (c == 7) {
            const int n = e.prdFactors_.count[slot];
            for (int j = 0; j < n; ++j)
                if (e.prdFactors_.colRows(slot)[j] == node)
                    e.prdCoef_[slot] /= powerOf(s, e.prdFactors_.colValues(slot)[j]);
        } else if (c == 6) {
            if (e.divArgs_[2 * slot] == node) e.divCoef_[slot] /= s;
            // A divisor grown by s shrinks the quotient by s, so the coefficient is multiplied. A
            // node over itself passes both tests and leaves the coefficient as it was.
            if (e.divArgs_[2 * slot + 1] == node) e.divCoef_[slot] *= s;
        } else if (c == 4) {
            const int n = e.sumTerms_.count[slot];
            for (int j = 0; j < n; ++j)
                if (e.sumTerms_.colRows(slot)[j] == node) e.sumTerms_.colValues(slot)[j] /= s;
        } else if (isSelectOperator(c) || c == 19) {
            const SxVec<int>* nodes = nullptr;
            const SxVec<int>* args = nullptr;
            const SxVec<double>* co = nullptr;
            const SxVec<double>* off = nullptr;
            int st = 0;
            e.operatorAuxArrays(c, nodes, args, co, off, st);
            for (int j = 0; j < st; ++j)
                if (args->data[st * slot + j] == node)
                    const_cast<SxVec<double>*>(co)->data[st * slot + j] /= s;
        }
    }
    // The second half scales the node's own definition. Constant and offset must be scaled with
    // the coefficients, or the new value would not be s times the old one.
    const int c = e.opcode_[node], slot = e.opSlot_[node];
    if (slot >= 0) {
        if (c == 4) {
            const int n = e.sumTerms_.count[slot];
            for (int j = 0; j < n; ++j) e.sumTerms_.colValues(slot)[j] *= s;
            e.sumConst_[slot] *= s;
        } else if (c == 65) {
            e.s1Coef_[slot] *= s;
            e.s1Offset_[slot] *= s;
        } else if (isUnaryOperator(c)) {
            e.unCoef_[slot] *= s;
        } else if (c == 66 || c == 67) {
            e.bilCoef_[slot] *= s;
        } else if (c == 6) {
            e.divCoef_[slot] *= s;
        } else if (c == 7) {
            e.prdCoef_[slot] *= s;
        } else if (isSelectOperator(c)) {
            // The alternatives (positions 1 and 2 of a junction, both of
            // min and max) carry the node's value.
            const SxVec<int>* nodes = nullptr;
            const SxVec<int>* args = nullptr;
            const SxVec<double>* co = nullptr;
            const SxVec<double>* off = nullptr;
            int st = 0;
            e.operatorAuxArrays(c, nodes, args, co, off, st);
            // Position 0 of a junction is not one of its alternatives and keeps its scale.
            for (int j = c == 59 ? 1 : 0; j < st; ++j) {
                const_cast<SxVec<double>*>(co)->data[st * slot + j] *= s;
                const_cast<SxVec<double>*>(off)->data[st * slot + j] *= s;
            }
        }
    }
    if (s != 1.0) scaleBounds(e.boundClass_[node], e.lower_[node], e.upper_[node], s);
    if (e.rowNode_.count > 0 && e.rowNode_[0] == node) e.objRowScale_ /= s;
    if (node == e.objNode_) e.objScale_ /= s;
}
}  // namespace

int GlobalNodeEngine::rescaleNode(int node, double s) {
    if (!isNode(node) || s == 0.0) return 0;
    rescaleUsersAndSelf(*this, node, s);
    // A problem variable equals varScale_ * node + varShift_, so its scale takes the inverse
    // factor and its shift stays. Several variables may share the node, hence the full scan.
    if (nodeVar_[node] >= 0)
        for (int i = 0; i < nVar_ && i < varNode_.count; ++i)
            if (varNode_[i] == node) varScale_[i] /= s;
    return 1;
}

// Returns the number of terms. For an empty sum it returns 0 and leaves minAbs and maxAbs unset,
// so the result must be checked first.
int GlobalNodeEngine::coefficientRange(int sumNode, double& minAbs, double& maxAbs) const {
    const int slot = opSlot_[sumNode];
    const int n = sumTerms_.count[slot];
    if (n == 0) return 0;
    const double* cs = sumTerms_.colValues(slot);
    minAbs = maxAbs = std::fabs(cs[0]);
    for (int k = 1; k < n; ++k) {
        const double a = std::fabs(cs[k]);
        if (a < minAbs) minAbs = a;
        if (a > maxAbs) maxAbs = a;
    }
    return n;
}

// Moves coefficient sizes from the sum into its operands. With coefficient -3 the operand is
// rescaled by 3 and the coefficient becomes -3 / 3 = -1. Only the absolute value is used, so the
// operand keeps its sign and its bounds keep their order.
int GlobalNodeEngine::normaliseSumOperands(int sumNode) {
    const int slot = opSlot_[sumNode];
    if (slot < 0 || opcode_[sumNode] != 4) return 0;
    int count = 0;
    // rescaleNode rewrites this sum's coefficients as a user of the operand, so each coefficient
    // is read afresh in its own turn.
    for (int k = 0; k < sumTerms_.count[slot]; ++k) {
        const int m = sumTerms_.colRows(slot)[k];
        const double c = sumTerms_.colValues(slot)[k];
        const int code = opcode_[m];
        if (isVarCode(code) || code == 65 || code == 4) continue;
        if (boundClass_[m] > 4 || std::fabs(c) == 1.0 || c == 0.0) continue;
        rescaleNode(m, std::fabs(c));
        ++count;
    }
    return count;
}

int GlobalNodeEngine::autoScaleVariables() {
    std::vector<double> scaleOf(opcode_.count, 1.0);
    int rescaled = 0;
    for (int node = 0; node < opcode_.count; ++node) {
        const int oc = opcode_[node];
        if (oc == -99 || oc == 75 || !isLive(*this, node) || boundClass_[node] > 4) continue;
        // Geometric mean as the exponential of the mean logarithm: a plain
        // product of many coefficients would overflow or underflow.
        double logSum = 0.0;
        int count = 0;
        bool skip = false;
        auto take = [&](double a) {
            a = std::fabs(a);
            // One zero or non-finite coefficient rules the node out, since its logarithm would
            // spoil the mean.
            if (a == 0.0 || !std::isfinite(a)) skip = true;
            else logSum += std::log(a), ++count;
        };
        const int nu = users_.count[node];
        for (int k = 0; k < nu && !skip; ++k) {
            const int u = users_.colRows(node)[k];
            if (!isLive(*this, u) || opSlot_[u] < 0) continue;
            const int c = opcode_[u], slot = opSlot_[u];
            if (c == 4) {
                for (int j = 0; j < sumTerms_.count[slot]; ++j)
                    if (sumTerms_.colRows(slot)[j] == node) take(sumTerms_.colValues(slot)[j]);
            } else if (c == 59) {
                for (int j = 0; j < 3; ++j)
                    if (jn2Args_[3 * slot + j] == node) take(jn2Coef_[3 * slot + j]);
            } else if (c == 65) {
                take(s1Coef_[slot]);
            } else if (isUnaryOperator(c)) {
                take(unArgCoef_[slot]);
            }
        }
        if (skip || count == 0) continue;
        // Coefficients 10 and 1000 have the mean logarithm of 100, so s = 100 and they become 0.1
        // and 10. Means below 10 are left alone, so small coefficients are never scaled up.
        const double s = std::exp(logSum / count);
        // The mean of the logarithms may land a few ulps below a whole power.
        if (s < 10.0 * (1.0 - 1e-12)) continue;
        // Later nodes in the loop see the coefficients already changed here. Variable links are
        // only noted in scaleOf and corrected together after the loop, which saves a scan of all
        // variables per node.
        rescaleUsersAndSelf(*this, node, s);
        scaleOf[node] = s;
        ++rescaled;
    }
    // Problem-variable links in one pass.
    for (int i = 0; i < nVar_ && i < varNode_.count; ++i) {
        const int m = varNode_[i];
        if (m >= 0 && m < opcode_.count && scaleOf[m] != 1.0) varScale_[i] /= scaleOf[m];
    }
    return rescaled;
}

// ---- rows, marks and candidates ----

int GlobalNodeEngine::rowAboveNoSelect(int node) {
    // Returns the position in the node's user list of the first user that leads to a row without
    // passing a select node, not the row index. -1 means there is no such path.
    const int ep = nextEpoch(*this);
    const int objRoot = rowNode_.count > 0 ? rowNode_[0] : -9;
    visit_[node] = ep;
    const int nu = users_.count[node];
    for (int k = 0; k < nu; ++k) {
        const int start = users_.colRows(node)[k];
        if (!isLive(*this, start) || isSelectOperator(opcode_[start])) continue;
        // Nodes seen from earlier users reach no row: they are skipped.
        walkStack_.count = 0;
        walkStack_.push(start);
        while (walkStack_.count > 0) {
            const int m = walkStack_[--walkStack_.count];
            if (visit_[m] == ep) continue;
            visit_[m] = ep;
            if (m == objRoot || nodeRow_[m] > 0) return k;
            const int* us = users_.colRows(m);
            for (int j = users_.count[m] - 1; j >= 0; --j) {
                const int u = us[j];
                if (isLive(*this, u) && !isSelectOperator(opcode_[u]) && visit_[u] != ep)
                    walkStack_.push(u);
            }
        }
    }
    return -1;
}

void GlobalNodeEngine::markReachable(int set, int node) {
    // Marks from earlier calls are kept and also stop the walk, so several roots can be collected
    // one after another. A caller who wants a fresh set must clear mark_ first.
    coverNodes(mark_, opcode_.count, 0);
    walkStack_.count = 0;
    walkStack_.push(node);
    while (walkStack_.count > 0) {
        const int m = walkStack_[--walkStack_.count];
        if (m < 0 || mark_[m] == 1) continue;
        mark_[m] = 1;
        int n = 0;
        const int* ops = nullptr;
        getOperands(m, n, ops);
        if (opcode_[m] == 59 && n == 3) {
            // When the bounds of the set already decide a junction, only the chosen alternative is
            // followed; the condition and the other alternative stay unmarked unless reached
            // another way.
            const int br = junctionBranchByBounds(set, m);
            if (br == 1 || br == 2) {
                walkStack_.push(ops[br]);
                continue;
            }
        }
        for (int k = 0; k < n; ++k) walkStack_.push(ops[k]);
    }
}

int GlobalNodeEngine::clipAllBounds() {
    int total = 0;
    for (int m = 0; m < opcode_.count; ++m) {
        // The radius bounds variables; a term's values follow from theirs.
        if (!isLive(*this, m) || opcode_[m] == -99 || !isVariableNode(m)) continue;
        // The number of changes is added up over the current bound set. The pass stops with -1 at
        // the first infeasible variable, and variables clipped before it keep their new bounds.
        const int r = clipValuesToBoundLimit((*curBoundClass_)[m], (*curLower_)[m], (*curUpper_)[m]);
        if (r < 0 || isInfeasible()) return -1;
        total += r;
    }
    return total;
}

// Always gives 1 or -1, even when the interval crosses zero: the side reaching further wins. [-3,
// 5] gives 1, [-7, 5] gives -1, and a tie or an argument without an upper bound gives 1.
int GlobalNodeEngine::dominantArgumentSign(int node) const {
    int x = -1, c = 0;
    double a = 1, b = 0, l = 0, u = 0;
    innerAffine(node, x, a, b);
    if (x < 0) return b >= 0 ? 1 : -1;
    affineNodeBounds(c, l, u, x, a, b);
    const bool hl = bound_class.hasLower[c], hu = bound_class.hasUpper[c];
    if (hl && l >= 0) return 1;
    if (hu && u <= 0) return -1;
    if (hu && !hl) return -1;
    if (!hu) return 1;
    return u >= -l ? 1 : -1;
}

void GlobalNodeEngine::countOperandSigns(int node, int& unknown, int& known,
                                         int& knownExp) const {
    unknown = known = knownExp = 0;
    int n = 0;
    const int* ops = nullptr;
    getOperands(node, n, ops);
    for (int k = 0; k < n; ++k) {
        if (ops[k] < 0) continue;
        // Reads the cached codes only, so signs should be worked out beforehand. 2, -2, -6 and 0
        // count as unknown here.
        const int s = sign_[ops[k]];
        if (s != 1 && s != -1)
            ++unknown;
        else if (opcode_[ops[k]] == 12)
            ++knownExp;
        else
            ++known;
    }
}

int GlobalNodeEngine::firstUnknownSign(int count, const int* list) const {
    for (int k = 0; k < count; ++k)
        if (list[k] >= 0 && sign_[list[k]] != 1 && sign_[list[k]] != -1) return k;
    return -1;
}

int GlobalNodeEngine::sumHasSpecialTerm(int node) const {
    const int slot = opSlot_[node];
    if (opcode_[node] != 4 || slot < 0) return 0;
    // In the objective's root a nested sum is special too; in other sums it is not.
    const bool objRoot = rowNode_.count > 0 && rowNode_[0] == node;
    for (int k = 0; k < sumTerms_.count[slot]; ++k) {
        const int m = sumTerms_.colRows(slot)[k];
        if (m < 0) return 1;
        const int c = opcode_[m];
        if (c == 0 || c == 65 || bound_class.fixed[(*curBoundClass_)[m]]) return 1;
        if (objRoot && c == 4) return 1;
    }
    return 0;
}

int GlobalNodeEngine::chooseDivisionCandidate(int count, const int* list,
                                              const double* scores) const {
    int best = -1, bestState = 0;
    for (int k = 0; k < count; ++k) {
        const int m = list[k];
        const int st = (opcode_[m] == 59 && opSlot_[m] >= 0 && opSlot_[m] < jn2State_.count)
                           ? jn2State_[opSlot_[m]]
                           : 0;
        // The junction state ranks before the score, and nodes other than junctions have state 0.
        // A junction with state 1 beats any score at state 0; on a full tie the earlier entry
        // stays. The result is a position in the list, -1 when it is empty.
        if (best < 0 || st > bestState || (st == bestState && scores[k] > scores[best]))
            best = k, bestState = st;
    }
    return best;
}

int GlobalNodeEngine::chooseVariableToEliminate(int count, const int* list) {
    int best = -1, bestLive = 0;
    for (int k = 0; k < count; ++k) {
        const int v = list[k];
        if (v < 0 || !isContinuousVariableNode(v)) continue;
        int users = 0, live = 0;
        countLiveUsers(v, users, live);
        if (best >= 0 && live >= bestLive) continue;
        // A variable that another entry also contains cannot be isolated. This graph search comes
        // last because the user counts above are cheaper and already drop many entries.
        if (anyOtherDependsOn(count, list, v)) continue;
        best = k, bestLive = live;
    }
    return best;
}

// Rewrites a * node + b as a2 * y + b2 one affine level down; y < 0 means the constant b2. For
// node = 3z + 4, a = 2 and b = 1 the result is 6z + 9. Returns -1 when infeasible, with the
// outputs still describing the original node.
int GlobalNodeEngine::resolveNodeWithBounds(int node, double a, double b, int& y, double& a2,
                                            double& b2) {
    y = node, a2 = a, b2 = b;
    if (node < 0) return 0;
    if (opcode_[node] == 0) {
        y = -1;
        a2 = 0.0;
        b2 = a * (*curLower_)[node] + b;
        return 0;
    }
    if (opcode_[node] != 65 || opSlot_[node] < 0) return 0;
    const int s = opSlot_[node];
    const int z = s1Arg_[s];
    const double c = s1Coef_[s], e = s1Offset_[s];
    // The operand within the inverse image of the S1 node's interval.
    const int r = z >= 0 ? inverseAffineNodeFromNode(node, z, c, e) : 0;
    if (r < 0 || isInfeasible()) return -1;
    y = z, a2 = a * c, b2 = a * e + b;
    return r;
}

void GlobalNodeEngine::substituteVariableNode(int node, int newNode, double a, double b) {
    int y = newNode;
    // Follows the replacement down its affine chain, updating a and b. If it ends in a constant,
    // the variable is fixed at b instead of linked to a node.
    resolveSingleChain(y, a, b);
    if (y < 0) {
        substituteVariable(node, b);
        return;
    }
    for (int i = 0; i < varNode_.count; ++i) {
        if (varNode_[i] != node) continue;
        // The shift must be updated before the scale, as it needs the old one. Scale 2 and shift 1
        // with a = 3 and b = 4 give shift 1 + 2 * 4 = 9 and scale 6.
        varShift_[i] += varScale_[i] * b;
        varScale_[i] *= a;
        varNode_[i] = y;
    }
    // The new node takes over the variable index only if it has none of its own.
    if (nodeVar_[node] >= 0 && nodeVar_[y] < 0) nodeVar_[y] = nodeVar_[node];
    nodeVar_[node] = -1;
}

// Returns the node, or the operand beneath an affine node, if it can serve as a column, otherwise
// -1. Leaves, nodes with a free bound class and row roots are refused. The bounds of an affine
// node are passed to its operand before the free test, so they can make it acceptable.
int GlobalNodeEngine::columnCandidate(int node) {
    if (node < 0 || isLeafNode(node)) return -1;
    int cand = node;
    if (opcode_[node] == 65 && opSlot_[node] >= 0) {
        const int s = opSlot_[node];
        cand = s1Arg_[s];
        if (cand < 0) return -1;
        if (propagateNodeAffine(node, cand, s1Coef_[s], s1Offset_[s], 1) < 0 || isInfeasible())
            return -1;
    }
    if (bound_class.free[(*curBoundClass_)[cand]]) return -1;
    if (nodeRow_[cand] >= 1 || (rowNode_.count > 0 && rowNode_[0] == cand)) return -1;
    return cand;
}

int GlobalNodeEngine::moveRowRoot(int row, int node) {
    const int old = rowNode_[row];
    rowNode_[row] = -9;
    // The old root is detached before the new one is entered, so passing the same node again
    // leaves the row correctly linked. A negative node just empties the row and returns 0.
    if (old >= 0) nodeRow_[old] = -1;
    if (node < 0) return 0;
    rowNode_[row] = node;
    if (row >= 1) nodeRow_[node] = row;  // the objective row's node keeps -1
    return 1;
}
