/*
 * Keeps the scores of a local search over weighted constraints up to date as values and weights
 * change. Variables are set first, then constraints register and are linked to the values they
 * depend on; evaluateAll builds the totals from zero. After a change in current.values, the
 * reevaluate methods run updateConstraint on the linked constraints, which merges the old and new
 * move lists into the scores and the list of improving moves. Weight changes shift the same scores
 * without evaluating constraints again.
 */
#include "wcsp/real_wcsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "runtime/msg.h"
#include "wcsp/wcsp_settings.h"

Wcsp::~Wcsp() = default;

void* Wcsp::constraintRoom(size_t, size_t) { return nullptr; }

void* Wcsp::dataRoom(size_t, size_t) { return nullptr; }

WcspConstraint::WcspConstraint(Wcsp* h, int w, double wa, double wb, int t)
    : host(h), index(-1), type(t), weight(static_cast<double>(w)), weight_a(wa), weight_b(wb) {
    // Runs before a derived class is constructed, so addConstraint may store the pointer but must
    // not call evaluate on it.
    index = host->addConstraint(this);
}

WcspConstraint::~WcspConstraint() = default;

// ------------------------------------------------------------ move pool

namespace {
// Class of a pooled capacity (2 << k).
inline int moveClass(uint32_t cap) { return __builtin_ctz(cap) - 1; }
}  // namespace

// Doubles the capacity until n fits, so pooled sizes stay powers of two: from capacity 2, n = 5
// gives 8, which is class 2. The list changes only after the allocation, so a throw leaves it as
// it was.
void WcspMovePool::grow(WcspMoveList& l, size_t n) {
    size_t cap = l.cap_ == 0 ? 2 : 2 * static_cast<size_t>(l.cap_);
    while (cap < n) cap *= 2;
    if (cap > UINT32_MAX) throw std::bad_alloc();
    WcspMove* p = nullptr;
    if (cap <= kPooledMoves) {
        void*& head = free_[moveClass(static_cast<uint32_t>(cap))];
        if (head) {
            p = static_cast<WcspMove*>(head);
            // A free block holds the pointer to the next free one in its first bytes; this pops
            // the head.
            std::memcpy(&head, p, sizeof(void*));
        } else {
            p = static_cast<WcspMove*>(arena_.allocate(cap * sizeof(WcspMove)));
        }
    } else {
        p = static_cast<WcspMove*>(::operator new(cap * sizeof(WcspMove)));
    }
    if (l.size_ > 0) std::memcpy(static_cast<void*>(p), l.data_, l.size_ * sizeof(WcspMove));
    // Must follow the copy, because giveBack writes the chain pointer over the first bytes of a
    // pooled block.
    if (l.data_) giveBack(l.data_, l.cap_);
    l.data_ = p;
    l.cap_ = static_cast<uint32_t>(cap);
}

// The capacity alone tells heap blocks from pooled ones, so it must be the one the block was
// allocated with.
void WcspMovePool::giveBack(WcspMove* p, uint32_t cap) {
    if (cap > kPooledMoves) {
        ::operator delete(static_cast<void*>(p));
        return;
    }
    void*& head = free_[moveClass(cap)];
    std::memcpy(static_cast<void*>(p), &head, sizeof(void*));
    head = p;
}

void WcspMovePool::releaseAtEnd(WcspMoveList& l) {
    if (l.cap_ > kPooledMoves) ::operator delete(static_cast<void*>(l.data_));
    l = WcspMoveList();
}

// ------------------------------------------------------------ engine

RealWcsp::RealWcsp()
    : randomState(1),
      startTime(wcsp_seams().clock()),
      iterationLimit(2147483647),
      timeLimit(600.0),
      printLevel(0),
      traceInterval(0),
      targetHard(0),
      targetSoft(0),
      targetSemiHard(0),
      weighting(true),
      tieTolerance(0.0),
      numVars(0),
      preprocessedCount(0),
      semiHardCount(0) {}

