// The interior-point driver mnc001: one solve from the bound classes and
// the initial point through the iterations to the save of the variables.
// It calls its steps through one table of work-store operations; the
// program binds the real routines, tests bind doubles.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <functional>

#include "ipm/ipm_items.h"

// The steps the driver calls, each an operation on the work store that
// answers its routine's code (0 success) unless it is void.
struct IpmDriverSteps {
    // Entry and initial point.
    std::function<int()> bound_counts;
    std::function<int()> varini;  // variable initialisation (1, 1, 0)
    std::function<int(int level, int issdp, int isnlsdp)> sclg;
    // Semidefinite data to order one (1 when it scaled).
    std::function<int(int level, int isnlsdp)> sdp_scale;
    std::function<int()> nonlinear_rows;  // declares the nonlinear rows to the sparse solver
    std::function<int()> vrini2;
    std::function<int()> chkdgp;
    // Residuals and measures.
    std::function<int()> setrc;
    std::function<int()> setrl;
    std::function<int()> eq_residual;
    std::function<int()> measures;
    // Iteration steps.
    std::function<int()> setitv;
    std::function<int()> chkitv;
    std::function<int()> rhoupdt;
    std::function<int()> stapxs_primal;
    std::function<int()> stapxs_pd;
    std::function<int()> itvho;
    std::function<int()> stsst;
    std::function<int()> stxsst;
    std::function<int()> stxzstsdp;
    // The semidefinite set-up of the run (block structure, Schur-complement
    // formulas); a non-zero code ends the run with status 10.
    std::function<int()> sdp_setup;
    // The block steps of the semidefinite methods; a null member does
    // nothing (tables of tests that do not follow the blocks).
    std::function<void()> sdp_initial;     // starting X and Z
    // How far the free variables' start moves out (sdp_inside_factor at
    // the current x; a null member: 1).
    std::function<double()> sdp_start_factor;
    std::function<void()> sdp_gap;         // block gaps into rcxnm, after setrc
    std::function<void()> sdp_atz;         // block products out of rlx, after setrl
    std::function<double()> sdp_residual;  // resdp of the current point
    std::function<int()> sdp_factors;      // factors of X and Z, X^-1: 0, 110 or 112
    std::function<void()> sdp_directions;  // delxx and delzz from delx
    std::function<void()> rhoupdsdp;
    std::function<int()> stapxssdp;        // keeps the coefficients, then the search
    std::function<void()> sdp_move;        // X along its step, coefficients at x
    std::function<void(int method)> sdp_release;
    // Per-bound barrier factors: restart form or ordinary form.
    std::function<void(bool restart, double muFactor)> scmu_update;
    std::function<void()> emupdt;
    std::function<void()> gmmupd;
    // Exterior mode: raises the weights of crossed bounds whose multipliers
    // sit at them (byDirection: or whose last direction leads past them),
    // up to cap; answers how many. Null: none.
    std::function<int(double cap, bool byDirection)> crossing_weights;
    std::function<int()> stapzw;
    std::function<int()> stapy;
    std::function<int()> gqsv0;
    std::function<int()> cnfhes;
    std::function<int()> vrupdt;
    std::function<int()> svvar;
    // Measures and traces.
    std::function<void()> jogl00;
    std::function<void()> setgpm;
    std::function<void()> disctp;
    std::function<void(int itn)> ittrace;
    std::function<void()> distrj;
    std::function<int()> stop_request;  // 10: a stop was requested
    std::function<int()> primal_dim;
    std::function<void(int checkpoint)> resdump;
    std::function<void()> multiplier_stats;  // statistics of dely and y
    std::function<void(int itn, double res)> itlog_residual;
    // IE status around the initialisation and the scaling.
    std::function<void(int)> push_ie;
    std::function<void()> pop_ie;
    // Seconds on a monotonic clock.
    std::function<double()> clock;
};

// The table bound to the real routines (stand-ins where a routine is not
// built yet: they trace the missing call and answer 10).
IpmDriverSteps ipm_real_driver_steps();
// The table mnc001 uses; null puts the real table back.
void ipm_set_driver_steps(const IpmDriverSteps* steps);

// Variant flags of a method code, and whether it belongs to the
// line-search family.
IpmVariant ipm_variant_of(int method);
bool ipm_line_search_family(int method);

// One interior-point solve. maxtime: seconds, negative no limit, exactly 0
// no time at all. *elapsed := seconds spent; *status := the outcome (left
// as passed on convergence).
void mnc001(double* maxtime, double* elapsed, int32_t* status);

