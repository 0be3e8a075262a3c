// Quadratic-mode iterations of the simplex object: the primal active-set
// reduced-gradient loop over the superbasic variables and the dual loop that
// restores primal feasibility after bound changes.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "simplex/sx_ad.h"
#include "simplex/sx_neighbour.h"
#include "simplex/sx_price_kernels.h"

namespace {

constexpr double kCurvTol = 1e-10;   // curvature (at most) and direction tolerance
constexpr double kCurvRel = 64.0 * DBL_EPSILON;  // curvature against its terms
constexpr int kNone = -1;
constexpr int kStallRefreshes = 20;  // refreshes without progress taken as a cycle
constexpr double kStallFloor = 1e-5;  // relative infeasibility a cycle may end at
constexpr int kStallPicks = 5;        // picks by own size without progress taken as a cycle
constexpr int kMaxHessShifts = 100;   // singular reduced Hessians in one solve taken as a cycle
constexpr double kRayCurvature = 1e-6;  // curvature along a shifted Newton step, against its descent

// The largest |g_j| over the basic and superbasic variables, at least 1.
double gradient_scale(const SxAD& a) {
    double G = 1.0;
    for (int i = 0; i < a.nBasic_ + a.nSuperbasic_; ++i) G = std::max(G, std::fabs(a.grad_.data[a.head_.data[i]]));
    return G;
}

// A column between its bounds has no bound to hold its reduced gradient:
// it is stationary only when that gradient is at rounding level against
// the column's own terms.
constexpr double kFreeRel = 1e-9;

// The size of the terms of the reduced gradient d_j = g_j - a_j'y of the
// nonbasic position k: the largest of |c_j|, |g_j| and sum |a_ij y_i|. The
// sums, not their values, bound what rounding leaves in d_j: a column whose
// terms cancel is judged against the terms.
double column_size(const SxAD& a, int k) {
    const int j = a.head_.data[a.nBasic_ + k];
    const double rows = a.dual_.count >= a.nBasic_ && a.nBasic_ > 0 ? a.columnAbsDot(j, a.dual_.data) : 0.0;
    const double c = j < a.cost_.count ? std::fabs(a.cost_.data[j]) : 0.0;
    return std::max({c, std::fabs(a.grad_.data[j]), rows});
}

// How far the nonbasic position k is from dual feasibility, as a multiple
// of its own tolerance (above 1: not yet). At a bound the tolerance is toly
// times the column's own size, never more than toly itself, so that a
// column in small units or a small objective is not judged by an absolute
// test. Between the bounds it is a rounding-level share of that size, and
// for the stopping test also at most toly (pick: the share alone). floor:
// the smallest tolerance for a column of size one or more.
double dual_excess(const SxAD& a, int k, double toly, double floor, bool pick) {
    const int st = a.nbStatus_.data[k];
    const double d = a.redCost_.data[k];
    const bool lower = st == kNbLower || st == kNbPendLower, upper = st == kNbUpper || st == kNbPendUpper;
    const double v = lower ? -d : (upper ? d : std::fabs(d));
    if (!(v > 0.0)) return 0.0;
    const double size = column_size(a, k);
    const double between = pick ? kFreeRel * size : std::min(toly, kFreeRel * size);
    // The floor shrinks with a column whose terms are below one: the costs
    // the crossover hands over may put ordinary columns at 1e-4 beside a
    // penalty, where an absolute floor would pass a column between its
    // bounds that is off by far more than its own rounding.
    const double tol = std::max(floor * std::min(1.0, size), lower || upper ? toly * std::min(1.0, size) : between);
    return tol > 0.0 ? v / tol : HUGE_VAL;
}

// The nonbasic position farthest above its own tolerance, or -1 when every
// one is within it: to pick a candidate (excess null) after the superbasic
// block, for the stopping test (excess set) over all, superbasics too.
int worst_by_own_size(const SxAD& a, double toly, double floor, double* excess) {
    const bool pick = excess == nullptr;
    int q = -1;
    double best = 1.0;
    for (int k = pick ? a.nSuperbasic_ : 0; k < a.nNonbasic_; ++k) {
        const int j = a.head_.data[a.nBasic_ + k];
        if (bound_class.fixed[a.boundType_.data[j]]) continue;
        const double e = dual_excess(a, k, toly, floor, pick);
        if (e > best) {
            best = e;
            q = k;
        }
    }
    if (excess) *excess = q >= 0 ? best : 0.0;
    return q;
}

}  // namespace

