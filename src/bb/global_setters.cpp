// Status word, bound limit, continuous setters and basic node queries of
// the node engine.
#include <algorithm>
#include <cmath>

#include "simplex/bound_triples.h"
#include "bb/engine_counters.h"
#include "bb/global_eval.h"
#include "bb/outward_round.h"
#include "front/numeric_utils.h"
#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {
// Width of the band in which two crossing bounds still count as touching. A crossing of 3e-9
// merges the box to a point, while a crossing of 1e-8 makes it infeasible.
constexpr double kMergeBand = 5e-9;
// Tiny but positive, so a new bound exactly equal to the opposite one also takes the merge path
// and the triple gets the fixed code instead of staying a zero-width box.
constexpr double kStrictSep = 1e-50;
// Moves smaller than this are still stored but not reported as a change, so a caller that counts
// changes does not see rounding noise as progress.
constexpr double kLeastGain = 1e-16;
}  // namespace

int GlobalNodeEngine::resetStatus() {
    sx_->resetStatus();
    engine_counter_add(kCountCancel);
    return 0;
}

// Returns -1 so that a caller can set the status and pass on its own failure code in a single
// return statement.
int GlobalNodeEngine::markInfeasible() {
    sx_->setStatus(-1);
    return -1;
}

int GlobalNodeEngine::isInfeasible() const { return sx_->status_ == -1 ? 1 : 0; }

// radiusOff_ overrides the configured mode with 0, which disables the limit checks below, since
// they need mode 3 or higher.
int GlobalNodeEngine::boundMode() const {
    return mip_->radiusOff_ ? 0 : mip_->param_->blMode_;
}

// Identifies a bound by its address: side must point into one of the four bound arrays, and its
// offset there is the node index. A reference to a local copy lies in none of them and gives
// false, so the limit check then applies to it. Callers must therefore pass the bound reference
// itself to get the exemption.
bool GlobalNodeEngine::termSide(const double* side) const {
    if (!side) return false;
    for (const SxVec<double>* a : {&lower_, &upper_, &altLower_, &altUpper_}) {
        if (!a->data || side < a->data || side >= a->data + a->count) continue;
        // The offset is tested against opcode_.count as well, because a bound array may hold more
        // entries than there are nodes.
        const int m = static_cast<int>(side - a->data);
        return m < opcode_.count && !isVariableNode(m);
    }
    return false;
}

// A lower bound above +blTolx_ leaves no point within the limit, so the status becomes infeasible.
// Bounds of non-variable nodes are exempt through termSide. The result can be ignored by a caller
// that goes on to store the bound, but then isInfeasible() has to be asked afterwards.
int GlobalNodeEngine::checkBoundLimitLower(double v, int code, double upper, const double* side) {
    const IpParam& p = *mip_->param_;
    if (boundMode() >= 3 && v > p.blTolx_ && !limitChecksOff_ && !termSide(side)) {
        // The finding is left out of the counter when an existing upper bound already lies within
        // the limit, because the new bound then also crosses that upper bound. radiusFindings_
        // goes up either way.
        if (!(bound_class.hasUpper[code] && upper <= p.blTolx_)) engine_counter_add(kCountBoundLimit);
        ++radiusFindings_;
        markInfeasible();
        return -1;
    }
    return 0;
}

int GlobalNodeEngine::checkBoundLimitUpper(double v, int code, double lower, const double* side) {
    const IpParam& p = *mip_->param_;
    if (boundMode() >= 3 && v < -p.blTolx_ && !limitChecksOff_ && !termSide(side)) {
        if (!(bound_class.hasLower[code] && lower >= -p.blTolx_)) engine_counter_add(kCountBoundLimit);
        ++radiusFindings_;
        markInfeasible();
        return -1;
    }
    return 0;
}

// Works on continuous codes: gaining a lower bound turns upper-only 3 into boxed 1, and free 4
// into lower-only 2. It does not compare v with upper; raiseLowerTol handles a crossing before it
// calls here. Returns 1 for a reported change and 0 otherwise, even when the limit check has
// marked the node infeasible.
int GlobalNodeEngine::raiseLower(int& code, double& lower, double& upper, double v) {
    if (!bound_class.hasLower[code]) {
        checkBoundLimitLower(v, code, upper, &lower);  // a finding is marked; the bound is still stored
        code = bound_class.hasUpper[code] ? 1 : 2;
        lower = v;
        return 1;
    }
    if (v <= lower) return 0;
    checkBoundLimitLower(v, code, upper, &lower);
    const double gain = v - lower;
    lower = v;
    (void)upper;
    return gain >= kLeastGain ? 1 : 0;
}