// 1 when the last mnc001 call scaled the problem.
bool ipm_last_run_scaled();

// Whether the last mnc001 call stopped as diverged (13) with its
// objective bounded (ipm_objective_stays): the point or its step passed
// the run-away limit, or, where a simplex can follow
// (ipm_set_simplex_follows), the point dwarfs the data (an entry of x or s
// beyond ipm_dwarf_factor times the data's size, or the objective's terms
// beyond ipm_dwarf_factor times the dual ones and the objective). The
// point walked along a direction of zero cost (free columns whose optimal
// set is unbounded): its value may be right, the point is no answer.
bool ipm_last_point_drifted();
// The residual the last semidefinite mnc001 call's stopping test measured
// at its last test: the dual residual over its terms, the equality
// residual and the gap (in the objective's unit, or relative where the
// stalled gap passed the run; both where the run did not converge). False
// where no such test was made.
bool ipm_last_sdp_residual(double* out);
// The relative gap (ipm_sdp_relative_gap) the last semidefinite stopping
// test of the current or last mnc001 call measured; false before the first
// test of a call or where it was no number.
bool ipm_last_sdp_relative_gap(double* out);
constexpr double ipm_dwarf_factor = 1e4;
// Whether the last mnc001 call converged, where a simplex can follow on a
// linear objective, at a point whose rows do not hold to
// ipm_row_own_terms_limit of their own terms (ipm_rows_held), or, in the
// exterior mode, whose bounds are crossed by more than eps of their
// columns' own sizes (ipm_largest_own_crossing): the point was handed over
// as for a crossover, which the caller then runs.
bool ipm_last_point_wants_crossover();
// Whether the caller runs the simplex after a drifted point (an LP or QP):
// the run then stops as soon as its point dwarfs the data.
void ipm_set_simplex_follows(bool on);
// Whether the caller's problem has a linear objective: where a simplex can
// follow, a converged point whose objective can be off by more than
// ipm_value_error_factor times the tolerance of its printed value
// (ipm_value_error_large) then stops as drifted.
void ipm_set_linear_objective(bool on);
constexpr double ipm_value_error_factor = 10.0;
// Whether error (what the objective can be off by, in the run's units)
// passes ipm_value_error_factor * eps of the printed value sign*f/|s| +
// shift (s = scvrNow, the run's objective factor; 0 for none), with a floor
// of ipm_accuracy_floor in the units preprocessing gave the objective
// (unit, see ipm_objective_unit). NaN counts as large.
bool ipm_value_error_large(double error, double f, double scvrNow, double shift, double unit, double eps);
// Finite measures and an objective within ipm_dwarf_factor times the
// data's size: a point beyond the data's size with such an objective has
// walked along a direction of zero cost, not down an unbounded one.
bool ipm_objective_stays(double f, double vg, double vl, double ve, double size);
// The objective's first-order change along a step, df'dx (0 without the
// arrays; NaN or infinite as the sum comes).
double ipm_objective_change(int32_t n, const double* df, const double* dx);

// Residual dumps numbered so far in this program run.
int ipm_dump_counter();

// A point that has run away: a non-finite objective, measure or entry of x
// or s, or the objective or an entry of x or s beyond ipm_huge_iterate
// (times the data's size). The Newton matrix of such a point overflows in
// its factorisation, and its objective would pass for "no value".
constexpr double ipm_huge_iterate = 1e20;
// The largest objective, in the model's units, a run goes on from: the
// result record takes values above 1e49 for "no value".
constexpr double ipm_model_objective_limit = 1e40;

// A semidefinite run whose common step stayed below ipm_sdp_tiny_step for
// ipm_sdp_stall_count iterations in a row has stalled (an infeasible
// problem's cone leaves no room): it ends as diverged. A run whose
// measures are all below ipm_sdp_gap_floor is near its optimum and not
// counted: there the merit line search may refuse steps for many
// iterations and then take a full one (gpp250-2 under csdp: 21 refused
// steps, then OPTIMAL two iterations later); such a run that never moves
// again ends at the iteration limit with its gap message.
constexpr double ipm_sdp_tiny_step = 1e-8;
constexpr int ipm_sdp_stall_count = 5;

// size: the data's size (ipm_data_size); the bound grows with it.
bool ipm_point_diverged(int32_t n, const double* x, int32_t mi, const double* s, double f, double vg, double vl,
                        double ve, double size = 1.0);

