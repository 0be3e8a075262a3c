// Constant sets stored by their description: the arithmetic sequence
// first, first+step, ... up to last, and the real interval between two
// bounds, each end closed or open.
#pragma once
#include "graph/const_set_node.h"

class ValueStream;
struct DataItems;

class ConstSetNodeSequence : public ConstSetNode {
    TALVIK_POOLED_CLASS(ConstSetNodeSequence)
public:
    // From an element (first, last) or (first, last, step); two components
    // take the direction of first and last as the step.
    explicit ConstSetNodeSequence(ConstElemNode& e);
    // Reads first, marker, last or first, last, step from item `start` on.
    ConstSetNodeSequence(int start, const DataItems& data);
    // The data of a declared sequence; indexSet receives the bracketed
    // items (null when there are none).
    ConstSetNodeSequence(int dim, const DataItems& data, ConstSetNodeGeneral*& indexSet);
    ConstSetNodeSequence(int start, const ValueStream& stream);
    ConstSetNodeSequence(int dim, const ValueStream& stream, ConstSetNodeGeneral*& indexSet);
    ConstSetNodeSequence(const ConstSetNodeSequence& s);
    ~ConstSetNodeSequence() override = default;

    // +1.0 when first < last, -1.0 when first > last, else 0.0.
    double direction() const;
    // first + i * step.
    double termValue(int i) const;
    // Counts the terms and stores the last term reached.
    void computeCount();
    using ConstSetNode::assign;
    // Reads the terms at pos (pos becomes -1).
    void assign(ConstElemNode* prefix, int dim, int& pos, const DataItems& data);

    void autoAssign(ElemNode* index, int position, AutoAssignList& list) override;
    int getDim() const override;
    ConstElemNode* first(ElemNode* index) override;
    ConstElemNode* last(ElemNode* index) override;
    ConstElemNode* next(ElemNode* index, const ElemValue& v) override;
    ConstElemNode* prev(ElemNode* index, const ElemValue& v) override;
    int getSetType() const override { return 3; }
    int position(ElemNode* index, const ElemValue& v) override;
    ConstElemNode* elementAt(ElemNode* index, int k) override;
    void describe(int flag, int cn) const override;

    using ConstSetNode::eval;
    ConstSetNode* eval(EFSet* op, const ConstSetNodeGeneral& other) override;
    ConstSetNode* eval(EFSet* op) override;
    using ConstSetNode::includes;
    bool includes(const ElemValue& v) override { return getElemPos(v) >= 0; }
    int getConstKind() const override { return 2; }
    int getnElem() const override { return nElem; }
    ConstElemNode* getMaxElem() override;
    ConstElemNode* getElem(int i) const override;
    ElemValue getElemValue(int i) const override;
    int getElemPos(const ElemValue& v) override;
    int getElemPos(const ElemValue& v) const override;
    bool isEmpty() const override { return nElem == 0; }
    void setOrder(Block<int>& order) override;
    int equalsSequence(const ConstSetNode* other, int flag) const override;
    int Equal(const ConstSetNode* other, int flag) const override;
    void showData(int row, int& p, ShowDataCells& rec) const override;

    int nElem = 0;
    ConstElemNode* firstTerm = nullptr;
    ConstElemNode* lastTerm = nullptr;
    ConstElemNode* stepTerm = nullptr;

private:
    int positionOf(const ElemValue& v) const;
};

class ConstSetNodeInterval : public ConstSetNode {
    TALVIK_POOLED_CLASS(ConstSetNodeInterval)
public:
    // From (lower, lowerOpen, upper, upperOpen).
    explicit ConstSetNodeInterval(ConstElemNode& e);
    // The data of a declared interval (closed at both ends).
    ConstSetNodeInterval(int dim, const DataItems& data, ConstSetNodeGeneral*& indexSet);
    ConstSetNodeInterval(int dim, const ValueStream& stream, ConstSetNodeGeneral*& indexSet);
    ConstSetNodeInterval(const ConstSetNodeInterval& s);
    ~ConstSetNodeInterval() override = default;

    // Puts the smaller bound below; each open flag moves with its bound.
    void orderBounds();
    using ConstSetNode::assign;
    // Reads two bounds at pos (the first read is the upper one).
    void assign(ConstElemNode* prefix, int dim, int& pos, const DataItems& data);

    void autoAssign(ElemNode* index, int position, AutoAssignList& list) override;
    int getDim() const override;
    int getSetType() const override { return 4; }
    void describe(int flag, int cn) const override;

    using ConstSetNode::eval;
    ConstSetNode* eval(EFSet* op, const ConstSetNodeGeneral& other) override;
    ConstSetNode* eval(EFSet* op) override;
    using ConstSetNode::includes;
    bool includes(const ElemValue& v) override;
    int getConstKind() const override { return 3; }
    int getnElem() const override;
    ConstElemNode* getMaxElem() override;
    ConstElemNode* getElem(int i) const override;
    ElemValue getElemValue(int i) const override;
    int getElemPos(const ElemValue& v) override;
    int getElemPos(const ElemValue& v) const override;
    bool isEmpty() const override;
    int equalsInterval(const ConstSetNode* other, int flag) const override;
    int Equal(const ConstSetNode* other, int flag) const override;

    ConstElemNode* lowerBound = nullptr;
    ConstElemNode* upperBound = nullptr;
    int lowerOpen = 0;
    int upperOpen = 0;
};