RealWcsp::~RealWcsp() {
    // Constraint objects go first, in index order; the entries, the objects
    // made in the engine's room and the pooled move blocks go with the arena.
    for (size_t c = 0; c < constraints.size(); ++c) {
        WcspConstraintEntry* e = constraints[c];
        if (inRoom[c])
            e->constraint->~WcspConstraint();
        else
            delete e->constraint;
        // The entry's destructor does not run, so move blocks too large for the pool are freed
        // here by hand.
        WcspMovePool::releaseAtEnd(e->previousMoves);
        WcspMovePool::releaseAtEnd(e->currentMoves);
    }
}

void RealWcsp::setTarget(int hard, int soft) {
    targetHard = hard;
    targetSoft = soft;
    targetSemiHard = 0;
}

void RealWcsp::setTarget(int soft) {
    targetHard = 0;
    targetSoft = soft;
    targetSemiHard = 0;
}

// Lays all entries out in one array in (variable, value) order, with the rows as views into it.
// Sizes 2 and 3 give six entries: value 2 of variable 1 is at position 4 and the end marker at 5.
// Move lists store these positions, so the array must keep its layout while they are in use.
void RealWcsp::setVariables(int n, const std::vector<int>& sizes) {
    numVars = n;
    domainSizes.assign(sizes.begin(), sizes.begin() + n);
    size_t total = 1;
    for (int v = 0; v < n; ++v) total += static_cast<size_t>(domainSizes[v]);
    entryStore.clear();
    entryStore.resize(total);
    valueEntries.assign(static_cast<size_t>(n) + 1, WcspValueRow());
    size_t k = 0;
    for (int v = 0; v < n; ++v) {
        valueEntries[v] = WcspValueRow(&entryStore[k], static_cast<size_t>(domainSizes[v]));
        for (int j = 0; j < domainSizes[v]; ++j, ++k) {
            entryStore[k].variable = v;
            entryStore[k].value = j;
        }
    }
    // The end marker of the move lists: pseudo variable n, value 0.
    valueEntries[n] = WcspValueRow(&entryStore[k], 1);
    entryStore[k].variable = n;
    entryStore[k].value = 0;
    best.values.assign(static_cast<size_t>(n), 0);
    current.values.assign(static_cast<size_t>(n), 0);
}

int RealWcsp::addConstraint(WcspConstraint* c) {
    WcspConstraintEntry* e = new (arena_.allocate(sizeof(WcspConstraintEntry))) WcspConstraintEntry(c);
    const uintptr_t at = reinterpret_cast<uintptr_t>(c);
    const uintptr_t room = reinterpret_cast<uintptr_t>(room_);
    // Notes whether the object was built in the room last handed out, which decides between a
    // plain destructor call and delete at the end. The room is then forgotten, so it counts for
    // one registration only.
    inRoom.push_back(room_ != nullptr && at >= room && at < room + roomBytes_);
    room_ = nullptr;
    roomBytes_ = 0;
    constraints.push_back(e);
    return static_cast<int>(constraints.size()) - 1;
}

void* RealWcsp::constraintRoom(size_t bytes, size_t align) {
    if (align > WcspArena::kAlign) return nullptr;
    void* p = arena_.allocate(bytes);
    room_ = static_cast<const char*>(p);
    roomBytes_ = bytes;
    return p;
}

// Leaves room_ alone, so data taken before the constraint registers does not upset the test in
// addConstraint.
void* RealWcsp::dataRoom(size_t bytes, size_t align) {
    if (align > WcspArena::kAlign) return nullptr;
    return arena_.allocate(bytes);
}

namespace {
// Overwrites the closing -1 and adds a new one: 3, -1 plus 5 becomes 3, 5, -1. The list must
// already end in -1, and constraints must come in ascending order for the merge in reevaluateMove.
void putConstraint(std::vector<int>& list, int c) {
    list.back() = c;
    list.push_back(-1);
}
}  // namespace

void RealWcsp::addVariableToConstraint(int c, int v) {
    for (auto& e : valueEntries[v]) putConstraint(e.constraintList, c);
}

