/*
 * Turns the pattern of a symmetric matrix and an ordering into the symbolic data of a multifrontal
 * factor. smfct0 builds the elimination tree, renumbers it in postorder, composing perm and invp
 * with it, and reduces each row of L to the leaves of its subtree. smfct2 expands these leaves
 * into ascending column lists. From the lists setbro marks columns of equal structure, nsflop
 * estimates the work and mfsym forms supernodes and plays through the stack of update matrices.
 * nscmpr overwrites the column pointers these three read, so it has to follow them. Arrays are
 * used from index 1.
 */
#include "sparse/gs_symbolic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "prep/trace_units.h"

// Does not return, and callers rely on that: genbtq would otherwise go on to write btree[-2].
void gs_stop() {
    std::fflush(stdout);
    std::exit(1);
}

// Both halves of the pattern are needed, since a neighbour ordered before i can lie on either side
// of the diagonal in the unpermuted matrix.
void gnetre(int n, const int64_t* ihd, const int* jnum, const int* perm, const int* invp,
            int* parent, int* ancestor) {
    for (int i = 1; i <= n; ++i) {
        parent[i] = 0;
        ancestor[i] = 0;
        const int col = perm[i];
        for (int64_t q = ihd[col]; q < ihd[col + 1]; ++q) {
            int r = invp[jnum[q]];
            if (r >= i) continue;
            // Climb with path compression; stop at a node already joined to i.
            while (ancestor[r] != 0 && ancestor[r] != i) {
                const int next = ancestor[r];
                ancestor[r] = i;
                r = next;
            }
            // A node without an ancestor is still a root and becomes a son of i. Example: with
            // parent[1] = 3, an entry 1 in column 5 moves ancestor[1] from 3 to 5, climbs to 3 and
            // sets parent[3] = 5.
            if (ancestor[r] == 0) {
                ancestor[r] = i;
                parent[r] = i;
            }
        }
    }
    // The remaining roots hang on the virtual node n + 1, so later walks have a single start;
    // parent needs n + 1 entries.
    for (int i = 1; i <= n; ++i)
        if (parent[i] == 0) parent[i] = n + 1;
    parent[n + 1] = 0;
}

// btree[2p-1] holds the first son of p and btree[2v] the next brother of v. Sons 2 and 5 of node 7
// give btree[13] = 2 and btree[4] = 5.
void genbtq(int n, const int* parent, int* btree, int* lastSon) {
    for (int k = 1; k <= n + 1; ++k) {
        btree[2 * k - 1] = 0;
        btree[2 * k] = 0;
        lastSon[k] = -1;
    }
    for (int v = 1; v <= n + 1; ++v) {
        const int p = parent[v];
        if (p <= 0) continue;
        if (btree[2 * p - 1] == 0) {
            btree[2 * p - 1] = v;
        } else {
            if (lastSon[p] < 0) {
                std::fputs("genbtq: Impossible\n", stdout);
                gs_stop();
            }
            btree[2 * lastSon[p]] = v;
        }
        lastSon[p] = v;
    }
}

// pordr maps old numbers to new ones and wk1 maps them back; parent and btree stay in the old
// numbering, parnt and nch use the new one. Afterwards a subtree occupies consecutive numbers
// ending at its root, which gnleaf and walkRow depend on.
void pstodr(int n, const int* parent, const int* btree, int* pordr, int* wk1, int* desc,
            int* perm, int* invp, int* parnt, int* nch) {
    for (int k = 1; k <= n + 1; ++k) desc[k] = 0;
    int count = 0;
    // Depth-first from the virtual root, first son first; a node is numbered
    // when it is left.
    int v = btree[2 * (n + 1) - 1];
    while (v != 0 && count < n) {
        while (btree[2 * v - 1] != 0) v = btree[2 * v - 1];
        for (;;) {
            pordr[v] = ++count;
            const int p = parent[v];
            // desc[v] is final here because the sons of v were numbered before it.
            if (p >= 1 && p <= n) desc[p] += desc[v] + 1;
            if (count >= n) break;
            if (btree[2 * v] != 0) {
                v = btree[2 * v];
                break;
            }
            v = p;
            if (v == n + 1 || v == 0) {
                v = 0;
                break;
            }
        }
        if (count >= n) break;
    }
    for (int k = 1; k <= n; ++k) wk1[pordr[k]] = k;
    for (int i = 1; i <= n; ++i) {
        // invp alone carries the composition; perm is rebuilt from it.
        invp[i] = pordr[invp[i]];
        perm[invp[i]] = i;
    }
    for (int k = 1; k <= n; ++k) {
        const int old = wk1[k];
        nch[k] = desc[old];
        const int p = parent[old];
        parnt[k] = (p >= 1 && p <= n) ? pordr[p] : n + 1;
    }
    parnt[n + 1] = 0;
}

