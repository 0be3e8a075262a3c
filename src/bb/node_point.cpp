// Point side of the node engine: node values from a point or from the node
// LP, evaluation of the operator graph (explicit stack, no recursion),
// bound checks, and the mapping between the problem's objective and the
// objective row.
#include <algorithm>
#include <cmath>
#include <limits>

#include "simplex/bound_triples.h"
#include "front/numeric_utils.h"
#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// A full period of the sine: unaryValueAt shifts an asin value by whole multiples of it to reach
// the node's bounds.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// These codes have no operands to evaluate: pointFromVariables gives such nodes their value
// straight from the variable, and evaluateNode can only take it from a fixed bound.
bool isLeafCode(int c) { return c == 0 || c == 1 || c == 71 || c == 72; }

// Value result: 1 stored, -9 infinite (stored too).
int storeValue(SxVec<double>& value, SxVec<int>& has, int node, double v) {
    value[node] = v;
    // The reciprocal is 0 just for plus or minus infinity. A NaN fails this test, as every
    // comparison with it does, and so needs its own check below.
    const bool infinite = v != 0.0 && 1.0 / v == 0.0;
    has[node] = infinite || std::isnan(v) ? -9 : 1;
    return has[node];
}

}  // namespace

// Works in two passes: the leaves take their values from x first, then the nodes with operands are
// computed from them. The order matters, because evaluateNode marks a leaf that has no value and
// no fixed bound as failed.
void GlobalNodeEngine::pointFromVariables(const double* x) {
    const int n = opcode_.count;
    value_.zeros(n);
    hasValue_.zeros(n);
    // Undoes x = scale * value + shift. With scale 2 and shift 1, x = 7 gives the node the value
    // 3.
    auto given = [&](int i, int node) {
        value_[node] = (x[i] - varShift_[i]) / varScale_[i];
        hasValue_[node] = 1;
    };
    for (int i = 0; i < nVar_ && i < varNode_.count; ++i) {
        const int node = varNode_[i];
        if (node >= 0 && node < n && isLeafCode(opcode_[node])) given(i, node);
    }
    // A variable that stands for a node with operands (a row's slack, a
    // variable eliminated through an equation) takes the value of those
    // operands: a row is measured by its own terms, not by the slack a
    // local solve handed back with its residual.
    for (int i = 0; i < nVar_ && i < varNode_.count; ++i) {
        const int node = varNode_[i];
        // A mark other than 0 means that an earlier variable's evaluation already reached this
        // node as an operand.
        if (node < 0 || node >= n || isLeafCode(opcode_[node]) || hasValue_[node] != 0) continue;
        // evaluateNode returns -1 on success and otherwise the node where the failure began, so a
        // result of 0 or more means failure.
        if (evaluateNode(node) >= 0) {
            // Not computable from the point: its given value.
            for (int m = 0; m < n; ++m)
                if (hasValue_[m] < 0) hasValue_[m] = 0;
            // The failed marks are cleared before this, so nodes that failed only because of this
            // one can be tried again by a later evaluation, now with the given value in place.
            given(i, node);
        }
    }
}

// The way back from node values to x, for variables that stand for a node with operands. Leaves
// are skipped, since their x was the source of the value, and entries whose node has no finite
// value keep what the caller had in x.
void GlobalNodeEngine::variablesFromPoint(double* x) const {
    for (int i = 0; i < nVar_ && i < varNode_.count; ++i) {
        const int node = varNode_[i];
        if (node < 0 || node >= opcode_.count || isLeafCode(opcode_[node])) continue;
        if (node >= hasValue_.count || hasValue_[node] != 1) continue;
        // Integer columns keep their whole values.
        const int code = mip_ && i < mip_->varCode_.count ? mip_->varCode_[i] : 4;
        // Codes up to 4 are the continuous ones. Without a mip_ entry the code defaults to 4, so
        // the value is written.
        if (code <= 4) x[i] = varScale_[i] * value_[node] + varShift_[i];
    }
}