// ipm_huge_iterate times the data's size (at least 1, at most 1e280).
inline double ipm_run_away_limit(double size) {
    return ipm_huge_iterate * (size > 1e280 ? 1e280 : size > 1.0 ? size : 1.0);
}

// Whether the full step x + dx (and s + ds) has a non-finite entry or one
// beyond limit. Null arrays count as empty.
bool ipm_step_runs_away(int32_t n, const double* x, const double* dx, int32_t mi, const double* s,
                        const double* ds, double limit);

// The largest magnitude among the finite entries of the arrays (pointer,
// length; a null pointer counts as empty) and f, at least 1.
double ipm_data_size(std::initializer_list<std::pair<const double*, int64_t>> arrays, double f);

// The end of a run whose penalty weights passed their limit: 13 (diverged)
// when the objective has run away beyond ipm_run_away_objective times the
// data's size, 37 (the penalty limit) when the point meets the constraints
// (its infeasibility measure within ipm_feasible_measure), else 6
// (infeasible).
constexpr double ipm_run_away_objective = 1e10;
constexpr double ipm_feasible_measure = 1e-6;
// costsReachLimit: the objective's largest cost, in the model's units, is
// at least the limit (weights that large are what the costs ask for): 37
// rather than 6.
int ipm_penalty_limit_status(double f, double size, double infeasibility, bool costsReachLimit = false);
// The largest |df_j| in the model's units (df_j scvc_j / scvr0); 0 when an
// array is missing.
double ipm_largest_model_cost(int32_t n, const double* df, const double* scvc, double scvr0);

// Row lists in the store's layout: row k (0 the objective, 1..m the rows)
// holds the 1-based entries ptr[k] .. ptr[k+1]-1 of col (1-based, 0 for
// none) and val. A null ptr counts as empty.
struct IpmRowList {
    const int32_t* ptr = nullptr;
    const int32_t* col = nullptr;
    const double* val = nullptr;
};

// Whether a row's penalty weight has passed its limit. A weight follows its
// row's multiplier, and a multiplier may grow as large as the row's own
// columns ask: a column between its bounds holds its cost against the row,
// y_i a_ij = df_j. Row i's limit is rhotol times the larger of unit (the
// model's unit multiplier in the run's units, at least one) and the row's
// largest |df_j / a_ij| over its entries in the lists (the linear entries
// and the nonlinear ones at the point), so a big cost beside small ones,
// or a column or row in other units, moves the limit with the multipliers.
// n columns (df), m rows; rho: the rows' weights, rhomax the largest (alone against rhotol times
// unit where rho or df is missing).
bool ipm_penalty_limit_passed(int32_t n, int32_t m, const double* rho, double rhomax, double rhotol, double unit,
                              const double* df, std::initializer_list<IpmRowList> lists);

// The largest |y_i| over what the costs ask of row i (as for the penalty
// limit: the larger of unit and the row's largest |df_j / a_ij|); 0 when y
// or df is missing, NaN when a multiplier is no number. The exterior mode
// raises the weights of crossed bounds whose multipliers sit at them only
// while this stays within ipm_costs_press_weights (beyond it the row
// multipliers follow the weights, as where the rows cannot be met inside
// the bounds, not the costs) and the crossing lies between
// ipm_crossing_share (of the data's size, or, at a point whose measures
// hold to eps, of its column's own size as ipm_largest_own_crossing
// measures it) and ipm_crossing_settled of the data's size (smaller ones are the exterior path's own, larger ones a
// point on its way out).
constexpr double ipm_costs_press_weights = 10.0;
constexpr double ipm_crossing_share = 1e-4;
constexpr double ipm_crossing_settled = 0.1;
double ipm_row_multipliers_beyond_asks(int32_t n, int32_t m, const double* y, const double* df, double unit,
                                       std::initializer_list<IpmRowList> lists);

