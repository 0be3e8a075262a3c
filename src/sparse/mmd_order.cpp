// Minimum-degree ordering with dense nodes: the nodes with very long lists
// are taken out, the rest is ordered by quotient minimum degree and the
// dense nodes are numbered last.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "prep/trace_units.h"
#include "sparse/orderings.h"

namespace {

constexpr int kMaxDense = 100;
// Number of allocations that still succeed before one fails on purpose; -1 turns this off. With 2,
// two calls pass, the third returns null and resets the counter to -1.
int failAllocationAt = -1;

template <class T>
T* allocate(int64_t count) {
    if (failAllocationAt == 0) {
        failAllocationAt = -1;
        return nullptr;
    }
    if (failAllocationAt > 0) --failAllocationAt;
    return new (std::nothrow) T[count > 0 ? count : 1];
}

// Reach set of root through the eliminated nodes (quotient lists).
void qmdrch(int root, const int64_t* xadj, const int* adjncy, const int* deg, int* marker,
            int& rchsze, int* rchset, int& nhdsze, int* nbrhd) {
    // root must be marked nonzero by the caller, or its own entry in the list would join the set.
    // On return reached nodes carry 1 and eliminated neighbours -1; clearing them is left to the
    // caller.
    nhdsze = 0;
    rchsze = 0;
    for (int64_t i = xadj[root]; i < xadj[root + 1]; ++i) {
        const int nabor = adjncy[i];
        if (nabor == 0) return;
        if (marker[nabor] != 0) continue;
        if (deg[nabor] >= 0) {
            rchset[++rchsze] = nabor;
            marker[nabor] = 1;
            continue;
        }
        marker[nabor] = -1;
        nbrhd[++nhdsze] = nabor;
        int node = nabor;
        bool more = true;
        // An eliminated node's reach list may run over several storages: a negative entry names
        // the node whose storage continues it, and 0 ends it.
        while (more) {
            more = false;
            for (int64_t j = xadj[node]; j < xadj[node + 1]; ++j) {
                const int x = adjncy[j];
                if (x < 0) {
                    node = -x;
                    more = true;
                    break;
                }
                if (x == 0) break;
                if (marker[x] != 0) continue;
                rchset[++rchsze] = x;
                marker[x] = 1;
            }
        }
    }
}

// Merges the nodes reached only through the eliminated supernodes in
// nbrhd[1..nhdsze] into new supernodes.
void qmdmrg(const int64_t* xadj, const int* adjncy, int* deg, int* qsize, int* qlink,
            int* marker, int deg0, int nhdsze, const int* nbrhd, int* rchset, int* ovrlp) {
    // With these at 0, a node that also touches another supernode of the list is found below to
    // have a neighbour outside, and is therefore kept apart.
    for (int inhd = 1; inhd <= nhdsze; ++inhd) marker[nbrhd[inhd]] = 0;
    for (int inhd = 1; inhd <= nhdsze; ++inhd) {
        int root = nbrhd[inhd];
        marker[root] = -1;
        int rchsze = 0, novrlp = 0, deg1 = 0;
        bool more = true;
        while (more) {
            more = false;
            for (int64_t j = xadj[root]; j < xadj[root + 1]; ++j) {
                const int nabor = adjncy[j];
                if (nabor < 0) {
                    root = -nabor;
                    more = true;
                    break;
                }
                if (nabor == 0) break;
                // Marker 0 is a node outside the list being updated and adds to deg1; 1 is a
                // member of that list and joins the overlap; 2 was handled before.
                const int mark = marker[nabor];
                if (mark < 0) continue;
                if (mark == 0) {
                    rchset[++rchsze] = nabor;
                    deg1 += qsize[nabor];
                    marker[nabor] = 1;
                } else if (mark == 1) {
                    ovrlp[++novrlp] = nabor;
                    marker[nabor] = 2;
                }
            }
        }
        int head = 0, mrgsze = 0;
        for (int iov = 1; iov <= novrlp; ++iov) {
            const int node = ovrlp[iov];
            bool outside = false;
            for (int64_t j = xadj[node]; j < xadj[node + 1]; ++j)
                if (adjncy[j] > 0 && marker[adjncy[j]] == 0) {
                    outside = true;
                    break;
                }
            if (outside) {
                marker[node] = 1;
                continue;
            }
            mrgsze += qsize[node];
            marker[node] = -1;
            // Hangs the chain gathered so far behind node's own chain: after node 4 alone, node 7
            // gets qlink[7] = 4 and becomes head. Marker -1 hides the merged nodes, and the final
            // head is then raised to 2.
            int lnode = node;
            while (qlink[lnode] > 0) lnode = qlink[lnode];
            qlink[lnode] = head;
            head = node;
        }
        if (head > 0) {
            qsize[head] = mrgsze;
            deg[head] = deg0 + deg1 - 1;
            marker[head] = 2;
        }
        marker[nbrhd[inhd]] = 0;
        for (int irch = 1; irch <= rchsze; ++irch) marker[rchset[irch]] = 0;
    }
}

// Degree update of the nodes list[1..nlist].
void qmdupd(const int64_t* xadj, const int* adjncy, int nlist, const int* list, int* deg,
            int* qsize, int* qlink, int* marker, int* rchset, int* nbrhd) {
    if (nlist <= 0) return;
    int deg0 = 0, nhdsze = 0;
    for (int il = 1; il <= nlist; ++il) {
        const int node = list[il];
        // The listed nodes form a clique after the elimination, so their total weight counts in
        // each new degree.
        deg0 += qsize[node];
        for (int64_t j = xadj[node]; j < xadj[node + 1]; ++j) {
            const int nabor = adjncy[j];
            if (nabor <= 0) continue;
            if (marker[nabor] != 0 || deg[nabor] >= 0) continue;
            marker[nabor] = -1;
            nbrhd[++nhdsze] = nabor;
        }
    }
    if (nhdsze > 0)
        qmdmrg(xadj, adjncy, deg, qsize, qlink, marker, deg0, nhdsze, nbrhd, rchset,
               nbrhd + nhdsze);
    for (int il = 1; il <= nlist; ++il) {
        const int node = list[il];
        const int mark = marker[node];
        if (mark > 1 || mark < 0) continue;
        marker[node] = 2;
        int rchsze = 0, nh = 0;
        qmdrch(node, xadj, adjncy, deg, marker, rchsze, rchset, nh, nbrhd);
        // List members are marked, so the search returns outside nodes only: deg0 = 4 and an
        // outside weight of 3 give degree 6.
        int deg1 = deg0;
        for (int irch = 1; irch <= rchsze; ++irch) {
            deg1 += qsize[rchset[irch]];
            marker[rchset[irch]] = 0;
        }
        deg[node] = deg1 - 1;
        for (int inhd = 1; inhd <= nh; ++inhd) marker[nbrhd[inhd]] = 0;
    }
}

// Quotient transformation after eliminating root: its reach set is stored
// in its own storage, continued in the storages of the absorbed nodes.
void qmdqt(int root, const int64_t* xadj, int* adjncy, const int* marker, int rchsze,
           const int* rchset, const int* nbrhd) {
    int irch = 0, inhd = 0, node = root;
    for (;;) {
        const int64_t jstrt = xadj[node];
        // The last slot of each storage is kept for the link or the closing 0, so 4 slots hold 3
        // nodes.
        const int64_t jstop = xadj[node + 1] - 2;
        for (int64_t j = jstrt; j <= jstop; ++j) {
            adjncy[j] = rchset[++irch];
            if (irch >= rchsze) {
                adjncy[j + 1] = 0;
                goto relink;
            }
        }
        {
            const int link = adjncy[jstop + 1];
            if (link < 0) {
                node = -link;
            } else {
                node = nbrhd[++inhd];
                adjncy[jstop + 1] = -node;
            }
        }
    }
relink:
    for (int i = 1; i <= rchsze; ++i) {
        const int x = rchset[i];
        // Merged nodes need no link. In the list of each other node, one entry naming an absorbed
        // node is replaced by root, through which the new reach set is found.
        if (marker[x] < 0) continue;
        for (int64_t j = xadj[x]; j < xadj[x + 1]; ++j) {
            const int nabor = adjncy[j];
            if (nabor > 0 && marker[nabor] < 0) {
                adjncy[j] = root;
                break;
            }
        }
    }
}

}  // namespace

