// The one implementation of the Marvek engine: its records, the
// piecewise-constant functions of time they hold, and resource consumption.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "marvek/bit_set.h"
#include "marvek/csp.h"
#include "marvek/marvek.h"
#include "marvek/tabu_list.h"
#include "marvek/temporal_network.h"

constexpr int INF = 1073741823;

// One segment of an execution pattern: `count` units in every period
// start + 1 .. end. The first and the last segment of a pattern have count 0
// and mark the start and the completion.
struct ExecutionSegment {
    int start;
    int end;
    int count;
};

struct PenalisedActivity {
    int activity;
    int key;
};

// One schedule with the search data that goes with it.
struct SolutionRecord {
    int objective = INF;
    std::vector<int> modes;
    std::vector<std::vector<ExecutionSegment>> patterns;
    std::vector<int> prev;
    std::vector<int> next;
    std::vector<int> position;
    // Filled once an activity's blocker list reaches kShortBlockerList
    // entries; shorter lists are searched directly.
    std::vector<std::set<int>> blockerSets;
    static constexpr size_t kShortBlockerList = 16;
    std::vector<std::vector<int>> blockers;
    std::vector<PenalisedActivity> penalised;
    double timeFound = 0.0;
    int iterationFound = 0;
    // Whether the last construction placed the sink (a complete schedule).
    bool complete = false;

    // Sizes the per-activity fields for n entries.
    void resize(int n);
    // Records that activity b delayed activity a (once per pair, in the
    // order first recorded).
    void addBlocker(int a, int b);
};

// Pointers to records in declaration order; indexes are checked.
template <class T>
class RecordArray {
public:
    T* at(int i) const {
        if (static_cast<size_t>(static_cast<unsigned>(i)) >= items_.size()) throw std::range_error("Out of range");
        return items_[static_cast<size_t>(i)];
    }
    void append(T* item) { items_.push_back(item); }
    int size() const { return static_cast<int>(items_.size()); }
    T* const* begin() const { return items_.data(); }
    T* const* end() const { return items_.data() + items_.size(); }

private:
    std::vector<T*> items_;
};

// Element i of a per-record list, with the same bounds test as RecordArray.
template <class V>
auto& checkedAt(V& list, int i) {
    if (static_cast<size_t>(static_cast<unsigned>(i)) >= list.size()) throw std::range_error("Out of range");
    return list[static_cast<size_t>(i)];
}

// Name to index; an absent name answers the number of names.
class NameMap {
public:
    int find(const std::string& name) const {
        auto it = map_.find(name);
        return it == map_.end() ? static_cast<int>(map_.size()) : it->second;
    }
    bool contains(const std::string& name) const { return map_.count(name) != 0; }
    void insert(const std::string& name, int index) { map_.emplace(name, index); }
    int size() const { return static_cast<int>(map_.size()); }

private:
    std::map<std::string, int> map_;
};

// Once u units are done (fromUnits <= u <= toUnits) the time is at least
// time + (u - fromUnits) * stride.
struct UnitBound {
    int fromUnits;
    int toUnits;
    int time;
    int stride;
};

// Set when a solve starts; read by the method front end.
extern int marvekResultReady;
// Set when the search ended on a stop request.
extern int marvekStopRequested;
// Progress report of the search: (objective, iteration, seconds, text, 0,
// objective, 0); the scheduling report bridge's, tests replace it. Null
// reports nothing.
using MarvekProgressFn = void (*)(double, int, double, const char*, int, int, int);
extern MarvekProgressFn marvekProgressHook;

// The mode-repair iteration limit after a failed repair: doubled, but never
// above `cap` (a limit already at or above it stays).
int doubled_mode_selection_limit(int limit, int cap);

// How far the mode-repair limit may grow over its start: the cap is this
// many times the number of (activity, mode) pairs, at most the largest int.
constexpr int kModeSelectionGrowth = 1024;
int mode_selection_cap(int pairs);

class MarvekImpl : public Marvek {
public:
    // One neighbour of the schedule search: type 0 gives `activity` the mode
    // at position `target`; type 1 moves `activity` in front of `target`.
    struct Move {
        int type;
        int activity;
        int target;
        int key;
    };

