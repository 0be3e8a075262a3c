// Editing of the operator graph: a node replaced by an affine function of
// another, a node fixed and folded into its users, power terms, and the
// removal of nodes nothing needs. Substitution and fixing fold through the
// users; the folds run on an explicit stack of frames in the order a nested
// call would give, so long chains cost no recursion depth.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "simplex/bound_triples.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// Replaces a graph node by a constant or by an affine function c*w + d, and carries the change
// into the nodes that use it, which may be fixed, substituted or redefined in turn. The engine's
// entry points pack a request into a frame. The first request starts a loop over a local stack;
// requests made while that loop runs are stacked and finish before the frame below them resumes. A
// call made during a fold therefore returns before its folding is done, and code after it must not
// count on the folded graph. Nodes left without a purpose are removed along the way.
enum FrameKind { kSubst, kPropFix, kMakePow };
enum Stage { kStart, kUsers, kAfterUser, kFinish, kFinishRow };

bool isFixedCode(int c) { return bound_class.fixed[c] != 0; }
bool isVarCode(int code) { return code == 1 || code == 71 || code == 72; }
bool isProductCode(int code) { return code == 66 || code == 67 || code == 7; }

}  // namespace

// One pending rewrite together with the place where it resumes. A negative w means there is no
// node, just the constant d. For a power term c holds the outer factor k and a*w + b is the base.
struct RewriteFrame {
    int kind = kSubst;
    int u = -1, w = -1;
    double c = 1.0, d = 0.0;
    int n = 0;  // power term: exponent
    double a = 1.0, b = 0.0;
    int stage = kStart;
    int pos = 0;
    // An offset into RewriteRun::copies rather than a pointer, because frames stacked above append
    // their own lists and can make the vector reallocate.
    int64_t copyBase = 0;
    int copyCount = 0;
    int source = -1;  // the node replaced in step 4 of a substitution
};

struct RewriteRun {
    std::vector<RewriteFrame> frames;
    std::vector<int> copies;  // users lists of the frames, stacked
};

namespace {

// Runs the frames until the stack is empty; a status of -1 drops them all.
class Rewriter {
public:
    explicit Rewriter(GlobalNodeEngine& e) : e_(e) {}

    void push(const RewriteFrame& f) {
        // With a run active the frame is just stacked, on top of the one whose step asked for it,
        // so it completes before that frame reaches its next stage. rewriteRun_ points to a local
        // of the outermost call and is reset before that call returns.
        if (e_.rewriteRun_) {
            e_.rewriteRun_->frames.push_back(f);
            return;
        }
        RewriteRun run;
        run.frames.push_back(f);
        e_.rewriteRun_ = &run;
        while (!run.frames.empty()) {
            // Checked before each step, so a step may return with its frame still on the stack
            // once the engine is infeasible: the frame is discarded here, not resumed.
            if (e_.isInfeasible()) {
                run.frames.clear();
                break;
            }
            step(run);
        }
        e_.rewriteRun_ = nullptr;
    }

private:
    GlobalNodeEngine& e_;

    // Takes a snapshot of the users of node. Folding redefines those users, which changes the live
    // list while the frame is still walking it.
    void copyUsers(RewriteRun& run, RewriteFrame& f, int node) {
        f.copyBase = static_cast<int64_t>(run.copies.size());
        f.copyCount = e_.users_.count[node];
        const int* us = e_.users_.colRows(node);
        run.copies.insert(run.copies.end(), us, us + f.copyCount);
        f.pos = 0;
    }
    void pop(RewriteRun& run) {
        const RewriteFrame& f = run.frames.back();
        // A frame that copied nothing still has copyBase 0; resizing to that would wipe the lists
        // of the frames below, hence the test on copyCount.
        if (f.copyCount > 0) run.copies.resize(static_cast<size_t>(f.copyBase));
        run.frames.pop_back();
    }

    void step(RewriteRun& run) {
        const size_t top = run.frames.size() - 1;
        // Works on a copy, since a push during the step can reallocate frames. A stage must write
        // its changes back to frames[top] before it calls anything that may push, or it would
        // resume in the old state.
        RewriteFrame f = run.frames[top];
        switch (f.kind) {
        case kSubst: stepSubst(run, top, f); break;
        case kPropFix: stepPropFix(run, top, f); break;
        default: stepMakePow(run, top, f); break;
        }
    }

