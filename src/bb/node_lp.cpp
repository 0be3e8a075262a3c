// The engine side of the node relaxation: objective and solve of the node
// LP, columns kept out as multiples of others, bound hand-over between
// nodes and LP columns, signed columns pushed off zero, branch application
// and the objective cut-off; the branch-and-bound object's hand-over.
#include <cmath>
#include <unordered_map>

#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

namespace {

// Copies the bounds the code marks present, and the code.
void handOver(int code, double lower, double upper, int& toCode, double& toLower,
              double& toUpper) {
    // An absent bound leaves the old number in the target, so readers must consult the code before
    // using either value.
    toCode = code;
    if (bound_class.hasLower[code]) toLower = lower;
    if (bound_class.hasUpper[code]) toUpper = upper;
}

void (*g_solveHook)(SxAD&, int) = nullptr;

}  // namespace

// The hook is shared by all engines and replaces the solve for both linear and quadratic
// relaxations. Passing nullptr brings back solveFromStart.
void set_node_lp_solve_hook(void (*hook)(SxAD& sx, int quadratic)) { g_solveHook = hook; }

// ---- column substitution ----

void GlobalNodeEngine::recordColumnSubstitution(int colJ, int colK, double factor) {
    const int objCol =
        (rowNode_.count > 0 && rowNode_[0] >= 0) ? nodeCol_[rowNode_[0]] : -1;
    // The objective's column has to survive, so the relation is turned round when colJ is that
    // column: z0 = 4 z7 is stored as z7 = 0.25 z0. This needs a nonzero factor.
    if (colJ == objCol && objCol >= 0) {
        const int t = colJ;
        colJ = colK;
        colK = t;
        factor = 1.0 / factor;
    }
    const int need = std::max(std::max(nCol_, colJ + 1), colK + 1);
    if (colSubst_.count < need) {
        const int old = colSubst_.count;
        colSubst_.resize(need);
        colSubstFactor_.resize(need);
        // -1 marks a column that stands for itself; the arrays only ever grow, so earlier records
        // are kept.
        for (int j = old; j < need; ++j) colSubst_[j] = -1, colSubstFactor_[j] = 1.0;
    }
    // Users of this table look a column up once and do not follow chains, so colK should be a
    // column that is itself kept.
    colSubst_[colJ] = colK;
    colSubstFactor_[colJ] = factor;
    ++nColSubst_;
}

void GlobalNodeEngine::substituteColumns(const SxVec<int>& cols, const SxVec<double>& vals,
                                         SxVec<int>& outCols, SxVec<double>& outVals) const {
    outCols.assignArray(cols.count, cols.data);
    outVals.assignArray(vals.count, vals.data);
    if (nColSubst_ == 0) return;
    // First position of each column in the copy; cleared again at the end.
    SxVec<int>& pos = const_cast<SxVec<int>&>(substPos_);
    const int nc = colSubst_.count;
    // Scratch shared between calls: it must hold -1 everywhere on entry, and because it is a
    // member written from a const method, two threads must not run this on the same engine.
    if (pos.count < nc) pos.resizeFill(nc, -1);
    for (int i = 0; i < outCols.count; ++i) {
        const int j = outCols[i];
        if (j < 0 || j >= nc) continue;
        const int k = colSubst_[j];
        if (k < 0) {
            if (pos[j] < 0) pos[j] = i;
            continue;
        }
        const double f = colSubstFactor_[j];
        // With z3 = 2 z1, the row 5 z1 + 4 z3 becomes 13 z1. The merged entry stays in place with
        // coefficient 0, so the number of entries, and any arrays parallel to them, remain
        // aligned.
        if (k < nc && pos[k] >= 0) {
            outVals[pos[k]] += f * outVals[i];
            outVals[i] = 0.0;
        } else {
            outCols[i] = k;
            outVals[i] *= f;
            if (k < nc) pos[k] = i;
        }
    }
    // Resets just the columns that were touched, so the cost follows the row length and not the
    // number of columns.
    for (int i = 0; i < outCols.count; ++i)
        if (outCols[i] >= 0 && outCols[i] < nc) pos[outCols[i]] = -1;
    for (int i = 0; i < cols.count; ++i)
        if (cols[i] >= 0 && cols[i] < nc) pos[cols[i]] = -1;
}

