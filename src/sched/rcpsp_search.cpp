// Tabu search of the rcpsp engine: random numbers, the reactive tabu list,
// the activity-list edits, move nomination and one search step.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sched/rcpsp.h"

// ---- Random numbers ----------------------------------------------------------------

namespace {
// Must stay between 1 and 2147483646, because the generator multiplies it and would never leave 0.
int g_random = 1;
}

// Computes 48271 * state mod 2147483647 without leaving 32 bits: the modulus is 48271 * 44488 +
// 3399, so splitting the state by 44488 keeps both products in range, and a result of 0 or less is
// lifted by one modulus. The range lo..hi must not be empty, as its size is a divisor.
int rcpsp_random_int(int lo, int hi) {
    const int q = 44488, r = 3399, m = 2147483647;
    int h = g_random / q, l = g_random % q;
    g_random = 48271 * l - r * h;
    if (g_random <= 0) g_random += m;
    // Cuts the state range into equal buckets, so the high part of the state decides. For 0..999
    // the bucket is 2147484 wide; the largest state, 2147483646, gives 999 and not 1000. A range
    // of one value still advances the state.
    return g_random / (2147483646 / (hi - lo + 1) + 1) + lo;
}

void rcpsp_random_seed(int seed) {
    // A state of 0 (or a multiple of the modulus) would stay 0 for ever.
    long long s = seed % 2147483647LL;
    // The remainder takes the sign of the seed, so -1 is folded to 2147483646.
    if (s < 0) s += 2147483647LL;
    g_random = s == 0 ? 1 : static_cast<int>(s);
    // One draw is thrown away, so that the seed itself is not the state the first caller starts
    // from; seed 1 leaves 48271.
    rcpsp_random_int(0, 1);
}

int rcpsp_random_state() { return g_random; }

// ---- Tabu list ---------------------------------------------------------------------

namespace {
// Per-attribute memory. penalty, change and count describe the last time the attribute was chosen,
// while nominated is the clock of the last step that evaluated a move with it.
struct TabuAttribute {
    int lastUse;
    int nominated;
    int64_t penalty;
    int64_t change;
    int count;
    int markPos;  // position in the marked list, -1 not marked
};

// t is the step clock and T the tenure. C counts the attributes first used since clock R, and D is
// raised once a repetition has been seen since then. sum and max only feed the statistics. Slot 0
// of attr is not used as an attribute.
struct TabuState {
    std::vector<TabuAttribute> attr;  // 1 .. n
    int n = 0;
    int t = 0, T = 1, C = 0, R = 0;
    bool D = false;
    std::vector<int> marked;
    int64_t sum = 0;
    int max = 0;
} g_tabu;

// Constant-time removal: the last marked attribute moves into the gap. Its position is written
// before that of a is set to -1, so the result is also right when a is itself the last one. The
// order of the marked list is not kept.
void unmark(int a) {
    TabuAttribute& x = g_tabu.attr[a];
    if (x.markPos < 0) return;
    int last = g_tabu.marked.back();
    g_tabu.marked[x.markPos] = last;
    g_tabu.attr[last].markPos = x.markPos;
    g_tabu.marked.pop_back();
    x.markPos = -1;
}

void mark(int a) {
    TabuAttribute& x = g_tabu.attr[a];
    if (x.markPos >= 0) return;
    x.markPos = static_cast<int>(g_tabu.marked.size());
    g_tabu.marked.push_back(a);
}
}  // namespace

void rcpsp_tabu_init(int attributes) {
    g_tabu = TabuState();
    g_tabu.n = attributes;
    g_tabu.attr.assign(static_cast<size_t>(attributes) + 1, TabuAttribute{});
    g_tabu.marked.reserve(static_cast<size_t>(attributes));
    rcpsp_tabu_reset(1);
}

// The clock is zeroed first because rcpsp_tabu_clear_marks copies it into R. Every markPos is
// already -1 when the marked list is emptied, so the two stay in agreement.
void rcpsp_tabu_reset(int tenure) {
    g_tabu.t = 0;
    for (TabuAttribute& x : g_tabu.attr) x = TabuAttribute{RCPSP_UNSET, 0, RCPSP_NO_PENALTY, RCPSP_NO_PENALTY, 0, -1};
    g_tabu.marked.clear();
    g_tabu.T = std::max(1, tenure);
    g_tabu.sum = 0;
    g_tabu.max = 0;
    rcpsp_tabu_clear_marks();
}

// Starts a new observation period at the present clock. Tenure, last uses and recorded penalties
// stay as they are, so attributes that are tabu remain tabu.
void rcpsp_tabu_clear_marks() {
    g_tabu.D = false;
    g_tabu.R = g_tabu.t;
    g_tabu.C = 0;
    for (int a : g_tabu.marked) g_tabu.attr[a].markPos = -1;
    g_tabu.marked.clear();
}

void rcpsp_tabu_nominate(int a) { g_tabu.attr[a].nominated = g_tabu.t; }

// With last use 10 and tenure 3 an attribute is tabu up to and including clock 13 and free at 14.
// The sum is taken in 64 bits so that no pair of int values can overflow it.
bool rcpsp_tabu_is_tabu(int a) {
    return static_cast<int64_t>(g_tabu.t) <= static_cast<int64_t>(g_tabu.attr[a].lastUse) + g_tabu.T;
}

// A new best is admitted in both modes. Otherwise, and only in the reactive mode, the trial must
// beat the penalty recorded at the attribute's last use, neither change may be a worsening, and at
// least one must be a real gain: recorded penalty 50 and change -3 admit a trial of 45 with change
// 0.
bool rcpsp_tabu_aspiration(bool plainTabu, int64_t bestPenalty, int64_t trialPenalty, int64_t change, int a) {
    if (trialPenalty < bestPenalty) return true;
    const TabuAttribute& x = g_tabu.attr[a];
    if (plainTabu || trialPenalty >= x.penalty || change > 0) return false;
    return x.change <= 0 && x.change + change < 0;
}

