#include "index_area_support.h"

#include <algorithm>

namespace iatest {

Stand& stand() {
    static Stand s;
    return s;
}

namespace {

TestConstArea* new_area(ConstSetNode* s) {
    auto a = std::make_unique<TestConstArea>();
    a->set = ConstSetNode::asGeneral(s);
    for (int i = 0; i < a->set->getnElem(); ++i) a->positions.push_back(i);
    stand().areas.push_back(std::move(a));
    return stand().areas.back().get();
}

// Keeps the tuples for which the condition holds.
void filter(TestConstArea* a, AreaCond* c) {
    std::vector<int> kept;
    for (int i = 0; i < static_cast<int>(a->positions.size()); ++i) {
        a->position(i);
        if (c->eval()) kept.push_back(a->positions[i]);
    }
    a->positions = kept;
}

// ---- constant areas
ConstSetNode* cia_const_set(ConstIndexArea* a) {
    TestConstArea* t = as_test(a);
    auto* s = new ConstSetNodeGeneral();
    for (int p : t->positions) s->addElem(t->set->getElem(p));
    return s;
}
int cia_locate(ConstIndexArea* a, const ElemValue& v, ConstSetNode*, int) {
    TestConstArea* t = as_test(a);
    const int p = t->set->getElemPos(v);
    for (int i = 0; i < static_cast<int>(t->positions.size()); ++i)
        if (t->positions[i] == p && p >= 0) {
            t->position(i);
            return 1;
        }
    return 0;
}
ElemValue cia_elem(ConstIndexArea* a, int i) {
    TestConstArea* t = as_test(a);
    ++stand().areaElemCalls;
    if (i < 0 || i >= static_cast<int>(t->positions.size())) return ElemValue();
    t->position(i);
    return t->set->getElemValue(t->positions[i]);
}
ConstElemNode* cia_elem_node(ConstIndexArea* a, int i) {
    TestConstArea* t = as_test(a);
    if (i < 0 || i >= static_cast<int>(t->positions.size())) return nullptr;
    t->position(i);
    return t->set->getElem(t->positions[i]);
}
int cia_count(ConstIndexArea* a) { return static_cast<int>(as_test(a)->positions.size()); }
void cia_set_order(ConstIndexArea* a, Block<int>& order) { as_test(a)->set->setOrder(order); }
int cia_dim(ConstIndexArea* a) { return as_test(a)->set->getDim(); }
int cia_is_general(ConstIndexArea*) { return 1; }
ConstSetNode* cia_base_set(ConstIndexArea* a) { return as_test(a)->set; }
void cia_print(ConstIndexArea* a, int) { MsgStream << "CIA(" << cia_count(a) << ")"; }
ConstIndexArea* cia_new_general(int cn, ElemNode* e, AreaCond* c) {
    TestConstArea* a = new_area(e->getDomainConstSet(cn));
    a->bases.push_back({e->asElemNameNode(), 0, e->getDim()});
    if (c) filter(a, c);
    return as_cia(a);
}

// ---- products and compound conditions
ElemNode* new_dprod_of_arcs(ElemArc* a, ElemArc* b) {
    stand().products.push_back(std::make_unique<TestDprod>(a, b));
    return stand().products.back().get();
}
ElemNode* new_dprod(ElemNode* a, ElemNode* b) { return new_dprod_of_arcs(new ElemArc(a), new ElemArc(b)); }
AreaCond* new_and_cond(AreaCond* l, AreaCond* r) {
    stand().conds.push_back(std::make_unique<TestAnd>(l, r));
    return stand().conds.back().get();
}

// ---- set arcs
SetArc* set_arc_new(SetNode* s, ElemNode* index) {
    auto a = std::make_unique<TestSetArc>();
    a->set = s;
    a->index = index;
    a->ordered = stand().orderedSets.count(s) > 0;
    stand().setArcs.push_back(std::move(a));
    return as_arc(stand().setArcs.back().get());
}
SetArc* set_arc_clone(SetArc* a) {
    stand().setArcs.push_back(std::make_unique<TestSetArc>(*as_test(a)));
    return as_arc(stand().setArcs.back().get());
}
bool set_arc_equals(const SetArc* a, const SetArc* b) {
    return as_test(a)->set == as_test(b)->set && as_test(a)->index == as_test(b)->index;
}
bool set_arc_is_up_to_date(const SetArc* a) { return as_test(a)->upToDate; }
int set_arc_dim(const SetArc* a) { return as_test(a)->set->getDim(); }
ConstSetNode* set_arc_const_set(SetArc* a) { return as_test(a)->set->asConstSetNode(); }
SetNode* set_arc_adjacency(SetArc* a, ElemArc** index) {
    *index = as_test(a)->adjacencyIndex;
    return as_test(a)->adjacency;
}
bool set_arc_has_set_type(const SetArc* a) { return as_test(a)->ordered; }
int set_arc_open_flag(const SetArc* a) { return as_test(a)->openFlag; }

// ---- group data
void names_of(ElemArc* a, ElemRefList& out) { a->collectElemNameNodes(out); }

bool meets(const ElemRefList& a, const ElemRefList& b) {
    for (int i = 0; i < a.count; ++i)
        if (b.contains(a.nodes[i])) return true;
    return false;
}

IndexAreaGroupData* group_new(IndexArea* owner) {
    auto g = std::make_unique<TestGroupData>();
    g->owner = owner;
    int n = 0;
    Block<ElemArc*> list;
    owner->member->appendTo(n, list);
    for (int i = 0; i < n; ++i) {
        g->factors.push_back(list[i]);
        g->offsets.push_back(g->dim);
        g->dim += list[i]->getDim();
    }
    std::vector<ElemRefList> names(n);
    for (int i = 0; i < n; ++i) names_of(list[i], names[i]);
    ElemRefList free;
    if (owner->cond) owner->cond->collectFreeElemNameNodes(&free.count, free.nodes, free.cns);
    std::vector<int> groupOf(n);
    for (int i = 0; i < n; ++i) groupOf[i] = i;
    auto join = [&](int a, int b) {
        const int from = groupOf[b], to = groupOf[a];
        for (int& x : groupOf)
            if (x == from) x = to;
    };
    int condFactor = -1;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j)
            if (meets(names[i], names[j])) join(i, j);
        if (meets(names[i], free)) {
            if (condFactor >= 0) join(condFactor, i);
            condFactor = i;
        }
    }
    if (owner->cond && condFactor < 0) {
        for (int i = 1; i < n; ++i) join(0, i);
        condFactor = n > 0 ? n - 1 : -1;
    }
    std::vector<int> number(n, -1);
    for (int i = 0; i < n; ++i) {
        if (number[groupOf[i]] < 0) {
            number[groupOf[i]] = static_cast<int>(g->groups.size());
            g->groups.push_back({});
        }
        g->groups[number[groupOf[i]]].push_back(i);
    }
    if (condFactor >= 0) g->condGroup = number[groupOf[condFactor]];
    ElemRefList own;
    owner->member->collectElemNameNodes(own);
    for (size_t k = 0; k < g->groups.size(); ++k) {
        ElemArc* arc = g->factors[g->groups[k][0]];
        for (size_t m = 1; m < g->groups[k].size(); ++m)
            arc = new ElemArc(new_dprod_of_arcs(arc, g->factors[g->groups[k][m]]));
        g->groupArcs.push_back(arc);
        g->areas.push_back(nullptr);
        int flag = 0;
        if (static_cast<int>(k) == g->condGroup)
            for (int i = 0; i < free.count; ++i)
                if (!own.contains(free.nodes[i])) flag = 1;
        g->flags.push_back(flag);
    }
    stand().groups.push_back(std::move(g));
    return reinterpret_cast<IndexAreaGroupData*>(stand().groups.back().get());
}
void group_delete(IndexAreaGroupData*) { ++stand().groupsDeleted; }
int group_count(IndexAreaGroupData* g) { return static_cast<int>(as_test(g)->groups.size()); }
void group_prepare(IndexAreaGroupData* gd) {
    TestGroupData* g = as_test(gd);
    for (size_t k = 0; k < g->groups.size(); ++k)
        if (!g->areas[k] || g->flags[k] == 1)
            g->areas[k] = g->groupArcs[k]->makeConstIndexArea(
                static_cast<int>(k) == g->condGroup ? g->owner->cond : nullptr, g->owner->outerElems);
}
ConstIndexArea* group_area(IndexAreaGroupData* g, int k) { return as_test(g)->areas[k]; }
void group_sizes(IndexAreaGroupData* g, Block<int>& sizes) {
    for (size_t k = 0; k < as_test(g)->groups.size(); ++k) sizes[k] = cia_count(as_test(g)->areas[k]);
}
int group_has_open(IndexAreaGroupData* g) {
    for (int f : as_test(g)->flags)
        if (f == 1) return 1;
    return 0;
}
int group_has_dependent(IndexAreaGroupData* g) {
    for (int f : as_test(g)->flags)
        if (f != 0) return 1;
    return 0;
}
ElemValue group_tuple(IndexAreaGroupData* gd, const int* counters) {
    TestGroupData* g = as_test(gd);
    std::vector<ElemValue> parts;
    for (size_t k = 0; k < g->groups.size(); ++k) {
        parts.push_back(cia_elem(g->areas[k], counters[k]));
        if (parts.back().nDim == 0) return ElemValue();
    }
    ElemValue out(g->dim, 0);
    for (size_t k = 0; k < g->groups.size(); ++k) {
        const ElemValue& part = parts[k];
        int c = 0;
        for (int f : g->groups[k])
            for (int d = 0; d < g->factors[f]->getDim(); ++d) out[g->offsets[f] + d] = part[c++];
    }
    return out;
}
int group_search(IndexAreaGroupData* gd, const ElemValue& v, ConstSetNode*, int) {
    TestGroupData* g = as_test(gd);
    for (size_t k = 0; k < g->groups.size(); ++k) {
        int partDim = 0;
        for (int f : g->groups[k]) partDim += g->factors[f]->getDim();
        ElemValue part(partDim, 0);
        int c = 0;
        for (int f : g->groups[k])
            for (int d = 0; d < g->factors[f]->getDim(); ++d) part[c++] = v[g->offsets[f] + d];
        if (!cia_locate(g->areas[k], part, nullptr, 0)) return 0;
    }
    return 1;
}
int group_includes(IndexAreaGroupData* a, IndexAreaGroupData* b) {
    if (as_test(a)->groups != as_test(b)->groups) return 0;
    for (size_t k = 0; k < as_test(a)->groups.size(); ++k)
        if (as_test(as_test(a)->areas[k])->set != as_test(as_test(b)->areas[k])->set) return 0;
    return 1;
}

