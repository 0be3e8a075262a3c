// One node of the global optimiser's tree: its bounds set up from the
// parent's saved relaxation and the division, tightening to a fixpoint, the
// relaxation built and solved (quadratic phase first when convex terms
// exist), the judgement of its point and the outcome in the node record.
#include <algorithm>
#include <cmath>
#include <vector>

#include "simplex/bb_node.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

namespace {
// Class codes 5 to 13 count as integer here. The loop at the end of tightenOnce relies on this
// range when it turns an opcode 1 node into opcode 71.
bool isIntClass(int code) { return code >= 5 && code <= 13; }
}  // namespace

// A root node, or a parent whose box was not saved, skips the load and starts from the bounds the
// LP holds now. The parent's box has to be in place before prepareNodeBounds, which reads its
// bounds from the LP and then applies division k to them.
void GlobalNodeEngine::setupNode(BranchAndBoundNode* parent, int k) {
    const double t0 = global_clock();
    if (parent && parent->boxCodes.count > 0) loadNodeBounds(parent);
    prepareNodeBounds(k);
    global_timer_add(gtBR, global_clock() - t0);
}

// Works on bound set 1 and hands the result back to the LP only if the tightening leaves the node
// open. A closed node leaves by the other paths without boundsToLP, so the LP keeps its earlier
// bounds.
void GlobalNodeEngine::prepareNodeBounds(int k) {
    boundsFromLP(1, nullptr);
    sx_->resetStatus();
    // A negative k means there is no division to apply. A division that fails closes the node
    // before the copies below exist, so no second test runs for it.
    if (k >= 0 && (applyBranch(k) < 0 || isInfeasible())) {
        markInfeasible();
        return;
    }
    // With the radius at work, a node closed here is tested again on its
    // own bounds (the radius's stand-ins dropped, no limit findings): only
    // a node that then stays open was closed by the radius.
    const bool radius = boundMode() != 0;
    std::vector<int> codes;
    std::vector<double> lowers, uppers;
    // The copies are taken after the division and before the tightening, so the second test starts
    // from the divided bounds and not from ones the radius already helped to shrink.
    if (radius) {
        codes.assign(altBoundClass_.data, altBoundClass_.data + altBoundClass_.count);
        lowers.assign(altLower_.data, altLower_.data + altLower_.count);
        uppers.assign(altUpper_.data, altUpper_.data + altUpper_.count);
    }
    // The cutoff goes onto the objective row, rowNode_[0], before the fixpoint runs, so that the
    // tightening can carry it down to the variables. A target that is not finite skips that step.
    // False means the node is closed.
    auto tighten = [&]() -> bool {
        const int row = rowNode_.count > 0 ? rowNode_[0] : -1;
        if (mip_->cutoffOn_ && row >= 0) {
            const double target = objectiveRowTarget();
            if (isInfeasible()) return false;
            if (std::isfinite(target) &&
                objectiveCutoff(&altBoundClass_[row], &altLower_[row], &altUpper_[row], target) < 0)
                return false;
            if (isInfeasible()) return false;
        }
        if (tightenToFixpoint(1) < 0 || isInfeasible()) {
            markInfeasible();
            return false;
        }
        if (boundMode() >= 3)
            for (int j = 0; j < colNode_.count; ++j) {
                const int m = colNode_[j];
                if (m >= 0 && checkBoundLimit(altBoundClass_[m], altLower_[m], altUpper_[m]) < 0)
                    return false;
            }
        return true;
    };
    if (tighten()) {
        boundsToLP(altBoundClass_.data, altLower_.data, altUpper_.data);
        return;
    }
    // The second test exists to find out whether radiusMattered_ has to be set. Once that flag is
    // up there is nothing left to learn, and the copying and tightening are saved.
    if (!radius || mip_->radiusMattered_) return;
    for (size_t m = 0; m < codes.size() && static_cast<int>(m) < altBoundClass_.count; ++m) {
        altBoundClass_[m] = codes[m];
        altLower_[m] = lowers[m];
        altUpper_[m] = uppers[m];
    }
    // The verdict of the first run is cleared, or the second would count as closed from the start.
    // The sides can be dropped only after the copies are back and set 1 is selected, as
    // dropStandInSides works on the selected set.
    sx_->resetStatus();
    selectBoundSet(1);
    dropStandInSides();
    mip_->radiusOff_ = 1;
    const bool open = tighten() && !infiniteSide();
    mip_->radiusOff_ = 0;
    // The second run decides the flag alone. The node stays closed whatever it finds, so
    // markInfeasible puts back the verdict that resetStatus removed.
    if (open) mip_->radiusMattered_ = 1;
    markInfeasible();
}

