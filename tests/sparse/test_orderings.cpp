// Fill-reducing orderings: graph, minimum local fill, separation driver,
// minimum degree with dense nodes, and the factor they lead to.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>

#include "gs_harness.h"
#include "kelvo/gn_matrix.h"
#include "kelvo/kelvo_prm.h"
#include "sparse/orderings.h"

using namespace gs_test;

namespace {

// Full adjacency (1-based, self included) of an edge list.
struct Graph {
    int n = 0;
    std::vector<int64_t> xadj;
    std::vector<int> adjncy;
    // Counts each edge twice plus one self entry per node: 4 nodes and 3 edges give 10.
    int64_t size = 0;
};

Graph graphOf(int n, const std::vector<std::pair<int, int>>& entries) {
    Graph g;
    g.n = n;
    std::vector<int> ir, jc;
    for (auto [i, j] : entries) {
        ir.push_back(i);
        jc.push_back(j);
    }
    g.xadj.assign(n + 2, 0);
    g.adjncy.assign(entries.size() + 2, 0);
    lowerAdjacency(n, static_cast<int64_t>(entries.size()), ir.data(), jc.data(), g.xadj.data(),
                   g.adjncy.data(), g.size);
    // lowerAdjacency works with one slot per input pair but reports in size the length of the full
    // graph. The resize keeps what was written and makes room for symAdjacency, which expands the
    // lists in place; the data pointers are fetched again below because the storage may have
    // moved.
    g.adjncy.resize(g.size + 2);
    std::vector<int64_t> work(n + 2);
    symAdjacency(n, g.xadj.data(), g.adjncy.data(), work.data());
    return g;
}

std::vector<std::pair<int, int>> edgesOf(const SymMatrix& a) {
    std::vector<std::pair<int, int>> e;
    for (const Entry& x : a.entries) e.push_back({x.i, x.j});
    return e;
}

// Mlf on a 0-based graph given as lists of undirected edges.
std::vector<int> mlfOrder(int n, const std::vector<std::pair<int, int>>& edges,
                          int* allowed = nullptr, int base = 0) {
    std::vector<std::vector<int>> lists(n);
    for (auto [a, b] : edges) {
        lists[a].push_back(b);
        lists[b].push_back(a);
    }
    // base shifts the pointers and the node numbers alike, so one edge list serves for 0-based and
    // 1-based input. The check at the end requires position to invert order under the same shift.
    std::vector<int64_t> xadj(n + 1, base);
    std::vector<int> adj;
    for (int i = 0; i < n; ++i) {
        xadj[i] = base + static_cast<int64_t>(adj.size());
        for (int j : lists[i]) adj.push_back(j + base);
    }
    xadj[n] = base + static_cast<int64_t>(adj.size());
    std::vector<int> order(n), position(n);
    // EXPECT is needed here: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_EQ(Mlf(n, static_cast<int64_t>(adj.size()), xadj.data(), adj.data(), order.data(),
                  position.data(), base, allowed),
              0);
    for (int k = 0; k < n; ++k) EXPECT_EQ(position[order[k] - base], k + base);
    return order;
}

void expectPermutation(int n, const std::vector<int>& perm, const std::vector<int>& iperm) {
    // The range checks below are ASSERTs because perm[k] is used as an index right after them. n
    // values within 1..n without a repeat form a permutation, so missing nodes need no check of
    // their own.
    std::vector<char> seen(n + 1, 0);
    for (int k = 1; k <= n; ++k) {
        ASSERT_GE(perm[k], 1);
        ASSERT_LE(perm[k], n);
        EXPECT_FALSE(seen[perm[k]]);
        seen[perm[k]] = 1;
        EXPECT_EQ(iperm[perm[k]], k);
    }
}

std::vector<int> toOrder(int n, const std::vector<int>& perm) {
    // Drops the unused slot 0 and the spare slot after n, giving the 0-based list of 1-based nodes
    // that runSymbolic takes.
    return std::vector<int>(perm.begin() + 1, perm.begin() + 1 + n);
}

SymMatrix star(int n) {
    SymMatrix a;
    a.n = n;
    for (int i = 1; i <= n; ++i) a.entries.push_back({i, i, 1.0});
    for (int i = 2; i <= n; ++i) a.entries.push_back({i, 1, 1.0});
    return a;
}

