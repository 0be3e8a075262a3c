// Data of the rcpsp engine: declarations, name table, checks and the
// preprocessing of precedences (groups, relation matrix).
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "runtime/msg.h"
#include "sched/rcpsp.h"

namespace {
constexpr int kBuckets = 10001;

const char* kind_name(int kind) { return kind == RCPSP_IMMEDIATE ? "IMMEDIATE" : "STANDARD"; }

// The attribute makes the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it after the declarator of a definition.
void echo(const RcpspData& d, const char* format, ...) __attribute__((format(printf, 2, 3)));
void echo(const RcpspData& d, const char* format, ...) {
    if (!d.echo) return;
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}

// Per-unit values 1..length (arrays from 0) into runs of equal values.
template <class Same, class Emit>
void runs_of(int length, Same same, Emit emit) {
    int begin = 0;
    for (int u = 1; u <= length; ++u) {
        if (u == length || !same(begin, u)) {
            emit(begin, u);
            begin = u;
        }
    }
}
}  // namespace

void rcpsp_set_default_options(rcpsp_options& o) {
    o = rcpsp_options();
    o.inputName = "stdin";
    o.inputStream = stdin;
}

void* rcpsp_alloc(size_t size, const char* file, int line) {
    (void)file;
    (void)line;
    // malloc(0) may return null even when memory is left. Asking for at least one byte means null
    // can only be a failure here.
    void* p = std::malloc(size ? size : 1);
    if (!p) rcpsp_fatal("Not enough memory!\n");
    return p;
}

void* rcpsp_realloc(void* block, size_t size) {
    void* p = std::realloc(block, size ? size : 1);
    if (!p) rcpsp_fatal("Not enough memory!\n");
    return p;
}

// Flushes before and after the message so that it lands behind earlier output and is visible
// before the program ends. Callers count on this not returning: rcpsp_name_lookup, for one, has no
// return value after its last call.
void rcpsp_fatal(const char* format, ...) {
    std::fflush(stdout);
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::printf("\nStop.\n\a");
    std::fflush(stdout);
    fatal_exit();
}

RcpspData::~RcpspData() { rcpsp_free_data(*this); }

// ---- Name table ---------------------------------------------------------------

unsigned rcpsp_name_hash(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) h = h * 31u + static_cast<uint32_t>(static_cast<signed char>(*p));
    return h % kBuckets;
}

// Entries sit in one vector and are chained by index, so growth of the vector breaks no link. The
// new entry goes to the head of its bucket's chain, and -1 ends a chain. A name already present is
// not refused; the newer entry is found first.
void rcpsp_name_insert(RcpspData& d, const std::string& name, int kind, int object) {
    if (d.nameBuckets.empty()) d.nameBuckets.assign(kBuckets, -1);
    unsigned b = rcpsp_name_hash(name.c_str());
    d.nameEntries.push_back({name, kind, object, d.nameBuckets[b]});
    d.nameBuckets[b] = static_cast<int>(d.nameEntries.size()) - 1;
}

// Returns the object number of the newest entry with this name. All kinds share one name space: a
// match of another kind is fatal at once and the search does not go on to an older entry. An empty
// bucket table means nothing was inserted yet.
int rcpsp_name_lookup(const RcpspData& d, const std::string& name, int kind) {
    if (!d.nameBuckets.empty()) {
        for (int e = d.nameBuckets[rcpsp_name_hash(name.c_str())]; e >= 0; e = d.nameEntries[e].next) {
            const RcpspNameEntry& x = d.nameEntries[e];
            if (x.name != name) continue;
            if (x.kind != kind) rcpsp_fatal("error: Invalid type of %s.", name.c_str());
            return x.object;
        }
    }
    rcpsp_fatal("error: %s not declared.", name.c_str());
}

// ---- Declarations ---------------------------------------------------------------

void rcpsp_init_data(RcpspData& d, const rcpsp_options& o) {
    rcpsp_free_data(d);
    d.name = o.inputName;
    d.optionHorizon = o.horizon != RCPSP_UNSET;
    d.horizon = d.optionHorizon ? o.horizon : 0;
    d.target = o.target == RCPSP_UNSET ? 0 : o.target;
    d.echo = o.echo;
}

