/*
 * Stores a weighted directed graph and answers three questions about it: which nodes share cycles,
 * how long the longest path between two nodes is, and in what order nodes can go when groups
 * should stay together. init() sets the node count, addEdge() links each edge into the lists of
 * its two ends, and the three algorithms walk those lists. computeLongestPaths() runs a queue from
 * node 0 to get potentials, then one heap search for each other node. distance() reads the table
 * left by that run, so edges added later do not change its answers until the paths are computed
 * again.
 */
#include "marvek/temporal_network.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "runtime/msg.h"

namespace {

constexpr int64_t kInf = 1073741823;
constexpr int64_t kNone = INT64_MIN;  // not reached

int clampDistance(int64_t d) { return static_cast<int>(std::max(-kInf, std::min(kInf, d))); }

}  // namespace

// ---------------------------------------------------------------------------
// Queue

TemporalNetwork::Queue::Queue(int n)
    : n_(n), slots_(static_cast<size_t>(n) + 1), queued_(static_cast<size_t>(n), 0), entered_(static_cast<size_t>(n), 0) {}

// A node that is already waiting is not entered twice. At most n nodes wait in n + 1 slots, so
// head_ == tail_ can only mean an empty queue.
int TemporalNetwork::Queue::push(int v) {
    if (queued_[static_cast<size_t>(v)]) return 0;
    queued_[static_cast<size_t>(v)] = 1;
    // Without a positive cycle a longest path has at most n - 1 edges, so no node needs more than
    // n entries. One entry more proves a cycle.
    if (++entered_[static_cast<size_t>(v)] > n_) return 1;
    tail_ = (tail_ + 1) % (n_ + 1);
    slots_[static_cast<size_t>(tail_)] = v;
    return 0;
}

// The queue must not be empty, as nothing here tests for it. Clearing the mark lets the node enter
// again when a later edge improves it.
int TemporalNetwork::Queue::pop() {
    head_ = (head_ + 1) % (n_ + 1);
    const int v = slots_[static_cast<size_t>(head_)];
    queued_[static_cast<size_t>(v)] = 0;
    return v;
}

// ---------------------------------------------------------------------------
// Heap

TemporalNetwork::Heap::Heap(const std::vector<int64_t>& keys, int n) : keys_(keys), positions_(static_cast<size_t>(n), -1) {
    // The heap keeps a reference to the caller's keys. That vector must outlive the heap, and when
    // the key of a node inside grows, raise() has to follow.
    items_.reserve(static_cast<size_t>(n));
}

void TemporalNetwork::Heap::swapAt(int a, int b) {
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
    positions_[static_cast<size_t>(items_[static_cast<size_t>(a)])] = a;
    positions_[static_cast<size_t>(items_[static_cast<size_t>(b)])] = b;
}

void TemporalNetwork::Heap::siftUp(int k) {
    while (k > 0) {
        const int parent = (k - 1) / 2;
        if (!(keys_[static_cast<size_t>(items_[static_cast<size_t>(parent)])] <
              keys_[static_cast<size_t>(items_[static_cast<size_t>(k)])])) {
            break;
        }
        swapAt(parent, k);
        k = parent;
    }
}

void TemporalNetwork::Heap::siftDown(int k) {
    const int size = static_cast<int>(items_.size());
    for (;;) {
        const int left = 2 * k + 1;
        if (left >= size) break;
        int child = left;
        if (left + 1 < size && keys_[static_cast<size_t>(items_[static_cast<size_t>(left + 1)])] >
                                   keys_[static_cast<size_t>(items_[static_cast<size_t>(left)])]) {
            child = left + 1;
        }
        if (!(keys_[static_cast<size_t>(items_[static_cast<size_t>(child)])] >
              keys_[static_cast<size_t>(items_[static_cast<size_t>(k)])])) {
            break;
        }
        swapAt(child, k);
        k = child;
    }
}

