// Interning of real index areas and constant sets in the current module,
// through the entries that the areas bind themselves.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "graph/arc.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/const_set_sequence.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/index_area_interning.h"
#include "model/interning.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/runtime_root.h"

namespace {

// What interning did with the areas: comparisons made and areas freed (the
// real entries do the work).
struct AreaLog {
    int compares = 0;
    std::vector<const IndexArea*> freed;
};
AreaLog g_log;
int (*g_real_same)(const IndexArea*, const IndexArea*) = nullptr;
void (*g_real_delete)(IndexArea*) = nullptr;

int counting_same(const IndexArea* a, const IndexArea* b) {
    ++g_log.compares;
    return g_real_same(a, b);
}
void logging_delete(IndexArea* a) {
    g_log.freed.push_back(a);
    g_real_delete(a);
}

class RealInterning : public testing::Test {
protected:
    void SetUp() override {
        // The owners' bindings, whatever an earlier test left.
        reset_model_seams();
        talvik_start_root();
        g_log = AreaLog();
        ModelSeams& s = model_seams();
        ASSERT_NE(s.index_area_same, nullptr);
        ASSERT_NE(s.index_area_signature, nullptr);
        ASSERT_NE(s.index_area_delete, nullptr);
        g_real_same = s.index_area_same;
        g_real_delete = s.index_area_delete;
        s.index_area_same = counting_same;
        s.index_area_delete = logging_delete;
    }
    void TearDown() override {
        talvik_end_root();
        reset_model_seams();
    }

