// Services of the feasibility pump used by the search and its reports.
#include <cmath>

#include "bb/mip_dat.h"

double integer_infeasibility(const BranchAndBoundNode* n) {
    double s = 0.0;
    for (int t = 0; t < n->candidateValues.count; ++t) {
        const double x = n->candidateValues[t];
        const double f = std::floor(x);
        s += std::fmin(x - f, f + 1.0 - x);
    }
    return s;
}
