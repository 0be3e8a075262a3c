// Start-up and teardown of the runtime state and the global-object tables,
// with stand-ins for the objects of later folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/cpresult.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/profiler.h"
#include "runtime/progress.h"
#include "runtime/runtime_root.h"
#include "runtime/tracked_heap.h"

namespace {

TEST(RuntimeState, EndWithoutRunStateDoesNothing) {
    // The test relies on a process in which no run state is up; otherwise the calls below would
    // tear one down.
    ASSERT_EQ(run_state_object(), nullptr);
    talvik_end_root();
    talvik_stop_runtime();
    EXPECT_EQ(runtimeInitialised, 0);
    EXPECT_EQ(progress_indicator(), nullptr);
}

// ---- the tables, with stand-ins, in a child process each ----

std::vector<std::string> g_events;
// Failed checks of a child process gather here, since gtest expectations made in the child would
// not reach the parent's result.
std::vector<std::string> g_failures;
// Goes on after a failure, so one run lists the failed conditions together. Code that depends on a
// checked condition has to test it again itself.
#define CHECK(cond)                                                                                        \
    do {                                                                                                   \
        if (!(cond)) g_failures.push_back(std::string(#cond) + " (line " + std::to_string(__LINE__) + ")"); \
    } while (0)

// Ends the child with 0 or 1 for the parent to compare. _exit skips exit handlers and static
// destructors, so these cannot change the outcome.
[[noreturn]] void finish() {
    for (const std::string& f : g_failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fflush(stderr);
    _exit(g_failures.empty() ? 0 : 1);
}

// Has the form of the registry trace, which puts pool events into the same list as the object
// events and makes their order comparable.
void record(const char* event, const char* name) { g_events.push_back(std::string(event) + " " + name); }

// Makes a pair of functions that do nothing but log, as the tables care about when they are called
// and not about what they build.
#define STAND_IN(NAME)                                              \
    void make_##NAME() { g_events.push_back("make " #NAME); }       \
    void destroy_##NAME() { g_events.push_back("destroy " #NAME); }
STAND_IN(operators)
STAND_IN(functions)
STAND_IN(indicator)
STAND_IN(profiler)
STAND_IN(rowIndex)
void clear_keywords() { g_events.push_back("clear keywords"); }

void global_objects_scenario() {
    // Bound in an order other than the expected one, so the result shows that the table decides
    // and not the binding.
    talvik_bind_global_object(GlobalObject::RowIndexValue, make_rowIndex, destroy_rowIndex);
    talvik_bind_global_object(GlobalObject::ConditionOperators, make_operators, destroy_operators);
    talvik_bind_global_object(GlobalObject::Profiler, make_profiler, destroy_profiler);
    talvik_bind_global_object(GlobalObject::ElementaryFunctions, make_functions, destroy_functions);
    talvik_bind_global_object(GlobalObject::ProgressIndicator, make_indicator, destroy_indicator);
    // Bound twice on purpose: the list expected at teardown has "clear keywords" once.
    talvik_bind_pooled_holder_clear(clear_keywords);
    talvik_bind_pooled_holder_clear(clear_keywords);

    talvik_start_runtime();
    CHECK(g_events == (std::vector<std::string>{"make operators", "make functions", "make indicator",
                                                "make profiler", "make rowIndex"}));
    g_events.clear();
    // Switched on after start-up, so of the pools just the destruction is logged.
    talvik_set_registry_trace(record);
    talvik_stop_runtime();
    talvik_set_registry_trace(nullptr);
    // The holders are emptied first, then the objects go, then the pools.
    CHECK(g_events.size() > 7);
    // Guards the iterators and the index below, because CHECK does not stop on a short list.
    if (g_events.size() > 7) {
        // Not a plain reversal of the creation order: the indicator is made before the profiler
        // and also destroyed before it.
        CHECK((std::vector<std::string>(g_events.begin(), g_events.begin() + 6) ==
               std::vector<std::string>{"clear keywords", "destroy rowIndex", "destroy indicator",
                                        "destroy profiler", "destroy functions", "destroy operators"}));
        // The seventh event is the first one to come from the trace, after the five objects are
        // gone.
        CHECK(g_events[6].rfind("destroy ", 0) == 0);
    }
    finish();
}

void program_globals_scenario() {
    // Bound out of order; made in table order, exit actions in reverse.
    talvik_bind_program_global(
        ProgramGlobal::DataPoolGlobals, [] { g_events.push_back("make dataPool"); },
        [] { std::fputs("exit dataPool\n", stderr); });
    talvik_bind_program_global(
        ProgramGlobal::WcspOutputTable, [] { g_events.push_back("make table"); },
        [] { std::fputs("exit table\n", stderr); });
    // An exit action may be null; this global then adds no line to the output at exit.
    talvik_bind_program_global(
        ProgramGlobal::KelvoPrm, [] { g_events.push_back("make prm"); }, nullptr);
    make_program_globals();
    // Exit codes 2 and 3 tell the failed step apart, and _Exit leaves without running the exit
    // actions.
    if (g_events != std::vector<std::string>{"make table", "make prm", "make dataPool"}) std::_Exit(2);
    // Bound after the globals were made: made at once.
    talvik_bind_program_global(
        ProgramGlobal::NumericStreams, [] { g_events.push_back("make streams"); },
        [] { std::fputs("exit streams\n", stderr); });
    if (g_events.back() != "make streams") std::_Exit(3);
    // Has to be std::exit, as the exit actions run from there and print the lines that the parent
    // compares.
    std::exit(0);
}

// A pooled allocation before any start-up: the tracked heap makes the pools
// and the global objects by force; start-up skips them, teardown keeps the
// pools (the node pools come and go) and the next start-up makes the
// objects again.
void early_allocation_scenario() {
    CHECK(hat_map_exists() == 0);
    CPResult* early = new CPResult(1);
    CHECK(hat_map_exists() == 1);
    ProgressIndicator* forced = progress_indicator();
    CHECK(forced != nullptr);
    CHECK(profiler() != nullptr);
    const PoolEntry* nodes = pool_registry_find("CPResult");
    const PoolEntry* values = pool_registry_find("Value");
    // The forced creators leave out the node pools, so CPResult has a place but no pool while
    // Value has both.
    CHECK(nodes && nodes->place && !nodes->place->pool);
    CHECK(values && values->place && values->place->pool);
    // Remembered to show after teardown that the same pool is still there and not a new one.
    Buffer* valuePool = values && values->place ? values->place->pool : nullptr;

    talvik_start_root();
    // The same address as before: start-up keeps the object that was made by force.
    CHECK(progress_indicator() == forced);
    CHECK(nodes && nodes->place && nodes->place->pool);
    talvik_end_root();
    CHECK(nodes && nodes->place && !nodes->place->pool);
    CHECK(values && values->place && values->place->pool == valuePool);
    CHECK(NameCharBuf != nullptr);
    // Unlike the value pools, the forced indicator does not survive teardown.
    CHECK(progress_indicator() == nullptr);

    talvik_start_root();
    CHECK(progress_indicator() != nullptr);
    CHECK(profiler() != nullptr);
    CHECK(nodes && nodes->place && nodes->place->pool);
    talvik_end_root();
    // This object came from the tracked heap, so it outlived two start-ups and can go back now
    // that its class has no pool.
    delete early;
    finish();
}

// Each scenario needs a process in which nothing was started yet.
TEST(RuntimeStateDeathTest, GlobalObjectsInTheirOrderAndHoldersEmptiedBeforeThePools) {
    // In this style the child runs the test program anew up to this test, so nothing started by
    // earlier tests is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(global_objects_scenario(), testing::ExitedWithCode(0), "");
}

TEST(RuntimeStateDeathTest, ProgramGlobalsInTableOrderAndExitActionsInReverse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The streams were made last and so exit first; the global without an exit action leaves no
    // line between the data pool and the table.
    EXPECT_EXIT(program_globals_scenario(), testing::ExitedWithCode(0),
                "^exit streams\nexit dataPool\nexit table\n$");
}

TEST(RuntimeStateDeathTest, EarlyPooledAllocationThenStartUps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(early_allocation_scenario(), testing::ExitedWithCode(0), "");
}

}  // namespace