// Must run after the step's nominations and before the clock advances, since it compares nominated
// with t. The old record of a is used throughout the tenure adjustment, which is why it is
// overwritten only at the end.
void rcpsp_tabu_update(bool plainTabu, int a, int64_t penalty, int64_t change) {
    TabuState& g = g_tabu;
    if (!plainTabu) {
        int j = 0;
        TabuAttribute& x = g.attr[a];
        if (x.lastUse <= g.R) ++g.C;
        // Once 90 percent of the attributes have been used, a new period begins; with 10
        // attributes the ninth one triggers it. R then equals the clock, so the repetition test
        // further down cannot hold in this step.
        if (100LL * g.C >= 90LL * g.n) rcpsp_tabu_clear_marks();
        // The chosen attribute was tabu and got through by aspiration, a sign that the tenure is
        // too long, so it is shortened by one.
        if (rcpsp_tabu_is_tabu(a)) {
            unmark(a);
            j = -1;
        }
        if (g.D) {
            bool some = false, mine = false;
            // Collects the marked attributes that could have been chosen in this step. unmark
            // moves the last entry into position k, so k advances only when nothing was removed.
            for (size_t k = 0; k < g.marked.size();) {
                int b = g.marked[k];
                if (!rcpsp_tabu_is_tabu(b) && g.attr[b].nominated == g.t) {
                    some = true;
                    mine = mine || b == a;
                    unmark(b);
                } else {
                    ++k;
                }
            }
            // Another attribute was chosen although a marked one was free, so the suspected cycle
            // is broken and the observation starts afresh.
            if (some && !mine) {
                rcpsp_tabu_clear_marks();
            } else {
                if (mine) ++j;
                // Only a first use in this period that made the solution worse is marked.
                if (x.lastUse <= g.R && change >= 1) mark(a);
            }
        }
        // The attribute was already used in this period and no new one has joined since, so the
        // search is going round in a fixed set. The tenure grows, and D turns on the check of
        // marked attributes for later steps.
        if (x.lastUse > g.R && x.count == g.C) {
            ++j;
            g.D = true;
        }
        // j lies between -1 and 2: a marked attribute that is also a repetition takes a tenure of
        // 5 to 7.
        g.T = std::max(1, g.T + j);
    }
    TabuAttribute& x = g.attr[a];
    // The recorded time is shifted by -1, 0 or 1, which varies the effective tenure. At clock 10
    // with tenure 3 the attribute is tabu up to 12, 13 or 14. The draw is made in plain mode too.
    x.lastUse = g.t + rcpsp_random_int(-1, 1);
    if (!plainTabu) {
        x.penalty = penalty;
        x.change = change;
        x.count = g.C;
    }
}

void rcpsp_tabu_shorten() {
    if (g_tabu.T > 1) --g_tabu.T;
}

// Adds the tenure in force at each step, so that sum divided by t is the average over the steps.
void rcpsp_tabu_advance() {
    ++g_tabu.t;
    g_tabu.sum += g_tabu.T;
    g_tabu.max = std::max(g_tabu.max, g_tabu.T);
}

void rcpsp_tabu_print_statistics() {
    // Without a step there is no average, and the division would be by zero.
    if (g_tabu.t > 0)
        std::printf("# tabu tenure = %.2f/%d (average/max)\n", static_cast<double>(g_tabu.sum) / g_tabu.t, g_tabu.max);
}

int rcpsp_tabu_tenure() { return g_tabu.T; }
int rcpsp_tabu_clock() { return g_tabu.t; }
bool rcpsp_tabu_marked(int a) { return g_tabu.attr[a].markPos >= 0; }
int rcpsp_tabu_marked_count() { return static_cast<int>(g_tabu.marked.size()); }

// ---- Activity list -------------------------------------------------------------------

