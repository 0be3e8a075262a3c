// Translation of a module into weighted-CSP data, the registration tables
// and the packing routines.
#include <cmath>
#include <cstdint>
#include <map>

#include "wcsp/wcsp_translate.h"
#include "wcsp_model.h"

namespace {

using namespace wcsp_model;

// Every test first gives the inherited build() its variables and rows, then calls translate(),
// which returns 0 or a refusal code and fills p. The tables behind wcsp_build() lie outside the
// fixture, so the pointer has to be fetched again after each translation.
class WcspTranslation : public WcspModel {
protected:
    int translate() { return wcsp_translate_model(p); }
    WcspProblem p;
};

// x binary free; y over {2, 4, 6} with upper bound 5; z1..z3 one selection;
// u binary fixed to 1; the row 3x + y - 2 z2 <= 10.
TEST_F(WcspTranslation, ValueSlotsOfTheWorkedExample) {
    // Rows name variables by their position in this list: x 0, y 1, z1 to z3 2 to 4, u 5. The
    // bound 5 cuts y to {2, 4}.
    build({binary("x"), discrete("y", {2, 4, 6}, Upper, 0.0, 5.0), binary("z1"), binary("z2"), binary("z3"),
           binary("u", Equal, 1.0, 1.0)},
          {row("sel", ValueGroup, {{2, 1.0}, {3, 1.0}, {4, 1.0}}),
           row("r", Upper, {{0, 3.0}, {1, 1.0}, {3, -2.0}}, 0.0, 10.0)});
    ASSERT_EQ(translate(), 0);
    const WcspBuild* b = wcsp_build();
    ASSERT_NE(b, nullptr);
    // x, y and u stay variables of their own (3) and the selection becomes one more (4). The slots
    // are 2 + 2 + 2 + 3 = 9; u keeps two although its domainMax of 0 leaves it a single value.
    EXPECT_EQ(b->d, 3);
    EXPECT_EQ(b->n, 4);
    EXPECT_EQ(b->s, 9);
    // Running sum of the slot counts, closed by the total, so variable v owns the slots
    // valueBase[v] up to but not including valueBase[v + 1].
    EXPECT_EQ(b->valueBase, (std::vector<int>{0, 2, 4, 6, 9}));
    EXPECT_EQ(b->domainMax, (std::vector<int>{1, 1, 0, 2}));
    EXPECT_EQ(b->valueMap[1], (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(b->valueMap[5], (std::vector<double>{1.0}));
    // Indexed by model variable: only the members of the selection have a slot here, the last
    // three of the nine; the others hold -1.
    EXPECT_EQ(b->memberSlot, (std::vector<int>{-1, -1, 6, 7, 8, -1}));
    // The selection row has turned into a variable, so only "r" remains as a constraint.
    ASSERT_EQ(b->m, 1);
    // Slots 0 and 1 are x at 0 and 1, slots 2 and 3 are y at 2 and 4, slot 7 is z2 chosen. The
    // coefficient is multiplied by the value: 3 * 0, 3 * 1, 1 * 2, 1 * 4, and -2 for the member.
    EXPECT_EQ(b->slotCoefSlot, (std::vector<int>{0, 1, 2, 3, 7}));
    EXPECT_EQ(b->slotCoefValue, (std::vector<double>{0.0, 3.0, 2.0, 4.0, -2.0}));
    EXPECT_DOUBLE_EQ(b->constantTerm[0], 0.0);
    // The 3 is the translated selection variable, which comes after x, y and u; that z2 also has
    // model position 3 is a coincidence.
    EXPECT_EQ(p.rowVars, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(p.boundType[0], 1);
    EXPECT_DOUBLE_EQ(p.upper[0], 10.0);
    EXPECT_EQ(p.kind[0], 1);
    // Unweighted rows are hard.
    EXPECT_EQ(p.weight[0], -1.0);

    // The record names: a group is its first and last member.
    kelvoResult r;
    r.setProblemInfo(4, 4, 1, 1, 9, 0, 0, 0, 0, 0, 0);
    wcsp_name_result(&r);
    // The names follow the translated order, so u moves ahead of the selection although it was
    // declared last.
    EXPECT_EQ(r.varName, (std::vector<std::string>{"x", "y", "u", "z1..z3"}));
    EXPECT_EQ(r.fncName[0], "r");
}

TEST_F(WcspTranslation, RepeatedVariableSumsItsCoefficientsAndConstantsAdd) {
    // Variable 0 appears twice, and its coefficients add up to 1 + 4 = 5 before they are
    // multiplied by the values.
    RowDef r = row("r", Lower, {{0, 1.0}, {1, 2.0}, {0, 4.0}}, 1.0, kInf);
    r.constant = 3.0;
    build({discrete("a", {1, 2}), binary("b", Both, 0.0, 0.4)}, {r});
    ASSERT_EQ(translate(), 0);
    const WcspBuild* b = wcsp_build();
    // a: slots 0, 1 (values 1, 2); b fixed to 0 keeps two slots.
    EXPECT_EQ(b->s, 4);
    EXPECT_EQ(b->domainMax, (std::vector<int>{1, 0}));
    EXPECT_EQ(b->slotCoefSlot, (std::vector<int>{0, 1, 2}));
    // a gives 5 * 1 and 5 * 2. b can only be 0, so it has the one entry 2 * 0 in slot 2 and none
    // in its second slot 3.
    EXPECT_EQ(b->slotCoefValue, (std::vector<double>{5.0, 10.0, 0.0}));
    EXPECT_DOUBLE_EQ(b->constantTerm[0], 3.0);
    EXPECT_EQ(p.boundType[0], 2);
}

TEST_F(WcspTranslation, BinaryBoundsFixAndDomainsFilter) {
    // A binary with lower bound 0.5 can only be 1, one with upper bound 0.5 only 0, and d at most
    // 2 keeps just 1.
    build({binary("lo", Lower, 0.5, kInf), binary("up", Upper, 0.0, 0.5), discrete("d", {1, 3, 5}, Upper, 0, 2)},
          {});
    ASSERT_EQ(translate(), 0);
    const WcspBuild* b = wcsp_build();
    // The map goes from value index to model value: here index 0 stands for 1.0, so an index must
    // not be read as the value itself.
    EXPECT_EQ(b->valueMap[0], (std::vector<double>{1.0}));
    EXPECT_EQ(b->valueMap[1], (std::vector<double>{0.0}));
    EXPECT_EQ(b->valueMap[2], (std::vector<double>{1.0}));
    EXPECT_EQ(b->objectiveConstraint, -1);
}

TEST_F(WcspTranslation, TargetsAndObjectiveDefaults) {
    RowDef obj = row("obj", Min, {{0, 1.0}});
    obj.weight = 1.0;
    obj.target = 1e50;  // registers no target
    build({discrete("d", {1, 2})}, {obj});
    EXPECT_EQ(wcsp_registration().targetCount, 0);
    // The defaults are set after build() and still count, since they are read during the
    // translation.
    g_kelvoPrm.defaultObjectiveTarget = 7.0;
    g_kelvoPrm.defaultObjectiveWeight = 3.0;
    ASSERT_EQ(translate(), 0);
    EXPECT_EQ(wcsp_objective_constraint(), 0);
    EXPECT_DOUBLE_EQ(p.upper[0], 7.0);
    // A Min row carries its target in upper with bound type 4, and the default weight 3 takes the
    // place of the row's own 1.
    EXPECT_EQ(p.boundType[0], 4);
    EXPECT_DOUBLE_EQ(p.weight[0], 3.0);
    // Two targets of one function: the first counts.
    wcsp_add_target(0, 11.0);
    // Registered targets go before the default of 7, and translating again does not use them up:
    // the next translation still finds 11.
    wcsp_add_target(0, 12.0);
    ASSERT_EQ(translate(), 0);
    EXPECT_DOUBLE_EQ(p.upper[0], 11.0);
    // A zero weight in the block keeps the previous solve's default.
    g_kelvoPrm.defaultObjectiveWeight = 0.0;
    ASSERT_EQ(translate(), 0);
    EXPECT_DOUBLE_EQ(p.weight[0], 3.0);
}

TEST_F(WcspTranslation, DomainAndBoundConflictNamesTheWholeDomain) {
    // The bounds [0,0] leave none of the three values, which is refused with code 67.
    build({discrete("d", {1, 3, 5}, Upper, 0.0, 0.0)}, {});
    EXPECT_EQ(translate(), 67);
    EXPECT_STREQ(wcsp_error_subject(), "d 's bound: [0,0] and domain: {1,3,5} conflicts.");
    // A refusal leaves no tables.
    EXPECT_EQ(wcsp_build(), nullptr);
}

TEST_F(WcspTranslation, LargeDomainComposesTheWholeSubjectAndTheMessageIsCut) {
    std::vector<int> domain;
    // 400 numbers of six digits with their commas make 2799 characters, so the subject with its
    // surrounding text must exceed 2800.
    for (int k = 0; k < 400; ++k) domain.push_back(100000 + k);
    build({discrete("big", domain, Lower, 1e9, kInf)}, {});
    // The entry point writes its message into the global result, so a new one makes sure that the
    // text checked below comes from this call.
    delete current_result;
    current_result = new kelvoResult();
    int level = 0;
    double t = -1.0, it = 10.0;
    // The entry point answers a refusal with 1; the code 67 shows only in the message.
    EXPECT_EQ(wcsp_method_entry(&level, &t, &it), 1);
    EXPECT_GT(std::string(wcsp_error_subject()).size(), 2800u);
    EXPECT_EQ(current_result->errorMessage.size(), 1023u);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(current_result->errorMessage.rfind("<<KELVO 67>> DiscreteVariable big 's bound: [1e+09,", 0), 0u);
}

TEST_F(WcspTranslation, AllDifferentGroupsAndTheirRoles) {
    // The members are given as c, a on purpose: the translation sorts them, so groupVars below is
    // {0, 2}.
    RowDef all = row("all", AllDiff, {{2, 1.0}, {0, 1.0}});
    all.weight = 4.0;
    build({discrete("a", {1, 2, 3}), discrete("b", {1, 2}), discrete("c", {1, 2, 3})},
          {row("r", Upper, {{1, 1.0}}, 0, 1), all});
    ASSERT_EQ(translate(), 0);
    const WcspBuild* b = wcsp_build();
    EXPECT_EQ(p.g, 1);
    EXPECT_EQ(p.groupVars, (std::vector<int>{0, 2}));
    EXPECT_DOUBLE_EQ(p.weight[1], 4.0);
    // The linear row has role 0 and the all-different row role 1; only the latter counts in p.g.
    EXPECT_EQ(b->functionRole, (std::vector<int>{0, 1}));
    kelvoResult r;
    r.setProblemInfo(3, 3, 2, 1, 9, 0, 0, 0, 0, 0, 0);
    wcsp_name_result(&r);
    // Formed from the first and last member in sorted order; the dots appear even with just two
    // members.
    EXPECT_EQ(r.fncName[1], "alldiff(a,..,c)");
}

TEST_F(WcspTranslation, FreeingTwiceReleasesNothingTwice) {
    build({binary("x")}, {});
    ASSERT_EQ(translate(), 0);
    // The unique_ptr hands the solution over, so wcsp_free_globals() has to release it together
    // with the tables.
    wcsp_keep_solution(std::unique_ptr<std::vector<int>>(new std::vector<int>{0}));
    wcsp_free_globals();
    EXPECT_EQ(wcsp_build(), nullptr);
    EXPECT_EQ(wcsp_kept_solution(), nullptr);
    wcsp_free_globals();
    EXPECT_EQ(wcsp_build(), nullptr);
    // The accessors answer neutrally without tables.
    EXPECT_EQ(wcsp_objective_constraint(), -1);
    EXPECT_STREQ(wcsp_function_name(0), "");
    EXPECT_EQ(wcsp_store_result(), 0);
}

TEST(WcspRegistration, WeightTablesGrowByDoublingAndReadZeroUnwritten) {
    wcsp_reset_registration();
    // Row 5 needs six entries, and the room grows to 8. Rows 0 to 4 are skipped and must read 0
    // although nobody stored them.
    wcsp_set_weight(5, 2.0, 0.5, 1.5);
    const WcspRegistration& r = wcsp_registration();
    EXPECT_EQ(r.weightOf.capacity, 8);
    for (int f = 0; f < 5; ++f) EXPECT_EQ(wcsp_registered_weight(f), 0.0);
    EXPECT_EQ(wcsp_registered_weight(5), 2.0);
    EXPECT_EQ(wcsp_registered_weight_a(5), 0.5);
    EXPECT_EQ(wcsp_registered_weight_b(5), 1.5);
    // A row past the table answers 0 and is not an error.
    EXPECT_EQ(wcsp_registered_weight(100), 0.0);
    wcsp_set_weight(3, 1.0, 0.0, 1.0);
    wcsp_set_weight(3, -2.0, 0.0, 1.0);
    EXPECT_EQ(wcsp_registered_weight(3), -2.0);
    double t = 0.0;
    EXPECT_FALSE(wcsp_first_target(3, &t));
    // Five targets outgrow a room of 4, so the capacity doubles to 8.
    for (int k = 0; k < 5; ++k) wcsp_add_target(k, 10.0 + k);
    EXPECT_EQ(r.targetCount, 5);
    EXPECT_EQ(r.targetFunctions.capacity, 8);
    EXPECT_TRUE(wcsp_first_target(4, &t));
    EXPECT_EQ(t, 14.0);
    wcsp_reset_registration();
}

// The doubled room past the highest row stored is left unwritten: whatever
// it holds, rows never stored read 0, also the ones a later, higher row
// brings into use.
TEST(WcspRegistration, RoomPastTheRowsInUseNeverReadsThrough) {
    wcsp_reset_registration();
    // Not const, because the test itself writes into the unused room below.
    WcspRegistration& r = wcsp_registration();
    std::map<int, double> stored;
    // Rows in an order that grows, overwrites and leaves gaps.
    const int rows[] = {5, 2, 5, 9, 0, 40, 17, 41, 3};
    double w = 1.0;
    for (int f : rows) {
        // Stale triple numbers in the room past the rows in use, as reused
        // memory may hold (each one a stored triple, so a read-through shows).
        for (std::int64_t k = r.weightCount; k < r.weightOf.capacity; ++k) r.weightOf[k] = r.tripleCount - 1;
        wcsp_set_weight(f, w, 2.0 * w, 3.0 * w);
        stored[f] = w;
        w += 1.0;
        // The range covers a negative row, the gaps, and rows beyond the final capacity of 64.
        for (int g = -1; g <= 70; ++g) {
            const auto it = stored.find(g);
            const double expect = it == stored.end() ? 0.0 : it->second;
            ASSERT_EQ(wcsp_registered_weight(g), expect) << "row " << g << " after storing " << f;
            // The three entries are w, 2w and 3w, so a mix-up between them shows.
            ASSERT_EQ(wcsp_registered_weight_a(g), 2.0 * expect) << "row " << g;
            ASSERT_EQ(wcsp_registered_weight_b(g), 3.0 * expect) << "row " << g;
        }
    }
    // The highest row 41 makes 42 rows in use; of the doublings 8, 16, 32, 64 the last is the
    // first to hold them.
    EXPECT_EQ(r.weightCount, 42);
    EXPECT_EQ(r.weightOf.capacity, 64);
    wcsp_reset_registration();
    EXPECT_EQ(wcsp_registration().weightCount, 0);
    EXPECT_EQ(wcsp_registered_weight(5), 0.0);
}

// Rows of one equation store one triple: it is kept once. Triples that
// alternate, differ in one entry or only in the sign of a zero each read
// back as stored.
TEST(WcspRegistration, RowsSharingATripleKeepItOnce) {
    wcsp_reset_registration();
    const WcspRegistration& r = wcsp_registration();
    for (int f = 0; f < 1000; ++f) wcsp_set_weight(f, -1.0, 0.0, 1.0);
    EXPECT_EQ(r.tripleCount, 2);  // the zero triple and the shared one
    struct Case {
        double w, a, b;
    };
    const Case cases[] = {{3.0, 0.0, 1.0}, {3.0, 0.0, 2.0}, {3.0, 0.0, 1.0}, {3.0, -0.0, 1.0},
                          {0.0, 0.0, 0.0}, {-2.0, 0.5, 1.0}, {-2.0, 0.5, 1.0}, {1e300, -1e-300, 7.0}};
    const int first = 2000;  // leaves rows 1000..1999 without a weight
    for (int k = 0; k < 8; ++k) wcsp_set_weight(first + k, cases[k].w, cases[k].a, cases[k].b);
    // Case 2 equals case 0 but does not directly follow it, so it is kept again, as is the
    // all-zero case 4. Only case 6 shares, with case 5: 8 - 1 = 7.
    EXPECT_EQ(r.tripleCount, 2 + 7);  // the repeat right after its twin is shared
    for (int f : {0, 999}) {
        EXPECT_EQ(wcsp_registered_weight(f), -1.0);
        EXPECT_EQ(wcsp_registered_weight_b(f), 1.0);
    }
    // 1000 and 1999 are the ends of the gap, 2008 is one past the last stored row, and -1 lies
    // below the table.
    for (int f : {1000, 1999, 2008, -1}) {
        EXPECT_EQ(wcsp_registered_weight(f), 0.0);
        EXPECT_EQ(wcsp_registered_weight_b(f), 0.0);
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(wcsp_registered_weight(first + k), cases[k].w) << k;
        EXPECT_EQ(wcsp_registered_weight_b(first + k), cases[k].b) << k;
        const double a = wcsp_registered_weight_a(first + k);
        EXPECT_EQ(a, cases[k].a) << k;
        // -0.0 == 0.0 holds, so only the sign bit tells whether case 3 kept its own triple.
        EXPECT_EQ(std::signbit(a), std::signbit(cases[k].a)) << k;
    }
    // A row given a new triple later reads the new one; its neighbours keep theirs.
    wcsp_set_weight(500, 4.0, 0.0, 0.0);
    EXPECT_EQ(wcsp_registered_weight(500), 4.0);
    EXPECT_EQ(wcsp_registered_weight(499), -1.0);
    EXPECT_EQ(wcsp_registered_weight(501), -1.0);
    wcsp_reset_registration();
    EXPECT_EQ(wcsp_registration().tripleCount, 0);
    EXPECT_EQ(wcsp_registered_weight(0), 0.0);
}

TEST(WcspPacking, CompressedRowsSortedAndMerged) {
    const int rows[] = {1, 0, 1, 1, 0, 2};
    const int cols[] = {5, 3, 2, 5, 3, 0};
    const double vals[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    std::vector<int> start, out;
    std::vector<double> v;
    int count = 0;
    // The first argument 0 merges equal cells: (0,3) gives 2 + 5 = 7 and (1,5) gives 1 + 4 = 5.
    // With 1 the duplicates stay, sorted by column within their row.
    pack_triplets_alloc(0, 3, 6, rows, cols, vals, &count, start, out, &v);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(start, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(out, (std::vector<int>{3, 2, 5, 0}));
    EXPECT_EQ(v, (std::vector<double>{7.0, 3.0, 5.0, 6.0}));
    // Kept duplicates.
    pack_triplets_alloc(1, 3, 6, rows, cols, nullptr, &count, start, out, nullptr);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(out, (std::vector<int>{3, 3, 2, 5, 5, 0}));
    // No rows.
    pack_triplets_alloc(0, 0, 0, rows, cols, nullptr, &count, start, out, nullptr);
    EXPECT_EQ(count, 0);
    // Into blocks.
    Block<int> bs, bc;
    Block<double> bv;
    wcsp_pack_into_blocks(0, 3, 6, rows, cols, vals, &count, bs, bc, bv);
    EXPECT_EQ(count, 4);
    // Three rows need four offsets, the last being the total count.
    EXPECT_EQ(bs.capacity, 4);
    EXPECT_EQ(bv[0], 7.0);
}

TEST(WcspPacking, RowOutsideTheRangeIsImpossible) {
    const int rows[] = {3};
    const int cols[] = {0};
    // Valid rows are 0 to 2, so row 3 ends the process with code 1. EXPECT_EXIT runs the call in a
    // child process, and the test program lives on.
    int start[4], out[1], count = 0;
    EXPECT_EXIT(pack_triplets(0, 3, 1, rows, cols, nullptr, &count, start, out, nullptr),
                testing::ExitedWithCode(1), "");
}

TEST(WcspPacking, QuicksortKeepsValuesWithTheirKeys) {
    std::vector<int> keys = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    std::vector<double> vals;
    // Each value is ten times its key, so equal keys carry equal values and the check does not
    // depend on their order.
    for (int k : keys) vals.push_back(k * 10.0);
    quicksort_keys(keys.data(), 0, static_cast<int>(keys.size()) - 1, vals.data());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(vals[i], keys[i] * 10.0);
}

TEST(WcspPacking, DomainFilterByBoundKind) {
    const double d[] = {1, 3, 5};
    // Kinds 0 to 3 test lower, upper, both and equality, limits included; the side a kind does not
    // use is ignored, like the upper 0 here. Kind 4 filters nothing, even with [0,0].
    EXPECT_EQ(filter_domain_by_bound(3, d, 0, 3, 0), (std::vector<double>{3, 5}));
    EXPECT_EQ(filter_domain_by_bound(3, d, 1, 0, 2), (std::vector<double>{1}));
    EXPECT_EQ(filter_domain_by_bound(3, d, 2, 2, 4), (std::vector<double>{3}));
    EXPECT_EQ(filter_domain_by_bound(3, d, 3, 5, 5), (std::vector<double>{5}));
    EXPECT_EQ(filter_domain_by_bound(3, d, 4, 0, 0), (std::vector<double>{1, 3, 5}));
}

}  // namespace