// Leaves the object empty but usable: each table keeps one placeholder at index 0, so real objects
// are numbered from 1 and 0 can mean "none". The relation pointer is nulled because the destructor
// and rcpsp_init_data both come through here and would free it twice.
void rcpsp_free_data(RcpspData& d) {
    std::free(d.relation);
    d.relation = nullptr;
    d.resources.assign(1, RcpspResource());
    d.activities.assign(1, RcpspActivity());
    d.groups.assign(1, RcpspGroup());
    d.modes.assign(1, RcpspMode());
    d.activityModes.assign(1, RcpspActivityMode());
    d.precedences.assign(1, RcpspPrecedence());
    d.constraints.assign(1, RcpspConstraint());
    d.clusters.assign(1, std::vector<int>());
    d.nameBuckets.clear();
    d.nameEntries.clear();
    d.currentResource = d.currentMode = d.currentActivity = 0;
}

void rcpsp_set_horizon(RcpspData& d, int value) {
    if (d.optionHorizon) {
        echo(d, "*** WARNING ***: HORIZON: already specified (%d).\n", d.horizon);
        return;
    }
    d.horizon = value;
    echo(d, "HORIZON: %d\n", value);
}

// The number is the table size before the push, so the first resource gets 1 behind the
// placeholder. The resource also becomes the current one, to which rcpsp_set_resource_capacity
// applies.
int rcpsp_declare_resource(RcpspData& d, const std::string& name) {
    RcpspResource r;
    r.number = static_cast<int>(d.resources.size());
    r.name = name;
    d.resources.push_back(r);
    d.currentResource = r.number;
    rcpsp_name_insert(d, name, RCPSP_NAME_RESOURCE, r.number);
    echo(d, "RESOURCE: %s declared.\n", name.c_str());
    return r.number;
}

// Reads `length` entries of both arrays and stores them as segments on the current resource,
// replacing earlier ones. A segment ends when either the amount or the weight changes: amounts 3,
// 3, 3 with weights 1, 1, 2 give two segments.
void rcpsp_set_resource_capacity(RcpspData& d, int length, const int* amounts, const int* weights) {
    RcpspResource& r = d.resources[d.currentResource];
    r.segments.clear();
    runs_of(
        length,
        [&](int a, int b) { return amounts[a] == amounts[b] && weights[a] == weights[b]; },
        [&](int a, int b) { r.segments.push_back({a, b, amounts[a], weights[a]}); });
    echo(d, "RESOURCE: %s: available amounts/weights specified.\n", r.name.c_str());
}

int rcpsp_declare_mode(RcpspData& d, const std::string& name) {
    RcpspMode m;
    m.number = static_cast<int>(d.modes.size());
    m.name = name;
    d.modes.push_back(m);
    d.currentMode = m.number;
    rcpsp_name_insert(d, name, RCPSP_NAME_MODE, m.number);
    echo(d, "MODE: %s declared.\n", name.c_str());
    return m.number;
}

void rcpsp_set_mode_time(RcpspData& d, int time) {
    RcpspMode& m = d.modes[d.currentMode];
    m.time = time;
    echo(d, "MODE: %s: time: %d\n", m.name.c_str(), time);
}

// The processing time must be set first, since it tells how many entries of `amounts` are read.
// The pieces are cut for that time and are not cut again if the time is changed later.
void rcpsp_add_mode_resource(RcpspData& d, int resource, const int* amounts) {
    RcpspMode& m = d.modes[d.currentMode];
    if (m.time == RCPSP_UNSET) rcpsp_fatal("error: MODE %s: processing time not specified.\n", m.name.c_str());
    RcpspRequirement q;
    q.resource = resource;
    runs_of(
        m.time, [&](int a, int b) { return amounts[a] == amounts[b]; },
        [&](int a, int b) { q.pieces.push_back({a, b, amounts[a]}); });
    m.requirements.push_back(q);
    echo(d, "MODE: %s: resource: %s added.\n", m.name.c_str(), d.resources[resource].name.c_str());
}

// Each activity starts as the only member of a cluster with its own number, so activities and
// clusters grow in step. rcpsp_merge_groups joins clusters later.
int rcpsp_declare_activity(RcpspData& d, const std::string& name) {
    RcpspActivity a;
    a.number = static_cast<int>(d.activities.size());
    a.name = name;
    a.group = a.number;
    d.activities.push_back(a);
    d.clusters.push_back({a.number});
    d.currentActivity = a.number;
    rcpsp_name_insert(d, name, RCPSP_NAME_ACTIVITY, a.number);
    echo(d, "ACTIVITY: %s declared.\n", name.c_str());
    return a.number;
}

void rcpsp_set_due_date(RcpspData& d, int dueDate) { d.activities[d.currentActivity].dueDate = dueDate; }

