// The partitioned solver's order of the saddle-point matrix: sparse
// columns, dense columns, sparse rows, dense rows, each in increasing
// caller index. The reduced numbering of the factorisation is position
// minus the number of sparse columns.
#pragma once

struct DspsiOrder {
    int n = 0, m = 0, nd = 0, md = 0, ns = 0, ms = 0;
    int* iperm = nullptr;  // [n+m+1] position -> caller index; [0] = -1
    int* invp = nullptr;   // [n+m+1] caller index -> position; [0] = -1
};
DspsiOrder& dspsi_order();

// Dense columns dsval[0..nin-1] and rows dscst[0..min-1] (caller indices,
// rows 1..m). 0, or 2 when out of memory.
int setOrder(int nin, const int* dsval, int min, const int* dscst, int n, int m);
// The caller's index of reduced position k.
int densePartIndex(int k);
// Frees the order.
void freeOrder();