// Turns sides at the radius into missing sides by changing the class code; the stored numbers stay
// where they are. It works on the bound set selected last, so callers select first. Returns
// whether a class changed.
bool GlobalNodeEngine::dropStandInSides() {
    const double t = mip_->param_->blTolx_ * (1.0 - 1e-9);
    bool dropped = false;
    for (int m = 0; m < curBoundClass_->count; ++m) {
        int& c = (*curBoundClass_)[m];
        const bool lo = bound_class.hasLower[c] && std::fabs((*curLower_)[m]) >= t;
        const bool up = bound_class.hasUpper[c] && std::fabs((*curUpper_)[m]) >= t;
        if (!lo && !up) continue;
        // Continuous 1 boxed, 2 lower, 3 upper, 4 free; integer 10 to 13.
        int n = c;
        // With blTolx_ at 1e10, a class 1 box [-1e10, 5] has lo true and up false and becomes
        // class 3, upper bound only. With both sides at the radius it becomes class 4. Codes
        // outside 1 to 3 and 10 to 12 pass through unchanged.
        if (c == 1) n = lo && up ? 4 : (lo ? 3 : 2);
        else if (c == 2) n = 4;
        else if (c == 3) n = 4;
        else if (c == 10) n = lo && up ? 13 : (lo ? 12 : 11);
        else if (c == 11 || c == 12) n = 13;
        if (n == c) continue;
        c = n;
        dropped = true;
    }
    return dropped;
}

// With a point at hand the test asks whether the point rests on a radius side. Without one, as
// after an infeasible LP, the mere presence of such a side is enough to set the flag. The flag is
// not cleared here.
void GlobalNodeEngine::noteRadiusAtClosedNode(bool withPoint) {
    if (mip_->radiusMattered_ || boundMode() == 0) return;
    const SxAD& sx = *sx_;
    const int n = std::min(nCol_, sx.boundType_.count);
    const double t = mip_->param_->blTolx_;
    const bool on = withPoint ? radius_side_active(t, n, sx.boundType_.data, sx.lower_.data,
                                                   sx.upper_.data, sx.x_.count, sx.x_.data)
                              : radius_side_present(t, n, sx.boundType_.data, sx.lower_.data,
                                                    sx.upper_.data);
    if (on) mip_->radiusMattered_ = 1;
    // Nodes that propagation fixed hold no column: fixed at a stand-in,
    // the node's point lies on it.
    for (int m = 0; m < altBoundClass_.count && m < nodeCol_.count && !mip_->radiusMattered_; ++m) {
        const int c = altBoundClass_[m];
        if (nodeCol_[m] == -8 || c < 0 || c > 19 || !bound_class.fixed[c]) continue;
        // In a fixed class both sides are the same number, so testing the lower one is enough.
        if (std::fabs(altLower_[m]) >= t * (1.0 - 1e-9)) mip_->radiusMattered_ = 1;
    }
}

int GlobalNodeEngine::tightenToFixpoint(int flag) {
    selectBoundSet(flag ? 1 : 0);
    const bool radius = boundMode() != 0 && !mip_->radiusMattered_;
    std::vector<int> codes;
    std::vector<double> lowers, uppers;
    if (radius) {
        codes.assign(curBoundClass_->data, curBoundClass_->data + curBoundClass_->count);
        lowers.assign(curLower_->data, curLower_->data + curLower_->count);
        uppers.assign(curUpper_->data, curUpper_->data + curUpper_->count);
    }
    const int r = tightenOnce(flag);
    if (!radius || (r >= 0 && !isInfeasible())) return r;
    // Closed with the radius at work: again on the set's own bounds.
    selectBoundSet(flag ? 1 : 0);
    // tightenOnce changes the set in place and stops halfway when it finds a contradiction, so the
    // bounds have to be put back before the second run.
    for (size_t m = 0; m < codes.size() && static_cast<int>(m) < curBoundClass_->count; ++m) {
        (*curBoundClass_)[m] = codes[m];
        (*curLower_)[m] = lowers[m];
        (*curUpper_)[m] = uppers[m];
    }
    sx_->resetStatus();
    dropStandInSides();
    mip_->radiusOff_ = 1;
    const bool open = tightenOnce(flag) >= 0 && !isInfeasible() && !infiniteSide();
    mip_->radiusOff_ = 0;
    if (open) mip_->radiusMattered_ = 1;
    radiusFindingsJudged_ = radiusFindings_;
    markInfeasible();
    return -1;
}

