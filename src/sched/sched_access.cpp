/*
 * Gives callers C-linkage access to the scheduling object and lets other modules query it through
 * function pointers. Plain functions forward straight to scheduling_model(), while the
 * int-returning queries are written into hook variables during static initialization. After that,
 * a module holding a hook can ask about the problem without calling into this code by name. A
 * finished schedule comes back through one store call, which feeds both the object and the answer
 * checker.
 */
#include "sched/sched_access.h"

#include "io/show_data_record.h"
#include "kelvo/kelvo_prm.h"
#include "model/problem_facts.h"
#include "model/sched_problem.h"
#include "model/solve_driver.h"
#include "sched/sched_answer_check.h"

namespace {

int wants_marvek() { return scheduling_model()->wantsMarvek() ? 1 : 0; }

// The feature queries of the method choice, by SchedulingFeature.
int has_activities() { return scheduling_model()->hasActivities() ? 1 : 0; }
int has_requires() { return scheduling_model()->hasResourceRequires() ? 1 : 0; }
int has_capacities() { return scheduling_model()->hasResourceCapacities() ? 1 : 0; }
int has_tardiness() { return scheduling_model()->hasTardinessObjective() ? 1 : 0; }
int has_source() { return scheduling_model()->hasSourceActivity() ? 1 : 0; }
int has_sink() { return scheduling_model()->hasSinkActivity() ? 1 : 0; }

// Returns an int only so that it can initialize a constant; the assignments are the purpose. Each
// hook receives a function, not a result, so the object is queried anew on every call.
int bind_seams() {
    sched_wants_marvek_fn = wants_marvek;
    ProblemFactsSeams& f = problem_facts_seams();
    f.scheduling_feature[kSchedActivities] = has_activities;
    f.scheduling_feature[kSchedResourceRequires] = has_requires;
    f.scheduling_feature[kSchedResourceCapacities] = has_capacities;
    f.scheduling_feature[kSchedTardinessObjective] = has_tardiness;
    f.scheduling_feature[kSchedSourceActivity] = has_source;
    f.scheduling_feature[kSchedSinkActivity] = has_sink;
    f.scheduling_feature[kSchedWantsMarvek] = wants_marvek;
    solve_driver_seams().has_activities = has_activities;
    show_data_has_activities = [] { return scheduling_model()->hasActivities(); };
    return 0;
}
// Initializing this constant is what runs bind_seams(); its value is never read. Without it the
// hooks would not be set here.
[[maybe_unused]] const int g_bound = bind_seams();

}  // namespace

extern "C" {

void sched_reset_run_control() { scheduling_model()->setRunControlRunning(); }
void sched_pause_run_control() { scheduling_model()->setRunControlPaused(); }
const char* sched_get_save_file() { return scheduling_model()->getSaveFile(); }
const char* sched_get_load_file() { return scheduling_model()->getLoadFile(); }
void sched_get_activity_names(char*** out) { scheduling_model()->copyActivityNames(out); }
int sched_has_tardiness_objective() { return has_tardiness(); }
void sched_get_initial_modes(int** out, int* count) { scheduling_model()->initialModes(out, count); }
void sched_get_initial_order(int** out, int* count) { scheduling_model()->initialOrder(out, count); }
void sched_free_array(void** array) { SchedulingProblemData::freeArray(array); }
void sched_free_array_list(char*** array, int n) { SchedulingProblemData::freeStringArray(array, n); }

void sched_store_schedule(const int* modes, const int* starts, const int* ends, const int* processes, int value,
                          const int* positions) {
    SchedulingProblemData* s = scheduling_model();
    s->storeModes(modes);
    s->storeStartTimes(starts);
    s->storeEndTimes(ends);
    s->storeProcessTimes(processes);
    s->setResultValue(value);
    s->storeOrderPositions(positions);
    // The checker gets no process times, because it derives durations from the modes. The call
    // does nothing unless a problem was kept beforehand.
    sched_keep_answer_schedule(modes, starts, ends, value);
}
}
