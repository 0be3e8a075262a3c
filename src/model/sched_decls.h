// The scheduling declarations of the modelling language. Each registers
// with the scheduling-problem object (model/sched_problem.h):
//   Activity act(name, index, mode[, duedate])    activities (kind 0) with
//       the members startTime, endTime, processTime and orderPosition;
//   SourceActivity() / SinkActivity()              the two special
//       activities, mode set {"DummyMode"};
//   ResourceRequire req(name, mode, resource, duration[, defaultval])
//   ResourceCapacity cap(name, resource, timeStep[, weight])
//       resource declarations whose index is the product of their role
//       arguments in argument order;
//   Precedence / ImmediatePrecedence / ModeOrder   relations of two activities;
//   Boolean b(name, index, activity, mode)         mode indicators (kind 5);
//   CompletionTime / Tardiness                     the scheduling objective;
//   fixActivity, set_initial_mode, set_restart_files, set_result_target.
#pragma once
#include "model/element.h"
#include "model/expression.h"
#include "model/set.h"
#include "model/variable.h"

struct ActivityDecl;
struct RelationDecl;
struct ResourceDecl;
class ConstElemNode;

class Activity : public Variable {
public:
    // name, index (optional), mode (a set, possibly indexed; required:
    // message 262), duedate (optional).
    explicit Activity(const ArgumentList& args);
    Activity(const Activity&) = default;
    ~Activity() override = default;
    // The same activities restricted to the element (members likewise).
    Activity operator[](const Element& e) const;

    Variable startTime;
    Variable endTime;
    Variable processTime;
    Variable orderPosition;
    ActivityDecl* decl = nullptr;

    struct Parts;

protected:
    Activity(const ArgumentList& args, const Parts& parts);
    // The source (1) or sink (2) activity.
    Activity(int special, const Parts& parts);
    Activity(const Activity& a, const Element& e);
    static Parts readParts(const ArgumentList& args);
    static Parts specialParts(int special);
    void registerDecl(const Parts& parts, int special);
};

// sourceActivity and sinkActivity; declared after the activities (messages
// 259 and 260 without any). standsFor: the job value that relations use for
// it (may be null).
class SourceActivity : public Activity {
public:
    explicit SourceActivity(const ConstElemNode* standsFor = nullptr);
};
class SinkActivity : public Activity {
public:
    explicit SinkActivity(const ConstElemNode* standsFor = nullptr);
};

class ResourceRequire : public Expression {
public:
    // name, mode, resource, duration (messages 276, 277, 278 when absent),
    // defaultval (>= 0, message 316; 0 when absent).
    explicit ResourceRequire(const ArgumentList& args);
    ResourceDecl* decl = nullptr;
};

class ResourceCapacity : public Expression {
public:
    // name, resource (273), timeStep (274), weight (its index like the
    // capacity's, else 275).
    explicit ResourceCapacity(const ArgumentList& args);
    ResourceDecl* decl = nullptr;
};

// The relation's own index: an element over a set of tuples (may be
// null). Components, when given, say which component of the element's
// tuple indexes the first and the second activity (then referred to
// without their own index).
struct RelationIndex {
    const Element* element = nullptr;
    int firstComponent = 0;
    int secondComponent = 0;
};

// first precedes second; lag: an expression, or lagText a text (no lag),
// or none.
class Precedence {
public:
    Precedence(const Activity& first, const Activity& second, RelationIndex over = RelationIndex(),
               const Expression* lag = nullptr, const char* lagText = nullptr);
    RelationDecl* decl = nullptr;
};

// first immediately precedes second on one resource, given as an
// expression or as a text (both: message 324).
class ImmediatePrecedence {
public:
    ImmediatePrecedence(const Activity& first, const Activity& second, RelationIndex over, const Expression* resource,
                        const char* resourceText);
    RelationDecl* decl = nullptr;
};

class ModeOrder {
public:
    ModeOrder(const Activity& first, const Activity& second, RelationIndex over = RelationIndex());
    RelationDecl* decl = nullptr;
};

// A mode indicator: 1 when the activity runs in the mode.
class Boolean : public Variable {
public:
    // name and index from args; the activity (with its index element) and
    // the mode (a number or a text) at each tuple.
    Boolean(const ArgumentList& args, const Activity& activity, const Expression& mode);
};

// The scheduling objectives over an activity's completion time: at most
// one (310), minimised (311), only with activities (334, 315). Tardiness
// also asks for due-date minimisation.
class CompletionTime {
public:
    CompletionTime(const ArgumentList& args, const Activity& last);
};
class Tardiness {
public:
    Tardiness(const ArgumentList& args, const Activity& last);
};

// Fixes the activities' modes (the handle's index, or all of them) with a
// weight (-1 hard).
void fixActivity(const Activity& a, double weight = -1.0);
// Fixes a start or completion time (a member of an Activity) at t with a
// weight (-1 hard).
void fix_time(const Variable& time, double t, double weight = -1.0);
// The initial position (from 1) of the activities in the processing order.
void set_initial_order(const Activity& a, double position);
// Initial modes: a text of a mode value or a number.
void set_initial_mode(const Activity& a, const char* text);
void set_initial_mode(const Activity& a, double number);
// The restart save and load files of the scheduling engines.
void set_restart_files(const char* saveFile, const char* loadFile);
// The expression that receives the result value of a scheduling run.
void set_result_target(const Expression& target);