// Finds a lower bound of plus infinity or an upper bound of minus infinity. No finite value
// satisfies such a side, so the second tests count a node that has one as closed even if no
// contradiction was reported.
bool GlobalNodeEngine::infiniteSide() const {
    for (int m = 0; m < curBoundClass_->count; ++m) {
        const int c = (*curBoundClass_)[m];
        if (c < 0 || c > 19 || nodeCol_[m] == -8) continue;
        if (bound_class.hasLower[c] && (*curLower_)[m] == HUGE_VAL) return true;
        if (bound_class.hasUpper[c] && (*curUpper_)[m] == -HUGE_VAL) return true;
    }
    return false;
}

// Sweeps the row roots until a full pass changes nothing. Returns the sum of changes, or -1 at the
// first contradiction, which leaves the set partly tightened.
int GlobalNodeEngine::tightenOnce(int flag) {
    selectBoundSet(flag ? 1 : 0);
    int total = 0;
    if (boundMode() >= 4) {
        const int r = clipAllBounds();
        if (r < 0 || isInfeasible()) return -1;
        total += r;
    }
    for (int pass = 0; pass < 200; ++pass) {
        nSelectNodes_ = countLiveSelectNodes();
        // Repeated at the start of a pass because the pass before may have moved the bounds that
        // decide the branch of a select node.
        if (nSelectNodes_ != 0) reviseRoots(1);
        int changes = 0;
        for (int r = 0; r < rowNode_.count; ++r) {
            const int node = rowNode_[r];
            if (node < 0) continue;
            // A row is repeated while it still yields changes, up to 20 times. With 200 passes
            // that caps the work at 4000 calls per row, which matters where bounds creep towards a
            // limit in ever smaller steps. Stopping at a cap leaves bounds that are looser but
            // still valid.
            for (int t = 0; t < 20; ++t) {
                const int c = tightenSubtree(node, 1);
                if (c < 0 || isInfeasible()) return -1;
                if (c == 0) break;
                changes += c;
            }
        }
        total += changes;
        if (changes == 0) break;
    }
    // Done for set 0 alone, as boundClass_ and opcode_ describe the problem itself and not one
    // tree node. Opcode 71 is what compactFamilies later gathers into intVarNodes_.
    if (flag == 0 && total > 0)
        for (int m = 0; m < opcode_.count; ++m)
            if (opcode_[m] == 1 && isIntClass(boundClass_[m])) opcode_[m] = 71;
    return total;
}

