#include "runtime/pool_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "death_text.h"
#include "registry_fixture.h"
#include "runtime/buffer.h"
#include "runtime/cpresult.h"
#include "runtime/pooled.h"

// Points at a vector local to a test while it is set. Such a test has to run the deletion sequence
// itself while that vector is alive, because TearDown clears the pointer after its own deletion
// run.
std::vector<int>* Filler::closing_log = nullptr;
std::vector<std::string> RegistryStandIns::events;
int RegistryStandIns::constants_made = 0;

namespace {

class Registry : public testing::Test {
protected:
    void SetUp() override { standIns.bind(1); }
    // Runs the deletion sequence even after a test that already did so; the second run then finds
    // the pools gone.
    void TearDown() override {
        run_pool_deletion_sequence();
        standIns.unbind();
        Filler::closing_log = nullptr;
    }
    RegistryStandIns standIns;
    std::vector<std::string>& events = RegistryStandIns::events;
};

}  // namespace

TEST_F(Registry, CreatorsAndDeletersRunInTheirOrders) {
    // With an address map of the tracked heap in place, start-up would make the node pools alone,
    // and the full list below would not match.
    ASSERT_EQ(hat_map_exists(), 0);
    run_pool_creation_sequence();
    std::vector<std::string> made = order::buffers_made();
    order::add_pools(made, "make", order::value_pools);
    order::add_pools(made, "make", order::node_pools_made);
    made.push_back("make SetEvalRow");
    made.push_back("make ExprEvalRow");
    order::add_pools(made, "make", order::pg_pools_made);
    made.push_back("make PGExprNameCharBuffer");
    for (const std::string& c : order::constants_made()) made.push_back(c);
    // Comparing whole lists checks the order and also that nothing was made twice or in addition.
    EXPECT_EQ(events, made);

    events.clear();
    run_pool_deletion_sequence();
    std::vector<std::string> gone;
    // Type objects and constants go in reverse, from 5 to 0 and from 4 to 0, before the pools and
    // buffers.
    for (int k = 5; k >= 0; --k) gone.push_back("destroy typeObject" + std::to_string(k));
    for (int i = 4; i >= 0; --i) gone.push_back("destroy " + order::constants[i]);
    // The pool of PGExprSuper goes ahead of the name buffer, apart from the other program-graph
    // pools that follow.
    gone.push_back("destroy PGExprSuperBuffer");
    gone.push_back("destroy PGExprNameCharBuffer");
    order::add_pools(gone, "destroy",
                     {"PGExprMold", "PGExprMoldConts", "PGExprEntity", "PGVar", "PGExprName", "PGVarArg", "PGExprArg",
                      "PGDoubleArg", "PGCharArg"});
    gone.push_back("destroy ExprEvalRow");
    gone.push_back("destroy SetEvalRow");
    // Node pools have a destruction order of their own, while the value pools go in the same order
    // in which they were made.
    order::add_pools(gone, "destroy", order::node_pools_destroyed);
    order::add_pools(gone, "destroy", order::value_pools);
    for (const char* b : {"ValueCharBuffer", "ValueDoubleBuffer", "ValueIntBuffer", "pBb", "NameCharBuf"})
        gone.push_back(std::string("destroy ") + b);
    EXPECT_EQ(events, gone);

    EXPECT_EQ(NameCharBuf, nullptr);
    EXPECT_EQ(pBb, nullptr);
    EXPECT_EQ(PGExprNameCharBuffer, nullptr);
    EXPECT_EQ(talvik_shared_constant(SharedConstant::emptySetArc), nullptr);
    EXPECT_EQ(talvik_type_object(0), nullptr);
    // Deleting also clears the global pointers and the pool pointer in each registry row, so that
    // a later look finds null and no dangling address.
    for (int i = 0; i < pool_registry_size(); ++i) EXPECT_EQ(pool_registry_entry(i).place->pool, nullptr);
}

