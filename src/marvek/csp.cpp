/*
 * Repairs an assignment of values to variables by tabu local search until no constraint is
 * violated, and supplies the linear constraint the search can work with. Constraints are added
 * first, then prepare lets them register the pairs they watch, and only then may solve run. Each
 * evaluation reports how single moves would change that constraint's violation, and reevaluate
 * folds the difference from the last report into per-pair totals. The search picks its moves from
 * those totals and evaluates again only the constraints that watch the old or the new pair. The
 * assignment and totals survive between solves, so a later solve pays only for the values that
 * differ.
 */
#include "marvek/csp.h"

#include <algorithm>
#include <climits>

#include "marvek/csp_impl.h"
#include "runtime/msg.h"

namespace {

[[noreturn]] void misuse(const char* where, const char* what, long a, long b) {
    MsgStream << where << ": " << what << " (" << a << ", " << b << ")\n";
    fatal_exit();
}

int64_t positive_part(int64_t v) { return v > 0 ? v : 0; }

// The end marker's variable equals the variable count, so it sorts behind every real pair and the
// merge in reevaluate needs no bounds checks.
bool key_less(const CSPImpl::ValueRecord* a, const CSPImpl::ValueRecord* b) {
    return a->variable != b->variable ? a->variable < b->variable : a->value < b->value;
}

}  // namespace

CSP::Constraint::~Constraint() = default;
CSP::~CSP() = default;

CSP* make_csp(const std::vector<int>& domainSizes) { return new CSPImpl(domainSizes); }

// ---------------------------------------------------------------------------
// CSPImpl

CSPImpl::CSPImpl(const std::vector<int>& sizes)
    : variableCount(static_cast<int>(sizes.size())), domainSizes(sizes),
      valueRecords(sizes.size() + 1), tabu(static_cast<int>(sizes.size()), 1) {
    for (int i = 0; i < variableCount; ++i) {
        const int d = domainSizes[static_cast<size_t>(i)];
        if (d < 0) misuse("CSPImpl", "negative domain size", i, d);
        std::vector<ValueRecord>& records = valueRecords[static_cast<size_t>(i)];
        // Records get their final place here. Change lists and improvingMoves keep pointers to
        // them, so these vectors must not be resized later.
        records.resize(static_cast<size_t>(d));
        for (int k = 0; k < d; ++k) {
            records[static_cast<size_t>(k)].variable = i;
            records[static_cast<size_t>(k)].value = k;
        }
    }
    valueRecords.back().resize(1);
    valueRecords.back()[0].variable = variableCount;
    valueRecords.back()[0].value = 0;
}

CSPImpl::~CSPImpl() = default;

int CSPImpl::getDomainSize(int variable) const {
    if (variable < 0 || variable >= variableCount) misuse("CSPImpl::getDomainSize", "no such variable", variable, 0);
    return domainSizes[static_cast<size_t>(variable)];
}

// Every access by pair goes through this check, so a constraint that names a pair outside the
// domains stops the program instead of reaching foreign memory.
CSPImpl::ValueRecord& CSPImpl::record(int variable, int value) {
    if (variable < 0 || variable >= variableCount || value < 0 ||
        value >= domainSizes[static_cast<size_t>(variable)]) {
        misuse("CSPImpl", "no such variable and value", variable, value);
    }
    return valueRecords[static_cast<size_t>(variable)][static_cast<size_t>(value)];
}

void CSPImpl::checkConstraint(int c) const {
    if (c < 0 || static_cast<size_t>(c) >= constraints.size()) misuse("CSPImpl", "no such constraint", c, 0);
}

int CSPImpl::addConstraint(Constraint* constraint) {
    constraints.push_back(constraint);
    return static_cast<int>(constraints.size()) - 1;
}

void CSPImpl::watch(int constraint, int variable, int value) {
    checkConstraint(constraint);
    record(variable, value).watchers.push_back(constraint);
}

