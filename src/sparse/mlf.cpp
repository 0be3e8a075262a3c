// Minimum-local-fill ordering: eliminates the candidate that adds the fewest
// edges among its neighbours, looking at a bounded number of low external
// degree candidates, and merges indistinguishable nodes.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sparse/sx_containers.h"
#include "sparse/orderings.h"

namespace {

constexpr int kCandidates = 26;

// Graph of supernodes for the elimination loop in Mlf. d[v] is the weight of v's neighbours plus
// its own weight w[v], and d[v] = 0 marks a node that was eliminated or merged. next and last
// chain the nodes merged into a representative. s caches scores, with -1 for stale, and f holds
// flags that are cleared again after use. Bucket keys are passed in as d - w + 1, which leaves key
// 0 for nodes that left.
class MlfGraph {
public:
    MlfGraph(int n, int64_t nadj, const int64_t* xadj, const int* adjncy, int base)
        : n_(n), d(n), w(n, 1), next(n, -1), last(n), s(n, -1), f(n, 0), stamp_(n, 0) {
        // Smaller neighbours of v in column v of lo_, larger in column v of hi_.
        std::vector<int> hiCol, hiRow;
        (void)nadj;
        for (int i = 0; i < n; ++i) {
            // Each edge is taken once, from the list of its larger end, so the pattern must hold
            // it there; the diagonal and the other half are skipped.
            for (int64_t q = xadj[i] - base; q < xadj[i + 1] - base; ++q) {
                const int j = adjncy[q] - base;
                if (j >= i || j < 0) continue;
                hiCol.push_back(j);
                hiRow.push_back(i);
            }
        }
        const int m = static_cast<int>(hiCol.size());
        hi_.buildFromTriplets(n, n, m, hiCol.data(), hiRow.data());
        lo_.buildFromTriplets(n, n, m, hiRow.data(), hiCol.data());
        for (int v = 0; v < n; ++v) {
            d[v] = lo_.count.data[v] + hi_.count.data[v] + 1;
            last[v] = v;
        }
        buckets_.build(n, n + 2, d.data());
        minKey_ = 1;
    }

    int n_;
    std::vector<int> d, w, next, last;
    std::vector<long long> s;
    std::vector<int> f;

    void neighbours(int v, std::vector<int>& out) const {
        out.clear();
        const int* a = lo_.colRows(v);
        out.insert(out.end(), a, a + lo_.count.data[v]);
        const int* b = hi_.colRows(v);
        out.insert(out.end(), b, b + hi_.count.data[v]);
    }
    int nbrCount(int v) const { return lo_.count.data[v] + hi_.count.data[v]; }

    // Lowers minKey_ along with the key, so that select can start there without missing a smaller
    // bucket. Key 0 holds the nodes that left and must not pull minKey_ down.
    void moveKey(int v, int key) {
        buckets_.move(v, key);
        if (key >= 1 && key < minKey_) minKey_ = key;
    }

    // Takes v out of the graph: out of its neighbours' lists and the buckets.
    void removeNode(int v) {
        // v is stored in lo_ of its larger neighbours and in hi_ of its smaller ones. Both
        // removals read v's own lists, so the counts can be zeroed only afterwards.
        lo_.removeRow(v, hi_.count.data[v], hi_.colRows(v));
        hi_.removeRow(v, lo_.count.data[v], lo_.colRows(v));
        lo_.count.data[v] = 0;
        hi_.count.data[v] = 0;
        d[v] = 0;
        moveKey(v, 0);
    }

    // Does not look for an existing edge: the caller must know that u and x are not adjacent yet,
    // or the edge would be stored twice.
    void addEdge(int u, int x) {
        if (u > x) std::swap(u, x);
        append(hi_, u, x);
        append(lo_, x, u);
    }

    // Appends with geometric growth of the column's reserve, so that a list
    // that keeps growing is moved a logarithmic number of times.
    static void append(SxColPattern& pat, int col, int row) {
        const int c = pat.count.data[col];
        if (pat.capacity.data[col] <= c) pat.reserveColumn(col, 2 * c + 4);
        pat.append(col, row);
    }

