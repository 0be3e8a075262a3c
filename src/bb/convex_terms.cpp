// Convexity test of the quadratic objective: squares and products of two
// variables in the objective sum become candidates; with products among
// them their quadratic form must pass an eigenvalue test before the node LP
// may carry them as a quadratic objective.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "bb/dense_eigen.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_param.h"

namespace {

// Absolute tolerances handed to hqr_first_unstable. They suit a matrix with entries near one,
// which is why collectConvexTerms rescales the form before the eigenvalue scan.
constexpr double kNegTol = 1e-14;
constexpr double kImagTol = 1e-13;
constexpr double kTinySub = 1e-30;

// Shared by all engines in the process; a negative value switches the limit off. With 800 bytes a
// form of 10 operands still fits (10 * 10 * 8), one of 11 needs 968 and is refused.
long long g_matrixByteLimit = -1;

// Square c*(a*x + b)^2 as a node of code 2 with exponent 2.
bool isSquare(const GlobalNodeEngine& e, int t) {
    return t >= 0 && e.opcode_[t] == 2 && e.opSlot_[t] >= 0 && e.unIntParam_[e.opSlot_[t]] == 2;
}
// The operand check comes with the code check because callers go on to bilinearPair, which has to
// deliver exactly two operands.
bool isPairProduct(const GlobalNodeEngine& e, int t) {
    return t >= 0 && e.opcode_[t] == 66 && e.isTwoOperandBilinear(t);
}

}  // namespace

void GlobalNodeEngine::setConvexMatrixByteLimit(long long bytes) { g_matrixByteLimit = bytes; }

// An empty list means a new collection starts: the first push reserves room for all nodes and
// zeroes the marks, so the marks of an earlier collection are wiped here and not by the clear() in
// collectConvexTerms. The list keeps the order of the terms, the mark answers membership by node
// number.
void GlobalNodeEngine::addConvexTerm(int node) {
    const int n = opcode_.count;
    if (convexTerms_.count == 0) {
        convexTerms_.reallocate(n, 0);
        assignZeros(convexMark_, n, n);
    }
    convexTerms_.push(node);
    convexMark_[node] = 1;
}

// Same scheme for the terms that nothing but the objective uses. collectConvexTerms adds a node
// here only right after adding it to convexTerms_, so this list is a subset of the other.
void GlobalNodeEngine::addExclusiveConvexTerm(int node) {
    const int n = opcode_.count;
    if (convexTerms2_.count == 0) {
        convexTerms2_.reallocate(n, 0);
        assignZeros(convexMark2_, n, n);
    }
    convexTerms2_.push(node);
    convexMark2_[node] = 1;
}

