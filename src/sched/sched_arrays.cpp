/*
 * Forwards each engine's request to the shared scheduling model, passing the engine number, a
 * validation level and the current row weights; the arrays filled this way go back through the
 * matching free call.
 */
#include "sched/sched_arrays.h"

#include "wcsp/wcsp_tables.h"

int schedRandomSeed = -1;

namespace {

// Swaps 0 and 1 and leaves other flags unchanged: 0 gives level 1, 1 gives 0, 2 stays 2.
int level_of(int flag) { return flag == 1 ? 0 : flag == 0 ? 1 : flag; }

}  // namespace

std::vector<double> sched_row_weights() {
    const int n = sched_model_row_count();
    std::vector<double> w(static_cast<size_t>(n));
    // A row never given a weight reads 0, which takes the default.
    for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = wcsp_registered_weight(i);
    return w;
}

void sched_build_rcpsp_arrays(int flag, SchedArrays* out) {
    scheduling_model()->validate(0, level_of(flag), sched_row_weights(), *out);
}

void sched_build_marvek_arrays(int flag, SchedArrays* out) {
    scheduling_model()->validate(1, level_of(flag), sched_row_weights(), *out);
}

void sched_free_rcpsp_arrays(SchedArrays* a) {
    if (a) SchedulingProblemData::freeArrays(*a);
}

void sched_free_marvek_arrays(SchedArrays* a) {
    if (a) SchedulingProblemData::freeArrays(*a);
}

extern "C" void sched_report_schedule() { sched_report_current(sched_row_weights()); }