// Only the leaves of a row's subtree are kept, because climbing parnt from them recovers the other
// columns. A row with nothing before its diagonal gets an empty range.
void gnleaf(int n, const int64_t* ihd, const int* jnum, const int* perm, const int* invp,
            const int* nch, int* adp, int64_t* xleaf, int* leaf) {
    int64_t next = 1;
    for (int j = 1; j <= n; ++j) {
        xleaf[j] = next;
        const int col = perm[j];
        int m = 0;
        for (int64_t q = ihd[col]; q < ihd[col + 1]; ++q) {
            const int r = invp[jnum[q]];
            if (r < j) adp[++m] = r;
        }
        if (m == 0) continue;
        std::sort(adp + 1, adp + m + 1);
        int prev = 0;
        for (int t = 1; t <= m; ++t) {
            const int r = adp[t];
            if (r == prev) continue;  // a pattern entry given twice
            // The subtree of r covers r - nch[r] to r. For r = 5 with nch 2 that is 3..5: prev = 2
            // makes 5 a leaf, while prev = 3 does not, as the climb from 3 reaches 5. Testing only
            // the previous entry works because the rows are sorted.
            if (prev == 0 || prev < r - nch[r]) leaf[next++] = r;
            prev = r;
        }
    }
    xleaf[n + 1] = next;
}

namespace {

// Calls visit(c) for every column c in which row i of L has a strictly lower
// entry: the paths from the row subtree's leaves towards i.
template <class Visit>
void walkRow(int i, const int* parnt, const int64_t* xleaf, const int* leaf, Visit visit) {
    const int64_t s = xleaf[i];
    const int64_t e = xleaf[i + 1] - 1;
    if (e < s) return;
    for (int64_t q = s; q < e; ++q) {
        const int b = leaf[q + 1];
        // In postorder an ancestor of this leaf at or beyond b is b or also an ancestor of b, so a
        // later walk covers it. Columns are therefore visited once each, in ascending order.
        for (int v = leaf[q]; v < b; v = parnt[v]) visit(v);
    }
    for (int v = leaf[e]; v < i && v != 0; v = parnt[v]) visit(v);
}

}  // namespace

// Job 1 stores the columns in jcol; otherwise they are only counted and jcol may be null. irln
// receives row pointers and the diagonal is not counted. On overflow ir is 10 and lencol is left
// unset.
void gnclno(int job, int n, const int* parnt, const int64_t* xleaf, const int* leaf,
            int64_t* irln, int* jcol, int64_t maxlen, int64_t& lencol, int& ir) {
    ir = 0;
    int64_t pos = 1;
    for (int i = 1; i <= n; ++i) {
        irln[i] = pos;
        bool over = false;
        int overNode = 0;
        walkRow(i, parnt, xleaf, leaf, [&](int v) {
            if (job == 1) {
                if (pos > maxlen) {
                    // The visitor cannot end the walk, so later columns of the row land here too;
                    // the first refused one is kept for the message.
                    if (!over) overNode = v;
                    over = true;
                    return;
                }
                jcol[pos] = v;
            }
            ++pos;
        });
        if (over) {
            unit_write(kStdoutUnit, "(1x,a,i10)", {ftn_text("Too many non zero on L"), ftn_int(overNode)});
            ir = 10;
            return;
        }
    }
    irln[n + 1] = pos;
    lencol = pos - 1;
}

// Job 0 stops after the tree of the given order and leaves perm, invp and lencol untouched.
// Otherwise wk2 holds the tree in the old numbering, and wk3 serves in turn as ancestors, last
// sons and descendant counts.
void smfct0(int job, int n, int64_t nz, const int64_t* ihd, const int* jnum, int* perm,
            int* invp, int* wk1, int* wk2, int* wk3, int* btree, int* parnt, int* pordr,
            int* nch, int* leaf, int64_t* xleaf, int* adp, int64_t& lencol, int64_t* irln,
            int& ir) {
    (void)nz;
    ir = 0;
    if (job == 0) {
        gnetre(n, ihd, jnum, perm, invp, parnt, wk3);
        return;
    }
    gnetre(n, ihd, jnum, perm, invp, wk2, wk3);
    genbtq(n, wk2, btree, wk3);
    pstodr(n, wk2, btree, pordr, wk1, wk3, perm, invp, parnt, nch);
    gnleaf(n, ihd, jnum, perm, invp, nch, adp, xleaf, leaf);
    int code = 0;
    gnclno(0, n, parnt, xleaf, leaf, irln, nullptr, 0, lencol, code);
    if (code != 0) {
        unit_write(kStdoutUnit, "(1x,a,i10)",
                   {ftn_text("smfct0: Impossible. ir(gnclno(job=0)) = "), ftn_int(code)});
        gs_stop();
    }
}