    // ---- substitution: u := c*w + d ----
    void stepSubst(RewriteRun& run, size_t top, RewriteFrame f) {
        GlobalNodeEngine& e = e_;
        const int u = f.u;
        if (f.stage == kStart) {
            // Without a node or with a zero factor, u is the constant d. The frame is popped
            // first, so the fixing takes its place on the stack.
            if (f.w < 0 || f.c == 0.0) {
                pop(run);
                e.fixNode(u, f.d);
                return;
            }
            ++e.changed_;
            if (e.inverseAffineNodeFromNode(u, f.w, f.c, f.d) < 0 || e.isInfeasible()) return;
            e.detachNode(u);
            if (!isFixedCode((*e.curBoundClass_)[u])) {
                if (e.nodeVar_[u] >= 0) e.substituteVariableNode(u, f.w, f.c, f.d);
                if (e.rowNode_.count > 0 && e.rowNode_[0] == u) {
                    e.rowNode_[0] = f.w;
                    // The constant has to be updated with the old scale. With an objective row of
                    // 2*u + 5 and u = 3*w + 4, the constant becomes 5 + 2*4 = 13 and then the
                    // scale 2*3 = 6, which gives 6*w + 13.
                    e.objRowConst_ += e.objRowScale_ * f.d;
                    e.objRowScale_ *= f.c;
                }
                if (u == e.objNode_) {
                    if (f.d != 0.0) e.objConst_ += e.objScale_ * f.d;
                    e.objNode_ = f.w;
                    e.objScale_ *= f.c;
                }
                if (isFixedCode((*e.curBoundClass_)[f.w]) &&
                    ((e.rowNode_.count > 0 && e.rowNode_[0] == f.w) || e.objNode_ == f.w))
                    e.foldFixedNode(f.w);
            } else {
                e.foldFixedNode(u);
            }
            // Products and quotients take u as a node: an offset needs one.
            if (f.d != 0.0 && usedByFactorUser(u)) {
                double k = 1.0;
                // Asks for a node r and a factor k with k*r equal to c*w + d, so that the users
                // see a pure multiple with no offset. The old w is remembered in source, because
                // it may have lost its last use by the end.
                const int r = e.affineNodeOf(f.w, f.c, f.d, k);
                if (e.isInfeasible()) return;
                if (r < 0) {
                    pop(run);
                    e.fixNode(u, f.d);
                    return;
                }
                f.source = f.w;
                f.w = r;
                f.c = k;
                f.d = 0.0;
            }
            copyUsers(run, f, u);
            f.stage = kUsers;
            run.frames[top] = f;
            return;
        }
        // Reached again after the frames stacked by the rewrite of user p have finished, so p is
        // judged by its final form. The position advances here and not in kUsers, since p is still
        // needed.
        if (f.stage == kAfterUser) {
            const int p = run.copies[static_cast<size_t>(f.copyBase + f.pos)];
            ++f.pos;
            f.stage = kUsers;
            run.frames[top] = f;
            e.eliminateIfDead(p);
            return;
        }
        if (f.stage == kUsers) {
            while (f.pos < f.copyCount) {
                const int p = run.copies[static_cast<size_t>(f.copyBase + f.pos)];
                // An earlier fold of this walk may have deleted this user or left it without an
                // operator record; the snapshot does not know that.
                if (e.opcode_[p] == -99 || e.opSlot_[p] < 0) {
                    ++f.pos;
                    continue;
                }
                f.stage = kAfterUser;
                run.frames[top] = f;
                replaceInUser(p, u, f.w, f.c, f.d);
                return;
            }
            f.stage = kFinish;
            run.frames[top] = f;
            return;
        }
        if (f.stage == kFinish) {
            f.stage = kFinishRow;
            run.frames[top] = f;
            if (f.source >= 0) e.eliminateIfDead(f.source);
            return;
        }
        pop(run);
        // The row moves to w first: eliminateIfDead keeps a node that owns a row, so u could not
        // go before this.
        if (e.nodeRow_[u] >= 1) e.moveRowRoot(e.nodeRow_[u], f.w);
        e.eliminateIfDead(u);
    }

    // True if a product or quotient uses u. Their records hold operand nodes and one overall
    // coefficient, with no room for an offset per operand.
    bool usedByFactorUser(int u) const {
        const int* us = e_.users_.colRows(u);
        for (int k = 0; k < e_.users_.count[u]; ++k) {
            const int code = e_.opcode_[us[k]];
            if (isProductCode(code) || code == 6) return true;
        }
        return false;
    }

