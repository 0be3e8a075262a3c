// Limits over the modes chosen per activity: which limit no mode vector
// meets, alone or together, checked against enumeration of all vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sched/mode_limits.h"

namespace {

// Least use of limit r over the mode vectors that meet every other limit
// (max int64 when none does), by enumeration.
int64_t enumerated_least(const ModeLimitSet& s, size_t r) {
    std::vector<int> mode(s.options.size(), 0);
    int64_t least = std::numeric_limits<int64_t>::max();
    for (;;) {
        bool others = true;
        for (size_t a = 0; a < mode.size(); ++a)
            if (a < s.admitted.size() && !s.admitted[a][static_cast<size_t>(mode[a])]) others = false;
        int64_t use = 0;
        for (size_t q = 0; q < s.limits.size(); ++q) {
            int64_t u = 0;
            for (size_t a = 0; a < mode.size(); ++a) u += s.limits[q].use[a][static_cast<size_t>(mode[a])];
            if (q == r) use = u;
            else others = others && u <= s.limits[q].capacity;
        }
        if (others) least = std::min(least, use);
        size_t a = 0;
        while (a < mode.size() && mode[a] + 1 == s.options[a]) mode[a++] = 0;
        if (a == mode.size()) return least;
        ++mode[a];
    }
}

ModeLimitSet limits(std::vector<int> options, std::vector<ModeLimitSet::Limit> l) {
    ModeLimitSet s;
    s.options = std::move(options);
    s.limits = std::move(l);
    return s;
}

TEST(ModeLimits, FindsTheLimitNoModeVectorMeets) {
    // Three activities of two modes; A uses 3/1, 2/4, 5/0 and B the
    // opposite amounts (a mode cheap in A is dear in B).
    const std::vector<std::vector<int64_t>> a = {{3, 1}, {2, 4}, {5, 0}};
    const std::vector<std::vector<int64_t>> b = {{1, 3}, {4, 2}, {0, 5}};
    struct Case {
        const char* what;
        int64_t capA, capB;
        int limit;  // -1: met together
        bool joint;
    };
    const Case cases[] = {
        {"A below its least use 3", 2, 100, 0, false},
        {"B below its least use 3", 100, 2, 1, false},
        {"both at their least uses: no vector meets both", 3, 3, 0, true},
        // Only the vector (1, 2, 2) meets both: A 7, B 8.
        {"tight: A 7 with B 8", 7, 8, -1, false},
        {"one below the tight pair", 7, 7, 0, true},
        {"loose", 20, 20, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModeLimitSet s = limits({2, 2, 2}, {{"A", c.capA, a}, {"B", c.capB, b}});
        const ModeLimitConflict got = find_unmeetable_mode_limit(s);
        EXPECT_EQ(got.limit, c.limit);
        EXPECT_EQ(got.joint, c.joint);
        // Enumeration: some vector meets both exactly when no limit is named.
        const bool met = enumerated_least(s, 0) <= c.capA;
        EXPECT_EQ(met, c.limit < 0);
        if (c.limit >= 0) {
            EXPECT_TRUE(got.othersMet);
            EXPECT_EQ(got.least, enumerated_least(s, static_cast<size_t>(c.limit)));
            EXPECT_GT(got.least, s.limits[static_cast<size_t>(c.limit)].capacity);
        }
    }
}

// Modes the renewable capacities do not admit are left out: an activity
// without any is named first; otherwise the limits are judged over the
// admitted modes, and when they can be met a vector within them is given.
TEST(ModeLimits, LeavesOutModesNotAdmittedAndGivesAVectorWithinTheLimits) {
    const std::vector<std::vector<int64_t>> a = {{3, 1}, {2, 4}, {5, 0}};
    const std::vector<std::vector<int64_t>> b = {{1, 3}, {4, 2}, {0, 5}};
    struct Case {
        const char* what;
        std::vector<std::vector<char>> admitted;
        int64_t capA, capB;  // -1: no such limit
        int activity, limit;
    };
    const std::vector<std::vector<char>> all = {{1, 1}, {1, 1}, {1, 1}};
    const Case cases[] = {
        {"tight: only (0, 1, 1) meets both", all, 7, 8, -1, -1},
        {"the tight vector's mode 1 of activity 1 left out", {{1, 1}, {1, 0}, {1, 1}}, 7, 8, -1, 0},
        {"loose, mode 0 of activity 2 left out", {{1, 1}, {1, 1}, {0, 1}}, 20, 20, -1, -1},
        {"activity 1 without a mode", {{1, 1}, {0, 0}, {1, 1}}, 20, 20, 1, -1},
        // A alone: its least use over the admitted modes is 1 + 4 + 0.
        {"one limit at its least admitted use", {{1, 1}, {0, 1}, {1, 1}}, 5, -1, -1, -1},
        {"one limit below it", {{1, 1}, {0, 1}, {1, 1}}, 4, -1, -1, 0},
        {"no limits", {{0, 1}, {1, 1}, {0, 1}}, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ModeLimitSet::Limit> l;
        if (c.capA >= 0) l.push_back({"A", c.capA, a});
        if (c.capB >= 0) l.push_back({"B", c.capB, b});
        ModeLimitSet s = limits({2, 2, 2}, l);
        s.admitted = c.admitted;
        const ModeLimitConflict got = find_unmeetable_mode_limit(s);
        EXPECT_EQ(got.activity, c.activity);
        EXPECT_EQ(got.limit, c.limit);
        if (c.activity >= 0 || c.limit >= 0) {
            EXPECT_TRUE(got.modes.empty());
            if (c.limit >= 0) {
                EXPECT_EQ(got.least, enumerated_least(s, static_cast<size_t>(c.limit)));
            }
            continue;
        }
        // The vector given: admitted modes within every limit.
        ASSERT_EQ(got.modes.size(), 3u);
        for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(c.admitted[k][static_cast<size_t>(got.modes[k])]) << k;
        for (const ModeLimitSet::Limit& x : l) {
            int64_t use = 0;
            for (size_t k = 0; k < 3; ++k) use += x.use[k][static_cast<size_t>(got.modes[k])];
            EXPECT_LE(use, x.capacity) << x.name;
        }
        if (c.capA == 7 && c.capB == 8) {
            EXPECT_EQ(got.modes, (std::vector<int>{0, 1, 1}));
        }
    }
}

// Why no mode of a job fits: one resource that every mode asks too much of
// (its least request named), else each mode's excess.
TEST(ModeLimits, UnfitJobNamesResourceLeastRequestAndCapacity) {
    const std::vector<std::string> modes = {"m1", "m2"};
    EXPECT_EQ(unfit_job_text("j", modes, {{{"R", 9, 8}}, {{"S", 4, 3}, {"R", 10, 8}}}),
              "job j asks at least 9 of R in every mode, above its capacity 8");
    EXPECT_EQ(unfit_job_text("j", modes, {{{"R", 9, 8}}, {{"S", 4, 3}}}),
              "no mode of job j fits the renewable capacities: mode m1 asks 9 of R, capacity 8; mode m2 asks 4 of S, "
              "capacity 3");
}

// A ">=" row enters negated: negative uses, a negative capacity.
TEST(ModeLimits, NegatedRowsAndLimitsThatConflictOnlyInThree) {
    // Each of three activities takes one of R1, R2 and R3: "at least 1 of
    // R1, 1 of R2 and 1 of R3" holds; with "at least 2 of R3" any two of
    // the rows still hold, all three not.
    const std::vector<std::vector<int64_t>> r1 = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    const std::vector<std::vector<int64_t>> r2 = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}};
    const std::vector<std::vector<int64_t>> r3 = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    ModeLimitSet s = limits({3, 3, 3}, {{"R1", -1, r1}, {"R2", -1, r2}, {"R3", -1, r3}});
    EXPECT_EQ(find_unmeetable_mode_limit(s).limit, -1);
    s.limits[2].capacity = -2;
    const ModeLimitConflict got = find_unmeetable_mode_limit(s);
    EXPECT_EQ(got.limit, 0);
    EXPECT_TRUE(got.joint);
    EXPECT_EQ(got.least, enumerated_least(s, 0));
    EXPECT_EQ(got.least, 0);  // R2 and R3 take all three activities: R1 gets none
}

// Past the cap on partial uses the search gives up and names nothing: the
// engines then search as before.
TEST(ModeLimits, GivesUpPastTheStateCap) {
    std::vector<int> options(12, 2);
    std::vector<std::vector<int64_t>> a, b;
    const int64_t w[] = {613, 101, 587, 944, 211, 478, 359, 832, 659, 726, 241, 997};
    for (int64_t x : w) {
        a.push_back({x, 0});
        b.push_back({0, x});
    }
    // Each activity puts its weight on A or on B; the weights sum to 6748,
    // so A <= 3404 and B <= 3343 leave one unit short.
    ModeLimitSet s = limits(options, {{"A", 3404, a}, {"B", 3343, b}});
    const ModeLimitConflict full = find_unmeetable_mode_limit(s);
    EXPECT_EQ(full.limit, 0);
    EXPECT_EQ(full.least, enumerated_least(s, 0));
    EXPECT_EQ(find_unmeetable_mode_limit(s, 8).limit, -1);
}

}  // namespace
