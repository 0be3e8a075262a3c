// The value of an element: a tuple of Value cells. The empty value
// (dimension 0) stands for no element.
#pragma once
#include <vector>

#include "runtime/block.h"
#include "runtime/value.h"

class ConstElemNode;
class ConstElemNodeValue;
class ShowDataCells;
class ValueStream;

class ElemValue {
public:
    int nDim = 0;
    // The cells: up to kInlineDims of them in the value itself, a heap array
    // above.
    Value* values = nullptr;

    ElemValue() = default;
    explicit ElemValue(double x);
    explicit ElemValue(int i);
    // One component: a copy of component d of src.
    ElemValue(const ElemValue& src, int d);
    // Components from..to-1 of src; from >= to gives the empty value.
    ElemValue(const ElemValue& src, int from, int to);
    ElemValue(const ElemValue& src);
    ElemValue(ElemValue&& src) noexcept;
    // a followed by b; empty when either is empty.
    ElemValue(const ElemValue& a, const ElemValue& b);
    explicit ElemValue(const ConstElemNode& e);
    // n empty components; the second int has no effect.
    ElemValue(int n, int unused);
    // One component per item of a read data text: a copy of a plain item's
    // first Value; a tuple or range marker stops the run (message 60); other
    // kinds leave their component empty.
    explicit ElemValue(const ValueStream& vs);
    // The items of a data text, read as above.
    explicit ElemValue(const char* text);
    ~ElemValue();

    ElemValue& operator=(const ElemValue& src);
    ElemValue& operator=(ElemValue&& src) noexcept;
    // The components of e, as ElemValue(e) holds them, without a temporary.
    void assign(const ConstElemNode& e);
    // The n cells at `cells` (not this value's own), without a temporary;
    // n <= 0 gives the empty value.
    void assignCells(const Value* cells, int n);

    Value& operator[](int i) { return values[i]; }
    const Value& operator[](int i) const { return values[i]; }

    // Kind of component d; d outside the value stops the run.
    ValueType getType(int d) const;

    // Hash numbers in [0, m) of the first k components (all when k < 0).
    int hashForward(int m, int k) const;
    // As hashForward, components folded last to first; never 0.
    int hashBackward(int m, int k) const;

    // The components on MsgStream separated by ",".
    void print() const;
    // Stores component i as index cell pos + i of a data display; pos
    // advances by nDim.
    void storeIndexCells(int& pos, ShowDataCells& rec) const;

    // Components ip..ie-1 (ie < 0: to the end); an invalid range stops the run.
    ElemValue extract(int ip, int ie) const;

    // n components gathered from groups of src: count[g] components from start[g].
    void gather(int n, const ElemValue& src, int nGroups, const Block<int>& start,
                const Block<int>& count);
    // The inverse of gather: packed's components into the groups' positions.
    void scatter(const ElemValue& packed, int nGroups, const Block<int>& start,
                 const Block<int>& count);

    // A new constant element node holding this value; null when empty.
    ConstElemNode* newConstElemNode() const;
    // The same, but the components of a tuple are taken from (and added to)
    // the cache, so that tuples made through one cache share their equal
    // components. A one-component element is always a node of its own.
    ConstElemNode* newConstElemNode(class ElemComponentCache& cache) const;

private:
    // Tuples of one or two components are made and dropped by the million
    // while a model expands; they keep their cells here, not on the heap.
    static constexpr int kInlineDims = 2;

    void allocValues(int n);
    // As allocValues, the cells left unset: the caller writes every one.
    void allocCells(int n);
    void freeValues();
    // Takes src's cells (copied when they sit in src itself); src ends empty.
    void takeFrom(ElemValue& src) noexcept;
    Value* inlineCells() { return reinterpret_cast<Value*>(inline_); }

    alignas(Value) unsigned char inline_[kInlineDims * sizeof(Value)];
};

// Component nodes of the tuples one caller makes, one per distinct Value
// (same kind and equal), so that many tuples over a few values do not each
// hold value nodes of their own. The nodes belong to their pool.
class ElemComponentCache {
public:
    ElemComponentCache() = default;
    ElemComponentCache(const ElemComponentCache&) = delete;
    ElemComponentCache& operator=(const ElemComponentCache&) = delete;

    // The shared node of v, made on first use.
    ConstElemNodeValue* get(const Value& v);
    int size() const { return count_; }
    // Most slots one look-up has stepped over (how well the values spread).
    int longestProbe() const { return longest_; }

private:
    void rehash(int buckets);

    std::vector<ConstElemNodeValue*> nodes_;  // open addressing, null for free
    int buckets_ = 0;
    int count_ = 0;
    int longest_ = 0;
};

// Lexicographic a > b; empty operands give 0; different counts stop the run.
int ElemValueGreaterThan(const ElemValue& a, const ElemValue& b);
// Same count and every component equal; two empty values are equal.
int ElemValueEqual(const ElemValue& a, const ElemValue& b);

// Stops the run with "<what> invalid parameter  ip = .., ie = .., nDim = .."
// unless 0 <= ip <= n-1 and (ie < 0 or ip <= ie <= n).
void check_extract_range(const char* what, int ip, int ie, int n);
