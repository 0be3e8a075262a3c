// The rcpsp engine: a procedural tabu search for resource-constrained project
// scheduling with modes. Tables are indexed from 1 (slot 0 unused); objects
// refer to each other by those numbers. The engine keeps its run state
// (random numbers, construction and search work arrays, tabu list) at file
// scope; one problem is solved at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Infinity for capacities, weights and times.
constexpr int RCPSP_INF = 0x7fffffff;
// Due date of an activity that has none.
constexpr int RCPSP_NO_DUE_DATE = 0x3fffffff;
// An option or field that was never set.
constexpr int RCPSP_UNSET = static_cast<int>(0x80000000u);
// A penalty that no schedule reaches: no candidate, no best yet.
constexpr int64_t RCPSP_NO_PENALTY = INT64_MAX;

enum RcpspNameKind { RCPSP_NAME_ACTIVITY = 2, RCPSP_NAME_RESOURCE = 3, RCPSP_NAME_MODE = 4 };
enum RcpspPrecedenceKind { RCPSP_STANDARD = 1, RCPSP_IMMEDIATE = 2 };
enum RcpspTermKind { RCPSP_TERM_MODE = 1, RCPSP_TERM_START = 2, RCPSP_TERM_COMPLETION = 3,
                     RCPSP_TERM_PROCESSING = 4 };

// Options of a run.
struct rcpsp_options {
    bool plainTabu = false;
    int horizon = RCPSP_UNSET;
    std::string loadName;
    FILE* loadFile = nullptr;
    std::string inputName;
    FILE* inputStream = nullptr;
    double timeLimit = 600.0;
    int iterationLimit = 0x7fffffff;
    bool printData = false;
    bool trace = false;
    int runs = 1;
    int printThreshold = 0x7fffffff;
    std::string saveName;
    FILE* saveFile = nullptr;
    int seed = 1;
    int target = RCPSP_UNSET;
    int initialTenure = 1;
    bool echo = false;
    bool singleViolation = false;
    int evaluatePercent = 100;
    bool sortByWeight = false;
};
void rcpsp_set_default_options(rcpsp_options& o);

// ---- Data ------------------------------------------------------------------

// Capacity segment over (from, to]; amount RCPSP_INF is unlimited, weight
// RCPSP_INF is hard.
struct RcpspCapacity {
    int from, to, amount, weight;
};
// Requirement piece over the offsets (from, to] of the processing time.
struct RcpspPiece {
    int from, to, amount;
};

struct RcpspResource {
    int number = 0;
    std::string name;
    std::string label;  // the model's name, for messages (empty: name)
    std::vector<RcpspCapacity> segments;
    int splitBound = 0;
    std::vector<int> users;  // activities whose modes use the resource
};

struct RcpspRequirement {
    int resource = 0;
    std::vector<RcpspPiece> pieces;
};

struct RcpspMode {
    int number = 0;
    std::string name;
    std::string label;
    int time = RCPSP_UNSET;
    std::vector<RcpspRequirement> requirements;
};

struct RcpspActivityMode {
    int number = 0;
    int position = 0;  // in its activity's mode list, from 1
    int activity = 0;
    int mode = 0;
};

struct RcpspActivity {
    int number = 0;
    std::string name;
    std::string label;
    int dueDate = RCPSP_NO_DUE_DATE;
    std::vector<int> modes;  // ActivityMode numbers
    int modeRule = 1;        // 1 free, 3 identical to the mode of `ruleActivity`
    int ruleActivity = 0;
    // Precedence numbers; after preprocessing the ones inside the activity's
    // group stand first, the immediate ones first among them.
    std::vector<int> predecessors, successors;
    int predSameGroup = 0, predImmediate = 0;
    int succSameGroup = 0, succImmediate = 0;
    int group = 0;
};

struct RcpspGroup {
    int number = 0;
    std::vector<int> members;
    std::vector<int> predecessors, successors;  // group numbers
};

