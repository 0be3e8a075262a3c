// Graph of the matrix pattern, the separation driver and the shared sort.
#include "sparse/orderings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kelvo/gn_matrix.h"
#include "kelvo/kelvo_prm.h"

namespace {

// Shared by all callers: the pivots depend on every sort made before in the run, the sorted
// results do not.
int32_t seed = 1;  // of the pivot generator, kept for the whole run

}  // namespace

// One step of seed * 48271 modulo 2^31 - 1, split by quotient and remainder of 44488 so that no
// product leaves 32 bits. The result is scaled to lo..hi, both included: ten places give the
// divisor 214748365, and the largest seed, 2147483646, still yields offset 9. hi must not be below
// lo.
int64_t randomPivot(int64_t lo, int64_t hi) {
    const int32_t hiq = seed / 44488;
    const int32_t lor = seed % 44488;
    int32_t t = 48271 * lor - 3399 * hiq;
    if (t <= 0) t += 2147483647;
    seed = t;
    return lo + seed / ((2147483646LL) / (hi - lo + 1) + 1);
}

// Quicksort that recurses into the part left of the pivot and loops on the right one. From 3 1 2
// with pivot 3, the partition gives 2 1 3, with 3 in its final place. Counts of 0 and 1 return at
// once.
void sortInts(int64_t count, int* a) {
    int64_t lo = 0, hi = count - 1;
    while (lo < hi) {
        const int64_t p = randomPivot(lo, hi);
        std::swap(a[lo], a[p]);
        int64_t last = lo;
        for (int64_t i = lo + 1; i <= hi; ++i)
            if (a[i] < a[lo]) std::swap(a[++last], a[i]);
        std::swap(a[lo], a[last]);
        sortInts(last - lo, a + lo);
        lo = last + 1;
    }
}

// Row and column numbers are 1-based. (i, j) and (j, i) land in the same list, that of the larger
// index, and diagonal entries are dropped. Entries (1,2), (2,1), (3,1) with n = 3 give list 2 =
// {1} and list 3 = {1}.
void lowerAdjacency(int n, int64_t nentries, const int* irow, const int* jcol, int64_t* xadj,
                    int* adjncy, int64_t& size) {
    for (int i = 1; i <= n + 1; ++i) xadj[i] = 0;
    for (int64_t k = 0; k < nentries; ++k) {
        const int i = irow[k], j = jcol[k];
        if (i == j) continue;
        ++xadj[std::max(i, j)];
    }
    // Pointers one past each list; lists are then filled from their ends.
    int64_t run = 1;
    for (int i = 1; i <= n; ++i) {
        run += xadj[i];
        xadj[i] = run;
    }
    xadj[n + 1] = run;
    for (int64_t k = 0; k < nentries; ++k) {
        const int i = irow[k], j = jcol[k];
        if (i == j) continue;
        adjncy[--xadj[std::max(i, j)]] = std::min(i, j);
    }
    // Sort each list and drop duplicates, compacting in place.
    int64_t out = 1;
    for (int i = 1; i <= n; ++i) {
        const int64_t s = xadj[i], e = xadj[i + 1];
        sortInts(e - s, adjncy + s);
        xadj[i] = out;
        for (int64_t q = s; q < e; ++q)
            if (q == s || adjncy[q] != adjncy[q - 1]) adjncy[out++] = adjncy[q];
    }
    xadj[n + 1] = out;
    // Room for the output of symAdjacency: each node once and each edge from both ends, so 3 nodes
    // and 2 edges need 7.
    size = n + 2 * (out - 1);
}

