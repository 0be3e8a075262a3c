// Lifted cover cuts of one knapsack side: the cut is violated at the LP
// point and holds at every 0-1 point of the side (checked by enumeration).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bb/cover_cut.h"

namespace {

std::vector<KnapsackItem> items_of(const std::vector<double>& wt, const std::vector<double>& x) {
    std::vector<KnapsackItem> it;
    for (size_t i = 0; i < wt.size(); ++i) {
        KnapsackItem k;
        k.col = static_cast<int>(i);
        k.weight = wt[i];
        k.value = x[i];
        it.push_back(k);
    }
    return it;
}

// Every 0-1 point within the capacity satisfies the cut.
void expect_valid(const std::vector<KnapsackItem>& it, double cap, const CoverWork& w, int rhs) {
    const int n = static_cast<int>(it.size());
    for (int mask = 0; mask < (1 << n); ++mask) {
        double load = 0.0;
        int lhs = 0;
        for (int i = 0; i < n; ++i)
            if (mask >> i & 1) {
                load += it[i].weight;
                lhs += w.coef[i];
            }
        if (load <= cap) {
            EXPECT_LE(lhs, rhs) << "point " << mask;
        }
    }
}

double cut_value(const std::vector<KnapsackItem>& it, const CoverWork& w) {
    double s = 0.0;
    for (size_t i = 0; i < it.size(); ++i) s += w.coef[i] * it[i].value;
    return s;
}

TEST(CoverCut, KnapsackLpPointIsCutOffValidly) {
    // Maximise 5x1 + 5x2 + 5x3 + 9x4 with 5x1 + 5x2 + 5x3 + 8x4 <= 12:
    // LP optimum x4 = 1, x1 = 0.8.
    const std::vector<KnapsackItem> it = items_of({5, 5, 5, 8}, {0.8, 0, 0, 1});
    CoverWork w;
    int rhs = 0;
    ASSERT_TRUE(lifted_cover_cut(it, 12.0, 1e-9, w, rhs));
    EXPECT_GT(cut_value(it, w), rhs + 1e-6);
    expect_valid(it, 12.0, w, rhs);
}

TEST(CoverCut, NoCutWhenTheWeightsFitOrTheLpPointIsCovered) {
    CoverWork w;
    int rhs = 0;
    // Weights sum to at most the capacity (+ eps).
    EXPECT_FALSE(lifted_cover_cut(items_of({3, 4, 5}, {1, 1, 1}), 12.0, 1e-9, w, rhs));
    EXPECT_FALSE(lifted_cover_cut(items_of({3, 4, 5}, {1, 1, 1}), 12.0 - 1e-12, 1e-9, w, rhs));
    // An integral feasible point violates no valid cut.
    EXPECT_FALSE(lifted_cover_cut(items_of({5, 5, 5, 8}, {0, 0, 0, 1}), 12.0, 1e-9, w, rhs));
}

TEST(CoverCut, RandomKnapsacksGiveOnlyValidViolatedCuts) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> weight(1, 20), size(3, 10);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CoverWork w;
    int found = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = size(gen);
        std::vector<double> wt(n), x(n);
        double total = 0.0;
        for (int i = 0; i < n; ++i) total += wt[i] = weight(gen);
        const double cap = std::floor(total * (0.3 + 0.5 * unit(gen)));
        // An LP vertex of the knapsack: greedy by a random order, one
        // fractional item.
        double left = cap;
        for (int i = 0; i < n; ++i) {
            const double take = std::min(1.0, std::max(0.0, left / wt[i]));
            x[i] = unit(gen) < 0.3 ? 0.0 : take;
            left -= x[i] * wt[i];
        }
        const std::vector<KnapsackItem> it = items_of(wt, x);
        int rhs = 0;
        if (!lifted_cover_cut(it, cap, 1e-9, w, rhs)) continue;
        ++found;
        EXPECT_GT(cut_value(it, w), rhs + 1e-9) << "trial " << trial;
        expect_valid(it, cap, w, rhs);
    }
    EXPECT_GT(found, 20);
}

// Weights that are not whole numbers, of mixed magnitudes, some far below
// the rest: sums are rounded, yet every cut holds at every 0-1 point and no
// down-lifted coefficient is negative (a one set to 0 frees capacity, so it
// never lowers what the cut items can reach).
TEST(CoverCut, RandomFractionalWeightsGiveValidCutsWithoutNegativeCoefficients) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> size(3, 12), scale(0, 3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double scales[] = {1e-12, 0.1, 1.0, 1e7};
    CoverWork w;
    int found = 0, withOnes = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = size(gen);
        std::vector<double> wt(n), x(n);
        double total = 0.0;
        for (int i = 0; i < n; ++i) total += wt[i] = scales[scale(gen)] * (0.1 + unit(gen));
        const double cap = total * (0.3 + 0.5 * unit(gen));
        double left = cap;
        for (int i = 0; i < n; ++i) {
            const double take = std::min(1.0, std::max(0.0, left / wt[i]));
            x[i] = unit(gen) < 0.3 ? 0.0 : take;
            left -= x[i] * wt[i];
        }
        const std::vector<KnapsackItem> it = items_of(wt, x);
        int rhs = 0;
        if (!lifted_cover_cut(it, cap, 1e-9, w, rhs)) continue;
        ++found;
        withOnes += w.ones.count > 0;
        for (int i = 0; i < n; ++i) EXPECT_GE(w.coef[i], 0) << "trial " << trial << " item " << i;
        EXPECT_GT(cut_value(it, w), rhs + 1e-9) << "trial " << trial;
        expect_valid(it, cap, w, rhs);
    }
    EXPECT_GT(found, 100);
    EXPECT_GT(withOnes, 10);
}

}  // namespace
