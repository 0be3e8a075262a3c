// Fixings and initial values of activities, mode indicators and mode
// candidates, and the checks of rows, products and weights that the
// validation runs before handing the problem to an engine (engine 0 the
// rcpsp search, 1 the due-date route).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/expr_graph_ops.h"
#include "expr/expr_name_node.h"
#include "expr/expr_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "model/bound.h"
#include "model/sched_model_eval.h"
#include "model/sched_problem.h"
#include "runtime/msg.h"

namespace {

// Catalogue message with up to two texts, then the caller's own copy when
// the catalogue asks for it.
bool say(int no, const char* a1 = nullptr, const char* a2 = nullptr) {
    // The arguments given choose the message overload. A second text must come with a first,
    // because a1 is then passed on unchecked.
    if (a2) return message3(no, a1, a2) != 0;
    if (a1) return message2(no, a1) != 0;
    return message1(no) != 0;
}

// Never returns, so callers may leave a switch case or the end of a non-void function without a
// return after it. The texts behind a1 and a2 only need to live until the message is out.
[[noreturn]] void stop(int no, const std::string& own, const char* a1 = nullptr, const char* a2 = nullptr) {
    if (say(no, a1, a2)) MsgStream << own.c_str();
    fatal_exit();
}

void warn(int no, const std::string& own, const char* a1 = nullptr, const char* a2 = nullptr) {
    if (say(no, a1, a2)) MsgStream << own.c_str();
}

std::string name_of(const PGVar* v) { return v->getName(); }

// The modelling side's Park-Miller generator (apart from the engines').
constexpr int kModulus = 2147483647;
constexpr int kMultiplier = 48271;
constexpr int kQuotient = kModulus / kMultiplier;   // 44488
constexpr int kRemainder = kModulus % kMultiplier;  // 3399
// The state stays between 1 and kModulus - 1. It is shared by every SchedulingProblemData object.
int g_modelRandom = 1;

// The text of mode position f for a message: the element of modeSet, the
// dummy mode at the count, the number itself beyond.
std::string mode_text(const ConstSetNodeGeneral* modes, int f) {
    const int n = modes ? modes->getnElem() : 0;
    if (f >= 0 && f < n) return sched_quoted(modes->getElemValue(f));
    if (f == n) return kDummyModeText;
    return std::to_string(f);
}

bool is_integral(double t) { return t == std::floor(t); }

}  // namespace

// ---------------------------------------------------------------- fixings

void SchedulingProblemData::checkModeFixings() {
    // A mode fixing lives in the activity variable's value, which buildModeCandidates reads as a
    // mode position. A fixing without a value has to be refused before that.
    for (int i = 0; i < activityVars.count; ++i) {
        const PGVar* v = activityVars[i];
        if (!v->schedFixed || v->initialised) continue;
        const std::string n = name_of(v);
        stop(337, "初期化されていない " + n + " に対してモードの固定を行なおうとしました.\n", n.c_str());
    }
}

// At most one of an activity's two times may be fixed, and the fixed one must lie within the
// horizon. Activities with neither fixed are skipped.
void SchedulingProblemData::checkFixedTimes(int horizon) {
    for (int i = 0; i < activityVars.count; ++i) {
        PGVar* s = startVars[i];
        PGVar* e = endVars[i];
        const std::string n = name_of(activityVars[i]);
        if (s->schedFixed && e->schedFixed)
            stop(351, "開始時刻と終了時刻の両方を固定する事は出来ません(" + n + ").\n", n.c_str());
        if (!s->schedFixed && !e->schedFixed) continue;
        PGVar* fixed = s->schedFixed ? s : e;
        const double t = fixed->getValue();
        // A negative time, or a start at the horizon, would index the
        // capacity rows outside their time points.
        if (t < 0.0) {
            if (fixed == s) stop(349, "開始時刻を負の値で固定する事は出来ません(" + n + ").\n", n.c_str());
            stop(350, "終了時刻を負の値で固定する事は出来ません(" + n + ").\n", n.c_str());
        }
        // An end may fall on the horizon but a start may not: with horizon 10, start 9 and end 10
        // pass, while start 10 stops the run.
        if (t > horizon || (fixed == s && t >= horizon))
            stop(352, "timeStep を越える時刻の固定は行なう事が出来ません(" + n + ").\n", n.c_str());
        if (!is_integral(t)) {
            warn(357, "警告: " + n + " の時刻が実数の値で固定されています．整数に切り捨てます.\n", n.c_str());
            // t is not negative here, so truncation rounds down, for example 3.7 to 3. The
            // variable itself is changed, so later readers see the whole number.
            fixed->setValue(std::trunc(t));
        }
    }
}