void mmd_fail_allocation_at(int k) { failAllocationAt = k; }

// Keeps dense and lengths in descending order of length, with equal lengths in order of arrival.
// With cap 3 and lengths 9 7 5, a new 8 gives 9 8 7 and drops the 5; a new 4 changes nothing.
void insertByDegree(int node, int len, int cap, int& count, int* dense, int* lengths) {
    // Move down from the end: every shorter stored entry moves one place up,
    // the last one falling off at the capacity.
    int k = count;
    while (k >= 1 && lengths[k] < len) {
        if (k + 1 <= cap) {
            lengths[k + 1] = lengths[k];
            dense[k + 1] = dense[k];
        }
        --k;
    }
    if (k + 1 <= cap) {
        lengths[k + 1] = len;
        dense[k + 1] = node;
    }
    if (count < cap) ++count;
}

// Nodes whose list exceeds ten times the mean length are dense, at most kMaxDense of them, longest
// first: a mean of 4 needs 41 entries. rank is the place in dense for these and count + 1 for the
// rest, so rank > count tests for an ordinary node.
int findDense(int n, const int64_t* xadj, int* lengths, int* dense, int* rank) {
    int count = 0;
    if (n > 0) {
        const double mean = static_cast<double>(xadj[n + 1] - xadj[1]) / n;
        for (int i = 1; i <= n; ++i) {
            const int64_t len = xadj[i + 1] - xadj[i];
            if (static_cast<double>(len) > 10.0 * mean)
                insertByDegree(i, static_cast<int>(len), kMaxDense, count, dense, lengths);
        }
    }
    for (int i = 1; i <= n; ++i) rank[i] = count + 1;
    for (int k = 1; k <= count; ++k) rank[dense[k]] = k;
    return count;
}

