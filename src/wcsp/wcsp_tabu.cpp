/*
 * Remembers each variable's last move for a local search and adjusts the tenure as it goes. isTabu
 * reads the entry that recordMove left; recordMove first compares that entry with the clock, the
 * reset stamp and the count of first moves, then overwrites it. Quick repeats lengthen the tenure
 * and aspirated moves shorten it.
 */
#include "wcsp/wcsp_tabu.h"

#include <cstddef>

#include "runtime/msg.h"

WcspTabuList::WcspTabuList(int n, int t)
    : clock(0), size(n), tenure(t < 1 ? 1 : t), resetStamp(0), newlyMoved(0),
      entries(static_cast<std::size_t>(n)), diversify(false) {}

bool WcspTabuList::isTabu(int v, double totalAfterMove, double score) const {
    const WcspTabuEntry& e = entries[v];
    // With tenure 3 and no shift, a move at clock 10 leaves the clock at 11; the variable is tabu
    // at 11, 12 and 13, and free at 14.
    if (clock > e.stamp + tenure) return false;
    // Aspiration: the move leads below the total after the variable's last
    // move, and both moves improve.
    bool aspiration = totalAfterMove + 0.0001 <= e.totalAfter && e.scoreOfMove <= 0.0 &&
                      score <= 0.0 && e.scoreOfMove + score < 0.0;
    return !aspiration;
}

void WcspTabuList::resetAll(int t) {
    if (t > 0) tenure = t;
    // Jumping the clock ages the old stamps without rewriting entries; those at or below
    // resetStamp then count as not moved since the reset.
    clock += 2 * static_cast<int64_t>(tenure);
    resetStamp = clock;
    newlyMoved = 0;
    for (int u : marked) entries[u].markPos = WcspTabuEntry::kNotMarked;
    marked.clear();
    diversify = false;
}

void WcspTabuList::unmark(int u) {
    WcspTabuEntry& e = entries[u];
    if (e.markPos == WcspTabuEntry::kNotMarked) return;
    int w = marked.back();
    marked[e.markPos] = w;
    entries[w].markPos = e.markPos;
    marked.pop_back();
    // Must come last: when u is itself the last element, w is u and its position has just been
    // written again.
    e.markPos = WcspTabuEntry::kNotMarked;
}

void WcspTabuList::recordMove(int v, double total, double score, int shift, bool trace) {
    WcspTabuEntry& e = entries[v];
    int change = 0;
    if (e.stamp <= resetStamp) newlyMoved += 1;
    if (trace) {
        MsgStream << ", t= " << tenure << ", <" << v << ">(" << newlyMoved << "/" << size << ") ";
        if (diversify) MsgStream << "[div]";
    }
    if (newlyMoved >= size) {
        resetAll(1);
        if (trace) MsgStream << "[reset all]";
    }
    if (clock <= e.stamp + tenure) {
        change = -1;
        if (trace) MsgStream << "[aspiration]";
        unmark(v);
    }

    bool markStep = true;
    if (diversify) {
        bool expired = false;
        bool selected = false;
        for (std::size_t i = 0; i < marked.size(); ++i) {
            int u = marked[i];
            if (entries[u].stamp + tenure < clock) {
                expired = true;
                if (u == v) {
                    selected = true;
                    if (trace) MsgStream << "[attribute " << u << " selected]";
                } else if (trace) {
                    MsgStream << "[attribute " << u << " not selected]";
                }
                // The last element moves into position i and is not examined
                // in this walk.
                unmark(u);
            }
        }
        // A watched variable chosen again after its tenure ran out lengthens the tenure; if only
        // others expired, everything is reset with the tenure kept.
        if (expired && selected) {
            tenure += 1;
        } else if (expired) {
            resetAll(0);
            if (trace) MsgStream << "[Reset]";
            markStep = false;
        }
    } else {
        markStep = false;
    }

    // A first move since the last reset that worsens gets watched. A
    // variable already marked is not entered twice.
    if (markStep && e.stamp <= resetStamp && score > 0.0 &&
        e.markPos == WcspTabuEntry::kNotMarked) {
        e.markPos = static_cast<int>(marked.size());
        marked.push_back(v);
        if (trace) MsgStream << "[attribute " << v << " marked]";
    }
    // Moved again before any other variable had its first move: cycling.
    if (e.stamp > resetStamp && e.newlyMovedAtMove == newlyMoved) {
        // For an aspirated move this cancels the -1 set above, leaving the tenure unchanged.
        change += 1;
        if (trace) MsgStream << "[increase]";
        diversify = true;
    }
    tenure += change;
    if (tenure < 1) tenure = 1;

    // The entry is overwritten only now because the tests above need the previous move's values.
    e.stamp = clock + shift;
    e.totalAfter = total;
    e.scoreOfMove = score;
    e.newlyMovedAtMove = newlyMoved;
    clock += 1;
}
