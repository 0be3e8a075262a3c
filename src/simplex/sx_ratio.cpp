// Ratio tests of the primal iterations and the largest-violation choice of
// the leaving variable.
#include <cmath>

#include "simplex/sx_ad.h"
#include "simplex/sx_ratio_kernels.h"

namespace {
// Starting value of rho: a finite ratio up to 1e300 can become the minimum, while an infinite one
// is skipped by pass 1.
const double kHuge = 1e300;
}  // namespace

// Runs pass 1 over the entering column, then lets the entering variable's own bound and, in phase
// 0, a breakpoint compete with its result. Returns -2 when nothing blocks, 1 for a phase 0
// breakpoint and 2 otherwise; a 2 with leavePos_ still -1 is a bound flip without a leaving row.
// On -2, leaveDir_ and pivot_ keep their previous values.
int SxAD::primalRatioTest(int dir) {
    const int m = nBasic_;
    const BoundClassTables& bc = bound_class;
    // The flags are used only when they cover all m basic positions, because the flagged kernels
    // index them by position.
    const bool flags = basicFlag_.count >= m && m > 0;
    double rho = kHuge;
    int nTie = 0;
    // In the optimality phase a basic variable beyond its relaxed bound
    // blocks at once, so that drift cannot grow; in phase 0 the distance's
    // magnitude is used.
    const int beyond = phase_ == 0 ? 0 : 1;
    const int width = colMode_ > 0 ? m : (colMode_ < 0 ? colIdx_.count : 0);
    // A slot enters the list at most once per pass, so width entries suffice even if all ratios
    // tie. With colMode_ 0 no pass runs and only a bound flip can be found.
    primalTie_.reallocate(width + 1, 0);
    // A negative pivotTol_ would let alpha 0 pass the |alpha| > pivotTol_ test, and a list of
    // nonzeros would then miss candidates, so that case takes the full scan.
    if (colMode_ > 0 && !(0.0 > pivotTol_)) {
        // A zero alpha is no candidate: only the nonzero positions are
        // visited, in the same ascending order.
        colNz_.reallocate(m, 0);
        int nz = 0;
        nonzero_positions(m, colVal_.data, nz, colNz_.data);
        colNz_.count = nz;
        harris_pass1_listed(nz, colNz_.data, head_.data, value_.data, colVal_.data,
                            flags ? basicFlag_.data : nullptr, boundType_.data, lower_.data,
                            upper_.data, bc.hasLower, bc.hasUpper, dir, primalTol_, pivotTol_,
                            beyond, rho, nTie, primalTie_.data);
    } else if (colMode_ > 0) {
        if (flags)
            harris_pass1_flagged(m, head_.data, value_.data, colVal_.data, basicFlag_.data,
                                 boundType_.data, lower_.data, upper_.data, bc.hasLower,
                                 bc.hasUpper, dir, primalTol_, pivotTol_, beyond, rho, nTie,
                                 primalTie_.data);
        else
            harris_pass1_range(0, m - 1, head_.data, value_.data, colVal_.data, boundType_.data,
                               lower_.data, upper_.data, bc.hasLower, bc.hasUpper, dir,
                               primalTol_, pivotTol_, beyond, rho, nTie, primalTie_.data);
    } else if (colMode_ < 0) {
        // In this mode the tie list holds slots of colIdx_ and colVal_, not basis positions; the
        // chosen slot is mapped back further down.
        if (flags)
            harris_pass1_flagged_sparse(colIdx_.count, colIdx_.data, colVal_.data,
                                        basicFlag_.data, head_.data, value_.data,
                                        boundType_.data, lower_.data, upper_.data, bc.hasLower,
                                        bc.hasUpper, dir, primalTol_, pivotTol_, beyond, rho, nTie,
                                        primalTie_.data);
        else
            harris_pass1_sparse(colIdx_.count, colIdx_.data, colVal_.data, head_.data,
                                value_.data, boundType_.data, lower_.data, upper_.data,
                                bc.hasLower, bc.hasUpper, dir, primalTol_, pivotTol_, beyond, rho, nTie,
                                primalTie_.data);
    }
    int result = -2;
    leaveVar_ = leavePos_ = -1;
    primalStep_ = 0.0;
    // Bound flip of the entering variable.
    const int je = enterVar_;
    const int ce = boundType_.data[je];
    const bool hasBound = dir > 0 ? bc.hasUpper[ce] : bc.hasLower[ce];
    if (hasBound) {
        const double x = nonbasicValue(enterPos_);
        // Signed along the move: with dir -1, x 3 and lower bound 0, dist is -3, so primalStep_
        // becomes -3 while the comparison uses 3.
        const double dist = (dir > 0 ? upper_.data[je] : lower_.data[je]) - x;
        const double f = std::fabs(dist);
        // On an equal ratio the flip wins and no row leaves. With no ties rho is still kHuge and
        // carries no information, so the flip is taken without regard to it.
        if (nTie == 0 || f <= rho) {
            primalStep_ = dist;
            // A phase 0 breakpoint must beat this distance further down.
            rho = f;
            leaveDir_ = dir;
            pivot_ = 0.0;
            result = 2;
        }
    }
    // The listed candidates share the minimum ratio, so the choice among them is free; the largest
    // |alpha| is the best pivot numerically. The strict comparison keeps the first of equal
    // magnitudes.
    if (result == -2 && nTie > 0) {
        int best = 0;
        double bestAbs = -1.0;
        for (int t = 0; t < nTie; ++t) {
            const double a = colVal_.data[primalTie_.data[t]];
            if (std::fabs(a) > bestAbs) {
                bestAbs = std::fabs(a);
                best = t;
            }
        }
        const int slot = primalTie_.data[best];
        const int r = colMode_ > 0 ? slot : colIdx_.data[slot];
        const double a = colVal_.data[slot];
        const int j = head_.data[r];
        leavePos_ = r;
        leaveVar_ = j;
        pivot_ = a;
        // Exact distance to the bound it reaches, none when it is there
        // already (or beyond).
        double dist;
        if (dir * a > 0.0) {
            leaveDir_ = -1;
            dist = value_.data[r] - lower_.data[j];
        } else {
            leaveDir_ = 1;
            dist = upper_.data[j] - value_.data[r];
        }
        if (dist < 0.0) dist = 0.0;
        // The step runs to the exact bound, although rho was measured to the relaxed one: x 5,
        // lower bound 1 and a 2 give 4 / 2 = 2. rho keeps the relaxed ratio for the phase 0
        // comparison.
        double step = dist / std::fabs(a);
        // Amounts to max(dist, primalTolStep_) / |a|: the leaving variable moves by at least
        // primalTolStep_, even when dist is 0.
        if (step < primalTolStep_ / std::fabs(a)) step = primalTolStep_ / std::fabs(a);
        primalStep_ = dir > 0 ? step : -step;
        result = 2;
    }
    // Phase 0: the first breakpoint of an infeasible basic variable.
    if (phase_ == 0 && infeasBelow_.count + infeasAbove_.count > 0 && colMode_ != 0) {
        double step = 0.0;
        int best = -1, side = 0;
        if (colMode_ > 0) {
            phase1_breakpoint(m, infeasBelow_.count, infeasBelow_.data, infeasAbove_.count,
                              infeasAbove_.data, head_.data, value_.data, colVal_.data,
                              lower_.data, upper_.data, dir, primalTol_, pivotTol_, step, best,
                              side);
        } else {
            // The sparse column is walked by slot, so the kernel needs the sign by position
            // instead of the two lists. Clearing first removes the marks of an earlier call.
            infeasSign_.zeros(m);
            for (int t = 0; t < infeasBelow_.count; ++t)
                if (infeasBelow_.data[t] < m) infeasSign_.data[infeasBelow_.data[t]] = -1;
            for (int t = 0; t < infeasAbove_.count; ++t)
                if (infeasAbove_.data[t] < m) infeasSign_.data[infeasAbove_.data[t]] = 1;
            phase1_breakpoint_sparse(colIdx_.count, colIdx_.data, colVal_.data,
                                     infeasSign_.data, head_.data, value_.data, lower_.data,
                                     upper_.data, dir, primalTol_, pivotTol_, step, best, side);
        }
        // Both sides are measured to relaxed bounds, unless a flip has set rho. The breakpoint
        // must be strictly shorter; on equality the flip or row found above stays.
        if (best >= 0 && (result == -2 || step < rho)) {
            const int r = colMode_ > 0 ? best : colIdx_.data[best];
            leavePos_ = r;
            leaveVar_ = head_.data[r];
            // best indexes colVal_ directly in both modes, since a dense slot is the position
            // itself.
            pivot_ = colVal_.data[best];
            primalStep_ = dir > 0 ? step : -step;
            // The bound it reaches: its lower bound from below, its upper from above.
            leaveDir_ = side < 0 ? -1 : 1;
            result = 1;
        }
    }
    return result;
}