std::string sepVerbose(const SymMatrix& a, int strategy, std::vector<int>& perm) {
    Graph g = graphOf(a.n, edgesOf(a));
    perm.assign(a.n + 2, 0);
    std::vector<int> iperm(a.n + 2);
    int nparts = 0, parts[2] = {-1, -1};
    // Both switches are globals, so they are saved here and put back after the call; otherwise
    // later tests in the same process would run with this level and strategy.
    const int savedLevel = dspsi_output_level, savedStrategy = dense_partition_strategy;
    dspsi_output_level = 2;
    dense_partition_strategy = strategy;
    testing::internal::CaptureStdout();
    sepOrder(10, a.n, g.size, g.xadj.data(), g.adjncy.data(), nullptr, perm.data(), iperm.data(),
             nparts, parts);
    std::string out = testing::internal::GetCapturedStdout();
    dspsi_output_level = savedLevel;
    dense_partition_strategy = savedStrategy;
    EXPECT_EQ(nparts, 1);
    EXPECT_EQ(parts[0], 0);
    EXPECT_EQ(parts[1], a.n);
    expectPermutation(a.n, perm, iperm);
    return out;
}

SymMatrix grid(int k) {
    SymMatrix a;
    a.n = k * k;
    // Numbers the nodes row by row from 1, so right and lower neighbours have larger numbers and
    // the stored entries fall in the lower triangle. For k = 5, (0, 1) is node 2 and (1, 0) is
    // node 6.
    auto id = [k](int r, int c) { return r * k + c + 1; };
    for (int r = 0; r < k; ++r)
        for (int c = 0; c < k; ++c) {
            a.entries.push_back({id(r, c), id(r, c), 4.0});
            if (c + 1 < k) a.entries.push_back({id(r, c + 1), id(r, c), -1.0});
            if (r + 1 < k) a.entries.push_back({id(r + 1, c), id(r, c), -1.0});
        }
    return a;
}

// Random graph plus `dense` nodes joined to a large share of the others.
SymMatrix randomGraph(int n, int perCol, int dense, std::mt19937& rng) {
    SymMatrix a = randomMatrix(n, perCol, 0.0, rng);
    std::uniform_int_distribution<int> node(1, n);
    // Keys are (larger, smaller), the form of a lower-triangle entry, so a pair already in the
    // matrix is not added twice. Nodes 1..dense make n / 2 draws each; draws that repeat or hit
    // the hub itself are dropped, so with 200 nodes a hub adds at most 100 edges of its own.
    std::set<std::pair<int, int>> seen;
    for (const Entry& e : a.entries) seen.insert({e.i, e.j});
    for (int d = 1; d <= dense && d <= n; ++d)
        for (int t = 0; t < n / 2; ++t) {
            int j = node(rng);
            if (j == d) continue;
            std::pair<int, int> key{std::max(j, d), std::min(j, d)};
            if (seen.insert(key).second) a.entries.push_back({key.first, key.second, 0.5});
        }
    return a;
}

struct Orders {
    std::vector<int> mmdPerm, mmdIperm, sepPerm, sepIperm;
};

Orders bothOrders(const SymMatrix& a, const int* allowed = nullptr) {
    // Both orderings read the same graph, which relies on mmdOrder leaving it unchanged; a test
    // below checks that. The allowed flags go to sepOrder alone.
    Graph g = graphOf(a.n, edgesOf(a));
    Orders o;
    o.mmdPerm.assign(a.n + 2, 0);
    o.mmdIperm.assign(a.n + 2, 0);
    o.sepPerm.assign(a.n + 2, 0);
    o.sepIperm.assign(a.n + 2, 0);
    EXPECT_EQ(mmdOrder(a.n, g.size, g.xadj.data(), g.adjncy.data(), o.mmdPerm.data(),
                       o.mmdIperm.data()),
              0);
    int nparts = 0, parts[2];
    EXPECT_EQ(sepOrder(10, a.n, g.size, g.xadj.data(), g.adjncy.data(), allowed,
                       o.sepPerm.data(), o.sepIperm.data(), nparts, parts),
              0);
    return o;
}

}  // namespace

