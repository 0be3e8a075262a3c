// The search of the engine: preprocessing of the constraints, tries with a
// random start and a greedy construction, the tabu main loop, the end of a
// try, the final report and the result table.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "io/table_writer.h"
#include "runtime/msg.h"
#include "wcsp/real_wcsp.h"
#include "wcsp/wcsp_settings.h"
#include "wcsp/wcsp_tabu.h"
#include "wcsp/wcsp_translate.h"

namespace {

// The text lives inside the object, so a temporary can be used within one stream expression and
// its `.text` stays valid until that expression ends. snprintf cuts an overlong number at 63
// characters instead of overrunning the buffer.
struct Fixed2 {
    char text[64];
    explicit Fixed2(double v) { std::snprintf(text, sizeof text, "%.2f", v); }
};

// Six significant digits, switching to exponent form for large values: a phase best still at
// DBL_MAX prints as 1.79769e+308 and does not fill the line with digits.
struct General6 {
    char text[64];
    explicit General6(double v) { std::snprintf(text, sizeof text, "%g", v); }
};

// The comparison key of an assignment: (hard - semi-hard, semi-hard, soft).
bool keyLess(int64_t h1, int64_t s1, int64_t f1, int64_t h2, int64_t s2, int64_t f2) {
    // Strictly lexicographic: a later part counts only when the earlier ones are equal, so (0, 3,
    // 100) comes before (1, 0, 0). Equal keys give false in both directions.
    if (h1 != h2) return h1 < h2;
    if (s1 != s2) return s1 < s2;
    return f1 < f2;
}

// `hard` includes the semi-hard part, so it is taken out first: hard 5 with semiHard 2 compares as
// (3, 2, soft). An equal assignment is not better, so the one found first is kept.
bool better(const WcspSolution& a, const WcspSolution& b) {
    return keyLess(a.hard - a.semiHard, a.semiHard, a.soft, b.hard - b.semiHard, b.semiHard,
                   b.soft);
}

// Saturates instead of wrapping: iteration numbers are 64-bit here, while the progress report is
// given an int.
int clampInt(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::string int64Text(int64_t v) { return std::to_string(v); }

// Cuts a UTF-8 text to at most `limit` bytes at a character boundary.
std::string cutName(const char* name, size_t limit) {
    // A null name becomes an empty text.
    std::string s = name ? name : "";
    if (s.size() <= limit) return s;
    // s[n] is the first byte to be dropped. If it is a continuation byte, the cut would split a
    // character, so n moves back to the lead byte. "abcé" has 5 bytes; with limit 4, s[4] is a
    // continuation byte, n becomes 3 and "abc" remains.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

}  // namespace

// The zeros only fill the parameter; the other overload ignores the start values.
int RealWcsp::solve(int P) { return solve(P, std::vector<int>(static_cast<size_t>(numVars), 0)); }

// Leaves the line open after a comma, so that the caller can add the time. Without semi-hard
// constraints there is nothing to subtract and `hard` is printed as it is.
void RealWcsp::printPenalties(const WcspSolution& s) const {
    if (semiHardCount > 0) {
        MsgStream << "(hard/semihard/soft) penalty= " << static_cast<long>(s.hard - s.semiHard)
                  << "/" << static_cast<long>(s.semiHard) << "/" << static_cast<long>(s.soft)
                  << ", ";
    } else {
        MsgStream << "(hard/soft) penalty= " << static_cast<long>(s.hard) << "/"
                  << static_cast<long>(s.soft) << ", ";
    }
}

// One pass over improvingMoves that restarts the list whenever a clearly lower score appears. With
// no usable move the list is empty and DBL_MAX is returned. A NaN score is never collected, since
// all comparisons with it fail.
double RealWcsp::collectCandidates(const WcspTabuList& tabu,
                                   std::vector<WcspValueEntry*>& list) const {
    double bestScore = DBL_MAX;
    list.clear();
    for (WcspValueEntry* e : improvingMoves) {
        // An entry for the value the variable already has would change nothing, yet would use up
        // an iteration.
        if (current.values[e->variable] == e->value) continue;
        // The tabu list is given the weighted penalty the move would lead to, as well as the score
        // itself.
        if (tabu.isTabu(e->variable, e->score + current.weighted, e->score)) continue;
        // Until a score below DBL_MAX turns up there is no reference to measure a tolerance
        // against, so ties must be exact here.
        if (bestScore == DBL_MAX) {
            if (e->score < bestScore) {
                bestScore = e->score;
                list.clear();
            }
            if (e->score == bestScore) list.push_back(e);
        } else if (std::fabs(e->score - bestScore) <= tieTolerance) {
            // The reference score stays put when a tie is added, so ties cannot drift downward
            // step by step. With tolerance 0.5 and scores 10, 9.6, 9.4, the 9.6 joins 10, but 9.4
            // is 0.6 away and starts a new list.
            list.push_back(e);
        } else if (e->score < bestScore) {
            list.clear();
            list.push_back(e);
            bestScore = e->score;
        }
    }
    return bestScore;
}

// Visits each variable once in random order and gives it the value with the lowest score.
// reevaluateMove refreshes the scores after each change, so a later choice takes the earlier ones
// into account.
void RealWcsp::greedyConstruct(int P, int& numState) {
    const int n = numVars;
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[i] = i;
    std::vector<int> ties;
    int dots = 0;
    const int tenth = n / 10;
    const double t0 = wcsp_seams().clock();
    if (P >= 1) {
        MsgStream << "<greedyupdate begin>";
        wcsp_flush();
    }
    for (int k = 0; k < n; ++k) {
        // A shuffle done step by step: the variable is drawn from positions k to n-1, which hold
        // those not yet visited.
        int j = k + draw(n - k);
        int v = order[j];
        // The drawn position takes over the variable at k, which would otherwise be lost. With n =
        // 4, k = 0 and j = 2, variable 2 is visited and positions 1 to 3 then hold 1, 0, 3.
        order[j] = order[k];
        // With n = 25 a dot comes at k = 2, 4, ..., 24. Below ten variables `tenth` is 0 and each
        // variable gives a dot.
        if (k >= (dots + 1) * tenth) {
            MsgStream << ".";
            wcsp_flush();
            dots += 1;
        }
        double minScore = DBL_MAX;
        ties.clear();
        auto& row = valueEntries[v];
        for (int x = 0; x < domainSizes[v]; ++x) {
            double sc = row[x].score;
            if (sc < minScore) {
                minScore = sc;
                ties.clear();
                ties.push_back(x);
            } else if (sc == minScore) {
                ties.push_back(x);
            }
        }
        // No score was below DBL_MAX, for instance because all were NaN or infinite. The state is
        // only recorded; the remaining variables are still visited.
        if (minScore == DBL_MAX) numState = NumBadWeight;
        if (ties.empty()) continue;  // no comparable score: keep the value
        // draw() needs an argument of at least 1, which the check for empty ties above guarantees.
        int pick = ties[static_cast<size_t>(draw(static_cast<int>(ties.size())))];
        int old = current.values[v];
        if (pick != old) {
            // The new value must be stored before the call, which gets the old one as an argument
            // and reads the new one from `current`.
            current.values[v] = pick;
            reevaluateMove(v, old);
        }
    }
    if (P >= 1) {
        MsgStream << "<greedyupdate end>\n";
        wcsp_flush();
        MsgStream << "greedyupdate time= " << (wcsp_seams().clock() - t0) << "(s) \n";
        wcsp_flush();
    }
}

bool RealWcsp::weightingPass(WcspPhase& ph, WcspTabuList& tabu, int64_t iteration,
                             int& numState) {
    // Rule kept throughout: bestValues equals current.values for every variable not in `moved`.
    // Recording a new best therefore copies only the moved variables, not all n, and a variable
    // listed twice does no harm.
    if (current.weighted < ph.best) {
        ph.best = current.weighted;
        // Bring the phase-best assignment up to date through the moves made
        // since it was last recorded.
        for (int u : ph.moved) ph.bestValues[u] = current.values[u];
        ph.moved.clear();
        ph.bestIteration = current.iteration;
    }
    // Compared in doubles: a long-stalled search can grow L beyond any integer.
    if (static_cast<double>(iteration) >= std::trunc(static_cast<double>(ph.start) + ph.length) &&
        current.iteration > ph.bestIteration) {
        // With start 0 and length 10 the earliest end is iteration 10. If that very move sets a
        // new phase best, bestIteration equals current.iteration and the phase goes on for at
        // least one more move.
        phaseEnd(ph, tabu, iteration, numState);
        return true;
    }
    return false;
}

// Ends a phase in a fixed order: return to the phase-best assignment, rescale if its weighted
// penalty has come up to X, raise the weights of what is still violated, then measure the next
// phase from there.
void RealWcsp::phaseEnd(WcspPhase& ph, WcspTabuList& tabu, int64_t iteration, int& numState) {
    const double X = staticValueOfBest();
    const bool trace = (printLevel & 2) != 0;
    if (trace) {
        MsgStream << static_cast<long>(iteration) << ", " << Fixed2(elapsed()).text << "(s), "
                  << "#phases= " << ph.stall << ", #runs= " << ph.runs << ", length= "
                  << Fixed2(ph.length).text << ", " << "best/ub= " << General6(ph.best).text
                  << "/" << General6(X).text;
    }
    ph.runs += 1;
    // Only the stretch up to the phase best is summed: start 20, best at 26 and end at 31 add 6.
    // `start` must be moved after this line.
    ph.summedLengths += ph.bestIteration - ph.start;
    ph.start = iteration;

    // Back to the phase-best assignment.
    std::vector<std::pair<int, int>> changes;
    // A variable may be listed several times. The first visit restores its value, so later visits
    // find no difference and `changes` holds it once, with the value it had before the return.
    for (int u : ph.moved) {
        if (current.values[u] != ph.bestValues[u]) {
            changes.emplace_back(u, current.values[u]);
            current.values[u] = ph.bestValues[u];
        }
    }
    ph.moved.clear();
    // All values are restored before this single call, so a constraint shared by several of the
    // variables is evaluated at the final assignment.
    if (!changes.empty()) reevaluateChanges(changes);

    // Must follow the re-evaluation, as current.weighted has to belong to the phase-best
    // assignment. The factor leaves a margin of one millionth: with X = 1000000, a weighted
    // penalty of 999999 already triggers the rescaling.
    if (X * 0.999999 <= current.weighted) rescaleWeights(ph);
    if (trace) {
        MsgStream << "\n";
        wcsp_flush();
    }
    // On false, numState has been set and solve() leaves its main loop, so no new phase is
    // prepared.
    if (!raiseWeights(X, numState)) return;
    // The raised weights make the old phase best incomparable, so the same assignment is measured
    // again. bestValues needs no copy, because `current` was just set back to it.
    ph.best = current.weighted;
    ph.bestIteration = current.iteration;
    tabu.resetAll(0);
}

// The return value and the reported status are separate: 30 means stopped during preprocessing, 7
// means a numerical failure with no earlier try to fall back on, and 0 means that a result was
// reported and the table filled. How the search ended goes out through seams.report().
int RealWcsp::solve(int P, const std::vector<int>& /*start: every try starts at random*/) {
    WcspSeams& seams = wcsp_seams();
    // A negative index means there is no objective constraint; the objective then stays at 1e+50.
    const int objC = seams.objectiveConstraint();
    double objective = 1e+50;

    // A. Preprocessing of the constraints.
    const int m = static_cast<int>(constraints.size());
    // At least 1, as it is used as a divisor below: 25 constraints give step 2, while 7 give step
    // 1.
    const int step = m / 10 >= 1 ? m / 10 : 1;
    const double prepStart = seams.clock();
    if (P >= 1) {
        MsgStream << "<preprocess begin>";
        wcsp_flush();
    }
    int count = 0;
    // The counter is a member, so a later solve() preprocesses only constraints added since.
    while (preprocessedCount < m) {
        constraints[preprocessedCount]->constraint->preprocess();
        if (seams.stopRequested()) return 30;
        count += 1;
        if (count % step == 0) {
            seams.report(0, count, m, 0.0, 0.0, -1);
            if (P >= 1) {
                MsgStream << ".";
                wcsp_flush();
            }
        }
        preprocessedCount += 1;
    }
    // The constraint lists are complete: give back their growth slack, and
    // the build data that only the preprocessing reads.
    for (WcspValueEntry& e : entryStore) e.constraintList.shrink_to_fit();
    wcsp_release_preprocess_data();
    if (P >= 1) {
        MsgStream << "<preprocess end>\n";
        wcsp_flush();
        MsgStream << "preprocessing time= " << (seams.clock() - prepStart) << "(s) \n";
        wcsp_flush();
    }

    // B. Tries.
    const int n = numVars;
    WcspSolution overall;
    double overallObjective = 1e+50;
    bool haveOverall = false;
    int status = 0;
    int64_t lastMoveOfBestTry = 0;
    std::vector<int> startValues(static_cast<size_t>(n));
    std::vector<WcspValueEntry*> candidates;

    const int tryCount = wcspTryCount >= 1 ? wcspTryCount : 1;
    for (int t = 0; t < tryCount; ++t) {
        // A base seed near the top of the int range wraps into the
        // generator's range instead of overflowing.
        int64_t seed64 = static_cast<int64_t>(t) + wcspRandomSeed;
        // With base seed 2147483646 and t = 1 the sum is 2147483647, which wraps to 0 and is
        // replaced by 1 below.
        if (seed64 >= 2147483647) seed64 %= 2147483647;
        const int seed = static_cast<int>(seed64);
        // A multiplicative generator started at 0 would return 0 forever.
        randomState = seed == 0 ? 1 : seed;
        startTime = seams.clock();

        // These draws come first in each try, so the start depends only on the seed and the domain
        // sizes. Every domain needs at least one value, as draw() requires.
        for (int v = 0; v < n; ++v) startValues[v] = draw(domainSizes[v]);

        semiHardCount = 0;
        for (auto& e : constraints)
            if (e->constraint->type == WcspConstraint::SemiHard) semiHardCount += 1;
        // One unit of hard violation must outweigh one unit in every semi-hard constraint
        // together. With s = 2 the hard weight is 3 * 2147483647 = 6442450941, against 4294967294
        // for both semi-hard ones. The 1.0 keeps the arithmetic in double.
        const int s = semiHardCount;
        for (auto& e : constraints) {
            WcspConstraint* c = e->constraint;
            if (c->type == WcspConstraint::Hard)
                c->weight = (s + 1.0) * 2147483647.0;
            else if (c->type == WcspConstraint::SemiHard)
                c->weight = 2147483647.0;
            // The dynamic weight starts again from the base weight, as the phases of an earlier
            // try have changed it.
            e->weight = c->weight;
        }

        if (P >= 1) {
            MsgStream << "<iteration begin>\n";
            wcsp_flush();
        }
        current.values = startValues;
        // Needs both the values and the weights in place, since the scores are changes of the
        // weighted penalty.
        evaluateAll();
        current.iteration = 0;
        current.time = elapsed();
        best = current;

        if (P >= 1) {
            if (tryCount > 1) MsgStream << "--- TryCount = " << (t + 1) << " ---\n";
            MsgStream << "# random seed = " << seed << "\n";
            printPenalties(best);
            MsgStream << "time= " << Fixed2(elapsed()).text << "(s) \n";
            wcsp_flush();
        }

        WcspTabuList tabu(n, 1);
        tabu.resetAll(1);
        int numState = NumSound;
        greedyConstruct(P, numState);

        // Replaces the random start without comparing the two; the greedy result is what the
        // search has to improve on.
        best = current;
        int value = 0, bound = 0, side = 0;
        if (objC >= 0) {
            constraints[objC]->constraint->violation(current, value, bound, side);
            objective = value;
        }

        // D. Main loop.
        int64_t iteration = 1;
        int phaseFlag = 1;
        double lastImprovement = -1.0;
        int stopReason = 0;
        bool stopped = false;
        WcspPhase ph;
        // Together with the empty `moved` list this sets up the rule that weightingPass() relies
        // on.
        ph.bestValues = current.values;
        ph.refHard = best.hard;
        ph.refSoft = best.soft;
        ph.refSemiHard = best.semiHard;

        for (;;) {
            // Leaves the loop once the best is at least as good as the target, not only when it is
            // strictly better.
            if (!keyLess(targetHard - targetSemiHard, targetSemiHard, targetSoft,
                         best.hard - best.semiHard, best.semiHard, best.soft))
                break;
            // The unsigned reading turns a negative limit into a huge one: -1 allows 4294967295
            // iterations. A limit of 100 lets iterations 1 to 100 run.
            if (static_cast<uint64_t>(iteration) > static_cast<uint32_t>(iterationLimit)) break;
            bool phaseOneEnded = false;
            // Phase one lasts while the best has any hard penalty, semi-hard included. The flag
            // falls to 0 once, so the message below appears once per try, even when the greedy
            // result is already free of hard penalty.
            if (best.hard != 0) {
                phaseFlag = 1;
            } else if (phaseFlag == 1) {
                MsgStream << "--- End Phase-I iteration ---\n";
                wcsp_flush();
                phaseOneEnded = true;
                phaseFlag = 0;
            }
            if (wcspPhaseOneMaxtime > 0) {
                if (phaseFlag == 1 && elapsed() >= wcspPhaseOneMaxtime) {
                    stopReason = 2;
                    break;
                }
                if (phaseOneEnded) {
                    char line[96];
                    std::snprintf(line, sizeof line,
                                  "--- reset time (wcspPhaseOneMaxtime = %d)---\n",
                                  wcspPhaseOneMaxtime);
                    MsgStream << line;
                    wcsp_flush();
                    // Phase two gets the full time limit to itself. lastImprovement must move to
                    // the new origin too, or the interval test below would mix two clocks.
                    startTime = seams.clock();
                    lastImprovement = 0.0;
                }
            }
            if (elapsed() >= timeLimit) {
                stopReason = 1;
                break;
            }
            if (wcspPhaseTwoMaxInterval > 0 && phaseFlag == 0 &&
                elapsed() - lastImprovement >= wcspPhaseTwoMaxInterval) {
                stopReason = 3;
                break;
            }

            const double bestScore = collectCandidates(tabu, candidates);
            // Every move is tabu or keeps the present value. Resetting the tabu list opens the
            // neighbourhood again, and counting the empty pass keeps the iteration limit
            // effective.
            if (candidates.empty()) {
                MsgStream << static_cast<long>(iteration) << ": No neighbor\n";
                wcsp_flush();
                tabu.resetAll(1);
                iteration += 1;
                continue;
            }

            WcspValueEntry* e = candidates[static_cast<size_t>(draw(static_cast<int>(candidates.size())))];
            const int v = e->variable;
            const int old = current.values[v];
            current.values[v] = e->value;
            current.iteration = iteration;
            reevaluateMove(v, old);
            // Noted before weightingPass() runs, which needs this move to bring bestValues up to
            // date.
            if (weighting) ph.moved.push_back(v);

            // The weighted penalty guides the moves, but the best is judged by the plain
            // penalties, which stay comparable while the weights change.
            if (better(current, best)) {
                const double now = elapsed();
                lastImprovement = now;
                best = current;
                // The copied time is still the one set at the start of the try.
                best.time = now;
                if (P >= 1) {
                    printPenalties(best);
                    MsgStream << "time= " << Fixed2(best.time).text << "(s), "
                              << "iteration= " << static_cast<long>(iteration) << "\n";
                    wcsp_flush();
                }
                if (objC >= 0) {
                    constraints[objC]->constraint->violation(current, value, bound, side);
                    objective = value;
                }
            }
            seams.report(0, static_cast<double>(best.hard - best.semiHard),
                         s > 0 ? static_cast<double>(best.semiHard) : -1.0,
                         static_cast<double>(best.soft), objective, clampInt(iteration));

            // The test for 0 comes first, as it switches tracing off and would otherwise be a
            // divisor.
            const bool traceLine = traceInterval != 0 && iteration % traceInterval == 0;
            if (traceLine) {
                MsgStream << static_cast<long>(iteration) << ", " << Fixed2(elapsed()).text
                          << "(s), ";
                if (printLevel & 1) {
                    MsgStream << v << ": " << old << "->" << e->value << ", "
                              << current.weighted << " ";
                }
                MsgStream << static_cast<long>(current.hard) << "/"
                          << static_cast<long>(current.soft) << ", "
                          << static_cast<long>(best.hard) << "/" << static_cast<long>(best.soft);
            }

            // Random shift of the tabu stamp in {-1, 0, 1}.
            const int64_t state = nextRandom();
            // The state lies in 1 to 2147483646, so 6 * state shifted by 32 gives 0, 1 or 2: a
            // state of 1000000000 gives 1, hence shift 0. The product needs 64 bits.
            const int shift = static_cast<int>((6 * state) >> 32) - 1;
            // bestScore was taken before the move; by now the entries' scores describe the new
            // assignment.
            tabu.recordMove(v, current.weighted, bestScore, shift, traceLine && (printLevel & 1));
            if (traceLine) {
                MsgStream << "\n";
                wcsp_flush();
            }

            if (!weighting) {
                iteration += 1;
                continue;
            }
            weightingPass(ph, tabu, iteration, numState);
            // The result of weightingPass() is not needed, because numState alone tells whether
            // the try can go on.
            if (numState != NumSound) break;
            if (seams.stopRequested()) {
                stopped = true;
                break;
            }
            iteration += 1;
        }

        // E. End of the try.
        if (P >= 1) {
            if (s > 0) {
                MsgStream << "# (hard/semiard/soft) penalty= "
                          << static_cast<long>(best.hard - best.semiHard) << "/"
                          << static_cast<long>(best.semiHard) << "/"
                          << static_cast<long>(best.soft) << "\n";
            } else {
                MsgStream << "# (hard/soft) penalty= " << static_cast<long>(best.hard) << "/"
                          << static_cast<long>(best.soft) << "\n";
            }
            MsgStream << "# cpu time = " << Fixed2(best.time).text << "/"
                      << Fixed2(elapsed()).text << "(s)\n";
            MsgStream << "# iteration = " << static_cast<long>(best.iteration) << "/"
                      << static_cast<long>(current.iteration) << "\n";
            MsgStream << "<iteration end>\n";
            wcsp_flush();
        }

        // The first try has nothing to be compared with. Later ones must be strictly better, so
        // the earliest of equal tries wins.
        bool newOverall = t == 0 || better(best, overall);
        bool lastTry = false;
        if (stopped) {
            status = 4;
            // Sets a flag instead of leaving at once, so that this try can still become the
            // overall best below.
            lastTry = true;
        } else if (static_cast<int64_t>(targetHard) == best.hard + best.soft + best.semiHard &&
                   targetSemiHard == 0 && targetSoft == 0) {
            status = 1;
            lastTry = true;
        } else if (numState == NumBadWeight) {
            // The try's own best is not trusted; an earlier try's best is
            // still reported.
            if (!haveOverall) return 7;
            status = 5;
            break;
        }
        if (newOverall) {
            overall = best;
            overallObjective = objective;
            haveOverall = true;
            wcspBestTrySeed = seed;
            lastMoveOfBestTry = current.iteration;
            // Set only when the try becomes the overall best, so the reported reason belongs to
            // the try that gave the result. The first cause that applies wins.
            if (static_cast<uint64_t>(iteration) > static_cast<uint32_t>(iterationLimit))
                status = 2;
            else if (stopReason == 1)
                status = 3;
            else if (stopReason == 2)
                status = 6;
            else if (numState == NumNothingToRaise)
                status = 5;
            else if (stopReason == 3)
                status = 7;
        }
        if (lastTry) break;
    }

    // F. Final report and result table.
    best = overall;
    const int s = semiHardCount;
    seams.report(status, static_cast<double>(best.hard - best.semiHard),
                 s > 0 ? static_cast<double>(best.semiHard) : -1.0,
                 static_cast<double>(best.soft), overallObjective, clampInt(lastMoveOfBestTry));
    // Every constraint's violation is kept in step with `current`; only those
    // listed at a value that differs between `current` and the best are
    // evaluated again for the table.
    std::vector<char> stale(constraints.size(), 0);
    for (int v = 0; v < n; ++v) {
        const int was = current.values[static_cast<size_t>(v)];
        const int now = best.values[static_cast<size_t>(v)];
        if (was == now) continue;
        // The -1 at the end of each list stops the loop. Both lists are needed: a constraint may
        // contain only the old value or only the new one.
        for (const int* p = valueEntries[v][was].constraintList.data(); *p >= 0; ++p) stale[*p] = 1;
        for (const int* p = valueEntries[v][now].constraintList.data(); *p >= 0; ++p) stale[*p] = 1;
    }
    // Has to wait until the loop above has compared `current` with the best.
    current = best;
    fillResultTable(stale);
    return 0;
}

// Works in two passes: the first finds the violated constraints, using the kept amount where it is
// still valid, and the second writes them grouped by type.
void RealWcsp::fillResultTable(const std::vector<char>& stale) {
    TableWriter* table = wcsp_seams().outputTable();
    table->clear();
    static const char* const kTypeNames[3] = {"HARD", "S.HARD", "SOFT"};
    const size_t kNameLimit = 2048;
    // The violated constraints in index order; only they make rows.
    std::vector<int> violated;
    for (size_t c = 0; c < constraints.size(); ++c) {
        int value = 0, bound = 0, side = 0;
        const int64_t amount =
            stale[c] ? constraints[c]->constraint->violation(current, value, bound, side) : constraints[c]->violation;
        if (amount != 0) violated.push_back(static_cast<int>(c));
    }
    for (int type = 0; type < 3; ++type) {
        for (const int c : violated) {
            WcspConstraint* con = constraints[static_cast<size_t>(c)]->constraint;
            if (con->type != type) continue;
            int value = 0, bound = 0, side = 0;
            // Evaluated again even when the amount is known, because the entry does not keep the
            // value, bound and side that the row shows.
            const int64_t amount = con->violation(current, value, bound, side);
            const int row = table->rowCount();
            // The sign of `side` selects the relation and magnitude 2 adds a mark to the name: -2
            // gives "(l)" with ">=", 2 gives "(u)" with "<=", and 0 gives "==" with no mark.
            const char* suffix = side == -2 ? "(l)" : side == 2 ? "(u)" : "";
            // Room for the suffix is taken off beforehand, so the name with "(l)" is cut to 2045
            // bytes and the whole cell stays within 2048.
            std::string name = cutName(wcsp_seams().functionName(static_cast<int>(c)),
                                       kNameLimit - std::string(suffix).size());
            table->setCell(row, "_1", "F#");
            table->setCellInt(row, "_2", "%d", static_cast<int>(c));
            table->setCell(row, "NAME", name + suffix);
            table->setCell(row, "TYPE", kTypeNames[type]);
            table->setCellInt(row, "VALUE", "%d", value);
            table->setCell(row, "_3", side < 0 ? ">=" : side > 0 ? "<=" : "==");
            table->setCellInt(row, "BOUND", "%d", bound);
            table->setCell(row, "AMOUNT", int64Text(amount));
            if (type == WcspConstraint::Soft) {
                const double w = con->weight;
                const double penalty = static_cast<double>(amount) * w;
                // Converting a double outside the int64_t range is undefined, so it is limited
                // first; 9.2e18 lies just below 2^63. fmin drops a NaN in favour of the limit. The
                // fraction is cut off: 2.9 shows as 2.
                table->setCell(row, "WEIGHT", int64Text(static_cast<int64_t>(std::trunc(
                                                  std::fmax(std::fmin(w, 9.2e18), -9.2e18)))));
                table->setCell(row, "PENALTY", int64Text(static_cast<int64_t>(std::trunc(
                                                   std::fmax(std::fmin(penalty, 9.2e18), -9.2e18)))));
            }
        }
    }
    // Done outside the loops, so the columns are defined even when no constraint is violated.
    table->defineColumn("_1", "asis", "max");
    table->defineColumn("_2", "right", "max");
    table->defineColumn("_3", "center", "max");
    table->defineColumn("NAME", "left", "freq");
    table->defineColumn("WEIGHT", "right", "max");
    table->defineColumn("PENALTY", "right", "max");
    table->defineColumn("AMOUNT", "right", "max");
    table->defineColumn("VALUE", "right", "max");
}
