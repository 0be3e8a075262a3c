// Division of an open node of the global optimiser's tree: the choices for
// one graph node (value splits, explicit children, integer steps, product
// and special-point rules) written into the division record of the
// branch-and-bound object, and the choice of the node to divide.
#include <algorithm>
#include <cmath>

#include "simplex/bb_node.h"
#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "bb/global_stats.h"
#include "bb/interval_images.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

namespace {
// Decides how an open node's box is cut into children and writes the cut into mip_->division_.
// divideNode takes the current record's two candidate lists in turn, gives codes 59 and 71 their
// own rules and hands the rest to divideByCandidates, which works down the scores until a rule
// yields a cut. beginDivision must empty the division record before a rule runs; the rule then
// leaves explicit child boxes (kind 0) or split values (kind 1). The choosing methods return a
// positive number of children, 0 for not divisible, or a negative number for failure.
constexpr double kHalfPi = 0.5 * 3.141592653589793;
constexpr double kInvSqrt2 = 0.7071067811865475;
constexpr double kInvE = 0.36787944117144233;
// Up to this size neighbouring integers are distinct doubles, and the cast to long long cannot
// overflow.
constexpr double kExact = 9007199254740992.0;  // 2^53

bool isIntClass(int code) { return code >= 5 && code <= 13; }
// -6 stands for nonzero with either sign: divideBySign makes two children for it, where 1 and -1
// give one.
bool knownSign(int s) { return s == 1 || s == -1 || s == -6; }
}  // namespace

// Looks in three places and takes the first that has the column: the current record's saved box,
// the simplex object's bounds, then the engine's own node arrays, which also serve nodes without a
// column. Where no value is stored, the lower bound stands in for it.
void GlobalNodeEngine::savedColumn(int node, int& code, double& lower, double& upper,
                                   double& value) const {
    const int col = node >= 0 ? nodeCol_[node] : -1;
    const BranchAndBoundNode* rec = mip_->current_;
    if (rec && col >= 0 && col < rec->boxCodes.count) {
        code = rec->boxCodes[col];
        lower = rec->boxLower[col];
        upper = rec->boxUpper[col];
        value = col < rec->boxValues.count ? rec->boxValues[col] : lower;
        return;
    }
    if (col >= 0 && col < sx_->boundType_.count) {
        code = sx_->boundType_[col];
        lower = sx_->lower_[col];
        upper = sx_->upper_[col];
        value = col < sx_->x_.count ? sx_->x_[col] : lower;
        return;
    }
    code = boundClass_[node];
    lower = lower_[node];
    upper = upper_[node];
    value = lower;
}

// ---- division record ----

void GlobalNodeEngine::beginDivision(int node) {
    MipDat::DivisionRecord& d = mip_->division_;
    d.node = node;
    d.kind = 0;
    d.signRule = 0;
    d.items.count = 0;
    d.values.count = 0;
    d.childCode.count = d.childLower.count = d.childUpper.count = 0;
    if (d.items.capacity < 2) d.items.reallocate(2, 0);
    if (d.values.capacity < 10) d.values.reallocate(10, 0);
    // The three child arrays grow together, so the capacity of childCode answers for all. Three is
    // the largest count passed to setChildCount.
    if (d.childCode.capacity < 3) {
        d.childCode.reallocate(3, 0);
        d.childLower.reallocate(3, 0);
        d.childUpper.reallocate(3, 0);
    }
}

// Turns the record into k explicit children of node, all free (code 4) until setChild narrows
// them. node may differ from d.node, which keeps the candidate given to beginDivision: a selector,
// for one, is divided through its argument.
void GlobalNodeEngine::setChildCount(int node, int k) {
    MipDat::DivisionRecord& d = mip_->division_;
    d.items.count = 0;
    d.items.push(node);
    d.values.count = 0;
    d.kind = 0;
    d.childCode.setCount(k);
    d.childLower.setCount(k);
    d.childUpper.setCount(k);
    for (int c = 0; c < k; ++c) d.childCode[c] = 4, d.childLower[c] = d.childUpper[c] = 0.0;
}

