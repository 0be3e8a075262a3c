// Solutions of the rcpsp engine: the schedule construction over resource
// usage profiles and the penalty evaluation. Every pool a construction uses
// is sized when the solution is made; a reset only relinks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sched/rcpsp.h"

namespace {

// Bumped by each reset, so a solution's old cause stamps go stale at once and its n-by-n stamp
// table need not be cleared. The first reset gets 1, which the zeroed stamps of a new solution do
// not match.
int g_serial = 0;

// Construction work arrays, one entry per resource.
struct WorkResource {
    // Outlives one entry and even one construction, so it can name a slot that has since been
    // given back; rcpsp_construct checks it before walking from it.
    int current = 0;   // segment containing the trial time
    int lockSeg = 0;   // segment containing the lock time
    int lockTime = -1; // -1: not locked
    // Predecessor whose completion is the lock time; 0 when not locked.
    int lockEntry = 0;
};
// Shared by all solutions, so only one construction can be under way at a time.
std::vector<WorkResource> g_work;

// Stored in ovPrev to mean "not listed". It has to differ from -1, which is the ovPrev of the
// list's first segment.
constexpr int kNotInOverload = -2;
constexpr int kNoTrial = -1;

// Index 0 stands for "no mode chosen" and takes no time.
int processing_time(const RcpspData& d, int am) { return am ? d.modes[d.activityModes[am].mode].time : 0; }

// The overload list is threaded through the segments by index. The caller makes sure x is not
// listed yet, since a second append would corrupt the links.
void ov_append(RcpspSolution& s, int x) {
    RcpspProfileSegment& g = s.segs[x];
    g.ovPrev = s.ovTail;
    g.ovNext = -1;
    if (s.ovTail >= 0)
        s.segs[s.ovTail].ovNext = x;
    else
        s.ovHead = x;
    s.ovTail = x;
    ++s.ovCount;
}

// Does nothing for a segment that is not listed, so callers may use it without testing first.
void ov_remove(RcpspSolution& s, int x) {
    RcpspProfileSegment& g = s.segs[x];
    if (g.ovPrev == kNotInOverload) return;
    if (g.ovPrev >= 0)
        s.segs[g.ovPrev].ovNext = g.ovNext;
    else
        s.ovHead = g.ovNext;
    if (g.ovNext >= 0)
        s.segs[g.ovNext].ovPrev = g.ovPrev;
    else
        s.ovTail = g.ovPrev;
    g.ovPrev = kNotInOverload;
    g.ovNext = -1;
    --s.ovCount;
}

bool in_overload(const RcpspSolution& s, int x) { return s.segs[x].ovPrev != kNotInOverload; }

// Segment of profile p that contains time x (from <= x < to), walking from `at`
// forward or backward.
int seek(const RcpspSolution& s, const RcpspProfile& p, int at, int x) {
    // `at` may be any segment of this profile, sentinels included, but must be linked in. A time
    // at or past the end of the last real segment yields the tail.
    int g = at;
    while (g != p.head && s.segs[g].from > x) g = s.segs[g].prev;
    // The head holds no usable time, so a walk that reaches it steps on to the first real segment.
    if (g == p.head) g = s.segs[p.head].next;
    while (g != p.tail && s.segs[g].to <= x) g = s.segs[g].next;
    return g;
}

// First segment for a search at time x: from whichever end is nearer.
int seek_from_end(const RcpspSolution& s, const RcpspProfile& p, int x) {
    // With a latest completion of 100, time 40 gives 80 < 100 and walks from the front, while time
    // 50 gives 100 and walks from the back.
    if (2LL * x < p.latestCompletion) return seek(s, p, s.segs[p.head].next, x);
    return seek(s, p, s.segs[p.tail].prev, x);
}

// Splits segment g at x (from < x < to); the right part is new and returned.
int split(RcpspSolution& s, RcpspProfile& p, int g, int x, int entry) {
    if (p.segTop >= p.segLimit) rcpsp_fatal("in split\n");
    // Slots are handed out in rising order. remove_placement counts on this to find the newest
    // splits at the top of the pool.
    int n = p.segTop++;
    RcpspProfileSegment& a = s.segs[g];
    RcpspProfileSegment& b = s.segs[n];
    // The copy takes over remaining amount, weight, lock and user list. Both halves then point at
    // the same chain of links; later users are put in front of each half's own head, so the shared
    // rest is not altered. Splitting [0,10) at 4 leaves [0,4) in g and puts [4,10) in n.
    b = a;
    b.from = x;
    b.splitBy = entry;
    b.prev = g;
    b.next = a.next;
    // The copied list links belong to the left half and must be dropped before the right half can
    // be appended on its own.
    b.ovPrev = kNotInOverload;
    b.ovNext = -1;
    // Has to come before a.next is overwritten, as it still needs the old right neighbour.
    s.segs[a.next].prev = n;
    a.next = n;
    a.to = x;
    if (in_overload(s, g)) ov_append(s, n);
    return n;
}

// Links refer to each other by index, so moving the block is harmless to them, but a pointer or
// reference into s.links does not survive this call.
void grow_links(RcpspSolution& s) {
    s.numLinks = std::max<int64_t>(2 * s.numLinks, 64);
    s.links = static_cast<RcpspUserLink*>(
        rcpsp_realloc(s.links, static_cast<size_t>(s.numLinks) * sizeof(RcpspUserLink)));
}

// Records the predecessors that bind e at `time`, meaning those whose completion plus lag is
// exactly that time. A predecessor completing at 7 with lag 2 is a cause for time 9 but not for
// 10. Immediate precedences count with lag 0.
void record_causes_at(const RcpspData& d, RcpspSolution& s, int e, int time) {
    for (int p : d.activities[e].predecessors) {
        const RcpspPrecedence& q = d.precedences[p];
        int lag = q.kind == RCPSP_IMMEDIATE ? 0 : q.lag;
        if (static_cast<int64_t>(s.completion[q.predecessor]) + lag == time) rcpsp_record_cause(s, q.predecessor, e);
    }
}

void place(const RcpspData& d, RcpspSolution& s, int e, int am, int t);
void remove_placement(const RcpspData& d, RcpspSolution& s, int e);

}  // namespace

