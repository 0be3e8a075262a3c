// The tabu local search behind CSP: for every (variable, value) pair it keeps
// the change of the total violation that the move would cause, and after a
// move re-evaluates only the constraints watching the two pairs involved.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "marvek/csp.h"
#include "marvek/tabu_list.h"

class CSPImpl : public CSP {
public:
    struct ValueRecord {
        int variable = 0;
        int value = 0;
        // Constraints with a term on this pair, ascending, ended by the
        // constraint count.
        std::vector<int> watchers;
        int64_t change = 0;      // change of totalViolation if taken now
        int improvingCount = 0;  // watching constraints that would improve
        int improvingIndex = 0;  // position in improvingMoves
    };
    struct ChangeEntry {
        ValueRecord* record;
        int64_t change;
    };
    struct ConstraintState {
        int64_t violation = 0;
        // Reported changes in (variable, value) order, ended by the end
        // marker; they swap roles after every evaluation.
        std::vector<ChangeEntry> previous;
        std::vector<ChangeEntry> current;
    };

    explicit CSPImpl(const std::vector<int>& domainSizes);
    ~CSPImpl() override;

    void prepare() override;
    int64_t solve(int printLevel, std::vector<int>& values, int fixed) override;
    int getIterationLimit() const override { return iterationLimit; }
    int setIterationLimit(int limit) override { return iterationLimit = limit; }
    int getNumVariables() const override { return variableCount; }
    int getDomainSize(int variable) const override;
    int addConstraint(Constraint* constraint) override;
    void watch(int constraint, int variable, int value) override;
    void reportChange(int constraint, int variable, int value, int64_t change) override;

    // Evaluates constraint c afresh and moves the records' changes by the
    // difference between its previous and its current reports.
    void reevaluate(int c);
    // Next Park-Miller state.
    int nextRandom();

    int randomState = 1;
    int variableCount;
    std::vector<int> domainSizes;
    std::vector<Constraint*> constraints;  // not owned
    std::vector<ConstraintState> constraintStates;
    std::vector<std::vector<ValueRecord>> valueRecords;  // n + 1: the end marker last
    std::vector<ValueRecord*> improvingMoves;
    std::vector<ValueRecord*> candidates;
    TabuList tabu;
    std::vector<int> assignment;
    std::vector<std::pair<const std::vector<int>*, size_t>> cursors;
    int64_t totalViolation = 0;
    int iterationLimit = 0;
    bool prepared = false;
    bool synchronised = false;  // the first solve took its assignment

private:
    ValueRecord& record(int variable, int value);
    void checkConstraint(int c) const;
    ValueRecord* endMarker() { return &valueRecords.back()[0]; }
    void resynchronise(const std::vector<int>& values);
    void raise(ValueRecord* r);
    void lower(ValueRecord* r);
};