namespace {
void setChild(MipDat::DivisionRecord& d, int c, int code, double l, double u) {
    d.childCode[c] = code;
    d.childLower[c] = l;
    d.childUpper[c] = u;
}
// Lists the node with a split value.
void listSplit(MipDat::DivisionRecord& d, int node, double v) {
    d.items.push(node);
    d.values.push(v);
    d.kind = 1;
}
}  // namespace

int GlobalNodeEngine::divideIntoSignValues(int node) {
    setChildCount(node, 3);
    MipDat::DivisionRecord& d = mip_->division_;
    setChild(d, 0, 5, 0, 0);
    setChild(d, 1, 6, 1, 1);
    setChild(d, 2, 7, -1, -1);
    return 3;
}

// The value v gets its own fixed child, and both sides start tolx away so that neither contains v
// again. With v = 2 and tolx = 1e-6 the children are exactly 2, at least 2.000001 and at most
// 1.999999.
int GlobalNodeEngine::divideAroundValue(int node, double v) {
    const double tolx = sxParam_ ? sxParam_->tolx : sx_->param().tolx;
    setChildCount(node, 3);
    MipDat::DivisionRecord& d = mip_->division_;
    setChild(d, 0, 0, v, v);
    setChild(d, 1, 2, v + tolx, 0);
    setChild(d, 2, 3, 0, v - tolx);
    return 3;
}

int GlobalNodeEngine::divideBySign(int node) {
    const double eps = sx_->minBoundMove_;
    MipDat::DivisionRecord& d = mip_->division_;
    const int s = sign_[node];
    if (s == -1 || s == 1) {
        setChildCount(node, 1);
        if (s == 1)
            setChild(d, 0, 2, eps, 0);
        else
            setChild(d, 0, 3, 0, -eps);
        return 1;
    }
    setChildCount(node, 2);
    setChild(d, 0, 2, eps, 0);
    setChild(d, 1, 3, 0, -eps);
    return 2;
}

int GlobalNodeEngine::divideAt(int node, double t) {
    const IpParam& p = *mip_->param_;
    // With a bound limit in force, a point beyond it moves to half the limit on the same side:
    // with blTolx_ = 10000, a point of 30000 becomes 5000.
    if (boundMode() != 0 && std::fabs(t) > p.blTolx_) {
        t = t > 0 ? p.blTolx_ / 2 : -p.blTolx_ / 2;
        engine_counter_add(kCountBoundLimit);
    }
    MipDat::DivisionRecord& d = mip_->division_;
    d.items.count = d.values.count = 0;
    listSplit(d, node, t);
    return 2;
}

int GlobalNodeEngine::chooseContinuousSplit(int node) {
    int code = 0;
    double l = 0, u = 0, x = 0;
    savedColumn(node, code, l, u, x);
    const double t = mip_->param_->blTolx_;
    // A box at least 1000 wide is cut at 0 if it spans it. Otherwise, under a bound limit, a side
    // beyond blTolx_ is cut back by a single child, upper side first. With a limit of 10000,
    // bounds 5 and 50000 give one child with upper bound 10000, while bounds 2 and 10 go straight
    // to the midpoint 6.
    if (u - l >= 1000.0) {
        if (l * u < 0.0) return divideAt(node, 0.0);
        MipDat::DivisionRecord& d = mip_->division_;
        if (boundMode() != 0 && u > t) {
            setChildCount(node, 1);
            setChild(d, 0, 3, 0, t);
            engine_counter_add(kCountBoundLimit);
            return 1;
        }
        if (boundMode() != 0 && l < -t) {
            setChildCount(node, 1);
            setChild(d, 0, 2, -t, 0);
            engine_counter_add(kCountBoundLimit);
            return 1;
        }
    }
    return divideAt(node, (l + u) / 2);
}

