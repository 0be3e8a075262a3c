// The named-argument keywords: binding, the argument list and its getters,
// the keyword errors, the uniform distribution, and the holders of pooled
// objects across teardown and process exit.
//
// The holders reach sets, index areas and parameters through their seams;
// here pooled Bound records stand in for those objects, so a holder that
// still held one after the pools went would fail on release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "graph/const_elem_node.h"
#include "graph/index_area.h"
#include "model/argument.h"
#include "model/bound.h"
#include "runtime/death_text.h"
#include "runtime/pool_registry.h"
#include "runtime/value.h"
#include "support/runtime_run.h"

namespace {

// ---- stand-ins for sets, elements, index areas and parameters ----
int g_live = 0;       // stand-ins made through the seams and not yet freed
int g_copies = 0;     // index-area copies made
int g_arcs = 0;       // set arcs made

template <class T>
T* as(Bound* b) {
    return reinterpret_cast<T*>(b);
}
template <class T>
const T& ref(const Bound& b) {
    return *reinterpret_cast<const T*>(&b);
}
const Bound& back(const void* p) { return *static_cast<const Bound*>(p); }

Bound* make_stand_in(double id) {
    ++g_live;
    return new Bound(3, id, id);
}
void free_stand_in(void* p) {
    --g_live;
    delete static_cast<Bound*>(p);
}

void install_seams() {
    KeywordSeams& s = keyword_seams();
    s.set_copy = [](const Set& set) { return as<Set>(make_stand_in(back(&set).lower)); };
    s.set_delete = [](Set* set) { free_stand_in(set); };
    s.set_arc = [](const Set& set) {
        ++g_arcs;
        return reinterpret_cast<SetArc*>(const_cast<Set*>(&set));
    };
    s.area_of_element = [](const Element& e, IndexPair* pair) {
        pair->node = reinterpret_cast<ElemNode*>(const_cast<Element*>(&e));
        return as<IndexArea>(make_stand_in(back(&e).lower));
    };
    s.area_of_set = [](const Set& set, const Element* e, IndexPair* pair) {
        pair->node = reinterpret_cast<ElemNode*>(const_cast<Element*>(e));
        pair->domain = reinterpret_cast<SetNode*>(const_cast<Set*>(&set));
        return as<IndexArea>(make_stand_in(back(&set).lower + (e ? back(e).lower : 0)));
    };
    s.area_copy = [](const IndexArea* a) {
        ++g_copies;
        return as<IndexArea>(make_stand_in(back(a).lower));
    };
    s.area_delete = [](IndexArea* a) { free_stand_in(a); };
    s.parameter_of = [](const Expression& e) { return as<Parameter>(make_stand_in(back(&e).lower)); };
    s.parameter_delete = [](Parameter* p) { free_stand_in(p); };
}

double id_of(const void* p) { return back(p).lower; }

class Keywords_ : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        saved_ = keyword_seams();
        install_seams();
        g_live = g_copies = g_arcs = 0;
    }
    void TearDown() override {
        RuntimeRun::TearDown();
        keyword_seams() = saved_;
    }
    KeywordSeams saved_;
};

// The index areas themselves, as the holders copy and free them.
class KeywordAreas : public RuntimeRun {};

TEST_F(KeywordAreas, TheIndexHolderOwnsItsAreaAndHandsOutCopies) {
    IndexArea* area = new IndexArea(1);
    bind(keywords().index, area, IndexPair());
    ArgumentList args(keywords().index);
    IndexArea* copy = args.getIndex();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, area);
    EXPECT_EQ(copy->areaType, 1);
    delete copy;
    // Binding again frees the earlier area; teardown frees the last one.
    bind(keywords().index, new IndexArea(1), IndexPair());
    talvik_end_root();
    EXPECT_EQ(keywords().index.area(), nullptr);
    talvik_start_root();
}

TEST_F(Keywords_, EveryKeywordHasItsOwnTag) {
    std::set<int> tags;
    for (int i = 0; i < Keywords::kCount; ++i) {
        const Argument* a = keywords().at(i);
        ASSERT_NE(a, nullptr);
        tags.insert(a->tag());
    }
    EXPECT_EQ(tags.size(), 43u);
    for (int unused : {4, 25, 26}) EXPECT_EQ(tags.count(unused), 0u);
    EXPECT_EQ(*tags.begin(), 1);
    EXPECT_EQ(*tags.rbegin(), 46);
    // Keywords that print alike are still different keywords.
    EXPECT_STREQ(keywords().target.text(), "data");
    EXPECT_STREQ(keywords().weight.text(), "data");
    EXPECT_STREQ(keywords().type.text(), "nodes");
    EXPECT_FALSE(keywords().target.sameKind(keywords().weight));
    EXPECT_TRUE(keywords().data.sameKind(keywords().data));
}