void GlobalNodeEngine::substituteColumnPairs(const SxVec<int>& rows, const SxVec<int>& cols,
                                             const SxVec<double>& vals, SxVec<int>& outRows,
                                             SxVec<int>& outCols,
                                             SxVec<double>& outVals) const {
    outRows.assignArray(rows.count, rows.data);
    outCols.assignArray(cols.count, cols.data);
    outVals.assignArray(vals.count, vals.data);
    if (nColSubst_ == 0) return;
    // Here the entries of many rows are mixed, so the first position is looked up by row and
    // column together; equal columns in different rows are not merged.
    std::unordered_map<long long, int> first;
    first.reserve(static_cast<size_t>(outCols.count) * 2);
    // Row 2, column 5 gives 2 * 2^32 + 5. The unsigned cast stops a negative column from spreading
    // its sign bits over the row half.
    auto key = [](int r, int c) { return (static_cast<long long>(r) << 32) ^ static_cast<unsigned>(c); };
    const int nc = colSubst_.count;
    for (int i = 0; i < outCols.count; ++i) {
        const int r = outRows[i], j = outCols[i];
        const int k = (j >= 0 && j < nc) ? colSubst_[j] : -1;
        if (k < 0) {
            // emplace leaves an existing key alone, so the map goes on pointing at the first
            // occurrence.
            first.emplace(key(r, j), i);
            continue;
        }
        const double f = colSubstFactor_[j];
        const auto it = first.find(key(r, k));
        if (it != first.end()) {
            outVals[it->second] += f * outVals[i];
            outVals[i] = 0.0;
        } else {
            outCols[i] = k;
            outVals[i] *= f;
            first.emplace(key(r, k), i);
        }
    }
}

void GlobalNodeEngine::completeSubstitutedValues(SxVec<double>& values) const {
    // Runs before the term columns are recomputed below, since their operands may be substituted
    // columns that the LP did not value.
    for (int j = 0; j < colSubst_.count && j < values.count; ++j) {
        const int k = colSubst_[j];
        if (k >= 0 && k < values.count) values[j] = colSubstFactor_[j] * values[k];
    }
    auto valueOf = [&](int node) {
        // An operand without a column is read from its lower bound, and a negative node index
        // counts as 0.
        const int c = node >= 0 ? nodeCol_[node] : -1;
        return (c >= 0 && c < values.count) ? values[c] : (node >= 0 ? lower_[node] : 0.0);
    };
    for (int t = 0; t < convexTerms2_.count; ++t) {
        const int node = convexTerms2_[t];
        if (node < 0 || node >= opcode_.count || opSlot_[node] < 0) continue;
        const int col = nodeCol_[node];
        if (col < 0 || col >= values.count) continue;
        const int code = opcode_[node], s = opSlot_[node];
        if (code == 66 || code == 67) {
            // Only products of exactly two operands are recomputed; others keep the value they
            // came with. Coefficient 3 with operands 2 and 4 gives 24.
            if (bilArgs_.count[s] != 2) continue;
            const int* ops = bilArgs_.colRows(s);
            values[col] = bilCoef_[s] * valueOf(ops[0]) * valueOf(ops[1]);
        } else if (isUnaryOperator(code)) {
            double c = 1.0, a = 1.0, b = 0.0;
            int y = -1;
            innerAffineWithCoef(node, c, y, a, b);
            // The column is rebuilt as a coefficient times the square of an affine argument: c =
            // 2, a = 1, b = -1 and y = 3 give u = 2 and the value 8.
            const double u = a * (y >= 0 ? valueOf(y) : 0.0) + b;
            values[col] = c * u * u;
        }
    }
}

// ---- objective and solve ----

void GlobalNodeEngine::applyLpScale(int forward) {
    SxAD& sx = *sx_;
    // Each forward call needs one matching backward call with unchanged scale arrays, or the LP
    // stays in scaled units. For s = 4, bounds [0, 8] become [0, 2] and cost 3 becomes 12, so cost
    // times value is the same at either end.
    const int n = std::min(lpColScale_.count, sx.lower_.count);
    // x = s x': bounds and values over s, costs times s; rows times r.
    for (int j = 0; j < n; ++j) {
        const double s = lpColScale_[j];
        if (s == 1.0) continue;
        const double f = forward ? 1.0 / s : s;
        sx.lower_[j] *= f;
        sx.upper_[j] *= f;
        if (j < sx.cost_.count) sx.cost_[j] /= f;
        // The point is converted only on the way back, when it holds the solver's result in scaled
        // units; a scaled 2 returns as 8 for s = 4.
        if (!forward && j < sx.x_.count) sx.x_[j] *= s;
    }
    for (int i = 0; i < lpRowScale_.count && i < sx.rowConst_.count; ++i) {
        const double r = lpRowScale_[i];
        if (r != 1.0) sx.rowConst_[i] = forward ? sx.rowConst_[i] * r : sx.rowConst_[i] / r;
    }
}

