// Interval propagation through a linear row r = sum a_j x_j + c: the row
// from its columns and, on request, the columns from the row. Activities
// are rounded outward (minimum down, maximum up), and so are the slacks and
// the single-contributor quotients.
#include <limits>

#include "bb/global_engine.h"
#include "bb/interval_images.h"
#include "bb/outward_round.h"
#include "bb/row_activity.h"
#include "bb/unary_bounds.h"
#include "simplex/bound_codes.h"

namespace {

// Slacks that miss zero by no more than this still count as usable for tightening.
constexpr double kSlackTol = 1e-15;

bool hasL(int c) { return bound_class.hasLower[c] != 0; }
bool hasU(int c) { return bound_class.hasUpper[c] != 0; }
bool isFixed(int c) { return bound_class.fixed[c] != 0; }

// c + sum over the fixed entries except the skipped ones, outward.
void fixedSum(int n, const int* cols, const double* a, double c, const double* lowers, int skip1,
              int skip2, double& lo, double& hi) {
    // A fixed column has its value in lowers. Summing once downward and once upward encloses the
    // true sum, so lo <= sum <= hi despite rounding.
    lo = hi = c;
    for (int i = 0; i < n; ++i) {
        if (i == skip1 || i == skip2) continue;
        const double x = lowers[cols[i]];
        lo = addDown(lo, mulDown(a[i], x));
        hi = addUp(hi, mulUp(a[i], x));
    }
}

}  // namespace

