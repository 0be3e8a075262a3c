// The method marvek in process: limits, the stop request, failures and the
// run seam on a small declared model, and a second solve in the same run.
#include <signal.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "marvek/marvek_impl.h"
#include "marvek/marvek_load.h"
#include "runtime/run_control.h"
#include "sched/sched_access.h"
#include "sched/sched_fixture.h"
#include "sched/sched_report.h"
#include "support/test_support.h"

namespace {

// What the seam saw and what it changes.
struct SeamState {
    double timeLimit = 0.0;
    int iterationLimit = 0;
    int newIterationLimit = -1;  // -1: keep
    bool tieA1A2 = false;        // a1 and a2 start together, placement limit 0
    int calls = 0;
};
SeamState g_seam;

void seam(Marvek& e) {
    ++g_seam.calls;
    g_seam.timeLimit = e.getTimeLimit();
    g_seam.iterationLimit = e.getIterationLimit();
    if (g_seam.newIterationLimit >= 0) e.setIterationLimit(g_seam.newIterationLimit);
    if (g_seam.tieA1A2) {
        const int a1 = e.findActivity("a1"), a2 = e.findActivity("a2");
        e.addTemporal(a1, a2, 0, 0);
        e.addTemporal(a2, a1, 0, 0);
        e.setPlacementLimit(0);
    }
}

// Jobs 1..5 (1 the source, 5 the sink); a1 = act[2] (2 periods) and
// a2 = act[3] (3 periods) on R of capacity 1, a3 = act[4] (1 period) on S;
// horizon 10, the sink's completion as objective; precedences over P
// (default: a1 before a3). The optimum is 5.
class MarvekRun : public SchedModel {
public:
    Activity* act = nullptr;
    Element* j = nullptr;
    Set* inner = nullptr;
    std::unique_ptr<kelvoResult> held = std::make_unique<kelvoResult>();
    kelvoResult& record() { return *held; }
    kelvoResult* savedResult = nullptr;
    testsupport::TempDir tmp;

    void SetUp() override {
        SchedModel::SetUp();
        savedResult = current_result;
        current_result = held.get();
        g_seam = SeamState();
        marvek_run_seam = seam;
    }
    void TearDown() override {
        marvek_run_seam = nullptr;
        current_result = savedResult;
        set_run_control_word(0);
        delete act;
        delete j;
        delete inner;
        SchedModel::TearDown();
    }
    void declare(const std::string& pairs = "2 4", const std::string& capR = "1 1 1 1 1 1 1 1 1 1",
                 const std::string& reqB = "1 1 1") {
        std::string cap;
        std::istringstream rs(capR);
        int t = 0;
        for (int v; rs >> v; ++t) cap += " [R " + std::to_string(t) + "] " + std::to_string(v);
        const int horizon = t;
        for (t = 0; t < horizon; ++t) cap += " [S " + std::to_string(t) + "] 1";
        std::istringstream bs(reqB);
        std::string req = "[a R 1] 1 [a R 2] 1 [c S 1] 1";
        int d = 1;
        for (int v; bs >> v; ++d) req += " [b R " + std::to_string(d) + "] " + std::to_string(v);
        data("Job = 1 2 3 4 5 ; Inner = 2 3 4 ; Mode = a b c ; JobMode = [2] a [3] b [4] c ; Res = R S ;"
             " Offset = 0 1 2 3 ; Time = 0 .. " + std::to_string(horizon - 1) + " ; req = " +
             req + " ; cap =" + cap + " ; P = " + pairs + " ;");
        Set job = set("Job");
        inner = new Set(set("Inner"));
        j = new Element(element(*inner, "j"));
        Set jobMode = indexed_set("JobMode", *j);
        Set mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
        resources(element(mode, "m"), element(res, "r"), element(off, "d"), element(time, "t"));
        act = new Activity(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, *j),
                                        bind(keywords().mode, jobMode[*j])));
        ConstSetNode* jobs = job.node->evalConstSet(nullptr);
        SourceActivity source(jobs->getElem(0));
        SinkActivity sink(jobs->getElem(jobs->getnElem() - 1));
        Set p(ArgumentList(bind(keywords().name, "P"), bind(keywords().dim, 2)));
        Element pq = element(p, "pq");
        Precedence prec(*act, *act, RelationIndex{&pq, 1, 2});
        CompletionTime(ArgumentList(bind(keywords().name, "span")), sink);
    }
    // A fresh result record for the next run.
    void renew() {
        held = std::make_unique<kelvoResult>();
        current_result = held.get();
    }
    std::string path(const char* name) const { return tmp.path() + "/" + name; }
    std::string run(double timeLimit, double iterations, int level = 0) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        marvek_run(level, timeLimit, iterations);
        std::string out = testing::internal::GetCapturedStdout();
        out += testing::internal::GetCapturedStderr();
        return out;
    }
    std::string reason() const { return held->terminateReason ? held->terminateReason : ""; }
    // (start, completion) of act[k], k = 2, 3, 4, as stored in the model.
    std::vector<int> times() const {
        SchedulingProblemData* s = scheduling_model();
        std::vector<int> t;
        for (int i = 1; i <= 3; ++i) {
            t.push_back(static_cast<int>(s->startVars[i]->getValue()));
            t.push_back(static_cast<int>(s->endVars[i]->getValue()));
        }
        return t;
    }
    bool scheduleStored() const { return scheduling_model()->endVars[4]->getValue() != 0.0; }
};