void RealWcsp::addValueToConstraint(int c, int v, int value) {
    putConstraint(valueEntries[v][value].constraintList, c);
}

// Appends to the list that updateConstraint merges, so the calls for one constraint must come in
// ascending (variable, value) order. A zero needs no entry, as the merge takes a missing one as 0.
void RealWcsp::addCoefficient(int c, int v, int value, int64_t coef) {
    if (coef == 0) return;
    moves_.push_back(constraints[c]->currentMoves,
                     WcspMove{static_cast<int32_t>(&valueEntries[v][value] - entryStore.data()), coef});
}

int RealWcsp::nextRandom() {
    // Schrage's method: 2147483647 = 48271 * 44488 + 3399.
    int32_t s = randomState;
    // Both products fit in 32 bits for states 1 to 2147483646; state 1 gives 48271. A state of 0
    // would leave the sequence stuck at 2147483647.
    int32_t next = 48271 * (s % 44488) - 3399 * (s / 44488);
    if (next <= 0) next += 2147483647;
    randomState = next;
    return next;
}

// Maps the draw to 0 to k - 1 for a positive k. With k = 10 the divisor is 214748365, so the
// largest draw, 2147483646, gives 9.
int RealWcsp::draw(int k) {
    int x = nextRandom();
    return x / (2147483646 / k + 1);
}

double RealWcsp::elapsed() const { return wcsp_seams().clock() - startTime; }

// ---------------------------------------------------------------------------
// Incremental bookkeeping

void RealWcsp::addImproving(WcspValueEntry& e) {
    if (++e.improvingCount == 1) {
        e.improvingPos = static_cast<int>(improvingMoves.size());
        improvingMoves.push_back(&e);
    }
}

void RealWcsp::removeImproving(WcspValueEntry& e) {
    // When no constraint improves any more, the last move fills the gap, which avoids a shift but
    // changes the list order. It also works when e is itself the last.
    if (--e.improvingCount == 0) {
        WcspValueEntry* last = improvingMoves.back();
        improvingMoves[e.improvingPos] = last;
        last->improvingPos = e.improvingPos;
        improvingMoves.pop_back();
    }
}