// ---- candidate and superbasic set ----

int SxAD::priceQuadBlock(double tol) {
    const int first = nSuperbasic_, n = nNonbasic_ - first;
    if (n <= 0) return kNone;
    int j = -1;
    double v = tol;
    sxdmax(n, nbStatus_.data + first, redCost_.data + first, j, v, kNbLower, kNbUpper);
    return j >= 0 ? first + j : kNone;
}

void SxAD::chooseSuperbasicPivot(int& pos, double& best) {
    const int m = nBasic_;
    basisInverseRow(leavePos_, qpRow_);
    pos = kNone;
    double signedBest = 0.0;
    auto test = [&](int k) {
        const int j = head_.data[m + k];
        if (activeEntryCount(j, nullptr) == 0) return;
        const double a = columnDot(j, qpRow_.data);
        if (std::fabs(a) > best) {
            best = std::fabs(a);
            signedBest = a;
            pos = k;
        }
    };
    if (superPos_ >= 0) test(superPos_);
    for (int k = 0; k < nSuperbasic_; ++k) test(k);
    if (pos >= 0) best = signedBest;
}

void SxAD::removeSuperbasic(int k, int var) {
    nSuperbasic_ -= 1;
    const int last = nSuperbasic_;
    if (k != last) {
        swapNonbasic(k, last);
        if (static_cast<int>(sbCache_.size()) > last) swapSuperbasicColumns(k, last);
    }
    if (static_cast<int>(sbCache_.size()) > last && sbCache_[last]) sbCache_[last].reset();
    if (bound_class.fixed[boundType_.data[var]] && colKind_.data[var] >= 0) dropNonbasic(last, var);
    if (superVar_ >= 0) {
        superPos_ = kNone;
        for (int p = nSuperbasic_; p < nNonbasic_; ++p)
            if (head_.data[nBasic_ + p] == superVar_) {
                superPos_ = p;
                break;
            }
    }
    if (hessValid_) deleteHessColumn(k);
}

int SxAD::addCandidate(int withDirection) {
    const int nS = nSuperbasic_, m = nBasic_, j = superVar_;
    // z_B of the candidate's own null-space column.
    qpWork_.setCount(m);
    for (int i = 0; i < m; ++i) qpWork_.data[i] = -qpW_.data[i];
    int couples = 0;
    double rr = 0.0, delta;
    if (nS > 0) {
        couples = quadCoupling(j, qpWork_, qpC_);
        delta = qpC_.data[nS];
        if (couples) {
            if (!hessValid_ && !refactorHessian()) return couples;
            qpR_.assignArray(nS, qpC_.data);
            if (withDirection) {
                qpD_.zeros(m + nS);
                hessSolveBoth(qpR_.data, qpD_.data + m);
            } else {
                hessSolveRt(qpR_.data);
            }
            for (int k = 0; k < nS; ++k) rr += qpR_.data[k] * qpR_.data[k];
            qpKappa_ = rr - delta;
        } else {
            qpKappa_ = -delta;
            if (withDirection) qpD_.zeros(m + nS);
        }
    } else {
        delta = quadCurvature(j, qpWork_);
        qpKappa_ = -delta;
        if (withDirection) qpD_.zeros(m);
    }
    qpCandCouples_ = couples;
    // The curvature pi = delta - r'r is told from zero against the size of
    // its terms, never more than kCurvTol: a column in small units has small
    // curvature, and one whose terms cancel only rounding left. A curvature
    // so small that the fall to the minimum along the candidate, dq^2 / pi,
    // lies beyond what doubles carry is no curvature either.
    // Only a curvature within kCurvTol of zero needs the size of its terms.
    const double pi = -qpKappa_;
    const double curvTol = std::fabs(pi) > kCurvTol
                               ? kCurvTol
                               : std::min(kCurvTol, kCurvRel * (quadCurvatureScale(j, qpWork_) + rr));
    const double dq = qpCandCost_;
    static const double kRootCarried = std::sqrt(DBL_MAX * DBL_EPSILON);  // no product overflows
    if (pi > curvTol && std::fabs(dq) < std::sqrt(pi) * kRootCarried) {
        hessState_ = 1;
        if (nS > 0 && !hessValid_ && !refactorHessian()) return couples;
        if (nS == 0)
            startHessFactor(std::sqrt(pi));
        else if (couples)
            addHessColumn(std::sqrt(pi), qpR_.data);
        else
            addHessColumn(std::sqrt(pi));
        if (sbCacheOn_) addSuperbasicColumn(j, qpW_);
        makeValued(superPos_);
        swapNonbasic(superPos_, nS);
        if (redCost_.count > nS) redCost_.data[nS] = dq;
        nSuperbasic_ = nS + 1;
        superVar_ = superPos_ = kNone;
        qpCandValid_ = 0;
        qpNewtonValid_ = 0;
    } else if (pi >= -curvTol || (nS > 0 && qpKappa_ / (rr + std::fabs(delta) + 1.0) <= kCurvTol)) {
        // A negative curvature at the rounding of large terms is none.
        hessState_ = 0;
        qpKappa_ = 0.0;
    } else {
        hessState_ = -1;
    }
    return couples;
}