const std::vector<int> kOptimum = {0, 2, 2, 5, 2, 3};

using Pieces = std::vector<std::tuple<int, int, int>>;
Pieces pieces_of(const Marvek::Interval* p) {
    Pieces out;
    for (; p; p = p->getNext())
        if (p->getValue() != 0) out.emplace_back(p->getValue(), p->getFrom(), p->getTo());
    return out;
}

// Capacities cut into runs from time unit 1, requirements from the mode's
// first unit, a precedence without lag as completion-to-start with delay 0.
TEST_F(MarvekRun, LoadingDeclaresRunsAndPrecedences) {
    declare("2 4", "9 3 3 3 3 0 0 3 3 3 3", "2 2 5");
    std::unique_ptr<Marvek> e(marvek_create());
    testing::internal::CaptureStdout();
    marvek_load_problem(e.get(), 0);
    testing::internal::GetCapturedStdout();
    const int r = e->findResource("r0");
    ASSERT_LT(r, e->getNumResources());
    // The declared units 1 to 10, then the 13 units the validation adds
    // (longest duration 3 plus 10) at the last declared capacity.
    EXPECT_EQ(pieces_of(e->getCapacity(r)), (Pieces{{3, 1, 4}, {3, 7, 23}}));
    // a2 runs in mode b (number 1): 2, 2 and 5 units of R in its periods 1
    // to 3.
    const int b = e->findMode("m1");
    ASSERT_LT(b, e->getNumModes());
    EXPECT_EQ(e->getModeDuration(b), 3);
    ASSERT_EQ(e->getNumRequirements(b), 1);
    EXPECT_EQ(pieces_of(e->getRequirement(b, 0, 0, false)), (Pieces{{2, 1, 2}, {5, 3, 3}}));
    // a1 -> a3 among the declared temporals.
    const int a1 = e->findActivity("a1"), a3 = e->findActivity("a3");
    bool found = false;
    for (int k = 0; k < e->getNumTemporals(); ++k) {
        if (e->getTemporalPredecessor(k) != a1 || e->getTemporalSuccessor(k) != a3) continue;
        found = true;
        EXPECT_EQ(e->getTemporalType(k), 3);
        EXPECT_EQ(e->getTemporalDelay(k), 0);
    }
    EXPECT_TRUE(found);
}

TEST_F(MarvekRun, LimitsAsGivenOrKeptAndTheTerminateReason) {
    declare();
    struct Case {
        double time, iterations;
        double seenTime;
        int seenIterations;
    };
    // -1 keeps the engine's 600 s and 0x3fffffff iterations; 12.9 gives 12.
    const Case cases[] = {{-1.0, -1.0, 600.0, 1073741823}, {30.0, 12.9, 30.0, 12}};
    for (const Case& c : cases) {
        g_seam.newIterationLimit = c.iterations == -1.0 ? 20 : -1;
        renew();
        run(c.time, c.iterations);
        EXPECT_EQ(g_seam.timeLimit, c.seenTime);
        EXPECT_EQ(g_seam.iterationLimit, c.seenIterations);
        EXPECT_EQ(record().errorFlag, 0) << record().errorMessage;
        EXPECT_EQ(reason(), "End_by_Iteration_limit");
        EXPECT_EQ(record().optimal, 5.0);
        EXPECT_EQ(times(), kOptimum);
    }
    // Used-up iterations win over a time limit that has passed as well.
    g_seam.newIterationLimit = -1;
    renew();
    run(0.0, 0.0);
    EXPECT_EQ(reason(), "End_by_Iteration_limit");
    EXPECT_EQ(record().errorFlag, 0) << record().errorMessage;
}

// The search's progress report of a new best, followed by a stop request.
void progress_then_stop(double objective, int iterations, double elapsed, const char* message, int type, int value,
                        int status) {
    sched_report_progress(objective, iterations, elapsed, message, type, value, status);
    set_run_control_word(2);
}

