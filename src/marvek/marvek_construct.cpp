// Schedule construction: the activities are placed one at a time in list
// order, each as early as its temporal constraints, its states and the
// residual capacities allow, with parallel processing and pauses within the
// limits of its mode.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "marvek/marvek_impl.h"

using IntervalImpl = MarvekImpl::IntervalImpl;

namespace {

constexpr int kViolation = 536870911;  // added to a trial's completion when it breaks a successor
// Incomplete schedules get objectives from here upwards, and buildSchedule throws when a weighted
// tardiness reaches it, so a complete schedule compares better than an incomplete one.
constexpr int64_t kFailed = 100000000;

// Times are computed in 64 bits and clamped before narrowing to int, so a large delay on a late
// time stops at INF instead of wrapping.
int64_t clampTime(int64_t t) { return std::min<int64_t>(std::max<int64_t>(t, -INF), INF); }

// Units of a pattern segment.
int64_t unitsOf(const ExecutionSegment& s) { return int64_t{s.end - s.start} * s.count; }

}  // namespace

// Sizes the lists to one slot per activity, with a negative n taken as 0. The empty patterns read
// as "not placed"; the objective and the found-at fields are left as they were.
void SolutionRecord::resize(int n) {
    const size_t m = static_cast<size_t>(std::max(n, 0));
    modes.assign(m, 0);
    prev.assign(m, 0);
    next.assign(m, 0);
    position.assign(m, 0);
    patterns.assign(m, {});
    blockerSets.assign(m, {});
    blockers.assign(m, {});
    penalised.clear();
    complete = false;
}

// Clears what an earlier build left, numbers the order, then calls construct until the order runs
// out or a placement fails. construct moves current itself: on to the next activity after a
// booking, back to an earlier one after a repair. The record must already be sized and hold a mode
// position per activity and an order that starts at activity 0.
void MarvekImpl::buildSchedule(SolutionRecord& record) {
    const int n = activities.size();
    for (Resource* r : resources) r->reset();
    for (State* s : states) s->reset();
    for (int a = 0; a < n; ++a) {
        record.patterns[static_cast<size_t>(a)].clear();
        record.blockerSets[static_cast<size_t>(a)].clear();
        record.blockers[static_cast<size_t>(a)].clear();
        Activity& act = *activities.at(a);
        act.earliestStart = 0;
        act.earliestCompletion = 0;
    }
    record.penalised.clear();
    record.complete = false;

    // Positions along the order; a malformed order stops after n steps.
    {
        int a = 0, pos = 0;
        while (a >= 0 && a < n && pos < n) {
            record.position[static_cast<size_t>(a)] = pos++;
            a = record.next[static_cast<size_t>(a)];
        }
    }

    placementCount = 0;
    int current = 0;
    int currentComponent = checkedAt(component, 0);
    int reached = 0;
    while (current >= 0 && current < n) {
        Activity& act = *activities.at(current);
        const int m = act.activityModes.size();
        // Picks a mode by trial runs. construct reads the mode from the record, so a candidate is
        // written there before its trial. The search starts at the present mode and wraps round:
        // with r = 2 and m = 3 it tries 2, 0, 1.
        if (act.autoSelect != 0 && m >= 2) {
            int& mode = record.modes[static_cast<size_t>(current)];
            const int r = mode;
            int kept = r;
            int keptResult = INF + 1;
            for (int j = 0; j < m; ++j) {
                mode = (r + j) % m;
                // construct raises both bounds even in a trial. Without the restore, the
                // completion bound's effect on the start under one mode would carry over to the
                // next candidate.
                act.savedEarliestStart = act.earliestStart;
                act.savedEarliestCompletion = act.earliestCompletion;
                int probe = current;
                const int result = construct(record, probe, true);
                act.earliestStart = act.savedEarliestStart;
                act.earliestCompletion = act.savedEarliestCompletion;
                // The strict comparison keeps the mode tried first when results are equal, so the
                // present mode wins a draw.
                if (result < keptResult) {
                    keptResult = result;
                    kept = mode;
                }
                // Flag 1 compares the whole list of modes; another non-zero flag stops at the
                // first trial result below kViolation.
                if (act.autoSelect != 1 && result < kViolation) break;
            }
            mode = kept;
        }
        if (construct(record, current, false) == 1) break;
        // Repairs are counted per component; a repair that steps back into
        // an earlier component keeps the count, so repairs bouncing between
        // two components still end at the limit.
        const int c = checkedAt(component, current);
        const int pos = current < n ? record.position[static_cast<size_t>(current)] : n;
        if (c != currentComponent) {
            if (pos > reached) placementCount = 0;
            currentComponent = c;
        }
        // pos is n once the order has run out, hence the cap at the last position. A repair that
        // steps back does not lower the mark.
        reached = std::max(reached, std::min(pos, n - 1));
    }

    // Activity 1 is the sink. A booked pattern holds at least its start and completion markers,
    // even for duration 0, so a non-empty one proves that the sink was placed.
    if (!record.patterns[1].empty()) {
        record.complete = true;
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
            const std::vector<ExecutionSegment>& p = record.patterns[static_cast<size_t>(i)];
            if (p.empty()) continue;
            const Activity& act = *activities.at(i);
            const int64_t s = p.front().start, c = p.back().end;
            // Index 0 weighs a late start, index 1 a late completion. With weights 2 and 3, due
            // dates 5 and 10, start 7 and completion 12, the penalty is 2 * 2 + 3 * 2 = 10.
            const int64_t penalty = int64_t{act.tardinessWeight[0]} * std::max<int64_t>(0, s - act.dueDate[0]) +
                                    int64_t{act.tardinessWeight[1]} * std::max<int64_t>(0, c - act.dueDate[1]);
            sum += penalty;
            if (penalty > 0) {
                // The cap keeps random keys below INF, the key construct gives to the activity at
                // which it gave up.
                const int hi = static_cast<int>(std::min<int64_t>(penalty, INF - 1));
                record.penalised.push_back({i, randomInt(1, hi)});
            }
        }
        if (sum >= kFailed) {
            throw std::runtime_error("weighted tardiness " + std::to_string(sum) +
                                     " of a complete schedule does not fit below 100000000.");
        }
        record.objective = static_cast<int>(sum);
    } else {
        // The further the build got, the smaller the value: with n = 10, reaching position 6 gives
        // 100000003 and reaching position 9 gives 100000000.
        record.objective = static_cast<int>(n + kFailed - reached - 1);
    }
    record.iterationFound = iteration;
    record.timeFound = getElapsedSeconds();
}

