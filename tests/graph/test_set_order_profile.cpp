// Sorting a general set is timed in the slot "setOrder" of the run's
// profiler.
#include "graph/const_set_node.h"
#include "runtime/profiler.h"
#include "set_algebra_support.h"

namespace setalg {
namespace {

double g_now = 0.0;
double stepping_clock() { return g_now += 1.0; }

class SetOrderProfile : public SetAlgebra {
protected:
    void SetUp() override {
        SetAlgebra::SetUp();
        create_profiler();
        g_now = 0.0;
        set_profiler_clock(stepping_clock);
    }
    void TearDown() override {
        set_profiler_clock(nullptr);
        SetAlgebra::TearDown();
    }
};

TEST_F(SetOrderProfile, SortIsTimedOncePerOrdering) {
    ConstSetNodeGeneral* s = set1({"3", "1", "2"});
    Block<int> order;
    s->setOrder(order);
    s->setOrder(order);  // taken from the cache, not sorted again
    Profiler* p = profiler();
    ASSERT_NE(p, nullptr);
    const ProfilerSlot& slot = p->slots[p->find("setOrder")];
    EXPECT_EQ(slot.calls, 1);
    EXPECT_EQ(slot.depth, 0);
    EXPECT_EQ(slot.total, 1.0);
}

}  // namespace
}  // namespace setalg