int GlobalNodeEngine::chooseIntegerSplit(int node) {
    int code = 0;
    double l = 0, u = 0, v = 0;
    savedColumn(node, code, l, u, v);
    if (bound_class.hasUpper[code] && v > u) v = u;
    if (bound_class.hasLower[code] && v < l) v = l;
    // Beyond the exact integers (or not finite): a continuous split.
    if (!std::isfinite(v) || std::fabs(v) > kExact) return chooseContinuousSplit(node);
    // A value less than 1e-10 under the next integer counts as that integer. So 2.6 gives at most
    // 2 and at least 3, while 3 - 1e-12 gives at most 3 and at least 4.
    long long k = static_cast<long long>(std::floor(v));
    if (static_cast<double>(k + 1) - v < 1e-10) ++k;
    long long up = k + 1;
    // A node that must be nonzero skips 0 on whichever side it falls: 0.4 gives at most -1 and at
    // least 1.
    if (knownSign(sign_[node])) {
        if (k == 0) k = -1;
        if (up == 0) up = 1;
    }
    setChildCount(node, 2);
    MipDat::DivisionRecord& d = mip_->division_;
    setChild(d, 0, 3, 0, static_cast<double>(k));
    setChild(d, 1, 2, static_cast<double>(up), 0);
    return 2;
}

int GlobalNodeEngine::chooseScaledIntegerSplit(int node) {
    int code = 0;
    double l = 0, u0 = 0, v = 0;
    savedColumn(node, code, l, u0, v);
    if (bound_class.hasUpper[code] && v > u0) v = u0;
    if (bound_class.hasLower[code] && v < l) v = l;
    // The node's value is treated as q times an integer, so the rounding happens in u = v / q and
    // the children are scaled back by q.
    const double q = opcode_[node] == 65 ? 1.0 : outerCoef(node);
    if (q == 0.0) return chooseContinuousSplit(node);
    const double u = v / q;
    if (!std::isfinite(u) || std::fabs(u) > kExact) return chooseContinuousSplit(node);
    long long k = static_cast<long long>(std::floor(u));
    if (static_cast<double>(k + 1) - u < 1e-10) ++k;
    const bool nonzero = knownSign(sign_[node]);
    MipDat::DivisionRecord& d = mip_->division_;
    const bool nearK = std::fabs(u - k) <= 1e-10, nearK1 = std::fabs(u - (k + 1)) <= 1e-10;
    if (!nearK && !nearK1) {
        long long a = k, b = k + 1;
        if (nonzero) {
            if (a == 0) a = -1;
            if (b == 0) b = 1;
        }
        setChildCount(node, 2);
        // A negative q reverses the order, so the larger integer then bounds the lower child. With
        // v = 1.3, q = 0.5 gives u = 2.6 and children at most 1.0 and at least 1.5; q = -0.5 gives
        // u = -2.6, a = -3, b = -2 and the same children.
        if (q > 0) {
            setChild(d, 0, 3, 0, q * a);
            setChild(d, 1, 2, q * b, 0);
        } else {
            setChild(d, 0, 3, 0, q * b);
            setChild(d, 1, 2, q * a, 0);
        }
        return 2;
    }
    // u is already an integer within 1e-10, so that value gets its own fixed child between its
    // neighbours. With q = 2 and v = 6, kk is 3 and the children are at most 4, exactly 6 and at
    // least 8.
    const long long kk = nearK ? k : k + 1;
    long long lo = kk - 1, hi = kk + 1;  // neighbours in u
    if (nonzero) {
        if (lo == 0) lo = -1;
        if (hi == 0) hi = 1;
    }
    // In the node's own scale: below <= q*kb, above >= q*ka.
    const long long kb = q > 0 ? lo : hi, ka = q > 0 ? hi : lo;
    const double below = q * kb, above = q * ka;
    setChildCount(node, 3);
    int n = 0;
    if (!(bound_class.hasLower[code] && below <= l)) setChild(d, n++, 3, 0, below);
    if (!(nonzero && kk == 0)) setChild(d, n++, 0, q * kk, q * kk);
    if (!(bound_class.hasUpper[code] && above >= u0)) setChild(d, n++, 2, above, 0);
    // setChildCount made room for three, so the counts are cut to the children really written.
    // With n = 0 divideByCandidates drops the node and goes on.
    d.childCode.count = d.childLower.count = d.childUpper.count = n;
    return n;
}