// Takes values only for the nodes in the three lists that own an LP column. Every other node stays
// marked 0, to be computed by evaluateNode when asked for.
void GlobalNodeEngine::pointFromLP() {
    const int n = opcode_.count;
    value_.zeros(n);
    hasValue_.zeros(n);
    const SxAD& sx = *sx_;
    for (const SxVec<int>* list : {&contVarNodes_, &intVarNodes_, &viaNodes_})
        for (int k = 0; k < list->count; ++k) {
            const int node = (*list)[k];
            if (node < 0 || node >= n) continue;
            const int col = nodeCol_[node];
            // A negative entry means the node has no column; -8 is one such mark and also steers
            // the asin case in unaryValueAt.
            if (col < 0 || col >= sx.x_.count) continue;
            value_[node] = sx.x_[col];
            hasValue_[node] = 1;
        }
}

// A node without a column reports its bound from lower_, not the current box's curLower_, and
// without checking that its class has a lower bound.
double GlobalNodeEngine::lpValueOf(int node) const {
    const int col = nodeCol_[node];
    if (col >= 0 && col < sx_->x_.count) return sx_->x_[col];
    return lower_[node];
}

// Computes c * op(t) for one unary node, where t is the argument after the inner a*x + b has been
// applied by the caller. Returns 0, or a negative code on failure. When evalOperator fails, out is
// left untouched; when the result is infinite, out has been written but -9 is returned.
int GlobalNodeEngine::unaryValueAt(int node, double* out, double t) const {
    const int code = opcode_[node];
    // Code 65 is the affine node itself: its coefficient is already inside t, so nothing more is
    // multiplied on.
    if (code == 65) {
        *out = t;
        return isFiniteValue(t) ? 0 : -9;
    }
    const int s = opSlot_[node];
    double v = 0.0;
    const int r = evalOperator(v, t, code, unIntParam_[s], unRealParam_[s]);
    if (r < 0) return r;
    const double c = unCoef_[s];
    if (code == 32 && nodeCol_[node] == -8 && c != 0.0) {
        // The branch of asin that the node's bounds admit.
        double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
        const int bc = (*curBoundClass_)[node];
        if (bound_class.hasLower[bc]) (c > 0 ? lo : hi) = (*curLower_)[node] / c;
        if (bound_class.hasUpper[bc]) (c > 0 ? hi : lo) = (*curUpper_)[node] / c;
        const double tol = sx_->primalTol_;
        const double btol = mip_ && mip_->param_ ? mip_->param_->tolxDiv_ : 1e-7;
        // Written as a negation so that a value already inside the interval, within the tolerance,
        // is kept as it is.
        if (!(v >= lo - tol && v <= hi + tol)) {
            const bool below = v < lo - tol;
            const double bound = below ? lo : hi;
            // Since sin(y) = sin(pi - y), these two values and their shifts by whole periods are
            // all the solutions.
            const double candidates[2] = {v, kPi - v};
            bool found = false;
            for (double y : candidates) {
                const double q = (bound - y) / kTwoPi;
                // Below the interval, k is the least number of periods that reaches lo; above it,
                // the greatest that stays under hi. For [3, 4] and v = -0.5 the first candidate
                // moves to 5.78 and fails, while the second, 3.64, needs no shift and is taken.
                // btol keeps rounding in q from adding a needless period.
                const double k = below ? std::ceil(q - btol) : std::floor(q + btol);
                const double w = y + k * kTwoPi;
                if (w >= lo - tol && w <= hi + tol) {
                    v = w;
                    found = true;
                    break;
                }
            }
            if (!found && std::fabs(bound - v) <= tol) v = bound;
        }
    }
    *out = c * v;
    return isFiniteValue(*out) ? 0 : -9;
}

