/*
 * Turns modelling-language declarations into records of the scheduling problem, and ends the
 * program with a numbered message when a declaration is incomplete or contradictory. The
 * constructors build nodes from their arguments, fill a heap-allocated record and append it to a
 * list of scheduling_model(); the source and sink activities go to two globals instead. Objectives
 * write straight into the model. An ordinary Activity has to be registered before a source, a sink
 * or an objective is declared. The free functions for fixings and initial values resolve a handle
 * to its program-graph variables and write values and flags on them.
 */
#include "model/sched_decls.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/expr_name_node.h"
#include "expr/expr_node.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "graph/set_node.h"
#include "model/argument.h"
#include "model/sched_model_eval.h"
#include "model/sched_problem.h"
#include "model/set.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

// PGVar frees its initial text with free().
char* copy_heap_text(const char* s) {
    // The count includes the terminating zero, so an empty text still copies one byte.
    const size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    std::memcpy(c, s, n);
    return c;
}

// The text is written when message2 returns true, but the exit happens either way. Callers rely on
// this not returning and carry on without an else.
[[noreturn]] void refuse(int no, const char* name, const std::string& own) {
    if (message2(no, name)) MsgStream << own.c_str();
    fatal_exit();
}

// A member variable over the activity's index: name "<activity>.<member>".
Variable member_variable(const std::string& activity, const char* member, IndexArea* area, IndexPair pair) {
    const std::string name = activity + "." + member;
    ArgumentList l(bind(keywords().name, name.c_str()));
    if (area) {
        // The activity constructor passes the same area for all four members, so each variable is
        // given its own clone. The shared index keyword must be set before it is appended to the
        // list.
        keywords().index.set(area->clone(), pair);
        l.append(keywords().index);
    }
    return Variable(kExprOtherVariable, l);
}

// The index area of an expression handle: its index element's area, else
// the declared area of its node.
IndexArea* area_of_expression(ExprNode* node, ElemNode* index) {
    // The result is a new object when an index is given, but otherwise the pointer the node itself
    // hands out, so a caller cannot free it without knowing which case applied. Null means there
    // is no index at all.
    if (index) return new IndexArea(index);
    ExprNameNode* d = node ? node->asExprNameNode() : nullptr;
    return d ? d->getDeclaredArea() : nullptr;
}

// The program-graph variables of the handle (over its index, or all).
template <class F>
void each_variable(ExprNode* node, ElemNode* index, F&& visit) {
    if (index) {
        // A constant tuple names one variable.
        ElemRefList names;
        // An index without element names is fully constant, so its value addresses the variable
        // directly and no area is walked. An index with names falls through and is enumerated
        // below.
        index->collectElemNameNodes(-1, names);
        if (names.count == 0) {
            const ElemValue tuple = index->getElemValue();
            visit(sched_variable_at(node, &tuple));
            return;
        }
    }
    IndexArea* area = area_of_expression(node, index);
    if (!area) {
        // Without an area the node is a scalar, and a null tuple selects its single variable.
        visit(sched_variable_at(node, nullptr));
        return;
    }
    IndexAreaCursor c(area);
    const int n = c.size();
    ElemValue v;
    for (int i = 0; i < n; ++i) {
        // The cursor has to be positioned by first before next can advance it.
        if (i == 0)
            c.first(v);
        else
            c.next(v);
        // A tuple without components ends the walk, even when fewer than n have been visited.
        if (v.nDim == 0) break;
        visit(sched_variable_at(node, &v));
    }
}

RelationDecl* relation(const Activity& first, const Activity& second, RelationIndex over) {
    auto* r = new RelationDecl;
    // An indexed handle such as act[i] shares its record with act, so the record alone does not
    // identify the side. The index and the area built from it carry the restriction, and both stay
    // null for a plain handle.
    r->first.activity = first.decl;
    r->first.index = first.index;
    r->first.area = first.index ? new IndexArea(first.index) : nullptr;
    r->second.activity = second.decl;
    r->second.index = second.index;
    r->second.area = second.index ? new IndexArea(second.index) : nullptr;
    if (over.element) r->relationIndex = new IndexArea(over.element->node);
    r->first.component = over.firstComponent;
    r->second.component = over.secondComponent;
    // The source position is stored for later use; a null file name becomes an empty text.
    r->file = current_source_file() ? current_source_file() : "";
    r->line = current_source_line();
    return r;
}

