// The positions of a set's pair tuples (a, b) that share one first
// component a, by the position of b in a second set. A loop over the second
// set inside a loop over the first components reads each pair's position
// from the elements' own set positions, instead of searching the set for
// every pair; pairs the set lacks are told apart just as cheaply.
#pragma once
#include <cstdint>
#include <vector>

class ConstSetNode;
class ConstSetNodeGeneral;
class ElemNode;
class IndexArea;

class TupleRowSlice {
public:
    // Over a set of two-component tuples; it must not change while in use.
    explicit TupleRowSlice(const ConstSetNodeGeneral& tuples);
    TupleRowSlice(const TupleRowSlice&) = delete;
    TupleRowSlice& operator=(const TupleRowSlice&) = delete;

    // Answers of locate besides positions.
    static constexpr int kAbsent = -1;
    static constexpr int kUnknown = -2;

    // The position of the first tuple equal to (first, second) in their
    // current values, kAbsent when there is none, or kUnknown when the slice
    // cannot tell: an element without a set position, a set of other than
    // one component, or first components that change so often that loading
    // their slices costs more than it saves (then kUnknown from there on).
    int locate(const ElemNode* first, const ElemNode* second);

    // After locate answered for the same elements: whether the area holds
    // the pair, 1 or 0, or -1 when the slice cannot tell. It tells for an
    // area whose groups each cover one of the two components (a product of
    // two one-component areas), from each component's answer, kept.
    int holds(IndexArea* area, const ElemNode* first, const ElemNode* second);

    // The slices loaded so far (one per change of the first component or of
    // the second set).
    std::int64_t loads() const { return loads_; }

private:
    struct Run {
        int hash;
        int start;
        int end;
    };
    void indexRuns();
    bool load(ConstSetNode* firstSet, int firstPos, ConstSetNode* secondSet);

    const ConstSetNodeGeneral& tuples_;
    // Runs of consecutive tuples with equal first components, by hash.
    std::vector<Run> runs_;
    bool indexed_ = false;
    bool disabled_ = false;

    // The loaded slice: its first component (set and position) and second
    // set, and per position in that set the tuple's position or kAbsent.
    ConstSetNode* firstSet_ = nullptr;
    int firstPos_ = -1;
    ConstSetNode* secondSet_ = nullptr;
    std::vector<int> positions_;
    std::vector<int> filled_;

    // The area holds answers are kept for, whether it is a product of its
    // components, the answer for the loaded first component and those for
    // the second set's positions (-1: not asked yet).
    IndexArea* area_ = nullptr;
    bool separable_ = false;
    std::vector<int> groupComponents_;
    int firstHolds_ = -1;
    std::vector<signed char> secondHolds_;

    std::int64_t loads_ = 0;
    std::int64_t work_ = 0;
    std::int64_t served_ = 0;
};