namespace {

// Unlinks the run of entries [a, b] from the activity list.
void cut(RcpspSolution& s, int a, int b) {
    // 0 stands for no neighbour, in which case the list's own first or last is adjusted. Links
    // inside the run are left alone, so it can be pasted back whole; a must not stand after b.
    int p = s.prev[a], n = s.next[b];
    if (p) s.next[p] = n; else s.first = n;
    if (n) s.prev[n] = p; else s.last = p;
    s.prev[a] = 0;
    s.next[b] = 0;
}

// Links the run [a, b] just before entry ref (ref 0: at the end).
void paste_before(RcpspSolution& s, int a, int b, int ref) {
    int p = ref ? s.prev[ref] : s.last;
    s.prev[a] = p;
    s.next[b] = ref;
    if (p) s.next[p] = a; else s.first = a;
    if (ref) s.prev[ref] = b; else s.last = b;
}

// The entry after ref is read when the call is made, so the run must already be cut out. If ref is
// last, its next is 0 and the run goes to the end.
void paste_after(RcpspSolution& s, int a, int b, int ref) { paste_before(s, a, b, s.next[ref]); }

// The cluster leaves both the cluster list and the activity list. groupFirst and groupLast are
// kept, because the paste functions need them to find the run again. This relies on the members of
// a cluster standing next to each other.
void group_cut(RcpspSolution& s, int g) {
    int p = s.groupPrev[g], n = s.groupNext[g];
    if (p) s.groupNext[p] = n; else s.firstGroup = n;
    if (n) s.groupPrev[n] = p; else s.lastGroup = p;
    s.groupPrev[g] = s.groupNext[g] = 0;
    cut(s, s.groupFirst[g], s.groupLast[g]);
}

// g must have been cut out before. The activity run is placed before the first member of h, so
// both lists show the same order.
void group_paste_before(RcpspSolution& s, int g, int h) {
    int p = s.groupPrev[h];
    s.groupPrev[g] = p;
    s.groupNext[g] = h;
    if (p) s.groupNext[p] = g; else s.firstGroup = g;
    s.groupPrev[h] = g;
    paste_before(s, s.groupFirst[g], s.groupLast[g], s.groupFirst[h]);
}

void group_paste_after(RcpspSolution& s, int g, int h) {
    int n = s.groupNext[h];
    s.groupPrev[g] = h;
    s.groupNext[g] = n;
    if (n) s.groupPrev[n] = g; else s.lastGroup = g;
    s.groupNext[h] = g;
    paste_after(s, s.groupFirst[g], s.groupLast[g], s.groupLast[h]);
}

// Removes entry x from its group g (which keeps at least one member).
void delete_act(RcpspSolution& s, int g, int x) {
    if (s.groupFirst[g] == s.groupLast[g]) rcpsp_fatal("error: in deleteAct");
    // The cluster's ends move inwards while the links of x are still in place; after the cut they
    // would read as 0.
    if (s.groupFirst[g] == x) s.groupFirst[g] = s.next[x];
    if (s.groupLast[g] == x) s.groupLast[g] = s.prev[x];
    cut(s, x, x);
}

void insert_one_before(const RcpspData& d, RcpspSolution& s, int g, int x, int ref) {
    if (d.activities[ref].group != g) rcpsp_fatal("error: in insertOneActBefore");
    paste_before(s, x, x, ref);
    // Keeps the cluster's run complete when x becomes its new first member; insert_one_after does
    // the same for the last.
    if (s.groupFirst[g] == ref) s.groupFirst[g] = x;
}

void insert_one_after(const RcpspData& d, RcpspSolution& s, int g, int x, int ref) {
    if (d.activities[ref].group != g) rcpsp_fatal("error: in insertOneActAfter");
    paste_after(s, x, x, ref);
    if (s.groupLast[g] == ref) s.groupLast[g] = x;
}

// True when entry a stands before entry b inside group g.
bool stands_before(const RcpspSolution& s, int g, int a, int b) {
    // The walk ends at the cluster's last member, not at the end of the list. Equal entries give
    // true, because a is tested first.
    for (int x = s.groupFirst[g];; x = s.next[x]) {
        if (x == a) return true;
        if (x == b) return false;
        if (x == s.groupLast[g]) return false;
    }
}

// Random order of items under precedences (Kahn's method with a uniform
// choice among the ready ones). Returns the count placed.
template <class Succ>
int random_topological(std::vector<int>& items, std::vector<int>& indeg, Succ succ, std::vector<int>& out) {
    std::vector<int> ready;
    // indeg is used up by the run. It must count each relation as often as succ reports it,
    // otherwise an item is released too early or never. Items on a cycle do not become ready, so a
    // count below items.size() reveals the cycle.
    for (int x : items)
        if (indeg[x] == 0) ready.push_back(x);
    int placed = 0;
    while (!ready.empty()) {
        int k = rcpsp_random_int(0, static_cast<int>(ready.size()) - 1);
        int x = ready[k];
        // The order of the ready list does not matter for a uniform choice, so the gap is filled
        // with its last element.
        ready[k] = ready.back();
        ready.pop_back();
        out.push_back(x);
        ++placed;
        succ(x, [&](int y) {
            if (--indeg[y] == 0) ready.push_back(y);
        });
    }
    return placed;
}

// Next data line of a restart file: lines beginning with '#' are skipped; the
// first integer of the line is read and the rest dropped.
bool read_restart_int(FILE* f, int& value) {
    for (;;) {
        int c = std::fgetc(f);
        if (c == EOF) return false;
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(f);
            continue;
        }
        if (c == '\n' || c == ' ' || c == '\t' || c == '\r') continue;
        std::ungetc(c, f);
        // c still holds the first character of the number, not a line break, so the loop after
        // this reads up to the end of the line. A line that does not start with an integer fails.
        if (std::fscanf(f, "%d", &value) != 1) return false;
        while (c != '\n' && c != EOF) c = std::fgetc(f);
        return true;
    }
}

}  // namespace

// Rebuilds the cluster data from the activity list alone. Clusters are ranked by their first
// entry, and groupLast moves on with each member, so the runs are right only if the members of a
// cluster stand together. Needed after any change that bypasses the cluster functions.
void rcpsp_link_groups(const RcpspData& d, RcpspSolution& s) {
    std::fill(s.groupFirst.begin(), s.groupFirst.end(), 0);
    std::fill(s.groupLast.begin(), s.groupLast.end(), 0);
    s.firstGroup = s.lastGroup = 0;
    for (int x = s.first; x; x = s.next[x]) {
        int g = d.activities[x].group;
        if (!s.groupFirst[g]) {
            s.groupFirst[g] = x;
            s.groupPrev[g] = s.lastGroup;
            s.groupNext[g] = 0;
            if (s.lastGroup) s.groupNext[s.lastGroup] = g; else s.firstGroup = g;
            s.lastGroup = g;
        }
        s.groupLast[g] = x;
    }
}

namespace {
// Replaces the whole order. Each activity has to occur exactly once in the list: a second
// occurrence would overwrite the links of the first.
void set_list(const RcpspData& d, RcpspSolution& s, const std::vector<int>& list) {
    s.first = s.last = 0;
    for (int x : list) {
        s.prev[x] = s.last;
        s.next[x] = 0;
        if (s.last) s.next[s.last] = x; else s.first = x;
        s.last = x;
    }
    rcpsp_link_groups(d, s);
}
}  // namespace