// Mirror of raiseLower: lower-only 2 becomes boxed 1 and free 4 becomes upper-only 3. Here too a
// limit finding shows only in the status, not in the result.
int GlobalNodeEngine::lowerUpper(int& code, double& lower, double& upper, double v) {
    if (!bound_class.hasUpper[code]) {
        checkBoundLimitUpper(v, code, lower, &upper);
        code = bound_class.hasLower[code] ? 1 : 3;
        upper = v;
        return 1;
    }
    if (v >= upper) return 0;
    checkBoundLimitUpper(v, code, lower, &upper);
    const double gain = upper - v;
    upper = v;
    (void)lower;
    return gain >= kLeastGain ? 1 : 0;
}

// Raises a continuous lower bound with crossing control. With box [0, 2], v = 1 is a plain raise,
// v = 2 + 3e-9 merges both sides to one point with code 0, and v = 2.1 is infeasible. A fixed
// triple does not move; it only tests whether v is compatible.
int GlobalNodeEngine::raiseLowerTol(int& code, double& lower, double& upper, double v) {
    if (bound_class.fixed[code]) return upper - v < -kMergeBand ? markInfeasible() : 0;
    if (bound_class.hasUpper[code] && upper - v < kStrictSep) {
        if (upper - v < -kMergeBand) return markInfeasible();
        // Must run before code, lower and upper are overwritten, since it judges v against the old
        // upper bound.
        checkBoundLimitLower(v, code, upper, &lower);
        const double m = mergeCrossingLower(code, lower, upper, v);
        code = 0;
        lower = upper = m;
        return 1;
    }
    return raiseLower(code, lower, upper, v);
}

int GlobalNodeEngine::lowerUpperTol(int& code, double& lower, double& upper, double v) {
    if (bound_class.fixed[code]) return v - lower < -kMergeBand ? markInfeasible() : 0;
    if (bound_class.hasLower[code] && v - lower < kStrictSep) {
        if (v - lower < -kMergeBand) return markInfeasible();
        checkBoundLimitUpper(v, code, lower, &upper);
        const double m = mergeCrossingUpper(code, lower, upper, v);
        code = 0;
        lower = upper = m;
        return 1;
    }
    return lowerUpper(code, lower, upper, v);
}

// An invalid node or one without an operand slot counts as having no operands. Codes 4, 7, 66 and
// 67 have a variable number, read from their own table by slot; the rest have a fixed arity.
int GlobalNodeEngine::operandCount(int node) const {
    if (!isNode(node) || opSlot_[node] < 0) return 0;
    const int code = opcode_[node];
    const int slot = opSlot_[node];
    if (isUnaryOperator(code)) return 1;
    switch (code) {
    case 4: return sumTerms_.count[slot];
    case 66:
    case 67: return bilArgs_.count[slot];
    case 7: return prdFactors_.count[slot];
    case 6:
    case 19:
    case 52:
    case 53: return 2;
    case 59: return 3;
    default: return 0;
    }
}

// Sign with a dead zone of twice the division tolerance. With tolxDiv_ = 1e-6, x = 1.5e-6 gives 0
// and x = 3e-6 gives 1.
int GlobalNodeEngine::signByDivTol(double x) const {
    const double t = 2.0 * mip_->param_->tolxDiv_;
    return x < -t ? -1 : (x > t ? 1 : 0);
}

