// Set: the model's handle on a set node (a declared SetNameNode or any other
// set node), optionally restricted to one index element, as the compiled
// model declares and uses it. All set semantics live in the node; the
// handle never frees it, and copies share it.
#pragma once

class ArgumentList;
class Element;
class ElemNode;
class SetNode;

class Set {
public:
    // A new declared set node without name, description or index, of
    // dimension 1 (the empty data member of a model).
    Set();
    // A handle on an existing node, restricted to index when not null.
    Set(SetNode* node, ElemNode* index);
    // Declaration from keyword arguments: name, description, index, dim
    // and superSet; "set" stops the run (message 114), and so does a
    // superSet for an indexed set that already has a definition (191).
    explicit Set(const ArgumentList& args);
    Set(const Set&) = default;
    Set& operator=(const Set&) = default;
    ~Set() = default;

    // The same node restricted to the element (S[i]).
    Set operator[](const Element& e) const;

    // Registers the declaration with the model's module; the position of
    // its output entry, -1 when nothing was registered.
    int entryOutput() const;

    SetNode* node = nullptr;
    ElemNode* index = nullptr;
};

// What sets and elements need of the model's output entries, bound by the
// output-entry code. A null entry does nothing (registration answers -1).
struct SetOutputSeams {
    int (*set_entry_output)(const Set& s) = nullptr;
    int (*element_entry_output)(const Element& e) = nullptr;
    // The assignment trace of a declaration; memberName may be null.
    void (*report_assignment)(const Set& s, const ArgumentList& args, const char* typeName,
                              const char* memberName) = nullptr;
};
SetOutputSeams& set_output_seams();