TEST(OrderingGraph, DuplicatesAndBothDirectionsGiveOneEdge) {
    Graph g = graphOf(4, {{2, 1}, {1, 2}, {2, 1}, {3, 3}, {4, 2}, {2, 4}, {1, 4}});
    // Distinct pairs: (1,2), (2,4), (1,4).
    EXPECT_EQ(g.size, 4 + 2 * 3);
    EXPECT_EQ(g.xadj[5] - g.xadj[1], 10);
    const std::vector<std::vector<int>> expect = {{}, {1, 2, 4}, {1, 2, 4}, {3}, {1, 2, 4}};
    for (int i = 1; i <= 4; ++i) {
        std::vector<int> list(g.adjncy.begin() + g.xadj[i], g.adjncy.begin() + g.xadj[i + 1]);
        EXPECT_EQ(list, expect[i]) << "node " << i;
    }
}

TEST(OrderingSort, SortIntsAndSelectKthAgreeWithTheLibrary) {
    std::mt19937 rng(4);
    for (int n : {0, 1, 2, 3, 7, 100, 1001}) {
        // The narrow range forces ties: 1001 numbers share at most 335 distinct values.
        std::uniform_int_distribution<int> v(0, n / 3 + 1);
        std::vector<int> a(n);
        for (int& x : a) x = v(rng);
        std::vector<int> sorted = a;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> b = a;
        sortInts(n, b.data());
        EXPECT_EQ(b, sorted);
        // k is a 1-based rank, and max keeps the step at 1 when n / 7 is 0. selectKth reorders its
        // input, hence the fresh copy. Besides the value, the split is checked: nothing larger
        // before index k - 1, nothing smaller after it.
        for (int k = 1; k <= n; k += std::max(1, n / 7)) {
            std::vector<int> c = a;
            const int r = selectKth(c.data(), 0, n - 1, k);
            EXPECT_EQ(r, sorted[k - 1]);
            for (int q = 0; q < n; ++q) {
                if (q < k - 1) {
                    EXPECT_LE(c[q], r);
                }
                if (q > k - 1) {
                    EXPECT_GE(c[q], r);
                }
            }
        }
        if (n >= 3) {
            std::vector<int> d = a, work(n);
            int x1, x2, x3;
            degreeQuartiles(n, d.data(), work.data(), x1, x2, x3);
            // The middle cut is the element of rank n / 2, rounded down: for n = 7 it is
            // sorted[2], the third smallest. The outer cuts are held to their order alone, not to
            // exact values.
            EXPECT_EQ(x2, sorted[n / 2 - 1]);
            EXPECT_LE(x1, x2);
            EXPECT_LE(x2, x3);
        }
    }
    for (int t = 0; t < 1000; ++t) {
        const int64_t p = randomPivot(5, 9);
        EXPECT_GE(p, 5);
        EXPECT_LE(p, 9);
    }
}

TEST(MinimumLocalFill, PathIsOrderedFromBothEndsWithoutFill) {
    for (int n = 3; n <= 10; ++n) {
        std::vector<std::pair<int, int>> edges;
        for (int i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1});
        std::vector<int> order = mlfOrder(n, edges);
        std::vector<int> expect;
        // The expected order takes the ends in turn, low end first: for n = 5 it is 0, 4, 1, 3, 2.
        // An end node has one neighbour left, so removing it adds no edge and leaves a shorter
        // path.
        for (int lo = 0, hi = n - 1; lo <= hi; ++lo, --hi) {
            expect.push_back(lo);
            if (hi != lo) expect.push_back(hi);
        }
        EXPECT_EQ(order, expect) << "n " << n;
        SymMatrix a;
        a.n = n;
        for (int i = 1; i <= n; ++i) a.entries.push_back({i, i, 2.0});
        for (int i = 1; i < n; ++i) a.entries.push_back({i + 1, i, -1.0});
        std::vector<int> perm;
        for (int v : order) perm.push_back(v + 1);
        EXPECT_EQ(runSymbolic(a, perm).lencol, 2 * n - 1);  // no fill
    }
}

TEST(MinimumLocalFill, SmallCases) {
    // No edges: identity, 0- and 1-based.
    std::vector<int> id = mlfOrder(5, {});
    EXPECT_EQ(id, (std::vector<int>{0, 1, 2, 3, 4}));
    std::vector<int> one = mlfOrder(4, {}, nullptr, 1);
    EXPECT_EQ(one, (std::vector<int>{1, 2, 3, 4}));
    // Base 1 on a path: the same order, shifted.
    std::vector<int> path1 = mlfOrder(4, {{0, 1}, {1, 2}, {2, 3}}, nullptr, 1);
    EXPECT_EQ(path1, (std::vector<int>{1, 4, 2, 3}));
    // n = 0 leaves the outputs alone.
    int order = -7, position = -7;
    int64_t xadj = 0;
    // With n = 0 the adjacency may be null and xadj has just its closing entry. -7 is no valid
    // node, so a write to order would show.
    EXPECT_EQ(Mlf(0, 0, &xadj, nullptr, &order, &position, 0, nullptr), 0);
    EXPECT_EQ(order, -7);
}