int GlobalNodeEngine::isDivisionPoint(int code, double lower, double upper, double x,
                                      double unit) const {
    const IpParam& p = *mip_->param_;
    if (boundMode() != 0 && (x < -p.blTolx_ || x > p.blTolx_)) return 0;
    // The tolerance is passed negated, so it asks for a margin inside the bounds instead of
    // allowing an overshoot. Scaling by unit keeps that margin in proportion for variables with
    // small ranges.
    if (bound_violation_side(code, lower, upper, x, -p.tolxDiv_ * unit) != 0) return 0;
    if (!bound_class.twoSided[code]) return 1;
    const double d1 = std::fabs(x - lower), d2 = std::fabs(upper - x);
    // Rejects points too close to one end. In [0, 10], x = 0.04 gives 0.04/9.96, about 0.004, and
    // fails; x = 0.1 gives about 0.0101 and passes.
    return std::min(d1, d2) / std::max(d1, d2) >= 0.005 ? 1 : 0;
}

// Nodes outside the recorded table get the neutral unit 1.0, so nodes added after recordNodeUnits
// can still be queried.
double GlobalNodeEngine::nodeUnit(int node) const {
    return node >= 0 && node < nodeUnit_.count ? nodeUnit_[node] : 1.0;
}

// Takes a snapshot from the column bounds in sx_; later bound changes do not reach it until it
// runs again. Units stay in (0, 1]: a column in [-0.2, 0.05] gets 0.2, while [0, 50], one-sided
// columns and nodes without a column keep 1.
void GlobalNodeEngine::recordNodeUnits() {
    const SxAD& sx = *sx_;
    nodeUnit_.setCount(opcode_.count);
    for (int m = 0; m < opcode_.count; ++m) {
        double unit = 1.0;
        const int col = m < nodeCol_.count ? nodeCol_[m] : -1;
        if (col >= 0 && col < sx.boundType_.count && col < sx.lower_.count && col < sx.upper_.count) {
            const int c = sx.boundType_[col];
            // The range test on c protects the lookups in the bound_class tables.
            if (c >= 0 && c <= 19 && bound_class.hasLower[c] && bound_class.hasUpper[c]) {
                const double size = std::max(std::fabs(sx.lower_[col]), std::fabs(sx.upper_[col]));
                if (size > 0.0 && size < 1.0) unit = size;
            }
        }
        nodeUnit_[m] = unit;
    }
}

// Writes the node arrays directly, with no feasibility or limit check, so the node must already
// have a meaningful lower bound. The code becomes 0, the continuous fixed code, whatever it was
// before.
void GlobalNodeEngine::fixAtLower(int node) {
    boundClass_[node] = 0;
    upper_[node] = lower_[node];
    engine_counter_add(kCountFix);
}

void GlobalNodeEngine::fixAtUpper(int node) {
    boundClass_[node] = 0;
    lower_[node] = upper_[node];
    engine_counter_add(kCountFix);
}

// Keeps one entry per user with a multiplicity, so a node that uses the same operand twice has
// count 2. The returned pointer goes into the shared value storage and is good only until that
// storage moves.
int* GlobalNodeEngine::addUse(int node, int user) {
    int* rows = users_.colRows(node);
    int* counts = users_.colValues(node);
    // A fresh user is usually the last one listed.
    for (int k = users_.count[node] - 1; k >= 0; --k)
        if (rows[k] == user) {
            ++counts[k];
            return counts + k;
        }
    // A full list grows by half, so a node with many users is not moved on
    // every append.
    const int n = users_.count[node];
    // With 10 entries in a full list this reserves 16. The rows and counts pointers taken above
    // may be stale afterwards and must not be used again.
    if (users_.capacity[node] <= n) users_.reserveColumn(node, n + 1 + n / 2);
    const int p = users_.appendGrow(node, user, 1);
    return users_.value.data + p;
}

// Returns the uses that remain, so 0 means this user has just been dropped from the list, and -1
// means it was not listed at all.
int GlobalNodeEngine::removeUse(int node, int user) {
    const int* rows = users_.colRows(node);
    int* counts = users_.colValues(node);
    for (int k = users_.count[node] - 1; k >= 0; --k)
        if (rows[k] == user) {
            const int left = --counts[k];
            if (left == 0) users_.removeAt(node, k);
            return left;
        }
    return -1;
}

void GlobalNodeEngine::addUsesOfOperands(int node) {
    int n = 0;
    const int* ops = nullptr;
    getOperands(node, n, ops);
    for (int k = 0; k < n; ++k) {
        getOperands(node, n, ops);  // the storage may move while users grow
        if (ops[k] >= 0) addUse(ops[k], node);
    }
}

