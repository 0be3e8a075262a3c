// The rcpsp method in process: conversion into engine data, the restart
// file, failures, stop requests and signals, on a small declared model.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "io/result_file.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "model/bound.h"
#include "model/expression.h"
#include "model/registers.h"
#include "model/system.h"
#include "runtime/dfo_mode.h"
#include "runtime/run_control.h"
#include "sched/rcpsp_entry.h"
#include "sched/sched_report.h"
#include "sched_fixture.h"
#include "support/test_support.h"
#include "wcsp/wcsp_tables.h"

namespace {

int g_clockCalls = 0;
int g_signalAtCall = 0;
int g_signalToRaise = 0;
// A clock that moves a second per reading and, when asked, raises a
// signal (or, for -1, asks the run to stop) at one reading (the progress
// report of a search step).
float stepping_clock() {
    ++g_clockCalls;
    if (g_signalAtCall && g_clockCalls == g_signalAtCall) {
        if (g_signalToRaise == -1)
            set_run_control_word(2);
        else
            std::raise(g_signalToRaise);
    }
    return static_cast<float>(g_clockCalls);
}

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Jobs 1..5 (1 the source, 5 the sink), act[j] over Inner = 2 3 4; act[2]
// runs in a or b, the others in a; one resource R of capacity 2 over 10
// time units; precedences over P, immediate precedences on R over I.
class RcpspEntry : public SchedModel {
public:
    struct Options {
        std::string pairs = "";
        std::string immediate = "";
        bool objective = true;
        std::string req = "[a R 1] 1 [a R 2] 1 [b R 1] 2";
        std::string offsets = "0 1 2";
        bool row = false;
        int lateCap = 2;  // R's capacity from time 5 on (2 before)
    };
    Activity* act = nullptr;
    Element* j = nullptr;
    Set* inner = nullptr;
    kelvoResult record;
    kelvoResult* savedResult = nullptr;
    float (*savedClock)() = nullptr;
    kelvoPrm savedPrm;
    testsupport::TempDir tmp;