    // User p of u gets c*w + d in u's place (w < 0: the constant d).
    void replaceInUser(int p, int u, int w, double c, double d) {
        GlobalNodeEngine& e = e_;
        const int code = e.opcode_[p];
        const int s = e.opSlot_[p];
        if (code == 65) {
            // From p = al*u + be follows p = al*c*w + (al*d + be). With al = 2, be = 1, c = 3 and
            // d = 4 that is 6*w + 9. A negative w is passed on, and the substitution then fixes p
            // at the constant.
            const double al = e.s1Coef_[s], be = e.s1Offset_[s];
            e.substituteNode(p, w, al * c, al * d + be);
            return;
        }
        if (isUnaryOperator(code)) {
            redefineUnary(p, w, e.unArgCoef_[s] * c, e.unArgCoef_[s] * d + e.unArgOffset_[s]);
            return;
        }
        switch (code) {
        case 6: {
            const int num0 = e.divArgs_[2 * s], den0 = e.divArgs_[2 * s + 1];
            double k = e.divCoef_[s];
            if (w < 0) {
                // A fixed operand of value d (a numerator < 0 stands for 1).
                if (den0 == u && d == 0.0) {
                    e.markInfeasible();
                    return;
                }
                // With p = k*num/den and a fixed operand of value d: u over itself gives k, 1/u
                // gives k/d, a fixed denominator leaves a multiple of num, and a fixed numerator
                // leaves the power term k*d*den^-1. For k = 6 and a denominator of 3, p becomes
                // 2*num.
                if (num0 == u && den0 == u) e.fixNode(p, k);
                else if (den0 == u && num0 < 0) e.fixNode(p, k / d);
                else if (den0 == u) e.substituteNode(p, num0, k / d, 0.0);
                else e.makePowerTerm(p, k * d, -1, den0, 1.0, 0.0);
                return;
            }
            int num = num0, den = den0;
            // The offset d plays no part here, because the substitution has already folded a
            // non-zero one into a node of its own. A factor c multiplies k in the numerator and
            // divides it in the denominator, so u/u still comes out as k.
            if (num == u) num = w, k *= c;
            if (den == u) den = w, k /= c;
            if (num == den) {
                e.fixNode(p, k);
                return;
            }
            e.detachNode(p);
            double r = 1.0;
            int q = -9;
            // Looks for a quotient of the same operands that already exists. If there is one, p
            // becomes a multiple of it instead of a second copy, and the users of p are folded in
            // turn.
            e.findDivisionTerm(q, r, num, den);
            if (q >= 0 && q != p) {
                e.substituteNode(p, q, r * k, 0.0);
                return;
            }
            e.defineDivision(p, k, num, den);
            ++e.changed_;
            return;
        }
        case 7:
        case 66:
        case 67: {
            double k = 1.0;
            int n = 0;
            const int* ops = nullptr;
            const int* ex = nullptr;
            if (code == 7) e.productTerm(p, k, n, ops, ex);
            else e.bilinearTerm(p, k, n, ops);
            SxVec<int> f, x;
            for (int j = 0; j < n; ++j) {
                const int ej = ex ? ex[j] : 1;
                if (ops[j] == u) {
                    if (w < 0) {
                        // A fixed factor goes into the coefficient and drops out of the operand
                        // list. Otherwise the factor c goes in with the exponent: 2*u^3*v with u =
                        // 2*w becomes 16*w^3*v. Bilinear terms have no exponent list and count as
                        // exponent 1.
                        k *= std::pow(d, ej);
                        continue;
                    }
                    k *= std::pow(c, ej);
                    f.push(w);
                } else {
                    f.push(ops[j]);
                }
                x.push(ej);
            }
            e.rebuildProduct(p, k, f.count, f.data, x.data);
            return;
        }
        case 4: {
            int n = 0;
            const int* ops = nullptr;
            const double* cs = nullptr;
            double k = 0.0;
            e.sumTerm(p, n, ops, cs, k);
            // The terms are gathered in local vectors, as rewriteSum redefines p. If w was already
            // a term it now appears twice; rewriteSum merges the two.
            std::vector<int> nodes;
            std::vector<double> coefs;
            nodes.reserve(static_cast<size_t>(n) + 1);
            coefs.reserve(static_cast<size_t>(n) + 1);
            for (int j = 0; j < n; ++j) {
                if (ops[j] == u) {
                    k += cs[j] * d;
                    if (w >= 0) nodes.push_back(w), coefs.push_back(cs[j] * c);
                } else {
                    nodes.push_back(ops[j]), coefs.push_back(cs[j]);
                }
            }
            rewriteSum(p, static_cast<int>(nodes.size()), nodes.data(), coefs.data(), k);
            return;
        }
        case 19:
        case 52:
        case 53:
        case 59: {
            // Selection arguments c_j*u + d_j become c_j*c*w + (c_j*d + d_j).
            const SxVec<int>* nodes = nullptr;
            const SxVec<int>* args = nullptr;
            const SxVec<double>* co = nullptr;
            const SxVec<double>* of = nullptr;
            int st = 0;
            e.operatorAuxArrays(code, nodes, args, co, of, st);
            // The uses are withdrawn while the old operands are still in the arrays and entered
            // again after the edit, so the users lists match the operands on both sides.
            e.removeUsesOfOperands(p);
            int* a = const_cast<SxVec<int>*>(args)->data + static_cast<int64_t>(st) * s;
            double* ac = const_cast<SxVec<double>*>(co)->data + static_cast<int64_t>(st) * s;
            double* ao = const_cast<SxVec<double>*>(of)->data + static_cast<int64_t>(st) * s;
            for (int j = 0; j < st; ++j) {
                if (a[j] != u) continue;
                a[j] = w;
                // The offset comes first because it needs the old coefficient. For 2*u + 1 with u
                // = 3*w + 4 the offset becomes 9 and then the coefficient 6. A constant leaves
                // coefficient 0 and node -1.
                ao[j] = ac[j] * d + ao[j];
                ac[j] = w < 0 ? 0.0 : ac[j] * c;
            }
            e.addUsesOfOperands(p);
            ++e.changed_;
            return;
        }
        default: return;
        }
    }

