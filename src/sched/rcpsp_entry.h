// The rcpsp method: conversion of the scheduling model into engine data,
// the solve entry and the run procedure with its restart file and stops.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "sched/rcpsp.h"

// Set by the conversion when the problem has the makespan objective.
extern bool rcpsp_makespan_flag;
// Set by the conversion: the model's mode count, the number that stands for
// the dummy mode among the model's mode numbers.
extern int rcpsp_model_mode_count;

struct MethodEntries;
// Sets the rcpsp method's entry of `e`.
void sched_set_method_entries(MethodEntries& e);

// Builds the engine data from the validated model (printOnly: prints the
// data with the model's names instead of reporting the parameters).
void rcpsp_convert(const rcpsp_options& o, RcpspData& d, bool printOnly);

// The method entry: output level, time limit and iteration limit (-1: none).
void rcpsp_solve(int* outputLevel, double* timeLimit, double* iterationLimit);
// One solve; 0 after the last run, 1 after an early end.
int rcpsp_main(int outputLevel, double timeLimit, double iterationLimit);

// Records an interrupt (2) or termination (15); the run acts on it at its
// next poll.
void rcpsp_signal_handler(int sig);
void rcpsp_finish_after_user_stop(const RcpspData& d, int iterations, int makespan);

// The model's initial order (model activity numbers of the inner
// activities) against the groups and the precedences: true when refused
// (after reporting); names are the model's activity names.
bool rcpsp_check_initial_order_clusters(int length, const RcpspData& d, const int* order,
                                        const std::vector<std::string>& names);
bool rcpsp_check_initial_order_precedence(int length, const RcpspData& d, const int* order,
                                          const std::vector<std::string>& names);
// Engine mode numbers of the inner activities (index k for "a<k+1>", -2
// none) into positions (from 1) in the activities' mode lists, per engine
// activity number (entries for the source and the sink stay -2).
std::vector<int> rcpsp_initial_modes_to_indices(const RcpspData& d, const int* modes, int count, int dummyMode);

// The restart file of a solution: the activity list, then each activity's
// mode position.
void rcpsp_write_restart(FILE* f, const RcpspData& d, const RcpspSolution& s);
// Checks a restart file against the data before the engine reads it; on a
// fault *where names the line and false is returned; false with *where
// empty when an interrupt or termination stopped the read. The stream is
// rewound.
bool rcpsp_check_restart(FILE* f, const char* name, const RcpspData& d, std::string* where);