TEST_F(Keywords_, OneKeywordTwiceEndsTheRun) {
    EXPECT_FATAL_TEXT(ArgumentList(bind(keywords().name, "a"), bind(keywords().name, "b")),
                      "<<TALVIK 105>> 引数エラー: nameのArgumentList::append( const Argument& )\n"
                      "Multiply Definition of the Argument\n");
}

TEST_F(Keywords_, TargetWithWeightIsAccepted) {
    Bound p1(3, 1, 1), p2(3, 2, 2);
    ArgumentList args(bind(keywords().target, ref<Expression>(p1)), bind(keywords().weight, ref<Expression>(p2)),
                      keywords().data);
    EXPECT_EQ(args.count(), 3);
    EXPECT_EQ(args.find(keywords().weight), 1);
    EXPECT_EQ(args.find(keywords().data), 2);
    EXPECT_EQ(args.find(keywords().name), -1);
    ASSERT_NE(args.getTarget(), nullptr);
    EXPECT_EQ(id_of(args.getTarget()), 1);
}

TEST_F(Keywords_, AbsentKeywordsReadAsTheirDefaults) {
    ArgumentList args(bind(keywords().name, "x"));
    EXPECT_STREQ(args.getName(), "x");
    EXPECT_EQ(args.getDescription(), nullptr);
    EXPECT_EQ(args.getDfoprog(), nullptr);
    EXPECT_EQ(args.getDim(), 1);
    EXPECT_EQ(args.getType(), -1);
    EXPECT_EQ(args.getUntil(), 0);
    EXPECT_EQ(args.getIndex(), nullptr);
    EXPECT_EQ(args.getIndexPair().node, nullptr);
    EXPECT_EQ(args.getSet(), nullptr);
    EXPECT_EQ(args.getDomain(), nullptr);
    EXPECT_EQ(args.getSuperSet(), nullptr);
    EXPECT_EQ(args.getMode(), nullptr);
    EXPECT_EQ(args.getResource(), nullptr);
    EXPECT_EQ(args.hasMode(), -1);
    EXPECT_EQ(args.hasTimeStep(), -1);
    EXPECT_EQ(args.getData(), nullptr);
    EXPECT_EQ(args.getTarget(), nullptr);
    EXPECT_EQ(args.getDist(), nullptr);
}

TEST_F(Keywords_, PresentKeywordsReadTheKeywordObjects) {
    {
        ArgumentList args(bind(keywords().dim, Value(3.9)), bind(keywords().until, 7),
                          bind(keywords().description, "d"));
        EXPECT_EQ(args.getDim(), 3);
        EXPECT_EQ(args.getUntil(), 7);
        EXPECT_STREQ(args.getDescription(), "d");
        // A later binding before the read wins: the value lives in the keyword.
        bind(keywords().dim, Value(-2.7));
        EXPECT_EQ(args.getDim(), -2);
    }
    for (int code = 0; code < 6; ++code) {
        ArgumentList args(bind(keywords().type, talvik_type_object(code)));
        EXPECT_EQ(args.getType(), code);
    }
    int foreign = 3;
    ArgumentList args(bind(keywords().type, &foreign));
    EXPECT_EQ(args.getType(), -2);
}

TEST_F(Keywords_, RecordIsOnlyForTheIntervalEnds) {
    ConstElemNodeGeneral* dst = new ConstElemNodeGeneral();
    bind(keywords().left, 2.5).record(dst);
    bind(keywords().oright, 4).record(dst);
    ASSERT_EQ(dst->getDim(), 2);
    EXPECT_EQ(static_cast<double>(dst->getValue(0)), 2.5);
    EXPECT_EQ(static_cast<double>(dst->getValue(1)), 4.0);
    delete dst;

    EXPECT_FATAL_TEXT(bind(keywords().name, "n").record(nullptr),
                      "<<TALVIK 105>> 引数エラー: nameのArgument::record( ConstElemNodeGeneral* dst ) const\n"
                      "pure virtual, not valid (bug). sorry.\n");
}

TEST_F(Keywords_, DrawingFromAUniformDistributionEndsTheRun) {
    const char* report =
        "talvik:<< UNIMPLEMENTED FUNCTION INVOKED >> \n\tSorry, function: 'drand48' is not implemented yet for this "
        "platform.\n";
    ConstElemNodeGeneral* source = new ConstElemNodeGeneral();
    source->appendDouble(1);
    source->appendDouble(3);
    ArgumentList args(bind(keywords().dist, UniformDistribution(source)));
    ASSERT_NE(args.getDist(), nullptr);
    EXPECT_EQ(args.getDist()->source(), source);
    EXPECT_EQ(args.getDist()->kindCode(), 12);
    EXPECT_EXIT(args.getDist()->sample(), testing::ExitedWithCode(1), "^" + literal_re(report) + "$");
    EXPECT_EXIT(UniformDistribution().sample(), testing::ExitedWithCode(1), "^" + literal_re(report) + "$");
    bind(keywords().dist, UniformDistribution());
    delete source;
}

