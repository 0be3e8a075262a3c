// The scheduling engine of the method marvek, behind an abstract interface:
// declarations of resources, states, modes, activities, temporal and
// non-renewable constraints; parameters; the solve; the best schedule found.
// Every failure is an exception: std::runtime_error with a message text, or
// std::range_error "Out of range" for an index outside its array.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Parameters such as res, state, mode, act, tmp and nr select a record, while i and pos select an
// entry within that record. Nearly all of them are plain ints, so the compiler does not notice
// when two are swapped.
class Marvek {
public:
    // A read-only piece of a piecewise-constant function of time.
    class Interval {
    public:
        virtual ~Interval();
        virtual int getFrom() const = 0;
        // With both ends included, a piece from 10 to 19 covers 19 - 10 + 1 = 10 time points.
        virtual int getTo() const = 0;  // inclusive
        virtual int getValue() const = 0;
        virtual const Interval* getPrev() const = 0;
        virtual const Interval* getNext() const = 0;
    };
    // What a caller may read of a declared record.
    struct Record {
        // Copies the name, so the record does not depend on the caller's string.
        Record(const std::string& n, int i) : name(n), index(i) {}
        std::string name;
        int index;
    };

    // Virtual, so that an engine can be deleted through a Marvek pointer.
    virtual ~Marvek();

    virtual int declareResource(const std::string& name) = 0;
    virtual int getNumResources() const = 0;
    virtual int findResource(const std::string& name) const = 0;
    virtual const Record& getResource(int res) const = 0;
    virtual void setCapacity(int res, int value, int from, int to) = 0;
    virtual void addCapacity(int res, int value, int from, int to) = 0;
    // Fetch the piece again after setCapacity or addCapacity instead of keeping it: changing a
    // DiscreteFunction splits, joins and deletes pieces. Like the other functions that return an
    // Interval, this one is not const and cannot be called through a const Marvek.
    virtual const Interval* getCapacity(int res) = 0;

    virtual int declareState(const std::string& name) = 0;
    virtual int getNumStates() const = 0;
    virtual int findState(const std::string& name) const = 0;
    virtual const Record& getState(int state) const = 0;
    // The value comes before the time; both are ints, so a swapped call still compiles.
    virtual void addStateValue(int state, int value, int time) = 0;
    // Hands out a reference, not a copy, so do not hold iterators into it across addStateValue.
    virtual const std::vector<std::pair<int, int>>& getStateValues(int state) const = 0;

    virtual int declareMode(const std::string& name, int duration) = 0;
    virtual int getNumModes() const = 0;
    virtual int findMode(const std::string& name) const = 0;
    virtual const Record& getMode(int mode) const = 0;
    virtual int getModeDuration(int mode) const = 0;
    // This limit and the parallel limit below are set over a time range and read back as pieces,
    // so neither is one number per mode.
    virtual void setMaxBreakDurations(int mode, int value, int from, int to) = 0;
    virtual void setMaxNumsParallel(int mode, int value, int from, int to) = 0;
    virtual const Interval* getMaxBreakDurations(int mode) = 0;
    virtual const Interval* getMaxNumsParallel(int mode) = 0;
    virtual int setRequirements(int mode, int res, int amount, int from, int to, int kind, bool type) = 0;
    virtual int getNumRequirements(int mode) const = 0;
    // Here i is a position in the mode's own list, limited by getNumRequirements(mode), and not a
    // resource index. The result is the resource index.
    virtual int getRequirementResource(int mode, int i) const = 0;
    // Takes the position i where setRequirements takes the resource, so a caller who knows only
    // the resource must first search with getRequirementResource. The kind and type arguments
    // choose among the functions of one requirement.
    virtual const Interval* getRequirement(int mode, int i, int kind, bool type) = 0;
    virtual int setModeStateFrom(int mode, int state, int value) = 0;
    virtual int setModeStateTo(int mode, int state, int value) = 0;
    virtual int getNumModeStates(int mode) const = 0;
    // The setters above take a state index, but this getter and the two below take a position in
    // the mode's list; this one translates a position into the state.
    virtual int getModeState(int mode, int i) const = 0;
    virtual int getModeStateFrom(int mode, int i) const = 0;
    virtual int getModeStateTo(int mode, int i) const = 0;

