/*
 * Recomputes from the problem data whether a schedule obeys its hard constraints, and words the
 * first violation found. A problem is kept first, then a schedule for it, and only then can the
 * kept pair be checked; both live in g_kept, as copies. The check goes through modes and
 * durations, precedences, resource use, side rows and finally the reported makespan, stopping at
 * the first failure. Soft rows and soft capacities are passed over, so a schedule that merely
 * incurs penalties still passes.
 */
#include "sched/sched_answer_check.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// A capacity this large is no limit.
constexpr int kUnlimited = INT_MAX;

// The problem and the schedule last handed in for it. haveSchedule stays false until modes, starts
// and ends have all arrived, so a problem alone is never checked.
struct Kept {
    SchedAnswerProblem problem;
    bool makespanValue = false;
    bool haveSchedule = false;
    SchedAnswerSchedule schedule;
};
std::unique_ptr<Kept> g_kept;

// The row of mode id m among the mode rows, -1 none.
int mode_row(const SchedModeRows& m, int id) {
    for (size_t i = 0; i < m.modeIds.size(); ++i)
        if (m.modeIds[i] == id) return static_cast<int>(i);
    return -1;
}

// An id without a row has duration 0. That covers dummy mode -1 when no row carries it: the source
// and sink must then end when they start.
int duration_of(const SchedModeRows& m, int id) {
    const int i = mode_row(m, id);
    return i >= 0 && i < static_cast<int>(m.modeDurations.size()) ? m.modeDurations[static_cast<size_t>(i)] : 0;
}

// A term's value: a mode condition (-2 none) that the activity's mode does
// not meet gives 0; code 1 the coefficient, 2 times the start, 3 times the
// completion, 4 times the processing time.
long long term_value(const SchedAnswerProblem& p, const SchedAnswerSchedule& s, int activity, int mode, int code,
                     long long coef) {
    if (activity < 0 || activity >= static_cast<int>(s.mode.size())) return 0;
    const size_t a = static_cast<size_t>(activity);
    if (mode != -2 && mode != s.mode[a]) return 0;
    // coef is long long, so the products are formed in 64 bits even though the times are ints.
    switch (code) {
    case 1: return coef;
    case 2: return coef * s.start[a];
    case 3: return coef * s.end[a];
    case 4: return coef * duration_of(p.modes, s.mode[a]);
    default: return 0;
    }
}

// How far lhs lies outside its sides (sense -1 at most, 0 equal, 1 at
// least, 2 a range; other senses hold no row).
long long outside(long long lhs, int sense, long long rhs, long long rhs2) {
    switch (sense) {
    case -1: return lhs > rhs ? lhs - rhs : 0;
    case 0: return lhs != rhs ? (lhs > rhs ? lhs - rhs : rhs - lhs) : 0;
    case 1: return lhs < rhs ? rhs - lhs : 0;
    case 2: return lhs < rhs ? rhs - lhs : lhs > rhs2 ? lhs - rhs2 : 0;
    default: return 0;
    }
}

// A null pointer or a count of zero or less gives an empty vector, which the check reads as data
// not supplied.
template <class T>
std::vector<T> copy_of(const T* p, int n) {
    return p && n > 0 ? std::vector<T>(p, p + n) : std::vector<T>();
}

}  // namespace

SchedAnswerProblem sched_answer_problem(const SchedArrays& a) {
    SchedAnswerProblem p;
    p.nActivities = a.cands.nActivities;
    p.modes = a.modes;
    p.caps = a.caps;
    const int n = a.cands.nActivities;
    p.candidateStart = copy_of(a.cands.candidateStart, n + 1);
    // Candidate lists are stored end to end, so the entry after the last activity is the total
    // length. With three activities and starts 0, 0, 2, 2, the count is 2 and both candidates
    // belong to activity 1.
    const int count = a.cands.candidateStart && n >= 0 ? a.cands.candidateStart[n] : 0;
    p.candidateModes = copy_of(a.cands.candidateModes, count);
    p.dueDates = copy_of(a.cands.dueDates, n);
    p.objectiveActivity = a.objectiveActivity;
    p.rel = a.rel;
    p.fix = a.fix;
    p.lin = a.lin;
    p.prod = a.prod;
    p.generalWeights = a.generalWeights;
    return p;
}