// Must run before the caller stores its objective, because a non-null objectiveNode is what marks
// an earlier one. CompletionTime and Tardiness set the same field, so they also exclude each
// other.
void check_objective(int noActivityMessage, const char* noActivityText, const ArgumentList& args) {
    SchedulingProblemData* s = scheduling_model();
    if (!s->hasActivities()) {
        if (message1(noActivityMessage)) MsgStream << noActivityText;
        fatal_exit();
    }
    if (s->objectiveNode) {
        if (message1(310)) MsgStream << "rcpsp において目的関数が複数定義されています.\n";
        fatal_exit();
    }
    if (args.getType() == 1) {
        if (message1(311)) MsgStream << "rcpsp において Objective に type=maximize が与えられています.\n";
        fatal_exit();
    }
}

}  // namespace

// ---------------------------------------------------------------- Activity

struct Activity::Parts {
    std::string name;
    IndexArea* area = nullptr;
    IndexPair pair;
    SetNode* modeSet = nullptr;
    ElemNode* modeIndex = nullptr;
    ExprNode* duedate = nullptr;
    ElemNode* dueIndex = nullptr;
    // Set through with_key for the source and sink; readParts leaves it null.
    const ConstElemNode* standsFor = nullptr;
};

// Collects the arguments from the list and the shared keywords into one value, so that the
// constructor can build its base and members from it.
Activity::Parts Activity::readParts(const ArgumentList& args) {
    Parts s;
    s.name = args.getName() ? args.getName() : "";
    // A negative result means the argument is absent. The test comes before the mode keyword is
    // read below.
    if (args.hasMode() < 0) {
        refuse(262, s.name.c_str(), "Activity \"" + s.name + "\" の 引数に mode が設定されていません.\n");
    }
    s.area = args.getIndex();
    s.pair = args.getIndexPair();
    if (const Set* m = keywords().mode.getSet()) {
        s.modeSet = m->node;
        s.modeIndex = m->index;
    } else {
        // A mode given as an element: its domain is the mode set.
        s.modeSet = args.getModePair().domain;
    }
    // The keyword is read only after find confirms that this list contains duedate; otherwise both
    // due fields stay null.
    if (args.find(keywords().duedate) >= 0) {
        if (const Parameter* due = keywords().duedate.get()) {
            s.duedate = due->node;
            s.dueIndex = due->index;
        }
    }
    return s;
}

// Area and pair keep their defaults, so the special activities and their members have no index.
Activity::Parts Activity::specialParts(int special) {
    Parts s;
    s.name = special == 1 ? "sourceActivity" : "sinkActivity";
    SchedulingProblemData* m = scheduling_model();
    if (!m->hasActivities()) {
        // refuse does not return, so the second message is reached only for the sink.
        if (special == 1) refuse(259, nullptr, "sourceActivity は Activity を定義した時のみ使用出来ます.\n");
        refuse(260, nullptr, "sinkActivity は Activity を定義した時のみ使用出来ます.\n");
    }
    // Builds a mode set with a single one-component tuple, which gives the special activities a
    // mode without the user declaring one.
    auto* dummy = new ConstSetNodeGeneral();
    ElemValue v(1, 0);
    v[0].setText(kDummyModeText);
    dummy->addIfAbsent(v, 0, -1);
    s.modeSet = dummy;
    return s;
}

// Delegation makes readParts finish before the base and the members are built. That order matters
// because member_variable overwrites the shared index keyword.
Activity::Activity(const ArgumentList& args) : Activity(args, readParts(args)) {}

Activity::Activity(const ArgumentList& args, const Parts& parts)
    : Variable(kExprOtherVariable, args),
      startTime(member_variable(parts.name, "startTime", parts.area, parts.pair)),
      endTime(member_variable(parts.name, "endTime", parts.area, parts.pair)),
      processTime(member_variable(parts.name, "processTime", parts.area, parts.pair)),
      orderPosition(member_variable(parts.name, "orderPosition", parts.area, parts.pair)) {
    // Has to stay in the body: registration copies the nodes of the four members, which exist only
    // once the initialisers have run.
    registerDecl(parts, 0);
}

