/*
 * Turns an entry, which is a kind, an aspect and one object pointer, into a display record, and
 * passes that record on as a scalar, a listing, a front-end name list or an assignment trace.
 * These uses all go through getShowData, which picks the display for the kind and gives the caller
 * a record to delete. Displays and descriptions are reached through function tables that static
 * initialisers here fill before main runs. Registered entries hold new objects made for them,
 * while local and embedded entries only borrow theirs, so the destructor frees nothing unless the
 * module is deleting its list.
 */
#include "model/output_entry.h"

#include <cstdlib>
#include <cstring>

#include "expr/equation_name_node.h"
#include "expr/expr_name_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/elem_value.h"
#include "graph/set_arc.h"
#include "graph/set_name_node.h"
#include "io/show_data_record.h"
#include "kelvo/kelvo_prm.h"
#include "model/argument.h"
#include "model/data_display.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/system_seams.h"
#include "model/variable.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"

// The table is a function-local static, built on the first call, so an initialiser in another
// source file can fill it whatever the order in which files are initialised.
OutputEntrySeams& output_entry_seams() {
    static OutputEntrySeams s;
    return s;
}

namespace {

// Set while one entry's destructor frees its objects: nested destructor
// calls (an object freeing its own embedded entry) do nothing.
int g_entry_freeing = 0;

OutputEntrySeams& oes() { return output_entry_seams(); }

void expand(int output) {
    if (solve_seams().expand_current_system) solve_seams().expand_current_system(output);
}

// A null object or an unbound display gives a null record, which the callers take as nothing to
// show.
ShowDataRecord* show_expression(Expression* e, AreaCond* sel, int mode) {
    return e && oes().expression_show ? oes().expression_show(e, sel, mode) : nullptr;
}
ShowDataRecord* show_variable(Variable* v, AreaCond* sel, int mode) {
    return v && oes().variable_show ? oes().variable_show(v, sel, mode) : nullptr;
}

// A display at the module's recorded variable values (when it holds a
// result): the values are exchanged around it.
template <class F>
ShowDataRecord* at_recorded_values(F show) {
    System* m = current_system();
    // The decision is made once, before show() runs, so the two exchanges stay paired even if
    // lastResult changes during the display.
    const bool swap = m && m->lastResult;
    if (swap) m->swapVarValues();
    ShowDataRecord* r = show();
    if (swap) m->swapVarValues();
    return r;
}

// Both branches use display mode 0. An aspect other than 0 differs only in the variable values
// that are in place while the record is built.
ShowDataRecord* show_expression_aspect(Expression* e, AreaCond* sel, int aspect) {
    if (aspect == 0) return show_expression(e, sel, 0);
    return at_recorded_values([&] { return show_expression(e, sel, 0); });
}

bool is_set_type_name(const char* t) {
    return std::strcmp(t, "Set") == 0 || std::strcmp(t, "Sequence") == 0 || std::strcmp(t, "OrderedSet") == 0 ||
           std::strcmp(t, "CyclicSet") == 0;
}

// The definition number the front-end saw last for the entry's object; -2
// when the object has none to compare.
int current_definition(const OutputEntry& e) {
    // A set entry is decided entirely here: a named set answers its last definition number, an
    // unnamed constant set 0, and another node -2. The Parameter test below is therefore reached
    // only by entries without a set.
    if (e.kind == OutputEntry::kindSet && e.set) {
        SetNameNode* n = e.set->node->asSetNameNode();
        if (n) return n->getlastContNum();
        return e.set->node->asConstSetNode() ? 0 : -2;
    }
    if (std::strcmp(e.typeName, "Parameter") == 0 && e.expression && oes().expression_definition)
        return oes().expression_definition(e.expression);
    return -2;
}

// Module seams: the module frees and sends its registered entries here.
void bind_entry_model_seams(ModelSeams& s) {
    s.output_entry_delete = [](OutputEntry* e) { delete e; };
    s.output_entry_send = [](OutputEntry* e, int index) { return e->sendToFrontEnd(index); };
}
// The comma expression runs the binding during static initialisation and then yields 0; the
// constant exists only to trigger that call.
[[maybe_unused]] const int g_model_seams_bound = (bind_model_seams(bind_entry_model_seams), 0);

}  // namespace

