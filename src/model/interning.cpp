#include "model/interning.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graph/const_elem_hash_table.h"
#include "graph/const_set_node.h"
#include "graph/const_set_sequence.h"
#include "graph/elem_value.h"
#include "model/system.h"
#include "model/system_seams.h"

// Objects are kept in registration order; buckets keyed by a cheap
// signature hold their positions, so that a new object is compared only
// with the registered ones that could equal it, first registered first.
// A registered object handed in again is returned as it is, even when it
// changed since: it is never destroyed.
struct InternTables {
    std::unordered_set<const void*> registered;
    std::vector<IndexArea*> areas;
    std::unordered_map<std::uint64_t, std::vector<int>> areaBuckets;
    std::vector<ConstSetNode*> sets;
    std::unordered_map<std::uint64_t, std::vector<int>> setBuckets;
};

void delete_intern_tables(InternTables* t) { delete t; }

namespace {

enum SetForm { FORM_GENERAL = 1, FORM_SEQUENCE = 2, FORM_INTERVAL = 3 };

InternTables* tables_of(System* m) {
    if (!m->interns) m->interns = new InternTables();
    return m->interns;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t value_hash(const ElemValue& v) {
    std::uint64_t h = mix(0, static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.nDim)));
    return mix(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.hashForward(1 << 30, -1))));
}

// Equal sets of a form have equal signatures: the form, the element count
// and the first element (general sets and sequences), or the bounds
// (intervals); values that compare equal hash alike.
std::uint64_t set_signature(const ConstSetNode* s, int form) {
    std::uint64_t h = mix(0, static_cast<std::uint64_t>(form));
    if (form == FORM_INTERVAL) {
        if (const auto* t = dynamic_cast<const ConstSetNodeInterval*>(s)) {
            if (t->lowerBound) h = mix(h, value_hash(t->lowerBound->getElemValue()));
            if (t->upperBound) h = mix(h, value_hash(t->upperBound->getElemValue()));
        }
        return h;
    }
    const int n = s->getnElem();
    h = mix(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)));
    if (n > 0) h = mix(h, value_hash(s->getElemValue(0)));
    return h;
}

bool sets_equal(const ConstSetNode* entry, const ConstSetNode* given, int form) {
    // Each form compares only sets of one kind (the sequence and interval
    // comparisons read the other set as their own kind).
    if (entry->getConstKind() != given->getConstKind()) return false;
    switch (form) {
    case FORM_GENERAL: {
        const ConstElemHashTable* a = entry->getHashTable();
        const ConstElemHashTable* b = given->getHashTable();
        if (a && b && a->sdim != b->sdim) return false;
        return entry->equalsGeneral(given, 1) != 0;
    }
    case FORM_SEQUENCE:
        return entry->equalsSequence(given, 1) != 0;
    default:
        return entry->equalsInterval(given, 1) != 0;
    }
}

ConstSetNode* intern_set(ConstSetNode* set, int form) {
    System* m = current_system();
    if (!set || !m) return set;
    InternTables* t = tables_of(m);
    if (t->registered.count(set)) return set;
    std::vector<int>& bucket = t->setBuckets[set_signature(set, form)];
    for (int position : bucket) {
        ConstSetNode* entry = t->sets[static_cast<std::size_t>(position)];
        if (sets_equal(entry, set, form)) {
            delete set;
            return entry;
        }
    }
    bucket.push_back(static_cast<int>(t->sets.size()));
    t->sets.push_back(set);
    t->registered.insert(set);
    return set;
}

}  // namespace

IndexArea* intern_index_area(IndexArea* area) {
    System* m = current_system();
    if (!area || !m) return area;
    ModelSeams& s = model_seams();
    if (s.index_area_is_global && s.index_area_is_global(area)) return area;
    InternTables* t = tables_of(m);
    if (t->registered.count(area)) return area;
    const std::uint64_t key = s.index_area_signature ? s.index_area_signature(area) : 0;
    std::vector<int>& bucket = t->areaBuckets[key];
    for (int position : bucket) {
        IndexArea* entry = t->areas[static_cast<std::size_t>(position)];
        if (s.index_area_same && s.index_area_same(entry, area)) {
            if (s.index_area_delete) s.index_area_delete(area);
            return entry;
        }
    }
    bucket.push_back(static_cast<int>(t->areas.size()));
    t->areas.push_back(area);
    t->registered.insert(area);
    return area;
}

ConstSetNode* intern_general_set(ConstSetNode* set) { return intern_set(set, FORM_GENERAL); }
ConstSetNode* intern_sequential_set(ConstSetNode* set) { return intern_set(set, FORM_SEQUENCE); }
ConstSetNode* intern_interval_set(ConstSetNode* set) { return intern_set(set, FORM_INTERVAL); }

int interned_area_count() {
    System* m = current_system();
    return m && m->interns ? static_cast<int>(m->interns->areas.size()) : 0;
}

int interned_set_count() {
    System* m = current_system();
    return m && m->interns ? static_cast<int>(m->interns->sets.size()) : 0;
}