// Gives each declared activity its own copy of modeSet with the dummy mode added. modeSet itself
// must stay without it, because its element count serves as the dummy mode's position.
void SchedulingProblemData::addDummyModeDomains() {
    auto add = [&](ActivityDecl* a) {
        if (!a) return;
        ExprNameNode* node = a->node->asExprNameNode();
        if (!node) return;
        auto* domain = modeSet ? new ConstSetNodeGeneral(*modeSet) : new ConstSetNodeGeneral();
        ElemValue dummy(1, 0);
        dummy[0].setText(kDummyModeText);
        // A set that already contains the dummy mode is left as it is.
        domain->addIfAbsent(dummy, 0, -1);
        node->setDomain(domain);
    };
    for (int i = 0; i < activities.count; ++i) add(activities[i]);
}

// ---------------------------------------------------------------- initial order

int SchedulingProblemData::modelRandomInt(int lo, int hi) {
    const int hi_part = g_modelRandom / kQuotient;
    const int lo_part = g_modelRandom % kQuotient;
    // Splitting the state into quotient and remainder keeps the product modulo kModulus within an
    // int. State 1 gives 48271. State 44488 splits into 1 and 0 and gives -3399, which the next
    // step lifts to 2147480248.
    int next = kMultiplier * lo_part - kRemainder * hi_part;
    if (next <= 0) next += kModulus;
    g_modelRandom = next;
    // Rounding the bucket size up keeps the result at or below hi. For 0 to 9 the bucket is
    // 214748365, so even the largest state, 2147483646, divides to 9.
    const int bucket = (kModulus - 1) / (hi - lo + 1) + 1;
    return g_modelRandom / bucket + lo;
}

void SchedulingProblemData::resetModelRandom() { g_modelRandom = 1; }
int SchedulingProblemData::modelRandomState() { return g_modelRandom; }

// Quicksort in ascending order on the inclusive range lo to hi, moving idx along with values.
// Equal values may change their relative order. Each partition draws from the model generator, so
// sorting also changes modelRandomState().
void SchedulingProblemData::sortByValue(double* values, int* idx, int lo, int hi) {
    auto swap = [&](int a, int b) {
        std::swap(values[a], values[b]);
        std::swap(idx[a], idx[b]);
    };
    while (lo < hi) {
        // The random pivot waits at lo during the scan. Slots lo + 1 to m hold the values below
        // it, so swapping lo with m puts it in its final place: 3, 1, 2 with pivot 3 becomes 2, 1,
        // 3.
        swap(lo, modelRandomInt(lo, hi));
        int m = lo;
        for (int j = lo + 1; j <= hi; ++j)
            if (values[j] < values[lo]) swap(++m, j);
        swap(lo, m);
        // Recursion takes the left part and the loop goes on with the right part. The pivot at m
        // belongs to neither, so both shrink.
        sortByValue(values, idx, lo, m - 1);
        lo = m + 1;
    }
}