TEST(MinimumLocalFill, EqualClosedNeighbourhoodsAreConsecutive) {
    // Nodes 2 and 5 both see exactly {0, 1} and each other.
    std::vector<std::pair<int, int>> edges = {{0, 1}, {0, 2}, {1, 2}, {0, 5}, {1, 5}, {2, 5},
                                              {1, 3}, {3, 4}, {4, 6}, {6, 0}};
    std::vector<int> order = mlfOrder(7, edges);
    // Both closed neighbourhoods are {0, 1, 2, 5}. Which node comes first is left open, so the
    // distance is compared without its sign.
    auto at = [&](int v) { return std::find(order.begin(), order.end(), v) - order.begin(); };
    EXPECT_EQ(std::abs(at(2) - at(5)), 1);
}

TEST(MinimumLocalFill, NoAllowedNodeFallsBackAndNeighboursBecomeAllowed) {
    std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    std::vector<int> allowed(5, 0);
    // Mlf writes to the flags. Unrestricted, node 4 would follow node 0; here choosing 0 flags 1,
    // choosing 1 flags 2, and so on. Flag 0 stays clear because node 0 was already ordered when
    // its neighbour was chosen. A second run with the same array would start from changed flags.
    std::vector<int> restricted = mlfOrder(5, edges, allowed.data());
    // The first choice is the unrestricted one (0); its neighbour 1 then is
    // the only allowed node, and so on along the path.
    EXPECT_EQ(restricted, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(allowed, (std::vector<int>{0, 1, 1, 1, 1}));
    // Allowed flags steer the first choice away from the path's ends.
    std::vector<int> middle = {0, 0, 1, 0, 0};
    std::vector<int> steered = mlfOrder(5, edges, middle.data());
    EXPECT_EQ(steered[0], 2);
}

TEST(SeparationOrder, StarHubGoesToTheSeparatorOnlyWhenFewAndHeavy) {
    struct Case {
        int n, strategy;
        bool hubSeparated;
    };
    // The sizes bracket the switch: with strategy 0 the hub is separated at 20 nodes but not at
    // 19, with strategy 1 at 10 but not at 9. In a star of n nodes the hub has n - 1 neighbours.
    for (const Case& c : {Case{20, 0, true}, Case{19, 0, false}, Case{10, 1, true},
                          Case{9, 1, false}, Case{40, 0, true}}) {
        std::vector<int> perm;
        std::string out = sepVerbose(star(c.n), c.strategy, perm);
        const std::string line = std::string(c.hubSeparated ? "1" : "0") +
                                 " nodes are labeled \"over-degree\" and go to separator Set.";
        EXPECT_NE(out.find(line), std::string::npos) << "n " << c.n << "\n" << out;
        if (c.hubSeparated) {
            // The separator is numbered last, so the hub takes place n.
            EXPECT_EQ(perm[c.n], 1);
        }
        EXPECT_EQ(out.find("kelvo_Pragma set in Metis.cc\n") != std::string::npos,
                  c.strategy == 1);
    }
}

TEST(SeparationOrder, EmptyGraphGivesZeroPointers) {
    int64_t xadj[2] = {1, 1};
    int nparts = 0, parts[2] = {-1, -1};
    int perm[1], iperm[1];
    // There are no nodes to number, so adjncy is null and the one-slot perm and iperm just supply
    // pointers. The partition bounds must still be written, replacing the -1 values by 0.
    EXPECT_EQ(sepOrder(10, 0, 0, xadj, nullptr, nullptr, perm, iperm, nparts, parts), 0);
    EXPECT_EQ(nparts, 1);
    EXPECT_EQ(parts[0], 0);
    EXPECT_EQ(parts[1], 0);
}

TEST(MinimumDegree, WithoutDenseNodesItIsThePlainQuotientOrder) {
    std::mt19937 rng(12);
    SymMatrix a = randomMatrix(300, 3, 0.0, rng);
    Graph g = graphOf(a.n, edgesOf(a));
    // The copies serve twice: they show that mmdOrder did not alter its input, and they then feed
    // qmdOrder, so the two runs start from equal graphs.
    std::vector<int64_t> xadjCopy = g.xadj;
    std::vector<int> adjCopy = g.adjncy;
    std::vector<int> perm(a.n + 2), iperm(a.n + 2);
    ASSERT_EQ(mmdOrder(a.n, g.size, g.xadj.data(), g.adjncy.data(), perm.data(), iperm.data()), 0);
    // The caller's graph is left as it was.
    EXPECT_EQ(g.xadj, xadjCopy);
    EXPECT_EQ(g.adjncy, adjCopy);
    std::vector<int> p2(a.n + 2), ip2(a.n + 2), deg(a.n + 2), marker(a.n + 2), rch(a.n + 2),
        nbr(a.n + 2), qs(a.n + 2), ql(a.n + 2);
    qmdOrder(a.n, xadjCopy.data(), adjCopy.data(), p2.data(), ip2.data(), deg.data(),
             marker.data(), rch.data(), nbr.data(), qs.data(), ql.data());
    EXPECT_EQ(toOrder(a.n, perm), toOrder(a.n, p2));
}

TEST(MinimumDegree, OnlyTheHundredLongestAreDenseAndComeLastLongestLast) {
    // 150 hubs over 6000 nodes on a path; hub h reaches 300 + h others.
    const int hubs = 150, rest = 6000, n = hubs + rest;
    SymMatrix a;
    a.n = n;
    for (int i = hubs + 1; i < n; ++i) a.entries.push_back({i + 1, i, 1.0});
    // 11 and 6000 share no factor, so the targets of one hub are distinct and it has exactly 300 +
    // h neighbours. Lengths run from 301 to 450 without ties, which fixes the expected order of
    // the hubs, while a path node sees about nine hubs on average.
    for (int h = 1; h <= hubs; ++h)
        for (int t = 0; t < 300 + h; ++t) a.entries.push_back({hubs + 1 + (h * 37 + t * 11) % rest, h, 1.0});
    Graph g = graphOf(n, edgesOf(a));
    std::vector<int> lengths(n + 2), dense(n + 2), rank(n + 2);
    const int nd = findDense(n, g.xadj.data(), lengths.data(), dense.data(), rank.data());
    // 150 hubs stand out from the path nodes, yet 100 are returned: the number of dense nodes is
    // capped, and hubs 1 to 50 stay in the ordinary ordering.
    ASSERT_EQ(nd, 100);
    std::vector<int> perm(n + 2), iperm(n + 2);
    ASSERT_EQ(mmdOrder(n, g.size, g.xadj.data(), g.adjncy.data(), perm.data(), iperm.data()), 0);
    expectPermutation(n, perm, iperm);
    // The 100 longest hubs (51..150) take the last places, the longest last.
    for (int k = 0; k < 100; ++k) EXPECT_EQ(perm[n - k], hubs - k) << k;
}

TEST(MinimumDegree, IsolatedDenseNodeComesAfterAllOthers) {
    // Node 1 is joined to everything; once dense it is alone in the reduced
    // graph, yet it is numbered last.
    SymMatrix a;
    a.n = 200;
    for (int i = 3; i <= 200; ++i) a.entries.push_back({i, i - 1, 1.0});
    for (int i = 2; i <= 200; ++i) a.entries.push_back({i, 1, 1.0});
    Graph g = graphOf(a.n, edgesOf(a));
    std::vector<int> perm(a.n + 2), iperm(a.n + 2);
    ASSERT_EQ(mmdOrder(a.n, g.size, g.xadj.data(), g.adjncy.data(), perm.data(), iperm.data()), 0);
    EXPECT_EQ(perm[a.n], 1);
    EXPECT_EQ(iperm[1], a.n);
}

TEST(MinimumDegree, AllocationFailureReturnsTwo) {
    SymMatrix a = grid(5);
    Graph g = graphOf(a.n, edgesOf(a));
    std::vector<int> perm(a.n + 2), iperm(a.n + 2);
    // The 11 allocations are made to fail in turn, and the call must return 2 each time. Index 11
    // lies past the last one, so that run succeeds; adding an allocation to mmdOrder changes both
    // numbers.
    for (int k = 0; k < 11; ++k) {
        mmd_fail_allocation_at(k);
        EXPECT_EQ(mmdOrder(a.n, g.size, g.xadj.data(), g.adjncy.data(), perm.data(),
                           iperm.data()),
                  2)
            << "allocation " << k;
    }
    mmd_fail_allocation_at(11);
    EXPECT_EQ(mmdOrder(a.n, g.size, g.xadj.data(), g.adjncy.data(), perm.data(), iperm.data()), 0);
    // The hook is global state; -1 matches no allocation, so later tests run undisturbed.
    mmd_fail_allocation_at(-1);
}

TEST(MinimumDegreeDeath, MergeCountMismatchEndsWithStatusOne) {
    int rank[4] = {0, 2, 2, 2};  // no node ranked dense, yet one is listed
    int dense[2] = {0, 1};
    int perm[4] = {0, 1, 2, 3}, iperm[4] = {0, 1, 2, 3};
    EXPECT_EXIT(mrgord(3, rank, 1, dense, perm, iperm), testing::ExitedWithCode(1), "");
}

TEST(Orderings, RandomGraphsGiveInversePermutations) {
    std::mt19937 rng(77);
    struct Case {
        int n, perCol, dense;
    };
    // One generator runs through the cases in order, so changing a case can also change the graphs
    // of those after it.
    for (const Case& c : {Case{1, 0, 0}, Case{2, 1, 0}, Case{30, 2, 0}, Case{200, 3, 2},
                          Case{700, 3, 0}, Case{2000, 2, 4}, Case{2000, 1, 0}}) {
        SymMatrix a = randomGraph(c.n, c.perCol, c.dense, rng);
        Orders o = bothOrders(a);
        expectPermutation(c.n, o.mmdPerm, o.mmdIperm);
        expectPermutation(c.n, o.sepPerm, o.sepIperm);
    }
}

TEST(Orderings, GridLaplacianFillAtMostHalfOfNatural) {
    SymMatrix a = grid(30);
    Orders o = bothOrders(a);
    // The natural order of a 30 by 30 grid has bandwidth 30, so L has at most 31 entries per
    // column and no more than 31 * 900 = 27900 in total. Both orderings must stay within half of
    // the actual count.
    const int64_t natural = runSymbolic(a, {}).lencol;
    const int64_t mmd = runSymbolic(a, toOrder(a.n, o.mmdPerm)).lencol;
    const int64_t sep = runSymbolic(a, toOrder(a.n, o.sepPerm)).lencol;
    EXPECT_LE(2 * mmd, natural) << mmd << " vs " << natural;
    EXPECT_LE(2 * sep, natural) << sep << " vs " << natural;
}

TEST(Orderings, FactorsWithBothOrdersSolveIndefiniteSystems) {
    std::mt19937 rng(31);
    struct Case {
        int n, perCol;
        double zeroDiag;
        int scaling;
        bool inertia;
    };
    for (const Case& c : {Case{40, 2, 0.3, 0, true}, Case{300, 3, 0.3, 1, true},
                          Case{2000, 2, 0.2, 1, false}, Case{2000, 1, 0.0, 0, false}}) {
        SymMatrix a = randomMatrix(c.n, c.perCol, c.zeroDiag, rng);
        // Pivots allowed on the rows with a diagonal entry.
        std::vector<int> allowed(c.n, 0);
        for (const Entry& e : a.entries)
            if (e.i == e.j) allowed[e.i - 1] = 1;
        Orders o = bothOrders(a, allowed.data());
        for (const std::vector<int>* perm : {&o.mmdPerm, &o.sepPerm}) {
            Symbolic s = runSymbolic(a, toOrder(c.n, *perm));
            Numeric num;
            // num keeps a pointer to s, so s has to outlive it; both last for one pass of the
            // loop.
            num.sym = &s;
            num.cap = generousCapacities(s);
            num.scaling = c.scaling;
            num.d.epsadd = 0.0;
            ASSERT_EQ(num.factor(a), 0) << "n " << c.n;
            std::vector<double> b(c.n + 1);
            for (int i = 1; i <= c.n; ++i) b[i] = std::sin(i);
            EXPECT_LE(relResidual(a, num.solve(b), b), 1e-10) << "n " << c.n;
            // A symmetric permutation does not change the inertia, so both orders are held against
            // the same dense counts. The dense computation is limited to the cases with 40 and 300
            // rows.
            if (c.inertia) {
                int pos, neg, zero, fp, fn;
                denseInertia(a, pos, neg, zero);
                num.inertia(fp, fn);
                EXPECT_EQ(fp, pos);
                EXPECT_EQ(fn, neg);
            }
        }
    }
}
