// Limits over the modes chosen for the activities (non-renewable
// resources): whether any mode vector can meet them, alone and together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModeLimitSet {
    // Per activity, the number of its modes (at least 1).
    std::vector<int> options;
    // Per activity and mode, 0 where no renewable capacity admits the mode:
    // such modes are left out of every mode vector. Empty: all admitted.
    std::vector<std::vector<char>> admitted;
    // sum over activities of use[a][mode of a] <= capacity.
    struct Limit {
        std::string name;
        int64_t capacity = 0;
        std::vector<std::vector<int64_t>> use;  // [activity][mode], sized as options
    };
    std::vector<Limit> limits;
};

// What stands in the way of every mode vector.
struct ModeLimitConflict {
    int limit = -1;       // the limit no mode vector meets, -1 none found
    int64_t least = 0;    // its least use (over the vectors that meet the others when joint)
    bool joint = false;   // false: even the least use of every activity exceeds it
    bool othersMet = true;  // joint: some mode vector meets the other limits
    int activity = -1;      // an activity with no admitted mode (checked first)
    // When no limit stands in the way and the search was not given up: a
    // mode vector of admitted modes (per activity a position from 0) that
    // meets every limit.
    std::vector<int> modes;
};

// A mode's request above the greatest capacity a renewable resource offers.
struct RenewableExcess {
    std::string resource;
    int64_t request = 0, capacity = 0;
};

// Why no mode of `job` fits: the resource every mode asks too much of, with
// the least request over the modes and its capacity, or else each mode's
// first excess. `excess[o]` lists the excesses of mode o (none empty).
std::string unfit_job_text(const std::string& job, const std::vector<std::string>& modeNames,
                           const std::vector<std::vector<RenewableExcess>>& excess);

// Whether some mode is not admitted.
bool left_out(const ModeLimitSet& s);

// The least use of limit r over all mode vectors.
int64_t mode_limit_least_use(const ModeLimitSet& s, int r);

// Finds an activity with no admitted mode, else a limit that no mode vector
// of admitted modes meets: first one whose least use alone exceeds it, then (a search over the partial uses, given up past
// `stateCap` distinct partial use vectors) limits that cannot be met
// together. limit -1 when the limits can be met together or the search gave
// up.
ModeLimitConflict find_unmeetable_mode_limit(const ModeLimitSet& s, std::size_t stateCap = 200000);
