// The tracked heap changes the process for good (its address map stays), so
// each scenario runs in a child process of its own.
#include "runtime/tracked_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "registry_fixture.h"
#include "runtime/buffer.h"
#include "runtime/cpresult.h"
#include "runtime/pooled.h"

namespace {

// A tracked class without a registry row: it never has a pool, so it always
// comes from the tracked heap.
class TrackedThing {
    TALVIK_POOLED_CLASS(TrackedThing)
    double v[3] = {};
};
TALVIK_POOLED_TRACKED_IMPL(TrackedThing)

std::vector<std::string> failures;
#define CHECK(cond)                                                                         \
    do {                                                                                    \
        if (!(cond)) failures.push_back(std::string(#cond) + " (line " + std::to_string(__LINE__) + ")"); \
    } while (0)

[[noreturn]] void finish() {
    for (const std::string& f : failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fflush(stderr);
    _exit(failures.empty() ? 0 : 1);
}

std::vector<TrackedThing*> constant_objects;
void* make_tracked_constant() {
    constant_objects.push_back(new TrackedThing);
    return constant_objects.back();
}
void* make_arc_constant() {  // the constant under the arc first, then the arc
    constant_objects.push_back(new TrackedThing);
    constant_objects.push_back(new TrackedThing);
    return constant_objects.back();
}
void destroy_tracked(void* p) { delete static_cast<TrackedThing*>(p); }

std::vector<int> hook_force;
void hook(int force) { hook_force.push_back(force); }

std::vector<std::string> node_events(const char* event) {
    std::vector<std::string> v;
    order::add_pools(v, event, std::string(event) == "make" ? order::node_pools_made : order::node_pools_destroyed);
    return v;
}

void early_allocation_scenario() {
    RegistryStandIns s;
    s.bind(0);
    for (int k = 0; k < kSharedConstantCount; ++k)
        talvik_bind_shared_constant(static_cast<SharedConstant>(k),
                                    k == static_cast<int>(SharedConstant::zeroExprArc) ? make_arc_constant
                                                                                       : make_tracked_constant,
                                    destroy_tracked);
    talvik_bind_startup_hook(StartupHook::CreateGlobalObjects, hook);
    talvik_bind_startup_hook(StartupHook::ResetSystemRegisters, hook);
    std::vector<std::string>& events = RegistryStandIns::events;

    int outside = 0;
    CHECK(hat_map_exists() == 0);
    CHECK(talvik_hatrelease(&outside, sizeof outside) == 1);

    // Before any start-up: a heap block, and the forced creators run.
    CPResult* early = new CPResult(2);
    CHECK(hat_map_exists() == 1);
    std::vector<std::string> forced = order::buffers_made();
    order::add_pools(forced, "make", order::value_pools);
    order::add_pools(forced, "make", order::pg_pools_made);
    forced.push_back("make PGExprNameCharBuffer");
    for (const std::string& c : order::constants_made()) forced.push_back(c);
    forced.push_back("call create_global_objects");
    forced.push_back("call reset_system_registers");
    forced.push_back("make SetEvalRow");
    forced.push_back("make ExprEvalRow");
    CHECK(events == forced);
    CHECK(hook_force == (std::vector<int>{1, 1}));
    CHECK(constant_objects.size() == 6u);
    for (std::size_t i = 0; i < constant_objects.size(); ++i) CHECK(talvik_hat_serial(constant_objects[i]) == int(i));
    CHECK(talvik_hat_serial(early) == 6);
    CHECK(pool_of<CPResult>() == nullptr);
    early->addTerm(1, nullptr, 2.0, 0);
    CHECK(early->rowCount() == 2);
    CHECK(talvik_hatrelease(&outside, sizeof outside) == 1);

    // A later start-up makes only the node pools.
    events.clear();
    run_pool_creation_sequence();
    CHECK(events == node_events("make"));
    CHECK(hook_force.size() == 2u);
    ListBuffer<CPResult>* pool = pool_of<CPResult>();
    CHECK(pool != nullptr);
    if (!pool) finish();
    CPResult* pooled = new CPResult(1);
    CHECK(reinterpret_cast<char*>(pooled) == pool->chunk(0));
    CHECK(talvik_hat_serial(pooled) == -1);

    // The early object leaves the map and does not reach the pool.
    const std::uintptr_t early_address = reinterpret_cast<std::uintptr_t>(early);
    delete early;
    CHECK(talvik_hat_serial(early_address) == -1);
    CPResult* next = new CPResult(1);
    CHECK(reinterpret_cast<char*>(next) == pool->chunk(0) + sizeof(CPResult));
    // An object from the pool goes back to it.
    delete pooled;
    CHECK(new CPResult(1) == pooled);

    // Teardown keeps everything outside the node pools.
    events.clear();
    run_pool_deletion_sequence();
    CHECK(events == node_events("destroy"));
    CHECK(pool_of<CPResult>() == nullptr);
    CHECK(NameCharBuf && pBb && ValueCharBuffer && PGExprNameCharBuffer);
    CHECK(s.pool("Value") && s.pool("PGSetArgPGSet") && s.pool("PGVar") && s.pool("PGExprMoldConts"));
    CHECK(talvik_shared_constant(SharedConstant::emptySetArc) == constant_objects[3]);
    CHECK(talvik_type_object(5) && *talvik_type_object(5) == 5);
    CHECK(talvik_row_store(RowStore::SetEvalRow) != nullptr);

    // Outside the runtime state the tracked heap serves again, serials going on.
    CPResult* after = new CPResult(0);
    CHECK(talvik_hat_serial(after) == 7);
    const std::uintptr_t after_address = reinterpret_cast<std::uintptr_t>(after);
    delete after;
    CHECK(talvik_hat_serial(after_address) == -1);

    // A start-up hook bound after the forced sequence catches up at once.
    hook_force.clear();
    talvik_bind_startup_hook(StartupHook::CreateGlobalObjects, hook);
    CHECK(hook_force == (std::vector<int>{1}));
    finish();
}

void out_of_memory_scenario() {
    // The map and the forced creators first; the shared constants the
    // creators make may take the first serials.
    void* p = talvik_hatget(8);
    if (talvik_hat_serial(p) < 0) _exit(2);
    talvik_alloc_fail_after(0);
    talvik_hatget(8);
    _exit(3);
}

}  // namespace

TEST(TrackedHeapDeathTest, EarlyObjectIsAHeapBlockAndStartUpThenMakesOnlyNodePools) {
    EXPECT_EXIT(early_allocation_scenario(), testing::ExitedWithCode(0), "");
}

TEST(TrackedHeapDeathTest, FailedHeapBlockWritesOutOfMemoryAndExits1) {
    EXPECT_EXIT(out_of_memory_scenario(), testing::ExitedWithCode(1), "^talvik_hatget: Out of memory\n$");
}
