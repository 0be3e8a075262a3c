/*
 * Holds the problem data and gives access to it by index: resources, states, modes, activities,
 * temporal links and non-renewable constraints. A declaration checks its name, creates the object
 * and returns its position in its list, which later calls use to refer to it. Setters fill in the
 * details that the schedule construction reads, partly as interval lists over time or over unit
 * counts. The same class keeps the search parameters, the random generator and the clock. Results
 * are read from the solution record that role.best points to.
 */
#include "marvek/marvek_impl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/platform.h"

Marvek::~Marvek() = default;

namespace {

double monotonicClock() { return platform::monotonic_seconds(); }

}  // namespace

// Negative until the first reading. Being static, the origin is shared by the instances, while
// startTime belongs to one of them.
double MarvekImpl::clockOrigin = -1.0;
double (*MarvekImpl::clockSource)() = monotonicClock;

// Cuts the reading down to whole milliseconds, so 12.3459 counts as 12.345. The first call sets
// the origin and returns 0.
double MarvekImpl::clockSeconds() {
    const double now = std::floor(clockSource() * 1000.0) / 1000.0;
    if (clockOrigin < 0) clockOrigin = now;
    return now - clockOrigin;
}

MarvekImpl::MarvekImpl() : startTime(clockSeconds()) {}

// The lists here own the objects. Activities and temporal links point at objects held in these
// lists, and one mode can serve several activities, so deletion goes through the lists.
MarvekImpl::~MarvekImpl() {
    for (IntervalImpl* list : resultIntervals) {
        while (list) {
            IntervalImpl* next = list->next;
            delete list;
            list = next;
        }
    }
    for (Resource* r : resources) delete r;
    for (State* s : states) delete s;
    for (Mode* m : modes) delete m;
    for (Activity* a : activities) delete a;
    for (Temporal* t : temporals) delete t;
    for (NonRenewable* n : nonRenewables) delete n;
}

// ---------------------------------------------------------------------------
// Reading declared objects

const Marvek::Record& MarvekImpl::getResource(int res) const { return *resources.at(res); }
const Marvek::Record& MarvekImpl::getState(int state) const { return *states.at(state); }
const Marvek::Record& MarvekImpl::getMode(int mode) const { return *modes.at(mode); }
const Marvek::Record& MarvekImpl::getActivity(int act) const { return *activities.at(act); }

const std::vector<std::pair<int, int>>& MarvekImpl::getStateValues(int state) const {
    return states.at(state)->values;
}

int MarvekImpl::getModeDuration(int mode) const { return modes.at(mode)->duration; }

// Pauses are indexed by the units already done, so the list starts at 0, before the first unit.
// Parallel limits below are indexed by the unit itself and start at 1.
const Marvek::Interval* MarvekImpl::getMaxBreakDurations(int mode) { return modes.at(mode)->maxBreak.find(0); }

const Marvek::Interval* MarvekImpl::getMaxNumsParallel(int mode) { return modes.at(mode)->maxParallel.find(1); }

int MarvekImpl::getNumRequirements(int mode) const { return modes.at(mode)->requiredResources.size(); }

int MarvekImpl::getRequirementResource(int mode, int i) const {
    return modes.at(mode)->requiredResources.at(i)->index;
}

int MarvekImpl::getNumModeStates(int mode) const { return modes.at(mode)->modeStates.size(); }

int MarvekImpl::getModeState(int mode, int i) const { return modes.at(mode)->modeStates.at(i)->index; }

int MarvekImpl::getModeStateFrom(int mode, int i) const { return checkedAt(modes.at(mode)->fromValue, i); }

int MarvekImpl::getModeStateTo(int mode, int i) const { return checkedAt(modes.at(mode)->toValue, i); }

int MarvekImpl::getNumActivityModes(int act) const { return activities.at(act)->activityModes.size(); }

int MarvekImpl::getActivityMode(int act, int pos) const {
    return activities.at(act)->activityModes.at(pos)->index;
}

// Index 0 is the due date of the start, index 1 that of the completion; the tardiness weights use
// the same order.
int MarvekImpl::getDueDate(int act, int which) const { return checkedAt(activities.at(act)->dueDate, which); }

int MarvekImpl::getTardinessWeight(int act, int which) const {
    return checkedAt(activities.at(act)->tardinessWeight, which);
}

int MarvekImpl::getAutoSelect(int act) const { return activities.at(act)->autoSelect; }

int MarvekImpl::getNumLinkedActivities(int act) const {
    return static_cast<int>(activities.at(act)->linked.size());
}

int MarvekImpl::getLinkedActivity(int act, int i) const { return checkedAt(activities.at(act)->linked, i); }