// ---- Solution objects --------------------------------------------------------------

RcpspSolution::~RcpspSolution() {
    std::free(causes);
    std::free(effects);
    std::free(stamps);
    std::free(segs);
    std::free(links);
}

RcpspSolution* rcpsp_new_solution(const RcpspData& d) {
    RcpspSolution* s = new RcpspSolution();
    const int n = d.numActivities();
    // Activities are numbered from 1 and 0 means none, hence the extra row and column.
    const size_t w = static_cast<size_t>(n) + 1;
    s->n = n;
    s->mode.assign(w, 0);
    s->start.assign(w, 0);
    s->completion.assign(w, 0);
    s->prev.assign(w, 0);
    s->next.assign(w, 0);
    s->numCauses.assign(w, 0);
    s->numEffects.assign(w, 0);
    // Row b lists the causes of b, and only the first numCauses[b] entries are meaningful. The
    // stamps admit a pair once per reset, so a row of n + 1 entries cannot overflow.
    s->causes = static_cast<int*>(rcpsp_alloc(w * w * sizeof(int), __FILE__, __LINE__));
    s->effects = static_cast<int*>(rcpsp_alloc(w * w * sizeof(int), __FILE__, __LINE__));
    s->stamps = static_cast<int*>(rcpsp_alloc(w * w * sizeof(int), __FILE__, __LINE__));
    std::memset(s->stamps, 0, w * w * sizeof(int));
    const size_t gw = static_cast<size_t>(d.numGroups()) + 1;
    s->groupFirst.assign(gw, 0);
    s->groupLast.assign(gw, 0);
    s->groupPrev.assign(gw, 0);
    s->groupNext.assign(gw, 0);

    // Pools: per resource, two sentinels, the capacity segments (one more when
    // they stop short of the horizon) and per user its largest piece count + 2
    // splits (start, lock time, end of each piece).
    s->profiles.assign(d.resources.size(), RcpspProfile());
    int segTotal = 0;
    int64_t linkTotal = 0;
    size_t records = 0;
    for (int r = 1; r <= d.numResources(); ++r) {
        const RcpspResource& res = d.resources[r];
        RcpspProfile& p = s->profiles[r];
        p.resource = r;
        int users = static_cast<int>(res.users.size());
        int size = 2 + static_cast<int>(res.segments.size()) + 1 + res.splitBound + users;
        for (int u : res.users) {
            // Only one mode of a user is placed at a time, so the mode needing the most splits
            // decides. Each requirement counts its pieces plus one for the start; the lock split
            // is covered by `users` in the base size. A user with one requirement of 3 pieces thus
            // gets 4 + 1 = 5 slots.
            int most = 0;
            for (int am : d.activities[u].modes) {
                int k = 0;
                for (const RcpspRequirement& q : d.modes[d.activityModes[am].mode].requirements)
                    if (q.resource == r) k += static_cast<int>(q.pieces.size()) + 1;
                most = std::max(most, k);
            }
            size += most;
        }
        // Each profile owns the slice [segBase, segLimit) of the common segment array, and split
        // refuses to go past it.
        p.segBase = segTotal;
        p.segLimit = segTotal + size;
        segTotal += size;
        // Links: a placement adds one per segment it covers; a few per
        // split is the usual need, and the stack grows when a solution
        // needs more (kept across resets).
        linkTotal += 4LL * size;
    }
    for (int a = 1; a <= n; ++a) {
        size_t most = 0;
        for (int am : d.activities[a].modes)
            most = std::max(most, d.modes[d.activityModes[am].mode].requirements.size());
        // One placement record is written per requirement of a placed activity, so the largest
        // requirement count of each activity is summed.
        records += most;
    }
    s->numSegs = segTotal;
    s->segs = static_cast<RcpspProfileSegment*>(
        rcpsp_alloc(static_cast<size_t>(segTotal) * sizeof(RcpspProfileSegment), __FILE__, __LINE__));
    s->numLinks = linkTotal;
    s->links = static_cast<RcpspUserLink*>(
        rcpsp_alloc(static_cast<size_t>(linkTotal) * sizeof(RcpspUserLink), __FILE__, __LINE__));
    s->placements.reserve(records);
    // At most one violation is stored per constraint, so rcpsp_evaluate can fill this by index
    // without growing it.
    s->violations.assign(d.constraints.size(), RcpspViolation{0, 0, 0});
    // The segment array is still uninitialised here; the reset builds the sentinels and capacity
    // segments in it.
    rcpsp_reset_solution(d, *s);
    return s;
}