// ------------------------------------------------------------ life

OutputEntry::~OutputEntry() {
    // Outside the module's list deletion an entry just borrows its objects, so freeing them here
    // would destroy objects still in use by the model or by a caller's stack.
    if (!deleting_output_entries() || g_entry_freeing) return;
    g_entry_freeing = 1;
    if (constraint && oes().constraint_delete) oes().constraint_delete(constraint);
    if (expression && oes().expression_delete) oes().expression_delete(expression);
    if (variable && oes().variable_delete) oes().variable_delete(variable);
    delete set;
    delete elemValue;
    // The text is released with free, so whoever stores it must allocate it with malloc or a
    // relative such as strdup, not with new.
    std::free(text);
    constraint = nullptr;
    expression = nullptr;
    variable = nullptr;
    set = nullptr;
    elemValue = nullptr;
    text = nullptr;
    g_entry_freeing = 0;
}

namespace {
// Clears the four object pointers so that the caller's next assignment leaves exactly one in use.
// Names, source, elemValue, text and lastSent stay as they were, which lets an entry be pointed
// again without losing its labels or its sending state.
void point(OutputEntry& e, int kind, int aspect, ModelMember* owner) {
    e.kind = kind;
    e.aspect = aspect;
    e.owner = owner;
    e.constraint = nullptr;
    e.expression = nullptr;
    e.variable = nullptr;
    e.set = nullptr;
}
}  // namespace

void OutputEntry::forConstraint(Constraint* c, int a, ModelMember* o) {
    point(*this, kindConstraint, a, o);
    constraint = c;
}
void OutputEntry::forExpression(Expression* e, int a, ModelMember* o) {
    point(*this, kindExpression, a, o);
    expression = e;
}
void OutputEntry::forVariable(Variable* v, int a, ModelMember* o) {
    point(*this, kindVariable, a, o);
    variable = v;
}
void OutputEntry::forSet(Set* s, int a, ModelMember* o) {
    point(*this, kindSet, a, o);
    set = s;
}
// Shares the expression field with forExpression, and getShowData displays both kinds alike. The
// difference is that a selector is not passed to take_selector for this kind.
void OutputEntry::forConverted(Expression* e, int a, ModelMember* o) {
    point(*this, kindConverted, a, o);
    expression = e;
}

// Afterwards both entries point at the same object, so at most one of them may own it. Source,
// owner, names and lastSent are not taken over.
void OutputEntry::copyHead(const OutputEntry& other) {
    kind = other.kind;
    aspect = other.aspect;
    constraint = other.constraint;
    expression = other.expression;
    variable = other.variable;
    set = other.set;
}

// ------------------------------------------------------------ showing

ShowDataRecord* OutputEntry::getShowData(AreaCond* selector) {
    // Entering and leaving the model must stay paired, so the cases below set r and break instead
    // of returning. Without an owner no model is entered and the display works on whatever system
    // is current.
    SystemInterface* model = owner ? owner->model : nullptr;
    if (model) model->enterModel();
    expand(0);
    if (selector && kind >= kindExpression && kind <= kindSet && oes().take_selector) oes().take_selector(selector);

    ShowDataRecord* r = nullptr;
    switch (kind) {
    case kindConstraint:
        if (aspect >= 0 && aspect <= 5 && constraint && oes().constraint_show) {
            expand(1);
            r = oes().constraint_show(constraint, aspect);
        }
        break;
    case kindExpression:
    case kindConverted:
        if (aspect == 0 || aspect == 1) r = show_expression_aspect(expression, selector, aspect);
        break;
    // A variable's aspect is not its display mode: aspects 0 and 1 both use mode 0, at the current
    // and at the recorded values, aspect 2 uses mode 1, and 3 to 5 keep their number after a
    // further expansion. Mode 2 is not requested here, and any other aspect leaves the record
    // null.
    case kindVariable:
        if (aspect == 0) {
            r = show_variable(variable, selector, 0);
        } else if (aspect == 1) {
            r = at_recorded_values([&] { return show_variable(variable, selector, 0); });
        } else if (aspect == 2) {
            r = show_variable(variable, selector, 1);
        } else if (aspect >= 3 && aspect <= 5) {
            expand(1);
            r = show_variable(variable, selector, aspect);
        }
        break;
    case kindSet:
        if (set) r = set_display(*set, selector);
        break;
    case kindSource:
        if (source && oes().convert_source) {
            // The converted expression is temporary: it is handed to the delete hook once the
            // record is built. Aspects other than 0 count as 1, so aspect 4 also shows the
            // recorded values.
            Expression* e = oes().convert_source(source);
            r = show_expression_aspect(e, nullptr, aspect == 0 ? 0 : 1);
            if (e && oes().expression_delete) oes().expression_delete(e);
        }
        break;
    default:
        break;
    }

    if (model) model->leaveModel();
    return r;
}