// Values the node and whatever it needs, depth first. Returns -1 on success, otherwise the node
// where the failure arose. The marks in hasValue_ are 0 for not yet valued, 1 for valued, -9 for
// an undefined or infinite result, -70 for a leaf with no value, and -90 for a node that failed
// only through an operand. Marks that are already set are reused, so a caller with a new point
// must reset them first.
int GlobalNodeEngine::evaluateNode(int node) {
    const int n = opcode_.count;
    // The graph may have more nodes than the point has marks; the added entries must start at 0 to
    // be computed.
    if (hasValue_.count < n) {
        const int old = hasValue_.count;
        hasValue_.resize(n);
        value_.resize(n);
        for (int k = old; k < n; ++k) hasValue_[k] = 0;
    }
    // The operands a node's value needs: every operand, or for a junction
    // the selector and then the branch it selects.
    auto needed = [&](int m, int* buf, int& cnt) {
        cnt = 0;
        if (opcode_[m] == 59 && opSlot_[m] >= 0) {
            int x = -1;
            double c = 0, d = 0;
            junctionArgument(m, 0, x, c, d);
            if (x >= 0) buf[cnt++] = x;
            // Until the selector has a value the branch is unknown, so only the selector is asked
            // for. A failed selector ends here too.
            if (x >= 0 && hasValue_[x] != 1) return;
            const double sel = (x >= 0 ? c * value_[x] : 0.0) + d;
            // Only the selected branch is requested, so the other one may be undefined at this
            // point without harm to the junction. A constant selector (x < 0) is decided by d
            // alone.
            junctionArgument(m, sel >= 0.0 ? 1 : 2, x, c, d);
            if (x >= 0) buf[cnt++] = x;
            return;
        }
        int k = 0;
        const int* ops = nullptr;
        getOperands(m, k, ops);
        // A negative operand index stands for no node and needs no value.
        for (int i = 0; i < k; ++i)
            if (ops[i] >= 0) buf[cnt++] = ops[i];
    };
    auto operandValue = [&](int x, double c, double d) {
        return x >= 0 ? c * value_[x] + d : d;
    };
    SxVec<int>& scratch = evalOps_;  // operand buffer
    evalStack_.count = 0;
    // A node that already carries a mark, a failure included, is not computed again.
    if (hasValue_[node] == 0) evalStack_.push(node);
    while (evalStack_.count > 0) {
        const int m = evalStack_[evalStack_.count - 1];
        // A node shared by several users can be on the stack more than once; the later copies are
        // dropped here.
        if (hasValue_[m] != 0) {
            --evalStack_.count;
            continue;
        }
        int k = 0;
        const int* ops = nullptr;
        getOperands(m, k, ops);
        // needed writes at most k entries, or two for a junction, so k + 3 leaves room in both
        // cases. The buffer has to grow before its data pointer is handed over.
        if (scratch.capacity < k + 3) scratch.setCount(k + 3);
        int cnt = 0;
        needed(m, scratch.data, cnt);
        bool pending = false, failed = false;
        for (int i = 0; i < cnt; ++i) {
            const int o = scratch[i];
            if (hasValue_[o] == 0) {
                evalStack_.push(o);
                pending = true;
            } else if (hasValue_[o] < 0) {
                failed = true;
            }
        }
        // The node stays on the stack beneath its operands and is looked at again once they carry
        // marks.
        if (pending) continue;
        // A junction's selector may have just been valued: its branch next.
        if (opcode_[m] == 59 && !failed) {
            needed(m, scratch.data, cnt);
            for (int i = 0; i < cnt; ++i) {
                const int o = scratch[i];
                if (hasValue_[o] == 0) {
                    evalStack_.push(o);
                    pending = true;
                } else if (hasValue_[o] < 0) {
                    failed = true;
                }
            }
            if (pending) continue;
        }
        --evalStack_.count;
        if (failed) {
            // The separate mark -90 lets the search at the end tell a passed-on failure from its
            // origin.
            hasValue_[m] = -90;
            continue;
        }
        const int code = opcode_[m];
        const int s = opSlot_[m];
        if (k == 0 && (isLeafCode(code) || s < 0)) {
            // A leaf the point gave no value can still be known through its bounds when they are
            // fixed.
            if (bound_class.fixed[(*curBoundClass_)[m]])
                storeValue(value_, hasValue_, m, (*curLower_)[m]);
            else
                hasValue_[m] = -70;
            continue;
        }
        double v = 0.0;
        switch (code) {
        case 6: {
            const int num = divArgs_[2 * s], den = divArgs_[2 * s + 1];
            // A missing numerator or denominator counts as 1, the constant part being in divCoef_.
            const double dv = den >= 0 ? value_[den] : 1.0;
            // Division by 0 is caught before it is computed; the stored 0 is only a filler, as the
            // mark -9 tells.
            if (dv == 0.0) {
                value_[m] = 0.0;
                hasValue_[m] = -9;
                continue;
            }
            v = divCoef_[s] * (num >= 0 ? value_[num] : 1.0) / dv;
            break;
        }
        case 66:
        case 67: {
            v = bilCoef_[s];
            for (int i = 0; i < k && v != 0.0; ++i) v *= ops[i] >= 0 ? value_[ops[i]] : 1.0;
            break;
        }
        case 7: {
            v = prdCoef_[s];
            const int* ex = prdFactors_.colValues(s);
            // Stopping once the product is 0 keeps a later factor such as 0 to the power -1 from
            // turning it into NaN.
            for (int i = 0; i < k && v != 0.0; ++i) v *= powInt(value_[ops[i]], ex[i]);
            break;
        }
        case 4: {
            v = sumConst_[s];
            const double* cs = sumTerms_.colValues(s);
            for (int i = 0; i < k; ++i)
                if (ops[i] >= 0) v += cs[i] * value_[ops[i]];
            break;
        }
        case 59: {
            int x = -1;
            double c = 0, d = 0;
            junctionArgument(m, 0, x, c, d);
            // The selector's x, c and d are consumed before the call overwrites them with the
            // chosen branch, because arguments are evaluated before the call begins.
            junctionArgument(m, operandValue(x, c, d) >= 0.0 ? 1 : 2, x, c, d);
            v = operandValue(x, c, d);
            break;
        }
        case 52:
        case 53:
        case 19: {
            int x0 = -1, x1 = -1;
            double c0 = 0, d0 = 0, c1 = 0, d1 = 0;
            selectArguments(m, x0, c0, d0, x1, c1, d1);
            const double a = operandValue(x0, c0, d0), b = operandValue(x1, c1, d1);
            v = code == 52 ? std::min(a, b) : (code == 53 ? std::max(a, b) : std::pow(a, b));
            break;
        }
        default: {
            // A code with no rule here is marked as not computable instead of being given a value.
            if (!(code == 65 || isUnaryOperator(code))) {
                hasValue_[m] = -9;
                continue;
            }
            int x = -1;
            double a = 1, b = 0;
            innerAffine(m, x, a, b);
            if (unaryValueAt(m, &v, operandValue(x, a, b)) < 0) {
                hasValue_[m] = -9;
                continue;
            }
            break;
        }
        }
        // Even with finite operands the result may overflow; storeValue then marks it -9, and the
        // nodes above it fail in turn.
        storeValue(value_, hasValue_, m, v);
    }
    if (hasValue_[node] >= 0) return -1;
    // Down through the nodes marked for a failed operand to the origin.
    int m = node;
    // At least one needed operand of a -90 node has failed, so each step goes one level closer to
    // the cause. If a sum contains a division by 0, the sum has -90, the division -9, and the
    // division is returned. The guard bounds the walk by the number of nodes.
    for (int guard = 0; hasValue_[m] == -90 && guard <= n; ++guard) {
        int cnt = 0;
        int k = 0;
        const int* ops = nullptr;
        getOperands(m, k, ops);
        if (scratch.capacity < k + 3) scratch.setCount(k + 3);
        needed(m, scratch.data, cnt);
        int next = -1;
        for (int i = 0; i < cnt && next < 0; ++i)
            if (hasValue_[scratch[i]] < 0) next = scratch[i];
        if (next < 0) break;
        m = next;
    }
    return m;
}