Activity::Activity(int special, const Parts& parts)
    : Variable(kExprOtherVariable, ArgumentList(bind(keywords().name, parts.name.c_str()))),
      startTime(member_variable(parts.name, "startTime", nullptr, IndexPair())),
      endTime(member_variable(parts.name, "endTime", nullptr, IndexPair())),
      processTime(member_variable(parts.name, "processTime", nullptr, IndexPair())),
      orderPosition(member_variable(parts.name, "orderPosition", nullptr, IndexPair())) {
    registerDecl(parts, special);
}

// Restricts the base and the four members to the same element but copies decl, so indexing
// registers nothing new and act[i] still refers to the record of act.
Activity::Activity(const Activity& a, const Element& e)
    : Variable(a, e),
      startTime(a.startTime, e),
      endTime(a.endTime, e),
      processTime(a.processTime, e),
      orderPosition(a.orderPosition, e),
      decl(a.decl) {}

Activity Activity::operator[](const Element& e) const { return Activity(*this, e); }

void Activity::registerDecl(const Parts& parts, int special) {
    auto* d = new ActivityDecl;
    d->name = parts.name;
    d->node = node;
    ExprNameNode* declared = node->asExprNameNode();
    // The area comes from the node just built, not from parts.area; a node that is not a name node
    // gives null.
    d->area = declared ? declared->getDeclaredArea() : nullptr;
    d->start = startTime.node;
    d->end = endTime.node;
    d->process = processTime.node;
    d->order = orderPosition.node;
    d->modeSet = parts.modeSet;
    d->modeIndex = parts.modeIndex;
    d->modeArea = parts.modeIndex ? new IndexArea(parts.modeIndex) : nullptr;
    d->modeName = parts.modeSet ? parts.modeSet->getName() : nullptr;
    d->duedate = parts.duedate;
    d->dueIndex = parts.dueIndex;
    d->dueArea = parts.duedate ? area_of_expression(parts.duedate, parts.dueIndex) : nullptr;
    d->dueName = parts.duedate ? parts.duedate->getName() : nullptr;
    d->special = special;
    d->standsFor = parts.standsFor;
    decl = d;
    SchedulingProblemData* m = scheduling_model();
    // The special activities are not appended to the activities list, so code walking that list
    // does not meet them. A later source or sink replaces the pointer of the earlier one.
    if (special == 1)
        g_sourceActivity = d;
    else if (special == 2)
        g_sinkActivity = d;
    else
        m->activities.append(d);
}

namespace {
// Takes the parts by value, so the key can be added within the constructor's delegation.
Activity::Parts with_key(Activity::Parts s, const ConstElemNode* key) {
    s.standsFor = key;
    return s;
}
}  // namespace

// The number appears twice and both must agree: specialParts uses it to pick the name and message,
// the base constructor to pick the global that receives the record.
SourceActivity::SourceActivity(const ConstElemNode* standsFor) : Activity(1, with_key(specialParts(1), standsFor)) {}
SinkActivity::SinkActivity(const ConstElemNode* standsFor) : Activity(2, with_key(specialParts(2), standsFor)) {}

// ---------------------------------------------------------------- resources

ResourceRequire::ResourceRequire(const ArgumentList& args) {
    const std::string name = args.getName() ? args.getName() : "";
    if (args.hasMode() < 0)
        refuse(276, name.c_str(), "ResourceRequire \"" + name + "\" の引数に mode が与えられていません\n");
    if (args.hasResource() < 0)
        refuse(277, name.c_str(), "ResourceRequire \"" + name + "\" の引数に resource が与えられていません\n");
    if (args.hasDuration() < 0)
        refuse(278, name.c_str(), "ResourceRequire \"" + name + "\"の引数に duration が与えられていません\n");
    // Zero stands in for an absent default and is also accepted when given; -1, for example, is
    // refused with 316.
    int defaultAmount = 0;
    if (args.find(keywords().defaultval) >= 0) defaultAmount = keywords().defaultval.get();
    if (defaultAmount < 0)
        refuse(316, name.c_str(), "ResourceRequire \"" + name + "\" の引数 default に負の値が与えられています\n");
    auto* d = new ResourceDecl;
    d->name = name;
    d->defaultAmount = defaultAmount;
    // The returned area is not needed here and is deleted at once; the record is passed along in
    // the call.
    IndexArea* roles = SchedulingProblemData::buildRoleIndex(args, d);
    delete roles;
    // The base starts out default-constructed and takes its node from this temporary, built after
    // the argument checks.
    Expression e(kExprScheduling, args);
    node = e.node;
    d->node = node;
    decl = d;
    scheduling_model()->resourceRequires.append(d);
}

