// The local-search engine of the weighted constraint-satisfaction method:
// random start and greedy construction per try, then a tabu search guided
// by dynamic constraint weights over hard, semi-hard and soft penalties.
#pragma once

#include <cfloat>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "wcsp/wcsp.h"
#include "wcsp/wcsp_arena.h"

class WcspTabuList;

// One move: variable `variable` takes value `value`.
struct WcspValueEntry {
    int variable = 0;
    int value = 0;
    std::vector<int> constraintList{-1};  // ascending, ends with -1
    double score = 0.0;                   // change of the weighted penalty
    int improvingCount = 0;               // constraints the move would improve
    int improvingPos = 0;                 // position in improvingMoves
};

// The value entries of one variable: a view into the engine's single entry
// array, which holds every (variable, value) pair in ascending order so that
// move lists compare their entries by address.
class WcspValueRow {
public:
    WcspValueRow() = default;
    WcspValueRow(WcspValueEntry* first, size_t count) : first_(first), count_(count) {}
    WcspValueEntry& operator[](size_t j) const { return first_[j]; }
    size_t size() const { return count_; }
    WcspValueEntry* begin() const { return first_; }
    WcspValueEntry* end() const { return first_ + count_; }

private:
    WcspValueEntry* first_ = nullptr;
    size_t count_ = 0;
};

// The change of one constraint's violation amount if the move were made.
// `entry` is the move's position in the engine's entry array (32-bit like
// the positions in improvingMoves); packed to 12 bytes, as every constraint
// keeps two lists of them.
#pragma pack(push, 4)
struct WcspMove {
    int32_t entry;
    int64_t delta;
};
#pragma pack(pop)

// A list of moves whose storage the engine's move pool keeps; it grows
// only through the pool.
class WcspMoveList {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return cap_; }
    WcspMove* data() { return data_; }
    const WcspMove* data() const { return data_; }
    WcspMove* begin() { return data_; }
    WcspMove* end() { return data_ + size_; }
    const WcspMove* begin() const { return data_; }
    const WcspMove* end() const { return data_ + size_; }
    WcspMove& operator[](size_t k) { return data_[k]; }
    const WcspMove& operator[](size_t k) const { return data_[k]; }
    const WcspMove& at(size_t k) const {
        if (k >= size_) throw std::out_of_range("WcspMoveList::at");
        return data_[k];
    }
    void clear() { size_ = 0; }
    void swap(WcspMoveList& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
    }

private:
    friend class WcspMovePool;
    WcspMove* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
};

// Storage of the move lists: capacities are powers of two; up to
// kPooledMoves a list's block comes from the engine's arena, and a block a
// list outgrew waits in a free list of its size for the next list that
// needs one. Larger blocks are heap blocks of their own.
class WcspMovePool {
public:
    static constexpr int kClasses = 9;
    static constexpr uint32_t kPooledMoves = 2u << (kClasses - 1);  // 512

    explicit WcspMovePool(WcspArena& arena) : arena_(arena) {}
    WcspMovePool(const WcspMovePool&) = delete;
    WcspMovePool& operator=(const WcspMovePool&) = delete;

    // Room for at least n moves; the list's moves are kept.
    void reserve(WcspMoveList& l, size_t n) {
        if (n > l.cap_) grow(l, n);
    }
    void push_back(WcspMoveList& l, const WcspMove& m) {
        if (l.size_ == l.cap_) grow(l, static_cast<size_t>(l.size_) + 1);
        l.data_[l.size_++] = m;
    }
    // Frees the list's block if it is a heap block; a pooled one goes with
    // the arena.
    static void releaseAtEnd(WcspMoveList& l);

private:
    void grow(WcspMoveList& l, size_t n);
    void giveBack(WcspMove* p, uint32_t cap);

    WcspArena& arena_;
    void* free_[kClasses] = {};
};

struct WcspConstraintEntry {
    explicit WcspConstraintEntry(WcspConstraint* c) : constraint(c) {}
    WcspConstraintEntry(const WcspConstraintEntry&) = delete;
    WcspConstraintEntry& operator=(const WcspConstraintEntry&) = delete;

    WcspConstraint* constraint;  // owned by the engine
    int64_t violation = 0;
    double weight = 0.0;  // dynamic weight
    // The moves of the last two evaluations; swapped (buffers and all) at
    // every update, so both keep their capacity.
    WcspMoveList previousMoves;
    WcspMoveList currentMoves;
};

// State of the constraint-weighting phases of one try.
struct WcspPhase {
    double length = 10.0;
    int64_t start = 0;
    double best = DBL_MAX;  // lowest weighted penalty of the phase
    std::vector<int> bestValues;
    std::vector<int> moved;  // variables moved since bestValues was recorded
    int64_t bestIteration = 0;
    int stall = 0;  // rescalings in a row with the best unchanged
    int runs = 0;   // phases since the last rescaling
    int64_t summedLengths = 0;
    int64_t refHard = 0;
    int64_t refSoft = 0;
    int64_t refSemiHard = 0;
};

class RealWcsp : public Wcsp {
public:
    // Numerical state of a try.
    enum { NumSound = 0, NumBadWeight = 1, NumNothingToRaise = 2 };