// Appends in call order without sorting. The merge in reevaluate relies on the constraint
// reporting in ascending (variable, value) order, each pair at most once.
void CSPImpl::reportChange(int constraint, int variable, int value, int64_t change) {
    checkConstraint(constraint);
    if (static_cast<size_t>(constraint) >= constraintStates.size()) {
        misuse("CSPImpl::reportChange", "prepare was not called", constraint, 0);
    }
    constraintStates[static_cast<size_t>(constraint)].current.push_back({&record(variable, value), change});
}

void CSPImpl::prepare() {
    // A second call would register every watcher again behind the end value already in the lists.
    if (prepared) misuse("CSPImpl::prepare", "called twice", static_cast<long>(constraints.size()), 0);
    prepared = true;
    constraintStates.assign(constraints.size(), ConstraintState());
    // Going through the constraints in index order, with each one watching under its own index, is
    // what makes the watcher lists ascending.
    for (Constraint* c : constraints) c->prepare();
    // The constraint count closes each list. It exceeds every real index, so the merging loops
    // take it as a minimum only when all lists are used up.
    const int end = static_cast<int>(constraints.size());
    for (int i = 0; i < variableCount; ++i) {
        for (ValueRecord& r : valueRecords[static_cast<size_t>(i)]) r.watchers.push_back(end);
    }
}

// Computes 48271 * state mod 2147483647 without leaving 32 bits, by splitting the state with m = a
// * q + r. The state stays within 1 .. 2147483646. From 1 the sequence goes 48271, then 48271 *
// 3783 - 3399 * 1 = 182605794.
int CSPImpl::nextRandom() {
    const int a = 48271, m = 2147483647, q = 44488, r = 3399;
    const int hi = randomState / q;
    const int lo = randomState % q;
    int s = a * lo - r * hi;
    if (s < 1) s += m;
    randomState = s;
    return s;
}

// Counts the constraints that would gain from this pair; only the first of them puts the pair into
// improvingMoves.
void CSPImpl::raise(ValueRecord* r) {
    if (r->improvingCount++ == 0) {
        r->improvingIndex = static_cast<int>(improvingMoves.size());
        improvingMoves.push_back(r);
    }
}

void CSPImpl::lower(ValueRecord* r) {
    if (--r->improvingCount == 0) {
        // Removes in constant time by moving the last entry into the gap, so the order of
        // improvingMoves is not kept. If r is itself the last entry, the two assignments change
        // nothing.
        ValueRecord* last = improvingMoves.back();
        improvingMoves[static_cast<size_t>(r->improvingIndex)] = last;
        last->improvingIndex = r->improvingIndex;
        improvingMoves.pop_back();
    }
}

// Must run after the assignment has changed, since evaluate reads it and sends its reports into
// st.current through reportChange.
void CSPImpl::reevaluate(int c) {
    ConstraintState& st = constraintStates[static_cast<size_t>(c)];
    st.current.clear();
    const int64_t v = constraints[static_cast<size_t>(c)]->evaluate(assignment);
    totalViolation += v - st.violation;
    st.current.push_back({endMarker(), 0});

    // Walks the old and new reports together; a pair found in only one list counts as 0 in the
    // other. With old (0,1): -2, (1,0): 3 and new (0,1): 1, pair (0,1) moves by +3 and stops
    // improving for this constraint, and pair (1,0) moves by -3.
    size_t i = 0, j = 0;
    for (;;) {
        ValueRecord* p = st.previous[i].record;
        ValueRecord* q = st.current[j].record;
        ValueRecord* r;
        int64_t oldChange = 0, newChange = 0;
        if (key_less(p, q)) {
            r = p;
            oldChange = st.previous[i++].change;
        } else if (key_less(q, p)) {
            r = q;
            newChange = st.current[j++].change;
        } else {
            r = p;
            // Equal keys with this variable mean both lists have reached the end marker.
            if (r->variable == variableCount) break;
            oldChange = st.previous[i++].change;
            newChange = st.current[j++].change;
        }
        // Only a change of sign matters here, because improvingCount counts constraints and not
        // amounts.
        if (oldChange >= 0 && newChange < 0) {
            raise(r);
        } else if (oldChange < 0 && newChange >= 0) {
            lower(r);
        }
        r->change += newChange - oldChange;
    }
    st.violation = v;
    std::swap(st.previous, st.current);
}

