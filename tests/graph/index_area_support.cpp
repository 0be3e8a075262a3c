#include "index_area_support.h"

namespace iatest {

Stand& stand() {
    static Stand s;
    return s;
}

namespace {

bool meets(const ElemRefList& a, const ElemRefList& b) {
    for (int i = 0; i < a.count; ++i)
        if (b.contains(a.nodes[i])) return true;
    return false;
}

int dim_of(TestGroupData* g, int group) {
    int d = 0;
    for (int f : g->groups[group]) d += g->factors[f]->getDim();
    return d;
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
    for (int i = 0; i < n; ++i) list[i]->collectElemNameNodes(names[i]);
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
        condFactor = n - 1;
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
            arc = new ElemArc(new ElemEntityNode(theOps.dprodElem, arc, g->factors[g->groups[k][m]]));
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
    for (size_t k = 0; k < as_test(g)->groups.size(); ++k) sizes[k] = as_test(g)->areas[k]->getnElem();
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
    ++stand().tuplesComposed;
    std::vector<ElemValue> parts;
    for (size_t k = 0; k < g->groups.size(); ++k) {
        parts.push_back(g->areas[k]->getElem(counters[k]));
        if (parts.back().nDim == 0) return ElemValue();
    }
    ElemValue out(g->dim, 0);
    for (size_t k = 0; k < g->groups.size(); ++k) {
        int c = 0;
        for (int f : g->groups[k])
            for (int d = 0; d < g->factors[f]->getDim(); ++d) out[g->offsets[f] + d] = parts[k][c++];
    }
    return out;
}
int group_search(IndexAreaGroupData* gd, const ElemValue& v, ConstSetNode*, int) {
    TestGroupData* g = as_test(gd);
    for (size_t k = 0; k < g->groups.size(); ++k) {
        ElemValue part(dim_of(g, static_cast<int>(k)), 0);
        int c = 0;
        for (int f : g->groups[k])
            for (int d = 0; d < g->factors[f]->getDim(); ++d) part[c++] = v[g->offsets[f] + d];
        if (!g->areas[k]->locate(part, nullptr, 0)) return 0;
    }
    return 1;
}
int group_includes(IndexAreaGroupData* a, IndexAreaGroupData* b) {
    if (as_test(a)->groups != as_test(b)->groups) return 0;
    for (size_t k = 0; k < as_test(a)->groups.size(); ++k)
        if (!as_test(a)->areas[k]->isSameBase(as_test(b)->areas[k])) return 0;
    return 1;
}

void report_open(int kind) { stand().report.push_back("group " + std::to_string(kind)); }
void report_add(const char* name) { stand().report.push_back(name); }
void set_thread() { ++stand().setThreadCalls; }

double counting_clock() {
    // Every read is a poll; each one a second later, so each one looks.
    return ++stand().polls;
}

}  // namespace

void bind_stand_ins() {
    IndexAreaSeams& s = index_area_seams();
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
    register_named_elem_ops();
    bind_stand_ins();
    set_user_interrupt_clock(counting_clock);
    reset_user_interrupt_poll();
    set_run_control_word(0);
}

void IndexAreaStand::TearDown() {
    reset_index_area_seams();
    set_user_interrupt_clock(nullptr);
    reset_user_interrupt_poll();
    set_run_control_word(0);
    Stand& s = stand();
    s.groups.clear();
    s.conds.clear();
    s.report.clear();
    s.tuplesComposed = s.polls = s.groupsDeleted = s.setThreadCalls = 0;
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

OrderedConstSet* ordered_set(std::initializer_list<const char*> items) {
    auto* s = new OrderedConstSet();
    for (const char* it : items) s->addElem(new ConstElemNodeValue(it));
    return s;
}

std::string walk(IndexArea* area) {
    std::string r;
    IndexAreaIterator it(area);
    ElemValue v;
    for (it.first(v); v.nDim > 0; it.next(v)) r += (r.empty() ? "(" : " (") + setalg::elem_text(v) + ")";
    return r;
}

}  // namespace iatest