// Returns the activity indices in the order given by the initial values, in a malloc'd array that
// the caller frees. The result stays null with count 0 when no order is given or only some
// activities have one.
void SchedulingProblemData::initialOrder(int** out, int* count) {
    *out = nullptr;
    *count = 0;
    // The first and last positions are the source and sink activities, which take no part in the
    // order.
    const int inner = activityVars.count - 2;
    if (inner <= 0) return;
    std::vector<double> values;
    std::vector<int> idx;
    for (int i = 1; i <= inner; ++i) {
        const PGVar* o = orderVars[i];
        if (o->initialOrder <= 0) continue;
        values.push_back(o->getValue());
        idx.push_back(i);
    }
    if (values.empty()) return;
    // An order given for only some activities is dropped with a warning, while having none at all
    // is silent.
    if (static_cast<int>(values.size()) < inner) {
        warn(353, "警告: 全ての Activity に対し初期値に作業リストが与えられていません．初期値設定は無効です.\n");
        return;
    }
    sortByValue(values.data(), idx.data(), 0, inner - 1);
    // Sorted, the values must be exactly 1 to inner, which catches gaps and duplicates alike.
    // Values 2, 3, 1 for activities 1, 2, 3 sort to 1, 2, 3 with idx 3, 1, 2, so activity 3 comes
    // first. Values 1, 1, 2 stop at the second entry.
    for (int k = 0; k < inner; ++k)
        if (values[k] != k + 1)
            stop(359, "初期値に与えられた順番が不正です(順番は 1 始まりで全ての Activity に対し与えて下さい．\n");
    *out = static_cast<int*>(std::malloc(sizeof(int) * inner));
    for (int k = 0; k < inner; ++k) (*out)[k] = idx[k];
    *count = inner;
}

// Checks that each initial mode is among the candidates of its activity. The two arrays have the
// layout made by buildModeCandidates: activity i owns the entries from candidateStart[i] up to
// candidateStart[i + 1].
void SchedulingProblemData::checkInitialModes(const int* candidateStart, const int* candidateModes) {
    int* modes = nullptr;
    int n = 0;
    initialModes(&modes, &n);
    const int nModes = modeSet ? modeSet->getnElem() : 0;
    for (int k = 0; k < n; ++k) {
        int m = modes[k];
        // Entries of -2 are not checked.
        if (m == -2) continue;
        // The initial modes leave out the source activity, so entry k belongs to activity k + 1.
        const int i = k + 1;
        // The count of modeSet stands for the dummy mode (candidate -1).
        const int wanted = m == nModes ? -1 : m;
        bool found = false;
        // With three modes, 3 is looked up as -1, while 4 or a direct -1 fails without a search.
        if (m >= 0 && m <= nModes)
            for (int c = candidateStart[i]; c < candidateStart[i + 1] && !found; ++c)
                found = candidateModes[c] == wanted;
        if (found) continue;
        std::free(modes);
        const std::string text = mode_text(modeSet, m);
        const std::string act = name_of(activityVars[i]);
        stop(354, "初期値に与えられた" + text + "を " + act + " は取り得る事が出来ません\n", text.c_str(), act.c_str());
    }
    std::free(modes);
}

// ---------------------------------------------------------------- indicators

ElemValue* SchedulingProblemData::modeValueAt(ExprNode* mode, ElemNode* modeIndex) {
    auto* arc = new ExprArc(mode, modeIndex);
    PGExpr* g = arc->eval(1);
    // The reference keeps the evaluated expression alive until its value has been copied into v.
    g->incRef_count();
    Value v;
    v.readFrom(g);
    g->decRef_count();
    auto* out = new ElemValue(1, 0);
    if (v.getType() == VT_TEXT) {
        // The program's text comes quoted.
        std::string t = v.textValue();
        // The quotes must go, or the text would not match the unquoted names in the mode sets. A
        // text of one character is left alone.
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
        (*out)[0].setText(t.c_str());
    } else {
        // Numeric modes are cut towards zero, so 2.9 selects mode 2.
        const double d = v.getType() == VT_INT ? v.intValue() : v.doubleValue();
        (*out)[0] = Value(static_cast<int>(std::trunc(d)));
    }
    return out;
}

