// Violation lists of a node record (where the LP solution breaks the graph),
// the trace of the largest violation down to its causes, the record's
// bounds loaded into the simplex object, and the variable map.
#include <cmath>

#include "simplex/bb_node.h"
#include "bb/global_engine.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {
// Codes whose entries traceViolation keeps in the violation list when it finds no row to start
// from.
bool isVarCode(int c) { return c == 1 || c == 71 || c == 72; }
}  // namespace

// The two lists are parallel: entry k of one belongs to entry k of the other, so they must grow
// and shrink together.
void GlobalNodeEngine::addViolation(BranchAndBoundNode* rec, int node, double amount) const {
    rec->fractional.push(node);
    rec->candidateValues.push(amount);
}

// Fills the record's lists from the current LP values and returns their length. Mode 0 sets the
// tolerance to zero, so the smallest difference counts; other modes use 1e-7.
int GlobalNodeEngine::collectViolations(int mode, BranchAndBoundNode* rec, int skipExclusive) {
    const double tau = mode != 0 ? 1e-7 : 0.0;
    if (nodeUnit_.count == 0) recordNodeUnits();  // the first call: the root
    rec->fractional.count = 0;
    rec->candidateValues.count = 0;
    if (rec->fractional.capacity == 0 && nNlCol_ > 0) {
        rec->fractional.reallocate(nNlCol_, 0);
        rec->candidateValues.reallocate(nNlCol_, 0);
    }
    // Columns whose sign is known but broken by the LP.
    for (int k = 0; k < signedNodes_.count; ++k) {
        const int node = signedNodes_[k];
        if (node < 0 || node >= opcode_.count) continue;
        if (violatesNodeSign(node, lpValueOf(node))) addViolation(rec, node, 1.0);
    }
    // Broken signs are reported alone: the value and integrality tests below run only when no sign
    // is broken.
    if (rec->fractional.count > 0) return rec->fractional.count;
    const bool select = nSelectNodes_ != 0;
    if (select) {
        reviseRoots(2);
        for (int s = 0; s < jn2Node_.count; ++s) {
            const int t = jn2Node_[s];
            if (t < 0 || !mark_[t]) continue;
            int x = -1;
            double c = 0, d = 0;
            junctionArgument(t, 0, x, c, d);
            if (x < 0 || nodeCol_[x] < 0) continue;
            if (affineImageSign(2, x, c, d) < 0) addViolation(rec, t, 1.0);
        }
    }
    // The range test comes first because the arrays after it are indexed by t. Marks restrict the
    // choice only while select nodes exist.
    auto eligible = [&](int t) {
        if (t < 0 || t >= opcode_.count || opSlot_[t] < 0 || nodeCol_[t] == -8) return false;
        if (select && !mark_[t]) return false;
        if (skipExclusive && convexMark2_.count > t && convexMark2_[t]) return false;
        return true;
    };
    auto record = [&](int t, double v) {
        // Only an infinite v has a reciprocal of zero. Its distance to the LP value would be
        // infinite too, so the fixed amount 1 is recorded instead.
        if (v != 0.0 && 1.0 / v == 0.0) {
            addViolation(rec, t, 1.0);
            return;
        }
        // Relative to the term's unit: a term in small units (a narrow box,
        // a small coefficient) is otherwise never seen violated and its
        // node is taken as exact.
        const double d = std::fabs(v - lpValueOf(t));
        // With tau 1e-7 and a unit of 0.01 the threshold is 1e-9, so a gap of 5e-9 is recorded;
        // with a unit of 1 it is not.
        if (d > tau * nodeUnit(t)) addViolation(rec, t, d);
    };
    for (int s = 0; s < unNode_.count; ++s) {
        const int t = unNode_[s];
        if (!eligible(t)) continue;
        const int x = unArg_[s];
        // A negative operand index means the argument is the offset alone.
        const double arg = unArgCoef_[s] * (x >= 0 ? lpValueOf(x) : 0.0) + unArgOffset_[s];
        double v = 0.0;
        // Where the function can't be evaluated there is no value to compare, so the node gets a
        // huge amount and skips record().
        if (unaryValueAt(t, &v, arg) < 0) {
            addViolation(rec, t, 1e50);
            continue;
        }
        record(t, v);
    }
    for (int s = 0; s < bilNode_.count; ++s) {
        const int t = bilNode_[s];
        if (!eligible(t) || opcode_[t] != 66 || bilArgs_.count[s] != 2) continue;
        const int* ops = bilArgs_.colRows(s);
        record(t, bilCoef_[s] * lpValueOf(ops[0]) * lpValueOf(ops[1]));
    }
    for (int s = 0; s < divNode_.count; ++s) {
        const int t = divNode_[s];
        if (!eligible(t)) continue;
        const int num = divArgs_[2 * s], den = divArgs_[2 * s + 1];
        // A missing numerator or denominator counts as 1: coefficient 3, no numerator and a
        // denominator of 2 give 1.5.
        const double nv = num >= 0 ? lpValueOf(num) : 1.0;
        const double dv = den >= 0 ? lpValueOf(den) : 1.0;
        record(t, divCoef_[s] * nv / dv);
    }
    for (const SxVec<int>* list : {&intVarNodes_, &viaNodes_})
        for (int k = 0; k < list->count; ++k) {
            const int t = (*list)[k];
            if (t < 0 || t >= opcode_.count || (select && !mark_[t])) continue;
            const double x = lpValueOf(t);
            // The amount is the distance to the nearest integer, 0.3 for 2.3. It is compared with
            // tau itself, not scaled by the node's unit.
            const double d = std::fabs(std::round(x) - x);
            if (d > tau) addViolation(rec, t, d);
        }
    if (rec->fractional.count == 0) {
        rec->fractional.clear();
        rec->candidateValues.clear();
    }
    return rec->fractional.count;
}