TEST_F(Registry, AfterStartUpEveryPoolExistsWithOneChunk) {
    run_pool_creation_sequence();
    ASSERT_EQ(pool_registry_size(), 62);
    for (int i = 0; i < pool_registry_size(); ++i) {
        const PoolEntry& e = pool_registry_entry(i);
        ASSERT_NE(e.place->pool, nullptr) << e.className;
        EXPECT_EQ(std::string(e.place->pool->name()), std::string(e.className) + "Buffer");
        EXPECT_EQ(e.place->pool->numberOfChunks(), 1) << e.className;
    }
    // These classes have no row in the registry, and a lookup by name answers with null.
    for (const char* unused : {"ExprElemNode", "SetIANode", "GraphNode", "DimextEFElem", "NextElem", "PrevElem",
                               "GraphInEFSet", "GraphOutEFSet"})
        EXPECT_EQ(pool_registry_find(unused), nullptr) << unused;

    // per is the number of objects in a chunk; release tells whether teardown destroys the objects
    // still alive in the pool.
    const struct {
        const char* cls;
        int per;
        int release;
    } rows[] = {{"Value", 1000, 1},  {"Bound", 100, 1},   {"PGSet", 50, 1},        {"ConstElemHashTable", 50, 1},
                {"ExprArc", 200, 1}, {"EquationArc", 100, 1}, {"ValueStream", 20, 1}, {"MapEntity", 5, 1},
                {"ElemNameMap", 30, 1}, {"CPResult", 10, 1}, {"PGCharArg", 1000, 0}, {"PGExprName", 1000, 0},
                {"PGExprSuper", 1000, 1}};
    for (const auto& r : rows) {
        const PoolEntry* e = pool_registry_find(r.cls);
        ASSERT_NE(e, nullptr) << r.cls;
        EXPECT_EQ(e->perChunk, r.per) << r.cls;
        EXPECT_EQ(e->release, r.release) << r.cls;
        // The chunk size is in bytes: 100 objects of 16 bytes each would give 1600.
        EXPECT_EQ(e->place->pool->chunkSize(), static_cast<std::int64_t>(r.per * e->place->ops->objectSize));
    }
    // CPResult binds its own class.
    EXPECT_EQ(pool_registry_find("CPResult")->place, &CPResult::talvikPoolPlace());
    EXPECT_EQ(pool_of<CPResult>()->objectsPerChunk(), 10);

    EXPECT_EQ(NameCharBuf->chunkSize(), 2000);
    EXPECT_EQ(ValueCharBuffer->chunkSize(), 2000);
    EXPECT_EQ(ValueIntBuffer->chunkSize(), 2000);
    EXPECT_EQ(ValueDoubleBuffer->chunkSize(), 2000);
    EXPECT_EQ(PGExprNameCharBuffer->chunkSize(), 5000);
    // Room for 1000 blocks of 8 pointers, which makes 64000 bytes where a pointer takes 8.
    EXPECT_EQ(pBb->chunkSize(), static_cast<std::int64_t>(1000 * 8 * sizeof(void*)));
    EXPECT_EQ(pBb->blockSize(), 8);
    for (int k = 0; k < 6; ++k) {
        ASSERT_NE(talvik_type_object(k), nullptr);
        EXPECT_EQ(*talvik_type_object(k), k);
    }
    EXPECT_EQ(*static_cast<std::string*>(talvik_row_store(RowStore::SetEvalRow)), "SetEvalRow:100");
    EXPECT_EQ(*static_cast<std::string*>(talvik_row_store(RowStore::ExprEvalRow)), "ExprEvalRow:100");
}