// The cut is made on the argument x, not on the selector. One child is a half-line ending at 0,
// the other a single value on the far side of 0, and the sign of a picks the sides.
int GlobalNodeEngine::divideJunctionSelector(int node) {
    int x = -1;
    double a = 0, b = 0;
    junctionArgument(node, 0, x, a, b);
    setChildCount(x, 2);
    MipDat::DivisionRecord& d = mip_->division_;
    if (a <= 0) {
        setChild(d, 0, 3, 0, 0);
        setChild(d, 1, 7, 1, 1);
    } else {
        setChild(d, 0, 2, 0, 0);
        setChild(d, 1, 7, -1, -1);
    }
    return 2;
}

// Tries its rules in order: divisor sign, product fixed at 0, integer operands, a cut at 0, the
// operands' current values, then midpoints. Where operands are listed with split values, the
// result is twice their number, so 4 when both are split.
int GlobalNodeEngine::chooseProductSplit(int node) {
    const int code = opcode_[node], s = opSlot_[node];
    int x = -1, y = -1;
    if (code == 66) {
        if (s < 0 || bilArgs_.count[s] != 2) return 0;
        x = bilArgs_.colRows(s)[0], y = bilArgs_.colRows(s)[1];
    } else if (code == 6) {
        // For code 6 the node itself and the second entry of its divArgs_ pair act as the two
        // operands.
        x = node, y = divArgs_[2 * s + 1];
    } else {
        return 0;
    }
    if (x < 0 || y < 0) return 0;
    MipDat::DivisionRecord& d = mip_->division_;
    int cx = 0, cy = 0, cp = 0;
    double lx = 0, ux = 0, vx = 0, ly = 0, uy = 0, vy = 0, lp = 0, up = 0, vp = 0;
    savedColumn(x, cx, lx, ux, vx);
    savedColumn(y, cy, ly, uy, vy);
    if (code == 6 && knownSign(sign_[y]) && violatesNodeSign(y, vy)) return divideBySign(y);
    savedColumn(node, cp, lp, up, vp);
    // A zero product needs a zero factor, so both operands are listed as alternatives. kind stays
    // 0 as for explicit boxes, but here the child arrays are empty, as beginDivision left them.
    if (code == 66 && bound_class.fixed[cp] && lp == 0.0) {
        d.items.count = d.values.count = 0;
        d.items.push(x);
        d.items.push(y);
        d.kind = 0;
        return 2;
    }
    const IpParam& p = *mip_->param_;
    auto boxed = [](int c) { return bound_class.hasLower[c] && bound_class.hasUpper[c]; };
    if (boundMode() >= 1) {
        if (!boxed(cx) && (clipToBoundLimit(cx, lx, ux) < 0 || isInfeasible())) return -1;
        if (!boxed(cy) && (clipToBoundLimit(cy, ly, uy) < 0 || isInfeasible())) return -1;
    } else if (!boxed(cx) || !boxed(cy)) {
        return 0;
    }
    d.items.count = d.values.count = 0;
    // Integer operands: binaries at 0.5, else the wider one at its midpoint.
    const bool ix = isIntClass(cx), iy = isIntClass(cy);
    if (ix || iy) {
        // Two binaries are both listed and give four children. Otherwise an integer operand goes
        // before a continuous one, and of two integers the wider is cut: [0, 6] against [0, 3]
        // cuts x at 3.
        if (cx == 8) listSplit(d, x, 0.5);
        if (cy == 8) listSplit(d, y, 0.5);
        if (d.items.count > 0) return 2 * d.items.count;
        const bool takeX = ix && (!iy || ux - lx > uy - ly);
        if (takeX)
            listSplit(d, x, (lx + ux) / 2);
        else
            listSplit(d, y, (ly + uy) / 2);
        return 2;
    }
    // Widths count in each operand's unit; compared with each other, in
    // those units too.
    const double ex = nodeUnit(x), ey = nodeUnit(y);
    const double wx = (ux - lx) / ex, wy = (uy - ly) / ey, T = 2 * p.tolxDiv_;
    if (wx > T && wx > 10 * wy && lx * ux < 0 && isDivisionPoint(cx, lx, ux, 0.0, ex))
        return divideAt(x, 0.0);
    if (wy > T && wy > 10 * wx && ly * uy < 0 && isDivisionPoint(cy, ly, uy, 0.0, ey))
        return divideAt(y, 0.0);
    if (isDivisionPoint(cx, lx, ux, vx, ex)) listSplit(d, x, vx);
    if (isDivisionPoint(cy, ly, uy, vy, ey)) listSplit(d, y, vy);
    if (d.items.count > 0) return 2 * d.items.count;
    if (wx > wy && wx > 5e-9) return chooseContinuousSplit(x);
    if (wy > wx && wy > 5e-9) return chooseContinuousSplit(y);
    // Reached with a width above 5e-9 only when both widths are equal, so either both operands are
    // listed or none, and none returns 0.
    if (wx > 5e-9) listSplit(d, x, (lx + ux) / 2);
    if (wy > 5e-9) listSplit(d, y, (ly + uy) / 2);
    return 2 * d.items.count;
}

