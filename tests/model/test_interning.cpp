// Interning of index areas and constant sets in the current module.
#include <memory>
#include <vector>

#include "graph/const_elem_hash_table.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "model/interning.h"
#include "system_doubles.h"

namespace {

using namespace modeltest;
using Interning = ModuleTest;

int g_compares = 0;
int g_destroyed = 0;

// A constant set of plain ints in one of the three forms; equality of its
// own form compares the values in order.
class TestSet : public ConstSetNode {
public:
    TestSet(int form, std::vector<int> v) : form_(form), vals_(std::move(v)) {}
    ~TestSet() override { ++g_destroyed; }
    bool includes(const ElemValue&) override { return false; }
    int getConstKind() const override { return form_; }
    int getnElem() const override { return static_cast<int>(vals_.size()); }
    ElemValue getElemValue(int i) const override { return ElemValue(vals_[static_cast<std::size_t>(i)]); }
    ConstElemHashTable* getHashTable() const override { return table; }
    int equalsGeneral(const ConstSetNode* o, int) const override { return form_ == 1 && same(o); }
    int equalsSequence(const ConstSetNode* o, int) const override { return form_ == 2 && same(o); }
    int equalsInterval(const ConstSetNode* o, int) const override { return form_ == 3 && same(o); }

    ConstElemHashTable* table = nullptr;

private:
    int same(const ConstSetNode* o) const {
        ++g_compares;
        const auto* t = dynamic_cast<const TestSet*>(o);
        return t && t->form_ == form_ && t->vals_ == vals_ ? 1 : 0;
    }
    int form_;
    std::vector<int> vals_;
};

TEST_F(Interning, EqualAreasShareTheFirstAndTheSecondIsFreed) {
    System m("M");
    TestArea a{1, 7}, b{1, 7}, c{1, 8}, d{2, 7};
    EXPECT_EQ(intern_index_area(ia(&a)), ia(&a));
    EXPECT_EQ(intern_index_area(ia(&c)), ia(&c));
    EXPECT_EQ(intern_index_area(ia(&b)), ia(&a));
    EXPECT_EQ(dlog().areasDeleted, 1);
    EXPECT_EQ(b.key, -999);  // the double marks a freed area
    // An area of another dimension is not compared with these.
    EXPECT_EQ(intern_index_area(ia(&d)), ia(&d));
    EXPECT_EQ(intern_index_area(ia(&a)), ia(&a));  // already interned: kept
    EXPECT_EQ(dlog().areasDeleted, 1);
    EXPECT_EQ(interned_area_count(), 3);
}

TEST_F(Interning, NullGlobalAndModulelessAreasPassThrough) {
    TestArea a{1, 7}, b{1, 7};
    EXPECT_EQ(intern_index_area(ia(&a)), ia(&a));  // no current module
    EXPECT_EQ(intern_index_area(ia(&b)), ia(&b));
    System m("M");
    EXPECT_EQ(intern_index_area(nullptr), nullptr);
    TestArea g1{1, 3, true}, g2{1, 3, true};
    EXPECT_EQ(intern_index_area(ia(&g1)), ia(&g1));
    EXPECT_EQ(intern_index_area(ia(&g2)), ia(&g2));
    EXPECT_EQ(dlog().areasDeleted, 0);
    EXPECT_EQ(interned_area_count(), 0);
}

TEST_F(Interning, EachFormTestsOnlyItsOwnEquality) {
    System m("M");
    g_destroyed = 0;
    ConstSetNode* general = intern_general_set(new TestSet(1, {1, 2, 3}));
    ConstSetNode* sequence = intern_sequential_set(new TestSet(2, {1, 2, 3}));
    EXPECT_NE(general, sequence);  // equal-looking, not merged
    ConstSetNode* interval = intern_interval_set(new TestSet(3, {1, 3}));

    EXPECT_EQ(intern_general_set(new TestSet(1, {1, 2, 3})), general);
    EXPECT_EQ(intern_sequential_set(new TestSet(2, {1, 2, 3})), sequence);
    EXPECT_EQ(intern_interval_set(new TestSet(3, {1, 3})), interval);
    EXPECT_EQ(g_destroyed, 3);
    ConstSetNode* other = intern_general_set(new TestSet(1, {1, 2, 4}));
    EXPECT_NE(other, general);
    EXPECT_EQ(intern_general_set(general), general);  // interned again: kept
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(interned_set_count(), 4);

    EXPECT_EQ(intern_general_set(nullptr), nullptr);
    delete general;
    delete sequence;
    delete interval;
    delete other;
}

TEST_F(Interning, SetsWithoutAModulePassThrough) {
    TestSet s(1, {1});
    EXPECT_EQ(intern_general_set(&s), &s);
    EXPECT_EQ(intern_sequential_set(&s), &s);
    EXPECT_EQ(interned_set_count(), 0);
}

TEST_F(Interning, TablesKeyedOnDifferentComponentCountsDiffer) {
    System m("M");
    ConstSetNodeGeneral base;
    auto* t1 = new ConstElemHashTable(base, 4, 1);
    auto* t2 = new ConstElemHashTable(base, 4, 2);
    auto* first = new TestSet(1, {5, 6});
    first->table = t1;
    auto* second = new TestSet(1, {5, 6});
    second->table = t2;
    g_compares = 0;
    EXPECT_EQ(intern_general_set(first), first);
    EXPECT_EQ(intern_general_set(second), second);
    EXPECT_EQ(g_compares, 0);
    auto* third = new TestSet(1, {5, 6});  // no table: compared
    EXPECT_EQ(intern_general_set(third), first);
    EXPECT_EQ(g_compares, 1);
    delete first;
    delete second;
    delete t1;
    delete t2;
}

TEST_F(Interning, ManyDistinctSetsAreNotComparedWithEachOther) {
    System m("M");
    std::vector<ConstSetNode*> kept;
    g_compares = 0;
    for (int i = 0; i < 3000; ++i) kept.push_back(intern_general_set(new TestSet(1, {i, i + 1})));
    // Same sizes, different first elements: no two land together.
    EXPECT_EQ(g_compares, 0);
    EXPECT_EQ(interned_set_count(), 3000);
    // A real general set registers as any other.
    auto* real = new ConstSetNodeGeneral();
    EXPECT_EQ(intern_general_set(real), real);
    EXPECT_EQ(intern_general_set(real), real);
    for (ConstSetNode* s : kept) delete s;
    delete real;
}

}  // namespace
