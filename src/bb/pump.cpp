// The feasibility pump, its driver in the branch-and-bound object and the
// process-wide pump statistics.
#include "bb/pump.h"

#include <cmath>
#include <cstdio>

#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

namespace {

PumpStatistics g_stats;

// The order must match PumpOutcome, because print_pump_statistics indexes this table with the
// outcome number.
const char* const kOutcomeNames[kPumpOutcomes] = {"succ", "vain", "nopt", "stay", "rov ", "tov "};

// Everything the pump changes in the simplex object, held aside for the run.
struct PumpFrame {
    SxAD& s;
    int quadMode, tightenOn, quietMarks;
    double objConst, objValue;
    SxVec<double> ownCost;
    // The initialisers read the old settings before the body overwrites them. The costs are moved
    // out by a swap, not copied, and the object gets a zero vector of the same length for the
    // distance objective.
    explicit PumpFrame(SxAD& a)
        : s(a), quadMode(a.quadMode_), tightenOn(a.tightenOn_), quietMarks(sxQuietMarks),
          objConst(a.objConst_), objValue(a.objValue_) {
        a.quadMode_ = 0;
        a.tightenOn_ = 0;
        sxQuietMarks = 1;
        ownCost.swapContents(a.cost_);
        a.cost_.zeros(ownCost.count);
    }
    // There is no destructor, so this must run exactly once on every path after construction. A
    // second call would swap the pump's costs back in.
    void restore() {
        s.quadMode_ = quadMode;
        s.tightenOn_ = tightenOn;
        sxQuietMarks = quietMarks;
        s.cost_.swapContents(ownCost);
        s.objConst_ = objConst;
        s.objValue_ = objValue;
    }
};

}  // namespace

PumpStatistics& pump_statistics() { return g_stats; }

void reset_pump_statistics_for_test() {
    PumpStatistics fresh;
    g_stats.solution.swapContents(fresh.solution);
    fresh.solution.clear();
    g_stats.stop = g_stats.attempts = g_stats.attemptsNoIncumbent = g_stats.attemptsWithIncumbent = 0;
    g_stats.printed = g_stats.runs = g_stats.rounds = 0;
    g_stats.time = 0.0;
    for (int k = 0; k < kPumpOutcomes; ++k) {
        g_stats.count[k] = g_stats.outcomeRounds[k] = 0;
        g_stats.outcomeTime[k] = 0.0;
    }
}

// Sums the distance of each candidate value to its nearest integer: 0.3 and 2.75 give 0.3 + 0.25 =
// 0.55. An empty list gives 0.
double integer_infeasibility(const BranchAndBoundNode* n) {
    double s = 0.0;
    for (int t = 0; t < n->candidateValues.count; ++t) {
        const double x = n->candidateValues[t];
        const double f = std::floor(x);
        s += std::fmin(x - f, f + 1.0 - x);
    }
    return s;
}