SchedAnswerCheck sched_check_answer(const SchedAnswerProblem& p, const SchedAnswerSchedule& s, bool makespanValue) {
    SchedAnswerCheck c;
    // Fills the one result object and returns a copy, so a caller can write "return fail(...)".
    // Indices are zero-based here; the text adds 1.
    auto fail = [&](const char* what, int index, long long reported, long long found, int time = -1) {
        c.ok = false;
        c.what = what;
        c.index = index;
        c.reported = reported;
        c.found = found;
        c.time = time;
        return c;
    };
    const int n = p.nActivities;
    // The loops below index these three vectors up to n - 1 without further tests, so shorter ones
    // must be rejected first.
    if (static_cast<int>(s.mode.size()) < n || static_cast<int>(s.start.size()) < n ||
        static_cast<int>(s.end.size()) < n)
        return fail("mode", static_cast<int>(s.mode.size()), 0, n);

    // Modes and durations.
    for (int k = 0; k < n; ++k) {
        const size_t a = static_cast<size_t>(k);
        const int mode = s.mode[a];
        bool candidate = false;
        if (static_cast<int>(p.candidateStart.size()) > k + 1) {
            for (int j = p.candidateStart[a]; j < p.candidateStart[a + 1]; ++j)
                if (j >= 0 && j < static_cast<int>(p.candidateModes.size()) && p.candidateModes[static_cast<size_t>(j)] == mode)
                    candidate = true;
            // The source and the sink run in the dummy mode.
            if (mode == -1 && (k == 0 || k == n - 1) && p.candidateStart[a] == p.candidateStart[a + 1]) candidate = true;
        } else {
            // Without candidate lists reaching this activity there is nothing to compare with, so
            // its mode is accepted.
            candidate = true;
        }
        if (!candidate) return fail("mode", k, mode, mode);
        const int length = duration_of(p.modes, mode);
        // The activity must run without interruption: a mode of duration 4 started at 3 has to end
        // at 7.
        if (s.end[a] - s.start[a] != length) return fail("duration", k, s.end[a] - s.start[a], length);
    }

    // Precedences with their lags (none: 0), then immediate precedences.
    const SchedRelations& r = p.rel;
    for (size_t i = 0; i < r.precedencePred.size() && i < r.precedenceSucc.size(); ++i) {
        const int a = r.precedencePred[i], b = r.precedenceSucc[i];
        if (a < 0 || a >= n || b < 0 || b >= n) continue;
        // A missing entry and kNoLag both count as 0. If the predecessor ends at 10 with lag 3, a
        // start at 12 fails, reported as 12 against 13.
        const long long lag = i < r.precedenceLag.size() && r.precedenceLag[i] != kNoLag ? r.precedenceLag[i] : 0;
        const long long earliest = s.end[static_cast<size_t>(a)] + lag;
        if (s.start[static_cast<size_t>(b)] < earliest)
            return fail("precedence", static_cast<int>(i), s.start[static_cast<size_t>(b)], earliest);
    }
    // Failures here are numbered after the ordinary precedences: with five of those, the first
    // immediate one has index 5 and is printed as 6.
    for (size_t i = 0; i < r.immediatePred.size() && i < r.immediateSucc.size(); ++i) {
        const int a = r.immediatePred[i], b = r.immediateSucc[i];
        if (a < 0 || a >= n || b < 0 || b >= n) continue;
        if (s.start[static_cast<size_t>(b)] < s.end[static_cast<size_t>(a)])
            return fail("precedence", static_cast<int>(r.precedencePred.size() + i), s.start[static_cast<size_t>(b)],
                        s.end[static_cast<size_t>(a)]);
    }

    // Resource use in every time unit (t, t + 1] against hard capacities:
    // an activity uses its mode's amount at offset t - start + 1 while
    // start <= t < completion.
    const SchedModeRows& m = p.modes;
    const SchedCapacityRows& caps = p.caps;
    // The latest completion bounds the time axis, since no activity uses anything after it.
    int last = 0;
    for (int k = 0; k < n; ++k) last = std::max(last, s.end[static_cast<size_t>(k)]);
    // Use per resource, one sum per time unit. A resource that no scheduled mode mentions gets no
    // entry.
    std::map<int, std::vector<long long>> use;
    for (int k = 0; k < n; ++k) {
        const size_t a = static_cast<size_t>(k);
        const int i = mode_row(m, s.mode[a]);
        // The groups of mode row i end where those of row i + 1 begin, so a row without a
        // following entry is skipped, as is a mode without a row.
        if (i < 0 || static_cast<size_t>(i) + 1 >= m.modeFirstGroup.size()) continue;
        for (int g = m.modeFirstGroup[static_cast<size_t>(i)]; g < m.modeFirstGroup[static_cast<size_t>(i) + 1]; ++g) {
            std::vector<long long>& u = use[m.groupResource[static_cast<size_t>(g)]];
            // All resources share one length, so only the first resize has an effect and later
            // ones leave the sums intact.
            u.resize(static_cast<size_t>(std::max(last, 0)), 0);
            const int first = m.groupFirstAmount[static_cast<size_t>(g)];
            for (int t = std::max(s.start[a], 0); t < s.end[a] && t < last; ++t) {
                // The amounts begin one place after first. For start 5 and first 20, time 5 reads
                // entry 21 and time 6 reads entry 22. Clipping t at 0 keeps this offset: a start
                // of -2 begins reading at first + 3.
                const size_t at = static_cast<size_t>(first + 1 + t - s.start[a]);
                if (at < m.groupAmounts.size()) u[static_cast<size_t>(t)] += m.groupAmounts[at];
            }
        }
    }
    // w walks through the weights in step with the capacity rows. For a row of length 4, then a -2
    // row, then one of length 3, the weights begin at 0, 4 and 5. It must advance before any row
    // is skipped, or later rows would read the wrong weights.
    size_t w = 0;
    for (size_t row = 0; row < caps.capacityResource.size() && row + 1 < caps.capacityRowStart.size(); ++row) {
        const int from = caps.capacityRowStart[row], to = caps.capacityRowStart[row + 1];
        const int length = to - from;
        // One weight per time unit (-1 hard, others soft), or one -2: hard throughout.
        bool allHard = false;
        size_t weights = w;
        if (w < caps.capacityWeights.size() && caps.capacityWeights[w] == -2) {
            allHard = true;
            ++w;
        } else {
            w += static_cast<size_t>(length);
        }
        auto found = use.find(caps.capacityResource[row]);
        if (found == use.end()) continue;
        const std::vector<long long>& u = found->second;
        // Units beyond the row's length have no capacity value and are not tested; beyond u there
        // is no use.
        for (int t = 0; t < length && t < static_cast<int>(u.size()); ++t) {
            const size_t wt = weights + static_cast<size_t>(t);
            // Any negative weight makes the unit hard. A weight missing from the array makes it
            // soft, unlike a general row below, where a missing weight means hard.
            const bool hard = allHard || (wt < caps.capacityWeights.size() && caps.capacityWeights[wt] < 0);
            const int capacity = caps.capacityValues[static_cast<size_t>(from + t)];
            if (!hard || capacity >= kUnlimited) continue;
            if (u[static_cast<size_t>(t)] > capacity)
                return fail("resource", static_cast<int>(row), u[static_cast<size_t>(t)], capacity, t);
        }
    }

    // Hard rows of one term (numbered first), then hard general rows.
    const SchedFixRows& f = p.fix;
    for (int i = 0; i < f.count(); ++i) {
        if (f.weight[static_cast<size_t>(i)] >= 0) continue;
        // With coefficient 1, a code 1 term is 1 when the mode condition holds and 0 otherwise, so
        // such a row can demand or forbid a mode.
        const long long lhs = term_value(p, s, f.activity[static_cast<size_t>(i)], f.mode[static_cast<size_t>(i)],
                                         f.code[static_cast<size_t>(i)], 1);
        if (outside(lhs, f.sense[static_cast<size_t>(i)], f.rhs[static_cast<size_t>(i)], f.rhs2[static_cast<size_t>(i)]))
            return fail("row", i, lhs, lhs);
    }
    const SchedLinearRows& lin = p.lin;
    // Linear and product terms may feed the same row, so both loops must finish adding before any
    // side is compared. A row without terms never enters the map and is not tested.
    std::map<int, long long> lhs;
    for (int q = 0; q < lin.count(); ++q)
        for (int t = lin.termStart[static_cast<size_t>(q)]; t < lin.termStart[static_cast<size_t>(q) + 1]; ++t)
            lhs[lin.row[static_cast<size_t>(q)]] +=
                term_value(p, s, lin.termActivity[static_cast<size_t>(t)], lin.termMode[static_cast<size_t>(t)],
                           lin.termCode[static_cast<size_t>(t)], lin.termCoef[static_cast<size_t>(t)]);
    const SchedProductRows& prod = p.prod;
    for (int q = 0; q < prod.count(); ++q)
        for (int t = prod.start[static_cast<size_t>(q)]; t < prod.start[static_cast<size_t>(q) + 1]; ++t)
            lhs[prod.row[static_cast<size_t>(q)]] +=
                term_value(p, s, prod.activity[static_cast<size_t>(t)], prod.mode[static_cast<size_t>(t)],
                           prod.code[static_cast<size_t>(t)], prod.coef[static_cast<size_t>(t)]);
    for (const auto& e : lhs) {
        const int row = e.first;
        if (row < 0 || row >= static_cast<int>(lin.sense.size()) || lin.sense[static_cast<size_t>(row)] == kSenseFree)
            continue;
        const int weight = row < static_cast<int>(p.generalWeights.size()) ? p.generalWeights[static_cast<size_t>(row)] : -1;
        if (weight >= 0) continue;
        const size_t at = static_cast<size_t>(lin.rhsStart[static_cast<size_t>(row)]);
        const long long rhs = at < lin.rhs.size() ? lin.rhs[at] : 0;
        // The second side is the entry after the first and matters only for a range; for other
        // senses outside() ignores it, whatever it holds.
        const long long rhs2 = at + 1 < lin.rhs.size() ? lin.rhs[at + 1] : rhs;
        if (outside(e.second, lin.sense[static_cast<size_t>(row)], rhs, rhs2))
            return fail("row", f.count() + row, e.second, e.second);
    }

    // The printed makespan.
    if (makespanValue && p.objectiveActivity >= 0 && p.objectiveActivity < n) {
        const int end = s.end[static_cast<size_t>(p.objectiveActivity)];
        if (s.value != end) return fail("makespan", p.objectiveActivity, s.value, end);
    }
    // Nothing above sets ok to true, so success rests on the default of SchedAnswerCheck.
    return c;
}