int MarvekImpl::getTemporalType(int tmp) const { return temporals.at(tmp)->type; }
int MarvekImpl::getTemporalPredecessor(int tmp) const { return temporals.at(tmp)->predecessor->index; }
int MarvekImpl::getTemporalSuccessor(int tmp) const { return temporals.at(tmp)->successor->index; }
int MarvekImpl::getTemporalDelay(int tmp) const { return temporals.at(tmp)->delay; }

int MarvekImpl::getNonRenewableCapacity(int nr) const { return nonRenewables.at(nr)->capacity; }

int MarvekImpl::getNumNonRenewableTerms(int nr) const {
    return static_cast<int>(nonRenewables.at(nr)->terms.size());
}

int MarvekImpl::getNonRenewableTermCoefficient(int nr, int i) const {
    return checkedAt(nonRenewables.at(nr)->terms, i).coefficient;
}

int MarvekImpl::getNonRenewableTermActivity(int nr, int i) const {
    return checkedAt(nonRenewables.at(nr)->terms, i).activity;
}

// A term stores the mode's position within its activity, which is turned back into the global mode
// index here.
int MarvekImpl::getNonRenewableTermMode(int nr, int i) const {
    const NonRenewable::Term& term = checkedAt(nonRenewables.at(nr)->terms, i);
    return activities.at(term.activity)->activityModes.at(term.modePosition)->index;
}

// ---------------------------------------------------------------------------
// Declarations. Every check comes before the first change.

int MarvekImpl::declareResource(const std::string& name) {
    if (resourceIndex.contains(name)) throw std::runtime_error("resource " + name + ": already declared.");
    const int index = resources.size();
    resources.append(new Resource(name, index));
    resourceIndex.insert(name, index);
    return index;
}

// Periods are numbered from 1, the one between time 0 and time 1, so an earlier from is raised to
// 1.
void MarvekImpl::setCapacity(int res, int value, int from, int to) {
    resources.at(res)->capacity.setKey(value, std::max(from, 1), std::min(to, INF));
}

void MarvekImpl::addCapacity(int res, int value, int from, int to) {
    resources.at(res)->capacity.addKey(value, std::max(from, 1), std::min(to, INF));
}

const Marvek::Interval* MarvekImpl::getCapacity(int res) { return resources.at(res)->capacity.find(1); }

int MarvekImpl::declareState(const std::string& name) {
    if (stateIndex.contains(name)) throw std::runtime_error("state" + name + ": already declared.");
    const int index = states.size();
    states.append(new State(name, index));
    stateIndex.insert(name, index);
    return index;
}

// Lets the state take a value from time to the end of the interval that contains it; a negative
// time counts as 0. The time line stores the index into values, not the value itself, because
// negative entries there stand for activities.
void MarvekImpl::addStateValue(int state, int value, int time) {
    State& s = *states.at(state);
    time = std::max(time, 0);
    const int end = s.valueAt.find(time)->to;
    // The index is taken before the value is appended, so the size is the position the new value
    // will get.
    s.valueAt.setKey(static_cast<int>(s.values.size()), time, end);
    s.values.emplace_back(value, time);
}

int MarvekImpl::declareMode(const std::string& name, int duration) {
    if (modeIndex.contains(name)) throw std::runtime_error("mode " + name + ": already declared.");
    if (duration < 0) throw std::runtime_error("mode " + name + ": invalid duration.");
    const int index = modes.size();
    modes.append(new Mode(name, index, duration));
    modeIndex.insert(name, index);
    return index;
}

// The end is cut to the duration before the check, so a range that starts beyond the duration is
// refused: duration 5 with from = 6 gives to = 5 and throws. Count 0 is valid and means the pause
// before the first unit.
void MarvekImpl::setMaxBreakDurations(int mode, int value, int from, int to) {
    Mode& m = *modes.at(mode);
    to = std::min(to, m.duration);
    if (from < 0 || from > to || value < 0) throw std::runtime_error("invalid arguments (setMaxBreakDurations).");
    m.maxBreak.setKey(value, from, to);
}

// Units count from 1, so a mode of duration 0 has no valid range here and the call throws.
void MarvekImpl::setMaxNumsParallel(int mode, int value, int from, int to) {
    Mode& m = *modes.at(mode);
    to = std::min(to, m.duration);
    if (from < 1 || from > to || value < 1) throw std::runtime_error("invalid arguments (setMaxNumsParallel).");
    m.maxParallel.setKey(value, from, to);
}

int MarvekImpl::setRequirements(int mode, int res, int amount, int from, int to, int kind, bool type) {
    Mode& m = *modes.at(mode);
    Resource& r = *resources.at(res);
    return m.setRequirements(r, amount, from, to, kind, type);
}

