#include "model/set.h"

#include "graph/index_area.h"
#include "graph/set_arc.h"
#include "graph/set_name_node.h"
#include "model/argument.h"
#include "model/element.h"
#include "runtime/msg.h"

SetOutputSeams& set_output_seams() {
    static SetOutputSeams s;
    return s;
}

Set::Set() : node(new SetNameNode(SetNameNode::typeSet, nullptr, nullptr, nullptr, nullptr, 1, nullptr)) {}

Set::Set(SetNode* n, ElemNode* i) : node(n), index(i) {}

namespace {

// The superset relation of node (restricted to index when not null): one
// arc to the superset, made for this declaration alone so that no later
// declaration can change the parent this one recorded.
void declare_superset(SetNode* node, ElemNode* index, const Set& super) {
    SetArc* parents[1] = {new SetArc(super.node, super.index)};
    node->setParent(index, 1, parents);
}

}  // namespace

Set::Set(const ArgumentList& args) {
    if (args.getSet()) {
        if (message1(114)) MsgStream << "<< ARGUMENT ERROR >> \n" << "\t<< invalid use of \"set\" at Set::Set() >> \n";
        fatal_exit();
    }
    node = new SetNameNode(SetNameNode::typeSet, args.getName(), args.getDescription(), args.getIndex(), nullptr,
                           args.getDim(), nullptr);
    if (const Set* super = args.getSuperSet()) {
        if (args.find(keywords().index) >= 0) {
            if (node->getlastContNum() > 0) {
                if (message1(191)) MsgStream << "<< ARGUMENT ERROR >> \n" << "\t<< no assignment is allowed >> \n";
                fatal_exit();
            }
            node->setGraph(1);
            if (ElemNode* index = args.getIndexPair().node) declare_superset(node, index, *super);
        } else {
            declare_superset(node, nullptr, *super);
        }
    }
    if (set_output_seams().report_assignment) set_output_seams().report_assignment(*this, args, "Set", nullptr);
}

Set Set::operator[](const Element& e) const { return Set(node, e.node); }

int Set::entryOutput() const {
    return set_output_seams().set_entry_output ? set_output_seams().set_entry_output(*this) : -1;
}

// ---- what the keyword holders need of sets ----

namespace {

IndexArea* area_of_set(const Set& s, const Element* e, IndexPair* pair) {
    pair->node = e ? e->node : nullptr;
    pair->domain = s.node;
    return new IndexArea(s.node, e ? e->node : s.index);
}

void bind_set_keyword_seams() {
    KeywordSeams& k = keyword_seams();
    k.set_copy = [](const Set& s) { return new Set(s); };
    k.set_delete = [](Set* s) { delete s; };
    k.set_arc = [](const Set& s) { return new SetArc(s.node, s.index); };
    k.area_of_set = area_of_set;
}

[[maybe_unused]] const int g_set_seams_bound = (bind_set_keyword_seams(), 0);

}  // namespace