// Ratio test along a direction d that covers the basic positions 0..m-1 and the superbasic ones
// after them. primalStep_ is a length without sign here, unlike in primalRatioTest. When nothing
// blocks, leaveVar_ and leavePos_ are -1 and the step is 0.
void SxAD::qpRatioTest(const SxVec<double>& d, double pivTol, int kind) {
    const int m = nBasic_;
    const BoundClassTables& bc = bound_class;
    // With kind 0 and d 2, dir is -1, so x grows by 2t and the product -2 selects the upper bound
    // in the kernels.
    const int dir = kind >= 0 ? -1 : 1;  // x - dir t d
    double rho = kHuge;
    int nTie = 0;
    primalTie_.reallocate(m + nSuperbasic_ + 1, 0);
    if (m > 0) {
        if (basicFlag_.count >= m)
            harris_pass1_flagged(m, head_.data, value_.data, d.data, basicFlag_.data,
                                 boundType_.data, lower_.data, upper_.data, bc.hasLower,
                                 bc.hasUpper, dir, primalTol_, pivTol, 1, rho, nTie,
                                 primalTie_.data);
        else
            harris_pass1_range(0, m - 1, head_.data, value_.data, d.data, boundType_.data,
                               lower_.data, upper_.data, bc.hasLower, bc.hasUpper, dir,
                               primalTol_, pivTol, 1, rho, nTie, primalTie_.data);
    }
    // rho and the ties continue from the basic pass, so both ranges compete in one list. The skip
    // flags apply to basic positions only.
    if (nSuperbasic_ > 0)
        harris_pass1_range(m, m + nSuperbasic_ - 1, head_.data, value_.data, d.data,
                           boundType_.data, lower_.data, upper_.data, bc.hasLower, bc.hasUpper,
                           dir, primalTol_, pivTol, 1, rho, nTie, primalTie_.data);
    leaveVar_ = leavePos_ = -1;
    primalStep_ = 0.0;
    if (kind != 1 && kind != -1 && enterVar_ >= 0) {
        const int je = enterVar_;
        const int ce = boundType_.data[je];
        const bool up = kind >= 0;
        if (up ? bc.hasUpper[ce] : bc.hasLower[ce]) {
            const double x = nonbasicValue(enterPos_);
            const double f = std::fabs((up ? upper_.data[je] : lower_.data[je]) - x);
            // rho contains the relaxation of the bounds, so the exact distance f gets the same
            // allowance. With f 2 and primalTol_ 0.1, a rho of 2.05 lets the row block, a rho of
            // 2.5 the entering variable.
            if (nTie == 0 || f + primalTol_ <= rho) {
                primalStep_ = f;
                leaveVar_ = je;
                // The entering variable blocks itself and is reported as leaving, at a position
                // past the basic ones, where primalRatioTest would leave -1.
                leavePos_ = m + enterPos_;
                leaveDir_ = up ? 1 : -1;
                pivot_ = 1.0;
                return;
            }
        }
    }
    if (nTie == 0) return;
    // Ties are positions in both ranges here, so they index d and head_ without mapping.
    int best = primalTie_.data[0];
    for (int t = 1; t < nTie; ++t)
        if (std::fabs(d.data[primalTie_.data[t]]) > std::fabs(d.data[best])) best = primalTie_.data[t];
    const int j = head_.data[best];
    const double a = d.data[best];
    double dist;
    if (dir * a > 0.0) {
        leaveDir_ = -1;
        dist = value_.data[best] - lower_.data[j];
    } else {
        leaveDir_ = 1;
        dist = upper_.data[j] - value_.data[best];
    }
    if (dist < 0.0) dist = 0.0;
    double step = dist / std::fabs(a);
    if (step < primalTolStep_ / std::fabs(a)) step = primalTolStep_ / std::fabs(a);
    primalStep_ = step;
    leavePos_ = best;
    leaveVar_ = j;
    pivot_ = a;
}

