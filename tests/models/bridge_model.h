// Small models of each degree class for the evaluation core's bridge, over
// the set S of the data: variables x[S], y and p, with p fixed at its start
// value 2 before the solve. The quadratic model has a row, sum(x)*sum(x)
// <= 20, that the model keeps out of its quadratic store. Each model declares a second objective first;
// the solve takes the last one, so the first is a free row during the solve.
#pragma once
#include "model/system_interface.h"

class System_bridge : public SystemInterface {
public:
    enum Shape { Linear = 1, Quadratic = 2, Nonlinear = 3 };
    explicit System_bridge(int shape);
};