// Each round sets a 0/1 target for the binaries, solves the LP for the distance to it and tests
// the new point. The object's costs and modes are set aside in PumpFrame meanwhile, which is built
// only after the applicability tests so that their early returns leave the object untouched.
int feasibility_pump(SxAD& s, SxVec<double>& x, int& result) {
    const MipDat& mip = *s.mipLink_;
    const IpParam& p = *mip.param_;
    const int n = s.numCols();
    // Applicability: every column fixed, continuous or binary, and at
    // least one binary.
    SxVec<int> bins;
    for (int j = 0; j < n; ++j) {
        const int c = s.boundType_.data[j];
        if (c == 8) {
            bins.push(j);
        } else if (c >= 5 && !bound_class.fixed[c]) {
            result = -1;
            return 0;
        }
    }
    if (bins.count == 0) {
        result = -1;
        return 0;
    }
    const int nb = bins.count;

    PumpFrame frame(s);
    s.solution(x);
    // From here on s.x_ is the pump's working point and x keeps the object's former vector. The
    // swap at the end reverses this, so x must not be used in between.
    x.swapContents(s.x_);
    const bool trace = p.fpNprint_ >= 0 && g_stats.printed <= p.fpNprint_;
    if (trace) {
        std::printf("\n---- fp-start ----\n");
        ++g_stats.printed;
    }
    const double start = bb_clock();
    const bool timed = p.fpTmax_ >= 0.0;
    double alpha = p.fpMixRi_, scale = 0.0;
    if (p.fpMix_) {
        double norm = 0.0;
        for (int j = 0; j < frame.ownCost.count; ++j) norm += frame.ownCost.data[j] * frame.ownCost.data[j];
        norm = std::sqrt(norm);
        // Without an objective the mixed term vanishes: plain distance.
        scale = norm > 0.0 ? std::sqrt(static_cast<double>(nb)) / norm : 0.0;
    }
    SxVec<double> target;  // per listed column: +1 target 0, -1 target 1, 0 none yet
    target.zeros(nb);
    const double tol = mip.intTol_;
    auto integral = [&]() {
        return first_fractional_column(n, s.boundType_.data, s.x_.data, tol) < 0;
    };

    int r = 0, lastStatus = kSxOptimal, lastIters = 0;
    double f = s.objValue_, fPrev = 0.0;
    bool flipped = false;
    int pivots = 0;
    auto traceLine = [&]() {
        std::printf("FP:%e|%e|f=%e|%d,r=%d", bb_clock(), bb_clock() - start, f, r, lastIters);
    };
    // A point that is already integral needs no LP: the result is 1 with zero rounds.
    if (integral()) {
        result = 1;
    } else {
        for (;;) {
            // Limits are tested before each round, and a negative limit means none.
            if (p.fpRmax_ >= 0 && r >= p.fpRmax_) {
                result = -2;
                break;
            }
            if (timed && bb_clock() - start > p.fpTmax_) {
                result = -3;
                break;
            }
            // New target: the rounding, or a flip when the rounding repeats it.
            bool differs = r == 0;
            for (int t = 0; t < nb && !differs; ++t) {
                // Values from 0.5 up round to 1, coded as -1. In round 0 no target exists yet, so
                // the comparison is skipped and the rounding is taken.
                const double want = s.x_.data[bins.data[t]] >= 0.5 ? -1.0 : 1.0;
                differs = target.data[t] != want;
            }
            flipped = !differs;
            if (differs) {
                // The distance to target 1 is 1 - x, so each such column adds 1 to the constant.
                // For x = (0.7, 0.2) the costs are (-1, +1) and the constant is 1, giving 1 - 0.7
                // + 0.2 = 0.5.
                s.objConst_ = 0.0;
                for (int t = 0; t < nb; ++t) {
                    const bool one = s.x_.data[bins.data[t]] >= 0.5;
                    target.data[t] = one ? -1.0 : 1.0;
                    if (one) s.objConst_ += 1.0;
                }
            } else {
                // Repeating the same target would solve the same LP, so every binary at least 1e-6
                // away from its target is turned round. At x = 0.3 with target 0 the cost goes
                // from +1 to -1 and the constant rises by 1, so the constant still counts the
                // targets at 1.
                for (int t = 0; t < nb; ++t) {
                    const double v = s.x_.data[bins.data[t]];
                    const double dist = target.data[t] > 0.0 ? v : 1.0 - v;
                    if (dist < 1e-6) continue;
                    target.data[t] = -target.data[t];
                    s.objConst_ += target.data[t] < 0.0 ? 1.0 : -1.0;
                }
            }
            // Objective: the distance, mixed with the own costs when asked.
            for (int t = 0; t < nb; ++t) s.cost_.data[bins.data[t]] = target.data[t];
            if (p.fpMix_) {
                // Blends (1 - alpha) times the distance with alpha times the scaled own costs. Own
                // costs can also fall on columns that are not binary.
                for (int j = 0; j < n; ++j) s.cost_.data[j] *= 1.0 - alpha;
                for (int j = 0; j < n && j < frame.ownCost.count; ++j)
                    s.cost_.data[j] += alpha * scale * frame.ownCost.data[j];
            }
            // The costs have changed, so the gradient is rebuilt and the dual values and reduced
            // costs are marked stale before the solver starts again.
            s.updateGradient();
            s.dualValid_ = s.redCostValid_ = 0;
            s.status_ = kSxToBeIterated;
            const int itersBefore = s.iterCount_;
            const int limitSaved = s.iterLimitPrimal_;
            if (p.fpPmax_ >= 0)
                s.iterLimitPrimal_ = s.param().rmaxp_ > pivots ? s.param().rmaxp_ : pivots;
            s.solveLoop(0);
            s.iterLimitPrimal_ = limitSaved;
            lastIters = s.iterCount_ - itersBefore;
            pivots += lastIters;
            if (p.fpMix_) {
                // Goes back to the pure distance costs so that f below measures distance alone.
                // Otherwise the changing alpha would make the values of two rounds incomparable.
                for (int j = 0; j < n; ++j) s.cost_.data[j] = 0.0;
                for (int t = 0; t < nb; ++t) s.cost_.data[bins.data[t]] = target.data[t];
                alpha *= p.fpMixRd_;
            }
            if (s.status_ != kSxOptimal) {
                lastStatus = s.status_;
                s.status_ = kSxToBeIterated;
                result = -4;
                break;
            }
            s.solution(s.x_);
            fPrev = f;
            f = s.objectiveAt(s.x_.data);
            // An unchanged distance means that the new target brought no progress. Round 0 is
            // exempt because its fPrev comes from the original objective.
            if (r > 0 && std::fabs(f - fPrev) <= 1e-10) {
                result = -5;
                break;
            }
            if (trace) {
                traceLine();
                if (flipped) std::printf(".flip");
                std::printf("\n");
            }
            // Counted only here, so a round that stalls or whose LP fails is not part of the
            // returned number.
            ++r;
            if (integral()) {
                result = 1;
                break;
            }
        }
    }
    if (trace) {
        traceLine();
        switch (result) {
            case 1: std::printf(".fin"); break;
            case -2: std::printf(".rov"); break;
            case -3: std::printf(".tov"); break;
            case -4: std::printf(".nop(%s)", status_name(lastStatus)); break;
            default: std::printf(".sta"); break;
        }
        std::printf("\n---- fp-end ----\n\n");
    }
    // The order matters: restore brings back the quadratic mode and the own costs, and only then
    // can the mode be tested and the gradient rebuilt for those costs.
    frame.restore();
    s.x_.swapContents(x);
    if (!s.quadMode_) s.updateGradient();
    std::fflush(stdout);
    return r;
}

