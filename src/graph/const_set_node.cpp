/*
 * Keeps constant sets as arrays of pointers to element nodes and finds the position of a value in
 * them, by scan or through a hash table that a non-const lookup builds when there is none. Many of
 * ConstSetNode's defaults stop the run, so a kind of set must override what it is asked for. A
 * copy shares its source's element nodes and hash table without owning the table; its first append
 * then builds a table of its own. The sorted order and the prefix index depend on the elements, so
 * appending drops them.
 */
#include "graph/const_set_node.h"

#include <cstdint>
#include <vector>

#include "graph/const_elem_hash_table.h"
#include "graph/pg_set.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ConstSetNodeGeneral)

namespace {

[[noreturn]] void misuse(const char* text) {
    MsgStream << text;
    fatal_exit();
}

[[noreturn]] void internal_misuse(const char* text) {
    if (message1(15)) MsgStream << text;
    fatal_exit();
}

}  // namespace

// ------------------------------------------------------------------ ConstSetNode

ConstSetNode::~ConstSetNode() { delete pgSet_; }

// The PGSet is made on the first call and the same pointer is returned whatever the arguments; it
// is deleted with this set, so it must not be kept longer.
PGSet* ConstSetNode::eval(ElemNode*, int, int, IndexArea*) {
    if (!pgSet_) pgSet_ = new PGSet(this);
    return pgSet_;
}

// Stores nothing: assigning only checks that this set already includes each element of rhs, and
// calls report_not_superset for one it lacks. Index arguments end the run.
void ConstSetNode::assign(ConstIndexArea* area, SetNode* rhs, ElemNode* rhsIndex) {
    if (area) misuse("ConstSetNode::assign impossible. de is non null.");
    if (rhsIndex) misuse("ConstSetNode::assign impossible. ae is non null.");
    ConstSetNodeGeneral source(*rhs->evalConstSet(nullptr));
    for (int i = 0; i < source.getnElem(); ++i)
        if (!includes(source.getElemValue(i))) report_not_superset(this, rhs);
}

void ConstSetNode::autoAssign(ElemNode* index, int position, AutoAssignList& list) {
    if (message1(19)) MsgStream << "Warning: No auto assign performed for Constant Set.\n";
    SetNode::autoAssign(index, position, list);
}

int ConstSetNode::getDim() const {
    internal_misuse("ConstSetNode::getDim is only valid for\n"
                    "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence,\n\tConstSetNodeInterval.\n");
}

// Kind 1 is the general set, whose lookups constSetIncludes can speed up with a temporary table;
// other kinds ask includes for each element. An empty s counts as included.
bool ConstSetNode::includesSet(ConstSetNode* s) {
    if (getConstKind() == 1) return constSetIncludes(*this, *s) != 0;
    int n = s->getnElem();
    for (int i = 0; i < n; ++i)
        if (!includes(s->getElemValue(i))) return false;
    return true;
}

void ConstSetNode::describe(int, int) const {
    misuse("ConstSetNode::describe is only valid for\n"
           "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence,\n\tConstSetNodeInterval.\n");
}

ConstSetNode* ConstSetNode::eval(EFSet*, const ConstSetNodeGeneral&) {
    misuse("invalid use : ConstSetNode::eval(\n\tEFSet*,\n\tconst ConstSetNodeGeneral&\n\t)\n\n");
}

ConstSetNode* ConstSetNode::eval(EFSet*) { misuse("invalid use : ConstSetNode::eval(EFSet*)\n"); }

ConstElemNode* ConstSetNode::getMaxElem() {
    internal_misuse("ConstSetNode::getMaxElem is only valid for\n"
                    "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence,\n");
}

ConstElemNode* ConstSetNode::getElem(int) const {
    internal_misuse("ConstSetNode::getElem is only valid for\n"
                    "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence,\n");
}

ElemValue ConstSetNode::getElemValue(int) const {
    internal_misuse("ConstSetNode::getElemValue is only valid for\n"
                    "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence,\n");
}

int ConstSetNode::getElemPos(const ElemValue&) {
    internal_misuse("ConstSetNode::getElemPos is only valid for\n"
                    "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence,\n");
}

int ConstSetNode::getElemPos(const ElemValue&) const {
    internal_misuse("ConstSetNode::getElemPos is only valid for\n"
                    "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence,\n");
}

void ConstSetNode::setOrder(Block<int>&) {
    misuse("ConstSetNode::setOrder is only valid for\n"
           "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence\n");
}