    // One piece [from, to] = value of a function of time. Pieces come from a
    // process-wide pool in chunks of 128; a deleted piece is handed out by
    // the very next allocation.
    class IntervalImpl : public Marvek::Interval {
    public:
        IntervalImpl() = default;
        // Stores the fields and links the piece between prev and next.
        IntervalImpl(int from, int to, int value, IntervalImpl* prev, IntervalImpl* next);
        // Unlinks the piece from its neighbours.
        ~IntervalImpl() override;
        IntervalImpl(const IntervalImpl&) = delete;
        IntervalImpl& operator=(const IntervalImpl&) = delete;

        int getFrom() const override { return from; }
        int getTo() const override { return to; }
        int getValue() const override { return value; }
        const Interval* getPrev() const override { return prev; }
        const Interval* getNext() const override { return next; }

        // The piece starting at t: `piece` itself when t is its start,
        // otherwise a new piece [t, to] with the same value after it.
        static IntervalImpl* split(IntervalImpl* piece, int t);

        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size);

        class Pool {
        public:
            Pool() = default;
            Pool(const Pool&) = delete;
            Pool& operator=(const Pool&) = delete;
            void* take();
            void give(void* p);
            int64_t chunkCount() const { return static_cast<int64_t>(chunks_.size()); }
            int64_t freeCount() const { return free_; }
            int64_t liveCount() const { return chunkCount() * kChunk - free_; }
            static constexpr int kChunk = 128;

        private:
            struct Slot {
                Slot* next;
            };
            Slot* head_ = nullptr;
            int64_t free_ = 0;
            std::vector<std::unique_ptr<unsigned char[]>> chunks_;
        };
        static Pool pool;