    // Sum p redefined over the given terms (constant k): merged, fixed
    // terms folded, sorted; then reduced as far as it goes.
    void rewriteSum(int p, int n, const int* nodes, const double* coefs, double k) {
        GlobalNodeEngine& e = e_;
        // Sorted by node, equal nodes merged, fixed terms folded into the
        // constant; a sum among the terms stays a term.
        std::vector<std::pair<int, double>> terms;
        terms.reserve(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            const int m = nodes[j];
            if (m < 0 || coefs[j] == 0.0) continue;
            if (isFixedCode((*e.curBoundClass_)[m])) {
                // For a fixed node the lower bound is its value.
                k += coefs[j] * (*e.curLower_)[m];
                continue;
            }
            terms.emplace_back(m, coefs[j]);
        }
        std::stable_sort(terms.begin(), terms.end(),
                         [](const std::pair<int, double>& a, const std::pair<int, double>& b) {
                             return a.first < b.first;
                         });
        SxVec<int> outN;
        SxVec<double> outC;
        std::vector<double> parts;  // sum of the merged parts' sizes
        for (size_t j = 0; j < terms.size(); ++j) {
            if (outN.count > 0 && outN[outN.count - 1] == terms[j].first) {
                outC[outC.count - 1] += terms[j].second;
                parts.back() += std::fabs(terms[j].second);
                continue;
            }
            outN.push(terms[j].first);
            outC.push(terms[j].second);
            parts.push_back(std::fabs(terms[j].second));
        }
        // Only what cancelled to rounding noise of its parts goes.
        int kept = 0;
        // The test is relative, so a lone coefficient of 1e-20 stays, while 0.3 and -0.3 merged to
        // 0 go. It is written negated so that a NaN coefficient is kept and not silently dropped.
        for (int j = 0; j < outN.count; ++j)
            if (!(std::fabs(outC[j]) <= 1e-15 * parts[static_cast<size_t>(j)]))
                outN[kept] = outN[j], outC[kept++] = outC[j];
        outN.count = outC.count = kept;
        if (outN.count == 0) {
            e.fixNode(p, k);
            return;
        }
        if (outN.count == 1) {
            e.substituteNode(p, outN[0], outC[0], k);
            return;
        }
        e.detachNode(p);
        double r = 1.0;
        int q = -9;
        e.findSumTerm(q, r, outN.count, outN.data, outC.data);
        if (q >= 0 && q != p) {
            // The term q has its own constant, which must be taken out. With q = x + 2*y + 3 and p
            // = 2*x + 4*y + 10, r is 2 and p becomes 2*q + (10 - 6) = 2*q + 4.
            e.substituteNode(p, q, r, k - r * e.sumConst_[e.opSlot_[q]]);
            return;
        }
        e.defineSum(p, outN.count, outN.data, outC.data, k);
    }

