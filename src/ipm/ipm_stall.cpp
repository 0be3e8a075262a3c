/*
 * Counts successive calls in which no measure fell below half its anchor; any such fall re-anchors
 * all measures and restarts the count.
 */
#include "ipm/ipm_stall.h"

#include <cstddef>

bool IpmStallWatch::stalled(std::initializer_list<double> measures) {
    const std::vector<double> now(measures);
    bool progress = anchor_.size() != now.size();
    for (std::size_t k = 0; !progress && k < now.size(); ++k) progress = now[k] < 0.5 * anchor_[k];
    if (progress) {
        anchor_ = now;
        since_ = 0;
        return false;
    }
    return ++since_ >= window_;
}