// ---- directions ----

void SxAD::newtonDirection() {
    const int m = nBasic_, nS = nSuperbasic_;
    qpN_.zeros(m + nS);
    hessSolveInto(redCost_.data, qpN_.data + m);
    superbasicProduct(qpN_);
    qpNewtonValid_ = 1;
}

void SxAD::candidateDirection() {
    const int m = nBasic_, nS = nSuperbasic_;
    if (!sbCacheOn_ && nS <= sbCacheMax_) buildSuperbasicCache();
    // D_S holds H^-1 c from addCandidate; D_S := -H^-1 c, then
    // D_B = -B^-1 (a_q + S D_S).
    qpD_.setCount(m + nS);
    for (int k = 0; k < nS; ++k) qpD_.data[m + k] = -qpD_.data[m + k];
    superbasicProduct(qpD_, sbCacheCandidateBelow_);
    for (int i = 0; i < m; ++i) qpD_.data[i] -= qpW_.data[i];
    qpCandValid_ = 1;
}

// ---- the primal loop ----

namespace {

// g along a move of the variables at the header positions by t z (and the
// candidate j by t): incremental while the refresh count allows it.
void move_gradient(SxAD& a, double t, int j, const SxVec<double>& z) {
    if (a.qpGradUpdates_ <= a.quadGradPeriod_) {
        a.quadGradientAxpy(t, j, z, a.grad_);
        a.qpGradUpdates_ += 1;
    } else {
        a.updateGradient();
        a.qpGradUpdates_ = 0;
    }
}

// Whether the Newton step -N on the reduced Hessian shifted by a.hessShift_
// has next to no curvature of its own: N'HN = g'N - shift |N|^2 (g the
// superbasics' reduced gradient, HN + shift N = g), small against the
// descent g'N.
bool shifted_newton_is_ray(const SxAD& a, int nS) {
    const int m = a.nBasic_;
    double descent = 0.0, length = 0.0;
    for (int k = 0; k < nS; ++k) {
        const double nk = a.qpN_.data[m + k];
        descent += a.redCost_.data[k] * nk;
        length += nk * nk;
    }
    const double curvature = descent - a.hessShift_ * length;
    return descent > 0.0 && std::isfinite(descent) && curvature <= kRayCurvature * descent;
}

}  // namespace

