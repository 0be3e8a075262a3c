// Building and solving the QP subproblem: evaluation at the current point,
// step bounds, the rows as triplets (normal and elastic), right-hand sides,
// the two Hessian forms, costs, and the outcome of a solve.
#include <algorithm>
#include <cmath>

#include "sqp/sqp_common.h"
#include "sqp/sqp_hessian_update.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_subproblem.h"

namespace {

// Reads an optional count: a null pointer or a negative value becomes 0, so the caller's loops
// find nothing to do.
int32_t cell_or_zero(const int32_t* cell) { return cell != nullptr && *cell > 0 ? *cell : 0; }

}  // namespace

// All three evaluations run even when an earlier one fails; the first nonzero code in the order
// functions, constraint gradients, objective gradient is the one reported.
int SqpSubproblem::evaluateAll(SqpProblem& p) {
    const int funCode = p.evaluateFunctions();
    const int jacCode = p.evaluateConstraintGradients();
    const int gradCode = p.evaluateObjectiveGradient();
    if (funCode != 0) return funCode;
    if (jacCode != 0) return jacCode;
    return gradCode;
}

// Bounds on the step are the bounds on the value minus the current value: x = 3 within 1 and 10
// gives a step between -2 and 7. Sides that a column's bound code does not use are not written,
// and free variables are passed over.
void SqpSubproblem::setStepBounds(const SqpProblem& p) {
    const SqpProblemArrays& a = p.arr;
    for (int32_t i = 0; i < nl; ++i) stepLower[i] = a.xLower[i] - a.x[i];
    for (int32_t i = nl; i < nl + nu; ++i) stepUpper[i] = a.xUpper[i - nl] - a.x[i];
    for (int32_t i = nl + nu; i < nl + nu + nlu; ++i) {
        stepLower[i] = a.xLower[i - nu] - a.x[i];
        stepUpper[i] = a.xUpper[i - nl] - a.x[i];
    }
    const int32_t ns = ml + mu + mlu;
    for (int32_t t = 0; t < ml; ++t) stepLower[n + t] = a.cLower[t] - a.s[t];
    for (int32_t t = ml; t < ml + mu; ++t) stepUpper[n + t] = a.cUpper[t - ml] - a.s[t];
    for (int32_t t = ml + mu; t < ns; ++t) {
        stepLower[n + t] = a.cLower[t - mu] - a.s[t];
        stepUpper[n + t] = a.cUpper[t - ml] - a.s[t];
    }
    if (normalMode == 0) {
        // The elastic variables stay nonnegative.
        for (int32_t k = 0; k < pCount(); ++k) stepLower[ncolQP + k] = -p.elasticP[k];
        for (int32_t k = 0; k < nCount(); ++k) stepLower[ncolQP + pCount() + k] = -p.elasticN[k];
    }
}

// Fills the rows of the linearised constraints, c + J*d = s + ds for inequalities. Linear,
// quadratic and nonlinear parts may hit the same row and column; the triplet store adds them up.
// The quadratic and nonlinear entries depend on the current point, so the matrix has to be rebuilt
// after each move.
void SqpSubproblem::buildMatrix(const SqpProblem& p) {
    const SqpProblemArrays& a = p.arr;
    // Since added entries are summed, leftovers of the last build would be mixed into the new
    // gradients.
    triplets.clear();
    // Linear elements; a variable number 0 is the constant term.
    const int32_t nel = cell_or_zero(a.nel);
    for (int32_t k = 1; k <= m; ++k) {
        const int32_t start = a.linStart[k];
        if (start > nel) continue;
        // Element numbers are 1-based: linStart[k] = 4 and linStart[k + 1] = 6 give elements 4 and
        // 5, read at indices 3 and 4. The cut at nel keeps the range inside the list.
        const int32_t end = std::min(a.linStart[k + 1] - 1, nel);
        for (int32_t q = start; q <= end; ++q) {
            const int32_t v = a.linVar[q - 1];
            if (v >= 1) addTriplet(k - 1, v - 1, a.linCoef[q - 1]);
        }
    }
    // Gradients of the quadratic parts of the constraints; objective terms
    // have no row.
    if (cell_or_zero(a.neq) >= 1) {
        const double* x = a.x;
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t q = a.quadStart[j]; q < a.quadStart[j + 1]; ++q) {
                const int32_t i = a.quadOther[q - 1] - 1;
                for (int32_t t = a.quadTermStart[q - 1]; t < a.quadTermStart[q]; ++t) {
                    const int32_t fn = a.quadFunc[t - 1];
                    if (fn < 1) continue;
                    const double coef = a.quadCoef[t - 1];
                    // A diagonal term stands for coef/2 * x^2 and an off-diagonal one for coef *
                    // x_i * x_j. With coef = 3, x_i = 2 and x_j = 5, column i gets 15 and column j
                    // gets 6.
                    if (i == j) {
                        addTriplet(fn - 1, i, coef * x[i]);
                    } else {
                        addTriplet(fn - 1, i, coef * x[j]);
                        addTriplet(fn - 1, j, coef * x[i]);
                    }
                }
            }
        }
    }
    // Nonlinear gradient elements.
    for (int32_t e = 0; e < p.gradCount; ++e) {
        const int32_t fn = a.gradFunc[e];
        // Function numbers below 1 have no constraint row; the objective's gradient enters through
        // setCosts.
        if (fn >= 1) addTriplet(fn - 1, a.gradVar[e] - 1, a.gradVal[e]);
    }
    // Slack columns.
    for (int32_t t = 0; t < ml + mu + mlu; ++t) addTriplet(me + t, n + t, -1.0);
}

