// Optimality check of an LP result file against the problem's own data
// (an MPS file read by mps_read): stationarity c - A'y - z = 0 for every
// column, the signs of the row and bound multipliers, the printed point's
// feasibility (rows and bounds), complementarity of each multiplier with
// its limit, c'x of the printed point and the dual objective against the
// reported objective. The point comes from the file's VARIABLES (V#)
// section, the multipliers from its CONSTRAINTS (C#) and BOUNDS (B#)
// sections, the objective from VALUE_OF_OBJECTIVE; everything else from
// the problem.
//
// Sign rules (minimisation; a maximised problem is checked as the
// minimisation of -c): a row with a lower limit only has y >= 0, one with an
// upper limit only y <= 0; a column with a lower bound only has z >= 0, one
// with an upper bound only z <= 0; a free column z = 0. The dual objective
// takes each multiplier at the limit its sign points to. A multiplier's sign
// is judged against the terms it meets in stationarity (its own column; for
// a row, each of its columns: zeroing it must keep every one of them), not
// against the largest multiplier, so a small cost beside a big one keeps
// its sign test. A column's reduced cost, in the sign test and in
// stationarity, may also carry the rounding of the solves on the
// multipliers of its rows: 1e-11 of the largest multiplier a column of the
// row gives that row (a column off its bounds, or on one with a multiplier
// nothing beside its terms), and at least 8 ulps of the largest row
// multiplier (a row multiplier that should be zero is left there).
#pragma once
#include <string>

#include "tools/mps_read.h"

namespace kktcheck {

struct Report {
    bool ok = false;
    std::string status;           // STATUS of the file
    double objective = 0.0;       // VALUE_OF_OBJECTIVE
    double dualObjective = 0.0;   // from the multipliers
    double objectiveGap = 0.0;    // |dual - primal| / max(1, |primal|)
    double worstStationarity = 0.0;  // largest |c - A'y - z| / scale of a column
    std::string worstColumn;
    int stationarityFaults = 0;   // columns beyond the printed precision
    int signFaults = 0;           // multipliers of the wrong sign
    int feasibilityFaults = 0;    // rows and bounds missed (or a column without value)
    int complementarityFaults = 0;  // multipliers on limits the point is away from
    double primalObjective = 0.0;   // c'x of the printed point
    bool primalObjectiveFault = false;  // c'x against VALUE_OF_OBJECTIVE
    std::string firstFault;       // a readable line about the first fault
};

// Checks `result` (the text of a result file) against p. Stationarity and
// signs are judged to the printed precision of the multipliers (10
// significant digits; signs of the column's terms, at least of the smallest
// nonzero cost and of 1); feasibility to the printed precision of the values
// (6 digits) and 1e-9 of the limit's size; c'x, the dual objective and each
// complementarity term y (a x - b) to the relative tolerance
// `objectiveTolerance` (of the objective, at least 1).
Report check(const mpsread::Problem& p, const std::string& result, double objectiveTolerance = 1e-7);

}  // namespace kktcheck