void TemporalNetwork::Heap::insert(int v) {
    items_.push_back(v);
    // siftUp() may swap nothing, so the position has to be entered before it runs.
    positions_[static_cast<size_t>(v)] = static_cast<int>(items_.size()) - 1;
    siftUp(static_cast<int>(items_.size()) - 1);
}

void TemporalNetwork::Heap::raise(int position) { siftUp(position); }

int TemporalNetwork::Heap::popMax() {
    const int root = items_.front();
    const int last = items_.back();
    items_.pop_back();
    // With a single item, root and last are the same node. The test for an empty heap then leaves
    // its position at -1.
    positions_[static_cast<size_t>(root)] = -1;
    if (!items_.empty()) {
        items_[0] = last;
        positions_[static_cast<size_t>(last)] = 0;
        siftDown(0);
    }
    return root;
}

// ---------------------------------------------------------------------------
// The network

void TemporalNetwork::checkNode(int v) const {
    if (v < 0 || v >= nodeCount()) {
        MsgStream << "TemporalNetwork: node " << v << " out of range\n";
        fatal_exit();
    }
}

void TemporalNetwork::init(int n) {
    edges.clear();
    nodes.assign(static_cast<size_t>(std::max(n, 0)), Node());
    distances.clear();
    component.clear();
    order.clear();
}

void TemporalNetwork::addEdge(int from, int to, int weight) {
    checkNode(from);
    checkNode(to);
    Node& f = nodes[static_cast<size_t>(from)];
    Node& t = nodes[static_cast<size_t>(to)];
    const int e = static_cast<int>(edges.size());
    // The new edge takes the old list heads as its links, so they are read here before being
    // overwritten below. Links are indices and survive the growth of the vector. If edges 0 and 1
    // both leave node 2, its list runs 1, 0, -1.
    edges.push_back({from, to, weight, f.outHead, t.inHead});
    f.outCount += 1;
    t.inCount += 1;
    t.inHead = e;
    f.outHead = e;
}

// Two depth-first passes: the first follows edges forward and notes the finishing order, the
// second goes through that order from its end and follows edges backward, collecting one component
// per start. An edge between two components leads from the lower number to the higher. With edges
// 0-1, 1-0 and 1-2 the finishing order is 2, 1, 0, and the components of nodes 0, 1, 2 become 0,
// 0, 1.
int TemporalNetwork::computeComponents() {
    const int n = nodeCount();
    component.assign(static_cast<size_t>(n), 0);
    std::vector<int> finish;
    finish.reserve(static_cast<size_t>(n));
    // (node, next edge to follow) for the depth-first walks.
    std::vector<std::pair<int, int>> stack;
    for (int i = 0; i < n; ++i) {
        if (component[static_cast<size_t>(i)] != 0) continue;
        component[static_cast<size_t>(i)] = -1;
        stack.emplace_back(i, nodes[static_cast<size_t>(i)].outHead);
        while (!stack.empty()) {
            auto& top = stack.back();
            if (top.second < 0) {
                finish.push_back(top.first);
                stack.pop_back();
                continue;
            }
            const Edge& e = edges[static_cast<size_t>(top.second)];
            // The next edge is stored before the push below, which may reallocate the stack and
            // leave top dangling.
            top.second = e.nextOut;
            if (component[static_cast<size_t>(e.to)] == 0) {
                component[static_cast<size_t>(e.to)] = -1;
                stack.emplace_back(e.to, nodes[static_cast<size_t>(e.to)].outHead);
            }
        }
    }
    int count = 0;
    for (auto it = finish.rbegin(); it != finish.rend(); ++it) {
        // The first pass has left every node at -1, so 0 is free to serve as a component number
        // from here on.
        if (component[static_cast<size_t>(*it)] != -1) continue;
        component[static_cast<size_t>(*it)] = count;
        stack.emplace_back(*it, nodes[static_cast<size_t>(*it)].inHead);
        while (!stack.empty()) {
            auto& top = stack.back();
            if (top.second < 0) {
                stack.pop_back();
                continue;
            }
            const Edge& e = edges[static_cast<size_t>(top.second)];
            top.second = e.nextIn;
            if (component[static_cast<size_t>(e.from)] == -1) {
                component[static_cast<size_t>(e.from)] = count;
                stack.emplace_back(e.from, nodes[static_cast<size_t>(e.from)].inHead);
            }
        }
        ++count;
    }
    return count;
}

