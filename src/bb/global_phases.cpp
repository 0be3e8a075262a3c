// The phase pipeline of the node engine: eliminations, the rewrite-rule
// loop, bound tightening, objective rescaling and convexity, and the base
// linear relaxation with its column numbering.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "bb/tree_engine.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// Charges the time between construction and end() to one timer. The destructor calls end(), so a
// return in the middle of a phase is still charged. After the first end() the id equals
// kGlobalTimerCount, which keeps a second call from adding the time again.
struct Stage {
    GlobalTimerId id;
    double t0;
    explicit Stage(GlobalTimerId i) : id(i), t0(global_clock()) {}
    void end() {
        if (id == kGlobalTimerCount) return;
        const double dt = global_clock() - t0;
        // A clock that steps backwards adds 0 rather than a negative time.
        global_timer_add(id, dt > 0.0 ? dt : 0.0);
        id = kGlobalTimerCount;
    }
    ~Stage() { end(); }
};

bool isVar(int code) { return code == 1 || code == 71 || code == 72; }
// Takes a bound class, not an opcode, although isVar above takes an opcode. Mixing them up is
// easy, because 4 is also the opcode of a sum.
bool isFree(int code) { return code == 4 || code == 13 || code == 19; }

}  // namespace

// Records that node w cannot be zero. Code 2 sharpens to 1 and -2 to -1. For -9 the current bounds
// decide: [1, 5] gives 1, [-4, -1] gives -1, and [0, 5] gives -6, which says non-zero with unknown
// sign. Other codes stay. The result is 1 for a valid node even when nothing changed.
int GlobalNodeEngine::applyNonZeroMark(int w) {
    if (!isNode(w)) return 0;
    int& s = sign_[w];
    if (s == 2) s = 1;
    else if (s == -2) s = -1;
    else if (s == -9) {
        const int c = (*curBoundClass_)[w];
        const double l = (*curLower_)[w], u = (*curUpper_)[w];
        if (bound_class.hasLower[c] && l > 0.0) s = 1;
        else if (bound_class.hasUpper[c] && u < 0.0) s = -1;
        else s = -6;
    }
    return 1;
}

int GlobalNodeEngine::deduceOperandSigns() {
    bool visited = false;
    for (int v = 0; v < opcode_.count; ++v) {
        if (nodeCol_[v] == -8 || opSlot_[v] < 0) continue;
        const int code = opcode_[v];
        if (code == 66 || code == 67) {
            const int sc = nodeSignCode(v);
            // A product that cannot be zero has no zero operand, so the mark goes to each of them.
            // Other sign codes allow zero and tell nothing about the operands.
            if (sc == 1 || sc == -1 || sc == -6) {
                int n = 0;
                const int* ops = nullptr;
                getOperands(v, n, ops);
                const std::vector<int> list(ops, ops + n);
                for (int w : list) applyNonZeroMark(w);
            }
            continue;
        }
        const int slot = opSlot_[v];
        // A negative exponent rules out a zero base, just as opcode 8 rules out a zero argument.
        const bool negPower = (code == 2 && unIntParam_[slot] < 0) ||
                              (code == 3 && unRealParam_[slot] < 0.0);
        if (code == 8 || negPower) {
            visited = true;
            int x = -1;
            double a = 1.0, b = 0.0;
            unaryArgs(v, x, a, b);
            // The conclusion holds for the node x only when there is no offset: a*x non-zero
            // implies x non-zero, while x + 1 non-zero still allows x = 0.
            if (x >= 0 && b == 0.0) applyNonZeroMark(x);
        }
    }
    if (visited) sweepDeadNodes();
    return 1;
}

// Solves the fixed sum r for v and turns v itself into that sum, so users of v need no change.
// From 2v + 4y + 1 = 7 come coefficient -2 and constant 3, hence v = 3 - 2y. Returns 1 when done,
// 0 if v has no net coefficient, and -1 when infeasible. r must be fixed, since its lower bound is
// taken as its value.
int GlobalNodeEngine::eliminateFromRow(int r, int v) {
    int n = 0;
    const int* o = nullptr;
    const double* c = nullptr;
    double k0 = 0.0;
    sumTerm(r, n, o, c, k0);
    std::vector<int> others;
    std::vector<double> coefs;
    double cv = 0.0;
    for (int k = 0; k < n; ++k) {
        // v may occur more than once, so its coefficients add up. If they cancel, the function
        // leaves before anything has been altered.
        if (o[k] == v) cv += c[k];
        else others.push_back(o[k]), coefs.push_back(c[k]);
    }
    if (cv == 0.0) return 0;
    for (double& a : coefs) a = cv == -1.0 ? a : -a / cv;
    const double rhs = ((*curLower_)[r] - k0) / cv;
    // Once v is a sum, the row no longer limits the other terms, so the bounds of v are carried
    // over to them first. A free v has nothing to carry.
    if (!isFree((*curBoundClass_)[v])) {
        const int res = propagateLinearRow((*curBoundClass_)[v], (*curLower_)[v], (*curUpper_)[v],
                                           static_cast<int>(others.size()), others.data(),
                                           coefs.data(), rhs, curBoundClass_->data,
                                           curLower_->data, curUpper_->data, 0);
        if (res < 0 || isInfeasible()) return markInfeasible();
    }
    // The row link is cut before its root is deleted, and v gives up its old slot before it is
    // defined anew. The operand and coefficient lists are local copies, so they outlast the
    // deletion of r.
    const int row = nodeRow_[r];
    if (row >= 1) unlinkRow(row);
    deleteNode(r);
    releaseSlot(v);
    defineSum(v, static_cast<int>(others.size()), others.data(), coefs.data(), rhs);
    ++changed_;
    if (isInfeasible()) return -1;
    return 1;
}