// Resolves an entry of a state's time line. Entries from 0 up index the declared values; a
// negative entry -b means that activity b set the state, so the value is the one b's chosen mode
// leaves behind. Activity 0 cannot be written this way, as 0 is already a value index.
int MarvekImpl::stateValue(const SolutionRecord& record, const State& state, int entry) const {
    if (entry >= 0) return checkedAt(state.values, entry).first;
    const int b = -entry;
    const Activity& other = *activities.at(b);
    const Mode& mode = *other.activityModes.at(checkedAt(record.modes, b));
    auto it = mode.statePosition.find(state.index);
    if (it == mode.statePosition.end()) throw std::runtime_error("in construct; check state variables");
    return mode.toValue[static_cast<size_t>(it->second)];
}

// Cuts workPattern back to its first units, leaving segment 0, the zero-length start marker,
// alone. A cut inside a segment may leave a last period with fewer parallel units: keeping 5 units
// of {3, 6, 2} gives {3, 5, 2} and {5, 6, 1}, while keeping 1 gives {3, 4, 1}.
void MarvekImpl::keepUnits(int64_t units) {
    int64_t done = 0;
    for (size_t i = 1; i < workPattern.size(); ++i) {
        ExecutionSegment& s = workPattern[i];
        const int64_t u = unitsOf(s);
        if (done + u < units) {
            done += u;
            continue;
        }
        const int64_t rest = units - done;
        if (rest == 0) {
            workPattern.resize(i);
            return;
        }
        const int full = static_cast<int>(rest / s.count);
        const int partial = static_cast<int>(rest % s.count);
        if (partial == 0) {
            s.end = s.start + full;
            workPattern.resize(i + 1);
        } else if (full == 0) {
            s.end = s.start + 1;
            s.count = partial;
            workPattern.resize(i + 1);
        } else {
            s.end = s.start + full;
            // Copied out because push_back may move the vector's storage and leave s dangling.
            const int t = s.end;
            workPattern.resize(i + 1);
            workPattern.push_back({t, t + 1, partial});
        }
        return;
    }
}