TEST_F(MarvekRun, StopRequestKeepsTheScheduleAndIsForgottenByTheNextRun) {
    declare();
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    const MarvekProgressFn saved = marvekProgressHook;
    marvekProgressHook = progress_then_stop;
    run(-1.0, 1000.0);
    marvekProgressHook = saved;
    EXPECT_EQ(reason(), "End_by_user_termination");
    EXPECT_EQ(record().errorFlag, 0) << record().errorMessage;
    EXPECT_GE(record().optimal, 5.0);
    EXPECT_TRUE(scheduleStored());
    EXPECT_LT(record().iteration, 1000);
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    // A later complete run of the same program ends normally.
    set_run_control_word(0);
    renew();
    run(-1.0, 30.0);
    EXPECT_EQ(reason(), "End_by_Iteration_limit");
    EXPECT_EQ(record().optimal, 5.0);
}

// Every construction stops at its first repair: a1 and a2 must start
// together on the one unit of R. The partial schedules are no schedule; the
// run ends at its 20 iterations and says so.
TEST_F(MarvekRun, ConstructionsThatAllStopFindNoSchedule) {
    struct Case {
        bool stop;
        std::string message;
    };
    const Case cases[] = {{false, "<<KELVO 66>> can't find feasible solution. [iteration limit]"},
                          {true, "<<KELVO 66>> can't find feasible solution. [user termination]"}};
    declare();
    for (const Case& c : cases) {
        g_seam.tieA1A2 = true;
        set_run_control_word(c.stop ? 2 : 0);
        renew();
        run(-1.0, 20.0);
        EXPECT_EQ(record().errorMessage, c.message);
        EXPECT_EQ(record().errorFlag, 5);
        EXPECT_FALSE(scheduleStored());
    }
}

TEST_F(MarvekRun, InitialOrderAgainstAPrecedenceEndsTheRun) {
    declare("2 3");
    SchedulingProblemData* s = scheduling_model();
    SchedArrays a;
    testing::internal::CaptureStdout();
    s->validate(1, 1, {}, a);
    testing::internal::GetCapturedStdout();
    SchedulingProblemData::freeArrays(a);
    // a2 (act[3]) first, then a1 (act[2]), then a3.
    const double pos[] = {2, 1, 3};
    for (int k = 0; k < 3; ++k) {
        s->orderVars[k + 1]->initialOrder = 1;
        s->orderVars[k + 1]->setValue(pos[k]);
    }
    const std::string out = run(-1.0, 20.0, 1);
    EXPECT_EQ(record().errorMessage,
              "<<KELVO 71>> initial order is invalid. act[2]'s order have to be previous to act[3] by way of "
              "precedence.\n");
    EXPECT_EQ(record().errorFlag, 5);
    EXPECT_FALSE(scheduleStored());
    // Nothing was built.
    EXPECT_EQ(out.find("initial solution"), std::string::npos) << out;
    EXPECT_EQ(out.find("<interation end>"), std::string::npos) << out;
}

// A valid model order is the order every attempt starts from: with no
// search iteration the stored schedule is the one built from it.
TEST_F(MarvekRun, InitialOrderOfTheModelIsTheStartingOrder) {
    declare();
    struct Case {
        double pos[3];  // order positions of a1, a2, a3
        std::vector<int> times;
        double objective;
    };
    const Case cases[] = {{{2, 1, 3}, {3, 5, 0, 3, 5, 6}, 6.0}, {{1, 2, 3}, {0, 2, 2, 5, 2, 3}, 5.0}};
    SchedulingProblemData* s = scheduling_model();
    for (const Case& c : cases) {
        SchedArrays a;
        testing::internal::CaptureStdout();
        s->validate(1, 1, {}, a);
        testing::internal::GetCapturedStdout();
        SchedulingProblemData::freeArrays(a);
        for (int k = 0; k < 3; ++k) {
            s->orderVars[k + 1]->initialOrder = 1;
            s->orderVars[k + 1]->setValue(c.pos[k]);
        }
        renew();
        run(-1.0, 0.0);
        EXPECT_EQ(record().errorFlag, 0) << record().errorMessage;
        EXPECT_EQ(record().optimal, c.objective);
        EXPECT_EQ(times(), c.times);
    }
}

// The first solve hands its modes back into the activity variables; the
// second solve of the run must not take them for initial modes.
TEST_F(MarvekRun, SecondSolveInTheSameRun) {
    declare();
    run(-1.0, 20.0);
    ASSERT_EQ(record().errorFlag, 0) << record().errorMessage;
    SchedulingProblemData* s = scheduling_model();
    EXPECT_EQ(s->activityVars[2]->getValue(), 1.0);  // the position of mode b
    renew();
    run(-1.0, 20.0);
    EXPECT_EQ(record().errorFlag, 0) << record().errorMessage;
    EXPECT_EQ(record().optimal, 5.0);
    EXPECT_EQ(times(), kOptimum);
    // The stored modes are not initial modes of the second solve.
    int* modes = nullptr;
    int count = 0;
    sched_get_initial_modes(&modes, &count);
    ASSERT_EQ(count, 3);
    for (int k = 0; k < count; ++k) EXPECT_EQ(modes[k], -2) << k;
    sched_free_array(reinterpret_cast<void**>(&modes));
}

}  // namespace
