/*
 * Builds elements as thin holders of a graph node, with each constructor choosing the node kind
 * that fits its input: a constant, an operator over the nodes of one or two other elements, or a
 * named element declared from keyword arguments. Both argument constructors go through declare,
 * the one place that sets the domain from a set. At start-up the code also registers a hook that
 * builds an index area from an element.
 */
#include "model/element.h"

#include "graph/const_elem_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "model/argument.h"
#include "model/set.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(Element)

Element::Element() : node(new ConstElemNodeGeneral()) {}

Element::Element(ElemNode* n) : node(n) {}

Element::Element(const char* text) : node(parseConstElemNode(text)) {}

Element::Element(double number) : node(new ConstElemNodeValue(number)) {}

Element::Element(EFElem* op, const Element& e) : node(new ElemEntityNode(op, e.node)) {}

Element::Element(EFElem* op, const Element& a, const Element& b) : node(new ElemEntityNode(op, a.node, b.node)) {}

Element::Element(const ArgumentList& args) { declare(args); }

Element::Element(const Argument& a, const Argument& b) {
    ArgumentList args(a, b);
    declare(args);
}

void Element::declare(const ArgumentList& args) {
    if (args.find(keywords().index) >= 0) {
        if (message1(110))
            MsgStream << "Element::Element():\n"
                      << "\t<< ARGUMENT ERROR >> \n"
                      << "\t\t<< invalid use of \"index\" >> \n";
        fatal_exit();
    }
    // With a set, the name node takes the set's node and index, while domain keeps only the node.
    // Without one, the element becomes a general constant and name and description go unused.
    if (const Set* s = args.getSet()) {
        node = new ElemNameNode(args.getName(), args.getDescription(), s->node, s->index);
        domain = s->node;
    } else {
        node = new ConstElemNodeGeneral();
        domain = nullptr;
    }
}

// Gives -1 when no output hook is installed.
int Element::entryOutput() const {
    return set_output_seams().element_entry_output ? set_output_seams().element_entry_output(*this) : -1;
}

Element element_tuple(const Element& a, const Element& b) { return Element(theOps.dprodElem, a, b); }

// ---- what the keyword holders need of elements ----

namespace {

IndexArea* area_of_element(const Element& e, IndexPair* pair) {
    pair->node = e.node;
    pair->domain = e.domain;
    return new IndexArea(e.node);
}

[[maybe_unused]] const int g_element_seams_bound = (keyword_seams().area_of_element = area_of_element, 0);

}  // namespace