// Counterpart of addUsesOfOperands: one use is dropped per operand position. Call it while the
// node still has the operands that were counted, otherwise the multiplicities no longer match.
void GlobalNodeEngine::removeUsesOfOperands(int node) {
    int n = 0;
    const int* ops = nullptr;
    getOperands(node, n, ops);
    for (int k = 0; k < n; ++k)
        if (ops[k] >= 0) removeUse(ops[k], node);
}

// Rewrites coef*node + constant by following code 65 nodes, each an affine function of one
// argument, until a different node or a fixed one is reached. With y = 2x + 3, coef 4 and constant
// 1, the result is node x, coef 8, constant 13. A node of -1 on return means the expression is
// just the constant. Returns the number of steps folded.
int GlobalNodeEngine::resolveSingleChain(int& node, double& coef, double& constant) const {
    if (node < 0) return 0;
    if (coef == 0.0) {
        node = -1;
        return 0;
    }
    int links = 0;
    while (!bound_class.fixed[(*curBoundClass_)[node]]) {
        if (opcode_[node] != 65) return links;
        const int slot = opSlot_[node];
        // The offset has to be scaled by the coefficient from before this link, so this line must
        // precede the update of coef.
        constant += coef * s1Offset_[slot];
        if (s1Coef_[slot] != 1.0) coef *= s1Coef_[slot];
        ++links;
        node = s1Arg_[slot];
    }
    // A fixed node contributes its value to the constant and counts as one more link. The values
    // come from the current bound view, so the result holds only for those bounds.
    constant += coef * (*curLower_)[node];
    node = -1;
    coef = 0.0;
    return links + 1;
}

namespace {
constexpr double kIntTol = 1e-10;
bool isIntCode(int code) { return is_first_int_family(code); }
}  // namespace

// Raises the lower bound to the integer k and rounds a finite upper bound down on the way. Box [0,
// 7.6] with k = 3 becomes [3, 7] with the matching int code. A lower bound already within 1e-10 of
// k or above it counts as no change.
int GlobalNodeEngine::raiseIntLower(int& code, double& lower, double& upper, int k) {
    if (bound_class.hasLower[code] && lower >= k - kIntTol) return 0;
    if (bound_class.hasUpper[code]) {
        int u = 0;
        // An upper bound beyond the int range keeps its value and code.
        if (floorIntTol(upper, u) > 0) {
            if (u < k) return markInfeasible();
            if (bound_class.fixed[code]) return 0;
            code = int_bound_code(k, u);
            upper = u;
        }
    } else if (code == 13) {
        code = 11;
    } else if (code == 4) {
        code = 2;  // a free continuous triple gains its lower bound
    }
    // Code 4, the free code, is passed instead of the real one, so no existing upper bound keeps
    // the finding out of the counter.
    checkBoundLimitLower(k, 4, 0.0, &lower);
    lower = k;
    return 1;
}

// Mirror of raiseIntLower: box [1.2, 9] with k = 4 becomes [2, 4]. The lower bound is rounded up
// before the comparison, so k = 1 is infeasible here although the node had not yet been rounded.
int GlobalNodeEngine::lowerIntUpper(int& code, double& lower, double& upper, int k) {
    if (bound_class.hasUpper[code] && upper <= k + kIntTol) return 0;
    if (bound_class.hasLower[code]) {
        int l = 0;
        if (ceilIntTol(lower, l) > 0) {
            if (k < l) return markInfeasible();
            if (bound_class.fixed[code]) return 0;
            code = int_bound_code(l, k);
            lower = l;
        }
    } else if (code == 13) {
        code = 12;
    } else if (code == 4) {
        code = 3;
    }
    checkBoundLimitUpper(k, 4, 0.0, &upper);
    upper = k;
    return 1;
}

// Rounds the interval inward before applying it: a = 1.3 and b = 4.8 impose 2 and 4. A side that
// does not round to an int is skipped, which leaves the box wider but valid. Returns 0 to 2
// changed sides, or -1.
int GlobalNodeEngine::roundToIntBounds(int& code, double& lower, double& upper, double a,
                                       double b) {
    int r = 0, k = 0;
    if (ceilIntTol(a, k) > 0) {
        const int n = raiseIntLower(code, lower, upper, k);
        if (n < 0) return -1;
        r += n;
    }
    if (floorIntTol(b, k) > 0) {
        const int n = lowerIntUpper(code, lower, upper, k);
        if (n < 0) return -1;
        r += n;
    }
    return r;
}

