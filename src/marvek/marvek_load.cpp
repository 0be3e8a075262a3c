// Loading the validated scheduling model into a Marvek engine. The engine
// sees generated names only: "source", "sink", "a%d" for activity number k,
// "m%d" for mode number m (the dummy mode is "dummy"), "r%d" for resources.
#include <stdexcept>
#include <string>

#include "kelvo/kelvo_prm.h"
#include "marvek/marvek_impl.h"
#include "marvek/marvek_load.h"
#include "sched/sched_answer_check.h"
#include "sched/sched_arrays.h"
#include "sched/sched_report.h"

namespace {

std::string num(const char* prefix, int k) { return prefix + std::to_string(k); }

// Number -1 stands for the dummy mode, which marvek_create has already declared under its own
// name. The lookup goes by name, so declare_modes must have run before a real number is passed.
int mode_of(Marvek* e, int number) { return number == -1 ? e->findMode("dummy") : e->findMode(num("m", number)); }

// Element i of a vector, with the array's length checked.
int at(const std::vector<int>& v, int i) {
    if (i < 0 || static_cast<size_t>(i) >= v.size()) throw std::runtime_error("scheduling arrays: index out of range");
    return v[static_cast<size_t>(i)];
}

// Row r takes its values from capacityRowStart[r] up to, not including, capacityRowStart[r + 1].
// With row starts {0, 4} and values {9, 2, 2, 0}, the 9 of unit 0 is dropped, the series is {2, 2,
// 0}, and one call sets capacity 2 for periods 1 to 2. The zero run needs no call because a
// resource starts with capacity 0 everywhere.
void declare_resources(Marvek* e, const SchedCapacityRows& caps) {
    const int rows = static_cast<int>(caps.capacityResource.size());
    for (int r = 0; r < rows && r + 1 < static_cast<int>(caps.capacityRowStart.size()); ++r) {
        const int res = e->declareResource(num("r", caps.capacityResource[r]));
        // The row holds the units from 0; the engine's periods start at unit 1.
        const int from = caps.capacityRowStart[r] + 1, to = caps.capacityRowStart[r + 1];
        // A row with nothing after unit 0 sets no capacity, but its resource is declared by now,
        // so modes can still find it by name.
        if (from >= to) continue;
        const std::vector<int> series(caps.capacityValues.begin() + from, caps.capacityValues.begin() + to);
        const MarvekRuns runs = marvek_run_lengths(series);
        for (size_t k = 0; k < runs.values.size(); ++k)
            if (runs.values[k] != 0) e->setCapacity(res, runs.values[k], runs.firsts[k], runs.lasts[k]);
    }
}

// Each mode owns the groups from modeFirstGroup[i] up to modeFirstGroup[i + 1], and a group is the
// demand on one resource over the mode's units. The resources must be declared first, since groups
// find them by name.
void declare_modes(Marvek* e, const SchedModeRows& modes) {
    const int rows = static_cast<int>(modes.modeIds.size());
    for (int i = 0; i < rows; ++i) {
        if (modes.modeIds[i] == -1) continue;  // the dummy mode exists already
        const int duration = at(modes.modeDurations, i);
        const int m = e->declareMode(num("m", modes.modeIds[i]), duration);
        for (int g = at(modes.modeFirstGroup, i); g < at(modes.modeFirstGroup, i + 1); ++g) {
            const int res = e->findResource(num("r", at(modes.groupResource, g)));
            // The amounts start one place after this index: with duration 3 and first 10, entries
            // 11, 12 and 13 become units 1, 2 and 3.
            const int first = at(modes.groupFirstAmount, g);
            std::vector<int> series(static_cast<size_t>(duration > 0 ? duration : 0));
            for (int t = 1; t <= duration; ++t) series[static_cast<size_t>(t - 1)] = at(modes.groupAmounts, first + t);
            // The runs are passed with kind 0, amounts per unit of work, and type false, so that
            // occupy multiplies the amount by the number of units processed in a period.
            const MarvekRuns runs = marvek_run_lengths(series);
            // Unit u of the mode (from 1) is the period (u - 1, u] after its start.
            for (size_t k = 0; k < runs.values.size(); ++k)
                if (runs.values[k] != 0) e->setRequirements(m, res, runs.values[k], runs.firsts[k], runs.lasts[k], 0, false);
        }
    }
}

void set_objective_activity(Marvek* e, int objective, int n) {
    if (objective == -1) return;
    e->setDueDate(marvek_activity_index(e, objective, n), 0, true);
}

// Declares numbers 1 to n - 2, as the source and sink exist already. The ascending order matters:
// it gives number k the engine index k + 1, which the restart code relies on when it turns model
// numbers into indices.
void declare_activities(Marvek* e, const SchedCandidates& c, int objective) {
    const int n = c.nActivities;
    for (int k = 1; k <= n - 2; ++k) {
        const int a = e->declareActivity(num("a", k));
        for (int j = c.candidateStart[k]; j < c.candidateStart[k + 1]; ++j) e->addMode(a, mode_of(e, c.candidateModes[j]));
    }
    set_objective_activity(e, objective, n);
}

void declare_precedences(Marvek* e, const SchedRelations& rel, int n) {
    for (size_t i = 0; i < rel.precedencePred.size(); ++i) {
        // A missing lag counts as 0. Type 3 is what temporal_type gives for a completion followed
        // by a start.
        const int lag = rel.precedenceLag[i] == kNoLag ? 0 : rel.precedenceLag[i];
        e->addTemporal(marvek_activity_index(e, rel.precedencePred[i], n),
                       marvek_activity_index(e, rel.precedenceSucc[i], n), 3, lag);
    }
}

// Adds one constraint sum(sign * coefficient) <= rhs over the given terms.
struct NonRenewableRow {
    Marvek* e;
    int declare(int rhs) {
        const int c = e->declareNonRenewable();
        e->setNonRenewableCapacity(c, rhs);
        return c;
    }
};

// Each row bounds the 0/1 choice of activity a running in mode m. The engine knows only upper
// bounds, so a lower bound is negated on both sides: sense 1 with rhs 1 becomes -x <= -1, which
// forces the mode, while sense -1 with rhs 0 forbids it. Sense 0 needs both directions.
void declare_mode_constraints(Marvek* e, const SchedFixRows& fix, int n) {
    NonRenewableRow w{e};
    for (int i = 0; i < fix.count(); ++i) {
        const int a = marvek_activity_index(e, fix.activity[i], n);
        const int m = mode_of(e, fix.mode[i]);
        const int r = fix.rhs[i];
        switch (fix.sense[i]) {
        case -1: e->addNonRenewableTerm(w.declare(r), 1, a, m); break;
        case 0:
            e->addNonRenewableTerm(w.declare(r), 1, a, m);
            e->addNonRenewableTerm(w.declare(-r), -1, a, m);
            break;
        case 1: e->addNonRenewableTerm(w.declare(-r), -1, a, m); break;
        // A range: rhs is the lower bound and rhs2 the upper one.
        case 2:
            e->addNonRenewableTerm(w.declare(-r), -1, a, m);
            e->addNonRenewableTerm(w.declare(fix.rhs2[i]), 1, a, m);
            break;
        default: throw std::runtime_error("bound row: unknown sense");
        }
    }
}

// Temporal type from the term codes (2 start, 3 completion) of the
// predecessor and the successor.
int temporal_type(int predCode, int succCode) {
    if (predCode == 2) return succCode == 2 ? 0 : 1;
    return succCode == 3 ? 2 : 3;
}

// Rows without an indicator compare two activity times and become temporal links; the others
// restrict the mode choice and become non-renewable constraints. The terms are indexed by r, but
// the sense and right-hand sides by the row number lin.row[r].
void declare_general_constraints(Marvek* e, const SchedLinearRows& lin, int n) {
    NonRenewableRow w{e};
    for (int r = 0; r < lin.count(); ++r) {
        const int f = lin.row[r];
        const int sense = at(lin.sense, f);
        if (sense == kSenseFree) continue;
        const int rhsAt = at(lin.rhsStart, f);
        const int v = at(lin.rhs, rhsAt);
        const int b = lin.termStart[r], end = lin.termStart[r + 1];
        if (lin.hasIndicator[r] == 0) {
            // The length test comes first, so the second coefficient is read only when there are
            // exactly two terms.
            const bool shape = end - b == 2 && at(lin.termCoef, b) + at(lin.termCoef, b + 1) == 0 &&
                               (lin.termCoef[b] == 1 || lin.termCoef[b] == -1);
            for (int t = b; shape && t < end; ++t)
                if (lin.termCode[t] != 2 && lin.termCode[t] != 3) throw std::runtime_error("time row: unknown term");
            if (!shape) throw std::runtime_error("time row: two terms with coefficients 1 and -1 expected");
            const int plus = lin.termCoef[b] == 1 ? b : b + 1, minus = plus == b ? b + 1 : b;
            // Requires the time of term q to be at least the time of term p plus delay. A row plus
            // - minus <= 5 is therefore the link from plus to minus with delay -5, and plus -
            // minus >= 5 the link from minus to plus with delay 5.
            auto link = [&](int p, int q, int delay) {
                e->addTemporal(marvek_activity_index(e, lin.termActivity[p], n),
                               marvek_activity_index(e, lin.termActivity[q], n),
                               temporal_type(lin.termCode[p], lin.termCode[q]), delay);
            };
            switch (sense) {
            case -1: link(plus, minus, -v); break;
            case 1: link(minus, plus, v); break;
            case 0:
                link(plus, minus, -v);
                link(minus, plus, v);
                break;
            // For a range the first right-hand side is the lower bound and the one after it the
            // upper bound.
            case 2:
                link(plus, minus, -at(lin.rhs, rhsAt + 1));
                link(minus, plus, v);
                break;
            default: throw std::runtime_error("time row: unknown sense");
            }
            continue;
        }
        // Sign -1 goes with a negated capacity to express a lower bound: 2x + 3y >= 4 is stored as
        // -2x - 3y <= -4.
        auto addTerms = [&](int c, int sign) {
            for (int t = b; t < end; ++t) {
                // A variable of no activity (an indicator no activity can take) stays 0.
                if (lin.termActivity[t] < 0) continue;
                e->addNonRenewableTerm(c, sign * lin.termCoef[t], marvek_activity_index(e, lin.termActivity[t], n),
                                       mode_of(e, lin.termMode[t]));
            }
        };
        switch (sense) {
        case -1: addTerms(w.declare(v), 1); break;
        case 1: addTerms(w.declare(-v), -1); break;
        case 0: {
            const int c1 = w.declare(v), c2 = w.declare(-v);
            addTerms(c1, 1);
            addTerms(c2, -1);
            break;
        }
        case 2:
            addTerms(w.declare(-v), -1);
            addTerms(w.declare(at(lin.rhs, rhsAt + 1)), 1);
            break;
        default: throw std::runtime_error("mode row: unknown sense");
        }
    }
}

void set_due_dates(Marvek* e, const SchedCandidates& c) {
    if (!c.dueDates) return;
    for (int k = 0; k < c.nActivities; ++k)
        if (c.dueDates[k] != INF) e->setDueDate(marvek_activity_index(e, k, c.nActivities), c.dueDates[k], true);
}

}  // namespace

