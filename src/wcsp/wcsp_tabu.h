// Per-variable tabu list of the weighted constraint-satisfaction search,
// with adaptive tenure, aspiration and diversification.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

struct WcspTabuEntry {
    static constexpr int64_t kNeverMoved = INT64_MIN / 4;
    static constexpr int kNotMarked = INT_MAX;

    int64_t stamp = kNeverMoved;  // clock of the last move plus its shift
    double totalAfter = 0.0;      // weighted penalty right after that move
    double scoreOfMove = 0.0;     // score of that move
    int newlyMovedAtMove = 0;     // the list's newlyMoved at that move
    int markPos = kNotMarked;     // position in `marked`
};

class WcspTabuList {
public:
    WcspTabuList(int n, int tenure);

    bool isTabu(int v, double totalAfterMove, double score) const;
    void recordMove(int v, double totalAfter, double score, int shift, bool trace);
    // New tenure when t > 0, then a full reset.
    void resetAll(int t);

    bool isMarked(int v) const { return entries[v].markPos != WcspTabuEntry::kNotMarked; }

    // Clock and stamps are 64-bit: one tick per move never wraps.
    int64_t clock;
    int size;
    int tenure;
    int64_t resetStamp;
    int newlyMoved;
    std::vector<WcspTabuEntry> entries;
    std::vector<int> marked;
    bool diversify;

private:
    void unmark(int u);
};