void GlobalNodeEngine::solveNodeLP(int quadratic) {
    const double t0 = global_clock();
    SxAD& sx = *sx_;
    const int n = sx.numCols();
    // Costs are rebuilt from zero for each solve because addCost accumulates, and several terms
    // may land on one column.
    sx.cost_.zeros(n);
    auto addCost = [&](int col, double v) {
        if (col < 0) return;
        // The cost of a replaced column moves to the kept one: with z3 = 2 z1, cost 5 on z3 adds
        // 10 to z1.
        if (nColSubst_ > 0 && col < colSubst_.count && colSubst_[col] >= 0) {
            v *= colSubstFactor_[col];
            col = colSubst_[col];
        }
        if (col < sx.cost_.count) sx.cost_[col] += v;
    };
    if (quadratic) {
        sx.objConst_ = qObjConst_;
        // Without bilinear terms only the columns are kept: every entry is
        // diagonal, (i, i, q).
        const SxVec<int>& qRows = qRow_.count == qCol_.count ? qRow_ : qCol_;
        // Work is done on copies, since the substitution and the scaling below overwrite indices
        // and values that later solves need again.
        substRows_.assignArray(qRows.count, qRows.data);
        substCols_.assignArray(qCol_.count, qCol_.data);
        substVals_.assignArray(qVal_.count, qVal_.data);
        if (nColSubst_ > 0) {
            // Both indices are columns and go through the substitution; the
            // loader sums repeated pairs.
            auto replace = [&](int& col, double& v) {
                if (col >= 0 && col < colSubst_.count && colSubst_[col] >= 0) {
                    v *= colSubstFactor_[col];
                    col = colSubst_[col];
                }
            };
            for (int i = 0; i < substVals_.count; ++i) {
                // Must be noted before the replacement, which can make the two indices equal. With
                // z3 = 2 z1, the entry (1, 3, 5) becomes (1, 1, 10) and is then doubled to 20, as
                // 20 z1^2 / 2 equals 5 z1 (2 z1).
                const bool offDiagonal = substRows_[i] != substCols_[i];
                replace(substRows_[i], substVals_[i]);
                replace(substCols_[i], substVals_[i]);
                // q*z_i*z_j with both on z_k is (2q)*z_k^2/2.
                if (offDiagonal && substRows_[i] == substCols_[i]) substVals_[i] *= 2.0;
            }
        }
        for (int k = 0; k < linObjCol_.count; ++k) addCost(linObjCol_[k], linObjVal_[k]);
    } else {
        // A linear solve must not inherit the quadratic entries of an earlier quadratic one.
        if (sx.quadMode_) sx.loadQuadratic(0, nullptr, nullptr, nullptr);
        sx.objConst_ = 0.0;
        const int r = rowNode_.count > 0 ? rowNode_[0] : -1;
        // When the root is a sum, its terms are priced directly on their own columns; any other
        // root is priced through its single column in the branch below.
        if (r >= 0 && opcode_[r] == 4 && opSlot_[r] >= 0) {
            const int s = opSlot_[r];
            double constant = sumConst_[s];
            const int* ops = sumTerms_.colRows(s);
            const double* cs = sumTerms_.colValues(s);
            for (int k = 0; k < sumTerms_.count[s]; ++k) {
                const int m = ops[k];
                if (m >= 0 && nodeCol_[m] >= 0)
                    addCost(nodeCol_[m], cs[k] * objRowScale_);
                else if (m >= 0 && bound_class.fixed[boundClass_[m]])
                    constant += cs[k] * lower_[m];  // a fixed term without a column
            }
            // The scale covers the sum's constant and its fixed terms but not objRowConst_, which
            // is added afterwards. A constant 1 plus a fixed term 3 * 4 under scale -1 gives -13
            // before that addition.
            if (objRowScale_ != 1.0) constant *= objRowScale_;
            if (objRowConst_ != 0.0) constant += objRowConst_;
            sx.objConst_ = constant;
        } else if (r >= 0) {
            addCost(nodeCol_[r], objRowScale_);
            sx.objConst_ = objRowConst_;
        }
    }
    // The relaxation's scales (see scaleRelaxationLP), quadratic entries
    // included.
    const int scaled = lpScaled_;
    // Scaling has to follow the cost set-up, because applyLpScale converts the costs along with
    // the bounds. The flag is held in a local so that the same decision governs the way back.
    if (scaled) {
        applyLpScale(1);
        if (quadratic)
            for (int i = 0; i < substVals_.count; ++i) {
                // Each index brings its own factor: an entry 5 on columns with scales 2 and 3
                // becomes 30, and a diagonal entry gets its scale squared.
                const int a = substRows_[i], b = substCols_[i];
                if (a >= 0 && a < lpColScale_.count) substVals_[i] *= lpColScale_[a];
                if (b >= 0 && b < lpColScale_.count) substVals_[i] *= lpColScale_[b];
            }
    }
    if (quadratic) sx.loadQuadratic(substVals_.count, substRows_.data, substCols_.data, substVals_.data);
    // Quiet marks, no cut rounds; the linear solve also runs without the
    // bound tightening and the incumbent cut-off of the simplex object.
    const int quietSaved = sxQuietMarks;
    // These switches belong to the simplex object and are put back after the solve, so an early
    // return added in between would leave them changed.
    const int cutSaved = sx.cutMode_, tightenSaved = sx.tightenOn_, cutoffSaved = sx.cutoffOn_;
    sxQuietMarks = 1;
    sx.cutMode_ = 0;
    if (!quadratic) sx.tightenOn_ = 0, sx.cutoffOn_ = 0;
    // Integer bounds of the integer columns from their double bounds.
    const double tol = sx.integralTol_;
    for (int j = 0; j < n && j < sx.boundType_.count; ++j) {
        // Codes up to 4 are continuous and need no integer copies. The integer arrays are enlarged
        // only once an integer column turns up.
        if (sx.boundType_[j] <= 4) continue;
        if (sx.intLower_.count < n) sx.intLower_.resize(n), sx.intUpper_.resize(n);
        sx.intLower_[j] = ceil_tol64(sx.lower_[j], tol);
        sx.intUpper_[j] = floor_tol64(sx.upper_[j], tol);
    }
    const int itersBefore = sx.iterCount_;
    sx.resetStatus();
    if (g_solveHook)
        g_solveHook(sx, quadratic);
    else
        sx.solveFromStart(0);
    // Brings bounds, costs, row constants and the solution back to original units, so callers do
    // not see the scaled ones.
    if (scaled) applyLpScale(0);
    sx.cutMode_ = cutSaved;
    sx.tightenOn_ = tightenSaved;
    sx.cutoffOn_ = cutoffSaved;
    sxQuietMarks = quietSaved;
    const int iters = sx.iterCount_ - itersBefore;
    // If the counter was restarted during the solve the difference is not positive, and the
    // counter itself is the count: 40 to 55 records 15, while 40 to 12 records 12.
    global_stat_add(gsNodeLpIters, iters > 0 ? iters : sx.iterCount_);
    global_timer_add(quadratic ? gtLpQuadratic : gtLpLinear, global_clock() - t0);
}

