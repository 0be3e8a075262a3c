// Optimality check of an LP result file against the problem's own data
// (an MPS file read by mps_read): stationarity c - A'y - z = 0 for every
// column, the signs of the row and bound multipliers, and the dual
// objective against the reported objective. The multipliers come from the
// file's CONSTRAINTS (C#) and BOUNDS (B#) sections, the objective from
// VALUE_OF_OBJECTIVE; everything else from the problem.
//
// Sign rules (minimisation; a maximised problem is checked as the
// minimisation of -c): a row with a lower limit only has y >= 0, one with an
// upper limit only y <= 0; a column with a lower bound only has z >= 0, one
// with an upper bound only z <= 0; a free column z = 0. The dual objective
// takes each multiplier at the limit its sign points to.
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
    std::string firstFault;       // a readable line about the first fault
};

// Checks `result` (the text of a result file) against p. Stationarity and
// signs are judged to the file's printed precision (10 significant digits),
// the dual objective to the relative tolerance `objectiveTolerance`.
Report check(const mpsread::Problem& p, const std::string& result, double objectiveTolerance = 1e-7);

}  // namespace kktcheck