// Returns null if the requirement is of the other type. Kind 0 gives the amounts while units are
// processed, from unit 1; another kind gives the amounts during pauses, from count 0.
const Marvek::Interval* MarvekImpl::getRequirement(int mode, int i, int kind, bool type) {
    Mode& m = *modes.at(mode);
    m.requiredResources.at(i);
    if (i >= m.requirementType.size()) throw std::range_error("Out of range");
    if (m.requirementType.test(i) != type) return nullptr;
    const Mode::RequirementPair& pair = m.requirements[static_cast<size_t>(i)];
    return kind == 0 ? pair.perUnit->find(1) : pair.perPause->find(0);
}

int MarvekImpl::setModeStateFrom(int mode, int state, int value) {
    Mode& m = *modes.at(mode);
    return m.setStateEntry(*states.at(state), value, true);
}

int MarvekImpl::setModeStateTo(int mode, int state, int value) {
    Mode& m = *modes.at(mode);
    return m.setStateEntry(*states.at(state), value, false);
}

int MarvekImpl::declareActivity(const std::string& name) {
    if (activityIndex.contains(name)) throw std::runtime_error("activity " + name + ": already declared.");
    const int index = activities.size();
    activities.append(new Activity(name, index));
    activityIndex.insert(name, index);
    return index;
}

// Returns the mode's position in the activity's own list. Solution records store this position,
// not the global index, and modePosition maps from one to the other. A mode can be added to an
// activity once.
int MarvekImpl::addMode(int act, int mode) {
    Activity& a = *activities.at(act);
    Mode& m = *modes.at(mode);
    // The source and the sink take the dummy mode only.
    if ((act == 0 || act == 1) && m.name != "dummy") {
        throw std::runtime_error(a.name + ": no user-specified mode permitted.");
    }
    if (a.modePosition.count(mode)) throw std::runtime_error("mode " + m.name + ": already added to " + a.name + ".");
    const int position = a.activityModes.size();
    a.modePosition.emplace(mode, position);
    a.activityModes.append(&m);
    return position;
}

void MarvekImpl::setDueDate(int act, int due, bool which) { activities.at(act)->dueDate[which ? 1 : 0] = due; }

void MarvekImpl::setTardinessWeight(int act, int weight, bool which) {
    activities.at(act)->tardinessWeight[which ? 1 : 0] = weight;
}

void MarvekImpl::setAutoSelect(int act, int flag) { activities.at(act)->autoSelect = flag; }

void MarvekImpl::addLinkedActivity(int act, int other) {
    Activity& a = *activities.at(act);
    activities.at(other);  // the search marks activities by this index
    a.linked.push_back(other);
}

// Registers the link with both activities, as the construction reads incoming links for bounds and
// outgoing ones to find violated successors. Types 0 and 1 start from the predecessor's start, 2
// and 3 from its completion; 0 and 3 act on the successor's start, 1 and 2 on its completion. The
// delay may be negative.
int MarvekImpl::addTemporal(int pred, int succ, int type, int delay) {
    if (pred == succ) throw std::runtime_error("predecessor and successor must be different.");
    Activity* s = activities.at(succ);
    Activity* p = activities.at(pred);
    if (type < 0 || type > 3) throw std::range_error("Out of range");
    const int index = temporals.size();
    Temporal* t = new Temporal{index, p, s, type, delay};
    p->outgoing.push_back(t);
    s->incoming.push_back(t);
    temporals.append(t);
    return index;
}

int MarvekImpl::declareNonRenewable() {
    const int index = nonRenewables.size();
    nonRenewables.append(new NonRenewable(index));
    return index;
}

void MarvekImpl::setNonRenewableCapacity(int nr, int value) { nonRenewables.at(nr)->capacity = value; }

void MarvekImpl::addNonRenewableTerm(int nr, int coefficient, int act, int mode) {
    Activity& a = *activities.at(act);
    auto it = a.modePosition.find(mode);
    if (it == a.modePosition.end()) throw std::runtime_error(modes.at(mode)->name + ": not a mode of " + a.name);
    NonRenewable& n = *nonRenewables.at(nr);
    // An auto-selected mode is changed during construction, so a term tied to a fixed mode is
    // refused.
    if (a.autoSelect != 0) {
        throw std::runtime_error("Error in adding a term to Non-renewable resource constraint\n  mode of " + a.name +
                                 " will be auto-selected.");
    }
    n.terms.push_back({coefficient, act, it->second});
}

// ---------------------------------------------------------------------------
// Parameters

