// The node engine as the tree search sees it: set a node up, solve its
// relaxation, divide it, run a local search in it, test the replay point.
// GlobalTreeEngine drives a GlobalNodeEngine; tests use scripted engines.
#pragma once
#include <memory>

#include "sparse/sx_vec.h"

struct BranchAndBoundNode;
class GlobalNodeEngine;
class MipDat;

class TreeEngine {
public:
    virtual ~TreeEngine() = default;
    // Applies the node's box, then its k-th division (-1 none), and solves.
    virtual void loadNode(BranchAndBoundNode* node, int k) = 0;
    // Simplex status of the last solve; -1 infeasible.
    virtual int lpStatus() const = 0;
    // Solves the node's relaxation; fills status, bound and candidates.
    virtual void solveNode(BranchAndBoundNode* node, int k) = 0;
    // Children of the current node's division; 0 none, negative infeasible.
    virtual int childCount() = 0;
    // Saves the relaxation's box into the node record.
    virtual void storeBox(BranchAndBoundNode* node) = 0;
    virtual void localSolveAtNode(BranchAndBoundNode* node) = 0;
    virtual int containsPoint(const BranchAndBoundNode* node) = 0;
    // A copy of this engine holding the child's bounds and its phase pass
    // run (mode 2); its status tells whether the child is infeasible.
    virtual std::unique_ptr<TreeEngine> childEngine(BranchAndBoundNode* child) = 0;
    virtual int depthFirstPredicate() const = 0;
    // Statistics slot of the last division's variable, or -1.
    virtual int divisionSlot() const = 0;
    virtual void countDivision(int slot, int divisions, int unproductive, int children,
                               double gain) = 0;
};

// Division-statistics switches (divisions/unproductive, children/gains),
// the three elimination-rule switches and the undivided-recheck switch.
extern int g_divisionStats[2];
extern int g_eliminationRules[3];
extern int g_undividedRecheck;

// Builder of a new engine from the driver's matrix (rows, columns, values)
// and its phase pass (mode). Bound at start to the engine's own build from
// the program's tape and work store and to its phase pipeline; tests may
// bind others (null: back to the program's own).
using GlobalBuild = void (*)(GlobalNodeEngine& eng, const SxVec<int>& rows,
                             const SxVec<int>& cols, const SxVec<double>& values);
using GlobalPhases = void (*)(GlobalNodeEngine& eng, int mode);
void set_global_build(GlobalBuild build, GlobalPhases phases);
// Nodes that the search closed undivided.
extern long g_undividedNodes;

// The engine of the global optimiser behind the interface (owned).
class GlobalTreeEngine : public TreeEngine {
public:
    explicit GlobalTreeEngine(std::unique_ptr<GlobalNodeEngine> eng);
    ~GlobalTreeEngine() override;
    GlobalNodeEngine& engine() { return *eng_; }
    void loadNode(BranchAndBoundNode* node, int k) override;
    int lpStatus() const override;
    void solveNode(BranchAndBoundNode* node, int k) override;
    int childCount() override;
    void storeBox(BranchAndBoundNode* node) override;
    void localSolveAtNode(BranchAndBoundNode* node) override;
    int containsPoint(const BranchAndBoundNode* node) override;
    std::unique_ptr<TreeEngine> childEngine(BranchAndBoundNode* child) override;
    int depthFirstPredicate() const override;
    int divisionSlot() const override;
    void countDivision(int slot, int divisions, int unproductive, int children,
                       double gain) override;

private:
    std::unique_ptr<GlobalNodeEngine> eng_;
};
