// What the method choice and the method rules know of the problem of a
// solve: counts, objective and sense, problem class, the rows that do not
// count for the class, discrete and scheduling flags. Collected from the
// current System before the method is fixed; in derivative-free mode the
// same pass refuses what that method cannot take.
#pragma once
#include <vector>

// Run-wide flags set by the model's declarations: the model declares a
// Variable / an IntegerVariable.
extern int model_declares_variable;
extern int model_declares_integer_variable;

enum SchedulingFeature {
    kSchedActivities,
    kSchedResourceRequires,
    kSchedResourceCapacities,
    kSchedTardinessObjective,
    kSchedSourceActivity,
    kSchedSinkActivity,
    kSchedWantsMarvek,
    kSchedFeatureCount
};

struct ProblemFacts {
    int discrete = 0;                      // some variable has a discrete domain (per solve)
    int scheduling[kSchedFeatureCount] = {};  // set when present, never cleared in a run
    int objectiveIndex = -1;
    int objectiveSense = 0;                // 0 minimise, 1 maximise
    int problemClass = 1;                  // 1 linear, 2 quadratic, 3 nonlinear
    std::vector<int> ignore;               // per function, 1: does not count for the class
    int semidefinite = 0;                  // some counted function is semidefinite
    int globalNonlinear = -1;              // -1 until computed for the global method
};
// The facts of the current solve.
ProblemFacts& problem_facts();
// Back to the start of a run (tests and start-up).
void reset_problem_facts();

// What the facts take from subsystems that arrive later. Null: absent.
struct ProblemFactsSeams {
    // The scheduling-problem data's feature queries, by SchedulingFeature.
    // Null: the feature is absent (the wish for the Marvek engine falls back
    // on sched_wants_marvek()).
    int (*scheduling_feature[kSchedFeatureCount])() = {};
    // Semidefinite data of the current System: block count, element count,
    // element-entry count. Null: no blocks.
    void (*sdpdata_get_sizes)(int* nblk, int* lenx, int* lena) = nullptr;
    // The degree of every semidefinite element (lenx entries). Null: 0 each.
    void (*sdpdata_get_degrees)(int* degrees) = nullptr;
};
ProblemFactsSeams& problem_facts_seams();

// The answer of one scheduling query through its seam.
int scheduling_feature_present(SchedulingFeature f);
// Sizes of the semidefinite data through the seam (zeros without).
void semidefinite_sizes(int* nblk, int* lenx, int* lena);

// Collects the facts of the current System (counts out, sense out).
// In derivative-free mode a variable or row that method cannot take ends
// the run with its catalogue message.
void collect_problem_facts(int* nVariables, int* nFunctions, int* sense);

// The problem class for the global method and the flag it sets.
void classify_problem_for_global();
// 1 when the global method's problem class is at most quadratic, else 0.
// Read before any global solve: "Impossible" and the fatal exit.
int global_nl_flag();

// The method rules: 0 when the method may solve the model, else the KELVO
// number, with its message in *text.
int check_method_rules(int method, const char** text);
