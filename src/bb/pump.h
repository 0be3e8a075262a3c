// The feasibility pump: rounds the binary columns of an LP solution and
// solves LPs that minimise the distance to the rounding, until the LP
// solution is integral or a limit ends the run. Its statistics are kept for
// the whole process.
#pragma once
#include "sparse/sx_vec.h"

class SxAD;
struct BranchAndBoundNode;

// Outcomes counted by the statistics, in report order.
enum PumpOutcome { kPumpSucc, kPumpVain, kPumpNopt, kPumpStay, kPumpRov, kPumpTov, kPumpOutcomes };

struct PumpStatistics {
    int stop = 0;  // once set, the driver never runs the pump again
    int attempts = 0, attemptsNoIncumbent = 0, attemptsWithIncumbent = 0;
    int printed = 0;  // runs that printed their trace
    int runs = 0, rounds = 0;
    double time = 0.0;
    int count[kPumpOutcomes] = {};
    int outcomeRounds[kPumpOutcomes] = {};
    double outcomeTime[kPumpOutcomes] = {};
    SxVec<double> solution;  // the last run's solution, reused from run to run
};

// The process-wide record; never reset by the searches.
PumpStatistics& pump_statistics();
// Test hook: the record back to its start.
void reset_pump_statistics_for_test();

// Runs the pump on the simplex object, which must hold an optimal LP
// solution and be attached to a branch-and-bound object (its settings and
// integrality tolerance). On return x holds the last pump LP solution and
// result is 1 found (x integral), -1 not applicable (the object untouched),
// -2 round limit, -3 time limit, -4 a pump LP not optimal, -5 stalled.
// Returns the number of rounds.
int feasibility_pump(SxAD& s, SxVec<double>& x, int& result);

// The statistics lines (nothing before the first counted run).
void print_pump_statistics();