double OutputEntry::asDouble() {
    ShowDataRecord* r = getShowData(nullptr);
    // Starting at 0 makes a missing record fail the test below in the same way as a record without
    // rows.
    int rows = 0;
    const double v = r ? r->scalarValue(&rows) : 0.0;
    if (!r || rows != 1 || r->rowLengthOf(0) < 1) {
        // The message prefers the record's own name and falls back to the entry's objectName when
        // the record is missing or has an empty name.
        const char* name = r && r->getName() && *r->getName() ? r->getName() : objectName;
        message3(229, "asDouble()", name);
        fatal_exit();
    }
    delete r;
    return v;
}

void OutputEntry::print(FILE* stream) {
    ShowDataRecord* r = getShowData(nullptr);
    if (!r) return;
    r->print(stream, objectName);
    delete r;
}

int OutputEntry::sendToFrontEnd(int listNo) {
    const char* type = typeName ? typeName : "";
    const bool setType = is_set_type_name(type);
    const bool element = std::strcmp(type, "Element") == 0;
    // In front-end mode sets and elements are held back whatever the output switches say; the
    // switches below decide for the remaining types and for runs outside that mode.
    if (front_end_mode() && (setType || element)) return 0;
    if (setType && !g_kelvoPrm.outputSet) return 0;
    if (element && !g_kelvoPrm.outputElement) return 0;
    if (std::strcmp(type, "Expression") == 0 && !g_kelvoPrm.outputExpression) return 0;
    if (std::strcmp(type, "Parameter") == 0 && !g_kelvoPrm.outputParameter) return 0;

    const int now = current_definition(*this);
    // An answer of -2 skips the change test, so such an entry is sent each time. Otherwise,
    // lastSent starts at -1: a set at definition 3 is sent and stores 3, a second call at 3
    // returns 0, and definition 4 is sent again.
    if (now != -2) {
        const bool constantSet = kind == kindSet && set && set->node->asConstSetNode();
        if (now == lastSent || (constantSet && lastSent == 0)) return 0;
    }

    ShowDataRecord* r = getShowData(nullptr);
    if (!r) return 0;

    // Later sources replace earlier ones: first the expression's or set's text, then the entry's
    // own description, then a constraint's or variable's text. An Element entry skips the set's
    // text because its set is the domain, not the element itself.
    const char* desc = nullptr;
    if (expression && oes().expression_description) desc = oes().expression_description(expression);
    if (kind == kindSet && set && !element)
        if (SetNameNode* n = set->node->asSetNameNode())
            if (n->defs.secondText) desc = n->defs.secondText;
    if (description) desc = description;
    if (constraint && oes().constraint_description)
        if (const char* d = oes().constraint_description(constraint)) desc = d;
    if (variable && oes().variable_description)
        if (const char* d = oes().variable_description(variable)) desc = d;

    r->writeCsv(objectName, type, desc ? desc : "", listNo);
    delete r;
    // Stored only after a record was written, so an entry that had nothing to show is tried again
    // at the same definition number.
    if (now != -2) lastSent = now;
    return 1;
}

// ------------------------------------------------------------ registration

void require_model_constructor(const char* className) {
    if (_SystemInterface_InConstructor) return;
    MsgStream << className << "::entryOutput() Impossible: _SystemInterface_InConstructor is null\n";
    fatal_exit();
}

// Dereferences the constructor pointer without a test, so require_model_constructor must have
// passed first, as it does in the callers here.
int register_output_entry(OutputEntry* entry) { return _SystemInterface_InConstructor->addOutputEntry(entry); }

