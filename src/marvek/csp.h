// A small constraint-satisfaction solver over integer variables with domains
// 0 .. d-1 (the Marvek engine's mode selection), and its linear constraint.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CSP {
public:
    // A constraint registers its (variable, value) pairs with `watch` and,
    // on evaluation, reports through `reportChange` how its violation would
    // change for each pair it affects, in (variable, value) order.
    class Constraint {
    public:
        virtual ~Constraint();
        virtual void prepare() = 0;
        // The violation (non-negative) for the assignment.
        virtual int64_t evaluate(const std::vector<int>& assignment) = 0;
    };
    class Linear;

    virtual ~CSP();
    // Once, after every constraint was added.
    virtual void prepare() = 0;
    // Repairs `values` (in/out) keeping `fixed` (>= n: none) at its value.
    // Returns 1 + the iterations performed; `values` is overwritten only when
    // the search ends without violation.
    virtual int64_t solve(int printLevel, std::vector<int>& values, int fixed) = 0;
    // A check the search makes every kStopCheckPeriod iterations: true ends
    // the search unfinished, with an answer above the iteration limit (the
    // run's clock is watched this way inside one repair).
    static constexpr int64_t kStopCheckPeriod = 1024;
    void setStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
    virtual int getIterationLimit() const = 0;
    virtual int setIterationLimit(int limit) = 0;
    virtual int getNumVariables() const = 0;
    virtual int getDomainSize(int variable) const = 0;
    // Returns the constraint's index; the caller keeps ownership.
    virtual int addConstraint(Constraint* constraint) = 0;
    virtual void watch(int constraint, int variable, int value) = 0;
    virtual void reportChange(int constraint, int variable, int value, int64_t change) = 0;

protected:
    std::function<bool()> stopCheck;
};

// Sum of the coefficients of the pairs whose variable has that value, at most
// `bound`.
class CSP::Linear : public CSP::Constraint {
public:
    struct Term {
        int64_t coefficient;
        int variable;
        int value;
    };

    explicit Linear(CSP* owner);
    ~Linear() override;
    // Sorts the terms by (variable, value), merges terms of one pair and
    // watches each pair once.
    void prepare() override;
    int64_t evaluate(const std::vector<int>& assignment) override;

    CSP* owner;
    int index;
    int64_t bound = 0;
    int64_t excess = 0;  // activity - bound as last evaluated
    std::vector<Term> terms;
};

// A tabu local search over `domainSizes`; the caller owns the result.
CSP* make_csp(const std::vector<int>& domainSizes);
