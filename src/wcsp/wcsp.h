// The weighted constraint-satisfaction engine interface, the assignment
// record and the base class of every weighted constraint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class WcspConstraint;

// One assignment of the search with its penalties. Penalties are 64-bit:
// a soft weight times a large amount does not fit 32 bits.
struct WcspSolution {
    std::vector<int> values;   // value index per variable
    int64_t hard = 0;          // hard and semi-hard amounts
    int64_t soft = 0;          // soft amounts times their truncated base weight
    int64_t semiHard = 0;      // semi-hard amounts
    double weighted = 0.0;     // amounts times dynamic weights
    int64_t iteration = 0;     // iteration of the last move
    double time = 0.0;         // seconds since the engine's start time
};

class Wcsp {
public:
    virtual ~Wcsp();
    virtual void setIterationLimit(int n) = 0;
    virtual void setTimeLimit(double seconds) = 0;
    virtual void setTarget(int hard, int soft) = 0;
    virtual void setTarget(int soft) = 0;
    virtual void setRandomSeed(int seed) = 0;
    virtual int setPrintLevel(int level) = 0;
    virtual int setTraceInterval(int k) = 0;
    virtual bool setWeighting(bool on) = 0;
    virtual void setTieTolerance(double t) = 0;
    virtual void setVariables(int n, const std::vector<int>& sizes) = 0;
    virtual int numVariables() = 0;
    virtual int domainSize(int v) = 0;
    virtual int solve(int printLevel, const std::vector<int>& start) = 0;
    virtual int solve(int printLevel) = 0;
    virtual WcspSolution& solution() = 0;
    virtual int addConstraint(WcspConstraint* c) = 0;
    virtual void addVariableToConstraint(int c, int v) = 0;
    virtual void addValueToConstraint(int c, int v, int value) = 0;
    virtual void addCoefficient(int c, int v, int value, int64_t coef) = 0;
    // Room for one constraint object that the engine keeps with its own
    // storage: the object built there is destroyed, not deleted, by the
    // engine. Null when the engine keeps none (the object is made with new).
    virtual void* constraintRoom(size_t bytes, size_t align);
    // Room for a constraint's own data that stays valid while the engine
    // lives and goes with it; null when the engine keeps none.
    virtual void* dataRoom(size_t bytes, size_t align);
};

// A weighted constraint. The constructor registers the object with its
// engine, which then owns it.
class WcspConstraint {
public:
    enum Type { Hard = 0, SemiHard = 1, Soft = 2 };

    WcspConstraint(Wcsp* host, int weight, double weight_a, double weight_b, int type);
    virtual ~WcspConstraint();

    // Called once before the first try.
    virtual void preprocess() = 0;
    // The violation amount of `s`, with the constraint's value, the bound it
    // is held against and the side of that bound (-2 lower and 2 upper of a
    // range, other negatives a lower bound, other positives an upper bound,
    // 0 an equality).
    virtual int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) = 0;
    // The violation amount of `s`; reports through the host's addCoefficient,
    // in ascending (variable, value) order, every single-variable move that
    // would change it, with the change.
    virtual int64_t evaluate(const WcspSolution& s) = 0;

    Wcsp* host;
    int index;
    int type;
    double weight;    // base weight
    double weight_a;  // quadratic coefficient of the penalty shape
    double weight_b;  // linear coefficient of the penalty shape
};

// Makes a constraint of class T (constructor arguments: the host, then
// `args`) in the room its engine keeps, or with new where it keeps none;
// either way the engine owns it.
template <class T, class... Args>
T* wcsp_new_constraint(Wcsp* host, Args... args) {
    if (void* p = host->constraintRoom(sizeof(T), alignof(T))) return new (p) T(host, args...);
    return new T(host, args...);
}