void report_open(int kind) { stand().report.push_back("group " + std::to_string(kind)); }
void report_add(const char* name) { stand().report.push_back(name); }
void set_thread() { ++stand().setThreadCalls; }

}  // namespace

ConstIndexArea* TestDprod::makeConstIndexArea(int, AreaCond*, ElemRefList&) {
    // Only the product of two one-component elements over general sets.
    ConstSetNodeGeneral* sa = ConstSetNode::asGeneral(a_->target->getDomainConstSet(-1));
    ConstSetNodeGeneral* sb = ConstSetNode::asGeneral(b_->target->getDomainConstSet(-1));
    auto* s = new ConstSetNodeGeneral();
    for (int i = 0; i < sa->getnElem(); ++i)
        for (int j = 0; j < sb->getnElem(); ++j)
            s->addElem(new ConstElemNodeGeneral(*sa->getElem(i), *sb->getElem(j)));
    TestConstArea* a = new_area(s);
    a->bases.push_back({a_->target->asElemNameNode(), 0, 1});
    a->bases.push_back({b_->target->asElemNameNode(), 1, 1});
    return as_cia(a);
}

void bind_stand_ins() {
    IndexAreaSeams& s = index_area_seams();
    s.cia_const_set = cia_const_set;
    s.cia_locate = cia_locate;
    s.cia_elem = cia_elem;
    s.cia_elem_node = cia_elem_node;
    s.cia_count = cia_count;
    s.cia_set_order = cia_set_order;
    s.cia_dim = cia_dim;
    s.cia_is_general = cia_is_general;
    s.cia_base_set = cia_base_set;
    s.cia_print = cia_print;
    s.cia_new_general = cia_new_general;
    s.new_dprod_of_arcs = new_dprod_of_arcs;
    s.new_dprod = new_dprod;
    s.new_and_cond = new_and_cond;
    s.set_arc_new = set_arc_new;
    s.set_arc_clone = set_arc_clone;
    s.set_arc_equals = set_arc_equals;
    s.set_arc_is_up_to_date = set_arc_is_up_to_date;
    s.set_arc_dim = set_arc_dim;
    s.set_arc_const_set = set_arc_const_set;
    s.set_arc_adjacency = set_arc_adjacency;
    s.set_arc_has_set_type = set_arc_has_set_type;
    s.set_arc_open_flag = set_arc_open_flag;
    s.group_new = group_new;
    s.group_delete = group_delete;
    s.group_count = group_count;
    s.group_prepare = group_prepare;
    s.group_area = group_area;
    s.group_sizes = group_sizes;
    s.group_has_open = group_has_open;
    s.group_has_dependent = group_has_dependent;
    s.group_tuple = group_tuple;
    s.group_search = group_search;
    s.group_includes = group_includes;
    s.match_report_open = report_open;
    s.match_report_add = report_add;
    s.push_set_eval_thread = set_thread;
    s.process_set_eval_thread = set_thread;
}

