// Translation of the current System into weighted-CSP data, and the
// packing of triplets into compressed rows.
#pragma once

#include <vector>

#include "runtime/block.h"

class Bound;

// What the driver receives from one translation.
struct WcspProblem {
    int n = 0;                       // WCSP variables
    std::vector<int> largestIndex;   // per variable
    int m = 0;                       // constraints (rows and the objective)
    int g = 0;                       // all-different groups
    std::vector<double> weight, weightA, weightB;  // m + g
    std::vector<int> kind;           // m: 1 linear, 2 nonlinear
    std::vector<int> boundType;      // m
    std::vector<double> lower, upper;  // m
    std::vector<int> rowStart, rowVars;          // m + 1, per constraint
    std::vector<int> groupStart, groupVars;      // g + 1, per group
    int maximize = 0;
};

// 0, or the KELVO number of the refusal (its subject in wcsp_error_subject).
int wcsp_translate_model(WcspProblem& out);

// Compressed rows from (row, column[, value]) triplets: counting placement,
// each row sorted by column; equal columns merged (values summed) unless
// keepDuplicates. rowStart has r + 1 entries; columns and values t.
void pack_triplets(int keepDuplicates, int r, int t, const int* rows, const int* cols, const double* vals,
                   int* count, int* rowStart, int* colsOut, double* valsOut);
// The same into vectors it sizes (values only when vals is given).
void pack_triplets_alloc(int keepDuplicates, int r, int t, const int* rows, const int* cols,
                         const double* vals, int* count, std::vector<int>& rowStart,
                         std::vector<int>& colsOut, std::vector<double>* valsOut);
// The same into growable blocks sized to r + 1, t and t first.
void wcsp_pack_into_blocks(int keepDuplicates, int r, int t, const int* rows, const int* cols,
                           const double* vals, int* count, Block<int>& rowStart, Block<int>& colsOut,
                           Block<double>& valsOut);
// Sorts keys[lo..hi] ascending, moving vals (when given) along.
void quicksort_keys(int* keys, int lo, int hi, double* vals);
// The values allowed by a bound record of (kind, lower, upper).
std::vector<double> filter_domain_by_bound(int n, const double* values, int kind, double lower, double upper);
// Debug print of compressed rows.
void dispPack(const char* title, int r, int t, const int* rowStart, const int* cols, const double* vals);

// Kind and limits of a bound record through the module's seams (kind 4,
// infinite limits when unknown).
int wcsp_bound_kind(const Bound* b);
void wcsp_bound_limits(const Bound* b, double* lower, double* upper);

// Resets the nonlinear evaluation's local-number map over the engine's
// graph: sized to its node count and filled with -1.
void resetLocalMap();
std::vector<int>& wcsp_local_map();
// Frees the map and the build tables that only the constraints' preprocessing
// reads (row coefficients, constant terms, quadratic elements), once every
// constraint is built; the search and the result do not read them.
void wcsp_release_preprocess_data();