struct RcpspPrecedence {
    int number = 0;
    std::string name;
    int kind = RCPSP_STANDARD;
    int predecessor = 0, successor = 0;
    int lag = 0;
    int resource = 0;
};

struct RcpspTerm {
    int kind = RCPSP_TERM_MODE;
    int activity = 0;
    int mode = 0;  // mode condition, 0 none
    int coefficient = 0;
};

struct RcpspConstraint {
    int number = 0;
    std::string name;
    int weight = 0;
    std::vector<RcpspTerm> terms;
    int sense = -1;  // -1 "<=", 0 "=", 1 ">="
    int rhs = 0;
    int type = 1;
};

struct RcpspNameEntry {
    std::string name;
    int kind;
    int object;
    int next;  // next entry of the bucket, -1 none
};

struct RcpspData {
    std::string name;
    int horizon = 0;
    int target = 0;
    std::vector<RcpspResource> resources{1};
    std::vector<RcpspActivity> activities{1};
    std::vector<RcpspGroup> groups{1};
    // (activities + 1) x (activities + 1) bytes: bit 1 activity precedence,
    // bit 2 group precedence (indexed by group numbers); transitive.
    unsigned char* relation = nullptr;
    std::vector<RcpspMode> modes{1};
    std::vector<RcpspActivityMode> activityModes{1};
    std::vector<RcpspPrecedence> precedences{1};
    std::vector<RcpspConstraint> constraints{1};

    // Declaration state.
    bool echo = false;
    bool optionHorizon = false;
    int currentResource = 0, currentMode = 0, currentActivity = 0;
    // Groups before preprocessing: members per cluster id (an activity number).
    std::vector<std::vector<int>> clusters{1};
    std::vector<int> nameBuckets;
    std::vector<RcpspNameEntry> nameEntries;

    RcpspData() = default;
    RcpspData(const RcpspData&) = delete;
    RcpspData& operator=(const RcpspData&) = delete;
    ~RcpspData();

    int numResources() const { return static_cast<int>(resources.size()) - 1; }
    int numActivities() const { return static_cast<int>(activities.size()) - 1; }
    int numGroups() const { return static_cast<int>(groups.size()) - 1; }
    int numModes() const { return static_cast<int>(modes.size()) - 1; }
    int numActivityModes() const { return static_cast<int>(activityModes.size()) - 1; }
    int numPrecedences() const { return static_cast<int>(precedences.size()) - 1; }
    int numConstraints() const { return static_cast<int>(constraints.size()) - 1; }
    size_t stride() const { return activities.size(); }
    bool precedes(int a, int b) const { return relation[a * stride() + b] & 1; }
    bool groupPrecedes(int g, int h) const { return relation[g * stride() + h] & 2; }
};

// Shared routines.
void* rcpsp_alloc(size_t size, const char* file, int line);
void* rcpsp_realloc(void* block, size_t size);
[[noreturn]] void rcpsp_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Name table (10001 buckets).
unsigned rcpsp_name_hash(const char* name);
void rcpsp_name_insert(RcpspData& d, const std::string& name, int kind, int object);
int rcpsp_name_lookup(const RcpspData& d, const std::string& name, int kind);

// Declarations. Resources, modes and activities enter the name table.
void rcpsp_init_data(RcpspData& d, const rcpsp_options& o);
void rcpsp_free_data(RcpspData& d);
void rcpsp_set_horizon(RcpspData& d, int value);
int rcpsp_declare_resource(RcpspData& d, const std::string& name);
void rcpsp_set_resource_capacity(RcpspData& d, int length, const int* amounts, const int* weights);
int rcpsp_declare_mode(RcpspData& d, const std::string& name);
void rcpsp_set_mode_time(RcpspData& d, int time);
void rcpsp_add_mode_resource(RcpspData& d, int resource, const int* amounts);
int rcpsp_declare_activity(RcpspData& d, const std::string& name);
void rcpsp_set_due_date(RcpspData& d, int dueDate);
int rcpsp_add_activity_mode(RcpspData& d, int mode);
void rcpsp_set_mode_rule(RcpspData& d, int rule, int otherActivity);
int rcpsp_declare_precedence(RcpspData& d, const std::string& name, int kind, int predecessor,
                             int successor, int lagOrResource);