// The names compared here must match those given to fail(); duration and makespan share the last
// branch. An overlong text is cut to the buffer by snprintf.
std::string sched_answer_check_text(const SchedAnswerCheck& c) {
    if (c.ok) return "";
    char buf[200];
    if (c.what == "resource")
        std::snprintf(buf, sizeof buf, "answer check failed: resource %d uses %lld > capacity %lld at time %d.",
                      c.index + 1, c.reported, c.found, c.time);
    else if (c.what == "precedence")
        std::snprintf(buf, sizeof buf, "answer check failed: precedence %d starts at %lld before %lld.", c.index + 1,
                      c.reported, c.found);
    else if (c.what == "row")
        std::snprintf(buf, sizeof buf, "answer check failed: row %d broken (value %lld).", c.index + 1, c.found);
    else if (c.what == "mode")
        std::snprintf(buf, sizeof buf, "answer check failed: mode %lld is no mode of activity %d.", c.reported,
                      c.index + 1);
    else
        std::snprintf(buf, sizeof buf, "answer check failed: %s %lld reported, %lld in the schedule (activity %d).",
                      c.what.c_str(), c.reported, c.found, c.index + 1);
    return buf;
}

// Starts a fresh record, so a schedule kept for the previous problem is dropped and cannot be
// checked against this one.
void sched_keep_answer_problem(const SchedArrays& a, bool makespanValue) {
    g_kept.reset(new Kept());
    g_kept->problem = sched_answer_problem(a);
    g_kept->makespanValue = makespanValue;
}

// Each non-null array must hold at least as many entries as the kept problem has activities, as
// that count governs the copying. With no problem kept, the schedule is ignored.
void sched_keep_answer_schedule(const int* modes, const int* starts, const int* ends, int value) {
    if (!g_kept) return;
    const int n = g_kept->problem.nActivities;
    SchedAnswerSchedule& s = g_kept->schedule;
    s.mode = copy_of(modes, n);
    s.start = copy_of(starts, n);
    s.end = copy_of(ends, n);
    s.value = value;
    // Set on every call, so a later hand-back with a null array switches the check off again.
    g_kept->haveSchedule = modes && starts && ends;
}

void sched_forget_answer() { g_kept.reset(); }

// True also means that there was nothing to check. The text is written only on failure, and a null
// pointer is allowed when just the verdict is wanted.
bool sched_check_kept_answer(std::string* text) {
    if (!g_kept || !g_kept->haveSchedule) return true;
    const SchedAnswerCheck c = sched_check_answer(g_kept->problem, g_kept->schedule, g_kept->makespanValue);
    if (c.ok) return true;
    if (text) *text = sched_answer_check_text(c);
    return false;
}
