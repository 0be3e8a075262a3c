// The preprocessing of a solve: the temporal network with the source and the
// sink, the rigid groups and the order they force, the mode-choice problem
// and the storage of the search.
#include <iostream>
#include <stdexcept>

#include "marvek/marvek_impl.h"
#include "sched/sched_report.h"

int marvekResultReady = 0;
int marvekStopRequested = 0;
MarvekProgressFn marvekProgressHook = sched_report_progress;

namespace {

// Node offsets of a temporal constraint: f for the predecessor, g for the successor.
int fromOffset(int type) { return (type == 2 || type == 3) ? 1 : 0; }
int toOffset(int type) { return (type == 1 || type == 2) ? 1 : 0; }

}  // namespace

void MarvekImpl::preprocess(int printLevel) {
    const auto print = [printLevel](const char* text) {
        if (printLevel >= 1) std::cout << text << std::flush;
    };

    // 1. The run clock starts again.
    startTime = clockSeconds();
    marvekResultReady = 1;
    print("<preprocess begin>");

    // 2. Every activity lies between the source and the sink.
    const int n = activities.size();
    for (int a = 2; a < n; ++a) {
        Activity& act = *activities.at(a);
        if (act.activityModes.size() == 0) throw std::runtime_error(act.name + ": no mode defined.");
        addTemporal(0, a, 3, 0);
        addTemporal(a, 1, 3, 0);
    }
    if (n == 2) addTemporal(0, 1, 3, 0);
    print(".");

    // 3. The activities that can touch each state, once each, ascending.
    {
        std::vector<int> seen(static_cast<size_t>(states.size()), 0);
        for (State* s : states) s->changes.clear();
        for (int a = 2; a < n; ++a) {
            for (Mode* m : activities.at(a)->activityModes) {
                for (State* s : m->modeStates) {
                    int& last = seen[static_cast<size_t>(s->index)];
                    if (last < a) {
                        last = a;
                        s->changes.push_back(a);
                    }
                }
            }
        }
    }
    print(".");

    // 4. Spans of the modes and of the activities.
    for (Mode* m : modes) m->computeSpans();
    for (Activity* act : activities) {
        act->minSpan = INF;
        act->maxSpan = 0;
        for (Mode* m : act->activityModes) {
            act->minSpan = std::min(act->minSpan, m->minSpan);
            act->maxSpan = std::max(act->maxSpan, m->maxSpan);
        }
    }
    print(".");

    // 5. Temporal network of starts and completions; deadlines wait.
    TemporalNetwork network;
    network.init(2 * n);
    for (int a = 0; a < n; ++a) {
        const Activity& act = *activities.at(a);
        network.addEdge(2 * a, 2 * a + 1, act.minSpan);
        network.addEdge(2 * a + 1, 2 * a, -act.maxSpan);
    }
    std::vector<const Temporal*> deferred;
    for (const Temporal* t : temporals) {
        if (t->successor->index == 0) {
            deferred.push_back(t);
            continue;
        }
        network.addEdge(2 * t->predecessor->index + fromOffset(t->type), 2 * t->successor->index + toOffset(t->type),
                        t->delay);
    }
    print(".");

    // 6. Groups: the components of the starts.
    componentCount = network.computeComponents();
    component.assign(static_cast<size_t>(n) + 1, 0);
    groups.assign(static_cast<size_t>(componentCount), {});
    for (int a = 0; a < n; ++a) {
        const int c = network.component[static_cast<size_t>(2 * a)];
        component[static_cast<size_t>(a)] = c;
        groups[static_cast<size_t>(c)].push_back(a);
    }
    print(".");

    // 7. Longest paths.
    if (network.computeLongestPaths() != 0) {
        throw std::runtime_error("positive cycle detected in the temporal scheduling network --- no feasible schedule.\n");
    }
    print(".");

    // 8. j may not start before i completes.
    mustPrecede.assign(static_cast<size_t>(n), BitSet(n));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (network.distance(2 * i + 1, 2 * j) >= 0 && network.distance(2 * j + 1, 2 * i) < 0) {
                mustPrecede[static_cast<size_t>(i)].set(j);
            }
        }
    }
    print(".");

    // 9. Deadlines bind activities to the source; those groups come first,
    // and a group reaching another comes before it.
    {
        for (const Temporal* t : deferred) {
            network.addEdge(2 * t->predecessor->index + fromOffset(t->type),
                            2 * t->successor->index + toOffset(t->type), t->delay);
        }
        network.computeComponents();
        BitSet sourceBound(n);
        for (int i = 0; i < n; ++i) {
            if (network.component[static_cast<size_t>(2 * i)] == network.component[0]) sourceBound.set(i);
        }
        const int unreachable = -INF;
        for (int c = 0; c < componentCount; ++c) {
            const std::vector<int>& gc = groups[static_cast<size_t>(c)];
            if (gc.empty()) continue;
            for (int d = c + 1; d < componentCount; ++d) {
                const std::vector<int>& gd = groups[static_cast<size_t>(d)];
                if (gd.empty()) continue;
                bool ordered = sourceBound.test(gc.front()) && !sourceBound.test(gd.front());
                for (size_t x = 0; !ordered && x < gc.size(); ++x) {
                    for (size_t y = 0; !ordered && y < gd.size(); ++y) {
                        ordered = network.distance(2 * gc[x], 2 * gd[y]) != unreachable;
                    }
                }
                if (!ordered) continue;
                for (int a : gc) {
                    for (int b : gd) mustPrecede[static_cast<size_t>(a)].set(b);
                }
            }
        }
    }
    print(".");

    // 10. The mode-choice problem with one linear constraint per
    // non-renewable constraint.
    {
        std::vector<int> modeCounts(static_cast<size_t>(n));
        int total = 0;
        for (int a = 0; a < n; ++a) {
            modeCounts[static_cast<size_t>(a)] = getNumActivityModes(a);
            total += modeCounts[static_cast<size_t>(a)];
        }
        modeSelection.reset(make_csp(modeCounts));
        modeSelectionConstraints.clear();
        for (int r = 0; r < getNumNonRenewables(); ++r) {
            const NonRenewable& nr = *nonRenewables.at(r);
            std::unique_ptr<CSP::Linear> linear(new CSP::Linear(modeSelection.get()));
            linear->bound = getNonRenewableCapacity(r);
            for (const NonRenewable::Term& term : nr.terms) {
                linear->terms.push_back({term.coefficient, term.activity, term.modePosition});
            }
            modeSelectionConstraints.push_back(std::move(linear));
        }
        // Modes no renewable capacity admits are left out of the choice.
        std::vector<CSP::Linear::Term> unfit;
        const std::vector<std::vector<char>> admitted = admittedModes();
        for (int a = 0; a < n; ++a)
            for (size_t o = 0; o < admitted[static_cast<size_t>(a)].size(); ++o)
                if (!admitted[static_cast<size_t>(a)][o]) unfit.push_back({1, a, static_cast<int>(o)});
        if (!unfit.empty()) {
            std::unique_ptr<CSP::Linear> linear(new CSP::Linear(modeSelection.get()));
            linear->terms = std::move(unfit);
            modeSelectionConstraints.push_back(std::move(linear));
        }
        modeSelection->prepare();
        modeSelectionLimit = total;
        modeSelectionCap = mode_selection_cap(total);
        modeSelection->setIterationLimit(total);
    }
    print(".");

    // 11. Storage of the search.
    for (SolutionRecord& record : solutions) {
        record.resize(n + 1);
        record.objective = INF;
    }
    for (IntervalImpl* list : resultIntervals) {
        while (list) {
            IntervalImpl* next = list->next;
            delete list;
            list = next;
        }
    }
    resultIntervals.assign(static_cast<size_t>(n), nullptr);
    tabu = TabuList(componentCount + 2 * n, initialTenure);
    visited.resize(n);
    pairStamp.clear();

    // 12. The activity network that orders the starting schedules.
    activityNetwork.init(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (mustPrecede[static_cast<size_t>(i)].test(j)) activityNetwork.addEdge(i, j, 0);
        }
    }
    priority.assign(static_cast<size_t>(n), 0);

    // 13. The search phase follows.
    print("<preprocess end>\n");
    print("<interation begin>\n");
}

void MarvekImpl::solve(int printLevel) {
    preprocess(printLevel);
    restartCycles(printLevel);
}