int rcpsp_declare_constraint(RcpspData& d, const std::string& name, int weight);
void rcpsp_add_constraint_term(RcpspData& d, int kind, int activity, int mode, int coefficient);
void rcpsp_add_term_to(RcpspData& d, int constraint, int kind, int activity, int mode,
                       int coefficient);
void rcpsp_set_constraint_sense(RcpspData& d, int sense, int rhs);
void rcpsp_set_constraint_type(RcpspData& d, int type);
int rcpsp_find_constraint(const RcpspData& d, const std::string& name);
// Puts two activities (and their groups) into one group.
void rcpsp_merge_groups(RcpspData& d, int a, int b);

void rcpsp_check_activities(RcpspData& d);
void rcpsp_resolve_mode_rules(RcpspData& d);
void rcpsp_preprocess(RcpspData& d);

// ---- Solutions, construction and evaluation ----------------------------------

struct RcpspViolation {
    int constraint;
    int64_t lhs;
    int64_t penalty;
};

struct RcpspProfileSegment {
    int from, to, remaining, weight;
    int lockedBy;   // entry locking the segment (immediate-precedence gap), 0 none
    int splitBy;    // entry whose placement created the segment, 0 none
    int prev, next;
    int ovPrev, ovNext;  // overload list; ovPrev == -2 when not in it
    int64_t users;  // head of the user chain, -1 none
};

// User chains are shared: a split part starts with its parent's chain and a
// placement pushes a link in front, so a split copies nothing.
struct RcpspUserLink {
    int activity;
    int64_t next;
};

struct RcpspProfile {
    int resource = 0;
    int latestCompletion = 0;
    int head = 0, tail = 0;          // sentinels
    int segBase = 0, segLimit = 0;   // pool range [base, limit)
    int segTop = 0;
};

// What a placement did on one resource, popped when it is undone.
struct RcpspPlacementRecord {
    int activity, resource, segTop;
    int startSeg;  // segment that begins at the start
    int lockSeg;   // segment that begins the locked gap, -1 none
    int latest;    // the resource's latest completion before
    int64_t linkTop;
};

struct RcpspSolution {
    int serial = 0;
    int iteration = 0;
    double time = 0.0;
    int comparedIteration = 0;
    double comparedTime = 0.0;
    int64_t penalty = 0;

    int n = 0;  // activities
    std::vector<int> mode;        // ActivityMode per activity, 0 none
    std::vector<int> start, completion;
    std::vector<int> prev, next;  // activity list, 0 ends
    int first = 0, last = 0;
    int* causes = nullptr;        // n+1 rows of n+1
    int* effects = nullptr;
    std::vector<int> numCauses, numEffects;
    int* stamps = nullptr;        // pair matrix of serials

    std::vector<int> groupFirst, groupLast, groupPrev, groupNext;
    int firstGroup = 0, lastGroup = 0;

    std::vector<RcpspProfile> profiles;
    RcpspProfileSegment* segs = nullptr;
    int numSegs = 0;
    RcpspUserLink* links = nullptr;
    int64_t numLinks = 0;  // capacity of the user-link stack, shared by all resources
    int64_t linkTop = 0;
    int ovHead = -1, ovTail = -1, ovCount = 0;
    std::vector<RcpspPlacementRecord> placements;  // stack, sized once

    std::vector<RcpspViolation> violations;  // sized once
    int numViolations = 0;

    RcpspSolution() = default;
    RcpspSolution(const RcpspSolution&) = delete;
    RcpspSolution& operator=(const RcpspSolution&) = delete;
    ~RcpspSolution();
    int cause(int a, int k) const { return causes[static_cast<size_t>(a) * (n + 1) + k]; }
    int effect(int a, int k) const { return effects[static_cast<size_t>(a) * (n + 1) + k]; }
};

