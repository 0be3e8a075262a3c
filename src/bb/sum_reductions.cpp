// Passes over the linear structure of the operator graph: fixed nodes
// folded, abs and junction nodes whose case is settled replaced by their
// branch, sums kept canonical, rows on one monotone function moved to its
// operand, and variables eliminated through equality rows.
#include <cmath>
#include <vector>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "bb/interval_images.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// Rewrites the operator graph toward fewer and simpler nodes. simplifyLoop repeats the folding,
// abs, junction and sum passes, using the shared counter changed_ to see whether anything moved;
// the other methods normalise junctions, eliminate variables through equality rows and move rows
// to a function's operand. Since substitution edits the node lists, a pass over such a list walks
// a copy and checks each entry again before use. Infeasibility can arise at any substitution, so
// it is tested right after: methods with a result then return -1, and void ones just stop.
bool isFixedCode(int c) { return bound_class.fixed[c] != 0; }
bool hasL(int c) { return bound_class.hasLower[c] != 0; }
bool hasU(int c) { return bound_class.hasUpper[c] != 0; }
bool isVarCode(int code) { return code == 1 || code == 71 || code == 72; }

// Branch decided by an interval: 1 (lower end >= 0), 2 (upper end < 0), -1.
int branchOf(int code, double l, double u) {
    // Zero belongs to branch 1. The result is also the operand index that junctionArgument
    // expects, so callers pass it straight on.
    if (hasL(code) && l >= 0.0) return 1;
    if (hasU(code) && u < 0.0) return 2;
    return -1;
}

// A copy of a slot list (the passes edit the lists they walk).
std::vector<int> copyList(const SxVec<int>& list) {
    return std::vector<int>(list.data, list.data + list.count);
}

}  // namespace

int GlobalNodeEngine::simplifyLoop() {
    const int start = changed_;
    // A change in one pass can give an earlier one new work, so the loop restarts from pass 0 and
    // ends only when all five in a row change nothing. A pass that does work without raising
    // changed_ would not trigger the restart.
    for (int pass = 0; pass < 5;) {
        const int before = changed_;
        switch (pass) {
        case 0: foldFixedNodes(); break;
        case 1: fixAbsPass(); break;
        case 2: junctionPass(); break;
        case 3: sumCanonicalPass(); break;
        default: rebuildAllBilinear(); break;
        }
        if (isInfeasible()) return -1;
        pass = changed_ > before ? 0 : pass + 1;
    }
    return changed_ - start;
}

void GlobalNodeEngine::foldFixedNodes() {
    // The count is read anew on each turn, so nodes appended while folding are visited too.
    for (int v = 0; v < opcode_.count && !isInfeasible(); ++v) {
        const int code = opcode_[v];
        if (!isFixedCode((*curBoundClass_)[v])) continue;
        // A constant with no user left has been folded already.
        if ((code == 0 && users_.count[v] > 0) || (isVarCode(code) && nodeCol_[v] != -8))
            propagateFixedNode(v);
    }
}

// Once the argument's sign sg is known, c*|a*x + b| equals sg*c*a*x + sg*c*b. For 2*|3 - x| with x
// >= 3, sg is -1 and the node becomes 2*x - 6.
void GlobalNodeEngine::fixAbsPass() {
    for (int v : copyList(unNode_)) {
        if (v < 0 || opcode_[v] != 54 || opSlot_[v] < 0 || nodeCol_[v] == -8) continue;
        const int sg = argumentSign(v);
        if (sg == 0) continue;
        int x = -1;
        double c = 1.0, a = 1.0, b = 0.0;
        innerAffineWithCoef(v, c, x, a, b);
        substituteNode(v, x, sg * c * a, sg * c * b);
        global_stat_add(gsFixAbs);
        if (isInfeasible()) return;
    }
}

void GlobalNodeEngine::junctionPass() {
    for (int v : copyList(jn2Node_)) {
        if (v < 0 || opcode_[v] != 59 || opSlot_[v] < 0) continue;
        int x = -1, code = 0;
        double c = 1.0, d = 0.0, l = 0.0, u = 0.0;
        junctionArgument(v, 0, x, c, d);
        affineBoundsOfNode(code, l, u, curBoundClass_->data, curLower_->data, curUpper_->data, x,
                           c, d);
        const int br = branchOf(code, l, u);
        if (br < 0) continue;
        // Reuses x, c and d: from here on they describe the chosen branch and no longer the
        // condition.
        junctionArgument(v, br, x, c, d);
        substituteNode(v, x, c, d);
        if (isInfeasible()) return;
    }
}

