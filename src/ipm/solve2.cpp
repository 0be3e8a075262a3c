/*
 * Solves the Newton system in repeated passes: job 5 gets the sizes, the elements are entered, and
 * job 6 solves. Code 30 or a repaired rank defect starts another pass, which enters the whole
 * matrix again. Entry and solver codes share one variable and so meet the same tests at the end of
 * a pass.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/solve1.h"
#include "ipm/step_kernels.h"
#include "kelvo/solve_progress.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "runtime/msg.h"
#include "sparse/dense_vector.h"
#include "sparse/dspsi.h"

namespace ipm {

int solve2(NewtonSystem& s, int* lmIwork, double* lmDwork) {
    if (s.solverSwitch == 0) {
        if (get_output_level() >= 2)
            unit_write_list(kReportUnit, {ftn_text("Solvertype = general is not supported.")});
        return 10;
    }
    const Solve1Solver& sv = solve1_solver();
    const int32_t n = s.n, m = s.m, mi = s.mi;
    const int32_t N = n + mi + m;
    // The pass without the nonlinear Hessian, which goes in unrecorded.
    NewtonSystem base = s;
    // The copy is shallow: base and s point at the same arrays, row flags included.
    base.nhnmx1 = 0;
    // Bounds the restarts: with N = 10, sixty passes may run and the next one returns 10.
    const int64_t maxPasses = static_cast<int64_t>(N) + 50;
    int64_t passes = 0;
    int err = 0;
    for (;;) {
        if (++passes > maxPasses) {
            trace_failed_call("solve2", "DSPSL");
            return 10;
        }
        int e = 0;
        sv.dspsl(5, n + mi, m, nullptr, nullptr, &e);
        if (e == 2) return 2;
        if (e != 0) return 10;
        err = newton_assemble(base, true, nullptr, nullptr);
        for (int32_t k = 0; k < s.nhnmx1; ++k) {
            const int32_t i = s.ihrw1[k], j = s.jhcl1[k];
            if (i != j) {
                std::fflush(stdout);
                unit_write_list(kStdoutUnit, {ftn_text("slve2s: is = "), ftn_int(i), ftn_text(" js = "), ftn_int(j),
                                              ftn_text(" impossible")});
                fatal_exit();
            }
            // A separate code keeps the first failure in err, whether it came from the assembly or
            // from here.
            int ee = 0;
            (sv.aijNoRecord ? sv.aijNoRecord : sv.aij)(i, j, s.hnl1[k] * s.hessScale, &ee);
            if (ee != 0 && err == 0) err = ee;
        }
        if (err == 0) {
            const float t0 = timer_now();
            // The iterative solve applies the limited-memory matrix from
            // these blocks.
            itrSetLmqnWork(lmIwork, lmDwork);
            sv.dspsl(6, n + mi, m, s.b, s.sol, &err);
            // Unbinds the caller's blocks so that no later solve picks them up.
            itrSetLmqnWork(nullptr, nullptr);
            const float dt = timer_now() - t0;
            stat_add_time("sol:dspsl(6)", &dt, 12);
        }
        if (err == 30) continue;
        if (err == 0 && get_output_level() >= 2) {
            // The residual into scratch: b stays as the caller gave it.
            std::vector<double> res(s.b, s.b + N);
            // Starting from b, both subtractions leave b − K·sol, whose 1-norm equals that of
            // K·sol − b.
            newton_assemble(s, false, s.sol, res.data());  // with the diagonal Hessian entries
            if (lmIwork && lmDwork) lmqn_product_entry2(s.sol, -1.0, res.data(), lmIwork, lmDwork);
            const int32_t nn = N;
            unit_write(kStdoutUnit, "(a,1p,d20.10)", {ftn_text("chksol: RES = "), ftn_real(vec_asum(&nn, res.data()))});
        }
        if (err == 20) {
            const int rc = repair_defect(s, "solve2", true);
            if (rc >= 0) return rc;
            continue;
        }
        if (err == 2) return 2;
        break;
    }
    // Flag 2 holds for one call only, so it is cleared here; rows with flag 1 stay removed.
    for (int32_t k = 0; k < N; ++k)
        if (s.idefc[k] == 2) s.idefc[k] = 0;
    return err;
}

int solve2_timed(NewtonSystem& s, int* lmIwork, double* lmDwork) {
    const float t0 = timer_now();
    const int rc = solve2(s, lmIwork, lmDwork);
    const float dt = timer_now() - t0;
    // The last argument is the length of the entry name, here six characters.
    stat_add_time("solve2", &dt, 6);
    return rc;
}

}  // namespace ipm