TEST_F(Registry, TeardownDestroysLiveObjectsOnlyInPoolsWithReleaseFlag) {
    // The take-over has to come before the creation sequence, so that these pools are made for
    // Filler objects.
    for (const char* cls : {"PGCharArg", "PGVarArg", "PGVar", "PGExprEntity", "ValueStream"})
        standIns.takeOver(cls, 1);
    run_pool_creation_sequence();
    std::vector<int> closing;
    Filler::closing_log = &closing;
    // Placement new builds one Filler in a block of each pool. They are left alive on purpose, for
    // teardown to deal with.
    for (const char* cls : {"PGCharArg", "PGVarArg", "PGVar", "PGExprEntity", "ValueStream"})
        new (standIns.filler_pool(cls)->get(sizeof(Filler))) Filler();
    run_pool_deletion_sequence();
    // PGVar and PGExprEntity while the program-graph pools close, then ValueStream.
    EXPECT_EQ(closing, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(pg_pools_closing, 0);
}

TEST_F(Registry, NewStartUpGivesNewPoolsAndConstants) {
    run_pool_creation_sequence();
    CPResult* first = new CPResult(3);
    EXPECT_EQ(reinterpret_cast<char*>(first), pool_of<CPResult>()->chunk(0));
    delete first;
    // The block freed last is handed out first, so the new object gets the same address.
    EXPECT_EQ(new CPResult(1), first);  // back to its pool, first out again
    // One object is alive already, and ten more make eleven. A chunk holds ten, so the pool has to
    // add a second one.
    for (int i = 0; i < 10; ++i) new CPResult(2);
    EXPECT_EQ(pool_of<CPResult>()->numberOfChunks(), 2);
    const int before = *shared_constant<int>(SharedConstant::defaultConstElem);
    int* type3 = talvik_type_object(3);

    run_pool_deletion_sequence();
    EXPECT_EQ(pool_of<CPResult>(), nullptr);
    events.clear();
    run_pool_creation_sequence();
    EXPECT_EQ(pool_of<CPResult>()->numberOfChunks(), 1);
    // The numbering of the constants runs on over start-ups. With five constants in each, a first
    // value of 0 becomes 5 here, and emptyConstSet, made four later, gets 9.
    EXPECT_EQ(*shared_constant<int>(SharedConstant::defaultConstElem), before + kSharedConstantCount);
    EXPECT_EQ(*shared_constant<int>(SharedConstant::emptyConstSet), before + kSharedConstantCount + 4);
    ASSERT_NE(talvik_type_object(3), nullptr);
    EXPECT_EQ(*talvik_type_object(3), 3);
    (void)type3;
    // Five buffers, 62 pools, two row stores, the name buffer, and eleven for the five constants
    // and six type objects: 81 events.
    EXPECT_EQ(events.size(), 5u + 62u + 2u + 1u + 11u);
    EXPECT_EQ(hat_map_exists(), 0);
}

TEST_F(Registry, LateBindingMakesThePoolWhileItsGroupExists) {
    run_pool_creation_sequence();
    const PoolEntry* bound = pool_registry_find("Bound");
    // Kept so that the last line can bind the original place again; the row would otherwise stay
    // empty for later tests.
    PoolPlace* old = bound->place;
    talvik_unbind_pool(*old);
    EXPECT_EQ(bound->place, nullptr);
    PoolPlace late("Bound", &talvik_pool_ops<Filler>, 0);
    // The pools of this group exist already, so binding makes the missing one at once instead of
    // waiting for the next start-up.
    talvik_bind_pool(late);
    ASSERT_NE(late.pool, nullptr);
    EXPECT_STREQ(late.pool->name(), "BoundBuffer");
    run_pool_deletion_sequence();
    EXPECT_EQ(late.pool, nullptr);
    // The registry row holds the address of a local object, which has to leave the row before it
    // goes out of scope.
    talvik_unbind_pool(late);

    PoolPlace later("Bound", &talvik_pool_ops<Filler>, 0);  // group gone: nothing made
    talvik_bind_pool(later);
    EXPECT_EQ(later.pool, nullptr);
    talvik_unbind_pool(later);
    talvik_bind_pool(*old);
}

TEST_F(Registry, MisusesEndTheRun) {
    EXPECT_FATAL_TEXT(
        {
            PoolPlace second("Value", &talvik_pool_ops<Filler>, 0);
            talvik_bind_pool(second);
        },
        "talvik_bind_pool: Impossible. two classes bound to ValueBuffer\n");
    // No creation sequence ran in this test, so the place is bound but has no pool. This call then
    // ends the run, where new CPResult would turn to the tracked heap.
    auto newWithoutPool = [] { talvik_pooled_new<Filler, 0>(*pool_registry_find("Bound")->place, sizeof(Filler)); };
    EXPECT_FATAL_TEXT(newWithoutPool(), "Bound::operator new() Impossible. BoundBuffer does not exist\n");
    auto deleteWithoutPool = [] {
        // Raw storage in which no CPResult was built; it merely supplies an address to the delete
        // function, which stops at the missing pool.
        alignas(CPResult) static char raw[sizeof(CPResult)];
        talvik_pooled_delete<CPResult, 1>(CPResult::talvikPoolPlace(), raw, sizeof(CPResult));
    };
    EXPECT_FATAL_TEXT(deleteWithoutPool(), "CPResult::operator delete() Impossible. CPResultBuffer does not exist\n");
}