// Walks the variables once and removes those that a fixed value, an invertible user or a fixed sum
// determines. Returns the number of reductions or -1 when infeasible; runPhases repeats the pass
// until it returns 0.
int GlobalNodeEngine::eliminateVariables() {
    const IpParam& p = *mip_->param_;
    (void)p;
    int eliminated = 0;
    const int obj = rowNode_.count > 0 ? rowNode_[0] : -1;
    // The count is taken once, so nodes created during the pass wait for the next one.
    const int total = opcode_.count;
    for (int v = 0; v < total; ++v) {
        if (!isVar(opcode_[v]) || nodeCol_[v] == -8) continue;
        if (bound_class.fixed[(*curBoundClass_)[v]]) {
            int users = 0, live = 0;
            countLiveUsers(v, users, live);
            // A fixed variable without users is already settled. Counting it would keep the
            // caller's loop from reaching 0.
            if (users == 0) continue;
            propagateFixedNode(v);
            if (isInfeasible()) return -1;
            ++eliminated;
            continue;
        }
        if (opcode_[v] != 1 || (*curBoundClass_)[v] > 4) continue;
        int position = 0, count = 0;
        // Limit 2 is enough to tell one, two and more live users apart.
        countLiveUsersUpTo(v, 2, position, count);
        int u = -1;
        if (count == 1) {
            u = firstLiveUser(v);
            // With select nodes present, a variable is left alone unless rowAboveNoSelect finds a
            // row above its user.
            if (nSelectNodes_ != 0 && rowAboveNoSelect(u) < 0) {
                global_stat_add(gsRmv1Skip);
                continue;
            }
            const int code = opcode_[u];
            if (isUnaryOperator(code)) {
                const int r = invertUnary(u);
                if (r < 0 || isInfeasible()) return -1;
                eliminated += r;
                continue;
            }
            if (code == 66 || code == 67 || code == 7) {
                global_stat_add(gsSkipRmv1PPS);
                continue;
            }
            // What remains must be a sum other than the objective, whose value would otherwise be
            // used as an equation.
            if (code != 4 || u == obj) {
                global_stat_add(gsRmv1Skip);
                continue;
            }
        } else if (count == 2) {
            const int u0 = firstLiveUser(v), u1 = firstLiveUserExcept(v, u0);
            // With two live users, one has to be a fixed sum that can serve as the equation for v,
            // and the other then receives the solved expression. If both or neither qualify, v is
            // skipped.
            auto qualifies = [&](int w) {
                return w >= 0 && opcode_[w] == 4 && w != obj &&
                       bound_class.fixed[(*curBoundClass_)[w]];
            };
            if (qualifies(u0) == qualifies(u1)) continue;
            u = qualifies(u0) ? u0 : u1;
        } else {
            continue;
        }
        // Sum case.
        int n = 0;
        const int* ops = nullptr;
        sumOperands(u, n, ops);
        // Fixed and absent terms are folded away first. That can leave u as something other than a
        // sum, so the opcode is tested again and the operand pointer fetched anew.
        if (firstFixedOrAbsent(n, ops) >= 0) {
            canonicalSum(u);
            ++eliminated;
            if (isInfeasible()) return -1;
            if (opcode_[u] != 4 || opSlot_[u] < 0) continue;
            sumOperands(u, n, ops);
        }
        std::vector<int> list(ops, ops + n);
        // Folding may also have removed v from the sum, in which case there is nothing to solve
        // for.
        if (std::find(list.begin(), list.end(), v) == list.end()) continue;
        // An unfixed sum gives no equation for v, so invertSum deals with it, provided no other
        // term depends on v.
        if (!bound_class.fixed[(*curBoundClass_)[u]]) {
            if (anyOtherDependsOn(n, list.data(), v)) continue;
            const int r = invertSum(u, v);
            if (r < 0 || isInfeasible()) return -1;
            eliminated += r;
            continue;
        }
        // Two-term rows need rule 1. Rule 0 also covers longer rows, if v has class 4 and reaches
        // rows only through u.
        const bool allowed =
            (g_eliminationRules[1] && n == 2) ||
            (g_eliminationRules[0] && (*curBoundClass_)[v] == 4 && reachesRowOnlyThrough(v, u));
        // If another term depended on v, the solved expression for v would contain v itself and
        // the node graph would get a cycle.
        if (!allowed || anyOtherDependsOn(n, list.data(), v)) continue;
        // For 2v + 4z = 6 this yields v = -2z + 3 and z = -0.5v + 1.5. Bounds are exchanged in
        // both directions before v is replaced, since v's own bounds would otherwise be lost with
        // it.
        if (n == 2) {
            const double* cs = nullptr;
            double k0 = 0.0;
            sumTerm(u, n, ops, cs, k0);
            const int k = ops[0] == v ? 0 : 1;
            const int z = ops[1 - k];
            const double av = cs[k], az = cs[1 - k];
            const double rhs = (*curLower_)[u] - k0;
            if (affineNodeFromNode(v, z, -az / av, rhs / av) < 0 || isInfeasible()) return -1;
            if (affineNodeFromNode(z, v, -av / az, rhs / az) < 0 || isInfeasible()) return -1;
            const int row = nodeRow_[u];
            if (row >= 1) unlinkRow(row);
            eliminateIfDead(u);
            substituteNode(v, z, -az / av, rhs / av);
            ++changed_;
        } else if (eliminateFromRow(u, v) < 0) {
            return -1;
        }
        if (isInfeasible()) return -1;
        ++eliminated;
    }
    return eliminated;
}

