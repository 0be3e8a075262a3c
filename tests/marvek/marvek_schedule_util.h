// An engine with the source, the sink and the dummy mode declared, and
// helpers to lay out an activity order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "marvek_test_util.h"

using Segments = std::vector<std::tuple<int, int, int>>;

inline Segments segmentsOf(const std::vector<ExecutionSegment>& p) {
    Segments out;
    for (const ExecutionSegment& s : p) out.emplace_back(s.start, s.end, s.count);
    return out;
}

struct Engine {
    MarvekImpl e;
    Engine() {
        e.declareMode("dummy", 0);
        e.declareActivity("source");
        e.declareActivity("sink");
        e.addMode(0, 0);
        e.addMode(1, 0);
    }
    // An activity with one mode of the given duration per entry.
    int activity(const std::string& name, std::vector<int> durations) {
        const int a = e.declareActivity(name);
        for (size_t i = 0; i < durations.size(); ++i) {
            e.addMode(a, e.declareMode(name + "_m" + std::to_string(i), durations[i]));
        }
        return a;
    }
    int modeOf(int a, int pos) { return e.getActivityMode(a, pos); }
    int resource(const std::string& name, int capacity) {
        const int r = e.declareResource(name);
        e.setCapacity(r, capacity, 1, INF);
        return r;
    }
    // Runs the preprocessing quietly.
    void prepare() { e.preprocess(0); }
    SolutionRecord& record(int index = 1) { return e.solutions[static_cast<size_t>(index)]; }
    // Order: the source, then `order`, then every activity not listed (the
    // sink among them) in index order.
    void setOrder(SolutionRecord& r, std::vector<int> order) {
        const int n = e.getNumActivities();
        std::vector<bool> listed(static_cast<size_t>(n), false);
        for (int a : order) listed[static_cast<size_t>(a)] = true;
        for (int a = 2; a < n; ++a) {
            if (!listed[static_cast<size_t>(a)]) order.push_back(a);
        }
        if (!listed[1]) order.push_back(1);
        int prev = 0;
        for (int a : order) {
            r.next[static_cast<size_t>(prev)] = a;
            r.prev[static_cast<size_t>(a)] = prev;
            prev = a;
        }
        r.next[static_cast<size_t>(prev)] = n;
        r.prev[static_cast<size_t>(n)] = prev;
    }
    // The order as a list of activities from the source on.
    std::vector<int> orderOf(const SolutionRecord& r) {
        std::vector<int> out;
        const int n = e.getNumActivities();
        for (int a = 0; a < n && out.size() <= static_cast<size_t>(n); a = r.next[static_cast<size_t>(a)]) out.push_back(a);
        return out;
    }
    const std::vector<ExecutionSegment>& pattern(int a, int index = 1) {
        return record(index).patterns[static_cast<size_t>(a)];
    }
};
