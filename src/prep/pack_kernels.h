// Packing of the per-owner element lists into compressed arrays, the fold of
// fixed variables out of quadratic terms, the bucketed quadratic store, the
// sorts, the sorted linked-list insertion and small utilities.
//
// Lists: a head per owner (1-based owners, heads[o - 1]; 0 = empty) and per
// node (1-based positions, arrays [p - 1]) the other index, the next node
// (0 ends the list) and, where present, a value. The packers are generic in
// which index owns the lists: owner_map maps an owner to its packed group
// (negative: removed), other_map maps the other index to the stored one
// (other_map[k - 1] for k >= 1; the other index 0, a row's constant term,
// is stored as 0).
#pragma once
#include <cstdint>

// Linear part by mapped owner 0..M, duplicates merged, the other indices
// ascending within a group. Two sources: the lists (nel0 nodes) and a flat
// list of nela entries. il has M + 2 entries (il[c] for c = 0..M+1, 1-based
// positions into jl/al); count := entries kept.
int gnlpck(const int32_t& nown, const int32_t& M, const int32_t* other_map, const int32_t* owner_map,
           const int32_t& nel0, const int32_t* heads, const int32_t* node_other, const int32_t* node_next,
           const double* node_val, const int32_t& nela, const int32_t* flat_owner, const int32_t* flat_other,
           const double* flat_val, int32_t& count, int32_t* il, int32_t* jl, double* al);

// Pattern by owner: ptr[c] (c = 0.. last mapped owner + 1) and the mapped
// other indices; count := entries. With nelem < 1, count and ptr[0] are 0.
int gngpck(const int32_t& nown, const int32_t* other_map, const int32_t* owner_map, const int32_t& nelem,
           const int32_t* heads, const int32_t* node_other, const int32_t* node_next, int32_t* ptr,
           int32_t* idx, int32_t& count);

// Quadratic structure by column: colptr[c - 1] (c = 1..n+1, 1-based pair
// positions), per pair the partner column pj[] and its first term position
// tptr[] (one more entry closing the last pair), per term the row trow[] and
// coefficient tval[]. npair / nterm := the counts.
int gnqpck(const int32_t& nvar, const int32_t* col_map, const int32_t* row_map, const int32_t* heads,
           const int32_t* node_partner, const int32_t* node_next, const int32_t* node_fun,
           const double* node_val, int32_t* colptr, int32_t* pj, int32_t* tptr, int32_t* trow, double* tval,
           int32_t& npair, int32_t& nterm);

// Hessian pattern for the Hessian method iquas (0 exact list, 1 dense lower
// triangle, 2 diagonal, 3 limited memory): ptr[c - 1] for c = 1..n+1, row
// indices rows[] with room for neh01 entries; neh := entries.
int gnhpck(const int32_t& nvar, const int32_t& n, const int32_t& iquas, const int32_t& neh01,
           const int32_t* col_map, const int32_t* heads, const int32_t* node_partner, const int32_t* node_next,
           int32_t* ptr, int32_t* rows, int32_t& neh);

// Fixed variables out of the functions. Linear list by function (lfirst,
// lcol, lnext, lval; column 0 a constant), quadratic list by variable
// (qhead, qpartner, qnext, qfun, qval). Mode 0 accumulates fconst[f - 1]
// and counts the added terms; mode 1 counts and writes them into (arow,
// acol, aval), at most `room` of them (more: ierr 10, nothing past room).
int fixed_var_fold(const int32_t& mode, const int32_t& nvar, const int32_t& nfnc, const int32_t* lfirst,
                   const int32_t* lcol, const int32_t* lnext, const double* lval, const int32_t* qhead,
                   const int32_t* qpartner, const int32_t* qnext, const int32_t* qfun, const double* qval,
                   const int32_t* fixed, const double* x, double* fconst, int32_t& count, const int32_t& room,
                   int32_t* arow, int32_t* acol, double* aval, int32_t& ierr);

// Bucketed quadratic elements (bucket 1..n), by job: 0 count, 1 counts to
// starting offsets, 2 place (i, j, value), 3 sort each bucket by (j, i),
// merge repeats, then counters[b - 1] := 1-based head of bucket b (0 when
// empty) and links[] := 1-based next of each entry (0 at a bucket's last).
// Entry arrays first[], second[], values[], links[] are indexed from 0.
int quad_bucket_build(const int32_t& job, const int32_t& n, const int32_t& bucket, const int32_t& i,
                      const int32_t& j, const double& value, int32_t& total, int32_t* counters,
                      int32_t* links, int32_t* first, int32_t* second, double* values);

// Sorts positions lo..hi (1-based) ascending by key, companions alongside.
int quicksort_key_val(int32_t lo, int32_t hi, int32_t* key, double* val);
int quicksort_key3_val(int32_t lo, int32_t hi, int32_t* key, int32_t* c1, int32_t* c2, double* val);

int swap_int(int32_t& a, int32_t& b);

// nearest := x rounded, halves away from zero; flag := 1 when
// |nearest - x| < epsint.
int nearest_int_check(const double& x, int32_t& flag, double& nearest);

// Inserts node `node` with key `key` into list L (heads[L - 1], next[],
// keys[]; 1-based nodes) in ascending key order; code 10 and nothing changed
// when the key is there already. The caller stores the key of the node.
int sorted_list_insert(const int32_t& L, const int32_t& key, const int32_t& node, int32_t* heads,
                       int32_t* next, const int32_t* keys, int32_t& code);

// The "[Hx]" pattern (ptr[c - 1], c = 1..n+1; rows[]) at trace level 3 or
// more, on the report unit.
int dishxp(const int32_t& n, const int32_t* ptr, const int32_t* rows);

// Pivot tolerance of the Cholesky kernels: eps, when given, becomes the
// stored tolerance; at print level 2 or more it is printed.
int CHPRM(const double* eps, const int32_t& print_level);
double chprm_tolerance();
