// Kernels of the primal ratio tests and of the leaving-row choice.
#include "simplex/sx_ratio_kernels.h"

#include <cmath>

namespace {

// One candidate of pass 1; returns nothing, updates rho and the tie list.
inline void pass1_one(int slot, int j, double xv, double a, const int* code,
                      const double* lower, const double* upper, const int* hasLower,
                      const int* hasUpper, int dir, double delta, double pivTol, int beyond,
                      double& rho, int& nTie, int* tie) {
    // Written as a negated comparison so that a NaN alpha is rejected too. With pivTol at least 0
    // it also keeps the divisor below from being zero.
    if (!(std::fabs(a) > pivTol)) return;
    const int c = code[j];
    double r;
    // Distance to the relaxed bound along the move; for a position already
    // beyond it, its magnitude (beyond 0) or zero: it blocks at once
    // (beyond 1).
    double dist;
    if (dir * a > 0.0) {
        // Without a bound on this side the variable can move on without limit, so it is no
        // candidate.
        if (!hasLower[c]) return;
        // With x 3, lower bound 1, delta 0.1 and a 2 the distance is 2.1 and the ratio 1.05,
        // against 1 for the exact bound.
        dist = xv - (lower[j] - delta);
    } else {
        if (!hasUpper[c]) return;
        dist = (upper[j] + delta) - xv;
    }
    // With x 0.5, lower bound 1 and delta 0.1 the distance is -0.4: beyond 0 makes it 0.4, beyond
    // 1 makes it 0 and so the smallest possible ratio.
    if (dist < 0.0) dist = beyond == 0 ? -dist : 0.0;
    r = dist / std::fabs(a);
    if (r > rho) return;
    if (r < rho) {
        // Older ties belong to a larger ratio and are dropped by resetting the count. Ratios 3, 2,
        // 2, 5 leave the second and third slots in the list and rho at 2.
        rho = r;
        nTie = 0;
    }
    tie[nTie++] = slot;
}

inline void breakpoint_one(int slot, int s, int j, double xv, double a, const double* lower,
                           const double* upper, int dir, double delta, double pivTol,
                           double& step, int& best, int& side) {
    // One infeasible position of phase 0: s is -1 below the lower bound and +1 above the upper. It
    // counts only if the move leads back towards the violated bound; the bound tables are not
    // consulted, since s already implies that the bound exists.
    if (!(std::fabs(a) > pivTol)) return;
    const double move = -dir * a;  // sign of the change of x
    double t;
    if (s < 0) {
        if (move <= 0.0) return;
        // With lower bound 5, delta 0.1, x 3 and |a| 2 the step is (5 - 0.1 - 3) / 2 = 0.95. It is
        // positive only if x lies more than delta outside the bound.
        t = (lower[j] - delta - xv) / std::fabs(a);
    } else {
        if (move >= 0.0) return;
        t = (xv - upper[j] - delta) / std::fabs(a);
    }
    // A negative best marks that nothing has been found, so the incoming step is not read for the
    // first candidate. Callers must therefore pass best as -1.
    if (best < 0 || t < step) {
        step = t;
        best = slot;
        side = s;
    }
}

inline double violation(int j, double xv, const int* code, const double* lower,
                        const double* upper, const int* hasLower, const int* hasUpper,
                        int& side) {
    // Measured against the exact bounds; the tolerance comes in through the callers' threshold.
    // When the result is 0, side is left untouched.
    const int c = code[j];
    if (hasLower[c] && lower[j] - xv > 0.0) {
        side = -1;
        return lower[j] - xv;
    }
    if (hasUpper[c] && xv - upper[j] > 0.0) {
        side = 1;
        return xv - upper[j];
    }
    return 0.0;
}

}  // namespace

int harris_pass1_range(const int& first, const int& last, const int* head, const double* x,
                       const double* alpha, const int* code, const double* lower,
                       const double* upper, const int* hasLower, const int* hasUpper,
                       const int& dir, const double& delta, const double& pivTol, const int& beyond, double& rho,
                       int& nTie, int* tie) {
    // Scalars in locals: the stores to rho and tie could otherwise alias
    // the arrays and force reloads in every pass of the loop.
    const int d = dir, b = beyond, end = last;
    const double dl = delta, pt = pivTol;
    // Starts from the caller's rho and ties, so that a second range can continue the first. A
    // range with last below first changes nothing.
    double r = rho;
    int nt = nTie;
    // The pivot test is repeated ahead of the call so that head and x are not read for positions
    // with a small alpha.
    for (int p = first; p <= end; ++p)
        if (std::fabs(alpha[p]) > pt)
            pass1_one(p, head[p], x[p], alpha[p], code, lower, upper, hasLower, hasUpper, d, dl,
                      pt, b, r, nt, tie);
    rho = r;
    nTie = nt;
    return 0;
}

