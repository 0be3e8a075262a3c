// Constant sets: set values that have been computed or read. ConstSetNode is
// the base; ConstSetNodeGeneral an explicit ordered list of constant elements
// with a lazily built element hash table.
#pragma once
#include "runtime/block.h"
#include "graph/const_elem_node.h"
#include "graph/set_node.h"
#include "runtime/pooled.h"

class ConstElemHashTable;
class ConstSetNodeGeneral;
class ShowDataCells;
class ValueStream;
struct DataItems;

class ConstSetNode : public SetNode {
public:
    ConstSetNode() = default;
    ConstSetNode(const ConstSetNode&) : SetNode() {}  // the cached leaf is not copied
    ConstSetNode& operator=(const ConstSetNode&) = delete;

    // SetNode operations as the constant sets answer them.
    PGSet* eval(ElemNode* index, int cn, int mode, IndexArea* extra) override;
    using SetNode::assign;
    void assign(ConstIndexArea* area, SetNode* rhs, ElemNode* rhsIndex) override;
    void autoAssign(ElemNode* index, int position, AutoAssignList& list) override;
    int getDim() const override;
    bool includes(ElemNode* index, const ElemValue& v) override { (void)index; return includes(v); }
    bool includesSet(ConstSetNode* s) override;
    bool equalsConstSetNode(const ConstSetNode* other) const override { return other == this; }
    bool equals(const SetNode* other) const override { return other->equalsConstSetNode(this); }
    ConstSetNode* asConstSetNode() override { return this; }
    int getOpenFlag() const override { return 1; }
    void describe(int flag, int cn) const override;

    // Operations of the constant sets, after those of SetNode.
    ~ConstSetNode() override;
    virtual ConstSetNode* eval(EFSet* op, const ConstSetNodeGeneral& other);
    virtual ConstSetNode* eval(EFSet* op);
    virtual bool includes(const ElemValue& v) = 0;
    virtual int getConstKind() const { return 0; }
    virtual int getnElem() const = 0;
    virtual ConstElemNode* getMaxElem();
    virtual ConstElemNode* getElem(int i) const;
    virtual ElemValue getElemValue(int i) const;
    // Position of v; this form may build the hash table first.
    virtual int getElemPos(const ElemValue& v);
    // Position of v without building a table.
    virtual int getElemPos(const ElemValue& v) const;
    virtual bool isEmpty() const { return false; }
    virtual void ensureHashTable(int expected, int sdim) { (void)expected; (void)sdim; }
    virtual void newHashTable(int expected, int sdim) { (void)expected; (void)sdim; }
    virtual ConstElemHashTable* getHashTable() const { return nullptr; }
    virtual void setOrder(Block<int>& order);
    virtual ConstSetNodeGeneral* getEquivConstSetNodeGeneral();
    virtual int equalsInterval(const ConstSetNode*, int) const { return 0; }
    virtual int equalsSequence(const ConstSetNode*, int) const { return 0; }
    virtual int equalsGeneral(const ConstSetNode*, int) const { return 0; }
    virtual int Equal(const ConstSetNode* other, int flag) const;
    // Fills row r of a data display from position p on (p advances).
    virtual void showData(int row, int& p, ShowDataCells& rec) const;
    // The describe text in a new heap string (the caller frees it).
    virtual void describeAsRangeChar(char*& range) const;

    // s itself when it is general, else a new general copy.
    static ConstSetNodeGeneral* asGeneral(ConstSetNode* s);

protected:
    PGSet* pgSet_ = nullptr;  // the leaf that eval hands out, made on first use
};

class ConstSetNodeGeneral : public ConstSetNode {
    TALVIK_POOLED_CLASS(ConstSetNodeGeneral)
public:
    ConstSetNodeGeneral() = default;
    // The elements of any constant set; its hash table is shared.
    explicit ConstSetNodeGeneral(const ConstSetNode& s);
    ConstSetNodeGeneral(const ConstSetNodeGeneral& s);
    // Grouping: this set becomes the distinct keys of s, a key being the
    // components count[k] from start[k] of each group k in turn; parts[j]
    // receives, in s's order, the elements of s whose key is key j.
    ConstSetNodeGeneral(const ConstSetNode& s, int nGroups, const int* start, const int* count, int& nKeys,
                        Block<ConstSetNodeGeneral*>& parts);
    // The data of a declared set of dimension dim; indexSet receives the
    // bracketed items (null when there are none).
    ConstSetNodeGeneral(int dim, const DataItems& data, ConstSetNodeGeneral*& indexSet);
    ConstSetNodeGeneral(int dim, const ValueStream& stream, ConstSetNodeGeneral*& indexSet);
    ~ConstSetNodeGeneral() override;