// The sides of the rows for ipm_rows_held: me equality rows (ge), then mi
// inequality rows whose lower bounds gl (row isl[k], 1-based among the
// inequality rows, mlo of them) and upper bounds gu (isu, mup) are listed.
struct IpmRowSides {
    int32_t me = 0, mi = 0, mlo = 0, mup = 0;
    const double *ge = nullptr, *gl = nullptr, *gu = nullptr;
    const int32_t *isl = nullptr, *isu = nullptr;
};
// Whether every row holds at x to limit of its own terms: a row's miss
// (beyond its side or bounds) is at most limit times the larger of
// sum |a_ij x_j| and |side|. Measured on the run's data, the ratio is the
// model's: a row's factor and a column's factor scale its terms and its
// miss alike. An interior point leaves a column it should put on a bound
// a little off it; in a row of one sign at side 0 (columns in units 1e-6
// beside others in 1e6 make this row tiny beside the largest) the miss is
// then the row's whole size, though the method's absolute measures pass
// it. The row's number (1-based) goes to *row where given; true where an
// array is missing (no test).
bool ipm_rows_held(int32_t n, const double* x, const IpmRowSides& sides, std::initializer_list<IpmRowList> lists,
                   double limit, int32_t* row = nullptr);
constexpr double ipm_row_own_terms_limit = 1e-9;
// The largest over the rows of sum |a_ij x_j| (constant terms left out)
// over the larger of the row's largest |side| and floor; NaN where one is
// no number, 0 without rows or x. Measured on the run's data, a row's ratio
// is the model's for sides above the floor.
double ipm_row_terms_over_sides(int32_t n, const double* x, const IpmRowSides& sides,
                                std::initializer_list<IpmRowList> lists, double floor);
// Of the data's size: the least side ipm_row_terms_over_sides weighs a
// row's terms by (a row of side 0 carries flows of the model's size).
constexpr double ipm_row_side_floor = 1e-2;

// The multipliers of a point for ipm_columns_held: the objective's gradient
// df; the multipliers y of the me equality rows; those of the mi inequality
// rows' sides, wl of rows isl (1-based among them, mlo of them) and wu of
// rows isu (mup); the bound multipliers zl of columns ixl (1-based, nlo of
// them) and zu of columns ixu (nup).
struct IpmColumnDuals {
    int32_t me = 0, mi = 0, mlo = 0, mup = 0, nlo = 0, nup = 0;
    const int32_t *isl = nullptr, *isu = nullptr, *ixl = nullptr, *ixu = nullptr;
    const double *df = nullptr, *y = nullptr, *wl = nullptr, *wu = nullptr, *zl = nullptr, *zu = nullptr;
};
// Whether every column's stationarity df_j - sum a_kj y_k - zl_j + zu_j
// holds to limit of its own terms (the sum of their magnitudes), with the
// row multipliers the output prints (an inequality row's wl less its wu):
// the dual side of ipm_rows_held, as free of the
// run's units. A residual smaller
// than the column's bound multiplier passes: the output takes it into that
// multiplier, whose sign it keeps. An interior point's residual is small
// beside the run's largest terms, not always beside a column's own (columns
// between their bounds in small units). Columns whose terms sum to no more
// than ipm_column_terms_floor of the largest column's are not judged: their
// residual is the rounding of the run. The column's number (1-based) goes
// to *column where given; true where an array is missing (no test).
bool ipm_columns_held(int32_t n, const IpmColumnDuals& duals, std::initializer_list<IpmRowList> lists, double limit,
                      int32_t* column = nullptr);
constexpr double ipm_column_terms_floor = 1e-10;
// The share of its own terms a column's stationarity may miss by before
// the point goes to the crossover: a thousand times what the printed
// answer's checks allow, so that only multipliers that miss by far more
// than the output can settle pay for a crossover (misses of 1e-7 pass
// those checks and keep the run's time).
constexpr double ipm_column_own_terms_limit = 1e-6;

// The bounds of an exterior point (gaps dgxl = x - xl, dgxu = xu - x below
// 0 where crossed), for ipm_largest_own_crossing.
struct IpmColumnBounds {
    int32_t nlo = 0, nup = 0;
    const int32_t *ixl = nullptr, *ixu = nullptr;
    const double *xl = nullptr, *xu = nullptr, *dgxl = nullptr, *dgxu = nullptr;
    // Per column, where known: its factor and shift (the model's value is
    // x_j / scale_j + shift_j).
    const double *scale = nullptr, *shift = nullptr;
};
// The largest crossing of a column bound at x, each of its column's own
// size: the largest of |x_j|, its finite bounds and, over its rows, the
// row's size (the larger of sum |a_ik x_k| and |side|) per unit of |a_ij|,
// in the model's units where the factors are given (a factor alone leaves
// the ratio as it is; a shift moves the value and bounds). A column at a
// bound of 0 whose rows all sit near 0 has a tiny size, and a crossing
// small beside the data is not small beside it. Crossings within
// ipm_accuracy_round_off of the largest |x_j| are the run's round-off
// (the answer's output puts them on the bound) and are left out. 0 where
// nothing is crossed or an array is missing.
double ipm_largest_own_crossing(int32_t n, const double* x, const IpmColumnBounds& bounds, const IpmRowSides& sides,
                                std::initializer_list<IpmRowList> lists);