// Runs three families of rewrites in turn and starts over until a whole round leaves changed_ as
// it was. Termination therefore rests on the rules raising changed_ just for real rewrites.
void GlobalNodeEngine::reduceSumFamilies() {
    for (;;) {
        const int start = changed_;
        const int obj = rowNode_.count > 0 ? rowNode_[0] : -1;
        // Pass 0: two-factor products that something needs.
        {
            const int before = changed_;
            // The family list is copied because the rules may add or retire nodes while the loop
            // runs.
            const std::vector<int> list(bilNode_.data, bilNode_.data + bilNode_.count);
            for (int v : list) {
                if (v < 0 || !isNode(v) || nodeCol_[v] == -8) continue;
                if ((opcode_[v] != 66 && opcode_[v] != 67) || operandCount(v) != 2) continue;
                int users = 0, live = 0;
                countLiveUsers(v, users, live);
                if (v == objNode_ || nodeVar_[v] >= 0 || users > 0 || v == obj || nodeRow_[v] > 0)
                    twoFactorProductRule(v);
                if (isInfeasible()) return;
            }
            if (changed_ > before) sweepDeadNodes();
        }
        // Pass 1: x log x folds.
        {
            const int before = changed_;
            const std::vector<int> list(bilNode_.data, bilNode_.data + bilNode_.count);
            for (int v : list) {
                // The same node is tried again while it keeps changing. The tests at the top
                // repeat each time, since a fold may have given it another opcode or left it
                // unused.
                for (;;) {
                    if (v < 0 || !isNode(v) || (opcode_[v] != 66 && opcode_[v] != 67)) break;
                    if (nodeCol_[v] == -8 || isUnusedNode(v)) break;
                    const int c0 = changed_;
                    foldXLogX(v);
                    if (isInfeasible()) return;
                    if (changed_ == c0) break;
                }
            }
            if (changed_ > before) sweepDeadNodes();
        }
        // Pass 2: sum terms.
        {
            const int before = changed_;
            const std::vector<int> list(sumNode_.data, sumNode_.data + sumNode_.count);
            for (int v : list) {
                for (;;) {
                    if (v < 0 || !isNode(v) || opcode_[v] != 4) break;
                    if (nodeCol_[v] == -8 || isUnusedNode(v)) break;
                    const int c0 = changed_;
                    sumTermRule(v);
                    if (isInfeasible()) return;
                    if (changed_ == c0) break;
                }
            }
            if (changed_ > before) sweepDeadNodes();
        }
        if (changed_ == start || isInfeasible()) return;
    }
}

