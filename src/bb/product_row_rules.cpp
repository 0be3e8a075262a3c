// Rows rooted at products: rows the operands' bounds already imply, rows
// x1*...*xk = 0, and products of many factors split into chains of pairs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "bb/interval_images.h"
#include "simplex/bound_codes.h"

namespace {
bool isBilinearCode(int c) { return c == 66 || c == 67; }
bool isVariableCode(int c) { return c == 1 || c == 71 || c == 72; }
}  // namespace

// Tries three steps on each bilinear row root from row 1 on: folding, dropping a row that the
// operands' bounds imply, and splitting a row fixed at zero. The result counts dropped and split
// rows, not rows that were merely folded. A failed fold or fixing returns -1 at once.
int GlobalNodeEngine::productRowRules() {
    int handled = 0;
    SxVec<int>& C = *curBoundClass_;
    SxVec<double>& L = *curLower_;
    SxVec<double>& U = *curUpper_;
    const int rows = rowNode_.count;
    // The row count is taken before the loop, so rows pushed in step 4 are not visited in this
    // call; the second test covers a list that gets shorter meanwhile.
    for (int r = 1; r < rows && r < rowNode_.count; ++r) {
        int v = rowNode_[r];
        if (v < 0 || !isBilinearCode(opcode_[v]) || opSlot_[v] < 0) continue;
        double c = 1.0;
        int k = 0;
        const int* ops = nullptr;
        bilinearTerm(v, c, k, ops);
        // 1. Fixed or removed operands fold first.
        if (firstFixedOrAbsent(k, ops) >= 0) {
            // Folds at most twice. ops is a borrowed pointer, so rebuildProduct gets a copy, and
            // the root is read again from rowNode_ because the row may hold another node
            // afterwards.
            for (int t = 0; t < 2; ++t) {
                std::vector<int> f(ops, ops + k);
                rebuildProduct(v, c, k, f.data(), nullptr);
                if (isInfeasible()) return -1;
                v = rowNode_[r];
                if (v < 0 || !isBilinearCode(opcode_[v]) || opSlot_[v] < 0) break;
                bilinearTerm(v, c, k, ops);
            }
            if (v < 0 || !isBilinearCode(opcode_[v]) || opSlot_[v] < 0) continue;
        }
        std::vector<int> x(ops, ops + k);
        // 2. The operands' product interval.
        int pc = 0;
        double pl = 0.0, pu = 0.0;
        productOfList(pc, pl, pu, k, x.data());
        scaleBounds(pc, pl, pu, c);
        // 3. Which sides of the row bind.
        const int vc = C[v];
        // A side binds when the product interval has no such bound or the row is tighter by more
        // than 1e-9. With x in [0,2], y in [1,3] and c = 1 the product lies in [0,6]: row bounds
        // [-1,6] bind on neither side, while an upper bound of 5 binds since 6 - 5 > 1e-9.
        const bool lowBinds =
            bound_class.hasLower[vc] && (!bound_class.hasLower[pc] || L[v] - pl > 1e-9);
        const bool upBinds =
            bound_class.hasUpper[vc] && (!bound_class.hasUpper[pc] || pu - U[v] > 1e-9);
        if (!lowBinds && !upBinds) {
            // 4. The row restates the bounds: operands with a row candidate
            // and no row above take rows.
            unlinkRow(r);
            int taken = 0;
            for (int xi : x) {
                if (xi < 0) continue;
                const int ci = columnCandidate(xi);
                if (ci < 0 || rowAbove(ci) >= 0) continue;
                // The first candidate reuses slot r, which unlinkRow has given up, and later ones
                // are appended. rowNode_ and nodeRow_ must be set together, as each is the inverse
                // of the other.
                if (taken == 0) {
                    rowNode_[r] = ci;
                    nodeRow_[ci] = r;
                } else {
                    rowNode_.push(ci);
                    nodeRow_[ci] = rowNode_.count - 1;
                }
                ++taken;
            }
            ++changed_;
            global_stat_add(taken == 1 ? gsSgp1 : taken > 1 ? gsSgp2 : gsGredP);
            ++handled;
            continue;
        }
        // A row with a binding side goes on only if it is fixed at exactly zero; other such rows
        // stay as they are and are not counted.
        if (!bound_class.fixed[vc] || L[v] != 0.0) continue;
        // 5. x1*...*xk = 0: sort the operands.
        std::vector<int> nonZero, freeStanding, rest;
        for (int xi : x) {
            if (xi < 0) continue;
            const int s = nodeSignCode(xi);
            if (s == 1 || s == -1 || s == -6) {
                nonZero.push_back(xi);
                continue;
            }
            rest.push_back(xi);
            // An operand is free-standing if nothing but this product needs it: it is a variable,
            // roots no row, is not the objective node and has no other live user. It can then be
            // set to zero without disturbing the rest of the model.
            if (isVariableCode(opcode_[xi]) && rowNode_[0] != xi && xi != objNode_ &&
                nodeRow_[xi] < 1 && firstLiveUserExcept(xi, v) < 0)
                freeStanding.push_back(xi);
        }
        if (!freeStanding.empty()) {
            ++changed_;
            propagateFixedNode(v);
            global_stat_add(gsRgpz0);
            for (int xi : freeStanding) {
                if (opcode_[xi] == -99) continue;
                if (fixToValue(C[xi], L[xi], U[xi], 0.0) < 0 || isInfeasible()) return -1;
                propagateFixedNode(xi);
                if (isInfeasible()) return -1;
            }
            ++handled;
        } else if (!nonZero.empty()) {
            ++changed_;
            double cq = 1.0;
            // Factors that cannot be zero drop out, so the remaining ones must multiply to zero.
            // For x*y*z = 0 with x in [1,2], rest is {y, z}; their product node q is fixed at 0
            // and takes over row r, unless q is a variable or has code 0 and is propagated
            // instead.
            const int q = rest.empty()
                              ? -1
                              : productNodeOf(cq, static_cast<int>(rest.size()), rest.data(),
                                              nullptr);
            if (isInfeasible()) return -1;
            global_stat_add(gsSgpz);
            if (q >= 0) {
                if (fixToValue(C[q], L[q], U[q], 0.0) < 0 || isInfeasible()) return -1;
                if (isVariableCode(opcode_[q]) || opcode_[q] == 0) propagateFixedNode(q);
                else moveRowRoot(r, q);
            } else if (std::fabs(rest.empty() ? 1.0 : cq) <= 5e-9) {
                unlinkRow(r);
            } else {
                // No factor is left that could be zero, as when both operands of x*y = 0 are
                // nonzero: the remaining constant is then 1.0, which contradicts the row.
                return markInfeasible();
            }
            if (isInfeasible()) return -1;
            ++handled;
        }
    }
    return handled;
}