        int from = 0;
        int to = 0;
        int value = 0;
        IntervalImpl* prev = nullptr;
        IntervalImpl* next = nullptr;
    };

    struct Resource;
    struct State;
    struct Mode;
    struct Activity;
    struct Temporal;
    struct NonRenewable;

    MarvekImpl();
    ~MarvekImpl() override;
    MarvekImpl(const MarvekImpl&) = delete;
    MarvekImpl& operator=(const MarvekImpl&) = delete;

    // Clock of the engine in seconds at millisecond resolution, measured
    // from `clockOrigin`, which the first reader sets.
    static double clockSeconds();
    static double clockOrigin;
    // The clock read (seconds, arbitrary origin); tests replace it.
    static double (*clockSource)();

    // Books (sign +1) or releases everything activity a's execution pattern
    // uses in `mode`: its state changes and its resource requirements.
    void occupy(int a, Mode& mode, const std::vector<ExecutionSegment>& pattern, int sign);
    // Records, for every activity consuming `resource` in periods from .. to,
    // that it delayed activity a.
    static void addConsumerBlockers(SolutionRecord& record, int a, Resource& resource, int from, int to);
    // A draw in [lo, hi] from the engine's generator.
    int randomInt(int lo, int hi);

    // Builds the schedule of the record's order and modes and evaluates it.
    void buildSchedule(SolutionRecord& record);
    // Places activity `current` (see the .cpp for the results).
    int construct(SolutionRecord& record, int& current, bool trial);
    // Tabu search from the `current` record; false when no neighbour was
    // admissible (the caller restarts).
    bool search(int printLevel);
    // The first phase of a solve: network, groups, mode choice, storage.
    void preprocess(int printLevel);
    // Starting schedules (file, model data or random) handed to the search
    // until it declares the run finished.
    void restartCycles(int printLevel);
    // The least sum non-renewable constraint nr can reach over all mode
    // vectors: per activity, its mode of least use.
    int64_t leastNonRenewableUse(int nr) const;
    // Per activity and mode position, 1 where every per-unit request of the
    // mode fits the greatest capacity of its resource.
    std::vector<std::vector<char>> admittedModes() const;
    // Why no mode of activity a fits the renewable capacities.
    std::string unfitActivityText(int a) const;
    // The model's name of an engine name ("a3", "m7", "r0"), the engine
    // name itself when the loader gave none.
    std::string label(const std::string& name) const;
    std::unordered_map<std::string, std::string> labels;

    int declareResource(const std::string& name) override;
    int getNumResources() const override { return resources.size(); }
    int findResource(const std::string& name) const override { return resourceIndex.find(name); }
    const Record& getResource(int res) const override;
    void setCapacity(int res, int value, int from, int to) override;
    void addCapacity(int res, int value, int from, int to) override;
    const Interval* getCapacity(int res) override;

    int declareState(const std::string& name) override;
    int getNumStates() const override { return states.size(); }
    int findState(const std::string& name) const override { return stateIndex.find(name); }
    const Record& getState(int state) const override;
    void addStateValue(int state, int value, int time) override;
    const std::vector<std::pair<int, int>>& getStateValues(int state) const override;

    int declareMode(const std::string& name, int duration) override;
    int getNumModes() const override { return modes.size(); }
    int findMode(const std::string& name) const override { return modeIndex.find(name); }
    const Record& getMode(int mode) const override;
    int getModeDuration(int mode) const override;
    void setMaxBreakDurations(int mode, int value, int from, int to) override;
    void setMaxNumsParallel(int mode, int value, int from, int to) override;
    const Interval* getMaxBreakDurations(int mode) override;
    const Interval* getMaxNumsParallel(int mode) override;
    int setRequirements(int mode, int res, int amount, int from, int to, int kind, bool type) override;
    int getNumRequirements(int mode) const override;
    int getRequirementResource(int mode, int i) const override;
    const Interval* getRequirement(int mode, int i, int kind, bool type) override;
    int setModeStateFrom(int mode, int state, int value) override;
    int setModeStateTo(int mode, int state, int value) override;
    int getNumModeStates(int mode) const override;
    int getModeState(int mode, int i) const override;
    int getModeStateFrom(int mode, int i) const override;
    int getModeStateTo(int mode, int i) const override;

    int declareActivity(const std::string& name) override;
    int getNumActivities() const override { return activities.size(); }
    int findActivity(const std::string& name) const override { return activityIndex.find(name); }
    const Record& getActivity(int act) const override;
    int addMode(int act, int mode) override;
    int getNumActivityModes(int act) const override;
    int getActivityMode(int act, int pos) const override;
    void setDueDate(int act, int due, bool which) override;
    int getDueDate(int act, int which) const override;
    void setTardinessWeight(int act, int weight, bool which) override;
    int getTardinessWeight(int act, int which) const override;
    void setAutoSelect(int act, int flag) override;
    int getAutoSelect(int act) const override;
    void addLinkedActivity(int act, int other) override;
    int getNumLinkedActivities(int act) const override;
    int getLinkedActivity(int act, int i) const override;

    int addTemporal(int pred, int succ, int type, int delay) override;
    int getNumTemporals() const override { return temporals.size(); }
    int getTemporalType(int tmp) const override;
    int getTemporalPredecessor(int tmp) const override;
    int getTemporalSuccessor(int tmp) const override;
    int getTemporalDelay(int tmp) const override;

    int declareNonRenewable() override;
    int getNumNonRenewables() const override { return nonRenewables.size(); }
    void setNonRenewableCapacity(int nr, int value) override;
    void addNonRenewableTerm(int nr, int coefficient, int act, int mode) override;
    int getNonRenewableCapacity(int nr) const override;
    int getNumNonRenewableTerms(int nr) const override;
    int getNonRenewableTermCoefficient(int nr, int i) const override;
    int getNonRenewableTermActivity(int nr, int i) const override;
    int getNonRenewableTermMode(int nr, int i) const override;

    int setRandomSeed(int seed) override;
    void setTimeLimit(double seconds) override;
    void setIterationLimit(int limit) override;
    void setInitialSolutionFile(const std::string& file) override;
    void setCandidateLimit(int limit) override;
    void setReportInterval(int interval) override;
    void setPlacementLimit(int limit) override;
    void setInitialTenure(int tenure) override;
    int getRandomSeed() const override;
    double getTimeLimit() const override;
    int getIterationLimit() const override;
    int getCandidateLimit() const override;
    int getReportInterval() const override;
    int getPlacementLimit() const override;
    int getInitialTenure() const override;

    void solve(int printLevel) override;
    double getElapsedSeconds() const override;
    int getNumIterations() const override;
    int getBestObjective() const override;
    double getBestTime() const override;
    int getBestIteration() const override;
    int getBestMode(int act) const override;
    const Interval* getBestIntervals(int act) override;
    int getBestNext(int act) const override;

    NameMap resourceIndex;
    NameMap stateIndex;
    NameMap modeIndex;
    NameMap activityIndex;
    RecordArray<Resource> resources;
    RecordArray<State> states;
    RecordArray<Mode> modes;
    RecordArray<Activity> activities;
    RecordArray<Temporal> temporals;
    RecordArray<NonRenewable> nonRenewables;
    std::unique_ptr<CSP> modeSelection;
    // Iteration limit of the mode repair; doubled after each failed repair
    // up to modeSelectionCap, so one repair never runs unbounded long.
    int modeSelectionLimit = 0;
    int modeSelectionCap = INT_MAX;
    // Distinct partial uses the check of the non-renewable limits before the
    // search follows before it gives up (and leaves them to the repair).
    std::size_t modeLimitStates = 200000;
    std::vector<int> component;
    std::vector<BitSet> mustPrecede;
    int randomSeed = 1;
    double timeLimit = 600.0;
    int iterationLimit = INF;
    std::string initialSolutionFile;
    int candidateLimit = 10;
    int reportInterval = INF;
    int placementLimit = 100;
    int initialTenure = 1;
    int randomState = 1;
    double startTime;
    int iteration = 0;
    std::array<SolutionRecord, 4> solutions;
    struct Roles {
        int best = 0;
        int current = 1;
        int scratch = 2;
        int bestNeighbour = 3;
    } role;
    std::vector<IntervalImpl*> resultIntervals;  // owned lists
    TabuList tabu;
    int componentCount = 0;
    std::vector<ExecutionSegment> workPattern;
    std::vector<UnitBound> unitBounds;
    int placementCount = 0;
    BitSet visited;
    // Iteration in which an order move between two components was made,
    // keyed by first * componentCount + second; only pairs used are kept.
    std::unordered_map<int64_t, int> pairStamp;
    std::vector<int> searchStorage;  // the mode vector of a repair
    std::vector<Move> moves;
    // The linear constraints of `modeSelection`, owned here.
    std::vector<std::unique_ptr<CSP::Linear>> modeSelectionConstraints;
    // Per temporal-network component, its activities in index order.
    std::vector<std::vector<int>> groups;
    // Activity network over the activities (edges from `mustPrecede`).
    TemporalNetwork activityNetwork;
    std::vector<int> priority;

