// Activity expansion (one entry per index tuple of every activity, the
// source first and the sink last), the role indexes of the resource
// declarations, and the mode and resource sets derived from them.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "expr/expr_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "model/argument.h"
#include "model/interning.h"
#include "model/sched_model_eval.h"
#include "model/sched_problem.h"
#include "runtime/msg.h"

// ---------------------------------------------------------------- evaluation

IndexArea* sched_fresh_area(IndexArea* area) {
    // A null area means no index and passes through, so callers may hand in the area of an
    // unindexed activity unchecked.
    if (!area || area->isUpToDate()) return area;
    // The interned object may differ from the argument, so callers must store the returned
    // pointer, as expandActivity does for both of its areas.
    return intern_index_area(area->clone());
}

namespace {
// Null for a missing or empty tuple, which makes the arc built by the callers one without
// subscript.
ElemNode* subscript_of(const ElemValue* tuple) {
    return tuple && tuple->nDim > 0 ? new ConstElemNodeGeneral(*tuple) : nullptr;
}
}  // namespace

PGVar* sched_variable_at(ExprNode* node, const ElemValue* tuple) {
    auto* arc = new ExprArc(node, subscript_of(tuple));
    PGExpr* g = arc->eval(1);
    // The reference is held while the value is computed and the variable is read from the
    // expression, and dropped only afterwards. The number itself is not wanted here.
    g->incRef_count();
    (void)g->getValue();
    PGVar* v = g->asVariable();
    g->decRef_count();
    if (!v) {
        MsgStream << "sched_variable_at Impossible. " << (node->getName() ? node->getName() : "<NONAME>")
                  << " is not a variable\n";
        fatal_exit();
    }
    return v;
}

double sched_number_at(ExprNode* node, const ElemValue* tuple) {
    auto* arc = new ExprArc(node, subscript_of(tuple));
    PGExpr* g = arc->eval(1);
    g->incRef_count();
    // The number is copied out before the reference is given up, because g may not be used after
    // decRef_count.
    const double v = g->getValue();
    g->decRef_count();
    return v;
}

ConstSetNode* sched_set_at(SetNode* set, const ElemValue* tuple) { return set->evalConstSet(subscript_of(tuple)); }

// A tuple without components gives an empty text rather than null, so the result can go straight
// into a message.
const char* sched_quoted(const ElemValue& v) { return v.nDim > 0 ? v[0].toQuotedText() : ""; }

// The type is tested before the text is read, so a numeric component is simply not the dummy mode.
bool sched_is_dummy_mode(const ElemValue& v) {
    return v.nDim > 0 && v[0].getType() == VT_TEXT && std::strcmp(v[0].textValue(), kDummyModeText) == 0;
}

// ---------------------------------------------------------------- expansion

void SchedulingProblemData::expandActivities() {
    // Only the declared activities are counted. The source and sink live in globals of their own
    // and do not make a model schedulable by themselves.
    if (activities.count == 0) {
        if (message1(248)) MsgStream << "rcpsp を適用するのに必要な Activity が定義されていません.\n";
        fatal_exit();
    }
    // The declaration layer makes both whenever activities exist; a model
    // without them cannot be expanded.
    if (!g_sourceActivity || !g_sinkActivity) {
        MsgStream << "SchedulingProblemData::expandActivities Impossible. "
                  << (g_sourceActivity ? "sinkActivity" : "sourceActivity") << " is not declared\n";
        fatal_exit();
    }
    // Every activity appends to the same seven lists, and each list gets one entry per tuple.
    // Position i therefore means the same activity and tuple in all of them, which the lookups and
    // the hand-back of results depend on.
    auto one = [&](ActivityDecl* a) {
        expandActivity(a, activityVars, startVars, endVars, processVars, modeSets, dueDates, orderVars);
    };
    // The order is relied on elsewhere: initialModes and checkModesWithoutData skip the first and
    // last position as source and sink. With an unindexed source and sink and one activity of
    // three tuples, the lists hold five entries and the real ones are at 1 to 3.
    one(g_sourceActivity);
    for (int i = 0; i < activities.count; ++i) one(activities[i]);
    one(g_sinkActivity);
}