// Existing two-operand products are absorbed into the longer ones first, so that their nodes are
// reused before new pairs are made. Returns the number of pairs chosen, 0 if no product has more
// than two operands, or -1 on infeasibility.
int GlobalNodeEngine::pairwiseProducts() {
    SxVec<int> M;
    std::vector<int> P;
    for (int s = 0; s < bilNode_.count; ++s) {
        const int p = bilNode_[s];
        if (p < 0 || !isBilinearCode(opcode_[p]) || nodeCol_[p] == -8) continue;
        if (bilArgs_.count[s] > 2) M.push(p);
        else P.push_back(p);
    }
    if (M.count == 0) return 0;
    for (int p : P) absorbBilinearPair(p, M);
    int pairs = 0;
    auto operands = [&](int q) { return q >= 0 && opSlot_[q] >= 0 && isBilinearCode(opcode_[q])
                                            ? bilArgs_.count[opSlot_[q]]
                                            : 0; };
    auto pairNode = [&](int a, int b) {
        // Sorting the operands makes (7,3) and (3,7) look up the same term, so a new node is
        // defined only for a pair that has none yet.
        int pr[2] = {std::min(a, b), std::max(a, b)};
        int r = findBilinearTerm(2, pr);
        if (r < 0) {
            r = newAuxNode();
            defineBilinear(r, 1.0, pr[0], pr[1]);
        }
        return r;
    };
    auto dropShort = [&](int below) {
        for (int i = 0; i < M.count; ++i)
            if (M[i] >= 0 && operands(M[i]) < below) M[i] = -1;
        removeNegative(M);
    };
    dropShort(3);
    while (M.count > 0) {
        bool replaced = false;
        // Level 2 is tried only when a whole sweep at level 1 has found no pair, and after any
        // success the search starts again at level 1.
        for (int level = 1; level <= 2 && !replaced; ++level) {
            for (int i = 0; i < M.count; ++i) {
                const int q = M[i];
                // Absorbing a pair earlier in this sweep can shorten later products, so the
                // operand count is checked again here.
                if (q < 0 || operands(q) <= 2) continue;
                int n = 0;
                const int* ops = nullptr;
                getOperands(q, n, ops);
                int a = -1, b = -1;
                if (!findResolvedPair(level, n, ops, a, b)) continue;
                global_stat_add(level == 1 ? gsMkP2byS1 : gsMkP2byF1);
                const int r = pairNode(a, b);
                if (isInfeasible()) return -1;
                absorbBilinearPair(r, M);
                ++pairs;
                replaced = true;
            }
            dropShort(3);
        }
        if (replaced) continue;
        // No shared base: pair the first two operands of the first product.
        dropShort(2);
        if (M.count == 0) break;
        const int q = M[0];
        if (operands(q) == 2) {
            M[0] = -1;
            removeNegative(M);
            absorbBilinearPair(q, M);
        } else {
            int n = 0;
            const int* ops = nullptr;
            getOperands(q, n, ops);
            // The loop ends only because each absorbed pair shortens at least the first product.
            // Four factors, for instance, need two such steps before two operands remain.
            const int r = pairNode(ops[0], ops[1]);
            if (isInfeasible()) return -1;
            absorbBilinearPair(r, M);
            ++pairs;
        }
        dropShort(2);
    }
    return pairs;
}