int rcpsp_add_activity_mode(RcpspData& d, int mode) {
    RcpspActivity& a = d.activities[d.currentActivity];
    RcpspActivityMode am;
    am.number = static_cast<int>(d.activityModes.size());
    am.activity = a.number;
    am.mode = mode;
    a.modes.push_back(am.number);
    // Taken after the push, so positions count from 1 within the activity. Restart files and
    // initial modes refer to modes by this position, whereas am.number is unique over all
    // activities.
    am.position = static_cast<int>(a.modes.size());
    d.activityModes.push_back(am);
    echo(d, "ACTIVITY: %s: mode: %s added.\n", a.name.c_str(), d.modes[mode].name.c_str());
    return am.number;
}

// Rule 3 needs equally many modes on both sides. The counts are compared at the time of the call,
// so the modes of both activities have to be added before it.
void rcpsp_set_mode_rule(RcpspData& d, int rule, int otherActivity) {
    RcpspActivity& a = d.activities[d.currentActivity];
    const RcpspActivity& b = d.activities[otherActivity];
    if (rule == 3 && a.modes.size() != b.modes.size())
        rcpsp_fatal("error: %s & %s: different numberes of modes (%d & %d)\n", a.name.c_str(), b.name.c_str(),
                    static_cast<int>(a.modes.size()), static_cast<int>(b.modes.size()));
    a.modeRule = rule;
    a.ruleActivity = otherActivity;
}

// The last argument is read by kind: a resource number above 0 for an immediate precedence,
// otherwise a time lag. Its number is entered in the lists of both end activities, which
// rcpsp_preprocess walks from either side. Parallel precedences between the same pair are kept.
int rcpsp_declare_precedence(RcpspData& d, const std::string& name, int kind, int predecessor, int successor,
                             int lagOrResource) {
    if (kind == RCPSP_IMMEDIATE && lagOrResource <= 0)
        rcpsp_fatal("error: IMMEDIATE PRECEDENCE %s: no resource specified.\n", name.c_str());
    RcpspPrecedence p;
    p.number = static_cast<int>(d.precedences.size());
    p.name = name;
    p.kind = kind;
    p.predecessor = predecessor;
    p.successor = successor;
    if (kind == RCPSP_IMMEDIATE)
        p.resource = lagOrResource;
    else
        p.lag = lagOrResource;
    d.precedences.push_back(p);
    d.activities[predecessor].successors.push_back(p.number);
    d.activities[successor].predecessors.push_back(p.number);
    echo(d, "%s PRECEDENCE %s: specified.\n", kind_name(kind), name.c_str());
    return p.number;
}

int rcpsp_declare_constraint(RcpspData& d, const std::string& name, int weight) {
    RcpspConstraint c;
    c.number = static_cast<int>(d.constraints.size());
    c.name = name;
    c.weight = weight;
    d.constraints.push_back(c);
    echo(d, "CONSTRAINT %s: declared.\n", name.c_str());
    return c.number;
}

void rcpsp_add_term_to(RcpspData& d, int constraint, int kind, int activity, int mode, int coefficient) {
    RcpspTerm t;
    t.kind = kind;
    t.activity = activity;
    t.mode = mode;
    t.coefficient = coefficient;
    d.constraints[constraint].terms.push_back(t);
}

// Works on the constraint declared last, as do the sense and type setters below. Terms for an
// earlier constraint need rcpsp_add_term_to with its number.
void rcpsp_add_constraint_term(RcpspData& d, int kind, int activity, int mode, int coefficient) {
    rcpsp_add_term_to(d, d.numConstraints(), kind, activity, mode, coefficient);
}

void rcpsp_set_constraint_sense(RcpspData& d, int sense, int rhs) {
    RcpspConstraint& c = d.constraints.back();
    c.sense = sense;
    c.rhs = rhs;
}

void rcpsp_set_constraint_type(RcpspData& d, int type) { d.constraints.back().type = type; }

// Linear search in declaration order, so the first of several equal names wins. 0 means not found,
// which is no valid number because index 0 is the placeholder.
int rcpsp_find_constraint(const RcpspData& d, const std::string& name) {
    for (int c = 1; c <= d.numConstraints(); ++c)
        if (d.constraints[c].name == name) return c;
    return 0;
}

void rcpsp_merge_groups(RcpspData& d, int a, int b) {
    int ga = d.activities[a].group, gb = d.activities[b].group;
    if (ga == gb) return;
    // Moves the smaller cluster into the larger one. An activity's cluster at least doubles
    // whenever it is moved, so it moves at most log2(n) times over all merges.
    if (d.clusters[ga].size() < d.clusters[gb].size()) std::swap(ga, gb);
    for (int x : d.clusters[gb]) {
        d.activities[x].group = ga;
        d.clusters[ga].push_back(x);
    }
    d.clusters[gb].clear();
}

