/*
 * Builds a project-scheduling model statement by statement, then either solves it or prints checks
 * of its derived data. The constructor runs statements(), which declares each set before the
 * elements and parameters that range over it, then the activities, resource data, precedences,
 * makespan and soft limits. After these declarations statements() reads the three globals, so a
 * caller sets them before run_rcpsp_test_model(). In counts-only mode report_counts() ends the
 * process, so neither end() nor the solve is reached.
 */
#include "models/rcpsp_test_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expr/pgvar.h"

#include "expr/equation_entity_node.h"
#include "graph/const_set_node.h"
#include "graph/set_node.h"
#include "model/argument.h"
#include "model/element.h"
#include "model/sched_decls.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "model/sched_problem.h"
#include "model/set.h"
#include "runtime/run_info.h"

namespace {
const char* const kFile = "rcpsp_test.tvk";
}

System_rcpsp_test::System_rcpsp_test()
    : SystemInterface("rcpsp_test"),
      Job(this),
      Inner(this),
      Mode(this),
      JobMode(this),
      Res(this),
      Offset(this),
      Time(this),
      Prec(this),
      NonRes(this) {
    statements();
    end();
}

void System_rcpsp_test::statements() {
    set_source_position(2, kFile);
    Set l_Job(ArgumentList(bind(keywords().name, "Job")));
    Job = l_Job;
    Set l_Inner(ArgumentList(bind(keywords().name, "Inner")));
    Inner = l_Inner;
    Set l_Mode(ArgumentList(bind(keywords().name, "Mode")));
    Mode = l_Mode;
    // j ranges over Inner, not Job, so the activities, their mode sets and the indicators declared
    // with it leave out the source and sink.
    Element l_j(bind(keywords().set, l_Inner), bind(keywords().name, "j"));

    set_source_position(5, kFile);
    Set l_JobMode(ArgumentList(bind(keywords().name, "JobMode"), bind(keywords().index, l_j)));
    JobMode = l_JobMode;
    Set l_Res(ArgumentList(bind(keywords().name, "Res")));
    Res = l_Res;
    Set l_Offset(ArgumentList(bind(keywords().name, "Offset")));
    Offset = l_Offset;
    Set l_Time(ArgumentList(bind(keywords().name, "Time")));
    Time = l_Time;
    Set l_Prec(ArgumentList(bind(keywords().name, "Prec"), bind(keywords().dim, 2)));
    Prec = l_Prec;

    set_source_position(12, kFile);
    Element l_m(bind(keywords().set, l_Mode), bind(keywords().name, "m"));
    Element l_r(bind(keywords().set, l_Res), bind(keywords().name, "r"));
    Element l_d(bind(keywords().set, l_Offset), bind(keywords().name, "d"));
    Element l_t(bind(keywords().set, l_Time), bind(keywords().name, "t"));

    set_source_position(20, kFile);
    Activity l_act(
        ArgumentList(bind(keywords().name, "act"), bind(keywords().index, l_j), bind(keywords().mode, l_JobMode[l_j])));
    set_source_position(21, kFile);
    ConstSetNode* jobs = l_Job.node->evalConstSet(nullptr);
    // The order of Job decides the two ends: element 0 is the source and the last element the
    // sink. An empty Job passes null to both, and a single job serves as both.
    SourceActivity l_source(jobs->getnElem() > 0 ? jobs->getElem(0) : nullptr);
    set_source_position(22, kFile);
    SinkActivity l_sink(jobs->getnElem() > 0 ? jobs->getElem(jobs->getnElem() - 1) : nullptr);

    set_source_position(25, kFile);
    ArgumentList reqArgs(bind(keywords().name, "req"), bind(keywords().mode, l_m), bind(keywords().resource, l_r));
    reqArgs.append(bind(keywords().duration, l_d));
    reqArgs.append(bind(keywords().defaultval, 0));
    ResourceRequire l_req(reqArgs);

    set_source_position(27, kFile);
    ResourceCapacity l_cap(
        ArgumentList(bind(keywords().name, "cap"), bind(keywords().resource, l_r), bind(keywords().timeStep, l_t)));

    set_source_position(30, kFile);
    // act[a] precedes act[b] for each pair (a, b) of Prec; the first and
    // last job stand for the source and the sink.
    Element l_ab(bind(keywords().set, l_Prec), bind(keywords().name, "ab"));
    // The 1 and 2 select positions in the pair ab, so the first activity is taken at the pair's
    // first job and the second at its second.
    Precedence l_prec(l_act, l_act, RelationIndex{&l_ab, 1, 2});

    set_source_position(33, kFile);
    CompletionTime l_makespan(ArgumentList(bind(keywords().name, "makespan")), l_sink);

    // Mode indicators B[j, m] and, per non-renewable resource, a soft limit
    // on what the chosen modes use.
    set_source_position(36, kFile);
    Parameter l_modeOf(ArgumentList(bind(keywords().name, "modeOf"), bind(keywords().index, l_m)));
    Boolean l_B(ArgumentList(bind(keywords().name, "B"), bind(keywords().index, (l_j, l_m))), l_act[l_j],
                l_modeOf[l_m]);
    set_source_position(37, kFile);
    Set l_NonRes(ArgumentList(bind(keywords().name, "NonRes")));
    NonRes = l_NonRes;
    Element l_n(bind(keywords().set, l_NonRes), bind(keywords().name, "n"));
    Parameter l_use(ArgumentList(bind(keywords().name, "use"), bind(keywords().index, (l_m, l_n))));
    Parameter l_limit(ArgumentList(bind(keywords().name, "limit"), bind(keywords().index, l_n)));
    Parameter l_limitWeight(ArgumentList(bind(keywords().name, "limitWeight")));
    set_source_position(38, kFile);
    // One row per n, summed over jobs and modes. If two jobs have indicators of 1 for modes using
    // 3 and 4 units of n, the left side is 7.
    Constraint l_soft = sum(l_use[(l_m, l_n)] * l_B[(l_j, l_m)], (l_j, l_m)) <= l_limit[l_n];
    // The weight belongs to the equation's entity node, so it can be set only once the constraint
    // exists. Without an equation or such a node it is left unset.
    if (l_soft.equation && l_soft.equation->asEquationEntityNode())
        l_soft.equation->asEquationEntityNode()->weight = l_limitWeight.value();

    if (rcpsp_test_save_file || rcpsp_test_load_file) set_restart_files(rcpsp_test_save_file, rcpsp_test_load_file);

    set_source_position(40, kFile);
    if (rcpsp_test_counts_only) {
        report_counts(l_Prec);
        // Not reached, because report_counts() exits; it keeps the solve visibly separate from
        // this branch.
        return;
    }
    SystemInterface::solveDefault();
}