// Builds workPattern from its start marker and returns the completion time, or INF if none is
// found. T is the clock and k the units done by then. A round either adds a stretch of equal
// periods or finds a conflict, cuts the pattern back and resumes later. unitBounds is a stack with
// the smallest fromUnits on top: at fromUnits + i units the clock must have reached time + i *
// stride, up to toUnits.
int64_t MarvekImpl::forwardPass(SolutionRecord& record, int a, Mode& M, bool trial) {
    const int64_t d = M.duration;
    int64_t T = workPattern[0].start;
    int64_t k = 0;
    bool startMoved = true;
    const int slots = M.requiredResources.size();

    for (;;) {
        // 1. States hold the required values at the start.
        if (startMoved) {
            if (k > 0) throw std::runtime_error("in construct; check state variables");
            bool changed = true;
            // Moving T for one state can spoil another that already agreed, so the scan repeats
            // until a full round leaves T alone.
            while (changed && T < INF) {
                changed = false;
                for (int i = 0; i < M.modeStates.size() && T < INF; ++i) {
                    State& sigma = *M.modeStates.at(i);
                    const int fv = M.fromValue[static_cast<size_t>(i)];
                    const int tv = M.toValue[static_cast<size_t>(i)];
                    for (;;) {
                        IntervalImpl* q = sigma.valueAt.find(static_cast<int>(T));
                        IntervalImpl* nx = q->next;
                        int blame = -1;  // -2: every user of the state
                        if (stateValue(record, sigma, q->value) != fv) {
                            blame = q->value >= 0 ? -2 : -q->value;
                        } else if (nx && nx->value < 0) {
                            // The following entry belongs to a placed activity, which must still
                            // find the value it starts from. That holds if this mode leaves
                            // exactly that value; an entry right at T + 1 rules the start out even
                            // then.
                            const int c = -nx->value;
                            const Mode& cm = *activities.at(c)->activityModes.at(checkedAt(record.modes, c));
                            auto it = cm.statePosition.find(sigma.index);
                            const bool agrees =
                                it != cm.statePosition.end() && cm.fromValue[static_cast<size_t>(it->second)] == tv;
                            if (nx->from == T + 1 || !agrees) blame = c;
                        }
                        if (blame == -1) break;
                        if (!trial) {
                            // A declared value has no single activity to blame, so the users
                            // listed for the state are recorded instead.
                            if (blame == -2) {
                                for (int u : sigma.changes) {
                                    if (u != a) record.addBlocker(a, u);
                                }
                            } else if (blame != a) {
                                record.addBlocker(a, blame);
                            }
                        }
                        if (!nx) {
                            T = INF;
                            break;
                        }
                        T = nx->from;
                        changed = true;
                        if (T >= INF) break;
                    }
                }
            }
            if (T >= INF) return INF;
            workPattern.resize(1);
            workPattern[0] = {static_cast<int>(T), static_cast<int>(T), 0};
            startMoved = false;
        }

        // 2. Unit bounds.
        if (!unitBounds.empty() && unitBounds.back().fromUnits == k) T = std::max<int64_t>(T, unitBounds.back().time);
        if (T >= INF) return INF;
        while (!unitBounds.empty()) {
            const UnitBound& top = unitBounds.back();
            if (top.time + int64_t{top.toUnits - top.fromUnits} * top.stride <= T) {
                unitBounds.pop_back();
            } else {
                break;
            }
        }
        if (!unitBounds.empty() && unitBounds.back().time <= T) {
            UnitBound& top = unitBounds.back();
            // Moves the bound to its first point after T. With fromUnits 2, time 10, stride 3 and
            // T = 14, steps is 2, which gives fromUnits 4 and time 16.
            const int64_t steps = (T - top.time) / top.stride + 1;
            top.fromUnits = static_cast<int>(top.fromUnits + steps);
            top.time = static_cast<int>(clampTime(top.time + steps * top.stride));
        }

        // 3. Limits of the next step.
        IntervalImpl* bp = M.maxBreak.find(static_cast<int>(k));
        const int64_t allowance = bp->value;
        // The latest unit count at which waiting may be possible: k itself, or the count just
        // before the piece that forbids pauses. It is -1 if that piece starts at 0.
        const int64_t lastPausable = allowance > 0 ? k : bp->from - 1;
        int64_t c = 0;
        if (k < d) {
            c = std::min<int64_t>(M.maxParallel.find(static_cast<int>(k + 1))->value, d - k);
            if (!unitBounds.empty()) {
                if (unitBounds.back().fromUnits <= k) throw std::runtime_error("caluclate parallel");
                // Stopping at the next bound's unit count keeps a parallel step from jumping over
                // the point where its time has to be checked.
                c = std::min<int64_t>(c, unitBounds.back().fromUnits - k);
            }
        }

        int64_t conflict = -1;  // position, -1 none
        int64_t restart = 0;
        bool restartAtEnd = false;  // the pause rule restarts where the kept units end

        // 4. Requirements of the next unit.
        if (k < d) {
            for (int i = 0; i < slots; ++i) {
                Resource& r = *M.requiredResources.at(i);
                const bool perPeriod = M.requirementType.test(i);
                Mode::RequirementPair& req = M.requirements[static_cast<size_t>(i)];
                IntervalImpl* r0 = req.perUnit->find(static_cast<int>(k + 1));
                IntervalImpl* rp = r.residual.find(static_cast<int>(T + 1));
                // Period T + 1 runs from T to T + 1, so a residual piece that starts at p can be
                // used from time p - 1. This is why restart times below are one less than the
                // piece's start.
                if (r0->value > rp->value) {
                    IntervalImpl* enough = rp;
                    while (enough->next && enough->value < r0->value) enough = enough->next;
                    if (enough->value < r0->value) enough = nullptr;
                    const int64_t enoughFrom = enough ? enough->from : int64_t{INF} + 1;
                    if (!trial) addConsumerBlockers(record, a, r, static_cast<int>(T + 1), static_cast<int>(enoughFrom - 1));
                    // Conflict positions are doubled: 2 * j + 1 keeps j units and delays the next
                    // one, 2 * j means the pause after j units. The smallest position wins, since
                    // it undoes the most. Waiting goes to the last pausable count, or further back
                    // if that pause needs as much as the unit does, but not before the first unit
                    // of the same requirement piece.
                    int64_t q = 2 * lastPausable + 1;
                    IntervalImpl* r1 = req.perPause->find(static_cast<int>(std::max<int64_t>(lastPausable, 0)));
                    if (r1->value >= r0->value) q = std::min<int64_t>(q, 2 * int64_t{r1->from});
                    q = std::max<int64_t>(q, 2 * int64_t{r0->from} - 1);
                    const int64_t at = enoughFrom - 1;
                    if (conflict < 0 || q < conflict) {
                        conflict = q;
                        restart = at;
                    } else if (q == conflict) {
                        restart = at;
                    }
                } else {
                    // Units k + 1 .. k + c whose joint use fits the residual.
                    int64_t fit = 0, used = 0;
                    const int64_t room = rp->value;
                    for (IntervalImpl* p = r0; fit < c && p; p = p->next) {
                        const int64_t span = std::min<int64_t>(c - fit, p->to - (k + fit));
                        if (span <= 0) continue;
                        if (perPeriod) {
                            if (p->value > room) break;
                            fit += span;
                        } else {
                            if (p->value > 0) {
                                // With 7 left and 2 needed per unit, 3 units fit. Units that need
                                // 0 skip this division.
                                const int64_t can = (room - used) / p->value;
                                if (can < span) {
                                    fit += can;
                                    break;
                                }
                                used += span * p->value;
                            }
                            fit += span;
                        }
                    }
                    c = std::min(c, fit);
                }
            }
        }

        // 5. A running pause.
        const ExecutionSegment& last = workPattern.back();
        if (conflict < 0 && T > last.end) {
            const int64_t pause = T - last.end;
            if (pause > allowance) {
                if (k == 0) {
                    conflict = 0;
                    // Nothing is processed yet, so the start moves up until the pause is exactly
                    // as long as allowed: T = 10 with allowance 2 gives start 8.
                    restart = T - allowance;
                } else {
                    const int64_t lastUnits = unitsOf(last);
                    // Finds how many units to keep so that delaying the others spreads the excess
                    // over several pauses. With allowance 2, k = 5, one unit per period, 4 units
                    // in the last segment and a pause of 5, j is 5 - 5 / 2 = 3, if the allowance
                    // piece starts early enough. For T = 15 the new bound then asks for time 9 at
                    // 3 units, 12 at 4 and 15 at 5.
                    int64_t j = std::max<int64_t>(bp->from - 1, k - lastUnits);
                    if (last.count == 1 && allowance > 0) {
                        j = std::max(j, k - pause / allowance);
                    } else if (!(last.count == 1 && allowance == 0)) {
                        const int64_t cnt = std::max(last.count, 1);
                        j = std::max(j, k - (pause * cnt) / ((allowance + 1) * cnt - 1));
                    }
                    if (j >= k) throw std::runtime_error("push LB");
                    unitBounds.push_back({static_cast<int>(j), static_cast<int>(k),
                                          static_cast<int>(clampTime(T - (allowance + 1) * (k - j))),
                                          static_cast<int>(allowance + 1)});
                    conflict = 2 * j + 1;
                    restartAtEnd = true;
                }
            } else {
                for (int i = 0; i < slots; ++i) {
                    Mode::RequirementPair& req = M.requirements[static_cast<size_t>(i)];
                    const int b = req.perPause->find(static_cast<int>(k))->value;
                    if (b <= 0) continue;
                    Resource& r = *M.requiredResources.at(i);
                    IntervalImpl* low = nullptr;
                    for (IntervalImpl* p = r.residual.find(last.end + 1); p && p->from <= T; p = p->next) {
                        if (p->value < b) {
                            low = p;
                            break;
                        }
                    }
                    if (!low) continue;
                    if (!trial) addConsumerBlockers(record, a, r, low->from, low->to);
                    // The pause itself lacks capacity, so it has to begin later. If the next unit
                    // does not fit this low piece either, the conflict moves back to the first
                    // unit with that requirement when it lies earlier.
                    int64_t q = 2 * k;
                    if (k < d) {
                        IntervalImpl* r0 = req.perUnit->find(static_cast<int>(k + 1));
                        if (r0->value > low->value) q = std::min<int64_t>(q, 2 * int64_t{r0->from} - 1);
                    }
                    const int64_t at = std::min<int64_t>(low->to, T);
                    if (conflict < 0 || q < conflict) {
                        conflict = q;
                        restart = at;
                    } else if (q == conflict) {
                        restart = std::max(restart, at);
                    }
                }
            }
        }

        if (conflict < 0) {
            // 6. Process c units per period up to the next event.
            if (k == d) return T;
            if (c <= 0) throw std::runtime_error("consecutively processed.");
            int64_t units = d - k;
            if (!unitBounds.empty()) units = std::min<int64_t>(units, unitBounds.back().fromUnits - k);
            int64_t periods = INF;
            for (int i = 0; i < slots; ++i) {
                Mode::RequirementPair& req = M.requirements[static_cast<size_t>(i)];
                IntervalImpl* r0 = req.perUnit->find(static_cast<int>(k + 1));
                units = std::min<int64_t>(units, r0->to - k);
                periods = std::min<int64_t>(periods, M.requiredResources.at(i)->residual.find(static_cast<int>(T + 1))->to - T);
            }
            // The stretch ends before the first unit whose parallel limit is lower than c.
            for (IntervalImpl* p = M.maxParallel.find(static_cast<int>(k + 1)); p; p = p->next) {
                if (p->value < c || p->from > d) {
                    units = std::min<int64_t>(units, p->from - 1 - k);
                    break;
                }
            }
            // The first period's units were checked above; a stretch only
            // extends over whole periods that stay alike.
            periods = std::max<int64_t>(1, std::min(periods, units / c));
            if (periods <= 0 || T + periods > INF) return INF;
            ExecutionSegment& tail = workPattern.back();
            if (tail.end == T && tail.count == c && workPattern.size() > 1) {
                tail.end = static_cast<int>(T + periods);
            } else {
                workPattern.push_back({static_cast<int>(T), static_cast<int>(T + periods), static_cast<int>(c)});
            }
            T += periods;
            k += periods * c;
            continue;
        }

        // 7. Undo to the conflict position and restart later.
        if (unitBounds.empty() || unitBounds.back().fromUnits > k) {
            unitBounds.push_back({static_cast<int>(k), static_cast<int>(k), static_cast<int>(clampTime(T)),
                                  static_cast<int>(allowance + 1)});
        }
        if (restart >= INF) return INF;
        if (conflict == 0) {
            T = restart;
            k = 0;
            workPattern.resize(1);
            workPattern[0] = {static_cast<int>(T), static_cast<int>(T), 0};
            startMoved = true;
            continue;
        }
        // A conflict in the pause after j units is solved by finishing unit j later, so that unit
        // is redone too. Position 8 with restart 20 becomes 7 and 19: 3 units stay and unit 4 runs
        // from 19 to 20.
        if (conflict % 2 == 0) {
            restart -= 1;
            conflict -= 1;
        }
        k = conflict / 2;
        keepUnits(k);
        // After a pause conflict the clock returns to the end of the kept units, and the bound
        // pushed in step 5 moves it on.
        T = restartAtEnd ? workPattern.back().end : std::max<int64_t>(restart, workPattern.back().end);
    }
}