ResourceCapacity::ResourceCapacity(const ArgumentList& args) {
    const std::string name = args.getName() ? args.getName() : "";
    if (args.hasResource() < 0)
        refuse(273, name.c_str(), "ResourceCapacity \"" + name + "\"の引数に resource が与えられていません\n");
    if (args.hasTimeStep() < 0)
        refuse(274, name.c_str(), "ResourceCapacity \"" + name + "\"の引数に timeStep が与えられていません\n");
    auto* d = new ResourceDecl;
    d->name = name;
    d->isCapacity = 1;
    IndexArea* roles = SchedulingProblemData::buildRoleIndex(args, d);
    delete roles;
    // A null weight means the argument was not given, and the comparison further down is then
    // skipped.
    const Parameter* weight = args.find(keywords().weight) >= 0 ? keywords().weight.get() : nullptr;
    ExprNode* weightNode = weight ? weight->node : nullptr;
    ElemNode* weightIndex = weight ? weight->index : nullptr;
    Expression e(kExprScheduling, args);
    node = e.node;
    d->node = node;
    if (weightNode) {
        IndexArea* wa = area_of_expression(weightNode, weightIndex);
        ExprNameNode* declared = node->asExprNameNode();
        IndexArea* ca = declared ? declared->getDeclaredArea() : nullptr;
        // A weight without an area is accepted for any capacity. One with an area needs a capacity
        // whose area is the same or has the same domain, so an indexed weight on a capacity
        // without an area ends with 275.
        if (wa && !(ca && (ca->isSame(wa) || ca->isSameDomain(wa)))) {
            const char* wname = weightNode->getName() ? weightNode->getName() : "";
            if (message3(275, name.c_str(), wname))
                MsgStream << "ResourceCapacity \"" << name.c_str() << "\" の index と 引数 weight \"" << wname
                          << "\" の index が異なります\n";
            fatal_exit();
        }
        d->weight = weightNode;
        d->weightIndex = weightIndex;
    }
    decl = d;
    scheduling_model()->resourceCapacities.append(d);
}

// ---------------------------------------------------------------- relations

Precedence::Precedence(const Activity& first, const Activity& second, RelationIndex over, const Expression* lag,
                       const char* lagText) {
    // The third fields hold the lag here but the resource in ImmediatePrecedence; their meaning
    // depends on the list the record is in.
    decl = relation(first, second, over);
    if (lag) {
        decl->third = lag->node;
        decl->thirdIndex = lag->index;
    }
    decl->thirdText = lagText;
    scheduling_model()->precedences.append(decl);
}

ImmediatePrecedence::ImmediatePrecedence(const Activity& first, const Activity& second, RelationIndex over,
                                         const Expression* resource, const char* resourceText) {
    // Only giving both is refused. With neither, the record is still registered and its third node
    // is not assigned.
    if (resource && resourceText) {
        if (message1(324)) MsgStream << "直前先行制約に複数の資源が与えられています.\n";
        fatal_exit();
    }
    decl = relation(first, second, over);
    if (resource) {
        decl->third = resource->node;
        decl->thirdIndex = resource->index;
    }
    decl->thirdText = resourceText;
    scheduling_model()->immediatePrecedences.append(decl);
}

ModeOrder::ModeOrder(const Activity& first, const Activity& second, RelationIndex over) {
    decl = relation(first, second, over);
    scheduling_model()->modeOrders.append(decl);
}

// ---------------------------------------------------------------- indicators

