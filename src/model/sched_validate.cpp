// The validation of a scheduling model: the checks and builders in their
// order, from the declarations to the arrays an engine reads.
#include <cmath>
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "kelvo/kelvo_prm.h"
#include "model/sched_problem.h"
#include "model/system.h"
#include "runtime/msg.h"

namespace {

void warn(int no, const char* own, const char* a1 = nullptr) {
    const int ask = a1 ? message2(no, a1) : message1(no);
    if (ask) MsgStream << own;
}

[[noreturn]] void stop(int no, const char* own) {
    warn(no, own);
    fatal_exit();
}

bool has_fraction(double v) { return v - std::trunc(v) > 0.0; }

}  // namespace

void SchedulingProblemData::validate(int engine, int level, const std::vector<double>& rowWeights,
                                     SchedArrays& out) {
    if (level == 0) engine = marvekFlag ? 1 : 0;
    resetDerivedData();
    // What an earlier validation derived from the fixings starts afresh.
    modelModeOf.clear();
    engineModeOf.clear();
    nSoftConstraints = 0;
    buildModeAndResourceSets();
    out.modeSetCount = modeSet ? modeSet->getnElem() : 0;
    expandActivities();
    checkModeFixings();
    buildModeIndicators();
    if (level == 1) addDummyModeDomains();
    buildRequirementProfiles(out.modes);
    buildCapacityProfiles(out.caps);
    buildModeCandidates(out.cands);
    checkFixedTimes(out.caps.horizon);
    const int modelResources = resourceSet ? resourceSet->getnElem() : 0;
    if (engine == 0) buildFixedModes(out.modes, out.caps, out.cands);
    const int before = out.caps.horizon;
    extendHorizon(out.caps, out.modes.modeDurations);
    // A fixing resource stays available only at its fixed time: its added
    // units hold nothing, so a hard-fixed activity cannot move past the
    // horizon.
    SchedCapacityRows& caps = out.caps;
    for (size_t r = 0; r < caps.capacityResource.size(); ++r) {
        if (caps.capacityResource[r] < modelResources) continue;
        for (int k = caps.capacityRowStart[r] + before; k < caps.capacityRowStart[r + 1]; ++k)
            caps.capacityValues[static_cast<size_t>(k)] = 0;
    }

    // The objective's activity and weight.
    out.objectiveIntWeight = -1;
    out.objectiveActivity = objectiveVar ? indexOf(objectiveVar) : -1;
    objectiveWeight = g_kelvoPrm.defaultObjectiveWeight;
    if (objectiveVar) {
        if (has_fraction(objectiveWeight))
            warn(308, "警告: 目的関数(MinimizeSpan) に与えられた重みに実数のものがあります．整数に切り捨てます.\n");
        if (objectiveWeight == 0.0) stop(289, "目的関数(MinimizeSpan)は hard 制約として扱う事は出来ません\n");
    }
    out.objectiveIntWeight = static_cast<int>(objectiveWeight);

    System* system = current_system();
    const int defaultWeight = static_cast<int>(g_kelvoPrm.defaultConstraintWeight);
    buildFixRows(engine, system, out.cands, defaultWeight, out.fix);
    buildLinearRows(engine, system, out.cands, out.lin);
    checkInitialModes(out.cands.candidateStart, out.cands.candidateModes);

    // Weights of the general rows; a row without a recorded weight takes 0
    // and so the default, the extra rows of engine 1 are hard.
    const int nFuncs = system ? system->NumFuncs() : 0;
    out.generalWeights.assign(out.lin.nModelRows, -1);
    for (int i = 0; i < out.lin.nModelRows && i < nFuncs; ++i) {
        const double w = i < static_cast<int>(rowWeights.size()) ? rowWeights[i] : 0.0;
        if (has_fraction(w) && level == 1) {
            const char* name = system->getFuncName(i);
            const std::string n = name ? name : "";
            const std::string own =
                "警告: 一般の制約式 \"" + n + "\"に与えられた重みに実数のものがあります．整数に切り捨てます.\n";
            warn(307, own.c_str(), n.c_str());
        }
        int entry = static_cast<int>(w);
        if (entry == 0) entry = defaultWeight;
        out.generalWeights[i] = entry;
    }
    buildProductRows(system, out.prod);

    // The relation steps count on from the equation list's capacity.
    const int c = system ? static_cast<int>(system->equations.capacity) : 0;
    relationProgressTotal = c + countPrecedences() + countImmediatePrecedences();
    relationStep = c - 1;
    buildPrecedences(engine, out.rel);
    buildImmediatePrecedences(out.rel);
    if (engine == 1 && modeOrders.count > 0) stop(345, "納期最小化時は modeOrder 制約を定義出来ません\n");
    buildModeOrders(out.rel);

    if (!objectiveVar && !marvekFlag && out.fix.count() == 0 && out.lin.nModelRows == 0 && level == 1)
        warn(312, "警告: rcpsp において目的関数も一般の制約式も定義されていません.\n");
    warnUnusedModes(level);
    checkModesWithoutData(level);
    warnZeroCapacities(out.caps, level);
    finalChecks(level, engine, out);
}

void SchedulingProblemData::freeArrays(SchedArrays& a) {
    freeCandidates(a.cands);
    a = SchedArrays();
}
