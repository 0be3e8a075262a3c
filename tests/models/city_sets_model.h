// A small compiled model as the model translator writes one: two sets of
// cities with an element over each, taken from the data objects of their
// names, followed by a number of solve statements and the end of the model.
#pragma once
#include "model/output_entry.h"
#include "model/system_interface.h"

class System_citysets : public SystemInterface {
public:
    // solves: how many "solve" statements the model source holds.
    explicit System_citysets(int solves);
    ~System_citysets() override = default;

    SetMember City;
    ElementMember i;
    SetMember City2;
    ElementMember j;
};

// Constructs the model and destroys it at once, as a run does.
void run_citysets(int solves);