// ---- bound hand-over ----

void GlobalNodeEngine::boundsFromLP(int toSecondSet, const SxAD* other) {
    // Without another LP object the engine's own one is the source.
    const SxAD& src = other ? *other : *sx_;
    SxVec<int>* codes = &boundClass_;
    SxVec<double>* lowers = &lower_;
    SxVec<double>* uppers = &upper_;
    if (toSecondSet) {
        // The second set starts as a full copy of the first, so nodes that have no LP column also
        // carry valid bounds there.
        altBoundClass_.assign(boundClass_);
        altLower_.assign(lower_);
        altUpper_.assign(upper_);
        codes = &altBoundClass_, lowers = &altLower_, uppers = &altUpper_;
    }
    for (int j = 0; j < colNode_.count && j < src.boundType_.count; ++j) {
        const int node = colNode_[j];
        if (node < 0 || node >= codes->count) continue;
        handOver(src.boundType_[j], src.lower_[j], src.upper_[j], (*codes)[node],
                 (*lowers)[node], (*uppers)[node]);
    }
}

void GlobalNodeEngine::boundsToLP(const int* codes, const double* lowers, const double* uppers) {
    SxAD& sx = *sx_;
    // The three arrays are indexed by node, not by column, and must reach the largest node in
    // colNode_. This is the reverse direction of boundsFromLP.
    for (int j = 0; j < colNode_.count && j < sx.boundType_.count; ++j) {
        const int node = colNode_[j];
        if (node < 0) continue;
        handOver(codes[node], lowers[node], uppers[node], sx.boundType_[j], sx.lower_[j],
                 sx.upper_[j]);
    }
}