void SchedulingProblemData::expandActivity(ActivityDecl* a, SchedList<PGVar*>& vars, SchedList<PGVar*>& starts,
                                           SchedList<PGVar*>& ends, SchedList<PGVar*>& processes,
                                           SchedList<ConstSetNode*>& modes, SchedList<int>& dues,
                                           SchedList<PGVar*>& orders) {
    // Both checks end the run on a mismatch, so the loops below can use the activity's tuple as
    // subscript of the due date and of the mode set.
    checkDueDateIndex(a);
    checkModeIndex(a);
    // The areas are refreshed before the cursor is made, so that the tuples come from an
    // up-to-date area.
    a->area = sched_fresh_area(a->area);
    a->modeArea = sched_fresh_area(a->modeArea);

    // The tuples in cursor order; one empty tuple for an activity without index.
    std::vector<ElemValue> tuples;
    if (a->area) {
        IndexAreaCursor c(a->area);
        const int size = c.size();
        tuples.reserve(size);
        ElemValue v;
        for (int i = 0; i < size; ++i) {
            if (i == 0)
                c.first(v);
            else
                c.next(v);
            // An empty tuple ends the walk early, so the entry count below comes from the
            // collected tuples and not from the cursor's size.
            if (v.nDim == 0) break;
            tuples.push_back(v);
        }
    } else {
        // The placeholder makes n equal to 1, so an unindexed activity still yields one entry. The
        // loops test the area and pass null instead of this tuple.
        tuples.emplace_back();
    }
    const int n = static_cast<int>(tuples.size());

    // The kind set on each variable selects the list in which indexOf later searches for it, so it
    // must match the list the variable is appended to.
    for (int i = 0; i < n; ++i) {
        const ElemValue* t = a->area ? &tuples[i] : nullptr;
        PGVar* v = sched_variable_at(a->node, t);
        v->kind = kSchedActivity;
        // Needs modeSet to be built already: without it no initial value can be found among the
        // modes, and a nonzero numeric one would end the run.
        bindActivityVariable(v);
        vars.append(v);
        PGVar* s = sched_variable_at(a->start, t);
        s->kind = kSchedStart;
        starts.append(s);
        PGVar* e = sched_variable_at(a->end, t);
        e->kind = kSchedEnd;
        ends.append(e);
        PGVar* p = sched_variable_at(a->process, t);
        p->kind = kSchedProcess;
        processes.append(p);
        PGVar* o = sched_variable_at(a->order, t);
        o->kind = kSchedOrder;
        orders.append(o);
    }
    for (int i = 0; i < n; ++i) {
        // A mode set without index of its own is evaluated without subscript and so is shared by
        // all tuples of the activity. An indexed one is evaluated at the activity's tuple.
        const ElemValue* t = a->area && a->modeArea ? &tuples[i] : nullptr;
        ConstSetNode* s = sched_set_at(a->modeSet, t);
        // A missing set and an empty one are refused alike, since the activity would have no mode
        // to run in. Later code can thus use the entries of modeSets without a null test.
        if (!s || s->getnElem() == 0) {
            if (message2(313, a->name.c_str()))
                MsgStream << "Activity \"" << a->name.c_str()
                          << "\" の引数 mode に与えられた集合に空のものがあります.\n";
            fatal_exit();
        }
        modes.append(s);
    }
    for (int i = 0; i < n; ++i) {
        // An entry is appended even when there is no due date or wantsMarvek() says no, which
        // keeps dueDates in step with the other lists.
        int due = kNoDueDate;
        if (a->duedate && wantsMarvek()) {
            const ElemValue* t = a->area && a->dueArea ? &tuples[i] : nullptr;
            // The cast drops the fraction, so 7.9 becomes 7. A model value of -1 stands for no due
            // date and is replaced by the constant used for that.
            due = static_cast<int>(sched_number_at(a->duedate, t));
            if (due == -1) due = kNoDueDate;
        }
        dues.append(due);
    }
}

namespace {
// The index comparison of the due date and mode checks: accepted when both
// are absent, when only the activity has one, when the areas are the same
// or when every component of the activity's area has a component of equal
// domain in the other.
bool indexes_fit(IndexArea* a, IndexArea* d) {
    if (!d) return true;
    // An unindexed activity has no tuple at which an indexed due date or mode set could be
    // evaluated, so this combination is refused. The reverse is fine, as one value then serves
    // every tuple.
    if (!a) return false;
    if (a->isSame(d)) return true;
    return a->isSameDomain(d);
}
}  // namespace

void SchedulingProblemData::checkDueDateIndex(const ActivityDecl* a) {
    if (!a->duedate) return;
    if (indexes_fit(a->area, a->dueArea)) return;
    const char* due = a->dueName ? a->dueName : "";
    if (message3(263, a->name.c_str(), due))
        MsgStream << "Activity \"" << a->name.c_str() << "\" の引数 duedate \"" << due << "\" の index が異なります.\n";
    fatal_exit();
}