// Counts the entries per column, then places them in a second pass. lencol must include the n
// diagonals, which the count from gnclno leaves out; otherwise the check below ends the run.
void gnlstr(int n, int64_t lencol, const int* parnt, const int* pordr, const int64_t* xleaf,
            const int* leaf, int64_t* irln, int* jrln, int& ir) {
    (void)pordr;
    ir = 0;
    for (int i = 1; i <= n + 1; ++i) irln[i] = 0;
    int64_t lncol0 = 0;
    for (int i = 1; i <= n; ++i) {
        walkRow(i, parnt, xleaf, leaf, [&](int v) { ++irln[v]; });
        ++irln[i];
    }
    int64_t run = 1;
    for (int j = 1; j <= n; ++j) {
        lncol0 += irln[j];
        run += irln[j];
        irln[j] = run;  // one past the last position of column j
    }
    if (lncol0 != lencol) {
        unit_write(kStdoutUnit, "(1x,a,i12,a,i12)",
                   {ftn_text("smfct2: Impossible lncol0 = "), ftn_int(lncol0),
                    ftn_text(" lencol = "), ftn_int(lencol)});
        gs_stop();
    }
    // Rows from the last down, so every column ends up ascending.
    for (int i = n; i >= 1; --i) {
        walkRow(i, parnt, xleaf, leaf, [&](int v) { jrln[--irln[v]] = i; });
        // The larger rows of column i are already placed, so the diagonal comes first. Rows 3, 5,
        // 7 with end pointer 4 land at positions 1, 2, 3, and the pointer finishes on the column's
        // start.
        jrln[--irln[i]] = i;
    }
    irln[n + 1] = lencol + 1;
}

void smfct2(int n, int64_t nz, int64_t lencol, const int* parnt, const int* pordr,
            const int64_t* xleaf, const int* leaf, int64_t* irln, int* jrln, int& ir) {
    (void)nz;
    gnlstr(n, lencol, parnt, pordr, xleaf, leaf, irln, jrln, ir);
}

int cmpiar(int64_t m, const int* a, const int* b) {
    for (int64_t q = 1; q <= m; ++q)
        if (a[q] != b[q]) return 0;
    return 1;
}

int setbro(int n, int64_t lencol, const int* parnt, const int64_t* irln, const int* jrln,
           int* ibrth) {
    (void)lencol;
    int found = 0;
    for (int i = 1; i <= n; ++i) ibrth[i] = 0;
    int i = 1;
    while (i <= n) {
        const int64_t m = irln[i + 1] - irln[i] - 1;
        if (m < 2) {
            ++i;
            continue;
        }
        int same = 0;
        for (int k = i + 1; k <= n; ++k) {
            const int64_t mk = irln[k + 1] - irln[k] - 1;
            // cmpiar reads from index 1, so passing the diagonal's address compares just the rows
            // below it.
            if (mk != m || !cmpiar(m, jrln + irln[i], jrln + irln[k])) break;
            ++same;
        }
        // A group needs at least three consecutive columns; its members then store the first
        // column's number in ibrth.
        if (same < 2) {
            ++i;
            continue;
        }
        found = 1;
        for (int k = i; k <= i + same; ++k) {
            ibrth[k] = i;
            if (parnt[k] != parnt[i]) {
                unit_write(kStdoutUnit, "(1x,a,i5,a,i5,a)",
                           {ftn_text("setbro: column#"), ftn_int(i), ftn_text(" and column#"),
                            ftn_int(k), ftn_text(" should have same parent")});
                unit_write(kStdoutUnit, "(1x,a,i5,a,i5,a,i5,a,i5)",
                           {ftn_text("jpat("), ftn_int(i), ftn_text(") = "), ftn_int(parnt[i]),
                            ftn_text(" jpat("), ftn_int(k), ftn_text(") = "),
                            ftn_int(parnt[k])});
                gs_stop();
            }
        }
        i += same + 1;
    }
    return found;
}

