// The last check of a branch-and-bound answer before it is reported: the
// point against the rows and column bounds the simplex object was loaded
// with (cut rows added since are left out).
#pragma once

class SxAD;

struct BrokenPlace {
    int row = -1;     // loaded row the point breaks, or -1
    int column = -1;  // structural column outside its given bounds, or -1
    double excess = 0.0;
    double tolerance = 0.0;
};

// 1 when the point x (one value per loaded column, integer columns holding
// integers) breaks a loaded row or a structural column's given bound by
// more than the rounding error of its own terms. A row whose columns are
// all integer, with integer coefficients and sides in the model's units
// (the rows divided by the work store's row scales), is summed exactly and
// must hold exactly; other rows over integers are held to a few dozen
// rounding steps of the sum of their terms' sizes alone; a row with
// continuous columns also to the simplex's primal tolerance, at the point
// itself (the distance an integer was rounded over gives no room). The
// first broken place is written to *where. Rows are measured against their
// own terms, so the test reads alike in every unit.
int incumbent_breaks_rows(const SxAD& sx, const double* x, int n, BrokenPlace* where);

// The largest distance of a loaded row from its sides at x (one value per
// loaded column), relative to the size of the row's terms there; 0 when
// every row holds.
double largest_row_miss(const SxAD& sx, const double* x, int n);

// 1 when the loaded problem holds integers a double cannot carry exactly:
// an integer column with a finite given bound beyond 2^53, or a row over
// integer columns (all with finite bounds) whose size, the sum of its
// side's and its terms' largest magnitudes, exceeds 2^53 units of its
// smallest coefficient, so that neighbouring integer points of the row
// are no longer told apart. The first such column or row is written to
// *where (excess: the size in units of the smallest coefficient).
int integers_beyond_exact(const SxAD& sx, BrokenPlace* where);

// The integer column to split a node at when its LP point lp, rounded to
// the integers it was judged to hold (rounded), breaks the loaded row
// `row`: of the row's integer columns with room in their present bounds,
// the one whose rounding moved the row most, else the one with the largest
// coefficient. *value is a candidate value whose floor splits the column's
// range into two nonempty parts, the rounded integer on the side the LP
// value came from. -1 when every integer column of the row is fixed.
int split_column_for_row(const SxAD& sx, const double* lp, const double* rounded, int row, double* value);
