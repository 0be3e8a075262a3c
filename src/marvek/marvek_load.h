// Loading a validated scheduling model into a Marvek engine and the method
// entry that runs it.
#pragma once
#include <vector>

#include "marvek/marvek.h"

struct MethodEntries;
// Sets the marvek method's entry of `e`.
void marvek_set_method_entries(MethodEntries& e);

// A new engine holding the source, the sink and the dummy mode.
Marvek* marvek_create();
// Declares the validated model's resources, modes, activities and
// constraints in `engine` (generated names "r%d", "m%d", "a%d").
void marvek_load_problem(Marvek* engine, int flag);
// Engine index of activity number k of n (0 the source, n - 1 the sink).
int marvek_activity_index(Marvek* engine, int k, int n);

// Maximal runs of equal values: (value, first, last), counted from 1.
struct MarvekRuns {
    std::vector<int> values, firsts, lasts;
};
MarvekRuns marvek_run_lengths(const std::vector<int>& series);

// The method: output level, time limit and iteration limit (-1: none).
int marvek_run(int printLevel, double timeLimit, double iterationLimit);
void marvek_report_interrupted(Marvek* engine);
void marvek_sigint_handler(int sig);
// Test seam: when set, marvek_run calls it with the loaded engine before the
// solve (to read the limits or to narrow the placement limit).
extern void (*marvek_run_seam)(Marvek& engine);
