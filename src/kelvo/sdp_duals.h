// The dual matrices a semidefinite run ended with, handed from the method
// to the output phase: block after block, each of its order squared
// entries (full, by columns), in the units of the model's blocks with the
// objective in the method's units (divided by the objective's factor they
// are the model's). Kept only between the end of a run and its output.
#pragma once

#include <vector>

struct SemidefiniteDuals {
    std::vector<int> order;
    std::vector<double> values;
};

void set_semidefinite_duals(SemidefiniteDuals d);
// The duals of the last run; false (and nothing) when it left none.
bool semidefinite_duals(SemidefiniteDuals* d);
void clear_semidefinite_duals();
