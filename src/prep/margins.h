// Three small steps of preprocessing: the work-space margin before the
// cleaning (almgn), the shift of the row constants into the right-hand
// sides (sftvar) and the zeroed solver vectors (aldvar).
//
// Conventions of the numerical code: arguments by pointer, arrays as a
// pointer to their entry 1 (rows 0..m as a pointer to row 0), work areas as
// a pointer to element 1; an array inside a work area is given by its
// 1-based position.
#pragma once
#include <cstdint>

// Error 10 when the integer or double estimate of the cleaning and the
// structure analysis does not fit from *ist / *idst (shortage recorded for
// "almgn"); 0 otherwise. Nothing is reserved.
int almgn(const int32_t* nvar, const int32_t* nfnc, const int32_t* nl, const int32_t* nq, const int32_t* ng,
          const int32_t* nh, const int32_t* maxint, const int32_t* maxdou, const int32_t* ist, const int32_t* idst,
          int32_t* iret);

// Row counts of the internal form: me equalities, ml lower, mu upper and
// mlu two-sided rows after the objective (row 0).
struct RowCounts {
    int32_t m, me, ml, mu, mlu;
};

// Row constants (a row's first entry on column 0) out of the linear data
// into sfr(0..m), subtracted from ge, gl, gu. il: row starts of rows 0..m
// and the end (positions 1-based into jl, al).
int shift_row_constants(const RowCounts* rows, const int32_t* il, const int32_t* jl, double* al, double* ge,
                        double* gl, double* gu, double* sfr);

// The two shift vectors (columns: n entries, rows: m + 1) at *idst, zeroed,
// then the shift of the row constants. Error 20 on a double shortage.
int sftvar(const RowCounts* rows, const int32_t* n, const int32_t* il, const int32_t* jl, int32_t* colShift,
           int32_t* rowShift, const int32_t* maxdou, int32_t* idst, double* dw, const int32_t* al,
           const int32_t* ge, const int32_t* gl, const int32_t* gu, int32_t* iret);

// The ten solver vectors x, y, s, zl, zu, wl, wu, gi, df, aty back to back
// at *idst with lengths n, m, mi, nlo, nup, mlo, mup, m, n, n, all 0;
// lengths and positions into the two tables. Error 20 on a double shortage.
int aldvar(const int32_t* n, const int32_t* m, const int32_t* mi, const int32_t* nlo, const int32_t* nup,
           const int32_t* mlo, const int32_t* mup, int32_t* lengths, int32_t* pointers, const int32_t* maxdou,
           int32_t* idst, double* dw, int32_t* iret);