    virtual int declareActivity(const std::string& name) = 0;
    virtual int getNumActivities() const = 0;
    virtual int findActivity(const std::string& name) const = 0;
    virtual const Record& getActivity(int act) const = 0;
    virtual int addMode(int act, int mode) = 0;
    virtual int getNumActivityModes(int act) const = 0;
    // Translates a position in the activity's list into a mode index, the form that getMode and
    // getModeDuration take.
    virtual int getActivityMode(int act, int pos) const = 0;
    // The setter selects one of two due dates by a bool, the getter by an int. A bool passed to
    // the getter converts to 0 or 1. The tardiness weights follow the same pattern.
    virtual void setDueDate(int act, int due, bool which) = 0;
    virtual int getDueDate(int act, int which) const = 0;
    virtual void setTardinessWeight(int act, int weight, bool which) = 0;
    virtual int getTardinessWeight(int act, int which) const = 0;
    virtual void setAutoSelect(int act, int flag) = 0;
    virtual int getAutoSelect(int act) const = 0;
    virtual void addLinkedActivity(int act, int other) = 0;
    virtual int getNumLinkedActivities(int act) const = 0;
    virtual int getLinkedActivity(int act, int i) const = 0;

    // The type stands between the two activities and the delay. The four getters below read these
    // arguments back one at a time for a given tmp.
    virtual int addTemporal(int pred, int succ, int type, int delay) = 0;
    virtual int getNumTemporals() const = 0;
    virtual int getTemporalType(int tmp) const = 0;
    virtual int getTemporalPredecessor(int tmp) const = 0;
    virtual int getTemporalSuccessor(int tmp) const = 0;
    virtual int getTemporalDelay(int tmp) const = 0;

    virtual int declareNonRenewable() = 0;
    virtual int getNumNonRenewables() const = 0;
    virtual void setNonRenewableCapacity(int nr, int value) = 0;
    // The coefficient comes before the activity and the mode, the same order as coefficient,
    // variable and value in CSP::Linear::Term.
    virtual void addNonRenewableTerm(int nr, int coefficient, int act, int mode) = 0;
    virtual int getNonRenewableCapacity(int nr) const = 0;
    virtual int getNumNonRenewableTerms(int nr) const = 0;
    // Use the same nr and i in this getter and the two below to read the parts of one term.
    virtual int getNonRenewableTermCoefficient(int nr, int i) const = 0;
    virtual int getNonRenewableTermActivity(int nr, int i) const = 0;
    virtual int getNonRenewableTermMode(int nr, int i) const = 0;

    // The only parameter setter here with a return value.
    virtual int setRandomSeed(int seed) = 0;
    virtual void setTimeLimit(double seconds) = 0;
    virtual void setIterationLimit(int limit) = 0;
    // Has no matching getter, unlike the other parameters, so a caller who needs the name later
    // must keep it.
    virtual void setInitialSolutionFile(const std::string& file) = 0;
    virtual void setCandidateLimit(int limit) = 0;
    virtual void setReportInterval(int interval) = 0;
    virtual void setPlacementLimit(int limit) = 0;
    virtual void setInitialTenure(int tenure) = 0;
    virtual int getRandomSeed() const = 0;
    virtual double getTimeLimit() const = 0;
    virtual int getIterationLimit() const = 0;
    virtual int getCandidateLimit() const = 0;
    virtual int getReportInterval() const = 0;
    virtual int getPlacementLimit() const = 0;
    virtual int getInitialTenure() const = 0;

    // Returns nothing: the outcome is read through the getters below, and a failure arrives as an
    // exception.
    virtual void solve(int printLevel) = 0;
    virtual double getElapsedSeconds() const = 0;
    virtual int getNumIterations() const = 0;
    virtual int getBestObjective() const = 0;
    virtual double getBestTime() const = 0;
    virtual int getBestIteration() const = 0;
    virtual int getBestMode(int act) const = 0;
    virtual const Interval* getBestIntervals(int act) = 0;
    virtual int getBestNext(int act) const = 0;
};