// Rows are checked against their primary bounds.
int GlobalNodeEngine::firstViolatedRow() const {
    const double tol = mip_->param_->ftTolx_;
    // Starts at 1 because entry 0 is the objective row. Rows without a finite value are passed
    // over, so a result of -1 speaks only for the rows that were valued.
    for (int r = 1; r < rowNode_.count; ++r) {
        const int node = rowNode_[r];
        if (node < 0 || node >= hasValue_.count || hasValue_[node] != 1) continue;
        if (bound_violation_side(boundClass_[node], lower_[node], upper_[node], value_[node],
                                 tol) != 0)
            return node;
    }
    return -1;
}

// The sum of the absolute values of the constant and the terms: for 3 + 2x - 5y at x = 4, y = 1 it
// is 3 + 8 + 5 = 16. Returns -1 when an operand has no value or the size overflows, and the caller
// then keeps its absolute tolerance. The node must be a sum with a slot.
double GlobalNodeEngine::sumTermSize(int node) const {
    int k = 0;
    const int* ops = nullptr;
    const double* cs = nullptr;
    sumTermsOf(node, k, ops, cs);
    double size = std::fabs(sumConst_[opSlot_[node]]);
    for (int i = 0; i < k; ++i) {
        if (ops[i] < 0) continue;
        if (ops[i] >= hasValue_.count || hasValue_[ops[i]] != 1) return -1.0;
        size += std::fabs(cs[i] * value_[ops[i]]);
    }
    return std::isfinite(size) ? size : -1.0;
}