// Works on two levels: first a random order inside each cluster, then one of the clusters
// themselves. Joining the inner orders keeps each cluster in one run, as the cluster functions
// require.
void rcpsp_random_order(const RcpspData& d, RcpspSolution& s) {
    const int n = d.numActivities(), ng = d.numGroups();
    // Members of each group.
    std::vector<int> indeg(static_cast<size_t>(n) + 1, 0);
    std::vector<std::vector<int>> inner(static_cast<size_t>(ng) + 1);
    for (int g = 1; g <= ng; ++g) {
        std::vector<int> members = d.groups[g].members;
        // Only relations inside the cluster count here, and the successor callback filters in the
        // same way; relations between clusters are left to the second level.
        for (int x : members)
            for (int p : d.activities[x].predecessors)
                if (d.activities[d.precedences[p].predecessor].group == g) ++indeg[x];
        int placed = random_topological(members, indeg,
                                        [&](int x, auto f) {
                                            for (int p : d.activities[x].successors) {
                                                int y = d.precedences[p].successor;
                                                if (d.activities[y].group == g) f(y);
                                            }
                                        },
                                        inner[g]);
        if (placed < static_cast<int>(members.size()))
            rcpsp_fatal("error: Precedence relation (activities): not partial order.\n");
    }
    // Groups: the source's first, the sink's last.
    const int gs = d.activities[1].group, gt = d.activities[n].group;
    std::vector<int> gdeg(static_cast<size_t>(ng) + 1, 0), items, order;
    for (int g = 1; g <= ng; ++g) gdeg[g] = static_cast<int>(d.groups[g].predecessors.size());
    // The source cluster is placed by hand, so its successors are released here. This has to
    // precede the topological run, which collects its ready items at the start.
    for (int h : d.groups[gs].successors) --gdeg[h];
    for (int g = 1; g <= ng; ++g)
        if (g != gs && g != gt) items.push_back(g);
    order.push_back(gs);
    int placed = 1 + random_topological(items, gdeg,
                                        [&](int g, auto f) {
                                            // The sink cluster is appended afterwards. If its
                                            // count were allowed to drop to 0 here, it would be
                                            // placed twice.
                                            for (int h : d.groups[g].successors)
                                                if (h != gt) f(h);
                                        },
                                        order);
    // Source and sink activity may share one cluster, which is then already in the order.
    if (gt != gs) {
        order.push_back(gt);
        ++placed;
    }
    if (placed < ng) rcpsp_fatal("error: Precedence relation (clusters): not partial order.\n");
    std::vector<int> list;
    list.reserve(static_cast<size_t>(n));
    for (int g : order) list.insert(list.end(), inner[g].begin(), inner[g].end());
    set_list(d, s, list);
}

// A restart file takes precedence over a given order, and a random order is the last resort.
// Activities 1 and n are fixed at the ends in the first two cases. Because rcpsp_initial_modes
// reads on from the same file, this function has to run before it.
void rcpsp_initial_order(const rcpsp_options& o, const RcpspData& d, RcpspSolution& s, const int* order, int length) {
    const int n = d.numActivities();
    std::vector<int> list;
    if (o.loadFile) {
        std::vector<int> rows;
        int v = 0;
        for (int k = 0; k < n && read_restart_int(o.loadFile, v); ++k) rows.push_back(v);
        if (static_cast<int>(rows.size()) != n) rcpsp_fatal("error: restart file: %d activities expected.\n", n);
        list.push_back(1);
        std::vector<char> seen(static_cast<size_t>(n) + 1, 0);
        seen[1] = seen[n] = 1;
        // The first and last rows are read but not used. For n = 5 the three rows between must be
        // 2, 3 and 4 in some order; 1, 5 and repeats are refused.
        for (int k = 1; k + 1 < n; ++k) {
            int x = rows[k];
            if (x < 2 || x >= n || seen[x]) rcpsp_fatal("error: restart file: invalid activity %d in order.\n", x);
            seen[x] = 1;
            list.push_back(x);
        }
        list.push_back(n);
    } else if (order && length > 0) {
        list.push_back(1);
        for (int k = 0; k < length; ++k)
            list.push_back(rcpsp_name_lookup(d, "a" + std::to_string(order[k]), RCPSP_NAME_ACTIVITY));
        list.push_back(n);
    } else {
        rcpsp_random_order(d, s);
        return;
    }
    set_list(d, s, list);
}

int64_t rcpsp_greatest_capacity(const RcpspData& d, int r) {
    int64_t most = 0;
    int end = 0;
    for (const RcpspCapacity& c : d.resources[r].segments) {
        // Segments that are empty or begin at or after the horizon cannot limit anything.
        if (c.from >= d.horizon || c.to <= c.from) continue;
        // A soft segment can be exceeded at a cost and an infinite one has no limit, so either
        // makes every amount possible.
        if (c.weight != RCPSP_INF || c.amount == RCPSP_INF) return RCPSP_INF;
        most = std::max<int64_t>(most, c.amount);
        end = std::max(end, c.to);
    }
    // Time past the declared capacity is unconstrained.
    return end < d.horizon ? RCPSP_INF : most;
}

// A necessary test only: each piece is held against the greatest capacity of its resource,
// regardless of time and of other activities. A mode without requirements passes.
bool rcpsp_mode_can_run(const RcpspData& d, int mode) {
    for (const RcpspRequirement& q : d.modes[mode].requirements) {
        const int64_t most = rcpsp_greatest_capacity(d, q.resource);
        for (const RcpspPiece& pc : q.pieces)
            if (pc.to > pc.from && pc.amount > most) return false;
    }
    return true;
}