// ---- Checks ------------------------------------------------------------------------

void rcpsp_check_activities(RcpspData& d) {
    for (int r = 1; r <= d.numResources(); ++r) {
        d.resources[r].users.clear();
        d.resources[r].splitBound = 0;
    }
    // Per resource, the largest number of pieces over the current activity's modes; -1 means no
    // mode asks for it. A requirement with no pieces (time 0) gives 0 and still makes the activity
    // a user.
    std::vector<int> pieces(d.resources.size(), -1);
    for (int i = 1; i <= d.numActivities(); ++i) {
        const RcpspActivity& a = d.activities[i];
        if (a.modes.empty()) rcpsp_fatal("error: ACTIVITY %s: no mode.\n", a.name.c_str());
        std::fill(pieces.begin(), pieces.end(), -1);
        for (int am : a.modes) {
            const RcpspMode& m = d.modes[d.activityModes[am].mode];
            if (m.time == RCPSP_UNSET)
                rcpsp_fatal("error: ACTIVITY %s: MODE %s: processing time not specified.\n", a.name.c_str(),
                            m.name.c_str());
            for (const RcpspRequirement& q : m.requirements)
                pieces[q.resource] = std::max(pieces[q.resource], static_cast<int>(q.pieces.size()));
        }
        for (int r = 1; r <= d.numResources(); ++r) {
            if (pieces[r] < 0) continue;
            d.resources[r].users.push_back(i);
            // Since one mode is taken at a time, the worst mode counts: modes with 2 and 3 pieces
            // on a resource add 3 + 1 = 4 to its bound.
            d.resources[r].splitBound += pieces[r] + 1;
        }
    }
}

// Replaces each rule 3 reference by the end of its chain, an activity with rule 1. With 5 -> 4 ->
// 2 and rule 1 at activity 2, both 5 and 4 end up referring to 2.
void rcpsp_resolve_mode_rules(RcpspData& d) {
    std::vector<int> seen(d.activities.size(), 0);
    for (int i = 1; i <= d.numActivities(); ++i) {
        RcpspActivity& a = d.activities[i];
        if (a.modeRule != 3) continue;
        // Follow the chain; each walk stamps its own number.
        int x = i;
        seen[x] = i;
        while (d.activities[x].modeRule == 3) {
            x = d.activities[x].ruleActivity;
            // The range test comes first because it guards the index into `seen`. Finding the
            // current stamp again means the chain is a cycle, which would never end; a target with
            // a rule other than 1 or 3 is refused too.
            if (x < 1 || x > d.numActivities() || seen[x] == i ||
                (d.activities[x].modeRule != 1 && d.activities[x].modeRule != 3))
                rcpsp_fatal("error: invalid specification: activity %s's mode.\n", a.name.c_str());
            seen[x] = i;
        }
        a.ruleActivity = x;
    }
}

namespace {
// Kahn's method: the front of the ready list is taken and replaced by the last.
// `succ(x, f)` calls f(y) for every successor y of x. Returns the count ordered.
template <class Succ>
int topological(int n, std::vector<int>& indeg, Succ succ, std::vector<int>& order) {
    std::vector<int> ready;
    for (int x = 1; x <= n; ++x)
        if (indeg[x] == 0) ready.push_back(x);
    order.clear();
    while (!ready.empty()) {
        int x = ready.front();
        ready.front() = ready.back();
        ready.pop_back();
        order.push_back(x);
        succ(x, [&](int y) {
            if (--indeg[y] == 0) ready.push_back(y);
        });
    }
    return static_cast<int>(order.size());
}
}  // namespace

