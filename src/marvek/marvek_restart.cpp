// The second phase of a solve: starting schedules from the initial-solution
// file, the model's initial order and modes, or at random; their modes
// repaired, ordered and built; the best of each cycle handed to the search.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <climits>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "marvek/marvek_impl.h"
#include "sched/mode_limits.h"
#include "sched/sched_access.h"
#include "sched/sched_report.h"

namespace {

// The model's initial order and modes, released on every way out.
struct InitialData {
    // Both arrays speak of real activities only: order holds activity numbers, where number k has
    // engine index k + 1, and modes[i - 2] is the mode number for engine index i. A null pointer
    // or zero length means the model gives none.
    int* order = nullptr;
    int orderLength = 0;
    int* modes = nullptr;
    int modeCount = 0;
    InitialData() {
        sched_get_initial_order(&order, &orderLength);
        sched_get_initial_modes(&modes, &modeCount);
    }
    ~InitialData() {
        if (order) sched_free_array(reinterpret_cast<void**>(&order));
        if (modes) sched_free_array(reinterpret_cast<void**>(&modes));
    }
    // A copy would free the same arrays a second time.
    InitialData(const InitialData&) = delete;
    InitialData& operator=(const InitialData&) = delete;
};

}  // namespace

// Returns the next repair limit, which never passes the cap unless it was there already. With cap
// 100, 30 gives 60, 60 gives 100 and 100 stays. Comparing with half the cap keeps the doubling
// from overflowing even when the cap is INT_MAX.
int doubled_mode_selection_limit(int limit, int cap) {
    if (limit >= cap) return limit;
    return limit > cap / 2 ? cap : 2 * limit;
}

int mode_selection_cap(int pairs) {
    // The division tests for overflow before multiplying, and a count of 0 or less is treated as
    // one pair so that the cap stays positive.
    return pairs > INT_MAX / kModeSelectionGrowth ? INT_MAX : std::max(1, pairs) * kModeSelectionGrowth;
}

// Adds up, over the activities, the smallest use among their modes. Uses {3, 5} and {2, 0} give 3
// + 0 = 3, and no mode vector can go below that. Activities the row does not mention add nothing.
int64_t MarvekImpl::leastNonRenewableUse(int nr) const {
    const NonRenewable& row = *nonRenewables.at(nr);
    // Per activity, the use of each of its mode positions.
    std::vector<std::vector<int64_t>> use(static_cast<size_t>(activities.size()));
    for (const NonRenewable::Term& t : row.terms) {
        std::vector<int64_t>& u = use.at(static_cast<size_t>(t.activity));
        // Sized by all modes of the activity, so a mode without a term counts as use 0 and can be
        // the minimum.
        if (u.empty()) u.assign(static_cast<size_t>(activities.at(t.activity)->activityModes.size()), 0);
        u.at(static_cast<size_t>(t.modePosition)) += t.coefficient;
    }
    int64_t least = 0;
    for (const std::vector<int64_t>& u : use)
        if (!u.empty()) least += *std::min_element(u.begin(), u.end());
    return least;
}

namespace {

// The maximum starts from 0, so a range no piece overlaps, or one with only negative values,
// yields 0.
int greatest_value(const DiscreteFunction& f, int from, int to) {
    int most = 0;
    for (const DiscreteFunction::Piece* p = f.first; p; p = p->next)
        if (p->to >= from && p->from <= to) most = std::max(most, p->value);
    return most;
}

}  // namespace