void rcpsp_free_solution(RcpspSolution* s) { delete s; }

// Empties the schedule, the profiles and the recorded causes but keeps the activity and group
// order, so the same order can be constructed again once modes are set.
void rcpsp_reset_solution(const RcpspData& d, RcpspSolution& s) {
    s.serial = ++g_serial;
    s.iteration = 0;
    s.time = 0.0;
    s.penalty = 0;
    std::fill(s.mode.begin(), s.mode.end(), 0);
    std::fill(s.start.begin(), s.start.end(), 0);
    std::fill(s.completion.begin(), s.completion.end(), 0);
    std::fill(s.numCauses.begin(), s.numCauses.end(), 0);
    std::fill(s.numEffects.begin(), s.numEffects.end(), 0);
    s.ovHead = s.ovTail = -1;
    s.ovCount = 0;
    s.numViolations = 0;
    s.placements.clear();
    s.linkTop = 0;
    for (int r = 1; r <= d.numResources(); ++r) {
        const RcpspResource& res = d.resources[r];
        RcpspProfile& p = s.profiles[r];
        p.latestCompletion = 0;
        // The first two slots of the slice are the sentinels, so real segments start at segBase +
        // 2.
        p.head = p.segBase;
        p.tail = p.segBase + 1;
        p.segTop = p.segBase + 2;
        // Links a new segment in just before the tail, so calls must come in time order. A user
        // index of -1 marks an empty user list.
        auto fresh = [&](int from, int to, int amount, int weight) {
            int g = p.segTop++;
            RcpspProfileSegment& x = s.segs[g];
            x = RcpspProfileSegment{from, to, amount, weight, 0, 0, s.segs[p.tail].prev, p.tail, kNotInOverload, -1, -1};
            s.segs[x.prev].next = g;
            s.segs[p.tail].prev = g;
        };
        // The sentinels have weight 0 and lie outside the usable times; they bound the walks and
        // carry no usage.
        s.segs[p.head] = RcpspProfileSegment{-1, 0, 0, 0, 0, 0, -1, p.tail, kNotInOverload, -1, -1};
        s.segs[p.tail] = RcpspProfileSegment{RCPSP_INF, RCPSP_INF, 0, 0, 0, 0, p.head, -1, kNotInOverload, -1, -1};
        int end = 0;
        for (const RcpspCapacity& c : res.segments) {
            fresh(c.from, c.to, c.amount, c.weight);
            end = c.to;
        }
        // Time past the declared capacity is unconstrained.
        fresh(end, RCPSP_INF - 1, RCPSP_INF, 0);
    }
}