    // Unary p = g*f(a*w + b) after its operand changed.
    void redefineUnary(int p, int w, double a, double b) {
        GlobalNodeEngine& e = e_;
        const int s = e.opSlot_[p];
        int op = e.opcode_[p], n = e.unIntParam_[s];
        double dd = e.unRealParam_[s];
        const double g = e.unCoef_[s];
        if (w < 0) {
            double v = 0.0;
            // The operand is the constant b here, so p is evaluated there while its record is
            // still attached. A failed evaluation or a value that is not finite means no feasible
            // point exists.
            if (e.unaryValueAt(p, &v, b) < 0 || !std::isfinite(v)) {
                e.markInfeasible();
                return;
            }
            e.fixNode(p, v);
            return;
        }
        e.detachNode(p);  // p must not find itself
        int x = w, q = -9;
        double coef = 1.0, constant = 0.0;
        if (op == 8) {
            e.findLogTerm(q, coef, constant, x, a, b);
        } else {
            e.findUnaryTerm(q, coef, op, n, dd, x, a, b);
        }
        if (e.isInfeasible()) return;
        // The search reports -1 when the term is a constant. For operator 8 the value arrives in
        // constant, for the others in coef.
        if (q == -1) {
            e.fixNode(p, g * (op == 8 ? constant : coef));
            return;
        }
        if (q >= 0 && q != p) {
            e.substituteNode(p, q, g * coef, g * constant);
            return;
        }
        if (op == 65) {
            e.defineAffine(p, x, g * a, g * b);
            return;
        }
        e.defineUnary(p, op, g * (op == 8 ? 1.0 : coef), x, a, b, n, dd);
    }

    // ---- a fixed u folded into its users ----
    void stepPropFix(RewriteRun& run, size_t top, RewriteFrame f) {
        GlobalNodeEngine& e = e_;
        const int u = f.u;
        if (f.stage == kStart) {
            ++e.changed_;
            e.detachNode(u);
            e.opcode_[u] = 0;
            e.foldFixedNode(u);
            const int row = e.nodeRow_[u];
            if (row >= 1) {
                // The row entry is blanked, not erased, so the row numbers stored in other nodes
                // stay valid. Row 0 is the objective's and is left alone.
                e.rowNode_[row] = -9;
                e.nodeRow_[u] = -1;
            }
            copyUsers(run, f, u);
            f.stage = kUsers;
            run.frames[top] = f;
            return;
        }
        if (f.stage == kUsers) {
            const double v = (*e.curLower_)[u];
            while (f.pos < f.copyCount) {
                const int p = run.copies[static_cast<size_t>(f.copyBase + f.pos)];
                ++f.pos;
                if (e.opcode_[p] == -99 || e.opSlot_[p] < 0) continue;
                run.frames[top] = f;
                // w = -1 and c = 0 mark a constant replacement of value v.
                replaceInUser(p, u, -1, 0.0, v);
                return;
            }
            pop(run);
            e.eliminateIfDead(u);
        }
    }

    // ---- u := k*(a*w + b)^n ----
    void stepMakePow(RewriteRun& run, size_t, RewriteFrame f) {
        GlobalNodeEngine& e = e_;
        pop(run);
        if (f.n == 0) {
            e.fixNode(f.u, f.c);
            return;
        }
        if (f.n == 1) {
            e.substituteNode(f.u, f.w, f.c * f.a, f.c * f.b);
            return;
        }
        int q = -9, op = 2, n = f.n, x = f.w;
        double coef = 1.0, dd = 0.0, a = f.a, b = f.b;
        e.detachNode(f.u);
        // The search may change the operator, exponent, operand and inner coefficients, so what
        // follows uses the local values and not those of the frame.
        e.findIntPowerTerm(q, coef, op, n, dd, x, a, b, 1);
        if (e.isInfeasible()) return;
        if (q == -1) {
            e.fixNode(f.u, f.c * coef);
            return;
        }
        if (q >= 0 && q != f.u) {
            e.substituteNode(f.u, q, f.c * coef, 0.0);
            return;
        }
        if (op == 65) e.defineAffine(f.u, x, f.c * coef * a, f.c * coef * b);
        else e.defineUnary(f.u, op, f.c * coef, x, a, b, n, dd);
        ++e.changed_;
    }
};

}  // namespace

// Makes u equal to c*w + d; a negative w or c = 0 fixes u at d.
void GlobalNodeEngine::substituteNode(int u, int w, double c, double d) {
    RewriteFrame f;
    f.kind = kSubst;
    f.u = u, f.w = w, f.c = c, f.d = d;
    Rewriter(*this).push(f);
}