int SxAD::qpPrimalLoop() {
    const SxParam& p = *prm_;
    const double ratioTol = quadRatioTol_;
    const double tau0 = pricingTolMin_;
    const double toly = p.toly;
    int its = 0;
    qpTauRaises_ = qpReversals_ = 0;
    qpGradUpdates_ = 0;
    qpNewtonValid_ = qpCandValid_ = 0;
    initSuperbasicCache();
    computeBasicValues();
    updateGradient();
    computeDuals();
    computeSuperbasicReducedCosts();
    double& tau = qpTau_;
    tau = tau0;
    bool toPricing = false;
    double stallObj = 1e300;  // the lowest objective seen at a refresh
    int stallRefreshes = 0;   // refreshes since it last fell
    // Picks by a column's own size go on only while they lower the
    // objective: a column whose reduced gradient is rounding that its
    // fresh value no longer shows would be picked, take a zero step and be
    // picked again forever. After kStallPicks picks in a row without a
    // strict decrease they stop, and the stopping test goes back to the
    // absolute one, until the objective falls again.
    double pickObj = 1e300;  // the objective at the last own-size pick that lowered it
    int stallPicks = 0;      // own-size picks since then

    hessShiftCount_ = 0;
    while (status_ == kSxToBeIterated) {
        const int m = nBasic_;
        // A reduced Hessian found singular again and again: the loop circles
        // among bases that lose and regain curvature.
        if ((iterLimitPrimal_ >= 0 && its >= iterLimitPrimal_) || hessShiftCount_ > kMaxHessShifts) {
            setStatus(kSxIterationLimit);
            break;
        }
        if (iterCount_ > 0 && iterCount_ % 100 == 0) {
            checkpoint(1);
            if (status_ != kSxToBeIterated) break;
        }
        if (timeUp()) break;
        const int stateTop = hessState_;
        bool direction = false;
        if (!toPricing) {
            if (!dualValid_) {
                computeDuals();
                computeSuperbasicReducedCosts();
            }
            double M = 0.0;
            for (int k = 0; k < nSuperbasic_; ++k) M = std::max(M, std::fabs(redCost_.data[k]));
            if (superVar_ >= 0 || M >= tau)
                direction = true;
            else
                computeReducedCosts();
        }
        toPricing = false;

        if (!direction) {
            int q = priceQuadBlock(dualTol_);
            if (q < 0 && crossPushOn_) {
                for (int k = nSuperbasic_; k < nNonbasic_; ++k)
                    if (nbStatus_.data[k] == kNbPushLower || nbStatus_.data[k] == kNbPushUpper) {
                        q = k;
                        break;
                    }
            }
            // Below the pricing tolerance, a column may still be off by more
            // than its own size allows (a small-unit column, or one between
            // its bounds): it enters as any candidate.
            if (q < 0 && stallPicks < kStallPicks) {
                q = worst_by_own_size(*this, toly, tau0, nullptr);
                if (q >= 0) {
                    const double obj = objective();
                    if (obj < pickObj - 1e-12 * (1.0 + std::fabs(pickObj))) {
                        pickObj = obj;
                        stallPicks = 0;
                    } else if (++stallPicks >= kStallPicks) {
                        q = kNone;
                    }
                }
            }
            if (q >= 0) {
                superPos_ = q;
                superVar_ = head_.data[m + q];
                qpCandCost_ = redCost_.data[q];
                transformColumn(superVar_, qpW_);
                addCandidate(1);
                if (hessState_ == -9) {
                    setStatus(kSxBroken);
                    break;
                }
                if (hessState_ != 1)
                    makeValued(superPos_);
                else
                    qpNewtonValid_ = 0;
            } else {
                // Refresh, then optimality.
                if (luUpdates_ > 0 || nPendLower_ + nPendUpper_ > 0) {
                    if (!refactor()) break;
                    settlePendingFlips();
                    computeBasicValues();
                }
                updateGradient();
                qpGradUpdates_ = 0;
                computeDuals();
                computeReducedCosts();
                resetPrimalTolerance();
                if (collectInfeasible(primalTol_, infeasBelow_, infeasAbove_) > 0) {
                    phase_ = 0;
                    break;
                }
                const double worst = maxDualInfeasibility(kCurvTol);
                // Refreshes that no longer lower the objective mean the loop
                // circles among points the arithmetic cannot tell apart: large
                // Hessian entries and steps put the rounding floor of the
                // reduced gradient above toly (refresh and Newton step
                // alternate, or two bounds take turns). Once the remaining
                // infeasibility is small against the gradient, it is accepted
                // as tau, as after any Newton step.
                const double obj = objective();
                if (obj < stallObj - 1e-12 * (1.0 + std::fabs(stallObj))) {
                    stallObj = obj;
                    stallRefreshes = 0;
                    if (obj < pickObj - 1e-12 * (1.0 + std::fabs(pickObj))) stallPicks = 0;
                } else if (++stallRefreshes >= kStallRefreshes && worst <= kStallFloor * gradient_scale(*this)) {
                    tau = std::max(tau, 1.1 * worst);
                }
                double excess = 0.0;
                if (stallPicks < kStallPicks)
                    worst_by_own_size(*this, toly, tau0, &excess);
                else
                    excess = worst < toly ? 0.0 : 2.0;
                if (excess <= 1.0 || worst < tau) {
                    setPhase(2);
                    break;
                }
                ++its;
                ++iterCount_;
                // What remains may sit in the superbasic reduced gradient,
                // which pricing never looks at: the next pass tests it first
                // (a Newton step on the refreshed data), so the loop cannot
                // refresh and price the same point until its limit.
                continue;
            }
        }

        // Curvature case (sets qpDirKind_ below): 1 Newton, 2 zero
        // curvature, 3 negative curvature.
        const int curve = stateTop == 1 ? (hessState_ == 1 ? 1 : 2) : (hessState_ != 0 ? 3 : 2);
        const int nS = nSuperbasic_;
        if (nS == 0) {
            qpN_.zeros(m);
        } else if ((curve == 1 || curve == 3) && !qpNewtonValid_) {
            if (!hessValid_ && !refactorHessian()) {
                setStatus(kSxBroken);
                break;
            }
            newtonDirection();
        }
        SxVec<double>* dir = &qpN_;
        bool candMoves = false;
        if (curve == 1) {
            qpDirKind_ = -1;
        } else {
            if (!qpCandValid_) {
                if (qpCandCouples_) {
                    candidateDirection();
                } else {
                    qpD_.zeros(m + nS);
                    for (int i = 0; i < m; ++i) qpD_.data[i] = -qpW_.data[i];
                    qpCandValid_ = 1;
                }
            }
            const double* g = grad_.data;
            qpCandCost_ = g[superVar_] - columnDot(superVar_, dual_.data);
            qpPhi_ = qpCandCost_;
            for (int k = 0; k < nS; ++k) qpPhi_ += redCost_.data[k] * qpD_.data[m + k];
            candMoves = true;
            if (curve == 2) {
                dir = &qpD_;
                qpDirKind_ = qpPhi_ < 0.0 ? 2 : -2;
            } else {
                const double mu0 = qpKappa_ != 0.0 ? qpPhi_ / qpKappa_ : 0.0;
                if (std::fabs(mu0) <= kCurvTol) {
                    dir = &qpN_;
                    qpDirKind_ = 1;
                    candMoves = false;
                } else {
                    const double f = qpKappa_ / qpPhi_;
                    qpE_.setCount(m + nS);
                    for (int i = 0; i < m + nS; ++i) qpE_.data[i] = qpD_.data[i] - f * qpN_.data[i];
                    dir = &qpE_;
                    qpDirKind_ = qpPhi_ < 0.0 ? 21 : -21;
                }
            }
        }
        if (dir->count < m + nS) dir->resize(m + nS);
        enterVar_ = candMoves ? superVar_ : kNone;
        enterPos_ = candMoves ? superPos_ : kNone;
        qpRatioTest(*dir, ratioTol, qpDirKind_);
        if (curve == 1 && hessShift_ > 0.0 && leavePos_ < 0 && shifted_newton_is_ray(*this, nS)) {
            // Nothing blocks a Newton step whose curvature was the shift:
            // the objective falls without end along it.
            setStatus(kSxUnbounded);
            break;
        }
        if (curve == 1 && (leavePos_ < 0 || primalStep_ >= 1.0)) {
            // Full Newton step.
            for (int i = 0; i < m + nS; ++i) value_.data[i] -= qpN_.data[i];
            move_gradient(*this, -1.0, kNone, qpN_);
            computeDuals();
            computeReducedCosts();
            double M = 0.0;
            for (int k = 0; k < nS; ++k) M = std::max(M, std::fabs(redCost_.data[k]));
            if (M >= tau) {
                tau = std::min(1.1 * M, 10.0 * toly);
                ++qpTauRaises_;
            } else if (M < tau0) {
                tau = tau0;
                qpTauRaises_ = 0;
            }
            qpNewtonValid_ = 0;
            toPricing = true;
            ++its;
            ++iterCount_;
            continue;
        }
        if (curve != 1 && leavePos_ < 0) {
            if (curve == 3 || std::fabs(qpPhi_) >= toly) {
                setStatus(kSxUnbounded);
                break;
            }
            qpDirKind_ = -qpDirKind_;
            ++qpReversals_;
            qpRatioTest(*dir, ratioTol, qpDirKind_);
            // Backwards the candidate may sit on the bound that blocks it: a
            // zero step that pricing would choose again, forever, while the
            // forward ray is unbounded.
            if (leavePos_ < 0 || (leavePos_ == m + superPos_ && primalStep_ == 0.0)) {
                setStatus(kSxUnbounded);
                break;
            }
        }

        // A blocking step.
        const int lp = leavePos_, lv = leaveVar_, ldir = leaveDir_;
        int repl = kNone;
        double alpha = pivotTol_;
        if (lp < m) {
            chooseSuperbasicPivot(repl, alpha);
            if (repl < 0) {
                setStatus(kSxBroken);
                break;
            }
        }
        const double s = qpDirKind_ < 0 ? -primalStep_ : primalStep_;
        if (s != 0.0) {
            for (int i = 0; i < m + nS; ++i) value_.data[i] += s * dir->data[i];
            if (candMoves) value_.data[m + superPos_] += s;
            move_gradient(*this, s, candMoves ? superVar_ : kNone, *dir);
            dualValid_ = 0;
            qpNewtonValid_ = 0;
        }
        int refactored = 0;
        if (lp >= m) {
            const int k = lp - m;
            const double bound = ldir >= 0 ? upper_.data[lv] : lower_.data[lv];
            value_.data[lp] = bound;
            if (ldir >= 0)
                setPendingUpper(k);
            else
                setPendingLower(k);
            if (k == superPos_) {
                superVar_ = superPos_ = kNone;
                hessState_ = 1;
            } else {
                removeSuperbasic(k, lv);
                if (superVar_ >= 0) {
                    computeDuals();
                    computeSuperbasicReducedCosts();
                    qpCandCost_ = grad_.data[superVar_] - columnDot(superVar_, dual_.data);
                    addCandidate(1);
                    if (hessState_ == -9) {
                        setStatus(kSxBroken);
                        break;
                    }
                }
            }
            qpCandValid_ = 0;
        } else {
            // Basic blocking: exchange with the replacement at nonbasic repl.
            enterPos_ = repl;
            enterVar_ = head_.data[m + repl];
            leavePos_ = lp;
            pivot_ = alpha;
            const double vRepl = nonbasicValue(repl);
            const double vBlock = value_.data[lp];
            spikeEntering();
            if (needsRefactor() || !updateFactor()) {
                if (!refactorNewBasis()) break;
                refactored = 1;
            }
            makeValued(repl);
            value_.data[lp] = vRepl;
            value_.data[m + repl] = vBlock;
            if (ldir >= 0)
                setPendingUpper(repl);
            else
                setPendingLower(repl);
            exchangeBasic();
            freeSuperbasicCache();
            hessValid_ = 0;
            qpCandValid_ = 0;
            qpNewtonValid_ = 0;
            dualValid_ = 0;
            if (repl == superPos_) {
                superVar_ = superPos_ = kNone;
                hessState_ = 1;
            } else {
                removeSuperbasic(repl, lv);
                if (superVar_ >= 0) {
                    computeDuals();
                    computeSuperbasicReducedCosts();
                    qpCandCost_ = grad_.data[superVar_] - columnDot(superVar_, dual_.data);
                    transformColumn(superVar_, qpW_);
                    addCandidate(1);
                    if (hessState_ == -9) {
                        setStatus(kSxBroken);
                        break;
                    }
                }
            }
            if (refactored && !crossPushOn_) {
                computeBasicValues();
                updateGradient();
                qpGradUpdates_ = 0;
                dualValid_ = 0;
            }
        }
        stepPrimalTolerance();
        ++its;
        ++iterCount_;
    }

    if (status_ == kSxOptimal && !hessValid_ && !refactorHessian()) setStatus(kSxBroken);
    freeSuperbasicCache();
    qpN_.clear();
    qpD_.clear();
    qpE_.clear();
    return its;
}