// Replaces row numbers by their positions in nanum: with nanum 4, 7, 9 the list 4, 9 becomes 1, 3.
// Both must ascend, as p never moves back. A list can be converted only once, since its row
// numbers are lost.
void gnrlix(int na, const int* nanum, int64_t len, int* list) {
    int p = 1;
    for (int64_t q = 1; q <= len; ++q) {
        const int row = list[q];
        while (p <= na && nanum[p] < row) ++p;
        if (p > na || nanum[p] != row) {
            unit_write(kStdoutUnit, "(1x,a)", {ftn_text("Invalid index")});
            unit_write(kStdoutUnit, "(1x,a,i10)", {ftn_text("na"), ftn_int(na)});
            for (int t = 1; t <= na; ++t) unit_write(kStdoutUnit, "(1x,i10)", {ftn_int(nanum[t])});
            unit_write(kStdoutUnit, "(1x,a,i10)", {ftn_text("i1"), ftn_int(len)});
            for (int64_t t = 1; t <= len; ++t) unit_write(kStdoutUnit, "(1x,i10)", {ftn_int(list[t])});
            gs_stop();
        }
        list[q] = p;
    }
}

// Passes once over the postordered columns, keeping on nstk the supernodes whose update matrices
// have not been taken. nsasm[k] is the lowest stack slot supernode k assembles, 0 for none. nsnum
// first holds the row numbers of an update matrix, which become positions in the front that takes
// it. parnt is modified.
void mfsym(int n, int printLevel, int64_t lencol, int* parnt, const int64_t* irln,
           const int* jrln, int* nschd, int64_t* nshd, int* nsnum, int* nsasm, int64_t* nsasd,
           int* nstk, int* nanum, int64_t* isds, int64_t* ndstk, int* isj0wk, int ipsep,
           MfsymSizes& out, int& ir) {
    ir = 0;
    out = MfsymSizes();
    for (int k = 1; k <= n + 1; ++k) {
        nsasm[k] = 0;
        nsasd[k] = 0;
    }
    for (int r = 1; r <= n; ++r) isj0wk[r] = 0;
    ndstk[1] = 1;
    nshd[1] = 1;
    nschd[1] = 1;
    int sp = 0;
    int k = 1;
    int j = 1;
    while (j <= n) {
        const int na = static_cast<int>(irln[j + 1] - irln[j]);
        for (int t = 1; t <= na; ++t) {
            const int row = jrln[irln[j] + t - 1];
            nanum[t] = row;
            isj0wk[row] = k;
        }
        int top = sp;
        // Takes off the sons recorded when the previous supernode closed; top keeps their highest
        // slot for the index conversion.
        if (nsasm[k] != 0) sp = nsasm[k] - 1;
        // Extend the supernode while the next column has the same structure.
        for (;;) {
            if (j + 1 > n) {
                j = j + 1;
                break;
            }
            // In postorder column j + 1 has sons only if j is one of them, so here it starts as a
            // leaf with nothing to assemble.
            if (parnt[j] != j + 1) {
                j = j + 1;
                break;
            }
            if (j + 1 == ipsep) {
                unit_write(kStdoutUnit, "(1x,a,36x,a,i10,a)",
                           {ftn_text("before nfgs97(mfgsym)"),
                            ftn_text(", break supernode at ipsep = "), ftn_int(ipsep),
                            ftn_text(" ( beggning of last partition )")});
                j = j + 1;
                break;
            }
            int c = 0;
            while (c < sp) {
                const int child = nstk[sp - c];
                if (parnt[nschd[child + 1] - 1] != j + 1) break;
                ++c;
            }
            bool inFront = true;
            // Being the parent, column j + 1 already contains the rows of j below the diagonal, so
            // finding no row outside the front proves equal structure.
            for (int64_t q = irln[j + 1]; q < irln[j + 2]; ++q)
                if (isj0wk[jrln[q]] != k) {
                    inFront = false;
                    break;
                }
            if (!inFront) {
                // Supernode k is itself a son of j + 1 and will be pushed at sp + 1. With sp = 3
                // and c = 2 the sons fill slots 2 to 4, so nsasm becomes 2.
                nsasm[k + 1] = sp - c + 1;
                nsasd[k + 1] = ndstk[sp - c + 1];
                j = j + 1;
                break;
            }
            // Column j + 1 joins k, and its other sons become sons of k. Their slots lie directly
            // below those already taken, so nsasm[k]..top stays contiguous.
            for (int t = 0; t < c; ++t) {
                if (nsasm[k] == 0) {
                    nsasm[k] = sp;
                    top = sp;
                } else {
                    --nsasm[k];
                }
                nsasd[k] = ndstk[nsasm[k]];
                const int child = nstk[sp];
                parnt[nschd[child + 1] - 1] = nschd[k];
                --sp;
            }
            j = j + 1;
        }
        const int ncol = j - nschd[k];
        // Must precede the push below, which reuses slot nsasm[k] and would lose the lowest son.
        if (nsasm[k] != 0) {
            for (int s = nsasm[k]; s <= top; ++s) {
                const int child = nstk[s];
                gnrlix(na, nanum, nshd[child + 1] - nshd[child], nsnum + nshd[child] - 1);
            }
        }
        out.namax = std::max(out.namax, na);
        out.iemax = std::max(out.iemax, ncol);
        const int nupd = na - ncol;
        // One past the packed pivot columns: na = 5 and nupd = 3 give 5 + 4 = 9 entries, hence 10.
        isds[k] = static_cast<int64_t>(na - nupd) * (na + nupd + 1) / 2 + 1;
        nshd[k + 1] = nshd[k] + nupd;
        for (int t = 1; t <= nupd; ++t) nsnum[nshd[k] + t - 1] = nanum[ncol + t];
        ++sp;
        out.mxnsp = std::max(out.mxnsp, sp);
        nstk[sp] = k;
        // An update matrix takes a packed triangle, 6 entries for 3 rows; ndstk[sp + 1] is the
        // next free position.
        ndstk[sp + 1] = ndstk[sp] + static_cast<int64_t>(nupd) * (nupd + 1) / 2;
        out.mxdst = std::max(out.mxdst, ndstk[sp + 1] - 1);
        ++k;
        // The final pass leaves n + 1 here, so nschd[k + 1] - 1 is the last column for the last
        // supernode too.
        nschd[k] = j;
    }
    out.ns = k - 1;
    out.mxfa = static_cast<int64_t>(out.namax) * (out.namax + 1) / 2;
    out.mxns = nshd[out.ns + 1] - 1;
    if (printLevel > 1) {
        unit_write(kStdoutUnit, "(1x,a,i10,a,i10,a,i10)",
                   {ftn_text("namax :"), ftn_int(out.namax), ftn_text(" iemax :"),
                    ftn_int(out.iemax), ftn_text(" mxnsp :"), ftn_int(out.mxnsp)});
        unit_write(kStdoutUnit, "(1x,a,i10,a,i10,a,i12)",
                   {ftn_text("n :"), ftn_int(n), ftn_text(" N :"), ftn_int(out.ns),
                    ftn_text(" lencol:"), ftn_int(lencol)});
        unit_write(kStdoutUnit, "(1x,a,i12,a,i12)",
                   {ftn_text("mxdst  :"), ftn_int(out.mxdst), ftn_text(" mxfa :"),
                    ftn_int(out.mxfa)});
    }
}