void SchedulingProblemData::checkModeIndex(const ActivityDecl* a) {
    // No early return is needed for a mode without index: a null modeArea is accepted by the first
    // test of indexes_fit.
    if (indexes_fit(a->area, a->modeArea)) return;
    const char* mode = a->modeName ? a->modeName : "";
    if (message3(261, a->name.c_str(), mode))
        MsgStream << "Activity \"" << a->name.c_str() << "\" の index と引数 mode \"" << mode
                  << "\" の index とが異なります.\n";
    fatal_exit();
}

// Replaces an initial mode, given as text or number, by its position in modeSet and marks the
// variable as initialised, which initialModes reads later. With modes 10 and 20, an initial value
// of 20 is stored as 1.
void SchedulingProblemData::bindActivityVariable(PGVar* v) {
    const char* name = v->getName();
    if (std::strcmp(name, "sourceActivity") == 0 || std::strcmp(name, "sinkActivity") == 0) return;
    // A value that an earlier solve handed back is a result, not the mark
    // of an initial mode: the model's own initial data still apply, and
    // nothing is reported about the value.
    const bool result = v->scheduleResult != 0;
    if (v->initText) {
        // A text counts only when the value is nonzero or comes from an earlier solve. In the
        // second case the stored position is overwritten by that of the initial text, if it is a
        // known mode.
        if (result || v->getValue() != 0.0) {
            const int p = findModeByText(v->initText);
            if (p >= 0) {
                v->setValue(static_cast<double>(p));
                v->initialised = 1;
            } else if (!result && v->getValue() == 1.0) {
                if (message2(335, v->initText))
                    MsgStream << "ResourceRequire で定義されていない " << v->initText
                              << " が Activity の初期値に与えられました\n";
                fatal_exit();
            }
        }
        return;
    }
    // The lookup uses initValue and not the current value, which after a solve is a mode position.
    // A number that is no mode is an error only for a nonzero value that is not a result, so an
    // untouched variable at 0 passes quietly.
    const int p = findModeByNumber(v->initValue);
    if (p >= 0) {
        v->setValue(static_cast<double>(p));
        v->initialised = 1;
    } else if (!result && v->getValue() != 0.0) {
        char buf[64];
        // The message functions take text, and %lf prints six decimals, so 3 is reported as
        // 3.000000.
        std::snprintf(buf, sizeof buf, "%lf", v->initValue);
        if (message2(336, buf))
            MsgStream << "ResourceRequire で定義されていない " << buf << " が Activity の初期値に与えられました\n";
        fatal_exit();
    }
}

// ---------------------------------------------------------------- roles

IndexArea* SchedulingProblemData::buildRoleIndex(const ArgumentList& args, ResourceDecl* decl) {
    // Argument position -> role, in argument order.
    std::map<int, char> order;
    // A negative answer means that the role is absent. The map sorts by position, so the loop
    // below meets the roles in argument order whatever the order of these four lines: resource at
    // 0, duration at 1 and mode at 2 come out as resource, duration, mode.
    if (args.hasMode() >= 0) order[args.hasMode()] = kRoleMode;
    if (args.hasResource() >= 0) order[args.hasResource()] = kRoleResource;
    if (args.hasDuration() >= 0) order[args.hasDuration()] = kRoleDuration;
    if (args.hasTimeStep() >= 0) order[args.hasTimeStep()] = kRoleTime;
    if (order.empty()) {
        if (message1(298))
            MsgStream
                << "rcpsp のオブジェクト(Activity, ResourceRequire, ResourceCapacity)に添字が与えられていないものが"
                   "あります.\n";
        fatal_exit();
    }
    IndexArea* area = nullptr;
    int rank = 0;
    for (const auto& entry : order) {
        const char role = entry.second;
        IndexArea* roleArea = nullptr;
        IndexPair pair;
        switch (role) {
            case kRoleMode:
                // The mode area is cloned because the object is either extended and returned or
                // deleted below, and neither may happen to the argument list's own area.
                roleArea = args.getMode() ? args.getMode()->clone() : nullptr;
                pair = args.getModePair();
                break;
            case kRoleResource:
                roleArea = args.getResource();
                pair = args.getResourcePair();
                break;
            case kRoleDuration:
                roleArea = args.getDuration();
                pair = args.getDurationPair();
                break;
            default:
                roleArea = args.getTimeStep();
                pair = args.getTimeStepPair();
                break;
        }
        // Ranks count from 1 and without gaps, the numbering that decodeRoles compares with its
        // own p.
        ++rank;
        if (!area) {
            // The first role's area becomes the result. Later roles add just their index element
            // to it, and their own area object is then deleted.
            area = roleArea;
        } else {
            area->addIndexElem(pair.node);
            delete roleArea;
        }
        // Without a declaration only the combined area is wanted. With one, the rank and domain of
        // each role are kept for decodeRoles and buildModeAndResourceSets; the duration keeps a
        // rank but no set.
        if (decl) {
            switch (role) {
                case kRoleMode:
                    decl->modePos = rank;
                    decl->modeSet = pair.domain;
                    break;
                case kRoleResource:
                    decl->resourcePos = rank;
                    decl->resourceSet = pair.domain;
                    break;
                case kRoleDuration:
                    decl->durationPos = rank;
                    break;
                default:
                    decl->timePos = rank;
                    decl->timeSet = pair.domain;
                    break;
            }
        }
    }
    return area;
}

