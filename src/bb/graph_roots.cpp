// Row-list upkeep after rewriting (promoting fixed operands, revising the
// reachable set, indexing nodes for the relaxation), row searches that avoid
// a node, paired operands of products, scaled aliases and small vector
// helpers of the node store.
#include <climits>
#include <unordered_map>

#include "bb/global_engine.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {
bool isVarCode(int c) { return c == 1 || c == 71 || c == 72; }

int nextStamp(GlobalNodeEngine& e) {
    coverNodes(e.visit_, e.opcode_.count, 0);
    if (++e.visitEpoch_ == 0x7fffffff) {
        e.visit_.setAll(0);
        e.visitEpoch_ = 1;
    }
    return e.visitEpoch_;
}

template <class T>
void appendRangeImpl(SxVec<T>& v, int n, const T* source) {
    if (n <= 0) return;
    const int64_t need = static_cast<int64_t>(v.count) + n;
    if (need > v.capacity) v.grow(sx_checked_size(need + need / 2));
    for (int k = 0; k < n; ++k) v.data[v.count + k] = source[k];
    v.count += n;
}
}  // namespace

// ---- vector helpers ----

void appendRange(SxVec<int>& v, int n, const int* source) { appendRangeImpl(v, n, source); }
void appendRange(SxVec<double>& v, int n, const double* source) {
    appendRangeImpl(v, n, source);
}

void removeNegative(SxVec<int>& v) {
    int k = 0;
    for (int i = 0; i < v.count; ++i)
        if (v[i] >= 0) v[k++] = v[i];
    v.count = k;
}

void assignZeros(SxVec<int>& v, int capacity, int n) {
    if (capacity < n) capacity = n;
    v.reallocate(capacity, n);
    for (int i = 0; i < n; ++i) v[i] = 0;
}

// ---- roots ----

int GlobalNodeEngine::promoteFixedOperandsToRoots(int node) {
    int appended = 0;
    int n = 0;
    const int* ops = nullptr;
    getOperands(node, n, ops);
    for (int k = 0; k < n; ++k) {
        getOperands(node, n, ops);  // propagation below may not move it, a push may
        const int x = ops[k];
        if (x < 0 || !bound_class.fixed[boundClass_[x]]) continue;
        if (nodeRow_[x] >= 1 || (rowNode_.count > 0 && rowNode_[0] == x)) continue;
        bool shared = false;
        for (int j = 0; j < users_.count[x] && !shared; ++j) {
            const int u = users_.colRows(x)[j];
            if (u != node && nodeCol_[u] != -8) shared = true;
        }
        if (shared) continue;
        // The candidate: the base of the operand's chain of affine nodes,
        // bounded by the fixed value through each link.
        int m = x;
        bool bad = false;
        while (opcode_[m] == 65 && opSlot_[m] >= 0 && s1Arg_[opSlot_[m]] >= 0) {
            const int s = opSlot_[m];
            const int z = s1Arg_[s];
            if (inverseAffineNodeFromNode(m, z, s1Coef_[s], s1Offset_[s]) < 0 || isInfeasible()) {
                bad = true;
                break;
            }
            m = z;
        }
        if (bad) return -1;
        const int c = opcode_[m];
        if (isVarCode(c) || c == 0 || bound_class.free[boundClass_[m]]) continue;
        if (nodeRow_[m] >= 1 || (rowNode_.count > 0 && rowNode_[0] == m)) continue;
        if (rowNode_.count == 0) rowNode_.push(-9);  // entry 0 stays the objective row
        nodeRow_[m] = rowNode_.count;
        rowNode_.push(m);
        ++appended;
    }
    return appended;
}

void GlobalNodeEngine::reviseRoots(int mode) {
    coverNodes(mark_, opcode_.count, 0);
    mark_.count = opcode_.count;
    mark_.setAll(0);
    for (int r = 0; r < rowNode_.count; ++r)
        if (rowNode_[r] >= 0) markReachable(mode, rowNode_[r]);
    for (int m = 0; m < opcode_.count; ++m)
        if (nodeCol_[m] == -8) markReachable(mode, m);
}