// Brings each junction to a form whose condition is a code-68 node without offset, and turns
// minimum and maximum nodes into such junctions. A junction whose condition is already settled is
// replaced by its branch instead. Returns the number of nodes handled.
int GlobalNodeEngine::normaliseJunctions() {
    int count = 0;
    // Step 3: an equal junction, a settled condition, or the node redefined.
    // cond holds the condition's interval as the node sees it.
    auto finish = [&](int g, int* args, double* co, double* of, int cc, double cl, double cu) {
        const int r = findSelectTerm(59, args, co, of);
        ++count;
        if (r >= 0 && r != g) {
            substituteNode(g, r, 1.0, 0.0);
            return;
        }
        const int br = branchOf(cc, cl, cu);
        if (br > 0) {
            substituteNode(g, args[br], co[br], of[br]);
            return;
        }
        // The old operands are released before the same node is defined again, so its users need
        // no update.
        detachNode(g);
        defineSelect(g, 59, args, co, of);
    };
    for (int g : copyList(jn2Node_)) {
        if (g < 0 || opcode_[g] != 59 || opSlot_[g] < 0) continue;
        int args[3];
        double co[3], of[3];
        for (int j = 0; j < 3; ++j) junctionArgument(g, j, args[j], co[j], of[j]);
        int cc = 0;
        double cl = 0.0, cu = 0.0;
        affineBoundsOfNode(cc, cl, cu, curBoundClass_->data, curLower_->data, curUpper_->data,
                           args[0], co[0], of[0]);
        const int br = args[0] < 0 ? (of[0] >= 0.0 ? 1 : 2) : branchOf(cc, cl, cu);
        if (br > 0) {
            substituteNode(g, args[br], co[br], of[br]);
            ++count;
            if (isInfeasible()) return -1;
            continue;
        }
        double cs = 1.0;
        const int s = unaryNodeOf(68, args[0], co[0], of[0], 1.0, 0, 0.0, cs);
        if (isInfeasible()) return -1;
        // Constant branches of equal size and opposite sign, such as 5 and -5, need no junction:
        // the node is 5 times the code-68 term, which is 1 or -1 by the condition's sign.
        if (args[1] < 0 && args[2] < 0 && of[1] + of[2] == 0.0) {
            substituteNode(g, s, of[1] * cs, 0.0);
            ++count;
            if (isInfeasible()) return -1;
            continue;
        }
        args[0] = s, co[0] = cs, of[0] = 0.0;
        // The condition was found undecided above, so it is passed on as an interval without
        // bounds.
        finish(g, args, co, of, 4, 0.0, 0.0);
        if (isInfeasible()) return -1;
    }
    for (int code : {52, 53}) {
        for (int h : copyList(code == 52 ? minNode_ : maxNode_)) {
            if (h < 0 || opcode_[h] != code || opSlot_[h] < 0) continue;
            int x1 = -1, x2 = -1;
            double c1 = 1, d1 = 0, c2 = 1, d2 = 0;
            selectArguments(h, x1, c1, d1, x2, c2, d2);
            // The sign makes branch 1 the first argument in both cases. For the minimum of 2 and 5
            // the difference is -3, sigma turns it into 3, and the nonnegative condition selects
            // 2.
            const double sigma = code == 53 ? 1.0 : -1.0;
            // t = c1*x1 - c2*x2 + (d1 - d2), reduced to one node.
            int nodes[2], n = 0;
            double cf[2];
            if (x1 >= 0) nodes[n] = x1, cf[n++] = c1;
            if (x2 >= 0) nodes[n] = x2, cf[n++] = -c2;
            int t = -1;
            double ct = 1.0, kt = 0.0;
            linearNodeOf(t, ct, kt, n, nodes, cf, d1 - d2);
            if (isInfeasible()) return -1;
            int args[3] = {-1, x1, x2};
            double co[3] = {0.0, c1, c2}, of[3] = {0.0, d1, d2};
            int cc = 0;
            double cl = 0.0, cu = 0.0;
            // No node is left when the variable parts cancel, as in the maximum of x + 3 and x +
            // 1. The difference 2 is then a fixed interval, from which finish can choose the
            // branch at once.
            if (t < 0) {
                of[0] = sigma * kt;  // a constant difference
                cc = 0, cl = cu = of[0];
            } else {
                double cs = 1.0;
                const int s = unaryNodeOf(68, t, ct, kt, 1.0, 0, 0.0, cs);
                if (isInfeasible()) return -1;
                args[0] = s, co[0] = sigma * cs;
                // This is the interval of the signed difference itself, not of the code-68 node
                // built from it.
                affineBoundsOfNode(cc, cl, cu, curBoundClass_->data, curLower_->data,
                                   curUpper_->data, t, sigma * ct, sigma * kt);
            }
            finish(h, args, co, of, cc, cl, cu);
            if (isInfeasible()) return -1;
        }
    }
    return count;
}