namespace {
// Clamps first, since casting a NaN or an out-of-range double to an integer is undefined.
inline int64_t truncToInt64(double w) {
    if (!(w == w)) return 0;
    if (w >= 9.2e18) return INT64_MAX;
    if (w <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(w);
}
}  // namespace

void RealWcsp::updateConstraint(int c) {
    WcspConstraintEntry& e = *constraints[c];
    e.previousMoves.swap(e.currentMoves);
    e.currentMoves.clear();
    // The new list is mostly as long as the last: one allocation at most.
    moves_.reserve(e.currentMoves, e.previousMoves.size());

    int64_t a = e.constraint->evaluate(current);
    int64_t d = a - e.violation;
    switch (e.constraint->type) {
    case WcspConstraint::Hard:
        current.hard += d;
        break;
    case WcspConstraint::SemiHard:
        current.hard += d;
        current.semiHard += d;
        break;
    default:
        // The soft total uses the constraint's base weight, cut to an integer, while the weighted
        // total below uses the entry's changing weight.
        current.soft += truncToInt64(e.constraint->weight) * d;
        break;
    }
    const double w = e.weight;
    current.weighted += static_cast<double>(d) * w;

    const int32_t marker = static_cast<int32_t>(entryStore.size()) - 1;  // pseudo variable n, value 0
    moves_.push_back(e.currentMoves, WcspMove{marker, 0});

    const WcspMove* oldp = e.previousMoves.data();
    const WcspMove* newp = e.currentMoves.data();
    // Merges both lists by entry; an entry found in only one has delta 0 in the other. The marker
    // is larger than any real entry, so the loop ends when both lists are used up. An old delta of
    // -2 and a new one of 3 drop the move from the improving count and add 5 * w to its score.
    for (;;) {
        int32_t key;
        int64_t oldDelta = 0;
        int64_t newDelta = 0;
        if (oldp->entry == newp->entry) {
            key = oldp->entry;
            if (key == marker) break;
            oldDelta = oldp->delta;
            newDelta = newp->delta;
            ++oldp;
            ++newp;
        } else if (oldp->entry < newp->entry) {  // entries lie in (variable, value) order
            key = oldp->entry;
            oldDelta = oldp->delta;
            ++oldp;
        } else {
            key = newp->entry;
            newDelta = newp->delta;
            ++newp;
        }
        WcspValueEntry& ke = entryStore[static_cast<size_t>(key)];
        if (oldDelta < 0) {
            if (newDelta >= 0) removeImproving(ke);
        } else if (newDelta < 0) {
            addImproving(ke);
        }
        if (newDelta != oldDelta) ke.score += static_cast<double>(newDelta - oldDelta) * w;
    }
    e.violation = a;
}

void RealWcsp::evaluateAll() {
    current.weighted = 0.0;
    current.soft = 0;
    current.semiHard = 0;
    current.hard = 0;
    improvingMoves.clear();
    for (int v = 0; v < numVars; ++v) {
        for (auto& ve : valueEntries[v]) {
            ve.score = 0.0;
            ve.improvingCount = 0;
        }
    }
    const int32_t marker = static_cast<int32_t>(entryStore.size()) - 1;
    for (size_t c = 0; c < constraints.size(); ++c) {
        WcspConstraintEntry& e = *constraints[c];
        // Zero violation and a list with just the marker make updateConstraint count everything as
        // new.
        e.violation = 0;
        e.currentMoves.clear();
        moves_.push_back(e.currentMoves, WcspMove{marker, 0});
        updateConstraint(static_cast<int>(c));
    }
}

// Call after current.values[v] has its new value. Constraints linked to the old or the new value
// are updated once: 1, 4 and 4, 6 give 1, 4, 6.
void RealWcsp::reevaluateMove(int v, int oldValue) {
    const int* a = valueEntries[v][oldValue].constraintList.data();
    const int* b = valueEntries[v][current.values[v]].constraintList.data();
    // Merge of two ascending lists ending with -1 (larger than any index).
    for (;;) {
        int ca = *a;
        int cb = *b;
        if (ca < 0 && cb < 0) break;
        int c;
        if (cb < 0 || (ca >= 0 && ca <= cb)) {
            c = ca;
        } else {
            c = cb;
        }
        updateConstraint(c);
        if (ca == c) ++a;
        if (cb == c) ++b;
    }
}

void RealWcsp::reevaluateChanges(const std::vector<std::pair<int, int>>& changes) {
    if (changes.size() == 1) {
        reevaluateMove(changes[0].first, changes[0].second);
        return;
    }
    touched.clear();
    for (const auto& ch : changes) {
        for (const int* p = valueEntries[ch.first][ch.second].constraintList.data(); *p >= 0; ++p)
            touched.push_back(*p);
        const int now = current.values[ch.first];
        for (const int* p = valueEntries[ch.first][now].constraintList.data(); *p >= 0; ++p)
            touched.push_back(*p);
    }
    std::sort(touched.begin(), touched.end());
    // A constraint shared by several changed variables is evaluated once, with all new values
    // already in place.
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int c : touched) updateConstraint(c);
}

// ---------------------------------------------------------------------------
// Constraint weighting

double RealWcsp::staticValueOfBest() const {
    const double M = 2147483647.0;
    // best.hard includes the semi-hard part, hence the subtraction. With semiHardCount = 2 one
    // purely hard violation counts 3 * M, more than two semi-hard ones at 2 * M.
    return (semiHardCount + 1.0) * static_cast<double>(best.hard - best.semiHard) * M +
           static_cast<double>(best.semiHard) * M + static_cast<double>(best.soft);
}