RcpspSolution* rcpsp_new_solution(const RcpspData& d);
void rcpsp_free_solution(RcpspSolution* s);
void rcpsp_reset_solution(const RcpspData& d, RcpspSolution& s);
void rcpsp_copy_solution(const RcpspData& d, RcpspSolution& to, const RcpspSolution& from);
void rcpsp_copy_modes(const RcpspData& d, RcpspSolution& to, const RcpspSolution& from);
void rcpsp_copy_order(const RcpspData& d, RcpspSolution& to, const RcpspSolution& from);
// True when the candidate replaced the best.
bool rcpsp_keep_better(const RcpspData& d, RcpspSolution& best, const RcpspSolution& candidate,
                       bool print);

// Penalties saturate just below RCPSP_NO_PENALTY.
constexpr int64_t RCPSP_MAX_PENALTY = INT64_MAX - 1;
inline int64_t rcpsp_saturate(__int128 v) {
    return v > RCPSP_MAX_PENALTY ? RCPSP_MAX_PENALTY : v < -RCPSP_MAX_PENALTY ? -RCPSP_MAX_PENALTY : static_cast<int64_t>(v);
}
inline int64_t rcpsp_add_penalty(int64_t a, int64_t b) { return rcpsp_saturate(static_cast<__int128>(a) + b); }
// (to - from) x weight x overload of an overloaded segment.
inline int64_t rcpsp_segment_penalty(const RcpspProfileSegment& g) {
    return rcpsp_saturate(static_cast<__int128>(g.to - g.from) * g.weight * -static_cast<__int128>(g.remaining));
}
// weight x violation of a constraint whose left-hand side is lhs.
inline int64_t rcpsp_violation_penalty(const RcpspConstraint& k, __int128 lhs) {
    __int128 v = k.sense < 0 ? lhs - k.rhs : k.sense > 0 ? k.rhs - lhs : (lhs > k.rhs ? lhs - k.rhs : k.rhs - lhs);
    return v > 0 ? rcpsp_saturate(v * k.weight) : 0;
}

void rcpsp_init_construction(const RcpspData& d);
void rcpsp_free_construction();
bool rcpsp_construct(const RcpspData& d, RcpspSolution& s);
void rcpsp_evaluate(const RcpspData& d, RcpspSolution& s);
void rcpsp_record_cause(RcpspSolution& s, int a, int b);
// One trial of entry e at time t (the construction's work arrays set for e).
// True: e fits at t. False with backTo 0: t was raised, try again; backTo -1:
// the horizon is reached; otherwise undo back to entry backTo and try it from
// backTime.
bool rcpsp_try_place(const RcpspData& d, RcpspSolution& s, int e, int& t, int& backTo, int& backTime);
void rcpsp_place(const RcpspData& d, RcpspSolution& s, int e, int t);
// Undoes the latest placement, which must be e's.
void rcpsp_remove_placement(const RcpspData& d, RcpspSolution& s, int e);
// The ActivityMode an entry runs in (mode rules applied), 0 none.
int rcpsp_entry_mode(const RcpspData& d, const RcpspSolution& s, int a);
int rcpsp_earliest_start(const RcpspData& d, const RcpspSolution& s, int a);

// ---- Search -------------------------------------------------------------------

int rcpsp_random_int(int lo, int hi);
void rcpsp_random_seed(int seed);
int rcpsp_random_state();

struct RcpspMove {
    int kind;  // 1 before, 2 after, 3 mode
    int a, b;
    int activityMode;
    int attribute;
    int64_t score;
};

// What the latest step did.
struct RcpspStepInfo {
    int nominated = 0;
    int evaluated = 0;
    int chosenAttribute = 0;  // 0 when the step had no candidate
};
const RcpspStepInfo& rcpsp_last_step();
// Number of sorted moves a step evaluates out of `count`.
int rcpsp_moves_to_evaluate(int evaluatePercent, int count);