// Brings the kept state to new start values. All variables are updated first, then the watcher
// lists of every old and new pair are merged, so a constraint touched by several changes is
// evaluated once. With 5 constraints, lists {0,2,5} and {2,3,5} give 0, 2, 3 and stop at 5.
void CSPImpl::resynchronise(const std::vector<int>& values) {
    cursors.clear();
    for (int i = 0; i < variableCount; ++i) {
        const int now = values[static_cast<size_t>(i)];
        int& old = assignment[static_cast<size_t>(i)];
        if (now == old) continue;
        // The old pair's list has to be taken before old is overwritten below.
        cursors.emplace_back(&record(i, old).watchers, 0);
        cursors.emplace_back(&record(i, now).watchers, 0);
        old = now;
    }
    if (cursors.empty()) return;
    const int end = static_cast<int>(constraints.size());
    for (;;) {
        int c = end;
        for (const auto& cur : cursors) c = std::min(c, (*cur.first)[cur.second]);
        if (c == end) break;
        reevaluate(c);
        for (auto& cur : cursors) {
            if ((*cur.first)[cur.second] == c) ++cur.second;
        }
    }
}

int64_t CSPImpl::solve(int /*printLevel*/, std::vector<int>& values, int fixed) {
    if (!prepared || constraintStates.size() != constraints.size()) {
        misuse("CSPImpl::solve", "prepare was not called", static_cast<long>(constraints.size()), 0);
    }
    if (values.size() != static_cast<size_t>(variableCount)) {
        misuse("CSPImpl::solve", "wrong number of values", static_cast<long>(values.size()), variableCount);
    }
    // Called only for its range check, before any state changes.
    for (int i = 0; i < variableCount; ++i) record(i, values[static_cast<size_t>(i)]);

    // The first solve has no earlier state to compare with, so everything is zeroed and every
    // constraint evaluated.
    if (!synchronised) {
        assignment = values;
        totalViolation = 0;
        improvingMoves.clear();
        for (auto& records : valueRecords) {
            for (ValueRecord& r : records) {
                r.change = 0;
                r.improvingCount = 0;
            }
        }
        for (size_t c = 0; c < constraints.size(); ++c) {
            ConstraintState& st = constraintStates[c];
            st.violation = 0;
            st.previous.clear();
            // A list holding just the end marker makes the merge treat all reports as new.
            st.previous.push_back({endMarker(), 0});
            reevaluate(static_cast<int>(c));
        }
        synchronised = true;
    } else {
        resynchronise(values);
    }
    tabu.reset();

    const int end = static_cast<int>(constraints.size());
    int64_t t = 1;
    while (totalViolation > 0 && t <= iterationLimit) {
        if (t % kStopCheckPeriod == 0 && stopCheck && stopCheck()) {
            // The 64-bit type keeps limit + 1 from overflowing when the limit is INT_MAX.
            t = int64_t{iterationLimit} + 1;
            break;
        }
        candidates.clear();
        int64_t best = INT64_MAX;
        // A pair is listed when at least one constraint gains from it, even if others lose more.
        // The best change can therefore be zero or positive, which lets the search leave a local
        // minimum.
        for (ValueRecord* r : improvingMoves) {
            if (r->variable == fixed || r->value == assignment[static_cast<size_t>(r->variable)]) continue;
            if (tabu.isTabu(r->variable, totalViolation + r->change, r->change)) continue;
            if (r->change < best) {
                best = r->change;
                candidates.clear();
            }
            if (r->change == best) candidates.push_back(r);
        }
        if (candidates.empty()) {
            // An iteration without a permitted move still counts, so the loop ends even if no move
            // ever becomes available.
            tabu.reset();
        } else {
            const int k = static_cast<int>(candidates.size());
            const int s = nextRandom();
            // Maps s from 1 .. 2147483646 evenly onto 0 .. k - 1. For k = 3 the divisor is
            // 715827883, so s = 48271 gives 0 and the largest s gives 2.
            ValueRecord* chosen = candidates[static_cast<size_t>(s / (2147483646 / k + 1))];
            const int var = chosen->variable;
            int& slot = assignment[static_cast<size_t>(var)];
            // Both lists are fetched before slot changes, because slot is a reference and would
            // then name the new pair.
            const std::vector<int>& before = record(var, slot).watchers;
            const std::vector<int>& after = chosen->watchers;
            slot = chosen->value;
            // Merges the two ascending lists so that a constraint watching both pairs is evaluated
            // once.
            size_t i = 0, j = 0;
            for (;;) {
                const int ca = before[i], cb = after[j];
                const int c = std::min(ca, cb);
                if (c == end) break;
                reevaluate(c);
                if (ca == c) ++i;
                if (cb == c) ++j;
            }
            const int s2 = nextRandom();
            // s2 is below 2^31, so the shift yields 0, 1 or 2 and extra is -1, 0 or 1. For s2 =
            // 1000000000 the product 6000000000 shifts to 1, giving 0.
            const int extra = static_cast<int>((6 * static_cast<uint64_t>(s2)) >> 32) - 1;
            tabu.update(var, totalViolation, best, extra, false);
        }
        ++t;
    }
    // A failed search leaves values as the caller passed them, while assignment keeps the last
    // state reached for the next resynchronise.
    if (totalViolation == 0) values = assignment;
    return t;
}