// Places activity current in its chosen mode. A real run returns 0 with current moved on or, after
// a repair, back; it returns 1 on failure. A trial books nothing and records no blockers, but it
// does change the activity's bounds and the shared work lists, so the caller has to restore the
// bounds.
int MarvekImpl::construct(SolutionRecord& record, int& current, bool trial) {
    const int a = current;
    Activity& act = *activities.at(a);
    Mode& M = *act.activityModes.at(checkedAt(record.modes, a));
    const int d = M.duration;

    // 1. Bounds from the placed predecessors.
    for (Temporal* t : act.incoming) {
        const std::vector<ExecutionSegment>& p = record.patterns[static_cast<size_t>(t->predecessor->index)];
        if (p.empty()) continue;
        // Types 0 and 1 count from the predecessor's start, 2 and 3 from its completion; 0 and 3
        // bound the successor's start, 1 and 2 its completion. Type 3 with delay 2 after a
        // completion at 8 gives an earliest start of 10.
        const int64_t base = (t->type == 0 || t->type == 1) ? p.front().start : p.back().end;
        const int bound = static_cast<int>(clampTime(base + t->delay));
        int& target = (t->type == 0 || t->type == 3) ? act.earliestStart : act.earliestCompletion;
        target = std::max(target, bound);
    }
    if (!trial) {
        // A second pass is needed because the binding predecessors are known only once both maxima
        // are final.
        for (Temporal* t : act.incoming) {
            const int p = t->predecessor->index;
            const std::vector<ExecutionSegment>& pat = record.patterns[static_cast<size_t>(p)];
            if (pat.empty() || p == 0) continue;
            const int64_t base = (t->type == 0 || t->type == 1) ? pat.front().start : pat.back().end;
            const int bound = static_cast<int>(clampTime(base + t->delay));
            const int target = (t->type == 0 || t->type == 3) ? act.earliestStart : act.earliestCompletion;
            if (bound == target) record.addBlocker(a, p);
        }
    }

    // 2. What the completion bound asks of the slowest execution.
    unitBounds.clear();
    unitBounds.push_back({d, d, act.earliestCompletion, 1});
    {
        // Walks back from the completion bound with the longest pauses allowed, one allowance
        // piece at a time, until the earliest start is met. With d = 4, allowance 1 throughout,
        // start bound 0 and completion bound 12, the walk ends at count -1 and time 2.
        int64_t T = act.earliestCompletion;
        for (IntervalImpl* piece = M.maxBreak.find(d); piece;) {
            const int64_t from = piece->from, to = std::min(piece->to, d);
            const int64_t v = piece->value;
            const int64_t slack = T - act.earliestStart;
            const int64_t j = slack < 0 ? to : std::max(from - 1, to - slack / (v + 1));
            if (j >= to) break;
            T -= (v + 1) * (to - j);
            unitBounds.push_back({static_cast<int>(j), static_cast<int>(to), static_cast<int>(clampTime(T)),
                                  static_cast<int>(v + 1)});
            if (!(j == from - 1 && from >= 2)) break;
            piece = piece->prev;
        }
        UnitBound& lastBound = unitBounds.back();
        // Count -1 stands for the pause before the first unit, so the bound moves up to count 0.
        // In the example above it becomes time 4, and the earliest start rises to 4 - 1 = 3.
        if (lastBound.fromUnits == -1) {
            lastBound.fromUnits = 0;
            lastBound.time += lastBound.stride;
        }
        if (lastBound.fromUnits == 0) {
            act.earliestStart = std::max(act.earliestStart, lastBound.time - M.maxBreak.find(0)->value);
        }
    }

    // 3. Forward pass.
    workPattern.clear();
    workPattern.push_back({act.earliestStart, act.earliestStart, 0});
    const int64_t end = act.earliestStart >= INF ? int64_t{INF} : forwardPass(record, a, M, trial);
    if (end >= INF) {
        if (trial) return INF;
        record.penalised.push_back({a, INF});
        return 1;
    }
    // 4. Completion.
    const int C = static_cast<int>(end);
    const int S = workPattern.front().start;
    // The closing marker keeps back().end equal to the completion even if the activity ends in a
    // pause.
    workPattern.push_back({C, C, 0});

    // 5. Placed successors this placement violates.
    int violated = -1;
    for (Temporal* t : act.outgoing) {
        const int s = t->successor->index;
        const std::vector<ExecutionSegment>& pat = record.patterns[static_cast<size_t>(s)];
        if (pat.empty()) continue;
        const int64_t need = int64_t{(t->type == 0 || t->type == 1) ? S : C} + t->delay;
        const int have = (t->type == 0 || t->type == 3) ? pat.front().start : pat.back().end;
        if (have >= need) continue;
        if (trial) return static_cast<int>(std::min<int64_t>(int64_t{C} + kViolation, INT32_MAX));
        Activity& succ = *activities.at(s);
        int& target = (t->type == 0 || t->type == 3) ? succ.earliestStart : succ.earliestCompletion;
        target = std::max(target, static_cast<int>(clampTime(need)));
        record.addBlocker(s, a);
        // The earliest violated successor is chosen because undoing back to it also removes the
        // violated ones placed after it.
        if (violated < 0 || record.position[static_cast<size_t>(s)] < record.position[static_cast<size_t>(violated)]) {
            violated = s;
        }
    }

    // 6. Repair: undo back to the violated successor.
    if (violated >= 0) {
        if (violated == 0 || placementCount == placementLimit) {
            record.penalised.push_back({a, INF});
            return 1;
        }
        placementCount += 1;
        act.earliestStart = 0;
        act.earliestCompletion = 0;
        for (int x = record.prev[static_cast<size_t>(a)];; x = record.prev[static_cast<size_t>(x)]) {
            Activity& xa = *activities.at(x);
            std::vector<ExecutionSegment>& pat = record.patterns[static_cast<size_t>(x)];
            if (x != violated && !pat.empty()) {
                // A bound no later than the old placement is dropped and rebuilt from the
                // predecessors. One beyond it was raised by a repair and has to survive, or the
                // activity would return to the same place. The violated activity keeps both bounds
                // for that reason.
                if (xa.earliestStart <= pat.front().start) xa.earliestStart = 0;
                if (xa.earliestCompletion <= pat.back().end) xa.earliestCompletion = 0;
            }
            if (!pat.empty()) {
                // Must mirror the booking below with the same mode and pattern, so it runs before
                // the pattern is cleared.
                occupy(x, *xa.activityModes.at(record.modes[static_cast<size_t>(x)]), pat, -1);
                pat.clear();
            }
            if (x == violated || x == 0) break;
        }
        current = violated;
        return 0;
    }

    // 7. Book the placement.
    if (trial) return S;
    occupy(a, M, workPattern, +1);
    record.patterns[static_cast<size_t>(a)] = workPattern;
    current = record.next[static_cast<size_t>(a)];
    return 0;
}
