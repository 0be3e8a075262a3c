#include "sched/mode_limits.h"

#include <algorithm>
#include <limits>

namespace {

int64_t at(const ModeLimitSet::Limit& l, size_t a, size_t o) {
    return a < l.use.size() && o < l.use[a].size() ? l.use[a][o] : 0;
}

int64_t least_of(const ModeLimitSet& s, const ModeLimitSet::Limit& l, size_t a) {
    int64_t m = std::numeric_limits<int64_t>::max();
    for (int o = 0; o < std::max(1, s.options[a]); ++o) m = std::min(m, at(l, a, static_cast<size_t>(o)));
    return m;
}

// The partial uses of all limits over the activities taken so far, one
// vector per reachable combination (duplicates merged). A vector that
// cannot meet a limit in `bound` even with the least use of the activities
// left is dropped. Answers false when the states outgrow `cap`; `out` then
// holds nothing of use.
bool reachable(const ModeLimitSet& s, const std::vector<char>& bound, size_t cap,
               std::vector<std::vector<int64_t>>* out) {
    const size_t nl = s.limits.size(), na = s.options.size();
    // rest[r][a]: least use of limit r over the activities from a on.
    std::vector<std::vector<int64_t>> rest(nl, std::vector<int64_t>(na + 1, 0));
    for (size_t r = 0; r < nl; ++r)
        for (size_t a = na; a-- > 0;) rest[r][a] = rest[r][a + 1] + least_of(s, s.limits[r], a);
    std::vector<std::vector<int64_t>> states(1, std::vector<int64_t>(nl, 0)), next;
    for (size_t a = 0; a < na; ++a) {
        next.clear();
        for (const std::vector<int64_t>& v : states)
            for (int o = 0; o < std::max(1, s.options[a]); ++o) {
                std::vector<int64_t> w(v);
                bool keep = true;
                for (size_t r = 0; r < nl && keep; ++r) {
                    w[r] += at(s.limits[r], a, static_cast<size_t>(o));
                    keep = !bound[r] || w[r] + rest[r][a + 1] <= s.limits[r].capacity;
                }
                if (keep) next.push_back(std::move(w));
            }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        if (next.size() > cap) return false;
        states.swap(next);
        if (states.empty()) break;
    }
    *out = std::move(states);
    return true;
}

}  // namespace

int64_t mode_limit_least_use(const ModeLimitSet& s, int r) {
    int64_t least = 0;
    for (size_t a = 0; a < s.options.size(); ++a) least += least_of(s, s.limits.at(static_cast<size_t>(r)), a);
    return least;
}

ModeLimitConflict find_unmeetable_mode_limit(const ModeLimitSet& s, size_t stateCap) {
    ModeLimitConflict c;
    const int nl = static_cast<int>(s.limits.size());
    for (int r = 0; r < nl; ++r) {
        const int64_t least = mode_limit_least_use(s, r);
        if (least <= s.limits[static_cast<size_t>(r)].capacity) continue;
        c.limit = r;
        c.least = least;
        return c;
    }
    if (nl < 2) return c;
    std::vector<char> bound(static_cast<size_t>(nl), 1);
    std::vector<std::vector<int64_t>> states;
    if (!reachable(s, bound, stateCap, &states) || !states.empty()) return c;
    // No mode vector meets them all: name the first limit whose least use
    // over the vectors that meet the others exceeds it.
    c.joint = true;
    for (int r = 0; r < nl; ++r) {
        bound.assign(static_cast<size_t>(nl), 1);
        bound[static_cast<size_t>(r)] = 0;
        if (!reachable(s, bound, stateCap, &states)) continue;
        if (states.empty()) continue;
        int64_t least = std::numeric_limits<int64_t>::max();
        for (const std::vector<int64_t>& v : states) least = std::min(least, v[static_cast<size_t>(r)]);
        c.limit = r;
        c.least = least;
        return c;
    }
    // Every limit conflicts with the others already: name the first.
    c.limit = 0;
    c.least = mode_limit_least_use(s, 0);
    c.othersMet = false;
    return c;
}
