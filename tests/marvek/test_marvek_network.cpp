// The temporal network: components, longest paths, the grouped order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "marvek/temporal_network.h"

namespace {

constexpr int kInf = 1073741823;

TEST(MarvekNetwork, FixedSpanGivesBothDistances) {
    TemporalNetwork t;
    t.init(2);
    t.addEdge(0, 1, 3);
    // Together with the edge of 3 this forms a cycle of length 0, which fixes the distance
    // exactly. Cycles are an error when their length is positive.
    t.addEdge(1, 0, -3);
    ASSERT_EQ(t.computeLongestPaths(), 0);
    EXPECT_EQ(t.distance(0, 1), 3);
    EXPECT_EQ(t.distance(1, 0), -3);
    EXPECT_EQ(t.distance(0, 0), 0);
    EXPECT_THROW(t.distance(2, 0), std::range_error);
}

TEST(MarvekNetwork, PositiveCycleIsPrinted) {
    // Source, a, b: node 2x is the start of x, 2x + 1 its completion.
    TemporalNetwork t;
    t.init(6);
    const int minSpan[] = {0, 5, 1}, maxSpan[] = {0, 10, 1};
    for (int a = 0; a < 3; ++a) {
        // The forward edge demands at least the minimum span between start and completion. The
        // backward edge with the negated maximum keeps the completion from coming later than that.
        t.addEdge(2 * a, 2 * a + 1, minSpan[a]);
        t.addEdge(2 * a + 1, 2 * a, -maxSpan[a]);
    }
    t.addEdge(1, 2, 0);
    t.addEdge(1, 4, 0);
    t.addEdge(3, 4, 2);  // a's completion to b's start, delay 2
    // Closes the cycle 2, 3, 4, 2 with length 5 + 2 + 0 = 7, so no set of start times can satisfy
    // it.
    t.addEdge(4, 2, 0);  // b's start to a's start
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.computeLongestPaths(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("([0-9]+ ){6}\n"))) << out;
    std::set<int> printed;
    // Reads one number, then jumps past the next space, until the newline that ends the line.
    for (size_t p = 0; p < out.size() && out[p] != '\n'; p = out.find(' ', p) + 1) printed.insert(std::stoi(out.substr(p)));
    // Checks that the nodes of the cycle are among the printed numbers, without fixing their order
    // or the rest of the line.
    for (int v : {2, 3, 4}) EXPECT_TRUE(printed.count(v)) << v << " in " << out;
}

TEST(MarvekNetwork, UnreachableNodesAndRowZero) {
    TemporalNetwork t;
    t.init(4);
    t.addEdge(0, 1, 2);
    t.addEdge(1, 2, 3);
    t.addEdge(0, 2, 1);
    t.addEdge(3, 0, 1);
    ASSERT_EQ(t.computeLongestPaths(), 0);
    // The path through node 1 is 2 + 3 = 5 and beats the direct edge of 1.
    EXPECT_EQ(t.distance(0, 2), 5);
    // Node 3 has no incoming edge. An unreachable pair is reported as -kInf, not as an error.
    EXPECT_EQ(t.distance(0, 3), -kInf);
    EXPECT_EQ(t.distance(1, 0), -kInf);
    EXPECT_EQ(t.distance(2, 1), -kInf);
    EXPECT_EQ(t.distance(3, 2), 6);
    // The potentials are the longest distances from node 0. Node 3 is left out because node 0 does
    // not reach it.
    for (int v = 0; v < 3; ++v) EXPECT_EQ(t.distance(0, v), t.nodes[static_cast<size_t>(v)].potential) << v;
}

TEST(MarvekNetwork, LongPathsAreClampedNotWrapped) {
    TemporalNetwork t;
    t.init(5);
    t.addEdge(0, 1, -kInf);
    t.addEdge(1, 2, -kInf);
    t.addEdge(2, 3, -kInf);
    t.addEdge(0, 4, kInf);
    t.addEdge(4, 2, kInf);  // 2 is reached both ways; the longest wins
    ASSERT_EQ(t.computeLongestPaths(), 0);
    // Potentials are 64 bits wide and not clamped on the way. Node 2 holds 2 INF, so node 3 gets
    // INF; clamping node 2 first would have given 0.
    EXPECT_EQ(t.nodes[3].potential, int64_t{2} * kInf - kInf);
    EXPECT_EQ(t.distance(0, 2), kInf);  // 2 INF, clamped
    EXPECT_EQ(t.distance(0, 1), -kInf);
    // A sum below -INF is reported as -INF, the same answer as for an unreachable pair, so callers
    // need just one test.
    EXPECT_EQ(t.distance(1, 3), -kInf);  // -2 INF: no usable path
    EXPECT_EQ(t.distance(4, 3), 0);
}

TEST(MarvekNetwork, ComponentsWithoutEdges) {
    TemporalNetwork t;
    t.init(5);
    EXPECT_EQ(t.computeComponents(), 5);
    // Without edges each node is its own component. The numbers run against the node order here,
    // so a component number must not be taken for a node index.
    EXPECT_EQ(t.component[0], 4);
    EXPECT_EQ(t.component[4], 0);
}

