// Element: the model's handle on an element node (a declared ElemNameNode,
// a constant element or an element operation) with the node of the set it
// was declared over. The handle never frees its nodes; copies share them.
// Elements that must outlive a statement come from the element pool.
#pragma once
#include "runtime/pooled.h"

class ArgumentList;
class Argument;
class EFElem;
class ElemNode;
class SetNode;

class Element {
    TALVIK_POOLED_CLASS(Element)
public:
    // A new general constant element without components.
    Element();
    explicit Element(ElemNode* node);
    // A constant element parsed from data text.
    explicit Element(const char* text);
    // A constant element holding the number.
    explicit Element(double number);
    // The element operator applied to the operand(s).
    Element(EFElem* op, const Element& e);
    Element(EFElem* op, const Element& a, const Element& b);
    // Declaration from keyword arguments: with "set" a declared element
    // over that set (name, description); without, an empty constant
    // element. "index" stops the run (message 110).
    explicit Element(const ArgumentList& args);
    Element(const Argument& a, const Argument& b);
    Element(const Element&) = default;
    Element& operator=(const Element&) = default;
    ~Element() = default;

    // Registers a declared element with the model's module; the position
    // of its output entry, -1 when nothing was registered.
    int entryOutput() const;

    ElemNode* node = nullptr;
    // The declared domain's set node; null for constant and computed elements.
    SetNode* domain = nullptr;

private:
    void declare(const ArgumentList& args);
};

// The tuple (a, b): the direct product of the two elements.
Element element_tuple(const Element& a, const Element& b);
inline Element operator,(const Element& a, const Element& b) { return element_tuple(a, b); }
