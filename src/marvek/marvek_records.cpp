/*
 * Keeps the books of a schedule under construction: which activities hold each resource in each
 * period, where activities fix a state, and what a mode demands. Booking starts in occupy, which
 * walks an execution pattern, marks the states at its start and turns the mode's demands per unit
 * and per pause into calls of Resource::consume. That lowers the residual capacity and stacks a
 * record of the activity on the periods it covers, and addConsumerBlockers later reads those
 * stacks to tell who stands in the way. Calling occupy with another sign than 1 undoes a booking,
 * while the reset methods restore everything up to the last touched period.
 */
#include <algorithm>
#include <stdexcept>

#include "marvek/marvek_impl.h"

using IntervalImpl = MarvekImpl::IntervalImpl;

// The set filters out duplicates while the vector keeps the blockers in the order they were first
// found. A negative a turns into a huge unsigned value and fails the first test.
void SolutionRecord::addBlocker(int a, int b) {
    if (static_cast<size_t>(static_cast<unsigned>(a)) >= blockerSets.size() ||
        static_cast<size_t>(a) >= blockers.size()) {
        throw std::range_error("Out of range");
    }
    if (blockerSets[static_cast<size_t>(a)].insert(b).second) blockers[static_cast<size_t>(a)].push_back(b);
}

// ---------------------------------------------------------------------------
// Resource

MarvekImpl::Resource::Resource(const std::string& name_, int index_)
    : Record(name_, index_), capacity(1, INF, 0), residual(1, INF, 0) {
    buildConsumerChain();
}

MarvekImpl::Resource::~Resource() { freeConsumerChain(); }

// A piece's value is the index of its topmost record in consumers, or -1 when nobody holds those
// periods. The closing piece after INF carries the value INF, which the index checks reject, so
// walks end there without taking it for a booking.
void MarvekImpl::Resource::buildConsumerChain() {
    consumerFirst = new IntervalImpl(1, INF, -1, nullptr, nullptr);
    new IntervalImpl(INF + 1, INF + 1, INF, consumerFirst, nullptr);
    consumerCursor = consumerFirst;
}

void MarvekImpl::Resource::freeConsumerChain() {
    while (consumerFirst) {
        IntervalImpl* next = consumerFirst->next;
        delete consumerFirst;
        consumerFirst = next;
    }
    consumerCursor = nullptr;
}

// Only capacity pieces that begin at or before touchedUntil are copied back, as no booking reached
// further. With touchedUntil 10 and pieces 1-4, 5-20 and 21 onwards, the first two are restored
// whole and the third is left alone.
void MarvekImpl::Resource::reset() {
    capacity.cursor = capacity.first;
    for (IntervalImpl* p = capacity.first; p && p->from <= touchedUntil && p != capacity.last; p = p->next) {
        residual.setKey(p->value, p->from, p->to);
    }
    touchedUntil = 0;
    consumers.clear();
    freeConsumerChain();
    buildConsumerChain();
}

// Walks from the piece found last time, which is cheap when successive queries are close together.
// The cursor must therefore never point to a deleted piece, and code that deletes one moves the
// cursor first.
IntervalImpl* MarvekImpl::Resource::seekConsumer(int t) {
    IntervalImpl* p = consumerCursor;
    if (t >= p->from) {
        while (t > p->to && p->next) p = p->next;
    } else {
        while (t < p->from && p->prev) p = p->prev;
    }
    consumerCursor = p;
    return p;
}

void MarvekImpl::Resource::mergeConsumerPiece(IntervalImpl* piece) {
    if (!piece || !piece->prev || piece->prev->value != piece->value) return;
    IntervalImpl* pred = piece->prev;
    pred->to = piece->to;
    if (consumerCursor == piece) consumerCursor = pred;
    delete piece;
}

