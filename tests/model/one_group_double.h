// A stand-in for the index areas' group data while it is built elsewhere:
// every area is one group, the constant area of its whole index element.
// Enough for areas whose index elements do not depend on one another.
#pragma once
#include "graph/arc.h"
#include "graph/const_index_area.h"
#include "graph/index_area.h"
#include "graph/index_area_seams.h"

namespace onegroup {

struct Group {
    IndexArea* owner = nullptr;
    ConstIndexArea* area = nullptr;
};

inline Group* as_group(IndexAreaGroupData* g) { return reinterpret_cast<Group*>(g); }

inline void bind() {
    IndexAreaSeams& s = index_area_seams();
    s.group_new = [](IndexArea* owner) {
        auto* g = new Group;
        g->owner = owner;
        return reinterpret_cast<IndexAreaGroupData*>(g);
    };
    s.group_delete = [](IndexAreaGroupData* g) { delete as_group(g); };
    s.group_count = [](IndexAreaGroupData*) { return 1; };
    s.group_prepare = [](IndexAreaGroupData* gd) {
        Group* g = as_group(gd);
        if (!g->area) g->area = g->owner->member->makeConstIndexArea(g->owner->cond, g->owner->outerElems);
    };
    s.group_area = [](IndexAreaGroupData* g, int) { return as_group(g)->area; };
    s.group_sizes = [](IndexAreaGroupData* g, Block<int>& sizes) { sizes[0] = as_group(g)->area->getnElem(); };
    s.group_has_open = [](IndexAreaGroupData*) { return 0; };
    s.group_has_dependent = [](IndexAreaGroupData*) { return 0; };
    s.group_tuple = [](IndexAreaGroupData* g, const int* counters) { return as_group(g)->area->getElem(counters[0]); };
    s.group_search = [](IndexAreaGroupData* g, const ElemValue& v, ConstSetNode*, int) {
        return as_group(g)->area->locate(v, nullptr, 0) ? 1 : 0;
    };
    s.group_includes = [](IndexAreaGroupData* a, IndexAreaGroupData* b) {
        return as_group(a)->area->isSameBase(as_group(b)->area);
    };
}

}  // namespace onegroup
