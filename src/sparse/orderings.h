// Fill-reducing orderings of a symmetric pattern: the graph from the matrix
// entries, the separation driver with the minimum-local-fill method, the
// minimum-degree ordering with dense nodes, and the small routines they
// share. Graphs are compressed adjacency lists (xadj of n+1 pointers and
// adjncy); perm maps new position -> node and iperm node -> new position.
#pragma once

#include <cstdint>

// Lower structure of the entries (irow[k], jcol[k]), 1-based: each
// off-diagonal pair once, under the larger number, lists sorted. xadj
// receives n+1 pointers (1-based), adjncy the lists; size = n + 2·(distinct
// pairs), the length symAdjacency needs. adjncy must hold nentries items.
void lowerAdjacency(int n, int64_t nentries, const int* irow, const int* jcol, int64_t* xadj,
                    int* adjncy, int64_t& size);
// Full symmetric adjacency in place from lowerAdjacency's output: every list
// holds the node itself and is sorted. adjncy must hold `size` items;
// work has n+1 entries.
void symAdjacency(int n, int64_t* xadj, int* adjncy, int64_t* work);

// Separation driver: over-degree nodes form the separator numbered last,
// the rest is ordered by Mlf. allowed: pivot-allowed flag per node (0-based,
// may be null). Writes perm/iperm (1-based, arrays of n+1 with [0]
// unused), nparts = 1 and parts[0..1] = {0, n}. Answers 0.
int sepOrder(int alpha, int n, int64_t nadj, const int64_t* xadj, const int* adjncy,
             const int* allowed, int* perm, int* iperm, int& nparts, int* parts);

// Quartiles of the degrees deg[0..n-1] (rearranged); work has n entries.
void degreeQuartiles(int n, int* deg, int* work, int& x1, int& x2, int& x3);
// The k-th smallest (1-based within [lo, hi]) of a[lo..hi], rearranging a.
int selectKth(int* a, int lo, int hi, int k);

// Minimum-degree ordering with dense nodes on the full adjacency (1-based,
// self included). Answers 0, or 2 when a work array cannot be allocated.
int mmdOrder(int n, int64_t nadj, const int64_t* xadj, const int* adjncy, int* perm, int* iperm);

// Ascending quicksort with random pivots.
void sortInts(int64_t count, int* a);
// An index drawn uniformly in [lo, hi] from the run's own generator.
int64_t randomPivot(int64_t lo, int64_t hi);

// Minimum-local-fill ordering of one graph (lists 0- or 1-based by `base`;
// only pairs (i, j) with j < i are read). order[k] = base + node at position
// k, position[node] = base + k. allowed (0-based, may be null) restricts the
// choice and is changed. Answers 0, or 2 when not every node was ordered.
int Mlf(int n, int64_t nadj, const int64_t* xadj, const int* adjncy, int* order, int* position,
        int base, int* allowed);

// Routines of the minimum-degree path (1-based arrays).
struct MmdWork {
    int* deg;      // wk1, n+1
    int* marker;   // wk2, n+1
    int* rchset;   // wk3, n+1
    int* nbrhd;    // wk4, n+1
    int* qsize;    // wk5, n+1
    int* qlink;    // wk6, n+1
    int* spare;    // wk7, n+1
    int* adjncy;   // wk8, reduced lists
    int64_t* xadj; // wk9, n+2
    int* rank;     // wk10, n+1
    int* dense;    // wk11, up to 100 dense nodes
};
// The dense nodes (list lengths above ten times the mean, at most the 100
// longest) in decreasing length; rank per node. Answers their count.
int findDense(int n, const int64_t* xadj, int* lengths, int* dense, int* rank);
// Inserts node with length len into the list of at most cap entries kept in
// decreasing length.
void insertByDegree(int node, int len, int cap, int& count, int* dense, int* lengths);
// The reduced adjacency: a dense node keeps only itself, others drop their
// dense neighbours.
void dropDense(int n, const int64_t* xadj, const int* adjncy, const int* rank, int ndense,
               int64_t* rxadj, int* radjncy);
// Quotient minimum degree in place on (xadj, adjncy).
void qmdOrder(int n, int64_t* xadj, int* adjncy, int* perm, int* iperm, int* deg, int* marker,
              int* rchset, int* nbrhd, int* qsize, int* qlink);
// Non-dense nodes in qmdOrder's order, then the dense ones, longest last.
void mrgord(int n, const int* rank, int ndense, const int* dense, int* perm, int* iperm);
void mmdDense(int n, const int64_t* xadj, const int* adjncy, int* perm, int* iperm, MmdWork& w);

// Test hook: the k-th following allocation of mmdOrder fails (-1: none).
void mmd_fail_allocation_at(int k);