// Replaces a two-operand product by a division when one operand is an integer power with a
// negative exponent: x * w^-2 becomes x / w^2. The product node keeps its index, so its users stay
// valid. Returns the number of rewrites or -1.
int GlobalNodeEngine::productsToDivisions() {
    int rewritten = 0;
    const std::vector<int> list(bilNode_.data, bilNode_.data + bilNode_.count);
    for (int p : list) {
        if (p < 0 || !isNode(p) || nodeCol_[p] == -8) continue;
        if ((opcode_[p] != 66 && opcode_[p] != 67) || operandCount(p) != 2) continue;
        int x = operand(p, 0), y = operand(p, 1);
        auto negPower = [&](int w) {
            return w >= 0 && opcode_[w] == 2 && opSlot_[w] >= 0 && unIntParam_[opSlot_[w]] < 0;
        };
        // Exactly one operand must be such a power. With two there would be no plain numerator
        // left, and with none there is nothing to turn over.
        if (negPower(x) == negPower(y)) continue;
        if (negPower(x)) std::swap(x, y);
        // y = k * (a*w + b)^n with n < 0: 1/y folds into the power -n.
        double k = 1.0, a = 1.0, b = 0.0;
        int n = 0, w = -1;
        intPowerTerm(y, k, n, w, a, b);
        double qc = 1.0;
        const int q = powerNodeOf(-n, w, a, b, qc);
        if (q < 0 || isInfeasible()) return -1;
        const double coef = bilCoef_[opSlot_[p]];
        removeUsesOfOperands(p);
        releaseSlot(p);
        defineDivision(p, coef / (k * qc), x, q);
        if (isInfeasible()) return -1;
        ++changed_;
        ++rewritten;
    }
    if (rewritten > 0) sweepDeadNodes();
    return isInfeasible() ? -1 : rewritten;
}

// Main loop step 5: the objective row moves down through monotone
// functions; returns the number of steps.
int GlobalNodeEngine::objectiveSubstitution() {
    int steps = 0;
    for (;;) {
        const int n = rowNode_.count > 0 ? rowNode_[0] : -1;
        if (n < 0 || bound_class.fixed[(*curBoundClass_)[n]]) break;
        // A node that others still use cannot be dropped from under the objective, so the descent
        // ends here.
        if (firstLiveUser(n) >= 0) break;
        if (opSlot_[n] < 0 || !isUnaryOperator(opcode_[n]) || opcode_[n] == 65) break;
        const int dir = monotoneDirection(n);
        if (dir == 0) break;
        if ((*curBoundClass_)[n] > 4) {
            global_stat_add(gsSkipFinvF1);
            break;
        }
        // The value -9 means no objective node was recorded yet. The first step saves the node
        // with its scale and constant, because row 0 afterwards keeps the direction of improvement
        // and no longer the objective value.
        if (objNode_ == -9) {
            objNode_ = n;
            objScale_ = objRowScale_;
            objConst_ = objRowConst_;
        }
        double c = 1.0, a = 1.0, b = 0.0;
        int x = -1;
        innerAffineWithCoef(n, c, x, a, b);
        if (x < 0) break;
        global_stat_add(gsFsub);
        // Only the sign of s matters later. Each negative factor turns the direction once: dir 1,
        // row scale 2, c = -3 and a = -1 give s = 3, so the direction is kept.
        const double s = dir * (objRowScale_ < 0 ? -1.0 : 1.0) * c * a;
        // An affine operand is passed through to its own argument y, and the scale and constant
        // take up the link. The bounds of x go to y before x can disappear. A constant argument
        // leaves row 0 negative, which ends the loop on its next turn.
        if (opcode_[x] == 65) {
            int y = -1;
            double ca = 1.0, cb = 0.0;
            resolveThroughAffine(x, y, ca, cb);
            rowNode_[0] = y;
            objRowScale_ = ca;
            objRowConst_ = cb;
            if (y >= 0 && inverseAffineNodeFromNode(x, y, ca, cb) < 0) return -1;
            if (isInfeasible()) return -1;
            if (s < 0.0) objRowScale_ = -objRowScale_, objRowConst_ = -objRowConst_;
        } else {
            rowNode_[0] = x;
            objRowScale_ = s >= 0.0 ? 1.0 : -1.0;
            objRowConst_ = 0.0;
        }
        // Runs after row 0 has moved on; before that, n would still be in use as the objective.
        eliminateIfDead(n);
        ++steps;
        if (isInfeasible()) return -1;
    }
    return steps;
}

