// Phase 10 of preprocessing: the internal form of the numerical methods.
// Columns 1..n are the variables that are not fixed, in blocks by bound
// kind (nl lower only, nu upper only, nlu both, nf free); row 0 is the
// objective, rows 1..m the constraints that are not removed, in blocks me
// equalities, ml lower only, mu upper only, mlu two-sided. The element
// lists are packed by row (linear, gradient) and by column (quadratic,
// Hessian). savdat then moves the arrays the methods read to the front of
// the work areas and records their lengths and positions.
#pragma once
#include <cstdint>

struct PrepAreas;

// Codes: 0; 10 iw short or an invalid kind; 20 dw short or a count
// mismatch; 30 an integer variable fixed at an impossible value.
int stdstr(PrepAreas& a);

// Bounds of the columns and rows of the internal form, to the report unit
// at output level 3 or higher.
void dislu(const int32_t* iw, const double* dw);

// The hand-over tables: 39 integer and 34 double arrays.
constexpr int kHandoverInts = 39;
constexpr int kHandoverDoubles = 34;
// Name of entry k (0-based) of the integer / double table.
const char* handover_int_name(int k);
const char* handover_double_name(int k);

int savdat(PrepAreas& a, int32_t* intLengths, int32_t* intPointers, int32_t* dblLengths, int32_t* dblPointers);