// Builds the LP from the fixed base rows plus rows for the nonlinear terms, which depend on the
// node's bounds and so are made anew per call. Phase 1 leaves out the terms marked in
// convexMark2_; phase 0 takes them in. On infeasibility it returns before loadMatrix, so callers
// test isInfeasible() before they solve.
void GlobalNodeEngine::buildRelaxationLP(int phase) {
    // Cutting the arrays back to nRelEntries_ drops the term rows of the last build and keeps the
    // base rows, to which the new ones are appended.
    relRow_.count = relCol_.count = relVal_.count = nRelEntries_;
    int rows = nRow_, cols = nCol_;
    if (nColSubst_ > 0)
        for (int j = 0; j < colSubst_.count; ++j) colSubst_[j] = -1, colSubstFactor_[j] = 1.0;
    nColSubst_ = 0;
    SxAD& sx = *sx_;
    if (sx.colKind_.count < cols) sx.colKind_.resize(cols);
    for (int j = 0; j < nCol_; ++j) sx.colKind_[j] = 0;
    const bool select = nSelectNodes_ != 0;
    if (select) {
        reviseRoots(1);
        for (int s = 0; s < jn2Node_.count; ++s) {
            const int t = jn2Node_[s];
            if (t < 0 || !mark_[t] || nodeCol_[t] < 0) continue;
            if (bound_class.fixed[sx.boundType_[nodeCol_[t]]]) continue;
            const int br = junctionBranchByBounds(1, t);
            // Below 1 the bounds do not settle the branch yet. An equation for one branch would
            // then cut off points of the other, so the junction gets no row.
            if (br < 1) continue;
            int x = -1;
            double c = 0, d = 0;
            junctionArgument(t, br, x, c, d);
            // The coefficient is tested for zero because the offset is divided by it in the
            // equation below.
            if (x < 0 || nodeCol_[x] < 0 || c == 0.0) continue;
            if (bound_class.fixed[sx.boundType_[nodeCol_[x]]]) continue;
            addAffineEquation(&rows, nodeCol_[t], nodeCol_[x], c, 1.0, d / c);
        }
    }
    auto eligible = [&](int t) {
        if (t < 0 || opSlot_[t] < 0 || nodeCol_[t] < 0) return false;
        if (select && !mark_[t]) return false;
        if (phase == 1 && convexMark2_.count > t && convexMark2_[t]) return false;
        return true;
    };
    for (int s = 0; s < unNode_.count; ++s) {
        const int t = unNode_[s];
        if (!eligible(t) || opcode_[t] == 68) continue;
        addUnaryRelaxation(&rows, &cols, t);
        if (isInfeasible()) return;
    }
    for (int s = 0; s < bilNode_.count; ++s) {
        const int t = bilNode_[s];
        if (!eligible(t)) continue;
        addBilinearEnvelope(&rows, &cols, t);
        if (isInfeasible()) return;
    }
    for (int s = 0; s < divNode_.count; ++s) {
        const int t = divNode_[s];
        if (!eligible(t)) continue;
        addBilinearEnvelope(&rows, &cols, t);
        if (isInfeasible()) return;
    }
    nColAux_ = cols;
    if (sx.colKind_.count < cols) sx.colKind_.resize(cols);
    // The loader may drop entries: it gets a copy, the base rows stay.
    if (nColSubst_ > 0) {
        substituteColumnPairs(relRow_, relCol_, relVal_, substRows_, substCols_, substVals_);
    } else {
        substRows_.assignArray(relRow_.count, relRow_.data);
        substCols_.assignArray(relCol_.count, relCol_.data);
        substVals_.assignArray(relVal_.count, relVal_.data);
    }
    // Scaling works on the subst copies, so the base rows keep their own units for the next build.
    // It has to follow the substitution, which still combines unscaled coefficients.
    scaleRelaxationLP(cols, rows);
    // Every entry is kept: after the scaling no absolute size tells a
    // negligible entry (a cost of 1 beside a term column of size 1e10 is
    // 2.9e-11 here and decides the node's bound).
    sx.loadMatrix(cols, rows, substRows_, substCols_, substVals_, true);
}

namespace {
// Sizes within [1/64, 64] stay as they are; others go to their power of two.
double unitOfSize(double size) {
    // Powers of two change just the exponent of a number, so scaling with them adds no rounding. A
    // size of 100 is 0.78125 * 2^7 and gives 128; 0.01 is 0.64 * 2^-6 and gives 1/64. Zero and
    // infinite sizes give 1.
    if (!(size > 0.0) || !std::isfinite(size) || (size >= 1.0 / 64 && size <= 64.0)) return 1.0;
    int e = 0;
    std::frexp(size, &e);
    // With exponents held within 400 either way, the product of a row scale and a column scale
    // stays inside the range of a double.
    return std::ldexp(1.0, std::max(-400, std::min(400, e)));
}
}  // namespace

// The larger absolute bound sets the unit: a box [-3, 1000] gives 1024. A column that lacks a side
// has no size to go by and keeps 1.
double GlobalNodeEngine::columnUnit(int j) const {
    const SxAD& sx = *sx_;
    if (j < 0 || j >= sx.boundType_.count || j >= sx.lower_.count || j >= sx.upper_.count) return 1.0;
    const int c = sx.boundType_[j];
    if (c < 0 || c > 19 || !bound_class.hasLower[c] || !bound_class.hasUpper[c]) return 1.0;
    return unitOfSize(std::max(std::fabs(sx.lower_[j]), std::fabs(sx.upper_[j])));
}