TEST(MarvekNetwork, GroupedTopologicalOrder) {
    TemporalNetwork t;
    t.init(6);
    t.addEdge(0, 1, 0);
    t.addEdge(1, 2, 0);
    for (int v : {3, 4, 5}) t.addEdge(2, v, 0);
    // Nodes 3 (priority 5, group A), 4 (9, B), 5 (7, B) become ready together.
    const std::vector<int> priority{100, 100, 100, 5, 9, 7}, group{2, 2, 2, 0, 1, 1};
    ASSERT_EQ(t.sortTopologically(priority, group), 0);
    // Node 4 has the highest priority and opens group B, which then continues with 5 before 3 gets
    // its turn.
    EXPECT_EQ(t.order, (std::vector<int>{0, 1, 2, 4, 5, 3}));

    // Equal priorities in different groups: the one ready first leads.
    // Node 1 is ready from the start, node 2 only after node 0.
    TemporalNetwork u;
    u.init(3);
    u.addEdge(0, 2, 0);
    // Node 0 goes first by priority 9. Nodes 1 and 2 then tie at 4, and node 1 has been waiting
    // longer.
    ASSERT_EQ(u.sortTopologically({9, 4, 4}, {0, 1, 2}), 0);
    EXPECT_EQ(u.order, (std::vector<int>{0, 1, 2}));
    // The same with node 2 ready first.
    TemporalNetwork w;
    w.init(3);
    w.addEdge(0, 1, 0);
    ASSERT_EQ(w.sortTopologically({9, 4, 4}, {0, 1, 2}), 0);
    // Node 2 precedes node 1 here, so the tie is not settled by node index.
    EXPECT_EQ(w.order, (std::vector<int>{0, 2, 1}));

    TemporalNetwork c;
    c.init(3);
    c.addEdge(0, 1, 0);
    c.addEdge(1, 2, 0);
    c.addEdge(2, 1, 0);
    // Nodes 1 and 2 wait for each other, so no complete order exists and the result is 1.
    EXPECT_EQ(c.sortTopologically({1, 1, 1}, {0, 0, 0}), 1);
}

TEST(MarvekNetwork, RandomNetworksMatchPlainRelaxation) {
    std::mt19937 gen(104);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    int checkedRows = 0, cycles = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = pick(1, 9);
        TemporalNetwork t;
        t.init(n);
        struct E {
            int u, v, w;
        };
        std::vector<E> es;
        // Makes every node reachable from node 0. The other edges weigh at least -6, so a path
        // from node 0 of up to four of them is longer than this edge.
        for (int v = 1; v < n; ++v) es.push_back({0, v, -30});
        // Both ends are drawn freely, so self-loops and parallel edges occur. A self-loop with
        // positive weight is already a positive cycle.
        for (int k = pick(0, 2 * n); k > 0; --k) es.push_back({pick(0, n - 1), pick(0, n - 1), pick(-6, 3)});
        for (const E& e : es) t.addEdge(e.u, e.v, e.w);

        // Longest paths by repeated relaxation; a relaxation in round n
        // means a positive cycle.
        const int64_t none = INT64_MIN;
        std::vector<std::vector<int64_t>> d(static_cast<size_t>(n), std::vector<int64_t>(static_cast<size_t>(n), none));
        bool positive = false;
        for (int s = 0; s < n; ++s) {
            auto& row = d[static_cast<size_t>(s)];
            row[static_cast<size_t>(s)] = 0;
            // A longest path without positive cycles has at most n - 1 edges, so the passes settle
            // before the last one. A change in pass n therefore proves a positive cycle.
            for (int it = 0; it <= n; ++it) {
                bool changed = false;
                for (const E& e : es) {
                    // Skips nodes not reached yet. Adding a negative weight to INT64_MIN would
                    // also overflow.
                    if (row[static_cast<size_t>(e.u)] == none) continue;
                    const int64_t c = row[static_cast<size_t>(e.u)] + e.w;
                    if (row[static_cast<size_t>(e.v)] == none || row[static_cast<size_t>(e.v)] < c) {
                        row[static_cast<size_t>(e.v)] = c;
                        changed = true;
                    }
                }
                if (!changed) break;
                if (it == n) positive = true;
            }
        }
        // Captures the output, because a positive cycle is printed to it and the test checks that
        // something was.
        testing::internal::CaptureStdout();
        const int result = t.computeLongestPaths();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (positive) {
            ++cycles;
            EXPECT_EQ(result, 1) << round;
            EXPECT_FALSE(printed.empty());
        } else {
            ASSERT_EQ(result, 0) << round;
            for (int s = 0; s < n; ++s) {
                for (int v = 0; v < n; ++v) {
                    const int64_t want = d[static_cast<size_t>(s)][static_cast<size_t>(v)];
                    ASSERT_EQ(t.distance(s, v), want == none ? -kInf : want) << round << ": " << s << "->" << v;
                }
                ++checkedRows;
            }
        }

        // Components: same number exactly when reachable both ways.
        const int count = t.computeComponents();
        std::set<int> numbers(t.component.begin(), t.component.end());
        EXPECT_EQ(static_cast<int>(numbers.size()), count);
        for (int u = 0; u < n; ++u) {
            for (int v = 0; v < n; ++v) {
                const bool both = d[static_cast<size_t>(u)][static_cast<size_t>(v)] != none &&
                                  d[static_cast<size_t>(v)][static_cast<size_t>(u)] != none;
                ASSERT_EQ(t.component[static_cast<size_t>(u)] == t.component[static_cast<size_t>(v)], both)
                    << round << ": " << u << ", " << v;
            }
        }
    }
    // Guards against a generator that yields nearly all rounds of one kind, which would leave the
    // other half of the test almost unused.
    EXPECT_GT(checkedRows, 500);
    EXPECT_GT(cycles, 10);
}

