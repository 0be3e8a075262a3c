// Bound tightening of a node and everything below it: operands first, then
// the propagation rule of the node's family. The walk keeps an explicit
// stack and a visit stamp per node, so a shared operand is handled once per
// call (twice when first reached in forward form and later in two-way
// form): the sweep costs O(nodes + operand links) and no recursion depth.
#include <climits>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

constexpr int kFrame = 4;  // node, flag, next operand position, junction branch
constexpr double kIntTol = 1e-10;

bool hasL(int c) { return bound_class.hasLower[c] != 0; }
bool hasU(int c) { return bound_class.hasUpper[c] != 0; }

}  // namespace

int GlobalNodeEngine::tightenSubtree(int v, int f) {
    if (!isNode(v)) return 0;
    const int nNodes = opcode_.count;
    if (tightenStamp_.count < nNodes) coverNodes(tightenStamp_, nNodes, 0);
    if (tightenEpoch_ > INT_MAX - 4) {
        for (int i = 0; i < tightenStamp_.count; ++i) tightenStamp_[i] = 0;
        tightenEpoch_ = 0;
    }
    // Stamps of this call: visited in forward form, visited in two-way form.
    const int fwd = tightenEpoch_ + 1, two = tightenEpoch_ + 2;
    tightenEpoch_ += 2;
    const bool useMarks = nSelectNodes_ > 0;
    SxVec<int>& S = tightenStack_;
    S.count = 0;

    auto enter = [&](int node, int incoming) {
        if (node < 0) return;
        int fl = incoming;
        if (useMarks) fl = (node < mark_.count ? incoming * mark_[node] : 0) != 0 ? 1 : 0;
        const int st = tightenStamp_[node];
        if (st == two || (st == fwd && fl == 0)) return;
        tightenStamp_[node] = fl ? two : fwd;
        S.push(node);
        S.push(fl);
        S.push(0);
        S.push(-1);
    };
    // Continuous plain variables are never entered.
    auto visitOperand = [&](int node, int fl) {
        if (node < 0 || isContinuousVariableNode(node)) return;
        enter(node, fl);
    };

    SxVec<int>& C = *curBoundClass_;
    SxVec<double>& L = *curLower_;
    SxVec<double>& U = *curUpper_;
    int total = 0;
    enter(v, f != 0 ? 1 : 0);
    while (S.count > 0) {
        const int t = S.count - kFrame;
        const int node = S[t], fl = S[t + 1], k = S[t + 2];
        const int code = opcode_[node];
        if (code == 59) {
            // Condition first, then the branch it decides, or both.
            if (k < 4) {
                S[t + 2] = k + 1;
                if (k == 0) {
                    visitOperand(junctionOperand(node, 0), fl);
                } else if (k == 1) {
                    S[t + 3] = junctionBranchByBounds(1, node);
                } else {
                    const int br = S[t + 3];
                    int x = -1;
                    double c = 1.0, d = 0.0;
                    if (br < 0) junctionArgument(node, k - 1, x, c, d);
                    else if (k == 2) junctionArgument(node, br, x, c, d);
                    visitOperand(x, fl);
                }
                continue;
            }
        } else if (code != 0 && code != 1 && code != 71 && code != 72) {
            int n = 0;
            const int* ops = nullptr;
            getOperands(node, n, ops);
            if (k < n) {
                S[t + 2] = k + 1;
                visitOperand(ops[k], fl);
                continue;
            }
        }
        const int br = S[t + 3];
        S.count = t;
        // The node's own rule.
        int r = 0;
        if (code == 0 || code == 1) continue;
        ++tightenRuleCount_;
        if (code == 71 || code == 72) {
            int cnt = 0;
            if (C[node] < 5 || C[node] > 13) {
                r = makeIntegral(C[node], L[node], U[node]);
                if (r < 0 || isInfeasible()) return -1;
                cnt += r;
            }
            if (nodeSignKnown(node)) {
                if (hasU(C[node]) && U[node] < 1.0 - kIntTol &&
                    (lowerNodeUpperCount(node, -1.0, cnt) < 0 || isInfeasible()))
                    return -1;
                if (hasL(C[node]) && L[node] > -1.0 + kIntTol &&
                    (raiseNodeLowerCount(node, 1.0, cnt) < 0 || isInfeasible()))
                    return -1;
            }
            r = cnt;
        } else if (isUnaryOperator(code)) {
            r = propagateUnaryNode(node, fl);
        } else if (code == 4) {
            r = propagateSum(node, fl);
        } else if (code == 6 || ((code == 66 || code == 67) && operandCount(node) == 2)) {
            r = fl ? propagateProduct(node) : propagateProductForward(node);
        } else if (code == 66 || code == 67) {
            // Every factor takes part (the pair image would drop the rest).
            int n = 0;
            const int* ops = nullptr;
            getOperands(node, n, ops);
            int pc = 4;
            double pl = 0.0, pu = 0.0;
            productOfList(pc, pl, pu, n, ops);
            r = intersectNodeScaled(node, bilCoef_[opSlot_[node]], pc, pl, pu);
        } else if (code == 52) {
            r = propagateMin(node, fl);
        } else if (code == 53) {
            r = propagateMax(node, fl);
        } else if (code == 59) {
            if (br < 0) {
                r = propagateJunctionHull(node);
            } else {
                int x = -1;
                double c = 1.0, d = 0.0;
                junctionArgument(node, br, x, c, d);
                r = x < 0 ? fixNodeTo(node, d) : propagateNodeAffine(node, x, c, d, fl);
            }
        } else if (code == 7) {
            r = productImage(node);
        } else {
            --tightenRuleCount_;  // no rule for this operator
        }
        if (r < 0 || isInfeasible()) return -1;
        total += r;
    }
    return total;
}