// Superbasic positions have priority: the first one violated by more than primalTol_ is taken even
// if a basic variable is violated far more. Only when there is none does the largest basic
// violation decide. Returns -1 when no position qualifies, and leaveDir_ then keeps its old value.
int SxAD::qpChooseLeaving() {
    const int m = nBasic_;
    const BoundClassTables& bc = bound_class;
    int pos = -1, side = 0;
    if (nSuperbasic_ > 0)
        first_violation(m, m + nSuperbasic_ - 1, head_.data, value_.data, boundType_.data,
                        lower_.data, upper_.data, bc.hasLower, bc.hasUpper, primalTol_, pos,
                        side);
    if (pos < 0 && m > 0) {
        // A copy, because the kernel raises its threshold to the violation found and primalTol_
        // must stay as it is.
        double thresh = primalTol_;
        if (basicFlag_.count >= m)
            max_violation_flagged(0, m - 1, basicFlag_.data, head_.data, value_.data,
                                  boundType_.data, lower_.data, upper_.data, bc.hasLower,
                                  bc.hasUpper, thresh, pos, side);
        else
            max_violation(0, m - 1, head_.data, value_.data, boundType_.data, lower_.data,
                          upper_.data, bc.hasLower, bc.hasUpper, thresh, pos, side);
    }
    leavePos_ = pos;
    leaveVar_ = pos >= 0 ? head_.data[pos] : -1;
    if (pos >= 0) leaveDir_ = side;
    return pos;
}