void GlobalNodeEngine::indexNodes() {
    // 1. The objective chain down to the objective row's node.
    objChain_.count = 0;
    const int root = rowNode_.count > 0 ? rowNode_[0] : -9;
    int m = objNode_;
    while (m >= 0 && m != root && objChain_.count <= opcode_.count) {
        const int c = opcode_[m];
        if (opSlot_[m] < 0 || !(c == 65 || isUnaryOperator(c))) break;
        objChain_.push(m);
        m = c == 65 ? s1Arg_[opSlot_[m]] : unArg_[opSlot_[m]];
    }
    // 2. Columns of known non-zero sign.
    signedNodes_.count = 0;
    for (int k = 0; k < colNode_.count; ++k) {
        const int v = colNode_[k];
        if (v < 0 || v >= opcode_.count) continue;
        const int s = sign_[v];
        if (s == 1 || s == -1 || s == -6) signedNodes_.push(v);
    }
    // 3. Nonlinear column indices. The branching counters stay unsized:
    // the switches that fill them are off.
    nlColIndex_.setCount(opcode_.count);
    nNlCol_ = 0;
    for (int k = 0; k < opcode_.count; ++k) {
        const int c = opcode_[k];
        nlColIndex_[k] = (nodeCol_[k] > -8 && c != 1 && c != 65 && c != 4) ? nNlCol_++ : -1;
    }
    // 4. Junction states: 1 while the selector leaves the branch open, 0
    // once its bounds decide it.
    if (nSelectNodes_ != 0) {
        if (jn2State_.count < jn2Node_.count) jn2State_.resize(jn2Node_.count);
        for (int s = 0; s < jn2Node_.count; ++s) {
            const int j = jn2Node_[s];
            jn2State_[s] = (j >= 0 && junctionBranchByBounds(1, j) < 0) ? 1 : 0;
        }
    }
    // 5. Nonlinear counts from every root.
    nlCount_.setCount(opcode_.count);
    nlCount_.setAll(-1);
    for (int r = 0; r < rowNode_.count; ++r)
        if (rowNode_[r] >= 0) countNonlinear(rowNode_[r]);
}

int GlobalNodeEngine::hasUnfixedIntegerColumn(const SxAD* sx) const {
    for (int m = 0; m < opcode_.count; ++m) {
        if (opcode_[m] != 71 && opcode_[m] != 72) continue;
        const int col = nodeCol_[m];
        if (col < 0 || col >= sx->boundType_.count) continue;
        if (!bound_class.fixed[sx->boundType_[col]]) return 1;
    }
    return 0;
}

void GlobalNodeEngine::makeScaledAlias(int i, int j, double c, SxVec<int>& nodes,
                                       SxVec<double>& coefs) {
    detachNode(i);
    opcode_[i] = 1;
    if (j >= 0 && j < nodes.count && nodes[j] >= 0) {
        nodes[i] = nodes[j];
        coefs[i] = c * coefs[j];
    } else {
        nodes[i] = j;
        coefs[i] = c;
    }
}

// ---- row searches ----