void rcpsp_copy_modes(const RcpspData&, RcpspSolution& to, const RcpspSolution& from) { to.mode = from.mode; }

void rcpsp_copy_order(const RcpspData&, RcpspSolution& to, const RcpspSolution& from) {
    to.prev = from.prev;
    to.next = from.next;
    to.first = from.first;
    to.last = from.last;
    to.groupFirst = from.groupFirst;
    to.groupLast = from.groupLast;
    to.groupPrev = from.groupPrev;
    to.groupNext = from.groupNext;
    to.firstGroup = from.firstGroup;
    to.lastGroup = from.lastGroup;
}

// Copies order, modes, times and penalty only. Profiles, placement records, causes and violations
// stay as they are in `to`, so placements cannot be removed from the copy.
void rcpsp_copy_solution(const RcpspData& d, RcpspSolution& to, const RcpspSolution& from) {
    to.iteration = from.iteration;
    to.time = from.time;
    to.penalty = from.penalty;
    rcpsp_copy_order(d, to, from);
    rcpsp_copy_modes(d, to, from);
    to.start = from.start;
    to.completion = from.completion;
}

// A tie keeps the old best. The iteration and time of the comparison are noted whether or not the
// candidate wins.
bool rcpsp_keep_better(const RcpspData& d, RcpspSolution& best, const RcpspSolution& candidate, bool print) {
    bool better = candidate.penalty < best.penalty;
    if (better) {
        // Clears what the copy leaves alone, such as old causes and usage. It also zeroes
        // order-independent results like the penalty, so it must come before the copy.
        rcpsp_reset_solution(d, best);
        rcpsp_copy_solution(d, best, candidate);
        if (print)
            std::printf("(soft) penalty= %lld, time= %.2f(s),iteration= %d\n", static_cast<long long>(best.penalty),
                        best.time, best.iteration);
        std::fflush(stdout);
        rcpsp_tabu_clear_marks();
    }
    best.comparedIteration = candidate.iteration;
    best.comparedTime = candidate.time;
    return better;
}

// ---- Construction --------------------------------------------------------------------

void rcpsp_init_construction(const RcpspData& d) { g_work.assign(d.resources.size(), WorkResource()); }

void rcpsp_free_construction() { g_work.clear(); }

// Notes that a is a cause of b, in both directions. Index 0 and a self-reference are ignored, and
// a pair already noted since the last reset is skipped, so callers need not filter duplicates.
void rcpsp_record_cause(RcpspSolution& s, int a, int b) {
    if (a == b || a <= 0 || b <= 0) return;
    const size_t w = static_cast<size_t>(s.n) + 1;
    int& stamp = s.stamps[static_cast<size_t>(a) * w + b];
    if (stamp == s.serial) return;
    stamp = s.serial;
    s.causes[static_cast<size_t>(b) * w + s.numCauses[b]++] = a;
    s.effects[static_cast<size_t>(a) * w + s.numEffects[a]++] = b;
}

// Under rule 3 the mode follows that of another activity by position: if the reference uses its
// 2nd mode, this activity gets modes[1]. The result is 0 when the reference has no mode yet or
// this activity has no mode at that position.
int rcpsp_entry_mode(const RcpspData& d, const RcpspSolution& s, int a) {
    const RcpspActivity& act = d.activities[a];
    if (act.modeRule != 3) return s.mode[a];
    int ref = s.mode[act.ruleActivity];
    if (!ref) return 0;
    size_t pos = static_cast<size_t>(d.activityModes[ref].position);
    return pos >= 1 && pos <= act.modes.size() ? act.modes[pos - 1] : 0;
}

// Takes the largest completion plus lag, not below 0 and capped at RCPSP_INF. Predecessors must be
// placed already, because an unplaced one has completion 0 and contributes just its lag.
int rcpsp_earliest_start(const RcpspData& d, const RcpspSolution& s, int a) {
    int64_t t = 0;
    for (int p : d.activities[a].predecessors) {
        const RcpspPrecedence& q = d.precedences[p];
        int lag = q.kind == RCPSP_IMMEDIATE ? 0 : q.lag;
        t = std::max(t, static_cast<int64_t>(s.completion[q.predecessor]) + lag);
    }
    return static_cast<int>(std::min<int64_t>(t, RCPSP_INF));
}

