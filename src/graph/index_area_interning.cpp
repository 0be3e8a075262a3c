#include "graph/index_area_interning.h"

#include <cstdint>

#include "graph/arc.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/graph_entity.h"
#include "graph/index_area.h"
#include "graph/set_arc.h"
#include "graph/set_entity_node.h"
#include "graph/set_name_node.h"
#include "model/system_seams.h"

namespace {

// Tags keep the kinds of node apart.
enum : std::uint64_t {
    kNoMember = 1,
    kArea,
    kElemArc,
    kSetArc,
    kNamedElem,
    kSelfElem,
    kEntityElem,
    kConstElem,
    kOtherElem,
    kNamedSet,
    kConstSet,
    kEntitySet,
    kGraphSet,
    kOtherSet,
    kNone,
};

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t of_pointer(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }
std::uint64_t of_int(int v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); }

// Past this depth a node counts by its tag alone: equal structures are cut
// at the same depth, so their signatures stay equal.
constexpr int kMaxDepth = 32;

std::uint64_t elem_signature(const ElemNode* e, int depth);
std::uint64_t set_signature(const SetNode* s, int depth);

// Element arcs are equal with the same cn, the same resolution state and
// equal targets.
std::uint64_t elem_arc_signature(const ElemArc* a, int depth) {
    if (!a) return kNone;
    std::uint64_t h = mix(kElemArc, of_int(a->cn));
    h = mix(h, a->isResolved() ? 1 : 0);
    return mix(h, elem_signature(a->target, depth + 1));
}

// Set arcs of a domain are equal with the same cn, equal sets and equal
// index arcs (or none on both).
std::uint64_t domain_arc_signature(const SetArc* a, int depth) {
    std::uint64_t h = mix(kSetArc, of_int(a->cn));
    h = mix(h, set_signature(a->target, depth + 1));
    return mix(h, a->index ? elem_arc_signature(a->index, depth + 1) : kNone);
}

std::uint64_t elem_signature(const ElemNode* e, int depth) {
    if (!e) return kNone;
    if (depth > kMaxDepth) return kOtherElem;
    if (const auto* n = dynamic_cast<const ElemNameNode*>(e)) {
        // Without a domain a named element equals only itself; with one it
        // may equal an anonymous element over an equal domain.
        if (!n->domainArc()) return mix(kSelfElem, of_pointer(n));
        return mix(kNamedElem, domain_arc_signature(n->domainArc(), depth));
    }
    if (const auto* x = dynamic_cast<const ElemEntityNode*>(e)) {
        std::uint64_t h = mix(kEntityElem, of_pointer(x->op));
        h = mix(h, of_int(x->nArcs));
        for (int i = 0; i < x->nArcs; ++i) h = mix(h, elem_arc_signature(x->arcs[i], depth));
        return h;
    }
    if (const auto* c = dynamic_cast<const ConstElemNode*>(e)) {
        // Values that compare equal hash alike (an integral double as its int).
        const ElemValue v = c->getElemValue();
        return mix(mix(kConstElem, of_int(v.nDim)), of_int(v.hashForward(1 << 30, -1)));
    }
    return kOtherElem;
}

std::uint64_t set_signature(const SetNode* s, int depth) {
    if (!s) return kNone;
    if (depth > kMaxDepth) return kOtherSet;
    // Declared and constant sets equal only themselves.
    if (dynamic_cast<const SetNameNode*>(s)) return mix(kNamedSet, of_pointer(s));
    if (dynamic_cast<const ConstSetNode*>(s)) return mix(kConstSet, of_pointer(s));
    if (const auto* x = dynamic_cast<const SetEntityNode*>(s)) {
        // Operand arcs compare cn and target only.
        std::uint64_t h = mix(kEntitySet, of_pointer(x->op));
        h = mix(h, of_int(x->operands.count));
        for (int i = 0; i < x->operands.count; ++i) {
            const SetArc* a = x->arcAt(i);
            h = mix(h, a ? mix(of_int(a->cn), set_signature(a->target, depth + 1)) : kNone);
        }
        return h;
    }
    if (const auto* g = dynamic_cast<const SetGraphNode*>(s))
        return mix(mix(kGraphSet, of_pointer(g->graph)), of_int(g->type));
    return kOtherSet;
}

IndexArea* copy_area(IndexArea* a) { return a->clone(); }
int area_is_global(const IndexArea* a) { return a->isGlobal() ? 1 : 0; }
int areas_same(const IndexArea* a, const IndexArea* b) { return a->isSame(b) ? 1 : 0; }
void delete_area(IndexArea* a) { delete a; }
IndexArea* shared_empty_area() { return empty_index_area(); }

}  // namespace

unsigned long index_area_signature(const IndexArea* area) {
    // An area without index element is the same as no other area.
    if (!area->member) return static_cast<unsigned long>(mix(kNoMember, of_pointer(area)));
    std::uint64_t h = mix(kArea, of_pointer(area->cond));
    return static_cast<unsigned long>(mix(h, elem_arc_signature(area->member, 0)));
}

void bind_index_area_model_seams(ModelSeams& s) {
    s.index_area_copy = copy_area;
    s.index_area_is_global = area_is_global;
    s.index_area_same = areas_same;
    s.index_area_signature = index_area_signature;
    s.index_area_delete = delete_area;
    s.empty_index_area = shared_empty_area;
}
