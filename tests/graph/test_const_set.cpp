#include <gtest/gtest.h>

#include "support/runtime_pools.h"

#include <string>
#include <vector>

#include "graph/const_elem_hash_table.h"
#include "graph/const_set_node.h"
#include "graph/pg_set.h"
#include "support/stops.h"

namespace {

class ConstSetsGeneral : public RuntimePools {};
class ElemHashTables : public RuntimePools {};
class ConstSets : public RuntimePools {};

ConstElemNode* elem(std::initializer_list<const char*> items) {
    if (items.size() == 1) return new ConstElemNodeValue(*items.begin());
    auto* g = new ConstElemNodeGeneral();
    for (const char* it : items) g->appendValueText(it);
    return g;
}

// A general set of one-component elements parsed from items.
ConstSetNodeGeneral* set_of(std::initializer_list<const char*> items) {
    auto* s = new ConstSetNodeGeneral();
    for (const char* it : items) s->addElem(new ConstElemNodeValue(it));
    return s;
}

ElemValue val(const char* item) { return ElemValue(ConstElemNodeValue(item)); }

TEST_F(ConstSetsGeneral, AddElemGrowsByDoublingAndFindsFirstOccurrences) {
    ConstSetNodeGeneral s;
    EXPECT_EQ(s.addElem(nullptr), -1);
    EXPECT_EQ(s.getnElem(), 0);
    EXPECT_EQ(s.getDim(), -1);
    const int caps[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(s.addElem(new ConstElemNodeValue(i)), i);
        EXPECT_EQ(s.elemCapacity(), caps[i]);
    }
    EXPECT_EQ(s.getDim(), 1);

    ConstSetNodeGeneral* aba = set_of({"a", "b", "a"});
    const ConstSetNodeGeneral* constView = aba;
    EXPECT_EQ(constView->getElemPos(val("a")), 0);  // scan: no table built
    EXPECT_EQ(aba->getHashTable(), nullptr);
    EXPECT_EQ(aba->getElemPos(val("a")), 0);
    EXPECT_EQ(aba->getElemPos(val("b")), 1);
    EXPECT_EQ(aba->getElemPos(val("c")), -1);
    EXPECT_NE(aba->getHashTable(), nullptr);
    EXPECT_EQ(constView->getElemPos(val("b")), 1);  // through the table now
    EXPECT_EQ(aba->getElem(3), nullptr);
    EXPECT_EQ(aba->getElem(-1), nullptr);
    EXPECT_EQ(aba->getElemValue(5).nDim, 0);
    EXPECT_STREQ(aba->getElemValue(1)[0].textValue(), "b");
}

TEST_F(ConstSetsGeneral, ManyElementsStayFindableAcrossRehashes) {
    ConstSetNodeGeneral s;
    s.ensureHashTable(-1, -1);
    for (int i = 0; i < 5000; ++i) s.addElem(new ConstElemNodeValue(i * 3));
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(s.getElemPos(ElemValue(i * 3)), i);
    EXPECT_EQ(s.getElemPos(ElemValue(1)), -1);
    EXPECT_EQ(s.getElemPos(ElemValue(3.0)), 1);  // an equal double is found too
    EXPECT_LE(s.getnElem() * 1.5, s.getHashTable()->size);
}

// Two-component tuple (k mod m, "t" + k mod m), so values repeat every m.
ConstElemNode* pair_node(int k, int m) {
    auto* g = new ConstElemNodeGeneral();
    g->appendInt(k % m);
    g->appendValueText(("t" + std::to_string(k % m)).c_str());
    return g;
}

TEST_F(ConstSetsGeneral, OneProbeLookupsAgreeWithLookUpThenAdd) {
    const int n = 3000, m = 700;  // every value three or four times, spread out
    // indexFindingFirsts on a set without a table.
    ConstSetNodeGeneral s;
    for (int k = 0; k < n; ++k) s.addElem(pair_node((k * 7) % n, m));
    Block<int> first;
    ASSERT_TRUE(s.indexFindingFirsts(first));
    EXPECT_FALSE(s.indexFindingFirsts(first));  // a table exists now
    for (int i = 0; i < n; ++i) {
        const int ref = s.getElemPos(s.getElemValue(i));  // first occurrence through the table
        ASSERT_EQ(first[i], ref) << i;
        ASSERT_LE(first[i], i);
        ASSERT_TRUE(s.getElem(first[i])->matchesElem(*s.getElem(i), -1));
    }
    // addElemAfterLookup against getElemPos + addElem on a twin set, through
    // table growth (the twin's table is made on its second element).
    ConstSetNodeGeneral a, b;
    a.ensureHashTable(64, -1);
    for (int k = 0; k < n; ++k) {
        ConstElemNode* e = pair_node((k * 11) % n, m);
        const ElemValue v = e->getElemValue();
        const int want = b.getElemPos(v);
        b.addElem(e);
        int got = -2;
        ASSERT_EQ(a.addElemAfterLookup(e, v, &got), k);
        ASSERT_EQ(got, want) << k;
    }
    for (int k = 0; k < m; ++k) {
        ConstElemNode* probe = pair_node(k, m);
        EXPECT_EQ(a.getElemPos(probe->getElemValue()), b.getElemPos(probe->getElemValue()));
    }
}

// Arrays that know their final size take it: a look-up insertion into a
// table made for n elements takes room for n at once (not the next power of
// two), reserve and fitCapacity keep the elements, and the set grows as
// before once past the room it was given.
TEST_F(ConstSetsGeneral, ElementArraysTakeTheSizeTheyAreGiven) {
    const int n = 1100, m = 400;  // repeated values; doubling would reach 2048
    ConstSetNodeGeneral a, twin;
    a.ensureHashTable(n, -1);
    for (int k = 0; k < n; ++k) {
        ConstElemNode* e = pair_node(k * 3, m);
        const ElemValue v = e->getElemValue();
        const int want = twin.getElemPos(v);
        twin.addElem(e);
        int got = -2;
        ASSERT_EQ(a.addElemAfterLookup(e, v, &got), k);
        ASSERT_EQ(got, want) << k;
    }
    EXPECT_GE(a.elemCapacity(), n);
    EXPECT_LT(a.elemCapacity(), n + n / 10);
    for (int k = 0; k < m; ++k)
        EXPECT_EQ(a.getElemPos(pair_node(k, m)->getElemValue()), twin.getElemPos(pair_node(k, m)->getElemValue()));
    // Past the room: the table and the array grow on.
    for (int k = 0; k < 20; ++k) {
        ConstElemNode* e = pair_node(m + k, m + 20);  // values not met before
        int first = -2;
        ASSERT_EQ(a.addElemAfterLookup(e, e->getElemValue(), &first), n + k);
        EXPECT_EQ(first, -1);
    }
    EXPECT_GE(a.elemCapacity(), n + 20);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(a.getElemPos(pair_node(m + k, m + 20)->getElemValue()), n + k);

    ConstSetNodeGeneral r;
    r.reserve(300);
    EXPECT_EQ(r.elemCapacity(), 300);
    for (int i = 0; i < 200; ++i) r.addElem(new ConstElemNodeValue(i));
    EXPECT_EQ(r.elemCapacity(), 300);
    r.fitCapacity();
    EXPECT_EQ(r.elemCapacity(), 200);
    r.addElem(new ConstElemNodeValue(200));
    for (int i = 0; i <= 200; ++i) ASSERT_EQ(r.getElemPos(ElemValue(i)), i);
    ConstSetNodeGeneral empty;
    empty.fitCapacity();
    EXPECT_EQ(empty.getnElem(), 0);
    EXPECT_EQ(empty.addElem(new ConstElemNodeValue(7)), 0);
}

// The one-pass index of a key table (each component hashed once, a shared
// component node once for the keys that follow) against the table the
// general build makes of the same elements: same buckets, same first
// occurrences. Keys beyond the components the pass keeps go the general
// way inside it.
TEST_F(ConstSetsGeneral, OnePassIndexBuildsTheGeneralTable) {
    auto text = [](const std::string& t) { return new ConstElemNodeValue(Value(t.c_str())); };
    auto tuple = [](std::vector<ConstElemNode*> comps) {
        auto* g = new ConstElemNodeGeneral();
        for (ConstElemNode* c : comps) g->append(c);
        return g;
    };
    auto quoted = [](const char* bytes) {
        Value v;
        v.setText(bytes);
        return new ConstElemNodeValue(v);
    };
    struct Case {
        const char* what;
        std::vector<ConstElemNode*> keys;
    };
    std::vector<Case> cases;
    {   // Two components, the first a shared node over a run of keys, the
        // second a node of its own per key; a key given twice.
        Case c{"shared runs", {}};
        for (int a = 0; a < 40; ++a) {
            ConstElemNode* first = text("c" + std::to_string(a));
            for (int b = 0; b < 30; ++b) c.keys.push_back(tuple({first, text("d" + std::to_string(b))}));
        }
        c.keys.push_back(tuple({text("c7"), text("d3")}));
        cases.push_back(c);
    }
    {   // Equal texts in nodes of their own; keys repeated at once and later.
        Case c{"equal unshared", {}};
        for (int k = 0; k < 500; ++k) c.keys.push_back(tuple({text("c" + std::to_string(k % 37)), text("x")}));
        c.keys.push_back(c.keys[5]);
        cases.push_back(c);
    }
    {   // One component; numbers of every kind, an int equal to a double.
        Case c{"one component", {}};
        for (int k = 0; k < 300; ++k) c.keys.push_back(new ConstElemNodeValue(k % 120));
        for (int k = 0; k < 50; ++k) c.keys.push_back(new ConstElemNodeValue(k * 0.5));
        c.keys.push_back(new ConstElemNodeValue(-1));
        c.keys.push_back(new ConstElemNodeValue(-0.0));
        c.keys.push_back(text("long text of more than eight bytes"));
        cases.push_back(c);
    }
    {   // Three components, texts and numbers mixed, UTF-8 and Shift_JIS bytes.
        Case c{"three components", {}};
        ConstElemNode* tokyo = quoted("\xe6\x9d\xb1\xe4\xba\xac");
        ConstElemNode* sjis = quoted("\x93\x8c\x8b\x9e");
        for (int k = 0; k < 400; ++k)
            c.keys.push_back(tuple({k % 2 ? tokyo : sjis, new ConstElemNodeValue(k % 9), text(k % 3 ? "a" : "")}));
        c.keys.push_back(tuple({sjis, new ConstElemNodeValue(4.0), text("")}));
        cases.push_back(c);
    }
    {   // More components than the pass keeps, and keys of two lengths.
        Case c{"nine components", {}};
        for (int k = 0; k < 200; ++k) {
            std::vector<ConstElemNode*> comps;
            for (int d = 0; d < 9; ++d) comps.push_back(new ConstElemNodeValue((k + d) % 11));
            c.keys.push_back(tuple(comps));
            if (k % 10 == 0) c.keys.push_back(tuple({new ConstElemNodeValue(k % 11), text("z")}));
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConstSetNodeGeneral fast, general;
        for (ConstElemNode* e : c.keys) {
            fast.addElem(e);
            general.addElem(e);
        }
        const int n = fast.getnElem();
        Block<int> first;
        ASSERT_TRUE(fast.indexFindingFirsts(first));
        general.ensureHashTable(n, -1);  // the general build, element by element
        const ConstElemHashTable* a = fast.getHashTable();
        const ConstElemHashTable* b = general.getHashTable();
        ASSERT_EQ(a->size, b->size);
        EXPECT_EQ(a->n, b->n);
        EXPECT_EQ(a->distinct, b->distinct);
        for (int h = 0; h < a->size; ++h) ASSERT_EQ(a->buckets[h], b->buckets[h]) << h;
        for (int i = 0; i < n; ++i) {
            int want = i;
            for (int j = 0; j < i; ++j)
                if (c.keys[j]->matchesElem(*c.keys[i], -1)) {
                    want = j;
                    break;
                }
            ASSERT_EQ(first[i], want) << i;
        }
    }
}

TEST_F(ElemHashTables, PrimeSizes) {
    const int n[] = {0, 1, 2, 3, 4, 8, 10, 20, 100, 1000};
    const int size[] = {3, 5, 7, 7, 11, 17, 19, 37, 157, 1511};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ConstElemHashTable::primeSize(n[i]), size[i]) << n[i];
}

TEST_F(ElemHashTables, GrowsPastTwoThirdsFull) {
    ConstSetNodeGeneral empty;
    ConstElemHashTable t0(empty, -1, -1);
    EXPECT_EQ(t0.size, 3);
    EXPECT_LT(t0.find(empty.elemArray(), 0, ElemValue(1)), 0);

    ConstSetNodeGeneral s;
    s.addElem(new ConstElemNodeValue(10));
    s.ensureHashTable(-1, -1);
    ConstElemHashTable* t = s.getHashTable();
    EXPECT_EQ(t->size, 5);
    s.addElem(new ConstElemNodeValue(11));
    s.addElem(new ConstElemNodeValue(12));
    EXPECT_EQ(t->size, 5);
    s.addElem(new ConstElemNodeValue(13));
    EXPECT_EQ(t->size, 17);
    EXPECT_EQ(t->n, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.getElemPos(ElemValue(10 + i)), i);

    // An expected count below the set's count still gives room for all.
    ConstElemHashTable small(s, 1, -1);
    EXPECT_GE(small.size, 7);
    EXPECT_EQ(small.find(s.elemArray(), 4, ElemValue(13)), 3);
}

TEST_F(ElemHashTables, FindAllListsTheRestsOfAPrefix) {
    ConstSetNodeGeneral s;
    s.addElem(elem({"a", "x"}));
    s.addElem(elem({"b", "y"}));
    s.addElem(elem({"a", "z"}));
    s.newHashTable(-1, 1);
    ConstSetNodeGeneral result;
    s.getHashTable()->findAll(s.elems.data, s.nElem, val("a"), &result);
    ASSERT_EQ(result.getnElem(), 2);
    EXPECT_EQ(result.getElem(0), s.getElem(0)->getComponent(1));
    EXPECT_STREQ(result.getElemValue(1)[0].textValue(), "z");
    ConstSetNodeGeneral none;
    s.getHashTable()->findAll(s.elems.data, s.nElem, val("c"), &none);
    EXPECT_EQ(none.getnElem(), 0);

    // Whole-element lookups stay exact over a prefix-keyed table.
    ElemValue az = s.getElemValue(2);
    EXPECT_EQ(s.getElemPos(az), 2);
    EXPECT_EQ(s.getElemPos(val("a")), -1);

    ConstSetNodeGeneral whole;
    whole.addElem(elem({"a", "x"}));
    whole.ensureHashTable(-1, -1);
    EXPECT_STOPS(whole.getHashTable()->findAll(whole.elems.data, 1, val("a"), &none),
                 "ConstElemHashTable: impossible sdim = -1 \n");
}

TEST_F(ElemHashTables, LookUpsInTheSetsOrderFindTheFirstOccurrence) {
    // Distinct elements: walking the set in order, repeating a key and
    // stepping back all answer the right position.
    ConstSetNodeGeneral* s = set_of({"a", "b", "c", "d"});
    s->ensureHashTable(-1, -1);
    EXPECT_TRUE(s->getHashTable()->distinct);
    for (int i : {0, 1, 1, 2, 3, 0, 2, 3}) EXPECT_EQ(s->getElemPos(s->getElemValue(i)), i) << i;
    EXPECT_EQ(s->getElemPos(val("e")), -1);
    EXPECT_EQ(s->getElemPos(s->getElemValue(1)), 1);

    // With a repeated element every look-up answers its first position, also
    // right after the position of the repeat was the last one found; each way
    // of entering positions notices the repeat.
    auto check_first = [](ConstSetNodeGeneral& d) {
        EXPECT_FALSE(d.getHashTable()->distinct);
        for (int i = 0; i < d.getnElem(); ++i) {
            const int want = d.getElemValue(i)[0].intValue() == 2 ? 1 : i;
            EXPECT_EQ(d.getElemPos(d.getElemValue(i)), want) << i;
        }
    };
    ConstSetNodeGeneral built;  // one table over all elements
    for (int x : {1, 2, 3, 2, 4}) built.addElem(new ConstElemNodeValue(x));
    built.ensureHashTable(-1, -1);
    check_first(built);
    ConstSetNodeGeneral grown;  // entered one by one as the set grows
    grown.addElem(new ConstElemNodeValue(1));
    grown.ensureHashTable(-1, -1);
    for (int x : {2, 3, 2, 4}) grown.addElem(new ConstElemNodeValue(x));
    check_first(grown);
    ConstSetNodeGeneral looked;  // entered after a look-up of their own
    looked.addElem(new ConstElemNodeValue(1));
    looked.ensureHashTable(20, -1);
    int first = 0;
    for (int x : {2, 3, 2, 4}) looked.addElemAfterLookup(new ConstElemNodeValue(x), ElemValue(x), &first);
    EXPECT_EQ(first, -1);
    check_first(looked);
    delete s;
}

TEST_F(ConstSetsGeneral, CopiesShareATableWithoutSeeingEachOthersElements) {
    ConstSetNodeGeneral* src = set_of({"a", "b"});
    src->ensureHashTable(-1, -1);
    ConstSetNodeGeneral copy(*src);
    EXPECT_EQ(copy.getHashTable(), src->getHashTable());

    src->addElem(new ConstElemNodeValue("c"));  // the source grows its table
    EXPECT_EQ(src->getElemPos(val("c")), 2);
    EXPECT_EQ(copy.getElemPos(val("c")), -1);

    copy.addElem(new ConstElemNodeValue("d"));  // the copy takes a table of its own
    EXPECT_NE(copy.getHashTable(), src->getHashTable());
    EXPECT_EQ(copy.getElemPos(val("d")), 2);
    EXPECT_EQ(src->getElemPos(val("d")), -1);
    EXPECT_EQ(src->getElemPos(val("c")), 2);

    ConstSetNodeGeneral taken;
    taken.copyFrom(*src);
    EXPECT_EQ(taken.getnElem(), 3);
    EXPECT_EQ(taken.getHashTable(), src->getHashTable());
    EXPECT_EQ(taken.getElemPos(val("b")), 1);
    delete src;
}

TEST_F(ConstSets, EqualityInclusionAndDescribe) {
    ConstSetNodeGeneral* s = set_of({"1", "2", "x"});
    ConstSetNodeGeneral* t = set_of({"1", "2", "x"});
    ConstSetNodeGeneral* sub = set_of({"x", "1"});
    ConstSetNodeGeneral empty;
    EXPECT_FALSE(s->equals(t));
    EXPECT_TRUE(s->equals(s));
    EXPECT_TRUE(s->includesSet(&empty));
    EXPECT_TRUE(s->includesSet(sub));
    EXPECT_FALSE(sub->includesSet(s));
    EXPECT_TRUE(s->includes(nullptr, ElemValue(2.0)));
    EXPECT_EQ(s->getConstKind(), 1);
    EXPECT_EQ(s->getSetType(), 0);
    EXPECT_EQ(s->getOpenFlag(), 1);
    EXPECT_EQ(s->asConstSetNode(), s);
    EXPECT_EQ(ConstSetNode::asGeneral(s), s);

    testing::internal::CaptureStdout();
    s->describe(0, 0);
    s->describe(1, 0);
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{1 2 \"x\"}\n{1 2 \"x\"}");

    ConstSetNodeGeneral big;
    for (int i = 0; i < 22; ++i) big.addElem(new ConstElemNodeValue(i));
    testing::internal::CaptureStdout();
    big.describe(1, 0);
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "{0 1 2 3 4 5 6 7 8 9 10 < ... > 12 13 14 15 16 17 18 19 20 21}");
    delete s;
    delete t;
    delete sub;
}