// Entry [a][o] becomes 0 when one unit of mode o needs more of some resource than its capacity
// ever reaches. This is a necessary test only: a mode that stays at 1 may still not fit in the
// schedule. An activity without modes gets a single 1, matching the option count used in
// restartCycles.
std::vector<std::vector<char>> MarvekImpl::admittedModes() const {
    std::vector<std::vector<char>> out;
    for (const Activity* act : activities) {
        out.emplace_back(static_cast<size_t>(std::max(1, act->activityModes.size())), 1);
        for (int o = 0; o < act->activityModes.size(); ++o) {
            const Mode& m = *act->activityModes.at(o);
            for (int i = 0; i < m.requiredResources.size(); ++i) {
                const Resource& r = *m.requiredResources.at(i);
                const int peak = greatest_value(*m.requirements[static_cast<size_t>(i)].perUnit, 1, m.duration);
                if (peak > greatest_value(r.capacity, 1, INF)) out.back()[static_cast<size_t>(o)] = 0;
            }
        }
    }
    return out;
}

// Names without a label, such as the source and sink, are returned as they are.
std::string MarvekImpl::label(const std::string& name) const {
    const auto it = labels.find(name);
    return it == labels.end() ? name : it->second;
}

// Repeats the comparison of admittedModes for one activity but keeps the figures: entry o of
// excess lists the resources that mode o overloads, with its peak and the largest capacity. A mode
// with nothing to report still gets an empty entry, so that both lists stay in step.
std::string MarvekImpl::unfitActivityText(int a) const {
    const Activity& act = *activities.at(a);
    std::vector<std::string> modeNames;
    std::vector<std::vector<RenewableExcess>> excess;
    for (int o = 0; o < act.activityModes.size(); ++o) {
        const Mode& m = *act.activityModes.at(o);
        modeNames.push_back(label(m.name));
        excess.emplace_back();
        for (int i = 0; i < m.requiredResources.size(); ++i) {
            const Resource& r = *m.requiredResources.at(i);
            const int peak = greatest_value(*m.requirements[static_cast<size_t>(i)].perUnit, 1, m.duration);
            const int most = greatest_value(r.capacity, 1, INF);
            if (peak > most) excess.back().push_back({label(r.name), peak, most});
        }
    }
    return unfit_job_text(label(act.name), modeNames, excess);
}

