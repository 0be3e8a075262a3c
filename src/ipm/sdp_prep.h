// The semidefinite block structure: the coefficient entries of the
// model's semidefinite data turned into the packed per-(block, variable)
// form F_k(x) = A_{k,0} + sum_j x_j A_{k,j} that the semidefinite methods
// read from the work store, its refresh at a new point and its dump.
#pragma once
#include <cstdint>

// What the solver side reads of the semidefinite data of the current
// system, bound to the model side's entries at start; an unbound entry
// reads as empty data.
// Entries are in sorted order (per block by variable, constants last);
// rows and columns 1-based with row >= column.
struct SdpDataEntries {
    // Block count, element count, entry count.
    void (*sizes)(int* nblk, int* lenx, int* lena) = nullptr;
    // Variable of each entry (1-based, 0 for a constant entry).
    void (*vind)(int* vind) = nullptr;
    // Dimension of each block, first entry of each block (1-based, nblk+1).
    void (*header)(int* adim, int* ahead) = nullptr;
    // Row, column and value of each entry.
    void (*elems)(int* row, int* col, double* val) = nullptr;
    // Current element values (lenx) and entry values (lena).
    void (*values)(double* xval, double* aval) = nullptr;
    // Dimensions, first element and first entry of each block (1-based).
    void (*headers)(int* adim, int* xhead, int* ahead) = nullptr;
    // Row, column and value of each element.
    void (*velems)(int* xrow, int* xcol, double* xval) = nullptr;
    // Degree code of each element (0 constant .. 3 nonlinear).
    void (*degrees)(int* degrees) = nullptr;
    // 1 when the variable (1-based) occurs in an entry.
    int (*has_entry)(int var) = nullptr;
};
SdpDataEntries& sdp_data_entries();
// Back to the model side's entries.
void sdp_data_entries_reset();

// The solver entries over the bound data (zeros and 0 when unbound).
void sdpdata_get_sizes(int* nblk, int* lenx, int* lena);
void sdpdata_get_nblk_lena(int* nblk, int* lena);
int sdpdata_has_entry(int var);

// Keeps the `capacity` pairs with the largest values, values descending
// (lists 1-based in the caller's sense, 0-based arrays here).
void sdp_insert_sorted(double value, int index, int capacity, int* count, double* values, int* indexes);

// Preprocessing set-up, in call order.
void sdpprep_setup_blocks(int nvar);
void sdpprep_load_elems();
void sdpprep_init_tables(int n, int nvar, const int* list);
int sdpprep_count_nonempty(int n);
void sdpprep_list_nonempty(int n, int* list);
void sdpprep_nonempty_pointers(int n, int* pointers);
// Sum over k < count of (p[k+1] - p[k])^2.
int blocksize_sq_sum(const int* p, int count);
// Sum of the squared block dimensions.
int sdpprep_full_size();

void sdpprep_export_blocks(int* arow, int* acol, double* aval, int* amat, int nblk, int* adim, int* ahead, int n,
                           int nnzero, int* ahzero, int* anzero);
void sdpprep_export_elems(int isnlsdp, int xlen, int* xrow, int* xcol, double* xval, int* xhead, int* adim,
                          int nblk, int* ahead);
// New coefficient values at x (the structure stays that of the set-up).
void sdpprep_refresh_values(const double* x, int alen, double* aval, int xlen, double* xval);
void sdpprep_free_values();
// Multiplies the coefficients and element values of the work store's block
// structure by the run's data factors (sdp_scale.h): every entry of block k
// by its block factor, a variable's entries also by 1 / its own factor.
void sdp_apply_data_factors(double* aval, int alen, double* xval, int xlen);
// The highest degree code of the elements (0 constant .. 3 nonlinear; 0
// with no elements).
int sdpprep_max_degree();
// Diagnostic dump of the data on standard output.
void sdpcnf();

// Work-store entries (source "mncCalled.cc"): the structure copy and the
// refresh at the item x. Both return 0.
int sdpprep_copy_entry();
int sdpprep_refresh_entry();

// Scales the variable coefficients of `aval` by 1/c and keeps c as the
// semidefinite scale factor; rsclxx divides them by the kept factor again.
void sclxx(double c);
void rsclxx();

// Drops all module state (between runs and in tests).
void sdpprep_reset();
