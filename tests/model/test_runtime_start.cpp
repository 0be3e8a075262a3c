// The runtime's start-up and teardown in the whole program: the module,
// the registers, the data objects, the bound singletons, the data reading's
// progress and polls, and the solvers' run-control word.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expr/ef.h"
#include "graph/ef_operators.h"
#include "io/value_stream.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "model/data_front.h"
#include "model/entry.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/profiler.h"
#include "runtime/run_control.h"
#include "runtime/tracked_heap.h"
#include "support/runtime_run.h"
#include "support/stops.h"
#include "support/test_support.h"

namespace {

// Whether the tracked heap's map existed when the tests began, that is when
// the program's static initialisation was over (the whole program is linked
// in through tarnel2_main).
int g_hat_map_at_start = -1;
// googletest calls SetUp of an environment after static initialisation and before the first test,
// so the value is taken before any test can touch the heap. Until then the variable holds -1.
class HatMapAtStart : public testing::Environment {
public:
    void SetUp() override { g_hat_map_at_start = hat_map_exists(); }
};
// Registration happens while this variable is initialised, before the tests are run. googletest
// owns the environment and deletes it, so it must be made with new and not deleted here.
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new HatMapAtStart);
// Taking the address is enough to make the linker pull the program in; the pointer is never
// called.
[[maybe_unused]] int (*const g_program_entry)(int, char**) = tarnel2_main;

// The comparison with 0 also fails on -1, so an environment that never ran can't pass for an empty
// heap.
TEST(RuntimeStart, StaticInitialisationAllocatesNothingPooled) { EXPECT_EQ(g_hat_map_at_start, 0); }

TEST(RuntimeStart, StartUpTwiceRebuildsEverything) {
    talvik_start_root();
    ASSERT_EQ(runtimeInitialised, 1);
    ProgressIndicator* indicator = progress_indicator();
    Profiler* prof = profiler();
    System* root = current_system();
    EF* sum = SumEF_instance;
    EqualEFACElemAndElem* equal = theOps.eqElem;
    // The checks below dereference these pointers, so a null one has to end the test here.
    ASSERT_TRUE(indicator && prof && root && sum && equal);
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
    // The second start-up rebuilds the objects, so each is fetched again. The pointers taken after
    // the first start are not used from here on.
    ASSERT_NE(progress_indicator(), nullptr);
    EXPECT_EQ(progress_indicator()->item.currentItem, -1);
    ASSERT_NE(profiler(), nullptr);
    EXPECT_EQ(profiler()->count, 0);
    ASSERT_NE(current_system(), nullptr);
    EXPECT_STREQ(current_system()->name, "ROOT");
    EXPECT_NE(SumEF_instance, nullptr);
    EXPECT_NE(theOps.eqElem, nullptr);
    EXPECT_NE(theOps.dprodSet, nullptr);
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
    EXPECT_EQ(theOps.eqElem, nullptr);
    EXPECT_FALSE(global_object_exists(GlobalObject::ElementaryFunctions));
    // The registry entry must still be found after teardown, as the result is dereferenced
    // unchecked. What must be gone is the pool: either the entry has no place, or its place holds
    // a null pool.
    EXPECT_EQ(pool_registry_find("IndexArea")->place ? pool_registry_find("IndexArea")->place->pool : nullptr,
              nullptr);
}

TEST(RuntimeStart, RegisterResetZeroesTheRegisters) {
    talvik_start_root();
    // The equation code may be linked in: take its seams off for the fake nodes.
    const ModelSeams saved = model_seams();
    model_seams() = ModelSeams();
    // The variable's own address serves as a non-null value that is no real node. It may be stored
    // and counted, but not followed.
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
    // The element is pushed twice and yet one is expected below, because the condition row took
    // the first one along too. Without this second push the reset would have no pending element to
    // clear.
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
    // The seams are global, so they go back before the teardown and before other tests need them.
    model_seams() = saved;
    talvik_end_root();
}

TEST(RunControlWord, IsTheSolversWord) {
    // Hooks and poll state left by an earlier test could change the outcome of the check, so both
    // start fresh.
    solve_hooks() = SolveHooks();
    reset_stop_request_poll();
    set_run_control_word(2);
    EXPECT_EQ(solve_run_control_word(), 2);
    int status = 0;
    check_stop_flag_file(&status);
    EXPECT_EQ(status, 10);
    // The other direction: written on the solver side, read on the runtime side. The 0 also
    // withdraws the stop request for the tests that follow.
    set_solve_run_control_word(0);
    EXPECT_EQ(run_control_word(), 0);
}

double g_now = 0.0;
// Time stands still unless a test sets g_now, so the result doesn't depend on how fast the machine
// reads.
double stepped_clock() { return g_now; }

// The data reading reports through the progress indicator and polls the
// run control.
class DataReadingPolls : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        set_user_interrupt_clock(stepped_clock);
    }
    void TearDown() override {
        // The control word and the clock outlive the fixture. A word left at 2 would stop the next
        // data reading, and the clock would stay frozen.
        set_run_control_word(0);
        set_user_interrupt_clock(nullptr);
        RuntimeRun::TearDown();
    }
    testsupport::TempDir dir_;
};

// The first reading runs to its end and gives four records: buffering, reading "a", reading
// "a[x,y]" and input finished. The index "x y" of the file appears joined by a comma. The second
// reading of the same file is stopped by the control word.
TEST_F(DataReadingPolls, ProgressRecordsAndAStopRequest) {
    const std::string file = dir_.path() + "/d.dat";
    testsupport::write_file(file, "a = 1 [x y] ;\n");
    std::FILE* in = std::fopen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    g_now = 10.0;
    read_data_file(in, "d.dat");
    // The reader leaves the stream open, so the test closes it and opens the file again for the
    // second reading.
    std::fclose(in);
    EXPECT_EQ(log_.records,
              (std::vector<StatusRecord>{{{"ステータス", "データのバッファリング中"}},
                                         {{"ステータス", "データ読み込み中"}, {"", "a"}},
                                         {{"ステータス", "データ読み込み中"}, {"", "a[x,y]"}},
                                         {{"ステータス", "データ入力完了"}}}));
    // The value 2 is the stop request, as in the test of the control word above. The clock moves
    // from 10.0 to 11.0, so this reading starts a second later than the first.
    set_run_control_word(2);
    g_now = 11.0;
    in = std::fopen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    EXPECT_STOPS(read_data_file(in, "d.dat"), "<<TALVIK 212>> ");
    std::fclose(in);
}

}  // namespace