void SchedulingProblemData::expandModeIndicator(ModeIndicatorDecl* b, SchedList<PGVar*>& indicators,
                                                SchedList<PGVar*>& acts, SchedList<ElemValue*>& modes) {
    b->area = sched_fresh_area(b->area);
    // Handles one index tuple; t is null for an indicator without an index area.
    auto visit = [&](const ElemValue* t) {
        PGVar* act = nullptr;
        {
            auto* arc = new ExprArc(b->activity, b->activityIndex);
            PGExpr* g = arc->eval(1);
            g->incRef_count();
            (void)g->getValue();
            act = g->asVariable();
            g->decRef_count();
        }
        ElemValue* mode = modeValueAt(b->mode, b->modeIndex);
        // Only the pairs of an activity and one of its own modes.
        const int a = act ? indexOf(act) : -1;
        // The test a < 0 must come before modeSets[a] is read. A rejected pair frees its mode here
        // and creates no indicator variable.
        if (!act || act->kind != kSchedActivity || a < 0 || !modeSets[a]->includes(*mode)) {
            delete mode;
            return;
        }
        PGVar* v = sched_variable_at(b->node, t);
        v->kind = kSchedIndicator;
        act->kind = kSchedActivity;
        // The three lists grow together, so position j names one indicator, its activity and its
        // mode. checkProduct depends on this. The appended mode now belongs to the list.
        indicators.append(v);
        acts.append(act);
        modes.append(mode);
    };
    if (!b->area) {
        visit(nullptr);
        return;
    }
    // Each tuple is made current for the index elements, so that the
    // activity's and the mode's subscripts follow it.
    ExprAreaWalk* walk = expr_graph_ops().newWalk(b->area, 1);
    ElemValue t;
    for (bool more = walk->first(t); more; more = walk->next(t)) visit(&t);
    delete walk;
}

void SchedulingProblemData::buildModeIndicators() {
    for (int i = 0; i < modeIndicatorDecls.count; ++i)
        expandModeIndicator(modeIndicatorDecls[i], booleanVars, booleanActivity, booleanMode);
}

// Lists the allowed modes of every activity one after another. With one mode for activity 0 and
// two for activity 1, candidateStart is 0, 1, 3. The arrays allocated here come from malloc, and
// freeCandidates releases the whole result.
void SchedulingProblemData::buildModeCandidates(SchedCandidates& out) {
    const int n = activityVars.count;
    const int nModes = modeSet ? modeSet->getnElem() : 0;
    out.nActivities = n;
    out.candidateStart = static_cast<int*>(std::malloc(sizeof(int) * (n + 1)));
    std::vector<int> candidates;
    // An element missing from modeSet gets -1, which is also the candidate code of the dummy mode.
    auto position = [&](const ElemValue& v) { return modeSet ? modeSet->getElemPos(v) : -1; };
    for (int i = 0; i < n; ++i) {
        out.candidateStart[i] = static_cast<int>(candidates.size());
        const PGVar* v = activityVars[i];
        ConstSetNode* own = modeSets[i];
        // Only a fixing with weight -1, the hard one, narrows the activity to a single candidate.
        // With another weight all its own modes stay available.
        if (v->schedFixed && v->fixWeight == -1.0) {
            const int f = static_cast<int>(v->getValue());
            bool found = false;
            // The fixed position counts in modeSet, but the activity's own set may be smaller or
            // ordered differently, so each of its elements is translated before comparing.
            for (int k = 0; k < own->getnElem() && !found; ++k) {
                const ElemValue e = own->getElemValue(k);
                // Position count is the dummy mode: it matches "DummyMode".
                found = f == nModes ? sched_is_dummy_mode(e) : (f >= 0 && f < nModes && position(e) == f);
            }
            if (!found) {
                const std::string text = mode_text(modeSet, f);
                const std::string act = name_of(v);
                stop(354, "初期値に与えられた " + text + " を " + act + " は取り得る事が出来ません\n", text.c_str(),
                     act.c_str());
            }
            candidates.push_back(f == nModes ? -1 : f);
            continue;
        }
        for (int k = 0; k < own->getnElem(); ++k) candidates.push_back(position(own->getElemValue(k)));
    }
    // The extra last entry closes the final activity's range, so readers can use i + 1 for every
    // activity.
    out.candidateStart[n] = static_cast<int>(candidates.size());
    out.candidateModes = nullptr;
    if (!candidates.empty()) {
        out.candidateModes = static_cast<int*>(std::malloc(sizeof(int) * candidates.size()));
        std::memcpy(out.candidateModes, candidates.data(), sizeof(int) * candidates.size());
    }
    copyIntList(dueDates, &out.dueDates);
    copyActivityNames(&out.activityNames);
}