// ---------------------------------------------------------------------------
// CSP::Linear

CSP::Linear::Linear(CSP* owner_) : owner(owner_), index(owner_->addConstraint(this)) {}

CSP::Linear::~Linear() = default;

// Sorting serves both the merge below and evaluate, which expects a variable's terms side by side
// with ascending values. Terms of 3 and 2 on one pair become a single term of 5, so the pair is
// watched once.
void CSP::Linear::prepare() {
    std::sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) {
        const unsigned av = static_cast<unsigned>(a.variable), bv = static_cast<unsigned>(b.variable);
        if (av != bv) return av < bv;
        return static_cast<unsigned>(a.value) < static_cast<unsigned>(b.value);
    });
    size_t out = 0;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (out > 0 && terms[out - 1].variable == terms[i].variable && terms[out - 1].value == terms[i].value) {
            terms[out - 1].coefficient += terms[i].coefficient;
        } else {
            terms[out++] = terms[i];
        }
    }
    terms.resize(out);
    for (const Term& t : terms) owner->watch(index, t.variable, t.value);
}

// With bound 4, terms 3 on (0,1), 2 on (1,0) and 5 on (1,2), and values 1 and 2, the excess is 3 +
// 5 - 4 = 4. Moving variable 1 to 0 gives 4 - 5 + 2 = 1, reported as -3; moving it to 1 gives -1,
// cut to 0 and reported as -4.
int64_t CSP::Linear::evaluate(const std::vector<int>& assignment) {
    excess = -bound;
    for (const Term& t : terms) {
        if (assignment[static_cast<size_t>(t.variable)] == t.value) excess += t.coefficient;
    }
    const int64_t e = excess;
    const int64_t now = positive_part(e);
    const size_t n = terms.size();
    size_t g = 0;
    while (g < n) {
        const int x = terms[g].variable;
        size_t end = g;
        while (end < n && terms[end].variable == x) ++end;
        const int current = assignment[static_cast<size_t>(x)];
        size_t found = end;
        for (size_t p = g; p < end; ++p) {
            if (terms[p].value == current) {
                found = p;
                break;
            }
        }
        // The current value adds nothing here, so only values that have a term can change the sum.
        if (found == end) {
            for (size_t p = g; p < end; ++p) {
                owner->reportChange(index, x, terms[p].value, positive_part(e + terms[p].coefficient) - now);
            }
        } else {
            // Leaving the current value drops c0, so every value of the domain is reported,
            // including those without a term.
            const int64_t c0 = terms[found].coefficient;
            const int d = owner->getDomainSize(x);
            size_t p = g;
            for (int k = 0; k < d; ++k) {
                while (p < end && terms[p].value < k) ++p;
                const int64_t ck = (p < end && terms[p].value == k) ? terms[p].coefficient : 0;
                owner->reportChange(index, x, k, positive_part(e - c0 + ck) - now);
            }
        }
        g = end;
    }
    return now;
}