int MarvekImpl::setRandomSeed(int seed) {
    randomSeed = seed;
    // The generator's states are 1 .. 2^31 - 2: 0 and 2^31 - 1 are fixed
    // points and negative states draw outside the range.
    const int64_t m = 2147483647;
    int64_t s = seed % m;
    if (s < 0) s += m;
    randomState = s == 0 ? 1 : static_cast<int>(s);
    return randomState;
}

void MarvekImpl::setTimeLimit(double seconds) { timeLimit = seconds; }
void MarvekImpl::setIterationLimit(int limit) { iterationLimit = limit; }
void MarvekImpl::setInitialSolutionFile(const std::string& file) { initialSolutionFile = file; }
void MarvekImpl::setCandidateLimit(int limit) { candidateLimit = limit; }
void MarvekImpl::setReportInterval(int interval) { reportInterval = interval; }
void MarvekImpl::setPlacementLimit(int limit) { placementLimit = limit; }
void MarvekImpl::setInitialTenure(int tenure) { initialTenure = tenure; }
int MarvekImpl::getRandomSeed() const { return randomSeed; }
double MarvekImpl::getTimeLimit() const { return timeLimit; }
int MarvekImpl::getIterationLimit() const { return iterationLimit; }
int MarvekImpl::getCandidateLimit() const { return candidateLimit; }
int MarvekImpl::getReportInterval() const { return reportInterval; }
int MarvekImpl::getPlacementLimit() const { return placementLimit; }
int MarvekImpl::getInitialTenure() const { return initialTenure; }

// Draws from lo to hi, both included, and advances the state, so the order of draws affects later
// results. The step is a multiplication by 48271 modulo 2147483647, split with q = 2147483647 /
// 48271 and remainder r so that the products fit in an int.
int MarvekImpl::randomInt(int lo, int hi) {
    if (hi < lo) throw std::range_error("Out of range");
    const int q = 44488, r = 3399;
    int s = 48271 * (randomState % q) - r * (randomState / q);
    if (s <= 0) s += 2147483647;
    randomState = s;
    const int64_t span = int64_t{hi} - lo + 1;
    // The + 1 keeps the quotient below span. For 1 to 6 the divisor is 357913942, and the largest
    // state, 2147483646, gives quotient 5 and result 6.
    return static_cast<int>(lo + s / (2147483646 / span + 1));
}

// ---------------------------------------------------------------------------
// Clock and results

double MarvekImpl::getElapsedSeconds() const { return clockSeconds() - startTime; }

int MarvekImpl::getNumIterations() const { return iteration; }
int MarvekImpl::getBestObjective() const { return solutions[static_cast<size_t>(role.best)].objective; }
double MarvekImpl::getBestTime() const { return solutions[static_cast<size_t>(role.best)].timeFound; }
int MarvekImpl::getBestIteration() const { return solutions[static_cast<size_t>(role.best)].iterationFound; }

// The record holds the mode's position within the activity; the caller gets the global mode index.
int MarvekImpl::getBestMode(int act) const {
    const SolutionRecord& best = solutions[static_cast<size_t>(role.best)];
    const Activity& a = *activities.at(act);
    return a.activityModes.at(checkedAt(best.modes, act))->index;
}

int MarvekImpl::getBestNext(int act) const {
    return checkedAt(solutions[static_cast<size_t>(role.best)].next, act);
}

// Turns the best pattern into a linked list that this object owns. The pointer is valid until the
// next call for the same activity or the object's destruction, and is null for an activity that
// was not placed. The list includes the zero-count markers at the start and the completion.
const Marvek::Interval* MarvekImpl::getBestIntervals(int act) {
    const std::vector<ExecutionSegment>& pattern = checkedAt(solutions[static_cast<size_t>(role.best)].patterns, act);
    if (resultIntervals.size() <= static_cast<size_t>(act)) resultIntervals.resize(static_cast<size_t>(act) + 1, nullptr);
    // Taken after the resize, which may move the vector's storage.
    IntervalImpl*& head = resultIntervals[static_cast<size_t>(act)];
    // The previous list goes back to the pool head first, so the new one
    // takes the same nodes.
    while (head) {
        IntervalImpl* next = head->next;
        delete head;
        head = next;
    }
    // Prepending while walking backwards leaves the nodes in time order.
    for (auto it = pattern.rbegin(); it != pattern.rend(); ++it) {
        head = new IntervalImpl(it->start, it->end, it->count, nullptr, head);
    }
    return head;
}

// ---------------------------------------------------------------------------
// The solve is not built yet.

void MarvekImpl::solve(int) { throw std::logic_error("solve: not built yet"); }
