// Method-dependent defaults of the parameters the user left unset, and the
// parameter set-up of a run. Unset means the marker: -10 for an int, exactly
// -10.0 for a double.
#pragma once

// Adjusts intary and dblary (first element = position 1) in place for the
// method in intary(23). `phase` goes to intary(49). The character array and
// its item length are accepted for the callers' sake and not read.
// intary(23) still -10 (no method chosen) is an internal fault: the run
// ends through the fatal exit. Returns 0.
int adjprm(const int* phase, int* intary, double* dblary, char* chrary, const int* itemLength);

// *x := *def when *x is exactly -10.0.
void default_double(double* x, const double* def);

// The trust-region defaults (the common set) for whatever is still unset.
void fill_unset_parameters(int* intary, double* dblary);

// Prepares the calculation parameters of a run from the parameter arrays:
// adjusts them, sets the run's switches and units, copies the items into
// the core's parameters and binds those in the work store, then hands the
// infeasibility-analysis switch and the branch-and-bound print switch on.
void load_run_parameters();