// Returns the number of candidates kept, 0 if there are none, or -1 if the form fails the
// eigenvalue test or its matrix is too large to build. On -1 the lists, the marks and nBilinear_
// stay filled, so the caller has to discard them.
int GlobalNodeEngine::collectConvexTerms(int mode) {
    // Products are taken only with the eigenvalue test: without it product
    // entries would be written while the readers, seeing no product
    // candidate, take every entry for a diagonal one. Every mode but 0 is 2.
    if (mode != 0) mode = 2;
    int nCand = 0, nExcl = 0;
    nBilinear_ = 0;
    convexTerms_.clear();
    convexTerms2_.clear();
    if (rowNode_.count == 0) return 0;
    const int obj = rowNode_[0];
    if (!isNode(obj)) return 0;
    const double s = objRowScale_;
    const bool noRoots = rowNode_.count <= 1;
    auto isCandidate = [&](int t, double e) {
        // The sign that counts is that of the whole factor: sum coefficient -2, own coefficient 3
        // and row scale -1 give 6, which is accepted. A product passes with either sign, since
        // only the matrix can tell whether it is convex together with the squares.
        if (isSquare(*this, t)) return e * unCoef_[opSlot_[t]] * s > 0;
        return mode != 0 && isPairProduct(*this, t);
    };
    auto liveUsers = [&](int t) {
        int all = 0, live = 0;
        countLiveUsers(t, all, live);
        return live;
    };
    const bool objIsSum = opcode_[obj] == 4 && opSlot_[obj] >= 0;
    // An objective that is no sum is treated as a sum of one term with coefficient 1, so the loops
    // below need no second version.
    int nTerms = 1;
    const int* terms = &obj;
    const double* coefs = nullptr;
    if (objIsSum) sumTermsOf(obj, nTerms, terms, coefs);
    for (int k = 0; k < nTerms; ++k) {
        const int t = terms[k];
        const double e = objIsSum ? coefs[k] : 1.0;
        if (!isCandidate(t, e)) continue;
        if (!isSquare(*this, t)) ++nBilinear_;
        addConvexTerm(t);
        ++nCand;
        const bool isRoot = t == obj || nodeRow_[t] >= 0;
        // Within a sum, a term is exclusive if it has one live user and is not a row itself. A
        // lone objective term is exclusive only if the model has no further rows.
        if (objIsSum ? ((noRoots || !isRoot) && liveUsers(t) == 1) : noRoots) {
            addExclusiveConvexTerm(t);
            ++nExcl;
        }
    }
    if (nCand == 0) return 0;
    // Squares with positive factors add up to a convex function, so no matrix is needed.
    if (nBilinear_ == 0) return nCand;

    // a. Occurrence counts of the operands.
    const double t0 = global_clock();
    const int nNodes = opcode_.count;
    // total counts a square twice and a product once per operand; cross counts products only. In
    // x^2 + x*y + y^2 + z^2 both x and y get total 3 and cross 1, while z gets total 2 and cross
    // 0.
    std::vector<int> total(static_cast<size_t>(nNodes), 0), cross(static_cast<size_t>(nNodes), 0);
    for (int k = 0; k < convexTerms_.count; ++k) {
        const int t = convexTerms_[k];
        if (isSquare(*this, t)) {
            total[static_cast<size_t>(unArg_[opSlot_[t]])] += 2;
        } else {
            int x = -1, y = -1;
            bilinearPair(t, x, y);
            ++total[static_cast<size_t>(x)], ++cross[static_cast<size_t>(x)];
            ++total[static_cast<size_t>(y)], ++cross[static_cast<size_t>(y)];
        }
    }
    // c. Matrix index per operand, in order of first occurrence.
    std::vector<int> index(static_cast<size_t>(nNodes), -2);
    int d = 0;
    auto giveIndex = [&](int x) {
        int& ix = index[static_cast<size_t>(x)];
        if (ix != -2) return;
        if (total[static_cast<size_t>(x)] < 2) ix = -1;
        else if (cross[static_cast<size_t>(x)] == 0) ix = -9;
        else ix = d++;
    };
    for (int k = 0; k < convexTerms_.count; ++k) {
        const int t = convexTerms_[k];
        if (isSquare(*this, t)) {
            giveIndex(unArg_[opSlot_[t]]);
        } else {
            int x = -1, y = -1;
            bilinearPair(t, x, y);
            giveIndex(x);
            giveIndex(y);
        }
    }
    // b. Products with a rare operand leave the lists.
    nBilinear_ = 0;
    int kept = 0, nz = 0;
    SxVec<int>& list = convexTerms_;
    convexTerms2_.clear();
    for (int k = 0; k < list.count; ++k) {
        const int t = list[k];
        if (!isSquare(*this, t)) {
            int x = -1, y = -1;
            bilinearPair(t, x, y);
            // An operand counted once has no square, so its diagonal entry would be 0 beside a
            // nonzero off-diagonal one, and such a form is never semidefinite. Counts are not
            // redone after a drop: in x*y + y*z the operands x and z count 1, so both products
            // leave although y counts 2.
            if (total[static_cast<size_t>(x)] < 2 || total[static_cast<size_t>(y)] < 2) {
                convexMark_[t] = 0;
                // convexMark2_ gets its size with the first exclusive term, hence the length test
                // before the access.
                if (convexMark2_.count > t) convexMark2_[t] = 0;
                continue;
            }
            ++nBilinear_;
            nz += 2;
        } else if (index[static_cast<size_t>(unArg_[opSlot_[t]])] >= 0) {
            ++nz;
        }
        // Compacts in place; kept never passes k, so no unread element is overwritten.
        list[kept++] = t;
        if (convexMark2_.count > t && convexMark2_[t]) convexTerms2_.push(t);
    }
    list.count = kept;
    nCand = kept;
    if (nCand == 0) return 0;
    const bool trace = sxParam_ && sxParam_->print_mode != 0;
    if (trace)
        std::printf("\n%e|eis0, d=%d, nz=%d, qv=%d(%d)\n", global_clock(), d, nz, nCand, nBilinear_);
    // A product that was kept has two indexed operands, so d = 0 means only squares with positive
    // factors remain.
    if (d == 0) return nCand;

    // f. The dense symmetric matrix of the form.
    const int64_t entries = static_cast<int64_t>(d) * d;
    const long long bytes = static_cast<long long>(entries) * static_cast<long long>(sizeof(double));
    if (g_matrixByteLimit >= 0 && bytes > g_matrixByteLimit) return -1;
    std::vector<double> M, wr, wi;
    try {
        M.assign(static_cast<size_t>(entries), 0.0);
        wr.assign(static_cast<size_t>(d), 0.0);
        wi.assign(static_cast<size_t>(d), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
    auto at = [&](int i, int j) -> double& { return M[static_cast<size_t>(j) * d + i]; };
    // Walks the objective's own terms instead of convexTerms_, because coefs is aligned with the
    // term position. The mark filters out what was never a candidate or was dropped.
    for (int k = 0; k < nTerms; ++k) {
        const int t = terms[k];
        if (t < 0 || convexMark_.count <= t || !convexMark_[t]) continue;
        const double e = objIsSum ? coefs[k] : 1.0;
        const double c = objIsSum ? (isSquare(*this, t) ? unCoef_[opSlot_[t]] : bilCoef_[opSlot_[t]]) : 1.0;
        if (isSquare(*this, t)) {
            const int slot = opSlot_[t];
            const int ix = index[static_cast<size_t>(unArg_[slot])];
            if (ix < 0) continue;
            const double a = unArgCoef_[slot];
            // The offset b is left out since it adds only linear and constant parts. For 3*(2x +
            // 1)^2 with e = s = 1 the entry is 3 * 4 = 12.
            at(ix, ix) += e * c * s * a * a;
        } else {
            int x = -1, y = -1;
            bilinearPair(t, x, y);
            const int i = index[static_cast<size_t>(x)], j = index[static_cast<size_t>(y)];
            // Half goes to each side of the diagonal, so 4*x*y becomes 2 and 2 and the matrix
            // stays symmetric.
            const double h = e * c * s / 2;
            at(i, j) += h;
            at(j, i) += h;
        }
    }
    // The eigenvalue tolerances are absolute: the form is first brought to
    // entries near one by a power of two (a form in small units, as terms
    // of 1e-15 over wide boxes, is otherwise taken for convex whatever the
    // signs of its eigenvalues).
    double largest = 0.0;
    for (double v : M) largest = std::max(largest, std::fabs(v));
    if (largest > 0.0 && std::isfinite(largest) && (largest < 1.0 / 64 || largest > 64.0)) {
        int e = 0;
        // frexp returns largest as a fraction in [0.5, 1) times 2^e: 100 gives e = 7, and the
        // largest entry becomes 0.78125. One positive factor for all entries leaves the signs of
        // the eigenvalues as they are.
        std::frexp(largest, &e);
        for (double& v : M) v = std::ldexp(v, -e);
    }
    // g. Balance, reduce, scan the eigenvalues.
    int ierr = 0;
    double ts = global_clock();
    // The three routines work in turn on the same M, each on the result of the one before, so
    // their order is fixed and M no longer holds the form afterwards.
    balanc(d, M.data());
    double tn = global_clock();
    if (trace) std::printf("%e|%e|eis1=%.2lf\n", tn, tn - t0, tn - ts);
    ts = tn;
    elmhes(d, M.data());
    tn = global_clock();
    if (trace) std::printf("%e|%e|eis2=%.2lf\n", tn, tn - t0, tn - ts);
    ts = tn;
    // ierr tells what stopped the scan: 1..d points to a real part in wr, a negative value to an
    // imaginary part in wi, both counted from 1, and a value above d is traced as ierr - d.
    // Anything but 0 rejects the form.
    hqr_first_unstable(d, M.data(), wr.data(), wi.data(), kNegTol, kImagTol, kTinySub, ierr);
    tn = global_clock();
    if (trace) {
        std::printf("%e|%e|eis3=%.2lf", tn, tn - t0, tn - ts);
        if (ierr > d) std::printf(", ev.n=%d", ierr - d);
        else if (ierr >= 1) std::printf(", ev.r=%e[%d]", wr[static_cast<size_t>(ierr - 1)], ierr);
        else if (ierr < 0) std::printf(", ev.i=%e[%d]", wi[static_cast<size_t>(-ierr - 1)], -ierr);
        std::printf("\n");
    }
    return ierr != 0 ? -1 : nCand;
}

// Looks one level deep: a sum counts as linear only if its terms are variables, nodes of code 0 or
// no nodes at all. A sum nested in a sum answers false.
bool GlobalNodeEngine::linearNode(int v) const {
    if (!isNode(v) || isVariableNode(v) || opcode_[v] == 0) return true;
    if (opcode_[v] != 4 || opSlot_[v] < 0) return false;
    int n = 0;
    const int* o = nullptr;
    const double* c = nullptr;
    sumTermsOf(v, n, o, c);
    for (int k = 0; k < n; ++k)
        if (isNode(o[k]) && !isVariableNode(o[k]) && opcode_[o[k]] != 0) return false;
    return true;
}

// True only if all rows after the first are linear and the objective is linear or made up of
// linear terms and accepted candidates. It runs its own collection, so lists gathered earlier are
// lost and have to be collected again.
bool GlobalNodeEngine::convexModel() {
    if (rowNode_.count == 0) return false;
    for (int v = 0; v < opcode_.count; ++v)
        if (opcode_[v] == 71) return false;
    auto linear = [this](int v) { return linearNode(v); };
    for (int r = 1; r < rowNode_.count; ++r)
        if (!linear(rowNode_[r])) return false;
    const int obj = rowNode_[0];
    if (linear(obj)) return true;
    const int n = collectConvexTerms(2);
    bool convex = n > 0;
    // A square with a negative factor or a dropped product carries no mark, so one such term makes
    // the answer false even when the collection returned a positive count.
    auto covered = [&](int t) {
        return !isNode(t) || isVariableNode(t) || opcode_[t] == 0 || (t < convexMark_.count && convexMark_[t]);
    };
    if (convex && opcode_[obj] == 4 && opSlot_[obj] >= 0) {
        int cnt = 0;
        const int* o = nullptr;
        const double* c = nullptr;
        sumTermsOf(obj, cnt, o, c);
        for (int k = 0; k < cnt && convex; ++k) convex = covered(o[k]);
    } else if (convex) {
        convex = covered(obj);
    }
    clearConvexLists();
    nBilinear_ = 0;
    return convex;
}

// Tests whether the objective falls without end along x + t*d while the rows hold. Rows must be
// linear and the objective at most quadratic, because only then do three samples fix the whole
// curve. Variable bounds are not looked at here.
bool GlobalNodeEngine::showsRecession(const double* x, const double* d) {
    if (rowNode_.count == 0 || objNode_ != -9 || !isNode(rowNode_[0])) return false;
    auto linear = [this](int v) { return linearNode(v); };
    auto quadratic = [&](int t) {
        if (linear(t)) return true;
        if (isSquare(*this, t)) return linear(unArg_[opSlot_[t]]);
        if (!isPairProduct(*this, t)) return false;
        int a = -1, b = -1;
        bilinearPair(t, a, b);
        return linear(a) && linear(b);
    };
    for (int r = 1; r < rowNode_.count; ++r)
        if (!linear(rowNode_[r])) return false;
    const int obj = rowNode_[0];
    if (opcode_[obj] == 4 && opSlot_[obj] >= 0) {
        int n = 0;
        const int* o = nullptr;
        const double* c = nullptr;
        sumTermsOf(obj, n, o, c);
        for (int k = 0; k < n; ++k)
            if (!quadratic(o[k])) return false;
    } else if (!quadratic(obj)) {
        return false;
    }
    // Values at t = 0, 1, 2: the rows' and the objective's, with the sizes
    // of their terms for the round-off.
    const int rows = rowNode_.count;
    std::vector<double> rowAt[2], rowSize(static_cast<size_t>(rows), 0.0);
    double f[3] = {0, 0, 0}, size = 0.0;
    std::vector<double> p(static_cast<size_t>(nVar_));
    bool valued = true;
    for (int k = 0; k < 3 && valued; ++k) {
        for (int i = 0; i < nVar_; ++i) p[static_cast<size_t>(i)] = x[i] + k * d[i];
        pointFromVariables(p.data());
        if (firstFailingEvaluation(rowNode_) >= 0 || objectiveValue(&f[k], 1) != 0) {
            valued = false;
            break;
        }
        const double terms = objectiveTermSize();
        // Written as a negated comparison so that a NaN size is refused too.
        if (!(terms >= 0.0) || !std::isfinite(terms)) valued = false;
        size = std::max(size, terms);
        if (k < 2) rowAt[k].assign(static_cast<size_t>(rows), 0.0);
        for (int r = 1; r < rows && k < 2; ++r) {
            const int v = rowNode_[r];
            if (v < 0 || v >= hasValue_.count || hasValue_[v] != 1) continue;
            rowAt[k][static_cast<size_t>(r)] = value_[v];
            const double s = opcode_[v] == 4 && opSlot_[v] >= 0 ? sumTermSize(v) : std::fabs(value_[v]);
            // A NaN size is turned into infinity, which makes the tolerance infinite and the row
            // check below return false.
            rowSize[static_cast<size_t>(r)] += s >= 0.0 ? s : HUGE_VAL;
        }
    }
    // The samples overwrote the node values; this evaluates the model at x again, also when
    // sampling broke off early.
    pointFromVariables(x);
    firstFailingEvaluation(rowNode_);
    if (!valued) return false;
    // The ray keeps every row: a row's change along d is within round-off
    // of 0 or away from each of its sides.
    for (int r = 1; r < rows; ++r) {
        const int v = rowNode_[r];
        if (v < 0 || v >= boundClass_.count) continue;
        const double move = rowAt[1][static_cast<size_t>(r)] - rowAt[0][static_cast<size_t>(r)];
        const double tol = 1e-9 * rowSize[static_cast<size_t>(r)];
        if (!std::isfinite(move) || !(tol < HUGE_VAL)) return false;
        const int c = boundClass_[v];
        if (c < 0 || c > 19) return false;
        if (bound_class.hasUpper[c] && move > tol) return false;
        if (bound_class.hasLower[c] && move < -tol) return false;
    }
    // f(t) = f0 + g t + h t^2 / 2 exactly: h < 0, or h = 0 and g < 0.
    const double h = f[2] - 2.0 * f[1] + f[0];
    const double g = f[1] - f[0] - 0.5 * h;
    const double tol = 1e-9 * size;
    if (!std::isfinite(h) || !std::isfinite(g)) return false;
    return h < -tol || (std::fabs(h) <= tol && g < -tol);
}

// Splits the objective into quadratic entries, linear entries and a constant, relying on the marks
// and nBilinear_ left by collectConvexTerms. Entries follow the form x'Qx / 2: a diagonal one
// holds twice the coefficient of the square, an off-diagonal one is stored once per pair.
void GlobalNodeEngine::buildQuadraticObjective() {
    const int nCand = convexTerms_.count;
    // Without products all entries are diagonal and the column alone places them, so qRow_ stays
    // empty.
    const bool withPairs = nBilinear_ > 0;
    qRow_.clear();
    qCol_.clear();
    qVal_.clear();
    linObjCol_.clear();
    linObjVal_.clear();
    qCol_.reallocate(nCand, 0);
    qVal_.reallocate(nCand, 0);
    if (withPairs) qRow_.reallocate(nCand, 0);
    linObjCol_.reallocate(nColAux_, 0);
    linObjVal_.reallocate(nColAux_, 0);
    qObjConst_ = objRowConst_;
    if (rowNode_.count == 0 || !isNode(rowNode_[0])) return;
    const int obj = rowNode_[0];
    const double s = objRowScale_;
    const bool objIsSum = opcode_[obj] == 4 && opSlot_[obj] >= 0;
    int nTerms = 1;
    const int* terms = &obj;
    const double* coefs = nullptr;
    if (objIsSum) {
        double constant = 0.0;
        sumTerm(obj, nTerms, terms, coefs, constant);
        // The row scale applies to the sum's own constant but not to objRowConst_.
        qObjConst_ = constant * s + objRowConst_;
    }
    // Entry positions by column pair (removed entries are dropped at the end,
    // so a later addition to the same pair appends a new entry).
    std::unordered_map<int64_t, int> pos;
    std::vector<char> dead;
    std::vector<int> linPos;
    // Row in the upper 32 bits, column in the lower; the unsigned cast keeps a sign from spreading
    // into the row half. Pair (1, 2) becomes 4294967298.
    auto key = [](int i, int j) { return (static_cast<int64_t>(i) << 32) | static_cast<uint32_t>(j); };
    auto addEntry = [&](int i, int j, double v) {
        auto it = pos.find(key(i, j));
        // x*y and y*x belong to the same entry, so the swapped pair is looked up as well.
        if (it == pos.end() && i != j) it = pos.find(key(j, i));
        if (it != pos.end()) {
            double& q = qVal_[it->second];
            q += v;
            if (q == 0.0) {
                dead[static_cast<size_t>(it->second)] = 1;
                pos.erase(it);
            }
            return;
        }
        pos.emplace(key(i, j), qVal_.count);
        if (withPairs) qRow_.push(i);
        qCol_.push(j);
        qVal_.push(v);
        // dead grows in step with qVal_, since both are indexed by entry position.
        dead.push_back(0);
    };
    auto addLinear = [&](int col, double v) {
        if (col < 0) return;
        // linPos maps a column to its place in the linear lists, -1 if it has none, so repeated
        // columns are summed into one entry.
        if (static_cast<int>(linPos.size()) <= col) linPos.resize(static_cast<size_t>(col) + 1, -1);
        int& p = linPos[static_cast<size_t>(col)];
        if (p >= 0) {
            linObjVal_[p] += v;
            return;
        }
        p = linObjCol_.count;
        linObjCol_.push(col);
        linObjVal_.push(v);
    };
    for (int k = 0; k < nTerms; ++k) {
        const int t = terms[k];
        if (t < 0) continue;
        const double w = objIsSum ? coefs[k] * s : s;
        const bool marked = convexMark_.count > t && convexMark_[t];
        if (marked && isSquare(*this, t)) {
            const int slot = opSlot_[t];
            const double c = unCoef_[slot], a = unArgCoef_[slot], b = unArgOffset_[slot];
            const int i = nodeCol_[unArg_[slot]];
            // Expands c*(a*x + b)^2: for 3*(2x + 5)^2 with w = 1 the entry is 24, the linear part
            // 60 and the constant 75.
            addEntry(i, i, 2 * w * c * a * a);
            if (b != 0.0) {
                addLinear(i, 2 * w * c * a * b);
                qObjConst_ += w * c * b * b;
            }
        } else if (marked && isPairProduct(*this, t)) {
            int x = -1, y = -1;
            bilinearPair(t, x, y);
            addEntry(nodeCol_[x], nodeCol_[y], w * bilCoef_[opSlot_[t]]);
        } else {
            // An unmarked term, including a square or product that was turned down, enters
            // linearly through its own column.
            addLinear(nodeCol_[t], w);
        }
    }
    // Drop the entries that cancelled, keeping the order of the rest.
    int m = 0;
    for (int k = 0; k < qVal_.count; ++k) {
        if (dead[static_cast<size_t>(k)]) continue;
        if (withPairs) qRow_[m] = qRow_[k];
        qCol_[m] = qCol_[k];
        qVal_[m] = qVal_[k];
        ++m;
    }
    if (withPairs) qRow_.count = m;
    qCol_.count = m;
    qVal_.count = m;
}