void GlobalNodeEngine::snapshotLPBounds(SxAD* copy, int withValues) {
    const double t0 = global_clock();
    const SxAD& sx = *sx_;
    // Only the first nCol_ columns are copied, so columns beyond that count are left out of the
    // snapshot. copy must not be null.
    const int n = std::min(nCol_, sx.boundType_.count);
    copy->boundType_.assignArray(n, sx.boundType_.data);
    copy->lower_.assignArray(n, sx.lower_.data);
    copy->upper_.assignArray(n, sx.upper_.data);
    if (withValues) copy->x_.assignArray(std::min(n, sx.x_.count), sx.x_.data);
    global_timer_add(gtBT, global_clock() - t0);
}

// ---- signed columns ----

int GlobalNodeEngine::nudgeSignedColumns() {
    SxAD& sx = *sx_;
    // For nodes with a required sign whose LP value lies at zero or on the wrong side, a bound
    // resting at zero is moved away from it by this distance. The result is the number of bounds
    // moved, or what markInfeasible returns.
    const double thr = sx.minBoundMove_;
    int changes = 0;
    for (int t = 0; t < signedNodes_.count; ++t) {
        const int node = signedNodes_[t];
        const int j = (node >= 0 && node < nodeCol_.count) ? nodeCol_[node] : -1;
        if (j < 0 || j >= sx.boundType_.count) continue;
        const double x = j < sx.x_.count ? sx.x_[j] : 0.0;
        const int s = sign_[node];
        // Sign 1 objects to a value not above zero, -1 to one not below it, and -6 to one within
        // the integrality tolerance of zero on either side.
        const bool off = (s == 1 && x <= 1e-50) || (s == -1 && x >= -1e-50) ||
                         (s == -6 && std::fabs(x) <= sx.integralTol_);
        if (!off) continue;
        int& code = sx.boundType_[j];
        double& lo = sx.lower_[j];
        double& up = sx.upper_[j];
        const bool integer = code > 4;
        // The side follows from the bounds, not from the sign: a range at or above zero has its
        // lower bound raised, one at or below zero its upper bound reduced, and a range reaching
        // across zero is left as it is.
        if (bound_class.hasLower[code] && lo >= -1e-50) {
            // An integer column moves to a whole number: a distance of 0.001 gives 1, while a
            // continuous column gets 0.001.
            const double v = integer ? std::ceil(thr) : thr;
            if (lo < v) {
                lo = v;
                ++changes;
            }
        } else if (bound_class.hasUpper[code] && up <= 1e-50) {
            const double v = integer ? -std::ceil(thr) : -thr;
            if (up > v) {
                up = v;
                ++changes;
            }
        } else {
            continue;
        }
        // The move can empty the range: [0, 0.0005] with distance 0.001 would start above its end.
        if (bound_class.hasLower[code] && bound_class.hasUpper[code] && lo > up)
            return markInfeasible();
        if (integer && bound_class.hasLower[code] && bound_class.hasUpper[code])
            code = int_bound_code(to_int_bound(lo), to_int_bound(up));
    }
    return changes;
}

// ---- branch application ----