namespace {

// Enters e at time t without testing whether it fits. For each requirement it saves the pool tops,
// cuts the profile at the needed times, charges the pieces and leaves a record from which
// remove_placement can undo exactly this step.
void place(const RcpspData& d, RcpspSolution& s, int e, int am, int t) {
    const RcpspMode& m = d.modes[d.activityModes[am].mode];
    for (const RcpspRequirement& q : m.requirements) {
        const int r = q.resource;
        RcpspProfile& p = s.profiles[r];
        WorkResource& w = g_work[r];
        // With the lock time equal to t there is no gap to reserve.
        const bool locked = w.lockTime >= 0 && w.lockTime < t;
        // Saved before any split or link is made, since removal rolls both pools back to these
        // values.
        const int segTop = p.segTop;
        const int64_t linkTop = s.linkTop;
        int g = seek(s, p, w.current, t);
        if (s.segs[g].from < t) g = split(s, p, g, t, e);
        int l = -1;
        if (locked) {
            l = seek(s, p, g, w.lockTime);
            if (s.segs[l].from < w.lockTime) l = split(s, p, l, w.lockTime, e);
            // Reserves the free part of the gap for e. A segment already locked by another
            // activity keeps its owner, and removal clears only the locks that carry e.
            for (int x = l; x != g; x = s.segs[x].next)
                if (s.segs[x].lockedBy == 0) s.segs[x].lockedBy = e;
        }
        s.placements.push_back({e, r, segTop, g, l, p.latestCompletion, linkTop});
        for (const RcpspPiece& pc : q.pieces) {
            int end = t + pc.to;
            int h = seek(s, p, g, t + pc.from);
            // Looking up end - 1 finds the segment holding the piece's final time unit, so a piece
            // that stops on a boundary needs no cut. With t = 5 and pc.to = 3, end is 8 and a
            // segment [5,10) becomes [5,8) and [8,10).
            int last = seek(s, p, h, end - 1);
            // The left half keeps the index `last`, so the loop below stops there and the new
            // right half is not charged.
            if (s.segs[last].to > end) split(s, p, last, end, e);
            for (int x = h;; x = s.segs[x].next) {
                RcpspProfileSegment& seg = s.segs[x];
                // Must precede the store, as growing may move the array.
                if (s.linkTop >= s.numLinks) grow_links(s);
                int64_t k = s.linkTop++;
                s.links[k] = RcpspUserLink{e, seg.users};
                seg.users = k;
                seg.remaining -= pc.amount;
                // Weight 0 marks capacity whose overuse costs nothing, so it stays off the list.
                // The membership test keeps a segment from being appended again by each further
                // user.
                if (seg.remaining < 0 && seg.weight != 0 && !in_overload(s, x)) ov_append(s, x);
                if (x == last) break;
            }
            g = last;
        }
        p.latestCompletion = std::max(p.latestCompletion, t + m.time);
    }
    s.start[e] = t;
    s.completion[e] = t + m.time;
}

// Only the most recently placed activity can be removed, and s.mode[e] must still be the mode it
// was placed with. Any mismatch with the records, user lists or splits is fatal, because the
// rollback would otherwise damage the profiles.
void remove_placement(const RcpspData& d, RcpspSolution& s, int e) {
    const int am = s.mode[e];
    const RcpspMode& m = d.modes[d.activityModes[am].mode];
    const int t = s.start[e];
    // Records were pushed in requirement order, so they come off the stack in reverse.
    for (size_t k = m.requirements.size(); k-- > 0;) {
        const RcpspRequirement& q = m.requirements[k];
        if (s.placements.empty()) rcpsp_fatal("\n");
        RcpspPlacementRecord rec = s.placements.back();
        s.placements.pop_back();
        if (rec.activity != e || rec.resource != q.resource) rcpsp_fatal("in delete 1\n");
        RcpspProfile& p = s.profiles[q.resource];
        int g = rec.startSeg;
        if (s.segs[g].from != t) rcpsp_fatal("in delete 1\n");
        // Users and amounts.
        for (const RcpspPiece& pc : q.pieces) {
            const int end = t + pc.to;
            int x = seek(s, p, g, t + pc.from);
            for (; x != p.tail && s.segs[x].from < end; x = s.segs[x].next) {
                RcpspProfileSegment& seg = s.segs[x];
                // New users go to the front of the list, so e must be at its head, with a link
                // made no earlier than this placement.
                if (seg.users < rec.linkTop || s.links[seg.users].activity != e) rcpsp_fatal("in delete 2\n");
                seg.users = s.links[seg.users].next;
                seg.remaining += pc.amount;
                if (seg.remaining >= 0) ov_remove(s, x);
            }
            g = x;
        }
        // Locks of the immediate-precedence gap (lock time, t].
        if (rec.lockSeg >= 0) {
            for (int x = rec.lockSeg; x != p.tail && s.segs[x].to <= t; x = s.segs[x].next)
                if (s.segs[x].lockedBy == e) s.segs[x].lockedBy = 0;
        }
        // Splits, newest first.
        for (int n = p.segTop - 1; n >= rec.segTop; --n) {
            RcpspProfileSegment& b = s.segs[n];
            if (b.splitBy != e) rcpsp_fatal("in delete 3\n");
            // Both halves have the same amounts and users again at this point, so stretching the
            // left neighbour over the right one restores the old segment.
            RcpspProfileSegment& a = s.segs[b.prev];
            a.to = b.to;
            a.next = b.next;
            s.segs[b.next].prev = b.prev;
            // A right half cut from an overloaded segment is still listed and must leave the list
            // before its slot is reused.
            ov_remove(s, n);
        }
        p.segTop = rec.segTop;
        s.linkTop = rec.linkTop;
        p.latestCompletion = rec.latest;
    }
    // Time 0 is also the unplaced state; the mode is left as it was.
    s.start[e] = 0;
    s.completion[e] = 0;
}

}  // namespace

