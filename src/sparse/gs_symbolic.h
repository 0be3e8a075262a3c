// Symbolic step of the gs solver: elimination tree in postorder, row and
// column structure of L, brother column groups, fundamental supernodes with
// the multifrontal stack, operation counts and the supernodal structure.
//
// Every array is 1-based: element [1] is the first, [0] is never touched.
// Positions into the structure of L (irln, lencol, isds, ndstk, mxdst, mxfa)
// are 64-bit. Internal impossibilities print their line and end the run with
// status 1.
#pragma once

#include <cstdint>

// Elimination tree of the ordered pattern by path compression. `ihd`/`jnum`
// hold the symmetric pattern by columns in the unpermuted numbering; roots
// get parent n+1 and parent[n+1] is 0. `ancestor` is scratch of n+1 entries.
void gnetre(int n, const int64_t* ihd, const int* jnum, const int* perm, const int* invp,
            int* parent, int* ancestor);

// First-son/brother form of the tree `parent` (n+1 nodes, n+1 the virtual
// root): btree[2k-1] first son of k, btree[2k] next brother. `lastSon` is
// scratch of n+1 entries.
void genbtq(int n, const int* parent, int* btree, int* lastSon);

// Postorder of the tree; composes perm/invp with it and renumbers the tree
// into `parnt` and the descendant counts into `nch` (new numbering).
// `parent` is the tree in the old numbering, `wk1` receives the inverse
// postorder, `desc` is scratch of n+1 entries.
void pstodr(int n, const int* parent, const int* btree, int* pordr, int* wk1, int* desc,
            int* perm, int* invp, int* parnt, int* nch);

// Leaves of every row subtree, postordered numbering; `adp` is scratch of n.
void gnleaf(int n, const int64_t* ihd, const int* jnum, const int* perm, const int* invp,
            const int* nch, int* adp, int64_t* xleaf, int* leaf);

// Row counts of L (job 0) or, in fill mode (job 1), also the column numbers
// of each row into jcol[1..maxlen]. irln receives row pointers from 1;
// lencol the strictly lower count. Fill overflow: "Too many non zero on L",
// ir = 10.
void gnclno(int job, int n, const int* parnt, const int64_t* xleaf, const int* leaf,
            int64_t* irln, int* jcol, int64_t maxlen, int64_t& lencol, int& ir);

// job 0: elimination tree into parnt (wk3 ancestor links). job 1: tree,
// first-son/brother form, postorder with the composed permutation,
// row-subtree leaves and row counts.
void smfct0(int job, int n, int64_t nz, const int64_t* ihd, const int* jnum, int* perm,
            int* invp, int* wk1, int* wk2, int* wk3, int* btree, int* parnt, int* pordr,
            int* nch, int* leaf, int64_t* xleaf, int* adp, int64_t& lencol, int64_t* irln,
            int& ir);

// Column structure of L (diagonal included) into irln/jrln; lencol counts
// the diagonal.
void gnlstr(int n, int64_t lencol, const int* parnt, const int* pordr, const int64_t* xleaf,
            const int* leaf, int64_t* irln, int* jrln, int& ir);
void smfct2(int n, int64_t nz, int64_t lencol, const int* parnt, const int* pordr,
            const int64_t* xleaf, const int* leaf, int64_t* irln, int* jrln, int& ir);

// 1 when a[1..m] equals b[1..m], else 0.
int cmpiar(int64_t m, const int* a, const int* b);

// Brother groups: runs of three or more consecutive columns whose strictly
// lower structures (two or more entries) are equal. ibrth[col] = first
// column of its group, or 0. Answers 1 when some column is marked.
int setbro(int n, int64_t lencol, const int* parnt, const int64_t* irln, const int* jrln,
           int* ibrth);

// Rewrites list[1..len] (rows, ascending) into their positions in
// nanum[1..na] (ascending) by one merge pass.
void gnrlix(int na, const int* nanum, int64_t len, int* list);

// Scalars of the supernode step.
struct MfsymSizes {
    int ns = 0;
    int64_t mxdst = 0;
    int64_t mxfa = 0;
    int namax = 0;
    int iemax = 0;
    int mxnsp = 0;
    int64_t mxns = 0;
};

// Fundamental supernodes and the multifrontal stack (the symbolic nfgs97).
// parnt is rewritten: the parent of a supernode's last column becomes the
// first column of its parent supernode. ipsep: first column of the last
// partition (a supernode never crosses it; 1 or less for one partition).
// printLevel > 1 writes the three size lines.
void mfsym(int n, int printLevel, int64_t lencol, int* parnt, const int64_t* irln,
           const int* jrln, int* nschd, int64_t* nshd, int* nsnum, int* nsasm, int64_t* nsasd,
           int* nstk, int* nanum, int64_t* isds, int64_t* ndstk, int* isj0wk, int ipsep,
           MfsymSizes& out, int& ir);

// Operation counts of the factorisation and of one solve.
void nsflop(int n, int64_t lencol, const int64_t* irln, double& opfact, double& opsolve);

// Compresses irln/jrln to one row list per supernode (that of its first
// column); lenns receives the compressed length.
void nscmpr(int n, int ns, const int* nschd, int64_t* irln, int* jrln, int64_t& lenns);

// Ends the run after an impossible state of these routines: status 1.
[[noreturn]] void gs_stop();