// First come the checks that can end the run before any schedule is built: the order given by the
// model and the non-renewable limits. Then each cycle builds up to five starting schedules, makes
// the best of them current and calls search, until search returns true, a repair failure meets a
// limit, or the initial-solution file is refused. Where the input or the model is at fault,
// marvekResultReady is set to 0 before returning.
void MarvekImpl::restartCycles(int printLevel) {
    const int n = activities.size();
    if (const char* load = sched_get_load_file()) {
        if (*load) initialSolutionFile = load;
    }
    InitialData init;

    // The model's order against the precedences between real activities.
    if (init.orderLength > 0) {
        // Activities the order leaves out keep -1. A missing predecessor therefore passes the
        // comparison below, while a missing successor of a listed predecessor is reported.
        std::vector<int> position(static_cast<size_t>(n), -1);
        for (int k = 0; k < init.orderLength; ++k) {
            const int a = init.order[k] + 1;
            if (a >= 2 && a < n) position[static_cast<size_t>(a)] = k;
        }
        for (const Temporal* t : temporals) {
            const int p = t->predecessor->index, s = t->successor->index;
            // Links with the source or the sink are skipped, as neither has a place in the model's
            // order.
            if (p < 2 || s < 2) continue;
            // With order {2, 1} the engine index 3 is at position 0 and index 2 at position 1, so
            // a precedence from 2 to 3 fails here. Two activities that are both missing compare
            // equal and pass.
            if (position[static_cast<size_t>(p)] <= position[static_cast<size_t>(s)]) continue;
            char** names = nullptr;
            sched_get_activity_names(&names);
            // Activity number k (engine index k + 1) has model name k.
            sched_report_invalid_initial_order(1, 0, 0.0, 0.0, 0, 5, names ? names[p - 1] : "", names ? names[s - 1] : "");
            if (names) sched_free_array_list(&names, n);
            marvekResultReady = 0;
            return;
        }
    }

    // Non-renewable constraints that no mode vector meets, one alone (even
    // the least use of every activity exceeds it) or several together: the
    // run ends at once instead of repairing until the time limit.
    ModeLimitSet limitSet;
    // An activity without modes counts as having one option, so that the table has a column for it
    // and agrees with admittedModes.
    for (int a = 0; a < n; ++a)
        limitSet.options.push_back(std::max<int>(1, static_cast<int>(activities.at(a)->activityModes.size())));
    for (int r = 0; r < getNumNonRenewables(); ++r) {
        const NonRenewable& row = *nonRenewables.at(r);
        ModeLimitSet::Limit l;
        l.capacity = row.capacity;
        l.use.resize(static_cast<size_t>(n));
        // Positions no term mentions stay at use 0; several terms on the same activity and mode
        // add up in the loop below.
        for (int a = 0; a < n; ++a) l.use[static_cast<size_t>(a)].assign(limitSet.options[a], 0);
        for (const NonRenewable::Term& t : row.terms)
            l.use.at(static_cast<size_t>(t.activity)).at(static_cast<size_t>(t.modePosition)) += t.coefficient;
        limitSet.limits.push_back(std::move(l));
    }
    limitSet.admitted = admittedModes();
    const ModeLimitConflict conflict = find_unmeetable_mode_limit(limitSet, modeLimitStates);
    // An activity index here means that the activity itself is the obstacle, with no mode its
    // resources can carry; the text then names each mode and what it exceeds.
    if (conflict.activity >= 0) {
        const std::string why = unfitActivityText(conflict.activity);
        std::cout << "# " << why << std::endl;
        const std::string text = "<<KELVO 66>> can't find feasible solution. [" + why + "]";
        sched_report_failure_text(text.c_str(), 66, 0, getElapsedSeconds());
        marvekResultReady = 0;
        return;
    }
    if (conflict.limit >= 0) {
        const int r = conflict.limit;
        const char* leftOut = left_out(limitSet) ? " (modes no renewable capacity admits left out)" : "";
        // With othersMet set, a single constraint can be named with its least use; otherwise only
        // the combination is known to be impossible.
        if (conflict.othersMet)
            std::cout << "# no mode vector meets non-renewable constraint " << r + 1 << ": its least use "
                      << conflict.least << (conflict.joint ? " over the mode vectors that meet the others" : "")
                      << " exceeds its capacity " << getNonRenewableCapacity(r) << leftOut << std::endl;
        else
            std::cout << "# no mode vector meets the non-renewable constraints together" << leftOut << std::endl;
        sched_report_failure(9, 0, static_cast<double>(INF), getElapsedSeconds(), INF, 5);
        marvekResultReady = 0;
        return;
    }

    // The clock is watched inside each repair too: one repair may run long
    // past the time limit (its limit doubles with every failure, up to the
    // cap).
    modeSelection->setStopCheck([this] { return getElapsedSeconds() >= timeLimit; });
    for (int cycle = 0;; ++cycle) {
        // Cleared each cycle, so that the comparison after construction measures the new attempts
        // against each other and not against an earlier cycle.
        solutions[static_cast<size_t>(role.bestNeighbour)].objective = INF;
        solutions[static_cast<size_t>(role.bestNeighbour)].complete = false;
        bool built = false;
        for (int attempt = 1; attempt <= 5; ++attempt) {
            // Looked up again in each attempt, because a better schedule exchanges the roles below
            // and scratch then means another record.
            SolutionRecord& scratch = solutions[static_cast<size_t>(role.scratch)];
            bool loaded = false;
            // The file serves the first attempt of the first cycle only. That attempt either ends
            // the run or builds a schedule and leaves the attempt loop, so the file is read once
            // and later cycles start from the model's data or at random.
            if (cycle == 0 && !initialSolutionFile.empty()) {
                std::string unreadable = sched_load_file_fault(initialSolutionFile.c_str());
                std::ifstream in;
                if (unreadable.empty()) {
                    in.open(initialSolutionFile);
                    if (!in) unreadable = std::strerror(errno);
                }
                if (!unreadable.empty()) {
                    sched_report_load_fault(initialSolutionFile.c_str(), unreadable, 0.0);
                    marvekResultReady = 0;
                    return;
                }
                std::cout << "# initial solution file: " << initialSolutionFile << std::endl;
                // The words of the file with their line numbers, for the
                // message that names a bad entry's line.
                std::vector<std::pair<std::string, int>> words;
                int lineNo = 0;
                long long bytes = 0;
                std::string fault;
                for (std::string line;;) {
                    // One line, bounded: a NUL byte does not end it, and an
                    // endless stream stops at the file's bound.
                    line.clear();
                    std::streambuf& buf = *in.rdbuf();
                    int c;
                    // Reads up to one character more than the limit, which is how the test below
                    // tells a line that is too long from one that just fits.
                    while ((c = buf.sbumpc()) != EOF && c != '\n' && line.size() <= kRestartLineLimit)
                        line.push_back(static_cast<char>(c));
                    // Only an empty rest ends the reading, so a last line without a newline is
                    // still taken.
                    if (c == EOF && line.empty()) break;
                    ++lineNo;
                    // The added 1 stands for the newline, so a stream of empty lines also reaches
                    // the file limit.
                    bytes += static_cast<long long>(line.size()) + 1;
                    if (line.size() > kRestartLineLimit)
                        fault = "line longer than " + std::to_string(kRestartLineLimit) + " bytes";
                    else if (bytes > kRestartFileLimit)
                        fault = "file longer than " + std::to_string(kRestartFileLimit) + " bytes";
                    else if (line.find('\0') != std::string::npos)
                        fault = "NUL byte in the line";
                    // Stops with lineNo still on the offending line, which the message prints.
                    if (!fault.empty()) break;
                    std::size_t i = 0;
                    while (i < line.size()) {
                        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
                        std::size_t j = i;
                        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
                        // The first word past the n entries is kept to be refused.
                        if (j > i && words.size() <= 2 * static_cast<size_t>(n))
                            words.emplace_back(line.substr(i, j - i), lineNo);
                        i = j;
                    }
                }
                if (!fault.empty()) {
                    std::cout << "restart file " << initialSolutionFile << " line " << lineNo << ": " << fault
                              << std::endl;
                    sched_report_failure(6, 0, 0.0, 0.0, 0, 5);
                    marvekResultReady = 0;
                    return;
                }
                // The words are read as n pairs of activity and mode name, wherever the line
                // breaks fall. Source and sink need a pair too, since n counts them and each
                // activity may appear only once.
                std::size_t next = 0;
                std::vector<char> given(static_cast<size_t>(n), 0);
                for (int k = 0; k < n; ++k) {
                    const bool complete = next + 1 < words.size();
                    // A missing entry is reported at the line after the last one read.
                    const int at = next < words.size() ? words[next].second : lineNo + 1;
                    const std::string first = next < words.size() ? words[next].first : "";
                    const std::string second = complete ? words[next + 1].first : "";
                    next += 2;
                    // The value n marks an incomplete pair as no activity, and the test below
                    // refuses it together with repeated names.
                    const int a = complete ? findActivity(first) : n;
                    bool valid = a < n && !given[static_cast<size_t>(a)];
                    int pos = 0;
                    // The word --- names no mode and leaves the activity at its first one.
                    if (valid && second != "---") {
                        const Activity& act = *activities.at(a);
                        const auto it = act.modePosition.find(findMode(second));
                        valid = it != act.modePosition.end();
                        if (valid) pos = it->second;
                    }
                    if (!valid) {
                        // The file and line, as the rcpsp reader gives them.
                        std::cout << "restart file " << initialSolutionFile << " line " << at << ": "
                                  << (complete ? "invalid entry" : "entry missing") << " (" << first << "," << second
                                  << ")" << std::endl;
                        // A fault of the input: the run ends as the rcpsp
                        // method ends on its restart file.
                        sched_report_failure(6, 0, 0.0, 0.0, 0, 5);
                        marvekResultReady = 0;
                        return;
                    }
                    given[static_cast<size_t>(a)] = 1;
                    // Earlier entries get higher priorities, from n down to 1. The topological
                    // sort receives them as priorities, not as the final order.
                    priority[static_cast<size_t>(a)] = n - k;
                    scratch.modes[static_cast<size_t>(a)] = pos;
                }
                if (words.size() > 2 * static_cast<size_t>(n)) {
                    std::cout << "restart file " << initialSolutionFile << " line " << words.back().second
                              << ": text after the " << n << " entries (" << words.back().first << ")" << std::endl;
                    sched_report_failure(6, 0, 0.0, 0.0, 0, 5);
                    marvekResultReady = 0;
                    return;
                }
                loaded = true;
            } else {
                for (int i = 0; i < n; ++i) {
                    const Activity& act = *activities.at(i);
                    // The value -2 means that the model gives no mode for this activity, which is
                    // then drawn at random. Source and sink always take this way.
                    const int given = i >= 2 && i - 2 < init.modeCount && init.modes ? init.modes[i - 2] : -2;
                    if (given != -2) {
                        const auto it = act.modePosition.find(findMode("m" + std::to_string(given)));
                        if (it == act.modePosition.end()) throw std::runtime_error(act.name + ": initial mode unknown");
                        scratch.modes[static_cast<size_t>(i)] = it->second;
                    } else {
                        scratch.modes[static_cast<size_t>(i)] = randomInt(0, act.activityModes.size() - 1);
                    }
                }
                if (init.orderLength > 0) {
                    // The source ranks highest and the sink lowest, with the listed activities
                    // between them. For n = 6 and order {3, 1, 4, 2}, engine indices 4, 2, 5 and 3
                    // get 5, 4, 3 and 2.
                    priority[0] = n;
                    priority[1] = 1;
                    for (int k = 1; k <= n - 2 && k <= init.orderLength; ++k) {
                        const int a = init.order[k - 1] + 1;
                        if (a >= 2 && a < n) priority[static_cast<size_t>(a)] = n - k;
                    }
                } else {
                    for (int i = 0; i < n; ++i) priority[static_cast<size_t>(i)] = -i;
                    // Shuffles the distinct values 0 to -(n - 1) by swapping each place with a
                    // random one at or after it.
                    for (int i = 0; i <= n - 2; ++i) std::swap(priority[static_cast<size_t>(i)],
                                                               priority[static_cast<size_t>(randomInt(i, n - 1))]);
                    for (const std::vector<int>& group : groups) {
                        for (int a : group) {
                            const Activity& act = *activities.at(a);
                            // Takes the earliest date of the activity itself and of those in its
                            // group that it must precede, so an urgent successor pulls its
                            // predecessors forward.
                            int x = std::min(act.dueDate[0], act.dueDate[1]);
                            for (int b : group) {
                                if (!mustPrecede[static_cast<size_t>(a)].test(b)) continue;
                                const Activity& other = *activities.at(b);
                                x = std::min(x, std::min(other.dueDate[0], other.dueDate[1]));
                            }
                            // The random part spans less than n, so the date decides and chance
                            // only breaks ties. For n = 10, date 3 gives -39 to -30 and date 4
                            // gives -49 to -40. Capping x at INF / n keeps the product within INF.
                            priority[static_cast<size_t>(a)] -= n * std::min(x, INF / n);
                        }
                    }
                }
            }

            // Mode repair.
            searchStorage.assign(scratch.modes.begin(), scratch.modes.begin() + n);
            const int64_t used = modeSelection->solve(printLevel, searchStorage, INF);
            std::copy(searchStorage.begin(), searchStorage.end(), scratch.modes.begin());
            // A return value above the limit is the sign of failure. The modes written back are
            // then of no use, and the next attempt chooses new ones.
            if (used > modeSelectionLimit) {
                std::cout << "# failed to find a feasible mode vector";
                // Each failed repair is one iteration toward the limit: with
                // the repair's own limit capped, limits that the check above
                // left open end the run there, not at the time limit.
                iteration += 1;
                if (!initialSolutionFile.empty() || getElapsedSeconds() >= timeLimit || iteration >= iterationLimit) {
                    // The run ends with the best schedule of the earlier
                    // cycles, if any; the caller reports either way.
                    std::cout << std::endl;
                    return;
                }
                // The raised limit stays in force for later attempts and cycles. At the cap
                // nothing changes and no doubling is announced.
                const int doubled = doubled_mode_selection_limit(modeSelectionLimit, modeSelectionCap);
                if (doubled != modeSelectionLimit) {
                    modeSelectionLimit = doubled;
                    modeSelection->setIterationLimit(modeSelectionLimit);
                    std::cout << ", doubling CSP iteration limit to " << modeSelectionLimit;
                }
                std::cout << std::endl;
                continue;
            }

            // Order and construction.
            if (activityNetwork.sortTopologically(priority, component) != 0) {
                throw std::runtime_error("topological order.");
            }
            const std::vector<int>& o = activityNetwork.order;
            // Stores the order as a doubly linked list, with 0 before the first element and n
            // after the last. The order 0, 3, 2, 1 with n = 4 gives next[0] = 3, next[3] = 2,
            // next[2] = 1 and next[1] = 4.
            scratch.prev[static_cast<size_t>(o[0])] = 0;
            scratch.next[static_cast<size_t>(o[static_cast<size_t>(n - 1)])] = n;
            for (int k = 0; k + 1 < n; ++k) {
                scratch.next[static_cast<size_t>(o[static_cast<size_t>(k)])] = o[static_cast<size_t>(k + 1)];
                scratch.prev[static_cast<size_t>(o[static_cast<size_t>(k + 1)])] = o[static_cast<size_t>(k)];
            }
            buildSchedule(scratch);
            built = true;
            if (reportInterval < INF) {
                std::cout << "initial solution " << attempt << ": " << scratch.objective << std::endl;
            }
            // Only the indices change places, so no schedule is copied. The worse of the two
            // becomes scratch and is overwritten by the next attempt.
            if (scratch.objective < solutions[static_cast<size_t>(role.bestNeighbour)].objective) {
                std::swap(role.scratch, role.bestNeighbour);
            }
            // A schedule from the file is the only start of its cycle and goes to the search
            // without random rivals.
            if (loaded) break;
        }
        // Every repair failed: nothing to search from this cycle.
        if (!built) continue;

        // When best and current share a record, a plain swap would hand the best schedule to the
        // role that is cleared and overwritten. Instead the new schedule's record becomes current
        // and the fourth, unused one takes over as bestNeighbour. With best and current at 0,
        // scratch at 1 and bestNeighbour at 2, current becomes 2 and bestNeighbour 3, while best
        // stays at 0.
        if (role.best == role.current) {
            const int oldCurrent = role.current, oldScratch = role.scratch, oldNeighbour = role.bestNeighbour;
            role.current = oldNeighbour;
            for (int k = 0; k < 4; ++k) {
                if (k != oldCurrent && k != oldScratch && k != oldNeighbour) {
                    role.bestNeighbour = k;
                    break;
                }
            }
        } else {
            // Best has a record of its own here, so the old current schedule may be given up.
            std::swap(role.current, role.bestNeighbour);
        }
        if (search(printLevel)) break;
    }
    if (printLevel >= 1) std::cout << "<interation end>\n" << std::flush;
}