namespace {

int set_entry_output(const Set& s) {
    require_model_constructor("Set");
    auto* e = new OutputEntry;
    e->typeName = "Set";
    // The entry outlives this call and the caller's Set, so it gets a Set object of its own over
    // the same node and index word.
    e->forSet(new Set(s.node, s.index), 0, nullptr);
    return register_output_entry(e);
}

// An element is listed through its domain: the entry is of set kind, with typeName "Element" to
// tell it apart. It returns -1 and registers nothing when the node is not a named element, has no
// domain, or has a domain that depends on another named element, as S[i] does on i. These tests
// come before the allocation, so an early return leaves no entry behind.
int element_entry_output(const Element& el) {
    require_model_constructor("Element");
    ElemNameNode* n = el.node ? el.node->asElemNameNode() : nullptr;
    if (!n) return -1;
    SetArc* domain = n->getDomainArc();
    // An element whose domain depends on another named element is not listed.
    if (domain && domain->index) {
        ElemRefList refs;
        domain->index->collectElemNameNodes(refs);
        if (refs.count > 0) return -1;
    }
    if (!domain) return -1;
    auto* e = new OutputEntry;
    e->typeName = "Element";
    e->forSet(new Set(domain->target, nullptr), 0, nullptr);
    e->objectName = n->getName() ? n->getName() : "<NONAME>";
    e->description = n->getSecondText();
    return register_output_entry(e);
}

// Parameters and objectives register an expression copy (aspect 0),
// integer variables a variable copy (aspect 5); each copy shares the node.
int expression_entry_output(const Expression& x) {
    // The variable test comes first because it also justifies the static_cast below: isVariable()
    // must be non-zero only for objects that really are Variables. Objectives are recognised by
    // their dynamic type, and whatever remains counts as a Parameter.
    const bool variable = x.isVariable() != 0;
    const bool objective = !variable && dynamic_cast<const Objective*>(&x) != nullptr;
    const char* typeName = variable ? "IntegerVariable" : objective ? "Objective" : "Parameter";
    require_model_constructor(typeName);
    auto* e = new OutputEntry;
    e->typeName = typeName;
    if (variable)
        e->forVariable(new Variable(static_cast<const Variable&>(x)), 5, nullptr);
    else
        e->forExpression(new Expression(x.node, x.index), 0, nullptr);
    return register_output_entry(e);
}

void bind_expression_output_seams() { expression_seams().entry_output = expression_entry_output; }
[[maybe_unused]] const int g_expression_output_bound = (bind_expression_output_seams(), 0);

void set_trace(const Set& s, const ArgumentList& args, const char* typeName, const char* memberName) {
    report_set_assignment(s, args, typeName, memberName);
}

// ---- the expression, variable and constraint classes' displays

ShowDataRecord* show_expression_mode(Expression* e, AreaCond* selector, int mode) {
    // With no current system both the result and the system are passed on as null.
    System* m = current_system();
    return expression_display(e, selector, m ? m->lastResult : nullptr, m, mode);
}

ShowDataRecord* show_variable_mode(Variable* v, AreaCond* selector, int mode) {
    return show_expression_mode(v, selector, mode);
}

// Aspect 1 is the value display at the recorded variable values; the
// others are the equation display's modes.
ShowDataRecord* show_constraint(Constraint* c, int aspect) {
    EquationNode* eq = c->equation;
    if (!eq) return nullptr;
    if (aspect == 1) return at_recorded_values([&] { return eq->showData(0, c->index, nullptr); });
    return eq->showData(aspect, c->index, nullptr);
}

// A description, or null when the declaration has none.
const char* described(const char* text) { return text && *text ? text : nullptr; }

const char* expression_description(const Expression* e) {
    ExprNameNode* d = e->node ? e->node->asExprNameNode() : nullptr;
    return d ? described(d->secondText) : nullptr;
}

// Returning null for an empty text matters here: sendToFrontEnd lets a non-null constraint text
// replace the entry's own description, so an empty one would blank it.
const char* constraint_description(const Constraint* c) {
    EquationNameNode* d = c->equation ? c->equation->asEquationNameNode() : nullptr;
    return d ? described(d->secondText) : nullptr;
}

// A number argument (the objective's target) is read as the scalar value
// of the parameter's value entry.
double parameter_as_double(const Parameter& p) {
    // The local entry borrows the parameter; the const_cast only fits the field's type. A
    // parameter that does not show as a single row with a value ends the run inside asDouble.
    OutputEntry value;
    value.forExpression(const_cast<Parameter*>(&p), 0, nullptr);
    return value.asDouble();
}

// The trace of a parameter (or variable) declaration: the object
// restricted to the declaration's index element when it has one.
void expression_trace(const Expression& e, const ArgumentList& args, const char* typeName) {
    ElemNode* index = args.getIndexPair().node;
    // Declared before the entry that points at it, so it is still alive when the record is built
    // and when the entry is destroyed. Without an index element among the arguments the expression
    // keeps its own index.
    Expression shown(e.node, index ? index : e.index);
    OutputEntry value;
    value.forExpression(&shown, 0, nullptr);
    report_assignment(value, args, typeName, nullptr);
}

// Binds the displays and descriptions only. The conversion, definition number, delete and selector
// hooks are not set here, which is why code that calls them tests for null first.
void bind_display_seams() {
    OutputEntrySeams& o = output_entry_seams();
    o.expression_show = show_expression_mode;
    o.variable_show = show_variable_mode;
    o.constraint_show = show_constraint;
    o.expression_description = expression_description;
    o.variable_description = [](const Variable* v) { return expression_description(v); };
    o.constraint_description = constraint_description;
    ExpressionSeams& x = expression_seams();
    x.parameter_as_double = parameter_as_double;
    x.report_assignment = expression_trace;
}
[[maybe_unused]] const int g_display_bound = (bind_display_seams(), 0);

void bind_set_output_seams() {
    SetOutputSeams& o = set_output_seams();
    o.set_entry_output = set_entry_output;
    o.element_entry_output = element_entry_output;
    o.report_assignment = set_trace;
}
[[maybe_unused]] const int g_set_output_bound = (bind_set_output_seams(), 0);

}  // namespace

