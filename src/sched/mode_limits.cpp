#include "sched/mode_limits.h"

#include <algorithm>
#include <limits>

namespace {

int64_t at(const ModeLimitSet::Limit& l, size_t a, size_t o) {
    return a < l.use.size() && o < l.use[a].size() ? l.use[a][o] : 0;
}

bool admitted(const ModeLimitSet& s, size_t a, int o) {
    return a >= s.admitted.size() || static_cast<size_t>(o) >= s.admitted[a].size() ||
           s.admitted[a][static_cast<size_t>(o)] != 0;
}

int64_t least_of(const ModeLimitSet& s, const ModeLimitSet::Limit& l, size_t a) {
    int64_t m = std::numeric_limits<int64_t>::max();
    for (int o = 0; o < std::max(1, s.options[a]); ++o)
        if (admitted(s, a, o)) m = std::min(m, at(l, a, static_cast<size_t>(o)));
    return m;
}

// The states before each activity, kept while they number at most this many
// in all (they give back a mode vector that meets the limits).
constexpr size_t kKeptStates = 1000000;

// The partial uses of all limits over the activities taken so far, one
// vector per reachable combination (duplicates merged). A vector that
// cannot meet a limit in `bound` even with the least use of the activities
// left is dropped. Answers false when the states outgrow `cap`; `out` then
// holds nothing of use.
bool reachable(const ModeLimitSet& s, const std::vector<char>& bound, size_t cap,
               std::vector<std::vector<int64_t>>* out,
               std::vector<std::vector<std::vector<int64_t>>>* layers = nullptr) {
    const size_t nl = s.limits.size(), na = s.options.size();
    // rest[r][a]: least use of limit r over the activities from a on.
    std::vector<std::vector<int64_t>> rest(nl, std::vector<int64_t>(na + 1, 0));
    for (size_t r = 0; r < nl; ++r)
        for (size_t a = na; a-- > 0;) rest[r][a] = rest[r][a + 1] + least_of(s, s.limits[r], a);
    std::vector<std::vector<int64_t>> states(1, std::vector<int64_t>(nl, 0)), next;
    size_t kept = 0;
    if (layers) layers->clear();
    for (size_t a = 0; a < na; ++a) {
        if (layers) {
            kept += states.size();
            if (kept > kKeptStates) {
                layers->clear();
                layers = nullptr;
            } else {
                layers->push_back(states);
            }
        }
        next.clear();
        for (const std::vector<int64_t>& v : states)
            for (int o = 0; o < std::max(1, s.options[a]); ++o) {
                if (!admitted(s, a, o)) continue;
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

// A mode vector that ends in the final state `w`, walked back through the
// kept states before each activity.
std::vector<int> walk_back(const ModeLimitSet& s, const std::vector<std::vector<std::vector<int64_t>>>& layers,
                           std::vector<int64_t> w) {
    const size_t na = s.options.size(), nl = s.limits.size();
    std::vector<int> modes(na, 0);
    for (size_t a = na; a-- > 0;) {
        bool found = false;
        for (int o = 0; o < std::max(1, s.options[a]) && !found; ++o) {
            if (!admitted(s, a, o)) continue;
            std::vector<int64_t> v(w);
            for (size_t r = 0; r < nl; ++r) v[r] -= at(s.limits[r], a, static_cast<size_t>(o));
            if (!std::binary_search(layers[a].begin(), layers[a].end(), v)) continue;
            modes[a] = o;
            w.swap(v);
            found = true;
        }
        if (!found) return {};
    }
    return modes;
}

// Per activity its admitted mode of least use of limit r (the first
// admitted mode without limits).
std::vector<int> least_modes(const ModeLimitSet& s, int r) {
    std::vector<int> modes(s.options.size(), 0);
    for (size_t a = 0; a < s.options.size(); ++a) {
        int64_t best = std::numeric_limits<int64_t>::max();
        for (int o = 0; o < std::max(1, s.options[a]); ++o) {
            if (!admitted(s, a, o)) continue;
            const int64_t u = r < 0 ? 0 : at(s.limits[static_cast<size_t>(r)], a, static_cast<size_t>(o));
            if (u < best) {
                best = u;
                modes[a] = o;
            }
        }
    }
    return modes;
}

}  // namespace

std::string unfit_job_text(const std::string& job, const std::vector<std::string>& modeNames,
                           const std::vector<std::vector<RenewableExcess>>& excess) {
    // A resource that every mode asks too much of.
    if (!excess.empty())
        for (const RenewableExcess& e : excess.front()) {
            int64_t least = std::numeric_limits<int64_t>::max();
            for (const std::vector<RenewableExcess>& mode : excess) {
                int64_t mine = -1;
                for (const RenewableExcess& x : mode)
                    if (x.resource == e.resource) mine = x.request;
                if (mine < 0) {
                    least = -1;
                    break;
                }
                least = std::min(least, mine);
            }
            if (least < 0) continue;
            return "job " + job + " asks at least " + std::to_string(least) + " of " + e.resource +
                   " in every mode, above its capacity " + std::to_string(e.capacity);
        }
    std::string text = "no mode of job " + job + " fits the renewable capacities:";
    for (size_t o = 0; o < excess.size(); ++o) {
        if (excess[o].empty()) continue;
        const RenewableExcess& e = excess[o].front();
        text += (o ? "; " : " ") + std::string("mode ") + (o < modeNames.size() ? modeNames[o] : std::to_string(o + 1)) +
                " asks " + std::to_string(e.request) + " of " + e.resource + ", capacity " + std::to_string(e.capacity);
    }
    return text;
}

bool left_out(const ModeLimitSet& s) {
    for (const std::vector<char>& a : s.admitted)
        for (char x : a)
            if (!x) return true;
    return false;
}

int64_t mode_limit_least_use(const ModeLimitSet& s, int r) {
    int64_t least = 0;
    for (size_t a = 0; a < s.options.size(); ++a) least += least_of(s, s.limits.at(static_cast<size_t>(r)), a);
    return least;
}

ModeLimitConflict find_unmeetable_mode_limit(const ModeLimitSet& s, size_t stateCap) {
    ModeLimitConflict c;
    for (size_t a = 0; a < s.options.size(); ++a) {
        bool any = false;
        for (int o = 0; o < std::max(1, s.options[a]) && !any; ++o) any = admitted(s, a, o);
        if (any) continue;
        c.activity = static_cast<int>(a);
        return c;
    }
    const int nl = static_cast<int>(s.limits.size());
    for (int r = 0; r < nl; ++r) {
        const int64_t least = mode_limit_least_use(s, r);
        if (least <= s.limits[static_cast<size_t>(r)].capacity) continue;
        c.limit = r;
        c.least = least;
        return c;
    }
    if (nl < 2) {
        c.modes = least_modes(s, nl - 1);
        return c;
    }
    std::vector<char> bound(static_cast<size_t>(nl), 1);
    std::vector<std::vector<int64_t>> states;
    std::vector<std::vector<std::vector<int64_t>>> layers;
    if (!reachable(s, bound, stateCap, &states, &layers)) return c;
    if (!states.empty()) {
        if (layers.size() == s.options.size()) c.modes = walk_back(s, layers, states.front());
        return c;
    }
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