namespace {
// Sets written as ranges hold whole numbers as doubles.
bool integral(const Value& c) {
    if (c.getType() == VT_INT) return true;
    const double d = c.doubleValue();
    // The range is tested before the cast, as converting a double outside int is undefined in C++.
    // So 3.0 passes, 3.5 fails the comparison with 3, and 3e9 fails the range.
    return c.getType() == VT_DOUBLE && d >= -2147483648.0 && d <= 2147483647.0 && d == static_cast<int>(d);
}
// Valid only for a value that integral has accepted; decodeRoles tests first in both places.
int int_of(const Value& c) { return c.getType() == VT_INT ? c.intValue() : static_cast<int>(c.doubleValue()); }
}  // namespace

// Mode and resource become positions in modeSet and resourceSet, or -1 if unknown, while duration
// and time stay plain integers. With modes m1, m2 and the single resource r1, the tuple (m2, r1,
// 3.0) gives mode 1, resource 0 and duration 3. Roles without a component are left as they were in
// the map, and the two sets must have been built first.
void SchedulingProblemData::decodeRoles(const ResourceDecl* decl, const ElemValue& tuple, RoleMap& roles) {
    for (int p = 1; p <= tuple.nDim; ++p) {
        const Value& c = tuple[p - 1];
        if (p == decl->modePos) {
            ElemValue v(tuple, p - 1);
            roles[kRoleMode] = modeSet ? modeSet->getElemPos(v) : -1;
        } else if (p == decl->resourcePos) {
            ElemValue v(tuple, p - 1);
            roles[kRoleResource] = resourceSet ? resourceSet->getElemPos(v) : -1;
        } else if (p == decl->durationPos) {
            if (!integral(c)) {
                if (message2(242, decl->name.c_str()))
                    MsgStream << "ResourceRequire \"" << decl->name.c_str()
                              << "\" の引数 \"duration\" は整数の集合でなければなりません.\n";
                fatal_exit();
            }
            roles[kRoleDuration] = int_of(c);
        } else if (p == decl->timePos) {
            if (!integral(c)) {
                message2(301, decl->name.c_str());
                fatal_exit();
            }
            roles[kRoleTime] = int_of(c);
        }
    }
}

// Merges the sets in declaration order, so {a,b} and {b,c} give a, b, c. A set that evaluates to
// null counts as empty. The caller owns the result.
ConstSetNodeGeneral* SchedulingProblemData::unionWithoutDummyMode(const SchedList<SetNode*>& sets) {
    auto* u = new ConstSetNodeGeneral();
    for (int i = 0; i < sets.count; ++i) {
        ConstSetNode* s = sets[i]->evalConstSet(nullptr);
        const int n = s ? s->getnElem() : 0;
        for (int k = 0; k < n; ++k) {
            const ElemValue v = s->getElemValue(k);
            // The dummy mode is kept out of modeSet here, which is why the later checks exempt it
            // instead of looking it up.
            if (sched_is_dummy_mode(v)) continue;
            u->addIfAbsent(v, 0, -1);
        }
    }
    return u;
}