// A lower-side variable adds to its row and an upper-side one subtracts, so one-sided rows get
// just the variable that can repair them. With me = 1, ml = 2, mu = 1, mlu = 1, the two-sided row
// 4 uses pBase + 3 and nBase + 2. setStepBounds, setRightHandSides and setElasticCosts rely on the
// same order.
void SqpSubproblem::addElasticEntries() {
    const int32_t pBase = ncolQP, nBase = ncolQP + pCount();
    for (int32_t e = 0; e < me; ++e) {
        addTriplet(e, pBase + e, 1.0);
        addTriplet(e, nBase + e, -1.0);
    }
    for (int32_t t = 0; t < ml; ++t) addTriplet(me + t, pBase + me + t, 1.0);
    for (int32_t t = 0; t < mu; ++t) addTriplet(me + ml + t, nBase + me + t, -1.0);
    for (int32_t t = 0; t < mlu; ++t) {
        const int32_t row = me + ml + mu + t;
        addTriplet(row, pBase + me + ml + t, 1.0);
        addTriplet(row, nBase + me + mu + t, -1.0);
    }
}

void SqpSubproblem::setRightHandSides(const SqpProblem& p) {
    const SqpProblemArrays& a = p.arr;
    for (int32_t e = 0; e < me; ++e) rhs[e] = a.b[e] - a.c[e];
    for (int32_t t = 0; t < ml + mu + mlu; ++t) rhs[me + t] = a.s[t] - a.c[me + t];
    if (normalMode != 0) return;
    const std::vector<double>& P = p.elasticP;
    const std::vector<double>& N = p.elasticN;
    // The elastic columns are steps too, so the present values P and N move to the right: J*d + dP
    // - dN = b - c + N - P. With b = 5, c = 3, P = 1 and N = 0 the right-hand side is 1.
    for (int32_t e = 0; e < me; ++e) rhs[e] += N[e] - P[e];
    for (int32_t t = 0; t < ml; ++t) rhs[me + t] -= P[me + t];
    for (int32_t t = 0; t < mu; ++t) rhs[me + ml + t] += N[me + t];
    for (int32_t t = 0; t < mlu; ++t) rhs[me + ml + mu + t] += N[me + mu + t] - P[me + ml + t];
}