ConstSetNodeGeneral* ConstSetNode::getEquivConstSetNodeGeneral() {
    misuse(" ConstSetNode::getEquivConstSetNodeGeneral is called. \n");
}

int ConstSetNode::Equal(const ConstSetNode*, int) const {
    misuse("invalid use : ConstSetNode::Equal(const ConstSetNode*, int) cosnt.\n");
}

void ConstSetNode::describeAsRangeChar(char*&) const {
    misuse("ConstSetNode:: describeAsRangeChar(char*& range) const called\n");
}

// A kind 1 set comes back as itself, another kind as a new set, so compare the result with s
// before deleting or changing it.
ConstSetNodeGeneral* ConstSetNode::asGeneral(ConstSetNode* s) {
    if (s->getConstKind() == 1) return static_cast<ConstSetNodeGeneral*>(s);
    return new ConstSetNodeGeneral(*s);
}

int constSetIncludes(ConstSetNode& a, const ConstSetNode& b) {
    int n = b.getnElem();
    if (a.getConstKind() == 1) {
        // Many lookups go through a table of the lookup's own, never a's.
        ConstSetLookup in(static_cast<const ConstSetNodeGeneral&>(a), n);
        for (int i = 0; i < n; ++i)
            if (in.find(b.getElemValue(i)) < 0) return 0;
        return 1;
    }
    const ConstSetNode& ca = a;
    for (int i = 0; i < n; ++i)
        if (ca.getElemPos(b.getElemValue(i)) < 0) return 0;
    return 1;
}

// ----------------------------------------------------------- ConstSetNodeGeneral

ConstSetNodeGeneral::ConstSetNodeGeneral(const ConstSetNode& s)
    : ConstSetNode(), nElem(s.getnElem()), hashTable(s.getHashTable()) {
    elems.resize(nElem);
    for (int i = 0; i < nElem; ++i) elems[i] = s.getElem(i);
}

ConstSetNodeGeneral::ConstSetNodeGeneral(const ConstSetNodeGeneral& s)
    : ConstSetNode(), nElem(s.nElem), hashTable(s.hashTable) {
    elems.resize(nElem);
    for (int i = 0; i < nElem; ++i) elems[i] = s.elems[i];
    // The order is copied rather than shared, since each set deletes its own; a cache with fewer
    // than nElem + 1 entries has no room for the closing -1 and is left behind.
    if (s.orderCache && s.orderCache->capacity >= nElem + 1) {
        orderCache = new Block<int>(s.orderCache->capacity);
        for (int i = 0; i < s.orderCache->capacity; ++i) (*orderCache)[i] = (*s.orderCache)[i];
    }
}

ConstSetNodeGeneral::~ConstSetNodeGeneral() {
    delete orderCache;
    dropPrefixIndex();
}

// Appends without looking for an equal element, so repeats are possible; a null e changes nothing
// and returns -1.
int ConstSetNodeGeneral::addElem(ConstElemNode* e) {
    if (!e) return -1;
    elems.grow(nElem + 1);
    elems[nElem++] = e;
    if (hashTable) {
        if (ownsHashTable_) {
            hashTable->update(*this);
        } else {
            // The table belongs to the set this one was copied from.
            newHashTable(-1, hashTable->sdim);
        }
    }
    delete orderCache;
    orderCache = nullptr;
    if (prefixIndex_) dropPrefixIndex();
    return nElem - 1;
}