void GlobalNodeEngine::sumCanonicalPass() {
    for (int v : copyList(sumNode_)) {
        if (v < 0 || opcode_[v] != 4 || opSlot_[v] < 0) continue;
        int n = 0;
        const int* ops = nullptr;
        sumOperands(v, n, ops);
        // A sum is rebuilt only if an operand is a constant, carries the opcode -99 or has become
        // fixed. The test for a negative index comes first, because the other two use it as an
        // array position.
        bool stale = false;
        for (int j = 0; j < n && !stale; ++j)
            stale = ops[j] < 0 || opcode_[ops[j]] == -99 || isFixedCode((*curBoundClass_)[ops[j]]);
        if (!stale) continue;
        canonicalSum(v);
        if (isInfeasible()) return;
    }
}

// Replaces v by a linear expression in its simplest form. If no node remains, v is fixed to the
// constant; if one other node remains, v is substituted by it; otherwise v is redefined as a sum
// over the reduced terms.
void GlobalNodeEngine::linearSubstitute(int v, int count, const int* nodes, const double* coefs,
                                        double constant) {
    int node = -1;
    double coef = 1.0, k = 0.0;
    reduceLinear(node, coef, k, count, nodes, coefs, constant);
    if (node == -1) {
        fixNode(v, k);
        return;
    }
    if (node >= 0 && node != v) {
        substituteNode(v, node, coef, k);
        return;
    }
    // The reduced terms sit in the engine's shared buffers, so they are copied before further
    // engine calls can overwrite them.
    const std::vector<int> n(linNodes_.data, linNodes_.data + linNodes_.count);
    const std::vector<double> c(linCoefs_.data, linCoefs_.data + linCoefs_.count);
    detachNode(v);
    defineSum(v, static_cast<int>(n.size()), n.data(), c.data(), k);
    ++changed_;
}

namespace {
// Root of row r as an equality sum: its terms and R - s; false otherwise.
bool equalitySum(GlobalNodeEngine& e, int r, int& v, std::vector<int>& ops,
                 std::vector<double>& cs, double& rhs) {
    v = e.rowNode_[r];
    if (v < 0 || e.opcode_[v] != 4 || e.opSlot_[v] < 0) return false;
    if (!isFixedCode((*e.curBoundClass_)[v])) return false;
    int n = 0;
    const int* o = nullptr;
    const double* c = nullptr;
    double s = 0.0;
    e.sumTerm(v, n, o, c, s);
    ops.assign(o, o + n);
    cs.assign(c, c + n);
    // A root fixed at 7 with the constant 3 inside the sum leaves 4 for the terms.
    rhs = (*e.curLower_)[v] - s;
    if (std::fabs(rhs) <= 1e-50) rhs = 0.0;
    return true;
}

bool hasStaleTerm(const GlobalNodeEngine& e, int v) {
    int n = 0;
    const int* ops = nullptr;
    e.sumOperands(v, n, ops);
    for (int j = 0; j < n; ++j)
        if (ops[j] < 0 || e.opcode_[ops[j]] == -99 || isFixedCode((*e.curBoundClass_)[ops[j]]))
            return true;
    return false;
}
}  // namespace