int SqpSubproblem::setDiagonalHessian(SqpProblem& p, const SqpHessianUpdate& qn) {
    ++p.evalStamp;
    ++p.hessStamp;
    const int code = p.evaluateLagrangianHessian();
    std::vector<double> diag(static_cast<size_t>(n), 0.0);
    const SqpHessianList& h = p.hessian;
    // The list is 1-based and may hold several entries for one diagonal position. They are summed
    // before the absolute value is taken: 3 and -5 give 2, not 8.
    for (int64_t k = 0; k < h.count; ++k)
        if (h.rows[k] == h.cols[k] && h.rows[k] >= 1 && h.rows[k] <= n) diag[h.rows[k] - 1] += h.vals[k];
    for (double& v : diag) v = std::fabs(v);

    // The result is capped at 1, and is 1 for n = 0, so an empty problem does not trigger the
    // replacement below.
    const auto smallest = [this](const std::vector<double>& v) {
        double lo = 1.0;
        if (n > 0) {
            lo = v[0];
            for (int32_t i = 1; i < n; ++i) lo = sqp_min(lo, v[i]);
        }
        return sqp_min(1.0, lo);
    };
    const double diagMin = smallest(diag);
    sqp_trace_line(p.outputLevel, "diag_min: %1.5e", diagMin);
    // One tiny entry, such as that of a variable without curvature, replaces the whole diagonal
    // and not just that entry. The limits below also turn negative quasi-Newton entries positive.
    if (diagMin < 1e-8) {
        if (qn.dense != 0) {
            sqp_trace(p.outputLevel, "FBFGS Mode. ");
            for (int32_t i = 0; i < n; ++i) {
                double v = qn.entry(i, i);
                if (v > 1e10)
                    v = 1e8;
                else if (v < 1e-10)
                    v = 1e-8;
                diag[i] = v;
            }
        } else {
            sqp_trace(p.outputLevel, "DBFGS Mode. ");
            for (int32_t i = 0; i < n; ++i) {
                double v = qn.D[i];
                if (v > 1e10)
                    v = 1e10;
                else if (v < 1e-10)
                    v = 1e-10;
                diag[i] = v;
            }
        }
        sqp_trace_line(p.outputLevel, "diag_min(new): %1.5e", smallest(diag));
    }
    hessian.count = n;
    for (int32_t i = 0; i < n; ++i) {
        hessian.rows[i] = i;
        hessian.cols[i] = i;
        hessian.vals[i] = diag[i];
    }
    return code;
}

// Stores the upper triangle only, column at or after row. It needs the room for n(n+1)/2 entries
// made by initLineExtension, 6 for n = 3. Entries left out count as zero, and reoptimize reads no
// further than hessian.count.
void SqpSubproblem::setBfgsHessian() {
    const SqpHessianUpdate& qn = *quasiNewton;
    int64_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t row = qn.index(i, 0);
        for (int32_t j = i; j < n; ++j) {
            const double v = qn.B[row + j];
            if (v == 0.0 || std::isnan(v)) continue;
            hessian.rows[k] = i;
            hessian.cols[k] = j;
            hessian.vals[k] = v;
            ++k;
        }
    }
    hessian.count = k;
}

// The costs are the objective's gradient, not the Lagrangian's, so the duals of the solve are the
// new multipliers themselves rather than changes to them.
void SqpSubproblem::setCosts(const SqpProblem& p) {
    for (int32_t i = 0; i < n; ++i) cost[i] = p.arr.gradF[i];
    for (int32_t j = n; j < ncolQP; ++j) cost[j] = 0.0;
}

void SqpSubproblem::setElasticCosts(const SqpMerit& merit) {
    for (int32_t k = 0; k < pCount(); ++k) cost[ncolQP + k] = merit.rhoP[k].w;
    for (int32_t k = 0; k < nCount(); ++k) cost[ncolQP + pCount() + k] = merit.rhoN[k].w;
}

// The evaluation comes first because the matrix, right-hand sides and costs read its results. A
// failure does not stop the build, so the returned code must be checked before solving. The
// Hessian's code counts only if the evaluation succeeded.
int SqpSubproblem::buildTrust(SqpProblem& p, const SqpHessianUpdate& qn, const SqpMerit& merit) {
    if (normalMode == 0) sqp_trace_line(p.outputLevel, "Elastic mode.");
    int code = evaluateAll(p);
    setStepBounds(p);
    buildMatrix(p);
    if (normalMode == 0) addElasticEntries();
    setRightHandSides(p);
    const int hessCode = setDiagonalHessian(p, qn);
    if (code == 0) code = hessCode;
    setCosts(p);
    if (normalMode == 0) setElasticCosts(merit);
    return code;
}