// ------------------------------------------------------------ assignment trace

namespace {
// Tested before any record is built, so a run without tracing does not pay for the display.
bool trace_on(const ArgumentList& args) {
    const System* m = current_system();
    return m && m->assignmentTrace && args.getName();
}

// Takes over the record and deletes it even when it has no rows and nothing is printed. With type
// "Set", name "S" and member "order" the line opens with <Set S.order is assigned by: and the
// quoted record follows on the next line.
void print_trace(ShowDataRecord* r, const char* typeName, const char* name, const char* memberName) {
    if (!r) return;
    if (r->rowCount() > 0) {
        MsgStream << "<" << typeName << " " << name;
        if (memberName) MsgStream << "." << memberName;
        MsgStream << " is assigned by: \n" << "\"" << r->toText().c_str() << "\">\n";
    }
    delete r;
}
}  // namespace

void report_assignment(OutputEntry& valueEntry, const ArgumentList& args, const char* typeName,
                       const char* memberName) {
    if (!trace_on(args)) return;
    print_trace(valueEntry.getShowData(nullptr), typeName, args.getName(), memberName);
}

void report_set_assignment(const Set& s, const ArgumentList& args, const char* typeName, const char* memberName) {
    if (!trace_on(args)) return;
    ElemNode* index = args.getIndexPair().node;
    // A temporary view of the set, restricted to the declaration's index when there is one; the
    // caller's set is left unchanged.
    Set shown(s.node, index ? index : s.index);
    OutputEntry entry;
    entry.forSet(&shown, 0, nullptr);
    print_trace(entry.getShowData(nullptr), typeName, args.getName(), memberName);
}

// ------------------------------------------------------------ data members

SetMember::SetMember(SystemInterface* m) : ModelMember(m) { entry.forSet(&set, 0, this); }

SetMember& SetMember::operator=(const Set& s) {
    set.node = s.node;
    set.index = s.index;
    // Pointing the entry again restores set kind, aspect 0 and this member's own set, whatever the
    // entry was made to show in between.
    entry.forSet(&set, 0, this);
    assigned = 1;
    return *this;
}

// Unlike SetMember there is no entry to refresh: only the node and domain are taken over, and the
// member is marked as assigned.
ElementMember& ElementMember::operator=(const Element& e) {
    element.node = e.node;
    element.domain = e.domain;
    assigned = 1;
    return *this;
}
