// A compiled model that declares an objective, assigns it or not, and
// solves with it: the solve statement names the objective.
#pragma once
#include "model/system_interface.h"
#include "model/system_tarnel2.h"

class System_objective : public SystemInterface {
public:
    // assign: whether the model source assigns the objective before solving.
    explicit System_objective(int assign);
    ~System_objective() override = default;

    ObjectiveMember objective;
};