void SchedulingProblemData::freeCandidates(SchedCandidates& c) {
    std::free(c.candidateModes);
    std::free(c.candidateStart);
    std::free(c.dueDates);
    freeStringArray(&c.activityNames, c.nActivities);
    // The reset comes last because freeing the names still needs nActivities.
    c = SchedCandidates();
}

// ---------------------------------------------------------------- terms and rows

int SchedulingProblemData::termCodeOf(const PGVar* v) {
    switch (v->kind) {
        case kSchedActivity:
            stop(255,
                 "一般の制約式に Activity は用いられません.startTime, endTime, processTime に対して記述して下さい\n");
        case kSchedIndicator:
            return 1;
        case kSchedStart:
            return 2;
        case kSchedEnd:
            return 3;
        case kSchedProcess:
            return 4;
        case kSchedOrder:
            return 5;
        default:
            return 6;
    }
}

// Turns a bound into an integer row sense by moving the constant to the right-hand side. Sense 1
// is a lower bound, -1 an upper bound, 0 an equality and 2 a range.
RowSense SchedulingProblemData::rowSense(const Bound& b, double constant, const char* rowName) {
    RowSense r;
    // The constant and the bound are each cut towards zero before subtracting: a lower bound of
    // 7.9 with constant 2.5 gives 7 - 2 = 5.
    const int c = static_cast<int>(constant);
    double fixed = 0.0;
    switch (b.kind) {
        case 4:
            // Returns before present is set to 1, so this kind yields no translated row.
            return r;
        case 0:
            r.sense = 1;
            r.rhs = static_cast<int>(b.lower) - c;
            break;
        case 1:
            r.sense = -1;
            r.rhs = static_cast<int>(b.upper) - c;
            break;
        case 2:
        case 3:
            // A two-sided bound becomes an equality when it is fixed to one value. Otherwise both
            // sides are kept: 2 to 8 with constant 1 gives rhs 1 and rhs2 7.
            if (b.fixedValue(&fixed)) {
                r.sense = 0;
                r.rhs = static_cast<int>(b.upper) - c;
            } else {
                r.sense = 2;
                r.rhs = static_cast<int>(b.lower) - c;
                r.rhs2 = static_cast<int>(b.upper) - c;
            }
            break;
        case 5:
        case 6:
            stop(317, "completionTime, tardiness 以外は Objective に設定する事は出来ません.\n");
        default: {
            const std::string n = rowName ? rowName : "";
            stop(243, "制約" + n + "は rcpsp では扱う事は出来ません.\n", n.c_str());
        }
    }
    r.present = 1;
    return r;
}

// Accepts only the product of an indicator and a time or order variable of the same activity;
// every other pair ends the run.
SchedProduct SchedulingProblemData::checkProduct(const PGVar* a, const PGVar* b, const char* rowName) {
    const int ka = a->kind, kb = b->kind;
    // Matches the two kinds in either order, so each forbidden product needs one test.
    auto pair = [&](int x, int y) { return (ka == x && kb == y) || (ka == y && kb == x); };
    if (pair(kSchedActivity, kSchedActivity))
        stop(328, "rcpsp では一般の制約式において Activity 同士の積は記述できません.\n");
    if (pair(kSchedActivity, kSchedStart))
        stop(329, "rcpsp では一般の制約式において Activity と Activity.startTime の積は記述できません.\n");
    if (pair(kSchedActivity, kSchedEnd))
        stop(333, "rcpsp では一般の制約式において Activity と Activity.endTime の積は記述できません.\n");
    if (pair(kSchedStart, kSchedStart))
        stop(331, "rcpsp では一般の制約式において Activity.startTime と Activity.startTime の積は記述できません.\n");
    if (pair(kSchedStart, kSchedEnd))
        stop(330, "rcpsp では一般の制約式において Activity.startTime と Activity.endTime の積は記述できません.\n");
    if (pair(kSchedEnd, kSchedEnd))
        stop(332, "rcpsp では一般の制約式において Activity.endTime と Activity.endTime の積は記述できません.\n");
    if (pair(kSchedIndicator, kSchedIndicator))
        stop(251, "rcpsp では一般の制約式において Boolean 同士の積は記述できません.\n");
    // Two indicators have already been refused, so exactly one of the factors is an indicator
    // here.
    if (ka == kSchedIndicator || kb == kSchedIndicator) {
        const PGVar* ind = ka == kSchedIndicator ? a : b;
        const PGVar* other = ka == kSchedIndicator ? b : a;
        const int code = termCodeOf(other);  // an activity variable stops here (255)
        // The indicator's index also selects its activity and its mode in the parallel lists
        // filled by expandModeIndicator.
        const int j = indexOf(ind);
        const PGVar* act = j >= 0 && j < booleanActivity.count ? booleanActivity[j] : nullptr;
        const int activity = act ? indexOf(act) : -1;
        if (activity < 0 || indexOf(other) != activity)
            stop(252, "一般の制約式の Boolean と startTime, endtime, processTime の積の Activity が異なります\n");
        const ElemValue& mode = *booleanMode[j];
        int pos = modeSet ? modeSet->getElemPos(mode) : -1;
        // A mode outside modeSet is accepted only if it is the dummy mode, which is passed on as
        // -1.
        if (pos < 0) {
            if (!sched_is_dummy_mode(mode)) {
                const std::string t = sched_quoted(mode);
                stop(250, "Boolean で指定しているモード \"" + t + "\"は定義されていません.\n", t.c_str());
            }
            pos = -1;
        }
        SchedProduct p;
        p.activity = activity;
        p.mode = pos;
        p.code = code;
        return p;
    }
    // No conversion exists for any other pair: refusing it keeps its terms
    // from being dropped silently.
    const std::string n = rowName ? rowName : "";
    stop(243, "制約" + n + "は rcpsp では扱う事は出来ません.\n", n.c_str());
}