// Unlike firstViolatedRow this tests every valued node, and against the bounds of the current box.
int GlobalNodeEngine::firstViolatedNode() const {
    const double tol = mip_->param_->ftTolx_;
    for (int node = 0; node < hasValue_.count && node < opcode_.count; ++node) {
        if (hasValue_[node] != 1) continue;
        const int code = (*curBoundClass_)[node];
        const double lo = (*curLower_)[node], up = (*curUpper_)[node], v = value_[node];
        // A sum (a row, a linear part) is held to the tolerance times the
        // size of its terms where they are small, and to the rounding of
        // its terms and side: an absolute test lets a row in small units
        // be missed by many times its own size.
        double t = tol;
        if (opcode_[node] == 4 && opSlot_[node] >= 0) {
            const double size = sumTermSize(node);
            if (size >= 0.0) {
                const bool hl = bound_class.hasLower[code], hu = bound_class.hasUpper[code];
                // The side is the bound the value is measured against: the lower one if it is
                // violated or is the only one, otherwise the upper one, and 0 for a free node.
                const double side = hl && (!hu || v < lo) ? lo : (hu ? up : 0.0);
                // With tol 1e-6 a sum of size 0.001 gets 1e-9 as its base tolerance, while one of
                // size 500 keeps 1e-6.
                t = diff_tol_at(size, side, tol * std::min(1.0, size));
            }
        }
        if (bound_violation_side(code, lo, up, v, t) != 0) return node;
    }
    return -1;
}

// Spreads each interval narrower than the integrality tolerance by half of it on both sides and
// returns how many were changed. With t = 0.001, [2, 2] becomes [1.9995, 2.0005].
int GlobalNodeEngine::widenNarrowIntervals(int n, double* lowers, double* uppers) const {
    const double t = sx_->integralTol_;
    int widened = 0;
    for (int i = 0; i < n; ++i)
        if (uppers[i] - lowers[i] < t) {
            lowers[i] -= t / 2;
            uppers[i] += t / 2;
            ++widened;
        }
    return widened;
}

// Gives the problem's objective from the point or from the LP. objNode_ = -1 means a constant, -9
// a scaled row plus a constant, and otherwise a chain of unary operators lies over the row.
// Returns 0 with out set, or -9 with out untouched. With fromPoint the caller must have valued the
// row first, since its mark is not looked at.
int GlobalNodeEngine::objectiveValue(double* out, int fromPoint) const {
    const int row = rowNode_.count > 0 ? rowNode_[0] : -1;
    auto finish = [&](double v) {
        if (!isFiniteValue(v)) return -9;
        *out = v;
        return 0;
    };
    if (objNode_ == -1) return finish(objConst_);
    if (objNode_ == -9) {
        if (row < 0) return finish(objRowConst_);
        if (fromPoint) {
            const double v = value_[row];
            if (v != 0.0 && 1.0 / v == 0.0) return -9;
            return finish(objRowScale_ * v + objRowConst_);
        }
        return finish(sx_->objValue_);
    }
    double v;
    if (row < 0)
        v = objRowConst_;
    else if (fromPoint)
        v = value_[row];
    else
        v = (sx_->objValue_ - objRowConst_) / objRowScale_;
    // The last entry of the chain is the one nearest the row, hence the walk from the end to the
    // front.
    for (int k = objChain_.count - 1; k >= 0; --k) {
        if (!isFiniteValue(v)) return -9;
        const int m = objChain_[k];
        int x = -1;
        double a = 1, b = 0;
        innerAffine(m, x, a, b);
        const double t = x >= 0 ? a * v + b : b;
        double w = 0.0;
        if (unaryValueAt(m, &w, t) < 0) return -9;
        v = w;
    }
    if (objScale_ != 1.0) v *= objScale_;
    if (objConst_ != 0.0) v += objConst_;
    return finish(v);
}

