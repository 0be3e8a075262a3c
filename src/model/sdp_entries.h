// The semidefinite data of the current System as the solver side reads it:
// plain functions (no expression types), zeros and nothing without data.
// Entries are in sorted order; rows and columns 1-based.
#pragma once

void sdpdata_model_sizes(int* nblk, int* lenx, int* lena);
void sdpdata_model_vind(int* vind);
void sdpdata_model_header(int* adim, int* ahead);
void sdpdata_model_elems(int* rows, int* cols, double* vals);
void sdpdata_model_values(double* xval, double* aval);
void sdpdata_model_headers(int* adim, int* xhead, int* ahead);
void sdpdata_model_velems(int* rows, int* cols, double* vals);
void sdpdata_model_degrees(int* degrees);
int sdpdata_model_has_entry(int var);
// Variable var (from 1) fixed at the value by the cleaning: its entries go
// into the blocks' constants. 1 when folded (affine data only), else 0.
int sdpdata_model_fold_fixed(int var, double value);
// 1 when variable var (from 1) was so folded.
int sdpdata_model_folded(int var);
// The function number (from 0) of each block's matrix constraint.
void sdpdata_model_block_functions(int* funcs);
// Each element's constant part, fixed variables' terms included.
void sdpdata_model_constants(double* vals);
// The switch of the nonlinear semidefinite methods (rebuilds the entry
// list of the current System's data when it changes).
void sdpdata_set_nonlinear_mode(int on);