// Translates an indicator's mode to the engine's number, or to -1 for the dummy mode, and ends the
// run when the activity cannot take it.
int SchedulingProblemData::checkIndicatorMode(int activity, const ElemValue& mode, const int* candidateStart,
                                              const int* candidateModes, bool onlyDummyRule) {
    int pos = modeSet ? modeSet->getElemPos(mode) : -1;
    if (pos >= 0) {
        // The engine may number an activity's modes differently. Without an entry the position in
        // modeSet is used unchanged.
        auto it = engineModeOf.find({activity, pos});
        if (it != engineModeOf.end()) pos = it->second;
    }
    // With onlyDummyRule set, the candidate lists are not read and only the test for unknown modes
    // remains.
    if (!onlyDummyRule) {
        const int wanted = pos >= 0 ? pos : -1;
        bool found = false;
        for (int c = candidateStart[activity]; c < candidateStart[activity + 1] && !found; ++c)
            found = candidateModes[c] == wanted;
        if (!found) {
            const std::string act = name_of(activityVars[activity]);
            const std::string t = sched_quoted(mode);
            if (say(340, act.c_str(), t.c_str()))
                MsgStream << "Boolean で指定された " << act.c_str() << " はモード " << t.c_str()
                          << " を取る事が出来ません\n";
            fatal_exit();
        }
    }
    // Up to here an unknown mode and the dummy mode both count as -1, so an unknown one could
    // match a dummy candidate. Comparing the mode itself tells them apart.
    if (pos < 0 && !sched_is_dummy_mode(mode)) {
        const std::string t = sched_quoted(mode);
        stop(250, "Boolean で指定しているモード \"" + t + "\"は定義されていません.\n", t.c_str());
    }
    return pos < 0 ? -1 : pos;
}

// ---------------------------------------------------------------- final checks

void SchedulingProblemData::warnZeroCapacities(const SchedCapacityRows& caps, int) {
    const int nRows = static_cast<int>(caps.capacityResource.size());
    for (int r = 0; r < nRows && r + 1 < static_cast<int>(caps.capacityRowStart.size()); ++r) {
        bool positive = false;
        for (int k = caps.capacityRowStart[r]; k < caps.capacityRowStart[r + 1] && !positive; ++k)
            positive = caps.capacityValues[k] > 0;
        if (positive) continue;
        const int p = caps.capacityResource[r];
        const std::string t =
            resourceSet && p >= 0 && p < resourceSet->getnElem() ? sched_quoted(resourceSet->getElemValue(p)) : "";
        warn(283, "警告: 資源" + t + "が全スケジュール期間において ResourceCapacity の値が 0 となっています\n",
             t.c_str());
    }
}