// Firsts are counted from 1, and the index just past a run equals its last position counted from
// 1. The series {2, 2, 0} gives (2, 1, 2) and (0, 3, 3); an empty series gives no runs.
MarvekRuns marvek_run_lengths(const std::vector<int>& series) {
    MarvekRuns out;
    const size_t length = series.size();
    size_t i = 0;
    while (i < length) {
        const int v = series[i];
        out.values.push_back(v);
        out.firsts.push_back(static_cast<int>(i) + 1);
        while (i < length && series[i] == v) ++i;
        out.lasts.push_back(static_cast<int>(i));
    }
    return out;
}

// The order of declaration fixes the source at index 0 and the sink at index 1; the restart code
// treats indices below 2 as these two. The caller owns the engine.
Marvek* marvek_create() {
    MarvekImpl* e = new MarvekImpl();
    const int dummy = e->declareMode("dummy", 0);
    e->addMode(e->declareActivity("source"), dummy);
    e->addMode(e->declareActivity("sink"), dummy);
    return e;
}

int marvek_activity_index(Marvek* engine, int k, int n) {
    if (k == 0) return engine->findActivity("source");
    if (k == n - 1) return engine->findActivity("sink");
    return engine->findActivity(num("a", k));
}

// Expects an engine fresh from marvek_create. The declarations go from resources to modes to
// activities to constraints, because each step looks up by name what the earlier ones declared.
void marvek_load_problem(Marvek* engine, int flag) {
    sched_report_message("RCPSP パラメータ設定中");
    SchedArrays a;
    sched_build_marvek_arrays(flag, &a);
    // Frees the arrays on return and also when a declaration below throws, as the range checks and
    // unknown senses do.
    struct Release {
        SchedArrays* a;
        ~Release() { sched_free_marvek_arrays(a); }
    } release{&a};
    const int n = a.cands.nActivities;
    // The model's names of the generated ones, for messages.
    if (auto* impl = dynamic_cast<MarvekImpl*>(engine)) {
        for (int number : a.caps.capacityResource)
            if (number >= 0 && number < static_cast<int>(a.caps.resourceNames.size()))
                impl->labels[num("r", number)] = a.caps.resourceNames[static_cast<size_t>(number)];
        for (size_t i = 0; i < a.modes.modeIds.size() && i < a.modes.modeNames.size(); ++i)
            if (a.modes.modeIds[i] != -1) impl->labels[num("m", a.modes.modeIds[i])] = a.modes.modeNames[i];
        for (int k = 1; k + 1 < n && a.cands.activityNames; ++k)
            if (a.cands.activityNames[k]) impl->labels[num("a", k)] = a.cands.activityNames[k];
    }
    declare_resources(engine, a.caps);
    declare_modes(engine, a.modes);
    declare_activities(engine, a.cands, a.objectiveActivity);
    declare_precedences(engine, a.rel, n);
    declare_mode_constraints(engine, a.fix, n);
    declare_general_constraints(engine, a.lin, n);
    set_due_dates(engine, a.cands);
    // Repeated because set_due_dates may have put another date on the same activity; the call with
    // date 0 has to come last.
    set_objective_activity(engine, a.objectiveActivity, n);
    // Without due dates the objective is the objective activity's completion.
    bool dueDates = false;
    for (int k = 0; a.cands.dueDates && k < n; ++k) dueDates = dueDates || a.cands.dueDates[k] < kNoDueDate;
    sched_keep_answer_problem(a, !dueDates);
    sched_report_parameters_set(n - 2, a.modes.nModes, a.caps.nResources, static_cast<int>(a.rel.precedencePred.size()),
                                0, a.lin.nModelRows, sched_wants_marvek() ? 1 : -1);
}