int harris_pass1_flagged(const int& m, const int* head, const double* x, const double* alpha,
                         const int* skip, const int* code, const double* lower,
                         const double* upper, const int* hasLower, const int* hasUpper,
                         const int& dir, const double& delta, const double& pivTol, const int& beyond, double& rho,
                         int& nTie, int* tie) {
    const int d = dir, b = beyond, end = m;
    const double dl = delta, pt = pivTol;
    double r = rho;
    int nt = nTie;
    // The flag is tested first, so a skipped position can neither lower rho nor enter the ties.
    for (int p = 0; p < end; ++p)
        if (skip[p] == 0 && std::fabs(alpha[p]) > pt)
            pass1_one(p, head[p], x[p], alpha[p], code, lower, upper, hasLower, hasUpper, d, dl,
                      pt, b, r, nt, tie);
    rho = r;
    nTie = nt;
    return 0;
}

// idx needs room for m entries even if few are nonzero, because each position is written before it
// is known to count. For alpha 0, 3, 0, -2 the writes are idx[0] = 0, idx[0] = 1, idx[1] = 2,
// idx[1] = 3, which leaves 1, 3 and n 2. Entries from n on are leftovers.
int nonzero_positions(const int& m, const double* alpha, int& n, int* idx) {
    // Written always, counted when nonzero: no branch on the value.
    const int end = m;
    int k = 0;
    for (int p = 0; p < end; ++p) {
        idx[k] = p;
        k += alpha[p] != 0.0 ? 1 : 0;
    }
    n = k;
    return 0;
}

// Must select exactly as pass1_one does, since the caller switches between this form and the full
// scans; a change to the rule there has to be repeated here.
int harris_pass1_listed(const int& n, const int* idx, const int* head, const double* x,
                        const double* alpha, const int* skip, const int* code,
                        const double* lower, const double* upper, const int* hasLower,
                        const int* hasUpper, const int& dir, const double& delta,
                        const double& pivTol, const int& beyond, double& rho, int& nTie,
                        int* tie) {
    const int end = n, b = beyond;
    // dir is converted to double once here instead of at each product in the loop.
    const double dd = dir, dl = delta, pt = pivTol;
    double r = rho;
    int nt = nTie;
    for (int e = 0; e < end; ++e) {
        const int p = idx[e];
        const double a = alpha[p];
        if (!(std::fabs(a) > pt)) continue;
        if (skip && skip[p] != 0) continue;
        // Both sides read and computed, one selected: the sign of alpha
        // follows no pattern, so a branch on it would mostly mispredict.
        const int j = head[p], c = code[j];
        const double xv = x[p];
        const bool down = dd * a > 0.0;
        // Both bounds are read even if the variable lacks one of them, so lower and upper need an
        // entry for each listed variable. A distance to a missing bound is discarded by the test
        // of has before it can reach rho.
        const double toLower = xv - (lower[j] - dl);
        const double toUpper = (upper[j] + dl) - xv;
        const int has = down ? hasLower[c] : hasUpper[c];
        double dist = down ? toLower : toUpper;
        if (!has) continue;
        if (dist < 0.0) dist = b == 0 ? -dist : 0.0;
        const double q = dist / std::fabs(a);
        if (q > r) continue;
        if (q < r) {
            r = q;
            nt = 0;
        }
        // Stores the position p, not the list index e, so the caller can treat the ties like those
        // of a full dense scan.
        tie[nt++] = p;
    }
    rho = r;
    nTie = nt;
    return 0;
}

int harris_pass1_sparse(const int& nnz, const int* idx, const double* val, const int* head,
                        const double* x, const int* code, const double* lower,
                        const double* upper, const int* hasLower, const int* hasUpper,
                        const int& dir, const double& delta, const double& pivTol, const int& beyond, double& rho,
                        int& nTie, int* tie) {
    const int d = dir, b = beyond, end = nnz;
    const double dl = delta, pt = pivTol;
    double r = rho;
    int nt = nTie;
    for (int e = 0; e < end; ++e) {
        const int p = idx[e];
        // e is passed as the slot while p looks up the variable and its value: for idx 4, 7 a
        // block at position 7 is stored as 1. Ties follow the order of the column entries, which
        // need not be ascending.
        pass1_one(e, head[p], x[p], val[e], code, lower, upper, hasLower, hasUpper, d, dl, pt, b,
                  r, nt, tie);
    }
    rho = r;
    nTie = nt;
    return 0;
}