// Widens the lower lists in place, so adjncy must have room for the size lowerAdjacency reports.
void symAdjacency(int n, int64_t* xadj, int* adjncy, int64_t* work) {
    // New length of each list: own lower list, itself, larger neighbours.
    for (int i = 1; i <= n; ++i) work[i] = xadj[i + 1] - xadj[i] + 1;
    for (int i = 1; i <= n; ++i)
        for (int64_t q = xadj[i]; q < xadj[i + 1]; ++q) ++work[adjncy[q]];
    std::vector<int64_t> start(n + 2);
    start[1] = 1;
    for (int i = 1; i <= n; ++i) start[i + 1] = start[i] + work[i];
    // Move the lists backwards, from the last, leaving the first slot free.
    for (int i = n; i >= 1; --i) {
        // The new start is never before the old one, so going down from the last list and its last
        // entry overwrites nothing unread.
        const int64_t s = xadj[i], e = xadj[i + 1];
        for (int64_t q = e - 1; q >= s; --q) adjncy[start[i] + 1 + (q - s)] = adjncy[q];
        work[i] = start[i] + 1 + (e - s);  // next free slot of list i
        adjncy[start[i]] = i;
    }
    // Going up through i, list i does not hold larger neighbours yet when it is read, since those
    // are added by later nodes. Each smaller neighbour j gets i at its next free slot.
    for (int i = 1; i <= n; ++i) {
        const int64_t s = start[i] + 1;
        const int64_t e = s + (start[i + 1] - start[i] - 1);
        for (int64_t q = s; q < e && q < work[i]; ++q) {
            const int j = adjncy[q];
            if (j < i) adjncy[work[j]++] = i;
        }
    }
    for (int i = 1; i <= n + 1; ++i) xadj[i] = start[i];
    for (int i = 1; i <= n; ++i) sortInts(xadj[i + 1] - xadj[i], adjncy + xadj[i]);
}