// A dense node keeps a list of just itself, so qmdOrder still numbers all n nodes and mrgord can
// move it to the end afterwards.
void dropDense(int n, const int64_t* xadj, const int* adjncy, const int* rank, int ndense,
               int64_t* rxadj, int* radjncy) {
    int64_t pos = 1;
    for (int i = 1; i <= n; ++i) {
        rxadj[i] = pos;
        if (rank[i] <= ndense) {
            radjncy[pos++] = i;
            continue;
        }
        for (int64_t q = xadj[i]; q < xadj[i + 1]; ++q)
            if (rank[adjncy[q]] > ndense) radjncy[pos++] = adjncy[q];
    }
    rxadj[n + 1] = pos;
}

// Repeatedly eliminates a node of degree at most thresh and overwrites adjncy with quotient lists.
// perm[num+1..n] holds the nodes without a number yet, deg = -1 marks an eliminated node, and
// marker < 0 one that was merged away or absorbed.
void qmdOrder(int n, int64_t* xadj, int* adjncy, int* perm, int* iperm, int* deg, int* marker,
              int* rchset, int* nbrhd, int* qsize, int* qlink) {
    int mindeg = n;
    for (int node = 1; node <= n; ++node) {
        perm[node] = node;
        iperm[node] = node;
        marker[node] = 0;
        qsize[node] = 1;
        qlink[node] = 0;
        const int ndeg = static_cast<int>(xadj[node + 1] - xadj[node]);
        deg[node] = ndeg;
        if (ndeg < mindeg) mindeg = ndeg;
    }
    int num = 0;
    int search = 1, thresh = mindeg;
    mindeg = n;
    while (num < n) {
        if (search < num + 1) search = num + 1;
        int node = 0;
        for (int j = search; j <= n; ++j) {
            const int x = perm[j];
            if (marker[x] < 0) continue;
            if (deg[x] <= thresh) {
                node = x;
                search = j;
                break;
            }
            if (deg[x] < mindeg) mindeg = deg[x];
        }
        // Nothing is left at or below thresh: it rises to the smallest degree noted, and the scan
        // begins again at the first unnumbered place.
        if (node == 0) {
            search = 1;
            thresh = mindeg;
            mindeg = n;
            continue;
        }
        marker[node] = 1;
        int rchsze = 0, nhdsze = 0;
        qmdrch(node, xadj, adjncy, deg, marker, rchsze, rchset, nhdsze, nbrhd);
        // The whole supernode is numbered at once by swapping places: with num = 3, nx at place 5
        // and perm[3] = 2, node 2 moves to place 5 and nx to place 3.
        for (int nx = node; nx > 0; nx = qlink[nx]) {
            ++num;
            const int np = iperm[nx];
            const int ip = perm[num];
            perm[np] = ip;
            iperm[ip] = np;
            perm[num] = nx;
            iperm[nx] = num;
            deg[nx] = -1;
        }
        if (rchsze <= 0) continue;
        // The lists of this elimination stay at the front of rchset and nbrhd, as they are needed
        // again below; the update works behind them.
        qmdupd(xadj, adjncy, rchsze, rchset, deg, qsize, qlink, marker, rchset + rchsze,
               nbrhd + nhdsze);
        marker[node] = 0;
        for (int irch = 1; irch <= rchsze; ++irch) {
            const int x = rchset[irch];
            if (marker[x] < 0) continue;
            marker[x] = 0;
            const int ndeg = deg[x];
            if (ndeg < mindeg) mindeg = ndeg;
            // A node at or below thresh becomes the next target: thresh drops to its degree, the
            // old thresh becomes the fallback in mindeg, and the search resumes at its place.
            if (ndeg > thresh) continue;
            mindeg = thresh;
            thresh = ndeg;
            search = iperm[x];
        }
        if (nhdsze > 0) qmdqt(node, xadj, adjncy, marker, rchsze, rchset, nbrhd);
    }
}

