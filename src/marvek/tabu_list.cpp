/*
 * Remembers recent moves by key and adapts how long a key stays tabu. isTabu() answers for a
 * planned move, and update() records the performed one. Both compare the logical clock step with
 * the key's expiry, and update() also shortens or lengthens the tenure.
 */
#include "marvek/tabu_list.h"

#include <algorithm>

#include "runtime/msg.h"

TabuList::TabuList(int keyCount_, int tenure_)
    : keyCount(keyCount_), tenure(std::max(tenure_, 1)),
      entries(static_cast<size_t>(std::max(keyCount_, 0))) {}

const TabuList::Entry& TabuList::entryAt(int key) const {
    if (key < 0 || static_cast<size_t>(key) >= entries.size()) {
        MsgStream << "TabuList: key " << key << " out of range\n";
        fatal_exit();
    }
    return entries[static_cast<size_t>(key)];
}

bool TabuList::isTabu(int key, int64_t value, int64_t change) const {
    const Entry& e = entryAt(key);
    if (step > e.expiry + tenure) return false;
    // A tabu key is still let through if it beats the value of its last move, that move did not
    // worsen things and the new one improves them.
    return !(value < e.value && e.change <= 0 && change < 0);
}

void TabuList::reset() {
    // A key moved at step 10 without extra tenure has expiry 10, and step is then 11. The jump to
    // 13 passes 10 + 1.
    step += 2;
    tenure = 1;
    mark = step;
    freshMoves = 0;
}

void TabuList::update(int key, int64_t value, int64_t change, int extraTenure, bool trace) {
    Entry& e = const_cast<Entry&>(entryAt(key));
    if (e.expiry <= mark) freshMoves += 1;
    if (trace) {
        MsgStream << ": t=" << tenure << ", <" << key << ">(" << static_cast<long>(freshMoves) << "/"
                  << keyCount << ") ";
    }
    if (freshMoves >= keyCount) {
        reset();
        if (trace) MsgStream << "[reset all]";
    }
    int d = 0;
    if (step <= e.expiry + tenure) {
        d = -1;
        if (trace) MsgStream << "[aspiration]";
    } else if (e.expiry > mark && e.freshAtMove == freshMoves) {
        // freshMoves stands where this key's last move left it, so the same keys are repeating.
        d = 1;
        if (trace) MsgStream << "[increase]";
        step += 2 * static_cast<int64_t>(tenure);
        mark = step;
        freshMoves = 0;
    }
    tenure = std::max(tenure + d, 1);
    e.expiry = step + extraTenure;
    e.value = value;
    e.change = change;
    e.freshAtMove = freshMoves;
    e.moves += 1;
    step += 1;
}

int TabuList::moveCount(int key) const { return entryAt(key).moves; }