// A triple that already has the right value but another code still counts as a change, because its
// type becomes int.
int GlobalNodeEngine::fixInt(int& code, double& lower, double& upper, int k) {
    const int target = fixed_int_code(k);
    if (code == target && lower == k) return 0;
    if (bound_violation_side(code, lower, upper, k, kMergeBand) != 0) return markInfeasible();
    code = target;
    lower = upper = k;
    return 1;
}

int GlobalNodeEngine::fixToValue(int& code, double& lower, double& upper, double x) {
    if (isIntCode(code)) {
        int k = 0;
        if (isIntegralTol10(x, k)) return fixInt(code, lower, upper, k);
        return markInfeasible();
    }
    // Tested before the fixed case, so a triple fixed at 2 rejects x = 3, while x = 2 + 1e-9
    // returns 0 and keeps the stored 2.
    if (bound_violation_side(code, lower, upper, x, kMergeBand) != 0) return markInfeasible();
    if (bound_class.fixed[code]) return 0;
    code = 0;
    lower = upper = x;
    return 1;
}

int GlobalNodeEngine::raiseLowerAny(int& code, double& lower, double& upper, double v) {
    if (!isIntCode(code)) return raiseLowerTol(code, lower, upper, v);
    int k = 0;
    // When v cannot be rounded to an int the bound stays as it is; dropping the information only
    // loosens the box.
    if (ceilIntTol(v, k) < 0) return 0;
    return raiseIntLower(code, lower, upper, k);
}

int GlobalNodeEngine::lowerUpperAny(int& code, double& lower, double& upper, double v) {
    if (!isIntCode(code)) return lowerUpperTol(code, lower, upper, v);
    int k = 0;
    if (floorIntTol(v, k) < 0) return 0;
    return lowerIntUpper(code, lower, upper, k);
}

// The upper step sees the lower bound just raised, so an empty interval is caught: on [0, 10], a =
// 6 and b = 5 first gives [6, 10] and then fails.
int GlobalNodeEngine::restrictAny(int& code, double& lower, double& upper, double a, double b) {
    if (isIntCode(code)) return roundToIntBounds(code, lower, upper, a, b);
    const int r = raiseLowerTol(code, lower, upper, a);
    if (r < 0) return -1;
    const int s = lowerUpperTol(code, lower, upper, b);
    return s < 0 ? -1 : r + s;
}

// Forces the triple into [-t, t] with t = blTolx_, and adds missing sides. With t = 1000, a
// lower-only triple at 5 becomes [5, 1000] with code 1 and one clip. The limit checks run first,
// on the unclipped bounds, since clipping would hide a side that lies wholly beyond the limit.
int GlobalNodeEngine::clipToBoundLimit(int& code, double& lower, double& upper) {
    const double t = mip_->param_->blTolx_;
    const bool hasL = bound_class.hasLower[code] != 0, hasU = bound_class.hasUpper[code] != 0;
    if (hasL && checkBoundLimitLower(lower, code, upper, &lower) < 0) return -1;
    if (hasU && checkBoundLimitUpper(upper, code, lower, &upper) < 0) return -1;
    int clips = 0;
    if (!hasL || lower < -t) lower = -t, ++clips;
    if (!hasU || upper > t) upper = t, ++clips;
    if (clips == 0) return 0;
    engine_counter_add(kCountBoundLimit, clips);
    if (isIntCode(code)) {
        int kl = 0, ku = 0;
        // Rounding outside the int range keeps the clipped values as a
        // continuous box (a relaxation, never a cut).
        if (ceilIntTol(lower, kl) > 0 && floorIntTol(upper, ku) > 0 && kl <= ku) {
            // Rounding has a tolerance, so kl can fall slightly below lower; the test lets the
            // bound move only inward.
            if (kl > lower) lower = kl;
            if (ku < upper) upper = ku;
            code = int_bound_code(kl, ku);
        } else {
            code = 1;
        }
    } else if (!bound_class.twoSided[code]) {
        code = 1;
    }
    return clips;
}