void rcpsp_initial_modes(const rcpsp_options& o, const RcpspData& d, RcpspSolution& s, const int* modes) {
    const int n = d.numActivities();
    std::vector<int> runnable;
    for (int a = 1; a <= n; ++a) {
        const RcpspActivity& act = d.activities[a];
        const int count = static_cast<int>(act.modes.size());
        // -2 asks for a random mode. A caller's table may contain it as well, and activities 1 and
        // n keep it even when a table is given. A value from the file that is below 1 is refused.
        int pos = -2;
        if (o.loadFile) {
            if (!read_restart_int(o.loadFile, pos) || pos < 1 || pos > count)
                rcpsp_fatal("error: restart file: invalid mode of %s.\n", act.name.c_str());
        } else if (a != 1 && a != n && modes) {
            pos = modes[a];
        }
        // A random mode among those that fit their resources somewhere (all
        // of them when none does: the construction then reports the failure).
        if (pos == -2) {
            runnable.clear();
            for (int k = 1; k <= count; ++k)
                if (rcpsp_mode_can_run(d, d.activityModes[act.modes[static_cast<size_t>(k) - 1]].mode))
                    runnable.push_back(k);
            // Each branch makes exactly one draw. When all modes or none can run, the draw is over
            // all of them.
            if (runnable.empty() || static_cast<int>(runnable.size()) == count)
                pos = rcpsp_random_int(1, count);
            else
                pos = runnable[static_cast<size_t>(rcpsp_random_int(1, static_cast<int>(runnable.size()))) - 1];
        }
        if (pos < 1 || pos > count) rcpsp_fatal("error: invalid specification: activity %s's mode.\n", act.name.c_str());
        // pos counts from 1 within the activity's own modes, whereas the solution stores the index
        // into activityModes.
        s.mode[a] = act.modes[static_cast<size_t>(pos) - 1];
    }
}

// Brings g in front of h. Returns false, with the order unchanged, if the clusters are the same,
// if h has to precede g, or if g does not stand after h.
bool rcpsp_move_group_before(const RcpspData& d, RcpspSolution& s, int g, int h) {
    if (g == h || d.groupPrecedes(h, g)) return false;
    for (int x = s.groupNext[h]; x != g; x = s.groupNext[x])
        if (x == 0 || x == s.lastGroup) return false;
    // Clusters between the two that must precede g go ahead of h first. In h x y g with x before
    // g, the order becomes x h y g and then x g h y. The next cluster is read before the cut,
    // which clears the links.
    for (int x = s.groupNext[h]; x != g;) {
        int next = s.groupNext[x];
        if (d.groupPrecedes(x, g)) {
            group_cut(s, x);
            group_paste_before(s, x, h);
        }
        x = next;
    }
    group_cut(s, g);
    group_paste_before(s, g, h);
    return true;
}

// Mirror image of rcpsp_move_group_before: the walk runs backwards from h, and each cluster that
// must follow g is pasted directly after h, so those moved keep their relative order.
bool rcpsp_move_group_after(const RcpspData& d, RcpspSolution& s, int g, int h) {
    if (g == h || d.groupPrecedes(g, h)) return false;
    for (int x = s.groupPrev[h]; x != g; x = s.groupPrev[x])
        if (x == 0 || x == s.firstGroup) return false;
    for (int x = s.groupPrev[h]; x != g;) {
        int prev = s.groupPrev[x];
        if (d.groupPrecedes(g, x)) {
            group_cut(s, x);
            group_paste_after(s, x, h);
        }
        x = prev;
    }
    group_cut(s, g);
    group_paste_after(s, g, h);
    return true;
}

bool rcpsp_insert_before(const RcpspData& d, RcpspSolution& s, int g, int a, int b) {
    if (d.activities[a].group != g || d.activities[b].group != g) rcpsp_fatal("error: in insertActBefore");
    // Past this line b is known to stand before a, so the walk from b is sure to meet a. The
    // cluster also has two members at least, as delete_act demands.
    if (a == b || d.precedes(b, a) || stands_before(s, g, a, b)) return false;
    // Entries that must precede a are carried along in their present order, each placed just
    // before b. The neighbour is saved first because moving x changes its links.
    for (int x = s.next[b]; x != a;) {
        int next = s.next[x];
        if (d.precedes(x, a)) {
            delete_act(s, g, x);
            insert_one_before(d, s, g, x, b);
        }
        x = next;
    }
    delete_act(s, g, a);
    insert_one_before(d, s, g, a, b);
    return true;
}

bool rcpsp_insert_after(const RcpspData& d, RcpspSolution& s, int g, int a, int b) {
    if (d.activities[a].group != g || d.activities[b].group != g) rcpsp_fatal("error: in insertActAfter");
    if (a == b || d.precedes(a, b) || stands_before(s, g, b, a)) return false;
    // Walking backwards and pasting directly after b preserves the order of the entries that must
    // follow a.
    for (int x = s.prev[b]; x != a;) {
        int prev = s.prev[x];
        if (d.precedes(a, x)) {
            delete_act(s, g, x);
            insert_one_after(d, s, g, x, b);
        }
        x = prev;
    }
    delete_act(s, g, a);
    insert_one_after(d, s, g, a, b);
    return true;
}

// ---- Moves and the step ----------------------------------------------------------------