Boolean::Boolean(const ArgumentList& args, const Activity& activity, const Expression& mode)
    : Variable(kExprOtherVariable, args) {
    auto* d = new ModeIndicatorDecl;
    // The name is read back from the node, with an empty text in place of null.
    d->name = node->getName() ? node->getName() : "";
    d->node = node;
    ExprNameNode* declared = node->asExprNameNode();
    d->area = declared ? declared->getDeclaredArea() : nullptr;
    // Node, index and record are all kept: for act[i] the record is that of act, and the index
    // tells which activities are meant.
    d->activity = activity.node;
    d->activityIndex = activity.index;
    d->activityDecl = activity.decl;
    d->mode = mode.node;
    d->modeIndex = mode.index;
    scheduling_model()->modeIndicatorDecls.append(d);
}

// ---------------------------------------------------------------- objectives

CompletionTime::CompletionTime(const ArgumentList& args, const Activity& last) {
    // The check comes first, since the next assignments would make objectiveNode non-null and
    // trigger 310.
    check_objective(334, "completionTime は Activity を定義した時のみ使用できます.\n", args);
    SchedulingProblemData* s = scheduling_model();
    s->objectiveNode = last.endTime.node;
    s->objectiveKind = 1;
    // The null tuple asks for the variable without an index, and the index of last is not used. A
    // SinkActivity fits, as its endTime is built without an area.
    s->objectiveVar = sched_variable_at(last.endTime.node, nullptr);
}

Tardiness::Tardiness(const ArgumentList& args, const Activity& last) {
    check_objective(315, "tardiness は Activity を定義した時のみ使用出来ます.\n", args);
    SchedulingProblemData* s = scheduling_model();
    s->objectiveNode = last.endTime.node;
    // The objective variable is still an end time; the kind and the flag below are what
    // distinguish this from CompletionTime.
    s->objectiveKind = 2;
    s->objectiveVar = sched_variable_at(last.endTime.node, nullptr);
    s->marvekFlag = true;
}

// ---------------------------------------------------------------- fixings and values

void fixActivity(const Activity& a, double weight) {
    // Marks the variables and stores the weight but sets no value; fix_time, in contrast, also
    // writes the value it fixes.
    each_variable(a.node, a.index, [&](PGVar* v) {
        v->schedFixed = 1;
        v->fixWeight = weight;
    });
}

void fix_time(const Variable& time, double t, double weight) {
    // A constant index changes one variable, while a handle without an index gives the same t to
    // every variable in its declared area.
    each_variable(time.node, time.index, [&](PGVar* v) {
        v->setValue(t);
        v->schedFixed = 1;
        v->fixWeight = weight;
    });
}

void set_initial_order(const Activity& a, double position) {
    // The same position goes to each variable visited, so distinct positions need one call per
    // activity.
    each_variable(a.orderPosition.node, a.orderPosition.index, [&](PGVar* v) {
        v->setValue(position);
        v->initialOrder = 1;
    });
}

void set_initial_mode(const Activity& a, const char* text) {
    each_variable(a.node, a.index, [&](PGVar* v) {
        // The old text is released before it is replaced; free accepts null, so a first call works
        // too. Each variable gets its own copy because each one frees its text itself.
        std::free(v->initText);
        v->initText = copy_heap_text(text);
        // In the text form the mode is carried by initText and the value is just 1; the numeric
        // overload stores the number itself in both initValue and the value, and leaves initText
        // alone.
        v->setValue(1.0);
        v->scheduleResult = 0;
    });
}

void set_initial_mode(const Activity& a, double number) {
    each_variable(a.node, a.index, [&](PGVar* v) {
        v->initValue = number;
        v->setValue(number);
        v->scheduleResult = 0;
    });
}

void set_restart_files(const char* saveFile, const char* loadFile) {
    SchedulingProblemData* s = scheduling_model();
    // A repeated call replaces the earlier pair, and deleting null on the first call does nothing.
    // Null file names are stored as empty texts.
    delete s->restartFiles;
    s->restartFiles = new std::pair<std::string, std::string>(saveFile ? saveFile : "", loadFile ? loadFile : "");
}

void set_result_target(const Expression& target) {
    SchedulingProblemData* s = scheduling_model();
    // Node and index are stored together, and a later call overwrites both.
    s->resultTarget = target.node;
    s->resultTargetIndex = target.index;
}
