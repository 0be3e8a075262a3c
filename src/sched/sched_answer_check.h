// The last check of a schedule before a scheduling engine's normal end,
// made on the problem as the validated model handed it to the engine (a
// copy kept when the engine loads it) and the schedule as it is handed
// back to the model: every activity in one of its candidate modes for that
// mode's duration; every precedence with its lag; the use of every
// resource in every time unit whose capacity is hard; every hard row (the
// rows of one term and the general rows, non-renewable limits among them);
// the printed makespan, where the objective is the objective activity's
// completion.
#pragma once
#include <string>
#include <vector>

#include "model/sched_problem.h"

// What the check reads of the engine's problem.
struct SchedAnswerProblem {
    int nActivities = 0;
    SchedModeRows modes;
    SchedCapacityRows caps;
    std::vector<int> candidateStart, candidateModes, dueDates;  // empty due dates: none
    int objectiveActivity = -1;
    SchedRelations rel;
    SchedFixRows fix;
    SchedLinearRows lin;
    SchedProductRows prod;
    std::vector<int> generalWeights;
};

// Per activity (model order): engine mode number (-1 the dummy mode),
// start and completion.
struct SchedAnswerSchedule {
    std::vector<int> mode, start, end;
    int value = 0;  // the result value handed back with it
};

struct SchedAnswerCheck {
    bool ok = true;
    // "mode", "duration", "precedence", "resource", "row", "makespan"
    std::string what;
    int index = -1;  // the activity, precedence, resource or row (0-based)
    int time = -1;   // a resource's time unit
    long long reported = 0, found = 0;
};

SchedAnswerProblem sched_answer_problem(const SchedArrays& a);
// makespanValue: the value handed back is the objective activity's
// completion (no due dates weigh in).
SchedAnswerCheck sched_check_answer(const SchedAnswerProblem& p, const SchedAnswerSchedule& s, bool makespanValue);

// "answer check failed: <what> ..." naming the item and its figures.
std::string sched_answer_check_text(const SchedAnswerCheck& c);

// The kept problem of the running solve (engines keep it as they load it)
// and the schedule last handed back; cleared with sched_forget_answer.
// makespanValue as for sched_check_answer.
void sched_keep_answer_problem(const SchedArrays& a, bool makespanValue);
// n entries each, n the kept problem's activities.
void sched_keep_answer_schedule(const int* modes, const int* starts, const int* ends, int value);
void sched_forget_answer();
// The check of the kept schedule against the kept problem; true when there
// is nothing to check. *text receives the failure's message text.
bool sched_check_kept_answer(std::string* text);