TEST(MarvekNetwork, RandomOrdersRespectEdgesAndKeepGroupsTogether) {
    std::mt19937 gen(105);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int round = 0; round < 300; ++round) {
        const int n = pick(1, 12);
        // A random hidden order of the nodes. Turning each edge from lower to higher rank keeps
        // the graph free of cycles without favouring the node numbers.
        std::vector<int> rank(static_cast<size_t>(n));
        std::iota(rank.begin(), rank.end(), 0);
        std::shuffle(rank.begin(), rank.end(), gen);
        TemporalNetwork t;
        t.init(n);
        std::vector<std::vector<int>> preds(static_cast<size_t>(n));
        std::vector<std::pair<int, int>> es;
        for (int k = pick(0, 2 * n); k > 0; --k) {
            int u = pick(0, n - 1), v = pick(0, n - 1);
            if (u == v) continue;
            if (rank[static_cast<size_t>(u)] > rank[static_cast<size_t>(v)]) std::swap(u, v);
            t.addEdge(u, v, 0);
            // An edge drawn twice is recorded twice, here and in the network, so the sort also has
            // to cope with parallel edges.
            preds[static_cast<size_t>(v)].push_back(u);
            es.emplace_back(u, v);
        }
        std::vector<int> priority(static_cast<size_t>(n)), group(static_cast<size_t>(n));
        for (int v = 0; v < n; ++v) {
            priority[static_cast<size_t>(v)] = pick(0, 5);
            group[static_cast<size_t>(v)] = pick(0, 2);
        }
        ASSERT_EQ(t.sortTopologically(priority, group), 0);
        std::vector<int> pos(static_cast<size_t>(n), -1);
        for (int k = 0; k < n; ++k) {
            const int v = t.order[static_cast<size_t>(k)];
            // Fails if a node appears twice. With n entries and no repeats, the order holds every
            // node exactly once.
            ASSERT_EQ(pos[static_cast<size_t>(v)], -1);
            pos[static_cast<size_t>(v)] = k;
        }
        for (const auto& [u, v] : es) ASSERT_LT(pos[static_cast<size_t>(u)], pos[static_cast<size_t>(v)]);

        // Tells whether v could be chosen once the first "placed" entries of the order are fixed:
        // v is not among them, and all its predecessors are.
        auto isFree = [&](int v, int placed) {
            if (pos[static_cast<size_t>(v)] < placed) return false;
            for (int u : preds[static_cast<size_t>(v)]) {
                if (pos[static_cast<size_t>(u)] >= placed) return false;
            }
            return true;
        };
        // Each run of one group starts with a free node of highest priority
        // and ends only when no node of its group is free.
        for (int start = 0; start < n;) {
            const int g = group[static_cast<size_t>(t.order[static_cast<size_t>(start)])];
            // The order was checked against the edges above, so the node at start is free and both
            // maxima get a real priority.
            int best = INT_MIN, bestOfGroup = INT_MIN;
            for (int v = 0; v < n; ++v) {
                if (!isFree(v, start)) continue;
                best = std::max(best, priority[static_cast<size_t>(v)]);
                if (group[static_cast<size_t>(v)] == g) bestOfGroup = std::max(bestOfGroup, priority[static_cast<size_t>(v)]);
            }
            // The maxima are compared rather than the nodes, because several free nodes can share
            // the highest priority and the sort may begin with a group that ties.
            EXPECT_EQ(bestOfGroup, best) << round;
            int end = start;
            while (end < n && group[static_cast<size_t>(t.order[static_cast<size_t>(end)])] == g) ++end;
            // A node of group g that is free at the end of the run should have been placed in it.
            // One still waiting for a node of another group may come in a later run of g.
            for (int v = 0; v < n; ++v) {
                if (group[static_cast<size_t>(v)] == g) {
                    EXPECT_FALSE(isFree(v, end)) << round << " node " << v;
                }
            }
            // The node at start belongs to g, so end is at least start + 1 and the loop moves on
            // each time.
            start = end;
        }
    }
}

TEST(MarvekNetworkDeath, NodeOutsideTheTableEndsTheRun) {
    TemporalNetwork t;
    t.init(2);
    // With two nodes the valid indexes are 0 and 1. A bad index here exits the process with code 1
    // instead of throwing, so the check runs in a child process.
    EXPECT_EXIT(t.addEdge(0, 2, 1), testing::ExitedWithCode(1), "");
}

}  // namespace