    void SetUp() override {
        SchedModel::SetUp();
        savedResult = current_result;
        current_result = &record;
        savedClock = sched_report_clock;
        g_clockCalls = g_signalAtCall = g_signalToRaise = 0;
        sched_report_clock = stepping_clock;
        savedPrm = g_kelvoPrm;
    }
    void TearDown() override {
        current_result = savedResult;
        sched_report_clock = savedClock;
        g_kelvoPrm = savedPrm;
        set_run_control_word(0);
        delete act;
        delete j;
        delete inner;
        SchedModel::TearDown();
    }
    void declare(const Options& o) {
        std::string cap;
        for (int t = 0; t < 10; ++t) cap += " [R " + std::to_string(t) + "] " + std::to_string(t < 5 ? 2 : o.lateCap);
        data("Job = 1 2 3 4 5 ; Inner = 2 3 4 ; Mode = a b ; JobMode = [2] a b [3] a [4] a ; Res = R ;"
             " Offset = " + o.offsets + " ; Time = 0 1 2 3 4 5 6 7 8 9 ; req = " + o.req + " ; cap =" + cap +
             " ; k9 = 9 ; pm = [2] 1 [3] -1 ;" + (o.pairs.empty() ? "" : " P = " + o.pairs + " ;") +
             (o.immediate.empty() ? "" : " I = " + o.immediate + " ;"));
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
        if (!o.pairs.empty()) {
            Set p(ArgumentList(bind(keywords().name, "P"), bind(keywords().dim, 2)));
            Element pq = element(p, "pq");
            Precedence prec(*act, *act, RelationIndex{&pq, 1, 2});
        }
        if (!o.immediate.empty()) {
            Set i(ArgumentList(bind(keywords().name, "I"), bind(keywords().dim, 2)));
            Element iq = element(i, "iq");
            ImmediatePrecedence imm(*act, *act, RelationIndex{&iq, 1, 2}, nullptr, "R");
        }
        if (o.objective) CompletionTime(ArgumentList(bind(keywords().name, "span")), sink);
        if (o.row) {
            // start[2] - start[3] as a range row of weight 5
            Parameter k9(ArgumentList(bind(keywords().name, "k9")));
            Parameter pm(ArgumentList(bind(keywords().name, "pm"), bind(keywords().index, *j)));
            (void)(sum(pm[*j] * act->startTime[*j], *j) <= k9);
            System* sys = current_system();
            processEEqs();
            saveGlobals(sys);
            sys->expand("system", 0);
            Bound* b = sys->getFuncBound(0);
            b->kind = 2;
            b->lower = -3.0;
            b->upper = 9.0;
            wcsp_set_weight(0, 5.0, 0.0, 0.0);
        }
    }
    std::string path(const char* name) const { return tmp.path() + "/" + name; }
    int run(double iterations, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        const int r = rcpsp_main(1, -1.0, iterations);
        const std::string text = testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return r;
    }
};

TEST_F(RcpspEntry, ConversionNamesObjectiveAndSourceSink) {
    Options o;
    o.objective = false;
    declare(o);
    rcpsp_options opt;
    rcpsp_set_default_options(opt);
    RcpspData d;
    testing::internal::CaptureStdout();
    rcpsp_convert(opt, d, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(record.scheduleObjective, -1);
    EXPECT_EQ(record.algorithm_, 11);
    EXPECT_EQ(record.errorMessage, "RCPSP パラメータ設定終了");
    EXPECT_EQ(rcpsp_find_constraint(d, "minSpanAct"), 0);
    EXPECT_FALSE(rcpsp_makespan_flag);
    // Activities a0 .. a4; each inner one hangs between the source and the sink.
    ASSERT_EQ(d.numActivities(), 5);
    std::vector<std::string> names;
    for (int p = 1; p <= d.numPrecedences(); ++p) names.push_back(d.precedences[p].name);
    for (const char* n : {"source_a1", "source_a2", "source_a3", "a1_sink", "a2_sink", "a3_sink"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    // Modes m-1 (dummy), m0 (a, duration 2), m1 (b, duration 1).
    EXPECT_EQ(d.modes[rcpsp_name_lookup(d, "m0", RCPSP_NAME_MODE)].time, 2);
    EXPECT_EQ(d.modes[rcpsp_name_lookup(d, "m1", RCPSP_NAME_MODE)].time, 1);
    EXPECT_EQ(d.activities[2].modes.size(), 2u);
    rcpsp_free_data(d);
}

TEST_F(RcpspEntry, ConversionGroupsAndRangeRows) {
    Options o;
    o.pairs = "2 4 4 3";    // act[2] -> act[4] -> act[3]
    o.immediate = "2 3";  // act[2] immediately before act[3]
    o.row = true;
    declare(o);
    rcpsp_options opt;
    rcpsp_set_default_options(opt);
    RcpspData d;
    testing::internal::CaptureStdout();
    rcpsp_convert(opt, d, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(record.scheduleObjective, 0);
    EXPECT_NE(rcpsp_find_constraint(d, "minSpanAct"), 0);
    // a1, a2 and a3 (between them) share one group.
    EXPECT_EQ(d.activities[2].group, d.activities[3].group);
    EXPECT_EQ(d.activities[4].group, d.activities[3].group);
    EXPECT_NE(d.activities[1].group, d.activities[2].group);
    const int lo = rcpsp_find_constraint(d, "c-f_0l"), hi = rcpsp_find_constraint(d, "c-f_0u");
    ASSERT_NE(lo, 0);
    ASSERT_NE(hi, 0);
    EXPECT_EQ(d.constraints[lo].sense, 1);
    EXPECT_EQ(d.constraints[lo].rhs, -3);
    EXPECT_EQ(d.constraints[hi].sense, -1);
    EXPECT_EQ(d.constraints[hi].rhs, 9);
    EXPECT_EQ(d.constraints[lo].weight, 5);
    EXPECT_EQ(d.constraints[lo].terms.size(), 2u);
    rcpsp_free_data(d);
}

TEST_F(RcpspEntry, RestartFileWrittenThenRead) {
    declare(Options());
    const std::string save = path("first.txt"), again = path("second.txt");
    set_restart_files(save.c_str(), "");
    std::string out;
    ASSERT_EQ(run(40, &out), 0) << out;
    const std::string first = text_of(save);
    std::istringstream lines(first);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 2u + 5u + 1u + 5u) << first;
    EXPECT_EQ(all[0], "### data of incumbent or best solution");
    EXPECT_EQ(all[1], "# order");
    EXPECT_EQ(all[2], "1 (a0)");
    EXPECT_EQ(all[6], "5 (a4)");
    EXPECT_EQ(all[7], "# mode");
    EXPECT_EQ(all[8], "1 (a0: m-1)");
    EXPECT_TRUE(all[9] == "1 (a1: m0)" || all[9] == "2 (a1: m1)") << all[9];
    // Loaded: one construction trial from that order and those modes; with
    // no search step the schedule written again is the same. The modes the
    // first solve handed back are no initial modes of the second.
    set_restart_files(again.c_str(), save.c_str());
    ASSERT_EQ(run(0, &out), 0) << out;
    EXPECT_NE(out.find("<preprocess begin><preprocess end>"), std::string::npos) << out;
    EXPECT_EQ(text_of(again), first);
    // One file for both: read whole before it is replaced, no temporary left.
    set_restart_files(save.c_str(), save.c_str());
    ASSERT_EQ(run(0, &out), 0) << out;
    EXPECT_NE(out.find("<preprocess begin><preprocess end>"), std::string::npos) << out;
    EXPECT_EQ(text_of(save), first);
    for (const std::string& name : testsupport::list_dir(path("")))
        EXPECT_EQ(name.find(".~"), std::string::npos) << name;
}

TEST_F(RcpspEntry, RestartFilesThatCannotBeUsed) {
    declare(Options());
    struct Case {
        std::string save, load, content, message, line;
    };
    const std::string bad = path("bad.txt");
    const Case cases[] = {
        {path("no/such/dir/save.txt"), "", "", "<<KELVO 68>> can't open saveFile for restart\n",
         "restart file " + path("no/such/dir/save.txt") + ": cannot write (No such file or directory)"},
        {path(""), "", "", "<<KELVO 68>> can't open saveFile for restart\n",
         "restart file " + path("") + ": cannot write (Is a directory)"},
        // A load file that cannot be read: named with the reason.
        {"", path("missing.txt"), "",
         "<<KELVO 69>> can't open loadFile for restart: " + path("missing.txt") + " (No such file or directory)\n",
         "restart file " + path("missing.txt") + ": cannot read (No such file or directory)"},
        {"", path(""), "", "<<KELVO 69>> can't open loadFile for restart: " + path("") + " (Is a directory)\n",
         "restart file " + path("") + ": cannot read (Is a directory)"},
        // Text past the modes: a sixth mode line, a second mode section.
        {"", bad, "# order\n1\n2\n3\n4\n5\n# mode\n1\n1\n1\n1\n1\n1\n", "<<KELVO 69>> invalid loadFile for restart\n",
         "line 13: text after the 5 modes"},
        {"", bad, "# order\n1\n2\n3\n4\n5\n# mode\n1\n1\n1\n1\n1\n# mode\n2\n", "<<KELVO 69>> invalid loadFile for restart\n",
         "line 14: text after the 5 modes"},
        // Four order lines for five activities.
        {"", bad, "# order\n1\n2\n3\n5\n# mode\n1\n1\n1\n1\n1\n", "<<KELVO 69>> invalid loadFile for restart\n",
         "line 5"},
        // An activity outside the problem.
        {"", bad, "# order\n1\n9\n3\n4\n5\n# mode\n1\n1\n1\n1\n1\n", "<<KELVO 69>> invalid loadFile for restart\n",
         "line 3"},
        // A mode position outside a1's two modes.
        {"", bad, "# order\n1\n2\n3\n4\n5\n# mode\n1\n3\n1\n1\n1\n", "<<KELVO 69>> invalid loadFile for restart\n",
         "line 9"},
        // A value that is no whole number is not read as its integer part.
        {"", bad, "# order\n1\n4.5\n3\n2\n5\n# mode\n1\n1\n1\n1\n1\n", "<<KELVO 69>> invalid loadFile for restart\n",
         "line 3: not a whole number"},
        {"", bad, "# order\n1 (a0)\n2\n3\n4\n5\n# mode\n1\n2x\n1\n1\n1\n", "<<KELVO 69>> invalid loadFile for restart\n",
         "line 9: not a whole number"},
        // An input without line ends is not read on without bound.
        {"", "/dev/zero", "", "<<KELVO 69>> invalid loadFile for restart\n",
         "restart file /dev/zero line 1: line longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        if (!c.content.empty()) testsupport::write_file(bad, c.content);
        set_restart_files(c.save.c_str(), c.load.c_str());
        std::string out;
        EXPECT_EQ(run(10, &out), 1);
        EXPECT_EQ(record.errorMessage, c.message);
        EXPECT_EQ(record.errorFlag, 5);
        if (c.line.rfind("restart file", 0) == 0) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        } else if (!c.line.empty()) {
            EXPECT_NE(out.find("restart file " + bad + " " + c.line), std::string::npos) << out;
        }
    }
}

// A save file that cannot be written (here the file-size limit, as on a
// full disk) fails the run and keeps the previous file whole.
TEST_F(RcpspEntry, SaveThatCannotBeWrittenFailsTheRunAndKeepsTheOldFile) {
    declare(Options());
    const std::string save = path("keep.txt");
    testsupport::write_file(save, "previous\n");
    set_restart_files(save.c_str(), "");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit none = old;
    none.rlim_cur = 0;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Standard output is not captured: the capture file would hit the limit too.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const int r = rcpsp_main(0, -1.0, 10);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(record.errorMessage, "<<KELVO 68>> can't write saveFile for restart\n");
    EXPECT_EQ(text_of(save), "previous\n");
    EXPECT_EQ(testsupport::list_dir(path("")), std::vector<std::string>{"keep.txt"});
}

// act[2] asks 3 of R in both modes, its start fixed hard at 1; R offers 2
// before time 5 and `lateCap` from then on.
void no_schedule(RcpspEntry& t, int lateCap, const std::string& message, int code) {
    RcpspEntry::Options o;
    o.req = "[a R 1] 3 [a R 2] 3 [b R 1] 3";
    o.lateCap = lateCap;
    t.declare(o);
    SchedulingProblemData* s = scheduling_model();
    SchedArrays a;
    testing::internal::CaptureStdout();
    s->validate(0, 1, {}, a);
    testing::internal::GetCapturedStdout();
    SchedulingProblemData::freeArrays(a);
    s->startVars[1]->schedFixed = 1;
    s->startVars[1]->fixWeight = -1.0;
    s->startVars[1]->setValue(1.0);
    EXPECT_EQ(t.run(10), 1);
    EXPECT_EQ(t.record.errorMessage, message);
    EXPECT_EQ(t.record.errorCode, code);
    EXPECT_EQ(t.record.errorFlag, 5);
    // The result file shows it.
    write_solution_file(&t.record, t.path("failed").c_str());
    EXPECT_NE(text_of(t.path("failed.sol")).find(message), std::string::npos) << text_of(t.path("failed.sol"));
}

// With 3 from time 5 on, the fixed start leaves no trial a schedule.
TEST_F(RcpspEntry, NoScheduleCanBeBuilt) {
    no_schedule(*this, 3, "<<KELVO 65>> failed to genelating initial solution", 65);
}

// With 2 throughout no mode of act[2] fits anywhere: refused before any
// trial, naming the job, the resource, its least request and capacity.
TEST_F(RcpspEntry, NoModeOfAJobFitsTheCapacity) {
    no_schedule(*this, 2,
                "<<KELVO 66>> can't find feasible solution. [job act[2] asks at least 3 of \"R\" in every mode, above "
                "its capacity 2]",
                66);
}

// The model's initial order (positions of act[2], act[3], act[4]) against
// the relations: refused with the code and text.
void refused_order(RcpspEntry& t, const char* pairs, const char* immediate, const double (&pos)[3], int code,
                   const std::string& text) {
    RcpspEntry::Options o;
    o.pairs = pairs;
    o.immediate = immediate;
    t.declare(o);
    SchedulingProblemData* s = scheduling_model();
    SchedArrays a;
    testing::internal::CaptureStdout();
    s->validate(0, 1, {}, a);
    testing::internal::GetCapturedStdout();
    SchedulingProblemData::freeArrays(a);
    for (int k = 0; k < 3; ++k) {
        s->orderVars[k + 1]->initialOrder = 1;
        s->orderVars[k + 1]->setValue(pos[k]);
    }
    EXPECT_EQ(t.run(10), 1);
    EXPECT_EQ(t.record.errorCode, code);
    EXPECT_EQ(t.record.errorMessage, text);
    EXPECT_EQ(t.record.errorFlag, 5);
}

TEST_F(RcpspEntry, InitialOrderSplittingAnImmediateGroup) {
    refused_order(*this, "", "2 3", {1, 3, 2}, 70,
                  "<<KELVO 70>> initial order is invalid between act[2] and act[3] . activities related "
                  "imprecedene have to continue.\n");
}

TEST_F(RcpspEntry, InitialOrderPuttingASuccessorFirst) {
    refused_order(*this, "3 4", "", {1, 3, 2}, 71,
                  "<<KELVO 71>> initial order is invalid. act[3]'s order have to be previous to act[4] by way of "
                  "precedence.\n");
}

TEST_F(RcpspEntry, StopRequestBeforeAnySchedule) {
    declare(Options());
    set_run_control_word(2);
    EXPECT_EQ(run(10), 1);
    EXPECT_EQ(record.errorMessage, "<<KELVO 65>> failed to genelating initial solution [user termination]");
    EXPECT_EQ(record.errorFlag, 5);
}

TEST_F(RcpspEntry, TerminationDuringTheSearchKeepsTheSchedule) {
    declare(Options());
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    // The conversion reads the clock once; the search's first progress
    // report the second time.
    g_signalAtCall = 3;
    g_signalToRaise = SIGTERM;
    std::string out;
    EXPECT_EQ(run(1000, &out), 1);
    EXPECT_NE(out.find("\n\nTerminated!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("********** incumbent solution **********"), std::string::npos) << out;
    ASSERT_NE(record.terminateReason, nullptr);
    EXPECT_STREQ(record.terminateReason, "End_by_user_termination");
    EXPECT_EQ(record.errorFlag, 0);
    EXPECT_LT(record.iteration, 1000);
    // The schedule is the model's.
    SchedulingProblemData* s = scheduling_model();
    EXPECT_GT(s->endVars[4]->getValue(), 0.0);
    EXPECT_EQ(record.optimal, s->endVars[4]->getValue());
    // The previous handler is back.
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(RcpspEntry, StopRequestDuringTheSearchKeepsTheSchedule) {
    declare(Options());
    g_signalAtCall = 3;
    g_signalToRaise = -1;
    std::string out;
    EXPECT_EQ(run(1000, &out), 1);
    EXPECT_EQ(out.find("Terminated!"), std::string::npos);
    ASSERT_NE(record.terminateReason, nullptr);
    EXPECT_STREQ(record.terminateReason, "End_by_user_termination");
    EXPECT_EQ(record.optimal, scheduling_model()->endVars[4]->getValue());
    EXPECT_GT(record.optimal, 0.0);
}

TEST_F(RcpspEntry, InterruptEndsTheProgram) {
    declare(Options());
    g_signalAtCall = 3;
    g_signalToRaise = SIGINT;
    int level = 0;
    double time = -1.0, iterations = 1000.0;
    EXPECT_EXIT(rcpsp_solve(&level, &time, &iterations), testing::ExitedWithCode(1), "");
    EXPECT_FATAL_TEXT(rcpsp_solve(&level, &time, &iterations), "\n\nInterrupted!\n");
}

TEST_F(RcpspEntry, DerivativeFreeModeRefusesTheMethod) {
    declare(Options());
    int level = 0;
    double time = -1.0, iterations = 10.0;
    EXPECT_FATAL_TEXT(([&] {
                          set_dfo_mode_flag(1);
                          rcpsp_solve(&level, &time, &iterations);
                      })(),
                      "Illegal method \"rcpsp\" applied to subproblem.");
}

TEST_F(RcpspEntry, ModelErrorsStopTheRun) {
    Options o;
    o.offsets = "-1 0 1 2";
    o.req = "[a R -1] 1 [a R 1] 1 [b R 1] 2";
    declare(o);
    int level = 0;
    double time = -1.0, iterations = 10.0;
    EXPECT_FATAL_TEXT(rcpsp_solve(&level, &time, &iterations), "ResourceRequire の 引数 duration に負の値が用いられています");
}

TEST_F(RcpspEntry, PrecedenceCycleStopsTheRun) {
    Options cycle;
    cycle.pairs = "2 3 3 4 4 2";
    declare(cycle);
    // Validation names the cycle before the engine sees it.
    EXPECT_FATAL_TEXT(rcpsp_main(0, -1.0, 10.0), "precedence cycle act[2] -> act[3] -> act[4] -> act[2]");
}

}  // namespace