    RealWcsp();
    ~RealWcsp() override;
    RealWcsp(const RealWcsp&) = delete;
    RealWcsp& operator=(const RealWcsp&) = delete;

    void setIterationLimit(int n) override { iterationLimit = n; }
    void setTimeLimit(double s) override { timeLimit = s; }
    void setTarget(int hard, int soft) override;
    void setTarget(int soft) override;
    void setRandomSeed(int seed) override { randomState = seed == 0 ? 1 : seed; }
    int setPrintLevel(int p) override { return printLevel = p; }
    int setTraceInterval(int k) override { return traceInterval = k; }
    bool setWeighting(bool on) override { return weighting = on; }
    void setTieTolerance(double t) override { tieTolerance = t; }
    void setVariables(int n, const std::vector<int>& sizes) override;
    int numVariables() override { return numVars; }
    int domainSize(int v) override { return domainSizes[v]; }
    int solve(int printLevel, const std::vector<int>& start) override;
    int solve(int printLevel) override;
    WcspSolution& solution() override { return best; }
    int addConstraint(WcspConstraint* c) override;
    void addVariableToConstraint(int c, int v) override;
    void addValueToConstraint(int c, int v, int value) override;
    void addCoefficient(int c, int v, int value, int64_t coef) override;
    void* constraintRoom(size_t bytes, size_t align) override;
    void* dataRoom(size_t bytes, size_t align) override;
    // The value entry at a position of the entry array (as in WcspMove).
    WcspValueEntry& entryAt(int32_t k) { return entryStore[static_cast<size_t>(k)]; }

    // Random numbers: Park-Miller minimal standard, multiplier 48271.
    int nextRandom();
    // Uniform integer in [0, k), k >= 1; advances the generator once.
    int draw(int k);

    // Incremental bookkeeping of penalties, scores and improving moves.
    void updateConstraint(int c);
    void evaluateAll();
    void addImprovingMove(int v, int value) { addImproving(valueEntries[v][value]); }
    void removeImprovingMove(int v, int value) { removeImproving(valueEntries[v][value]); }
    // After current.values[v] changed from oldValue: updates every
    // constraint of the old and the new value once, in ascending order.
    void reevaluateMove(int v, int oldValue);
    // The same after several changes, given as (variable, old value).
    void reevaluateChanges(const std::vector<std::pair<int, int>>& changes);

    // Pieces of the search.
    double elapsed() const;
    // The best-scoring non-tabu moves among improvingMoves; returns the best score.
    double collectCandidates(const WcspTabuList& tabu, std::vector<WcspValueEntry*>& list) const;
    // Called after every move of a weighting search; true when a phase ended.
    bool weightingPass(WcspPhase& ph, WcspTabuList& tabu, int64_t iteration, int& numState);
    // Weighted penalty that `best` has under the base weights.
    double staticValueOfBest() const;
    // Scales all weights and scores when the weighted penalty reached `x`.
    void rescaleWeights(WcspPhase& ph);
    // Raises the weights of violated constraints toward `x`; false when the
    // try must end (numState set).
    bool raiseWeights(double x, int& numState);
    // Sets a dynamic weight and keeps `weighted` and the scores in step.
    void changeWeight(WcspConstraintEntry& e, double newWeight);

    int randomState;
    double startTime;
    int iterationLimit;
    double timeLimit;
    int printLevel;
    int traceInterval;
    int targetHard;
    int targetSoft;
    int targetSemiHard;
    bool weighting;
    double tieTolerance;
    int numVars;
    std::vector<int> domainSizes;
    // In the engine's arena, like the constraint objects made in its room.
    std::vector<WcspConstraintEntry*> constraints;
    // Per constraint: its object lies in the engine's room (destroyed, not
    // deleted); a bit each instead of a padded flag in every entry.
    std::vector<bool> inRoom;
    int preprocessedCount;
    // Row v: the values of variable v; row n: the end marker of the move
    // lists (pseudo variable n, value 0), the last entry of the array.
    std::vector<WcspValueRow> valueEntries;
    std::vector<WcspValueEntry*> improvingMoves;
    WcspSolution best;
    WcspSolution current;
    int semiHardCount;  // semi-hard constraints, counted at every try

private:
    void addImproving(WcspValueEntry& e);
    void removeImproving(WcspValueEntry& e);
    void greedyConstruct(int printLevelArg, int& numState);
    void phaseEnd(WcspPhase& ph, WcspTabuList& tabu, int64_t iteration, int& numState);
    // The table of violated constraints at `current`; `stale` marks those
    // whose kept violation may be out of date.
    void fillResultTable(const std::vector<char>& stale);
    void printPenalties(const WcspSolution& s) const;

    std::vector<int> touched;  // work list of the multi-variable re-evaluation
    std::vector<WcspValueEntry> entryStore;  // all value entries, by (variable, value)

    // The per-constraint storage: entries, constraint objects, their own
    // data and the move lists' blocks.
    WcspArena arena_;
    WcspMovePool moves_{arena_};
    // The room last handed out for a constraint object, until the object
    // registers.
    const char* room_ = nullptr;
    size_t roomBytes_ = 0;
};