int GlobalNodeEngine::applyBranch(int child) {
    const MipDat::DivisionRecord& d = mip_->division_;
    // The second set is filled from the first only when it is too short. Otherwise the branch is
    // applied on top of what it already holds, so the caller must have prepared it for this node.
    if (altBoundClass_.count < opcode_.count) {
        altBoundClass_.assign(boundClass_);
        altLower_.assign(lower_);
        altUpper_.assign(upper_);
    }
    // The bound helpers work on the selected set. All paths below run to the single restore at the
    // end, which further code must keep.
    const int savedSet = boundSet_;
    selectBoundSet(1);
    int changes = 0;
    bool failed = false;
    // One change, then the bound-limit check on the node's new triple.
    auto apply = [&](int node, int r) {
        if (failed) return;
        // A negative result or an infeasible mark turns the whole branch into -1. The second set
        // may then be partly changed and should not be used as the child's bounds.
        if (r < 0 || isInfeasible()) {
            failed = true;
            return;
        }
        changes += r;
        if (r > 0 && checkBoundLimit(altBoundClass_[node], altLower_[node], altUpper_[node], node) < 0)
            failed = true;
    };
    const int m = d.items.count;
    if (m == 2 && d.kind == 0) {
        // Each of the two children fixes one of the pair to zero.
        const int node = d.items[child == 0 ? 0 : 1];
        apply(node, fixNodeTo(node, 0.0));
    } else if (m == 2) {
        const int n0 = d.items[0], n1 = d.items[1];
        const double v0 = d.values[0], v1 = d.values[1];
        // The four children are the quadrants around (v0, v1): child 0 has the first item below
        // and the second above, 1 has both above, 2 has both below, and 3 has the first above and
        // the second below.
        if (child == 1 || child == 3)
            apply(n0, raiseNodeLower(n0, v0));
        else
            apply(n0, lowerNodeUpper(n0, v0));
        if (child == 0 || child == 1)
            apply(n1, raiseNodeLower(n1, v1));
        else
            apply(n1, lowerNodeUpper(n1, v1));
    } else {
        // The same interval is applied to all items. With values 2 and 5, child 0 takes up to 2,
        // child 1 takes 2 to 5 and child 2 takes 5 upwards; neighbouring children share the
        // breakpoint.
        const int nv = d.values.count;
        for (int i = 0; i < m && !failed; ++i) {
            const int node = d.items[i];
            if (d.kind == 0) {
                if (child < d.childCode.count)
                    apply(node, intersectNodeRecord(node, d.childCode[child], d.childLower[child],
                                                    d.childUpper[child]));
            } else if (child == 0) {
                if (nv > 0) apply(node, lowerNodeUpper(node, d.values[0]));
            } else if (child < nv) {
                apply(node, restrictNode(node, d.values[child - 1], d.values[child]));
            } else if (nv > 0) {
                apply(node, raiseNodeLower(node, d.values[nv - 1]));
            }
        }
    }
    // The sign node's value bounds its affine argument.
    if (!failed && d.signRule && m > 0) {
        const int node = d.items[0];
        if (node >= 0 && opcode_[node] == 68 && opSlot_[node] >= 0 &&
            bound_class.fixed[altBoundClass_[node]]) {
            double c = 1.0, a = 1.0, b = 0.0;
            int x = -1;
            innerAffineWithCoef(node, c, x, a, b);
            // Dividing by the coefficient leaves the bare sign: a node fixed at -2 with c = -2
            // gives 1, so the affine argument is restricted to the positive side with zero as its
            // limit.
            const double v = altLower_[node] / c;
            if (x >= 0) {
                const int rc = v > 0 ? 2 : (v < 0 ? 3 : 0);
                apply(x, inverseAffineNodeFromRecord(x, a, b, rc, 0.0, 0.0));
            }
        }
    }
    selectBoundSet(savedSet);
    return failed ? -1 : changes;
}

int GlobalNodeEngine::objectiveCutoff(int* code, double* lower, double* upper, double v) {
    // The sign of the scale tells which way the row runs. If positive, v = 10 rules out a node
    // whose lower bound is already 10 and otherwise caps the upper bound; if negative, the test
    // and the change are mirrored. Equality counts as infeasible.
    if (objRowScale_ > 0.0) {
        if (bound_class.hasLower[*code] && *lower >= v) return markInfeasible();
        return lowerUpperAny(*code, *lower, *upper, v);
    }
    if (bound_class.hasUpper[*code] && *upper <= v) return markInfeasible();
    return raiseLowerAny(*code, *lower, *upper, v);
}

// ---- the branch-and-bound object's side ----

int MipDat::engineHasNoObjectiveRow() const {
    // Without an active engine the answer is 0, so a 1 means that an engine exists and has no root
    // row.
    if (!bb_engine_flag() || !globalEngine_) return 0;
    const GlobalNodeEngine& e = *globalEngine_;
    return (e.rowNode_.count == 0 || e.rowNode_[0] < 0) ? 1 : 0;
}

int MipDat::finishWithStatus(int status) {
    setStatus(status);
    return finishTreeSearch();
}

void MipDat::acceptIncumbent(double objective, SxVec<double>& x, SxAD* /*lp*/, int flag) {
    // Pruning happens inside this call, while incumbentPoint_ still holds the previous point.
    newIncumbent(objective, current_, flag);
    // The swap avoids a copy, but x comes back holding the former incumbent point, so the caller
    // must not go on using it as the new one.
    incumbentPoint_.swapContents(x);
}