// Chooses column units, then row scales, and applies both to the subst values. lpScaled_ becomes 1
// only at the end, so the early returns leave an unscaled LP that is also marked as unscaled.
void GlobalNodeEngine::scaleRelaxationLP(int cols, int rows) {
    lpScaled_ = 0;
    const SxAD& sx = *sx_;
    if (cols <= 0 || rows < 0 || sx.colKind_.count < cols || sx.boundType_.count < cols) return;
    // Only where every live structural column has both bounds: then no
    // relaxation is unbounded, and no ray step is taken in scaled values.
    lpColScale_.setCount(cols);
    bool any = false;
    for (int j = 0; j < cols; ++j) {
        lpColScale_[j] = 1.0;
        if (sx.colKind_[j] > 0) continue;
        const int c = sx.boundType_[j];
        if (c < 0 || c > 19) return;
        if (bound_class.fixed[c]) continue;
        if (!bound_class.hasLower[c] || !bound_class.hasUpper[c]) return;
        if (c > 4) continue;  // integer columns keep their values
        lpColScale_[j] = columnUnit(j);
        any = any || lpColScale_[j] != 1.0;
    }
    // Rows by their largest structural entry; the loader gives a row's slack
    // column the entry -1, so that column takes the row's scale inverted.
    // A slack shared by rows leaves them unscaled.
    std::vector<double> largest(static_cast<size_t>(rows), 0.0);
    std::vector<int> slackUses(static_cast<size_t>(cols), 0);
    const int n = substVals_.count;
    for (int k = 0; k < n; ++k) {
        const int r = substRows_[k], j = substCols_[k];
        if (r < 0 || r >= rows || j < 0 || j >= cols) continue;
        if (sx.colKind_[j] > 0) {
            ++slackUses[static_cast<size_t>(j)];
            continue;
        }
        // Measured with the column unit already applied, so the row scale answers to the entries
        // as they will be loaded.
        const double a = std::fabs(substVals_[k]) * lpColScale_[j];
        if (a > largest[static_cast<size_t>(r)]) largest[static_cast<size_t>(r)] = a;
    }
    lpRowScale_.setCount(rows);
    for (int i = 0; i < rows; ++i) lpRowScale_[i] = 1.0 / unitOfSize(largest[static_cast<size_t>(i)]);
    for (int k = 0; k < n; ++k) {
        const int r = substRows_[k], j = substCols_[k];
        if (r >= 0 && r < rows && j >= 0 && j < cols && sx.colKind_[j] > 0 && slackUses[static_cast<size_t>(j)] > 1)
            lpRowScale_[r] = 1.0;
    }
    // Example: a column boxed in [0, 1e6] has unit 2^20. Its entry 3 becomes 3 * 2^20, for which
    // the row scale is 2^-22, and the loaded entry is 0.75. The slack gets 2^22, so its -1 stays
    // -1 and the last loop can pass over slack columns.
    for (int k = 0; k < n; ++k) {
        const int r = substRows_[k], j = substCols_[k];
        if (r < 0 || r >= rows || j < 0 || j >= cols || sx.colKind_[j] <= 0) continue;
        lpColScale_[j] = 1.0 / lpRowScale_[r];
    }
    for (int i = 0; i < rows; ++i) any = any || lpRowScale_[i] != 1.0;
    if (!any) return;
    for (int k = 0; k < n; ++k) {
        const int r = substRows_[k], j = substCols_[k];
        if (r < 0 || r >= rows || j < 0 || j >= cols || sx.colKind_[j] > 0) continue;
        substVals_[k] *= lpRowScale_[r] * lpColScale_[j];
    }
    lpScaled_ = 1;
}

// Stores just the first nCol_ columns. The further ones belong to the term relaxations, which are
// rebuilt from the box at each node. setupNode reads this box when a child is set up.
void GlobalNodeEngine::saveRelaxation(BranchAndBoundNode* node) {
    const double t0 = global_clock();
    const SxAD& sx = *sx_;
    const int n = std::min(nCol_, sx.boundType_.count);
    node->boxCodes.assignArray(n, sx.boundType_.data);
    node->boxLower.assignArray(n, sx.lower_.data);
    node->boxUpper.assignArray(n, sx.upper_.data);
    node->boxValues.assignArray(std::min(n, sx.x_.count), sx.x_.data);
    global_timer_add(gtBT, global_clock() - t0);
}

// solveAndJudgeNode leaves at many places, so the radius is checked here, once for all of them. An
// LP status of -1 means infeasible, and then there is no point to test against the radius.
void GlobalNodeEngine::solveNodeRelaxation(BranchAndBoundNode* node, int mode) {
    solveAndJudgeNode(node, mode);
    // A node closed here: by its bound, as exact, or as infeasible.
    if (node->status == -1) noteRadiusAtClosedNode(sx_->status_ != -1);
}