int rcpsp_test_counts_only = 0;
const char* rcpsp_test_save_file = nullptr;
const char* rcpsp_test_load_file = nullptr;

// The validation's first steps in its order (resetting the derived data,
// the mode and resource sets, the activity expansion), then the counts.
void report_counts(const Set& prec) {
    SchedulingProblemData* s = scheduling_model();
    s->resetDerivedData();
    s->buildModeAndResourceSets();
    s->expandActivities();
    s->warnUnusedModes(1);
    s->checkModesWithoutData(1);
    ConstSetNode* pairs = prec.node->evalConstSet(nullptr);
    // Precedences counts the data pairs of Prec, relations what the problem itself counts, so the
    // two can be compared. A null pair set prints 0.
    std::printf("jobs %d modes %d resources %d precedences %d relations %d\n", s->activityVars.count,
                s->modeSet->getnElem(), s->resourceSet->getnElem(), pairs ? pairs->getnElem() : 0,
                s->countPrecedences());
    // The per-activity lists: same length, kinds 0 to 4, due dates.
    const int n = s->activityVars.count;
    // Equal lengths are established first because the loop below indexes these lists by the
    // activity number. If one differs, the loop is skipped and kinds and dues also print bad.
    bool lists = s->startVars.count == n && s->endVars.count == n && s->processVars.count == n &&
                 s->orderVars.count == n && s->modeSets.count == n && s->dueDates.count == n;
    bool kinds = lists, dues = lists;
    for (int i = 0; lists && i < n; ++i) {
        kinds = kinds && s->activityVars[i]->kind == 0 && s->startVars[i]->kind == 1 && s->endVars[i]->kind == 2 &&
                s->processVars[i]->kind == 3 && s->orderVars[i]->kind == 4;
        dues = dues && s->dueDates[i] == kNoDueDate;
    }
    std::printf("first %s last %s lists %s kinds %s duedates %s\n", n > 0 ? s->activityVars[0]->getName() : "-",
                n > 0 ? s->activityVars[n - 1]->getName() : "-", lists ? "ok" : "bad", kinds ? "ok" : "bad",
                dues ? "ok" : "bad");
    // The candidate step: one start per activity and a closing one, names
    // and due dates copied.
    SchedCandidates c;
    s->buildModeCandidates(c);
    // With n = 2, starts of 0, 2, 5 pass: the first activity has candidates 0 and 1, the second 2
    // to 4, and 5 closes the list. Starts of 0, 2, 2 fail, since an activity without candidates
    // breaks the strict increase.
    bool starts = c.nActivities == n && c.candidateStart[0] == 0;
    for (int i = 0; starts && i < n; ++i) starts = c.candidateStart[i + 1] > c.candidateStart[i];
    bool names = true, copied = true;
    for (int i = 0; i < n; ++i) {
        // Compares characters, not pointers, so a name stored separately still matches.
        names = names && std::strcmp(c.activityNames[i], s->activityVars[i]->getName()) == 0;
        copied = copied && c.dueDates[i] == s->dueDates[i];
    }
    std::printf("candidates %d closing %d starts %s names %s duedates %s\n", c.nActivities, c.candidateStart[n],
                starts ? "ok" : "bad", names ? "ok" : "bad", copied ? "ok" : "bad");
    // Freed only after the print above, which still reads candidateStart.
    SchedulingProblemData::freeCandidates(c);
    // The mode indicators and the soft limits on the non-renewable resources.
    s->buildModeIndicators();
    expand_current_system(0);
    const System* m = current_system();
    // A missing current system prints -1 rows, which keeps it distinct from a system with 0 rows.
    std::printf("indicators %d rows %d\n", s->booleanVars.count, m ? m->NumFuncs() : -1);
    std::fflush(stdout);
    // The status is 0 even when a check printed bad, so a caller has to read the output to notice
    // a failure.
    std::exit(0);
}

void run_rcpsp_test_model() {
    // Must come before the construction, because the constructor already runs the solve.
    bind_solve_driver();
    System_rcpsp_test* model = new System_rcpsp_test();
    delete model;
}
