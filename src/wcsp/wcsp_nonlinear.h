// The weighted constraint over one nonlinear model function.
//
// Before the search the function's graph nodes are turned into evaluation
// data of their own (local nodes, seed groups, visit lists, slots): the
// nodes that depend on one variable only are tabulated per value, so a move
// of a variable switches a few seeded node values and re-evaluates only the
// nodes that read them, in graph order. Every array is proportional to the
// function's own nodes and slots; the maps used while building are shared
// scratch, reset after each constraint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    WcspSimpleFuncNonLinear(const WcspSimpleFuncNonLinear&) = delete;
    WcspSimpleFuncNonLinear& operator=(const WcspSimpleFuncNonLinear&) = delete;

    void preprocess() override;
    int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override;
    int64_t evaluate(const WcspSolution& s) override;

    // The whole construction of the evaluation data (run by preprocess).
    void buildNonlinearData();
    // Evaluation data kept per function form while the constraints are built.
    struct Form;

    // The function value at the last setSolution.
    double value() const { return f_; }
    // Full evaluation at an assignment indexed by WCSP variable.
    void setSolution(const int* values);
    // Prepares value variable k (position in the sorted variable list) for
    // slot operations; returns the marks of its slots (*count of them):
    // 1 first-order coefficient, 2 pair entries, 4 nonlinear part, summed.
    const int* selectValueVariable(int k, int* count);
    // Change of the function value when slot v of the selected variable is
    // switched on (off); with commit 0 every node value is left as it was.
    double addSlot(int v, int commit);
    double removeSlot(int v, int commit);
    // Save and restore what a committed removal of slot v changes.
    void pushState(int v);
    void popState();
    // Change of the function value if list variable k took value v, from the
    // state of the last setSolution (node values are left as they were).
    double moveDelta(int k, int v);

    int numLocalNodes() const { return shared_ ? shared_->lay.nLocal : 0; }
    int numWrappers() const { return numWrappers_; }
    // True when both constraints read one shared data block.
    bool sharesDataWith(const WcspSimpleFuncNonLinear& o) const { return shared_ && shared_ == o.shared_; }

