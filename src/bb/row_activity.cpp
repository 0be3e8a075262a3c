// Row activities over column arrays.
#include "bb/row_activity.h"

#include <limits>

#include "bb/outward_round.h"
#include "simplex/bound_codes.h"

namespace {
// Sums coefficient times column bound over a row's entries, choosing the bound by the
// coefficient's sign. The plain sums take the given arrays at face value, whereas scanRowActivity
// consults the bound codes, rounds outward and sets aside entries whose needed bound is absent.
// rowActivityBounds turns such a scan into two limits, and the full sums are the Except forms with
// k = -1, which matches no entry.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The first call stores k and a second one turns it into -2. Later calls leave -2 in place,
// because only -1 counts as empty.
void note(int& idx, int k) { idx = idx == -1 ? k : -2; }
}  // namespace

double rowActivity(int n, const int* cols, const double* a, const double* p, const double* q) {
    return rowActivityExcept(n, cols, a, -1, p, q);
}

double rowActivityExcept(int n, const int* cols, const double* a, int k, const double* p,
                         const double* q) {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        if (i != k) s += a[i] * (a[i] > 0 ? p[cols[i]] : q[cols[i]]);
    return s;
}

void scanRowActivity(int n, const int* cols, const double* a, const int* codes,
                     const double* lowers, const double* uppers, RowActivityScan& out) {
    out = RowActivityScan();
    for (int i = 0; i < n; ++i) {
        const int j = cols[i];
        const int c = codes[j];
        if (!bound_class.fixed[c]) ++out.nonFixed;
        const bool hl = bound_class.hasLower[c] != 0, hu = bound_class.hasUpper[c] != 0;
        // The minimum takes the lower bound for a > 0 and the upper for a < 0.
        const bool minHas = a[i] > 0 ? hl : hu, maxHas = a[i] > 0 ? hu : hl;
        // With a = -2 and bounds [1, 3], the minimum gains -6 from the upper bound and the maximum
        // -2 from the lower.
        if (minHas)
            out.minFinite = addDown(out.minFinite, mulDown(a[i], a[i] > 0 ? lowers[j] : uppers[j]));
        else
            note(out.minIdx, i);
        if (maxHas)
            out.maxFinite = addUp(out.maxFinite, mulUp(a[i], a[i] > 0 ? uppers[j] : lowers[j]));
        else
            note(out.maxIdx, i);
    }
}

void rowActivityBounds(int n, const int* cols, const double* a, const int* codes,
                       const double* lowers, const double* uppers, double& min, double& max) {
    RowActivityScan s;
    scanRowActivity(n, cols, a, codes, lowers, uppers, s);
    // One entry without its bound is enough to discard both the finite part and the incoming
    // value.
    min = s.minIdx == -1 ? addDown(min, s.minFinite) : -kInf;
    max = s.maxIdx == -1 ? addUp(max, s.maxFinite) : kInf;
}

void rowInfiniteContributors(int n, const int* cols, const double* a, const int* codes,
                             int& count, int& minIdx, int& maxIdx) {
    count = 0;
    minIdx = maxIdx = -1;
    for (int i = 0; i < n; ++i) {
        const int c = codes[cols[i]];
        if (!bound_class.fixed[c]) ++count;
        const bool hl = bound_class.hasLower[c] != 0, hu = bound_class.hasUpper[c] != 0;
        if (!(a[i] > 0 ? hl : hu)) note(minIdx, i);
        if (!(a[i] > 0 ? hu : hl)) note(maxIdx, i);
    }
}

double rowValue(int n, const int* cols, const double* a, const double* values) {
    return rowValueExcept(n, cols, a, -1, values);
}

double rowValueExcept(int n, const int* cols, const double* a, int k, const double* values) {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        if (i != k && values[cols[i]] != 0.0) s += a[i] * values[cols[i]];
    return s;
}
