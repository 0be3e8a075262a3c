// Start-up and teardown of the runtime state, the global-object tables and
// the register reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expr/ef.h"
#include "io/value_stream.h"
#include "model/data_front.h"
#include "model/entry.h"
#include "model/registers.h"
#include "model/system.h"
#include "runtime/cpresult.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/profiler.h"
#include "runtime/progress.h"
#include "runtime/runtime_root.h"
#include "runtime/tracked_heap.h"

namespace {

// Whether the tracked heap's map existed when the tests began, that is when
// the program's static initialisation was over (the whole program is linked
// in through tarnel2_main).
int g_hat_map_at_start = -1;
class HatMapAtStart : public testing::Environment {
public:
    void SetUp() override { g_hat_map_at_start = hat_map_exists(); }
};
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new HatMapAtStart);
[[maybe_unused]] int (*const g_program_entry)(int, char**) = tarnel2_main;

TEST(RuntimeState, StaticInitialisationAllocatesNothingPooled) { EXPECT_EQ(g_hat_map_at_start, 0); }

TEST(RuntimeState, StartUpTwiceRebuildsEverything) {
    talvik_start_root();
    ASSERT_EQ(runtimeInitialised, 1);
    ProgressIndicator* indicator = progress_indicator();
    Profiler* prof = profiler();
    System* root = current_system();
    EF* sum = SumEF_instance;
    ASSERT_TRUE(indicator && prof && root && sum);
    EXPECT_STREQ(root->name, "ROOT");
    EXPECT_EQ(run_state_object()->word, 1);
    EXPECT_EQ(indicator->mode, 1);
    EXPECT_EQ(indicator->item.currentItem, -1);
    EXPECT_EQ(prof->count, 0);
    // State that the second start-up must not keep.
    indicator->item.currentItem = 3;
    prof->find("setOrder");
    set_message_detail_switch(1);
    dataObjects().add(new ValueStream());
    set_object_serial(7);

    talvik_start_root();
    EXPECT_EQ(runtimeInitialised, 1);
    ASSERT_NE(progress_indicator(), nullptr);
    EXPECT_EQ(progress_indicator()->item.currentItem, -1);
    ASSERT_NE(profiler(), nullptr);
    EXPECT_EQ(profiler()->count, 0);
    ASSERT_NE(current_system(), nullptr);
    EXPECT_STREQ(current_system()->name, "ROOT");
    EXPECT_NE(SumEF_instance, nullptr);
    EXPECT_EQ(message_detail_switch(), 0);
    EXPECT_EQ(dataObjects().count(), 0);
    EXPECT_EQ(object_serial(), 0);

    talvik_end_root();
    EXPECT_EQ(current_system(), nullptr);
    EXPECT_EQ(run_state_object(), nullptr);
    EXPECT_EQ(runtimeInitialised, 0);
    EXPECT_EQ(progress_indicator(), nullptr);
    EXPECT_EQ(profiler(), nullptr);
    EXPECT_EQ(SumEF_instance, nullptr);
    EXPECT_FALSE(global_object_exists(GlobalObject::ElementaryFunctions));
    EXPECT_EQ(pool_registry_find("IndexArea")->place ? pool_registry_find("IndexArea")->place->pool : nullptr,
              nullptr);
}

TEST(RuntimeState, EndWithoutRunStateDoesNothing) {
    ASSERT_EQ(run_state_object(), nullptr);
    talvik_end_root();
    talvik_stop_runtime();
    EXPECT_EQ(runtimeInitialised, 0);
    EXPECT_EQ(current_system(), nullptr);
    EXPECT_EQ(progress_indicator(), nullptr);
}

TEST(RuntimeState, RegisterResetZeroesTheRegisters) {
    talvik_start_root();
    EquationNode* eq = reinterpret_cast<EquationNode*>(&eq);  // never dereferenced without seams
    ElemNode* elem = reinterpret_cast<ElemNode*>(&elem);
    dataObjects().add(nullptr);
    dataObjects().add(nullptr);
    entry_to_eeqs(eq);
    set_equation_serial(4);
    set_object_serial(5);
    push_pending_elem(elem);
    push_cond_row(eq);  // takes the EEqs entry along: enter one more
    entry_to_eeqs(eq);
    push_pending_elem(elem);
    ASSERT_EQ(dataObjects().count(), 2);
    ASSERT_EQ(eeqs_count(), 1);
    ASSERT_EQ(cond_row_count(), 1);
    ASSERT_EQ(pending_elem_count(), 1);

    reset_system_registers(0);
    EXPECT_EQ(dataObjects().count(), 0);
    EXPECT_EQ(eeqs_count(), 0);
    EXPECT_EQ(equation_serial(), 0);
    EXPECT_EQ(object_serial(), 0);
    EXPECT_EQ(cond_row_count(), 0);
    EXPECT_EQ(pending_elem_count(), 0);
    talvik_end_root();
}