// A positive amount books the periods from..to for activity a, a negative one takes the booking
// back. Each covered piece gets a new record whose below is the piece's former value, so
// overlapping activities form a stack. If activity 3 books 5-8 and then 7 books 7-10, the records
// are {3,-1}, {7,0}, {7,-1}, and periods 7-8 lead to 7 and then 3.
void MarvekImpl::Resource::consume(int from, int to, int amount, int a) {
    if (amount == 0) return;
    residual.addKey(-amount, from, to);
    touchedUntil = std::max(touchedUntil, to);
    IntervalImpl* p = seekConsumer(from);
    const auto ownedByA = [&](int v) {
        return v >= 0 && static_cast<size_t>(v) < consumers.size() && consumers[static_cast<size_t>(v)].activity == a;
    };

    if (amount < 0) {
        IntervalImpl* firstVisited = p;
        // The walk ignores to and unstacks every adjoining piece of the activity, since
        // consecutive bookings share records. Later calls of the same undo then find nothing left
        // to unstack and only give back residual capacity. Records are popped once the topmost one
        // is reached; records under another activity's stay until reset.
        while (p && ownedByA(p->value)) {
            const int v = p->value;
            p->value = consumers[static_cast<size_t>(v)].below;
            if (static_cast<size_t>(v) + 1 == consumers.size()) {
                while (!consumers.empty() && consumers.back().activity == a) consumers.pop_back();
            }
            p = p->next;
        }
        // If no piece was visited both pointers are the same, and the first merge could delete the
        // piece the second would then read.
        if (firstVisited != p) mergeConsumerPiece(firstVisited);
        mergeConsumerPiece(p);
        return;
    }

    if (ownedByA(p->value)) {
        // The same single period booked twice by one activity: it spans two
        // requirement pieces.
        if (from == to && p->to == to) return;
        throw std::runtime_error("consume");
    }
    // Continue the activity's booking that ends just before: one record for
    // the whole consecutive run.
    if (p->from == from && p->prev && ownedByA(p->prev->value)) {
        const int u = p->prev->value;
        // Joining is possible only if both stretches rest on the same stack and the earlier record
        // is on top. With 5-6 booked and 7-8 to come, the pieces are fused, the old record is
        // dropped and the loop below books 5-8 anew. The residual was lowered before this point
        // for the new periods only, so widening from does not charge 5-6 twice.
        if (consumers[static_cast<size_t>(u)].below == p->value && static_cast<size_t>(u) + 1 == consumers.size()) {
            IntervalImpl* q = p->prev;
            const int below = consumers[static_cast<size_t>(u)].below;
            q->to = p->to;
            if (consumerCursor == p) consumerCursor = q;
            delete p;
            consumers.pop_back();
            q->value = below;
            p = q;
            from = q->from;
        }
    }
    p = IntervalImpl::split(p, from);
    while (p && p->from <= to) {
        const int old = p->value;
        consumers.push_back({a, old});
        p->value = static_cast<int>(consumers.size()) - 1;
        // The part of the piece beyond to keeps its former holder.
        if (p->to > to) IntervalImpl::split(p, to + 1)->value = old;
        p = p->next;
    }
}

// Follows each piece's stack from the top record down through below until -1, so all holders in
// from..to are found, not just the latest. An activity met in several pieces is filtered by
// addBlocker.
void MarvekImpl::addConsumerBlockers(SolutionRecord& record, int a, Resource& resource, int from, int to) {
    const std::vector<Resource::ConsumerRecord>& consumers = resource.consumers;
    for (IntervalImpl* p = resource.seekConsumer(from); p && p->from <= to; p = p->next) {
        for (int v = p->value; v >= 0 && static_cast<size_t>(v) < consumers.size();
             v = consumers[static_cast<size_t>(v)].below) {
            record.addBlocker(a, consumers[static_cast<size_t>(v)].activity);
        }
    }
}

// ---------------------------------------------------------------------------
// State

MarvekImpl::State::State(const std::string& name_, int index_) : Record(name_, index_), valueAt(0, INF, 0) {}

// Negative values are marks left by change, so the scan skips them to the next declared point and
// stretches the declared value up to it. With value 4 on 0-9, 5 from 10 and a mark at 3-9, the
// piece 0-2 is extended back to 0-9.
void MarvekImpl::State::reset() {
    valueAt.cursor = valueAt.first;
    IntervalImpl* p = valueAt.first;
    while (p && p->from <= touchedUntil && p != valueAt.last) {
        IntervalImpl* q = p->next;
        while (q->value < 0) q = q->next;
        const int next = q->from;
        valueAt.setKey(p->value, p->from, next - 1);
        // The edit may have merged q away: go on from the piece holding its start.
        p = valueAt.find(next);
    }
    touchedUntil = 0;
}