void mrgord(int n, const int* rank, int ndense, const int* dense, int* perm, int* iperm) {
    int lp = ndense;
    for (int k = 1; k <= n; ++k)
        if (rank[perm[k]] > ndense) ++lp;
    if (lp != n) {
        unit_write(kStdoutUnit, "(1x,a,i5,a,i5)",
                   {ftn_text("mrgord: IMPOSSIBLE. lp = "), ftn_int(lp), ftn_text(" n = "),
                    ftn_int(n)});
        std::fflush(stdout);
        std::exit(1);
    }
    // lp never passes k, so compacting in place overwrites no unread entry. Dense nodes then
    // follow in reverse, the longest list last.
    lp = 0;
    for (int k = 1; k <= n; ++k)
        if (rank[perm[k]] > ndense) perm[++lp] = perm[k];
    for (int k = ndense; k >= 1; --k) perm[++lp] = dense[k];
    for (int k = 1; k <= n; ++k) iperm[perm[k]] = k;
}

// w.deg first carries the dense lengths and is then overwritten by qmdOrder, while w.rank and
// w.dense have to survive for mrgord.
void mmdDense(int n, const int64_t* xadj, const int* adjncy, int* perm, int* iperm, MmdWork& w) {
    const int ndense = findDense(n, xadj, w.deg, w.dense, w.rank);
    dropDense(n, xadj, adjncy, w.rank, ndense, w.xadj, w.adjncy);
    qmdOrder(n, w.xadj, w.adjncy, perm, iperm, w.deg, w.marker, w.rchset, w.nbrhd, w.qsize,
             w.qlink);
    if (ndense > 0) mrgord(n, w.rank, ndense, w.dense, perm, iperm);
}

// Answers 0, or 2 when an allocation fails, in which case perm and iperm are untouched.
int mmdOrder(int n, int64_t nadj, const int64_t* xadj, const int* adjncy, int* perm,
             int* iperm) {
    (void)nadj;
    if (n <= 0) return 0;
    const int64_t len = xadj[n + 1] - xadj[1] + 2;
    int* ints[9] = {};
    int64_t* xw = nullptr;
    int* aw = nullptr;
    bool ok = true;
    // wk1..wk7 and wk10 of n+1, wk11 of the dense capacity, wk8 the lists,
    // wk9 the pointers.
    for (int k = 0; k < 8 && ok; ++k) ok = (ints[k] = allocate<int>(n + 2)) != nullptr;
    if (ok) ok = (aw = allocate<int>(len)) != nullptr;
    if (ok) ok = (xw = allocate<int64_t>(n + 2)) != nullptr;
    if (ok) ok = (ints[8] = allocate<int>(kMaxDense + 2)) != nullptr;
    int rc = 2;
    if (ok) {
        MmdWork w{ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], ints[6],
                  aw,      xw,      ints[7], ints[8]};
        mmdDense(n, xadj, adjncy, perm, iperm, w);
        rc = 0;
    }
    for (int* p : ints) delete[] p;
    delete[] xw;
    delete[] aw;
    return rc;
}