private:
    // Where a run of ints or doubles starts in the data block (the run's
    // length follows from the counts of the function).
    struct Span {
        int off = 0;
    };
    // The counts and runs of the function's evaluation data. Rows of the
    // same form give byte-identical data, so the data block is shared
    // between them; only the graph node numbers, the slots on and (with
    // pair lists) the first-order coefficients are a constraint's own.
    struct Layout {
        int nLocal = 0, nLeaf = 0, nVV = 0, nSlots = 0;
        int hasPairs = 0;         // the pair lists below exist
        int hasWide = 0;          // the wide-sum lists below exist
        int plainEval = 0;        // the inner nodes, ascending, are exactly those a value evaluates
        Span kind;                // nLocal: > 0 sum of that many operands, -15 wrapper, -10 other, 0 not visited
        Span opStart, opNode;     // sums: operand local nodes; wrappers: the wrapper's position
        Span opCoef;              // (doubles) operand coefficients
        Span seedStart, seedNode; // per seed group: seeded local nodes
        Span seedValue;           // (doubles) their values for the group's slot
        Span seedList, seedOffset;  // per seed group: visit list and where its propagation starts
        Span visitStart, visitNode; // visit lists: local nodes, ascending, ending at the root
        Span slotStart;           // nVV + 1
        Span vvGroup;             // nVV: leaf of a direct variable, -10 group variable, -1 not a leaf
        Span onGroup, altGroup, wrapperLeaf, slotMark;  // per slot
        Span lin;                 // (doubles) per slot: first-order coefficient
        Span pairStart, pairPartner;  // quadratic pair lists per slot (empty without)
        Span pairCoef;            // (doubles)
        Span wideStart, wideSum, widePos;  // nLocal + 1: the wide sums reading a node, at which operand
    };
    // One data block with its layout and the engine it reads; rows of the
    // same form point to one. While a constraint builds its data it points
    // to a scratch one whose runs are the growing build arrays.
    struct Shared {
        Layout lay;
        AD* ad = nullptr;
        const int* ints = nullptr;
        const double* dbls = nullptr;
        size_t nd = 0, ni = 0;  // bytes of doubles, then of ints
        std::unique_ptr<char[]> block;
        // Rows of one form that read one block report the same changes at the
        // same values of their variables: with memoStates > 0 (the number of
        // such assignments, at most kMemoStates) the changes of every slot are
        // kept per assignment once met. memoForm tells the form (0: none).
        uint64_t memoForm = 0;
        int memoStates = 0;
        mutable std::unique_ptr<double[]> memo;     // memoStates x nSlots
        mutable std::unique_ptr<char[]> memoKnown;  // per assignment
        bool sameAs(const Layout& l, const AD* a, uint64_t form, const std::vector<double>& d,
                    const std::vector<int>& i) const;
    };
    static constexpr int kMemoStates = 64;
    static Shared& buildShared();

    const Layout& L() const { return shared_->lay; }
    const int* I(Span s) const { return shared_->ints + s.off; }
    const double* D(Span s) const { return shared_->dbls + s.off; }
    AD* adp() const { return shared_->ad; }
    // The constraint's own runs: graph node of each local node (nLocal),
    // the slot on at the last full evaluation per variable (nVV, -1 none
    // yet) and, with pair lists, the first-order coefficients (nSlots).
    int* localToAD() { return reinterpret_cast<int*>(own_ + ownIntsAt()); }
    const int* localToAD() const { return reinterpret_cast<const int*>(own_ + ownIntsAt()); }
    int* curSlot() { return localToAD() + L().nLocal; }
    const double* lin() const { return L().hasPairs ? reinterpret_cast<const double*>(own_) : D(L().lin); }
    double* ownLin() { return reinterpret_cast<double*>(own_); }  // with pair lists only
    size_t ownIntsAt() const { return L().hasPairs ? static_cast<size_t>(L().nSlots) * sizeof(double) : 0; }
    // While the data is built the runs grow in shared scratch arrays; the
    // finished data is then shared with an identical earlier one or copied
    // into one block of its exact size.
    static Layout& buildLayout();
    Span putInts(const std::vector<int>& v);
    Span putDoubles(const std::vector<double>& v);
    int* buildInts(Span s);
    double* buildDoubles(Span s);
    void storeExact();

    int64_t notch(double f) const { return wcsp_nonlinear_notch(boundType, lower, upper, f); }
    int64_t notchAfter(double f, double d) const { return notch(f + d); }

    // Builds the evaluation data into the build arrays; true when the row
    // took the finished block of its form instead (nothing left to build).
    bool constructFData();
    // The position of the assignment of the row's variables among the
    // memoised ones; -1 when it is not memoised.
    int memoState(const int* values) const;
    // The key of the function's form (false: the form is not kept), and the
    // data of a form built before.
    bool formKey(std::vector<uint64_t>& key, int nLeaf) const;
    // Takes the data of a form built before; true when it took the form's
    // finished block (the row adds nothing of its own to the data).
    bool takeForm(const Form& f);
    void storeOwn();
    int listPositionOfSlot(int slot) const;
    void addLinearPart();
    void addPairPart();
    void computeSlotMarks();
    double wrapperSlot(int sign, int v, int commit);
    // Applies seed group g with the given sign and propagates; returns the
    // change of the root.
    double applyGroup(int g, double sign, int commit);
    double propagate(int64_t stamp, int list, int offset, int commit);
    // One node of a propagation; the root's change of a propagation.
    void visitNode(int i, int64_t stamp, int commit);
    double rootDelta(int64_t stamp) const;
    // Marks node i as reached by the propagation of the stamp (first time)
    // and lists its operand positions in the wide sums that read it.
    void reach(int i, int64_t stamp);
    void reachWide(int i, int64_t stamp);
    double wideSumDelta(int i, int64_t stamp) const;
    // Adds seed group g's values times sign to its nodes (restored later).
    void seedGroup(int g, double sign, int64_t stamp);
    // Change of the function value when a direct variable's slot c goes off
    // and slot v on, in one trial propagation (node values left as they were).
    double switchSlots(int c, int v);
    void prepareLeaf(int leaf);
    // Saves the graph values that applying seed group g changes.
    void recordSave(int g);
    void loadOwnVariables(const int* values);

    // The wrappers as a range for loops.
    struct WrapperRange {
        MMWrapper* const* first;
        MMWrapper* const* last;
        MMWrapper* const* begin() const { return first; }
        MMWrapper* const* end() const { return last; }
    };
    WrapperRange wrappers() const { return {wrappers_.get(), wrappers_.get() + numWrappers_}; }
    void deleteWrappers();
    void releaseOwn();

    // One object per row: the fields are ordered so that no padding is left
    // (ownInHost_ and wrapperMode_ fill the tail of the base class). The
    // layout, the runs' addresses and the engine are reached through the
    // shared block.
    bool ownInHost_ = false;  // own_ lies in the engine's data room (not deleted here)
    int wrapperMode_ = 0;
    double f_ = 0.0;
    int slotBase_ = 0;
    int numWrappers_ = 0;

    std::shared_ptr<const Shared> shared_;  // the data block, shared between identical rows
    char* own_ = nullptr;                   // the constraint's own runs (see localToAD)

    std::unique_ptr<MMWrapper*[]> wrappers_;  // numWrappers_ of them, owned
};

// Frees the forms kept while the constraints build their data.
void wcsp_nonlinear_release_forms();

// Puts the class into the driver: every kind-2 row becomes one.
void wcsp_register_nonlinear();