// One cycle of the main rule loop: returns 0 to go on, 1 to stop.
int GlobalNodeEngine::mainRuleCycle(int& tightenOnly) {
    int c = changed_;
    // c collects the progress of this cycle and is compared with c0 at the end. add ignores
    // negative results, because failure is picked up by the infeasibility check that follows each
    // rule.
    const int c0 = c;
    auto add = [&](int r) {
        if (r > 0) c += r;
        return r;
    };
#define CHECK() \
    if (isInfeasible()) return 1
    // A rule that succeeds here returns 0 at once, so the next cycle begins again with the first
    // rules on the simplified graph.
    if (add(singleFunctionRows()) > 0) return 0;
    CHECK();
    if (add(simplifyLoop()) > 0) return 0;
    CHECK();
    sweepDeadNodes();
    CHECK();
    if (add(sumSplitPass()) > 0) return 0;
    CHECK();
    if (g_eliminationRules[1]) {
        const int r = twoTermEqualityPass();
        CHECK();
        if (r > 0) {
            sweepDeadNodes();
            return 0;
        }
    }
    // These two count as progress but do not restart the cycle, so the later rules still get their
    // turn.
    add(objectiveSubstitution());
    CHECK();
    add(propagateAllBilinear());
    CHECK();
    if (add(eliminateVariables()) > 0) return 0;
    CHECK();
    {
        // Changes made here lead to a sweep but do not enter c, so they alone do not call for
        // another cycle.
        const int before = changed_;
        redundantRows();
        CHECK();
        if (changed_ > before) sweepDeadNodes();
    }
    {
        const int r = productRowRules();
        CHECK();
        if (r > 0) {
            sweepDeadNodes();
            return 0;
        }
    }
    if (add(logExpRules()) > 0) sweepDeadNodes();
    CHECK();
    {
        const int before = changed_;
        composePowers();
        CHECK();
        add(changed_ - before);
    }
    sweepDeadNodes();
    CHECK();
    {
        const int before = changed_;
        reduceSumFamilies();
        CHECK();
        const int r = sweepDeadNodes();
        // Both rewritten and swept nodes count as progress.
        add(changed_ - before + (r > 0 ? r : 0));
    }
    CHECK();
    fixObjectiveMonotone();
    CHECK();
    const int t = tightenToFixpoint(0);
    CHECK();
#undef CHECK
    // When bound tightening was the sole progress, one more cycle is granted to see whether the
    // new bounds enable a rule. A second such cycle in a row stops the loop, so slowly converging
    // bounds cannot use up the cycle limit.
    if (c == c0) {
        if (t > 0) {
            if (tightenOnly) return 1;
            tightenOnly = 1;
            return 0;
        }
        return 1;
    }
    tightenOnly = 0;
    return 0;
}