// Expects all merges and precedences to be in place. The order of steps matters: groups are needed
// for the sorted lists and group relations, and the closures need a topological order.
void rcpsp_preprocess(RcpspData& d) {
    const int n = d.numActivities();
    // 1. Groups, numbered in order of their first members.
    d.groups.assign(1, RcpspGroup());
    // Maps a cluster number to its group number, 0 while unnumbered. Activities 1, 2, 3 in
    // clusters 1, 3, 3 end up in groups 1, 2, 2.
    std::vector<int> groupOf(d.clusters.size(), 0);
    for (int i = 1; i <= n; ++i) {
        int c = d.activities[i].group;
        if (c < 1 || c >= static_cast<int>(d.clusters.size())) c = i;
        if (groupOf[c] == 0) {
            RcpspGroup g;
            g.number = static_cast<int>(d.groups.size());
            groupOf[c] = g.number;
            d.groups.push_back(g);
        }
    }
    for (int i = 1; i <= n; ++i) {
        int c = d.activities[i].group;
        if (c < 1 || c >= static_cast<int>(d.clusters.size())) c = i;
        d.activities[i].group = groupOf[c];
        d.groups[groupOf[c]].members.push_back(i);
    }
    // From here on `group` holds a group number and no longer a cluster number, so the cluster
    // lists are dropped.
    d.clusters.assign(1, std::vector<int>());
    // Relation lists: inside the group first, the immediate ones first among them.
    for (int i = 1; i <= n; ++i) {
        RcpspActivity& a = d.activities[i];
        auto rank = [&](int p, bool pred) {
            const RcpspPrecedence& q = d.precedences[p];
            int other = pred ? q.predecessor : q.successor;
            if (d.activities[other].group != a.group) return 2;
            return q.kind == RCPSP_IMMEDIATE ? 0 : 1;
        };
        // The sort leaves three stretches: the first `immediate` entries, then the rest up to
        // `same`, then the precedences to other groups. The counts mark the borders, and stability
        // keeps declaration order within a stretch.
        auto arrange = [&](std::vector<int>& list, bool pred, int& same, int& immediate) {
            std::stable_sort(list.begin(), list.end(), [&](int x, int y) { return rank(x, pred) < rank(y, pred); });
            same = immediate = 0;
            for (int p : list) {
                int k = rank(p, pred);
                if (k < 2) ++same;
                if (k == 0) ++immediate;
            }
        };
        arrange(a.predecessors, true, a.predSameGroup, a.predImmediate);
        arrange(a.successors, false, a.succSameGroup, a.succImmediate);
    }
    // 2. Relation matrix.
    std::free(d.relation);
    const size_t st = d.stride();
    d.relation = static_cast<unsigned char*>(rcpsp_alloc(st * st, __FILE__, __LINE__));
    std::memset(d.relation, 0, st * st);
    // 3. Topological order of the activities; direct relations.
    std::vector<int> indeg(n + 1, 0), order;
    // Parallel precedences count once each here and are also visited once each through the
    // successor lists, so the degrees still reach 0.
    for (int p = 1; p <= d.numPrecedences(); ++p) ++indeg[d.precedences[p].successor];
    int ordered = topological(n, indeg,
                              [&](int x, auto f) {
                                  for (int p : d.activities[x].successors) f(d.precedences[p].successor);
                              },
                              order);
    if (ordered < n) rcpsp_fatal("error: Precedence relation (activities): not partial order.\n");
    for (int x : order) {
        for (int p : d.activities[x].successors) {
            int y = d.precedences[p].successor;
            d.relation[x * st + y] |= 1;
            int g = d.activities[x].group, h = d.activities[y].group;
            // Activities and groups share the matrix: bit 1 is for activity pairs, bit 2 for group
            // pairs, with the earlier one as the row. The test of bit 2 enters each group pair
            // once, so the list sizes can serve as degrees in step 5.
            if (g != h && !(d.relation[g * st + h] & 2)) {
                d.relation[g * st + h] |= 2;
                d.groups[g].successors.push_back(h);
                d.groups[h].predecessors.push_back(g);
            }
        }
    }
    // 4. Transitive closure of bit 1 along the topological order.
    for (int y : order) {
        // Whatever precedes x also precedes y. The topological order makes the column of x
        // complete before it is copied into that of y; in another order indirect predecessors
        // would be missed.
        for (int p : d.activities[y].predecessors) {
            int x = d.precedences[p].predecessor;
            for (int k = 1; k <= n; ++k)
                if (d.relation[k * st + x] & 1) d.relation[k * st + y] |= 1;
        }
    }
    // 5. Groups in the same way.
    const int ng = d.numGroups();
    std::vector<int> gdeg(ng + 1, 0), gorder;
    for (int g = 1; g <= ng; ++g) gdeg[g] = static_cast<int>(d.groups[g].predecessors.size());
    int gordered = topological(ng, gdeg,
                               [&](int g, auto f) {
                                   for (int h : d.groups[g].successors) f(h);
                               },
                               gorder);
    // Groups can form a cycle although the activities do not: with a1 and a2 in one group and b in
    // another, a1 before b before a2 is enough.
    if (gordered < ng) rcpsp_fatal("error: Precedence relation (Clusters): not partial order.\n");
    for (int h : gorder)
        for (int g : d.groups[h].predecessors)
            for (int k = 1; k <= ng; ++k)
                if (d.relation[k * st + g] & 2) d.relation[k * st + h] |= 2;
}