void rcpsp_init_search(const RcpspData& d);
void rcpsp_free_search();
void rcpsp_tabu_step(const rcpsp_options& o, const RcpspData& d, RcpspSolution& best,
                     RcpspSolution& current);
bool rcpsp_apply_order_move(const RcpspData& d, const RcpspSolution& current, RcpspSolution& trial,
                            const RcpspMove& m);
bool rcpsp_apply_mode_move(const RcpspData& d, const RcpspSolution& current, RcpspSolution& trial,
                           const RcpspMove& m, int64_t bound);

// Tabu list over move attributes 1 .. n.
void rcpsp_tabu_init(int attributes);
void rcpsp_tabu_reset(int tenure);
void rcpsp_tabu_clear_marks();
void rcpsp_tabu_nominate(int a);
bool rcpsp_tabu_is_tabu(int a);
bool rcpsp_tabu_aspiration(bool plainTabu, int64_t bestPenalty, int64_t trialPenalty,
                           int64_t change, int a);
void rcpsp_tabu_update(bool plainTabu, int a, int64_t penalty, int64_t change);
void rcpsp_tabu_shorten();
void rcpsp_tabu_advance();
void rcpsp_tabu_print_statistics();
int rcpsp_tabu_tenure();
int rcpsp_tabu_clock();
bool rcpsp_tabu_marked(int a);
int rcpsp_tabu_marked_count();

// Activity list.
// Initial list: the order section of the restart file when o.loadFile is
// open, else source, the model's order (entry k is the activity "a<k>"),
// sink, else a random order.
void rcpsp_initial_order(const rcpsp_options& o, const RcpspData& d, RcpspSolution& s,
                         const int* order, int length);
// Whether every requirement of the mode fits its resource in some unit (a
// soft unit always fits).
// The greatest amount resource r offers in a unit before the horizon where
// its capacity is hard (RCPSP_INF: some unit there is soft or unlimited).
int64_t rcpsp_greatest_capacity(const RcpspData& d, int r);
bool rcpsp_mode_can_run(const RcpspData& d, int mode);
// Initial modes: the mode section of the restart file, else per engine
// activity number the position (from 1) in `modes` (may be null; -2 none),
// else a random position among the modes that can run; the source and the
// sink always draw theirs.
void rcpsp_initial_modes(const rcpsp_options& o, const RcpspData& d, RcpspSolution& s,
                         const int* modes);
void rcpsp_random_order(const RcpspData& d, RcpspSolution& s);
// Rebuilds the group links of a solution from its activity list.
void rcpsp_link_groups(const RcpspData& d, RcpspSolution& s);
bool rcpsp_move_group_before(const RcpspData& d, RcpspSolution& s, int g, int h);
bool rcpsp_move_group_after(const RcpspData& d, RcpspSolution& s, int g, int h);
bool rcpsp_insert_before(const RcpspData& d, RcpspSolution& s, int g, int a, int b);
bool rcpsp_insert_after(const RcpspData& d, RcpspSolution& s, int g, int a, int b);

// ---- Reports -------------------------------------------------------------------

// Words end with nullptr (or an empty text).
void rcpsp_print_solution(const RcpspData& d, const RcpspSolution& s,
                          const std::vector<const char*>& words);
void rcpsp_print_data(const RcpspData& d);
// The data report with the model's names: generated names "a%d", "m%d" and
// "r%d" are looked up by their numbers in the three tables ("m-1" prints as
// DummyMode); initialModes holds the name of each activity's initial mode by
// engine activity number (empty: none); initialOrder the model's activity
// numbers.
void rcpsp_print_data_named(const RcpspData& d, const std::vector<std::string>& activityNames,
                            const std::vector<std::string>& modeNames,
                            const std::vector<std::string>& resourceNames, bool tardiness,
                            bool makespan, const std::vector<std::string>& initialModes,
                            const std::vector<int>& initialOrder);
