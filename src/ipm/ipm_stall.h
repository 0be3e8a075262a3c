// Stall watch of the higher-order interior point: a run whose measures of
// progress (relative gap, primal and dual residuals) none of them halve
// within a window of iterations makes no more progress (a penalty cost
// times a column's last digits can hold the gap open at a degenerate
// vertex). It is stopped there rather than at the iteration limit, so the
// automatic choice goes on with crossover at once.
#pragma once

#include <initializer_list>
#include <vector>

// Iterations without a halved measure after which a run has stalled.
constexpr int kIpmStallWindow = 20;
// Iterations without a halved gap after which the trust-region word's gap
// has stopped falling.
constexpr int kIpmGapStallWindow = 3;
// The calculation code a stalled run ends with (message 134).
constexpr int kIpmStalledStatus = 41;

class IpmStallWatch {
public:
    explicit IpmStallWatch(int window = kIpmStallWindow) : window_(window) {}
    // One iteration's measures (always in the same order); true once none
    // of them has fallen below half its value at the window's start for
    // `window` iterations. A NaN is no progress.
    bool stalled(std::initializer_list<double> measures);

private:
    int window_;
    int since_ = 0;
    std::vector<double> anchor_;
};