// On return a node status of -1 means the node is closed; otherwise it carries something to divide
// on and its saved box. A mip.status_ other than 5 ends the work at once. The outer loop repeats
// after columns were fixed.
void GlobalNodeEngine::solveAndJudgeNode(BranchAndBoundNode* node, int mode) {
    MipDat& mip = *mip_;
    const IpParam& p = *mip.param_;
    SxAD& sx = *sx_;
    BranchAndBoundNode* keep = mode >= 0 ? mip.current_ : nullptr;
    // A re-solve after fixing columns goes round this loop again.
    for (;;) {
        sx.resetStatus();
        for (;;) {
            int phaseQ = 0;
            if (convexTerms_.count > 0) {
                buildRelaxationLP(1);
                if (!isInfeasible()) solveNodeLP(1);
                if (isInfeasible()) {
                    node->status = -1;
                    return;
                }
                // Status 3 and -2 are the two outcomes with a usable point, solved and unbounded.
                // If the quadratic phase ends in another way, the linear phase runs as the
                // fallback and gsQ2L counts it.
                if (sx.status_ == 3 || sx.status_ == -2)
                    phaseQ = 1;
                else
                    global_stat_add(gsQ2L);
            }
            if (!phaseQ) {
                buildRelaxationLP(0);
                if (!isInfeasible()) solveNodeLP(0);
                if (isInfeasible()) {
                    node->status = -1;
                    return;
                }
            }
            if (p.nzMode_ != 0) {
                const int r = nudgeSignedColumns();
                if (r < 0 || isInfeasible()) {
                    node->status = -1;
                    return;
                }
                // A positive result means column bounds moved. The term rows were built from the
                // old bounds, so the relaxation is built and solved again.
                if (r > 0) continue;
            }
            break;
        }
        node->status = sx.status_;
        node->incumbentsKnown = mip.incumbentCount_;
        if (node->status != 3 && node->status != -2) {
            // Every failed solve (not only -9 and -70) is reported unsolved.
            if (node->status != -1) mip.recordUnresolvedBound(keep ? keep : node);
            node->status = -1;
            return;
        }
        int retry = 0, rEval = -9, rViol = -9, nViol = 0;
        // An unbounded relaxation is exact only when a step along its ray
        // keeps the point feasible without lowering the objective.
        bool rayMoved = false, rayHeld = false;
        double vertexObj = 0.0, pointObj = 0.0;
        // Runs at most twice, the second time on the point moved along the ray of an unbounded
        // relaxation. The substituted columns are filled in first on both rounds, since the tests
        // below read them.
        for (;;) {
            completeSubstitutedValues(sx.x_);
            rEval = rViol = -9;
            if (node->status == -2) {
                node->bound = -1e50;
            } else {
                double b = 0.0;
                if (objectiveValue(&b, 0) != 0) {
                    node->status = -2;
                    node->bound = -1e50;
                } else {
                    node->bound = b;
                    // A bound equal to the cutoff closes the node too: only a strictly better
                    // point would be of use.
                    if (mip.cutoffOn_ && mip.cutoff_ <= b) {
                        node->status = -1;
                        return;
                    }
                }
            }
            nViol = collectViolations(1, node, 0);
            // Feasibility of the relaxation's point; false: a test failed.
            bool passed = false;
            bool stop = false;
            // A return inside this block means that a test failed. The tests run in a fixed order,
            // and rEval and rViol keep -9 when theirs was not reached. The fixing step further
            // down depends on telling that -9 from the -1 of a completed test without a finding.
            [&] {
                if (intVarNodes_.count > 0 &&
                    first_fractional_column(nCol_, sx.boundType_.data, sx.x_.data, 1e-8) >= 0)
                    return;
                pointFromLP();
                rEval = firstFailingEvaluation(rowNode_);
                if (rEval >= 0) return;
                rViol = firstViolatedRow();
                if (rViol >= 0) return;
                double obj = 0.0;
                if (objectiveValue(&obj, 1) != 0) return;
                pointObj = obj;
                // A point no better than the incumbent is not offered as a new one, yet it still
                // passes as feasible for the relaxation.
                if (!(mip.incumbentCount_ > 0 && mip.incumbentObj_ <= obj)) {
                    if (firstFailingEvaluation(varNode_) >= 0) return;
                    evaluateVariableMap(mip.candidate_);
                    const int r = tryIncumbent(node, 0);
                    if (mip.status_ != 5) {
                        stop = true;
                        return;
                    }
                    if (r >= 0) return;
                }
                passed = true;
            }();
            if (stop) return;
            if (!passed) break;
            // Tested again because the incumbent just tried may have changed the cutoff since the
            // bound was computed.
            if (mip.cutoffOn_ && mip.cutoff_ <= node->bound) {
                node->status = -1;
                return;
            }
            if (nViol != 0) break;
            if (node->status == -2 && retry < 1) {
                const double step = sx.param().xexpCoef_;
                if (sx.enterVar_ >= 0 && sx.enterVar_ < sx.x_.count && step > 0.0) {
                    sx.updateSolution(step);  // along the unbounded ray
                    rayMoved = true;
                }
                vertexObj = pointObj;
                ++retry;
                continue;
            }
            // With an objective of 10 at the vertex, 12 after the step counts as held and 4 does
            // not. If no step was possible, rayMoved is false and the node ends as unresolved.
            rayHeld = rayMoved && pointObj >= vertexObj;
            break;
        }
        // Candidate recording.
        bool failedMark = false;
        for (int m = 0; m < hasValue_.count && !failedMark; ++m) failedMark = hasValue_[m] < 0;
        if ((nViol == 0 || rViol >= 0) && !failedMark) traceViolation(node);
        bool open = node->engineCandidates.count > 0 || node->fractional.count > 0;
        if (!open) open = collectViolations(0, node, 0) > 0;
        if (open) {
            saveRelaxation(node);
            const int depth = node->depth;
            // The depth window includes both ends, and lsDmax_ at -666 means no lower end to the
            // depth. Inside it the local search is still skipped when the incumbent already lies
            // in the node's box or an integer column is unfixed.
            if (p.lsDmin_ <= depth && (depth <= p.lsDmax_ || p.lsDmax_ == -666)) {
                if (mip.incumbentCount_ > 0) {
                    problemBounds(node, pbCodes_, pbLower_, pbUpper_);
                    if (isInfeasible()) {
                        node->status = -1;
                        return;
                    }
                    const double tol = sx.primalTol_;
                    bool inside = true;
                    for (int j = 0; j < nVar_ && inside; ++j) {
                        const double x = mip.incumbentOrigin_ < 0
                                             ? 0.0
                                             : (j < mip.incumbentPoint_.count ? mip.incumbentPoint_[j] : 0.0);
                        if (bound_class.hasLower[pbCodes_[j]] && x < pbLower_[j] - tol) inside = false;
                        if (bound_class.hasUpper[pbCodes_[j]] && x > pbUpper_[j] + tol) inside = false;
                    }
                    if (inside) return;
                }
                if (!hasUnfixedIntegerColumn(sx_)) searchFeasiblePoint(node);
            }
            return;
        }
        // Exact node: fix the columns that leave a row outside its bounds.
        if (rEval == -1 && rViol >= 0) {
            const double tol = p.ftTolx_;
            int fixed = 0;
            for (int i = 0; i < colNode_.count; ++i) {
                const int m = colNode_[i];
                if (m < 0 || m >= hasValue_.count || hasValue_[m] != 1) continue;
                const int bc = boundClass_[m];
                const double v = value_[m];
                double target;
                if (bound_class.hasLower[bc] && v < lower_[m] - tol)
                    target = lower_[m];
                else if (bound_class.hasUpper[bc] && v > upper_[m] + tol)
                    target = upper_[m];
                else
                    continue;
                const int r = fixToValue(sx.boundType_[i], sx.lower_[i], sx.upper_[i], target);
                if (r < 0 || isInfeasible()) {
                    node->status = -1;
                    return;
                }
                fixed += r > 0 ? 1 : 0;
            }
            if (fixed > 0) {
                global_stat_add(gsRediv);
                keep = nullptr;  // the re-solve runs with mode -1
                continue;
            }
        }
        searchFeasiblePoint(node);
        if (mip.status_ != 5) return;
        if (node->status == -2) mip.unboundedRelaxation_ = 1;
        if (node->status == -2 && !rayHeld) {
            // Nothing to divide and no proof: the node's bound stays open.
            mip.recordUnresolvedBound(node);
            node->status = -1;
            return;
        }
        mip.recordUndividedBound(node, keep);
        global_stat_add(gsUndiv1);
        node->status = -1;
        return;
    }
}
