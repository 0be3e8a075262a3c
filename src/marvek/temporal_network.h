// Directed graph of time points with integer edge weights: an edge (u, v, w)
// says that v comes at least w after u. Strongly connected components,
// longest paths between all points, and a grouped topological order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TemporalNetwork {
public:
    struct Node {
        int outCount = 0;
        int inCount = 0;
        int outHead = -1;  // newest edge leaving
        int inHead = -1;   // newest edge arriving
        int64_t potential = 0;  // longest path from node 0
        int parent = 0;
    };
    struct Edge {
        int from;
        int to;
        int weight;
        int nextOut;  // next older edge leaving `from`
        int nextIn;   // next older edge arriving at `to`
    };

    // First-in first-out queue of nodes that counts how often each entered.
    class Queue {
    public:
        explicit Queue(int n);
        // 1 when v entered more than n times (v is then not entered).
        int push(int v);
        int pop();
        bool empty() const { return head_ == tail_; }

    private:
        int n_;
        int head_ = 0;
        int tail_ = 0;
        std::vector<int> slots_;
        std::vector<char> queued_;
        std::vector<int> entered_;
    };

    // Max-heap of nodes keyed by an outside vector, with each node's position.
    class Heap {
    public:
        Heap(const std::vector<int64_t>& keys, int n);
        void insert(int v);
        // Sifts up the node at `position` after its key grew.
        void raise(int position);
        int popMax();
        bool empty() const { return items_.empty(); }
        int position(int v) const { return positions_[static_cast<size_t>(v)]; }

    private:
        void swapAt(int a, int b);
        void siftUp(int k);
        void siftDown(int k);
        const std::vector<int64_t>& keys_;
        std::vector<int> items_;
        std::vector<int> positions_;  // -1 when not in the heap
    };

    void init(int n);
    void addEdge(int from, int to, int weight);
    // Number of strongly connected components; fills `component`.
    int computeComponents();
    // 0 with potentials and distances filled; 1 (after printing the cycle)
    // when a cycle of positive weight is reachable from node 0.
    int computeLongestPaths();
    // Longest path from s to v, -INF when there is none.
    int distance(int s, int v) const;
    // 0 with `order` holding every node; 1 when the edges hold a cycle.
    int sortTopologically(const std::vector<int>& priority, const std::vector<int>& group);

    int unreachable = 1073741823;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    // Row s, column v at s * n + v; distances clamped to [-INF, INF].
    std::vector<int> distances;
    std::vector<int> component;
    std::vector<int> order;

private:
    int nodeCount() const { return static_cast<int>(nodes.size()); }
    void checkNode(int v) const;
};