int TemporalNetwork::computeLongestPaths() {
    const int n = nodeCount();
    if (n == 0) return 0;
    for (Node& v : nodes) v.potential = kNone;
    nodes[0].potential = 0;
    nodes[0].parent = 0;
    Queue queue(n);
    queue.push(0);
    while (!queue.empty()) {
        const int u = queue.pop();
        const int64_t pu = nodes[static_cast<size_t>(u)].potential;
        for (int e = nodes[static_cast<size_t>(u)].outHead; e >= 0; e = edges[static_cast<size_t>(e)].nextOut) {
            const Edge& edge = edges[static_cast<size_t>(e)];
            Node& v = nodes[static_cast<size_t>(edge.to)];
            const int64_t candidate = pu + edge.weight;
            // Only a strict gain goes on. A cycle of weight 0, such as an activity with equal
            // minimum and maximum span, therefore settles instead of running round.
            if (v.potential != kNone && v.potential >= candidate) continue;
            v.potential = candidate;
            v.parent = u;
            if (queue.push(edge.to)) {
                // A positive cycle: the parent walk from here runs round it.
                int w = edge.to;
                for (int k = 0; k < n; ++k) {
                    MsgStream << w << " ";
                    w = nodes[static_cast<size_t>(w)].parent;
                }
                MsgStream << "\n";
                return 1;
            }
        }
    }

    // Potentials for the reduction; a node that node 0 does not reach
    // takes -INF.
    std::vector<int64_t> pot(static_cast<size_t>(n));
    for (int v = 0; v < n; ++v) {
        const int64_t p = nodes[static_cast<size_t>(v)].potential;
        pot[static_cast<size_t>(v)] = p == kNone ? -kInf : p;
    }
    const size_t width = static_cast<size_t>(n);
    distances.assign(width * width, static_cast<int>(-kInf));
    for (int v = 0; v < n; ++v) {
        const int64_t p = nodes[static_cast<size_t>(v)].potential;
        distances[static_cast<size_t>(v)] = p == kNone ? static_cast<int>(-kInf) : clampDistance(p);
    }
    // Every other row over the reduced weights (non-positive once the
    // potentials are longest paths), best first.
    std::vector<int64_t> row(width);
    // Row 0 is already complete, since the potentials are the longest paths from node 0.
    for (int s = 1; s < n; ++s) {
        std::fill(row.begin(), row.end(), kNone);
        row[static_cast<size_t>(s)] = 0;
        Heap heap(row, n);
        heap.insert(s);
        while (!heap.empty()) {
            const int u = heap.popMax();
            for (int e = nodes[static_cast<size_t>(u)].outHead; e >= 0; e = edges[static_cast<size_t>(e)].nextOut) {
                const Edge& edge = edges[static_cast<size_t>(e)];
                const size_t v = static_cast<size_t>(edge.to);
                // The reduced weight of an edge is pot[u] - pot[v] + weight. With potentials 3 and
                // 10 and weight 5 it is -2; adding back 10 - 3 below restores the real length 5.
                const int64_t candidate = row[static_cast<size_t>(u)] + pot[static_cast<size_t>(u)] - pot[v] + edge.weight;
                if (row[v] != kNone && row[v] >= candidate) continue;
                // A node can improve after it has left the heap. Two nodes that node 0 does not
                // reach have equal potentials, so the edge between them keeps its plain weight,
                // which may be positive. Such a node is inserted anew.
                const bool queued = heap.position(edge.to) >= 0;
                // The heap compares through row, so the new key must be stored before raise() or
                // insert() sifts.
                row[v] = candidate;
                if (queued) {
                    heap.raise(heap.position(edge.to));
                } else {
                    heap.insert(edge.to);
                }
            }
        }
        int* out = &distances[static_cast<size_t>(s) * width];
        for (size_t v = 0; v < width; ++v) {
            if (row[v] != kNone) out[v] = clampDistance(row[v] + pot[v] - pot[static_cast<size_t>(s)]);
        }
    }
    return 0;
}