// Penalty and scores are linear in the weight, so the difference is enough. From 2 to 5, a
// violation of 4 adds 12 and a delta of -1 lowers its score by 3. Improving counts depend on delta
// signs alone and stay.
void RealWcsp::changeWeight(WcspConstraintEntry& e, double newWeight) {
    const double diff = newWeight - e.weight;
    e.weight = newWeight;
    current.weighted += static_cast<double>(e.violation) * diff;
    const int32_t marker = static_cast<int32_t>(entryStore.size()) - 1;
    for (const WcspMove& m : e.currentMoves) {
        if (m.entry == marker) break;
        entryStore[static_cast<size_t>(m.entry)].score += diff * static_cast<double>(m.delta);
    }
}

void RealWcsp::rescaleWeights(WcspPhase& ph) {
    double mx = current.weighted;
    for (auto& e : constraints) mx = std::max(mx, e->weight);
    if (mx > 0.0) {  // nothing to scale when every weight is zero
        // mx is at least the current penalty, so the factor is at most 0.5; a penalty of 40 and a
        // largest weight of 100 give 0.2.
        const double f = (current.weighted / mx) * 0.5;
        current.weighted = 0.0;
        for (auto& e : constraints) {
            e->weight *= f;
            current.weighted += static_cast<double>(e->violation) * e->weight;
        }
        for (int v = 0; v < numVars; ++v)
            for (auto& ve : valueEntries[v]) ve.score *= f;
    }

    double avg = ph.runs > 0 ? static_cast<double>(ph.summedLengths) / ph.runs : 0.0;
    // If the best solution has not changed since the last call, every third such call doubles the
    // phase length, which is also raised to the average run. A changed best halves it, but not
    // below 10.
    if (best.hard == ph.refHard && best.semiHard == ph.refSemiHard && best.soft == ph.refSoft) {
        ph.stall += 1;
        if (ph.stall >= 3) {
            ph.stall = 0;
            ph.length *= 2.0;
        }
        if (avg > ph.length) ph.length = avg;
    } else {
        ph.length *= 0.5;
        if (!(ph.length > 10.0)) ph.length = 10.0;
        ph.stall = 0;
    }
    if (printLevel & 2) MsgStream << ", avg./max #iterations= " << avg;
    ph.refHard = best.hard;
    ph.refSoft = best.soft;
    ph.refSemiHard = best.semiHard;
    ph.summedLengths = 0;
    ph.runs = 0;
}

bool RealWcsp::raiseWeights(double x, int& numState) {
    std::vector<WcspConstraintEntry*> raise;
    for (int attempt = 0;; ++attempt) {
        const double D = x - current.weighted;
        raise.clear();
        double Q = 0.0;
        for (auto& e : constraints) {
            if (e->violation > 0 && e->weight < e->constraint->weight) {
                raise.push_back(e);
                Q += static_cast<double>(e->violation) * static_cast<double>(e->violation);
            }
        }
        if (Q > 0.0) {
            // Spreads the gap to x over the violated weights in proportion to their violations.
            // With D = 10 and violations 1 and 3, Q is 10 and the weights rise by 1 and 3, adding
            // 1 + 9 = 10 to the penalty. The cap at the base weight can leave it short of x.
            const double step = D / Q;
            for (WcspConstraintEntry* e : raise) {
                double nw = e->weight + step * static_cast<double>(e->violation);
                if (nw > e->constraint->weight) nw = e->constraint->weight;
                if (nw <= 0.0) {
                    e->weight = nw;
                    MsgStream << nw;
                    numState = NumBadWeight;
                    return false;
                }
                changeWeight(*e, nw);
            }
            return true;
        }
        MsgStream << "sum squares = 0; recalculate\n";
        wcsp_flush();
        // Gives up on the fifth pass, after four rounds of lowering; D is computed anew each pass
        // because lowering changes the penalty.
        if (attempt == 4) {
            numState = NumNothingToRaise;
            return false;
        }
        // Lower every violated weight so that the next attempt finds some
        // below its base weight; the penalty and the scores follow.
        for (auto& e : constraints)
            if (e->violation > 0) changeWeight(*e, e->weight * 0.9);
    }
}