// Tightens the row triple and, if w is nonzero, the column triples, all in place. The entries of
// cols index codes, lowers and uppers. Returns -1 on infeasibility, otherwise the number of
// changes. Rows with at most one non-fixed column, and fixed rows with two, are solved directly;
// the rest go through activities. An empty row gives r = c.
int GlobalNodeEngine::propagateLinearRow(int& rc, double& rl, double& ru, int n, const int* cols,
                                         const double* a, double c, int* codes, double* lowers,
                                         double* uppers, int w) {
    normalizeAbsentBounds(rc, rl, ru);
    // 1. Up to three non-fixed columns.
    int nf = 0, k1 = -1, k2 = -1;
    // Counting stops at three, because only zero, one or two non-fixed columns have a treatment of
    // their own.
    for (int i = 0; i < n && nf < 3; ++i) {
        if (isFixed(codes[cols[i]])) continue;
        if (nf == 0) k1 = i;
        else if (nf == 1) k2 = i;
        ++nf;
    }
    if (nf == 0) {
        double s = c;
        for (int i = 0; i < n; ++i) s += a[i] * lowers[cols[i]];
        return fixToValue(rc, rl, ru, s);
    }
    if (nf == 1) {
        // r = a_k x_k + s with s over the fixed columns.
        const int j = cols[k1];
        double sLo = 0, sHi = 0;
        fixedSum(n, cols, a, c, lowers, k1, -1, sLo, sHi);
        int tc = codes[j];
        double tl = lowers[j], tu = uppers[j];
        // Forward image: the triple of a_k*x_k widened by the enclosure of the fixed part, then
        // intersected with the row.
        scaleBounds(tc, tl, tu, a[k1]);
        addIntervalBounds(tc, tl, tu, sLo, sHi);
        int r = intersectRecord(rc, rl, ru, tc, tl, tu);
        if (r < 0 || isInfeasible()) return -1;
        if (!w) return r;
        // x_k within (r - s)/a_k.
        tc = rc, tl = rl, tu = ru;
        // Negating an interval swaps its ends, hence -sHi before -sLo. The row triple has already
        // been tightened above. Example: r in [2, 10] and r = 2x + 4 give x in [-2, 6]/2 = [-1,
        // 3].
        addIntervalBounds(tc, tl, tu, -sHi, -sLo);
        divideBounds(tc, tl, tu, a[k1]);
        const int q = intersectRecord(codes[j], lowers[j], uppers[j], tc, tl, tu);
        return (q < 0 || isInfeasible()) ? -1 : r + q;
    }
    if (nf == 2 && w && isFixed(rc)) {
        double sLo = 0, sHi = 0;
        fixedSum(n, cols, a, c, lowers, k1, k2, sLo, sHi);
        // Moving the fixed row value into s leaves a_p*x_p + a_q*x_q + s = 0, which can be solved
        // for either column.
        sLo = subDown(sLo, rl);
        sHi = subUp(sHi, rl);
        // x_p = (-s - a_q x_q)/a_p, first for p = k1, then for p = k2.
        int total = 0;
        const int order[2][2] = {{k1, k2}, {k2, k1}};
        // The second pass reads the bounds just tightened by the first. Example: x + 2y = 10 with
        // y in [1, 3] gives x in [4, 8], and then y is recomputed from that x.
        for (const auto& pq : order) {
            const int p = pq[0], q = pq[1];
            const int jp = cols[p], jq = cols[q];
            int tc = codes[jq];
            double tl = lowers[jq], tu = uppers[jq];
            scaleBounds(tc, tl, tu, -a[q]);
            addIntervalBounds(tc, tl, tu, -sHi, -sLo);
            divideBounds(tc, tl, tu, a[p]);
            const int r = intersectRecord(codes[jp], lowers[jp], uppers[jp], tc, tl, tu);
            if (r < 0 || isInfeasible()) return -1;
            total += r;
        }
        return total;
    }

    // 2. Activities with their infinite contributors.
    int changes = 0;
    // In the scan result an index of -1 stands for a finite activity, and an index >= 0 names the
    // one column that makes it infinite. The finite parts leave that column out.
    RowActivityScan act;
    scanRowActivity(n, cols, a, codes, lowers, uppers, act);

    // 3. A single infinite contributor is bounded by the row.
    if (w) {
        bool moved = false;
        if (act.maxIdx >= 0 && hasL(rc)) {
            const int i = act.maxIdx, j = cols[i];
            // From r >= rl follows a_i*x_i >= rl - (largest value of the rest). Example: r = 2x +
            // y with r >= 10 and y <= 4 gives 2x >= 6, so x >= 3. With a_i = -2 the division turns
            // the inequality round and yields x <= -3, so the other bound is moved and the
            // rounding goes upward.
            const double diff = subDown(rl, addUp(act.maxFinite, c));  // L - R, R upper
            const int r = a[i] > 0 ? raiseLowerAny(codes[j], lowers[j], uppers[j], divDown(diff, a[i]))
                                   : lowerUpperAny(codes[j], lowers[j], uppers[j], divUp(diff, a[i]));
            if (r < 0 || isInfeasible()) return -1;
            changes += r;
            moved = moved || r > 0;
        }
        if (act.minIdx >= 0 && hasU(rc)) {
            const int i = act.minIdx, j = cols[i];
            // Mirror image for r <= ru. The scan may predate a change made just above; bounds only
            // shrink, so its finite part is at worst too loose and the derived bound stays valid.
            const double diff = subUp(ru, addDown(act.minFinite, c));  // U - R, R lower
            const int r = a[i] > 0 ? lowerUpperAny(codes[j], lowers[j], uppers[j], divUp(diff, a[i]))
                                   : raiseLowerAny(codes[j], lowers[j], uppers[j], divDown(diff, a[i]));
            if (r < 0 || isInfeasible()) return -1;
            changes += r;
            moved = moved || r > 0;
        }
        // A bound gained above can make an activity finite that was infinite before, which decides
        // between the cases below.
        if (moved) scanRowActivity(n, cols, a, codes, lowers, uppers, act);
    }

    const double m = addDown(act.minFinite, c), M = addUp(act.maxFinite, c);
    int counter = 0;
    if (act.minIdx == -1 && act.maxIdx == -1) {
        // 4. Both activities finite.
        if (act.nonFixed == 0) {
            double s = c;
            for (int i = 0; i < n; ++i) s += a[i] * lowers[cols[i]];
            const int r = fixToValue(rc, rl, ru, s);
            return r < 0 ? -1 : changes + r;
        }
        // The row is cut to [m, M] first, so the slacks below are formed with its tightened ends.
        const int r = restrictAny(rc, rl, ru, m, M);
        if (r < 0 || isInfeasible()) return -1;
        changes += r;
        if (!w) return changes;
        // ru - m is the room by which the row's minimum may still rise, and rl - M, zero or
        // negative, the room by which its maximum may fall. Example: ru = 10 and m = 4 leave 6, so
        // a column with coefficient 2 can lie at most 3 above its lower bound.
        const bool useU = hasU(rc) && subUp(ru, m) > -kSlackTol;
        const bool useL = hasL(rc) && subDown(rl, M) < kSlackTol;
        int t = 0;
        if (useU && useL)
            t = tightenRowTerms(n, cols, a, subDown(rl, M), subUp(ru, m), codes, lowers, uppers, counter);
        else if (useU)
            t = tightenRowTermsUpper(n, cols, a, subUp(ru, m), codes, lowers, uppers, counter);
        else if (useL)
            t = tightenRowTermsLower(n, cols, a, subDown(rl, M), codes, lowers, uppers, counter);
        if (t < 0 || isInfeasible()) return -1;
        return changes + counter;
    }
    if (act.minIdx == -1) {
        // 5. Only the minimum finite.
        const int r = raiseLowerAny(rc, rl, ru, m);
        if (r < 0 || isInfeasible()) return -1;
        changes += r;
        if (w && hasU(rc) && subUp(ru, m) > -kSlackTol) {
            if (tightenRowTermsUpper(n, cols, a, subUp(ru, m), codes, lowers, uppers, counter) < 0 ||
                isInfeasible())
                return -1;
            changes += counter;
        }
        return changes;
    }
    if (act.maxIdx == -1) {
        // 6. Only the maximum finite.
        const int r = lowerUpperAny(rc, rl, ru, M);
        if (r < 0 || isInfeasible()) return -1;
        changes += r;
        if (w && hasL(rc) && subDown(rl, M) < kSlackTol) {
            if (tightenRowTermsLower(n, cols, a, subDown(rl, M), codes, lowers, uppers, counter) < 0 ||
                isInfeasible())
                return -1;
            changes += counter;
        }
        return changes;
    }
    // The row gains nothing here; the count holds only the column changes of step 3.
    return changes;  // 7. Both infinite.
}
