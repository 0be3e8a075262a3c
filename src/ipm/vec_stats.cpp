/*
 * Summarises vectors of doubles for trace output: a mean magnitude with the smallest, middle and
 * largest value. Both summaries take the middle value from a selection that reorders its input, so
 * they run it on a private copy and leave the caller's vector as it was. vvord_ copies just the
 * components above eps, while disp ranks all entries and applies its threshold to the count and
 * the mean.
 */
#include "ipm/vec_stats.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "runtime/run_info.h"

// Quickselect: a pass partitions a[lo..hi] around its last element and keeps the side that holds
// the wanted rank. k counts from lo, not from first.
double vvselect(double* v, int first, int last, int p) {
    double* a = v - 1;  // a[i] is v(i)
    int lo = first, hi = last, k = p;
    while (lo < hi) {
        const double pivot = a[hi];
        int i = lo, j = hi - 1;
        for (;;) {
            while (i <= j && a[i] < pivot) ++i;
            while (j >= i && a[j] > pivot) --j;
            if (i >= j) break;
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
        // a[i] now starts the right part, or is the pivot itself when i == hi, so this swap puts
        // the pivot in its final place.
        std::swap(a[i], a[hi]);
        const int left = i - lo + 1;  // the left part with the pivot
        if (k == left) return a[i];
        if (k < left) {
            hi = i - 1;
        } else {
            // With lo = 1 and i = 3 the pivot has rank 3; a search for k = 5 goes on from 4 with k
            // = 2.
            k -= left;
            lo = i + 1;
        }
    }
    return a[lo];
}

double vvabsmean(double eps, int k, const double* v) {
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < k; ++i) {
        const double t = std::fabs(v[i]);
        if (t > eps) {
            sum += t;
            ++count;
        }
    }
    return count > 0 ? sum / count : -1.0;
}

int vvord_(double eps, int level, const char* name, const int* n, const double* v, double stats[4]) {
    char text[256];
    if (*n <= 0) {
        if (level >= 2) {
            std::snprintf(text, sizeof text, "vvord_(%s) : NULL ( no component ) \n", name);
            put_message(stdout, text);
        }
        return 0;
    }
    double lo = v[0], hi = v[0];
    std::vector<double> counted;
    counted.reserve(static_cast<size_t>(*n));
    for (int i = 0; i < *n; ++i) {
        // The negated test also skips NaN, for which the comparison is false.
        if (!(std::fabs(v[i]) > eps)) continue;
        counted.push_back(v[i]);
        if (v[i] < lo) lo = v[i];
        if (v[i] > hi) hi = v[i];
    }
    const int k = static_cast<int>(counted.size());
    if (k == 0) {
        if (level >= 2) {
            std::snprintf(text, sizeof text, "vvord_(%s) : NULL (all element is 0.0) \n", name);
            put_message(stdout, text);
        }
        return 0;
    }
    const double ave = vvabsmean(eps, k, counted.data());
    // k / 2 would be rank 0 for a single component, hence the separate case; k = 5 gives the 2nd
    // smallest.
    const double mid = k == 1 ? counted[0] : vvselect(counted.data(), 1, k, k / 2);
    stats[0] = ave;
    stats[1] = lo;
    stats[2] = mid;
    stats[3] = hi;
    if (level >= 2) {
        std::snprintf(text, sizeof text, "vvord_(%s, %d/%d) ave %12.5e [ %12.5e,%12.5e,%12.5e ]\n", name, k, *n, ave,
                      lo, mid, hi);
        put_message(stdout, text);
    }
    return k;
}

void disp(const char label[3], const int* n, const double* v) {
    if (*n <= 0) return;
    std::vector<double> copy(v, v + *n);
    double lo = v[0], hi = v[0];
    int c = 0;
    for (int i = 0; i < *n; ++i) {
        if (v[i] < lo) lo = v[i];
        if (v[i] > hi) hi = v[i];
        if (std::fabs(v[i]) > 1e-12) ++c;
    }
    const double mid = *n == 1 ? copy[0] : vvselect(copy.data(), 1, *n, *n / 2);
    const double ave = vvabsmean(1e-12, *n, v);
    char text[256];
    std::snprintf(text, sizeof text, "disp.cc: %c%c%c(%5d/%5d): ave %12.5e [ %12.5e,%12.5e,%12.5e ]\n", label[0],
                  label[1], label[2], c, *n, ave, lo, mid, hi);
    put_message(stdout, text);
}