private:
    // The forward pass of a placement; returns the completion or >= INF.
    int64_t forwardPass(SolutionRecord& record, int a, Mode& mode, bool trial);
    // Truncates `workPattern` to its first `units` units.
    void keepUnits(int64_t units);
    // Value of a state piece's entry: declared, or the one an activity sets.
    int stateValue(const SolutionRecord& record, const State& state, int entry) const;
    void applyOrderMove(SolutionRecord& record, int later, int earlier);
    void generateMoves(int a);
    void pushModeMoves(int a);
    void pushOrderMove(int a, int b);
};

// A piecewise-constant function of integer time: pieces in time order, each
// starting where the previous one ends, no two neighbours with one value
// (the closing piece just past the range aside). Searches start at `cursor`.
class DiscreteFunction {
public:
    using Piece = MarvekImpl::IntervalImpl;

    // [from, to] = value and the closing piece [to + 1, to + 1] = value.
    DiscreteFunction(int from, int to, int value);
    ~DiscreteFunction();
    DiscreteFunction(const DiscreteFunction&) = delete;
    DiscreteFunction& operator=(const DiscreteFunction&) = delete;

    // The piece holding t; moves the cursor there.
    Piece* find(int t);
    // Merges the piece into its predecessor and frees it.
    void deleteInterval(Piece* piece);
    void addKey(int delta, int from, int to);
    void setKey(int value, int from, int to);

