#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <random>
#include <vector>

#include "sqp/sqp_triplets.h"

namespace {

struct Entry {
    int32_t r, c;
    double v;
};

// The list the scan of the old build gave: first appearance order,
// duplicates summed (found here through an ordered map).
std::vector<Entry> by_scan(const std::vector<Entry>& in) {
    std::vector<Entry> out;
    std::map<std::pair<int32_t, int32_t>, size_t> at;
    for (const Entry& e : in) {
        const auto it = at.find({e.r, e.c});
        if (it != at.end()) {
            out[it->second].v += e.v;
        } else {
            at[{e.r, e.c}] = out.size();
            out.push_back(e);
        }
    }
    return out;
}

void expect_list(const SqpTriplets& t, const std::vector<Entry>& want) {
    ASSERT_EQ(t.count, static_cast<int64_t>(want.size()));
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(t.row[k], want[k].r) << k;
        EXPECT_EQ(t.col[k], want[k].c) << k;
        EXPECT_DOUBLE_EQ(t.value[k], want[k].v) << k;
    }
}

TEST(SqpTriplets, DuplicatesSumInPlaceAndOrderIsKept) {
    SqpTriplets t;
    EXPECT_EQ(t.capacity, 4096);
    t.add(2, 1, 1.0);
    t.add(0, 0, 2.0);
    t.add(2, 1, 0.5);
    t.add(1, 2, -1.0);
    t.add(0, 0, -2.0);
    expect_list(t, {{2, 1, 1.5}, {0, 0, 0.0}, {1, 2, -1.0}});
    // A cleared list starts over, and old positions are not found again.
    t.clear();
    EXPECT_EQ(t.count, 0);
    t.add(1, 2, 4.0);
    t.add(2, 1, 3.0);
    t.add(1, 2, 1.0);
    expect_list(t, {{1, 2, 5.0}, {2, 1, 3.0}});
}

TEST(SqpTriplets, MatchesTheScannedListAcrossGrowthAndRebuilds) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> row(0, 400), col(0, 99);
    std::uniform_real_distribution<double> val(-1, 1);
    SqpTriplets t;
    for (int build = 0; build < 3; ++build) {
        // 12000 entries, over 10000 distinct: grows past 4096 and 8192.
        std::vector<Entry> in;
        for (int k = 0; k < 12000; ++k) in.push_back({row(rng), col(rng), val(rng)});
        t.clear();
        for (const Entry& e : in) t.add(e.r, e.c, e.v);
        expect_list(t, by_scan(in));
    }
    EXPECT_EQ(t.capacity, 16384);
    // Growth exactly when the count reaches the capacity.
    SqpTriplets g;
    for (int32_t k = 0; k < 4095; ++k) g.add(k, 0, 1.0);
    EXPECT_EQ(g.capacity, 4096);
    g.add(4095, 0, 1.0);
    EXPECT_EQ(g.capacity, 8192);
    g.add(17, 0, 1.0);
    EXPECT_EQ(g.count, 4096);
    EXPECT_EQ(g.value[17], 2.0);
}

}  // namespace
