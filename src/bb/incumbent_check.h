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
// all integer is held to a few dozen rounding steps of the sum of its
// terms' sizes alone (its integer points hold it exactly or miss by whole
// units); a row with continuous columns also to the simplex's primal
// tolerance and each integer term's coefficient times the integrality
// tolerance (an accepted integer may lie that far from the point the rows
// were solved at). The first broken place is written to *where. Rows are
// measured against their own terms, so the test reads alike in every unit.
int incumbent_breaks_rows(const SxAD& sx, const double* x, int n, BrokenPlace* where);
