#include "marvek/marvek_impl.h"

#include <cmath>
#include <stdexcept>

#include "platform/platform.h"

Marvek::~Marvek() = default;

namespace {

double monotonicClock() { return platform::monotonic_seconds(); }

// Operations of the declaration, parameter and solve groups that this build
// does not provide yet.
[[noreturn]] void notBuilt(const char* operation) {
    throw std::logic_error(std::string(operation) + ": not built yet");
}

}  // namespace

double MarvekImpl::clockOrigin = -1.0;
double (*MarvekImpl::clockSource)() = monotonicClock;

double MarvekImpl::clockSeconds() {
    const double now = std::floor(clockSource() * 1000.0) / 1000.0;
    if (clockOrigin < 0) clockOrigin = now;
    return now - clockOrigin;
}

MarvekImpl::MarvekImpl() : startTime(clockSeconds()) {}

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

int MarvekImpl::getNonRenewableTermMode(int nr, int i) const {
    const NonRenewable::Term& term = checkedAt(nonRenewables.at(nr)->terms, i);
    return activities.at(term.activity)->activityModes.at(term.modePosition)->index;
}

// ---------------------------------------------------------------------------
// Declarations, parameters and the solve: not built yet.

int MarvekImpl::declareResource(const std::string&) { notBuilt("declareResource"); }
void MarvekImpl::setCapacity(int, int, int, int) { notBuilt("setCapacity"); }
void MarvekImpl::addCapacity(int, int, int, int) { notBuilt("addCapacity"); }
const Marvek::Interval* MarvekImpl::getCapacity(int) { notBuilt("getCapacity"); }
int MarvekImpl::declareState(const std::string&) { notBuilt("declareState"); }
void MarvekImpl::addStateValue(int, int, int) { notBuilt("addStateValue"); }
int MarvekImpl::declareMode(const std::string&, int) { notBuilt("declareMode"); }
void MarvekImpl::setMaxBreakDurations(int, int, int, int) { notBuilt("setMaxBreakDurations"); }
void MarvekImpl::setMaxNumsParallel(int, int, int, int) { notBuilt("setMaxNumsParallel"); }
int MarvekImpl::setRequirements(int, int, int, int, int, int, bool) { notBuilt("setRequirements"); }
const Marvek::Interval* MarvekImpl::getRequirement(int, int, int, bool) { notBuilt("getRequirement"); }
int MarvekImpl::setModeStateFrom(int, int, int) { notBuilt("setModeStateFrom"); }
int MarvekImpl::setModeStateTo(int, int, int) { notBuilt("setModeStateTo"); }
int MarvekImpl::declareActivity(const std::string&) { notBuilt("declareActivity"); }
int MarvekImpl::addMode(int, int) { notBuilt("addMode"); }
void MarvekImpl::setDueDate(int, int, int) { notBuilt("setDueDate"); }
void MarvekImpl::setTardinessWeight(int, int, int) { notBuilt("setTardinessWeight"); }
void MarvekImpl::setAutoSelect(int, int) { notBuilt("setAutoSelect"); }
void MarvekImpl::addLinkedActivity(int, int) { notBuilt("addLinkedActivity"); }
int MarvekImpl::addTemporal(int, int, int, int) { notBuilt("addTemporal"); }
int MarvekImpl::declareNonRenewable() { notBuilt("declareNonRenewable"); }
void MarvekImpl::setNonRenewableCapacity(int, int) { notBuilt("setNonRenewableCapacity"); }
void MarvekImpl::addNonRenewableTerm(int, int, int, int) { notBuilt("addNonRenewableTerm"); }
int MarvekImpl::setRandomSeed(int) { notBuilt("setRandomSeed"); }
void MarvekImpl::setTimeLimit(double) { notBuilt("setTimeLimit"); }
void MarvekImpl::setIterationLimit(int) { notBuilt("setIterationLimit"); }
void MarvekImpl::setInitialSolutionFile(const std::string&) { notBuilt("setInitialSolutionFile"); }
void MarvekImpl::setCandidateLimit(int) { notBuilt("setCandidateLimit"); }
void MarvekImpl::setReportInterval(int) { notBuilt("setReportInterval"); }
void MarvekImpl::setPlacementLimit(int) { notBuilt("setPlacementLimit"); }
void MarvekImpl::setInitialTenure(int) { notBuilt("setInitialTenure"); }
int MarvekImpl::getRandomSeed() const { notBuilt("getRandomSeed"); }
double MarvekImpl::getTimeLimit() const { notBuilt("getTimeLimit"); }
int MarvekImpl::getIterationLimit() const { notBuilt("getIterationLimit"); }
int MarvekImpl::getCandidateLimit() const { notBuilt("getCandidateLimit"); }
int MarvekImpl::getReportInterval() const { notBuilt("getReportInterval"); }
int MarvekImpl::getPlacementLimit() const { notBuilt("getPlacementLimit"); }
int MarvekImpl::getInitialTenure() const { notBuilt("getInitialTenure"); }
void MarvekImpl::solve(int) { notBuilt("solve"); }
double MarvekImpl::getElapsedSeconds() const { notBuilt("getElapsedSeconds"); }
int MarvekImpl::getNumIterations() const { notBuilt("getNumIterations"); }
int MarvekImpl::getBestObjective() const { notBuilt("getBestObjective"); }
double MarvekImpl::getBestTime() const { notBuilt("getBestTime"); }
int MarvekImpl::getBestIteration() const { notBuilt("getBestIteration"); }
int MarvekImpl::getBestMode(int) const { notBuilt("getBestMode"); }
const Marvek::Interval* MarvekImpl::getBestIntervals(int) { notBuilt("getBestIntervals"); }
int MarvekImpl::getBestNext(int) const { notBuilt("getBestNext"); }