// The magnitude of the objective's terms at the point, or -1 when the objective is not a plain
// scaled row or the size overflows. For the row 3x - 4y with scale 2, x = 2 and y = 0 give 6 * 2 =
// 12.
double GlobalNodeEngine::objectiveTermSize() const {
    const int row = rowNode_.count > 0 ? rowNode_[0] : -1;
    if (objNode_ != -9 || row < 0 || row >= opcode_.count) return -1.0;
    auto valued = [&](int m) { return m >= 0 && m < hasValue_.count && hasValue_[m] == 1; };
    double size = 0.0, largest = 0.0;
    if (opcode_[row] == 4 && opSlot_[row] >= 0) {
        int k = 0;
        const int* ops = nullptr;
        const double* cs = nullptr;
        sumTermsOf(row, k, ops, cs);
        for (int i = 0; i < k; ++i) {
            largest = std::max(largest, std::fabs(cs[i]));
            if (valued(ops[i])) size += std::fabs(cs[i] * value_[ops[i]]);
        }
    } else {
        largest = 1.0;
        if (valued(row)) size = std::fabs(value_[row]);
    }
    // With all terms 0 or unvalued the largest coefficient stands in: 4 in the same row, so 8
    // after scaling.
    if (!(size > 0.0)) size = largest;
    size *= std::fabs(objRowScale_);
    return std::isfinite(size) ? size : -1.0;
}

// Carries the cutoff back to a bound on the objective row, undoing the steps of objectiveValue in
// reverse order. Where no finite target comes out, it returns the infinity that cuts nothing off.
double GlobalNodeEngine::objectiveRowTarget() {
    const double z = mip_->cutoff_;
    const double none = objRowScale_ > 0 ? std::numeric_limits<double>::infinity()
                                         : -std::numeric_limits<double>::infinity();
    const int row = rowNode_.count > 0 ? rowNode_[0] : -1;
    // With scale 2 and constant 5, a cutoff of 11 becomes (11 - 5) / 2 = 3 for the row.
    if (objNode_ < 0) return (z - objRowConst_) / objRowScale_;
    double v = (z - objConst_) / objScale_;
    if (objNode_ == row) return v;
    int m = objNode_;
    for (int guard = 0; m >= 0 && m != row && guard <= opcode_.count; ++guard) {
        if (!isFiniteValue(v)) return none;  // overflow: no cut
        const int code = opcode_[m];
        if (opSlot_[m] < 0 || !(code == 65 || isUnaryOperator(code))) break;
        int x = -1;
        double a = 1, b = 0;
        innerAffine(m, x, a, b);
        if (code != 65) {
            const int s = opSlot_[m];
            const double c = unCoef_[s];
            const int n = unIntParam_[s];
            // Even operators take the same value at two arguments: t * t = 9 holds for 3 and -3.
            // The negative branch is used only when argumentSign reports a negative argument.
            const bool even = (code == 2 && n % 2 == 0) || code == 54 || code == 39 || code == 41;
            const int branch = even && argumentSign(m) < 0 ? -1 : 1;
            double t = 0.0;
            const int r = evalInverse(t, v / c, code, n, unRealParam_[s], branch);
            // The target lies where the operator has no argument, so the box is marked infeasible;
            // the 0 returned is not a target, and callers must look at the mark. Other failures
            // only mean that no cut is made.
            if (r == -1) {
                markInfeasible();
                return 0.0;
            }
            if (r < 0) return none;
            v = t;
        }
        // Inverts s = a*x + b, constant first: s = 7 with a = 2 and b = 1 gives x = 3.
        if (b != 0.0) v -= b;
        if (a != 1.0) v /= a;
        m = x;
    }
    return isFiniteValue(v) ? v : none;
}