// Returns the k-th smallest, k from 1, of a[lo..hi], which gets reordered. In 5 1 4 with k = 2,
// the pivot 4 ends at index 1, so m = 2 and the search goes on in the first two places.
int selectKth(int* a, int lo, int hi, int k) {
    while (lo != hi) {
        const int v = a[hi];
        int i = lo, j = hi - 1;
        for (;;) {
            while (a[i] < v) ++i;  // stops at hi at the latest
            while (j > lo && a[j] > v) --j;
            if (i >= j) break;
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
        std::swap(a[i], a[hi]);
        // The pivot is the largest value here; stepping back leaves it alone in the right part, so
        // the range shrinks in either case.
        if (i == hi) i = hi - 1;
        const int m = i - lo + 1;
        if (k > m) {
            lo = i + 1;
            k -= m;
        } else {
            hi = i;
        }
    }
    return a[lo];
}

// Rank-based spread of the degrees: for degrees 1 to 8, x2 = 4, x1 = 2 and x3 = 6. deg is
// reordered, and work needs n entries. n = 1 and n = 2 set all three to one value, n < 1 sets them
// to 0.
void degreeQuartiles(int n, int* deg, int* work, int& x1, int& x2, int& x3) {
    if (n < 1) {
        x1 = x2 = x3 = 0;
        return;
    }
    if (n == 1) {
        x1 = x2 = x3 = deg[0];
        return;
    }
    x2 = selectKth(deg, 0, n - 1, n / 2);
    if (n < 3) {
        x1 = x3 = x2;
        return;
    }
    int nlo = 0, nup = 0;
    for (int i = 0; i < n; ++i) {
        if (deg[i] <= x2) work[nlo++] = deg[i];
        else work[n - 1 - nup++] = deg[i];
    }
    const int h = n / 2;
    if (nlo + nup != n) {
        std::printf("Impossible nlo = %d, nup = %d, nlo+nup = %d n = %d\n", nlo, nup, nlo + nup, n);
        std::fflush(stdout);
        std::exit(1);
    }
    if (nlo < h) {
        std::printf("Impossible nlo = %d\n", nlo);
        std::fflush(stdout);
        std::exit(1);
    }
    if (n - h < h) {
        std::printf("Impossible nup = %d\n", nup);
        std::fflush(stdout);
        std::exit(1);
    }
    if (h == 1) {
        x1 = work[0];
        x3 = work[1];
        return;
    }
    x1 = selectKth(work, 0, h - 1, h / 2);
    x3 = selectKth(work, h, 2 * h - 1, h / 2);
}

namespace {

// Orders one part with Mlf, first with the allowed flags, then without.
void orderPart(int n, const std::vector<int64_t>& xa, const std::vector<int>& ad,
               std::vector<int>& flags, bool useFlags, std::vector<int>& order,
               const char* retryLine, const char* failLine) {
    // Mlf sets flags as it goes, so they may be altered on return. If the second try fails as
    // well, the run ends with status 1.
    order.assign(n, 0);
    std::vector<int> position(n, 0);
    if (n == 0) return;
    const int64_t nadj = xa[n];
    int rc = Mlf(n, nadj, xa.data(), ad.data(), order.data(), position.data(), 0,
                 useFlags ? flags.data() : nullptr);
    if (rc == 0) return;
    std::fputs(retryLine, stdout);
    rc = Mlf(n, nadj, xa.data(), ad.data(), order.data(), position.data(), 0, nullptr);
    if (rc == 0) return;
    std::fputs(failLine, stdout);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

// Splits off nodes of very high degree, orders the rest and then these with Mlf as separate
// graphs, and numbers the split-off nodes last. xadj, adjncy, perm and iperm are 1-based, while
// allowed and parts are indexed from 0. The result is reported as one part covering all n nodes.
int sepOrder(int alpha, int n, int64_t nadj, const int64_t* xadj, const int* adjncy,
             const int* allowed, int* perm, int* iperm, int& nparts, int* parts) {
    (void)nadj;
    nparts = 1;
    parts[0] = 0;
    parts[1] = n;
    if (n <= 0) return 0;
    const bool verbose = dspsi_output_level >= 2;
    if (verbose) std::printf("|node| = %d\n", n);
    // 0-based copy without the nodes themselves.
    std::vector<int64_t> xa(n + 1);
    std::vector<int> ad;
    ad.reserve(static_cast<size_t>(xadj[n + 1] - xadj[1]));
    std::vector<int> deg(n);
    for (int i = 0; i < n; ++i) {
        xa[i] = static_cast<int64_t>(ad.size());
        for (int64_t q = xadj[i + 1]; q < xadj[i + 2]; ++q)
            if (adjncy[q] != i + 1) ad.push_back(adjncy[q] - 1);
        deg[i] = static_cast<int>(ad.size() - xa[i]);
    }
    xa[n] = static_cast<int64_t>(ad.size());
    const int64_t E = xa[n];
    // degreeQuartiles reorders its input, and deg is still needed per node below.
    std::vector<int> tmp(deg), work(n);
    int x1 = 0, x2 = 0, x3 = 0;
    degreeQuartiles(n, tmp.data(), work.data(), x1, x2, x3);
    int64_t t = static_cast<int64_t>(alpha) * (x3 - x1) + x2;
    // A limit of 0 would label every node, and doubling could not raise it.
    if (t == 0) t = 1;
    const bool pragma = dense_partition_strategy == 1;
    int c1 = pragma ? 10 : 20, c2 = pragma ? 1 : 5;
    if (verbose && pragma) std::printf("kelvo_Pragma set in Metis.cc\n");
    std::vector<char> over(n, 0);
    int count = 0;
    int64_t D = 0;
    for (;;) {
        if (verbose)
            std::printf("alpha = %d  x1 = %d, x2 = %d, x3 = %d, xcrit = %lld\n", alpha, x1, x2,
                        x3, static_cast<long long>(t));
        count = 0;
        D = 0;
        for (int i = 0; i < n; ++i) {
            over[i] = deg[i] >= t;
            if (over[i]) {
                ++count;
                D += deg[i];
            }
        }
        if (count == 0) break;
        t *= 2;
        c1 = pragma ? 10 : 20;
        c2 = pragma ? 1 : 5;
        if (verbose)
            std::printf(pragma ? "kelvo_Pragma set in Metis.cc, c1 = %d, c2 = %d\n"
                               : "kelvo_Pragma NOT set in Metis.cc, c1 = %d, c2 = %d\n",
                        c1, c2);
        // The labelled set must be small and carry enough edges. With c1 = 20 and n = 1000, at
        // most 50 nodes pass. E counts edges from both ends; with c2 = 5 and E = 10000, D = 4000
        // fails as 8000 < 10000, while D = 4200 passes as 8400 >= 8000. On failure the doubled t
        // is tried.
        if (static_cast<int64_t>(count) * c1 > n || 2 * D < (E - 2 * D) * c2) continue;
        break;
    }
    if (verbose) {
        std::printf("\n");
        std::printf("%d nodes are labeled \"over-degree\" and go to separator Set.\n", count);
        std::printf("|edge(overdegree)| = %lld |edge(others)| = %lld \n",
                    static_cast<long long>(D), static_cast<long long>(E - 2 * D));
    }
    // Drop every edge that touches an over-degree node.
    {
        int64_t out = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t s = xa[i], e = xa[i + 1];
            xa[i] = out;
            if (over[i]) continue;
            for (int64_t q = s; q < e; ++q)
                if (!over[ad[q]]) ad[out++] = ad[q];
        }
        xa[n] = out;
    }
    // Part 0: the other nodes; the separator: the over-degree nodes.
    const int n0 = n - count;
    // local is the index within the node's own group, so it may be applied just to neighbours from
    // the same side; for part 0 the dropped edges ensure that.
    std::vector<int> local(n), nodes0, nodes1;
    for (int i = 0; i < n; ++i) {
        if (over[i]) {
            local[i] = static_cast<int>(nodes1.size());
            nodes1.push_back(i);
        } else {
            local[i] = static_cast<int>(nodes0.size());
            nodes0.push_back(i);
        }
    }
    if (verbose) {
        std::printf("|others|     = %d ", n0);
        std::printf("|overdegree| = %d ", count);
        std::printf("|separator | = %d\n", 0);
        std::printf("## nparts = %d nsep = %d\n", 1, count);
    }
    std::vector<int64_t> px(n0 + 1);
    std::vector<int> pa;
    for (int k = 0; k < n0; ++k) {
        const int i = nodes0[k];
        px[k] = static_cast<int64_t>(pa.size());
        for (int64_t q = xa[i]; q < xa[i + 1]; ++q) pa.push_back(local[ad[q]]);
    }
    px[n0] = static_cast<int64_t>(pa.size());
    std::vector<int> flags0(n0, 1), order0;
    if (allowed)
        for (int k = 0; k < n0; ++k) flags0[k] = allowed[nodes0[k]];
    if (verbose) {
        std::printf("|node| = %d |edge( all - (overdegree + separator) | = %lld\n", n0,
                    static_cast<long long>(px[n0]));
        std::printf("### part %3d ", 0);
        std::printf("n = %d nelm = %lld\n", n0, static_cast<long long>(px[n0]));
    }
    orderPart(n0, px, pa, flags0, allowed != nullptr, order0,
              "Mlf( for part#0 ) error exit, re-call without diagExist\n",
              "Mlf still fails for part#d, exit\n");
    // The separator's own graph from the input adjacency.
    std::vector<int64_t> sx(count + 1);
    std::vector<int> sa;
    for (int k = 0; k < count; ++k) {
        const int i = nodes1[k];
        sx[k] = static_cast<int64_t>(sa.size());
        for (int64_t q = xadj[i + 1]; q < xadj[i + 2]; ++q) {
            const int j = adjncy[q] - 1;
            if (j != i && over[j]) sa.push_back(local[j]);
        }
    }
    sx[count] = static_cast<int64_t>(sa.size());
    std::vector<int> flags1(count, 1), order1;
    if (allowed)
        for (int k = 0; k < count; ++k) flags1[k] = allowed[nodes1[k]];
    if (verbose) {
        std::printf("### Mns      ");
        std::printf("n = %d nelm = %lld\n", count, static_cast<long long>(sx[count]));
    }
    orderPart(count, sx, sa, flags1, allowed != nullptr, order1,
              "Mlf( for Mns ) error exit, re-call without diagExist\n",
              "Mlf( for Mns) fails (without diagExist) exit\n");
    // order0 holds part-local indices, mapped back through nodes0. With n = 10 and 2 over-degree
    // nodes, places 1 to 8 come from part 0, and 9 and 10 from the separator.
    for (int k = 0; k < n0; ++k) {
        const int node = nodes0[order0[k]];
        perm[k + 1] = node + 1;
        iperm[node + 1] = k + 1;
    }
    for (int k = 0; k < count; ++k) {
        const int node = nodes1[order1[k]];
        perm[n0 + k + 1] = node + 1;
        iperm[node + 1] = n0 + k + 1;
    }
    if (verbose) std::fflush(stdout);
    return 0;
}