// Needs initLineExtension before the first call, since the Hessian is copied from the quasi-Newton
// object; no second derivatives are evaluated here.
int SqpSubproblem::buildLine(SqpProblem& p, const SqpMerit& merit) {
    if (normalMode == 0) sqp_trace_line(p.outputLevel, "Elastic mode.");
    const int code = evaluateAll(p);
    setStepBounds(p);
    buildMatrix(p);
    if (normalMode == 0) addElasticEntries();
    setRightHandSides(p);
    setBfgsHessian();
    setCosts(p);
    if (normalMode == 0) setElasticCosts(merit);
    return code;
}

// From 0 the shift goes to 0.001, then doubles: 0.002, 0.004 and so on. After resetHessianShift
// the next raise gives 0.002.
void SqpSubproblem::raiseHessianShift(const int32_t* level) {
    mH_de = mH_de > 1e-20 ? 2 * mH_de : 0.001;
    sqp_trace_line(level, "mH_de Updated. val = %1.5e", mH_de);
}

void SqpSubproblem::takeMultipliers(SqpProblem& p) const {
    for (int32_t k = 0; k < m; ++k) p.setLambda(k, rowDuals[k]);
    // Free variables come last and have no bound multiplier, so the loop stops before them. Duals
    // of elastic columns are not passed on.
    for (int32_t i = 0; i < n - nf; ++i) p.setVariableMultiplier(i, colDuals[i]);
    for (int32_t t = 0; t < ml + mu + mlu; ++t) p.setSlackMultiplier(t, colDuals[n + t]);
}

void SqpSubproblem::initLineExtension(const SqpProblem& p, double diagval, double omega) {
    quasiNewton = std::make_unique<SqpHessianUpdate>(p.n, 1, omega, diagval);
    // The cast comes before the product: for n = 70000, n * (n + 1) is about 4.9e9 and would
    // overflow 32 bits.
    const int64_t room = static_cast<int64_t>(n) * (n + 1) / 2;
    if (room > hessian.capacity) {
        hessian.capacity = room;
        hessian.rows.resize(static_cast<size_t>(room));
        hessian.cols.resize(static_cast<size_t>(room));
        hessian.vals.resize(static_cast<size_t>(room));
    }
}

int SqpSubproblem::updateBfgs(SqpProblem& p) { return quasiNewton->updateDense(p); }

// Turns the simplex status into the next action. In the normal form a failure asks for another
// build and solve; in the elastic form there is nothing left to fall back on, so it ends with -1.
int SqpSubproblem::finishSolve(int status, const SqpProblem& p, bool trustForm, int32_t dump) {
    const int32_t* level = p.outputLevel;
    if (normalMode != 0) {
        if (status == 3) {
            sqp_trace_line(level, "Subproblem optimized.");
            return 0;
        }
        // The trust method stays in the normal form for this status and tries again with a larger
        // shift; the line method goes on to the elastic form.
        if (status == -2 && trustForm) {
            raiseHessianShift(level);
            return 1;
        }
        sqp_trace_line(level, "Subproblem NOT optimized.");
        sqp_trace_line(level, "Error code: %d", status);
        // Nothing here sets this back to 1. The elastic form has more columns and other right-hand
        // sides, so the caller must build again before solving.
        normalMode = 0;
        return 1;
    }
    if (status == 3) {
        sqp_trace_line(level, "Elastic Subproblem optimized.");
        return 0;
    }
    sqp_trace_line(level, "Elastic Subproblem NOT optimized.");
    sqp_trace_line(level, "Error code: %d", status);
    if (dump != 0) dumpToFile(p);
    return -1;
}

// The duals stay in rowDuals and colDuals and are not written to the problem here, unlike in
// solveLine.
int SqpSubproblem::solveTrust(SqpProblem& p, const SqpMerit&, int32_t dump) {
    // reoptimize loads the form's snapshot, saves an optimal basis and
    // sorts both lists.
    const int status = reoptimize(&atLower, &atUpper);
    return finishSolve(status, p, true, dump);
}

int SqpSubproblem::solveLine(SqpProblem& p, const SqpMerit&, int32_t dump) {
    const int status = reoptimize();
    takeMultipliers(p);
    // Follows takeMultipliers, so the quasi-Newton object is handed the problem with the new
    // multipliers already in place.
    quasiNewton->saveReference(p);
    return finishSolve(status, p, false, dump);
}