namespace {

// A slot counts as filled only if its serial matches that of the solution being searched, so a new
// serial makes old entries stale without clearing the table.
struct Stamp {
    int serial;
    int index;  // in the move list
};

struct SearchState {
    int n = 0;
    std::vector<RcpspMove> moves;
    Stamp* orderStamps = nullptr;  // 2 x (n+1) x (n+1)
    std::vector<Stamp> modeStamps;
    RcpspSolution* trial = nullptr;
    RcpspSolution* candidate = nullptr;
    // Shared by the violation and overload passes, which empty it before use and so must not be
    // nested.
    std::vector<int> pick;  // scratch for random picks
    RcpspStepInfo info;
} g_search;

// Exchanges contents, serial included, while both objects stay where they are, so the pointers in
// g_search remain valid. A field added to RcpspSolution has to be added here too, or it would stay
// behind with the wrong solution.
void swap_solutions(RcpspSolution& a, RcpspSolution& b) {
    using std::swap;
    swap(a.serial, b.serial);
    swap(a.iteration, b.iteration);
    swap(a.time, b.time);
    swap(a.comparedIteration, b.comparedIteration);
    swap(a.comparedTime, b.comparedTime);
    swap(a.penalty, b.penalty);
    swap(a.n, b.n);
    swap(a.mode, b.mode);
    swap(a.start, b.start);
    swap(a.completion, b.completion);
    swap(a.prev, b.prev);
    swap(a.next, b.next);
    swap(a.first, b.first);
    swap(a.last, b.last);
    swap(a.causes, b.causes);
    swap(a.effects, b.effects);
    swap(a.numCauses, b.numCauses);
    swap(a.numEffects, b.numEffects);
    swap(a.stamps, b.stamps);
    swap(a.groupFirst, b.groupFirst);
    swap(a.groupLast, b.groupLast);
    swap(a.groupPrev, b.groupPrev);
    swap(a.groupNext, b.groupNext);
    swap(a.firstGroup, b.firstGroup);
    swap(a.lastGroup, b.lastGroup);
    swap(a.profiles, b.profiles);
    swap(a.segs, b.segs);
    swap(a.numSegs, b.numSegs);
    swap(a.links, b.links);
    swap(a.numLinks, b.numLinks);
    swap(a.linkTop, b.linkTop);
    swap(a.ovHead, b.ovHead);
    swap(a.ovTail, b.ovTail);
    swap(a.ovCount, b.ovCount);
    swap(a.placements, b.placements);
    swap(a.violations, b.violations);
    swap(a.numViolations, b.numViolations);
}

// Fills g_search.moves with moves for one solution. Kind 1 puts a before b, kind 2 puts a after b
// and kind 3 switches a mode. Nominating the same move again only raises its score.
class Nominator {
public:
    Nominator(const RcpspData& d, const RcpspSolution& s) : d_(d), s_(s) {}

    void move(int kind, int a, int b, int activityMode, int64_t weight) {
        // Very large weights are capped, so neither the multiplication nor the later random addend
        // overflows.
        const int64_t add = weight > INT64_MAX / 2000 ? INT64_MAX / 2 : 1000 * weight;
        Stamp* st;
        if (kind == 3) {
            st = &g_search.modeStamps[static_cast<size_t>(activityMode)];
        } else {
            if (a == b) return;
            const size_t w = static_cast<size_t>(g_search.n) + 1;
            // One slot for each kind, a and b: with n = 4 the row width is 5, and kind 2 with a =
            // 3 and b = 1 lands in slot 41 of 50. Zeroed slots carry serial 0, so a searched
            // solution needs another serial.
            st = &g_search.orderStamps[(static_cast<size_t>(kind - 1) * w + a) * w + b];
        }
        if (st->serial == s_.serial) {
            int64_t& score = g_search.moves[static_cast<size_t>(st->index)].score;
            score = score > INT64_MAX - add ? INT64_MAX : score + add;
            return;
        }
        st->serial = s_.serial;
        st->index = static_cast<int>(g_search.moves.size());
        RcpspMove m;
        m.kind = kind;
        m.a = a;
        m.b = b;
        m.activityMode = activityMode;
        // Order moves use odd and mode moves even attributes: activity 3 has 5 and 6. The tabu
        // list must therefore hold 2n attributes.
        m.attribute = kind == 3 ? 2 * d_.activityModes[activityMode].activity : 2 * a - 1;
        // The last three digits are a random key, the rest is the summed weight. Key 321 with
        // weight 7 gives 7321; a further nomination with weight 5 gives 12321 and leaves the key
        // alone.
        m.score = rcpsp_random_int(0, 999) + add;
        g_search.moves.push_back(m);
    }

    void modes(int x, int64_t w) {
        const RcpspActivity& act = d_.activities[x];
        // Only an activity with rule 1 may change its mode on its own.
        if (act.modeRule != 1) return;
        for (int am : act.modes)
            if (am != s_.mode[x]) move(3, x, 0, am, w);
    }

    int random_cause(int x) { return s_.cause(x, rcpsp_random_int(0, s_.numCauses[x] - 1)); }
    int random_effect(int x) { return s_.effect(x, rcpsp_random_int(0, s_.numEffects[x] - 1)); }

    // Causes can form a cycle (an intruder and the entry it displaced), so
    // the walks are bounded by the number of activities.
    void cause_chain(int e, int64_t w) {
        // Each move puts e itself before an ever more distant cause: if c2 caused c1 and c1 caused
        // e, the moves are e before c1 and e before c2. The causes' modes are tried, those of e
        // are left to the caller.
        int x = e;
        for (int k = 0; k < s_.n && s_.numCauses[x] > 0; ++k) {
            int c = random_cause(x);
            move(1, e, c, 0, w);
            modes(c, w);
            x = c;
        }
    }

    void cause_walk(int e, int64_t w) {
        // Unlike cause_chain, this puts each entry before its own direct cause: e before c1, then
        // c1 before c2. Modes are tried for the entry being moved.
        int x = e;
        for (int k = 0; k < s_.n && s_.numCauses[x] > 0; ++k) {
            int c = random_cause(x);
            move(1, x, c, 0, w);
            modes(x, w);
            x = c;
        }
    }

    void effect_walk(int e, int64_t w) {
        // Counterpart for delays: e is put after entries reached through its effects, in at most
        // 101 steps.
        int x = e;
        for (int k = 0; k < 101 && s_.numEffects[x] > 0; ++k) {
            int f = random_effect(x);
            move(2, e, f, 0, w);
            modes(f, w);
            x = f;
        }
    }