    using ConstSetNode::assign;
    // Appends e (null adds nothing, -1) and answers its position.
    int addElem(ConstElemNode* e);
    // getElemPos(v) then addElem(e) for a node e holding the value v: answers
    // e's position, *first the earlier position of v (-1 when none). Where
    // the hash table need not grow, one probe serves both.
    int addElemAfterLookup(ConstElemNode* e, const ElemValue& v, int* first);
    // For a set without a hash table: makes its table (all components) and
    // gives per element the position of the first element equal to it (its
    // own when none), one probe per element. False, and nothing done, when
    // the set has a table already.
    bool indexFindingFirsts(Block<int>& first);
    // Takes s's elements (a fresh array) and s's hash table.
    void copyFrom(const ConstSetNodeGeneral& s);
    // Keeps the first occurrence of every value, in order.
    void removeDuplicates();
    // Appends components ip..ie-1 of v (ie < 0: to the end) unless present.
    void addIfAbsent(const ElemValue& v, int ip, int ie);
    // Adds to r the rest (from sdim on) of every element whose first sdim
    // components equal those of v, each rest once.
    void collectMatching(const ElemValue& v, int sdim, ConstSetNodeGeneral& r) const;
    // Reads elements of dimension dim from pos on, each behind the prefix's
    // components; stops on a bracketed item, pos -1 at the end.
    void assign(ConstElemNode* prefix, int dim, int& pos, const DataItems& data);
    // Adds the terms of the range whose marker is item p.
    void expandFromTo(ConstElemNode* prefix, int p, const DataItems& data);

    int getDim() const override;
    int getConstKind() const override { return 1; }
    int getnElem() const override { return nElem; }
    ConstElemNode* getElem(int i) const override;
    ElemValue getElemValue(int i) const override;
    int getElemPos(const ElemValue& v) override;
    int getElemPos(const ElemValue& v) const override;
    using ConstSetNode::includes;
    // Membership through the lookup that builds no table.
    bool includes(const ElemValue& v) override {
        return static_cast<const ConstSetNodeGeneral*>(this)->getElemPos(v) >= 0;
    }
    bool isEmpty() const override { return nElem == 0; }
    void ensureHashTable(int expected, int sdim) override;
    void newHashTable(int expected, int sdim) override;
    // newHashTable(-1, -1) for elements that share their component nodes:
    // the same table, each component node hashed once.
    void newHashTableByComponents();
    ConstElemHashTable* getHashTable() const override { return hashTable; }
    void describe(int flag, int cn) const override;
    using ConstSetNode::eval;
    ConstSetNode* eval(EFSet* op, const ConstSetNodeGeneral& other) override;
    ConstSetNode* eval(EFSet* op) override;
    ConstElemNode* getMaxElem() override;
    // Sorted order of the positions, equal values after the first marked
    // -2, ended by -1; cached until the next addElem.
    void setOrder(Block<int>& order) override;
    int equalsGeneral(const ConstSetNode* other, int flag) const override;
    int Equal(const ConstSetNode* other, int flag) const override;
    void showData(int row, int& p, ShowDataCells& rec) const override;
    void describeAsRangeChar(char*& range) const override;

    // The element array (its capacity is the allocated length).
    ConstElemNode* const* elemArray() const { return elems.data; }
    int elemCapacity() const { return elems.capacity; }

    // Room for n elements in all, for a caller that knows the count ahead
    // (the array then need not double its way there).
    void reserve(int n) {
        if (n > elems.capacity) elems.resize(n);
    }
    // The element array cut to the element count once no more will come.
    void fitCapacity() { elems.resize(nElem > 0 ? nElem : 1); }

    int nElem = 0;
    Block<ConstElemNode*> elems;
    ConstElemHashTable* hashTable = nullptr;
    Block<int>* orderCache = nullptr;

private:
    // The position of v through the table (which must exist).
    int findIndexed(const ElemValue& v) const;

    // False while the table is one taken over from another set: it is then
    // replaced by a table of this set's own before this set grows.
    bool ownsHashTable_ = false;
    // The position the last indexed look-up found (-1: none yet) and its
    // distance from the one found before.
    mutable int lastFound_ = -1;
    mutable int lastStep_ = 1;

    // Positions grouped by their first k components, one grouping per k that
    // collectMatching has been asked for more than once; dropped whenever the
    // elements change.
    struct PrefixGroups;
    struct PrefixIndex;
    mutable PrefixIndex* prefixIndex_ = nullptr;
    // The grouping for prefix length k, made on the second request; null
    // while a scan is the cheaper answer.
    const PrefixGroups* prefixGroups(int k) const;
    void dropPrefixIndex() const;
};

// 1 when every element of b has a position in a (a may build its table).
int constSetIncludes(ConstSetNode& a, const ConstSetNode& b);

// Looks values up in a general set without changing it: through the set's
// own table when it has one, by a scan when few lookups are expected, else
// through a table local to this object.
class ConstSetLookup {
public:
    ConstSetLookup(const ConstSetNodeGeneral& s, long long expectedLookups);
    ~ConstSetLookup();
    ConstSetLookup(const ConstSetLookup&) = delete;
    ConstSetLookup& operator=(const ConstSetLookup&) = delete;
    // Position of the first element equal to v; -1 when none.
    int find(const ElemValue& v) const;

private:
    const ConstSetNodeGeneral& set_;
    ConstElemHashTable* local_ = nullptr;
};
