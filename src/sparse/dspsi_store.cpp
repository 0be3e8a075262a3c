/*
 * Keeps one process-wide permutation that puts unmarked columns before marked ones, then unmarked
 * rows before marked ones. setOrder discards the previous arrays and rebuilds both directions from
 * the caller's lists. densePartIndex reads that result, so setOrder must have succeeded first.
 */
#include "sparse/dspsi_store.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

DspsiOrder& dspsi_order() {
    static DspsiOrder o;
    return o;
}

void freeOrder() {
    DspsiOrder& o = dspsi_order();
    std::free(o.iperm);
    std::free(o.invp);
    o = DspsiOrder();
}

int setOrder(int nin, const int* dsval, int min, const int* dscst, int n, int m) {
    freeOrder();
    DspsiOrder& o = dspsi_order();
    o.n = n;
    o.m = m;
    o.nd = nin;
    o.md = min;
    o.ns = n - nin;
    o.ms = m - min;
    const size_t size = static_cast<size_t>(n) + m + 1;
    int* mark = static_cast<int*>(std::calloc(size, sizeof(int)));
    o.iperm = static_cast<int*>(std::malloc(size * sizeof(int)));
    o.invp = static_cast<int*>(std::malloc(size * sizeof(int)));
    if (!mark || !o.iperm || !o.invp) {
        std::free(mark);
        freeOrder();
        return 2;
    }
    // Both lists count from 1 and must hold no duplicates: a repeat marks once but still lowers ns
    // or ms.
    for (int k = 0; k < nin; ++k) mark[dsval[k]] = 1;
    for (int k = 0; k < min; ++k) mark[n + dscst[k]] = 1;
    o.iperm[0] = o.invp[0] = -1;
    int lp = 0;
    for (int c = 1; c <= n; ++c)
        if (!mark[c]) o.iperm[++lp] = c;
    for (int c = 1; c <= n; ++c)
        if (mark[c]) o.iperm[++lp] = c;
    if (lp != n) {
        std::fprintf(stderr, "setOrder: Impossible. lp = %d  , n = %d \n", lp, n);
        std::exit(1);
    }
    for (int r = 1; r <= m; ++r)
        if (!mark[n + r]) o.iperm[++lp] = n + r;
    for (int r = 1; r <= m; ++r)
        if (mark[n + r]) o.iperm[++lp] = n + r;
    if (lp != n + m) {
        std::fprintf(stderr, "setOrder: Impossible. lp = %d , n+m = %d \n", lp, n + m);
        std::exit(1);
    }
    // With n=4 and dsval={2}, iperm starts 1,3,4,2, so invp[2]=4.
    for (int k = 1; k <= n + m; ++k) o.invp[o.iperm[k]] = k;
    std::free(mark);
    return 0;
}

// Position k=1 is the first marked column; k beyond nd reaches the rows, returned as n+r.
int densePartIndex(int k) {
    const DspsiOrder& o = dspsi_order();
    return o.iperm[o.ns + k];
}