    // Takes the violated constraints in random order, or just one of them if `single` is set. The
    // constraint's penalty is the weight of all moves it gives rise to.
    void from_violations(bool single) {
        std::vector<int>& list = g_search.pick;
        list.clear();
        for (int k = 0; k < s_.numViolations; ++k) list.push_back(k);
        while (!list.empty()) {
            int k = rcpsp_random_int(0, static_cast<int>(list.size()) - 1);
            const RcpspViolation& v = s_.violations[static_cast<size_t>(list[k])];
            const int64_t w = v.penalty;
            for (const RcpspTerm& t : d_.constraints[v.constraint].terms) {
                const RcpspActivity& act = d_.activities[t.activity];
                // These terms depend on the mode. An activity under rule 3 cannot be switched
                // itself, so the one it follows is tried.
                if (t.kind == RCPSP_TERM_MODE || t.kind == RCPSP_TERM_COMPLETION || t.kind == RCPSP_TERM_PROCESSING)
                    modes(act.modeRule == 3 ? act.ruleActivity : t.activity, w);
                // Start and completion depend on the position in the schedule, so order moves are
                // nominated along both causes and effects.
                if (t.kind == RCPSP_TERM_START || t.kind == RCPSP_TERM_COMPLETION) {
                    cause_walk(t.activity, w);
                    effect_walk(t.activity, w);
                    modes(t.activity, w);
                }
            }
            list[k] = list.back();
            list.pop_back();
            if (single) break;
        }
    }

    void from_overloads(bool single) {
        std::vector<int>& list = g_search.pick;
        list.clear();
        for (int x = s_.ovHead; x >= 0; x = s_.segs[x].ovNext) list.push_back(x);
        while (!list.empty()) {
            int k = rcpsp_random_int(0, static_cast<int>(list.size()) - 1);
            const RcpspProfileSegment& g = s_.segs[list[k]];
            const int64_t w = rcpsp_segment_penalty(g);
            // Each user of the overloaded segment may give way, by another mode or by a changed
            // place in the order.
            for (int64_t l = g.users; l >= 0; l = s_.links[l].next) {
                int u = s_.links[l].activity;
                modes(u, w);
                cause_chain(u, w);
                effect_walk(u, w);
            }
            list[k] = list.back();
            list.pop_back();
            if (single) break;
        }
    }

private:
    const RcpspData& d_;
    const RcpspSolution& s_;
};

}  // namespace

int rcpsp_moves_to_evaluate(int evaluatePercent, int count) {
    // Finds the largest k with 100 * k <= percent * count, that is, rounded down and at most
    // count: 30 percent of 7 moves is 2. The result can be 0, and the step then finds no move.
    int k = 0;
    while (100LL * (k + 1) <= static_cast<int64_t>(evaluatePercent) * count && k < count) ++k;
    return k;
}

// The reference points to shared state that the next step overwrites.
const RcpspStepInfo& rcpsp_last_step() { return g_search.info; }

// Releases an earlier search first, so it can be called again for another model. The tabu list is
// separate and is not set up here.
void rcpsp_init_search(const RcpspData& d) {
    rcpsp_free_search();
    const int n = d.numActivities();
    const size_t w = static_cast<size_t>(n) + 1;
    g_search.n = n;
    // Each stamp slot yields one move at most, so this is the upper limit and the list does not
    // reallocate during a step.
    g_search.moves.reserve(2 * w * w + d.activityModes.size());
    g_search.orderStamps = static_cast<Stamp*>(rcpsp_alloc(2 * w * w * sizeof(Stamp), __FILE__, __LINE__));
    std::memset(g_search.orderStamps, 0, 2 * w * w * sizeof(Stamp));
    g_search.modeStamps.assign(d.activityModes.size(), Stamp{0, 0});
    g_search.trial = rcpsp_new_solution(d);
    g_search.candidate = rcpsp_new_solution(d);
    g_search.pick.reserve(std::max<size_t>(d.constraints.size(), 16));
    rcpsp_init_construction(d);
}

void rcpsp_free_search() {
    std::free(g_search.orderStamps);
    g_search.orderStamps = nullptr;
    rcpsp_free_solution(g_search.trial);
    rcpsp_free_solution(g_search.candidate);
    // Comes last because it drops the pointers just freed.
    g_search = SearchState();
}

// Works on trial and leaves current untouched. It returns false if the move is forbidden or
// already satisfied, or if the construction fails; trial is then incomplete and must not be
// compared.
bool rcpsp_apply_order_move(const RcpspData& d, const RcpspSolution& current, RcpspSolution& trial,
                            const RcpspMove& m) {
    rcpsp_reset_solution(d, trial);
    rcpsp_copy_modes(d, trial, current);
    rcpsp_copy_order(d, trial, current);
    const int ga = d.activities[m.a].group, gb = d.activities[m.b].group;
    bool ok;
    // Activities of different clusters cannot be reordered singly without tearing a cluster apart,
    // so the whole clusters move.
    if (ga != gb)
        ok = m.kind == 1 ? rcpsp_move_group_before(d, trial, ga, gb) : rcpsp_move_group_after(d, trial, ga, gb);
    else
        ok = m.kind == 1 ? rcpsp_insert_before(d, trial, ga, m.a, m.b) : rcpsp_insert_after(d, trial, ga, m.a, m.b);
    if (!ok || !rcpsp_construct(d, trial)) return false;
    rcpsp_evaluate(d, trial);
    return true;
}

