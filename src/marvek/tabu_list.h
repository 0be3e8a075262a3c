// Short-term memory of the two local searches of the Marvek engine (mode
// selection and schedule search), with a tenure that adapts itself.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

class TabuList {
public:
    // Never tabu: below every step, and expiry + tenure stays in range.
    static constexpr int64_t kNeverMoved = std::numeric_limits<int64_t>::min();

    struct Entry {
        // Base of the tabu period: the step of the key's last move plus the
        // caller's extra tenure. The key is tabu while step <= expiry + tenure.
        int64_t expiry = kNeverMoved;
        int64_t value = 0;    // value reported at the last move
        int64_t change = 0;   // change reported at the last move
        int64_t freshAtMove = 0;
        int moves = 0;
    };

    TabuList() = default;
    TabuList(int keyCount, int tenure);

    // Whether moving `key` to an outcome of `value` with `change` is tabu.
    bool isTabu(int key, int64_t value, int64_t change) const;
    // Records that the move with `key` was performed. With `trace`, pieces
    // without line end go to the message stream.
    void update(int key, int64_t value, int64_t change, int extraTenure, bool trace);
    int moveCount(int key) const;
    // Frees every key and sets the tenure back to 1.
    void reset();

    // Steps are 64-bit: a list lives for a whole run.
    int64_t step = 0;
    int keyCount = 0;
    int tenure = 1;
    int64_t mark = 0;
    int64_t freshMoves = 0;
    std::vector<Entry> entries;

private:
    const Entry& entryAt(int key) const;
};