// ---- the dual loop ----

namespace {

// The nonbasic position after the superbasic block whose reduced cost first
// turns dual infeasible as t runs from 0 in the direction sigma with
// d(t) = d + t Delta (ties: the larger |Delta|); -1 when none. Sets
// enterPos_, enterVar_, pivot_ and dualStep_ (signed).
int qp_dual_ratio(SxAD& a, int sigma) {
    const int m = a.nBasic_;
    int q = -1;
    double best = 0.0, bestPivot = 0.0;
    for (int k = a.nSuperbasic_; k < a.nNonbasic_; ++k) {
        const double delta = a.qpDelta_.data[k];
        const double s = sigma * delta;
        if (std::fabs(delta) <= a.pivotTol_) continue;
        const int j = a.head_.data[m + k];
        if (bound_class.fixed[a.boundType_.data[j]]) continue;
        const int st = a.nbStatus_.data[k];
        const double d = a.redCost_.data[k];
        double ratio;
        if (st == kNbLower || st == kNbPendLower) {
            if (s >= 0.0) continue;
            ratio = std::max(d, 0.0) / -s;
        } else if (st == kNbUpper || st == kNbPendUpper) {
            if (s <= 0.0) continue;
            ratio = std::max(-d, 0.0) / s;
        } else {
            ratio = d * s < 0.0 ? std::fabs(d) / std::fabs(s) : 0.0;
        }
        if (q < 0 || ratio < best || (ratio == best && std::fabs(delta) > bestPivot)) {
            q = k;
            best = ratio;
            bestPivot = std::fabs(delta);
        }
    }
    if (q >= 0) {
        a.enterPos_ = q;
        a.enterVar_ = a.head_.data[m + q];
        a.pivot_ = a.qpDelta_.data[q];
        a.dualStep_ = sigma * best;
    }
    return q;
}

}  // namespace