// Looks in each equality row for a variable without bounds whose only other live user is the
// objective, row 0, and solves the row for it. Being free, the variable takes no bound with it
// when it goes, so the row can go as well.
int GlobalNodeEngine::freeVariableInEquality() {
    const int start = changed_;
    const int obj = rowNode_.count > 0 ? rowNode_[0] : -1;
    for (int r = 1; r < rowNode_.count; ++r) {
        const int root = rowNode_[r];
        if (root < 0 || opcode_[root] != 4 || opSlot_[root] < 0) continue;
        if (hasStaleTerm(*this, root)) {
            canonicalSum(root);
            if (isInfeasible()) return -1;
        }
        int v = -1;
        std::vector<int> ops;
        std::vector<double> cs;
        double rhs = 0.0;
        if (!equalitySum(*this, r, v, ops, cs, rhs)) continue;
        const int n = static_cast<int>(ops.size());
        int k = -1;
        for (int j = 0; j < n && k < 0; ++j) {
            const int x = ops[j];
            if (x < 0 || opcode_[x] != 1 || !bound_class.free[(*curBoundClass_)[x]]) continue;
            if (obj < 0 || obj == v) continue;
            bool inObj = false, other = false;
            const int* us = users_.colRows(x);
            for (int q = 0; q < users_.count[x]; ++q) {
                const int p = us[q];
                if (nodeCol_[p] == -8 || p == v) continue;
                if (p == obj) inObj = true;
                else other = true;
            }
            if (!inObj || other) continue;
            // If another term contained x, the expression replacing x would refer to x itself.
            if (anyDependsOn(n, ops.data(), j, x)) continue;
            k = j;
        }
        if (k < 0) continue;
        // x_k = (R - s)/a_k - sum_j (a_j/a_k) x_j.
        const int xk = ops[static_cast<size_t>(k)];
        const double ak = cs[static_cast<size_t>(k)];
        // For 2*x + 4*y = 10 with x eliminated, rest holds y with the factor -2 and the constant
        // is 10/2 = 5, so x = 5 - 2*y.
        std::vector<int> rest;
        std::vector<double> rc;
        for (int j = 0; j < n; ++j)
            if (j != k) rest.push_back(ops[j]), rc.push_back(-cs[j] / ak);
        propagateFixedNode(v);
        if (isInfeasible()) return -1;
        int t = -1;
        double ct = 1.0, kt = 0.0;
        linearNodeOf(t, ct, kt, static_cast<int>(rest.size()), rest.data(), rc.data(), rhs / ak);
        // A negative t means that the remaining terms reduced to the constant kt.
        substituteNode(xk, t, t < 0 ? 0.0 : ct, kt);
        global_stat_add(gsEsf0);
        if (isInfeasible()) return -1;
    }
    return changed_ - start;
}

// Uses an equality between two terms to express y through z. Bounds are first carried across in
// both directions, so that z holds whatever y's bounds imply before y disappears. For 2*y + 4*z =
// 10 the two forms are y = 5 - 2*z and z = 2.5 - 0.5*y.
int GlobalNodeEngine::twoTermEqualityPass() {
    int eliminated = 0;
    for (int r = 1; r < rowNode_.count; ++r) {
        const int root = rowNode_[r];
        if (root < 0 || opcode_[root] != 4 || opSlot_[root] < 0) continue;
        if (hasStaleTerm(*this, root)) {
            canonicalSum(root);
            if (isInfeasible()) return -1;
        }
        int v = -1;
        std::vector<int> ops;
        std::vector<double> cs;
        double rhs = 0.0;
        if (!equalitySum(*this, r, v, ops, cs, rhs) || ops.size() != 2) continue;
        const int k = chooseVariableToEliminate(2, ops.data());
        if (k < 0) continue;
        const int y = ops[static_cast<size_t>(k)], z = ops[static_cast<size_t>(1 - k)];
        const double ay = cs[static_cast<size_t>(k)], az = cs[static_cast<size_t>(1 - k)];
        if (dependsOn(z, y)) continue;
        // Both ways: y = (R - s - az*z)/ay and z = (R - s - ay*y)/az.
        if (affineNodeFromNode(y, z, -az / ay, rhs / ay) < 0 || isInfeasible()) return -1;
        if (affineNodeFromNode(z, y, -ay / az, rhs / az) < 0 || isInfeasible()) return -1;
        // Carrying the bounds over may have fixed y, and then there is no variable left to
        // replace.
        if (isFixedCode((*curBoundClass_)[y])) continue;
        ++changed_;
        global_stat_add(gsEs2);
        // The row and its sum go first. Were the sum still a user of y, putting y's own expression
        // into it would cancel z and leave just the constant.
        unlinkRow(r);
        eliminateIfDead(v);
        substituteNode(y, z, -az / ay, rhs / ay);
        ++eliminated;
        if (isInfeasible()) return -1;
        // The row now bounds z when nothing else does.
        if (isNode(z) && isVarCode(opcode_[z]) && nodeCol_[z] != -8 && nodeRow_[z] < 0 &&
            !(rowNode_.count > 0 && rowNode_[0] == z) && firstLiveUser(z) < 0)
            moveRowRoot(r, z);
    }
    return eliminated;
}