// Does the work of getElemPos(v) and addElem(e) in one walk through the table. v must be e's own
// value, as the bucket is chosen from v but holds e's position. *first receives the position of an
// earlier equal element or -1, and e is appended in both cases.
int ConstSetNodeGeneral::addElemAfterLookup(ConstElemNode* e, const ElemValue& v, int* first) {
    // The short path needs an owned table that covers exactly the current elements and has room:
    // with size 17, nElem = 10 passes (16.5) and nElem = 11 does not (18). The room also leaves a
    // free bucket to end the walk. On the other path the lookup comes before addElem, or it could
    // find e itself.
    ConstElemHashTable* t = hashTable;
    if (!e || !t || !ownsHashTable_ || t->sdim >= 0 || t->n != nElem || t->size <= 0 ||
        (nElem + 1) * 1.5 > t->size) {
        *first = getElemPos(v);
        return addElem(e);
    }
    // The lookup's probe sequence is the insertion's: the first equal
    // element met is the first occurrence, the first free bucket e's place.
    *first = -1;
    int h = v.hashForward(t->size, -1);
    const int step = v.hashBackward(t->size, -1);
    while (t->buckets[h] != -1) {
        const int pos = t->buckets[h];
        if (*first < 0 && pos < nElem && elems[pos]->matchesValue(v, -1)) *first = pos;
        h = static_cast<int>((static_cast<long long>(h) + step) % t->size);
    }
    // Clearing distinct switches off the guess in findIndexed, which could otherwise return a
    // later equal element.
    if (*first >= 0) t->distinct = false;
    t->buckets[h] = nElem;
    t->n = nElem + 1;
    if (nElem + 1 > elems.capacity) {
        // The table was sized for the count its maker expected (its size is
        // the first prime above 1.5 times that): the array takes that room
        // at once instead of doubling past it.
        const std::int64_t expected = (static_cast<std::int64_t>(t->size) - 1) * 2 / 3;
        // Size 17 gives 16 * 2 / 3 = 10 places, and 17 is the first prime above 15. Past that
        // count the array grows as usual.
        if (expected >= nElem + 1)
            elems.resize(expected);
        else
            elems.grow(nElem + 1);
    }
    elems[nElem++] = e;
    delete orderCache;
    orderCache = nullptr;
    if (prefixIndex_) dropPrefixIndex();
    return nElem - 1;
}

namespace {

// The two hashes of the table's probe sequence (start, step), each
// component's bytes read once for both. A component whose value is the one
// of the element before (a shared component node) reuses its step.
class ElemHasher {
public:
    explicit ElemHasher(int m) : mod_(m), m_(static_cast<std::uint64_t>(m)) {}

    // False for elements of more components than it keeps: the caller
    // hashes those itself.
    bool hash(const ConstElemNode& e, int& forward, int& backward) {
        const int nd = e.getDim();
        if (nd > kMaxDim) return false;
        for (int c = 0; c < nd; ++c) {
            const Value* v = &e.getValue(c);
            // The address stands for the value, so a value must not change while the hasher lives.
            // For (1,1), (1,2), (1,3) with a shared first component, that component is hashed
            // once.
            if (v != last_[c]) {
                last_[c] = v;
                steps_[c] = v->hashStep(mod_);
            }
        }
        // The results must equal hashForward and hashBackward, which addElemAfterLookup uses on
        // the same table; forward takes the components first to last, backward last to first.
        std::uint64_t f = 0, b = 0;
        for (int c = 0; c < nd; ++c) f = steps_[c].apply(f, m_);
        for (int c = nd - 1; c >= 0; --c) b = steps_[c].apply(b, m_);
        forward = static_cast<int>(f);
        // A step of 0 would probe the same bucket forever.
        backward = b == 0 ? 1 : static_cast<int>(b);
        return true;
    }

private:
    static constexpr int kMaxDim = 8;
    HashModulus mod_;
    std::uint64_t m_;
    const Value* last_[kMaxDim] = {};
    HashStep steps_[kMaxDim];
};

}  // namespace

// Builds the table and finds repeats in one pass: first[i] is the lowest position equal to element
// i, so elements 7, 4, 7 give 0, 1, 0. With a table already present it returns false and leaves
// first alone.
bool ConstSetNodeGeneral::indexFindingFirsts(Block<int>& first) {
    if (hashTable) return false;
    first.resize(nElem);
    {
        // An empty set makes an empty table with room for nElem, because the loop below fills the
        // buckets itself.
        const ConstSetNodeGeneral none;
        hashTable = new ConstElemHashTable(none, nElem, -1);
        ownsHashTable_ = true;
    }
    ConstElemHashTable* t = hashTable;
    ElemHasher hasher(t->size);
    // Each position's start bucket: equal elements start alike, so an
    // element met with another start is not compared.
    std::vector<int> start(static_cast<size_t>(nElem > 0 ? nElem : 1));
    // Elements enter in position order, as the table's own build enters
    // them; an equal element met on the way is the first occurrence.
    for (int i = 0; i < nElem; ++i) {
        const ConstElemNode* e = elems[i];
        int h, step;
        if (!hasher.hash(*e, h, step)) {
            h = e->hashForward(t->size, -1);
            step = e->hashBackward(t->size, -1);
        }
        start[static_cast<size_t>(i)] = h;
        int firstEqual = -1;
        while (t->buckets[h] != -1) {
            const int pos = t->buckets[h];
            if (firstEqual < 0 && start[static_cast<size_t>(pos)] == start[static_cast<size_t>(i)] &&
                elems[pos]->matchesElem(*e, -1))
                firstEqual = pos;
            // The walk goes on after a match, since the element still needs a free bucket. The sum
            // is taken in 64 bits because h + step can pass the int range.
            h = static_cast<int>((static_cast<long long>(h) + step) % t->size);
        }
        if (firstEqual >= 0) t->distinct = false;
        t->buckets[h] = i;
        first[i] = firstEqual < 0 ? i : firstEqual;
    }
    // The hand-filled table must record its count: findIndexed limits its guess by it, and
    // addElemAfterLookup takes its short path only when it equals nElem.
    t->n = nElem;
    return true;
}

