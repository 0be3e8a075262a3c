// The weighted constraint over one nonlinear model function. The function's
// tape nodes are evaluated in full for the current assignment; every
// single-variable move is then predicted by re-evaluating only the nodes
// that depend on the moved variable's leaves, in tape order, plus the
// first-order (linear and folded quadratic) slot coefficients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wcsp/wcsp_constraints.h"

class AD;
class MMWrapper;

// Integer violation amount of value f for a bound type (0 =, 1 and 4 <=,
// 2 and 5 >=, 3 range); 0 for other types.
int64_t wcsp_nonlinear_notch(int boundType, double lower, double upper, double f);

class WcspSimpleFuncNonLinear : public WcspSimpleFunc {
public:
    WcspSimpleFuncNonLinear(Wcsp* host, int weight, double weight_a, double weight_b, int type);
    ~WcspSimpleFuncNonLinear() override;

    void preprocess() override;
    int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override;
    int64_t evaluate(const WcspSolution& s) override;

    // The function value at the last setSolution.
    double value() const { return f_; }
    // Full evaluation at an assignment indexed by WCSP variable.
    void setSolution(const int* values);
    // Change of the function value if WCSP variable k of the list took value v
    // (node values are left as they were).
    double moveDelta(int k, int v);
    // 1 when some value of list variable k changes the function.
    int slotMark(int k) const { return relevant_[static_cast<size_t>(k)]; }

private:
    int64_t notch(double f) const { return wcsp_nonlinear_notch(boundType, lower, upper, f); }
    void buildNonlinearData();
    void addLinearPart();
    void addPairPart();
    void evalNode(int u);
    // Sets graph leaf `leaf` to x, re-evaluates its dependents; returns the
    // root's change (values restored when restore).
    double propagate(const int* leaves, const double* xs, int nLeaves);

    AD* ad_ = nullptr;
    int root_ = -1;
    double f_ = 0.0;
    std::vector<int> local_;           // the function's tape nodes and leaves, ascending
    std::vector<int> localOf_;         // graph entry -> local number, -1 outside
    std::vector<double> saved_;        // node values of the last full evaluation, per local node
    // Per value variable (the constraint's variable list): its slots.
    std::vector<int> slotStart_;       // nVV + 1
    std::vector<int> slotLeaf_;        // graph leaf a slot switches (-1 none)
    std::vector<double> slotValue_;    // the leaf value of a direct variable's slot
    std::vector<int> isGroup_;         // per value variable
    std::vector<int> relevant_;        // per value variable
    std::vector<double> lin_;          // first-order coefficient per slot (linear part + folded pairs)
    std::vector<double> linBase_;      // lin without the pair contributions
    std::vector<int> indicator_;       // per slot
    std::vector<int> pairStart_, pairPartner_;
    std::vector<double> pairCoef_;
    // Dependents of every leaf (local numbers of nodes, ascending).
    std::vector<int> depStart_, depNode_;
    std::vector<int> leafDepIndex_;    // graph variable -> index into depStart_, -1 none
    // The max / min / argmax / argmin / count nodes over 0/1 leaves, moved
    // through their incremental evaluators (owned).
    std::vector<MMWrapper*> wrappers_;
    std::vector<int> wrapperOf_;       // per local node, -1 none
    std::vector<std::pair<MMWrapper*, int>> flipped_;
    void buildWrappers(int nLeaf);
    std::vector<int> mergeA_, mergeB_;
};

// Puts the class into the driver: every kind-2 row becomes one.
void wcsp_register_nonlinear();