TEST_F(Keywords_, HoldersKeepTheirOwnCopiesAndFreeTheEarlierOnes) {
    Bound i(3, 1, 1), j(3, 2, 2), city(3, 10, 10), cost(3, 80000, 80000);
    bind(keywords().index, ref<Element>(i));
    EXPECT_EQ(g_live, 1);
    bind(keywords().index, ref<Element>(j));
    EXPECT_EQ(g_live, 1);  // the first area is freed
    {
        ArgumentList args(keywords().index, bind(keywords().superSet, ref<Set>(city)),
                          bind(keywords().target, ref<Expression>(cost)));
        IndexArea* a = args.getIndex();
        IndexArea* b = args.getIndex();
        EXPECT_NE(a, b);  // a new copy each time
        EXPECT_EQ(g_copies, 2);
        EXPECT_EQ(id_of(a), 2);
        keyword_seams().area_delete(a);
        keyword_seams().area_delete(b);
        EXPECT_EQ(args.getIndexPair().node, reinterpret_cast<ElemNode*>(&j));
        // The superset is the keyword's own copy.
        ASSERT_NE(args.getSuperSet(), nullptr);
        EXPECT_NE(static_cast<const void*>(args.getSuperSet()), static_cast<const void*>(&city));
        EXPECT_EQ(id_of(args.getSuperSet()), 10);
        EXPECT_EQ(id_of(args.getTarget()), 80000);
        EXPECT_NE(keywords().superSet.makeArc(), nullptr);
        EXPECT_EQ(g_arcs, 1);
    }
    // Index over a set with an element.
    bind(keywords().index, ref<Set>(city), ref<Element>(i));
    EXPECT_EQ(id_of(keywords().index.area()), 11);
    EXPECT_EQ(keywords().index.pair().domain, reinterpret_cast<SetNode*>(&city));
    // A mode from a set has an area over it and a copy of the set.
    bind(keywords().mode, ref<Set>(city));
    ArgumentList args(keywords().mode);
    EXPECT_EQ(args.hasMode(), 0);
    ASSERT_NE(args.getMode(), nullptr);
    EXPECT_EQ(id_of(args.getMode()), 10);
    EXPECT_EQ(id_of(keywords().mode.getSet()), 10);
    // index, superSet, target, mode's area and set
    EXPECT_EQ(g_live, 5);
}

TEST_F(Keywords_, TeardownEmptiesTheHoldersBeforeThePoolsGo) {
    Bound i(3, 1, 1), city(3, 10, 10), cost(3, 80000, 80000);
    bind(keywords().index, ref<Element>(i));
    bind(keywords().superSet, ref<Set>(city));
    bind(keywords().target, ref<Expression>(cost));
    bind(keywords().from, ref<Set>(city));
    bind(keywords().dim, ref<Element>(i));
    bind(keywords().name, "x");
    bind(keywords().type, talvik_type_object(3));
    ASSERT_EQ(g_live, 5);

    talvik_end_root();
    EXPECT_EQ(g_live, 0);  // freed while their pools still existed
    EXPECT_EQ(keywords().index.area(), nullptr);
    EXPECT_EQ(keywords().superSet.get(), nullptr);
    EXPECT_EQ(keywords().target.get(), nullptr);

    // A fresh start finds every keyword empty.
    talvik_start_root();
    EXPECT_EQ(keywords().name.get(), nullptr);
    EXPECT_EQ(keywords().type.get(), nullptr);
    EXPECT_EQ(keywords().from.getSet(), nullptr);
    EXPECT_EQ(keywords().dim.pair().node, nullptr);
}

// Binds index, superSet, type and target, restarts the runtime, binds them
// again, ends the run and leaves the process.
[[noreturn]] void restart_and_end() {
    Bound city(3, 10, 10), cost(3, 80000, 80000);
    keyword_seams().area_delete = [](IndexArea* a) { delete a; };  // index: real areas
    bind(keywords().index, new IndexArea(1), IndexPair());
    bind(keywords().superSet, ref<Set>(city));
    bind(keywords().type, talvik_type_object(3));
    bind(keywords().target, ref<Expression>(cost));
    talvik_start_root();
    bind(keywords().index, new IndexArea(1), IndexPair());
    bind(keywords().superSet, ref<Set>(city));
    bind(keywords().target, ref<Expression>(cost));
    talvik_end_root();
    std::exit(0);
}

TEST_F(Keywords_, ARunThatRestartsAndEndsExitsCleanly) {
    // After main returns the keyword objects end; they must hold nothing of
    // the pools that teardown destroyed.
    EXPECT_EXIT(restart_and_end(), testing::ExitedWithCode(0), "^$");
}

}  // namespace
