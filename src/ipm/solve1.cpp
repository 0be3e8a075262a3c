/*
 * Solves the symmetric Newton system whose unknowns are ordered x (n), s (mi), y (m). Each outer
 * pass of solve1 opens the solver, feeds it the matrix through newton_assemble, solves, and then
 * may refine, either through the bound refiner or by residuals b - A·sol, for which
 * newton_assemble walks the same entries again. Solver code 20 leads to repair_defect, which marks
 * a constraint row or raises a diagonal so that the next pass assembles a changed matrix. The
 * marks in idefc carry a repair from pass to pass, and the solver and refiner are exchangeable
 * function tables.
 */
#include "ipm/solve1.h"

#include "ipm/ipm_newton.h"
#include "ipm/sdp_scale.h"
#include "ipm/sdp_schur.h"
#include "ipm/sdp_tape.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "front/numeric_utils.h"
#include "io/result_file.h"
#include "ipm/setrr.h"
#include "ipm/step_kernels.h"
#include "kelvo/solve_progress.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "sparse/dspsi.h"
#include "sparse/dspsi_order.h"
#include "sparse/gs_solver.h"

namespace ipm {

namespace {

int level() { return get_output_level(); }

void real_dspsl(int job, int n, int m, double* b, double* x, int* ierr) {
    int j = job, nn = n, mm = m, ne = 0;
    DSPSL(&j, &nn, &mm, &ne, nullptr, nullptr, nullptr, nullptr, b, x, ierr);
}
void real_aij(int i, int j, double a, int* ierr) { dspaij_with_record(&i, &j, &a, ierr); }
void real_diag(int* flag) { GsDiagonalModified(flag); }
void real_primal(int k) { GsSetPrimalDim(&k); }
void real_reset() { dspsi_reset_pack_flag(); }
// p stays 0 when no position is written, and repair_defect takes 0 as no usable position.
int real_defect() {
    int len = 1, p = 0;
    dspsi_getOrder(&len, &p);
    return p;
}

void real_aij_plain(int i, int j, double a, int* ierr) { dspaij_entry(&i, &j, &a, ierr); }

const Solve1Solver kReal{real_dspsl, real_aij, real_diag, real_primal, real_reset, real_defect, real_aij_plain};
const Solve1Solver* g_solver = &kReal;

// The full-system refinement step of the dynamic scaling.
double real_setrr(int counter, double* sol, double* b) {
    double res = 0.0;
    setrr(counter, sol, b, &res);
    return res;
}
void real_restore() { setrr_restore_direction(); }
const Solve1Refiner kRealRefiner{real_setrr, real_restore};
const Solve1Refiner* g_refiner = &kRealRefiner;

int64_t g_calls = 0;
double g_solverTime = 0.0;

void add_time(const char* name, float t0) {
    const float dt = timer_now() - t0;
    stat_add_time(name, &dt, static_cast<int>(std::char_traits<char>::length(name)));
}

// The matrix entry of (constraint row position rowPos, column col) in the
// quadratic Jacobian pattern, or -1.
int64_t hx_entry(const NewtonSystem& s, int32_t rowPos, int32_t col) {
    // hxptr is 1-based, and the rows of a column must ascend for the binary search. If column 1
    // has rows 7 and 9 in hxrow[0] and hxrow[1], row 9 gives 1 and row 8 gives -1.
    const int32_t* b = s.hxrow + (s.hxptr[col - 1] - 1);
    const int32_t* e = s.hxrow + (s.hxptr[col] - 1);
    const int32_t* f = std::lower_bound(b, e, rowPos);
    return f != e && *f == rowPos ? f - s.hxrow : -1;
}

}  // namespace

const Solve1Solver& solve1_real_solver() { return kReal; }
void solve1_set_solver(const Solve1Solver* s) { g_solver = s ? s : &kReal; }
const Solve1Solver& solve1_solver() { return *g_solver; }
void solve1_set_refiner(const Solve1Refiner* r) { g_refiner = r ? r : &kRealRefiner; }
int64_t solve1_calls() { return g_calls; }
double solve1_solver_time() { return g_solverTime; }

namespace {
std::vector<double> g_column;  // one column of semidefinite elements
}  // namespace

// The semidefinite elements of the x block, block by block, for each
// non-empty variable j ascending the non-empty i <= j ascending.
template <class Put>
void add_sdp_elements(const NewtonSystem& s, bool entryMode, Put put) {
    const SetitvSdpItems& q = *s.sdp;
    // Entry mode computes each block element and pushes it; residual mode pops the values back, so
    // it needs an earlier entry-mode pass and exactly the same loop order.
    if (entryMode) sdp_schur_reset();
    else sdp_tape_rewind();
    int64_t offset = 0;
    std::vector<double>& column = g_column;
    for (int32_t k = 1; k <= q.nblk; ++k) {
        const int32_t dim = q.adim[k - 1];
        // ahzero delimits the variables of block k in anzero, 1-based. With ahzero[k - 1] = 4 and
        // pj = 6, is starts at anzero[3], count is 3, and the last of the three is j itself.
        const int32_t* is = q.anzero + (q.ahzero[k - 1] - 1);
        for (int32_t pj = q.ahzero[k - 1]; pj < q.ahzero[k]; ++pj) {
            const int32_t j = q.anzero[pj - 1];
            const int32_t count = pj - q.ahzero[k - 1] + 1;
            if (entryMode) {
                if (static_cast<int32_t>(column.size()) < count) column.resize(static_cast<size_t>(count));
                sdp_schur_column(j, pj, is, count, q.arow, q.acol, q.aval, q.amat, dim, s.n, q.zz, q.xx1, k, offset,
                                 column.data());
            }
            for (int32_t t = 0; t < count; ++t) {
                double v = 0.0;
                if (entryMode) {
                    v = column[static_cast<size_t>(t)];
                    sdp_schur_push(v);
                } else {
                    v = sdp_schur_pop();
                }
                put(j, is[t], v);
            }
        }
        offset += static_cast<int64_t>(dim) * dim;
    }
    // Second derivatives of the elements weighted by Z: the Lagrangian's
    // Hessian loses -<Z, d2F/dxi dxj>.
    if (q.nexh > 0) {
        // These terms bypass the push and pop: both modes compute them from xhval.
        const double s2 = sdp_scale_squared() / sdp_block_factor();
        for (int32_t k = 0; k < q.nexh; ++k) {
            const int32_t r = q.xhrow[k], c = q.xhcol[k];
            if (r < 1 || c < 1 || r > s.n || c > s.n) continue;
            put(std::max(r, c), std::min(r, c), -q.xhval[k] / s2);
        }
    }
}

// One traversal has two uses: entry mode hands each entry to the solver, residual mode subtracts
// its product with sol from res. res must hold the right-hand side beforehand and ends as b -
// A·sol. Sharing the loops keeps the residual tied to the matrix that was assembled. Entry mode
// does not touch sol and res.
int newton_assemble(const NewtonSystem& s, bool entryMode, const double* sol, double* res) {
    const int32_t n = s.n, m = s.m, mi = s.mi;
    int code = 0;
    auto put = [&](int32_t r, int32_t c, double a) {
        if (entryMode) {
            int e = 0;
            g_solver->aij(r, c, a, &e);
            if (e != 0 && code == 0) code = e;
            return;
        }
        // An off-diagonal entry is given once and stands for both halves. Entry (3,1) = 2 with
        // sol[0] = 5 and sol[2] = 7 takes 10 from res[2] and 14 from res[0]; a diagonal entry
        // counts once.
        res[r - 1] -= a * sol[c - 1];
        if (r != c) res[c - 1] -= a * sol[r - 1];
    };
    auto flag = [&](int32_t pos) { return s.idefc ? s.idefc[pos - 1] : 0; };
    // A marked row still puts its entries, as zeros, so marking changes values and not positions.
    // With the unit diagonal below, the row is cut off from the rest and reads y = b.
    auto masked = [&](int32_t rowPos, double v) { return flag(rowPos) != 0 ? 0.0 : v; };

    for (int32_t i = 1; i <= n; ++i) put(i, i, s.dgx[i - 1]);
    for (int32_t i = 1; i <= mi; ++i) put(n + i, n + i, s.dgs[i - 1]);
    for (int32_t i = 1; i <= m; ++i) put(n + mi + i, n + mi + i, flag(n + mi + i) != 0 ? 1.0 : 0.0);

    const float t0 = timer_now();
    for (int32_t i = 1; i <= m; ++i) {
        const int32_t r = n + mi + i;
        for (int32_t t = s.il[i]; t < s.il[i + 1] && t <= s.nel; ++t) {
            if (s.jl[t - 1] == 0) continue;
            put(r, s.jl[t - 1], masked(r, -s.al[t - 1]));
        }
    }
    add_time("solve1:setA(cons)", t0);

    if (s.neq > 0 && s.hxptr) {
        const int32_t nehx = s.hxptr[n] - s.hxptr[0];
        // The loop below adds into hxval, so it has to start from 0 on each call, in both modes.
        std::fill(s.hxval, s.hxval + nehx, 0.0);
        for (int32_t c = 1; c <= n; ++c)
            for (int32_t q = s.j2q[c - 1]; q < s.j2q[c]; ++q) {
                const int32_t r = s.j1q[q - 1];
                for (int32_t t = s.ipq[q - 1]; t < s.ipq[q] && t <= s.neqi; ++t) {
                    const int32_t f = s.iq[t - 1];
                    // Index 0 is the objective's share, which goes into the Hessian further down
                    // and not into a constraint row.
                    if (f == 0) continue;
                    // Adds the derivatives of the term by its two variables, negated like the
                    // linear part. For coefficient 2 at r = 3, c = 1 with x[0] = 5 and x[2] = 4,
                    // row f gets -10 in column 3 and -8 in column 1. A diagonal term adds once, as
                    // for ½·h·x².
                    const double h = s.aq[t - 1];
                    const int64_t k1 = hx_entry(s, n + mi + f, r);
                    if (k1 >= 0) s.hxval[k1] += -h * s.x[c - 1];
                    if (r != c) {
                        const int64_t k2 = hx_entry(s, n + mi + f, c);
                        if (k2 >= 0) s.hxval[k2] += -h * s.x[r - 1];
                    }
                }
            }
        for (int32_t k = 0; k < nehx; ++k) put(s.hxrow[k], s.hxcol[k], masked(s.hxrow[k], s.hxval[k]));
    }

    // Slacks belong to the last mi constraints, hence row n + m + i: with n 4, m 3 and mi 2, slack
    // 1 sits in row 8, the second of the constraint rows 7 to 9.
    for (int32_t i = 1; i <= mi; ++i) put(n + m + i, n + i, masked(n + m + i, 1.0));
    for (int32_t k = 0; k < s.nanmx1; ++k) {
        const int32_t r = n + mi + s.iarw1[k];
        put(r, s.jacl1[k], masked(r, -s.anl1[k]));
    }
    if (s.hessMode == 0 && s.neq > 0)
        for (int32_t c = 1; c <= n; ++c)
            for (int32_t q = s.j2q[c - 1]; q < s.j2q[c]; ++q) {
                // Objective coefficients enter as they are, constraint coefficients times minus
                // their multiplier: 3 for the objective and 2 for a row with y 0.5 give h = 3 - 1
                // = 2.
                double h = 0.0;
                for (int32_t t = s.ipq[q - 1]; t < s.ipq[q] && t <= s.neqi; ++t) {
                    const int32_t f = s.iq[t - 1];
                    h += f == 0 ? s.aq[t - 1] : -s.aq[t - 1] * s.y[f - 1];
                }
                put(s.j1q[q - 1], c, h * s.hessScale);
            }
    for (int32_t k = 0; k < s.nhnmx1; ++k) put(s.ihrw1[k], s.jhcl1[k], s.hnl1[k] * s.hessScale);
    if (s.sdp && s.sdp->issdp == 1) add_sdp_elements(s, entryMode, put);
    return code;
}

// Rank-defect repair after code 20: answers -1 when the outer loop starts
// again, else the code to return. prefix names the variant in messages.
int repair_defect(NewtonSystem& s, const char* prefix, bool zeroRhs) {
    const int32_t n = s.n, m = s.m, mi = s.mi;
    const int32_t N = n + mi + m;
    const std::string pre(prefix);
    g_solver->resetPackFlag();
    const int32_t p = g_solver->defectPosition();
    if (s.irdf) *s.irdf = 10;
    // A defect at a slack position has no repair here and ends the solve with 35.
    if (p > n && p <= n + mi) {
        if (level() >= 2)
            unit_write(kStdoutUnit, "(a,i10)", {ftn_text((pre + ": Rank defect on HESSIAN PART:").c_str()), ftn_int(p)});
        return 35;
    }
    if (p > n + mi && p <= N) {
        const int32_t j = p - n - mi;
        const int32_t number = s.rowNumber ? s.rowNumber[j - 1] : j;
        if (level() >= 2)
            both_units_write("(a,i10,a,i10)", {ftn_text((pre + ": Rank defect on column:").c_str()), ftn_int(p),
                                               ftn_text(" Row degeneracy on row:"), ftn_int(number)});
        // Without nonlinearRow data a row counts as linear. Mark 1 is set before irmeth is tested,
        // so it stays even when the answer is 10.
        if (!s.nonlinearRow || s.nonlinearRow[j - 1] == 0) {
            if (level() >= 2)
                both_units_write("(a,i10,a)", {ftn_text("LINEAR CONS.:"), ftn_int(number),
                                               ftn_text(" REMOVED IN ITR. VECTOR CALCULATION")});
            s.idefc[p - 1] = 1;
        }
        if (s.irmeth != 0) {
            if (level() >= 2)
                unit_write_list(kStdoutUnit, {ftn_text("adv for constraint rank defect not supported.")});
            return 10;
        }
        if (s.idefc[p - 1] == 0) {
            s.idefc[p - 1] = 2;
            // Together with the unit diagonal, a zero right-hand side gives this row a zero
            // multiplier step.
            if (zeroRhs) s.b[p - 1] = 0.0;
        }
        return -1;
    }
    if (p >= 1 && p <= n) {
        const int32_t number = s.colNumber ? s.colNumber[p - 1] : p;
        if (level() >= 2)
            both_units_write("(a,i8,a,i8)", {ftn_text((pre + ": Rank defect in G part.  ndefc = ").c_str()),
                                             ftn_int(p), ftn_text(" n = "), ftn_int(number)});
        if (s.irhmth == 0) {
            if (level() >= 2)
                unit_write(kStdoutUnit, "(a,i10)",
                           {ftn_text((pre + ": Rank defect on HESSIAN PART:").c_str()), ftn_int(p)});
            return 35;
        }
        // dgx itself is changed, so the addition enters the next assembly and adds up if the same
        // position is reported again.
        s.dgx[p - 1] += s.adval;
        if (level() >= 2)
            both_units_write("(a,1p,d10.3)",
                             {ftn_text((pre + ": ADD 0.2 on the SPOT TO BE ").c_str()), ftn_real(s.dgx[p - 1])});
        return -1;
    }
    // No usable defect position: the solver's state is not what a defect
    // report promises.
    trace_failed_call(prefix, "DSPSL");
    return 10;
}

int solve1(NewtonSystem& s) {
    int dynState = 0;
    get_dynamic_scaling_state(&dynState);
    if (s.solverSwitch == 0) {
        if (level() >= 2) unit_write_list(kStdoutUnit, {ftn_text("Solvertype = general is not supported.")});
        return 10;
    }
    ++g_calls;
    const int32_t n = s.n, m = s.m, mi = s.mi;
    const int32_t N = n + mi + m;
    int ird = 0;
    int err = 0;
    // Each repair handles a single position, so many passes can be legitimate; the cap ends a
    // solve that keeps reporting defects or code 30. With N = 10, pass 61 answers 10.
    const int64_t maxPasses = static_cast<int64_t>(N) + 50;
    int64_t passes = 0;

    auto solverCall = [&](int job, double* rhs, double* out, const char* name) {
        const float t0 = timer_now();
        int e = 0;
        g_solver->dspsl(job, n + mi, m, rhs, out, &e);
        const float dt = timer_now() - t0;
        stat_add_time(name, &dt, static_cast<int>(std::char_traits<char>::length(name)));
        g_solverTime += dt;
        return e;
    };

    for (;;) {  // outer pass
        if (++passes > maxPasses) {
            trace_failed_call("solve1", "DSPSL");
            return 10;
        }
        int e = 0;
        // Job 5 precedes the entries of each pass. Code 2 is passed up unchanged, any other
        // failure becomes 10.
        g_solver->dspsl(5, n + mi, m, nullptr, nullptr, &e);
        if (e == 2) return 2;
        if (e != 0) return 10;
        int counter = 0;
        int limit = dynState != 0 ? dynState : 5;
        double prev = 0.0;
        bool restart = false;

        e = newton_assemble(s, true, nullptr, nullptr);
        // Entry-mode solve.
        std::copy(s.sol, s.sol + N, s.sol0);
        // s.b is overwritten during refinement, so b0 preserves the right-hand side for the
        // residuals.
        std::copy(s.b, s.b + N, s.b0);
        // An assembly error skips the solve but takes the same code handling, so a 20 from aij
        // also reaches repair_defect.
        err = e != 0 ? e : solverCall(1, s.b, s.sol, "sol:dspsl(1)");
        if (err == 30) continue;
        if (err == 0) {
            g_solver->diagonalModified(&ird);
            if (ird > 0 && level() >= 2)
                both_units_write_list({ftn_text("solve1: Diagonal modified(ird = "), ftn_int(ird),
                                       ftn_text(") perform iterative refinement.")});
            bool residualMode = false;
            if (dynState != 0) {
                // Full-system refinement.
                counter = 0;
                prev = 0.0;
                // The refiner adds s.sol to the full direction and writes the next right-hand side
                // into s.b, which job 2 solves without new entries. dynState 3 allows counters 0
                // to 3, at most four rounds.
                while (counter <= limit) {
                    const double res = g_refiner->setrr(counter, s.sol, s.b);
                    if (level() >= 2)
                        both_units_write("(a,i1,a,1p,d20.10)",
                                         {ftn_text("newres: RES("), ftn_int(counter), ftn_text(") = "), ftn_real(res)});
                    // Written as a negation so that a NaN residual stops the loop, as an equal or
                    // larger one does.
                    if (counter >= 1 && !(prev > res)) {
                        if (level() >= 2)
                            unit_write(kStdoutUnit, "(a,1p,d17.10,a,d17.10)",
                                       {ftn_text("Residual non-decrease "), ftn_real(prev), ftn_text(" to "),
                                        ftn_real(res)});
                        g_refiner->restoreDirection();
                        break;
                    }
                    prev = res;
                    err = solverCall(2, s.b, s.sol, "sol:dspsl(2)");
                    if (err != 0) break;
                    ++counter;
                }
                if (err == 30) continue;
            } else if (s.refineEvery) {
                residualMode = true;
            } else if (level() >= 2) {
                // At this output level the residual is reported even for an unmodified diagonal,
                // but limit 0 ends the loop before any correction, so printing does not change the
                // solution.
                if (ird <= 0) limit = 0;
                residualMode = true;
            } else {
                residualMode = ird > 0;
            }
            const int32_t nn = N;
            const double rhsSize = s.refineEvery ? vec_asum(&nn, s.b0) : 0.0;
            while (residualMode && err == 0) {
                std::copy(s.b0, s.b0 + N, s.b);
                // The returned code can be dropped, since it is set in entry mode only.
                newton_assemble(s, false, s.sol, s.b);
                const double rho = vec_asum(&nn, s.b);
                if (level() >= 2)
                    both_units_write("(a,i1,a,1p,d20.10)",
                                     {ftn_text("chksol: RES("), ftn_int(counter), ftn_text(") = "), ftn_real(rho)});
                // A larger residual means the last correction did harm, so the solution kept in
                // sol0 comes back. An equal one carries on.
                if (counter > 0 && prev < rho) {
                    if (level() >= 2) {
                        both_units_write_list({ftn_text("Residual Deterioration detected")});
                        both_units_write_list({ftn_text("Use former solution")});
                    }
                    g_solver->setPrimalDim(-1);
                    std::copy(s.sol0, s.sol0 + N, s.sol);
                    break;
                }
                // With limit 5 this permits six residual checks and five corrections.
                ++counter;
                // At the rounding of the right-hand side no pass helps.
                if (counter > limit || (s.refineEvery && rho <= DBL_EPSILON * rhsSize)) break;
                prev = rho;
                // Job 2 writes a correction over s.sol, so the present solution waits in sol0 and
                // is added back on success.
                std::copy(s.sol, s.sol + N, s.sol0);
                err = solverCall(2, s.b, s.sol, "sol:dspsl(2)");
                if (err == 30) {
                    restart = true;
                    break;
                }
                if (err == 0) vec_add(&nn, s.sol, s.sol0, s.sol);
            }
            if (restart) continue;
        }
        // End of the solve by the code.
        if (err == 2) return 2;
        if (err == 99) {
            if (level() >= 2) both_units_write_list({ftn_text("####  SOLVER INTERNAL ERROR ####")});
            return 10;
        }
        // Any code but 20 is final here, 0 included. Marks of kind 2 hold for this solve only and
        // are cleared; those of kind 1 stay for later calls.
        if (err != 20) {
            for (int32_t k = 0; k < N; ++k)
                if (s.idefc[k] == 2) s.idefc[k] = 0;
            return err;
        }
        // An answer of -1 falls through to the next outer pass, which assembles again with the new
        // mark or diagonal.
        const int rc = repair_defect(s, "solve1", true);
        if (rc >= 0) return rc;
    }
}

int solve1_timed(NewtonSystem& s) {
    const float t0 = timer_now();
    const int rc = solve1(s);
    add_time("solve1", t0);
    return rc;
}

}  // namespace ipm
