#include "bb/cover_cut.h"

#include <algorithm>

#include "front/numeric_utils.h"

namespace {

const double kBig = 1e300;

// Adds an item of weight wt with coefficient a >= 1 to the lifting table.
void lift_table(SxVec<double>& mu, double wt, int a) {
    for (int k = 0; k < a; ++k) mu.push(kBig);
    for (int h = mu.count - 1; h >= a; --h) mu[h] = std::min(mu[h], mu[h - a] + wt);
}

// Largest h in 1..top with cap - mu(h) >= -eps, or 0.
int largest_fit(const SxVec<double>& mu, int top, double cap, double eps) {
    for (int h = std::min(top, mu.count - 1); h >= 1; --h)
        if (cap - mu[h] >= -eps) return h;
    return 0;
}

// Sequential up-lifting of a candidate list (greedy: largest alpha * value
// first, first on ties).
void up_lift(const std::vector<KnapsackItem>& it, SxVec<int>& list, CoverWork& w, double cap, int rho,
             double eps, double& sigma) {
    while (list.count > 0) {
        int bestK = -1, bestA = 0;
        double bestS = -1.0;
        for (int k = 0; k < list.count; ++k) {
            const KnapsackItem& c = it[list[k]];
            const int a = rho - largest_fit(w.mu, rho, cap - c.weight, eps);
            const double s = a * c.value;
            if (s > bestS) {
                bestS = s;
                bestK = k;
                bestA = a;
            }
        }
        const int j = list[bestK];
        for (int k = bestK + 1; k < list.count; ++k) list[k - 1] = list[k];
        --list.count;
        if (bestA > 0) {
            w.coef[j] = bestA;
            lift_table(w.mu, it[j].weight, bestA);
            sigma -= bestA * it[j].value;
        }
    }
}

// Sorts an item list by key, ties by item order. Only the items to lift are
// sorted, not the whole row: most rows end before lifting.
void sort_by_key(SxVec<int>& list, const double* key) {
    if (!key || list.count < 2) return;
    std::sort(list.data, list.data + list.count,
              [key](int a, int b) { return key[a] < key[b] || (key[a] == key[b] && a < b); });
}

}  // namespace

bool lifted_cover_cut(const std::vector<KnapsackItem>& it, double b, double eps, CoverWork& w,
                      int& rhs, const double* key) {
    const int n = static_cast<int>(it.size());
    double total = 0.0;
    for (int i = 0; i < n; ++i) total += it[i].weight;
    if (total - b < eps) return false;
    w.ones.count = w.frac.count = w.zeros.count = w.cover.count = w.heavy.count = 0;
    w.coef.zeros(n);
    double r = b;
    for (int i = 0; i < n; ++i) {
        const double v = it[i].value;
        if (v > 1.0 - eps) {
            w.ones.push(i);
            r -= it[i].weight;
        } else if (v >= eps) {
            w.frac.push(i);
        } else {
            w.zeros.push(i);
        }
    }
    if (w.ones.count + w.frac.count + w.zeros.count != n) fatal_stop("makeC.2");
    // Cover: fractional items by decreasing LP value, then zeros in order.
    while (r > -eps && w.frac.count > 0) {
        int best = 0;
        for (int k = 1; k < w.frac.count; ++k)
            if (it[w.frac[k]].value > it[w.frac[best]].value) best = k;
        const int j = w.frac[best];
        for (int k = best + 1; k < w.frac.count; ++k) w.frac[k - 1] = w.frac[k];
        --w.frac.count;
        w.cover.push(j);
        r -= it[j].weight;
    }
    int z = 0;
    while (r > -eps && z < w.zeros.count) {
        w.cover.push(w.zeros[z]);
        r -= it[w.zeros[z]].weight;
        ++z;
    }
    for (int k = z; k < w.zeros.count; ++k) w.zeros[k - z] = w.zeros[k];
    w.zeros.count -= z;
    if (r > -eps) fatal_stop("makeC.2");
    // Minimal cover: drop the lightest item (latest on ties) while the rest
    // still covers.
    for (;;) {
        int best = -1;
        for (int k = 0; k < w.cover.count; ++k)
            if (best < 0 || it[w.cover[k]].weight <= it[w.cover[best]].weight) best = k;
        if (best < 0) break;
        const int j = w.cover[best];
        if (!(r + it[j].weight <= -eps)) break;
        r += it[j].weight;
        for (int k = best + 1; k < w.cover.count; ++k) w.cover[k - 1] = w.cover[k];
        --w.cover.count;
        (it[j].value >= eps ? w.frac : w.zeros).push(j);
    }
    // Ones that are not needed to keep the cover become candidates.
    while (w.ones.count > 0) {
        const int j = w.ones[w.ones.count - 1];
        r += it[j].weight;
        if (r > -eps) {
            r -= it[j].weight;
            break;
        }
        --w.ones.count;
        w.frac.push(j);
    }
    double bp = b;
    for (int k = 0; k < w.ones.count; ++k) bp -= it[w.ones[k]].weight;
    int out = 0;
    for (int k = 0; k < w.frac.count; ++k) {
        const int j = w.frac[k];
        if (it[j].weight > bp + eps)
            w.heavy.push(j);
        else
            w.frac[out++] = j;
    }
    w.frac.count = out;

    const int c = w.cover.count;
    double sigma = c - 1.0;
    for (int k = 0; k < c; ++k) sigma -= it[w.cover[k]].value;
    if (sigma > -eps && w.frac.count == 0 && w.heavy.count == 0) return false;
    w.sorted.setCount(c);
    for (int k = 0; k < c; ++k) w.sorted[k] = it[w.cover[k]].weight;
    std::sort(w.sorted.data, w.sorted.data + c);
    w.mu.setCount(c + 1);
    w.mu[0] = 0.0;
    for (int k = 0; k < c; ++k) w.mu[k + 1] = w.mu[k] + w.sorted[k];
    for (int k = 0; k < c; ++k) w.coef[w.cover[k]] = 1;
    int rho = c - 1;

    up_lift(it, w.frac, w, bp, rho, eps, sigma);
    if (sigma > -eps && w.heavy.count == 0) return false;
    sort_by_key(w.ones, key);
    for (int k = 0; k < w.ones.count; ++k) {
        const int j = w.ones[k];
        bp += it[j].weight;
        // rho cut units fit within bp before the one's weight is freed, so h
        // is at least rho: only rounding of the sums could answer less, and
        // a negative coefficient would then cut off points with the one at
        // 0. The coefficient stays 0 then.
        const int h = largest_fit(w.mu, w.mu.count - 1, bp, eps);
        if (h > rho) {
            w.coef[j] = h - rho;
            lift_table(w.mu, it[j].weight, h - rho);
            rho = h;
        }
    }
    up_lift(it, w.heavy, w, bp, rho, eps, sigma);
    if (sigma > -eps) return false;
    sort_by_key(w.zeros, key);
    for (int k = 0; k < w.zeros.count; ++k) {
        const int j = w.zeros[k];
        const int a = rho - largest_fit(w.mu, rho, bp - it[j].weight, eps);
        if (a > 0) {
            w.coef[j] = a;
            lift_table(w.mu, it[j].weight, a);
        }
    }
    rhs = rho;
    return true;
}