// Marks the rest of the piece from t with -a, so declared values must not be negative and a must
// be at least 1 for the mark to be recognised. A second mark at the same t throws: two activities
// cannot both change the state there.
void MarvekImpl::State::change(int t, int a) {
    IntervalImpl* p = valueAt.find(t);
    if (p->from == t) {
        if (p->value >= 0) return;  // a declared change point
        throw std::runtime_error("error in State::change.");
    }
    touchedUntil = std::max(touchedUntil, t);
    valueAt.setKey(-a, t, p->to);
}

void MarvekImpl::State::unchange(int t, int a) {
    (void)a;
    IntervalImpl* p = valueAt.find(t);
    if (p->from != t) {
        if (p->value >= 0) return;
        throw std::runtime_error("error in State::unchange.");
    }
    // A declared change point at t: change() left it alone, so must we.
    if (p->value >= 0) return;
    touchedUntil = std::max(touchedUntil, t);
    // Gives the marked stretch back to the piece before it.
    valueAt.setKey(p->prev->value, p->prev->from, p->to);
}

// ---------------------------------------------------------------------------
// Mode

MarvekImpl::Mode::Mode(const std::string& name_, int index_, int duration_)
    : Record(name_, index_), duration(duration_), maxBreak(0, duration_, 0), maxParallel(1, duration_, 1) {}

// Kind 0 sets the amount for units 1 to duration, kind 1 the amount for a pause after 0 to
// duration units. Limits outside are clipped, so 0..INF with duration 4 and kind 0 becomes 1..4; a
// range left empty by this throws. Returns the resource's slot, which all lists of the mode share.
int MarvekImpl::Mode::setRequirements(Resource& r, int amount, int from, int to, int kind, bool type) {
    if (kind != 0 && kind != 1) throw std::runtime_error("invalid arguments (setRequirements).");
    from = std::max(from, 1 - kind);
    to = std::min(to, duration);
    if (from < 0 || from > to || amount < 0) throw std::runtime_error("invalid arguments (setRequirements).");
    int slot;
    auto it = requirementPosition.find(r.index);
    if (it == requirementPosition.end()) {
        slot = requiredResources.size();
        requirementPosition.emplace(r.index, slot);
        requiredResources.append(&r);
        // Both functions are created at 0 even if only one is ever set, so occupy can read either
        // without a test.
        requirements.push_back({std::unique_ptr<DiscreteFunction>(new DiscreteFunction(1, duration, 0)),
                                std::unique_ptr<DiscreteFunction>(new DiscreteFunction(0, duration, 0))});
        requirementType.push_back(type);
    } else {
        slot = it->second;
        if (requirementType.test(slot) != type) throw std::runtime_error("inconsistent requirement-type declaration.");
    }
    RequirementPair& pair = requirements[static_cast<size_t>(slot)];
    (kind == 0 ? pair.perUnit : pair.perPause)->setKey(amount, from, to);
    return slot;
}

int MarvekImpl::Mode::setStateEntry(State& s, int value, bool isFrom) {
    int slot;
    auto it = statePosition.find(s.index);
    if (it == statePosition.end()) {
        slot = modeStates.size();
        statePosition.emplace(s.index, slot);
        modeStates.append(&s);
        fromValue.push_back(0);
        toValue.push_back(0);
    } else {
        slot = it->second;
    }
    (isFrom ? fromValue : toValue)[static_cast<size_t>(slot)] = value;
    return slot;
}

void MarvekImpl::Mode::computeSpans() {
    const int64_t d = duration;
    // Fewest periods: every period processes as many units as allowed.
    int64_t done = 0, periods = 0;
    while (done < d) {
        const IntervalImpl* p = maxParallel.find(static_cast<int>(done + 1));
        const int64_t c = std::max(p->value, 1);
        const int64_t top = std::min<int64_t>(p->to, d);
        // Rounded up: 5 units at 2 per period take 3 periods. The last period may run past the
        // piece, and the next round then starts from the unit after it.
        const int64_t n = (top - done + c - 1) / c;
        periods += n;
        done += n * c;
    }
    minSpan = static_cast<int>(std::min<int64_t>(periods, INF));
    // Longest: the duration plus every allowed pause, INF once it gets there.
    int64_t sum = d;
    for (const IntervalImpl* p = maxBreak.find(0); p && p->from <= d; p = p->next) {
        if (sum >= INF) break;
        // Pauses are possible before the first unit and after each one, so duration 3 with a break
        // of 2 at positions 0-3 gives 3 + 2 * 4 = 11.
        sum += static_cast<int64_t>(p->value) * (std::min<int64_t>(p->to, d) - p->from + 1);
    }
    maxSpan = static_cast<int>(std::min<int64_t>(sum, INF));
}