void SxAD::qpDualDirection() {
    const int m = nBasic_, nS = nSuperbasic_, p = leavePos_;
    qpP_.zeros(m + nS);
    if (p >= m) {
        hessInverseColumn(p - m, qpP_.data + m);
    } else {
        basisInverseRow(p, qpRow_);
        qpWork_.setCount(nS);
        for (int k = 0; k < nS; ++k) qpWork_.data[k] = columnDot(head_.data[m + k], qpRow_.data);
        hessSolveInto(qpWork_.data, qpP_.data + m);
        for (int k = 0; k < nS; ++k) qpP_.data[m + k] = -qpP_.data[m + k];
    }
    superbasicProduct(qpP_);
}

void SxAD::qpDualRow() {
    const int m = nBasic_, nN = nNonbasic_, nS = nSuperbasic_;
    const int n = std::max(numCols(), quadSpan_);
    // u := Q P (by variable) less the leaving unit.
    SxVec<double>& u = qpWork_;
    u.zeros(n);
    quadGradientAxpy(1.0, kNone, qpP_, u);
    u.data[leaveVar_] -= 1.0;
    qpWork2_.setCount(m);
    for (int i = 0; i < m; ++i) qpWork2_.data[i] = u.data[head_.data[i]];
    qpRow_.setCount(m);
    if (m > 0) btranDense(qpWork2_.data, qpRow_.data);  // z with B'z = u_B
    qpDelta_.zeros(nN);
    for (int k = nS; k < nN; ++k) {
        const int j = head_.data[m + k];
        qpDelta_.data[k] = u.data[j] - (m > 0 ? columnDot(j, qpRow_.data) : 0.0);
    }
}