// Walks from the worst row towards the operands that cause its gap and returns the number of nodes
// listed, in order from the row downwards. The amounts are looked up in the violation list, so
// collectViolations has to fill that first.
int GlobalNodeEngine::traceViolation(BranchAndBoundNode* rec) {
    SxVec<int>& listA = rec->engineCandidates;
    SxVec<double>& scoreA = rec->engineCandidateValues;
    listA.count = scoreA.count = 0;
    // Out-of-range nodes count as having nothing nonlinear below them, which ends the walk.
    auto nl = [&](int m) { return (m >= 0 && m < nlCount_.count) ? nlCount_[m] : 0; };
    int start = -1, startEntry = -1;
    // With this status no gaps are compared; the walk starts at the first row entry.
    if (rec->status == -2) {
        start = rowNode_.count > 0 ? rowNode_[0] : -1;
        startEntry = 0;
    } else {
        double best = 1e-10;
        for (int r = 0; r < rowNode_.count; ++r) {
            const int m = rowNode_[r];
            if (m < 0) continue;
            // A row's violation is the largest of its own value gap and its bound breaks: value 5,
            // upper bound 3 and gap 0.5 give 2.
            double v = valueGap(m);
            const int bc = (*curBoundClass_)[m];
            const double x = value_[m];
            if (bound_class.hasLower[bc]) v = std::fmax(v, (*curLower_)[m] - x);
            if (bound_class.hasUpper[bc]) v = std::fmax(v, x - (*curUpper_)[m]);
            if (v > best) {
                best = v;
                start = m;
                startEntry = r;
            }
        }
    }
    if (start < 0) {
        // Only the variable entries of the violation list stay.
        int kept = 0;
        // Compacts in place; kept never passes k, so no unread entry is overwritten.
        for (int k = 0; k < rec->fractional.count; ++k) {
            const int m = rec->fractional[k];
            if (m >= 0 && m < opcode_.count && isVarCode(opcode_[m])) {
                rec->fractional[kept] = m;
                rec->candidateValues[kept++] = rec->candidateValues[k];
            }
        }
        rec->fractional.count = rec->candidateValues.count = kept;
        return 0;
    }
    if (startEntry != 0 && nl(start) <= 0) return 0;
    if (listA.capacity == 0) listA.reallocate(5, 0), scoreA.reallocate(5, 0);
    int m = start;
    // The guard bounds the number of steps by the node count, so the walk ends even if operands
    // led back to an earlier node.
    for (int guard = 0; m >= 0 && nl(m) > 0 && guard <= opcode_.count; ++guard) {
        if (valueGap(m) <= 1e-10) break;
        const int code = opcode_[m];
        // Nodes of codes 4 and 65 are walked through but not listed.
        if (code != 4 && code != 65) listA.push(m);
        if (code == 71 || code == 72) break;
        int next = -1;
        if (code == 65 || isUnaryOperator(code)) {
            next = unaryOperand(m);
        } else if (code == 4) {
            int k = 0;
            const int* ops = nullptr;
            const double* cs = nullptr;
            sumTermsOf(m, k, ops, cs);
            double best = 0.0;
            for (int i = 0; i < k; ++i) {
                if (ops[i] < 0 || nl(ops[i]) <= 0) continue;
                // A term's share is its gap times its coefficient's size: coefficient 10 with gap
                // 0.01 (0.1) beats coefficient -1 with gap 0.05.
                const double v = std::fabs(cs[i]) * valueGap(ops[i]);
                if (v > best) best = v, next = ops[i];
            }
        } else if (code == 66 || code == 67 || code == 6) {
            int k = 0;
            const int* ops = nullptr;
            getOperands(m, k, ops);
            // Starting below zero selects a nonlinear operand even when its gap is 0; the gap test
            // at the top of the loop then ends the walk.
            double best = -1.0;
            for (int i = 0; i < k; ++i) {
                if (ops[i] < 0 || nl(ops[i]) <= 0) continue;
                const double v = valueGap(ops[i]);
                if (v > best) best = v, next = ops[i];
            }
        } else if (code == 59) {
            int x = -1;
            double c = 0, d = 0;
            junctionArgument(m, 0, x, c, d);
            next = x;
            // If the first argument is absent or has no gap, the cause is sought in the argument
            // of the branch junctionBranch picks.
            if (x < 0 || valueGap(x) <= 1e-10) {
                junctionArgument(m, junctionBranch(m), x, c, d);
                next = x;
            }
        }
        m = next;
    }
    if (listA.count > 0) {
        coverNodes(tracePos_, opcode_.count, -1);
        // Going backwards lets the first entry win when a node appears twice.
        for (int k = rec->fractional.count - 1; k >= 0; --k) tracePos_[rec->fractional[k]] = k;
        scoreA.setCount(listA.count);
        for (int k = 0; k < listA.count; ++k) {
            const int p = tracePos_[listA[k]];
            scoreA[k] = p >= 0 ? rec->candidateValues[p] : 0.0;
        }
        // Only the touched positions go back to -1, so the scratch array is ready for the next
        // call without a full sweep.
        for (int k = 0; k < rec->fractional.count; ++k) tracePos_[rec->fractional[k]] = -1;
    }
    return listA.count;
}