// ---------------------------------------------------------------------------
// Booking an execution

void MarvekImpl::occupy(int a, Mode& mode, const std::vector<ExecutionSegment>& pattern, int sign) {
    // The first entry of the pattern only fixes the start; work is read from the second entry on.
    // An undo must be given the same mode and pattern as the booking, because it recomputes the
    // same amounts with the sign turned.
    if (pattern.empty()) return;
    const bool book = sign == 1;
    const int s = book ? 1 : -1;
    const int t0 = pattern[0].start + 1;
    for (State* state : mode.modeStates) {
        if (book) {
            state->change(t0, a);
        } else {
            state->unchange(t0, a);
        }
    }
    const auto amount = [s](int64_t v) { return static_cast<int>(v * s); };
    for (int slot = 0; slot < mode.requiredResources.size(); ++slot) {
        Resource& r = *mode.requiredResources.at(slot);
        const bool perPeriod = mode.requirementType.test(slot);
        DiscreteFunction& perUnit = *mode.requirements[static_cast<size_t>(slot)].perUnit;
        DiscreteFunction& perPause = *mode.requirements[static_cast<size_t>(slot)].perPause;
        int64_t done = 0;
        IntervalImpl* p = perUnit.find(1);
        for (size_t i = 1; i < pattern.size(); ++i) {
            const ExecutionSegment& before = pattern[i - 1];
            const ExecutionSegment& seg = pattern[i];
            // The gap between two segments is a pause, and its demand depends on the units
            // finished so far.
            if (before.end < seg.start) {
                const int b = perPause.find(static_cast<int>(done))->value;
                if (b > 0) r.consume(before.end + 1, seg.start, amount(b), a);
            }
            const int64_t c = seg.count;
            if (c <= 0) continue;
            int t = seg.start;
            int64_t pending = 0;  // units already counted in period t + 1
            int held = 0;         // amount already booked in period t + 1 (per period)
            while (t < seg.end) {
                while (p && p->to <= done) p = p->next;
                if (!p) throw std::runtime_error("consume");
                if (pending == 0) {
                    // Books in one call as many full periods as fit both the segment and the
                    // current requirement piece.
                    const int64_t n = std::min<int64_t>(seg.end - t, (p->to - done) / c);
                    if (n > 0) {
                        r.consume(t + 1, static_cast<int>(t + n), amount(int64_t{p->value} * (perPeriod ? 1 : c)), a);
                        t += static_cast<int>(n);
                        done += n * c;
                    }
                    if (t < seg.end) {
                        // The piece ends inside a period. With 2 units per period, amount 4 for
                        // units 1-3 and 1 for units 4-6, period 1 books 8, period 2 books 4 for
                        // unit 3 and then 1 for unit 4, and period 3 books 2.
                        pending = (p->to - done) % c;
                        if (pending > 0) {
                            r.consume(t + 1, t + 1, amount(int64_t{p->value} * (perPeriod ? 1 : pending)), a);
                            held = p->value;
                            done += pending;
                        }
                    }
                } else {
                    // Counts the units of the split period filled once this piece has given its
                    // share, at most c. A demand per period books only the rise over what is held,
                    // so the period ends up with the largest amount among its pieces. If the
                    // period is still not full, the next piece continues it.
                    const int64_t take = std::min<int64_t>(c, p->to - done + pending);
                    if (!perPeriod) {
                        r.consume(t + 1, t + 1, amount(int64_t{p->value} * (take - pending)), a);
                    } else if (p->value > held) {
                        r.consume(t + 1, t + 1, amount(int64_t{p->value} - held), a);
                        held = p->value;
                    }
                    done += take - pending;
                    pending = take % c;
                    if (pending == 0) t += 1;
                }
            }
        }
    }
}
