// One solve of the front-end: the current record, the dispatcher run and,
// when infeasibility detection is on and a linear problem came out
// infeasible, the elastic re-runs that narrow the infeasible rows down.
#pragma once
#include <string>
#include <vector>

class kelvoResult;

// The elastic problem of a solve. The preprocessing, the output phase and
// the simplex engine read it while each elastic run goes through the
// ordinary dispatcher.
struct ElasticState {
    int mode = 0;              // 1 while the elastic re-runs are on
    int stage = -1;            // -1 none, 0, 1, 2
    int warmStart = 0;         // 1 only during the warm re-run of stage 1
    int triggerPhase = 0;      // phase and code of the run that started it
    int triggerCode = 0;
    int nConsOrg = 0;          // base rows
    int nBaseVars = 0;         // base variables
    int nRows = 0;             // rows of the elastic problem
    int objectiveRow = -1;     // row of the base objective (nConsOrg: appended)
    int objectiveSense = 0;    // the record's minimisation flag
    int nElements = 0;         // linear elements of the elastic columns
    std::vector<double> kept;  // per base row: value kept from stage 0
    std::vector<int> satisfied, active;
    std::vector<int> keep;       // per row: kept by the clean step (empty: no such flags)
    std::vector<int> nonlinear;  // per row: nonlinear (empty: none)
    // The elastic columns.
    std::vector<int> colRow;
    std::vector<double> colCoef;
    std::vector<std::string> colName;  // exactly 8 characters
    std::vector<double> colValue;
    // Solver positions of the elastic columns (0-based variable and row),
    // and per solver row its first elastic column (-1 none).
    std::vector<int> colVar, colSolverRow, rowFirstCol;
    std::vector<int> nonlinearKind;  // per row: stored kind of a nonlinear row (-10 unmarked)
    std::vector<int> rowCounts;      // per row: elements of the linear part
    // The irreducible infeasible set of the last run.
    std::vector<int> iisRows, iisVars;
    int iisRowCount = 0, iisVarCount = 0;
    std::vector<int> listHead, listVar, listNext;  // row-wise linear lists (1-based)
    std::vector<double> listCoef;
    // The first variable whose bounds conflict.
    std::string conflictName;  // at most 8 bytes
    int conflictNumber = 0;
    double conflictLower = 0.0, conflictUpper = 0.0;
};
ElasticState& elastic_state();

// Creates the record, runs the dispatcher and the elastic cycle; returns
// the current record, none when the dispatcher ended with status 10. The
// elastic re-runs share the solve's time limit; the cycle stops with the
// last record when none of it remains.
kelvoResult* run_solve();
// The clock of that limit, in seconds (tests put their own).
extern float (*run_solve_clock)();

void setup_elastic_stage(int stage, const kelvoResult* r);
void reset_elastic_state();
void elastic_run_done(int* done);
void start_elastic_mode(const int* phase, const int* code);
void get_elastic_trigger(int* phase, int* code);
