// Tabu search over activity orders and modes. Each iteration proposes moves
// around the penalised activities and the activities that delayed them,
// builds every proposal afresh and moves to the best admissible one.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include "kelvo/solve_progress.h"
#include "marvek/marvek_impl.h"
#include "runtime/msg.h"

namespace {

constexpr int64_t kFailed = 100000000;

// Status starts at 0, so a check that writes nothing counts as no stop.
bool stopRequested() {
    int status = 0;
    check_stop_flag_file(&status);
    return status != 0;
}

}  // namespace

// Proposes mode changes, as moves of type 0 whose target is a position in the activity's mode
// list. Keys of 2 * activity are even and below 2n, which keeps them apart from the keys of order
// moves.
void MarvekImpl::pushModeMoves(int a) {
    const SolutionRecord& cur = solutions[static_cast<size_t>(role.current)];
    Activity& act = *activities.at(a);
    // Marked before the loop, so a link from the activity to itself is skipped, and callers that
    // test the mark propose its modes once per iteration.
    visited.set(a);
    for (int u : act.linked) {
        const int m = activities.at(u)->activityModes.size();
        if (visited.test(u) || m == 1) continue;
        const int now = cur.modes[static_cast<size_t>(u)];
        // A linked activity gets every mode but its present one: with three modes and position 1
        // in use, the moves go to 0 and 2. It is not marked visited, so it can still be walked
        // from later.
        for (int pos = 0; pos < m; ++pos) {
            if (pos != now) moves.push_back({0, u, pos, 2 * u});
        }
    }
    const int m = act.activityModes.size();
    if (m > 1 && act.autoSelect == 0) {
        // A shift of 1 to m - 1, taken modulo m, cannot land on the present mode. With m = 4, mode
        // 3 and a draw of 2, the target is 5 % 4 = 1.
        const int target = (cur.modes[static_cast<size_t>(a)] + randomInt(1, m - 1)) % m;
        moves.push_back({0, a, target, 2 * a});
    }
}

void MarvekImpl::pushOrderMove(int a, int b) {
    const SolutionRecord& cur = solutions[static_cast<size_t>(role.current)];
    const int n = activities.size();
    int e = a, l = b;
    // The arguments may come in either order; after the swap e is the earlier and l the later in
    // the current order, and the move asks for l to come before e.
    if (cur.position[static_cast<size_t>(l)] < cur.position[static_cast<size_t>(e)]) std::swap(e, l);
    // If e has to precede l the two cannot be reversed, and no move is proposed.
    if (mustPrecede[static_cast<size_t>(e)].test(l)) return;
    const int ce = component[static_cast<size_t>(e)], cl = component[static_cast<size_t>(l)];
    if (ce == cl) {
        // Odd keys belong to moves within one component. With n = 10, moving activity 3 gets key
        // 7, its mode change has key 6, and a move ahead of component 2 gets key 22.
        moves.push_back({1, l, e, 2 * l + 1});
        return;
    }
    // Across components whole blocks move, so one proposal per ordered pair and iteration is
    // enough. The index tells directions apart: with 5 components, the pair (2, 3) is 13 and (3,
    // 2) is 17.
    int& stamp = pairStamp[int64_t{ce} * componentCount + cl];
    if (stamp == iteration) return;
    moves.push_back({1, l, e, 2 * n + ce});
    stamp = iteration;
}