// Used when a continuous triple is known to take integer values. It changes the values but not the
// code: [1.2, 4.7] becomes [2, 4] and returns 2, while [1.2, 1.8] contains no integer and is
// infeasible.
int GlobalNodeEngine::roundBoundsInward(int& code, double& lower, double& upper) {
    int kl = 0, ku = 0, n = 0;
    const bool hasL = bound_class.hasLower[code] != 0, hasU = bound_class.hasUpper[code] != 0;
    const bool okL = hasL && ceilIntTol(lower, kl) > 0;
    const bool okU = hasU && floorIntTol(upper, ku) > 0;
    if (okL && kl > lower) {
        if (kl - lower > kLeastGain) ++n;
        lower = kl;
    }
    if (okU && ku < upper) {
        if (upper - ku > kLeastGain) ++n;
        upper = ku;
    }
    if (okL && okU && ku < kl) return markInfeasible();
    return n;
}

namespace {
// Outward bounds of c*v + d.
double affineDown(double c, double v, double d) { return addDown(mulDown(c, v), d); }
// Both steps round the same way, so the result is not below the exact c*v + d and no feasible
// point is cut off.
double affineUp(double c, double v, double d) { return addUp(mulUp(c, v), d); }
}  // namespace

// Intersects the target triple with a source record (rc, a, b) and returns the number of changes,
// or -1. An int record also makes a continuous target integral, so the target is rounded inward
// even when the record itself has no bounds.
int GlobalNodeEngine::intersectRecord(int& code, double& lower, double& upper, int rc, double a,
                                      double b) {
    if (isIntCode(rc) && !isIntCode(code)) {
        if (bound_class.fixed[rc]) return fixInt(code, lower, upper, round_nearest(a));
        int n = roundBoundsInward(code, lower, upper);
        if (n < 0) return -1;
        int r = 0, k = 0;
        if (bound_class.twoSided[rc])
            r = roundToIntBounds(code, lower, upper, a, b);
        else if (bound_class.hasLower[rc])
            r = ceilIntTol(a, k) > 0 ? raiseIntLower(code, lower, upper, k) : 0;
        else if (bound_class.hasUpper[rc])
            r = floorIntTol(b, k) > 0 ? lowerIntUpper(code, lower, upper, k) : 0;
        // The status is asked as well, because a limit finding is marked without a negative result
        // from the setters.
        return (r < 0 || isInfeasible()) ? -1 : n + r;
    }
    if (bound_class.fixed[rc]) return fixToValue(code, lower, upper, a);
    if (bound_class.twoSided[rc]) return restrictAny(code, lower, upper, a, b);
    if (bound_class.hasLower[rc]) return raiseLowerAny(code, lower, upper, a);
    if (bound_class.hasUpper[rc]) return lowerUpperAny(code, lower, upper, b);
    return 0;
}

// Intersects the target with the image c*v + d of the record. A negative c swaps the ends: v in
// [1, 3] with c = -2 and d = 1 gives [-5, -1], and a lower bound on v becomes an upper bound on
// the target.
int GlobalNodeEngine::intersectAffineRecord(int& code, double& lower, double& upper, int rc,
                                            double a, double b, double c, double d) {
    if (c == 0.0) return fixToValue(code, lower, upper, d);
    if (c == 1.0 && d == 0.0) return intersectRecord(code, lower, upper, rc, a, b);
    int n = 0, kc = 0, kd = 0;
    // Integer c and d map integers to integers, so only then may the target be rounded inward.
    if (isIntCode(rc) && !isIntCode(code) && isIntegralTol10(c, kc) && isIntegralTol10(d, kd)) {
        n = roundBoundsInward(code, lower, upper);
        if (n < 0) return -1;
    }
    int r = 0;
    if (bound_class.fixed[rc]) {
        const double lo = std::min(affineDown(c, a, d), affineDown(c, b, d));
        const double hi = std::max(affineUp(c, a, d), affineUp(c, b, d));
        // Outward rounding can split the image of a single value into two neighbouring numbers;
        // the target is then restricted to that narrow interval rather than fixed.
        r = lo == hi ? fixToValue(code, lower, upper, lo) : restrictAny(code, lower, upper, lo, hi);
    } else if (bound_class.twoSided[rc]) {
        r = c > 0 ? restrictAny(code, lower, upper, affineDown(c, a, d), affineUp(c, b, d))
                  : restrictAny(code, lower, upper, affineDown(c, b, d), affineUp(c, a, d));
    } else if (bound_class.hasLower[rc]) {
        r = c > 0 ? raiseLowerAny(code, lower, upper, affineDown(c, a, d))
                  : lowerUpperAny(code, lower, upper, affineUp(c, a, d));
    } else if (bound_class.hasUpper[rc]) {
        r = c > 0 ? lowerUpperAny(code, lower, upper, affineUp(c, b, d))
                  : raiseLowerAny(code, lower, upper, affineDown(c, b, d));
    }
    return (r < 0 || isInfeasible()) ? -1 : n + r;
}