void SchedulingProblemData::buildModeAndResourceSets() {
    // The sets are those that buildRoleIndex recorded in the declarations, so it has to run first.
    // Declarations lacking a role are skipped.
    SchedList<SetNode*> capRes, reqModes, reqRes;
    for (int i = 0; i < resourceCapacities.count; ++i)
        if (resourceCapacities[i]->resourceSet) capRes.append(resourceCapacities[i]->resourceSet);
    for (int i = 0; i < resourceRequires.count; ++i) {
        if (resourceRequires[i]->modeSet) reqModes.append(resourceRequires[i]->modeSet);
        if (resourceRequires[i]->resourceSet) reqRes.append(resourceRequires[i]->resourceSet);
    }
    ConstSetNodeGeneral* rCap = unionWithoutDummyMode(capRes);
    ConstSetNodeGeneral* modes = unionWithoutDummyMode(reqModes);
    ConstSetNodeGeneral* rReq = unionWithoutDummyMode(reqRes);
    // A resource that is required but has no capacity ends the run. The opposite case below,
    // capacity that nothing requires, is harmless and only warned about.
    for (int k = 0; k < rReq->getnElem(); ++k) {
        const ElemValue v = rReq->getElemValue(k);
        if (rCap->getElemPos(v) >= 0) continue;
        const char* text = sched_quoted(v);
        if (message2(247, text))
            MsgStream << "ResourceRequire で定義されている資源" << text
                      << "が ResourceCapacity に定義されていません.\n";
        fatal_exit();
    }
    for (int k = 0; k < rCap->getnElem(); ++k) {
        const ElemValue v = rCap->getElemValue(k);
        if (rReq->getElemPos(v) >= 0) continue;
        const char* text = sched_quoted(v);
        if (message2(299, text))
            MsgStream << "警告： ResourceCapacity で定義されている資源" << text
                      << "が ResourceRequire で使われていません.\n";
    }
    // Earlier sets are released, so the method can run again; positions taken from them no longer
    // hold. The capacity side becomes resourceSet, as it contains every required resource after
    // the check above, and the required set served only for the comparison.
    delete modeSet;
    delete resourceSet;
    modeSet = modes;
    resourceSet = rCap;
    delete rReq;
}

// Runs after expandActivities, which fills modeSets. The search for a mode stops at the first
// activity entry that offers it.
void SchedulingProblemData::warnUnusedModes(int) {
    if (!modeSet) return;
    for (int k = 0; k < modeSet->getnElem(); ++k) {
        const ElemValue v = modeSet->getElemValue(k);
        bool used = false;
        for (int i = 0; i < modeSets.count && !used; ++i) used = modeSets[i]->includes(v);
        if (used) continue;
        const char* text = sched_quoted(v);
        if (message2(282, text))
            MsgStream << "警告: モード" << text << "が ResourceRequire に定義されていますが使われていません.\n";
    }
}

// The entries of modesWithoutData are positions in modeSet. They are first just warned about; the
// run ends only if an activity could choose such a mode.
void SchedulingProblemData::checkModesWithoutData(int) {
    auto modeAt = [&](int p) { return modeSet->getElemValue(p); };
    for (int i = 0; i < modesWithoutData.count; ++i) {
        const ElemValue v = modeAt(modesWithoutData[i]);
        if (sched_is_dummy_mode(v)) continue;
        const char* text = sched_quoted(v);
        if (message2(281, text)) MsgStream << "警告:  モード " << text << "が ResourceRequire に設定されていません\n";
    }
    auto refuse = [](const ElemValue& v) {
        const char* text = sched_quoted(v);
        if (message2(258, text))
            MsgStream << "ResourceRequire で設定されていないモード" << text << "が Activity に与えられています.\n";
        fatal_exit();
    };
    // Skips the source at the front and the sink at the back. Writing the bound as a + 1 keeps the
    // loop empty for fewer than three entries; with five it visits 1, 2 and 3.
    for (int a = 1; a + 1 < modeSets.count; ++a) {
        ConstSetNode* s = modeSets[a];
        for (int k = 0; k < s->getnElem(); ++k) {
            const ElemValue v = s->getElemValue(k);
            // The dummy mode is exempt because unionWithoutDummyMode left it out of modeSet, so
            // its absence there says nothing.
            if ((!modeSet || modeSet->getElemPos(v) < 0) && !sched_is_dummy_mode(v)) refuse(v);
        }
        for (int i = 0; i < modesWithoutData.count; ++i) {
            const ElemValue v = modeAt(modesWithoutData[i]);
            if (s->includes(v) && !sched_is_dummy_mode(v)) refuse(v);
        }
    }
}