// The blocker walk: at depth 0 every blocker of a is taken; below it one
// blocker per activity, down the chain until an activity has none left.
void MarvekImpl::generateMoves(int a) {
    // Not const, because the walk uses up the blocker lists of the current record. Each step
    // removes one entry, which is what ends the walk even when blockers form a cycle.
    SolutionRecord& cur = solutions[static_cast<size_t>(role.current)];
    const auto takeBlocker = [&](int x) {
        std::vector<int>& list = cur.blockers[static_cast<size_t>(x)];
        const int r = randomInt(0, static_cast<int>(list.size()) - 1);
        const int b = list[static_cast<size_t>(r)];
        // The last entry fills the gap, so removal takes constant time but does not keep the
        // order. The list must not be empty.
        list[static_cast<size_t>(r)] = list.back();
        list.pop_back();
        return b;
    };
    if (!visited.test(a)) pushModeMoves(a);
    // If a is blocked by b and c, and b by d, drawing b first gives the pairs (a, b) and (b, d),
    // then a new chain with (a, c). A blocker used by one chain is gone for the later ones.
    while (!cur.blockers[static_cast<size_t>(a)].empty()) {
        int x = a;
        int b = takeBlocker(x);
        for (;;) {
            pushOrderMove(x, b);
            x = b;
            if (!visited.test(x)) pushModeMoves(x);
            if (cur.blockers[static_cast<size_t>(x)].empty()) break;
            b = takeBlocker(x);
        }
    }
}

// Brings l ahead of e in the linked order by moving what lies between them, e included, to just
// behind l; whatever must precede l stays where it is. For the order e, p, q, l with no
// constraints the steps give e p l q, then e l p q, then l e p q, so the moved ones keep their
// order among themselves.
void MarvekImpl::applyOrderMove(SolutionRecord& record, int l, int e) {
    const int n = activities.size();
    std::vector<int>& prev = record.prev;
    std::vector<int>& next = record.next;
    const int cl = component[static_cast<size_t>(l)], ce = component[static_cast<size_t>(e)];
    int h = l, stop = prev[static_cast<size_t>(e)], x = prev[static_cast<size_t>(l)];
    if (cl != ce) {
        // Between components the anchor h becomes the last of the unbroken run of l's component,
        // while stop and x step back over the runs of e's and l's components. Neither block is
        // then split by the move.
        while (next[static_cast<size_t>(h)] < n && component[static_cast<size_t>(next[static_cast<size_t>(h)])] == cl) {
            h = next[static_cast<size_t>(h)];
        }
        while (stop != 0 && component[static_cast<size_t>(stop)] == ce) stop = prev[static_cast<size_t>(stop)];
        while (x != 0 && component[static_cast<size_t>(x)] == cl) x = prev[static_cast<size_t>(x)];
    }
    // The walk goes backwards and also ends at activity 0, which therefore keeps its place at the
    // front.
    while (x != stop && x != 0) {
        // Read before the splice, which overwrites the predecessor of x with h.
        const int before = prev[static_cast<size_t>(x)];
        if (!mustPrecede[static_cast<size_t>(x)].test(h)) {
            next[static_cast<size_t>(before)] = next[static_cast<size_t>(x)];
            prev[static_cast<size_t>(next[static_cast<size_t>(x)])] = before;
            const int after = next[static_cast<size_t>(h)];
            next[static_cast<size_t>(h)] = x;
            prev[static_cast<size_t>(x)] = h;
            next[static_cast<size_t>(x)] = after;
            prev[static_cast<size_t>(after)] = x;
        }
        x = before;
    }
}