// The bounds are set right away even during a fold, while folding the value into the users may
// wait its turn. Returns -1 when the value makes the problem infeasible.
int GlobalNodeEngine::fixNode(int u, double value) {
    const int r = fixToValue((*curBoundClass_)[u], (*curLower_)[u], (*curUpper_)[u], value);
    if (r < 0 || isInfeasible()) return -1;
    propagateFixedNode(u);
    return r;
}

void GlobalNodeEngine::propagateFixedNode(int u) {
    RewriteFrame f;
    f.kind = kPropFix;
    f.u = u;
    Rewriter(*this).push(f);
}

void GlobalNodeEngine::makePowerTerm(int u, double k, int n, int w, double a, double b) {
    RewriteFrame f;
    f.kind = kMakePow;
    f.u = u, f.c = k, f.n = n, f.w = w, f.a = a, f.b = b;
    Rewriter(*this).push(f);
}

// Returns 1 if v was deleted, marked dead or fixed, and 0 if it stays as it is. It may run on any
// node, also on one already deleted.
int GlobalNodeEngine::eliminateIfDead(int v) {
    if (!isNode(v) || opcode_[v] == -99) return 0;
    const SxVec<int>& C = *curBoundClass_;
    // The variable behind v is given its value or its affine expression now, while v still has the
    // record to read it from.
    if (nodeVar_[v] >= 0) {
        if (isFixedCode(C[v])) substituteVariable(v, (*curLower_)[v]);
        else if (opcode_[v] == 65 && opSlot_[v] >= 0) {
            const int s = opSlot_[v];
            substituteVariableNode(v, s1Arg_[s], s1Coef_[s], s1Offset_[s]);
        }
    }
    if (rowNode_.count > 0 && (rowNode_[0] == v || nodeRow_[v] >= 1)) return 0;
    if (firstLiveUser(v) >= 0) return 0;
    // Deletion requires an empty users list. A node whose remaining users are all dead is marked
    // with -8 below instead, as those users still refer to it.
    if (v != objNode_ && nodeVar_[v] < 0 && users_.count[v] == 0) {
        deleteNode(v);
        return 1;
    }
    if (!isVarCode(opcode_[v])) {
        // A node already marked counts as no change; otherwise sweepDeadNodes would never see an
        // empty pass.
        if (nodeCol_[v] == -8) return 0;
        nodeCol_[v] = -8;
        return 1;
    }
    // A variable nothing live uses: fixed where it costs nothing.
    const int bc = C[v];
    const double l = (*curLower_)[v], u = (*curUpper_)[v];
    const bool hasL = bound_class.hasLower[bc] != 0, hasU = bound_class.hasUpper[bc] != 0;
    double x = 1.0;
    // Zero is taken if the sign code is not known and both bounds enclose it, otherwise the lower
    // bound, then the upper one, and 1 for a variable without bounds. So [-2, 5] gives 0 with no
    // known sign and -2 with one.
    if (!signCodeKnown(sign_[v]) && hasL && hasU && l <= 0.0 && u >= 0.0) x = 0.0;
    else if (hasL) x = l;
    else if (hasU) x = u;
    global_stat_add(gsVfix);
    fixNode(v, x);
    return 1;
}

// Repeats until a pass changes nothing, since removing a node can free an operand that the same
// pass has already gone by. The result is a count even when infeasibility stops the sweep, so the
// caller has to ask isInfeasible itself.
int GlobalNodeEngine::sweepDeadNodes() {
    int total = 0;
    for (;;) {
        int pass = 0;
        // Users mostly come after their operands: walking down marks a
        // dead chain in one pass.
        for (int v = opcode_.count - 1; v >= 0; --v) {
            if (nodeCol_[v] <= -8 || opcode_[v] == -99) continue;
            pass += eliminateIfDead(v);
            if (isInfeasible()) return total + pass;
        }
        total += pass;
        if (pass == 0) return total;
    }
}

// Sums are split only if the sweep removed something. A split that changed the graph can leave new
// dead nodes, hence the second sweep. Returns -1 on infeasibility, else the result of the split.
int GlobalNodeEngine::sweepAndSplitSums() {
    if (sweepDeadNodes() == 0) return 0;
    if (isInfeasible()) return -1;
    const int r = sumSplitPass();
    if (r < 0) return -1;
    if (r != 0) sweepDeadNodes();
    return isInfeasible() ? -1 : r;
}
