// Rows of one term: bounds of the scheduling variables and soft fixings of
// modes and start times.
#include <cmath>
#include <string>

#include "expr/pgvar.h"
#include "graph/elem_value.h"
#include "model/bound.h"
#include "model/sched_problem.h"
#include "model/system.h"
#include "runtime/msg.h"

namespace {

[[noreturn]] void stop(int no, const char* own) {
    if (message1(no)) MsgStream << own;
    fatal_exit();
}

}  // namespace

// Collects rows from three sources: bounds, soft mode fixings and soft start times. With engine 1
// a weighted fixing ends the run; with engine 0 a positively weighted completion time does.
void SchedulingProblemData::buildFixRows(int engine, System* system, const SchedCandidates& candidates,
                                         int defaultWeight, SchedFixRows& out) {
    // The caller's rows may already hold entries, so only the growth is added to nSoftConstraints
    // at the end.
    const int before = out.count();
    // Bounds of the model's variables.
    const int nVars = system ? system->NumVars() : 0;
    for (int i = 0; i < nVars; ++i) {
        const Bound* b = system->getVarBoundRec(i);
        PGVar* v = system->getVarPGVar(i);
        if (!b || !v || b->kind == 4) continue;
        const char* name = v->getName() ? v->getName() : "";
        const double w = v->boundWeight;
        if (w - std::trunc(w) > 0.0 && message2(307, name))
            MsgStream << "警告: 一般の制約式 \"" << name << "\"に与えられた重みに実数のものがあります．整数に切り捨てます.\n";
        int weight = static_cast<int>(w);
        // A weight cut down to 0 falls back to the default: 2.7 warns and gives 2, while 0.4 warns
        // and gives defaultWeight.
        if (weight == 0) weight = defaultWeight;
        const RowSense r = rowSense(*b, 0.0, name);
        const int code = termCodeOf(v);  // an activity variable stops here
        // The mode stays -2 for a row that concerns the activity's times and not one of its modes;
        // the start rows below pass the same value.
        int activity = 0, mode = -2;
        if (v->kind == kSchedIndicator) {
            // The indicator's position leads through the parallel lists booleanActivity and
            // booleanMode to the activity and mode it stands for.
            const int j = indexOf(v);
            activity = indexOf(booleanActivity[j]);
            mode = checkIndicatorMode(activity, *booleanMode[j], candidates.candidateStart, candidates.candidateModes,
                                      false);
        } else {
            activity = indexOf(v);
        }
        out.add(activity, mode, code, weight, r.sense, r.rhs, r.rhs2);
    }
    // Soft mode fixings: every other candidate gets a row against it.
    for (int a = 0; a < activityVars.count; ++a) {
        const PGVar* v = activityVars[a];
        const int w = static_cast<int>(v->fixWeight);
        // A weight of -1 marks a hard fixing, which gets no soft row.
        if (!v->schedFixed || w == -1) continue;
        if (engine == 1) stop(338, "納期最小化時は fixActivity に重みを与える事は出来ません\n");
        int fixedMode = static_cast<int>(v->getValue());
        // buildFixedModes may have renumbered this activity's candidates, so the fixed mode is
        // translated before the comparison. With candidates 0, 1, 2 and mode 1 fixed, rows arise
        // against 0 and 2.
        auto it = engineModeOf.find({a, fixedMode});
        if (it != engineModeOf.end()) fixedMode = it->second;
        for (int c = candidates.candidateStart[a]; c < candidates.candidateStart[a + 1]; ++c)
            if (candidates.candidateModes[c] != fixedMode) out.add(a, candidates.candidateModes[c], 1, w, -1, 0);
    }
    // Soft start times: a row "start <= t"; soft completion times are refused.
    for (int a = 0; a < activityVars.count; ++a) {
        const PGVar* s = startVars[a];
        const PGVar* e = endVars[a];
        if (engine == 0 && e->schedFixed && e->fixWeight > 0.0)
            stop(339, "fixActivity に重みを与えた場合は終了時刻の固定は出来ません\n");
        if (s->schedFixed && s->fixWeight > 0.0) {
            if (engine == 1) stop(338, "納期最小化時は fixActivity に重みを与える事は出来ません\n");
            out.add(a, -2, 2, static_cast<int>(s->fixWeight), -1, static_cast<int>(s->getValue()));
        }
    }
    nSoftConstraints += out.count() - before;
}