int GlobalNodeEngine::reachesRowAvoiding(int node, int avoid, int& rootCount) {
    // Depth-first over live users in list order. A node that reaches no row
    // is finished once; meeting it again adds the root visits its subtree
    // made, so the count is that of every path without the repeated walks.
    const int ep = nextStamp(*this);
    const int objRoot = rowNode_.count > 0 ? rowNode_[0] : -9;
    if (walkCount_.count < opcode_.count) walkCount_.resize(opcode_.count);
    double total = 0.0;
    int found = 0;
    walkStack_.count = 0;
    walkStack_.push(node);
    while (walkStack_.count > 0 && !found) {
        const int t = walkStack_[--walkStack_.count];
        if (t < 0) {
            walkCount_[~t] = total - walkCount_[~t];  // root visits below the node
            continue;
        }
        if (visit_[t] == ep) {
            total += walkCount_[t];
            continue;
        }
        visit_[t] = ep;
        walkCount_[t] = total;
        if (t == objRoot) total += 1.0;
        if (nodeRow_[t] > 0) {
            found = 1;
            break;
        }
        walkStack_.push(~t);
        const int* us = users_.colRows(t);
        for (int k = users_.count[t] - 1; k >= 0; --k) {
            const int u = us[k];
            if (u != avoid && nodeCol_[u] != -8) walkStack_.push(u);
        }
    }
    const double r = rootCount + total;
    rootCount = r > INT_MAX ? INT_MAX : static_cast<int>(r);
    return found;
}

int GlobalNodeEngine::reachesRowOnlyThrough(int a, int b) {
    int roots = 0;
    if (reachesRowAvoiding(a, b, roots)) return 0;
    return roots > 0 ? 1 : 0;
}

// ---- operand pairs of products ----

int GlobalNodeEngine::findResolvedPair(int levels, int count, const int* list, int& p, int& q) {
    std::unordered_map<int, int> seen;
    seen.reserve(static_cast<size_t>(count) * 2);
    for (int k = 0; k < count; ++k) {
        int m = list[k];
        if (m < 0) continue;
        double a = 1.0, b = 0.0;
        resolveSingleChain(m, a, b);
        if (m >= 0 && levels >= 2 && opSlot_[m] >= 0 && isUnaryOperator(opcode_[m]) &&
            opcode_[m] != 65) {
            m = unArg_[opSlot_[m]];
            if (m >= 0) resolveSingleChain(m, a, b);
        }
        if (m < 0) continue;  // a constant pairs with nothing
        const auto it = seen.find(m);
        if (it != seen.end()) {
            p = list[it->second];
            q = list[k];
            return 1;
        }
        seen.emplace(m, k);
    }
    return 0;
}

int GlobalNodeEngine::absorbBilinearPair(int node, SxVec<int>& list) {
    if (!isNode(node) || opSlot_[node] < 0 || (opcode_[node] != 66 && opcode_[node] != 67) ||
        bilArgs_.count[opSlot_[node]] != 2)
        return 0;
    const int ps = opSlot_[node];
    const int x = bilArgs_.colRows(ps)[0], y = bilArgs_.colRows(ps)[1];
    const double c = bilCoef_[ps];
    int rewritten = 0;
    for (int k = 0; k < list.count; ++k) {
        const int q = list[k];
        if (q == node) {
            list[k] = -1;
            continue;
        }
        if (q < 0 || !isNode(q) || opSlot_[q] < 0 || (opcode_[q] != 66 && opcode_[q] != 67))
            continue;
        const int qs = opSlot_[q];
        int* ops = bilArgs_.colRows(qs);
        const int n = bilArgs_.count[qs];
        int ix = -1, iy = -1;
        for (int j = 0; j < n; ++j) {
            if (ix < 0 && ops[j] == x)
                ix = j;
            else if (iy < 0 && ops[j] == y)
                iy = j;
        }
        if (ix < 0 || iy < 0) continue;
        // Drop both, then insert the pair's node where the order puts it.
        int w = 0;
        for (int j = 0; j < n; ++j)
            if (j != ix && j != iy) ops[w++] = ops[j];
        int at = 0;
        while (at < w && ops[at] <= node) ++at;
        for (int j = w; j > at; --j) ops[j] = ops[j - 1];
        ops[at] = node;
        bilArgs_.count[qs] = n - 1;
        if (c != 1.0) bilCoef_[qs] /= c;
        opcode_[q] = n - 1 == 2 ? 66 : 67;
        removeUse(x, q);
        removeUse(y, q);
        addUse(node, q);
        ++rewritten;
    }
    return rewritten;
}
