// Validation of generated scheduling models of n activities (one mode each,
// two of 20 resources per mode for 1-10 periods, four indexed precedence
// pairs per activity, a horizon of 5,000): items = activities, so the time
// per item should stay nearly flat from 1,000 to 10,000 activities.
#include <benchmark/benchmark.h>

#include <string>

#include "graph/const_set_node.h"
#include "model/argument.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/sched_decls.h"
#include "model/sched_problem.h"
#include "model/set.h"
#include "runtime/msg.h"
#include "runtime/runtime_root.h"

namespace {

// Resources and horizon stay fixed while n grows, so the capacity table keeps its 100,000 entries
// at any model size.
constexpr int kResources = 20;
constexpr int kHorizon = 5000;

// Writes the model's data as text, one "name = values ;" entry per set or parameter. Jobs run from
// 1 to n + 2, where 1 is the source and n + 2 the sink; only the inner jobs 2 to n + 1 have a
// mode.
std::string model_data(int n) {
    std::string s = "Job =";
    for (int j = 1; j <= n + 2; ++j) s += " " + std::to_string(j);
    s += " ;\nInner =";
    for (int j = 2; j <= n + 1; ++j) s += " " + std::to_string(j);
    s += " ;\nMode =";
    for (int j = 2; j <= n + 1; ++j) s += " m" + std::to_string(j);
    s += " ;\nJobMode =";
    for (int j = 2; j <= n + 1; ++j) s += " [" + std::to_string(j) + "] m" + std::to_string(j);
    s += " ;\nRes =";
    for (int r = 0; r < kResources; ++r) s += " R" + std::to_string(r);
    s += " ;\nOffset = 0 1 2 3 4 5 6 7 8 9 10 ;\nTime =";
    for (int t = 0; t < kHorizon; ++t) s += " " + std::to_string(t);
    s += " ;\nreq =";
    for (int j = 2; j <= n + 1; ++j) {
        // Durations run from 1 to 10: job 19 takes 10 periods and job 20 takes 1. Offsets in the
        // req entries count from 1 up to the duration, within the Offset set written above.
        const int duration = 1 + j % 10;
        for (int k = 0; k < 2; ++k) {
            // The two resources are 7 apart modulo 20, so they always differ: job 15 uses R15 with
            // amount 1 and R2 with amount 2.
            const std::string r = "R" + std::to_string((j + 7 * k) % kResources);
            for (int o = 1; o <= duration; ++o)
                s += " [m" + std::to_string(j) + " " + r + " " + std::to_string(o) + "] " + std::to_string(1 + k);
        }
    }
    s += " ;\ncap =";
    for (int r = 0; r < kResources; ++r)
        for (int t = 0; t < kHorizon; ++t) s += " [R" + std::to_string(r) + " " + std::to_string(t) + "] 10";
    // Four successors per activity, the last ones to the sink; the source
    // before the first four.
    s += " ;\nP =";
    // The second condition keeps the source's successors among the inner jobs when n is below 4.
    for (int j = 2; j <= 5 && j <= n + 1; ++j) s += " 1 " + std::to_string(j);
    for (int j = 2; j <= n + 1; ++j)
        for (int k = 1; k <= 4; ++k) s += " " + std::to_string(j) + " " + std::to_string(std::min(j + k, n + 2));
    s += " ;\n";
    return s;
}

// The names given here must match those in the data text, which is how the sets and parameters
// find their values; the text is therefore read before this is called.
void declare() {
    Set job(ArgumentList(bind(keywords().name, "Job")));
    Set inner(ArgumentList(bind(keywords().name, "Inner")));
    Set mode(ArgumentList(bind(keywords().name, "Mode")));
    Set res(ArgumentList(bind(keywords().name, "Res")));
    Set off(ArgumentList(bind(keywords().name, "Offset")));
    Set time(ArgumentList(bind(keywords().name, "Time")));
    Element j(bind(keywords().set, inner), bind(keywords().name, "j"));
    Element m(bind(keywords().set, mode), bind(keywords().name, "m"));
    Element r(bind(keywords().set, res), bind(keywords().name, "r"));
    Element d(bind(keywords().set, off), bind(keywords().name, "d"));
    Element t(bind(keywords().set, time), bind(keywords().name, "t"));
    // JobMode is indexed by job, so that each activity below takes its modes from its own entry.
    Set jobMode(ArgumentList(bind(keywords().name, "JobMode"), bind(keywords().index, j)));
    ArgumentList reqArgs(bind(keywords().name, "req"), bind(keywords().mode, m), bind(keywords().resource, r));
    reqArgs.append(bind(keywords().duration, d));
    ResourceRequire req(reqArgs);
    ResourceCapacity cap(
        ArgumentList(bind(keywords().name, "cap"), bind(keywords().resource, r), bind(keywords().timeStep, t)));
    Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, j),
                              bind(keywords().mode, jobMode[j])));
    // Source and sink are picked by position, the first and last element of Job, which relies on
    // the order in which the text lists the jobs.
    ConstSetNode* jobs = job.node->evalConstSet(nullptr);
    SourceActivity source(jobs->getElem(0));
    SinkActivity sink(jobs->getElem(jobs->getnElem() - 1));
    // Two dimensions make the flat list of numbers read as pairs; components 1 and 2 of a pair
    // then index the predecessor and the successor.
    Set p(ArgumentList(bind(keywords().name, "P"), bind(keywords().dim, 2)));
    Element pq(bind(keywords().set, p), bind(keywords().name, "pq"));
    Precedence prec(act, act, RelationIndex{&pq, 1, 2});
    CompletionTime span(ArgumentList(bind(keywords().name, "span")), sink);
}

void BM_SchedValidate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The runtime root must be started before data or model objects are made, and is ended only
    // after the last use of the model.
    talvik_start_root();
    set_message_language(MessageLanguage::Japanese);
    read_data_text(model_data(n).c_str());
    declare();
    SchedulingProblemData* s = scheduling_model();
    for (auto _ : state) {
        // The model is built once; the loop times validation together with releasing its arrays,
        // which are freed in each iteration so that memory does not pile up.
        SchedArrays a;
        s->validate(0, 1, {}, a);
        benchmark::DoNotOptimize(a.rel.precedencePred.data());
        SchedulingProblemData::freeArrays(a);
    }
    state.SetItemsProcessed(state.iterations() * n);
    talvik_end_root();
}
BENCHMARK(BM_SchedValidate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