// Weight -1 marks a hard row. Engine 0 refuses it and takes weights from 0 up; engine 1 treats
// every row as hard, so it accepts -1 and only warns about positive weights. Values below -1 stop
// either engine.
void SchedulingProblemData::checkRowWeights(int engine, const std::vector<int>& weights) {
    for (int w : weights) {
        if (engine == 0 && w == -1)
            stop(284, "rcpsp は一般の制約式を hard 制約として扱えません(十分大きな重みを与える必要があります)\n");
        if (w < -1) stop(285, "一般の制約式に負の重みが与えられています\n");
        if (engine == 1 && w > 0)
            warn(286, "警告: 納期最小化では一般の制約式に重みを与える事は出来ません(全て hard制約として扱われます)\n");
    }
}

void SchedulingProblemData::checkObjectiveWeight(int engine, int w) {
    // Without a tardiness objective or a wish for the Marvek engine there is no objective weight
    // to check.
    if (!hasTardinessObjective() && !wantsMarvek()) return;
    if (engine == 0) {
        if (w == -1) stop(289, "目的関数 は hard 制約として扱う事は出来ません\n");
        if (w < -1) stop(288, "目的関数の重みに負の値が与えられています\n");
        return;
    }
    // Engine 1 does not use a weight, so any value other than 1 brings a warning, not a stop.
    if (w != 1) warn(290, "警告: 納期最小化に対して重みを設定する事は出来ません\n");
}

// Engine 0 takes positive weights as well as -1 and -2, so 0 and -3 stop the run. Engine 1 ignores
// weights and warns once, at the first one that is neither -1 nor -2.
void SchedulingProblemData::checkResourceWeights(int engine, const std::vector<int>& weights) {
    if (engine == 0) {
        for (int w : weights)
            if (w == 0 || w < -2)
                stop(291, "再生資源制約の重みは 0 より大きい値のみ与えられます(-1 は hard 制約とみなされます)\n");
        return;
    }
    for (int w : weights) {
        if (w == -1 || w == -2) continue;
        warn(292, "警告: 納期最小化時は資源制約に重みを設定する事は出来ません．全て hard 制約として扱われます\n");
        return;
    }
}

void SchedulingProblemData::checkDueDates(int engine) {
    if (engine != 1) return;
    bool any = false;
    // One real due date is enough. An empty list, or one holding only kNoDueDate, leads to the
    // warning.
    for (int i = 0; i < dueDates.count && !any; ++i) any = dueDates[i] != kNoDueDate;
    if (activityVars.count > 0 && any) return;
    warn(322,
         "警告: 目的関数に tardiness が設定されていますが，Activity に duedate "
         "が与えられていません．納期最小化は無効です"
         ".\n");
}