int GlobalNodeEngine::intersectScaledRecord(int& code, double& lower, double& upper, int rc,
                                            double a, double b, double c) {
    // Comes before the coefficient is looked at, so a free record changes nothing, even with c =
    // 0.
    if (bound_class.free[rc]) return 0;
    if (c == 1.0) return intersectRecord(code, lower, upper, rc, a, b);
    int k = 0;
    if (isIntCode(rc) && !isIntCode(code) && isIntegralTol10(c, k) && k == 0)
        return fixInt(code, lower, upper, 0);
    return intersectAffineRecord(code, lower, upper, rc, a, b, c, 0.0);
}

// Solves v = c*x + d for the target x, given the record of v. With c = 0 the record says nothing
// about x. Inward rounding needs c = 1 or -1 and an integral d, since an integral 2x does not make
// x integral.
int GlobalNodeEngine::intersectInverseAffine(int& code, double& lower, double& upper, int rc,
                                             double a, double b, double c, double d) {
    if (bound_class.free[rc] || c == 0.0) return 0;
    int n = 0, kd = 0, kc = 0;
    if (isIntCode(rc) && !isIntCode(code) && isIntegralTol10(d, kd) && isIntegralTol10(c, kc) &&
        (kc == 1 || kc == -1)) {
        n = roundBoundsInward(code, lower, upper);
        if (n < 0) return -1;
    }
    // Outward images of (v - d)/c for v = a and v = b.
    auto down = [&](double v) {
        // For negative c the numerator is rounded up, because dividing by a negative number
        // reverses the direction of its error.
        return c > 0 ? divDown(subDown(v, d), c) : divDown(subUp(v, d), c);
    };
    auto up = [&](double v) { return c > 0 ? divUp(subUp(v, d), c) : divUp(subDown(v, d), c); };
    int r = 0;
    if (bound_class.fixed[rc]) {
        const double lo = down(a), hi = up(a);
        r = lo == hi ? fixToValue(code, lower, upper, lo) : restrictAny(code, lower, upper, lo, hi);
    } else if (bound_class.twoSided[rc]) {
        r = c > 0 ? restrictAny(code, lower, upper, down(a), up(b))
                  : restrictAny(code, lower, upper, down(b), up(a));
    } else if (bound_class.hasLower[rc]) {
        r = c > 0 ? raiseLowerAny(code, lower, upper, down(a)) : lowerUpperAny(code, lower, upper, up(a));
    } else if (bound_class.hasUpper[rc]) {
        r = c > 0 ? lowerUpperAny(code, lower, upper, up(b)) : raiseLowerAny(code, lower, upper, down(b));
    }
    return (r < 0 || isInfeasible()) ? -1 : n + r;
}

// Tightens both sides of y = c*x + d in one pass, first y from x, then x from the new y. With c =
// 2, d = 1, x in [0, 10] and y in [4, 9], y stays and x becomes about [1.5, 4]. It does not repeat
// until nothing changes.
int GlobalNodeEngine::propagateAffine(int& yc, double& yl, double& yu, int& xc, double& xl,
                                      double& xu, double c, double d) {
    const int r = intersectAffineRecord(yc, yl, yu, xc, xl, xu, c, d);
    // Stops before an infeasible y can be carried back into the bounds of x.
    if (r < 0 || isInfeasible()) return r;
    const int s = intersectInverseAffine(xc, xl, xu, yc, yl, yu, c, d);
    return s < 0 ? -1 : r + s;
}