void rcpsp_remove_placement(const RcpspData& d, RcpspSolution& s, int e) { remove_placement(d, s, e); }

// Returns true when e fits at t. Otherwise a positive backTo names the activity to back up to and
// backTime its new earliest time, backTo -1 means the horizon is reached, and backTo 0 means t has
// been raised for another attempt. The work entries of the mode's resources must be prepared
// first, as rcpsp_construct does.
bool rcpsp_try_place(const RcpspData& d, RcpspSolution& s, int e, int& t, int& backTo, int& backTime) {
    backTo = 0;
    const int am = rcpsp_entry_mode(d, s, e);
    const RcpspMode& m = d.modes[d.activityModes[am].mode];
    // Completion must lie strictly before the horizon: with horizon 100 and time 5, the latest
    // start accepted is 94.
    if (static_cast<int64_t>(t) + m.time >= d.horizon) {
        backTo = -1;
        return false;
    }
    // Collects the largest demand over all resources and pieces, so one retry can clear several
    // conflicts.
    int64_t need = t;
    for (const RcpspRequirement& q : m.requirements) {
        const int r = q.resource;
        RcpspProfile& p = s.profiles[r];
        WorkResource& w = g_work[r];
        if (w.lockTime >= 0) {
            // An activity started on r inside the gap [lock time, t) breaks the chain.
            for (int x = w.lockSeg; x != p.tail && s.segs[x].from < t; x = s.segs[x].next) {
                for (int64_t k = s.segs[x].users; k >= 0; k = s.links[k].next) {
                    int u = s.links[k].activity;
                    // Activities that began before the lock time may run on through the gap; only
                    // a start inside it counts.
                    if (u == e || s.start[u] < w.lockTime || s.start[u] >= t) continue;
                    int l = w.lockEntry;
                    if (l == 0) rcpsp_fatal("in trial 1\n");
                    // u must follow l and does not have to come before e, so u is the one to move:
                    // it is retried at t or later, out of the gap.
                    if (d.precedes(l, u) && !d.precedes(u, e)) {
                        rcpsp_record_cause(s, e, u);
                        backTo = u;
                        backTime = t;
                    } else {
                        int lt = processing_time(d, s.mode[l]);
                        rcpsp_record_cause(s, u, l);
                        rcpsp_record_cause(s, e, l);
                        record_causes_at(d, s, l, s.start[l]);
                        backTo = l;
                        // Moves l instead, just far enough to complete after u has started. If u
                        // starts at 10 and l takes 4, l is retried from 7 and completes at 11,
                        // which leaves u's start outside the gap.
                        backTime = s.start[u] - lt + 1;
                    }
                    return false;
                }
            }
        }
        w.current = seek(s, p, w.current, t);
        const RcpspProfileSegment& at = s.segs[w.current];
        // The segment at t is reserved by another activity, so e may not start before that
        // activity does.
        if (at.lockedBy != 0 && at.lockedBy != e) {
            rcpsp_record_cause(s, at.lockedBy, e);
            need = std::max<int64_t>(need, s.start[at.lockedBy]);
        }
        int g = w.current;
        for (const RcpspPiece& pc : q.pieces) {
            const int64_t lo = static_cast<int64_t>(t) + pc.from, hi = static_cast<int64_t>(t) + pc.to;
            g = seek(s, p, g, static_cast<int>(lo));
            for (int x = g; x != p.tail && s.segs[x].from < hi; x = s.segs[x].next) {
                const RcpspProfileSegment& seg = s.segs[x];
                // Weight RCPSP_INF marks a hard capacity. Overuse at any other weight is let
                // through here and priced in rcpsp_evaluate.
                if (seg.weight == RCPSP_INF && seg.remaining < pc.amount) {
                    for (int64_t k = seg.users; k >= 0; k = s.links[k].next) rcpsp_record_cause(s, s.links[k].activity, e);
                    // The piece must begin where the full segment ends. If the segment ends at 12
                    // and the piece begins 3 after the start, t has to be at least 9.
                    need = std::max<int64_t>(need, static_cast<int64_t>(seg.to) - pc.from);
                }
                g = x;
            }
        }
    }
    if (need > t) {
        t = static_cast<int>(std::min<int64_t>(need, RCPSP_INF));
        return false;
    }
    return true;
}

