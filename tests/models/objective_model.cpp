/*
 * Declares the objective z, gives it the constant 5 when assign is nonzero, and solves, all within
 * the constructor. With assign zero the solve still receives z, but no expression was assigned to
 * it.
 */
#include "models/objective_model.h"

#include "model/argument.h"
#include "model/expression.h"
#include "runtime/pool_registry.h"
#include "runtime/run_info.h"

namespace {
const char* const kFile = "objective.tvk";
}

System_objective::System_objective(int assign) : SystemInterface("objective"), objective(this) {
    set_source_position(2, kFile);
    Objective l_objective(ArgumentList(bind(keywords().name, "z"), bind(keywords().type, talvik_type_object(0))));
    objective = l_objective;
    l_objective.entryOutput();

    if (assign) {
        set_source_position(3, kFile);
        l_objective = Parameter(5);
    }

    set_source_position(4, kFile);
    SystemInterface::solve(&l_objective);
    end();
}