    Piece* first;
    Piece* last;
    Piece* cursor;

private:
    // [from, to + 1] within the function, else the error of find.
    void checkRange(int from, int to) const;
    void mergeEqualNeighbours(Piece* a, Piece* b);
};

struct MarvekImpl::Resource : Marvek::Record {
    struct ConsumerRecord {
        int activity;
        int below;  // record underneath, -1 for none
    };

    Resource(const std::string& name, int index);
    ~Resource();

    // Copies the capacity into the residual over what the last construction
    // touched and empties the consumer timeline.
    void reset();
    // Books (amount > 0) or releases (amount < 0) `amount` in periods
    // from .. to for activity a.
    void consume(int from, int to, int amount, int a);
    // The consumer piece holding t; moves the consumer cursor there.
    IntervalImpl* seekConsumer(int t);

    DiscreteFunction capacity;
    DiscreteFunction residual;
    int touchedUntil = INF;
    // Consumer timeline: per period the top record (-1 nobody); following
    // `below` lists every consumer of that period, most recent first.
    std::vector<ConsumerRecord> consumers;
    IntervalImpl* consumerFirst = nullptr;
    IntervalImpl* consumerCursor = nullptr;

private:
    void freeConsumerChain();
    void buildConsumerChain();
    void mergeConsumerPiece(IntervalImpl* piece);
};

struct MarvekImpl::State : Marvek::Record {
    State(const std::string& name, int index);

    // Removes every change made by activities since the last reset.
    void reset();
    // Activity a changes the state from period t on.
    void change(int t, int a);
    // Undoes change(t, a).
    void unchange(int t, int a);

    std::vector<int> changes;
    std::vector<std::pair<int, int>> values{{0, 0}};  // (value, time)
    DiscreteFunction valueAt;
    int touchedUntil = 0;
};

struct MarvekImpl::Mode : Marvek::Record {
    struct RequirementPair {
        std::unique_ptr<DiscreteFunction> perUnit;   // kind 0, units 1 .. d
        std::unique_ptr<DiscreteFunction> perPause;  // kind 1, after 0 .. d units
    };

    Mode(const std::string& name, int index, int duration);

    // The requirement of this mode on resource r; returns its slot.
    int setRequirements(Resource& r, int amount, int from, int to, int kind, bool type);
    // The value state s must hold at the start (isFrom) or that the mode
    // gives it; returns its slot.
    int setStateEntry(State& s, int value, bool isFrom);
    void computeSpans();

    int duration;
    int minSpan = 0;
    int maxSpan = 0;
    std::map<int, int> requirementPosition;
    RecordArray<Resource> requiredResources;
    std::vector<RequirementPair> requirements;
    BitSet requirementType;
    std::map<int, int> statePosition;
    RecordArray<State> modeStates;
    std::vector<int> fromValue;
    std::vector<int> toValue;
    DiscreteFunction maxBreak;
    DiscreteFunction maxParallel;
};

struct MarvekImpl::Activity : Marvek::Record {
    Activity(const std::string& name, int index) : Record(name, index) {}

    std::map<int, int> modePosition;
    RecordArray<Mode> activityModes;
    int minSpan = INF;
    int maxSpan = 0;
    std::array<int, 2> dueDate{{INF, INF}};
    std::array<int, 2> tardinessWeight{{1, 1}};
    int autoSelect = 0;
    std::vector<int> linked;
    std::vector<Temporal*> incoming;
    std::vector<Temporal*> outgoing;
    int earliestStart = 0;
    int earliestCompletion = 0;
    int savedEarliestStart = 0;
    int savedEarliestCompletion = 0;
};

struct MarvekImpl::Temporal {
    int index;
    Activity* predecessor;
    Activity* successor;
    int type;  // 0 start-start, 1 start-completion, 2 completion-completion, 3 completion-start
    int delay;
};

struct MarvekImpl::NonRenewable {
    struct Term {
        int coefficient;
        int activity;
        int modePosition;
    };
    explicit NonRenewable(int i) : index(i) {}
    int index;
    int capacity = 0;
    std::vector<Term> terms;
};