int harris_pass1_flagged_sparse(const int& nnz, const int* idx, const double* val,
                                const int* skip, const int* head, const double* x,
                                const int* code, const double* lower, const double* upper,
                                const int* hasLower, const int* hasUpper, const int& dir,
                                const double& delta, const double& pivTol, const int& beyond, double& rho,
                                int& nTie, int* tie) {
    const int d = dir, b = beyond, end = nnz;
    const double dl = delta, pt = pivTol;
    double r = rho;
    int nt = nTie;
    for (int e = 0; e < end; ++e) {
        const int p = idx[e];
        // The flags are indexed by position, so p is used here although the ties hold e.
        if (skip[p] != 0) continue;
        pass1_one(e, head[p], x[p], val[e], code, lower, upper, hasLower, hasUpper, d, dl, pt, b,
                  r, nt, tie);
    }
    rho = r;
    nTie = nt;
    return 0;
}

int phase1_breakpoint(const int& m, const int& nBelow, const int* below, const int& nAbove,
                      const int* above, const int* head, const double* x, const double* alpha,
                      const double* lower, const double* upper, const int& dir,
                      const double& delta, const double& pivTol, double& step, int& best,
                      int& side) {
    // best and step carry over from this loop to the next, so both lists compete for one minimum.
    // On equal steps a position below its bound wins, because it is tested first.
    for (int t = 0; t < nBelow; ++t) {
        const int p = below[t];
        // Entries at m or above are ignored, so the lists may also hold positions past the basic
        // ones.
        if (p < m)
            breakpoint_one(p, -1, head[p], x[p], alpha[p], lower, upper, dir, delta, pivTol,
                           step, best, side);
    }
    for (int t = 0; t < nAbove; ++t) {
        const int p = above[t];
        if (p < m)
            breakpoint_one(p, 1, head[p], x[p], alpha[p], lower, upper, dir, delta, pivTol, step,
                           best, side);
    }
    return 0;
}

int phase1_breakpoint_sparse(const int& nnz, const int* idx, const double* val, const int* sign,
                             const int* head, const double* x, const double* lower,
                             const double* upper, const int& dir, const double& delta,
                             const double& pivTol, double& step, int& best, int& side) {
    // One pass handles both sides, so on equal steps the earlier column entry wins, whichever side
    // it is on. The dense form prefers the below list instead, and the two can choose different
    // rows in a tie.
    for (int e = 0; e < nnz; ++e) {
        const int p = idx[e];
        if (sign[p] == 0) continue;
        breakpoint_one(e, sign[p], head[p], x[p], val[e], lower, upper, dir, delta, pivTol, step,
                       best, side);
    }
    return 0;
}

int max_violation(const int& first, const int& last, const int* head, const double* x,
                  const int* code, const double* lower, const double* upper,
                  const int* hasLower, const int* hasUpper, double& thresh, int& pos, int& side) {
    for (int p = first; p <= last; ++p) {
        int s = 0;
        const double v = violation(head[p], x[p], code, lower, upper, hasLower, hasUpper, s);
        // thresh rises with each hit, so a later position must beat the best so far. Starting at
        // 0.1, violations 0.5, 2, 2 select the second. pos is not reset here, so the caller has to
        // preset it to recognise that none was found.
        if (v > thresh) {
            thresh = v;
            pos = p;
            side = s;
        }
    }
    return 0;
}

int max_violation_flagged(const int& first, const int& last, const int* skip, const int* head,
                          const double* x, const int* code, const double* lower,
                          const double* upper, const int* hasLower, const int* hasUpper,
                          double& thresh, int& pos, int& side) {
    for (int p = first; p <= last; ++p) {
        // Flagged positions are passed over before their violation is computed, however large it
        // is.
        if (skip[p] != 0) continue;
        // A local side keeps the caller's value from being overwritten by a violation that does
        // not exceed the threshold.
        int s = 0;
        const double v = violation(head[p], x[p], code, lower, upper, hasLower, hasUpper, s);
        if (v > thresh) {
            thresh = v;
            pos = p;
            side = s;
        }
    }
    return 0;
}

int first_violation(const int& first, const int& last, const int* head, const double* x,
                    const int* code, const double* lower, const double* upper,
                    const int* hasLower, const int* hasUpper, const double& thresh, int& pos,
                    int& side) {
    // Unlike the maximum forms, this one resets pos itself, so a previous value cannot be mistaken
    // for a hit.
    pos = -1;
    for (int p = first; p <= last; ++p) {
        int s = 0;
        const double v = violation(head[p], x[p], code, lower, upper, hasLower, hasUpper, s);
        if (v > thresh) {
            pos = p;
            side = s;
            // Stops at the first hit, so the order of positions decides and not the size: with
            // threshold 0.1, violations 0.5 and 9 select the first.
            return 0;
        }
    }
    return 0;
}