void GlobalNodeEngine::sumsUsingNode(int u) {
    // The users are copied because rebuilding a sum changes the user lists.
    const std::vector<int> us(users_.colRows(u), users_.colRows(u) + users_.count[u]);
    for (int p : us) {
        if (opcode_[p] != 4 || opSlot_[p] < 0 || nodeCol_[p] == -8) continue;
        canonicalSum(p);
        if (isInfeasible()) return;
    }
    if (eliminateIfDead(u) > 0 && sweepDeadNodes() > 0) sweepAndSplitSums();
}

// Handles rows whose root is a unary function g of one operand x. The row's bounds are first
// propagated through g to x; where they amount to a single interval of x, the row is moved to x
// and g is dropped if nothing else uses it. Rows whose bounds could mean two separate intervals
// stay as they are.
int GlobalNodeEngine::singleFunctionRows() {
    int changes = 0;
    for (int r = 0; r < rowNode_.count; ++r) {
        const int g = rowNode_[r];
        if (g < 0 || opSlot_[g] < 0 || !isUnaryOperator(opcode_[g])) continue;
        const int p = propagateUnaryNode(g, 1);
        if (p < 0 || isInfeasible()) return -1;
        changes += p;
        // Row 0 is the objective, whose function value itself matters, so it is propagated but
        // never moved.
        if (r == 0) continue;
        const int op = opcode_[g];
        int x = -1;
        double c = 1.0, a = 1.0, b = 0.0;
        innerAffineWithCoef(g, c, x, a, b);
        if (x < 0) continue;
        auto reroot = [&]() {
            moveRowRoot(r, x);
            global_stat_add(gsSgF1);
            ++changes;
            eliminateIfDead(g);
        };
        if (isFixedCode((*curBoundClass_)[x])) {
            moveRowRoot(r, x);
            ++changes;
            eliminateIfDead(g);
            continue;
        }
        if ((*curBoundClass_)[g] > 4) continue;
        const bool even = (op == 2 && unIntParam_[opSlot_[g]] % 2 == 0) || op == 54 || op == 39 ||
                          op == 41;
        // For this operator the row is dropped only if it restricts nothing: with c = 2 and bounds
        // [-2, 2], division by c gives the full range [-1, 1].
        if (op == 26) {
            if (hasL((*curBoundClass_)[g]) && hasU((*curBoundClass_)[g]) &&
                std::fabs((*curLower_)[g] / c + 1.0) <= 1e-9 &&
                std::fabs((*curUpper_)[g] / c - 1.0) <= 1e-9) {
                unlinkNodeRow(g);
                ++changes;
                eliminateIfDead(g);
            }
            continue;
        }
        if (even) {
            // With the argument on one side of zero an even function is monotone. An absolute
            // value then becomes linear and is substituted outright, while for the others the row
            // moves to x.
            const int sg = argumentSign(g);
            if (sg != 0) {
                if (op == 54) {
                    substituteNode(g, x, sg * c * a, sg * c * b);
                    global_stat_add(gsFixAbs);
                    ++changes;
                } else {
                    reroot();
                }
            } else {
                // f's interval (w/c): one interval of arguments only when the
                // constraint keeps f away from its far side.
                int fc = 4;
                double fl = 0.0, fu = 0.0;
                scaledNodeBounds(fc, fl, fu, g, c);
                // A square kept in [0, 9] means the one interval [-3, 3], but one kept in [4, 9]
                // means two, which a pair of bounds on x cannot express. The row therefore moves
                // only if the limit on the side of the function's extreme value has no effect.
                bool single = false;
                if (op == 41) single = !hasU(fc) || fu >= 1.0;  // sech: only f >= l
                else if (op == 39) single = !hasL(fc) || fl <= 1.0;
                else single = !hasL(fc) || fl <= 0.0;
                if (single) reroot();
            }
            if (isInfeasible()) return -1;
            continue;
        }
        // A monotone function maps the row's interval to one interval of x, so the bounds already
        // propagated to x replace the row.
        if (monotoneDirection(g) != 0) reroot();
        if (isInfeasible()) return -1;
    }
    return changes;
}