// Checks the limits, runs the pump and books the outcome. Returns 1 if a new incumbent was
// installed, otherwise 0.
int MipDat::runFeasibilityPump(BranchAndBoundNode* node) {
    PumpStatistics& st = g_stats;
    const IpParam& p = *param_;
    // The stop flag lives in the process-wide record, so it also ends the pump for later searches
    // in the same process.
    auto stopPump = [&]() {
        st.stop = 1;
        std::printf("\n%e|FP.end\n", bb_clock());
        std::fflush(stdout);
        return 0;
    };
    if (st.stop) return 0;
    if (p.fpNmax_ >= 0 && st.attempts >= p.fpNmax_) return stopPump();
    if (p.fpTmaxi_ != 0 && bb_clock() >= p.fpTmaxd_) return stopPump();
    // A node that is too fractional is passed over without stopping the pump; nodes without a
    // parent are exempt.
    if (node->parentId >= 0 && p.fpImaxi_ != 0 && integer_infeasibility(node) > p.fpImaxd_) return 0;
    if (incumbentCount_ > 0) {
        if (p.fpNmax2_ >= 0 && st.attemptsWithIncumbent >= p.fpNmax2_) return stopPump();
        ++st.attemptsWithIncumbent;
    } else {
        // Unlike the other attempt limits this one does not set the stop flag, so the pump can
        // resume under its own limit once an incumbent exists.
        if (p.fpNmax1_ >= 0 && st.attemptsNoIncumbent >= p.fpNmax1_) return 0;
        ++st.attemptsNoIncumbent;
    }
    ++st.attempts;
    const double t0 = bb_clock();
    int result = 0;
    const int rounds = feasibility_pump(*sx_, st.solution, result);
    const double t = bb_clock() - t0;
    // Every run enters the totals, while a negative outcome, used when the pump was not
    // applicable, enters no category.
    auto count = [&](int outcome) {
        ++st.runs;
        if (rounds > 0) st.rounds += rounds;
        if (t > 0.0) st.time += t;
        if (outcome < 0) return;
        ++st.count[outcome];
        if (rounds > 0) st.outcomeRounds[outcome] += rounds;
        if (t > 0.0) st.outcomeTime[outcome] += t;
    };
    switch (result) {
        case 1: {
            // feasibility_pump has restored the own costs by now, so this is the true objective
            // and not the distance. A value equal to the cutoff already counts as vain.
            const double value = sx_->objectiveAt(st.solution.data);
            if (cutoffOn_ && value >= cutoff_) {
                count(kPumpVain);
                return 0;
            }
            count(kPumpSucc);
            releaseIncumbentNode();
            incumbentNode_ = nullptr;
            // Set before the incumbent is installed, since printProgress reads this node for
            // origin 99.
            pumpNode_ = node;
            installIncumbent(value, st.solution, node, 99);
            return 1;
        }
        case -2: count(kPumpRov); break;
        case -3: count(kPumpTov); break;
        case -4: count(kPumpNopt); break;
        case -5: count(kPumpStay); break;
        default: count(-1); break;
    }
    return 0;
}

void MipDat::installIncumbent(double value, SxVec<double>& point, BranchAndBoundNode* node,
                              int origin) {
    // The swap leaves the former incumbent point in the caller's vector, so anything needed from
    // the new point must be computed beforehand.
    incumbentPoint_.swapContents(point);
    newIncumbent(value, node, origin);
}

void print_pump_statistics() {
    const PumpStatistics& st = g_stats;
    // Also keeps the averages below from dividing by zero, as the test on c does for each outcome.
    if (st.runs == 0) return;
    const double runs = st.runs;
    std::printf("\n");
    std::printf("FP.all : n=%d, t=%e, r=%d : t=%e, r=%.0e\n", st.runs, st.time, st.rounds,
                100.0 * st.time / runs, 100.0 * st.rounds / runs);
    for (int k = 0; k < kPumpOutcomes; ++k) {
        const int c = st.count[k];
        if (c == 0) continue;
        std::printf("FP.%s", kOutcomeNames[k]);
        std::printf(": n=");
        print_int_field(c, st.runs);
        std::printf(", t=%e", st.outcomeTime[k]);
        std::printf(", r=");
        print_int_field(st.outcomeRounds[k], st.rounds);
        std::printf(" : t=%e", st.outcomeTime[k] / c);
        std::printf(", r=%.0e", static_cast<double>(st.outcomeRounds[k]) / c);
        std::printf("\n");
    }
    std::fflush(stdout);
}