void ConstSetNodeGeneral::copyFrom(const ConstSetNodeGeneral& s) {
    if (&s == this) return;
    elems.resize(0);
    elems.resize(s.nElem);
    nElem = s.nElem;
    for (int i = 0; i < nElem; ++i) elems[i] = s.elems[i];
    hashTable = s.hashTable;
    // Marks the table as borrowed, so the next addElem builds a new one instead of changing the
    // one s uses.
    ownsHashTable_ = false;
    dropPrefixIndex();
}

int ConstSetNodeGeneral::getDim() const { return nElem > 0 ? elems[0]->getDim() : -1; }

ConstElemNode* ConstSetNodeGeneral::getElem(int i) const {
    return i >= 0 && i < nElem ? elems[i] : nullptr;
}

ElemValue ConstSetNodeGeneral::getElemValue(int i) const {
    return i >= 0 && i < nElem ? elems[i]->getElemValue() : ElemValue();
}

int ConstSetNodeGeneral::getElemPos(const ElemValue& v) {
    if (nElem == 0) return -1;
    ensureHashTable(-1, -1);
    return findIndexed(v);
}

// Remembers the last hit and the step that led to it: hits at 4 and 6 make 8 the next guess. A
// miss leaves both as they are.
int ConstSetNodeGeneral::findIndexed(const ElemValue& v) const {
    const ConstElemHashTable* t = hashTable;
    // Look-ups often walk the set at a fixed step (in its order, across a
    // tuple's later component, or repeating one key): the position that
    // continues the last step is tried before hashing. With no two elements
    // equal, a match there is the table's answer.
    if (t->distinct) {
        // The table may be shared with a set of another length, so the guess must stay within both
        // counts.
        const int limit = nElem < t->n ? nElem : t->n;
        const int guess = lastFound_ + lastStep_;
        if (guess >= 0 && guess < limit && elems[guess]->matchesValue(v, -1)) return lastFound_ = guess;
    }
    const int p = t->findExact(elems.data, nElem, v);
    if (p >= 0) {
        lastStep_ = lastFound_ >= 0 ? p - lastFound_ : 1;
        lastFound_ = p;
    }
    return p;
}

// Never builds a table: without one it scans and returns the first match.
int ConstSetNodeGeneral::getElemPos(const ElemValue& v) const {
    if (hashTable) return findIndexed(v);
    for (int i = 0; i < nElem; ++i)
        if (elems[i]->matchesValue(v, -1)) return i;
    return -1;
}

// A table already present is kept whatever its sdim, and both arguments are then ignored.
void ConstSetNodeGeneral::ensureHashTable(int expected, int sdim) {
    if (!hashTable) newHashTable(expected, sdim);
}

void ConstSetNodeGeneral::newHashTable(int expected, int sdim) {
    hashTable = new ConstElemHashTable(*this, expected, sdim);
    ownsHashTable_ = true;
}

void ConstSetNodeGeneral::newHashTableByComponents() {
    hashTable = new ConstElemHashTable(*this, ConstElemHashTable::ByComponents{});
    ownsHashTable_ = true;
}

void ConstSetNodeGeneral::describe(int flag, int) const {
    MsgStream << "{";
    int n = getnElem();
    for (int i = 0; i < n; ++i) {
        // With n = 25 this shows elements 0 to 10 and 15 to 24.
        if (n > 20 && i > 10 && i < n - 10) {
            if (i == 11) MsgStream << "< ... > ";
            continue;
        }
        elems[i]->print(1, -1);
        if (i != n - 1) MsgStream << " ";
    }
    MsgStream << "}";
    if (flag <= 0) MsgStream << "\n";
}

void ConstSetNode::showData(int, int&, ShowDataCells&) const {
    misuse("ConstSetNode::showData is only valid for\n"
           "\tConstSetNameNodeGeneral,\n\tConstSetNodeSequence\n");
}