// Returns the non-negative result of evaluateNode, not the position in the list; -1 means that no
// evaluation failed. Nodes that already have a value are skipped.
int GlobalNodeEngine::firstFailingEvaluation(const SxVec<int>& nodes) {
    for (int k = 0; k < nodes.count; ++k) {
        const int m = nodes[k];
        if (m < 0 || m >= opcode_.count) continue;
        if (m < hasValue_.count && hasValue_[m] != 0) continue;
        const int r = evaluateNode(m);
        if (r >= 0) return r;
    }
    return -1;
}

// Splits the terms in place, keeping their order on both sides. Nodes {7, 3, 9} with coefficients
// {2, 5, -1}, where only 3 has the code, leave {7, 9} with {2, -1} and move out 3 with 5. The
// output lists must not be the input lists, as they are emptied first.
int GlobalNodeEngine::extractTermsOfCode(int code, SxVec<int>& nodes, SxVec<double>& coefs,
                                         SxVec<int>& outNodes, SxVec<double>& outCoefs) const {
    outNodes.count = outCoefs.count = 0;
    int kept = 0;
    for (int k = 0; k < nodes.count; ++k) {
        const int m = nodes[k];
        if (m >= 0 && m < opcode_.count && opcode_[m] == code) {
            outNodes.push(m);
            outCoefs.push(coefs[k]);
        } else {
            nodes[kept] = m;
            coefs[kept++] = coefs[k];
        }
    }
    nodes.count = coefs.count = kept;
    return outNodes.count > 0 ? 1 : 0;
}

void GlobalNodeEngine::loadNodeBounds(const BranchAndBoundNode* rec) {
    SxAD& sx = *sx_;
    const int n = nColAux_;
    sx.boundType_.resize(n);
    sx.lower_.resize(n);
    sx.upper_.resize(n);
    const int nr = rec->boxCodes.count < n ? rec->boxCodes.count : n;
    for (int j = 0; j < nr; ++j) {
        const int code = rec->boxCodes[j];
        sx.boundType_[j] = code;
        // Only a side the class has is written; the other keeps its old number, so a bound means
        // something only together with its type.
        if (bound_class.hasLower[code]) sx.lower_[j] = rec->boxLower[j];
        if (bound_class.hasUpper[code]) sx.upper_[j] = rec->boxUpper[j];
    }
    // Columns beyond the record's get type 0 and zero bounds, so nothing from an earlier node
    // stays in them.
    for (int j = nr; j < n; ++j) {
        sx.boundType_[j] = 0;
        sx.lower_[j] = sx.upper_[j] = 0.0;
    }
}

void GlobalNodeEngine::evaluateVariableMap(SxVec<double>& out) const {
    out.setCount(nVar_);
    for (int i = 0; i < nVar_; ++i) {
        const int node = i < varNode_.count ? varNode_[i] : -1;
        // A variable without a node equals its shift; otherwise scale 2, value 3 and shift 1 give
        // 7.
        out[i] = node < 0 ? varShift_[i] : varScale_[i] * value_[node] + varShift_[i];
    }
}