TEST_F(ConstSets, AutoAssignWarnsAndRecords) {
    ConstSetNodeGeneral* s = set_of({"a"});
    AutoAssignList list;
    testing::internal::CaptureStdout();
    s->autoAssign(nullptr, 3, list);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "<<TALVIK 19>> 警告: 自動代入によって定義されない集合があります.\n");
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.sets[0], s);
    EXPECT_EQ(list.positions[0], 3);
    EXPECT_EQ(s->getnElem(), 1);
    delete s;
}

TEST_F(ConstSets, AssignOnlyChecksThatTheSourceLiesInside) {
    ConstSetNodeGeneral* s = set_of({"a", "b", "c"});
    ConstSetNodeGeneral* sub = set_of({"c", "a"});
    ConstSetNodeGeneral* extra = set_of({"a", "d"});
    s->assign(static_cast<ConstIndexArea*>(nullptr), sub, nullptr);
    EXPECT_EQ(s->getnElem(), 3);
    EXPECT_STOPS(s->assign(static_cast<ConstIndexArea*>(nullptr), extra, nullptr), testing::HasSubstr("<<TALVIK 104>> {\"a\" \"b\" \"c\"} は{\"a\" \"d\"}\nの superSet として使用することができません.\n"));
    EXPECT_STOPS(s->assign(reinterpret_cast<ConstIndexArea*>(s), sub, nullptr),
                 "ConstSetNode::assign impossible. de is non null.");
    delete s;
    delete sub;
    delete extra;
}

TEST_F(ConstSets, EvalGivesOneCachedLeaf) {
    ConstSetNodeGeneral* s = set_of({"a"});
    PGSet* p = s->eval(nullptr, -1, 1, nullptr);
    EXPECT_EQ(s->eval(nullptr, -1, 1, nullptr), p);
    EXPECT_FALSE(p->isPending());
    EXPECT_EQ(p->evalConst(), s);
    EXPECT_EQ(s->evalConstSet(nullptr), s);
    delete s;
}

TEST_F(ConstSets, OperationsThatOnlyDeclaredSetsHaveStop) {
    ConstSetNodeGeneral* s = set_of({"a"});
    EXPECT_STOPS(s->first(nullptr), "SetNode::first\\(\\) is only valid for SetNameNode. \n");
    EXPECT_STOPS(s->elementAt(nullptr, 1), "SetNode::elementAt is only valid for SetNameNode. \n");
    EXPECT_STOPS(s->cancelAssign(), "cancelAssign is only defined for SetNameNode.\n");
    EXPECT_STOPS(s->assign(0, static_cast<ValueStream*>(nullptr)), testing::HasSubstr("<<TALVIK 238>> 集合演算において = が不適切に使われています．\n"));
    delete s;
}

}  // namespace