void rcpsp_place(const RcpspData& d, RcpspSolution& s, int e, int t) {
    // The mode is stored before placing because remove_placement later reads it to find the same
    // requirements.
    s.mode[e] = rcpsp_entry_mode(d, s, e);
    place(d, s, e, s.mode[e], t);
}

// Places the entries in list order, each at the first time that fits, and backs up when a chain of
// immediate precedences is broken. It expects a reset solution with order and modes set. On false
// the solution holds a partial schedule; on true the penalty still has to be evaluated.
bool rcpsp_construct(const RcpspData& d, RcpspSolution& s) {
    if (g_work.size() != d.resources.size()) rcpsp_init_construction(d);
    int e = s.first;
    int trial = kNoTrial;
    // Every back-up moves an entry later, so a construction that keeps backing
    // up ends at the horizon; the bound stops one that cycles first.
    int64_t backups = 0;
    // For horizon 100 and 9 activities this allows 100 + 64 * 10 = 740 back-ups.
    const int64_t maxBackups = static_cast<int64_t>(d.horizon) + 64LL * (d.numActivities() + 1);
    while (e) {
        // After a back-up the trial time is already set and must not be lowered to the earliest
        // start again.
        if (trial == kNoTrial) trial = rcpsp_earliest_start(d, s, e);
        const int am = rcpsp_entry_mode(d, s, e);
        if (!am) rcpsp_fatal("in trial 2\n");
        const RcpspMode& m = d.modes[d.activityModes[am].mode];
        for (const RcpspRequirement& q : m.requirements) {
            WorkResource& w = g_work[q.resource];
            // The work array still holds the locks of earlier entries, and both trial and
            // placement read them.
            w.lockTime = -1;
            w.lockEntry = 0;
        }
        // Locks of the immediate predecessors that use the same resource.
        const RcpspActivity& act = d.activities[e];
        for (int i = 0; i < static_cast<int>(act.predecessors.size()); ++i) {
            const RcpspPrecedence& q = d.precedences[act.predecessors[i]];
            if (q.kind != RCPSP_IMMEDIATE) continue;
            bool mine = false;
            for (const RcpspRequirement& x : m.requirements) mine = mine || x.resource == q.resource;
            int pm = s.mode[q.predecessor];
            if (!mine || !pm) continue;
            bool theirs = false;
            for (const RcpspRequirement& x : d.modes[d.activityModes[pm].mode].requirements)
                theirs = theirs || x.resource == q.resource;
            if (!theirs) continue;
            WorkResource& w = g_work[q.resource];
            int c = s.completion[q.predecessor];
            // The earliest completion wins, giving the widest gap: predecessors completing at 8
            // and 5 lock the resource from 5.
            if (w.lockTime < 0 || c < w.lockTime) {
                w.lockTime = c;
                w.lockEntry = q.predecessor;
            }
        }
        for (const RcpspRequirement& q : m.requirements) {
            WorkResource& w = g_work[q.resource];
            const RcpspProfile& p = s.profiles[q.resource];
            // The gap check walks forward only, so the starting segment must not lie after the
            // lock time.
            int at = w.lockTime >= 0 ? std::min(w.lockTime, trial) : trial;
            // Walk from where the previous entry stood on this resource when
            // that segment is still live (every slot below the pool top is).
            const bool live = w.current >= p.segBase + 2 && w.current < p.segTop;
            w.current = live ? seek(s, p, w.current, at) : seek_from_end(s, p, at);
            w.lockSeg = w.current;
        }
        int backTo = 0, backTime = 0;
        bool fits = false;
        for (;;) {
            int before = trial;
            fits = rcpsp_try_place(d, s, e, trial, backTo, backTime);
            // An unchanged trial time means another attempt would give the same answer, so the
            // loop ends.
            if (fits || backTo != 0 || trial == before) break;
        }
        if (backTo < 0) return false;
        if (fits) {
            rcpsp_place(d, s, e, trial);
            e = s.next[e];
            trial = kNoTrial;
            continue;
        }
        if (backTo == 0 || ++backups > maxBackups) return false;
        // Back up: undo placements in reverse order down to backTo.
        record_causes_at(d, s, e, rcpsp_earliest_start(d, s, e));
        int x = e;
        // e itself is not placed, so removal begins with the entry before it and ends with backTo
        // included. Following prev gives the reverse of the placement order, which
        // remove_placement demands.
        while (x != backTo) {
            x = s.prev[x];
            if (x == 0) rcpsp_fatal("in trial 3\n");
            // Done before the removal, while the predecessors' completions are still in place.
            record_causes_at(d, s, x, rcpsp_earliest_start(d, s, x));
            remove_placement(d, s, x);
        }
        e = backTo;
        // backTime alone could be too early for the predecessors, so the later of the two counts.
        trial = std::max(backTime, rcpsp_earliest_start(d, s, e));
    }
    for (int a = 1; a <= d.numActivities(); ++a) {
        if (a == s.first) continue;
        // Looks first for predecessors that explain the actual start. If an activity has no cause
        // at all, the predecessors that set its earliest start are used instead.
        record_causes_at(d, s, a, s.start[a]);
        if (s.numCauses[a] == 0) record_causes_at(d, s, a, rcpsp_earliest_start(d, s, a));
    }
    return true;
}