    static ConstSetNodeGeneral* set_of(std::initializer_list<const char*> items) {
        auto* s = new ConstSetNodeGeneral();
        for (const char* it : items) s->addElem(new ConstElemNodeValue(it));
        return s;
    }
    // An element of two components (first and last of a sequence).
    static ConstElemNodeGeneral* pair(const char* a, const char* b) {
        auto* e = new ConstElemNodeGeneral();
        e->appendValueText(a);
        e->appendValueText(b);
        return e;
    }
    static ConstSetNodeInterval* interval(const char* lo, const char* loOpen, const char* hi, const char* hiOpen) {
        ConstElemNodeGeneral e;
        for (const char* it : {lo, loOpen, hi, hiOpen}) e.appendValueText(it);
        return new ConstSetNodeInterval(e);
    }
};

TEST_F(RealInterning, EqualAreasShareTheFirstAndTheSecondIsFreed) {
    ASSERT_NE(current_system(), nullptr);
    ConstSetNodeGeneral* I = set_of({"1", "2", "3"});
    ConstSetNodeGeneral* J = set_of({"a", "b"});
    ElemNameNode* i = new ElemNameNode("i", nullptr, I, nullptr);

    // Over a set: each area gets its own anonymous element, equal by domain.
    IndexArea* first = intern_index_area(new IndexArea(I, nullptr));
    IndexArea* second = new IndexArea(I, nullptr);
    ASSERT_NE(second->member->target, first->member->target);
    EXPECT_EQ(index_area_signature(second), index_area_signature(first));
    EXPECT_EQ(intern_index_area(second), first);
    ASSERT_EQ(g_log.freed.size(), 1u);
    EXPECT_EQ(g_log.freed[0], second);

    // Over a declared element, and over the product of two domains.
    IndexArea* overI = intern_index_area(new IndexArea(i));
    auto product = [&](SetNode* a, SetNode* b) {
        auto* area = new IndexArea(a, nullptr);
        area->addIndexSet(b, nullptr);
        return area;
    };
    IndexArea* IJ = intern_index_area(product(I, J));
    IndexArea* again = product(I, J);
    EXPECT_EQ(index_area_signature(again), index_area_signature(IJ));
    EXPECT_EQ(intern_index_area(again), IJ);
    EXPECT_EQ(intern_index_area(new IndexArea(i)), overI);
    EXPECT_EQ(g_log.freed.size(), 3u);
    EXPECT_EQ(interned_area_count(), 3);

    // Interning an interned area again keeps it.
    EXPECT_EQ(intern_index_area(first), first);
    EXPECT_EQ(g_log.freed.size(), 3u);
}

TEST_F(RealInterning, DifferentAreasAreKept) {
    ConstSetNodeGeneral* I = set_of({"1", "2"});
    ConstSetNodeGeneral* sameLooking = set_of({"1", "2"});  // another set object
    ConstSetNodeGeneral* J = set_of({"x"});
    ElemNameNode* i = new ElemNameNode("i", nullptr, I, nullptr);
    ElemNameNode* k = new ElemNameNode("k", nullptr, I, nullptr);
    auto product = [](SetNode* a, SetNode* b) {
        auto* area = new IndexArea(a, nullptr);
        area->addIndexSet(b, nullptr);
        return area;
    };
    struct Case {
        const char* what;
        IndexArea* area;
    };
    const Case cases[] = {
        {"over I", new IndexArea(I, nullptr)},
        {"over an equal-looking set", new IndexArea(sameLooking, nullptr)},
        {"over J", new IndexArea(J, nullptr)},
        {"declared element i", new IndexArea(i)},
        {"declared element k over the same set", new IndexArea(k)},
        {"I x J", product(I, J)},
        {"J x I", product(J, I)},
        {"I x I", product(I, I)},
    };
    for (const Case& c : cases) EXPECT_EQ(intern_index_area(c.area), c.area) << c.what;
    EXPECT_TRUE(g_log.freed.empty());
    EXPECT_EQ(interned_area_count(), static_cast<int>(std::size(cases)));
}

TEST_F(RealInterning, AnInternedAreaThatChangedIsNeverFreed) {
    ConstSetNodeGeneral* I = set_of({"1"});
    ConstSetNodeGeneral* J = set_of({"2"});
    IndexArea* overJ = intern_index_area(new IndexArea(J, nullptr));
    IndexArea* changing = intern_index_area(new IndexArea(I, nullptr));
    ASSERT_NE(changing, overJ);
    // Its index element now runs over J: the same as the first area.
    changing->member = new ElemArc(overJ->member->target);
    ASSERT_TRUE(overJ->isSame(changing));
    EXPECT_EQ(intern_index_area(changing), changing);
    EXPECT_TRUE(g_log.freed.empty());
    EXPECT_EQ(interned_area_count(), 2);
}

TEST_F(RealInterning, GlobalNullAndModulelessAreasPassThrough) {
    IndexArea* global = empty_index_area();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(intern_index_area(global), global);
    EXPECT_EQ(intern_index_area(nullptr), nullptr);
    EXPECT_EQ(model_seams().empty_index_area(), global);

    ConstSetNodeGeneral* I = set_of({"1"});
    System* root = current_system();
    set_current_system(nullptr);
    IndexArea* a = new IndexArea(I, nullptr);
    IndexArea* b = new IndexArea(I, nullptr);
    EXPECT_EQ(intern_index_area(a), a);
    EXPECT_EQ(intern_index_area(b), b);
    set_current_system(root);
    EXPECT_TRUE(g_log.freed.empty());
    EXPECT_EQ(interned_area_count(), 0);
    delete a;
    delete b;
}

TEST_F(RealInterning, ManyDistinctAreasAreComparedOnlyWithTheirEquals) {
    constexpr int n = 2000;
    std::vector<ConstSetNodeGeneral*> sets;
    std::vector<IndexArea*> kept;
    for (int k = 0; k < n; ++k) {
        const std::string name = std::to_string(k);
        sets.push_back(set_of({name.c_str()}));
        kept.push_back(intern_index_area(new IndexArea(sets.back(), nullptr)));
    }
    // Distinct areas land apart: no comparison at all.
    EXPECT_EQ(g_log.compares, 0);
    EXPECT_EQ(interned_area_count(), n);
    // A second area over each set finds its first with one comparison.
    for (int k = 0; k < n; ++k) EXPECT_EQ(intern_index_area(new IndexArea(sets[k], nullptr)), kept[k]);
    EXPECT_EQ(g_log.compares, n);
    EXPECT_EQ(static_cast<int>(g_log.freed.size()), n);
    EXPECT_EQ(interned_area_count(), n);
}

TEST_F(RealInterning, EqualSetsShareTheFirstAndTheSecondIsFreed) {
    ConstSetNodeGeneral* general = set_of({"1", "2", "3"});
    EXPECT_EQ(intern_general_set(general), general);
    ConstSetNodeGeneral* second = set_of({"1", "2", "3"});
    EXPECT_EQ(intern_general_set(second), general);
    // The freed set went back to its pool: the next one takes its place.
    ConstSetNodeGeneral* next = new ConstSetNodeGeneral();
    EXPECT_EQ(next, second);
    delete next;

    ConstSetNode* seq = intern_sequential_set(new ConstSetNodeSequence(*pair("1", "3")));
    EXPECT_EQ(intern_sequential_set(new ConstSetNodeSequence(*pair("1", "3"))), seq);
    ConstSetNode* closed = intern_interval_set(interval("1", "0", "5", "0"));
    EXPECT_EQ(intern_interval_set(interval("1", "0", "5", "0")), closed);
    EXPECT_EQ(interned_set_count(), 3);
}

// A general set and an equal-looking sequence (1, 2, 3) are never merged,
// whichever form they are handed to; other near misses are kept apart too.
TEST_F(RealInterning, SetsOfAnotherKindOrValueAreNotMerged) {
    ConstSetNodeGeneral* general = set_of({"1", "2", "3"});
    auto* sequence = new ConstSetNodeSequence(*pair("1", "3"));
    ASSERT_EQ(sequence->getnElem(), 3);
    ASSERT_EQ(general->equalsGeneral(sequence, 1), 1);  // they do look equal

    EXPECT_EQ(intern_general_set(general), general);
    EXPECT_EQ(intern_sequential_set(sequence), sequence);
    auto* sequenceAsGeneral = new ConstSetNodeSequence(*pair("1", "3"));
    EXPECT_EQ(intern_general_set(sequenceAsGeneral), sequenceAsGeneral);
    ConstSetNodeGeneral* generalAsSequence = set_of({"1", "2", "3"});
    EXPECT_EQ(intern_sequential_set(generalAsSequence), generalAsSequence);

    struct Case {
        const char* what;
        ConstSetNode* (*intern)(ConstSetNode*);
        ConstSetNode* set;
    };
    const Case cases[] = {
        {"general, another order", intern_general_set, set_of({"2", "1", "3"})},
        {"general, one more", intern_general_set, set_of({"1", "2", "3", "4"})},
        {"sequence, another last", intern_sequential_set, new ConstSetNodeSequence(*pair("1", "4"))},
        {"interval, open below", intern_interval_set, interval("1", "1", "5", "0")},
        {"interval, closed", intern_interval_set, interval("1", "0", "5", "0")},
        {"interval, another bound", intern_interval_set, interval("1", "0", "6", "0")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.intern(c.set), c.set) << c.what;
    EXPECT_EQ(interned_set_count(), 4 + static_cast<int>(std::size(cases)));
}

}  // namespace