int TemporalNetwork::distance(int s, int v) const {
    const int n = nodeCount();
    // init() empties the table, so a query made before the paths are computed throws as well.
    if (s < 0 || s >= n || v < 0 || v >= n || distances.size() != static_cast<size_t>(n) * static_cast<size_t>(n)) {
        throw std::range_error("Out of range");
    }
    return distances[static_cast<size_t>(s) * static_cast<size_t>(n) + static_cast<size_t>(v)];
}

// The heap holds the ready nodes of the current group, and ready holds those of the other groups.
// A new group is chosen only when the heap runs empty. Without edges, priorities 5, 9, 1 and
// groups 0, 1, 0 give the order 1, 0, 2: node 1 wins for its group, then group 0 follows by
// priority. A group is split when one of its nodes has to wait for a node of another group.
int TemporalNetwork::sortTopologically(const std::vector<int>& priority, const std::vector<int>& group) {
    const int n = nodeCount();
    if (priority.size() < static_cast<size_t>(n) || group.size() < static_cast<size_t>(n)) {
        throw std::range_error("Out of range");
    }
    order.assign(static_cast<size_t>(n), -1);
    std::vector<int> indegree(static_cast<size_t>(n), 0);
    // Parallel edges count separately, which matches the one decrement per edge further down.
    for (const Edge& e : edges) ++indegree[static_cast<size_t>(e.to)];
    const std::vector<int64_t> keys(priority.begin(), priority.begin() + n);
    Heap heap(keys, n);
    std::vector<int> ready;
    for (int v = 0; v < n; ++v) {
        if (indegree[static_cast<size_t>(v)] == 0) ready.push_back(v);
    }
    for (int k = 0; k < n; ++k) {
        if (heap.empty()) {
            // Nodes remain but none is ready, so the edges hold a cycle. order keeps -1 from
            // position k on.
            if (ready.empty()) return 1;
            // The group of the ready node of highest priority (the earliest
            // of equals) goes next, all of it.
            for (size_t i = 1; i < ready.size(); ++i) {
                if (keys[static_cast<size_t>(ready[i])] > keys[static_cast<size_t>(ready[0])]) std::swap(ready[0], ready[i]);
            }
            const int g = group[static_cast<size_t>(ready[0])];
            for (size_t i = 0; i < ready.size();) {
                if (group[static_cast<size_t>(ready[i])] == g) {
                    heap.insert(ready[i]);
                    // The last entry moves into the gap, and i stays where it is because that
                    // entry has not been tested yet.
                    ready[i] = ready.back();
                    ready.pop_back();
                } else {
                    ++i;
                }
            }
        }
        const int u = heap.popMax();
        order[static_cast<size_t>(k)] = u;
        for (int e = nodes[static_cast<size_t>(u)].outHead; e >= 0; e = edges[static_cast<size_t>(e)].nextOut) {
            const int v = edges[static_cast<size_t>(e)].to;
            if (--indegree[static_cast<size_t>(v)] == 0) {
                if (group[static_cast<size_t>(v)] == group[static_cast<size_t>(u)]) {
                    heap.insert(v);
                } else {
                    ready.push_back(v);
                }
            }
        }
    }
    return 0;
}