// The due-date route takes only rows made of indicators alone or precedence rows between two
// different activities. The other shapes end the run, apart from equalities, which get a warning.
void SchedulingProblemData::checkDueDateRestrictions(int engine, const SchedArrays& rows) {
    if (engine != 1) return;
    const char* const k293 =
        "納期最小化時の一般の制約式は異なる 2 つの Activity の先行関係か Boolean "
        "のみからなる制約以外の制約は扱えません\n";
    // Index 0 is the source activity and the last index the sink.
    const int last = activityVars.count - 1;
    const SchedFixRows& fix = rows.fix;
    for (int r = 0; r < fix.count(); ++r) {
        if (fix.activity[r] == 0) stop(325, "納期最小化時には sourceActivity は用いる事は出来ません.\n");
        if (fix.activity[r] == last) stop(326, "納期最小化時には sinkActivity は用いる事は出来ません.\n");
        if (fix.mode[r] == -1) stop(327, "納期最小化時には DummyMode は用いる事は出来ません.\n");
    }
    for (int code : fix.code)
        if (code != 1) stop(293, k293);
    const SchedLinearRows& lin = rows.lin;
    // termStart has one entry more than there are rows, and an empty one means no rows.
    const int nRows = lin.termStart.empty() ? 0 : static_cast<int>(lin.termStart.size()) - 1;
    for (int r = 0; r < nRows; ++r) {
        const int b = lin.termStart[r], e = lin.termStart[r + 1];
        bool indicator = false, time = false;
        for (int k = b; k < e; ++k) {
            if (lin.termCode[k] == 1) indicator = true;
            if (lin.termCode[k] >= 2 && lin.termCode[k] <= 5) time = true;
        }
        if (indicator && time) stop(293, k293);
        // A row of indicators alone is allowed whatever its coefficients, so the precedence tests
        // below do not apply to it.
        if (indicator) continue;
        // A precedence is a difference of exactly two terms, with coefficients 1 and -1 in either
        // order.
        const bool plusMinus = e - b == 2 && ((lin.termCoef[b] == 1 && lin.termCoef[b + 1] == -1) ||
                                              (lin.termCoef[b] == -1 && lin.termCoef[b + 1] == 1));
        if (!plusMinus) stop(293, k293);
        // Linear rows carry no sense themselves; lin.row gives the index under which it is stored.
        const int f = r < static_cast<int>(lin.row.size()) ? lin.row[r] : -1;
        if (f >= 0 && f < static_cast<int>(lin.sense.size()) && lin.sense[f] == 0) {
            warn(294, "警告: 納期最小化時は等式制約を扱う事は出来ません．不等式制約を連立させます\n");
            continue;
        }
        const bool same = lin.termActivity[b] == lin.termActivity[b + 1];
        // Only start and end times, codes 2 and 3, can form a precedence. The start of activity 3
        // minus the end of activity 2 passes; a process time, code 4, does not.
        const bool order = lin.termCode[b] >= 4 || lin.termCode[b + 1] >= 4;
        if (same || order) stop(293, k293);
    }
    if (!rows.prod.coef.empty()) stop(296, "納期最小化時は一般の制約式で Boolean と Activity を混合する事は出来ません.\n");
}

void SchedulingProblemData::checkModeOrders(const std::vector<int>& first, const std::vector<int>& second) {
    for (size_t k = 0; k < first.size() && k < second.size(); ++k) {
        const int a = first[k], b = second[k];
        // The mode counts are compared first. An activity paired with itself always passes that
        // test, so it reaches message 347 below.
        if (modeSets[a]->getnElem() != modeSets[b]->getnElem()) {
            const std::string na = name_of(activityVars[a]), nb = name_of(activityVars[b]);
            stop(346,
                 "modeOrder 制約に与えられた 2 つの Activity " + na + ", " + nb + " の取り得るモードの数が異なります\n",
                 na.c_str(), nb.c_str());
        }
        if (a == b) stop(347, "can't give same Activity to moderOrder\n");
    }
}

// Repeats the sign test of checkFixedTimes without needing a horizon, with the same two messages.
void SchedulingProblemData::checkNegativeFixedTimes() {
    for (int i = 0; i < activityVars.count; ++i) {
        const std::string n = name_of(activityVars[i]);
        if (startVars[i]->schedFixed && startVars[i]->getValue() < 0.0)
            stop(349, "開始時刻を負の値で固定する事は出来ません(" + n + ").\n", n.c_str());
        if (endVars[i]->schedFixed && endVars[i]->getValue() < 0.0)
            stop(350, "終了時刻を負の値で固定する事は出来ません(" + n + ").\n", n.c_str());
    }
}

// Runs the checks on the finished rows in a fixed order, so the first one that stops decides the
// message the user sees. Warnings from earlier checks have been given by then.
void SchedulingProblemData::finalChecks(int, int engine, const SchedArrays& rows) {
    checkRowWeights(engine, rows.fix.weight);
    checkRowWeights(engine, rows.generalWeights);
    checkObjectiveWeight(engine, rows.objectiveIntWeight);
    checkResourceWeights(engine, rows.caps.capacityWeights);
    checkDueDates(engine);
    checkDueDateRestrictions(engine, rows);
    if (engine == 1 && !rows.rel.immediatePred.empty()) stop(295, "納期最小化時は直前先行制約は定義出来ません\n");
    checkModeOrders(rows.rel.modeOrderFirst, rows.rel.modeOrderSecond);
    checkNegativeFixedTimes();
}
