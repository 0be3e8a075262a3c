// A compiled scheduling model for project-scheduling instances (the
// PSPLIB single- and multi-mode sets, converted by tests/tools/psplib2dat).
//
// Data objects:
//   Job      every job, the source (first) and the sink (last) included
//   Inner    the jobs between them
//   Mode     every mode of an inner job, one value per job and mode ("j2m1")
//   JobMode  [job] the modes of each inner job
//   Res      the renewable resources
//   Offset   the duration offsets 0 .. longest duration
//   Time     the time steps 0 .. horizon - 1
//   Prec     a b ...: pairs, job a precedes job b (the arcs of the source and of the
//            sink included)
//   req      [mode resource offset] amount, at offsets 1..duration (a mode of
//            duration 0 has one entry at offset 0); missing offsets take 0
//   cap      [resource time] capacity
//   modeOf   [mode] the mode's own value (the mode indicators' mode)
//   limitWeight  the weight of the soft limits below
// and, for multi-mode data (an empty set otherwise):
//   NonRes   the non-renewable resources
//   use      [mode resource] consumption of a non-renewable resource
//   limit    [resource] its availability
//
// The model: the activities act[j] over Inner with the modes JobMode[j],
// the source and sink standing for the first and last job, one
// ResourceRequire, one ResourceCapacity, one precedence relation over Prec,
// the sink's completion time as objective, and per non-renewable resource
// a soft limit over the mode indicators B[j, m].
#pragma once
#include "model/set.h"
#include "model/system_interface.h"
#include "model/system_tarnel2.h"

class System_rcpsp_test : public SystemInterface {
public:
    System_rcpsp_test();
    ~System_rcpsp_test() override = default;

    SetMember Job, Inner, Mode, JobMode, Res, Offset, Time, Prec, NonRes;

private:
    void statements();
};

// Runs the model (bound as the entry's run_model by rcpsptest).
void run_rcpsp_test_model();

// Set: the model stops before its solve, prints
// "jobs J modes M resources R precedences P relations N" and
// "first F last L lists ok kinds ok duedates ok" after the activity
// expansion, then "candidates N closing C starts ok names ok duedates ok"
// after the candidate step, and ends the program with status 0.
extern int rcpsp_test_counts_only;
// Restart files handed to the model's scheduling problem (null: none).
extern const char* rcpsp_test_save_file;
extern const char* rcpsp_test_load_file;
void report_counts(const Set& prec);
