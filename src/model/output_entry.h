// OutputEntry: the view of one declared model object (kind, aspect, the
// object) through which every display, scalar argument, assignment trace
// and front-end name list reads the object's data as a ShowDataRecord.
// Entries embedded in model objects and data members own nothing; entries
// registered with a module (entryOutput) own copies of their objects, freed
// only while the module destroys its list.
#pragma once
#include <cstdio>

#include "model/element.h"
#include "model/set.h"

class AreaCond;
class ArgumentList;
class Constraint;
class ElemValue;
class Expression;
class ShowDataRecord;
class SystemInterface;
class Variable;

// The head of every data member of a compiled model: the model object that
// owns it and whether its declaring statement has stored the object.
struct ModelMember {
    explicit ModelMember(SystemInterface* m) : model(m) {}
    virtual ~ModelMember() = default;
    SystemInterface* model = nullptr;
    int assigned = 0;
};

struct OutputEntry {
    enum {
        kindConstraint = 0,
        kindExpression = 1,
        kindVariable = 2,
        kindSet = 3,
        kindSource = 7,
        kindConverted = 8
    };

    OutputEntry() = default;
    ~OutputEntry();
    OutputEntry(const OutputEntry&) = delete;
    OutputEntry& operator=(const OutputEntry&) = delete;

    // Each sets kind, aspect, its one object and the owner, and clears the
    // other object pointers.
    void forConstraint(Constraint* c, int aspect, ModelMember* owner);
    void forExpression(Expression* e, int aspect, ModelMember* owner);
    void forVariable(Variable* v, int aspect, ModelMember* owner);
    void forSet(Set* s, int aspect, ModelMember* owner);
    void forConverted(Expression* e, int aspect, ModelMember* owner);
    // Kind, aspect and the four object pointers only.
    void copyHead(const OutputEntry& other);

    // A new record (the caller deletes it), or null when there is nothing
    // to show. The selector is handed to the displays.
    ShowDataRecord* getShowData(AreaCond* selector = nullptr);
    // The value of a scalar object; anything else stops the run (229).
    double asDouble();
    // The record's listing under the object name.
    void print(FILE* stream);
    // The record as name list listNo when the switches let it through and
    // it changed since it was last sent; 1 when it was handed over.
    int sendToFrontEnd(int listNo);

    int kind = 0;
    int aspect = 0;
    Constraint* constraint = nullptr;
    Expression* expression = nullptr;
    Variable* variable = nullptr;
    Set* set = nullptr;
    ElemValue* elemValue = nullptr;  // owned copy (registered entries only)
    char* text = nullptr;            // owned copy (registered entries only)
    void* source = nullptr;          // kind 7: the object to convert
    const char* typeName = "";
    const char* objectName = nullptr;
    const char* description = nullptr;
    ModelMember* owner = nullptr;
    int lastSent = -1;
};

// What output entries need of the expression, variable and constraint
// classes, bound by those classes when they exist. A null entry shows
// nothing (null record), frees nothing, and answers -1 / null.
struct OutputEntrySeams {
    // The expression display in the mode (0 value, 1 dual, 2 third result
    // quantity, 3 lower, 4 upper, 5 front-end record), named after the node.
    ShowDataRecord* (*expression_show)(Expression* e, AreaCond* selector, int mode) = nullptr;
    ShowDataRecord* (*variable_show)(Variable* v, AreaCond* selector, int mode) = nullptr;
    // The constraint's equation display for the aspect (0..5).
    ShowDataRecord* (*constraint_show)(Constraint* c, int aspect) = nullptr;
    // Kind 7: the source converted into an expression (index word cleared).
    Expression* (*convert_source)(void* source) = nullptr;
    // The current definition number of the expression's declaration.
    int (*expression_definition)(const Expression* e) = nullptr;
    // Descriptions of the declarations (null when none).
    const char* (*expression_description)(const Expression* e) = nullptr;
    const char* (*variable_description)(const Variable* v) = nullptr;
    const char* (*constraint_description)(const Constraint* c) = nullptr;
    // Frees the copies that registered entries own.
    void (*expression_delete)(Expression* e) = nullptr;
    void (*variable_delete)(Variable* v) = nullptr;
    void (*constraint_delete)(Constraint* c) = nullptr;
    // Removes a selector from the module's pending condition rows.
    void (*take_selector)(AreaCond* selector) = nullptr;
};
OutputEntrySeams& output_entry_seams();

// Step 1 of every entryOutput: outside a model constructor, the class's
// impossibility message and the fatal exit.
void require_model_constructor(const char* className);
// Appends a registered entry to the model's module; its position.
int register_output_entry(OutputEntry* entry);

// The assignment trace: with the module's trace switch on and a name among
// the arguments, "<type name[.member] is assigned by: \n\"record\">\n".
void report_assignment(OutputEntry& valueEntry, const ArgumentList& args, const char* typeName,
                       const char* memberName);
// Of a set declaration.
void report_set_assignment(const Set& s, const ArgumentList& args, const char* typeName, const char* memberName);

// Data members of a compiled model for sets and elements.
struct SetMember : ModelMember {
    explicit SetMember(SystemInterface* m);
    // Takes the node and index word; the entry points at this member's set.
    SetMember& operator=(const Set& s);
    Set set;
    OutputEntry entry;
};

struct ElementMember : ModelMember {
    explicit ElementMember(SystemInterface* m) : ModelMember(m) {}
    ElementMember& operator=(const Element& e);
    Element element;
};