// Returns true when the search is over, through a stop, a limit or objective 0, and false when no
// admissible neighbour is left and the caller has to restart. The four solution records are not
// copied between roles; the indices in role change hands instead.
bool MarvekImpl::search(int printLevel) {
    const int n = activities.size();
    if (visited.size() != n) visited.resize(n);
    if (stopRequested()) {
        marvekStopRequested = 1;
        return true;
    }
    for (;;) {
        // Progress and the best record.
        {
            const SolutionRecord& best = solutions[static_cast<size_t>(role.best)];
            if (marvekProgressHook) {
                marvekProgressHook(best.objective, iteration, getElapsedSeconds(), "RCPSP による探索中", 0,
                                   best.objective, 0);
            }
        }
        if (solutions[static_cast<size_t>(role.current)].objective < solutions[static_cast<size_t>(role.best)].objective) {
            // Best and current now name the same record, a case that the role change at the end of
            // the iteration has to treat separately. Only a strictly smaller objective gets here.
            role.best = role.current;
            if (printLevel >= 1) {
                const SolutionRecord& best = solutions[static_cast<size_t>(role.best)];
                std::cout << std::flush;
                std::printf("(objective value) value= %d, time= %.2f(s),iteration= %d\n", best.objective,
                            best.timeFound, best.iterationFound);
                std::fflush(stdout);
            }
        }
        if (solutions[static_cast<size_t>(role.best)].objective == 0) return true;

        // Limits.
        if (getElapsedSeconds() >= timeLimit || iteration >= iterationLimit) return true;
        iteration += 1;

        visited.clear();
        moves.clear();
        if (reportInterval == 0) MsgStream << "\n";

        // Neighbourhood around the penalised activities, largest key first.
        {
            SolutionRecord& cur = solutions[static_cast<size_t>(role.current)];
            // Sorted as a copy, which leaves the record's own list in its order; the stable sort
            // keeps equal keys in that order too.
            std::vector<PenalisedActivity> penalised = cur.penalised;
            std::stable_sort(penalised.begin(), penalised.end(),
                             [](const PenalisedActivity& x, const PenalisedActivity& y) { return x.key > y.key; });
            for (const PenalisedActivity& entry : penalised) {
                const int a = entry.activity;
                if (reportInterval == 0) {
                    const Activity& act = *activities.at(a);
                    MsgStream << "!" << act.name.c_str() << " ";
                    const std::vector<ExecutionSegment>& p = cur.patterns[static_cast<size_t>(a)];
                    if (!p.empty()) {
                        // Only lateness counts: a start of 12 against a due date of 10 shows 2, an
                        // earlier one 0. The 64-bit subtraction cannot overflow.
                        const long s = static_cast<long>(std::max<int64_t>(0, int64_t{p.front().start} - act.dueDate[0]));
                        const long c = static_cast<long>(std::max<int64_t>(0, int64_t{p.back().end} - act.dueDate[1]));
                        MsgStream << "\tstart: " << s << "*" << act.tardinessWeight[0] << "\tfinish: " << c << "*"
                                  << act.tardinessWeight[1];
                    }
                }
                // An activity already reached by the chain of a larger key is not walked from
                // again, even if it has blockers left.
                if (!visited.test(a)) generateMoves(a);
                if (reportInterval == 0) {
                    MsgStream << "\n";
                    std::cout << std::flush;
                }
            }
        }

        // Evaluation.
        SolutionRecord* neighbour = &solutions[static_cast<size_t>(role.bestNeighbour)];
        // Resets the record left from the last iteration. INF lets the first admissible candidate
        // with a smaller value win, and finding it unchanged after the loop means that none was
        // accepted.
        neighbour->objective = INF;
        neighbour->complete = false;
        int count = 0;
        Move accepted{-1, 0, 0, 0};
        int64_t acceptedValue = INF;
        for (const Move& move : moves) {
            // Fetched anew for each move, since an acceptance swaps the roles and the pointer
            // would then name the scratch record.
            neighbour = &solutions[static_cast<size_t>(role.bestNeighbour)];
            // The candidate limit takes effect only once a complete neighbour is held; until then
            // the remaining moves are still tried.
            if (neighbour->complete && count >= candidateLimit) break;
            // Asked before anything is built, with value 0 and a very large improvement, so a move
            // refused here costs no repair and no schedule. The exception for a new best further
            // down does not apply to it.
            if (tabu.isTabu(move.key, 0, -1073741823)) continue;
            const SolutionRecord& cur = solutions[static_cast<size_t>(role.current)];
            SolutionRecord& scratch = solutions[static_cast<size_t>(role.scratch)];
            scratch.modes = cur.modes;
            scratch.prev = cur.prev;
            scratch.next = cur.next;
            if (move.type == 0) {
                scratch.modes[static_cast<size_t>(move.activity)] = move.target;
                // The mode vector of the repair has one entry per activity.
                searchStorage.assign(scratch.modes.begin(), scratch.modes.begin() + n);
                const int64_t used = modeSelection->solve(printLevel, searchStorage, move.activity);
                // Using more iterations than the limit means the repair failed. The move is
                // dropped and does not add to the count.
                if (used > modeSelection->getIterationLimit()) {
                    if (reportInterval == 0) MsgStream << "x";
                    continue;
                }
                // The whole vector comes back, as the repair may have changed the modes of other
                // activities as well.
                std::copy(searchStorage.begin(), searchStorage.end(), scratch.modes.begin());
            } else {
                applyOrderMove(scratch, move.activity, move.target);
            }
            buildSchedule(scratch);
            const int64_t v = scratch.objective;
            const int64_t c = cur.objective;
            const int64_t bestValue = solutions[static_cast<size_t>(role.best)].objective;
            // A tabu move is still admitted if it beats the best: with best 40, current 50 and v =
            // 38, the change is -12 and the move passes.
            if (tabu.isTabu(move.key, v, v - c) && !(v < bestValue)) continue;
            if (reportInterval == 0) MsgStream << (scratch.complete ? "." : "+");
            count += 1;
            // On equal values the move made less often wins. The type test guards the first
            // comparison, when no accepted key exists yet.
            if (v < neighbour->objective ||
                (v == neighbour->objective && accepted.type >= 0 && tabu.moveCount(move.key) < tabu.moveCount(accepted.key))) {
                // The freshly built record becomes the best neighbour, and the one it displaces
                // serves as scratch for the next move.
                std::swap(role.scratch, role.bestNeighbour);
                accepted = move;
                acceptedValue = v;
                // A new overall best is taken at once, without evaluating the remaining moves.
                if (v < bestValue) break;
            }
        }

        // No admissible neighbour: the solve restarts.
        if (solutions[static_cast<size_t>(role.bestNeighbour)].objective == INF) {
            if (reportInterval < INF) {
                MsgStream << "\n" << "No neighbor (" << getElapsedSeconds() << "(s)). Restart." << "\n";
                std::cout << std::flush;
            }
            return false;
        }

        const int64_t currentValue = solutions[static_cast<size_t>(role.current)].objective;
        if (reportInterval <= 1) {
            MsgStream << ": # = " << count << ": (" << tabu.moveCount(accepted.key) << ") ";
            if (accepted.type == 0) {
                const Activity& act = *activities.at(accepted.activity);
                MsgStream << act.name.c_str() << ": -> " << act.activityModes.at(accepted.target)->name.c_str();
            } else {
                MsgStream << activities.at(accepted.target)->name.c_str() << "<-"
                          << activities.at(accepted.activity)->name.c_str();
            }
        }
        tabu.update(accepted.key, acceptedValue, acceptedValue - currentValue, randomInt(0, 0), reportInterval <= 1);
        // The zero test comes first and keeps the modulo from dividing by zero. An interval of 10
        // breaks the line at iterations 1, 11, 21 and so on.
        if (reportInterval < INF && (reportInterval == 0 || (iteration - 1) % reportInterval == 0)) {
            MsgStream << "\n";
            std::cout << std::flush;
        }

        // Roles: move to the accepted neighbour.
        if (role.best == role.current) {
            const int oldCurrent = role.current;
            role.current = role.bestNeighbour;
            for (int i = 0; i < 4; ++i) {
                if (i != oldCurrent && i != role.scratch && i != role.bestNeighbour) {
                    role.bestNeighbour = i;
                    break;
                }
            }
        } else {
            // Here all four roles name different records, and the old current one may be reused as
            // the next neighbour slot.
            std::swap(role.current, role.bestNeighbour);
        }

        if (stopRequested()) {
            // Tells marvek_run to choose the interrupted report, because the return value true
            // also stands for a normal end.
            marvekStopRequested = 1;
            return true;
        }
    }
}