void nsflop(int n, int64_t lencol, const int64_t* irln, double& opfact, double& opsolve) {
    opfact = 0.0;
    for (int j = 1; j <= n; ++j) {
        const double c = static_cast<double>(irln[j + 1] - irln[j]);
        // c includes the diagonal; a column of 4 entries adds (12 + 3) / 2 = 7.5.
        opfact += ((c - 1.0) * c + (c - 1.0)) / 2.0;
    }
    opsolve = 0.5 * n + 2.0 * static_cast<double>(lencol - n);
}

// Keeps the list of each supernode's first column, whose tails are the lists of the others. If
// columns 1 and 2 have 3 and 2 entries and form a supernode, the list of column 3 moves from
// position 6 to 4. Writing never overtakes reading, so this works in place; irln is then indexed
// by supernode.
void nscmpr(int n, int ns, const int* nschd, int64_t* irln, int* jrln, int64_t& lenns) {
    (void)n;
    int64_t pos = 1;
    for (int k = 1; k <= ns; ++k) {
        const int c = nschd[k];
        const int64_t s = irln[c];
        const int64_t e = irln[c + 1];
        irln[k] = pos;
        for (int64_t q = s; q < e; ++q) jrln[pos++] = jrln[q];
    }
    irln[ns + 1] = pos;
    lenns = pos - 1;
}