void IndexAreaStand::SetUp() {
    setalg::SetAlgebra::SetUp();
    set_message_language(MessageLanguage::English);
    bind_stand_ins();
    reset_user_interrupt_poll();
    set_run_control_word(0);
}

void IndexAreaStand::TearDown() {
    reset_index_area_seams();
    set_run_control_word(0);
    Stand& s = stand();
    s.areas.clear();
    s.groups.clear();
    s.conds.clear();
    s.products.clear();
    s.setArcs.clear();
    s.orderedSets.clear();
    s.report.clear();
    s.areaElemCalls = s.groupsDeleted = s.setThreadCalls = 0;
    set_message_language(MessageLanguage::Japanese);
    setalg::SetAlgebra::TearDown();
}

TestCond* IndexAreaStand::cond(std::vector<ElemNode*> freeElems, std::vector<ElemNode*> bound) {
    auto c = std::make_unique<TestCond>();
    c->freeElems = std::move(freeElems);
    c->boundElems = std::move(bound);
    TestCond* r = c.get();
    stand().conds.push_back(std::move(c));
    return r;
}

std::string walk(IndexArea* area) {
    std::string r;
    IndexAreaIterator it(area);
    ElemValue v;
    for (it.first(v); v.nDim > 0; it.next(v)) r += (r.empty() ? "(" : " (") + setalg::elem_text(v) + ")";
    return r;
}

}  // namespace iatest
