// collectMatching answers through a per-prefix-length grouping from the second
// request on: the answers must be those of the first (scanning) request.
#include <string>
#include <vector>

#include "graph/set_algebra_support.h"

namespace {

using namespace setalg;

// Checks that asking a set for the rests of the elements starting with a given prefix yields the
// same answer whether the set is scanned or its stored grouping is used. Requests are therefore
// repeated on one set object, since a fresh set would start again with a scan. Elements are also
// added between requests, to show that a grouping already made does not hide them.
class PrefixGroups : public SetAlgebra {};

// Mixed lengths and value kinds, repeated rests, 2 and 2.0 as one value.
ConstSetNodeGeneral* mixed_set() {
    return setn({{"1", "a", "x"}, {"2", "b", "y"}, {"1", "a", "z"}, {"1", "c"},    {"2", "a", "x"},
                 {"1", "a", "x"}, {"2.0", "b", "w"}, {"3"},      {"1", "a"},      {"x", "1", "2"},
                 {"x", "1", "3"}, {"x", "2"},      {"1", "c", "q"}, {"2", "b", "y"}, {"4", "d", "e"},
                 {"1", "a", "y"}, {"2.5", "b", "v"}, {"x", "1"},   {"1", "b", "x"}, {"2", "c", "c"}});
}

// Collects into a fresh set on each call, so no earlier answer mixes with this one. The text lists
// what remains of each matching element after its first k components.
std::string matching(const ConstSetNodeGeneral& s, std::initializer_list<const char*> prefix, int k) {
    ConstSetNodeGeneral r;
    s.collectMatching(ev(prefix), k, r);
    return set_text(r);
}

TEST_F(PrefixGroups, RepeatedRequestsGiveTheScanAnswerInOrder) {
    struct Case {
        std::initializer_list<const char*> prefix;
        int k;
        const char* rests;
    };
    // Rests appear in set order and once each: (1,a,x) is in the set twice but gives one (a,x). An
    // element equal to the prefix has no rest, so (1,a) adds nothing for k = 2.
    const Case cases[] = {
        {{"1"}, 1, "(a,x) (a,z) (c) (a) (c,q) (a,y) (b,x)"},
        {{"2"}, 1, "(b,y) (a,x) (b,w) (c,c)"},
        {{"2.0"}, 1, "(b,y) (a,x) (b,w) (c,c)"},
        {{"2.5"}, 1, "(b,v)"},
        {{"x"}, 1, "(1,2) (1,3) (2) (1)"},
        {{"3"}, 1, ""},  // only the prefix itself
        {{"9"}, 1, ""},
        {{"1", "a"}, 2, "(x) (z) (y)"},
        {{"2", "b"}, 2, "(y) (w)"},
        {{"x", "1"}, 2, "(2) (3)"},
        {{"1", "c"}, 2, "(q)"},
        {{"1", "a", "x"}, 2, "(x) (z) (y)"},  // components past k are ignored
        {{"1"}, 2, ""},                       // a value shorter than the prefix
    };
    ConstSetNodeGeneral* s = mixed_set();
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(matching(*s, c.prefix, c.k), c.rests) << "round " << round << " k " << c.k << " " << *c.prefix.begin();
}

TEST_F(PrefixGroups, EveryPrefixAgreesWithTheFirstScan) {
    // Sets large enough for many elements to share a bucket.
    for (int n : {17, 200, 3000}) {
        auto* s = new ConstSetNodeGeneral();
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
            // As 13 and 7 share no factor, the first two components run through 91 different
            // pairs. With 17 elements most pairs are absent; with 3000 each has about 33.
            const std::string a = std::to_string(i % 13), b = std::to_string(i % 7), c = std::to_string(i);
            s->addElem(el({a.c_str(), b.c_str(), c.c_str()}));
        }
        for (int k : {1, 2}) {
            std::vector<std::string> first;
            for (int i = 0; i < 13; ++i)
                for (int j = 0; j < 7; ++j) {
                    const std::string a = std::to_string(i), b = std::to_string(j);
                    first.push_back(matching(*s, {a.c_str(), b.c_str()}, k));
                }
            // The second pass repeats the loops in the same order, so q pairs each answer with the
            // one stored for the same prefix.
            size_t q = 0;
            for (int i = 0; i < 13; ++i)
                for (int j = 0; j < 7; ++j) {
                    const std::string a = std::to_string(i), b = std::to_string(j);
                    EXPECT_EQ(matching(*s, {a.c_str(), b.c_str()}, k), first[q++]) << n << " " << k;
                }
        }
    }
}

TEST_F(PrefixGroups, AnElementAddedAfterTheGroupingIsFound) {
    ConstSetNodeGeneral* s = mixed_set();
    EXPECT_EQ(matching(*s, {"4"}, 1), "(d,e)");
    EXPECT_EQ(matching(*s, {"4"}, 1), "(d,e)");  // grouping made
    // The new (f,g) must join the existing group for 4, while the repeated (4,d,e) must not list
    // (d,e) twice.
    s->addElem(el({"4", "f", "g"}));
    s->addElem(el({"4", "d", "e"}));
    for (int round = 0; round < 2; ++round) EXPECT_EQ(matching(*s, {"4"}, 1), "(d,e) (f,g)") << round;
    ConstSetNodeGeneral t;
    t.copyFrom(*setn({{"4", "h"}}));
    for (int round = 0; round < 2; ++round) EXPECT_EQ(matching(t, {"4"}, 1), "(h)") << round;
}

}  // namespace
