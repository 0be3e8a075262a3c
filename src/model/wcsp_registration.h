// The row weights and targets of the weighted constraint-satisfaction
// method, registered while the model enters its rows and read when the
// method translates them; kept for the whole run.
#pragma once

#include "runtime/block.h"

// Stores weight, weight_a and weight_b of model function f; a function never
// given a weight reads 0. A function keeps the number of its weight triple
// (4 bytes instead of 24): rows of one equation mostly share one triple, so
// a triple equal to the one stored last is not kept again. The per-function
// table grows by doubling; only entries up to the highest f stored are ever
// written (the gap below f is set to "none" when f is stored), so the
// doubled room past it is not touched.
void wcsp_set_weight(int f, double weight, double weight_a, double weight_b);
// Appends the pair (f, target).
void wcsp_add_target(int f, double target);

struct WcspRegistration {
    Block<int> weightOf;     // per function: its triple's number, 0 none
    int weightCount = 0;     // entries in use: the highest f stored, plus one
    Block<double> triples;   // weight, weight_a, weight_b of triple t at 3 * t
    int tripleCount = 0;     // triple 0 is (0, 0, 0)
    Block<int> targetFunctions;
    Block<double> targetValues;
    int targetCount = 0;
};
WcspRegistration& wcsp_registration();
// Weight entries of f; 0 beyond a table's length.
double wcsp_registered_weight(int f);
double wcsp_registered_weight_a(int f);
double wcsp_registered_weight_b(int f);
// The first registered target of f; false when f has none.
bool wcsp_first_target(int f, double* target);
// Empty tables.
void wcsp_clear_registration();