// ---- the tables, with stand-ins, in a child process each ----

std::vector<std::string> g_events;
std::vector<std::string> g_failures;
#define CHECK(cond)                                                                                        \
    do {                                                                                                   \
        if (!(cond)) g_failures.push_back(std::string(#cond) + " (line " + std::to_string(__LINE__) + ")"); \
    } while (0)

[[noreturn]] void finish() {
    for (const std::string& f : g_failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fflush(stderr);
    _exit(g_failures.empty() ? 0 : 1);
}

void record(const char* event, const char* name) { g_events.push_back(std::string(event) + " " + name); }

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
    talvik_bind_global_object(GlobalObject::RowIndexValue, make_rowIndex, destroy_rowIndex);
    talvik_bind_global_object(GlobalObject::ConditionOperators, make_operators, destroy_operators);
    talvik_bind_global_object(GlobalObject::Profiler, make_profiler, destroy_profiler);
    talvik_bind_global_object(GlobalObject::ElementaryFunctions, make_functions, destroy_functions);
    talvik_bind_global_object(GlobalObject::ProgressIndicator, make_indicator, destroy_indicator);
    talvik_bind_pooled_holder_clear(clear_keywords);
    talvik_bind_pooled_holder_clear(clear_keywords);

    talvik_start_runtime();
    CHECK(g_events == (std::vector<std::string>{"make operators", "make functions", "make indicator",
                                                "make profiler", "make rowIndex"}));
    g_events.clear();
    talvik_set_registry_trace(record);
    talvik_stop_runtime();
    talvik_set_registry_trace(nullptr);
    // The holders are emptied first, then the objects go, then the pools.
    CHECK(g_events.size() > 7);
    if (g_events.size() > 7) {
        CHECK((std::vector<std::string>(g_events.begin(), g_events.begin() + 6) ==
               std::vector<std::string>{"clear keywords", "destroy rowIndex", "destroy indicator",
                                        "destroy profiler", "destroy functions", "destroy operators"}));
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
    talvik_bind_program_global(
        ProgramGlobal::KelvoPrm, [] { g_events.push_back("make prm"); }, nullptr);
    make_program_globals();
    if (g_events != std::vector<std::string>{"make table", "make prm", "make dataPool"}) std::_Exit(2);
    // Bound after the globals were made: made at once.
    talvik_bind_program_global(
        ProgramGlobal::NumericStreams, [] { g_events.push_back("make streams"); },
        [] { std::fputs("exit streams\n", stderr); });
    if (g_events.back() != "make streams") std::_Exit(3);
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
    CHECK(nodes && nodes->place && !nodes->place->pool);
    CHECK(values && values->place && values->place->pool);
    Buffer* valuePool = values && values->place ? values->place->pool : nullptr;

    talvik_start_root();
    CHECK(progress_indicator() == forced);
    CHECK(nodes && nodes->place && nodes->place->pool);
    CHECK(current_system() != nullptr);
    talvik_end_root();
    CHECK(nodes && nodes->place && !nodes->place->pool);
    CHECK(values && values->place && values->place->pool == valuePool);
    CHECK(NameCharBuf != nullptr);
    CHECK(progress_indicator() == nullptr);

    talvik_start_root();
    CHECK(progress_indicator() != nullptr);
    CHECK(profiler() != nullptr);
    CHECK(nodes && nodes->place && nodes->place->pool);
    talvik_end_root();
    delete early;
    finish();
}

// Each scenario needs a process in which nothing was started yet.
TEST(RuntimeStateDeathTest, GlobalObjectsInTheirOrderAndHoldersEmptiedBeforeThePools) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(global_objects_scenario(), testing::ExitedWithCode(0), "");
}

TEST(RuntimeStateDeathTest, ProgramGlobalsInTableOrderAndExitActionsInReverse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(program_globals_scenario(), testing::ExitedWithCode(0),
                "^exit streams\nexit dataPool\nexit table\n$");
}

TEST(RuntimeStateDeathTest, EarlyPooledAllocationThenStartUps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(early_allocation_scenario(), testing::ExitedWithCode(0), "");
}

}  // namespace