// ---- Evaluation --------------------------------------------------------------------------

void rcpsp_evaluate(const RcpspData& d, RcpspSolution& s) {
    int64_t total = 0;
    for (int x = s.ovHead; x >= 0; x = s.segs[x].ovNext) total = rcpsp_add_penalty(total, rcpsp_segment_penalty(s.segs[x]));
    s.numViolations = 0;
    for (int c = 1; c <= d.numConstraints(); ++c) {
        const RcpspConstraint& k = d.constraints[c];
        // Wide enough to sum many products of coefficient and time without overflow; the value is
        // saturated only when stored.
        __int128 lhs = 0;
        for (const RcpspTerm& t : k.terms) {
            int am = s.mode[t.activity];
            int mode = am ? d.activityModes[am].mode : 0;
            // A term with mode 0 applies whatever the mode, others only when the activity uses
            // that very mode.
            if (t.mode != 0 && t.mode != mode) continue;
            switch (t.kind) {
            case RCPSP_TERM_MODE: lhs += t.coefficient; break;
            case RCPSP_TERM_START: lhs += static_cast<int64_t>(t.coefficient) * s.start[t.activity]; break;
            case RCPSP_TERM_COMPLETION: lhs += static_cast<int64_t>(t.coefficient) * s.completion[t.activity]; break;
            case RCPSP_TERM_PROCESSING:
                lhs += static_cast<int64_t>(t.coefficient) * (mode ? d.modes[mode].time : 0);
                break;
            default: break;
            }
        }
        const int64_t pen = rcpsp_violation_penalty(k, lhs);
        if (pen > 0) {
            total = rcpsp_add_penalty(total, pen);
            s.violations[static_cast<size_t>(s.numViolations++)] = RcpspViolation{c, rcpsp_saturate(lhs), pen};
        }
    }
    // Adds to the value already there, which a reset sets to 0.
    s.penalty = rcpsp_add_penalty(s.penalty, total);
}
