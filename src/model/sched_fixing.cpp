// The fixing step of the rcpsp route: a hard-fixed start or completion
// time becomes a mode per candidate plus a resource of capacity 1 only at
// the fixed time, so that the engine can place the activity nowhere else.
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "model/sched_model_eval.h"
#include "model/sched_problem.h"
#include "runtime/msg.h"

namespace {

// A weight of -1 means that the fixing must hold; other weights belong to the soft rows of
// buildFixRows.
bool hard(const PGVar* v) { return v->schedFixed && static_cast<int>(v->fixWeight) == -1; }

std::string plain_text(const ElemValue& v) {
    char buf[1024];
    return v.nDim > 0 ? v[0].toText(sizeof buf, buf) : "";
}

}  // namespace

// New mode rows and resources are appended and the model's own rows stay untouched, since other
// activities may use the same modes. Must run before initialModes, storeModes and buildFixRows use
// the translation maps filled here.
void SchedulingProblemData::buildFixedModes(SchedModeRows& modes, SchedCapacityRows& caps,
                                            SchedCandidates& candidates) {
    const int nIn = modes.nModes;
    const int nModelResources = caps.nResources;
    const int h = caps.horizon;
    std::unordered_map<int, int> rowOf;  // mode number -> its row
    for (size_t r = 0; r < modes.modeIds.size(); ++r) rowOf.emplace(modes.modeIds[r], static_cast<int>(r));
    int made = 0, fixing = 0;
    for (int a = 0; a < activityVars.count && a < candidates.nActivities; ++a) {
        const PGVar* s = startVars[a];
        const PGVar* e = endVars[a];
        // The completion time's weight decides when both are fixed.
        const bool takesPart = e->schedFixed ? hard(e) : hard(s);
        if (!takesPart) continue;
        const bool startFixed = s->schedFixed != 0;
        // The start supplies the time when both are fixed, although the completion's weight has
        // decided whether the activity takes part.
        const int t = static_cast<int>(startFixed ? s->getValue() : e->getValue());
        const std::string actName = activityVars[a]->getName() ? activityVars[a]->getName() : "";
        // The unit before the completion would be -1, where no capacity can be placed.
        if (!startFixed && t == 0) {
            const std::string text = "終了時刻を 0 に固定する事は出来ません(" + actName + ").\n";
            if (message2(348, actName.c_str())) MsgStream << text.c_str();
            fatal_exit();
        }
        const int resource = nModelResources + fixing;
        for (int c = candidates.candidateStart[a]; c < candidates.candidateStart[a + 1]; ++c) {
            const int m = candidates.candidateModes[c];
            // Numbers begin at nIn + 1: with four modes, two candidates become 5 and 6, and the
            // final nModes is 7, one above the highest number.
            const int number = nIn + (++made);
            auto it = rowOf.find(m);
            const int row = it == rowOf.end() ? -1 : it->second;
            // A candidate without a row gets duration 0 and just the fixing resource's group.
            const int duration = row < 0 ? 0 : modes.modeDurations[row];
            modes.modeIds.push_back(number);
            modes.modeDurations.push_back(duration);
            // The row's groups: the model mode's, then the fixing resource's.
            if (modes.modeFirstGroup.empty()) modes.modeFirstGroup.push_back(0);
            // The offset arrays need a leading 0, because entries i and i + 1 bound the range of
            // item i.
            if (modes.groupFirstAmount.empty()) modes.groupFirstAmount.push_back(0);
            if (row >= 0) {
                // Copying reads by index while the same vectors grow; appending leaves the offsets
                // of the old row unchanged.
                for (int g = modes.modeFirstGroup[row]; g < modes.modeFirstGroup[row + 1]; ++g) {
                    modes.groupResource.push_back(modes.groupResource[g]);
                    for (int k = modes.groupFirstAmount[g]; k < modes.groupFirstAmount[g + 1]; ++k)
                        modes.groupAmounts.push_back(modes.groupAmounts[k]);
                    modes.groupFirstAmount.push_back(static_cast<int>(modes.groupAmounts.size()));
                }
            }
            modes.groupResource.push_back(resource);
            const size_t base = modes.groupAmounts.size();
            // Entry k is the use in the k-th unit of processing. For duration 3, a start fixed at
            // 5 gives 0,1,0,0 with capacity in unit 5; a completion fixed at 8 gives 0,0,0,1 with
            // capacity in unit 7.
            modes.groupAmounts.resize(base + duration + 1, 0);
            if (startFixed && duration >= 1) modes.groupAmounts[base + 1] = 1;
            if (!startFixed) modes.groupAmounts[base + duration] = 1;
            modes.groupFirstAmount.push_back(static_cast<int>(modes.groupAmounts.size()));
            modes.modeFirstGroup.push_back(static_cast<int>(modes.groupResource.size()));
            const std::string modeName =
                m >= 0 && modeSet && m < modeSet->getnElem() ? plain_text(modeSet->getElemValue(m)) : kDummyModeText;
            modes.modeNames.push_back(modeName + "_" + actName + "_fixed");
            // The key includes the activity because the same model mode gets another number for
            // each fixed activity.
            modelModeOf[{a, number}] = m;
            engineModeOf[{a, m}] = number;
            // The original mode must leave the candidates, or the engine could choose it and avoid
            // the fixing resource.
            candidates.candidateModes[c] = number;
        }
        // The fixing resource: capacity 1 at the fixed start, or in the
        // unit before the fixed completion.
        const int unit = startFixed ? t : t - 1;
        const size_t first = caps.capacityValues.size();
        // One value per unit of the horizon, 0 except at the fixed unit. A unit outside the
        // horizon leaves the whole row at 0.
        caps.capacityValues.resize(first + h, 0);
        if (unit >= 0 && unit < h) caps.capacityValues[first + unit] = 1;
        if (caps.capacityRowStart.empty()) caps.capacityRowStart.push_back(0);
        caps.capacityRowStart.push_back(static_cast<int>(caps.capacityValues.size()));
        caps.capacityResource.push_back(resource);
        caps.capacityWeights.push_back(-2);
        caps.resourceNames.push_back("dummy_" + actName + "_fixed");
        ++fixing;
    }
    if (made > 0) modes.nModes = nIn + 1 + made;
    caps.nResources = nModelResources + fixing;
}