bool rcpsp_apply_mode_move(const RcpspData& d, const RcpspSolution& current, RcpspSolution& trial,
                           const RcpspMove& m, int64_t bound) {
    rcpsp_reset_solution(d, trial);
    rcpsp_copy_modes(d, trial, current);
    rcpsp_copy_order(d, trial, current);
    trial.mode[d.activityModes[m.activityMode].activity] = m.activityMode;
    // A lower bound from the constraints that depend on modes alone.
    int64_t known = 0;
    for (int c = 1; c <= d.numConstraints(); ++c) {
        const RcpspConstraint& k = d.constraints[c];
        // Sums in 128 bits, as many products of coefficient and time may exceed 64.
        __int128 lhs = 0;
        bool only = true;
        for (const RcpspTerm& t : k.terms) {
            const RcpspActivity& act = d.activities[t.activity];
            // A start or completion term needs a schedule, and an activity without rule 1 may get
            // its mode elsewhere, so such a constraint stays out of the bound.
            if ((t.kind != RCPSP_TERM_MODE && t.kind != RCPSP_TERM_PROCESSING) || act.modeRule != 1) {
                only = false;
                break;
            }
            int am = trial.mode[t.activity];
            int mode = am ? d.activityModes[am].mode : 0;
            // A term tied to a mode counts only if that mode is in force. In force, a mode term
            // adds its coefficient; a processing term with coefficient 3 and time 5 adds 15.
            if (t.mode != 0 && t.mode != mode) continue;
            lhs += t.kind == RCPSP_TERM_MODE ? t.coefficient
                                             : static_cast<int64_t>(t.coefficient) * (mode ? d.modes[mode].time : 0);
        }
        if (only) known = rcpsp_add_penalty(known, rcpsp_violation_penalty(k, lhs));
    }
    // The caller takes only a penalty strictly below the bound, so reaching it already rules the
    // move out and saves the construction.
    if (known >= bound) return false;
    if (!rcpsp_construct(d, trial)) return false;
    rcpsp_evaluate(d, trial);
    return true;
}

// One step: nominate, sort, evaluate a share of the moves, then replace current by the best
// admissible neighbour, even if it is worse. best is only read, so recording a new best is up to
// the caller.
void rcpsp_tabu_step(const rcpsp_options& o, const RcpspData& d, RcpspSolution& best, RcpspSolution& current) {
    RcpspStepInfo& info = g_search.info;
    info = RcpspStepInfo();
    g_search.moves.clear();
    int64_t candidatePenalty = RCPSP_NO_PENALTY;
    bool found = false;
    RcpspMove chosen{};

    Nominator nominate(d, current);
    nominate.from_violations(o.singleViolation);
    nominate.from_overloads(o.singleViolation);
    std::vector<RcpspMove>& moves = g_search.moves;
    info.nominated = static_cast<int>(moves.size());
    // Weight decides only when part of the moves is evaluated; otherwise the random key in the
    // last three digits gives a random order.
    if (o.sortByWeight && o.evaluatePercent < 100)
        std::sort(moves.begin(), moves.end(), [](const RcpspMove& x, const RcpspMove& y) { return x.score > y.score; });
    else
        std::sort(moves.begin(), moves.end(),
                  [](const RcpspMove& x, const RcpspMove& y) { return x.score % 1000 > y.score % 1000; });

    const int count = rcpsp_moves_to_evaluate(o.evaluatePercent, info.nominated);
    for (int k = 0; k < count; ++k) {
        const RcpspMove& m = moves[static_cast<size_t>(k)];
        RcpspSolution& trial = *g_search.trial;
        bool built = m.kind == 3 ? rcpsp_apply_mode_move(d, current, trial, m, candidatePenalty)
                                 : rcpsp_apply_order_move(d, current, trial, m);
        ++info.evaluated;
        // Recorded even if the construction fails, since rcpsp_tabu_update asks which attributes
        // were tried at this clock.
        rcpsp_tabu_nominate(m.attribute);
        if (!built) continue;
        const int64_t change = trial.penalty - current.penalty;
        const bool admissible = !rcpsp_tabu_is_tabu(m.attribute) ||
                                rcpsp_tabu_aspiration(o.plainTabu, best.penalty, trial.penalty, change, m.attribute);
        // Strictly smaller, so among equal penalties the move evaluated first wins.
        if (admissible && trial.penalty < candidatePenalty) {
            // Exchanging avoids a copy; the former candidate becomes the next trial, which is
            // reset before use.
            swap_solutions(*g_search.trial, *g_search.candidate);
            candidatePenalty = g_search.candidate->penalty;
            chosen = m;
            found = true;
            // A solution better than the incumbent is taken at once, without evaluating the
            // remaining moves.
            if (candidatePenalty < best.penalty) break;
        }
    }

    // No admissible move: current is rebuilt from its own order and modes and kept as it is if
    // that fails. A shorter tenure and a later clock let tabu attributes become free again.
    if (!found) {
        RcpspSolution& trial = *g_search.trial;
        rcpsp_reset_solution(d, trial);
        rcpsp_copy_order(d, trial, current);
        rcpsp_copy_modes(d, trial, current);
        trial.iteration = current.iteration;
        trial.time = current.time;
        if (rcpsp_construct(d, trial)) {
            rcpsp_evaluate(d, trial);
            swap_solutions(trial, current);
        }
        rcpsp_tabu_shorten();
        rcpsp_tabu_clear_marks();
        rcpsp_tabu_advance();
        return;
    }
    info.chosenAttribute = chosen.attribute;
    RcpspSolution& cand = *g_search.candidate;
    // Has to come before the exchange, because the change is measured against the old current
    // solution.
    rcpsp_tabu_update(o.plainTabu, chosen.attribute, cand.penalty, cand.penalty - current.penalty);
    // The exchange swaps these fields too, so they are copied first to let current keep its
    // iteration and time.
    cand.iteration = current.iteration;
    cand.time = current.time;
    swap_solutions(cand, current);
    rcpsp_tabu_advance();
}
