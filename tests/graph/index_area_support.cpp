#include "index_area_support.h"

namespace iatest {

Stand& stand() {
    static Stand s;
    return s;
}

namespace {

// The real group data, with counts of the tuples composed and the group
// data given back.
IndexAreaSeams& real_group_data() {
    static IndexAreaSeams real;
    // A private table, bound on first use, keeps the real functions reachable. Calling through
    // index_area_seams() instead would lead the wrappers back to themselves without end.
    if (!real.group_new) bind_group_data_seams(real);
    return real;
}
void group_delete(IndexAreaGroupData* g) {
    ++stand().groupsDeleted;
    real_group_data().group_delete(g);
}
ElemValue group_tuple(IndexAreaGroupData* g, const int* counters) {
    ++stand().tuplesComposed;
    return real_group_data().group_tuple(g, counters);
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
    // The real functions must be bound first, since the next two lines replace two of them with
    // counting wrappers.
    bind_group_data_seams(s);
    s.group_delete = group_delete;
    s.group_tuple = group_tuple;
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
    // Conditions made by cond are owned here and also recorded by Leftovers. Clearing them first
    // removes them from that record; in the other order they would be deleted twice.
    s.conds.clear();
    Leftovers<TestCond>::deleteLeftovers();  // the copies the areas made
    Leftovers<OrderedConstSet>::deleteLeftovers();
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
    // A value with no components ends the walk, so an empty area gives an empty text.
    for (it.first(v); v.nDim > 0; it.next(v)) r += (r.empty() ? "(" : " (") + setalg::elem_text(v) + ")";
    return r;
}

}  // namespace iatest