void GlobalNodeEngine::addDistinctValue(double v, SxVec<double>& list) const {
    for (int k = 0; k < list.count; ++k)
        if (std::fabs(list[k] - v) <= 1e-9) return;
    list.push(v);
}

// Solves a * x + b = y for x, so a must not be zero. With a = 2, b = 1 and y = 0 it adds -0.5.
void GlobalNodeEngine::addArgumentBreakpoint(SxVec<double>& list, double y, double a,
                                             double b) const {
    addDistinctValue((y - b) / a, list);
}

// ---- choice of the node ----

int GlobalNodeEngine::divideNode() {
    BranchAndBoundNode* rec = mip_->current_;
    if (!rec) return 0;
    for (int pass = 0; pass < 2; ++pass) {
        const SxVec<int>& L = pass == 0 ? rec->engineCandidates : rec->fractional;
        const SxVec<double>& S = pass == 0 ? rec->engineCandidateValues : rec->candidateValues;
        if (L.count == 0) continue;
        sx_->resetStatus();
        divL_.assignArray(L.count, L.data);
        divS_.assignArray(S.count, S.data);
        int r = 0;
        bool decided = false;
        // A candidate of code 59, or failing that one of code 71, goes ahead of the others even if
        // one of them scores higher.
        if (jn2Node_.count > 0 && extractTermsOfCode(59, divL_, divS_, divX_, divXS_)) {
            const int k = chooseDivisionCandidate(divX_.count, divX_.data, divXS_.data);
            beginDivision(divX_[k]);
            r = divideJunctionSelector(divX_[k]);
            decided = true;
        }
        if (!decided && intVarNodes_.count > 0 &&
            extractTermsOfCode(71, divL_, divS_, divX_, divXS_)) {
            int k = 0;
            for (int i = 1; i < divX_.count; ++i)
                if (divXS_[i] > divXS_[k]) k = i;
            beginDivision(divX_[k]);
            r = chooseIntegerSplit(divX_[k]);
            decided = true;
        }
        if (!decided) r = divideByCandidates(divL_, divS_);
        if (r < 0) return r;
        if (r > 0) {
            global_stat_add(pass == 0 ? gsDivRatioA : gsDivRatioB);
            return r;
        }
    }
    return 0;
}