void SxAD::qpTakeStep(double t, int primalMove, int withDirection) {
    const int m = nBasic_, nS = nSuperbasic_, nN = nNonbasic_;
    if (hessState_ == 1) {
        if (withDirection) {
            quadGradientAxpy(t, kNone, qpP_, grad_);
            for (int i = 0; i < m + nS; ++i) value_.data[i] += t * qpP_.data[i];
            if (dualValid_ && m > 0)
                for (int i = 0; i < m; ++i) dual_.data[i] += t * qpRow_.data[i];
        }
        for (int k = nS; k < nN; ++k) redCost_.data[k] += t * qpDelta_.data[k];
        if (leavePos_ >= m) redCost_.data[leavePos_ - m] += t;
    }
    if (cutoffOn_ && primalMove) {
        objValue_ = objective();
        if (sx_is_cut_off(*this)) setStatus(kSxPrimalInfeasible);
    }
}

void SxAD::qpDualLoop() {
    leaveVar_ = leavePos_ = kNone;
    initSuperbasicCache();
    int its = 0;
    while (iterLimitDual_ < 0 || its < iterLimitDual_) {
        const int m = nBasic_;
        if (iterCount_ > 0 && iterCount_ % 100 == 0) {
            checkpoint(2);
            if (status_ != kSxToBeIterated) return;
        }
        if (timeUp()) return;
        if (leavePos_ < 0 && qpChooseLeaving() < 0) {
            setPhase(2);
            return;
        }
        // A basic leaving variable changes places with a superbasic first.
        if (leavePos_ < m && nSuperbasic_ > 0) {
            int pos = kNone;
            double best = pivotTol_;
            const int keepVar = superVar_, keepPos = superPos_;
            superPos_ = kNone;
            chooseSuperbasicPivot(pos, best);
            superVar_ = keepVar;
            superPos_ = keepPos;
            if (pos >= 0) {
                const int r = leavePos_;
                enterPos_ = pos;
                enterVar_ = head_.data[m + pos];
                pivot_ = best;
                spikeEntering();
                if (needsRefactor() || !updateFactor()) {
                    if (!refactorNewBasis()) return;
                }
                exchangeValue(r, pos);
                exchangeBasic();
                redCost_.data[pos] = 0.0;
                freeSuperbasicCache();
                if (!refactorHessian()) {
                    setStatus(kSxBroken);
                    return;
                }
                leavePos_ = m + pos;
            }
        }
        // Direction and dual ratio test.
        int primalMove = 0, haveDir = 0;
        const int nS = nSuperbasic_;
        if (nS > 0) {
            if (!hessValid_ && !refactorHessian()) {
                setStatus(kSxBroken);
                return;
            }
            qpDualDirection();
            haveDir = 1;
            const double pl = qpP_.data[leavePos_];
            primalMove = pl > kCurvTol ? 1 : (pl < -kCurvTol ? -1 : 0);
        } else {
            qpP_.zeros(m);
        }
        qpDualRow();
        // The step t moves x_l by t P_l towards the violated bound and is the
        // multiplier of that bound: negative for an upper, positive for a
        // lower bound, in the primal and the dual step alike.
        const int sigma = leaveDir_ >= 0 ? -1 : 1;
        const int q = qp_dual_ratio(*this, sigma);
        double primalStepLen = 0.0;
        bool takePrimal = false;
        if (primalMove != 0) {
            const double bound = leaveDir_ < 0 ? lower_.data[leaveVar_] : upper_.data[leaveVar_];
            primalStepLen = (bound - value_.data[leavePos_]) / qpP_.data[leavePos_];
            takePrimal = q < 0 || std::fabs(dualStep_) >= std::fabs(primalStepLen);
        } else if (q < 0) {
            bool anyP = leavePos_ >= m;
            for (int i = 0; i < m + nS && !anyP; ++i) anyP = std::fabs(qpP_.data[i]) >= kCurvTol;
            if (!(haveDir && anyP)) setStatus(kSxPrimalInfeasible);
            return;
        }
        if (!takePrimal) {
            ++iterCount_;
            if (dualStep_ != 0.0) {
                qpTakeStep(dualStep_, primalMove, haveDir);
                if (status_ != kSxToBeIterated) return;
            }
            superPos_ = q;
            superVar_ = head_.data[m + q];
            qpCandCost_ = redCost_.data[q];
            transformColumn(superVar_, qpW_);
            addCandidate(0);
            if (hessState_ == -9) {
                setStatus(kSxBroken);
                return;
            }
            if (hessState_ != 1) return;
            // The leaving position may have moved with the exchange.
            leavePos_ = kNone;
            for (int i = 0; i < nBasic_ + nSuperbasic_; ++i)
                if (head_.data[i] == leaveVar_) {
                    leavePos_ = i;
                    break;
                }
            continue;
        }
        ++iterCount_;
        if (primalStepLen != 0.0) {
            qpTakeStep(primalStepLen, primalMove, haveDir);
            if (status_ != kSxToBeIterated) return;
        }
        if (leavePos_ >= m) {
            const int k = leavePos_ - m;
            if (leaveDir_ >= 0)
                setAtUpper(k);
            else
                setAtLower(k);
            removeSuperbasic(k, leaveVar_);
            if (superVar_ >= 0) {
                addCandidate(0);
                if (hessState_ == -9) {
                    setStatus(kSxBroken);
                    return;
                }
            }
        }
        leaveVar_ = leavePos_ = kNone;
        ++its;
    }
    setStatus(kSxIterationLimit);
}