// Simplifies the node graph and then writes its linear relaxation. Elimination cycles come first,
// then the main rule loop, further rewriting, objective rescaling and the convexity search; only
// then are columns numbered and rows built, as any later rewrite would invalidate them. With `own`
// set the engine works on a new simplex object and the matrix is not loaded into it.
void GlobalNodeEngine::runPhases(int own) {
    const IpParam& p = *mip_->param_;
    if (own) {
        SxAD* s = new SxAD();
        // The parameters are taken from the current simplex object, so this must precede
        // adoptSimplex, which installs the new one.
        if (sx_) s->setParam(&sx_->param());
        if (mip_) s->attachMipDat(mip_);
        adoptSimplex(s);
    }
    if (!sx_) return;
// Leaves the whole pipeline once infeasibility is known, possibly before any column or row has
// been built. Stage objects in scope still charge their time.
#define STOP() \
    if (isInfeasible()) return
    // 1-2. RG3.
    {
        Stage st(gtRG3);
        nSelectNodes_ = countLiveSelectNodes();
        const int r0 = rowNode_.count > 0 ? rowNode_[0] : -1;
        if (r0 >= 0) {
            if (g_eliminationRules[0] && !isVar(opcode_[r0])) freeVariableInEquality();
            STOP();
            // Row 0 is read again, because the step before may have given the objective another
            // root.
            const int r1 = rowNode_.count > 0 ? rowNode_[0] : -1;
            if (r1 >= 0 && opcode_[r1] == 4 && sumHasSpecialTerm(r1)) {
                canonicalSum(r1);
                global_stat_add(gsSPDF);
            }
            STOP();
        }
    }
    // 3. Signs; RG4 elimination cycles.
    deduceOperandSigns();
    STOP();
    // Counted afresh, since the steps above can remove nodes and eliminateVariables relies on the
    // number.
    nSelectNodes_ = countLiveSelectNodes();
    {
        Stage st(gtRG4);
        // Select nodes block the eliminations unless juncMode_ allows them; the main loop below is
        // entered under the same condition. The 20 cycles are an upper limit, and a pass without
        // reductions ends the loop earlier.
        if (p.modiMode_ != 0 && (nSelectNodes_ == 0 || p.juncMode_ != 0)) {
            for (int cycle = 0; cycle < 20; ++cycle) {
                const int r = eliminateVariables();
                STOP();
                if (r < 0) return;
                simplifyLoop();
                STOP();
                if (r == 0) break;
            }
        }
    }
    // 4.
    fixObjectiveMonotone();
    STOP();
    tightenToFixpoint(0);
    STOP();
    deduceOperandSigns();
    STOP();
    // 5. RG5 main loop.
    bool entered = false;
    {
        Stage st(gtRG5);
        if (p.modiMode_ != 0 && !(nSelectNodes_ > 0 && p.juncMode_ == 0)) {
            entered = true;
            int tightenOnly = 0;
            // mainRuleCycle returns 1 both when nothing is left to do and when the model is
            // infeasible, so the check after the loop has to tell the two apart.
            for (int cycle = 0; cycle < 200; ++cycle) {
                if (mainRuleCycle(tightenOnly)) break;
            }
            STOP();
        }
    }
    // 6. RG6.
    {
        Stage st(gtRG6);
        auto sweepWithSplit = [&]() {
            // Sums are split only if the sweep removed something, and a second sweep follows only
            // if a split took place.
            if (sweepDeadNodes() > 0 && !isInfeasible() && sumSplitPass() > 0 && !isInfeasible())
                sweepDeadNodes();
        };
        // The main loop has already swept and split, so this is needed just when it was skipped.
        if (!entered) sweepWithSplit();
        STOP();
        boundTrigArguments();
        STOP();
        sweepWithSplit();
        STOP();
        pairwiseProducts();
        STOP();
        productsToDivisions();
        STOP();
    }
    // 7. BI.
    {
        Stage st(gtBI);
        tightenToFixpoint(0);
        STOP();
        deduceOperandSigns();
        STOP();
    }
    // 8. SC objective rescaling.
    {
        Stage st(gtSC);
        int r = rowNode_.count > 0 ? rowNode_[0] : -1;
        // The objective sum may be rescaled only if nothing else reads its value: it has no row of
        // its own and no live user.
        if (r >= 0 && opcode_[r] == 4 && opSlot_[r] >= 0 && nodeRow_[r] < 0 && firstLiveUser(r) < 0) {
            double mn = 0.0, mx = 0.0;
            // For 20x + 50y the range is 20 to 50, so the new sum is 0.4x + y and the row scale is
            // multiplied by 50. The product of the two is unchanged.
            if (coefficientRange(r, mn, mx) > 0 && mn >= 10.0 && mx > 0.0) {
                int n = 0;
                const int* o = nullptr;
                const double* c = nullptr;
                double k = 0.0;
                sumTerm(r, n, o, c, k);
                // The terms are copied because the new sum is written into the same storage they
                // are read from.
                const std::vector<int> ops(o, o + n);
                const std::vector<double> cs(c, c + n);
                const int node = newNode();
                defineSumScaled(node, 1.0 / mx, n, ops.data(), cs.data(), k);
                STOP();
                rowNode_[0] = node;
                objRowScale_ *= mx;
                global_stat_add(gsScFx);
                sweepDeadNodes();
                STOP();
            }
        }
        r = rowNode_.count > 0 ? rowNode_[0] : -1;
        if (r >= 0 && opcode_[r] == 4 && opSlot_[r] >= 0) normaliseSumOperands(r);
        STOP();
        if (autoScaleVariables() > 0) sweepAndSplitSums();
        STOP();
        scaleIntoExp();
        STOP();
        sweepDeadNodes();
        STOP();
    }
    // 9.
    {
        Stage st(gtBI);
        tightenToFixpoint(0);
        STOP();
    }
    // 10. HS objective convexity.
    int convex = -1;
    {
        const int n = rowNode_.count > 0 ? rowNode_[0] : -1;
        if (p.hessMode_ != 0 && n >= 0 && firstLiveUser(n) < 0) {
            Stage st(gtHS);
            if (p.mksqMode_ != 0) {
                std::vector<int> terms;
                std::vector<double> tc;
                if (opcode_[n] == 4 && opSlot_[n] >= 0) {
                    int cnt = 0;
                    const int* o = nullptr;
                    const double* c = nullptr;
                    sumTermsOf(n, cnt, o, c);
                    terms.assign(o, o + cnt);
                    tc.assign(c, c + cnt);
                } else {
                    // An objective that is not a sum is treated as a single term with coefficient
                    // 1.
                    terms.push_back(n);
                    tc.push_back(1.0);
                }
                for (size_t q = 0; q < terms.size(); ++q) {
                    const int t = terms[q];
                    if (t < 0 || opcode_[t] != 2 || opSlot_[t] < 0) continue;
                    double k = 1.0, a = 1.0, b = 0.0;
                    int ex = 0, x = -1;
                    intPowerTerm(t, k, ex, x, a, b);
                    // Accepts even exponents other than 2 whose total coefficient is positive, so
                    // that x^6 becomes (x^3)^2, a square with a positive weight. Writing the test
                    // as a negated comparison also rejects a NaN coefficient.
                    if (ex % 2 != 0 || ex == 2 || !(tc[q] * objRowScale_ * k > 0.0) || x < 0)
                        continue;
                    double pc = 1.0;
                    const int pn = powerNodeOf(ex / 2, x, a, b, pc);
                    if (pn < 0 || isInfeasible()) break;
                    // k*(a x + b)^ex = k*(pc*pn)^2 = k*pc^2 * pn^2. Defined in
                    // place: the power-term edit would fold the nest back.
                    detachNode(t);
                    defineUnary(t, 2, k * pc * pc, pn, 1.0, 0.0, 2, 0.0);
                    ++changed_;
                    global_stat_add(gsPdH);
                    if (isInfeasible()) return;
                }
            }
            // From mode 2 up the search runs with that mode first and falls back to mode 0 if it
            // returns a negative value; mode 1 starts with 0 directly.
            if (p.hessMode_ >= 2) convex = collectConvexTerms(p.hessMode_);
            if (p.hessMode_ == 1 || convex < 0) convex = collectConvexTerms(0);
            if (convex <= 0) clearConvexLists();
            STOP();
        }
    }
    // 11. Relaxation structure.
    const int cnt = opcode_.count;
    // Marks sums that are roots of a row and have no users. Such a node can be written as a row
    // directly, and if it is also fixed it needs no column.
    std::vector<char> mark(static_cast<size_t>(cnt), 0);
    auto hasUsers = [&](int v) {
        int users = 0, live = 0;
        countLiveUsers(v, users, live);
        return users > 0;
    };
    const int r0 = rowNode_.count > 0 ? rowNode_[0] : -1;
    for (int r = 1; r < rowNode_.count; ++r) {
        const int v = rowNode_[r];
        if (v >= 0 && opcode_[v] == 4 && !hasUsers(v)) mark[v] = 1;
    }
    // The objective is marked only when fixed; otherwise it keeps a column so that it can be
    // optimised.
    if (r0 >= 0 && opcode_[r0] == 4 && !hasUsers(r0))
        mark[r0] = bound_class.fixed[(*curBoundClass_)[r0]] ? 1 : 0;
    nCol_ = 0;
    if (own)
        for (int v = 0; v < cnt; ++v)
            if (nodeCol_[v] >= 0) nodeCol_[v] = -1;
    compactFamilies();
    int rows = 0;
    long long entries = 0;
    int u = 0, d = 0;
    // The three variable lists are numbered first, so their nodes take the lowest columns and the
    // operator nodes follow.
    for (const SxVec<int>* list : {&intVarNodes_, &viaNodes_, &contVarNodes_})
        for (int k = 0; k < list->count; ++k) {
            const int v = (*list)[k];
            if (v < 0 || !isNode(v) || nodeCol_[v] == -8) continue;
            nodeCol_[v] = nCol_++;
        }
    auto number = [&](const SxVec<int>& list, int kind) {
        for (int k = 0; k < list.count; ++k) {
            const int v = list[k];
            if (v < 0 || !isNode(v) || nodeCol_[v] == -8 || opSlot_[v] < 0) continue;
            // The value of a fixed row root goes to the right-hand side, so a column for it would
            // stay empty.
            if (kind == 4 && mark[v] && bound_class.fixed[(*curBoundClass_)[v]]) continue;
            nodeCol_[v] = nCol_++;
            if (kind == 65) ++rows, entries += 2;
            // A sum row needs one entry per operand and one more for the sum node itself.
            if (kind == 4) ++rows, entries += operandCount(v) + 1;
            if (kind == 1) ++u;
            if (kind == 66) ++d;
        }
    };
    number(s1Node_, 65);
    number(unNode_, 1);
    number(bilNode_, 66);
    number(divNode_, 66);
    number(jn2Node_, 59);
    number(sumNode_, 4);
    const int j = jn2Node_.count;
    // Reserves further columns behind the node columns. With u = 3, j = 1 and d = 2 that makes 3 +
    // 1 + 6 + 8 = 18. d counts products and divisions alike.
    const int aux = u + j + 2 * u + 4 * d;
    nColAux_ = nCol_ + aux;
    entries += u + 8LL * u + 2LL * (j + 8LL * d) + 1;
    nSelectNodes_ = j;
    if (convex > 0) buildQuadraticObjective();
    STOP();
    colNode_.fill(nCol_, -1);
    for (int v = 0; v < cnt && v < nodeCol_.count; ++v)
        if (nodeCol_[v] >= 0 && nodeCol_[v] < nCol_) colNode_[nodeCol_[v]] = v;
    SxAD& sx = *sx_;
    // Each column starts with class 4 and zero bounds, the reserved ones included; boundsToLP then
    // enters the bounds of the nodes.
    sx.boundType_.fill(nColAux_, 4);
    sx.lower_.zeros(nColAux_);
    sx.upper_.zeros(nColAux_);
    if (sx.colKind_.count < nColAux_) sx.colKind_.resize(nColAux_);
    for (int k = 0; k < nColAux_; ++k) sx.colKind_[k] = 0;
    boundsToLP(curBoundClass_->data, curLower_->data, curUpper_->data);
    relRow_.count = relCol_.count = relVal_.count = 0;
    // The estimate is a long long, and the cap of 2^30 keeps it within int.
    const int cap = static_cast<int>(std::min<long long>(entries, 1 << 30));
    relRow_.reallocate(cap, 0);
    relCol_.reallocate(cap, 0);
    relVal_.reallocate(cap, 0);
    std::vector<double> rhs;
    nRow_ = 0;
    // Entries go to the row numbered nRow_, so that counter may advance only after the row is
    // complete and its right-hand side pushed.
    auto entry = [&](int col, double a) {
        relRow_.push(nRow_);
        relCol_.push(col);
        relVal_.push(a);
    };
    auto sumRow = [&](int v, bool objectiveRow) {
        int n = 0;
        const int* o = nullptr;
        const double* c = nullptr;
        double k = 0.0;
        sumTerm(v, n, o, c, k);
        for (int q = 0; q < n; ++q)
            if (o[q] >= 0 && nodeCol_[o[q]] >= 0) entry(nodeCol_[o[q]], c[q]);
        double b;
        // A fixed sum 2x + 3y + 1 = 7 is written as 2x + 3y = 6. An unfixed one keeps its column v
        // and reads 2x + 3y - v = -1.
        if (bound_class.fixed[(*curBoundClass_)[v]]) {
            b = (*curLower_)[v] - k;
        } else {
            if (nodeCol_[v] >= 0) entry(nodeCol_[v], -1.0);
            b = -k;
            int users = 0, live = 0;
            countLiveUsers(v, users, live);
            // The column of a constraint sum without live users gets kind 1; the objective is
            // exempt.
            if (!objectiveRow && live == 0 && nodeCol_[v] >= 0) sx.colKind_[nodeCol_[v]] = 1;
        }
        rhs.push_back(b);
        ++nRow_;
    };
    for (int r = 0; r < rowNode_.count; ++r) {
        const int v = rowNode_[r];
        if (v < 0 || opcode_[v] != 4 || opSlot_[v] < 0) continue;
        // Row 0 is written here unless it is marked as fixed, the other rows only if they are
        // marked. Sums passed over here are left to the last loop.
        if (r == 0 ? mark[v] != 0 : mark[v] == 0) continue;
        sumRow(v, r == 0);
    }
    for (int k = 0; k < s1Node_.count; ++k) {
        const int v = s1Node_[k];
        if (v < 0 || !isNode(v) || opSlot_[v] < 0 || nodeCol_[v] < 0) continue;
        const int s = opSlot_[v];
        const int x = s1Arg_[s];
        // The link v = a*x + b is stored as -v + a*x = -b, so v = 2x + 3 gets the right-hand side
        // -3.
        entry(nodeCol_[v], -1.0);
        if (x >= 0 && nodeCol_[x] >= 0) entry(nodeCol_[x], s1Coef_[s]);
        rhs.push_back(-s1Offset_[s]);
        ++nRow_;
    }
    for (int k = 0; k < sumNode_.count; ++k) {
        const int v = sumNode_[k];
        if (v < 0 || !isNode(v) || opSlot_[v] < 0 || nodeCol_[v] < 0) continue;
        // Marked sums and the objective were dealt with in the first loop; without this test their
        // rows would appear twice.
        if (mark[v] || v == r0) continue;
        int n = 0;
        const int* o = nullptr;
        const double* c = nullptr;
        double kk = 0.0;
        sumTerm(v, n, o, c, kk);
        for (int q = 0; q < n; ++q)
            if (o[q] >= 0 && nodeCol_[o[q]] >= 0) entry(nodeCol_[o[q]], c[q]);
        entry(nodeCol_[v], -1.0);
        rhs.push_back(-kk);
        int users = 0, live = 0;
        countLiveUsers(v, users, live);
        // This sum has a constraint row, and all its users carry the mark -8, so its column gets
        // kind 1 as well.
        if (nodeRow_[v] > 0 && live == 0) sx.colKind_[nodeCol_[v]] = 1;
        ++nRow_;
    }
    // Sized for the larger of the expected and the written row count; rows beyond the written ones
    // keep a zero constant.
    sx.rowConst_.zeros(std::max(nRow_, rows));
    for (int r = 0; r < nRow_; ++r) sx.rowConst_[r] = rhs[static_cast<size_t>(r)];
    if (!own) {
        // loadMatrix receives copies, so the engine's own triplets remain as they were built.
        SxVec<int> rr, cc;
        SxVec<double> vv;
        rr.assign(relRow_);
        cc.assign(relCol_);
        vv.assign(relVal_);
        sx.loadMatrix(nColAux_, nRow_, rr, cc, vv, true);
    }
    nRelEntries_ = relRow_.count;
    indexNodes();
#undef STOP
}