    // Merges x into u: x leaves the graph and joins u's chain.
    void merge(int u, int x) {
        // The neighbours' d needs no change: they lose x, but u's weight grows by w[x]. d[u] stays
        // too, as w[x] moves from neighbour weight to own weight.
        removeNode(x);
        next[last[u]] = x;
        last[u] = last[x];
        w[u] += w[x];
        w[x] = 0;
    }

    void negateLarger(int u) {
        const int* b = hi_.colRows(u);
        for (int k = 0; k < hi_.count.data[u]; ++k) f[b[k]] = -f[b[k]];
    }

    // True when v and all its neighbours are flagged.
    bool closedFlagged(int v) const {
        if (f[v] == 0) return false;
        const int* a = lo_.colRows(v);
        for (int k = 0; k < lo_.count.data[v]; ++k)
            if (f[a[k]] == 0) return false;
        const int* b = hi_.colRows(v);
        for (int k = 0; k < hi_.count.data[v]; ++k)
            if (f[b[k]] == 0) return false;
        return true;
    }

    // Edges that eliminating p would add, by weight: all pairs in the neighbourhood, less pairs
    // inside one supernode, less pairs already joined. Neighbours of weight 2 and 1 without an
    // edge give W = 3, so 3 - 1 = 2. Merging two neighbours leaves the result as it is, since
    // their joint pairs move from the edge term to the weight term.
    long long score(int p) {
        if (s[p] >= 0) return s[p];
        neighbours(p, scratch_);
        ++round_;
        const long long W = d[p] - w[p];
        long long sc = W * (W - 1) / 2;
        for (int u : scratch_) {
            stamp_[u] = round_;
            sc -= static_cast<long long>(w[u]) * (w[u] - 1) / 2;
        }
        for (int u : scratch_) {
            const int* b = hi_.colRows(u);
            for (int k = 0; k < hi_.count.data[u]; ++k)
                if (stamp_[b[k]] == round_) sc -= static_cast<long long>(w[u]) * w[b[k]];
        }
        s[p] = sc;
        return sc;
    }

    // Scans the buckets upwards and keeps the lowest score, the first found winning a tie. A score
    // of 0 cannot be beaten and ends the scan. Answers -1 when no permitted node is left.
    int select(const int* allowed) {
        int best = -1;
        long long bestScore = 0;
        int counted = 0;
        const int keys = buckets_.keys();
        while (minKey_ < keys && buckets_.head.data[minKey_] < 0) ++minKey_;
        for (int key = minKey_; key < keys; ++key) {
            for (int v = buckets_.head.data[key]; v >= 0; v = buckets_.next.data[v]) {
                const long long sc = score(v);
                if (allowed && allowed[v] == 0) continue;
                ++counted;
                if (best < 0 || sc < bestScore) {
                    best = v;
                    bestScore = sc;
                }
                if (sc == 0 || counted >= kCandidates) return best;
            }
        }
        return best;
    }

private:
    SxColPattern lo_, hi_;
    SxBucketList buckets_;
    int minKey_ = 1;
    std::vector<int> scratch_;
    std::vector<int> stamp_;
    int round_ = 0;
};

}  // namespace

