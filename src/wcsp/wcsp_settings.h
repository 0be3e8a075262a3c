// Run-wide settings of the weighted constraint-satisfaction search and the
// outside services it calls.
#pragma once

#include "io/front_end_output.h"

class TableWriter;

// Set by the method driver before a solve.
extern int wcspRandomSeed;           // seed of try t is t + wcspRandomSeed
extern int wcspTryCount;             // number of tries
extern int wcspPhaseOneMaxtime;      // seconds for Phase I when positive
extern int wcspPhaseTwoMaxInterval;  // longest Phase II stretch without improvement

// Seed of the best try of the last search; the result file prints it.
extern int wcspBestTrySeed;

// The result table of the search, wcspOutputTable, is declared with the
// front-end output that writes it.

// The services the search calls outside the engine. The clock defaults to
// the run clock, the stop poll to the stop-request file poll and the table
// to wcspOutputTable, the others to the method driver's. Tests replace
// them with recording doubles.
struct WcspSeams {
    // Run clock in seconds.
    double (*clock)();
    // Stop-request poll: true when the user asked to stop.
    bool (*stopRequested)();
    // Progress (code 0) and end report (codes 1 to 7) of the search.
    void (*report)(int code, double hard, double semiHard, double soft, double objective,
                   int iteration);
    // Index of the constraint made from the objective, or -1.
    int (*objectiveConstraint)();
    // Name of constraint k for the result table.
    const char* (*functionName)(int k);
    // The global result table of the search.
    TableWriter* (*outputTable)();
};

WcspSeams& wcsp_seams();
// The default bindings.
WcspSeams wcsp_default_seams();

// Flushes the message stream's output.
void wcsp_flush();