// Puts every crossed column of an exterior point back on the bound it
// crosses (x_j set to the bound, the gaps gl = x - xl and gu = xu - x of
// its bounds brought up to date; bounds.dgxl and bounds.dgxu give the
// crossings), where every row at the moved point still holds to limit of
// its own terms (ipm_rows_held); otherwise x and the gaps stay as they
// are. The lists must hold every term of every row. Returns the number of
// columns moved.
int32_t ipm_bring_back_crossings(int32_t n, double* x, const IpmColumnBounds& bounds, double* gl, double* gu,
                                 const IpmRowSides& sides, std::initializer_list<IpmRowList> lists, double limit);

// The stopping tests' unit: own units of the objective per scaled unit of
// the run. scvr0 is the objective factor preprocessing left, scvrNow the one
// after the start point (sclg, vrini2) scaled the objective further; 1 when
// either is 0 (no factor known).
double ipm_objective_unit(double scvr0, double scvrNow);
// The higher-order test's relative gap |gap| / max(1, |dobj|), both in the
// unit above.
double ipm_relative_gap(double gap, double dobj, double unit);
// The higher-order test's relative gap in the units of the printed
// objectives (f / scvrNow + shift): |gap| / max(|primal|, |dual|, terms)
// there, terms being the objective's terms in the run's units
// (ipm_objective_terms; 0 leaves them out); 0 only for a zero gap on zero
// objectives and terms, HUGE_VAL for NaN.
double ipm_printed_relative_gap(double gap, double pobj, double dobj, double scvrNow, double shift,
                                double terms = 0.0);
// The objective's terms at x, sum |df_j x_j|; 0 without a gradient or a
// point.
double ipm_objective_terms(int32_t n, const double* df, const double* x);
// The higher-order test stops where the gap is within its tolerance of the
// objectives, or (an optimum at zero, whose objectives vanish with the gap)
// where it is at the rounding of the objective's terms: this share of them,
// some ten thousand units in the last place.
constexpr double ipm_gap_rounding_share = 1e-12;
// The semidefinite test's relative gap: primal minus dual objective,
// <X, Z> + sum x_j rlx_j (the complementarity gap vg gnom and the dual
// residual rlx weighted by x; c'x - <-A_0, Z> at X = F(x)), in absolute
// value over max(ipm_sdp_objective_floor, |f|), all in the unit above. The
// gap bounds the objective's distance from the optimum, so a gap below
// eps |f| is an objective within eps of the optimum relative to its own
// size, whatever the units. The run's data are balanced to order one
// (sdp_scale_data), but only up to the factors it keeps (within 2^8 of
// one) and the objective's own band: an objective of 0.1 there may be one
// of 1.5 as written, so only an objective far below that balanced order
// (an optimum at or near zero) is measured against the floor instead.
// Neither the gap over the objective's terms (a cancelling sum leaves the
// objective several times smaller) nor a floor of one does that.
// A small vg alone bounds neither part: over a large gnom or at a large x
// it leaves the objective that far from the optimum.
// The semidefinite runs stop when it is below their tolerance eps, and
// never ask for less than ipm_sdp_gap_floor, the accuracy a solved problem
// is held to: the gap stalls between 1e-7 and 1e-6 on several SDPLIB
// problems (control2 to control4, gpp124-2: objectives within 2e-7 of the
// optimum), at 3.9e-8 on arch8 under csdp's 1e-8.
constexpr double ipm_sdp_gap_floor = 1e-6;
constexpr double ipm_sdp_objective_floor = 1e-3;
// The semidefinite runs' dual residual as their stopping test measures it:
// sum |rlx_j| over the size of its terms (the costs and the terms of
// <A_j, Z>, at least one per column), plus sum |rls_i| per row. Where the
// blocks' terms are far above the costs (control problems: 1325 against 1),
// a measure over the costs alone asks c - A(Z) for digits that its
// directions, solved to a share of those terms, do not give.
double ipm_sdp_dual_residual(double rlxnm, double rlsnm, int32_t n, int32_t mi, double costs, double terms);
double ipm_sdp_relative_gap(double vg, double gnom, int32_t n, const double* x, const double* rlx, double f,
                            double unit);