int Mlf(int n, int64_t nadj, const int64_t* xadj, const int* adjncy, int* order, int* position,
        int base, int* allowed) {
    if (n <= 0) return 0;
    if (nadj <= 0) {
        for (int k = 0; k < n; ++k) {
            order[k] = base + k;
            position[k] = base + k;
        }
        std::fflush(stdout);
        return 0;
    }
    MlfGraph g(n, nadj, xadj, adjncy, base);
    std::vector<int> nb, cand, nbC;
    // Initial merging of nodes with equal closed neighbourhoods.
    for (int i = 0; i < n; ++i) {
        if (g.d[i] == 0) continue;
        g.neighbours(i, nb);
        if (nb.empty()) continue;
        // A node with the same closed neighbourhood as i is adjacent to m or is m itself, so the
        // lists of m lead to all merge candidates; choosing the lowest d keeps that search short.
        int m = nb[0];
        for (int u : nb) {
            g.f[u] = 1;
            if (g.d[u] < g.d[m]) m = u;
        }
        cand.clear();
        g.neighbours(m, nbC);
        for (int c : nbC)
            if (g.f[c] && c != i) cand.push_back(c);
        if (g.d[m] == g.d[i]) cand.push_back(m);
        g.f[i] = 1;
        for (int c : cand)
            if (g.d[c] == g.d[i] && g.closedFlagged(c)) g.merge(i, c);
        for (int u : nb) g.f[u] = 0;
        g.f[i] = 0;
    }
    for (int v = 0; v < n; ++v)
        if (g.w[v] > 1) g.moveKey(v, g.d[v] - g.w[v] + 1);
    std::fill(g.s.begin(), g.s.end(), -1);

    std::vector<int> pos(n, -1), ord;
    ord.reserve(n);
    for (;;) {
        int p = g.select(allowed);
        if (p < 0 && allowed) p = g.select(nullptr);
        if (p < 0) break;
        for (int v = p; v >= 0; v = g.next[v]) {
            pos[v] = static_cast<int>(ord.size());
            ord.push_back(v);
        }
        // Eliminate p: its neighbours become a clique.
        g.neighbours(p, nb);
        for (int u : nb) g.f[u] = 1;
        const int wp = g.w[p];
        g.removeNode(p);
        // Ascending order is needed below: negateLarger(u) marks larger neighbours only, and each
        // marked node of nb then comes up as a later x, where its sign is restored.
        std::sort(nb.begin(), nb.end());
        for (size_t a = 0; a < nb.size(); ++a) {
            const int u = nb[a];
            // The caller's flags are changed: a neighbour of an eliminated node becomes permitted.
            if (allowed) allowed[u] = 1;
            g.d[u] -= wp;
            g.negateLarger(u);
            for (size_t b = a + 1; b < nb.size(); ++b) {
                const int x = nb[b];
                if (g.f[x] < 0) {
                    g.f[x] = -g.f[x];
                } else {
                    g.addEdge(u, x);
                    // 2 records that x gained an edge. Outside nb, the scores that change through
                    // edge u-x belong to nodes adjacent to both ends, so refreshing around x is
                    // enough.
                    g.f[x] = 2;
                    g.d[u] += g.w[x];
                    g.d[x] += g.w[u];
                }
            }
        }
        for (int u : nb) {
            g.s[u] = -1;
            if (g.f[u] == 2) {
                g.neighbours(u, nbC);
                for (int x : nbC) g.s[x] = -1;
            }
        }
        for (int u : nb) {
            g.f[u] = 0;
            g.moveKey(u, g.d[u] - g.w[u] + 1);
        }
        // Merge indistinguishable neighbours.
        for (size_t a = 0; a < nb.size(); ++a) {
            const int u = nb[a];
            if (g.d[u] == 0) continue;
            bool flagged = false;
            for (size_t b = a + 1; b < nb.size(); ++b) {
                const int x = nb[b];
                if (g.d[x] == 0 || g.d[x] != g.d[u]) continue;
                if (!flagged) {
                    g.neighbours(u, nbC);
                    for (int y : nbC) g.f[y] = 1;
                    g.f[u] = 1;
                    flagged = true;
                }
                // Equal d together with a closed neighbourhood of x inside that of u proves the
                // two equal, because nodes still present have positive weights.
                if (g.closedFlagged(x)) g.merge(u, x);
            }
            if (flagged) {
                for (int y : nbC) g.f[y] = 0;
                g.f[u] = 0;
            }
        }
    }
    if (static_cast<int>(ord.size()) != n) return 2;
    for (int k = 0; k < n; ++k) {
        order[k] = base + ord[k];
        position[ord[k]] = base + k;
    }
    return 0;
}