int GlobalNodeEngine::divideByCandidates(const SxVec<int>& nodes, const SxVec<double>& scores) {
    // Work copies kept by the engine, reused from node to node.
    SxVec<int>& L = divL2_;
    SxVec<double>& S = divS2_;
    SxVec<int>& Vn = divV_;
    SxVec<double>& W = divW_;
    L.assignArray(nodes.count, nodes.data);
    S.assignArray(scores.count, scores.data);
    Vn.count = W.count = 0;
    // Terms of code 72 are set aside and get their turn after the loop, when no other candidate
    // could be divided.
    if (viaNodes_.count > 0) extractTermsOfCode(72, L, S, Vn, W);
    const IpParam& p = *mip_->param_;
    const double tolx = sxParam_ ? sxParam_->tolx : sx_->param().tolx;
    while (L.count > 0) {
        int k = 0;
        for (int i = 1; i < L.count; ++i)
            if (S[i] > S[k]) k = i;
        const int v = L[k];
        beginDivision(v);
        int vc = 0;
        double vl = 0, vu = 0, x = 0;
        savedColumn(v, vc, vl, vu, x);
        if (knownSign(sign_[v]) && violatesNodeSign(v, x)) return divideBySign(v);
        const int code = opcode_[v];
        int r = 0;
        if (code == 66 || code == 6) {
            r = chooseProductSplit(v);
            if (r != 0) return r;
        } else if (code == 68) {
            return divideIntoSignValues(v);
        } else if (code == 56 || code == 57) {
            r = chooseScaledIntegerSplit(v);
            if (r != 0) return r;
        } else if ((code == 65 || isUnaryOperator(code)) && opSlot_[v] >= 0) {
            double c = 1, a = 1, b = 0;
            int y = -1;
            innerAffineWithCoef(v, c, y, a, b);
            // v is c * |a*y + b| here, so a fixed v leaves two values of y. With v = 6, c = 2, a =
            // 1 and b = 1 they are 2 and -4. If v is not fixed, the cut goes at the kink, y = -b /
            // a.
            if (code == 54 && y >= 0 && a != 0.0 && c != 0.0) {
                if (bound_class.fixed[vc]) {
                    setChildCount(y, 2);
                    MipDat::DivisionRecord& d = mip_->division_;
                    const double y1 = (vl / c - b) / a, y2 = (-vl / c - b) / a;
                    setChild(d, 0, 0, y1, y1);
                    setChild(d, 1, 0, y2, y2);
                    return 2;
                }
                return divideAt(y, -b / a);
            }
            if (y >= 0 && a != 0.0) {
                int yc = 0;
                double yl = 0, yu = 0, ys = 0;
                savedColumn(y, yc, yl, yu, ys);
                int tc = 4;
                double tl = 0, tu = 0;
                // From here t is the argument a*y + b: tc, tl and tu are its bounds carried over
                // from y, and ts is its current value. Most breakpoints are known in t, but P
                // holds them in y.
                affineBounds(tc, tl, tu, yc, yl, yu, a, b);
                const double ts = a * ys + b;
                int n = 0;
                double e = 0;
                if (code == 2 || code == 3 || code == 70) powerParams(v, n, e);
                // Singular points.
                const bool negExp = (code == 2 && n < 0) || (code == 70 && e < 0);
                if (negExp || code == 36 || code == 42 || code == 48 || code == 49 || code == 35) {
                    const double pt = code == 35 ? kHalfPi : 0.0;
                    if (isDivisionPoint(vc, vl, vu, pt, nodeUnit(v))) {
                        global_stat_add(gsDivF1sng);
                        return divideAt(v, pt);
                    }
                }
                if (code == 43 && isDivisionPoint(yc, yl, yu, 0.0, nodeUnit(y))) {
                    global_stat_add(gsDivF1sng);
                    return divideAt(y, 0.0);
                }
                // Split points of y.
                SxVec<double>& P = divPoints_;
                P.count = 0;
                // The argument a*y + b counts in y's unit times |a|.
                const double uy = nodeUnit(y), ut = std::min(1.0, uy * std::fabs(a));
                const bool usable = interiorByTolx(yc, yl, yu, ys, uy) && interiorByTolx(tc, tl, tu, ts, ut);
                const bool tLow = bound_class.hasLower[tc] != 0, tUp = bound_class.hasUpper[tc] != 0;
                auto zeroInside = [&](double z) {
                    return tLow && tUp && tl < z - 1e-9 && tu > z + 1e-9;
                };
                if (code >= 26 && code <= 31) {
                    // The points are the multiples of pi/2 on both sides of ts, with the current y
                    // between them. For ts = 2.0, q is about 1.27 and kq is 1, giving about 1.571
                    // and 3.142 in t and up to four children. A multiple closer to ts than tolx
                    // quarter turns, or not inside the bounds, is left out.
                    const double q = ts / kHalfPi;
                    const double kq = static_cast<double>(floorTol10(q));
                    if (q - kq >= tolx && (!tLow || kq * kHalfPi > tl + 1e-9))
                        addArgumentBreakpoint(P, kq * kHalfPi, a, b);
                    if (usable) addDistinctValue(ys, P);
                    if ((kq + 1) - q >= tolx && (!tUp || (kq + 1) * kHalfPi < tu - 1e-9))
                        addArgumentBreakpoint(P, (kq + 1) * kHalfPi, a, b);
                } else {
                    if (usable && isDivisionPoint(tc, tl, tu, ts, ut)) addDistinctValue(ys, P);
                    // A power with n = 3 or n = -2 is also cut where its argument is 0. One with n
                    // = 2 is not, as its curvature keeps one sign there.
                    const bool zeroPoint =
                        (code == 2 && (n % 2 != 0 || n < 0)) || code == 70 || code == 12 ||
                        code == 38 || code == 40 || code == 42 || code == 43 ||
                        (code >= 32 && code <= 37) || code == 44 || code == 46 || code == 48 ||
                        code == 49;
                    if (zeroPoint && zeroInside(0.0)) addArgumentBreakpoint(P, 0.0, a, b);
                    if (code == 47 && zeroInside(kInvSqrt2)) addArgumentBreakpoint(P, kInvSqrt2, a, b);
                    if (code == 64) {
                        const double y1 = (kInvE - b) / a;
                        if (interiorByTolx(yc, yl, yu, y1, uy) && zeroInside(kInvE)) addDistinctValue(y1, P);
                    }
                }
                // One item carries all the points in ascending order, and they bound one more
                // interval than their number: -1 and 2 give three children.
                if (P.count >= 2) {
                    std::sort(P.data, P.data + P.count);
                    MipDat::DivisionRecord& d = mip_->division_;
                    d.items.count = d.values.count = 0;
                    d.items.push(y);
                    for (int i = 0; i < P.count; ++i) d.values.push(P[i]);
                    d.kind = 1;
                    return P.count + 1;
                }
                if (P.count == 1) {
                    const double pt = P[0];
                    // When the argument is 0 at the point and y also feeds a node of code 66, 6 or
                    // 68, that zero gets its own fixed child, in which y is a constant for those
                    // nodes.
                    if (std::fabs(a * pt + b) <= sx_->primalTol_ &&
                        (firstUserWithOpcode(y, 66) >= 0 || firstUserWithOpcode(y, 6) >= 0 ||
                         firstUserWithOpcode(y, 68) >= 0))
                        return divideAroundValue(y, -b / a);
                    return divideAt(y, pt);
                }
            }
            // Midpoint fallback: y, then v; open sides only in the second pass.
            const int passes = boundMode() > 0 ? 2 : 1;
            // y is tried before v in each pass. The first pass takes closed boxes only, so an open
            // side is clipped to the bound limit only when no closed box is wide enough. A failed
            // clip marks the current record with status -1 and ends the search.
            for (int pass = 0; pass < passes; ++pass)
                for (int which = 0; which < 2; ++which) {
                    const int m = which == 0 ? y : v;
                    if (m < 0) continue;
                    int mc = 0;
                    double ml = 0, mu = 0, mx = 0;
                    savedColumn(m, mc, ml, mu, mx);
                    const bool closed = bound_class.hasLower[mc] && bound_class.hasUpper[mc];
                    if (!closed) {
                        if (pass == 0) continue;
                        if (clipToBoundLimit(mc, ml, mu) < 0 || isInfeasible()) {
                            if (mip_->current_) mip_->current_->status = -1;
                            return -1;
                        }
                    }
                    if (mu - ml > 2 * p.tolxDiv_ * nodeUnit(m)) {
                        global_stat_add(which == 0 ? gsDivF1mida : gsDivF1midf);
                        return divideAt(m, (ml + mu) / 2);
                    }
                }
        }
        // Not divisible: the last entry takes its place.
        L[k] = L[L.count - 1];
        S[k] = S[S.count - 1];
        --L.count;
        --S.count;
        global_stat_add(gsDivFail);
    }
    if (Vn.count > 0) {
        int k = 0;
        for (int i = 1; i < Vn.count; ++i)
            if (W[i] > W[k]) k = i;
        // The division record still belongs to the last candidate that failed, so it is started
        // afresh.
        beginDivision(Vn[k]);
        return chooseIntegerSplit(Vn[k]);
    }
    return 0;
}
